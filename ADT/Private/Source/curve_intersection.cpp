/*
 * Finds where two Bezier curves of degree three or less meet, giving the parameter on each curve
 * and the point. Two lines are solved directly; otherwise one curve is put in power form and the
 * other is substituted into its implicit equation, which leaves a Bernstein polynomial whose roots
 * are parameters on the second curve. InvertPoint maps each root back to the first curve, and hits
 * near an end are snapped to it. If the polynomial vanishes, the curves share a common path and
 * their ends are matched instead. Hits go to three parallel vectors that must stay equally long.
 */
#include "ADT/CurveIntersection.h"

#include "ADT/BezierAnalysis.h"

#include <boost/math/special_functions/binomial.hpp>

#include <algorithm>
#include <cmath>

namespace ADT {

namespace {

LWQ_TPoint Sub(LWQ_TPoint a, LWQ_TPoint b) { return {a.x - b.x, a.y - b.y}; }
LWQ_TPoint Add(LWQ_TPoint a, LWQ_TPoint b) { return {a.x + b.x, a.y + b.y}; }
LWQ_TPoint Mul(LWQ_TPoint a, double k) { return {a.x * k, a.y * k}; }
double Cross(LWQ_TPoint u, LWQ_TPoint v) { return u.x * v.y - u.y * v.x; }
double Len2(LWQ_TPoint v) { return v.x * v.x + v.y * v.y; }
bool InUnit(double t) { return t >= 0.0 && t <= 1.0; }
// Clamping keeps every index into P within its four control points, whatever degree the curve
// carries.
int DegreeOf(const TBezierCurve& c) { return std::clamp(static_cast<int>(c.degree), 0, 3); }
LWQ_TPoint EndOf(const TBezierCurve& c) { return c.P[DegreeOf(c)]; }
// The comparison is strict, unlike IsZeroVector, so with e = 0 not even a zero vector is
// negligible.
bool Negligible(LWQ_TPoint v, double e) { return std::fabs(v.x) < e && std::fabs(v.y) < e; }
// A cheap measure of length, used to scale tolerances for cross products.
double Sum(LWQ_TPoint v) { return std::fabs(v.x) + std::fabs(v.y); }

void Append(const TCurveHit& h, std::vector<double>& ta, std::vector<double>& tb, std::vector<LWQ_TPoint>& points) {
  ta.push_back(h.ta);
  tb.push_back(h.tb);
  points.push_back(h.p);
}

// Of two candidate roots of a quadratic: the nearer one by its curve point, preferring one in
// [0,1] when neither is clearly nearer.
double PickOfTwo(const TPowerCurve& c, LWQ_TPoint p, double r1, double r2) {
  const double d1 = Len2(Sub(PowerPoint(c, r1), p)), d2 = Len2(Sub(PowerPoint(c, r2), p));
  // The distances are squared, so the factor 2 means about 1.4 times as far. With d1 = 1 and d2 =
  // 3, r1 wins outright; with d1 = 1.5 and d2 = 1 neither is clearly nearer, and r1 wins if it
  // lies in [0,1].
  if (d2 > 2 * d1 || (!(d1 > 2 * d2) && InUnit(r1))) return r1;
  return r2;
}

// The curve translated by -o.
TBezierCurve Translated(const TBezierCurve& b, LWQ_TPoint o) {
  TBezierCurve t = b;
  for (int i = 0; i <= DegreeOf(b); ++i) t.P[i] = Sub(b.P[i], o);
  return t;
}

}  // namespace

// The test is made per axis, so points up to e apart in both x and y coincide, although their
// distance may reach 1.41 e.
bool PointsCoincide(LWQ_TPoint p, LWQ_TPoint q, double e) {
  return std::fabs(p.x - q.x) <= e && std::fabs(p.y - q.y) <= e;
}
bool IsZeroVector(LWQ_TPoint v, double e) { return std::fabs(v.x) <= e && std::fabs(v.y) <= e; }
// The cross product divided by the length of u is the distance of v's tip from the line along u.
// The vectors are parallel when that distance, or the same one with the roles swapped, is below e.
// A zero vector is parallel to everything.
bool VectorsParallel(LWQ_TPoint u, LWQ_TPoint v, double e) {
  if (IsZeroVector(u, e) || IsZeroVector(v, e)) return true;
  const double c = Cross(u, v);
  return c * c < e * e * Len2(u) || c * c < e * e * Len2(v);
}
// The cross product is twice the triangle's area, so dividing it by a side gives the height over
// that side; one height below e is enough. For (0, 0), (10, 0), (5, 0.05) it is -0.5, which gives
// a height of 0.05 over the longest side. Comparing squares avoids the roots and the division.
bool PointsCollinear(LWQ_TPoint p, LWQ_TPoint q, LWQ_TPoint r, double e) {
  if (PointsCoincide(q, r, e) || PointsCoincide(r, p, e) || PointsCoincide(p, q, e)) return true;
  const double c = Cross(Sub(r, p), Sub(q, r));
  const double c2 = c * c, e2 = e * e;
  return c2 < e2 * Len2(Sub(q, r)) || c2 < e2 * Len2(Sub(r, p)) || c2 < e2 * Len2(Sub(p, q));
}
LWQ_TPoint MergePoints(LWQ_TPoint p, LWQ_TPoint q) {
  return {p.x == q.x ? p.x : (p.x + q.x) / 2, p.y == q.y ? p.y : (p.y + q.y) / 2};
}
// The control box encloses the curve, so a point more than e outside it cannot lie within e of the
// curve. This is a cheap rejection before a point is inverted.
bool IsNearControlBox(LWQ_TPoint p, const TBezierCurve& c, double e) {
  double x0 = c.P[0].x, x1 = c.P[0].x, y0 = c.P[0].y, y1 = c.P[0].y;
  for (int i = 1; i <= DegreeOf(c); ++i) {
    x0 = std::min(x0, c.P[i].x);
    x1 = std::max(x1, c.P[i].x);
    y0 = std::min(y0, c.P[i].y);
    y1 = std::max(y1, c.P[i].y);
  }
  return p.x >= x0 - e && p.x <= x1 + e && p.y >= y0 - e && p.y <= y1 + e;
}

// The order matters. The ends of a come last, so where ends of both curves meet, both parameters
// are set and the point becomes a's end. On a closed curve the parameter 1 wins over 0. Later
// tests use the point as already moved.
void SnapToEnds(TCurveHit& h, LWQ_TPoint a0, LWQ_TPoint an, LWQ_TPoint b0, LWQ_TPoint bn, double e) {
  if (PointsCoincide(h.p, b0, e)) {
    h.tb = 0;
    h.p = b0;
  }
  if (PointsCoincide(h.p, bn, e)) {
    h.tb = 1;
    h.p = bn;
  }
  if (PointsCoincide(h.p, a0, e)) {
    h.ta = 0;
    h.p = a0;
  }
  if (PointsCoincide(h.p, an, e)) {
    h.ta = 1;
    h.p = an;
  }
}

// Turns control points into coefficients of 1, t, t^2 and t^3. A quadratic with x values 0, 1, 0
// gives 0, 2, -2, so x(0.5) = 0.5. PowerPoint and InvertPoint read all four coefficients whatever
// the degree, so those above it must be zero.
TPowerCurve ToPowerBasis(const TBezierCurve& c) {
  TPowerCurve r;
  const int n = DegreeOf(c);
  const auto C = [n](int k) {
    return k > n ? 0.0 : boost::math::binomial_coefficient<double>(static_cast<unsigned>(n), static_cast<unsigned>(k));
  };
  const LWQ_TPoint p0 = c.P[0], p1 = n >= 1 ? c.P[1] : LWQ_TPoint{}, p2 = n >= 2 ? c.P[2] : LWQ_TPoint{},
                   p3 = n >= 3 ? c.P[3] : LWQ_TPoint{};
  r.a[0] = p0;
  if (n >= 1) r.a[1] = Mul(Sub(p1, p0), n);
  if (n >= 2) r.a[2] = Mul(Add(Sub(p0, Mul(p1, 2)), p2), C(2));
  if (n >= 3) r.a[3] = Mul(Add(Sub(Sub(Mul(p1, 3), p0), Mul(p2, 3)), p3), C(3));
  return r;
}

LWQ_TPoint PowerPoint(const TPowerCurve& c, double t) {
  return {c.a[0].x + t * (c.a[1].x + t * (c.a[2].x + t * c.a[3].x)),
          c.a[0].y + t * (c.a[1].y + t * (c.a[2].y + t * c.a[3].y))};
}

// Finds t for a point taken to lie on the curve, by eliminating powers of t with cross products.
// The result is not limited to [0,1] and -1 also stands for no answer, so callers must test the
// range. For a point off the curve the value means little, which is why ResolveCoincidence
// evaluates the curve again.
double InvertPoint(const TPowerCurve& c, LWQ_TPoint p, double e) {
  const LWQ_TPoint a1 = c.a[1], a2 = c.a[2], a3 = c.a[3];
  const LWQ_TPoint d0 = Sub(c.a[0], p);
  const double c21 = Cross(a2, a1);
  if (Negligible(a3, e)) {
    if (Negligible(a2, e)) {
      // The curve is a single point here: any parameter fits, so 0 is returned if p is within e of
      // it.
      if (Negligible(a1, e)) return Len2(d0) < e * e ? 0.0 : -1.0;
      // Dividing by the larger component keeps the divisor away from zero.
      return std::fabs(a1.x) > std::fabs(a1.y) ? -d0.x / a1.x : -d0.y / a1.y;
    }
    // Crossing the equation d0 + a1 t + a2 t^2 = 0 with a2 removes the square term and leaves a
    // linear one. For the curve (t, t^2) and the point (2, 4), c21 is -1 and the numerator is -2,
    // so t = 2.
    if (std::fabs(c21) >= e * (Sum(a2) + Sum(a1))) return -Cross(a2, d0) / c21;
    // With a1 and a2 nearly parallel the curve runs along a line and the cross products vanish.
    // One coordinate is solved instead, the one that changes more from t = 0 to t = 1.
    const bool useX = std::fabs(a1.x + a2.x) > std::fabs(a1.y + a2.y);
    double roots[2];
    const int n = useX ? LWQ_SolveQuadratic(d0.x, a1.x, a2.x, roots) : LWQ_SolveQuadratic(d0.y, a1.y, a2.y, roots);
    if (n == 2) return PickOfTwo(c, p, roots[0], roots[1]);
    if (n == 1) return roots[0];
    return -1.0;
  }
  // Crossing the cubic equation with a3 gives k3 + c31 t + c32 t^2 = 0. Crossing it with a2 and
  // replacing c32 t^2 from the first result gives k2 + q t + c31 t^2 = 0. The wanted t satisfies
  // both quadratics.
  const double k3 = Cross(a3, d0), k2 = Cross(a2, d0), q = c21 + k3;
  const double c31 = Cross(a3, a1), c32 = Cross(a3, a2);
  const double t3 = (Sum(a3) + Sum(a2)) * e;
  // Combines the two quadratics so that their constant terms cancel, then divides by t, which
  // leaves t = num / den. When den is almost zero the quotient is useless, and the answer is 0 or
  // -1.
  const auto eliminate = [&]() {
    const double den = k3 * c31 - c32 * k2, num = c31 * k2 - k3 * q;
    if (std::fabs(den) < e * e * e * e) return std::fabs(den) >= std::fabs(num) && den * num >= 0 ? 0.0 : -1.0;
    return num / den;
  };
  // The comparison holds unless c31 squared and c32 * q have opposite signs. With c31 = 1, c32 = 1
  // and q = -2 it compares 1 with 3 and fails, so elimination is used. The negated form sends NaN
  // the same way.
  if (!(std::fabs(c31 * c31 + c32 * q) >= std::fabs(c32 * q - c31 * c31))) return eliminate();
  // Both a1 and a2 are nearly parallel to a3, so the cubic runs along a line and is solved in the
  // coordinate with the larger change.
  if (std::fabs(c32) < t3 && std::fabs(c31) < (Sum(a3) + Sum(a1)) * e) {
    const bool useX = std::fabs(a1.x + a2.x + a3.x) > std::fabs(a1.y + a2.y + a3.y);
    double r[3];
    const int n = useX ? LWQ_SolveCubic(d0.x, a1.x, a2.x, a3.x, r) : LWQ_SolveCubic(d0.y, a1.y, a2.y, a3.y, r);
    if (n == 3) {
      double d[3];
      // The floor of e * e makes all roots within tolerance equally good, so rounding noise does
      // not choose between them.
      for (int i = 0; i < 3; ++i) d[i] = std::max(Len2(Sub(PowerPoint(c, r[i]), p)), e * e);
      // A factor of 100 in squared distance is 10 in distance. A root that is clearly nearest
      // wins; failing that, a root clearly farther than both others is dropped. Among those left,
      // the first in [0,1] is taken.
      if (d[1] > 100 * d[0] && d[2] > 100 * d[0]) return r[0];
      if (d[0] > 100 * d[1] && d[2] > 100 * d[1]) return r[1];
      if (d[0] > 100 * d[2] && d[1] > 100 * d[2]) return r[2];
      if (d[2] > 100 * d[0] && d[2] > 100 * d[1]) return InUnit(r[0]) ? r[0] : r[1];
      if (d[1] > 100 * d[0] && d[1] > 100 * d[2]) return InUnit(r[0]) ? r[0] : r[2];
      if (d[0] > 100 * d[1] && d[0] > 100 * d[2]) return InUnit(r[1]) ? r[1] : r[2];
      if (InUnit(r[0])) return r[0];
      if (InUnit(r[1])) return r[1];
      return r[2];
    }
    if (n == 2) return PickOfTwo(c, p, r[0], r[1]);
    if (n == 1) return r[0];
    return -1.0;
  }
  double r[2];
  const int n1 = LWQ_SolveQuadratic(k3, c31, c32, r);
  if (n1 == 1) return r[0];
  if (n1 == 2) {
    double s[2];
    const int n2 = LWQ_SolveQuadratic(k2, q, c31, s);
    if (n2 == 1) return s[0];
    if (n2 == 2) {
      const auto nearest = [](double v, const double* w) { return std::min(std::fabs(v - w[0]), std::fabs(v - w[1])); };
      // Each quadratic can have a root the other lacks, so the closest pair is taken and averaged.
      // Roots 0.3 and 2 against 0.31 and -5 pair 0.3 with 0.31 and give 0.305.
      const double rq = nearest(r[0], s) < nearest(r[1], s) ? r[0] : r[1];
      const double sq = std::fabs(s[0] - rq) < std::fabs(s[1] - rq) ? s[0] : s[1];
      const double m = (rq + sq) / 2;
      if (InUnit(m)) return m;
      // If the average falls just outside [0,1] but one of its two roots does not lie beyond that
      // end, the end itself is returned: 0.001 and -0.003 average to -0.001 and give 0.
      if (m < 0 && (rq >= 0 || sq >= 0)) return 0.0;
      if (m > 1 && (rq <= 1 || sq <= 1)) return 1.0;
      return m;
    }
  }
  return eliminate();
}

// Builds a polynomial in b's parameter that vanishes where b meets the implicit curve of s. It
// returns 0 if s shrinks to a point, leaving result untouched, and 1 otherwise. Tiny leading
// coefficients of s are folded away in place, and the caller inverts points on that changed curve.
// With check on, terms that nearly cancel are reduced to zero.
int SubstituteIntoImplicit(TPowerCurve& s, double e, const TBezierCurve& b, TBernsteinPoly& result, bool check) {
  LWQ_TPoint* a = s.a;
  // With checks on, a leading coefficient must be 100 or 10 times smaller than e to be dropped;
  // without them, being below e is enough.
  const double f3 = check ? 100.0 : 1.0, f2 = check ? 10.0 : 1.0;
  if (std::fabs(a[3].x) * f3 < e && std::fabs(a[3].y) * f3 < e) {
    // The shares 2/3 and 1/3 add up to 1, so the end point at t = 1 stays where it was; the start
    // is a[0] and does not change.
    a[2] = Add(a[2], Mul(a[3], 2.0 / 3.0));
    a[1] = Add(a[1], Mul(a[3], 1.0 / 3.0));
    a[3] = {};
  }
  int degree = 3;
  if (a[3].x == 0 && a[3].y == 0) degree = 2;
  if (degree == 2 && std::fabs(a[2].x) * f2 < e && std::fabs(a[2].y) * f2 < e) {
    a[1] = Add(a[1], a[2]);
    a[2] = {};
    if (Negligible(a[1], e)) return 0;
    degree = 1;
  }
  // Moving b by -a[0] puts the start of s at the origin, so the equations below need no constant
  // term for it.
  const TBezierCurve moved = Translated(b, a[0]);
  const auto line = [&](int i, bool withCheck, bool& cleared) {
    return CrossWithVectorChecked(moved, a[i], e, withCheck, cleared);
  };
  bool cleared = false;
  if (degree == 1) {
    result = line(1, check, cleared);
    return 1;
  }
  // For a point d = a1 t + a2 t^2 of the moved curve, the cross product with a1 is c21 t^2 and
  // with a2 is -c21 t. So c21 * l1 - l2 * l2 is zero on the curve.
  const double c21 = Cross(a[2], a[1]);
  if (degree == 2) {
    bool lineChecks = check;
    for (;;) {
      bool p1 = false, p2 = false;
      const TBernsteinPoly l1 = line(1, lineChecks, p1), l2 = line(2, lineChecks, p2);
      TBernsteinPoly x = l1;
      x.Scale(c21);
      TBernsteinPoly y;
      TBernsteinPoly::Multiply(y, l2, l2);
      TBernsteinPoly f = x;
      f.Subtract(y);
      if (check) {
        // The sum x + y gives the scale for judging the difference x - y: a remainder tiny beside
        // it is cancellation noise and counts as zero.
        TBernsteinPoly sum = x;
        sum.Add(y);
        if (f.ReduceIfNegligible(sum)) {
          result = TBernsteinPoly();
          return 1;
        }
      }
      // A cleared line polynomial would distort a result that did not vanish, so everything is
      // computed once more with the line checks off. The loop therefore runs at most twice.
      if (lineChecks && (p1 || p2)) {
        lineChecks = false;
        continue;
      }
      result = f;
      return 1;
    }
  }
  const double c31 = Cross(a[3], a[1]), c32 = Cross(a[3], a[2]);
  // The checks come in three groups: the line polynomials with m, the three minors, and the final
  // sums. Each group can be switched off by itself.
  bool group[3] = {check, check, check};
  for (;;) {
    bool any = false;
    bool p1 = false, p2 = false, p3 = false;
    const TBernsteinPoly l1 = line(1, group[0], p1), l2 = line(2, group[0], p2), l3 = line(3, group[0], p3);
    any = p1 || p2 || p3;
    TBernsteinPoly m = l3;
    m.AddConstant(c21);
    if (group[0]) {
      // Here m is a sum, so the difference l3 - c21 serves as its reference; the last step below
      // does likewise.
      TBernsteinPoly ref = l3;
      ref.SubtractConstant(c21);
      any = m.ReduceIfNegligible(ref) || any;
    }
    // The difference x - y, checked against x + y when its group is on.
    const auto diff = [&any](const TBernsteinPoly& x, const TBernsteinPoly& y, bool on) {
      TBernsteinPoly d = x;
      d.Subtract(y);
      if (on) {
        TBernsteinPoly ref = x;
        ref.Add(y);
        any = d.ReduceIfNegligible(ref) || any;
      }
      return d;
    };
    const auto product = [](const TBernsteinPoly& x, const TBernsteinPoly& y) {
      TBernsteinPoly r;
      TBernsteinPoly::Multiply(r, x, y);
      return r;
    };
    const auto scaled = [](TBernsteinPoly x, double k) {
      x.Scale(k);
      return x;
    };
    // The implicit equation of the cubic is the determinant of the symmetric matrix with rows
    // (c32, c31, l3), (c31, m, l2) and (l3, l2, l1). These are the minors of its first row, so f =
    // c32 * d1 - c31 * d2 + l3 * d3.
    const TBernsteinPoly d1 = diff(product(m, l1), product(l2, l2), group[1]);
    const TBernsteinPoly d2 = diff(scaled(l1, c31), product(l3, l2), group[1]);
    const TBernsteinPoly d3 = diff(scaled(l2, c31), product(l3, m), group[1]);
    const TBernsteinPoly s1 = diff(scaled(d1, c32), scaled(d2, c31), group[2]);
    const TBernsteinPoly p = product(l3, d3);
    TBernsteinPoly f = s1;
    f.Add(p);
    bool finalZero = false;
    if (group[2]) {
      TBernsteinPoly ref = s1;
      ref.Subtract(p);
      finalZero = f.ReduceIfNegligible(ref);
      any = finalZero || any;
    }
    // The result stands if it vanished as a whole or if no part was cleared on the way. Otherwise
    // the first group still on is switched off and all is computed again, so there are at most
    // four passes.
    if (finalZero || !any) {
      result = f;
      return 1;
    }
    int k = 0;
    while (k < 3 && !group[k]) ++k;
    if (k == 3) {
      result = f;
      return 1;
    }
    group[k] = false;
  }
}

// Expects lines already known to be collinear. It collects each end that lies on the other line
// and returns 1 for a single shared point or -1 for a shared stretch with its ends in hits. On the
// x axis, 0..10 and 4..15 give (0.4, 0) and (1, 6/11), so -1.
int OverlapLines(const TBezierCurve& a, const TBezierCurve& b, TCurveHit hits[4], double e) {
  const LWQ_TPoint a0 = a.P[0], a1 = EndOf(a), b0 = b.P[0], b1 = EndOf(b);
  bool ua0 = false, ua1 = false, ub0 = false, ub1 = false;
  int n = 0;
  if (PointsCoincide(a0, b0, e)) {
    hits[n++] = {0, 0, a0};
    ua0 = ub0 = true;
  }
  if (PointsCoincide(a1, b1, e)) {
    hits[n++] = {1, 1, a1};
    ua1 = ub1 = true;
  }
  if (n == 0) {
    if (PointsCoincide(a0, b1, e)) {
      hits[n++] = {0, 1, a0};
      ua0 = ub1 = true;
    }
    if (PointsCoincide(a1, b0, e)) {
      hits[n++] = {1, 0, a1};
      ua1 = ub0 = true;
    }
  }
  const TPowerCurve pa = ToPowerBasis(a), pb = ToPowerBasis(b);
  double t = 0;
  // Ends already paired are skipped, so that a shared point is not stored twice.
  if (!ub0 && n < 4 && InUnit(t = InvertPoint(pa, b0, e))) hits[n++] = {t, 0, b0};
  if (!ub1 && n < 4 && InUnit(t = InvertPoint(pa, b1, e))) hits[n++] = {t, 1, b1};
  if (!ua0 && n < 4 && InUnit(t = InvertPoint(pb, a0, e))) hits[n++] = {0, t, a0};
  if (!ua1 && n < 4 && InUnit(t = InvertPoint(pb, a1, e))) hits[n++] = {1, t, a1};
  if (n == 1) {
    SnapToEnds(hits[0], a0, a1, b0, b1, e);
    return 1;
  }
  if (n == 2) {
    if (hits[1].ta < hits[0].ta) std::swap(hits[0], hits[1]);
    SnapToEnds(hits[0], a0, a1, b0, b1, e);
    SnapToEnds(hits[1], a0, a1, b0, b1, e);
    return -1;
  }
  return 0;
}

int IntersectLines(const TBezierCurve& a, const TBezierCurve& b, std::vector<double>& ta, std::vector<double>& tb,
                   std::vector<LWQ_TPoint>& points) {
  const double e = std::max(a.tolerance, b.tolerance);
  const LWQ_TPoint a0 = a.P[0], a1 = EndOf(a), b0 = b.P[0], b1 = EndOf(b);
  const LWQ_TPoint da = Sub(a1, a0), db = Sub(b1, b0);
  if (!IsZeroVector(da, e) && !IsZeroVector(db, e)) {
    const double g = Cross(db, da);
    // This is the opposite of the parallel test, so g is large enough to divide by.
    if (g * g >= e * e * Len2(da) && g * g >= e * e * Len2(db)) {
      const LWQ_TPoint d = Sub(b0, a0);
      TCurveHit h;
      // For the lines (0, 0)-(2, 2) and (0, 2)-(2, 0), g is 8 and both parameters come out as 4 /
      // 8 = 0.5, at the point (1, 1).
      h.ta = (d.y * (b1.x - a0.x) - d.x * (b1.y - a0.y)) / g;
      h.tb = (d.y * da.x - d.x * da.y) / g;
      h.p = Add(Mul(a0, 1 - h.ta), Mul(a1, h.ta));
      // Snapping comes before the range test, so a crossing a hair past an end is pulled onto it
      // and kept.
      SnapToEnds(h, a0, a1, b0, b1, e);
      if (InUnit(h.ta) && InUnit(h.tb)) {
        Append(h, ta, tb, points);
        return 1;
      }
      // Lines at a small angle can cross outside both ranges even though their ends coincide
      // within e; that end then counts as the hit.
      if (PointsCoincide(a0, b0, e)) {
        Append({0, 0, a0}, ta, tb, points);
        return 1;
      }
      if (PointsCoincide(a1, b1, e)) {
        Append({1, 1, a1}, ta, tb, points);
        return 1;
      }
      return 0;
    }
  }
  // Parallel or very short lines can meet only if all four ends lie on one line, so each triple of
  // ends is tested.
  if (!PointsCollinear(a0, a1, b1, e) || !PointsCollinear(a0, b0, b1, e) || !PointsCollinear(a0, a1, b0, e) ||
      !PointsCollinear(a1, b0, b1, e)) {
    return 0;
  }
  TCurveHit hits[4];
  // The value -1 is passed on to the caller and stands for two appended hits, so it must not be
  // read as a count.
  const int r = OverlapLines(a, b, hits, e);
  if (r == 1) Append(hits[0], ta, tb, points);
  if (r == -1) {
    Append(hits[0], ta, tb, points);
    Append(hits[1], ta, tb, points);
  }
  return r;
}

// Handles curves that seem to follow one common path. It returns 0 to 2 for separate hits, -1 for
// a shared stretch whose two ends are in hits, and -10 if the ends do not confirm a common path,
// in which case the caller goes on with roots.
int ResolveCoincidence(const TBezierCurve& a, const TBezierCurve& b, TCurveHit hits[2], double e) {
  const LWQ_TPoint a0 = a.P[0], an = EndOf(a), b0 = b.P[0], bn = EndOf(b);
  const TPowerCurve pa = ToPowerBasis(a), pb = ToPowerBasis(b);
  int n = 0;
  bool ua0 = false, uan = false, ub0 = false, ubn = false;
  if (PointsCoincide(a0, b0, e)) {
    hits[n++] = {0, 0, a0};
    ua0 = ub0 = true;
  }
  if (PointsCoincide(an, bn, e)) {
    hits[n++] = {1, 1, an};
    uan = ubn = true;
  }
  if (n == 0) {
    if (PointsCoincide(a0, bn, e)) {
      hits[n++] = {0, 1, a0};
      ua0 = ubn = true;
    }
    if (PointsCoincide(an, b0, e)) {
      hits[n++] = {1, 0, an};
      uan = ub0 = true;
    }
  }
  // Parameters found for each end on the other curve (-1: none).
  double tb0 = ub0 ? -2 : -1, tbn = ubn ? -2 : -1, ta0 = ua0 ? -2 : -1, tan_ = uan ? -2 : -1;
  // Inverts one end on the other curve. It returns false only when the parameter is in range but
  // its point misses the end, which shows that the curves do not coincide there. A parameter out
  // of range is no hit, but it is kept for the final check.
  const auto tryEnd = [&](bool used, const TPowerCurve& other, LWQ_TPoint end, bool endOfB, bool atStart,
                          double& found) -> bool {
    if (used || n >= 2) return true;
    const double t = InvertPoint(other, end, e);
    found = t;
    if (!InUnit(t)) return true;
    if (!PointsCoincide(PowerPoint(other, t), end, e)) return false;
    TCurveHit h;
    if (endOfB) {
      h = {t, atStart ? 0.0 : 1.0, end};
      if (PointsCoincide(end, a0, e)) h.ta = 0;
      if (PointsCoincide(end, an, e)) h.ta = 1;
    } else {
      h = {atStart ? 0.0 : 1.0, t, end};
    }
    hits[n++] = h;
    return true;
  };
  if (!tryEnd(ub0, pa, b0, true, true, tb0) || !tryEnd(ubn, pa, bn, true, false, tbn) ||
      !tryEnd(ua0, pb, a0, false, true, ta0) || !tryEnd(uan, pb, an, false, false, tan_)) {
    return -10;
  }
  if (n == 2) {
    // The stretch is ordered along b here, whereas OverlapLines orders it along a.
    if (hits[1].tb < hits[0].tb) std::swap(hits[0], hits[1]);
    SnapToEnds(hits[0], a0, an, b0, bn, e);
    SnapToEnds(hits[1], a0, an, b0, bn, e);
    return -1;
  }
  // The double point of two cubic loops.
  bool haveLoop = false;
  TCurveHit loop;
  // A loop passes one point at two parameters, m - sqrt(r) and m + sqrt(r). Setting the two points
  // equal and crossing with a3 gives their sum as -c31 / c32, so m is half of that; r then follows
  // from one coordinate. A negative r means there is no real double point. The lower parameter is
  // preferred if it is in [0,1].
  const auto loopParameter = [e](const TPowerCurve& p, double& t) {
    const LWQ_TPoint a1 = p.a[1], a2 = p.a[2], a3 = p.a[3];
    if (Negligible(a3, e)) return false;
    const double c31 = Cross(a3, a1), c32 = Cross(a3, a2);
    if (!(std::fabs(c32) >= e * (Sum(a2) + Sum(a3)))) return false;
    const double m = -0.5 * c31 / c32;
    const bool useX = std::fabs(a3.x) > std::fabs(a3.y);
    const double r =
        useX ? (-3 * a3.x * m * m - 2 * a2.x * m - a1.x) / a3.x : (-3 * a3.y * m * m - 2 * a2.y * m - a1.y) / a3.y;
    if (!(r >= 0)) return false;
    t = m - std::sqrt(r);
    if (!InUnit(t)) t = m + std::sqrt(r);
    return true;
  };
  if (DegreeOf(a) == 3 && DegreeOf(b) == 3) {
    double xa0 = a.P[0].x, xa1 = a.P[0].x, ya0 = a.P[0].y, ya1 = a.P[0].y;
    double xb0 = b.P[0].x, xb1 = b.P[0].x, yb0 = b.P[0].y, yb1 = b.P[0].y;
    for (int i = 1; i < 4; ++i) {
      xa0 = std::min(xa0, a.P[i].x), xa1 = std::max(xa1, a.P[i].x), ya0 = std::min(ya0, a.P[i].y),
      ya1 = std::max(ya1, a.P[i].y);
      xb0 = std::min(xb0, b.P[i].x), xb1 = std::max(xb1, b.P[i].x), yb0 = std::min(yb0, b.P[i].y),
      yb1 = std::max(yb1, b.P[i].y);
    }
    double sa = 0, sb = 0;
    // The boxes are compared first, so the loops are computed only for cubics whose control boxes
    // overlap.
    if (xa0 <= xb1 && xb0 <= xa1 && ya0 <= yb1 && yb0 <= ya1 && loopParameter(pa, sa) && loopParameter(pb, sb) &&
        InUnit(sa) && InUnit(sb)) {
      const LWQ_TPoint qa = PowerPoint(pa, sa), qb = PowerPoint(pb, sb);
      if (PointsCoincide(qa, qb, e)) {
        loop = {sa, sb, MergePoints(qa, qb)};
        SnapToEnds(loop, a0, an, b0, bn, e);
        haveLoop = true;
      }
    }
  }
  if (n == 1) {
    SnapToEnds(hits[0], a0, an, b0, bn, e);
    if (haveLoop) {
      hits[1] = loop;
      if (hits[1].tb < hits[0].tb) std::swap(hits[0], hits[1]);
      // Two separate points, not a shared stretch, hence 2 and not -1.
      return 2;
    }
    return 1;
  }
  if (haveLoop) {
    hits[0] = loop;
    return 1;
  }
  // Nothing found: the curves lie apart on their common curve when every end's parameter on
  // the other curve gives that end back.
  const auto back = [e](const TPowerCurve& p, double t, LWQ_TPoint end) {
    return t == -2 || (t != -1 && PointsCoincide(PowerPoint(p, t), end, e));
  };
  if (back(pa, tb0, b0) && back(pa, tbn, bn) && back(pb, ta0, a0) && back(pb, tan_, an)) return 0;
  return -10;
}

int IntersectBeziers(const TBezierCurve& a, const TBezierCurve& b, std::vector<double>& ta, std::vector<double>& tb,
                     std::vector<LWQ_TPoint>& points) {
  const double e = std::max(a.tolerance, b.tolerance);
  const LWQ_TPoint a0 = a.P[0], an = EndOf(a), b0 = b.P[0], bn = EndOf(b);
  const auto span = [](const TBezierCurve& c) {
    return std::max(std::fabs(EndOf(c).x - c.P[0].x), std::fabs(EndOf(c).y - c.P[0].y));
  };
  bool sIsA = true;
  // The curve made implicit is s, the one of lower degree, which keeps the polynomial's degree
  // down; a tie goes to the curve with the shorter extent between its ends. Roots are parameters
  // on t, so they must be mapped back to a and b through sIsA.
  if (DegreeOf(b) < DegreeOf(a)) {
    sIsA = false;
  } else if (DegreeOf(a) == DegreeOf(b) && span(b) < span(a)) {
    sIsA = false;
  }
  const TBezierCurve& s = sIsA ? a : b;
  const TBezierCurve& t = sIsA ? b : a;
  TPowerCurve ps = ToPowerBasis(s);
  TBernsteinPoly poly;
  if (SubstituteIntoImplicit(ps, s.tolerance, t, poly, true) == 0) return 0;
  std::vector<double> roots;
  // The vectors may already hold hits of earlier calls, so counting and inserting start from this
  // position.
  const std::size_t before = ta.size();
  const auto appendHits = [&](int r, const TCurveHit* hits) {
    const int k = r == -1 ? 2 : r > 0 ? r : 0;
    for (int i = 0; i < k; ++i) Append(hits[i], ta, tb, points);
    return r;
  };
  if (poly.IsZeroWithinError() || poly.Roots(true, roots) == -1) {
    roots.clear();
    TCurveHit hits[2];
    const int r = ResolveCoincidence(a, b, hits, e);
    if (r != -10) return appendHits(r, hits);
    // The second substitution works on a copy, as ps must stay as the first one left it for
    // inverting points below.
    TPowerCurve again = ps;
    SubstituteIntoImplicit(again, s.tolerance, t, poly, false);
    if (poly.Roots(true, roots) == -1) {
      roots.clear();
      const int r2 = ResolveCoincidence(a, b, hits, e);
      if (r2 != -10) return appendHits(r2, hits);
    }
  }
  // Tangential touches at the ends of t.
  const int n = poly.Degree();
  const double err = poly.Error();
  if (n >= 1) {
    double t0 = 0, d2 = 0;
    if (roots.empty() || roots.front() > 0) {
      const double c0 = poly[0];
      // The polynomial crosses zero just before 0, or its first value is within error and its size
      // grows with t, which puts the zero at or before 0. Such a root is added only if the end of
      // t also lies within e of s.
      const bool turns = poly.Evaluate(-0.001) * c0 < 0 || (std::fabs(c0) < err && c0 * (poly[1] - c0) * n > 0);
      ClosestPointSquared(s, t.P[0], t0, d2);
      if (turns && d2 <= e * e) roots.insert(roots.begin(), 0.0);
    }
    if (roots.empty() || roots.back() < 1) {
      const double cn = poly[n];
      // The mirror case at 1: the last value is within error and its size is still shrinking, so
      // the zero lies at or past the end.
      const bool turns = poly.Evaluate(1.001) * cn < 0 || (std::fabs(cn) < err && (cn - poly[n - 1]) * n * cn < 0);
      ClosestPointSquared(s, EndOf(t), t0, d2);
      if (turns && d2 <= e * e) roots.push_back(1.0);
    }
  }
  bool accepted = false;
  TCurveHit first, previous;
  bool havePrevious = false;
  for (const double r : roots) {
    TCurveHit h;
    h.p = LWQ_BezierPoint(&t, r);
    // A point far from s skips the inversion and gets -1. SnapToEnds can still replace that with 0
    // or 1 if the point is within e of an end.
    const double onS = DegreeOf(s) == 1 || IsNearControlBox(h.p, s, e) ? InvertPoint(ps, h.p, e) : -1.0;
    h.ta = sIsA ? onS : r;
    h.tb = sIsA ? r : onS;
    SnapToEnds(h, a0, an, b0, bn, e);
    const bool ok =
        InUnit(h.ta) && InUnit(h.tb) && (!accepted || !havePrevious || (h.ta != previous.ta && h.tb != previous.tb));
    if (ok) {
      if (!accepted) first = h;
      accepted = true;
      Append(h, ta, tb, points);
    }
    previous = h;
    havePrevious = true;
  }
  // Coinciding starts must be reported even if no root led there. The hit goes in front of this
  // call's hits, behind those of earlier calls.
  if ((!accepted || (first.ta != 0 && first.tb != 0)) && PointsCoincide(a0, b0, e)) {
    ta.insert(ta.begin() + static_cast<std::ptrdiff_t>(before), 0.0);
    tb.insert(tb.begin() + static_cast<std::ptrdiff_t>(before), 0.0);
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(before), a0);
  }
  if ((!accepted || (previous.ta != 1 && previous.tb != 1)) && PointsCoincide(an, bn, e)) {
    Append({1, 1, an}, ta, tb, points);
  }
  return static_cast<int>(ta.size() - before);
}

// Returns the number of hits appended, or -1 when the curves share a stretch and its two ends were
// appended.
int IntersectCurves(const TBezierCurve& a, const TBezierCurve& b, std::vector<double>& ta, std::vector<double>& tb,
                    std::vector<LWQ_TPoint>& points) {
  if (DegreeOf(a) == 1 && DegreeOf(b) == 1) return IntersectLines(a, b, ta, tb, points);
  return IntersectBeziers(a, b, ta, tb, points);
}

}  // namespace ADT
