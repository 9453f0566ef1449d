// Paints: the common header and the generic operations; paint handles.
#include "model/paint.h"

#include <cstddef>
#include <cstring>
#include <unordered_set>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/vigstack.h"
#include "model/attr.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "model/ink.h"
#include "model/klist.h"
#include "document/kmessage.h"
#include "model/logger.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "model/vigpai.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "tools/paiobj.h"
#include "tools/ptb.h"
#include "tools/solid.h"

namespace {

// Gives paints of different classes one set of operations: a call goes to the class's own function
// where it has one, and otherwise usually to the parts of a composite paint. Paints are held by
// handles, and a handle owns its paint and frees it. PAI_handle_replace_paint is the central
// exchange: it puts a new paint into a handle, carries over the state tied to that place and hands
// the old paint back. Setting a paint adds notification of the attributes using the handle, and
// PAI_changed spreads the changed mark between related paints.
[[noreturn]] void Fatal(int line) { LWQ_Raise("paint", line, kLWQ_ErrorAssertion); }

// Applies fn to the paint, or for a composite class without the slot to each part's paint.
template <typename Fn>
void ForParts(PAINT* p, Fn fn) {
  OBJ_PCLASS* cls = PAI_class(p);
  // A paint that is not composite gets no call at all, so callers deal with solids themselves.
  if (!cls->is_composite || !cls->sub_paints) return;
  PAINT_HANDLE* part = nullptr;
  // A zero result from sub_paints ends the walk; a part that is null or has no paint is passed
  // over without ending it.
  for (int i = 0; cls->sub_paints(p, i, &part); ++i)
    if (part && part->paint) fn(part->paint);
}

// Applies fn to the part handles of a composite paint.
template <typename Fn>
void ForPartHandles(PAINT* p, Fn fn) {
  OBJ_PCLASS* cls = PAI_class(p);
  if (!cls->is_composite || !cls->sub_paints) return;
  PAINT_HANDLE* part = nullptr;
  for (int i = 0; cls->sub_paints(p, i, &part); ++i)
    if (part && part->paint) fn(part);
}

// Applies fn to every SOLID paint of the tree of composites below p (p itself when solid).
template <typename Fn>
void ForSolidLeaves(PAINT* p, Fn fn) {
  if (!p) return;
  if (PAI_is_solid(p)) return fn(p);
  ForParts(p, [&](PAINT* part) {
    // A composite may list itself among its parts; without this test the recursion would not end.
    if (part != p) ForSolidLeaves(part, fn);
  });
}

// Replaces the paint of a part handle by make(old paint); the old paint is freed.
template <typename Fn>
void RemakeParts(PAINT* composite, Fn make) {
  ForPartHandles(composite, [&](PAINT_HANDLE* part) {
    PAINT* fresh = make(part->paint);
    // The call swaps the pointers: afterwards fresh holds the part's old paint, and that is what
    // the next line deletes. make must therefore return a new paint, not the one it was given.
    PAI_handle_replace_paint(part, &fresh);
    PAI_delete(&fresh);
  });
}

PAINT_HANDLE* gCurrent = nullptr;

// Handles are listed in kernel record lists through their two reserved words.
static_assert(offsetof(PAINT_HANDLE, reserved) == offsetof(KLIST_LINKED, prev));

}  // namespace

OBJ_PCLASS* PAI_init_solid_class() { return SOLID_init_class(); }

OBJ_PCLASS* PAI_init_vignette_class() { return VIGPAI_class_init(); }

void PAI_init(PAINT* p, OBJ_PCLASS* cls) {
  // Clears the common header before the record is set up, so this must run before any header field
  // is filled. Fields that a class adds behind the header are not touched.
  std::memset(static_cast<void*>(p), 0, sizeof(PAINT));
  KREC_init(p, &cls->hdr);
  // All eight bits are set, so PAI_handle_in_separation answers 1 for every separation until the
  // mask is narrowed.
  p->separation_mask = 255;
  p->flags = PAI_CHANGED;
}

