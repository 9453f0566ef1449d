// The renderer's state and outputs, paints and attributes: the save stack's depth tested before
// anything is pushed, the output set-ups' windows and anti-aliasing, the palette fault, the
// options each set-up resets, the blend-code table and the count of modes above 9, the opacity
// of an alpha-is-shape reference, fill rules under mirroring, SOLID colours on the RGBA output,
// overprint of opaque inks, the paint filters, unusable paints (empty handles, other classes)
// skipped, and the thin-line rule at device scale 4.
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/bmpcomp.h"
#include "compositing/clutcomp.h"
#include "compositing/cvscan.h"
#include "compositing/mask.h"
#include "compositing/micm.h"
#include "compositing/pdfcomp.h"
#include "compositing/rgbacomp.h"
#include "compositing/vigmask.h"
#include "compositing/visu.h"
#include "model/bxo.h"
#include "document/kmessage.h"
#include "geometry/cnotools.h"
#include "model/blendobj.h"
#include "model/cmbobj.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "model/objbox.h"
#include "model/superclass.h"
#include "model/embed.h"
#include "compositing/worktime.h"
#include "containers/sgenlist.h"
#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/fontdb.h"
#include "libgro/ctmgr.h"
#include "libgro/textdraw.h"
#include "document/grotxt.h"
#include "tools/attrtools.h"
#include "model/render_format.h"
#include "document/settings.h"
#include "tools/contour.h"
#include "tools/glyphcache.h"
#include "tools/krnexit.h"
#include "tools/render_state.h"
#include "tools/render_test_util.h"
#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/xlib.h"
#include "compositing/xlibvisu.h"
#include "model/paintattr.h"
#include "reuse/pfs.h"
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::vector<int> Depths() {
  return {RENDER_depth(),  CLUTCOMP_depth(), RGBACOMP_depth(), PDFCOMP_depth(),
          BMPCOMP_depth(), MASK_depth(),     COMPO_depth(),    CVSCAN_save_depth()};
}

TEST_F(RenderTest, TheSeventeenthPushRaisesWithEveryStackAsItWas) {
  for (int i = 0; i < kRENDER_StackDepth; ++i) ASSERT_EQ(RaisedBy([] { RENDER_push(); }), 0) << i;
  const std::vector<int> full = Depths();
  EXPECT_EQ(full[0], 16);
  EXPECT_EQ(RaisedBy([] { RENDER_push(); }), 4198);
  EXPECT_EQ(Depths(), full);
  for (int i = 0; i < kRENDER_StackDepth; ++i) ASSERT_EQ(RaisedBy([] { RENDER_pop(); }), 0) << i;
  const std::vector<int> empty = Depths();
  EXPECT_EQ(empty[0], 0);
  // A pop at depth 0 raises and changes nothing.
  EXPECT_EQ(RaisedBy([] { RENDER_pop(); }), 4198);
  EXPECT_EQ(Depths(), empty);
}

// A push only saves: the output chosen before it stays current until the nested render sets up
// its own, and the pop gives the saved one back.
TEST_F(RenderTest, APushSavesTheOutputAndThePopGivesItBack) {
  VISU_BUFFER* window = VISU_new(0, 4, 0, 4);
  PBUF* planes = PBUF_new_alpha(0, 4, 0, 4, SEP_count_mode(SEP_get_mode()));
  RENDER_SCOPE outer;
  RENDER_set_window_buffer(window);
  ASSERT_EQ(RENDER_get_compositor_type(), kRENDER_Rgba);
  {
    RENDER_SCOPE inner;
    EXPECT_EQ(RENDER_get_compositor_type(), kRENDER_Rgba);
    EXPECT_EQ(RENDER_state().s.window, window);
    RENDER_set_separation_buffer(planes, nullptr, 0, 1);
    EXPECT_EQ(RENDER_get_compositor_type(), kRENDER_MultiInk);
    EXPECT_GE(RENDER_state().s.context, 0);
  }
  EXPECT_EQ(RENDER_get_compositor_type(), kRENDER_Rgba);
  EXPECT_EQ(RENDER_state().s.window, window);
  EXPECT_EQ(RENDER_state().s.context, -1);
  RENDER_flush();
  PBUF_free(&planes);
  VISU_release_buffer(&window);
}

// The glyph coverage cache goes when the outermost render ends, and stays over the renders of
// an area while a hold lives (nested holds too): it goes with the last hold, or, when that ends
// inside a render, with that render. Switching it off drops it under a hold as well.
TEST_F(RenderTest, TheGlyphCacheLivesForOneRenderOrForTheRendersAHoldSpans) {
  const auto keep = [] {
    GLYPHCACHE_ENTRY e;
    e.outline = {0, 0, 1, 0, 1, 1};
    e.runs = {0, 0, 0};
    e.margin = 0.25;
    ASSERT_NE(RENDER_glyph_cache(), nullptr);
    ASSERT_NE(RENDER_glyph_cache()->Add("key", std::move(e)), nullptr);
  };
  const auto entries = [] { return RENDER_state().glyphCache ? RENDER_state().glyphCache->Entries() : 0; };
  ASSERT_EQ(RENDER_depth(), 0);
  {
    RENDER_SCOPE render;
    keep();
  }
  EXPECT_EQ(entries(), 0u) << "dropped with the render";
  {
    const RENDER_GLYPH_CACHE_HOLD area;
    for (int tile = 0; tile < 3; ++tile) {
      RENDER_SCOPE render;
      if (tile == 0) keep();
      EXPECT_EQ(entries(), 1u) << "tile " << tile;
      { const RENDER_GLYPH_CACHE_HOLD nested; }
      EXPECT_EQ(entries(), 1u) << "a nested hold keeps it too";
    }
    EXPECT_EQ(entries(), 1u) << "kept between the tiles";
  }
  EXPECT_EQ(entries(), 0u) << "dropped with the last hold";
  {
    RENDER_SCOPE render;
    {
      const RENDER_GLYPH_CACHE_HOLD area;
      keep();
    }
    EXPECT_EQ(entries(), 1u) << "a hold ending inside a render leaves the cache to the render";
  }
  EXPECT_EQ(entries(), 0u);
  {
    const RENDER_GLYPH_CACHE_HOLD area;
    keep();
    EXPECT_EQ(RENDER_set_glyph_cache(0), 1);
    EXPECT_EQ(entries(), 0u) << "switched off under a hold";
    EXPECT_EQ(RENDER_glyph_cache(), nullptr);
    EXPECT_EQ(RENDER_set_glyph_cache(1), 0);
  }
  EXPECT_EQ(RENDER_glyph_cache_holds(), 0);
}

// The preview's colour-conversion record: kind 8 at screen quality, made fresh by every call
// whatever was changed in it, and read by the renderer once set (output quality off, its text
// level), the record before it given back by the pop.
TEST_F(RenderTest, TheConversionRecordIsAFreshKindEightRecordTheRendererReads) {
  RENDER_SETTINGS output{};
  SETTINGS_init(&output, 8, 1, 0, 4);
  RENDER_SCOPE outer;
  RENDER_set_settings(&output);
  ASSERT_EQ(RENDER_output_quality(), 1);
  {
    RENDER_SCOPE inner;
    RENDER_SETTINGS* conversion = RENDER_conversion();
    ASSERT_NE(conversion, nullptr);
    EXPECT_EQ(conversion->depth, 8);
    EXPECT_EQ(conversion->level, 0);
    EXPECT_EQ(conversion->unit, 0);
    EXPECT_EQ(conversion->format_flags, 0u);
    conversion->format_flags = 4;
    conversion->level = 3;
    EXPECT_EQ(RENDER_conversion(), conversion);
    EXPECT_EQ(conversion->format_flags, 0u);
    EXPECT_EQ(conversion->level, 0);
    RENDER_set_settings(conversion);
    EXPECT_EQ(RENDER_get_settings(), conversion);
    EXPECT_EQ(RENDER_output_quality(), 0);
    EXPECT_EQ(TEXT_get_level(), 0);
  }
  EXPECT_EQ(RENDER_get_settings(), &output);
  EXPECT_EQ(RENDER_output_quality(), 1);
  EXPECT_EQ(TEXT_get_level(), 1);
  RENDER_set_settings(nullptr);
}

// The scratch buffers a render keeps for the next one go back to the pool at the kernel's exit:
// a closed kernel holds no pixel memory.
TEST_F(RenderTest, TheKernelsExitGivesTheScratchBuffersBack) {
  const std::int64_t before = VISU_total_bytes();
  void* scratch = VISU_get_scratch(20000);
  ASSERT_NE(scratch, nullptr);
  VISU_release_scratch(scratch);
  EXPECT_GT(VISU_total_bytes(), before);  // kept for the next render
  KRN_exit();
  EXPECT_EQ(VISU_total_bytes(), before);
  RENDER_init();  // registers its exit handler again for the fixture's end
  // The tests' reset gives them back as well.
  VISU_release_scratch(VISU_get_scratch(20000));
  VISU_release_bigbuf(VISU_get_bigbuf());
  EXPECT_GT(VISU_total_bytes(), before);
  RENDER_reset_for_tests();
  EXPECT_EQ(VISU_total_bytes(), before);
}

TEST_F(RenderTest, OutputSetUpsChooseTheWindowAndTheAntiAliasing) {
  struct Case {
    int level, used, factor;
  };
  const Case cases[] = {{0, 0, 1}, {2, 2, 4}, {6, 4, 16}, {-3, 0, 1}};
  PBUF* b = PBUF_new_alpha(0, 160, 0, 320, SEP_count_mode(SEP_get_mode()));
  ASSERT_NE(b, nullptr);
  for (const Case& c : cases) {
    RENDER_SCOPE scope;
    RENDER_set_separation_buffer(b, nullptr, c.level, 1);
    EXPECT_EQ(RENDER_get_compositor_type(), kRENDER_MultiInk);
    EXPECT_EQ(RENDER_get_aa_level(), c.used) << c.level;
    EXPECT_EQ(COMPO_get_aa_factor(), c.factor) << c.level;
    int y0, y1, x0, x1;
    COMPO_get_window(&y0, &y1, &x0, &x1);
    EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{0, 160 / c.factor, 0, 320 / c.factor}));
    RENDER_flush();
  }
  PBUF_free(&b);
}

// The multi-ink set-ups by ink set: the output flag reaches the multi-ink output (a source with
// inks beyond the set is converted into it), and the separation set-up by mode takes the
// mode's full compose environment with the alpha plane and the flag set.
TEST_F(RenderTest, TheMultiInkSetUpsByInkSetPassTheirFlagsOn) {
  const int mode = SEP_get_mode();
  const Compo_TInkSet* full = MICM_full_ink_set(mode, 2);
  ASSERT_NE(full, nullptr);
  PBUF* b = PBUF_new_alpha(0, 8, 0, 8, full->Count());
  ASSERT_NE(b, nullptr);
  auto root = [] {
    Compo_TStack* stack = PDFCOMP_stack();
    return stack && *stack ? (*stack)->layer : nullptr;
  };
  struct Case {
    int withAlpha, flag;
  };
  for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.withAlpha << " flag " << c.flag);
    RENDER_SCOPE scope;
    RENDER_set_composite_buffer_ex(b, full, mode, c.withAlpha, c.flag);
    ASSERT_EQ(RENDER_get_compositor_type(), kRENDER_MultiInk);
    Compo_TLayer* layer = root();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->convertAll, c.flag != 0);
    // Without the buffer's alpha plane the layer keeps one of its own.
    EXPECT_EQ(layer->alpha == b->alpha, c.withAlpha != 0);
    RENDER_flush();
  }
  for (const int level : {0, 2}) {
    SCOPED_TRACE(level);
    RENDER_SCOPE scope;
    RENDER_set_separation_buffer_ex(b, nullptr, mode, level);
    ASSERT_EQ(RENDER_get_compositor_type(), kRENDER_MultiInk);
    const Compo_TInkSet* inks = MICM_slot_ink_set(RENDER_state().s.context);
    ASSERT_NE(inks, nullptr);
    ASSERT_EQ(inks->Count(), full->Count());
    for (int i = 0; i < full->Count(); ++i) EXPECT_EQ(inks->ColorantOf(i), full->ColorantOf(i)) << i;
    EXPECT_EQ(RENDER_get_aa_level(), level);
    Compo_TLayer* layer = root();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->convertAll);
    EXPECT_EQ(layer->alpha, b->alpha);
    RENDER_flush();
  }
  PBUF_free(&b);
}

