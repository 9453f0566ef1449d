// Object transparency groups: group references, their inherited flag, undo and flattening.
#include "tools/objgroup.h"

#include "containers/kheap.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/libobj.h"
#include "model/logger.h"
#include "model/refobj.h"
#include "model/tags.h"
#include "reuse/reuse_msg.h"
#include "tools/attrtools.h"

namespace {

bool Capable(const OBJ* o) { return o && OBJ_can_have_group_ref(o); }

// Yields the raw bit, not 0 or 1, so results may be compared with each other or with
// PAINTREF_GROUP_FLAG, but must be tested against 0 before being matched with an int flag. A null
// reference counts as clear.
std::uint32_t GroupFlag(const PAINTREF* r) { return r ? (r->flags & PAINTREF_GROUP_FLAG) : 0; }
bool Implicit(const PAINTREF* r) { return r && (r->flags & PAINTREF_GROUP_IMPLICIT); }
void SetBit(PAINTREF* r, std::uint32_t bit, bool on) { r->flags = on ? (r->flags | bit) : (r->flags & ~bit); }

// A reference that does something of its own: transparency, a blend or the blend override.
bool Active(const PAINTREF* r) {
  return PAINTREF_has_transparency(r) || (r->flags & PAINTREF_BLEND_MASK) || (r->flags & PAINTREF_BLEND_OVERRIDE);
}

// Calls fn for up to two vignettes: the one held directly, then the one wrapped in the alpha
// vignette. A null reference makes no call, so detach and attach also work on objects without a
// group reference.
template <typename Fn>
void ForVignettes(PAINTREF* r, Fn fn) {
  if (!r) return;
  if (r->vignette) fn(static_cast<VIG*>(r->vignette));
  if (r->alpha_vignette)
    if (VIG* v = static_cast<ALFVIG*>(r->alpha_vignette)->vignette) fn(v);
}

// ---------------------------------------------------------------- undo

struct GroupRecord {
  LOG_TRANSACTION t;
  OBJ* object;
  PAINTREF* saved;  // the reference before the change, or null
};

LOG_CLASS* gRecordClass = nullptr;
// Above 0 while a record is being inverted; it keeps the detach inside InvertRecord from logging a
// new record.
int gReplaying = 0;

void FreeRecord(LOG_TRANSACTION** t) {
  GroupRecord* r = reinterpret_cast<GroupRecord*>(*t);
  PAINTREF_delete(&r->saved);
  KRN_free(r, sizeof(GroupRecord));
  *t = nullptr;
}

// Swaps the object's reference with the saved one instead of copying. The record then owns the
// state just replaced, so inverting it a second time brings that state back. The swap sits between
// detach and attach so that vignette use is dropped for the outgoing reference and taken for the
// incoming one.
void InvertRecord(LOG_TRANSACTION* t) {
  GroupRecord* r = reinterpret_cast<GroupRecord*>(t);
  if (!r->object) return;
  ++gReplaying;
  OBJ_group_detach(r->object);
  PAINTREF* current = r->object->group;
  r->object->group = r->saved;
  r->saved = current;
  OBJ_group_attach(r->object);
  --gReplaying;
}

void PrintRecord(LOG_TRANSACTION* t) {
  GroupRecord* r = reinterpret_cast<GroupRecord*>(t);
  KRN_print("OBJ_TRANSPARENCY_GROUP : %d\n", r->object ? static_cast<int>(r->object->hdr.serial) : 0);
}

int SizeRecord(LOG_TRANSACTION* t) {
  GroupRecord* r = reinterpret_cast<GroupRecord*>(t);
  return static_cast<int>(sizeof(GroupRecord) + (r->saved ? sizeof(PAINTREF) : 0));
}

// Snapshots the whole reference before it changes. A null snapshot is meaningful: inverting the
// record then leaves the object with no reference. The record class is created on the first logged
// change.
void LogGroup(OBJ* o) {
  if (gReplaying || !LOGGER_active(1) || LOGGER_is_undoing()) return;
  if (!gRecordClass) {
    gRecordClass = LOGGER_new_class();
    gRecordClass->free = &FreeRecord;
    gRecordClass->invert = &InvertRecord;
    gRecordClass->print = &PrintRecord;
    gRecordClass->size = &SizeRecord;
  }
  GroupRecord* r = static_cast<GroupRecord*>(KRN_calloc(sizeof(GroupRecord)));
  r->t.cls = gRecordClass;
  r->object = o;
  r->saved = o->group ? PAINTREF_new_copy(o->group) : nullptr;
  LOGGER_add(&r->t);
}

// A new implicit reference carrying the inherited flag.
PAINTREF* NewImplicit(const OBJ* o) {
  PAINTREF* r = PAINTREF_new();
  r->flags = PAINTREF_GROUP_IMPLICIT | (OBJ_inherited_group_flag(o) ? PAINTREF_GROUP_FLAG : 0u);
  return r;
}

bool Painted(ATTR* a) { return ATTR_class(a)->paints && ATTR_class(a)->paints(a) == 1; }

// Null both when the attribute has no definition slot and when the slot is empty.
OBJ* DefinitionObject(ATTR* a) {
  void** slot = static_cast<void**>(ATTR_get_definition_ref(a));
  return slot ? static_cast<OBJ*>(*slot) : nullptr;
}

// A reference's definition that is not a library: a placed file, judged like a definition.
OBJ* PlacedDefinition(OBJ* o) {
  if (!OBJ_is_refobj(o)) return nullptr;
  OBJ* def = REFOBJ_of(o)->definition;
  return def && !LIBDEF_is_library(def) ? def : nullptr;
}

// The blend of a definition object: its group reference, else its content.
int DefinitionHasBlend(OBJ* def, bool* skip) {
  *skip = false;
  // The definition's own reference is judged before its content. A blend or overprint there
  // answers 1; otherwise a blend override answers 0 with skip set, and the content is not looked
  // at.
  if (PAINTREF* g = def->group) {
    if (PAINTREF_has_blend_or_overprint(g)) return 1;
    if (g->flags & PAINTREF_BLEND_OVERRIDE) {
      *skip = true;
      return 0;
    }
  }
  return OBJ_content_has_blend(def) & 1;
}

}  // namespace

