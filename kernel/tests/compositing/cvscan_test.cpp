// The scan converter on its real path: random polygons, curved shapes and the glyph outlines of
// NimbusSans and DejaVu Sans (through FreeType) against a winding
// number computed per pixel centre under all eight rules, against Cairo filling the same paths
// with antialiasing off, the touching mode, the run-list and bitmap outputs, clipping,
// hostile coordinates, the progress hook and the save stack.
#include "compositing/cvscan.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"
#include "compositing/scan_test_util.h"

namespace {

// The pixels the converter reports, as a grid over the clip.
struct Grid {
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
  std::vector<std::uint8_t> on;
  std::vector<int> rows;  // rows the row function got
  int row = 0;
  int spans = 0;
  bool bad = false;  // a span outside the clip or on a row not announced
  void Reset(int ry0, int ry1, int rx0, int rx1) {
    *this = Grid{};
    y0 = ry0;
    y1 = ry1;
    x0 = rx0;
    x1 = rx1;
    on.assign(size_t(ry1 - ry0) * size_t(rx1 - rx0), 0);
  }
  std::uint8_t& at(int r, int c) { return on[size_t(r - y0) * size_t(x1 - x0) + size_t(c - x0)]; }
};
Grid g;
void GridRow(int r) {
  g.rows.push_back(r);
  g.row = r;
}
void GridSpan(int a, int b) {
  ++g.spans;
  if (a > b || a < g.x0 || b >= g.x1 || g.row < g.y0 || g.row >= g.y1) {
    g.bad = true;
    return;
  }
  for (int c = a; c <= b; ++c) {
    if (g.at(g.row, c)) g.bad = true;  // spans of a row never overlap
    g.at(g.row, c) = 1;
  }
}

using namespace scantest;

void Fill(int rule, int y0, int y1, int x0, int x1) {
  g.Reset(y0, y1, x0, x1);
  CVSCAN_fill(rule, nullptr, GridRow, GridSpan, nullptr);
}

class ScanConverter : public ::testing::Test {
 protected:
  void SetUp() override {
    CVSCAN_init();
    CVSCAN_set_mode(2);
  }
  void TearDown() override {
    WT_set_hooks(nullptr);
    while (CVSCAN_save_depth() > 0) CVSCAN_restore(0);
    CVSCAN_init();
  }
};

TEST_F(ScanConverter, RandomPolygonsAgainstThePixelCentreWindingUnderEveryRule) {
  std::mt19937 rng(20261230);
  for (int round = 0; round < 40; ++round) {
    const Poly p = RandomPoly(rng, 1 + round % 3, 3 + round % 9, -20, 90);
    const int y0 = -7 + round % 5, y1 = 61, x0 = 3 - round % 11, x1 = 70;
    for (int rule = 0; rule < 8; ++rule) {
      CVSCAN_set_clip(y0, y1, x0, x1);
      Feed(p);
      Fill(rule, y0, y1, x0, x1);
      ASSERT_FALSE(g.bad) << round << " rule " << rule;
      int wrong = 0;
      for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c) {
          bool near = false;
          const bool want = Inside(rule, Winding(p, c + 0.5, r + 0.5, 1e-9, &near));
          if (!near && want != bool(g.at(r, c))) ++wrong;
        }
      ASSERT_EQ(wrong, 0) << "round " << round << " rule " << rule;
    }
  }
}

