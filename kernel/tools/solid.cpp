// SOLID paints.
#include "tools/solid.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <cstring>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/vigpai.h"
#include "reuse/reuse_msg.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "document/settings.h"

namespace {

[[noreturn]] void Fatal(int line) { LWQ_Raise("solid", line, kLWQ_ErrorAssertion); }

constexpr int kSolidRecordSize = 160;
constexpr int kEntrySize = 32;

// This is the ownership rule for entries: an ink with either of these bits is shared and merely
// pointed to, while an entry owns its private copy of any other ink and has to release it.
bool Referenced(const INK* ink) { return ink->state & (INK_REGISTERED | INK_IMAGE); }
bool IsDocumentPaint(const PAINT* p) { return p->flags & PAI_PREPARED; }

// Removes rounding noise at both ends: 0.99999995 becomes 1 and 0.00000005 becomes 0. Values
// outside 0 to 1 are cut to the nearer end, but a NaN passes through.
double Snap(double t) {
  if (t > 0.9999999) return 1;
  if (t < 1e-7) return 0;
  return t;
}
double Clamp(double t) { return t < 0 ? 0 : t > 1 ? 1 : t; }
long Round(double v) { return std::lround(v); }

// Calls fn for each entry in list order until it returns false. The next entry is read before the
// call, so fn may remove and free the entry it is given, but not the one after it.
template <typename Fn>
void ForEntries(PAINT* p, Fn fn) {
  SOLID* s = SOLID_of(p);
  if (!s->inks) return;
  for (SOLID_ENTRY* e = static_cast<SOLID_ENTRY*>(s->inks->first); e;) {
    SOLID_ENTRY* next = e->next;
    if (!fn(e)) return;
    if (e == s->inks->last) break;
    e = next;
  }
}

SOLID_ENTRY* FindEntry(PAINT* p, const INK* ink) {
  SOLID_ENTRY* found = nullptr;
  ForEntries(p, [&](SOLID_ENTRY* e) {
    if (INK_same_or_identical(e->ink, ink)) {
      found = e;
      return false;
    }
    return true;
  });
  return found;
}

// The list head lives inside the SOLID record and is attached on first use. The pointer therefore
// refers into its own record, and a byte copy of a SOLID would point into the original.
SGL* Inks(PAINT* p) {
  SOLID* s = SOLID_of(p);
  if (!s->inks) s->inks = &s->inks_store;
  return s->inks;
}

// Shared inks are only forgotten; private copies are released. The pointer is cleared either way,
// so a second call does nothing.
void ReleaseEntryInk(SOLID_ENTRY* e) {
  if (e->ink && !Referenced(e->ink)) INK_release(&e->ink);
  e->ink = nullptr;
}

// Keeps the caller's ink separate from the paint's: a shared ink is used directly, while a private
// one is replaced by the database's ink for a document paint and by a copy for any other paint.
INK* TakeInk(PAINT* p, INK* ink) {
  if (IsDocumentPaint(p) && !Referenced(ink)) return INKDB_find_or_add(ink);
  if (!Referenced(ink)) return INK_copy(ink);
  return ink;
}

OBJ_PCLASS* gClass = nullptr;

// With into_database set, only a registered ink is used directly, so one that has just INK_IMAGE
// goes through INKDB_find_or_add. TakeInk keeps such an ink as it is.
void FillEntry(SOLID_ENTRY* e, INK* ink, double tint, int into_database) {
  if (!into_database)
    e->ink = Referenced(ink) ? ink : INK_copy(ink);
  else
    e->ink = (ink->state & INK_REGISTERED) ? ink : INKDB_find_or_add(ink);
  e->tint = Snap(tint);
}

// The index of the paint's stored entry e, or -1 for an entry of the heap.
int StoredIndex(PAINT* p, const SOLID_ENTRY* e) {
  SOLID* s = SOLID_of(p);
  // The addresses are compared as integers because C++ does not define an order between pointers
  // into unrelated objects, and e may come from the heap.
  const auto at = reinterpret_cast<std::uintptr_t>(e), first = reinterpret_cast<std::uintptr_t>(s->entries_store);
  if (at < first || at >= first + sizeof s->entries_store) return -1;
  return static_cast<int>((at - first) / sizeof(SOLID_ENTRY));
}

// A new entry for the paint's list: one of the record's while one is free, else from the heap.
SOLID_ENTRY* NewEntry(PAINT* p, INK* ink, double tint, int into_database) {
  SOLID* s = SOLID_of(p);
  // Bit i of entries_used is set while slot i is taken. With only slot 0 in use the byte is 1;
  // taking slot 1 makes it 3, and freeing slot 0 then leaves 2.
  for (int i = 0; i < static_cast<int>(std::size(s->entries_store)); ++i) {
    if (s->entries_used & (1u << i)) continue;
    SOLID_ENTRY* e = &s->entries_store[i];
    *e = SOLID_ENTRY{};
    FillEntry(e, ink, tint, into_database);
    // The bit is set only after FillEntry returns, so if taking the ink raises, the slot still
    // counts as free.
    s->entries_used = static_cast<std::uint8_t>(s->entries_used | (1u << i));
    return e;
  }
  return SOLID_entry_new(ink, tint, into_database);
}

// Frees an entry of the paint (taken out of its list already).
void FreeEntryOf(PAINT* p, SOLID_ENTRY* e) {
  const int i = StoredIndex(p, e);
  if (i < 0) return SOLID_entry_free(&e);
  // Stored entries are part of the record, so only their ink is released and their bit cleared.
  // The entry must already be out of the list, since NewEntry may hand the slot out again and
  // wipes its links.
  ReleaseEntryInk(e);
  SOLID_of(p)->entries_used = static_cast<std::uint8_t>(SOLID_of(p)->entries_used & ~(1u << i));
}

// Empties the paint's ink list.
void ClearEntries(PAINT* p) {
  SGL* list = SOLID_of(p)->inks;
  if (!list) return;
  while (list->first) {
    SOLID_ENTRY* e = static_cast<SOLID_ENTRY*>(list->first);
    // Unlinking comes before freeing because the list still needs the entry's links at this point.
    SGL_remove(list, e);
    FreeEntryOf(p, e);
  }
}

// Slot forms of the class operations.
PAINT* CopySlot(PAINT* p) { return SOLID_copy(p); }
void FreeSlot(PAINT** p) { SOLID_free(p); }
int SizeSlot(PAINT* p) { return SOLID_size(p); }
void PrintSlot(PAINT* p, int indent) { SOLID_print(p, indent); }
int EqualSlot(PAINT* a, PAINT* b) { return SOLID_equal(a, b); }
int TransparentSlot(PAINT* p) { return SOLID_is_transparent(p); }
void MarkSlot(PAINT* p) { SOLID_mark_inks_used(p); }
void LevelSlot(PAINT* p, INK* ink, double tint) { SOLID_add_ink(p, ink, tint); }
void ReplaceSlot(PAINT* p, INK* a, INK* b) { SOLID_replace_ink(p, a, b); }
void RemoveSlot(PAINT* p, INK* ink) { SOLID_remove_ink(p, ink); }
void AssignSlot(PAINT* p, PAINT* other) { SOLID_set_inks_from(p, other); }
void ActivateSlot(PAINT* p) { SOLID_register_inks(p); }
void MapSlot(PAINT* p, INK* (*map)(INK*)) { SOLID_map_inks(p, map); }
void InkChangedSlot(PAINT* p, INK* ink) { SOLID_ink_changed(p, ink); }
// The paint reports a change when one of its inks passes the caller's test.
void InksChangedSlot(PAINT* p, int (*test)(INK*)) {
  if (!test) return;
  bool hit = false;
  ForEntries(p, [&](SOLID_ENTRY* e) {
    // The walk stops at the first ink that passes, so the paint reports one change however many of
    // its inks would pass.
    hit = e->ink && test(e->ink);
    return !hit;
  });
  if (hit) PAI_changed(p);
}
void SepSlot(PAINT* p) { SOLID_mark_separations(p); }

}  // namespace

