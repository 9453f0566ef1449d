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
LWQ_TMatrix* LWQ_MatrixTranslate(LWQ_TMatrix* out, double tx, double ty);
LWQ_TMatrix* LWQ_MatrixScale(LWQ_TMatrix* out, double sx, double sy);
// {0, 0, cos, sin, -sin, cos}; exact at multiples of a quarter turn.
LWQ_TMatrix* LWQ_MatrixRotate(LWQ_TMatrix* out, double radians);
// {0, 0, 1, 0, -tan, 1} (c = 0 when |cos| < 0.01); for |angle| strictly between pi/2 and
// 3 pi/2, d = -1 and c negated.
LWQ_TMatrix* LWQ_MatrixSlant(LWQ_TMatrix* out, double radians);
// The inverse; 0 (out untouched) when the matrix is singular.
int LWQ_MatrixInvert(LWQ_TMatrix* out, const LWQ_TMatrix* m);
int LWQ_MatrixEqual(const LWQ_TMatrix* a, const LWQ_TMatrix* b);
int LWQ_MatrixIsMirrored(const LWQ_TMatrix* m);
// 1 when the linear part is a rotation with a uniform scale (d = a and c = -b), or for the
// mirrored form a mirrored one (d = -a and c = b); each equality holds within 0.1 % of the
// right-hand element, and an exact 0 on the right needs an exact 0 on the left.
int LWQ_MatrixIsConformal(const LWQ_TMatrix* m);
int LWQ_MatrixIsMirroredConformal(const LWQ_TMatrix* m);
// Splits m into a conformal part (the rotation and uniform scale of m's first axis, with m's
// translation) and a residual linear part applied before it (first axis (1, 0), the shear and
// the second axis's scale), so that concat(residual, conformal) is m. A zero first axis gives
// the translation alone as the conformal part and m's linear part as the residual. Either
// output may be null.
void LWQ_MatrixSplitConformal(const LWQ_TMatrix* m, LWQ_TMatrix* residual, LWQ_TMatrix* conformal);
// Lengths of the axis columns (a, b) and (c, d).
void LWQ_MatrixGetScale(const LWQ_TMatrix* m, double* sx, double* sy);
// The larger of the two axis lengths.
double LWQ_MatrixMaxScale(const LWQ_TMatrix* m);
// Zero translation, axis columns divided by their lengths (a zero column stays zero).
LWQ_TMatrix* LWQ_MatrixNormalizeAxes(LWQ_TMatrix* out, const LWQ_TMatrix* m);
// The name the export helpers use for LWQ_MatrixNormalizeAxes.
inline LWQ_TMatrix* LWQ_MatrixNormalize(LWQ_TMatrix* out, const LWQ_TMatrix* m) {
  return LWQ_MatrixNormalizeAxes(out, m);
}
// 1 when the matrix is allowed: without translation allowed tx and ty must be 0; scale mode
// 0 no scaling, 1 uniform only, 2 axes kept perpendicular with a positive determinant, above
// 2 anything; rotation mode 0 none, 1 quarter turns only, 2 any.
int LWQ_MatrixClassify(const LWQ_TMatrix* m, int translationAllowed, int scaleMode, int rotationMode);
// Horizontal and vertical scale, rotation and skew (radians), mirror sign (+1 or -1):
// m's linear part = rotate(rotation) · skew · scale(sx, mirror · sy).
void LWQ_MatrixGetRotation(const LWQ_TMatrix* m, double* sx, double* sy, double* rotation, double* skew,
                           double* mirror);
// Translation, two scales, rotation and skew.
void LWQ_MatrixDecompose(const LWQ_TMatrix* m, double* tx, double* ty, double* sx, double* sy, double* rotation,
                         double* skew);
// The matrix of these components, the inverse of LWQ_MatrixDecompose: the first column is sx
// along the rotation, the second, in the rotated frame, (tan(skew) * |sy|, sy) (a negative sy
// mirrors).
LWQ_TMatrix* LWQ_MatrixCompose(LWQ_TMatrix* out, double tx, double ty, double sx, double sy, double rotation,
                               double skew);
// The matrix of the frame with the origin and the two axis ends; axis lengths that differ by
// less than a relative 1e-5 are snapped to one value.
LWQ_TMatrix* LWQ_MatrixFromFrame(LWQ_TMatrix* out, const float origin[2], const float xEnd[2], const float yEnd[2]);
// The matrix mapping the frame (origin, axis 1, axis 2) onto the target frame; 0 when the
// first frame is degenerate.
int LWQ_MatrixFromPoints(LWQ_TMatrix* out, const float o[2], const float a1[2], const float a2[2], const float to[2],
                         const float ta1[2], const float ta2[2]);
