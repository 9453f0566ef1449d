// Text on a path: arc lengths of straight, polyline, square and circular paths, points across
// the path, character placement (along and vertical), the text area box, polylines along open
// and closed paths, and the paths that flatten to one point or to nothing.
#include "geometry/txtcurv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "kernel_test_util.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/superclass.h"
#include "setop_objects.h"
#include "tools/contour.h"

namespace {

struct P {
  double x, y;
};

class TextPath : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
  void TearDown() override {
    for (auto& p : fPaths) TXTCURV_free(&p);
    for (OBJ*& o : fObjects) OBJ_delete(&o);
  }
  TXTCURV_PATH* Path(const std::vector<P>& pts, bool closed) {
    OBJ* c = CNT_new_vector(static_cast<int>(pts.size()));
    if (!pts.empty()) CNT_moveto(c, LWQ_FPoint{static_cast<float>(pts[0].x), static_cast<float>(pts[0].y)});
    for (std::size_t i = 1; i < pts.size(); ++i)
      CNT_lineto(c, LWQ_FPoint{static_cast<float>(pts[i].x), static_cast<float>(pts[i].y)});
    if (closed) CNT_close(c);
    return Over(c);
  }
  TXTCURV_PATH* Over(OBJ* contour) {
    fObjects.push_back(contour);
    fPaths.emplace_back();
    TXTCURV_init(&fPaths.back(), contour);
    return &fPaths.back();
  }
  std::vector<OBJ*> fObjects;
  std::deque<TXTCURV_PATH> fPaths;
};

P At(TXTCURV_PATH* p, double s, double offset = 0) {
  P q{NAN, NAN};
  EXPECT_NE(TXTCURV_point(p, s, offset, &q.x, &q.y), nullptr) << s;
  return q;
}

constexpr double kUnit = 25.4 / 7200;  // millimetres per text unit

TEST_F(TextPath, ArcLengthsOfTheCases) {
  // A straight path of 25.4 mm at 7200 units per inch is 7200 units long.
  TXTCURV_PATH* line = Path({{0, 0}, {25.4, 0}}, false);
  TXTCURV_build(line);
  EXPECT_EQ(line->total, 7200);
  // Arc lengths along it, and beyond its ends (extrapolated from the end segments).
  struct Row {
    double s, x, y;
  };
  for (const Row& r :
       {Row{0, 0, 0}, Row{3600, 12.7, 0}, Row{7200, 25.4, 0}, Row{-720, -2.54, 0}, Row{7920, 27.94, 0}}) {
    const P q = At(line, r.s);
    EXPECT_NEAR(q.x, r.x, 1e-4) << r.s;
    EXPECT_NEAR(q.y, r.y, 1e-4) << r.s;
  }
  // A 3-4-5 polyline: nodes at 3 mm and 8 mm of arc.
  TXTCURV_PATH* bent = Path({{0, 0}, {3, 0}, {3, 4}}, false);
  TXTCURV_build(bent);
  EXPECT_EQ(bent->total, std::trunc(7 / kUnit));
  ASSERT_EQ(bent->count, 3);
  EXPECT_EQ(bent->points->next->arc, static_cast<int>(3 / kUnit));
  const P mid = At(bent, 5 / kUnit);
  EXPECT_NEAR(mid.x, 3, 4e-3);
  EXPECT_NEAR(mid.y, 2, 4e-3);
  // The start offset is added to every arc length.
  bent->start_offset = 1 / kUnit;
  const P shifted = At(bent, 0);
  EXPECT_NEAR(shifted.x, 1, 4e-3);
}