OBJ_PCLASS* SOLID_init_class() {
  if (gClass) return gClass;
  gClass = CLS_new_paint_class();
  gClass->copy = &CopySlot;
  gClass->free = &FreeSlot;
  gClass->size = &SizeSlot;
  gClass->print = &PrintSlot;
  gClass->equal = &EqualSlot;
  gClass->is_transparent = &TransparentSlot;
  gClass->mark_inks_used = &MarkSlot;
  gClass->set_ink_level = &LevelSlot;
  gClass->replace_ink = &ReplaceSlot;
  gClass->remove_ink = &RemoveSlot;
  gClass->assign = &AssignSlot;
  gClass->activate = &ActivateSlot;
  gClass->map_inks = &MapSlot;
  gClass->ink_changed = &InkChangedSlot;
  gClass->inks_changed = &InksChangedSlot;
  gClass->mark_separations = &SepSlot;
  gClass->is_composite = 0;
  return gClass;
}

PAINT* SOLID_new() {
  OBJ_PCLASS* cls = KRN_classes.solid ? KRN_classes.solid : SOLID_init_class();
  // The zeroed record already means no list, no slots in use, no computed signature and no
  // registration. Only the opacity and the registration value need a nonzero start.
  SOLID* s = static_cast<SOLID*>(KRN_calloc(sizeof(SOLID)));
  PAI_init(&s->p, cls);
  s->opacity = 1.0;
  s->registration_value = 1.0;
  return &s->p;
}

