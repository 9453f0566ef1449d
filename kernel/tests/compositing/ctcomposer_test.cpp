// The render and alpha composers through the CT factory: the composed band equals the
// renderer's own separated output of the same content (reduced by the factor), the coverage
// answers of the mask modes, grey output, the opacity drawn into every plane, and a failing
// composition leaving every renderer stack as it was.
#include "compositing/ctcomposer.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "compositing/dbtrafo.h"
#include "compositing/ict.h"
#include "compositing/vigmask.h"
#include "compositing/warppoint.h"
#include "containers/sgenlist.h"
#include "model/blendobj.h"
#include "geometry/blotools.h"
#include "model/vigpai.h"
#include "model/cmbobj.h"
#include "model/ptra.h"
#include "model/ctobj.h"
#include "libgro/ctpreview.h"
#include "model/ctdef.h"
#include "geometry/ictio.h"
#include "tools/contour.h"
#include "model/paintattr.h"
#include "model/cntobj.h"
#include "model/alfvig.h"
#include "compositing/cttools.h"
#include "tools/attrtools.h"
#include "tools/objtools.h"
#include "tools/ptb.h"
#include "model/attr.h"
#include "tools/render_test_util.h"

namespace {

class Composers : public RenderTest {
 protected:
  // 20 mm square at 2 pixels per millimetre: 40 x 40 pixels, one plane per separation.
  void Params(LWQ_TCtFactoryParams* p, int shift, int mode = 1) {
    p->Reset();
    p->SetBox(LWQ_FBox{0, 20, 0, 20});
    p->SetResolution(2);
    p->SetImageMode(mode);
    p->SetSeparations(SEP_list(SEP_get_mode()));
    p->SetAntiAliasing(shift);
  }
  static std::vector<std::uint8_t> Plane(const ICT_Image* image, int plane) {
    const int rows = ICT_get_height(image), columns = ICT_get_width(image);
    std::vector<std::uint8_t> out(std::size_t(rows) * std::size_t(columns));
    for (int r = 0; r < rows; ++r) EXPECT_TRUE(ICT_read_row(image, r, plane + 1, &out[std::size_t(r) * columns]));
    return out;
  }
  // The renderer's separated output of the object over 40 x 40 pixels at the shift, each
  // pixel the mean of its subsamples.
  static std::vector<std::vector<std::uint8_t>> Reference(OBJ* o, const LWQ_TMatrix& m, int shift) {
    const int F = 1 << shift, n = SEP_count_mode(SEP_get_mode());
    PBUF* b = PBUF_new(0, 40 * F, 0, 40 * F, n);
    std::memset(b->planes, 0, PBUF_plane_bytes(b) * std::size_t(n));
    {
      RENDER_SCOPE scope;
      RENDER_set_separation_buffer(b, SEP_list(SEP_get_mode()), shift, 0);
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      RENDER_object(o);
      RENDER_flush();
    }
    std::vector<std::vector<std::uint8_t>> planes(std::size_t(n), std::vector<std::uint8_t>(1600));
    for (int p = 0; p < n; ++p)
      for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c) {
          int sum = 0;
          for (int i = 0; i < F; ++i)
            for (int j = 0; j < F; ++j)
              sum += PBUF_plane(b, p)[std::size_t(r * F + i) * std::size_t(40 * F) + std::size_t(c * F + j)];
          planes[std::size_t(p)][std::size_t(r) * 40 + std::size_t(c)] = static_cast<std::uint8_t>(sum / (F * F));
        }
    PBUF_free(&b);
    return planes;
  }
  // The renderer's separated output over the 40 x 40 pixels of the matrix, drawn by draw,
  // against every plane of the image; the count of the image's marked samples.
  template <class Draw>
  static int ExpectPlanesOf(const ICT_Image* image, const LWQ_TMatrix& m, Draw draw) {
    const int n = SEP_count_mode(SEP_get_mode());
    PBUF* b = PBUF_new(0, 40, 0, 40, n);
    std::memset(b->planes, 0, PBUF_plane_bytes(b) * std::size_t(n));
    {
      RENDER_SCOPE scope;
      RENDER_set_separation_buffer(b, SEP_list(SEP_get_mode()), 0, 0);
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      draw();
      RENDER_flush();
    }
    int marked = 0;
    for (int p = 0; p < n; ++p) {
      const std::vector<std::uint8_t> got = Plane(image, p);
      EXPECT_EQ(got, std::vector<std::uint8_t>(PBUF_plane(b, p), PBUF_plane(b, p) + 1600)) << p;
      for (std::uint8_t v : got) marked += v != 0;
    }
    PBUF_free(&b);
    return marked;
  }
  static std::vector<int> Depths() {
    return {RENDER_depth(), COMPO_depth(), dbtrafo_depth(), LWQ_ExceptionModeDepth()};
  }
  // The composition, which raises nothing and leaves every renderer stack as it was.
  static ICT_Image* ComposeKeepingDepths(LWQ_TCtFactory* factory, LWQ_TBufferComposer* composer) {
    const std::vector<int> before = Depths();
    ICT_Image* image = nullptr;
    EXPECT_EQ(RaisedBy([&] { image = factory->Compose(composer); }), 0);
    EXPECT_EQ(Depths(), before);
    return image;
  }
};

}  // namespace

