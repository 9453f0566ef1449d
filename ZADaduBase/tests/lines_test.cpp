// Line, vector and tolerance helpers of the float points.
#include <gtest/gtest.h>

#include <cmath>

#include "ZADaduBase/LWQBox.h"

namespace {

using F = LWQ_FPoint;

TEST(LineHelpers, ParallelAndCollinearTolerances) {
  struct Case {
    F a, b;
    int parallel;
  } cases[] = {
      {{1, 0}, {2, 0}, 1},        {{1, 0}, {0, 1}, 0},      {{0.0005f, 0}, {0, 1}, 1},  // near-zero vector
      {{1, 0}, {-3, 0.0005f}, 1}, {{1, 0}, {-3, 0.01f}, 0},
  };
  // Opposite directions count as parallel too: (1, 0) and (-3, 0.0005) have a cross product of
  // 0.0005 and pass, while 0.01 does not.
  for (const Case& c : cases) EXPECT_EQ(LWQ_parallel(c.a, c.b), c.parallel) << c.a.x << "," << c.b.y;

  EXPECT_EQ(LWQ_NearlyCollinear({0, 0}, {5, 0.0001f}, {10, 0}), 1);
  EXPECT_EQ(LWQ_NearlyCollinear({0, 0}, {5, 0.1f}, {10, 0}), 0);
  EXPECT_EQ(LWQ_NearlyCollinear({0, 0}, {0.0005f, 0.0005f}, {10, 7}), 1);  // two coincide
}

TEST(LineHelpers, IntersectProjectAndInit) {
  F at;
  double t = 0;
  // Lines through (0, 0) along (1, 1) and through (10, 0) along (-1, 1) meet at (5, 5), t = 5.
  ASSERT_EQ(LWQ_LineIntersect({0, 0}, {1, 1}, {10, 0}, {-1, 1}, &at, &t), 1);
  // The parameter counts in lengths of the first direction: (0, 0) + 5 (1, 1).
  EXPECT_DOUBLE_EQ(t, 5.0);
  EXPECT_EQ(at, (F{5, 5}));
  // Nearly parallel lines are refused here, while the exact form still finds their far crossing at
  // x = 20000. It refuses only the truly parallel pair below.
  EXPECT_EQ(LWQ_LineIntersect({0, 0}, {1, 0}, {0, 1}, {-2, 0.0001f}, &at, &t), 0);
  ASSERT_EQ(LWQ_LineIntersectExact({0, 0}, {1, 0}, {0, 1}, {-2, 0.0001f}, &at, &t), 1);
  EXPECT_NEAR(at.y, 0.0, 1e-6);
  EXPECT_EQ(LWQ_LineIntersectExact({0, 0}, {1, 0}, {0, 1}, {-2, 0}, &at, &t), 0);

  LWQ_TLine line;
  // The last argument is a direction, not a second point, and is stored with unit length: (3, 4) /
  // 5.
  LWQ_LineInit(&line, {0, 1}, {3, 4});
  EXPECT_DOUBLE_EQ(line.direction.x, 0.6);
  EXPECT_DOUBLE_EQ(line.direction.y, 0.8);
  // (3, 5) is (0, 1) + (3, 4), already on the line, so it projects onto itself.
  const F p = LWQ_LineProject({3, 5}, &line);
  EXPECT_NEAR(p.x, 3.0, 1e-6);
  EXPECT_NEAR(p.y, 5.0, 1e-6);
  const F q = LWQ_LineProject({4, -2}, &line);  // (4, -3) from the origin, perpendicular to (3, 4)
  EXPECT_NEAR(q.x, 0.0, 1e-6);
  EXPECT_NEAR(q.y, 1.0, 1e-6);
  // A zero direction becomes (1, 0), so the stored direction still has length 1.
  LWQ_LineInit(&line, {0, 0}, {0, 0});
  EXPECT_EQ(line.direction.x, 1.0);
  EXPECT_EQ(line.direction.y, 0.0);
}

TEST(LineHelpers, VectorsAnglesAndProjection) {
  EXPECT_EQ(LWQ_Dot({1, 2}, {3, 4}), 11.0);
  EXPECT_EQ(LWQ_PointDistance2({1, 1}, {4, 5}), 25.0);
  EXPECT_DOUBLE_EQ(LWQ_PointAngle({1, 1}, {1, 3}), M_PI / 2);
  EXPECT_EQ(LWQ_UnitVector({1, 1}, {4, 5}), (F{0.6f, 0.8f}));
  EXPECT_EQ(LWQ_UnitVector({1, 1}, {1, 1}), (F{1, 0}));
  EXPECT_DOUBLE_EQ(LWQ_ProjectionParameter({5, 3}, {0, 0}, {10, 0}), 0.5);
  // The parameter is not clamped to the segment; a point before the start gives a negative value.
  EXPECT_DOUBLE_EQ(LWQ_ProjectionParameter({-5, 3}, {0, 0}, {10, 0}), -0.5);
  // With both ends equal there is no direction to project on: a point within tolerance of them
  // gives 0, one further off gives -1.
  EXPECT_EQ(LWQ_ProjectionParameter({0.0005f, 0}, {0, 0}, {0, 0}), 0.0);
  EXPECT_EQ(LWQ_ProjectionParameter({1, 0}, {0, 0}, {0, 0}), -1.0);
  LWQ_FBox box;
  LWQ_BoxFromOrigin(&box, 1, 2, 10, 20);
  EXPECT_EQ(box, (LWQ_FBox{1, 11, 2, 22}));
}

}  // namespace