PAINT_HANDLE* SOLID_new_handle(INK* ink, double tint) {
  PAINT* p = SOLID_new();
  if (ink) SOLID_add_ink(p, ink, tint);
  return PAI_handle_new(p);
}

// Entries are rebuilt one by one in the same order, so private inks are duplicated and shared ones
// stay shared. The name is not carried over here, and the signature is worked out again when asked
// for.
PAINT* SOLID_copy(PAINT* p) {
  PAINT* c = SOLID_new();
  ForEntries(p, [&](SOLID_ENTRY* e) {
    SGL_append(Inks(c), NewEntry(c, e->ink, e->tint, 0));
    return true;
  });
  SOLID_of(c)->registration = SOLID_of(p)->registration;
  SOLID_of(c)->registration_value = SOLID_of(p)->registration_value;
  SOLID_of(c)->opacity = SOLID_of(p)->opacity;
  SOLID_of(c)->has_group_rgb = SOLID_of(p)->has_group_rgb;
  std::memcpy(SOLID_of(c)->group_rgb, SOLID_of(p)->group_rgb, sizeof SOLID_of(c)->group_rgb);
  return c;
}

void SOLID_set_group_rgb(PAINT* p, const double* rgb) {
  if (!p) return;
  SOLID* s = SOLID_of(p);
  s->has_group_rgb = rgb ? 1 : 0;
  // Colours are stored in 8 bits, so they come back rounded: 0.5 becomes 127.5, is stored as 128
  // and reads back as about 0.502.
  for (int i = 0; i < 3; ++i) s->group_rgb[i] = rgb ? static_cast<std::uint8_t>(Round(Clamp(rgb[i]) * 255)) : 0;
}

int SOLID_group_rgb(PAINT* p, double* rgb) {
  if (!p || !SOLID_of(p)->has_group_rgb) return 0;
  if (rgb)
    for (int i = 0; i < 3; ++i) rgb[i] = SOLID_of(p)->group_rgb[i] / 255.0;
  return 1;
}

PAINT* SOLID_copy_scaled(PAINT* p, double factor) {
  PAINT* c = SOLID_copy(p);
  SOLID_of(c)->opacity = factor * SOLID_of(p)->opacity;
  return c;
}

PAINT* SOLID_copy_opaque(PAINT* p) {
  PAINT* c = SOLID_copy(p);
  SOLID_of(c)->opacity = 1.0;
  return c;
}

// An ink in both paints gets the weighted sum, and one in a single paint fades by its weight. With
// t = 0.25, tints of 0.8 in a and 0.4 in b give 0.6 + 0.1 = 0.7. Both paints must be non-null
// because their opacities are read directly. Registration and group colour keep the defaults of a
// new paint.
PAINT* SOLID_blend(PAINT* a, PAINT* b, double t) {
  PAINT* c = SOLID_new();
  SOLID_add_weighted(c, a, 1 - t);
  SOLID_add_weighted(c, b, t);
  SOLID_of(c)->opacity = (1 - t) * SOLID_of(a)->opacity + t * SOLID_of(b)->opacity;
  return c;
}

PAINT* SOLID_new_registration(double tint, OBJ*) {
  PAINT* c = SOLID_new();
  const int technicalOff = IO_get_technical_separations();
  for (int i = 0; i < INKDB_count(); ++i) {
    INK* ink = INKDB_get(i);
    if (ink->view_mask == 0) continue;  // an ink that prints on no view
    // Technical inks are left out when the setting read above is nonzero.
    if (technicalOff && INK_is_technical(ink)) continue;
    SGL_append(Inks(c), NewEntry(c, ink, tint, 0));
  }
  SOLID_of(c)->registration = 1;
  SOLID_of(c)->registration_value = tint;
  return c;
}

SOLID_ENTRY* SOLID_entry_new(INK* ink, double tint, int into_database) {
  SOLID_ENTRY* e = static_cast<SOLID_ENTRY*>(KRN_calloc(sizeof(SOLID_ENTRY)));
  try {
    FillEntry(e, ink, tint, into_database);
  } catch (...) {
    // The new entry is in no list yet, so nobody else could free it when FillEntry raises.
    KRN_free(e, sizeof(SOLID_ENTRY));
    throw;
  }
  return e;
}

