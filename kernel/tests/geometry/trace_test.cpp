// Bitmap tracing: the edge cases of the corner rule and the modes as a table, the order of the
// boundaries, the placement matrix, run-list and one-bit bitmaps alike, and Ghostscript as the
// peer: seeded bitmaps traced under both corner rules (and the two measuring modes) and filled
// back by Ghostscript give exactly their pixels.
#include "geometry/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"
#include "gs_fill_util.h"
#include "kernel_test_util.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

class Trace : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
};

using Polygons = std::vector<std::vector<LWQ_FPoint>>;

// A one-bit bitmap of the rows ('#' ink) with its first row and column at the origin given.
LWQ_TBitmap* Bitmap(const std::vector<std::string>& rows, int row0 = 0, int column0 = 0) {
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  LWQ_TBitmap* b = LWQ_BitmapNew(row0, row0 + h - 1, column0, column0 + w - 1);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      if (rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '#') LWQ_BitmapSetPixel(b, row0 + r, column0 + c);
  return b;
}

// The contours the tracer emits, checking that every one is moved to, lined and closed.
Polygons Traced(const LWQ_TBitmap* b, int mode, const LWQ_TMatrix* m = nullptr) {
  struct Sink {
    Polygons out;
    bool open = false;
  } sink;
  const TRACE_OUTPUT output{[](void* u, LWQ_FPoint p) {
                              Sink* s = static_cast<Sink*>(u);
                              EXPECT_FALSE(s->open);
                              s->out.push_back({p});
                              s->open = true;
                            },
                            [](void* u, LWQ_FPoint p) {
                              Sink* s = static_cast<Sink*>(u);
                              EXPECT_TRUE(s->open);
                              s->out.back().push_back(p);
                            },
                            [](void* u) {
                              Sink* s = static_cast<Sink*>(u);
                              EXPECT_TRUE(s->open);
                              s->open = false;
                            },
                            &sink};
  TRACE_bitmap(b, m, &output, mode);
  EXPECT_FALSE(sink.open);
  return sink.out;
}

double Area(const std::vector<LWQ_FPoint>& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const LWQ_FPoint& u = p[i];
    const LWQ_FPoint& v = p[(i + 1) % p.size()];
    a += static_cast<double>(u.x) * v.y - static_cast<double>(v.x) * u.y;
  }
  return a / 2;
}

// Every point is a corner: the edges are axis-parallel, not empty, and turn at each point.
void ExpectRectilinearCorners(const std::vector<LWQ_FPoint>& p) {
  ASSERT_GE(p.size(), 4u);
  ASSERT_EQ(p.size() % 2, 0u);
  for (size_t i = 0; i < p.size(); ++i) {
    const LWQ_FPoint& a = p[(i + p.size() - 1) % p.size()];
    const LWQ_FPoint& b = p[i];
    const LWQ_FPoint& c = p[(i + 1) % p.size()];
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    EXPECT_TRUE((ux == 0) != (uy == 0)) << i;
    EXPECT_NE(ux * vy - uy * vx, 0) << i;
  }
}

TEST_F(Trace, CornerRuleAndModesAsATable) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    int mode;
    std::vector<double> areas;  // in the order traced
  };
  const std::vector<std::string> diagonal = {"#.", ".#"}, anti = {".#", "#."};
  const std::vector<std::string> ring = {"#####", "#...#", "#.#.#", "#...#", "#####"};
  const std::vector<Case> cases = {
      {"empty", {"...", "..."}, 0, {}},
      {"empty, measuring", {"...", "..."}, 2, {}},
      {"one pixel", {"...", ".#.", "..."}, 0, {1}},
      {"one pixel, joining", {"...", ".#.", "..."}, 1, {1}},
      {"diagonal apart", diagonal, 0, {1, 1}},
      {"diagonal joined", diagonal, 1, {2}},
      {"diagonal, longer outline", diagonal, 2, {2}},
      {"diagonal, shorter outline", diagonal, 3, {1, 1}},
      {"other diagonal apart", anti, 0, {1, 1}},
      {"other diagonal joined", anti, 1, {2}},
      {"other diagonal, longer", anti, 2, {2}},
      {"other diagonal, shorter", anti, 3, {1, 1}},
      {"ring with an island", ring, 0, {25, -9, 1}},
      {"ring with an island, joining", ring, 1, {25, -9, 1}},
      {"notch from below", {"###", "#.#"}, 0, {5}},
      {"staircase apart", {"#..", ".#.", "..#"}, 0, {1, 1, 1}},
      {"staircase joined", {"#..", ".#.", "..#"}, 1, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(c.mode));
    LWQ_TBitmap* b = Bitmap(c.rows);
    const Polygons traced = Traced(b, c.mode);
    ASSERT_EQ(traced.size(), c.areas.size());
    for (size_t i = 0; i < traced.size(); ++i) {
      EXPECT_DOUBLE_EQ(Area(traced[i]), c.areas[i]) << i;
      ExpectRectilinearCorners(traced[i]);
    }
    LWQ_BitmapFree(&b);
  }
}

