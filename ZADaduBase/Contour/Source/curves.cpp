// The kernel's Bezier services on four control points, answered by the geometry library's curve
// analysis (root families of Bernstein polynomials, implicitisation for intersections).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "ADT/BezierAnalysis.h"
#include "ADT/CurveIntersection.h"
#include "ZADaduBase/LWQCurves.h"

namespace {

LWQ_TPoint Sub(LWQ_TPoint a, LWQ_TPoint b) { return {a.x - b.x, a.y - b.y}; }
double Len2(LWQ_TPoint v) { return v.x * v.x + v.y * v.y; }

void ToPoints(const TBezierCurve& c, LWQ_TPoint out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = c.P[i];
}

// Degree 1 reads two points from the array; any other degree is taken as 3 and reads four, so the
// caller's array must be that long.
TBezierCurve Segment(const LWQ_TPoint* points, int degree) {
  TBezierCurve c;
  LWQ_BezierFromPoints(&c, points, degree == 1 ? 1 : 3, LWQ_Tolerance(1));
  return c;
}

// Ascending, without repeats, clamped into [0, 1], at most capacity values into out.
int TakeSorted(std::vector<double> values, double* out, int capacity) {
  // Clamping comes first so that roots a rounding error outside the interval merge with the end:
  // -1e-13 and 0 both become 0 and count once. Sorting must follow before the repeats go, since
  // std::unique compares only neighbours.
  for (double& v : values) v = std::clamp(v, 0.0, 1.0);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end(), [](double a, double b) { return std::fabs(a - b) < 1e-12; }),
               values.end());
  // With more values than capacity the smallest parameters are kept.
  const int n = std::min<int>(capacity, static_cast<int>(values.size()));
  for (int i = 0; i < n; ++i) out[i] = values[i];
  return n;
}

// Crossings of two pieces that lie on one algebraic curve but only meet at isolated points (a
// cubic's double point): boxes are subdivided until both pieces are flat, then their chords
// are cut. The first crossing whose point is more than 10 e away from every point in skip (the
// ends of the shared stretch, where the pieces meet without crossing).
bool IsolatedCrossing(const TBezierCurve& a, double a0, double a1, const TBezierCurve& b, double b0, double b1,
                      const std::vector<LWQ_TPoint>& skip, double e, int depth, double* ta, double* tb,
                      LWQ_TPoint* at) {
  // Each level cuts its pieces from the whole curves by absolute parameters, so the answers need
  // no mapping back and errors of repeated splitting don't add up.
  TBezierCurve pa, pb;
  LWQ_BezierSubCurve(&pa, &a, a0, a1);
  LWQ_BezierSubCurve(&pb, &b, b0, b1);
  const ADT::TCurveBox ba = ADT::BoundingBox(pa), bb = ADT::BoundingBox(pb);
  // The slack grows with A's coordinates (about 1e-9 at 1000), so boxes that merely touch are not
  // parted by rounding.
  const double slack = 1e-12 * (1 + std::max(std::fabs(ba.xmax), std::fabs(ba.ymax)));
  if (ba.xmax + slack < bb.xmin || bb.xmax + slack < ba.xmin || ba.ymax + slack < bb.ymin || bb.ymax + slack < ba.ymin)
    return false;
  const double near = 10 * e;
  for (const LWQ_TPoint& s : skip) {
    // A piece lying wholly near a skipped point holds no other crossing.
    if (ba.xmin >= s.x - near && ba.xmax <= s.x + near && ba.ymin >= s.y - near && ba.ymax <= s.y + near) return false;
  }
  // The largest side of both boxes decides when to stop. Boxes still overlapping below e / 1000
  // count as a meeting, answered by the middle of each range. The depth limit ends the recursion
  // if the size never gets there; each level halves both ranges, so by then they are about 5e-13
  // of their start.
  const double size = std::max({ba.xmax - ba.xmin, ba.ymax - ba.ymin, bb.xmax - bb.xmin, bb.ymax - bb.ymin});
  if (size < e * 1e-3 || depth > 40) {
    const LWQ_TPoint p = LWQ_BezierPoint(&pa, 0.5);
    // The earlier test drops only boxes wholly inside the skipped square. One straddling its edge
    // can get this far, so the answer itself is tested as well.
    for (const LWQ_TPoint& s : skip)
      if (std::fabs(p.x - s.x) <= near && std::fabs(p.y - s.y) <= near) return false;
    *ta = 0.5 * (a0 + a1);
    *tb = 0.5 * (b0 + b1);
    *at = p;
    return true;
  }
  // All four pairings of the halves are tried depth first and the first hit ends the search. The
  // outputs are written only when the result is true.
  const double am = 0.5 * (a0 + a1), bm = 0.5 * (b0 + b1);
  const double as[3] = {a0, am, a1}, bs[3] = {b0, bm, b1};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      if (IsolatedCrossing(a, as[i], as[i + 1], b, bs[j], bs[j + 1], skip, e, depth + 1, ta, tb, at)) return true;
  return false;
}

}  // namespace

