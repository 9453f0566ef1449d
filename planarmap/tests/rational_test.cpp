// Rational helpers of the exact geometry.
#include "exact/Rational.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using ADT::TBigInt;
using ADT::TRational;
using namespace GeoMapper;

// Keeps the sign where the caller puts it, so Q(1, -2) gives a rational with a negative
// denominator, which several cases below depend on.
TRational Q(int n, int d) { return TRational(TBigInt(n), TBigInt(d)); }

TEST(RationalHelperTest, DocumentedValues) {
  // Equal denominators are kept rather than multiplied or reduced: 1/3 - 1/3 is stored as 0/3, and
  // 1/4 + 1/4 below as 2/4. Identical on the parts pins this stored form, while IsEqual compares
  // values only.
  const TRational d = Rational::Difference(Q(1, 3), Q(1, 3));
  EXPECT_TRUE(d.Numerator().IsZero());
  EXPECT_TRUE(TBigInt::Identical(d.Denominator(), TBigInt(3)));
  const TRational s = Rational::Sum(Q(1, 4), Q(1, 4));
  EXPECT_TRUE(TBigInt::Identical(s.Numerator(), TBigInt(2)));
  EXPECT_TRUE(TBigInt::Identical(s.Denominator(), TBigInt(4)));
  EXPECT_TRUE(Rational::IsEqual(Q(1, 2), Q(2, 4)));
  EXPECT_TRUE(Rational::IsEqual(Q(1, -2), Q(-1, 2)));
  EXPECT_EQ(TRational::CompareInt(Q(7, 2), TBigInt(3)), 1);
  // 7/-2 is -3.5, below -3. Comparing 7 with (-3)(-2) = 6 without allowing for the negative
  // denominator would give the opposite sign.
  EXPECT_EQ(TRational::CompareInt(Q(7, -2), TBigInt(-3)), -1);
  EXPECT_EQ(TRational::Compare(Q(1, -2), Q(1, 3)), -1);
  // The integer is the minuend: 4 - 1/2 = 7/2.
  const TRational m = Rational::IntMinus(TBigInt(4), Q(1, 2));
  EXPECT_TRUE(Rational::IsEqual(m, Q(7, 2)));
  EXPECT_TRUE(Rational::EqualsInt(Q(6, 2), TBigInt(3)));
  // Both coordinates already share the denominator 2, so W stays 2 instead of becoming the product
  // 4.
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
  // A vertex reference with neither an integer nor an exact point reads as zero.
  EXPECT_TRUE(Rational::X(TVertexRef{}).Numerator().IsZero());
  const ADT::TIntPoint c{800, -800};
  std::ostringstream os;
  PrintPlotPoint(os, {&c, nullptr});
  // Against the empty reference's (-390,-170) below, x = 800 moves the plot by +1 and y = -800
  // also by +1, so the plot's y axis runs opposite to the map's.
  EXPECT_EQ(os.str(), "(-389,-169)");
  std::ostringstream none;
  PrintPlotPoint(none, TVertexRef{});
  EXPECT_EQ(none.str(), "(-390,-170)");
}

// Compares the stored form, not the value: 2/4 does not match 1/2, nor does 2/-5 match -2/5. Use
// Rational::IsEqual where the representation may vary.
bool Same(const TRational& r, int n, int d) {
  return TBigInt::Identical(r.Numerator(), TBigInt(n)) && TBigInt::Identical(r.Denominator(), TBigInt(d));
}

