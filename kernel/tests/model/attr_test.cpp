// Attributes and attribute chains, tags, layers and groups.
#include "model/attr.h"

#include <string>
#include <vector>

#include "model/alfvig.h"
#include "tools/attrtpl.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
#include "containers/darray.h"
#include "containers/sgenlist.h"
#include "containers/kheap.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "model/tags.h"
#include "grs_test_util.h"

namespace {

// The fill and stroke attribute classes get their slots with their own module; these tests
// give an attribute class the few slots the generic chain code calls, over a record of the
// bare attribute header plus a paint reference.
struct TestAttr {
  ATTR attr;
  PAINTREF ref;
  int mask;
};

ATTR* CopyTestAttr(ATTR* a) {
  TestAttr* t = static_cast<TestAttr*>(KRN_calloc(sizeof(TestAttr)));
  ATTR_init(&t->attr, ATTR_class(a));
  PAINTREF_init(&t->ref);
  t->ref.opacity = reinterpret_cast<TestAttr*>(a)->ref.opacity;
  t->ref.flags = reinterpret_cast<TestAttr*>(a)->ref.flags;
  t->mask = reinterpret_cast<TestAttr*>(a)->mask;
  return &t->attr;
}
void FreeTestAttr(ATTR** a) {
  KRN_free(*a);
  *a = nullptr;
}
int TestAttrSize(ATTR*) { return sizeof(TestAttr); }
PAINTREF* TestAttrRef(ATTR* a) { return &reinterpret_cast<TestAttr*>(a)->ref; }
int TestAttrMask(ATTR* a) { return reinterpret_cast<TestAttr*>(a)->mask; }
int Accepts(OBJ*, ATTR*) { return 1; }

LWQ_FBox* UnitBox(LWQ_FBox* out, OBJ* o) {
  *out = LWQ_FBox{0.0f, static_cast<float>(o->class_data), 0.0f, 1.0f};
  return out;
}
void FreeLeaf(OBJ** o) {
  KRN_free(*o);
  *o = nullptr;
}
int LeafSize(OBJ*) { return sizeof(OBJ); }

class Attributes : public KernelTest {
 protected:
  static OBJ_ACLASS* aclass;
  static OBJ_GCLASS* leafClass;
  void SetUp() override {
    KERNEL_setup_classes();
    if (!aclass) {
      aclass = CLS_new_attribute_class();
      aclass->copy = &CopyTestAttr;
      aclass->free = &FreeTestAttr;
      aclass->size = &TestAttrSize;
      aclass->paint_ref = &TestAttrRef;
      aclass->is_mask = &TestAttrMask;
      leafClass = CLS_new_object_class();
      leafClass->is_leaf = 1;
      leafClass->caches_boxes = 1;
      leafClass->accepts_attribute = &Accepts;
      leafClass->tight_bbox = &UnitBox;
      leafClass->bbox = &UnitBox;
      leafClass->del = &FreeLeaf;
      leafClass->size = &LeafSize;
    }
    reset_message_handlers();
  }
  void TearDown() override { KRN_reset_print_hooks(); }
  static ATTR* NewAttr(float opacity = 1.0f, int mask = 0) {
    TestAttr* t = static_cast<TestAttr*>(KRN_calloc(sizeof(TestAttr)));
    ATTR_init(&t->attr, aclass);
    PAINTREF_init(&t->ref);
    t->ref.opacity = opacity;
    t->mask = mask;
    return &t->attr;
  }
  static OBJ* NewLeaf(int width) {
    OBJ* o = OBJ_new(leafClass);
    o->class_data = static_cast<std::uint32_t>(width);
    return o;
  }
};
OBJ_ACLASS* Attributes::aclass = nullptr;
OBJ_GCLASS* Attributes::leafClass = nullptr;

// Completing an attribute drops what its paint reference cached (the derived objects and the
// position and property states) and tells the class its paint changed, the paint unmarked.
int gPaintChanges = 0;
void CountPaintChange(ATTR*) { ++gPaintChanges; }

TEST_F(Attributes, CompletionDropsTheCacheAndTellsTheClass) {
  aclass->paint_changed = &CountPaintChange;
  gPaintChanges = 0;
  ATTR* a = NewAttr();
  PAINTREF* r = ATTR_get_paint_ref(a);
  ASSERT_NE(r, nullptr);
  r->derived[0] = NewLeaf(3);
  r->derived[1] = NewLeaf(4);
  r->position_state[0] = r->position_state[1] = 1;
  r->property_state[0] = r->property_state[1] = 0;
  ATTR_complete(a);
  EXPECT_EQ(r->derived[0], nullptr);
  EXPECT_EQ(r->derived[1], nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r->position_state[i], -1) << i;
    EXPECT_EQ(r->property_state[i], -1) << i;
  }
  EXPECT_EQ(gPaintChanges, 1);
  ATTR_complete(nullptr);  // nothing
  aclass->paint_changed = nullptr;
  ATTR_delete(&a);
}

