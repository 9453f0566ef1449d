// Path offset and its repair step. The walk turns every segment of a contour into offset
// records (lines, and cubics in corner form: start, tangent intersection, end and two handle
// fractions) held in an output list with one record of look-ahead; corners get their joins,
// and where two offset pieces cannot be joined a gap marker is put between them. The repair
// then extends the pieces at each gap by quarter arcs, searches the pieces on both sides for
// a crossing within a growing window and cuts the loop between them away; what remains is
// bridged by straight connections. The list finally becomes a segment-form contour.
#include "geometry/offset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQCurves.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"
#include "geometry/csegment.h"
#include "geometry/segrec.h"
#include "geometry/setop_i.h"
#include "model/bxo.h"
#include "model/cntobj.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

[[noreturn]] void Raise(int line, int code) { LWQ_Raise("offset", line, code); }

constexpr double kEps = 0.001;                            // coinciding points
constexpr double kArcQuarterRatio = 0.55228474983079334;  // 4/3 tan(pi/8): a quarter circle

// ---------------------------------------------------------------- vector arithmetic
using namespace segrec_math;
inline double Len(P a) { return std::sqrt(Len2(a)); }
inline bool Coincide(P a, P b) { return std::fabs(a.x - b.x) <= kEps && std::fabs(a.y - b.y) <= kEps; }
inline P ToP(LWQ_FPoint f) { return {f.x, f.y}; }
inline LWQ_FPoint ToF(P p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
// The unit normal to the right of travel along t (zero for a zero vector).
inline P RightNormal(P t) {
  const double l = Len(t);
  return l > 0 ? P{t.y / l, -t.x / l} : P{0, 0};
}
inline P Unit(P t) {
  const double l = Len(t);
  return l > 0 ? t * (1 / l) : P{1, 0};
}
inline bool NearlyParallel(P a, P b) { return LWQ_parallel(ToF(a), ToF(b)) != 0; }
// The crossing of the lines p + u a and q + s b; false for parallel lines.
bool LineCross(P p, P a, P q, P b, P* x, double* u = nullptr, double* s = nullptr) {
  const double den = Cross(a, b);
  if (den == 0 || !std::isfinite(den)) return false;
  const P w = q - p;
  const double uu = Cross(w, b) / den, ss = Cross(w, a) / den;
  if (!std::isfinite(uu) || !std::isfinite(ss)) return false;
  *x = p + a * uu;
  if (u) *u = uu;
  if (s) *s = ss;
  return true;
}

// ---------------------------------------------------------------- records
// An output record: kind 0 line (s to e), 1 cubic in corner form (s, corner k, e, handle
// fractions r1, r2: P1 = s + r1 (k - s), P2 = e + r2 (k - e)), 2 gap marker (k the source's
// corner point when has_point). Marks: 0 smooth, 1 corner.
struct Rec : SEGREC {
  bool bevel = false;      // a bevel line of a join
  bool has_point = false;  // gap marker holding the source corner point
  bool visited = false;    // gap marker searched without result in this pass
  bool temp = false;       // a cap or quarter arc of the repair
  bool cap = false;        // one of the temporary end caps of an open contour
};

Rec Line(P s, P e) { return Rec{SEGREC_line(s, e)}; }
Rec Curve(P s, P k, P e, double r1, double r2) { return Rec{SEGREC_curve(s, k, e, r1, r2)}; }
void Controls(const Rec& r, P c[4]) { SEGREC_controls(r, c); }
TBezierCurve Bez(const P c[4]) { return LWQ_BezierInit(c[0], c[1], c[2], c[3], kEps); }
P PointAt(const Rec& r, double t) {
  if (r.kind == 0) return r.s + (r.e - r.s) * t;
  P c[4];
  Controls(r, c);
  const TBezierCurve b = Bez(c);
  return LWQ_BezierPoint(&b, t);
}
// The tangent at one end of a segment: the chord of a line; for an arc end of the given radius
// the direction between `from` and `to`, turned by the radius's sign; otherwise the control
// points `c[first]` to `c[first + 2]`, or the chord where they meet.
P EndTangentOf(const Rec& r, double radius, P from, P to, int first) {
  if (r.kind == 0) return r.e - r.s;
  if (radius > 0) return to - from;
  if (radius < 0) return from - to;
  P c[4];
  Controls(r, c);
  const P t = c[first + 2] - c[first];
  return Len2(t) > 0 ? t : r.e - r.s;
}
P StartTangent(const Rec& r) { return EndTangentOf(r, r.r1, r.s, r.k, 0); }
P EndTangent(const Rec& r) { return EndTangentOf(r, r.r2, r.k, r.e, 1); }
P DirectionAt(const Rec& r, double t) {
  if (r.kind == 0) return r.e - r.s;
  if (t <= 0) return StartTangent(r);
  if (t >= 1) return EndTangent(r);
  P c[4];
  Controls(r, c);
  const TBezierCurve b = Bez(c);
  return LWQ_BezierDerivative(&b, t);
}
// A cubic from control points as a record in corner form (a line when it is straight).
Rec FromControls(const P c[4]) {
  const P b = c[1] - c[0], e = c[3] - c[2];
  const bool b0 = Coincide(c[1], c[0]), e0 = Coincide(c[3], c[2]);
  if (b0 && e0) return Line(c[0], c[3]);
  if (b0) return Curve(c[0], c[2], c[3], 0, 1);
  if (e0) return Curve(c[0], c[1], c[3], 1, 0);
  P k;
  if (NearlyParallel(b, e) || !LineCross(c[0], b, c[3], e, &k)) {
    // Parallel handles: straight when both control points lie on the chord.
    const P chord = c[3] - c[0];
    if (std::fabs(Cross(chord, b)) <= kEps * Len(chord) && std::fabs(Cross(chord, c[2] - c[0])) <= kEps * Len(chord))
      return Line(c[0], c[3]);
    return Len2(e) > Len2(b) ? Curve(c[0], c[2], c[3], 0, 1) : Curve(c[0], c[1], c[3], 1, 0);
  }
  const double l1 = Len2(k - c[0]), l2 = Len2(k - c[3]);
  const double r1 = l1 > 0 ? Dot(b, k - c[0]) / l1 : 0, r2 = l2 > 0 ? Dot(c[2] - c[3], k - c[3]) / l2 : 0;
  return Curve(c[0], k, c[3], r1, r2);
}
// The piece of a record between two parameters.
Rec SubRec(const Rec& r, double a, double b) {
  if (r.kind == 0) {
    Rec out = r;
    out.s = PointAt(r, a);
    out.e = PointAt(r, b);
    return out;
  }
  P c[4];
  Controls(r, c);
  const TBezierCurve whole = Bez(c);
  TBezierCurve part;
  LWQ_BezierSubCurve(&part, &whole, a, b);
  Rec out = FromControls(part.P);
  out.s = PointAt(r, a);
  out.e = PointAt(r, b);
  out.sm = r.sm;
  out.em = r.em;
  out.bevel = r.bevel;
  out.temp = r.temp;
  return out;
}
void BoxOf(const Rec& r, P* lo, P* hi) {
  P c[4];
  Controls(r, c);
  *lo = *hi = c[0];
  for (int i = 1; i < 4; ++i) {
    lo->x = std::min(lo->x, c[i].x);
    lo->y = std::min(lo->y, c[i].y);
    hi->x = std::max(hi->x, c[i].x);
    hi->y = std::max(hi->y, c[i].y);
  }
}

// The crossings of two records as parameter pairs: a shared stretch is no crossing, only a
// crossing beside it counts. Two straight records cross at their lines' exact crossing (two
// parallel ones not at all): the neighbouring edges of dense polygons turn by a few hundredths
// of a radian, and the curve intersection below misses their crossings near the ends, which
// would leave the gaps between them unrepaired. Other pairs go through the kernel's segment
// intersection.
void Crossings(const Rec& a, const Rec& b, std::vector<std::pair<double, double>>* out) {
  out->clear();
  if (a.kind == 0 && b.kind == 0) {
    P x;
    double u, s;
    if (LineCross(a.s, a.e - a.s, b.s, b.e - b.s, &x, &u, &s) && u >= 0 && u <= 1 && s >= 0 && s <= 1)
      out->push_back({u, s});
    return;
  }
  P ca[4], cb[4];
  if (a.kind == 0) {
    ca[0] = a.s;
    ca[1] = a.e;
  } else {
    Controls(a, ca);
  }
  if (b.kind == 0) {
    cb[0] = b.s;
    cb[1] = b.e;
  } else {
    Controls(b, cb);
  }
  double ta[kLWQ_MaxIntersections], tb[kLWQ_MaxIntersections];
  P at[kLWQ_MaxIntersections];
  const int n = LWQ_BezierIntersect(ca, a.kind == 0 ? 1 : 3, cb, b.kind == 0 ? 1 : 3, ta, tb, at);
  if (n == kLWQ_OverlapAndCross) {
    out->push_back({ta[2], tb[2]});
    return;
  }
  for (int i = 0; i < n; ++i) out->push_back({ta[i], tb[i]});
}

// ---------------------------------------------------------------- settings and state
int gJoin = OFFSET_JOIN_ROUND;
double gMiter = 4.0;
OFFSET_STATS gStats{};

// The run state of one contour offset.
struct Run {
  double d = 0, d2 = 0, e = 0, e2 = 0;
  std::vector<Rec> out;
  bool listClosed = false;
  Rec pending;
  bool hasPending = false;
  bool gap = false, gapHasPoint = false;
  P gapPoint;
  bool nextCorner = false;  // the junction after a vanished segment is a corner
  int problems = 0;
  bool bevelUsed = false, straightUsed = false;
  bool closed = false;
  P boxLo, boxHi;
  P srcFirst, srcLast;
  int gapsMade = 0;
};

// ---------------------------------------------------------------- output (one record ahead)
void Append(Run& r, const Rec& rec) { r.out.push_back(rec); }

// Connects the pending record P to the new record N after a gap request.
void GapRule(Run& r, Rec& p, Rec& n) {
  P x;
  double u = 0, s = 0;
  if (Coincide(n.s, p.e)) {
    p.e = n.s;
    p.em = n.sm = 1;
    Append(r, p);
    return;
  }
  if (p.bevel && !n.bevel) {
    const P dir = StartTangent(n);
    const P perp{-dir.y, dir.x};
    if (!LineCross(p.s, p.e - p.s, n.s, perp, &x, &u) || !(u > 0 && u < 1)) x = (p.s + p.e) * 0.5;
    p.e = x;
    p.em = 1;
    Append(r, p);
    Rec l = Line(x, n.s);
    l.sm = l.em = 1;
    Append(r, l);
    n.sm = 1;
    return;
  }
  if (p.bevel && n.bevel && LineCross(p.s, p.e - p.s, n.s, n.e - n.s, &x, &u, &s) && u > 0 && u < 1 && s > 0 && s < 1) {
    p.e = n.s = x;
    p.em = n.sm = 1;
    Append(r, p);
    return;
  }
  if (n.bevel && !p.bevel) {
    const P dir = EndTangent(p);
    const P perp{-dir.y, dir.x};
    if (!LineCross(n.s, n.e - n.s, p.e, perp, &x, &s) || !(s > 0 && s <= 1)) x = (n.s + n.e) * 0.5;
    p.em = 1;
    Append(r, p);
    Rec l = Line(p.e, x);
    l.sm = l.em = 1;
    Append(r, l);
    n.s = x;
    n.sm = 1;
    return;
  }
  p.em = 0;
  Append(r, p);
  Rec g = p;
  g.kind = 2;
  g.has_point = r.gapHasPoint;
  g.k = r.gapPoint;
  g.bevel = false;
  Append(r, g);
  ++r.problems;
  ++r.gapsMade;
  n.sm = 0;
}

void Emit(Run& r, Rec n) {
  if (Coincide(n.s, n.e)) {
    if (r.hasPending && !r.gap) r.pending.e = n.e;
    r.nextCorner = true;
    return;
  }
  if (!r.hasPending) {
    r.pending = n;
    r.hasPending = true;
    return;
  }
  const int mark = r.nextCorner ? 1 : 0;
  r.nextCorner = false;
  r.pending.em = mark;
  n.sm = mark;
  if (r.gap) {
    GapRule(r, r.pending, n);
  } else {
    // Pieces that meet within the point tolerance (the joins leave out turns too small to
    // join) meet exactly.
    if (Coincide(r.pending.e, n.s)) r.pending.e = n.s;
    Append(r, r.pending);
  }
  r.gap = false;
  r.pending = n;
}

void RequestGap(Run& r, const P* corner) {
  r.gap = true;
  r.gapHasPoint = corner != nullptr;
  if (corner) r.gapPoint = *corner;
}

// ---------------------------------------------------------------- joins
// The handle fraction of the circular arc from F through corner X to G around A.
double ArcRatio(const Run& r, P a, P f, P x, P g) { return SEG_offset_ratio(a, f, x, g, r.d, nullptr); }

void RoundJoin(Run& r, P a, P f, P x, P g) {
  const double rad = std::fabs(r.d);
  const double ratio = ArcRatio(r, a, f, x, g);
  const Rec arc = Curve(f, x, g, ratio, ratio);
  const double err = std::fabs(Len(PointAt(arc, 0.25) - a) - rad);
  if (err > r.e) {
    const double xa = Len(x - a);
    if (xa > 0) {
      const P m = a + (x - a) * (rad / xa);
      P x1, x2;
      if (LineCross(f, x - f, m, g - f, &x1) && LineCross(g, x - g, m, g - f, &x2)) {
        const double q = ArcRatio(r, a, f, x1, m);
        Emit(r, Curve(f, x1, m, q, q));
        Emit(r, Curve(m, x2, g, q, q));
        return;
      }
    }
  }
  Emit(r, arc);
}

void Bevel(Run& r, P f, P g) {
  Rec b = Line(f, g);
  b.bevel = true;
  r.bevelUsed = r.straightUsed = true;
  Emit(r, b);
}

void JoinOfType(Run& r, int j, P a, P f, P x, P g) {
  if (j == OFFSET_JOIN_ROUND) return RoundJoin(r, a, f, x, g);
  if (j == OFFSET_JOIN_BEVEL) return Bevel(r, f, g);
  const P fv = x - a, gv = f - a;
  const double m = gMiter;
  bool miter;
  if (Len2(f - g) < r.e2 / 2)
    miter = false;
  else if (m <= 10) {
    const double q = 0.005 * std::fabs(Cross(gv, fv)) + Len2(gv);
    miter = Len2(fv) * Len2(gv) < m * m * q * q;
  } else {
    miter = Len2(fv) <= m * m * Len2(gv);
  }
  if (!miter) return Bevel(r, f, g);
  r.straightUsed = true;
  Emit(r, Line(f, x));
  // The miter's tip is a corner of the result: a later offset of it (the two-step retry
  // included) must join it by the miter again, not round it off as a smooth point.
  r.nextCorner = true;
  Emit(r, Line(x, g));
}

void Join(Run& r, P a, P ta, P tb, int j) {
  const double d = r.d;
  const P f = a + RightNormal(ta) * d, g = a + RightNormal(tb) * d;
  const double cr = Cross(ta, tb);
  if (!NearlyParallel(ta, tb)) {
    P x;
    double s = 0;
    if (!LineCross(f, ta, g, tb, &x, nullptr, &s)) return;
    if (d * cr < 0)
      RequestGap(r, &a);
    else if (d * cr > 0 && s <= 0)
      JoinOfType(r, j, a, f, x, g);
    return;
  }
  const P gf = g - f;
  if (Len(gf) > kEps && cr != 0) {
    const double q1 = -Cross(ta, gf) / cr, q2 = Cross(gf, tb) / cr;
    if (d * cr < 0 && q2 <= 0 && q1 >= 0) return RequestGap(r, &a);
    if (d * cr > 0 && q2 >= 0 && q1 <= 0) {
      P x;
      if (LineCross(f, ta, g, tb, &x)) return JoinOfType(r, j, a, f, x, g);
    }
  }
  if (Dot(ta, tb) > 0 || Len2(gf) <= r.d2 / 4) return;
  const P h = gf * 0.5;
  if (!r.closed && Cross(ta, h) >= 0) return RequestGap(r, &a);
  if (j != OFFSET_JOIN_ROUND) return Bevel(r, f, g);
  const P v = a + RightNormal(h) * d;
  P x1, x2;
  if (!LineCross(f, ta, v, h, &x1) || !LineCross(v, h, g, tb, &x2)) Raise(__LINE__, kLWQ_ErrorAssertion);
  RoundJoin(r, a, f, x1, v);
  RoundJoin(r, a, v, x2, g);
}

// ---------------------------------------------------------------- segment offsets
void OffsetCubic(Run& r, const P c[4], int depth, bool inCut = false);

void OffsetLine(Run& r, P s, P e) {
  const P t = e - s;
  if (Len(t) < 1e-30) return;
  const P n = RightNormal(t) * r.d;
  Emit(r, Line(s + n, e + n));
}

// A cubic too degenerate to approximate: moved as a whole when its end tangents turn by less
// than 90 degrees, else offset as its two legs with a round join at the corner.
void OffsetDegenerate(Run& r, const Rec& src) {
  const P ts = src.k - src.s, te = src.e - src.k;
  if (src.kind == 1 && Dot(ts, te) > 0 && Len(ts) > kEps && Len(te) > kEps) {
    Rec m = src;
    m.s = src.s + RightNormal(ts) * r.d;
    m.e = src.e + RightNormal(te) * r.d;
    m.k = src.k + RightNormal(Len2(ts) >= Len2(te) ? ts : te) * r.d;
    Emit(r, m);
    return;
  }
  if (src.kind != 1) return OffsetLine(r, src.s, src.e);
  OffsetLine(r, src.s, src.k);
  if (Len(ts) >= 1e-30 && Len(te) >= 1e-30) Join(r, src.k, ts, te, OFFSET_JOIN_ROUND);
  OffsetLine(r, src.k, src.e);
}

P ExactOffset(const TBezierCurve& b, double t, double d) {
  return LWQ_BezierPoint(&b, t) + RightNormal(LWQ_BezierDerivative(&b, t)) * d;
}

void SplitAndOffset(Run& r, const P c[4], int depth, const Rec& src, bool inCut) {
  const TBezierCurve b = Bez(c);
  for (double t : {0.5, 0.7}) {
    TBezierCurve l, h;
    LWQ_BezierSplit(&b, t, &l, &h);
    if (Coincide(l.P[0], l.P[3]) || Coincide(h.P[0], h.P[3])) continue;
    OffsetCubic(r, l.P, depth + 1, inCut);
    const P t1 = LWQ_BezierEndDirection(&l), t2 = LWQ_BezierStartDirection(&h);
    Join(r, l.P[3], t1, t2, OFFSET_JOIN_ROUND);
    OffsetCubic(r, h.P, depth + 1, inCut);
    return;
  }
  OffsetDegenerate(r, src);
}

// A cubic bending toward the offset side more sharply than the distance folds over there: it
// is cut where its radius of curvature equals |d|, the pieces curved more sharply than that
// become gaps and the others are offset. Answers false when the segment is offset as usual.
bool CurvatureCuts(Run& r, const P c[4], int depth) {
  const double limit = 1 / std::fabs(1.1 * r.d), sharp = 1 / std::fabs(r.d);
  double kmin = 0, kmax = 0;
  LWQ_BezierCurvatureExtremes(c, &kmin, &kmax);
  if (kmin == kLWQ_UndefinedCurvature || kmax == kLWQ_UndefinedCurvature) return false;
  if (std::fabs(kmin) < limit && std::fabs(kmax) < limit) return false;
  double params[16];
  const int n = LWQ_BezierRadiusRoots(c, r.d, params, 16);
  if (n <= 0) {
    if (std::fabs(LWQ_BezierCurvature(c, 0.5)) < sharp) return false;
    RequestGap(r, nullptr);
    return true;
  }
  std::vector<double> cuts{0};
  for (int i = 0; i < n; ++i)
    if (params[i] > cuts.back() && params[i] < 1) cuts.push_back(params[i]);
  cuts.push_back(1);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = cuts[i], b = cuts[i + 1];
    LWQ_TPoint piece[4];
    LWQ_BezierPiece(c, a, b, piece);
    const double k = LWQ_BezierCurvature(c, 0.5 * (a + b));
    if (b - a < 0.002 || Coincide(piece[0], piece[3]) || (k != kLWQ_UndefinedCurvature && std::fabs(k) >= sharp)) {
      RequestGap(r, nullptr);
      continue;
    }
    OffsetCubic(r, piece, depth + 1, true);
  }
  return true;
}