int OBJ_can_have_group_ref(const OBJ* o) {
  return o && (OBJ_is_cntobj(o) || OBJ_is_ctobj(o) || OBJ_is_dynobj(o) || OBJ_is_layer(o) || OBJ_is_combi(o) ||
               OBJ_is_refobj(o) || OBJ_is_textobj(o) || OBJ_is_bmpobj(o))
             ? 1
             : 0;
}

// The nearest ancestor that has a reference decides, even when its flag is clear. With no
// reference on the parent, a clear one on the grandparent and a set one above that, the answer is
// 0.
int OBJ_inherited_group_flag(const OBJ* o) {
  for (const OBJ* a = o ? o->parent : nullptr; a; a = a->parent)
    if (a->group) return GroupFlag(a->group) ? 1 : 0;
  return 0;
}

int OBJ_effective_group_flag(const OBJ* o) {
  if (o && o->group) return GroupFlag(o->group) ? 1 : 0;
  return OBJ_inherited_group_flag(o);
}

// First half of every change to a group reference: call it before touching o->group, and
// OBJ_group_attach afterwards. The log copy must be taken while the old reference is intact, and
// the old vignettes must be released before they are replaced or deleted.
void OBJ_group_detach(OBJ* o) {
  if (o->flags & OBJ_ATTACHED) {
    LogGroup(o);
    OBJ_changed(o, OBJ_LEVEL_CONTENT);
    ForVignettes(o->group, [](VIG* v) { VIG_set_attached(v, 0); });
  }
  if (o->flags & OBJ_ACTIVE) ForVignettes(o->group, [](VIG* v) { VIG_set_used(v, 0); });
}

// Second half of a change: takes up the vignettes of the reference now in place, in the reverse
// order of the detach. It logs nothing, since the detach has already saved the earlier state.
void OBJ_group_attach(OBJ* o) {
  if (o->flags & OBJ_ACTIVE) ForVignettes(o->group, [](VIG* v) { VIG_set_used(v, 1); });
  if (o->flags & OBJ_ATTACHED) {
    ForVignettes(o->group, [](VIG* v) { VIG_set_attached(v, 1); });
    OBJ_changed_here(o, OBJ_LEVEL_CONTENT);
  }
}

