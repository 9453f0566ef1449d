// The matrix helpers of the renderer (box to box, split, normalise, post-scale, comparisons,
// scales, apply), index tables and the Bezier flattening, extrema and y-parameter helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"

namespace {

TEST(MatrixHelpers, BoxToBoxSplitNormalisePostScale) {
  // Boxes list the x range and then the y range. Here x is scaled by 100 / 20 and y by 50 / 10,
  // both 5.
  const LWQ_FBox from{10, 30, -5, 5}, to{0, 100, 0, 50};
  LWQ_TMatrix m;
  LWQ_MatrixBoxToBox(&m, &from, &to);
  double x, y;
  LWQ_MatrixApply(&m, 10, -5, &x, &y);
  EXPECT_DOUBLE_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, 0);
  // Either output may be null when the caller needs one coordinate.
  LWQ_MatrixApply(&m, 30, 5, &x, nullptr);
  EXPECT_DOUBLE_EQ(x, 100);
  LWQ_MatrixApply(&m, 30, 5, nullptr, &y);
  EXPECT_DOUBLE_EQ(y, 50);
  const LWQ_FBox line{4, 4, 0, 2};  // no width: scale 1 onto the target's start
  LWQ_MatrixBoxToBox(&m, &line, &to);
  LWQ_MatrixApply(&m, 4, 2, &x, &y);
  EXPECT_DOUBLE_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, 50);

  // The fields run tx, ty, a, b, c, d, so the columns are (3, 4) and (-8, 6).
  const LWQ_TMatrix n{7, -3, 3, 4, -8, 6};  // columns of length 5 and 10
  float t[2];
  LWQ_TMatrix lin;
  LWQ_MatrixSplit(&n, t, &lin);
  EXPECT_EQ(t[0], 7.0f);
  EXPECT_EQ(t[1], -3.0f);
  EXPECT_EQ(lin.tx, 0.0);
  EXPECT_EQ(lin.d, 6.0);
  LWQ_TMatrix u;
  // One common factor divides both columns, so their ratio survives: lengths 5 and 10 become about
  // 0.707 and 1.414.
  LWQ_MatrixNormalise(&u, &n);  // divided by sqrt(5 * 10)
  const double s = std::sqrt(50.0);
  EXPECT_DOUBLE_EQ(u.a, 3 / s);
  EXPECT_DOUBLE_EQ(u.c, -8 / s);
  EXPECT_EQ(u.tx, 0.0);
  // The first column has length zero, so the factor would be zero as well. The linear part is then
  // kept as it is and only the translation dropped.
  const LWQ_TMatrix zero{1, 2, 0, 0, 1, 1};
  LWQ_MatrixNormalise(&u, &zero);
  EXPECT_EQ(u.c, 1.0);
  EXPECT_EQ(u.ty, 0.0);
  LWQ_TMatrix p = n;
  // Post-scaling acts on the mapped point, so the translation is scaled too: x parts by 2 (7 to
  // 14) and y parts by 10 (-3 to -30).
  LWQ_MatrixPostScale(&p, 2, 10);
  const LWQ_TMatrix want{14, -30, 6, 40, -16, 60};
  EXPECT_EQ(LWQ_MatrixEqual(&p, &want), 1);
  // The expected 10 is the length of the longer column, (-8, 6); the average of the two lengths
  // would be 7.5.
  EXPECT_DOUBLE_EQ(LWQ_MatrixMeanScale(&n), 10.0);
}

TEST(MatrixHelpers, Comparisons) {
  // The entries of near are off by at most 0.001 and pass; far has a single entry off by 0.0011
  // and fails.
  const LWQ_TMatrix id{5, 6, 1, 0, 0, 1}, near{5.0009, 5.9991, 1.001, 0, -0.001, 1}, far{5, 6, 1.0011, 0, 0, 1};
  EXPECT_EQ(LWQ_MatrixIsTranslation(&id), 1);
  // The translation test allows no tolerance: the matrix accepted as nearly equal below is refused
  // here.
  EXPECT_EQ(LWQ_MatrixIsTranslation(&near), 0);
  EXPECT_EQ(LWQ_MatrixNearlyEqual(&id, &near), 1);
  EXPECT_EQ(LWQ_MatrixNearlyEqual(&id, &far), 0);
  // NaN compares false with everything, so such a matrix does not even match itself.
  const LWQ_TMatrix nan{0, 0, NAN, 0, 0, 1};
  EXPECT_EQ(LWQ_MatrixNearlyEqual(&nan, &nan), 0);
  struct Case {
    LWQ_TMatrix m;
    int singular;
  } cases[] = {{{0, 0, 1, 0, 0, 1}, 0},       {{0, 0, 1, 2, 2, 4}, 1},     {{0, 0, 1e-3, 0, 0, 1e-3}, 0},
               {{0, 0, 1e-4, 0, 0, 1e-3}, 1}, {{1e6, 0, 1, 0, 0, 0.5}, 1}, {{1e6, 0, 10, 0, 0, 1}, 0}};
  // The determinant 1e-6 is accepted and 1e-7 is not. A large translation raises the bar: with tx
  // = 1e6 a determinant of 0.5 counts as singular and 10 does not.
  for (const Case& c : cases) EXPECT_EQ(LWQ_MatrixIsSingular(&c.m), c.singular) << c.m.a << " " << c.m.tx;
}