TEST_F(Composers, TheRenderComposersBandIsTheRenderersSeparatedOutput) {
  OBJ* o = COMBI_new();
  OBJ* a = CNTOBJ_new_rectangle(1.3, 2.2, 14.4, 8.9);
  Fill(a, Solid(spot, 0.6));
  OBJ* p = CNTOBJ_new_rectangle(6.1, 4.7, 9.5, 12.3);
  Fill(p, Solid(INKDB_process_ink("C"), 0.8, 0.7));
  OBJ_insert_last(o, a);
  OBJ_insert_last(o, p);
  for (const int shift : {0, 2}) {
    SCOPED_TRACE(shift);
    LWQ_TCtFactoryParams params;
    Params(&params, shift);
    LWQ_TRenderComposer composer;
    composer.SetAttribute(o, nullptr);
    composer.SetSeparations(params.separations);
    EXPECT_FALSE(composer.NeedsAlpha());
    LWQ_TCtFactory factory(params);
    ICT_Image* image = ComposeKeepingDepths(&factory, &composer);
    ASSERT_NE(image, nullptr);
    const std::vector<std::vector<std::uint8_t>> reference = Reference(o, factory.Matrix(), shift);
    ASSERT_EQ(ICT_get_colour_planes(image), int(reference.size()));
    int marked = 0;
    for (std::size_t k = 0; k < reference.size(); ++k) {
      const std::vector<std::uint8_t> plane = Plane(image, int(k));
      EXPECT_EQ(plane, reference[k]) << "plane " << k;
      for (std::uint8_t v : plane) marked += v != 0;
    }
    EXPECT_GT(marked, 400);
    ICT_delete(&image);
  }
  OBJ_delete(&o);
}

TEST_F(Composers, MaskModesDecideWhetherCoverageIsDrawn) {
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 4, 4);
  ATTR* a = Fill(o, Solid(spot, 1));
  SGL* attributes = SGL_new_ptrlist();
  SGL_add_ptr(attributes, a);
  struct Case {
    int kind, mode;
    bool withMaskObject, needs;
  } cases[] = {
      {0, 0, false, false},  // no mask mode: no coverage
      {7, 5, false, false},  // mask mode 5 without a mask object
      {7, 5, true, true},   {1, 1, false, true},  {2, 2, false, false}, {4, 3, false, false},
      {7, 4, false, false}, {5, 1, false, false}, {6, 1, false, true},  {3, 2, false, true},
  };
  for (const Case& c : cases) {
    LWQ_TRenderComposer composer;
    switch (c.kind) {
      case 1:
        composer.SetBackdrop(o, a, nullptr);
        break;
      case 2:
        composer.SetFamilyBackdrop(o, a, nullptr);
        break;
      case 3:
        composer.SetDocument(0);
        break;
      case 4:
        composer.SetPairs(attributes, nullptr);
        break;
      case 5:
      case 6:
        composer.SetDisplayList(nullptr, c.kind == 5);
        break;
      case 7:
        composer.SetAttribute(o, a);
        break;
    }
    composer.SetMask(c.mode, c.withMaskObject ? o : nullptr, nullptr);
    EXPECT_EQ(composer.NeedsAlpha(), c.needs) << c.kind << " " << c.mode;
  }
  // The scope of a backdrop is the given one when it holds the object, else the document.
  LWQ_TRenderComposer composer;
  composer.SetBackdrop(o, a, o);
  EXPECT_EQ(composer.Scope(), o);
  OBJ* other = CNTOBJ_new_rectangle(0, 0, 1, 1);
  composer.SetBackdrop(o, a, other);
  EXPECT_EQ(composer.Scope(), doc);
  OBJ_delete(&other);
  SGL_free_ptrlist(&attributes);
  OBJ_delete(&o);
}

TEST_F(Composers, GreyModesUnpremultiplyScreenAndClamp) {
  struct Case {
    int mode, r, g, b, k, a, grey;
  } cases[] = {
      // An opaque grey of 0.6 (all three planes) with k = 0.5: 1.1 clamps to the alpha; the
      // screen gives 0.8.
      {1, 153, 153, 153, 128, 255, 255},
      {2, 153, 153, 153, 127, 255, 204},
      {1, 0, 0, 0, 0, 0, 0},
      {1, 0, 0, 0, 0, 128, 0},
      // Half alpha: the values are divided by it and multiplied again.
      {1, 64, 64, 64, 0, 128, 64},
      {2, 128, 0, 0, 128, 128, 128},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LWQ_GreyOf(c.mode, c.r, c.g, c.b, c.k, c.a), c.grey) << c.mode << " " << c.r << " " << c.a;
}

TEST_F(Composers, TheGreyModeReadsTheProcessSeparationsWhereverTheyStand) {
  // The fixture's spot separation stands before the process ones. Full black gives the full
  // grey, full cyan its weight 0.3, the spot nothing.
  OBJ* o = COMBI_new();
  struct Square {
    INK* ink;
    float x, y;
    int grey;
  } squares[] = {{INKDB_process_ink("K"), 2, 2, 255}, {INKDB_process_ink("C"), 12, 12, 77}, {spot, 2, 12, 0}};
  for (const Square& q : squares) {
    OBJ* r = CNTOBJ_new_rectangle(q.x, q.y, 6, 6);
    Fill(r, Solid(q.ink, 1));
    OBJ_insert_last(o, r);
  }
  LWQ_TCtFactoryParams params;
  Params(&params, 0);
  LWQ_TRenderComposer composer;
  composer.SetAttribute(o, nullptr);
  composer.SetSeparations(params.separations);
  composer.SetGreyMode(1);
  LWQ_TCtFactory factory(params);
  ICT_Image* image = ComposeKeepingDepths(&factory, &composer);
  ASSERT_NE(image, nullptr);
  const std::vector<std::uint8_t> plane = Plane(image, 0);
  const LWQ_TMatrix m = factory.Matrix();
  for (const Square& q : squares) {
    float x = q.x + 3, y = q.y + 3;
    LWQ_MatrixTransformXY(&m, &x, &y);
    EXPECT_EQ(plane[std::size_t(y) * 40 + std::size_t(x)], q.grey) << q.x << " " << q.y;
  }
  ICT_delete(&image);
  OBJ_delete(&o);
}

