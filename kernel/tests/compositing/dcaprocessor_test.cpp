// Display-cache drawing of a placed CT image into the renderer's buffers: the drawn window equals
// the display image sampled at the device pixels, a whole-pixel pan (by the main transform or a
// translating content chain) reuses the cached buffer, a zoom rebuilds it, an object hardly
// visible is built for its visible part only, a missing file draws the checkerboard, repeated
// placements shift one buffer, and the tint table follows colour and opacity only.
#include "compositing/dcaprocessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/display_test_util.h"
#include "compositing/ict.h"
#include "compositing/mask.h"
#include "compositing/rgbacomp.h"
#include "compositing/visu.h"
#include "compositing/xlibvisu.h"
#include "document/settings.h"
#include "geometry/dispimg.h"
#include "model/ctdef.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/render.h"
#include "tools/solid.h"
#include "model/xlib.h"
#include "placed_test_util.h"

namespace {

// What the draw callback was handed.
struct Drawn {
  int calls = 0;
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
  std::vector<std::uint32_t> pixels;
  int kind_bitmap = -1;
};
Drawn gDrawn;

void Capture(OBJ*, ATTR*, const LWQ_TMatrix*, DCACHE*, void* buffer, PBUF*, LWQ_TBitmap* bitmap, std::intptr_t) {
  ++gDrawn.calls;
  if (bitmap) {
    gDrawn.kind_bitmap = bitmap->kind;
    gDrawn.y0 = bitmap->firstRow, gDrawn.y1 = bitmap->lastRow + 1;
    gDrawn.x0 = bitmap->firstColumn, gDrawn.x1 = bitmap->lastColumn + 1;
    return;
  }
  auto* v = static_cast<VISU_BUFFER*>(buffer);
  gDrawn.y0 = v->y0, gDrawn.y1 = v->y1, gDrawn.x0 = v->x0, gDrawn.x1 = v->x1;
  gDrawn.pixels.assign(v->pixels, v->pixels + std::size_t(v->y1 - v->y0) * std::size_t(v->x1 - v->x0));
}

std::uint32_t DrawnAt(int row, int column) {
  return gDrawn
      .pixels[std::size_t(row - gDrawn.y0) * std::size_t(gDrawn.x1 - gDrawn.x0) + std::size_t(column - gDrawn.x0)];
}

class DisplayCache : public OpenKernelTest {
 protected:
  DisplayCache() : OpenKernelTest("dcaprocessor") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    XLIBVISU_init();
    IO_set_image_memory_base(1LL << 28);
    CVSCAN_init();
    MASK_reset();
    COMPO_reset();
    RGBACOMP_reset();
    DCA_reset_stats();
    gDrawn = Drawn{};
  }
  void TearDown() override {
    DCACHE_delete(&cache);
    OBJ_delete(&xlib);
    IO_set_image_memory_base(0);
    COMPO_reset();
    OpenKernelTest::TearDown();
  }
  // A window of rows x columns output pixels, main transform scale pixels a millimetre plus the
  // offset, cache level 0.
  void View(int rows, int columns, double scale, double tx = 0, double ty = 0) {
    COMPO_set_window(0, rows, 0, columns);
    COMPO_set_view_rect(0, rows, 0, columns);
    const LWQ_TMatrix m{tx, ty, scale, 0, 0, scale};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(0);
  }
  void Draw(const LWQ_TMatrix& object = LWQ_TMatrix{}) { DCA_draw(xlib, nullptr, &object, &cache, 0, &Capture, 0, 0); }
  // The display image pixel a device pixel shows under the main transform (scale, tx, ty).
  std::uint32_t Expected(int row, int column, double scale, double tx, double ty) {
    ICT_Image* image = DISP_get_image(xlib);
    const LWQ_FBox box = XLIB_get_box(xlib);
    const double u = (column + 0.5 - tx) / scale - box.xmin, v = (row + 0.5 - ty) / scale - box.ymin;
    const int c = static_cast<int>(std::floor(u * ICT_get_width(image) / image->hsize_mm));
    const int r = static_cast<int>(std::floor(v * ICT_get_height(image) / image->vsize_mm));
    return Pixel(image, r, c);
  }
  OBJ* xlib = nullptr;
  DCACHE* cache = nullptr;
};

