// Exact point predicates, point arithmetic and segment operations: the documented edge cases,
// near-degenerate configurations and randomized agreement with 128-bit integer arithmetic.
#include <ADT/RatPoint.h>
#include <ADT/Segment.h>

#include <gtest/gtest.h>

#include "exact_support.h"

#include <random>
#include <sstream>
#include <string>

namespace {

using namespace adt_test;

}  // namespace

TEST(ExactPointTest, ComparisonsOfIntegerAndRationalPoints) {
  EXPECT_EQ(ADT::ComparePoints(TIntPoint{0, 1}, TIntPoint{5, 0}), 1);
  EXPECT_EQ(ADT::ComparePoints(TIntPoint{1, 0}, TIntPoint{2, 0}), -1);
  EXPECT_EQ(ADT::ComparePoints(TIntPoint{4, 4}, TIntPoint{4, 4}), 0);
  const TRatPoint a = RP(6, 4, 2);
  const TRatPoint b = RP(-3, -2, -1);
  const TIntPoint q{3, 2};
  for (const TRatPoint* r : {&a, &b}) {
    EXPECT_EQ(ADT::ComparePoints(*r, q), 0);
    EXPECT_EQ(ADT::ComparePoints(q, *r), 0);
    EXPECT_EQ(ADT::CompareX(*r, q), 0);
    EXPECT_EQ(ADT::CompareY(q, *r), 0);
    EXPECT_EQ(ADT::CompareXWith(*r, 3), 0);
    EXPECT_EQ(ADT::CompareYWith(*r, 1), 1);
    EXPECT_EQ(ADT::CompareYWith(*r, 3), -1);
  }
  EXPECT_EQ(TRatPoint::CompareXY(a, b), 0);
  EXPECT_EQ(ADT::ComparePoints(a, b), 0);
  // Pointer pairs: the integer pointer wins.
  const TIntPoint far{100, 100};
  EXPECT_EQ(ADT::ComparePoints(&far, &a, nullptr, &b), 1);
  // Random agreement, both signs of W.
  std::mt19937 rng(1);
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t x1 = int(rng() % 21) - 10, y1 = int(rng() % 21) - 10, w1 = int(rng() % 9) - 4;
    const std::int64_t x2 = int(rng() % 21) - 10, y2 = int(rng() % 21) - 10, w2 = int(rng() % 9) - 4;
    if (w1 == 0 || w2 == 0) continue;
    const TRatPoint p1 = RP(x1, y1, w1), p2 = RP(x2, y2, w2);
    // Exact comparison of x1/w1 and x2/w2 via positive denominators.
    const int cy = Sign(i128(y1) * w2 * w1 * w2 - i128(y2) * w1 * w1 * w2);
    const int cx = Sign(i128(x1) * w2 * w1 * w2 - i128(x2) * w1 * w1 * w2);
    ASSERT_EQ(ADT::CompareY(p1, p2), cy);
    ASSERT_EQ(ADT::CompareX(p1, p2), cx);
    ASSERT_EQ(ADT::ComparePoints(p1, p2), cy != 0 ? cy : cx);
    ASSERT_EQ(TRatPoint::CompareXY(p1, p2), cx != 0 ? cx : cy);
  }
}

TEST(ExactPointTest, TurnAndOrientation) {
  const TIntPoint A{0, 0}, B{10, 0};
  struct Case {
    TIntPoint c;
    int turn;
  };
  for (const Case& k : {Case{{10, 10}, 1}, Case{{10, -10}, -1}, Case{{20, 0}, 0}, Case{{-5, 0}, 0}}) {
    EXPECT_EQ(ADT::Turn(&A, nullptr, &B, nullptr, &B, nullptr, &k.c, nullptr), k.turn);
    // The same with rational points of negative weight.
    const TRatPoint ra = Scaled(A, -3), rb = Scaled(B, -7), rc = Scaled(k.c, 5);
    EXPECT_EQ(ADT::Turn(nullptr, &ra, nullptr, &rb, &B, nullptr, nullptr, &rc), k.turn);
    EXPECT_EQ(TRatPoint::Turn(ra, rb, rb, rc), k.turn);
    EXPECT_EQ(TRatPoint::Orientation(rb, rc, ra), k.turn);  // cross(C - B, A - B)
  }
  // Near-collinear points far apart: exact even where doubles would lose the sign.
  const TIntPoint p{-1000000000, -999999999}, q{0, 1}, r{1000000000, 1000000001};
  EXPECT_EQ(ADT::Turn(&p, nullptr, &q, nullptr, &q, nullptr, &r, nullptr), 0);
  const TIntPoint r2{1000000000, 1000000002};
  EXPECT_EQ(ADT::Turn(&p, nullptr, &q, nullptr, &q, nullptr, &r2, nullptr), 1);
  const TIntPoint r3{1000000000, 1000000000};
  EXPECT_EQ(ADT::Turn(&p, nullptr, &q, nullptr, &q, nullptr, &r3, nullptr), -1);

  std::mt19937 rng(2);
  auto coord = [&rng]() { return static_cast<std::int32_t>(rng() % 2000000001) - 1000000000; };
  for (int i = 0; i < 3000; ++i) {
    const TIntPoint p1{coord(), coord()}, p2{coord(), coord()}, p3{coord(), coord()}, p4{coord(), coord()};
    const i128 expect = Sign((i128(p3.x) - p1.x) * (i128(p4.y) - p2.y) - (i128(p3.y) - p1.y) * (i128(p4.x) - p2.x));
    ASSERT_EQ(ADT::Turn(&p1, nullptr, &p2, nullptr, &p3, nullptr, &p4, nullptr), expect);
    const TRatPoint s1 = Scaled(p1, -2), s3 = Scaled(p3, 3);
    ASSERT_EQ(ADT::Turn(nullptr, &s1, &p2, nullptr, nullptr, &s3, &p4, nullptr), expect);
  }
}