void OffsetCubic(Run& r, const P c[4], int depth, bool inCut) {
  const Rec src = FromControls(c);
  if (src.kind == 0) return OffsetLine(r, c[0], c[3]);
  const P S = src.s, K = src.k, E = src.e;
  if (Coincide(S, K) || Coincide(K, E) || Coincide(S, E) || LWQ_NearlyCollinear(ToF(S), ToF(K), ToF(E)) || depth > 16)
    return OffsetDegenerate(r, src);
  const P ts = StartTangent(src), te = EndTangent(src);
  const P s1 = S + RightNormal(ts) * r.d, e1 = E + RightNormal(te) * r.d;
  if (Coincide(s1, e1)) return;  // the piece vanishes; the next join meets the previous one
  if (!inCut && Cross(ts, te) * r.d <= 0 && CurvatureCuts(r, c, depth)) return;
  P k1;
  if (NearlyParallel(ts, te) || !LineCross(s1, ts, e1, te, &k1)) return OffsetDegenerate(r, src);
  const TBezierCurve b = Bez(c);
  const P q = ExactOffset(b, 0.5, r.d);
  const P v = (q * 2 - s1 - e1) * (4.0 / 3.0);
  const double m = Cross(k1 - s1, e1 - k1);
  double r1 = 1, r2 = 1;
  if (std::fabs(m) >= 1e-30) {
    r1 = std::clamp(Cross(v, e1 - k1) / m, 0.0, 1.0);
    r2 = std::clamp(Cross(s1 - k1, v) / m, 0.0, 1.0);
  }
  const Rec cand = Curve(s1, k1, e1, r1, r2);
  const double e0 = Len2(PointAt(cand, 0.25) - ExactOffset(b, 0.25, r.d));
  const double e3 = Len2(PointAt(cand, 0.75) - ExactOffset(b, 0.75, r.d));
  if (e0 <= r.e2 && e3 <= r.e2) {
    if (Dot(StartTangent(cand), ts) > 0 && Dot(EndTangent(cand), te) > 0)
      Emit(r, cand);
    else
      RequestGap(r, nullptr);
    return;
  }
  SplitAndOffset(r, c, depth, src, inCut);
}

