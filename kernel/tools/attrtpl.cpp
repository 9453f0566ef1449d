// Attribute templates: building, filling and applying the builders' default templates.
#include "tools/attrtpl.h"

#include <cstring>
#include <initializer_list>

#include "model/alfvig.h"
#include "model/attr.h"
#include "containers/kheap.h"
#include "document/kmessage.h"
#include "model/logger.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"

namespace {

// Bounded: object trees are shallow; a deeper one is damaged.
constexpr int kMaxDepth = 256;

// The shared state, null until ATTRTPL_setup. head owns the chain runaround, stroke mask, stroke,
// fill mask, fill; the named pointers are shortcuts into it and must be cleared together with it.
// fill_template is a separate chain of one entry, applied by ATTRTPL_apply_fill.
struct Templates {
  ATTR_TEMPLATE* head = nullptr;  // runaround first
  ATTR_TEMPLATE* runaround = nullptr;
  ATTR_TEMPLATE* stroke_mask = nullptr;
  ATTR_TEMPLATE* stroke = nullptr;
  ATTR_TEMPLATE* fill_mask = nullptr;
  ATTR_TEMPLATE* fill = nullptr;
  ATTR_TEMPLATE* fill_template = nullptr;
} g;

void OnDropPaints(void*) { ATTRTPL_drop_paints(); }

// Valid just for an attribute of the runaround class; Change tests the class before it casts.
RUNAROUND* Run(ATTR* a) { return reinterpret_cast<RUNAROUND*>(a); }

// With the lowest bit of match clear, an entry also fits attributes of other classes, which is
// what lets Change replace them.
bool Matches(const ATTR_TEMPLATE* e, ATTR* a) { return !(e->match & 1) || ATTR_class(a) == ATTR_class(e->attribute); }

void CopyStroke(std::uint32_t change, STROKE* to, const STROKE* from) {
  if (!to || !from) return;
  if (change & ATTRTPL_CHANGE_WIDTH) to->width = from->width;
  if (change & ATTRTPL_CHANGE_PEN) {
    // Each stroke owns its matrix, so it is copied, not shared, and a template without one clears
    // the target's. The two strokes must differ, since the old matrix is freed first.
    KRN_free(to->matrix);
    to->matrix = nullptr;
    if (from->matrix) {
      to->matrix = static_cast<double*>(KRN_alloc(6 * sizeof(double)));
      std::memcpy(to->matrix, from->matrix, 6 * sizeof(double));
    }
  }
  if (change & ATTRTPL_CHANGE_WIDTH_VIGNETTE) {
    ALFVIG* old = static_cast<ALFVIG*>(to->width_vignette);
    ALFVIG_delete(&old);
    to->width_vignette = from->width_vignette ? ALFVIG_copy(static_cast<const ALFVIG*>(from->width_vignette)) : nullptr;
  }
  if (change & ATTRTPL_CHANGE_MITER) to->miter_limit = from->miter_limit;
  if (change & ATTRTPL_CHANGE_CAP) to->cap = from->cap;
  if (change & ATTRTPL_CHANGE_JOIN) to->join = from->join;
  if (change & ATTRTPL_CHANGE_SIDE) to->side = from->side;
  // A template without a dash removes the target's, a missing dash is copied whole, and an
  // existing one takes the lengths alone, as the adaptation has its own bit.
  if (change & ATTRTPL_CHANGE_DASH) {
    if (!from->dash) {
      DASH_delete(&to->dash);
    } else if (!to->dash) {
      to->dash = DASH_copy(from->dash);
    } else {
      DASH_assign_lengths(to->dash, from->dash);
    }
  }
  if ((change & ATTRTPL_CHANGE_DASH_ADAPTATION) && from->dash && to->dash) DASH_assign_adaptation(to->dash, from->dash);
}

// Changes the attribute as the entry says; answers the attribute that now stands in its place.
ATTR* Change(const ATTR_TEMPLATE* e, ATTR* a) {
  // The whole template is copied, so the other change bits are not looked at. The copy goes to the
  // end of the owner's list before the old attribute is deleted; if ApplyEntry meets it later, its
  // class already fits and it is not replaced again.
  if ((e->change & ATTRTPL_CHANGE_CLASS) && ATTR_class(a) != ATTR_class(e->attribute)) {
    OBJ* owner = ATTR_get_owner(a);
    ATTR* copy = ATTR_copy(e->attribute);
    if (owner) {
      OBJ_append_attribute(owner, copy);
      ATTR_remove_and_delete(a);
    } else {
      // Without an owner there is no list to hold the copy, so it is dropped and the attribute
      // stays unchanged.
      ATTR_delete(&copy);
      return a;
    }
    return copy;
  }
  ATTRTPL_apply_to_paint_ref(const_cast<ATTR_TEMPLATE*>(e), ATTR_get_paint_ref(a));
  if (e->change & ATTRTPL_CHANGE_DEFINITION)
    if (void** from = static_cast<void**>(ATTR_get_definition_ref(e->attribute))) ATTR_set_definition(a, *from);
  CopyStroke(e->change, static_cast<STROKE*>(ATTR_get_stroke(a)),
             static_cast<const STROKE*>(ATTR_get_stroke(e->attribute)));
  if (ATTR_class(a) == KRN_classes.runaround && ATTR_class(e->attribute) == KRN_classes.runaround) {
    RUNAROUND* to = Run(a);
    const RUNAROUND* from = Run(e->attribute);
    if (e->change & ATTRTPL_CHANGE_RUN_TYPE) to->Type = from->Type;
    if (e->change & ATTRTPL_CHANGE_RUN_DISTANCE) to->Distance = from->Distance;
    if (e->change & ATTRTPL_CHANGE_RUN_ALPHA) to->Alpha = from->Alpha;
    if (e->change & ATTRTPL_CHANGE_RUN_ALPHA_VALUE) to->AlphaValue = from->AlphaValue;
  }
  return a;
}

// Mode 1 deletes all matches and mode 2 the first; mode 3 changes them all and other modes the
// first. Mode 4 also appends a copy of the template when nothing matched. With two matching fills,
// mode 0 changes one and mode 3 both.
void ApplyEntry(const ATTR_TEMPLATE* e, OBJ* o) {
  bool found = false;
  for (ATTR* a = OBJ_get_attributes(o); a;) {
    // Read now, because the attribute may be deleted below.
    ATTR* next = a->next;
    if (Matches(e, a)) {
      found = true;
      if (e->mode == 1 || e->mode == 2)
        ATTR_remove_and_delete(a);
      else
        Change(e, a);
      if (e->mode != 1 && e->mode != 3) return;
    }
    a = next;
  }
  if (!found && e->mode == 4) OBJ_append_attribute(o, ATTR_copy(e->attribute));
}

// The logger's hook list takes plain functions.
void SizeHook() { (void)ATTRTPL_size(); }

// An object that takes no attributes is passed over, but its children are still visited. Entries
// run from the head, so attributes added by mode 4 are appended in chain order.
void Apply(ATTR_TEMPLATE* head, OBJ* o, int depth) {
  if (!o || depth > kMaxDepth) return;
  if (OBJ_accepts_attributes(o))
    for (ATTR_TEMPLATE* e = head; e; e = e->next) ApplyEntry(e, o);
  for (OBJ* c = OBJ_first_child(o); c; c = c->next) Apply(head, c, depth + 1);
}

// Takes ownership of the handle: it goes into the template or, without an entry, is deleted here.
void SetHandle(ATTR_TEMPLATE* e, PAINT_HANDLE* handle, int flag) {
  if (!e) {
    if (handle) PAI_handle_delete(&handle);
    return;
  }
  PAINTREF* r = ATTR_get_paint_ref(e->attribute);
  PAINTREF_release(r);
  r->paint = handle;
  r->flags = (r->flags & ~(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT)) | (flag ? 1u : 0u);
  r->opacity = 1.0f;
}

void SetRef(ATTR_TEMPLATE* e, const PAINTREF* ref) {
  if (e && ref) PAINTREF_assign(ATTR_get_paint_ref(e->attribute), ref);
}

void SetStroke(ATTR* a, double width, double miter, int cap, int join) {
  STROKE* s = static_cast<STROKE*>(ATTR_get_stroke(a));
  if (!s) return;
  // Cap and join are cut to 8 bits, so 256 would be stored as 0. No change bit is set here: an
  // existing attribute takes these values just when the entry has the matching bits, while a copy
  // appended by mode 4 carries them all.
  s->width = static_cast<float>(width);
  s->miter_limit = miter;
  s->cap = static_cast<std::uint8_t>(cap);
  s->join = static_cast<std::uint8_t>(join);
}

}  // namespace