// Points on Cairo's grid of 1/256 pixel. Polygons: Cairo's pixels equal ours apart from
// centres within 1/128 pixel of an edge along their row or column (Cairo keeps an edge's x on its grid
// of 1/256 and steps it row by row, which can carry it one more step off) and from the thin
// regions between two edges within a pixel of each other. Curved
// paths: ours equal the winding of the path flattened to 1/256 of its parameter; for smooth
// curves Cairo's equal ours apart from centres within 1/32 pixel of the path (Cairo flattens
// curves itself, to a tolerance of its own).
TEST_F(ScanConverter, CairoFillsTheSamePixelsApartFromCentresNextToAnEdge) {
  std::mt19937 rng(65);
  std::uniform_real_distribution<double> u(-10, 130);
  // Not on a row's centre line: there the two rules of which end of an edge a row includes
  // differ (ours the lower, Cairo's the upper), a tie, not an error.
  const auto d = [&](std::mt19937& e) {
    const double v = std::round(u(e) * 256) / 256;
    return v - std::floor(v) == 0.5 ? v + 1.0 / 256 : v;
  };
  std::uniform_real_distribution<double> radius(3, 50);
  for (int round = 0; round < 30; ++round) {
    // Kinds: 0 polygons, 1 polygons with wild curves (loops, cusps), 2 ellipses of four arcs
    // beside polygons, as smooth as glyph outlines.
    const int kind = round % 3;
    const bool curves = kind != 0;
    std::vector<std::vector<double>> path;
    const int contours = 1 + round % 4;
    for (int k = 0; k < contours; ++k) {
      if (kind == 2 && k % 2 == 0) {
        const double cx = d(rng), cy = d(rng), rx = radius(rng), ry = radius(rng), q = 0.5523;
        const double s = k % 4 == 0 ? 1 : -1;  // either direction
        path.push_back({0, cx + rx, cy});
        path.push_back({2, cx + rx, cy + s * q * ry, cx + q * rx, cy + s * ry, cx, cy + s * ry});
        path.push_back({2, cx - q * rx, cy + s * ry, cx - rx, cy + s * q * ry, cx - rx, cy});
        path.push_back({2, cx - rx, cy - s * q * ry, cx - q * rx, cy - s * ry, cx, cy - s * ry});
        path.push_back({2, cx + q * rx, cy - s * ry, cx + rx, cy - s * q * ry, cx + rx, cy});
        path.push_back({3});
        continue;
      }
      path.push_back({0, d(rng), d(rng)});
      for (int i = 0; i < 3 + round % 5; ++i) {
        if (kind == 1 && (i + round) % 3 == 0)
          path.push_back({2, d(rng), d(rng), d(rng), d(rng), d(rng), d(rng)});
        else
          path.push_back({1, d(rng), d(rng)});
      }
      path.push_back({3});
    }
    const Poly fine = FinePoly(path);
    for (int evenOdd = 0; evenOdd < 2; ++evenOdd) {
      const int y0 = 0, y1 = 120, x0 = 0, x1 = 120;
      CVSCAN_set_clip(y0, y1, x0, x1);
      FeedPath(path);
      Fill(evenOdd ? 0 : 1, y0, y1, x0, x1);
      ASSERT_FALSE(g.bad);
      const std::vector<std::uint8_t> cairo = CairoFill(path, evenOdd, y0, y1, x0, x1);
      int differ = 0, wrong = 0;
      for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c) {
          const bool ours = g.at(r, c);
          if (curves) {
            bool near = false;
            const bool want = Inside(evenOdd ? 0 : 1, Winding(fine, c + 0.5, r + 0.5, 4e-3, &near));
            if (!near && want != ours) ++wrong;
          }
          if (bool(cairo[size_t(r) * 120 + size_t(c)]) != ours) {
            bool near = false;
            Winding(fine, c + 0.5, r + 0.5, curves ? 1.0 / 32 : 1.0 / 128, &near);
            // Where two edges pass within 1.5 pixels of the centre along its row (they cross or
            // run side by side), Cairo's converter misplaces the thin region between them: there
            // the exact winding, which ours matches (checked above), decides.
            if (!near && Crossings(fine, c + 0.5, r + 0.5, 1.5) < 2) ++differ;
          }
        }
      ASSERT_EQ(wrong, 0) << "round " << round << (evenOdd ? " even-odd" : " non-zero");
      // Cairo flattens wild curves coarsely: those are held to the exact winding only.
      if (kind != 1) {
        ASSERT_EQ(differ, 0) << "round " << round << (evenOdd ? " even-odd" : " non-zero");
      }
    }
  }
}

