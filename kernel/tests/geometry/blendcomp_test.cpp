// The blend composer driver: the parameter set made on first use and freed at kernel exit, the
// protocol's reset and setters, box snapping, render item trees, and the stroke width profiles
// of the current gradient object.
#include "geometry/blendcomp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "compositing/vigeval.h"
#include "containers/sgenlist.h"
#include "kernel_test_util.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "tools/krnexit.h"

namespace {

class BlendComposer : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
  void TearDown() override {
    blendcomp_exit_handler(0);
    KRN_set_current_gradient(nullptr, 0, 0, 0);
  }
};

TEST_F(BlendComposer, ParametersStartAtTheirResetValuesAndLiveToKernelExit) {
  KRN_exit();
  const int before = KRN_exit_handler_count();
  COMPOSE_PARAMS* p = blendcomp_params();  // made by the first use
  EXPECT_EQ(KRN_exit_handler_count(), before + 1);
  EXPECT_EQ(blendcomp_params(), p);
  EXPECT_EQ(KRN_exit_handler_count(), before + 1);  // once
  EXPECT_DOUBLE_EQ(p->resolution, 12.0);
  EXPECT_EQ(p->imageMode, 1);
  EXPECT_EQ(p->bitsPerSample, 8);
  EXPECT_DOUBLE_EQ(p->matrix.a, 1.0);
  EXPECT_DOUBLE_EQ(p->matrix.d, 1.0);
  EXPECT_EQ(p->box, LWQ_FBox{});

  blendcomp_set_resolution(4.0);
  const LWQ_FBox area{1, 2, 3, 4};
  blendcomp_set_origin(&area);
  blendcomp_set_mode(17);
  blendcomp_set_depth(1);
  PTRA* seps = PTRA_new(4);
  PTRA_push(seps, p);
  blendcomp_set_objects(seps);
  EXPECT_NE(p->separations, seps);  // a copy
  EXPECT_EQ(PTRA_count(p->separations), 1);
  PTRA_delete(&seps);
  blendcomp_set_coverage(5, nullptr, nullptr);
  blendcomp_set_render_flag(7);
  blendcomp_set_mask_flag(3);
  EXPECT_EQ(blendcomp_settings()->renderFlag, 1);
  EXPECT_EQ(blendcomp_settings()->maskFlag, 3);
  blendcomp_set_option(2);  // the option is the mask flag
  EXPECT_EQ(blendcomp_settings()->maskFlag, 2);
  blendcomp_set_option(3);
  EXPECT_EQ(p->boxMode, 1);
  for (const auto& [level, stored] : {std::pair{7, 4}, {-1, 0}, {2, 2}}) {
    blendcomp_set_oversampling(level);
    EXPECT_EQ(p->shift, stored);
  }
  blendcomp_reset();
  EXPECT_DOUBLE_EQ(p->resolution, 12.0);
  EXPECT_EQ(p->separations, nullptr);
  EXPECT_EQ(p->imageMode, 1);
  EXPECT_EQ(p->bitsPerSample, 8);
  EXPECT_EQ(p->shift, 0);
  EXPECT_EQ(p->boxMode, 0);
  EXPECT_EQ(blendcomp_settings()->coverageMode, 0);
  EXPECT_EQ(blendcomp_settings()->renderFlag, 1);
  EXPECT_EQ(blendcomp_settings()->maskFlag, 0);

  KRN_exit();  // frees the set; the next use makes a new one
  EXPECT_EQ(KRN_exit_handler_count(), 0);
  EXPECT_DOUBLE_EQ(blendcomp_params()->resolution, 12.0);
}

