// Warp grids: the record, the three evaluation modes against bilinear values computed
// directly, extrapolation, segments, resampling, the size limits through the configuration
// database, composition and the save stack.
#include "compositing/warppoint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "reuse/rdb.h"

namespace fs = std::filesystem;

namespace {

// A grid of rows x columns points from a function of (row, column).
template <typename F>
LWQ_FPoint* Points(int rows, int columns, F f) {
  auto* p = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof(LWQ_FPoint) * rows * columns));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) p[r * columns + c] = f(r, c);
  return p;
}

template <typename FS, typename FD>
VGRID* Grid(int sr, int sc, FS src, int dr, int dc, FD dst) {
  VGRID* g = VGRID_new();
  g->source_rows = sr;
  g->source_columns = sc;
  g->source = Points(sr, sc, src);
  g->destination_rows = dr;
  g->destination_columns = dc;
  g->destination = Points(dr, dc, dst);
  return g;
}

// A regular source of cells 10 x 10 from (0, 0).
LWQ_FPoint Regular(int r, int c) { return {10.0f * c, 10.0f * r}; }
// A smooth distortion of the regular grid.
LWQ_FPoint Bent(int r, int c) {
  return {10.0f * c + 2.0f * std::sin(0.7f * r), 10.0f * r + 1.5f * std::cos(0.4f * c) + 0.3f * c};
}

struct Config : public ::testing::Test {
  void SetUp() override {
    folder = fs::temp_directory_path() / ("warppoint-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ASSERT_EQ(cfg_open((folder / "qx.cfg").string().c_str()), 1);
  }
  void TearDown() override {
    cfg_close();
    fs::remove_all(folder);
  }
  fs::path folder;
};

// The bilinear image of (x, y) in the regular source's cell, computed directly.
void Expected(const VGRID* g, double x, double y, double* ox, double* oy) {
  const int c = std::min(int(x / 10.0), g->destination_columns - 2);
  const int r = std::min(int(y / 10.0), g->destination_rows - 2);
  const double w = x / 10.0 - c, v = y / 10.0 - r;
  auto at = [&](int rr, int cc) { return g->destination[rr * g->destination_columns + cc]; };
  *ox = (1 - v) * ((1 - w) * at(r, c).x + w * at(r, c + 1).x) + v * ((1 - w) * at(r + 1, c).x + w * at(r + 1, c + 1).x);
  *oy = (1 - v) * ((1 - w) * at(r, c).y + w * at(r, c + 1).y) + v * ((1 - w) * at(r + 1, c).y + w * at(r + 1, c + 1).y);
}

}  // namespace

TEST(WarpGrid, NewCopyDeleteAndSize) {
  VGRID* g = VGRID_new();
  EXPECT_DOUBLE_EQ(g->tolerance_a, 0.33);
  EXPECT_DOUBLE_EQ(g->tolerance_b, 0.1);
  EXPECT_EQ(g->source, nullptr);
  EXPECT_EQ(VGRID_memory_size(nullptr), 0u);
  EXPECT_EQ(VGRID_memory_size(g), sizeof(VGRID));
  VGRID_delete(&g);
  EXPECT_EQ(g, nullptr);

  g = Grid(3, 4, Regular, 2, 2, Regular);
  EXPECT_EQ(VGRID_memory_size(g), sizeof(VGRID) + 8u * 16u);
  VGRID* c = nullptr;
  VGRID_copy(g, &c);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->source, g->source);
  EXPECT_EQ(c->source[11], g->source[11]);
  VGRID_delete(&g);
  EXPECT_FLOAT_EQ(c->source[11].x, 30.0f);  // a deep copy
  VGRID_delete(&c);
}

TEST(WarpGrid, FastModeIdentityAndClamp) {
  VGRID* g = Grid(2, 2, Regular, 2, 2, Regular);
  VGRID_begin(g);
  for (double x : {0.0, 2.5, 7.0, 10.0})
    for (double y : {0.0, 5.0, 9.75}) {
      double px = x, py = y;
      VGRID_warp_point(g, &px, &py);
      EXPECT_NEAR(px, x, 1e-9);
      EXPECT_NEAR(py, y, 1e-9);
    }
  // Outside the rectangle the fast mode pulls points to its border.
  double px = -5, py = 30;
  VGRID_warp_point(g, &px, &py);
  EXPECT_NEAR(px, 0.0, 1e-9);
  EXPECT_NEAR(py, 10.0, 1e-9);
  VGRID_end(g);
  VGRID_delete(&g);
}

