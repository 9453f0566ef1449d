// Attributes and attribute chains, and paint references.
#include "model/attr.h"

#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQRaise.h"
#include "model/alfvig.h"
#include "model/vigpai.h"
#include "containers/kheap.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/logger.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "reuse/reuse_msg.h"
#include "tools/solid.h"

namespace {

std::int32_t gAttributeCounter = 0;

[[noreturn]] void Assert(int line) { LWQ_Raise("attr", line, kLWQ_ErrorAssertion); }

OBJ* OwnerObject(ATTR* a) {
  void* owner = a ? a->owner : nullptr;
  return owner && OBJ_is_graphic(owner) ? static_cast<OBJ*>(owner) : nullptr;
}

bool OwnerAttached(ATTR* a) {
  OBJ* o = OwnerObject(a);
  return o && (o->flags & OBJ_ATTACHED);
}

// The first-attribute field of the owner that holds the chain of a.
ATTR** ChainHead(ATTR* a) {
  void* owner = a->owner;
  if (!owner) return nullptr;
  if (OBJ_is_graphic(owner)) {
    OBJ* o = static_cast<OBJ*>(owner);
    return ATTR_is_tag(a) ? reinterpret_cast<ATTR**>(&o->hdr.own) : &o->attributes;
  }
  return reinterpret_cast<ATTR**>(&static_cast<ATTR*>(owner)->hdr.own);
}

void Unlink(ATTR* a) {
  if (a->previous) {
    a->previous->next = a->next;
  } else if (ATTR** head = ChainHead(a)) {
    *head = a->next;
  }
  if (a->next) a->next->previous = a->previous;
  a->previous = a->next = nullptr;
  a->owner = nullptr;
}

void SetState(ATTR* a, int bit, int on) {
  if (((a->state & bit) != 0) == (on != 0)) return;
  a->state = on ? (a->state | bit) : (a->state & ~bit);
  // The attribute's vignettes follow the state; they carry no state of their own yet.
}

}  // namespace

void ATTR_reset_counter_for_tests() { gAttributeCounter = 0; }

void ATTR_init(ATTR* a, OBJ_ACLASS* cls) {
  std::memset(static_cast<void*>(a), 0, sizeof(ATTR));
  KREC_init(a, &cls->hdr);
  a->hdr.serial = gAttributeCounter++;
}

PAINTREF* ATTR_get_paint_ref(ATTR* a) { return a && ATTR_class(a)->paint_ref ? ATTR_class(a)->paint_ref(a) : nullptr; }
void* ATTR_get_definition_ref(ATTR* a) {
  return a && ATTR_class(a)->definition_ref ? ATTR_class(a)->definition_ref(a) : nullptr;
}
void* ATTR_get_stroke(ATTR* a) { return a && ATTR_class(a)->stroke ? ATTR_class(a)->stroke(a) : nullptr; }
int ATTR_is_mask(const void* r) {
  ATTR* a = static_cast<ATTR*>(const_cast<void*>(r));
  return a && ATTR_class(a)->is_mask ? ATTR_class(a)->is_mask(a) : 0;
}
OBJ* ATTR_get_owner(ATTR* a) { return a ? static_cast<OBJ*>(a->owner) : nullptr; }

int ATTR_size(ATTR* a) {
  if (!ATTR_class(a)->size) Assert(196);
  return ATTR_class(a)->size(a);
}

void ATTR_print(ATTR* a, int depth) {
  if (!ATTR_class(a)->print) return;
  ATTR_class(a)->print(a, depth);
  KRN_print("\n");
}

void ATTR_print_header(ATTR* a, const char* class_name, int depth) {
  for (int i = 0; i < depth + 2; ++i) KRN_print("  ");
  KRN_print("%-8s ID=%-4d ", class_name, a->hdr.serial);
}

void ATTR_chain_iter_first(OBJ_ITER* it, ATTR* a) { *it = OBJ_ITER{a, nullptr, 1}; }
void ATTR_chain_iter_last(OBJ_ITER* it, ATTR* a) {
  while (a && a->next) a = a->next;
  *it = OBJ_ITER{a, nullptr, 0};
}
int ATTR_iter_next(OBJ_ITER* it, ATTR** out) {
  ATTR* a = static_cast<ATTR*>(it->current);
  if (!a) return 0;
  *out = a;
  it->current = it->direction ? a->next : a->previous;
  return 1;
}

