#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQMulDiv.h"

namespace {

// Composing the components that a decomposition gives returns the matrix, for rotations,
// skews, mirrors and unequal scales.
TEST(LWQMatrix, ComposeIsTheInverseOfDecompose) {
  const LWQ_TMatrix cases[] = {
      {0, 0, 1, 0, 0, 1},  {5, -3, 2, 0, 0, 3}, {1, 2, 0, 1, -1, 0},         {0, 0, 1, 0.5, -0.3, 2},
      {7, 8, 2, 0, 0, -1}, {0, 0, -1, 0, 0, 1}, {0, 0, 0.6, 0.8, 0.8, -0.6}, {3, 4, 1.5, -2, 0.7, 0.4},
  };
  for (const LWQ_TMatrix& m : cases) {
    double tx, ty, sx, sy, r, k;
    LWQ_MatrixDecompose(&m, &tx, &ty, &sx, &sy, &r, &k);
    LWQ_TMatrix back;
    LWQ_MatrixCompose(&back, tx, ty, sx, sy, r, k);
    EXPECT_NEAR(back.tx, m.tx, 1e-9);
    EXPECT_NEAR(back.ty, m.ty, 1e-9);
    EXPECT_NEAR(back.a, m.a, 1e-9);
    EXPECT_NEAR(back.b, m.b, 1e-9);
    EXPECT_NEAR(back.c, m.c, 1e-9);
    EXPECT_NEAR(back.d, m.d, 1e-9);
  }
  LWQ_TMatrix m;
  LWQ_MatrixCompose(&m, 10, 20, 2, 3, M_PI / 2, 0);
  EXPECT_NEAR(m.a, 0, 1e-12);
  EXPECT_NEAR(m.b, 2, 1e-12);
  EXPECT_NEAR(m.c, -3, 1e-12);
  EXPECT_NEAR(m.d, 0, 1e-12);
}

TEST(LWQAngles, RadiansToDegreesInOneTurn) {
  EXPECT_DOUBLE_EQ(LWQ_RadToDeg(M_PI), 180.0);
  EXPECT_NEAR(LWQ_RadToDeg(-M_PI / 2), 270.0, 1e-12);
  EXPECT_NEAR(LWQ_RadToDeg(5 * M_PI), 180.0, 1e-9);
  EXPECT_EQ(LWQ_RadToDeg(2 * M_PI), 0.0);
  EXPECT_EQ(LWQ_RadToDeg(NAN), 0.0);
  LWQ_RegisterExitHook(+[] { FAIL() << "an exit hook never runs"; });
}

// The two quotient tables differ only at [0][0].
TEST(LWQAlphaTables, TheSecondQuotientTableKeeps255ForAZeroDivisor) {
  LWQ_InitAlphaTables();
  EXPECT_EQ(kLWQ_QuotientTable.v[0], 0);
  EXPECT_EQ(kLWQ_QuotientTableFull.v[0], 255);
  for (int i = 1; i < 65536; ++i) ASSERT_EQ(kLWQ_QuotientTable.v[i], kLWQ_QuotientTableFull.v[i]) << i;
  EXPECT_EQ(kLWQ_QuotientTableFull.v[100 << 8 | 200], 128);  // 100 x 255 / 200 + 0.5
  EXPECT_EQ(kLWQ_QuotientTableFull.v[200 << 8 | 100], 255);
}

TEST(LWQPythag, MatchesHypotWithoutOverflow) {
  EXPECT_NEAR(LWQ_Pythag(3, 4), 5.0, 1e-15);
  EXPECT_DOUBLE_EQ(LWQ_Pythag(0, -2), 2.0);
  EXPECT_DOUBLE_EQ(LWQ_Pythag(0, 0), 0.0);
  EXPECT_NEAR(LWQ_Pythag(3e300, 4e300) / 5e300, 1.0, 1e-15);
  EXPECT_NEAR(LWQ_Pythag(1e-300, 1e-300), std::hypot(1e-300, 1e-300), 1e-314);
  EXPECT_TRUE(std::isnan(LWQ_Pythag(NAN, 1)));
}

TEST(LWQMatrix, ConcatAppliesFirstThenSecond) {
  LWQ_TMatrix id;
  LWQ_MatrixIdentity(&id);
  LWQ_TMatrix translate{10, 20, 1, 0, 0, 1};
  LWQ_TMatrix rotate{0, 0, 0, 1, -1, 0};  // quarter turn
  LWQ_TMatrix m;
  LWQ_MatrixConcat(&m, &translate, &rotate);
  float x = 1, y = 0;
  LWQ_MatrixTransformXY(&m, &x, &y);
  // translate to (11, 20), then rotate to (-20, 11)
  EXPECT_FLOAT_EQ(x, -20);
  EXPECT_FLOAT_EQ(y, 11);
  LWQ_MatrixConcat(&m, &m, &id);  // aliasing output
  x = 1, y = 0;
  LWQ_MatrixTransformXY(&m, &x, &y);
  EXPECT_FLOAT_EQ(x, -20);
}

TEST(LWQBezier, PointDerivativesAndSubCurve) {
  TBezierCurve c = LWQ_BezierInit({0, 0}, {1, 2}, {3, 2}, {4, 0}, 0.01);
  LWQ_TPoint mid = LWQ_BezierPoint(&c, 0.5);
  EXPECT_DOUBLE_EQ(mid.x, 2.0);
  EXPECT_DOUBLE_EQ(mid.y, 1.5);
  LWQ_TPoint d0 = LWQ_BezierDerivative(&c, 0.0);
  EXPECT_DOUBLE_EQ(d0.x, 3.0);
  EXPECT_DOUBLE_EQ(d0.y, 6.0);
  LWQ_TPoint dd = LWQ_BezierSecondDerivative(&c, 0.0);
  EXPECT_DOUBLE_EQ(dd.x, 6 * (3 - 2 + 0));
  EXPECT_DOUBLE_EQ(dd.y, 6 * (2 - 4 + 0));

  for (auto [a, b] : {std::pair{0.2, 0.7}, {0.7, 0.2}, {0.0, 1.0}, {0.9, 1.0}}) {
    TBezierCurve part;
    LWQ_BezierSubCurve(&part, &c, a, b);
    for (double s : {0.0, 0.3, 1.0}) {
      LWQ_TPoint p = LWQ_BezierPoint(&part, s);
      LWQ_TPoint q = LWQ_BezierPoint(&c, a + (b - a) * s);
      EXPECT_NEAR(p.x, q.x, 1e-12) << a << " " << b << " " << s;
      EXPECT_NEAR(p.y, q.y, 1e-12);
    }
  }
}

TEST(LWQBezier, DirectionsSkipCoincidentPoints) {
  TBezierCurve c = LWQ_BezierInit({0, 0}, {0, 0}, {0, 3}, {4, 3}, 0.01);
  LWQ_TPoint s = LWQ_BezierStartDirection(&c);
  EXPECT_DOUBLE_EQ(s.x, 0.0);
  EXPECT_DOUBLE_EQ(s.y, 1.0);
  LWQ_TPoint e = LWQ_BezierEndDirection(&c);
  EXPECT_DOUBLE_EQ(e.x, 1.0);
  // Derivative vanishes at t = 0: the leaving tangent falls back on the control polygon.
  LWQ_TPoint t0 = LWQ_BezierUnitTangent(&c, 0.0, true);
  EXPECT_NEAR(t0.x, 0.0, 1e-12);
  EXPECT_NEAR(t0.y, 1.0, 1e-12);
  TBezierCurve dot = LWQ_BezierInit({1, 1}, {1, 1}, {1, 1}, {1, 1}, 0.01);
  EXPECT_EQ(LWQ_BezierStartDirection(&dot), kLWQ_DefaultDirection);
  EXPECT_EQ(LWQ_BezierUnitTangent(&dot, 0.5, false), kLWQ_DefaultDirection);
}

TEST(LWQBezier, FromPointsClearsAndCopies) {
  LWQ_TPoint pts[3] = {{1, 2}, {3, 4}, {5, 6}};
  TBezierCurve c = LWQ_BezierInit({9, 9}, {9, 9}, {9, 9}, {9, 9}, 1);
  LWQ_BezierFromPoints(&c, pts, 2, 0.5);
  EXPECT_EQ(c.degree, 2);
  EXPECT_EQ(c.P[2], (LWQ_TPoint{5, 6}));
  EXPECT_EQ(c.P[3], (LWQ_TPoint{0, 0}));
  LWQ_BezierFromPoints(&c, pts, -1, 0.5);
  EXPECT_EQ(c.P[0], (LWQ_TPoint{0, 0}));
  EXPECT_EQ(c.tolerance, 0.0);
}

TEST(LWQSolve, QuadraticAndCubic) {
  double r[3];
  ASSERT_EQ(LWQ_SolveQuadratic(-4, 0, 1, r), 2);  // t^2 - 4
  EXPECT_DOUBLE_EQ(std::max(r[0], r[1]), 2.0);
  EXPECT_DOUBLE_EQ(std::min(r[0], r[1]), -2.0);
  EXPECT_EQ(LWQ_SolveQuadratic(1, 0, 1, r), 0);
  ASSERT_EQ(LWQ_SolveQuadratic(-3, 2, 0, r), 1);  // linear
  EXPECT_DOUBLE_EQ(r[0], 1.5);
  ASSERT_EQ(LWQ_SolveQuadratic(1e-8, -1, 1e-8, r), 2);  // stable small-root form
  EXPECT_NEAR(r[0], 1e-8, 1e-20);

  ASSERT_EQ(LWQ_SolveCubic(-6, 11, -6, 1, r), 3);  // (t-1)(t-2)(t-3)
  std::sort(r, r + 3);
  EXPECT_NEAR(r[0], 1, 1e-9);
  EXPECT_NEAR(r[1], 2, 1e-9);
  EXPECT_NEAR(r[2], 3, 1e-9);
  ASSERT_EQ(LWQ_SolveCubic(-8, 0, 0, 1, r), 1);
  EXPECT_NEAR(r[0], 2, 1e-12);
  ASSERT_EQ(LWQ_SolveCubic(-6, 5, 1, 0, r), 2);  // falls to the quadratic
}

TEST(LWQExceptionMode, StackRestoresAndReportsMisuse) {
  std::int32_t initial = LWQ_GetExceptionMode();
  {
    LWQ_TExceptionModeScope scope(0);
    EXPECT_EQ(LWQ_GetExceptionMode(), 0);
    LWQ_PushExceptionMode(1);
    EXPECT_EQ(LWQ_GetExceptionMode(), 1);
    LWQ_PopExceptionMode();
    EXPECT_EQ(LWQ_GetExceptionMode(), 0);
  }
  EXPECT_EQ(LWQ_GetExceptionMode(), initial);

  testing::internal::CaptureStdout();
  LWQ_PopExceptionMode();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "**** QUOR EXCEPTION STACK UNDERFLOW\n");

