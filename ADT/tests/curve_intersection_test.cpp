// Bezier curve intersection: the documented cases, and on random lines against random cubics
// and quadratics the hits against a dense sampling of the line's implicit equation along the
// curve (its sign changes, away from tangencies), each hit on both curves; random curves
// against each other by subdivision of both.
#include <ADT/BezierAnalysis.h>
#include <ADT/CurveIntersection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

using namespace ADT;

namespace {

TBezierCurve Line(double x0, double y0, double x1, double y1, double tol = 1e-6) {
  return LWQ_BezierInit(1, LWQ_TPoint{x0, y0}, LWQ_TPoint{x1, y1}, tol);
}
TBezierCurve Cubic(LWQ_TPoint p0, LWQ_TPoint p1, LWQ_TPoint p2, LWQ_TPoint p3, double tol = 1e-6) {
  return LWQ_BezierInit(p0, p1, p2, p3, tol);
}

struct THits {
  std::vector<double> ta, tb;
  std::vector<LWQ_TPoint> p;
  int Run(const TBezierCurve& a, const TBezierCurve& b) { return IntersectCurves(a, b, ta, tb, p); }
};

}  // namespace

TEST(CurveIntersectionTest, Lines) {
  {
    THits h;
    ASSERT_EQ(h.Run(Line(0, 0, 2, 2), Line(0, 2, 2, 0)), 1);
    EXPECT_DOUBLE_EQ(h.ta[0], 0.5);
    EXPECT_DOUBLE_EQ(h.tb[0], 0.5);
    EXPECT_DOUBLE_EQ(h.p[0].x, 1.0);
    EXPECT_DOUBLE_EQ(h.p[0].y, 1.0);
  }
  {
    // End to start, not collinear: s = 1, w = 0 and the shared point exactly.
    THits h;
    ASSERT_EQ(h.Run(Line(0, 0, 1.0 / 3, 0.1), Line(1.0 / 3, 0.1, 2, 5)), 1);
    EXPECT_EQ(h.ta[0], 1.0);
    EXPECT_EQ(h.tb[0], 0.0);
    EXPECT_EQ(h.p[0].x, 1.0 / 3);
    EXPECT_EQ(h.p[0].y, 0.1);
  }
  {
    THits h;
    ASSERT_EQ(h.Run(Line(0, 0, 2, 0), Line(1, 0, 3, 0)), -1);
    ASSERT_EQ(h.ta.size(), 2u);
    EXPECT_DOUBLE_EQ(h.ta[0], 0.5);
    EXPECT_DOUBLE_EQ(h.tb[0], 0.0);
    EXPECT_DOUBLE_EQ(h.p[0].x, 1.0);
    EXPECT_DOUBLE_EQ(h.ta[1], 1.0);
    EXPECT_DOUBLE_EQ(h.tb[1], 0.5);
    EXPECT_DOUBLE_EQ(h.p[1].x, 2.0);
  }
  {
    THits h;
    EXPECT_EQ(h.Run(Line(0, 0, 2, 0), Line(0, 1, 2, 1)), 0);
    EXPECT_TRUE(h.p.empty());
    // Crossing beyond the ends of one segment.
    EXPECT_EQ(h.Run(Line(0, 0, 1, 1), Line(3, 0, 3, 5)), 0);
  }
  {
    // A crossing closer to an end than the tolerance reports that end exactly.
    THits h;
    ASSERT_EQ(h.Run(Line(0, 0, 10, 0, 0.01), Line(10.004, -1, 10.004, 1, 0.01)), 1);
    EXPECT_EQ(h.ta[0], 1.0);
    EXPECT_EQ(h.p[0].x, 10.0);
  }
}