namespace {

// Glyph outlines through FreeType as paths (0 move, 1 line, 2 cubic, 3 close), quadratic
// pieces raised to cubics; y grows downwards from the baseline.
struct GlyphSink {
  std::vector<std::vector<double>>* path;
  double ox, oy, scale, cx, cy;
  double X(const FT_Vector* v) const { return ox + double(v->x) * scale; }
  double Y(const FT_Vector* v) const { return oy - double(v->y) * scale; }
};
int GlyphMove(const FT_Vector* to, void* user) {
  auto* s = static_cast<GlyphSink*>(user);
  if (!s->path->empty()) s->path->push_back({3});
  s->cx = s->X(to);
  s->cy = s->Y(to);
  s->path->push_back({0, s->cx, s->cy});
  return 0;
}
int GlyphLine(const FT_Vector* to, void* user) {
  auto* s = static_cast<GlyphSink*>(user);
  s->cx = s->X(to);
  s->cy = s->Y(to);
  s->path->push_back({1, s->cx, s->cy});
  return 0;
}
int GlyphCubic(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
  auto* s = static_cast<GlyphSink*>(user);
  s->path->push_back({2, s->X(a), s->Y(a), s->X(b), s->Y(b), s->X(to), s->Y(to)});
  s->cx = s->X(to);
  s->cy = s->Y(to);
  return 0;
}
int GlyphConic(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<GlyphSink*>(user);
  const double qx = s->X(c), qy = s->Y(c), tx = s->X(to), ty = s->Y(to);
  s->path->push_back({2, s->cx + (qx - s->cx) * 2 / 3, s->cy + (qy - s->cy) * 2 / 3, tx + (qx - tx) * 2 / 3,
                      ty + (qy - ty) * 2 / 3, tx, ty});
  s->cx = tx;
  s->cy = ty;
  return 0;
}

// The glyphs of a line of text in NimbusSans and in DejaVu Sans, each placed at (8.3, 40.6)
// at 36 pixels to the em; empty when a face is not installed.
std::vector<std::vector<std::vector<double>>> TextGlyphs() {
  std::vector<std::vector<std::vector<double>>> out;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return out;
  const char* files[] = {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  const std::string text = "Quick brown foxes @ 0123456789 &%$#gjpqy";
  const FT_Outline_Funcs funcs{GlyphMove, GlyphLine, GlyphConic, GlyphCubic, 0, 0};
  for (const char* file : files) {
    FT_Face face;
    if (FT_New_Face(lib, file, 0, &face)) {
      out.clear();
      break;
    }
    for (const char ch : text) {
      if (FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(ch)), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) continue;
      std::vector<std::vector<double>> path;
      GlyphSink sink{&path, 8.3, 40.6, 36.0 / face->units_per_EM, 0, 0};
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
      if (path.empty()) continue;
      path.push_back({3});
      out.push_back(std::move(path));
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return out;
}

}  // namespace

// Glyph outlines under all eight rules: the pixels whose centres are inside by the winding
// number of the outline (flattened finely), and under the two rules Cairo knows its pixels
// apart from centres within 1/32 pixel of the outline.
TEST_F(ScanConverter, GlyphOutlinesOfNimbusSansAndDejaVuUnderEveryRule) {
  const auto glyphs = TextGlyphs();
  if (glyphs.empty()) GTEST_SKIP() << "NimbusSans or DejaVu Sans is not installed";
  ASSERT_GT(glyphs.size(), 60u);
  const int y0 = 0, y1 = 56, x0 = 0, x1 = 56;
  for (size_t k = 0; k < glyphs.size(); ++k) {
    const auto& path = glyphs[k];
    const Poly fine = FinePoly(path);
    // The winding number at each centre once, and whether the outline passes near it.
    std::vector<long> winding(size_t(y1 - y0) * size_t(x1 - x0));
    std::vector<std::uint8_t> nearEdge(winding.size());
    for (int r = y0; r < y1; ++r)
      for (int c = x0; c < x1; ++c) {
        bool near = false;
        winding[size_t(r - y0) * size_t(x1 - x0) + size_t(c - x0)] = Winding(fine, c + 0.5, r + 0.5, 4e-3, &near);
        nearEdge[size_t(r - y0) * size_t(x1 - x0) + size_t(c - x0)] = near;
      }
    for (int rule = 0; rule < 8; ++rule) {
      CVSCAN_set_clip(y0, y1, x0, x1);
      FeedPath(path);
      Fill(rule, y0, y1, x0, x1);
      ASSERT_FALSE(g.bad) << "glyph " << k << " rule " << rule;
      std::vector<std::uint8_t> cairo;
      if (rule < 2) cairo = CairoFill(path, rule == 0, y0, y1, x0, x1);
      int wrong = 0, differ = 0;
      for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c) {
          const bool ours = g.at(r, c);
          const size_t at = size_t(r - y0) * size_t(x1 - x0) + size_t(c - x0);
          if (!nearEdge[at] && Inside(rule, winding[at]) != ours) ++wrong;
          if (rule < 2 && bool(cairo[size_t(r) * size_t(x1 - x0) + size_t(c)]) != ours) {
            bool close = false;
            Winding(fine, c + 0.5, r + 0.5, 1.0 / 32, &close);
            if (!close && Crossings(fine, c + 0.5, r + 0.5, 1.5) < 2) ++differ;
          }
        }
      ASSERT_EQ(wrong, 0) << "glyph " << k << " rule " << rule;
      ASSERT_EQ(differ, 0) << "glyph " << k << " rule " << rule;
    }
  }
}

// The byte block of the pending path over the clip, as the glyph rasteriser takes it.
TEST_F(ScanConverter, TakeBitmapGivesTheCoveredBytesOverTheClip) {
  CVSCAN_set_clip(5, 9, 10, 16);
  CVSCAN_moveto(11.2f, 6.2f);
  CVSCAN_lineto(14.2f, 6.2f);
  CVSCAN_lineto(14.2f, 8.2f);
  CVSCAN_lineto(11.2f, 8.2f);
  CVSCAN_lineto(11.2f, 6.2f);
  std::uint8_t* block = CVSCAN_take_bitmap(1);
  ASSERT_NE(block, nullptr);
  CVSCAN_BITMAP head;
  std::memcpy(&head, block, sizeof head);
  EXPECT_EQ(head.size, sizeof head + 4u * 6u);
  EXPECT_EQ(head.width, 6);
  EXPECT_EQ(head.height, 4);
  std::string rows;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 6; ++c) rows += block[sizeof head + size_t(r) * 6 + size_t(c)] == 255 ? '#' : '.';
    rows += '/';
  }
  // Rows 6 and 7, columns 11 to 13.
  EXPECT_EQ(rows, "....../.###../.###../....../");
  std::free(block);
  // The path was consumed: the next block is empty.
  block = CVSCAN_take_bitmap(1);
  ASSERT_NE(block, nullptr);
  for (size_t i = sizeof head; i < sizeof head + 24; ++i) EXPECT_EQ(block[i], 0);
  std::free(block);
}

