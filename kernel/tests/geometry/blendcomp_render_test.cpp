// The blend composer driver's render operations against the renderer drawing the same content
// directly over the same pixels: sources, backdrops, families and the page, render items, placed
// CT images; the driver's coverage source reaching the render composer. Rasterising an object
// into a CT object and the alpha masks of transparent attributes, pixel for pixel against the
// renderer's own drawing; stroke widths along a stroke vignette through the stroke set-up.
#include "geometry/blendcomp.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQBox.h"
#include "compositing/ctcomposer.h"
#include "compositing/ctfac.h"
#include "compositing/dbtrafo.h"
#include "compositing/ict.h"
#include "compositing/vigmask.h"
#include "compositing/visu.h"
#include "containers/sgenlist.h"
#include "geometry/blotools.h"
#include "geometry/cnotools.h"
#include "model/alfvig.h"
#include "model/blendobj.h"
#include "model/cmbobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/layer.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "model/vigpai.h"
#include "tools/attrtools.h"
#include "tools/cntools.h"
#include "tools/contour.h"
#include "tools/objtools.h"
#include "tools/render_test_util.h"
#include "tools/selection.h"

namespace {

using Planes = std::vector<std::vector<std::uint8_t>>;

class BlendRender : public RenderTest {
 protected:
  void TearDown() override {
    blendcomp_exit_handler(0);
    RenderTest::TearDown();
  }

  // The protocol over a box at a resolution into the separations of the current mode.
  static void Protocol(const LWQ_FBox& box, double resolution, int mode) {
    blendcomp_reset();
    blendcomp_set_objects(SEP_list(SEP_get_mode()));
    blendcomp_set_resolution(resolution);
    blendcomp_set_oversampling(0);
    blendcomp_set_origin(&box);
    blendcomp_set_mode(mode);
  }

  // Every plane of an image, row by row (the alpha plane last).
  static Planes Read(const ICT_Image* image) {
    const int rows = ICT_get_height(image), columns = ICT_get_width(image);
    Planes out(std::size_t(ICT_get_planes(image)), std::vector<std::uint8_t>(std::size_t(rows) * columns));
    for (std::size_t p = 0; p < out.size(); ++p)
      for (int r = 0; r < rows; ++r)
        EXPECT_TRUE(ICT_read_row(image, r, int(p) + 1, &out[p][std::size_t(r) * std::size_t(columns)]));
    return out;
  }

  // The pixel grid of a box at a resolution: the box onto (0 .. columns, 0 .. rows).
  static LWQ_TMatrix Grid(const LWQ_FBox& box, double resolution, int* rows, int* columns) {
    *columns = int(std::lround((box.xmax - box.xmin) * resolution));
    *rows = int(std::lround((box.ymax - box.ymin) * resolution));
    const LWQ_FBox pixels{0, float(*columns), 0, float(*rows)};
    LWQ_TMatrix m;
    LWQ_MatrixBoxToBox(&m, &box, &pixels);
    return m;
  }

  // The renderer's separated output over the box's pixels (with an alpha plane when asked),
  // drawn by draw.
  static Planes Direct(const LWQ_FBox& box, double resolution, bool alpha, const std::function<void()>& draw) {
    int rows = 0, columns = 0;
    const LWQ_TMatrix m = Grid(box, resolution, &rows, &columns);
    const int n = SEP_count_mode(SEP_get_mode());
    PBUF* b = alpha ? PBUF_new_alpha(0, rows, 0, columns, n) : PBUF_new(0, rows, 0, columns, n);
    const std::size_t bytes = PBUF_plane_bytes(b);
    std::memset(b->planes, 0, bytes * std::size_t(n));
    if (b->alpha) std::memset(b->alpha, 0, bytes);
    {
      RENDER_SCOPE scope;
      RENDER_set_separation_buffer(b, SEP_list(SEP_get_mode()), 0, alpha ? 1 : 0);
      COMPO_set_matrix(&m);
      COMPO_set_cache_level(-1);
      draw();
      RENDER_flush();
    }
    Planes out;
    for (int p = 0; p < n; ++p) out.emplace_back(PBUF_plane(b, p), PBUF_plane(b, p) + bytes);
    if (b->alpha) out.emplace_back(b->alpha, b->alpha + bytes);
    PBUF_free(&b);
    return out;
  }

  // The renderer's opacity drawing over the box's pixels into one 8-bit plane.
  static std::vector<std::uint8_t> DirectOpacity(const LWQ_FBox& box, double resolution,
                                                 const std::function<void(LWQ_TBitmap*)>& draw) {
    int rows = 0, columns = 0;
    const LWQ_TMatrix m = Grid(box, resolution, &rows, &columns);
    std::vector<std::uint8_t> data(std::size_t(rows) * std::size_t(columns), 0);
    LWQ_TBitmap* plane = LWQ_BitmapWrap(0, rows - 1, 0, columns - 1, data.data());
    {
      RENDER_SCOPE scope;
      COMPO_set_cache_level(-1);
      COMPO_set_matrix(&m);
      COMPO_set_window(0, rows, 0, columns);
      COMPO_set_aa_level(0);
      draw(plane);
    }
    LWQ_BitmapFreeRecord(&plane);
    return data;
  }