// An assigned paint reference owns copies of the source's vignettes and starts with an empty
// cache: freeing either reference leaves the other whole, and assigning over a reference
// frees what it held before.
TEST_F(Attributes, AssignedPaintReferencesShareNoVignette) {
  PAINTREF* source = PAINTREF_new();
  source->opacity = 0.5f;
  source->flags = PAINTREF_OVERPRINT | 3;
  source->vignette = VIG_new();
  source->alpha_vignette = ALFVIG_new(0.2, 0.9);
  source->derived[0] = NewLeaf(1);
  source->position_state[0] = 1;
  PAINTREF* copy = PAINTREF_new();
  copy->vignette = VIG_new();  // replaced, and freed, by the assignment
  copy->derived[1] = NewLeaf(2);
  PAINTREF_assign(copy, source);
  EXPECT_EQ(copy->opacity, 0.5f);
  EXPECT_EQ(copy->flags, source->flags);
  ASSERT_NE(copy->vignette, nullptr);
  ASSERT_NE(copy->alpha_vignette, nullptr);
  EXPECT_NE(copy->vignette, source->vignette);
  EXPECT_NE(copy->alpha_vignette, source->alpha_vignette);
  EXPECT_EQ(copy->derived[0], nullptr);
  EXPECT_EQ(copy->derived[1], nullptr);
  EXPECT_EQ(copy->position_state[0], -1);
  PAINTREF_delete(&source);
  // The copy's records are its own: still readable after the source went.
  const ALFVIG* alpha = static_cast<const ALFVIG*>(copy->alpha_vignette);
  EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(alpha), 0.2);
  EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(alpha), 0.9);
  PAINTREF* again = PAINTREF_new_copy(copy);
  PAINTREF_delete(&copy);
  EXPECT_NE(again->vignette, nullptr);
  PAINTREF_delete(&again);
}

