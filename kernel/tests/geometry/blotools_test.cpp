// Blend-object tools: attributes at a step's ratio (stroke width vignettes, vignette paints and
// their opacity), the vector expansion of normal and spread blends (the steps equal to the
// blend's in-betweens; disjoint steps that do not overlap), the outline, the step lists and the
// blend class's expansion entry.
#include "geometry/blotools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry/offset.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "compositing/ict.h"
#include "compositing/logmark.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "geometry/pointref.h"
#include "geometry/setop_i.h"
#include "kernel_test_util.h"
#include "model/alfvig.h"
#include "model/blendobj.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/inkdb.h"
#include "model/logger.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/vigpai.h"
#include "reuse/reuse_msg.h"
#include "setop_objects.h"
#include "tools/attrtools.h"
#include "tools/contour.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

using setoptest::Contour;

class BlendTools : public setoptest::TObjectTest {
 protected:
  void SetUp() override {
    TObjectTest::SetUp();
    INKDB_init();
    doc = DOC_new(1);
    DOC_of(doc)->ink_table = INKDB_table();
    KRN_set_current_document(doc);
    DOC_reset_paint_table(doc);
    cyan = INKDB_process_ink("C");
    BLO_set_offset_engine(nullptr);
  }
  void TearDown() override {
    TObjectTest::TearDown();
    BLO_set_offset_engine(nullptr);
    KRN_set_current_document(nullptr);
    DOC_delete(&doc);
    INKDB_exit();
    SEP_exit();
    INK_reset_settings_for_tests();
  }
  PAINT_HANDLE* Solid(double tint, double opacity = 1.0) {
    PAINT_HANDLE* h = SOLID_new_handle(cyan, tint);
    SOLID_of(h->paint)->opacity = opacity;
    return h;
  }
  // A fill whose paint is a cyan vignette from tint a to tint b (both stops of the opacity).
  ATTR* VignetteFill(double a, double b, double opacity = 1.0) {
    PAINT_HANDLE* s = Solid(a, opacity);
    PAINT_HANDLE* e = Solid(b, opacity);
    ATTR* fill = FILLPAINT_new_with(PAI_handle_new(VIGPAI_new_two_stops(s, e)));
    PAI_handle_delete(&s);
    PAI_handle_delete(&e);
    return fill;
  }
  double Tint(ATTR* a) { return SOLID_tint_of(PAI_handle_solid(ATTR_get_paint_ref(a)->paint), cyan); }
  OBJ* doc = nullptr;
  INK* cyan = nullptr;
};

// A closed square contour.
OBJ* Square(double x, double y, double side) {
  OBJ* c = CNT_new_vector(4);
  CNT_moveto(c, LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)});
  CNT_lineto(c, LWQ_FPoint{static_cast<float>(x + side), static_cast<float>(y)});
  CNT_lineto(c, LWQ_FPoint{static_cast<float>(x + side), static_cast<float>(y + side)});
  CNT_lineto(c, LWQ_FPoint{static_cast<float>(x), static_cast<float>(y + side)});
  CNT_close(c);
  return c;
}

// Concentric squares: sides 2 (centred on (5, 5)) to 10 with three in-betweens, sides 2, 4, 6,
// 8, 10 at the ratios 0, 1/4, 1/2, 3/4, 1.
OBJ* SquareBlend() {
  OBJ* b = BLO_new();
  OBJ_insert_last(b, Square(4, 4, 2));
  OBJ_insert_last(b, Square(0, 0, 10));
  BLO_set_count(b, 3);
  return b;
}

double Area(OBJ* o);
std::vector<OBJ*> Leaves(OBJ* o);

// The area of the painted pieces.
double PaintedArea(OBJ* o) {
  double a = 0;
  for (OBJ* l : Leaves(o)) a += Area(l);
  return a;
}

double Area(OBJ* o) {
  double a = 0;
  if (OBJ_is_cntobj(o)) {
    // Holes run against their outer contour in the planar map's output.
    for (const Contour& c : setoptest::Read(o)) a += setoptest::SignedArea(c);
    return std::fabs(a);
  }
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) a += Area(c);
  return a;
}

