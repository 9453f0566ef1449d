// Curve segments (FSEGMENT): a straight line, or a cubic kept as its two end points, the
// intersection C of its end tangents and the two handle lengths as fractions of the distances
// to C (P1 = P0 + t1 (C - P0), P2 = P3 + t2 (C - P3)). In this form tangents, splitting and
// the test whether a piece is still a proper arc are cheap and stable; the path offset, the
// reduction and the contour tools work on it.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"

struct ELIST;
struct OBJ;

// Flags: bits 0-1 the kind (0 line, 1 curve); bits 2-3 the start mark; a line's end mark in
// bits 4-5; a curve holds 1 in bits 4-5 and its end mark in bits 6-7. The operations here
// write mark 2 on every point they create and copy the marks of a split segment to the outer
// ends of its pieces.
struct FSEGMENT {
  LWQ_FPoint p[3];  // line: start, end; curve: P0, C, P3
  std::int32_t flags;
  float t1, t2;  // 1 and 1 for a line
};

enum : std::int32_t {
  FSEG_KIND_MASK = 0x3,
  FSEG_LINE = 0,
  FSEG_CURVE = 1,
  FSEG_NEW_MARK = 2,
};

inline int FSEG_kind(const FSEGMENT* s) { return s->flags & FSEG_KIND_MASK; }
int FSEG_start_mark(const FSEGMENT* s);
int FSEG_end_mark(const FSEGMENT* s);
// The marks written into a segment (a curve's bits 4-5 set to 1 with its end mark).
void FSEG_set_start_mark(FSEGMENT* s, int mark);
void FSEG_set_end_mark(FSEGMENT* s, int mark);
// A line from a to b, or a curve from a to b with tangent intersection c and handle fractions
// t1, t2 (stored as floats), with the given start and end marks.
void FSEG_make_line(FSEGMENT* s, LWQ_FPoint a, LWQ_FPoint b, int start_mark, int end_mark);
void FSEG_make_curve(FSEGMENT* s, LWQ_FPoint a, LWQ_FPoint c, LWQ_FPoint b, double t1, double t2, int start_mark,
                     int end_mark);
// The end point: a line's second point, a curve's third.
inline LWQ_FPoint FSEG_end_point(const FSEGMENT* s) {
  return (s->flags & FSEG_KIND_MASK) == FSEG_CURVE ? s->p[2] : s->p[1];
}

// 1 when the cubic is represented exactly, 0 when it is approximated.
int FSEG_from_cubic(FSEGMENT* s, const LWQ_FPoint cp[4]);
int FSEG_from_cubic_d(FSEGMENT* s, const LWQ_TPoint cp[4]);
// The control points (a line gives its ends and the points at 1/3 and 2/3); other kinds leave
// the output untouched.
void FSEG_to_cubic(const FSEGMENT* s, LWQ_FPoint cp[4]);
// The same as doubles; other kinds give four zero points.
void FSEG_to_cubic_d(const FSEGMENT* s, LWQ_TPoint cp[4]);
// The point at t; other kinds give (0, 0).
LWQ_FPoint FSEG_point_at(const FSEGMENT* s, double t);
// Directions of travel at the start and the end (not normalised).
LWQ_FPoint FSEG_start_tangent(const FSEGMENT* s);
LWQ_FPoint FSEG_end_tangent(const FSEGMENT* s);
// 1 with the two halves, 0 when a half degenerates.
int FSEG_split(const FSEGMENT* s, double t, FSEGMENT* first, FSEGMENT* second);
// The piece between ta and tb (0 <= ta < tb <= 1): 1, or 0 when it cannot be represented (or
// the parameters are out of order).
int FSEG_subsegment(const FSEGMENT* s, double ta, double tb, FSEGMENT* out);
// The box of the defining points.
LWQ_FBox* FSEG_bbox(const FSEGMENT* s, LWQ_FBox* box);
double FSEG_length(const FSEGMENT* s);
double FSEG_distance2(const FSEGMENT* s, LWQ_FPoint q);
// A new point-vector contour: the start, then the end or the flattened curve.
OBJ* FSEG_to_contour(const FSEGMENT* s, double tolerance);
// A new contour whose points are at most step apart.
OBJ* FSEG_to_polyline(const FSEGMENT* s, double step, double tolerance);
// A new element list of one to three segments approximating the cubic.
ELIST* FSEG_list_from_cubic(const LWQ_FPoint cp[4]);
ELIST* FSEG_list_from_cubic_d(const LWQ_TPoint cp[4]);

// A new element list whose elements are FSEGMENTs.
ELIST* EL_new_segments();