TBezierCurve LWQ_BezierCubic(const LWQ_TPoint cp[4]) { return Segment(cp, 3); }

LWQ_TPoint LWQ_BezierPoint(const LWQ_TPoint cp[4], double t) {
  const TBezierCurve c = LWQ_BezierCubic(cp);
  // Passing the record's address picks the overload for TBezierCurve, so this is no recursion.
  return LWQ_BezierPoint(&c, t);
}

LWQ_TPoint LWQ_BezierDerivative(const LWQ_TPoint cp[4], double t) {
  const TBezierCurve c = LWQ_BezierCubic(cp);
  return LWQ_BezierDerivative(&c, t);
}

LWQ_TPoint LWQ_BezierUnitTangent(const LWQ_TPoint cp[4], double t) {
  const TBezierCurve c = LWQ_BezierCubic(cp);
  // Nothing follows t = 1, so the flag asks for the direction after t only below it.
  return LWQ_BezierUnitTangent(&c, t, t < 1.0);
}

LWQ_TPoint LWQ_BezierSplit(const LWQ_TPoint cp[4], double t, LWQ_TPoint before[4], LWQ_TPoint after[4]) {
  const TBezierCurve c = LWQ_BezierCubic(cp);
  TBezierCurve left, right;
  const LWQ_TPoint p = LWQ_BezierSplit(&c, t, &left, &right);
  if (before) ToPoints(left, before);
  if (after) ToPoints(right, after);
  return p;
}

void LWQ_BezierPiece(const LWQ_TPoint cp[4], double t0, double t1, LWQ_TPoint out[4]) {
  const TBezierCurve c = LWQ_BezierCubic(cp);
  TBezierCurve piece;
  LWQ_BezierSubCurve(&piece, &c, t0, t1);
  ToPoints(piece, out);
}

LWQ_FBox LWQ_BezierTightBox(const LWQ_TPoint cp[4]) {
  const ADT::TCurveBox b = ADT::BoundingBox(LWQ_BezierCubic(cp));
  // The cast rounds to the nearest float, which may lie inside the box. A minimum of 0.1 becomes
  // 0.10000000149, above the true value, so it steps down to 0.09999999404; a maximum of 0.1 keeps
  // the first float.
  const auto down = [](double v) {
    const float f = static_cast<float>(v);
    return double(f) > v ? std::nextafter(f, -FLT_MAX) : f;
  };
  const auto up = [](double v) {
    const float f = static_cast<float>(v);
    return double(f) < v ? std::nextafter(f, FLT_MAX) : f;
  };
  LWQ_FBox box;
  box.xmin = down(b.xmin);
  box.xmax = up(b.xmax);
  box.ymin = down(b.ymin);
  box.ymax = up(b.ymax);
  return box;
}

double LWQ_BezierNearest(const LWQ_TPoint cp[4], LWQ_TPoint q, double* t) {
  double param = 0.0, d2 = 0.0;
  ADT::ClosestPointSquared(LWQ_BezierCubic(cp), q, param, d2);
  if (t) *t = param;
  return d2;
}

int LWQ_BezierCharacteristic(const LWQ_TPoint cp[4], int set, double params[3]) {
  const TBezierCurve c = LWQ_BezierCubic(cp);
  std::vector<double> roots;
  // An unknown set leaves r negative and so gives no parameters, just like a failed root search.
  int r = -1;
  if (set == 1) r = ADT::InflectionRoots(c, roots);
  if (set == 2) r = ADT::DirectionTangentRoots(c, Sub(cp[3], cp[0]), roots);
  if (r < 0) return 0;
  return TakeSorted(roots, params, 3);
}

double LWQ_BezierCurvature(const LWQ_TPoint cp[4], double t) {
  const auto [num, den] = ADT::CurvatureAt(LWQ_BezierCubic(cp), t);
  // Written as a negated comparison so that a NaN denominator is caught too; the second test
  // catches a quotient that overflows.
  if (!(den > 0.0) || !std::isfinite(num / den)) return kLWQ_UndefinedCurvature;
  return num / den;
}

void LWQ_BezierCurvatureExtremes(const LWQ_TPoint cp[4], double* minimum, double* maximum) {
  std::vector<double> at{0.0, 1.0};
  ADT::CurvatureExtremaRoots(LWQ_BezierCubic(cp), at);
  double lo = kLWQ_UndefinedCurvature, hi = kLWQ_UndefinedCurvature;
  bool any = false;
  for (double t : at) {
    if (!(t >= 0.0 && t <= 1.0)) continue;
    const double k = LWQ_BezierCurvature(cp, t);
    if (k == kLWQ_UndefinedCurvature) continue;
    // The first defined value replaces the starting one outright, because the huge undefined
    // marker would otherwise win every maximum.
    lo = any ? std::min(lo, k) : k;
    hi = any ? std::max(hi, k) : k;
    any = true;
  }
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
}

