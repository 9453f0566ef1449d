// 2-D helpers of the C base libraries: points, affine matrices, the Bezier curve record and
// its helpers, and the quadratic and cubic solvers.
#pragma once

#include <cstdint>

// A point or vector of the 2-D helpers.
struct LWQ_TPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const LWQ_TPoint&, const LWQ_TPoint&) = default;
};

// Overflow-safe length of (x, y): the larger magnitude refined by four rounds of the
// Pythagorean-sum iteration.
double LWQ_Pythag(double x, double y);

// ------------------------------------------------------------------ affine matrices
// x' = tx + a·x + c·y, y' = ty + b·x + d·y.
struct LWQ_TMatrix {
  double tx = 0.0, ty = 0.0, a = 1.0, b = 0.0, c = 0.0, d = 1.0;
};

LWQ_TMatrix* LWQ_MatrixIdentity(LWQ_TMatrix* out);
// out = the product that applies first, then second. out may alias either argument.
LWQ_TMatrix* LWQ_MatrixConcat(LWQ_TMatrix* out, const LWQ_TMatrix* first, const LWQ_TMatrix* second);
// Transforms a single-precision point in place.
void LWQ_MatrixTransformXY(const LWQ_TMatrix* m, float* x, float* y);

// ------------------------------------------------------------------ Bezier curve record
// Control points P[0..3] (entries above the degree are 0), degree 0..3 (1 line, 2 quadratic,
// 3 cubic) and tolerance: the absolute distance under which two points count as equal.
struct TBezierCurve {
  LWQ_TPoint P[4] = {};
  std::int32_t degree = 0;
  double tolerance = 0.01;
};

// A cubic from four points.
TBezierCurve LWQ_BezierInit(LWQ_TPoint p0, LWQ_TPoint p1, LWQ_TPoint p2, LWQ_TPoint p3,
                            double tolerance);
// A record of the given degree from two points (the other points zero).
TBezierCurve LWQ_BezierInit(std::int32_t degree, LWQ_TPoint p0, LWQ_TPoint p1, double tolerance);
// Clears the record, then copies degree + 1 points into P[0..degree].
void LWQ_BezierFromPoints(TBezierCurve* curve, const LWQ_TPoint* points, std::int32_t degree,
                          double tolerance);
LWQ_TPoint LWQ_BezierPoint(const TBezierCurve* curve, double t);
LWQ_TPoint LWQ_BezierDerivative(const TBezierCurve* curve, double t);
LWQ_TPoint LWQ_BezierSecondDerivative(const TBezierCurve* curve, double t);
// The part of the curve from a to b (reversed when a > b), same degree.
void LWQ_BezierSubCurve(TBezierCurve* out, const TBezierCurve* curve, double a, double b);
LWQ_TPoint LWQ_BezierStartDirection(const TBezierCurve* curve);
LWQ_TPoint LWQ_BezierEndDirection(const TBezierCurve* curve);
LWQ_TPoint LWQ_BezierUnitTangent(const TBezierCurve* curve, double t, bool leaving);

// The direction answered when a curve has none (all control points coincide).
constexpr LWQ_TPoint kLWQ_DefaultDirection{1.0, 0.0};

// ------------------------------------------------------------------ solvers
// Real roots of c0 + c1 t + c2 t^2 (0, 1 or 2) into roots[2].
int LWQ_SolveQuadratic(double c0, double c1, double c2, double roots[2]);
// Real roots of c0 + c1 t + c2 t^2 + c3 t^3 into roots[3].
int LWQ_SolveCubic(double c0, double c1, double c2, double c3, double roots[3]);
