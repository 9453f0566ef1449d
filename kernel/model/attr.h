// Attributes (ATTR) and their chains, and the paint reference (PAINTREF) that fill and stroke
// attributes carry and that serves as an object's transparency group.
#pragma once

#include <cstdint>

#include "model/object.h"
#include "model/superclass.h"

struct PAINT_HANDLE;
struct VIG;

struct ATTR {
  KREC hdr;            // hdr.serial is the attribute number, hdr.own the first sub-attribute
  std::int32_t state;  // bit 0 active, bit 1 attached
  ATTR* previous;
  ATTR* next;
  void* owner;  // the object, or for sub-attributes the attribute
};

enum { ATTR_ACTIVE = 0x1, ATTR_ATTACHED = 0x2 };

// A paint reference owns its paint handle (and so its paint), its geometric vignette, its
// alpha vignette and its cache: four property bytes (-1 not computed yet, 0 known false; the
// first two are the positions of the derived objects) and the two derived objects. Every
// change of the paint, the vignette or the flags empties the cache.
struct PAINTREF {
  PAINT_HANDLE* paint;
  void* vignette;
  float opacity;
  void* alpha_vignette;
  std::uint32_t flags;  // low byte blend mode; the bits below
  std::int8_t position_state[2];
  std::int8_t property_state[2];
  OBJ* derived[2];
};