namespace {
void MarkChanged(PAINT* p) {
  // The changed bit is set after the mask is cleared, so it ends up set whatever the flags were.
  p->flags = (p->flags & ~0x1842) | PAI_CHANGED;
  send_object_message(199, p);
}
}  // namespace

// The mark goes one step: from a solid to its container, from a composite to its parts.
void PAI_changed(PAINT* p) {
  OBJ_note_change();
  MarkChanged(p);
  PTB_note_paint(p);
  if (PAI_is_solid(p)) {
    // Cleared so that a signature worked out from the earlier contents is not taken for the
    // current one.
    SOLID_of(p)->signature = 0;
    // The mother's paint is marked directly and not through PAI_changed, which keeps the mark from
    // travelling on or coming back. A paint that is its own mother's paint is not marked twice.
    if (p->mother && p->mother->paint && p->mother->paint != p) MarkChanged(p->mother->paint);
    return;
  }
  ForParts(p, [p](PAINT* part) {
    if (part != p) MarkChanged(part);
  });
}

PAINT* PAI_copy(PAINT* p) {
  if (!PAI_class(p)->copy) Fatal(__LINE__);
  PAINT* copy = PAI_class(p)->copy(p);
  // The copy needs a name of its own, because PAI_delete frees the name along with the paint.
  copy->name = KRN_strdup(p->name);
  // The copy stands for the paint-table slot the original stands for.
  copy->mother = p->mother;
  // Comes after the mother is set, so copying a solid also marks the paint of the slot it stands
  // for.
  PAI_changed(copy);
  return copy;
}

// Clears the mother of each paint that stands for one of these handles. Call it while the handles
// still exist: a mother left behind would later be followed by PAI_changed and PAI_print.
void PAI_forget_mothers(PAINT_HANDLE* const* handles, int count) {
  if (!handles || count <= 0) return;
  // The selection first drops what reaches a handle through its mother chain, while the
  // chains still show it.
  for (int i = 0; i < count; ++i) PAI_forget_handle(handles[i]);
  // Holds the addresses for comparison, so each paint costs one lookup however many handles go.
  const std::unordered_set<const PAINT_HANDLE*> gone(handles, handles + count);
  // Paints live as records of the paint classes: one walk over them finds every copy that
  // stands for a slot, wherever it is held (attributes, other documents, the undo history).
  for (std::uint32_t id = 1; id <= CLS_count(); ++id) {
    OBJ_CLASS* cls = CLS_at(id);
    if (!cls || cls->kind != KIND_PAINT) continue;
    for (KREC* r = cls->newest; r; r = r->older) {
      PAINT* p = reinterpret_cast<PAINT*>(r);
      if (p->mother && gone.count(p->mother)) p->mother = nullptr;
    }
  }
}

void PAI_copy_state(PAINT* d, const PAINT* s) {
  const std::int32_t bits = PAI_MARK_X | PAI_MARK_PLUS | PAI_USED;
  // The three bits are replaced, not added: one that is set in d but clear in s ends up clear.
  d->flags = (d->flags & ~bits) | (s->flags & bits);
  d->ink_set = s->ink_set;
  PTB_note_paint(d);
}

void PAI_copy_settings(PAINT* p, const PAINT* from) {
  if (!p || !from) return;
  const std::int32_t bits = PAI_FIXED | PAI_NO_PREPARE;
  p->flags = (p->flags & ~bits) | (from->flags & bits);
  p->ink_set = from->ink_set;
  // The parts take the settings from the same source paint, not from a matching part of it.
  ForParts(p, [from](PAINT* part) { PAI_copy_settings(part, from); });
}

void PAI_delete(PAINT** p) {
  if (!*p) return;
  if (!PAI_class(*p)->free) Fatal(__LINE__);
  // The name is released here for all classes, so a class's free function must not release it
  // again.
  KRN_free((*p)->name);
  (*p)->name = nullptr;
  // A vignette paint's current modifier is kept beside it, by the render context.
  VIGSTACK_forget_paint(*p);
  KREC_release(*p);
  // Comes last, since the steps before it still read the paint; the class function receives the
  // pointer's address and disposes of the record.
  PAI_class(*p)->free(p);
  *p = nullptr;
}

