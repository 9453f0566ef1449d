// Attributes (ATTR) and their chains, and the paint reference (PAINTREF) that fill and stroke
// attributes carry and that serves as an object's transparency group.
#pragma once

#include <cstdint>

#include "model/object.h"
#include "model/superclass.h"

struct PAINT_HANDLE;

struct ATTR {
  KREC hdr;  // hdr.serial is the attribute number, hdr.own the first sub-attribute
  std::int32_t state;  // bit 0 active, bit 1 attached
  ATTR* previous;
  ATTR* next;
  void* owner;  // the object, or for sub-attributes the attribute
};

enum { ATTR_ACTIVE = 0x1, ATTR_ATTACHED = 0x2 };

struct PAINTREF {
  PAINT_HANDLE* paint;
  void* vignette;
  float opacity;
  void* alpha_vignette;
  std::uint32_t flags;  // low byte blend mode; 0x100 alpha is shape, 0x200 overprint, 0x400 isolated, 0x800 knockout
  std::int8_t position_state[2];
  OBJ* derived[2];
};

enum : std::uint32_t {
  PAINTREF_BLEND_MASK = 0xFF,
  PAINTREF_ALPHA_IS_SHAPE = 0x100,
  PAINTREF_OVERPRINT = 0x200,
  PAINTREF_ISOLATED = 0x400,
  PAINTREF_KNOCKOUT = 0x800
};

inline OBJ_ACLASS* ATTR_class(const ATTR* a) { return reinterpret_cast<OBJ_ACLASS*>(a->hdr.cls); }
inline ATTR* ATTR_sub_attributes(const ATTR* a) { return static_cast<ATTR*>(a->hdr.own); }

void ATTR_init(ATTR* attribute, OBJ_ACLASS* cls);
PAINTREF* ATTR_get_paint_ref(ATTR* attribute);
void* ATTR_get_definition_ref(ATTR* attribute);
void* ATTR_get_stroke(ATTR* attribute);
int ATTR_is_mask(const void* attribute);
OBJ* ATTR_get_owner(ATTR* attribute);
int ATTR_size(ATTR* attribute);
void ATTR_print(ATTR* attribute, int depth);
void ATTR_print_header(ATTR* attribute, const char* class_name, int depth);

void ATTR_chain_iter_first(OBJ_ITER* it, ATTR* attribute);
void ATTR_chain_iter_last(OBJ_ITER* it, ATTR* attribute);
int ATTR_iter_next(OBJ_ITER* it, ATTR** out);
int ATTR_chain_paints(ATTR* first);

void ATTR_insert_after(ATTR* reference, ATTR* attribute);
void ATTR_insert_before(ATTR* reference, ATTR* attribute);
void ATTR_remove(ATTR* attribute);
void ATTR_remove_and_delete(ATTR* attribute);
void ATTR_remove_and_delete_cb(void* ignored, ATTR* attribute);
void ATTR_replace(ATTR* old_attribute, ATTR* new_attribute);
ATTR* ATTR_copy(ATTR* attribute);
ATTR* ATTR_copy_chain(ATTR* first);
void ATTR_copy_position_states(ATTR* destination, ATTR* source);
void ATTR_delete(ATTR** attribute);
// Deletes a whole chain (and the sub-chains).
void ATTR_delete_chain(ATTR** first);

void ATTR_set_active(ATTR* attribute, int on);
void ATTR_set_attached(ATTR* attribute, int on);
void ATTR_sync_with_owner(ATTR* attribute);

int PAINTREF_is_transparent(const PAINTREF* reference, int ignore_alpha_vignette);
int PAINTREF_blend_class(const PAINTREF* reference);
void PAINTREF_init(PAINTREF* reference);
PAINTREF* PAINTREF_new();
void PAINTREF_delete(PAINTREF** reference);
int ATTR_is_transparent(ATTR* attribute);
int ATTR_is_transparent_ex(ATTR* attribute, int ignore_alpha_vignette);
// The paint changes across the area: a geometric vignette, an alpha vignette not ignored or a
// composite paint.
int PAINTREF_varies(const PAINTREF* reference, int ignore_alpha_vignette);
// As ATTR_is_transparent_ex with PAINTREF_varies.
int ATTR_varies(ATTR* attribute, int ignore_alpha_vignette);
// 1 for an alpha vignette (unless ignored) of two opacities, 1 more for a vignette paint whose
// parts are not of one colour.
int ATTR_varying_parts(ATTR* attribute, int ignore_alpha_vignette);
// A CT object's attribute: whether its paint update reports anything; otherwise the paint's
// inks are refreshed and the answer is 1 for a blend-mode byte of 15 or more.
int ATTR_refresh_paint(ATTR* attribute);
// The vignettes of an attribute in their fixed order: the paint reference's geometric vignette,
// the geometry of its alpha vignette, the vignette of the stroke parameters; absent ones skipped.
struct STROKE;
struct VIG;
struct ATTR_VIG_ITER {
  PAINTREF* ref;
  STROKE* stroke;
  std::int32_t step;  // 0 to 3
};
void ATTR_vignette_iter_init(ATTR_VIG_ITER* it, ATTR* attribute);
int ATTR_vignette_iter_next(ATTR_VIG_ITER* it, VIG** out);
inline ATTR_VIG_ITER ATTR_vignette_iter(ATTR* attribute) {
  ATTR_VIG_ITER it;
  ATTR_vignette_iter_init(&it, attribute);
  return it;
}
inline int PAINTREF_vignette_iter_next(ATTR_VIG_ITER* it, VIG** out) { return ATTR_vignette_iter_next(it, out); }
// Deletes the derived objects of the paint reference; both positions are not computed yet.
void ATTR_reset_derived(ATTR* attribute);
int ATTR_has_blend_or_overprint(ATTR* attribute);
int ATTR_is_simple(ATTR* attribute);
int ATTR_blend_class(ATTR* attribute);
int ATTR_uses_paint_handle(ATTR* attribute, PAINT_HANDLE* handle);
inline int ATTR_uses_paint(ATTR* attribute, PAINT_HANDLE* handle) { return ATTR_uses_paint_handle(attribute, handle); }
void ATTR_paint_changed(ATTR* attribute, int mark_paint);
void ATTR_transform(ATTR* attribute, const LWQ_TMatrix* matrix, int pass_on, int parts);
// 1 when the paint is a VIGNET paint that is not closed (0 for every other paint).
int ATTR_paint_is_open_vignette(ATTR* attribute);
// Fits every vignette of the attribute to the box, or without a box to its owner's tight box
// (an empty box without owner).
void ATTR_fit_vignettes(ATTR* attribute, const LWQ_FBox* box);
// The step each attribute runs before its owner is transformed; a module above the kernel
// registers it (none by default).
void ATTR_set_prepare_change_hook(void (*hook)(ATTR* attribute));
void ATTR_prepare_change(ATTR* attribute);
// Resets the attribute counter (tests).
void ATTR_reset_counter_for_tests();
PAINTREF* PAINTREF_copy(const PAINTREF* reference);
inline void OBJ_remove_attribute(OBJ*, ATTR* attribute) { ATTR_remove_and_delete(attribute); }
