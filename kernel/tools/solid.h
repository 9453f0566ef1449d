// SOLID paints: the kernel's flat colour, a list of inks each with a tint, and an opacity; the
// class operations of the paint class record and the ink-list algebra (add, maximum, blend,
// compare, dominant ink, registration colour). An ink that is registered in the document ink
// table (or is an image ink) is referenced; any other ink an entry holds is its private copy.
#pragma once

#include <cstdint>

#include "containers/sgenlist.h"
#include "model/paint.h"

struct INK;
struct OBJ;
struct SEP_RECORD;

struct SOLID_ENTRY {
  SOLID_ENTRY* previous;
  SOLID_ENTRY* next;
  INK* ink;
  double tint;
};

struct SOLID {
  PAINT p;
  double opacity;
  SGL* inks;  // null, or the list header below (kept in the record: one allocation less)
  SGL inks_store;
  std::uint8_t registration;
  // The colour in the RGB space of the page group it was given in (in 255ths, as the
  // compositor's channels hold it), kept beside its separation so that such a group blends it in
  // its own space; has_group_rgb 0 without one. (In the padding before the next double.)
  std::uint8_t has_group_rgb;
  std::uint8_t group_rgb[3];
  double registration_value;
  float rgb[3];
  std::uint32_t signature;
  // The first ink entries of the paint live in the record (a paint of up to four inks is one
  // allocation); a stored entry is in use while its bit of entries_used is set. An entry stays in
  // the list of the paint that made it.
  SOLID_ENTRY entries_store[4];
  std::uint8_t entries_used;
};

inline SOLID* SOLID_of(PAINT* p) { return reinterpret_cast<SOLID*>(p); }

OBJ_PCLASS* SOLID_init_class();
PAINT* SOLID_new();
PAINT* SOLID_copy(PAINT* paint);
PAINT* SOLID_copy_scaled(PAINT* paint, double factor);
PAINT* SOLID_copy_opaque(PAINT* paint);
PAINT* SOLID_blend(PAINT* a, PAINT* b, double t);
PAINT* SOLID_new_registration(double tint, OBJ* object);
// A new SOLID paint of the inks at the level with its level override on (a registration paint).
inline PAINT* SOLID_new_for_level(double level, OBJ* object) { return SOLID_new_registration(level, object); }
// A paint handle on a new SOLID paint holding the ink at the tint (a common case).
PAINT_HANDLE* SOLID_new_handle(INK* ink, double tint);
// The paint's colour in its page group's RGB space (three values from 0 to 1); the getter
// answers 0 when the paint has none.
void SOLID_set_group_rgb(PAINT* paint, const double* rgb);
int SOLID_group_rgb(PAINT* paint, double* rgb);

SOLID_ENTRY* SOLID_entry_new(INK* ink, double tint, int into_database);
// An ink entry of a solid paint: the ink at the fraction, with the flag into_database.
inline SOLID_ENTRY* INKENTRY_new(INK* ink, double fraction, int flag) { return SOLID_entry_new(ink, fraction, flag); }
SOLID_ENTRY* SOLID_entry_copy(const SOLID_ENTRY* entry);
SOLID_ENTRY* SOLID_entry_copy_into_database(const SOLID_ENTRY* entry);
void SOLID_entry_free(SOLID_ENTRY** entry);
int SOLID_entry_size(const SOLID_ENTRY* entry);

