#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ADT/BernsteinPoly.h"
#include "ADT/Exception.h"

namespace {

TEST(Bernstein, RootsAtEndsOnlyWhenAsked) {
  TBernsteinPoly p{0.0, 0.5, 0.0};  // t(1-t)
  std::vector<double> roots;
  EXPECT_EQ(p.Roots(true, roots), 2);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], 0.0);
  EXPECT_EQ(roots[1], 1.0);
  roots.clear();
  EXPECT_EQ(p.Roots(false, roots), 0);
  TBernsteinPoly zero{0.0, 0.0, 0.0};
  EXPECT_EQ(zero.Roots(true, roots), -1);
  EXPECT_TRUE(roots.empty());
}

TEST(Bernstein, TangentDoubleRootAtSplitPoint) {
  TBernsteinPoly p{1.0, -1.0, 1.0};  // (1 - 2t)^2
  std::vector<double> roots;
  EXPECT_EQ(p.Roots(false, roots), 2);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], 0.5);
  EXPECT_EQ(roots[1], 0.5);
  TBernsteinPoly l, r;
  EXPECT_EQ(p.SplitAtHalf(l, r), 2);
}

TEST(Bernstein, TangentRootOffTheSplitPoint) {
  // (t - 0.3)^2 (t - 0.8): a tangent root at 0.3 and a simple one at 0.8. In power form
  // t^3 - 1.4 t^2 + 0.57 t - 0.072, converted to Bernstein form of degree 3.
  auto f = [](double t) { return (t - 0.3) * (t - 0.3) * (t - 0.8); };
  double a0 = -0.072, a1 = 0.57, a2 = -1.4, a3 = 1.0;
  TBernsteinPoly p{a0, a0 + a1 / 3, a0 + 2 * a1 / 3 + a2 / 3, a0 + a1 + a2 + a3};
  for (double t : {0.1, 0.5, 0.9}) EXPECT_NEAR(p.Evaluate(t), f(t), 1e-15);
  std::vector<double> roots;
  int n = p.Roots(false, roots);
  ASSERT_GE(n, 1);
  // Every reported root is a true root within the polynomial's rounding, the simple root is
  // found, and no root is reported away from 0.3 and 0.8.
  bool found08 = false;
  for (double r : roots) {
    EXPECT_TRUE(std::fabs(r - 0.3) < 1e-6 || std::fabs(r - 0.8) < 1e-9) << r;
    found08 |= std::fabs(r - 0.8) < 1e-9;
  }
  EXPECT_TRUE(found08);
  for (std::size_t i = 1; i < roots.size(); ++i) EXPECT_LE(roots[i - 1], roots[i]);
}

TEST(Bernstein, SimpleRootsOfAQuintic) {
  // Product of (t - r_i) for five simple roots, built by multiplication in Bernstein form.
  const double rs[] = {0.05, 0.2, 0.5, 0.51, 0.97};
  TBernsteinPoly p{1.0};
  for (double r : rs) {
    TBernsteinPoly f{-r, 1.0 - r};
    p.MultiplyInPlace(f);
  }
  ASSERT_EQ(p.Degree(), 5);
  std::vector<double> roots;
  ASSERT_EQ(p.Roots(false, roots), 5);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(roots[i], rs[i], 1e-12);
}

