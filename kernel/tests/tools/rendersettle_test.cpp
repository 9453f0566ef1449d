// The pass before the bands: after it the bands of an area render the same plates on four
// threads, each in a render context of its own, as on one; the pass makes the index's entries,
// the boxes and the ink slots' tables, and answers whether a render meets data it cannot make
// before (vignettes, images, text).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/objbox.h"
#include "model/layer.h"
#include "model/pagobj.h"
#include "model/smallobj.h"
#include "model/vigpai.h"
#include "tools/render_state.h"
#include "tools/render_test_util.h"
#include "tools/rendercontext.h"

namespace {

constexpr int kWidth = 96, kHeight = 96, kBandRows = 8;

class SettleTest : public RenderTest {
 public:
  // A layer of many filled paths in tints of the spot and the process inks, some overlapping
  // across bands, one group of a few of them at half opacity; some paths stroked when asked
  // (the stroke engine below the kernel is still one per process: stroked paths are not drawn
  // on several threads yet).
  OBJ* ManyPaths(int count, bool strokes = false) {
    OBJ* layer = LAYER_new();
    INK* inks[] = {spot, INKDB_process_ink("C"), INKDB_process_ink("M"), INKDB_process_ink("K")};
    for (int i = 0; i < count; ++i) {
      const float x = float((i * 7) % 88), y = float((i * 13) % 90);
      OBJ* o = CNTOBJ_new_rectangle(x, y, x + 3 + float(i % 5), y + (i % 11 == 0 ? 20.0f : 2.0f + float(i % 3)));
      Fill(o, Solid(inks[i % 4], 0.05 + 0.003 * i));
      if (strokes && i % 17 == 0) Stroke(o, Solid(inks[(i + 1) % 4], 0.8), 1.5f);
      OBJ_insert_last(layer, o);
    }
    OBJ* group = COMBI_new();
    for (int i = 0; i < 3; ++i) {
      OBJ* o = CNTOBJ_new_rectangle(float(10 + 20 * i), 40, float(25 + 20 * i), 70);
      Fill(o, Solid(spot, 0.3 * (i + 1), 0.5));
      OBJ_insert_last(group, o);
    }
    group->group = PAINTREF_new();
    group->group->opacity = 0.5f;
    OBJ_insert_last(layer, group);
    return layer;
  }

  static PBUF* Band(int y0, int y1) { return PBUF_new_alpha(y0, y1, 0, kWidth, SEP_count_mode(SEP_get_mode())); }

  static std::vector<std::uint8_t> Planes(const PBUF* b) {
    const size_t n = size_t(b->n) * size_t(b->y1 - b->y0) * size_t(b->x1 - b->x0);
    return std::vector<std::uint8_t>(b->planes, b->planes + n);
  }

  // One band of the area as the preview renders a tile: its own scope, the area's index.
  static std::vector<std::uint8_t> RenderBand(OBJ* o, int y0, int y1, RENDER_BAND_INDEX* index) {
    PBUF* b = Band(y0, y1);
    PBUF_clear(b);
    {
      RENDER_SCOPE scope;
      RENDER_BAND_INDEX* saved = RENDER_set_band_index(index);
      const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      RENDER_set_paint_filter(1);
      RENDER_set_separation_buffer(b, nullptr, 0, 1);
      RENDER_object(o);
      RENDER_flush();
      RENDER_set_band_index(saved);
    }
    std::vector<std::uint8_t> planes = Planes(b);
    PBUF_free(&b);
    return planes;
  }

  static std::vector<std::vector<std::uint8_t>> OneThread(OBJ* o, RENDER_BAND_INDEX* index) {
    std::vector<std::vector<std::uint8_t>> bands;
    for (int y = 0; y < kHeight; y += kBandRows) bands.push_back(RenderBand(o, y, y + kBandRows, index));
    return bands;
  }

