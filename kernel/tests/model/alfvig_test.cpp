// Geometric and alpha vignettes: control points from two or more points by type, the focus of
// eccentric types, stroke frames, comparison, opacity ramps and the print form.
#include "model/alfvig.h"

#include <string>

#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/smallobj.h"
#include "model/ctdef.h"
#include "kernel_test_util.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "reuse/reuse_msg.h"
#include "grs_test_util.h"

namespace {

class Vignettes : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
  void TearDown() override { KRN_reset_print_hooks(); }
};

void ExpectPoint(LWQ_FPoint p, float x, float y) {
  EXPECT_NEAR(p.x, x, 1e-5);
  EXPECT_NEAR(p.y, y, 1e-5);
}

}  // namespace

TEST_F(Vignettes, ControlPointsFromTwoPointsFollowTheType) {
  VIG* v = VIG_new();
  const LWQ_FPoint line[2] = {{0, 0}, {10, 0}};
  VIG_set_geometry(v, line, 2);
  ExpectPoint(v->p[1], 0, 10);
  ExpectPoint(v->p[2], 10, 0);
  VIG_set_type(v, 2);
  const LWQ_FPoint corner[2] = {{0, 0}, {1, 1}};
  VIG_set_geometry(v, corner, 2);
  ExpectPoint(v->p[1], 1.4142135f, 0);
  ExpectPoint(v->p[2], 0, 1.4142135f);
  VIG_set_type(v, 5);
  VIG_set_geometry(v, corner, 2);
  ExpectPoint(v->p[1], 1, 0);
  ExpectPoint(v->p[2], 0, 1);
  // A stroke from three points: area root 2, ratio 4, the unit frame.
  VIG_set_type(v, 7);
  const LWQ_FPoint frame[3] = {{0, 0}, {2, 0}, {0, 2}};
  VIG_set_geometry(v, frame, 3);
  EXPECT_DOUBLE_EQ(v->VigGeoLengthRatio, 4);
  ExpectPoint(v->p[1], 1, 0);
  ExpectPoint(v->p[2], 0, 1);
  EXPECT_DOUBLE_EQ(VIG_get_width(v), 4);
  msg_set_callback(&Collect);
  gOut.clear();
  VIG_print(v, 0);
  EXPECT_EQ(gOut, "GEO : Stroke Width = 4\n");
  EXPECT_EQ(VIG_get_stroke_matrix(v, nullptr), 1);
  VIG_delete(&v);
  EXPECT_EQ(v, nullptr);
}

TEST_F(Vignettes, EccentricFociAreKeptInsideTheShape) {
  VIG* v = VIG_new();
  VIG_set_type(v, 16);
  const LWQ_FPoint far[4] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}};
  VIG_set_geometry(v, far, 4);
  ExpectPoint(v->p[3], 1, 0);
  const LWQ_FPoint inside[4] = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}};
  VIG_set_geometry(v, inside, 4);
  ExpectPoint(v->p[3], 0.5f, 0.5f);
  VIG_set_type(v, 18);
  const LWQ_FPoint square[4] = {{0, 0}, {1, 0}, {0, 1}, {2, 1}};
  VIG_set_geometry(v, square, 4);
  ExpectPoint(v->p[3], 1, 0.5f);
  VIG_delete(&v);
}

TEST_F(Vignettes, EqualityAndCopies) {
  VIG* a = VIG_new_with_modifier();
  VIG* b = VIG_copy(a);
  b->p[0] = LWQ_FPoint{5, 5};  // the modifiers decide alone
  EXPECT_EQ(VIG_equal(a, b), 1);
  // Modifier angles compare within 0.005, the other values within 0.001.
  b->modifier->angle = 0.004;
  EXPECT_EQ(VIG_equal(a, b), 1);
  b->modifier->angle = 0.006;
  EXPECT_EQ(VIG_equal(a, b), 0);
  b->modifier->angle = 0;
  b->modifier->inset = 0.002;
  EXPECT_EQ(VIG_equal(a, b), 0);
  b->modifier->inset = 0;
  b->modifier->angle = 30;
  EXPECT_EQ(VIG_equal(a, b), 0);
  VIG* c = VIG_new();
  VIG* d = VIG_new();
  d->p[2] = LWQ_FPoint{0.0005f, 0};
  EXPECT_EQ(VIG_equal(c, d), 1);
  d->p[2] = LWQ_FPoint{0.01f, 0};
  EXPECT_EQ(VIG_equal(c, d), 0);
  EXPECT_EQ(VIG_equal(a, c), 0);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 1, 2);
  VIG_transform(d, &m, 1, 0);
  ExpectPoint(d->p[0], 1, 2);
  for (VIG* v : {a, b, c, d}) VIG_delete(&v);
}