SOLID_ENTRY* SOLID_entry_copy(const SOLID_ENTRY* e) { return SOLID_entry_new(e->ink, e->tint, 0); }
SOLID_ENTRY* SOLID_entry_copy_into_database(const SOLID_ENTRY* e) { return SOLID_entry_new(e->ink, e->tint, 1); }

// Only for entries from the heap. One stored in a paint's record has to go through FreeEntryOf,
// since its address is not a block of its own.
void SOLID_entry_free(SOLID_ENTRY** e) {
  if (!*e) return;
  ReleaseEntryInk(*e);
  KRN_free(*e, sizeof(SOLID_ENTRY));
  *e = nullptr;
}

int SOLID_entry_size(const SOLID_ENTRY* e) {
  // A registered ink is shared and adds nothing, so such an entry counts 32. Any other ink,
  // including an image ink, adds its own size.
  return kEntrySize + ((e->ink->state & INK_REGISTERED) ? 0 : INK_size(e->ink));
}

int SOLID_size(PAINT* p) {
  int n = kSolidRecordSize;
  ForEntries(p, [&](SOLID_ENTRY* e) {
    // A document paint must hold only registered or image inks; a private ink in one raises an
    // assertion error.
    if (IsDocumentPaint(p) && !(e->ink->state & INK_REGISTERED) && !(e->ink->state & INK_IMAGE)) Fatal(__LINE__);
    n += SOLID_entry_size(e);
    return true;
  });
  return n;
}

// Opacity is judged in 255 steps: 0.999 gives 254.745, which rounds to 255 and is opaque, while
// 0.998 gives 254.49, rounds to 254 and is transparent.
int SOLID_is_transparent(PAINT* p) { return Round(SOLID_of(p)->opacity * 255) != 255 ? 1 : 0; }

// The signature is kept in the paint until its next change notification (which clears it);
// 0 means not computed, so a paint without process inks works it out again (four entries at
// most).
std::uint32_t SOLID_cmyk_signature(PAINT* p) {
  if (SOLID_of(p)->signature) return SOLID_of(p)->signature;
  std::uint32_t sig = 0;
  int seen = 0;
  ForEntries(p, [&](SOLID_ENTRY* e) {
    if (seen++ >= 4) return false;
    const int k = INK_process_index(e->ink, 0);
    if (k >= 1 && k <= 4) {
      // Each process ink fills one byte, with index 1 in the highest. Adding 1 separates an ink
      // present at tint 0 (byte 1) from an absent one (byte 0), and full tint gives 201, which
      // still fits. Index 1 at 0.5 and index 4 at 1 produce 0x650000C9.
      const std::uint32_t v = static_cast<std::uint32_t>(Round(e->tint * 200) + 1) & 0xff;
      sig |= v << (8 * (4 - k));
    }
    return true;
  });
  SOLID_of(p)->signature = sig;
  return sig;
}

int SOLID_ink_count(PAINT* p) {
  SOLID* s = SOLID_of(p);
  return s->inks ? static_cast<int>(s->inks->count) : 0;
}

// Returns null for an index past the end or a negative one, so callers can loop until null. Each
// call walks from the start of the list.
SOLID_ENTRY* SOLID_entry(PAINT* p, int index) {
  SOLID_ENTRY* found = nullptr;
  int i = 0;
  ForEntries(p, [&](SOLID_ENTRY* e) {
    if (i++ == index) {
      found = e;
      return false;
    }
    return true;
  });
  return found;
}

// Entry order does not matter, as each ink is looked up in the other paint. Tints are compared in
// steps of 1/10000: 0.50001 and 0.50004 both round to 5000 and match, 0.5 and 0.5002 do not.
int SOLID_same_tints(PAINT* a, PAINT* b) {
  if (SOLID_ink_count(a) != SOLID_ink_count(b)) return 0;
  int same = 1;
  ForEntries(a, [&](SOLID_ENTRY* e) {
    SOLID_ENTRY* o = FindEntry(b, e->ink);
    if (!o || Round(o->tint * 10000) != Round(e->tint * 10000)) {
      same = 0;
      return false;
    }
    return true;
  });
  return same;
}

int SOLID_same_opacity(PAINT* a, PAINT* b) {
  return Round(SOLID_of(a)->opacity * 10000) == Round(SOLID_of(b)->opacity * 10000) ? 1 : 0;
}