  for (int i = 0; i < kLWQ_ExceptionStackSize; ++i) LWQ_PushExceptionMode(i % 2);
  testing::internal::CaptureStdout();
  LWQ_PushExceptionMode(7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "**** QUOR EXCEPTION STACK OVERFLOW\n");
  EXPECT_EQ(LWQ_GetExceptionMode(), 7);
  // The overflowed push is counted: it takes a pop of its own (2048 pushes, 2048 pops).
  for (int i = 0; i < kLWQ_ExceptionStackSize; ++i) LWQ_PopExceptionMode();
  EXPECT_EQ(LWQ_ExceptionModeDepth(), 1);
  LWQ_PopExceptionMode();
  EXPECT_EQ(LWQ_GetExceptionMode(), initial);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), 0);
}

TEST(LWQExceptionMode, ModesAreRightAfterManyOverflowedPushesAndTheirPops) {
  const std::int32_t initial = LWQ_GetExceptionMode();
  constexpr int kPushes = kLWQ_ExceptionStackSize + 953;
  auto modeOf = [](int push) { return static_cast<std::int32_t>(push % 5 + 10); };
  testing::internal::CaptureStdout();
  for (int i = 0; i < kPushes; ++i) {
    LWQ_PushExceptionMode(modeOf(i));
    ASSERT_EQ(LWQ_GetExceptionMode(), modeOf(i));
  }
  EXPECT_EQ(LWQ_ExceptionModeDepth(), kPushes);
  for (int depth = kPushes; depth > 0; --depth) {
    LWQ_PopExceptionMode();
    // Within the stack each pop gives back the mode of the push below; the overflowed pushes
    // keep the newest mode until the last of them gives back the mode the stack was full at.
    const std::int32_t expected = depth - 1 > kLWQ_ExceptionStackSize ? modeOf(kPushes - 1)
                                  : depth - 1 > 0                     ? modeOf(depth - 2)
                                                                      : initial;
    ASSERT_EQ(LWQ_GetExceptionMode(), expected) << "after the pop from depth " << depth;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(LWQ_ExceptionModeDepth(), 0);
}

}  // namespace

