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

TEST(DashLayout, PerSegmentLayout) {
  TOutlineCollector out;
  Offset::TDashEngine d(&out);
  d.SetDashTolerance(0.001);
  d.SetDash({10, 10});
  // The same three numbers with false as the last argument fit the pattern to a single line in
  // dash_engine_test.cpp; here each of the two segments gets its own fit.
  d.SetDashLayoutParams(3, 0, 3, true);
  d.SetDashLayout(true);
  d.MoveTo(0.0, 0.0);
  d.LineTo(95.0, 0.0);   // 5 patterns of 19
  d.LineTo(95.0, 38.0);  // 2 patterns of 19
  d.EndOpen();
  double first = 0;
  int dashes = 0;
  for (const auto& c : out.contours) {
    double len = 0;
    for (std::size_t i = 1; i < c.points.size(); ++i)
      len += std::hypot(c.points[i].x - c.points[i - 1].x, c.points[i].y - c.points[i - 1].y);
    // Skips the zero-length dash that appears where a gap ends exactly at the end of the path.
    if (len > 1e-9) {
      ++dashes;
      if (first == 0) first = len;
    }
  }
  // 95 / 20 = 4.75 patterns become 5 of length 19, so a dash of 10 shrinks by 0.95 to 9.5.
  EXPECT_NEAR(first, 9.5, 1e-9);
  EXPECT_GE(dashes, 7);
}

}  // namespace
