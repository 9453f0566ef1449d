#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ADT/OffsetEngine.h"
#include "outline_collector.h"

namespace {

using adt_test::TOutlineCollector;

struct TDasher {
  TOutlineCollector out;
  Offset::TDashEngine dash{&out};
  TDasher(std::vector<double> pattern, double phase = 0, double tol = 0.001) {
    dash.SetDashTolerance(tol);
    dash.SetDashPhase(phase);
    dash.SetDash(pattern);
  }
  void Polyline(const std::vector<ADT::TDoublePoint>& pts, bool closed) {
    dash.MoveTo(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i) dash.LineTo(pts[i]);
    if (closed)
      dash.EndClose();
    else
      dash.EndOpen();
  }
  // Each emitted dash as (start x, end x) along the x axis.
  std::vector<std::pair<double, double>> Spans() const {
    std::vector<std::pair<double, double>> s;
    for (const auto& c : out.contours) s.push_back({c.points.front().x, c.points.back().x});
    return s;
  }
};

using Spans = std::vector<std::pair<double, double>>;

TEST(DashEngine, OpenLineHoldsBackTheFirstDash) {
  TDasher d({10, 5});
  d.Polyline({{0, 0}, {30, 0}}, false);
  EXPECT_EQ(d.Spans(), (Spans{{15, 25}, {30, 30}, {0, 10}}));
  ASSERT_EQ(d.out.contours.size(), 3u);
  EXPECT_EQ(d.out.contours[0].tangents, 1);
  EXPECT_EQ(d.out.contours[1].tangents, 0);  // the zero-length dash ends without a tangent
  EXPECT_FALSE(d.out.contours[2].closed);
}

// A negative tolerance once let the boundary loops run without end (found by the stroke
// fuzzer with tolerance, pattern and phase all -92): it now counts as no tolerance, and an
// unusable pattern never dashes.
TEST(DashEngine, NegativeOrNonFiniteToleranceEndsAndCountsAsZero) {
  {
    TDasher d({-92}, -92, -92);
    EXPECT_FALSE(d.dash.IsDashing());
    d.Polyline({{-92, -92}, {-92, -92}, {10, -92}}, false);
    ASSERT_EQ(d.out.contours.size(), 1u);  // drawn solid
  }
  for (double tol : {-92.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    TDasher d({10, 5}, 0, tol);
    EXPECT_TRUE(d.dash.IsDashing()) << tol;
    d.Polyline({{0, 0}, {30, 0}}, false);
    EXPECT_EQ(d.Spans(), (Spans{{15, 25}, {30, 30}, {0, 10}})) << tol;
  }
}

// With a pattern near the largest double, "pattern length * 10^6" overflows to infinity and
// once let segments of infinite length be dashed: millions of dashes at undefined positions
// (found by the stroke fuzzer). Such segments are drawn as they are.
TEST(DashEngine, InfiniteSegmentsUnderAHugePatternAreNotDashed) {
  const double big = std::numeric_limits<double>::max();
  {
    TDasher d({big, 41.986091627330417, 0, 0, 0, 0}, -46, 0.12137997340598385);
    ASSERT_TRUE(d.dash.IsDashing());
    d.Polyline({{53, 53}, {53, 53}, {-big, big}, {big, 15}}, false);
    EXPECT_LT(d.out.contours.size(), 10u);
  }
  {
    // Two segments whose lengths add up past the largest double.
    const double tiny = std::numeric_limits<double>::denorm_min();
    TDasher d({7.3393991215925007, 24.921692492915117, 21.730418372850462, 1.0595933080757272e+308},
              -3.0000000000000004e-09, 0.99999999999999789);
    d.Polyline({{tiny, tiny}, {78, tiny}, {big, tiny}, {-86, 82}}, false);
    EXPECT_LT(d.out.contours.size(), 10u);
  }
  {
    TDasher d({big, 1});
    d.dash.MoveTo(ADT::TDoublePoint{0, 0});
    d.dash.CurveTo(ADT::TDoublePoint{big, 0}, ADT::TDoublePoint{-big, 0}, ADT::TDoublePoint{big, 1});
    d.dash.EndOpen();
    EXPECT_LT(d.out.contours.size(), 10u);
  }
}

TEST(DashEngine, PhaseStartsInAGap) {
  TDasher d({10, 5}, 12);
  d.Polyline({{0, 0}, {30, 0}}, false);
  EXPECT_EQ(d.Spans(), (Spans{{3, 13}, {18, 28}}));
}

TEST(DashEngine, ClosedSquareMergesTheDashThroughTheStart) {
  TDasher d({12, 6});
  d.Polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  ASSERT_EQ(d.out.contours.size(), 2u);
  // [18, 30]: from (10, 8) to (0, 10).
  EXPECT_EQ(d.out.contours[0].points.front(), (ADT::TDoublePoint{10, 8}));
  EXPECT_EQ(d.out.contours[0].points.back(), (ADT::TDoublePoint{0, 10}));
  // [36, 40] + [0, 12]: from (0, 4) through the start corner to (10, 2).
  EXPECT_EQ(d.out.contours[1].points.front(), (ADT::TDoublePoint{0, 4}));
  EXPECT_EQ(d.out.contours[1].points.back(), (ADT::TDoublePoint{10, 2}));
  EXPECT_EQ(d.out.moves, 2);

  TDasher e({15, 10});
  e.Polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  ASSERT_EQ(e.out.contours.size(), 2u);
  EXPECT_EQ(e.out.contours[0].points.front(), (ADT::TDoublePoint{5, 10}));  // [25, 40]
  EXPECT_EQ(e.out.contours[0].points.back(), (ADT::TDoublePoint{0, 0}));
  EXPECT_EQ(e.out.contours[1].points.front(), (ADT::TDoublePoint{0, 0}));   // [0, 15]
  EXPECT_EQ(e.out.contours[1].points.back(), (ADT::TDoublePoint{10, 5}));
}

TEST(DashEngine, ShortClosedContourComesOutUnchanged) {
  TDasher d({100, 10});
  d.Polyline({{0, 0}, {10, 0}, {10, 10}}, true);
  ASSERT_EQ(d.out.contours.size(), 1u);
  EXPECT_TRUE(d.out.contours[0].closed);
  EXPECT_EQ(d.out.contours[0].tangents, 0);
  // The closing segment is sent explicitly before the contour is replayed.
  EXPECT_EQ(d.out.contours[0].points.size(), 4u);
  EXPECT_EQ(d.out.contours[0].points.back(), (ADT::TDoublePoint{0, 0}));
}

TEST(DashEngine, OddPatternsAreDoubled) {
  TDasher d({4});
  d.Polyline({{0, 0}, {20, 0}}, false);
  EXPECT_EQ(d.Spans(), (Spans{{8, 12}, {16, 20}, {0, 4}}));
  TDasher g({3}, 4);  // gap with 2 left
  g.Polyline({{0, 0}, {10, 0}}, false);
  EXPECT_EQ(g.Spans(), (Spans{{2, 5}, {8, 10}}));
}

TEST(DashEngine, BoundaryWithinToleranceSnapsToTheSegmentEnd) {
  TDasher d({9.9995, 5}, 0, 0.001);
  d.Polyline({{0, 0}, {10, 0}, {20, 0}}, false);
  ASSERT_FALSE(d.out.contours.empty());
  EXPECT_EQ(d.out.contours.back().points.back(), (ADT::TDoublePoint{10, 0}));
}

TEST(DashEngine, DegeneratePatternsPassThrough) {
  for (const std::vector<double>& pattern :
       {std::vector<double>{0, 0}, std::vector<double>{}, std::vector<double>{-5, 10},
        std::vector<double>{std::numeric_limits<double>::quiet_NaN(), 1},
        std::vector<double>{std::numeric_limits<double>::infinity(), 1}}) {
    TDasher d(pattern);
    d.Polyline({{0, 0}, {10, 0}, {10, 10}}, false);
    ASSERT_EQ(d.out.contours.size(), 1u);
    EXPECT_EQ(d.out.contours[0].points.size(), 3u);
    EXPECT_FALSE(d.dash.IsDashing());
  }
}

TEST(DashEngine, CurvedDashesAreExactSubCurves) {
  TOutlineCollector out;
  Offset::TDashEngine dash(&out);
  dash.SetDashTolerance(0.01);
  dash.SetDash({10, 10});
  TBezierCurve c = LWQ_BezierInit({0, 0}, {0, 40}, {60, 40}, {60, 0}, 0.01);
  dash.MoveTo(0.0, 0.0);
  dash.CurveTo(0.0, 40.0, 60.0, 40.0, 60.0, 0.0);
  dash.EndOpen();
  ASSERT_GT(out.contours.size(), 3u);
  // Every emitted piece lies on the input curve; each dash has length about 10.
  for (const TBezierCurve& piece : out.curves)
    for (double t : {0.0, 0.3, 0.7, 1.0}) {
      LWQ_TPoint q = LWQ_BezierPoint(&piece, t);
      double u, dist;
      ADT::ClosestPoint(c, q, u, dist);
      EXPECT_LT(dist, 1e-6);
    }
  for (std::size_t i = 0; i + 1 < out.contours.size(); ++i) {
    const auto& pts = out.contours[i].points;
    double len = 0;
    for (std::size_t k = 1; k < pts.size(); ++k)
      len += std::hypot(pts[k].x - pts[k - 1].x, pts[k].y - pts[k - 1].y);
    if (i > 0) {
      EXPECT_NEAR(len, 10.0, 0.1) << i;
    }
  }
}

TEST(DashEngine, PhaseCarriesAcrossCurvesAndLines) {
  // The pattern position runs on from a curve into the following line.
  TOutlineCollector out;
  Offset::TDashEngine dash(&out);
  dash.SetDashTolerance(0.001);
  dash.SetDashPhase(3);
  dash.SetDash({5, 5});
  dash.MoveTo(0.0, 0.0);
  dash.CurveTo(10.0 / 3, 0.0, 20.0 / 3, 0.0, 10.0, 0.0);  // straight curve of length 10
  dash.LineTo(20.0, 0.0);
  dash.EndOpen();
  // Dashes at [7, 12] (across the curve/line joint) and [17, 20], then the held-back [0, 2].
  ASSERT_EQ(out.contours.size(), 3u);
  EXPECT_NEAR(out.contours[0].points.front().x, 7, 1e-6);
  EXPECT_NEAR(out.contours[0].points.back().x, 12, 1e-6);
  EXPECT_NEAR(out.contours[1].points.front().x, 17, 1e-6);
  EXPECT_NEAR(out.contours[2].points.back().x, 2, 1e-6);
}

TEST(DashEngine, LayoutStretchesToWholePatterns) {
  for (auto [length, entry] : {std::pair{100.0, 10.0}, {95.0, 9.5}}) {
    TDasher d({10, 10});
    d.dash.SetDashLayoutParams(3, 0, 3, false);
    d.dash.SetDashLayout(true);
    d.Polyline({{0, 0}, {length, 0}}, false);
    auto spans = d.Spans();
    // Five dashes, plus the zero-length dash where the last gap ends exactly at the end.
    std::erase_if(spans, [](auto s) { return s.first == s.second; });
    ASSERT_EQ(spans.size(), 5u) << length;
    std::sort(spans.begin(), spans.end());
    EXPECT_NEAR(spans[0].second - spans[0].first, entry, 1e-9);
    EXPECT_NEAR(spans[1].first, 2 * entry, 1e-9);
  }
  TDasher solid({10, 10});
  solid.dash.SetDashLayout(true);
  solid.Polyline({{0, 0}, {5, 0}}, false);
  EXPECT_EQ(solid.Spans(), (Spans{{0, 5}}));
  TDasher none({10, 10}, 12);  // starts in a gap
  none.dash.SetDashLayout(true);
  none.Polyline({{0, 0}, {5, 0}}, false);
  EXPECT_TRUE(none.Spans().empty());
}

TEST(DashEngine, CombinedEngineStrokesEachDash) {
  TOutlineCollector out;
  Offset::TEngine e(&out, true);
  e.SetDistance(1.0);
  e.SetCaps(Offset::kCapButt);
  e.SetDash({10, 5});
  EXPECT_TRUE(e.DashStageFirst());
  e.MoveTo(0.0, 0.0);
  e.LineTo(30.0, 0.0);
  e.EndOpen();
  // Dashes [15, 25] and [0, 10] become rectangles; the zero-length dash at 30 has no direction
  // and butt caps, so it yields nothing.
  ASSERT_EQ(out.contours.size(), 2u);
  EXPECT_NEAR(adt_test::TotalSignedArea(out.contours), 40.0, 1e-9);
  e.SetDash({});
  EXPECT_FALSE(e.DashStageFirst());
  e.SetDash({0, 0});
  EXPECT_TRUE(e.DashStageFirst());
}

// The work per segment is bounded by the number of pattern boundaries, not of pattern repeats:
// a pattern of many short entries on a long segment draws it solid at once instead of
// emitting hundreds of millions of dashes; a short pattern on the same segment still dashes.
TEST(DashEngine, SegmentsWithTooManyBoundariesAreDrawnSolid) {
  std::vector<double> many(2000, 0.5);  // total 1000: 2000 boundaries per repeat
  TDasher d(many);
  d.Polyline({{0, 0}, {1e8, 0}}, false);  // 10^5 repeats = 2 * 10^8 boundaries
  EXPECT_EQ(d.Spans(), (Spans{{0, 1e8}}));
  TDasher e(many);
  e.Polyline({{0, 0}, {10, 0}}, false);
  // Dashes [0, .5], [1, 1.5], ... [9, 9.5] and the zero-length dash where the last gap ends.
  EXPECT_EQ(e.out.contours.size(), 11u);
}

}  // namespace