// The painted contour objects of a result (a merge's result also holds the unpainted pieces).
std::vector<OBJ*> Leaves(OBJ* o) {
  std::vector<OBJ*> out;
  if (OBJ_is_cntobj(o)) {
    ATTR* a = OBJ_get_attributes(o);
    if (a && ATTR_get_paint_ref(a)) return {o};
    return {};
  }
  for (OBJ* c = OBJ_first_child(o); c; c = c->next)
    for (OBJ* l : Leaves(c)) out.push_back(l);
  return out;
}

std::vector<OBJ*> Steps(OBJ* blend) {
  std::vector<OBJ*> out;
  OBJ_ITER it;
  BLO_step_iter_first(&it, blend);
  OBJ* s = nullptr;
  while (BLO_step_iter_next(&it, &s)) out.push_back(s);
  return out;
}

std::vector<OBJ*> Objects(SGL* list) { return SGL_objects(list); }

TEST_F(BlendTools, StepAttributesTakeTheirRatio) {
  // A stroke width vignette from 1 to 0.5: the last step has half the width, and no vignette.
  ATTR* stroke = STROKEPAINT_new();
  STROKEPAINT_get_stroke(stroke)->width = 2.0f;
  STROKEPAINT_get_stroke(stroke)->width_vignette = ALFVIG_new(1.0, 0.5);
  for (const auto& [x, width] : {std::pair{0.0, 2.0}, {0.5, 1.5}, {1.0, 1.0}}) {
    ATTR* a = BLOTOOLS_attribute_at(stroke, x);
    EXPECT_FLOAT_EQ(STROKEPAINT_get_stroke(a)->width, static_cast<float>(width)) << x;
    EXPECT_EQ(STROKEPAINT_get_stroke(a)->width_vignette, nullptr);
    ATTR_delete(&a);
  }
  EXPECT_NE(STROKEPAINT_get_stroke(stroke)->width_vignette, nullptr);  // the source keeps it
  ATTR_delete(&stroke);

  // A vignette paint becomes its colour at the ratio; a stop opacity of 0.5 halves the paint
  // reference's opacity and leaves the SOLID opaque.
  ATTR* fill = VignetteFill(0.2, 1.0, 0.5);
  ATTR_get_paint_ref(fill)->opacity = 0.8f;
  EXPECT_EQ(BLOTOOLS_paint_is_plain(fill), 0);
  for (const auto& [x, tint] : {std::pair{0.0, 0.2}, {0.5, 0.6}, {1.0, 1.0}}) {
    for (ATTR* a : {BLOTOOLS_attribute_at(fill, x), BLOTOOLS_fill_at(fill, x)}) {
      EXPECT_EQ(ATTR_is_fillpaint(a), 1);
      EXPECT_EQ(BLOTOOLS_paint_is_plain(a), 1);
      EXPECT_NEAR(Tint(a), tint, 1e-6) << x;
      EXPECT_NEAR(ATTR_get_paint_ref(a)->opacity, 0.4, 1e-6);
      EXPECT_DOUBLE_EQ(SOLID_of(PAI_handle_solid(ATTR_get_paint_ref(a)->paint))->opacity, 1.0);
      ATTR_delete(&a);
    }
  }
  ATTR_delete(&fill);
}

TEST_F(BlendTools, AVignettePaintGivesItsColourAtARatio) {
  ATTR* fill = VignetteFill(0.2, 1.0, 0.5);
  PAINT* vignette = PAI_handle_vignette(ATTR_get_paint_ref(fill)->paint);
  ASSERT_NE(vignette, nullptr);
  // Ratios outside 0..1 take the end colours; the SOLID keeps the stops' opacity.
  for (const auto& [x, tint] : {std::pair{0.0, 0.2}, {0.25, 0.4}, {0.5, 0.6}, {1.0, 1.0}, {-1.0, 0.2}, {2.0, 1.0}}) {
    PAINT_HANDLE* colour = PAINT_vignette_at(vignette, x);
    ASSERT_NE(colour, nullptr) << x;
    PAINT* solid = PAI_handle_solid(colour);
    ASSERT_NE(solid, nullptr) << x;
    EXPECT_NEAR(SOLID_tint_of(solid, cyan), tint, 1e-6) << x;
    EXPECT_DOUBLE_EQ(SOLID_of(solid)->opacity, 0.5) << x;
    PAI_handle_delete(&colour);
  }
  PAINT_HANDLE* plain = Solid(0.3);
  EXPECT_EQ(PAINT_vignette_at(plain->paint, 0.5), nullptr);
  EXPECT_EQ(PAINT_vignette_at(nullptr, 0.5), nullptr);
  PAI_handle_delete(&plain);
  ATTR_delete(&fill);
}

