// Object transparency groups: the inherited group flag, copies, edits, propagation, undo and
// the folding of group references into the element they cover.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "document_test_util.h"
#include "model/alfvig.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/inkdb.h"
#include "model/logger.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/tags.h"
#include "tools/attrtools.h"
#include "tools/objgroup.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

class Groups : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    k = INKDB_process_ink("K");
  }
  void TearDown() override { DocumentTest::TearDown(); }
  OBJ* Painted() {
    OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
    OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(k, 1.0)));
    return o;
  }
  INK* k = nullptr;
};

ATTR_EDIT* OpacityEdit(float opacity, std::int32_t extra_apply = 0, std::uint32_t flags = 0) {
  ATTR_EDIT* e = ATTR_EDIT_new();
  e->attribute = FILLPAINT_new();
  ATTR_get_paint_ref(e->attribute)->opacity = opacity;
  ATTR_get_paint_ref(e->attribute)->flags = flags;
  e->apply = ATTR_EDIT_OPACITY | extra_apply;
  return e;
}

}  // namespace

TEST_F(Groups, OnlyGroupingAndContentClassesCarryOne) {
  OBJ* group = COMBI_new();
  OBJ* contour = Painted();
  OBJ_insert_last(group, contour);
  EXPECT_EQ(OBJ_can_have_group_ref(group), 1);
  EXPECT_EQ(OBJ_can_have_group_ref(contour), 1);
  EXPECT_EQ(OBJ_can_have_group_ref(contour->first_child), 0);  // a contour
  EXPECT_EQ(OBJ_add_group_ref(contour->first_child), 0);
  EXPECT_EQ(contour->first_child->group, nullptr);
  EXPECT_EQ(OBJ_group_flag_is(contour->first_child, 1), 1);
  EXPECT_EQ(OBJ_group_ref_is_redundant(contour->first_child), 1);
  OBJ_delete(&group);
}

TEST_F(Groups, AddedReferencesInheritTheGroupFlag) {
  OBJ* outer = COMBI_new();
  OBJ* inner = COMBI_new();
  OBJ* leaf = Painted();
  OBJ_insert_last(outer, inner);
  OBJ_insert_last(inner, leaf);
  outer->group = PAINTREF_new();
  outer->group->flags = PAINTREF_GROUP_FLAG;
  EXPECT_EQ(OBJ_inherited_group_flag(leaf), 1);
  EXPECT_EQ(OBJ_group_ref_is_plain(leaf), 0);
  ASSERT_EQ(OBJ_add_group_ref(leaf), 1);
  EXPECT_EQ(leaf->group->flags, PAINTREF_GROUP_FLAG | PAINTREF_GROUP_IMPLICIT);
  EXPECT_EQ(OBJ_add_group_ref(leaf), 1);           // already there
  EXPECT_EQ(OBJ_group_ref_is_redundant(leaf), 1);  // repeats what it inherits
  EXPECT_EQ(OBJ_group_flag_is(leaf, 1), 1);
  leaf->group->opacity = 0.5f;
  EXPECT_EQ(OBJ_group_ref_is_redundant(leaf), 0);
  EXPECT_EQ(OBJ_group_ref_matters(leaf), 1);
  EXPECT_EQ(OBJ_group_flag_is(leaf, 1), 0);
  EXPECT_EQ(OBJ_remove_group_ref(leaf), 1);
  EXPECT_EQ(leaf->group, nullptr);
  EXPECT_EQ(OBJ_group_flag_is(leaf, 1), 1);
  // A top-level object's reference is never redundant; without an ancestor reference one
  // without the flag is.
  EXPECT_EQ(OBJ_group_ref_is_redundant(outer), 0);
  PAINTREF_delete(&outer->group);
  OBJ_add_group_ref(inner);
  EXPECT_EQ(inner->group->flags, PAINTREF_GROUP_IMPLICIT);
  EXPECT_EQ(OBJ_group_ref_is_redundant(inner), 1);
  OBJ_delete(&outer);
}