TEST_F(DisplayCache, PanReusesTheBufferAndZoomRebuildsIt) {
  // 200 x 300 pixels at 300 ppi (16.9 x 25.4 mm), preview at 4 pixels a millimetre.
  xlib = XLIB_new(WriteCtWithPreview(Path("placed.ct"), 200, 300, 300, 4).c_str(), 0);
  ASSERT_EQ(DCA_classify(xlib, nullptr, 0), kDCA_Colour);
  View(400, 600, 8, 40, 30);
  Draw();
  ASSERT_EQ(gDrawn.calls, 1);
  EXPECT_EQ(DCA_stats()->built, 1);
  const LWQ_FBox box = XLIB_get_box(xlib);
  EXPECT_NEAR(gDrawn.x1 - gDrawn.x0, (box.xmax - box.xmin) * 8, 2);
  for (int r = gDrawn.y0 + 3; r < gDrawn.y1; r += 17)
    for (int c = gDrawn.x0 + 5; c < gDrawn.x1; c += 23)
      ASSERT_EQ(DrawnAt(r, c), Expected(r, c, 8, 40, 30)) << r << "," << c;
  ASSERT_NE(cache, nullptr);
  ASSERT_NE(cache->visu[0], nullptr);
  const int x0 = gDrawn.x0, y0 = gDrawn.y0;

  // A pan of the main transform by whole pixels: the cached buffer, shifted.
  View(400, 600, 8, 52, 37);
  Draw();
  EXPECT_EQ(DCA_stats()->built, 1);
  EXPECT_EQ(DCA_stats()->reused, 1);
  EXPECT_EQ(DCA_stats()->shifted, 1);
  EXPECT_EQ(gDrawn.x0, x0 + 12);
  EXPECT_EQ(gDrawn.y0, y0 + 7);
  for (int r = gDrawn.y0 + 3; r < gDrawn.y1; r += 17)
    for (int c = gDrawn.x0 + 5; c < gDrawn.x1; c += 23) ASSERT_EQ(DrawnAt(r, c), Expected(r, c, 8, 52, 37));
  // The buffer keeps the box it was drawn for.
  EXPECT_EQ(cache->visu[0]->x0, x0);

  // A content chain that only translates by (10, 5) pixels: reused too.
  View(400, 600, 8, 40, 30);
  const LWQ_TMatrix content{10.0 / 8, 5.0 / 8, 1, 0, 0, 1};
  COMPO_set_inner_transforms(&content, nullptr, nullptr);
  Draw();
  EXPECT_EQ(DCA_stats()->built, 1);
  EXPECT_EQ(DCA_stats()->reused, 2);
  EXPECT_EQ(gDrawn.x0, x0 + 10);
  EXPECT_EQ(gDrawn.y0, y0 + 5);
  COMPO_clear_inner_transforms();

  // A pan by a fraction of a pixel and a zoom rebuild it.
  View(400, 600, 8, 40.5, 30);
  Draw();
  EXPECT_EQ(DCA_stats()->built, 2);
  View(400, 600, 4);
  Draw();
  EXPECT_EQ(DCA_stats()->built, 3);
  EXPECT_NEAR(gDrawn.x1 - gDrawn.x0, (box.xmax - box.xmin) * 4, 2);
  for (int r = gDrawn.y0 + 2; r < gDrawn.y1; r += 13)
    for (int c = gDrawn.x0 + 1; c < gDrawn.x1; c += 11) ASSERT_EQ(DrawnAt(r, c), Expected(r, c, 4, 0, 0));
  // Without a cache level nothing is cached.
  DCACHE_clear(cache);
  COMPO_set_cache_level(-1);
  Draw();
  EXPECT_EQ(cache->visu[0], nullptr);
}