TEST_F(RenderTest, APaletteBufferRefusesAntiAliasing) {
  VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
  static const std::uint32_t palette[256] = {};
  RENDER_mark_palette_buffer(b, palette);
  RENDER_SCOPE scope;
  EXPECT_EQ(RaisedBy([&] { RENDER_set_window_output(b, 1); }), 4297);
  RENDER_set_window_buffer(b);
  EXPECT_EQ(RENDER_get_compositor_type(), kRENDER_Clut);
  RENDER_mark_palette_buffer(b, nullptr);
  RENDER_set_window_buffer(b);
  EXPECT_EQ(RENDER_get_compositor_type(), kRENDER_Rgba);
  RENDER_flush();
  VISU_release_buffer(&b);
}

int AcceptAll(OBJ*, ATTR*, void*) { return 1; }

TEST_F(RenderTest, EveryOutputSetUpResetsTheOptionsButKeepsThePaintFilter) {
  VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
  RENDER_SCOPE scope;
  RENDER_set_paint_filter(0);
  RENDER_set_target(doc, nullptr);
  RENDER_set_object_filter(AcceptAll, nullptr);
  int record = 1;
  RENDER_set_alpha_override(doc, 0.5, &record, nullptr, nullptr);
  EXPECT_EQ(RENDER_targeting()->selective, 1);
  RENDER_set_window_buffer(b);
  EXPECT_EQ(RENDER_targeting()->object, nullptr);
  EXPECT_EQ(RENDER_targeting()->filter, nullptr);
  EXPECT_EQ(RENDER_targeting()->selective, 0);
  void* list = doc;
  double value = 0;
  void* got = doc;
  EXPECT_EQ(RENDER_get_alpha_override(&list, &value, &got), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(value, -1.0);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(RENDER_get_paint_filter(), 0);
  RENDER_flush();
  // The window output on its own, and the set-ups given no buffer, reset the options too.
  const std::function<void()> setUps[] = {
      [&] { RENDER_set_window_output(b, 0); },
      [] { RENDER_set_window_output(nullptr, 0); },
      [] { RENDER_set_window_buffer(nullptr); },
  };
  for (const auto& setUp : setUps) {
    RENDER_set_target(doc, nullptr);
    RENDER_set_object_filter(AcceptAll, nullptr);
    setUp();
    EXPECT_EQ(RENDER_targeting()->object, nullptr);
    EXPECT_EQ(RENDER_targeting()->filter, nullptr);
    EXPECT_EQ(RENDER_targeting()->selective, 0);
    EXPECT_EQ(RENDER_get_paint_filter(), 0);
  }
  RENDER_flush();
  VISU_release_buffer(&b);
}

TEST_F(RenderTest, KernelBlendCodesMapToTheCompositorsCodes) {
  const int table[][2] = {{0, 0},  {1, 4},  {2, 1},   {3, 5},   {4, 2},   {5, 3},   {6, 6},   {7, 7},   {8, 8},
                          {9, 9},  {10, 4}, {11, 4},  {12, 4},  {13, 4},  {14, 4},  {15, 10}, {16, 11}, {17, 4},
                          {18, 4}, {19, 4}, {20, 12}, {21, 13}, {22, 14}, {23, 15}, {24, 4},  {255, 4}};
  for (const auto& row : table) EXPECT_EQ(RENDER_blend_code(row[0]), row[1]) << row[0];
  // On the multi-ink output a compositor mode above 9 is counted; on other outputs nothing is.
  PBUF* plates = PBUF_new_alpha(0, 4, 0, 4, SEP_count_mode(SEP_get_mode()));
  ASSERT_NE(plates, nullptr);
  {
    RENDER_SCOPE scope;
    RENDER_set_composite_buffer(plates, nullptr, 1);
    for (const auto& row : table) {
      const int before = PDFCOMP_extended_blend_count();
      RENDER_set_blend(row[0], 0);
      EXPECT_EQ(PDFCOMP_extended_blend_count() - before, row[1] > 9 ? 1 : 0) << row[0];
    }
    RENDER_flush();
  }
  VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
  {
    RENDER_SCOPE scope;
    RENDER_set_window_buffer(b);
    const int before = PDFCOMP_extended_blend_count();
    RENDER_set_blend(15, 0);
    EXPECT_EQ(PDFCOMP_extended_blend_count(), before);
    RENDER_flush();
  }
  VISU_release_buffer(&b);
  PBUF_free(&plates);
}

// On the multi-ink output a reference opacity goes to the shape alpha when the reference says
// alpha is shape, else to the opacity alpha; the other stays 255.
TEST_F(RenderTest, AlphaIsShapePutsTheOpacityIntoTheShapeAlphaOnly) {
  struct Case {
    std::uint32_t flags;
    int shape, opacity;
  };
  PBUF* plates = PBUF_new_alpha(0, 4, 0, 4, SEP_count_mode(SEP_get_mode()));
  ASSERT_NE(plates, nullptr);
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 2, 2);
  for (const Case& c : {Case{PAINTREF_ALPHA_IS_SHAPE, 128, 255}, Case{0, 255, 128}}) {
    ATTR* a = Fill(o, Solid(spot, 1), c.flags);
    ATTR_get_paint_ref(a)->opacity = 0.5f;
    RENDER_SCOPE scope;
    RENDER_set_composite_buffer(plates, nullptr, 1);
    RENDER_set_object(o, 1);
    RENDER_begin_attribute(a);
    ASSERT_TRUE(RENDER_attribute_active());
    ASSERT_NE(PDFCOMP_stack(), nullptr);
    const Compo_TLayer* top = (*PDFCOMP_stack())->layer;
    EXPECT_EQ(top->shapeConstant, c.shape) << c.flags;
    EXPECT_EQ(top->opacityConstant, c.opacity) << c.flags;
    RENDER_abort_attribute();
    RENDER_flush();
  }
  OBJ_delete(&o);
  PBUF_free(&plates);
}

// A display-list entry with a sub-list ends its group under the entry's own options: its alpha
// override scales the group's opacity as the group composites, and is gone afterwards.
TEST_F(RenderTest, ADisplayListGroupCompositesUnderItsEntrysAlphaOverride) {
  PBUF* plates = PBUF_new_alpha(0, 4, 0, 4, SEP_count_mode(SEP_get_mode()));
  ASSERT_NE(plates, nullptr);
  PAINTREF group{};
  group.opacity = 0.5f;
  group.position_state[0] = group.position_state[1] = -1;
  int overrideList = 0;  // any list: the entry's value applies while one is set
  struct Case {
    void* list;
    int shape, opacity;
  };
  for (const Case& c : {Case{&overrideList, 128, 128}, Case{nullptr, 255, 128}}) {
    SGL sublist{};
    RENDER_DL_ENTRY entry{};
    entry.group = &group;
    entry.sublist = &sublist;
    entry.overrideList = c.list;
    entry.overrideValue = 0.5;
    SGL list{};
    SGL_append(&list, &entry);
    RENDER_PARAMS p;
    RENDER_params_init(&p);
    p.alphaVignettes = 1;  // the override record leaves alpha vignettes on: the list's value scales
    RENDER_SCOPE scope;
    RENDER_set_composite_buffer(plates, nullptr, 1);
    RENDER_display_list(&list, &p);
    ASSERT_NE(PDFCOMP_stack(), nullptr);
    const Compo_TLayer* top = (*PDFCOMP_stack())->layer;
    EXPECT_EQ(top->shapeConstant, c.shape) << (c.list != nullptr);
    EXPECT_EQ(top->opacityConstant, c.opacity) << (c.list != nullptr);
    void* after = &overrideList;
    double value = 0;
    void* record = nullptr;
    EXPECT_EQ(RENDER_get_alpha_override(&after, &value, &record), 0);
    RENDER_flush();
  }
  PBUF_free(&plates);
}

TEST_F(RenderTest, FillRulesOfContourObjectsFollowTheMirror) {
  struct Case {
    int rule;
    double d;
    int code;
  };
  const Case cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {2, -1, 3}, {3, 1, 3}, {3, -1, 2}, {7, -1, 0}};
  VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
  for (const Case& c : cases) {
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 2, 2);
    CNTOBJ_set_fill_rule(o, c.rule);
    ATTR* a = Fill(o, Solid(spot, 1));
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 4, 1, 0, 0, c.d};
    COMPO_set_matrix(&m);
    RENDER_set_window_buffer(b);
    RENDER_set_object(o, 1);
    RENDER_begin_attribute(a);
    EXPECT_EQ(RENDER_get_fill_rule(), c.code) << c.rule << " " << c.d;
    RENDER_abort_attribute();
    RENDER_flush();
    OBJ_delete(&o);
  }
  VISU_release_buffer(&b);
}

// A SOLID whose display colour is given (classified already).
PAINT_HANDLE* Displayed(INK* ink, float r, float g, float bl, double opacity) {
  PAINT_HANDLE* h = RenderTest::Solid(ink, 1, opacity);
  SOLID* s = SOLID_of(h->paint);
  s->rgb[0] = r;
  s->rgb[1] = g;
  s->rgb[2] = bl;
  h->paint->flags |= PAI_CLASSIFIED;
  return h;
}

TEST_F(RenderTest, ASolidOfHalfOpacityOnTheRgbaOutput) {
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 4, 4);
  Fill(o, Displayed(spot, 1, 0, 0, 0.5));
  VISU_BUFFER* b = VISU_new(0, 8, 0, 8);
  VISU_fill_zero(b);
  RenderRgba(o, b);
  EXPECT_EQ(RENDER_last_rgba_colour(), 0x80800000u);
  EXPECT_EQ(Pixel(b, 2, 2), 0x80800000u);
  EXPECT_EQ(Pixel(b, 0, 0), 0u);
  VISU_release_buffer(&b);
  OBJ_delete(&o);
}