// The counts are not compared, so both directions are needed: the first pass alone would accept a
// paint b that has extra inks. Tints play no part.
int SOLID_same_inks(PAINT* a, PAINT* b) {
  int same = 1;
  ForEntries(a, [&](SOLID_ENTRY* e) { return (same = FindEntry(b, e->ink) ? 1 : 0) != 0; });
  if (same) ForEntries(b, [&](SOLID_ENTRY* e) { return (same = FindEntry(a, e->ink) ? 1 : 0) != 0; });
  return same;
}

namespace {

// Every ink of a is in b with its value within the tolerance (a value of at most 0.0001 must
// stay so).
bool InksWithin(PAINT* a, PAINT* b, double tolerance) {
  bool within = true;
  ForEntries(a, [&](SOLID_ENTRY* e) {
    if (!SOLID_has_ink(b, e->ink)) return within = false;
    const double other = SOLID_tint_of(b, e->ink);
    // A tint of practically zero needs its counterpart to be practically zero too, whatever the
    // tolerance: 0 against 0.03 fails even with a tolerance of 0.05, while 0.02 against 0.05
    // passes it.
    if (e->tint > 0.0001)
      within = std::fabs(e->tint - other) <= tolerance;
    else
      within = other <= 0.0001;
    return within;
  });
  return within;
}

}  // namespace

int SOLID_similar(PAINT* a, PAINT* b, double tolerance) {
  if (a == nullptr || b == nullptr) return 0;
  return InksWithin(a, b, tolerance) && InksWithin(b, a, tolerance) ? 1 : 0;
}

// What SOLID_equal compares that is a function of one paint alone: the signature, the number
// of entries, the registration byte (and value), and the rounded tint of a single entry (the
// entry of the other paint it must match is then its only one). A missing name matches any
// name and the opacity may be written directly, so neither is part of it. Two paints
// SOLID_equal calls equal always have the same key.
std::uint64_t SOLID_equality_key(PAINT* p) {
  SOLID* s = SOLID_of(p);
  const int count = SOLID_ink_count(p);
  std::uint64_t k = SOLID_cmyk_signature(p);
  k = k * 0x100000001b3ull ^ static_cast<std::uint64_t>(count);
  k = k * 0x100000001b3ull ^ s->registration;
  if (s->registration) {
    double v = s->registration_value;
    if (v == 0) v = 0;  // -0 equals 0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    k = k * 0x100000001b3ull ^ bits;
  }
  // With several entries, equal paints may list their inks in a different order, so those tints
  // stay out of the key. The rounding must remain the one SOLID_same_tints uses, or equal paints
  // could get different keys.
  if (count == 1) k = k * 0x100000001b3ull ^ static_cast<std::uint64_t>(Round(SOLID_entry(p, 0)->tint * 10000));
  k = k * 0x100000001b3ull ^ s->has_group_rgb;
  if (s->has_group_rgb)
    for (std::uint8_t v : s->group_rgb) k = k * 0x100000001b3ull ^ v;
  return k;
}

int SOLID_equal(PAINT* a, PAINT* b) {
  if (a == b) return 1;
  if (SOLID_cmyk_signature(a) != SOLID_cmyk_signature(b)) return 0;
  if (!SOLID_same_tints(a, b) || !SOLID_same_opacity(a, b)) return 0;
  // Names only count when both paints have one. Equality is therefore not transitive: an unnamed
  // paint can equal two paints whose different names keep them from equalling each other.
  if (a->name && b->name && std::strcmp(a->name, b->name) != 0) return 0;
  if (SOLID_of(a)->registration != SOLID_of(b)->registration) return 0;
  if (SOLID_of(a)->registration && SOLID_of(a)->registration_value != SOLID_of(b)->registration_value) return 0;
  // Paints of one separation given in other RGB colours blend apart in an RGB group.
  if (SOLID_of(a)->has_group_rgb != SOLID_of(b)->has_group_rgb) return 0;
  if (SOLID_of(a)->has_group_rgb &&
      std::memcmp(SOLID_of(a)->group_rgb, SOLID_of(b)->group_rgb, sizeof SOLID_of(a)->group_rgb) != 0)
    return 0;
  return 1;
}

int SOLID_has_ink(PAINT* p, const INK* ink) { return FindEntry(p, ink) ? 1 : 0; }
// A result of 0 means either that the ink is absent or that it is present at tint 0; SOLID_has_ink
// tells the two apart.
double SOLID_tint_of(PAINT* p, const INK* ink) {
  SOLID_ENTRY* e = FindEntry(p, ink);
  return e ? e->tint : 0;
}