TEST_F(DisplayCache, AnObjectHardlyVisibleIsBuiltForItsVisiblePartOnly) {
  xlib = XLIB_new(WriteCtWithPreview(Path("placed.ct"), 200, 300, 300, 4).c_str(), 0);
  View(400, 600, 8);
  // A clip mask of 10 x 10 pixels: less than 1% of the object's 136 x 204 pixels.
  MASK_push();
  CVSCAN_moveto(20, 20);
  CVSCAN_lineto(30, 20);
  CVSCAN_lineto(30, 30);
  CVSCAN_lineto(20, 30);
  CVSCAN_lineto(20, 20);
  MASK_intersect_path(1);
  Draw();
  ASSERT_EQ(gDrawn.calls, 1);
  EXPECT_EQ(gDrawn.y1 - gDrawn.y0, 10);
  EXPECT_EQ(gDrawn.x1 - gDrawn.x0, 10);
  EXPECT_EQ(cache->visu[0], nullptr);
  for (int r = gDrawn.y0; r < gDrawn.y1; ++r)
    for (int c = gDrawn.x0; c < gDrawn.x1; ++c) ASSERT_EQ(DrawnAt(r, c), Expected(r, c, 8, 0, 0));
  // A clip of 30 x 30 pixels (over 1%): the whole window-clipped rectangle, cached.
  MASK_pop();
  MASK_push();
  CVSCAN_moveto(20, 20);
  CVSCAN_lineto(50, 20);
  CVSCAN_lineto(50, 50);
  CVSCAN_lineto(20, 50);
  CVSCAN_lineto(20, 20);
  MASK_intersect_path(1);
  Draw();
  EXPECT_GT(gDrawn.x1 - gDrawn.x0, 100);
  EXPECT_NE(cache->visu[0], nullptr);
  MASK_pop();
}

TEST_F(DisplayCache, AMissingFileDrawsTheCheckerboardAtAnyZoom) {
  xlib = XLIB_new(Path("gone.ct").c_str(), 0);
  XLIB_of(xlib)->box_width = 20;
  XLIB_of(xlib)->box_height = 10;
  for (const double scale : {2.0, 8.0}) {
    View(200, 300, scale);
    gDrawn = Drawn{};
    Draw();
    ASSERT_EQ(gDrawn.calls, 1) << scale;
    for (int r = gDrawn.y0; r < gDrawn.y1; ++r)
      for (int c = gDrawn.x0; c < gDrawn.x1; ++c)
        ASSERT_EQ(DrawnAt(r, c), ((r / 7 + c / 7) & 1) ? 0xC000C000u : 0x40004000u) << scale << " " << r << "," << c;
  }
}

TEST_F(DisplayCache, RepeatedPlacementsShiftOneBuffer) {
  xlib = XLIB_new(WriteCtWithPreview(Path("placed.ct"), 100, 150, 300, 4).c_str(), 0);
  View(400, 600, 8);
  const LWQ_TMatrix reference{1, 1, 1, 0, 0, 1}, instance{11, 6, 1, 0, 0, 1};
  ASSERT_EQ(DCA_draw_repeat(xlib, nullptr, &reference, &cache, &reference, 0, &Capture), 1);
  const int x0 = gDrawn.x0, y0 = gDrawn.y0;
  EXPECT_NEAR(x0, 8, 1);
  ASSERT_EQ(DCA_draw_repeat(xlib, nullptr, &instance, &cache, &reference, 0, &Capture), 1);
  EXPECT_EQ(DCA_stats()->built, 1);
  EXPECT_EQ(gDrawn.x0, x0 + 80);
  EXPECT_EQ(gDrawn.y0, y0 + 40);
  // Another rotation is not a repeat.
  LWQ_TMatrix turned;
  LWQ_MatrixRotate(&turned, 0.01);
  EXPECT_EQ(DCA_draw_repeat(xlib, nullptr, &turned, &cache, &reference, 0, &Capture), 0);
}

