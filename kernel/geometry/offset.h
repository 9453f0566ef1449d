// Path offset: the outline of a contour object or a box object moved sideways by a signed
// distance (positive to the right of the direction of travel, so outward for counter-clockwise
// contours). Every segment is replaced by its parallel curve within a tolerance, corners are
// closed by round, mitred or bevelled joins, the places where neighbouring pieces do not meet
// (inner corners, folded or vanished curve pieces) are repaired by cutting the loops between
// them away, and the object's result is normalised under the positive fill rule so that its
// contours no longer overlap.
//
// Bad input is refused with kernel error 4297 before anything is built: a distance or
// tolerance that is not finite, a point that is not finite or whose magnitude exceeds
// OFFSET_COORDINATE_LIMIT (the 32-bit range of the merge grid that the normalisation works
// on). The argument is never changed; a raise (a cancelled progress included) leaves no
// partial result behind.
#pragma once

#include <vector>

#include "geometry/segrec.h"
#include "model/object.h"
#include "model/superclass.h"

// Join types of OFFSET_set_joins.
enum : int { OFFSET_JOIN_ROUND = 0, OFFSET_JOIN_MITER = 1, OFFSET_JOIN_BEVEL = 2 };

// Largest coordinate magnitude the offset accepts: 2^31 steps of the finest merge grid.
constexpr double OFFSET_COORDINATE_LIMIT = 2147483647.0 * 0.001;

// Stores the join type and miter limit of the following offsets (round and 4 at start).
void OFFSET_set_joins(int join, double miter_limit);
void OFFSET_get_joins(int* join, double* miter_limit);
// The join, offset option and miter limit of the following offsets (a spread blend's); the
// option is kept for the engine (OFFSET_get_option) and changes no offset of this engine.
void OFFSET_set_params(int join, int option, double miter_limit);
int OFFSET_get_option();
// The object prepared for offsetting by its kind: contour and box objects are offset as they
// are (the object itself); other objects cannot be offset (null).
inline OBJ* OFFSET_prepare(OBJ* object);

// The offset object: a box object gives a box object (OFFSET_box); a contour object gives a
// new contour object, the offsets normalised under the positive fill rule by the set-operation
// front end (SETOP_normalize_positive: even-odd, contours that do not overlap); |distance| <=
// 0.001 gives a copy. The tolerance is at least 0.001. The caller owns the result.
OBJ* OFFSET_object(OBJ* object, double distance, double tolerance);
inline OBJ* CNTOBJ_offset(OBJ* object, double distance, double tolerance) {
  return OFFSET_object(object, distance, tolerance);
}
inline void OFFSET_set_options(int join, int option, double miter_limit) {
  OFFSET_set_params(join, option, miter_limit);
}
inline OBJ* OFFSET_prepare(OBJ* object) {
  return object && (OBJ_is_cntobj(object) || OBJ_is_box(object)) ? object : nullptr;
}
// The box moved out (or in) by the distance along each edge's normal; corners stay sharp. A
// box that would collapse, or a degenerate one, comes back as a copy.
OBJ* OFFSET_box(OBJ* box, double distance);
// A new contour object with the offset of every contour (first contour last), not normalised;
// contours whose offset disappears are dropped. Tolerances below 0.001 count as 0.001 here and
// in OFFSET_contour.
OBJ* OFFSET_contours(OBJ* object, double distance, double tolerance);
// The offset of one contour (a new contour, possibly empty); depth counts the two-step retries
// (callers pass 0).
OBJ* OFFSET_contour(OBJ* contour, double distance, double tolerance, int depth);

// The numbers of the last contour offset (for the tests of the repair): gap markers made by
// the walk and left unresolved by the repair.
struct OFFSET_STATS {
  int gaps_made;
  int gaps_left;
  int records;  // records of the output list when it became the contour
  // The repair's course: searches at gap markers, searches that ended because a scan skipped
  // the other side's scan limit, and searches again at markers visited without result.
  int searches;
  int scan_limit_ends;
  int revisits;
};
OFFSET_STATS OFFSET_last_stats();

// The repair step alone, for its tests: an output list as the segment walk leaves it (kind 2
// records are gap markers, holding the source's corner point in k when has_point), repaired in
// place as the contour offset by the distance at the tolerance would repair it. closed: the
// source and the list are closed; straight_joins: bevel or miter joins were used; first and
// last: the source's end points (open lists). Answers the gaps left and bridged.
struct OFFSET_RECORD : SEGREC {
  bool has_point = false;
};
int OFFSET_repair_records(std::vector<OFFSET_RECORD>* list, double distance, double tolerance, bool closed,
                          bool straight_joins, LWQ_TPoint first, LWQ_TPoint last);
