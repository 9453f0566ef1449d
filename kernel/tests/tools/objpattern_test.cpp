// The pattern's coverage in a bitmap: the tiles rendered through the renderer's bitmap output
// against the scan converter filling the same tiles' outlines directly (every lattice position
// tried), under device and pattern matrices that scale, turn, slant and mirror; patterns that
// cover nothing; the switch to a solid bitmap when tiles are denser than four a pixel.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "compositing/cvscan.h"
#include "compositing/patrender.h"
#include "model/objbox.h"
#include "model/patdef.h"
#include "tools/contour.h"
#include "tools/objtools.h"
#include "tools/render_test_util.h"

namespace {

// The contents' outline in content space: a triangle and a separate bar.
const std::vector<std::vector<LWQ_FPoint>> kShapes = {
    {{0.2f, 0.3f}, {3.1f, 0.6f}, {0.7f, 2.4f}},
    {{2.6f, 1.8f}, {3.4f, 1.8f}, {3.4f, 2.7f}, {2.6f, 2.7f}},
};

class PatternCoverage : public RenderTest {
 protected:
  void TearDown() override {
    for (OBJ*& p : patterns) PATDEF_release(p);
    for (OBJ*& o : objects) OBJ_delete(&o);
    for (LWQ_TBitmap*& b : bitmaps) LWQ_BitmapFree(&b);
    RenderTest::TearDown();
  }
  OBJ* Keep(OBJ* p) {
    PATDEF_acquire(p);
    patterns.push_back(p);
    return p;
  }
  LWQ_TBitmap* Bitmap(int r0, int r1, int c0, int c1) {
    LWQ_TBitmap* b = LWQ_BitmapNew(r0, r1, c0, c1);
    EXPECT_NE(b, nullptr);
    bitmaps.push_back(b);
    return b;
  }
  // A pattern of the shapes filled with the spot ink, at the steps, row shift and matrix.
  OBJ* Pattern(double hstep, double vstep, float shift, const LWQ_TMatrix& m) {
    OBJ* contents = CNTOBJ_new();
    for (const auto& shape : kShapes) {
      OBJ* c = CNT_new_vector(int(shape.size()));
      for (LWQ_FPoint p : shape) CNT_lineto(c, p);
      CNT_set_closed(c);
      CNTOBJ_append_contour(contents, c);
    }
    Fill(contents, Solid(spot, 1));
    OBJ* p = PATDEF_new();
    PATDEF_set_contents(p, contents, hstep, vstep);
    PATDEF_set_matrix(p, &m);
    PATDEF_of(p)->row_shift = shift;
    return Keep(p);
  }
  // A pattern of one small filled square at the origin.
  OBJ* Dots(double hstep, double vstep, double side) {
    OBJ* contents = CNTOBJ_new_rectangle(0, 0, side, side);
    Fill(contents, Solid(spot, 1));
    OBJ* p = PATDEF_new();
    PATDEF_set_contents(p, contents, hstep, vstep);
    return Keep(p);
  }