TEST_F(Attributes, NumbersChainsAndOwners) {
  ATTR* a = NewAttr();
  ATTR* b = NewAttr();
  EXPECT_EQ(b->hdr.serial, a->hdr.serial + 1);
  OBJ* o = NewLeaf(2);
  OBJ_append_attribute(o, a);
  OBJ_insert_attribute_first(o, b);
  EXPECT_EQ(o->attributes, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(ATTR_get_owner(a), o);
  ATTR_remove(b);
  EXPECT_EQ(o->attributes, a);
  EXPECT_EQ(b->owner, nullptr);
  EXPECT_EQ(RaisedCode([&] { ATTR_remove(b); }), kLWQ_ErrorAssertion);
  ATTR_replace(a, b);
  EXPECT_EQ(o->attributes, b);  // a was deleted: the owner is not attached
  ATTR_remove_and_delete(b);
  EXPECT_EQ(o->attributes, nullptr);
  o->flags &= ~OBJ_TAKES_ATTRIBUTES;
  ATTR* refused = NewAttr();
  OBJ_append_attribute(o, refused);
  EXPECT_EQ(o->attributes, nullptr);
  ATTR_delete(&refused);
  OBJ* group = COMBI_new();  // takes no attributes at all
  ATTR* c = NewAttr();
  OBJ_append_attribute(group, c);
  EXPECT_EQ(group->attributes, nullptr);
  ATTR_delete(&c);
  OBJ_delete(&group);
  OBJ_delete(&o);
}

TEST_F(Attributes, RemovedFromAnAttachedObjectTheAttributeStaysAlive) {
  OBJ* o = NewLeaf(1);
  ATTR* a = NewAttr();
  OBJ_append_attribute(o, a);
  OBJ_set_attached_tree(o, 1);
  EXPECT_EQ(a->state & ATTR_ATTACHED, ATTR_ATTACHED);
  ATTR_remove_and_delete(a);
  EXPECT_EQ(a->owner, nullptr);
  EXPECT_EQ(a->state, 0);
  ATTR_delete(&a);
  OBJ_set_attached_tree(o, 0);
  OBJ_delete(&o);
}

TEST_F(Attributes, TransparencyAndBlendClasses) {
  ATTR* opaque = NewAttr(1.0f);
  ATTR* almost = NewAttr(0.999f);
  EXPECT_EQ(ATTR_is_transparent(opaque), 0);
  EXPECT_EQ(ATTR_is_transparent(almost), 1);
  PAINTREF* r = ATTR_get_paint_ref(opaque);
  r->flags = 3;
  EXPECT_EQ(ATTR_is_simple(opaque), 1);
  EXPECT_EQ(ATTR_blend_class(opaque), 1);
  r->flags = 2;
  EXPECT_EQ(ATTR_is_simple(opaque), 0);
  EXPECT_EQ(ATTR_blend_class(opaque), 2);
  r->flags = 2 | PAINTREF_OVERPRINT;
  EXPECT_EQ(ATTR_blend_class(opaque), 0);
  EXPECT_EQ(ATTR_has_blend_or_overprint(opaque), 1);
  ATTR* copy = ATTR_copy(almost);
  EXPECT_EQ(ATTR_get_paint_ref(copy)->opacity, 0.999f);
  for (ATTR** a : {&opaque, &almost, &copy}) ATTR_delete(a);
}

TEST_F(Attributes, AMaskAttributeLimitsTheObjectBox) {
  OBJ* o = NewLeaf(4);
  OBJ_append_attribute(o, NewAttr());
  LWQ_FBox box;
  BOX_get_object_bbox(&box, o);
  EXPECT_EQ(box, (LWQ_FBox{0, 4, 0, 1}));
  OBJ* empty = NewLeaf(4);
  BOX_get_object_bbox(&box, empty);
  EXPECT_EQ(LWQ_BoxIsEmpty(&box), 1);  // attribute-bearing without attributes
  OBJ* group = COMBI_new();
  OBJ* below = NewLeaf(8);
  OBJ_append_attribute(below, NewAttr());
  OBJ_insert_last(group, below);
  OBJ_insert_last(group, o);
  BOX_get_object_bbox(&box, group);
  EXPECT_EQ(box, (LWQ_FBox{0, 8, 0, 1}));
  OBJ_append_attribute(o, NewAttr(1.0f, 1));  // a mask on the top-most child
  BOX_get_object_bbox(&box, group);
  EXPECT_EQ(box, (LWQ_FBox{0, 4, 0, 1}));  // clips the child below it too
  OBJ_delete(&group);
  OBJ_delete(&empty);
}

TEST_F(Attributes, HitsPaintPassesAndDeepAttributes) {
  OBJ* group = COMBI_new();
  OBJ* a = NewLeaf(4);
  OBJ* b = NewLeaf(2);
  OBJ_insert_last(group, a);
  OBJ_insert_last(group, b);
  SGL* picks = SGL_new_ptrlist();
  EXPECT_EQ(OBJ_hit(group, LWQ_FPoint{3.0f, 0.5f}, 0.1, picks), 0);  // the leaves have no hit test
  EXPECT_EQ(OBJ_hit(group, LWQ_FPoint{9.0f, 0.5f}, 0.1, picks), 0);
  SGL_free_ptrlist(&picks);
  ATTR* blended = NewAttr();
  ATTR_get_paint_ref(blended)->flags = 16;
  OBJ_set_attributes_deep(group, blended);  // every attribute-bearing object gets a copy
  ASSERT_NE(a->attributes, nullptr);
  ASSERT_NE(b->attributes, nullptr);
  EXPECT_NE(a->attributes, b->attributes);
  EXPECT_EQ(OBJ_paint_usage_basic(group), 1);
  ATTR_get_paint_ref(a->attributes)->flags = 1;
  ATTR_get_paint_ref(b->attributes)->flags = 1;
  EXPECT_EQ(OBJ_paint_usage(group, 3), 0);
  EXPECT_EQ(OBJ_refresh_paints(group), 0);
  group->group = PAINTREF_new();
  group->group->flags = 15;
  EXPECT_EQ(OBJ_paint_usage(group, 3), 1);
  group->selectable_mask = 0x0F;
  OBJ_copy_masks_down(group);
  EXPECT_EQ(a->selectable_mask, 0x0F);
  ATTR_delete(&blended);
  OBJ_delete(&group);
}

// The paint passes run the vignettes' own step: a soft-mask vignette's contents count with their
// paints, on an attribute as on a transparency group (mode 3 leaves them out).
TEST_F(Attributes, ASoftMaskVignetteCountsThePaintsOfItsContents) {
  OBJ* inside = NewLeaf(2);
  ATTR* blended = NewAttr();
  ATTR_get_paint_ref(blended)->flags = 16;
  OBJ_append_attribute(inside, blended);
  VIG* mask = VIG_new();
  ASSERT_EQ(VIG_set_library_definition(mask, inside), 1);
  OBJ* o = NewLeaf(4);
  ATTR* fill = NewAttr();
  OBJ_append_attribute(o, fill);
  EXPECT_EQ(OBJ_paint_usage(o, 15), 0);
  ATTR_get_paint_ref(fill)->vignette = mask;
  EXPECT_EQ(OBJ_paint_usage(o, 15), 1);
  EXPECT_EQ(OBJ_paint_usage(o, 3), 0);
  EXPECT_EQ(OBJ_paint_usage_except(o, 0), 1);
  ATTR_get_paint_ref(fill)->vignette = nullptr;
  o->group = PAINTREF_new();
  o->group->vignette = mask;
  EXPECT_EQ(OBJ_paint_usage(o, 15), 1);
  o->group->vignette = nullptr;
  // Invalidating the paints of an object whose group has a soft mask reaches the mask's contents.
  static int changes;
  changes = 0;
  aclass->paint_changed = [](ATTR*) { ++changes; };
  ALFVIG* alpha = ALFVIG_new_empty();
  VIG* own = alpha->vignette;
  alpha->vignette = mask;
  o->group->alpha_vignette = alpha;
  OBJ_invalidate_paints(o, 2);
  EXPECT_GT(changes, 0);  // the contents' attribute heard of it
  aclass->paint_changed = nullptr;
  alpha->vignette = own;
  ALFVIG_delete(&alpha);
  o->group->alpha_vignette = nullptr;
  OBJ_delete(&o);
  VIG_delete(&mask);
}

TEST_F(Attributes, PaintBoxesMaskExtentsAndBlendAbove) {
  OBJ* group = COMBI_new();
  OBJ* a = NewLeaf(4);
  OBJ* b = NewLeaf(8);
  OBJ_insert_last(group, a);
  OBJ_insert_last(group, b);  // above a
  OBJ_append_attribute(a, NewAttr());
  OBJ_append_attribute(b, NewAttr());
  OBJ_append_attribute(b, NewAttr(1.0f, 1));  // b's mask
  LWQ_FBox box;
  BOX_get_paint_bbox(&box, b);
  EXPECT_EQ(box, (LWQ_FBox{0, 8, 0, 1}));  // no clipping in the painted extent
  BOX_get_visual_bbox(&box, a);
  EXPECT_EQ(box, (LWQ_FBox{0, 8, 0, 1}));  // the mask above a counts
  BOX_get_visual_bbox(&box, b);
  EXPECT_EQ(box, (LWQ_FBox{0, 8, 0, 1}));
  const LWQ_FBox area{1, 2, 0, 1};
  EXPECT_EQ(OBJ_blend_above(group, &area, a, 1), 0);
  ATTR_get_paint_ref(b->attributes)->flags = 15;
  EXPECT_EQ(OBJ_blend_above(group, &area, a, 1), 1);  // b lies above a and meets the area
  const LWQ_FBox away{20, 30, 0, 1};
  EXPECT_EQ(OBJ_blend_above(group, &away, a, 1), 0);
  EXPECT_EQ(OBJ_paint_usage_except(group, 0), 1);
  TAG_new_int(b, "QUOR", "IgnoreInks", 1);
  EXPECT_EQ(OBJ_paint_usage_except(group, TAG_name_id("IgnoreInks")), 0);
  SGL* modifiers = OBJ_modifiers(a);
  EXPECT_EQ(modifiers->count, 0u);
  SGL_free_ptrlist(&modifiers);
  OBJ_delete(&group);
}

std::vector<std::string> gWarnings;
void Warning(int32_t, const char* format, va_list) { gWarnings.push_back(format); }

// The writer's text names go into the name table in their order, each in a 64-byte slot after
// the unused slot 0.
TEST_F(Attributes, TheWritersTextNamesGoIntoTheNameTableInOrder) {
  TAG_reset_register_for_tests();
  EXPECT_EQ(KRN_name_table(), nullptr);
  TAG_register_writer_names();
  DA* table = KRN_name_table();
  ASSERT_NE(table, nullptr);
  const char* names[] = {"quortext", "contourizedtext", "fontoutlineuniqueid", "fontoutlinefileformat",
                         "fontoutlinefilename"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(TAG_name_id(names[i]), i + 1) << names[i];
    EXPECT_STREQ(static_cast<const char*>(DA_at(table, i + 1)), names[i]);
  }
  EXPECT_EQ(static_cast<const char*>(DA_at(table, 2)) - static_cast<const char*>(DA_at(table, 1)), 64);
  EXPECT_EQ(static_cast<const char*>(DA_at(table, 0))[0], 0);
  TAG_reset_register_for_tests();
}

TEST_F(Attributes, TagsInternTheirNamesAndReplaceTheirLikes) {
  TAG_reset_register_for_tests();
  EXPECT_EQ(TAG_name_id("x"), -1);
  EXPECT_EQ(TAG_register_name("QUOR.IgnoreInks"), 1);
  EXPECT_EQ(TAG_register_name("quor.ignoreinks"), 1);
  QX_PushMessageHandler(&Warning);
  const std::string longName(70, 'k');
  const int id = TAG_register_name(longName.c_str());
  QX_PopMessageHandler(&Warning);
  EXPECT_EQ(gWarnings, (std::vector<std::string>{"registering invalid string"}));
  EXPECT_EQ(std::string(TAG_name_of(id)), longName.substr(0, 63));
  OBJ* o = COMBI_new();
  TAG_new(o, "k", "s", TAG_TEXT, KRN_strdup("one"));
  TAG_new_int(o, "k", "s", 5);                        // other kind: kept beside
  TAG_new(o, "k", "s", TAG_TEXT, KRN_strdup("two"));  // replaces the first
  int n = 0;
  for (ATTR* a = OBJ_tags(o); a; a = a->next) ++n;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(TAG_find(o, nullptr, nullptr), reinterpret_cast<TAG*>(OBJ_tags(o)));
  EXPECT_EQ(TAG_find(o, "unregistered", nullptr), nullptr);
  TAG* text = reinterpret_cast<TAG*>(OBJ_tags(o)->next);
  EXPECT_STREQ(TAG_get_text(text), "two");
  ATTR* copy = ATTR_copy(&text->attr);
  TAG_remove(text);
  EXPECT_STREQ(TAG_get_text(reinterpret_cast<TAG*>(copy)), "two");
  ATTR_delete(&copy);
  msg_set_callback(&Collect);
  ATTR_print(OBJ_tags(o), 0);
  EXPECT_EQ(gOut, "    k s 5\n");
  OBJ_remove_tags(o, "k", nullptr);
  EXPECT_EQ(OBJ_has_tags(o), 0);
  OBJ* layer = LAYER_new();
  LAYER_of(layer)->kind = 1;
  TAG_new_int(layer, "trapbltin", "x", 1);
  EXPECT_EQ(LAYER_is_trap_layer(layer), 0);
  LAYER_of(layer)->kind = 0;
  EXPECT_EQ(LAYER_is_trap_layer(layer), 1);
  // The trap kinds by name, as the viewer looks them up.
  const int builtin = LAYER_kind_id("TrapBltin"), module = LAYER_kind_id("traplayer");
  EXPECT_EQ(builtin, 4);
  EXPECT_EQ(module, 5);
  EXPECT_EQ(LAYER_kind_id(nullptr), 0);
  EXPECT_EQ(LAYER_kind_id("no such kind"), -1);
  EXPECT_EQ(LAYER_kind_id("GRID"), 1);
  EXPECT_EQ(LAYER_is_kind(layer, builtin, module), 1);
  EXPECT_EQ(LAYER_is_kind(layer, module, -1), 0);
  EXPECT_EQ(LAYER_is_kind(layer, 0, -1), 1);
  EXPECT_EQ(LAYER_is_kind(layer, 1, 3), 0);
  OBJ* other = LAYER_new();
  TAG_new_int(other, "traplayer", "x", 1);
  EXPECT_EQ(LAYER_is_kind(other, builtin, module), 1);
  EXPECT_EQ(LAYER_is_kind(other, builtin, -1), 0);
  LAYER_of(other)->kind = 3;  // a module's trap layer of another record kind is still one
  EXPECT_EQ(LAYER_is_kind(other, builtin, module), 1);
  EXPECT_EQ(LAYER_is_kind(other, LAYER_kind_id("technical"), -1), 1);
  TAG_new_int(other, "trapbltin", "x", 1);  // the kernel's own kind is for ordinary layers only
  EXPECT_EQ(LAYER_is_kind(other, builtin, -1), 0);
  OBJ_delete(&other);
  OBJ_delete(&layer);
  // Tags moved to an object standing in for another follow its own, owned by it.
  OBJ* from = COMBI_new();
  TAG_new_int(from, "k", "a", 1);
  TAG_new_int(from, "k", "b", 2);
  TAG_new_int(o, "k", "c", 3);
  OBJ_move_tags(o, from);
  EXPECT_EQ(OBJ_has_tags(from), 0);
  std::string order;
  for (ATTR* a = OBJ_tags(o); a; a = a->next) {
    EXPECT_EQ(a->owner, o);
    order += TAG_get_subkey_name(reinterpret_cast<TAG*>(a));
  }
  EXPECT_EQ(order, "cab");
  OBJ_move_tags(o, o);
  EXPECT_NE(TAG_find(o, "k", "a"), nullptr);
  OBJ_delete(&from);
  OBJ_delete(&o);
}

std::vector<int> gLayerMessages;
void OnLayer(void*) { gLayerMessages.push_back(223); }

TEST_F(Attributes, LayersAndGroups) {
  add_message_handler(223, &OnLayer);
  OBJ* page = COMBI_new();
  OBJ* a = LAYER_new();
  OBJ* b = LAYER_new();
  OBJ_insert_last(page, a);
  OBJ_insert_last(page, b);
  EXPECT_EQ(LAYER_is_special(a), 0);
  EXPECT_EQ(LAYER_set_name(a, "Art"), 1);
  EXPECT_EQ(LAYER_set_name(b, "Other"), 1);
  const size_t before = gLayerMessages.size();
  EXPECT_EQ(LAYER_set_name(a, "Art"), 1);  // same bytes: nothing
  EXPECT_EQ(gLayerMessages.size(), before);
  EXPECT_EQ(LAYER_set_name(b, "ART"), 0);  // a sibling bears it in other case: renamed anyway
  EXPECT_STREQ(b->name, "ART");
  LAYER_set_printable(a, 1);
  EXPECT_EQ(gLayerMessages.size(), before + 1);
  LAYER_set_printable(a, 0);
  EXPECT_EQ(LAYER_is_printable(a), 0);
  EXPECT_EQ(gLayerMessages.size(), before + 2);
  char text[64];
  OBJ_class(a)->describe(a, 0, text);
  EXPECT_STREQ(text, "Layer with 0 components");

  OBJ* g = COMBI_new();
  COMBI_set_flags(g, 1, 1, -1);
  EXPECT_EQ(OBJ_atomic_kind(g), 2);
  COMBI_of(g)->group_flags = COMBI_INLINE | COMBI_DEEP;
  EXPECT_EQ(OBJ_atomic_kind(g), 0);
  msg_set_callback(&Collect);
  gOut.clear();
  OBJ_class(g)->print(g, 0);
  EXPECT_EQ(gOut.rfind("COMBI:INLINEU", 0), 0u);
  OBJ* shell = OBJ_class(g)->copy_shell(g);
  EXPECT_EQ(COMBI_of(shell)->group_flags, 0u);
  COMBI_set_atomic_level(shell, 4);
  EXPECT_EQ(COMBI_of(shell)->group_flags, COMBI_ATOMIC | COMBI_IS_ATOMIC | COMBI_DEEP);
  OBJ_insert_first(g, shell);
  OBJ* self = g;
  OBJ_GCLASS* cls = OBJ_class(g);
  EXPECT_EQ(RaisedCode([&] { cls->free(&self); }), kLWQ_ErrorAssertion);  // children left
  OBJ_delete(&g);
  OBJ_delete(&page);
}

}  // namespace

