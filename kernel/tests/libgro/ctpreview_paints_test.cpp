// CT definitions rendered through their previews channel by channel: a CT object whose channel
// paints differ from the attribute's inks composites each channel's plane as the coverage of its
// paint's inks (coverage buffers), or through a ramp to its display colour (RGBA); the ink masks
// of the multi-ink compositor on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "compositing/compo.h"
#include "compositing/ict.h"
#include "compositing/micm.h"
#include "compositing/visu.h"
#include "document/settings.h"
#include "libgro/ctpreview.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "open_kernel_test.h"
#include "tools/render.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

const LWQ_TMatrix kObject{0, 0, 1, 0, 0, 1};
const LWQ_TMatrix kView{0, 0, 72 / 25.4, 0, 0, 72 / 25.4};

// An 8-bit grey definition of 200 x 200 samples over an inch, every sample v.
OBJ* GreyDefinition(std::uint8_t v) {
  ICT_Image* image = ICT_new(1000, 1000, 1000, 200, 200, 0, 8, nullptr, 1, 0);
  std::vector<std::uint8_t> line(200, v);
  for (int y = 0; y < 200; ++y) EXPECT_TRUE(ICT_put_byte_line(image, line.data(), y, 1, 0));
  return CTDEF_new_from_image(image);
}

PAINT_HANDLE* Solid(std::initializer_list<std::pair<INK*, double>> inks) {
  PAINT* p = SOLID_new();
  for (const auto& [ink, tint] : inks) SOLID_add_ink(p, ink, tint);
  return PAI_handle_new(p);
}

class CtPreviewPaints : public OpenKernelTest {
 protected:
  CtPreviewPaints() : OpenKernelTest("ctpaints") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    quality_ = IO_get_ct_quality();
    IO_set_ct_quality(3);
    spot = INK_create(nullptr, "Channel Spot");
    INKDB_activate(spot);
    black = INKDB_process_ink("K");
    SEP_rebuild();
    def = GreyDefinition(90);
    object = CTOBJ_new(&kObject, def);
    fill = FILLPAINT_new_with(Solid({{spot, 1.0}, {black, 1.0}}));
    OBJ_append_attribute(object, fill);
  }
  void TearDown() override {
    OBJ_delete(&object);  // releases the definition with it
    IO_set_ct_quality(quality_);
    OpenKernelTest::TearDown();
  }
  void SetChannel(PAINT_HANDLE* h) { CTOBJ_set_channel_paint(object, 0, h); }
  int quality_ = 0;
  INK* spot = nullptr;
  INK* black = nullptr;
  OBJ* def = nullptr;
  OBJ* object = nullptr;
  ATTR* fill = nullptr;
};

TEST_F(CtPreviewPaints, EachChannelBecomesTheCoverageOfItsPaintsInks) {
  ASSERT_NE(black, nullptr);
  // The sample 90 as the coverage of the channel's paint, on the attribute's two inks.
  struct Case {
    std::initializer_list<std::pair<INK*, double>> paint;
    int spotValue, blackValue;
  };
  const Case cases[] = {{{{black, 1.0}}, 0, 90}, {{{spot, 0.5}}, 45, 0}, {{{spot, 1.0}, {black, 0.5}}, 90, 45}};
  for (const Case& c : cases) {
    PAINT_HANDLE* h = Solid(c.paint);
    SetChannel(h);
    ASSERT_TRUE(CTOBJ_has_channel_paints(object));
    PBUF* coverage = nullptr;
    const int depth = RENDER_depth();
    ASSERT_TRUE(CTDEF_preview_coverage(def, fill, &kView, &kObject, 0, 40, 0, 30, 0, nullptr, &coverage, 0));
    EXPECT_EQ(RENDER_depth(), depth);
    ASSERT_NE(coverage, nullptr);
    ASSERT_EQ(coverage->n, 2);
    for (int at : {0, 15 * 40 + 20, 30 * 40 - 1}) {
      EXPECT_NEAR(PBUF_plane(coverage, 0)[at], c.spotValue, 1) << c.spotValue << " " << at;
      EXPECT_NEAR(PBUF_plane(coverage, 1)[at], c.blackValue, 1) << c.blackValue << " " << at;
    }
    PBUF_free(&coverage);
    CTOBJ_clear_channel_paints(object);
    PAI_handle_delete(&h);
  }
}