TEST(CurveIntersectionTest, CurvesAndCoincidence) {
  const TBezierCurve c = Cubic({0, 0}, {1, 2}, {3, 2}, {4, 0});
  {
    THits h;
    EXPECT_EQ(h.Run(c, c), -1);
    ASSERT_EQ(h.ta.size(), 2u);
    EXPECT_EQ(h.ta[0], 0.0);
    EXPECT_EQ(h.tb[1], 1.0);
  }
  {
    // A line through the cubic's arch crosses it twice, symmetrically.
    THits h;
    ASSERT_EQ(h.Run(Line(-1, 1, 5, 1), c), 2);
    for (std::size_t i = 0; i < 2; ++i) {
      const LWQ_TPoint q = LWQ_BezierPoint(&c, h.tb[i]);
      EXPECT_NEAR(q.y, 1.0, 1e-6);
      EXPECT_NEAR(h.p[i].y, 1.0, 1e-6);
    }
    EXPECT_NEAR(h.tb[0] + h.tb[1], 1.0, 1e-6);
  }
  {
    // A line tangent to the cubic at its start (along its first control leg).
    THits h;
    const int n = h.Run(Line(-1, -2, 0, 0, 1e-6), Cubic({0, 0}, {1, 2}, {3, 2}, {4, 0}));
    ASSERT_GE(n, 1);
    EXPECT_EQ(h.tb[0], 0.0);
    EXPECT_EQ(h.ta[0], 1.0);
  }
  {
    // Two cubics meeting at a shared end only.
    THits h;
    const int n = h.Run(c, Cubic({4, 0}, {5, -2}, {7, -2}, {8, 0}));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(h.ta[0], 1.0);
    EXPECT_EQ(h.tb[0], 0.0);
  }
  {
    // Two arches crossing.
    THits h;
    const TBezierCurve d = Cubic({2, 0}, {3, 2}, {5, 2}, {6, 0});
    ASSERT_EQ(h.Run(c, d), 1);
    const LWQ_TPoint qa = LWQ_BezierPoint(&c, h.ta[0]), qb = LWQ_BezierPoint(&d, h.tb[0]);
    EXPECT_NEAR(qa.x, 3.0, 1e-6);
    EXPECT_NEAR(qa.x, qb.x, 1e-6);
    EXPECT_NEAR(qa.y, qb.y, 1e-6);
  }
  // Helpers.
  EXPECT_TRUE(PointsCoincide({0, 0}, {0.01, -0.01}, 0.01));
  EXPECT_FALSE(PointsCoincide({0, 0}, {0.011, 0}, 0.01));
  EXPECT_TRUE(VectorsParallel({1, 0}, {2, 1e-9}, 1e-6));
  EXPECT_FALSE(VectorsParallel({1, 0}, {0, 1}, 1e-6));
  const LWQ_TPoint m = MergePoints({1, 2}, {3, 2});
  EXPECT_EQ(m.x, 2.0);
  EXPECT_EQ(m.y, 2.0);
  const TPowerCurve pc = ToPowerBasis(c);
  for (double t : {0.0, 0.3, 1.0}) {
    const LWQ_TPoint q = PowerPoint(pc, t), r = LWQ_BezierPoint(&c, t);
    EXPECT_NEAR(q.x, r.x, 1e-12);
    EXPECT_NEAR(q.y, r.y, 1e-12);
    EXPECT_NEAR(InvertPoint(pc, r, 1e-9), t, 1e-7);
  }
}

