#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "ADT/BezierAnalysis.h"
#include "ADT/Matrix.h"
#include "ADT/SegmentTests.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(Matrix, CompositionInversionAndScales) {
  ADT::TMatrix translate{5, 0, 1, 0, 0, 1};
  ADT::TMatrix m = translate.Concat(ADT::TMatrix::Rotation(kPi / 2));
  double x = 0, y = 0;
  m.Apply(x, y);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 5.0);

  ADT::TMatrix scale{0, 0, 2, 0, 0, 4};
  EXPECT_EQ(scale.Invert(), (ADT::TMatrix{0, 0, 0.5, 0, 0, 0.25}));
  ADT::TMatrix zero{0, 0, 0, 0, 0, 0};
  EXPECT_EQ(zero.Invert(), zero);
  EXPECT_TRUE(zero.IsSingular());

  ADT::TMatrix almost{1e-11, 0, 1 + 1e-11, 0, 0, 1};
  EXPECT_TRUE(almost.IsIdentity());
  almost.a = 1 + 2e-10;
  EXPECT_FALSE(almost.IsIdentity());

  EXPECT_EQ((ADT::TMatrix{0, 0, 0, 3, -3, 0}).UniformScale(), 3.0);
  EXPECT_EQ((ADT::TMatrix{0, 0, 2, 0, 0, 8}).UniformScale(), 4.0);
  double lo, hi;
  (ADT::TMatrix{0, 0, 2, 0, 0, 8}).ScaleRange(lo, hi);
  EXPECT_NEAR(lo, 2.0, 1e-14);
  EXPECT_NEAR(hi, 8.0, 1e-14);
  ADT::TMatrix::Rotation(0.7).ScaleRange(lo, hi);
  EXPECT_NEAR(lo, 1.0, 1e-14);
  EXPECT_NEAR(hi, 1.0, 1e-14);
  EXPECT_TRUE((ADT::TMatrix{0, 0, 1, 0, 0, -1}).IsMirrored());
}

TEST(Matrix, ExactQuarterTurns) {
  double c, s;
  ADT::CosSin(-kPi / 2, c, s);
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(s, -1.0);
  ADT::CosSin(5 * kPi / 2, c, s);
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(s, 1.0);
  ADT::CosSin(6.283185307179586, c, s);
  EXPECT_EQ(c, std::cos(6.283185307179586));
  EXPECT_EQ(ADT::TMatrix::Rotation(kPi), (ADT::TMatrix{0, 0, -1, 0, -0.0, -1}));
  EXPECT_NEAR(ADT::Pythag(3e200, 4e200), 5e200, 1e186);
}

}  // namespace

namespace {

ADT::TMatrix M(double a, double b, double c, double d, double tx = 0, double ty = 0) {
  ADT::TMatrix m;
  m.a = a;
  m.b = b;
  m.c = c;
  m.d = d;
  m.tx = tx;
  m.ty = ty;
  return m;
}

// The scale measures of the linear part and the projections of its row.
TEST(MatrixMeasuresTest, ScalesProjectionsAndNormalizedAxes) {
  struct TCase {
    ADT::TMatrix m;
    double xScale, yScale, minScale, maxScale, projection;
  };
  const TCase cases[] = {
      {M(3, 0, 4, 0), 5, 0, 0, 5, 3},   // d = 0: the projection is a
      {M(-2, 0, 0, 5), 2, 5, 2, 5, 0},  // b = 0: c
      {M(0, 3, 0, -4), 0, 5, 0, 5, 0},  // both b, d: (a b + c d) / |(b, d)|
      {M(1, 1, -1, 1), std::sqrt(2.0), std::sqrt(2.0), std::sqrt(2.0), std::sqrt(2.0), 0},
      {M(2, 0, 0, 0.5), 2, 0.5, 0.5, 2, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_DOUBLE_EQ(c.m.XScale(), c.xScale);
    EXPECT_DOUBLE_EQ(c.m.YScale(), c.yScale);
    EXPECT_NEAR(c.m.MinScale(), c.minScale, 1e-12);
    EXPECT_NEAR(c.m.MaxScale(), c.maxScale, 1e-12);
    EXPECT_NEAR(c.m.RowProjection(), c.projection, 1e-12);
  }
  // b and d both set: (a b + c d) / sqrt(b^2 + d^2).
  const ADT::TMatrix r = M(1, 3, 2, 4, 7, 0);
  EXPECT_DOUBLE_EQ(r.RowProjection(), (1 * 3 + 2 * 4) / 5.0);
  EXPECT_DOUBLE_EQ(r.RowProjectionOffset(), (1 * 3 + 2 * 4) / 5.0 + 7);

  // Normalising: no translation, unit axes, the old length of (c, d) returned.
  ADT::TMatrix n = M(3, 4, 0, -2, 5, 6);
  EXPECT_DOUBLE_EQ(n.NormalizeAxes(), 2.0);
  EXPECT_EQ(n.tx, 0.0);
  EXPECT_EQ(n.ty, 0.0);
  EXPECT_DOUBLE_EQ(n.a, 0.6);
  EXPECT_DOUBLE_EQ(n.b, 0.8);
  EXPECT_DOUBLE_EQ(n.c, 0.0);
  EXPECT_DOUBLE_EQ(n.d, -1.0);

  // Post-multiplying: the point goes through this matrix, then the other one.
  ADT::TMatrix p = M(2, 0, 0, 2, 1, 0);
  p.PostMultiply(M(0, 1, -1, 0, 0, 10));  // scale 2 and shift, then a quarter turn and a shift
  double x = 1, y = 0;
  p.Apply(x, y);  // (1, 0) -> (3, 0) -> (0, 13)
  EXPECT_DOUBLE_EQ(x, 0.0);
  EXPECT_DOUBLE_EQ(y, 13.0);
}

}  // namespace