int ATTR_chain_paints(ATTR* first) {
  for (ATTR* a = first; a; a = a->next)
    if (ATTR_class(a)->paints && ATTR_class(a)->paints(a) == 1) return 1;
  return 0;
}

void ATTR_insert_after(ATTR* reference, ATTR* a) {
  OBJ* owner = OwnerObject(reference);
  if (owner && !OBJ_accepts_attribute(owner, a)) return;
  a->previous = reference;
  a->next = reference->next;
  if (reference->next) reference->next->previous = a;
  reference->next = a;
  a->owner = reference->owner;
  ATTR_sync_with_owner(a);
  if (owner) OBJ_changed_here(owner, OBJ_LEVEL_CONTENT);
}

void ATTR_insert_before(ATTR* reference, ATTR* a) {
  OBJ* owner = OwnerObject(reference);
  if (owner && !OBJ_accepts_attribute(owner, a)) return;
  a->owner = reference->owner;
  a->next = reference;
  a->previous = reference->previous;
  if (reference->previous) {
    reference->previous->next = a;
  } else if (ATTR** head = ChainHead(a)) {
    *head = a;
  }
  reference->previous = a;
  ATTR_sync_with_owner(a);
  if (owner) OBJ_changed_here(owner, OBJ_LEVEL_CONTENT);
}

void ATTR_remove(ATTR* a) {
  if (!a->owner) Assert(329);
  OBJ* owner = OwnerObject(a);
  if (owner) OBJ_changed(owner, OBJ_LEVEL_CONTENT);
  Unlink(a);
  ATTR_set_attached(a, 0);
  ATTR_set_active(a, 0);
  if (owner) OBJ_invalidate_bbox(owner);
}

void ATTR_remove_and_delete(ATTR* a) {
  if (!a->owner) Assert(311);
  const bool attached = OwnerAttached(a);
  ATTR_remove(a);
  // Taken from an attached object, the attribute is left to the undo logger.
  if (!attached) ATTR_delete(&a);
}

void ATTR_remove_and_delete_cb(void*, ATTR* a) { ATTR_remove_and_delete(a); }

void ATTR_replace(ATTR* old, ATTR* replacement) {
  if (!old->owner) Assert(361);
  OBJ* owner = OwnerObject(old);
  if (owner) OBJ_changed(owner, OBJ_LEVEL_CONTENT);
  replacement->owner = old->owner;
  replacement->previous = old->previous;
  replacement->next = old->next;
  if (old->previous) {
    old->previous->next = replacement;
  } else if (ATTR** head = ChainHead(old)) {
    *head = replacement;
  }
  if (old->next) old->next->previous = replacement;
  const bool attached = OwnerAttached(old);
  old->previous = old->next = nullptr;
  old->owner = nullptr;
  ATTR_set_attached(old, 0);
  ATTR_set_active(old, 0);
  ATTR_sync_with_owner(replacement);
  if (!attached) ATTR_delete(&old);
  if (owner) {
    OBJ_changed_here(owner, OBJ_LEVEL_CONTENT);
    OBJ_invalidate_bbox(owner);
  }
}

ATTR* ATTR_copy(ATTR* a) {
  if (!a) return nullptr;
  if (!ATTR_class(a)->copy) Assert(145);
  ATTR* copy = ATTR_class(a)->copy(a);
  copy->previous = copy->next = nullptr;
  copy->owner = nullptr;
  if (ATTR_sub_attributes(a)) {
    ATTR* sub = ATTR_copy_chain(ATTR_sub_attributes(a));
    copy->hdr.own = sub;
    for (ATTR* s = sub; s; s = s->next) s->owner = copy;
  }
  return copy;
}

ATTR* ATTR_copy_chain(ATTR* first) {
  ATTR* head = nullptr;
  ATTR* last = nullptr;
  for (ATTR* a = first; a; a = a->next) {
    ATTR* copy = ATTR_copy(a);
    copy->previous = last;
    if (last) {
      last->next = copy;
    } else {
      head = copy;
    }
    last = copy;
  }
  return head;
}