// ---------------------------------------------------------------- repair
struct Repair {
  Run& r;
  std::vector<Rec>& L;
  double near2;
  explicit Repair(Run& run) : r(run), L(run.out) {
    const double w = 2 * (std::fabs(r.d) + std::fabs(r.e));
    near2 = w * w;
  }
  // The search works on a linked list over the records (cuts unlink and append, nothing
  // moves); Compact puts the live records back in order.
  std::vector<int> nx, pv;
  int head = -1, live = 0;
  int N() const { return live; }
  int Next(int i) const { return nx[i]; }
  int Prev(int i) const { return pv[i]; }
  void Relink() {
    const int n = static_cast<int>(L.size());
    nx.assign(n, -1);
    pv.assign(n, -1);
    for (int i = 0; i < n; ++i) {
      nx[i] = i + 1 < n ? i + 1 : (r.listClosed ? 0 : -1);
      pv[i] = i > 0 ? i - 1 : (r.listClosed ? n - 1 : -1);
    }
    head = n ? 0 : -1;
    live = n;
  }
  void Compact() {
    std::vector<Rec> out;
    out.reserve(live);
    for (int k = head, n = 0; k >= 0 && n < live; k = nx[k], ++n) out.push_back(L[k]);
    L.swap(out);
    Relink();
  }

