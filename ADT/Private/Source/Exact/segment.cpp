// Exact operations on integer segments and their order along a sweep line.
#include <ADT/Segment.h>

#include <algorithm>
#include <ostream>
#include <utility>

namespace ADT {

namespace {

// Inputs are 32-bit, so a coordinate difference can need 33 bits and a cross product built from it
// can leave the 64-bit range. Differences are therefore taken in int64 and multiplied as TBigInt.
TBigInt Big(std::int64_t v) { return TBigInt::FromInt64(v); }

int Sign64(std::int64_t v) { return (v > 0) - (v < 0); }

// Sign of a rational against 0 and against 1.
bool InUnitRange(const TRational& t) {
  return TRational::CompareInt(t, TBigInt::ZERO) >= 0 && TRational::CompareInt(t, TBigInt::ONE) <= 0;
}

// Is n/d in the closed range [0, 1] (for d of either sign, d non-zero)?
bool RatioInClosedUnit(const TBigInt& n, const TBigInt& d) {
  // The quotient is never formed: for d > 0, n/d lies in the range when 0 <= n <= d, and a
  // negative d turns both inequalities round. With n = -2 and d = -3 the second return checks -2
  // <= 0 and -2 >= -3, so 2/3 is accepted.
  if (d.Signum() > 0) return n.Signum() >= 0 && TBigInt::Compare(n, d) <= 0;
  return n.Signum() <= 0 && TBigInt::Compare(n, d) >= 0;
}

// Solving A1 + t*D1 = A2 + u*D2 gives t = tnum/den and u = UNum/den, so one den serves both
// parameters. den is zero when the directions are parallel or either segment has no length.
struct TCrossTerms {
  TBigInt den;   // cross(D1, D2)
  TBigInt tnum;  // cross(A2 - A1, D2)
};

TCrossTerms Terms(const TIntSegment& s1, const TIntSegment& s2) {
  const std::int64_t ax = std::int64_t{s2.x} - s1.x;
  const std::int64_t ay = std::int64_t{s2.y} - s1.y;
  return {Big(s1.dx) * Big(s2.dy) - Big(s1.dy) * Big(s2.dx),
          Big(ax) * Big(s2.dy) - Big(ay) * Big(s2.dx)};
}

// Numerator of u, the parameter on s2: cross(A2 - A1, D1). It is kept apart from Terms because
// LineParameter needs only t.
TBigInt UNum(const TIntSegment& s1, const TIntSegment& s2) {
  const std::int64_t ax = std::int64_t{s2.x} - s1.x;
  const std::int64_t ay = std::int64_t{s2.y} - s1.y;
  return Big(ax) * Big(s1.dy) - Big(ay) * Big(s1.dx);
}

// The point A1 + (tnum/den)*D1 is multiplied through by den, so nothing is divided or rounded. For
// (0,0)+(4,4) and (0,4)+(4,-4), den = -32 and tnum = -16, which gives -64, -64, -32, the point
// (2,2). As here, den may be negative.
void WritePoint(const TIntSegment& s, const TBigInt& den, const TBigInt& tnum, TRatPoint* point) {
  if (point == nullptr) return;
  *point = TRatPoint(Big(s.x) * den + Big(s.dx) * tnum, Big(s.y) * den + Big(s.dy) * tnum,
                     TBigInt(den));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sides and directions

int TIntSegment::Side(const TIntPoint& p) const {
  // Sign of cross(P - A, D): negative to the left of the direction, positive to the right, zero
  // anywhere on the infinite line. For (0,0)+(1,0) and P = (0,1) it compares 0*0 with 1*1 and
  // gives -1. A segment without length gives 0 for any point.
  return TBigInt::Compare(Big(std::int64_t{p.x} - x) * Big(dy), Big(std::int64_t{p.y} - y) * Big(dx));
}

int TIntSegment::Side(const TRatPoint& p) const {
  if (p.W.IsZero()) return 0;
  const TBigInt h = (p.X - p.W * Big(x)) * Big(dy);
  const TBigInt f = (p.Y - p.W * Big(y)) * Big(dx);
  // Both h and f carry the factor W, so a negative W reverses the comparison; multiplying by its
  // sign turns it back.
  return TBigInt::Compare(h, f) * p.W.Signum();
}

int TIntSegment::Side(const TRational& px, const TRational& py) const {
  const TBigInt& a = px.Numerator();
  const TBigInt& b = px.Denominator();
  const TBigInt& c = py.Numerator();
  const TBigInt& d = py.Denominator();
  // Over the common denominator b*d both offsets from the start point become integers, scaled
  // alike, so they can be compared without dividing. The sign of bd is applied at the end for the
  // same reason as W above.
  const TBigInt bd = b * d;
  if (bd.IsZero()) return 0;
  const TBigInt h = a * d - bd * Big(x);
  const TBigInt f = (c * b - bd * Big(y)) * Big(dx);
  return TBigInt::Compare(h * Big(dy), f) * bd.Signum();
}

// Two points on the line count as the same side; a point on the line and one off it do not.
bool TIntSegment::SameSide(const TIntPoint& p, const TIntPoint& q) const {
  return Side(p) == Side(q);
}

// Positive when the other direction lies counter-clockwise of this one by less than half a turn.
// Parallel, opposite and zero-length directions all give 0.
int TIntSegment::TurnSign(const TIntSegment& other) const {
  return TBigInt::Compare(Big(dx) * Big(other.dy), Big(dy) * Big(other.dx));
}

bool TIntSegment::IsParallel(const TIntSegment& other) const {
  // Zero components are settled first, so that a segment without length is parallel to any other,
  // whichever operand it is. The final line then sees four non-zero 32-bit values, whose products
  // fit in 64 bits.
  if (dx == 0) return other.dx == 0 || dy == 0;
  if (other.dx == 0) return other.dy == 0;
  if (dy == 0) return other.dy == 0;
  if (other.dy == 0) return false;
  // dx1 / dy1 = dx2 / dy2 by cross-multiplication.
  return std::int64_t{dx} * other.dy == std::int64_t{other.dx} * dy;
}

// ---------------------------------------------------------------------------------------------
// Meeting points

int TIntSegment::IntersectionPoint(const TIntSegment& other, TRatPoint* point) const {
  // An end point may fall outside the 32-bit range, so it is formed in 64 bits. dx and dy may be
  // negative, hence the min and max.
  const std::int64_t ex1 = std::int64_t{x} + dx, ey1 = std::int64_t{y} + dy;
  const std::int64_t ex2 = std::int64_t{other.x} + other.dx, ey2 = std::int64_t{other.y} + other.dy;
  const std::int64_t minX1 = std::min<std::int64_t>(x, ex1), maxX1 = std::max<std::int64_t>(x, ex1);
  const std::int64_t minY1 = std::min<std::int64_t>(y, ey1), maxY1 = std::max<std::int64_t>(y, ey1);
  const std::int64_t minX2 = std::min<std::int64_t>(other.x, ex2);
  const std::int64_t maxX2 = std::max<std::int64_t>(other.x, ex2);
  const std::int64_t minY2 = std::min<std::int64_t>(other.y, ey2);
  const std::int64_t maxY2 = std::max<std::int64_t>(other.y, ey2);
  // Only a strict gap rejects; touching boxes go on. The collinear branch relies on this, because
  // collinear segments that get past this line share at least one point.
  if (maxX1 < minX2 || maxX2 < minX1 || maxY1 < minY2 || maxY2 < minY1) return 0;

  const TCrossTerms k = Terms(*this, other);
  if (!k.den.IsZero()) {
    const TBigInt unum = UNum(*this, other);
    // Both ranges are closed, so meeting at an end point counts as a meeting.
    if (!RatioInClosedUnit(k.tnum, k.den) || !RatioInClosedUnit(unum, k.den)) return 0;
    WritePoint(*this, k.den, k.tnum, point);
    return 1;
  }
  // The directions are parallel but the lines are distinct.
  if (!k.tnum.IsZero()) return 0;
  // tnum is always zero when the other segment has no length; the other's point must then
  // also lie on this segment's line, or the two do not meet at all.
  if (!UNum(*this, other).IsZero()) return 0;
  // Collinear with overlapping boxes: one common point only where the boxes touch at a corner.
  auto write = [point](std::int64_t px, std::int64_t py) {
    if (point != nullptr) *point = TRatPoint(Big(px), Big(py), TBigInt(1));
    return 1;
  };
  // For (0,0)+(2,2) and (2,2)+(3,3), maxX1 = minX2 = 2 and maxY1 = minY2 = 2, so the result is 1
  // with the point (2,2). The tests that pair minY1 with maxY2 or maxY1 with minY2 differ because
  // falling lines touch at the other two corners.
  if (maxX1 == minX2 && maxY1 == minY2) return write(maxX1, maxY1);
  if (maxX1 == minX2 && minY1 == maxY2) return write(maxX1, maxY2);
  if (maxX2 == minX1 && maxY1 == minY2) return write(maxX2, maxY1);
  if (maxX2 == minX1 && minY1 == maxY2) return write(maxX2, maxY2);
  // Any other collinear contact returns -1 and leaves *point unwritten.
  return -1;
}

// The other segment acts as a ray from its start through its end with no far limit, while this one
// stays a closed segment. The result is 1 for a hit, 0 for none and -1 when both cross terms
// vanish; t is written only with 1.
int TIntSegment::RayParameter(const TIntSegment& other, TRational* t) const {
  const TCrossTerms k = Terms(*this, other);
  if (k.den.IsZero()) return k.tnum.IsZero() ? -1 : 0;
  const TBigInt unum = UNum(*this, other);
  if (!RatioInClosedUnit(k.tnum, k.den)) return 0;
  // Only the signs are needed to test u > 0. The test is strict, so a hit at the ray's own origin
  // is not reported.
  if (unum.Signum() * k.den.Signum() <= 0) return 0;
  if (t != nullptr) *t = TRational(k.tnum, k.den);
  return 1;
}

int TIntSegment::RayParameter(const TRatPoint& origin, std::int32_t a, std::int32_t b,
                              TRational* t) const {
  // rx and ry, and so N and S, carry one factor W. Giving C the same factor makes N/C equal to t,
  // and the signs of S and C together give the sign of u.
  const TBigInt C = (Big(dx) * Big(b) - Big(dy) * Big(a)) * origin.W;
  const TBigInt rx = origin.X - origin.W * Big(x);
  const TBigInt ry = origin.Y - origin.W * Big(y);
  const TBigInt N = rx * Big(b) - ry * Big(a);
  if (C.IsZero()) return N.IsZero() ? -1 : 0;
  const TBigInt S = rx * Big(dy) - ry * Big(dx);
  if (!RatioInClosedUnit(N, C)) return 0;
  if (S.Signum() * C.Signum() <= 0) return 0;
  if (t != nullptr) *t = TRational(N, C);
  return 1;
}

// Both operands are infinite lines here, so t may leave [0, 1]: (0,0)+(1,0) against (5,-1)+(0,2)
// has tnum = 10 and den = 2, giving t = 5.
int TIntSegment::LineParameter(const TIntSegment& other, TRational* t) const {
  const TCrossTerms k = Terms(*this, other);
  if (k.den.IsZero()) return k.tnum.IsZero() ? -1 : 0;
  if (t != nullptr) *t = TRational(k.tnum, k.den);
  return 1;
}

bool TIntSegment::Crosses(const TIntSegment& other, TRatPoint* point) const {
  // One-sided quick reject: this segment wholly left of the other.
  if (std::int64_t{x} + std::max(dx, 0) < std::int64_t{other.x} + std::min(other.dx, 0)) return false;
  const TCrossTerms k = Terms(*this, other);
  // Only an other segment that turns counter-clockwise from this one counts, so the operands can't
  // be exchanged: (0,0)+(4,0) crosses (2,-1)+(0,2) with den = 8, but the reverse call has den = -8
  // and fails. A positive den also reduces the range tests to 0 <= numerator <= den.
  if (k.den.Signum() <= 0) return false;
  if (k.tnum.Signum() < 0 || TBigInt::Compare(k.tnum, k.den) > 0) return false;
  const TBigInt unum = UNum(*this, other);
  if (unum.Signum() < 0 || TBigInt::Compare(unum, k.den) > 0) return false;
  WritePoint(*this, k.den, k.tnum, point);
  return true;
}

bool TIntSegment::Contains(const TRatPoint& p) const {
  if (Side(p) != 0) return false;
  // Without length, Side is 0 everywhere and Parameter yields 0, so the range test would accept
  // any point. The coordinates are compared directly instead, scaled by W to avoid a division.
  if (dx == 0 && dy == 0) {
    return TBigInt::Compare(p.X, Big(x) * p.W) == 0 && TBigInt::Compare(p.Y, Big(y) * p.W) == 0;
  }
  TRational t;
  Parameter(p, t);
  return InUnitRange(t);
}

// p must lie on the line, since only one coordinate is read: y, or x when dy is zero. For
// (0,0)+(4,2) and p = (2,1) this gives (1 - 0)/2 = 1/2.
void TIntSegment::Parameter(const TRatPoint& p, TRational& t) const {
  if (dy != 0) {
    t = TRational::DivideByInt(TRational::SubtractInt(p.YRational(), Big(y)), Big(dy));
  } else if (dx != 0) {
    t = TRational::DivideByInt(TRational::SubtractInt(p.XRational(), Big(x)), Big(dx));
  } else {
    t = TRational(0, 1);
  }
}

// Parameter of the perpendicular foot, dot(P - A, D) / dot(D, D), not clamped to [0, 1]. For
// (0,0)+(3,4) and P = (5,0) it is 15/25. On axis-parallel segments a common factor cancels, which
// leaves one plain quotient.
void TIntSegment::ProjectionParameter(const TIntPoint& p, TRational& t) const {
  const std::int64_t rx = std::int64_t{p.x} - x;
  const std::int64_t ry = std::int64_t{p.y} - y;
  if (dx == 0 && dy == 0) {
    t = TRational(0, 1);
  } else if (dx == 0) {
    t = TRational(Big(ry), Big(dy));
  } else if (dy == 0) {
    t = TRational(Big(rx), Big(dx));
  } else {
    t = TRational(Big(rx) * Big(dx) + Big(ry) * Big(dy), Big(dx) * Big(dx) + Big(dy) * Big(dy));
  }
}

void TIntSegment::ProjectionParameter(const TRatPoint& p, TRational& t) const {
  if (dx == 0 && dy == 0) {
    t = TRational(0, 1);
  } else if (dx == 0) {
    t = TRational::DivideByInt(TRational::SubtractInt(p.YRational(), Big(y)), Big(dy));
  } else if (dy == 0) {
    t = TRational::DivideByInt(TRational::SubtractInt(p.XRational(), Big(x)), Big(dx));
  } else {
    TRational px, py;
    TRational::MultiplyByInt(px, TRational::SubtractInt(p.XRational(), Big(x)), Big(dx));
    TRational::MultiplyByInt(py, TRational::SubtractInt(p.YRational(), Big(y)), Big(dy));
    t = TRational::DivideByInt(TRational::Add(px, py), Big(dx) * Big(dx) + Big(dy) * Big(dy));
  }
}

// Multiplying through by the denominator of t keeps the point exact. A t outside [0, 1] gives a
// point on the extended line.
void TIntSegment::PointAt(const TRational& t, TRatPoint& point) const {
  const TBigInt& n = t.Numerator();
  const TBigInt& d = t.Denominator();
  point = TRatPoint(Big(x) * d + Big(dx) * n, Big(y) * d + Big(dy) * n, TBigInt(d));
}

std::ostream& operator<<(std::ostream& os, const TIntSegment& s) {
  // Prints the end point rather than the vector: (1,2)+(3,4) appears as (1,2),(4,6). Unsigned
  // addition wraps, where signed overflow would be undefined.
  const auto ex = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.x) + static_cast<std::uint32_t>(s.dx));
  const auto ey = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.y) + static_cast<std::uint32_t>(s.dy));
  return os << '(' << s.x << ',' << s.y << "),(" << ex << ',' << ey << ')';
}