void PAI_print(PAINT* p, int indent) {
  for (int i = 0; i < indent; ++i) KRN_print("  ");
  const int f = p->flags;
  // X hides a plus mark when both are set, and ink set 1 prints as a blank while 2 prints as the
  // digit 2.
  KRN_print("[%c%c%c%c%c] ",
            (f & PAI_MARK_X)      ? 'X'
            : (f & PAI_MARK_PLUS) ? '+'
                                  : ' ',
            (f & PAI_PREPARED) ? 'D' : ' ', (f & PAI_USED) ? 'U' : ' ', (f & PAI_REFERENCED) ? 'x' : ' ',
            p->ink_set == 1 ? ' ' : char('0' + p->ink_set));
  KRN_print("ID=%4d ", p->hdr.serial);
  if (p->mother && p->mother->paint) KRN_print("MOT=%4d ", p->mother->paint->hdr.serial);
  if (PAI_class(p)->print) PAI_class(p)->print(p, indent);
}

int PAI_is_transparent(PAINT* p) {
  if (PAI_class(p)->is_transparent) return PAI_class(p)->is_transparent(p);
  int any = 0;
  // One transparent part is enough. A class with neither its own test nor parts counts as opaque.
  ForParts(p, [&](PAINT* part) { any |= PAI_is_transparent(part); });
  return any;
}

void PAI_mark_inks(PAINT* p) {
  OBJ_PCLASS* cls = PAI_class(p);
  if (cls->mark_inks_used) return cls->mark_inks_used(p);
  // A class must either mark its inks itself or have parts to pass the call to; anything else is a
  // fatal error.
  if (!cls->is_composite) Fatal(__LINE__);
  ForParts(p, [](PAINT* part) { PAI_mark_inks(part); });
}

void PAI_mark_separations(PAINT* p) {
  OBJ_PCLASS* cls = PAI_class(p);
  if (cls->mark_separations) return cls->mark_separations(p);
  if (!cls->is_composite) Fatal(__LINE__);
  ForParts(p, [](PAINT* part) { PAI_mark_separations(part); });
}

void PAI_map_inks(PAINT** p, INK* (*map)(INK*)) {
  if (PAI_class(*p)->map_inks) return PAI_class(*p)->map_inks(*p, map);
  // The address passed on is that of the lambda's own parameter, so a part's inks can be changed
  // in place but its handle cannot be given another paint this way.
  ForParts(*p, [map](PAINT* part) { PAI_map_inks(&part, map); });
}

void PAI_remove_ink(PAINT** p, INK* ink) {
  if (PAI_class(*p)->remove_ink) return PAI_class(*p)->remove_ink(*p, ink);
  ForParts(*p, [ink](PAINT* part) { PAI_remove_ink(&part, ink); });
}

void PAI_replace_ink(PAINT** p, INK* old_ink, INK* new_ink) {
  if (PAI_class(*p)->replace_ink) return PAI_class(*p)->replace_ink(*p, old_ink, new_ink);
  ForParts(*p, [=](PAINT* part) { PAI_replace_ink(&part, old_ink, new_ink); });
}

int PAI_size(PAINT* p) { return p && PAI_class(p)->size ? PAI_class(p)->size(p) : 0; }

// Multiplies the opacity of the solids and leaves p alone: 0.8 with a factor of 0.5 becomes 0.4.
// The result is not limited, so a factor above 1 can take it past 1.
PAINT* PAI_scaled_copy(PAINT* p, double factor) {
  PAINT* c = PAI_copy(p);
  if (PAI_is_solid(c)) {
    SOLID_of(c)->opacity *= factor;
  } else {
    // The parts of the copy are remade, which relies on the class's copy function giving the copy
    // part handles of its own.
    RemakeParts(c, [factor](PAINT* part) { return PAI_scaled_copy(part, factor); });
  }
  // PAI_copy marked the copy before its opacity was altered, so it is marked again and a solid's
  // signature is cleared once more.
  PAI_changed(c);
  return c;
}

