// Contour straightening: stair-stepped polygons (outlines traced from pixels) become polygons
// of straight lines that stay within a tolerance of the given points, with corners where the
// fitted lines meet. The work runs on integer fixed-point coordinates (input units times 128)
// in a point-set engine whose nodes all come from one memory zone.
#pragma once

#include <cstdint>

#include "model/object.h"

struct ZONE;

// ---------------------------------------------------------------- engine
struct STRAIGHT_POINT {
  STRAIGHT_POINT* next;
  STRAIGHT_POINT* previous;
  std::int32_t x, y;
  std::int32_t weight;  // octagonal length of the edge to the next point
  std::int32_t flags;   // 1 used (closed contours), 2 settled
};

struct STRAIGHT_CONTOUR {
  STRAIGHT_CONTOUR* next;
  std::int32_t count;
  STRAIGHT_POINT* first;
  std::int32_t flags;  // 1 visited, 2 closed, 4 being processed
  STRAIGHT_POINT* last;
};

struct STRAIGHT_SET {
  STRAIGHT_CONTOUR* first;
  STRAIGHT_CONTOUR* last;
  ZONE* zone;
  std::int32_t status;  // bit 1: an allocation failed
  // Reading out: the contour and point handed out last.
  STRAIGHT_CONTOUR* reading;
  STRAIGHT_POINT* cursor;
  std::int32_t left;
  std::int32_t input;  // points are shifted while input is being taken
};

enum : std::int32_t { kSTRAIGHT_Used = 1, kSTRAIGHT_Settled = 2 };
enum : std::int32_t { kSTRAIGHT_Visited = 1, kSTRAIGHT_Closed = 2, kSTRAIGHT_Busy = 4 };
enum : std::int32_t { kSTRAIGHT_AllocFailed = 2 };

// Null when the zone cannot be made.
STRAIGHT_SET* STRAIGHT_set_new();
void STRAIGHT_set_free(STRAIGHT_SET** set);
// Null (and the status bit) when memory runs out.
STRAIGHT_CONTOUR* STRAIGHT_set_add_contour(STRAIGHT_SET* set);
// 0 when memory runs out; the point is shifted by the engine's shift during input.
int STRAIGHT_contour_add_point(STRAIGHT_SET* set, STRAIGHT_CONTOUR* contour, std::int32_t x, std::int32_t y);
// The next contour to read out (its points through STRAIGHT_contour_pop_point), null at the end.
STRAIGHT_CONTOUR* STRAIGHT_set_pop_contour(STRAIGHT_SET* set);
// The next point of the contour being read (a closed contour gives its first point once more at
// the end); 0 when there is none. Output points are scaled back by the output scale.
int STRAIGHT_contour_pop_point(STRAIGHT_SET* set, double* x, double* y);
// t: the tolerance in input units; scale: the output scale (below 0: 1 / 2^shift); shift: the
// fixed-point shift of the input.
void STRAIGHT_setup(double t, double scale, int shift);
// The straightened set (a new set; the given set itself when the fitting tolerance is 0), or
// null when memory ran out. The given set is cleaned up in place.
STRAIGHT_SET* STRAIGHT_fit(STRAIGHT_SET* set);
// One line grown along a contour's points from its first point: the chosen extent (its line
// n . p = r, end point and whether it is the first step alone) and the growing state (the line
// through the points taken so far, the best length and deviation, a failure pending, the count
// of points and the weighted moment sums).
struct STRAIGHT_LINE {
  double nx = 0, ny = 0, r = 0;
  STRAIGHT_POINT* first = nullptr;
  STRAIGHT_POINT* end = nullptr;       // the chosen end
  STRAIGHT_POINT* examined = nullptr;  // the last point taken
  int single = 1;
  double cur_nx = 0, cur_ny = 0, cur_r = 0;
  double best_length = 0, best_deviation = 0, deviation = 0;
  int pending = 0;
  int count = 0;
  double w = 0, wx = 0, wy = 0, wxy = 0, wxx = 0, wyy = 0;
};
// Starts a line at p0 with the step to the point after it.
void STRAIGHT_line_start(STRAIGHT_LINE* line, STRAIGHT_POINT* p0);
// Takes next (the point after the last one taken): 1 when the line may grow further, 0 when it
// stops (next refused, or a second failure in a row).
int STRAIGHT_line_extend(STRAIGHT_LINE* line, STRAIGHT_POINT* next);
// Fits one prepared contour (weights and start chosen) of lines and appends the polygon of their
// corners to result; 0 when memory runs out.
int STRAIGHT_fit_open(STRAIGHT_CONTOUR* contour, STRAIGHT_SET* result);
int STRAIGHT_fit_closed(STRAIGHT_CONTOUR* contour, STRAIGHT_SET* result);
// Drops collinear points, smooths spikes, drops collinear points again; removes contours of
// fewer than 2 points (3 when closed).
void STRAIGHT_cleanup(STRAIGHT_SET* set);
// Replaces short edges whose neighbouring edges meet by the meeting point, then cleans up.
void STRAIGHT_merge_short_edges(STRAIGHT_SET* set);
// The meeting point of the segments AB and CD (1), or none (0).
int STRAIGHT_edge_intersection(const std::int32_t a[2], const std::int32_t b[2], const std::int32_t c[2],
                               const std::int32_t d[2], std::int32_t out[2]);

// ---------------------------------------------------------------- kernel objects
// The straightened copy of an object: contour objects through STRAIGHT_cntobj, a single contour
// through STRAIGHT_contour, anything else copied. tolerance and unit are in object units.
OBJ* STRAIGHT_object(OBJ* object, double tolerance, double unit);
OBJ* STRAIGHT_cntobj(OBJ* contour_object);
OBJ* STRAIGHT_contour(OBJ* contour);
void STRAIGHT_input_contour(STRAIGHT_SET* set, STRAIGHT_CONTOUR* target, OBJ* contour);
OBJ* STRAIGHT_output_contour(STRAIGHT_SET* set);

// A contour object straightened with its own fitting tolerance and unit (STRAIGHT_object).
inline OBJ* CONTOUR_straighten(OBJ* contour_object, double tolerance, double unit) {
  return STRAIGHT_object(contour_object, tolerance, unit);
}
inline OBJ* CNT_straighten(OBJ* contour_object, int, int) { return STRAIGHT_cntobj(contour_object); }
