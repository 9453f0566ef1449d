// Native documents with the richer object and attribute sections: geometric and alpha
// vignettes of fills and strokes, dashes, pen transforms, runarounds, image vignettes, CT
// channel paints and channel selectors, blend, bitmap and dynamic objects. Each round trip
// writes, reads and writes again at every format version (the same bytes, the same dump); the
// hand-made files hold the old forms that only the reader meets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "model/alfvig.h"
#include "containers/darray.h"
#include "model/arrowobj.h"
#include "model/blendobj.h"
#include "geometry/lpbit.h"
#include "geometry/objwarp.h"
#include "compositing/warppoint.h"
#include "tools/objwrite.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "tools/contour.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "document/ctogrs.h"
#include "document/grsapi.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iotools.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_records.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "geometry/pointref.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "model/smallobj.h"
#include "model/tags.h"
#include "tools/solid.h"
#include "model/superclass.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "geometry/vigmod.h"
#include "model/vigpai.h"
#include "grs_test_util.h"
#include "grs_handmade_util.h"

namespace fs = std::filesystem;

namespace {

// The paints of every paint reference, object by object, also inside dynamic objects (the dumps
// leave the paints out): "nil", or the inks with their tints.
std::string PaintDumpOf(OBJ* root) {
  struct Out {
    std::string text;
  } out;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        std::string& t = static_cast<Out*>(data)->text;
        for (ATTR* a = OBJ_accepts_attributes(o) ? OBJ_get_attributes(o) : nullptr; a; a = a->next) {
          const PAINTREF* r = ATTR_get_paint_ref(a);
          if (!r) continue;
          PAINT* p = r->paint ? r->paint->paint : nullptr;
          if (!p || r->paint == PTB_get_nil_paint() || p->mother == PTB_get_nil_paint()) {
            t += "nil;";
            continue;
          }
          for (int i = 0; PAI_is_solid(p) && i < SOLID_ink_count(p); ++i)
            if (SOLID_ENTRY* e = SOLID_entry(p, i))
              t += std::string(e->ink ? e->ink->name : "?") + ":" + std::to_string(e->tint) + ",";
          t += ";";
        }
        t += "|";
        if (OBJ_is_dynobj(o) && reinterpret_cast<DYNOBJ*>(o)->content)
          t += "{" + PaintDumpOf(reinterpret_cast<DYNOBJ*>(o)->content) + "}";
        return 1;
      },
      root, &out);
  return out.text;
}

class GrsObjectSections : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("grso-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    TCMS_Exit();  // the set-up's own session: the kernel opens its own
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    CaptureOutputAndMessages();
    GRS_reset_write_options();
    GRS_reset_read_options();
  }
  void TearDown() override {
    EXPECT_EQ(grs_context_depth(), 0);
    EXPECT_EQ(IO_load_depth(), 0);
    IO_kernel_close();
    KRN_reset_print_hooks();
    // The handler stack is small and shared by every test of the program.
    QX_PopMessageHandler(&CollectMessage);
    fs::remove_all(folder);
  }
};

INK* Process(const char* text) {
  char name[256];
  INKBOOK* b = INK_resolve_name(text, name, "process");
  INK* ink = INK_create(b, name);
  return INKDB_register(&ink);
}

VIG* Vignette(int type, LWQ_FPoint p0, LWQ_FPoint p1, LWQ_FPoint p2) {
  VIG* v = VIG_new();
  v->VigGeoType = type;
  v->p[0] = p0;
  v->p[1] = p1;
  v->p[2] = p2;
  v->p[3] = p0;
  return v;
}

DASH* Dash(std::initializer_list<double> lengths, double begin, double end) {
  DASH* d = DASH_new(static_cast<int>(lengths.size()));
  int i = 0;
  for (double l : lengths) DASH_set_length(d, i++, l);
  DASH_set_begin_offset(d, begin);
  DASH_set_end_offset(d, end);
  DASH_set_auto_adapt(d, 2);
  DASH_set_adapt_black_white(d, 1);
  DASH_set_adapt_at_corner(d, 1);
  return d;
}

// One page holding: a rectangle filled through a linear vignette with a modifier and an alpha
// ramp, stroked with a dash, a pen transform and a width vignette; a rectangle with a stroke
// mask and a runaround; a rectangle filled through an image vignette; a CT object with channel
// paints on a one-channel definition with a channel selector; a normal blend with a link; a
// spread blend; a bitmap; a dynamic object.
void BuildDocument() {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 200, 200);
  OBJ* page = DOC_get_current_page(doc);
  OBJ* layer = PAGE_current_layer(page);
  INK* cyan = Process("Cyan");
  INK* black = Process("Black");

  OBJ* a = CNTOBJ_new_rectangle(10, 10, 40, 30);
  ATTR* fill = FILLPAINT_new_with(SolidHandle(cyan, 1.0));
  PAINTREF& ref = reinterpret_cast<FILLPAINT*>(fill)->ref;
  VIG* linear = Vignette(1, {10, 10}, {50, 10}, {10, 40});
  linear->VigGeoNoise = 0.25;
  linear->modifier = VIGMOD_new();
  linear->modifier->angle = 30;
  linear->modifier->offset_x = 0.5;
  linear->modifier->offset_y = -0.25;
  linear->modifier->inset = 0.125;
  ref.vignette = linear;
  ALFVIG* ramp = ALFVIG_new(0.25, 0.75);
  VIG_delete(&ramp->vignette);
  ramp->vignette = Vignette(2, {30, 25}, {50, 25}, {30, 45});
  ramp->vignette->flags &= ~VIG_LUMINOSITY;
  ramp->vignette->background = 0.5;
  ref.alpha_vignette = ramp;
  OBJ_append_attribute(a, fill);
  ATTR* stroke = STROKEPAINT_new();
  auto* sp = reinterpret_cast<STROKEPAINT*>(stroke);
  sp->ref.paint = SolidHandle(black, 1.0);
  sp->stroke.width = 1.5f;
  sp->stroke.cap = 1;
  sp->stroke.join = 1;
  sp->stroke.miter_limit = 4;
  sp->stroke.dash = Dash({2, 1, 0.5}, 0.25, 0.75);
  sp->stroke.matrix = static_cast<double*>(KRN_alloc(6 * sizeof(double)));
  const double pen[6] = {0, 0, 1, 0, 0.5, 2};
  std::memcpy(sp->stroke.matrix, pen, sizeof pen);
  sp->stroke.width_vignette = ALFVIG_new(0.5, 1);
  OBJ_append_attribute(a, stroke);
  OBJ_insert_last(layer, a);

  OBJ* b = CNTOBJ_new_rectangle(60, 10, 20, 20);
  OBJ_append_attribute(b, FILLPAINT_new_with(SolidHandle(cyan, 0.5)));
  ATTR* mask = STROKEMASK_new();
  reinterpret_cast<STROKEMASK*>(mask)->stroke.width = 2;
  reinterpret_cast<STROKEMASK*>(mask)->stroke.dash = Dash({4}, 0, 0);
  OBJ_append_attribute(b, mask);
  ATTR* around = RUNAROUND_new();
  auto* r = reinterpret_cast<RUNAROUND*>(around);
  r->Type = 3;
  r->Distance = 2.5;
  r->Alpha = 1;
  r->AlphaValue = 50;
  OBJ_append_attribute(b, around);
  OBJ_insert_last(layer, b);

  OBJ* ct_def = CTDEF_new();
  CTDEF_set_filename(ct_def, "/nonexistent/mask.ct");
  CTDEF* cd = CTDEF_of(ct_def);
  cd->resolution = 254000;
  cd->vsize = 200000;
  cd->hsize = 200000;
  cd->rows = 20;
  cd->columns = 20;
  cd->colour_mode = 1;
  cd->storage_kind = 4;
  cd->channel_selector = 1;
  // A warp grid of two grids (2 x 2 and 1 x 3 points), as the definition keeps it.
  DA* grid = DA_new(sizeof(double), 32);
  for (double v : {2.0, 1.5,  -2.0, 1.0,  2.0, 3.0, 4.0, 2.0, 2.0, 0.0, 0.0, 10.0, 0.0,
                   0.0, 10.0, 10.0, 10.0, 1.0, 3.0, 0.0, 0.5, 5.0, 5.0, 9.5, 0.25})
    DA_append(grid, &v, 1);
  TAG_new(ct_def, "QUOR", "WarpGrid", TAG_DOUBLES, grid);
  OBJ* c = CNTOBJ_new_rectangle(90, 10, 20, 20);
  ATTR* image_fill = FILLPAINT_new_with(SolidHandle(black, 1.0));
  VIG* image = Vignette(0, {90, 10}, {110, 10}, {90, 30});
  VIG_set_ct_definition(image, ct_def);
  reinterpret_cast<FILLPAINT*>(image_fill)->ref.vignette = image;
  OBJ_append_attribute(c, image_fill);
  OBJ_insert_last(layer, c);
  // The image placed by a CT object whose two channels have paints of the table (the second
  // none).
  LWQ_TMatrix place;
  place.tx = 150;
  place.ty = 10;
  OBJ* ct = CTOBJ_new(&place, ct_def);
  PAINT_HANDLE* slot = reinterpret_cast<FILLPAINT*>(image_fill)->ref.paint->paint->mother;
  CTOBJ_set_channel_paint(ct, 0, slot);
  CTOBJ_set_channel_paint(ct, 1, nullptr);
  OBJ_insert_last(layer, ct);

  OBJ* start = CNTOBJ_new_rectangle(10, 60, 10, 10);
  OBJ* end = CNTOBJ_new_rectangle(40, 60, 20, 20);
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, start);
  OBJ_insert_last(blend, end);
  BLO_set_count(blend, 5);
  BLO_set_min_nodes(blend, 4);
  BLO_add_link_by_index(blend, 1, 2, 0);
  OBJ_append_attribute(blend, FILLPAINT_new_with(SolidHandle(cyan, 0.3)));
  OBJ_insert_last(layer, blend);

  OBJ* spread = BLO_new_spread(-2.5, 1, 3, 4.0);
  OBJ_insert_last(spread, CNTOBJ_new_rectangle(70, 60, 10, 10));
  BLO_set_count(spread, 3);
  OBJ_insert_last(layer, spread);

  LWQ_TBitmap* bm = LWQ_BitmapNew(0, 7, 0, 11);
  for (int i = 0; i < 8; ++i) LWQ_BitmapSetPixel(bm, i, i + 2);
  LWQ_TMatrix pixels;
  pixels.a = 0.5;
  pixels.d = 0.5;
  pixels.tx = 100;
  pixels.ty = 60;
  OBJ* bitmap = BMPOBJ_new(&pixels, bm);
  OBJ_append_attribute(bitmap, FILLPAINT_new_with(SolidHandle(black, 1.0)));
  OBJ_insert_last(layer, bitmap);

  OBJ* content = CNTOBJ_new_rectangle(130, 60, 15, 15);
  OBJ_append_attribute(content, FILLPAINT_new_with(SolidHandle(cyan, 0.8)));
  OBJ* dynamic = DYNOBJ_new(content);
  reinterpret_cast<DYNOBJ*>(dynamic)->matrix.tx = 5;
  reinterpret_cast<DYNOBJ*>(dynamic)->matrix.ty = -3;
  OBJ_insert_last(layer, dynamic);

  // Arrows: one of three points with its parameters, one of two points without.
  OBJ* arrow = ARROW_new();
  ARROW_add_point(arrow, 150, 80);
  ARROW_add_point(arrow, 170, 85);
  ARROW_add_point(arrow, 160, 95);
  ARROW_set_parameters(arrow, 2.5, 0.75, 3);
  OBJ_append_attribute(arrow, FILLPAINT_new_with(SolidHandle(black, 1.0)));
  OBJ_insert_last(layer, arrow);
  OBJ* plain = ARROW_new();
  ARROW_add_point(plain, 10, 120);
  ARROW_add_point(plain, 30, 120);
  OBJ_insert_last(layer, plain);
}