int SOLID_size(PAINT* paint);
int SOLID_is_transparent(PAINT* paint);
int SOLID_equal(PAINT* a, PAINT* b);
std::uint32_t SOLID_cmyk_signature(PAINT* paint);
// A value that two paints SOLID_equal calls equal always share (for an index of candidates;
// equality itself is still SOLID_equal).
std::uint64_t SOLID_equality_key(PAINT* paint);
int SOLID_same_tints(PAINT* a, PAINT* b);
int SOLID_same_opacity(PAINT* a, PAINT* b);
int SOLID_same_inks(PAINT* a, PAINT* b);
// Two solid paints alike within the tolerance: every ink of each is in the other, and for every
// ink a value above 0.0001 in one differs by at most the tolerance from the other's, a value of
// at most 0.0001 stays at most 0.0001 in the other (both ways). 0 when either is null.
int SOLID_similar(PAINT* a, PAINT* b, double tolerance);
int SOLID_has_ink(PAINT* paint, const INK* ink);
double SOLID_tint_of(PAINT* paint, const INK* ink);
inline double SOLID_ink_value(PAINT* paint, const INK* ink) { return SOLID_tint_of(paint, ink); }
INK* SOLID_dominant_ink(PAINT* paint);
INK* SOLID_single_full_ink(PAINT* paint);
inline INK* SOLID_single_ink(PAINT* paint) { return SOLID_single_full_ink(paint); }
int SOLID_is_empty(PAINT* paint);
int SOLID_is_blank_0x200(PAINT* paint);
int SOLID_is_all_technical(PAINT* paint);
int SOLID_uses_separation(PAINT* paint, SEP_RECORD* separation);
int SOLID_is_registration(PAINT* paint);
int SOLID_ink_count(PAINT* paint);
// The i-th entry, null past the end.
SOLID_ENTRY* SOLID_entry(PAINT* paint, int index);
inline PAINT* SOLID_mix(PAINT* a, PAINT* b, double t) { return SOLID_blend(a, b, t); }

void SOLID_add_ink(PAINT* paint, INK* ink, double tint);
// The inks added in turn as SOLID_add_ink adds each (a tint already there is summed), with one
// change notification at the end (none for no ink).
void SOLID_add_inks(PAINT* paint, int count, INK* const* inks, const double* tints);
// A new SOLID paint of the one ink at full tint (the caller owns it).
inline PAINT* INK_process_paint(INK* ink) {
  PAINT* paint = SOLID_new();
  if (ink) SOLID_add_ink(paint, ink, 1.0);
  return paint;
}
inline void SOLID_put_ink(PAINT* paint, INK* ink, double tint) { SOLID_add_ink(paint, ink, tint); }
// Each ink of the other solid added (SOLID_add_ink: a tint already there is summed) at its tint
// times the weight.
void SOLID_add_weighted(PAINT* paint, PAINT* other, double weight);
void SOLID_add_ink_max(PAINT* paint, INK* ink, double tint);
void SOLID_add_max_scaled(PAINT* paint, PAINT* other, double factor);
void SOLID_add_missing_inks(PAINT* paint, PAINT* other);
void SOLID_set_ink_ex(PAINT* paint, INK* ink, double tint, int by_equality);
inline void SOLID_set_ink(PAINT* paint, INK* ink, double tint) { SOLID_set_ink_ex(paint, ink, tint, 0); }
void SOLID_replace_ink(PAINT* paint, INK* old_ink, INK* new_ink);
void SOLID_remove_ink(PAINT* paint, INK* ink);
void SOLID_map_inks(PAINT* paint, INK* (*map)(INK*));
void SOLID_set_inks_from(PAINT* paint, PAINT* other);
// A vignette stop's solid taking another solid's ink entries: the same call.
inline void SOLID_set_colour(PAINT* solid, PAINT* colour) { SOLID_set_inks_from(solid, colour); }
void SOLID_register_inks(PAINT* paint);
void SOLID_clear_tints(PAINT* paint);
inline void PAI_solid_set_zero(PAINT* solid) { SOLID_clear_tints(solid); }
// 1 when the solid has inks and every one is at 0 percent.
int PAI_solid_all_zero(PAINT* solid);
void SOLID_set_registration(PAINT* paint, int flag);
// The same through a handle: its SOLID, or every stop of its VIGNET.
void SOLID_set_registration(PAINT_HANDLE* handle, int flag);
void SOLID_set_registration_value(PAINT* paint, double value);
void SOLID_mark_inks_used(PAINT* paint);
void SOLID_mark_separations(PAINT* paint);
void SOLID_ink_changed(PAINT* paint, INK* ink);
void SOLID_separation_changed(PAINT* paint, SEP_RECORD* separation);
void SOLID_free(PAINT** paint);
void SOLID_print(PAINT* paint, int indent);