// ---------------------------------------------------------------------------------------------
// Sweep-line order

void TIntSegment::XAt(const TIntPoint& p, TRational& out) const {
  // A horizontal segment has no single x on the line. Taking the event point's own x makes it tie
  // with segments through that point, and TieOrder then decides.
  if (dy == 0) {
    out = TRational(p.x, 1);
  } else if (y == p.y) {
    out = TRational(x, 1);
  } else if (std::int64_t{y} + dy == p.y) {
    out = TRational(Big(std::int64_t{x} + dx), TBigInt(1));
  } else if (dx != 0) {
    // x + dx*(p.y - y)/dy over the one denominator dy: (0,0)+(4,2) at y = 1 gives (0*2 + 4*1)/2 =
    // 2. Both end heights were answered above from plain coordinates.
    out = TRational(Big(x) * Big(dy) + Big(dx) * Big(std::int64_t{p.y} - y), Big(dy));
  } else {
    out = TRational(x, 1);
  }
}

void TIntSegment::XAt(const TRatPoint& p, TRational& out) const {
  if (dy == 0) {
    out = TRational(p.X, p.W);
  } else if (dx == 0) {
    out = TRational(x, 1);
  } else {
    // q is the height above the start scaled by W, which is why W reappears in the denominator
    // below.
    const TBigInt q = p.Y - Big(y) * p.W;
    if (q.IsZero()) {
      out = TRational(x, 1);
    } else {
      out = TRational(Big(x) * Big(dy) * p.W + q * Big(dx), Big(dy) * p.W);
    }
  }
}

