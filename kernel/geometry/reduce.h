// Path reduction: dense point sequences (the flattened and moved segments of a contour, one
// piece per segment with its start and end tangent directions) fitted again by as few lines
// and cubics as the tolerance allows. Each piece is fitted by least squares with chord-length
// parameters, Newton re-parameterisation and recursive splitting; consecutive pieces meeting at
// an angle keep a corner where they meet. One builder at a time (process-wide):
//   REDUCE_defaults(); REDUCE_set_tolerance(t); REDUCE_begin();
//   REDUCE_add_piece(...) per segment in order; REDUCE_close() for a closed contour;
//   OBJ* contour = REDUCE_result();
// Internal inconsistencies raise kernel error 4297 (source "reduce").
#pragma once

#include <vector>

#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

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
// Closes the built path: a corner at the start unless the last end tangent continues the first
// start tangent.
void REDUCE_close();
// The built path as a new segment-form contour (empty when nothing was produced; null without
// REDUCE_begin); the builder is ended.
OBJ* REDUCE_result();