// The builders' templates: reset, fill, apply (change, add, delete) and drop their paints.
TEST(AttributeTemplates, BuildersFillAndApplyTheDefaultTemplate) {
  KERNEL_setup_classes();
  ATTRTPL_setup();
  ATTR_TEMPLATE* head = ATTRTPL_default();
  ASSERT_NE(head, nullptr);
  // From the head: runaround, stroke mask, stroke paint, fill mask, fill paint.
  std::vector<OBJ_ACLASS*> order;
  for (ATTR_TEMPLATE* e = head; e; e = e->next) order.push_back(ATTR_class(e->attribute));
  EXPECT_EQ(order, (std::vector<OBJ_ACLASS*>{KRN_classes.runaround, KRN_classes.strokemask, KRN_classes.strokepaint,
                                             KRN_classes.fillmask, KRN_classes.fillpaint}));
  const int emptySize = ATTRTPL_size();
  EXPECT_GT(emptySize, 6 * 40);

  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(rect, FILLPAINT_new_with(PAI_new_solid_handle()));
  ATTRTPL_reset();
  PAINT_HANDLE* paint = PAI_new_solid_handle();
  ATTRTPL_set_fill_handle(paint, 1);
  ATTRTPL_change_fill_paint();
  ATTRTPL_change_fill_blend();
  ATTRTPL_add_runaround();
  ATTRTPL_set_runaround_type(5);
  ATTRTPL_change_runaround_type();
  ATTRTPL_set_stroke(2.5, 8, 1, 2);
  ATTRTPL_add_stroke();
  ATTRTPL_apply(rect);
  int fills = 0, strokes = 0, runs = 0;
  for (ATTR* a = OBJ_get_attributes(rect); a; a = a->next) {
    if (ATTR_class(a) == KRN_classes.fillpaint) {
      ++fills;
      PAINTREF* r = ATTR_get_paint_ref(a);
      EXPECT_EQ(r->flags & PAINTREF_BLEND_MASK, 1u);
      EXPECT_NE(r->paint, paint);  // a copy of the template's paint
    } else if (ATTR_class(a) == KRN_classes.strokepaint) {
      ++strokes;
      EXPECT_EQ(STROKEPAINT_get_stroke(a)->width, 2.5f);
      EXPECT_EQ(STROKEPAINT_get_stroke(a)->join, 2);
    } else if (ATTR_class(a) == KRN_classes.runaround) {
      ++runs;
      EXPECT_EQ(reinterpret_cast<RUNAROUND*>(a)->Type, 5);
    }
  }
  EXPECT_EQ(fills, 1);    // changed in place, not added
  EXPECT_EQ(strokes, 1);  // added
  EXPECT_EQ(runs, 1);
  // Applying again changes, adds nothing; a delete entry removes the fill.
  ATTRTPL_apply(rect);
  int count = 0;
  for (ATTR* a = OBJ_get_attributes(rect); a; a = a->next) ++count;
  EXPECT_EQ(count, 3);
  ATTRTPL_reset();
  for (ATTR_TEMPLATE* e = head; e; e = e->next)
    if (ATTR_class(e->attribute) == KRN_classes.fillpaint) e->mode = 1;
  ATTRTPL_apply(rect);
  for (ATTR* a = OBJ_get_attributes(rect); a; a = a->next) EXPECT_NE(ATTR_class(a), KRN_classes.fillpaint);

  EXPECT_GT(ATTRTPL_size(), emptySize - 1);
  send_message(131);  // the paint table goes away: the templates keep no paint
  for (ATTR_TEMPLATE* e = head; e; e = e->next)
    if (PAINTREF* r = ATTR_get_paint_ref(e->attribute)) {
      EXPECT_EQ(r->paint, nullptr);
    }
  OBJ_delete(&rect);
  ATTRTPL_exit();
}