TEST(CurveIntersectionTest, RandomLinesAgainstCurvesBySampling) {
  std::mt19937 rng(172);
  std::uniform_real_distribution<double> u(-100, 100);
  int compared = 0;
  for (int k = 0; k < 600; ++k) {
    const bool quad = k % 3 == 0;
    TBezierCurve c;
    if (quad) {
      const LWQ_TPoint pts[3] = {{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}};
      LWQ_BezierFromPoints(&c, pts, 2, 1e-6);
    } else {
      c = Cubic({u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)});
    }
    const TBezierCurve l = Line(u(rng), u(rng), u(rng), u(rng));
    const LWQ_TPoint l0 = l.P[0], dl{l.P[1].x - l.P[0].x, l.P[1].y - l.P[0].y};
    // Sign changes of the line's equation along the curve, counted where the crossing lies
    // inside the segment and clear of tangencies and ends.
    const auto f = [&](double t) {
      const LWQ_TPoint q = LWQ_BezierPoint(&c, t);
      return dl.x * (q.y - l0.y) - dl.y * (q.x - l0.x);
    };
    const int steps = 4000;
    int expected = 0;
    bool clean = true;
    double prev = f(0);
    for (int i = 1; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps, v = f(t);
      if ((prev < 0) != (v < 0)) {
        // Locate the crossing and its parameter on the line.
        double lo = t - 1.0 / steps, hi = t;
        for (int j = 0; j < 60; ++j) {
          const double mid = (lo + hi) / 2;
          ((f(lo) < 0) == (f(mid) < 0) ? lo : hi) = mid;
        }
        const LWQ_TPoint q = LWQ_BezierPoint(&c, lo);
        const double s = ((q.x - l0.x) * dl.x + (q.y - l0.y) * dl.y) / (dl.x * dl.x + dl.y * dl.y);
        if (s > 1e-3 && s < 1 - 1e-3) ++expected;
        if (std::fabs(s) < 1e-3 || std::fabs(s - 1) < 1e-3 || lo < 1e-3 || lo > 1 - 1e-3) clean = false;
      }
      if (std::fabs(v) < 1e-3 * std::fabs(prev) && std::fabs(v) < 1e-6) clean = false;
      prev = v;
    }
    if (!clean) continue;
    THits h;
    const int n = h.Run(l, c);
    ASSERT_GE(n, 0) << k;
    int inside = 0;
    for (std::size_t i = 0; i < h.p.size(); ++i) {
      const LWQ_TPoint qa = LWQ_BezierPoint(&l, h.ta[i]), qb = LWQ_BezierPoint(&c, h.tb[i]);
      EXPECT_NEAR(qa.x, qb.x, 1e-5) << k;
      EXPECT_NEAR(qa.y, qb.y, 1e-5) << k;
      if (h.ta[i] > 1e-3 && h.ta[i] < 1 - 1e-3) ++inside;
    }
    EXPECT_EQ(inside, expected) << "case " << k;
    ++compared;
  }
  EXPECT_GT(compared, 400);
}

TEST(CurveIntersectionTest, EndSnapsOverlapPairsAndTolerantTests) {
  // An end snap: B's ends first, then A's, each later one overriding the coordinates.
  TCurveHit h{0.3, 0.7, {1.0005, 0.0}};
  SnapToEnds(h, {1, 0}, {5, 5}, {1.001, 0}, {9, 9}, 0.01);
  EXPECT_EQ(h.tb, 0.0);
  EXPECT_EQ(h.ta, 0.0);
  EXPECT_EQ(h.p.x, 1.0);  // A0 came last
  TCurveHit far{0.3, 0.7, {3, 3}};
  SnapToEnds(far, {1, 0}, {5, 5}, {1, 0}, {9, 9}, 0.01);
  EXPECT_EQ(far.ta, 0.3);
  EXPECT_EQ(far.tb, 0.7);

  // Collinear segments running against each other: A0 meets B1, then the inner end of B is
  // inverted on A; ordered by the parameter on A.
  TCurveHit hits[4];
  ASSERT_EQ(OverlapLines(Line(0, 0, 4, 0), Line(2, 0, 0, 0), hits, 1e-9), -1);
  EXPECT_EQ(hits[0].ta, 0.0);
  EXPECT_EQ(hits[0].tb, 1.0);
  EXPECT_DOUBLE_EQ(hits[1].ta, 0.5);
  EXPECT_EQ(hits[1].tb, 0.0);
  EXPECT_EQ(hits[1].p.x, 2.0);
  // Touching end to end only: one pair.
  ASSERT_EQ(OverlapLines(Line(0, 0, 2, 0), Line(2, 0, 5, 0), hits, 1e-9), 1);
  EXPECT_EQ(hits[0].ta, 1.0);
  EXPECT_EQ(hits[0].tb, 0.0);
  // Apart on one line: nothing.
  EXPECT_EQ(OverlapLines(Line(0, 0, 1, 0), Line(2, 0, 3, 0), hits, 1e-9), 0);

  // Per-coordinate tolerances.
  EXPECT_TRUE(IsZeroVector({1e-4, -1e-4}, 1e-4));
  EXPECT_FALSE(IsZeroVector({1e-4, 2e-4}, 1e-4));
  EXPECT_TRUE(PointsCollinear({0, 0}, {10, 1e-7}, {5, 0}, 1e-6));
  EXPECT_FALSE(PointsCollinear({0, 0}, {10, 1}, {5, 0}, 1e-6));
  EXPECT_TRUE(PointsCollinear({0, 0}, {0, 0}, {5, 7}, 1e-6));  // two coincide
  const TBezierCurve c = Cubic({0, 0}, {1, 2}, {3, 2}, {4, 0});
  EXPECT_TRUE(IsNearControlBox({4.05, 2.05}, c, 0.1));
  EXPECT_FALSE(IsNearControlBox({4.2, 1}, c, 0.1));
  // A point on a line inverts to its parameter.
  const TPowerCurve pl = ToPowerBasis(Line(0, 0, 4, 2));
  EXPECT_DOUBLE_EQ(InvertPoint(pl, {1, 0.5}, 1e-9), 0.25);
}

