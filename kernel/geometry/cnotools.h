// Contour-object tools: building a contour object from the callbacks of the kernel's contour
// pipeline and dash engine (the builder target, whose newest contour is always its first child),
// a small path builder on an explicit contour object for the object types that draw frames and
// marks, and predicates over the contours of a contour object. Missing contours where a
// builder needs one raise 4297 (source "cnotools").
#pragma once

#include "ZADaduBase/LWQBox.h"

struct OBJ;

// The builder target of the callbacks below (null: none); the previous one.
OBJ* CNO_set_target(OBJ* contour_object);

// Builder callbacks: move-to starts a new segment-form contour first in the target; line-to
// extends the first contour (or starts one when there is none); curve-to and close need one.
void CNO_cb_moveto(float x, float y);
void CNO_cb_lineto(float x, float y);
void CNO_cb_curveto(float x1, float y1, float x2, float y2, float x3, float y3);
void CNO_cb_close();

// The path builder on an explicit contour object.
void CNO_moveto(OBJ* object, LWQ_FPoint point);
void CNO_lineto(OBJ* object, LWQ_FPoint point);
void CNO_close(OBJ* object);
// A circular arc about the centre to the end point's angle on the first contour (4297 without
// one); counter-clockwise for direction != 0.
void CNO_arcto(OBJ* object, LWQ_FPoint centre, LWQ_FPoint end, int direction);

// The outline of the stroke around every contour of the contour object, as a new contour object
// of fill rule 1 (nonzero); null for no stroke. The stroke engine is set up for the object with
// the stroke (width, caps, joins 0 round, 1 miter, 2 bevel, miter limit, pen matrix, dashes,
// alignment) and the tolerance.
struct ATTR;
struct STROKE;
OBJ* CNO_stroke_outline(OBJ* contour_object, const STROKE* stroke, double tolerance);

// The dash pieces of every contour as open contours of a new contour object (the dash lengths,
// its begin offset, the tolerance and, when its adjustment mode is not 0, the adjustment); a
// copy of the object when there is no dash.
struct DASH;
OBJ* CNO_dash_outline(OBJ* contour_object, const DASH* dash, double tolerance);
inline OBJ* CNTOBJ_apply_dash(OBJ* contour_object, const DASH* dash, double flatness) {
  return CNO_dash_outline(contour_object, dash, flatness);
}
// The stroke's outline as a normalised contour object (no overlaps), null for no stroke. When a
// vignette modifier applies to the object (OBJ_find_masking_vigobj: the first VIGOBJ without a
// fill of its own and with its parameter block among the siblings that follow the object, then
// those that follow each ancestor), the modifier is pushed on the vignette stack, the
// contourizing grid set to the units' merge step (0.001, or 0.0015875 with inches) and the
// outline contourized by the merge engine (MRGOBJ_contourize_stroke); the stack is popped back
// on every path. Otherwise the stroke outline at the tolerance max(width x 0.005, 0.001)
// (CNO_outline_tolerance) normalised by the set-operation front end (even-odd).
OBJ* CNO_outline_stroke(OBJ* contour_object, const STROKE* stroke);
double CNO_outline_tolerance(double width);

// Queries over the contours of a contour object.
int CNO_any_closed(OBJ* object);
int CNO_all_closed(OBJ* object);  // 1 also for no contours
int CNO_any_inner_corner(OBJ* object);
int CNO_any_curves(OBJ* object);
// 1 when no contour encloses an area (also for no contours).
int CNO_all_flat(OBJ* object);
// The signed distance of the point to the nearest contour (negative left of its direction): the
// lines and vertices first, then the cubics; 3.4028234663852886e38 without contours.
double CNO_distance(OBJ* object, LWQ_FPoint point);
// 1 when some contour is in vector form with per-point values.
int CNO_any_point_values(OBJ* object);
// Same fill rule, same number of contours, pairwise equal in order.
int CNO_equal(OBJ* a, OBJ* b);
// A contour's segments; 0 for other leaves; the sum over the children of groups and contour
// objects.
int CNO_segment_count(OBJ* object);
void CNO_reverse_all(OBJ* object);
inline void CNTOBJ_reverse(OBJ* object) { CNO_reverse_all(object); }

// The alternate operation of contour objects and of references that place a library's contour
// object (the renderer's make-alternate slot of both classes): the object that stands in for
// the attribute where the outputs cannot draw it as it is. Position 0 (the fill position, the
// preview) answers fill 1, stroke 0 and no object. Otherwise, for a qualifying object, fill 0 and
// stroke 1, and: a stroke the outline path cannot draw becomes its outline filled (tolerance
// 0.001), an adjusted dash its pieces stroked without the dash (under the inverse of the pen
// matrix, mapped back by it); a paint that varies in ways no shading expresses, or such a paint
// transparency outside the renderer's alternate mode (or over a library alpha), becomes a
// knockout group (the object as painted by the attribute rendered into a CT object over its box,
// OBJ_convert_for_paint, carrying the nil paint with the reference's blend, overprint and shape
// flags, masked by the stroke or area of the geometry; nothing when it cannot be rendered); with the
// alternate mode on, varying transparency is rendered into an alpha mask, constant opacity moved
// into one carrier and a library alpha moved into the object's own paint reference; an irregular
// alpha vignette is rendered as a mask. Null when nothing needs standing in for (a plain opaque
// stroke) or for any other object.
OBJ* CNO_alternate(OBJ* object, ATTR* attribute, int position, int* fill, int* stroke);
// The expansion of contour objects and references for an attribute position (their classes'
// derived-object operation): plain contour objects that draw the attribute. Position 0 (the
// fill position) answers fill 1, stroke 0 and no object. Otherwise, for a contour object or a
// reference that places a library's contour object, fill 0 and stroke 1, and: a stroke the
// outline path cannot draw becomes its outline (tolerance 0.001) filled with a fill copy of the
// attribute; an adjusted dash becomes its pieces (under the inverse of the pen matrix, mapped
// back by it) stroked with a copy of the attribute without the dash. The paint and its
// transparency stay with the copied attribute: unlike the renderer's alternate, nothing is
// rendered into an image or a mask. Null when the object draws as it is, or for any other
// object.
OBJ* CNTOBJ_expand(OBJ* object, ATTR* attribute, int position, int* fill, int* stroke);

// Other names.
inline void CNTOBJ_moveto(OBJ* object, LWQ_FPoint point) { CNO_moveto(object, point); }
inline void CNTOBJ_lineto(OBJ* object, LWQ_FPoint point) { CNO_lineto(object, point); }
inline void CNTOBJ_close(OBJ* object) { CNO_close(object); }
inline void CNTOBJ_arcto(OBJ* object, LWQ_FPoint centre, LWQ_FPoint end, int direction) {
  CNO_arcto(object, centre, end, direction);
}
inline int CNTOBJ_equal(OBJ* a, OBJ* b) { return CNO_equal(a, b); }
inline int SEGLIST_count_segments(OBJ* object) { return CNO_segment_count(object); }
inline int OBJ_segment_count(OBJ* object) { return CNO_segment_count(object); }
inline int OBJ_contours_closed(OBJ* object) { return CNO_all_closed(object); }
inline double CNTOBJ_distance(OBJ* object, LWQ_FPoint point) { return CNO_distance(object, point); }
inline OBJ* CNTOBJ_stroke_outline(OBJ* contour_object, const STROKE* stroke) {
  return CNO_outline_stroke(contour_object, stroke);
}
inline OBJ* CNT_stroke_outline(OBJ* contour_object, const STROKE* stroke, double tolerance) {
  return CNO_stroke_outline(contour_object, stroke, tolerance);
}
