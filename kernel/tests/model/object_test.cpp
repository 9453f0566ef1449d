// Graphic objects: the tree, moves and their messages, deletion of deep trees, copies,
// transform locks and the dump.
#include "model/object.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/paintattr.h"
#include "proofwin_test_util.h"
#include "tools/proof.h"
#include "containers/darray.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "model/logger.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "reuse/reuse_msg.h"
#include "model/tags.h"
#include "tools/krnexit.h"
#include "grs_test_util.h"

namespace {

// Records every object message of the object model in order: number and object id (and the
// level for 202).
std::vector<std::string> gLog;
template <int N>
void Record(void* arg) {
  if (N == 202) {
    const OBJ_CHANGE* c = static_cast<const OBJ_CHANGE*>(arg);
    gLog.push_back("202:" + std::to_string(OBJ_id(static_cast<OBJ*>(c->object))) + ":" + std::to_string(c->level));
  } else {
    gLog.push_back(std::to_string(N) + ":" + std::to_string(OBJ_id(static_cast<OBJ*>(arg))));
  }
}
std::string M(int n, OBJ* o) { return std::to_string(n) + ":" + std::to_string(OBJ_id(o)); }
std::string C(OBJ* o, int level) { return "202:" + std::to_string(OBJ_id(o)) + ":" + std::to_string(level); }

class Objects : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    reset_message_handlers();
    add_message_handler(202, &Record<202>);
    add_message_handler(113, &Record<113>);
    add_message_handler(114, &Record<114>);
    add_message_handler(147, &Record<147>);
    add_message_handler(142, &Record<142>);
    add_message_handler(119, &Record<119>);
    add_message_handler(254, &Record<254>);
    add_message_handler(155, &Record<155>);
    add_message_handler(112, &Record<112>);
    gLog.clear();
  }
  void TearDown() override {
    reset_message_handlers();
    KRN_reset_print_hooks();
    OBJ_set_document_io_active(0);
  }
  // A root that hangs in a document: attached and active.
  static OBJ* AttachedRoot() {
    OBJ* root = LAYER_new();
    OBJ_set_attached_tree(root, 1);
    OBJ_set_active(root, 1);
    return root;
  }
};

TEST_F(Objects, ANewObjectIsDetachedWithTheCreationFlags) {
  OBJ* g = COMBI_new();
  EXPECT_EQ(g->flags, 0x8007u);
  EXPECT_EQ(g->selectable_mask, 0xFF);
  EXPECT_EQ(g->visible_mask, 0xFF);
  EXPECT_EQ(g->name, nullptr);
  EXPECT_EQ(g->parent, nullptr);
  EXPECT_EQ(OBJ_is_empty(g), 1);
  OBJ_delete(&g);
  EXPECT_EQ(g, nullptr);
}

TEST_F(Objects, MovesSendTheirMessagesInOrder) {
  OBJ* p1 = AttachedRoot();
  OBJ* p2 = AttachedRoot();
  OBJ* a = COMBI_new();
  OBJ* b = COMBI_new();
  gLog.clear();
  OBJ_insert_first(p1, a);  // a detached object joins an attached parent
  EXPECT_EQ(gLog, (std::vector<std::string>{M(142, a), C(a, 255), M(114, a)}));
  EXPECT_EQ(a->flags & (OBJ_ATTACHED | OBJ_ACTIVE), OBJ_ATTACHED | OBJ_ACTIVE);
  gLog.clear();
  OBJ_insert_first(p1, a);  // already first: nothing
  EXPECT_TRUE(gLog.empty());
  OBJ_insert_last(p2, a);
  EXPECT_EQ(gLog, (std::vector<std::string>{C(a, 254), M(113, a), M(147, a), C(a, 254), M(114, a)}));
  OBJ_insert_after(a, b);
  EXPECT_EQ(OBJ_child_count(p2), 2);
  EXPECT_EQ(a->next, b);
  OBJ_insert_before(a, b);
  EXPECT_EQ(p2->first_child, b);
  EXPECT_EQ(OBJ_last_child(p2), a);
  OBJ_reverse_children(p2);
  EXPECT_EQ(p2->first_child, a);
  OBJ_set_name(a, "x");
  gLog.clear();
  OBJ_set_name(a, "x");  // the same bytes: no message
  EXPECT_TRUE(gLog.empty());
  OBJ_set_name(a, "y");
  EXPECT_EQ(gLog, (std::vector<std::string>{M(254, a)}));
  gLog.clear();
  const std::vector<std::string> destroyed{C(b, 255), M(113, b), M(147, b)};
  OBJ_destroy(b);  // logging is off: deleted at once
  EXPECT_EQ(gLog, destroyed);
  EXPECT_EQ(OBJ_child_count(p2), 1);
  EXPECT_EQ(RaisedCode([&] { OBJ_detach(a); }), kLWQ_ErrorAssertion);  // attached
  OBJ_delete(&p1);
  OBJ_delete(&p2);
}