// Runs of text items drawn by the renderer's own item drawer: a rule fills its rectangle under
// the placement matrix and the renderer's matrix, a rule at opacity 0.5 (a greeking bar) at half
// the paint's opacity, and a rule whose ends differ in both directions nothing.
TEST_F(RenderTest, TextItemsDrawTheirRulesIntoTheCurrentAttribute) {
  struct Case {
    TXT_ITEM item;
    double opacity;
    int painted;
    std::uint32_t colour;
  } cases[] = {
      {{0, 0, 4, 10, 2, 10, 12, 0, 0, 1.0f, nullptr, -1}, 1.0, 40, 0xFFFF0000u},  // V 8..12, H 2..12
      {{0, 0, 4, 3, 5, 9, 5, 0, 0, 1.0f, nullptr, -1}, 0.5, 24, 0x80800000u},     // H 3..7, V 3..9
      {{0, 0, 4, 3, 5, 9, 7, 0, 0, 1.0f, nullptr, -1}, 1.0, 0, 0u},
  };
  OBJ* holder = CNTOBJ_new();
  ATTR* a = Fill(holder, Displayed(spot, 1, 0, 0, 1));
  VISU_BUFFER* b = VISU_new(0, 20, 0, 20);
  for (const Case& c : cases) {
    VISU_fill_zero(b);
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      RENDER_set_paint_filter(1);
      RENDER_set_window_buffer(b);
      FONTD_push_state();
      FONTD_set_matrix(&m);
      RENDER_begin_attribute(a);
      ASSERT_TRUE(RENDER_attribute_active());
      if (c.opacity == 1.0) {
        FONTD_draw_items(1, &c.item, ATTR_get_paint_ref(a), &m);
      } else {
        TEXT_draw_item(nullptr, nullptr, 1);
        TEXT_draw_item(&c.item, ATTR_get_paint_ref(a), c.opacity);
        TEXT_draw_item(nullptr, nullptr, 1);
      }
      RENDER_end_attribute();
      FONTD_pop_state();
      RENDER_flush();
    }
    int painted = 0;
    std::uint32_t colour = 0;
    for (int r = b->y0; r < b->y1; ++r)
      for (int col = b->x0; col < b->x1; ++col)
        if (const std::uint32_t p = Pixel(b, r, col); p != 0) {
          ++painted;
          colour = p;
        }
    EXPECT_EQ(painted, c.painted) << c.item.v << "," << c.item.h;
    EXPECT_EQ(colour, c.colour);
  }
  VISU_release_buffer(&b);
  OBJ_delete(&holder);
}

// Under a text device a rule is one line the device draws, stroked by the renderer: along H at
// the middle V, the stroke as wide as the rule is thick (in 1/7200 inch under the line scale).
// A device that draws no lines draws nothing.
TEST_F(RenderTest, RulesUnderATextDeviceAreStrokedAlongTheLineTheDeviceDraws) {
  static std::vector<std::vector<float>> lines;
  lines.clear();
  FONTD_DEVICE device{};
  device.place = [](FONTD_DEVICE*, const TXT_ITEM*, FONTD_PLACED*) { return 0; };
  // Item units to pixels: H 100..700 becomes x 2..14, V 500 the row y 10.
  device.draw_line = [](FONTD_DEVICE*, float position, float from, float to, void (*moveto)(float, float),
                        void (*lineto)(float, float)) {
    lines.push_back({position, from, to});
    moveto(from * 0.02f, position * 0.02f);
    lineto(to * 0.02f, position * 0.02f);
  };
  FONTD_DEVICE silent{};
  silent.place = device.place;
  OBJ* holder = CNTOBJ_new();
  ATTR* a = Fill(holder, Displayed(spot, 1, 0, 0, 1));
  VISU_BUFFER* b = VISU_new(0, 20, 0, 20);
  for (FONTD_DEVICE* d : {&device, &silent}) {
    VISU_fill_zero(b);
    double scale = 0;
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      RENDER_set_paint_filter(1);
      RENDER_set_window_buffer(b);
      FONTD_push_state();
      FONTD_set_device(d);
      scale = RENDER_line_scale();
      RENDER_begin_attribute(a);
      ASSERT_TRUE(RENDER_attribute_active());
      // Thick enough for a line of 4 pixels at the line scale (half 567 at scale 1), drawn by
      // the renderer's item drawer as the system draws text items.
      const int half = static_cast<int>(std::lround(2.0 / (25.4 / 7200 * scale)));
      const TXT_ITEM rule{0, 0, 2 * half, 500, 100, 500, 700, 0, 0, 1.0f, nullptr, -1};
      FONTD_draw_items(1, &rule, ATTR_get_paint_ref(a), &m);
      RENDER_end_attribute();
      FONTD_pop_state();
      RENDER_flush();
    }
    int painted = 0, top = 100, bottom = -1;
    for (int r = b->y0; r < b->y1; ++r)
      for (int col = b->x0; col < b->x1; ++col)
        if (Pixel(b, r, col) != 0) {
          ++painted;
          top = std::min(top, r);
          bottom = std::max(bottom, r);
          EXPECT_EQ(Pixel(b, r, col), 0xFFFF0000u);
        }
    if (d == &silent) {
      EXPECT_EQ(painted, 0);
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], 500.0f);
    EXPECT_EQ(lines[0][1], 100.0f);
    EXPECT_EQ(lines[0][2], 700.0f);
    // The band rows 8..11 (y 10 +- 2), from x 2 to 14 and at most its caps beyond.
    EXPECT_EQ(top, 8);
    EXPECT_EQ(bottom, 11);
    EXPECT_GE(painted, 12 * 4);
    EXPECT_LE(painted, 16 * 4);
  }
  VISU_release_buffer(&b);
  OBJ_delete(&holder);
}

// An item that names its own paint paints in it, and an old paint mode is carried in the
// paint for that item only: the next item without either paints in the text's paint again,
// and the text's paint reference keeps its own fields.
TEST_F(RenderTest, TextItemsPaintInTheirOwnPaintAndModeForThatItemOnly) {
  OBJ* holder = CNTOBJ_new();
  ATTR* a = Fill(holder, Displayed(spot, 1, 0, 0, 1));
  PAINT_HANDLE* blue = Displayed(spot, 0, 0, 1, 1);
  PAINTREF* ref = ATTR_get_paint_ref(a);
  PAINT_HANDLE* const own = ref->paint;
  const std::uint32_t flags = ref->flags;
  // Two rules: V 8..12 over H 2..12 in blue with old mode 6 (normal with overprint), then
  // V 3..7 over H 2..12 in the text's own paint.
  const TXT_ITEM items[] = {{0, 0, 4, 10, 2, 10, 12, 0, 0, 1.0f, blue, 6},
                            {0, 0, 4, 5, 2, 5, 12, 0, 0, 1.0f, nullptr, -1}};
  VISU_BUFFER* b = VISU_new(0, 20, 0, 20);
  VISU_fill_zero(b);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_window_buffer(b);
    FONTD_push_state();
    FONTD_set_matrix(&m);
    RENDER_begin_attribute(a);
    ASSERT_TRUE(RENDER_attribute_active());
    FONTD_draw_items(2, items, ref, &m);
    RENDER_end_attribute();
    FONTD_pop_state();
    RENDER_flush();
  }
  EXPECT_EQ(Pixel(b, 10, 5), 0xFF0000FFu);
  EXPECT_EQ(Pixel(b, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(ref->paint, own);
  EXPECT_EQ(ref->flags, flags);
  // The old paint modes' blend bytes and overprint bits.
  EXPECT_EQ(PAINTMODE_to_blend(6), 0);
  EXPECT_EQ(PAINTMODE_overprint(6), 1);
  EXPECT_EQ(PAINTMODE_to_blend(0), 1);
  EXPECT_EQ(PAINTMODE_overprint(53), 1);
  EXPECT_EQ(PAINTMODE_to_blend(53), 3);
  VISU_release_buffer(&b);
  PAI_handle_delete(&blue);
  OBJ_delete(&holder);
}

// The item drawer gives a paint to the renderer only when it differs from the last one it gave:
// a second item of the same paint draws in whatever the renderer holds then (here the text's
// red, given behind the drawer's back); after a null item the same paint is given again.
TEST_F(RenderTest, TheItemDrawerGivesAPaintOnceUntilANullItem) {
  OBJ* holder = CNTOBJ_new();
  ATTR* a = Fill(holder, Displayed(spot, 1, 0, 0, 1));
  PAINT_HANDLE* blue = Displayed(spot, 0, 0, 1, 1);
  PAINTREF* ref = ATTR_get_paint_ref(a);
  // Rules in blue: V 3..7, then V 13..17, over H 2..12.
  const TXT_ITEM first{0, 0, 4, 5, 2, 5, 12, 0, 0, 1.0f, blue, -1};
  const TXT_ITEM second{0, 0, 4, 15, 2, 15, 12, 0, 0, 1.0f, blue, -1};
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset);
    VISU_BUFFER* b = VISU_new(0, 20, 0, 20);
    VISU_fill_zero(b);
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      RENDER_set_paint_filter(1);
      RENDER_set_window_buffer(b);
      FONTD_push_state();
      FONTD_set_matrix(&m);
      RENDER_begin_attribute(a);
      ASSERT_TRUE(RENDER_attribute_active());
      FONT_draw_item(nullptr, ref, 1.0);
      FONT_draw_item(&first, ref, 1.0);
      if (reset) FONT_draw_item(nullptr, ref, 1.0);
      RENDER_set_paint(ref);  // the renderer holds the text's red now
      FONT_draw_item(&second, ref, 1.0);
      RENDER_end_attribute();
      FONTD_pop_state();
      RENDER_flush();
    }
    EXPECT_EQ(Pixel(b, 5, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(b, 15, 5), reset ? 0xFF0000FFu : 0xFFFF0000u);
    VISU_release_buffer(&b);
  }
  PAI_handle_delete(&blue);
  OBJ_delete(&holder);
}

// After a null item the text's own paint is given again too: an item of another paint drew
// before it, so the renderer does not hold the text's paint any more.
TEST_F(RenderTest, AfterANullItemTheTextsOwnPaintIsGivenAgain) {
  OBJ* holder = CNTOBJ_new();
  ATTR* a = Fill(holder, Displayed(spot, 1, 0, 0, 1));
  PAINT_HANDLE* blue = Displayed(spot, 0, 0, 1, 1);
  PAINTREF* ref = ATTR_get_paint_ref(a);
  const TXT_ITEM first{0, 0, 4, 5, 2, 5, 12, 0, 0, 1.0f, blue, -1};
  const TXT_ITEM second{0, 0, 4, 15, 2, 15, 12, 0, 0, 1.0f, nullptr, -1};  // the text's red
  VISU_BUFFER* b = VISU_new(0, 20, 0, 20);
  VISU_fill_zero(b);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_window_buffer(b);
    FONTD_push_state();
    FONTD_set_matrix(&m);
    RENDER_begin_attribute(a);
    FONT_draw_item(&first, ref, 1.0);
    FONT_draw_item(nullptr, ref, 1.0);
    FONT_draw_item(&second, ref, 1.0);
    RENDER_end_attribute();
    FONTD_pop_state();
    RENDER_flush();
  }
  EXPECT_EQ(Pixel(b, 5, 5), 0xFF0000FFu);   // blue
  EXPECT_EQ(Pixel(b, 15, 5), 0xFFFF0000u);  // red again
  VISU_release_buffer(&b);
  PAI_handle_delete(&blue);
  OBJ_delete(&holder);
}

