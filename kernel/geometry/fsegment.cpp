// Curve segments: conversion from and to cubic control points, evaluation, tangents, splitting,
// pieces, boxes, length estimate, point distance, flattening and the cut of a cubic into
// segments that are proper arcs.
#include "geometry/fsegment.h"

#include <algorithm>
#include <cmath>

#include "ZADaduBase/LWQCurves.h"
#include "containers/egenlist.h"
#include "tools/cntools.h"
#include "tools/contour.h"

namespace {

// Stores a cubic as two end points plus the point where its end tangents meet, with two ratios
// saying how far each handle reaches towards that point. FSEG_from_cubic builds this form and
// reports whether it had to approximate; FSEG_list_from_cubic uses that report to decide whether
// the cubic must be cut into several segments. Evaluation, splitting and flattening go the other
// way, mostly by rebuilding the four control points through Cubic. Splitting is done in doubles
// and the results are rounded to floats when stored. The segment's kind and its two end marks
// share one flags word, so the kind has to be set before the end mark.
float F(double v) { return static_cast<float>(v); }
LWQ_FPoint ToF(LWQ_TPoint p) { return {F(p.x), F(p.y)}; }
LWQ_TPoint ToD(LWQ_FPoint p) { return {p.x, p.y}; }
LWQ_FPoint Sub(LWQ_FPoint a, LWQ_FPoint b) { return LWQ_PointSub(a, b); }
bool IsZero(LWQ_FPoint v) { return LWQ_PointsCoincide(v, LWQ_FPoint{}) != 0; }
double Length(LWQ_FPoint v) { return std::sqrt(LWQ_Dot(v, v)); }

// The start mark takes bits 2 and 3 for both kinds; the mask on mark keeps larger values out of
// the neighbouring bits.
void SetStartMark(FSEGMENT* s, int mark) { s->flags = (s->flags & ~0xC) | ((mark & 3) << 2); }
// The place of the end mark depends on the kind already stored: bits 4 and 5 for a line, bits 6
// and 7 for a curve, whose bits 4 and 5 are set to 1 instead. With start mark 1 and end mark 2, a
// line gets 0x24 and a curve 0x94, each plus its kind bit.
void SetEndMark(FSEGMENT* s, int mark) {
  if (FSEG_kind(s) == FSEG_CURVE)
    s->flags = (s->flags & ~0xF0) | 0x10 | ((mark & 3) << 6);
  else
    s->flags = (s->flags & ~0x30) | ((mark & 3) << 4);
}

// Sets the kind (bit 1 cleared) and the two marks.
void SetKind(FSEGMENT* s, int kind, int startMark, int endMark) {
  // This assignment wipes both old marks and must come first, because SetEndMark reads the kind to
  // choose its bits.
  s->flags = kind & 1;
  SetStartMark(s, startMark);
  SetEndMark(s, endMark);
}

// A line uses p[0] and p[1] alone; the third point and the ratios get fixed values so that nothing
// of an earlier curve stays in the record.
void MakeLine(FSEGMENT* s, LWQ_FPoint a, LWQ_FPoint b, int startMark, int endMark) {
  s->p[0] = a;
  s->p[1] = b;
  s->p[2] = {};
  s->t1 = s->t2 = 1.0f;
  SetKind(s, FSEG_LINE, startMark, endMark);
}

// The end point of a curve is p[2], not p[1], which holds the tangent intersection. The ratios are
// stored as given, without a range check, so callers that need them in [0, 1] clamp first.
void MakeCurve(FSEGMENT* s, LWQ_FPoint a, LWQ_FPoint c, LWQ_FPoint b, double t1, double t2, int startMark,
               int endMark) {
  s->p[0] = a;
  s->p[1] = c;
  s->p[2] = b;
  s->t1 = F(t1);
  s->t2 = F(t2);
  SetKind(s, FSEG_CURVE, startMark, endMark);
}

// The four control points of a curve segment as doubles.
void Cubic(const FSEGMENT* s, LWQ_TPoint cp[4]) {
  const LWQ_TPoint p0 = ToD(s->p[0]), c = ToD(s->p[1]), p3 = ToD(s->p[2]);
  cp[0] = p0;
  // Each handle lies on the line from its end point to c, at the fraction given by its ratio: 0
  // puts it on the end point, 1 on c. With p0 = (0,0), c = (3,0) and t1 = 2/3 the first handle is
  // (2,0).
  cp[1] = {p0.x + s->t1 * (c.x - p0.x), p0.y + s->t1 * (c.y - p0.y)};
  cp[2] = {p3.x + s->t2 * (c.x - p3.x), p3.y + s->t2 * (c.y - p3.y)};
  cp[3] = p3;
}

// Step 7 of the conversion: snaps ratios near 0 or 1 (where allowed) and clamps what is still
// outside [0, 1]; 1 when no clamping was needed.
int FixRatios(double* t1, double* t2, bool snapFreely, const LWQ_FPoint cp[4], LWQ_FPoint c) {
  const auto inUnit = [](double t) { return t >= 0.0 && t <= 1.0; };
  if (inUnit(*t1) && inUnit(*t2)) return 1;
  const auto snap = [&](double* t, LWQ_FPoint control, LWQ_FPoint end) {
    // Unless snapping is free, the handle must also coincide with the point it would be moved to,
    // since on a long tangent a ratio error below 0.001 can still be a visible distance.
    if (std::fabs(*t) < 0.001 && (snapFreely || LWQ_PointsCoincide(control, end))) *t = 0.0;
    if (std::fabs(*t - 1.0) < 0.001 && (snapFreely || LWQ_PointsCoincide(control, c))) *t = 1.0;
  };
  snap(t1, cp[1], cp[0]);
  snap(t2, cp[2], cp[3]);
  if (inUnit(*t1) && inUnit(*t2)) return 1;
  *t1 = std::clamp(*t1, 0.0, 1.0);
  *t2 = std::clamp(*t2, 0.0, 1.0);
  return 0;
}

// A curve through the tangent intersection c of the cubic cp with its ratios fixed up.
int CurveThrough(FSEGMENT* s, const LWQ_FPoint cp[4], LWQ_FPoint c, bool snapFreely) {
  // For the cubic (0,0), (2,0), (3,1), (3,3) the tangents meet at (3,0), and both ratios come out
  // as 2/3.
  double t1 = LWQ_ProjectionParameter(cp[1], cp[0], c);
  double t2 = LWQ_ProjectionParameter(cp[2], cp[3], c);
  const int exact = FixRatios(&t1, &t2, snapFreely, cp, c);
  MakeCurve(s, cp[0], c, cp[3], t1, t2, FSEG_NEW_MARK, FSEG_NEW_MARK);
  return exact;
}

// The comparison with zero has no tolerance; FSEG_split relies on it before it replaces a half by
// a straight line.
bool ExactlyCollinear(LWQ_FPoint a, LWQ_FPoint b, LWQ_FPoint c) {
  return LWQ_PointCross(LWQ_PointVector(a, b), LWQ_PointVector(a, c)) == 0.0;
}

// The piece of the cubic cp between the lines' intersection, as a curve with the given marks;
// start direction ds at cp[0], end direction de at cp[3]. 1 on success (curve or, when the
// directions do not meet and straight is set, a line), 0 otherwise.
int PieceFromDirections(FSEGMENT* out, const LWQ_FPoint cp[4], LWQ_FPoint ds, LWQ_FPoint de, bool straight,
                        int startMark, int endMark) {
  LWQ_FPoint c;
  if (LWQ_LineIntersectExact(cp[0], ds, cp[3], de, &c, nullptr)) {
    MakeCurve(out, cp[0], c, cp[3], LWQ_ProjectionParameter(cp[1], cp[0], c), LWQ_ProjectionParameter(cp[2], cp[3], c),
              startMark, endMark);
    return 1;
  }
  if (!straight) return 0;
  MakeLine(out, cp[0], cp[3], startMark, endMark);
  return 1;
}

void Append(ELIST* list, const FSEGMENT& s) { ELIST_append(list, &s); }

// Converts the cubic (doubles) to floats and appends its segment.
void AppendCubic(ELIST* list, const LWQ_TPoint cp[4]) {
  const LWQ_FPoint f[4] = {ToF(cp[0]), ToF(cp[1]), ToF(cp[2]), ToF(cp[3])};
  FSEGMENT s;
  FSEG_from_cubic(&s, f);
  Append(list, s);
}

// The characteristic parameters of a set without leading zeros and trailing ones.
int CutParameters(const LWQ_TPoint cp[4], int set, double out[3]) {
  double all[3];
  const int n = LWQ_BezierCharacteristic(cp, set, all);
  int first = 0, last = n;
  while (first < last && all[first] == 0.0) ++first;
  while (last > first && all[last - 1] == 1.0) --last;
  for (int i = first; i < last; ++i) out[i - first] = all[i];
  return last - first;
}

double Clamp01(double t) { return std::clamp(t, 0.0, 1.0); }

// The left piece of a one-cut: {A0, C = A1, A3}, t1 = 1, t2 = the parameter of A2 on A3 -> A1.
FSEGMENT LeftPiece(const LWQ_TPoint a[4]) {
  FSEGMENT s;
  const LWQ_FPoint a0 = ToF(a[0]), a1 = ToF(a[1]), a2 = ToF(a[2]), a3 = ToF(a[3]);
  MakeCurve(&s, a0, a1, a3, 1.0, Clamp01(LWQ_ProjectionParameter(a2, a3, a1)), FSEG_NEW_MARK, FSEG_NEW_MARK);
  return s;
}

// The right piece: {B0, C = B2, B3}, t1 = the parameter of B1 on B0 -> B2, t2 = 1.
FSEGMENT RightPiece(const LWQ_TPoint b[4]) {
  FSEGMENT s;
  const LWQ_FPoint b0 = ToF(b[0]), b1 = ToF(b[1]), b2 = ToF(b[2]), b3 = ToF(b[3]);
  MakeCurve(&s, b0, b2, b3, Clamp01(LWQ_ProjectionParameter(b1, b0, b2)), 1.0, FSEG_NEW_MARK, FSEG_NEW_MARK);
  return s;
}

void FlattenToContour(float x, float y, void* data) { CNT_lineto(static_cast<OBJ*>(data), LWQ_FPoint{x, y}); }

}  // namespace