TEST_F(Objects, DestroyingAnObjectDropsTheDerivedContentOfASiblingThatTakesWhatLiesBelow) {
  // A sibling whose fill holds a vignette of type 9 builds its derived content from what lies
  // after it: a move and a destroy of that object both drop it.
  OBJ* root = AttachedRoot();
  OBJ* below = CNTOBJ_new();
  OBJ* moved = COMBI_new();
  OBJ* destroyed = COMBI_new();
  ATTR* fill = FILLPAINT_new();
  OBJ_append_attribute(below, fill);
  PAINTREF* ref = ATTR_get_paint_ref(fill);
  VIG* v = VIG_new();
  v->VigGeoType = 9;
  ref->vignette = v;
  OBJ_insert_last(root, below);
  OBJ_insert_last(root, moved);
  ref->position_state[1] = 0;  // computed: nothing derived
  OBJ_insert_first(root, moved);
  EXPECT_EQ(ref->position_state[1], -1);
  OBJ_insert_last(root, destroyed);
  ref->position_state[1] = 0;
  OBJ_destroy(destroyed);
  EXPECT_EQ(ref->position_state[1], -1);
  OBJ_delete(&root);
}

TEST_F(Objects, DestroyLeavesAttachedObjectsToTheRecordingLogger) {
  OBJ* root = AttachedRoot();
  OBJ* a = COMBI_new();
  OBJ_insert_first(root, a);
  LOGGER_set_enabled(1);
  OBJ_destroy(a);
  LOGGER_set_enabled(0);
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(a->flags & OBJ_ATTACHED, 0u);  // alive and loose
  OBJ_delete(&a);
  OBJ_delete(&root);
}

TEST_F(Objects, AHundredThousandDeepTreeAttachesAndDeletesWithoutRecursion) {
  OBJ* top = COMBI_new();
  OBJ* deepest = top;
  for (int i = 0; i < 100000; ++i) {
    OBJ* g = COMBI_new();
    OBJ_insert_first(deepest, g);
    deepest = g;
  }
  OBJ* root = AttachedRoot();
  reset_message_handlers();
  OBJ_insert_first(root, top);  // attaches and activates the whole chain
  EXPECT_NE(deepest->flags & OBJ_ATTACHED, 0u);
  EXPECT_EQ(OBJ_is_descendant_of(root, deepest), 1);
  int count = 0;
  OBJ_for_all([](OBJ*, void* n) { return ++*static_cast<int*>(n), 0; }, root, &count);
  EXPECT_EQ(count, 100002);
  OBJ_destroy(top);
  EXPECT_EQ(root->first_child, nullptr);
  OBJ_delete(&root);
}