// 1 when the linear part is the identity (a = d = 1, b = c = 0 exactly).
int LWQ_MatrixIsTranslation(const LWQ_TMatrix* m);
// 1 when each of the six coefficients differs by at most 0.001.
int LWQ_MatrixNearlyEqual(const LWQ_TMatrix* m1, const LWQ_TMatrix* m2);
// 1 when the determinant is 0 or its magnitude is below 1e-6 times the larger of 1, |tx| and
// |ty| (a map that flattens the plane at the scale of its own placement).
int LWQ_MatrixIsSingular(const LWQ_TMatrix* m);
// The larger of the lengths of the two columns (a, b) and (c, d) of the linear part.
double LWQ_MatrixMeanScale(const LWQ_TMatrix* m);
// Translation 0 and a, b, c, d divided by s = sqrt(|(a, b)| * |(c, d)|); when s is 0 the
// linear part is copied unchanged. out may alias m.
LWQ_TMatrix* LWQ_MatrixNormalise(LWQ_TMatrix* out, const LWQ_TMatrix* m);
// In place: tx, a and c times sx; ty, b and d times sy (the map followed by a scale).
LWQ_TMatrix* LWQ_MatrixPostScale(LWQ_TMatrix* m, double sx, double sy);
// (x, y) through m into either output (each may be null).
void LWQ_MatrixApply(const LWQ_TMatrix* m, double x, double y, double* outX, double* outY);
// The name the export helpers use for LWQ_MatrixApply.
inline void LWQ_TransformPoint(const LWQ_TMatrix* m, double x, double y, double* outX, double* outY) {
  LWQ_MatrixApply(m, x, y, outX, outY);
}

// table[i] = floor(start + i * step) for i = 0 .. count - 1 (nothing for count <= 0).
void LWQ_IndexTable(double start, double step, int count, std::int32_t* table);

// Writes "<prefix> " and the six values through the kernel's print hook.
void LWQ_MatrixPrint(const char* prefix, const LWQ_TMatrix* m);

// ------------------------------------------------------------------ Bezier curve record
// Control points P[0..3] (entries above the degree are 0), degree 0..3 (1 line, 2 quadratic,
// 3 cubic) and tolerance: the absolute distance under which two points count as equal.
struct TBezierCurve {
  LWQ_TPoint P[4] = {};
  std::int32_t degree = 0;
  double tolerance = 0.01;
};

// A cubic from four points.
TBezierCurve LWQ_BezierInit(LWQ_TPoint p0, LWQ_TPoint p1, LWQ_TPoint p2, LWQ_TPoint p3, double tolerance);
// A record of the given degree from two points (the other points zero).
TBezierCurve LWQ_BezierInit(std::int32_t degree, LWQ_TPoint p0, LWQ_TPoint p1, double tolerance);
// Clears the record, then copies degree + 1 points into P[0..degree].
void LWQ_BezierFromPoints(TBezierCurve* curve, const LWQ_TPoint* points, std::int32_t degree, double tolerance);
LWQ_TPoint LWQ_BezierPoint(const TBezierCurve* curve, double t);
LWQ_TPoint LWQ_BezierDerivative(const TBezierCurve* curve, double t);
LWQ_TPoint LWQ_BezierSecondDerivative(const TBezierCurve* curve, double t);
// The part of the curve from a to b (reversed when a > b), same degree.
void LWQ_BezierSubCurve(TBezierCurve* out, const TBezierCurve* curve, double a, double b);
LWQ_TPoint LWQ_BezierStartDirection(const TBezierCurve* curve);
LWQ_TPoint LWQ_BezierEndDirection(const TBezierCurve* curve);
LWQ_TPoint LWQ_BezierUnitTangent(const TBezierCurve* curve, double t, bool leaving);

// Flattens the cubic (x0, y0, control points, x3, y3 as eight floats) by forward differences
// into n segments, calling line(x, y, data) for the n - 1 inner points and then the end point.
// n = 1 when 1.77 tolerance^2 exceeds the largest squared second difference of the control
// polygon, else n = 1 - trunc(-1 / sqrt(1.333 tolerance / max(r, 1e-6))) with r its square
// root; n is limited to 65536 and a non-finite measure or tolerance gives one segment.
using LWQ_TLineFunction = void (*)(float x, float y, void* data);
void LWQ_BezierFlatten(const float points[8], LWQ_TLineFunction line, void* data, double tolerance);
// Parameters in (0, 1), ascending and without repeats, where dx/dt = 0 or dy/dt = 0 (XY, at
// most 4) or dy/dt = 0 (Y, at most 2), of a cubic; their count.
int LWQ_BezierExtremaXY(const TBezierCurve* cubic, double params[4]);
int LWQ_BezierExtremaY(const TBezierCurve* cubic, double params[2]);
// Parameters in [0, 1], ascending, where the cubic's y equals y (at most 3); their count.
int LWQ_BezierParamsAtY(const TBezierCurve* cubic, double y, double params[3]);
// The sub-curve from t0 to t1 (LWQ_BezierSubCurve under the name the renderer uses).
inline void LWQ_BezierSegment(TBezierCurve* out, const TBezierCurve* curve, double t0, double t1) {
  LWQ_BezierSubCurve(out, curve, t0, t1);
}
// Splits the curve at t into the parts before and after it (either output may be null) and
// answers the point at t.
LWQ_TPoint LWQ_BezierSplit(const TBezierCurve* curve, double t, TBezierCurve* before, TBezierCurve* after);

// The direction answered when a curve has none (all control points coincide).
constexpr LWQ_TPoint kLWQ_DefaultDirection{1.0, 0.0};

// ------------------------------------------------------------------ solvers
// Real roots of c0 + c1 t + c2 t^2 (0, 1 or 2) into roots[2].
int LWQ_SolveQuadratic(double c0, double c1, double c2, double roots[2]);
// Real roots of c0 + c1 t + c2 t^2 + c3 t^3 into roots[3].
int LWQ_SolveCubic(double c0, double c1, double c2, double c3, double roots[3]);