TEST(WarpGrid, RectilinearAndGeneralModesAreBilinear) {
  // Rectilinear source: the cells are found by binary search; a sheared source goes through
  // the ring search and the inverse bilinear map and must give the same images.
  VGRID* g = Grid(5, 6, Regular, 5, 6, Bent);
  ASSERT_EQ(VGRID_is_rectilinear(g), 1);
  auto shear = [](int r, int c) { return LWQ_FPoint{10.0f * c + 3.0f * r, 10.0f * r}; };
  VGRID* h = Grid(5, 6, shear, 5, 6, Bent);
  ASSERT_EQ(VGRID_is_rectilinear(h), 0);
  VGRID_begin(g);
  VGRID_begin(h);  // nested
  for (double x = 0.5; x < 50; x += 3.7)
    for (double y = 0.25; y < 40; y += 2.9) {
      double ex, ey;
      Expected(g, x, y, &ex, &ey);
      double px = x, py = y;
      VGRID_warp_point(g, &px, &py);
      EXPECT_NEAR(px, ex, 1e-4);
      EXPECT_NEAR(py, ey, 1e-4);
      // The same relative place in the sheared source.
      double qx = x + 0.3 * y, qy = y;
      VGRID_warp_point(h, &qx, &qy);
      EXPECT_NEAR(qx, ex, 1e-3) << x << "," << y;
      EXPECT_NEAR(qy, ey, 1e-3) << x << "," << y;
    }
  VGRID_end(h);
  VGRID_end(g);
  VGRID_delete(&g);
  VGRID_delete(&h);
}

TEST(WarpGrid, ExtrapolationFromTheBorder) {
  // Destination = source scaled by 2: a point 5 units left of the source's left border goes
  // 10 units left of the destination's; the rectilinear mode extrapolates the border cell.
  auto twice = [](int r, int c) { return LWQ_FPoint{20.0f * c, 20.0f * r}; };
  auto shear = [](int r, int c) { return LWQ_FPoint{10.0f * c + 1.0f * r, 10.0f * r}; };
  auto shear2 = [](int r, int c) { return LWQ_FPoint{20.0f * c + 2.0f * r, 20.0f * r}; };
  VGRID* g = Grid(3, 3, shear, 3, 3, shear2);
  VGRID_begin(g);
  double x = -5.0, y = 10.0;  // left of the edge (1,0)-(2,0) at x = 1..2
  VGRID_warp_point(g, &x, &y);
  EXPECT_NEAR(x, -10.0, 0.1);
  EXPECT_NEAR(y, 20.0, 0.3);
  VGRID_end(g);
  VGRID_delete(&g);
  g = Grid(3, 3, Regular, 3, 3, twice);
  VGRID_begin(g);
  x = -5.0;
  y = 5.0;
  VGRID_warp_point(g, &x, &y);
  EXPECT_NEAR(x, -10.0, 1e-9);
  EXPECT_NEAR(y, 10.0, 1e-9);
  VGRID_end(g);
  VGRID_delete(&g);
}