TEST_F(CtPreviewPaints, AFailedChannelRenderLeavesTheFailedSampleAndTheStacksBalanced) {
  PAINT_HANDLE* h = Solid({{black, 1.0}});
  SetChannel(h);
  // Every ink-set slot taken: the nested render cannot open its output and raises.
  const int mode = SEP_get_mode();
  std::vector<int> slots;
  for (int slot; (slot = MICM_open_slot(mode, SEP_list(mode))) >= 0;) slots.push_back(slot);
  ASSERT_EQ(int(slots.size()), kMICM_SlotCount);
  const int depth = RENDER_depth();
  PBUF* coverage = nullptr;
  ASSERT_TRUE(CTDEF_preview_coverage(def, fill, &kView, &kObject, 0, 10, 0, 10, 0, nullptr, &coverage, 0));
  EXPECT_EQ(RENDER_depth(), depth);
  ASSERT_NE(coverage, nullptr);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(PBUF_plane(coverage, 0)[i], 128);
    ASSERT_EQ(PBUF_plane(coverage, 1)[i], 128);
  }
  PBUF_free(&coverage);
  for (int slot : slots) MICM_close_slot(slot);
  // With a slot free again the channels render.
  ASSERT_TRUE(CTDEF_preview_coverage(def, fill, &kView, &kObject, 0, 10, 0, 10, 0, nullptr, &coverage, 0));
  EXPECT_NEAR(PBUF_plane(coverage, 1)[55], 90, 1);
  PBUF_free(&coverage);
  CTOBJ_clear_channel_paints(object);
  PAI_handle_delete(&h);
}

TEST_F(CtPreviewPaints, AGreyDefinitionWithoutChannelPaintsIsOneCoverageOfThePaint) {
  ASSERT_EQ(CTDEF_ink_count(def), 0);
  ATTR* single = FILLPAINT_new_with(Solid({{spot, 1.0}}));
  OBJ_append_attribute(object, single);
  PBUF* coverage = nullptr;
  ASSERT_TRUE(CTDEF_preview_coverage(def, single, &kView, &kObject, 0, 20, 0, 20, 0, nullptr, &coverage, 0));
  ASSERT_NE(coverage, nullptr);
  ASSERT_EQ(coverage->n, 1);
  EXPECT_EQ(PBUF_plane(coverage, 0)[10 * 20 + 10], 90);
  PBUF_free(&coverage);
}

// A definition of two inks (mode 1, planes 90 and 200), with an alpha plane of 128
// when asked (mode 17).
OBJ* TwoInkDefinition(INK* a, INK* b, bool alpha) {
  PTRA* inks = PTRA_new(2);
  PTRA_push(inks, a);
  PTRA_push(inks, b);
  ICT_Image* image = ICT_new(1000, 1000, 1000, 100, 100, alpha ? 17 : 1, 8, inks, 1, 0);
  PTRA_delete(&inks);
  const int planes = ICT_get_planes(image);
  std::vector<std::uint8_t> line(std::size_t(100) * std::size_t(planes));
  for (int p = 0; p < planes; ++p)
    std::fill_n(line.begin() + p * 100, 100, std::uint8_t(p == 0 ? 90 : p == 1 ? 200 : 128));
  for (int y = 0; y < 100; ++y) EXPECT_TRUE(ICT_put_byte_line(image, line.data(), y, 0, 0));
  return CTDEF_new_from_image(image);
}

TEST_F(CtPreviewPaints, ADefinitionsInksOutsideThePaintAreDropped) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha);
    OBJ* two = TwoInkDefinition(black, spot, alpha);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(CTDEF_ink_count(two), 2);
    OBJ* placed = CTOBJ_new(&kObject, two);
    // The spot alone: the definition's second channel, the spot's, its black channel dropped.
    ATTR* single = FILLPAINT_new_with(Solid({{spot, 1.0}}));
    OBJ_append_attribute(placed, single);
    PBUF* coverage = nullptr;
    ASSERT_TRUE(CTDEF_preview_coverage(two, single, &kView, &kObject, 0, 20, 0, 20, 0, nullptr, &coverage, 0));
    ASSERT_NE(coverage, nullptr);
    ASSERT_EQ(coverage->n, 1);
    // The image's samples are premultiplied already, as the buffer's are.
    ASSERT_EQ(ICT_is_premultiplied(CTDEF_get_image(two)) != 0, true);
    EXPECT_NEAR(PBUF_plane(coverage, 0)[10 * 20 + 10], 200, 1);
    if (alpha) {
      ASSERT_NE(coverage->alpha, nullptr);
      EXPECT_EQ(coverage->alpha[10 * 20 + 10], 128);
    }
    PBUF_free(&coverage);
    OBJ_delete(&placed);
  }
}

TEST_F(CtPreviewPaints, RgbaChannelsAreRampsToTheirDisplayColours) {
  PAINT_HANDLE* h = Solid({{spot, 1.0}});
  // A red display colour, classified already.
  SOLID* s = SOLID_of(h->paint);
  s->rgb[0] = 1;
  s->rgb[1] = 0;
  s->rgb[2] = 0;
  h->paint->flags |= PAI_CLASSIFIED;
  SetChannel(h);
  VISU_BUFFER* rgba = nullptr;
  ASSERT_TRUE(CTDEF_preview_rgba(def, fill, &kView, &kObject, 0, 8, 0, 8, -1, nullptr, &rgba, 0));
  ASSERT_NE(rgba, nullptr);
  // Coverage 90 of red over white: green and blue 255 - 90.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(rgba->pixels[i], 0xFFFFA5A5u) << i;
  VISU_release_buffer(&rgba);
  CTOBJ_clear_channel_paints(object);
  PAI_handle_delete(&h);
}

