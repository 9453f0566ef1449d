// Strokes in boxes: the reach of a stroke, the exact stroked outline of contour objects through
// the shared stroke pipeline, and mask extents grown by their strokes; the derived content that
// changes drop, and the vignettes of an attribute.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "tools/contour.h"
#include "containers/kheap.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "model/vigpai.h"
#include "reuse/reuse_msg.h"

namespace {

class StrokeBoxes : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    reset_message_handlers();
  }
  void TearDown() override { KRN_reset_print_hooks(); }

  static ATTR* Stroke(double width, int cap, int join) {
    ATTR* a = STROKEPAINT_new();
    STROKE* s = STROKEPAINT_get_stroke(a);
    s->width = static_cast<float>(width);
    s->cap = static_cast<std::uint8_t>(cap);
    s->join = static_cast<std::uint8_t>(join);
    return a;
  }
  static OBJ* Line(float x0, float y0, float x1, float y1) {
    OBJ* o = CNTOBJ_new();
    OBJ* c = CNT_new_vector(2);
    CNT_moveto(c, LWQ_FPoint{x0, y0});
    CNT_lineto(c, LWQ_FPoint{x1, y1});
    CNTOBJ_add_contour(o, c);
    return o;
  }
};

void ExpectBox(const LWQ_FBox& b, float xmin, float xmax, float ymin, float ymax) {
  EXPECT_NEAR(b.xmin, xmin, 1e-3);
  EXPECT_NEAR(b.xmax, xmax, 1e-3);
  EXPECT_NEAR(b.ymin, ymin, 1e-3);
  EXPECT_NEAR(b.ymax, ymax, 1e-3);
}

}  // namespace

TEST_F(StrokeBoxes, HalfExtentsOfStrokes) {
  STROKE s;
  STROKE_init(&s);
  s.width = 2;
  s.join = 1;
  s.miter_limit = 4;
  s.cap = 0;
  EXPECT_DOUBLE_EQ(STROKE_half_extent(&s), 4.0);  // the miter reaches furthest
  s.join = 0;
  s.cap = 1;
  EXPECT_DOUBLE_EQ(STROKE_half_extent(&s), std::sqrt(2.0));  // the square cap's corner
  s.cap = 2;
  EXPECT_DOUBLE_EQ(STROKE_half_extent(&s), 1.0);
  // The pen stretches the stroke 8 times along y: it reaches 8 half widths there, its longer
  // column's length, not the mean of both axes.
  double pen[6] = {5, 5, 2, 0, 0, 8};
  s.matrix = pen;
  EXPECT_DOUBLE_EQ(STROKE_half_extent(&s), 8.0);
  double turned[6] = {0, 0, 0, 3, -0.5, 0};  // a quarter turn with the stretch on x
  s.matrix = turned;
  EXPECT_DOUBLE_EQ(STROKE_half_extent(&s), 3.0);
  s.matrix = nullptr;
  EXPECT_EQ(STROKE_half_extent(nullptr), 0.0);
  ATTR* fill = FILLPAINT_new();
  EXPECT_EQ(ATTR_stroke_extent(fill), 0.0);  // no stroke parameters
  ATTR_delete(&fill);
}