TEST_F(Vignettes, AlphaVignettesRampTheirOpacity) {
  ALFVIG* v = ALFVIG_new(1, 0);
  std::uint8_t table[256];
  ALFVIG_build_table(v, 1, table);
  EXPECT_EQ(table[0], 255);
  EXPECT_EQ(table[255], 0);
  ALFVIG_set_opacities(v, 0.2, 0.6);
  EXPECT_DOUBLE_EQ(ALFVIG_opacity_at(v, 1, 0.5), 0.4);
  EXPECT_DOUBLE_EQ(ALFVIG_opacity_at(v, 1, -1), 0.2);
  EXPECT_DOUBLE_EQ(ALFVIG_opacity_at(v, 1, -3), 0.6);
  ALFVIG* copy = ALFVIG_copy(v);
  EXPECT_EQ(ALFVIG_equal(v, copy), 1);
  ALFVIG_set_end_opacity(copy, 0.61);
  EXPECT_EQ(ALFVIG_equal(v, copy), 0);
  ALFVIG_set_opacities(copy, 2, 2);
  EXPECT_EQ(RaisedCode([&] { ALFVIG_build_table(copy, 1, table); }), kLWQ_ErrorAssertion);
  ALFVIG* empty = ALFVIG_new_empty();
  EXPECT_EQ(ALFVIG_start_opacity(empty), 1);
  // A made one has a geometric vignette of its own and the default ramp.
  ALFVIG* made = ALFVIG_create();
  ASSERT_NE(made->vignette, nullptr);
  EXPECT_NE(made->vignette, empty->vignette);
  EXPECT_EQ(ALFVIG_equal(made, empty), 1);
  EXPECT_EQ(ALFVIG_start_opacity(made), 1);
  ALFVIG_delete(&made);
  EXPECT_EQ(ALFVIG_is_clear(empty), 0);
  ALFVIG_set_opacities(empty, 0, 1);
  EXPECT_EQ(ALFVIG_is_clear(empty), 1);  // luminosity, background 0, start 0
  msg_set_callback(&Collect);
  gOut.clear();
  ALFVIG_print(v, 0);
  EXPECT_EQ(gOut.substr(0, 27), "ALFAVIG :  B= 0.2 E= 0.6\n  ");
  // The kernel's generic delete knows the vignette records.
  void* record = copy;
  KREC_delete(&record);
  EXPECT_EQ(record, nullptr);
  ALFVIG_delete(&v);
  ALFVIG_delete(&empty);
}

// The modifier block: the axis in the box, then the control points per type.
TEST_F(Vignettes, ModifierBlocksPlaceTheGradientInTheBox) {
  const LWQ_FBox wide{0, 100, 0, 50};
  VIGMOD m{0, 0, 0, 0};
  LWQ_FPoint s, e, p[4];
  VIGMOD_end_points(&m, &wide, 0, &s, &e);
  ExpectPoint(s, 0, 25);
  ExpectPoint(e, 100, 25);
  m.inset = 50;
  VIGMOD_end_points(&m, &wide, 0, &s, &e);
  ExpectPoint(s, 25, 25);
  ExpectPoint(e, 75, 25);
  m = VIGMOD{180, 0, 0, 0};
  VIGMOD_end_points(&m, &wide, 0, &s, &e);
  ExpectPoint(s, 100, 25);
  ExpectPoint(e, 0, 25);
  const LWQ_FBox square{0, 100, 0, 100};
  m = VIGMOD{45, 0, 0, 0};
  ASSERT_EQ(VIGMOD_control_points(&m, &square, 5, p), 3);
  ExpectPoint(p[0], 50, 50);
  EXPECT_NEAR(p[1].x, 100, 1e-4);
  EXPECT_NEAR(p[2].y, 100, 1e-4);
  ASSERT_EQ(VIGMOD_control_points(&m, &square, 2, p), 3);
  EXPECT_NEAR(p[1].x, 100, 1e-4);
  EXPECT_NEAR(p[1].y, 50, 1e-4);
  VIGMOD_end_points(&m, &square, 2, &s, &e);
  EXPECT_NEAR(e.x, 85.35534, 1e-4);
  m = VIGMOD{0, 10, 0, 0};
  VIGMOD_end_points(&m, &square, 7, &s, &e);
  ExpectPoint(s, 50, 5);
  ExpectPoint(e, 50, 0);
  for (int type : {4, 10, 11, 23}) EXPECT_EQ(VIGMOD_control_points(&m, &square, type, p), 0);
  const LWQ_FBox empty;
  EXPECT_EQ(VIGMOD_control_points(&m, &empty, 0, p), 2);
  ExpectPoint(p[0], 0, 0);
  ExpectPoint(p[1], 0, 0);
  // A vignette with a modifier follows the box; baked, it keeps the points.
  VIG* v = VIG_new_with_modifier();
  LWQ_FPoint q[4];
  EXPECT_EQ(VIG_points_for_box(v, &wide, q), 2);
  ExpectPoint(q[1], 100, 25);
  VIG_bake_modifier(v, &wide);
  EXPECT_EQ(v->modifier, nullptr);
  ExpectPoint(v->p[0], 0, 25);
  ExpectPoint(v->p[2], 100, 25);
  VIG_set_type(v, 2);
  VIG_set_default_geometry(v, &square);
  ExpectPoint(v->p[0], 50, 50);
  EXPECT_NEAR(v->p[1].x, 100, 1e-3);
  VIG_delete(&v);
}

