// The merge engine's box index: bounding boxes of contours in 16-bit quantised coordinates,
// answered from a plain list up to 40 boxes and from a balanced two-dimensional tree above,
// for the question "does this box overlap any stored box" (touching counts).
#pragma once

#include <cstdint>

struct ZONE;

struct MRGBOX_NODE {
  MRGBOX_NODE* link[2];  // list: link[0] the next node; tree: the left and right child
  void* payload;
  std::int16_t box[4];  // first min, first max, second min, second max
  std::int16_t ext[4];  // split coordinate over the left subtree (min, max) and the right one
  std::int32_t split;   // 0 first coordinate, 1 second
  std::int32_t pad;
};

struct MRGBOX {
  ZONE* zone;
  MRGBOX_NODE* root;
  MRGBOX_NODE* list;
  MRGBOX_NODE* spare;
  std::int32_t count;
  std::int32_t extent[4];
  std::int32_t centre[2], offset[2], shift[2];
  std::int32_t scaled;
  std::int32_t error;  // 0 none, 1 out of memory, 2 node count mismatch
};

// A missing child's extent maximum.
constexpr std::int16_t kMRGBOX_NoChild = -32768;

MRGBOX* MRGBOX_create(std::int32_t amin, std::int32_t amax, std::int32_t bmin, std::int32_t bmax);
// The node, or null (error 1) when the zone is exhausted.
MRGBOX_NODE* MRGBOX_insert(MRGBOX* index, void* payload, std::int32_t amin, std::int32_t amax, std::int32_t bmin,
                           std::int32_t bmax);
// 0 done (no tree for 40 boxes or fewer), 1 out of memory, 2 the list did not hold the count.
int MRGBOX_build(MRGBOX* index);
int MRGBOX_overlaps(const MRGBOX* index, std::int32_t amin, std::int32_t amax, std::int32_t bmin, std::int32_t bmax);
void MRGBOX_destroy(MRGBOX** index);
// The quantised value of v in coordinate k (tests): a box minimum when is_max is 0.
std::int16_t MRGBOX_quantise(const MRGBOX* index, int k, std::int32_t v, int is_max);
