// Object tools shared by the document builder, the renderer, the exporters and the geometry
// operations: attribute look-up and copying, expanded forms, predicates, object lists, pattern
// expansion into tiles, ink replacement in an object tree and key-line extraction; the pattern
// lattice (PAT_*) and the generic paint operations that dispatch through the paint classes.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct ATTR;
struct PTRA;
struct INK;
struct PAINT;
struct PAINT_HANDLE;
struct PAINTREF;
struct SGL;
struct STROKE;
struct LWQ_TBitmap;

// ---------------------------------------------------------------- attribute access and copying
// The first attribute of that class, or null.
ATTR* OBJ_get_fillpaint(OBJ* object);
ATTR* OBJ_get_fillmask(OBJ* object);
ATTR* OBJ_get_strokepaint(OBJ* object);
ATTR* OBJ_get_runaround(OBJ* object);
inline ATTR* OBJ_find_fillmask(OBJ* object) { return OBJ_get_fillmask(object); }
// The paint references of the object's own attributes lose their paints, vignettes and caches
// (each back to the initial state); the attributes themselves stay.
void OBJ_clear_paints(OBJ* object);
// A group that a masking object has just moved into: its box and the displays of what it holds
// are brought up to date (the mask acts on the group's other children from now on).
void OBJ_update_mask_group(OBJ* group);
int OBJ_has_fillpaint(OBJ* object);
int OBJ_has_strokepaint(OBJ* object);
// The target's chain becomes a copy of the source's (through OBJ_set_attributes).
void OBJ_copy_attributes(OBJ* target, OBJ* source);
// The target's own chain is freed and replaced by a copy of the source's, each copied
// attribute owned by the target: no class hooks, no messages.
void OBJ_copy_attributes_raw(OBJ* target, OBJ* source);

// The module-wide prepared attribute edit (made on first use, owned by the module): callers set
// its template attribute and apply mask. OBJ_apply_prepared_edit sets it to match by class only
// with operation 4 (replace the next match or insert the template) and applies it over the
// subtree.
struct ATTR_EDIT;
ATTR_EDIT* OBJ_prepared_edit();
void OBJ_apply_prepared_edit(OBJ* object);

// ---------------------------------------------------------------- expanded forms
// The class's expanded form (made on demand, linked back to its source), or the object itself.
OBJ* OBJ_get_expanded(OBJ* object);
// The class's drop of its expanded form; classes without one recurse into their children.
void OBJ_drop_expanded(OBJ* object);

// ---------------------------------------------------------------- predicates
int OBJ_is_structural(const OBJ* object);  // PAGE, LAYER or GUIDE
int OBJ_is_image(OBJ* object);             // BMPOBJ, or CTOBJ of an image definition
// The resolution the object's rasterised alternates are made at (pixels per millimetre): the CT
// resolution of its document, of the current document when it has none, 12 without a document.
// A document's resolution of 0 or below is answered as it is: its callers render nothing then.
double OBJ_get_resolution(OBJ* object);
// The object as painted by the attribute, rendered into a new CT object at the object's
// resolution over its box snapped to the pixel grid (one separation per ink, with the shape as
// alpha); blend, overprint and the shape flag are left to the caller, the alpha vignette is kept
// only with the flag. Null when nothing can be rendered.
OBJ* OBJ_convert_for_paint(OBJ* object, ATTR* attribute, int keepAlpha);
int OBJ_is_qdo_like(const OBJ* object);
// A vignette of type 9 in the group reference or in a paint reference of the attributes.
int OBJ_has_type9_vignette(OBJ* object);
// Some object of the subtree passes the kernel's first or second selection test
// (OBJ_selection_test1, OBJ_selection_test2).
int OBJ_subtree_has_mark_a(OBJ* root);
int OBJ_subtree_has_mark_b(OBJ* root);
int OBJ_subtree_contains(OBJ* root, const OBJ* object);
// The alpha vignette's vignette has library contents (type 22) and some separation those
// contents use has no first ink or one that is not a process ink.
struct ALFVIG;
int ALFVIG_library_has_spot_inks(ALFVIG* alpha_vignette);
// The name searched by OBJ_has_name_tag (copied; null clears it).
void OBJ_set_search_name(const char* name);
// The object carries a TAG "name" whose text is the search name, both without regard to case.
int OBJ_has_name_tag(OBJ* object);