// An embedded-graphic item draws the text's inline image of its number (the text table of
// images, filled from the image's file) placed at the item's position and size, as the placed
// object itself draws; a number that names no image draws nothing, and a stop asked by the
// progress hook drops what was drawn.
TEST_F(RenderTest, AnEmbeddedGraphicItemDrawsItsImageAtTheItemsPlaceAndSize) {
  namespace fs = std::filesystem;
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/render_embedded/";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string path = folder + "inline.ct";
  CTM_FILE* f = CTM_create(path.c_str(), 2, 3, 20, 30, 254, 4, 4);
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> row(12, 200);
  for (int r = 0; r < 2; ++r) ASSERT_NE(CTM_write_line(f, row.data()), nullptr);
  ASSERT_EQ(CTM_close_writer(f), 1);
  txt_image_reset();
  const int number = txt_image_filename2id(path.c_str(), 0);
  ASSERT_GT(number, 0);
  OBJ* holder = CNTOBJ_new();
  ATTR* a = Fill(holder, Displayed(spot, 1, 0, 0, 1));
  PAINTREF* ref = ATTR_get_paint_ref(a);
  // At V 8, H 4 with size 40; the second item names nothing.
  const TXT_ITEM items[] = {{0, number, 0, 8, 4, 40, 40, 0, 0, 1.0f, nullptr, -1},
                            {0, number + 7, 0, 12, 4, 40, 40, 0, 0, 1.0f, nullptr, -1}};
  FONTD_BOX box;
  ASSERT_TRUE(EMBED_box(number, 8, 4, 40, &box));
  const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
  auto Draw = [&](VISU_BUFFER* b, bool direct, bool stop) {
    WT_HOOKS hooks{};
    hooks.check = [] { return 1; };
    WT_set_hooks(stop ? &hooks : nullptr);
    VISU_fill_zero(b);
    RENDER_SCOPE scope;
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_window_buffer(b);
    FONTD_push_state();
    FONTD_set_matrix(&m);
    if (direct) {
      OBJ* placed = FONTD_item_to_contours(&items[0]);
      ASSERT_NE(placed, nullptr);
      // The image draws under the text's paint.
      REFOBJ_draw(placed, a);
      OBJ_delete(&placed);
    } else {
      RENDER_begin_attribute(a);
      ASSERT_TRUE(RENDER_attribute_active());
      FONTD_draw_items(2, items, ref, &m);
      RENDER_end_attribute();
    }
    FONTD_pop_state();
    RENDER_flush();
    WT_set_hooks(nullptr);
  };
  // The item's placed object is a reference to the image, boxed where the table puts it; the
  // number that names nothing places nothing (at most an empty contour).
  {
    OBJ* placed = FONTD_item_to_contours(&items[0]);
    ASSERT_NE(placed, nullptr);
    LWQ_FBox b;
    BOX_get_bbox(&b, placed);
    EXPECT_NEAR(b.xmin, box.xmin, 1e-3);
    EXPECT_NEAR(b.xmax, box.xmax, 1e-3);
    EXPECT_NEAR(b.ymin, box.ymin, 1e-3);
    EXPECT_NEAR(b.ymax, box.ymax, 1e-3);
    OBJ_delete(&placed);
    OBJ* none = FONTD_item_to_contours(&items[1]);
    if (none) {
      EXPECT_FALSE(OBJ_is_refobj(none));
      EXPECT_EQ(none->first_child, nullptr);
      OBJ_delete(&none);
    }
  }
  VISU_BUFFER* want = VISU_new(0, 40, 0, 40);
  VISU_BUFFER* got = VISU_new(0, 40, 0, 40);
  Draw(want, true, false);
  Draw(got, false, false);
  // The drawer draws what the placed object draws, nothing beyond the image's box. (Without a
  // colour database the image's own pixels may draw nothing here; the placement is checked
  // above.)
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      EXPECT_EQ(Pixel(got, y, x), Pixel(want, y, x)) << x << "," << y;
      if (Pixel(got, y, x) == 0) continue;
      EXPECT_GE(x + 1, box.xmin) << x;
      EXPECT_LE(x, box.xmax) << x;
      EXPECT_GE(y + 1, box.ymin) << y;
      EXPECT_LE(y, box.ymax) << y;
    }
  Draw(got, false, true);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_EQ(Pixel(got, y, x), 0u) << x << "," << y;
  txt_image_reset();
  VISU_release_buffer(&want);
  VISU_release_buffer(&got);
  OBJ_delete(&holder);
}

// A glyph item drawn by the renderer's item drawer fills the pixels its outline conversion
// fills: the placed outline walked into the current path under the placement matrix and the
// renderer's matrix, non-zero.
TEST_F(RenderTest, AGlyphItemFillsWhatItsOutlineFills) {
  namespace fs = std::filesystem;
  const char* const font = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  const char* const metrics = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
  ASSERT_TRUE(fs::exists(font));
  const std::string central = std::string(QX_TEST_TMP_DIR) + "/render_glyph/central/";
  fs::remove_all(central);
  fs::create_directories(central);
  for (const char* f : {font, metrics}) fs::create_symlink(f, central + fs::path(f).filename().string());
  ::setenv("QX_DATA_FONTS", central.c_str(), 1);
  fontdb_setSystemFonts(0);
  CTXT_fonts_init();
  FontDirDatabase* dir = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
  FontEntry* e =
      addFontFromPaths(dir, central + "NimbusSans-Regular.t1", central + "NimbusSans-Regular.afm", false, -1);
  ASSERT_NE(e, nullptr);
  e->Release();
  const std::int32_t number = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0) & ~3;
  ASSERT_GT(number, 0);
  // 'H' at 40 units, origin at (5, 45): its stems and bar about 29 pixels high and wide.
  const TXT_ITEM glyph{number, 'H', 0, 45, 5, 40, 40, 0, 0, 1.0f, nullptr, -1};
  OBJ* holder = CNTOBJ_new();
  ATTR* a = Fill(holder, Displayed(spot, 1, 0, 0, 1));
  auto count = [](const VISU_BUFFER* b) {
    int n = 0;
    for (int r = b->y0; r < b->y1; ++r)
      for (int c = b->x0; c < b->x1; ++c) n += Pixel(b, r, c) != 0;
    return n;
  };
  const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
  VISU_BUFFER* drawn = VISU_new(0, 60, 0, 60);
  VISU_fill_zero(drawn);
  {
    RENDER_SCOPE scope;
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_window_buffer(drawn);
    FONTD_push_state();
    FONTD_set_matrix(&m);
    RENDER_begin_attribute(a);
    FONTD_draw_items(1, &glyph, ATTR_get_paint_ref(a), &m);
    RENDER_end_attribute();
    FONTD_pop_state();
    RENDER_flush();
  }
  FONTD_push_state();
  FONTD_set_matrix(&m);
  OBJ* outline = FONTD_item_to_contours(&glyph);
  FONTD_pop_state();
  Fill(outline, Displayed(spot, 1, 0, 0, 1));
  VISU_BUFFER* converted = VISU_new(0, 60, 0, 60);
  VISU_fill_zero(converted);
  RenderRgba(outline, converted);
  EXPECT_GT(count(converted), 200);  // the two stems and the bar
  EXPECT_EQ(count(drawn), count(converted));
  VISU_release_buffer(&drawn);
  VISU_release_buffer(&converted);
  OBJ_delete(&outline);
  OBJ_delete(&holder);
  CTXT_fonts_exit();
  while (fontdb_useCount() > 0) fontdb_exit();
  ::unsetenv("QX_DATA_FONTS");
}

// A text object drawn by the renderer draws its items: at an em of 8 device pixels its glyphs
// take the pixels its outline conversion takes; at 7.875 the run is one greeking bar at half
// the paint's opacity.
TEST_F(RenderTest, AShownTextDrawsItsItemsAndGreeksRunsBelowEightDevicePixels) {
  namespace fs = std::filesystem;
  const char* const font = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  const char* const metrics = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
  ASSERT_TRUE(fs::exists(font));
  const std::string central = std::string(QX_TEST_TMP_DIR) + "/render_text/central/";
  fs::remove_all(central);
  fs::create_directories(central);
  for (const char* f : {font, metrics}) fs::create_symlink(f, central + fs::path(f).filename().string());
  ::setenv("QX_DATA_FONTS", central.c_str(), 1);
  fontdb_setSystemFonts(0);
  CTXT_fonts_init();
  FontDirDatabase* dir = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
  FontEntry* e =
      addFontFromPaths(dir, central + "NimbusSans-Regular.t1", central + "NimbusSans-Regular.afm", false, -1);
  ASSERT_NE(e, nullptr);
  e->Release();
  const std::int32_t number = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0) & ~3;
  ASSERT_GT(number, 0);
  // Two 'H' on one baseline in item space drawn at an eighth of a pixel per unit.
  const double scale = 0.125;
  auto Text = [&](std::int32_t size) {
    OBJ* t = CTXT_new();
    CTXT_of(t)->matrix = LWQ_TMatrix{0, 0, 1, 0, 0, 1};
    for (const std::int32_t h : {0, 60}) {
      const TXT_ITEM item{number, 'H', 0, 90, h, size, size, 0, 0, 1.0f, nullptr, -1};
      CTXT_add_item(t, &item);
    }
    Fill(t, Displayed(spot, 1, 0, 0, 1));
    return t;
  };
  // 64 units: 8 pixels, drawn glyph by glyph as the outlines are.
  {
    OBJ* text = Text(64);
    OBJ* outlines = CTXT_to_outlines(text);
    ASSERT_NE(outlines, nullptr);
    VISU_BUFFER* drawn = VISU_new(0, 20, 0, 20);
    VISU_BUFFER* converted = VISU_new(0, 20, 0, 20);
    VISU_fill_zero(drawn);
    VISU_fill_zero(converted);
    RenderRgba(text, drawn, scale);
    RenderRgba(outlines, converted, scale);
    int painted = 0;
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 20; ++c) {
        // The same pixels (the conversion's copies of the attribute draw in a colour of their own).
        EXPECT_EQ(Pixel(drawn, r, c) != 0, Pixel(converted, r, c) != 0) << c << "," << r;
        if (Pixel(drawn, r, c) != 0) {
          ++painted;
          EXPECT_EQ(Pixel(drawn, r, c), 0xFFFF0000u) << c << "," << r;
        }
      }
    EXPECT_GT(painted, 20);
    VISU_release_buffer(&drawn);
    VISU_release_buffer(&converted);
    OBJ_delete(&outlines);
    OBJ_delete(&text);
  }
  // 63 units: below the threshold, one bar over the run at opacity 0.5, nothing at full colour.
  {
    OBJ* text = Text(63);
    VISU_BUFFER* drawn = VISU_new(0, 20, 0, 20);
    VISU_fill_zero(drawn);
    RenderRgba(text, drawn, scale);
    int painted = 0;
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 20; ++c)
        if (const std::uint32_t p = Pixel(drawn, r, c); p != 0) {
          ++painted;
          EXPECT_LE(p >> 24, 0x80u) << c << "," << r;
        }
    EXPECT_GT(painted, 10);
    // The bar's middle: V (2 * 90 - 41) / 2 = 69, H 0 to 105, at half the red.
    EXPECT_EQ(Pixel(drawn, 8, 6), 0x80800000u);
    VISU_release_buffer(&drawn);
    OBJ_delete(&text);
  }
  CTXT_fonts_exit();
  while (fontdb_useCount() > 0) fontdb_exit();
  ::unsetenv("QX_DATA_FONTS");
}

TEST_F(RenderTest, OpaqueAndTechnicalInksClearOverprint) {
  // With technical separations off, technical inks knock out like opaque ones.
  struct Case {
    int type;
    int separationsOn;
    int overprint;
  };
  const Case cases[] = {{INK_TYPE_OPAQUE, 1, 0}, {INK_TYPE_TECHNICAL, 0, 0}, {INK_TYPE_TECHNICAL, 1, 1}, {0, 0, 1}};
  for (const Case& c : cases) {
    INK* ink = INK_create(nullptr, "Other");
    INKDB_activate(ink);
    ink->type = c.type;
    IO_set_technical_separations(c.separationsOn);
    PAINT_HANDLE* h = Solid(ink, 1);
    int overprint = 1;
    RENDER_solid_overprint(h->paint, &overprint);
    EXPECT_EQ(overprint, c.overprint) << c.type << " " << c.separationsOn;
    PAI_handle_delete(&h);
  }
  IO_set_technical_separations(1);
}