TEST_F(StrokeBoxes, ObjectBoxesGrowByTheReachStrokedBoxesFollowTheOutline) {
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 5);
  OBJ_append_attribute(rect, Stroke(2, 0, 1));  // miter joins, limit 4
  LWQ_FBox box;
  BOX_get_object_bbox(&box, rect);
  ExpectBox(box, -4, 14, -4, 9);  // the geometry grown by the reach of the miter limit
  BOX_get_stroked_bbox(&box, rect);
  ExpectBox(box, -1, 11, -1, 6);  // right-angled miters reach one half width out

  // Open lines: butt caps end at the end points, square caps go half a width beyond.
  OBJ* butt = Line(0, 3, 10, 3);
  OBJ_append_attribute(butt, Stroke(2, 2, 0));
  BOX_get_stroked_bbox(&box, butt);
  ExpectBox(box, 0, 10, 2, 4);
  OBJ* square = Line(0, 3, 10, 3);
  OBJ_append_attribute(square, Stroke(2, 1, 0));
  BOX_get_stroked_bbox(&box, square);
  ExpectBox(box, -1, 11, 2, 4);

  // A pen matrix widens the stroke across the direction it stretches.
  OBJ* upright = Line(0, 0, 0, 10);
  ATTR* pen = Stroke(2, 2, 0);
  double* m = static_cast<double*>(KRN_alloc(6 * sizeof(double)));
  const double stretch[6] = {0, 0, 2, 0, 0, 1};
  for (int i = 0; i < 6; ++i) m[i] = stretch[i];
  STROKEPAINT_get_stroke(pen)->matrix = m;
  OBJ_append_attribute(upright, pen);
  BOX_get_stroked_bbox(&box, upright);
  ExpectBox(box, -2, 2, 0, 10);
  // The reach of the stretched pen covers that outline: two half widths on every side.
  BOX_get_object_bbox(&box, upright);
  ExpectBox(box, -2, 2, -2, 12);

  // A group unites its children's stroked boxes.
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, rect);
  OBJ_insert_last(group, butt);
  BOX_get_stroked_bbox(&box, group);
  ExpectBox(box, -1, 11, -1, 6);
  OBJ_delete(&group);
  OBJ_delete(&square);
  OBJ_delete(&upright);
}

// The general box asks every attribute for its derived object at the position: with keep set, a
// position never computed fails the box (empty, 0); once computed, the box is given. A stroke
// that expands into its outline has that outline's box.
TEST_F(StrokeBoxes, TheGeneralBoxUsesTheDerivedObjectOfThePosition) {
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 5);
  ATTR* fill = FILLPAINT_new();
  OBJ_append_attribute(rect, fill);
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, rect);
  LWQ_FBox box;
  EXPECT_EQ(BOX_compute(rect, 1, &box, 1, 0, 0, 0), 0);
  EXPECT_EQ(LWQ_BoxIsEmpty(&box), 1);
  EXPECT_EQ(BOX_compute(group, 1, &box, 1, 0, 0, 0), 0);
  EXPECT_EQ(LWQ_BoxIsEmpty(&box), 1);
  EXPECT_EQ(BOX_compute(rect, 1, &box, 0, 0, 0, 0), 1);
  ExpectBox(box, 0, 10, 0, 5);
  EXPECT_EQ(BOX_compute(rect, 1, &box, 1, 0, 0, 0), 1);  // computed now: kept
  ExpectBox(box, 0, 10, 0, 5);
  EXPECT_EQ(BOX_compute(group, 1, &box, 1, 0, 0, 0), 1);
  ExpectBox(box, 0, 10, 0, 5);
  OBJ_delete(&group);

  // A stroke aligned to one side of the path is drawn as its outline, filled: the output
  // position's box is that outline's box.
  OBJ* framed = CNTOBJ_new_rectangle(0, 0, 10, 5);
  ATTR* outside = Stroke(2, 0, 0);
  STROKEPAINT_get_stroke(outside)->side = 1;
  OBJ_append_attribute(framed, outside);
  OBJ* derived = nullptr;
  ASSERT_EQ(ATTR_derived_for_position(outside, 1, &derived, 0), 1);
  ASSERT_NE(derived, nullptr);
  LWQ_FBox own;
  ASSERT_EQ(BOX_compute(derived, 1, &own, 0, 0, 0, 0), 1);
  ASSERT_EQ(BOX_compute(framed, 1, &box, 0, 0, 0, 0), 1);
  ExpectBox(box, own.xmin, own.xmax, own.ymin, own.ymax);
  OBJ_delete(&framed);
}

// The painted extent takes the derived object of the position as the general box does: a stroke
// aligned to one side is its filled outline; with keep set, a position never computed fails.
TEST_F(StrokeBoxes, ThePaintBoxUsesTheDerivedObjectOfThePosition) {
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 5);
  OBJ_append_attribute(rect, FILLPAINT_new());
  LWQ_FBox box;
  EXPECT_EQ(BOX_paint(rect, 1, &box, 1), 0);
  EXPECT_EQ(LWQ_BoxIsEmpty(&box), 1);
  EXPECT_EQ(BOX_paint(rect, 1, &box, 0), 1);
  ExpectBox(box, 0, 10, 0, 5);
  OBJ_delete(&rect);

  OBJ* framed = CNTOBJ_new_rectangle(0, 0, 10, 5);
  ATTR* outside = Stroke(2, 0, 0);
  STROKEPAINT_get_stroke(outside)->side = 1;
  OBJ_append_attribute(framed, outside);
  OBJ* derived = nullptr;
  ASSERT_EQ(ATTR_derived_for_position(outside, 1, &derived, 0), 1);
  ASSERT_NE(derived, nullptr);
  LWQ_FBox own;
  ASSERT_EQ(BOX_paint(derived, 1, &own, 0), 1);
  ASSERT_EQ(BOX_paint(framed, 1, &box, 0), 1);
  ExpectBox(box, own.xmin, own.xmax, own.ymin, own.ymax);
  OBJ_delete(&framed);
}

