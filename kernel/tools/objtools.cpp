// Object tools: attribute look-up and copying, expanded forms, predicates, object lists,
// pattern expansion, ink replacement and key lines.
#include "tools/objtools.h"

#include <strings.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/vigstack.h"
#include "containers/sgenlist.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "geometry/kglue.h"
#include "geometry/blendcomp.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/libobj.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/objbox.h"
#include "model/ptra.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "model/smallobj.h"
#include "model/tags.h"
#include "model/vigpai.h"
#include "tools/attrtools.h"
#include "tools/cocosfm.h"
#include "tools/contour.h"
#include "tools/dcache.h"
#include "tools/objgroup.h"
#include "tools/oldformat.h"
#include "tools/proofwin.h"
#include "tools/ptb.h"
#include "tools/selection.h"
#include "tools/seprec.h"

namespace {

// The name OBJ_has_name_tag looks for. It is shared by the whole process, so a caller that sets it
// for a search of its own has to put the earlier value back, as OBJ_collect_key_lines does.
std::string gSearchName;

// Pre-order over the subtree; the visit answers true to go on, false to stop the walk.
template <typename F>
bool Find(OBJ* root, F f) {
  // OBJ_find takes a plain function and a void pointer, so the visitor travels through this
  // record. Callers looking for an object pass the negated test, because a visit that answers
  // false is what ends the walk and makes Find true.
  struct Data {
    F* f;
    bool found;
  } data{&f, false};
  OBJ_find(
      [](OBJ* o, void* d) {
        auto* x = static_cast<Data*>(d);
        if ((*x->f)(o)) return 0;
        x->found = true;
        return 1;
      },
      root, &data);
  return data.found;
}

template <typename F>
void EachListed(SGL* list, F f) {
  SGL_each_ptr<OBJ>(list, f);
}

// The reference's own vignette is tested first. The one inside its alpha vignette counts just as
// much, and either may be missing.
int IsVig9(const PAINTREF* ref) {
  if (!ref) return 0;
  auto* v = static_cast<const VIG*>(ref->vignette);
  if (v && v->VigGeoType == 9) return 1;
  auto* a = static_cast<const ALFVIG*>(ref->alpha_vignette);
  return a && a->vignette && a->vignette->VigGeoType == 9 ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- attribute access and copying

ATTR* OBJ_get_fillpaint(OBJ* o) { return o ? OBJ_find_attribute(o, &ATTR_is_fillpaint) : nullptr; }
ATTR* OBJ_get_fillmask(OBJ* o) { return o ? OBJ_find_attribute(o, &ATTR_is_fillmask) : nullptr; }

// Clears the paints of this object's own attributes. Its group reference and its children keep
// theirs.
void OBJ_clear_paints(OBJ* o) {
  if (!o) return;
  bool changed = false;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
    if (PAINTREF* r = ATTR_get_paint_ref(a)) {
      PAINTREF_clear(r);
      changed = true;
    }
  // One report covers all attributes, and an object without any paint reference is not reported as
  // changed.
  if (changed) OBJ_attributes_changed(o, nullptr);
}

// The box is invalidated before the change is reported, so that whoever reacts to the report does
// not work with the old box.
void OBJ_update_mask_group(OBJ* group) {
  if (!group) return;
  OBJ_invalidate_bbox(group);
  OBJ_report_change(group, OBJ_LEVEL_STRUCTURE);
}
ATTR* OBJ_get_strokepaint(OBJ* o) { return o ? OBJ_find_attribute(o, &ATTR_is_strokepaint) : nullptr; }
ATTR* OBJ_get_runaround(OBJ* o) { return o ? OBJ_find_attribute(o, &ATTR_is_runaround) : nullptr; }
int OBJ_has_fillpaint(OBJ* o) { return OBJ_get_fillpaint(o) ? 1 : 0; }
int OBJ_has_strokepaint(OBJ* o) { return OBJ_get_strokepaint(o) ? 1 : 0; }

// The chain is copied before the target's attributes are set, and both ends go through the
// accessors. OBJ_copy_attributes_raw works on the fields instead.
void OBJ_copy_attributes(OBJ* target, OBJ* source) {
  OBJ_set_attributes(target, ATTR_copy_chain(OBJ_get_attributes(source)));
}

// Works directly on the attribute fields, without the setter and without reporting a change. The
// target's chain is deleted before the source's is read, so the two must be different objects.
void OBJ_copy_attributes_raw(OBJ* target, OBJ* source) {
  ATTR_delete_chain(&target->attributes);
  target->attributes = ATTR_copy_chain(source->attributes);
  // The setter is bypassed here, so the copies have to be told their new owner by hand;
  // ATTR_find_vigobj, for one, starts its search from the owner.
  for (ATTR* a = target->attributes; a; a = a->next) a->owner = target;
}

// One edit record, made on first use and then shared by all callers. Whatever one caller leaves in
// it is still there for the next, which is why FlattenReference saves and restores the fields it
// sets.
ATTR_EDIT* OBJ_prepared_edit() {
  static ATTR_EDIT* edit = ATTR_EDIT_new();
  return edit;
}

// Sets the match and the operation itself, while the attribute and the fields to apply are taken
// as the caller left them in the shared edit. The two overwritten fields are not put back.
void OBJ_apply_prepared_edit(OBJ* o) {
  ATTR_EDIT* edit = OBJ_prepared_edit();
  edit->match = ATTR_EDIT_CLASS;
  edit->operation = ATTR_EDIT_REPLACE_OR_INSERT;
  OBJ_apply_attribute_edits_deep(o, edit);
}

// ---------------------------------------------------------------- expanded forms

OBJ* OBJ_get_expanded(OBJ* o) {
  if (!o) return nullptr;
  OBJ_GCLASS* cls = OBJ_class(o);
  // A class without a substitute operation, or one whose operation answers null, is its own
  // expanded form. The answer is therefore null just for a null object, and it may be the object
  // that was passed in.
  if (!cls->substitute) return o;
  OBJ* e = cls->substitute(o);
  return e ? e : o;
}

void OBJ_drop_expanded(OBJ* o) {
  if (!o) return;
  // A class with its own drop operation deals with the object alone, and the children are not
  // visited from here. Other containers pass the request down to each child.
  if (OBJ_class(o)->drop_substitute) {
    OBJ_class(o)->drop_substitute(o);
    return;
  }
  if (OBJ_is_leaf(o)) return;
  for (OBJ* c = o->first_child; c; c = c->next) OBJ_drop_expanded(c);
}

// ---------------------------------------------------------------- predicates

int OBJ_is_structural(const OBJ* o) { return o && (OBJ_is_page(o) || OBJ_is_layer(o) || OBJ_is_guide(o)) ? 1 : 0; }

// The object's own document decides, then the current document, then 12.0. A document's value is
// handed on unchecked, so callers that need a positive resolution test it themselves, as
// ALFVIG_flatten_library does.
double OBJ_get_resolution(OBJ* o) {
  OBJ* doc = o ? OBJ_get_document(o) : nullptr;
  if (!doc) doc = KRN_current_document();
  return doc ? DOC_get_ct_ppmm(doc) : 12.0;
}

int OBJ_is_image(OBJ* o) {
  if (!o) return 0;
  if (OBJ_is_bmpobj(o)) return 1;
  if (!OBJ_is_ctobj(o)) return 0;
  OBJ* def = reinterpret_cast<CTOBJ*>(o)->definition;
  return def && CTDEF_holds_contone(def) ? 1 : 0;
}

int OBJ_is_qdo_like(const OBJ* o) { return o && OBJ_is_qdo(o) ? 1 : 0; }

// Looks at the object's group reference and at its attributes, but not at its children.
int OBJ_has_type9_vignette(OBJ* o) {
  if (!o) return 0;
  if (IsVig9(o->group)) return 1;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next)
    if (IsVig9(ATTR_get_paint_ref(a))) return 1;
  return 0;
}

// The test is negated because Find stops at the first visit that answers false: the walk ends at
// the first object that passes OBJ_selection_test1.
int OBJ_subtree_has_mark_a(OBJ* root) {
  return root && Find(root, [](OBJ* o) { return !OBJ_selection_test1(o); }) ? 1 : 0;
}
int OBJ_subtree_has_mark_b(OBJ* root) {
  return root && Find(root, [](OBJ* o) { return !OBJ_selection_test2(o); }) ? 1 : 0;
}
// Objects are compared by address, so an equal copy elsewhere in the subtree does not count.
int OBJ_subtree_contains(OBJ* root, const OBJ* object) {
  return root && object && Find(root, [object](OBJ* o) { return o != object; }) ? 1 : 0;
}

int ALFVIG_library_has_spot_inks(ALFVIG* av) {
  VIG* v = av ? av->vignette : nullptr;
  // Type 22 is the vignette whose definition holds library contents; OBJ_replace_ink follows the
  // same type into its definition.
  if (!v || v->VigGeoType != 22 || !v->definition) return 0;
  PTRA_ITER it;
  SEP_iter_used_by_object(&it, v->definition);
  void* record = nullptr;
  while (PTRA_iter_next(&it, &record)) {
    INK* ink = SEP_first_ink(static_cast<SEP_RECORD*>(record));
    // A separation without a first ink counts as a spot ink too. One such separation settles the
    // answer, whatever the others are.
    if (!ink || !INK_process_index(ink, 4)) return 1;
  }
  return 0;
}

// Null is stored as the empty name, which OBJ_has_name_tag matches with nothing.
void OBJ_set_search_name(const char* name) { gSearchName = name ? name : ""; }

int OBJ_has_name_tag(OBJ* o) {
  if (!o || gSearchName.empty()) return 0;
  // Both the tag's key and its text are compared without regard to case, so a tag "Name" with the
  // text "KEY LINE" matches the search name "Key Line". Tags lacking a key name or a text are
  // passed over.
  for (ATTR* a = OBJ_tags(o); a; a = a->next) {
    if (!ATTR_is_tag(a)) continue;
    auto* t = reinterpret_cast<TAG*>(a);
    const char* key = TAG_name_of(t->key);
    const char* text = TAG_get_text(t);
    if (key && text && strcasecmp(key, "name") == 0 && strcasecmp(text, gSearchName.c_str()) == 0) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- vignette completion

namespace {

// Each sibling following the object, then those following each ancestor, until f answers true.
template <typename F>
OBJ* FollowingOut(OBJ* o, F f) {
  // For a parent with the children A, G and D, where G holds b and c, a walk from b visits c, then
  // D, then what follows the parent. The object itself, earlier siblings, the ancestors and the
  // contents of the visited siblings are not visited.
  for (OBJ* x = o; x; x = x->parent)
    for (OBJ* s = x->next; s; s = s->next)
      if (f(s)) return s;
  return nullptr;
}

// The geometry carried by the paint itself, not the reference's own vignette. Null when the paint
// is not a vignette paint.
VIG* VignetteOf(PAINTREF* ref) {
  PAINT* p = ref ? PAI_handle_vignette(ref->paint) : nullptr;
  return p ? VIGPAI_of(p)->geometry : nullptr;
}

}  // namespace

OBJ* ATTR_find_vigobj(ATTR* a) {
  PAINTREF* ref = a ? ATTR_get_paint_ref(a) : nullptr;
  VIG* vignette = VignetteOf(ref);
  // A reference with a vignette of its own is not driven by a modifier, so the search is made just
  // for a vignette paint whose reference has none.
  if (!vignette || ref->vignette) return nullptr;
  PAINT* paint = PAI_handle_vignette(ref->paint);
  // Attributes own copies of their paints: the modifier's fill holds the same record or an
  // equal paint (a copy of the same palette paint).
  return FollowingOut(ATTR_get_owner(a), [vignette, paint](OBJ* s) {
    if (!OBJ_is_vigobj(s)) return false;
    ATTR* fill = OBJ_get_fillpaint(s);
    PAINTREF* fill_ref = fill ? ATTR_get_paint_ref(fill) : nullptr;
    if (!fill_ref) return false;
    if (VignetteOf(fill_ref) == vignette) return true;
    PAINT* other = PAI_handle_vignette(fill_ref->paint);
    return other && PAINT_equal(other, paint) != 0;
  });
}

// An attribute that a modifier drives is left as it is. Copying the paint's vignette into its
// reference would make ATTR_find_vigobj answer null from then on and so cut the attribute off from
// the modifier.
void ATTR_fix_vignette(ATTR* a) {
  if (!a || ATTR_find_vigobj(a)) return;
  PAINTREF* ref = ATTR_get_paint_ref(a);
  // The reference gets a copy, so later changes to its vignette do not reach the geometry held by
  // the paint.
  if (VIG* vignette = VignetteOf(ref); vignette && !ref->vignette) ref->vignette = VIG_copy(vignette);
  // Every attribute no modifier drives is completed, whether or not it needed a vignette.
  ATTR_complete(a);
}

// The modifier of each attribute is searched outwards from the attribute's owner, so the object
// has to be linked in its final place first. In a detached tree, modifiers outside it are not
// found and their attributes get vignettes of their own.
void OBJ_fix_vignettes(OBJ* o) {
  if (!o) return;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) ATTR_fix_vignette(a);
  if (OBJ_is_leaf(o)) return;
  for (OBJ* c = o->first_child; c; c = c->next) OBJ_fix_vignettes(c);
}

// A modifier counts as masking when it has parameters but no fill paint; one with a fill paint is
// matched to paints by ATTR_find_vigobj instead. The nearest one following the object is answered.
OBJ* OBJ_find_masking_vigobj(OBJ* o) {
  if (!o) return nullptr;
  return FollowingOut(o, [](OBJ* s) {
    return OBJ_is_vigobj(s) && !OBJ_get_fillpaint(s) && reinterpret_cast<VIGOBJ*>(s)->parameters != nullptr;
  });
}

namespace {

// Resolves a vignette whose global geometry is the modifier in place; 1 when it did.
int ResolveGlobal(VIG* v, OBJ* modifier, OBJ* owner) {
  if (!v || v->global != modifier) return 0;
  LWQ_FPoint points[4];
  // The control points are read while the link to the modifier is still set, since afterwards the
  // vignette no longer knows the geometry they come from. Without any points the link is still cut
  // and the vignette counts as resolved, with its geometry left alone.
  const int n = VIG_get_control_points(v, owner, points);
  v->global = nullptr;
  if (n > 0) VIG_set_geometry(v, points, n);
  return 1;
}

// Answers 0 to 2: the reference's vignette and the one in its alpha vignette are counted
// separately. The reference's cache is emptied just when one of them changed.
int ResolveInReference(PAINTREF* ref, OBJ* modifier, OBJ* owner) {
  if (!ref) return 0;
  int n = ResolveGlobal(static_cast<VIG*>(ref->vignette), modifier, owner);
  if (auto* alpha = static_cast<ALFVIG*>(ref->alpha_vignette)) n += ResolveGlobal(alpha->vignette, modifier, owner);
  if (n) PAINTREF_empty_cache(ref);
  return n;
}

}  // namespace

// Takes over the modifier: it is unlinked, the vignettes under the root that refer to it get its
// geometry as their own, and then it is deleted. The answer is the number of vignettes resolved,
// or -1 for anything but a modifier, which is then left untouched.
int OBJ_apply_vigobj(OBJ* modifier, OBJ* root) {
  if (!modifier || !OBJ_is_vigobj(modifier)) return -1;
  if (modifier->parent) {
    // The attached flag is read before the unlinking and cleared over the modifier's tree after
    // it.
    const bool attached = (modifier->flags & OBJ_ATTACHED) != 0;
    OBJ_deactivate(modifier);
    OBJ_unlink(modifier);
    if (attached) OBJ_set_attached_tree(modifier, 0);
  }
  int resolved = 0;
  struct Walk {
    OBJ* modifier;
    int* count;
  } walk{modifier, &resolved};
  if (root && root != modifier)
    OBJ_for_all(
        [](OBJ* o, void* data) {
          auto* w = static_cast<Walk*>(data);
          int n = ResolveInReference(o->group, w->modifier, o);
          // An attribute can refer to the modifier in up to three places: its paint reference's
          // vignette, its alpha vignette and the width vignette of its stroke. All three must be
          // resolved before the modifier is deleted, or they would keep a dangling pointer.
          for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
            n += ResolveInReference(ATTR_get_paint_ref(a), w->modifier, o);
            if (auto* stroke = static_cast<STROKE*>(ATTR_get_stroke(a)))
              if (auto* alpha = static_cast<ALFVIG*>(stroke->width_vignette))
                n += ResolveGlobal(alpha->vignette, w->modifier, o);
          }
          // Each object is reported once, however many of its vignettes were resolved, and objects
          // without one are not reported.
          if (n) OBJ_changed(o, OBJ_LEVEL_CONTENT);
          *w->count += n;
          return 1;
        },
        root, &walk);
  // This has to come before the deletion, while the modifier still exists.
  VIGSTACK_reset_modifier(modifier);
  OBJ_delete(&modifier);
  return resolved;
}

// The list holds the attributes themselves, not copies, and the caller frees the list. The
// object's own masks are not in it, since the walk starts with the sibling after the object.
SGL* OBJ_collect_mask_attributes(OBJ* o) {
  SGL* out = SGL_new_ptrlist();
  FollowingOut(o, [out](OBJ* s) {
    for (ATTR* a = OBJ_get_attributes(s); a; a = a->next)
      if (ATTR_is_fillmask(a) || ATTR_is_strokemask(a)) SGL_add_ptr(out, a);
    // Never answering true keeps the walk going to its end, so the masks of every following object
    // are gathered.
    return false;
  });
  return out;
}

// Gives each vignette paint in the subtree a vignette of its own where the reference has none.
// Unlike OBJ_fix_vignettes it neither looks for a driving modifier nor completes the attributes.
void OBJ_prepare_vignette_paints(OBJ* object) {
  if (!object) return;
  // A list of pending objects takes the place of recursion, so deep nesting does not use up the
  // call stack. Children are taken last first, which does not matter because each object is
  // handled independently.
  std::vector<OBJ*> pending{object};
  while (!pending.empty()) {
    OBJ* o = pending.back();
    pending.pop_back();
    for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) {
      PAINTREF* r = ATTR_get_paint_ref(a);
      PAINT* vignette = r ? PAI_handle_vignette(r->paint) : nullptr;
      if (vignette && !r->vignette && VIGPAI_of(vignette)->geometry)
        r->vignette = VIG_copy(VIGPAI_of(vignette)->geometry);
    }
    if (!OBJ_is_leaf(o))
      for (OBJ* c = OBJ_first_child(o); c; c = c->next) pending.push_back(c);
  }
}

