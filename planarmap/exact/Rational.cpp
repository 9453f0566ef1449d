/*
 * Adds, subtracts, multiplies, divides and compares big-integer fractions, and measures distances
 * between vertices with them. A vertex reference first becomes two fractions through X and Y;
 * Difference, Square and AddInPlace then turn a pair of vertices into an exact squared distance.
 * DistanceTo instead converts the exact differences to double at the very end and hands them to
 * Hypot. Sums and differences test for identical denominators first, which spares the cross
 * products. No state is kept between calls.
 */
#include "exact/Rational.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace GeoMapper::Rational {

namespace {
using ADT::TBigInt;
using ADT::TRational;

// Built and reduced when the denominator is longer than two words (the library's own rule).
TRational Make(const TBigInt& n, const TBigInt& d) { return TRational(n, d); }
}  // namespace

TRational Quotient(const TRational& x, const TRational& y) {
  // (1/2) / (3/4) becomes 4/6. The numerator of y lands in the denominator, so y must not be zero,
  // and a negative y passes its sign there.
  return Make(x.Numerator() * y.Denominator(), x.Denominator() * y.Numerator());
}

TRational Product(const TRational& x, const TRational& y) {
  return Make(x.Numerator() * y.Numerator(), x.Denominator() * y.Denominator());
}

TRational Difference(const TRational& x, const TRational& y) {
  // Identical looks at the stored integers, not at the values: 5/6 - 1/6 gives 4/6 here, while 1/2
  // - 2/4 takes the general path below.
  if (TBigInt::Identical(x.Denominator(), y.Denominator())) {
    TRational r;
    r.Numerator() = x.Numerator() - y.Numerator();
    r.Denominator() = x.Denominator();
    return r;
  }
  return Make(x.Numerator() * y.Denominator() - y.Numerator() * x.Denominator(), x.Denominator() * y.Denominator());
}

TRational Sum(const TRational& x, const TRational& y) {
  if (TBigInt::Identical(x.Denominator(), y.Denominator())) {
    TRational r;
    r.Numerator() = x.Numerator() + y.Numerator();
    r.Denominator() = x.Denominator();
    return r;
  }
  return Make(x.Numerator() * y.Denominator() + y.Numerator() * x.Denominator(), x.Denominator() * y.Denominator());
}

bool IsEqual(const TRational& a, const TRational& b) {
  // Cross products make the test independent of reduction: 1/2 and 2/4 both give 4. They also
  // match 1/-2 with -1/2, since both products are then 2.
  TBigInt l = a.Numerator() * b.Denominator(), r = b.Numerator() * a.Denominator();
  // A zero may carry either sign field; compare values, not fields, for zero.
  if (l.IsZero() && r.IsZero()) return true;
  return TBigInt::Identical(l, r);
}

bool EqualsInt(const TRational& r, const TBigInt& n) {
  const TBigInt l = n * r.Denominator();
  if (l.IsZero() && r.Numerator().IsZero()) return true;
  return TBigInt::Identical(r.Numerator(), l);
}

TRational IntMinus(const TBigInt& n, const TRational& r) {
  TRational out;
  // 2 - 1/3 gives (6 - 1)/3 = 5/3. Adding a multiple of the denominator creates no new common
  // factor, so a reduced r gives a reduced result.
  out.Numerator() = n * r.Denominator() - r.Numerator();
  out.Denominator() = r.Denominator();
  return out;
}

ADT::TRatPoint PointFromRationals(const TRational& x, const TRational& y) {
  if (TBigInt::Identical(x.Denominator(), y.Denominator())) {
    return ADT::TRatPoint(x.Numerator(), y.Numerator(), x.Denominator());
  }
  // Each numerator is scaled by the other denominator to share one W: x = 1/2 and y = 1/3 become
  // (3, 2, 6).
  return ADT::TRatPoint(x.Numerator() * y.Denominator(), y.Numerator() * x.Denominator(),
                        x.Denominator() * y.Denominator());
}

TRational X(const TVertexRef& v) {
  if (v.ip != nullptr) return TRational(TBigInt(v.ip->x), TBigInt(1));
  if (v.rp != nullptr) return TRational(v.rp->X, v.rp->W);
  return TRational(TBigInt(0), TBigInt(1));
}

TRational Y(const TVertexRef& v) {
  if (v.ip != nullptr) return TRational(TBigInt(v.ip->y), TBigInt(1));
  if (v.rp != nullptr) return TRational(v.rp->Y, v.rp->W);
  return TRational(TBigInt(0), TBigInt(1));
}

namespace {
// d^2 by numerator and denominator times themselves (reduced past two words).
TRational Square(const TRational& d) { return Make(d.Numerator() * d.Numerator(), d.Denominator() * d.Denominator()); }
}  // namespace

