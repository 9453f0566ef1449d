// Contour straightening on kernel contours and on the engine: staircases become straight
// sides, pixel rectangles keep their corners, curves and a zero fitting tolerance leave the
// input as it was (cleaned up), closed output repeats its first corner, and the segment
// intersection's cases.
#include "geometry/straight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel_test_util.h"
#include "model/cntobj.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

class Straight : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
};

OBJ* Polygon(const std::vector<LWQ_FPoint>& pts, bool closed) {
  OBJ* c = CNT_new_vector(static_cast<int>(pts.size()));
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i == 0)
      CNT_moveto(c, pts[i]);
    else
      CNT_lineto(c, pts[i]);
  }
  if (closed) CNT_set_closed(c);
  return c;
}

std::vector<LWQ_FPoint> PointsOf(OBJ* c) {
  std::vector<LWQ_FPoint> v;
  for (int i = 0; i < CNT_count(c); ++i) v.push_back(CNT_point(c, i));
  return v;
}

// The right triangle (0,0), (n,0), (0,n) whose hypotenuse is a staircase of unit steps.
std::vector<LWQ_FPoint> StairTriangle(int n) {
  std::vector<LWQ_FPoint> v{{0, 0}, {float(n), 0}};
  for (int k = 0; k < n; ++k) {
    v.push_back({float(n - k), float(k + 1)});
    v.push_back({float(n - k - 1), float(k + 1)});
  }
  return v;  // ends at (0, n); closing goes back to (0, 0)
}

bool Near(LWQ_FPoint p, float x, float y, float d) { return std::fabs(p.x - x) <= d && std::fabs(p.y - y) <= d; }

bool HasCorner(const std::vector<LWQ_FPoint>& v, float x, float y, float d) {
  for (LWQ_FPoint p : v)
    if (Near(p, x, y, d)) return true;
  return false;
}

}  // namespace