TEST_F(StrokeBoxes, MaskExtentsGrowByTheMaskStroke) {
  OBJ* group = COMBI_new();
  OBJ* below = CNTOBJ_new_rectangle(0, 0, 4, 4);
  OBJ* above = CNTOBJ_new_rectangle(10, 0, 4, 4);
  OBJ_append_attribute(below, FILLPAINT_new());
  ATTR* mask = STROKEMASK_new();
  STROKE* s = &reinterpret_cast<STROKEMASK*>(mask)->stroke;
  s->width = 2;  // round join and cap: reach 1
  OBJ_append_attribute(above, mask);
  OBJ_insert_last(group, below);
  OBJ_insert_last(group, above);
  LWQ_FBox box;
  BOX_get_visual_bbox(&box, below);
  ExpectBox(box, 0, 15, -1, 5);  // the stroked mask above reaches one unit past its rectangle
  OBJ_delete(&group);
}

namespace {
// Gives the attribute's paint reference a derived object of position 0.
void Derive(ATTR* a) {
  PAINTREF* r = ATTR_get_paint_ref(a);
  r->derived[0] = COMBI_new();
  r->position_state[0] = 1;
}
bool Derived(ATTR* a) { return ATTR_get_paint_ref(a)->derived[0] != nullptr; }
}  // namespace

TEST_F(StrokeBoxes, ChangesDropTheDerivedContentOfTheObjectAndOfAType9VignetteBelow) {
  OBJ* root = COMBI_new();
  OBJ_set_attached_tree(root, 1);
  OBJ_set_active(root, 1);
  OBJ* below = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ* above = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR* belowFill = FILLPAINT_new();
  ATTR* aboveFill = FILLPAINT_new();
  OBJ_append_attribute(below, belowFill);
  OBJ_append_attribute(above, aboveFill);
  OBJ_insert_first(root, below);
  OBJ_insert_after(below, above);
  Derive(belowFill);
  Derive(aboveFill);
  // A change of a single contour drops its contour object's derived content.
  OBJ_changed_here(above->first_child, OBJ_LEVEL_CONTENT);
  EXPECT_FALSE(Derived(aboveFill));
  EXPECT_EQ(ATTR_get_paint_ref(aboveFill)->position_state[0], -1);
  EXPECT_TRUE(Derived(belowFill));  // a plain sibling below keeps its own
  // A vignette of type 9 below asks for its derived content to follow the object above.
  VIG* v = VIG_new();
  v->VigGeoType = 9;
  ATTR_get_paint_ref(belowFill)->vignette = v;
  Derive(aboveFill);
  OBJ_changed(above, OBJ_LEVEL_CONTENT);
  EXPECT_FALSE(Derived(belowFill));
  EXPECT_TRUE(Derived(aboveFill));  // OBJ_changed leaves the object's own

  // The vignettes of an attribute: its own, its alpha vignette's geometry, its stroke's.
  ATTR_VIG_ITER it;
  VIG* out = nullptr;
  ATTR_vignette_iter_init(&it, belowFill);
  ASSERT_EQ(ATTR_vignette_iter_next(&it, &out), 1);
  EXPECT_EQ(out, v);
  EXPECT_EQ(ATTR_vignette_iter_next(&it, &out), 0);
  ATTR* stroke = STROKEPAINT_new();
  VIG* w = VIG_new();
  STROKEPAINT_get_stroke(stroke)->width_vignette = w;
  ATTR_vignette_iter_init(&it, stroke);
  ASSERT_EQ(ATTR_vignette_iter_next(&it, &out), 1);
  EXPECT_EQ(out, w);
  EXPECT_EQ(ATTR_vignette_iter_next(&it, &out), 0);
  STROKEPAINT_get_stroke(stroke)->width_vignette = nullptr;
  ATTR_delete(&stroke);
  ATTR_vignette_iter_init(&it, nullptr);
  EXPECT_EQ(ATTR_vignette_iter_next(&it, &out), 0);

  ATTR_get_paint_ref(belowFill)->vignette = nullptr;
  VIG_delete(&v);
  VIG_delete(&w);
  OBJ_delete(&root);
}