  std::vector<OBJ*> patterns, objects;
  std::vector<LWQ_TBitmap*> bitmaps;
};

// The shapes of every lattice position within +-40 rows and columns, each mapped through its
// tile matrix and the device matrix, filled straight by the scan converter into the bitmap.
void FillLatticeDirectly(OBJ* pattern, OBJ* context, const LWQ_TMatrix& device, LWQ_TBitmap* bitmap) {
  const PATDEF* d = PATDEF_of(pattern);
  LWQ_TMatrix lattice;
  PAT_matrix(&lattice, pattern, context);
  CVSCAN_save(0);
  CVSCAN_set_mode(2);
  CVSCAN_set_clip(bitmap->firstRow, bitmap->lastRow + 1, bitmap->firstColumn, bitmap->lastColumn + 1);
  for (int r = -40; r <= 40; ++r)
    for (int k = -40; k <= 40; ++k) {
      LWQ_TMatrix step, tile, m;
      LWQ_MatrixTranslate(&step, r * double(d->row_shift) + k * d->hstep, r * d->vstep);
      LWQ_MatrixConcat(&tile, &step, &lattice);
      LWQ_MatrixConcat(&m, &tile, &device);
      for (const auto& shape : kShapes) {
        for (std::size_t i = 0; i <= shape.size(); ++i) {
          const LWQ_FPoint p = shape[i % shape.size()];
          double x = 0, y = 0;
          LWQ_MatrixApply(&m, p.x, p.y, &x, &y);
          if (i == 0)
            CVSCAN_moveto(float(x), float(y));
          else
            CVSCAN_lineto(float(x), float(y));
        }
      }
      int y0, y1, x0, x1;
      (void)CVSCAN_fill_into_bitmap(bitmap, 1, &y0, &y1, &x0, &x1, 1);
    }
  CVSCAN_restore(0);
}

// The box of the set pixels (inclusive); false when none is set.
bool SetBox(const LWQ_TBitmap* b, int* x0, int* x1, int* y0, int* y1) {
  *x0 = *y0 = INT_MAX;
  *x1 = *y1 = INT_MIN;
  for (int r = b->firstRow; r <= b->lastRow; ++r)
    for (int c = b->firstColumn; c <= b->lastColumn; ++c)
      if (LWQ_BitmapTestPixel(b, r, c)) {
        *x0 = std::min(*x0, c);
        *x1 = std::max(*x1, c);
        *y0 = std::min(*y0, r);
        *y1 = std::max(*y1, r);
      }
  return *x0 <= *x1;
}

int Differences(const LWQ_TBitmap* a, const LWQ_TBitmap* b) {
  int n = 0;
  for (int r = a->firstRow; r <= a->lastRow; ++r)
    for (int c = a->firstColumn; c <= a->lastColumn; ++c)
      n += LWQ_BitmapTestPixel(a, r, c) != LWQ_BitmapTestPixel(b, r, c);
  return n;
}

// The tiles the lattice has over the bitmap under the device matrix.
std::int64_t TileCount(OBJ* pattern, const LWQ_TBitmap* bitmap, const LWQ_TMatrix& device) {
  LWQ_TMatrix toUser;
  LWQ_MatrixInvert(&toUser, &device);
  const LWQ_FBox pixels = LWQ_BitmapRect(bitmap);
  LWQ_FBox area;
  LWQ_BoxTransform(&area, &pixels, &toUser);
  PAT_tiles it;
  PAT_tiles_begin(&it, pattern, nullptr, &area);
  return PAT_tile_count(&it);
}

}  // namespace