// The in-place operations, with the operand the same object or not, and their reductions.
TEST(RationalHelperTest, InPlaceOperations) {
  // Subtracting an object from itself gives 0/1, whereas equal values in two objects keep their
  // denominator, as the 0/4 in the first table row shows.
  TRational r = Q(3, 7);
  Rational::SubtractInPlace(r, r);
  EXPECT_TRUE(Same(r, 0, 1));
  // Dividing an object by itself yields 1/1 even when its value is zero, so the self case is
  // settled without forming 0/0.
  TRational zero = Q(0, 1);
  Rational::DivideInPlace(zero, zero);
  EXPECT_TRUE(Same(zero, 1, 1));
  TRational z5 = Q(0, 5);
  Rational::DivideInPlace(z5, z5);
  EXPECT_TRUE(Same(z5, 1, 1));
  TRational a = Q(3, 8);
  Rational::AddInPlace(a, a);  // numerator doubled, denominator kept
  EXPECT_TRUE(Same(a, 6, 8));
  // Expected results are unreduced and keep the denominator's sign. For 1/-2 and 1/3 the cross
  // products are 3 and -2 over -6, so the difference is 5/-6 and the sum 1/-6. Equal denominators
  // are carried over, as in 5/3 + -5/3 = 0/3.
  const struct {
    int an, ad, bn, bd;
    int sub_n, sub_d;  // r - s
    int add_n, add_d;  // r + s
    int mul_n, mul_d;  // r * s
  } cases[] = {
      {1, 4, 1, 4, 0, 4, 2, 4, 1, 16},
      {1, 2, 1, 3, 1, 6, 5, 6, 1, 6},
      {1, -2, 1, 3, 5, -6, 1, -6, 1, -6},
      {5, 3, -5, 3, 10, 3, 0, 3, -25, 9},
  };
  for (const auto& c : cases) {
    // Each operation overwrites its left operand, so every one starts from a fresh copy.
    TRational s = Q(c.an, c.ad);
    Rational::SubtractInPlace(s, Q(c.bn, c.bd));
    EXPECT_TRUE(Same(s, c.sub_n, c.sub_d)) << s;
    TRational p = Q(c.an, c.ad);
    Rational::AddInPlace(p, Q(c.bn, c.bd));
    EXPECT_TRUE(Same(p, c.add_n, c.add_d)) << p;
    TRational m = Q(c.an, c.ad);
    Rational::MultiplyInPlace(m, Q(c.bn, c.bd));
    EXPECT_TRUE(Same(m, c.mul_n, c.mul_d)) << m;
  }
  // Past two words of denominator the results are reduced: (2^40 / 3^30) * (3^30 / 2^40) = 1.
  const TBigInt two40 = TBigInt::ShiftLeft(TBigInt(1), 40);
  TBigInt three30 = TBigInt(1);
  for (int i = 0; i < 30; ++i) three30 = three30 * TBigInt(3);
  TRational big(two40, three30);
  // The unreduced denominator, 3^30 * 2^40 * 7, needs 91 bits, which is three 32-bit words. Same
  // therefore passes only if the common factor was really divided out.
  Rational::MultiplyInPlace(big, TRational(three30 * TBigInt(5), two40 * TBigInt(7)));
  EXPECT_TRUE(Same(big, 5, 7)) << big;
  TRational q(TBigInt(1), two40);
  Rational::DivideInPlace(q, TRational(TBigInt(1), two40));
  EXPECT_TRUE(Rational::IsEqual(q, Q(1, 1)));
}

TEST(RationalHelperTest, SignsIntegersAndTwice) {
  EXPECT_TRUE(Same(Rational::Negate(Q(2, 5)), -2, 5));
  // Only the numerator changes sign; the negative denominator stays.
  EXPECT_TRUE(Same(Rational::Negate(Q(2, -5)), -2, -5));
  // -1/2 < 1/3: the cross products are 3 and -2, the denominators' signs multiply to -1.
  EXPECT_EQ(Rational::Compare(Q(1, -2), Q(1, 3)), -1);
  EXPECT_EQ(Rational::Compare(Q(1, 3), Q(1, -2)), 1);
  EXPECT_EQ(Rational::Compare(Q(2, 4), Q(1, 2)), 0);
  EXPECT_EQ(Rational::Compare(Q(-1, -3), Q(1, 3)), 0);
  // The integer is scaled by the denominator, which is kept: (7 - 3 * 2) / 2 = 1/2.
  EXPECT_TRUE(Same(Rational::MinusInt(Q(7, 2), TBigInt(3)), 1, 2));
  EXPECT_TRUE(Same(Rational::PlusInt(Q(7, 2), TBigInt(-3)), 1, 2));
  EXPECT_TRUE(Same(Rational::PlusInt(Q(1, 4), TBigInt(2)), 9, 4));

  // Twice of a one-word value with its top bit set: two words, the upper one 1.
  const TBigInt top = TBigInt::FromInt64(0x80000001LL);
  // Words are 32 bits wide, so 0x80000001 fills exactly one, and doubling it gives 0x100000002.
  ASSERT_EQ(top.Length(), 1);
  const TBigInt t = Rational::Twice(top);
  ASSERT_EQ(t.Length(), 2);
  EXPECT_EQ(t.Word(1), 1u);
  EXPECT_EQ(t.Word(0), 2u);
  EXPECT_TRUE(Rational::Twice(TBigInt(0)).IsZero());
  EXPECT_TRUE(TBigInt::Identical(Rational::Twice(TBigInt(1)), TBigInt(2)));
  EXPECT_TRUE(TBigInt::Identical(Rational::Twice(TBigInt(-6)), TBigInt(-12)));
}