  // The bands shared out on four threads, each in a context of its own set up on this thread.
  static std::vector<std::vector<std::uint8_t>> FourThreads(OBJ* o, RENDER_BAND_INDEX* index) {
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<RENDER_CONTEXT>> contexts;
    for (int t = 0; t < kThreads; ++t) {
      contexts.push_back(std::make_unique<RENDER_CONTEXT>());
      RENDER_CONTEXT_SCOPE scope(contexts.back().get());
      RENDER_init();
    }
    std::vector<std::vector<std::uint8_t>> bands(kHeight / kBandRows);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        RENDER_CONTEXT_SCOPE scope(contexts[size_t(t)].get());
        for (size_t b = size_t(t); b < bands.size(); b += kThreads)
          bands[b] = RenderBand(o, int(b) * kBandRows, int(b + 1) * kBandRows, index);
      });
    for (std::thread& t : threads) t.join();
    return bands;
  }
};

TEST_F(SettleTest, AfterThePassFourThreadsRenderTheBandsOneThreadRenders) {
  // The bands of one layer on one thread, and of a second layer alike, never rendered, on four.
  OBJ* drawn = ManyPaths(400);
  const std::vector<std::vector<std::uint8_t>> alone = OneThread(drawn, nullptr);
  OBJ* layer = ManyPaths(400);
  const int mode = SEP_get_mode();
  auto paint = [](OBJ* o) { return ATTR_get_paint_ref(OBJ_get_attributes(o))->paint->paint; };
  ASSERT_EQ(OBJ_first_child(layer)->bbox, nullptr);
  ASSERT_EQ(MICM_cached_separations(paint(OBJ_first_child(layer)), mode), nullptr);
  RENDER_BAND_INDEX* index = RENDER_band_index_new(0, kHeight, kBandRows);
  ASSERT_NE(index, nullptr);
  const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
  RENDER_settle_for_bands(layer, m, index);
  EXPECT_EQ(RENDER_band_index_is_settled(index), 1);
  EXPECT_EQ(RENDER_bands_safe(index), 1);
  // The pass made what the bands ask for: the boxes, the paints' classes and the ink slots'
  // records of every paint.
  for (OBJ* c = OBJ_first_child(layer); c; c = c->next) {
    ASSERT_NE(c->bbox, nullptr);
    if (OBJ_is_cntobj(c)) {
      EXPECT_NE(paint(c)->flags & PAI_CLASSIFIED, 0u);
      EXPECT_NE(MICM_cached_separations(paint(c), mode), nullptr);
    }
  }
  const int records = MICM_cache_count();
  EXPECT_EQ(FourThreads(layer, index), alone);
  EXPECT_EQ(OneThread(layer, index), alone);
  // The bands made no record of their own.
  EXPECT_EQ(MICM_cache_count(), records);
  // A change of the document after the pass: the bands walk the children as they are, and
  // the index no longer answers safe.
  const LWQ_TMatrix down{0, 3, 1, 0, 0, 1};
  OBJ_transform(OBJ_first_child(layer), &down);
  EXPECT_EQ(RENDER_bands_safe(index), 0);
  EXPECT_EQ(OneThread(layer, index), OneThread(layer, nullptr));
  RENDER_band_index_delete(&index);
  OBJ_delete(&layer);
  OBJ_delete(&drawn);
}