TEST_F(RenderTest, PaintFiltersAndPaintsThatCannotBeMadeCurrent) {
  INK* technical = INK_create(nullptr, "Varnish");
  INKDB_activate(technical);
  technical->type = INK_TYPE_TECHNICAL;
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 2, 2);
  ATTR* plain = Fill(o, Solid(spot, 1));
  ATTR* tech = Fill(o, Solid(technical, 1));
  ATTR* empty = Fill(o, PAI_handle_new(nullptr));
  // A paint of a class the renderer does not draw (a solid's operations under a class of its
  // own, as a module above the kernel could add).
  static OBJ_PCLASS* other = [] {
    OBJ_PCLASS* cls = CLS_new_paint_class();
    const OBJ_CLASS hdr = cls->hdr;
    *cls = *KRN_classes.solid;
    cls->hdr = hdr;
    return cls;
  }();
  ATTR* strange = Fill(o, Solid(spot, 1));
  ATTR_get_paint_ref(strange)->paint->paint->hdr.cls = &other->hdr;
  struct Case {
    int filter;
    ATTR* attribute;
    int drawn;
  };
  const Case cases[] = {{1, plain, 1}, {1, tech, 1},  {0, plain, 1},   {0, tech, 0},   {2, plain, 0},
                        {2, tech, 1},  {1, empty, 0}, {1, strange, 0}, {0, strange, 0}};
  VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
  for (const Case& c : cases) {
    RENDER_SCOPE scope;
    RENDER_set_paint_filter(c.filter);
    RENDER_set_window_buffer(b);
    RENDER_set_object(o, 1);
    RENDER_begin_attribute(c.attribute);
    EXPECT_EQ(RENDER_attribute_active(), c.drawn) << c.filter;
    RENDER_abort_attribute();
    RENDER_flush();
  }
  // Drawn after a red fill, the foreign paint leaves no trace in the red it would otherwise
  // inherit.
  OBJ* red = CNTOBJ_new_rectangle(0, 0, 2, 2);
  Fill(red, Displayed(spot, 1, 0, 0, 1));
  OBJ* shifted = CNTOBJ_new_rectangle(2, 2, 2, 2);
  ATTR* only = Fill(shifted, Solid(spot, 1));
  ATTR_get_paint_ref(only)->paint->paint->hdr.cls = &other->hdr;
  VISU_fill_zero(b);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_window_buffer(b);
    RENDER_object(red);
    RENDER_object(shifted);
    RENDER_flush();
  }
  EXPECT_EQ(Pixel(b, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(Pixel(b, 3, 3), 0u);
  // The paints go back to their own class before they are freed.
  for (ATTR* a : {strange, only}) ATTR_get_paint_ref(a)->paint->paint->hdr.cls = &KRN_classes.solid->hdr;
  OBJ_delete(&shifted);
  OBJ_delete(&red);
  VISU_release_buffer(&b);
  OBJ_delete(&o);
}

// A horizontal line (open contour) with a black stroke of the width, rendered at scale 4 on
// white: the rows' darkest value per row.
std::vector<int> StrokeRows(INK* ink, float width, RENDER_SETTINGS* settings) {
  OBJ* o = CNTOBJ_new();
  OBJ* c = CNT_new_vector(2);
  CNT_moveto(c, LWQ_FPoint{1, 2.125f});
  CNT_lineto(c, LWQ_FPoint{9, 2.125f});
  CNTOBJ_add_contour(o, c);
  ATTR* a = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(a), Displayed(ink, 0, 0, 0, 1));
  STROKEPAINT_get_stroke(a)->width = width;
  OBJ_append_attribute(o, a);
  VISU_BUFFER* b = VISU_new(0, 16, 0, 40);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 4, 0, 0, 4};
    COMPO_set_matrix(&m);
    RENDER_set_window_buffer(b);
    RENDER_set_settings(settings);
    RENDER_object(o);
    RENDER_flush();
  }
  std::vector<int> rows;
  for (int r = 6; r <= 10; ++r) rows.push_back(int(RenderTest::Pixel(b, r, 20) & 0xFF));
  VISU_release_buffer(&b);
  OBJ_delete(&o);
  return rows;
}

// A line whose points carry their own half widths (0.25, 0.25, 0.75 over two 4-long pieces,
// butt caps): the kernel's stroke outline covers what the renderer covers, 2 + 4 = 6 (the stroke's
// own width of 0.5 would give 4).
TEST_F(RenderTest, PerPointWidthsShapeTheOutlineAsTheRenderersStroke) {
  OBJ* o = CNTOBJ_new();
  OBJ* c = CNT_new_vector(3);
  CNT_moveto(c, LWQ_FPoint{1, 2.125f});
  CNT_lineto(c, LWQ_FPoint{5, 2.125f});
  CNT_lineto(c, LWQ_FPoint{9, 2.125f});
  const double widths[3] = {0.25, 0.25, 0.75};
  CNT_set_widths(c, widths, 3);
  CNTOBJ_add_contour(o, c);
  ATTR* a = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(a), Displayed(spot, 0, 0, 0, 1));
  STROKE* s = STROKEPAINT_get_stroke(a);
  s->width = 0.5f;
  s->cap = 2;
  s->join = 1;
  OBJ_append_attribute(o, a);
  // The outline's area from its contours' signed areas.
  OBJ* outline = CNO_stroke_outline(o, s, 0.001);
  ASSERT_NE(outline, nullptr);
  double area = 0;
  for (OBJ* k = outline->first_child; k; k = k->next) {
    CNT_SEG_ITER it;
    CNT_seg_iter_init(&it, k);
    LWQ_FPoint p{}, first{};
    if (!CNT_seg_iter_point(&it, &first)) continue;
    p = first;
    CNT_SEGMENT seg;
    while (CNT_seg_iter_next(&it, &seg)) {
      const LWQ_FPoint q = seg.kind == 3 ? seg.p[3] : seg.p[1];
      area += double(p.x) * q.y - double(q.x) * p.y;
      p = q;
    }
    area += double(p.x) * first.y - double(first.x) * p.y;
  }
  area = std::fabs(area / 2);
  EXPECT_NEAR(area, 6.0, 0.05);
  // The renderer's coverage at scale 4: each pixel is a sixteenth of a unit square.
  VISU_BUFFER* b = VISU_new(0, 16, 0, 40);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 4, 0, 0, 4};
    COMPO_set_matrix(&m);
    RENDER_set_window_buffer(b);
    RENDER_object(o);
    RENDER_flush();
  }
  double covered = 0;
  for (int r = 0; r < 16; ++r)
    for (int col = 0; col < 40; ++col) covered += (255 - int(RenderTest::Pixel(b, r, col) & 0xFF)) / 255.0;
  covered /= 16;
  EXPECT_NEAR(covered, area, 0.25);
  VISU_release_buffer(&b);
  OBJ_delete(&outline);
  OBJ_delete(&o);
}

TEST_F(RenderTest, AHairlineIsOnePixelWideAtTheOpacityItCovers) {
  // Width 0.0625 at scale 4: a quarter of a pixel, drawn one pixel wide at a quarter opacity.
  EXPECT_EQ(StrokeRows(spot, 0.0625f, nullptr), (std::vector<int>{255, 255, 191, 255, 255}));
  RENDER_FORMAT quality{8, 0, 8, 4};
  EXPECT_EQ(StrokeRows(spot, 0.0625f, &quality), (std::vector<int>{255, 255, 0, 255, 255}));
  // Wide enough strokes keep their width: 0.5 at scale 4 is two pixels.
  EXPECT_EQ(StrokeRows(spot, 0.5f, nullptr), (std::vector<int>{255, 255, 0, 0, 255}));
  // Inside a blend object the width is kept.
  OBJ* blend = BLO_new();
  ATTR* a = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(a), Displayed(spot, 0, 0, 0, 1));
  STROKEPAINT_get_stroke(a)->width = 0.0625f;
  VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 4, 0, 0, 4};
    COMPO_set_matrix(&m);
    RENDER_set_window_buffer(b);
    RENDER_set_object(blend, 1);
    RENDER_begin_attribute(a);
    EXPECT_DOUBLE_EQ(RENDER_stroke_width(), 0.0625);
    RENDER_abort_attribute();
    RENDER_set_object(nullptr, 1);
    RENDER_begin_attribute(a);
    EXPECT_DOUBLE_EQ(RENDER_stroke_width(), 0.25);
    RENDER_abort_attribute();
    RENDER_flush();
  }
  VISU_release_buffer(&b);
  ATTR_delete(&a);
  OBJ_delete(&blend);
}

// With paths scanned by the pixels they touch (mode 3), fills of text outlines keep to the
// pixels whose centres they hold, while other fills, and strokes of either, take every pixel
// they touch; the mode is the caller's again after each object.
TEST_F(RenderTest, InTouchingModeTextOutlinesFillByPixelCentres) {
  enum Mark { kPlain, kTagged, kInTaggedGroup };
  struct Case {
    Mark mark;
    bool stroke;
    int mode;
    int painted;
  };
  // A square from 2.7 to 6.3 holds 3 x 3 pixel centres and touches 5 x 5 pixels; its stroke of
  // 1.2 pixels (2.1 to 6.9 outside, 3.3 to 5.7 inside) holds 16 centres and touches 24 pixels.
  const Case cases[] = {{kPlain, false, 2, 9},  {kPlain, false, 3, 25},        {kTagged, false, 2, 9},
                        {kTagged, false, 3, 9}, {kInTaggedGroup, false, 3, 9}, {kPlain, true, 2, 16},
                        {kPlain, true, 3, 24},  {kTagged, true, 3, 24}};
  VISU_BUFFER* b = VISU_new(0, 10, 0, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mark " << c.mark << " stroke " << c.stroke << " mode " << c.mode);
    OBJ* path = CNTOBJ_new_rectangle(2.7, 2.7, 3.6, 3.6);
    if (c.stroke)
      Stroke(path, Displayed(spot, 1, 0, 0, 1), 1.2f);
    else
      Fill(path, Displayed(spot, 1, 0, 0, 1));
    OBJ* top = path;
    if (c.mark == kTagged) CTXT_tag_outlines(path, 0, 1000, false);
    if (c.mark == kInTaggedGroup) {
      top = COMBI_new();
      OBJ_insert_last(top, path);
      CTXT_tag_outlines(top, 0, 1000, false);
    }
    VISU_fill_zero(b);
    {
      RENDER_SCOPE scope;
      COMPO_set_scan_mode(c.mode);
      const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      RENDER_set_paint_filter(1);
      RENDER_set_window_buffer(b);
      RENDER_object(top);
      RENDER_flush();
      EXPECT_EQ(COMPO_get_scan_mode(), c.mode);
      COMPO_set_scan_mode(2);
    }
    int painted = 0;
    for (int r = b->y0; r < b->y1; ++r)
      for (int col = b->x0; col < b->x1; ++col) painted += Pixel(b, r, col) != 0;
    EXPECT_EQ(painted, c.painted);
    OBJ_delete(&top);
  }
  VISU_release_buffer(&b);
}