void ATTR_vignette_iter_init(ATTR_VIG_ITER* it, ATTR* a) {
  it->ref = a ? ATTR_get_paint_ref(a) : nullptr;
  it->stroke = a ? static_cast<STROKE*>(ATTR_get_stroke(a)) : nullptr;
  it->step = 0;
}

int ATTR_vignette_iter_next(ATTR_VIG_ITER* it, VIG** out) {
  while (it->step < 3) {
    VIG* v = nullptr;
    switch (it->step++) {
      case 0:
        if (it->ref) v = static_cast<VIG*>(it->ref->vignette);
        break;
      case 1:
        if (it->ref && it->ref->alpha_vignette) v = static_cast<ALFVIG*>(it->ref->alpha_vignette)->vignette;
        break;
      default:
        // The stroke's width vignette is an alpha vignette: its geometry is what is walked (a
        // plain geometric vignette in its place is walked itself).
        if (void* w = it->stroke ? it->stroke->width_vignette : nullptr)
          v = ALFVIG_is(w) ? static_cast<ALFVIG*>(w)->vignette : VIG_is(w) ? static_cast<VIG*>(w) : nullptr;
        break;
    }
    if (v) {
      *out = v;
      return 1;
    }
  }
  return 0;
}

void ATTR_reset_derived(ATTR* a) {
  if (PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr) PAINTREF_empty_cache(r);
}

int ATTR_derived_for_position(ATTR* a, int position, OBJ** out, int keep_derived) {
  if (out) *out = nullptr;
  PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
  if (!r || position < 0 || position > 1) return 1;
  if (r->position_state[position] == -1) {
    if (keep_derived) return 0;
    // Without the class operation nothing is settled: the renderer's alternates use the same
    // states and are still built when their position comes.
    OBJ* owner = ATTR_get_owner(a);
    OBJ_GCLASS* c = owner && OBJ_is_graphic(owner) ? OBJ_class(owner) : nullptr;
    if (!c || !c->derived_object) return 1;
    r->position_state[position] = 0;
    int serves0 = 0, serves1 = 0;
    if (OBJ* made = c->derived_object(owner, a, position, &serves0, &serves1)) {
      // The place the other position's object does not hold.
      const int place = r->position_state[1 - position] == 1 ? 1 : 0;
      OBJ_delete(&r->derived[place]);
      r->derived[place] = made;
      if (!serves0 && !serves1) (position == 0 ? serves0 : serves1) = 1;
      if (serves0) r->position_state[0] = static_cast<std::int8_t>(place + 1);
      if (serves1) r->position_state[1] = static_cast<std::int8_t>(place + 1);
    }
  }
  const int p = r->position_state[position];
  if (out && (p == 1 || p == 2)) *out = r->derived[p - 1];
  return 1;
}

OBJ* ATTR_resolve(ATTR* a) {
  OBJ* o = nullptr;
  ATTR_derived_for_position(a, 1, &o, 0);
  return o;
}

void ATTR_copy_position_states(ATTR* destination, ATTR* source) {
  PAINTREF* d = ATTR_get_paint_ref(destination);
  PAINTREF* s = ATTR_get_paint_ref(source);
  if (d && s) PAINTREF_merge_cache(d, s);
}

void ATTR_delete(ATTR** a) {
  if (!*a) return;
  ATTR_delete_chain(reinterpret_cast<ATTR**>(&(*a)->hdr.own));
  KREC_release(*a);
  if (!ATTR_class(*a)->free) Assert(82);
  ATTR_class(*a)->free(a);
  *a = nullptr;
}

void ATTR_delete_chain(ATTR** first) {
  ATTR* a = *first;
  *first = nullptr;
  while (a) {
    ATTR* next = a->next;
    a->previous = a->next = nullptr;
    a->owner = nullptr;
    ATTR_delete(&a);
    a = next;
  }
}

void ATTR_set_active(ATTR* a, int on) { SetState(a, ATTR_ACTIVE, on); }
void ATTR_set_attached(ATTR* a, int on) { SetState(a, ATTR_ATTACHED, on); }

