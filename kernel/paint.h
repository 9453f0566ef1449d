// Paints and paint handles. A paint (kind-4 kernel record) says what colour an attribute lays
// down; attributes hold paint handles (kind-1 records that own exactly one paint), so a paint
// can be replaced under every attribute at once. The generic paint operations dispatch through
// the paint's class, or for composite paints apply themselves to the parts.
#pragma once

#include <cstdint>

#include "superclass.h"

struct PAINT_HANDLE;
struct INK;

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
  PAI_FIXED = 0x4000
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
void PAI_copy_state(PAINT* destination, const PAINT* source);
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
int PAI_size(PAINT* paint);

PAINT_HANDLE* PAI_handle_new(PAINT* paint);
PAINT_HANDLE* PAI_handle_copy(PAINT_HANDLE* handle);
void PAI_handle_delete(PAINT_HANDLE** handle);
PAINT* PAI_handle_solid(PAINT_HANDLE* handle);
PAINT* PAI_handle_vignette(PAINT_HANDLE* handle);
int PAI_handle_is_transparent(PAINT_HANDLE* handle);
int PAI_handle_is_changed(PAINT_HANDLE* handle);
int PAI_handle_is_marked(PAINT_HANDLE* handle);
int PAI_handle_in_separation(PAINT_HANDLE* handle, int separation);
int PAI_handle_equal(PAINT_HANDLE* a, PAINT_HANDLE* b);
int PAI_handle_size(PAINT_HANDLE* handle);
void PAI_handle_changed(PAINT_HANDLE* handle);
void PAI_handle_mark(PAINT_HANDLE* handle);
void PAI_handle_unmark(PAINT_HANDLE* handle);
void PAI_handle_mark_inks_used(PAINT_HANDLE* handle);
void PAI_handle_refresh_inks(PAINT_HANDLE* handle);
void PAI_handle_activate(PAINT_HANDLE* handle);
void PAI_handle_print(PAINT_HANDLE* handle, int depth);
void PAI_handle_set_ink_level(PAINT_HANDLE* handle, INK* ink, double level);
void PAI_handle_remove_ink(PAINT_HANDLE* handle, INK* ink);
void PAI_handle_replace_ink(PAINT_HANDLE* handle, INK* old_ink, INK* new_ink);
void PAI_handle_map_inks(PAINT_HANDLE* handle, INK* (*map)(INK*));
void PAI_handle_notify_users(PAINT_HANDLE* handle, int level);
void PAI_handle_notify_changed(PAINT_HANDLE* handle);
// Swaps in *paint; the old paint comes back through the address.
void PAI_handle_replace_paint(PAINT_HANDLE* handle, PAINT** paint);
// Replaces the paint; the old one is deleted unless the undo logger records or replays.
void PAI_handle_set_paint(PAINT_HANDLE* handle, PAINT* paint);
void PAI_handle_assign(PAINT_HANDLE* handle, PAINT_HANDLE* other);
void PAI_handle_set_parts_owner(PAINT_HANDLE* handle);
inline int PAI_equal(PAINT_HANDLE* a, PAINT_HANDLE* b) { return PAI_handle_equal(a, b); }
// 1 when both paints have one class and the class's equality says so.
int PAINT_equal(PAINT* a, PAINT* b);
// Lists of handles (kernel record lists: a handle's two reserved words are its list links).
struct KLIST;
KLIST* PAI_handle_list_copy(KLIST* list);
void PAI_handle_list_changed(KLIST* list);
void PAI_handle_list_delete(KLIST** list);
// The paint the kernel edits now (a replacement of its paint is reported to the paint tools).
void PAI_set_current_handle(PAINT_HANDLE* handle);
