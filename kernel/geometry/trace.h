// Bitmap tracing: the boundaries between set and clear pixels of a one-bit bitmap become closed
// rectilinear contours whose corners lie on pixel corners, mapped through a placement matrix.
// The tracer works on the bitmap's run form (a run list is made from the pixels when the bitmap
// has none): one bit of state per run edge, so a row costs in proportion to its runs.
//
// Contours are found row by row from the top, within a row from the first run on: each starts
// at the first run whose left edge no earlier contour followed, so an outer boundary comes
// before the holes inside it. Left edges are followed upwards and right edges downwards: an
// outline and the holes in it turn opposite ways.
//
// Where two pixels touch only at a corner, the corner rule decides whether they belong to one
// region (rule on) or stay apart (rule off). Modes: 0 the rule off, 1 on; 2 and 3 measure each
// boundary under both rules first (its length in pixel steps) and take the longer outline (2,
// the rule off when both are equally long) or the one that is not longer (3, the rule on when
// equal). A corner decided by one contour is decided so for every later contour through it.
#pragma once

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQGeometry.h"

struct OBJ;

// The output of a trace: move-to with the first corner of a contour, line-to with every further
// corner, close at its end. The points are document points (the pixel corner through the
// matrix); user is passed through.
struct TRACE_OUTPUT {
  void (*moveto)(void* user, LWQ_FPoint point);
  void (*lineto)(void* user, LWQ_FPoint point);
  void (*close)(void* user);
  void* user;
};

// Traces every boundary of the bitmap (kinds 0 one bit a pixel, 1 run list, 3 constant) in the
// mode (0 to 3; another mode raises 4297). Pixel (row, column) covers the square from (column,
// row) to (column + 1, row + 1) before the matrix (none: the identity). Nothing is traced for a
// bitmap without set pixels. Opens a progress range over the rows.
void TRACE_bitmap(const LWQ_TBitmap* bitmap, const LWQ_TMatrix* matrix, const TRACE_OUTPUT* output, int mode);
// TRACE_bitmap with a bitmap object's bitmap and placement matrix; nothing for an empty object.
void TRACE_object(OBJ* bitmap_object, const TRACE_OUTPUT* output, int mode);
// A new contour object holding one closed vector contour per traced boundary, the last one
// traced first; the bitmap object's attributes are copied onto it. Mode 2 unless given.
OBJ* TRACE_object_to_contours(OBJ* bitmap_object, int mode = 2);
// The same over a bitmap and a placement matrix, without attributes.
OBJ* TRACE_bitmap_to_contours(const LWQ_TBitmap* bitmap, const LWQ_TMatrix* matrix, int mode = 2);

// Other names of the tracer.
inline OBJ* BITMAP_trace(OBJ* bitmap_object) { return TRACE_object_to_contours(bitmap_object); }
inline OBJ* BMP_to_contours(OBJ* bitmap_object) { return TRACE_object_to_contours(bitmap_object); }
inline void BMPOBJ_trace_outline(OBJ* bitmap_object, const TRACE_OUTPUT* output, int mode) {
  TRACE_object(bitmap_object, output, mode);
}
inline OBJ* CONTOUR_trace(const LWQ_TBitmap* bitmap, const LWQ_TMatrix* matrix) {
  return TRACE_bitmap_to_contours(bitmap, matrix);
}
inline OBJ* LP_runs_to_contours(const LWQ_TBitmap* runs, const LWQ_TMatrix* matrix) {
  return TRACE_bitmap_to_contours(runs, matrix);
}
