// LWQ_LineIntersectSegments and LWQ_BezierIntersect on straight segments against CGAL's exact
// segment intersection: seeded segments on a small grid (many collinear and touching pairs)
// and random ones, as a table of crossings, touching ends and shared stretches; and pairs that
// meet near their ends at small angles (a segment against a segment, and against a nearly
// straight cubic, whose exact crossings come from GMP rationals).
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>

#include <gmpxx.h>

#include <cmath>
#include <random>
#include <vector>

#include "ZADaduBase/LWQCurves.h"

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;

struct Outcome {
  int kind = 0;  // 0 none, 1 a point, -1 a shared stretch
  LWQ_TPoint a{}, b{};
};

Outcome Peer(LWQ_TPoint a0, LWQ_TPoint a1, LWQ_TPoint b0, LWQ_TPoint b1) {
  const K::Segment_2 s(K::Point_2(a0.x, a0.y), K::Point_2(a1.x, a1.y)),
      t(K::Point_2(b0.x, b0.y), K::Point_2(b1.x, b1.y));
  Outcome o;
  const auto r = CGAL::intersection(s, t);
  if (!r) return o;
  if (const K::Point_2* p = boost::get<K::Point_2>(&*r)) {
    o.kind = 1;
    o.a = {CGAL::to_double(p->x()), CGAL::to_double(p->y())};
  } else if (const K::Segment_2* q = boost::get<K::Segment_2>(&*r)) {
    o.kind = -1;
    o.a = {CGAL::to_double(q->source().x()), CGAL::to_double(q->source().y())};
    o.b = {CGAL::to_double(q->target().x()), CGAL::to_double(q->target().y())};
  }
  return o;
}

double Dist(LWQ_TPoint p, LWQ_TPoint q) { return std::hypot(p.x - q.x, p.y - q.y); }

void Compare(LWQ_TPoint a0, LWQ_TPoint a1, LWQ_TPoint b0, LWQ_TPoint b1, int* seen) {
  const Outcome peer = Peer(a0, a1, b0, b1);
  double ta[2], tb[2];
  LWQ_TPoint at[2];
  const int n = LWQ_LineIntersectSegments(a0, a1, b0, b1, ta, tb, at);
  const auto where = [&] {
    return testing::Message() << "(" << a0.x << "," << a0.y << ")-(" << a1.x << "," << a1.y << ") x (" << b0.x << ","
                              << b0.y << ")-(" << b1.x << "," << b1.y << ")";
  };
  ++seen[peer.kind + 1];
  // A stretch shorter than the coincidence tolerance is a touch for the kernel.
  if (peer.kind == -1 && Dist(peer.a, peer.b) <= 1e-3) {
    ASSERT_GE(n, 1) << where();
    EXPECT_LT(Dist(at[0], peer.a), 1e-3) << where();
    return;
  }
  ASSERT_EQ(n, peer.kind) << where();
  if (n == 1) {
    EXPECT_LT(Dist(at[0], peer.a), 1e-6) << where();
    EXPECT_LT(Dist(at[0], {a0.x + ta[0] * (a1.x - a0.x), a0.y + ta[0] * (a1.y - a0.y)}), 1e-6) << where();
    EXPECT_LT(Dist(at[0], {b0.x + tb[0] * (b1.x - b0.x), b0.y + tb[0] * (b1.y - b0.y)}), 1e-6) << where();
  }
  if (n == -1) {
    const bool same = Dist(at[0], peer.a) < 1e-6 && Dist(at[1], peer.b) < 1e-6;
    const bool swapped = Dist(at[0], peer.b) < 1e-6 && Dist(at[1], peer.a) < 1e-6;
    EXPECT_TRUE(same || swapped) << where();
  }
}

TEST(SegmentsPeer, GridSegmentsMatchCgal) {
  // Ends on a 4 x 4 grid: crossings, shared ends, collinear overlaps and disjoint pairs.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> g(0, 3);
  int seen[3] = {};
  for (int i = 0; i < 4000; ++i) {
    const LWQ_TPoint a0{double(g(rng)), double(g(rng))}, a1{double(g(rng)), double(g(rng))};
    const LWQ_TPoint b0{double(g(rng)), double(g(rng))}, b1{double(g(rng)), double(g(rng))};
    if (Dist(a0, a1) == 0 || Dist(b0, b1) == 0) continue;
    Compare(a0, a1, b0, b1, seen);
  }
  EXPECT_GT(seen[0], 50);   // shared stretches
  EXPECT_GT(seen[1], 100);  // nothing
  EXPECT_GT(seen[2], 100);  // one point
}