// The neutral-group test the planar map's walker asks, as a table: an object's own reference
// adds nothing when it is opaque, blends normally, is not isolated and carries the asked flag;
// without one the nearest ancestor's flag is compared.
TEST_F(Groups, NeutralGroupSettingsAsATable) {
  struct Case {
    const char* what;
    int own;  // 0 none; else the reference's setting below
    float opacity;
    std::uint32_t flags;
    std::uint32_t ancestor;  // flags of the outer group's reference (0xFFFF: none)
    int neutral0, neutral1;  // asked with the inherited flag 0 and 1
  };
  const Case cases[] = {
      {"nothing anywhere", 0, 1, 0, 0xFFFF, 1, 0},
      {"no own, a knockout ancestor", 0, 1, 0, PAINTREF_KNOCKOUT, 0, 1},
      {"no own, a plain ancestor", 0, 1, 0, 0, 1, 0},
      {"own plain", 1, 1, 0, PAINTREF_KNOCKOUT, 1, 0},
      {"own knockout", 1, 1, PAINTREF_KNOCKOUT, 0xFFFF, 0, 1},
      {"own half opaque", 1, 0.5f, 0, 0xFFFF, 0, 0},
      {"own blend 3", 1, 1, 3, 0xFFFF, 0, 0},
      {"own isolated", 1, 1, PAINTREF_ISOLATED, 0xFFFF, 0, 0},
      {"own overprint only", 1, 1, PAINTREF_OVERPRINT, 0xFFFF, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OBJ* outer = COMBI_new();
    OBJ* leaf = CNTOBJ_new_rectangle(0, 0, 1, 1);
    OBJ_insert_last(outer, leaf);
    if (k.ancestor != 0xFFFF) {
      outer->group = PAINTREF_new();
      outer->group->flags = k.ancestor;
    }
    if (k.own != 0) {
      leaf->group = PAINTREF_new();
      leaf->group->opacity = k.opacity;
      leaf->group->flags = k.flags;
    }
    EXPECT_EQ(OBJ_group_is_neutral(leaf, 0), k.neutral0);
    EXPECT_EQ(OBJ_group_is_neutral(leaf, 1), k.neutral1);
    EXPECT_EQ(OBJ_get_group_paint(leaf), leaf->group);
    OBJ_delete(&outer);
  }
  EXPECT_EQ(OBJ_get_group_paint(nullptr), nullptr);
}

TEST_F(Groups, CopiesOfSettingsAndFlags) {
  OBJ* root = COMBI_new();
  OBJ* a = Painted();
  OBJ* b = Painted();
  OBJ_insert_last(root, a);
  OBJ_insert_last(root, b);
  // Equal effective flags and no source reference: the target's reference goes.
  b->group = PAINTREF_new();
  b->group->opacity = 0.5f;
  OBJ_copy_group_ref(b, a);
  EXPECT_EQ(b->group, nullptr);
  // A source reference is copied whole.
  a->group = PAINTREF_new();
  a->group->opacity = 0.3f;
  a->group->alpha_vignette = ALFVIG_new(0, 1);
  OBJ_copy_group_ref(b, a);
  ASSERT_NE(b->group, nullptr);
  EXPECT_FLOAT_EQ(b->group->opacity, 0.3f);
  EXPECT_NE(b->group->alpha_vignette, a->group->alpha_vignette);
  // A differing effective flag without a source reference: an explicit carrier of it (the
  // inherited flag is 0, so the reference is not implicit).
  PAINTREF_delete(&a->group);
  OBJ* other = COMBI_new();
  OBJ* flagged = Painted();
  OBJ_insert_last(other, flagged);
  other->group = PAINTREF_new();
  other->group->flags = PAINTREF_GROUP_FLAG;
  OBJ_copy_group_ref(b, flagged);
  ASSERT_NE(b->group, nullptr);
  EXPECT_EQ(b->group->flags, PAINTREF_GROUP_FLAG);
  // The flag alone.
  OBJ_copy_group_flag(a, flagged);
  ASSERT_NE(a->group, nullptr);
  EXPECT_EQ(a->group->flags, PAINTREF_GROUP_FLAG);
  OBJ_delete(&root);
  OBJ_delete(&other);
}

TEST_F(Groups, EditsPropagateTheFlagIntoImplicitReferences) {
  OBJ* root = COMBI_new();
  OBJ* mid = COMBI_new();
  OBJ* implicit = Painted();
  OBJ* fixed = Painted();
  OBJ* below = Painted();
  OBJ_insert_last(root, mid);
  OBJ_insert_last(mid, implicit);
  OBJ_insert_last(mid, fixed);
  OBJ* group_below_fixed = COMBI_new();
  OBJ_insert_last(root, group_below_fixed);
  OBJ_insert_last(group_below_fixed, below);
  OBJ_add_group_ref(implicit);
  fixed->group = PAINTREF_new();  // explicit: left alone
  group_below_fixed->group = PAINTREF_new();
  OBJ_add_group_ref(below);
  ATTR_EDIT* e = OpacityEdit(1.0f, ATTR_EDIT_FLAG_800, PAINTREF_GROUP_FLAG);
  OBJ_apply_group_edit(root, e);
  ASSERT_NE(root->group, nullptr);
  EXPECT_TRUE(root->group->flags & PAINTREF_GROUP_FLAG);
  EXPECT_FALSE(root->group->flags & PAINTREF_GROUP_IMPLICIT);  // no longer what it inherits
  EXPECT_TRUE(implicit->group->flags & PAINTREF_GROUP_FLAG);
  EXPECT_FALSE(fixed->group->flags & PAINTREF_GROUP_FLAG);
  EXPECT_FALSE(below->group->flags & PAINTREF_GROUP_FLAG);  // under an explicit reference
  ATTR_EDIT_delete(&e);
  // An edit of stroke fields only does nothing.
  ATTR_EDIT* width = ATTR_EDIT_new();
  width->attribute = STROKEPAINT_new();
  width->apply = ATTR_EDIT_WIDTH;
  OBJ_apply_group_edit(below, width);
  EXPECT_FLOAT_EQ(below->group->opacity, 1.0f);
  ATTR_EDIT_delete(&width);
  OBJ_delete(&root);
}

TEST_F(Groups, UndoingAGroupEditRestoresThePreviousReference) {
  LOGGER_reset_for_tests();
  LOGGER_set_enabled(1);
  OBJ* o = Painted();
  o->flags |= OBJ_ATTACHED;  // as if in a document: its changes are logged
  LOGMARK_store(1);
  ATTR_EDIT* e = OpacityEdit(0.5f);
  OBJ_apply_group_edit(o, e);
  ASSERT_NE(o->group, nullptr);
  EXPECT_FLOAT_EQ(o->group->opacity, 0.5f);
  LOGGER_undo();
  EXPECT_EQ(o->group, nullptr);  // there was none
  LOGMARK_store(1);
  o->group = PAINTREF_new();
  o->group->opacity = 0.8f;
  OBJ_apply_group_edit(o, e);
  EXPECT_FLOAT_EQ(o->group->opacity, 0.5f);
  LOGGER_undo();
  ASSERT_NE(o->group, nullptr);
  EXPECT_FLOAT_EQ(o->group->opacity, 0.8f);
  ATTR_EDIT_delete(&e);
  o->flags &= ~OBJ_ATTACHED;
  LOGGER_set_enabled(0);
  LOGGER_reset_for_tests();
  OBJ_delete(&o);
}

TEST_F(Groups, FoldingPushesAReferenceIntoItsOnlyPaintedElement) {
  OBJ* root = COMBI_new();
  OBJ* group = COMBI_new();
  OBJ* child = Painted();
  OBJ_insert_last(root, group);
  OBJ_insert_last(group, child);
  group->group = PAINTREF_new();
  group->group->opacity = 0.5f;
  EXPECT_EQ(OBJ_has_painting(group), 1);
  EXPECT_EQ(OBJ_group_fold_count(group), 2);  // a bare COMBI with one painted child
  int unwrapped = 0;
  static OBJ* seen[2];
  auto unwrap = [](OBJ* was, OBJ* only) {
    seen[0] = was;
    seen[1] = only;
  };
  EXPECT_EQ(OBJ_flatten_group_refs(root, unwrap), 0);
  unwrapped = seen[1] == child ? 1 : 0;
  EXPECT_EQ(unwrapped, 1);
  // The COMBI is gone and the child carries the opacity: flattened in turn, the child folded
  // the reference it received into its one painted attribute.
  ASSERT_EQ(root->first_child, child);
  EXPECT_EQ(child->next, nullptr);
  EXPECT_EQ(child->group, nullptr);
  EXPECT_FLOAT_EQ(ATTR_get_paint_ref(OBJ_get_attributes(child))->opacity, 0.5f);
  // A contour object on its own folds its reference into its one painted attribute.
  child->group = PAINTREF_new();
  child->group->opacity = 0.5f;
  EXPECT_EQ(OBJ_group_fold_count(child), 1);
  EXPECT_EQ(OBJ_flatten_group_refs(child, nullptr), 0);
  EXPECT_EQ(child->group, nullptr);
  EXPECT_FLOAT_EQ(ATTR_get_paint_ref(OBJ_get_attributes(child))->opacity, 0.25f);
  // Two painted attributes do not fold.
  OBJ_append_attribute(child, FILLPAINT_new_with(SOLID_new_handle(k, 0.5)));
  child->group = PAINTREF_new();
  child->group->opacity = 0.5f;
  EXPECT_EQ(OBJ_group_fold_count(child), 0);
  OBJ_delete(&root);
}

TEST_F(Groups, BlendOverrideWithoutBlendsInsideIsCleared) {
  OBJ* group = COMBI_new();
  OBJ* a = Painted();
  OBJ* b = Painted();
  OBJ_insert_last(group, a);
  OBJ_insert_last(group, b);
  group->group = PAINTREF_new();
  group->group->flags = PAINTREF_BLEND_OVERRIDE;
  EXPECT_EQ(OBJ_content_has_blend(group), 0);
  ATTR_get_paint_ref(OBJ_get_attributes(b))->flags = 3;
  EXPECT_EQ(OBJ_content_has_blend(group), 1);
  b->group = PAINTREF_new();
  b->group->flags = PAINTREF_BLEND_OVERRIDE;  // an isolated child: its inside does not count
  EXPECT_EQ(OBJ_content_has_blend(group), 0);
  OBJ_flatten_group_refs(group, nullptr);
  EXPECT_FALSE(group->group && (group->group->flags & PAINTREF_BLEND_OVERRIDE));
  OBJ_delete(&group);
}

TEST_F(Groups, TheVignettesOfAReferenceFollowTheObjectsUse) {
  OBJ* o = Painted();
  ASSERT_EQ(OBJ_add_group_ref(o), 1);
  VIG* v = VIG_new();
  o->group->vignette = v;
  o->group->alpha_vignette = ALFVIG_new(0, 1);
  VIG* alpha = static_cast<ALFVIG*>(o->group->alpha_vignette)->vignette;
  OBJ_group_set_view_use(o, 1, 0);
  OBJ_group_set_doc_use(o, 1, 0);
  EXPECT_TRUE(v->flags & VIG_ATTACHED);
  EXPECT_TRUE(alpha->flags & VIG_IN_USE);
  // With the only-if-changed flag, a state the object already has (not attached, not active
  // here) is not set again.
  o->flags &= ~(OBJ_ATTACHED | OBJ_ACTIVE);
  OBJ_group_set_view_use(o, 0, 1);
  EXPECT_TRUE(v->flags & VIG_ATTACHED);
  OBJ_group_set_view_use(o, 0, 0);
  OBJ_group_set_doc_use(o, 0, 0);
  EXPECT_FALSE(v->flags & VIG_ATTACHED);
  EXPECT_FALSE(alpha->flags & VIG_IN_USE);
  OBJ_delete_group_ref(o);
  EXPECT_EQ(o->group, nullptr);
  OBJ_delete_group_ref(o);  // none: nothing
  OBJ_delete(&o);
}

// The group simplification replaces the plain groups left with one child by that child, the
// innermost first and the object itself too, telling each replacement; groups that mean
// something (tags, atomic flags, a clipping path as only child, two children) stay.
TEST_F(Groups, SimplifyReplacesPlainSingleChildGroups) {
  static std::vector<std::pair<OBJ*, OBJ*>> told;
  told.clear();
  const auto tell = [](OBJ* group, OBJ* only) {
    EXPECT_EQ(group->first_child, only);  // told while the group still holds the child
    told.emplace_back(group, only);
  };
  OBJ* layer = COMBI_new();  // stands for a layer: it has two children and stays
  OBJ* outer = COMBI_new();
  OBJ* inner = COMBI_new();
  OBJ* a = Painted();
  OBJ_insert_last(layer, outer);
  OBJ_insert_last(outer, inner);
  OBJ_insert_last(inner, a);
  OBJ* tagged = COMBI_new();
  TAG_new_int(tagged, "ODL_TAG", "Varnish", 1);
  OBJ* b = Painted();
  OBJ_insert_last(tagged, b);
  OBJ_insert_last(layer, tagged);
  OBJ* atomic = COMBI_new();
  COMBI_set_atomic_level(atomic, 3);
  ASSERT_NE(COMBI_of(atomic)->group_flags, 0u);
  OBJ_insert_last(atomic, Painted());
  OBJ_insert_last(layer, atomic);
  OBJ* clipOnly = COMBI_new();
  OBJ* path = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_append_attribute(path, FILLMASK_new());
  OBJ_insert_last(clipOnly, path);
  OBJ_insert_last(layer, clipOnly);
  OBJ* pair = COMBI_new();
  OBJ_insert_last(pair, Painted());
  OBJ_insert_last(pair, Painted());
  OBJ_insert_last(layer, pair);

  EXPECT_EQ(OBJ_simplify(layer, tell), layer);
  // The chain outer > inner > a is a now, in outer's place; inner went first.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], std::make_pair(inner, a));
  EXPECT_EQ(told[1], std::make_pair(outer, a));
  std::vector<OBJ*> children;
  for (OBJ* c = layer->first_child; c; c = c->next) children.push_back(c);
  EXPECT_EQ(children, (std::vector<OBJ*>{a, tagged, atomic, clipOnly, pair}));
  EXPECT_EQ(a->parent, layer);
  EXPECT_EQ(tagged->first_child, b);
  EXPECT_EQ(clipOnly->first_child, path);
  EXPECT_EQ(OBJ_child_count(pair), 2);

  // The object itself, a plain group of one child, gives way to its child.
  told.clear();
  OBJ* alone = COMBI_new();
  OBJ* c = Painted();
  OBJ_insert_last(alone, c);
  EXPECT_EQ(OBJ_simplify(alone, tell), c);
  EXPECT_EQ(c->parent, nullptr);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].second, c);
  EXPECT_EQ(OBJ_simplify(nullptr, tell), nullptr);
  OBJ_delete(&c);
  OBJ_delete(&layer);
}