double TIntSegment::XAt(const TDoublePoint& p) const {
  if (dy == 0) return p.x;
  if (dx == 0) return x;
  return (p.y - static_cast<double>(y)) * (static_cast<double>(dx) / static_cast<double>(dy)) +
         static_cast<double>(x);
}

namespace {

// -1, +1 when the x ranges of the two segments are disjoint, else 0.
int QuickOrder(const TIntSegment& s1, const TIntSegment& s2) {
  const std::int64_t min1 = std::min<std::int64_t>(s1.x, std::int64_t{s1.x} + s1.dx);
  const std::int64_t max1 = std::max<std::int64_t>(s1.x, std::int64_t{s1.x} + s1.dx);
  const std::int64_t min2 = std::min<std::int64_t>(s2.x, std::int64_t{s2.x} + s2.dx);
  const std::int64_t max2 = std::max<std::int64_t>(s2.x, std::int64_t{s2.x} + s2.dx);
  // The tests are strict, so ranges that merely touch are still compared at the sweep line.
  if (max1 < min2) return -1;
  if (max2 < min1) return 1;
  return 0;
}

// Order of two segments meeting the sweep line at the same x; c is the sign of that x minus the
// event point's x.
int TieOrder(const TIntSegment& s1, const TIntSegment& s2, int c, std::int32_t a) {
  // With a = 0, segments that meet in the event point itself are equal, whatever their directions.
  if (a == 0 && c == 0) return 0;
  // When both dy have the same sign this compares dx1/dy1 with dx2/dy2, that is, which segment
  // leans further right going up. Opposite signs reverse the inequality, hence the negation that
  // follows.
  int s = TBigInt::Compare(Big(s1.dx) * Big(s2.dy), Big(s2.dx) * Big(s1.dy));
  if (!(std::int64_t{s1.dy} * s2.dy > 0)) s = -s;
  if (s == 0) return 0;
  const bool h1 = s1.dy == 0;
  const bool h2 = s2.dy == 0;
  // Events run by y, then x. Right of the event point the line has not been passed yet, so the
  // order below it holds; to the left the order above it holds, and at the point a decides.
  // Directions (1,1) and (-1,1) give s = 1: the first comes later for a = 1 and earlier for a =
  // -1.
  if (c > 0 || (c == 0 && a <= 0)) {
    // Just below the line.
    if (h1) return -1;
    if (h2) return 1;
    return -s;
  }
  // Just above the line.
  if (h1) return 1;
  if (h2) return -1;
  return s;
}

}  // namespace