// Alpha vignettes, stroke parameters and the other change flags are copied from the template
// (deep copies, never shared); a class change replaces the attribute; the size is a logger hook.
TEST(AttributeTemplates, ChangeFlagsCopyVignettesAndStrokeParameters) {
  KERNEL_setup_classes();
  ATTRTPL_setup();
  EXPECT_EQ(ATTRTPL_size_hooked(), 1);
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(rect, FILLPAINT_new_with(PAI_new_solid_handle()));
  ATTR* stroke = STROKEPAINT_new();
  OBJ_append_attribute(rect, stroke);
  ATTRTPL_reset();
  ATTR_TEMPLATE* fill = nullptr;
  ATTR_TEMPLATE* strokeEntry = nullptr;
  for (ATTR_TEMPLATE* e = ATTRTPL_default(); e; e = e->next) {
    if (ATTR_class(e->attribute) == KRN_classes.fillpaint) fill = e;
    if (ATTR_class(e->attribute) == KRN_classes.strokepaint) strokeEntry = e;
  }
  ASSERT_NE(fill, nullptr);
  ASSERT_NE(strokeEntry, nullptr);
  PAINTREF* tr = ATTR_get_paint_ref(fill->attribute);
  tr->alpha_vignette = ALFVIG_new(0.25, 0.75);
  tr->opacity = 0.5f;
  tr->flags |= PAINTREF_KNOCKOUT | PAINTREF_ALPHA_IS_SHAPE;
  ATTRTPL_change_fill_alpha_vignette();
  fill->change |= ATTRTPL_CHANGE_OPACITY | ATTRTPL_CHANGE_KNOCKOUT;
  STROKE* ts = STROKEPAINT_get_stroke(strokeEntry->attribute);
  ts->side = -1;
  ts->width_vignette = ALFVIG_new(1.0, 0.5);
  ts->dash = DASH_new(2);
  DASH_set_length(ts->dash, 0, 3.0);
  DASH_set_length(ts->dash, 1, 1.0);
  ATTRTPL_set_stroke(1.5, 6, 2, 1);
  strokeEntry->change |= ATTRTPL_CHANGE_WIDTH | ATTRTPL_CHANGE_SIDE | ATTRTPL_CHANGE_WIDTH_VIGNETTE |
                         ATTRTPL_CHANGE_DASH | ATTRTPL_CHANGE_MITER;
  ATTRTPL_apply(rect);
  PAINTREF* r = ATTR_get_paint_ref(OBJ_get_attributes(rect));
  ASSERT_NE(r->alpha_vignette, nullptr);
  EXPECT_NE(r->alpha_vignette, tr->alpha_vignette);
  EXPECT_EQ(ALFVIG_equal(static_cast<ALFVIG*>(r->alpha_vignette), static_cast<ALFVIG*>(tr->alpha_vignette)), 1);
  EXPECT_EQ(r->opacity, 0.5f);
  EXPECT_TRUE(r->flags & PAINTREF_KNOCKOUT);
  EXPECT_FALSE(r->flags & PAINTREF_ALPHA_IS_SHAPE);  // its change flag is not set
  STROKE* s = STROKEPAINT_get_stroke(stroke);
  EXPECT_EQ(s->width, 1.5f);
  EXPECT_EQ(s->miter_limit, 6.0);
  EXPECT_EQ(s->side, -1);
  EXPECT_EQ(s->cap, 0);  // not selected
  ASSERT_NE(s->dash, nullptr);
  EXPECT_NE(s->dash, ts->dash);
  EXPECT_EQ(DASH_equal_lengths(s->dash, ts->dash), 1);
  ASSERT_NE(s->width_vignette, nullptr);
  EXPECT_NE(s->width_vignette, ts->width_vignette);
  // A copy of the attribute has vignettes of its own.
  ATTR* copy = ATTR_copy(OBJ_get_attributes(rect));
  EXPECT_NE(ATTR_get_paint_ref(copy)->alpha_vignette, r->alpha_vignette);
  ATTR_delete(&copy);
  // Entry with the class-change flag and no class match: the attribute is replaced.
  ATTRTPL_reset();
  fill->match = 0;
  fill->change = ATTRTPL_CHANGE_CLASS;
  fill->mode = 3;
  OBJ* plain = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(plain, RUNAROUND_new());
  ATTRTPL_apply(plain);
  ASSERT_NE(OBJ_get_attributes(plain), nullptr);
  EXPECT_EQ(ATTR_class(OBJ_get_attributes(plain)), KRN_classes.fillpaint);
  EXPECT_EQ(OBJ_get_attributes(plain)->next, nullptr);
  ATTRTPL_reset();
  OBJ_delete(&plain);
  OBJ_delete(&rect);
  ATTRTPL_exit();
}