int FSEG_start_mark(const FSEGMENT* s) { return (s->flags >> 2) & 3; }
int FSEG_end_mark(const FSEGMENT* s) { return FSEG_kind(s) == FSEG_CURVE ? (s->flags >> 6) & 3 : (s->flags >> 4) & 3; }
void FSEG_set_start_mark(FSEGMENT* s, int mark) { SetStartMark(s, mark); }
void FSEG_set_end_mark(FSEGMENT* s, int mark) { SetEndMark(s, mark); }
void FSEG_make_line(FSEGMENT* s, LWQ_FPoint a, LWQ_FPoint b, int startMark, int endMark) {
  MakeLine(s, a, b, startMark, endMark);
}
void FSEG_make_curve(FSEGMENT* s, LWQ_FPoint a, LWQ_FPoint c, LWQ_FPoint b, double t1, double t2, int startMark,
                     int endMark) {
  MakeCurve(s, a, c, b, t1, t2, startMark, endMark);
}

// Returns 1 when the segment stands for the cubic as it is, within the tolerances used, and 0 when
// the shape was approximated. A segment is written in both cases.
int FSEG_from_cubic(FSEGMENT* s, const LWQ_FPoint cp[4]) {
  const LWQ_FPoint b = Sub(cp[1], cp[0]), e = Sub(cp[3], cp[2]);
  const bool bZero = IsZero(b), eZero = IsZero(e);
  // Zero handles are sorted out first because they have no direction for the parallel and
  // intersection tests below.
  if (bZero && eZero) {
    MakeLine(s, cp[0], cp[3], FSEG_NEW_MARK, FSEG_NEW_MARK);
    return 1;
  }
  if (bZero) {
    // With the first handle on its end point, cp[2] serves as the intersection: ratio 0 gives back
    // cp[0] and ratio 1 gives back cp[2], so nothing is lost.
    MakeCurve(s, cp[0], cp[2], cp[3], 0.0, 1.0, FSEG_NEW_MARK, FSEG_NEW_MARK);
    return 1;
  }
  if (eZero) {
    MakeCurve(s, cp[0], cp[1], cp[3], 1.0, 0.0, FSEG_NEW_MARK, FSEG_NEW_MARK);
    return 1;
  }
  LWQ_FPoint c;
  if (LWQ_parallel(b, e)) {
    if (!LWQ_NearlyCollinear(cp[0], cp[3], cp[1]) || !LWQ_NearlyCollinear(cp[0], cp[3], cp[2])) {
      // Parallel handles off the chord: keep the longer one.
      if (Length(e) > Length(b))
        MakeCurve(s, cp[0], cp[2], cp[3], 0.0, 1.0, FSEG_NEW_MARK, FSEG_NEW_MARK);
      else
        MakeCurve(s, cp[0], cp[1], cp[3], 1.0, 0.0, FSEG_NEW_MARK, FSEG_NEW_MARK);
      return 0;
    }
    // A straight cubic: a line when its handles sit at the thirds, else a curve along the chord.
    const double r1 = LWQ_ProjectionParameter(cp[1], cp[0], cp[3]);
    const double r2 = LWQ_ProjectionParameter(cp[2], cp[0], cp[3]);
    // Handles at one third and two thirds are what FSEG_to_cubic writes for a line, so a line
    // survives the round trip as a line. Other positions change the speed along the chord and are
    // kept as a curve where an intersection is found.
    if ((std::fabs(r1 - 1.0 / 3.0) < 0.001 && std::fabs(r2 - 2.0 / 3.0) < 0.001) ||
        !LWQ_LineIntersectExact(cp[0], b, cp[2], e, &c, nullptr)) {
      MakeLine(s, cp[0], cp[3], FSEG_NEW_MARK, FSEG_NEW_MARK);
      return 1;
    }
    return CurveThrough(s, cp, c, true);
  }
  if (!LWQ_LineIntersect(cp[0], b, cp[2], e, &c, nullptr)) {
    MakeLine(s, cp[0], cp[3], FSEG_NEW_MARK, FSEG_NEW_MARK);
    return 0;
  }
  return CurveThrough(s, cp, c, false);
}

