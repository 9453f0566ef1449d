// Segment against box, distances, closest points and turn tests over several directions.
#include <ADT/Segment.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using ADT::TIntBox;
using ADT::TIntPoint;
using ADT::TIntSegment;
using ADT::TRatPoint;

TIntSegment Seg(int x0, int y0, int x1, int y1) { return TIntSegment::FromPoints({x0, y0}, {x1, y1}); }

bool SamePoint(const TRatPoint& p, long x, long y) {
  return ADT::ComparePoints(p, TIntPoint{static_cast<int>(x), static_cast<int>(y)}) == 0;
}

TEST(SegmentBoxTest, IntersectsBoxDocumentedCases) {
  const TIntBox box{0, 10, 0, 10};
  struct Row {
    TIntSegment s;
    bool expected;
  } rows[] = {
      {Seg(-5, 5, 15, 5), true}, {Seg(-5, -5, -1, 20), false}, {Seg(-5, 8, 5, 18), false}, {Seg(-5, 4, 5, 14), true},
      {Seg(5, 5, 50, 50), true}, {Seg(-3, 0, 0, -3), false},   {Seg(-2, 2, 2, -2), true},  {Seg(5, 18, -5, 8), false},
      {Seg(5, 14, -5, 4), true}, {Seg(15, 5, 5, 15), true},    {Seg(16, 5, 5, 16), false}, {Seg(10, 11, 11, 10), false},
  };
  for (const Row& r : rows) EXPECT_EQ(r.s.IntersectsBox(box), r.expected) << r.s;
}

// A brute-force reference: the closed segment meets the closed box exactly when some point of
// the segment at a rational parameter of the Liang-Barsky form lies inside; compared on a
// small grid against an exact clip of the parameter interval.
bool ReferenceMeets(const TIntSegment& s, const TIntBox& b) {
  // Parameter interval [lo, hi] as fractions with positive denominators kept in long double is
  // inexact; use integer cross-multiplication instead: t in [0,1], for each axis.
  long num_lo = 0, den_lo = 1, num_hi = 1, den_hi = 1;
  auto clip = [&](long p, long q) {  // p t <= q
    if (p == 0) return q >= 0;
    if (p < 0) {  // t >= q/p = (-q)/(-p)
      long n = -q, d = -p;
      if (n * den_lo > num_lo * d) {
        num_lo = n;
        den_lo = d;
      }
    } else {  // t <= q/p
      if (q * den_hi < num_hi * p) {
        num_hi = q;
        den_hi = p;
      }
    }
    return true;
  };
  if (!clip(-s.dx, s.x - b.xmin) || !clip(s.dx, b.xmax - s.x) || !clip(-s.dy, s.y - b.ymin) ||
      !clip(s.dy, b.ymax - s.y))
    return false;
  return num_lo * den_hi <= num_hi * den_lo;
}

TEST(SegmentBoxTest, IntersectsBoxAgreesWithParameterClipping) {
  std::mt19937 rng(44);
  std::uniform_int_distribution<int> c(-6, 16);
  const TIntBox box{0, 10, 2, 7};
  for (int i = 0; i < 20000; ++i) {
    const TIntSegment s = Seg(c(rng), c(rng), c(rng), c(rng));
    ASSERT_EQ(s.IntersectsBox(box), ReferenceMeets(s, box)) << s;
  }
}

TEST(SegmentBoxTest, ClipToBoxDocumentedCases) {
  const TIntBox box{0, 10, 0, 10};
  TIntSegment d{99, 99, 99, 99};
  ASSERT_TRUE(Seg(-10, 5, 20, 5).ClipToBox(box, d));
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 5);
  EXPECT_EQ(d.dx, 10);
  EXPECT_EQ(d.dy, 0);
  ASSERT_TRUE(Seg(-10, -10, 20, 20).ClipToBox(box, d));
  EXPECT_EQ(d.Start(), (TIntPoint{0, 0}));
  EXPECT_EQ(d.End(), (TIntPoint{10, 10}));
  ASSERT_TRUE(Seg(0, 0, 3, 10).ClipToBox(TIntBox{0, 10, 0, 5}, d));
  EXPECT_EQ(d.Start(), (TIntPoint{0, 0}));
  EXPECT_EQ(d.dx, 1);
  EXPECT_EQ(d.dy, 5);
  const TIntSegment before = d;
  EXPECT_FALSE(Seg(-10, -1, 20, -1).ClipToBox(box, d));
  EXPECT_EQ(d.x, before.x);
  EXPECT_EQ(d.dx, before.dx);
}