TEST_F(BlendTools, VectorExpansionIsTheInbetweensWithTheirPaints) {
  OBJ* blend = Keep(SquareBlend());
  ATTR* fill = VignetteFill(0.2, 1.0);
  OBJ_append_attribute(blend, fill);
  OBJ* group = Keep(BLOTOOLS_expand(blend, fill, 0));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(OBJ_is_combi(group), 1);
  const std::vector<OBJ*> steps = Steps(blend);
  ASSERT_EQ(steps.size(), 5u);
  ASSERT_EQ(OBJ_child_count(group), 5);
  // Each later step in front of the earlier ones (a group draws its last child first), as the
  // renderer draws the blend: the first child is the last step.
  int i = 4;
  for (OBJ* c = OBJ_first_child(group); c; c = c->next, --i) {
    EXPECT_EQ(setoptest::Dump(c), setoptest::Dump(steps[i])) << i;  // the in-between itself
    const double side = 2.0 + 2.0 * i;
    EXPECT_NEAR(Area(c), side * side, 1e-4);
    ASSERT_NE(OBJ_get_attributes(c), nullptr);
    EXPECT_NEAR(Tint(OBJ_get_attributes(c)), 0.2 + 0.8 * i / 4.0, 1e-6) << i;
  }
  // The blend class's expansion is the same, for a non-blend and without attribute null.
  OBJ* derived = Keep(BLO_expand_objects(blend, fill));
  EXPECT_EQ(OBJ_child_count(derived), 5);
  EXPECT_EQ(BLOTOOLS_expand(steps[0], fill, 0), nullptr);
  EXPECT_EQ(BLOTOOLS_expand(blend, nullptr, 0), nullptr);
}

// Concentric squares from side 10 down to 2 (centred on (5, 5)), sides 10, 8, 6, 4, 2 at the
// ratios 0, 1/4, 1/2, 3/4, 1.
OBJ* ShrinkingSquareBlend() {
  OBJ* b = BLO_new();
  OBJ_insert_last(b, Square(0, 0, 10));
  OBJ_insert_last(b, Square(4, 4, 2));
  BLO_set_count(b, 3);
  return b;
}

TEST_F(BlendTools, DisjointStepsDoNotOverlap) {
  // Forced, and by a transparent paint: each step is its shape minus all later ones, the later
  // steps lying over the earlier ones as the renderer draws them.
  for (int transparent = 0; transparent < 2; ++transparent) {
    // Growing steps: the last covers all the others, which leave nothing.
    OBJ* growing = Keep(SquareBlend());
    ATTR* paint = VignetteFill(0.2, 1.0);
    if (transparent) ATTR_get_paint_ref(paint)->opacity = 0.5f;
    OBJ_append_attribute(growing, paint);
    OBJ* whole = Keep(BLOTOOLS_expand(growing, paint, transparent ? 0 : 1));
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(Leaves(whole).size(), 1u) << transparent;
    EXPECT_NEAR(Area(Leaves(whole)[0]), 100.0, 1e-3);
    EXPECT_NEAR(Tint(OBJ_get_attributes(Leaves(whole)[0])), 1.0, 1e-6);
    // Shrinking steps: each shows as the ring outside the next one.
    OBJ* blend = Keep(ShrinkingSquareBlend());
    ATTR* fill = VignetteFill(0.2, 1.0);
    if (transparent) ATTR_get_paint_ref(fill)->opacity = 0.5f;
    OBJ_append_attribute(blend, fill);
    OBJ* merged = Keep(BLOTOOLS_expand(blend, fill, transparent ? 0 : 1));
    ASSERT_NE(merged, nullptr);
    const std::vector<OBJ*> regions = Leaves(merged);
    ASSERT_EQ(regions.size(), 5u) << transparent;
    EXPECT_NEAR(PaintedArea(merged), 100.0, 1e-3);
    for (std::size_t a = 0; a < regions.size(); ++a) {
      // Step i's ring: (10 - 2i)^2 - (8 - 2i)^2, the last step its whole square of side 2.
      const double tint = Tint(OBJ_get_attributes(regions[a]));
      const double i = std::round((tint - 0.2) / 0.2);
      const double inner = i < 4 ? (8 - 2 * i) * (8 - 2 * i) : 0.0;
      EXPECT_NEAR(Area(regions[a]), (10 - 2 * i) * (10 - 2 * i) - inner, 1e-3) << tint;
      for (std::size_t b = a + 1; b < regions.size(); ++b) {
        OBJ* both = SETOP_intersection(regions[a], regions[b]);
        EXPECT_TRUE(both == nullptr || Area(both) < 1e-6) << a << " " << b;
        if (both) OBJ_delete(&both);
      }
    }
  }
}

