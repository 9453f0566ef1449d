// Exact points and predicates of the planar map. Input coordinates lie within +-2^29 and every
// vertex of the exact map is an input point or the crossing of two input segments, so its
// homogeneous form (X, Y, W) fits X, Y in 128 bits and W in 64 bits (W > 0, reduced). Every
// predicate on such points is exact in 128- or 192-bit integer arithmetic; the big-integer
// forms of the geometry library (ADT) give the same answers and are the reference the tests
// check the fast forms against.
#pragma once

#include <ADT/BigInt.h>
#include <ADT/Point.h>
#include <ADT/RatPoint.h>
#include <ADT/Segment.h>

#include <cstdint>
#include <iosfwd>

namespace GeoMapper {

using TRatPoint = ADT::TRatPoint;
// The integer segment record (x, y, dx, dy) of a first point and the difference to a second
// (ADT::TIntSegment::FromPoints).
using TIntSegment = ADT::TIntSegment;
using int128 = __int128;
// A 128-bit integer held at 8-byte alignment: the exact points stored in chain records and
// arrays take 40 bytes instead of 48 (no padding to 16).
typedef __int128 int128Packed __attribute__((aligned(8)));

// A vertex of the exact map: x = X / W, y = Y / W with W > 0 and gcd(X, Y, W) = 1.
struct TExactPoint {
  int128Packed X = 0;
  int128Packed Y = 0;
  std::int64_t W = 1;

  static TExactPoint FromInt(const ADT::TIntPoint& p) { return {p.x, p.y, 1}; }
  bool IsInteger() const { return W == 1; }
  ADT::TIntPoint ToIntPoint() const { return {static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y)}; }
  // The big-integer point of the geometry library.
  TRatPoint ToRatPoint() const;
  // floor(v + 1/2) of each coordinate.
  ADT::TIntPoint Rounded() const;
  double XDouble() const { return static_cast<double>(X) / static_cast<double>(W); }
  double YDouble() const { return static_cast<double>(Y) / static_cast<double>(W); }
  friend bool operator==(const TExactPoint& a, const TExactPoint& b) { return a.X == b.X && a.Y == b.Y && a.W == b.W; }
};

std::ostream& operator<<(std::ostream& os, const TExactPoint& p);
std::ostream& PrintInt128(std::ostream& os, int128 v);

// Sweep order (y, then x): -1, 0, 1. Exact in 192 bits; integer points compare directly.
int CompareRationalVertices(const TExactPoint& a, const TExactPoint& b);
inline int CompareVertices(const TExactPoint& a, const TExactPoint& b) {
  if (a.W == 1 && b.W == 1) {
    if (a.Y != b.Y) return a.Y < b.Y ? -1 : 1;
    if (a.X != b.X) return a.X < b.X ? -1 : 1;
    return 0;
  }
  return CompareRationalVertices(a, b);
}
// Side of p against the line through the integer point a with integer direction d: the sign of
// cross(d, p - a), +1 when p lies left of the directed line (counter-clockwise).
int SideOfLine(const ADT::TIntPoint& a, const ADT::TIntPoint& d, const TExactPoint& p);
// Sign of cross(d1, d2) of two integer directions.
inline int Cross(const ADT::TIntPoint& d1, const ADT::TIntPoint& d2) {
  const std::int64_t c = std::int64_t{d1.x} * d2.y - std::int64_t{d1.y} * d2.x;
  return (c > 0) - (c < 0);
}

// Meeting of the closed integer segments a0-a1 and b0-b1: 0 none, 1 one point (written), -1
// collinear overlap (nothing written).
int IntersectSegments(const ADT::TIntPoint& a0, const ADT::TIntPoint& a1, const ADT::TIntPoint& b0,
                      const ADT::TIntPoint& b1, TExactPoint* point);

// The same predicates on the big-integer points of the geometry library: thin adapters over
// ADT's exact point and segment code, used as the reference.
namespace BigPath {
int CompareVertices(const TRatPoint& a, const TRatPoint& b);
int SideOfLine(const ADT::TIntPoint& a, const ADT::TIntPoint& d, const TRatPoint& p);
int IntersectSegments(const ADT::TIntPoint& a0, const ADT::TIntPoint& a1, const ADT::TIntPoint& b0,
                      const ADT::TIntPoint& b1, TRatPoint* point);
// Sign of (p2 - p4) x (p3 - p1); with p2 = p3 the turn p1 -> p2 -> p4.
int Orientation(const TRatPoint& p1, const TRatPoint& p2, const TRatPoint& p3, const TRatPoint& p4);
// x of the segment's line at y = p.y (dy != 0).
ADT::TRational CrossingAtY(const ADT::TIntSegment& s, const ADT::TIntPoint& p);
bool SegmentMeetsBox(const ADT::TIntSegment& s, const ADT::TIntBox& box);
}  // namespace BigPath

// A signed 192-bit value hi * 2^64 + lo, for comparing products of 128-bit values and 64-bit
// factors exactly. Each operation's result must fit (the callers' bounds say so).
struct TWide {
  int128 hi = 0;
  std::uint64_t lo = 0;

  static TWide Of(int128 v) { return {v >> 64, static_cast<std::uint64_t>(v)}; }
  friend TWide operator+(const TWide& a, const TWide& b) {
    const std::uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo ? 1 : 0), lo};
  }
  friend TWide operator-(const TWide& a) {
    const std::uint64_t lo = ~a.lo + 1;
    return {~a.hi + (lo == 0 ? 1 : 0), lo};
  }
};
// a b for b >= 0.
inline TWide MulWide(int128 a, std::int64_t b) {
  const int128 ah = a >> 64;  // floor division by 2^64
  const auto al = static_cast<std::uint64_t>(a);
  const unsigned __int128 low = static_cast<unsigned __int128>(al) * static_cast<std::uint64_t>(b);
  const int128 high = ah * b + static_cast<int128>(low >> 64);
  return {high, static_cast<std::uint64_t>(low)};
}
// a b for b >= 0 (a.hi b must fit in 128 bits).
inline TWide MulWide(const TWide& a, std::int64_t b) {
  const unsigned __int128 low = static_cast<unsigned __int128>(a.lo) * static_cast<std::uint64_t>(b);
  return {a.hi * b + static_cast<int128>(low >> 64), static_cast<std::uint64_t>(low)};
}
inline int CompareWide(const TWide& a, const TWide& b) {
  if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  return 0;
}

// Exact rational numbers of the map's measures (areas), as numerator and positive denominator
// in big integers.
struct TExactArea {
  ADT::TBigInt numerator{0};
  ADT::TBigInt denominator{1};
};
// Twice the signed area of a closed ring of exact points, exactly.
TExactArea TwiceSignedArea(const TExactPoint* ring, std::size_t n);

}  // namespace GeoMapper