TEST_F(Composers, AFailingPassLeavesEveryRendererStackAsItWas) {
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 4, 4);
  Fill(o, Solid(spot, 1));
  LWQ_TCtFactoryParams params;
  Params(&params, 1);
  LWQ_TRenderComposer composer;
  composer.SetAttribute(o, nullptr);
  composer.SetSeparations(params.separations);
  composer.SetPrepareHook([](void*) { LWQ_Raise("test", 1, 4297); }, nullptr);
  const std::vector<int> before = Depths();
  for (int round = 0; round < 20; ++round) {
    LWQ_TCtFactory factory(params);
    EXPECT_EQ(RaisedBy([&] { (void)factory.Compose(&composer); }), 4398);
    ASSERT_EQ(Depths(), before) << round;
  }
  // The renderer still renders afterwards.
  composer.SetPrepareHook(nullptr, nullptr);
  LWQ_TCtFactory factory(params);
  ICT_Image* image = nullptr;
  ASSERT_EQ(RaisedBy([&] { image = factory.Compose(&composer); }), 0);
  ASSERT_NE(image, nullptr);
  ICT_delete(&image);
  OBJ_delete(&o);
}

TEST_F(Composers, AFailingCoveragePassLeavesEveryRendererStackAsItWas) {
  // A backdrop in mask mode 1 draws a coverage pass after the colour pass; the preparation
  // fails the second time it is called, in that coverage pass.
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 4, 4);
  ATTR* a = Fill(o, Solid(spot, 1));
  LWQ_TCtFactoryParams params;
  Params(&params, 1);
  LWQ_TRenderComposer composer;
  composer.SetBackdrop(o, a, nullptr);
  composer.SetMask(1, nullptr, nullptr);
  ASSERT_TRUE(composer.NeedsAlpha());
  composer.SetSeparations(params.separations);
  static int calls = 0;
  composer.SetPrepareHook(
      [](void*) {
        if (++calls == 2) LWQ_Raise("test", 1, 4297);
      },
      nullptr);
  const std::vector<int> before = Depths();
  for (int round = 0; round < 20; ++round) {
    calls = 0;
    LWQ_TCtFactory factory(params);
    EXPECT_EQ(RaisedBy([&] { (void)factory.Compose(&composer); }), 4398) << round;
    EXPECT_EQ(calls, 2) << round;
    ASSERT_EQ(Depths(), before) << round;
  }
  OBJ_delete(&o);
}

TEST_F(Composers, TheAlphaComposerDrawsTheOpacityIntoEveryPlane) {
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 4, 4);
  ATTR* a = Fill(o, Solid(spot, 1, 0.5));
  LWQ_TCtFactoryParams params;
  Params(&params, 0, 1 | ICT_MODE_ALPHA);
  LWQ_TAlphaComposer composer;
  composer.SetSource(nullptr, a, nullptr);
  EXPECT_FALSE(composer.NeedsAlpha());
  LWQ_TCtFactory factory(params);
  ICT_Image* image = ComposeKeepingDepths(&factory, &composer);
  ASSERT_NE(image, nullptr);
  // A solid of half opacity: the constant opacity 128 everywhere, in every plane.
  const std::vector<std::uint8_t> first = Plane(image, 0);
  EXPECT_EQ(first, std::vector<std::uint8_t>(first.size(), 128));
  for (int p = 1; p < ICT_get_planes(image); ++p) EXPECT_EQ(Plane(image, p), first) << p;
  ICT_delete(&image);
  OBJ_delete(&o);
}

namespace {

// Fills every pixel with values of its position, plane by plane.
class Positions : public LWQ_TBufferComposer {
 public:
  bool Compose(PBUF* b, LWQ_TBitmap*, const LWQ_TMatrix*, RENDER_SETTINGS*) override {
    const std::size_t columns = std::size_t(b->x1 - b->x0), bytes = PBUF_plane_bytes(b);
    for (int p = 0; p < b->n; ++p)
      for (int r = b->y0; r < b->y1; ++r)
        for (int c = b->x0; c < b->x1; ++c)
          b->planes[bytes * std::size_t(p) + std::size_t(r - b->y0) * columns + std::size_t(c - b->x0)] =
              static_cast<std::uint8_t>(r * 11 + c * 3 + p * 40);
    return true;
  }
};

ICT_Image* PositionImage(LWQ_TCtFactoryParams* p) {
  p->Reset();
  p->SetBox(LWQ_FBox{0, 20, 0, 10});
  p->SetResolution(2);
  p->SetImageMode(4);
  Positions positions;
  LWQ_TCtFactory factory(*p);
  return factory.Compose(&positions);
}

}  // namespace

TEST_F(Composers, TheWarpComposerWithoutAGridReproducesTheImageOnItsPlacement) {
  LWQ_TCtFactoryParams p;
  ICT_Image* source = PositionImage(&p);
  ASSERT_NE(source, nullptr);
  for (const int shift : {0, 2}) {
    p.SetAntiAliasing(shift);
    LWQ_TWarpComposer warp;
    warp.SetImage(source, 0, nullptr, nullptr);
    LWQ_TCtFactory factory(p);
    ICT_Image* image = factory.Compose(&warp);
    ASSERT_NE(image, nullptr);
    for (int plane = 0; plane < 4; ++plane)
      EXPECT_EQ(Plane(image, plane), Plane(source, plane)) << shift << " " << plane;
    ICT_delete(&image);
  }
  ICT_delete(&source);
}