TEST(ExactPointTest, RoundingToTheGrid) {
  const TRatPoint p = RP(5, -5, 2);  // (5/2, -5/2)
  EXPECT_EQ(p.CompareRounded({3, -2}), 0);
  EXPECT_EQ(p.CompareRounded({2, -2}), 1);
  EXPECT_EQ(p.CompareRounded({3, -3}), 1);
  EXPECT_EQ(p.RoundToIntPoint(), (TIntPoint{3, -2}));
  EXPECT_EQ(RP(-5, 5, -2).RoundToIntPoint(), (TIntPoint{3, -2}));
  EXPECT_EQ(RP(-5, 5, -2).CompareRounded({3, -2}), 0);

  TRatPoint keep = RP(1, 1, 3);
  keep.RoundToDenominator(4);
  EXPECT_TRUE(TRatPoint::Identical(keep, RP(1, 1, 3)));
  TRatPoint moved = RP(100, 33, 200);
  moved.RoundToDenominator(4);
  EXPECT_TRUE(TRatPoint::Identical(moved, RP(2, 1, 4)));
  TRatPoint negative = RP(-100, -33, -200);
  negative.RoundToDenominator(4);
  EXPECT_TRUE(PointIs(negative, 2, 1, 4));
  // A zero weight is not a point; rounding it gives zeros instead of failing.
  EXPECT_EQ(RP(5, 5, 0).RoundToIntPoint(), (TIntPoint{0, 0}));
  TRatPoint untouched = RP(100, 33, 200);
  untouched.RoundToDenominator(0);
  EXPECT_TRUE(TRatPoint::Identical(untouched, RP(100, 33, 200)));
}

TEST(ExactPointTest, ReductionSumsProductsAndInterpolation) {
  struct Case {
    TRatPoint in, out;
  };
  for (const Case& c : {Case{RP(6, 4, 2), RP(3, 2, 1)}, Case{RP(6, 4, -2), RP(3, 2, -1)},
                        Case{RP(3, 5, 7), RP(3, 5, 7)}, Case{RP(0, 0, 5), RP(0, 0, 5)}}) {
    TRatPoint p = c.in;
    p.Reduce();
    EXPECT_TRUE(TRatPoint::Identical(p, c.out)) << p;
  }
  // Construction reduces only past one word of W.
  const TBigInt big = TBigInt::ShiftLeft(3, 40);
  const TRatPoint built(TBigInt(6) * big, TBigInt(-4) * big, TBigInt(2) * big);
  EXPECT_TRUE(TRatPoint::Identical(built, RP(3, -2, 1)));
  EXPECT_TRUE(TRatPoint::Identical(TRatPoint(TBigInt(6), TBigInt(4), TBigInt(2)), RP(6, 4, 2)));

  EXPECT_TRUE(TRatPoint::Identical(TRatPoint::Add(RP(1, 1, 3), RP(1, 2, 3)), RP(2, 3, 3)));
  EXPECT_TRUE(TRatPoint::Identical(TRatPoint::Add(RP(1, 0, 2), RP(1, 0, 3)), RP(5, 0, 6)));
  EXPECT_TRUE(PointIs(TRatPoint::Subtract(RP(1, 0, 2), RP(1, 0, 3)), 1, 0, 6));

  const TIntPoint e1{1, 0}, e2{0, 1}, v{2, 3};
  EXPECT_TRUE(RationalIs(ADT::Cross(&e1, nullptr, &e2, nullptr), 1, 1));
  EXPECT_TRUE(ADT::Cross(&v, nullptr, &v, nullptr).Numerator().IsZero());
  const TRatPoint half = RP(1, 1, 2);
  EXPECT_TRUE(RationalIs(ADT::Cross(&e1, nullptr, nullptr, &half), 1, 2));
  EXPECT_TRUE(RationalIs(ADT::Cross(nullptr, &half, &e1, nullptr), -1, 2));
  EXPECT_TRUE(RationalIs(TRatPoint::Dot(half, RP(4, 6, 2)), 5, 2));

  // a + t (b - a) over all four kinds; t = 0 and t = 1 give the end points.
  const TIntPoint a{2, -4}, b{10, 8};
  const TRatPoint ra = Scaled(a, -3), rb = Scaled(b, 7);
  for (int kind = 0; kind < 4; ++kind) {
    const TRatPoint* pa = (kind & 1) ? &ra : nullptr;
    const TRatPoint* pb = (kind & 2) ? &rb : nullptr;
    EXPECT_TRUE(PointIs(ADT::InterpolatePoints(&a, pa, &b, pb, TRational(1, 4)), 4, -1)) << kind;
    EXPECT_TRUE(PointIs(ADT::InterpolatePoints(&a, pa, &b, pb, TRational(0, 5)), 2, -4));
    EXPECT_TRUE(PointIs(ADT::InterpolatePoints(&a, pa, &b, pb, TRational(3, 3)), 10, 8));
  }

  EXPECT_EQ(TIntPoint::Interpolate({0, 0}, {10, -10}, 0.25), (TIntPoint{3, -2}));
  EXPECT_EQ(TIntPoint::Interpolate({1, 2}, {10, -10}, -1), (TIntPoint{1, 2}));
  EXPECT_EQ(TIntPoint::Interpolate({1, 2}, {10, -10}, 1), (TIntPoint{10, -10}));
  EXPECT_EQ(TIntPoint::Add({INT32_MAX, 1}, {1, 1}), (TIntPoint{INT32_MIN, 2}));
  EXPECT_EQ(TIntPoint::Negate({INT32_MIN, 3}), (TIntPoint{INT32_MIN, -3}));
  EXPECT_EQ(Text(RP(3, -4, 2)), "(3,-4,2)");
  EXPECT_EQ(Text(TIntPoint{-1, 7}), "(-1,7)");
  EXPECT_EQ(Text(TIntSegment{1, 2, 3, 4}), "(1,2),(4,6)");
}