INK* SOLID_dominant_ink(PAINT* p) {
  INK* best = nullptr;
  double tint = 0;
  ForEntries(p, [&](SOLID_ENTRY* e) {
    // The strict comparison lets the first entry win a tie, and leaves the result null when no
    // tint is above 0.
    if (e->tint > tint) {
      tint = e->tint;
      best = e->ink;
    }
    return true;
  });
  return best;
}

INK* SOLID_single_full_ink(PAINT* p) {
  if (SOLID_ink_count(p) != 1) return nullptr;
  SOLID_ENTRY* e = SOLID_entry(p, 0);
  // Full means 1 after rounding to 1/10000: 0.99996 counts, 0.9999 does not.
  return Round(e->tint * 10000) == 10000 ? e->ink : nullptr;
}

// A paint without entries counts as empty here, while PAI_solid_all_zero answers 0 for it.
int SOLID_is_empty(PAINT* p) {
  int empty = 1;
  ForEntries(p, [&](SOLID_ENTRY* e) { return (empty = e->tint > 0 ? 0 : 1) != 0; });
  return empty;
}

int SOLID_is_blank_0x200(PAINT* p) {
  int blank = 1;
  ForEntries(p, [&](SOLID_ENTRY* e) { return (blank = ((e->ink->state & INK_KEPT) && e->tint == 0) ? 1 : 0) != 0; });
  return blank;
}

int SOLID_is_all_technical(PAINT* p) {
  // Without this test a paint with no inks would pass, because the loop would find nothing to
  // object to.
  if (SOLID_ink_count(p) == 0) return 0;
  int all = 1;
  ForEntries(p, [&](SOLID_ENTRY* e) { return (all = INK_is_technical(e->ink)) != 0; });
  return all;
}

int SOLID_uses_separation(PAINT* p, SEP_RECORD* sep) {
  int uses = 0;
  ForEntries(p, [&](SOLID_ENTRY* e) { return (uses = SEP_has_ink(sep, e->ink)) == 0; });
  return uses;
}

int SOLID_is_registration(PAINT* p) { return SOLID_of(p)->registration; }

// ---------------------------------------------------------------- edits

namespace {
// Sends no change notification, so SOLID_add_inks can add a whole batch and report once. Callers
// have to call PAI_changed themselves.
void AddInk(PAINT* p, INK* ink, double tint) {
  if (SOLID_ENTRY* e = FindEntry(p, ink)) {
    double t = e->tint + tint;
    if (t > 0.9999999) t = 1;
    // The second test also turns a NaN sum into 0. Ordinary sums saturate: 0.7 + 0.5 is stored as
    // 1, and a negative tint can lower the entry no further than 0.
    if (t < 1e-7 || !(t > 0)) t = 0;
    if (!(t < 1)) t = 1;
    e->tint = t;
  } else {
    SGL_append(Inks(p), NewEntry(p, ink, Clamp(tint), IsDocumentPaint(p) ? 1 : 0));
  }
}
}  // namespace

void SOLID_add_ink(PAINT* p, INK* ink, double tint) {
  AddInk(p, ink, tint);
  PAI_changed(p);
}

void SOLID_add_inks(PAINT* p, int count, INK* const* inks, const double* tints) {
  if (count <= 0) return;
  for (int i = 0; i < count; ++i) AddInk(p, inks[i], tints[i]);
  PAI_changed(p);
}

void SOLID_add_weighted(PAINT* p, PAINT* other, double weight) {
  if (!p || !other) return;
  ForEntries(other, [&](SOLID_ENTRY* e) {
    // A matching ink accumulates rather than being replaced, and saturates at 1. Each entry sends
    // its own change notification, so a paint with no entries sends none.
    SOLID_add_ink(p, e->ink, weight * e->tint);
    return true;
  });
}

void SOLID_add_ink_max(PAINT* p, INK* ink, double tint) {
  if (SOLID_ENTRY* e = FindEntry(p, ink))
    e->tint = Clamp(e->tint > tint ? e->tint : tint);
  else
    SGL_append(Inks(p), NewEntry(p, ink, Clamp(tint), IsDocumentPaint(p) ? 1 : 0));
  PAI_changed(p);
}

void SOLID_add_max_scaled(PAINT* p, PAINT* other, double factor) {
  ForEntries(other, [&](SOLID_ENTRY* e) {
    SOLID_add_ink_max(p, e->ink, factor * e->tint);
    return true;
  });
  PAI_changed(p);
}

