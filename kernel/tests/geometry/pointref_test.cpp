// Contour positions following the contour edits through message 159: the real contour edits
// announce, a handler repairs a table of positions, as the owners of positions do.
#include <gtest/gtest.h>

#include <vector>

#include "containers/sgenlist.h"
#include "geometry/pointref.h"
#include "kernel_test_util.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

std::vector<CPOS*> gPositions;
std::vector<int> gResults;
int gEdits = 0;

void OnEdit(void* contour) {
  ++gEdits;
  EXPECT_EQ(contour, CPOS_current_edit()->contour);
  for (CPOS* p : gPositions) gResults.push_back(CPOS_update(p));
}

class Positions : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    add_message_handler(kCPOS_Message, OnEdit);
    gPositions.clear();
    gResults.clear();
    gEdits = 0;
  }
  void TearDown() override { remove_message_handler(kCPOS_Message, OnEdit); }
};

OBJ* Pentagon(bool closed) {
  OBJ* c = CNT_new_vector(5);
  for (LWQ_FPoint p : {LWQ_FPoint{0, 0}, {10, 0}, {15, 8}, {5, 14}, {-5, 8}}) CNT_lineto(c, p);
  if (closed) CNT_set_closed(c);
  return c;
}

CPOS At(OBJ* c, int kind, int index, double parameter = 0.0) {
  return CPOS{kind, nullptr, c, nullptr, index, parameter};
}

}  // namespace

TEST_F(Positions, RotationReversalAndRemovalOfVectorContours) {
  OBJ* c = Pentagon(true);
  OBJ* other = Pentagon(true);
  CPOS a = At(c, kCPOS_OnSegment, 1, 0.25), end = At(c, kCPOS_Vertex, 4), handle = At(c, kCPOS_HandleIn, 1),
       stranger = At(other, kCPOS_Vertex, 1);
  gPositions = {&a, &end, &handle, &stranger};

  CNT_rotate_start(c, 2);  // index 1 -> 4, index 4 -> 2
  EXPECT_EQ(a.index, 4);
  EXPECT_EQ(end.index, 2);
  EXPECT_EQ(stranger.index, 1);

  // Reversal: end-anchored n - i - 1, others n - i; kind 2 parameter 1 - p; kinds 4 and 5 swap.
  a.index = 1;
  end.index = 4;
  handle.index = 1;
  CNT_reverse(c);
  EXPECT_EQ(end.index, 0);
  EXPECT_EQ(a.index, 4);
  EXPECT_DOUBLE_EQ(a.parameter, 0.75);
  EXPECT_EQ(handle.kind, kCPOS_HandleOut);
  EXPECT_EQ(handle.index, 4);
  EXPECT_EQ(stranger.kind, kCPOS_Vertex);

  // Removing point 2 invalidates the position there and moves the one after it.
  a.index = 2;
  end.index = 3;
  gResults.clear();
  CNT_remove_point(c, 2);
  EXPECT_EQ(a.kind, kCPOS_Invalid);
  EXPECT_EQ(end.index, 2);
  EXPECT_EQ(gResults[0], -1);
  EXPECT_EQ(gResults[1], 0);
  EXPECT_EQ(gEdits, 3);
  gPositions.clear();
  CNT_free(&c);
  CNT_free(&other);
}

TEST_F(Positions, SegmentFormAndDeletion) {
  OBJ* c = Pentagon(true);
  CPOS vertex = At(c, kCPOS_Vertex, 3), seg = At(c, kCPOS_OnSegment, 0, 0.5), bad = At(c, kCPOS_Vertex, 7);
  gPositions = {&vertex, &seg, &bad};
  CNT_make_segments(c);
  auto* list = CNT_of(c)->segments;
  auto* first = static_cast<CNT_NODE*>(list->first);
  EXPECT_EQ(vertex.index, -1);
  EXPECT_EQ(vertex.node, first->next->next->next);
  EXPECT_EQ(seg.node, first);
  EXPECT_EQ(bad.kind, kCPOS_Invalid);  // no eighth node
  EXPECT_EQ(CPOS_at_first(&seg), 1);
  EXPECT_EQ(CPOS_at_first(&vertex), 0);

  // Reversal in segment form: a position that is not end-anchored moves to the next node.
  CNT_reverse(c);
  EXPECT_EQ(seg.node, first->next);
  EXPECT_DOUBLE_EQ(seg.parameter, 0.5);
  EXPECT_EQ(vertex.node, first->next->next->next);

  // Removing a node invalidates the positions on it only.
  CNT_NODE* gone = seg.node;
  CNT_remove_segment(c, &gone);
  EXPECT_EQ(seg.kind, kCPOS_Invalid);
  EXPECT_EQ(vertex.kind, kCPOS_Vertex);

  // The end of a closed segment list.
  vertex.node = static_cast<CNT_NODE*>(list->last);
  EXPECT_EQ(CPOS_at_last(&vertex), 1);
  gPositions.clear();
  CNT_free(&c);

  // Deleting a contour (direct announcement) invalidates every position on it.
  OBJ* d = Pentagon(false);
  CPOS p = At(d, kCPOS_Vertex, 0), q = At(d, kCPOS_OnSegment, 2, 0.1);
  gPositions = {&p, &q};
  CPOS_notice_delete(d);
  EXPECT_EQ(p.kind, kCPOS_Invalid);
  EXPECT_EQ(q.kind, kCPOS_Invalid);
  gPositions.clear();
  CNT_free(&d);
}

TEST_F(Positions, EndTestsAndTargets) {
  OBJ* c = Pentagon(true);
  OBJ* open = Pentagon(false);
  CPOS last = At(c, kCPOS_Corner, 4), first = At(c, kCPOS_OnSegment, 0), openFirst = At(open, kCPOS_OnSegment, 0);
  EXPECT_EQ(CPOS_is_end_kind(&last), 1);
  EXPECT_EQ(CPOS_is_end_kind(&first), 0);
  EXPECT_EQ(CPOS_at_last(&last), 1);
  EXPECT_EQ(CPOS_at_first(&last), 0);  // end-anchored
  EXPECT_EQ(CPOS_at_first(&first), 1);
  EXPECT_EQ(CPOS_at_first(&openFirst), 0);  // open contour
  // The second target stands in for a null contour; a non-contour target never applies.
  CPOS via = CPOS{kCPOS_Vertex, c, nullptr, nullptr, 1, 0.0};
  gPositions = {&via};
  CNT_rotate_start(c, 1);
  EXPECT_EQ(via.index, 0);
  gPositions.clear();
  CPOS_notice_delete(c);
  CPOS foreign = CPOS{kCPOS_Vertex, nullptr, nullptr, nullptr, 1, 0.0};
  EXPECT_EQ(CPOS_update(&foreign), 0);
  CNT_free(&c);
  CNT_free(&open);
}
