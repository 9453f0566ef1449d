// Hot-pixel tests: documented configurations (corners that belong to the pixel and corners that
// do not) and agreement with an exact clipping of the segment against the half-open square.
#include <ADT/Segment.h>

#include <gtest/gtest.h>

#include "exact_support.h"

#include <random>

namespace {

using namespace adt_test;

TIntSegment Seg(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  return TIntSegment::FromPoints({x1, y1}, {x2, y2});
}

// A bound n/d on t (d > 0) and whether it is included.
struct TBound {
  i128 n, d;
  bool closed;
};

int CompareBound(const TBound& a, const TBound& b) {
  const i128 l = a.n * b.d, r = b.n * a.d;
  return (l > r) - (l < r);
}

// Does A + t D, 0 <= t <= 1, meet [Px - 1/2, Px + 1/2) x [Py - 1/2, Py + 1/2)?
bool Reference(const TIntSegment& s, const TIntPoint& p) {
  TBound lo{0, 1, true}, hi{1, 1, true};
  auto constrain = [&](std::int64_t a, std::int64_t d, std::int64_t c) {
    // lower: 2a + 2t d >= 2c - 1 (closed); upper: 2a + 2t d < 2c + 1 (open).
    const i128 low = 2 * i128(c) - 1 - 2 * i128(a);
    const i128 high = 2 * i128(c) + 1 - 2 * i128(a);
    if (d == 0) return low <= 0 && 0 < high;
    const i128 dd = 2 * i128(d);
    TBound b1{low, dd, true}, b2{high, dd, false};
    if (dd < 0) {
      b1 = {-low, -dd, true};
      b2 = {-high, -dd, false};
      std::swap(b1, b2);  // dividing by a negative swaps the roles
    }
    // b1 is a lower bound, b2 an upper bound.
    const int c1 = CompareBound(b1, lo);
    if (c1 > 0 || (c1 == 0 && !b1.closed)) lo = b1;
    const int c2 = CompareBound(b2, hi);
    if (c2 < 0 || (c2 == 0 && !b2.closed)) hi = b2;
    return true;
  };
  if (!constrain(s.x, s.dx, p.x) || !constrain(s.y, s.dy, p.y)) return false;
  const int c = CompareBound(lo, hi);
  return c < 0 || (c == 0 && lo.closed && hi.closed);
}

}  // namespace