OBJ* Layer() {
  OBJ* page = KRN_current_document()->first_child;
  return page ? page->first_child : nullptr;
}
OBJ* Nth(int n) {
  OBJ* o = Layer() ? Layer()->first_child : nullptr;
  while (o && n-- > 0) o = o->next;
  return o;
}
template <class T>
T* FirstOf(OBJ* o, int (*test)(const void*)) {
  for (ATTR* a = o ? o->attributes : nullptr; a; a = a->next)
    if (test(a)) return reinterpret_cast<T*>(a);
  return nullptr;
}

}  // namespace

TEST_F(GrsObjectSections, EveryVersionRoundTripsToTheSameBytesAndDump) {
  BuildDocument();
  const std::string original = Dump();
  const std::string original_paints = PaintDumpOf(KRN_current_document());
  for (int version : {100, 108, 150, 200, 210, 300, 310, 320, 400, 410, 500}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    // GRS_SEED_FOLDER keeps the written files (seeds of the document fuzz target).
    if (const char* seeds = std::getenv("GRS_SEED_FOLDER"))
      fs::copy_file(a, fs::path(seeds) / ("objects_v" + std::to_string(version) + ".grs"),
                    fs::copy_options::overwrite_existing);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    const std::string first = Dump();
    const std::string first_paints = PaintDumpOf(KRN_current_document());
    // Every paint the document uses is in the file's paint list.
    EXPECT_EQ(gMessages.find("UNREGISTERED GRS PAINT"), std::string::npos) << gMessages;
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_EQ(Bytes(a), Bytes(b));
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Dump(), first);
    EXPECT_EQ(PaintDumpOf(KRN_current_document()), first_paints);
    EXPECT_EQ(first_paints, original_paints);
    if (version >= 400) {
      EXPECT_EQ(first, original);
    }
  }
}

class GrsObjectSectionsAt : public GrsObjectSections, public ::testing::WithParamInterface<int> {};

TEST_P(GrsObjectSectionsAt, TheReadDocumentHoldsTheVignettesDashesAndObjects) {
  BuildDocument();
  WriteAt(Path("d.grs"), GetParam());
  ASSERT_EQ(GRS_read_file(Path("d.grs").c_str(), 1), 1) << gMessages;
  // Objects are written last first and read back in their order.
  OBJ* a = Nth(0);
  ASSERT_NE(a, nullptr);
  auto* fill = FirstOf<FILLPAINT>(a, ATTR_is_fillpaint);
  ASSERT_NE(fill, nullptr);
  auto* linear = static_cast<VIG*>(fill->ref.vignette);
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->VigGeoType, 1);
  EXPECT_FLOAT_EQ(linear->p[1].x, 50);
  EXPECT_FLOAT_EQ(linear->p[2].y, 40);
  EXPECT_DOUBLE_EQ(linear->VigGeoNoise, 0.25);
  ASSERT_NE(linear->modifier, nullptr);
  EXPECT_DOUBLE_EQ(linear->modifier->angle, 30);
  EXPECT_DOUBLE_EQ(linear->modifier->offset_x, 0.5);
  EXPECT_DOUBLE_EQ(linear->modifier->offset_y, -0.25);
  EXPECT_DOUBLE_EQ(linear->modifier->inset, 0.125);
  auto* ramp = static_cast<ALFVIG*>(fill->ref.alpha_vignette);
  ASSERT_NE(ramp, nullptr);
  EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(ramp), 0.25);
  EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(ramp), 0.75);
  ASSERT_NE(ramp->vignette, nullptr);
  EXPECT_EQ(ramp->vignette->VigGeoType, 2);
  EXPECT_FALSE(ramp->vignette->flags & VIG_LUMINOSITY);
  EXPECT_DOUBLE_EQ(ramp->vignette->background, 0.5);
  EXPECT_EQ(ramp->vignette->modifier, nullptr);

  auto* sp = FirstOf<STROKEPAINT>(a, ATTR_is_strokepaint);
  ASSERT_NE(sp, nullptr);
  const DASH* d = sp->stroke.dash;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->count, 3);
  EXPECT_FLOAT_EQ(d->lengths[0], 2);
  EXPECT_FLOAT_EQ(d->lengths[2], 0.5f);
  EXPECT_FLOAT_EQ(d->begin_offset, 0.25f);
  EXPECT_FLOAT_EQ(d->end_offset, 0.75f);
  EXPECT_EQ(d->auto_adapt, 2);
  EXPECT_EQ(d->adapt_black_white, 1);
  EXPECT_EQ(d->adapt_at_corner, 1);
  ASSERT_NE(sp->stroke.matrix, nullptr);
  EXPECT_DOUBLE_EQ(sp->stroke.matrix[4], 0.5);
  EXPECT_DOUBLE_EQ(sp->stroke.matrix[5], 2);
  EXPECT_FLOAT_EQ(sp->stroke.width, 1.5f);  // the pen transform leaves the width alone
  auto* width = static_cast<ALFVIG*>(sp->stroke.width_vignette);
  ASSERT_NE(width, nullptr);
  EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(width), 0.5);

  OBJ* b = Nth(1);
  auto* mask = FirstOf<STROKEMASK>(b, ATTR_is_strokemask);
  ASSERT_NE(mask, nullptr);
  ASSERT_NE(mask->stroke.dash, nullptr);
  EXPECT_EQ(mask->stroke.dash->count, 1);
  auto* around = FirstOf<RUNAROUND>(b, ATTR_is_runaround);
  ASSERT_NE(around, nullptr);
  EXPECT_EQ(around->Type, 3);
  EXPECT_DOUBLE_EQ(around->Distance, 2.5);
  EXPECT_EQ(around->Alpha, 1);
  EXPECT_EQ(around->AlphaValue, 50);

  auto* image_fill = FirstOf<FILLPAINT>(Nth(2), ATTR_is_fillpaint);
  ASSERT_NE(image_fill, nullptr);
  auto* image = static_cast<VIG*>(image_fill->ref.vignette);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->VigGeoType, 8);
  OBJ* def = VIG_get_ct_definition(image);
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(CTDEF_of(def)->file_name, "/nonexistent/mask.ct");
  EXPECT_EQ(CTDEF_of(def)->channel_selector, 1);
  TAG* grid = TAG_find(def, "QUOR", "WarpGrid");
  ASSERT_TRUE(grid && grid->kind == TAG_DOUBLES && grid->value.doubles);
  ASSERT_EQ(DA_count(grid->value.doubles), 25);
  const auto* g = static_cast<const double*>(DA_data(grid->value.doubles));
  EXPECT_DOUBLE_EQ(g[0], 2);
  EXPECT_DOUBLE_EQ(g[1], 1.5);
  EXPECT_DOUBLE_EQ(g[2], -2);
  EXPECT_DOUBLE_EQ(g[6], 4);
  EXPECT_DOUBLE_EQ(g[14], 10);  // y of the third point of the first grid
  EXPECT_DOUBLE_EQ(g[17], 1);   // the second grid's columns
  EXPECT_DOUBLE_EQ(g[23], 9.5);

  OBJ* ct = Nth(3);
  ASSERT_TRUE(ct && OBJ_is_ctobj(ct));
  EXPECT_EQ(CTOBJ_of(ct)->definition, def);
  ASSERT_TRUE(CTOBJ_has_channel_paints(ct));
  EXPECT_EQ(CTOBJ_of(ct)->channel_count, 2);
  PAINT_HANDLE* channel = CTOBJ_get_channel_paint(ct, 0);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->paint, image_fill->ref.paint->paint->mother->paint);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 1), nullptr);

  OBJ* blend = Nth(4);
  ASSERT_TRUE(blend && OBJ_is_blend(blend));
  EXPECT_FALSE(BLO_is_spread(blend));
  EXPECT_EQ(BLO_get_count(blend), 5);
  EXPECT_EQ(BLO_get_min_nodes(blend), 4);
  EXPECT_EQ(OBJ_child_count(blend), 2);
  EXPECT_EQ(BLO_link_count(blend), 1);
  ASSERT_NE(FirstOf<FILLPAINT>(blend, ATTR_is_fillpaint), nullptr);
  OBJ* spread = Nth(5);
  ASSERT_TRUE(spread && OBJ_is_blend(spread));
  EXPECT_TRUE(BLO_is_spread(spread));
  EXPECT_DOUBLE_EQ(BLO_get_distance(spread), -2.5);
  EXPECT_EQ(BLO_get_join(spread), 1);
  EXPECT_EQ(BLO_get_offset_option(spread), 3);
  EXPECT_DOUBLE_EQ(BLO_get_miter_limit(spread), 4.0);

  OBJ* bitmap = Nth(6);
  ASSERT_TRUE(bitmap && OBJ_is_bmpobj(bitmap));
  const LWQ_TBitmap* bm = reinterpret_cast<BMPOBJ*>(bitmap)->bitmap;
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(bm->lastRow, 7);
  EXPECT_EQ(bm->lastColumn, 11);
  EXPECT_EQ(LWQ_BitmapCount(bm), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(LWQ_BitmapTestPixel(bm, i, i + 2), 1) << i;
  EXPECT_DOUBLE_EQ(reinterpret_cast<BMPOBJ*>(bitmap)->matrix.tx, 100);
  EXPECT_DOUBLE_EQ(reinterpret_cast<BMPOBJ*>(bitmap)->matrix.a, 0.5);

  OBJ* dynamic = Nth(7);
  ASSERT_TRUE(dynamic && OBJ_is_dynobj(dynamic));
  OBJ* content = reinterpret_cast<DYNOBJ*>(dynamic)->content;
  ASSERT_TRUE(content && OBJ_is_cntobj(content));
  EXPECT_DOUBLE_EQ(reinterpret_cast<DYNOBJ*>(dynamic)->matrix.tx, 5);
  EXPECT_DOUBLE_EQ(reinterpret_cast<DYNOBJ*>(dynamic)->matrix.ty, -3);

  // The arrows' points come back in order, the parameters only where they were.
  OBJ* arrow = Nth(8);
  ASSERT_TRUE(arrow && OBJ_is_arrow(arrow)) << Dump();
  double xy[6];
  ASSERT_EQ(ARROW_points(arrow, xy), 3);
  const double want[6] = {150, 80, 170, 85, 160, 95};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(xy[i], want[i], 1e-3) << i;
  double first = 0, second = 0;
  int setting = 0;
  ASSERT_EQ(ARROW_get_parameters(arrow, &first, &second, &setting), 1);
  EXPECT_DOUBLE_EQ(first, 2.5);
  EXPECT_DOUBLE_EQ(second, 0.75);
  EXPECT_EQ(setting, 3);
  ASSERT_NE(FirstOf<FILLPAINT>(arrow, ATTR_is_fillpaint), nullptr);
  OBJ* plain = Nth(9);
  ASSERT_TRUE(plain && OBJ_is_arrow(plain));
  ASSERT_EQ(OBJ_child_count(plain), 2);
  ASSERT_EQ(ARROW_points(plain, xy), 2);
  EXPECT_NEAR(xy[0], 10, 1e-3);
  EXPECT_NEAR(xy[2], 30, 1e-3);
  EXPECT_EQ(ARROW_get_parameters(plain, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Nth(10), nullptr);
}

// The blend's open record keeps its spread and reverse flags and A, B and C (the in-between
// count, the connect flag and the composite preference); a file below version 400 sets C on a
// blend whose attributes need compositing, unless the compatibility options keep it.
TEST_F(GrsObjectSections, BlendValuesAndTheOldCompositeRule) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  INK* cyan = Process("Cyan");
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(10, 10, 10, 10));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(40, 10, 20, 20));
  BLO_set_count(blend, 7);
  BLO_of(blend)->connect = 1;
  BLO_toggle_reverse(blend);
  ATTR* fill = FILLPAINT_new_with(SolidHandle(cyan, 0.5));
  reinterpret_cast<FILLPAINT*>(fill)->ref.flags |= PAINTREF_OVERPRINT;
  OBJ_append_attribute(blend, fill);
  OBJ_insert_last(layer, blend);
  struct Case {
    int version, options, composite;
  };
  for (const Case& c : {Case{500, 0, 0}, Case{310, 0, 1}, Case{310, 1, 0}}) {
    SCOPED_TRACE(c.version * 10 + c.options);
    const std::string a = WriteAt(Path("blend.grs"), c.version);
    GRS_set_compatibility_options(c.options);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    GRS_set_compatibility_options(0);
    OBJ* b = Nth(0);
    ASSERT_TRUE(b && OBJ_is_blend(b));
    EXPECT_EQ(BLO_get_count(b), 7);
    EXPECT_EQ(BLO_get_connect(b), 1);
    EXPECT_EQ(BLO_get_reverse(b), 1);
    EXPECT_EQ(BLO_get_prefer_composite(b), c.composite);
    EXPECT_EQ(OBJ_child_count(b), 2);
    // The next round starts from what was read.
    BLO_set_prefer_composite(b, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, GrsObjectSectionsAt, ::testing::Values(100, 300, 500));

// Vignette types that an older version cannot hold are written as linear ones.
TEST_F(GrsObjectSections, NewerVignetteTypesFallBackBelowTheirVersion) {
  struct Case {
    int kernel_type, version, read_type;
  };
  for (const Case& c : {Case{12, 300, 12}, Case{12, 210, 0}, Case{21, 310, 21}, Case{5, 100, 5}, Case{9, 400, 9}}) {
    SCOPED_TRACE(std::to_string(c.kernel_type) + " at " + std::to_string(c.version));
    OBJ* doc = KRN_current_document();
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
    while (layer->first_child) {
      OBJ* o = layer->first_child;
      OBJ_unlink(o);
      OBJ_delete(&o);
    }
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
    ATTR* fill = FILLPAINT_new_with(SolidHandle(Process("Cyan"), 1.0));
    reinterpret_cast<FILLPAINT*>(fill)->ref.vignette = Vignette(c.kernel_type, {0, 0}, {10, 0}, {0, 10});
    OBJ_append_attribute(o, fill);
    OBJ_insert_last(layer, o);
    WriteAt(Path("t.grs"), c.version);
    ASSERT_EQ(GRS_read_file(Path("t.grs").c_str(), 1), 1) << gMessages;
    auto* read = FirstOf<FILLPAINT>(Nth(0), ATTR_is_fillpaint);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->ref.vignette, nullptr);
    EXPECT_EQ(static_cast<VIG*>(read->ref.vignette)->VigGeoType, c.read_type);
  }
}