// ---------------------------------------------------------------- object lists

void OBJLIST_for_each(void (*function)(OBJ*), SGL* list) { EachListed(list, function); }

// Collects from the subtree of each listed object into one new list, which the caller frees with
// SGL_free_ptrlist. The objects in it are not copies.
SGL* OBJLIST_collect(SGL* list, int (*predicate)(OBJ*)) {
  SGL* out = SGL_new_ptrlist();
  EachListed(list, [&](OBJ* o) { OBJ_collect(predicate, o, out); });
  return out;
}

int OBJLIST_has_curves(SGL* list) {
  int any = 0;
  EachListed(list, [&](OBJ* o) {
    if ((OBJ_is_contour(o) && CNT_is_curve_form(o)) || (OBJ_is_cntobj(o) && CNTOBJ_has_curve_contour(o))) any = 1;
  });
  return any;
}

// Guides are left out, and with a tag other than 0 so are the objects that carry it. The box is
// emptied at the start, so the caller's earlier value is lost even when the answer is 0.
int OBJLIST_bbox(SGL* list, LWQ_FBox* out, int tag) {
  LWQ_BoxSetEmpty(out);
  int united = 0;
  EachListed(list, [&](OBJ* o) {
    if (OBJ_is_guide(o) || (tag && TAG_find_by_ids(o, tag, 0))) return;
    LWQ_FBox b;
    BOX_get_tight_bbox(&b, o);
    LWQ_BoxUnion(out, out, &b);
    united = 1;
  });
  return united && !LWQ_BoxIsEmpty(out) ? 1 : 0;
}