TEST_F(Straight, StaircaseBecomesOneLinePerSide) {
  for (int n : {12, 40}) {
    SCOPED_TRACE(n);
    OBJ* c = Polygon(StairTriangle(n), true);
    OBJ* s = STRAIGHT_object(c, 1.0, 1.0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(OBJ_is_contour(s));
    EXPECT_EQ(CNT_is_closed(s), 1);
    const std::vector<LWQ_FPoint> v = PointsOf(s);
    // No vertex along the sides: every vertex lies at one of the three corners (within the
    // tolerance and a half step), and each corner is reached; the last half step of the
    // staircase may leave a second vertex beside its corner.
    const float d = 1.5f;
    EXPECT_LE(v.size(), 5u);
    for (LWQ_FPoint p : v)
      EXPECT_TRUE(Near(p, 0, 0, d) || Near(p, float(n), 0, d) || Near(p, 0, float(n), d)) << p.x << "," << p.y;
    EXPECT_TRUE(HasCorner(v, 0, 0, d));
    EXPECT_TRUE(HasCorner(v, float(n), 0, d));
    EXPECT_TRUE(HasCorner(v, 0, float(n), d));
    CNT_free(&s);
    CNT_free(&c);
  }
}

// The geometry service straightens a contour object with the tolerance it is given: a unit
// tolerance takes the staircase to the triangle's sides, a fitting tolerance of zero keeps
// every step.
TEST_F(Straight, AContourObjectIsStraightenedWithTheGivenTolerance) {
  const int n = 12;
  OBJ* object = CNTOBJ_new();
  CNTOBJ_append_contour(object, Polygon(StairTriangle(n), true));
  struct Case {
    double tolerance;
    bool fewPoints;
  };
  for (const Case& c : {Case{1.0, true}, Case{0.7071 / 128.0, false}, Case{1.0, true}}) {
    SCOPED_TRACE(c.tolerance);
    OBJ* s = CONTOUR_straighten(object, c.tolerance, 1.0);
    ASSERT_TRUE(s && OBJ_is_cntobj(s));
    ASSERT_EQ(CNTOBJ_contour_count(s), 1);
    OBJ_ITER it;
    OBJ* contour = nullptr;
    CNTOBJ_contour_iter_first(&it, s);
    ASSERT_TRUE(CNTOBJ_contour_iter_next(&it, &contour));
    if (c.fewPoints)
      EXPECT_LE(CNT_count(contour), 5);
    else
      EXPECT_GE(CNT_count(contour), 2 * n);
    OBJ_delete(&s);
  }
  OBJ_delete(&object);
}

TEST_F(Straight, PixelRectangleKeepsItsCorners) {
  // A traced rectangle: every pixel edge a point.
  std::vector<LWQ_FPoint> v;
  for (int x = 0; x < 10; ++x) v.push_back({float(x), 0});
  for (int y = 0; y < 6; ++y) v.push_back({10, float(y)});
  for (int x = 10; x > 0; --x) v.push_back({float(x), 6});
  for (int y = 6; y > 0; --y) v.push_back({0, float(y)});
  OBJ* c = Polygon(v, true);
  OBJ* object = CNTOBJ_new();
  CNTOBJ_append_contour(object, c);
  // A curved contour beside it is copied unchanged.
  OBJ* curve = CNT_new_curve();
  CNT_moveto(curve, {20, 0});
  CNT_curveto(curve, {25, 5}, {30, 5}, {35, 0});
  CNTOBJ_append_contour(object, curve);
  CNTOBJ_set_fill_rule(object, 1);
  OBJ* s = STRAIGHT_object(object, 0.5, 1.0);
  ASSERT_TRUE(OBJ_is_cntobj(s));
  EXPECT_EQ(CNTOBJ_of(s)->fill_rule, 1);
  ASSERT_EQ(CNTOBJ_contour_count(s), 2);
  OBJ_ITER it;
  OBJ* first = nullptr;
  OBJ* second = nullptr;
  CNTOBJ_contour_iter_first(&it, s);
  ASSERT_TRUE(CNTOBJ_contour_iter_next(&it, &first));
  ASSERT_TRUE(CNTOBJ_contour_iter_next(&it, &second));
  EXPECT_EQ(CNT_equal(first, curve), 1);  // the copy comes first, the fitted contours after
  const std::vector<LWQ_FPoint> r = PointsOf(second);
  ASSERT_EQ(r.size(), 4u);
  for (LWQ_FPoint corner : {LWQ_FPoint{0, 0}, LWQ_FPoint{10, 0}, LWQ_FPoint{10, 6}, LWQ_FPoint{0, 6}})
    EXPECT_TRUE(HasCorner(r, corner.x, corner.y, 0.0f)) << corner.x << "," << corner.y;
  OBJ_delete(&s);
  OBJ_delete(&object);
}

TEST_F(Straight, CurvesAndOtherObjectsAreCopied) {
  OBJ* curve = CNT_new_curve();
  CNT_moveto(curve, {0, 0});
  CNT_curveto(curve, {5, 5}, {10, 5}, {15, 0});
  CNT_lineto(curve, {15, -5});
  STRAIGHT_setup(1.0, -1, 7);
  OBJ* s = STRAIGHT_contour(curve);
  EXPECT_NE(s, curve);
  EXPECT_EQ(CNT_equal(s, curve), 1);
  CNT_free(&s);
  CNT_free(&curve);
}

TEST_F(Straight, ZeroFittingToleranceGivesTheCleanedInput) {
  // 128 t - 0.7071 = 0: the clean-up only (collinear points dropped).
  std::vector<LWQ_FPoint> v{{0, 0}, {5, 0}, {10, 0}, {10, 4}, {10, 8}, {0, 8}};
  OBJ* c = Polygon(v, true);
  OBJ* s = STRAIGHT_object(c, 0.7071 / 128.0, 1.0);
  const std::vector<LWQ_FPoint> r = PointsOf(s);
  EXPECT_EQ(r.size(), 4u);
  EXPECT_EQ(CNT_is_closed(s), 1);
  for (LWQ_FPoint corner : {LWQ_FPoint{0, 0}, LWQ_FPoint{10, 0}, LWQ_FPoint{10, 8}, LWQ_FPoint{0, 8}})
    EXPECT_TRUE(HasCorner(r, corner.x, corner.y, 0.0f));
  CNT_free(&s);
  CNT_free(&c);
}

TEST_F(Straight, EngineReadsClosedContoursWithTheirFirstPointRepeated) {
  STRAIGHT_setup(1.0, -1, 7);
  STRAIGHT_SET* set = STRAIGHT_set_new();
  STRAIGHT_CONTOUR* c = STRAIGHT_set_add_contour(set);
  for (const auto& p : StairTriangle(20)) ASSERT_EQ(STRAIGHT_contour_add_point(set, c, int(p.x), int(p.y)), 1);
  ASSERT_EQ(STRAIGHT_contour_add_point(set, c, 0, 0), 1);
  EXPECT_EQ(c->first->x, 0);
  EXPECT_EQ(c->first->next->x, 20 * 128);  // shifted by 7
  STRAIGHT_SET* out = STRAIGHT_fit(set);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out, set);
  ASSERT_NE(STRAIGHT_set_pop_contour(out), nullptr);
  std::vector<std::pair<double, double>> pts;
  double x, y;
  while (STRAIGHT_contour_pop_point(out, &x, &y)) pts.push_back({x, y});
  ASSERT_GE(pts.size(), 4u);
  EXPECT_LE(pts.size(), 6u);
  EXPECT_EQ(pts.front(), pts.back());
  EXPECT_EQ(STRAIGHT_set_pop_contour(out), nullptr);
  STRAIGHT_set_free(&out);
  STRAIGHT_set_free(&set);
  EXPECT_EQ(set, nullptr);
}