int TIntSegment::CompareAt(const TIntSegment& other, const TIntPoint& p, std::int32_t a) const {
  if (const int q = QuickOrder(*this, other); q != 0) return q;
  TRational x1, x2;
  XAt(p, x1);
  other.XAt(p, x2);
  if (const int c = TRational::Compare(x1, x2); c != 0) return c;
  // x1 and x2 are equal by now, so either one tells where the tie lies relative to the event
  // point.
  return TieOrder(*this, other, TRational::CompareInt(x1, TBigInt(p.x)), a);
}

int TIntSegment::CompareAt(const TIntSegment& other, const TRatPoint& p, std::int32_t a) const {
  if (const int q = QuickOrder(*this, other); q != 0) return q;
  TRational x1, x2;
  XAt(p, x1);
  other.XAt(p, x2);
  if (const int c = TRational::Compare(x1, x2); c != 0) return c;
  return TieOrder(*this, other, TRational::Compare(x1, p.XRational()), a);
}

int TIntSegment::CompareAt(const TIntSegment& other, const TDoublePoint& p, std::int32_t a) const {
  if (const int q = QuickOrder(*this, other); q != 0) return q;
  // These x values are rounded, so nearly equal ones may be ordered by rounding error; the
  // direction test for a tie remains exact.
  const double x1 = XAt(p);
  const double x2 = other.XAt(p);
  if (x1 < x2) return -1;
  if (x1 > x2) return 1;
  const int c = (x1 > p.x) - (x1 < p.x);
  return TieOrder(*this, other, c, a);
}