namespace {

using namespace adt_test;

// Rounding against the grid: the sign of floor(v + 1/2) - q, halves going up, negative W too.
TEST(ExactPointTest, CompareRoundedWithTheGrid) {
  struct TCase {
    std::int64_t x, y, w;
    TIntPoint q;
    int cx, cy;
  };
  const TCase cases[] = {
      {5, 7, 2, {3, 3}, 0, 1},      // (2.5, 3.5) rounds to (3, 4)
      {5, 7, 2, {2, 4}, 1, 0},      //
      {-5, -7, 2, {-2, -3}, 0, 0},  // (-2.5, -3.5) rounds to (-2, -3)
      {5, 7, -2, {-2, -3}, 0, 0},   // the same point with a negative W
      {1, -1, 3, {0, 0}, 0, 0},     // (1/3, -1/3) rounds to the origin
      {2, 2, 3, {0, 0}, 1, 1},      // (2/3, 2/3) rounds to (1, 1)
      {2, 2, 3, {2, 5}, -1, -1},
  };
  for (const TCase& c : cases) {
    const TRatPoint p = RP(c.x, c.y, c.w);
    EXPECT_EQ(p.CompareRoundedX(c.q), c.cx) << c.x << "/" << c.w << " vs " << c.q.x;
    EXPECT_EQ(p.CompareRoundedY(c.q), c.cy) << c.y << "/" << c.w << " vs " << c.q.y;
  }
}

// A point from two rationals: over the common denominator when they share it, else over the
// product; the exact value is the same either way.
TEST(ExactPointTest, PointsFromRationalsAndTriples) {
  const TRational half(TBigInt(1), TBigInt(2)), third(TBigInt(1), TBigInt(3)), threeHalves(TBigInt(3), TBigInt(2));
  TRatPoint p;
  TRatPoint::FromRationals(p, half, threeHalves);
  EXPECT_EQ(Text(p.X), "1");
  EXPECT_EQ(Text(p.Y), "3");
  EXPECT_EQ(Text(p.W), "2");
  TRatPoint::FromRationals(p, half, third);
  EXPECT_EQ(ADT::ComparePoints(p, RP(3, 2, 6)), 0);
  // (x/w, y/w) from three rationals: (1/2 / 1/3, 3/2 / 1/3) = (3/2, 9/2).
  const TRatPoint t = TRatPoint::FromRationalTriple(half, threeHalves, third);
  EXPECT_EQ(ADT::ComparePoints(t, RP(3, 9, 2)), 0);
  const TRatPoint same = TRatPoint::FromRationalTriple(half, threeHalves, TRational(TBigInt(4), TBigInt(2)));
  EXPECT_EQ(Text(same.X), "1");  // equal denominators: the numerators as they are
  EXPECT_EQ(Text(same.W), "4");
}

// Two points on the same side of a segment's line (both on it counts as the same side).
TEST(ExactSegmentTest, SameSideOfTheLine) {
  const TIntSegment s = TIntSegment::FromPoints({0, 0}, {10, 0});
  EXPECT_TRUE(s.SameSide({1, 1}, {50, 7}));
  EXPECT_FALSE(s.SameSide({1, 1}, {1, -1}));
  EXPECT_TRUE(s.SameSide({-3, 0}, {20, 0}));
  EXPECT_FALSE(s.SameSide({-3, 0}, {2, 2}));
}

}  // namespace
