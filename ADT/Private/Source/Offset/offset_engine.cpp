// Offset engine: segments, joins, curves, arcs, caps and output.
#include <algorithm>
#include <cmath>

#include "ADT/SegmentTests.h"
#include "OffsetImpl.h"

namespace Offset {

namespace {
using V = TDoublePoint;
// Vectors shorter than this have no usable direction. The tests are mostly written as !(length >=
// kNoDirection), which also catches NaN.
constexpr double kNoDirection = 1e-30;
constexpr double kPi = 3.14159265358979323846;
// The cubic fit halves its parameter interval until the fit is within the tolerance; with a
// tolerance near 0 that would not end in useful time, so the halving stops at 2^-16 of a piece
// (a line is emitted there).
constexpr int kMaxFitDepth = 16;

inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
inline V operator-(V a) { return {-a.x, -a.y}; }
inline V operator*(double k, V a) { return {k * a.x, k * a.y}; }
// Positive when b lies counterclockwise of a with y pointing up; the joins, caps and arcs take
// their turning sense from this sign.
inline double Cross(V a, V b) { return a.x * b.y - b.x * a.y; }
inline double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
inline double Length(V a) { return ADT::Pythag(a.x, a.y); }
inline V TurnLeft(V a) { return {-a.y, a.x}; }   // +90 degrees
inline V TurnRight(V a) { return {a.y, -a.x}; }  // -90 degrees
inline LWQ_TPoint L(V a) { return {a.x, a.y}; }
inline V D(LWQ_TPoint a) { return {a.x, a.y}; }
inline bool Same(V a, V b) { return a.x == b.x && a.y == b.y; }
inline int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
}  // namespace

TOffsetEngineImpl::TOffsetEngineImpl(ADT::TVectorContourEngine* output, bool orientation)
    : fOutput(output),
      fCurveOutputEngine(dynamic_cast<ADT::TContourEngine*>(output)),
      fLeft(std::make_unique<TSegmentList>()),
      fRight(std::make_unique<TSegmentList>()),
      fOrientation(orientation) {}

// ------------------------------------------------------------------ settings

void TOffsetEngineImpl::SetCurveOutput(bool on) { fCurveOutput = on && fCurveOutputEngine != nullptr; }

// Modes 0 to 4 build both sides, left with centre, right with centre, left alone, and right alone.
// A null list means that the side is not wanted, and the drawing code tests for that instead of
// the mode.
void TOffsetEngineImpl::SetOffsetMode(int mode) {
  fMode = mode;
  bool left = mode == 0 || mode == 1 || mode == 3;
  bool right = mode == 0 || mode == 2 || mode == 4;
  bool centre = mode == 1 || mode == 2;
  auto keep = [](std::unique_ptr<TSegmentList>& list, bool wanted) {
    if (wanted && !list) list = std::make_unique<TSegmentList>();
    if (!wanted) list.reset();
  };
  keep(fLeft, left);
  keep(fRight, right);
  keep(fCentre, centre);
}

// A limit that is zero, negative or NaN changes the join type but keeps the old limit, and 0 is
// returned. Limits below 1 are raised to 1, because a miter is never shorter than the distance
// itself.
double TOffsetEngineImpl::SetJoin(int join, double limit) {
  fJoin = join;
  if (!(limit > 0)) return 0.0;
  fMiterLimit = limit < 1.0 ? 1.0 : limit;
  return fMiterLimit;
}

namespace {
// A direction that is too short, or a limit that is not positive, leaves the earlier setting in
// place.
void SetCut(V& direction, double& limit, const V& d, double l) {
  double len = Length(d);
  if (len >= kNoDirection) direction = {d.x / len, d.y / len};
  if (l > 0) limit = l;
}
}  // namespace

void TOffsetEngineImpl::SetStartCut(const V& d, double limit) { SetCut(fStartCutDirection, fStartCutLimit, d, limit); }
void TOffsetEngineImpl::SetEndCut(const V& d, double limit) { SetCut(fEndCutDirection, fEndCutLimit, d, limit); }

// Sets the distance at the end of the next segment; its start value is what the previous segment
// ended with. Setting 2 before MoveTo and 5 before LineTo makes that line widen from 2 to 5.
void TOffsetEngineImpl::SetDistance(double d) {
  fNominalDistance = d;
  fDistance->segmentEnd = d;
}

// The pen is the image of a circle under the matrix. fPenKind 2 is a regular pen, 1 a pen
// flattened to a line, and 0 one without a usable direction. MapDirection uses the inverse for
// kind 2 alone.
void TOffsetEngineImpl::SetPenMatrix(const std::optional<ADT::TMatrix>& m) {
  fPenKind = 2;
  if (!m) {
    fHasPen = fHasInverse = false;
    fPen = fInverse = ADT::TMatrix{};
    return;
  }
  ADT::TMatrix pen = *m;
  // Flipping x first leaves the circle unchanged but removes the mirroring, so the left and right
  // sides do not change places.
  if (pen.IsMirrored()) pen = ADT::TMatrix{0, 0, -1, 0, 0, 1}.Concat(pen);  // x -> -x first
  fHasPen = true;
  fPen = pen;
  if (pen.IsSingular()) {
    V vx{pen.a + pen.tx, pen.b + pen.ty};
    V vy{pen.c + pen.tx, pen.d + pen.ty};
    V v = Dot(vx, vx) >= Dot(vy, vy) ? vx : vy;
    fFlatDirection = TurnLeft(v);
    fPenKind = Dot(fFlatDirection, fFlatDirection) >= 1e-60 ? 1 : 0;
  }
  fInverse = pen.Invert();
  fHasInverse = true;
}

// ------------------------------------------------------------------ pen space

V TOffsetEngineImpl::MapDirection(const V& d) const {
  if (!fHasPen) return d;
  switch (fPenKind) {
    case 2:
      return {fInverse.a * d.x + fInverse.c * d.y, fInverse.b * d.x + fInverse.d * d.y};
    case 1: {
      double p = Dot(d, fFlatDirection);
      if (p == 0 || Same(fFlatDirection, V{0, 0})) return d;
      return p > 0 ? fFlatDirection : -fFlatDirection;
    }
    default:
      return d;
  }
}

// Offsets are vectors, so the matrix's translation is left out.
V TOffsetEngineImpl::PenMap(const V& n) const {
  if (!fHasPen) return n;
  return {fPen.a * n.x + fPen.c * n.y, fPen.b * n.x + fPen.d * n.y};
}

// The result has length r, or is zero if m has no direction.
V TOffsetEngineImpl::LeftNormal(const V& m, double r) const {
  double len = Length(m);
  if (!(len >= kNoDirection)) return {0, 0};
  return (r / len) * TurnLeft(m);
}

V TOffsetEngineImpl::NormalOf(const V& userDirection, double r, int side) const {
  V n = LeftNormal(MapDirection(userDirection), r);
  return side == 0 ? n : -n;
}

double TOffsetEngineImpl::DistanceAt(const V& p, double value) const {
  return fDistance->functor ? fDistance->functor->Distance(p) : value;
}

// ------------------------------------------------------------------ lists

TOffsetSegment TOffsetEngineImpl::Line(const V& a, const V& b, int sm, int em) {
  TOffsetSegment s;
  s.curve.degree = 1;
  s.curve.P[0] = L(a);
  s.curve.P[1] = L(b);
  s.startMark = sm;
  s.endMark = em;
  return s;
}

// Adds a piece and settles the mark at the joint. If both sides of the joint are marked straight
// and both pieces are lines, the last line is extended instead: a side line ending at (10, 1)
// followed by a miter leg to (11, 1) becomes one line to (11, 1). The caller must mark 2 just
// where the lines are collinear.
void TOffsetEngineImpl::Append(TSegmentList& list, TOffsetSegment piece) {
  if (list.empty() || list.back().endMark != kMarkStraight) {
    list.push_back(piece);
    return;
  }
  TOffsetSegment& last = list.back();
  if (piece.startMark != kMarkStraight) {
    // The joint takes the new piece's mark, so the earlier line can no longer be extended.
    last.endMark = piece.startMark;
    list.push_back(piece);
  } else if (last.IsLine() && piece.IsLine()) {
    last.SetEnd(piece.End());  // keeps end mark 2 until the next insertion resolves it
  } else {
    list.push_back(piece);
  }
}

// The mirror image of Append, used for start caps, which grow from the front of the list.
void TOffsetEngineImpl::Prepend(TSegmentList& list, TOffsetSegment piece) {
  if (list.empty() || list.front().startMark != kMarkStraight) {
    list.push_front(piece);
    return;
  }
  TOffsetSegment& first = list.front();
  if (piece.endMark != kMarkStraight) {
    first.startMark = piece.endMark;
    list.push_front(piece);
  } else if (first.IsLine() && piece.IsLine()) {
    first.SetStart(piece.Start());
  } else {
    list.push_front(piece);
  }
}

// A piece given in the order it is generated (walking away from the list's insertion end);
// prepending reverses it so that the list stays in forward order.
void TOffsetEngineImpl::Add(TSegmentList& list, TOffsetSegment piece, bool prepend) {
  if (!prepend) {
    Append(list, piece);
    return;
  }
  // The whole control polygon is reversed, two points for a line and four for a cubic; the marks
  // must be swapped with it.
  std::reverse(piece.curve.P, piece.curve.P + piece.curve.degree + 1);
  std::swap(piece.startMark, piece.endMark);
  Prepend(list, piece);
}

// Fixes the list's open end as a corner, so that a following piece is not merged into it.
void TOffsetEngineImpl::ClearInsertionMark(TSegmentList& list, bool prepend) {
  if (list.empty()) return;
  if (prepend) {
    if (list.front().startMark == kMarkStraight) list.front().startMark = kMarkPlain;
  } else if (list.back().endMark == kMarkStraight) {
    list.back().endMark = kMarkPlain;
  }
}

// ------------------------------------------------------------------ protocol

void TOffsetEngineImpl::MoveTo(const V& p) {
  // A contour starts from nothing: one whose output was cut short by an error (an output that
  // raised) leaves its pieces behind, and they are not the next contour's.
  ClearLists();
  fOpen = true;
  // A contour that starts at a non-finite point yields nothing.
  fBadContour = !(std::isfinite(p.x) && std::isfinite(p.y));
  for (TCapRecord& c : fCaps) c = TCapRecord{};
  fStart = fCurrent = p;
  if (fCentre) fLastCentre = p;
  // The join type at the start is kept for EndClose, since the setting may change along the
  // contour.
  fSavedJoin = fJoin;
  fJoinInForce = fJoin;
  fDistance->start = fDistance->segmentStart = fDistance->segmentEnd;
  // Two separate states: fNoLine says that no line or curve was asked for, fNoSegment that none
  // had a direction. EndOpen draws nothing for the first and may draw a dot for the second.
  fNoLine = true;
  fNoSegment = true;
  fPrevVaries = fFirstVaries = false;
}

void TOffsetEngineImpl::LineTo(const V& p) {
  if (fBadContour) return;
  // Set before the equality test, so that a line of zero length still counts as a request for a
  // dot.
  fNoLine = false;
  if (Same(p, fCurrent)) return;
  if (!(std::isfinite(p.x) && std::isfinite(p.y))) return;  // bad coordinates add nothing
  SegmentTo(p, p - fCurrent);
  fDistance->segmentStart = fDistance->segmentEnd;
  if (fCentre) {
    Append(*fCentre, Line(fLastCentre, p, 0, 0));
    fLastCentre = p;
  }
}

// A segment without length: it adds no side line but sets the direction, and so the join here and
// the cap that may follow. The dash stage uses it before ending a dash.
void TOffsetEngineImpl::TangentTo(const V& v) {
  if (fBadContour || !(std::isfinite(v.x) && std::isfinite(v.y))) return;
  SegmentTo(fCurrent, v);
}

// Adds one straight segment: first the joins at its start vertex, then a line on each wanted side.
// The first segment has no join yet; its normal and direction are kept for the start cap or for
// the closing join in EndClose.
void TOffsetEngineImpl::SegmentTo(const V& e, const V& d) {
  V md = MapDirection(d);
  if (!(Length(md) >= kNoDirection)) return;
  double r0 = DistanceAt(fCurrent, fDistance->segmentStart);
  double r1 = DistanceAt(e, fDistance->segmentEnd);
  V n0 = LeftNormal(md, r0), n1 = LeftNormal(md, r1);
  bool varies = r0 != r1;
  if (fNoSegment) {
    fFirstNormal = n0;
    fFirstDirection = d;
    fFirstVaries = varies;
    fNoSegment = false;
  } else {
    bool v = varies || fPrevVaries;
    // The right side uses the negated normals, so Join can treat both sides alike with just the
    // side number to tell them apart.
    if (fLeft) Join(*fLeft, fCurrent, fLastNormal, n0, r0, 0, fJoinInForce, v);
    if (fRight) Join(*fRight, fCurrent, -fLastNormal, -n0, r0, 1, fJoinInForce, v);
  }
  if (!Same(e, fCurrent)) {
    // With a varying distance the two offsets differ in length, so the side line is not parallel
    // to the path.
    V a = PenMap(n0), b = PenMap(n1);
    if (fLeft) Append(*fLeft, Line(fCurrent + a, e + b, 2, 2));
    if (fRight) Append(*fRight, Line(fCurrent - a, e - b, 2, 2));
  }
  fLastNormal = n1;
  fLastDirection = d;
  fPrevVaries = varies;
  fCurrent = e;
  // Read at the next vertex, so the join at a vertex is the one set when the segment before it was
  // added. The curve code depends on this delay.
  fJoinInForce = fJoin;
}

// ------------------------------------------------------------------ joins

void TOffsetEngineImpl::Join(TSegmentList& list, const V& P, const V& n1, const V& n2, double r, int side, int type,
                             bool varying) {
  const V a = PenMap(n1), b = PenMap(n2);
  double k = Cross(n1, n2);
  if (k != 0 && ((side == 0 && k > 0) || (side == 1 && k < 0))) {
    // Inner join: through the vertex.
    if (!list.empty() && list.back().IsLine() && list.back().startMark == kMarkVertex && Same(list.back().Start(), P)) {
      list.back().SetEnd(P + b);
      return;
    }
    // The detour through P is kept for now; the vertex mark on the second line is what
    // RemoveNotches looks for.
    Append(list, Line(P + a, P, 0, 1));
    Append(list, Line(P, P + b, 1, 0));
    return;
  }
  double dot = Dot(n1, n2);
  if (k == 0 && dot > 0 && fPenKind == 2) {
    // Straight continuation.
    if (varying) {
      // Side lines of a varying width have different slopes, so they must not be merged even
      // though the path runs straight on.
      ClearInsertionMark(list, false);
      if (!Same(n1, n2)) Append(list, Line(P + a, P + b, 0, 0));
    } else if (!Same(n1, n2)) {
      Append(list, Line(P + a, P + b, 2, 2));
    }
    return;
  }
  // Stops before the division by r * r below; at almost no distance a plain line is enough.
  if (!(r >= kNoDirection)) {
    if (list.empty()) return;
    ClearInsertionMark(list, false);
    Append(list, Line(P + a, P + b, 0, 0));
    return;
  }
  // The cosine of the turning angle for normals of length r: 1 is straight on, 0 a right angle, -1
  // a reversal.
  const double c = dot / (r * r);
  const double W = fMiterLimit, tol = fTolerance;
  enum { kRound, kMiter, kBevel, kClip } drawn = kBevel;
  V m{0, 0};
  // The point where the two offset lines meet, relative to P. For n1 = (0, r) and n2 = (r, 0), c
  // is 0 and m is (r, r).
  auto miterVector = [&] { m = (1.0 / (1.0 + c)) * (n1 + n2); };
  switch (type) {
    case kJoinRound:
      // For a slight turn the miter tip is within the tolerance of the arc. With r = 10 and
      // tolerance 0.1, the miter is used above c = 0.9901, a bevel between 0.99 and that, and an
      // arc below.
      drawn = c > r / (tol + r) ? kMiter : (c > 1 - tol / r ? kBevel : kRound);
      break;
    case kJoinMiter:
      // Near a reversal the offset lines are almost parallel and the tip runs off towards
      // infinity.
      if (1 + c < 1e-6) {
        drawn = kBevel;
      } else {
        miterVector();
        double S = Dot(m, m), U = Dot(n1, n1), Vv = 0.005 * std::fabs(Cross(m, n1));
        // Compares the miter length with W times the distance, in squares and with a half percent
        // margin for limits up to 10. A right angle has ratio 1.414: limit 1.4 gives a bevel and
        // limit 1.5 a miter.
        bool bevel = (W <= 10 && S * U >= ((U + Vv) * W) * ((U + Vv) * W)) || (W > 10 && S > W * W * U);
        drawn = bevel ? kBevel : kMiter;
      }
      break;
    case kJoinClippedMiter:
      // On an almost straight path the clip formula would divide by 1 - c, so the plain miter is
      // taken.
      if (1 - c <= 1e-6) {
        drawn = kMiter;
      } else if (1 + c < 1e-6) {
        drawn = kClip;
      } else {
        miterVector();
        double S = Dot(m, m), U = Dot(n1, n1), Vv = 0.005 * std::fabs(Cross(m, n1));
        drawn = S * U < ((U - Vv) * W) * ((U - Vv) * W) ? kMiter : kClip;
      }
      break;
    default:  // bevel
      drawn = c > r / (tol + r) ? kMiter : kBevel;
      break;
  }
  if (drawn == kMiter && !(1 + c > 0)) drawn = kBevel;  // a miter needs a finite tip
  switch (drawn) {
    case kRound:
      Arc(list, P, n1, n2, r, side == 0 ? 0 : 1, false);
      break;
    case kMiter: {
      miterVector();
      V mm = PenMap(m);
      // The straight marks on the outer ends let the legs merge with the side lines, so the
      // outline gets one corner, at the tip.
      Append(list, Line(P + a, P + mm, 2, 0));
      Append(list, Line(P + mm, P + b, 0, 2));
      break;
    }
    case kBevel:
      Append(list, Line(P + a, P + b, 0, 0));
      break;
    case kClip: {
      V q1, q2;
      // Close to a reversal the corners are placed directly: each side line is prolonged by W
      // times its normal's length.
      if (1 + c < 0.001) {
        double u = side == 1 ? W : -W;
        q1 = n1 + u * TurnLeft(n1);
        q2 = n2 - u * TurnLeft(n2);
      } else {
        if (Same(m, V{0, 0})) miterVector();
        double h = Length(m);
        // q1 and q2 lie on the two offset lines where these cross the clip line, which is
        // perpendicular to m at distance r * W from P. For r = 1, W = 1, n1 = (0, 1) and n2 = (1,
        // 0), lambda is 0.707 and the corners are (0.414, 1) and (1, 0.414).
        V g = (1.0 / (1.0 - c)) * (n1 - n2);
        double lambda = r * W / h;
        q1 = (1 - lambda) * g + lambda * m;
        q2 = -(1 - lambda) * g + lambda * m;
      }
      V p1 = PenMap(q1), p2 = PenMap(q2);
      Append(list, Line(P + a, P + p1, 2, 0));
      Append(list, Line(P + p1, P + p2, 0, 0));
      Append(list, Line(P + p2, P + b, 0, 2));
      break;
    }
  }
}

// ------------------------------------------------------------------ arcs

bool TOffsetEngineImpl::ArcMidpoint(const V& u, const V& w, double r, int direction, V& mid) const {
  double lu = Length(u), lw = Length(w);
  if (!(lu >= kNoDirection) || !(lw >= kNoDirection)) {
    mid = {0, 0};
    return true;
  }
  V uh = (1.0 / lu) * u, wh = (1.0 / lw) * w;
  double s = Cross(uh, wh);
  if (direction == 0) s = -s;
  double dot = Dot(uh, wh);
  V dir;
  bool quarter = false;
  if (dot >= 0 && s > 0) {
    dir = uh + wh;
    quarter = true;
  } else if (dot >= 0) {
    // A non-negative dot product without a short turn means a sweep of at least 270 degrees, so
    // the middle lies opposite the sum: from (1, 0) counterclockwise to (0, -1) it is at 135
    // degrees. Equal vectors give a full circle.
    dir = -(uh + wh);
  } else {
    V diff = wh - uh;
    dir = direction == 1 ? TurnRight(diff) : TurnLeft(diff);
  }
  double ld = Length(dir);
  if (!(ld >= kNoDirection)) {
    // u = w exactly and opposite sums vanish only for zero vectors; use the perpendicular.
    dir = direction == 1 ? TurnLeft(uh) : TurnRight(uh);
    ld = 1.0;
  }
  mid = (r / ld) * dir;
  return quarter;
}

// Halves the arc until a piece spans no more than a quarter turn, then fits one cubic through its
// middle. A half turn normally gives two pieces; the depth limit ends the splitting if rounding
// keeps a piece from qualifying.
void TOffsetEngineImpl::ArcCubic(TSegmentList& list, const V& P, const V& u, const V& w, double r, int direction,
                                 bool prepend, int depth) {
  V mid;
  bool quarter = ArcMidpoint(u, w, r, direction, mid);
  if (!quarter && depth < 8) {
    ArcCubic(list, P, u, mid, r, direction, prepend, depth + 1);
    ArcCubic(list, P, mid, w, r, direction, prepend, depth + 1);
    return;
  }
  V t0 = direction == 1 ? TurnLeft(u) : TurnRight(u);
  V t3 = direction == 1 ? TurnLeft(w) : TurnRight(w);
  TBezierCurve c = ADT::CubicFromTangents(L(u), L(w), L(t0), L(t3), L(mid), 0.5, fTolerance);
  TOffsetSegment piece;
  piece.curve = c;
  // The fit is made on the circle in pen space and only its control points are mapped; since a
  // Bezier curve follows a linear map of its points, an elliptical pen works without a fit of its
  // own.
  for (int i = 0; i < 4; ++i) piece.curve.P[i] = L(P + PenMap(D(c.P[i])));
  piece.startMark = piece.endMark = kMarkStraight;
  Add(list, piece, prepend);
}

// Adds the arc as cubics or, without curve output, as chords. Chords are counted for the full
// circle and the sweep uses as many as it needs.
void TOffsetEngineImpl::Arc(TSegmentList& list, const V& P, const V& u, const V& w, double r, int direction,
                            bool prepend) {
  if (!(r >= kNoDirection)) {
    ClearInsertionMark(list, prepend);
    Add(list, Line(P + PenMap(u), P + PenMap(w), 0, 0), prepend);
    return;
  }
  if (fCurveOutput) {
    ArcCubic(list, P, u, w, r, direction, prepend, 0);
    return;
  }
  ClearInsertionMark(list, prepend);
  int n = 4;
  if (r > fTolerance / 2) {
    // Half the angle at which a chord lies half the tolerance away from the arc. For r = 10 and
    // tolerance 0.1 it is 0.100, giving 31.4, so 32 chords per circle and 16 for a half turn. The
    // test on r keeps the cosine positive.
    double a = std::acos(1.0 - fTolerance / (2.0 * r));
    double chords = a > 0 ? std::ceil(kPi / a) : 4.0;
    // Bound the work for extreme radius/tolerance ratios.
    n = static_cast<int>(std::clamp(chords, 4.0, 1.0e5));
  }
  double step = 2.0 * kPi / n;
  double cr = Cross(u, w), dt = Dot(u, w);
  double sweep = std::atan2(direction == 1 ? cr : -cr, dt);
  // The sweep lies in (0, 2 pi]; equal vectors therefore mean a full turn, not an empty arc.
  if (sweep <= 0) sweep += 2.0 * kPi;
  double sgn = direction == 1 ? 1.0 : -1.0;
  V prev = u;
  // The small margin avoids a tiny last chord when a step lands on w. Each point is rotated from u
  // itself, so rounding does not build up, and the final line ends at w exactly.
  for (int i = 1; i * step < sweep - 1e-9; ++i) {
    double ang = sgn * i * step;
    double cs = std::cos(ang), sn = std::sin(ang);
    V next{u.x * cs - u.y * sn, u.x * sn + u.y * cs};
    Add(list, Line(P + PenMap(prev), P + PenMap(next), 0, 0), prepend);
    prev = next;
  }
  Add(list, Line(P + PenMap(prev), P + PenMap(w), 0, 0), prepend);
}

// ------------------------------------------------------------------ notch removal

void TOffsetEngineImpl::RemoveNotches(TSegmentList& list, int side) {
  if (fNotchRemoval <= 0 || list.size() < 4) return;
  for (auto q = std::next(list.begin(), 2); q != list.end();) {
    // A removal may have taken the pieces in front of q (up to the list's start).
    if (q == list.begin()) {
      ++q;
      continue;
    }
    auto p = std::prev(q);
    auto n = std::next(q);
    // Needs the group pp, p, q, n with q leaving the vertex; at either end of the list, part of it
    // would be missing.
    if (!(q->IsLine() && q->startMark == kMarkVertex) || p == list.begin() || n == list.end()) {
      ++q;
      continue;
    }
    auto pp = std::prev(p);
    if (!pp->IsLine() || !n->IsLine()) {
      ++q;
      continue;
    }
    V X;
    bool crossing = side == 0 ? ADT::IntersectIfLeftTurn(pp->Start(), pp->End(), n->Start(), n->End(), X)
                              : ADT::IntersectIfRightTurn(pp->Start(), pp->End(), n->Start(), n->End(), X);
    if (!crossing) {
      // Lines that do not cross but whose ends are within the tolerance are joined at the middle
      // of the gap.
      V gap = n->Start() - pp->End();
      if (Length(gap) <= fTolerance)
        X = pp->End() + 0.5 * gap;
      else {
        ++q;
        continue;
      }
    }
    // pp and n are used after these erases, so the container must keep iterators to other elements
    // valid, as std::list does.
    list.erase(p);
    list.erase(q);
    // A line cut back to its own start would have no length, so it is removed and its predecessor
    // ends in a plain corner; the same is done for n below.
    if (Same(X, pp->Start())) {
      auto before = pp;
      bool hasBefore = pp != list.begin();
      if (hasBefore) --before;
      list.erase(pp);
      if (hasBefore) before->endMark = kMarkPlain;
    } else {
      pp->SetEnd(X);
      pp->endMark = kMarkPlain;
    }
    if (Same(X, n->End())) {
      auto after = std::next(n);
      list.erase(n);
      if (after != list.end()) after->startMark = kMarkPlain;
      q = after;
    } else {
      n->SetStart(X);
      n->startMark = kMarkPlain;
      q = std::next(n);
    }
  }
}

// ------------------------------------------------------------------ curves

void TOffsetEngineImpl::CurveTo(const V& c1, const V& c2, const V& e) {
  if (fBadContour) return;
  fNoLine = false;
  if (!(std::isfinite(c1.x) && std::isfinite(c1.y) && std::isfinite(c2.x) && std::isfinite(c2.y) &&
        std::isfinite(e.x) && std::isfinite(e.y)))
    return;  // bad coordinates add nothing
  TBezierCurve B = LWQ_BezierInit(L(fCurrent), L(c1), L(c2), L(e), fTolerance);
  double r0 = DistanceAt(fCurrent, fDistance->segmentStart);
  double r1 = DistanceAt(e, fDistance->segmentEnd);
  if (!fCurveOutput || r0 != r1 || fPenKind < 2) {
    FlattenCurve(B, r0, r1);
  } else {
    OffsetCurve(B, r0);
    if (fCentre) {
      TOffsetSegment s;
      s.curve = B;
      Append(*fCentre, s);
      fLastCentre = e;
    }
  }
  fDistance->segmentStart = fDistance->segmentEnd;
}

// Feeds the curve through LineTo as short chords with round joins. The SegmentTo without length at
// the start makes the join with the previous segment using the user's type; the one at the end
// restores that type for the next vertex.
void TOffsetEngineImpl::FlattenCurve(const TBezierCurve& B, double r0, double r1) {
  int savedJoin = fJoin;
  fJoin = kJoinRound;
  V p = D(B.P[0]), e = D(B.P[3]);
  SegmentTo(p, D(LWQ_BezierStartDirection(&B)));
  // A temporary distance record replaces the real one, so that LineTo sees values interpolated by
  // parameter: from 2 to 4, t = 0.25 gives 2.5. It is a local object, so fDistance must point back
  // to the real record before returning.
  TOffsetDistance lent{r0, r0, r0, nullptr};
  TOffsetDistance* own = fDistance;
  fDistance = &lent;
  TBezierStepper stepper(B, fTolerance);
  LWQ_TPoint q;
  double t;
  while (stepper.Next(&q, &t)) {
    if (t != 1.0) {
      lent.segmentEnd = (1 - t) * r0 + t * r1;
      LineTo(D(q));
    } else {
      lent.segmentEnd = r1;
      LineTo(e);
    }
  }
  fJoin = savedJoin;
  SegmentTo(e, D(LWQ_BezierEndDirection(&B)));
  fDistance = own;
}

// The leaving flag matters at a cusp, where the directions of arrival and departure differ.
V TOffsetEngineImpl::OffsetPoint(const TBezierCurve& B, double t, double r, int side, bool leaving, V* tangent) const {
  V tan = D(LWQ_BezierUnitTangent(&B, t, leaving));
  if (tangent) *tangent = tan;
  return D(LWQ_BezierPoint(&B, t)) + PenMap(NormalOf(tan, r, side));
}

void TOffsetEngineImpl::OffsetCurve(const TBezierCurve& B, double r) {
  int savedJoin = fJoin;
  fJoin = kJoinRound;
  V p = D(B.P[0]), e = D(B.P[3]);
  V sd = D(LWQ_BezierStartDirection(&B)), ed = D(LWQ_BezierEndDirection(&B));
  SegmentTo(p, sd);
  V t0 = MapDirection(sd), t1 = MapDirection(ed);
  if (!(Length(t0) >= kNoDirection) || !(Length(t1) >= kNoDirection)) {
    fJoin = savedJoin;
    return;
  }
  V n0 = LeftNormal(t0, r), n1 = LeftNormal(t1, r);
  if (fLeft) CurvePiece(*fLeft, B, p + PenMap(n0), e + PenMap(n1), r, 0);
  if (fRight) CurvePiece(*fRight, B, p - PenMap(n0), e - PenMap(n1), r, 1);
  fLastNormal = n1;
  fLastDirection = ed;
  fPrevVaries = false;
  fCurrent = e;
  // The curve joins its own end direction, which causes no visible join; the SegmentTo below then
  // puts the restored join type in force for the next vertex.
  fJoinInForce = kJoinRound;
  fJoin = savedJoin;
  SegmentTo(e, ed);
}

// Builds one side of a curve in stages: split at the inflections, then in RadiusSplit where the
// radius of curvature equals the distance, and finally fit cubics. Each stage hands on the offset
// points and tangents at its ends, so adjoining pieces share them.
void TOffsetEngineImpl::CurvePiece(TSegmentList& list, const TBezierCurve& B, const V& P0, const V& P1, double r,
                                   int side) {
  V p = D(B.P[0]), c1 = D(B.P[1]), c2 = D(B.P[2]), e = D(B.P[3]);
  V t0 = D(LWQ_BezierStartDirection(&B)), t1 = D(LWQ_BezierEndDirection(&B));
  auto parallel = [](V a, V b) { return std::fabs(Dot(a, b)) * 1e-6 >= std::fabs(Cross(a, b)); };
  // End tangents and both control legs run along the chord, so the curve is a straight line that
  // may double back on itself.
  if (parallel(t0, t1) && parallel(c1 - p, e - p) && parallel(e - c2, e - p)) {
    StraightCurve(list, B, P0, P1, t0, t1, r, side);
    return;
  }
  std::vector<double> splits;
  ADT::InflectionRoots(B, splits);
  double a = 0.0;
  V Pa = P0, ta = t0;
  double prev = -1.0;
  for (double s : splits) {
    // Roots at the ends or repeated ones would make empty pieces. The pieces run from one root to
    // the next, so ascending order is assumed.
    if (!(s > 0 && s < 1) || s == prev) continue;
    prev = s;
    V tArr;
    V Ps = OffsetPoint(B, s, r, side, false, &tArr);
    RadiusSplit(list, B, a, s, Pa, Ps, ta, tArr, r, side);
    LWQ_TPoint d = LWQ_BezierDerivative(&B, s);
    if (LWQ_Pythag(d.x, d.y) > kNoDirection) {
      Pa = Ps;
      ta = tArr;
    } else {
      V tLeave;
      V X = D(LWQ_BezierPoint(&B, s));
      V nArr = NormalOf(tArr, r, side);
      OffsetPoint(B, s, r, side, true, &tLeave);
      V nLeave = NormalOf(tLeave, r, side);
      // The curve has a cusp here and its direction jumps; an arc about the cusp bridges the
      // arriving and leaving normals.
      Arc(list, X, nArr, nLeave, r, Cross(nArr, nLeave) >= 0 ? 1 : 0, false);
      Pa = X + PenMap(nLeave);
      ta = tLeave;
    }
    a = s;
  }
  RadiusSplit(list, B, a, 1.0, Pa, P1, ta, t1, r, side);
}

// Where the radius of curvature equals r, the offset curve can have a cusp, which a single cubic
// cannot follow; cutting there keeps each fitted piece smooth.
void TOffsetEngineImpl::RadiusSplit(TSegmentList& list, const TBezierCurve& B, double a, double b, V Pa, V Pb, V ta,
                                    V tb, double r, int side) {
  std::vector<double> roots;
  ADT::CurvatureRadiusRoots(B, r, roots);
  double prev = -1.0;
  for (double s : roots) {
    if (!(s > a && s < b) || s == prev) continue;
    prev = s;
    V tArr;
    V Ps = OffsetPoint(B, s, r, side, false, &tArr);
    FitPiece(list, B, a, s, Pa, Ps, ta, tArr, r, side);
    V tLeave;
    Pa = OffsetPoint(B, s, r, side, true, &tLeave);
    ta = tLeave;
    a = s;
  }
  FitPiece(list, B, a, b, Pa, Pb, ta, tb, r, side);
}

void TOffsetEngineImpl::FitPiece(TSegmentList& list, const TBezierCurve& B, double a, double b, V Pa, V Pb, V ta, V tb,
                                 double r, int side) {
  double m = 0.5 * (a + b);
  LWQ_TPoint d = LWQ_BezierDerivative(&B, m);
  // No tangent exists at the middle, so the piece is drawn around that point: a line to its
  // arriving offset, an arc, and a line to the end. Lines without length are left out.
  if (!(LWQ_Pythag(d.x, d.y) > kNoDirection)) {
    V na = NormalOf(ta, r, side), nb = NormalOf(tb, r, side);
    V X = D(LWQ_BezierPoint(&B, m));
    if (!Same(Pa, X + PenMap(na))) Append(list, Line(Pa, X + PenMap(na), 2, 2));
    Arc(list, X, na, nb, r, Cross(na, nb) >= 0 ? 1 : 0, false);
    if (!Same(X + PenMap(nb), Pb)) Append(list, Line(X + PenMap(nb), Pb, 2, 2));
    return;
  }
  V M = OffsetPoint(B, m, r, side, true, nullptr);
  Fit(list, B, a, b, Pa, Pb, ta, tb, M, r, side, 0);
}

// Fits one cubic to the offset of B between a and b, given its end points, end tangents and middle
// point M, and halves the interval until the fit is good enough or a stop condition holds.
void TOffsetEngineImpl::Fit(TSegmentList& list, const TBezierCurve& B, double a, double b, V Pa, V Pb, V ta, V tb, V M,
                            double r, int side, int depth) {
  double m = 0.5 * (a + b);
  auto [k, q] = ADT::CurvatureAt(B, m);
  bool towardSide = side == 0 ? k * q >= 0 : k * q <= 0;
  // The curvature is k / q, compared without dividing: k = 1, q = 2 and r = 3 mean a radius of 2
  // inside a distance of 3. If the curve also bends towards this side, its offset would run
  // backwards, so the outline goes through the curve point as an inner join does.
  if (std::fabs(k) * r >= std::fabs(q) && k * q != 0 && towardSide) {
    V X = D(LWQ_BezierPoint(&B, m));
    Append(list, Line(Pa, X, 0, 1));
    Append(list, Line(X, Pb, 1, 0));
    return;
  }
  double ab = b - a;
  if ((ab < 1e-4 && Length(Pa - Pb) < fTolerance && Length(Pa - M) < fTolerance && Length(M - Pb) < fTolerance) ||
      ab < 1.7763568394002505e-15 || depth > kMaxFitDepth) {
    Append(list, Line(Pa, Pb, 0, 0));
    return;
  }
  TBezierCurve C = ADT::CubicFromTangents(L(Pa), L(Pb), L(PenMap(MapDirection(ta))), L(PenMap(MapDirection(tb))), L(M),
                                          0.5, fTolerance);
  // The fit already passes M, so it is checked at its quarter points. If it fails, these two
  // offset points serve as the middle points of the halves.
  V Q1 = OffsetPoint(B, 0.75 * a + 0.25 * b, r, side, true, nullptr);
  V Q3 = OffsetPoint(B, 0.25 * a + 0.75 * b, r, side, true, nullptr);
  if (Length(D(LWQ_BezierPoint(&C, 0.25)) - Q1) > fTolerance ||
      Length(D(LWQ_BezierPoint(&C, 0.75)) - Q3) > fTolerance) {
    V tm;
    // Both halves use this tangent at their common point, so they meet smoothly.
    OffsetPoint(B, m, r, side, true, &tm);
    Fit(list, B, a, m, Pa, M, ta, tm, Q1, r, side, depth + 1);
    Fit(list, B, m, b, M, Pb, tm, tb, Q3, r, side, depth + 1);
    return;
  }
  TOffsetSegment s;
  s.curve = C;
  s.startMark = s.endMark = kMarkStraight;
  Append(list, s);
}

// Outlines a curve that lies on a straight line. It runs from one turning point to the next, with
// an arc about each. For x control values 0, 6, 6, 0 the curve turns at t = 0.5, x = 4.5, so the
// side goes out to 4.5 and back.
void TOffsetEngineImpl::StraightCurve(TSegmentList& list, const TBezierCurve& B, const V& P0, const V& P1, const V& t0,
                                      const V& t1, double r, int side) {
  double xlo = B.P[0].x, xhi = xlo, ylo = B.P[0].y, yhi = ylo;
  for (int i = 1; i < 4; ++i) {
    xlo = std::min(xlo, B.P[i].x), xhi = std::max(xhi, B.P[i].x);
    ylo = std::min(ylo, B.P[i].y), yhi = std::max(yhi, B.P[i].y);
  }
  // The coordinate with the larger extent is used: its derivative changes sign at the turns, while
  // the other one may be constant.
  TBernsteinPoly comp = (yhi - ylo > xhi - xlo) ? ADT::YComponent(B) : ADT::XComponent(B);
  TBernsteinPoly deriv;
  comp.Derivative(deriv);
  std::vector<double> turns;
  deriv.Roots(false, turns);
  turns.erase(std::remove_if(turns.begin(), turns.end(), [](double s) { return !(s > 0 && s < 1); }), turns.end());
  if (turns.empty()) {
    Append(list, Line(P0, P1, 2, 2));
    return;
  }
  V prevX = D(B.P[0]);
  V prevDir = t0;
  V prevNormal{0, 0};
  bool first = true;
  for (double s : turns) {
    V X = D(LWQ_BezierPoint(&B, s));
    V dir = X - prevX;
    // Two turns at the same point give no direction; the outline then reverses the previous one.
    if (!(Length(dir) >= kNoDirection)) dir = first ? t0 : -prevDir;
    V n = NormalOf(dir, r, side);
    if (!first) Arc(list, prevX, prevNormal, n, r, Cross(prevNormal, n) >= 0 ? 1 : 0, false);
    V start = first ? P0 : prevX + PenMap(n);
    Append(list, Line(start, X + PenMap(n), 2, 2));
    prevX = X;
    prevDir = dir;
    prevNormal = n;
    first = false;
  }
  V end = D(B.P[3]);
  V dir = end - prevX;
  if (!(Length(dir) >= kNoDirection)) dir = t1;
  V n = NormalOf(dir, r, side);
  Arc(list, prevX, prevNormal, n, r, Cross(prevNormal, n) >= 0 ? 1 : 0, false);
  Append(list, Line(prevX + PenMap(n), P1, 2, 2));
}

// ------------------------------------------------------------------ caps

void TOffsetEngineImpl::AddCap(int side, bool atEnd, double r) {
  TSegmentList* list = List(side);
  if (!list) return;
  const int index = (side == 0 ? 0 : 2) + (atEnd ? 1 : 0);
  TCapRecord& rec = fCaps[index];
  const bool prepend = !atEnd;
  const V P = atEnd ? fCurrent : fStart;
  V nl = atEnd ? fLastNormal : fFirstNormal;  // left normal (pen space)
  V n = side == 0 ? nl : -nl;
  V v = atEnd ? fLastDirection : -fFirstDirection;  // outward direction (user space)
  V tip = atEnd ? TurnRight(nl) : TurnLeft(nl);     // outward, length r (pen space)
  // The tip vector follows the normal's length; rescale to the cap's distance.
  double ln = Length(nl);
  // Scales the normal and the tip to r, so a cap can have another distance than the stored normal.
  if (ln >= kNoDirection && r >= 0) {
    n = (r / ln) * n;
    tip = (r / ln) * tip;
  }
  const V np = PenMap(n), tp = PenMap(tip);
  int type = atEnd ? fEndCap : fStartCap;
  if (type == kCapCut || type == kCapCutPerpendicular) {
    V u = type == kCapCut ? (atEnd ? fEndCutDirection : fStartCutDirection) : TurnLeft(v);
    double limit = atEnd ? fEndCutLimit : fStartCutLimit;
    // Too slanted a cut becomes a butt cap. With the path along (1, 0) and a cut along (3, 1), the
    // ratio is 3 / 1, which a limit of 2 rejects.
    if (type == kCapCut && std::fabs(Dot(u, v)) > std::fabs(Cross(u, v)) * limit) {
      type = kCapButt;
    } else if (std::fabs(Cross(np, u)) * 1e-30 >= std::fabs(Cross(v, u))) {
      type = kCapButt;
    } else {
      // Moves the side's offset point along the path until it reaches the cut line through P. For
      // np = (0, 1), v = (1, 0) and u = (1, 1), mu is 1 and the corner is (1, 1); the opposite
      // side gets mu = -1 and must be shortened.
      double mu = -Cross(np, u) / Cross(v, u);
      V corner = np + mu * v;
      rec.type = type;
      rec.corner = -corner;
      // mu > 0 puts the corner beyond the path's end on either side (v points outward and
      // n' is this side's own normal), so the turn is the sign of mu for both halves.
      rec.turn = std::fabs(mu) <= 1e-30 ? 0 : Sign(mu);
      if (rec.turn == 1) {
        Add(*list, Line(P + np, P + corner, 2, 0), prepend);
        Add(*list, Line(P + corner, P, 0, 0), prepend);
      } else {
        Add(*list, Line(P + np, P, 0, 0), prepend);
        if (rec.turn == -1) TrimInwardCut(*list, atEnd, P, corner);
      }
      return;
    }
  }
  rec.type = type;
  switch (type) {
    case kCapRound:
      rec.turn = 1;
      Arc(*list, P, n, tip, r, Cross(n, tip) >= 0 ? 1 : 0, prepend);
      break;
    case kCapSquare:
      rec.turn = 1;
      Add(*list, Line(P + np, P + np + tp, 2, 0), prepend);
      Add(*list, Line(P + np + tp, P + tp, 0, 2), prepend);
      break;
    default:  // butt
      rec.type = kCapButt;
      rec.turn = 0;
      Add(*list, Line(P + np, P, 0, 2), prepend);
      break;
  }
}

// Cuts back the side whose cut corner lies before the path's end. Pieces are taken from the cap
// end until one crosses the cut line; the cap line then starts at the new end. The trimming stops
// at a curve piece, which is left whole.
void TOffsetEngineImpl::TrimInwardCut(TSegmentList& list, bool atEnd, const V& P, const V& corner) {
  // Remove the cap line just added, trim the side back to the cut line through P (along
  // corner), then put the cap line back from the trimmed side's end.
  if (list.empty()) return;
  TOffsetSegment cap = atEnd ? list.back() : list.front();
  if (atEnd)
    list.pop_back();
  else
    list.pop_front();
  auto side = [&](const V& q) { return Cross(corner, q - P); };
  // The side point P + n' lies on the "beyond" half-plane's boundary sign of the path end.
  double beyondSign = Sign(side(atEnd ? fCurrent + fLastDirection : fStart - fFirstDirection));
  int guard = 0;
  while (!list.empty() && guard++ < 1000000) {
    TOffsetSegment& s = atEnd ? list.back() : list.front();
    if (!s.IsLine()) break;
    V near = atEnd ? s.End() : s.Start();
    V far = atEnd ? s.Start() : s.End();
    double cn = side(near), cf = side(far);
    if (Sign(cn) != beyondSign || cn == 0) {
      if (cn == 0 && Sign(cf) != beyondSign) break;
      if (cn == 0) {
        if (atEnd)
          list.pop_back();
        else
          list.pop_front();
        break;
      }
      break;
    }
    // Both ends lie past the cut, so the piece goes and the next one further back is tested.
    if (Sign(cf) == beyondSign) {  // wholly beyond
      if (atEnd)
        list.pop_back();
      else
        list.pop_front();
      continue;
    }
    if (cf == 0) {  // ends exactly on the cut line: shortening it would leave zero length
      if (atEnd)
        list.pop_back();
      else
        list.pop_front();
      break;
    }
    // The signed values give the crossing in proportion: cn = 2 and cf = -6 put it a quarter of
    // the way from near to far.
    double t = cn / (cn - cf);
    V x = near + t * (far - near);
    if (atEnd) {
      s.SetEnd(x);
      s.endMark = kMarkPlain;
    } else {
      s.SetStart(x);
      s.startMark = kMarkPlain;
    }
    break;
  }
  V from = list.empty() ? P : (atEnd ? list.back().End() : list.front().Start());
  TOffsetSegment line = Line(from, P, 0, 0);
  (void)cap;
  Add(list, line, !atEnd);
}

// ------------------------------------------------------------------ output

void TOffsetEngineImpl::EmitList(TSegmentList& list, bool forward, bool& moved) {
  auto emitPiece = [&](const TOffsetSegment& s, bool fwd) {
    V start = fwd ? s.Start() : s.End();
    if (!moved) {
      fOutput->MoveTo(start);
      moved = true;
    }
    if (s.IsLine()) {
      fOutput->LineTo(fwd ? s.End() : s.Start());
    } else if (fCurveOutput && fCurveOutputEngine) {
      const LWQ_TPoint* P = s.curve.P;
      if (fwd)
        fCurveOutputEngine->CurveTo(D(P[1]), D(P[2]), D(P[3]));
      else
        fCurveOutputEngine->CurveTo(D(P[2]), D(P[1]), D(P[0]));
    } else {
      fOutput->LineTo(fwd ? s.End() : s.Start());
    }
  };
  if (forward)
    for (const TOffsetSegment& s : list) emitPiece(s, true);
  else
    for (auto it = list.rbegin(); it != list.rend(); ++it) emitPiece(*it, false);
}

// Joins the last and first lines of a closed list when the contour starts in the middle of a
// straight edge, which would otherwise leave an extra point there. A single piece cannot be merged
// with itself.
void TOffsetEngineImpl::MergeOwnEnds(TSegmentList& list) {
  if (list.size() < 2) return;
  TOffsetSegment& first = list.front();
  TOffsetSegment& last = list.back();
  if (first.startMark == kMarkStraight && last.endMark == kMarkStraight && first.IsLine() && last.IsLine()) {
    first.SetStart(last.Start());
    first.startMark = last.startMark;
    list.pop_back();
  }
}

// Sends one contour made of one or two lists. Both are stored in path order and sent in opposite
// directions, so they meet front to front and back to back; halves of a straight cap edge are
// merged there into one line.
void TOffsetEngineImpl::EmitContour(TSegmentList* first, bool firstForward, TSegmentList* second, bool secondForward,
                                    bool closed) {
  if (first && second) {
    // Merge the meeting ends of the two lists (the pieces adjacent in the emitted contour).
    auto mergeAt = [&](bool atFront) {
      if (first->empty() || second->empty()) return;
      TOffsetSegment& a = atFront ? first->front() : first->back();
      TOffsetSegment& b = atFront ? second->front() : second->back();
      int am = atFront ? a.startMark : a.endMark;
      int bm = atFront ? b.startMark : b.endMark;
      if (am != kMarkStraight || bm != kMarkStraight || !a.IsLine() || !b.IsLine()) return;
      if (atFront) {
        a.SetStart(b.End());
        a.startMark = b.endMark;
        second->pop_front();
      } else {
        a.SetEnd(b.Start());
        a.endMark = b.startMark;
        second->pop_back();
      }
    };
    mergeAt(true);
    mergeAt(false);
    // If merging used up one list, the other closes on itself and its own ends may now be merged.
    if (first->empty()) MergeOwnEnds(*second);
    if (second->empty()) MergeOwnEnds(*first);
  }
  bool moved = false;
  if (first) EmitList(*first, firstForward, moved);
  if (second) EmitList(*second, secondForward, moved);
  if (moved) {
    if (closed)
      fOutput->EndClose();
    else
      fOutput->EndOpen();
  }
}

// Draws the dot for a contour without direction. Arc applies the pen matrix, so the dot takes the
// pen's shape.
void TOffsetEngineImpl::EmitCircle(const V& P, double r) {
  TSegmentList circle;
  bool savedCurve = fCurveOutput;
  V u{r, 0};
  // Four quarter arcs from angle 0 turning toward +y.
  V q[5] = {u, TurnLeft(u), -u, TurnRight(u), u};
  for (int i = 0; i < 4; ++i) Arc(circle, P, q[i], q[i + 1], r, 1, false);
  fCurveOutput = savedCurve;
  bool moved = false;
  EmitList(circle, fOrientation, moved);
  if (moved) fOutput->EndClose();
}

void TOffsetEngineImpl::ClearLists() {
  if (fLeft) fLeft->clear();
  if (fRight) fRight->clear();
  if (fCentre) fCentre->clear();
}

// Finishes an open contour: caps are added to both ends of the lists, notches removed, and the
// sides sent as one outline. A contour that has points but no direction gives a dot, provided the
// start cap is round.
void TOffsetEngineImpl::EndOpen() {
  fOpen = false;
  if (fNoLine || fBadContour) {
    ClearLists();
    return;
  }
  if (fNoSegment) {
    if (fStartCap == kCapRound && fDistance->start >= kNoDirection) EmitCircle(fStart, fDistance->start);
    ClearLists();
    return;
  }
  double r1 = DistanceAt(fCurrent, fDistance->segmentEnd);
  double r0 = DistanceAt(fStart, fDistance->start);
  // End caps grow the back of each list and start caps the front; AddCap ignores a side that is
  // not built.
  AddCap(1, true, r1);
  AddCap(0, true, r1);
  AddCap(1, false, r0);
  AddCap(0, false, r0);
  if (fLeft) RemoveNotches(*fLeft, 0);
  if (fRight) RemoveNotches(*fRight, 1);
  if (fCentre && !fCentre->empty()) {
    // In the half modes the centre line is the outline's other edge. Round and square caps reach
    // beyond the path's end, so the centre line is extended to their tip, where the half cap ends.
    if (fEndCap == kCapRound || fEndCap == kCapSquare) {
      V w = fHasPen ? PenMap(TurnRight(fLastNormal))
                    : (r1 / std::max(Length(fLastDirection), kNoDirection)) * fLastDirection;
      fCentre->back().endMark = kMarkStraight;
      Append(*fCentre, Line(fCurrent, fCurrent + w, 2, 0));
    } else if (fCentre->back().endMark == kMarkStraight) {
      fCentre->back().endMark = kMarkPlain;
    }
    if (fStartCap == kCapRound || fStartCap == kCapSquare) {
      V w0 = fHasPen ? PenMap(TurnLeft(fFirstNormal))
                     : -(r0 / std::max(Length(fFirstDirection), kNoDirection)) * fFirstDirection;
      fCentre->front().startMark = kMarkStraight;
      Prepend(*fCentre, Line(fStart + w0, fStart, 0, 2));
    } else if (fCentre->front().startMark == kMarkStraight) {
      fCentre->front().startMark = kMarkPlain;
    }
  }
  // The two directions are opposite, so the lists form one loop; fOrientation reverses the whole
  // loop.
  const bool fw = fOrientation, bw = !fOrientation;
  switch (fMode) {
    case kModeStroke:
      EmitContour(fRight.get(), fw, fLeft.get(), bw, true);
      break;
    case kModeLeftHalf:
      EmitContour(fCentre.get(), fw, fLeft.get(), bw, true);
      break;
    case kModeRightHalf:
      EmitContour(fRight.get(), fw, fCentre.get(), bw, true);
      break;
    case kModeLeftOffset:
      EmitContour(fLeft.get(), bw, nullptr, false, false);
      break;
    default:
      EmitContour(fRight.get(), fw, nullptr, false, false);
      break;
  }
  ClearLists();
}

// Finishes a closed contour: adds the closing line if needed, joins the last segment to the first,
// and sends each side as a closed outline of its own.
void TOffsetEngineImpl::EndClose() {
  fOpen = false;
  if (fBadContour) {
    ClearLists();
    return;
  }
  if (fNoSegment) {
    if (fStartCap == kCapRound && fDistance->start >= kNoDirection) EmitCircle(fStart, fDistance->start);
    ClearLists();
    return;
  }
  if (!Same(fStart, fCurrent)) {
    // The closing line ends at the distance the contour started with, so the width has no step at
    // the start point.
    fDistance->segmentEnd = fDistance->start;
    fJoinInForce = fSavedJoin;
    LineTo(fStart);
  }
  double r = DistanceAt(fStart, fDistance->start);
  bool v = fFirstVaries || fPrevVaries;
  // This join uses the stored normal of the first segment and adds its pieces at the back, so the
  // list's end meets its front.
  if (fLeft) Join(*fLeft, fStart, fLastNormal, fFirstNormal, r, 0, fJoinInForce, v);
  if (fRight) Join(*fRight, fStart, -fLastNormal, -fFirstNormal, r, 1, fJoinInForce, v);
  if (fLeft) RemoveNotches(*fLeft, 0);
  if (fRight) RemoveNotches(*fRight, 1);
  auto emitOne = [&](TSegmentList* list, bool forward) {
    // A missing or empty side gives no contour. The own ends are merged here because EmitContour
    // does that just when it gets two lists.
    if (!list || list->empty()) return;
    MergeOwnEnds(*list);
    EmitContour(list, forward, nullptr, false, true);
  };
  const bool fw = fOrientation, bw = !fOrientation;
  switch (fMode) {
    case kModeStroke:
      // The two outlines run in opposite directions, so under a nonzero fill the inner one cuts
      // the hole out of the outer one.
      emitOne(fRight.get(), fw);
      emitOne(fLeft.get(), bw);
      break;
    case kModeLeftHalf:
      emitOne(fCentre.get(), fw);
      emitOne(fLeft.get(), bw);
      break;
    case kModeRightHalf:
      emitOne(fRight.get(), fw);
      emitOne(fCentre.get(), bw);
      break;
    case kModeLeftOffset:
      emitOne(fLeft.get(), bw);
      break;
    default:
      emitOne(fRight.get(), fw);
      break;
  }
  ClearLists();
}

// ------------------------------------------------------------------ public stage

TOffsetEngine::TOffsetEngine(ADT::TVectorContourEngine* output, bool orientation)
    : ADT::TDoublePointContourEngine(1.0), fImpl(std::make_unique<TOffsetEngineImpl>(output, orientation)) {}
TOffsetEngine::~TOffsetEngine() = default;

void TOffsetEngine::EndOpen() { fImpl->EndOpen(); }
void TOffsetEngine::EndClose() { fImpl->EndClose(); }
void TOffsetEngine::MoveTo(const ADT::TDoublePoint& p) { fImpl->MoveTo(p); }
void TOffsetEngine::LineTo(const ADT::TDoublePoint& p) { fImpl->LineTo(p); }
void TOffsetEngine::TangentTo(const ADT::TDoublePoint& v) { fImpl->TangentTo(v); }
void TOffsetEngine::CurveTo(const ADT::TDoublePoint& c1, const ADT::TDoublePoint& c2, const ADT::TDoublePoint& p) {
  fImpl->CurveTo(c1, c2, p);
}
void TOffsetEngine::SetCurveOutput(bool on) { fImpl->SetCurveOutput(on); }
void TOffsetEngine::SetOffsetMode(int mode) { fImpl->SetOffsetMode(mode); }
double TOffsetEngine::SetJoin(int join, double limit) { return fImpl->SetJoin(join, limit); }
void TOffsetEngine::SetCaps(int cap) {
  fImpl->SetStartCap(cap);
  fImpl->SetEndCap(cap);
}
// Stores the same cut direction and limit for both ends; SetCut keeps the old values where the new
// ones are unusable.
void TOffsetEngine::SetCaps(int cap, const ADT::TDoublePoint& d, double limit) {
  SetStartCap(cap, d, limit);
  SetEndCap(cap, d, limit);
}
void TOffsetEngine::SetStartCap(int cap) { fImpl->SetStartCap(cap); }
void TOffsetEngine::SetStartCap(int cap, const ADT::TDoublePoint& d, double limit) {
  fImpl->SetStartCap(cap);
  fImpl->SetStartCut(d, limit);
}
void TOffsetEngine::SetEndCap(int cap) { fImpl->SetEndCap(cap); }
void TOffsetEngine::SetEndCap(int cap, const ADT::TDoublePoint& d, double limit) {
  fImpl->SetEndCap(cap);
  fImpl->SetEndCut(d, limit);
}
void TOffsetEngine::SetTolerance(double t) { fImpl->SetTolerance(t); }
double TOffsetEngine::Tolerance() const { return fImpl->Tolerance(); }
void TOffsetEngine::SetNotchRemoval(int level) { fImpl->SetNotchRemoval(level); }
void TOffsetEngine::SetDistanceFunctor(TGeometricDistanceFunctor* f) { fImpl->SetDistanceFunctor(f); }
void TOffsetEngine::SetDistance(double d) { fImpl->SetDistance(d); }
void TOffsetEngine::SetPenMatrix(const std::optional<ADT::TMatrix>& m) { fImpl->SetPenMatrix(m); }
void TOffsetEngine::SetOrientation(bool o) { fImpl->SetOrientation(o); }
// The indices follow AddCap: 0 left start, 1 left end, 2 right start, 3 right end. Others give
// false. MoveTo resets the records, so the answer concerns the latest contour.
bool TOffsetEngine::CapTurnsOutward(int index) const { return index >= 0 && index < 4 && fImpl->Cap(index).turn > 0; }
bool TOffsetEngine::CapTurnsInward(int index) const { return index >= 0 && index < 4 && fImpl->Cap(index).turn < 0; }
// Available for a cap cut in a given direction, not for a perpendicular cut or one that fell back
// to a butt cap. The value is the negated offset from the path's end; on failure the argument is
// left unchanged.
bool TOffsetEngine::GetCapCorner(int index, ADT::TDoublePoint& corner) const {
  if (index < 0 || index >= 4 || fImpl->Cap(index).type != kCapCut) return false;
  corner = fImpl->Cap(index).corner;
  return true;
}
double TOffsetEngine::NominalDistance() const { return fImpl->NominalDistance(); }

}  // namespace Offset