TEST(RationalHelperTest, PointsSegmentsAndDistances) {
  // From big integers: normalised only when W is longer than one word.
  const ADT::TRatPoint kept(TBigInt(2), TBigInt(4), TBigInt(6));
  EXPECT_TRUE(TBigInt::Identical(kept.W, TBigInt(6)));
  // 3 * 2^40 takes 42 bits, hence two words, and dividing out 2^40 leaves (1, 2, 3).
  const TBigInt w2 = TBigInt::ShiftLeft(TBigInt(3), 40);
  const ADT::TRatPoint cut(TBigInt::ShiftLeft(TBigInt(1), 40), TBigInt::ShiftLeft(TBigInt(2), 40), w2);
  EXPECT_TRUE(TBigInt::Identical(cut.W, TBigInt(3)));
  EXPECT_TRUE(TBigInt::Identical(cut.Y, TBigInt(2)));
  // From rationals: 1/2 and 3/2 give (1, 3, 2); 1/2 and 1/3 give (3, 2, 6).
  const ADT::TRatPoint p = Rational::PointFromRationals(Q(1, 2), Q(3, 2));
  EXPECT_TRUE(ADT::TRatPoint::Identical(p, ADT::TRatPoint(TBigInt(1), TBigInt(3), TBigInt(2))));
  const ADT::TRatPoint p2 = Rational::PointFromRationals(Q(1, 2), Q(1, 3));
  EXPECT_TRUE(ADT::TRatPoint::Identical(p2, ADT::TRatPoint(TBigInt(3), TBigInt(2), TBigInt(6))));

  const ADT::TRatSegment s(ADT::TRatPoint(TBigInt(1), TBigInt(3), TBigInt(2)),
                           ADT::TRatPoint(TBigInt(5), TBigInt(-1), TBigInt(3)));
  EXPECT_TRUE(Same(Rational::XOfP(s), 1, 2));
  EXPECT_TRUE(Same(Rational::YOfP(s), 3, 2));
  EXPECT_TRUE(Same(Rational::XOfQ(s), 5, 3));
  EXPECT_TRUE(Same(Rational::YOfQ(s), -1, 3));
  // Differences run from P to Q: 5/3 - 1/2 = 7/6 and -1/3 - 3/2 = -11/6.
  EXPECT_TRUE(Rational::IsEqual(Rational::Dx(s), Q(7, 6)));
  EXPECT_TRUE(Rational::IsEqual(Rational::Dy(s), Q(-11, 6)));

  // Between two integer vertices, also where the 32-bit differences overflow.
  const ADT::TIntPoint o{0, 0}, b{3, 4}, lo{-2147483647, -2147483647}, hi{2147483647, 2147483647};
  EXPECT_TRUE(Same(Rational::SquaredDistance({&o, nullptr}, {&b, nullptr}), 25, 1));
  const TRational far = Rational::SquaredDistance({&lo, nullptr}, {&hi, nullptr});
  // Each difference is 2 * 2147483647, and the sum of the two squares is close to 2^65, beyond
  // 64-bit arithmetic as well.
  const TBigInt span = TBigInt::FromInt64(4294967294LL);
  EXPECT_TRUE(TBigInt::Identical(far.Numerator(), span * span + span * span));
  // An integer vertex and an exact one, in both orders, and the distance to an exact point.
  const ADT::TRatPoint half(TBigInt(7), TBigInt(9), TBigInt(2));  // (3.5, 4.5)
  // 3.5^2 + 4.5^2 = 32.5 = 130/4; from (3, 4) the same point is 0.5 away on each axis, giving 1/2.
  EXPECT_TRUE(Rational::IsEqual(Rational::SquaredDistance({&o, nullptr}, {nullptr, &half}), Q(130, 4)));
  EXPECT_TRUE(Rational::IsEqual(Rational::SquaredDistance({nullptr, &half}, {&b, nullptr}), Q(1, 2)));
  EXPECT_TRUE(Rational::IsEqual(Rational::SquaredDistanceTo({&b, nullptr}, half), Q(1, 2)));
  // The empty reference counts as the origin, so the result equals the distance from o.
  EXPECT_TRUE(Rational::IsEqual(Rational::SquaredDistanceTo(TVertexRef{}, half), Q(130, 4)));
  EXPECT_TRUE(Same(Rational::X(TVertexRef{}), 0, 1));
}

}  // namespace
