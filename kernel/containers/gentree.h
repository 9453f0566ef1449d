// Generic balanced trees (GTREE): an AVL tree of caller data ordered by a compare function,
// threaded in key order, with iterators registered in their tree so that they stay valid
// while nodes are inserted and removed. Equal keys are allowed by default and kept in
// insertion order. Nodes, trees and iterators come from the kernel heap (4197 when it runs
// out); a node that cannot be found for removal raises 4297.
#pragma once

#include <cstdint>

#include "containers/sgenlist.h"

typedef int (*GTREE_compare_fn)(const void* a, const void* b);
typedef int (*GTREE_filter_fn)(const void* datum);

struct GTREE_node {
  void* datum;
  GTREE_node* left;
  GTREE_node* right;
  GTREE_node* previous;
  GTREE_node* next;
  std::int32_t balance;
};

struct GTREE {
  GTREE_node* root;
  GTREE_node* first;
  GTREE_node* last;
  GTREE_compare_fn compare;
  std::int32_t equal_keys;  // 1: equal keys allowed
  SGL* iterators;           // pointer list of the live iterators
};

struct GTREE_iterator {
  GTREE_node* next;
  GTREE_node* last;
  GTREE* tree;
  GTREE_filter_fn filter;
  std::int32_t mode;  // 0 no filter, 1 skip rejected data, 2 end at the first rejected datum
};

GTREE* GTREE_new(GTREE_compare_fn compare);
GTREE_node* GTREE_insert(GTREE* tree, void* datum);
void GTREE_remove_node(GTREE* tree, GTREE_node* node);
void GTREE_remove_node_any(GTREE* tree, GTREE_node* node);
int GTREE_count(const GTREE* tree);
void GTREE_free(GTREE** tree);
void GTREE_free_with_data(GTREE** tree, int datum_size);
inline void GTREE_free_all(GTREE** tree, int datum_size) { GTREE_free_with_data(tree, datum_size); }
GTREE_iterator* GTREE_iter_new(GTREE* tree);
GTREE_iterator* GTREE_iter_copy(GTREE_iterator* it, GTREE_filter_fn filter);
int GTREE_iter_next(GTREE_iterator* it, void** datum);
int GTREE_iter_next_node(GTREE_iterator* it, GTREE_node** node);
int GTREE_iter_current(GTREE_iterator* it, void** datum);
inline void* GTREE_current(GTREE_iterator* it) {
  void* datum = nullptr;
  return GTREE_iter_current(it, &datum) ? datum : nullptr;
}
void GTREE_iter_free(GTREE_iterator* it);
// Live trees, nodes and iterators of the process (diagnostics).
void GTREE_counters(long* trees, long* nodes, long* iterators);
// Checks the AVL invariants and the thread (tests): 1 when they hold.
int GTREE_check(const GTREE* tree);

// Other names of these operations used by callers.
inline GTREE_iterator* GTREE_iter(GTREE* tree) { return GTREE_iter_new(tree); }
inline GTREE_iterator* GTREE_iter_from(GTREE_iterator* it, GTREE_filter_fn filter) { return GTREE_iter_copy(it, filter); }
inline void GTREE_remove(GTREE* tree, GTREE_node* node) { GTREE_remove_node(tree, node); }