TEST_F(StrokeBoxes, StrokesFollowTransformsByMode) {
  LWQ_TMatrix twice, wide;
  LWQ_MatrixIdentity(&twice);
  LWQ_MatrixScale(&twice, 2, 2);
  LWQ_MatrixIdentity(&wide);
  LWQ_MatrixScale(&wide, 2, 1);
  ATTR* a = STROKEPAINT_new();
  STROKE* s = STROKEPAINT_get_stroke(a);
  s->width = 1.5f;
  s->dash = DASH_new(2);
  DASH_set_length(s->dash, 0, 3);
  DASH_set_length(s->dash, 1, 1);
  s->dash->begin_offset = 0.5f;
  // Mode 0 leaves the stroke alone; mode 1 with a uniform scale doubles width and dashes.
  STROKE_transform(s, &twice, 0);
  EXPECT_FLOAT_EQ(s->width, 1.5f);
  STROKE_transform(s, &twice, 1);
  EXPECT_FLOAT_EQ(s->width, 3.0f);
  EXPECT_FLOAT_EQ(s->dash->lengths[0], 6.0f);
  EXPECT_FLOAT_EQ(s->dash->lengths[1], 2.0f);
  EXPECT_FLOAT_EQ(s->dash->begin_offset, 1.0f);
  EXPECT_EQ(s->matrix, nullptr);
  // Mode 2 with a stretch: the width takes sqrt 2, the pen keeps diag(sqrt 2, 1/sqrt 2).
  STROKE_transform(s, &wide, 2);
  EXPECT_FLOAT_EQ(s->width, static_cast<float>(3.0 * std::sqrt(2.0)));
  ASSERT_NE(s->matrix, nullptr);
  EXPECT_NEAR(s->matrix[2], std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(s->matrix[5], 1 / std::sqrt(2.0), 1e-9);
  EXPECT_EQ(s->matrix[0], 0);
  EXPECT_EQ(s->matrix[3], 0);
  // The inverse stretch makes the pen a plain one again: the pen matrix goes.
  LWQ_TMatrix narrow;
  LWQ_MatrixIdentity(&narrow);
  LWQ_MatrixScale(&narrow, 0.5, 1);
  STROKE_transform(s, &narrow, 2);
  EXPECT_EQ(s->matrix, nullptr);
  EXPECT_NEAR(s->width, 3.0, 1e-5);
  // A locked stroke keeps everything.
  s->flags |= STROKE_LOCKED;
  STROKE_transform(s, &twice, 2);
  EXPECT_NEAR(s->width, 3.0, 1e-5);
  ATTR_delete(&a);
}

TEST_F(StrokeBoxes, AttributesTransformTheirVignettesStrokesAndRunaroundDistance) {
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  LWQ_MatrixScale(&m, 3, 3);
  ATTR* run = RUNAROUND_new();
  reinterpret_cast<RUNAROUND*>(run)->Distance = 2;
  ATTR_transform(run, &m, 1, 0);  // without the parts flag the distance stays
  EXPECT_DOUBLE_EQ(reinterpret_cast<RUNAROUND*>(run)->Distance, 2);
  ATTR_transform(run, &m, 1, 2);
  EXPECT_DOUBLE_EQ(reinterpret_cast<RUNAROUND*>(run)->Distance, 6);
  ATTR_delete(&run);

  // A stroked contour object moved by OBJ_transform: stroke width and the fill's vignette follow.
  OBJ* obj = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR* fill = FILLPAINT_new();
  ATTR* stroke = STROKEPAINT_new();
  STROKEPAINT_get_stroke(stroke)->width = 1;
  VIG* v = VIG_new();
  v->VigGeoType = 1;
  v->p[0] = {1, 1};
  v->p[1] = {2, 0};
  ATTR_get_paint_ref(fill)->vignette = v;
  OBJ_append_attribute(obj, fill);
  OBJ_append_attribute(obj, stroke);
  OBJ_transform(obj, &m);
  EXPECT_FLOAT_EQ(STROKEPAINT_get_stroke(stroke)->width, 3);
  EXPECT_FLOAT_EQ(v->p[0].x, 3);
  EXPECT_FLOAT_EQ(v->p[0].y, 3);
  EXPECT_FLOAT_EQ(v->p[1].x, 6);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, obj);
  EXPECT_FLOAT_EQ(box.xmax, 3);
  OBJ_delete(&obj);
}

