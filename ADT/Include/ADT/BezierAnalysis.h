// Geometry of one Bezier curve of degree 0..3 (TBezierCurve): derivative curves, curvature,
// parameters where a geometric condition holds (reduced to the roots of a TBernsteinPoly on
// [0,1]), the exact bounding box, nearest points, cubic construction and a forward-difference
// stepper that flattens a curve within a tolerance.
#pragma once

#include <iosfwd>
#include <utility>
#include <vector>

#include "ADT/BernsteinPoly.h"
#include "ZADaduBase/LWQGeometry.h"

namespace ADT {

// ------------------------------------------------------------------ polynomial building blocks
TBezierCurve Hodograph(const TBezierCurve& curve);
TBernsteinPoly XComponent(const TBezierCurve& curve);
TBernsteinPoly YComponent(const TBezierCurve& curve);
TBernsteinPoly CrossPoly(const TBezierCurve& a, const TBezierCurve& b);
TBernsteinPoly DotPoly(const TBezierCurve& a, const TBezierCurve& b);
TBernsteinPoly CrossWithVector(const TBezierCurve& curve, LWQ_TPoint w, double d);
TBernsteinPoly DotWithVector(const TBezierCurve& curve, LWQ_TPoint w, double d);
// CrossWithVector; with check set, reduced against DotWithVector and parallel set when it
// became zero (the curve is parallel to w within the tolerance).
TBernsteinPoly CrossWithVectorChecked(const TBezierCurve& curve, LWQ_TPoint w, double d, bool check,
                                      bool& parallel);
inline void AddPoint(LWQ_TPoint& p, const LWQ_TPoint& q) {
  double qx = q.x, qy = q.y;
  p.x += qx;
  p.y += qy;
}

// ------------------------------------------------------------------ curvature
// Each answers (numerator, denominator); the curvature is their quotient.
std::pair<double, double> CurvatureAt(const TBezierCurve& curve, double t);
std::pair<double, double> CurvatureAtStart(const TBezierCurve& curve);
std::pair<double, double> CurvatureAtEnd(const TBezierCurve& curve);

// ------------------------------------------------------------------ root families
// Each appends parameters in [0,1] to roots and answers their count, or -1 when the
// condition's polynomial is identically zero.
int CurvatureRadiusRoots(const TBezierCurve& curve, double r, std::vector<double>& roots);
int CurvatureExtremaRoots(const TBezierCurve& curve, std::vector<double>& roots);
int TangentFromPointRoots(const TBezierCurve& curve, LWQ_TPoint p, std::vector<double>& roots);
int FootPointRoots(const TBezierCurve& curve, LWQ_TPoint p, std::vector<double>& roots);
int InflectionRoots(const TBezierCurve& curve, std::vector<double>& roots);
int AxisTangentRoots(const TBezierCurve& curve, std::vector<double>& roots);
int XExtremaRoots(const TBezierCurve& curve, std::vector<double>& roots);
int YExtremaRoots(const TBezierCurve& curve, std::vector<double>& roots);
int DirectionTangentRoots(const TBezierCurve& curve, LWQ_TPoint w, std::vector<double>& roots);
int XLevelRoots(const TBezierCurve& curve, double v, std::vector<double>& roots);
int YLevelRoots(const TBezierCurve& curve, double v, std::vector<double>& roots);
int DerivativeParallelRoots(const TBezierCurve& curve, std::vector<double>& roots);

// ------------------------------------------------------------------ other operations
struct TCurveBox {
  double xmin, xmax, ymin, ymax;
};
TCurveBox BoundingBox(const TBezierCurve& curve);
// Parameter and distance of the nearest point among the ends and the perpendicular feet.
void ClosestPoint(const TBezierCurve& curve, LWQ_TPoint p, double& t, double& distance);
void ClosestPointSquared(const TBezierCurve& curve, LWQ_TPoint p, double& t, double& distance2);
bool ClosestInteriorPoint(const TBezierCurve& curve, LWQ_TPoint p, double& t, double& distance);
bool IsPointOnCurve(const TBezierCurve& curve, LWQ_TPoint p, double tolerance);
TBezierCurve CubicThroughPoints(LWQ_TPoint p0, LWQ_TPoint q1, LWQ_TPoint q2, LWQ_TPoint p3, double u,
                                double v, double tolerance);
TBezierCurve CubicFromTangents(LWQ_TPoint p0, LWQ_TPoint p3, LWQ_TPoint t0, LWQ_TPoint t3,
                               LWQ_TPoint q, double u, double tolerance);

std::ostream& WriteCurve(std::ostream& os, const TBezierCurve& curve);
std::ostream& WritePoint(std::ostream& os, const LWQ_TPoint& p);

}  // namespace ADT

// Forward-difference flattening iterator. The start point is never handed out; Next yields
// the following points, the last being the end point exactly.
struct TBezierStepper {
  std::int32_t step = 1;
  std::int32_t count = 0;
  LWQ_TPoint current;
  LWQ_TPoint delta1, delta2, delta3;
  LWQ_TPoint end;

  TBezierStepper() = default;
  TBezierStepper(const TBezierCurve& curve, double tolerance);
  // A stepper on a single point: step 1, count 1, current = end = p.
  explicit TBezierStepper(LWQ_TPoint p) : step(1), count(1), current(p), end(p) {}

  // Advances; false when past the end, else the point and the fraction step/count (1.0 at the end).
  bool Next(LWQ_TPoint* point = nullptr, double* fraction = nullptr);

  // Forward-iterator view: end marker has step = count, past-the-end step = count + 1.
  void Advance();
  TBezierStepper EndMarker() const;
  TBezierStepper PastEnd() const;
  const LWQ_TPoint& operator*() const { return current; }
  bool operator==(const TBezierStepper& other) const { return step == other.step; }
};