TEST_F(SettleTest, ThePassAnswersWhetherTheBandsMayRunSideBySide) {
  struct Case {
    const char* what;
    OBJ* (*make)(SettleTest&);
    int safe;
  };
  const Case cases[] = {
      {"paths", [](SettleTest& t) { return t.ManyPaths(80); }, 1},
      {"stroked paths", [](SettleTest& t) { return t.ManyPaths(80, true); }, 1},
      {"a vignette modifier",
       [](SettleTest& t) {
         OBJ* layer = t.ManyPaths(80);
         OBJ* v = VIGOBJ_new();
         OBJ_append_attribute(v, FILLPAINT_new_with(Solid(t.spot, 1)));
         OBJ_insert_last(layer, v);
         return layer;
       },
       0},
      {"an image",
       [](SettleTest& t) {
         OBJ* layer = t.ManyPaths(80);
         const LWQ_TMatrix at{4, 4, 1, 0, 0, 1};
         OBJ* image = BMPOBJ_new(&at, LWQ_BitmapNewBytes(0, 3, 0, 3));
         OBJ_append_attribute(image, FILLPAINT_new_with(Solid(t.spot, 1)));
         OBJ_insert_last(layer, image);
         return layer;
       },
       0},
      {"a vignette paint",
       [](SettleTest& t) {
         OBJ* layer = t.ManyPaths(80);
         PAINT_HANDLE* a = Solid(t.spot, 0.1);
         PAINT_HANDLE* b = Solid(t.spot, 0.9);
         PAINT* v = VIGPAI_new_two_stops(a, b);
         PAI_handle_delete(&a);
         PAI_handle_delete(&b);
         OBJ* o = CNTOBJ_new_rectangle(10, 10, 60, 60);
         Fill(o, PAI_handle_new(v));
         OBJ_insert_last(layer, o);
         return layer;
       },
       0},
      {"a CT image",
       [](SettleTest& t) {
         OBJ* layer = t.ManyPaths(80);
         ICT_Image* image = ICT_new(50, 100, 254, 5, 10, 0, 8, nullptr, 1, 0);
         const LWQ_TMatrix at{7, 1, 1, 0, 0, 1};
         OBJ_insert_last(layer, CTOBJ_new(&at, CTDEF_new_from_image(image)));
         return layer;
       },
       0},
      {"a text",
       [](SettleTest& t) {
         OBJ* layer = t.ManyPaths(80);
         OBJ* text = CTXT_new();
         TXT_ITEM item{};
         item.font = 1;
         item.code = 'A';
         item.paint = SOLID_new_handle(t.spot, 0.5);
         item.blend = -1;
         CTXT_add_item(text, &item);
         OBJ_insert_last(layer, text);
         return layer;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OBJ* o = c.make(*this);
    RENDER_BAND_INDEX* index = RENDER_band_index_new(0, kHeight, kBandRows);
    EXPECT_EQ(RENDER_band_index_is_settled(index), 0);
    EXPECT_EQ(RENDER_bands_safe(index), 0);
    RENDER_settle_for_bands(o, LWQ_TMatrix{0, 0, 1, 0, 0, 1}, index);
    EXPECT_EQ(RENDER_band_index_is_settled(index), 1);
    EXPECT_EQ(RENDER_bands_safe(index), c.safe);
    // Settled or not, one thread renders what it renders without an index.
    EXPECT_EQ(OneThread(o, index), OneThread(o, nullptr));
    RENDER_band_index_delete(&index);
    OBJ_delete(&o);
  }
  // No root, no index: nothing to settle, nothing answered safe.
  RENDER_settle_for_bands(nullptr, LWQ_TMatrix{0, 0, 1, 0, 0, 1}, nullptr);
  EXPECT_EQ(RENDER_bands_safe(nullptr), 0);
}

OBJ* RaisingDerived(OBJ*, ATTR*, int, int*, int*) { LWQ_Raise("test", __LINE__, 4297); }

TEST_F(SettleTest, AKernelErrorOnTheWayLeavesTheIndexUnsettled) {
  // The contour objects' derived object, which their boxes ask for, raises.
  OBJ* layer = ManyPaths(80);
  OBJ_GCLASS* cls = OBJ_class(OBJ_first_child(layer));
  const auto kept = cls->derived_object;
  cls->derived_object = RaisingDerived;
  RENDER_BAND_INDEX* index = RENDER_band_index_new(0, kHeight, kBandRows);
  EXPECT_EQ(RaisedBy([&] { RENDER_settle_for_bands(layer, LWQ_TMatrix{0, 0, 1, 0, 0, 1}, index); }), 0);
  cls->derived_object = kept;
  EXPECT_EQ(RENDER_band_index_is_settled(index), 0);
  EXPECT_EQ(RENDER_bands_safe(index), 0);
  EXPECT_EQ(RENDER_depth(), 0);
  EXPECT_EQ(OneThread(layer, index), OneThread(layer, nullptr));
  RENDER_band_index_delete(&index);
  OBJ_delete(&layer);
}

}  // namespace