TEST_F(Straight, OpenStaircaseEndsOnItsEndPoints) {
  // An open staircase of 30 steps along the diagonal: one line from the first to the last
  // point's feet.
  std::vector<LWQ_FPoint> v;
  for (int k = 0; k < 30; ++k) {
    v.push_back({float(k), float(k)});
    v.push_back({float(k + 1), float(k)});
  }
  v.push_back({30, 30});
  OBJ* c = Polygon(v, false);
  OBJ* s = STRAIGHT_object(c, 1.0, 1.0);
  EXPECT_EQ(CNT_is_closed(s), 0);
  const std::vector<LWQ_FPoint> r = PointsOf(s);
  ASSERT_GE(r.size(), 2u);
  EXPECT_LE(r.size(), 3u);
  EXPECT_TRUE(Near(r.front(), 0, 0, 0.8f));
  EXPECT_TRUE(Near(r.back(), 30, 30, 0.8f));
  for (LWQ_FPoint p : r) EXPECT_TRUE(Near(p, 0, 0, 1.1f) || Near(p, 30, 30, 1.1f)) << p.x << "," << p.y;
  CNT_free(&s);
  CNT_free(&c);
}

TEST(StraightEngine, EdgeIntersection) {
  struct Case {
    std::int32_t a[2], b[2], c[2], d[2];
    int found;
    std::int32_t x, y;
  };
  const Case cases[] = {
      {{0, 0}, {100, 100}, {0, 100}, {100, 0}, 1, 50, 50},  // crossing
      {{0, 0}, {10, 0}, {20, 5}, {30, 5}, 0, 0, 0},         // boxes apart
      {{0, 0}, {100, 0}, {100, 0}, {100, 50}, 1, 100, 0},   // shared end point
      {{0, 0}, {100, 0}, {0, 10}, {100, 10}, 0, 0, 0},      // parallel, one side
      {{0, 0}, {100, 0}, {50, -1}, {50, 80}, 1, 50, -1},    // an end within one unit
      {{0, 0}, {100, 0}, {50, 1}, {50, 80}, 0, 0, 0},       // boxes apart by one
      {{0, 0}, {100, 0}, {0, 0}, {100, 0}, 1, 0, 0},        // same segment: shared point
      {{0, 0}, {100, 0}, {10, 0}, {60, 0}, 0, 0, 0},        // overlapping on one line
  };
  for (const Case& k : cases) {
    std::int32_t out[2] = {-1, -1};
    EXPECT_EQ(STRAIGHT_edge_intersection(k.a, k.b, k.c, k.d, out), k.found) << k.c[0] << "," << k.c[1];
    if (k.found) {
      EXPECT_EQ(out[0], k.x);
      EXPECT_EQ(out[1], k.y);
    }
  }
}

