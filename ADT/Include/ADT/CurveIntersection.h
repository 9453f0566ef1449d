// Where two Bezier curves of degree 1 to 3 meet, within their tolerances. Two lines are cut
// directly; any other pair by implicitisation: the curve of lower degree (or the shorter one)
// becomes its implicit equation f(X) = 0, the other curve B(t) is substituted, and the roots of
// the resulting Bernstein polynomial are parameters on B, each point then inverted on the
// first curve. When the substituted polynomial vanishes (both curves lie on one algebraic
// curve) the end points decide whether they overlap. Two points are the same when both
// coordinate differences are at most the tolerance.
#pragma once

#include "ADT/BernsteinPoly.h"
#include "ZADaduBase/LWQGeometry.h"

#include <vector>

namespace ADT {

// B(t) = a[0] + a[1] t + a[2] t^2 + a[3] t^3.
struct TPowerCurve {
  LWQ_TPoint a[4] = {};
};

// One meeting: parameters on the two curves and the point.
struct TCurveHit {
  double ta = 0;
  double tb = 0;
  LWQ_TPoint p{};
};

// Appends to the three lists; the number appended, 0 when the curves do not meet, -1 when they
// overlap (then exactly the two ends of the common piece were appended).
int IntersectCurves(const TBezierCurve& a, const TBezierCurve& b, std::vector<double>& ta, std::vector<double>& tb,
                    std::vector<LWQ_TPoint>& points);
int IntersectLines(const TBezierCurve& a, const TBezierCurve& b, std::vector<double>& ta, std::vector<double>& tb,
                   std::vector<LWQ_TPoint>& points);
int IntersectBeziers(const TBezierCurve& a, const TBezierCurve& b, std::vector<double>& ta, std::vector<double>& tb,
                     std::vector<LWQ_TPoint>& points);

TPowerCurve ToPowerBasis(const TBezierCurve& curve);
LWQ_TPoint PowerPoint(const TPowerCurve& c, double t);
// The implicit equation of s (reduced in place when its upper terms are negligible) along b;
// 0 when s is a single point.
int SubstituteIntoImplicit(TPowerCurve& s, double tolerance, const TBezierCurve& b, TBernsteinPoly& result, bool check);
// Parameter of p on the curve, or -1.
double InvertPoint(const TPowerCurve& c, LWQ_TPoint p, double e);
// Curves on one algebraic curve: -1 (overlap, two hits), 0, 1 or 2 hits, or -10 (undecided).
int ResolveCoincidence(const TBezierCurve& a, const TBezierCurve& b, TCurveHit hits[2], double e);
// Collinear segments: -1 (overlap, two hits), 0 or 1.
int OverlapLines(const TBezierCurve& a, const TBezierCurve& b, TCurveHit hits[4], double e);
void SnapToEnds(TCurveHit& hit, LWQ_TPoint a0, LWQ_TPoint an, LWQ_TPoint b0, LWQ_TPoint bn, double e);

bool IsNearControlBox(LWQ_TPoint p, const TBezierCurve& curve, double e);
bool PointsCoincide(LWQ_TPoint p, LWQ_TPoint q, double e);
bool IsZeroVector(LWQ_TPoint v, double e);
bool VectorsParallel(LWQ_TPoint u, LWQ_TPoint v, double e);
bool PointsCollinear(LWQ_TPoint p, LWQ_TPoint q, LWQ_TPoint r, double e);
LWQ_TPoint MergePoints(LWQ_TPoint p, LWQ_TPoint q);

}  // namespace ADT
