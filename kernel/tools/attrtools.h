// Attribute tools: how a paint reference paints (its transparency classified for the renderer
// and the exporters, references folded into one another, constant opacity moved into one
// carrier), the paint-mode codes of the old document format, the stroke record's tools and
// the attribute edits (find-and-replace records applied to attribute chains).
//
// Paint references own their paint handle (model/attr.h); where a result "takes the paint" of
// another reference it takes a copy of that handle.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "model/attr.h"
#include "model/paintattr.h"

struct VIG;
struct VIGPRO;
struct ALFVIG;

// ---------------------------------------------------------------- transparency

// The transparency kind of a reference painting object (which may be null):
//   0 opaque, 1 one constant opacity, 8 several constant opacities,
//   2 / 3 one alpha / paint vignette expressible as a standard shading, 6 / 7 the same with a
//   constant opacity, 4 an image-defined alpha mask, 9 a library (soft-mask) alpha, 5 anything
//   else. The out opacity (optional) receives the combined constant opacity.
int PAINTREF_transparency_kind(const PAINTREF* reference, OBJ* object, double* opacity);
// The parts of the classification one by one (every output optional): the paint kind of a
// VIGNET paint (1 one colour, 2 shading-expressible, 3 other), a constant opacity of the
// reference (1), the paint's own transparency (1 constant, 2 shading, 3 other), the alpha
// vignette's kind (1 constant, 2 shading or an image mask 0 to 1, 3 other, 4 library) and the
// combined constant opacity.
void PAINTREF_transparency_details(const PAINTREF* reference, OBJ* object, int* paint_kind, int* has_opacity,
                                   int* paint_transparency, int* alpha_kind, double* opacity);
// Varying sources: an alpha vignette whose ends differ (unless ignored), a VIGNET paint whose
// stops differ in opacity.
int PAINTREF_varying_count(const PAINTREF* reference, int ignore_alpha_vignette);
// The handle's paint is a VIGNET whose stops are not all of one colour.
int PAI_handle_is_colour_vignette(PAINT_HANDLE** handle);
// A VIGNET paint of several colours over an irregular (or type 7, 8, 9, 22) own vignette.
int PAINTREF_has_complex_colour_vignette(const PAINTREF* reference);
// A VIGNET paint of several opacities, or (unless paint_only) an alpha vignette of two ends,
// over an irregular (or type 7, 8, 9, 22) vignette.
int PAINTREF_needs_complex_vignette(const PAINTREF* reference, int paint_only);
// The geometric vignette that drives the reference's variation, as a copy the caller frees;
// the profile is a copy for a VIGNET paint and the alpha vignette's own (shared) record for an
// alpha vignette; 0 when nothing varies.
int PAINTREF_get_shape_vignette(const PAINTREF* reference, OBJ* object, VIG** vignette, VIGPRO** profile,
                                int* stop_count, int colour_only, int paint_only);
// Folds the source into the destination (the source's transparency, blend and override).
void PAINTREF_combine(PAINTREF* destination, const PAINTREF* source);
// Whether two references can be rendered as one.
int PAINTREF_can_merge(const PAINTREF* a, const PAINTREF* b, int force, int ignore_shape);
// Moves all constant opacity of the attribute's reference into one carrier chosen by the target
// kind: 6 the alpha vignette, 7 the paint, 8 the opacity; out starts from the initial state and
// is the caller's to clear. 0 for another kind or an attribute without paint reference.
int PAINTREF_split_transparency(ATTR* attribute, PAINTREF* out, int target_kind, int skip_alpha);
// An opaque copy of the reference of the target (a graphic object's own reference, or an
// attribute's, its owner then the object) into out, which starts from the initial state and is
// the caller's to clear: the opaque version of the paint, the blend and flags, a copy of the
// geometric vignette. When the reference is transparent and the box not empty, its opacity over
// the object is rendered at the resolution (pixels per millimetre) over the box snapped to the
// pixel grid and becomes out's alpha vignette (opacities 0 to 1, the image as definition, the
// snapped box as frame); a rendering that fails leaves out without it. 0 without a reference.
int PAINTREF_make_alpha_mask(void* target, LWQ_FBox* box, double resolution, PAINTREF* out);
int ATTR_make_alpha_mask(ATTR* attribute, LWQ_FBox* box, double resolution, PAINTREF* out);
// The object's opacity with the attribute rendered over the box (snapped to the pixel grid)
// into the alpha vignette: with blends the mask flag is set and the object and attribute give
// the coverage; on success the vignette's opacities become 0 and 1 and its geometric vignette
// takes the image's definition and the box as frame. 1 on success, 0 when nothing was rendered
// (the vignette unchanged; kernel errors of the rendering do not pass on).
int ALFVIG_render_mask(OBJ* object, ATTR* attribute, LWQ_FBox* box, double resolution, ALFVIG* vignette,
                       int with_blends);