TEST(Bernstein, EvaluateDerivativeAndArithmetic) {
  TBernsteinPoly p{1.0, 3.0, -2.0, 5.0};
  EXPECT_EQ(p.Evaluate(1e-15), 1.0);
  EXPECT_EQ(p.Evaluate(1.0 - 1e-15), 5.0);
  EXPECT_DOUBLE_EQ(p.Evaluate(0.5), (1 + 3 * 3 + 3 * -2 + 5) / 8.0);

  TBernsteinPoly c{4.0}, d;
  c.SetError(2.0);
  c.Derivative(d);
  EXPECT_EQ(d.Degree(), 0);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_EQ(d.Error(), 0.0);

  p.SetError(1.0);
  p.Derivative(d);
  EXPECT_EQ(d.Degree(), 2);
  EXPECT_DOUBLE_EQ(d.Error(), 0.001);
  const double h = 1e-6;
  EXPECT_NEAR(d.Evaluate(0.3), (p.Evaluate(0.3 + h) - p.Evaluate(0.3 - h)) / (2 * h), 1e-6);

  TBernsteinPoly e;
  p.ElevatedCopy(e, 2);
  for (double t : {0.0, 0.25, 0.7, 1.0}) EXPECT_NEAR(e.Evaluate(t), p.Evaluate(t), 1e-14);

  TBernsteinPoly lin{0.0, 1.0};  // t
  lin.SetError(0.5);
  TBernsteinPoly prod;
  TBernsteinPoly::Multiply(prod, p, lin);
  EXPECT_DOUBLE_EQ(prod.Error(), 5.0 * 0.5 + 1.0 * 1.0 + 0.5);
  for (double t : {0.1, 0.6}) EXPECT_NEAR(prod.Evaluate(t), p.Evaluate(t) * t, 1e-14);

  TBernsteinPoly sum = lin;
  sum.Add(p);  // lower degree raised first
  EXPECT_EQ(sum.Degree(), 3);
  EXPECT_NEAR(sum.Evaluate(0.4), p.Evaluate(0.4) + 0.4, 1e-14);
  EXPECT_DOUBLE_EQ(sum.Error(), 1.5);

  TBernsteinPoly s = p;
  s.ScaleUncertain(2.0, 0.1);
  EXPECT_DOUBLE_EQ(s.Error(), 5.0 * 0.1 + 2.0 * 1.0 + 1.0 * 0.1);
}

TEST(Bernstein, RestrictAndReverse) {
  TBernsteinPoly p{1.0, 3.0, -2.0, 5.0};
  TBernsteinPoly a, b;
  p.RestrictedCopy(a, 0.75, 0.25);
  p.RestrictedCopy(b, 0.25, 0.75);
  b.Reverse();
  for (int i = 0; i <= 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-14);
  for (double s : {0.0, 0.4, 1.0}) EXPECT_NEAR(b.Evaluate(1 - s), p.Evaluate(0.25 + 0.5 * s), 1e-14);
  TBernsteinPoly same = p;
  same.SubdivideLeft(1.0);
  EXPECT_TRUE(same.Equals(p));
}

TEST(Bernstein, NegligibleReductionAndComparisons) {
  TBernsteinPoly ref{1.0, 1.0, 1.0};
  TBernsteinPoly tiny{1e-7, 1e-4, -1e-8};
  EXPECT_TRUE(tiny.ReduceIfNegligible(ref));
  EXPECT_EQ(tiny.Degree(), 0);
  TBernsteinPoly big{1e-7, 0.01, 0.0};
  EXPECT_FALSE(big.ReduceIfNegligible(ref));
  EXPECT_EQ(big[0], 0.0);  // cleared below 1e-6 of the reference

  TBernsteinPoly x{1.0, 2.0}, y{1.05, 2.0};
  x.SetError(0.1);
  y.SetError(0.06);
  EXPECT_TRUE(x.EqualsWithinError(y));
  y.SetError(0.01);
  EXPECT_FALSE(x.EqualsWithinError(y));
  EXPECT_FALSE(x.Equals(y));
  TBernsteinPoly z;
  TBernsteinPoly::ConstantMinus(z, 3.0, x);
  EXPECT_EQ(z[1], 1.0);
  EXPECT_TRUE((TBernsteinPoly{0.001, -0.002}).IsZeroWithinError() == false);
}

TEST(Bernstein, CloseRootsCollapseAndBadInputEnds) {
  // Two roots 1e-14 apart in the middle: reported as the same midpoint twice.
  double r1 = 0.4, r2 = 0.4 + 1e-14;
  TBernsteinPoly p{1.0};
  p.MultiplyInPlace(TBernsteinPoly{-r1, 1 - r1});
  p.MultiplyInPlace(TBernsteinPoly{-r2, 1 - r2});
  std::vector<double> roots;
  int n = p.Roots(false, roots);
  EXPECT_TRUE(n == 2 || n == 0);  // a double root within rounding may show no sign change
  if (n == 2) {
    EXPECT_NEAR(roots[0], roots[1], 1e-12);
  }

  TBernsteinPoly bad{std::nan(""), 1.0, -1.0};
  roots.clear();
  EXPECT_GE(bad.Roots(false, roots), 0);  // terminates
  EXPECT_THROW(TBernsteinPoly(13, nullptr), ADT::TAccessException);
}

}  // namespace