void OBJLIST_invalidate_bbox(SGL* list) {
  EachListed(list, [](OBJ* o) { OBJ_invalidate_bbox(o); });
}
void OBJLIST_changed(SGL* list, int level) {
  EachListed(list, [level](OBJ* o) { OBJ_changed(o, level); });
}
// The value packs three settings: bit 0, bits 1 and 2, and bits 3 and 4. For example 13 (binary
// 01101) sets 1, 2 and 1.
void OBJLIST_set_state(SGL* list, int value) {
  EachListed(list, [value](OBJ* o) { OBJ_set_state(o, value & 1, (value >> 1) & 3, (value >> 3) & 3); });
}

// The images are reported first, then the states are set, and the edit is ended last. Without
// notify the report is skipped, but the states are still set and the edit is still ended.
void OBJLIST_finish_edit(SGL* list, int notify, int value) {
  if (notify) {
    SGL* images = OBJLIST_collect(list, [](OBJ* o) { return OBJ_is_ctobj(o); });
    if (SGL_count(images) > 0) SEL_report_edited_list(images);
    SGL_free_ptrlist(&images);
  }
  OBJLIST_set_state(list, value);
  GRS_edit_end(notify ? 1 : 0);
}

void OBJLIST_remove(SGL* list, OBJ* o) {
  SGL_ptrcell* cell = nullptr;
  if (list && SGL_find_ptr(list, o, &cell)) SGL_remove_ptrcell(list, cell);
}