inline int ALFVIG_render_mask_plain(OBJ* object, ATTR* attribute, LWQ_FBox* box, double resolution, ALFVIG* vignette) {
  return ALFVIG_render_mask(object, attribute, box, resolution, vignette, 0);
}
int ATTR_transparency_kind(ATTR* attribute, double* opacity);
// The renderer's four values of a reference's transparency (every output optional): the
// vignette kind V (the VIGNET paint's kind), the constant-opacity flag O, the vignette-stop kind
// S (the paint's own transparency) and the alpha-vignette kind A, as PAINTREF_transparency_details.
inline void PAINTREF_analyse(const PAINTREF* reference, OBJ* owner, int* v, int* o, int* s, int* a, double* factor) {
  PAINTREF_transparency_details(reference, owner, v, o, s, a, factor);
}
// A copy of the attribute with a fresh paint reference (opacity 1, no paint, no vignettes, flags
// cleared); null without attribute.
ATTR* ATTR_copy_fresh(ATTR* attribute);
// The attribute's opacity moved into the reference by kind 6 (the alpha vignette), 7 (the paint)
// or 8 (the opacity); with the flag a constant alpha vignette is folded in and dropped.
inline int PAINTREF_transfer_opacity(ATTR* attribute, PAINTREF* reference, int kind, int flag) {
  return PAINTREF_split_transparency(attribute, reference, kind, flag);
}
// The alpha vignette rendered as a soft mask of the object with the attribute over the box.
inline int PAINTREF_alpha_to_mask(OBJ* object, ATTR* attribute, LWQ_FBox* box, double resolution, ALFVIG* vignette) {
  return ALFVIG_render_mask(object, attribute, box, resolution, vignette, 0);
}
// The attribute's opacity and vignettes rendered into the reference (opaque paint, the rendered
// opacity as its alpha vignette).
inline int PAINTREF_convert_vignettes(ATTR* attribute, LWQ_FBox* box, double resolution, PAINTREF* reference) {
  return ATTR_make_alpha_mask(attribute, box, resolution, reference);
}
void ATTR_transparency_details(ATTR* attribute, int* paint_kind, int* has_opacity, int* paint_transparency,
                               int* alpha_kind, double* opacity);

// ---------------------------------------------------------------- old paint modes

// Blend mode and overprint to the old format's paint-mode code: normal 4 (6 with overprint),
// blend 1 0 (51), blend 2 7 (52), blends 3 to 39 b + 10 (b + 50). A blend of 40 or more has no
// code of its own (b + 10 would read back as another blend with overprint): it is written as
// the normal blend (4 or 6) with a warning.
int PMODE_from_blend(int blend, int overprint);
inline int PAINTREF_mode_code(int blend, int overprint) { return PMODE_from_blend(blend, overprint); }
// The blend of a code: -2 for an unknown code below 10.
int PMODE_to_blend(int code);
int PMODE_overprint(int code);
// The paint-mode names the text drawer and the paint tools use for the same codes.
inline int PAINTMODE_from_blend(int blend, int overprint) { return PMODE_from_blend(blend, overprint); }
inline int PAINTMODE_to_blend(int code) { return PMODE_to_blend(code); }
inline int PAINTMODE_overprint(int code) { return PMODE_overprint(code); }

// ---------------------------------------------------------------- strokes

// 1 when the stroke cannot be drawn by the plain outline path: per-point widths, a current
// gradient object (KRN_current_gradient) shaping the width, a stroke vignette, an alignment,
// or square caps on a dash with an empty length.
int STROKE_needs_general_engine(const STROKE* stroke, OBJ* object);
// Sets the kernel's stroke pipeline up for the stroke: half width scale / 2, join, cap, miter
// limit, flatness, the pen matrix and the dashes; STROKE_free_vignette_state ends it.
void STROKE_setup_engine(const STROKE* stroke, ATTR* attribute, OBJ* object, double scale, double flatness);
void STROKE_free_vignette_state();
inline void STROKE_setup(const STROKE* stroke, ATTR* attribute, OBJ* object, double width, double flatness) {
  STROKE_setup_engine(stroke, attribute, object, width, flatness);
}
inline void STROKE_end() { STROKE_free_vignette_state(); }

// ---------------------------------------------------------------- attribute edits

