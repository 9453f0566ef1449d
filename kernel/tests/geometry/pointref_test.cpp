// Contour positions following the contour edits through message 159: the real contour edits
// announce, a handler repairs a table of positions, as the owners of positions do.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "containers/sgenlist.h"
#include "geometry/pointref.h"
#include "kernel_test_util.h"
#include "model/blendobj.h"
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

  // Reversal in segment form: the nodes keep their points and run the other way; a position
  // that is not end-anchored moves to the next node, a vertex stays on its node.
  CNT_NODE* vnode = vertex.node;
  const LWQ_FPoint vpoint = vnode->point;
  CNT_reverse(c);
  EXPECT_EQ(seg.node, first->next);  // the first node was last; its next is the new first
  EXPECT_EQ(seg.node, static_cast<CNT_NODE*>(list->first));
  EXPECT_DOUBLE_EQ(seg.parameter, 0.5);
  EXPECT_EQ(vertex.node, vnode);
  EXPECT_TRUE(vertex.node->point == vpoint);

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

  // Deleting through the object model announces it: positions held outside any blend, in both
  // forms, become invalid; positions on another contour stay.
  for (bool segments : {false, true}) {
    OBJ* e = Pentagon(true);
    OBJ* other = Pentagon(true);
    if (segments) CNT_make_segments(e);
    CPOS v = At(e, kCPOS_Vertex, 1), s = At(e, kCPOS_OnSegment, 3, 0.5), keep = At(other, kCPOS_Vertex, 1);
    gPositions = {&v, &s, &keep};
    OBJ_delete(&e);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(v.kind, kCPOS_Invalid) << segments;
    EXPECT_EQ(s.kind, kCPOS_Invalid) << segments;
    EXPECT_EQ(keep.kind, kCPOS_Vertex) << segments;
    EXPECT_EQ(keep.index, 1) << segments;
    gPositions.clear();
    CNT_free(&other);
  }

  // Dropping the first node of a segment list invalidates the positions on that node only.
  OBJ* f = Pentagon(true);
  CPOS onFirst = At(f, kCPOS_OnSegment, 0, 0.5), onThird = At(f, kCPOS_OnSegment, 2, 0.5);
  gPositions = {&onFirst, &onThird};
  CNT_make_segments(f);  // the positions take their nodes
  ASSERT_NE(onFirst.node, nullptr);
  ASSERT_NE(onFirst.node, onThird.node);
  ASSERT_EQ(onFirst.node, static_cast<CNT_NODE*>(CNT_of(f)->segments->first));
  CNT_NODE* third = onThird.node;
  CNT_drop_first(f);
  EXPECT_EQ(onFirst.kind, kCPOS_Invalid);
  EXPECT_EQ(onThird.kind, kCPOS_OnSegment);
  EXPECT_EQ(onThird.node, third);
  gPositions.clear();
  CNT_free(&f);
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

namespace {
// The point a position names: a vertex, or the end of the segment it lies on.
LWQ_FPoint PointOf(const CPOS& p) { return p.node ? p.node->point : CNT_point(p.contour, p.index); }
}  // namespace

// References by node index and contour positions name the same points: node k is where segment
// k starts, a point inside segment k lies on the segment that ends at the position's point; on
// open and closed contours, in both forms; and back again.
TEST_F(Positions, NodeIndicesAndPositionsNameTheSamePoints) {
  for (bool closed : {false, true}) {
    for (bool segments : {false, true}) {
      SCOPED_TRACE(std::string(closed ? "closed" : "open") + (segments ? " segment list" : " vector"));
      OBJ* c = Pentagon(closed);
      if (segments) CNT_make_segments(c);
      const std::vector<CNT_SEGMENT> segs = CNT_segments(c);
      ASSERT_EQ(segs.size(), closed ? 5u : 4u);
      for (int k = 0; k < 5; ++k) {
        CPOS p{};
        ASSERT_EQ(CPOS_from_node_index(&p, c, k, 0.0), 1) << k;
        EXPECT_TRUE(CPOS_is_end_kind(&p)) << k;
        EXPECT_EQ(segments ? p.index : -1, -1);
        const LWQ_FPoint start =
            static_cast<std::size_t>(k) < segs.size() ? segs[std::size_t(k)].p[0] : segs.back().p[1];
        EXPECT_TRUE(PointOf(p) == start) << k;
        EXPECT_EQ(CPOS_node_index(&p), k);
        EXPECT_EQ(CPOS_at_last(&p), closed && k == 0 ? 1 : 0) << k;  // a closed contour starts at its last point
        if (static_cast<std::size_t>(k) < segs.size()) {
          CPOS q{};
          ASSERT_EQ(CPOS_from_node_index(&q, c, k, 0.25), 1) << k;
          EXPECT_EQ(q.kind, kCPOS_OnSegment);
          EXPECT_DOUBLE_EQ(q.parameter, 0.25);
          EXPECT_TRUE(PointOf(q) == segs[std::size_t(k)].p[1]) << k;
          EXPECT_EQ(CPOS_node_index(&q), k);
          EXPECT_EQ(CPOS_at_first(&q), closed && k == 0 ? 1 : 0) << k;
        } else {
          CPOS q{};
          EXPECT_EQ(CPOS_from_node_index(&q, c, k, 0.25), 0);  // the last node of an open contour
          EXPECT_EQ(q.kind, kCPOS_Invalid);
          EXPECT_EQ(CPOS_node_index(&q), -1);
        }
      }
      CPOS none{};
      EXPECT_EQ(CPOS_from_node_index(&none, c, 5, 0.0), 0);
      EXPECT_EQ(CPOS_from_node_index(&none, c, -1, 0.0), 0);
      CNT_free(&c);
    }
  }
}

