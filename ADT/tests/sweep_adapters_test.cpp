// The exact point and segment services under the names the planar map engine asks for them.
#include <ADT/SweepAdapters.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using ADT::TBigInt;
using ADT::TIntPoint;
using ADT::TIntSegment;
using ADT::TRatPoint;

TRatPoint Rat(std::int64_t x, std::int64_t y, std::int64_t w) { return TRatPoint(TBigInt(x), TBigInt(y), TBigInt(w)); }

TEST(SweepAdaptersTest, PointsAndSides) {
  EXPECT_TRUE(ADT::SameIntRatPoint({3, 4}, Rat(6, 8, 2)));
  EXPECT_TRUE(ADT::SameIntRatPoint({-3, 4}, Rat(3, -4, -1)));  // a negative W
  EXPECT_FALSE(ADT::SameIntRatPoint({3, 4}, Rat(7, 8, 2)));
  TIntPoint d;
  ADT::PointDifference(d, {5, -2}, {7, 3});
  EXPECT_EQ(d, (TIntPoint{-2, -5}));

  // The segment (0, 0) -> (10, 0): the sign of (p.x - x) dy - (p.y - y) dx.
  const TIntSegment s = TIntSegment::FromPoints({0, 0}, {10, 0});
  struct TCase {
    TIntPoint p;
    int side;
  };
  for (const TCase& c : {TCase{{5, 1}, -1}, TCase{{5, -1}, 1}, TCase{{20, 0}, 0}, TCase{{-3, 0}, 0}}) {
    EXPECT_EQ(ADT::SideOfIntSegment(s, c.p), c.side) << c.p.x << "," << c.p.y;
    EXPECT_EQ(ADT::SideOfIntSegment(s, TRatPoint(c.p)), c.side);
    EXPECT_EQ(ADT::SideOfRatSegment(Rat(0, 0, 1), Rat(20, 0, 2), c.p), c.side);
    EXPECT_EQ(ADT::SideOfRatSegment(Rat(0, 0, 1), Rat(20, 0, 2), Rat(c.p.x * 3, c.p.y * 3, 3)), c.side);
  }
  // Exact: (1/3, 1/3) lies just left of the diagonal from (0, 0) to (3, 2).
  EXPECT_EQ(ADT::SideOfIntSegment(TIntSegment::FromPoints({0, 0}, {3, 2}), Rat(1, 1, 3)), -1);
}

TEST(SweepAdaptersTest, IntersectionsAndDistances) {
  const TIntSegment a = TIntSegment::FromPoints({0, 0}, {4, 4});
  TRatPoint p;
  EXPECT_EQ(ADT::IntersectIntSegments(a, TIntSegment::FromPoints({0, 1}, {4, 2}), &p), 1);
  // (4/3, 4/3): x * 3 = 4 W.
  EXPECT_TRUE(ADT::ComparePoints(p, Rat(4, 4, 3)) == 0);
  EXPECT_EQ(ADT::IntersectIntSegments(a, TIntSegment::FromPoints({5, 0}, {9, 1}), &p), 0);
  EXPECT_EQ(ADT::IntersectIntSegments(a, TIntSegment::FromPoints({2, 2}, {6, 6}), &p), -1);

  const TIntSegment s = TIntSegment::FromPoints({0, 0}, {10, 0});
  struct TCase {
    TIntPoint p;
    double d2;
  };
  for (const TCase& c : {TCase{{5, 3}, 9.0}, TCase{{13, 4}, 25.0}, TCase{{-6, 8}, 100.0}, TCase{{0, 0}, 0.0}}) {
    EXPECT_DOUBLE_EQ(ADT::SquaredDistanceToSegment(s, c.p), c.d2);
  }
  EXPECT_DOUBLE_EQ(ADT::SquaredDistanceToSegment(TIntSegment::FromPoints({1, 1}, {1, 1}), {4, 5}), 25.0);
}

}  // namespace
