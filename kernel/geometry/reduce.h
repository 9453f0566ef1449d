// Path reduction: dense point sequences (the flattened and moved segments of a contour, one
// piece per segment with its start and end tangent directions) fitted again by as few lines
// and cubics as the tolerance allows. Each piece is fitted by least squares with chord-length
// parameters, Newton re-parameterisation and recursive splitting; consecutive pieces meeting at
// an angle keep a corner where they meet. One builder at a time (process-wide):
//   REDUCE_defaults(); REDUCE_set_tolerance(t); REDUCE_begin();
//   REDUCE_add_piece(...) per segment in order; REDUCE_close() for a closed contour;
//   OBJ* contour = REDUCE_result();
// The records go into an element list of curve segments (FSEGMENT, every point written with
// mark 2, a corner's with mark 0 on both sides), which the result turns into a contour through
// the edit-point builder (CNT_from_edit_points: the segment record has the edit point's layout).
// Internal inconsistencies raise kernel error 4297 (source "reduce").
#pragma once

#include <vector>

#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct ELIST;

// Tolerance 0.01 (squared 0.0001).
void REDUCE_defaults();
// Sets the tolerance; answers its square.
double REDUCE_set_tolerance(double tolerance);
double REDUCE_tolerance();
// A new empty output list: nothing produced, no pending or first vertex.
void REDUCE_begin();
// Fits one piece (at least one point) with its start and end tangents (any length; shorter
// than 1e-30 counts as (1, 0)) and produces its segments.
void REDUCE_add_piece(const std::vector<LWQ_TPoint>& points, LWQ_TPoint start_tangent, LWQ_TPoint end_tangent);
// The same from an element list of points (EL_POINT, two doubles each; 4297 for a list of other
// elements); the caller keeps and deletes the list.
void REDUCE_add_piece(ELIST* points, LWQ_TPoint start_tangent, LWQ_TPoint end_tangent);
// Closes the built path: a corner at the start unless the last end tangent continues the first
// start tangent.
void REDUCE_close();
// The fit of part of a piece, as REDUCE_add_piece runs it: the points with their parameters (the
// cumulative chord length at each point; only differences are used).
struct REDUCE_PIECE {
  std::vector<LWQ_TPoint> points;
  std::vector<double> parameters;
};
// Fits points i..j of the piece between the unit tangents t1 and t2 and produces the records
// into the builder: a loop that stays within the tolerance of its first point a corner, exactly
// parallel tangents a line (split at the point farthest from it when that lies beyond the
// tolerance), two points a line between corners, else the cubic of REDUCE_fit_cubic, or, when
// that fails, the two halves at the point it names, the tangent there running from the point
// before it to the point after it. The threshold is the error the first fit must improve on
// (3.4028234663852886e38 from REDUCE_add_piece). 4297 without REDUCE_begin or for a range
// outside the piece.
void REDUCE_fit(const REDUCE_PIECE& piece, int i, int j, LWQ_TPoint t1, LWQ_TPoint t2, double threshold);
// The least-squares cubic from point i to point j with its handles along t1 and t2 towards the
// tangents' intersection c, its parameters (the caller's copy, moved by Newton steps) refined
// while the error improves by a third: 1 with the handle fractions f1 and f2 (of the distances
// to c, each in [0, 1]) when the fit holds every point within the tolerance or stops improving
// after one did; 0 with the point to split at (the middle point when c lies behind either end
// or no fit came within the tolerance).
int REDUCE_fit_cubic(const REDUCE_PIECE& piece, std::vector<double>& parameters, int i, int j, LWQ_TPoint t1,
                     LWQ_TPoint t2, LWQ_TPoint c, double threshold, double* f1, double* f2, int* split);
// The builder's output list so far (the last record produced is held back until the next one
// or the result), circular once closed; null without a builder. Borrowed.
const ELIST* REDUCE_output();
// The held record appended, the list built into a new segment-form contour and deleted (an
// empty contour when nothing was produced; null without REDUCE_begin); the builder is ended.
OBJ* REDUCE_result();