TEST_F(RenderTest, SettingAlphaOneOneLeavesTheMultiInkAlphasAlone) {
  PBUF* b = PBUF_new_alpha(0, 4, 0, 4, SEP_count_mode(SEP_get_mode()));
  RENDER_SCOPE scope;
  RENDER_set_composite_buffer(b, nullptr, 1);
  ASSERT_TRUE(RENDER_is_multi_ink());
  PDFCOMP_set_opacity(100, 0);
  RENDER_set_alpha(1, 1);
  // A fill of the whole window with a constant colour shows the opacity still 100.
  static const std::uint8_t values[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  const PDFCOMP_TColourTable t{1, SEP_count_mode(SEP_get_mode()), values, nullptr};
  PBUF_clear(b);
  PDFCOMP_set_colour(&t, MICM_slot_ink_set(RENDER_get_multi_ink_context()), 0, 0);
  PDFCOMP_set_opacity(100, 0);
  RENDER_set_alpha(1, 1);
  COMPO_fill_rect(0, 3, 0, 3);
  RENDER_flush();
  EXPECT_EQ(PBUF_plane(b, 0)[5], 100);
  PBUF_free(&b);
}

TEST_F(RenderTest, MultiInkPlanesAndMaskedColoursReachTheirInksOnly) {
  const int n = SEP_count_mode(SEP_get_mode());
  PBUF* b = PBUF_new_alpha(0, 4, 0, 4, n);
  PBUF_clear(b);
  std::vector<std::uint8_t> plane(std::size_t(n) * 16, 0);
  for (int i = 0; i < 16; ++i) plane[std::size_t(i)] = std::uint8_t(i * 10);  // the first ink only
  std::uint8_t mask[16];
  for (int i = 0; i < 16; ++i) mask[i] = i % 4 < 2 ? 255 : 0;  // the left half
  LWQ_TBitmap* m = LWQ_BitmapWrap(0, 3, 0, 3, mask);
  std::vector<std::uint8_t> values(std::size_t(n), 0);
  values[std::size_t(n - 1)] = 200;
  {
    RENDER_SCOPE scope;
    // Nothing happens without a multi-ink output.
    RENDER_multi_ink_draw_masked(m, values.data(), nullptr, 0);
    RENDER_set_composite_buffer(b, nullptr, 1);
    const Compo_TInkSet* inks = MICM_slot_ink_set(RENDER_get_multi_ink_context());
    const PDFCOMP_TImage image{0, 4, 0, 4, plane.data(), nullptr};
    RENDER_multi_ink_draw_plane(&image, inks, 0);
    RENDER_multi_ink_draw_masked(m, values.data(), inks, 0);
    // The shape is back to full: a later fill of the window is not masked.
    COMPO_fill_rect(0, 3, 3, 3);
    RENDER_flush();
  }
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // Where the masked colour and the last fill paint, they replace the plane's first ink.
    const bool painted = i % 4 < 2 || i % 4 == 3;
    EXPECT_EQ(PBUF_plane(b, 0)[i], painted ? 0 : i * 10);
    EXPECT_EQ(PBUF_plane(b, n - 1)[i], painted ? 200 : 0);
  }
  LWQ_BitmapFreeRecord(&m);
  PBUF_free(&b);
}

// The separation index is the ink-set slot of the multi-ink output: -1 under another output,
// its own slot in a nested render and the outer one back after it.
TEST_F(RenderTest, TheSeparationIndexIsTheSlotOfTheMultiInkOutput) {
  const int n = SEP_count_mode(SEP_get_mode());
  PBUF* outer = PBUF_new_alpha(0, 4, 0, 4, n);
  PBUF* inner = PBUF_new_alpha(0, 4, 0, 4, n);
  VISU_BUFFER* window = VISU_new(0, 4, 0, 4);
  EXPECT_EQ(RENDER_separation_index(), -1);
  {
    RENDER_SCOPE scope;
    RENDER_set_composite_buffer(outer, nullptr, 1);
    const int slot = RENDER_separation_index();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(MICM_slot_ink_set(slot)->Count(), n);
    {
      RENDER_SCOPE nested;
      RENDER_set_composite_buffer(inner, nullptr, 1);
      EXPECT_GE(RENDER_separation_index(), 0);
      EXPECT_NE(RENDER_separation_index(), slot);
      RENDER_flush();
    }
    EXPECT_EQ(RENDER_separation_index(), slot);
    RENDER_flush();
    RENDER_set_window_buffer(window);
    EXPECT_EQ(RENDER_separation_index(), -1);
    RENDER_flush();
  }
  VISU_release_buffer(&window);
  PBUF_free(&inner);
  PBUF_free(&outer);
}

// An eight-bit bitmap painted in one ink: as that ink's values, or through the flat coverage
// table of a SOLID paint of it; the other inks stay clear.
TEST_F(RenderTest, BitmapPaintsFillTheirInkFromTheBitmapOrItsTable) {
  const int n = SEP_count_mode(SEP_get_mode());
  std::uint8_t values[16];
  for (int i = 0; i < 16; ++i) values[i] = std::uint8_t(i * 17);
  LWQ_TBitmap* m = LWQ_BitmapWrap(0, 3, 0, 3, values);
  PAINT_HANDLE* half = Solid(spot, 0.5);
  enum Kind { kInk, kMapped };
  for (const Kind kind : {kInk, kMapped}) {
    SCOPED_TRACE(kind);
    PBUF* b = PBUF_new_alpha(0, 4, 0, 4, n);
    PBUF_clear(b);
    std::vector<std::uint8_t> want(16);
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix identity;
      COMPO_set_matrix(&identity);
      RENDER_set_composite_buffer(b, nullptr, 1);
      const int slot = RENDER_separation_index();
      if (kind == kInk) {
        const Compo_TInkSet* set = MICM_record_ink_set(spot, slot);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->Count(), 1);
        RENDER_set_bitmap_ink_paint(m, set, 0);
        for (int i = 0; i < 16; ++i) want[std::size_t(i)] = values[i];
      } else {
        LINEBUF* table = nullptr;
        const Compo_TInkSet* set = nullptr;
        ASSERT_TRUE(MICM_flat_coverage_table(half->paint, slot, &table, &set));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(set->Count(), 1);
        RENDER_set_mapped_bitmap_paint(m, table, set, 0);
        for (int i = 0; i < 16; ++i) want[std::size_t(i)] = table->data[values[i]];
        EXPECT_NEAR(want[15], 128, 1);  // full coverage is the paint's tint
      }
      COMPO_fill_rect(0, 3, 0, 3);
      RENDER_flush();
    }
    // The painted plane is the one holding the brightest pixel; every other stays clear.
    int painted = -1;
    for (int p = 0; p < n; ++p)
      if (PBUF_plane(b, p)[15] != 0) painted = p;
    ASSERT_GE(painted, 0);
    for (int p = 0; p < n; ++p)
      for (int i = 0; i < 16; ++i)
        ASSERT_EQ(PBUF_plane(b, p)[i], p == painted ? want[std::size_t(i)] : 0) << "plane " << p << " pixel " << i;
    PBUF_free(&b);
  }
  LWQ_BitmapFreeRecord(&m);
}

TEST_F(RenderTest, ReleasedFillKeysAndFreedInksDropTheirCachedInkFills) {
  ATTR* a = RENDER_ink_fill_attribute(spot);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(RENDER_ink_fill_attribute(spot), a);
  EXPECT_EQ(RENDER_ink_fill_attribute(nullptr), RENDER_black_fill_attribute());
  send_pointer_message(209, spot);
  ASSERT_NE(RENDER_ink_fill_attribute(spot), nullptr);  // made afresh
  RENDER_set_object(reinterpret_cast<OBJ*>(doc), 1);
  send_message(131);
  EXPECT_EQ(RENDER_state().s.object, nullptr);
  // The ink table frees the spot while its fill is cached (the fixture's tear-down): the fill
  // goes with it and the ink is freed once.
}

}  // namespace