TEST(LWQMatrix, ConformalMatricesWithinATenthOfAPercent) {
  struct Case {
    const char* name;
    LWQ_TMatrix m;
    int conformal, mirrored;
  } cases[] = {
      {"identity", {5, 6, 1, 0, 0, 1}, 1, 0},
      {"rotation and scale", {0, 0, 1.2, 0.5, -0.5, 1.2}, 1, 0},
      {"within 0.1 %", {0, 0, 1.0, 0.5, -0.5005, 1.0009}, 1, 0},
      {"just outside", {0, 0, 1.0, 0.5, -0.5, 1.0011}, 0, 0},
      {"non-uniform scale", {0, 0, 2, 0, 0, 1}, 0, 0},
      {"shear", {0, 0, 1, 0, 0.3, 1}, 0, 0},
      // An exact 0 on the right needs an exact 0.
      {"tiny c against b = 0", {0, 0, 1, 0, 1e-12, 1}, 0, 0},
      {"mirrored", {0, 0, 1.2, 0.5, 0.5, -1.2}, 0, 1},
      {"mirror of x", {0, 0, -1, 0, 0, 1}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LWQ_MatrixIsConformal(&c.m), c.conformal);
    EXPECT_EQ(LWQ_MatrixIsMirroredConformal(&c.m), c.mirrored);
  }
}