// With only_if_changed set, value is compared with the object's present OBJ_ACTIVE bit, so the
// call has to come before that bit is updated; afterwards it would return without doing anything.
void OBJ_group_set_doc_use(OBJ* o, int value, int only_if_changed) {
  if (only_if_changed && ((o->flags & OBJ_ACTIVE) != 0) == (value != 0)) return;
  ForVignettes(o->group, [value](VIG* v) { VIG_set_used(v, value); });
}

void OBJ_group_set_view_use(OBJ* o, int value, int only_if_changed) {
  if (only_if_changed && ((o->flags & OBJ_ATTACHED) != 0) == (value != 0)) return;
  ForVignettes(o->group, [value](VIG* v) { VIG_set_attached(v, value); });
}

// The new reference is implicit and seeded with the inherited flag, so the effective flag stays as
// it was. Answers 1 also when a reference already exists, and 0 when the object cannot have one.
int OBJ_add_group_ref(OBJ* o) {
  if (!Capable(o)) return 0;
  if (o->group) return 1;
  OBJ_group_detach(o);
  o->group = NewImplicit(o);
  OBJ_group_attach(o);
  return 1;
}

int OBJ_remove_group_ref(OBJ* o) {
  if (!Capable(o)) return 0;
  OBJ_group_detach(o);
  PAINTREF_delete(&o->group);
  OBJ_group_attach(o);
  return 1;
}

// Unlike OBJ_remove_group_ref, this does not ask whether the object may have a reference, and
// without one it does nothing, so no undo record arises.
void OBJ_delete_group_ref(OBJ* o) {
  if (!o || !o->group) return;
  OBJ_group_detach(o);
  PAINTREF_delete(&o->group);
  OBJ_group_attach(o);
}

// A reference with an effect of its own is not redundant, nor is one on an object without a
// parent. Otherwise the nearest capable ancestor with a reference decides: equal flags make this
// one redundant. If capable ancestors exist but none has a reference, only a clear flag is
// redundant. An object without a reference answers 1 as soon as a capable ancestor is found.
int OBJ_group_ref_is_redundant(OBJ* o) {
  if (!Capable(o)) return 1;
  const PAINTREF* r = o->group;
  if (r && Active(r)) return 0;
  if (!o->parent) return 0;
  bool met = false;
  for (const OBJ* a = o->parent; a; a = a->parent) {
    if (!Capable(a)) continue;
    if (!r) return 1;
    met = true;
    if (a->group) return GroupFlag(a->group) == GroupFlag(r) ? 1 : 0;
  }
  return met && r && !GroupFlag(r) ? 1 : 0;
}

int OBJ_group_ref_is_plain(OBJ* o) {
  if (!Capable(o)) return 0;
  if (const PAINTREF* r = o->group) return !Active(r) && !GroupFlag(r) ? 1 : 0;
  return OBJ_inherited_group_flag(o) ? 0 : 1;
}

// An object that cannot have a reference matches either value, while an active reference matches
// neither.
int OBJ_group_flag_is(OBJ* o, int value) {
  if (!Capable(o)) return 1;
  if (const PAINTREF* r = o->group) return !Active(r) && (GroupFlag(r) != 0) == (value != 0) ? 1 : 0;
  return (OBJ_inherited_group_flag(o) != 0) == (value != 0) ? 1 : 0;
}

void OBJ_copy_group_ref(OBJ* o, OBJ* s) {
  if (!Capable(o) || !s) return;
  // Both effective flags are read before the change, because the branches below replace or delete
  // the reference that eo depends on.
  const int es = OBJ_effective_group_flag(s);
  const int eo = OBJ_effective_group_flag(o);
  OBJ_group_detach(o);
  if (s->group) {
    if (o->group) {
      PAINTREF_assign(o->group, s->group);
    } else {
      o->group = PAINTREF_new_copy(s->group);
    }
  } else if (es != eo) {
    if (o->group) {
      PAINTREF_clear(o->group);
    } else {
      o->group = PAINTREF_new();
    }
    // Only the flag is carried over here, as the source has no reference of its own. For example,
    // es 1 and eo 0 give an implicit reference with the flag set.
    o->group->flags = PAINTREF_GROUP_IMPLICIT | (es ? PAINTREF_GROUP_FLAG : 0u);
  } else {
    PAINTREF_delete(&o->group);
  }
  // An implicit reference has to agree with what the object inherits. In the example above, a
  // target whose ancestors give 0 turns explicit here, so that OBJ_propagate_group_flag does not
  // overwrite the copied flag later.
  if (o->parent && Implicit(o->group) && (GroupFlag(o->group) != 0) != (OBJ_inherited_group_flag(o) != 0))
    SetBit(o->group, PAINTREF_GROUP_IMPLICIT, false);
  OBJ_group_attach(o);
}