namespace {
// 1 when every part of a composite is a SOLID paint of the colour of the first.
bool PartsOfOneColour(PAINT* p, PAINT** first) {
  // Inks and tints are compared but opacity is not, so parts that differ in opacity alone still
  // count as one colour. A composite without parts gives false, since first stays null.
  bool one = true;
  *first = nullptr;
  ForParts(p, [&](PAINT* part) {
    if (!PAI_is_solid(part)) {
      one = false;
    } else if (!*first) {
      *first = part;
    } else if (!SOLID_same_inks(*first, part) || !SOLID_same_tints(*first, part)) {
      one = false;
    }
  });
  return one && *first;
}
}  // namespace

PAINT* PAI_opaque_copy(PAINT* p) {
  PAINT* first = nullptr;
  // A composite whose parts share one colour collapses to a single solid: parts of the same tint
  // with opacities 1 and 0 become one solid of opacity 1.
  if (!PAI_is_solid(p) && PartsOfOneColour(p, &first)) return PAI_opaque_copy(first);
  PAINT* c = PAI_copy(p);
  if (PAI_is_solid(c)) SOLID_of(c)->opacity = 1.0;
  PAI_changed(c);
  return c;
}

void PAI_merge_inks(PAINT* a, PAINT* b) {
  ForSolidLeaves(
      a, [b](PAINT* leaf) { ForSolidLeaves(b, [leaf](PAINT* other) { SOLID_add_missing_inks(leaf, other); }); });
}

double PAI_ink_tint(PAINT* p, const INK* ink) {
  double tint = 0;
  bool any = false;
  ForSolidLeaves(p, [&](PAINT* leaf) {
    const double t = SOLID_tint_of(leaf, ink);
    // The highest tint among the solids wins, so 0.2 and 0.7 give 0.7. The first value is taken
    // whatever it is, and without any solid the result is 0.
    if (!any || t > tint) tint = t;
    any = true;
  });
  return tint;
}

SOLID_ENTRY* PAI_ink_entry_copy(const SOLID_ENTRY* entry) { return SOLID_entry_copy(entry); }

// ---------------------------------------------------------------- handles

PAINT_HANDLE* PAI_handle_new(PAINT* p) {
  PAINT_HANDLE* h = static_cast<PAINT_HANDLE*>(KRN_calloc(sizeof(PAINT_HANDLE)));
  KREC_init(h, KRN_record_class(&KRN_classes.paint_handle));
  h->paint = p;
  // The handle takes over the paint, which must not be deleted separately afterwards. A null paint
  // is allowed and gives an empty handle.
  if (p) p->owner = h;
  PAI_handle_set_parts_owner(h);
  return h;
}

PAINT_HANDLE* PAI_handle_copy(PAINT_HANDLE* h) { return PAI_handle_new(h->paint ? PAI_copy(h->paint) : nullptr); }

PAINT_HANDLE* PAI_new_solid_handle() { return PAI_handle_new(SOLID_new()); }
PAINT_HANDLE* PAI_new_solid_handle_with_ink(INK* ink) { return SOLID_new_handle(ink, 1.0); }

PAINT_HANDLE* PAI_handle_copy_at_level(PAINT_HANDLE* h, double level) {
  PAINT_HANDLE* c = PAI_handle_copy(h);
  ForSolidLeaves(c->paint, [level](PAINT* leaf) {
    // Entries are visited by index while they are being set, so this depends on SOLID_set_ink
    // keeping their number and order.
    for (int i = 0; SOLID_ENTRY* e = SOLID_entry(leaf, i); ++i) SOLID_set_ink(leaf, e->ink, level);
  });
  return c;
}

PAINT_HANDLE* PAI_handle_opaque_copy(PAINT_HANDLE* h) {
  return PAI_handle_new(h->paint ? PAI_opaque_copy(h->paint) : nullptr);
}

void PAI_handle_delete(PAINT_HANDLE** h) {
  if (!*h) return;
  PAI_forget_handle(*h);  // the paint selection never keeps a freed handle
  KREC_release(*h);
  // The handle owns its paint, so a paint that is to survive must be exchanged out of the handle
  // first.
  PAI_delete(&(*h)->paint);
  KRN_free(*h, sizeof(PAINT_HANDLE));
  *h = nullptr;
}