TEST(PaintAttributePrint, VignettesPrintOneLevelDeeperAfterTheirPaint) {
  KERNEL_setup_classes();
  ATTR* fill = FILLPAINT_new_with(PAI_new_solid_handle());
  PAINTREF* r = ATTR_get_paint_ref(fill);
  VIG* v = VIG_new();
  VIG_set_type(v, 1);
  r->vignette = v;
  r->alpha_vignette = ALFVIG_new(0.0, 1.0);
  ATTR* stroke = STROKEPAINT_new();
  VIG* sv = VIG_new();
  ATTR_get_paint_ref(stroke)->vignette = sv;
  msg_set_callback(&Collect);
  gOut.clear();
  ATTR_print(fill, 0);
  // The paint's own line, then the geometric and the alpha vignette each on a line of its own.
  const std::size_t geo = gOut.find("GEO : ");
  const std::size_t alpha = gOut.find("ALFAVIG : ");
  ASSERT_NE(geo, std::string::npos) << gOut;
  ASSERT_NE(alpha, std::string::npos) << gOut;
  EXPECT_LT(gOut.find("FILLPAINT"), geo);
  EXPECT_LT(geo, alpha);
  EXPECT_NE(gOut.rfind('\n', geo), std::string::npos) << gOut;  // on a line of its own
  EXPECT_EQ(gOut.find("VGP"), std::string::npos);               // a SOLID is no vignette paint
  gOut.clear();
  ATTR_print(stroke, 0);
  EXPECT_NE(gOut.find("STROKEPAINT"), std::string::npos);
  EXPECT_NE(gOut.find("GEO : "), std::string::npos) << gOut;
  EXPECT_EQ(gOut.find("ALFAVIG"), std::string::npos);
  KRN_reset_print_hooks();
  ATTR_delete(&fill);
  ATTR_delete(&stroke);
}