// The cells move over to the first list. Whatever the concatenation leaves of the other list is
// freed, so the caller must not go on using it.
void OBJLIST_append_list(SGL* list, SGL** other) {
  if (!other || !*other) return;
  SGL_concat_ptrlist(list, other);
  if (*other) SGL_free_ptrlist(other);
}

// An object must be listed once at most: a second entry would be read after the object was
// deleted. The list itself is freed at the end, since its cells then point at deleted objects.
void OBJLIST_delete_objects(SGL** list) {
  if (!list || !*list) return;
  EachListed(*list, [](OBJ* o) {
    if (o->parent) OBJ_unlink(o);
    OBJ_delete(&o);
  });
  SGL_free_ptrlist(list);
}

// ---------------------------------------------------------------- pattern expansion

OBJ* OBJ_expand_pattern(OBJ* o, ATTR* attribute, OBJ* definition, PAINTREF* paint, STROKE* stroke) {
  // Builds a group with a copy of the object as mask and the pattern's tiles as its contents.
  // Without a paint, a pattern or pattern contents the plain copy is the answer. The original is
  // left unchanged, and the caller owns what comes back.
  OBJ* copy = OBJ_copy(o);
  OBJ* contents = definition ? PATDEF_get_contents(definition) : nullptr;
  if (!paint || !definition || !contents) return copy;
  LWQ_FBox box;
  BOX_get_visual_bbox(&box, o);
  // The tiling needs an area to cover: an empty visual box is replaced by the plain box, and that,
  // if empty too, by a unit square at the origin.
  if (LWQ_BoxIsEmpty(&box)) BOX_get_bbox(&box, o);
  if (LWQ_BoxIsEmpty(&box)) LWQ_BoxFromOrigin(&box, 0, 0, 1, 1);
  OBJ_delete_group_ref(copy);
  // The mask follows the kind of attribute: a stroke paint shows the tiles within the stroke, so
  // the stroke's settings are copied into the mask. Any other attribute, or none, gives a fill
  // mask.
  ATTR* mask = nullptr;
  if (attribute && ATTR_is_strokepaint(attribute)) {
    mask = STROKEMASK_new();
    if (stroke) STROKE_assign(&reinterpret_cast<STROKEMASK*>(mask)->stroke, stroke);
  } else {
    mask = FILLMASK_new();
  }
  OBJ_set_attributes(copy, mask);
  OBJ* group = COMBI_new();
  OBJ_copy_group_flag(group, o);
  // The copy goes in first and each tile is then put before it, so three separate tiles end up as
  // third, second, first, copy. Children are drawn from the last to the first, so the mask comes
  // before the tiles it acts on.
  OBJ_insert_first(group, copy);
  const int kind = PATDEF_tiling_kind(definition);
  // For the tiling kinds 1 to 5 the contours of all contour tiles are gathered in one object, so
  // that a dense hatch does not become one object per tile.
  const int hatch = kind >= 1 && kind <= 5;
  OBJ* joined = nullptr;  // the contour object the hatch tiles are joined into
  PAT_tiles it;
  PAT_tiles_begin(&it, definition, o, &box);
  LWQ_TMatrix m;
  while (PAT_tiles_next(&it, &m)) {
    OBJ* tile = OBJ_copy(contents);
    OBJ_transform(tile, &m);
    if (joined && hatch && OBJ_is_cntobj(tile)) {
      // The first child is taken each time until none is left, because unlinking changes the chain
      // being walked. Each contour leaves the tile before it joins the other object, so deleting
      // the emptied tile does not take it along.
      while (OBJ* c = OBJ_first_child(tile)) {
        OBJ_unlink(c);
        CNTOBJ_append_contour(joined, c);
      }
      OBJ_delete(&tile);
      continue;
    }
    // Each tile that stays an object of its own gets a new fill attribute with the given paint, in
    // place of the attributes copied from the pattern's contents.
    ATTR* fill = FILLPAINT_new();
    PAINTREF_assign(ATTR_get_paint_ref(fill), paint);
    OBJ_set_attributes(tile, fill);
    OBJ_insert_first(group, tile);
    if (OBJ_is_cntobj(tile)) joined = tile;
  }
  return group;
}