TEST_F(Composers, AWarpGridMirrorsAndPointsOutsideTheSourceReadZero) {
  LWQ_TCtFactoryParams p;
  ICT_Image* source = PositionImage(&p);
  ASSERT_NE(source, nullptr);
  const std::vector<std::uint8_t> original = Plane(source, 1);
  // Source corners in millimetres onto the mirrored corners.
  VGRID* grid = VGRID_new();
  grid->source_rows = grid->source_columns = grid->destination_rows = grid->destination_columns = 2;
  const LWQ_FPoint s[4] = {{0, 0}, {20, 0}, {0, 10}, {20, 10}}, d[4] = {{20, 0}, {0, 0}, {20, 10}, {0, 10}};
  grid->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof s));
  grid->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(sizeof d));
  std::memcpy(grid->source, s, sizeof s);
  std::memcpy(grid->destination, d, sizeof d);
  {
    LWQ_TWarpComposer warp;
    warp.SetImage(source, 0, nullptr, grid);
    LWQ_TCtFactory factory(p);
    ICT_Image* image = factory.Compose(&warp);
    ASSERT_NE(image, nullptr);
    const std::vector<std::uint8_t> mirrored = Plane(image, 1);
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 40; ++c)
        ASSERT_EQ(mirrored[std::size_t(r) * 40 + std::size_t(c)], original[std::size_t(r) * 40 + std::size_t(39 - c)]);
    ICT_delete(&image);
  }
  // Placed at half size in the corner, with coverage: the rest stays uncovered (and takes the
  // bled neighbours only next to the image), the placed half (moved by 0.1 mm, so that no centre falls on a pixel
  // border) holds every second pixel.
  {
    const LWQ_TMatrix half{0.1, 0.1, 0.5, 0, 0, 0.5};
    LWQ_TWarpComposer warp;
    warp.SetCoverage(1);
    warp.SetImage(source, 4, &half, nullptr);  // every plane from source plane 3
    LWQ_TCtFactory factory(p);
    ICT_Image* image = factory.Compose(&warp);
    ASSERT_NE(image, nullptr);
    ICT_Image* coverage = factory.TakeCoverageImage();
    ASSERT_NE(coverage, nullptr);
    const std::vector<std::uint8_t> k = Plane(source, 3);
    for (int plane = 0; plane < 4; ++plane) {
      const std::vector<std::uint8_t> v = Plane(image, plane);
      for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 20; ++c)
          ASSERT_EQ(v[std::size_t(r) * 40 + std::size_t(c)], k[std::size_t(2 * r) * 40 + std::size_t(2 * c)]);
      EXPECT_EQ(v[std::size_t(15) * 40 + 30], 0);
    }
    ICT_delete(&coverage);
    ICT_delete(&image);
  }
  VGRID_delete(&grid);
  ICT_delete(&source);
}

TEST_F(Composers, TheBlendComposerFillsTheUnionOfTheSteps) {
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(1.2, 1.3, 4, 3));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(12.4, 9.1, 6, 8));
  BLO_set_count(blend, 5);
  ATTR* a = Fill(blend, Solid(spot, 0.7));
  BLO_update_cache(blend);
  ASSERT_GT(BLO_cache_count(blend), 2);
  LWQ_TCtFactoryParams params;
  Params(&params, 0);
  LWQ_TBlendComposer composer;
  composer.SetSource(blend, a);
  composer.SetSeparations(params.separations);
  EXPECT_FALSE(composer.NeedsAlpha());
  LWQ_TCtFactory factory(params);
  ICT_Image* image = ComposeKeepingDepths(&factory, &composer);
  ASSERT_NE(image, nullptr);
  // The reference: each step drawn with the blend's (opaque) fill by the renderer.
  const int marked = ExpectPlanesOf(image, factory.Matrix(), [&] {
    OBJ_ITER it{};
    BLO_step_iter_first(&it, blend);
    for (OBJ* s = nullptr; BLO_step_iter_next(&it, &s);) RENDER_attribute_of(s, a);
  });
  EXPECT_GT(marked, 100);
  ICT_delete(&image);
  OBJ_delete(&blend);
}

// A blend whose steps overlap, composed by the blend composer, and its vector expansion drawn by
// the renderer show the same pixels: the later steps lie over the earlier ones in both. The
// expansion with its steps the other way round (each earlier step in front) does not. The
// paint runs light, dark, light, the same read from either end, since the composer takes a
// step's level from the far end of the ratio (1 - t) where the expansion colours it at t.
TEST_F(Composers, TheVectorExpansionOfABlendShowsAsTheBlendComposerDrawsIt) {
  BLOTOOLS_install();
  // Squares from 16 mm down to 4 mm, four in-betweens: each step overlaps all earlier ones.
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(2, 2, 16, 16));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(8, 8, 4, 4));
  BLO_set_count(blend, 4);
  PAINT_HANDLE* light = Solid(spot, 0.1);
  PAINT_HANDLE* dark = Solid(spot, 0.9);
  PAINT_HANDLE* ramp = PAI_handle_new(VIGPAI_new_two_stops(light, dark));
  ATTR* a = FILLPAINT_new_with(PAI_handle_new(VIGPAI_blend(ramp, light)));
  PAI_handle_delete(&ramp);
  PAI_handle_delete(&light);
  PAI_handle_delete(&dark);
  if (!ATTR_get_paint_ref(a)->vignette) ATTR_get_paint_ref(a)->vignette = VIG_new();
  OBJ_append_attribute(blend, a);
  BLO_update_cache(blend);
  LWQ_TCtFactoryParams params;
  Params(&params, 0);
  LWQ_TBlendComposer composer;
  composer.SetSource(blend, a);
  composer.SetSeparations(params.separations);
  LWQ_TCtFactory factory(params);
  VIG_set_noise_switches(1, 0);
  ICT_Image* image = ComposeKeepingDepths(&factory, &composer);
  ASSERT_NE(image, nullptr);
  OBJ* expanded = BLOTOOLS_expand(blend, a, 0);
  ASSERT_NE(expanded, nullptr);
  ASSERT_EQ(OBJ_child_count(expanded), 6);
  const int n = SEP_count_mode(SEP_get_mode());
  std::vector<std::vector<std::uint8_t>> composed;
  for (int p = 0; p < n; ++p) composed.push_back(Plane(image, p));
  // The largest difference of a sample between the composed blend and the renderer's drawing
  // of the group, over every plane.
  auto largestDifference = [&](OBJ* group) {
    const std::vector<std::vector<std::uint8_t>> drawn = Reference(group, factory.Matrix(), 0);
    int largest = 0;
    for (std::size_t p = 0; p < composed.size(); ++p)
      for (std::size_t i = 0; i < composed[p].size(); ++i)
        largest = std::max(largest, std::abs(int(composed[p][i]) - int(drawn[p][i])));
    return largest;
  };
  int marked = 0;
  for (const std::vector<std::uint8_t>& plane : composed)
    for (std::uint8_t v : plane) marked += v != 0;
  EXPECT_GT(marked, 900);  // the 16 mm square at 2 pixels per millimetre
  // The ratios' colours against the composer's levels: at most a level apart.
  EXPECT_LE(largestDifference(expanded), 3);
  // The same steps laid the other way round show the first step over all the others.
  OBJ* reversed = OBJ_copy(expanded);
  OBJ_reverse_children(reversed);
  EXPECT_GT(largestDifference(reversed), 100);
  VIG_set_noise_switches(0, 0);
  OBJ_delete(&reversed);
  OBJ_delete(&expanded);
  ICT_delete(&image);
  OBJ_delete(&blend);
}

