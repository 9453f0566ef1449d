// Reference objects over library and form definitions: references counted by copies and
// deletes, display uses while active, boxes through the placement, attribute rules by flavour.
#include "model/refobj.h"

#include <string>
#include <vector>

#include "model/cmbobj.h"
#include "containers/darray.h"
#include "containers/sgenlist.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "kernel_test_util.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "reuse/reuse_msg.h"
#include "model/smallobj.h"
#include "model/tags.h"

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

// A reference measures, frames and picks what it places: the rotated box and the frame of the
// definition under its placement, and a hit on the definition's contents wrapped in a pick of
// its own whose position is the inner one placed; its own attributes are its marks.
TEST(References, ARotatedBoxAFrameAndAPickOfThePlacedContents) {
  KERNEL_setup_classes();
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, CNTOBJ_new_rectangle(0, 0, 10, 5));
  OBJ* form = FORMDEF_new(group);
  LWQ_TMatrix m;
  LWQ_MatrixTranslate(&m, 100, 50);
  OBJ* ref = REFOBJ_new(&m, form);
  LWQ_FBox box;
  BOX_get_rotated_bbox(&box, ref, 90);
  EXPECT_NEAR(box.xmax - box.xmin, 5, 1e-3);
  EXPECT_NEAR(box.ymax - box.ymin, 10, 1e-3);
  LWQ_FPoint origin, x, y;
  ASSERT_EQ(OBJ_frame(ref, &origin, &x, &y), 1);
  EXPECT_FLOAT_EQ(origin.x, 100);
  EXPECT_FLOAT_EQ(origin.y, 50);
  EXPECT_FLOAT_EQ(x.x, 10);
  EXPECT_FLOAT_EQ(y.y, 5);
  // A hit near the placed rectangle's corner (10, 5) + (100, 50).
  SGL* picks = SGL_new();
  ASSERT_EQ(OBJ_hit(ref, LWQ_FPoint{110.0f, 55.0f}, 0.5, picks), 1);
  ASSERT_GT(SGL_count(picks), 0);
  PICK* pick = static_cast<PICK*>(picks->first);
  EXPECT_EQ(pick->type, 10);
  EXPECT_EQ(pick->object, ref);
  const LWQ_FPoint at = OBJ_pick_position(pick);
  EXPECT_NEAR(at.x, 110, 0.5);
  EXPECT_NEAR(at.y, 55, 0.5);
  PICK* copy = OBJ_pick_copy(pick);
  EXPECT_EQ(OBJ_pick_size(copy), OBJ_pick_size(pick));
  EXPECT_GT(OBJ_pick_size(pick), static_cast<int>(sizeof(PICK)));
  OBJ_pick_free(&copy);
  EXPECT_EQ(copy, nullptr);
  SGL_delete(&picks, [](void** p) {
    PICK* k = static_cast<PICK*>(*p);
    OBJ_pick_free(&k);
    *p = nullptr;
  });
  SGL* none = SGL_new();
  EXPECT_EQ(OBJ_hit(ref, LWQ_FPoint{105.0f, 52.0f}, 0.5, none), 0);  // inside, off the outline
  SGL_free(&none);
  EXPECT_EQ(OBJ_has_marks(ref), 0);
  OBJ_append_attribute(ref, FILLPAINT_new());
  EXPECT_EQ(OBJ_has_marks(ref), ATTR_chain_paints(OBJ_get_attributes(ref)) ? 1 : 0);
  OBJ_delete(&ref);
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

namespace {
std::string gLibOut;
int CollectLib(const char* text) {
  gLibOut += text;
  return 1;
}
}  // namespace