namespace {
// The attribute answers the address of its definition pointer, so both that address and the
// pointer behind it can be null. Definitions other than patterns are answered as null.
OBJ* PatternOf(ATTR* attribute) {
  void* const* slot = attribute != nullptr ? static_cast<void* const*>(ATTR_get_definition_ref(attribute)) : nullptr;
  OBJ* definition = slot != nullptr ? static_cast<OBJ*>(*slot) : nullptr;
  return definition != nullptr && OBJ_is_patdef(definition) ? definition : nullptr;
}
}  // namespace

int ATTR_has_expandable_definition(ATTR* attribute) { return PatternOf(attribute) != nullptr ? 1 : 0; }

// Null tells the caller that there is nothing to expand. OBJ_expand_pattern with the same
// arguments would answer a plain copy of the object instead.
OBJ* OBJ_expand_definition_paint(OBJ* object, ATTR* attribute) {
  OBJ* pattern = PatternOf(attribute);
  if (object == nullptr || pattern == nullptr) return nullptr;
  return OBJ_expand_pattern(object, attribute, pattern, ATTR_get_paint_ref(attribute),
                            static_cast<STROKE*>(ATTR_get_stroke(attribute)));
}

OBJ* OBJ_expand_pattern(OBJ* object, ATTR* attribute) {
  if (object == nullptr) return nullptr;
  return OBJ_expand_pattern(object, attribute, PatternOf(attribute),
                            attribute ? ATTR_get_paint_ref(attribute) : nullptr,
                            attribute ? static_cast<STROKE*>(ATTR_get_stroke(attribute)) : nullptr);
}

// Beyond what OBJ_is_image tests, the definition must be a CT definition before it is asked for
// its contents.
int OBJ_is_image_data(OBJ* object) {
  if (object == nullptr) return 0;
  if (OBJ_is_bmpobj(object)) return 1;
  if (!OBJ_is_ctobj(object)) return 0;
  OBJ* definition = CTOBJ_of(object)->definition;
  return definition != nullptr && OBJ_is_ctdef(definition) && CTDEF_holds_contone(definition) ? 1 : 0;
}

// ---------------------------------------------------------------- ink replacement

namespace {

bool UsesInk(PAINT_HANDLE* h, INK* ink) { return h && PAI_handle_uses_ink(h, ink); }

// The reference's own handle of the paint with the ink replaced; the paint is placed in the
// paint table (which keeps its handles: the reference gets a copy).
PAINT_HANDLE* ReplacedHandle(PAINT_HANDLE* h, INK* old_ink, INK* new_ink) {
  // The ink is replaced in a copy of the handle, and the result is then registered in the paint
  // table. The reference gets its own copy of the registered handle, so it can release it without
  // taking the table's.
  PAINT_HANDLE* copy = PAI_handle_copy(h);
  PAI_handle_replace_ink(copy, old_ink, new_ink);
  PAINT_HANDLE* registered = PTB_add_paint(nullptr, &copy, 1);
  return PAI_handle_copy(registered);
}

void ReplaceInRef(PAINTREF* ref, INK* old_ink, INK* new_ink) {
  if (ref && UsesInk(ref->paint, old_ink)) PAINTREF_set_paint(ref, ReplacedHandle(ref->paint, old_ink, new_ink));
}

// An attribute that uses the ink is replaced by a changed copy instead of being edited in place.
// The next pointer is read beforehand because the replacement frees the old attribute.
void ReplaceInAttributes(OBJ* o, INK* old_ink, INK* new_ink) {
  for (ATTR* a = OBJ_get_attributes(o); a;) {
    ATTR* next = a->next;
    PAINTREF* ref = ATTR_get_paint_ref(a);
    if (ref && UsesInk(ref->paint, old_ink)) {
      ATTR* replacement = ATTR_copy(a);
      ReplaceInRef(ATTR_get_paint_ref(replacement), old_ink, new_ink);
      ATTR_replace(a, replacement);  // frees the old attribute
    }
    a = next;
  }
}

// Channels are matched by the address of the palette paint's handle. If the old ink has no palette
// paint, no channel can match and nothing is done.
void ReplaceInChannels(OBJ* o, INK* old_ink, INK* new_ink) {
  PAINT_HANDLE* old_paint = PTB_find_palette_paint(old_ink);
  if (!old_paint) return;
  PAINT_HANDLE* new_paint = nullptr;
  auto* ct = reinterpret_cast<CTOBJ*>(o);
  for (int i = 0; ct->channels && i < ct->channel_count; ++i) {
    if (ct->channels[i] != old_paint) continue;
    // The new ink's palette paint is added at the first matching channel and reused for the rest,
    // so an object without a match adds nothing to the palette.
    if (!new_paint) new_paint = PTB_add_palette_paint(new_ink);
    CTOBJ_set_channel_paint(o, i, new_paint);
  }
}

}  // namespace

void OBJ_replace_ink(OBJ* o, INK* old_ink, INK* new_ink, int attributes) {
  // Over a whole document the replacement is a document-wide change for the proof window.
  std::optional<PROOFWIN_Update> proof;
  // The bracket stays open until this function returns, and so covers the recursive calls for the
  // children as well.
  if (o && OBJ_is_document(o) && old_ink != new_ink) proof.emplace();
  // The chain through library contents is followed a bounded number of times, so contents that
  // lead back to an object already visited cannot loop.
  int depth = 0;
  for (OBJ* x = o; x && depth < 64; ++depth) {
    if (attributes && OBJ_accepts_attributes(x)) ReplaceInAttributes(x, old_ink, new_ink);
    // For a CT object the inks sit in its channels, so those are changed instead of any children.
    if (OBJ_is_ctobj(x)) {
      ReplaceInChannels(x, old_ink, new_ink);
    } else if (!OBJ_is_leaf(x)) {
      for (OBJ* c = x->first_child; c; c = c->next) OBJ_replace_ink(c, old_ink, new_ink, attributes);
    }
    if (!x->group || !OBJ_group_ref_matters(x)) break;
    ReplaceInRef(x->group, old_ink, new_ink);
    auto* alpha = static_cast<ALFVIG*>(x->group->alpha_vignette);
    // An alpha vignette of type 22 draws library contents that use inks of their own, so the loop
    // goes on with that definition. Any other vignette ends the chain.
    x = alpha && alpha->vignette && alpha->vignette->VigGeoType == 22 ? alpha->vignette->definition : nullptr;
  }
}

