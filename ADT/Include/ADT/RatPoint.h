// Rational points (X/W, Y/W) and the exact predicates and constructions on integer and rational
// points. Predicates answer -1, 0 or 1 exactly (y axis up, +1 counter-clockwise); none uses a
// tolerance. Points that may be of either kind are passed as a pair of pointers: the integer
// pointer is used when it is set, the rational one otherwise.
#pragma once

#include <ADT/BigInt.h>
#include <ADT/Point.h>

#include <cstdint>
#include <iosfwd>

namespace ADT {

class TRatPoint {
 public:
  TBigInt X;
  TBigInt Y;
  TBigInt W;

  // The origin (0, 0, 1).
  TRatPoint() : X(), Y(), W(1) {}
  // Copies; reduced when W is longer than one word.
  TRatPoint(const TBigInt& x, const TBigInt& y, const TBigInt& w);
  TRatPoint(TBigInt&& x, TBigInt&& y, TBigInt&& w);
  explicit TRatPoint(const TIntPoint& p) : X(p.x), Y(p.y), W(1) {}

  // Order x first, then y: sign of (a - b).
  static int CompareXY(const TRatPoint& a, const TRatPoint& b);
  // Sign of cross(p3 - p1, p4 - p2).
  static int Turn(const TRatPoint& p1, const TRatPoint& p2, const TRatPoint& p3,
                  const TRatPoint& p4);
  // Sign of cross(a - p, b - p).
  static int Orientation(const TRatPoint& p, const TRatPoint& a, const TRatPoint& b);

  // Signs of Round(Y/W) - q.y and Round(X/W) - q.x, with Round(v) = floor(v + 1/2).
  int CompareRoundedY(const TIntPoint& q) const;
  int CompareRoundedX(const TIntPoint& q) const;
  // 0 exactly when the grid point nearest to this point is q (y decides first).
  int CompareRounded(const TIntPoint& q) const;

  TRational XRational() const { return TRational(X, W); }
  TRational YRational() const { return TRational(Y, W); }

  // Divides X, Y and W by their common divisor (W keeps its sign).
  void Reduce();
  static TRatPoint Add(const TRatPoint& p, const TRatPoint& q);
  static TRatPoint Subtract(const TRatPoint& p, const TRatPoint& q);
  static TRational Cross(const TRatPoint& a, const TRatPoint& b);
  static TRational Dot(const TRatPoint& a, const TRatPoint& b);
  // The grid point nearest to this point (low 32 bits of each rounded coordinate).
  TIntPoint RoundToIntPoint() const;
  // Moves a point whose denominator exceeds n to the nearest point of the grid of spacing 1/n.
  void RoundToDenominator(std::int32_t n);

  // (x/w, y/w) of three rationals.
  static TRatPoint FromRationalTriple(const TRational& x, const TRational& y, const TRational& w);
  // (x, y) of two rationals.
  static void FromRationals(TRatPoint& destination, const TRational& x, const TRational& y);
  // Same X, Y, W fields (sign, length and words).
  static bool Identical(const TRatPoint& a, const TRatPoint& b);
};

// Writes "(X,Y,W)" in decimal.
std::ostream& operator<<(std::ostream& os, const TRatPoint& p);

// Order comparisons, each the sign of (first - second). Pointer-pair forms and the four
// typed members.
int ComparePoints(const TIntPoint* i1, const TRatPoint* r1, const TIntPoint* i2,
                  const TRatPoint* r2);  // y first, then x
int CompareY(const TIntPoint* i1, const TRatPoint* r1, const TIntPoint* i2, const TRatPoint* r2);
int CompareX(const TIntPoint* i1, const TRatPoint* r1, const TIntPoint* i2, const TRatPoint* r2);
int CompareYWith(const TIntPoint* i, const TRatPoint* r, std::int32_t v);
int CompareXWith(const TIntPoint* i, const TRatPoint* r, std::int32_t v);

int ComparePoints(const TIntPoint& a, const TIntPoint& b);
int ComparePoints(const TIntPoint& a, const TRatPoint& b);
int ComparePoints(const TRatPoint& a, const TIntPoint& b);
int ComparePoints(const TRatPoint& a, const TRatPoint& b);
int CompareY(const TIntPoint& a, const TIntPoint& b);
int CompareY(const TIntPoint& a, const TRatPoint& b);
int CompareY(const TRatPoint& a, const TIntPoint& b);
int CompareY(const TRatPoint& a, const TRatPoint& b);
int CompareX(const TIntPoint& a, const TIntPoint& b);
int CompareX(const TIntPoint& a, const TRatPoint& b);
int CompareX(const TRatPoint& a, const TIntPoint& b);
int CompareX(const TRatPoint& a, const TRatPoint& b);
int CompareYWith(const TIntPoint& p, std::int32_t v);
int CompareYWith(const TRatPoint& p, std::int32_t v);
int CompareXWith(const TIntPoint& p, std::int32_t v);
int CompareXWith(const TRatPoint& p, std::int32_t v);

// Sign of cross(P3 - P1, P4 - P2); with P2 = P3 = B the turn of the path P1 -> B -> P4.
int Turn(const TIntPoint* i1, const TRatPoint* r1, const TIntPoint* i2, const TRatPoint* r2,
         const TIntPoint* i3, const TRatPoint* r3, const TIntPoint* i4, const TRatPoint* r4);

// a.x b.y - a.y b.x as a rational (integer pointer wins).
TRational Cross(const TIntPoint* ia, const TRatPoint* ra, const TIntPoint* ib,
                const TRatPoint* rb);
// a + t (b - a); here the rational pointer wins when set.
TRatPoint InterpolatePoints(const TIntPoint* ia, const TRatPoint* ra, const TIntPoint* ib,
                            const TRatPoint* rb, const TRational& t);

}  // namespace ADT