// The forms of old files: a square vignette (file type 7) of version 400, points without the
// fourth one, an image vignette whose image is missing, a dash of three lengths, an old
// modifier with its angle in 1/128 degree, an alpha vignette of a stroke.
TEST_F(GrsObjectSections, HandMadeOldVignettesAndDashesReadAsTheKernelHoldsThem) {
  HandMade(Path("v400.grs"), 400, [] {
    PageWithFill([] {
      grs_open(kGRS_VIGNETTE_GEOMETRY, 1, 2);
      grs_field(266, 4, 7, 5000, grs_to_units(3), 0);
      grs_field(267, 6, grs_to_units(1), grs_to_units(2), 0, 0, 0, 0);
      grs_close(kGRS_VIGNETTE_GEOMETRY);
      grs_open(kGRS_ALPHA_VIGNET, 1, 1);
      grs_field(270, 2, 2000, 8000);
      grs_open(kGRS_VIGNETTE_GEOMETRY, 1, 1);
      grs_field(266, 1, 9);  // an image vignette without image
      grs_close(kGRS_VIGNETTE_GEOMETRY);
      grs_close(kGRS_ALPHA_VIGNET);
    });
  });
  ASSERT_EQ(GRS_read_file(Path("v400.grs").c_str(), 1), 1) << gMessages;
  auto* fill = FirstOf<FILLPAINT>(Nth(0), ATTR_is_fillpaint);
  ASSERT_NE(fill, nullptr);
  auto* v = static_cast<VIG*>(fill->ref.vignette);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->VigGeoType, 2);
  EXPECT_DOUBLE_EQ(v->VigGeoNoise, 0.5);
  EXPECT_FLOAT_EQ(v->p[0].x, 1);
  EXPECT_FLOAT_EQ(v->p[0].y, 2);
  EXPECT_FLOAT_EQ(v->p[1].x, 4);  // P00 + (L1, 0)
  EXPECT_FLOAT_EQ(v->p[1].y, 2);
  EXPECT_FLOAT_EQ(v->p[2].x, 1);  // P00 + (0, L1)
  EXPECT_FLOAT_EQ(v->p[2].y, 5);
  EXPECT_FLOAT_EQ(v->p[3].x, 1);  // six values: the fourth point is P00
  EXPECT_FLOAT_EQ(v->p[3].y, 2);
  auto* alpha = static_cast<ALFVIG*>(fill->ref.alpha_vignette);
  ASSERT_NE(alpha, nullptr);
  EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(alpha), 0.2);
  EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(alpha), 0.8);
  ASSERT_NE(alpha->vignette, nullptr);  // the dropped image vignette leaves the default one
  EXPECT_NE(alpha->vignette->VigGeoType, 8);

  HandMade(Path("s.grs"), 320, [] {
    PageWithFill(
        [] {
          grs_field(251, 5, grs_to_units(1), 1, 1, 23040, 0);
          grs_open(kGRS_DASH, 1, 3);
          grs_field(264, 4, grs_to_units(0.5), grs_to_units(1), grs_to_units(2), grs_to_units(3));
          grs_field(271, 2, 1, grs_to_units(0.25));
          grs_close(kGRS_DASH);
          grs_open(kGRS_MODIFIER, 1, 3);
          grs_field(261, 8, 3, 2500, 7500, 1000, 0, 0, 128 * 180 / 3, 0);
          grs_close(kGRS_MODIFIER);
          grs_open(kGRS_MODIFIER, 1, 1);
          grs_field(262, 8, 5, 0, 0, 0, 100, 200, 450000, 300);
          grs_close(kGRS_MODIFIER);
        },
        kGRS_STROKE_ATTRIBUTE);
  });
  ASSERT_EQ(GRS_read_file(Path("s.grs").c_str(), 1), 1) << gMessages;
  auto* sp = FirstOf<STROKEPAINT>(Nth(0), ATTR_is_strokepaint);
  ASSERT_NE(sp, nullptr);
  EXPECT_DOUBLE_EQ(sp->stroke.miter_limit, 1);
  ASSERT_NE(sp->stroke.dash, nullptr);
  ASSERT_EQ(sp->stroke.dash->count, 3);
  EXPECT_FLOAT_EQ(sp->stroke.dash->begin_offset, 0.5f);
  EXPECT_FLOAT_EQ(sp->stroke.dash->lengths[0], 1);
  EXPECT_FLOAT_EQ(sp->stroke.dash->lengths[2], 3);
  EXPECT_EQ(sp->stroke.dash->auto_adapt, 1);
  EXPECT_FLOAT_EQ(sp->stroke.dash->end_offset, 0.25f);
  // Modifier kind 3: the stroke's alpha vignette, its angle 60 degrees in radians.
  auto* width = static_cast<ALFVIG*>(sp->stroke.width_vignette);
  ASSERT_NE(width, nullptr);
  EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(width), 0.25);
  EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(width), 0.75);
  ASSERT_NE(width->vignette, nullptr);
  EXPECT_EQ(width->vignette->VigGeoType, 2);
  ASSERT_NE(width->vignette->modifier, nullptr);
  EXPECT_NEAR(width->vignette->modifier->angle, M_PI / 3, 1e-6);
  // Modifier kind 1: the paint reference's geometry, type 5 of old files is the kernel's 7.
  auto* geometry = static_cast<VIG*>(sp->ref.vignette);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->VigGeoType, 7);
  ASSERT_NE(geometry->modifier, nullptr);
  EXPECT_DOUBLE_EQ(geometry->modifier->angle, 45);
  EXPECT_DOUBLE_EQ(geometry->modifier->offset_x, 0.01);
  EXPECT_DOUBLE_EQ(geometry->modifier->inset, 0.03);
}

