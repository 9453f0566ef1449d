// Text on a path: the text layout keeps, per text path, a flattened copy of a contour
// parameterised by arc length in text units (1/resolution inch; 7200 per inch unless the
// document sets another) and asks here where a character goes, where a point at an arc length
// and an offset across the path lies, how large the area of the path's text is, and for
// polylines along the path (underlines, frames). Every operation builds the point list first
// when needed.
//
// Arc lengths beyond the ends of an open path are extrapolated from its first or last segment.
// A closed path takes arc lengths modulo its length. A path that flattens to nothing raises
// kernel error 4297 (source "txtcurv"); one that flattens to a single point answers that point
// for every arc length.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"

struct OBJ;

// A node of the flattened path: its arc length from the start (whole text units, truncated),
// its point (millimetres) and the unit normal there (the mean of the normals of the segments
// that meet at it; segment normals point to the right of travel).
struct TXTCURV_POINT {
  TXTCURV_POINT* previous;
  TXTCURV_POINT* next;
  std::int32_t arc;
  float x, y;
  float normal[2];
};

struct TXTCURV_PATH {
  std::int32_t built;
  OBJ* path;              // a contour, or a contour object (its first contour); not owned
  TXTCURV_POINT* hint;    // the start node of the segment last found
  double total;           // whole text units
  double start_offset;    // text units, added to every arc length asked for
  TXTCURV_POINT* points;  // the first node; the list is circular when the path is closed
  std::int32_t vertical;  // characters stand across the path
  std::int32_t closed;
  std::int32_t count;
  double resolution;  // text units per inch
};

// A character as the layout has it on the unrolled line: its box (text units), baseline
// position V, position H, sizes VS and HS (text units), slant and angle (degrees), font, code.
struct TXTCURV_CHAR {
  std::int32_t xmin, xmax, ymin, ymax;
  std::int32_t v, h;
  std::int32_t vs, hs;
  float slant, angle;
  std::int32_t font, code;
};

// Where the character goes: origin (mm), angle (degrees), sizes (mm), slant, font and code.
struct TXTCURV_PLACEMENT {
  double x, y;
  double angle;
  double vs, hs;
  float slant;
  std::int32_t font, code;
};

// A path record over the contour (nothing built yet, resolution 7200, no offset).
void TXTCURV_init(TXTCURV_PATH* path, OBJ* contour);
// Frees the point list (the record itself is the caller's).
void TXTCURV_free(TXTCURV_PATH* path);
void TXTCURV_free_point(TXTCURV_POINT* node);

void TXTCURV_build(TXTCURV_PATH* path);
// The point and normal at the arc length; the start node of the segment it lies on, or null
// when the search runs off an open list.
TXTCURV_POINT* TXTCURV_locate(TXTCURV_PATH* path, double arc, double* x, double* y, float normal[2], double* fraction);
// The point at the arc length moved across the path by the offset (text units; positive to
// the left of travel, the other way on vertical paths).
TXTCURV_POINT* TXTCURV_point(TXTCURV_PATH* path, double arc, double offset, double* x, double* y);
// 1 with the placement, 0 when either end of the character's box cannot be located.
int TXTCURV_place_char(TXTCURV_PATH* path, const TXTCURV_CHAR* character, TXTCURV_PLACEMENT* out);
// The path's tight box grown on every side by the larger size times the square root of two.
LWQ_FBox TXTCURV_bbox(TXTCURV_PATH* path, double vertical_size, double horizontal_size);
// A polyline along the path between two arc lengths, moved across it by the offset.
typedef void (*TXTCURV_point_fn)(double x, double y, void* data);
void TXTCURV_trace(TXTCURV_PATH* path, double offset, double from, double to, TXTCURV_point_fn moveto,
                   TXTCURV_point_fn lineto, void* data);
