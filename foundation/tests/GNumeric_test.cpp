/*
 * Exercises the numeric helpers with hand-checked values: tolerance comparison, polynomial roots,
 * plane geometry and numbered timers. Computed values mostly come back through reference arguments
 * while the return value carries a root count or a case number, so the tests check both. The
 * relative-comparison switch is process-wide state, and the test that turns it on turns it off
 * again.
 */
#include "foundation/GNumeric.h"
#include "foundation/GOutlinePath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Numeric, Comparisons)
{
    EXPECT_TRUE(GNearlyEqual(1.0, 1.05, 0.1, false));
    EXPECT_FALSE(GNearlyEqual(100, 101, 0.001, true));
    // Relative tolerance scales with the operands: 0.05 in 100 is 0.0005 and passes 0.001, while
    // the 1 in 100 above does not.
    EXPECT_TRUE(GNearlyEqual(100, 100.05, 0.001, true));
    EXPECT_TRUE(GNearlyEqual2(1, 2, 1, 2.0000001, 1e-6, false));
    EXPECT_FALSE(GNearlyEqual2(0, 100, 0, 101, 0.001, true));
    EXPECT_EQ(GSleepMilliseconds(0.0004), 0);
    // Seconds become whole milliseconds by rounding, so 0.5 ms gives 1 and 0.4 ms gives 0; a
    // negative time gives 0 and not a negative wait.
    EXPECT_EQ(GSleepMilliseconds(0.0005), 1);
    EXPECT_EQ(GSleepMilliseconds(-5), 0);
}

TEST(Numeric, Solvers)
{
    double x1 = 0, x2 = 0, x3 = 0, x4 = 0;
    EXPECT_EQ(GSolveQuadratic(1, 0, -4, x1, x2), 2);
    EXPECT_DOUBLE_EQ(x1, 2);
    EXPECT_DOUBLE_EQ(x2, -2);
    // With all coefficients 0 every x is a solution, which -1 reports because no count fits.
    EXPECT_EQ(GSolveQuadratic(0, 0, 0, x1, x2), -1);
    EXPECT_EQ(GSolveQuadratic(1, 0, 4, x1, x2), 0);
    EXPECT_EQ(GSolveCubic(1, -6, 11, -6, x1, x2, x3), 3);
    double r[3] = {x1, x2, x3};
    std::sort(r, r + 3);
    EXPECT_NEAR(r[0], 1, 1e-9);
    EXPECT_NEAR(r[1], 2, 1e-9);
    EXPECT_NEAR(r[2], 3, 1e-9);
    // (x-1)(x-2)(x-3)(x-4) = x^4 - 10x^3 + 35x^2 - 50x + 24
    EXPECT_EQ(GSolveQuartic(1, -10, 35, -50, 24, x1, x2, x3, x4), 4);
    double q[4] = {x1, x2, x3, x4};
    std::sort(q, q + 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(q[i], i + 1, 1e-6);
}

TEST(Numeric, Geometry)
{
    double x = 0, y = 0;
    EXPECT_EQ(GIntersectSegments(0, 0, 2, 2, 0, 2, 2, 0, x, y), 0);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 1);
    EXPECT_EQ(GIntersectSegments(0, 0, 1, 0, 0, 1, 1, 1, x, y), 2);
    EXPECT_EQ(GIntersectSegments(0, 0, 1, 0, 2, 0, 3, 0, x, y), 3);
    double sq[8] = {0, 0, 4, 0, 4, 4, 0, 4};
    double rev[8] = {0, 0, 0, 4, 4, 4, 4, 0};
    EXPECT_TRUE(GPointInPolygon(2, 2, sq, 4));
    EXPECT_TRUE(GPointInPolygon(2, 2, rev, 4));
    EXPECT_FALSE(GPointInPolygon(5, 2, sq, 4));
    double line[4] = {-5, 2, 5, 2};
    EXPECT_TRUE(GPolylineTouchesRect(line, 2, 0, 0, 1, 4));
    double away[4] = {-5, 9, 5, 9};
    EXPECT_FALSE(GPolylineTouchesRect(away, 2, 0, 0, 1, 4));
    EXPECT_FALSE(GPolylineTouchesRect(line, 1, 0, 0, 1, 4));
    double xmin, ymin, xmax, ymax;
    GBezierBounds(0, 0, 0, 10, 10, 10, 10, 0, xmin, ymin, xmax, ymax);
    // The control points reach y = 10, but the curve peaks at t = 0.5 with 3 * 0.125 * (10 + 10) =
    // 7.5, so the bounds follow the curve.
    EXPECT_DOUBLE_EQ(ymax, 7.5);
    EXPECT_DOUBLE_EQ(xmin, 0);
    double dx, dy;
    GBezierDerivative(0, 0, 0, 1, 0, 2, 0, 3, 0, dx, dy);
    EXPECT_DOUBLE_EQ(dx, 3);
}

TEST(Numeric, Timers)
{
    GSetAlarm(3, 0.0);
    EXPECT_EQ(GAlarmExpired(3), 1);
    // Reading an expired alarm consumes it, so the second query gives 0.
    EXPECT_EQ(GAlarmExpired(3), 0);
    GSetAlarm(4, 1000);
    EXPECT_EQ(GAlarmExpired(4), 0);
    GCancelAlarm(4);
    GStartTimer(5);
    GSleepSeconds(0.02);
    EXPECT_GE(GElapsedSeconds(5), 0.01);
}

// The tolerance comparison with the process-wide relative switch.
TEST(Numeric, EqualWithinFollowsTheRelativeSwitch)
{
    EXPECT_FALSE(GGetRelativeComparison());
    EXPECT_TRUE(GIsEqualWithin(1.0, 1.05, 0.1));
    EXPECT_FALSE(GIsEqualWithin(1000, 1001, 0.01));
    GSetRelativeComparison(true);
    EXPECT_TRUE(GIsEqualWithin(1000, 1001, 0.01));  // 1/1001 is within 1 %
    EXPECT_FALSE(GIsEqualWithin(1, 2, 0.01));
    GSetRelativeComparison(false);
    EXPECT_FALSE(GIsEqualWithin(1000, 1001, 0.01));
}