TEST(SegmentsPeer, RandomSegmentsMatchCgal) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> u(-100, 100);
  int seen[3] = {};
  for (int i = 0; i < 4000; ++i) {
    const LWQ_TPoint a0{u(rng), u(rng)}, a1{u(rng), u(rng)}, b0{u(rng), u(rng)}, b1{u(rng), u(rng)};
    // Crossings close to an end are where tolerance and exactness legitimately differ.
    const Outcome peer = Peer(a0, a1, b0, b1);
    if (peer.kind == 1 && std::min({Dist(peer.a, a0), Dist(peer.a, a1), Dist(peer.a, b0), Dist(peer.a, b1)}) < 1e-2)
      continue;
    Compare(a0, a1, b0, b1, seen);
  }
  EXPECT_GT(seen[1], 1000);
  EXPECT_GT(seen[2], 500);
}

// Where A and B meet near their ends at angles of a few thousandths to a tenth of a radian. The
// kernel answers within its coincidence tolerance e = 0.001: an exact crossing may be
// answered by an end within e of the other segment, so an answer counts as the crossing when
// it lies within e / sin(angle) of it along the segments (plus e).
struct NearEnds {
  LWQ_TPoint a0, a1, x;  // A and the point where B meets it
  double angle;          // B's direction
  double turn;           // the small angle between A and B
};

NearEnds MakeNearEnds(std::mt19937& rng, double minAngle, double maxAngle) {
  std::uniform_real_distribution<double> u(0, 1);
  const double th = u(rng) * 6.283, la = 0.5 + 20 * u(rng);
  const double angle = (u(rng) < 0.5 ? -1 : 1) * (minAngle + (maxAngle - minAngle) * u(rng));
  const double sa = u(rng) < 0.5 ? 0.03 * u(rng) - 0.01 : 1.01 - 0.03 * u(rng);
  NearEnds k;
  k.a0 = {10 * u(rng), 10 * u(rng)};
  k.a1 = {k.a0.x + la * std::cos(th), k.a0.y + la * std::sin(th)};
  k.x = {k.a0.x + sa * (k.a1.x - k.a0.x), k.a0.y + sa * (k.a1.y - k.a0.y)};
  k.angle = th + angle;
  k.turn = std::fabs(angle);
  return k;
}

TEST(SegmentsPeer, SegmentsMeetingNearTheirEndsAtSmallAnglesMatchCgal) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> u(0, 1);
  int crossings = 0;
  for (int i = 0; i < 6000; ++i) {
    const NearEnds k = MakeNearEnds(rng, 0.005, 0.1);
    const double lb = 0.5 + 20 * u(rng), sb = u(rng) < 0.5 ? 0.03 * u(rng) - 0.01 : 1.01 - 0.03 * u(rng);
    const LWQ_TPoint db{lb * std::cos(k.angle), lb * std::sin(k.angle)};
    const LWQ_TPoint b0{k.x.x - sb * db.x, k.x.y - sb * db.y}, b1{b0.x + db.x, b0.y + db.y};
    const Outcome peer = Peer(k.a0, k.a1, b0, b1);
    ASSERT_NE(peer.kind, -1);
    double ta[2], tb[2];
    LWQ_TPoint at[2];
    const int n = LWQ_LineIntersectSegments(k.a0, k.a1, b0, b1, ta, tb, at);
    if (peer.kind == 1) {
      // Every exact crossing is answered, at the exact point or snapped to an end within e.
      ++crossings;
      ASSERT_EQ(n, 1) << i;
      EXPECT_LT(Dist(at[0], peer.a), 1e-3 / std::sin(k.turn) + 1e-3) << i;
    } else if (n == 1) {
      // A meeting where the exact segments miss each other is an end within e of the other.
      const double ends = std::min({Dist(at[0], k.a0), Dist(at[0], k.a1), Dist(at[0], b0), Dist(at[0], b1)});
      EXPECT_LE(ends, 1e-3 * std::sqrt(2.0)) << i;
    }
  }
  EXPECT_GT(crossings, 2000);
}

// The exact sign of cross(a1 - a0, B(t) - a0) for the cubic B at a rational t.
int SideOf(const LWQ_TPoint c[4], LWQ_TPoint a0, LWQ_TPoint a1, const mpq_class& t) {
  const mpq_class s = 1 - t;
  const mpq_class w[4] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
  mpq_class x = 0, y = 0;
  for (int i = 0; i < 4; ++i) {
    x += w[i] * mpq_class(c[i].x);
    y += w[i] * mpq_class(c[i].y);
  }
  return sgn(mpq_class(a1.x - a0.x) * (y - mpq_class(a0.y)) - mpq_class(a1.y - a0.y) * (x - mpq_class(a0.x)));
}