  // Quarter arcs of radius |d|: continuing a record's end around its source point, and
  // leading into a record's start from around its source point.
  Rec ArcAfter(P end, P tangent) const {
    const P u = Unit(tangent), rv = RightNormal(tangent) * r.d, c = end - rv;
    const double rad = std::fabs(r.d);
    Rec a = Curve(end, end + u * rad, c + u * rad, kArcQuarterRatio, kArcQuarterRatio);
    a.temp = true;
    return a;
  }
  Rec ArcBefore(P start, P tangent) const {
    const P u = Unit(tangent), rv = RightNormal(tangent) * r.d, c = start - rv;
    const double rad = std::fabs(r.d);
    Rec a = Curve(c - u * rad, start - u * rad, start, kArcQuarterRatio, kArcQuarterRatio);
    a.temp = true;
    return a;
  }

  void AddTemporaries() {
    std::vector<Rec> out;
    out.reserve(L.size() * 2 + 4);
    if (!r.closed && !L.empty()) {
      // The cap around the source's first point ends at the offset's first point.
      const Rec& f = L.front();
      const P u = Unit(StartTangent(f));
      const P rv = RightNormal(u) * r.d;
      const P c = f.s - rv, rad = u * std::fabs(r.d);
      Rec first = Curve(c - rv, c - rv - rad, c - rad, kArcQuarterRatio, kArcQuarterRatio);
      Rec second = Curve(c - rad, c + rv - rad, f.s, kArcQuarterRatio, kArcQuarterRatio);
      first.temp = second.temp = first.cap = second.cap = true;
      out.push_back(first);
      out.push_back(second);
      L.front().sm = 0;
    }
    const int count = static_cast<int>(L.size());
    for (int i = 0; i < count; ++i) {
      if (L[i].kind == 2) {
        if (!out.empty() && out.back().kind != 2) {
          out.back().em = 0;
          out.push_back(ArcAfter(out.back().e, EndTangent(out.back())));
        }
        out.push_back(L[i]);
        const int nx = i + 1 < count ? i + 1 : (r.listClosed ? 0 : -1);
        if (nx >= 0 && L[nx].kind != 2) {
          if (nx == 0 && !out.empty() && out.front().kind != 2) {
            // The record after the marker is the list's first: its arc goes in front of it.
            out.front().sm = 0;
            out.insert(out.begin(), ArcBefore(out.front().s, StartTangent(out.front())));
          } else {
            L[nx].sm = 0;
            out.push_back(ArcBefore(L[nx].s, StartTangent(L[nx])));
          }
        }
        continue;
      }
      out.push_back(L[i]);
    }
    if (r.closed && !L.empty() && L.front().kind == 2 && !out.empty() && out.back().kind != 2) {
      // A marker first: the arc of the closing record was not made above.
      out.back().em = 0;
      out.push_back(ArcAfter(out.back().e, EndTangent(out.back())));
    }
    if (!r.closed && !out.empty()) {
      // The cap around the source's last point starts at the offset's last point.
      Rec& l = out.back();
      l.em = 0;
      const P u = Unit(EndTangent(l));
      const P rv = RightNormal(u) * r.d;
      const P c = l.e - rv, rad = u * std::fabs(r.d);
      Rec first = Curve(l.e, l.e + rad, c + rad, kArcQuarterRatio, kArcQuarterRatio);
      Rec second = Curve(c + rad, c - rv + rad, c - rv, kArcQuarterRatio, kArcQuarterRatio);
      first.temp = second.temp = first.cap = second.cap = true;
      out.push_back(first);
      out.push_back(second);
    }
    L.swap(out);
  }

  // Nearness: a point is near a record when it lies within 2 (|d| + |e|) of the record itself
  // (of the line, or of the curve); two records are near when an end point of either is near
  // the other. The control box answers the far cases without the nearest-point search.
  bool NearPoint(const Rec& rec, P q) const {
    P lo, hi;
    BoxOf(rec, &lo, &hi);
    const double dx = std::max({lo.x - q.x, 0.0, q.x - hi.x}), dy = std::max({lo.y - q.y, 0.0, q.y - hi.y});
    if (dx * dx + dy * dy >= near2) return false;
    if (rec.kind == 0) {
      const P v = rec.e - rec.s;
      const double l2 = Len2(v);
      const double t = l2 > 0 ? std::clamp(Dot(q - rec.s, v) / l2, 0.0, 1.0) : 0.0;
      return Len2(rec.s + v * t - q) < near2;
    }
    // The curve passes through its end points: one near the point answers without the search.
    if (Len2(rec.s - q) < near2 || Len2(rec.e - q) < near2) return true;
    P c[4];
    Controls(rec, c);
    return LWQ_BezierNearest(c, q, nullptr) < near2;
  }
  bool Near(const Rec& a, const Rec& b) const {
    return NearPoint(b, a.s) || NearPoint(b, a.e) || NearPoint(a, b.s) || NearPoint(a, b.e);
  }

  // A curve within half the tolerance of its chord (the small round joins of dense polygons)
  // crosses as its chord: the curve intersection misses the crossings of such short flat
  // pieces near their ends, which would leave their gaps unrepaired. The parameters of the
  // chord's crossing serve for the curve; the point moves by less than the tolerance.
  Rec FlatAsChord(const Rec& rec) const {
    if (rec.kind != 1) return rec;
    const P chord = rec.e - rec.s;
    const double l = Len(chord);
    if (l <= 0) return rec;
    P c[4];
    Controls(rec, c);
    const double lim = r.e / 2 * l;
    if (std::fabs(Cross(chord, c[1] - c[0])) > lim || std::fabs(Cross(chord, c[2] - c[0])) > lim) return rec;
    Rec line = rec;
    line.kind = 0;
    return line;
  }