// The geometry operations' names of the protocol set the same parameters.
TEST_F(BlendComposer, TheGeometryNamesOfTheProtocolSetTheSameParameters) {
  COMPOSE_PARAMS* p = blendcomp_params();
  blendcomp_reset();
  PTRA* seps = PTRA_new(4);
  PTRA_push(seps, p);
  blendcomp_set_separations(seps);
  EXPECT_NE(p->separations, seps);
  EXPECT_EQ(PTRA_count(p->separations), 1);
  PTRA_delete(&seps);
  blendcomp_set_bits(1);
  EXPECT_EQ(p->bitsPerSample, 1);
  for (const auto& [shift, stored] : {std::pair{9, 4}, {-3, 0}, {3, 3}}) {
    blendcomp_set_antialias(shift);
    EXPECT_EQ(p->shift, stored);
  }
  const LWQ_FBox area{1, 5, 2, 6};
  blendcomp_set_box(&area);
  EXPECT_EQ(p->box, area);
  EXPECT_EQ(p->boxMode, 1);
  OBJ* shape = CNTOBJ_new_rectangle(0, 0, 1, 1);
  for (const int kind : {1, 0}) {
    blendcomp_set_composer(kind, kind ? shape : nullptr, nullptr);
    EXPECT_EQ(blendcomp_settings()->coverageMode, kind);
    EXPECT_EQ(blendcomp_settings()->coverageObject, kind ? shape : nullptr);
    EXPECT_EQ(blendcomp_settings()->coverageAttribute, nullptr);
  }
  OBJ_delete(&shape);
  blendcomp_reset();
}

TEST_F(BlendComposer, SnappingWidensByTheMarginOnEverySide) {
  blendcomp_reset();
  blendcomp_set_resolution(2.0);  // half-unit pixels
  struct Case {
    LWQ_FBox in;
    int margin;
    LWQ_FBox out;
  };
  for (const Case& c :
       {Case{{0, 1, 0, 1}, 0, {-0.5f, 1.5f, -0.5f, 1.5f}},  // on the grid: still one pixel
        Case{{0, 1, 0, 1}, 1, {-0.5f, 1.5f, -0.5f, 1.5f}}, Case{{0, 1, 0, 1}, 3, {-1.5f, 2.5f, -1.5f, 2.5f}},
        Case{{0.2f, 0.7f, -0.3f, 0.1f}, 2, {-1.0f, 2.0f, -1.5f, 1.5f}}}) {
    LWQ_FBox b = c.in;
    blendcomp_snap_box(&b, c.margin);
    EXPECT_EQ(b, c.out) << c.margin;
  }
  blendcomp_snap_box(nullptr, 1);  // nothing
}

TEST_F(BlendComposer, RenderItemTreesCopyAndFreeAtAnyDepth) {
  ATTR* fill = FILLPAINT_new();
  OBJ* owner = CNTOBJ_new();
  OBJ_append_attribute(owner, fill);
  PAINTREF* ref = PAINTREF_new();
  LWQ_TMatrix m;
  m.tx = 3;
  BLENDCOMP_ITEM* root = PMREC_new(fill, ref, &m, owner, 1, 1, 7, nullptr, nullptr, 1);
  EXPECT_NE(root->attribute, fill);
  EXPECT_EQ(root->attribute->owner, owner);  // the copy keeps the owner link
  EXPECT_NE(root->paint, ref);
  EXPECT_DOUBLE_EQ(root->matrix->tx, 3.0);
  EXPECT_DOUBLE_EQ(root->level, -1.0);
  // Nested sub-items three levels down, owning and shared.
  BLENDCOMP_ITEM* middle = BLENDCOMP_item_new(fill, ref, &m, owner, 1, 0, 1, nullptr, nullptr, 1);
  SGL_add_ptr(middle->items, BLENDCOMP_item_new_simple(fill, nullptr, nullptr, owner, 0, 1, 2));
  SGL_add_ptr(root->items, middle);
  SGL_add_ptr(root->items2, BLENDCOMP_item_new_simple(fill, nullptr, nullptr, owner, 0, 0, 3));
  root->level = 0.25;
  BLENDCOMP_ITEM* copy = BLENDCOMP_item_copy(root);
  EXPECT_NE(copy->attribute, root->attribute);
  EXPECT_DOUBLE_EQ(copy->level, 0.25);
  ASSERT_EQ(SGL_count(copy->items), 1);
  BLENDCOMP_ITEM* middleCopy = static_cast<BLENDCOMP_ITEM*>(static_cast<SGL_ptrcell*>(copy->items->first)->pointer);
  EXPECT_NE(middleCopy, middle);
  EXPECT_NE(middleCopy->paint, middle->paint);
  ASSERT_EQ(SGL_count(middleCopy->items), 1);
  BLENDCOMP_ITEM* leaf = static_cast<BLENDCOMP_ITEM*>(static_cast<SGL_ptrcell*>(middleCopy->items->first)->pointer);
  EXPECT_EQ(leaf->attribute, fill);  // shared, not owned
  EXPECT_NE(leaf->items2, nullptr);
  BLENDCOMP_item_free(&root);  // the copy stands on its own
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(SGL_count(copy->items2), 1);
  BLENDCOMP_item_free(&copy);
  BLENDCOMP_item_free(&copy);  // null does nothing
  BLENDCOMP_item_free(nullptr);
  PAINTREF_delete(&ref);
  OBJ_delete(&owner);
}