  // The first differences of two plane sets ("" when equal), for readable failures.
  static std::string Differences(const Planes& a, const Planes& b) {
    if (a.size() != b.size()) return "planes " + std::to_string(a.size()) + " against " + std::to_string(b.size());
    std::string out;
    int shown = 0;
    for (std::size_t p = 0; p < a.size(); ++p) {
      if (a[p].size() != b[p].size()) return "plane " + std::to_string(p) + " sizes differ";
      for (std::size_t i = 0; i < a[p].size() && shown < 8; ++i)
        if (a[p][i] != b[p][i]) {
          out += " [" + std::to_string(p) + "][" + std::to_string(i) + "] " + std::to_string(a[p][i]) + "/" +
                 std::to_string(b[p][i]);
          ++shown;
        }
    }
    return out;
  }

  static int Marked(const Planes& planes) {
    int n = 0;
    for (const auto& p : planes)
      for (std::uint8_t v : p) n += v != 0;
    return n;
  }

  // A linear geometry from a to b.
  static VIG* Linear(LWQ_FPoint a, LWQ_FPoint b) {
    VIG* v = VIG_new();
    VIG_set_type(v, 0);
    const LWQ_FPoint points[2] = {a, b};
    VIG_set_geometry(v, points, 2);
    return v;
  }
  static ALFVIG* LinearOpacity(double start, double end, LWQ_FPoint a, LWQ_FPoint b) {
    ALFVIG* av = ALFVIG_new(start, end);
    if (av->vignette) VIG_delete(&av->vignette);
    av->vignette = Linear(a, b);
    return av;
  }
};

const LWQ_FBox kBox{0, 20, 0, 20};

TEST_F(BlendRender, RenderOperationsDrawTheirSourceAsTheRendererDoes) {
  // A page whose layer holds the top object first and the bottom one after it (the renderer
  // draws the last child first), and a group elsewhere.
  OBJ* page = PAGE_new(1);
  OBJ* layer = OBJ_first_child(page);
  OBJ* top = CNTOBJ_new_rectangle(6.1, 4.7, 9.5, 12.3);
  ATTR* topFill = Fill(top, Solid(INKDB_process_ink("C"), 0.8));
  Stroke(top, Solid(INKDB_process_ink("K"), 1), 1.0f);
  OBJ* bottom = CNTOBJ_new_rectangle(1.3, 2.2, 14.4, 8.9);
  Fill(bottom, Solid(spot, 0.6));
  OBJ_insert_last(layer, top);
  OBJ_insert_last(layer, bottom);
  DOC_add_page(doc, page, 0);
  OBJ* elsewhere = COMBI_new();
  struct Case {
    const char* name;
    std::function<ICT_Image*()> render;
    std::function<void()> reference;
  };
  const Case cases[] = {
      {"source", [&] { return blendcomp_render_source(top, nullptr); }, [&] { RENDER_object(top); }},
      {"contents by the geometry name", [&] { return blendcomp_render(top, nullptr); }, [&] { RENDER_object(top); }},
      {"source with its fill", [&] { return blendcomp_render_source(top, topFill); },
       [&] { RENDER_attribute_of(top, topFill); }},
      {"the fill on its object", [&] { return blendcomp_render_attribute(top, topFill); },
       [&] { RENDER_attribute_of(top, topFill); }},
      {"document", [&] { return blendcomp_render_document(doc); }, [&] { RENDER_object(doc); }},
      {"up to the bottom object", [&] { return blendcomp_render_object(bottom, nullptr); },
       [&] { RENDER_object(bottom); }},
      {"up to the top object", [&] { return blendcomp_render_object(top, nullptr); }, [&] { RENDER_object(page); }},
      {"in its layer", [&] { return blendcomp_render_in_context(layer, top, nullptr); }, [&] { RENDER_object(layer); }},
      {"a context that does not hold it: its page",
       [&] { return blendcomp_render_in_context(elsewhere, top, nullptr); }, [&] { RENDER_object(page); }},
      {"its family", [&] { return blendcomp_render_selected_object(top, nullptr); }, [&] { RENDER_object(top); }},
      {"its family in the layer", [&] { return blendcomp_render_selected(layer, top, nullptr); },
       [&] { RENDER_object(top); }},
      {"the page content under the class filter", [&] { return blendcomp_render_page(); },
       [&] {
         RENDER_set_selection_filter(1);
         RENDER_object(doc);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Protocol(kBox, 2, 1);
    ICT_Image* image = c.render();
    ASSERT_NE(image, nullptr);
    const Planes got = Read(image);
    EXPECT_EQ(Differences(got, Direct(kBox, 2, false, c.reference)), "");
    if (std::string(c.name).find("class filter") == std::string::npos) {
      EXPECT_GT(Marked(got), 100);
    }
    ICT_delete(&image);
  }
  // Up to the bottom object and up to the top one differ: the backdrop stops at its object.
  Protocol(kBox, 2, 1);
  ICT_Image* below = blendcomp_render_object(bottom, nullptr);
  ICT_Image* above = blendcomp_render_object(top, nullptr);
  EXPECT_NE(Read(below), Read(above));
  ICT_delete(&below);
  ICT_delete(&above);
  OBJ_delete(&elsewhere);
}

TEST_F(BlendRender, ACoverageSourceGivesTheRenderComposerItsCoverage) {
  // A square on the pixel grid (pixels 10 .. 19): without a coverage source the pixel outside
  // its edge stays empty; with one the factory bleeds its covered neighbour into it.
  OBJ* o = CNTOBJ_new_rectangle(5, 5, 10, 10);
  Fill(o, Solid(spot, 0.6));
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Protocol(kBox, 2, 1);
    blendcomp_set_coverage(mode, nullptr, nullptr);
    ICT_Image* image = blendcomp_render_source(o, nullptr);
    ASSERT_NE(image, nullptr);
    const Planes got = Read(image);
    const Planes direct = Direct(kBox, 2, false, [&] { RENDER_object(o); });
    for (std::size_t p = 0; p < got.size(); ++p) {
      const std::uint8_t inside = direct[p][15 * 40 + 10], outside = direct[p][15 * 40 + 9];
      EXPECT_EQ(outside, 0);
      EXPECT_EQ(got[p][15 * 40 + 10], inside);
      EXPECT_EQ(got[p][15 * 40 + 9], mode ? inside : 0) << p;
      EXPECT_EQ(got[p][15 * 40 + 5], 0) << p;  // far from the square nothing bleeds
    }
    ICT_delete(&image);
  }
  // A composition over a parameter set of its own takes none of the driver's settings.
  COMPOSE_PARAMS own;
  own.SetSeparations(SEP_list(SEP_get_mode()));
  own.SetResolution(2);
  own.SetBox(kBox);
  blendcomp_set_coverage(1, nullptr, nullptr);
  ICT_Image* image = blendcomp_render_source(o, nullptr, &own);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Read(image), Direct(kBox, 2, false, [&] { RENDER_object(o); }));
  ICT_delete(&image);
  EXPECT_EQ(blendcomp_render_source(nullptr, nullptr), nullptr);
  OBJ_delete(&o);
}

TEST_F(BlendRender, OperationsBeforeAnySetterAndWithoutASource) {
  // A fresh parameter set (resolution 12, mode 1) has no area: no image, and no fault.
  blendcomp_exit_handler(0);
  EXPECT_EQ(blendcomp_render_page(), nullptr);
  EXPECT_DOUBLE_EQ(blendcomp_params()->resolution, 12.0);
  EXPECT_EQ(blendcomp_params()->imageMode, 1);
  // Warping no image gives none and clears the object list.
  Protocol(kBox, 2, 1);
  ASSERT_NE(blendcomp_params()->separations, nullptr);
  EXPECT_EQ(blendcomp_warp_image(nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(blendcomp_params()->separations, nullptr);
  EXPECT_DOUBLE_EQ(blendcomp_params()->resolution, 2.0);
}

// A list of render items owned by the test.
struct Items {
  SGL* list = SGL_new_ptrlist();
  ~Items() {
    SGL_delete_ptrlist_with(&list, [](void** held) {
      auto* item = static_cast<BLENDCOMP_ITEM*>(*held);
      BLENDCOMP_item_free(&item);
      *held = nullptr;
    });
  }
  BLENDCOMP_ITEM* Add(BLENDCOMP_ITEM* item) {
    SGL_add_ptr(list, item);
    return item;
  }
};

TEST_F(BlendRender, RenderItemsAreTheRenderersDisplayList) {
  OBJ* a = CNTOBJ_new_rectangle(1.3, 2.2, 14.4, 8.9);
  ATTR* aFill = Fill(a, Solid(spot, 0.6));
  OBJ* b = CNTOBJ_new_rectangle(2, 3, 6, 7);
  Fill(b, Solid(INKDB_process_ink("M"), 0.9));
  Items items;
  items.Add(BLENDCOMP_item_new_simple(aFill, nullptr, nullptr, a, 0, 0, 0));
  // A sub-list moved by its matrix, whose empty second list and attribute-less item stand for
  // an object drawn with all its attributes.
  const LWQ_TMatrix shift{7, 9, 1, 0, 0, 1};
  BLENDCOMP_ITEM* group =
      items.Add(BLENDCOMP_item_new(nullptr, nullptr, &shift, nullptr, 1, 1, 0, nullptr, nullptr, 1));
  SGL_add_ptr(group->items, BLENDCOMP_item_new_simple(nullptr, nullptr, nullptr, b, 1, 0, 3));

  // The display list: entry for item, a non-empty sub-list as the entry's, the empty lists not.
  SGL* list = BLENDCOMP_display_list_new(items.list);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(SGL_count(list), 2);
  const auto* first = static_cast<const RENDER_DL_ENTRY*>(list->first);
  EXPECT_EQ(first->attribute, aFill);
  EXPECT_EQ(first->object, a);
  EXPECT_EQ(first->sublist, nullptr);
  EXPECT_EQ(first->transform[2], 0.0);  // no matrix: no transform
  const RENDER_DL_ENTRY* second = first->next;
  ASSERT_NE(second->sublist, nullptr);
  EXPECT_EQ(second->overrideList, nullptr);
  EXPECT_EQ(std::vector<double>(second->transform, second->transform + 6), (std::vector<double>{7, 9, 1, 0, 0, 1}));
  const auto* inner = static_cast<const RENDER_DL_ENTRY*>(second->sublist->first);
  EXPECT_EQ(inner->object, b);
  EXPECT_EQ(inner->identifier, 3);
  EXPECT_EQ(inner->sublist, nullptr);
  BLENDCOMP_display_list_free(&list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(BLENDCOMP_display_list_new(nullptr), nullptr);

  // Drawn as they are (flag 0): the pair, then the moved object.
  Protocol(kBox, 2, 1);
  ICT_Image* image = blendcomp_render_objects(items.list, 0);
  ASSERT_NE(image, nullptr);
  const Planes got = Read(image);
  EXPECT_EQ(got, Direct(kBox, 2, false, [&] {
              RENDER_attribute_of(a, aFill);
              dbtrafo_push_object(shift);
              RENDER_object(b);
              dbtrafo_pop();
            }));
  EXPECT_GT(Marked(got), 200);
  ICT_delete(&image);
  OBJ_delete(&a);
  OBJ_delete(&b);
}

// A source set for the next render is what a render operation given none draws, by its kind,
// as the operation given that source draws it; the render uses it up, and a reset clears it.
TEST_F(BlendRender, ASourceSetForTheNextRenderIsDrawnByAnOperationGivenNone) {
  OBJ* page = PAGE_new(1);
  OBJ* layer = OBJ_first_child(page);
  OBJ* top = CNTOBJ_new_rectangle(6.1, 4.7, 9.5, 12.3);
  ATTR* topFill = Fill(top, Solid(INKDB_process_ink("C"), 0.8));
  Stroke(top, Solid(INKDB_process_ink("K"), 1), 1.0f);
  OBJ* bottom = CNTOBJ_new_rectangle(1.3, 2.2, 14.4, 8.9);
  Fill(bottom, Solid(spot, 0.6));
  OBJ_insert_last(layer, top);
  OBJ_insert_last(layer, bottom);
  DOC_add_page(doc, page, 0);
  Items filled, whole;
  filled.Add(BLENDCOMP_item_new_simple(topFill, nullptr, nullptr, top, 0, 0, 0));
  whole.Add(BLENDCOMP_item_new_simple(nullptr, nullptr, nullptr, top, 0, 0, 0));
  struct Case {
    const char* name;
    int kind;
    SGL* items;
    std::function<ICT_Image*()> withNone;
    std::function<ICT_Image*()> given;
  };
  const Case cases[] = {
      {"an object with its fill", 7, filled.list, [] { return blendcomp_render_source(nullptr, nullptr); },
       [&] { return blendcomp_render_source(top, topFill); }},
      {"the fill by the attribute name", 7, filled.list, [] { return blendcomp_render_attribute(nullptr, nullptr); },
       [&] { return blendcomp_render_attribute(top, topFill); }},
      {"the backdrop up to the object", 1, whole.list, [] { return blendcomp_render_object(nullptr, nullptr); },
       [&] { return blendcomp_render_object(top, nullptr); }},
      {"its family", 2, whole.list, [] { return blendcomp_render_selected_object(nullptr, nullptr); },
       [&] { return blendcomp_render_selected_object(top, nullptr); }},
      {"the page", 3, nullptr, [] { return blendcomp_render_source(nullptr, nullptr); },
       [] { return blendcomp_render_page(); }},
      {"the items as they are", 6, filled.list, [] { return blendcomp_render_objects(nullptr, 1); },
       [&] { return blendcomp_render_objects(filled.list, 0); }},
      {"the items in the mask form", 5, filled.list, [] { return blendcomp_render_source(nullptr, nullptr); },
       [&] { return blendcomp_render_objects(filled.list, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Protocol(kBox, 2, 1);
    ICT_Image* expected = c.given();
    ASSERT_NE(expected, nullptr);
    blendcomp_set_source(c.kind, c.items);
    EXPECT_EQ(blendcomp_settings()->sourceKind, c.kind);
    ICT_Image* image = c.withNone();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Differences(Read(image), Read(expected)), "");
    // Used up: the next render given none takes no set source.
    EXPECT_EQ(blendcomp_settings()->sourceKind, 0);
    EXPECT_EQ(blendcomp_settings()->sourceObjects, nullptr);
    ICT_delete(&image);
    ICT_delete(&expected);
  }
  // The pairs of the items' attributes and objects: the fill alone.
  Protocol(kBox, 2, 1);
  blendcomp_set_source(4, filled.list);
  ICT_Image* pairs = blendcomp_render_source(nullptr, nullptr);
  ASSERT_NE(pairs, nullptr);
  EXPECT_GT(Marked(Read(pairs)), 100);
  ICT_delete(&pairs);
  // A reset clears the source; a kind the render composer has not, or items missing, give none.
  Protocol(kBox, 2, 1);
  blendcomp_set_source(7, filled.list);
  blendcomp_reset();
  EXPECT_EQ(blendcomp_render_source(nullptr, nullptr), nullptr);
  for (const int kind : {9, 7, 6}) {
    Protocol(kBox, 2, 1);
    blendcomp_set_source(kind, kind == 9 ? filled.list : nullptr);
    EXPECT_EQ(blendcomp_render_source(nullptr, nullptr), nullptr) << kind;
    EXPECT_EQ(blendcomp_settings()->sourceKind, 0) << kind;
  }
}

// A blend through the list mode: the render job gives what the renderer draws of the same
// objects, and a clip object before it in the list (a shape with a mask attribute) cuts it to
// the shape, inside exactly as drawn whole, outside nothing. The coverage source reaches the
// composer as its mask mode, object and attribute: the job equals a composer given them.
TEST_F(BlendRender, RenderObjectsComposeABlendAsTheRendererAndAClipCutsIt) {
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(1.2, 1.3, 4, 3));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(12.4, 9.1, 6, 8));
  BLO_set_count(blend, 5);
  ATTR* fill = Fill(blend, Solid(spot, 0.7));
  BLO_update_cache(blend);
  ASSERT_GT(BLO_cache_count(blend), 2);
  // The renderer draws a blend as its steps: the expansion's group of steps with their fills.
  OBJ* steps = BLOTOOLS_expand(blend, fill, 0);
  ASSERT_NE(steps, nullptr);
  ASSERT_GT(OBJ_child_count(steps), 2);
  Items plain;
  plain.Add(BLENDCOMP_item_new_simple(nullptr, nullptr, nullptr, steps, 0, 0, 0));
  Protocol(kBox, 2, 1);
  ICT_Image* image = blendcomp_render_objects(plain.list, 0);
  ASSERT_NE(image, nullptr);
  const Planes whole = Read(image);
  ICT_delete(&image);
  EXPECT_EQ(Differences(whole, Direct(kBox, 2, false, [&] { RENDER_object(steps); })), "");
  EXPECT_GT(Marked(whole), 200);
  // The same pixels as the blend composer's union of the steps painted once.
  Protocol(kBox, 2, 1);
  image = blendcomp_render_blend(blend, fill);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Differences(whole, Read(image)), "");
  ICT_delete(&image);

  // The clip covers x 3 .. 11, y 2 .. 12: pixel columns 6 .. 21 and rows 4 .. 23 at 2 per mm.
  OBJ* clip = CNTOBJ_new_rectangle(3, 2, 8, 10);
  ATTR* mask = FILLMASK_new();
  OBJ_append_attribute(clip, mask);
  Items clipped;
  clipped.Add(BLENDCOMP_item_new_simple(mask, nullptr, nullptr, clip, 0, 0, 0));
  clipped.Add(BLENDCOMP_item_new_simple(nullptr, nullptr, nullptr, steps, 0, 0, 0));
  Protocol(kBox, 2, 1);
  image = blendcomp_render_objects(clipped.list, 0);
  ASSERT_NE(image, nullptr);
  const Planes cut = Read(image);
  ICT_delete(&image);
  EXPECT_EQ(Differences(cut, Direct(kBox, 2, false,
                                    [&] {
                                      RENDER_attribute_of(clip, mask);
                                      RENDER_object(steps);
                                    })),
            "");
  int inside = 0, cutAway = 0;
  for (std::size_t p = 0; p < cut.size(); ++p)
    for (int r = 0; r < 40; ++r)
      for (int c = 0; c < 40; ++c) {
        const std::size_t i = std::size_t(r) * 40 + std::size_t(c);
        if (r >= 4 && r <= 23 && c >= 6 && c <= 21) {
          ASSERT_EQ(cut[p][i], whole[p][i]) << p << " " << r << "," << c;
          inside += cut[p][i] != 0;
        } else {
          ASSERT_EQ(cut[p][i], 0) << p << " " << r << "," << c;
          cutAway += whole[p][i] != 0;
        }
      }
  EXPECT_GT(inside, 50);
  EXPECT_GT(cutAway, 50);

  // Coverage mode 5 with a shape: at two subsamples a pixel the job averages only the
  // subsamples the shape covers, as a composer given the mode and the shape does, and unlike the
  // composition without it.
  OBJ* shape = CNTOBJ_new_rectangle(4.3, 3.6, 7.9, 6.2);
  Fill(shape, Solid(spot, 1));
  const auto compose = [&](int mode) {
    Protocol(kBox, 2, 1);
    blendcomp_set_oversampling(1);
    blendcomp_set_coverage(mode, mode ? shape : nullptr, nullptr);
    ICT_Image* got = blendcomp_render_objects(plain.list, 0);
    EXPECT_NE(got, nullptr);
    Planes planes = got ? Read(got) : Planes{};
    ICT_delete(&got);
    return planes;
  };
  const Planes withShape = compose(5), without = compose(0);
  SGL* list = BLENDCOMP_display_list_new(plain.list);
  LWQ_TRenderComposer given;
  given.SetDisplayList(list, 0);
  given.SetMask(5, shape, nullptr);
  given.SetTargetFlag(1);
  given.SetMaskFlag(1);
  Protocol(kBox, 2, 1);
  blendcomp_set_oversampling(1);
  given.SetSeparations(blendcomp_params()->separations);
  ICT_Image* reference = LWQ_TCtFactory(*blendcomp_params()).Compose(&given);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(Differences(withShape, Read(reference)), "");
  EXPECT_NE(Differences(withShape, without), "");
  ICT_delete(&reference);
  BLENDCOMP_display_list_free(&list);
  OBJ_delete(&shape);
  OBJ_delete(&clip);
  OBJ_delete(&steps);
  OBJ_delete(&blend);
}

// The render job: a parameter set's one composition, run once and freed on every path.
TEST_F(BlendRender, RenderJobsComposeOnceAndFreeWhatTheyHold) {
  EXPECT_EQ(LWQ_RenderJobNew(nullptr), nullptr);
  LWQ_RenderJobFree(nullptr);
  LWQ_TRenderJob* none = nullptr;
  LWQ_RenderJobFree(&none);
  OBJ* o = CNTOBJ_new_rectangle(5, 5, 10, 10);
  Fill(o, Solid(spot, 0.6));
  COMPOSE_PARAMS params;
  params.SetSeparations(SEP_list(SEP_get_mode()));
  params.SetResolution(2);
  params.SetBox(kBox);
  LWQ_TRenderComposer composer;
  composer.SetAttribute(o, nullptr);
  composer.SetSeparations(params.separations);
  LWQ_TRenderJob* job = LWQ_RenderJobNew(&params);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(LWQ_RenderJobRun(job, nullptr), nullptr);  // no composer: nothing, the job unspent
  ICT_Image* image = LWQ_RenderJobRun(job, &composer);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Read(image), Direct(kBox, 2, false, [&] { RENDER_object(o); }));
  EXPECT_EQ(LWQ_RenderJobRun(job, &composer), nullptr);  // once
  LWQ_RenderJobFree(&job);
  EXPECT_EQ(job, nullptr);
  ICT_delete(&image);
  // A set without an area gives no image; a job not run frees the image it made.
  COMPOSE_PARAMS empty;
  job = LWQ_RenderJobNew(&empty);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(LWQ_RenderJobRun(job, &composer), nullptr);
  LWQ_RenderJobFree(&job);
  job = LWQ_RenderJobNew(&params);
  LWQ_RenderJobFree(&job);
  EXPECT_EQ(LWQ_RenderJobRun(nullptr, &composer), nullptr);
  OBJ_delete(&o);
}

// Fills every pixel of the band with a value of its position.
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

TEST_F(BlendRender, APlacedCtImageComesBackThroughTheWarpComposer) {
  // A one-plane internal image over 20 x 10 mm at 2 pixels per millimetre, placed at the origin.
  COMPOSE_PARAMS p;
  p.SetBox(LWQ_FBox{0, 20, 0, 10});
  p.SetResolution(2);
  p.SetImageMode(0);
  Positions positions;
  ICT_Image* source = LWQ_TCtFactory(p).Compose(&positions);
  ASSERT_NE(source, nullptr);
  const Planes expected = Read(source);
  OBJ* definition = CTDEF_new_from_image(source);
  ASSERT_NE(definition, nullptr);
  ASSERT_EQ(CTDEF_has_data(definition), 1);
  const LWQ_TMatrix at{};
  OBJ* placed = CTOBJ_new(&at, definition);
  for (OBJ* given : {placed, definition}) {
    Protocol(LWQ_FBox{0, 20, 0, 10}, 2, 4);
    ICT_Image* image = blendcomp_render_ctobject(given);
    ASSERT_NE(image, nullptr);
    // The definition's own plane (mode 0), no object list, and no ink list left behind.
    EXPECT_EQ(ICT_get_planes(image), 1);
    EXPECT_EQ(Read(image), expected);
    EXPECT_EQ(blendcomp_params()->separations, nullptr);
    EXPECT_EQ(blendcomp_params()->inks, nullptr);
    ICT_delete(&image);
  }
  OBJ_delete(&placed);
}

TEST_F(BlendRender, AnObjectRasterisedIntoACtObjectIsThePaintTheRendererDrawsOverItsBox) {
  // The object's box snapped outward at the document's CT resolution is the CT object's frame;
  // its planes (one per separation the paint needs, an alpha plane for a transparent paint) are
  // what the renderer draws of the attribute's paint over that frame.
  DOC_set_ct_ppmm(doc, 3.0);
  OBJ* o = CNTOBJ_new_rectangle(2.1, 3.3, 12.7, 9.4);
  ATTR* transparent = Fill(o, Solid(spot, 0.7));
  ATTR_get_paint_ref(transparent)->opacity = 0.5f;
  ATTR* opaque = Fill(o, Solid(spot, 0.35));
  LWQ_FBox expectedBox{};
  BOX_get_bbox(&expectedBox, o);
  blendcomp_params()->SetResolution(3.0);
  blendcomp_snap_box(&expectedBox, 0);
  struct Case {
    const char* name;
    ATTR* attribute;
    bool alpha;
  };
  for (const Case& c : {Case{"transparent", transparent, true}, Case{"opaque", opaque, false}}) {
    SCOPED_TRACE(c.name);
    const int sepMode = SEP_get_mode(), depth = LWQ_ExceptionModeDepth();
    OBJ* ct = nullptr;
    ASSERT_EQ(RaisedBy([&] { ct = OBJ_render_to_ct(o, c.attribute, 1); }), 0);
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(SEP_get_mode(), sepMode);
    EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
    ASSERT_TRUE(OBJ_is_ctobj(ct));
    const LWQ_TMatrix& m = CTOBJ_of(ct)->matrix;
    EXPECT_FLOAT_EQ(float(m.tx), expectedBox.xmin);
    EXPECT_FLOAT_EQ(float(m.ty), expectedBox.ymin);
    EXPECT_DOUBLE_EQ(m.a, 1.0);
    EXPECT_DOUBLE_EQ(m.d, 1.0);
    ATTR* fill = OBJ_get_attributes(ct);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(ATTR_is_fillpaint(fill), 1);
    ASSERT_NE(ATTR_get_paint_ref(fill)->paint, nullptr);
    EXPECT_EQ(PAI_equal(ATTR_get_paint_ref(fill)->paint, PTB_get_nil_paint()), 1);
    ICT_Image* image = CTDEF_get_image(CTOBJ_of(ct)->definition);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ((ICT_get_mode(image) & ICT_MODE_ALPHA) != 0, c.alpha);
    EXPECT_EQ(ICT_get_colour_planes(image), 1);  // the spot's separation only
    // Its one channel prints on the separation it was rendered into: the definition's own ink
    // is the spot, so the object needs no channel map of its own.
    INK** own = CTDEF_get_ink(CTOBJ_of(ct)->definition, 0);
    ASSERT_TRUE(own && *own);
    EXPECT_EQ(INK_equal(*own, spot), 1);
    EXPECT_EQ(CTOBJ_has_channel_paints(ct), 0);
    // The renderer fills the frame with the attribute's paint, as a rectangle of the frame.
    OBJ* frame = CNTOBJ_new_rectangle(expectedBox.xmin, expectedBox.ymin, expectedBox.xmax, expectedBox.ymax);
    ATTR* same = ATTR_copy(c.attribute);
    OBJ_append_attribute(frame, same);
    PTRA* spotOnly = PTRA_new(1);
    PTRA_push(spotOnly, SEP_of_ink(spot, 1));
    const int saved = SEP_set_mode(1);
    Planes direct = Direct(expectedBox, 3.0, c.alpha, [&] { RENDER_attribute_of(frame, same); });
    SEP_set_mode(saved);
    // The direct output holds every separation of the mode: the spot's is the one rasterised.
    const int index = PTRA_index_of(SEP_list(1), SEP_of_ink(spot, 1));
    ASSERT_GE(index, 0);
    Planes spotPlanes{direct[std::size_t(index)]};
    if (c.alpha) spotPlanes.push_back(direct.back());
    const Planes got = Read(image);
    EXPECT_EQ(Differences(got, spotPlanes), "");
    EXPECT_GT(Marked(got), 200);
    PTRA_delete(&spotOnly);
    OBJ_delete(&frame);
    OBJ_delete(&ct);
  }
  OBJ_delete(&o);
}

TEST_F(BlendRender, RasterisingWithoutASeparationRaisesAndRestoresTheModes) {
  // An object without paint in a table of no active inks: no separation anywhere.
  OBJ* o = CNTOBJ_new_rectangle(1, 1, 4, 4);
  SEP_set_mode(0);
  INKDB_deactivate_all();
  SEP_rebuild();
  const int depth = LWQ_ExceptionModeDepth();
  OBJ* ct = nullptr;
  EXPECT_EQ(RaisedBy([&] { ct = OBJ_render_to_ct(o, nullptr, 1); }), 4398);
  EXPECT_EQ(ct, nullptr);
  EXPECT_EQ(SEP_get_requested_mode(), 0);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  EXPECT_EQ(OBJ_render_to_ct(nullptr, nullptr, 1), nullptr);
  OBJ_delete(&o);
}

TEST_F(BlendRender, ATransparentAttributesAlphaMaskIsTheRenderersOpacityDrawing) {
  // Opacity 0.8 times an alpha vignette from 0.1 to 0.9 across the object.
  OBJ* o = CNTOBJ_new_rectangle(2.1, 3.3, 12.7, 9.4);
  ATTR* a = Fill(o, Solid(spot, 1));
  PAINTREF* r = ATTR_get_paint_ref(a);
  r->opacity = 0.8f;
  r->alpha_vignette = LinearOpacity(0.1, 0.9, LWQ_FPoint{2, 0}, LWQ_FPoint{13, 0});
  PAINTREF_empty_cache(r);
  LWQ_FBox box{1.7f, 14.2f, 2.6f, 11.1f};
  PAINTREF out;
  PAINTREF_init(&out);
  // The vignette drawing's noise starts from its seed for each of the two drawings.
  VIG_noise_reseed();
  ASSERT_EQ(ATTR_make_alpha_mask(a, &box, 2, &out), 1);
  const ALFVIG* mask = static_cast<const ALFVIG*>(out.alpha_vignette);
  ASSERT_NE(mask, nullptr);
  ICT_Image* image = CTDEF_get_image(VIG_get_ct_definition(mask->vignette));
  ASSERT_NE(image, nullptr);
  // The box is given back snapped: the mask's pixels are the renderer's opacity over it.
  VIG_noise_reseed();
  const std::vector<std::uint8_t> direct =
      DirectOpacity(box, 2, [&](LWQ_TBitmap* plane) { RENDER_paint_mask_bitmap(plane, o, a, 1.0); });
  const Planes got = Read(image);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Differences(got, Planes{direct}), "");
  // The opacity varies along the vignette.
  int columns = 0, rows = 0;
  Grid(box, 2, &rows, &columns);
  const std::size_t middle = std::size_t(rows / 2) * std::size_t(columns);
  EXPECT_LT(got[0][middle + 6], got[0][middle + std::size_t(columns) - 6]);
  PAINTREF_clear(&out);
  // The attribute's transparency mask by the driver's own name: its opacity over the object's
  // coverage, as the alpha composer draws it without a vignette of the caller's.
  Protocol(box, 2, 0);
  VIG_noise_reseed();
  ICT_Image* alpha = blendcomp_render_alpha(o, a, nullptr);
  Protocol(box, 2, 0);
  VIG_noise_reseed();
  ICT_Image* mask2 = blendcomp_render_mask(o, a);
  ASSERT_NE(alpha, nullptr);
  ASSERT_NE(mask2, nullptr);
  EXPECT_EQ(Read(mask2), Read(alpha));
  ICT_delete(&alpha);
  ICT_delete(&mask2);

  // Into a given alpha vignette: its own opacity drawn over the box. With blends the object
  // masks it: its covered pixels and those away from it are the renderer's drawing with the
  // mask option, the ring of uncovered pixels next to it takes its covered neighbours.
  for (const int withBlends : {0, 1}) {
    SCOPED_TRACE(withBlends);
    ALFVIG* given = LinearOpacity(0.2, 1.0, LWQ_FPoint{0, 3}, LWQ_FPoint{0, 10});
    ALFVIG* twin = LinearOpacity(0.2, 1.0, LWQ_FPoint{0, 3}, LWQ_FPoint{0, 10});
    LWQ_FBox again{1.7f, 14.2f, 2.6f, 11.1f};
    VIG_noise_reseed();
    ASSERT_EQ(ALFVIG_render_mask(o, a, &again, 2, given, withBlends), 1);
    VIG_noise_reseed();
    const std::vector<std::uint8_t> reference = DirectOpacity(again, 2, [&](LWQ_TBitmap* plane) {
      if (withBlends) RENDER_set_option(1);
      RENDER_alpha_vignette_mask_bitmap(plane, o, a, twin);
    });
    ICT_Image* rendered = CTDEF_get_image(VIG_get_ct_definition(given->vignette));
    ASSERT_NE(rendered, nullptr);
    const std::vector<std::uint8_t> plane = Read(rendered)[0];
    ASSERT_EQ(plane.size(), reference.size());
    int cols = 0, rws = 0;
    const LWQ_TMatrix m = Grid(again, 2, &rws, &cols);
    // The object's pixels: (2.1, 3.3) .. (14.8, 12.7) on the grid.
    const double c0 = 2.1 * m.a + m.tx, c1 = 14.8 * m.a + m.tx, r0 = 3.3 * m.d + m.ty, r1 = 12.7 * m.d + m.ty;
    int compared = 0;
    for (int r = 0; r < rws; ++r)
      for (int c = 0; c < cols; ++c) {
        const bool inside =
            c >= std::ceil(c0) && c + 1 <= std::floor(c1) && r >= std::ceil(r0) && r + 1 <= std::floor(r1);
        const bool away = c + 2 < c0 || c > c1 + 2 || r + 2 < r0 || r > r1 + 2;
        if (!withBlends || inside || away) {
          ++compared;
          EXPECT_EQ(plane[std::size_t(r) * cols + c], reference[std::size_t(r) * cols + c]) << r << " " << c;
        }
      }
    EXPECT_GT(compared, 100);
    // The uncovered row just above the object takes the covered row below it.
    if (withBlends) {
      const int above = int(std::floor(r0));
      for (int c = int(std::ceil(c0)) + 1; c < cols - 1 && c + 1 < c1; ++c)
        EXPECT_EQ(plane[std::size_t(above) * cols + c], plane[std::size_t(above + 1) * cols + c]) << c;
    }
    ALFVIG_delete(&twin);
    ALFVIG_delete(&given);
  }
  OBJ_delete(&o);
}

// The area of the closed contours (flattened).
double Area(OBJ* o) {
  double total = 0;
  OBJ_ITER it{};
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, o);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    OBJ* flat = CNT_flatten(c, 0.001);
    double a = 0;
    CNT_SEG_ITER si;
    CNT_SEGMENT seg;
    CNT_seg_iter_init(&si, flat);
    while (CNT_seg_iter_next(&si, &seg)) a += double(seg.p[0].x) * seg.p[1].y - double(seg.p[1].x) * seg.p[0].y;
    OBJ_delete(&flat);
    total += a / 2;
  }
  return std::fabs(total);
}