TEST_F(ScanConverter, PartEdgeCases) {
  // The square from (10.2, 10.2) to (20.2, 20.2): rows 10 to 19, each (10, 19).
  CVSCAN_set_clip(0, 40, 0, 40);
  Feed({{{10.2, 10.2}, {20.2, 10.2}, {20.2, 20.2}, {10.2, 20.2}}});
  Fill(1, 0, 40, 0, 40);
  EXPECT_EQ(g.spans, 10);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) ASSERT_EQ(g.at(r, c), r >= 10 && r <= 19 && c >= 10 && c <= 19) << r << "," << c;
  EXPECT_EQ(g.rows.front(), 10);
  EXPECT_EQ(g.rows.back(), 19);

  // A path enclosing the clip whose left part lies wholly left of it: its winding comes
  // through the row counters, so the clip is full.
  CVSCAN_set_clip(5, 15, 100, 110);
  Feed({{{-50, 0}, {200, 0}, {200, 20}, {-50, 20}}, {{-40, 2}, {-30, 2}, {-35, 18}}});
  Fill(1, 5, 15, 100, 110);
  EXPECT_EQ(g.spans, 10);
  for (int r = 5; r < 15; ++r) EXPECT_TRUE(g.at(r, 100) && g.at(r, 109));

  // A horizontal segment crosses no row centre: no rows at all.
  CVSCAN_set_clip(0, 10, 0, 10);
  CVSCAN_moveto(1, 3.5f);
  CVSCAN_lineto(8, 3.5f);
  CVSCAN_lineto(1, 3.5f);
  Fill(1, 0, 10, 0, 10);
  EXPECT_TRUE(g.rows.empty());

  // Rule 5 on an empty path: every clip row, one span from x0 to x1 - 1.
  CVSCAN_set_clip(2, 6, -3, 4);
  Fill(5, 2, 6, -3, 4);
  EXPECT_EQ(g.rows, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(g.spans, 4);
  EXPECT_TRUE(g.at(2, -3) && g.at(5, 3));

  // Row r is covered when y_top < r + 0.5 <= y_bottom.
  CVSCAN_set_clip(0, 10, 0, 10);
  Feed({{{2, 2.5}, {6, 2.5}, {6, 5.5}, {2, 5.5}}});
  Fill(1, 0, 10, 0, 10);
  EXPECT_EQ(g.rows, (std::vector<int>{3, 4, 5}));
  // The same shape moved by ten pixels up and left covers the same pixels moved: centres on a
  // half pixel are taken alike at negative coordinates.
  CVSCAN_set_clip(-10, 0, -10, 0);
  Feed({{{-8, -7.5}, {-4, -7.5}, {-4, -4.5}, {-8, -4.5}}, {{-7.5, -2}, {-3.5, -2}, {-3.5, -1}, {-7.5, -1}}});
  Fill(1, -10, 0, -10, 0);
  EXPECT_EQ(g.rows, (std::vector<int>{-7, -6, -5, -4, -3, -2}));  // the whole pending range
  for (int r = -10; r < 0; ++r)
    for (int c = -10; c < 0; ++c) {
      const bool first = r >= -7 && r <= -5 && c >= -8 && c <= -5, second = r == -2 && c >= -7 && c <= -4;
      ASSERT_EQ(g.at(r, c), first || second) << r << "," << c;
    }
}

TEST_F(ScanConverter, TouchingModeAddsEveryPixelAnEdgeTouches) {
  CVSCAN_set_mode(3);
  // A zero-area path along a diagonal and back: each row gets the columns it passes.
  CVSCAN_set_clip(0, 20, 0, 20);
  CVSCAN_moveto(2.25f, 1.5f);
  CVSCAN_lineto(12.25f, 11.5f);
  CVSCAN_lineto(2.25f, 1.5f);
  Fill(1, 0, 20, 0, 20);
  ASSERT_FALSE(g.bad);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) {
      // The diagonal x = y + 0.75 enters row r at max(r, 1.5) and leaves at min(r + 1, 11.5).
      const bool on = r >= 1 && r <= 11 && c >= int(std::floor(std::max(double(r), 1.5) + 0.75)) &&
                      c <= int(std::floor(std::min(r + 1.0, 11.5) + 0.75));
      ASSERT_EQ(bool(g.at(r, c)), on) << r << "," << c;
    }
  // A filled polygon in touching mode: the centre pixels plus every touched pixel.
  std::mt19937 rng(9);
  const Poly p = RandomPoly(rng, 1, 6, 0, 30);
  CVSCAN_set_clip(0, 30, 0, 30);
  Feed(p);
  Fill(1, 0, 30, 0, 30);
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 30; ++c) {
      bool near = false;
      if (Inside(1, Winding(p, c + 0.5, r + 0.5, 1e-9, &near)) && !near) {
        ASSERT_TRUE(g.at(r, c)) << r << "," << c;
      }
    }
  // Every vertex's pixel is touched.
  for (const Pt& v : p[0]) EXPECT_TRUE(g.at(int(std::floor(float(v.y))), int(std::floor(float(v.x)))));
}

TEST_F(ScanConverter, TouchingModeLeavesThePixelsAShapeOnlyMeetsOnTheirBoundary) {
  CVSCAN_set_mode(3);
  CVSCAN_set_clip(0, 20, 0, 20);
  // A square on whole pixels keeps its pixels, also when its corners carry the rounding of a
  // matrix (a few millionths of a pixel either way): no row or column beyond it is touched.
  for (const float e : {0.0f, 2e-5f, -2e-5f}) {
    SCOPED_TRACE(e);
    Feed({{{4 - e, 4 + e}, {10 + e, 4 - e}, {10 - e, 10 + e}, {4 + e, 10 - e}}});
    Fill(1, 0, 20, 0, 20);
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 20; ++c) ASSERT_EQ(bool(g.at(r, c)), r >= 4 && r < 10 && c >= 4 && c < 10) << r << "," << c;
  }
  // A square a quarter pixel in from the pixels' boundaries touches the pixels it reaches into.
  Feed({{{4.25f, 4.25f}, {9.75f, 4.25f}, {9.75f, 9.75f}, {4.25f, 9.75f}}});
  Fill(1, 0, 20, 0, 20);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) ASSERT_EQ(bool(g.at(r, c)), r >= 4 && r < 10 && c >= 4 && c < 10) << r << "," << c;
  // A line a tenth of a pixel wide between pixel centres still paints a pixel in every row.
  Feed({{{7.45f, 2.0f}, {7.55f, 2.0f}, {7.55f, 12.0f}, {7.45f, 12.0f}}});
  Fill(1, 0, 20, 0, 20);
  for (int r = 2; r < 12; ++r) EXPECT_TRUE(g.at(r, 7)) << r;
  EXPECT_FALSE(g.at(12, 7));
}

