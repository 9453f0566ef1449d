// The job view's coordinate model: fitting the view to the widget, the pixel mapping, the zoom
// and its limit, zooming in, panning and resizing.
#include "JobViewGeometry.h"

#include <gtest/gtest.h>

namespace {

JobViewGeometry View(int w, int h, const JobRect& r) {
  JobViewGeometry g;
  g.SetWidgetSize(w, h);
  g.SetViewRect(r);
  return g;
}

TEST(JobViewGeometry, TheNarrowerExtentIsWidenedAroundTheCentre) {
  struct Case {
    int w, h;
    JobRect in, out;
  };
  const Case cases[] = {
      {200, 100, {0, 100, 0, 100}, {0, 100, -50, 150}},  // wide widget: wider view
      {100, 200, {0, 100, 0, 100}, {-50, 150, 0, 100}},  // tall widget: taller view
      {100, 100, {10, 30, 50, 70}, {10, 30, 50, 70}},    // same aspect: unchanged
      {300, 100, {0, 10, 0, 100}, {-11.666666666666666, 21.666666666666668, 0, 100}},
  };
  for (const Case& c : cases) {
    const JobViewGeometry g = View(c.w, c.h, c.in);
    EXPECT_DOUBLE_EQ(g.View().top, c.out.top);
    EXPECT_DOUBLE_EQ(g.View().bottom, c.out.bottom);
    EXPECT_DOUBLE_EQ(g.View().left, c.out.left);
    EXPECT_DOUBLE_EQ(g.View().right, c.out.right);
    EXPECT_DOUBLE_EQ((g.View().left + g.View().right) / 2, (c.in.left + c.in.right) / 2);
    EXPECT_DOUBLE_EQ((g.View().top + g.View().bottom) / 2, (c.in.top + c.in.bottom) / 2);
  }
}

TEST(JobViewGeometry, PixelsMapLinearlyToJobUnits) {
  const JobViewGeometry g = View(200, 100, {0, 100, 0, 100});
  EXPECT_DOUBLE_EQ(g.ToJobX(0), -50);
  EXPECT_DOUBLE_EQ(g.ToJobX(200), 150);
  EXPECT_DOUBLE_EQ(g.ToJobY(50), 50);
  EXPECT_EQ(g.ToPixelX(50), 100);
  EXPECT_EQ(g.ToPixelY(25.9), 25);  // truncated
}

TEST(JobViewGeometry, ZoomIsWidgetPixelsPerPointAndCorrectedForTheHostView) {
  JobViewGeometry g = View(720, 720, {0, 254, 0, 254});  // 254 mm = 720 points
  EXPECT_DOUBLE_EQ(g.Zoom(), 1.0);
  g.SetZoomCorrection(2.0 / 1.5);
  EXPECT_DOUBLE_EQ(g.ComputeZoom(), 2.0 / 1.5);
  g.SetZoomCorrection(1);
  g.SetZoom(4);
  EXPECT_DOUBLE_EQ(g.Zoom(), 4);
  EXPECT_DOUBLE_EQ(g.View().right - g.View().left, 63.5);
  EXPECT_DOUBLE_EQ((g.View().left + g.View().right) / 2, 127);
}

TEST(JobViewGeometry, ZoomingInDoublesAndStopsAt1500) {
  JobViewGeometry g = View(720, 720, {0, 254, 0, 254});
  g.ZoomInAt(50, 60);
  EXPECT_DOUBLE_EQ(g.Zoom(), 2);
  EXPECT_DOUBLE_EQ((g.View().left + g.View().right) / 2, 50);
  EXPECT_DOUBLE_EQ((g.View().top + g.View().bottom) / 2, 60);
  g.SetZoom(1000);
  g.ZoomInAt(50, 60);
  EXPECT_DOUBLE_EQ(g.Zoom(), JobViewGeometry::kMaxZoom);
  EXPECT_NEAR((g.View().left + g.View().right) / 2, 50, 1e-9);
  g.SetZoom(2160);  // beyond the list of the zoom section: the cap holds
  EXPECT_DOUBLE_EQ(g.Zoom(), JobViewGeometry::kMaxZoom);
  EXPECT_NEAR(g.ComputeZoom(), JobViewGeometry::kMaxZoom, 1e-6);
  g.PanBy(10, -5);
  EXPECT_NEAR((g.View().left + g.View().right) / 2, 60, 1e-9);
  EXPECT_NEAR((g.View().top + g.View().bottom) / 2, 55, 1e-9);
}

TEST(JobViewGeometry, ResizingKeepsTheZoomAndTheCentre) {
  JobViewGeometry g = View(400, 300, {10, 90, 20, 80});
  const double zoom = g.Zoom();
  const double cx = (g.View().left + g.View().right) / 2, cy = (g.View().top + g.View().bottom) / 2;
  for (auto [w, h] : {std::pair{600, 300}, std::pair{200, 500}, std::pair{401, 301}}) {
    g.SetWidgetSize(w, h);
    g.KeepZoom();
    EXPECT_NEAR(g.Zoom(), zoom, 1e-9) << w << "x" << h;
    EXPECT_NEAR((g.View().left + g.View().right) / 2, cx, 1e-9);
    EXPECT_NEAR((g.View().top + g.View().bottom) / 2, cy, 1e-9);
    EXPECT_NEAR((g.View().right - g.View().left) / (g.View().bottom - g.View().top), double(w) / h, 1e-9);
  }
}

// A view that had no zoom yet (its widget had no size) is fitted to the widget's first size as
// it is; its scale is not taken from the sizeless widget (one job unit a pixel).
TEST(JobViewGeometry, AViewWithoutAZoomIsOnlyFittedOnItsFirstSize) {
  JobViewGeometry g;
  g.SetViewRect({0, 1, 0, 1});
  ASSERT_EQ(g.Zoom(), 0);
  g.SetWidgetSize(800, 600);
  g.KeepZoom();
  EXPECT_DOUBLE_EQ(g.View().top, 0);
  EXPECT_DOUBLE_EQ(g.View().bottom, 1);
  EXPECT_DOUBLE_EQ(g.View().left, 0.5 - 2.0 / 3);
  EXPECT_DOUBLE_EQ(g.View().right, 0.5 + 2.0 / 3);
  EXPECT_DOUBLE_EQ(g.ScaleX(), 1.0 / 600);
}

}  // namespace