TEST(LibraryDefinitions, FormGeometryTagsPrintAndUsers) {
  KERNEL_setup_classes();
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, CNTOBJ_new_rectangle(0, 0, 10, 5));
  OBJ* form = FORMDEF_new(group);
  // Without its geometry a form has the boxes of its contents.
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, form);
  EXPECT_EQ(box.xmax, 10);
  // Borders (height, width) and margins (top, bottom, left, right) make its boxes.
  DA* borders = DA_new(sizeof(double), 2);
  const double b[2] = {100, 200};
  DA_append(borders, b, 2);
  TAG_new(form, "InternalForm", "Borders", TAG_DOUBLES, borders);
  BOX_get_tight_bbox(&box, form);
  EXPECT_EQ(box.xmax, 10);  // margins missing: still the contents
  DA* margins = DA_new(sizeof(double), 4);
  const double m4[4] = {5, 6, 7, 8};
  DA_append(margins, m4, 4);
  TAG_new(form, "InternalForm", "Margins", TAG_DOUBLES, margins);
  BOX_get_bbox(&box, form);
  EXPECT_EQ(box.xmin, -7);
  EXPECT_EQ(box.xmax, 208);
  EXPECT_EQ(box.ymin, -5);
  EXPECT_EQ(box.ymax, 106);
  BOX_get_tight_bbox(&box, form);
  EXPECT_EQ(box.xmin, 0);
  EXPECT_EQ(box.xmax, 200);
  EXPECT_EQ(box.ymax, 100);
  // References to it, one inside a dynamic object, and one to another definition.
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* root = COMBI_new();
  OBJ* direct = REFOBJ_new(&m, form);
  OBJ* inner = COMBI_new();
  OBJ_insert_first(inner, REFOBJ_new(&m, form));
  OBJ* dynamic = DYNOBJ_new(inner);
  OBJ* lib = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 3, 4);
  OBJ* other = REFOBJ_new(&m, lib);
  OBJ_insert_last(root, direct);
  OBJ_insert_last(root, dynamic);
  OBJ_insert_last(root, other);
  SGL* users = LIBDEF_users(root, form);
  EXPECT_EQ(SGL_count(users), 2);
  SGL_free_ptrlist(&users);
  EXPECT_EQ(LIBDEF_uses(direct, form), 1);
  EXPECT_EQ(LIBDEF_uses(dynamic, form), 1);
  EXPECT_EQ(LIBDEF_uses(other, form), 0);
  SGL* deep = LIBDEF_users_deep(root, lib);
  EXPECT_EQ(SGL_count(deep), 1);
  SGL_free_ptrlist(&deep);
  // Prints: a form with its kind words and counts, a library definition with key and name.
  LIBDEF_of(form)->def_flags |= 0x20;
  msg_set_callback(&CollectLib);
  gLibOut.clear();
  OBJ_class(form)->print(form, 0);
  EXPECT_NE(gLibOut.find("FORMDEF"), std::string::npos) << gLibOut;
  EXPECT_NE(gLibOut.find("ONEUP REFCNT= 2/ 0/ 0"), std::string::npos) << gLibOut;
  gLibOut.clear();
  OBJ_class(lib)->print(lib, 0);
  EXPECT_NE(gLibOut.find("KEY=3/4 NAME=(null) REFCNT= 1/ 0/ 0"), std::string::npos) << gLibOut;
  OBJ* empty = LIBDEF_new(nullptr);
  gLibOut.clear();
  OBJ_class(empty)->print(empty, 0);
  EXPECT_NE(gLibOut.find("EMPTY\n"), std::string::npos) << gLibOut;
  KRN_reset_print_hooks();
  OBJ_delete(&empty);
  OBJ_set_name_if_unset(root, "");
  OBJ_set_name_if_unset(root, "Sheet");
  OBJ_set_name_if_unset(root, "Other");
  EXPECT_STREQ(root->name, "Sheet");
  OBJ_delete(&root);  // the last references: both definitions go with them
}

TEST(LibraryDefinitions, KeyedDefinitionsGoIntoTheirGroupInKeyOrder) {
  KERNEL_setup_classes();
  OBJ* group = COMBI_new();
  OBJ* plain = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  OBJ* k15 = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 1, 5);
  OBJ* k13 = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 1, 3);
  OBJ* k29 = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 2, 9);
  LIBDEF_insert_in(plain, group);
  LIBDEF_insert_in(k15, group);
  LIBDEF_insert_in(k29, group);
  LIBDEF_insert_in(k13, group);  // goes before 1/5
  std::vector<OBJ*> order;
  for (OBJ* c = group->first_child; c; c = c->next) order.push_back(c);
  EXPECT_EQ(order, (std::vector<OBJ*>{plain, k13, k15, k29}));
  EXPECT_EQ(LIBDEF_find_keyed_in(group, 1, 5), k15);
  EXPECT_EQ(LIBDEF_find_keyed_in(group, 1, 4), nullptr);
  // A counted member is left where it is.
  LIBDEF_acquire(k29);
  LIBDEF_insert_in(k29, group);
  EXPECT_EQ(OBJ_last_child(group), k29);
  LIBDEF_of(k29)->references = 0;
  OBJ_delete(&group);
}