// ---------------------------------------------------------------- spot opacity masks

namespace {

// The built-ins module's option set and the copy it converts, released on every path.
struct Conversion {
  void* context = nullptr;
  OBJ* copy = nullptr;
  OBJ* result = nullptr;
  // The value -1 means that the simulation was not forced, so a return before that point restores
  // nothing.
  int forced = -1;  // the previous forced CMYK simulation while it is forced on
  // The simulation setting and the conversion mark are undone before the copy is deleted, and the
  // module's context goes last. The result is not deleted here: it belongs to the function that
  // asked for it.
  ~Conversion() {
    if (forced >= 0) COCOSFM_set_force_cmyk_simulation(forced);
    if (copy) OBJ_mark_for_conversion(copy, 0);
    // A module may answer the object it was given: that is then the result, not deleted.
    if (copy && copy != result) OBJ_delete(&copy);
    if (context) BLTINS_release_context(&context);
  }
};

// The third argument of BLTINS_set_option goes with the type of the value: 0 with an integer, 1
// with a double and 2 with a text.
void SetInt(void* context, const char* name, std::int32_t value) { BLTINS_set_option(context, name, 0, &value); }
void SetText(void* context, const char* name, const char* value) { BLTINS_set_option(context, name, 2, value); }

}  // namespace

// Converts the library contents of the alpha vignette for the object and makes the result the
// vignette's definition. The answer 1 means the vignette was changed in place, so a caller that
// must keep the original on failure passes a copy, as FlattenReference does.
int ALFVIG_flatten_library(OBJ* o, ATTR* /*attribute*/, ALFVIG* av, int model) {
  VIG* v = av ? av->vignette : nullptr;
  OBJ* contents = v ? VIG_get_library_contents(v) : nullptr;
  if (!o || !contents) return 0;
  // The module is never handed a resolution of 0 or below: a document without a usable CT
  // resolution converts as one without a document does.
  const double ppmm = OBJ_get_resolution(o);
  // The contents are converted at twice the object's resolution: 12 gives 24.
  const double resolution = 2.0 * (ppmm > 0.0 ? ppmm : 12.0);
  Conversion c;
  c.copy = OBJ_copy(contents);
  if (!c.copy) return 0;
  c.context = BLTINS_new_context();
  if (!c.context) return 0;  // the module is absent
  BLTINS_set_option(c.context, "ctresolution", 1, &resolution);
  SetInt(c.context, "expandexternalreferences", 1);
  SetInt(c.context, "useinternalimages", 1);
  SetInt(c.context, "removedummymasks", 0);
  SetText(c.context, "blendmodelevel", "All");
  SetText(c.context, "transparencygrouplevel", "All");
  SetText(c.context, "opacitymasklevel", "KChannel");
  SetInt(c.context, "technicalinksasnormal", 1);
  SetText(c.context, "colortranslationmodel", model == 2 ? "SoftMaskBlackBrenvo7" : "SoftMaskBlackPDF");
  LWQ_FBox box;
  BOX_get_bbox(&box, o);
  // The order is xmin, xmax, ymin, ymax. A number in this format takes at most 28 characters, so
  // four of them with three spaces and the end mark need 116 of the 160. The digits are enough to
  // give back the exact double.
  char clip[160];
  std::snprintf(clip, sizeof clip, "%.20e %.20e %.20e %.20e", static_cast<double>(box.xmin),
                static_cast<double>(box.xmax), static_cast<double>(box.ymin), static_cast<double>(box.ymax));
  SetText(c.context, "clipboxstring", clip);
  OBJ_mark_for_conversion(c.copy, 1);
  c.forced = COCOSFM_set_force_cmyk_simulation(1);
  c.result = BLTINS_resolve_object(c.context, c.copy);
  if (!c.result) return 0;
  OBJ* result = c.result;
  // The module converted the copy itself. Its mark is cleared here, because with the pointer set
  // to null the destructor no longer does that, and no longer deletes the object either.
  if (result == c.copy) {
    OBJ_mark_for_conversion(c.copy, 0);
    c.copy = nullptr;  // kept as the result
  }
  // The converted contents become a form of this vignette's own and the vignette's box is
  // emptied (the frame then sits where the converted contents are); everything the vignette
  // derived from the old contents is dropped with them.
  if (!VIG_set_library_definition(v, result)) {
    // The vignette did not take the result, so it still belongs to this function.
    OBJ_delete(&result);
    return 0;
  }
  LWQ_FBox empty;
  LWQ_BoxSetEmpty(&empty);
  VIG_set_box(v, &empty);
  VIG_clear_cache(v, -2);
  return 1;
}