// A position made from a node index follows a rotation announced through message 159 as the
// references' renumbering does: starting a closed contour at node 2 makes node k node k - 2,
// at the same point.
TEST_F(Positions, MappedPositionsFollowTheAnnouncedRotation) {
  OBJ* c = Pentagon(true);
  std::vector<CPOS> at(5);
  std::vector<LWQ_FPoint> points;
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(CPOS_from_node_index(&at[std::size_t(k)], c, k, 0.0), 1);
    points.push_back(PointOf(at[std::size_t(k)]));
  }
  for (CPOS& p : at) gPositions.push_back(&p);
  CNT_rotate_start(c, 2);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(CPOS_node_index(&at[std::size_t(k)]), (k - 2 + 5) % 5) << k;
    EXPECT_TRUE(PointOf(at[std::size_t(k)]) == points[std::size_t(k)]) << k;
  }
  gPositions.clear();
  CNT_free(&c);
}

// Reversing a segment list keeps every node's point on its node: a vertex position left on its
// node still names its point, and a position along a segment, moved to the next node, names the
// end of the same stretch walked the other way; the outline is the reversed one.
TEST_F(Positions, SegmentListReversalKeepsPointsOnTheirNodes) {
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    OBJ* c = Pentagon(closed);
    OBJ* reference = Pentagon(closed);
    CNT_make_segments(c);
    std::vector<CPOS> vertices(5), along;
    std::vector<LWQ_FPoint> points;
    for (int k = 0; k < 5; ++k) {
      ASSERT_EQ(CPOS_from_node_index(&vertices[std::size_t(k)], c, k, 0.0), 1);
      points.push_back(PointOf(vertices[std::size_t(k)]));
    }
    const int segments = closed ? 5 : 4;
    along.resize(std::size_t(segments));
    std::vector<std::pair<LWQ_FPoint, LWQ_FPoint>> stretches;
    const std::vector<CNT_SEGMENT> before = CNT_segments(c);
    for (int k = 0; k < segments; ++k) {
      ASSERT_EQ(CPOS_from_node_index(&along[std::size_t(k)], c, k, 0.25), 1);
      stretches.push_back({before[std::size_t(k)].p[0], before[std::size_t(k)].p[1]});
    }
    for (CPOS& p : vertices) gPositions.push_back(&p);
    for (CPOS& p : along) gPositions.push_back(&p);
    CNT_reverse(c);
    CNT_reverse(reference);
    const std::vector<CNT_SEGMENT> after = CNT_segments(c), want = CNT_segments(reference);
    ASSERT_EQ(after.size(), want.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_TRUE(after[i].p[0] == want[i].p[0]) << i;
      EXPECT_TRUE(after[i].p[1] == want[i].p[1]) << i;
    }
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(PointOf(vertices[std::size_t(k)]) == points[std::size_t(k)]) << k;
    for (int k = 0; k < segments; ++k) {
      const CPOS& p = along[std::size_t(k)];
      EXPECT_DOUBLE_EQ(p.parameter, 0.75);
      const int s = CPOS_node_index(&p);
      ASSERT_GE(s, 0) << k;
      EXPECT_TRUE(after[std::size_t(s)].p[0] == stretches[std::size_t(k)].second) << k;
      EXPECT_TRUE(after[std::size_t(s)].p[1] == stretches[std::size_t(k)].first) << k;
    }
    gPositions.clear();
    CNT_free(&c);
    CNT_free(&reference);
  }
}