int FSEG_from_cubic_d(FSEGMENT* s, const LWQ_TPoint cp[4]) {
  const LWQ_FPoint f[4] = {ToF(cp[0]), ToF(cp[1]), ToF(cp[2]), ToF(cp[3])};
  return FSEG_from_cubic(s, f);
}

// A kind other than line or curve leaves cp untouched here, while FSEG_to_cubic_d fills it with
// zeros.
void FSEG_to_cubic(const FSEGMENT* s, LWQ_FPoint cp[4]) {
  const int kind = FSEG_kind(s);
  if (kind == FSEG_LINE) {
    cp[0] = s->p[0];
    cp[1] = LWQ_PointLerp(s->p[0], s->p[1], 1.0 / 3.0);
    cp[2] = LWQ_PointLerp(s->p[0], s->p[1], 2.0 / 3.0);
    cp[3] = s->p[1];
  } else if (kind == FSEG_CURVE) {
    LWQ_TPoint d[4];
    Cubic(s, d);
    for (int i = 0; i < 4; ++i) cp[i] = ToF(d[i]);
    cp[0] = s->p[0];
    cp[3] = s->p[2];
  }
}

void FSEG_to_cubic_d(const FSEGMENT* s, LWQ_TPoint cp[4]) {
  const int kind = FSEG_kind(s);
  if (kind == FSEG_CURVE) {
    Cubic(s, cp);
    return;
  }
  for (int i = 0; i < 4; ++i) cp[i] = {};
  if (kind != FSEG_LINE) return;
  const LWQ_TPoint a = ToD(s->p[0]), b = ToD(s->p[1]);
  for (int i = 0; i < 4; ++i) cp[i] = {a.x + i / 3.0 * (b.x - a.x), a.y + i / 3.0 * (b.y - a.y)};
  // Set directly, since a.x + (b.x - a.x) can miss b by a rounding error.
  cp[3] = b;
}