TEST_F(ScanConverter, RunListAndBitmapOutputs) {
  CVSCAN_set_clip(0, 50, 0, 50);
  Feed({{{10.2, 10.2}, {20.2, 10.2}, {20.2, 20.2}, {10.2, 20.2}}, {{30, 30}, {40, 30}, {40, 32}}});
  int y0, y1, x0, x1;
  LWQ_TBitmap* b = CVSCAN_fill_run_bitmap(1, &y0, &y1, &x0, &x1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, kLWQ_BitmapRuns);
  EXPECT_EQ(y0, 10);
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(y1, 32);
  EXPECT_EQ(x1, 40);
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 10, 10), 1);
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 19, 19), 1);
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 20, 19), 0);
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 31, 39), 1);
  const std::int64_t count = LWQ_BitmapCount(b);
  LWQ_BitmapFree(&b);

  LWQ_TBitmap* bits = LWQ_BitmapNew(0, 49, 0, 49);
  Feed({{{10.2, 10.2}, {20.2, 10.2}, {20.2, 20.2}, {10.2, 20.2}}, {{30, 30}, {40, 30}, {40, 32}}});
  ASSERT_EQ(CVSCAN_fill_into_bitmap(bits, 1, &y0, &y1, &x0, &x1, 1), 1);
  EXPECT_EQ(LWQ_BitmapCount(bits), count);
  EXPECT_EQ(y0, 10);
  EXPECT_EQ(y1, 31);  // inclusive ends
  EXPECT_EQ(x1, 39);
  Feed({{{10.2, 10.2}, {20.2, 10.2}, {20.2, 20.2}, {10.2, 20.2}}});
  ASSERT_EQ(CVSCAN_fill_into_bitmap(bits, 1, &y0, &y1, &x0, &x1, 0), 1);  // cleared again
  EXPECT_EQ(LWQ_BitmapCount(bits), count - 100);
  EXPECT_EQ(CVSCAN_fill_into_bitmap(bits, 1, &y0, &y1, &x0, &x1, 1), 0);  // nothing pending
  LWQ_BitmapFree(&bits);

  LWQ_TRunList* empty = CVSCAN_fill_runs(1);
  EXPECT_EQ(empty->endRow, empty->firstRow);
  LWQ_RunsFree(empty);
  // The lists are 16-bit: a clip beyond that is refused, not wrapped.
  LWQ_TExceptionModeScope mode(1);
  CVSCAN_set_clip(0, 70000, 0, 100);
  Feed({{{1, 1}, {5, 1}, {5, 69990}}});
  EXPECT_THROW(CVSCAN_fill_runs(1), LWQ_EKernelError);
  CVSCAN_set_clip(0, 10, 0, 10);
  Fill(1, 0, 10, 0, 10);
  EXPECT_TRUE(g.rows.empty());  // the refused path is gone
}

TEST_F(ScanConverter, HostileCoordinatesAreDroppedOrClamped) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (int mode = 2; mode <= 3; ++mode) {
    CVSCAN_set_mode(mode);
    CVSCAN_set_clip(0, 64, 0, 64);
    CVSCAN_moveto(nan, 3);
    CVSCAN_moveto(10, 10);
    CVSCAN_lineto(1e30f, 1e30f);
    CVSCAN_lineto(-inf, 20);
    CVSCAN_lineto(nan, nan);
    CVSCAN_curveto(inf, -inf, 1e30f, nan, 3, 4);
    CVSCAN_curveto(inf, -inf, -1e30f, 1e30f, 3, 4);
    CVSCAN_lineto(10, 10);
    CVSCAN_moveto(-1e30f, -1e30f);
    CVSCAN_lineto(1e30f, 1e30f);
    CVSCAN_lineto(-1e30f, 1e30f);
    for (int rule = 0; rule < 8; ++rule) {
      Fill(rule, 0, 64, 0, 64);
      EXPECT_FALSE(g.bad);
    }
    // A huge triangle through the clip still fills by its true edges.
    CVSCAN_moveto(-1e30f, -1e30f);
    CVSCAN_lineto(1e30f, 1e30f);
    CVSCAN_lineto(-1e30f, 1e30f);
    CVSCAN_lineto(-1e30f, -1e30f);
    Fill(1, 0, 64, 0, 64);
    if (mode == 2) {
      EXPECT_TRUE(g.at(40, 10));   // below the diagonal
      EXPECT_FALSE(g.at(10, 40));  // above it
    }
  }
}