namespace {
// The point a reference names, from the contour's segments (lines only here).
LWQ_FPoint RefPoint(const PREF* r) {
  const std::vector<CNT_SEGMENT> segs = CNT_segments(PREF_contour(r));
  const int k = CNT_point_ref_index(r);
  const std::size_t s = static_cast<std::size_t>(k);
  if (PREF_is_node(r)) return s < segs.size() ? segs[s].p[0] : segs.back().p[1];
  return LWQ_PointLerp(segs[s].p[0], segs[s].p[1], PREF_parameter(r));
}
bool Near(LWQ_FPoint a, LWQ_FPoint b) { return std::fabs(a.x - b.x) < 1e-4 && std::fabs(a.y - b.y) < 1e-4; }
}  // namespace

// A segment split is announced as an insertion: on open and closed contours in both forms,
// every reference keeps naming its point, nodes after the split move up one, references along
// the split segment move onto the half that holds them, and the split reference becomes the
// new node.
TEST_F(Positions, SplitsAnnounceInsertionsThatReferencesFollow) {
  for (bool closed : {false, true}) {
    for (bool segments : {false, true}) {
      SCOPED_TRACE(std::string(closed ? "closed" : "open") + (segments ? " segment list" : " vector"));
      OBJ* c = Pentagon(closed);
      if (segments) CNT_make_segments(c);
      const int nodes = CNT_node_count(c);
      std::vector<PREF*> refs;
      for (int k = 0; k < nodes; ++k) refs.push_back(CNT_point_ref(c, k));
      PREF* low = CNT_point_ref_inside(c, 1, 0.25);
      PREF* high = CNT_point_ref_inside(c, 1, 0.75);
      PREF* other = CNT_point_ref_inside(c, 2, 0.5);
      PREF* split = CNT_point_ref_inside(c, 1, 0.5);
      refs.insert(refs.end(), {low, high, other});
      std::vector<LWQ_FPoint> before;
      for (PREF* r : refs) before.push_back(RefPoint(r));
      gPositions.clear();
      for (PREF* r : refs) gPositions.push_back(&r->position);
      const int edits = gEdits;
      CNT_point_ref_to_node(split);
      EXPECT_EQ(gEdits, edits + 1);
      EXPECT_EQ(CPOS_current_edit()->kind, -1);  // nothing applies outside the delivery
      EXPECT_EQ(CNT_node_count(c), nodes + 1);
      EXPECT_TRUE(PREF_is_node(split));
      EXPECT_EQ(CNT_point_ref_index(split), 2);
      for (int k = 0; k < nodes; ++k) EXPECT_EQ(CNT_point_ref_index(refs[k]), k < 2 ? k : k + 1) << k;
      EXPECT_EQ(CNT_point_ref_index(low), 1);
      EXPECT_DOUBLE_EQ(PREF_parameter(low), 0.5);
      EXPECT_EQ(CNT_point_ref_index(high), 2);
      EXPECT_DOUBLE_EQ(PREF_parameter(high), 0.5);
      EXPECT_EQ(CNT_point_ref_index(other), 3);
      for (std::size_t i = 0; i < refs.size(); ++i) {
        EXPECT_TRUE(PREF_resolves(refs[i])) << i;
        EXPECT_TRUE(Near(RefPoint(refs[i]), before[i])) << i;
      }
      // The closing segment of a closed contour splits too; the new node starts it.
      if (closed) {
        PREF* wrap = CNT_point_ref_inside(c, 0, 0.5);
        CNT_point_ref_to_node(wrap);
        EXPECT_EQ(CNT_point_ref_index(wrap), 1);
        for (std::size_t i = 0; i < refs.size(); ++i) EXPECT_TRUE(Near(RefPoint(refs[i]), before[i])) << i;
        PREF_free(&wrap);
      }
      gPositions.clear();
      for (PREF* r : refs) PREF_free(&r);
      PREF_free(&split);
      CNT_free(&c);
    }
  }
}