// A dash section must name at least one length; a dash without (or beyond what a dash holds)
// ends the read with an error, leaving nothing open.
TEST_F(GrsObjectSections, ADashWithoutLengthsEndsTheRead) {
  const int depth = LWQ_ExceptionModeDepth();
  for (int count : {-1, 0, 40000}) {
    SCOPED_TRACE(count);
    HandMade(Path("d.grs"), 500, [count] {
      PageWithFill(
          [count] {
            if (count < 0)
              grs_open(kGRS_DASH, 0);
            else
              grs_open(kGRS_DASH, 1, count);
            grs_close(kGRS_DASH);
          },
          kGRS_STROKE_ATTRIBUTE);
    });
    EXPECT_NE(GRS_read_file(Path("d.grs").c_str(), 1), 1);
    EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
    EXPECT_EQ(grs_context_depth(), 0);
  }
}

// Closed vector contours are stored last point first from version 108 revision 1 on: a
// triangle A, B, C comes back as A, B, C from every version the writer writes, a hand-made
// version-108 file of revision 0 that holds C, A, B keeps that order, and one of version 320
// holding C, A, B gives A, B, C.
TEST_F(GrsObjectSections, ClosedVectorContoursKeepTheirFirstPointAtEveryVersion) {
  const LWQ_FPoint pts[3] = {{1, 1}, {9, 1}, {5, 7}};
  for (int version : {100, 108, 320, 500}) {
    SCOPED_TRACE(version);
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
    while (layer->first_child) {
      OBJ* o = layer->first_child;
      OBJ_unlink(o);
      OBJ_delete(&o);
    }
    OBJ* o = CNTOBJ_new();
    OBJ* c = CNT_new_vector(3);
    for (const LWQ_FPoint& p : pts) CNT_append_point(c, p);
    CNT_set_closed(c);
    CNTOBJ_add_contour(o, c);
    OBJ_insert_last(layer, o);
    WriteAt(Path("v.grs"), version);
    ASSERT_EQ(GRS_read_file(Path("v.grs").c_str(), 1), 1) << gMessages;
    OBJ* read = Nth(0);
    ASSERT_TRUE(read && read->first_child);
    ASSERT_EQ(CNT_count(read->first_child), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(CNT_point(read->first_child, i).x, pts[i].x) << i;
      EXPECT_FLOAT_EQ(CNT_point(read->first_child, i).y, pts[i].y) << i;
    }
  }
  for (int version : {108, 320}) {
    SCOPED_TRACE(version);
    HandMade(Path("h.grs"), version, [&pts] {
      grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
      grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
      grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
      grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
      const int32_t head[2] = {3, 0};
      grs_cntr_field(30, 2, head);
      grs_cntr_moveto(pts[2].x, pts[2].y);
      grs_cntr_lineto(pts[0].x, pts[0].y);
      grs_cntr_lineto(pts[1].x, pts[1].y);
      grs_cntr_closepath();
      grs_close(kGRS_CONTOUR_OBJECT);
      grs_close(kGRS_LAYER_OBJECT);
      grs_close(kGRS_PAGE_OBJECT);
      grs_close(kGRS_DOCUMENT_OBJECT);
    });
    ASSERT_EQ(GRS_read_file(Path("h.grs").c_str(), 1), 1) << gMessages;
    OBJ* c = Nth(0) ? Nth(0)->first_child : nullptr;
    ASSERT_TRUE(c && CNT_count(c) == 3);
    const int first = version == 108 ? 2 : 0;  // C, A, B stays; or A, B, C again
    EXPECT_FLOAT_EQ(CNT_point(c, 0).x, pts[first].x);
    EXPECT_FLOAT_EQ(CNT_point(c, 0).y, pts[first].y);
    EXPECT_TRUE(CNT_is_closed(c));
  }
}

// Dynamic objects: an expansion of another index than 0 stands for the content alone; a
// dynamic object without an expansion is dropped. A bitmap whose image is missing leaves no
// object.
TEST_F(GrsObjectSections, HandMadeDynamicAndBitmapSections) {
  HandMade(Path("x.grs"), 500, [] {
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_DYN_OBJECT, 0);
    grs_open(kGRS_DYN_EXPANSION, 1, 3);
    grs_open(kGRS_COMBI_OBJECT, 1, 0);
    grs_close(kGRS_COMBI_OBJECT);
    grs_close(kGRS_DYN_EXPANSION);
    grs_close(kGRS_DYN_OBJECT);
    grs_open(kGRS_DYN_OBJECT, 0);
    grs_close(kGRS_DYN_OBJECT);
    grs_open(kGRS_BMP_OBJECT, 0);
    grs_field(14, 1, 77);
    grs_close(kGRS_BMP_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("x.grs").c_str(), 1), 1) << gMessages;
  OBJ* o = Nth(0);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(OBJ_is_combi(o));  // the content in the dynamic object's place
  EXPECT_EQ(o->next, nullptr);
}

// A second expansion of index 0 replaces the content the first one gave: the old content is
// released once (the sanitizer build sees a second release) and the dynamic object keeps the
// later content.
TEST_F(GrsObjectSections, ASecondExpansionZeroReplacesTheContent) {
  HandMade(Path("z.grs"), 500, [] {
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_DYN_OBJECT, 0);
    for (int round = 0; round < 2; ++round) {
      grs_open(kGRS_DYN_EXPANSION, 1, 0);
      grs_open(kGRS_COMBI_OBJECT, 1, 0);
      grs_close(kGRS_COMBI_OBJECT);
      if (round == 1) {  // the later content is a group of two
        grs_open(kGRS_COMBI_OBJECT, 1, 0);
        grs_close(kGRS_COMBI_OBJECT);
      }
      grs_close(kGRS_DYN_EXPANSION);
    }
    grs_close(kGRS_DYN_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("z.grs").c_str(), 1), 1) << gMessages;
  OBJ* o = Nth(0);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(OBJ_is_dynobj(o));
  OBJ* content = reinterpret_cast<DYNOBJ*>(o)->content;
  ASSERT_NE(content, nullptr);
  ASSERT_NE(content->first_child, nullptr);  // the group of the second expansion
  EXPECT_NE(content->first_child->next, nullptr);
  EXPECT_EQ(o->next, nullptr);
}

namespace {
int RejectAll(int) { return 0; }
int ZeroOrThree(int index) { return index == 0 || index == 3; }
}  // namespace