TEST_F(Straight, PixelCircleKeepsItsShapeWithFewerPoints) {
  // The staircase outline of a disc of radius 60 pixels: every fitted vertex stays near the
  // circle (within the tolerance and the stair's half step), and far fewer points remain.
  const int R = 60;
  std::vector<LWQ_FPoint> quadrant;  // from (0, R) to (R, 0)
  int y = R;
  for (int x = 0; x < R; ++x) {
    const int next = static_cast<int>(std::lround(std::sqrt(double(R) * R - double(x + 1) * (x + 1))));
    quadrant.push_back({float(x), float(y)});
    quadrant.push_back({float(x + 1), float(y)});
    y = next;
  }
  std::vector<LWQ_FPoint> v;
  for (int q = 0; q < 4; ++q)
    for (LWQ_FPoint p : quadrant) {
      // Rotations by 90 degrees clockwise keep the ring's direction.
      LWQ_FPoint r = p;
      for (int k = 0; k < q; ++k) r = {r.y, -r.x};
      if (v.empty() || !(v.back() == r)) v.push_back(r);
    }
  OBJ* c = Polygon(v, true);
  OBJ* s = STRAIGHT_object(c, 1.0, 1.0);
  const std::vector<LWQ_FPoint> r = PointsOf(s);
  EXPECT_EQ(CNT_is_closed(s), 1);
  EXPECT_GT(r.size(), 12u);
  EXPECT_LT(r.size(), v.size() / 3);
  for (LWQ_FPoint p : r) EXPECT_NEAR(std::hypot(p.x, p.y), R, 2.0) << p.x << "," << p.y;
  CNT_free(&s);
  CNT_free(&c);
}

// One line grown by hand along an open run: it takes the points near its line and stops at the
// corner after a second miss; the fit of the run ends on its end points.
TEST_F(Straight, ALineGrowsAlongItsPointsAndStopsAtACorner) {
  STRAIGHT_setup(1.0, -1, 7);
  STRAIGHT_SET* set = STRAIGHT_set_new();
  STRAIGHT_CONTOUR* c = STRAIGHT_set_add_contour(set);
  // Along the x axis to (40, 0) with one-unit wobbles, then straight up to (40, 40).
  for (int x = 0; x <= 40; x += 4) ASSERT_EQ(STRAIGHT_contour_add_point(set, c, x, (x / 4) % 2), 1);
  for (int y = 4; y <= 40; y += 4) ASSERT_EQ(STRAIGHT_contour_add_point(set, c, 40, y), 1);
  set->input = 0;
  for (STRAIGHT_POINT* p = c->first; p; p = p->next)
    p->weight = p->next ? std::abs(p->next->x - p->x) + std::abs(p->next->y - p->y) : 0;
  STRAIGHT_LINE line;
  STRAIGHT_line_start(&line, c->first);
  EXPECT_EQ(line.first, c->first);
  EXPECT_EQ(line.end, c->first->next);
  EXPECT_EQ(line.single, 1);
  EXPECT_EQ(line.count, 2);
  int taken = 0;
  while (line.examined->next && STRAIGHT_line_extend(&line, line.examined->next)) ++taken;
  EXPECT_EQ(line.single, 0);
  EXPECT_GE(taken, 8);
  EXPECT_EQ(line.end->y, 0);  // the chosen end lies on the first side (the corner at most)
  EXPECT_GE(line.end->x, 32 * 128);
  EXPECT_LE(std::fabs(line.nx), 0.1);  // the line runs along x
  // The whole run fitted: its two end points are kept.
  STRAIGHT_SET* out = STRAIGHT_set_new();
  ASSERT_EQ(STRAIGHT_fit_open(c, out), 1);
  ASSERT_NE(out->first, nullptr);
  EXPECT_NEAR(out->first->first->x, 0, 128);
  EXPECT_NEAR(out->first->last->x, 40 * 128, 128);
  EXPECT_NEAR(out->first->last->y, 40 * 128, 128);
  STRAIGHT_set_free(&out);
  STRAIGHT_set_free(&set);
}