// The blend tools give spread blends the kernel's offset engine: each step the offset of the
// blend's contours at its distance with the blend's join and miter limit (a miter join keeps
// the square's corners), the engine's joins as they were afterwards.
TEST_F(BlendTools, SpreadBlendsStepByTheKernelsOffset) {
  BLOTOOLS_install();
  OFFSET_set_joins(OFFSET_JOIN_ROUND, 4);
  OBJ* blend = Keep(BLO_new_spread(2.0, OFFSET_JOIN_MITER, 0, 4.0));
  OBJ* core = CNTOBJ_new();
  CNTOBJ_append_contour(core, Square(2, 2, 2));
  OBJ_insert_last(blend, core);
  BLO_set_count(blend, 1);  // offsets 0, 1, 2: sides 2, 4, 6
  const std::vector<OBJ*> steps = Steps(blend);
  ASSERT_EQ(steps.size(), 3u);
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(Area(steps[i]), (2.0 + 2 * i) * (2.0 + 2 * i), 1e-3) << i;
  int join = -1;
  double miter = 0;
  OFFSET_get_joins(&join, &miter);
  EXPECT_EQ(join, OFFSET_JOIN_ROUND);
  EXPECT_EQ(miter, 4);
}

TEST_F(BlendTools, SpreadBlendsExpandTheirOffsets) {
  // The offset engine stands outside the blend: a box grown by the distance.
  BLO_set_offset_engine([](OBJ* o, double d, double, int, int, double) {
    LWQ_FBox b;
    BOX_get_tight_bbox(&b, o);
    return CNTOBJ_new_rectangle(b.xmin - d, b.ymin - d, (b.xmax - b.xmin) + 2 * d, (b.ymax - b.ymin) + 2 * d);
  });
  OBJ* blend = Keep(BLO_new_spread(2.0, 0, 0, 4.0));
  OBJ* core = CNTOBJ_new();
  CNTOBJ_append_contour(core, Square(2, 2, 2));
  OBJ_insert_last(blend, core);
  BLO_set_count(blend, 1);  // offsets 0, 1, 2: sides 2, 4, 6
  ATTR* fill = VignetteFill(0.0, 1.0);
  OBJ_append_attribute(blend, fill);
  OBJ* group = Keep(BLOTOOLS_expand(blend, fill, 0));
  ASSERT_EQ(OBJ_child_count(group), 3);
  const std::vector<OBJ*> steps = Steps(blend);
  ASSERT_EQ(steps.size(), 3u);
  // The last step first: it lies over the earlier ones.
  int i = 2;
  for (OBJ* c = OBJ_first_child(group); c; c = c->next, --i) {
    EXPECT_EQ(setoptest::Dump(c), setoptest::Dump(steps[i])) << i;  // the offset itself
    EXPECT_NEAR(Area(c), (2.0 + 2 * i) * (2.0 + 2 * i), 1e-4);
    EXPECT_NEAR(Tint(OBJ_get_attributes(c)), i / 2.0, 1e-6);
  }
  // Disjoint, the widest (last) step covers the others.
  OBJ* disjoint = Keep(BLOTOOLS_expand(blend, fill, 1));
  ASSERT_EQ(Leaves(disjoint).size(), 1u);
  EXPECT_NEAR(PaintedArea(disjoint), 36.0, 1e-3);
  EXPECT_NEAR(Tint(OBJ_get_attributes(Leaves(disjoint)[0])), 1.0, 1e-6);
  // The outline: the union of all steps with a fill mask.
  OBJ* outline = Keep(BLOTOOLS_outline(blend, fill));
  ASSERT_NE(outline, nullptr);
  EXPECT_NEAR(Area(outline), 36.0, 1e-3);
  EXPECT_EQ(ATTR_is_fillmask(OBJ_get_attributes(outline)), 1);
}