// Each end is placed before (-1) or after (1) the event in (y, x) order, and the segment spans it
// unless both ends fall on one side. An end equal to p becomes -sign(a): with a = 1 a segment that
// starts at p and rises gives -1 * 1 and counts, while one that ends there gives -1 * -1 and does
// not. a = 0 accepts both.
bool TIntSegment::Spans(const TIntPoint& p, std::int32_t a) const {
  auto side = [&p, a](std::int64_t ex, std::int64_t ey) {
    if (const int s = Sign64(ey - p.y); s != 0) return s;
    if (const int s = Sign64(ex - p.x); s != 0) return s;
    return -Sign64(a);
  };
  return side(x, y) * side(std::int64_t{x} + dx, std::int64_t{y} + dy) <= 0;
}

bool TIntSegment::Spans(const TRatPoint& p, std::int32_t a) const {
  auto side = [&p, a](std::int64_t ex, std::int64_t ey) {
    // Sign of (E - P) in (y, x) order: the integer end point against the rational event point.
    if (const int s = -CompareYWith(p, static_cast<std::int32_t>(ey)); s != 0) return s;
    if (const int s = -CompareXWith(p, static_cast<std::int32_t>(ex)); s != 0) return s;
    return -Sign64(a);
  };
  return side(x, y) * side(std::int64_t{x} + dx, std::int64_t{y} + dy) <= 0;
}