// The expansion filter is asked for every index, 0 too: a rejected expansion 0 is skipped and
// leaves a dynamic object without content, which is dropped. Once an expansion 0 was read,
// every later expansion is read (whatever the filter says) and becomes the content.
TEST_F(GrsObjectSections, TheExpansionFilterAndLaterExpansionsOfADynamicObject) {
  auto write = [this](const std::vector<int>& indices) {
    HandMade(Path("e.grs"), 500, [&] {
      grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
      grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
      grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
      grs_open(kGRS_DYN_OBJECT, 0);
      int members = 1;
      for (int index : indices) {
        grs_open(kGRS_DYN_EXPANSION, 1, index);
        // Expansion k holds k + 1 empty groups, so that each content tells where it came from.
        for (int i = 0; i < members; ++i) {
          grs_open(kGRS_COMBI_OBJECT, 1, 0);
          grs_close(kGRS_COMBI_OBJECT);
        }
        ++members;
        grs_close(kGRS_DYN_EXPANSION);
      }
      grs_close(kGRS_DYN_OBJECT);
      grs_close(kGRS_LAYER_OBJECT);
      grs_close(kGRS_PAGE_OBJECT);
      grs_close(kGRS_DOCUMENT_OBJECT);
    });
  };
  struct Restore {
    ~Restore() { GRS_set_expansion_filter(nullptr); }
  } restore;

  // A filter that takes nothing: expansion 0 is skipped and the object goes.
  write({0});
  GRS_set_expansion_filter(RejectAll);
  ASSERT_EQ(GRS_read_file(Path("e.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(Nth(0), nullptr);

  // Expansion 0, then 3, then 5 which the filter rejects: read all the same, the last wins.
  write({0, 3, 5});
  GRS_set_expansion_filter(ZeroOrThree);
  ASSERT_EQ(GRS_read_file(Path("e.grs").c_str(), 1), 1) << gMessages;
  OBJ* o = Nth(0);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(OBJ_is_dynobj(o));
  OBJ* content = reinterpret_cast<DYNOBJ*>(o)->content;
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(OBJ_child_count(content), 3);
  EXPECT_EQ(o->next, nullptr);

  // Without expansion 0 an accepted expansion stands for the content alone (its two groups go
  // to the layer one by one); a rejected one before it is skipped.
  write({5, 3});
  ASSERT_EQ(GRS_read_file(Path("e.grs").c_str(), 1), 1) << gMessages;
  o = Nth(0);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(OBJ_is_combi(o));
  ASSERT_NE(o->next, nullptr);
  EXPECT_TRUE(OBJ_is_combi(o->next));
  EXPECT_EQ(o->next->next, nullptr);
}

// The kind of an image file comes from its header, and a repeated path from the table of
// recent answers without reading the file again.
TEST_F(GrsObjectSections, ImageFileKindsComeFromTheHeaderAndTheTable) {
  GRS_forget_image_file_kinds();
  auto header = [this](const std::string& name, std::vector<unsigned char> head) {
    head.resize(512);
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    return Path(name);
  };
  const std::string ct = header("new.ct", {'I', '1', 3, 0, 4, 0});
  const std::string old_ct = header("old.ct", {'I', '1', 2, 0, 4, 0});
  const std::string lp = header("mask.lp", {'H', '1', 3, 0, 0, 0});
  const std::string lp_colour = header("colour.lp", {'H', '1', 3, 0, 1, 0});
  const std::string text = header("note.txt", {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(GRS_image_file_kind(ct.c_str()), 4);
  EXPECT_EQ(GRS_image_file_kind(old_ct.c_str()), 0);
  EXPECT_EQ(GRS_image_file_kind(lp.c_str()), 7);
  EXPECT_EQ(GRS_image_file_kind(lp_colour.c_str()), -1);
  EXPECT_EQ(GRS_image_file_kind(text.c_str()), -1);
  EXPECT_EQ(GRS_image_file_kind(Path("missing.ct").c_str()), -1);
  fs::remove(ct);
  EXPECT_EQ(GRS_image_file_kind(ct.c_str()), 4);  // from the table
  // Sixteen newer answers push the oldest out.
  for (int i = 0; i < 16; ++i) GRS_image_file_kind(Path("none" + std::to_string(i)).c_str());
  EXPECT_EQ(GRS_image_file_kind(ct.c_str()), -1);
  GRS_forget_image_file_kinds();
}

// A CT object whose definition is not there is dropped with its section; a GRO_EXPANSION with
// flags 3 inside a contour section moves the contour object by its c_sect and fills it with the paint of colour 2.
TEST_F(GrsObjectSections, HandMadeCtObjectsAndGroExpansions) {
  HandMade(Path("e.grs"), 500, [] {
    HandInkList();
    grs_open(51, 0);
    const GRO_ColourPair part{1, 4000};
    gro_define_colour(2, &part, 1);
    grs_open(201, 5, 2, 0, -1, 1, 0);
    grs_field(10, 1, 2);
    grs_close(201);
    grs_close(51);
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_CT_OBJECT, 0);
    grs_field(10, 1, 99);
    grs_field(205, 2, 1, 2);
    grs_close(kGRS_CT_OBJECT);
    grs_open(kGRS_COMBI_OBJECT, 1, 0);
    grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
    const int32_t head[2] = {4, 0};
    grs_cntr_field(30, 2, head);
    grs_cntr_moveto(0, 10);
    grs_cntr_lineto(0, 0);
    grs_cntr_lineto(10, 0);
    grs_cntr_lineto(10, 10);
    grs_cntr_closepath();
    grs_open(kGRS_GRO_EXPANSION, 1, 3);
    const int32_t colour = 2, mode = 6;
    gro_univ(5, &colour, 1);
    gro_univ(10, &mode, 1);
    const int32_t move[2] = {grs_to_units(20), grs_to_units(5)};  // y, x
    gro_univ(39, move, 2);
    gro_univ(65, nullptr, 0);
    grs_close(kGRS_GRO_EXPANSION);
    grs_close(kGRS_CONTOUR_OBJECT);
    grs_close(kGRS_COMBI_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("e.grs").c_str(), 1), 1) << gMessages;
  OBJ* group = Nth(0);
  ASSERT_TRUE(group && OBJ_is_combi(group)) << gMessages;
  EXPECT_EQ(group->next, nullptr);  // no CT object
  OBJ* box = group->first_child;
  ASSERT_TRUE(box && box->first_child);
  auto* fill = FirstOf<FILLPAINT>(box, ATTR_is_fillpaint);
  ASSERT_NE(fill, nullptr) << gMessages << Dump();
  ASSERT_TRUE(fill->ref.paint && fill->ref.paint->paint);
  ASSERT_EQ(SOLID_ink_count(fill->ref.paint->paint), 1);
  EXPECT_DOUBLE_EQ(SOLID_entry(fill->ref.paint->paint, 0)->tint, 0.4);
  EXPECT_TRUE(fill->ref.flags & PAINTREF_OVERPRINT);  // old mode 6
  LWQ_FBox bounds;
  CNT_bbox(&bounds, box->first_child);
  EXPECT_FLOAT_EQ(bounds.xmin, 5);
  EXPECT_FLOAT_EQ(bounds.ymin, 20);
}

// Damaged sections of these classes: bitmap images that are no line-work images (one whose
// header claims more rows than it holds, a box turned inside out), points and modifiers with too few values, dash
// values beyond the dash's count, a link naming no node. The read goes on and keeps what is sound.
TEST_F(GrsObjectSections, DamagedSectionsAreReadWithoutHarm) {
  const int depth = LWQ_ExceptionModeDepth();
  auto image = [](std::vector<int32_t> head, int data_bytes) {
    const int n = gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing);
    std::vector<uint8_t> bytes;
    for (int32_t v : head)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    bytes.resize(bytes.size() + static_cast<size_t>(data_bytes), 0xFF);
    gro_literal(bytes.data(), static_cast<int32_t>(bytes.size()));
    gro_close();
    return n;
  };
  HandMade(Path("bad.grs"), 500, [&image] {
    const int tall = image({0, 0, 99999, 0, 7, 1}, 16);
    const int inverted = image({0, 5, 1, 0, 7, 1}, 16);
    const int runs = image({1, 0, 1, 0, 7, 1}, 16);
    // The sound one: a line-work image of two rows of eight pixels.
    LWQ_TBitmap* probe = LWQ_BitmapNew(0, 1, 0, 7);
    LWQ_BitmapSetPixel(probe, 1, 3);
    int status = 0;
    EXPECT_EQ(LPBIT_write_bitmap(probe, &status, nullptr), 1);
    const int good = gro_last_internal_image();
    LWQ_BitmapFree(&probe);
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    for (int n : {tall, inverted, runs, good}) {
      grs_open(kGRS_BMP_OBJECT, 0);
      grs_field(14, 1, n);
      grs_close(kGRS_BMP_OBJECT);
    }
    grs_open(kGRS_BLEND_OBJECT, 5, 0, 0, 3, 0, 0);
    grs_field(157, 4, 0, 0, 0, 0);  // before any member
    grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
    const int32_t head[2] = {4, 0};
    grs_cntr_field(30, 2, head);
    grs_cntr_moveto(0, 10);
    grs_cntr_lineto(0, 0);
    grs_cntr_lineto(10, 0);
    grs_cntr_lineto(10, 10);
    grs_cntr_closepath();
    grs_open(kGRS_STROKE_ATTRIBUTE, 0);
    grs_field(251, 5, grs_to_units(1), 1, 1, 23040, 0);
    grs_open(kGRS_DASH, 1, 2);
    grs_field(264, 1, grs_to_units(0.5));          // the phase alone
    grs_field(264, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9);  // more lengths than the dash has
    grs_close(kGRS_DASH);
    grs_open(kGRS_VIGNETTE_GEOMETRY, 1, 2);
    grs_field(266, 0);
    grs_field(267, 1, 5);
    grs_field(268, 2, 1, 2);
    grs_field(10, 1, 12345);
    grs_close(kGRS_VIGNETTE_GEOMETRY);
    grs_open(kGRS_MODIFIER, 1, 2);
    grs_field(262, 7, 1, 2, 3, 4, 5, 6, 7);
    grs_close(kGRS_MODIFIER);
    grs_open(kGRS_ALPHA_VIGNET, 1, 9);  // a kind nobody takes
    grs_field(270, 1, 5000);
    grs_close(kGRS_ALPHA_VIGNET);
    grs_close(kGRS_STROKE_ATTRIBUTE);
    grs_close(kGRS_CONTOUR_OBJECT);
    grs_close(kGRS_BLEND_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("bad.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  // Sections in file order come out last first (the writer writes a layer's objects so).
  OBJ* bitmap = Nth(1);
  ASSERT_TRUE(bitmap && OBJ_is_bmpobj(bitmap)) << Dump();  // only the sound one
  EXPECT_EQ(reinterpret_cast<BMPOBJ*>(bitmap)->bitmap->lastRow, 1);
  OBJ* blend = Nth(0);
  ASSERT_TRUE(blend && OBJ_is_blend(blend));
  EXPECT_EQ(BLO_link_count(blend), 0);
  EXPECT_EQ(Nth(2), nullptr);
  ASSERT_TRUE(blend->first_child && OBJ_is_cntobj(blend->first_child));
  auto* sp = FirstOf<STROKEPAINT>(blend->first_child, ATTR_is_strokepaint);
  ASSERT_NE(sp, nullptr);
  ASSERT_NE(sp->stroke.dash, nullptr);
  EXPECT_EQ(sp->stroke.dash->count, 2);
  EXPECT_FLOAT_EQ(sp->stroke.dash->lengths[1], grs_from_units(3));
  auto* v = static_cast<VIG*>(sp->ref.vignette);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->VigGeoType, 0);
  EXPECT_EQ(v->definition, nullptr);
  // The short modifier values set nothing: the paint's alpha vignette keeps full opacity.
  auto* alpha = static_cast<ALFVIG*>(sp->ref.alpha_vignette);
  ASSERT_NE(alpha, nullptr);
  EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(alpha), 1);
  EXPECT_EQ(sp->stroke.width_vignette, nullptr);  // an alpha vignette of kind 9 has no place
}

// The inks of image files written by the CT manager: the process inks of a CMYK file of either
// coding, black for one plane, none for a line-art file or a file that is no image.
TEST_F(GrsObjectSections, TheInksOfImageFilesComeFromTheirHeaders) {
  GRS_forget_image_file_kinds();
  auto make = [](CTM_FILE* f, int planes) {
    std::vector<uint8_t> row(static_cast<size_t>(planes) * 6, 50);
    for (int y = 0; y < 4; ++y) CTM_write_row(f, row.data());
    return CTM_finish(&f);
  };
  const std::string cmyk = Path("cmyk.ct"), old_cmyk = Path("old.ct"), grey = Path("grey.ct");
  ASSERT_EQ(make(CTM_create(cmyk.c_str(), 4, 6, 400, 600, 1000, 4, 4), 4), 1);
  ASSERT_EQ(make(CTM_create_v1(old_cmyk.c_str(), 4, 6, 400, 600, 1000, 4), 4), 1);
  ASSERT_EQ(make(CTM_create(grey.c_str(), 4, 6, 400, 600, 1000, 0, 1), 1), 1);
  EXPECT_EQ(GRS_image_file_kind(cmyk.c_str()), 4);
  EXPECT_EQ(GRS_image_file_kind(old_cmyk.c_str()), 0);
  uint8_t header[512];
  ASSERT_EQ(GROCT_header_info(cmyk.c_str(), header), 1);
  EXPECT_EQ(header[0], 'I');
  EXPECT_EQ(header[1], '1');
  struct Case {
    std::string path;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{cmyk, {"C", "M", "Y", "K"}}, Case{old_cmyk, {"C", "M", "Y", "K"}}, Case{grey, {"K"}},
                        Case{Path("missing.ct"), {}}}) {
    SCOPED_TRACE(c.path);
    INK** inks = nullptr;
    const int n = GRS_ct_file_inks(c.path.c_str(), &inks);
    ASSERT_EQ(n, static_cast<int>(c.names.size()));
    EXPECT_EQ(inks == nullptr, n == 0);
    for (int i = 0; i < n; ++i) {
      ASSERT_NE(inks[i], nullptr);
      EXPECT_EQ(inks[i]->name, c.names[static_cast<size_t>(i)]);
      INK_release(&inks[i]);
    }
    KRN_free(inks);
  }
  EXPECT_EQ(GROCT_header_info(Path("missing.ct").c_str(), header), 0);
  uint8_t again[512];
  ASSERT_EQ(ACQ_read_header_info(cmyk.c_str(), again, 1), 1);
  EXPECT_EQ(std::memcmp(again, header, 2), 0);
  EXPECT_EQ(ACQ_read_header_info(Path("missing.ct").c_str(), again, 1), 0);
  GRS_forget_image_file_kinds();
}

// Multi-separation CT definitions of old files have no class of their own: their sections are
// read through, and what they hold still reaches the enclosing sections.
TEST_F(GrsObjectSections, MultiSeparationSectionsAreReadThrough) {
  HandMade(Path("m.grs"), 300, [] {
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(131, 2, 7, 4);  // CT_MULTISEP_DEF
    grs_open(132, 1, 1);     // CT_SEPARATION
    grs_field(137, 9, 300, 600, 600, 10, 10, 0, 0, 1, 0);
    grs_close(132);
    grs_open(kGRS_COMBI_OBJECT, 1, 0);
    grs_close(kGRS_COMBI_OBJECT);
    grs_close(131);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("m.grs").c_str(), 1), 1) << gMessages;
  OBJ* o = Nth(0);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(OBJ_is_combi(o));
}

// An INKMAP that gives a channel of a CT file another ink than the file's leaves the
// definition alone and gives the CT objects on it the document's paint of that ink.
TEST_F(GrsObjectSections, AnInkMapOfAnotherInkGivesTheCtObjectsItsPaint) {
  const std::string cmyk = Path("cmyk.ct");
  CTM_FILE* f = CTM_create(cmyk.c_str(), 4, 6, 400, 600, 1000, 4, 4);
  std::vector<uint8_t> row(24, 50);
  for (int y = 0; y < 4; ++y) CTM_write_row(f, row.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  HandMade(Path("i.grs"), 500, [&cmyk] {
    HandInkList();
    grs_open(52, 0);
    grs_open(kGRS_CT_DEF, 5, 1, 0, 0, 0, 0);
    grs_put_string(cmyk.c_str());
    grs_field(16, 0);
    grs_field(206, 4, 0, 0, 1, 0);
    grs_close(kGRS_CT_DEF);
    grs_close(52);
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_CT_OBJECT, 0);
    grs_field(10, 1, 1);
    grs_close(kGRS_CT_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("i.grs").c_str(), 1), 1) << gMessages;
  OBJ* ct = Nth(0);
  ASSERT_TRUE(ct && OBJ_is_ctobj(ct));
  OBJ* def = CTOBJ_of(ct)->definition;
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(CTDEF_ink_count(def), 4);
  EXPECT_STREQ(CTDEF_of(def)->image_inks[2]->name, "Y");  // the file's inks stay
  ASSERT_TRUE(CTOBJ_has_channel_paints(ct));
  PAINT_HANDLE* yellow = CTOBJ_get_channel_paint(ct, 2);
  ASSERT_NE(yellow, nullptr);
  INK* ink = PAI_handle_main_ink(yellow);
  ASSERT_NE(ink, nullptr);
  EXPECT_STREQ(ink->name, "Hand Ink");
}

// A CT_INFO of nine values: the reference point is at the image's height (N1 x 25.4 / R) and
// the left edge.
TEST_F(GrsObjectSections, AShortCtInfoPlacesTheReferencePointAtTheTop) {
  HandMade(Path("c.grs"), 300, [] {
    grs_open(52, 0);
    grs_open(kGRS_CT_DEF, 5, 1, 0, 0, 0, 0);
    grs_field(137, 9, 300, 600, 450, 10, 8, 4, 2, 4, 0);
    grs_put_string("/nonexistent/old.tif");
    grs_field(16, 0);
    grs_close(kGRS_CT_DEF);
    grs_close(52);
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_CT_OBJECT, 0);
    grs_field(10, 1, 1);
    grs_close(kGRS_CT_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("c.grs").c_str(), 1), 1) << gMessages;
  OBJ* ct = Nth(0);
  ASSERT_TRUE(ct && OBJ_is_ctobj(ct) && CTOBJ_of(ct)->definition);
  CTDEF* d = CTDEF_of(CTOBJ_of(ct)->definition);
  EXPECT_FLOAT_EQ(d->ref_y, 50.8f);
  EXPECT_FLOAT_EQ(d->ref_x, 0);
}

// A CT definition whose file is found nowhere and whose section gives none of the file's values
// cannot become a placeholder: the read says so and the definition keeps the file's name.
TEST_F(GrsObjectSections, AMissingCtFileWithoutItsValuesCannotBeAccepted) {
  HandMade(Path("m.grs"), 500, [] {
    grs_open(52, 0);
    grs_open(kGRS_CT_DEF, 5, 1, 0, 0, 0, 0);
    grs_put_string("/nonexistent/gone.ct");
    grs_field(16, 0);
    grs_close(kGRS_CT_DEF);
    grs_close(52);
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_CT_OBJECT, 0);
    grs_field(10, 1, 1);
    grs_close(kGRS_CT_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  const int accepts = GRS_file_search_accepts();
  for (int accept : {1, 0}) {
    SCOPED_TRACE(accept);
    GRS_reset_file_search(0, accept);
    gMessages.clear();
    EXPECT_GE(GRS_read_file(Path("m.grs").c_str(), 1), 1) << gMessages;
    EXPECT_EQ(gMessages.find("WARNING-CANNOT ACCEPT /nonexistent/gone.ct") != std::string::npos, accept == 1)
        << gMessages;
    EXPECT_EQ(gMessages.find("WARNING-USING PLACEHOLDER"), std::string::npos) << gMessages;
    OBJ* ct = Nth(0);
    ASSERT_TRUE(ct && OBJ_is_ctobj(ct) && CTOBJ_of(ct)->definition);
    CTDEF* d = CTDEF_of(CTOBJ_of(ct)->definition);
    EXPECT_STREQ(d->file_name, "/nonexistent/gone.ct");
    EXPECT_EQ(d->flags & 0x100, 0u);
  }
  GRS_reset_file_search(0, accepts);
}

// The document section's origin is the origin of a document loaded as a whole; a load that
// places the file's objects into the document (QUOR_OBJ_MODE other than 0) keeps the
// document's own origin.
TEST_F(GrsObjectSections, OnlyAWholeLoadTakesTheFilesOrigin) {
  HandMade(Path("o.grs"), 500, [] {
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_field(21, 2, grs_to_units(7), grs_to_units(5));
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  for (int mode : {1, 2, 0}) {
    SCOPED_TRACE(mode);
    OBJ* doc = KRN_current_document();
    DOC_set_origin(doc, 1, 2);
    IO_init_load_options();
    ASSERT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &mode), 0);
    ASSERT_GE(GRS_read_file(Path("o.grs").c_str(), 1), 1) << gMessages;
    doc = KRN_current_document();
    EXPECT_DOUBLE_EQ(DOC_of(doc)->origin_x, mode == 0 ? grs_from_units(grs_to_units(5)) : 1);
    EXPECT_DOUBLE_EQ(DOC_of(doc)->origin_y, mode == 0 ? grs_from_units(grs_to_units(7)) : 2);
  }
}

// Only the types ".cmy" and ".msk" as written name old files to convert: a missing "gone.CMY"
// is searched for as it is named and keeps its name, as any missing image file does.
TEST_F(GrsObjectSections, OnlyTheExactOldTypesAreConverted) {
  for (const char* name : {"/nonexistent/gone.CMY", "/nonexistent/gone.Msk"}) {
    SCOPED_TRACE(name);
    HandMade(Path("t.grs"), 500, [name] {
      grs_open(52, 0);
      grs_open(kGRS_CT_DEF, 5, 1, 0, 0, 0, 0);
      grs_put_string(name);
      grs_field(16, 0);
      grs_close(kGRS_CT_DEF);
      grs_close(52);
      grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
      grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
      grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
      grs_open(kGRS_CT_OBJECT, 0);
      grs_field(10, 1, 1);
      grs_close(kGRS_CT_OBJECT);
      grs_close(kGRS_LAYER_OBJECT);
      grs_close(kGRS_PAGE_OBJECT);
      grs_close(kGRS_DOCUMENT_OBJECT);
    });
    gMessages.clear();
    EXPECT_GE(GRS_read_file(Path("t.grs").c_str(), 1), 1) << gMessages;
    EXPECT_EQ(gMessages.find("CONVERTING CMY"), std::string::npos) << gMessages;
    OBJ* ct = Nth(0);
    ASSERT_TRUE(ct && OBJ_is_ctobj(ct) && CTOBJ_of(ct)->definition);
    EXPECT_STREQ(CTDEF_of(CTOBJ_of(ct)->definition)->file_name, name);
  }
}

// Grid attributes other than eight values led by 1, or a grid image that is not there, end the
// read; a grid read from a file starts at the origin.
TEST_F(GrsObjectSections, WarpGridsAreMovedToTheOriginAndBadOnesRefused) {
  auto file = [this](const std::function<void()>& grid) {
    HandMade(Path("g.grs"), 500, [&grid] {
      const int n = gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing);
      std::vector<uint8_t> bytes;
      for (int32_t v : {2, 1, grs_to_units(7), grs_to_units(3), grs_to_units(9), grs_to_units(5)})
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
      gro_literal(bytes.data(), static_cast<int32_t>(bytes.size()));
      gro_close();
      grs_open(52, 0);
      grs_open(kGRS_CT_DEF, 5, 1, 0, 0, 0, 0);
      grs_put_string("/nonexistent/warped.ct");
      grs_field(16, 0);
      grs_open(kGRS_CT_GRID, 0);
      grid();
      grs_field(136, 2, 1, n);
      grs_close(kGRS_CT_GRID);
      grs_close(kGRS_CT_DEF);
      grs_close(52);
      grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
      grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
      grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
      grs_open(kGRS_CT_OBJECT, 0);
      grs_field(10, 1, 1);
      grs_close(kGRS_CT_OBJECT);
      grs_close(kGRS_LAYER_OBJECT);
      grs_close(kGRS_PAGE_OBJECT);
      grs_close(kGRS_DOCUMENT_OBJECT);
    });
    return GRS_read_file(Path("g.grs").c_str(), 1);
  };
  ASSERT_EQ(file([] { grs_field(135, 8, 1, 0, 0, 0, 0, 0, 0, 0); }), 1) << gMessages;
  OBJ* ct = Nth(0);
  ASSERT_TRUE(ct && OBJ_is_ctobj(ct) && CTOBJ_of(ct)->definition);
  TAG* grid = TAG_find(CTOBJ_of(ct)->definition, "QUOR", "WarpGrid");
  ASSERT_TRUE(grid && grid->value.doubles);
  const auto* g = static_cast<const double*>(DA_data(grid->value.doubles));
  ASSERT_EQ(DA_count(grid->value.doubles), 7 + 2 + 4 + 2);
  EXPECT_DOUBLE_EQ(g[7], 2);   // columns
  EXPECT_DOUBLE_EQ(g[8], 1);   // rows
  EXPECT_DOUBLE_EQ(g[9], 0);   // x of the first point, moved by -3
  EXPECT_DOUBLE_EQ(g[10], 0);  // y, moved by -7
  EXPECT_DOUBLE_EQ(g[11], 2);
  EXPECT_DOUBLE_EQ(g[12], 2);
  EXPECT_NE(file([] { grs_field(135, 7, 1, 0, 0, 0, 0, 0, 0); }), 1);
  EXPECT_NE(file([] { grs_field(135, 8, 2, 0, 0, 0, 0, 0, 0, 0); }), 1);
}

// A warped image's definition is displayed through its warp: the warp written with the
// definition comes back on the definition read (grids, tolerances and flags), and writes the
// same bytes again; a hand-made grid of 2 x 2 points is a warp too.
TEST_F(GrsObjectSections, AWarpedImageKeepsItsWarpThroughASaveAndLoad) {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 200, 200);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, "/nonexistent/warped.ct");
  CTDEF* cd = CTDEF_of(def);
  cd->resolution = 254000;
  cd->vsize = 200000;
  cd->hsize = 300000;
  cd->rows = 20;
  cd->columns = 30;
  cd->colour_mode = 1;
  cd->storage_kind = 4;
  VGRID* warp = VGRID_new();
  warp->tolerance_a = 0.5;
  warp->tolerance_b = 0.25;
  warp->user_flags[0] = 1;
  warp->points_only = 1;
  warp->periodic = 1;
  warp->half_width = 1;
  warp->source_rows = warp->destination_rows = 2;
  warp->source_columns = warp->destination_columns = 3;
  const LWQ_FPoint source[6] = {{0, 0}, {15, 0}, {30, 0}, {0, 20}, {15, 20}, {30, 20}};
  const LWQ_FPoint destination[6] = {{0, 2}, {16, 0}, {30, 3}, {1, 22}, {15, 24}, {31, 20}};
  warp->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof source));
  warp->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof destination));
  std::memcpy(warp->source, source, sizeof source);
  std::memcpy(warp->destination, destination, sizeof destination);
  CTDEF_set_warp(def, warp);
  LWQ_TMatrix place;
  place.tx = 20;
  place.ty = 30;
  OBJ_insert_last(layer, CTOBJ_new(&place, def));

  const std::string a = WriteAt(Path("w.grs"), 500);
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  OBJ* ct = Nth(0);
  ASSERT_TRUE(ct && OBJ_is_ctobj(ct) && CTOBJ_of(ct)->definition);
  const VGRID* read = CTDEF_of(CTOBJ_of(ct)->definition)->warp;
  ASSERT_NE(read, nullptr);
  EXPECT_NEAR(read->tolerance_a, 0.5, 1e-4);
  EXPECT_NEAR(read->tolerance_b, 0.25, 1e-4);
  EXPECT_EQ(read->user_flags[0], 1);
  EXPECT_EQ(read->user_flags[1], 0);
  EXPECT_EQ(read->points_only, 1);
  EXPECT_EQ(read->periodic, 1);
  EXPECT_EQ(read->half_width, 1);
  ASSERT_EQ(read->source_rows, 2);
  ASSERT_EQ(read->source_columns, 3);
  ASSERT_EQ(read->destination_rows, 2);
  ASSERT_EQ(read->destination_columns, 3);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(read->source[i].x, source[i].x, 1e-4) << i;
    EXPECT_NEAR(read->source[i].y, source[i].y, 1e-4) << i;
    EXPECT_NEAR(read->destination[i].x, destination[i].x, 1e-4) << i;
    EXPECT_NEAR(read->destination[i].y, destination[i].y, 1e-4) << i;
  }
  const std::string b = WriteAt(Path("w2.grs"), 500);
  EXPECT_EQ(Bytes(a), Bytes(b));

  // Written by hand: two grids of 2 x 2 points, read with their flags.
  HandMade(Path("h.grs"), 500, [] {
    int images[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      images[k] = gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing);
      std::vector<uint8_t> bytes;
      for (int32_t v :
           {2, 2, 0, 0, 0, grs_to_units(10), grs_to_units(10), 0, grs_to_units(10 + k), grs_to_units(10 + k)})
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
      gro_literal(bytes.data(), static_cast<int32_t>(bytes.size()));
      gro_close();
    }
    grs_open(52, 0);
    grs_open(kGRS_CT_DEF, 5, 1, 0, 0, 0, 0);
    grs_put_string("/nonexistent/warped.ct");
    grs_field(16, 0);
    grs_open(kGRS_CT_GRID, 0);
    grs_field(135, 8, 1, 0, grs_to_units(0.33), grs_to_units(0.1), 0, 1, 0, 0);
    grs_field(136, 2, 1, images[0]);
    grs_field(136, 2, 2, images[1]);
    grs_close(kGRS_CT_GRID);
    grs_close(kGRS_CT_DEF);
    grs_close(52);
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_CT_OBJECT, 0);
    grs_field(10, 1, 1);
    grs_close(kGRS_CT_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("h.grs").c_str(), 1), 1) << gMessages;
  ct = Nth(0);
  ASSERT_TRUE(ct && OBJ_is_ctobj(ct) && CTOBJ_of(ct)->definition);
  read = CTDEF_of(CTOBJ_of(ct)->definition)->warp;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->user_flags[1], 1);
  EXPECT_EQ(read->half_width, 0);
  EXPECT_NEAR(read->tolerance_a, 0.33, 1e-4);
  ASSERT_EQ(read->destination_rows * read->destination_columns, 4);
  EXPECT_NEAR(read->source[3].x, 10, 1e-4);
  EXPECT_NEAR(read->destination[3].x, 11, 1e-4);
  EXPECT_NEAR(read->destination[3].y, 11, 1e-4);
}