  // The crossing test of a (side 1, before the marker) and b (side 2, after it): the parts
  // a[0, ta] and b[tb, 1] when it counts.
  bool Cross2(const Rec& a, const Rec& b, Rec* pa, Rec* pb) const {
    P l1, h1, l2, h2;
    BoxOf(a, &l1, &h1);
    BoxOf(b, &l2, &h2);
    if (l1.x > h2.x || l2.x > h1.x || l1.y > h2.y || l2.y > h1.y) return false;
    std::vector<std::pair<double, double>> xs;
    Crossings(FlatAsChord(a), FlatAsChord(b), &xs);
    if (xs.empty()) return false;
    auto best = xs.front();
    for (auto& x : xs)
      if (x.first > best.first || (x.first == best.first && x.second < best.second)) best = x;
    const double ta = best.first, tb = best.second;
    if (ta <= 1e-12 && tb >= 1 - 1e-12) return false;
    if (Cross(DirectionAt(a, ta), DirectionAt(b, tb)) * r.d > 0) return false;
    *pa = ta > 0 ? SubRec(a, 0, ta) : a;
    *pb = tb < 1 ? SubRec(b, tb, 1) : b;
    if (ta <= 0) pa->e = pa->s;
    if (tb >= 1) pb->s = pb->e;
    pb->s = pa->e;
    pa->em = pb->sm = 1;
    return true;
  }

  // Where a cut left the list: the records just before and just after the crossing (-1 when
  // there is none), and the number of visited markers the cut removed.
  struct CutAt {
    int before = -1, after = -1;
    int visitedGone = 0;
  };

  // Removes the stretch from record i (side 1's) forward through j (side 2's), linking the two
  // parts in its place; answers the number of gap markers removed.
  int Cut(int i, int j, const Rec& pa, const Rec& pb, CutAt* at) {
    int removed = 0, count = 0;
    bool headGone = false;
    at->visitedGone = 0;
    for (int k = i;; k = nx[k]) {
      if (L[k].kind == 2) {
        ++removed;
        if (L[k].visited) ++at->visitedGone;
      }
      if (k == head) headGone = true;
      ++count;
      if (k == j) break;
    }
    const bool whole = nx[j] == i;  // the stretch is the whole (closed) list
    const bool fromHead = i == head;
    int before = whole ? -1 : pv[i], after = whole ? -1 : nx[j];
    live -= count;
    const bool aKeep = !Coincide(pa.s, pa.e), bKeep = !Coincide(pb.s, pb.e);
    const P x = pa.e;
    std::vector<int> ids;
    int idA = -1, idB = -1;
    for (const Rec* part : {&pa, &pb}) {
      if (part == &pa ? !aKeep : !bKeep) continue;
      L.push_back(*part);
      nx.push_back(-1);
      pv.push_back(-1);
      ids.push_back(static_cast<int>(L.size()) - 1);
      (part == &pa ? idA : idB) = ids.back();
    }
    live += static_cast<int>(ids.size());
    if (whole) {
      for (std::size_t q = 0; q < ids.size(); ++q) {
        nx[ids[q]] = ids[(q + 1) % ids.size()];
        pv[ids[q]] = ids[(q + ids.size() - 1) % ids.size()];
      }
      head = ids.empty() ? -1 : ids[0];
      at->before = ids.empty() ? -1 : ids.back();
      at->after = head;
      return removed;
    }
    int prev = before;
    for (int id : ids) {
      pv[id] = prev;
      if (prev >= 0) nx[prev] = id;
      prev = id;
    }
    if (prev >= 0) nx[prev] = after;
    if (after >= 0) pv[after] = prev;
    if (!aKeep && before >= 0 && L[before].kind != 2) {
      L[before].e = x;
      L[before].em = 1;
    }
    if (!bKeep && after >= 0 && L[after].kind != 2) {
      L[after].s = x;
      L[after].sm = 1;
    }
    if (headGone) {
      // The parts take the place of the stretch: they lead the list when the stretch did,
      // else (a stretch across the end of a closed list) the record after it leads.
      const int lead = !ids.empty() ? ids[0] : after;
      head = fromHead ? (lead >= 0 ? lead : before) : (after >= 0 ? after : lead);
    }
    if (live == 0) head = -1;
    at->before = idA >= 0 ? idA : before;
    at->after = idB >= 0 ? idB : after;
    return removed;
  }

  // The side of line (p, dir) that q lies on.
  static double Side(P p, P dir, P q) { return Cross(dir, q - p); }

  // Search at the gap marker m in pass B (step over markers) or pass A, window w. Side 1 walks
  // backward from the marker and side 2 forward; each record a side reaches is scanned
  // against the other side's records near it for a crossing, which cuts the loop between them
  // away. Answers the number of markers removed (0 without a result) and where the cut is.
  int Search(int m, bool passB, int w, CutAt* at) {
    ++gStats.searches;
    const int p = Prev(m), n = Next(m);
    if (p < 0 || n < 0 || p == n) return 0;
    // Reference lines for the blocking test on closed contours: the records beside the marker,
    // or, where another marker stands beside it, the nearest records beyond (the markers stand
    // for one place).
    int pr = p, nr = n;
    while (pr >= 0 && pr != m && L[pr].kind == 2) pr = Prev(pr);
    while (nr >= 0 && nr != m && L[nr].kind == 2) nr = Next(nr);
    if (pr < 0 || nr < 0 || pr == m || nr == m) return 0;
    const P pEnd = L[pr].e, pDir = EndTangent(L[pr]), nStart = L[nr].s, nDir = StartTangent(L[nr]);
    const double pRef = Side(pEnd, pDir, L[pr].s), nRef = Side(nStart, nDir, L[nr].e);
    int s1 = passB ? p : Prev(p), s2 = passB ? n : Next(n);
    if (s1 < 0 || s2 < 0) return 0;
    if (!passB && (s2 == p || s1 == n || s1 == s2)) return 0;
    // Side 1's records end toward the marker at their end points, side 2's at their starts.
    auto blocked = [&](int k, bool first) {
      if (!r.closed) return false;
      const P q = first ? L[k].e : L[k].s;
      const double a = Side(pEnd, pDir, q), b = Side(nStart, nDir, q);
      if ((pRef > 0 && a < -kEps * Len(pDir)) || (pRef < 0 && a > kEps * Len(pDir))) return true;
      if ((nRef > 0 && b < -kEps * Len(nDir)) || (nRef < 0 && b > kEps * Len(nDir))) return true;
      if (r.straightUsed && (first ? L[k].em : L[k].sm) == 1) return true;
      return false;
    };
    auto tryPair = [&](int a, int b) -> int {
      Rec pa, pb;
      if (!Cross2(L[a], L[b], &pa, &pb)) return -1;
      return Cut(a, b, pa, pb, at);
    };
    // First records: a marker there ends the search in pass A and is stepped over in pass B.
    auto firstOf = [&](int& k, bool back) -> bool {
      while (L[k].kind == 2) {
        if (!passB) return false;
        k = back ? Prev(k) : Next(k);
        if (k < 0 || k == m) return false;
      }
      return true;
    };
    if (!firstOf(s1, true) || !firstOf(s2, false)) return 0;
    if (s1 == s2) return 0;
    // The walked records of each side from its first outward (markers stepped over are left
    // out: the cut counts them), the length walked, and the scan window over each side: the
    // scan start, where the records near the last record scanned against it begin, and the
    // scan limit, the record where they ended (-1: beyond the end of the walk).
    std::vector<int> side[2] = {{s1}, {s2}};
    double len[2] = {Len(L[s1].e - L[s1].s), Len(L[s2].e - L[s2].s)};
    std::size_t scanStart[2] = {0, 0};
    int scanLimit[2] = {-1, -1};
    bool block[2] = {false, false}, found[2] = {true, true};
    int walked[2] = {1, 1};
    int res = tryPair(s1, s2);
    if (res >= 0) return res;
    while (true) {
      if (block[0] && block[1]) return 0;
      if (!found[0] && !found[1]) return 0;
      const int g = block[1] || (!block[0] && len[1] > len[0]) ? 0 : 1, o = 1 - g;
      const bool back = g == 0;
      std::vector<int>& mine = side[g];
      const std::vector<int>& other = side[o];
      // The growing side ends at the other side's last record, and side 1 never walks onto
      // side 2's first record (nor side 2 onto side 1's).
      auto end = [&](int k) { return k < 0 || k == other.back() || k == other.front(); };
      int k = back ? Prev(mine.back()) : Next(mine.back());
      if (end(k)) return 0;
      bool markerBlocked = false;
      while (L[k].kind == 2) {
        if (!passB) {
          if (back) return 0;
          markerBlocked = true;  // pass A: a marker ahead of side 2 blocks it
          break;
        }
        // Pass B steps over the marker; beyond it the other side is scanned from its start.
        scanStart[o] = 0;
        k = back ? Prev(k) : Next(k);
        if (end(k)) return 0;
      }
      if (markerBlocked) {
        block[1] = true;
        if (block[0]) return 0;
        continue;
      }
      if (++walked[g] > w) return 0;
      mine.push_back(k);
      len[g] += Len(L[k].e - L[k].s);
      if (blocked(k, back)) {
        block[g] = true;
        if (block[o]) return 0;
      }
      // The scan of the other side from its scan start: records not near this one are
      // skipped up to the first near one (the whole search ends when the scan limit is
      // skipped); the near ones from there are tested for a crossing, up to the first that
      // is not near or whose far end (away from the marker) is not near, which becomes the
      // scan limit.
      std::size_t i = scanStart[o];
      while (i < other.size() && !Near(L[k], L[other[i]])) {
        if (other[i] == scanLimit[o]) {
          ++gStats.scan_limit_ends;
          return 0;
        }
        ++i;
      }
      found[g] = i < other.size();
      if (!found[g]) continue;
      scanStart[o] = i;
      for (;; ++i) {
        if (i == other.size()) {
          scanLimit[o] = -1;
          break;
        }
        const int q = other[i];
        if (i > scanStart[o] && !Near(L[k], L[q])) {
          scanLimit[o] = q;
          break;
        }
        res = back ? tryPair(k, q) : tryPair(q, k);
        if (res >= 0) return res;
        if (!NearPoint(L[k], back ? L[q].e : L[q].s)) {
          scanLimit[o] = q;
          break;
        }
      }
    }
  }