TEST_F(BlendRender, AStrokeVignetteVariesTheWidthAlongTheStroke) {
  // A 20 mm line stroked 2 mm wide; along a stroke vignette from 0.5 to 1 over its length the
  // half width runs from 0.5 to 1 mm: the body's area is 30, not 40.
  OBJ* line = CNTOBJ_new();
  OBJ* c = CNT_new_vector(2);
  CNT_moveto(c, LWQ_FPoint{0, 0});
  CNT_lineto(c, LWQ_FPoint{20, 0});
  CNTOBJ_append_contour(line, c);
  STROKE s;
  STROKE_reset(&s);
  s.width = 2;
  struct Case {
    bool vignette;
    double area;
  };
  // Round caps: half discs of the end widths.
  const double plain = 40 + M_PI, varying = 30 + M_PI * (0.5 * 0.5 + 1.0) / 2;
  for (const Case& k : {Case{false, plain}, Case{true, varying}, Case{false, plain}}) {
    SCOPED_TRACE(k.vignette);
    if (k.vignette) s.width_vignette = LinearOpacity(0.5, 1.0, LWQ_FPoint{0, 0}, LWQ_FPoint{20, 0});
    OBJ* outline = CNO_stroke_outline(line, &s, 0.001);
    ASSERT_NE(outline, nullptr);
    EXPECT_NEAR(Area(outline), k.area, 0.05);
    OBJ_delete(&outline);
    // The set-up's width profile goes with the stroke's end: the next plain stroke is plain.
    if (k.vignette) {
      STROKE_free_contents(&s);
      STROKE_reset(&s);
      s.width = 2;
    }
  }
  OBJ_delete(&line);
}

}  // namespace
