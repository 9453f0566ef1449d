#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "ADT/BezierAnalysis.h"
#include "ADT/Matrix.h"
#include "ADT/SegmentTests.h"

namespace {

TEST(SegmentTests, CrossingsTouchesAndParallels) {
  ADT::TDoublePoint r;
  ADT::TDoublePoint a0{0, 0}, a1{2, 0};
  EXPECT_TRUE(ADT::IntersectSegments(a0, a1, {1, -1}, {1, 1}, r));
  EXPECT_EQ(r, (ADT::TDoublePoint{1, 0}));
  EXPECT_TRUE(ADT::IntersectIfLeftTurn(a0, a1, {1, -1}, {1, 1}, r));
  EXPECT_FALSE(ADT::IntersectIfRightTurn(a0, a1, {1, -1}, {1, 1}, r));
  EXPECT_TRUE(ADT::IntersectSegments(a0, a1, {2, -1}, {2, 1}, r));
  EXPECT_EQ(r, a1);
  EXPECT_TRUE(ADT::IntersectSegments(a0, a1, {1, 0}, {3, 0}, r));
  EXPECT_EQ(r, a0);
  EXPECT_FALSE(ADT::IntersectSegments(a0, a1, {0, 1}, {2, 1}, r));
  EXPECT_FALSE(ADT::IntersectSegments(a0, a1, {3, -1}, {3, 1}, r));
}

}  // namespace