TEST_F(Trace, OnePixelIsFourCornersAndTheMatrixMapsThem) {
  LWQ_TBitmap* b = Bitmap({"....", "..#."}, 10, 20);  // the pixel at row 11, column 22
  const Polygons plain = Traced(b, 0);
  ASSERT_EQ(plain.size(), 1u);
  const std::vector<std::pair<float, float>> corners = {{22, 11}, {23, 11}, {23, 12}, {22, 12}};
  ASSERT_EQ(plain[0].size(), corners.size());
  for (size_t i = 0; i < corners.size(); ++i) {
    EXPECT_EQ(plain[0][i].x, corners[i].first);
    EXPECT_EQ(plain[0][i].y, corners[i].second);
  }
  LWQ_TMatrix m;
  m.a = 2;
  m.d = 2;
  m.tx = 5;
  m.ty = -3;
  const Polygons scaled = Traced(b, 2, &m);
  ASSERT_EQ(scaled.size(), 1u);
  for (size_t i = 0; i < corners.size(); ++i) {
    EXPECT_EQ(scaled[0][i].x, 2 * corners[i].first + 5);
    EXPECT_EQ(scaled[0][i].y, 2 * corners[i].second - 3);
  }
  // A run-list bitmap of the same pixels traces the same.
  LWQ_TBitmap* runs = LWQ_BitmapToRuns(b);
  ASSERT_NE(runs, nullptr);
  const Polygons from_runs = Traced(runs, 0);
  ASSERT_EQ(from_runs.size(), 1u);
  for (size_t i = 0; i < corners.size(); ++i) {
    EXPECT_EQ(from_runs[0][i].x, plain[0][i].x);
    EXPECT_EQ(from_runs[0][i].y, plain[0][i].y);
  }
  LWQ_BitmapFree(&runs);
  LWQ_BitmapFree(&b);
  // No bitmap: nothing; a mode outside 0 to 3: the tracer refuses.
  EXPECT_TRUE(Traced(nullptr, 0).empty());
  LWQ_TBitmap* one = Bitmap({"#"});
  const TRACE_OUTPUT none{nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(RaisedCode([&] { TRACE_bitmap(one, nullptr, &none, 4); }), kLWQ_ErrorAssertion);
  LWQ_BitmapFree(&one);
}

TEST_F(Trace, RingGivesItsOutlineFirstThenTheHole) {
  LWQ_TBitmap* b = Bitmap({"......", ".####.", ".#..#.", ".####.", "......"});
  OBJ* contours = TRACE_bitmap_to_contours(b, nullptr);
  ASSERT_NE(contours, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(contours));
  // Each contour goes first into the result: the hole, traced last, is the first child.
  std::vector<double> areas;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, contours);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    EXPECT_TRUE(CNT_is_closed(c));
    EXPECT_EQ(CNT_count(c), 4);
    std::vector<LWQ_FPoint> p;
    for (int i = 0; i < CNT_count(c); ++i) p.push_back(CNT_point(c, i));
    areas.push_back(Area(p));
  }
  EXPECT_EQ(areas, (std::vector<double>{-2, 12}));
  OBJ_delete(&contours);
  // Without set pixels: an empty contour object.
  LWQ_TBitmap* blank = Bitmap({"...", "..."});
  OBJ* empty = TRACE_bitmap_to_contours(blank, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(empty), 0);
  OBJ_delete(&empty);
  LWQ_BitmapFree(&blank);
  // A bitmap object: its matrix places the outline, its attributes go with it.
  LWQ_TMatrix m;
  m.a = 0.5;
  m.d = 0.25;
  OBJ* bmp = BMPOBJ_new(&m, b);
  OBJ* outline = TRACE_object_to_contours(bmp);
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(outline), 2);
  OBJ* first = nullptr;
  CNTOBJ_contour_iter_first(&it, outline);
  ASSERT_TRUE(CNTOBJ_contour_iter_next(&it, &first));
  EXPECT_FLOAT_EQ(CNT_point(first, 0).x, 1.0f);  // the hole's corner (2, 2)
  EXPECT_FLOAT_EQ(CNT_point(first, 0).y, 0.5f);
  EXPECT_EQ(OBJ_get_attributes(outline), nullptr);
  OBJ_delete(&outline);
  OBJ_delete(&bmp);
  EXPECT_EQ(TRACE_object_to_contours(nullptr), nullptr);
}

