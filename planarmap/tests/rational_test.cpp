// Rational helpers of the exact geometry.
#include "exact/Rational.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using ADT::TBigInt;
using ADT::TRational;
using namespace GeoMapper;

TRational Q(int n, int d) { return TRational(TBigInt(n), TBigInt(d)); }

TEST(RationalHelperTest, DocumentedValues) {
  const TRational d = Rational::Difference(Q(1, 3), Q(1, 3));
  EXPECT_TRUE(d.Numerator().IsZero());
  EXPECT_TRUE(TBigInt::Identical(d.Denominator(), TBigInt(3)));
  const TRational s = Rational::Sum(Q(1, 4), Q(1, 4));
  EXPECT_TRUE(TBigInt::Identical(s.Numerator(), TBigInt(2)));
  EXPECT_TRUE(TBigInt::Identical(s.Denominator(), TBigInt(4)));
  EXPECT_TRUE(Rational::IsEqual(Q(1, 2), Q(2, 4)));
  EXPECT_TRUE(Rational::IsEqual(Q(1, -2), Q(-1, 2)));
  EXPECT_EQ(TRational::CompareInt(Q(7, 2), TBigInt(3)), 1);
  EXPECT_EQ(TRational::CompareInt(Q(7, -2), TBigInt(-3)), -1);
  EXPECT_EQ(TRational::Compare(Q(1, -2), Q(1, 3)), -1);
  const TRational m = Rational::IntMinus(TBigInt(4), Q(1, 2));
  EXPECT_TRUE(Rational::IsEqual(m, Q(7, 2)));
  EXPECT_TRUE(Rational::EqualsInt(Q(6, 2), TBigInt(3)));
  const ADT::TRatPoint p = Rational::PointFromRationals(Q(1, 2), Q(3, 2));
  EXPECT_TRUE(TBigInt::Identical(p.W, TBigInt(2)));
  const ADT::TRatPoint p2 = Rational::PointFromRationals(Q(1, 2), Q(1, 3));
  EXPECT_EQ(ADT::TRatPoint::CompareXY(p2, ADT::TRatPoint(TBigInt(3), TBigInt(2), TBigInt(6))), 0);
  const TRational qt = Rational::Quotient(Q(1, 2), Q(3, 4));
  EXPECT_TRUE(Rational::IsEqual(qt, Q(2, 3)));
}

TEST(RationalHelperTest, DistancesAndPlotPrint) {
  const ADT::TIntPoint a{0, 0}, b{3, 4};
  EXPECT_TRUE(Rational::EqualsInt(Rational::SquaredDistance({&a, nullptr}, {&b, nullptr}), TBigInt(25)));
  EXPECT_TRUE(Rational::X(TVertexRef{}).Numerator().IsZero());
  const ADT::TIntPoint c{800, -800};
  std::ostringstream os;
  PrintPlotPoint(os, {&c, nullptr});
  EXPECT_EQ(os.str(), "(-389,-169)");
  std::ostringstream none;
  PrintPlotPoint(none, TVertexRef{});
  EXPECT_EQ(none.str(), "(-390,-170)");
}

}  // namespace