LWQ_FPoint FSEG_point_at(const FSEGMENT* s, double t) {
  const int kind = FSEG_kind(s);
  if (kind == FSEG_LINE) return LWQ_PointLerp(s->p[0], s->p[1], t);
  if (kind != FSEG_CURVE) return {};
  const double u = 1.0 - t;
  // These are the four Bernstein weights regrouped by stored point: each handle's weight is shared
  // between its end point and c according to its ratio, so the three add up to 1. At t = 0.5 with
  // both ratios 2/3 they are 0.25, 0.5 and 0.25, the weights of a quadratic curve.
  const double w0 = u * u * (u + 3.0 * t * (1.0 - s->t1));
  const double wc = 3.0 * u * t * (s->t1 * u + s->t2 * t);
  const double w3 = t * t * (t + 3.0 * u * (1.0 - s->t2));
  return {F(w0 * s->p[0].x + wc * s->p[1].x + w3 * s->p[2].x), F(w0 * s->p[0].y + wc * s->p[1].y + w3 * s->p[2].y)};
}

// The result is a direction, not scaled to unit length or to the derivative. A negative ratio puts
// the handle on the far side of p[0] and so turns the direction round; at ratio 0 the next control
// point decides, then the chord.
LWQ_FPoint FSEG_start_tangent(const FSEGMENT* s) {
  if (FSEG_kind(s) != FSEG_CURVE) return Sub(s->p[1], s->p[0]);
  if (s->t1 > 0) return Sub(s->p[1], s->p[0]);
  if (s->t1 < 0) return Sub(s->p[0], s->p[1]);
  LWQ_FPoint cp[4];
  FSEG_to_cubic(s, cp);
  const LWQ_FPoint d = Sub(cp[2], cp[0]);
  if (d.x != 0.0f || d.y != 0.0f) return d;
  return Sub(s->p[2], s->p[0]);
}