void ATTR_sync_with_owner(ATTR* a) {
  OBJ* o = OwnerObject(a);
  if (!o) return;
  ATTR_set_attached(a, (o->flags & OBJ_ATTACHED) != 0);
  ATTR_set_active(a, (o->flags & OBJ_ACTIVE) != 0);
}

// ---------------------------------------------------------------- paint references

void PAINTREF_reset(PAINTREF* r) {
  *r = PAINTREF{nullptr, nullptr, 1.0f, nullptr, 0, {-1, -1}, {-1, -1}, {nullptr, nullptr}};
}

PAINTREF* PAINTREF_new() {
  PAINTREF* r = static_cast<PAINTREF*>(KRN_alloc(sizeof(PAINTREF)));
  PAINTREF_reset(r);
  return r;
}

PAINTREF* PAINTREF_new_copy(const PAINTREF* source) {
  PAINTREF* r = PAINTREF_new();
  try {
    PAINTREF_assign(r, source);
  } catch (...) {
    PAINTREF_delete(&r);
    throw;
  }
  return r;
}

void PAINTREF_empty_cache(PAINTREF* r) {
  for (OBJ*& derived : r->derived) OBJ_delete(&derived);
  r->position_state[0] = r->position_state[1] = -1;
  r->property_state[0] = r->property_state[1] = -1;
}

void PAINTREF_free_contents(PAINTREF* r) {
  PAINTREF_empty_cache(r);
  VIG* v = static_cast<VIG*>(r->vignette);
  VIG_delete(&v);
  ALFVIG* a = static_cast<ALFVIG*>(r->alpha_vignette);
  ALFVIG_delete(&a);
  r->vignette = r->alpha_vignette = nullptr;
}

void PAINTREF_clear(PAINTREF* r) {
  PAINTREF_free_contents(r);
  if (r->paint) PAI_handle_delete(&r->paint);
  PAINTREF_reset(r);
}

void PAINTREF_delete(PAINTREF** r) {
  if (!*r) return;
  PAINTREF_clear(*r);
  KRN_free(*r, sizeof(PAINTREF));
  *r = nullptr;
}

void PAINTREF_set_paint(PAINTREF* r, PAINT_HANDLE* h) {
  if (r->paint != h && r->paint) PAI_handle_delete(&r->paint);
  r->paint = h;
  PAINTREF_empty_cache(r);
}

void PAINTREF_merge_cache(PAINTREF* d, const PAINTREF* s) {
  for (int i = 0; i < 2; ++i)
    if (d->position_state[i] == -1 && s->position_state[i] == 0) d->position_state[i] = 0;
}

int PAINTREF_has_transparency_opt(const PAINTREF* r, int ignore_alpha) {
  if (!r) return 0;
  if (r->opacity < 1.0f) return 1;
  if (r->alpha_vignette && !ignore_alpha) {
    const ALFVIG* v = static_cast<const ALFVIG*>(r->alpha_vignette);
    if (ALFVIG_start_opacity(v) < 1.0 || ALFVIG_end_opacity(v) < 1.0) return 1;
  }
  return r->paint && PAI_handle_is_transparent(r->paint) ? 1 : 0;
}

int PAINTREF_has_blend_or_overprint(const PAINTREF* r) {
  return r && ((r->flags & PAINTREF_BLEND_MASK) || (r->flags & PAINTREF_OVERPRINT)) ? 1 : 0;
}