int LWQ_BezierRadiusRoots(const LWQ_TPoint cp[4], double x, double* params, int capacity) {
  std::vector<double> roots;
  if (ADT::CurvatureRadiusRoots(LWQ_BezierCubic(cp), std::fabs(x), roots) < 0) return 0;
  return TakeSorted(roots, params, capacity);
}

int LWQ_BezierAtY(const LWQ_TPoint* points, int degree, double y, double params[3], LWQ_TPoint at[3]) {
  const TBezierCurve c = Segment(points, degree);
  std::vector<double> roots;
  ADT::YLevelRoots(c, y, roots);
  int n = TakeSorted(roots, params, 3);
  // Only when no root is found do the ends count. With e = 0.001, a line rising from 0 to 1 asked
  // for y = 1.0005 can still answer parameter 1, and the point returned is the end at height 1,
  // not 1.0005.
  if (n == 0) {
    const double e = LWQ_Tolerance(1);
    const LWQ_TPoint end = c.P[c.degree];
    if (std::fabs(c.P[0].y - y) <= e) params[n++] = 0.0;
    // Where both ends are near y, the second counts only if it is a different point, so a closed
    // cubic does not report its joint twice.
    if (std::fabs(end.y - y) <= e && (n == 0 || Len2(Sub(end, c.P[0])) > 0.0)) params[n++] = 1.0;
  }
  for (int i = 0; i < n; ++i) at[i] = LWQ_BezierPoint(&c, params[i]);
  return n;
}

int LWQ_BezierIntersect(const LWQ_TPoint* a, int degreeA, const LWQ_TPoint* b, int degreeB, double ta[], double tb[],
                        LWQ_TPoint at[]) {
  const TBezierCurve ca = Segment(a, degreeA), cb = Segment(b, degreeB);
  std::vector<double> va, vb;
  std::vector<LWQ_TPoint> vp;
  int n = ADT::IntersectCurves(ca, cb, va, vb, vp);
  // Copied before n is looked at, because a negative n for an overlap still comes with the ends of
  // the stretch.
  const int stored = std::min<int>(kLWQ_MaxIntersections, static_cast<int>(vp.size()));
  for (int i = 0; i < stored; ++i) {
    ta[i] = va[i];
    tb[i] = vb[i];
    at[i] = vp[i];
  }
  if (n != kLWQ_Overlap) return n < 0 ? 0 : std::min(n, kLWQ_MaxIntersections);
  // Two cubics on one curve may also cross where the curve loops through itself: look for a
  // crossing of the parts of A outside the shared stretch with B.
  if (ca.degree != 3 || cb.degree != 3 || stored < 2) return kLWQ_Overlap;
  const double e = LWQ_Tolerance(1);
  // The stretch may come in either order on A: ends 0.6 and 0.2 leave 0 to 0.2 and 0.6 to 1 to
  // search.
  const double s0 = std::min(ta[0], ta[1]), s1 = std::max(ta[0], ta[1]);
  const std::vector<LWQ_TPoint> skip{at[0], at[1]};
  const double outside[2][2] = {{0.0, s0}, {s1, 1.0}};
  for (const auto& range : outside) {
    if (range[1] - range[0] <= 1e-9) continue;
    double u = 0.0, v = 0.0;
    LWQ_TPoint p;
    // B is searched whole, since the rest of A may cross B inside the shared stretch too.
    if (IsolatedCrossing(ca, range[0], range[1], cb, 0.0, 1.0, skip, e, 0, &u, &v, &p)) {
      ta[2] = u;
      tb[2] = v;
      at[2] = p;
      return kLWQ_OverlapAndCross;
    }
  }
  return kLWQ_Overlap;
}

int LWQ_LineIntersectSegments(LWQ_TPoint a0, LWQ_TPoint a1, LWQ_TPoint b0, LWQ_TPoint b1, double ta[2], double tb[2],
                              LWQ_TPoint at[2]) {
  const LWQ_TPoint a[2] = {a0, a1}, b[2] = {b0, b1};
  // LWQ_BezierIntersect may write up to kLWQ_MaxIntersections entries, more than the caller's two,
  // so it fills local arrays first.
  double ua[kLWQ_MaxIntersections], ub[kLWQ_MaxIntersections];
  LWQ_TPoint p[kLWQ_MaxIntersections];
  const int n = LWQ_BezierIntersect(a, 1, b, 1, ua, ub, p);
  // The overlap answer is negative but carries two ends, so it needs its own case; the clamp alone
  // would copy nothing.
  const int stored = n == kLWQ_Overlap ? 2 : std::clamp(n, 0, 2);
  for (int i = 0; i < stored; ++i) {
    ta[i] = ua[i];
    tb[i] = ub[i];
    at[i] = p[i];
  }
  return n;
}