void OBJ_copy_group_flag(OBJ* o, OBJ* s) {
  if (!Capable(o) || !s) return;
  const int es = OBJ_effective_group_flag(s);
  if (es == OBJ_effective_group_flag(o)) return;
  OBJ_group_detach(o);
  if (!o->group) o->group = PAINTREF_new();
  SetBit(o->group, PAINTREF_GROUP_FLAG, es != 0);
  // The reference is implicit exactly when the copied flag equals the inherited one: es 1 under an
  // inherited 0 becomes explicit and survives later propagation.
  SetBit(o->group, PAINTREF_GROUP_IMPLICIT, es == OBJ_inherited_group_flag(o));
  OBJ_group_attach(o);
}

void OBJ_apply_group_edit(OBJ* o, const ATTR_EDIT* e) {
  if (!ATTR_EDIT_touches_paint(e) || !Capable(o)) return;
  OBJ_group_detach(o);
  if (!o->group) o->group = NewImplicit(o);
  // Taken after a missing reference has been created with the inherited flag, so creating it does
  // not count as a change; only the edit can trigger propagation.
  const std::uint32_t before = GroupFlag(o->group);
  PAINTREF_apply_edit(o->group, e);
  const int inherited = OBJ_inherited_group_flag(o);
  // Under this edit bit a reference that is still implicit takes the inherited flag again. The
  // next test works the other way round: it keeps the differing flag and makes the reference
  // explicit.
  if ((e->apply & ATTR_EDIT_FLAG_1000) && Implicit(o->group)) SetBit(o->group, PAINTREF_GROUP_FLAG, inherited != 0);
  if ((e->apply & ATTR_EDIT_FLAG_800) && Implicit(o->group) && (GroupFlag(o->group) != 0) != (inherited != 0))
    SetBit(o->group, PAINTREF_GROUP_IMPLICIT, false);
  OBJ_group_attach(o);
  const std::uint32_t after = GroupFlag(o->group);
  if (after != before) OBJ_propagate_group_flag(o, after ? 1 : 0);
}

// Passes the flag down through children without a reference and through implicit ones whose flag
// differs. An explicit child, or an implicit one that already agrees, ends the descent for its
// whole subtree. Each altered child goes through its own detach and attach, and so gets its own
// undo record when logging applies.
void OBJ_propagate_group_flag(OBJ* o, int value) {
  const std::uint32_t v = value ? PAINTREF_GROUP_FLAG : 0u;
  for (OBJ* k = o->first_child; k; k = k->next) {
    if (PAINTREF* r = k->group) {
      if (!Implicit(r) || GroupFlag(r) == v) continue;
      OBJ_group_detach(k);
      SetBit(k->group, PAINTREF_GROUP_FLAG, v != 0);
      OBJ_group_attach(k);
    }
    OBJ_propagate_group_flag(k, value);
  }
}

// An object that accepts attributes is judged by them alone, and its children are not visited.
// Other objects paint when some descendant does.
int OBJ_has_painting(OBJ* o) {
  if (!o || OBJ_is_vigobj(o)) return 0;
  if (OBJ_accepts_attributes(o)) {
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
      if (Painted(a)) return 1;
    return 0;
  }
  for (OBJ* k = o->first_child; k; k = k->next)
    if (OBJ_has_painting(k)) return 1;
  return 0;
}

int OBJ_content_has_blend(OBJ* o) {
  if (!o) return 0;
  bool skip = false;
  if (OBJ_accepts_attributes(o)) {
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      if (OBJ* def = DefinitionObject(a)) {
        if (DefinitionHasBlend(def, &skip)) return 1;
        // The definition's override also hides the attribute's own paint, so the test below is
        // passed over. Without an override, a definition that has no blend still leaves that paint
        // to be tested.
        if (skip) continue;
      }
      if (PAINTREF_has_blend_or_overprint(ATTR_get_paint_ref(a))) return 1;
    }
    if (OBJ* placed = PlacedDefinition(o)) return DefinitionHasBlend(placed, &skip);
    return 0;
  }
  for (OBJ* k = o->first_child; k; k = k->next) {
    if (PAINTREF* g = k->group) {
      if (PAINTREF_has_blend_or_overprint(g)) return 1;
      // A child with the blend override and no blend of its own hides whatever its content blends,
      // so the subtree is not searched.
      if (g->flags & PAINTREF_BLEND_OVERRIDE) continue;
    }
    if (OBJ_content_has_blend(k) & 1) return 1;
  }
  return 0;
}