// Soft-mask groups hold a counted form around their contents; the frame matrix places the
// contents' box on the control points; image vignettes count their CT definition's users.
TEST_F(Vignettes, DefinitionsAreCountedAttachedAndPlaced) {
  VIG* v = VIG_new();
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 20);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, rect);
  ASSERT_EQ(VIG_set_library_definition(v, rect), 1);
  EXPECT_EQ(v->VigGeoType, 22);
  OBJ* form = VIG_get_library_definition(v);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(LIBDEF_is_form(form), 1);
  EXPECT_EQ(VIG_get_library_contents(v), rect);
  EXPECT_EQ(LIBDEF_of(form)->references, 1);
  VIG_set_attached(v, 1);
  VIG_set_used(v, 1);
  EXPECT_EQ(LIBDEF_of(form)->attaches, 1);
  EXPECT_EQ(LIBDEF_of(form)->displays, 1);
  VIG* copy = VIG_copy(v);  // shares the definition, counted; not in use or attached
  EXPECT_EQ(copy->definition, form);
  EXPECT_EQ(LIBDEF_of(form)->references, 2);
  EXPECT_EQ(LIBDEF_of(form)->displays, 1);
  VIG_delete(&copy);
  EXPECT_EQ(LIBDEF_of(form)->references, 1);
  // The contents' box goes onto the frame, its top-left corner on P0.
  VIG_set_default_geometry(v, &box);
  ExpectPoint(v->p[0], box.xmin, box.ymax);
  ExpectPoint(v->p[1], box.xmax, box.ymax);
  ExpectPoint(v->p[2], box.xmin, box.ymin);
  const LWQ_FPoint frame[3] = {{100, 100}, {120, 100}, {100, 60}};
  VIG_set_geometry(v, frame, 3);
  OBJ* placed = VIG_instantiate_library(v);
  ASSERT_NE(placed, nullptr);
  LWQ_FBox b;
  BOX_get_tight_bbox(&b, placed);
  EXPECT_NEAR(b.xmin, 100, 1e-3);
  EXPECT_NEAR(b.xmax, 120, 1e-3);
  EXPECT_NEAR(b.ymin, 60, 1e-3);
  EXPECT_NEAR(b.ymax, 100, 1e-3);
  OBJ_delete(&placed);
  // The aspect follows the contents (10 by 20): the second edge is the one kept.
  const LWQ_FPoint square[3] = {{0, 0}, {40, 0}, {0, -40}};
  VIG_set_geometry(v, square, 3);
  VIG_fit_definition_aspect(v);
  ExpectPoint(v->p[1], 20, 0);
  ExpectPoint(v->p[2], 0, -40);
  // A library (not a form) is refused; dropping the definition ends its use.
  OBJ* library = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  EXPECT_EQ(VIG_set_library_definition(v, library), 0);
  EXPECT_EQ(VIG_get_library_definition(v), form);
  OBJ_delete(&library);
  VIG_set_used(v, 0);
  VIG_set_attached(v, 0);
  EXPECT_EQ(LIBDEF_of(form)->displays, 0);
  VIG_delete(&v);  // the last reference deletes the form with its contents

  // Image vignettes: the CT definition's users follow the vignette's.
  VIG* image = VIG_new();
  OBJ* def = CTDEF_new();
  CTDEF_ref(def);  // ours
  VIG_set_attached(image, 1);
  VIG_set_ct_definition(image, def);
  EXPECT_EQ(image->VigGeoType, 8);
  EXPECT_EQ(VIG_get_ct_definition(image), def);
  EXPECT_EQ(CTDEF_refcount(def), 2);
  EXPECT_EQ(CTDEF_of(def)->attach_count, 1);
  VIG_set_type(image, 0);  // another type drops it
  EXPECT_EQ(image->definition, nullptr);
  EXPECT_EQ(CTDEF_refcount(def), 1);
  EXPECT_EQ(CTDEF_of(def)->attach_count, 0);
  VIG_set_type(image, 22);  // a soft mask starts with an empty group of its own
  ASSERT_NE(VIG_get_library_definition(image), nullptr);
  VIG_delete(&image);
  CTDEF_release(&def);
}