  int CountMarkers() const {
    int c = 0;
    for (int k = head, n = 0; k >= 0 && n < live; k = nx[k], ++n)
      if (L[k].kind == 2) ++c;
    return c;
  }

  // Whether the marker nearest before a cut can see it: a search in window w reads at most
  // w + 2 records on either side of its marker (markers stepped over apart), so a marker more
  // than that many plain records before the cut, in a list long enough that the other side
  // cannot come around to it, searches as it did before the cut and fails again. Going back to
  // it would only walk the stretch repaired since, again after every cut (quadratic where
  // markers are dense after a long stretch without any). A walk that meets the list's first
  // record keeps the visit as it was.
  bool CutInReach(int before, int w) const {
    const int reach = w + 2;
    int k = before, plain = 0;
    while (k >= 0 && plain <= reach) {
      if (L[k].kind == 2 || k == head) return true;
      ++plain;
      k = pv[k];
    }
    if (k < 0) return true;
    return live - plain - r.problems - 2 <= reach;
  }

  // One pass over the gap markers, from the list's first record forward. A marker whose
  // search removes nothing is marked visited and counted. After a removal the visit starts
  // again at the cut: backward (from the record before it) while visited markers are counted,
  // to search them again now that the cut changed their neighbourhood, else forward (from the
  // record after it). Going backward an unvisited marker, or a visited one still without a
  // result, turns the visit forward from the cut; going forward a visited marker without a
  // result ends the pass, as does a visit that runs out of records. Answers the problems
  // removed; the visited marks are cleared at the end.
  int Pass(bool passB, int w) {
    int removed = 0, counted = 0;
    int k = head;
    bool forward = true;
    CutAt cut;
    auto step = [&] {
      if (forward) {
        k = nx[k];
        if (k == head) k = -1;  // a closed list's visit ends at its last record
      } else {
        k = k == head ? -1 : pv[k];
      }
    };
    while (k >= 0 && r.problems > 0 && live > 0) {
      if (L[k].kind != 2) {
        step();
        continue;
      }
      if (!forward && !L[k].visited) {
        forward = true;
        k = cut.after;
        continue;
      }
      const bool wasVisited = L[k].visited;
      if (wasVisited) ++gStats.revisits;
      CutAt at;
      const int got = Search(k, passB, w, &at);
      if (got > 0) {
        removed += got;
        r.problems -= got;
        counted -= at.visitedGone;
        cut = at;
        forward = counted <= 0 || !CutInReach(cut.before, w);
        k = forward ? cut.after : cut.before;
        continue;
      }
      if (!wasVisited) {
        L[k].visited = true;
        ++counted;
        step();
      } else if (forward) {
        break;
      } else {
        forward = true;
        k = cut.after;
      }
    }
    for (int q = head, c = 0; q >= 0 && c < live; q = nx[q], ++c) L[q].visited = false;
    return removed;
  }

  void Bridge() {
    Compact();
    // Unconsumed temporary arcs beside a remaining marker go.
    std::vector<char> drop(L.size(), 0);
    for (int i = 0; i < N(); ++i) {
      if (L[i].kind != 2) continue;
      const int p = Prev(i), n = Next(i);
      if (p >= 0 && L[p].temp && !L[p].cap) drop[p] = 1;
      if (n >= 0 && L[n].temp && !L[n].cap) drop[n] = 1;
    }
    std::vector<Rec> out;
    for (int i = 0; i < N(); ++i)
      if (!drop[i]) {
        if (L[i].kind == 2 && !out.empty() && out.back().kind == 2) continue;
        out.push_back(L[i]);
      }
    if (r.listClosed && out.size() > 1 && out.front().kind == 2 && out.back().kind == 2) out.erase(out.begin());
    L.swap(out);
    Relink();
    out.clear();
    int bridged = 0;
    for (int i = 0; i < N(); ++i) {
      if (L[i].kind != 2) {
        out.push_back(L[i]);
        continue;
      }
      const int p = Prev(i), n = Next(i);
      if (p < 0 || n < 0 || p == i || n == i) continue;
      ++bridged;
      const P from = L[p].e, to = L[n].s;
      if (!out.empty()) out.back().em = 1;
      if (L[i].has_point) {
        Rec a = Line(from, L[i].k), b = Line(L[i].k, to);
        a.sm = a.em = b.sm = b.em = 1;
        if (!Coincide(a.s, a.e)) out.push_back(a);
        if (!Coincide(b.s, b.e)) out.push_back(b);
      } else {
        Rec a = Line(from, to);
        a.sm = a.em = 1;
        if (!Coincide(a.s, a.e)) out.push_back(a);
      }
      if (n > i)
        L[n].sm = 1;
      else if (!out.empty())
        out.front().sm = 1;
    }
    L.swap(out);
    Relink();
    r.problems = bridged;
  }