namespace {
// A level mask of 32 x 32 pixels over the bitmap: levels 0 to 200, 3 below the range.
VIG_MASK LevelMask(LWQ_TBitmap* b) {
  VIG_MASK m{};
  m.bitmap = b;
  m.endRow = m.endColumn = 32;
  m.lowest = 0;
  m.highest = 200;
  m.below = 3;
  m.above = -1;
  return m;
}
// The blend paint hook over the 32 x 32 mask in device space, without noise.
int Hook(OBJ* blend, ATTR* a, VIG_MASK* m) {
  VIG_set_noise_switches(1, 0);
  int handled = 0;
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix identity{};
    COMPO_set_matrix(&identity);
    COMPO_set_window(0, 32, 0, 32);
    handled = LWQ_TBlendComposer::PaintHook(nullptr, blend, a, m);
  }
  VIG_set_noise_switches(0, 0);
  return handled;
}
}  // namespace

TEST_F(Composers, TheBlendPaintHookDrawsTheStepsAsLevels) {
  // Five steps from a 20 mm square down to a 10 mm one inside it: positions 0, 0.25, ... 1, so
  // levels 200, 150, 100, 50 and 0 from the outside in; the rest of the mask below the range.
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(0, 0, 20, 20));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(5, 5, 10, 10));
  BLO_set_count(blend, 3);
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, 31, 0, 31);
  VIG_MASK m = LevelMask(b);
  auto at = [&](int r, int c) { return int(b->data[std::size_t(r) * std::size_t(b->rowBytes) + std::size_t(c)]); };
  VIG_set_noise_switches(1, 0);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix identity{};
    COMPO_set_matrix(&identity);
    COMPO_set_window(0, 32, 0, 32);
    // Objects that are not blends are left to the ordinary drawing.
    OBJ* plain = CNTOBJ_new_rectangle(0, 0, 1, 1);
    EXPECT_EQ(LWQ_TBlendComposer::PaintHook(nullptr, plain, nullptr, &m), 0);
    OBJ_delete(&plain);
    EXPECT_EQ(LWQ_TBlendComposer::PaintHook(nullptr, blend, nullptr, &m), 1);
  }
  VIG_set_noise_switches(0, 0);
  EXPECT_EQ(m.type, 10);  // the drawn type; the drawn state is the mask drawing's
  EXPECT_EQ(m.drawn, 0);
  EXPECT_EQ(at(0, 0), 200);
  EXPECT_EQ(at(1, 1), 150);
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(30, 30), 3);
  std::vector<int> levels;
  for (int c = 0; c < 12; ++c) levels.push_back(at(10, c));
  // Along a row from the outside towards the centre the levels fall step by step.
  for (std::size_t i = 1; i < levels.size(); ++i) EXPECT_LE(levels[i], levels[i - 1]) << i;
  LWQ_BitmapFree(&b);
  OBJ_delete(&blend);
}

TEST_F(Composers, TheBlendPaintHookFillsTheBandsOfOpenStepsOnlyWithTheFillFlag) {
  // Two open lines 24 mm apart with two in-betweens: y = 2, 10, 18 and 26. Joined into bands, the
  // three closed steps take positions over one in-between: levels 200, 100 and 0; the last open
  // step is not drawn. Without the fill flag nothing is drawn at all.
  auto line = [](float y) {
    OBJ* c = CNT_new_vector(2);
    CNT_moveto(c, LWQ_FPoint{0, y});
    CNT_lineto(c, LWQ_FPoint{30, y});
    return c;
  };
  for (const int fill : {0, 1}) {
    OBJ* blend = BLO_new();
    OBJ_insert_last(blend, line(2));
    OBJ_insert_last(blend, line(26));
    BLO_set_count(blend, 2);
    if (fill) {
      ASSERT_EQ(BLO_set_connect(blend, 1), 1);
    }
    LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, 31, 0, 31);
    LWQ_BitmapFill(b, 77);
    VIG_MASK m = LevelMask(b);
    EXPECT_EQ(Hook(blend, nullptr, &m), 1);
    std::vector<int> column;
    for (int r = 0; r < 32; ++r) column.push_back(int(b->data[std::size_t(r) * std::size_t(b->rowBytes) + 15]));
    if (!fill) {
      EXPECT_EQ(m.type, 0);
      EXPECT_EQ(std::count(column.begin(), column.end(), 77), 32);
    } else {
      EXPECT_EQ(m.type, 10);
      // The bands lie between rows 2 and 26 whichever way up the device is.
      const bool up = column[6] == 0;
      auto atY = [&](int y) { return column[std::size_t(up ? 31 - y : y)]; };
      EXPECT_EQ(atY(0), 3);
      EXPECT_EQ(atY(6), 200);
      EXPECT_EQ(atY(14), 100);
      EXPECT_EQ(atY(22), 0);
      EXPECT_EQ(atY(29), 3);
    }
    LWQ_BitmapFree(&b);
    OBJ_delete(&blend);
  }
}

