#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ADT/BezierAnalysis.h"
#include "ADT/OffsetEngine.h"
#include "outline_collector.h"

namespace {

using adt_test::SignedArea;
using adt_test::TotalSignedArea;
using adt_test::TOutlineCollector;
constexpr double kPi = 3.14159265358979323846;

struct TStroker {
  TOutlineCollector out;
  Offset::TEngine engine{&out, true};
  explicit TStroker(double r = 1.0, double tol = 0.01) {
    engine.SetDistance(r);
    engine.SetTolerance(tol);
  }
  void Polyline(const std::vector<ADT::TDoublePoint>& pts, bool closed) {
    engine.MoveTo(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i) engine.LineTo(pts[i]);
    if (closed)
      engine.EndClose();
    else
      engine.EndOpen();
  }
};

TEST(OffsetEngine, OpenLineCaps) {
  struct Case {
    int cap;
    double area;
  };
  const double r = 2, len = 10;
  const Case cases[] = {
      {Offset::kCapButt, 2 * r * len},
      {Offset::kCapSquare, 2 * r * (len + 2 * r)},
      {Offset::kCapRound, 2 * r * len + kPi * r * r},
  };
  for (const Case& c : cases) {
    TStroker s(r, 0.001);
    s.engine.SetCaps(c.cap);
    s.Polyline({{0, 0}, {len, 0}}, false);
    ASSERT_EQ(s.out.contours.size(), 1u) << c.cap;
    EXPECT_TRUE(s.out.contours[0].closed);
    EXPECT_NEAR(SignedArea(s.out.contours[0]), c.area, 0.01) << c.cap;
    if (c.cap != Offset::kCapRound) {
      EXPECT_EQ(s.out.contours[0].lines, 4) << c.cap;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.engine.CapTurnsOutward(i), c.cap != Offset::kCapButt) << c.cap << " " << i;
  }
}

// Each end takes its own cap: butt at the start, square at the end adds r at the end only,
// round at the start a half disc there; the extents show which end got which.
TEST(OffsetEngine, StartAndEndCapsApart) {
  const double r = 2, len = 10;
  auto bounds = [](const TStroker& s, double& minX, double& maxX) {
    minX = 1e300;
    maxX = -1e300;
    for (const auto& c : s.out.contours) {
      for (const ADT::TDoublePoint& p : c.points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
      }
    }
  };
  double lo = 0, hi = 0;
  TStroker a(r, 0.001);
  a.engine.SetStartCap(Offset::kCapButt);
  a.engine.SetEndCap(Offset::kCapSquare);
  a.Polyline({{0, 0}, {len, 0}}, false);
  ASSERT_EQ(a.out.contours.size(), 1u);
  EXPECT_NEAR(SignedArea(a.out.contours[0]), 2 * r * (len + r), 0.01);
  bounds(a, lo, hi);
  EXPECT_NEAR(lo, 0, 1e-9);
  EXPECT_NEAR(hi, len + r, 1e-9);
  TStroker b(r, 0.001);
  b.engine.SetCaps(Offset::kCapButt);
  b.engine.SetStartCap(Offset::kCapRound);
  b.Polyline({{0, 0}, {len, 0}}, false);
  ASSERT_EQ(b.out.contours.size(), 1u);
  EXPECT_NEAR(SignedArea(b.out.contours[0]), 2 * r * len + kPi * r * r / 2, 0.01);
  bounds(b, lo, hi);
  EXPECT_NEAR(lo, -r, 1e-3);
  EXPECT_NEAR(hi, len, 1e-9);
}

TEST(OffsetEngine, LeftOffsetOfOpenLine) {
  TStroker s(1.0);
  s.engine.SetOffsetMode(Offset::kModeLeftOffset);
  s.engine.SetCaps(Offset::kCapButt);
  s.Polyline({{0, 0}, {10, 0}}, false);
  ASSERT_EQ(s.out.contours.size(), 1u);
  const auto& c = s.out.contours[0];
  EXPECT_FALSE(c.closed);
  std::vector<ADT::TDoublePoint> expected = {{10, 0}, {10, 1}, {0, 1}, {0, 0}};
  EXPECT_EQ(c.points, expected);
}

TEST(OffsetEngine, ClosedSquareGivesOuterForwardAndInnerBackward) {
  TStroker s(1.0);
  s.engine.SetJoin(Offset::kJoinMiter, 4.0);
  s.engine.SetNotchRemoval(1);
  s.Polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  ASSERT_EQ(s.out.contours.size(), 2u);
  EXPECT_NEAR(SignedArea(s.out.contours[0]), 144.0, 1e-9);
  // The inner side keeps the join through the start vertex (notch removal looks at interior
  // pieces only): a unit loop inside the stroke, counted once more under nonzero filling.
  EXPECT_NEAR(SignedArea(s.out.contours[1]), -63.0, 1e-9);
  EXPECT_EQ(s.out.contours[0].points.size(), 5u);  // collinear pieces merged
}

TEST(OffsetEngine, MiterLimitDecides) {
  // 90 degree turn: miter (ratio sqrt 2); 170 degree turn: bevel (ratio about 11.47).
  auto tipCount = [](double angleDeg, double limit) {
    TStroker s(1.0);
    s.engine.SetJoin(Offset::kJoinMiter, limit);
    s.engine.SetCaps(Offset::kCapButt);
    s.engine.SetOffsetMode(Offset::kModeRightOffset);
    double a = angleDeg * kPi / 180;
    s.Polyline({{-10, 0}, {0, 0}, {10 * std::cos(a), 10 * std::sin(a)}}, false);
    return s.out.contours.at(0).points.size();
  };
  // Right side is the outer side of a left turn: miter gives one corner point, bevel two.
  // Points: start, start side, corner(s), end side, end.
  EXPECT_EQ(tipCount(90, 4), 5u);
  EXPECT_EQ(tipCount(170, 4), 6u);
  EXPECT_EQ(tipCount(170, 12), 5u);
  Offset::TEngine e(nullptr, true);
  EXPECT_EQ(e.SetJoin(1, 0), 0.0);
  EXPECT_EQ(e.SetJoin(1, 0.5), 1.0);
}

TEST(OffsetEngine, RoundJoinChordCount) {
  // Radius 10 at tolerance 1: 10 chords per full circle; a full reversal is a half circle.
  TStroker s(10.0, 1.0);
  s.engine.SetOffsetMode(Offset::kModeRightOffset);
  s.engine.SetCaps(Offset::kCapButt);
  s.Polyline({{0, 0}, {100, 0}, {0, 0.0}}, false);
  ASSERT_EQ(s.out.contours.size(), 1u);
  // side line, 5 chords of the half circle, side line back, butt ends.
  const auto& c = s.out.contours[0];
  int chords = 0;
  for (std::size_t i = 1; i < c.points.size(); ++i) {
    double dx = c.points[i].x - c.points[i - 1].x, dy = c.points[i].y - c.points[i - 1].y;
    double len = std::hypot(dx, dy);
    if (std::fabs(len - 2 * 10 * std::sin(kPi / 10)) < 1e-6) ++chords;
  }
  EXPECT_EQ(chords, 5);
}

TEST(OffsetEngine, LonePointsAndDegenerateContours) {
  {
    TStroker s(2.0, 0.001);
    s.engine.MoveTo(5.0, 5.0);
    s.engine.EndOpen();
    EXPECT_TRUE(s.out.contours.empty());
  }
  {
    TStroker s(2.0, 0.001);
    s.engine.MoveTo(5.0, 5.0);
    s.engine.EndClose();
    ASSERT_EQ(s.out.contours.size(), 1u);
    EXPECT_NEAR(SignedArea(s.out.contours[0]), kPi * 4, 0.01);
  }
  {
    TStroker s(2.0, 0.001);
    s.engine.MoveTo(5.0, 5.0);
    s.engine.LineTo(5.0, 5.0);
    s.engine.EndOpen();
    ASSERT_EQ(s.out.contours.size(), 1u);
    EXPECT_NEAR(SignedArea(s.out.contours[0]), kPi * 4, 0.01);
  }
  {
    TStroker s(2.0, 0.001);
    s.engine.SetCaps(Offset::kCapButt);
    s.engine.MoveTo(5.0, 5.0);
    s.engine.LineTo(5.0, 5.0);
    s.engine.EndOpen();
    EXPECT_TRUE(s.out.contours.empty());
  }
  {
    // A zero-length dash with a tangent and square caps becomes a square.
    TStroker s(2.0, 0.001);
    s.engine.SetCaps(Offset::kCapSquare);
    s.engine.MoveTo(0.0, 0.0);
    s.engine.LineTo(0.0, 0.0);
    s.engine.TangentTo(1.0, 0.0);
    s.engine.EndOpen();
    ASSERT_EQ(s.out.contours.size(), 1u);
    EXPECT_NEAR(SignedArea(s.out.contours[0]), 16.0, 1e-9);
  }
}

TEST(OffsetEngine, BadCoordinatesAreIgnored) {
  TStroker s(1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  s.engine.SetCaps(Offset::kCapButt);
  s.engine.MoveTo(0.0, 0.0);
  s.engine.LineTo(nan, 1.0);
  s.engine.LineTo(inf, 0.0);
  s.engine.CurveTo(1.0, nan, 2.0, 2.0, 3.0, 3.0);
  s.engine.LineTo(10.0, 0.0);
  s.engine.EndOpen();
  ASSERT_EQ(s.out.contours.size(), 1u);
  EXPECT_NEAR(SignedArea(s.out.contours[0]), 20.0, 1e-9);
  for (const auto& p : s.out.contours[0].points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(OffsetEngine, SharpReversalWithEveryJoinAndCap) {
  // A path that turns back on itself (and a sharp 5 degree corner): every join and cap must
  // produce finite, closed outlines whose points stay within reach of the path.
  const std::vector<std::vector<ADT::TDoublePoint>> paths = {
      {{0, 0}, {10, 0}, {0, 0}},
      {{0, 0}, {10, 0}, {0, 0.87}},
      {{0, 0}, {10, 0}, {10, 0}, {20, 0}, {20, 5}},
  };
  for (int join = 0; join <= 3; ++join)
    for (int cap = 0; cap <= 4; ++cap)
      for (const auto& path : paths) {
        TStroker s(1.0, 0.01);
        s.engine.SetJoin(join, 3.0);
        s.engine.SetCaps(cap);
        s.Polyline(path, false);
        ASSERT_EQ(s.out.contours.size(), 1u) << join << " " << cap;
        EXPECT_TRUE(s.out.contours[0].closed);
        for (const auto& p : s.out.contours[0].points) {
          ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
          EXPECT_GT(p.x, -3.5);
          EXPECT_LT(p.x, 23.5);
        }
        double area = std::fabs(TotalSignedArea(s.out.contours));
        EXPECT_GT(area, 1.0) << join << " " << cap;
      }
}

TEST(OffsetEngine, ClippedMiterIsCutAtTheLimit) {
  TStroker s(1.0, 0.01);
  s.engine.SetJoin(Offset::kJoinClippedMiter, 2.0);
  s.engine.SetCaps(Offset::kCapButt);
  s.engine.SetOffsetMode(Offset::kModeRightOffset);
  double a = 150 * kPi / 180;  // miter ratio 1/sin(15 deg) = 3.86 > 2
  s.Polyline({{-10, 0}, {0, 0}, {10 * std::cos(a), 10 * std::sin(a)}}, false);
  const auto& pts = s.out.contours.at(0).points;
  double farthest = 0;
  for (const auto& p : pts) farthest = std::max(farthest, std::hypot(p.x, p.y) * (p.x > -1 ? 1 : 0));
  EXPECT_LE(farthest, 2.0 * 1.0 + 1e-9 + 1.0);  // the clip line lies at distance limit * r
  EXPECT_EQ(pts.size(), 6u);                    // three join pieces instead of the tip
}

TEST(OffsetEngine, CurveOutputStaysOnTheTrueOffset) {
  TStroker s(3.0, 0.01);
  s.engine.SetCurveOutput(true);
  s.engine.SetOffsetMode(Offset::kModeRightOffset);
  s.engine.SetCaps(Offset::kCapButt);
  TBezierCurve c = LWQ_BezierInit({0, 0}, {30, 60}, {70, 60}, {100, 0}, 0.01);
  s.engine.MoveTo(0.0, 0.0);
  s.engine.CurveTo(30.0, 60.0, 70.0, 60.0, 100.0, 0.0);
  s.engine.EndOpen();
  ASSERT_FALSE(s.out.curves.empty());
  for (const TBezierCurve& piece : s.out.curves)
    for (double t : {0.25, 0.5, 0.75}) {
      LWQ_TPoint q = LWQ_BezierPoint(&piece, t);
      double u, d;
      ADT::ClosestPoint(c, q, u, d);
      EXPECT_NEAR(d, 3.0, 0.02);
    }
}

TEST(OffsetEngine, FoldAndCuspAreHandled) {
  // Inner side with curvature radius below the distance folds through the curve; a cusp gets
  // round arcs on both sides.
  struct Case {
    TBezierCurve curve;
    bool curveOutput;
  };
  const Case cases[] = {
      {LWQ_BezierInit({0, 0}, {10, 10}, {0, 10}, {10, 0}, 0.01), true},  // cusp at t = 0.5
      {LWQ_BezierInit({0, 0}, {10, 10}, {0, 10}, {10, 0}, 0.01), false},
      {LWQ_BezierInit({0, 0}, {0, 4}, {4, 4}, {4, 0}, 0.01), true},      // tight arch, r = 3
      {LWQ_BezierInit({0, 0}, {20, 0}, {-10, 0}, {10, 0}, 0.01), true},  // straight, turns back
  };
  for (const Case& c : cases) {
    TStroker s(3.0, 0.01);
    s.engine.SetCurveOutput(c.curveOutput);
    const LWQ_TPoint* P = c.curve.P;
    s.engine.MoveTo(P[0].x, P[0].y);
    s.engine.CurveTo(P[1].x, P[1].y, P[2].x, P[2].y, P[3].x, P[3].y);
    s.engine.EndOpen();
    ASSERT_EQ(s.out.contours.size(), 1u);
    double maxD = 0;
    for (const auto& p : s.out.contours[0].points) {
      double u, d;
      ADT::ClosestPoint(c.curve, {p.x, p.y}, u, d);
      maxD = std::max(maxD, d);
    }
    EXPECT_LE(maxD, 3.0 + 0.05);
    EXPECT_GE(maxD, 3.0 - 0.05);
  }
}

TEST(OffsetEngine, VariableDistanceInterpolatesAlongCurves) {
  struct TRamp : Offset::TGeometricDistanceFunctor {
    int calls = 0;
    double Distance(const ADT::TDoublePoint& p) override {
      ++calls;
      return 1.0 + p.x / 100.0;
    }
  } ramp;
  TStroker s(1.0, 0.01);
  s.engine.SetDistanceFunctor(&ramp);
  s.engine.SetCaps(Offset::kCapButt);
  s.engine.SetOffsetMode(Offset::kModeLeftOffset);
  s.engine.MoveTo(0.0, 0.0);
  s.engine.CurveTo(30.0, 0.0, 70.0, 0.0, 100.0, 0.0);
  s.engine.EndOpen();
  ASSERT_EQ(s.out.contours.size(), 1u);
  for (const auto& p : s.out.contours[0].points)
    if (p.y > 0.5) {
      EXPECT_NEAR(p.y, 1.0 + p.x / 100.0, 0.05);
    }
  EXPECT_LE(ramp.calls, 6);  // asked only at the ends of the curve
}

TEST(OffsetEngine, PenMatrixScalesTheOffset) {
  TStroker s(1.0, 0.01);
  s.engine.SetPenMatrix(ADT::TMatrix{0, 0, 1, 0, 0, 3});  // tall pen
  s.engine.SetCaps(Offset::kCapButt);
  s.Polyline({{0, 0}, {10, 0}}, false);
  EXPECT_NEAR(SignedArea(s.out.contours.at(0)), 10 * 6, 1e-9);
  TStroker m(1.0, 0.01);
  m.engine.SetPenMatrix(ADT::TMatrix{0, 0, -1, 0, 0, 1});  // mirrored: sides keep their meaning
  m.engine.SetCaps(Offset::kCapButt);
  m.Polyline({{0, 0}, {10, 0}}, false);
  EXPECT_NEAR(SignedArea(m.out.contours.at(0)), 20, 1e-9);
}

TEST(OffsetEngine, HalfStrokeModes) {
  for (int mode : {Offset::kModeLeftHalf, Offset::kModeRightHalf}) {
    TStroker s(2.0, 0.01);
    s.engine.SetOffsetMode(mode);
    s.engine.SetCaps(Offset::kCapButt);
    s.Polyline({{0, 0}, {10, 0}}, false);
    ASSERT_EQ(s.out.contours.size(), 1u);
    EXPECT_NEAR(std::fabs(SignedArea(s.out.contours[0])), 20.0, 1e-9) << mode;
    TStroker c(2.0, 0.01);
    c.engine.SetOffsetMode(mode);
    c.Polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    EXPECT_EQ(c.out.contours.size(), 2u);
  }
}

}  // namespace