// The entry owns the attribute from here on. Mode 0 without change bits finds the first attribute
// of the same class and alters nothing in it.
ATTR_TEMPLATE* ATTRTPL_new_entry(ATTR* attribute) {
  auto* e = static_cast<ATTR_TEMPLATE*>(KRN_calloc(sizeof(ATTR_TEMPLATE)));
  e->attribute = attribute;
  e->match = 1;
  return e;
}

// The caller's head pointer is not updated, so linking before the first entry means moving the
// head by hand, as ATTRTPL_setup does. The entry must not be linked elsewhere, as its old
// neighbours are not adjusted.
void ATTRTPL_link_before(ATTR_TEMPLATE* position, ATTR_TEMPLATE* entry) {
  if (!entry || !position) return;
  entry->next = position;
  entry->previous = position->previous;
  if (position->previous) position->previous->next = entry;
  position->previous = entry;
}

void ATTRTPL_delete_chain(ATTR_TEMPLATE** head) {
  for (ATTR_TEMPLATE* e = *head; e;) {
    ATTR_TEMPLATE* next = e->next;
    ATTR_delete(&e->attribute);
    KRN_free(e, sizeof(ATTR_TEMPLATE));
    e = next;
  }
  *head = nullptr;
}

void ATTRTPL_apply_chain(ATTR_TEMPLATE* head, OBJ* object) { Apply(head, object, 0); }

