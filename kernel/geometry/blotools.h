// Blend-object tools: a blend turned into ordinary objects. Each in-between step gets its own
// attributes at its ratio (a vignette paint resolved to its colour there, a stroke width
// vignette to its width there); the vector expansion makes a group of the steps, each later
// step in front of the earlier ones as the renderer draws a blend, disjoint when asked or when
// the paint is transparent or blends (each step its area minus all later ones);
// the outline unites all step areas; the step lists feed the merge engine and the planar-map
// bridge. The raster expansion (an image of the whole blend by the blend composer) waits for
// the renderer's composers.
#pragma once

#include "model/blendobj.h"

struct ATTR;
struct PAINT;
struct PAINT_HANDLE;
struct OBJ;
struct SGL;

// A new attribute for one step: a copy of the attribute whose stroke width vignette is folded
// into the width (width x (s + (e - s) x)) and whose vignette paint is replaced by its colour at
// x (a SOLID colour's opacity moved into the paint reference's opacity).
ATTR* BLOTOOLS_attribute_at(ATTR* attribute, double x);
// A new FILLPAINT with the attribute's paint reference and definition, its vignette paint
// resolved at x as above.
ATTR* BLOTOOLS_fill_at(ATTR* attribute, double x);
// Copies the object's attributes at x onto the step: only STROKEPAINT attributes when stroke is
// 1, only the others when it is 0.
void BLOTOOLS_apply_attributes_at(OBJ* object, OBJ* step, double x, int stroke);
// The colour of a vignette paint at a ratio (clamped to 0..1): a new handle of the SOLID mixed
// from the two stops around it, with the vignette's settings; null for a paint that is not a
// vignette.
PAINT_HANDLE* PAINT_vignette_at(PAINT* vignette, double ratio);
// 1 unless the attribute's paint is a vignette paint.
int BLOTOOLS_paint_is_plain(ATTR* attribute);

// The steps as a group (COMBI) of objects with their attributes at their ratios; disjoint steps
// (force, a transparent attribute, or one with a blend mode or overprint) come back merged into
// contours by the planar map. Null for a non-blend or without attribute.
OBJ* BLOTOOLS_expand(OBJ* blend, ATTR* attribute, int force_disjoint);
// The blend as an image of the blend composer (one separation per ink for the duration, the
// resolution of the document's CT setting, 12 without one) over the blend's box grown by the
// stroke, placed by a CT object with the nil paint, and its outline above it; null for a
// non-blend or without attribute. A blend that uses no separation, or a composer that gives no
// image, raises 4398 (source "blotools"); the separation mode and the exception mode come back on
// every path.
OBJ* BLOTOOLS_expand_raster(OBJ* blend, ATTR* attribute);
double BLOTOOLS_raster_resolution(OBJ* blend);
// The union of all step areas (stroke outlines where the step attribute strokes) with a
// FILLMASK attribute; null for a non-blend.
OBJ* BLOTOOLS_outline(OBJ* blend, ATTR* attribute);
// Appends the step objects to the two pointer lists (the caller owns the objects): the painted
// steps with the blend's fill attributes (or its stroke attributes when it has no other) to
// fills, and when the blend has both a second copy with its stroke attributes to strokes. With
// knockout, fill attributes and closed key contours each later painted step is its shape minus
// the one before.
void BLOTOOLS_split_steps(OBJ* blend, int knockout, SGL* fills, SGL* strokes);

// Records the undo transaction of a link between the key positions a (start contour) and b (end
// contour) of their step blend, added (1) or removed (0): undo and redo remove the link when it
// was added and add it otherwise. Nothing for references outside a blend, or while no
// transaction is recorded.
struct PREF;
void BLOTOOLS_log_link(const PREF* a, const PREF* b, int added);

// Deletes the objects of a pointer list of steps and the list, and clears the pointer.
void BLOTOOLS_free_steps(SGL** list);

// The blend's expansion entry for the blend class (vector expansion, no forced disjoint steps).
OBJ* BLOTOOLS_expand_objects(OBJ* blend, ATTR* attribute);
// Registers the expansions with the blend class (a start step of the kernel open): the vector
// expansion, and the raster expansion for a blend the vectors do not expand (or first, for a
// blend that prefers it with a vignette paint).
void BLOTOOLS_install();

// Other names.
inline OBJ* BLO_expand_composite(OBJ* blend, ATTR* attribute) { return BLOTOOLS_expand_raster(blend, attribute); }
inline OBJ* BLO_expand_objects(OBJ* blend, ATTR* attribute) { return BLOTOOLS_expand_objects(blend, attribute); }
inline void BLEND_expand_steps(OBJ* blend, int knockout, SGL* fills, SGL* strokes) {
  BLOTOOLS_split_steps(blend, knockout, fills, strokes);
}
inline void BLOTOOLS_log_parameters(OBJ* blend) { BLO_log_params(blend); }