// The walks that find a definition's users follow any nesting without recursion: references
// 20,000 groups deep inside a dynamic object's content, and image objects as deep, are found
// (a walk that stopped at some depth took a used definition for an unused one).
TEST(LibraryDefinitions, UsersAreFoundAtAnyDepth) {
  KERNEL_setup_classes();
  OBJ* form = FORMDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  OBJ* image = CTDEF_ref(CTDEF_new());
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* content = COMBI_new();
  OBJ* inner = content;
  for (int i = 0; i < 20000; ++i) {
    OBJ* g = COMBI_new();
    OBJ_insert_first(inner, g);
    inner = g;
  }
  OBJ_insert_last(inner, REFOBJ_new(&m, form));
  OBJ_insert_last(inner, CTOBJ_new(&m, image));
  OBJ* root = COMBI_new();
  OBJ* dynamic = DYNOBJ_new(content);
  OBJ_insert_last(root, dynamic);
  EXPECT_EQ(LIBDEF_uses(dynamic, form), 1);
  SGL* users = LIBDEF_users(root, form);
  EXPECT_EQ(SGL_count(users), 1);
  SGL_free_ptrlist(&users);
  SGL* deep = LIBDEF_users_deep(root, form);
  EXPECT_EQ(SGL_count(deep), 1);
  SGL_free_ptrlist(&deep);
  SGL* images = CTDEF_collect_ct_objects(root, image);
  EXPECT_EQ(SGL_count(images), 1);
  SGL_free_ptrlist(&images);
  OBJ_delete(&root);
}

// A reference's frame is its definition's box carried by the placement (a parallelogram when it
// turns), and its box seen in a rotated frame comes from that placement too, not from children
// (a reference has none).
TEST(References, FramesAndRotatedBoxesFollowThePlacement) {
  KERNEL_setup_classes();
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, CNTOBJ_new_rectangle(0, 0, 10, 5));
  OBJ* form = FORMDEF_new(group);
  const LWQ_TMatrix quarterTurn{100, 50, 0, 1, -1, 0};  // (x, y) -> (100 - y, 50 + x)
  OBJ* ref = REFOBJ_new(&quarterTurn, form);
  LWQ_FPoint origin, x, y;
  EXPECT_EQ(OBJ_frame(ref, &origin, &x, &y), 1);
  EXPECT_NEAR(origin.x, 100, 1e-4);
  EXPECT_NEAR(origin.y, 50, 1e-4);
  EXPECT_NEAR(x.x, 0, 1e-4);
  EXPECT_NEAR(x.y, 10, 1e-4);
  EXPECT_NEAR(y.x, -5, 1e-4);
  EXPECT_NEAR(y.y, 0, 1e-4);
  // Seen in a frame turned by 90 degrees the placed box [95, 100] x [50, 60] lies along the
  // other axis; a turn of 0 is the tight box.
  LWQ_FBox tight, turned;
  BOX_get_tight_bbox(&tight, ref);
  EXPECT_NEAR(tight.xmin, 95, 1e-4);
  EXPECT_NEAR(tight.ymax, 60, 1e-4);
  BOX_get_rotated_bbox(&turned, ref, 90);
  EXPECT_NEAR(turned.xmax - turned.xmin, 10, 1e-3);
  EXPECT_NEAR(turned.ymax - turned.ymin, 5, 1e-3);
  // No paint attribute of its own: no marks.
  EXPECT_EQ(OBJ_has_marks(ref), 0);
  // The rotated frame of a reference, and of a placed image, is its frame whatever the angle.
  LWQ_FPoint ro, rx, ry;
  ASSERT_NE(OBJ_class(ref)->rotated_frame, nullptr);
  OBJ_class(ref)->rotated_frame(ref, 30.0, &ro, &rx, &ry);
  EXPECT_EQ(ro.x, origin.x);
  EXPECT_EQ(rx.y, x.y);
  EXPECT_EQ(ry.x, y.x);
  OBJ* image = CTDEF_add_reference(CTDEF_new());
  OBJ* ct = CTOBJ_new(&quarterTurn, image);
  ASSERT_NE(OBJ_class(ct)->rotated_frame, nullptr);
  OBJ_frame(ct, &origin, &x, &y);
  OBJ_class(ct)->rotated_frame(ct, 45.0, &ro, &rx, &ry);
  EXPECT_EQ(ro.x, origin.x);
  EXPECT_EQ(ro.y, origin.y);
  EXPECT_EQ(rx.x, x.x);
  EXPECT_EQ(ry.y, y.y);
  OBJ_delete(&ct);
  CTDEF_release(&image);
  OBJ_delete(&ref);
}