// An origin point set on an object is its own until it is set again; a released object's point
// goes with it (a new object made in its place has none).
TEST_F(Objects, AnOriginPointStaysWithItsObjectUntilItIsReleased) {
  OBJ* a = COMBI_new();
  OBJ* b = COMBI_new();
  EXPECT_EQ(OBJ_get_origin(a), nullptr);
  OBJ_set_origin(a, LWQ_FPoint{1.5f, -2});
  OBJ_set_origin(b, LWQ_FPoint{3, 4});
  ASSERT_NE(OBJ_get_origin(a), nullptr);
  EXPECT_EQ(OBJ_get_origin(a)->x, 1.5f);
  EXPECT_EQ(OBJ_get_origin(a)->y, -2.0f);
  OBJ_set_origin(a, LWQ_FPoint{7, 8});
  EXPECT_EQ(OBJ_get_origin(a)->x, 7.0f);
  EXPECT_EQ(OBJ_get_origin(b)->y, 4.0f);
  OBJ_set_origin(nullptr, LWQ_FPoint{1, 1});
  EXPECT_EQ(OBJ_get_origin(nullptr), nullptr);
  const void* was = a;
  OBJ_delete(&a);
  OBJ* c = COMBI_new();
  if (c == was) {
    EXPECT_EQ(OBJ_get_origin(c), nullptr);
  }
  EXPECT_EQ(OBJ_get_origin(static_cast<const OBJ*>(was)), nullptr);
  EXPECT_EQ(OBJ_get_origin(b)->x, 3.0f);
  OBJ_delete(&b);
  OBJ_delete(&c);
}

// Appending a quarter of a million children to one group stays linear (the sibling chain is
// not walked for each append); the last child stays right when it is moved away, deleted, or
// when children are added by other means.
TEST_F(Objects, AppendingManyChildrenKeepsTheLastChildRight) {
  OBJ* group = COMBI_new();
  constexpr int kCount = 250000;
  OBJ* last = nullptr;
  for (int i = 0; i < kCount; ++i) {
    last = COMBI_new();
    OBJ_insert_last(group, last);
  }
  EXPECT_EQ(OBJ_child_count(group), kCount);
  EXPECT_EQ(OBJ_last_child(group), last);
  // Moved into another group: the one before it is last again.
  OBJ* before = last->previous;
  OBJ* other = COMBI_new();
  OBJ_insert_last(other, last);
  EXPECT_EQ(OBJ_last_child(group), before);
  EXPECT_EQ(OBJ_last_child(other), last);
  // A child linked after the last by another insertion.
  OBJ* after = COMBI_new();
  OBJ_insert_after(before, after);
  EXPECT_EQ(OBJ_last_child(group), after);
  // The last child destroyed: its predecessor, with no freed record read.
  OBJ_destroy(after);
  EXPECT_EQ(OBJ_last_child(group), before);
  OBJ* extra = COMBI_new();
  OBJ_insert_last(group, extra);
  EXPECT_EQ(extra->previous, before);
  EXPECT_EQ(OBJ_last_child(group), extra);
  OBJ_delete(&other);
  EXPECT_EQ(OBJ_last_child(group), extra);
  OBJ_delete(&group);
  OBJ* fresh = COMBI_new();
  EXPECT_EQ(OBJ_last_child(fresh), nullptr);
  OBJ_delete(&fresh);
}

TEST_F(Objects, DeleteSkipsKeptObjects) {
  OBJ* g = COMBI_new();
  OBJ* kept = COMBI_new();
  OBJ_insert_first(g, kept);
  kept->flags |= OBJ_KEPT;
  OBJ* self = kept;
  OBJ_delete(&self);
  EXPECT_EQ(self, kept);  // left alone
  OBJ_delete(&g);         // the kept child survives, loose
  EXPECT_EQ(kept->parent, nullptr);
  kept->flags &= ~OBJ_KEPT;
  OBJ_delete(&kept);
}