namespace {

// The tag of an object whose content forms a transparency group that blends in RGB: its value
// is the colour family of the compositor (3, RGB).
constexpr const char* kGroupSpaceTag = "groupspace";
constexpr int kGroupSpaceRgb = 3;
constexpr int kMaxBlendDepth = 64;

// Whether an object or its content paints with a blend mode other than Normal: its attributes'
// paints, its children's group references and content, the definitions its attributes and
// references place.
bool PaintsWithBlendMode(OBJ* o, int depth) {
  // Depth grows with each child level and each step into a definition, so definitions that lead
  // back to themselves end the search. Depths 0 to 64 are examined; anything deeper counts as
  // having no blend mode. A blend override does not stop this search, unlike
  // OBJ_content_has_blend.
  if (!o || depth > kMaxBlendDepth) return false;
  auto blends = [](const PAINTREF* r) { return r && (r->flags & PAINTREF_BLEND_MASK) != 0; };
  if (blends(o->group)) return true;
  if (OBJ_accepts_attributes(o)) {
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      if (blends(ATTR_get_paint_ref(a))) return true;
      if (OBJ* def = DefinitionObject(a); def && PaintsWithBlendMode(def, depth + 1)) return true;
    }
    if (OBJ* placed = PlacedDefinition(o)) return PaintsWithBlendMode(placed, depth + 1);
    return false;
  }
  for (OBJ* k = o->first_child; k; k = k->next)
    if (PaintsWithBlendMode(k, depth + 1)) return true;
  return false;
}

}  // namespace

void OBJ_set_group_blends_in_rgb(OBJ* o, int on) {
  if (!o) return;
  // Old tags go first in both cases, so switching on repeatedly does not pile up tags, and
  // switching off is just the removal.
  OBJ_remove_tags(o, kGroupSpaceTag, nullptr);
  if (on) TAG_new_int(o, kGroupSpaceTag, nullptr, kGroupSpaceRgb);
}

int OBJ_group_blends_in_rgb(OBJ* o) {
  const TAG* t = o ? TAG_find(o, kGroupSpaceTag, nullptr) : nullptr;
  return t && t->kind == TAG_INT && t->value.integer == kGroupSpaceRgb ? 1 : 0;
}

int OBJ_paints_with_blend_mode(OBJ* o) { return PaintsWithBlendMode(o, 0) ? 1 : 0; }

// Answers 0 when the reference cannot be folded into a single painted attribute or child, 1 when
// it can, and 2 when the object is also a combi with no tags and nothing unpainted in it. A combi
// with one painted and one unpainted child gives 1: the reference may move down, but the group
// must stay to hold the other child.
int OBJ_group_fold_count(OBJ* o) {
  if (!o || !Capable(o)) return 0;
  if (o->parent ? OBJ_group_ref_is_redundant(o) : OBJ_group_ref_is_plain(o)) return 0;
  int i = 0, j = 0;
  if (OBJ_accepts_attributes(o)) {
    ATTR* single = nullptr;
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      if (!Painted(a)) {
        ++j;
        continue;
      }
      // An attribute that paints through a definition object rules out folding.
      if (DefinitionObject(a)) return 0;
      if (!single) single = a;
      ++i;
    }
    if (PlacedDefinition(o) || i != 1) return 0;
    const int force = OBJ_is_ctobj(o) && CTOBJ_definition_has_alpha(o);
    if (!PAINTREF_can_merge(ATTR_get_paint_ref(single), o->group, force, 0)) return 0;
  } else {
    OBJ* single = nullptr;
    for (OBJ* k = o->first_child; k; k = k->next) {
      if (!OBJ_has_painting(k)) {
        ++j;
        continue;
      }
      if (!single) single = k;
      ++i;
    }
    if (i != 1 || !PAINTREF_can_merge(single->group, o->group, 0, 0)) return 0;
  }
  if (OBJ_is_combi(o)) return OBJ_tags(o) || j > 0 ? i : 2;
  return i;
}