// A reference or a placed image that joins an attached tree attaches its definition, and
// detaches it when it leaves: the definition's count follows, so replacing the definition of an
// attached reference later takes back exactly the attachment it gave.
TEST(References, AttachingTheTreeAttachesTheDefinitions) {
  KERNEL_setup_classes();
  OBJ* root = LAYER_new();
  OBJ_set_attached_tree(root, 1);
  OBJ* form = FORMDEF_new(CNTOBJ_new_rectangle(0, 0, 10, 5));
  const LWQ_TMatrix identity{};
  OBJ* ref = REFOBJ_new(&identity, form);
  OBJ* image = CTDEF_add_reference(CTDEF_new());
  OBJ* ct = CTOBJ_new(&identity, image);
  EXPECT_EQ(LIBDEF_of(form)->attaches, 0);
  EXPECT_EQ(CTDEF_of(image)->attach_count, 0);
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, ref);
  OBJ_insert_first(group, ct);
  OBJ_insert_first(root, group);
  EXPECT_NE(ref->flags & OBJ_ATTACHED, 0u);
  EXPECT_EQ(LIBDEF_of(form)->attaches, 1);
  EXPECT_NE(form->flags & OBJ_ATTACHED, 0u);  // attached through its count
  EXPECT_EQ(CTDEF_of(image)->attach_count, 1);
  OBJ_set_attached_tree(root, 1);  // no change: no second count
  EXPECT_EQ(LIBDEF_of(form)->attaches, 1);
  OBJ_set_attached_tree(group, 0);
  EXPECT_EQ(LIBDEF_of(form)->attaches, 0);
  EXPECT_EQ(form->flags & OBJ_ATTACHED, 0u);
  EXPECT_EQ(CTDEF_of(image)->attach_count, 0);
  OBJ_set_attached_tree(group, 1);
  LIBDEF_acquire(form);
  REFOBJ_set_definition(ref, nullptr);  // gives back its attachment
  EXPECT_EQ(LIBDEF_of(form)->attaches, 0);
  REFOBJ_set_definition(ref, form);
  EXPECT_EQ(LIBDEF_of(form)->attaches, 1);
  // Deleted while attached, the reference and the image give their attachments back.
  OBJ_delete(&root);
  EXPECT_EQ(LIBDEF_of(form)->attaches, 0);
  EXPECT_EQ(CTDEF_of(image)->attach_count, 0);
  LIBDEF_release(&form);
  CTDEF_release(&image);
}

// A definition in a tree decides for itself: detached with its group, it stays attached (with
// its contents) while an attached user counts on it, and goes when the last user does.
TEST(References, ADefinitionHeldByItsUsersStaysAttachedWithoutItsGroup) {
  KERNEL_setup_classes();
  OBJ* root = LAYER_new();
  OBJ_set_attached_tree(root, 1);
  OBJ* definitions = COMBI_new();
  OBJ* contents = CNTOBJ_new_rectangle(0, 0, 10, 5);
  OBJ* form = FORMDEF_new(contents);
  OBJ_insert_last(definitions, form);
  OBJ_insert_last(root, definitions);
  EXPECT_NE(form->flags & OBJ_ATTACHED, 0u);
  EXPECT_NE(contents->flags & OBJ_ATTACHED, 0u);
  const LWQ_TMatrix identity{};
  OBJ* ref = REFOBJ_new(&identity, form);
  OBJ_insert_first(root, ref);
  EXPECT_EQ(LIBDEF_of(form)->attaches, 1);
  OBJ_set_attached_tree(definitions, 0);
  EXPECT_EQ(definitions->flags & OBJ_ATTACHED, 0u);
  EXPECT_NE(form->flags & OBJ_ATTACHED, 0u);
  EXPECT_NE(contents->flags & OBJ_ATTACHED, 0u);
  OBJ_set_attached_tree(ref, 0);
  EXPECT_EQ(LIBDEF_of(form)->attaches, 0);
  EXPECT_EQ(form->flags & OBJ_ATTACHED, 0u);
  EXPECT_EQ(contents->flags & OBJ_ATTACHED, 0u);
  OBJ_delete(&root);
}