namespace {
bool CompositePaint(const PAINTREF* r) {
  return r && r->paint && r->paint->paint && PAI_class(r->paint->paint)->is_composite;
}

// A composite paint is uniform when its parts are SOLID paints of one colour and opacity.
bool UniformComposite(PAINT* p) {
  OBJ_PCLASS* cls = PAI_class(p);
  if (!cls->sub_paints) return true;
  PAINT* first = nullptr;
  PAINT_HANDLE* part = nullptr;
  for (int i = 0; cls->sub_paints(p, i, &part); ++i) {
    if (!part || !part->paint) continue;
    if (!PAI_is_solid(part->paint)) return false;
    if (!first) {
      first = part->paint;
    } else if (!SOLID_same_inks(first, part->paint) || !SOLID_same_tints(first, part->paint) ||
               !SOLID_same_opacity(first, part->paint)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int CTOBJ_definition_has_alpha(OBJ* o) {
  if (!o || !OBJ_is_ctobj(o)) return 0;
  OBJ* def = CTOBJ_of(o)->definition;
  if (!def) return 0;
  if (!CTDEF_of(def)->analysed) CTDEF_analyse(def);
  return (CTDEF_of(def)->flags & 0x8) && !(CTDEF_of(def)->flags & 0x1) ? 1 : 0;
}

namespace {
// A CT object whose definition carries an alpha channel (extra channel, no FA1 flag).
bool CtWithAlpha(ATTR* a) { return CTOBJ_definition_has_alpha(ATTR_get_owner(a)) != 0; }
}  // namespace

// The paint changes across the area: a geometric vignette, an alpha vignette that is not
// ignored, or a composite paint.
int PAINTREF_varies(const PAINTREF* r, int ignore_alpha) {
  if (!r) return 0;
  if (r->vignette || (r->alpha_vignette && !ignore_alpha)) return 1;
  return CompositePaint(r) ? 1 : 0;
}

int PAINTREF_blend_class(const PAINTREF* r) {
  if (!r) return 0;
  const unsigned mode = r->flags & PAINTREF_BLEND_MASK;
  const bool overprint = (r->flags & PAINTREF_OVERPRINT) != 0;
  if (mode == 0 || ((mode == 2 || mode == 4) && !overprint)) return 2;
  if ((mode == 1 || mode == 3) && !overprint) return 1;
  return 0;
}

int ATTR_is_transparent_ex(ATTR* a, int ignore) {
  PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
  if (!r) return 0;
  if (PAINTREF_is_transparent(r, ignore)) return 1;
  return CtWithAlpha(a) ? 1 : 0;
}

int ATTR_varies(ATTR* a, int ignore) {
  PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
  if (!r) return 0;
  if (PAINTREF_varies(r, ignore)) return 1;
  return CtWithAlpha(a) ? 1 : 0;
}

int PAINTREF_count_variations(const PAINTREF* r, int ignore) {
  if (!r) return 0;
  int parts = 0;
  if (r->alpha_vignette && !ignore) {
    const ALFVIG* v = static_cast<const ALFVIG*>(r->alpha_vignette);
    if (ALFVIG_start_opacity(v) != ALFVIG_end_opacity(v)) ++parts;
  }
  return parts + PAINTREF_has_varying_vignette(r);
}

int PAINTREF_has_varying_paint(const PAINTREF* r) { return r && (r->vignette || CompositePaint(r)) ? 1 : 0; }

int PAINTREF_has_varying_vignette(const PAINTREF* r) {
  return CompositePaint(r) && PAI_is_vignette(r->paint->paint) && !UniformComposite(r->paint->paint) ? 1 : 0;
}

int PAINTREF_get_vignette_info(const PAINTREF* r, OBJ* owner, VIG** vignette, VIG** second, int* kind, int group_form,
                               int has_list) {
  if (vignette) *vignette = nullptr;
  if (second) *second = nullptr;
  if (kind) *kind = 0;
  if (!r) return 0;
  auto copy = [owner](const VIG* v) { return owner ? VIG_copy_resolved(v, owner) : VIG_copy(v); };
  int k = 0;
  if (!group_form && PAINTREF_has_varying_vignette(r)) {
    // The reference's geometry overrides the vignette paint's own.
    const VIG* g = r->vignette ? static_cast<const VIG*>(r->vignette) : VIGPAI_of(r->paint->paint)->geometry;
    if (g) {
      k |= 1;
      if (vignette) *vignette = copy(g);
    }
  }
  const ALFVIG* alpha = static_cast<const ALFVIG*>(r->alpha_vignette);
  if (!has_list && alpha && alpha->vignette && ALFVIG_start_opacity(alpha) != ALFVIG_end_opacity(alpha)) {
    k |= 2;
    if (second) *second = copy(alpha->vignette);
  }
  if (kind) *kind = k;
  return k != 0 ? 1 : 0;
}

int ATTR_varying_parts(ATTR* a, int ignore) {
  return PAINTREF_count_variations(a ? ATTR_get_paint_ref(a) : nullptr, ignore);
}

int ATTR_refresh_paint(ATTR* a) {
  OBJ* owner = ATTR_get_owner(a);
  if (owner && OBJ_is_ctobj(owner)) return OBJ_paint_update(owner, 2) ? 1 : 0;
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (!r) return 0;
  if (r->paint && r->paint->paint) PAI_handle_refresh_inks(r->paint);
  return (r->flags & PAINTREF_BLEND_MASK) >= 15 ? 1 : 0;
}
int ATTR_is_transparent(ATTR* a) { return ATTR_is_transparent_ex(a, 0); }

int ATTR_has_blend_or_overprint(ATTR* a) { return PAINTREF_has_blend_or_overprint(ATTR_get_paint_ref(a)); }

int ATTR_is_simple(ATTR* a) {
  if (ATTR_is_transparent(a)) return 0;
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (!r) return 1;
  const unsigned mode = r->flags & PAINTREF_BLEND_MASK;
  return mode == 0 || mode == 1 || mode == 3 ? 1 : 0;
}

int ATTR_blend_class(ATTR* a) { return PAINTREF_blend_class(ATTR_get_paint_ref(a)); }

int ATTR_uses_paint_handle(ATTR* a, PAINT_HANDLE* h) {
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (r && r->paint == h) return 1;
  // A CT object paints its planes with the handles of its plane map: its attribute uses those too.
  OBJ* owner = ATTR_get_owner(a);
  return owner && OBJ_is_ctobj(owner) && CTOBJ_uses_paint(owner, h) ? 1 : 0;
}

void ATTR_paint_changed(ATTR* a, int mark_paint) {
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (mark_paint && r && r->paint) PAI_handle_changed(r->paint);
  if (ATTR_class(a)->paint_changed) ATTR_class(a)->paint_changed(a);
}

void ATTR_complete(ATTR* a) {
  if (!a) return;
  if (PAINTREF* r = ATTR_get_paint_ref(a)) PAINTREF_empty_cache(r);
  ATTR_paint_changed(a, 0);
}

void ATTR_transform(ATTR* a, const LWQ_TMatrix* m, int pass_on, int parts) {
  if (!a || !m) return;
  ATTR_VIG_ITER it;
  ATTR_vignette_iter_init(&it, a);
  for (VIG* v = nullptr; ATTR_vignette_iter_next(&it, &v);) VIG_transform(v, m, pass_on, parts);
  STROKE_transform(it.stroke, m, parts);
  if (parts && ATTR_is_runaround(a)) {
    RUNAROUND* r = reinterpret_cast<RUNAROUND*>(a);
    r->Distance *= LWQ_MatrixMaxScale(m);
  }
}

int ATTR_paint_is_open_vignette(ATTR* a) {
  // Only a VIGNET paint can be open; its closure test comes with the vignette paints.
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (!r || !r->paint || !PAI_handle_vignette(r->paint)) return 0;
  return 0;
}

void ATTR_fit_vignettes(ATTR* a, const LWQ_FBox* box) {
  if (!a) return;
  // A VIGNET paint without a geometric vignette gets one from its default geometry when a box
  // is given.
  PAINTREF* r = ATTR_get_paint_ref(a);
  if (box && r && !r->vignette)
    if (PAINT* vp = r->paint ? PAI_handle_vignette(r->paint) : nullptr)
      r->vignette = VIGPAI_of(vp)->geometry ? VIG_copy(VIGPAI_of(vp)->geometry) : VIG_new();
  LWQ_FBox fit;
  if (box) {
    fit = *box;
  } else if (OBJ* owner = ATTR_get_owner(a)) {
    BOX_get_tight_bbox(&fit, owner);
  }
  ATTR_VIG_ITER it;
  ATTR_vignette_iter_init(&it, a);
  for (VIG* v = nullptr; ATTR_vignette_iter_next(&it, &v);) VIG_set_default_geometry(v, &fit);
}

namespace {
void (*gPrepareChange)(ATTR*) = nullptr;
}
void ATTR_set_prepare_change_hook(void (*hook)(ATTR* attribute)) { gPrepareChange = hook; }
void ATTR_prepare_change(ATTR* a) {
  if (a && gPrepareChange) gPrepareChange(a);
}