struct ATTR_EDIT {
  ATTR_EDIT* previous;
  ATTR_EDIT* next;
  ATTR* attribute;  // the template, owned
  std::int32_t operation;
  std::int32_t match;
  std::int32_t apply;
};

// The mask bits (one bit, one field, in both masks).
enum : std::int32_t {
  ATTR_EDIT_CLASS = 0x1,
  ATTR_EDIT_PAINT = 0x2,
  ATTR_EDIT_VIGNETTE = 0x4,
  ATTR_EDIT_OPACITY = 0x8,
  ATTR_EDIT_ALPHA_VIGNETTE = 0x10,
  ATTR_EDIT_BLEND = 0x20,
  ATTR_EDIT_ALPHA_IS_SHAPE = 0x40,
  ATTR_EDIT_OVERPRINT = 0x80,
  ATTR_EDIT_FLAG_400 = 0x100,
  ATTR_EDIT_FLAG_800 = 0x200,
  ATTR_EDIT_FLAG_1000 = 0x400,
  ATTR_EDIT_DEFINITION = 0x800,
  ATTR_EDIT_WIDTH = 0x2000,
  ATTR_EDIT_PEN = 0x4000,
  ATTR_EDIT_STROKE_VIGNETTE = 0x8000,
  ATTR_EDIT_MITER = 0x10000,
  ATTR_EDIT_CAP = 0x20000,
  ATTR_EDIT_JOIN = 0x40000,
  ATTR_EDIT_DASH = 0x80000,
  ATTR_EDIT_DASH_ADJUST = 0x100000,
  ATTR_EDIT_ALIGNMENT = 0x200000,
  ATTR_EDIT_RUNAROUND = 0x400000,
  ATTR_EDIT_RUNAROUND_DISTANCE = 0x800000,
  ATTR_EDIT_RUNAROUND_ALPHA = 0x1000000,
  ATTR_EDIT_RUNAROUND_ALPHA_VALUE = 0x2000000
};

// The operations: 0 replace the next match at or after the cursor, 1 delete every match, 2
// delete the next match, 3 replace every match, 4 replace the next match or insert the
// template, 5 insert the template.
enum : std::int32_t {
  ATTR_EDIT_REPLACE_NEXT = 0,
  ATTR_EDIT_DELETE_ALL = 1,
  ATTR_EDIT_DELETE_NEXT = 2,
  ATTR_EDIT_REPLACE_ALL = 3,
  ATTR_EDIT_REPLACE_OR_INSERT = 4,
  ATTR_EDIT_INSERT = 5
};

struct ATTR_EDIT_ITER {
  ATTR_EDIT* next;
  std::int32_t backward;
};

ATTR_EDIT* ATTR_EDIT_new();
// Frees an edit with its template (links are the caller's), and a whole list from its first.
void ATTR_EDIT_delete(ATTR_EDIT** edit);
void ATTR_EDIT_list_delete(ATTR_EDIT** first);
void ATTR_EDIT_insert_before(ATTR_EDIT* edit, ATTR_EDIT* new_edit);
// The bytes of a list (templates and records); inconsistent links raise 4297.
int ATTR_EDIT_list_size(ATTR_EDIT* first);
int ATTR_EDIT_touches_paint(const ATTR_EDIT* edit);
void ATTR_EDIT_iter_init(ATTR_EDIT_ITER* it, ATTR_EDIT* start, int backward);
int ATTR_EDIT_iter_next(ATTR_EDIT_ITER* it, ATTR_EDIT** out);
// The paint part of an edit applied to a paint reference (the template's reference the source).
void PAINTREF_apply_edit(PAINTREF* reference, const ATTR_EDIT* edit);
int ATTR_matches(ATTR* attribute, const ATTR_EDIT* edit);
void ATTR_apply_edit(OBJ* object, ATTR* cursor, const ATTR_EDIT* edit);
void OBJ_apply_attribute_edits(OBJ* object, ATTR_EDIT* first);
void OBJ_apply_attribute_edits_deep(OBJ* object, ATTR_EDIT* first);
void OBJ_insert_edit_template(OBJ* object, ATTR* cursor, const ATTR_EDIT* edit);
// An attribute without paint reference is copied; otherwise a new FILLPAINT (a STROKEPAINT for
// an attribute with a stroke) with the definition and a copy of the stroke, and a paint
// reference in the initial state.
ATTR* ATTR_copy_without_paint(ATTR* attribute);
// A new FILLPAINT with a copy of the attribute's paint reference and its definition.
ATTR* ATTR_fill_copy(ATTR* attribute);
