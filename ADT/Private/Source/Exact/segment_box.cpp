// Segment against box, distances and turn tests over several directions.
#include <ADT/Segment.h>

#include <cstdlib>

namespace ADT {

namespace {

// Bit 1 below, 2 above (2 tested first), 4 left, 8 right (8 tested first).
int Outcode(std::int64_t x, std::int64_t y, const TIntBox& b) {
  // The box is closed: a point on an edge gets 0. Each axis adds at most one bit, so a code of 3
  // or 12 arises only by combining two ends.
  int c = 0;
  if (y > b.ymax) {
    c |= 2;
  } else if (y < b.ymin) {
    c |= 1;
  }
  if (x > b.xmax) {
    c |= 8;
  } else if (x < b.xmin) {
    c |= 4;
  }
  return c;
}

TBigInt Big64(std::int64_t v) { return TBigInt::FromInt64(v); }

// Truncated quotient of the big products n / d, as a 32-bit value.
std::int32_t Quotient(const TBigInt& n, std::int64_t d) { return TBigInt::Divide(n, Big64(d)).ToInt(); }

}  // namespace

bool TIntSegment::IntersectsBox(const TIntBox& box) const {
  const int c1 = Outcode(x, y, box);
  if (c1 == 0) return true;
  const int c2 = Outcode(std::int64_t{x} + dx, std::int64_t{y} + dy, box);
  if (c2 == 0) return true;
  // A shared bit puts both ends beyond the same edge, so the whole segment is outside.
  if ((c1 & c2) != 0) return false;
  // 3 means one end is below and the other above, with neither left nor right of the box, so the
  // segment must pass through it; 12 is the same case sideways.
  if ((c1 | c2) == 3 || (c1 | c2) == 12) return true;
  TIntPoint upper;
  TIntPoint lower;
  // dx and dy are both non-zero here, as the tests above settle axis-parallel segments. The two
  // corners chosen are the ones farthest from the line's direction on either side: upper left and
  // lower right for a rising line.
  if ((dx > 0) == (dy > 0)) {
    upper = {box.xmin, box.ymax};
    lower = {box.xmax, box.ymin};
  } else {
    upper = {box.xmax, box.ymax};
    lower = {box.xmin, box.ymin};
  }
  // The box is missed when even its upper corner lies below the line or its lower corner above it;
  // touching a corner counts as a hit. For (-5,8)+(10,10) and a box from 0 to 10, Side of (0,10)
  // compares 50 with 20 and gives 1, a miss.
  if (dx > 0) return !(Side(upper) == 1 || Side(lower) == -1);
  return !(Side(upper) == -1 || Side(lower) == 1);
}

// Each pass moves one outside end onto an edge line of the box. With a box from 0 to 10,
// (-5,0)+(10,10) has its start moved to x = 0, y = 0 + 5*10/10 = 5, giving (0,5)+(5,5). Quotients
// are truncated, so a moved end may sit slightly off the original line.
bool TIntSegment::ClipToBox(const TIntBox& box, TIntSegment& destination) const {
  std::int64_t x0 = x, y0 = y, x1 = std::int64_t{x} + dx, y1 = std::int64_t{y} + dy;
  int c0 = Outcode(x0, y0, box);
  int c1 = Outcode(x1, y1, box);
  while (c0 != 0 || c1 != 0) {
    if ((c0 & c1) != 0) return false;
    const bool moveFirst = c0 != 0;
    const int c = moveFirst ? c0 : c1;
    const std::int64_t ddx = x1 - x0, ddy = y1 - y0;
    std::int64_t nx, ny;
    // The divisor can't be zero: the other end lacks this bit, so the two ends differ in the
    // coordinate being clipped.
    if (c & 1) {
      ny = box.ymin;
      nx = x0 + Quotient(Big64(box.ymin - y0) * Big64(ddx), ddy);
    } else if (c & 2) {
      ny = box.ymax;
      nx = x0 + Quotient(Big64(box.ymax - y0) * Big64(ddx), ddy);
    } else if (c & 8) {
      nx = box.xmax;
      ny = y0 + Quotient(Big64(box.xmax - x0) * Big64(ddy), ddx);
    } else {
      nx = box.xmin;
      ny = y0 + Quotient(Big64(box.xmin - x0) * Big64(ddy), ddx);
    }
    if (moveFirst) {
      x0 = nx;
      y0 = ny;
      // The code is computed afresh because an end moved onto one edge line may still lie beyond
      // another edge.
      c0 = Outcode(x0, y0, box);
    } else {
      x1 = nx;
      y1 = ny;
      c1 = Outcode(x1, y1, box);
    }
  }
  // Written only on success; a false return leaves destination as it was.
  destination = {Wrap(x0), Wrap(y0), Wrap(x1 - x0), Wrap(y1 - y0)};
  return true;
}

double TIntSegment::SquaredDistance(const TIntPoint& p) const {
  const std::int32_t ex = Wrap(std::int64_t{p.x} - x), ey = Wrap(std::int64_t{p.y} - y);
  const double fx = ex, fy = ey;
  if (dx == 0 && dy == 0) return fy * fy + fx * fx;
  const double ddx = dx, ddy = dy;
  // The zero-length case has to return first, or this would divide 0 by 0. l is the unclamped foot
  // parameter: for (0,0)+(10,0) and p = (13,4) it is 1.3, so the distance is taken to the end, 9 +
  // 16 = 25.
  const double l = (ddy * fy + ddx * fx) / (ddy * ddy + ddx * ddx);
  if (l > 1.0) {
    const double u = Wrap(std::int64_t{x} + dx - p.x), v = Wrap(std::int64_t{y} + dy - p.y);
    return u * u + v * v;
  }
  if (l < 0.0) return fx * fx + fy * fy;
  const double gx = static_cast<double>(Wrap(std::int64_t{x} - p.x)) + l * ddx;
  const double gy = static_cast<double>(Wrap(std::int64_t{y} - p.y)) + l * ddy;
  return gx * gx + gy * gy;
}

double TIntSegment::SquaredDistance(const void* /*ignored*/, const TIntPoint& p, const TIntSegment& s) {
  return s.SquaredDistance(p);
}

TRatPoint TIntSegment::ClosestPoint(const TIntPoint& p, const TRatPoint* from, const TRatPoint* to) const {
  const TBigInt bdx = dx, bdy = dy;
  const TBigInt n = bdx * bdx + bdy * bdy;
  if (n.IsZero()) return TRatPoint(TBigInt(x), TBigInt(y), TBigInt(1));
  const TBigInt num = Big64(std::int64_t{p.x} - x) * bdx + Big64(std::int64_t{p.y} - y) * bdy;
  const TRational t0(num.Negate(), n.Negate());
  TRational lo(TBigInt(0), TBigInt(1));
  TRational hi(TBigInt(1), TBigInt(1));
  if (from != nullptr) {
    // from is taken to lie on the segment, so one coordinate gives its parameter. The longer axis
    // is used, and it can't be zero once n is non-zero.
    if (std::llabs(dx) < std::llabs(dy)) {
      lo = TRational::DivideByInt(TRational::SubtractInt(from->YRational(), TBigInt(y)), bdy);
    } else {
      lo = TRational::DivideByInt(TRational::SubtractInt(from->XRational(), TBigInt(x)), bdx);
    }
  }
  if (to != nullptr) {
    if (dx != 0) {
      hi = TRational::DivideByInt(TRational::SubtractInt(to->XRational(), TBigInt(x)), bdx);
    } else {
      hi = TRational::DivideByInt(TRational::SubtractInt(to->YRational(), TBigInt(y)), bdy);
    }
  }
  // Strictly between the limits the foot itself is returned; otherwise the limiting point is. For
  // (0,0)+(10,0) and p = (3,4), t0 = 30/100 gives (3,0).
  if (TRational::Compare(lo, t0) < 0) {
    if (TRational::Compare(t0, hi) < 0) {
      const TBigInt& q = t0.Numerator();
      const TBigInt& w = t0.Denominator();
      return TRatPoint(TBigInt(x) * w + bdx * q, TBigInt(y) * w + bdy * q, w);
    }
    if (to != nullptr) return *to;
    return TRatPoint(Big64(std::int64_t{x} + dx), Big64(std::int64_t{y} + dy), TBigInt(1));
  }
  if (from != nullptr) return *from;
  return TRatPoint(TBigInt(x), TBigInt(y), TBigInt(1));
}

// Summing the signs allows one of the three turns to exceed half a turn: (1,0), (1,1), (0,1) gives
// 1 + 1 - 1 = 1. Two equal directions cancel to 0 and fail.
bool DirectionsCounterClockwise(const TIntSegment& s1, const TIntSegment& s2, const TIntSegment& s3) {
  return s1.TurnSign(s2) + s2.TurnSign(s3) + s3.TurnSign(s1) > 0;
}

bool DirectionsInCounterClockwiseOrder(int n, const TIntSegment* const* e) {
  if (n < 3) return false;
  // Comparing neighbours against the fixed first direction keeps the whole sequence within a
  // single turn, which neighbour tests alone would not ensure.
  for (int i = 2; i < n; ++i) {
    if (!DirectionsCounterClockwise(*e[0], *e[i - 1], *e[i])) return false;
  }
  return true;
}

}  // namespace ADT