// Moving the start of a closed contour and reversing it keeping its start work in place: the
// references follow the announcements and keep their points; a removed point leaves its
// reference unresolved.
TEST_F(Positions, StartMovesAndReversalsKeepReferencesOnTheirPoints) {
  for (bool segments : {false, true}) {
    SCOPED_TRACE(segments ? "segment list" : "vector");
    OBJ* c = Pentagon(true);
    if (segments) CNT_make_segments(c);
    std::vector<PREF*> refs;
    for (int k = 0; k < 5; ++k) refs.push_back(CNT_point_ref(c, k));
    refs.push_back(CNT_point_ref_inside(c, 3, 0.25));
    std::vector<LWQ_FPoint> before;
    for (PREF* r : refs) before.push_back(RefPoint(r));
    gPositions.clear();
    for (PREF* r : refs) gPositions.push_back(&r->position);
    CNT_set_start_at(c, 2);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(CNT_point_ref_index(refs[k]), (k + 3) % 5) << k;
    EXPECT_TRUE(PREF_is_at_first_node(refs[2]));
    EXPECT_EQ(CNT_point_ref_index(refs[5]), 1);
    for (std::size_t i = 0; i < refs.size(); ++i) EXPECT_TRUE(Near(RefPoint(refs[i]), before[i])) << i;
    CNT_reverse_keep_start(c);
    EXPECT_TRUE(PREF_is_at_first_node(refs[2]));
    for (std::size_t i = 0; i < refs.size(); ++i) EXPECT_TRUE(Near(RefPoint(refs[i]), before[i])) << i;
    EXPECT_NEAR(PREF_parameter(refs[5]), 0.75, 1e-12);
    if (!segments) {
      CNT_remove_point(c, 0);
      int unresolved = 0;
      for (PREF* r : refs) unresolved += PREF_resolves(r) ? 0 : 1;
      EXPECT_EQ(unresolved, 1);
    }
    gPositions.clear();
    for (PREF* r : refs) PREF_free(&r);
    CNT_free(&c);
  }
}

namespace {

// The start test of a reference is the one of its contour position: 1 only inside the first
// segment of a closed contour; node references, kinded as vertices, answer 0 wherever they
// are. Moving a contour's start to its references rotates only contours that do not start
// there already.
TEST_F(Positions, StartTestsAndMovingTheStartToReferences) {
  for (bool segments : {false, true}) {
    SCOPED_TRACE(segments ? "segment list" : "vector");
    OBJ* c = Pentagon(true);
    if (segments) CNT_make_segments(c);
    PREF* node0 = CNT_point_ref(c, 0);
    PREF* node2 = CNT_point_ref(c, 2);
    PREF* inside0 = CNT_point_ref_inside(c, 0, 0.5);
    PREF* inside1 = CNT_point_ref_inside(c, 1, 0.5);
    const struct {
      PREF* ref;
      int at_start, at_first_node;
    } cases[] = {{node0, 0, 1}, {node2, 0, 0}, {inside0, 1, 0}, {inside1, 0, 0}};
    for (const auto& k : cases) {
      EXPECT_EQ(PREF_is_at_start(k.ref), CPOS_at_first(&k.ref->position));
      EXPECT_EQ(PREF_is_at_start(k.ref), k.at_start);
      EXPECT_EQ(PREF_is_at_first_node(k.ref), k.at_first_node);
    }
    for (PREF* r : {node0, node2, inside0, inside1}) gPositions.push_back(&r->position);
    const std::vector<CNT_SEGMENT> before = CNT_segments(c);
    gEdits = 0;
    BLO_update_start(nullptr, node0, inside0);
    EXPECT_EQ(gEdits, 0);  // nothing moved: no edit announced
    const std::vector<CNT_SEGMENT> after = CNT_segments(c);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after[0].p[0].x == before[0].p[0].x && after[0].p[0].y == before[0].p[0].y);
    EXPECT_EQ(CNT_point_ref_index(node0), 0);
    BLO_update_start(nullptr, node2, nullptr);
    const std::vector<CNT_SEGMENT> moved = CNT_segments(c);
    EXPECT_TRUE(moved[0].p[0].x == before[2].p[0].x && moved[0].p[0].y == before[2].p[0].y);
    EXPECT_EQ(CNT_point_ref_index(node2), 0);
    EXPECT_EQ(CNT_point_ref_index(node0), 3);
    gPositions.clear();
    for (PREF* r : {node0, node2, inside0, inside1}) PREF_free(&r);
    gEdits = 0;
    CNT_free(&c);
  }
}

}  // namespace