int OBJ_flatten_group_refs(OBJ* o, void (*unwrap)(OBJ*, OBJ*)) {
  if (!o) return 0;
  // An override over content without blends has no effect, yet Active would count it and keep the
  // reference from being found redundant. It is therefore cleared before the fold count is taken.
  if (o->group && (o->group->flags & PAINTREF_BLEND_OVERRIDE) && !(OBJ_content_has_blend(o) & 1)) {
    OBJ_group_detach(o);
    SetBit(o->group, PAINTREF_BLEND_OVERRIDE, false);
    OBJ_group_attach(o);
  }
  const int n = OBJ_group_fold_count(o);
  // The count can be positive without a reference, for instance when no ancestor is able to have
  // one, so the reference is tested separately.
  if (n > 0 && o->group) {
    if (OBJ_accepts_attributes(o)) {
      ATTR* first = OBJ_get_attributes(o);
      while (first && !Painted(first)) first = first->next;
      if (first) {
        ATTR* copy = ATTR_copy(first);
        if (PAINTREF* r = ATTR_get_paint_ref(copy)) PAINTREF_combine(r, o->group);
        // The combined paint is built on a copy that then replaces the attribute. The group
        // reference is removed only after that, since the combination reads it.
        ATTR_replace(first, copy);
        OBJ_remove_group_ref(o);
      }
    } else {
      OBJ* child = o->first_child;
      while (child && !OBJ_has_painting(child)) child = child->next;
      // The child needs a reference to receive the group's effect. If it cannot have one, the
      // object keeps its own.
      if (child && OBJ_add_group_ref(child)) {
        OBJ_group_detach(child);
        PAINTREF_combine(child->group, o->group);
        OBJ_group_attach(child);
        OBJ_remove_group_ref(o);
      }
    }
  }
  for (OBJ* k = o->first_child; k;) {
    // The sibling is fetched first because k may be replaced by its only child in this pass.
    OBJ* next = k->next;
    // An object cannot take itself out of the tree here, so an answer of 1 tells the caller one
    // level up to do it. For the object passed in from outside, the answer is only reported.
    if (OBJ_flatten_group_refs(k, unwrap) == 1 && k->first_child && !k->first_child->next) {
      OBJ* only = k->first_child;
      if (unwrap) unwrap(k, only);
      OBJ_replace_by_only_child(k, only);
    }
    k = next;
  }
  return n > 1 ? 1 : 0;
}

namespace {

// A group that does nothing but hold its one child: no tags, no group reference, no atomic or
// inline flags, and a child that is not a clipping path (which would clip its new siblings).
bool PlainSingleChildGroup(const OBJ* o) {
  if (!OBJ_is_combi(o) || !o->first_child || o->first_child->next) return false;
  if (o->group || OBJ_has_tags(o) || COMBI_of(const_cast<OBJ*>(o))->group_flags != 0) return false;
  const OBJ* only = o->first_child;
  if (OBJ_accepts_attributes(only))
    for (ATTR* a = OBJ_get_attributes(const_cast<OBJ*>(only)); a; a = a->next)
      if (ATTR_is_mask(a)) return false;
  return true;
}

// Works from the innermost groups outwards, so a nested chain goes in one pass: for A holding B
// holding a leaf, B gives way to the leaf, then A has the leaf as its only child and gives way
// too. The callback runs before the replacement, while the group still holds its child.
OBJ* CollapseGroups(OBJ* o, void (*replaced)(OBJ*, OBJ*)) {
  if (!OBJ_is_leaf(o))
    for (OBJ* k = o->first_child; k;) {
      OBJ* next = k->next;
      CollapseGroups(k, replaced);
      k = next;
    }
  if (!PlainSingleChildGroup(o)) return o;
  OBJ* only = o->first_child;
  if (replaced) replaced(o, only);
  return OBJ_replace_by_only_child(o, only);
}

}  // namespace

// Flattening comes first because a group that still has a reference is not collapsed. The object
// itself may be replaced in the second step, so callers must go on with the returned pointer.
OBJ* OBJ_simplify(OBJ* o, void (*replaced)(OBJ*, OBJ*)) {
  if (!o) return nullptr;
  OBJ_flatten_group_refs(o, replaced);
  return CollapseGroups(o, replaced);
}