TEST_F(BlendTools, StrokedStepsBecomeFilledAreas) {
  OBJ* blend = Keep(SquareBlend());
  ATTR* stroke = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), Solid(1.0));
  STROKEPAINT_get_stroke(stroke)->width = 0.5f;
  OBJ_append_attribute(blend, stroke);
  OBJ* merged = Keep(BLOTOOLS_expand(blend, stroke, 1));
  ASSERT_NE(merged, nullptr);
  const std::vector<OBJ*> rings = Leaves(merged);
  EXPECT_EQ(rings.size(), 5u);
  for (OBJ* r : rings) EXPECT_EQ(ATTR_is_fillpaint(OBJ_get_attributes(r)), 1);
  // Five separate rings of width 0.5 about the sides 2 to 10: about 2 s each (the corners as
  // the stroke engine joins them).
  OBJ* outline = Keep(BLOTOOLS_outline(blend, stroke));
  EXPECT_NEAR(Area(outline), 60.0, 1.0);
  EXPECT_NEAR(PaintedArea(merged), Area(outline), 1e-3);
}

TEST_F(BlendTools, StepListsSplitFillsAndStrokes) {
  OBJ* blend = Keep(SquareBlend());
  OBJ_append_attribute(blend, VignetteFill(0.2, 1.0));
  ATTR* stroke = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(stroke), Solid(1.0));
  OBJ_append_attribute(blend, stroke);
  for (int knockout = 0; knockout < 2; ++knockout) {
    SGL* fills = SGL_new_ptrlist();
    SGL* strokes = SGL_new_ptrlist();
    BLEND_expand_steps(blend, knockout, fills, strokes);
    const std::vector<OBJ*> f = Objects(fills), s = Objects(strokes);
    ASSERT_EQ(f.size(), 5u);
    ASSERT_EQ(s.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      const double side = 2.0 + 2.0 * i;
      const double ring = i > 0 && knockout ? side * side - (side - 2) * (side - 2) : side * side;
      EXPECT_NEAR(Area(f[i]), ring, 1e-3) << knockout << " " << i;
      EXPECT_NEAR(Area(s[i]), side * side, 1e-4);
      ASSERT_NE(OBJ_get_attributes(f[i]), nullptr);
      EXPECT_EQ(ATTR_is_fillpaint(OBJ_get_attributes(f[i])), 1);
      EXPECT_EQ(OBJ_get_attributes(f[i])->next, nullptr);
      EXPECT_NEAR(Tint(OBJ_get_attributes(f[i])), 0.2 + 0.2 * i, 1e-6);
      EXPECT_EQ(ATTR_is_strokepaint(OBJ_get_attributes(s[i])), 1);
      EXPECT_EQ(OBJ_get_attributes(s[i])->next, nullptr);
    }
    BLOTOOLS_free_steps(&fills);
    BLOTOOLS_free_steps(&strokes);
  }
  // Only strokes: the painted list takes them, the second list stays empty.
  OBJ* only = Keep(SquareBlend());
  ATTR* alone = STROKEPAINT_new();
  PAINTREF_set_paint(ATTR_get_paint_ref(alone), Solid(1.0));
  OBJ_append_attribute(only, alone);
  SGL* fills = SGL_new_ptrlist();
  SGL* strokes = SGL_new_ptrlist();
  BLOTOOLS_split_steps(only, 1, fills, strokes);
  EXPECT_EQ(SGL_count(fills), 5);
  EXPECT_EQ(SGL_count(strokes), 0);
  for (OBJ* o : Objects(fills)) EXPECT_EQ(ATTR_is_strokepaint(OBJ_get_attributes(o)), 1);
  EXPECT_NEAR(Area(Objects(fills)[4]), 100.0, 1e-4);  // no fill attribute: no knockout
  BLOTOOLS_free_steps(&fills);
  BLOTOOLS_free_steps(&strokes);
}

}  // namespace