TEST_F(Composers, StrokedBlendStepsTakeTheirWidthsAlongTheWidthVignette) {
  // Three in-betweens of two open lines: positions 0, 0.25, ... 1. The width vignette runs from 1
  // to 0, so step i is |((0 - 1)(1 - t) + 1) W| = t W wide: the first step has width 0 and is not
  // drawn.
  OBJ* blend = BLO_new();
  OBJ* first = CNTOBJ_new_rectangle(2, 2, 16, 3);
  OBJ* last = CNTOBJ_new_rectangle(2, 12, 16, 5);
  OBJ_insert_last(blend, first);
  OBJ_insert_last(blend, last);
  BLO_set_count(blend, 3);
  ATTR* a = Stroke(blend, Solid(spot, 1.0), 2.0f);
  STROKEPAINT_get_stroke(a)->width_vignette = ALFVIG_new(1.0, 0.0);
  BLO_update_cache(blend);
  std::vector<OBJ*> steps;
  OBJ_ITER it{};
  BLO_step_iter_first(&it, blend);
  for (OBJ* s = nullptr; BLO_step_iter_next(&it, &s);) steps.push_back(s);
  ASSERT_EQ(steps.size(), 5u);
  LWQ_TCtFactoryParams params;
  Params(&params, 0);
  LWQ_TBlendComposer composer;
  composer.SetSource(blend, a);
  composer.SetSeparations(params.separations);
  LWQ_TCtFactory factory(params);
  ICT_Image* image = ComposeKeepingDepths(&factory, &composer);
  ASSERT_NE(image, nullptr);
  // The reference: steps 1 to 4 stroked by the renderer at 0.5, 1, 1.5 and 2 mm (1 to 4 pixels)
  // under the composer's own settings (8 bits, no thin-line emulation).
  RENDER_SETTINGS settings{};
  RENDER_FORMAT_init(&settings, 8, 0);
  const int marked = ExpectPlanesOf(image, factory.Matrix(), [&] {
    RENDER_set_settings(&settings);
    for (std::size_t i = 1; i < steps.size(); ++i) {
      OBJ* alone = OBJ_copy(steps[i]);
      OBJ_delete_attributes(alone);
      Stroke(alone, Solid(spot, 1.0), float(2.0 * double(i) / 4));
      RENDER_object(alone);
      OBJ_delete(&alone);
    }
  });
  EXPECT_GT(marked, 100);
  ICT_delete(&image);
  OBJ_delete(&blend);
}

TEST_F(Composers, ATransparentStrokedBlendIsComposedOnceOverAllItsSteps) {
  // Five concentric squares 3 pixels apart stroked 4 pixels wide at opacity 0.5: neighbouring
  // steps overlap by a pixel. Composed once, the overlaps take the paint once (about 128);
  // composed step by step they would take it twice (about 191). Cairo's reference strokes the
  // same squares opaque into a group painted at alpha 0.5. The scene is symmetric, so either
  // orientation of the device's y axis gives the same pixels.
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(8, 8, 4, 4));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(2, 2, 16, 16));
  BLO_set_count(blend, 3);
  ATTR* a = Stroke(blend, Solid(spot, 1.0, 0.5), 2.0f);
  STROKE* s = STROKEPAINT_get_stroke(a);
  s->cap = 2;   // butt
  s->join = 1;  // miter
  s->miter_limit = 4;
  ASSERT_TRUE(ATTR_is_transparent(a));
  BLO_update_cache(blend);
  LWQ_TCtFactoryParams params;
  Params(&params, 0);
  LWQ_TBlendComposer composer;
  composer.SetSource(blend, a);
  composer.SetSeparations(params.separations);
  LWQ_TCtFactory factory(params);
  ICT_Image* image = ComposeKeepingDepths(&factory, &composer);
  ASSERT_NE(image, nullptr);
  const int n = SEP_count_mode(SEP_get_mode());
  std::vector<std::uint8_t> plane;
  for (int p = 0; p < n; ++p) {
    std::vector<std::uint8_t> v = Plane(image, p);
    if (std::any_of(v.begin(), v.end(), [](std::uint8_t x) { return x != 0; })) {
      EXPECT_TRUE(plane.empty()) << "a second marked plane " << p;
      plane = std::move(v);
    }
  }
  ASSERT_EQ(plane.size(), 1600u);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 40, 40);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_scale(cr, 2, 2);
  cairo_push_group(cr);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 4);
  for (double half : {2.0, 3.5, 5.0, 6.5, 8.0}) {
    cairo_rectangle(cr, 10 - half, 10 - half, 2 * half, 2 * half);
    cairo_stroke(cr);
  }
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, 0.5);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> peer(1600);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) peer[std::size_t(r) * 40 + std::size_t(c)] = data[r * stride + c];
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  int compared = 0, differ = 0, painted = 0;
  for (int r = 1; r < 39; ++r)
    for (int c = 1; c < 39; ++c) {
      bool flat = true;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
          flat = flat &&
                 peer[std::size_t(r + dr) * 40 + std::size_t(c + dc)] == peer[std::size_t(r) * 40 + std::size_t(c)];
      if (!flat) continue;
      ++compared;
      const int got = plane[std::size_t(r) * 40 + std::size_t(c)], want = peer[std::size_t(r) * 40 + std::size_t(c)];
      painted += want != 0;
      if (std::abs(got - want) > 1 && differ++ < 5)
        ADD_FAILURE() << "pixel (" << r << ", " << c << "): " << got << " vs " << want;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(compared, 800);
  EXPECT_GT(painted, 300);
  EXPECT_LE(int(*std::max_element(plane.begin(), plane.end())), 129);
  ICT_delete(&image);
  OBJ_delete(&blend);
}