PAINT* PAI_handle_solid(PAINT_HANDLE* h) { return h && PAI_is_solid(h->paint) ? h->paint : nullptr; }
PAINT* PAI_handle_vignette(PAINT_HANDLE* h) { return h && PAI_is_vignette(h->paint) ? h->paint : nullptr; }
int PAI_handle_is_transparent(PAINT_HANDLE* h) { return h && h->paint ? PAI_is_transparent(h->paint) : 0; }
int PAI_handle_is_changed(PAINT_HANDLE* h) { return h && h->paint && (h->paint->flags & PAI_CHANGED) ? 1 : 0; }
int PAI_handle_is_marked(PAINT_HANDLE* h) { return h && h->paint && (h->paint->flags & PAI_USED) ? 1 : 0; }
int PAI_handle_in_separation(PAINT_HANDLE* h, int separation) {
  // A negative number means no particular separation and gives 1 even for a null handle.
  if (separation < 0) return 1;
  // The number wraps at eight, so 8 tests bit 0. With a mask of 5, separations 0 and 2 give 1 and
  // separation 1 gives 0.
  return h && h->paint && ((h->paint->separation_mask >> (separation & 7)) & 1) ? 1 : 0;
}

int PAINT_equal(PAINT* a, PAINT* b) {
  if (!a || !b || a->hdr.cls != b->hdr.cls) return 0;
  OBJ_PCLASS* cls = PAI_class(a);
  // A class without a comparison function never reports equality, not even for a paint compared
  // with itself.
  return cls->equal && cls->equal(a, b) ? 1 : 0;
}

int PAI_handle_equal(PAINT_HANDLE* a, PAINT_HANDLE* b) { return a && b ? PAINT_equal(a->paint, b->paint) : 0; }

KLIST* PAI_handle_list_copy(KLIST* list) {
  return KLIST_copy(list, [](void* h) -> void* { return PAI_handle_copy(static_cast<PAINT_HANDLE*>(h)); });
}

KLIST* PAI_handle_list_opaque_copy(KLIST* list) {
  return KLIST_copy(list, [](void* h) -> void* { return PAI_handle_opaque_copy(static_cast<PAINT_HANDLE*>(h)); });
}

int PAI_handle_uses_ink(PAINT_HANDLE* h, const INK* ink) {
  if (!h || !h->paint) return 0;
  int uses = 0;
  ForSolidLeaves(h->paint, [&](PAINT* leaf) { uses |= SOLID_has_ink(leaf, ink); });
  return uses;
}

namespace {
INK* MainInk(PAINT* p) {
  if (PAI_is_solid(p)) return SOLID_dominant_ink(p);
  INK* common = nullptr;
  bool first = true, differ = false;
  ForParts(p, [&](PAINT* part) {
    if (part == p) return;
    INK* ink = MainInk(part);
    // A flag is needed because null is a possible answer for a part: a first part without a main
    // ink and a second with one count as different.
    if (first) {
      common = ink;
    } else if (ink != common) {
      differ = true;
    }
    first = false;
  });
  return differ ? nullptr : common;
}
}  // namespace

INK* PAI_handle_main_ink(PAINT_HANDLE* h) { return h && h->paint ? MainInk(h->paint) : nullptr; }

int PAI_handle_is_empty_solid(PAINT_HANDLE* h) {
  return h && PAI_is_solid(h->paint) && SOLID_ink_count(h->paint) == 0 ? 1 : 0;
}

int PAI_handle_has_level(PAINT_HANDLE* h) {
  if (!h || !h->paint) return 0;
  if (PAI_is_solid(h->paint)) return SOLID_of(h->paint)->registration ? 1 : 0;
  int all = 1, parts = 0;
  ForPartHandles(h->paint, [&](PAINT_HANDLE* part) {
    all &= PAI_handle_has_level(part);
    ++parts;
  });
  // Counting the parts keeps a composite without any from passing, as all starts at 1.
  return parts && all ? 1 : 0;
}

