// Bezier curve analysis.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "ADT/BezierAnalysis.h"

namespace ADT {

namespace {
// Questions about a planar Bezier curve of degree 0 to 3 are turned here into root finding on
// [0,1]. Coordinates of the curve and its hodographs become Bernstein polynomials, cross and dot
// products combine them, and the root functions append the matching parameters to a caller's
// vector. The bounding box and closest-point functions then evaluate the curve at such parameters
// and compare them with the ends. Separate helpers fit cubics and print curves, and TBezierStepper
// walks a curve by forward differences. The stored degree is clamped before it is used to index
// control points.
int Deg(const TBezierCurve& c) { return std::clamp<std::int32_t>(c.degree, 0, 3); }
double Cross(LWQ_TPoint u, LWQ_TPoint v) { return u.x * v.y - u.y * v.x; }
double Dot(LWQ_TPoint u, LWQ_TPoint v) { return u.x * v.x + u.y * v.y; }
LWQ_TPoint Sub(LWQ_TPoint a, LWQ_TPoint b) { return {a.x - b.x, a.y - b.y}; }
double Dist2(LWQ_TPoint a, LWQ_TPoint b) {
  double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
// Moves p to the origin, so that the curve's components become the vector from p to the curve
// point.
TBezierCurve Translated(const TBezierCurve& c, LWQ_TPoint p) {
  TBezierCurve r = c;
  for (int i = 0; i <= Deg(c); ++i) r.P[i] = Sub(c.P[i], p);
  return r;
}
}  // namespace

TBezierCurve Hodograph(const TBezierCurve& c) {
  TBezierCurve h;
  int n = Deg(c);
  if (n == 0) {
    h.degree = 0;
    h.tolerance = 0.0;
    return h;
  }
  h.degree = n - 1;
  h.tolerance = c.tolerance * 0.001;
  // The derivative of a degree n curve is a curve of degree n - 1 whose control points are n times
  // the neighbouring differences.
  for (int i = 0; i < n; ++i) h.P[i] = {n * (c.P[i + 1].x - c.P[i].x), n * (c.P[i + 1].y - c.P[i].y)};
  return h;
}

TBernsteinPoly XComponent(const TBezierCurve& c) {
  // All four slots are copied, but the constructor reads just the first degree + 1 of them.
  double v[4] = {c.P[0].x, c.P[1].x, c.P[2].x, c.P[3].x};
  return TBernsteinPoly(Deg(c), v, c.tolerance);
}

TBernsteinPoly YComponent(const TBezierCurve& c) {
  double v[4] = {c.P[0].y, c.P[1].y, c.P[2].y, c.P[3].y};
  return TBernsteinPoly(Deg(c), v, c.tolerance);
}

// Gives a.x * b.y - a.y * b.x as a polynomial whose degree is the sum of both degrees. It is zero
// where the two vectors are parallel or one of them vanishes.
TBernsteinPoly CrossPoly(const TBezierCurve& a, const TBezierCurve& b) {
  TBernsteinPoly xy, yx;
  TBernsteinPoly::Multiply(xy, XComponent(a), YComponent(b));
  TBernsteinPoly::Multiply(yx, YComponent(a), XComponent(b));
  xy.Subtract(yx);
  return xy;
}

TBernsteinPoly DotPoly(const TBezierCurve& a, const TBezierCurve& b) {
  TBernsteinPoly xx, yy;
  TBernsteinPoly::Multiply(xx, XComponent(a), XComponent(b));
  TBernsteinPoly::Multiply(yy, YComponent(a), YComponent(b));
  xx.Add(yy);
  return xx;
}

TBernsteinPoly CrossWithVector(const TBezierCurve& c, LWQ_TPoint w, double d) {
  TBernsteinPoly x = XComponent(c), y = YComponent(c);
  // The factors are crossed over on purpose: x is scaled by w.y and y by w.x, so the difference is
  // the cross product of curve and w. d is the uncertainty of w's components and feeds the error
  // bound.
  y.ScaleUncertain(w.x, d);
  x.ScaleUncertain(w.y, d);
  x.Subtract(y);
  return x;
}

TBernsteinPoly DotWithVector(const TBezierCurve& c, LWQ_TPoint w, double d) {
  TBernsteinPoly x = XComponent(c), y = YComponent(c);
  x.ScaleUncertain(w.x, d);
  y.ScaleUncertain(w.y, d);
  x.Add(y);
  return x;
}

TBernsteinPoly CrossWithVectorChecked(const TBezierCurve& c, LWQ_TPoint w, double d, bool check,
                                      bool& parallel) {
  TBernsteinPoly cross = CrossWithVector(c, w, d);
  parallel = false;
  // parallel becomes true when each cross coefficient is at most a thousandth of the matching dot
  // coefficient; cross is then replaced by the default polynomial. Without check the exact cross
  // product is returned.
  if (check) parallel = cross.ReduceIfNegligible(DotWithVector(c, w, d));
  return cross;
}

// ------------------------------------------------------------------ curvature

std::pair<double, double> CurvatureAt(const TBezierCurve& c, double t) {
  LWQ_TPoint d1 = LWQ_BezierDerivative(&c, t);
  LWQ_TPoint d2 = LWQ_BezierSecondDerivative(&c, t);
  double len = LWQ_Pythag(d1.x, d1.y);
  // Curvature is returned as numerator and denominator rather than as a quotient, so a vanishing
  // derivative gives a zero denominator instead of a division by zero. The sign of the numerator
  // tells which way the curve bends.
  return {Cross(d1, d2), len * len * len};
}

namespace {
std::pair<double, double> EndCurvature(const TBezierCurve& c, LWQ_TPoint p0, LWQ_TPoint p1,
                                       LWQ_TPoint p2, bool atEnd) {
  int n = Deg(c);
  // A single point has no direction, so callers must test the denominator before dividing.
  if (n == 0) return {0.0, 0.0};
  if (n == 1) {
    LWQ_TPoint d = Sub(p1, p0);
    return {0.0, LWQ_Pythag(d.x, d.y)};
  }
  // At the start p0 = P0, p1 = P1, p2 = P2; at the end p0 = Pn, p1 = Pn-1, p2 = Pn-2, so the
  // derivative is n(p0 - p1) there.
  LWQ_TPoint d1 = atEnd ? LWQ_TPoint{n * (p0.x - p1.x), n * (p0.y - p1.y)}
                        : LWQ_TPoint{n * (p1.x - p0.x), n * (p1.y - p0.y)};
  // The second difference is symmetric in p0 and p2, so the same formula serves both ends without
  // a change of sign.
  LWQ_TPoint d2{n * (n - 1) * (p2.x - 2 * p1.x + p0.x), n * (n - 1) * (p2.y - 2 * p1.y + p0.y)};
  double len = LWQ_Pythag(d1.x, d1.y);
  return {Cross(d1, d2), len * len * len};
}
}  // namespace

std::pair<double, double> CurvatureAtStart(const TBezierCurve& c) {
  return EndCurvature(c, c.P[0], c.P[1], c.P[2], false);
}

std::pair<double, double> CurvatureAtEnd(const TBezierCurve& c) {
  int n = Deg(c);
  // The lower bound of 0 keeps the indices valid for degrees 0 and 1, where EndCurvature returns
  // before it uses p2.
  return EndCurvature(c, c.P[n], c.P[std::max(n - 1, 0)], c.P[std::max(n - 2, 0)], true);
}

// ------------------------------------------------------------------ root families

namespace {
// Roots are appended to whatever the vector holds. The result is the number added, or -1 with
// nothing added when the polynomial is identically zero.
int TakeRoots(const TBernsteinPoly& p, bool ends, std::vector<double>& roots) {
  return p.Roots(ends, roots);
}
}  // namespace

// Finds where the radius of curvature is r by solving r² (C'' x C')² = (C' . C')³. Squaring
// removes the root from the length and also the sign, so bends to either side are found and r and
// -r give the same answer.
int CurvatureRadiusRoots(const TBezierCurve& c, double r, std::vector<double>& roots) {
  TBezierCurve d1 = Hodograph(c), d2 = Hodograph(d1);
  TBernsteinPoly cross = CrossPoly(d2, d1);
  cross.Scale(r);
  TBernsteinPoly lhs;
  TBernsteinPoly::Multiply(lhs, cross, cross);
  TBernsteinPoly dot = DotPoly(d1, d1), cube;
  TBernsteinPoly::Multiply(cube, dot, dot);
  // For a cubic, dot has degree 4 and its cube degree 12, the largest degree a polynomial may have
  // here. Subtract raises lhs from degree 6 to match.
  TBernsteinPoly::Multiply(cube, cube, dot);
  lhs.Subtract(cube);
  return TakeRoots(lhs, false, roots);
}

// Solves for a zero of the curvature's derivative, whose numerator is (C' x C''')(C' . C') - 3 (C'
// . C'')(C' x C''). Both cross products are taken in swapped order, which flips the overall sign
// but not the roots. Minima and maxima are not told apart.
int CurvatureExtremaRoots(const TBezierCurve& c, std::vector<double>& roots) {
  TBezierCurve d1 = Hodograph(c), d2 = Hodograph(d1), d3 = Hodograph(d2);
  TBernsteinPoly a, b;
  TBernsteinPoly::Multiply(a, CrossPoly(d3, d1), DotPoly(d1, d1));
  TBernsteinPoly::Multiply(b, DotPoly(d1, d2), CrossPoly(d2, d1));
  b.Scale(3.0);
  a.Subtract(b);
  return TakeRoots(a, false, roots);
}

// The tangent at t passes through p when the derivative is parallel to the vector from p to the
// curve point.
int TangentFromPointRoots(const TBezierCurve& c, LWQ_TPoint p, std::vector<double>& roots) {
  return TakeRoots(CrossPoly(Hodograph(c), Translated(c, p)), false, roots);
}

// Finds where the line from p meets the curve at a right angle. Such points can be locally nearest
// or farthest, so the closest-point functions have to compare the distances themselves.
int FootPointRoots(const TBezierCurve& c, LWQ_TPoint p, std::vector<double>& roots) {
  return TakeRoots(DotPoly(Translated(c, p), Hodograph(c)), false, roots);
}

// The curvature changes sign only where its numerator C' x C'' is zero; a double root can touch
// zero without a change of bend.
int InflectionRoots(const TBezierCurve& c, std::vector<double>& roots) {
  TBezierCurve d1 = Hodograph(c), d2 = Hodograph(d1);
  return TakeRoots(CrossPoly(d2, d1), false, roots);
}

int AxisTangentRoots(const TBezierCurve& c, std::vector<double>& roots) {
  TBezierCurve d1 = Hodograph(c);
  TBernsteinPoly p;
  // The product is zero where either component is, so one solve finds horizontal and vertical
  // tangents. On a horizontal line one factor is zero throughout and the result is -1.
  TBernsteinPoly::Multiply(p, XComponent(d1), YComponent(d1));
  return TakeRoots(p, false, roots);
}

int XExtremaRoots(const TBezierCurve& c, std::vector<double>& roots) {
  return TakeRoots(XComponent(Hodograph(c)), false, roots);
}

int YExtremaRoots(const TBezierCurve& c, std::vector<double>& roots) {
  return TakeRoots(YComponent(Hodograph(c)), false, roots);
}

int DirectionTangentRoots(const TBezierCurve& c, LWQ_TPoint w, std::vector<double>& roots) {
  // Only the direction of w matters, not its length or sense; an uncertainty of 0 treats w as
  // exact.
  return TakeRoots(CrossWithVector(Hodograph(c), w, 0.0), false, roots);
}

int XLevelRoots(const TBezierCurve& c, double v, std::vector<double>& roots) {
  TBernsteinPoly p = XComponent(c);
  p.SubtractConstant(v);
  // End roots are requested here, unlike in the tangent and extremum searches, because a curve may
  // start or finish exactly on the level.
  return TakeRoots(p, true, roots);
}

int YLevelRoots(const TBezierCurve& c, double v, std::vector<double>& roots) {
  TBernsteinPoly p = YComponent(c);
  p.SubtractConstant(v);
  return TakeRoots(p, true, roots);
}

int DerivativeParallelRoots(const TBezierCurve& c, std::vector<double>& roots) {
  TBezierCurve d1 = Hodograph(c), d2 = Hodograph(d1), d3 = Hodograph(d2);
  return TakeRoots(CrossPoly(d3, d1), false, roots);
}

// ------------------------------------------------------------------ other operations

TCurveBox BoundingBox(const TBezierCurve& c) {
  int n = Deg(c);
  TCurveBox box;
  auto axis = [&](bool xAxis, double& lo, double& hi) {
    auto coord = [&](int i) { return xAxis ? c.P[i].x : c.P[i].y; };
    lo = std::min(coord(0), coord(n));
    hi = std::max(coord(0), coord(n));
    bool outside = false;
    for (int i = 1; i < n; ++i)
      if (coord(i) < lo || coord(i) > hi) outside = true;
    // The curve stays inside the hull of its control points, so if no inner point goes beyond the
    // two ends on this axis, the ends already give the exact range.
    if (!outside) return;
    TBernsteinPoly comp = xAxis ? XComponent(c) : YComponent(c);
    TBernsteinPoly deriv;
    comp.Derivative(deriv);
    std::vector<double> roots;
    deriv.Roots(false, roots);
    // The range grows to the curve's real extremes, not to the control points. For x coefficients
    // 0, 2, 2, 0 the derivative is {6, 0, -6} with its root at 0.5, so the range is 0 to 1.5
    // rather than 2.
    for (double t : roots) {
      double v = comp.Evaluate(t);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  };
  axis(true, box.xmin, box.xmax);
  axis(false, box.ymin, box.ymax);
  return box;
}

void ClosestPointSquared(const TBezierCurve& c, LWQ_TPoint p, double& t, double& distance2) {
  std::vector<double> roots;
  FootPointRoots(c, p, roots);
  // The ends must be tested separately, since the nearest point may be an end where the
  // perpendicular condition does not hold. This also provides the answer when there are no roots.
  t = 0.0;
  distance2 = Dist2(p, c.P[0]);
  double dEnd = Dist2(p, c.P[Deg(c)]);
  // The strict comparison keeps the earlier candidate on a tie, so equal ends give t = 0.
  if (dEnd < distance2) {
    t = 1.0;
    distance2 = dEnd;
  }
  for (double r : roots) {
    double d = Dist2(p, LWQ_BezierPoint(&c, r));
    if (d < distance2) {
      distance2 = d;
      t = r;
    }
  }
}

void ClosestPoint(const TBezierCurve& c, LWQ_TPoint p, double& t, double& distance) {
  std::vector<double> roots;
  FootPointRoots(c, p, roots);
  auto dist = [&](LWQ_TPoint q) { return LWQ_Pythag(q.x - p.x, q.y - p.y); };
  t = 0.0;
  distance = dist(c.P[0]);
  double dEnd = dist(c.P[Deg(c)]);
  if (dEnd < distance) {
    t = 1.0;
    distance = dEnd;
  }
  for (double r : roots) {
    double d = dist(LWQ_BezierPoint(&c, r));
    if (d < distance) {
      distance = d;
      t = r;
    }
  }
}

// Considers only perpendicular foot points and ignores the ends. If there are none it returns
// false and leaves t and distance unset.
bool ClosestInteriorPoint(const TBezierCurve& c, LWQ_TPoint p, double& t, double& distance) {
  std::vector<double> roots;
  FootPointRoots(c, p, roots);
  if (roots.empty()) return false;
  auto dist = [&](LWQ_TPoint q) { return LWQ_Pythag(q.x - p.x, q.y - p.y); };
  t = roots[0];
  distance = dist(LWQ_BezierPoint(&c, t));
  for (std::size_t i = 1; i < roots.size(); ++i) {
    double d = dist(LWQ_BezierPoint(&c, roots[i]));
    if (d < distance) {
      distance = d;
      t = roots[i];
    }
  }
  return true;
}

bool IsPointOnCurve(const TBezierCurve& c, LWQ_TPoint p, double tolerance) {
  double t, d2;
  ClosestPointSquared(c, p, t, d2);
  // Comparing squares avoids a square root; a point exactly at the tolerance counts as on the
  // curve.
  return d2 <= tolerance * tolerance;
}

namespace {
double B0(double s) { return (1 - s) * (1 - s) * (1 - s); }
double B1(double s) { return 3 * s * (1 - s) * (1 - s); }
double B2(double s) { return 3 * s * s * (1 - s); }
double B3(double s) { return s * s * s; }
}  // namespace

TBezierCurve CubicThroughPoints(LWQ_TPoint p0, LWQ_TPoint q1, LWQ_TPoint q2, LWQ_TPoint p3, double u,
                                double v, double tolerance) {
  // Determinant of the 2 by 2 system for the inner control points. It vanishes when u equals v or
  // when either is 0 or 1; with u = 1/3 and v = 2/3 it is 16/81 - 4/81 = 4/27.
  double det = B1(u) * B2(v) - B2(u) * B1(v);
  // Written as a negated comparison so that a NaN determinant also takes the fallback, a cubic
  // with both inner points on the ends, which traces a straight segment.
  if (!(std::fabs(det) >= 1e-30)) return LWQ_BezierInit(p0, p0, p3, p3, tolerance);
  // Taking away the known end point terms leaves K = B1(u) p1 + B2(u) p2, and likewise O at v;
  // Cramer's rule then gives p1 and p2.
  LWQ_TPoint K{q1.x - B0(u) * p0.x - B3(u) * p3.x, q1.y - B0(u) * p0.y - B3(u) * p3.y};
  LWQ_TPoint O{q2.x - B0(v) * p0.x - B3(v) * p3.x, q2.y - B0(v) * p0.y - B3(v) * p3.y};
  LWQ_TPoint p1{(K.x * B2(v) - O.x * B2(u)) / det, (K.y * B2(v) - O.y * B2(u)) / det};
  LWQ_TPoint p2{(O.x * B1(u) - K.x * B1(v)) / det, (O.y * B1(u) - K.y * B1(v)) / det};
  return LWQ_BezierInit(p0, p1, p2, p3, tolerance);
}

// Builds a cubic that passes through q at parameter u, with p1 on the line through p0 along t0 and
// p2 on the line through p3 along t3. Only the two distances along those lines are unknown.
TBezierCurve CubicFromTangents(LWQ_TPoint p0, LWQ_TPoint p3, LWQ_TPoint t0, LWQ_TPoint t3,
                               LWQ_TPoint q, double u, double tolerance) {
  double b1 = B1(u), b2 = B2(u);
  double f = Cross(t0, t3) * b1 * b2;
  // Parallel tangents, or u at 0 or 1, leave the distances undetermined, so the straight fallback
  // is used.
  if (!(std::fabs(f) >= 1e-30)) return LWQ_BezierInit(p0, p0, p3, p3, tolerance);
  // b1 (P0 + s T0) + b2 (P3 + r T3) = R  =>  s b1 T0 + r b2 T3 = R - b1 P0 - b2 P3 =: W.
  LWQ_TPoint W{q.x - B0(u) * p0.x - B3(u) * p3.x - b1 * p0.x - b2 * p3.x,
               q.y - B0(u) * p0.y - B3(u) * p3.y - b1 * p0.y - b2 * p3.y};
  double s = Cross(W, t3) * b2 / f;  // (s b1) = W x T3 / (T0 x T3)
  double r = Cross(t0, W) * b1 / f;  // (r b2) = T0 x W / (T0 x T3)
  LWQ_TPoint p1{p0.x + s * t0.x, p0.y + s * t0.y};
  LWQ_TPoint p2{p3.x + r * t3.x, p3.y + r * t3.y};
  // A negative s would make the curve leave p0 against t0, so p1 is pulled back to p0, and p2 as
  // well if it lies behind p0. This gives up passing through q in order to keep the directions.
  if (Dot(Sub(p1, p0), t0) < 0) {
    p1 = p0;
    if (Dot(Sub(p2, p0), t0) < 0) p2 = p0;
  }
  // t3 points along the direction of travel, so p2 should lie behind p3, and a p2 beyond it is
  // moved onto p3.
  if (Dot(Sub(p3, p2), t3) < 0) {
    p2 = p3;
    if (Dot(Sub(p3, p1), t3) < 0) p1 = p3;
  }
  return LWQ_BezierInit(p0, p1, p2, p3, tolerance);
}

std::ostream& WritePoint(std::ostream& os, const LWQ_TPoint& p) {
  return os << "(" << p.x << "," << p.y << ")";
}

// Prints the degree + 1 used control points, so a line looks like ((0,0),(1,2)).
std::ostream& WriteCurve(std::ostream& os, const TBezierCurve& c) {
  os << "(";
  for (int i = 0; i <= Deg(c); ++i) {
    if (i > 0) os << ",";
    WritePoint(os, c.P[i]);
  }
  return os << ")";
}

}  // namespace ADT

// ------------------------------------------------------------------ stepper

TBezierStepper::TBezierStepper(const TBezierCurve& c, double e) {
  int n = std::clamp<std::int32_t>(c.degree, 0, 3);
  step = 0;
  current = c.P[0];
  end = c.P[n];
  if (n <= 1) {
    // One step goes straight to end, and Advance never reads the deltas in that case, so they are
    // not computed.
    count = 1;
    return;
  }
  const LWQ_TPoint* P = c.P;
  LWQ_TPoint D0{P[0].x - 2 * P[1].x + P[2].x, P[0].y - 2 * P[1].y + P[2].y};
  double g;
  if (n == 2) {
    g = (D0.x / 3) * (D0.x / 3) + (D0.y / 3) * (D0.y / 3);
  } else {
    LWQ_TPoint D1{P[1].x - 2 * P[2].x + P[3].x, P[1].y - 2 * P[2].y + P[3].y};
    // g is the larger squared second difference, a measure of how far the control polygon is from
    // straight.
    g = std::max(D0.x * D0.x + D0.y * D0.y, D1.x * D1.x + D1.y * D1.y);
  }
  // A curve flat enough for the tolerance is a single chord; g == g is false only for NaN, which
  // also ends here.
  if (1.77 * e * e > g || !(g == g)) {
    count = 1;
    return;
  }
  // The count grows with the square root of bend over tolerance. For g = 1 and e = 0.1 it is
  // sqrt(1 / 0.1333), about 2.74, so steps is 2 and count 3.
  double steps = std::floor(std::sqrt(std::max(std::sqrt(g), 1e-6) / (1.333 * e)));
  // A tolerance of 0 or a huge curve would ask for unbounded work; cap the step count.
  constexpr double kMaxSteps = 1 << 20;
  if (!(steps >= 0)) steps = 0;  // NaN tolerance
  // Capping before the cast matters, because converting an infinite or oversized double to a
  // 32-bit integer is undefined.
  count = 1 + static_cast<std::int32_t>(std::min(steps, kMaxSteps));
  double h = 1.0 / count;
  LWQ_TPoint F1{n * h * (P[1].x - P[0].x), n * h * (P[1].y - P[0].y)};
  // F1, F2 and F3 are the linear, quadratic and cubic terms of the curve for one step h; the
  // quadratic factor n(n - 1)/2 is 3 for a cubic and 1 for a quadratic.
  double k2 = (n == 3 ? 3.0 : 1.0) * h * h;
  LWQ_TPoint F2{k2 * D0.x, k2 * D0.y};
  LWQ_TPoint F3{0, 0};
  if (n == 3) {
    double h3 = h * h * h;
    F3 = {h3 * (3 * (P[1].x - P[2].x) + P[3].x - P[0].x), h3 * (3 * (P[1].y - P[2].y) + P[3].y - P[0].y)};
  }
  // Starting differences at t = 0. For quadratic x values 0, 1, 4 and count 2, F1 is 1 and F2 is
  // 0.5, so the first step lands on 1.5, the exact value at t = 0.5.
  delta1 = {F1.x + F2.x + F3.x, F1.y + F2.y + F3.y};
  delta3 = {6 * F3.x, 6 * F3.y};
  delta2 = {2 * F2.x + delta3.x, 2 * F2.y + delta3.y};
}

void TBezierStepper::Advance() {
  ++step;
  if (step < count) {
    // The order matters: each value must be advanced with the difference of the current step
    // before that difference is itself updated.
    current.x += delta1.x;
    current.y += delta1.y;
    delta1.x += delta2.x;
    delta1.y += delta2.y;
    delta2.x += delta3.x;
    delta2.y += delta3.y;
  } else if (step == count) {
    // The last step copies the stored end point, so rounding built up by the additions cannot
    // leave a gap there.
    current = end;
  }
}

// Moves first and reports afterwards, so the starting point is never returned, and exactly count
// calls succeed on a fresh stepper. Either output pointer may be null.
bool TBezierStepper::Next(LWQ_TPoint* point, double* fraction) {
  Advance();
  if (step > count) return false;
  if (point) *point = current;
  if (fraction) *fraction = step == count ? 1.0 : static_cast<double>(step) / count;
  return true;
}

// Returns a copy standing on the last point, as if all steps had been taken; the stepper itself
// does not move.
TBezierStepper TBezierStepper::EndMarker() const {
  TBezierStepper s = *this;
  s.step = count;
  s.current = end;
  return s;
}

TBezierStepper TBezierStepper::PastEnd() const {
  TBezierStepper s = *this;
  // One beyond count is the state a stepper has after its first failed Next.
  s.step = count + 1;
  return s;
}