// pointIsInteger must match the object behind point, because the cast from a void pointer is
// unchecked. A null point stands for the origin.
int TSweepOrder::operator()(const TIntSegment& s1, const TIntSegment& s2) const {
  if (point == nullptr) return s1.CompareAt(s2, TIntPoint{0, 0}, side);
  if (pointIsInteger) return s1.CompareAt(s2, *static_cast<const TIntPoint*>(point), side);
  return s1.CompareAt(s2, *static_cast<const TRatPoint*>(point), side);
}

// Reads point and pointIsInteger by the same rules as TSweepOrder, so both evaluate segments on
// the same line when set alike.
void TSweepX::operator()(TRational& x, const TIntSegment& s) const {
  if (point == nullptr) {
    s.XAt(TIntPoint{0, 0}, x);
  } else if (pointIsInteger) {
    s.XAt(*static_cast<const TIntPoint*>(point), x);
  } else {
    s.XAt(*static_cast<const TRatPoint*>(point), x);
  }
}

bool TSweepSpan::operator()(const TIntSegment& s) const {
  if (point == nullptr) return s.Spans(TIntPoint{0, 0}, side);
  if (pointIsInteger) return s.Spans(*static_cast<const TIntPoint*>(point), side);
  return s.Spans(*static_cast<const TRatPoint*>(point), side);
}

}  // namespace ADT