void ATTRTPL_apply_to_paint_ref(ATTR_TEMPLATE* e, PAINTREF* to) {
  const PAINTREF* from = e ? ATTR_get_paint_ref(e->attribute) : nullptr;
  if (!to || !from) return;
  const std::uint32_t c = e->change;
  // An empty paint in the template leaves the target's paint alone, whereas an empty vignette or
  // alpha vignette below removes the target's.
  if ((c & ATTRTPL_CHANGE_PAINT) && from->paint && from->paint->paint) {
    if (to->paint) PAI_handle_delete(&to->paint);
    to->paint = PAI_handle_copy(from->paint);
  }
  if (c & ATTRTPL_CHANGE_VIGNETTE) {
    VIG* old = static_cast<VIG*>(to->vignette);
    VIG_delete(&old);
    to->vignette = from->vignette ? VIG_copy(static_cast<const VIG*>(from->vignette)) : nullptr;
  }
  if (c & ATTRTPL_CHANGE_OPACITY) to->opacity = from->opacity;
  if (c & ATTRTPL_CHANGE_ALPHA_VIGNETTE) {
    ALFVIG* old = static_cast<ALFVIG*>(to->alpha_vignette);
    ALFVIG_delete(&old);
    to->alpha_vignette = from->alpha_vignette ? ALFVIG_copy(static_cast<const ALFVIG*>(from->alpha_vignette)) : nullptr;
  }
  // Flag bits of the reference, each under its change flag.
  const struct {
    std::uint32_t change, bits;
  } flags[] = {{ATTRTPL_CHANGE_BLEND, PAINTREF_BLEND_MASK},    {ATTRTPL_CHANGE_AIS, PAINTREF_ALPHA_IS_SHAPE},
               {ATTRTPL_CHANGE_OVERPRINT, PAINTREF_OVERPRINT}, {ATTRTPL_CHANGE_ISOLATED, PAINTREF_ISOLATED},
               {ATTRTPL_CHANGE_KNOCKOUT, PAINTREF_KNOCKOUT},   {ATTRTPL_CHANGE_FLAG_1000, 0x1000}};
  for (const auto& f : flags)
    if (c & f.change) to->flags = (to->flags & ~f.bits) | (from->flags & f.bits);
}