// The document cut at every length, and with single bytes flipped, reads with result 0, 1 or 2
// and leaves the exception depth and the contexts as they were.
TEST_F(GrsObjectSections, CutAndFlippedDocumentsLeaveNothingBehind) {
  BuildDocument();
  const std::string whole = WriteAt(Path("w.grs"), 500);
  const std::vector<char> bytes = Bytes(whole);
  ASSERT_GT(bytes.size(), 64u);
  const int depth = LWQ_ExceptionModeDepth();
  auto read = [&](const std::vector<char>& data, const std::string& what) {
    {
      std::ofstream out(Path("cut.grs"), std::ios::binary | std::ios::trunc);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    const int r = GRS_read_file(Path("cut.grs").c_str(), 1);
    EXPECT_TRUE(r == 0 || r == 1 || r == 2) << what << ": " << r;
    EXPECT_EQ(LWQ_ExceptionModeDepth(), depth) << what;
    EXPECT_EQ(grs_context_depth(), 0) << what;
  };
  for (size_t n = 0; n < bytes.size(); ++n)
    read(std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(n)), "cut " + std::to_string(n));
  for (size_t i = 16; i < bytes.size(); ++i) {
    std::vector<char> flipped = bytes;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    read(flipped, "flip " + std::to_string(i));
  }
}