TEST(Dashes, AdaptationSettersFeedTheAdaptationComparison) {
  KERNEL_setup_classes();
  EXPECT_NE(DASH_init_class(), nullptr);
  EXPECT_EQ(DASH_init_class(), DASH_init_class());
  DASH* a = DASH_new(0);
  DASH* b = DASH_new(0);
  EXPECT_EQ(DASH_equal_adaptation(a, b), 1);
  DASH_set_auto_adapt(a, 2);
  EXPECT_EQ(a->auto_adapt, 2);
  EXPECT_EQ(DASH_equal_adaptation(a, b), 0);
  DASH_set_auto_adapt(b, 2);
  DASH_set_adapt_black_white(a, 1);
  EXPECT_EQ(DASH_equal_adaptation(a, b), 0);
  DASH_set_adapt_black_white(b, 1);
  DASH_set_adapt_at_corner(b, 1);
  EXPECT_EQ(DASH_equal_adaptation(a, b), 0);
  DASH_set_adapt_at_corner(a, 1);
  EXPECT_EQ(DASH_equal_adaptation(a, b), 1);
  DASH_delete(&a);
  DASH_delete(&b);
}

TEST(AttributeClasses, NamedCopiesAndTheContourObjectFree) {
  KERNEL_setup_classes();
  ATTR* run = RUNAROUND_new();
  RUNAROUND* r = reinterpret_cast<RUNAROUND*>(run);
  r->Type = 3;
  r->Distance = 2.5;
  r->Alpha = 1;
  r->AlphaValue = 128;
  ATTR* copy = RUNAROUND_copy(run);
  const RUNAROUND* c = reinterpret_cast<RUNAROUND*>(copy);
  EXPECT_EQ(ATTR_class(copy), KRN_classes.runaround);
  EXPECT_EQ(c->Type, 3);
  EXPECT_EQ(c->Distance, 2.5);
  EXPECT_EQ(c->Alpha, 1);
  EXPECT_EQ(c->AlphaValue, 128);
  ATTR* mask = FILLMASK_new();
  ATTR* fresh = FILLMASK_copy(mask);
  EXPECT_NE(fresh, mask);
  EXPECT_EQ(ATTR_class(fresh), ATTR_class(mask));
  for (ATTR* a : {run, copy, mask, fresh}) ATTR_delete(&a);
  // A contour object that still holds contours is not freed.
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 4, 4);
  EXPECT_EQ(RaisedCode([&] { CNTOBJ_free(&o); }), kLWQ_ErrorAssertion);
  ASSERT_NE(o, nullptr);
  OBJ_delete(&o);
}