int gChecks = 0;
int StopAtRow32() { return ++gChecks == 3 ? 1 : 0; }  // asked at rows 0, 16, 32

TEST_F(ScanConverter, ProgressHookStopLeavesTheConverterEmptyAndReady) {
  WT_HOOKS hooks{};
  hooks.check = StopAtRow32;
  WT_set_hooks(&hooks);
  CVSCAN_set_clip(0, 64, 0, 64);
  Feed({{{1, 0.2}, {60, 0.2}, {60, 60}, {1, 60}}});
  Fill(1, 0, 64, 0, 64);
  EXPECT_EQ(g.rows.size(), 32u);  // rows 0 .. 31
  EXPECT_EQ(g.rows.back(), 31);
  WT_set_hooks(nullptr);
  Fill(1, 0, 64, 0, 64);  // nothing left over
  EXPECT_TRUE(g.rows.empty());
  Feed({{{1, 1}, {4, 1}, {4, 4}}});
  Fill(1, 0, 64, 0, 64);
  EXPECT_EQ(g.rows.size(), 3u);
}

TEST_F(ScanConverter, SaveStackAndNestedPaths) {
  CVSCAN_set_clip(0, 30, 0, 30);
  Feed({{{2, 2}, {12, 2}, {12, 12}, {2, 12}}});
  CVSCAN_save(1);
  CVSCAN_set_clip(0, 10, 0, 10);
  CVSCAN_set_mode(3);
  Feed({{{1, 1}, {3, 1}, {3, 3}, {1, 3}}});
  Fill(1, 0, 10, 0, 10);
  EXPECT_EQ(g.rows, (std::vector<int>{1, 2}));  // the bottom edge at y = 3 only meets row 3
  CVSCAN_restore(1);
  EXPECT_EQ(CVSCAN_get_mode(), 2);
  int y0, y1, x0, x1;
  CVSCAN_get_clip(&y0, &y1, &x0, &x1);
  EXPECT_EQ(y1, 30);
  Fill(1, 0, 30, 0, 30);  // the outer path came back
  EXPECT_EQ(g.rows.size(), 10u);
  EXPECT_TRUE(g.at(11, 11));

  LWQ_TExceptionModeScope mode(1);
  for (int i = 0; i < 16; ++i) CVSCAN_save(0);
  EXPECT_THROW(CVSCAN_save(0), LWQ_EKernelError);
  for (int i = 0; i < 16; ++i) CVSCAN_restore(0);
  EXPECT_THROW(CVSCAN_restore(0), LWQ_EKernelError);
  for (int i = 0; i < 3; ++i) CVSCAN_set_antialias(0);
  CVSCAN_set_antialias(2);
  EXPECT_THROW(CVSCAN_set_antialias(0), LWQ_EKernelError);
}

}  // namespace

namespace {

// Small text through FreeType's own aliased rasteriser: the unhinted outlines of a line of
// Nimbus Roman (Times) at em sizes of 5 to 10 points at 150 ppi, each placed at a fraction of a
// pixel, as FreeType's monochrome bitmaps (smart dropout control without stubs) and as paths
// for the converter (y downwards, the bitmap's top row first).
struct SmallGlyph {
  std::vector<std::vector<double>> path;
  int width = 0, height = 0;
  std::vector<std::uint8_t> freetype;  // 1 inside, rows from the top
};
std::vector<SmallGlyph> SmallTextGlyphs() {
  std::vector<SmallGlyph> out;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return out;
  FT_Face face;
  if (FT_New_Face(lib, "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf", 0, &face)) {
    FT_Done_FreeType(lib);
    return out;
  }
  const std::string text = "Hamburgefonstiv 0123 quick jumps &@";
  const FT_Outline_Funcs funcs{GlyphMove, GlyphLine, GlyphConic, GlyphCubic, 0, 0};
  int k = 0;
  for (const int points : {5, 6, 7, 8, 9, 10}) {
    // Pixels to the em at 150 ppi, in 26.6.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(points * 150.0 / 72 * 64)), 72, 72);
    for (const char ch : text) {
      if (FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(ch)), FT_LOAD_NO_HINTING)) continue;
      FT_Outline& o = face->glyph->outline;
      if (o.n_points == 0) continue;
      // A fraction of a pixel (in 64ths) across and down, and room around the glyph.
      ++k;
      FT_Outline_Translate(&o, 64 * 3 + (k * 23) % 64, 64 * 3 + (k * 41) % 64);
      FT_BBox box;
      FT_Outline_Get_CBox(&o, &box);
      SmallGlyph g;
      g.width = int((box.xMax + 63) / 64) + 3;
      g.height = int((box.yMax + 63) / 64) + 3;
      g.freetype.assign(size_t(g.width) * size_t(g.height), 0);
      std::vector<unsigned char> bits(size_t((g.width + 7) / 8) * size_t(g.height), 0);
      FT_Bitmap bitmap;
      FT_Bitmap_Init(&bitmap);
      bitmap.rows = unsigned(g.height);
      bitmap.width = unsigned(g.width);
      bitmap.pitch = (g.width + 7) / 8;
      bitmap.buffer = bits.data();
      bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
      bitmap.num_grays = 2;
      o.flags = (o.flags & ~(FT_OUTLINE_IGNORE_DROPOUTS | FT_OUTLINE_INCLUDE_STUBS)) | FT_OUTLINE_SMART_DROPOUTS;
      if (FT_Outline_Get_Bitmap(lib, &o, &bitmap)) continue;
      for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c)
          g.freetype[size_t(r) * size_t(g.width) + size_t(c)] =
              (bits[size_t(r) * size_t(bitmap.pitch) + size_t(c / 8)] >> (7 - c % 8)) & 1;
      // The same outline in pixels, y downwards from the bitmap's top.
      GlyphSink sink{&g.path, 0, double(g.height), 1.0 / 64, 0, 0};
      FT_Outline_Decompose(&o, &funcs, &sink);
      g.path.push_back({3});
      out.push_back(std::move(g));
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

}  // namespace