int ATTRTPL_chain_size(ATTR_TEMPLATE* head) {
  int size = 0;
  for (ATTR_TEMPLATE* e = head; e; e = e->next) {
    // Tested before the count, so the entry in front of the break is left out as well.
    if (e->next && e->next->previous != e) break;  // a broken chain counts up to the break
    size += 40 + ATTR_size(e->attribute);
  }
  return size;
}

void ATTRTPL_setup() {
  if (g.head) return;
  g.fill = ATTRTPL_new_entry(FILLPAINT_new());
  g.fill_mask = ATTRTPL_new_entry(FILLMASK_new());
  g.stroke = ATTRTPL_new_entry(STROKEPAINT_new());
  g.stroke_mask = ATTRTPL_new_entry(STROKEMASK_new());
  g.runaround = ATTRTPL_new_entry(RUNAROUND_new());
  // Built from the tail: each link puts one more entry in front, so runaround, the last, becomes
  // the head.
  ATTRTPL_link_before(g.fill, g.fill_mask);
  ATTRTPL_link_before(g.fill_mask, g.stroke);
  ATTRTPL_link_before(g.stroke, g.stroke_mask);
  ATTRTPL_link_before(g.stroke_mask, g.runaround);
  g.head = g.runaround;
  g.fill_template = ATTRTPL_new_entry(FILLPAINT_new());
  add_message_handler(131, &OnDropPaints);
  // The hook stays in place after ATTRTPL_exit, so without the test a second setup would add it
  // twice. With no templates it counts 0.
  if (!LOGGER_has_hook(&SizeHook)) LOGGER_add_hook(&SizeHook);
}

int ATTRTPL_size_hooked() { return LOGGER_has_hook(&SizeHook); }

void ATTRTPL_exit() {
  if (!g.head) return;
  // Removed first, so that no message reaches templates already deleted.
  remove_message_handler(131, &OnDropPaints);
  ATTRTPL_delete_chain(&g.head);
  ATTRTPL_delete_chain(&g.fill_template);
  // The named pointers still hold the freed entries; clearing them makes the setters do nothing
  // until the next setup.
  g = Templates{};
}

ATTR_TEMPLATE* ATTRTPL_default() { return g.head; }
ATTR_TEMPLATE* ATTRTPL_fill_template() { return g.fill_template; }

// Takes back the instructions, not the values: paints, strokes and runaround settings stored in
// the templates stay.
void ATTRTPL_reset() {
  auto reset = [](ATTR_TEMPLATE* e) {
    e->mode = 0;
    e->change = 0;
    e->match = 1;
  };
  for (ATTR_TEMPLATE* e = g.head; e; e = e->next) reset(e);
  if (g.fill_template) reset(g.fill_template);
}

// Each function does nothing while its template is missing. Change bits add up over calls until
// ATTRTPL_reset.
#define QX_ENTRY_OP(name, entry, statement)    \
  void name() {                                \
    if (ATTR_TEMPLATE* e = g.entry) statement; \
  }
// Without change bits, mode 4 gives a fill to an object that has none and leaves an existing fill
// as it is.
QX_ENTRY_OP(ATTRTPL_add_fill, fill, e->mode = 4)
QX_ENTRY_OP(ATTRTPL_add_fill_mask, fill_mask, e->mode = 4)
QX_ENTRY_OP(ATTRTPL_add_stroke, stroke, e->mode = 4)
QX_ENTRY_OP(ATTRTPL_add_runaround, runaround, e->mode = 4)
QX_ENTRY_OP(ATTRTPL_change_fill_paint, fill, e->change |= ATTRTPL_CHANGE_PAINT)
QX_ENTRY_OP(ATTRTPL_change_fill_alpha_vignette, fill, e->change |= ATTRTPL_CHANGE_ALPHA_VIGNETTE)
QX_ENTRY_OP(ATTRTPL_change_fill_blend, fill, e->change |= ATTRTPL_CHANGE_BLEND)
QX_ENTRY_OP(ATTRTPL_change_fill_overprint, fill, e->change |= ATTRTPL_CHANGE_OVERPRINT)
QX_ENTRY_OP(ATTRTPL_change_stroke_alpha_vignette, stroke, e->change |= ATTRTPL_CHANGE_ALPHA_VIGNETTE)
QX_ENTRY_OP(ATTRTPL_change_fill_template_alpha_vignette, fill_template, e->change |= ATTRTPL_CHANGE_ALPHA_VIGNETTE)
QX_ENTRY_OP(ATTRTPL_change_runaround_type, runaround, e->change |= ATTRTPL_CHANGE_RUN_TYPE)
QX_ENTRY_OP(ATTRTPL_change_runaround_distance, runaround, e->change |= ATTRTPL_CHANGE_RUN_DISTANCE)
QX_ENTRY_OP(ATTRTPL_change_runaround_alpha, runaround, e->change |= ATTRTPL_CHANGE_RUN_ALPHA)
QX_ENTRY_OP(ATTRTPL_change_runaround_alpha_value, runaround, e->change |= ATTRTPL_CHANGE_RUN_ALPHA_VALUE)
#undef QX_ENTRY_OP