TEST(HotPixelTest, DocumentedConfigurations) {
  TRatPoint rep;
  EXPECT_TRUE(Seg(0, 0, 4, 2).HitsHotPixel({2, 1}, nullptr, nullptr, &rep));
  EXPECT_TRUE(TRatPoint::Identical(rep, RP(48, 24, 24)));
  EXPECT_FALSE(Seg(0, 0, 4, 4).HitsHotPixel({1, 0}));                           // upper-left corner only
  EXPECT_TRUE(Seg(-2, 2, 2, -2).HitsHotPixel({1, 0}, nullptr, nullptr, &rep));  // lower-left
  EXPECT_EQ(TRatPoint::CompareXY(rep, RP(1, -1, 2)), 0);
  EXPECT_FALSE(Seg(0, 2, 2, 0).HitsHotPixel({1, 0}));  // upper-right corner only
  EXPECT_TRUE(Seg(3, 0, 3, 10).HitsHotPixel({3, 7}, nullptr, nullptr, &rep));
  EXPECT_TRUE(TRatPoint::Identical(rep, RP(3, 7, 1)));
  EXPECT_FALSE(Seg(3, 0, 3, 10).HitsHotPixel({4, 7}));
  const TRatPoint from = RP(0, 0, 1), to = RP(7, 7, 10);
  EXPECT_FALSE(Seg(0, 0, 4, 4).HitsHotPixel({1, 1}, &from, &to));  // centre beyond the sub-range
  EXPECT_TRUE(Seg(0, 0, 4, 4).HitsHotPixel({1, 1}, &from, nullptr, &rep));
  EXPECT_EQ(rep.RoundToIntPoint(), (TIntPoint{1, 1}));

  const TIntSegment s = Seg(0, 0, 4, 2);
  EXPECT_EQ(s.HotPixelPosition({0, 0}), 0);
  EXPECT_EQ(s.HotPixelPosition({4, 2}), 1);
  EXPECT_EQ(s.HotPixelPosition({2, 1}), -1);
  EXPECT_EQ(s.HotPixelPosition({2, 3}), 0);
  // The end point is a hit through the sub-range test when a bound is given.
  const TRatPoint start = RP(0, 0, 1);
  EXPECT_EQ(s.HotPixelPosition({0, 0}, &start, nullptr, &rep), -1);
  EXPECT_TRUE(TRatPoint::Identical(rep, start));

  EXPECT_FALSE(s.RayHitsHotPixel({0, 0}));
  EXPECT_TRUE(s.RayHitsHotPixel({8, 4}, nullptr, &rep));  // beyond the end, on the line
  EXPECT_EQ(rep.RoundToIntPoint(), (TIntPoint{8, 4}));
  EXPECT_FALSE(s.RayHitsHotPixel({-2, -1}));  // behind the start
  EXPECT_TRUE(Seg(0, 0, 5, 0).RayHitsHotPixel({9, 0}));
  EXPECT_FALSE(Seg(0, 0, 5, 0).RayHitsHotPixel({9, 1}));
  EXPECT_TRUE(Seg(2, 2, 2, 2).RayHitsHotPixel({2, 2}, nullptr, &rep));
  EXPECT_TRUE(TRatPoint::Identical(rep, RP(2, 2, 1)));

  // Rational segments: vertical at Px - 1/2 hits, at Px + 1/2 misses; horizontal needs y = Py.
  // (The core test; the whole-segment test first rejects P's centre beside the segment's box.)
  EXPECT_TRUE(TRatSegment(RP(5, 0, 2), RP(5, 20, 2)).HotPixelTest({3, 4}, &rep, false, false));
  EXPECT_EQ(rep.RoundToIntPoint(), (TIntPoint{3, 4}));
  EXPECT_FALSE(TRatSegment(RP(5, 0, 2), RP(5, 20, 2)).HitsHotPixel({3, 4}));
  EXPECT_FALSE(TRatSegment(RP(7, 0, 2), RP(7, 20, 2)).HotPixelTest({3, 4}, &rep, false, false));
  EXPECT_FALSE(TRatSegment(RP(0, 17, 4), RP(40, 17, 4)).HitsHotPixel({5, 4}));
  EXPECT_TRUE(TRatSegment(RP(0, 16, 4), RP(40, 16, 4)).HitsHotPixel({5, 4}, &rep));
  EXPECT_TRUE(TRatPoint::Identical(rep, RP(20, 16, 4)));
  EXPECT_TRUE(TRatSegment(RP(0, 0, 1), RP(9, 3, 2)).RayHitsHotPixel({9, 3}, &rep));
  EXPECT_EQ(rep.RoundToIntPoint(), (TIntPoint{9, 3}));
  EXPECT_FALSE(TRatSegment(RP(0, 0, 1), RP(9, 3, 2)).RayHitsHotPixel({9, 2}));
  EXPECT_FALSE(TRatSegment(RP(0, 0, 1), RP(9, 3, 2)).RayHitsHotPixel({0, 0}));
}

TEST(HotPixelTest, AgreesWithExactClipping) {
  std::mt19937 rng(4);
  auto c = [&rng]() { return static_cast<std::int32_t>(rng() % 13) - 6; };
  int hits = 0;
  for (int i = 0; i < 30000; ++i) {
    const TIntSegment s = Seg(c(), c(), c(), c());
    const TIntPoint p{c(), c()};
    const bool expect = Reference(s, p);
    TRatPoint rep;
    ASSERT_EQ(s.HitsHotPixel(p, nullptr, nullptr, &rep), expect) << s << " " << p;
    if (expect) {
      ++hits;
      // The representative point lies on the segment's line and rounds to P.
      ASSERT_EQ(rep.CompareRounded(p), 0) << s << " " << p << " " << rep;
      ASSERT_EQ(s.Side(rep), 0);
    }
    // The rational twin, end points written with other weights, answers the same.
    const TRatSegment r(TRatPoint(TBigInt(s.x * -2), TBigInt(s.y * -2), TBigInt(-2)),
                        TRatPoint(TBigInt((s.x + s.dx) * 3), TBigInt((s.y + s.dy) * 3), TBigInt(3)));
    TRatPoint rrep;
    ASSERT_EQ(r.HitsHotPixel(p, &rrep), expect) << s << " " << p;
    if (expect) {
      ASSERT_EQ(TRatPoint::CompareXY(rep, rrep), 0) << s << " " << p << " " << rep << " " << rrep;
    }
  }
  EXPECT_GT(hits, 1000);
}