// Ghostscript fills the traced outlines back (non-zero and even-odd): exactly the pixels, for
// seeded bitmaps of several densities, under both corner rules and both measuring modes.
TEST_F(Trace, TracedBitmapsFillBackToTheirPixelsInGhostscript) {
  if (!GhostscriptAvailable()) GTEST_SKIP() << "Ghostscript is not installed";
  const std::string folder = ::testing::TempDir();
  std::mt19937 random(4107);
  int seed = 0;
  for (const int density : {15, 45, 55, 80}) {
    const int w = 31 + density % 7, h = 19 + density % 5;
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (auto& r : rows)
      for (char& c : r) c = static_cast<int>(random() % 100) < density ? '#' : '.';
    LWQ_TBitmap* b = Bitmap(rows);
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE("density " + std::to_string(density) + " mode " + std::to_string(mode));
      const Polygons traced = Traced(b, mode);
      double area = 0;
      for (const auto& p : traced) {
        ExpectRectilinearCorners(p);
        area += Area(p);
      }
      EXPECT_DOUBLE_EQ(area, static_cast<double>(LWQ_BitmapCount(b)));
      for (const char* rule : {"fill", "eofill"}) {
        SCOPED_TRACE(rule);
        const std::vector<std::string> filled =
            GhostscriptFill(traced, w, h, rule, folder + "/trace_" + std::to_string(seed++));
        ASSERT_EQ(filled.size(), static_cast<size_t>(h));
        EXPECT_EQ(filled, rows);
      }
    }
    LWQ_BitmapFree(&b);
  }
}

// The rule decides the number of boundaries only where pixels touch at a corner: joining never
// gives more contours than keeping apart, and a checkerboard is one region or all its squares.
TEST_F(Trace, CheckerboardIsOneRegionOrEverySquare) {
  std::vector<std::string> rows(6, std::string(8, '.'));
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c)
      if ((r + c) % 2 == 0) rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = '#';
  LWQ_TBitmap* b = Bitmap(rows);
  EXPECT_EQ(Traced(b, 0).size(), 24u);
  const Polygons joined = Traced(b, 1);
  double area = 0;
  for (const auto& p : joined) area += Area(p);
  EXPECT_DOUBLE_EQ(area, 24);
  EXPECT_LT(joined.size(), 24u);
  LWQ_BitmapFree(&b);
}

int CancelReport(double) { return 0; }
void ShowProgress(int) {}

// A cancel at a progress step of the trace leaves nothing behind (the sanitizer checks the
// memory) and ends the progress range.
TEST_F(Trace, ACancelLeavesNothingBehind) {
  std::vector<std::string> rows(40, std::string(30, '.'));
  for (size_t r = 0; r < rows.size(); r += 2) rows[r] = "#.#.#.##.##.###...#######.#.#.";
  LWQ_TBitmap* b = Bitmap(rows);
  WT_HOOKS hooks{};
  hooks.report = &CancelReport;
  hooks.start = &ShowProgress;
  WT_set_hooks(&hooks);
  WT_init(10);
  // The progress display appears once its delay has passed; from then on a report cancels.
  const long start = LWQ_ElapsedTime();
  while (LWQ_ElapsedTime() - start < 25) {
  }
  EXPECT_EQ(RaisedCode([&] {
              OBJ* o = TRACE_bitmap_to_contours(b, nullptr);
              OBJ_delete(&o);
            }),
            kLWQ_ErrorCancelled);
  EXPECT_EQ(WT_depth(), 0);
  WT_set_hooks(nullptr);
  WT_init(2);
  OBJ* o = TRACE_bitmap_to_contours(b, nullptr);
  EXPECT_GT(CNTOBJ_contour_count(o), 0);
  OBJ_delete(&o);
  WT_end_time();
  LWQ_BitmapFree(&b);
}

}  // namespace