int PAI_handle_has_technical_ink(PAINT_HANDLE* h) {
  if (!h || !PAI_is_solid(h->paint)) return 0;
  // The technical ink flag is derived from the inks, so it is brought up to date before it is
  // read.
  SOLID_update_flags(h->paint);
  return (h->paint->flags & PAI_TECHNICAL_INK) ? 1 : 0;
}

int PAI_handle_all_levels_zero(PAINT_HANDLE* h) {
  if (!h || !PAI_is_solid(h->paint)) return 0;
  for (int i = 0; SOLID_ENTRY* e = SOLID_entry(h->paint, i); ++i)
    if (e->tint > 0) return 0;
  // A solid without inks also ends here and gives 1; a composite gave 0 above.
  return 1;
}

INK* PAI_single_ink(PAINT* paint) { return paint && PAI_is_solid(paint) ? SOLID_single_full_ink(paint) : nullptr; }

INK* PAI_handle_single_ink(PAINT_HANDLE* h) { return h ? PAI_single_ink(h->paint) : nullptr; }

void PAI_handle_set_level_override(PAINT_HANDLE* h, int on) {
  if (!h || !h->paint) return;
  if (PAI_is_solid(h->paint)) return SOLID_set_registration(h->paint, on);
  ForPartHandles(h->paint, [on](PAINT_HANDLE* part) { PAI_handle_set_level_override(part, on); });
}

void PAI_handle_set_override_level(PAINT_HANDLE* h, double level) {
  if (!h || !h->paint) return;
  if (PAI_is_solid(h->paint)) return SOLID_set_registration_value(h->paint, level);
  ForPartHandles(h->paint, [level](PAINT_HANDLE* part) { PAI_handle_set_override_level(part, level); });
}

int PAI_handle_apply_level(PAINT_HANDLE* h, OBJ* object) {
  if (!h || !h->paint) return 0;
  PAINT* p = h->paint;
  if (!PAI_is_solid(p)) {
    int any = 0;
    ForPartHandles(p, [&](PAINT_HANDLE* part) { any |= PAI_handle_apply_level(part, object); });
    return any;
  }
  if (!SOLID_of(p)->registration) return 0;
  // The highest level of an ink that prints; technical inks count only when technical
  // separations print.
  const int technicalOff = IO_get_technical_separations();
  bool found = false;
  double level = 0;
  for (int i = 0; SOLID_ENTRY* e = SOLID_entry(p, i); ++i) {
    if (e->ink->view_mask == 0 || (technicalOff && INK_is_technical(e->ink))) continue;
    // Tints of 0.3 and 0.8 give 0.8, but if the ink at 0.8 has a view mask of 0 the level is 0.3.
    // The found flag keeps a real level of 0 apart from no ink counted, which uses the stored
    // registration value.
    if (!found || e->tint > level) level = e->tint;
    found = true;
  }
  if (!found) level = SOLID_of(p)->registration_value;
  PAINT* fresh = SOLID_new_registration(level, object);
  SOLID_of(fresh)->opacity = SOLID_of(p)->opacity;  // the override changes levels, not opacity
  // An equal result is thrown away, so applying the level again neither notifies users nor counts
  // as a change.
  if (PAINT_equal(fresh, p)) {
    PAI_delete(&fresh);
    return 0;
  }
  // The handle takes over fresh and may free the old paint, so p must not be used after this call.
  PAI_handle_set_paint(h, fresh);
  return 1;
}

void PAI_handle_propagate(PAINT_HANDLE* h) {
  // What the paint derives from its inks (and a composite from its parts) is brought up to date
  // through its class; the paint is not marked changed by it.
  if (h && h->paint && PAI_class(h->paint)->update_flags) PAI_class(h->paint)->update_flags(h->paint);
}

void PAI_handle_list_changed(KLIST* list) {
  KLIST_ITER it;
  KLIST_iter_first(&it, list);
  void* h;
  while (KLIST_iter_next(&it, &h)) PAI_handle_changed(static_cast<PAINT_HANDLE*>(h));
}