TEST_F(Objects, CopiesTakeNonEmptyChildrenInOrderWithTags) {
  OBJ* g = COMBI_new();
  OBJ* inner1 = COMBI_new();
  OBJ* inner2 = COMBI_new();
  OBJ* empty = COMBI_new();
  OBJ_insert_last(g, inner1);
  OBJ_insert_last(g, empty);
  OBJ_insert_last(g, inner2);
  OBJ_insert_first(inner1, COMBI_new());
  OBJ* layer = LAYER_new();
  OBJ_insert_first(layer, COMBI_new());  // an empty group: left out of the copy
  OBJ_insert_first(inner2, layer);
  OBJ_set_name(inner2, "second");
  TAG_new_int(g, "QUOR", "Mark", 7);
  COMBI_set_flags(g, -1, 1, -1);
  OBJ_set_transform_locks(g, 1, 2, 0);
  OBJ_set_ref_point(g, 1.5f, 2.5f);
  OBJ* copy = OBJ_copy(g);
  ASSERT_EQ(OBJ_child_count(copy), 2);  // the empty group is left out
  EXPECT_STREQ(OBJ_last_child(copy)->name, "second");
  EXPECT_EQ(OBJ_is_layer(OBJ_last_child(copy)->first_child), 1);
  EXPECT_EQ(OBJ_last_child(copy)->first_child->first_child, nullptr);
  ASSERT_NE(TAG_find(copy, "QUOR", "Mark"), nullptr);
  EXPECT_EQ(TAG_find(copy, "QUOR", "Mark")->value.integer, 7);
  EXPECT_EQ(COMBI_of(copy)->group_flags, COMBI_ATOMIC);
  EXPECT_EQ(copy->flags & 0xF8u, g->flags & 0xF8u);
  ASSERT_NE(OBJ_get_ref_point(copy), nullptr);
  EXPECT_EQ(OBJ_get_ref_point(copy)[1], 2.5f);
  OBJ* bare = OBJ_copy_bare(g);
  EXPECT_EQ(OBJ_has_tags(bare), 0);
  for (OBJ** o : {&g, &copy, &bare}) OBJ_delete(o);
}

TEST_F(Objects, TransformLocks) {
  OBJ* g = COMBI_new();
  LWQ_TMatrix shift, turn;
  LWQ_MatrixTranslate(&shift, 5, 0);
  LWQ_MatrixRotate(&turn, M_PI / 2);
  OBJ_set_transform_locks(g, 0, 2, 0);  // no rotation
  gLog.clear();
  OBJ_transform(g, &shift);
  EXPECT_EQ(gLog, (std::vector<std::string>{M(112, g)}));
  gLog.clear();
  OBJ_transform(g, &turn);
  EXPECT_EQ(gLog, (std::vector<std::string>{M(155, g)}));
  OBJ_set_transform_locks(g, 1, 2, 2);  // all locks at their strictest
  gLog.clear();
  OBJ_transform(g, &shift);
  EXPECT_EQ(gLog, (std::vector<std::string>{M(155, g)}));
  EXPECT_EQ(TAG_find(g, "QUOR", "LoadTrafo"), nullptr);
  OBJ_set_document_io_active(1);
  OBJ_transform(g, &shift);
  TAG* trafo = TAG_find(g, "QUOR", "LoadTrafo");
  ASSERT_NE(trafo, nullptr);
  EXPECT_EQ(trafo->kind, TAG_DOUBLES);
  EXPECT_EQ(static_cast<const double*>(DA_data(trafo->value.doubles))[0], 5.0);
  OBJ_delete(&g);
}