// The vignettes of a stroke attribute, in their order: the paint's geometry, the geometry of its
// alpha vignette and the geometry of the stroke's width vignette (an alpha vignette itself); a
// transform moves all three.
TEST(AttributeVignettes, TheWidthVignetteIsWalkedByItsGeometry) {
  KERNEL_setup_classes();
  OBJ* line = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ATTR* stroke = STROKEPAINT_new();
  OBJ_append_attribute(line, stroke);
  PAINTREF* r = ATTR_get_paint_ref(stroke);
  r->vignette = VIG_new();
  ALFVIG* alpha = ALFVIG_new(0.25, 1);
  r->alpha_vignette = alpha;
  ALFVIG* width = ALFVIG_new(1, 0.5);
  width->vignette->p[0] = LWQ_FPoint{1, 2};
  STROKEPAINT_get_stroke(stroke)->width_vignette = width;
  std::vector<VIG*> walked;
  ATTR_VIG_ITER it = ATTR_vignette_iter(stroke);
  for (VIG* v = nullptr; ATTR_vignette_iter_next(&it, &v);) walked.push_back(v);
  const std::vector<VIG*> expected{static_cast<VIG*>(r->vignette), alpha->vignette, width->vignette};
  EXPECT_EQ(walked, expected);
  const LWQ_TMatrix shift{10, 20, 1, 0, 0, 1};
  ATTR_transform(stroke, &shift, 1, 0);
  EXPECT_FLOAT_EQ(width->vignette->p[0].x, 11);
  EXPECT_FLOAT_EQ(width->vignette->p[0].y, 22);
  OBJ_delete(&line);
}
