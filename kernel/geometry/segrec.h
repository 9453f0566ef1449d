// Segment records of the path offset: a line, or a cubic in corner form
// (start, the intersection of its end tangents, end, and the two handle lengths as fractions
// of the distances to that intersection), with the point type of each end (0 smooth,
// 1 corner). A list of them, each starting where the one before ends, becomes a segment-form
// contour. (The path reduction builds curve segments, geometry/fsegment.h, instead; the point
// arithmetic below serves both.)
#pragma once

#include <cstddef>

#include "ZADaduBase/LWQGeometry.h"
#include "model/object.h"

struct SEGREC {
  int kind = 0;        // 0 line, 1 curve (2 a gap marker of the offset's repair)
  LWQ_TPoint s, k, e;  // start, corner (curves), end
  double r1 = 1, r2 = 1;
  int sm = 0, em = 0;  // point types of the start and the end
};

SEGREC SEGREC_line(LWQ_TPoint s, LWQ_TPoint e);
SEGREC SEGREC_curve(LWQ_TPoint s, LWQ_TPoint k, LWQ_TPoint e, double r1, double r2);

// The point arithmetic of the two modules (double points and vectors).
namespace segrec_math {
using P = LWQ_TPoint;
inline P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
inline P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
inline P operator*(P a, double s) { return {a.x * s, a.y * s}; }
inline double Dot(P a, P b) { return a.x * b.x + a.y * b.y; }
inline double Cross(P a, P b) { return a.x * b.y - a.y * b.x; }
inline double Len2(P a) { return Dot(a, a); }
}  // namespace segrec_math

// The cubic's control points (a line's at 1/3 and 2/3 of its chord).
void SEGREC_controls(const SEGREC& r, LWQ_TPoint c[4]);
// A new segment-form contour through the records (gap markers skipped; a record that does not
// start where the one before ended is reached by a straight corner line); closed when asked,
// the last end and the first start being one point.
OBJ* SEGREC_to_contour(const SEGREC* records, std::size_t count, bool closed);