TEST_F(DisplayCache, CoverageOfLineWorkHidesWhatLiesBelowWithinItsBox) {
  // A one-bit placed file of 10 x 10 mm at 1 pixel a millimetre over a red window of 20 x 20:
  // its set pixels take the paint (no solid paint: black); line work that is not an image also
  // paints its unset pixels with the paper's white, inside its box only.
  View(20, 20, 1);
  xlib = XLIB_new(Path("gone.lp").c_str(), 0);
  XLIB_of(xlib)->box_width = 10;
  XLIB_of(xlib)->box_height = 10;
  cache = DCACHE_new();
  ATTR* a = FILLPAINT_new();
  reinterpret_cast<FILLPAINT*>(a)->ref.opacity = 1;
  LWQ_TBitmap* coverage = LWQ_BitmapNew(0, 19, 0, 19);
  LWQ_BitmapSetPixel(coverage, 2, 2);
  LWQ_BitmapSetPixel(coverage, 15, 15);
  const LWQ_TMatrix id{};
  struct Case {
    int file_kind;
    std::uint32_t unset_inside;
  };
  // A blue solid paint: the set pixels take it through the renderer's own paint set-up.
  PAINT* blue = SOLID_new();
  SOLID_of(blue)->rgb[2] = 1;
  SOLID_of(blue)->opacity = 1;
  blue->flags |= PAI_CLASSIFIED;
  ATTR* painted = FILLPAINT_new_with(PAI_handle_new(blue));
  for (ATTR* attribute : {a, painted}) {
    const std::uint32_t set = attribute == a ? 0xFF000000u : 0xFF0000FFu;
    for (const Case c : {Case{6, 0xFFFFFFFFu}, Case{7, 0xFFFF0000u}}) {
      XLIB_of(xlib)->file_kind = c.file_kind;
      VISU_BUFFER* out = VISU_new(0, 20, 0, 20);
      VISU_fill_value(out, 255, 0, 0, 255);
      {
        RENDER_SCOPE scope;
        RENDER_set_window_buffer(out);
        View(20, 20, 1);
        DCA_paint(xlib, attribute, &id, cache, nullptr, nullptr, coverage, 0);
        RENDER_flush();
      }
      auto at = [&](int row, int column) { return out->pixels[std::size_t(row) * 20 + std::size_t(column)]; };
      EXPECT_EQ(at(2, 2), set) << c.file_kind;
      EXPECT_EQ(at(15, 15), set) << c.file_kind;
      EXPECT_EQ(at(5, 5), c.unset_inside) << c.file_kind;
      EXPECT_EQ(at(15, 5), 0xFFFF0000u) << c.file_kind;
      EXPECT_EQ(at(5, 15), 0xFFFF0000u) << c.file_kind;
      VISU_release_buffer(&out);
    }
  }
  LWQ_BitmapFree(&coverage);
  ATTR_delete(&a);
  ATTR_delete(&painted);
}

// A grey maker that answers a one-bit bitmap (the CT manager's hard-mask preview) turns the
// cache's key to coverage, and the buffer is drawn and kept as a bitmap like any other.
int OneBitGrey(OBJ*, ATTR*, const LWQ_TMatrix*, const LWQ_TMatrix*, int y0, int y1, int x0, int x1, int,
               LWQ_TBitmap** out) {
  *out = LWQ_BitmapNew(y0, y1 - 1, x0, x1 - 1);
  return *out ? 1 : 0;
}

TEST_F(DisplayCache, AOneBitGreyAnswerTurnsTheKeyToCoverage) {
  View(20, 20, 1);
  ICT_Image* image = ICT_new(100, 100, 254, 10, 10, 0, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  const LWQ_TMatrix identity{};
  ASSERT_EQ(DCA_classify(def, &identity, 0), 2);
  DCA_RENDERER renderer{};
  renderer.grey_hook = &OneBitGrey;
  const DCA_RENDERER previous = DCA_set_renderer(&renderer);
  DCA_draw(def, nullptr, &identity, &cache, 0, &Capture, 0, 0);
  DCA_set_renderer(&previous);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->key, 1);
  EXPECT_EQ(gDrawn.calls, 1);
  EXPECT_EQ(gDrawn.kind_bitmap, int(kLWQ_BitmapBits));
  EXPECT_NE(cache->bitmap[0], nullptr);
  OBJ_delete(&def);
}

