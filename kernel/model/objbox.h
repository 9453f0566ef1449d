// Bounding boxes of graphic objects: the plain and the tight box with their per-object caches
// (kept by classes that cache boxes) and the invalidation that climbs the tree, the box in a
// rotated frame, and the general box routine that takes attributes and masks into account.
#pragma once

#include "model/object.h"

struct STROKE;

LWQ_FBox* BOX_get_bbox(LWQ_FBox* out, OBJ* object);
LWQ_FBox* BOX_get_tight_bbox(LWQ_FBox* out, OBJ* object);
LWQ_FBox* BOX_get_rotated_bbox(LWQ_FBox* out, OBJ* object, double angle);
void OBJ_invalidate_bbox(OBJ* object);
// The general box: the painter's attributes (masks intersect what the attributes before them
// cover), or the children's boxes with masks clipping the children below them; an attribute
// with a derived object of the position gives that object's box. A placed file is not loaded
// for its box: an external definition adds nothing.
int BOX_compute(OBJ* object, int position, LWQ_FBox* out, int keep_derived, int use_strokes, int with_definitions,
                int skip_tag);
// The box of a container from its children, top-most first, masks clipping what lies below
// them (4297 for a container whose class takes attributes).
int BOX_children(OBJ* object, int position, LWQ_FBox* out, int keep_derived, int use_strokes, int with_definitions,
                 int skip_tag);
LWQ_FBox* BOX_get_object_bbox(LWQ_FBox* out, OBJ* object);
// The general box for a box kind (0 preview, 1 output quality: the attribute position whose
// derived objects count); flags select what BOX_compute takes in: OBJ_BOX_KEEP_DERIVED,
// OBJ_BOX_STROKES, OBJ_BOX_DEFINITIONS. 0 (out empty) when the object has no box.
enum : int { OBJ_BOX_KEEP_DERIVED = 0x1, OBJ_BOX_STROKES = 0x2, OBJ_BOX_DEFINITIONS = 0x4 };
int OBJ_box(OBJ* object, int kind, LWQ_FBox* out, int flags);
LWQ_FBox* BOX_get_position_bbox(LWQ_FBox* out, OBJ* object, int position);
// The painted extent without mask clipping.
int BOX_paint(OBJ* object, int position, LWQ_FBox* out, int keep_derived);
LWQ_FBox* BOX_get_paint_bbox(LWQ_FBox* out, OBJ* object);
LWQ_FBox* BOX_get_stroked_bbox(LWQ_FBox* out, OBJ* object);
// The exact outline of a contour object's contours stroked by s (its width, caps, joins, miter
// limit and pen matrix) through the kernel's shared contour pipeline, into the callbacks.
void BOX_stroke_outline(OBJ* cntobj, const STROKE* s, void (*moveto)(float x, float y, void* user),
                        void (*lineto)(float x, float y, void* user), void (*close)(void* user), void* user);
// The same in steps, for callers that act between contours: the pipeline set up for the
// stroke with its outputs (inverse: the pen matrix's inverse, for the contour step), one
// contour into it, and the end that flushes what is still inside and drops the matrix.
void BOX_stroke_begin(const STROKE* s, void (*moveto)(float x, float y, void* user),
                      void (*lineto)(float x, float y, void* user), void (*close)(void* user), void* user,
                      LWQ_TMatrix* inverse);
void BOX_stroke_contour(OBJ* contour, const LWQ_TMatrix* inverse);
// The pipeline's transform for the stroke's pen matrix (the y flip of the pipeline's input,
// then the pen matrix; the flip alone without a pen matrix or with one that cannot be
// inverted) and, when asked, the inverse the contours are mapped through before they go in.
void BOX_stroke_pen(const STROKE* s, LWQ_TMatrix* out, LWQ_TMatrix* inverse);
void BOX_stroke_finish();
// The box plus the tight boxes of the mask attributes that lie above the object: at its own
// level and at each ancestor's, those of the attribute-bearing siblings that follow it.
LWQ_FBox* BOX_add_mask_extents(LWQ_FBox* out, const LWQ_FBox* box, OBJ* object);
LWQ_FBox* BOX_get_visual_bbox(LWQ_FBox* out, OBJ* object);
struct VIG;
// The area over which a vignette's geometry is used: for a vignette without starting object
// the object's general box with the masks above it; for one with a starting object (a vignette
// modifier) the visual boxes of the objects before it, back to the previous modifier of the same
// vignette, whose VIGNET paint takes the vignette as default geometry without a geometric
// vignette of their own (the object is not used then).
LWQ_FBox* BOX_vignette_area(LWQ_FBox* out, VIG* vignette, OBJ* object);
// The object model's name: the box over which the vignette applies to the object.
inline LWQ_FBox VIG_get_object_box(VIG* vignette, OBJ* object) {
  LWQ_FBox box;
  BOX_vignette_area(&box, vignette, object);
  return box;
}
