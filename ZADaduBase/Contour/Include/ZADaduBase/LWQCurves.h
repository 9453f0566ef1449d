// The kernel's Bezier services on four control points (target zadaducontour, over the geometry
// library's curve analysis): point, tangent, split, piece, tight box, nearest point,
// characteristic parameters, curvature and its extremes, radius roots, the points at a height,
// and the intersection of two segments of degree 1 or 3 with its overlap answers. Control
// points are doubles; a line is given by its two end points and degree 1.
#pragma once

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQGeometry.h"

// The curvature answered where it is undefined (the derivative vanishes).
constexpr double kLWQ_UndefinedCurvature = 3.4028234663852886e38;
// Room the intersection outputs need: two cubics cross at most nine times.
constexpr int kLWQ_MaxIntersections = 9;
// Answers of LWQ_BezierIntersect for segments that share a stretch.
constexpr int kLWQ_Overlap = -1;
constexpr int kLWQ_OverlapAndCross = -2;

// The cubic record of four control points with the kernel's coincidence tolerance.
TBezierCurve LWQ_BezierCubic(const LWQ_TPoint cp[4]);

LWQ_TPoint LWQ_BezierPoint(const LWQ_TPoint cp[4], double t);
LWQ_TPoint LWQ_BezierDerivative(const LWQ_TPoint cp[4], double t);
// The unit tangent at t (the direction of travel after t where the derivative vanishes).
LWQ_TPoint LWQ_BezierUnitTangent(const LWQ_TPoint cp[4], double t);
// Splits at t into the control points before and after it (either may be null); the point at t.
LWQ_TPoint LWQ_BezierSplit(const LWQ_TPoint cp[4], double t, LWQ_TPoint before[4], LWQ_TPoint after[4]);
// The piece between t0 and t1 (reversed when t0 > t1).
void LWQ_BezierPiece(const LWQ_TPoint cp[4], double t0, double t1, LWQ_TPoint out[4]);
// The exact box of the curve (not of its control points), rounded outwards to floats.
LWQ_FBox LWQ_BezierTightBox(const LWQ_TPoint cp[4]);
// The parameter of the point of the curve nearest to q and its squared distance (either out
// may be null); the squared distance is the result.
double LWQ_BezierNearest(const LWQ_TPoint cp[4], LWQ_TPoint q, double* t);
// The characteristic parameters of the cubic in [0, 1], ascending, at most three: set 1 its
// inflections (where cross(B', B'') vanishes), set 2 where its tangent is parallel to its chord
// P0 -> P3. Other sets, and a condition that holds everywhere (a straight cubic), give none.
int LWQ_BezierCharacteristic(const LWQ_TPoint cp[4], int set, double params[3]);
// Signed curvature cross(B', B'') / |B'|^3 at t; kLWQ_UndefinedCurvature where |B'| is 0.
double LWQ_BezierCurvature(const LWQ_TPoint cp[4], double t);
// The smallest and largest curvature over [0, 1] (ends and interior extremes; parameters where
// it is undefined are left out; both kLWQ_UndefinedCurvature when it is nowhere defined).
void LWQ_BezierCurvatureExtremes(const LWQ_TPoint cp[4], double* minimum, double* maximum);
// The parameters in [0, 1], ascending, at which the radius of curvature equals |x| (the roots
// of x^2 cross(B', B'')^2 - |B'|^6), at most capacity of them; their count.
int LWQ_BezierRadiusRoots(const LWQ_TPoint cp[4], double x, double* params, int capacity);

// The points of the segment (degree 1 or 3) at height y with their parameters in [0, 1]
// (ascending, at most three); when there are none, an end point within the tolerance of y
// counts (parameter 0 or 1). The count, 0 when nothing is found.
int LWQ_BezierAtY(const LWQ_TPoint* points, int degree, double y, double params[3], LWQ_TPoint at[3]);

// Where segment A (degree 1 or 3) meets segment B: the number of meetings with the parameters
// on A and B and the points (kLWQ_MaxIntersections entries each); kLWQ_Overlap (-1) when they
// share a stretch, whose two ends are the first two entries; kLWQ_OverlapAndCross (-2) when
// they share a stretch and also cross once elsewhere (the crossing is the third entry).
int LWQ_BezierIntersect(const LWQ_TPoint* a, int degreeA, const LWQ_TPoint* b, int degreeB, double ta[], double tb[],
                        LWQ_TPoint at[]);
// Two straight segments a0-a1 and b0-b1, answered as LWQ_BezierIntersect does.
int LWQ_LineIntersectSegments(LWQ_TPoint a0, LWQ_TPoint a1, LWQ_TPoint b0, LWQ_TPoint b1, double ta[2], double tb[2],
                              LWQ_TPoint at[2]);