// In proof mode the header line of a dump starts with the selection marks: "X" for mark A, else
// "#" for mark B, then "x" for the extra mark.
TEST_F(Objects, TheDumpHeaderShowsTheSelectionMarksInProofMode) {
  msg_set_callback(&Collect);
  OBJ* g = COMBI_new();
  struct Case {
    std::uint32_t flags;
    const char* prefix;
  };
  const Case cases[] = {{0, "[  ]COMBI"},
                        {OBJ_SELECTION_A, "[X ]COMBI"},
                        {OBJ_SELECTION_B | OBJ_EXTRA_MARK, "[#x]COMBI"},
                        {OBJ_SELECTION_A | OBJ_SELECTION_B, "[X ]COMBI"}};
  const int saved = KRN_set_proof_mode(1);
  for (const Case& c : cases) {
    g->flags = (g->flags & ~(OBJ_SELECTION_A | OBJ_SELECTION_B | OBJ_EXTRA_MARK)) | c.flags;
    gOut.clear();
    OBJ_print_header(g, "COMBI", 1);
    EXPECT_EQ(gOut.rfind(std::string("  ") + c.prefix, 0), 0u) << gOut;
  }
  KRN_set_proof_mode(0);
  gOut.clear();
  OBJ_print_header(g, "COMBI", 0);
  EXPECT_EQ(gOut.rfind("COMBI", 0), 0u) << gOut;  // out of proof mode: no marks
  KRN_set_proof_mode(saved);
  OBJ_delete(&g);
  gOut.clear();
}

TEST_F(Objects, DumpAndVisibility) {
  msg_set_callback(&Collect);
  OBJ_dump(nullptr, 0);
  EXPECT_EQ(gOut, "NULL OBJECT\n");
  OBJ* layer = LAYER_new();
  LAYER_of(layer)->number = 3;
  LAYER_set_printable(layer, 0);
  OBJ_set_visible(layer, 0);
  gOut.clear();
  OBJ_dump(layer, 0);
  EXPECT_NE(gOut.find("LAYER"), std::string::npos);
  EXPECT_NE(gOut.find("NUM=3 NONPRINTABLE NONVISIBLE"), std::string::npos);
  EXPECT_EQ(OBJ_is_visible_in(layer, -1), 0);
  OBJ_set_visible(layer, 1);
  EXPECT_EQ(OBJ_set_visible_in_separation(layer, 0, 2), 1);
  EXPECT_EQ(OBJ_is_visible_in(layer, 2), 0);
  EXPECT_EQ(OBJ_is_visible_in(layer, 1), 1);
  EXPECT_EQ(OBJ_set_visible_in_separation(layer, 0, 2), 0);
  OBJ_delete(&layer);
}

// A transform moves the vignettes of a transparency group with the group, as it moves those of
// the attributes.
TEST_F(Objects, ATransformMovesTheVignettesOfTheTransparencyGroup) {
  OBJ* g = COMBI_new();
  g->group = PAINTREF_new();
  VIG* geometric = VIG_new();
  geometric->p[0] = LWQ_FPoint{1, 2};
  g->group->vignette = geometric;
  ALFVIG* alpha = ALFVIG_new(1.0, 0.25);
  alpha->vignette->p[1] = LWQ_FPoint{3, 4};
  g->group->alpha_vignette = alpha;
  const LWQ_TMatrix shift{10, 20, 1, 0, 0, 1};
  OBJ_transform(g, &shift);
  EXPECT_FLOAT_EQ(geometric->p[0].x, 11);
  EXPECT_FLOAT_EQ(geometric->p[0].y, 22);
  EXPECT_FLOAT_EQ(alpha->vignette->p[1].x, 13);
  EXPECT_FLOAT_EQ(alpha->vignette->p[1].y, 24);
  OBJ_delete(&g);
}