void SOLID_add_missing_inks(PAINT* p, PAINT* other) {
  if (p == other) return;
  ForEntries(other, [&](SOLID_ENTRY* e) {
    // Missing inks enter at tint 0 and existing tints stay untouched, so the paint gains entries
    // without gaining any ink coverage.
    if (!FindEntry(p, e->ink)) SGL_append(Inks(p), NewEntry(p, e->ink, 0, IsDocumentPaint(p) ? 1 : 0));
    return true;
  });
  PAI_changed(p);
}

void SOLID_set_ink_ex(PAINT* p, INK* ink, double tint, int by_equality) {
  SOLID_ENTRY* match = nullptr;
  ForEntries(p, [&](SOLID_ENTRY* e) {
    if (by_equality ? INK_equal(e->ink, ink) : INK_same_or_identical(e->ink, ink)) {
      match = e;
      return false;
    }
    return true;
  });
  // The tint is updated in place only if the entry holds this very ink object. A merely equal ink
  // is replaced by a new entry, which moves it to the end of the list.
  if (match && match->ink == ink) {
    match->tint = Clamp(tint);
  } else {
    if (match) {
      // The old entry goes first so that the ink is not listed twice, and a slot it used in the
      // record is free again for NewEntry.
      SGL_remove(SOLID_of(p)->inks, match);
      FreeEntryOf(p, match);
    }
    SGL_append(Inks(p), NewEntry(p, ink, Clamp(tint), IsDocumentPaint(p) ? 1 : 0));
  }
  PAI_changed(p);
}

void SOLID_replace_ink(PAINT* p, INK* old_ink, INK* new_ink) {
  SOLID_ENTRY* old = nullptr;
  ForEntries(p, [&](SOLID_ENTRY* e) {
    // A registered ink is matched by pointer alone; an unregistered one is compared with
    // INK_same_or_identical, since entries hold their own copies of such inks.
    const bool hit = (old_ink->state & INK_REGISTERED) ? e->ink == old_ink : INK_same_or_identical(e->ink, old_ink);
    if (hit) {
      old = e;
      return false;
    }
    return true;
  });
  if (!old) return;
  SOLID_ENTRY* other = nullptr;
  ForEntries(p, [&](SOLID_ENTRY* e) {
    if (e == old) return true;
    const bool hit = Referenced(new_ink) ? e->ink == new_ink : INK_same_or_identical(e->ink, new_ink);
    if (hit) {
      other = e;
      return false;
    }
    return true;
  });
  if (other) {
    // When the new ink is already present the two entries merge: 0.6 and 0.7 give 1. In a
    // registration paint the existing tint stays, because SOLID_new_registration gives every ink
    // the same tint and adding would double it.
    if (!SOLID_of(p)->registration) other->tint = Clamp(other->tint + old->tint);
    SGL_remove(SOLID_of(p)->inks, old);
    FreeEntryOf(p, old);
  } else {
    ReleaseEntryInk(old);
    old->ink = TakeInk(p, new_ink);
  }
  PAI_changed(p);
}

void SOLID_remove_ink(PAINT* p, INK* ink) {
  SOLID_ENTRY* e = FindEntry(p, ink);
  if (!e) return;
  SGL_remove(SOLID_of(p)->inks, e);
  FreeEntryOf(p, e);
  PAI_changed(p);
}

void SOLID_map_inks(PAINT* p, INK* (*map)(INK*)) {
  ForEntries(p, [&](SOLID_ENTRY* e) {
    INK* n = map(e->ink);
    if (n == e->ink) return true;
    if (!n) {
      // Mapping an ink to null removes its entry. This is possible during the walk because
      // ForEntries has already read the next entry.
      SGL_remove(SOLID_of(p)->inks, e);
      FreeEntryOf(p, e);
      return true;
    }
    ReleaseEntryInk(e);
    e->ink = TakeInk(p, n);
    return true;
  });
  // No change notification here, but what the signature and the paint table's index read may
  // have changed.
  SOLID_of(p)->signature = 0;
  PTB_note_paint(p);
}

void SOLID_set_inks_from(PAINT* p, PAINT* other) {
  if (p == other) return;
  // The copies are complete before the paint's own entries are dropped, so if copying raises, the
  // paint keeps its inks. They all come from the heap, not from the record's slots. Only the inks
  // are taken over; opacity and registration stay.
  SGL* fresh = SGL_new();
  ForEntries(other, [&](SOLID_ENTRY* e) {
    SGL_append(fresh, IsDocumentPaint(p) ? SOLID_entry_copy_into_database(e) : SOLID_entry_copy(e));
    return true;
  });
  ClearEntries(p);
  SGL_concat(Inks(p), &fresh);
  PAI_changed(p);
}