TEST_F(Composers, TheBlendPaintHookStrokesAStrokedBlendsStepsAtTheirWidths) {
  // Two vertical lines 8 mm apart blended in one in-between: positions 0, 0.5, 1 at x = 6, 10 and
  // 14, levels 200, 100 and 0, widths W = 2 (no width vignette) in device pixels of 1 mm.
  OBJ* blend = BLO_new();
  auto line = [](float x) {
    OBJ* o = CNTOBJ_new();
    OBJ* c = CNT_new_vector(2);
    CNT_moveto(c, LWQ_FPoint{x, 4});
    CNT_lineto(c, LWQ_FPoint{x, 28});
    CNTOBJ_add_contour(o, c);
    return o;
  };
  OBJ_insert_last(blend, line(6));
  OBJ_insert_last(blend, line(14));
  BLO_set_count(blend, 1);
  ATTR* a = Stroke(blend, Solid(spot, 1.0), 2.0f);
  BLO_update_cache(blend);
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, 31, 0, 31);
  VIG_MASK m = LevelMask(b);
  auto at = [&](int r, int c) { return int(b->data[std::size_t(r) * std::size_t(b->rowBytes) + std::size_t(c)]); };
  EXPECT_EQ(Hook(blend, a, &m), 1);
  EXPECT_EQ(m.type, 11);
  EXPECT_EQ(m.drawn, 0);
  // Each step covers the two columns either side of its line; between them the level below.
  const int row = 16;
  EXPECT_EQ(at(row, 5), 200);
  EXPECT_EQ(at(row, 6), 200);
  EXPECT_EQ(at(row, 9), 100);
  EXPECT_EQ(at(row, 10), 100);
  EXPECT_EQ(at(row, 13), 0);
  EXPECT_EQ(at(row, 14), 0);
  EXPECT_EQ(at(row, 8), 3);
  EXPECT_EQ(at(row, 12), 3);
  EXPECT_EQ(at(row, 20), 3);
  EXPECT_EQ(at(1, 6), 3);  // above the lines' ends (butt caps)
  LWQ_BitmapFree(&b);
  OBJ_delete(&blend);
}

TEST_F(Composers, TheBlendPaintHookStrokesANegativeLineWidthAtItsMagnitude) {
  // The blend of the test above at W = 2 and W = -2: the same levels and widths.
  auto levels = [&](float width) {
    OBJ* blend = BLO_new();
    for (const float x : {6.0f, 14.0f}) {
      OBJ* o = CNTOBJ_new();
      OBJ* c = CNT_new_vector(2);
      CNT_moveto(c, LWQ_FPoint{x, 4});
      CNT_lineto(c, LWQ_FPoint{x, 28});
      CNTOBJ_add_contour(o, c);
      OBJ_insert_last(blend, o);
    }
    BLO_set_count(blend, 1);
    ATTR* a = Stroke(blend, Solid(spot, 1.0), width);
    BLO_update_cache(blend);
    LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, 31, 0, 31);
    VIG_MASK m = LevelMask(b);
    EXPECT_EQ(Hook(blend, a, &m), 1);
    EXPECT_EQ(m.type, 11);
    std::vector<int> row;
    for (int c = 0; c < 32; ++c)
      row.push_back(int(b->data[std::size_t(16) * std::size_t(b->rowBytes) + std::size_t(c)]));
    LWQ_BitmapFree(&b);
    OBJ_delete(&blend);
    return row;
  };
  const std::vector<int> positive = levels(2.0f);
  EXPECT_EQ(positive[5], 200);
  EXPECT_EQ(positive[8], 3);
  EXPECT_EQ(levels(-2.0f), positive);
}

TEST_F(Composers, TheWarpComposerTakesAFilesDataAlreadyLoadedWithoutReadingAgain) {
  LWQ_TCtFactoryParams p;
  ICT_Image* source = PositionImage(&p);
  ASSERT_NE(source, nullptr);
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/warploaded_" + std::to_string(::getpid()) + ".ct";
  ASSERT_EQ(ICTIO_save(source, path.c_str()), 1);
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_analyse(def);
  ASSERT_NE(CTDEF_get_display_image(def), nullptr);
  // The file is gone: only the loaded data can give the pixels.
  std::filesystem::remove(path);
  {
    LWQ_TWarpComposer warp;
    warp.SetPlacedImage(def);
    LWQ_TCtFactory factory(p);
    ICT_Image* image = factory.Compose(&warp);
    ASSERT_NE(image, nullptr);
    for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(Plane(image, plane), Plane(source, plane)) << plane;
    ICT_delete(&image);
  }
  // The data stays the definition's.
  EXPECT_NE(CTDEF_peek_display_image(def), nullptr);
  CTDEF_drop_display_image(def);
  OBJ_delete(&def);
  ICT_delete(&source);
}

TEST_F(Composers, TheWarpComposerReadsADefinitionWithoutAnInternalImageFromItsFile) {
  LWQ_TCtFactoryParams p;
  ICT_Image* source = PositionImage(&p);
  ASSERT_NE(source, nullptr);
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/warpdef_" + std::to_string(::getpid()) + ".ct";
  ASSERT_EQ(ICTIO_save(source, path.c_str()), 1);
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_analyse(def);
  ASSERT_EQ(CTDEF_get_image(def), nullptr);
  {
    // The composer reads the file into an image of its own; a placed image at the origin draws
    // the same pixels.
    LWQ_TWarpComposer warp;
    warp.SetPlacedImage(def);
    LWQ_TCtFactory factory(p);
    ICT_Image* image = factory.Compose(&warp);
    ASSERT_NE(image, nullptr);
    for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(Plane(image, plane), Plane(source, plane)) << plane;
    ICT_delete(&image);
    EXPECT_EQ(CTDEF_get_image(def), nullptr);  // the definition keeps no image
    LWQ_TMatrix at{0, 0, 1, 0, 0, 1};
    OBJ* placed = CTOBJ_new(&at, def);
    warp.SetPlacedImage(placed);
    LWQ_TCtFactory again(p);
    image = again.Compose(&warp);
    ASSERT_NE(image, nullptr);
    for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(Plane(image, plane), Plane(source, plane)) << plane;
    ICT_delete(&image);
    warp.SetImage(nullptr, 0, nullptr, nullptr);
    OBJ_delete(&placed);  // releases the definition with it
  }
  std::filesystem::remove(path);
  ICT_delete(&source);
}