// Below version 400 a CT object on a one-plane LP image is written as a reference to the
// image's link section, which older readers know; read back, both forms give the CT object.
TEST_F(GrsObjectSections, ACtObjectOnAnLpImageIsAReferenceBelowVersion400) {
  for (int version : {300, 500}) {
    SCOPED_TRACE(version);
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
    while (layer->first_child) {
      OBJ* o = layer->first_child;
      OBJ_unlink(o);
      OBJ_delete(&o);
    }
    // A one-row LP image of 16 columns, 10 x 10 mm.
    const std::string lp = Path("line.lp");
    ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
    for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
             {"GUPI", 254000}, {"VSIZE", 100000}, {"HSIZE", 100000}, {"NROWS", 1}, {"NCOLS", 16}})
      gro_set_header_key(key, value);
    const uint8_t bits[2] = {0x0F, 0x00};
    ASSERT_EQ(ct_lp_write_line(bits, 2), 0);
    ASSERT_EQ(ct_lp_close(), 0);
    OBJ* def = CTDEF_new();
    CTDEF_set_filename(def, lp.c_str());
    ASSERT_EQ(CTDEF_get_storage_kind(def), 7);
    LWQ_TMatrix place;
    place.tx = 20;
    OBJ_insert_last(layer, CTOBJ_new(&place, def));
    const std::string a = WriteAt(Path("lp.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    OBJ* o = Nth(0);
    ASSERT_TRUE(o && OBJ_is_ctobj(o)) << Dump();
    EXPECT_DOUBLE_EQ(CTOBJ_of(o)->matrix.tx, 20);
    ASSERT_NE(CTOBJ_of(o)->definition, nullptr);
    EXPECT_EQ(std::string(CTDEF_of(CTOBJ_of(o)->definition)->file_name), lp);
    // The open record of the object's section: 108 (a reference) or 107 (a CT object).
    const std::vector<char> written = Bytes(a);
    auto opens = [&written](char code) {
      const char open[] = {0x20, 0x01, static_cast<char>(0x80), code};
      return std::search(written.begin(), written.end(), open, open + 4) != written.end();
    };
    EXPECT_EQ(opens(108), version < 400);
    EXPECT_EQ(opens(107), version >= 400);
    const std::string b = WriteAt(Path("lp2.grs"), version);
    EXPECT_EQ(Bytes(a), Bytes(b));
  }
}

