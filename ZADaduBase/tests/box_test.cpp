// Float boxes, points and the matrix helpers of the kernel run time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ZADaduBase/LWQBox.h"
#include "reuse/reuse_msg.h"

namespace {

TEST(Boxes, EmptinessUnionAndIntersection) {
  LWQ_FBox empty;
  LWQ_BoxSetEmpty(&empty);
  EXPECT_EQ(LWQ_BoxIsEmpty(&empty), 1);
  const LWQ_FBox a = LWQ_BoxSet(0, 10, 0, 20);  // y range first
  EXPECT_EQ(a, (LWQ_FBox{0, 20, 0, 10}));
  const LWQ_FBox b{10, 30, 5, 15};
  LWQ_FBox r;
  EXPECT_EQ(*LWQ_BoxUnion(&r, &a, &empty), a);
  EXPECT_EQ(*LWQ_BoxUnion(&r, &empty, &b), b);
  EXPECT_EQ(*LWQ_BoxUnion(&r, &a, &b), (LWQ_FBox{0, 30, 0, 15}));
  EXPECT_EQ(*LWQ_BoxIntersect(&r, &a, &b), (LWQ_FBox{10, 20, 5, 10}));
  const LWQ_FBox touching{20, 25, 0, 10};
  EXPECT_EQ(LWQ_BoxIsEmpty(LWQ_BoxIntersect(&r, &a, &touching)), 1);  // degenerate
  EXPECT_EQ(LWQ_BoxesDisjoint(&a, &touching), 0);
  EXPECT_EQ(LWQ_BoxesDisjoint(&a, &empty), 1);
  EXPECT_EQ(LWQ_BoxIsInside(&empty, &a), 1);
  EXPECT_EQ(LWQ_BoxIsInside(&r, &a), 1);
  EXPECT_EQ(LWQ_BoxIsInside(&b, &a), 0);
}

TEST(Boxes, PointsGrowAndTransform) {
  const LWQ_FBox a{0, 2, 0, 1};
  const struct {
    LWQ_FPoint p;
    int inside;
  } cases[] = {{{0, 0}, 1}, {{2, 1}, 1}, {{1, 0.5f}, 1}, {{2.1f, 1}, 0}, {{-0.1f, 0}, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(LWQ_BoxContainsPoint(c.p, &a), c.inside) << c.p.x << " " << c.p.y;
    EXPECT_EQ(LWQ_PointOutsideBox(c.p, &a), 1 - c.inside);
  }
  LWQ_FBox empty;
  EXPECT_EQ(LWQ_BoxContainsPoint({0.5f, 0.5f}, &empty), 0);
  LWQ_FBox g;
  EXPECT_EQ(*LWQ_BoxGrow(&g, &a, 1.0), (LWQ_FBox{-1, 3, -1, 2}));
  LWQ_TMatrix rot;
  LWQ_MatrixRotate(&rot, M_PI / 2);
  EXPECT_EQ(*LWQ_BoxTransform(&g, &a, &rot), (LWQ_FBox{-1, 0, 0, 2}));
  LWQ_FPoint o, x, y;
  LWQ_BoxFrame(&a, &rot, &o, &x, &y);
  EXPECT_EQ(o, (LWQ_FPoint{0, 0}));
  EXPECT_EQ(x, (LWQ_FPoint{0, 2}));
  EXPECT_EQ(y, (LWQ_FPoint{-1, 0}));
}

TEST(Points, ProjectionDistanceAndArea) {
  EXPECT_DOUBLE_EQ(LWQ_VectorProjection({2, 0}, {1, 5}), 0.5);
  EXPECT_EQ(LWQ_VectorProjection({0.0001f, 0}, {1, 5}), 0.0);
  EXPECT_DOUBLE_EQ(LWQ_LineDistanceSq({0, 0}, {10, 0}, {3, 2}), 4.0);
  EXPECT_EQ(LWQ_LineDistanceSq({0, 0}, {0.0005f, 0}, {3, 2}), 0.0);
  EXPECT_DOUBLE_EQ(LWQ_PointsAreaRoot({0, 0}, {2, 0}, {0, 2}), 2.0);
  EXPECT_EQ(LWQ_PointPerp({1, 2}), (LWQ_FPoint{-2, 1}));
  EXPECT_EQ(LWQ_PointVector({1, 1}, {4, 5}), (LWQ_FPoint{3, 4}));
  EXPECT_DOUBLE_EQ(LWQ_PointDistance({1, 1}, {4, 5}), 5.0);
  double angle = -30.0;
  LWQ_AngleNormalize(&angle);
  EXPECT_EQ(angle, 330.0);
  angle = 720.0;
  LWQ_AngleNormalize(&angle);
  EXPECT_EQ(angle, 0.0);
  angle = NAN;
  LWQ_AngleNormalize(&angle);
  EXPECT_EQ(angle, 0.0);
  LWQ_SetTolerance(0.01);
  EXPECT_NEAR(LWQ_Tolerance(3), 1e-6, 1e-18);
  LWQ_SetTolerance(0.001);
}

TEST(Matrices, ConstructorsInverseAndMirror) {
  LWQ_TMatrix m, inv, p;
  LWQ_MatrixRotate(&m, M_PI);
  EXPECT_TRUE(m.a == -1.0 && m.b == 0.0 && m.c == 0.0 && m.d == -1.0);
  LWQ_MatrixSlant(&m, M_PI / 4);
  EXPECT_NEAR(m.c, -1.0, 1e-12);
  EXPECT_EQ(m.d, 1.0);
  LWQ_MatrixSlant(&m, M_PI);
  EXPECT_EQ(m.d, -1.0);
  const LWQ_TMatrix t{3, 4, 2, 1, -1, 3};
  ASSERT_EQ(LWQ_MatrixInvert(&inv, &t), 1);
  LWQ_MatrixConcat(&p, &t, &inv);
  EXPECT_NEAR(p.a, 1, 1e-12);
  EXPECT_NEAR(p.d, 1, 1e-12);
  EXPECT_NEAR(p.tx, 0, 1e-12);
  EXPECT_NEAR(p.ty, 0, 1e-12);
  const LWQ_TMatrix singular{0, 0, 1, 2, 2, 4};
  EXPECT_EQ(LWQ_MatrixInvert(&inv, &singular), 0);
  LWQ_MatrixScale(&m, 1, -1);
  EXPECT_EQ(LWQ_MatrixIsMirrored(&m), 1);
  EXPECT_EQ(LWQ_MatrixEqual(&t, &t), 1);
  double sx, sy, rot, skew, mirror;
  LWQ_TMatrix r, s, rs;
  LWQ_MatrixRotate(&r, 0.3);
  LWQ_MatrixScale(&s, 2, -3);
  LWQ_MatrixConcat(&rs, &s, &r);
  LWQ_MatrixGetRotation(&rs, &sx, &sy, &rot, &skew, &mirror);
  EXPECT_NEAR(sx, 2, 1e-12);
  EXPECT_NEAR(sy, 3, 1e-12);
  EXPECT_NEAR(rot, 0.3, 1e-12);
  EXPECT_NEAR(skew, 0, 1e-12);
  EXPECT_EQ(mirror, -1);
}

TEST(Matrices, ClassifyByLocks) {
  LWQ_TMatrix translate, rot90, rot30, uniform, stretch;
  LWQ_MatrixTranslate(&translate, 5, 0);
  LWQ_MatrixRotate(&rot90, M_PI / 2);
  LWQ_MatrixRotate(&rot30, M_PI / 6);
  LWQ_MatrixScale(&uniform, 2, 2);
  LWQ_MatrixScale(&stretch, 2, 3);
  const struct {
    const LWQ_TMatrix* m;
    int translation, scale, rotation, expected;
  } cases[] = {
      {&translate, 0, 2, 2, 0}, {&translate, 1, 0, 0, 1}, {&rot90, 1, 2, 0, 0}, {&rot90, 1, 2, 1, 1},
      {&rot30, 1, 2, 1, 0},     {&rot30, 1, 0, 2, 1},     {&uniform, 1, 0, 0, 0}, {&uniform, 1, 1, 0, 1},
      {&stretch, 1, 1, 0, 0},   {&stretch, 1, 2, 0, 1},   {&stretch, 1, 3, 2, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LWQ_MatrixClassify(c.m, c.translation, c.scale, c.rotation), c.expected)
        << c.translation << c.scale << c.rotation;
}

std::string gPrinted;
int Collect(const char* text) {
  gPrinted += text;
  return 1;
}

TEST(Matrices, PrintGoesThroughTheKernelPrintHook) {
  msg_set_callback(&Collect);
  const LWQ_TMatrix m{1, 2, 3, 4, 5, 6};
  LWQ_MatrixPrint("M", &m);
  KRN_reset_print_hooks();
  EXPECT_EQ(gPrinted, "M    1.00000    2.00000    3.00000    4.00000    5.00000    6.00000\n");
}

}  // namespace