void PAI_handle_list_delete(KLIST** list) {
  KLIST_delete(list, [](void** h) {
    PAINT_HANDLE* handle = static_cast<PAINT_HANDLE*>(*h);
    // These two words link the handle into its list; they are cleared so that nothing in the
    // deletion can follow them to a neighbour already freed.
    handle->reserved[0] = handle->reserved[1] = nullptr;
    PAI_handle_delete(&handle);
    *h = nullptr;
  });
}

int PAI_handle_size(PAINT_HANDLE* h) {
  return (h->paint ? PAI_size(h->paint) : 0) + static_cast<int>(sizeof(PAINT_HANDLE));
}

void PAI_handle_changed(PAINT_HANDLE* h) {
  if (h && h->paint) PAI_changed(h->paint);
}

void PAI_handle_mark(PAINT_HANDLE* h) {
  // The message goes out on a real change of the flag, so marking twice sends it once. The handle
  // must hold a paint.
  if (h->paint->flags & PAI_USED) return;
  h->paint->flags |= PAI_USED;
  send_object_message(140, h);
}

void PAI_handle_unmark(PAINT_HANDLE* h) {
  if (!(h->paint->flags & PAI_USED)) return;
  h->paint->flags &= ~PAI_USED;
  PTB_note_handle(h);
  send_object_message(140, h);
}

void PAI_handle_mark_inks_used(PAINT_HANDLE* h) { PAI_mark_inks(h->paint); }

void PAI_handle_refresh_inks(PAINT_HANDLE* h) {
  OBJ_PCLASS* cls = PAI_class(h->paint);
  if (cls->refresh_inks) return cls->refresh_inks(h->paint);
  // This goes one level down: a part without the function is skipped and its own parts are not
  // visited.
  ForParts(h->paint, [](PAINT* part) {
    if (PAI_class(part)->refresh_inks) PAI_class(part)->refresh_inks(part);
  });
}

void PAI_handle_activate(PAINT_HANDLE* h) {
  // The flag is set even when the class has no activate function, and PAI_handle_replace_paint
  // later reads it to activate the successor.
  h->paint->flags |= PAI_PREPARED;
  if (PAI_class(h->paint)->activate) PAI_class(h->paint)->activate(h->paint);
}

void PAI_handle_print(PAINT_HANDLE* h, int depth) { PAI_print(h->paint, depth); }

void PAI_handle_set_ink_level(PAINT_HANDLE* h, INK* ink, double level) {
  OBJ_PCLASS* cls = PAI_class(h->paint);
  if (cls->set_ink_level) return cls->set_ink_level(h->paint, ink, level);
  ForParts(h->paint, [=](PAINT* part) {
    if (PAI_class(part)->set_ink_level) PAI_class(part)->set_ink_level(part, ink, level);
  });
}

void PAI_handle_remove_ink(PAINT_HANDLE* h, INK* ink) { PAI_remove_ink(&h->paint, ink); }
void PAI_handle_replace_ink(PAINT_HANDLE* h, INK* a, INK* b) { PAI_replace_ink(&h->paint, a, b); }
void PAI_handle_map_inks(PAINT_HANDLE* h, INK* (*map)(INK*)) { PAI_map_inks(&h->paint, map); }

// Collects the attributes of the current document that use the handle. The list belongs to the
// caller, who frees it with SGL_free_ptrlist; without a document or handle it is empty.
SGL* PAI_users(PAINT_HANDLE* h) {
  SGL* users = SGL_new_ptrlist();
  OBJ* doc = KRN_current_document();
  if (!doc || !h) return users;
  // The callback captures nothing, so the handle and the list travel through its data pointer.
  struct Walk {
    PAINT_HANDLE* handle;
    SGL* users;
  } walk{h, users};
  OBJ_for_all(
      [](OBJ* o, void* data) {
        Walk* w = static_cast<Walk*>(data);
        for (ATTR* a = o->attributes; a; a = a->next)
          if (ATTR_uses_paint_handle(a, w->handle)) SGL_add_ptr(w->users, a);
        return 0;
      },
      doc, &walk);
  return users;
}

