// The set-operation front end: the direct normalisers of contour objects under the nonzero,
// positive and negative fill rules (through the scan-line merge engine or the curve engine), the
// stack of saved merge-engine contexts, and the merge-grid contour feed that the object classes'
// merge feeds hand their contours through.
//
// Normalisers answer a new contour object with the even-odd fill rule whose closed contours
// enclose the same area as the argument's under its rule; the argument's open contours come
// first, as copies. The argument is not changed, also when the normalisation fails: a coordinate
// that is not finite, or leaves the engine's range (the merge grid's 32 bits, the curve engine's
// SETOP_COORDINATE_LIMIT), raises 4297 with everything the normalisation built released.
//
// Failures raise kernel errors through LWQ_Raise with the source "setop_i": 4297 for a context
// stack beyond 8 or below 0, a cubic output before its first point and coordinates the merge
// grid cannot hold; errors of the engines pass through.
#pragma once

#include <cstdint>

#include "geometry/attrset.h"

struct OBJ;

struct SGL;

// Set operations through the planar map (the kernel glue's planar-map operations): a minus b,
// their intersection, the union of a pointer list of objects (copies of the members' open
// contours put first, the last copied first), and the normalisation of an object by its own
// fill rule (the result's contours reversed, copies of the object's open contours first in their
// order). The planar map's null answers pass through.
OBJ* SETOP_difference(OBJ* a, OBJ* b);
OBJ* SETOP_intersection(OBJ* a, OBJ* b);
OBJ* SETOP_unite(SGL* objects);
OBJ* SETOP_normalize(OBJ* object);
// The geometry operations' name: the object's fill region under its own fill rule.
inline OBJ* CNTOBJ_fill_region(OBJ* object) { return SETOP_normalize(object); }
// The contour tools' names: the intersection of a contour object with a clip object and the
// union of a pointer list of contour objects.
inline OBJ* CNT_intersect(OBJ* object, OBJ* clip) { return SETOP_intersection(object, clip); }
inline OBJ* CNT_union_list(SGL* objects) { return SETOP_unite(objects); }

OBJ* SETOP_normalize_nonzero(OBJ* object);
OBJ* SETOP_normalize_positive(OBJ* object);
OBJ* SETOP_normalize_negative(OBJ* object);
// A contour object filled by the nonzero (1), positive (2) or negative (3) rule as a plain
// outline: the names the GRO output uses.
inline OBJ* CNTOBJ_outline_kind1(OBJ* object) { return SETOP_normalize_nonzero(object); }
inline OBJ* CNTOBJ_outline_kind2(OBJ* object) { return SETOP_normalize_positive(object); }
inline OBJ* CNTOBJ_outline_kind3(OBJ* object) { return SETOP_normalize_negative(object); }

// Reverses the closed contours of a contour object (the negative rule is the positive rule of
// the reversed contours); the scope form turns them back when it ends, on every path.
void SETOP_reverse_closed_contours(OBJ* object);
class SETOP_TReversedContours {
 public:
  explicit SETOP_TReversedContours(OBJ* object) : fObject(object) { SETOP_reverse_closed_contours(object); }
  ~SETOP_TReversedContours() { SETOP_reverse_closed_contours(fObject); }
  SETOP_TReversedContours(const SETOP_TReversedContours&) = delete;
  SETOP_TReversedContours& operator=(const SETOP_TReversedContours&) = delete;

 private:
  OBJ* fObject;
};

// The merge grid step of the user set-up's units: 0.001, or 0.0015875 with inches.
double SETOP_grid_step();

// Keeps the live merge context aside (8 levels) and hands it back.
void SETOP_push_context();
void SETOP_pop_context();
int SETOP_context_depth();
// The names the kernel's callers use.
inline void SETOP_begin() { SETOP_push_context(); }
inline void SETOP_end() { SETOP_pop_context(); }

// The merge-grid contour feed: points in object units, mapped to the grid by the step and
// rounded half away from zero; each point reaches the engine one call late, repeated grid points
// are dropped, and a contour that stays on one grid point never reaches the engine.
void MRGFEED_setup(double grid, ATTRSET set, unsigned level, int knockout);
void MRGFEED_start(double x, double y);
void MRGFEED_point(double x, double y);
void MRGFEED_end();