// The dump of a transparency group names its paint by id and shows its geometric and alpha
// vignettes two levels deeper.
TEST_F(Objects, TheDumpOfATransparencyGroupShowsItsPaintAndVignettes) {
  msg_set_callback(&Collect);
  OBJ* g = COMBI_new();
  g->group = PAINTREF_new();
  g->group->opacity = 0.5f;
  PAINT_HANDLE* paint = PAI_new_solid_handle();
  PAINTREF_set_paint(g->group, paint);
  g->group->vignette = VIG_new();
  g->group->alpha_vignette = ALFVIG_new(1.0, 0.25);
  gOut.clear();
  OBJ_dump(g, 0);
  char id[32];
  std::snprintf(id, sizeof id, "P=%04d", paint->paint->hdr.serial);
  const std::size_t line = gOut.find("TRANSPARENCY GROUP CA=   0.500 ");
  ASSERT_NE(line, std::string::npos) << gOut;
  const std::size_t named = gOut.find(id, line);
  ASSERT_NE(named, std::string::npos) << gOut;
  EXPECT_LT(named, gOut.find("BM=0 ", line)) << gOut;
  // Two levels deeper (four blanks) than the object's own line.
  EXPECT_NE(gOut.find("\n    GEO : ", line), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("\n    ALFAVIG : ", line), std::string::npos) << gOut;
  OBJ_delete(&g);
}

// Renaming a layer: its own name again (same bytes) changes nothing and answers 1; a named layer
// renamed to a name that a sibling already bears in other letter case answers 0 but renames all
// the same. A layer that had no name is not reported, though its new name clashes.
TEST_F(Objects, RenamingALayerToASiblingsNameAnswersZeroButRenames) {
  OBJ* page = PAGE_new(2);
  OBJ* top = OBJ_first_child(page);
  ASSERT_NE(top, nullptr);
  OBJ* below = top->next;
  ASSERT_NE(below, nullptr);
  OBJ* third = LAYER_new();
  OBJ_insert_last(page, third);
  ASSERT_EQ(third->name, nullptr);
  EXPECT_EQ(LAYER_set_name(top, "Top"), 1);
  const char* stored = top->name;
  EXPECT_EQ(LAYER_set_name(top, "Top"), 1);
  EXPECT_EQ(top->name, stored);                // the same bytes: not even a new copy
  EXPECT_EQ(LAYER_set_name(third, "top"), 1);  // no name before: no clash noted
  EXPECT_STREQ(third->name, "top");
  EXPECT_EQ(LAYER_set_name(below, "Bottom"), 1);
  EXPECT_EQ(LAYER_set_name(below, "TOP"), 0);
  EXPECT_STREQ(below->name, "TOP");
  EXPECT_EQ(LAYER_set_name(below, "top"), 1);  // differs from its own name only in case
  EXPECT_STREQ(below->name, "top");
  OBJ_delete(&page);
}