LWQ_FPoint FSEG_end_tangent(const FSEGMENT* s) {
  if (FSEG_kind(s) != FSEG_CURVE) return Sub(s->p[1], s->p[0]);
  if (s->t2 > 0) return Sub(s->p[2], s->p[1]);
  if (s->t2 < 0) return Sub(s->p[1], s->p[2]);
  LWQ_FPoint cp[4];
  FSEG_to_cubic(s, cp);
  const LWQ_FPoint d = Sub(cp[3], cp[1]);
  if (d.x != 0.0f || d.y != 0.0f) return d;
  return Sub(s->p[2], s->p[0]);
}

int FSEG_split(const FSEGMENT* s, double t, FSEGMENT* first, FSEGMENT* second) {
  const int startMark = FSEG_start_mark(s), endMark = FSEG_end_mark(s);
  if (FSEG_kind(s) != FSEG_CURVE) {
    const LWQ_FPoint m = FSEG_point_at(s, t);
    // first must not be s itself for a line, because the next call still reads s->p[1].
    MakeLine(first, s->p[0], m, startMark, FSEG_NEW_MARK);
    MakeLine(second, m, s->p[1], FSEG_NEW_MARK, endMark);
    return 1;
  }
  LWQ_TPoint cp[4], left[4], right[4];
  Cubic(s, cp);
  LWQ_BezierSplit(cp, t, left, right);
  const LWQ_FPoint l[4] = {s->p[0], ToF(left[1]), ToF(left[2]), ToF(left[3])};
  // The second half starts from the rounded end of the first, so the two meet exactly in floats;
  // the outer ends are taken from s unchanged.
  const LWQ_FPoint r[4] = {l[3], ToF(right[1]), ToF(right[2]), s->p[2]};
  const LWQ_FPoint c = s->p[1];
  // First half: the start direction of the segment and the direction into the split point.
  if (!PieceFromDirections(first, l, Sub(c, l[0]), Sub(l[3], l[2]), false, startMark, FSEG_NEW_MARK)) {
    // Without an intersection a half may become a line if it has extent and its three control
    // points nearest the split are exactly collinear. Otherwise the split fails with 0, and first
    // may already have been written when the second half fails.
    if (l[3] == l[0] || !ExactlyCollinear(l[1], l[2], l[3])) return 0;
    MakeLine(first, l[0], l[3], startMark, FSEG_NEW_MARK);
  }
  // Second half: the direction out of the split point and the end direction of the segment.
  if (!PieceFromDirections(second, r, Sub(r[1], r[0]), Sub(r[3], c), false, FSEG_NEW_MARK, endMark)) {
    if (r[0] == r[3] || !ExactlyCollinear(r[0], r[1], r[2])) return 0;
    MakeLine(second, r[0], r[3], FSEG_NEW_MARK, endMark);
  }
  return 1;
}