// ---------------------------------------------------------------- vignette completion
// The vignette modifier (VIGOBJ) that drives the attribute: for a VIGNET paint whose reference
// has no vignette, the first VIGOBJ among the siblings following the owner, then those following
// each ancestor, whose fill's VIGNET paint shares the paint's vignette record or is equal to the
// paint (PAINT_equal: attributes own copies of their paints); else null.
OBJ* ATTR_find_vigobj(ATTR* attribute);
// Unless a VIGOBJ drives it, a reference with a VIGNET paint and no vignette gets a copy of the
// paint's vignette, and the attribute is completed (ATTR_complete) whatever its paint.
void ATTR_fix_vignette(ATTR* attribute);
// ATTR_fix_vignette for every attribute of the subtree.
void OBJ_fix_vignettes(OBJ* object);
// The vignette modifier that masks the object: among the siblings following the object, then
// those following each ancestor, the first VIGOBJ without a FILLPAINT whose parameter block is
// set (the renderer pushes such a modifier as the group vignette modifier); else null.
OBJ* OBJ_find_masking_vigobj(OBJ* object);
// The modifier leaves the document and what it did stays: the modifier is taken out of its
// parent (deactivated and no longer attached when it hung in an attached tree), every vignette
// below root that takes its control points from it as global geometry (a paint reference's
// geometric vignette, the geometry of its alpha vignette, the stroke's alpha vignette) is
// resolved onto its owner's points (as VIG_copy_resolved resolves a copy), the renderer forgets it
// (VIGSTACK_reset_modifier) and it is deleted. The number of vignettes resolved; -1 for an
// object that is no VIGOBJ (nothing changes).
int OBJ_apply_vigobj(OBJ* modifier, OBJ* root);
// Every FILLMASK and STROKEMASK attribute of the siblings following the object and of those
// following each ancestor (a new pointer list).
SGL* OBJ_collect_mask_attributes(OBJ* object);
// Every attribute paint reference of the object and its descendants that holds a VIGNET paint
// without a geometric vignette of its own gets a copy of the paint's geometry.
void OBJ_prepare_vignette_paints(OBJ* object);
inline SGL* ATTR_masks_above(OBJ* object) { return OBJ_collect_mask_attributes(object); }
inline SGL* OBJ_clip_masks(OBJ* object) { return OBJ_collect_mask_attributes(object); }

// ---------------------------------------------------------------- object lists (pointer lists)
void OBJLIST_for_each(void (*function)(OBJ* object), SGL* list);
// A new list of the objects OBJ_collect finds with the predicate in each listed subtree.
SGL* OBJLIST_collect(SGL* list, int (*predicate)(OBJ* object));
// Some listed object is a contour in segment form, or a contour object holding one.
int OBJLIST_has_curves(SGL* list);
// The union of the tight boxes of the listed objects, skipping guides and, with a tag key
// (non-zero), objects carrying that tag; 0 when nothing was united or the union is empty.
int OBJLIST_bbox(SGL* list, LWQ_FBox* out, int tag = 0);
// The same as four floats xmin, xmax, ymin, ymax (the placement geometry's box order); 0 when
// the list gives no box.
inline int SGL_get_bbox(SGL* list, float* box) {
  LWQ_FBox b;
  if (!list || !box || !OBJLIST_bbox(list, &b)) return 0;
  box[0] = b.xmin, box[1] = b.xmax, box[2] = b.ymin, box[3] = b.ymax;
  return 1;
}
void OBJLIST_invalidate_bbox(SGL* list);
void OBJLIST_changed(SGL* list, int level);
void OBJLIST_set_state(SGL* list, int value);
// The end of an edit of the listed objects: with notify, the CT objects of the listed subtrees,
// when there are any, are reported to the proof window (PROOFWIN_edited_list) and to the
// selection-list hook; then every object takes the state (OBJLIST_set_state) and the native
// format layer is told that the edit ended (GRS_edit_end with notify as 0 or 1).
void OBJLIST_finish_edit(SGL* list, int notify, int value);
void OBJLIST_remove(SGL* list, OBJ* object);
// Moves the other list's cells to the end of the list and frees the other list's header.
void OBJLIST_append_list(SGL* list, SGL** other);
// Deletes every listed object, frees the list, clears the pointer.
void OBJLIST_delete_objects(SGL** list);
inline void OBJLIST_delete(SGL** list) { OBJLIST_delete_objects(list); }