// Dropout control: the small text's glyphs come out as FreeType's own aliased rasteriser draws
// them (with its smart dropout control, stubs left out), but for a few pixels where the two
// tell a stub from a stroke differently; without it, strokes thinner than a pixel fall between
// pixel centres and the glyphs lose a fifth of their ink. The control only adds pixels.
TEST_F(ScanConverter, DropoutControlDrawsSmallTextAsFreeTypeDoes) {
  const std::vector<SmallGlyph> glyphs = SmallTextGlyphs();
  if (glyphs.empty()) GTEST_SKIP() << "Nimbus Roman is not installed";
  ASSERT_GT(glyphs.size(), 150u);
  long freetype = 0, withControl = 0, without = 0, differWith = 0, differWithout = 0;
  for (size_t k = 0; k < glyphs.size(); ++k) {
    const SmallGlyph& s = glyphs[k];
    std::vector<std::uint8_t> plain;
    for (const int dropout : {0, 1}) {
      CVSCAN_set_dropout(dropout);
      CVSCAN_set_clip(0, s.height, 0, s.width);
      FeedPath(s.path);
      Fill(1, 0, s.height, 0, s.width);
      ASSERT_FALSE(g.bad) << "glyph " << k;
      if (!dropout) {
        plain = g.on;
        continue;
      }
      for (size_t i = 0; i < g.on.size(); ++i) {
        ASSERT_TRUE(g.on[i] || !plain[i]) << "glyph " << k << " pixel " << i;
        freetype += s.freetype[i];
        withControl += g.on[i];
        without += plain[i];
        differWith += g.on[i] != s.freetype[i];
        differWithout += plain[i] != s.freetype[i];
      }
    }
  }
  CVSCAN_set_dropout(0);
  // FreeType's and the converter's pixels part on 3 % of the ink with the control (its stubs
  // are told from strokes by monotonic pieces of 26.6 outlines, the converter's by the
  // segments), on 9 % without; the ink is the same within 2 % with it, 9 % short without.
  EXPECT_LE(differWith, freetype * 0.04) << "of " << freetype << " pixels of ink";
  EXPECT_GT(differWithout, 2 * differWith);
  EXPECT_NEAR(double(withControl), double(freetype), freetype * 0.02) << differWith << " " << differWithout;
  EXPECT_LT(double(without), freetype * 0.95);
}

// The two directions of the control and its stubs, on shapes whose pixels are known.
TEST_F(ScanConverter, DropoutControlKeepsThinStrokesAndLeavesStubs) {
  const int previous = CVSCAN_set_dropout(1);
  EXPECT_EQ(previous, 0);
  CVSCAN_set_clip(0, 20, 0, 20);
  // A bar 0.3 pixels high between two row centres (y 5.6 to 5.9, x 2.2 to 15.3): one row, the
  // one under it, on the column centre lines the bar crosses, but for its two ends, stubs that
  // turn back before the next centre line (x = 2.5 and 14.5).
  Feed({{{2.2, 5.6}, {15.3, 5.6}, {15.3, 5.9}, {2.2, 5.9}}});
  Fill(1, 0, 20, 0, 20);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) ASSERT_EQ(bool(g.at(r, c)), r == 5 && c >= 3 && c <= 13) << r << "," << c;
  // A bar 0.3 pixels wide between two column centres (x 9.1 to 9.4, y 3.2 to 12.7): one column,
  // from row 4 to row 11.
  Feed({{{9.1, 3.2}, {9.4, 3.2}, {9.4, 12.7}, {9.1, 12.7}}});
  Fill(1, 0, 20, 0, 20);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) ASSERT_EQ(bool(g.at(r, c)), c == 9 && r >= 4 && r <= 11) << r << "," << c;
  // The even-odd rule: a ring's thin side keeps its pixels too.
  Feed({{{2, 2}, {12, 2}, {12, 12}, {2, 12}}, {{2.8, 2.8}, {11.8, 2.8}, {11.8, 11.8}, {2.8, 11.8}}});
  Fill(0, 0, 20, 0, 20);
  for (int r = 2; r < 12; ++r) EXPECT_TRUE(g.at(r, 2)) << r;
  for (int c = 2; c < 12; ++c) EXPECT_TRUE(g.at(2, c)) << c;
  EXPECT_FALSE(g.at(6, 6));
  // The tip of a wedge that ends before the next centre line is a stub: no pixel for it. The
  // wedge from x 2 to 12.2 narrows to its tip; the centre line x = 12.5 is not reached, and
  // the stretch on x = 11.5 (0.07 high around y 7.5) is no stub once the line x = 10.5 crosses
  // the wedge on the way round.
  Feed({{{2, 6.0}, {12.2, 7.5}, {2, 9.0}}});
  Fill(1, 0, 20, 0, 20);
  EXPECT_FALSE(g.at(7, 12));
  // A zero-length bump on a row centre line and a tiny triangle between four pixel centres
  // (a stub both ways) add nothing.
  Feed({{{4.6, 4.6}, {5.3, 4.6}, {4.9, 5.3}}});
  Fill(1, 0, 20, 0, 20);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) EXPECT_FALSE(g.at(r, c)) << r << "," << c;
  // The setting is kept in the saved state.
  CVSCAN_save(0);
  CVSCAN_set_dropout(0);
  CVSCAN_restore(0);
  EXPECT_EQ(CVSCAN_set_dropout(0), 1);
}

