// The curve set-operation engine: the closed contours of one contour object go in (lines and
// cubic Bezier segments), the plane is classified by a winding fill rule (1 nonzero, 2 positive,
// 3 negative), and the boundary of the filled region comes out as closed contours that neither
// cross nor overlap, each with the filled side on its left (the side of smaller x when a segment
// runs toward greater y). Lines stay lines and cubics stay cubics: curves are split where needed,
// never flattened.
//
// One run at a time: SETOP_start, then for each contour SETOP_contour, its points and curves and
// SETOP_end_contour, then SETOP_process, which runs the intersect, transfer, sweep and output
// phases, hands the result to the registered callbacks and frees everything of the run.
//
// Failures raise kernel errors through LWQ_Raise (source "setop"): 4297 for an operand of 32 or
// more, a curve without a current point, a coordinate that is not finite or beyond
// SETOP_COORDINATE_LIMIT, and the engine's internal checks; 4197 when memory runs out. Every
// raise discards the run (the engine is idle afterwards), and SETOP_start discards whatever a
// run left behind, so no error leaves vertices, chains or trees behind.
#pragma once

#include <cstdint>

// Class codes of output points: 2 a crossing or a change of winding, 0 a marked input point, 3 a
// vertex inserted where a cubic turns in y, 1 any other vertex.
enum : int { SETOP_CLASS_MARKED = 0, SETOP_CLASS_PLAIN = 1, SETOP_CLASS_CUT = 2, SETOP_CLASS_EXTREMUM = 3 };

// The largest coordinate magnitude the engine takes: beyond it the geometric tolerance of 0.001
// is below the precision of the coordinates themselves.
constexpr double SETOP_COORDINATE_LIMIT = 1e9;

typedef void (*SETOP_VoidProc)();
typedef void (*SETOP_IndexProc)(int index);
typedef void (*SETOP_ClosedProc)(int closed);
typedef void (*SETOP_PointProc)(double x, double y, int point_class);
typedef void (*SETOP_CubicProc)(double c1x, double c1y, double c2x, double c2y, double x, double y, int point_class);

// Registers the output callbacks (each may be null and is then skipped); they stay across runs.
// The engine emits one result (index 0); every contour it emits is closed.
void SETOP_set_output(SETOP_VoidProc begin_output, SETOP_VoidProc end_output, SETOP_IndexProc begin_result,
                      SETOP_IndexProc end_result, SETOP_VoidProc begin_contour, SETOP_ClosedProc end_contour,
                      SETOP_PointProc point, SETOP_CubicProc cubic);

// Starts a run with the fill rule (1 nonzero, 2 positive, 3 negative); a run left unfinished is
// discarded first.
void SETOP_start(int fill_rule);
void SETOP_operand(int operand);
void SETOP_contour(int operand);
// Appends a point reached by a straight segment; marked points come out with class 0.
void SETOP_point(double x, double y, int marked);
// Turns the segment from the last point into a cubic with controls c1, c2 and appends its end.
void SETOP_curve(double c1x, double c1y, double c2x, double c2y, double x, double y, int marked);
// Ends the contour; an open contour is closed by a straight segment like a closed one.
void SETOP_end_contour(int closed);
// Runs the phases, emits the result and frees the run; the engine is idle afterwards.
void SETOP_process();

// A winding share of one side of a chain during the sweep: a side whose winding number changed
// along the chain keeps every value it had with the fraction of the chain's height over which
// it had it.
struct SETOP_SHARE {
  std::int32_t value;
  float weight;
  SETOP_SHARE* next;
};
// Adds the weight to the list's share of the value, appending a new share for a new value.
void SETOP_share_add(SETOP_SHARE** list, std::int32_t value, float weight);
// The side's winding: the value of the greatest weight (the earliest of equal greatest weights;
// 0 when no weight is above 0). The list is freed.
std::int32_t SETOP_share_resolve(SETOP_SHARE** list);
void SETOP_share_free(SETOP_SHARE** list);

// Drops an unfinished run (what a caller's own error leaves behind).
void SETOP_discard();
// 1 when no run is open.
int SETOP_idle();