TEST(WarpGrid, QuadMapping) {
  const LWQ_FPoint unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const LWQ_FPoint quad[4] = {{0, 0}, {4, 1}, {5, 6}, {-1, 3}};
  double x, y;
  VGRID_map_in_quad(quad, unit, 0, 0, &x, &y);
  EXPECT_NEAR(x, 0, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
  VGRID_map_in_quad(quad, unit, 5, 6, &x, &y);
  EXPECT_NEAR(x, 1, 1e-9);
  EXPECT_NEAR(y, 1, 1e-9);
  // The bilinear point at (v, w) = (0.25, 0.5) maps back to (w, v).
  const double v = 0.25, w = 0.5;
  const double px = (1 - v) * ((1 - w) * 0 + w * 4) + v * ((1 - w) * -1 + w * 5);
  const double py = (1 - v) * ((1 - w) * 0 + w * 1) + v * ((1 - w) * 3 + w * 6);
  VGRID_map_in_quad(quad, unit, px, py, &x, &y);
  EXPECT_NEAR(x, w, 1e-9);
  EXPECT_NEAR(y, v, 1e-9);
  // Degenerate quads: all x equal (w = 0.5), all y equal (v = 0.5).
  const LWQ_FPoint vertical[4] = {{2, 0}, {2, 0}, {2, 10}, {2, 10}};
  VGRID_map_in_quad(vertical, unit, 2, 2.5, &x, &y);
  EXPECT_NEAR(x, 0.5, 1e-9);
  EXPECT_NEAR(y, 0.25, 1e-9);
  const LWQ_FPoint horizontal[4] = {{0, 3}, {8, 3}, {8, 3}, {0, 3}};
  VGRID_map_in_quad(horizontal, unit, 6, 3, &x, &y);
  EXPECT_NEAR(x, 0.75, 1e-9);
  EXPECT_NEAR(y, 0.5, 1e-9);
}

TEST(WarpGrid, SegmentsAreCutAtTheCellBorder) {
  auto twice = [](int r, int c) { return LWQ_FPoint{20.0f * c, 20.0f * r}; };
  VGRID* g = Grid(3, 3, Regular, 3, 3, twice);
  VGRID_begin(g);
  LWQ_FPoint a{2, 5}, b{18, 5};
  VGRID_warp_segment(g, &a, &b);
  EXPECT_FLOAT_EQ(a.x, 4.0f);
  EXPECT_FLOAT_EQ(b.x, 20.0f);  // cut at x = 10, warped
  EXPECT_FLOAT_EQ(b.y, 10.0f);
  // From the cut point on: the next cell's border.
  a = {10, 5};
  b = {18, 5};
  VGRID_warp_segment(g, &a, &b);
  EXPECT_FLOAT_EQ(a.x, 20.0f);
  EXPECT_FLOAT_EQ(b.x, 36.0f);
  // Inside one cell: b is kept.
  a = {1, 1};
  b = {4, 3};
  VGRID_warp_segment(g, &a, &b);
  EXPECT_FLOAT_EQ(b.x, 8.0f);
  EXPECT_FLOAT_EQ(b.y, 6.0f);
  VGRID_end(g);
  VGRID_delete(&g);
}

TEST(WarpGrid, ContainsSeamAndBoxes) {
  VGRID* g = Grid(4, 4, Regular, 4, 4, Regular);
  EXPECT_EQ(VGRID_source_contains(g, 15, 15), 1);
  EXPECT_EQ(VGRID_source_contains(g, 31, 5), 0);
  LWQ_FBox in = LWQ_BoxSet(1, 29, 1, 29), out = LWQ_BoxSet(1, 35, 1, 29);
  EXPECT_EQ(VGRID_contains_box(g, &in), 1);
  EXPECT_EQ(VGRID_contains_box(g, &out), 0);
  LWQ_FBox b;
  VGRID_source_box(&b, g);
  EXPECT_EQ(b, LWQ_BoxSet(0, 30, 0, 30));
  // The seam: on a first-column or first-row border and on a last-column or last-row border.
  EXPECT_EQ(VGRID_on_seam(g, {0, 30}), 1);   // corner: first column, last row
  EXPECT_EQ(VGRID_on_seam(g, {0, 10}), 0);   // first column only
  EXPECT_EQ(VGRID_on_seam(g, {30, 0}), 1);   // first row, last column
  EXPECT_EQ(VGRID_on_seam(g, {15, 10}), 0);  // inside
  LWQ_TMatrix m;
  m.tx = 5;
  m.a = 2;
  VGRID_transform_destination(g, &m);
  VGRID_destination_box(&b, g);
  EXPECT_EQ(b, LWQ_BoxSet(0, 30, 5, 65));
  VGRID_delete(&g);
}

TEST(WarpGrid, PeriodicWrap) {
  VGRID* g = Grid(3, 4, Regular, 3, 4, Bent);
  g->periodic = 1;
  VGRID_begin(g);
  for (double x : {2.0, 13.5, 27.0}) {
    double x1 = x, y1 = 7, x2 = x + 30, y2 = 7, x3 = x - 60, y3 = 7;
    VGRID_warp_point(g, &x1, &y1);
    VGRID_warp_point(g, &x2, &y2);
    VGRID_warp_point(g, &x3, &y3);
    EXPECT_NEAR(x1, x2, 1e-9);
    EXPECT_NEAR(y1, y2, 1e-9);
    EXPECT_NEAR(x1, x3, 1e-9);
  }
  VGRID_end(g);
  VGRID_delete(&g);
}

TEST(WarpGrid, ResampleKeepsTheSurface) {
  LWQ_FPoint* p = Points(3, 3, Bent);
  LWQ_FPoint* q = nullptr;
  VGRID_resample(p, 3, 3, &q, 5, 7);
  ASSERT_NE(q, nullptr);
  // Corners stay; the middle of the new grid is the middle of the old one.
  EXPECT_NEAR(q[0].x, p[0].x, 1e-4);
  EXPECT_NEAR(q[34].y, p[8].y, 1e-4);
  EXPECT_NEAR(q[2 * 7 + 3].x, p[4].x, 1e-4);
  EXPECT_NEAR(q[2 * 7 + 3].y, p[4].y, 1e-4);
  LWQ_Free(p, 0);
  LWQ_Free(q, 0);
}

TEST(WarpGrid, BeginMatchesSizesByLeastCommonMultiple) {
  VGRID* g = Grid(3, 3, Regular, 5, 5, [](int r, int c) { return LWQ_FPoint{5.0f * c, 5.0f * r}; });
  VGRID_begin(g);
  EXPECT_EQ(g->source_rows, 5);
  EXPECT_EQ(g->source_columns, 5);
  EXPECT_EQ(g->destination_rows, 5);
  double x = 13, y = 7;
  VGRID_warp_point(g, &x, &y);
  EXPECT_NEAR(x, 13, 1e-4);
  EXPECT_NEAR(y, 7, 1e-4);
  VGRID_end(g);
  VGRID_delete(&g);
}

TEST(WarpGrid, RefusedStates) {
  LWQ_TExceptionModeScope mode(1);
  VGRID* g = Grid(2, 2, Regular, 2, 2, Regular);
  for (int i = 0; i < kVGRID_StackDepth; ++i) VGRID_begin(g);
  EXPECT_THROW(VGRID_begin(g), LWQ_EKernelError);
  for (int i = 0; i < kVGRID_StackDepth; ++i) VGRID_end(g);
  EXPECT_THROW(VGRID_end(g), LWQ_EKernelError);
  EXPECT_EQ(LWQ_LastRaise()->code, 4297);
  VGRID_delete(&g);
  // Grids under 2 x 2 points.
  g = Grid(1, 3, Regular, 2, 2, Regular);
  EXPECT_THROW(VGRID_begin(g), LWQ_EKernelError);
  VGRID_delete(&g);
  g = VGRID_new();
  EXPECT_THROW(VGRID_begin(g), LWQ_EKernelError);
  VGRID_delete(&g);
}

TEST_F(Config, LimitSizeAndIds) {
  VGRID* g = Grid(2, 2, Regular, 300, 300, Regular);
  testing::internal::CaptureStdout();
  EXPECT_GT(VGRID_memory_size(g), 90000u * 8u);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("VGRID : 300 x 300 grid detected"), std::string::npos);
  VGRID_limit_size(g);
  EXPECT_EQ(g->destination_rows, 100);
  EXPECT_EQ(g->destination_columns, 100);
  EXPECT_EQ(g->source_rows, 2);
  EXPECT_NEAR(g->destination[99 * 100 + 99].x, 2990.0f, 1e-2);
  VGRID_delete(&g);
  // Settings from the configuration.
  ASSERT_EQ(cfg_set(kVGRID_Section, "toobig", "100"), 1);
  ASSERT_EQ(cfg_set(kVGRID_Section, "optimal", "36"), 1);
  g = Grid(21, 5, Regular, 2, 2, Regular);
  VGRID_limit_size(g);
  EXPECT_EQ(g->source_rows, 12);  // int(sqrt(21 * 36 / 5))
  EXPECT_EQ(g->source_columns, 2);
  VGRID_delete(&g);
  // The common grid of 97 x 97 and 89 x 89 points (1057 x 1057) is cut down to one size.
  ASSERT_EQ(cfg_set(kVGRID_Section, "toobig", "40000"), 1);
  ASSERT_EQ(cfg_set(kVGRID_Section, "optimal", "10000"), 1);
  g = Grid(97, 97, Regular, 89, 89, Regular);
  VGRID_match_sizes(g);
  EXPECT_EQ(g->source_rows, 100);
  EXPECT_EQ(g->source_columns, 100);
  EXPECT_EQ(g->destination_rows, 100);
  EXPECT_EQ(g->destination_columns, 100);
  VGRID_delete(&g);

  g = VGRID_new();
  VGRID_assign_id(g);
  EXPECT_EQ(g->id, 0);
  const char* v = nullptr;
  ASSERT_EQ(cfg_get(kVGRID_Section, "idnr", &v), 1);
  EXPECT_STREQ(v, "1");
  VGRID_assign_id(g);
  EXPECT_EQ(g->id, 1);
  VGRID_delete(&g);
}

TEST(WarpGrid, ComposeWarpsTheOtherDestination) {
  auto twice = [](int r, int c) { return LWQ_FPoint{20.0f * c, 20.0f * r}; };
  VGRID* g = Grid(3, 3, Regular, 3, 3, twice);
  VGRID* other = nullptr;
  VGRID_compose(g, &other);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->destination[8], g->destination[8]);
  VGRID_delete(&other);
  // A smaller other is resampled to the grid's destination size, moved to the origin and
  // warped: offset regular points become the doubled ones.
  other = Grid(2, 2, Regular, 2, 2, [](int r, int c) { return LWQ_FPoint{100.0f + 20.0f * c, 50.0f + 20.0f * r}; });
  VGRID_compose(g, &other);
  EXPECT_EQ(other->destination_rows, 3);
  EXPECT_EQ(other->source_columns, 3);
  EXPECT_NEAR(other->destination[8].x, 40.0f, 1e-4);
  EXPECT_NEAR(other->destination[4].y, 20.0f, 1e-4);
  VGRID_delete(&other);
  VGRID_delete(&g);
}