  void RemoveCaps() {
    const double lim = std::fabs(r.e) + std::fabs(r.d) + kEps;
    auto within = [&](P q, P c) { return Len2(q - c) <= lim * lim; };
    std::size_t b = 0;
    while (b < L.size() && L[b].kind == 1 && within(L[b].s, r.srcFirst) && within(L[b].e, r.srcFirst)) ++b;
    std::size_t e = L.size();
    while (e > b && L[e - 1].kind == 1 && within(L[e - 1].s, r.srcLast) && within(L[e - 1].e, r.srcLast)) --e;
    std::vector<Rec> out(L.begin() + static_cast<std::ptrdiff_t>(b), L.begin() + static_cast<std::ptrdiff_t>(e));
    if (!out.empty()) {
      out.front().sm = 1;
      out.back().em = 1;
    }
    L.swap(out);
  }

  void Go() {
    const int n0 = static_cast<int>(L.size());
    AddTemporaries();
    Relink();
    int w = 2;
    while (r.problems > 0) {
      for (bool passB : {false, true}) {
        if (passB && r.closed && r.straightUsed) continue;
        while (r.problems > 0) {
          const int before = r.problems;
          const int got = Pass(passB, w);
          if (got == 0 || r.problems == 0 || r.problems == before) break;
        }
        if (r.problems == 0) break;
      }
      if (r.problems == 0) break;
      if (2 * w < n0)
        w *= 2;
      else if (w < n0)
        w = n0;
      else
        break;
    }
    if (r.problems > 0 && 3 * r.problems >= N()) {
      L.clear();
      Relink();
      r.problems = 0;
    } else if (r.problems > 0) {
      gStats.gaps_left = CountMarkers();
      Bridge();
    } else {
      Compact();
    }
    if (!r.closed) RemoveCaps();
  }
};

}  // namespace

// The repair of the current run's output list (called by the contour offset when the walk
// left gap markers).
static void OFFSET_repair(Run& r) {
  Repair rep(r);
  rep.Go();
}

int OFFSET_repair_records(std::vector<OFFSET_RECORD>* list, double distance, double tolerance, bool closed,
                          bool straight_joins, LWQ_TPoint first, LWQ_TPoint last) {
  if (!list || !std::isfinite(distance) || !std::isfinite(tolerance)) Raise(__LINE__, kLWQ_ErrorAssertion);
  Run r;
  r.d = distance;
  r.d2 = distance * distance;
  r.e = std::max(tolerance, kEps);
  r.e2 = r.e * r.e;
  r.closed = r.listClosed = closed;
  r.bevelUsed = r.straightUsed = straight_joins;
  r.srcFirst = first;
  r.srcLast = last;
  for (const OFFSET_RECORD& x : *list) {
    Rec rec{static_cast<const SEGREC&>(x)};
    rec.has_point = x.kind == 2 && x.has_point;
    if (rec.kind == 2) ++r.problems;
    r.out.push_back(rec);
  }
  gStats = OFFSET_STATS{};
  gStats.gaps_made = r.problems;
  if (r.problems != 0) OFFSET_repair(r);
  gStats.records = static_cast<int>(r.out.size());
  list->clear();
  for (const Rec& rec : r.out) {
    OFFSET_RECORD x;
    static_cast<SEGREC&>(x) = rec;
    x.has_point = rec.has_point;
    list->push_back(x);
  }
  return r.problems;
}

namespace {

// ---------------------------------------------------------------- contours and objects
using ObjGuard = OBJ_THeld;

using ProgressMap = WT_TRange;

OBJ* BuildContour(const Run& r) {
  std::vector<SEGREC> records(r.out.begin(), r.out.end());
  return SEGREC_to_contour(records.data(), records.size(), r.listClosed);
}

bool BoxOfContour(OBJ* c, P* lo, P* hi) {
  LWQ_FBox b;
  CNT_tight_bbox(&b, c);
  if (!(b.xmin <= b.xmax)) return false;
  *lo = {b.xmin, b.ymin};
  *hi = {b.xmax, b.ymax};
  return true;
}

bool BadCoordinate(double v) { return !std::isfinite(v) || std::fabs(v) > OFFSET_COORDINATE_LIMIT; }

void CheckContour(OBJ* c) {
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  CNT_seg_iter_init(&it, c);
  while (CNT_seg_iter_next(&it, &s)) {
    const int n = s.kind == 3 ? 4 : 2;
    for (int i = 0; i < n; ++i)
      if (BadCoordinate(s.p[i].x) || BadCoordinate(s.p[i].y)) Raise(__LINE__, kLWQ_ErrorAssertion);
  }
}

void CheckArguments(OBJ* object, double distance, double tolerance) {
  if (!object || !std::isfinite(distance) || !std::isfinite(tolerance) || std::fabs(distance) > OFFSET_COORDINATE_LIMIT)
    Raise(__LINE__, kLWQ_ErrorAssertion);
  if (OBJ_is_box(object)) {
    float c[8];
    BXO_get_corners(object, c);
    for (float v : c)
      if (BadCoordinate(v)) Raise(__LINE__, kLWQ_ErrorAssertion);
    return;
  }
  if (OBJ_is_contour(object)) return CheckContour(object);
  if (!OBJ_is_cntobj(object)) Raise(__LINE__, kLWQ_ErrorAssertion);
  OBJ_ITER it;
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c)) CheckContour(c);
}

OBJ* OffsetContourChecked(OBJ* contour, double distance, double tolerance, int depth);

}  // namespace

void OFFSET_set_joins(int join, double miter_limit) {
  gJoin = join;
  gMiter = miter_limit;
}

namespace {
int gOption = 0;
}  // namespace

void OFFSET_set_params(int join, int option, double miter_limit) {
  OFFSET_set_joins(join, miter_limit);
  gOption = option;
}
int OFFSET_get_option() { return gOption; }

void OFFSET_get_joins(int* join, double* miter_limit) {
  if (join) *join = gJoin;
  if (miter_limit) *miter_limit = gMiter;
}

OFFSET_STATS OFFSET_last_stats() { return gStats; }

OBJ* OFFSET_contour(OBJ* contour, double distance, double tolerance, int depth) {
  if (!contour || !std::isfinite(distance) || !std::isfinite(tolerance)) Raise(__LINE__, kLWQ_ErrorAssertion);
  CheckContour(contour);
  return OffsetContourChecked(contour, distance, std::max(tolerance, kEps), depth);
}

