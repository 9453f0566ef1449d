// Strokes in boxes: the reach of a stroke, the exact stroked outline of contour objects through
// the shared stroke pipeline, and mask extents grown by their strokes; the derived content that
// changes drop, and the vignettes of an attribute.
#include <gtest/gtest.h>

#include <cmath>

#include "alfvig.h"
#include "attr.h"
#include "cmbobj.h"
#include "cntobj.h"
#include "contour.h"
#include "kernel_test_util.h"
#include "kmessage.h"
#include "objbox.h"
#include "paintattr.h"
#include "reuse/reuse_msg.h"

namespace {

class StrokeBoxes : public ::testing::Test {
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
  double pen[6] = {5, 5, 2, 0, 0, 8};  // mean scale 4
  s.matrix = pen;
  EXPECT_DOUBLE_EQ(STROKE_half_extent(&s), 4.0);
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
