// Reference objects over library and form definitions: references counted by copies and
// deletes, display uses while active, boxes through the placement, attribute rules by flavour.
#include "refobj.h"

#include "cmbobj.h"
#include "cntobj.h"
#include "kernel_test_util.h"
#include "libobj.h"
#include "objbox.h"
#include "paintattr.h"

TEST(References, CopiesShareTheDefinitionAndTheLastOneReleasesIt) {
  KERNEL_setup_classes();
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, CNTOBJ_new_rectangle(0, 0, 10, 5));
  OBJ* form = FORMDEF_new(group);
  EXPECT_EQ(LIBDEF_is_form(form), 1);
  EXPECT_EQ(LIBDEF_is_library(form), 0);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 100, 50);
  OBJ* ref = REFOBJ_new(&m, form);
  EXPECT_EQ(LIBDEF_of(form)->references, 1);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, ref);
  EXPECT_EQ(box.xmin, 100);
  EXPECT_EQ(box.xmax, 110);
  EXPECT_EQ(box.ymax, 55);
  OBJ* copy = OBJ_copy(ref);
  EXPECT_EQ(LIBDEF_of(form)->references, 2);
  // A form accepts only fills; a library definition also masks and strokes.
  ATTR* stroke = STROKEPAINT_new();
  EXPECT_EQ(OBJ_class(ref)->accepts_attribute(ref, stroke), 0);
  OBJ* lib = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 3, 4);
  OBJ* libref = REFOBJ_new(&m, lib);
  EXPECT_EQ(OBJ_class(libref)->accepts_attribute(libref, stroke), 1);
  ATTR_delete(&stroke);
  // Display uses while active.
  OBJ_set_active(ref, 1);
  EXPECT_EQ(LIBDEF_of(form)->displays, 1);
  OBJ_set_active(ref, 0);
  EXPECT_EQ(LIBDEF_of(form)->displays, 0);
  OBJ_delete(&copy);
  EXPECT_EQ(LIBDEF_of(form)->references, 1);
  OBJ_delete(&ref);  // the last reference: the definition without a parent goes with it
  OBJ_delete(&libref);
  EXPECT_EQ(RaisedCode([] {
              OBJ* d = LIBDEF_new(nullptr);
              OBJ* v = d;
              try {
                LIBDEF_release(&v);
              } catch (...) {
                OBJ_delete(&d);
                throw;
              }
            }),
            kLWQ_ErrorAssertion);
}

TEST(References, WithDefinitionsTheBoxTakesInTheStrokesOfTheContents) {
  KERNEL_setup_classes();
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 5);
  ATTR* stroke = STROKEPAINT_new();
  STROKEPAINT_get_stroke(stroke)->width = 2;  // round join and cap: reach 1
  OBJ_append_attribute(rect, stroke);
  OBJ* lib = LIBDEF_new(rect);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 100, 50);
  OBJ* ref = REFOBJ_new(&m, lib);
  OBJ_append_attribute(ref, FILLPAINT_new());
  LWQ_FBox box;
  ASSERT_EQ(BOX_compute(ref, 1, &box, 0, 0, 0, 0), 1);
  EXPECT_EQ(box, (LWQ_FBox{100, 110, 50, 55}));  // the placed geometry alone
  ASSERT_EQ(BOX_compute(ref, 1, &box, 0, 0, 1, 0), 1);
  EXPECT_EQ(box, (LWQ_FBox{99, 111, 49, 56}));  // and the stroked contents, placed
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, ref);
  ASSERT_EQ(BOX_compute(group, 1, &box, 0, 0, 1, 0), 1);
  EXPECT_EQ(box, (LWQ_FBox{99, 111, 49, 56}));  // also as a child
  OBJ_delete(&group);
}