TEST_F(Composers, AnOverprintedImageWithAlphaIsReplacedByAnImageOfItsPaint) {
  // A CMYK image with an alpha plane, 10 x 10 mm, painted under overprint without blend and a
  // varying alpha vignette: under the replacement mode it becomes an image of its paint drawn
  // with the nil paint under the overprint flag, masked by its frame, the alpha vignette moved to
  // the group's own reference as a shape.
  ICT_Image* pixels = ICT_new(100, 100, 254, 8, 8, 4 | ICT_MODE_ALPHA, 8, nullptr, 1, 0);
  ASSERT_NE(pixels, nullptr);
  std::vector<std::uint8_t> line(8);
  for (int p = 0; p < 5; ++p) {
    std::fill(line.begin(), line.end(), std::uint8_t(p == 4 ? 255 : 60 * p));
    for (int r = 0; r < 8; ++r) ASSERT_TRUE(ICT_put_byte_line(pixels, line.data(), r, p + 1, 0));
  }
  LWQ_TMatrix at{2, 3, 1, 0, 0, 1};
  OBJ* ct = CTOBJ_new(&at, CTDEF_new_from_image(pixels));
  ASSERT_TRUE(CTOBJ_definition_has_alpha(ct));
  ATTR* fill = FILLPAINT_new_with(PAI_handle_copy(PTB_get_nil_paint()));
  OBJ_append_attribute(ct, fill);
  PAINTREF* ref = ATTR_get_paint_ref(fill);
  ref->flags |= PAINTREF_OVERPRINT;
  ref->alpha_vignette = ALFVIG_new(1.0, 0.5);
  int v = -1, o = -1, s = -1, a = -1;
  PAINTREF_analyse(ref, ct, &v, &o, &s, &a, nullptr);
  ASSERT_EQ(a, 2);
  const int saved = RENDER_set_replacement_mode(1);
  int first = -1, second = -1;
  OBJ* made = CTOBJ_replacement(ct, fill, 1, &first, &second);
  RENDER_set_replacement_mode(saved);
  EXPECT_EQ(second, 1);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(OBJ_child_count(made), 2);
  OBJ* converted = OBJ_first_child(made);
  ASSERT_TRUE(OBJ_is_ctobj(converted));
  EXPECT_NE(CTOBJ_of(converted)->definition, CTOBJ_of(ct)->definition);
  ATTR* paint = OBJ_get_attributes(converted);
  ASSERT_NE(paint, nullptr);
  PAINTREF* r = ATTR_get_paint_ref(paint);
  EXPECT_EQ(r->flags & (PAINTREF_OVERPRINT | PAINTREF_BLEND_MASK), PAINTREF_OVERPRINT);
  EXPECT_EQ(r->alpha_vignette, nullptr);
  ASSERT_NE(made->group, nullptr);
  EXPECT_NE(made->group->alpha_vignette, nullptr);
  EXPECT_TRUE(made->group->flags & PAINTREF_ALPHA_IS_SHAPE);
  EXPECT_NE(OBJ_get_attributes(OBJ_last_child(made)), nullptr);
  // The converted image covers the image's box at the document's resolution.
  ICT_Image* image = CTDEF_get_image(CTOBJ_of(converted)->definition);
  ASSERT_NE(image, nullptr);
  const double res = OBJ_get_resolution(ct);
  EXPECT_NEAR(ICT_get_width(image), 10 * res, 3);
  EXPECT_NEAR(ICT_get_height(image), 10 * res, 3);
  EXPECT_NEAR(CTOBJ_of(converted)->matrix.tx, 2, 2 / res);
  EXPECT_NEAR(CTOBJ_of(converted)->matrix.ty, 3, 2 / res);
  // Its pixels are the image's inks in their separations (the spot empty) with the image's alpha
  // last; the snapped margin is empty.
  {
    const int planes = ICT_get_planes(image), mid = ICT_get_height(image) / 2;
    ASSERT_EQ(planes, SEP_count_mode(1) + 1);
    std::vector<std::uint8_t> row(std::size_t(ICT_get_width(image)));
    std::vector<int> centre, edge;
    for (int p = 0; p < planes; ++p) {
      ASSERT_TRUE(ICT_read_row(image, mid, p + 1, row.data()));
      if (p < planes - 1) centre.push_back(row[row.size() / 2]);
      edge.push_back(row[0]);
      if (p == planes - 1) {
        EXPECT_EQ(row[row.size() / 2], 255);
      }
    }
    std::sort(centre.begin(), centre.end());
    EXPECT_EQ(centre, (std::vector<int>{0, 0, 60, 120, 180}));
    EXPECT_EQ(edge, std::vector<int>(std::size_t(planes), 0));
  }
  // The original keeps its paint.
  EXPECT_NE(ref->alpha_vignette, nullptr);
  OBJ_delete(&made);

  // The same expansion is the image's derived object: asked through the paint reference (the
  // model's resolve), it is built once and the renderer's alternate is that object.
  RENDER_set_replacement_mode(1);
  OBJ* derived = ATTR_resolve(fill);
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(OBJ_child_count(derived), 2);
  EXPECT_TRUE(OBJ_is_ctobj(OBJ_first_child(derived)));
  EXPECT_EQ(ATTR_alternate(fill, 1), derived);
  EXPECT_EQ(ATTR_resolve(fill), derived);
  // The group drawn in place of the fill is the alternate of the renderer's quality.
  EXPECT_EQ(ATTR_get_substitute_group(fill), ATTR_alternate(fill, RENDER_output_quality()));
  EXPECT_EQ(ATTR_get_substitute_group(nullptr), nullptr);
  RENDER_set_replacement_mode(saved);
  ATTR_drop_alternates(fill);
  EXPECT_EQ(ref->position_state[1], -1);  // dropped with the cache, built again when asked
  OBJ_delete(&ct);
}