// Control points from the object's box or from the point objects of global geometry; the
// resolved copy; repaired degenerate points; the axis and the shading kinds by output level.
TEST_F(Vignettes, ControlPointsAxisAndShadings) {
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 20);
  VIG* v = VIG_new();
  const LWQ_FPoint line[3] = {{0, 0}, {0, 10}, {10, 0}};
  VIG_set_geometry(v, line, 3);
  LWQ_FPoint p[4];
  ASSERT_EQ(VIG_get_control_points(v, rect, p), 3);
  ExpectPoint(p[2], 10, 0);
  // Global geometry: two point objects of a group.
  OBJ* global = COMBI_new();
  OBJ_insert_last(global, QDO_new(LWQ_FPoint{1, 1}));
  OBJ_insert_last(global, QDO_new(LWQ_FPoint{5, 1}));
  v->global = global;
  ASSERT_EQ(VIG_get_control_points(v, rect, p), 3);
  ExpectPoint(p[0], 1, 1);
  ExpectPoint(p[1], 1, 5);  // first + perp(second - first)
  ExpectPoint(p[2], 5, 1);
  VIG* resolved = VIG_copy_resolved(v, rect);
  EXPECT_EQ(resolved->global, nullptr);
  ExpectPoint(resolved->p[2], 5, 1);
  int kind = 0;
  LWQ_FPoint a, b, c;
  ASSERT_EQ(VIG_get_axis(resolved, rect, &kind, &a, &b), 1);
  EXPECT_EQ(kind, 1);
  ExpectPoint(a, 1, 1);
  ExpectPoint(b, 5, 1);
  ASSERT_EQ(VIG_get_shading(resolved, 1, rect, &kind, &a, &b, &c), 1);
  EXPECT_EQ(kind, 1);
  // Coinciding points are pulled apart.
  const LWQ_FPoint same[3] = {{3, 3}, {3, 3}, {3, 3}};
  VIG_set_geometry(resolved, same, 3);
  ASSERT_EQ(VIG_get_points_adjusted(resolved, rect, p), 3);
  EXPECT_GT(LWQ_PointDistance(p[0], p[2]), 0.0005);
  // Rectangular shadings need level 5; eccentric ones give four points above level 5.
  VIG_set_type(resolved, 5);
  EXPECT_EQ(VIG_get_shading(resolved, 4, rect, &kind, &a, &b, &c), 0);
  EXPECT_EQ(VIG_get_shading(resolved, 5, rect, &kind, &a, &b, &c), 1);
  EXPECT_EQ(kind, 5);
  VIG_set_type(resolved, 16);
  const LWQ_FPoint four[4] = {{0, 0}, {10, 0}, {0, 10}, {1, 1}};
  VIG_set_geometry(resolved, four, 4);
  LWQ_FPoint ext[4];
  EXPECT_EQ(VIG_get_shading_ext(resolved, 6, rect, &kind, ext, 4), 4);
  EXPECT_EQ(kind, 259);
  EXPECT_EQ(VIG_get_shading_ext(resolved, 5, rect, &kind, ext, 4), 0);
  // The same answers under the object model's name.
  kind = 0;
  EXPECT_EQ(VIG_points(resolved, 6, rect, &kind, ext, 4), 4);
  EXPECT_EQ(kind, 259);
  EXPECT_EQ(VIG_points(resolved, 5, rect, &kind, ext, 4), 0);
  v->global = nullptr;
  VIG_delete(&resolved);
  VIG_delete(&v);
  OBJ_delete(&global);
  OBJ_delete(&rect);
}