TEST(SegmentBoxTest, SquaredDistanceDocumentedCases) {
  EXPECT_DOUBLE_EQ(Seg(0, 0, 0, 0).SquaredDistance({3, 4}), 25.0);
  EXPECT_DOUBLE_EQ(Seg(0, 0, 4, 0).SquaredDistance({5, 1}), 2.0);
  EXPECT_DOUBLE_EQ(Seg(0, 0, 4, 0).SquaredDistance({2, 3}), 9.0);
  EXPECT_DOUBLE_EQ(Seg(0, 0, 4, 0).SquaredDistance({-3, 4}), 25.0);
  EXPECT_DOUBLE_EQ(TIntSegment::SquaredDistance(nullptr, {2, 3}, Seg(0, 0, 4, 0)), 9.0);
}

TEST(SegmentBoxTest, ClosestPointDocumentedCases) {
  const TIntSegment s = Seg(0, 0, 4, 0);
  EXPECT_TRUE(SamePoint(s.ClosestPoint({2, 5}), 2, 0));
  const TRatPoint to(TIntPoint{1, 0});
  EXPECT_TRUE(SamePoint(s.ClosestPoint({2, 5}, nullptr, &to), 1, 0));
  EXPECT_TRUE(SamePoint(s.ClosestPoint({-3, 1}), 0, 0));
  EXPECT_TRUE(SamePoint(s.ClosestPoint({9, 1}), 4, 0));
  const TRatPoint from(TIntPoint{3, 0});
  EXPECT_TRUE(SamePoint(s.ClosestPoint({1, 1}, &from), 3, 0));
  // An interior foot with a fractional parameter: (1, 1) onto (0,0)-(3,1) is (1.2, 0.4).
  const TRatPoint f = Seg(0, 0, 3, 1).ClosestPoint({1, 1});
  EXPECT_EQ(TRatPoint::CompareXY(f, TRatPoint(ADT::TBigInt(6), ADT::TBigInt(2), ADT::TBigInt(5))), 0);
  EXPECT_TRUE(SamePoint(Seg(2, 2, 2, 2).ClosestPoint({7, 7}), 2, 2));
}

TEST(SegmentBoxTest, DirectionOrders) {
  const TIntSegment e[] = {Seg(0, 0, 1, 0), Seg(1, 0, 1, 1), Seg(1, 1, 0, 1), Seg(0, 1, 0, 0)};
  const TIntSegment* fwd[] = {&e[0], &e[1], &e[2], &e[3]};
  const TIntSegment* rev[] = {&e[3], &e[2], &e[1], &e[0]};
  EXPECT_TRUE(ADT::DirectionsInCounterClockwiseOrder(4, fwd));
  EXPECT_FALSE(ADT::DirectionsInCounterClockwiseOrder(4, rev));
  EXPECT_FALSE(ADT::DirectionsInCounterClockwiseOrder(2, fwd));
  const TIntSegment d[] = {Seg(0, 0, 1, 0), Seg(0, 0, -1, 0), Seg(0, 0, 0, 1), Seg(0, 0, 0, -1)};
  const TIntSegment* mixed[] = {&d[0], &d[1], &d[2], &d[3]};
  EXPECT_FALSE(ADT::DirectionsInCounterClockwiseOrder(4, mixed));
  EXPECT_TRUE(ADT::DirectionsCounterClockwise(e[0], e[1], e[2]));
  EXPECT_FALSE(ADT::DirectionsCounterClockwise(e[2], e[1], e[0]));
}

}  // namespace