namespace {

TEST_F(RenderTest, ATransformedRenderDrawsWithTheSubstitutePaintAndPutsThePaintsBack) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 4, 4);
  ATTR* own = Fill(o, Displayed(spot, 1, 0, 0, 1));
  ATTR* substitute = FILLPAINT_new_with(Displayed(spot, 0, 0, 1, 1));
  PAINT_HANDLE* before = ATTR_get_paint_ref(own)->paint;
  VISU_BUFFER* b = VISU_new(0, 16, 0, 16);
  VISU_fill_zero(b);
  {
    RENDER_SCOPE scope;
    COMPO_set_cache_level(-1);
    RENDER_set_window_buffer(b);
    const LWQ_TMatrix shift{8, 8, 1, 0, 0, 1};
    RENDER_object_transformed(o, substitute, &shift);
    RENDER_flush();
  }
  // The substitute's copy draws (a copy takes its display colour afresh), not the own red.
  EXPECT_EQ(Pixel(b, 10, 10), RENDER_last_rgba_colour());
  EXPECT_NE(Pixel(b, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(Pixel(b, 2, 2), 0u);
  EXPECT_EQ(ATTR_get_paint_ref(own)->paint, before);
  // An attribute without paint draws nothing.
  ATTR* mask = FILLMASK_new();
  VISU_fill_zero(b);
  {
    RENDER_SCOPE scope;
    RENDER_set_window_buffer(b);
    RENDER_object_transformed(o, mask, nullptr);
    RENDER_flush();
  }
  EXPECT_EQ(Pixel(b, 2, 2), 0u);
  ATTR_delete(&mask);
  ATTR_delete(&substitute);
  VISU_release_buffer(&b);
  OBJ_delete(&o);
}

// A placed file drawn with output quality takes the reference's attribute for its content, a
// stroke paint as well as a fill: each content attribute paints with the attribute's paint.
TEST_F(RenderTest, APlacedFilesContentPaintsWithTheReferencesAttribute) {
  OBJ* xlib = XLIB_new("placed.grs", 0);
  OBJ* content = COMBI_new();
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 4, 4);
  Fill(rect, Displayed(spot, 1, 0, 0, 1));
  OBJ_insert_last(content, rect);
  XLIB_of(xlib)->contents = content;
  const LWQ_TMatrix place{8, 8, 1, 0, 0, 1};
  OBJ* reference = REFOBJ_new(&place, XLIBDEF_new(xlib));
  RENDER_SETTINGS output{};
  SETTINGS_init(&output, 8, 1, 0, 4);
  VISU_BUFFER* b = VISU_new(0, 16, 0, 16);
  const auto draw = [&] {
    VISU_fill_zero(b);
    RENDER_SCOPE scope;
    RENDER_set_settings(&output);
    COMPO_set_cache_level(-1);
    RENDER_set_window_buffer(b);
    RENDER_object(reference);
    RENDER_flush();
    RENDER_set_settings(nullptr);
  };
  ATTR* stroke = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), Displayed(spot, 0, 0, 1, 1));
  OBJ_append_attribute(reference, stroke);
  // The attribute's copy draws (a copy takes its display colour afresh), not the content's red.
  draw();
  EXPECT_EQ(Pixel(b, 10, 10), RENDER_last_rgba_colour());
  EXPECT_NE(Pixel(b, 10, 10), 0u);
  EXPECT_NE(Pixel(b, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(Pixel(b, 2, 2), 0u);
  // A fill paint does the same.
  OBJ_delete_attributes(reference);
  OBJ_append_attribute(reference, FILLPAINT_new_with(Displayed(spot, 0, 1, 0, 1)));
  draw();
  EXPECT_EQ(Pixel(b, 10, 10), RENDER_last_rgba_colour());
  EXPECT_NE(Pixel(b, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(Pixel(b, 2, 2), 0u);
  VISU_release_buffer(&b);
  OBJ_delete(&reference);
}

}  // namespace

// Switching technical separations off re-attaches every attribute of the current document: a
// technical paint that was made to knock out since it was added overprints again (the
// attribute-added step of contour objects); other paints stay as they are.
TEST_F(RenderTest, TechnicalSeparationsOffReattachTheDocumentsAttributes) {
  INK* technical = INK_create(nullptr, "Technical");
  INKDB_activate(technical);
  technical->type = INK_TYPE_TECHNICAL;
  IO_set_technical_separations(1);
  OBJ* doc = KRN_current_document();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* marked = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_insert_last(layer, marked);
  ATTR* a = Fill(marked, Solid(technical, 1));
  OBJ* plain = CNTOBJ_new_rectangle(10, 0, 5, 5);
  OBJ_insert_last(layer, plain);
  ATTR* b = Fill(plain, Solid(spot, 1));
  // Both painted normally (blend byte 0, no overprint), as an edit may leave them.
  ATTR_get_paint_ref(a)->flags = 0;
  ATTR_get_paint_ref(b)->flags = 0;
  IO_set_technical_separations(0);
  const std::uint32_t fixed = ATTR_get_paint_ref(a)->flags;
  EXPECT_TRUE((fixed & PAINTREF_OVERPRINT) || (fixed & PAINTREF_BLEND_MASK) == 1) << fixed;
  EXPECT_EQ(ATTR_get_paint_ref(b)->flags, 0u);
  IO_set_technical_separations(1);
  OBJ_unlink(marked);
  OBJ_unlink(plain);
  OBJ_delete(&marked);
  OBJ_delete(&plain);
}

// The folder part and the name part of file specifications.
TEST(PathLayerNames, FolderAndNameParts) {
  struct Case {
    const char* spec;
    const char* folder;
    const char* name;
  };
  for (const Case& c : {Case{"/a/b/c.grs", "/a/b/", "c.grs"}, Case{"c.grs", "", "c.grs"},
                        Case{"QX_BIN:cvw_to_ct", "QX_BIN:", "cvw_to_ct"}, Case{"d\\e\\f.ct", "d\\e\\", "f.ct"},
                        Case{"/x/", "/x/", ""}}) {
    char folder[kPFS_PathMax], name[kPFS_PathMax];
    FileNameGetDirectory(c.spec, folder);
    FileNameGetNameType(c.spec, name);
    EXPECT_STREQ(folder, c.folder) << c.spec;
    EXPECT_STREQ(name, c.name) << c.spec;
  }
}

// The path layer's access test (0 existence, 2 write, 4 read; 0 when allowed), its ASCII lower
// case, and its naming style, which answers the style before.
TEST(PathLayerNames, AccessLowerCaseAndNamingStyle) {
  const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / ("access-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "a.grs").string();
  std::ofstream(file) << "x";
  EXPECT_EQ(LWQ_Access(file.c_str(), 0), 0);
  EXPECT_EQ(LWQ_Access(file.c_str(), 4), 0);
  EXPECT_EQ(LWQ_Access(file.c_str(), 6), 0);
  EXPECT_EQ(LWQ_Access((dir / "missing").string().c_str(), 0), -1);
  EXPECT_EQ(LWQ_Access(nullptr, 0), -1);
  EXPECT_EQ(LWQ_Access(file.c_str(), 1), -1);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  if (::geteuid() != 0) {
    EXPECT_EQ(LWQ_Access(file.c_str(), 2), -1);
  }
  std::filesystem::remove_all(dir);

  char text[] = "Job.GRS \xC4Z";
  LWQ_StrLower(text);
  EXPECT_STREQ(text, "job.grs \xC4z");
  LWQ_StrLower(nullptr);

  const int before = PFS_get_mode(0);
  const int second = PFS_get_mode(1);
  EXPECT_EQ(PFS_set_name_style(1), before);
  EXPECT_EQ(PFS_get_mode(0), 1);
  EXPECT_EQ(PFS_get_mode(1), second);
  EXPECT_EQ(PFS_set_name_style(before), 1);
  EXPECT_EQ(PFS_get_mode(0), before);
}

// The attribute's paint made current is its paint reference's: the RGBA colour the renderer
// last made is the one RENDER_set_paint makes of that reference; no attribute or no reference
// leaves the current paint.
TEST_F(RenderTest, AnAttributesPaintIsItsReferencesPaint) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 2, 2);
  ATTR* cyan = Fill(o, Displayed(spot, 0, 1, 1, 1));
  ATTR* spotted = Fill(o, Displayed(spot, 1, 0, 0, 1));
  VISU_BUFFER* b = VISU_new(0, 2, 0, 2);
  RENDER_SCOPE scope;
  RENDER_set_paint_filter(1);
  RENDER_set_window_buffer(b);
  RENDER_set_paint(ATTR_get_paint_ref(cyan));
  const std::uint32_t want = RENDER_last_rgba_colour();
  RENDER_set_paint(ATTR_get_paint_ref(spotted));
  ASSERT_NE(RENDER_last_rgba_colour(), want);
  RENDER_set_attribute_paint(cyan);
  EXPECT_EQ(RENDER_last_rgba_colour(), want);
  RENDER_set_attribute_paint(nullptr);
  EXPECT_EQ(RENDER_last_rgba_colour(), want);
  RENDER_flush();
  VISU_release_buffer(&b);
  OBJ_delete(&o);
}

// The compose environment index: the mode of the slot the multi-ink output opened, else the
// effective separation mode.
TEST_F(RenderTest, TheEnvironmentIsTheModeOfTheOpenSlot) {
  const int mode = SEP_get_mode();
  EXPECT_EQ(RENDER_get_environment(), mode);
  const int other = mode == 0 ? 1 : 0;
  const Compo_TInkSet* full = MICM_full_ink_set(other, 2);
  ASSERT_NE(full, nullptr);
  PBUF* b = PBUF_new_alpha(0, 4, 0, 4, full->Count());
  ASSERT_NE(b, nullptr);
  {
    RENDER_SCOPE scope;
    RENDER_set_ink_mode_buffer(b, nullptr, other, 0);
    ASSERT_EQ(RENDER_get_compositor_type(), kRENDER_MultiInk);
    EXPECT_EQ(RENDER_get_environment(), other);
    EXPECT_EQ(MICM_slot_mode(RENDER_separation_index()), other);
    RENDER_flush();
  }
  EXPECT_EQ(RENDER_get_environment(), mode);
  PBUF_free(&b);
}

// Both target hooks draw the target's attribute in draw mode 1 and put the caller's mode back:
// the first through the class's drawing with the attribute.
static int gDrawModeSeen = -1;
TEST_F(RenderTest, TheTargetHooksDrawInDrawModeOne) {
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 2, 2);
  ATTR* a = Fill(o, Solid(spot, 1.0));
  RENDER_CLASS_OPS* ops = RENDER_class_ops(o);
  ASSERT_NE(ops, nullptr);
  const auto kept = ops->draw_with_attribute;
  ops->draw_with_attribute = [](OBJ*, ATTR*) { gDrawModeSeen = RENDER_full_window_vignettes(); };
  struct Restore {
    RENDER_CLASS_OPS* ops;
    void (*kept)(OBJ*, ATTR*);
    ~Restore() { ops->draw_with_attribute = kept; }
  } restore{ops, kept};
  EXPECT_EQ(RENDER_set_draw_mode(0), RENDER_full_window_vignettes());
  RENDER_target_hook_first(o, a);
  EXPECT_EQ(gDrawModeSeen, 1);
  EXPECT_EQ(RENDER_full_window_vignettes(), 0);
  gDrawModeSeen = -1;
  RENDER_target_hook_first(o, nullptr);  // no attribute: nothing is drawn
  EXPECT_EQ(gDrawModeSeen, -1);
  // The second hook's fill or drawing: a contour object's attribute fills the window, in draw
  // mode 1 too.
  VISU_BUFFER* b = VISU_new(0, 4, 0, 4);
  {
    RENDER_SCOPE scope;
    RENDER_set_paint_filter(1);
    RENDER_set_window_buffer(b);
    RENDER_set_draw_mode(0);
    RENDER_target_hook_second(o, a);
    EXPECT_EQ(RENDER_full_window_vignettes(), 0);
    RENDER_flush();
  }
  EXPECT_NE(Pixel(b, 0, 0), 0u);  // the whole window, beyond the object's square
  EXPECT_EQ(Pixel(b, 0, 0), Pixel(b, 3, 3));
  VISU_release_buffer(&b);
  OBJ_delete(&o);
}

// Rasterising an object: centre sampling (mode 2) gives the renderer's own device box, mode 3
// every pixel an edge touches; a group unites its members; other objects give nothing.
TEST_F(RenderTest, RasterisingAnObjectReportsTheTouchedPixels) {
  OBJ* square = CNTOBJ_new_rectangle(1.6, 1.6, 2.8, 1.8);  // x 1.6 .. 4.4, y 1.6 .. 3.4
  LWQ_TBitmap* bits = LWQ_BitmapNew(0, 9, 0, 9);
  ASSERT_NE(bits, nullptr);
  struct Case {
    int mode;
    std::vector<int> box;  // first row, last row, first column, last column
    int count;
  };
  for (const Case& c : {Case{2, {2, 2, 2, 3}, 2}, Case{3, {1, 3, 1, 4}, 12}, Case{7, {2, 2, 2, 3}, 2}}) {
    SCOPED_TRACE(c.mode);
    LWQ_BitmapClear(bits);
    int r0 = -1, r1 = -1, c0 = -1, c1 = -1;
    ASSERT_EQ(RENDER_rasterise_object(square, c.mode, bits, nullptr, &r0, &r1, &c0, &c1), 1);
    EXPECT_EQ((std::vector<int>{r0, r1, c0, c1}), c.box);
    int set = 0;
    for (int r = 0; r <= 9; ++r)
      for (int col = 0; col <= 9; ++col) set += LWQ_BitmapTestPixel(bits, r, col) ? 1 : 0;
    EXPECT_EQ(set, c.count);
  }
  // Centre sampling agrees with the renderer's device box of the same object.
  int x0, x1, y0, y1;
  ASSERT_EQ(RENDER_device_bbox(square, bits, nullptr, &x0, &x1, &y0, &y1), 1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{2, 2, 2, 3}));
  // A matrix doubles it; a group with a second square far away unites both.
  const LWQ_TMatrix twice{0, 0, 2, 0, 0, 2};
  int r0, r1, c0, c1;
  LWQ_BitmapClear(bits);
  ASSERT_EQ(RENDER_rasterise_object(square, 2, bits, &twice, &r0, &r1, &c0, &c1), 1);
  EXPECT_EQ((std::vector<int>{r0, r1, c0, c1}), (std::vector<int>{3, 6, 3, 8}));
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, OBJ_copy(square));
  OBJ_insert_last(group, CNTOBJ_new_rectangle(7.2, 8.2, 1.6, 1.6));
  LWQ_BitmapClear(bits);
  ASSERT_EQ(RENDER_rasterise_object(group, 2, bits, nullptr, &r0, &r1, &c0, &c1), 1);
  EXPECT_EQ((std::vector<int>{r0, r1, c0, c1}), (std::vector<int>{2, 9, 2, 8}));
  // Nothing to set: the outs stay as they were.
  OBJ* outside = CNTOBJ_new_rectangle(20, 20, 2, 2);
  r0 = r1 = c0 = c1 = -7;
  EXPECT_EQ(RENDER_rasterise_object(outside, 2, bits, nullptr, &r0, &r1, &c0, &c1), 0);
  EXPECT_EQ((std::vector<int>{r0, r1, c0, c1}), (std::vector<int>{-7, -7, -7, -7}));
  OBJ* box = BXO_new(LWQ_FPoint{0, 0}, LWQ_FPoint{2, 0}, LWQ_FPoint{0, 2});
  EXPECT_EQ(RENDER_rasterise_object(box, 2, bits, nullptr, &r0, &r1, &c0, &c1), 0);
  EXPECT_EQ(RENDER_rasterise_object(nullptr, 2, bits, nullptr, &r0, &r1, &c0, &c1), 0);
  OBJ_delete(&box);
  OBJ_delete(&outside);
  OBJ_delete(&group);
  LWQ_BitmapFree(&bits);
  OBJ_delete(&square);
}

