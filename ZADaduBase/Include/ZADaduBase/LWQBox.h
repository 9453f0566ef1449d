// Single-precision points and boxes of the graphics kernel, the run-time heap calls, the
// kernel's geometric tolerance and small angle and time helpers. Boxes are
// {xmin, xmax, ymin, ymax}; a box is empty when xmin > xmax or ymin > ymax.
#pragma once

#include <cstddef>

#include "ZADaduBase/LWQGeometry.h"

struct LWQ_FPoint {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const LWQ_FPoint&, const LWQ_FPoint&) = default;
};

// The empty box is xmin = ymin = the largest float, xmax = ymax = -3.4028235e37.
constexpr float kLWQ_EmptyMin = 3.4028235e38f;
constexpr float kLWQ_EmptyMax = -3.4028235e37f;

struct LWQ_FBox {
  float xmin = kLWQ_EmptyMin, xmax = kLWQ_EmptyMax, ymin = kLWQ_EmptyMin, ymax = kLWQ_EmptyMax;
  friend bool operator==(const LWQ_FBox&, const LWQ_FBox&) = default;
};

// ------------------------------------------------------------------ heap
// A block of the C heap (null when memory runs out); the sizes given to free and resize are
// accepted and not used.
void* LWQ_Malloc(size_t size);
void LWQ_Free(void* block, size_t size);
void* LWQ_Realloc(void* block, size_t oldSize, size_t newSize);

// ------------------------------------------------------------------ tolerance, angles, time
// Sets the geometric tolerance (default 0.001) and its powers.
void LWQ_SetTolerance(double epsilon);
// The tolerance raised to power 1 to 6 (others give the tolerance).
double LWQ_Tolerance(int power = 1);
// Reduces into [0, 360) by steps of 360; a non-finite angle becomes 0.
void LWQ_AngleNormalize(double* degrees);
double LWQ_DegToRad(double degrees);
// Radians to degrees reduced into [0, 360) (LWQ_AngleNormalize).
double LWQ_RadToDeg(double radians);
// Accepts an exit hook and keeps nothing: the hook never runs (the kernel's exit steps are the
// exit handlers of the kernel end).
void LWQ_RegisterExitHook(void (*hook)());
// Hundredths of a second since the first call.
long LWQ_ElapsedTime();

// ------------------------------------------------------------------ points
LWQ_FPoint LWQ_PointAdd(LWQ_FPoint a, LWQ_FPoint b);
LWQ_FPoint LWQ_PointSub(LWQ_FPoint a, LWQ_FPoint b);     // a - b
LWQ_FPoint LWQ_PointVector(LWQ_FPoint a, LWQ_FPoint b);  // b - a
// The vector from a to b (b - a): the name the export helpers use for LWQ_PointVector.
inline LWQ_FPoint LWQ_PointDifference(LWQ_FPoint a, LWQ_FPoint b) { return LWQ_PointVector(a, b); }
LWQ_FPoint LWQ_PointScale(LWQ_FPoint p, double factor);
LWQ_FPoint LWQ_PointLerp(LWQ_FPoint a, LWQ_FPoint b, double t);  // a + t (b - a)
LWQ_FPoint LWQ_PointMid(LWQ_FPoint a, LWQ_FPoint b);
LWQ_FPoint LWQ_PointPerp(LWQ_FPoint p);  // (-y, x)
double LWQ_PointCross(LWQ_FPoint a, LWQ_FPoint b);
double LWQ_PointDistance(LWQ_FPoint a, LWQ_FPoint b);
// Square root of the absolute doubled area of the triangle p0 p1 p2.
double LWQ_PointsAreaRoot(LWQ_FPoint p0, LWQ_FPoint p1, LWQ_FPoint p2);
// (c·d)/(c·c), the parameter of the projection of d on c; 0 when c is shorter than the
// tolerance.
double LWQ_VectorProjection(LWQ_FPoint c, LWQ_FPoint d);
double LWQ_Dot(LWQ_FPoint a, LWQ_FPoint b);
double LWQ_PointDistance2(LWQ_FPoint a, LWQ_FPoint b);
// Direction angle of b - a in radians, (-pi, pi].
double LWQ_PointAngle(LWQ_FPoint a, LWQ_FPoint b);
// The unit vector from p to q; (1, 0) when they are closer than 1e-30.
LWQ_FPoint LWQ_UnitVector(LWQ_FPoint p, LWQ_FPoint q);
// 1 when both coordinate differences are at most the tolerance.
int LWQ_PointsCoincide(LWQ_FPoint a, LWQ_FPoint b);
// ((q - a)·(b - a)) / |b - a|^2, the parameter of the projection of q on a -> b; when |b - a|^2
// is below the squared tolerance, 0 when q coincides with a, else -1.
double LWQ_ProjectionParameter(LWQ_FPoint q, LWQ_FPoint a, LWQ_FPoint b);
// 1 when either vector is within the tolerance of zero in both components, or when
// cross(a, b)^2 is below the squared tolerance times |a|^2 or times |b|^2.
int LWQ_parallel(LWQ_FPoint a, LWQ_FPoint b);
// 1 when two of the points coincide, or the squared cross product of two edge vectors is below
// the squared tolerance times the largest squared edge length.
int LWQ_NearlyCollinear(LWQ_FPoint p0, LWQ_FPoint p1, LWQ_FPoint p2);