void PAI_handle_notify_users(PAINT_HANDLE* h, int level) {
  SGL* users = PAI_users(h);
  SGL_iterator it;
  SGL_iter_first(&it, users);
  void* a = nullptr;
  while (SGL_next_ptr(&it, &a)) {
    ATTR* attribute = static_cast<ATTR*>(a);
    // Derived state is reset and the owner's masks are passed down before the message below, so
    // receivers do not meet the old values.
    ATTR_reset_derived(attribute);
    if (OBJ* owner = ATTR_get_owner(attribute)) OBJ_copy_masks_down(owner);
  }
  SGL_free_ptrlist(&users);
  OBJ_CHANGE change{h, level};
  // Sent even when no attribute uses the handle.
  send_object_message(202, &change);
}

void PAI_handle_notify_changed(PAINT_HANDLE* h) { PAI_handle_notify_users(h, OBJ_LEVEL_CONTENT); }

void PAI_handle_replace_paint(PAINT_HANDLE* h, PAINT** paint) {
  // The new paint must not be null. The caller's pointer returns holding the old paint, or null if
  // there was none, and the caller then decides what becomes of it.
  PAINT* fresh = *paint;
  PAINT* old = h->paint;
  h->paint = fresh;
  fresh->owner = h;
  PTB_note_handle(h);
  if (old) {
    fresh->composite = old->composite;
    // The used mark belongs to the place and not to the paint, so the new paint takes the old
    // one's mark and loses its own.
    fresh->flags = (fresh->flags & ~PAI_USED) | (old->flags & PAI_USED);
    const std::int32_t uses = fresh->use_count;
    // Use counts are exchanged for the same reason: an old count of 3 and a new count of 0 become
    // 0 and 3.
    fresh->use_count = old->use_count;
    old->use_count = uses;
    // The handle already holds the new paint here, so this prepares the new one, as the old one
    // had been.
    if (old->flags & PAI_PREPARED) PAI_handle_activate(h);
    old->owner = nullptr;
  }
  PAI_changed(fresh);
  PAI_handle_set_parts_owner(h);
  *paint = old;
}

namespace {
void SetPaint(PAINT_HANDLE* h, PAINT* paint) {
  // The variable goes in as the new paint and comes back as the replaced one, so the deletion
  // below does not touch the paint just set.
  PAINT* old = paint;
  PAI_handle_replace_paint(h, &old);
  // While the undo logger records or replays, the old paint is left to it.
  if (!(LOGGER_active(0) || LOGGER_is_undoing())) PAI_delete(&old);
}
}  // namespace

void PAI_handle_set_paint(PAINT_HANDLE* h, PAINT* paint) {
  // Users are told before the exchange, while the handle still holds its old paint.
  PAI_handle_notify_users(h, OBJ_LEVEL_CONTENT);
  SetPaint(h, paint);
}

// Sends the message without searching the document, so no attribute has its derived state reset.
// It suits a handle that no attribute uses yet.
void PAI_handle_set_paint_of_new(PAINT_HANDLE* h, PAINT* paint) {
  OBJ_CHANGE change{h, OBJ_LEVEL_CONTENT};
  send_object_message(202, &change);
  SetPaint(h, paint);
}

void PAI_handle_assign(PAINT_HANDLE* h, PAINT_HANDLE* other) {
  // The copy keeps the other handle's paint independent of this one; the other handle must hold a
  // paint.
  PAINT* copy = PAI_copy(other->paint);
  // A slot given the paint of a handle that stands for it does not stand for itself.
  if (copy && copy->mother == h) copy->mother = nullptr;
  PAI_handle_set_paint(h, copy);
}

void PAI_handle_set_parts_owner(PAINT_HANDLE* h) {
  if (!h->paint) return;
  // Each direct part notes the handle that holds the composite. This has to be repeated when the
  // handle gets another paint, as PAI_handle_replace_paint does.
  ForParts(h->paint, [h](PAINT* part) { part->composite = h; });
}

void PAI_set_current_handle(PAINT_HANDLE* h) { gCurrent = h; }