// The parameters where the cubic crosses the line through a0 and a1 (sign changes on a grid of
// 64, each narrowed by 40 exact bisections).
std::vector<double> ExactCrossings(const LWQ_TPoint c[4], LWQ_TPoint a0, LWQ_TPoint a1) {
  std::vector<double> out;
  constexpr int kGrid = 64;
  int before = SideOf(c, a0, a1, mpq_class(0));
  for (int i = 1; i <= kGrid; ++i) {
    const int now = SideOf(c, a0, a1, mpq_class(i, kGrid));
    if (before != 0 && now != 0 && now != before) {
      mpq_class lo(i - 1, kGrid), hi(i, kGrid);
      for (int k = 0; k < 40; ++k) {
        mpq_class mid = (lo + hi) / 2;
        (SideOf(c, a0, a1, mid) == before ? lo : hi) = mid;
      }
      const mpq_class mid = (lo + hi) / 2;
      out.push_back(mid.get_d());
    }
    if (now != 0) before = now;
  }
  return out;
}

TEST(SegmentsPeer, NearlyStraightCubicsMeetingASegmentNearTheirEndsMatchExactCrossings) {
  std::mt19937 rng(14);
  std::uniform_real_distribution<double> u(0, 1);
  int crossings = 0;
  for (int i = 0; i < 600; ++i) {
    const NearEnds k = MakeNearEnds(rng, 0.003, 0.1);
    // A cubic leaving (or reaching) the meeting point at the small angle, bulging sideways.
    const double lb = 0.5 + 20 * u(rng), off = (u(rng) - 0.5) * 0.01;
    const double h1 = (u(rng) - 0.5) * 0.2 * lb, h2 = (u(rng) - 0.5) * 0.2 * lb;
    const LWQ_TPoint db{lb * std::cos(k.angle), lb * std::sin(k.angle)}, nb{-std::sin(k.angle), std::cos(k.angle)};
    const LWQ_TPoint s0{k.x.x - off * db.x, k.x.y - off * db.y};
    LWQ_TPoint c[4] = {s0,
                       {s0.x + db.x / 3, s0.y + db.y / 3},
                       {s0.x + 2 * db.x / 3 + h2 * nb.x, s0.y + 2 * db.y / 3 + h2 * nb.y},
                       {s0.x + db.x + h1 * nb.x, s0.y + db.y + h1 * nb.y}};
    if (u(rng) < 0.5) std::swap(c[0], c[3]), std::swap(c[1], c[2]);
    const LWQ_TPoint line[2] = {k.a0, k.a1};
    double ta[kLWQ_MaxIntersections], tb[kLWQ_MaxIntersections];
    LWQ_TPoint at[kLWQ_MaxIntersections];
    const bool lineFirst = i % 2 == 1;
    const int n =
        lineFirst ? LWQ_BezierIntersect(line, 1, c, 3, ta, tb, at) : LWQ_BezierIntersect(c, 3, line, 1, ta, tb, at);
    ASSERT_GE(n, 0) << i;
    const double la2 = (k.a1.x - k.a0.x) * (k.a1.x - k.a0.x) + (k.a1.y - k.a0.y) * (k.a1.y - k.a0.y);
    for (const double t : ExactCrossings(c, k.a0, k.a1)) {
      const LWQ_TPoint q = LWQ_BezierPoint(c, t);
      const double s = ((q.x - k.a0.x) * (k.a1.x - k.a0.x) + (q.y - k.a0.y) * (k.a1.y - k.a0.y)) / la2;
      if (s < 0 || s > 1) continue;
      ++crossings;
      // The angle of the crossing, from the cubic's tangent there.
      const LWQ_TPoint d = LWQ_BezierDerivative(c, t);
      const double sine =
          std::fabs((k.a1.x - k.a0.x) * d.y - (k.a1.y - k.a0.y) * d.x) / std::sqrt(la2) / std::hypot(d.x, d.y);
      double best = 1e300;
      for (int j = 0; j < n; ++j) best = std::min(best, Dist(at[j], q));
      EXPECT_LT(best, 2e-3 / std::max(sine, 1e-3) + 1e-3) << i << " t " << t;
    }
    // Every answer lies on both within e.
    for (int j = 0; j < n; ++j) {
      const double onCubic = lineFirst ? tb[j] : ta[j];
      EXPECT_LT(Dist(LWQ_BezierPoint(c, onCubic), at[j]), 2e-3) << i;
    }
  }
  EXPECT_GT(crossings, 200);
}

}  // namespace
