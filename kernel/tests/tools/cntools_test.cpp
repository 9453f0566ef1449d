// Contour geometry tools: arcs on the circle, signed distances against oversampling, shape
// tests as tables, flattening and subdivision, contours from lists, hit records and point
// types.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <random>
#include <vector>

#include "containers/egenlist.h"
#include "containers/sgenlist.h"
#include "contour_test_util.h"
#include "geometry/csegment.h"
#include "tools/cntools.h"

namespace {

using FP = LWQ_FPoint;

// Copies the pointers in list order; the records stay linked in the list. The cast relies on the
// list entry being the record's base at the very start of HIT.
std::vector<HIT*> Hits(SGL* list) {
  std::vector<HIT*> out;
  SGL_iterator it;
  SGL_iter_first(&it, list);
  void* e = nullptr;
  while (SGL_iter_next(&it, &e)) out.push_back(reinterpret_cast<HIT*>(e));
  return out;
}

// Walks the copy made by Hits, not the list itself, because each record is unlinked and freed on
// the way. Unlinking comes before freeing so that the list never points at a freed record.
void FreeHits(SGL** list) {
  for (HIT* h : Hits(*list)) {
    SGL_remove(*list, &h->base);
    HIT_free(&h);
  }
  SGL_free(list);
}

class ContourTools : public ContourTest {
 protected:
  // The first point becomes the move and the others lines. A closed polygon must not repeat its
  // first point: three points with closed set make a triangle of three edges.
  OBJ* Polygon(std::initializer_list<FP> points, bool closed, bool segments = false) {
    OBJ* c = segments ? CNT_new_curve() : CNT_new_vector(static_cast<int>(points.size()));
    bool first = true;
    for (FP p : points) {
      if (first)
        CNT_moveto(c, p);
      else
        CNT_lineto(c, p);
      first = false;
    }
    if (closed) CNT_set_closed(c);
    return Keep(c);
  }
};

TEST_F(ContourTools, ArcsLieOnTheCircle) {
  // One piece covers at most 90 degrees, so 90 needs one piece, 91 already two and 300 four.
  const struct Case {
    double degrees;
    int pieces;
  } cases[] = {{90, 1}, {91, 2}, {180, 2}, {270, 3}, {300, 4}};
  for (const Case& k : cases) {
    OBJ* c = Keep(CNT_new_curve());
    CNT_moveto(c, {10, 0});
    const double a = k.degrees * M_PI / 180;
    // The target is given at radius 20 while the arc starts at radius 10: only the target's angle
    // counts, and the arc has to end at radius 10, as the checks on the end point below require.
    CNT_arcto(c, {0, 0}, {float(20 * std::cos(a)), float(20 * std::sin(a))}, 1);
    const std::vector<CNT_SEGMENT> segs = ContourSegments(c);
    ASSERT_EQ(static_cast<int>(segs.size()), k.pieces) << k.degrees;
    for (const CNT_SEGMENT& s : segs) {
      EXPECT_EQ(s.kind, 3);
      // The midpoint is on the circle by the ratio; the rest stays close to it.
      EXPECT_NEAR(LWQ_PointDistance(SegmentPoint(s, 0.5), FP{0, 0}), 10.0, 1e-3) << k.degrees;
      for (double t : {0.25, 0.75}) EXPECT_NEAR(LWQ_PointDistance(SegmentPoint(s, t), FP{0, 0}), 10.0, 0.01);
    }
    // Every piece but the last ends smooth; the arc ends at the target's angle.
    CNT_NODE* n = static_cast<CNT_NODE*>(CNT_of(c)->segments->first)->next;
    // The walk starts after the move node, at the node that ends the first piece. Type 0 is
    // smooth; the last piece's end is left out because nothing follows it.
    for (int i = 0; i + 1 < k.pieces; ++i, n = n->next) EXPECT_EQ((n->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT, 0u);
    const FP end = CNT_last_point(c);
    EXPECT_NEAR(end.x, 10 * std::cos(a), 1e-3);
    EXPECT_NEAR(end.y, 10 * std::sin(a), 1e-3);
  }
  // Clockwise a quarter turn; a sweep rounding to 0 degrees gives a line only when the target
  // is more than 0.001 away.
  OBJ* cw = Keep(CNT_new_curve());
  CNT_moveto(cw, {10, 0});
  // The last argument 0 turns clockwise, so going from angle 0 to -90 takes one piece;
  // counter-clockwise it would be 270 degrees and three pieces. The target at radius 5 still gives
  // an end at (0, -10).
  CNT_arcto(cw, {0, 0}, {0, -5}, 0);
  EXPECT_EQ(ContourSegments(cw).size(), 1u);
  EXPECT_NEAR(CNT_last_point(cw).y, -10.0, 1e-4);
  OBJ* zero = Keep(CNT_new_curve());
  CNT_moveto(zero, {10, 0});
  // The target is 0.0005 away at the same angle, so nothing is added and the move stays the only
  // point.
  CNT_arcto(zero, {0, 0}, {10.0005f, 0}, 1);
  EXPECT_EQ(CNT_count(zero), 1);
  // The angle is about 0.003 degrees and rounds to 0, but the target is 10 units away, so a line
  // is added.
  CNT_arcto(zero, {0, 0}, {20, 0.001f}, 1);
  ASSERT_EQ(ContourSegments(zero).size(), 1u);
  EXPECT_EQ(ContourSegments(zero)[0].kind, 1);
  OBJ* empty = Keep(CNT_new_curve());
  // An arc starts from the contour's last point; with no point there the call raises an error.
  EXPECT_EQ(RaisedCode([&] { CNT_arcto(empty, {0, 0}, {1, 1}, 1); }), 4297);
}

TEST_F(ContourTools, SignedDistanceMatchesOversampling) {
  // A counter-clockwise square (y up) and a closed contour with a cubic.
  OBJ* square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  // The last argument is the distance to beat, here so large that the first edge found replaces
  // it. The centre is 5 from every edge, and inside counts as negative.
  EXPECT_NEAR(CNT_signed_distance(square, {5, 5}, 3.4028234663852886e38), -5.0, 1e-6);
  EXPECT_NEAR(CNT_signed_distance(square, {15, 5}, 3.4028234663852886e38), 5.0, 1e-6);
  // The nearest place is the corner (10, 10), 3 across and 4 up, which gives 5. Measuring to the
  // edges' endless lines would give less.
  EXPECT_NEAR(CNT_signed_distance(square, {13, 14}, 3.4028234663852886e38), 5.0, 1e-6);

  OBJ* blob = Keep(CNT_new_curve());
  CNT_moveto(blob, {0, 0});
  CNT_lineto(blob, {10, 0});
  CNT_curveto(blob, {18, 0}, {18, 10}, {10, 10});
  CNT_lineto(blob, {0, 10});
  CNT_set_closed(blob);
  // The fixed seed repeats the same points on each run, so a failure can be reproduced.
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-5, 22);
  for (int i = 0; i < 60; ++i) {
    const FP p{u(rng), u(rng)};
    double best = 1e300;
    for (const CNT_SEGMENT& s : ContourSegments(blob))
      for (int k = 0; k <= 4000; ++k) best = std::min(best, LWQ_PointDistance(p, SegmentPoint(s, k / 4000.0)));
    // The two calls go together: the signed result of the first is the distance the curve pass
    // starts from. The square above has straight edges only and needs just the first.
    double d = CNT_signed_distance(blob, p, 3.4028234663852886e38);
    d = CNT_signed_distance_curves(blob, p, d);
    EXPECT_NEAR(std::fabs(d), best, 2e-3) << p.x << "," << p.y;
    // Inside (left of the counter-clockwise outline) is negative.
    const bool inside = p.x > 0 && p.y > 0 && p.y < 10 && (p.x < 10 || (p.x < 16 && std::fabs(p.y - 5) < 3));
    // Closer than 0.01 to the outline the sign is not checked, since rounding could put the point
    // on either side.
    if (inside && std::fabs(d) > 0.01) {
      EXPECT_LT(d, 0) << p.x << "," << p.y;
    }
    // The cubic reaches furthest right at its middle, x = (10 + 3 * 18 + 3 * 18 + 10) / 8 = 16, so
    // beyond 16.1 a point is surely outside.
    if (p.x < 0 || p.y < 0 || p.y > 10 || p.x > 16.1f) {
      EXPECT_GT(d, 0) << p.x << "," << p.y;
    }
  }
}

TEST_F(ContourTools, ShapeTests) {
  const struct Case {
    const char* name;
    std::vector<FP> points;
    bool closed;
    int flat, rectangle;
  } cases[] = {
      {"axis rectangle", {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true, 0, 1},
      {"rotated rectangle", {{0, 0}, {8, 6}, {5, 10}, {-3, 4}}, true, 0, 1},
      {"rhombus", {{0, 0}, {10, 0}, {15, 5}, {5, 5}}, true, 0, 0},
      {"five segments", {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {0, 5}}, true, 0, 0},
      {"horizontal line", {{0, 0}, {10, 0}, {20, 0}}, false, 1, 0},
      {"there and back", {{0, 0}, {10, 10}, {0, 0}}, false, 1, 0},
      {"open corner", {{0, 0}, {10, 0}, {10, 10}}, false, 1, 0},
      {"triangle", {{0, 0}, {10, 0}, {10, 10}}, true, 0, 0},
  };
  for (const Case& k : cases) {
    OBJ* c = Keep(CNT_new_vector(8));
    CNT_moveto(c, k.points[0]);
    for (std::size_t i = 1; i < k.points.size(); ++i) CNT_lineto(c, k.points[i]);
    if (k.closed) CNT_set_closed(c);
    // An open path of two segments is flat even with a right angle between them, as "open corner"
    // shows; the same three points closed are a triangle and not flat.
    EXPECT_EQ(CNT_is_flat(c), k.flat) << k.name;
    FP o, e1, e2;
    EXPECT_EQ(CNT_is_rectangle(c, &o, &e1, &e2), k.rectangle) << k.name;
    if (k.rectangle) {
      // A closed contour starts at its last point.
      EXPECT_EQ(o, k.points[3]);
      // For the axis rectangle o is (0, 5), e1 joins it to (0, 0) and e2 joins it to (10, 5): the
      // edges to the next and to the previous corner.
      EXPECT_EQ(e1, LWQ_PointVector(k.points[3], k.points[0]));
      EXPECT_EQ(e2, LWQ_PointVector(k.points[3], k.points[2]));
    }
  }
  OBJ* curved = Keep(CNT_new_curve());
  CNT_moveto(curved, {0, 0});
  // The ends of the four segments form a 10 by 5 rectangle, so only a look at the segment kinds
  // can tell that this is not one. The null outputs are allowed when just the answer is wanted.
  CNT_curveto(curved, {0, 5}, {10, 5}, {10, 0});
  CNT_lineto(curved, {10, -5});
  CNT_lineto(curved, {0, -5});
  CNT_set_closed(curved);
  EXPECT_EQ(CNT_is_rectangle(curved, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(CNT_is_flat(curved), 0);
  // A contour without points counts as flat.
  EXPECT_EQ(CNT_is_flat(Keep(CNT_new_vector(0))), 1);
}

TEST_F(ContourTools, ShapeKinds) {
  const struct Case {
    const char* name;
    std::vector<FP> points;
    bool closed, segments;
    int kind;
  } cases[] = {
      {"axis rectangle", {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true, false, CNT_SHAPE_RECT},
      {"axis rectangle, segments", {{0, 0}, {0, 5}, {10, 5}, {10, 0}}, true, true, CNT_SHAPE_RECT},
      {"rotated rectangle", {{0, 0}, {8, 6}, {5, 10}, {-3, 4}}, true, false, CNT_SHAPE_ROTATED_RECT},
      {"rhombus", {{0, 0}, {10, 0}, {15, 5}, {5, 5}}, true, false, CNT_SHAPE_OTHER},
      {"triangle", {{0, 0}, {10, 0}, {10, 10}}, true, false, CNT_SHAPE_OTHER},
  };
  for (const Case& k : cases) {
    // The segment-form rectangle in the table also runs the other way round, so the kind must
    // depend neither on the storage form nor on the direction.
    OBJ* c = Keep(k.segments ? CNT_new_curve() : CNT_new_vector(8));
    CNT_moveto(c, k.points[0]);
    for (std::size_t i = 1; i < k.points.size(); ++i) CNT_lineto(c, k.points[i]);
    if (k.closed) CNT_set_closed(c);
    EXPECT_EQ(CNT_shape_kind(c), k.kind) << k.name;
  }
  EXPECT_EQ(CNT_shape_kind(Keep(CNT_new_vector(0))), CNT_SHAPE_EMPTY);
  // No contour at all gets the same answer as one without points.
  EXPECT_EQ(CNT_shape_kind(nullptr), CNT_SHAPE_EMPTY);
}

TEST_F(ContourTools, FlatteningAndSubdivision) {
  OBJ* c = Keep(CNT_new_curve());
  CNT_moveto(c, {10, 0});
  // A half circle of radius 10 above the x axis; the line back along the diameter ends on the
  // start before the contour is closed.
  CNT_arcto(c, {0, 0}, {-10, 0}, 1);
  CNT_lineto(c, {10, 0});
  CNT_set_closed(c);
  OBJ* flat = Keep(CNT_flatten(c, 0.01));
  EXPECT_EQ(CNT_is_vector(flat), 1);
  EXPECT_EQ(CNT_is_closed(flat), 1);
  EXPECT_GT(CNT_count(flat), 10);
  for (int i = 0; i < CNT_count(flat); ++i) {
    const FP p = CNT_point(flat, i);
    // Points on the diameter have y = 0 and are skipped. The arc's points may miss the circle by
    // the flattening tolerance of 0.01 plus a little for float rounding.
    if (p.y > 0.01f) {
      EXPECT_NEAR(LWQ_PointDistance(p, FP{0, 0}), 10.0, 0.011);
    }
  }
  // Flattening in place changes its argument, so it works on a copy: the curved contour is needed
  // again for the subdivision below.
  OBJ* same = Keep(CNT_copy(c));
  CNT_flatten_in_place(same, 0.01);
  EXPECT_EQ(CNT_equal(same, flat), 1);

  // A 10-unit line with maximum length 3: four equal pieces.
  OBJ* line = Polygon({{0, 0}, {10, 0}}, false);
  // 10 / 3 is rounded up to 4 pieces of 2.5 each, so there are 5 points and no short piece is left
  // at the end.
  OBJ* cut = Keep(CNT_subdivide(line, 3.0, 0.01));
  ASSERT_EQ(CNT_count(cut), 5);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(CNT_point(cut, i).x, 2.5 * i, 1e-5);
  OBJ* ring = Keep(CNT_subdivide(c, 1.0, 0.01));
  EXPECT_EQ(CNT_is_closed(ring), 1);
  const std::vector<CNT_SEGMENT> pieces = ContourSegments(ring);
  // The pieces are straight, so p[1] is their end. The 1e-5 allows for rounding to float.
  for (const CNT_SEGMENT& s : pieces) EXPECT_LE(LWQ_PointDistance(s.p[0], s.p[1]), 1.0 + 1e-5);
  OBJ* none = Keep(CNT_subdivide(Keep(CNT_new_vector(0)), 1.0, 0.01));
  EXPECT_EQ(CNT_is_empty(none), 1);
}

TEST_F(ContourTools, ContoursFromLists) {
  ELIST* points = ELIST_new(2 * sizeof(double));
  // The list elements are pairs of doubles, although contour points are floats, so the element
  // size must be that of two doubles.
  for (const std::array<double, 2>& xy : {std::array<double, 2>{0, 0}, {4, 0}, {4, 3}}) ELIST_append(points, xy.data());
  OBJ* open = Keep(CNT_from_points(points));
  EXPECT_EQ(CNT_count(open), 3);
  EXPECT_EQ(CNT_is_closed(open), 0);
  EXPECT_EQ(CNT_last_point(open), (FP{4, 3}));
  // The list's circular flag alone decides whether the contour is closed; the points stay the same
  // three, and the first is not repeated.
  points->circular = 1;
  OBJ* closed = Keep(CNT_from_points(points));
  EXPECT_EQ(CNT_is_closed(closed), 1);
  ELIST_destroy(&points);

  // Edit points: a line then a smooth-ended corner-form curve.
  ELIST* edits = ELIST_new(sizeof(CNT_EDIT_POINT));
  const CNT_EDIT_POINT a{{0, 0}, {10, 0}, {}, 0, 0, 0};
  // Start, corner and end of the curve, then how far each handle goes towards the corner: 0.5 of
  // the way from (10, 0) to (20, 0) is (15, 0), and 0.6 of the way from (20, 10) to (20, 0) is
  // (20, 4).
  const CNT_EDIT_POINT b{{10, 0}, {20, 0}, {20, 10}, CNT_EP_CURVE | CNT_EP_CURVE_SMOOTH, 0.5f, 0.6f};
  ELIST_append(edits, &a);
  ELIST_append(edits, &b);
  OBJ* c = Keep(CNT_from_edit_points(edits));
  const std::vector<CNT_SEGMENT> segs = ContourSegments(c);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].p[0], (FP{0, 0}));
  EXPECT_EQ(segs[0].kind, 1);
  // Without the smooth flag an edit point ends in a corner, type 1; with it the type is 0.
  EXPECT_EQ(segs[0].end_type, 1);
  ASSERT_EQ(segs[1].kind, 3);
  EXPECT_EQ(segs[1].p[3], (FP{20, 10}));
  EXPECT_EQ(segs[1].end_type, 0);
  EXPECT_LT(LWQ_PointDistance(segs[1].p[1], FP{15, 0}), 1e-5);
  EXPECT_LT(LWQ_PointDistance(segs[1].p[2], FP{20, 4}), 1e-5);
  ELIST_destroy(&edits);
}

TEST_F(ContourTools, HitRecords) {
  OBJ* c = Keep(CNT_new_curve());
  CNT_moveto(c, {0, 0});
  CNT_lineto(c, {10, 0});
  CNT_curveto_corner(c, {20, 0}, {20, 10}, 0.55, 0.55);
  CNT_curveto(c, {20, 15}, {15, 20}, {10, 20});
  SGL* list = SGL_new();
  // The point is about 0.22 away from the node (10, 0): a hit within 0.5, but none within 0.1.
  EXPECT_EQ(CNT_hit_nodes(c, {10.2f, 0.1f}, 0.5, list), 1);
  EXPECT_EQ(Hits(list)[0]->base.type, kHIT_Corner);
  EXPECT_EQ(CNT_hit_nodes(c, {10.2f, 0.1f}, 0.1, list), 0);
  FreeHits(&list);

  // Box selection: the corner point of the corner-form curve is type 7, explicit handles 4 and 5.
  list = SGL_new();
  // The box takes the y range first and then the x range; it surrounds the corner (20, 0), which
  // is not a point on the curve itself.
  LWQ_FBox corner = LWQ_BoxSet(-1, 1, 19, 21);
  ASSERT_EQ(CNT_box_nodes(c, &corner, list), 1);
  EXPECT_EQ(Hits(list)[0]->base.type, 7);
  FreeHits(&list);
  list = SGL_new();
  // The box holds the last cubic's handles (20, 15) and (15, 20) but neither of its ends, (20, 10)
  // and (10, 20). The first handle comes first in the list.
  LWQ_FBox handles = LWQ_BoxSet(14, 21, 14, 21);
  ASSERT_EQ(CNT_box_nodes(c, &handles, list), 2);
  EXPECT_EQ(Hits(list)[0]->base.type, 4);
  EXPECT_EQ(Hits(list)[1]->base.type, 5);
  FreeHits(&list);

  // The first segment within the distance, with its parameter.
  HIT* h = CNT_hit_segment(c, {5, 0.3f}, 0.5);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->base.type, kHIT_Segment);
  EXPECT_NEAR(h->parameter, 0.5, 1e-6);
  // A segment is named by the node it ends at, so the first segment gives the second node.
  EXPECT_EQ(h->node, static_cast<CNT_NODE*>(CNT_of(c)->segments->first)->next);
  HIT_free(&h);
  EXPECT_EQ(CNT_hit_segment(c, {5, 3}, 0.5), nullptr);
  h = CNT_hit_start(c);
  // In an open contour the start is the first node, the move itself.
  EXPECT_EQ(h->node, CNT_of(c)->segments->first);
  HIT_free(&h);

  OBJ* v = Polygon({{0, 0}, {10, 0}, {10, 10}}, true);
  list = SGL_new();
  EXPECT_EQ(CNT_hit_vector_points(v, {10, 9.8f}, 0.5, list), 1);
  EXPECT_EQ(Hits(list)[0]->index, 2);
  LWQ_FBox all = LWQ_BoxSet(-1, 11, -1, 11);
  // The list still holds the hit from the call before; the answer is 3, the number of the
  // triangle's points in the box.
  EXPECT_EQ(CNT_box_vector_points(v, &all, list), 3);
  FreeHits(&list);
  h = CNT_hit_segment(v, {5, 5.2f}, 0.5);  // the closing edge
  ASSERT_NE(h, nullptr);
  // In vector form too an edge is named by the point it ends at, so the closing edge from (10, 10)
  // to (0, 0) has index 0.
  EXPECT_EQ(h->index, 0);
  HIT_free(&h);
}

TEST_F(ContourTools, PointTypes) {
  // An open path: a line into a tangent curve, a curve turning sharply, a locked node.
  OBJ* c = Keep(CNT_new_curve());
  CNT_moveto(c, {0, 0});
  CNT_lineto(c, {10, 0});
  CNT_curveto(c, {15, 0}, {20, 5}, {20, 10});
  CNT_curveto(c, {10, 10}, {10, 20}, {0, 20});
  CNT_lineto(c, {-10, 20});
  std::vector<CNT_NODE*> n;
  for (CNT_NODE* x = static_cast<CNT_NODE*>(CNT_of(c)->segments->first); x; x = x->next) n.push_back(x);
  ASSERT_EQ(n.size(), 5u);
  // Point types: 0 is smooth, 1 a corner, 2 undecided and 3 locked.
  const auto type = [](CNT_NODE* x) { return int((x->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT); };
  for (int i = 0; i < 4; ++i) CNT_set_point_type(c, n[i], 2);
  CNT_set_point_type(c, n[4], 3);
  // Decides the undecided nodes by comparing the direction into each with the direction out. At
  // (20, 10) the path arrives upwards and leaves to the left, so it becomes a corner; at (10, 0)
  // both directions are to the right, so it becomes smooth.
  CNT_resolve_point_types(c);
  EXPECT_EQ(type(n[0]), 1);  // the start
  EXPECT_EQ(type(n[1]), 0);  // the line runs on into the curve's tangent
  EXPECT_EQ(type(n[2]), 1);  // the curve turns sharply
  EXPECT_EQ(type(n[3]), 0);  // the curve ends along the next line
  EXPECT_EQ(type(n[4]), 3);  // locked stays

  // Merging: locked wins, corners stay, two non-zero types give undecided.
  CNT_merge_point_type(c, n[1], 3);
  EXPECT_EQ(type(n[1]), 3);
  CNT_merge_point_type(c, n[2], 0);
  EXPECT_EQ(type(n[2]), 1);
  CNT_set_point_type(c, n[3], 2);
  CNT_merge_point_type(c, n[3], 2);
  EXPECT_EQ(type(n[3]), 2);
  CNT_set_point_type(c, n[3], 0);
  CNT_merge_point_type(c, n[3], 1);
  EXPECT_EQ(type(n[3]), 1);

  // Read contours resolve their last node against the first.
  OBJ* ring = Keep(CNT_new_curve());
  CNT_moveto(ring, {10, 0});
  CNT_arcto(ring, {0, 0}, {-10, 0}, 1);
  CNT_arcto(ring, {0, 0}, {10, 0}, 1);
  CNT_close_mode(ring, 1);  // the arc's end merges with the start
  // The walk ends at the last node, not at a null next as in the open path above, because a closed
  // contour's nodes need not end in null.
  for (CNT_NODE* x = static_cast<CNT_NODE*>(CNT_of(ring)->segments->first);; x = x->next) {
    CNT_set_point_type(ring, x, 2);
    if (x == CNT_of(ring)->segments->last) break;
  }
  CNT_resolve_auto_point_types(ring);
  for (CNT_NODE* x = static_cast<CNT_NODE*>(CNT_of(ring)->segments->first);; x = x->next) {
    // The two half circles meet in line at both joints, so the last node must come out smooth as
    // well, which needs the first segment's direction.
    EXPECT_EQ(type(x), 0);
    if (x == CNT_of(ring)->segments->last) break;
  }
}

// Closing a segment contour whose end lies on its start drops the move node; its point type is
// merged into the last node by the point-type rules, not copied over it.
TEST_F(ContourTools, ClosingMergesTheStartTypeIntoTheLastNode) {
  const auto type = [](CNT_NODE* x) { return int((x->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT); };
  struct Case {
    int start, last, merged;
  } cases[] = {
      {2, 1, 1},  // a corner stays a corner
      {1, 0, 1},  // a corner start makes the end a corner
      {2, 2, 2},  // two undecided types stay undecided
      {3, 0, 3},  // locked wins
      {0, 3, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.start << " into " << k.last);
    OBJ* c = Keep(CNT_new_curve());
    CNT_moveto(c, {0, 0});
    CNT_lineto(c, {10, 0});
    CNT_curveto(c, {15, 5}, {5, 10}, {0, 10});
    CNT_lineto(c, {0, 0});
    // The same list is read again after closing, which has to change it in place.
    SGL* nodes = CNT_of(c)->segments;
    // Both types must be set before closing, because the move node that carries the start's type
    // is gone afterwards.
    CNT_set_point_type(c, static_cast<CNT_NODE*>(nodes->first), k.start);
    CNT_set_point_type(c, static_cast<CNT_NODE*>(nodes->last), k.last);
    CNT_close_mode(c, 0);
    ASSERT_TRUE(CNT_is_closed(c));
    // The move, two lines and a curve make four nodes; without the move three are left.
    ASSERT_EQ(SGL_count(nodes), 3);
    EXPECT_EQ(type(static_cast<CNT_NODE*>(nodes->last)), k.merged);
  }
}

TEST_F(ContourTools, AppendedNodesAndTheStartType) {
  OBJ* c = Polygon({{0, 0}, {10, 0}}, false);
  CNT_NODE* n = SEG_new();
  n->point = {10, 10};
  n->flags = CNT_KIND_LINE | (1u << CNT_POINT_SHIFT);
  // The polygon is in vector form, and appending a node turns it into curve form. The contour
  // takes the node itself, not a copy: the checks below read the merged type through n, and n is
  // not freed here.
  CNT_append_node(c, n);
  EXPECT_EQ(CNT_is_curve_form(c), 1);
  EXPECT_EQ(CNT_count(c), 3);
  EXPECT_EQ(CNT_last_point(c), (FP{10, 10}));
  LWQ_FBox box;
  CNT_bbox(&box, c);
  // The bounding box must take in the appended point; before it the highest y was 0.
  EXPECT_EQ(box.ymax, 10.0f);
  // The start type merges into the last node: locked wins, a corner stays a corner.
  CNT_set_start_type(c, 0);
  EXPECT_EQ((n->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT, 1u);
  CNT_set_start_type(c, 3);
  EXPECT_EQ((n->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT, 3u);
}

TEST_F(ContourTools, BadNumbersStayContained) {
  // Not-a-number, infinite and huge coordinates give answers, not hangs or huge contours.
  const float bad[] = {NAN, INFINITY, 1e30f};
  for (float v : bad) {
    OBJ* c = Keep(CNT_new_curve());
    CNT_moveto(c, {0, 0});
    CNT_curveto(c, {v, 1}, {2, v}, {3, 0});
    CNT_lineto(c, {v, v});
    CNT_arcto(c, {v, 0}, {1, 1}, 1);
    OBJ* flat = Keep(CNT_flatten(c, 0.01));
    // The limits are far above any sensible result; they only show that the number of pieces is
    // bounded.
    EXPECT_LT(CNT_count(flat), 200000);
    OBJ* cut = Keep(CNT_subdivide(c, 0.5, 0.01));
    EXPECT_LT(CNT_count(cut), 2000000);
    (void)CNT_signed_distance_curves(c, {1, 1}, CNT_signed_distance(c, {1, 1}, 3.4028234663852886e38));
    (void)CNT_is_flat(c);
    (void)CNT_is_rectangle(c, nullptr, nullptr, nullptr);
    // Here and in the three calls above no result is checked, only that the calls return.
    CNT_resolve_point_types(c);
    HIT* h = CNT_hit_segment(c, {1, 1}, 1.0);
    HIT_free(&h);
  }
}

}  // namespace
