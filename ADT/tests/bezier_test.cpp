/*
 * Checks the curve analysis functions and the stepper against cubics whose answers can be worked
 * out by hand. Most tests use one symmetric arch that peaks at (2, 3) for t = 0.5. The root
 * functions append to a vector the caller supplies and return a count, so the vector is cleared
 * between calls. Degenerate input, such as parallel tangents, straight curves or a zero tolerance,
 * is expected to give a defined fallback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "ADT/BezierAnalysis.h"
#include "ADT/Matrix.h"
#include "ADT/SegmentTests.h"

namespace {


TBezierCurve Cubic(LWQ_TPoint a, LWQ_TPoint b, LWQ_TPoint c, LWQ_TPoint d, double tol = 0.01) {
  return LWQ_BezierInit(a, b, c, d, tol);
}

TEST(BezierAnalysis, CubicConstructionFromPointsAndTangents) {
  TBezierCurve ref = Cubic({0, 0}, {1, 3}, {4, 3}, {5, 0});
  LWQ_TPoint q1 = LWQ_BezierPoint(&ref, 0.3), q2 = LWQ_BezierPoint(&ref, 0.7);
  // Sampling ref at the same parameters that are passed in must give back its inner control points
  // (1, 3) and (4, 3).
  TBezierCurve c = ADT::CubicThroughPoints({0, 0}, q1, q2, {5, 0}, 0.3, 0.7, 0.01);
  EXPECT_NEAR(c.P[1].x, 1, 1e-12);
  EXPECT_NEAR(c.P[2].y, 3, 1e-12);
  // Equal parameters cannot determine two control points, so each falls back to its neighbouring
  // end.
  TBezierCurve flat = ADT::CubicThroughPoints({0, 0}, q1, q2, {5, 0}, 0.4, 0.4, 0.01);
  EXPECT_EQ(flat.P[1], (LWQ_TPoint{0, 0}));
  EXPECT_EQ(flat.P[2], (LWQ_TPoint{5, 0}));

  LWQ_TPoint q = LWQ_BezierPoint(&ref, 0.5);
  // Only the handle lengths are unknown here. Both come out as 1, giving (0,0) + (1,3) and (5,0) -
  // (1,-3) = (4,3).
  TBezierCurve t = ADT::CubicFromTangents({0, 0}, {5, 0}, {1, 3}, {1, -3}, q, 0.5, 0.01);
  EXPECT_NEAR(t.P[1].x, 1, 1e-12);
  EXPECT_NEAR(t.P[1].y, 3, 1e-12);
  EXPECT_NEAR(t.P[2].x, 4, 1e-12);
  TBezierCurve par = ADT::CubicFromTangents({0, 0}, {5, 0}, {1, 0}, {1, 0}, q, 0.5, 0.01);
  EXPECT_EQ(par.P[1], (LWQ_TPoint{0, 0}));
  EXPECT_EQ(par.P[2], (LWQ_TPoint{5, 0}));
}

TEST(BezierAnalysis, RootFamilies) {
  std::vector<double> roots;
  TBezierCurve flat = Cubic({0, 0}, {1, 0}, {3, 0}, {4, 0});
  // A straight curve has zero curvature everywhere, so -1 stands for infinitely many roots, not
  // for none.
  EXPECT_EQ(ADT::InflectionRoots(flat, roots), -1);

  TBezierCurve s = Cubic({0, 0}, {1, 1}, {2, -1}, {3, 0});  // S-curve: inflection at 0.5
  roots.clear();
  ASSERT_EQ(ADT::InflectionRoots(s, roots), 1);
  EXPECT_NEAR(roots[0], 0.5, 1e-12);

  TBezierCurve arch = Cubic({0, 0}, {0, 4}, {4, 4}, {4, 0});
  roots.clear();
  ASSERT_EQ(ADT::YExtremaRoots(arch, roots), 1);
  EXPECT_NEAR(roots[0], 0.5, 1e-12);
  roots.clear();
  ASSERT_EQ(ADT::YLevelRoots(arch, 0.0, roots), 2);  // ends included
  EXPECT_EQ(roots[0], 0.0);
  EXPECT_EQ(roots[1], 1.0);
  roots.clear();
  ASSERT_EQ(ADT::FootPointRoots(arch, {2, 10}, roots), 1);
  EXPECT_NEAR(roots[0], 0.5, 1e-12);
  roots.clear();
  ASSERT_EQ(ADT::DirectionTangentRoots(arch, {1, 0}, roots), 1);
  EXPECT_NEAR(roots[0], 0.5, 1e-12);

  // Radius of curvature equal to r at the roots.
  roots.clear();
  int n = ADT::CurvatureRadiusRoots(arch, 2.5, roots);
  ASSERT_GT(n, 0);
  for (double t : roots) {
    auto [num, den] = ADT::CurvatureAt(arch, t);
    // CurvatureAt returns numerator and denominator apart, and the radius is the inverse ratio.
    // The sign depends on the turning direction, hence fabs.
    EXPECT_NEAR(std::fabs(den / num), 2.5, 1e-6);
  }
  roots.clear();
  EXPECT_GE(ADT::CurvatureExtremaRoots(arch, roots), 1);
}

TEST(BezierAnalysis, CurvatureAtEnds) {
  TBezierCurve arch = Cubic({0, 0}, {0, 4}, {4, 4}, {4, 0});
  auto [n0, d0] = ADT::CurvatureAtStart(arch);
  auto [a0, b0] = ADT::CurvatureAt(arch, 0.0);
  // Only the ratios are compared, as the end formulas may scale their pairs differently.
  EXPECT_NEAR(n0 / d0, a0 / b0, 1e-12);
  auto [n1, d1] = ADT::CurvatureAtEnd(arch);
  auto [a1, b1] = ADT::CurvatureAt(arch, 1.0);
  EXPECT_NEAR(n1 / d1, a1 / b1, 1e-12);
  TBezierCurve line = LWQ_BezierInit(1, {0, 0}, {3, 4}, 0.01);
  auto [ln, ld] = ADT::CurvatureAtStart(line);
  EXPECT_EQ(ln, 0.0);
  EXPECT_NEAR(ld, 5.0, 1e-15);
}

TEST(BezierAnalysis, BoxClosestPointAndPrint) {
  TBezierCurve arch = Cubic({0, 0}, {0, 4}, {4, 4}, {4, 0});
  ADT::TCurveBox box = ADT::BoundingBox(arch);
  // The box follows the curve and not its control points, which reach y = 4.
  EXPECT_DOUBLE_EQ(box.ymax, 3.0);
  EXPECT_DOUBLE_EQ(box.xmin, 0.0);
  TBezierCurve inner = Cubic({0, 0}, {1, 1}, {2, 1}, {3, 2});
  ADT::TCurveBox ib = ADT::BoundingBox(inner);
  // Here y never decreases, so the maximum comes from the end point.
  EXPECT_EQ(ib.ymax, 2.0);

  double t, d;
  ADT::ClosestPoint(arch, {2, 10}, t, d);
  EXPECT_NEAR(t, 0.5, 1e-12);
  EXPECT_NEAR(d, 7.0, 1e-12);
  TBezierCurve line = LWQ_BezierInit(1, {0, 0}, {4, 0}, 0.01);
  ADT::ClosestPoint(line, {2, 5}, t, d);
  EXPECT_NEAR(t, 0.5, 1e-12);
  // The ends are about 100.02 away and the top is 103 away, so the interior foot point must not
  // win.
  ADT::ClosestPoint(arch, {2, -100}, t, d);  // equidistant ends, no better foot: keep t = 0
  EXPECT_EQ(t, 0.0);
  EXPECT_TRUE(ADT::IsPointOnCurve(arch, LWQ_BezierPoint(&arch, 0.3), 1e-9));
  EXPECT_FALSE(ADT::IsPointOnCurve(arch, {2, 2}, 0.1));

  std::ostringstream os;
  ADT::WriteCurve(os, Cubic({0, 0}, {1, 2}, {3, 2}, {4, 0}));
  EXPECT_EQ(os.str(), "((0,0),(1,2),(3,2),(4,0))");
}

TEST(BezierStepper, CountsAndEndPoint) {
  // g = 100 and e = 0.01: count = 1 + floor(sqrt(10 / 0.01333)) = 28.
  TBezierCurve c = Cubic({0, 0}, {0, 0}, {10, 0}, {10, 0});  // D0 = (10, 0), D1 = (-10, 0)
  TBezierStepper s(c, 0.01);
  EXPECT_EQ(s.count, 28);
  LWQ_TPoint p;
  double f = 0;
  int n = 0;
  LWQ_TPoint last{};
  while (s.Next(&p, &f)) {
    ++n;
    // Forward differences track the curve.
    if (f < 1.0) {
      LWQ_TPoint exact = LWQ_BezierPoint(&c, f);
      EXPECT_NEAR(p.x, exact.x, 1e-9);
    }
    last = p;
  }
  EXPECT_EQ(n, 28);
  // Exact comparison: the last step has to land on the end itself, without the rounding that
  // summed differences collect.
  EXPECT_EQ(f, 1.0);
  EXPECT_EQ(last, (LWQ_TPoint{10, 0}));

  TBezierCurve flat = Cubic({0, 0}, {1, 0.001}, {2, 0.001}, {3, 0});
  TBezierStepper one(flat, 0.1);
  // The second differences are only 0.001 long, so the count is 1 + floor(sqrt(0.001 / 0.1333)) =
  // 1.
  EXPECT_EQ(one.count, 1);
  TBezierStepper empty;
  EXPECT_FALSE(empty.Next());
  TBezierStepper dot(LWQ_TPoint{2, 3});
  EXPECT_EQ(*dot, (LWQ_TPoint{2, 3}));
  EXPECT_FALSE(dot.Next());
  TBezierStepper zeroTol(c, 0.0);  // bounded work, no division trouble
  EXPECT_GT(zeroTol.count, 1);
  EXPECT_LE(zeroTol.count, (1 << 20) + 1);
}

}  // namespace