TRational SquaredDistance(const TVertexRef& a, const TVertexRef& b) {
  if (a.ip != nullptr && b.ip != nullptr) {
    // Widened before subtracting, because the difference of two 32-bit coordinates can need 33
    // bits.
    const TBigInt dy = TBigInt::FromInt64(static_cast<std::int64_t>(b.ip->y) - a.ip->y);
    const TBigInt dx = TBigInt::FromInt64(static_cast<std::int64_t>(b.ip->x) - a.ip->x);
    return TRational(dy * dy + dx * dx, TBigInt(1));
  }
  TRational d = Square(Difference(Y(b), Y(a)));
  AddInPlace(d, Square(Difference(X(b), X(a))));
  return d;
}

TRational SquaredDistanceTo(const TVertexRef& v, const ADT::TRatPoint& p) {
  TRational d = Square(Difference(X(v), p.XRational()));
  AddInPlace(d, Square(Difference(Y(v), p.YRational())));
  return d;
}

TRational Negate(const TRational& r) {
  TRational out;
  out.Numerator() = r.Numerator().Negate();
  out.Denominator() = r.Denominator();
  return out;
}

void SubtractInPlace(TRational& r, const TRational& s) {
  // Without this exit the path below would leave 0 over the old denominator instead of 0/1.
  if (&r == &s) {
    r = TRational();
    return;
  }
  if (TBigInt::Identical(r.Denominator(), s.Denominator())) {
    r.Numerator() = r.Numerator() - s.Numerator();
    return;
  }
  r = Make(r.Numerator() * s.Denominator() - s.Numerator() * r.Denominator(), r.Denominator() * s.Denominator());
}

void MultiplyInPlace(TRational& r, const TRational& s) {
  // The right side is complete before r is written, so passing the same object twice squares it.
  r = Make(r.Numerator() * s.Numerator(), r.Denominator() * s.Denominator());
}

void AddInPlace(TRational& r, const TRational& s) {
  if (&r == &s) {
    r.Numerator() = TBigInt::Twice(r.Numerator());
    return;
  }
  if (TBigInt::Identical(r.Denominator(), s.Denominator())) {
    r.Numerator() = r.Numerator() + s.Numerator();
    // Unlike Sum, this path also reduces a kept denominator once it is longer than two words, so
    // repeated adding does not carry common factors along.
    if (r.Denominator().Length() > 2) r.Reduce();
    return;
  }
  r = Make(r.Numerator() * s.Denominator() + s.Numerator() * r.Denominator(), r.Denominator() * s.Denominator());
}

TRational PlusInt(const TRational& r, const TBigInt& b) {
  TRational out;
  out.Numerator() = r.Numerator() + b * r.Denominator();
  out.Denominator() = r.Denominator();
  return out;
}

TRational Dx(const ADT::TRatSegment& s) { return Difference(XOfQ(s), XOfP(s)); }
TRational Dy(const ADT::TRatSegment& s) { return Difference(YOfQ(s), YOfP(s)); }

}  // namespace GeoMapper::Rational

namespace GeoMapper {

double Hypot(double a, double b) {
  double p = std::max(std::fabs(a), std::fabs(b));
  double q = std::min(std::fabs(a), std::fabs(b));
  // The larger magnitude is 0 just when both are, and the loop would divide by it.
  if (p == 0) return q;
  // Each round keeps p^2 + q^2 while shrinking q, so p approaches the length. For (3, 4), p goes
  // 4, 4.9863, 4.999999. Squaring the ratio q/p, at most 1, avoids overflow.
  for (int i = 0; i < 4; ++i) {
    const double r = (q / p) * (q / p);
    const double s = r / (4 + r);
    p = p + 2 * s * p;
    q = q * s;
  }
  return p;
}

std::ostream& PrintPlotPoint(std::ostream& os, const TVertexRef& v) {
  // The y axis is flipped: the vertex (800, 800) prints as (-389,-171).
  const double x = Rational::X(v).ToDouble(), y = Rational::Y(v).ToDouble();
  return os << "(" << x / 800 - 390 << "," << -y / 800 - 170 << ")";
}

std::int32_t TVertexRef::X() const {
  if (ip != nullptr) return ip->x;
  return rp != nullptr ? rp->RoundToIntPoint().x : 0;
}

std::int32_t TVertexRef::Y() const {
  if (ip != nullptr) return ip->y;
  return rp != nullptr ? rp->RoundToIntPoint().y : 0;
}

ADT::TRational TVertexRef::YRational() const { return Rational::Y(*this); }

double TVertexRef::DistanceTo(const TVertexRef& other) const {
  // X and Y read a reference without point as 0/1, which would otherwise yield the distance to the
  // origin.
  if ((ip == nullptr && rp == nullptr) || (other.ip == nullptr && other.rp == nullptr)) return 0;
  // Subtracting before the conversion keeps small differences between large coordinates that
  // separate doubles could lose.
  const double dx = ADT::TRational::Subtract(Rational::X(*this), Rational::X(other)).ToDouble();
  const double dy = ADT::TRational::Subtract(Rational::Y(*this), Rational::Y(other)).ToDouble();
  return Hypot(dx, dy);
}

}  // namespace GeoMapper
