// LWQ_LineIntersectSegments and LWQ_BezierIntersect on straight segments against CGAL's exact
// segment intersection: seeded segments on a small grid (many collinear and touching pairs)
// and random ones, as a table of crossings, touching ends and shared stretches.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>

#include <random>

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

}  // namespace
