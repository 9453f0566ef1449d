// The TDT sorted search tree: records that each carry an axis-parallel box, answering which
// records' boxes meet a given box. Records first go into an unsorted list; sorting builds a
// balanced two-dimensional tree (split alternately on x and y at the median of the boxes' lower
// corners) from all of them, and queries search the tree and the records inserted since. The
// tree lives in plain process memory.
#pragma once

#include <cstdint>

extern "C" {

enum {
  TDT_VALID = 1,       // a record in use
  TDT_MARK = 2,        // the caller's mark, tested by query filters 1 and 2
  TDT_SPLIT_X = 4,     // the node splits on x (clear: on y)
  TDT_PLACED = 32,     // placed by a sort
  TDT_KIND_SHIFT = 8,  // the caller's kind in the bits above
};

struct tdt_record {
  double x0, x1, y0, y1;
  int32_t index;
  tdt_record* left;  // also the list link while the record is unsorted
  tdt_record* right;
  tdt_record* walk;                         // traversal link of queries
  double leftLo, leftHi, rightLo, rightHi;  // the children's intervals on the split axis (hi -1e36: absent)
  uint32_t flags;
};

struct tdt_tree {
  tdt_record* root;
  tdt_record* unsorted;
  int32_t count;
  int32_t newCount;
  double tolerance;
  int32_t autoSort;  // efficiency in percent below which an insertion re-sorts; -1 off
  int32_t trace;
  char name[64];
  int32_t error;  // 1 out of memory while sorting, 2 corrupt tree
};

struct tdt_result {
  tdt_record** records;
  int32_t count;
  int32_t capacity;
  int32_t at;  // the iterator's position
};

tdt_tree* tdt_create(void);
// 1, or 0 when the record cannot be allocated (nothing is added).
int tdt_insert(tdt_tree* tree, double x0, double x1, double y0, double y1, int32_t index, int32_t kind);
float tdt_efficiency(const tdt_tree* tree);
// 1, or 0 when out of memory (error 1, the tree unchanged) or corrupt (error 2).
int tdt_sort(tdt_tree* tree);
// The records whose boxes meet the box within the tolerance: filter 0 all, 1 the marked, 2 the
// unmarked. Null only when the result record itself cannot be allocated.
tdt_result* tdt_query(tdt_tree* tree, double x0, double x1, double y0, double y1, int filter);
// Each record of the result once: 1 with its index and kind, 0 at the end.
int tdt_result_next(tdt_result* result, int32_t* index, int32_t* kind);
void tdt_result_free(tdt_result* result);
void tdt_destroy(tdt_tree* tree);
}