void ATTRTPL_set_runaround_type(int v) {
  // Stores the value in the template; an existing attribute takes it just when the matching change
  // function was called too.
  if (g.runaround) Run(g.runaround->attribute)->Type = v;
}
void ATTRTPL_set_runaround_distance(double v) {
  if (g.runaround) Run(g.runaround->attribute)->Distance = v;
}
void ATTRTPL_set_runaround_alpha(int v) {
  if (g.runaround) Run(g.runaround->attribute)->Alpha = v;
}
void ATTRTPL_set_runaround_alpha_value(int v) {
  if (g.runaround) Run(g.runaround->attribute)->AlphaValue = v;
}
void ATTRTPL_set_fill_paint_ref(const PAINTREF* r) { SetRef(g.fill, r); }
void ATTRTPL_set_stroke_paint_ref(const PAINTREF* r) { SetRef(g.stroke, r); }
void ATTRTPL_set_fill_template_paint_ref(const PAINTREF* r) { SetRef(g.fill_template, r); }
void ATTRTPL_set_fill_handle(PAINT_HANDLE* h, int flag) { SetHandle(g.fill, h, flag); }
void ATTRTPL_set_stroke_handle(PAINT_HANDLE* h, int flag) { SetHandle(g.stroke, h, flag); }

void ATTRTPL_set_stroke(double width, double miter, int cap, int join) {
  if (g.stroke) SetStroke(g.stroke->attribute, width, miter, cap, join);
  if (g.stroke_mask) SetStroke(g.stroke_mask->attribute, width, miter, cap, join);
}

void ATTRTPL_apply(OBJ* object) { ATTRTPL_apply_chain(g.head, object); }

void ATTRTPL_apply_fill(OBJ* object) {
  if (!object || !g.fill_template) return;
  if (!object->group) object->group = PAINTREF_new();
  // Just the change bits count here: mode and match are not looked at, and children are not
  // visited.
  ATTRTPL_apply_to_paint_ref(g.fill_template, object->group);
}

int ATTRTPL_size() { return ATTRTPL_chain_size(g.head) + ATTRTPL_chain_size(g.fill_template); }

int ATTRTPL_holds_paint(PAINT_HANDLE* slot) {
  if (!slot) return 0;
  for (ATTR_TEMPLATE* head : {g.head, g.fill_template}) {
    // Ends the walk after 10000 entries per chain, even if the links run in a circle.
    int guard = 0;
    for (ATTR_TEMPLATE* e = head; e && guard < 10000; e = e->next, ++guard) {
      PAINTREF* r = e->attribute ? ATTR_get_paint_ref(e->attribute) : nullptr;
      // The template's copy stands for its slot through its mother.
      if (r && r->paint && (r->paint == slot || (r->paint->paint && r->paint->paint->mother == slot))) return 1;
    }
  }
  return 0;
}

void ATTRTPL_drop_paints() {
  for (ATTR_TEMPLATE* e : {g.fill, g.stroke, g.fill_template})
    if (e) {
      // The template holds its own copies of the paints: release them, leave a bare reference.
      PAINTREF_release(ATTR_get_paint_ref(e->attribute));
      // Leaves an empty but usable reference, so a later setter does not release the old paint
      // again. The change bits stay, but a paint bit has no effect until a new paint is set.
      PAINTREF_init(ATTR_get_paint_ref(e->attribute));
    }
}
