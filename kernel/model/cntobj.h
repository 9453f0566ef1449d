// Contour objects (CNTOBJ): a path of the kernel, a graphic object whose children are its
// contours, with a fill rule (0 even-odd, 1 non-zero, 2 positive, 3 negative).
#pragma once

#include <cstdint>

#include "model/object.h"

struct CNTOBJ {
  OBJ obj;
  std::int32_t fill_rule;
};

inline CNTOBJ* CNTOBJ_of(OBJ* o) { return reinterpret_cast<CNTOBJ*>(o); }

OBJ_GCLASS* CNTOBJ_init_class();
OBJ* CNTOBJ_new();
// The class's free slot: a contour object that still holds contours raises the "cntobj"
// assertion; an empty one is freed and the pointer cleared.
void CNTOBJ_free(OBJ** object);
OBJ* CNTOBJ_new_like(OBJ* object);
// Puts the contour first among the children.
void CNTOBJ_add_contour(OBJ* object, OBJ* contour);
// Appends the contour after the others (the builders' order).
void CNTOBJ_append_contour(OBJ* object, OBJ* contour);
void CNTOBJ_contour_iter_first(OBJ_ITER* it, OBJ* object);
int CNTOBJ_contour_iter_next(OBJ_ITER* it, OBJ** contour);
int CNTOBJ_contour_count(OBJ* object);
int CNTOBJ_has_curve_contour(OBJ* object);
// Some contour is in segment form.
inline int CNTOBJ_has_segment_form(OBJ* object) { return CNTOBJ_has_curve_contour(object); }
void CNTOBJ_set_fill_rule(OBJ* object, int rule);
int CNTOBJ_accepts_attribute(OBJ* object, ATTR* attribute);
// The frame of the object: a single parallelogram contour gives its corner and edges (1);
// otherwise the box (0).
int CNTOBJ_frame(OBJ* object, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y);
// 1 when the contour is a closed parallelogram of straight edges, with its lowest (then
// leftmost) corner and its two edges from there, counter-clockwise; else 0.
int CNT_parallelogram_frame(OBJ* contour, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y);
inline int CNT_parallelogram(OBJ* contour, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y) {
  return CNT_parallelogram_frame(contour, origin, x, y);
}
// The class slots: the transform (fill rules 2 and 3 swap under a mirroring matrix), the record
// size, the print line and the description.
void CNTOBJ_transform(OBJ* object, const LWQ_TMatrix* matrix);
int CNTOBJ_size(OBJ* object);
void CNTOBJ_print(OBJ* object, int depth);
void CNTOBJ_describe(OBJ* object, int depth, char* text);
// The same, with the box taken at the angle (degrees) when there is no parallelogram.
void CNTOBJ_frame_at_angle(OBJ* object, double angle, LWQ_FPoint* origin, LWQ_FPoint* x, LWQ_FPoint* y);
// A closed rectangle of one vector contour (x, y the top-left corner in page millimetres).
OBJ* CNTOBJ_new_rectangle(double x, double y, double width, double height);
// The same on the corners of a box (xmin, xmax, ymin, ymax).
inline OBJ* CNTOBJ_new_rect(const LWQ_FBox* box) {
  return CNTOBJ_new_rectangle(box->xmin, box->ymin, box->xmax - box->xmin, box->ymax - box->ymin);
}
