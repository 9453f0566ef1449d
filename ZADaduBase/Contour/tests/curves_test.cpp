// The Bezier services against oversampled references: intersections and nearest points of
// seeded cubics, tight boxes, curvature, radius roots, points at a height and the overlap
// answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ZADaduBase/LWQCurves.h"

namespace {

using P = LWQ_TPoint;

double Dist(P a, P b) { return std::hypot(a.x - b.x, a.y - b.y); }

std::vector<P> Sample(const P* cp, int degree, int n) {
  std::vector<P> out;
  for (int i = 0; i <= n; ++i) {
    const double t = double(i) / n;
    if (degree == 1)
      out.push_back({cp[0].x + t * (cp[1].x - cp[0].x), cp[0].y + t * (cp[1].y - cp[0].y)});
    else
      out.push_back(LWQ_BezierPoint(cp, t));
  }
  return out;
}

// Proper crossings of two fine polylines: the reference for transversal intersections.
std::vector<P> PolylineCrossings(const std::vector<P>& a, const std::vector<P>& b) {
  std::vector<P> out;
  for (std::size_t i = 0; i + 1 < a.size(); ++i)
    for (std::size_t j = 0; j + 1 < b.size(); ++j) {
      const P r{a[i + 1].x - a[i].x, a[i + 1].y - a[i].y}, s{b[j + 1].x - b[j].x, b[j + 1].y - b[j].y};
      const double d = r.x * s.y - r.y * s.x;
      if (d == 0) continue;
      const P q{b[j].x - a[i].x, b[j].y - a[i].y};
      const double t = (q.x * s.y - q.y * s.x) / d, u = (q.x * r.y - q.y * r.x) / d;
      if (t >= 0 && t < 1 && u >= 0 && u < 1) out.push_back({a[i].x + t * r.x, a[i].y + t * r.y});
    }
  return out;
}

TEST(BezierIntersect, SeededCubicsMatchTheOversampledReference) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(0.0, 100.0);
  int checked = 0;
  for (int round = 0; round < 40; ++round) {
    P a[4], b[4];
    for (P& p : a) p = {u(rng), u(rng)};
    for (P& p : b) p = {u(rng), u(rng)};
    const std::vector<P> ref = PolylineCrossings(Sample(a, 3, 800), Sample(b, 3, 800));
    double ta[kLWQ_MaxIntersections], tb[kLWQ_MaxIntersections];
    P at[kLWQ_MaxIntersections];
    const int n = LWQ_BezierIntersect(a, 3, b, 3, ta, tb, at);
    ASSERT_GE(n, 0);
    // Every reference crossing is found (within the polyline's chord error)...
    for (const P& r : ref) {
      double best = 1e9;
      for (int i = 0; i < n; ++i) best = std::min(best, Dist(r, at[i]));
      EXPECT_LT(best, 0.05) << "round " << round;
    }
    // ...and every answer lies on both curves at its parameters.
    for (int i = 0; i < n; ++i) {
      EXPECT_LT(Dist(LWQ_BezierPoint(a, ta[i]), at[i]), 1e-3);
      EXPECT_LT(Dist(LWQ_BezierPoint(b, tb[i]), at[i]), 1e-3);
    }
    if (static_cast<int>(ref.size()) == n) ++checked;
  }
  EXPECT_GT(checked, 34);
}