namespace {

// Crossings of two curves by subdividing both until their control boxes are tiny: an answer
// that shares no arithmetic with the implicit form. Gives false when the subdivision does not
// settle (tangencies, overlaps).
bool CrossingsBySubdivision(const TBezierCurve& a, const TBezierCurve& b, std::vector<std::pair<double, double>>& out) {
  struct TPiece {
    double t0, t1;
  };
  const auto box = [](const TBezierCurve& c, double t0, double t1, double* lo, double* hi) {
    TBezierCurve s;
    LWQ_BezierSubCurve(&s, &c, t0, t1);
    lo[0] = hi[0] = s.P[0].x;
    lo[1] = hi[1] = s.P[0].y;
    for (int i = 1; i <= s.degree; ++i) {
      lo[0] = std::min(lo[0], s.P[i].x), hi[0] = std::max(hi[0], s.P[i].x);
      lo[1] = std::min(lo[1], s.P[i].y), hi[1] = std::max(hi[1], s.P[i].y);
    }
  };
  std::vector<std::pair<TPiece, TPiece>> work{{{0, 1}, {0, 1}}};
  std::vector<std::pair<double, double>> leaves;
  while (!work.empty()) {
    const auto [pa, pb] = work.back();
    work.pop_back();
    double la[2], ha[2], lb[2], hb[2];
    box(a, pa.t0, pa.t1, la, ha);
    box(b, pb.t0, pb.t1, lb, hb);
    if (ha[0] < lb[0] || hb[0] < la[0] || ha[1] < lb[1] || hb[1] < la[1]) continue;
    if (pa.t1 - pa.t0 < 1e-10 && pb.t1 - pb.t0 < 1e-10) {
      leaves.emplace_back((pa.t0 + pa.t1) / 2, (pb.t0 + pb.t1) / 2);
      if (leaves.size() > 4000) return false;
      continue;
    }
    if (work.size() > 100000) return false;
    const double ma = (pa.t0 + pa.t1) / 2, mb = (pb.t0 + pb.t1) / 2;
    for (const TPiece qa : {TPiece{pa.t0, ma}, TPiece{ma, pa.t1}}) {
      for (const TPiece qb : {TPiece{pb.t0, mb}, TPiece{mb, pb.t1}}) work.push_back({qa, qb});
    }
  }
  // Leaves of one crossing lie next to each other in parameter.
  for (const auto& l : leaves) {
    bool known = false;
    for (const auto& o : out)
      known = known || (std::fabs(o.first - l.first) < 1e-6 && std::fabs(o.second - l.second) < 1e-6);
    if (!known) out.push_back(l);
  }
  return true;
}

}  // namespace