// ---------------------------------------------------------------- pattern expansion, inks, key lines
// The object's pattern fill as vectors: a group of the tiles (copies of the pattern contents,
// each filled with a copy of the paint reference; contour tiles of the hatch kinds 1-5 joined
// into one contour object) followed by a copy of the object that masks them (a STROKEMASK with a
// copy of the stroke when the attribute strokes, else a FILLMASK). Without paint reference,
// definition or contents: a plain copy of the object.
OBJ* OBJ_expand_pattern(OBJ* object, ATTR* attribute, OBJ* definition, PAINTREF* paint, STROKE* stroke);
// Whether the attribute paints with a definition that is expanded into objects: a pattern
// definition (image definitions are placed, never expanded).
int ATTR_has_expandable_definition(ATTR* attribute);
// The object painted by the attribute's pattern definition as vectors (OBJ_expand_pattern with
// the attribute's paint reference and, for a stroke, its stroke parameters); null when the
// attribute paints with no pattern definition. The object is left as it is.
OBJ* OBJ_expand_definition_paint(OBJ* object, ATTR* attribute);
// The same for the object writers that hand only the object and the attribute: the attribute's
// pattern definition, paint reference and stroke; without a pattern definition or a paint
// reference a plain copy of the object.
OBJ* OBJ_expand_pattern(OBJ* object, ATTR* attribute);
// A bitmap object, or a placed image whose definition holds continuous-tone image data.
int OBJ_is_image_data(OBJ* object);
// Replaces the old ink by the new one in the paints of the attributes (with attributes set),
// the channel paints of CT objects and the group references, over the subtree.
void OBJ_replace_ink(OBJ* object, INK* old_ink, INK* new_ink, int attributes);
// The object painted by the attribute (the object with all its attributes when there is none)
// rasterised by the blend composer into a new CT object: one plane per separation the content
// needs (the separation of the table's first used ink, else of its first ink with one, when it
// needs none), at the document's CT resolution (12 without document) over the object's box
// snapped outward to the pixel grid, with an alpha plane when the attribute is transparent, the
// option as the render switch; placed by a translation to the snapped box's corner and filled
// with the nil paint. Kernel error 4398 ("objtools") when there is no separation or no image;
// the separation and exception modes come back on every path.
OBJ* OBJ_render_to_ct(OBJ* object, ATTR* attribute, int option);
// The same at a given resolution (pixels per millimetre); 0 or below: as OBJ_render_to_ct.
OBJ* OBJ_render_to_ct_at(OBJ* object, ATTR* attribute, int option, double resolution);
// The same into the separations given (one plane each, in their order) when the list holds any;
// else as OBJ_render_to_ct_at.
OBJ* OBJ_render_to_ct_into(OBJ* object, ATTR* attribute, int option, double resolution, PTRA* separations);
// A new contour object of copies of the contours of every object tagged with the name
// "Key Line", or null when there are none.
OBJ* OBJ_collect_key_lines(OBJ* root);
inline OBJ* OBJ_build_key_line_contour(OBJ* root) { return OBJ_collect_key_lines(root); }