namespace {

OBJ* OffsetContourChecked(OBJ* contour, double distance, double tolerance, int depth) {
  LWQ_TExceptionModeScope mode(0);
  ProgressMap progress(1, 1);
  Run r;
  r.d = distance;
  r.d2 = distance * distance;
  r.e = tolerance;
  r.e2 = tolerance * tolerance;
  r.closed = CNT_is_closed(contour) != 0;
  if (!BoxOfContour(contour, &r.boxLo, &r.boxHi)) return CNT_new_curve();
  gStats = OFFSET_STATS{};

  // The segment walk.
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  CNT_seg_iter_init(&it, contour);
  bool first = true;
  P firstStart, firstTangent, lastTangent, lastEnd;
  int firstType = 1;
  while (CNT_seg_iter_next(&it, &s)) {
    const int last = s.kind == 3 ? 3 : 1;
    if (s.p[0] == s.p[last]) continue;
    P c[4];
    Rec src;
    if (s.kind == 3) {
      for (int i = 0; i < 4; ++i) c[i] = ToP(s.p[i]);
      src = FromControls(c);
    } else {
      src = Line(ToP(s.p[0]), ToP(s.p[1]));
      Controls(src, c);
    }
    const P ts = src.kind == 0 ? src.e - src.s : StartTangent(src);
    const P te = src.kind == 0 ? src.e - src.s : EndTangent(src);
    if (first) {
      firstStart = c[0];
      firstTangent = ts;
      firstType = s.start_type;
      r.srcFirst = c[0];
      first = false;
    } else {
      Join(r, c[0], lastTangent, ts, s.start_type == 0 ? OFFSET_JOIN_ROUND : gJoin);
    }
    if (src.kind == 0)
      OffsetLine(r, c[0], c[3]);
    else
      OffsetCubic(r, c, 0);
    lastTangent = te;
    lastEnd = c[3];
    r.srcLast = c[3];
  }
  (void)lastEnd;
  if (r.hasPending) {
    if (r.closed) {
      if (firstType != 0) Join(r, firstStart, lastTangent, firstTangent, gJoin);
      if (r.out.empty()) {
        Append(r, r.pending);
      } else {
        Rec& n = r.out.front();
        const int mark = r.nextCorner ? 1 : 0;
        r.pending.em = mark;
        n.sm = mark;
        Rec p = r.pending;
        Rec nn = n;
        if (r.gap) {
          GapRule(r, p, nn);
        } else {
          p.e = nn.s;
          Append(r, p);
        }
        r.out.front().s = nn.s;
        r.out.front().sm = nn.sm;
        // A gap rule's bridging line was appended after p; a marker too: both close the list.
      }
      r.listClosed = true;
    } else {
      Append(r, r.pending);
      r.out.front().sm = 1;
      r.out.back().em = 1;
    }
  }
  r.hasPending = false;
  gStats.gaps_made = r.gapsMade;
  if (r.problems != 0) OFFSET_repair(r);
  WT_add(0.4);
  gStats.records = static_cast<int>(r.out.size());
  ObjGuard result(BuildContour(r));

  // Collapse test: a positive offset wider than the source must grow the source's box by d on
  // every side (its extreme points move out by d). A result that does not reach half of that,
  // made of pieces turned over and bridged through the source's corners, is no offset of it.
  // A bevel cuts a sharp extreme point off close to the point itself: with bevels the result
  // need only enclose the source's box.
  if (r.closed && !CNT_is_empty(result.object) && 2 * r.d > std::min(r.boxHi.x - r.boxLo.x, r.boxHi.y - r.boxLo.y)) {
    P lo, hi;
    const double g = r.bevelUsed ? 0 : r.d / 2;
    if (BoxOfContour(result.object, &lo, &hi) &&
        (lo.x > r.boxLo.x - g || lo.y > r.boxLo.y - g || hi.x < r.boxHi.x + g || hi.y < r.boxHi.y + g)) {
      CNT_clear(result.object);
      r.problems = 0;
    }
  }
  if (r.closed && r.bevelUsed) {
    WT_add(0.6);
    return result.Take();
  }
  if (distance >= 10 * kEps && depth < 3 && !r.bevelUsed && r.problems > 0) {
    OBJ_delete(&result.object);
    OBJ* mid;
    {
      ProgressMap part(0.3, 1);
      mid = OffsetContourChecked(contour, 0.2 * distance, 0.2 * tolerance, depth + 1);
    }
    ObjGuard midGuard(mid);
    ProgressMap part(0.3, 1);
    if (CNT_is_empty(mid)) return midGuard.Take();
    return OffsetContourChecked(mid, 0.8 * distance, 0.8 * tolerance, depth + 1);
  }
  WT_add(0.6);
  return result.Take();
}

}  // namespace

OBJ* OFFSET_box(OBJ* box, double distance) {
  if (!box || !OBJ_is_box(box)) Raise(__LINE__, kLWQ_ErrorAssertion);
  CheckArguments(box, distance, 0);
  float c8[8];
  BXO_get_corners(box, c8);
  P c[4];
  for (int i = 0; i < 4; ++i) c[i] = {c8[2 * i], c8[2 * i + 1]};
  P e[4];
  for (int i = 0; i < 4; ++i) e[i] = c[(i + 1) % 4] - c[i];
  const double k = Cross(e[0], e[1]);
  const double l0 = Len(e[0]), l1 = Len(e[1]);
  if (l0 < 1e-30 || l1 < 1e-30 || (distance <= 0 && (-2 * distance >= k / l1 || -2 * distance >= k / l0)))
    return OBJ_copy(box);
  P n[4];
  for (int i = 0; i < 4; ++i) {
    const P m = RightNormal(e[i]) * distance;
    P x;
    const int prev = (i + 3) % 4;
    const P mp = RightNormal(e[prev]) * distance;
    if (!LineCross(c[prev] + mp, e[prev], c[i] + m, e[i], &x)) return OBJ_copy(box);
    n[i] = x;
  }
  return BXO_new(ToF(n[0]), ToF(n[1] - n[0]), ToF(n[3] - n[0]));
}

OBJ* OFFSET_contours(OBJ* object, double distance, double tolerance) {
  CheckArguments(object, distance, tolerance);
  tolerance = std::max(tolerance, kEps);
  LWQ_TExceptionModeScope mode(0);
  ObjGuard result(CNTOBJ_new());
  if (OBJ_is_contour(object)) {
    OBJ* c = OffsetContourChecked(object, distance, tolerance, 0);
    if (CNT_is_empty(c))
      OBJ_delete(&c);
    else
      CNTOBJ_add_contour(result.object, c);
    return result.Take();
  }
  const int count = std::max(1, CNTOBJ_contour_count(object));
  ProgressMap progress(1, count);
  OBJ_ITER it;
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    P lo, hi;
    OBJ* off = nullptr;
    if (!BoxOfContour(c, &lo, &hi)) {
      WT_add(1);
      continue;
    }
    if (hi.x >= 2 * lo.x && lo.x <= 2 * hi.x && hi.y >= 2 * lo.y && lo.y <= 2 * hi.y) {
      off = OffsetContourChecked(c, distance, tolerance, 0);
    } else {
      // Far from the origin: offset near it, where the float points keep their precision.
      ObjGuard moved(CNT_copy(c));
      LWQ_TMatrix m;
      LWQ_MatrixTranslate(&m, -lo.x, -lo.y);
      CNT_transform(moved.object, &m);
      off = OffsetContourChecked(moved.object, distance, tolerance, 0);
      LWQ_MatrixTranslate(&m, lo.x, lo.y);
      CNT_transform(off, &m);
    }
    if (CNT_is_empty(off))
      OBJ_delete(&off);
    else
      CNTOBJ_add_contour(result.object, off);
    WT_add(1);
  }
  return result.Take();
}

OBJ* OFFSET_object(OBJ* object, double distance, double tolerance) {
  CheckArguments(object, distance, tolerance);
  if (OBJ_is_box(object)) {
    ProgressMap progress(1, 1);
    return OFFSET_box(object, distance);
  }
  ObjGuard result(nullptr);
  {
    ProgressMap progress(0.5, 1);
    if (std::fabs(distance) <= kEps) return OBJ_copy(object);
    result.object = OFFSET_contours(object, distance, std::max(tolerance, kEps));
  }
  ProgressMap progress(0.5, 1);
  if (CNTOBJ_contour_count(result.object) == 0) return result.Take();
  CNTOBJ_set_fill_rule(result.object, 2);
  return SETOP_normalize_positive(result.object);  // the guard deletes the unnormalised result
}