TEST_F(StrokeBoxes, TransformsDropTheDerivedContentOfTheObjectAndOfAType9VignetteBelow) {
  OBJ* root = COMBI_new();
  OBJ_set_attached_tree(root, 1);
  OBJ_set_active(root, 1);
  OBJ* below = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ* above = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR* belowFill = FILLPAINT_new();
  ATTR* aboveFill = FILLPAINT_new();
  OBJ_append_attribute(below, belowFill);
  OBJ_append_attribute(above, aboveFill);
  OBJ_insert_first(root, below);
  OBJ_insert_after(below, above);
  VIG* v = VIG_new();
  v->VigGeoType = 9;
  ATTR_get_paint_ref(belowFill)->vignette = v;
  Derive(belowFill);
  Derive(aboveFill);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  LWQ_MatrixTranslate(&m, 5, 0);
  OBJ_transform(above, &m);
  EXPECT_FALSE(Derived(aboveFill));
  EXPECT_FALSE(Derived(belowFill));
  // A detached object keeps its derived content through a transform.
  OBJ* loose = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR* looseFill = FILLPAINT_new();
  OBJ_append_attribute(loose, looseFill);
  Derive(looseFill);
  OBJ_transform(loose, &m);
  EXPECT_TRUE(Derived(looseFill));
  OBJ_delete(&loose);
  ATTR_get_paint_ref(belowFill)->vignette = nullptr;
  VIG_delete(&v);
  OBJ_delete(&root);
}

namespace {

// A VIGNET paint whose default geometry is the given vignette. Several paints share it here, so
// the caller takes it back (Release) before the objects go.
ATTR* FillWithGeometry(VIG* v) {
  PAINT* paint = VIGPAI_new_empty();
  VIG_delete(&VIGPAI_of(paint)->geometry);
  VIGPAI_of(paint)->geometry = v;
  return FILLPAINT_new_with(PAI_handle_new(paint));
}
void Release(ATTR* fill) { VIGPAI_of(ATTR_get_paint_ref(fill)->paint->paint)->geometry = nullptr; }

}  // namespace

