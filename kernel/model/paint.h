// Paints and paint handles. A paint (kind-4 kernel record) says what colour an attribute lays
// down; attributes hold paint handles (kind-1 records that own exactly one paint), so a paint
// can be replaced under every attribute at once. The generic paint operations dispatch through
// the paint's class, or for composite paints apply themselves to the parts.
#pragma once

#include <cstdint>

#include "model/superclass.h"

struct PAINT_HANDLE;
struct INK;
struct OBJ;
struct SOLID_ENTRY;

struct PAINT {
  KREC hdr;
  char* name;
  PAINT_HANDLE* mother;
  PAINT_HANDLE* owner;
  PAINT_HANDLE* composite;  // for a part of a composite paint: the composite's handle
  std::int32_t use_count;
  std::int32_t flags;
  std::uint8_t separation_mask;
  std::uint8_t ink_set;
  std::uint64_t class_data[8];  // zeroed at creation, used by the paint's class
};
// The paint lets go of the paint it stood for (its mother link).
inline void PAI_release_links(PAINT* paint) {
  if (paint) paint->mother = nullptr;
}

enum : std::int32_t {
  PAI_REFERENCED = 0x1,
  PAI_MARK_PLUS = 0x4,
  PAI_MARK_X = 0x8,
  PAI_USED = 0x10,
  PAI_CHANGED = 0x20,
  PAI_CLASSIFIED = 0x40,
  PAI_PREPARED = 0x100,
  PAI_OPAQUE_INK = 0x200,
  PAI_TECHNICAL_INK = 0x400,
  PAI_NO_PREPARE = 0x2000,
  PAI_FIXED = 0x4000,
  // A SOLID copied from the first stop of a vignette paint, which a character of an older
  // native file painted in.
  PAI_STOP_COPY = 0x8000
};

struct PAINT_HANDLE {
  KREC hdr;
  void* reserved[2];
  PAINT* paint;
};

inline OBJ_PCLASS* PAI_class(const PAINT* p) { return reinterpret_cast<OBJ_PCLASS*>(p->hdr.cls); }

// The two paint classes of the set-up; their own modules fill the slots.
OBJ_PCLASS* PAI_init_solid_class();
OBJ_PCLASS* PAI_init_vignette_class();

void PAI_init(PAINT* paint, OBJ_PCLASS* cls);
PAINT* PAI_copy(PAINT* paint);
// Every live paint whose mother link names one of the handles (which are about to be deleted)
// loses that link, so no paint keeps standing for a freed paint-table slot. The selection
// forgets the handles first (and what leads to them through those links).
void PAI_forget_mothers(PAINT_HANDLE* const* handles, int count);
void PAI_copy_state(PAINT* destination, const PAINT* source);
// Gives the paint (and each part of a composite) the settings of another paint, beside its
// colours: its ink set and its fixed and no-prepare flags.
void PAI_copy_settings(PAINT* paint, const PAINT* from);
void PAI_delete(PAINT** paint);
void PAI_print(PAINT* paint, int indent);
// Clears the derived marks (0x1842), sets the changed flag and sends message 199.
void PAI_changed(PAINT* paint);
int PAI_is_transparent(PAINT* paint);
void PAI_mark_inks(PAINT* paint);
void PAI_mark_separations(PAINT* paint);
void PAI_map_inks(PAINT** paint, INK* (*map)(INK*));
void PAI_remove_ink(PAINT** paint, INK* ink);
void PAI_replace_ink(PAINT** paint, INK* old_ink, INK* new_ink);
// The memory size of the paint by its class; 0 when the class gives none (a size report only).
int PAI_size(PAINT* paint);
// A copy whose opacity (a composite: every part's) is multiplied by factor.
PAINT* PAI_scaled_copy(PAINT* paint, double factor);
// A copy with opacity 1; a composite whose parts are solids of one colour gives an opaque copy
// of its first part.
PAINT* PAI_opaque_copy(PAINT* paint);
// Every SOLID leaf of a receives, at tint 0, the inks of every SOLID leaf of b it lacks.
void PAI_merge_inks(PAINT* a, PAINT* b);
// The ink's tint: in a SOLID paint (0 when absent), the largest over a composite's parts.
double PAI_ink_tint(PAINT* paint, const INK* ink);