// A line: a point and a unit direction.
struct LWQ_TLine {
  LWQ_FPoint point;
  LWQ_TPoint direction{1.0, 0.0};
};
// Stores the point and the direction normalised ((1, 0) when it is shorter than 1e-30).
void LWQ_LineInit(LWQ_TLine* line, LWQ_FPoint point, LWQ_FPoint direction);
// The orthogonal projection of p on the line.
LWQ_FPoint LWQ_LineProject(LWQ_FPoint p, const LWQ_TLine* line);
// The lines P + s·p and Q + t·q: 0 when p and q are parallel (LWQ_parallel), else 1 with the
// parameter t along q from Q and the point Q + t·q (either out may be null).
int LWQ_LineIntersect(LWQ_FPoint P, LWQ_FPoint p, LWQ_FPoint Q, LWQ_FPoint q, LWQ_FPoint* at, double* t);
// The same, refusing only exactly parallel directions (cross product 0).
int LWQ_LineIntersectExact(LWQ_FPoint P, LWQ_FPoint p, LWQ_FPoint Q, LWQ_FPoint q, LWQ_FPoint* at, double* t);

// Squared distance of c from the line through a and b; 0 when two points coincide within 0.001.
double LWQ_LineDistanceSq(LWQ_FPoint a, LWQ_FPoint b, LWQ_FPoint c);
// The matrix mapping the source box onto the target box (x to x, y to y); a source side of
// length 0 maps with scale 1 onto the target's start.
LWQ_TMatrix* LWQ_MatrixBoxToBox(LWQ_TMatrix* out, const LWQ_FBox* source, const LWQ_FBox* target);
// The translation (two floats) and the matrix with its translation set to 0 (either output may
// be null; linear may alias m).
void LWQ_MatrixSplit(const LWQ_TMatrix* m, float translation[2], LWQ_TMatrix* linear);
// Transforms a point in place.
void LWQ_MatrixTransformPoint(const LWQ_TMatrix* m, LWQ_FPoint* p);

// ------------------------------------------------------------------ boxes
void LWQ_BoxSetEmpty(LWQ_FBox* box);
int LWQ_BoxIsEmpty(const LWQ_FBox* box);
// Note the argument order: y range first.
LWQ_FBox LWQ_BoxSet(float ymin, float ymax, float xmin, float xmax);
// Union (an empty box contributes nothing); out may alias either argument.
LWQ_FBox* LWQ_BoxUnion(LWQ_FBox* out, const LWQ_FBox* a, const LWQ_FBox* b);
// (x, x + width, y, y + height).
LWQ_FBox* LWQ_BoxFromOrigin(LWQ_FBox* out, float x, float y, float width, float height);
// Intersection; empty when either box is empty or the intersection is degenerate.
LWQ_FBox* LWQ_BoxIntersect(LWQ_FBox* out, const LWQ_FBox* a, const LWQ_FBox* b);
// 1 when the point lies in the box (edges included); 0 for an empty box.
int LWQ_BoxContainsPoint(LWQ_FPoint p, const LWQ_FBox* box);
// 1 when the point lies outside the box or the box is empty.
int LWQ_PointOutsideBox(LWQ_FPoint p, const LWQ_FBox* box);
// 1 when the boxes do not meet or either is empty.
int LWQ_BoxesDisjoint(const LWQ_FBox* a, const LWQ_FBox* b);
// 1 when a lies inside b (an empty a counts as inside).
int LWQ_BoxIsInside(const LWQ_FBox* a, const LWQ_FBox* b);
// The box enlarged by the margin on all four sides (an empty box stays empty).
LWQ_FBox* LWQ_BoxGrow(LWQ_FBox* out, const LWQ_FBox* box, double margin);
// The box of the four transformed corners (an empty box stays empty).
LWQ_FBox* LWQ_BoxTransform(LWQ_FBox* out, const LWQ_FBox* box, const LWQ_TMatrix* m);
// The image of (xmin, ymin) and the two transformed edge vectors.
void LWQ_BoxFrame(const LWQ_FBox* box, const LWQ_TMatrix* m, LWQ_FPoint* origin, LWQ_FPoint* xAxis, LWQ_FPoint* yAxis);
