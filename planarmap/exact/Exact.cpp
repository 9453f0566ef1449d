#include "exact/Exact.h"

#include <ADT/SweepAdapters.h>

#include <ostream>
#include <string>

namespace GeoMapper {

namespace {

int Sign(int128 v) { return (v > 0) - (v < 0); }

// |v mod m| for m > 0, in 64 bits when v fits there.
std::int64_t Mod64(int128 v, std::int64_t m) {
  const int128 r = v >= INT64_MIN && v <= INT64_MAX ? static_cast<std::int64_t>(v) % m : v % m;
  return static_cast<std::int64_t>(r < 0 ? -r : r);
}

std::int64_t Gcd64(std::int64_t a, std::int64_t b) {
  while (b != 0) {
    const std::int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

ADT::TBigInt Big(int128 v) {
  const bool negative = v < 0;
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  ADT::TBigInt r(0);
  int shift = 0;
  while (m != 0) {
    const auto word = static_cast<std::int64_t>(static_cast<std::uint32_t>(m));
    r = ADT::TBigInt::Add(r, ADT::TBigInt::ShiftLeft(ADT::TBigInt::FromInt64(word), shift));
    m >>= 32;
    shift += 32;
  }
  return negative ? r.Negate() : r;
}

// floor(n / d) for d > 0.
int128 FloorDiv(int128 n, int128 d) {
  int128 q = n / d;
  if ((n % d != 0) && (n < 0)) --q;
  return q;
}

}  // namespace

std::ostream& PrintInt128(std::ostream& os, int128 v) {
  if (v == 0) return os << '0';
  std::string digits;
  const bool negative = v < 0;
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  while (m != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  if (negative) os << '-';
  return os << digits;
}

std::ostream& operator<<(std::ostream& os, const TExactPoint& p) {
  os << '(';
  PrintInt128(os, p.X) << ',';
  PrintInt128(os, p.Y) << ',';
  return PrintInt128(os, p.W) << ')';
}

TRatPoint TExactPoint::ToRatPoint() const { return TRatPoint(Big(X), Big(Y), Big(W)); }

namespace {

// floor((2v + w) / 2w), w > 0: in 64 bits when the operands fit there (the common case: the
// division of 128-bit integers is a library call).
std::int32_t RoundedCoordinate(int128 v, std::int64_t w) {
  constexpr int128 kFit = int128{1} << 61;
  if (v < kFit && -v < kFit && w > 0 && w < (std::int64_t{1} << 61)) {
    const std::int64_t n = 2 * static_cast<std::int64_t>(v) + w, d = 2 * w;
    std::int64_t q = n / d;
    if (n - q * d < 0) --q;
    return static_cast<std::int32_t>(q);
  }
  return static_cast<std::int32_t>(FloorDiv(2 * v + w, 2 * int128{w}));
}

}  // namespace

ADT::TIntPoint TExactPoint::Rounded() const {
  if (W == 1) return {static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y)};
  return {RoundedCoordinate(X, W), RoundedCoordinate(Y, W)};
}

int CompareRationalVertices(const TExactPoint& a, const TExactPoint& b) {
  const int cy = CompareWide(MulWide(a.Y, b.W), MulWide(b.Y, a.W));
  if (cy != 0) return cy;
  return CompareWide(MulWide(a.X, b.W), MulWide(b.X, a.W));
}

int SideOfLine(const ADT::TIntPoint& a, const ADT::TIntPoint& d, const TExactPoint& p) {
  // cross(d, p - a) * W = dx (Y - ay W) - dy (X - ax W); |.| < 2^124.
  const int128 ry = p.Y - int128{a.y} * p.W;
  const int128 rx = p.X - int128{a.x} * p.W;
  return Sign(int128{d.x} * ry - int128{d.y} * rx);
}

int IntersectSegments(const ADT::TIntPoint& a0, const ADT::TIntPoint& a1, const ADT::TIntPoint& b0,
                      const ADT::TIntPoint& b1, TExactPoint* point) {
  const std::int64_t dax = std::int64_t{a1.x} - a0.x, day = std::int64_t{a1.y} - a0.y;
  const std::int64_t dbx = std::int64_t{b1.x} - b0.x, dby = std::int64_t{b1.y} - b0.y;
  auto orient = [](std::int64_t ox, std::int64_t oy, std::int64_t dx, std::int64_t dy, const ADT::TIntPoint& p) {
    const std::int64_t c = dx * (std::int64_t{p.y} - oy) - dy * (std::int64_t{p.x} - ox);
    return (c > 0) - (c < 0);
  };
  const int s0 = orient(a0.x, a0.y, dax, day, b0), s1 = orient(a0.x, a0.y, dax, day, b1);
  if (s0 == s1 && s0 != 0) return 0;
  const int t0 = orient(b0.x, b0.y, dbx, dby, a0), t1 = orient(b0.x, b0.y, dbx, dby, a1);
  if (t0 == t1 && t0 != 0) return 0;
  if (s0 == 0 && s1 == 0) {
    // Collinear: overlap of the projections on the dominant axis.
    auto key = [&](const ADT::TIntPoint& p) { return (dax != 0 || day == 0) ? std::int64_t{p.x} : std::int64_t{p.y}; };
    std::int64_t alo = key(a0), ahi = key(a1), blo = key(b0), bhi = key(b1);
    if (alo > ahi) std::swap(alo, ahi);
    if (blo > bhi) std::swap(blo, bhi);
    if (dax == 0 && day == 0) {
      // a is a point on b's line.
      if (!(a0.x >= std::min(b0.x, b1.x) && a0.x <= std::max(b0.x, b1.x) && a0.y >= std::min(b0.y, b1.y) &&
            a0.y <= std::max(b0.y, b1.y)))
        return 0;
      if (point) *point = TExactPoint::FromInt(a0);
      return 1;
    }
    if (bhi < alo || ahi < blo) return 0;
    if (bhi == alo || ahi == blo) {
      // Touching end to end; b may also be a single point.
      const std::int64_t at = bhi == alo ? alo : ahi;
      const ADT::TIntPoint& p = key(a0) == at ? a0 : a1;
      if (point) *point = TExactPoint::FromInt(p);
      if (blo == bhi || alo == ahi) return 1;
      return 1;
    }
    return -1;
  }
  // Proper or touching crossing: a0 + t da with t = cross(b0 - a0, db) / cross(da, db).
  std::int64_t den = dax * dby - day * dbx;
  std::int64_t num = (std::int64_t{b0.x} - a0.x) * dby - (std::int64_t{b0.y} - a0.y) * dbx;
  if (den < 0) {
    den = -den;
    num = -num;
  }
  int128 X = int128{a0.x} * den + int128{dax} * num;
  int128 Y = int128{a0.y} * den + int128{day} * num;
  // gcd(X, Y, W) = gcd(W, X mod W, Y mod W): one 128-bit remainder each, the rest of
  // Euclid's steps in 64 bits (W = den < 2^63).
  std::int64_t g = Gcd64(den, Mod64(X, den));
  if (g > 1) g = Gcd64(g, Mod64(Y, g));
  if (g > 1) {
    X /= g;
    Y /= g;
    den /= g;
  }
  if (point) *point = {X, Y, den};
  return 1;
}

namespace BigPath {

int CompareVertices(const TRatPoint& a, const TRatPoint& b) { return ADT::CompareVertices(a, b); }

int SideOfLine(const ADT::TIntPoint& a, const ADT::TIntPoint& d, const TRatPoint& p) {
  // ADT's side is +1 right of the directed segment; ours is +1 left.
  return -ADT::TIntSegment{a.x, a.y, d.x, d.y}.Side(p);
}

int IntersectSegments(const ADT::TIntPoint& a0, const ADT::TIntPoint& a1, const ADT::TIntPoint& b0,
                      const ADT::TIntPoint& b1, TRatPoint* point) {
  return ADT::TIntSegment::FromPoints(a0, a1).IntersectionPoint(ADT::TIntSegment::FromPoints(b0, b1), point);
}

int Orientation(const TRatPoint& p1, const TRatPoint& p2, const TRatPoint& p3, const TRatPoint& p4) {
  return ADT::Orientation(p1, p2, p3, p4);
}

ADT::TRational CrossingAtY(const ADT::TIntSegment& s, const ADT::TIntPoint& p) { return ADT::CrossingAtY(s, p); }

bool SegmentMeetsBox(const ADT::TIntSegment& s, const ADT::TIntBox& box) { return ADT::SegmentMeetsBox(s, box); }

}  // namespace BigPath

TExactArea TwiceSignedArea(const TExactPoint* ring, std::size_t n) {
  // Sum over edges of (xi yj - xj yi) with xi = Xi / Wi: common denominator built pairwise.
  ADT::TRational sum(ADT::TBigInt(0), ADT::TBigInt(1));
  for (std::size_t i = 0; i < n; ++i) {
    const TExactPoint& a = ring[i];
    const TExactPoint& b = ring[(i + 1) % n];
    const ADT::TBigInt num = Big(a.X) * Big(b.Y) - Big(b.X) * Big(a.Y);
    const ADT::TBigInt den = Big(a.W) * Big(b.W);
    sum = ADT::TRational::Add(sum, ADT::TRational(num, den));
  }
  sum.Reduce();
  TExactArea r;
  r.numerator = sum.Numerator();
  r.denominator = sum.Denominator();
  if (r.denominator.Signum() < 0) {
    r.numerator = r.numerator.Negate();
    r.denominator = r.denominator.Negate();
  }
  return r;
}

}  // namespace GeoMapper