TEST(IndexTables, FloorOfStartPlusSteps) {
  std::int32_t t[6];
  LWQ_IndexTable(0.5, 1.5, 6, t);
  const std::int32_t want[6] = {0, 2, 3, 5, 6, 8};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i], want[i]);
  // The values -0.25, -0.75 and -1.25 must go down to -1, -1 and -2; a plain cast would give 0, 0
  // and -1.
  LWQ_IndexTable(-0.25, -0.5, 3, t);
  EXPECT_EQ(t[0], -1);
  EXPECT_EQ(t[1], -1);
  EXPECT_EQ(t[2], -2);
  LWQ_IndexTable(1e300, 1, 1, t);  // beyond 32 bits: the largest value, no undefined cast
  EXPECT_EQ(t[0], INT32_MAX);
}

// Coordinates lie flat as x, y, x, y, so the number of points is half the size.
struct Points {
  std::vector<float> xy;
};
void Collect(float x, float y, void* data) {
  static_cast<Points*>(data)->xy.push_back(x);
  static_cast<Points*>(data)->xy.push_back(y);
}

TEST(BezierHelpers, FlattenCountsAndPoints) {
  const float straightish[8] = {0, 0, 1, 0, 2, 0, 3, 0};  // no second differences: one segment
  Points p;
  LWQ_BezierFlatten(straightish, Collect, &p, 0.25);
  // The start point is not reported: one segment gives one call, with its end.
  ASSERT_EQ(p.xy.size(), 2u);
  EXPECT_EQ(p.xy[0], 3.0f);
  const float arc[8] = {0, 0, 0, 100, 100, 100, 100, 0};
  p.xy.clear();
  LWQ_BezierFlatten(arc, Collect, &p, 0.25);
  // Largest second difference: |(0,0) - 2 (0,100) + (100,100)| = |(100,-100)|.
  const double r = std::sqrt(20000.0);
  // The same step count as the flattening: r is about 141.4, the inverse root about 20.6, and
  // truncation plus one gives 21 segments.
  const long n = 1 - long(std::trunc(-1.0 / std::sqrt(1.333 * 0.25 / r)));
  ASSERT_EQ(p.xy.size(), size_t(2 * n));
  const TBezierCurve c = LWQ_BezierInit({0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.01);
  // Point i sits at index 2 (i - 1), since the start was not delivered.
  for (long i = 1; i < n; ++i) {  // inner points lie on the curve at i / n
    const LWQ_TPoint q = LWQ_BezierPoint(&c, double(i) / n);
    EXPECT_NEAR(p.xy[2 * (i - 1)], q.x, 1e-3);
    EXPECT_NEAR(p.xy[2 * (i - 1) + 1], q.y, 1e-3);
  }
  // The last point must be the control point itself, exactly, not a value accumulated by steps.
  EXPECT_EQ(p.xy[2 * n - 2], 100.0f);
  EXPECT_EQ(p.xy[2 * n - 1], 0.0f);
  const float wild[8] = {0, 0, 1e30f, -1e30f, -1e30f, 1e30f, 1, 1};  // bounded, ends at the end point
  p.xy.clear();
  LWQ_BezierFlatten(wild, Collect, &p, 0.25);
  // However large the control points, at most 65536 points come out.
  EXPECT_LE(p.xy.size(), size_t(2 * 65536));
  EXPECT_EQ(p.xy.back(), 1.0f);
}

TEST(BezierHelpers, ExtremaParamsAtYAndSplit) {
  const TBezierCurve c = LWQ_BezierInit({0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.01);
  double t[4];
  ASSERT_EQ(LWQ_BezierExtremaY(&c, t), 1);
  EXPECT_NEAR(t[0], 0.5, 1e-12);
  // The x derivative, 600 t (1 - t), vanishes at both ends; such end zeros are not reported, which
  // leaves the y extremum alone.
  ASSERT_EQ(LWQ_BezierExtremaXY(&c, t), 1);  // x is monotone here
  // This curve has x extrema near t = 0.276 and 0.724 and a y extremum at 0.5, returned merged
  // into one list.
  const TBezierCurve s = LWQ_BezierInit({0, 0}, {100, 100}, {-50, 100}, {50, 0}, 0.01);
  const int n = LWQ_BezierExtremaXY(&s, t);
  ASSERT_EQ(n, 3);
  for (int i = 0; i < n; ++i) {
    const LWQ_TPoint d = LWQ_BezierDerivative(&s, t[i]);
    EXPECT_TRUE(std::fabs(d.x) < 1e-9 || std::fabs(d.y) < 1e-9);
    if (i) {
      // Strictly rising, so the list is sorted and holds no duplicates.
      EXPECT_LT(t[i - 1], t[i]);
    }
  }
  // A cubic meets a horizontal line in at most three points unless it lies on it.
  double at[3];
  ASSERT_EQ(LWQ_BezierParamsAtY(&c, 50.0, at), 2);  // y = 300 t (1 - t)
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(LWQ_BezierPoint(&c, at[i]).y, 50.0, 1e-9);
  ASSERT_EQ(LWQ_BezierParamsAtY(&c, 75.0, at), 1);  // the top: one parameter, not two
  EXPECT_NEAR(at[0], 0.5, 1e-6);
  EXPECT_EQ(LWQ_BezierParamsAtY(&c, 80.0, at), 0);
  ASSERT_EQ(LWQ_BezierParamsAtY(&c, 0.0, at), 2);  // both ends
  EXPECT_EQ(at[0], 0.0);
  EXPECT_NEAR(at[1], 1.0, 1e-12);
  // The y control values 0, 3, -3, 0 are antisymmetric, so the curve crosses zero at t = 0, 0.5
  // and 1.
  const TBezierCurve wave = LWQ_BezierInit({0, 0}, {1, 3}, {2, -3}, {3, 0}, 0.01);
  ASSERT_EQ(LWQ_BezierParamsAtY(&wave, 0.0, at), 3);
  EXPECT_NEAR(at[1], 0.5, 1e-12);

  TBezierCurve a, b;
  // The returned point is the curve at 0.25, which is also the end of the first part.
  const LWQ_TPoint mid = LWQ_BezierSplit(&c, 0.25, &a, &b);
  const LWQ_TPoint q = LWQ_BezierPoint(&c, 0.25);
  EXPECT_NEAR(mid.x, q.x, 1e-12);
  EXPECT_NEAR(a.P[3].y, q.y, 1e-12);
  // The second part covers 0.25 to 1, so its middle is 0.25 + 0.5 * 0.75 = 0.625 on the whole
  // curve.
  EXPECT_NEAR(LWQ_BezierPoint(&b, 0.5).x, LWQ_BezierPoint(&c, 0.625).x, 1e-9);
  TBezierCurve seg;
  LWQ_BezierSegment(&seg, &c, 0.25, 0.625);
  EXPECT_NEAR(seg.P[3].x, LWQ_BezierPoint(&c, 0.625).x, 1e-9);
}

// The export helpers' names give what the owners give: the mapped point, the vector from the
// first point to the second, the untranslated matrix with unit axes.
TEST(LWQMatrix, ExportHelperNamesAnswerAsTheirOwners) {
  const LWQ_TMatrix m{5, -3, 2, 0, 0, 4};
  double x = 0, y = 0, ox = 0, oy = 0;
  // By hand: x = 5 + 2 * 1.5 = 8 and y = -3 + 4 * 2 = 5.
  LWQ_TransformPoint(&m, 1.5, 2, &x, &y);
  LWQ_MatrixApply(&m, 1.5, 2, &ox, &oy);
  EXPECT_DOUBLE_EQ(x, ox);
  EXPECT_DOUBLE_EQ(y, oy);
  EXPECT_DOUBLE_EQ(x, 8);
  EXPECT_DOUBLE_EQ(y, 5);

  const LWQ_FPoint d = LWQ_PointDifference(LWQ_FPoint{1, 2}, LWQ_FPoint{4, -2});
  EXPECT_FLOAT_EQ(d.x, 3);
  EXPECT_FLOAT_EQ(d.y, -4);

  const LWQ_TMatrix skew{7, 8, 3, 4, 0, -2};
  LWQ_TMatrix n;
  // Unlike LWQ_MatrixNormalise, this divides each column by its own length: (3, 4) by 5 and (0,
  // -2) by 2, the sign staying.
  LWQ_MatrixNormalize(&n, &skew);
  EXPECT_DOUBLE_EQ(n.tx, 0);
  EXPECT_DOUBLE_EQ(n.ty, 0);
  EXPECT_DOUBLE_EQ(n.a, 0.6);
  EXPECT_DOUBLE_EQ(n.b, 0.8);
  EXPECT_DOUBLE_EQ(n.c, 0);
  EXPECT_DOUBLE_EQ(n.d, -1);
}

}  // namespace