int FSEG_subsegment(const FSEGMENT* s, double ta, double tb, FSEGMENT* out) {
  // Written as a negation so that a NaN parameter is refused too; ta < tb also keeps the division
  // by tb below away from zero.
  if (!(ta >= 0.0 && ta < tb && tb <= 1.0)) return 0;
  if (FSEG_kind(s) != FSEG_CURVE) {
    MakeLine(out, FSEG_point_at(s, ta), FSEG_point_at(s, tb), FSEG_NEW_MARK, FSEG_NEW_MARK);
    return 1;
  }
  LWQ_TPoint cp[4], left[4], piece[4];
  Cubic(s, cp);
  LWQ_BezierSplit(cp, tb, left, nullptr);
  // The left part covers 0 to tb, so ta has to be rescaled to it: for 0.25 to 0.75 the second
  // split is at 1/3.
  LWQ_BezierSplit(left, ta / tb, nullptr, piece);
  const LWQ_FPoint p[4] = {ToF(piece[0]), ToF(piece[1]), ToF(piece[2]), ToF(piece[3])};
  LWQ_FPoint ds = Sub(p[1], p[0]), de = Sub(p[3], p[2]);
  // A handle that shrank to nothing gives no direction, so the next control point stands in for
  // it.
  if (IsZero(ds)) ds = Sub(p[2], p[0]);
  if (IsZero(de)) de = Sub(p[3], p[1]);
  const bool straight = LWQ_NearlyCollinear(p[0], p[1], p[2]) && LWQ_NearlyCollinear(p[1], p[2], p[3]);
  return PieceFromDirections(out, p, ds, de, straight, FSEG_NEW_MARK, FSEG_NEW_MARK);
}

// The box goes round the stored points, not the curve itself. With ratios in [0, 1] it encloses
// the curve but can be larger: (0,0), (1,2), (2,0) with both ratios 2/3 reaches y = 1, while the
// box reaches 2.
LWQ_FBox* FSEG_bbox(const FSEGMENT* s, LWQ_FBox* box) {
  const int n = FSEG_kind(s) == FSEG_CURVE ? 3 : 2;
  LWQ_FBox b;
  for (int i = 0; i < n; ++i) {
    b.xmin = std::min(b.xmin, s->p[i].x);
    b.xmax = std::max(b.xmax, s->p[i].x);
    b.ymin = std::min(b.ymin, s->p[i].y);
    b.ymax = std::max(b.ymax, s->p[i].y);
  }
  *box = b;
  return box;
}

double FSEG_length(const FSEGMENT* s) {
  const int kind = FSEG_kind(s);
  if (kind == FSEG_LINE) return LWQ_PointDistance(s->p[0], s->p[1]);
  if (kind != FSEG_CURVE) return 0.0;
  const double d = LWQ_PointDistance(s->p[0], s->p[2]);
  const double b = LWQ_PointDistance(s->p[0], s->p[1]), c = LWQ_PointDistance(s->p[1], s->p[2]);
  // An estimate between chord and tangent polygon: ratios of 0 give the chord. With tangent sides
  // 3 and 4, chord 5 and both ratios 2/3 it gives 5 + 4/3 * 2 * 0.3 = 5.8.
  return d + (double(s->t1) + s->t2) * (b + c - d) * 0.3;
}

double FSEG_distance2(const FSEGMENT* s, LWQ_FPoint q) {
  const int kind = FSEG_kind(s);
  if (kind == FSEG_LINE) {
    const double r = LWQ_ProjectionParameter(q, s->p[0], s->p[1]);
    // The projection counts only while it falls between the ends; beyond them the nearer end point
    // gives the squared distance.
    if (r >= 0.0 && r <= 1.0) return LWQ_PointDistance2(q, LWQ_PointLerp(s->p[0], s->p[1], r));
    return std::min(LWQ_PointDistance2(q, s->p[0]), LWQ_PointDistance2(q, s->p[1]));
  }
  if (kind != FSEG_CURVE) return 0.0;
  LWQ_TPoint cp[4];
  Cubic(s, cp);
  return LWQ_BezierNearest(cp, ToD(q), nullptr);
}

OBJ* FSEG_to_contour(const FSEGMENT* s, double tolerance) {
  OBJ* c = CNT_new_vector(0);
  CNT_moveto(c, s->p[0]);
  if (FSEG_kind(s) == FSEG_CURVE) {
    LWQ_FPoint cp[4];
    FSEG_to_cubic(s, cp);
    const float points[8] = {cp[0].x, cp[0].y, cp[1].x, cp[1].y, cp[2].x, cp[2].y, cp[3].x, cp[3].y};
    LWQ_BezierFlatten(points, FlattenToContour, c, tolerance);
  } else {
    CNT_lineto(c, s->p[1]);
  }
  return c;
}

