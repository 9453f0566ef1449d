// Bad input and less travelled paths of the offset, dash and analysis code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ADT/BezierAnalysis.h"
#include "ADT/ContourTools.h"
#include "ADT/OffsetEngine.h"
#include "outline_collector.h"

namespace {

using adt_test::TOutlineCollector;

// The arch is x = 12t^2 - 8t^3, y = 12t(1 - t), so x' = 24t(1 - t) vanishes only at the ends. Zero
// x extrema therefore means that end roots are left out, and the single axis tangent is the top at
// t = 0.5.
TEST(BezierRootFamilies, TableOfConditions) {
  const TBezierCurve arch = LWQ_BezierInit({0, 0}, {0, 4}, {4, 4}, {4, 0}, 0.01);
  struct Case {
    const char* name;
    int (*run)(const TBezierCurve&, std::vector<double>&);
    int count;
  };
  const Case cases[] = {
      {"axis tangents", [](const TBezierCurve& c, std::vector<double>& r) { return ADT::AxisTangentRoots(c, r); }, 1},
      {"x extrema", [](const TBezierCurve& c, std::vector<double>& r) { return ADT::XExtremaRoots(c, r); }, 0},
      {"tangent from point",
       [](const TBezierCurve& c, std::vector<double>& r) {
         // The point lies above the top (2, 3) on the axis of symmetry, so one tangent touches
         // each side of the arch.
         return ADT::TangentFromPointRoots(c, {2, 10}, r);
       },
       2},
      {"x level", [](const TBezierCurve& c, std::vector<double>& r) { return ADT::XLevelRoots(c, 2.0, r); }, 1},
      {"derivative parallel",
       [](const TBezierCurve& c, std::vector<double>& r) { return ADT::DerivativeParallelRoots(c, r); }, 1},
  };
  for (const Case& c : cases) {
    std::vector<double> roots;
    EXPECT_EQ(c.run(arch, roots), c.count) << c.name;
    for (double t : roots) EXPECT_TRUE(t >= 0 && t <= 1) << c.name;
  }
  bool parallel = false;
  TBezierCurve line = LWQ_BezierInit({0, 0}, {1, 1}, {2, 2}, {3, 3}, 0.01);
  // The line's derivative is (3, 3) throughout, which has no cross product with (1, 1).
  ADT::CrossWithVectorChecked(ADT::Hodograph(line), {1, 1}, 0.0, true, parallel);
  EXPECT_TRUE(parallel);
  ADT::CrossWithVectorChecked(ADT::Hodograph(arch), {1, 1}, 0.0, true, parallel);
  EXPECT_FALSE(parallel);
}

TEST(CoordinateGetter, CollectsOneAxis) {
  std::vector<double> coords;
  bool alongY = false;
  // The getter keeps pointers to both variables, so flipping alongY midway switches the later
  // calls from x to y. Control points are skipped: 3 is the x of the curve's end.
  TCoordinateGetter g(&alongY, &coords);
  g.MoveTo(1.0, 2.0);
  g.CurveTo(9.0, 9.0, 8.0, 8.0, 3.0, 4.0);
  alongY = true;
  g.LineTo(5.0, 6.0);
  EXPECT_EQ(coords, (std::vector<double>{1, 3, 6}));
}

}  // namespace