TEST_F(StrokeBoxes, AGlobalVignetteCoversTheObjectsBeforeItsModifier) {
  // The modifier as the kernel reads it: point objects under a VIGOBJ of a kind. The vignette
  // names it as its starting object, as a vignette laid out under a modifier does before it is
  // resolved.
  OBJ* modifier = VIGOBJ_new();
  reinterpret_cast<VIGOBJ*>(modifier)->kind = 2;
  OBJ_insert_last(modifier, QDO_new(LWQ_FPoint{10, 10}));
  OBJ_insert_last(modifier, QDO_new(LWQ_FPoint{40, 10}));
  OBJ_insert_last(modifier, QDO_new(LWQ_FPoint{10, 40}));
  VIG* v = VIG_new();
  VIG_set_type(v, 2);
  v->global = modifier;
  std::vector<ATTR*> fills;
  auto fill = [&](OBJ* o) {
    fills.push_back(FillWithGeometry(v));
    OBJ_append_attribute(o, fills.back());
    return o;
  };

  // In paint order: a user before the previous modifier of the vignette (left out), that
  // modifier, two users (one nested in a group), one with a geometric vignette of its own and one
  // with another paint (both left out), the starting modifier, and a user after it (left out).
  OBJ* page = COMBI_new();
  OBJ* before = fill(CNTOBJ_new_rectangle(100, 100, 5, 5));
  OBJ* previous = fill(VIGOBJ_new());
  OBJ* user = fill(CNTOBJ_new_rectangle(2, 3, 4, 5));
  OBJ* group = COMBI_new();
  OBJ* nested = fill(CNTOBJ_new_rectangle(20, 30, 10, 2));
  OBJ_insert_last(group, CNTOBJ_new_rectangle(-50, -50, 1, 1));
  OBJ_insert_last(group, nested);
  OBJ* own = fill(CNTOBJ_new_rectangle(-20, -20, 1, 1));
  ATTR_get_paint_ref(fills.back())->vignette = VIG_new();
  OBJ* other = CNTOBJ_new_rectangle(60, 60, 1, 1);
  OBJ_append_attribute(other, FILLPAINT_new());
  fill(modifier);
  OBJ* after = fill(CNTOBJ_new_rectangle(200, 200, 1, 1));
  for (OBJ* o : {before, previous, user, group, own, other, modifier, after}) OBJ_insert_last(page, o);

  LWQ_FBox area, a, b, want;
  BOX_vignette_area(&area, v, after);  // the object asking is not used: the walk is the modifier's
  BOX_get_visual_bbox(&a, user);
  BOX_get_visual_bbox(&b, nested);
  LWQ_BoxUnion(&want, &a, &b);
  EXPECT_EQ(area, want);
  EXPECT_EQ(area, (LWQ_FBox{2, 30, 3, 32}));
  EXPECT_EQ(VIG_get_object_box(v, after), want);

  // Without the previous modifier the walk runs to the first sibling.
  OBJ_unlink(previous);
  BOX_vignette_area(&area, v, user);
  EXPECT_EQ(area, (LWQ_FBox{2, 105, 3, 105}));
  // A modifier with no user before it has an empty area.
  OBJ_unlink(before);
  OBJ_unlink(user);
  OBJ_unlink(group);
  BOX_vignette_area(&area, v, modifier);
  EXPECT_TRUE(LWQ_BoxIsEmpty(&area));

  for (ATTR* f : fills) Release(f);
  for (OBJ* o : {before, previous, user, group}) OBJ_delete(&o);
  OBJ_delete(&page);
  VIG_delete(&v);
}

TEST_F(StrokeBoxes, VignettesFitToTheirObjectsAndBoxes) {
  OBJ* group = COMBI_new();
  OBJ* obj = CNTOBJ_new_rectangle(2, 3, 4, 5);
  OBJ_insert_last(group, obj);
  ATTR* fill = FILLPAINT_new();
  VIG* v = VIG_new();
  v->VigGeoType = 1;
  ATTR_get_paint_ref(fill)->vignette = v;
  OBJ_append_attribute(obj, fill);
  EXPECT_EQ(ATTR_paint_is_open_vignette(fill), 0);  // no paint
  EXPECT_EQ(ATTR_paint_is_open_vignette(nullptr), 0);

  // The expected points: a vignette of the same type set to the box's default geometry.
  auto expect_fitted = [&](const LWQ_FBox& box) {
    VIG* want = VIG_new();
    want->VigGeoType = 1;
    VIG_set_default_geometry(want, &box);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(v->p[i].x, want->p[i].x) << i;
      EXPECT_FLOAT_EQ(v->p[i].y, want->p[i].y) << i;
    }
    VIG_delete(&want);
  };
  LWQ_FBox given{10, 20, 10, 30};
  ATTR_fit_vignettes(fill, &given);
  expect_fitted(given);
  LWQ_FBox tight;
  BOX_get_tight_bbox(&tight, obj);
  ATTR_fit_vignettes(fill, nullptr);  // the owner's tight box
  expect_fitted(tight);
  ATTR_fit_vignettes(fill, &given);
  OBJ_fit_vignettes(group);  // reaches the attributes of the children
  expect_fitted(tight);

  // The area of a vignette without starting object: the general box with the masks above.
  LWQ_FBox area, box, want;
  BOX_vignette_area(&area, v, obj);
  BOX_compute(obj, 0, &box, 0, 0, 0, 0);
  BOX_add_mask_extents(&want, &box, obj);
  EXPECT_EQ(area, want);
  EXPECT_FLOAT_EQ(area.xmin, 2);
  EXPECT_EQ(VIG_get_object_box(v, obj), want);
  ATTR_get_paint_ref(fill)->vignette = nullptr;
  VIG_delete(&v);
  OBJ_delete(&group);
}