// A level mask from the slot cache over the compositor window: reused while the window and the
// levels stay, 16-bit when a level exceeds 255.
TEST_F(RenderTest, ALevelMaskComesFromTheSlotCacheOverTheWindow) {
  RENDER_SCOPE scope;
  COMPO_set_cache_level(-1);
  COMPO_set_window(2, 6, 1, 9);
  VIG_MASK m{};
  EXPECT_EQ(RENDER_alloc_mask(0, &m, 0, 0, 255, -1, -1), 1);
  ASSERT_NE(m.bitmap, nullptr);
  EXPECT_EQ(m.bitmap->kind, kLWQ_BitmapBytes);
  EXPECT_EQ((std::vector<int>{m.firstRow, m.endRow, m.firstColumn, m.endColumn}), (std::vector<int>{2, 6, 1, 9}));
  EXPECT_EQ((std::vector<int>{m.bitmap->firstRow, m.bitmap->lastRow, m.bitmap->firstColumn, m.bitmap->lastColumn}),
            (std::vector<int>{2, 5, 1, 8}));
  EXPECT_EQ((std::vector<int>{m.lowest, m.highest, m.below, m.above}), (std::vector<int>{0, 255, -1, -1}));
  EXPECT_DOUBLE_EQ(m.span, 255.0);
  LWQ_TBitmap* first = m.bitmap;
  VIG_MASK again{};
  EXPECT_EQ(RENDER_alloc_mask(0, &again, 0, 0, 255, -1, -1), 0);
  EXPECT_EQ(again.bitmap, first);
  EXPECT_EQ(RENDER_alloc_mask(0, &again, 1, 0, 255, -1, -1), 1);  // forced
  VIG_MASK wide{};
  EXPECT_EQ(RENDER_alloc_mask(0, &wide, 0, 0, 1000, 0, 1000), 1);
  ASSERT_NE(wide.bitmap, nullptr);
  EXPECT_EQ(wide.bitmap->kind, kLWQ_BitmapWords);
  EXPECT_EQ(RENDER_alloc_mask(0, nullptr, 0, 0, 255, -1, -1), 0);
  RENDER_slot_release(0);
}

// The multi-ink background and the mapping-entry paint: a line composited at its row and column
// gives its values to the planes, inside a layer of the environment as without one; an entry
// of a colour mapping paints the next fill.
TEST_F(RenderTest, LinesAndMappingEntriesPaintTheMultiInkOutput) {
  const int mode = SEP_get_mode();
  const Compo_TInkSet* full = MICM_full_ink_set(mode, 2);
  ASSERT_NE(full, nullptr);
  const int n = full->Count();
  ASSERT_GE(n, 1);
  PBUF* b = PBUF_new_alpha(0, 6, 0, 6, n);
  ASSERT_NE(b, nullptr);
  LINEBUF* line = LINEBUF_new(3, n);
  ASSERT_NE(line, nullptr);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) line->data[i * 3 + k] = std::uint8_t(40 * (k + 1) + i);
  auto at = [&](int plane, int r, int c) { return int(PBUF_plane(b, plane)[std::size_t(r) * 6 + std::size_t(c)]); };
  for (const bool layered : {false, true}) {
    SCOPED_TRACE(layered);
    std::memset(b->planes, 0, PBUF_plane_bytes(b) * std::size_t(n));
    std::memset(b->alpha, 0, PBUF_plane_bytes(b));
    {
      RENDER_SCOPE scope;
      RENDER_set_ink_mode_buffer(b, nullptr, mode, 0);
      const int window[4] = {0, 6, 0, 6};
      if (layered) RENDER_begin_layer(nullptr, RENDER_get_environment(), window, 0);
      RENDER_composite_line(line, RENDER_get_environment(), 2, 3);
      if (layered) RENDER_end_layer(nullptr);
      RENDER_flush();
    }
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(at(i, 3, 2 + k), line->data[i * 3 + k]) << i << " " << k;
      EXPECT_EQ(at(i, 3, 1), 0) << i;
      EXPECT_EQ(at(i, 3, 5), 0) << i;
      EXPECT_EQ(at(i, 2, 2), 0) << i;
    }
  }
  // The second entry of the line taken as a colour mapping paints a filled rectangle.
  std::memset(b->planes, 0, PBUF_plane_bytes(b) * std::size_t(n));
  std::memset(b->alpha, 0, PBUF_plane_bytes(b));
  {
    RENDER_SCOPE scope;
    RENDER_set_ink_mode_buffer(b, nullptr, mode, 0);
    RENDER_set_mapping_entry_paint(line, MICM_slot_ink_set(RENDER_separation_index()), 1, 0);
    COMPO_fill_rect(0, 1, 0, 1);
    RENDER_flush();
  }
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(at(i, 0, 0), line->data[i * 3 + 1]) << i;
    EXPECT_EQ(at(i, 1, 1), line->data[i * 3 + 1]) << i;
    EXPECT_EQ(at(i, 2, 2), 0) << i;
  }
  LINEBUF_free(&line);
  PBUF_free(&b);
}

// The end of a transparent attribute ends the attribute and its group with the attribute's
// opacity: half of what the same group ended without a reference leaves.
TEST_F(RenderTest, TheEndOfATransparentAttributeAppliesItsOpacityToTheGroup) {
  const int mode = SEP_get_mode();
  const Compo_TInkSet* full = MICM_full_ink_set(mode, 2);
  ASSERT_NE(full, nullptr);
  const int n = full->Count();
  PBUF* b = PBUF_new_alpha(0, 4, 0, 4, n);
  ASSERT_NE(b, nullptr);
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 4, 4);
  ATTR* a = Fill(o, Solid(spot, 1.0));
  ATTR_get_paint_ref(a)->opacity = 0.5f;
  int plane = -1;
  for (int i = 0; i < n; ++i)
    if (full->ColorantOf(i) == SEP_of_ink(spot, mode)->index) plane = i;
  ASSERT_GE(plane, 0);
  std::vector<int> alpha;
  for (const bool transparent : {false, true}) {
    std::memset(b->planes, 0, PBUF_plane_bytes(b) * std::size_t(n));
    std::memset(b->alpha, 0, PBUF_plane_bytes(b));
    {
      RENDER_SCOPE scope;
      RENDER_set_paint_filter(1);
      RENDER_set_ink_mode_buffer(b, nullptr, mode, 0);
      RENDER_begin_group(nullptr, 0, 4, 0, 4);
      ASSERT_EQ(RENDER_begin_fill_attribute(a), 1);
      RENDER_fill_window();
      if (transparent) {
        RENDER_end_transparent_attribute();
      } else {
        RENDER_end_attribute();
        RENDER_end_group(nullptr);
      }
      EXPECT_EQ(RENDER_get_attribute(), nullptr);
      RENDER_flush();
    }
    alpha.push_back(b->alpha[5]);
    EXPECT_EQ(PBUF_plane(b, plane)[5], b->alpha[5]) << transparent;  // the spot at 100 %, premultiplied
  }
  EXPECT_NEAR(alpha[0], 128, 1);  // the fill's own opacity
  EXPECT_NEAR(alpha[1], 64, 1);   // and the group's
  OBJ_delete(&o);
  PBUF_free(&b);
}

// The path layer's temporary folder: $TMPDIR without its trailing '/', refused when longer than
// the length given.
TEST(PathLayerTemp, TheTemporaryFolderFollowsTmpdirWithinItsLength) {
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before ? before : "";
  ::setenv("TMPDIR", "/var/tmp/quor/", 1);
  char folder[256] = "unchanged";
  EXPECT_EQ(PFS_get_temp_folder(255, folder), 1);
  EXPECT_STREQ(folder, "/var/tmp/quor");
  std::strcpy(folder, "unchanged");
  EXPECT_EQ(PFS_get_temp_folder(5, folder), 0);
  EXPECT_STREQ(folder, "unchanged");
  if (before)
    ::setenv("TMPDIR", kept.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// A placed file shown by its loaded contents (display mode 3) fills a window buffer through the
// object renderer: the buffer is cleared and the contents drawn with both matrices, in a nested
// render under exception mode 0; the renderer's state is as it was afterwards.
static int gModeSeen = -1;
TEST_F(RenderTest, APlacedFileShownByItsContentsDrawsThemIntoTheWindow) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("placed_contents_" + std::to_string(getpid()) + ".ct")).string();
  std::ofstream(path, std::ios::binary) << std::string(700, 'x');
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  ASSERT_EQ(XLIB_is_placeholder(xlib), 0);
  OBJ* content = COMBI_new();
  OBJ* rect = CNTOBJ_new_rectangle(2, 2, 6, 6);
  Fill(rect, Displayed(spot, 1, 0, 0, 1));
  OBJ_insert_last(content, rect);
  XLIB_of(xlib)->contents = content;
  XLIB_of(xlib)->display_mode = 3;
  RENDER_CLASS_OPS* ops = RENDER_class_ops(rect);
  ASSERT_NE(ops, nullptr);
  static void (*kept)(OBJ*, ATTR*) = nullptr;
  kept = ops->draw_with_attribute;
  ASSERT_NE(kept, nullptr);
  ops->draw_with_attribute = [](OBJ* o, ATTR* a) {
    gModeSeen = LWQ_GetExceptionMode();
    kept(o, a);
  };
  struct Restore {
    RENDER_CLASS_OPS* ops;
    ~Restore() { ops->draw_with_attribute = kept; }
  } restore{ops};
  const LWQ_TMatrix id{};
  const LWQ_TMatrix shift{1, 0, 1, 0, 0, 1};
  VISU_BUFFER* b = VISU_new(0, 10, 0, 10);
  VISU_fill_value(b, 0x10, 0x20, 0x30, 0xFF);
  const int depth = RENDER_depth();
  LWQ_TExceptionModeScope caller(1);
  XLIB_fill_window(xlib, &shift, &id, b);
  EXPECT_EQ(LWQ_GetExceptionMode(), 1);
  EXPECT_EQ(gModeSeen, 0);
  EXPECT_EQ(RENDER_depth(), depth);
  // The object matrix moves the square one pixel to the right: columns 3 to 6, rows 2 to 5.
  EXPECT_EQ(Pixel(b, 3, 4), RENDER_last_rgba_colour());
  EXPECT_NE(Pixel(b, 3, 4), 0u);
  EXPECT_NE(Pixel(b, 3, 4), 0xFF808080u);
  EXPECT_EQ(Pixel(b, 3, 2), 0u);
  EXPECT_EQ(Pixel(b, 0, 0), 0u);
  EXPECT_EQ(Pixel(b, 8, 8), 0u);
  VISU_release_buffer(&b);
  OBJ_delete(&xlib);
  std::filesystem::remove(path);
}
