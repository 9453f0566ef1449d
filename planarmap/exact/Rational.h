// Rational helpers of the exact geometry on the geometry library's big-integer types: results
// stay unreduced while the denominator fits in two 32-bit words and are reduced once it grows
// longer; comparisons never depend on reduction.
#pragma once

#include <ADT/BigInt.h>
#include <ADT/RatPoint.h>

#include <cstdint>
#include <iosfwd>

namespace GeoMapper {

// A chain vertex as the geometry code reads it: at most one of the two points is set.
struct TVertexRef {
  const ADT::TIntPoint* ip = nullptr;
  const ADT::TRatPoint* rp = nullptr;
  // The Euclidean distance to another vertex, in doubles from the exact differences (0 where
  // either reference has no point).
  double DistanceTo(const TVertexRef& other) const;
  // The coordinates of the integer point, or of the exact point taken to the nearest integer
  // (floor(v + 1/2)); 0 for a reference without point.
  std::int32_t X() const;
  std::int32_t Y() const;
};

namespace Rational {
ADT::TRational Quotient(const ADT::TRational& x, const ADT::TRational& y);
ADT::TRational Product(const ADT::TRational& x, const ADT::TRational& y);
// Same denominators (same big integer): numerators subtracted, not reduced.
ADT::TRational Difference(const ADT::TRational& x, const ADT::TRational& y);
// Same denominators: the denominator kept.
ADT::TRational Sum(const ADT::TRational& x, const ADT::TRational& y);
bool IsEqual(const ADT::TRational& a, const ADT::TRational& b);
bool EqualsInt(const ADT::TRational& r, const ADT::TBigInt& n);
// (n r.den - r.num) / r.den, not reduced.
ADT::TRational IntMinus(const ADT::TBigInt& n, const ADT::TRational& r);
// The point (x, y): (x.num, y.num, x.den) for equal denominators, else over the product.
ADT::TRatPoint PointFromRationals(const ADT::TRational& x, const ADT::TRational& y);
// x and y of a vertex (0 for a reference without point).
ADT::TRational X(const TVertexRef& v);
ADT::TRational Y(const TVertexRef& v);
// Exact squared distance of two vertices.
ADT::TRational SquaredDistance(const TVertexRef& a, const TVertexRef& b);
}  // namespace Rational

// "(" x/800 - 390 "," -y/800 - 170 ")": a vertex in the coordinates of a debug plot.
std::ostream& PrintPlotPoint(std::ostream& os, const TVertexRef& v);

}  // namespace GeoMapper