// ---------------------------------------------------------------- spot opacity masks
// Converts the library contents of the alpha vignette's vignette into an equivalent contents
// object through the optional built-ins module (reso2_bltins): a copy of the contents, marked for
// conversion, is resolved under forced CMYK simulation with the options of the conversion
// ("ctresolution" twice the object's resolution, 24 when it is not above 0, the levels, "colortranslationmodel"
// "SoftMaskBlackBrenvo7" for model 2, else "SoftMaskBlackPDF", "clipboxstring" the object's
// box). The module's result becomes the vignette's library contents (a form of its own; the
// definition shared with other vignettes is left as it is) and the vignette's box is emptied,
// so its frame is the converted contents' own box. 1 when the contents were replaced;
// 0, the vignette unchanged, without contents, without the module or without a result.
int ALFVIG_flatten_library(OBJ* object, ATTR* attribute, ALFVIG* alpha_vignette, int model);

// ---------------------------------------------------------------- pattern lattice
// The lattice of a pattern definition: row step vstep, column step hstep, row shift row_shift.
struct PAT_tiles {
  OBJ* pattern;
  LWQ_FBox area;     // in pattern space
  LWQ_FBox content;  // the contents' box
  LWQ_TMatrix matrix;
  std::int64_t row, last_row, column, last_column;
  std::int32_t extra;  // one more row and column at the start for a turned or slanted matrix
};
// The anchor point of the pattern for the context object ((0, 0) for an empty anchor box).
LWQ_FPoint PAT_anchor(OBJ* pattern, OBJ* context);
// The pattern matrix followed by the translation to the anchor point.
void PAT_matrix(LWQ_TMatrix* out, OBJ* pattern, OBJ* context);
inline void PATDEF_placement_matrix(LWQ_TMatrix* out, OBJ* pattern, OBJ* painted) { PAT_matrix(out, pattern, painted); }
double PAT_tile_area(OBJ* pattern);
void PAT_tiles_begin(PAT_tiles* it, OBJ* pattern, OBJ* context, const LWQ_FBox* area);
inline void PATDEF_tile_iter(PAT_tiles* it, OBJ* pattern, OBJ* context, const LWQ_FBox* area) {
  PAT_tiles_begin(it, pattern, context, area);
}
// 1 and the next tile's matrix, 0 when done.
int PAT_tiles_next(PAT_tiles* it, LWQ_TMatrix* out);
std::int64_t PAT_tile_count(const PAT_tiles* it);
// The pattern's coverage in a one-bit bitmap: the tiles over the bitmap's area (its pixels
// mapped back through the device matrix, which maps user space to bitmap pixels), each tile's
// contents rendered into the bitmap through the tile's matrix followed by the device matrix.
// When there are more than four tiles per bitmap pixel the whole bitmap is set instead. 1 and
// the union of the boxes the tiles touched (inclusive: first and last column, first and last
// row; the full box when set whole); 0 when no tile touched the bitmap, for a pattern without
// contents or tiles, a singular device matrix or a null argument.
int PAT_render_coverage(OBJ* pattern, OBJ* context, LWQ_TBitmap* bitmap, const LWQ_TMatrix* device, int* x0, int* x1,
                        int* y0, int* y1);

// ---------------------------------------------------------------- generic paint operations
// Adds a tint of the ink (composite paints: to each of their parts).
void PAI_add_ink(PAINT** paint, INK* ink, double tint);
// The parts of a composite paint one by one; other paints have none.
struct PAI_SUB_ITER {
  PAINT* paint;
  std::int32_t index;
};
void PAI_sub_paints(PAI_SUB_ITER* it, PAINT** paint);
int PAI_sub_paints_next(PAI_SUB_ITER* it, PAINT_HANDLE** part);