void SOLID_register_inks(PAINT* p) {
  ForEntries(p, [&](SOLID_ENTRY* e) {
    // The call gets the address of the entry's pointer so that it can put the registered ink in
    // its place. Image inks are left alone, as SOLID_size accepts them in a document paint.
    if (!(e->ink->state & INK_REGISTERED) && !(e->ink->state & INK_IMAGE)) INK_register_reference(&e->ink);
    return true;
  });
  // The registered ink stands for the same printing ink, but the signature is read from the
  // inks themselves: it is worked out again.
  SOLID_of(p)->signature = 0;
  PTB_note_paint(p);
}

int PAI_solid_all_zero(PAINT* p) {
  if (!p || !PAI_is_solid(p) || SOLID_ink_count(p) == 0) return 0;
  int zero = 1;
  ForEntries(p, [&](SOLID_ENTRY* e) { return (zero = e->tint > 0 ? 0 : 1) != 0; });
  return zero;
}

// The entries remain at tint 0, so SOLID_has_ink still finds the inks and the ink count does not
// change.
void SOLID_clear_tints(PAINT* p) {
  ForEntries(p, [&](SOLID_ENTRY* e) {
    e->tint = 0;
    return true;
  });
  PAI_changed(p);
}

void SOLID_set_registration(PAINT* p, int flag) {
  // The flag is reduced to 0 or 1 before comparing, so passing 5 to a paint that is already set
  // sends no change notification.
  const std::uint8_t v = flag ? 1 : 0;
  if (SOLID_of(p)->registration == v) return;
  SOLID_of(p)->registration = v;
  PAI_changed(p);
}

void SOLID_set_registration(PAINT_HANDLE* h, int flag) {
  PAINT* p = h ? h->paint : nullptr;
  if (!p) return;
  if (PAI_is_vignette(p)) {
    // A vignette has no flag of its own set here; the flag goes to each of its stops until the
    // lookup returns null. Paints of other kinds are left alone.
    for (int k = 0; PAINT* stop = VIGPAI_stop_solid(p, k); ++k) SOLID_set_registration(stop, flag);
  } else if (PAI_is_solid(p)) {
    SOLID_set_registration(p, flag);
  }
}

void SOLID_set_registration_value(PAINT* p, double value) {
  if (SOLID_of(p)->registration_value == value) return;  // a NaN on either side is a change
  SOLID_of(p)->registration_value = value;
  PAI_changed(p);
}

void SOLID_mark_inks_used(PAINT* p) {
  ForEntries(p, [&](SOLID_ENTRY* e) {
    INK_mark_in_use(e->ink);
    return true;
  });
}

void SOLID_mark_separations(PAINT* p) {
  ForEntries(p, [&](SOLID_ENTRY* e) {
    INK_mark_separations(e->ink);
    return true;
  });
}

void SOLID_ink_changed(PAINT* p, INK* ink) {
  // The paint reports a change only if it contains the ink, so the notification can be sent to
  // paints that may not use it.
  if (SOLID_has_ink(p, ink)) PAI_changed(p);
}

void SOLID_separation_changed(PAINT* p, SEP_RECORD* sep) {
  if (SOLID_uses_separation(p, sep)) PAI_changed(p);
}

void SOLID_free(PAINT** p) {
  if (!*p) return;
  // The entries must go before the record: their private inks are released here, and some of the
  // entries lie inside the memory freed next.
  ClearEntries(*p);
  KRN_free(*p, sizeof(SOLID));
  *p = nullptr;
}

void SOLID_print(PAINT* p, int indent) {
  SOLID* s = SOLID_of(p);
  KRN_print("SOLID ");
  for (int i = 0; i < indent + 1; ++i) KRN_print("  ");
  if (p->name) KRN_print("NAME=%s\n", p->name);
  if (s->registration) KRN_print("REG@%f", s->registration_value);
  if (p->flags & PAI_CLASSIFIED)
    KRN_print("RGB=(%ld,%ld,%ld) ", Round(s->rgb[0] * 255.0), Round(s->rgb[1] * 255.0), Round(s->rgb[2] * 255.0));
  KRN_print("\n");
  ForEntries(p, [&](SOLID_ENTRY* e) {
    for (int i = 0; i < indent + 1; ++i) KRN_print("  ");
    // Tints print as percentages, so 0.25 appears as 25.0000 %.
    KRN_print("%03.4f %% %s [%d]\n", e->tint * 100, e->ink->name, e->ink->hdr.serial);
    return true;
  });
}
