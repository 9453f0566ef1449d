// Contour segment tools on real segment-form contours: description and corner tests, line to
// curve, handle forms, reversal, splitting against the cubic's own points, boxes, node
// ratios, point-vector hits and the offset ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZADaduBase/LWQCurves.h"
#include "containers/sgenlist.h"
#include "geometry/csegment.h"
#include "contour_test_util.h"
#include "tools/contour.h"

namespace {

using FP = LWQ_FPoint;

constexpr double kK = 0.5522847498;

CNT_NODE* Node(OBJ* c, int i) {
  CNT_NODE* n = static_cast<CNT_NODE*>(CNT_of(c)->segments->first);
  while (i-- > 0) n = n->next;
  return n;
}

double Dist(FP a, FP b) { return LWQ_PointDistance(a, b); }

class SegmentTools : public ContourTest {
 protected:
  // An open contour: a line, an explicit S cubic and a corner-form quarter arc.
  OBJ* Path() {
    OBJ* c = CNT_new_curve();
    CNT_moveto(c, {0, 0});
    CNT_lineto(c, {10, 0});
    CNT_curveto(c, {20, 10}, {30, -10}, {40, 0});
    CNT_curveto_corner(c, {50, 0}, {50, 10}, kK, kK);
    return Keep(c);
  }
};

TEST_F(SegmentTools, DescribeAndControls) {
  OBJ* c = Path();
  CNT_SEGMENT s;
  SEG_describe(Node(c, 1), &s);
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(s.p[0], (FP{0, 0}));
  EXPECT_EQ(s.p[1], (FP{10, 0}));
  // A line's control points are its ends and its thirds.
  FP points[4];
  CNT_segment_points(&s, points);
  EXPECT_EQ(points[0], (FP{0, 0}));
  EXPECT_LT(Dist(points[1], FP{10.0f / 3, 0}), 1e-5);
  EXPECT_LT(Dist(points[2], FP{20.0f / 3, 0}), 1e-5);
  EXPECT_EQ(points[3], (FP{10, 0}));
  SEG_describe(Node(c, 2), &s);
  ASSERT_EQ(s.kind, 3);
  CNT_segment_points(&s, points);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(points[i], s.p[i]) << i;
  EXPECT_EQ(s.p[1], (FP{20, 10}));
  EXPECT_EQ(s.p[2], (FP{30, -10}));
  SEG_describe(Node(c, 3), &s);
  ASSERT_EQ(s.kind, 3);
  EXPECT_LT(Dist(s.p[1], FP{40 + float(10 * kK), 0}), 1e-4);
  EXPECT_LT(Dist(s.p[2], FP{50, 10 - float(10 * kK)}), 1e-4);
  EXPECT_EQ(SEG_control1(nullptr, Node(c, 3)), (FP{50, 10}));
  EXPECT_EQ(RaisedCode([&] { SEG_describe(Node(c, 0), &s); }), 4297);
  EXPECT_EQ(RaisedCode([&] { SEG_describe_pair(nullptr, Node(c, 1), &s); }), 4297);
  // Tangents: first and last directions at a positive distance; none without a previous node.
  EXPECT_EQ(SEG_start_tangent(Node(c, 2)), (FP{10, 10}));
  EXPECT_EQ(SEG_end_tangent(Node(c, 2)), (FP{10, 10}));
  EXPECT_EQ(SEG_start_tangent(Node(c, 0)), (FP{0, 0}));
}

TEST_F(SegmentTools, CornerTests) {
  const struct Case {
    const char* name;
    FP c1, c2;
    int kind, start, end;
  } cases[] = {
      {"handles on the start", {0.0005f, 0}, {0, 0.0008f}, 1, 1, 1},
      {"first handle on the start", {0.0005f, 0}, {5, 5}, 3, 1, 1},
      {"smooth into the next line", {3, 3}, {7, 0}, 3, 1, 0},
      {"turning back into the next line", {3, 3}, {13, 0}, 3, 1, 1},
  };
  for (const Case& k : cases) {
    OBJ* c = CNT_new_curve();
    made.push_back(c);
    CNT_moveto(c, {0, 0});
    CNT_curveto(c, k.c1, k.c2, {10, 0});
    CNT_lineto(c, {20, 0});
    SEGD_CORNERS d;
    SEG_describe_corners(Node(c, 1), &d);
    EXPECT_EQ(d.segment.kind, k.kind) << k.name;
    EXPECT_EQ(d.start_corner, k.start) << k.name;
    EXPECT_EQ(d.end_corner, k.end) << k.name;
  }
}

TEST_F(SegmentTools, LineToCurveAndHandleForms) {
  OBJ* c = Path();
  CNT_NODE* line = Node(c, 1);
  SEG_make_curve(Node(c, 0), line);
  EXPECT_EQ(line->flags & CNT_FORM_MASK, CNT_FORM_CORNER);
  EXPECT_EQ(line->a, (FP{5, 0}));
  EXPECT_EQ(line->b, (FP{0.6666667f, 0.6666667f}));
  CNT_SEGMENT s;
  SEG_describe(line, &s);
  EXPECT_LT(Dist(s.p[1], FP{10.0f / 3, 0}), 1e-5);
  EXPECT_LT(Dist(s.p[2], FP{20.0f / 3, 0}), 1e-5);

  // With handle-state bits: explicit form at the thirds.
  CNT_NODE* other = SEG_copy(Node(c, 1));
  other->flags = (other->flags & ~(CNT_KIND_MASK | CNT_FORM_MASK)) | 0x20;
  SEG_make_curve(Node(c, 0), other);
  EXPECT_EQ(other->flags & (CNT_FORM_MASK | CNT_HANDLE_MASK), CNT_FORM_EXPLICIT | 0x20u);
  EXPECT_LT(Dist(other->a, FP{10.0f / 3, 0}), 1e-5);
  SEG_free(&other);

  // Reversed copies swap the ratios and the handles.
  CNT_NODE* corner = SEG_new();
  SEG_set_corner(corner, {1, 2}, 0.2, 0.7);
  CNT_NODE* rev = SEG_new();
  SEG_copy_reversed(rev, corner);
  EXPECT_EQ(rev->b, (FP{0.7f, 0.2f}));
  EXPECT_EQ(rev->a, (FP{1, 2}));
  SEG_set_explicit(corner, {1, 1}, {2, 2});
  EXPECT_EQ(corner->flags & 0x7C, 0x18u);
  SEG_copy_reversed(rev, corner);
  EXPECT_EQ(rev->a, (FP{2, 2}));
  EXPECT_EQ(rev->b, (FP{1, 1}));
  EXPECT_EQ(SEG_equal(rev, corner), 0);
  SEG_copy_reversed(rev, rev);
  rev->point = corner->point;
  EXPECT_EQ(SEG_equal(rev, corner), 1);
  rev->a.x = NAN;
  EXPECT_EQ(SEG_equal(rev, rev), 0);
  SEG_free(&corner);
  SEG_free(&rev);

  // An explicit quarter arc goes to corner form with the same control points.
  OBJ* arc = CNT_new_curve();
  made.push_back(arc);
  CNT_moveto(arc, {10, 0});
  CNT_curveto(arc, {10, float(10 * kK)}, {float(10 * kK), 10}, {0, 10});
  CNT_SEGMENT before, after;
  SEG_describe(Node(arc, 1), &before);
  SEG_to_corner_form(Node(arc, 0), Node(arc, 1));
  EXPECT_EQ(Node(arc, 1)->flags & CNT_FORM_MASK, CNT_FORM_CORNER);
  EXPECT_LT(Dist(Node(arc, 1)->a, FP{10, 10}), 1e-4);
  SEG_describe(Node(arc, 1), &after);
  for (int i = 0; i < 4; ++i) EXPECT_LT(Dist(before.p[i], after.p[i]), 1e-4);
}

TEST_F(SegmentTools, SplitsFollowTheCurve) {
  OBJ* c = Path();
  for (int k : {1, 2, 3}) {
    for (double t : {0.25, 0.5, 0.8}) {
      CNT_SEGMENT whole;
      SEG_describe(Node(c, k), &whole);
      CNT_NODE *f = nullptr, *s = nullptr;
      ASSERT_EQ(SEG_split(Node(c, k), t, &f, &s), 1) << k;
      EXPECT_EQ((f->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT, 1u);
      EXPECT_EQ(s->point, Node(c, k)->point);
      EXPECT_LT(Dist(f->point, SegmentPoint(whole, t)), 1e-4);
      CNT_SEGMENT a, b;
      SEG_describe_pair(Node(c, k - 1), f, &a);
      SEG_describe_pair(f, s, &b);
      for (double u : {0.0, 0.3, 0.7, 1.0}) {
        EXPECT_LT(Dist(SegmentPoint(a, u), SegmentPoint(whole, t * u)), 2e-4) << k << " " << t;
        EXPECT_LT(Dist(SegmentPoint(b, u), SegmentPoint(whole, t + (1 - t) * u)), 2e-4) << k << " " << t;
      }
      // The descriptor split gives the same halves.
      CNT_SEGMENT da, db;
      SEGD_split(&whole, t, &da, &db);
      EXPECT_EQ(da.end_type, 0);
      EXPECT_EQ(db.start_type, 0);
      EXPECT_EQ(da.start_type, whole.start_type);
      for (double u : {0.3, 0.7}) {
        EXPECT_LT(Dist(SegmentPoint(da, u), SegmentPoint(a, u)), 2e-4);
        EXPECT_LT(Dist(SegmentPoint(db, u), SegmentPoint(b, u)), 2e-4);
      }
      SEG_free(&f);
      SEG_free(&s);
    }
  }
  // A line split at a quarter: two lines meeting a quarter of the way, a corner between.
  CNT_NODE *f = nullptr, *s = nullptr;
  ASSERT_EQ(SEG_split(Node(c, 1), 0.25, &f, &s), 1);
  EXPECT_EQ(f->point, (FP{2.5f, 0}));
  EXPECT_EQ(f->flags & CNT_KIND_MASK, CNT_KIND_LINE);
  SEG_free(&f);
  SEG_free(&s);
  EXPECT_EQ(SEG_split(Node(c, 0), 0.5, &f, &s), 0);
}

TEST_F(SegmentTools, ReversalAndEquality) {
  OBJ* c = Path();
  OBJ* copy = CNT_copy(c);
  made.push_back(copy);
  SGL* list = CNT_of(c)->segments;
  EXPECT_EQ(SEGL_equal(list, CNT_of(copy)->segments), 1);
  SEGL_reverse(list);
  EXPECT_EQ(SEGL_equal(list, CNT_of(copy)->segments), 0);
  // The reversed path runs the original backwards.
  std::vector<CNT_SEGMENT> forward, backward;
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  for (CNT_seg_iter_init(&it, copy); CNT_seg_iter_next(&it, &s);) forward.push_back(s);
  for (CNT_seg_iter_init(&it, c); CNT_seg_iter_next(&it, &s);) backward.push_back(s);
  ASSERT_EQ(forward.size(), backward.size());
  for (std::size_t i = 0; i < forward.size(); ++i) {
    const CNT_SEGMENT& f = forward[i];
    const CNT_SEGMENT& b = backward[backward.size() - 1 - i];
    ASSERT_EQ(f.kind, b.kind);
    for (double u : {0.0, 0.4, 1.0}) EXPECT_LT(Dist(SegmentPoint(f, u), SegmentPoint(b, 1 - u)), 1e-4);
  }
  SEGL_reverse(list);
  EXPECT_EQ(SEGL_equal(list, CNT_of(copy)->segments), 1);
}

TEST_F(SegmentTools, BoxesAndTransforms) {
  OBJ* c = Path();
  LWQ_FBox control, tight, turned;
  SEGL_control_box(&control, CNT_of(c)->segments);
  EXPECT_EQ(control, (LWQ_FBox{0, 50, -10, 10}));
  SEGL_tight_box(&tight, c);
  EXPECT_LT(tight.ymax, 10.001f);
  EXPECT_GT(tight.ymin, -10.0f);
  SEGL_tight_box_rotated(&turned, c, 0.0);
  EXPECT_EQ(turned, tight);
  // A quarter turn: the box of the path turned by -90 degrees.
  SEGL_tight_box_rotated(&turned, c, M_PI / 2);
  EXPECT_NEAR(turned.ymin, -50.0, 1e-3);
  EXPECT_NEAR(turned.ymax, 0.0, 1e-3);
  EXPECT_NEAR(turned.xmin, tight.ymin, 1e-3);
  EXPECT_NEAR(turned.xmax, tight.ymax, 1e-3);

  CNT_SEGMENT s;
  SEG_describe(Node(c, 2), &s);
  LWQ_FBox b;
  SEGD_box(&b, &s);
  // The S cubic's tight box is smaller than its control box.
  EXPECT_GT(b.ymax, 2.8f);
  EXPECT_LT(b.ymax, 3.0f);
  double t = 0, d2 = 0;
  SEGD_nearest(&s, {25, 0}, &t, &d2);
  EXPECT_NEAR(t, 0.5, 1e-6);
  EXPECT_NEAR(d2, 0.0, 1e-9);
  SEG_describe(Node(c, 1), &s);
  SEGD_nearest(&s, {4, 3}, &t, &d2);
  EXPECT_DOUBLE_EQ(t, 0.4);
  EXPECT_DOUBLE_EQ(d2, 9.0);

  // Handle state 2 survives a similarity and drops to 1 (explicit) under a stretch.
  CNT_NODE* n = Node(c, 2);
  n->flags = (n->flags & ~CNT_HANDLE_MASK) | 0x20;
  LWQ_TMatrix rot;
  LWQ_MatrixRotate(&rot, 0.3);
  SEG_transform(n, &rot);
  EXPECT_EQ(n->flags & CNT_HANDLE_MASK, 0x20u);
  LWQ_TMatrix stretch{0, 0, 2, 0, 0, 1};
  SEGL_transform(CNT_of(c)->segments, &stretch);
  EXPECT_EQ(n->flags & CNT_HANDLE_MASK, 0x10u);
}

TEST_F(SegmentTools, NodeRatios) {
  // A smooth node between two explicit curves lies between their handles.
  OBJ* c = CNT_new_curve();
  made.push_back(c);
  CNT_moveto(c, {0, 0});
  CNT_curveto(c, {0, 10}, {6, 10}, {10, 10});
  CNT_curveto(c, {14, 10}, {20, 10}, {20, 0});
  CNT_NODE* mid = Node(c, 1);
  mid->flags &= ~CNT_POINT_MASK;  // smooth
  SGL* list = CNT_of(c)->segments;
  EXPECT_DOUBLE_EQ(SEGL_node_ratio(list, mid), 0.5);
  SEGL_set_node_by_ratio(list, mid, 0.25);
  EXPECT_EQ(mid->point, (FP{8, 10}));
  // Coinciding handle points: 0 on them, -1 elsewhere.
  mid->b = {10, 10};
  Node(c, 2)->a = {10, 10};
  mid->point = {10, 10};
  EXPECT_EQ(SEGL_node_ratio(list, mid), 0.0);
  mid->point = {10, 12};
  EXPECT_EQ(SEGL_node_ratio(list, mid), -1.0);
  // A corner node is its own handle point on both sides.
  mid->flags |= 1u << CNT_POINT_SHIFT;
  EXPECT_EQ(SEGL_node_ratio(list, mid), 0.0);
}

TEST_F(SegmentTools, PointVectors) {
  OBJ* sq = CNT_new_vector(4);
  made.push_back(sq);
  for (FP p : {FP{0, 0}, {10, 0}, {10, 10}, {0, 10}}) CNT_lineto(sq, p);
  CNT_set_closed(sq);
  const struct Case {
    FP q;
    int hit, index;
    double t;
  } cases[] = {{{5, 0.5f}, 1, 1, 0.5}, {{10.5f, 2}, 1, 2, 0.2}, {{-0.5f, 4}, 1, 0, 0.6}, {{5, 5}, 0, -1, 0}};
  for (const Case& k : cases) {
    int index = -1;
    double t = -1;
    EXPECT_EQ(VEC_hit(sq, k.q, 1.0, &index, &t), k.hit) << k.q.x << "," << k.q.y;
    if (!k.hit) continue;
    EXPECT_EQ(index, k.index);
    EXPECT_NEAR(t, k.t, 1e-6);
  }
  LWQ_FBox box;
  VEC_box(&box, sq);
  EXPECT_EQ(box, (LWQ_FBox{0, 10, 0, 10}));
  VEC_box_rotated(&box, sq, M_PI / 4);
  EXPECT_NEAR(box.xmax - box.xmin, 10 * std::sqrt(2.0), 1e-4);
  LWQ_TMatrix shift{5, 1, 1, 0, 0, 1};
  VEC_transform(sq, &shift);
  EXPECT_EQ(CNT_point(sq, 2), (FP{15, 11}));
  OBJ* empty = CNT_new_vector(0);
  made.push_back(empty);
  EXPECT_EQ(LWQ_BoxIsEmpty(VEC_box(&box, empty)), 1);
}

TEST_F(SegmentTools, OffsetRatio) {
  FP p{-1, -1};
  EXPECT_EQ(SEG_offset_ratio({0, 0}, {1, 0}, {0, 0}, {0, 1}, 5, &p), 1.0);
  EXPECT_EQ(p, (FP{-1, -1}));
  // A quarter arc of radius 10 about the origin through its corner (10, 10): the circle's
  // handle ratio, and the arc's midpoint.
  const double r = SEG_offset_ratio({0, 0}, {10, 0}, {10, 10}, {0, 10}, 10, &p);
  EXPECT_NEAR(r, kK, 1e-6);
  EXPECT_NEAR(p.x, 10 / std::sqrt(2.0), 1e-5);
  // Too large a distance saturates at 1; a point behind the chord gives 0.
  EXPECT_EQ(SEG_offset_ratio({0, 0}, {10, 0}, {10, 10}, {0, 10}, 14, &p), 1.0);
  EXPECT_EQ(SEG_offset_ratio({0, 0}, {10, 0}, {10, 10}, {0, 10}, 1, &p), 0.0);
}

}  // namespace

namespace {

// A closed node list chained: the ring opens and ends in a copy of its first node, so the last
// segment (the first node's, here a curve) leads back to the start.
TEST_F(SegmentTools, ChainingARingEndsInACopyOfItsFirstNode) {
  OBJ* c = Keep(CNT_new_curve());
  CNT_moveto(c, {0, 0});
  CNT_lineto(c, {10, 0});
  CNT_lineto(c, {10, 10});
  CNT_close(c);
  SGL* list = CNT_of(c)->segments;
  ASSERT_NE(list->circular, 0);
  const int count = SGL_count(list);
  CNT_NODE* first = Node(c, 0);
  // The first node carries the closing curve from the last one.
  first->flags = (first->flags & ~CNT_KIND_MASK) | CNT_KIND_CURVE | CNT_FORM_EXPLICIT;
  first->a = {5, 15};
  first->b = {-5, 5};
  CNT_chain_nodes(list);
  EXPECT_EQ(list->circular, 0);
  ASSERT_EQ(SGL_count(list), count + 1);
  auto* last = static_cast<CNT_NODE*>(list->last);
  EXPECT_NE(last, first);
  EXPECT_EQ(list->first, first);
  EXPECT_EQ(last->point.x, first->point.x);
  EXPECT_EQ(last->point.y, first->point.y);
  EXPECT_EQ(last->flags, first->flags);
  EXPECT_EQ(last->a.x, 5.0f);
  EXPECT_EQ(last->b.y, 5.0f);
  EXPECT_EQ(last->previous, Node(c, count - 1));
  EXPECT_EQ(last->next, nullptr);
  CNT_chain_nodes(nullptr);  // nothing
}

}  // namespace