namespace {

TEST_F(BlendTools, RasterExpansionRestoresTheModesOnEveryPath) {
  OBJ* blend = Keep(SquareBlend());
  ATTR* fill = VignetteFill(0.2, 1.0);
  OBJ_append_attribute(blend, fill);
  EXPECT_EQ(BLOTOOLS_expand_raster(blend, nullptr), nullptr);
  EXPECT_EQ(BLOTOOLS_expand_raster(Steps(blend)[0], fill), nullptr);
  // The renderer's blend composer makes the image: a group of the placed image and the
  // outline; the separation mode and the exception mode are those from before either way.
  for (int mode = 0; mode < 2; ++mode) {
    SEP_set_mode(mode);
    const int depth = LWQ_ExceptionModeDepth();
    OBJ* expanded = nullptr;
    EXPECT_EQ(setoptest::Raised([&] { expanded = BLOTOOLS_expand_raster(blend, fill); }), 0);
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(OBJ_child_count(expanded), 2);
    OBJ_delete(&expanded);
    EXPECT_EQ(SEP_get_requested_mode(), mode);
    EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  }
  SEP_set_mode(0);
  // The resolution: the document's CT setting, 12 without one.
  EXPECT_DOUBLE_EQ(BLOTOOLS_raster_resolution(blend), DOC_get_ct_ppmm(doc) > 0 ? DOC_get_ct_ppmm(doc) : 12.0);
  DOC_set_ct_ppmm(doc, 20.0);
  EXPECT_DOUBLE_EQ(BLOTOOLS_raster_resolution(blend), 20.0);
  KRN_set_current_document(nullptr);
  EXPECT_DOUBLE_EQ(BLOTOOLS_raster_resolution(blend), 12.0);
  KRN_set_current_document(doc);
}

// The raster expansion's image carries alpha exactly when the attribute's transparency kind is
// not opaque: a solid paint with its own opacity alone renders without alpha, the reference's
// opacity or a vignette of varying opacity with it.
TEST_F(BlendTools, TheRasterCarriesAlphaByTheTransparencyKind) {
  struct Case {
    const char* name;
    std::function<ATTR*()> fill;
    bool alpha;
  };
  const Case cases[] = {
      {"opaque solid", [this] { return FILLPAINT_new_with(Solid(0.5)); }, false},
      {"solid of opacity 0.5", [this] { return FILLPAINT_new_with(Solid(0.5, 0.5)); }, false},
      {"reference of opacity 0.5",
       [this] {
         ATTR* a = FILLPAINT_new_with(Solid(0.5));
         ATTR_get_paint_ref(a)->opacity = 0.5f;
         return a;
       },
       true},
      {"vignette of varying opacity",
       [this] {
         PAINT_HANDLE* s = Solid(0.2, 1.0);
         PAINT_HANDLE* e = Solid(1.0, 0.3);
         ATTR* a = FILLPAINT_new_with(PAI_handle_new(VIGPAI_new_two_stops(s, e)));
         PAI_handle_delete(&s);
         PAI_handle_delete(&e);
         return a;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* blend = Keep(SquareBlend());
    ATTR* fill = c.fill();
    OBJ_append_attribute(blend, fill);
    EXPECT_EQ(ATTR_transparency_kind(fill, nullptr) != 0, c.alpha);
    OBJ* expanded = nullptr;
    EXPECT_EQ(setoptest::Raised([&] { expanded = BLOTOOLS_expand_raster(blend, fill); }), 0);
    ASSERT_NE(expanded, nullptr);
    OBJ* placed = OBJ_first_child(expanded);
    ASSERT_TRUE(OBJ_is_ctobj(placed));
    const ICT_Image* image = CTDEF_get_image(CTOBJ_of(placed)->definition);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ((ICT_get_mode(image) & ICT_MODE_ALPHA) != 0, c.alpha);
    OBJ_delete(&expanded);
  }
}

}  // namespace

namespace {

TEST_F(BlendTools, TheBlendClassExpandsByVectorsOrByTheRasterItPrefers) {
  BLOTOOLS_install();
  OBJ* blend = Keep(SquareBlend());
  ATTR* fill = VignetteFill(0.2, 1.0);
  // The vignette of the paint (its geometry), which makes the attribute a vignette paint.
  if (!ATTR_get_paint_ref(fill)->vignette) ATTR_get_paint_ref(fill)->vignette = VIG_new();
  OBJ_append_attribute(blend, fill);
  auto expand = [&] { return OBJ_class(blend)->derived_object(blend, fill, 0, nullptr, nullptr); };
  auto firstIsImage = [](OBJ* o) { return OBJ_first_child(o) && OBJ_is_ctobj(OBJ_first_child(o)); };
  // The vectors first; a blend that prefers the raster with a vignette paint, the raster.
  for (const int prefer : {0, 1}) {
    BLO_set_prefer_composite(blend, prefer);
    OBJ* expanded = nullptr;
    EXPECT_EQ(setoptest::Raised([&] { expanded = expand(); }), 0);
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(firstIsImage(expanded), prefer == 1) << prefer;
    OBJ_delete(&expanded);
  }
  // Without the vector expansion the raster one stands in.
  BLO_set_prefer_composite(blend, 0);
  BLO_set_expanders(nullptr, &BLO_expand_composite);
  OBJ* expanded = expand();
  ASSERT_NE(expanded, nullptr);
  EXPECT_TRUE(firstIsImage(expanded));
  OBJ_delete(&expanded);
  BLO_set_expanders(nullptr, nullptr);
}

}  // namespace

namespace {

TEST_F(BlendTools, BadCoordinatesRaiseAndLeaveNothingBehind) {
  // Disjoint steps that meet a NaN area: 4297 from the set operations and no object left over
  // (the sanitizer checks).
  OBJ* second = Keep(BLO_new());
  OBJ* s0 = CNT_new_vector(4);
  CNT_moveto(s0, LWQ_FPoint{0, 0});
  CNT_lineto(s0, LWQ_FPoint{std::nanf(""), 0});
  CNT_lineto(s0, LWQ_FPoint{10, 10});
  CNT_close(s0);
  OBJ_insert_last(second, s0);
  OBJ_insert_last(second, Square(0, 0, 10));
  BLO_set_count(second, 1);
  ATTR* plain = VignetteFill(0.2, 1.0);
  OBJ_append_attribute(second, plain);
  const int depth = LWQ_ExceptionModeDepth();
  const int code = setoptest::Raised([&] {
    OBJ* r = BLOTOOLS_expand(second, plain, 1);
    if (r) OBJ_delete(&r);
  });
  EXPECT_EQ(code, 4297);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  const int outline = setoptest::Raised([&] {
    OBJ* r = BLOTOOLS_outline(second, plain);
    if (r) OBJ_delete(&r);
  });
  EXPECT_EQ(outline, 4297);
}

}  // namespace

// A link transaction by the key positions of a step blend: undo removes a link recorded as
// added; references outside any blend record nothing.
TEST_F(BlendTools, LinkTransactionsByKeyPositionsAreUndone) {
  OBJ* b = Keep(SquareBlend());
  OBJ* S = BLO_start_contour(b);
  OBJ* E = BLO_end_contour(b);
  ASSERT_NE(S, nullptr);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(BLO_add_link_by_index(b, 1, 1, 0), 1);  // not recorded: the log is off
  ASSERT_EQ(BLO_link_count(b), 1);
  LOGGER_reset_for_tests();
  LOGGER_set_enabled(1);
  OBJ_set_attached_tree(b, 1);  // records are made for blends in a document
  LOGMARK_store(1);
  PREF* a = CNT_point_ref(S, 1);
  PREF* z = CNT_point_ref(E, 1);
  const int before = LOGGER_count();
  BLOTOOLS_log_link(a, z, 1);
  EXPECT_EQ(LOGGER_count(), before + 1);
  LOGGER_undo();
  EXPECT_EQ(BLO_link_count(b), 0);  // the added link removed
  // A contour outside any blend records nothing.
  OBJ* loose = Keep(Square(20, 20, 5));
  PREF* l = CNT_point_ref(loose, 0);
  const int now = LOGGER_count();
  BLOTOOLS_log_link(l, z, 1);
  EXPECT_EQ(LOGGER_count(), now);
  PREF_free(&l);
  PREF_free(&a);
  PREF_free(&z);
  OBJ_set_attached_tree(b, 0);
  LOGGER_set_enabled(0);
  LOGGER_reset_for_tests();
}

namespace {

// What a blend transaction's undo and redo announce about the blend: 205 and 204 with it, its
// change notices (202) with their level, the paint-change notice 111 with its value.
std::vector<std::string> gHeard;
OBJ* gWatched = nullptr;
void Heard205(void* o) {
  if (o == gWatched) gHeard.push_back("205");
}
void Heard204(void* o) {
  if (o == gWatched) gHeard.push_back("204");
}
void Heard202(void* c) {
  const auto* change = static_cast<const OBJ_CHANGE*>(c);
  if (change->object == gWatched) gHeard.push_back("changed:" + std::to_string(change->level));
}
void Heard111(void* v) { gHeard.push_back("111:" + std::to_string(reinterpret_cast<std::intptr_t>(v))); }
std::string gPrintedText;
int PrintTo(const char* text) {
  gPrintedText += text;
  return 1;
}

}  // namespace

// Undo and redo of both transaction kinds announce the blend's change in the same order; the
// exchange is undone and redone; a parameter record prints "BLEND"; a detached blend records
// nothing.
TEST_F(BlendTools, TransactionsAnnounceTheirUndoAndRedoAndNeedADocument) {
  struct Case {
    const char* what;
    std::function<void(OBJ*)> change;  // the recorded change
    std::function<int(OBJ*)> value;    // what the change changes
    int before, after;
    const char* printed;  // the record's print text, null when not checked
  };
  const Case cases[] = {
      {"parameters", [](OBJ* b) { BLO_set_count(b, 7); }, &BLO_get_count, 3, 7, "BLEND\n"},
      {"link added", [](OBJ* b) { BLO_add_link_by_index(b, 1, 1, 0); }, &BLO_link_count, 0, 1, nullptr},
      {"link by key positions",
       [](OBJ* b) {
         // The link made unrecorded, then recorded as added by its key positions.
         LOGGER_set_enabled(0);
         BLO_add_link_by_index(b, 2, 2, 0);
         LOGGER_set_enabled(1);
         PREF* a = CNT_point_ref(BLO_start_contour(b), 2);
         PREF* z = CNT_point_ref(BLO_end_contour(b), 2);
         BLOTOOLS_log_link(a, z, 1);
         PREF_free(&a);
         PREF_free(&z);
       },
       &BLO_link_count, 0, 1, nullptr},
  };
  const std::vector<std::string> announced{"205", "changed:254", "changed:254", "204", "111:254"};
  for (auto [n, f] :
       {std::pair<int, MSG_handler>{205, &Heard205}, {204, &Heard204}, {202, &Heard202}, {111, &Heard111}})
    add_message_handler(n, f);
  msg_set_callback(&PrintTo);
  for (const Case& c : cases) {
    OBJ* b = Keep(SquareBlend());
    OBJ_set_attached_tree(b, 1);
    LOGGER_reset_for_tests();
    LOGGER_set_enabled(1);
    LOGMARK_store(1);
    c.change(b);
    LOG_TRANSACTION* record = LOGGER_current();
    ASSERT_NE(record, nullptr) << c.what;
    ASSERT_FALSE(LOGMARK_is_mark(record)) << c.what;
    EXPECT_EQ(c.value(b), c.after) << c.what;
    gWatched = b;
    for (const char* step : {"undo", "redo"}) {
      gHeard.clear();
      record->cls->invert(record);
      EXPECT_EQ(gHeard, announced) << c.what << " " << step;
      EXPECT_EQ(c.value(b), std::string(step) == "undo" ? c.before : c.after) << c.what << " " << step;
    }
    if (c.printed) {
      gPrintedText.clear();
      record->cls->print(record);
      EXPECT_EQ(gPrintedText, c.printed) << c.what;
    }
    gWatched = nullptr;
    LOGGER_set_enabled(0);
    LOGGER_reset_for_tests();
    OBJ_set_attached_tree(b, 0);
  }
  // A blend in no document: the changes are made, nothing is recorded.
  OBJ* loose = Keep(SquareBlend());
  LOGGER_reset_for_tests();
  LOGGER_set_enabled(1);
  LOGMARK_store(1);
  const int before = LOGGER_count();
  BLO_set_count(loose, 9);
  BLO_add_link_by_index(loose, 1, 1, 0);
  PREF* a = CNT_point_ref(BLO_start_contour(loose), 2);
  PREF* z = CNT_point_ref(BLO_end_contour(loose), 2);
  BLOTOOLS_log_link(a, z, 1);
  PREF_free(&a);
  PREF_free(&z);
  EXPECT_EQ(LOGGER_count(), before);
  EXPECT_EQ(BLO_get_count(loose), 9);
  EXPECT_EQ(BLO_link_count(loose), 1);
  LOGGER_set_enabled(0);
  LOGGER_reset_for_tests();
  KRN_reset_print_hooks();
  for (auto [n, f] :
       {std::pair<int, MSG_handler>{205, &Heard205}, {204, &Heard204}, {202, &Heard202}, {111, &Heard111}})
    remove_message_handler(n, f);
}