// A gradient object whose control points are the centres of two small squares.
OBJ* Gradient(double x0, double y0, double x1, double y1) {
  OBJ* g = COMBI_new();
  OBJ_insert_last(g, CNTOBJ_new_rectangle(x0 - 0.5, y0 - 0.5, 1, 1));
  OBJ_insert_last(g, CNTOBJ_new_rectangle(x1 - 0.5, y1 - 0.5, 1, 1));
  return g;
}

TEST_F(BlendComposer, GeometricWidthProfiles) {
  STROKE stroke;
  STROKE_reset(&stroke);
  EXPECT_EQ(STROKE_width_function(2.0, &stroke, nullptr, nullptr), nullptr);  // no gradient object
  OBJ* g = Gradient(0, 0, 10, 0);
  struct Case {
    int kind;
    double x, y, current, width;
  };
  // h = 2: w0 = first value, w1 = second value (h / 2 each).
  for (const Case& c : {Case{0, 0, 0, 0, 1.0},
                        {0, 5, 3, 0, 2.0},
                        {0, 10, 0, 0, 3.0},
                        {0, 20, 0, 0, 3.0},
                        {0, -4, 0, 0, 1.0},
                        {1, 0, 0, 0, 1.0},
                        {1, 0, 10, 0, 3.0},
                        {1, 30, 40, 0, 3.0},
                        {2, 0, 0, 0, 1.0},
                        {2, 10, 0, 0, 1.0},
                        {2, 5, 0, 0, 3.0},
                        {0, 0, 0, 8.0, 4.0}}) {  // never below half the current width
    KRN_set_current_gradient(g, c.kind, 1.0, 3.0);
    STROKE_WIDTH_FN f = STROKE_width_function(2.0, &stroke, nullptr, nullptr);
    ASSERT_EQ(f, &STROKE_width_by_geometry);
    EXPECT_NEAR(f(c.x, c.y, c.current, nullptr), c.width, 1e-9) << c.kind << " " << c.x << " " << c.y;
  }
  // With a width vignette the renderer's evaluator is needed: none installed, no function.
  stroke.width_vignette = ALFVIG_new(1.0, 0.5);
  STROKE_set_vignette_evaluator(nullptr);
  EXPECT_EQ(STROKE_width_function(2.0, &stroke, nullptr, nullptr), nullptr);
  // The renderer's evaluator: the half width between the start and end opacities by the
  // vignette's value at the point.
  VIG_install_stroke_evaluator();
  STROKE_WIDTH_FN byVignette = STROKE_width_function(2.0, &stroke, nullptr, nullptr);
  ASSERT_EQ(byVignette, &STROKE_width_by_vignette);
  VIG_evaluator* e = VIG_evaluator_new(static_cast<ALFVIG*>(stroke.width_vignette)->vignette, nullptr, nullptr);
  const double c = VIG_evaluate(e, LWQ_FPoint{3, 4});
  VIG_evaluator_delete(&e);
  EXPECT_NEAR(byVignette(3, 4, 2.0, nullptr), ((1 - c) * 1.0 + c * 0.5) * 2.0, 1e-9);
  STROKE_set_vignette_evaluator(nullptr);
  STROKE_free_contents(&stroke);

  KRN_set_current_gradient(g, 1, 0.2, 0.9);
  ALFVIG* a = ALFVIG_from_current();
  ASSERT_NE(a, nullptr);
  EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(a), 0.2);
  EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(a), 0.9);
  ALFVIG_delete(&a);
  KRN_set_current_gradient(nullptr, 0, 0, 0);
  EXPECT_EQ(ALFVIG_from_current(), nullptr);
  OBJ_delete(&g);
}

}  // namespace
