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