// Random cubics and quadratics against each other: every hit lies on both curves, and the
// transversal crossings clear of the ends that subdivision finds are exactly the hits inside.
TEST(CurveIntersectionTest, RandomCurvesAgainstSubdivision) {
  std::mt19937 rng(35172);
  std::uniform_real_distribution<double> u(-100, 100);
  const auto make = [&](bool quad) {
    TBezierCurve c;
    if (quad) {
      const LWQ_TPoint pts[3] = {{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}};
      LWQ_BezierFromPoints(&c, pts, 2, 1e-6);
    } else {
      c = Cubic({u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)});
    }
    return c;
  };
  int compared = 0, crossings = 0;
  for (int k = 0; k < 300; ++k) {
    const TBezierCurve a = make(k % 4 == 0), b = make(k % 5 == 0);
    std::vector<std::pair<double, double>> ref;
    if (!CrossingsBySubdivision(a, b, ref)) continue;
    bool clean = true;
    for (const auto& [sa, sb] : ref) {
      if (sa < 1e-3 || sa > 1 - 1e-3 || sb < 1e-3 || sb > 1 - 1e-3) clean = false;
      const LWQ_TPoint da = LWQ_BezierDerivative(&a, sa), db = LWQ_BezierDerivative(&b, sb);
      const double la = std::hypot(da.x, da.y), lb = std::hypot(db.x, db.y);
      if (la < 1e-3 || lb < 1e-3 || std::fabs(da.x * db.y - da.y * db.x) < 0.05 * la * lb) clean = false;
      for (const auto& [oa, ob] : ref) {
        if ((oa != sa || ob != sb) && (std::fabs(oa - sa) < 1e-3 || std::fabs(ob - sb) < 1e-3)) clean = false;
      }
    }
    if (!clean) continue;
    THits h;
    const int n = h.Run(a, b);
    ASSERT_GE(n, 0) << "case " << k;
    int inside = 0;
    for (std::size_t i = 0; i < h.p.size(); ++i) {
      const LWQ_TPoint qa = LWQ_BezierPoint(&a, h.ta[i]), qb = LWQ_BezierPoint(&b, h.tb[i]);
      EXPECT_NEAR(qa.x, qb.x, 1e-5) << "case " << k;
      EXPECT_NEAR(qa.y, qb.y, 1e-5) << "case " << k;
      EXPECT_NEAR(h.p[i].x, qa.x, 1e-5) << "case " << k;
      EXPECT_NEAR(h.p[i].y, qa.y, 1e-5) << "case " << k;
      if (h.ta[i] > 1e-3 && h.ta[i] < 1 - 1e-3) ++inside;
    }
    EXPECT_EQ(inside, static_cast<int>(ref.size())) << "case " << k;
    for (const auto& [sa, sb] : ref) {
      const LWQ_TPoint q = LWQ_BezierPoint(&a, sa);
      bool found = false;
      for (const LWQ_TPoint& p : h.p) found = found || (std::fabs(p.x - q.x) < 1e-5 && std::fabs(p.y - q.y) < 1e-5);
      EXPECT_TRUE(found) << "case " << k << " crossing at " << q.x << "," << q.y;
    }
    ++compared;
    crossings += static_cast<int>(ref.size());
  }
  EXPECT_GT(compared, 200);
  EXPECT_GT(crossings, 150);
}

// Two pieces of one cubic overlap: the overlap's ends come back as two pairs on both curves.
TEST(CurveIntersectionTest, PiecesOfOneCubicOverlapBetweenTheirInnerEnds) {
  const TBezierCurve c = Cubic({0, 0}, {10, 30}, {40, -20}, {50, 10});
  {
    TBezierCurve mid;
    LWQ_BezierSubCurve(&mid, &c, 0.25, 0.75);
    THits h;
    ASSERT_EQ(h.Run(c, mid), -1);
    ASSERT_EQ(h.ta.size(), 2u);
    EXPECT_NEAR(h.ta[0], 0.25, 1e-6);
    EXPECT_EQ(h.tb[0], 0.0);
    EXPECT_NEAR(h.ta[1], 0.75, 1e-6);
    EXPECT_EQ(h.tb[1], 1.0);
    EXPECT_EQ(h.p[0].x, mid.P[0].x);
    EXPECT_EQ(h.p[1].y, mid.P[3].y);
  }
  {
    TBezierCurve lo, hi;
    LWQ_BezierSubCurve(&lo, &c, 0.0, 0.6);
    LWQ_BezierSubCurve(&hi, &c, 0.4, 1.0);
    THits h;
    ASSERT_EQ(h.Run(lo, hi), -1);
    ASSERT_EQ(h.ta.size(), 2u);
    // Ordered by the parameter on B: B's start inside A, then A's end inside B.
    EXPECT_NEAR(h.ta[0], 0.4 / 0.6, 1e-6);
    EXPECT_EQ(h.tb[0], 0.0);
    EXPECT_EQ(h.ta[1], 1.0);
    EXPECT_NEAR(h.tb[1], 0.2 / 0.6, 1e-6);
  }
  {
    // Apart on the same cubic: no overlap and no hit.
    TBezierCurve lo, hi;
    LWQ_BezierSubCurve(&lo, &c, 0.0, 0.3);
    LWQ_BezierSubCurve(&hi, &c, 0.6, 1.0);
    THits h;
    EXPECT_EQ(h.Run(lo, hi), 0);
    EXPECT_TRUE(h.p.empty());
  }
}
