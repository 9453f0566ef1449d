// The exact planar map on small cases with known answers.
#include "support.h"

#include <gtest/gtest.h>

namespace {

using pmtest::BooleanArea;
using pmtest::Polygon;
using pmtest::Text;

Polygon Square(int x0, int y0, int x1, int y1) { return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }

TEST(GraphBuildTest, TwoOverlappingSquares) {
  const Polygon a = Square(0, 0, 10, 10), b = Square(5, 5, 15, 15);
  EXPECT_EQ(Text(BooleanArea(a, b, GeoMapper::TExpression::kAnd)), "25");
  EXPECT_EQ(Text(BooleanArea(a, b, GeoMapper::TExpression::kOr)), "175");
  EXPECT_EQ(Text(BooleanArea(a, b, GeoMapper::TExpression::kAndNot)), "75");
  EXPECT_EQ(Text(BooleanArea(a, b, GeoMapper::TExpression::kXor)), "150");
}

TEST(GraphBuildTest, HoleAndCrossingAtRationalPoint) {
  // A triangle crossing a square with a hole: crossings at thirds.
  const Polygon a = {{{0, 0}, {9, 0}, {9, 9}, {0, 9}}, {{3, 3}, {3, 6}, {6, 6}, {6, 3}}};
  const Polygon b = {{{1, 1}, {8, 2}, {2, 8}}};
  std::int32_t n = 0;
  const ADT::TRational i = BooleanArea(a, b, GeoMapper::TExpression::kAnd, 11, &n);
  const ADT::TRational u = BooleanArea(a, b, GeoMapper::TExpression::kOr);
  const ADT::TRational ab = BooleanArea(a, Polygon{}, GeoMapper::TExpression::kOr);
  const ADT::TRational bb = BooleanArea(b, Polygon{}, GeoMapper::TExpression::kOr);
  EXPECT_EQ(Text(ab), "72");
  EXPECT_EQ(Text(bb), "24");
  EXPECT_EQ(Text(ADT::TRational::Add(u, i)), Text(ADT::TRational::Add(ab, bb)));
}

TEST(GraphBuildTest, EmptyStackHasOnlyTheUniverse) {
  GeoMapper::Input::TStack stack;
  GeoMapper::TGraph g(stack);
  EXPECT_TRUE(g.IsEmpty());
  EXPECT_EQ(g.CountRegions(), 1);
  pmtest::TCollector c;
  g.Output(c);
  EXPECT_TRUE(c.regions.empty());
}

}  // namespace

namespace {

TEST(GraphBuildTest, StraightRunsHaveNoCorners) {
  // The union of two rectangles overlapping along their long edges is one rectangle: the cuts
  // where the inner edges met the outline are no corners.
  GeoMapper::TExpressionFactory f;
  GeoMapper::Input::TPath* a = f.NewPath();
  a->AddRectangle(0, 20, 0, 10, true);
  GeoMapper::Input::TPath* b = f.NewPath();
  b->AddRectangle(10, 30, 0, 10, true);
  GeoMapper::TGraph g(f.Or(a, b), pmtest::ExactMap());
  pmtest::TCollector c;
  g.Output(c);
  int filled = 0;
  for (const auto& r : c.regions) {
    if (r.fill != 1) continue;
    ++filled;
    ASSERT_EQ(r.contours.size(), 1u);
    EXPECT_EQ(pmtest::ContourCorners(r.contours[0]), 4u);
  }
  EXPECT_EQ(filled, 1);
}

}  // namespace
