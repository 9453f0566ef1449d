// Point, vignette-modifier, dynamic, guide and cached-group objects.
#include "smallobj.h"

#include <cfloat>

#include "cntobj.h"
#include "containers/sgenlist.h"
#include "kernel_test_util.h"
#include "objbox.h"
#include "paintattr.h"

namespace {

class SmallObjects : public ::testing::Test {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
};

void FreePick(void** p) {
  KRN_free(*p);
  *p = nullptr;
}

}  // namespace

TEST_F(SmallObjects, DynamicContentIsReplacedByMode) {
  OBJ* first = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(first, FILLPAINT_new());
  OBJ* d = DYNOBJ_new(first);
  LWQ_TMatrix shift;
  LWQ_MatrixTranslate(&shift, 5, 0);
  OBJ_transform(d, &shift);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, d);
  EXPECT_EQ(box.xmin, 5);
  EXPECT_NE(OBJ_get_attributes(d), nullptr);  // the content's
  DYNOBJ_set_content(d, CNTOBJ_new_rectangle(0, 0, 1, 1), 0);  // moved by the matrix
  BOX_get_tight_bbox(&box, d);
  EXPECT_EQ(box.xmin, 5);
  EXPECT_NE(OBJ_get_attributes(d), nullptr);  // the attributes came along
  DYNOBJ_set_content(d, CNTOBJ_new_rectangle(0, 0, 1, 1), 1);  // the matrix reset
  BOX_get_tight_bbox(&box, d);
  EXPECT_EQ(box.xmin, 0);
  EXPECT_EQ(reinterpret_cast<DYNOBJ*>(d)->matrix.tx, 0);
  OBJ_transform(d, &shift);
  DYNOBJ_set_content(d, CNTOBJ_new_rectangle(2, 0, 1, 1), 2);  // neither
  BOX_get_tight_bbox(&box, d);
  EXPECT_EQ(box.xmin, 2);
  EXPECT_EQ(reinterpret_cast<DYNOBJ*>(d)->matrix.tx, 5);
  EXPECT_TRUE(reinterpret_cast<DYNOBJ*>(d)->content->flags & kOBJ_OwnedByDynamic);
  OBJ* copy = OBJ_copy(d);
  EXPECT_EQ(reinterpret_cast<DYNOBJ*>(copy)->matrix.tx, 5);
  OBJ_delete(&copy);
  OBJ_delete(&d);
}

TEST_F(SmallObjects, ModifiersPickTheirPointsAndTheirOneSegment) {
  OBJ* m = VIGOBJ_new();
  OBJ_insert_first(m, QDO_new(LWQ_FPoint{10, 0}));
  OBJ_insert_first(m, QDO_new(LWQ_FPoint{0, 0}));
  SGL* picks = SGL_new();
  EXPECT_EQ(OBJ_class(m)->hit_test(m, LWQ_FPoint{0.0001f, 0}, 0.01, picks), 1);
  EXPECT_EQ(static_cast<PICK*>(picks->first)->object, m->first_child);
  SGL_clear(picks, &FreePick);
  EXPECT_EQ(OBJ_class(m)->hit_test(m, LWQ_FPoint{4, 0.001f}, 0.01, picks), 1);
  EXPECT_EQ(static_cast<PICK*>(picks->first)->object, m);
  EXPECT_NEAR(reinterpret_cast<VIGOBJ_PICK*>(picks->first)->t, 0.4, 1e-6);
  SGL_clear(picks, &FreePick);
  OBJ_insert_last(m, QDO_new(LWQ_FPoint{0, 10}));
  EXPECT_EQ(OBJ_class(m)->hit_test(m, LWQ_FPoint{4, 0.001f}, 0.01, picks), 0);  // three points: no segment
  EXPECT_EQ(OBJ_class(m)->modifies(m, m->first_child), 1);
  EXPECT_EQ(RaisedCode([&] { OBJ* x = m; OBJ_class(m)->free(&x); }), kLWQ_ErrorAssertion);
  SGL_delete(&picks, &FreePick);
  OBJ_delete(&m);
}

TEST_F(SmallObjects, GuidesAndCachedGroups) {
  LWQ_FBox box;
  OBJ* grid = GUIDE_new(4, LWQ_FPoint{1, 1}, 5, 5);
  BOX_get_tight_bbox(&box, grid);
  EXPECT_EQ(box.xmin, -FLT_MAX);
  EXPECT_EQ(box.ymax, FLT_MAX);
  OBJ* rect = GUIDE_new(5, LWQ_FPoint{1, 1}, -5, 5);
  BOX_get_tight_bbox(&box, rect);
  EXPECT_EQ(LWQ_BoxIsEmpty(&box), 1);
  OBJ* circle = GUIDE_new(3, LWQ_FPoint{1, 1}, 2, 0);
  LWQ_TMatrix scale;
  LWQ_MatrixScale(&scale, 3, 3);
  OBJ_transform(circle, &scale);
  BOX_get_tight_bbox(&box, circle);
  EXPECT_EQ(box.xmin, 1);
  EXPECT_EQ(box.xmax, 5);
  EXPECT_EQ(OBJ_class(circle)->hit_test(circle, LWQ_FPoint{3, 3}, 10, nullptr), 0);
  OBJ* cached = COMBICT_new();
  int dummy[2];
  reinterpret_cast<COMBICT*>(cached)->buffers[0] = &dummy[0];
  reinterpret_cast<COMBICT*>(cached)->buffers[2] = &dummy[1];
  EXPECT_EQ(OBJ_class(cached)->size(cached), 168 + 160);
  reinterpret_cast<COMBICT*>(cached)->buffers[0] = reinterpret_cast<COMBICT*>(cached)->buffers[2] = nullptr;
  for (OBJ* o : {grid, rect, circle, cached}) OBJ_delete(&o);
}