TEST_F(CtPreviewPaints, InkMasksSetCoverageOnlyInTheMultiInkOutput) {
  LWQ_TBitmap* mask = LWQ_BitmapNewBytes(0, 3, 0, 3);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) mask->data[std::size_t(r * mask->rowBytes + c)] = std::uint8_t(r * 64 + c);
  PTRA* inks = PTRA_new(2);
  PTRA_push(inks, spot);
  PAINT_HANDLE* paint = Solid({{black, 0.5}});
  {
    // No multi-ink output: nothing is set.
    RENDER_SCOPE scope;
    EXPECT_EQ(RENDER_set_ink_mask(mask, inks), 0);
    EXPECT_EQ(RENDER_set_ink_mask_paint(mask, paint->paint), 0);
  }
  PTRA* separations = PTRA_new(2);
  PTRA_push(separations, SEP_find(spot));
  PTRA_push(separations, SEP_find(black));
  PBUF* b = PBUF_new(0, 4, 0, 4, 2);
  PBUF_clear(b);
  {
    RENDER_SCOPE scope;
    COMPO_set_cache_level(-1);
    const LWQ_TMatrix identity{0, 0, 1, 0, 0, 1};
    COMPO_set_matrix(&identity);
    RENDER_set_composite_buffer(b, separations, 0);
    EXPECT_EQ(RENDER_set_ink_mask(nullptr, inks), 0);
    // The spot takes the mask; then black at 50 % through it overprints the spot.
    ASSERT_EQ(RENDER_set_ink_mask(mask, inks), 1);
    COMPO_fill_rect(0, 3, 0, 3);
    RENDER_end_ink_mask();
    ASSERT_EQ(RENDER_set_ink_mask_paint(mask, paint->paint), 1);
    COMPO_fill_rect(0, 3, 0, 3);
    RENDER_end_ink_mask();
    RENDER_flush();
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const int m = r * 64 + c, at = r * 4 + c;
      EXPECT_NEAR(PBUF_plane(b, 0)[at], m, 1) << at;
      EXPECT_NEAR(PBUF_plane(b, 1)[at], m * 128 / 255.0, 1) << at;
    }
  PBUF_free(&b);
  PTRA_delete(&separations);
  PTRA_delete(&inks);
  PAI_handle_delete(&paint);
  LWQ_BitmapFree(&mask);
}

}  // namespace

namespace {

int PlateOf(INK* ink) {
  const int mode = SEP_get_mode();
  for (int i = 0; i < SEP_count_mode(mode); ++i)
    if (SEP_get(i, mode) == SEP_find(ink)) return i;
  return -1;
}

TEST_F(CtPreviewPaints, PlateColoursShowTheChannelsOfOnePlateInGrey) {
  const int spotPlate = PlateOf(spot), blackPlate = PlateOf(black);
  ASSERT_GE(spotPlate, 0);
  ASSERT_GE(blackPlate, 0);
  // Channel paints: the spot's channel at 90 is grey 165 on its plate, white on black's.
  PAINT_HANDLE* h = Solid({{spot, 1.0}});
  SetChannel(h);
  struct Case {
    int plate;
    std::uint32_t pixel;
  };
  for (const Case& c : {Case{spotPlate, 0xFFA5A5A5u}, Case{blackPlate, 0xFFFFFFFFu}}) {
    INK_use_plate_colours(c.plate);
    VISU_BUFFER* rgba = nullptr;
    ASSERT_TRUE(CTDEF_preview_rgba(def, fill, &kView, &kObject, 0, 8, 0, 8, -1, nullptr, &rgba, 0));
    EXPECT_EQ(rgba->pixels[27], c.pixel) << c.plate;
    VISU_release_buffer(&rgba);
  }
  CTOBJ_clear_channel_paints(object);
  PAI_handle_delete(&h);
  // A definition's own inks (black 90, spot 200): each plate the grey of its own plane.
  OBJ* two = TwoInkDefinition(black, spot, false);
  for (const Case& c : {Case{spotPlate, 0xFF373737u}, Case{blackPlate, 0xFFA5A5A5u}}) {
    INK_use_plate_colours(c.plate);
    VISU_BUFFER* rgba = nullptr;
    ASSERT_TRUE(CTDEF_preview_rgba(two, nullptr, &kView, &kObject, 0, 8, 0, 8, -1, nullptr, &rgba, 0));
    EXPECT_EQ(rgba->pixels[27], c.pixel) << c.plate;
    VISU_release_buffer(&rgba);
  }
  INK_use_composite_colours();
  OBJ_delete(&two);
}

}  // namespace