OBJ* FSEG_to_polyline(const FSEGMENT* s, double step, double tolerance) {
  OBJ* flat = FSEG_to_contour(s, tolerance);
  OBJ* out = CNT_subdivide(flat, step, tolerance);
  // The flattened contour is just an intermediate and is freed here; the caller receives the
  // subdivided one.
  CNT_free(&flat);
  return out;
}

ELIST* EL_new_segments() { return ELIST_new(sizeof(FSEGMENT)); }

ELIST* FSEG_list_from_cubic(const LWQ_FPoint f[4]) {
  ELIST* list = EL_new_segments();
  const LWQ_TPoint cp[4] = {ToD(f[0]), ToD(f[1]), ToD(f[2]), ToD(f[3])};
  FSEGMENT s;
  if (FSEG_from_cubic(&s, f)) {
    // An exact segment whose end tangents turn back on each other is cut in the middle.
    const LWQ_FPoint d = FSEG_start_tangent(&s), e = FSEG_end_tangent(&s);
    const double dot = LWQ_Dot(d, e);
    // The test compares the turn, independent of the tangents' lengths, and cuts beyond about 117
    // degrees. For d = (1,0), e = (-1,1) gives 1 > 0.5 and is cut, while e = (-1,3) gives 1
    // against 1.5 and stays whole.
    if (dot < 0 && std::fabs(dot) > 0.5 * std::fabs(LWQ_PointCross(d, e))) {
      LWQ_TPoint left[4], right[4];
      LWQ_BezierSplit(cp, 0.5, left, right);
      AppendCubic(list, left);
      AppendCubic(list, right);
    } else {
      Append(list, s);
    }
    return list;
  }
  double cuts[3];
  int n = CutParameters(cp, 1, cuts);
  // The second set is consulted only when the first leaves no cut inside the curve.
  if (n == 0) n = CutParameters(cp, 2, cuts);
  if (n == 0) {
    double second[3];
    const int m = LWQ_BezierCharacteristic(cp, 2, second);
    LWQ_TPoint left[4], right[4];
    LWQ_BezierSplit(cp, m > 0 && second[0] > 0.0 && second[0] < 1.0 ? second[0] : 0.5, left, right);
    // Each half is converted once and appended even if the conversion had to approximate; there is
    // no further cutting.
    AppendCubic(list, left);
    AppendCubic(list, right);
  } else if (n == 1) {
    LWQ_TPoint left[4], right[4];
    LWQ_BezierSplit(cp, cuts[0], left, right);
    Append(list, LeftPiece(left));
    Append(list, RightPiece(right));
  } else if (n == 2) {
    LWQ_TPoint first[4], middle[4], last[4];
    LWQ_BezierPiece(cp, 0.0, cuts[0], first);
    LWQ_BezierPiece(cp, cuts[0], cuts[1], middle);
    LWQ_BezierPiece(cp, cuts[1], 1.0, last);
    Append(list, LeftPiece(first));
    const LWQ_FPoint m[4] = {ToF(middle[0]), ToF(middle[1]), ToF(middle[2]), ToF(middle[3])};
    LWQ_FPoint c;
    FSEGMENT mid;
    // Both ratios are set to 1, so both handles of the middle piece end at the intersection,
    // whatever their length was in the cubic.
    if (LWQ_LineIntersect(m[0], Sub(m[1], m[0]), m[2], Sub(m[3], m[2]), &c, nullptr))
      MakeCurve(&mid, m[0], c, m[3], 1.0, 1.0, FSEG_NEW_MARK, FSEG_NEW_MARK);
    else
      MakeLine(&mid, m[0], m[3], FSEG_NEW_MARK, FSEG_NEW_MARK);
    Append(list, mid);
    Append(list, RightPiece(last));
  }
  // Three remaining cuts match none of the branches above; the chord then stands in, so the list
  // returned has at least one segment.
  if (ELIST_count(list) == 0) {
    MakeLine(&s, f[0], f[3], FSEG_NEW_MARK, FSEG_NEW_MARK);
    Append(list, s);
  }
  return list;
}

// The points are rounded to floats before anything is decided, so the cuts are computed from the
// rounded cubic and not from the doubles passed in.
ELIST* FSEG_list_from_cubic_d(const LWQ_TPoint cp[4]) {
  const LWQ_FPoint f[4] = {ToF(cp[0]), ToF(cp[1]), ToF(cp[2]), ToF(cp[3])};
  return FSEG_list_from_cubic(f);
}