TEST(LWQMatrix, SplitConformalGivesBackTheMatrix) {
  const LWQ_TMatrix cases[] = {
      {3, -4, 1.2, 0.5, -0.5, 1.2}, {0, 0, 2, 0, 0.7, 3}, {10, 20, -1, 2, 3, 0.5},
      {1, 1, 0, 0, 2, 3},           {0, 0, 0, 0, 0, 0},
  };
  for (const LWQ_TMatrix& m : cases) {
    SCOPED_TRACE(std::to_string(m.a) + " " + std::to_string(m.b) + " " + std::to_string(m.c));
    LWQ_TMatrix residual, conformal, product;
    LWQ_MatrixSplitConformal(&m, &residual, &conformal);
    EXPECT_EQ(LWQ_MatrixIsConformal(&conformal), 1);
    EXPECT_EQ(residual.tx, 0.0);
    EXPECT_EQ(residual.ty, 0.0);
    LWQ_MatrixConcat(&product, &residual, &conformal);
    for (auto [got, want] : {std::pair{product.tx, m.tx},
                             {product.ty, m.ty},
                             {product.a, m.a},
                             {product.b, m.b},
                             {product.c, m.c},
                             {product.d, m.d}})
      EXPECT_NEAR(got, want, 1e-12);
  }
  // A conformal matrix leaves the identity as its residual; outputs may alias the input.
  LWQ_TMatrix m{1, 2, 0.6, 0.8, -0.8, 0.6};
  LWQ_MatrixSplitConformal(&m, nullptr, &m);
  EXPECT_EQ(m.a, 0.6);
  LWQ_TMatrix r{};
  LWQ_MatrixSplitConformal(&m, &r, nullptr);
  EXPECT_NEAR(r.a, 1, 1e-15);
  EXPECT_NEAR(r.c, 0, 1e-15);
  EXPECT_NEAR(r.d, 1, 1e-15);
}
