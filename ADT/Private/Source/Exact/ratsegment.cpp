// Exact operations on segments between rational points. The decisions follow the integer
// segment's; every derived coordinate is a rational built from copies of the end points.
#include <ADT/Segment.h>

#include <ostream>
#include <utility>

namespace ADT {

namespace {

using R = TRational;

bool IsZero(const R& r) { return r.Numerator().IsZero(); }
int Cmp(const R& a, const R& b) { return R::Compare(a, b); }
// Min and Max return references to their arguments, so a result that is kept must not come from a
// temporary.
const R& Min(const R& a, const R& b) { return Cmp(a, b) < 0 ? a : b; }
const R& Max(const R& a, const R& b) { return Cmp(a, b) < 0 ? b : a; }
bool InUnitRange(const R& t) {
  // Both ends are included, so touching at an end point counts as a hit.
  return R::CompareInt(t, TBigInt::ZERO) >= 0 && R::CompareInt(t, TBigInt::ONE) <= 0;
}
R Mul(const R& a, const R& b) { return R::Multiply(a, b); }
R Sub(const R& a, const R& b) { return R::Subtract(a, b); }
R Add(const R& a, const R& b) { return R::Add(a, b); }
R FromInt(std::int32_t v) { return R(v, 1); }

// The derived values of a rational segment.
struct TParts {
  // Members are initialised in declaration order; dx and dy must stay after the coordinates they
  // are computed from.
  R x1, y1, x2, y2, dx, dy;
  explicit TParts(const TRatSegment& s)
      : x1(s.Start().XRational()),
        y1(s.Start().YRational()),
        x2(s.End().XRational()),
        y2(s.End().YRational()),
        dx(Sub(x2, x1)),
        dy(Sub(y2, y1)) {}
};

// The point (x1 + dx t, y1 + dy t).
void PointAtParameter(const TParts& s, const R& t, TRatPoint& point) {
  TRatPoint::FromRationals(point, Add(s.x1, Mul(s.dx, t)), Add(s.y1, Mul(s.dy, t)));
}

// den, tnum and unum of this segment against a ray or segment with origin (ox, oy) and
// direction (ddx, ddy).
struct TTerms {
  // When den is nonzero, t = tnum / den is the position along this segment and u = unum / den the
  // position along the other.
  R den, tnum, unum;
};

TTerms Terms(const TParts& s, const R& ox, const R& oy, const R& ddx, const R& ddy) {
  const R rx = Sub(ox, s.x1);
  const R ry = Sub(oy, s.y1);
  // For (0,0)-(4,0) against origin (1,-1) and direction (0,2): den = 8, tnum = 2 and unum = 4, so
  // t = 1/4 and u = 1/2, the point (1,0).
  return {Sub(Mul(s.dx, ddy), Mul(s.dy, ddx)), Sub(Mul(rx, ddy), Mul(ry, ddx)),
          Sub(Mul(rx, s.dy), Mul(ry, s.dx))};
}

int RayAnswer(const TTerms& k, TRational* t) {
  // Parallel case: -1 means the segment's start lies on the ray's line, whichever way the ray
  // points. A ray of zero length also ends up here with -1.
  if (IsZero(k.den)) return IsZero(k.tnum) ? -1 : 0;
  R tt = R::Divide(k.tnum, k.den);
  if (!InUnitRange(tt)) return 0;
  // Tests u > 0 by signs alone, without dividing. A ray that merely starts on the segment has u =
  // 0 and does not hit. t is written only when the answer is 1.
  if (k.unum.Signum() * k.den.Signum() <= 0) return 0;
  if (t != nullptr) *t = std::move(tt);
  return 1;
}

}  // namespace

int TRatSegment::Side(const TIntPoint& p) const {
  const TBigInt& X1 = fStart.X; const TBigInt& Y1 = fStart.Y; const TBigInt& W1 = fStart.W;
  const TBigInt& X2 = fEnd.X; const TBigInt& Y2 = fEnd.Y; const TBigInt& W2 = fEnd.W;
  if (W2.IsZero()) return 0;
  // h and f both carry the factor W1 * W1 * W2, so only the sign of W2 matters. For (0,0) to (1,0)
  // and p = (0,1), h = 0 and f = 1: left of the segment is negative, the opposite of
  // TRatPoint::Orientation.
  const TBigInt h = (TBigInt(p.x) * W1 - X1) * (Y2 * W1 - Y1 * W2);
  const TBigInt f = (TBigInt(p.y) * W1 - Y1) * (X2 * W1 - X1 * W2);
  return TBigInt::Compare(h, f) * W2.Signum();
}

int TRatSegment::Side(const TRatPoint& p) const {
  const TBigInt& X1 = fStart.X; const TBigInt& Y1 = fStart.Y; const TBigInt& W1 = fStart.W;
  const TBigInt& X2 = fEnd.X; const TBigInt& Y2 = fEnd.Y; const TBigInt& W2 = fEnd.W;
  if (p.W.IsZero()) return 0;
  const TBigInt h = (p.X * W1 - X1 * p.W) * (Y2 * W1 - Y1 * W2);
  const TBigInt f = (p.Y * W1 - Y1 * p.W) * (X2 * W1 - X1 * W2);
  // p.W scales h and f once more, so its sign joins that of W2.
  return TBigInt::Compare(h, f) * W2.Signum() * p.W.Signum();
}

int TRatSegment::IntersectionPoint(const TRatSegment& other, TRatPoint* point) const {
  const TParts a(*this);
  const TParts b(other);
  const R& minX1 = Min(a.x1, a.x2); const R& maxX1 = Max(a.x1, a.x2);
  const R& minY1 = Min(a.y1, a.y2); const R& maxY1 = Max(a.y1, a.y2);
  const R& minX2 = Min(b.x1, b.x2); const R& maxX2 = Max(b.x1, b.x2);
  const R& minY2 = Min(b.y1, b.y2); const R& maxY2 = Max(b.y1, b.y2);
  // The comparisons are strict, so boxes that only touch go on to the exact test.
  if (Cmp(maxX1, minX2) < 0 || Cmp(maxX2, minX1) < 0 || Cmp(maxY1, minY2) < 0 ||
      Cmp(maxY2, minY1) < 0) {
    return 0;
  }
  const TTerms k = Terms(a, b.x1, b.y1, b.dx, b.dy);
  if (!IsZero(k.den)) {
    R t = k.tnum;
    t.DivideInPlace(k.den);
    if (!InUnitRange(t) || !InUnitRange(R::Divide(k.unum, k.den))) return 0;
    if (point != nullptr) PointAtParameter(a, t, *point);
    return 1;
  }
  if (!IsZero(k.tnum)) return 0;
  // The other segment of zero length must also lie on this segment's line.
  if (!IsZero(k.unum)) return 0;
  auto write = [point](const R& px, const R& py) {
    if (point != nullptr) TRatPoint::FromRationals(*point, px, py);
    return 1;
  };
  // The segments are collinear here and their boxes meet. If they share just a box corner, that
  // corner is the single common point: (0,0)-(2,2) and (2,2)-(3,3) meet at (2,2). The four tests
  // cover the corner pairs; otherwise the answer is -1 and point stays unwritten.
  if (Cmp(maxX1, minX2) == 0 && Cmp(maxY1, minY2) == 0) return write(maxX1, maxY1);
  if (Cmp(maxX1, minX2) == 0 && Cmp(minY1, maxY2) == 0) return write(maxX1, maxY2);
  if (Cmp(maxX2, minX1) == 0 && Cmp(maxY1, minY2) == 0) return write(maxX2, maxY1);
  if (Cmp(maxX2, minX1) == 0 && Cmp(minY1, maxY2) == 0) return write(maxX2, maxY2);
  return -1;
}

int TRatSegment::RayParameter(const TRatSegment& other, TRational* t) const {
  const TParts a(*this);
  const TParts b(other);
  // t is the parameter on this segment, not the distance along the ray given by other.
  return RayAnswer(Terms(a, b.x1, b.y1, b.dx, b.dy), t);
}

int TRatSegment::RayParameter(const TIntSegment& ray, TRational* t) const {
  const TParts a(*this);
  return RayAnswer(Terms(a, FromInt(ray.x), FromInt(ray.y), FromInt(ray.dx), FromInt(ray.dy)), t);
}

bool TRatSegment::Crosses(const TRatSegment& other, TRatPoint& point) const {
  const TParts a(*this);
  const TParts b(other);
  // Only a quick exit for a segment wholly to the left of other; the remaining misses are caught
  // by the exact tests below.
  if (Cmp(Max(a.x1, a.x2), Min(b.x1, b.x2)) < 0) return false;
  const TTerms k = Terms(a, b.x1, b.y1, b.dx, b.dy);
  // Only one turning direction counts. Swapping the two segments negates den, so at most one of
  // a.Crosses(b) and b.Crosses(a) is true.
  if (k.den.Signum() <= 0) return false;
  // Since den is positive here, 0 <= t <= 1 can be checked as 0 <= tnum <= den, and the division
  // waits until a hit is certain.
  if (k.tnum.Signum() < 0 || Cmp(k.tnum, k.den) > 0) return false;
  if (k.unum.Signum() < 0 || Cmp(k.unum, k.den) > 0) return false;
  PointAtParameter(a, R::Divide(k.tnum, k.den), point);
  return true;
}

bool TRatSegment::Contains(const TRatPoint& p) const {
  // Must come first: Parameter looks at a single coordinate and would accept points off the line.
  if (Side(p) != 0) return false;
  const TParts a(*this);
  // For a zero-length segment Side is 0 for every point, so the position has to be compared
  // directly.
  if (IsZero(a.dx) && IsZero(a.dy)) return TRatPoint::CompareXY(p, fStart) == 0;
  TRational t;
  Parameter(p, t);
  return InUnitRange(t);
}

void TRatSegment::Parameter(const TRatPoint& p, TRational& t) const {
  const TParts a(*this);
  if (IsZero(a.dy) && !IsZero(a.dx)) {
    t = R::Divide(Sub(p.XRational(), a.x1), a.dx);
  } else if (IsZero(a.dy)) {
    t = R(0, 1);
  } else {
    // y is used unless the segment is horizontal. The result describes p only if p lies on the
    // segment's line; otherwise use ProjectionParameter.
    t = R::Divide(Sub(p.YRational(), a.y1), a.dy);
  }
}

void TRatSegment::ProjectionParameter(const TRatPoint& p, TRational& t) const {
  const TParts a(*this);
  const bool zx = IsZero(a.dx);
  const bool zy = IsZero(a.dy);
  if (zx && zy) {
    t = R(0, 1);
  } else if (zy) {
    t = R::Divide(Sub(p.XRational(), a.x1), a.dx);
  } else if (zx) {
    t = R::Divide(Sub(p.YRational(), a.y1), a.dy);
  } else {
    // Dot product over squared length, not clamped to [0, 1]. For (0,0)-(4,2) and p = (1,3) it is
    // (4 + 6) / 20 = 1/2, the foot point (2,1). The axis-parallel cases above are this formula
    // with one factor cancelled.
    const R num = Add(Mul(Sub(p.XRational(), a.x1), a.dx), Mul(Sub(p.YRational(), a.y1), a.dy));
    t = R::Divide(num, Add(Mul(a.dx, a.dx), Mul(a.dy, a.dy)));
  }
}

void TRatSegment::PointAt(const TRational& t, TRatPoint& point) const {
  // At t = 0 and t = 1 the stored end point is assigned as it is, so its triple is kept and no
  // arithmetic is done.
  if (t.Numerator().IsZero()) {
    point = fStart;
    return;
  }
  if (TBigInt::Identical(t.Numerator(), t.Denominator())) {
    point = fEnd;
    return;
  }
  PointAtParameter(TParts(*this), t, point);
}

std::ostream& operator<<(std::ostream& os, const TRatSegment& s) {
  return os << s.Start() << ',' << s.End();
}

}  // namespace ADT
