// What the tests of the exact geometry share: rational points from integers, 128-bit reference
// values as big integers, and the text form of a value.
#pragma once

#include <ADT/RatPoint.h>
#include <ADT/Segment.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace adt_test {

using ADT::TBigInt;
using ADT::TIntPoint;
using ADT::TIntSegment;
using ADT::TRational;
using ADT::TRatPoint;
using ADT::TRatSegment;
using i128 = __int128;

// The rational point (x/w, y/w).
inline ADT::TRatPoint RP(std::int64_t x, std::int64_t y, std::int64_t w) {
  ADT::TRatPoint p;
  p.X = ADT::TBigInt::FromInt64(x);
  p.Y = ADT::TBigInt::FromInt64(y);
  p.W = ADT::TBigInt::FromInt64(w);
  return p;
}

template <class T>
std::string Text(const T& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

inline ADT::TBigInt Big128(i128 v) {
  using ADT::TBigInt;
  const bool negative = v < 0;
  unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  const TBigInt high = TBigInt::FromInt64(static_cast<std::int64_t>(m >> 64));
  const TBigInt low = TBigInt::ShiftLeft(TBigInt::FromInt64(static_cast<std::int64_t>((m >> 32) & 0xFFFFFFFF)), 32) +
                      TBigInt::FromInt64(static_cast<std::int64_t>(m & 0xFFFFFFFF));
  const TBigInt r = TBigInt::ShiftLeft(high, 64) + low;
  return negative ? r.Negate() : r;
}

// The rational point equals (x/w, y/w).
inline bool PointIs(const ADT::TRatPoint& p, i128 x, i128 y, i128 w = 1) {
  ADT::TRatPoint q;
  q.X = Big128(x);
  q.Y = Big128(y);
  q.W = Big128(w);
  return ADT::TRatPoint::CompareXY(p, q) == 0;
}

inline bool RationalIs(const ADT::TRational& r, std::int64_t n, std::int64_t d) {
  return ADT::TRational::Compare(r, ADT::TRational(ADT::TBigInt::FromInt64(n), ADT::TBigInt::FromInt64(d))) == 0;
}

inline int Sign(i128 v) { return (v > 0) - (v < 0); }

// The same point written with a weight k (possibly negative).
inline ADT::TRatPoint Scaled(const ADT::TIntPoint& p, std::int64_t k) { return RP(p.x * k, p.y * k, k); }

}  // namespace adt_test