TEST(BezierIntersect, LineAgainstCubicAndLine) {
  const P c[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const P l[2] = {{-1, 5}, {11, 5}};
  double ta[kLWQ_MaxIntersections], tb[kLWQ_MaxIntersections];
  P at[kLWQ_MaxIntersections];
  // y(t) = 30 t (1 - t) = 5 at t = (1 ± sqrt(1/3)) / 2.
  ASSERT_EQ(LWQ_BezierIntersect(c, 3, l, 1, ta, tb, at), 2);
  std::vector<double> got{ta[0], ta[1]};
  std::sort(got.begin(), got.end());
  EXPECT_NEAR(got[0], (1 - std::sqrt(1.0 / 3)) / 2, 1e-9);
  EXPECT_NEAR(got[1], (1 + std::sqrt(1.0 / 3)) / 2, 1e-9);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(at[i].y, 5.0, 1e-9);

  const P m[2] = {{0, 0}, {10, 10}}, n[2] = {{0, 10}, {10, 0}};
  ASSERT_EQ(LWQ_LineIntersectSegments(m[0], m[1], n[0], n[1], ta, tb, at), 1);
  EXPECT_DOUBLE_EQ(ta[0], 0.5);
  EXPECT_DOUBLE_EQ(tb[0], 0.5);
  const P far[2] = {{20, 0}, {30, 5}};
  EXPECT_EQ(LWQ_LineIntersectSegments(m[0], m[1], far[0], far[1], ta, tb, at), 0);
}

TEST(BezierIntersect, OverlapAnswers) {
  double ta[kLWQ_MaxIntersections], tb[kLWQ_MaxIntersections];
  P at[kLWQ_MaxIntersections];
  // Collinear lines sharing [5, 10].
  ASSERT_EQ(LWQ_LineIntersectSegments({0, 0}, {10, 0}, {5, 0}, {15, 0}, ta, tb, at), kLWQ_Overlap);
  std::vector<double> xs{at[0].x, at[1].x};
  std::sort(xs.begin(), xs.end());
  EXPECT_NEAR(xs[0], 5.0, 1e-9);
  EXPECT_NEAR(xs[1], 10.0, 1e-9);

  // A cubic and its own middle piece share that piece.
  const P c[4] = {{0, 0}, {30, 60}, {70, -40}, {100, 10}};
  P piece[4];
  LWQ_BezierPiece(c, 0.25, 0.75, piece);
  ASSERT_EQ(LWQ_BezierIntersect(c, 3, piece, 3, ta, tb, at), kLWQ_Overlap);
  std::vector<double> ends{ta[0], ta[1]};
  std::sort(ends.begin(), ends.end());
  EXPECT_NEAR(ends[0], 0.25, 1e-6);
  EXPECT_NEAR(ends[1], 0.75, 1e-6);

  // A looping cubic shares its first half with a piece of itself and also crosses it at the
  // loop's double point.
  const P loop[4] = {{0, 0}, {150, 100}, {-50, 100}, {100, 0}};
  P first[4];
  LWQ_BezierPiece(loop, 0.0, 0.5, first);
  const int r = LWQ_BezierIntersect(loop, 3, first, 3, ta, tb, at);
  ASSERT_EQ(r, kLWQ_OverlapAndCross);
  // The double point of this loop, symmetric about x = 50, lies on that line below the
  // curve's middle point (50, 75).
  EXPECT_NEAR(at[2].x, 50.0, 1e-5);
  EXPECT_LT(at[2].y, 70.0);
  EXPECT_GT(ta[2], 0.5);
  EXPECT_LT(Dist(LWQ_BezierPoint(first, tb[2]), at[2]), 1e-5);
}

TEST(BezierNearest, MatchesOversampling) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  for (int round = 0; round < 40; ++round) {
    P c[4];
    for (P& p : c) p = {u(rng), u(rng)};
    const P q{u(rng), u(rng)};
    double best = 1e300;
    for (const P& s : Sample(c, 3, 20000)) best = std::min(best, (s.x - q.x) * (s.x - q.x) + (s.y - q.y) * (s.y - q.y));
    double t = -1;
    const double d2 = LWQ_BezierNearest(c, q, &t);
    EXPECT_LE(d2, best + 1e-9);
    EXPECT_NEAR(std::sqrt(d2), std::sqrt(best), 1e-2);
    const P at = LWQ_BezierPoint(c, t);
    EXPECT_NEAR((at.x - q.x) * (at.x - q.x) + (at.y - q.y) * (at.y - q.y), d2, 1e-9 * (1 + d2));
  }
}

TEST(BezierTightBox, ContainsTheCurveAndTouchesIt) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  for (int round = 0; round < 40; ++round) {
    P c[4];
    for (P& p : c) p = {u(rng), u(rng)};
    const LWQ_FBox box = LWQ_BezierTightBox(c);
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (const P& s : Sample(c, 3, 20000)) {
      xmin = std::min(xmin, s.x), xmax = std::max(xmax, s.x);
      ymin = std::min(ymin, s.y), ymax = std::max(ymax, s.y);
      EXPECT_TRUE(s.x >= box.xmin && s.x <= box.xmax && s.y >= box.ymin && s.y <= box.ymax);
    }
    EXPECT_NEAR(box.xmin, xmin, 1e-3);
    EXPECT_NEAR(box.xmax, xmax, 1e-3);
    EXPECT_NEAR(box.ymin, ymin, 1e-3);
    EXPECT_NEAR(box.ymax, ymax, 1e-3);
  }
}