namespace {

// The proof window's bracket of a colour conversion over a whole document: opened by the first
// change the conversion makes (a document without anything to convert is not announced), closed
// when the conversion ends.
std::optional<PROOFWIN_Update>* gConversion = nullptr;
// Opens the bracket at the first change; later calls find it open. Outside a document conversion
// the pointer is null and nothing happens.
void ConversionChanges() {
  if (gConversion && !gConversion->has_value()) gConversion->emplace();
}
// Offers its bracket to ConversionChanges for as long as it lives. A conversion started inside
// another leaves the outer bracket in place, so the whole run counts as one change.
struct DocumentConversion {
  std::optional<PROOFWIN_Update> bracket;  // closed after the pointer to it is given back
  std::optional<PROOFWIN_Update>* saved = gConversion;
  explicit DocumentConversion(bool document) {
    if (document && !gConversion) gConversion = &bracket;
  }
  ~DocumentConversion() { gConversion = saved; }
  DocumentConversion(const DocumentConversion&) = delete;
  DocumentConversion& operator=(const DocumentConversion&) = delete;
};

// Converts the spot opacity mask of one paint reference (of the attribute, or the object's group
// reference without one) and applies it through the prepared attribute edit.
bool FlattenReference(OBJ* o, ATTR* a, PAINTREF* ref, int model) {
  auto* av = ref ? static_cast<ALFVIG*>(ref->alpha_vignette) : nullptr;
  if (!av || !ALFVIG_library_has_spot_inks(av)) return false;
  // The temporary paint reference is the template's, holding a copy of the alpha vignette.
  struct Template {
    // The template takes the class of the attribute it is to change: stroke paint for an attribute
    // with a stroke, otherwise fill paint. The object's group, which has no attribute, uses a fill
    // paint as carrier.
    ATTR* attribute;
    ~Template() { ATTR_delete(&attribute); }
  } t{a && ATTR_get_stroke(a) ? STROKEPAINT_new() : FILLPAINT_new()};
  PAINTREF* temporary = ATTR_get_paint_ref(t.attribute);
  temporary->alpha_vignette = ALFVIG_copy(av);
  // The conversion works on the template's copy, so when it fails the object still has its old
  // mask and no change is announced.
  if (!ALFVIG_flatten_library(o, a, static_cast<ALFVIG*>(temporary->alpha_vignette), model)) return false;
  // The document changes from here on.
  ConversionChanges();
  // The prepared edit carries the template for this one edit; what a caller had set comes back.
  ATTR_EDIT* edit = OBJ_prepared_edit();
  // Declared after the template and therefore destroyed before it: the shared edit gets its
  // earlier attribute back before the template is deleted, and never points at a deleted one.
  struct Saved {
    ATTR_EDIT* edit;
    ATTR_EDIT e;
    ~Saved() {
      edit->attribute = e.attribute;
      edit->operation = e.operation;
      edit->match = e.match;
      edit->apply = e.apply;
    }
  } saved{edit, *edit};
  edit->attribute = t.attribute;
  edit->operation = ATTR_EDIT_REPLACE_NEXT;
  edit->match = ATTR_EDIT_CLASS;
  edit->apply = ATTR_EDIT_ALPHA_VIGNETTE;
  if (!a) {
    OBJ_apply_group_edit(o, edit);
  } else {
    // The very attribute that holds the mask takes it (not the first of its class).
    ATTR_apply_edit(o, a, edit);
    // The chain is read again after the edit, because applying it can replace the attribute.
    OBJ_attributes_changed(o, OBJ_get_attributes(o));
    send_object_message(161, o);
  }
  return true;
}

// Handles the group reference, then the attributes, then the children. The walk does not stop at
// the first success, so every mask in the subtree gets its turn and the answer says whether any
// was converted.
bool FlattenTree(OBJ* o, int model) {
  bool any = false;
  if (o->group && FlattenReference(o, nullptr, o->group, model)) any = true;
  for (ATTR* a = OBJ_get_attributes(o); a;) {
    ATTR* next = a->next;  // the attribute is replaced when it is converted
    if (FlattenReference(o, a, ATTR_get_paint_ref(a), model)) any = true;
    a = next;
  }
  if (!OBJ_is_leaf(o))
    for (OBJ* c = o->first_child; c; c = c->next)
      if (FlattenTree(c, model)) any = true;
  return any;
}

}  // namespace

int DOC_flatten_spot_alpha_masks(OBJ* o, int model) {
  if (!o) return 0;
  bool any = false;
  if (OBJ_is_document(o)) {
    DocumentConversion conversion(true);
    // For a document the trees below it are converted, but not the document's own group reference
    // or attributes.
    for (OBJ* page = o->first_child; page; page = page->next)
      if (FlattenTree(page, model)) any = true;
    // The document's second container is not among its children and is walked separately. It may
    // be missing.
    if (OBJ* second = DOC_of(o)->containers[1]; second && FlattenTree(second, model)) any = true;
  } else {
    any = FlattenTree(o, model);
  }
  return any ? 1 : 0;
}

// ---------------------------------------------------------------- key lines

OBJ* OBJ_collect_key_lines(OBJ* root) {
  if (!root) return nullptr;
  // The tag test reads the shared search name, so the caller's name is kept and put back once the
  // tagged objects are collected.
  const std::string saved = gSearchName;
  OBJ_set_search_name("Key Line");
  SGL* tagged = SGL_new_ptrlist();
  OBJ_collect([](OBJ* o) { return OBJ_has_name_tag(o); }, root, tagged);
  gSearchName = saved;
  // The tag may sit on a group or a contour object, so the contours are collected from the
  // subtrees of the tagged objects.
  SGL* contours = OBJLIST_collect(tagged, [](OBJ* o) { return OBJ_is_contour(o); });
  SGL_free_ptrlist(&tagged);
  OBJ* result = CNTOBJ_new();
  // The result takes copies, and the tagged objects keep their contours.
  EachListed(contours, [result](OBJ* c) { CNTOBJ_append_contour(result, CNT_copy(c)); });
  SGL_free_ptrlist(&contours);
  if (CNTOBJ_contour_count(result) == 0) OBJ_delete(&result);
  return result;
}

// ---------------------------------------------------------------- generic paint operations

void PAI_add_ink(PAINT** paint, INK* ink, double tint) {
  if (!paint || !*paint) return;
  OBJ_PCLASS* cls = PAI_class(*paint);
  if (cls->is_composite && cls->sub_paints) {
    // The parts are asked for by index until the class answers 0. A part can itself be composite,
    // so the ink is added recursively down to the paints that hold ink levels.
    PAINT_HANDLE* part = nullptr;
    for (int i = 0; cls->sub_paints(*paint, i, &part); ++i)
      if (part && part->paint) PAI_add_ink(&part->paint, ink, tint);
    return;
  }
  if (cls->set_ink_level) cls->set_ink_level(*paint, ink, tint);
}

void PAI_sub_paints(PAI_SUB_ITER* it, PAINT** paint) {
  // A paint without parts leaves the iterator empty, so the first call of PAI_sub_paints_next
  // already answers 0.
  it->paint = paint && *paint && PAI_class(*paint)->is_composite && PAI_class(*paint)->sub_paints ? *paint : nullptr;
  it->index = 0;
}

int PAI_sub_paints_next(PAI_SUB_ITER* it, PAINT_HANDLE** part) {
  if (!it->paint) return 0;
  if (!PAI_class(it->paint)->sub_paints(it->paint, it->index, part)) {
    // Clearing the paint makes the end lasting: further calls answer 0 without asking the class
    // again.
    it->paint = nullptr;
    return 0;
  }
  ++it->index;
  return 1;
}

// ---------------------------------------------------------------- rasterising