PAINT_HANDLE* PAI_handle_new(PAINT* paint);
PAINT_HANDLE* PAI_handle_copy(PAINT_HANDLE* handle);
PAINT_HANDLE* PAI_new_solid_handle();
PAINT_HANDLE* PAI_new_solid_handle_with_ink(INK* ink);
// A copy whose every ink entry (of every SOLID leaf) stands at level.
PAINT_HANDLE* PAI_handle_copy_at_level(PAINT_HANDLE* handle, double level);
PAINT_HANDLE* PAI_handle_opaque_copy(PAINT_HANDLE* handle);
inline PAINT_HANDLE* PAI_handle_opaque(PAINT_HANDLE* handle) { return PAI_handle_opaque_copy(handle); }
inline PAINT_HANDLE* PAI_handle_scaled(PAINT_HANDLE* handle, double factor) {
  return PAI_handle_new(handle && handle->paint ? PAI_scaled_copy(handle->paint, factor) : nullptr);
}
inline PAINT_HANDLE* PAI_new_ink_handle(INK* ink) { return PAI_new_solid_handle_with_ink(ink); }
void PAI_handle_delete(PAINT_HANDLE** handle);
PAINT* PAI_handle_solid(PAINT_HANDLE* handle);
PAINT* PAI_handle_vignette(PAINT_HANDLE* handle);
int PAI_handle_is_transparent(PAINT_HANDLE* handle);
int PAI_handle_is_changed(PAINT_HANDLE* handle);
int PAI_handle_is_marked(PAINT_HANDLE* handle);
int PAI_handle_in_separation(PAINT_HANDLE* handle, int separation);
int PAI_handle_equal(PAINT_HANDLE* a, PAINT_HANDLE* b);
int PAI_handle_uses_ink(PAINT_HANDLE* handle, const INK* ink);
// A SOLID paint's ink of highest level (the first on ties, null when every level is 0); a
// composite's common answer of its parts, null when they differ.
INK* PAI_handle_main_ink(PAINT_HANDLE* handle);
int PAI_handle_is_empty_solid(PAINT_HANDLE* handle);
// The level override of a SOLID paint; a composite has it when every part has it.
int PAI_handle_has_level(PAINT_HANDLE* handle);
// Classifies a SOLID paint's inks once (0x200 opaque, 0x400 technical, then 0x40); bit 0x400.
int PAI_handle_has_technical_ink(PAINT_HANDLE* handle);
inline int PAI_handle_has_technical(PAINT_HANDLE* handle) { return PAI_handle_has_technical_ink(handle); }
int PAI_handle_all_levels_zero(PAINT_HANDLE* handle);
// The ink of a SOLID paint holding one ink at full strength, else null.
INK* PAI_handle_single_ink(PAINT_HANDLE* handle);
inline INK* PAI_first_ink(PAINT_HANDLE* handle) { return PAI_handle_single_ink(handle); }
// The same test on a paint itself (null for none and for paints that are not SOLID).
INK* PAI_single_ink(PAINT* paint);
void PAI_handle_set_level_override(PAINT_HANDLE* handle, int on);
void PAI_handle_set_override_level(PAINT_HANDLE* handle, double level);
// A level override on: the paint becomes the override paint of the highest printing level of
// its inks (technical inks left out unless technical separations print); 1 when it changed.
int PAI_handle_apply_level(PAINT_HANDLE* handle, OBJ* object);
// The paint's derived flags brought up to date from its inks (the class's flag update: ink
// flags, display colour, a composite's parts and ramps); nothing for a class without one.
void PAI_handle_propagate(PAINT_HANDLE* handle);
int PAI_handle_size(PAINT_HANDLE* handle);
void PAI_handle_changed(PAINT_HANDLE* handle);
void PAI_handle_mark(PAINT_HANDLE* handle);
void PAI_handle_unmark(PAINT_HANDLE* handle);
void PAI_handle_mark_inks_used(PAINT_HANDLE* handle);
void PAI_handle_refresh_inks(PAINT_HANDLE* handle);
void PAI_handle_activate(PAINT_HANDLE* handle);
void PAI_handle_print(PAINT_HANDLE* handle, int depth);
void PAI_handle_set_ink_level(PAINT_HANDLE* handle, INK* ink, double level);
inline void PAI_handle_add_ink(PAINT_HANDLE* handle, INK* ink, double tint) {
  PAI_handle_set_ink_level(handle, ink, tint);
}
void PAI_handle_remove_ink(PAINT_HANDLE* handle, INK* ink);
void PAI_handle_replace_ink(PAINT_HANDLE* handle, INK* old_ink, INK* new_ink);
void PAI_handle_map_inks(PAINT_HANDLE* handle, INK* (*map)(INK*));
// The attributes of the current document that use the handle (a new pointer list).
struct SGL;
SGL* PAI_users(PAINT_HANDLE* handle);
// The users drop their derived objects and copy their masks down; then message 202 {handle,
// level}.
void PAI_handle_notify_users(PAINT_HANDLE* handle, int level);
// Before a paint's ink entries change: its users drop what they derived from it.
inline void PAI_prepare_change(PAINT_HANDLE* handle, int mode) { PAI_handle_notify_users(handle, mode); }
void PAI_handle_notify_changed(PAINT_HANDLE* handle);
// Swaps in *paint; the old paint comes back through the address.
void PAI_handle_replace_paint(PAINT_HANDLE* handle, PAINT** paint);
// Replaces the paint; the old one is deleted unless the undo logger records or replays.
void PAI_handle_set_paint(PAINT_HANDLE* handle, PAINT* paint);
// The same for a handle made just now, which no attribute can use yet: the users are told (message
// 202) without the search of the document for them, which would find none.
void PAI_handle_set_paint_of_new(PAINT_HANDLE* handle, PAINT* paint);
void PAI_handle_assign(PAINT_HANDLE* handle, PAINT_HANDLE* other);
void PAI_handle_set_parts_owner(PAINT_HANDLE* handle);
inline int PAI_equal(PAINT_HANDLE* a, PAINT_HANDLE* b) { return PAI_handle_equal(a, b); }
// 1 when both paints have one class and the class's equality says so.
int PAINT_equal(PAINT* a, PAINT* b);
// A new entry of a SOLID paint for the same ink and level.
SOLID_ENTRY* PAI_ink_entry_copy(const SOLID_ENTRY* entry);
// Lists of handles (kernel record lists: a handle's two reserved words are its list links).
struct KLIST;
KLIST* PAI_handle_list_copy(KLIST* list);
KLIST* PAI_handle_list_opaque_copy(KLIST* list);
void PAI_handle_list_changed(KLIST* list);
inline void PAI_handles_changed(KLIST* list) { PAI_handle_list_changed(list); }
void PAI_handle_list_delete(KLIST** list);
// The paint the kernel edits now (a replacement of its paint is reported to the paint tools).
void PAI_set_current_handle(PAINT_HANDLE* handle);