TEST_F(TextPath, OffsetsGoAcrossThePath) {
  TXTCURV_PATH* line = Path({{0, 0}, {25.4, 0}}, false);
  // Positive offsets lie to the left of travel, on vertical paths to the right.
  P q = At(line, 3600, 720);
  EXPECT_NEAR(q.x, 12.7, 1e-4);
  EXPECT_NEAR(q.y, 2.54, 1e-4);
  line->vertical = 1;
  q = At(line, 3600, 720);
  EXPECT_NEAR(q.y, -2.54, 1e-4);
  // At a right-angle corner the normal is the mean of both segments' normals.
  TXTCURV_PATH* corner = Path({{0, 0}, {10, 0}, {10, 10}}, false);
  float n[2];
  double x, y, f;
  ASSERT_NE(TXTCURV_locate(corner, 10 / kUnit, &x, &y, n, &f), nullptr);
  EXPECT_NEAR(n[0], std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(n[1], -std::sqrt(0.5), 1e-3);
}

TEST_F(TextPath, ClosedPathsWrap) {
  TXTCURV_PATH* square = Path({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  TXTCURV_build(square);
  EXPECT_EQ(square->total, std::trunc(40 / kUnit));

  for (double s : {10.0, 1500.0, 5000.0}) {
    const P a = At(square, s), b = At(square, square->total + s), c = At(square, s - square->total);
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.x, c.x, 1e-4);
    EXPECT_NEAR(a.y, c.y, 1e-4);
  }
  // Arc lengths many turns away, and an arc length that is no number (none found).
  const P near = At(square, 10), far = At(square, 1e9 * square->total + 10),
          back = At(square, -3e8 * square->total + 10);
  EXPECT_NEAR(far.x, near.x, 1e-4);
  EXPECT_NEAR(far.y, near.y, 1e-4);
  EXPECT_NEAR(back.x, near.x, 1e-4);
  double x, y;
  EXPECT_EQ(TXTCURV_point(square, NAN, 0, &x, &y), nullptr);
  // The closing segment runs from the last corner back to the first.
  const P closing = At(square, 35 / kUnit);
  EXPECT_NEAR(closing.x, 0, 4e-3);  // arc lengths are whole text units
  EXPECT_NEAR(closing.y, 5, 4e-3);
}

TEST_F(TextPath, CharactersOnACircle) {
  // A circle of radius 20 mm as four cubics: characters placed at arc lengths stand on the
  // circle at the angle of the arc, turned along its tangent.
  OBJ* c = CNT_new_curve();
  const double r = 20, k = 0.5522847498 * r;
  CNT_moveto(c, LWQ_FPoint{20, 0});
  CNT_curveto(c, LWQ_FPoint{20, static_cast<float>(k)}, LWQ_FPoint{static_cast<float>(k), 20}, LWQ_FPoint{0, 20});
  CNT_curveto(c, LWQ_FPoint{static_cast<float>(-k), 20}, LWQ_FPoint{-20, static_cast<float>(k)}, LWQ_FPoint{-20, 0});
  CNT_curveto(c, LWQ_FPoint{-20, static_cast<float>(-k)}, LWQ_FPoint{static_cast<float>(-k), -20}, LWQ_FPoint{0, -20});
  CNT_curveto(c, LWQ_FPoint{static_cast<float>(k), -20}, LWQ_FPoint{20, static_cast<float>(-k)}, LWQ_FPoint{20, 0});
  CNT_close(c);
  TXTCURV_PATH* circle = Over(c);
  TXTCURV_build(circle);
  EXPECT_NEAR(circle->total * kUnit, 2 * M_PI * r, 0.05);
  for (double mm : {1.0, 10.0, 31.4, 50.0, 100.0}) {
    TXTCURV_CHAR ch{};
    ch.xmin = static_cast<int>(mm / kUnit);
    ch.xmax = ch.xmin + 200;
    ch.h = ch.xmin;
    ch.vs = ch.hs = 720;
    ch.font = 3;
    ch.code = 'A';
    TXTCURV_PLACEMENT out{};
    ASSERT_EQ(TXTCURV_place_char(circle, &ch, &out), 1);
    const double t = mm / r;  // radians along the circle, counter-clockwise from (20, 0)
    EXPECT_NEAR(out.x, r * std::cos(t), 0.03) << mm;
    EXPECT_NEAR(out.y, r * std::sin(t), 0.03) << mm;
    double expected = t * 180 / M_PI + 90;
    double d = std::remainder(out.angle - expected, 360.0);
    EXPECT_NEAR(d, 0, 2.0) << mm;  // the chords of the flattening turn 3.6 degrees
    EXPECT_NEAR(out.vs, 2.54, 1e-9);
    EXPECT_EQ(out.code, 'A');
  }
}

TEST_F(TextPath, CharacterPlacementCases) {
  TXTCURV_PATH* line = Path({{0, 0}, {0, 25.4}}, false);  // upwards
  // A box without width along the path: the character stands at its start point.
  TXTCURV_CHAR ch{};
  ch.xmin = ch.xmax = 1000;
  ch.h = 1500;
  ch.v = 0;
  ch.angle = 5;
  TXTCURV_PLACEMENT out{};
  ASSERT_EQ(TXTCURV_place_char(line, &ch, &out), 1);
  EXPECT_NEAR(out.y, 1000 * kUnit, 1e-4);
  EXPECT_NEAR(out.angle, 5, 1e-9);  // no direction between equal ends
  // With a width the origin is at H between the box ends; the angle follows the path.
  ch.xmax = 2000;
  ASSERT_EQ(TXTCURV_place_char(line, &ch, &out), 1);
  EXPECT_NEAR(out.y, 1500 * kUnit, 1e-4);
  EXPECT_NEAR(out.angle, 95, 1e-4);
  // A vertical path turns the angle by -90 degrees and uses the box's y range and V.
  line->vertical = 1;
  ch.ymin = 1000;
  ch.ymax = 2000;
  ch.v = 1200;
  ch.h = 0;
  ASSERT_EQ(TXTCURV_place_char(line, &ch, &out), 1);
  EXPECT_NEAR(out.y, 1200 * kUnit, 1e-4);
  EXPECT_NEAR(out.angle, 5, 1e-4);
}

TEST_F(TextPath, AreaBoxAndTraces) {
  TXTCURV_PATH* square = Path({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  const LWQ_FBox b = TXTCURV_bbox(square, 720, -1440);
  const double grow = 1440 * 1.4142135623730951 * kUnit;
  EXPECT_NEAR(b.xmin, -grow, 1e-4);
  EXPECT_NEAR(b.xmax, 10 + grow, 1e-4);
  struct Trace {
    std::vector<P> pts;
  } t;
  auto move = [](double x, double y, void* d) { static_cast<Trace*>(d)->pts = {P{x, y}}; };
  auto line = [](double x, double y, void* d) { static_cast<Trace*>(d)->pts.push_back(P{x, y}); };
  // From 5 mm to 15 mm: the start, the corner at (10, 0), the end.
  TXTCURV_trace(square, 0, 15 / kUnit, 5 / kUnit, move, line, &t);
  ASSERT_EQ(t.pts.size(), 3u);
  EXPECT_NEAR(t.pts[1].x, 10, 1e-4);
  EXPECT_NEAR(t.pts[1].y, 0, 1e-4);
  EXPECT_NEAR(t.pts[2].y, 5, 4e-3);
  // A range within one segment that wraps past the closing point goes all the way round.
  square->start_offset = 2 / kUnit;
  TXTCURV_trace(square, 0, 37 / kUnit, (37 + 40) / kUnit - 100, move, line, &t);
  EXPECT_EQ(t.pts.size(), 6u);
  // An offset moves the polyline across the path (inward here: left of travel), along the
  // normals interpolated between the nodes'.
  square->start_offset = 0;
  TXTCURV_trace(square, 720, 5 / kUnit, 15 / kUnit, move, line, &t);
  ASSERT_EQ(t.pts.size(), 3u);
  EXPECT_NEAR(t.pts[0].x, 5, 4e-3);
  EXPECT_NEAR(t.pts[0].y, 2.54, 1e-3);
  EXPECT_NEAR(t.pts[1].x, 10 - 2.54 * std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(t.pts[1].y, 2.54 * std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(t.pts[2].x, 10 - 2.54, 1e-3);
}

TEST_F(TextPath, DegeneratePaths) {
  // One point: every arc length is that point.
  TXTCURV_PATH* dot = Path({{3, 4}}, false);
  const P q = At(dot, 5000);
  EXPECT_NEAR(q.x, 3, 1e-6);
  EXPECT_NEAR(q.y, 4, 1e-6);
  TXTCURV_build(dot);
  EXPECT_EQ(dot->total, 0);
  // Repeated points give no segment of their own (no normal from a zero length).
  TXTCURV_PATH* repeated = Path({{0, 0}, {0, 0}, {10, 0}, {10, 0}}, false);
  TXTCURV_build(repeated);
  EXPECT_EQ(repeated->count, 2);
  float n[2];
  double x, y;
  ASSERT_NE(TXTCURV_locate(repeated, 100, &x, &y, n, nullptr), nullptr);
  EXPECT_TRUE(std::isfinite(n[0]) && std::isfinite(n[1]));
  // A path without points raises 4297.
  TXTCURV_PATH* none = Over(CNT_new_vector(1));
  EXPECT_EQ(setoptest::Raised([&] { TXTCURV_build(none); }), 4297);
}

}  // namespace