namespace {

// The runs of the pending path, as (row, first, last) triples.
std::vector<std::int32_t> gRuns;
int gRunRow = 0;
void RunsRow(int r) { gRunRow = r; }
void RunsSpan(int a, int b) { gRuns.insert(gRuns.end(), {gRunRow, a, b}); }
std::vector<std::int32_t> TakeRuns(int rule) {
  gRuns.clear();
  CVSCAN_fill(rule, nullptr, RunsRow, RunsSpan, nullptr);
  return gRuns;
}

// A path of shapes apart from each other, scanned whole, against the same path with one shape
// given as its runs (scanned alone without the dropout control) and its contours sent to the
// dropout control alone: the same pixels, every pixel once, under the rules that leave the
// outside out; with the shape's runs moved, where the clip allows.
TEST_F(ScanConverter, GivenRunsAndContoursForTheDropoutControlAloneScanAsTheWholePath) {
  CVSCAN_set_clip(0, 40, 0, 60);
  // A thin bar (its pixels from the dropout control), a ring and a tilted thin wedge.
  const Poly bar{{{2.2, 5.6}, {15.3, 5.6}, {15.3, 5.9}, {2.2, 5.9}}};
  const Poly ring{{{20, 2}, {32, 2}, {32, 14}, {20, 14}}, {{21.3, 3.3}, {30.7, 3.3}, {30.7, 12.7}, {21.3, 12.7}}};
  const Poly wedge{{{36.2, 20.1}, {52.7, 24.6}, {36.9, 21.0}}};
  for (const int rule : {0, 1, 2, 3}) {
    for (const Poly* given : {&bar, &ring, &wedge}) {
      CVSCAN_set_dropout(1);
      Feed(bar), Feed(ring), Feed(wedge);
      Fill(rule, 0, 40, 0, 60);
      ASSERT_FALSE(g.bad);
      const std::vector<std::uint8_t> whole = g.on;
      CVSCAN_set_dropout(0);
      Feed(*given);
      const std::vector<std::int32_t> runs = TakeRuns(rule);
      CVSCAN_set_dropout(1);
      for (const Poly* p : {&bar, &ring, &wedge}) {
        const int edges = CVSCAN_set_edges(p == given ? 0 : 1);
        EXPECT_EQ(edges, 1);
        Feed(*p);
        CVSCAN_set_edges(1);
      }
      CVSCAN_add_runs(runs.data(), runs.size() / 3, 0, 0);
      EXPECT_TRUE(CVSCAN_has_pending());
      Fill(rule, 0, 40, 0, 60);
      EXPECT_FALSE(g.bad) << "rule " << rule;
      EXPECT_TRUE(g.on == whole) << "rule " << rule;
      EXPECT_FALSE(CVSCAN_has_pending());
    }
  }
  // Moved runs, and the rows and columns the clip leaves out dropped.
  CVSCAN_set_dropout(0);
  Feed(ring);
  const std::vector<std::int32_t> runs = TakeRuns(1);
  Feed({{{20 + 30, 2 + 30}, {32 + 30, 2 + 30}, {32 + 30, 14 + 30}, {20 + 30, 14 + 30}},
        {{21.3 + 30, 3.3 + 30}, {30.7 + 30, 3.3 + 30}, {30.7 + 30, 12.7 + 30}, {21.3 + 30, 12.7 + 30}}});
  Fill(1, 0, 40, 0, 60);
  const std::vector<std::uint8_t> moved = g.on;
  CVSCAN_add_runs(runs.data(), runs.size() / 3, 30, 30);
  Fill(1, 0, 40, 0, 60);
  EXPECT_FALSE(g.bad);
  EXPECT_TRUE(g.on == moved);
  // Given runs are part of the pending path: a save that keeps the path keeps them.
  CVSCAN_add_runs(runs.data(), runs.size() / 3, 0, 0);
  CVSCAN_save(1);
  EXPECT_FALSE(CVSCAN_has_pending());
  Fill(1, 0, 40, 0, 60);
  EXPECT_EQ(g.spans, 0);
  CVSCAN_restore(1);
  Fill(1, 0, 40, 0, 60);
  EXPECT_GT(g.spans, 0);
  // A discarded path takes its given runs with it.
  CVSCAN_add_runs(runs.data(), runs.size() / 3, 0, 0);
  CVSCAN_discard();
  Fill(1, 0, 40, 0, 60);
  EXPECT_EQ(g.spans, 0);
}

}  // namespace
