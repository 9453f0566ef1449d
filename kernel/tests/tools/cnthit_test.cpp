// Contour hit records on vector and segment-form contours: hits at points and their indices,
// segment hits made nodes without changing the shape, and hit points made the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "containers/sgenlist.h"
#include "contour_test_util.h"
#include "tools/cnthit.h"
#include "tools/contour.h"

namespace {

using FP = LWQ_FPoint;

class HitRecords : public ContourTest {
 protected:
  OBJ* Square(bool segments, bool closed) {
    OBJ* c = segments ? CNT_new_curve() : CNT_new_vector(4);
    CNT_moveto(c, {0, 0});
    for (FP p : {FP{10, 0}, {10, 10}, {0, 10}}) CNT_lineto(c, p);
    if (closed) CNT_set_closed(c);
    return Keep(c);
  }
  OBJ* Rounded() {
    OBJ* c = CNT_new_curve();
    CNT_moveto(c, {0, 0});
    CNT_lineto(c, {10, 0});
    CNT_curveto(c, {15, 0}, {20, 5}, {20, 10});
    CNT_curveto_corner(c, {20, 20}, {10, 20}, 0.55, 0.55);
    CNT_set_closed(c);
    return Keep(c);
  }
};

// Points along the contour's segments, n + 1 on each.
std::vector<FP> Trace(OBJ* c, int n) {
  std::vector<FP> out;
  for (const CNT_SEGMENT& s : ContourSegments(c))
    for (int i = 0; i <= n; ++i) out.push_back(SegmentPoint(s, double(i) / n));
  return out;
}

// Every sample of a lies on b's outline (within 0.01).
bool SameShape(const std::vector<FP>& a, OBJ* b) {
  const std::vector<FP> dense = Trace(b, 4000);
  for (FP p : a) {
    double best = 1e9;
    for (FP q : dense) best = std::min(best, LWQ_PointDistance(p, q));
    if (best > 0.01) return false;
  }
  return true;
}

TEST_F(HitRecords, AtPointAndIndex) {
  OBJ* closed = Square(true, true);
  HIT* h = HIT_at_point(closed, 0);
  // Point 0 of a closed contour is its start, the last node.
  EXPECT_EQ(h->node, CNT_of(closed)->segments->last);
  EXPECT_EQ(h->index, -1);
  EXPECT_EQ(h->base.type, kHIT_Corner);
  EXPECT_EQ(HIT_index(h), 0);
  HIT_free(&h);
  for (int n = 0; n < 4; ++n) {
    HIT* k = HIT_at_point(closed, n);
    EXPECT_EQ(HIT_index(k), n);
    HIT_free(&k);
    OBJ* open = Square(true, false);
    k = HIT_at_point(open, n);
    EXPECT_EQ(HIT_index(k), n);
    HIT_free(&k);
    OBJ* vector = Square(false, true);
    k = HIT_at_point(vector, n);
    EXPECT_EQ(k->node, nullptr);
    EXPECT_EQ(k->base.type, kHIT_Corner);
    EXPECT_EQ(HIT_index(k), n);
    HIT_free(&k);
  }
  // A smooth node gives kind 1; a point beyond the list is a fatal error.
  OBJ* r = Rounded();
  CNT_NODE* n2 = static_cast<CNT_NODE*>(CNT_of(r)->segments->first)->next->next;
  n2->flags &= ~CNT_POINT_MASK;
  h = HIT_at_point(r, 3);
  EXPECT_EQ(h->node, n2);
  EXPECT_EQ(h->base.type, kHIT_Node);
  HIT_free(&h);
  EXPECT_EQ(RaisedCode([&] { HIT_at_point(closed, 7); }), 4297);
}

TEST_F(HitRecords, SegmentHitsBecomeNodesWithoutChangingTheShape) {
  for (bool vector : {false, true}) {
    OBJ* c = vector ? Square(false, true) : Rounded();
    const std::vector<FP> before = Trace(c, 8);
    const int count = CNT_count(c);
    HIT* h = HIT_new(c);
    h->base.type = kHIT_Segment;
    if (vector) {
      h->index = 2;  // the edge ending at point 2
    } else {
      h->node = static_cast<CNT_NODE*>(CNT_of(c)->segments->first)->next->next;  // the cubic
    }
    h->parameter = 0.3;
    ASSERT_EQ(HIT_make_node(h), 1) << vector;
    EXPECT_EQ(CNT_count(c), count + 1) << vector;
    EXPECT_EQ(h->base.type, kHIT_Node);
    EXPECT_EQ(h->index, -1);
    ASSERT_NE(h->node, nullptr);
    EXPECT_EQ(h->node->flags & CNT_HANDLE_MASK, 0x10u);
    EXPECT_TRUE(SameShape(before, c)) << vector;
    EXPECT_TRUE(SameShape(Trace(c, 8), c));
    // The node lies on the old segment at the parameter.
    if (vector) {
      EXPECT_EQ(h->node->point, (FP{10, 3}));
    }
    HIT_free(&h);
  }
  // Kinds without a point cannot become nodes; point kinds already are.
  OBJ* c = Square(true, true);
  HIT* h = HIT_new(c);
  EXPECT_EQ(HIT_make_node(h), 0);
  h->base.type = kHIT_Corner;
  EXPECT_EQ(HIT_make_node(h), 1);
  h->base.type = kHIT_Node;
  h->node = static_cast<CNT_NODE*>(CNT_of(c)->segments->first);
  EXPECT_EQ(HIT_make_node(h), 1);
  EXPECT_EQ(h->node->flags & CNT_HANDLE_MASK, 0x10u);
  EXPECT_EQ(h->node->next->flags & CNT_HANDLE_MASK, 0x10u);
  HIT_free(&h);
}

TEST_F(HitRecords, HitPointsBecomeTheStart) {
  const FP points[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (bool segments : {false, true}) {
    for (int n = 0; n < 4; ++n) {
      OBJ* c = Square(segments, true);
      HIT* h = HIT_at_point(c, n);
      const FP target = segments ? h->node->point : points[n];
      HIT_make_start(h);
      EXPECT_EQ(CNT_start_point(c), target) << segments << " " << n;
      EXPECT_EQ(CNT_count(c), 4);
      HIT_free(&h);
    }
  }
  // The far end of an open contour: reversed.
  OBJ* open = Square(true, false);
  HIT* h = HIT_at_point(open, 3);
  HIT_make_start(h);
  EXPECT_EQ(CNT_start_point(open), (FP{0, 10}));
  EXPECT_EQ(CNT_last_point(open), (FP{0, 0}));
  HIT_free(&h);
}

// The signed area of a polygonal contour: its sign is the direction.
double SignedArea(OBJ* c) {
  double s = 0;
  const std::vector<CNT_SEGMENT> segments = ContourSegments(c);
  for (const CNT_SEGMENT& g : segments) {
    const FP a = g.p[0], b = g.kind == 3 ? g.p[3] : g.p[1];
    s += double(a.x) * b.y - double(b.x) * a.y;
  }
  return s / 2;
}

TEST_F(HitRecords, MakingTheStartAsATable) {
  // Every form and every point: the hit's point becomes the start; an open contour turns round
  // unless the hit is at its first point, a closed one when the hit is at its last point.
  struct Case {
    bool segments, closed;
    int n;
    bool reversed;
  };
  const Case cases[] = {
      {false, false, 0, false}, {false, false, 3, true}, {true, false, 0, false}, {true, false, 3, true},
      {true, false, 1, true},   {false, true, 0, false}, {false, true, 1, false}, {false, true, 3, true},
      {true, true, 0, false},   {true, true, 2, false},  {true, true, 3, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.segments << k.closed << " point " << k.n);
    OBJ* c = Square(k.segments, k.closed);
    const double before = SignedArea(c);
    HIT* h = HIT_at_point(c, k.n);
    const FP target = k.segments ? h->node->point : CNT_of(c)->points[k.n];
    HIT_make_start(h);
    EXPECT_EQ(CNT_count(c), 4);
    if (k.closed) {
      EXPECT_EQ(CNT_start_point(c), target);
      EXPECT_EQ(SignedArea(c) * before < 0, k.reversed);
    } else {
      EXPECT_EQ(CNT_last_point(c) == (FP{0, 10}), !k.reversed);
      if (k.n == 3) {
        EXPECT_EQ(CNT_start_point(c), target);
      }
    }
    HIT_free(&h);
  }
}

TEST_F(HitRecords, SplitHalvesOfALineAreCurves) {
  // A segment hit on a straight edge of a segment contour: both new nodes in curve form, the
  // shape and the handle state as before.
  OBJ* c = Square(true, true);
  const std::vector<FP> before = Trace(c, 8);
  HIT* h = HIT_new(c);
  h->base.type = kHIT_Segment;
  h->node = static_cast<CNT_NODE*>(CNT_of(c)->segments->first)->next;  // (0, 0) to (10, 0)
  h->parameter = 0.25;
  ASSERT_EQ(HIT_make_node(h), 1);
  EXPECT_EQ(CNT_count(c), 5);
  ASSERT_NE(h->node, nullptr);
  EXPECT_EQ(h->node->point, (FP{2.5f, 0}));
  EXPECT_EQ(h->node->flags & CNT_KIND_MASK, CNT_KIND_CURVE);
  EXPECT_EQ(h->node->next->flags & CNT_KIND_MASK, CNT_KIND_CURVE);
  EXPECT_EQ(h->node->flags & CNT_HANDLE_MASK, 0x10u);
  EXPECT_EQ(h->node->next->flags & CNT_HANDLE_MASK, 0x10u);
  EXPECT_TRUE(SameShape(before, c));
  HIT_free(&h);
}

}  // namespace