// A CT object whose definition the file has not numbered carries the definition in place of
// its number; the object reads back with it.
TEST_F(GrsObjectSections, ACtObjectCarriesADefinitionTheFileHasNotNumbered) {
  const std::string lp = Path("inline.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254000}, {"VSIZE", 100000}, {"HSIZE", 100000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t bits[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(bits, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, lp.c_str());
  LWQ_TMatrix place;
  place.tx = 30;
  OBJ* ct = CTOBJ_new(&place, def);
  HandMade(Path("inline.grs"), 500, [&] {
    HandInkList();
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    EXPECT_FALSE(grs_object_registered(def));
    GRS_write_ct_object(ct);
    EXPECT_TRUE(grs_object_registered(def));
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  OBJ_delete(&ct);
  ASSERT_EQ(GRS_read_file(Path("inline.grs").c_str(), 1), 1) << gMessages;
  OBJ* o = Nth(0);
  ASSERT_TRUE(o && OBJ_is_ctobj(o)) << gMessages << Dump();
  EXPECT_DOUBLE_EQ(CTOBJ_of(o)->matrix.tx, 30);
  ASSERT_NE(CTOBJ_of(o)->definition, nullptr);
  EXPECT_EQ(std::string(CTDEF_of(CTOBJ_of(o)->definition)->file_name), lp);
}

namespace {

// The links of a blend as the file holds them: start node, start fraction, end node, end
// fraction (node indices of the references, fractions in 1/10000).
std::vector<std::array<int, 4>> LinksOf(OBJ* blend) {
  std::vector<std::array<int, 4>> out;
  BLO_LINK_ITER it;
  BLO_link_iter(&it, blend);
  PREF* a = nullptr;
  PREF* e = nullptr;
  while (BLO_link_iter_next(&it, &a) && BLO_link_iter_next(&it, &e))
    out.push_back({CNT_point_ref_index(a), static_cast<int>(std::lround(PREF_parameter(a) * 10000)),
                   CNT_point_ref_index(e), static_cast<int>(std::lround(PREF_parameter(e) * 10000))});
  return out;
}

OBJ* Polygon(std::initializer_list<LWQ_FPoint> points, bool closed, bool segments) {
  OBJ* o = CNTOBJ_new();
  OBJ* c = CNT_new_vector(static_cast<int>(points.size()));
  for (const LWQ_FPoint& p : points) CNT_append_point(c, p);
  if (closed) CNT_set_closed(c);
  if (segments) CNT_make_segments(c);
  CNTOBJ_add_contour(o, c);
  return o;
}

}  // namespace

// Blends with several links on closed and open members, in the point-vector and segment-list
// forms, written and read back at the current version and the oldest: the link numbers of the
// file are the ones read, and a second write gives the same bytes.
TEST_F(GrsObjectSections, BlendLinksKeepTheirNumbersThroughTheFile) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  struct Case {
    bool closed, segments;
    std::vector<std::array<int, 2>> links;
  };
  const Case cases[] = {
      {true, false, {{0, 0}, {1, 2}, {3, 4}}},
      {true, true, {{0, 0}, {2, 3}}},
      {false, false, {{0, 0}, {1, 2}, {2, 3}}},
      {false, true, {{0, 0}, {1, 3}}},
  };
  std::vector<std::vector<std::array<int, 4>>> want;
  for (const Case& c : cases) {
    OBJ* blend = BLO_new();
    OBJ_insert_last(blend, Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, c.closed, c.segments));
    OBJ_insert_last(blend, Polygon({{30, 0}, {40, 0}, {45, 8}, {35, 14}, {25, 8}}, c.closed, c.segments));
    BLO_set_count(blend, 3);
    for (const auto& l : c.links) EXPECT_EQ(BLO_add_link_by_index(blend, l[0], l[1], 0), 1) << l[0] << " " << l[1];
    want.push_back(LinksOf(blend));
    ASSERT_EQ(want.back().size(), c.links.size());
    for (std::size_t k = 0; k < c.links.size(); ++k) {
      EXPECT_EQ(want.back()[k][0], c.links[k][0]);
      EXPECT_EQ(want.back()[k][2], c.links[k][1]);
    }
    OBJ_insert_last(layer, blend);
  }
  for (int version : {500, 100}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("links.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    for (std::size_t i = 0; i < want.size(); ++i) {
      OBJ* blend = Nth(static_cast<int>(i));
      ASSERT_TRUE(blend && OBJ_is_blend(blend)) << i;
      EXPECT_EQ(LinksOf(blend), want[i]) << i;
    }
    const std::string b = WriteAt(Path("links2.grs"), version);
    EXPECT_EQ(Bytes(a), Bytes(b));
  }
}

// A stored file's links at given node numbers (hand-made: the members in one contour image, the
// end member first as the writer writes them): read as those numbers, links beyond a member's
// nodes dropped.
TEST_F(GrsObjectSections, HandMadeBlendLinksReadAsStored) {
  HandMade(Path("blend.grs"), 500, [] {
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_BLEND_OBJECT, 5, 0, 0, 3, 0, 0);
    grs_field(156, 2, 0, 1);
    OBJ* block = CNTOBJ_new();
    for (const std::vector<LWQ_FPoint>& m : std::vector<std::vector<LWQ_FPoint>>{
             {{30, 0}, {40, 0}, {45, 8}, {35, 14}, {25, 8}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}}) {
      OBJ* c = CNT_new_vector(static_cast<int>(m.size()));
      for (const LWQ_FPoint& p : m) CNT_append_point(c, p);
      CNT_set_closed(c);
      CNTOBJ_append_contour(block, c);
    }
    const int image = GRS_write_contour_image(block);
    OBJ_delete(&block);
    grs_field(14, 1, image);
    grs_field(157, 6, 0, 0, 0, 0, 0, 0);
    grs_field(157, 6, 2, 0, 0, 3, 0, 0);
    grs_field(157, 6, 3, 0, 0, 9, 0, 0);   // no tenth node on the end member
    grs_field(157, 6, -1, 0, 0, 1, 0, 0);  // nor a node before the first
    grs_field(157, 4, 1, 0, 1, 0);         // too short
    grs_close(kGRS_BLEND_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("blend.grs").c_str(), 1), 1) << gMessages;
  OBJ* blend = Nth(0);
  ASSERT_TRUE(blend && OBJ_is_blend(blend)) << Dump();
  ASSERT_EQ(CNT_count(BLO_start_contour(blend)), 4);
  const std::vector<std::array<int, 4>> want = {{0, 0, 0, 0}, {2, 0, 3, 0}};
  EXPECT_EQ(LinksOf(blend), want);
}

namespace {
std::vector<int> gLevelMessages;
void Heard143(void*) { gLevelMessages.push_back(143); }
void Heard102(void*) { gLevelMessages.push_back(102); }
void Heard236(void*) { gLevelMessages.push_back(236); }
}  // namespace

// The write's steps around the document: version 320 stays only with a vignette paint of profile
// kind 1 in the paint table, else 310 (an arrow does not keep it: it is written and read back at
// 310 alike); the old-format switch is on while a version below 500 is
// written and restored after; a write during a host import raises the change level (143) and
// finishes the import (102, 143, 236); the paints' written marks are set by the preparation and
// cleared by the clean-up.
TEST_F(GrsObjectSections, TheWriteStepsAroundTheDocument) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  INK* cyan = Process("Cyan");
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ATTR* fill = FILLPAINT_new_with(SolidHandle(cyan, 0.4));
  OBJ_append_attribute(box, fill);
  OBJ_insert_last(layer, box);
  const std::string plain = WriteAt(Path("plain.grs"), 320);
  EXPECT_EQ(GRS_get_file_version(plain.c_str()), 310);
  OBJ* arrow = ARROW_new();
  ARROW_add_point(arrow, 0, 0);
  ARROW_add_point(arrow, 10, 0);
  OBJ_insert_last(layer, arrow);
  const std::string with_arrow = WriteAt(Path("arrow.grs"), 320);
  EXPECT_EQ(GRS_get_file_version(with_arrow.c_str()), 310);
  OBJ* ramp_box = CNTOBJ_new_rectangle(20, 0, 30, 10);
  PAINT* ramp = VIGPAI_new_two_stops(SolidHandle(cyan, 0.6), SolidHandle(cyan, 0.6));
  VIGPAI_of(ramp)->profile->kind = 1;
  OBJ_append_attribute(ramp_box, FillWith(ramp));
  OBJ_insert_last(layer, ramp_box);
  const std::string with_kind1 = WriteAt(Path("kind1.grs"), 320);
  EXPECT_EQ(GRS_get_file_version(with_kind1.c_str()), 320);

  EXPECT_EQ(OBJ_set_old_format(0), 0);
  WriteAt(Path("old.grs"), 310);
  EXPECT_EQ(OBJ_get_old_format(), 0);
  EXPECT_EQ(OBJ_set_old_format(1), 0);
  WriteAt(Path("new.grs"), 500);
  EXPECT_EQ(OBJ_get_old_format(), 1);
  OBJ_set_old_format(0);

  PAINT* paint = reinterpret_cast<FILLPAINT*>(fill)->ref.paint->paint;
  PTB_prepare_for_writing();
  EXPECT_TRUE(paint->flags & PAI_REFERENCED);
  OBJ_write_cleanup();
  EXPECT_FALSE(paint->flags & PAI_REFERENCED);

  add_message_handler(143, &Heard143);
  add_message_handler(102, &Heard102);
  add_message_handler(236, &Heard236);
  gLevelMessages.clear();
  IO_set_host_import(1);
  WriteAt(Path("import.grs"), 500);
  IO_set_host_import(0);
  EXPECT_EQ(gLevelMessages, (std::vector<int>{143, 102, 143, 236}));
  EXPECT_EQ(KRN_change_level(), 0);
  EXPECT_EQ(KRN_finish_host_import(), 0);
  gLevelMessages.clear();
  WriteAt(Path("plain2.grs"), 500);
  EXPECT_TRUE(gLevelMessages.empty());
  // The level directly: only opening a level says so; a level below 2 is no import to finish.
  gLevelMessages.clear();
  KRN_enter_level(1);
  KRN_enter_level(1);
  EXPECT_EQ(KRN_change_level(), 1);
  EXPECT_EQ(KRN_finish_host_import(), 0);
  KRN_enter_level(2);
  KRN_enter_level(1);
  EXPECT_EQ(KRN_change_level(), 2);
  EXPECT_EQ(gLevelMessages, (std::vector<int>{143}));
  EXPECT_EQ(KRN_finish_host_import(), 1);
  EXPECT_EQ(KRN_change_level(), 0);
  EXPECT_EQ(gLevelMessages, (std::vector<int>{143, 102, 143, 236}));
  remove_message_handler(143, &Heard143);
  remove_message_handler(102, &Heard102);
  remove_message_handler(236, &Heard236);
}

// Old-format documents with blends, bitmaps, arrows and dynamic objects, cut short or with
// bytes changed, load with the reader's result and no crash; the exception modes stay
// balanced. The damaged files are kept as seeds of the native document fuzz target.
TEST_F(GrsObjectSections, DamagedOldFormatDocumentsLoadWithoutHarm) {
  BuildDocument();
  const int depth = LWQ_ExceptionModeDepth();
  for (int version : {100, 310}) {
    SCOPED_TRACE(version);
    const std::vector<char> good = Bytes(WriteAt(Path("old.grs"), version));
    ASSERT_GT(good.size(), 600u);
    for (int k = 1; k <= 8; ++k) {
      std::vector<char> bad = good;
      if (k % 2)
        bad.resize(good.size() * static_cast<size_t>(k) / 9);
      else
        for (size_t i = 512 + static_cast<size_t>(k) * 37; i < bad.size(); i += 211)
          bad[i] = static_cast<char>(bad[i] ^ 0x5A);
      const std::string p = Path("bad_" + std::to_string(version) + "_" + std::to_string(k) + ".grs");
      std::ofstream(p, std::ios::binary).write(bad.data(), static_cast<std::streamsize>(bad.size()));
      const int result = GRS_read_file(p.c_str(), 1);
      EXPECT_TRUE(result == 0 || result == 1);
      EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
      if (k <= 2) KeepSeed(p, "damaged_objects_v" + std::to_string(version) + "_" + std::to_string(k) + ".grs");
    }
  }
}
