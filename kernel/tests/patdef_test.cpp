// Pattern definitions: hatches built on first use and rebuilt after a change, equality, the
// document's pattern container and clean-up, and the users of a pattern.
#include "patdef.h"

#include "cntobj.h"
#include "containers/sgenlist.h"
#include "contour.h"
#include "kernel_test_util.h"
#include "objbox.h"
#include "paintattr.h"
#include "quor_docobj.h"

TEST(Patterns, HatchesEqualityAndTheContainer) {
  KERNEL_setup_classes();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* p = PATDEF_new();
  PATDEF_set_predefined(p, 3, 5, 2);
  OBJ* square = PATDEF_get_contents(p);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(PATDEF_get_contents(p), square);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, square);
  EXPECT_EQ(box.xmax, 2);
  EXPECT_EQ(box.ymax, 2);
  PATDEF_set_predefined(p, 4, 8, 2);  // the contents go and come back with the new values
  OBJ* two = PATDEF_get_contents(p);
  EXPECT_EQ(CNTOBJ_contour_count(two), 2);
  BOX_get_tight_bbox(&box, two);
  EXPECT_EQ(box.xmax, 6);
  // Equality: kind, step, width, options, matrix and name.
  OBJ* q = PATDEF_new();
  PATDEF_set_predefined(q, 4, 8, 2);
  EXPECT_EQ(PATDEF_equal(p, q), 1);
  PATDEF_set_name(q, "dots");
  EXPECT_EQ(PATDEF_equal(p, q), 0);
  PATDEF_set_name(q, nullptr);
  LWQ_TMatrix m;
  m.tx = 1e-300;
  PATDEF_set_matrix(q, &m);
  EXPECT_EQ(PATDEF_equal(p, q), 0);
  // Registered patterns live in the container; clean-up drops the unused ones.
  PATDEF_register(p);
  PATDEF_register(q);
  OBJ* container = DOC_of(doc)->containers[2];
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(OBJ_child_count(container), 2);
  EXPECT_EQ(PATDEF_find_equal(p, container), p);
  PATDEF_acquire(p);
  PATDEF_register(p);  // registered already: not inserted twice
  EXPECT_EQ(OBJ_child_count(container), 2);
  // The users: objects whose fills point to the pattern.
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR* fill = FILLPAINT_new();
  ATTR_set_definition(fill, p);
  OBJ_append_attribute(rect, fill);
  OBJ_insert_first(PAGE_current_layer(DOC_get_current_page(doc)), rect);
  SGL* users = PATDEF_collect_users(doc, p);
  EXPECT_EQ(users->count, 1u);
  SGL_free_ptrlist(&users);
  PATDEF_cleanup_document(doc);
  EXPECT_EQ(OBJ_child_count(container), 1);  // q went, p is used
  EXPECT_EQ(PATDEF_of(p)->references, 2);    // the acquire above and the fill
  PATDEF_release(p);
  OBJ* unused = PATDEF_new();
  EXPECT_EQ(RaisedCode([&] { PATDEF_release(unused); }), kLWQ_ErrorAssertion);
  OBJ_delete(&unused);
  OBJ* copy = OBJ_copy(p);
  EXPECT_EQ(PATDEF_equal(copy, p), 1);
  EXPECT_EQ(PATDEF_of(copy)->references, 0);
  OBJ_delete(&copy);
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);  // the page's fill lets p go before the pattern container is freed
}

// Fill and stroke attributes count the pattern they point to: a copy keeps it alive through the
// original's free and the document's clean-up, pointing elsewhere or freeing lets it go.
TEST(Patterns, AttributesCountThePatternTheyPointTo) {
  KERNEL_setup_classes();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* p = PATDEF_new();
  PATDEF_set_predefined(p, 3, 5, 2);
  PATDEF_register(p);
  OBJ* container = DOC_of(doc)->containers[2];
  ASSERT_NE(container, nullptr);
  auto count = [&] { return PATDEF_of(p)->references; };
  for (const bool stroke : {false, true}) {
    SCOPED_TRACE(stroke ? "stroke" : "fill");
    ATTR* original = stroke ? STROKEPAINT_new() : FILLPAINT_new();
    ATTR_set_definition(original, p);
    ATTR_set_definition(original, p);  // the same again: counted once
    EXPECT_EQ(count(), 1);
    ATTR* copy = ATTR_copy(original);
    EXPECT_EQ(count(), 2);
    ATTR_delete(&original);
    EXPECT_EQ(count(), 1);
    PATDEF_cleanup_document(doc);
    ASSERT_EQ(OBJ_child_count(container), 1);
    OBJ* used = static_cast<OBJ*>(*static_cast<void**>(ATTR_get_definition_ref(copy)));
    ASSERT_EQ(used, p);
    EXPECT_EQ(PATDEF_of(used)->kind, 3);
    EXPECT_NE(PATDEF_get_contents(used), nullptr);
    // Pointing at another pattern moves the count over.
    OBJ* other = PATDEF_new();
    ATTR_set_definition(copy, other);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(PATDEF_of(other)->references, 1);
    ATTR_set_definition(copy, nullptr);
    EXPECT_EQ(PATDEF_of(other)->references, 0);
    OBJ_delete(&other);
    ATTR_set_definition(copy, p);
    ATTR_delete(&copy);
    EXPECT_EQ(count(), 0);
  }
  // Unused now, the clean-up takes it.
  PATDEF_cleanup_document(doc);
  EXPECT_EQ(OBJ_child_count(container), 0);
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);
}
