// Rational helpers of the exact geometry on the geometry library's big-integer types: results
// stay unreduced while the denominator fits in two 32-bit words and are reduced once it grows
// longer; comparisons never depend on reduction.
#pragma once

#include <ADT/BigInt.h>
#include <ADT/RatPoint.h>
#include <ADT/Segment.h>

#include <cstdint>
#include <iosfwd>

namespace GeoMapper {

// The length of (a, b) without overflow: four rounds of the Moler-Morrison iteration on |a|
// and |b| (the smaller when the larger is 0).
double Hypot(double a, double b);

// A chain vertex as the geometry code reads it: at most one of the two points is set.
struct TVertexRef {
  const ADT::TIntPoint* ip = nullptr;
  const ADT::TRatPoint* rp = nullptr;
  // The Euclidean distance to another vertex, in doubles from the exact differences (0 where
  // either reference has no point).
  double DistanceTo(const TVertexRef& other) const;
  static double Distance(const TVertexRef& a, const TVertexRef& b) { return a.DistanceTo(b); }
  // y as a rational: an integer y over 1, Y/W of an exact point, 0/1 without point.
  ADT::TRational YRational() const;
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
// Exact squared distance of two vertices: two integer points from their 32-bit differences
// widened, over 1; otherwise from the rational forms of both.
ADT::TRational SquaredDistance(const TVertexRef& a, const TVertexRef& b);
// (x(v) - X/W)^2 + (y(v) - Y/W)^2 exactly.
ADT::TRational SquaredDistanceTo(const TVertexRef& v, const ADT::TRatPoint& p);

// -r.num / r.den.
ADT::TRational Negate(const ADT::TRational& r);
// -1, 0 or 1 by the cross products, negated when the denominators' signs multiply to a
// non-positive value.
inline int Compare(const ADT::TRational& a, const ADT::TRational& b) { return ADT::TRational::Compare(a, b); }
// In place, r and s may be the same object: r - r gives 0/1, r / r gives 1/1 (also for 0/1),
// r + r doubles the numerator. Equal denominators (same sign and words) keep the denominator
// unreduced; otherwise the result is reduced once its denominator is longer than two words.
void SubtractInPlace(ADT::TRational& r, const ADT::TRational& s);
inline void DivideInPlace(ADT::TRational& r, const ADT::TRational& s) { r.DivideInPlace(s); }
void MultiplyInPlace(ADT::TRational& r, const ADT::TRational& s);
void AddInPlace(ADT::TRational& r, const ADT::TRational& s);
// r - b and r + b over r's denominator, not reduced.
inline ADT::TRational MinusInt(const ADT::TRational& r, const ADT::TBigInt& b) {
  return ADT::TRational::SubtractInt(r, b);
}
ADT::TRational PlusInt(const ADT::TRational& r, const ADT::TBigInt& b);
// 2v (zero stays zero, one gives two without arithmetic).
inline ADT::TBigInt Twice(const ADT::TBigInt& v) { return ADT::TBigInt::Twice(v); }

// An exact segment: P its start, Q its end. Coordinates as X/W and Y/W (not reduced) and the
// differences x(Q) - x(P), y(Q) - y(P) by Difference.
inline ADT::TRational XOfP(const ADT::TRatSegment& s) { return s.Start().XRational(); }
inline ADT::TRational XOfQ(const ADT::TRatSegment& s) { return s.End().XRational(); }
inline ADT::TRational YOfP(const ADT::TRatSegment& s) { return s.Start().YRational(); }
inline ADT::TRational YOfQ(const ADT::TRatSegment& s) { return s.End().YRational(); }
ADT::TRational Dx(const ADT::TRatSegment& s);
ADT::TRational Dy(const ADT::TRatSegment& s);
}  // namespace Rational

// "(" x/800 - 390 "," -y/800 - 170 ")": a vertex in the coordinates of a debug plot.
std::ostream& PrintPlotPoint(std::ostream& os, const TVertexRef& v);

}  // namespace GeoMapper