TEST_F(Objects, PicksSizesAndClassErrors) {
  OBJ* g = COMBI_new();
  PICK whole;
  OBJ_pick_init(&whole, g);
  EXPECT_EQ(whole.type, 9);
  EXPECT_EQ(OBJ_pick_position(&whole), (LWQ_FPoint{0.0f, 0.0f}));
  PICK* corner = OBJ_pick_new_corner(g);
  corner->dx = 1.0f;
  PICK* copy = OBJ_pick_copy(corner);
  EXPECT_EQ(copy->type, 6);
  EXPECT_EQ(copy->object, g);
  EXPECT_EQ(OBJ_pick_size(copy), static_cast<int>(sizeof(PICK)));
  OBJ_pick_free(&copy);
  OBJ_pick_free(&corner);
  EXPECT_EQ(corner, nullptr);
  PICK other{{nullptr, nullptr}, 10, 0.0f, 0.0f, g, g};  // a kind groups do not answer
  EXPECT_EQ(RaisedCode([&] { OBJ_pick_position(&other); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(LWQ_LastRaise()->line, 1711);
  OBJ* child = COMBI_new();
  OBJ_insert_first(g, child);
  EXPECT_EQ(OBJ_memory_size(g), 2 * static_cast<long>(sizeof(COMBI)));
  msg_set_callback(&Collect);
  gOut.clear();
  OBJ* layer = LAYER_new();
  EXPECT_EQ(KRN_classes.combi->size(layer), static_cast<int>(sizeof(COMBI)));  // still answers
  EXPECT_EQ(gOut, "class error");
  char text[64];
  KRN_classes.combi->describe(g, 0, text);
  EXPECT_STREQ(text, "Group with 1 components");
  OBJ_delete(&layer);
  OBJ_delete(&g);
}

TEST_F(Objects, BoxesOfGroupsAreCachedAndInvalidatedUpwards) {
  OBJ* outer = COMBI_new();
  OBJ* inner = COMBI_new();
  OBJ_insert_first(outer, inner);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, outer);
  EXPECT_EQ(LWQ_BoxIsEmpty(&box), 1);
  EXPECT_NE(outer->tight_bbox, nullptr);  // groups cache their boxes
  EXPECT_NE(inner->tight_bbox, nullptr);
  OBJ_invalidate_bbox(inner);
  EXPECT_EQ(outer->tight_bbox, nullptr);
  EXPECT_EQ(LWQ_BoxIsEmpty(BOX_get_rotated_bbox(&box, outer, 0.5)), 1);
  // A leaf class without a box operation (a bare record, not one of the kernel's classes).
  static OBJ_GCLASS bare{};
  bare.hdr.kind = KIND_OBJECT;
  bare.caches_boxes = 1;
  bare.is_leaf = 1;
  OBJ* leaf = OBJ_new(&bare);
  EXPECT_EQ(RaisedCode([&] { BOX_get_bbox(&box, leaf); }), kLWQ_ErrorAssertion);
  KRN_free(leaf);
  OBJ_delete(&outer);
}

}  // namespace

namespace {
std::vector<std::string> gSteps;
void MarkAttach(OBJ* o, int on, int) {
  gSteps.push_back("attach:" + std::to_string(OBJ_id(o)) + ":" + std::to_string(on));
}
void MarkActive(OBJ* o, int on, int) {
  gSteps.push_back("active:" + std::to_string(OBJ_id(o)) + ":" + std::to_string(on));
}
void Prepare(ATTR*) { gSteps.push_back("prepare"); }
}  // namespace

TEST_F(Objects, AttachActivationAndTransformStepsAndTheProofWindowRunTheirRegisteredModules) {
  OBJ* group = COMBI_new();
  OBJ* child = COMBI_new();
  OBJ_insert_last(group, child);
  OBJ* leaf = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_append_attribute(leaf, FILLPAINT_new());
  // Without registered steps the passes and the proof entries do nothing more.
  OBJ_set_attached_tree(group, 1);
  PROOF_begin_change();
  PROOF_refresh(1);
  PROOF_end_change();
  OBJ_set_attached_tree(group, 0);

  OBJ_set_mark_hooks(&MarkAttach, &MarkActive);
  ATTR_set_prepare_change_hook(&Prepare);
  // The proof entries are the outside module's operations: its update bracket and operation 8.
  ProofWindowBound proof;
  ASSERT_TRUE(proof.bound);
  proof.module->complete(0);  // a module without an update_begin entry
  OBJ_set_attached_tree(group, 1);
  OBJ_set_active(group, 1);
  OBJ_set_active(group, 1);  // unchanged: no step
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ_transform(leaf, &m);
  PROOF_begin_change();
  PROOF_refresh(1);
  PROOF_end_change();
  PROOF_begin_read();
  PROOF_end_read();
  EXPECT_EQ(proof.Calls(), "op8(1)\nupdate_end\nload_begin\nload_end\n");
  const std::string g = std::to_string(OBJ_id(group)), c = std::to_string(OBJ_id(child));
  EXPECT_EQ(gSteps, (std::vector<std::string>{"attach:" + g + ":1", "attach:" + c + ":1", "active:" + g + ":1",
                                              "active:" + c + ":1", "prepare"}));
  OBJ_set_mark_hooks(nullptr, nullptr);
  ATTR_set_prepare_change_hook(nullptr);
  gSteps.clear();
  OBJ_delete(&leaf);
  OBJ_delete(&group);
}