TEST(BezierCurvature, ArcRadiusExtremesAndRoots) {
  // The standard quarter-circle cubic of radius 10: curvature about 1/10 everywhere.
  const double k = 0.5522847498 * 10;
  const P arc[4] = {{10, 0}, {10, k}, {k, 10}, {0, 10}};
  for (double t : {0.0, 0.3, 0.5, 1.0}) EXPECT_NEAR(LWQ_BezierCurvature(arc, t), 0.1, 3e-3);
  double lo = 0, hi = 0;
  LWQ_BezierCurvatureExtremes(arc, &lo, &hi);
  EXPECT_NEAR(lo, 0.1, 3e-3);
  EXPECT_NEAR(hi, 0.1, 3e-3);
  // The extremes bound the curvature along the arc.
  for (int i = 0; i <= 100; ++i) {
    const double k = LWQ_BezierCurvature(arc, i / 100.0);
    EXPECT_GE(k, lo - 1e-12);
    EXPECT_LE(k, hi + 1e-12);
  }
  EXPECT_LE(lo, hi);

  // A cusp has no curvature where its derivative vanishes.
  const P cusp[4] = {{0, 0}, {10, 10}, {0, 10}, {10, 0}};
  const P mid = LWQ_BezierDerivative(cusp, 0.5);
  ASSERT_EQ(mid, (P{0, 0}));
  EXPECT_EQ(LWQ_BezierCurvature(cusp, 0.5), kLWQ_UndefinedCurvature);

  // Radius roots: at each root the radius equals |x|; signs of (radius - x) change across it.
  const P s[4] = {{0, 0}, {40, 80}, {60, -80}, {100, 0}};
  double roots[16];
  for (double x : {5.0, 20.0, -20.0, 80.0}) {
    const int n = LWQ_BezierRadiusRoots(s, x, roots, 16);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(1.0 / std::fabs(LWQ_BezierCurvature(s, roots[i])), std::fabs(x), 1e-4 * std::fabs(x));
      if (i > 0) {
        EXPECT_LT(roots[i - 1], roots[i]);
      }
    }
    // Reference: sign changes of |B'|^3 - |x| |cross| on a fine grid.
    int changes = 0;
    double prev = 0;
    for (int j = 0; j <= 4000; ++j) {
      const double t = j / 4000.0;
      const P d1 = LWQ_BezierDerivative(s, t);
      const TBezierCurve c = LWQ_BezierCubic(s);
      const P d2 = LWQ_BezierSecondDerivative(&c, t);
      const double v = std::pow(std::hypot(d1.x, d1.y), 3) - std::fabs(x) * std::fabs(d1.x * d2.y - d1.y * d2.x);
      if (j > 0 && (v > 0) != (prev > 0)) ++changes;
      prev = v;
    }
    EXPECT_EQ(n, changes) << "x = " << x;
  }
}

TEST(BezierCharacteristic, InflectionsAndChordParallels) {
  double t[3];
  // An S curve symmetric about its middle inflects at 0.5.
  const P s[4] = {{0, 0}, {50, 50}, {50, -50}, {100, 0}};
  ASSERT_EQ(LWQ_BezierCharacteristic(s, 1, t), 1);
  EXPECT_NEAR(t[0], 0.5, 1e-9);
  // Its tangent is parallel to the chord at two symmetric parameters.
  ASSERT_EQ(LWQ_BezierCharacteristic(s, 2, t), 2);
  EXPECT_NEAR(t[0] + t[1], 1.0, 1e-9);
  const P d = LWQ_BezierDerivative(s, t[0]);
  EXPECT_NEAR(d.y, 0.0, 1e-9);
  // An arch has no inflection, one chord-parallel point at its top.
  const P arch[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  EXPECT_EQ(LWQ_BezierCharacteristic(arch, 1, t), 0);
  ASSERT_EQ(LWQ_BezierCharacteristic(arch, 2, t), 1);
  EXPECT_NEAR(t[0], 0.5, 1e-9);
  EXPECT_EQ(LWQ_BezierCharacteristic(arch, 3, t), 0);
}

TEST(BezierAtY, CrossingsAndEnds) {
  const P arch[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  double t[3];
  P at[3];
  ASSERT_EQ(LWQ_BezierAtY(arch, 3, 5.0, t, at), 2);
  EXPECT_LT(t[0], t[1]);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(at[i].y, 5.0, 1e-9);
  EXPECT_EQ(LWQ_BezierAtY(arch, 3, 8.0, t, at), 0);
  const P line[2] = {{0, 0}, {10, 20}};
  ASSERT_EQ(LWQ_BezierAtY(line, 1, 5.0, t, at), 1);
  EXPECT_NEAR(t[0], 0.25, 1e-12);
  EXPECT_NEAR(at[0].x, 2.5, 1e-12);
  // Just below the start, within the tolerance: the end point counts.
  ASSERT_EQ(LWQ_BezierAtY(line, 1, -0.0005, t, at), 1);
  EXPECT_EQ(t[0], 0.0);
  EXPECT_EQ(LWQ_BezierAtY(line, 1, -0.01, t, at), 0);
}

TEST(BezierSplit, PiecesJoinAtTheSplitPoint) {
  const P c[4] = {{0, 0}, {30, 60}, {70, -40}, {100, 10}};
  P left[4], right[4];
  const P p = LWQ_BezierSplit(c, 0.3, left, right);
  EXPECT_EQ(left[3], p);
  EXPECT_EQ(right[0], p);
  for (double s : {0.0, 0.5, 1.0}) {
    EXPECT_LT(Dist(LWQ_BezierPoint(left, s), LWQ_BezierPoint(c, 0.3 * s)), 1e-9);
    EXPECT_LT(Dist(LWQ_BezierPoint(right, s), LWQ_BezierPoint(c, 0.3 + 0.7 * s)), 1e-9);
  }
  const P tan = LWQ_BezierUnitTangent(c, 0.0);
  EXPECT_NEAR(std::hypot(tan.x, tan.y), 1.0, 1e-12);
  EXPECT_NEAR(tan.y / tan.x, 2.0, 1e-12);
}

}  // namespace