TEST_F(DisplayCache, TheTintTableFollowsColourAndOpacityOnly) {
  DCACHE* c = DCACHE_new();
  ATTR* a = FILLPAINT_new();
  reinterpret_cast<FILLPAINT*>(a)->ref.opacity = 1;
  DCA_tint_table(c, 0, a);
  const auto* table = static_cast<const std::uint32_t*>(c->block);
  ASSERT_NE(table, nullptr);
  // Without a solid paint the colour is 0: white at coverage 0 to black at 255.
  EXPECT_EQ(table[0], 0xFFFFFFFFu);
  EXPECT_EQ(table[255], 0xFF000000u);
  const unsigned key = c->tint_key;
  DCA_tint_table(c, 0, a);
  EXPECT_EQ(c->tint_key, key);
  // As image: the premultiplied colour's coverage.
  DCACHE_clear(c);
  DCA_tint_table(c, 1, a);
  table = static_cast<const std::uint32_t*>(c->block);
  EXPECT_EQ(table[128], 128u << 24);
  ATTR_delete(&a);
  DCACHE_delete(&c);
}

TEST_F(DisplayCache, TheTintTableTakesTheDisplayColourOfAPaintBroughtUpToDate) {
  // The display colour a solid paint of an orange spot ink at 60 % derives from its inks.
  INK* orange = INK_create(nullptr, "Tint Table Orange");
  orange->rgb[0] = 1.0f;
  orange->rgb[1] = 0.6f;
  orange->rgb[2] = 0.2f;
  orange->colour_flags |= INK_RGB_VALID;
  ATTR* a = SolidFill(INKDB_register(&orange), 0.6);
  FILLPAINT* fill = reinterpret_cast<FILLPAINT*>(a);
  fill->ref.opacity = 1;
  PAINT* solid = fill->ref.paint->paint;
  SOLID_display_rgb(solid);
  unsigned derived[3];
  for (int i = 0; i < 3; ++i) derived[i] = unsigned(std::lround(SOLID_of(solid)->rgb[i] * 255));
  ASSERT_NE(derived[2], 128u);
  struct Case {
    bool classified;
    float rgb[3];
    unsigned expected[3];
  };
  // A paint classified since its last change keeps the colour it holds; an unclassified one is
  // refreshed and classified first, and shows the colour of its inks.
  for (const Case c : {Case{false, {0.5f, 0.5f, 0.5f}, {derived[0], derived[1], derived[2]}},
                       Case{true, {0.2f, 0.4f, 0.6f}, {51, 102, 153}}}) {
    for (int i = 0; i < 3; ++i) SOLID_of(solid)->rgb[i] = c.rgb[i];
    if (c.classified)
      solid->flags |= PAI_CLASSIFIED;
    else
      solid->flags &= ~PAI_CLASSIFIED;
    DCACHE* cache = DCACHE_new();
    DCA_tint_table(cache, 0, a);
    const auto* table = static_cast<const std::uint32_t*>(cache->block);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[255], 0xFF000000u | c.expected[0] << 16 | c.expected[1] << 8 | c.expected[2]) << c.classified;
    EXPECT_EQ(table[0], 0xFFFFFFFFu);
    EXPECT_EQ(cache->tint_key, 0xFF000000u | c.expected[0] << 16 | c.expected[1] << 8 | c.expected[2]);
    EXPECT_NE(solid->flags & PAI_CLASSIFIED, 0) << c.classified;
    DCACHE_delete(&cache);
  }
  ATTR_delete(&a);
}

}  // namespace