namespace {

[[noreturn]] void CannotRasterise(int line) { LWQ_Raise("objtools", line, 4398); }

// One separation per ink while the object is rasterised; the mode before comes back on every
// path.
struct OneSeparationPerInk {
  // The mode is switched while this member is initialised, and the member keeps the mode that was
  // set before.
  int saved = SEP_set_mode(1);
  OneSeparationPerInk() = default;
  ~OneSeparationPerInk() { SEP_set_mode(saved); }
  OneSeparationPerInk(const OneSeparationPerInk&) = delete;
  OneSeparationPerInk& operator=(const OneSeparationPerInk&) = delete;
};

// The separation of the first ink of the table that has one (used inks only, when asked).
SEP_RECORD* FirstInkSeparation(bool usedOnly, int mode) {
  // Inks are tried in the order of the table. An ink without a separation in this mode is passed
  // over.
  KLIST_ITER it;
  INKDB_iter_inks(&it);
  void* p = nullptr;
  while (KLIST_iter_next(&it, &p)) {
    INK* ink = static_cast<INK*>(p);
    if (usedOnly && !INK_is_in_use(ink)) continue;
    if (SEP_RECORD* s = SEP_of_ink(ink, mode)) return s;
  }
  return nullptr;
}

// The separations that the render list needs; without any, the first ink's as above, else the
// table's first ink's.
void CollectSeparations(PTRA* into, SGL* items) {
  // The display list is needed just to find out which separations the items use, and is freed when
  // the function returns.
  struct DisplayList {
    SGL* list;
    ~DisplayList() { BLENDCOMP_display_list_free(&list); }
  } entries{BLENDCOMP_display_list_new(items)};
  PTRA_ITER it;
  SEP_iter_used_by_list(&it, entries.list);
  void* s = nullptr;
  while (PTRA_iter_next(&it, &s))
    if (s) PTRA_push(into, s);
  if (PTRA_count(into) > 0) return;
  const int mode = SEP_get_mode();
  // An object that uses no separation still needs one to be rendered into. An ink in use is
  // preferred, and any other ink with a separation serves if there is none.
  SEP_RECORD* first = FirstInkSeparation(true, mode);
  if (!first) first = FirstInkSeparation(false, mode);
  if (!first) {
    KLIST_ITER inks;
    INKDB_iter_inks(&inks);
    void* ink = nullptr;
    if (KLIST_iter_next(&inks, &ink)) first = SEP_of_ink(static_cast<INK*>(ink), mode);
  }
  if (first) PTRA_push(into, first);
}

}  // namespace

OBJ* OBJ_render_to_ct(OBJ* object, ATTR* attribute, int option) {
  return OBJ_render_to_ct_at(object, attribute, option, 0);
}

OBJ* OBJ_render_to_ct_at(OBJ* object, ATTR* attribute, int option, double resolution_ppmm) {
  return OBJ_render_to_ct_into(object, attribute, option, resolution_ppmm, nullptr);
}

// Renders the object through the compositor into an image and answers a new CT object placed where
// the object was. The caller owns it, and the object itself is not replaced. A resolution of 0 or
// below means the document's, and a missing or empty separation list means those the object uses.
OBJ* OBJ_render_to_ct_into(OBJ* object, ATTR* attribute, int option, double resolution_ppmm, PTRA* given) {
  if (!object) return nullptr;
  struct Items {
    SGL* list = SGL_new_ptrlist();
    ~Items() {
      // The list holds items allocated here, so each must be freed along with the cells, whichever
      // way the function ends.
      SGL_delete_ptrlist_with(&list, [](void** held) {
        auto* item = static_cast<BLENDCOMP_ITEM*>(*held);
        BLENDCOMP_item_free(&item);
        *held = nullptr;
      });
    }
  } items;
  SGL_add_ptr(items.list, BLENDCOMP_item_new_simple(attribute, nullptr, nullptr, object, 0, 0, 0));
  LWQ_FBox box{};
  BOX_get_bbox(&box, object);
  OBJ* doc = OBJ_get_document(object);
  if (!doc) doc = KRN_current_document();
  // A given resolution of 0 with a document that answers 0 ends up as 12.
  const double ppmm = resolution_ppmm > 0 ? resolution_ppmm : doc ? DOC_get_ct_ppmm(doc) : 0.0;
  const double resolution = ppmm > 0 ? ppmm : 12.0;
  ICT_Image* image = nullptr;
  struct Separations {
    PTRA* list = PTRA_new(8);
    ~Separations() { PTRA_delete(&list); }
  } separations;
  {
    const OneSeparationPerInk mode;
    const LWQ_TExceptionModeScope exceptions(0);
    const int kind = attribute ? ATTR_transparency_kind(attribute, nullptr) : 0;
    if (given && PTRA_count(given) > 0) {
      // The separations are copied into a list of this function's own, which is deleted at the
      // end. The caller's list stays as it is.
      for (int i = 0; i < PTRA_count(given); ++i) PTRA_push(separations.list, PTRA_get(given, i));
    } else {
      CollectSeparations(separations.list, items.list);
    }
    if (PTRA_count(separations.list) == 0) CannotRasterise(__LINE__);
    blendcomp_reset();
    blendcomp_set_objects(separations.list);
    blendcomp_set_resolution(resolution);
    blendcomp_set_oversampling(0);
    // Snapping changes the box, so it comes before the origin is set. The same box later places
    // the CT object, which keeps the image and its position in step.
    blendcomp_snap_box(&box, 0);
    blendcomp_set_origin(&box);
    // An alpha channel is requested just when the attribute is transparent; without an attribute
    // the kind is 0.
    blendcomp_set_mode(kind != 0 ? 1 | ICT_MODE_ALPHA : 1);
    blendcomp_set_render_flag(option);
    blendcomp_set_coverage(1, nullptr, nullptr);
    image = blendcomp_render_items(items.list);
    if (!image) CannotRasterise(__LINE__);
  }
  OBJ* definition = CTDEF_new_from_image(image);
  if (!definition) {
    // Without a definition to hold it, the image still belongs to this function and is deleted
    // before the error is raised.
    ICT_delete(&image);
    CannotRasterise(__LINE__);
  }
  LWQ_TMatrix at;
  LWQ_MatrixIdentity(&at);
  // The image's origin goes to the minimum corner of the snapped box: a box starting at 10, 20
  // gives a shift of 10, 20 with no scaling or rotation.
  at.tx = box.xmin;
  at.ty = box.ymin;
  OBJ* placed = CTOBJ_new(&at, definition);
  // The image's channels are the separations it was rendered into, in their order.
  CTOBJ_set_separations(placed, separations.list);
  // The new object gets a fill attribute with the nil paint. The paint table keeps its own handle,
  // so a copy is passed on.
  OBJ_append_attribute(placed, FILLPAINT_new_with(PAI_handle_copy(PTB_get_nil_paint())));
  return placed;
}
