// Hot-pixel tests of snap rounding: does a segment pass through the half-open unit square
// [Px - 1/2, Px + 1/2) x [Py - 1/2, Py + 1/2) of an integer point, and which point of the
// segment inside it stands for the passage. The integer tests work with doubled corner values
// so that everything stays integral.
#include <ADT/Segment.h>

#include <utility>

namespace ADT {

namespace {

TBigInt Big(std::int64_t v) { return TBigInt::FromInt64(v); }
int Sign64(std::int64_t v) { return (v > 0) - (v < 0); }

// Sign of (v - point coordinate) for an optional rational point, else for the integer c.
int SignAgainst(std::int32_t v, const TRatPoint* p, bool y, std::int64_t c) {
  if (p != nullptr) return y ? -CompareYWith(*p, v) : -CompareXWith(*p, v);
  return Sign64(v - c);
}

TRatPoint PointOf(const TIntPoint& p) { return TRatPoint(TBigInt(p.x), TBigInt(p.y), TBigInt(1)); }

}  // namespace

bool TIntSegment::HitsHotPixel(const TIntPoint& p, const TRatPoint* from, const TRatPoint* to,
                               TRatPoint* point) const {
  const int bx = SignAgainst(p.x, from, false, x);
  const int by = SignAgainst(p.y, from, true, y);
  const int cx = SignAgainst(p.x, to, false, std::int64_t{x} + dx);
  const int cy = SignAgainst(p.y, to, true, std::int64_t{y} + dy);
  // P's centre outside the closed box of the sub-range.
  if (bx * cx > 0 || by * cy > 0) return false;
  return HotPixelTest(p, from, to, point, bx == 0 && by == 0, cx == 0 && cy == 0);
}

bool TIntSegment::RayHitsHotPixel(const TIntPoint& p, const TRatPoint* from,
                                  TRatPoint* point) const {
  const int bx = SignAgainst(p.x, from, false, x);
  const int by = SignAgainst(p.y, from, true, y);
  const int sx = Sign64(dx);
  const int sy = Sign64(dy);
  bool atFrom = false;
  if (dx != 0 && dy != 0) {
    if (by * sy + bx * sx < 1) return false;
  } else if (dy == 0 && dx != 0) {
    if (by != 0 || bx * sx < 1) return false;
  } else if (dx == 0 && dy != 0) {
    if (bx != 0 || by * sy < 1) return false;
  } else {
    if (bx != 0 || by != 0) return false;
    atFrom = true;
  }
  return HotPixelTest(p, from, nullptr, point, atFrom, false);
}

int TIntSegment::HotPixelPosition(const TIntPoint& p, const TRatPoint* from, const TRatPoint* to,
                                  TRatPoint* point) const {
  if (from == nullptr && p.x == x && p.y == y) return 0;
  if (to == nullptr && std::int64_t{p.x} == std::int64_t{x} + dx &&
      std::int64_t{p.y} == std::int64_t{y} + dy) {
    return 1;
  }
  return HitsHotPixel(p, from, to, point) ? -1 : 0;
}

bool TIntSegment::HotPixelTest(const TIntPoint& p, const TRatPoint* from, const TRatPoint* to,
                               TRatPoint* point, bool atFrom, bool atTo) const {
  if (dx != 0 && dy != 0) {
    const TBigInt cr2 =
        TBigInt::Twice(Big(dx) * Big(std::int64_t{p.y} - y) - Big(dy) * Big(std::int64_t{p.x} - x));
    const bool positive = (dx > 0) == (dy > 0);
    TBigInt q, r;
    bool hit;
    if (positive) {
      q = cr2 + Big(std::int64_t{dx} + dy);  // corner (Px - 1/2, Py + 1/2)
      r = cr2 - Big(std::int64_t{dx} + dy);  // corner (Px + 1/2, Py - 1/2)
      hit = q.Signum() * r.Signum() < 0;
    } else {
      q = cr2 + Big(std::int64_t{dx} - dy);  // corner (Px + 1/2, Py + 1/2)
      r = cr2 - Big(std::int64_t{dx} - dy);  // corner (Px - 1/2, Py - 1/2), inside the pixel
      hit = r.Signum() == 0 || r.Signum() * q.Signum() < 0;
    }
    if (!hit) return false;
    if (point == nullptr) return true;
    if (atFrom) {
      *point = from != nullptr ? *from : PointOf(p);
    } else if (atTo) {
      *point = to != nullptr ? *to : PointOf(p);
    } else {
      // Where the line crosses the pixel's diagonal between the two corners, s = q / (q - r).
      const TBigInt qr = q - r;
      const TBigInt q2 = TBigInt::Twice(q);
      const std::int64_t px2 = 2 * std::int64_t{p.x} + (positive ? -1 : 1);
      const std::int64_t py2 = 2 * std::int64_t{p.y} + 1;
      TBigInt X = positive ? Big(px2) * qr + q2 : Big(px2) * qr - q2;
      TBigInt Y = Big(py2) * qr - q2;
      *point = TRatPoint(std::move(X), std::move(Y), TBigInt::Twice(qr));
    }
    return true;
  }
  // Vertical, horizontal or zero length: the range along the line is the caller's pre-check.
  const bool hit = dy != 0 ? p.x == x : p.y == y;
  if (hit && point != nullptr) {
    if (atFrom && from != nullptr) {
      *point = *from;
    } else if (atTo && to != nullptr) {
      *point = *to;
    } else {
      *point = PointOf(p);
    }
  }
  return hit;
}

// ---------------------------------------------------------------------------------------------

namespace {

using R = TRational;

struct TRatParts {
  R x1, y1, x2, y2, dx, dy;
  explicit TRatParts(const TRatSegment& s)
      : x1(s.Start().XRational()),
        y1(s.Start().YRational()),
        x2(s.End().XRational()),
        y2(s.End().YRational()),
        dx(R::Subtract(x2, x1)),
        dy(R::Subtract(y2, y1)) {}
};

// Sign of (r - v).
int SignMinus(const R& r, std::int32_t v) { return R::CompareInt(r, TBigInt(v)); }

}  // namespace

bool TRatSegment::HitsHotPixel(const TIntPoint& p, TRatPoint* point) const {
  const TRatParts s(*this);
  const int sx = SignMinus(s.x1, p.x);
  const int ex = SignMinus(s.x2, p.x);
  const int sy = SignMinus(s.y1, p.y);
  const int ey = SignMinus(s.y2, p.y);
  if (sx * ex >= 1 || sy * ey >= 1) return false;
  return HotPixelTest(p, point, sx == 0 && sy == 0, ex == 0 && ey == 0);
}

bool TRatSegment::RayHitsHotPixel(const TIntPoint& p, TRatPoint* point) const {
  const TRatParts s(*this);
  const int bx = -SignMinus(s.x1, p.x);
  const int by = -SignMinus(s.y1, p.y);
  const int sx = s.dx.Signum();
  const int sy = s.dy.Signum();
  bool atStart = false;
  if (sx != 0 && sy != 0) {
    if (by * sy + bx * sx < 1) return false;
  } else if (sy == 0 && sx != 0) {
    if (by != 0 || bx * sx < 1) return false;
  } else if (sx == 0 && sy != 0) {
    if (bx != 0 || by * sy < 1) return false;
  } else {
    if (bx != 0 || by != 0) return false;
    atStart = true;
  }
  return HotPixelTest(p, point, atStart, false);
}

bool TRatSegment::HotPixelTest(const TIntPoint& p, TRatPoint* point, bool atStart,
                               bool atEnd) const {
  const TRatParts s(*this);
  auto endOr = [&](TRatPoint&& other) {
    if (point == nullptr) return;
    if (atStart) {
      *point = fStart;
    } else if (atEnd) {
      *point = fEnd;
    } else {
      *point = std::move(other);
    }
  };
  if (s.dy.Signum() == 0) {
    // Horizontal (or zero length): only an exact match of y counts.
    if (SignMinus(s.y1, p.y) != 0) return false;
    endOr(TRatPoint(TBigInt(p.x) * fStart.W, fStart.Y, fStart.W));
    return true;
  }
  if (s.dx.Signum() == 0 && SignMinus(s.x1, p.x) == 0) {
    endOr(TRatPoint(fStart.X, TBigInt(p.y) * fStart.W, fStart.W));
    return true;
  }
  const R cr = R::Subtract(R::Multiply(s.dx, R::SubtractFromInt(TBigInt(p.y), s.y1)),
                           R::Multiply(s.dy, R::SubtractFromInt(TBigInt(p.x), s.x1)));
  const int g = s.dx.Signum() * s.dy.Signum();
  const R half = R::DivideByInt(g > 0 ? R::Add(s.dx, s.dy) : R::Subtract(s.dx, s.dy), TBigInt(2));
  const R pc = R::Add(cr, half);
  const R rc = R::Subtract(cr, half);
  const bool hit = g > 0 ? pc.Signum() * rc.Signum() < 0
                         : (rc.Signum() == 0 || rc.Signum() * pc.Signum() < 0);
  if (!hit) return false;
  if (point == nullptr) return true;
  if (atStart || atEnd) {
    endOr(TRatPoint());
    return true;
  }
  // The crossing with the pixel's diagonal, s = p / (p - r), as three rationals.
  const R pr = R::Subtract(pc, rc);
  const R halfOne(1, 2);
  R cornerX;
  if (g > 0) {
    cornerX = R::SubtractInt(halfOne, TBigInt(1));  // -1/2
    R::AddBigInt(cornerX, TBigInt(p.x), cornerX);    // Px - 1/2
  } else {
    R::AddBigInt(cornerX, TBigInt(p.x), halfOne);    // Px + 1/2
  }
  R cornerY;
  R::AddBigInt(cornerY, TBigInt(p.y), halfOne);      // Py + 1/2
  const R xNum = g > 0 ? R::Add(R::Multiply(cornerX, pr), pc) : R::Subtract(R::Multiply(cornerX, pr), pc);
  const R yNum = R::Subtract(R::Multiply(cornerY, pr), pc);
  *point = TRatPoint::FromRationalTriple(xNum, yNum, pr);
  return true;
}

}  // namespace ADT