// The flag bits. 0x400, 0x800 and 0x1000 each carry several names: the attribute model calls
// 0x400 isolated and 0x800 knockout; the paint tools call 0x400 the blend override; the group
// references call 0x800 the inheritable group flag and 0x1000 implicit (the reference exists
// only to carry 0x800).
enum : std::uint32_t {
  PAINTREF_BLEND_MASK = 0xFF,
  PAINTREF_ALPHA_IS_SHAPE = 0x100,
  PAINTREF_OVERPRINT = 0x200,
  PAINTREF_ISOLATED = 0x400,
  PAINTREF_BLEND_OVERRIDE = 0x400,
  PAINTREF_KNOCKOUT = 0x800,
  PAINTREF_GROUP_FLAG = 0x800,
  PAINTREF_GROUP_IMPLICIT = 0x1000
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

// ---------------------------------------------------------------- paint references
// The initial state (no paint, no vignettes, opacity 1, blend 0, flags clear, cache empty)
// without freeing anything: for fresh memory.
void PAINTREF_reset(PAINTREF* reference);
inline void PAINTREF_init(PAINTREF* reference) { PAINTREF_reset(reference); }
// A heap record in the initial state.
PAINTREF* PAINTREF_new();
// PAINTREF_new then PAINTREF_assign.
PAINTREF* PAINTREF_new_copy(const PAINTREF* source);
inline PAINTREF* PAINTREF_copy(const PAINTREF* source) { return PAINTREF_new_copy(source); }
// Frees the vignettes and the cache and clears them; paint, opacity and flags stay.
void PAINTREF_free_contents(PAINTREF* reference);
// Frees everything the reference owns (its handle too) and puts it into the initial state.
void PAINTREF_clear(PAINTREF* reference);
inline void PAINTREF_release(PAINTREF* reference) { PAINTREF_clear(reference); }
// Frees a heap record with its contents and clears the pointer.
void PAINTREF_delete(PAINTREF** reference);
// Takes the handle over (the previous one is deleted) and empties the cache.
void PAINTREF_set_paint(PAINTREF* reference, PAINT_HANDLE* handle);
// Deletes the derived objects; every property byte back to not computed.
void PAINTREF_empty_cache(PAINTREF* reference);
// For the first two cache bytes: an unknown destination byte becomes 0 when the source's is 0.
void PAINTREF_merge_cache(PAINTREF* destination, const PAINTREF* source);
// Per position, a state of not yet computed becomes none when the source's state is none.
inline void PAINTREF_take_position_states(PAINTREF* destination, const PAINTREF* source) {
  PAINTREF_merge_cache(destination, source);
}
// 1 when the opacity is below 1, the alpha vignette (unless ignored) has an end below 1, or
// the paint is transparent; 0 for null.
int PAINTREF_has_transparency_opt(const PAINTREF* reference, int ignore_alpha_vignette);
inline int PAINTREF_has_transparency(const PAINTREF* reference) { return PAINTREF_has_transparency_opt(reference, 0); }
inline int PAINTREF_is_transparent(const PAINTREF* reference, int ignore_alpha_vignette) {
  return PAINTREF_has_transparency_opt(reference, ignore_alpha_vignette);
}
inline int PAINTREF_is_transparent_strict(const PAINTREF* reference, int strict) {
  return PAINTREF_has_transparency_opt(reference, strict);
}
inline int PAINTREF_is_transparent_ex(const PAINTREF* reference, int ignore_alpha_vignette) {
  return PAINTREF_has_transparency_opt(reference, ignore_alpha_vignette);
}
// 1 when the blend mode is not normal or the overprint flag is set.
int PAINTREF_has_blend_or_overprint(const PAINTREF* reference);
// 2 for the normal blend mode and for modes 2 and 4 without overprint, 1 for modes 1 and 3
// without overprint, else 0.
int PAINTREF_blend_class(const PAINTREF* reference);
inline int PAINTREF_compositing_level(const PAINTREF* reference) { return PAINTREF_blend_class(reference); }
int ATTR_is_transparent(ATTR* attribute);
// A CT object whose definition carries an alpha channel (an extra channel without the FA1 flag).
int CTOBJ_definition_has_alpha(OBJ* object);
int ATTR_is_transparent_ex(ATTR* attribute, int ignore_alpha_vignette);
// The paint changes across the area: a geometric vignette, an alpha vignette not ignored or a
// composite paint.
int PAINTREF_varies(const PAINTREF* reference, int ignore_alpha_vignette);
inline int PAINTREF_is_varying(const PAINTREF* reference, int ignore_alpha_vignette) {
  return PAINTREF_varies(reference, ignore_alpha_vignette);
}
// The paint itself changes across the area (a geometric vignette or a composite paint).
int PAINTREF_has_varying_paint(const PAINTREF* reference);
// The paint is a vignette paint whose parts are not of one colour.
int PAINTREF_has_varying_vignette(const PAINTREF* reference);
// 1 for an alpha vignette (unless ignored) of two opacities, 1 more for a vignette paint whose
// parts are not of one colour.
int PAINTREF_count_variations(const PAINTREF* reference, int ignore_alpha_vignette);
// The vignette description of the paint for its owner: a copy of the geometry of a vignette
// paint that is not of one colour (left out in group form: a group's paint reference paints
// nothing), and a copy of the geometry of an alpha vignette whose two opacities differ (left out
// when an opacity list stands in for it, has_list), each resolved on the owner's control points
// (copied as they are without an owner). kind receives bit 1 for the paint's vignette and bit 2
// for the opacity vignette. 0, with null copies and kind 0, when there is nothing to describe.
// The caller deletes the copies (VIG_delete).
int PAINTREF_get_vignette_info(const PAINTREF* reference, OBJ* owner, VIG** vignette, VIG** second, int* kind,
                               int group_form, int has_list);
// As ATTR_is_transparent_ex with PAINTREF_varies.
int ATTR_varies(ATTR* attribute, int ignore_alpha_vignette);
inline int ATTR_is_varying(ATTR* attribute, int ignore_alpha_vignette) {
  return ATTR_varies(attribute, ignore_alpha_vignette);
}
// PAINTREF_count_variations of the attribute's paint reference.
int ATTR_varying_parts(ATTR* attribute, int ignore_alpha_vignette);
inline int ATTR_count_variations(ATTR* attribute, int ignore_alpha_vignette) {
  return ATTR_varying_parts(attribute, ignore_alpha_vignette);
}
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
// The object derived for a paint position (0 display, 1 output) of the attribute: built on the
// first request by the owner class's derived_object operation and kept in the paint reference
// (which owns it) for every position the builder says it serves; null when the position needs
// none (no paint reference, no graphic owner, no operation, or the operation made nothing).
// With keep_derived nothing is built: 0 when the position was never computed, else 1.
int ATTR_derived_for_position(ATTR* attribute, int position, OBJ** out, int keep_derived);
// The object the attribute resolves to: its derived object for the output position (for
// example a blend expanded into objects for the attribute), or null. The paint reference keeps
// it; callers read it and never delete it.
OBJ* ATTR_resolve(ATTR* attribute);
int ATTR_has_blend_or_overprint(ATTR* attribute);
int ATTR_is_simple(ATTR* attribute);
int ATTR_blend_class(ATTR* attribute);
int ATTR_uses_paint_handle(ATTR* attribute, PAINT_HANDLE* handle);
inline int ATTR_uses_paint(ATTR* attribute, PAINT_HANDLE* handle) { return ATTR_uses_paint_handle(attribute, handle); }
void ATTR_paint_changed(ATTR* attribute, int mark_paint);
// Completes an attribute whose references were filled in or replaced (a vignette copied into
// its paint reference): the objects and position states cached from the old references are
// dropped and the class is told that its paint changed (the paint itself is not marked).
void ATTR_complete(ATTR* attribute);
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
inline void OBJ_remove_attribute(OBJ*, ATTR* attribute) { ATTR_remove_and_delete(attribute); }