TEST_F(PatternCoverage, TheCoverageIsTheLatticeFilledDirectlyPixelForPixel) {
  LWQ_TMatrix identity, turned, turnedPattern, slanted;
  LWQ_MatrixIdentity(&identity);
  LWQ_MatrixRotate(&turned, 0.3);
  turned.a *= 3, turned.b *= 3, turned.c *= 3, turned.d *= 3;
  turned.tx = 20, turned.ty = -5;
  LWQ_MatrixRotate(&turnedPattern, -0.5);
  slanted = LWQ_TMatrix{-4.5, 71.25, 1.5, 0.4, -0.7, -2};  // mirrored: negative determinant
  const LWQ_TMatrix scaled{-3.2, 4.1, 2.5, 0, 0, 2.5};
  const LWQ_TMatrix stretchedPattern{1.5, -0.25, 1.25, 0, 0, 0.75};
  struct Case {
    const char* name;
    LWQ_TMatrix device, pattern;
    float shift;
    bool anchored;
  } cases[] = {
      {"identity", identity, identity, 0, false},
      {"scaled", scaled, identity, 0, false},
      {"device turned", turned, identity, 0, false},
      {"pattern turned, shifted rows", identity, turnedPattern, 1.5f, false},
      {"both turned", turned, turnedPattern, 0.75f, false},
      {"slanted and mirrored", slanted, stretchedPattern, 2, false},
      {"anchored on the object's centre", scaled, turnedPattern, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* p = Pattern(4, 3.5, c.shift, c.pattern);
    OBJ* context = nullptr;
    if (c.anchored) {
      context = CNTOBJ_new_rectangle(3.3, 2.9, 7.1, 5.3);
      objects.push_back(context);
      PATDEF_of(p)->pattern_flags |= 8u | (1u << 4) | (1u << 6);
    }
    LWQ_TBitmap* rendered = Bitmap(5, 64, -10, 69);
    LWQ_TBitmap* direct = Bitmap(5, 64, -10, 69);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    ASSERT_EQ(PAT_render_coverage(p, context, rendered, &c.device, &x0, &x1, &y0, &y1), 1);
    FillLatticeDirectly(p, context, c.device, direct);
    const std::int64_t set = LWQ_BitmapCount(direct);
    EXPECT_GT(set, 200);
    EXPECT_LT(set, 60 * 80);
    EXPECT_EQ(Differences(rendered, direct), 0);
    int ex0, ex1, ey0, ey1;
    ASSERT_TRUE(SetBox(direct, &ex0, &ex1, &ey0, &ey1));
    EXPECT_EQ(x0, ex0);
    EXPECT_EQ(x1, ex1);
    EXPECT_EQ(y0, ey0);
    EXPECT_EQ(y1, ey1);
    // The pattern renderer's tile drawing gives the same through the inverse matrix.
    LWQ_TBitmap* drawn = Bitmap(5, 64, -10, 69);
    LWQ_TMatrix toUser;
    ASSERT_TRUE(LWQ_MatrixInvert(&toUser, &c.device));
    int r0, r1, c0, c1;
    if (!c.anchored) {
      ASSERT_EQ(PATDEF_draw_tiles(p, nullptr, drawn, &toUser, &r0, &r1, &c0, &c1), 1);
      EXPECT_EQ(Differences(drawn, direct), 0);
      EXPECT_EQ(r0, ey0);
      EXPECT_EQ(c1, ex1);
    }
  }
}

TEST_F(PatternCoverage, PatternsThatCoverNothingGiveZero) {
  LWQ_TMatrix identity;
  LWQ_MatrixIdentity(&identity);
  LWQ_TBitmap* b = Bitmap(0, 19, 0, 19);
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // No contents.
  OBJ* empty = Keep(PATDEF_new());
  EXPECT_EQ(PAT_render_coverage(empty, nullptr, b, &identity, &x0, &x1, &y0, &y1), 0);
  EXPECT_GT(x0, x1);
  EXPECT_GT(y0, y1);
  // Contents without any contour: an empty box, no tiles.
  OBJ* hollow = PATDEF_new();
  PATDEF_set_contents(hollow, CNTOBJ_new(), 4, 4);
  Keep(hollow);
  EXPECT_EQ(PAT_render_coverage(hollow, nullptr, b, &identity, &x0, &x1, &y0, &y1), 0);
  // Tiles that lie between the bitmap's pixel centres, or wholly beside the bitmap.
  OBJ* dots = Dots(10, 10, 0.3);
  EXPECT_EQ(PAT_render_coverage(dots, nullptr, b, &identity, &x0, &x1, &y0, &y1), 0);
  LWQ_TBitmap* between = Bitmap(3, 6, 3, 6);
  EXPECT_EQ(PAT_render_coverage(dots, nullptr, between, &identity, &x0, &x1, &y0, &y1), 0);
  // A singular device matrix and missing arguments.
  const LWQ_TMatrix flat{0, 0, 1, 2, 2, 4};
  OBJ* p = Pattern(4, 4, 0, identity);
  EXPECT_EQ(PAT_render_coverage(p, nullptr, b, &flat, &x0, &x1, &y0, &y1), 0);
  EXPECT_EQ(PAT_render_coverage(nullptr, nullptr, b, &identity, &x0, &x1, &y0, &y1), 0);
  EXPECT_EQ(PAT_render_coverage(p, nullptr, nullptr, &identity, &x0, &x1, &y0, &y1), 0);
  EXPECT_EQ(PAT_render_coverage(p, nullptr, b, nullptr, &x0, &x1, &y0, &y1), 0);
  EXPECT_EQ(LWQ_BitmapCount(b), 0);
  EXPECT_EQ(LWQ_BitmapCount(between), 0);
  // The box arguments may be left out.
  EXPECT_EQ(PAT_render_coverage(p, nullptr, b, &identity, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_GT(LWQ_BitmapCount(b), 0);
}

TEST_F(PatternCoverage, MoreThanFourTilesAPixelSetTheWholeBitmap) {
  LWQ_TMatrix identity;
  LWQ_MatrixIdentity(&identity);
  // Squares of 0.02 at the lattice points cover no pixel centre: drawn tile by tile they set
  // nothing; over a 2 x 2 bitmap (4 pixels, 16 tiles allowed) the lattice of 0.6 has 4 x 4
  // tiles, that of 0.45 x 0.6 has 5 x 4.
  struct Case {
    double hstep, vstep;
    std::int64_t tiles;  // -1: more than 16
    int result;
    std::int64_t set;
  } cases[] = {{0.6, 0.6, 16, 0, 0}, {0.45, 0.6, 20, 1, 4}, {0.01, 0.01, -1, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hstep) + " x " + std::to_string(c.vstep));
    OBJ* p = Dots(c.hstep, c.vstep, 0.02);
    LWQ_TBitmap* b = Bitmap(7, 8, -3, -2);
    const LWQ_TMatrix device{-3, 7, 1, 0, 0, 1};  // the bitmap's box is user (0, 0) to (2, 2)
    if (c.tiles < 0)
      EXPECT_GT(TileCount(p, b, device), 16);
    else
      EXPECT_EQ(TileCount(p, b, device), c.tiles);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    EXPECT_EQ(PAT_render_coverage(p, nullptr, b, &device, &x0, &x1, &y0, &y1), c.result);
    EXPECT_EQ(LWQ_BitmapCount(b), c.set);
    if (c.result) {
      EXPECT_EQ(x0, -3);
      EXPECT_EQ(x1, -2);
      EXPECT_EQ(y0, 7);
      EXPECT_EQ(y1, 8);
    }
  }
}
