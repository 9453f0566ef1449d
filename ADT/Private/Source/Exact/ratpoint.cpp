// Exact predicates and constructions on integer and rational points.
#include <ADT/RatPoint.h>

#include <ostream>
#include <utility>

namespace ADT {

namespace {

// One point argument: the integer pointer wins when set.
struct TPointArg {
  // At least one of the two pointers must be set, because the helpers below dereference r whenever
  // i is null.
  const TIntPoint* i;
  const TRatPoint* r;
};

int CompareInt(std::int32_t a, std::int32_t b) { return (a > b) - (a < b); }

// Sign of (c1 / w1 - c2 / w2) by cross-multiplication.
int CompareRatRat(const TBigInt& c1, const TBigInt& w1, const TBigInt& c2, const TBigInt& w2) {
  // Multiplying both fractions by w1 * w2 avoids division but reverses the order when that product
  // is negative, hence the flip below. For 1/-2 against 1/3 this compares 3 with -2, which is
  // positive, and the negative product turns it into "less". Both denominators must be nonzero for
  // the answer to mean anything.
  const int c = TBigInt::Compare(c1 * w2, c2 * w1);
  return w1.Signum() * w2.Signum() > 0 ? c : -c;
}

// Sign of (c1 / w1 - v).
int CompareRatInt(const TBigInt& c1, const TBigInt& w1, std::int32_t v) {
  // Same flip for a negative denominator: -3/-2 against 1 compares -3 with -2, giving "less", and
  // the sign of w1 corrects it to "greater".
  const int c = TBigInt::Compare(c1, TBigInt(v) * w1);
  return w1.Signum() > 0 ? c : -c;
}

// A difference a - b of two points, scaled so that it is integral, with the sign factor that
// undoes the scaling's sign.
struct TScaledDiff {
  TBigInt x;
  TBigInt y;
  // Sign of the scale applied to x and y; it is 0 when a rational operand has W = 0, which makes
  // CrossSign return 0.
  int factor;
};

TScaledDiff Diff(TPointArg a, TPointArg b) {
  if (a.i != nullptr && b.i != nullptr) {
    // Widened to 64 bits first, since the difference of two 32-bit values may not fit in 32 bits.
    return {TBigInt::FromInt64(std::int64_t{a.i->x} - b.i->x),
            TBigInt::FromInt64(std::int64_t{a.i->y} - b.i->y), 1};
  }
  if (a.i != nullptr) {
    const TRatPoint& B = *b.r;
    // Both components are multiplied by the same B.W, so the direction survives up to the sign
    // kept in factor.
    return {TBigInt(a.i->x) * B.W - B.X, TBigInt(a.i->y) * B.W - B.Y, B.W.Signum()};
  }
  if (b.i != nullptr) {
    const TRatPoint& A = *a.r;
    return {A.X - TBigInt(b.i->x) * A.W, A.Y - TBigInt(b.i->y) * A.W, A.W.Signum()};
  }
  const TRatPoint& A = *a.r;
  const TRatPoint& B = *b.r;
  return {A.X * B.W - B.X * A.W, A.Y * B.W - B.Y * A.W, A.W.Signum() * B.W.Signum()};
}

int CrossSign(const TScaledDiff& d1, const TScaledDiff& d2) {
  // The two scales multiply into the cross product, so only their signs are needed to recover the
  // sign of the unscaled one.
  return TBigInt::Compare(d1.x * d2.y, d1.y * d2.x) * d1.factor * d2.factor;
}

int CompareCoord(TPointArg a, TPointArg b, bool y) {
  if (a.i != nullptr && b.i != nullptr) {
    return y ? CompareInt(a.i->y, b.i->y) : CompareInt(a.i->x, b.i->x);
  }
  if (a.i != nullptr) {
    // CompareRatInt takes the rational operand first, so the operands are swapped and the result
    // negated.
    return -CompareRatInt(y ? b.r->Y : b.r->X, b.r->W, y ? a.i->y : a.i->x);
  }
  if (b.i != nullptr) return CompareRatInt(y ? a.r->Y : a.r->X, a.r->W, y ? b.i->y : b.i->x);
  return CompareRatRat(y ? a.r->Y : a.r->X, a.r->W, y ? b.r->Y : b.r->X, b.r->W);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TRatPoint::TRatPoint(const TBigInt& x, const TBigInt& y, const TBigInt& w) : X(x), Y(y), W(w) {
  // Points with a shorter W keep their common factors, so equal points may hold different triples.
  // Compare by value with CompareXY, not with Identical.
  if (W.Length() > 1) Reduce();
}

TRatPoint::TRatPoint(TBigInt&& x, TBigInt&& y, TBigInt&& w)
    : X(std::move(x)), Y(std::move(y)), W(std::move(w)) {
  // Reduce has to work on the members, because the arguments have been moved from by now.
  if (W.Length() > 1) Reduce();
}

int TRatPoint::CompareXY(const TRatPoint& a, const TRatPoint& b) {
  // Orders by x and then y, the reverse of the free ComparePoints functions, so a sequence sorted
  // with one is not sorted for the other.
  const int c = CompareRatRat(a.X, a.W, b.X, b.W);
  return c != 0 ? c : CompareRatRat(a.Y, a.W, b.Y, b.W);
}

int TRatPoint::Turn(const TRatPoint& p1, const TRatPoint& p2, const TRatPoint& p3,
                    const TRatPoint& p4) {
  // The sign is that of cross(p3 - p1, p4 - p2). With p1 = p2 = (0,0), p3 = (1,0) and p4 = (0,1)
  // the differences are (0,-1) and (1,0), and the result is positive.
  return CrossSign(Diff({nullptr, &p2}, {nullptr, &p4}), Diff({nullptr, &p3}, {nullptr, &p1}));
}

int TRatPoint::Orientation(const TRatPoint& p, const TRatPoint& a, const TRatPoint& b) {
  // (A - P) and (B - P) scaled by W_A W_P and W_B W_P; W_P enters squared.
  const TScaledDiff da{a.X * p.W - p.X * a.W, a.Y * p.W - p.Y * a.W, 1};
  // The squared W_P cannot change the sign, so only the signs of W_A and W_B are applied below. P
  // = (0,0), A = (1,0), B = (0,1) gives a positive result: P lies to the left of A to B.
  const TScaledDiff db{b.X * p.W - p.X * b.W, b.Y * p.W - p.Y * b.W, 1};
  return TBigInt::Compare(da.x * db.y, da.y * db.x) * a.W.Signum() * b.W.Signum();
}

int TRatPoint::CompareRoundedY(const TIntPoint& q) const {
  return TRational(Y, W).CompareRounded(TBigInt(q.y));
}

int TRatPoint::CompareRoundedX(const TIntPoint& q) const {
  return TRational(X, W).CompareRounded(TBigInt(q.x));
}

int TRatPoint::CompareRounded(const TIntPoint& q) const {
  // Rounded y decides first and x only breaks ties, the same order as in ComparePoints.
  const int c = CompareRoundedY(q);
  return c != 0 ? c : CompareRoundedX(q);
}

void TRatPoint::Reduce() {
  // Dividing all three by one common divisor leaves X / W and Y / W unchanged.
  const TBigInt g = TBigInt::Gcd3(X, Y, W);
  if (g.IsExactlyOne()) return;
  X = TBigInt::Divide(X, g);
  Y = TBigInt::Divide(Y, g);
  W = TBigInt::Divide(W, g);
}

TRatPoint TRatPoint::Add(const TRatPoint& p, const TRatPoint& q) {
  // With equal denominators the numerators add directly and W does not grow. The explicit copy of
  // W makes all three arguments temporaries, so the moving constructor is chosen.
  if (TBigInt::Identical(p.W, q.W)) return TRatPoint(p.X + q.X, p.Y + q.Y, TBigInt(p.W));
  // For example x = 1/2 plus x = 1/3 gives 1 * 3 + 1 * 2 = 5 over 6.
  return TRatPoint(p.X * q.W + q.X * p.W, p.Y * q.W + q.Y * p.W, p.W * q.W);
}

TRatPoint TRatPoint::Subtract(const TRatPoint& p, const TRatPoint& q) {
  if (TBigInt::Identical(p.W, q.W)) return TRatPoint(p.X - q.X, p.Y - q.Y, TBigInt(p.W));
  return TRatPoint(p.X * q.W - q.X * p.W, p.Y * q.W - q.Y * p.W, p.W * q.W);
}

TRational TRatPoint::Cross(const TRatPoint& a, const TRatPoint& b) {
  return TRational(a.X * b.Y - a.Y * b.X, a.W * b.W);
}

TRational TRatPoint::Dot(const TRatPoint& a, const TRatPoint& b) {
  return TRational(a.X * b.X + a.Y * b.Y, a.W * b.W);
}

TIntPoint TRatPoint::RoundToIntPoint() const {
  return {TRational(X, W).Round().ToInt(), TRational(Y, W).Round().ToInt()};
}

void TRatPoint::RoundToDenominator(std::int32_t n) {
  if (n == 0) return;
  const TBigInt bn(n);
  const bool change = W.Signum() > 0 ? TBigInt::Less(bn, W) : TBigInt::Less(W, bn);
  if (!change) return;
  // Both coordinates are rounded against the old W before any member is overwritten. With X = 5, W
  // = 7 and n = 3, 15/7 rounds to 2 and the coordinate becomes 2/3. The members are assigned
  // directly, so Reduce does not run on the result.
  TBigInt x = TRational(X * bn, W).Round();
  TBigInt y = TRational(Y * bn, W).Round();
  X = std::move(x);
  Y = std::move(y);
  W = bn;
}

TRatPoint TRatPoint::FromRationalTriple(const TRational& x, const TRational& y,
                                        const TRational& w) {
  // The triple stands for the point (x / w, y / w), so a denominator shared by all three cancels.
  if (TBigInt::Identical(x.Denominator(), y.Denominator()) &&
      TBigInt::Identical(x.Denominator(), w.Denominator())) {
    return TRatPoint(x.Numerator(), y.Numerator(), w.Numerator());
  }
  // Everything is multiplied by the product of the three denominators. For x = 1/2, y = 1/3, w =
  // 1/5 this gives (15, 10, 6), that is 5/2 and 5/3.
  return TRatPoint(x.Numerator() * y.Denominator() * w.Denominator(),
                   y.Numerator() * x.Denominator() * w.Denominator(),
                   w.Numerator() * x.Denominator() * y.Denominator());
}

void TRatPoint::FromRationals(TRatPoint& destination, const TRational& x, const TRational& y) {
  if (TBigInt::Identical(x.Denominator(), y.Denominator())) {
    destination = TRatPoint(x.Numerator(), y.Numerator(), x.Denominator());
  } else {
    // For x = 1/2 and y = 1/3 this gives (3, 2, 6).
    destination = TRatPoint(x.Numerator() * y.Denominator(), y.Numerator() * x.Denominator(),
                            x.Denominator() * y.Denominator());
  }
}

bool TRatPoint::Identical(const TRatPoint& a, const TRatPoint& b) {
  // Compares representations, not positions: a triple and its negated copy name the same point and
  // are equal under CompareXY, yet differ here.
  return TBigInt::Identical(a.X, b.X) && TBigInt::Identical(a.Y, b.Y) &&
         TBigInt::Identical(a.W, b.W);
}

std::ostream& operator<<(std::ostream& os, const TRatPoint& p) {
  return os << '(' << p.X << ',' << p.Y << ',' << p.W << ')';
}

// ---------------------------------------------------------------------------------------------
// Comparison families

int ComparePoints(const TIntPoint* i1, const TRatPoint* r1, const TIntPoint* i2,
                  const TRatPoint* r2) {
  // y is the major key, so (9,1) sorts before (0,2).
  const int c = CompareCoord({i1, r1}, {i2, r2}, true);
  return c != 0 ? c : CompareCoord({i1, r1}, {i2, r2}, false);
}
int CompareY(const TIntPoint* i1, const TRatPoint* r1, const TIntPoint* i2, const TRatPoint* r2) {
  return CompareCoord({i1, r1}, {i2, r2}, true);
}
int CompareX(const TIntPoint* i1, const TRatPoint* r1, const TIntPoint* i2, const TRatPoint* r2) {
  return CompareCoord({i1, r1}, {i2, r2}, false);
}
int CompareYWith(const TIntPoint* i, const TRatPoint* r, std::int32_t v) {
  // The integer pointer wins here too; r must be set when i is null.
  return i != nullptr ? CompareInt(i->y, v) : CompareRatInt(r->Y, r->W, v);
}
int CompareXWith(const TIntPoint* i, const TRatPoint* r, std::int32_t v) {
  return i != nullptr ? CompareInt(i->x, v) : CompareRatInt(r->X, r->W, v);
}

int ComparePoints(const TIntPoint& a, const TIntPoint& b) {
  return ComparePoints(&a, nullptr, &b, nullptr);
}
int ComparePoints(const TIntPoint& a, const TRatPoint& b) {
  return ComparePoints(&a, nullptr, nullptr, &b);
}
int ComparePoints(const TRatPoint& a, const TIntPoint& b) {
  return ComparePoints(nullptr, &a, &b, nullptr);
}
int ComparePoints(const TRatPoint& a, const TRatPoint& b) {
  return ComparePoints(nullptr, &a, nullptr, &b);
}
int CompareY(const TIntPoint& a, const TIntPoint& b) { return CompareInt(a.y, b.y); }
int CompareY(const TIntPoint& a, const TRatPoint& b) { return CompareY(&a, nullptr, nullptr, &b); }
int CompareY(const TRatPoint& a, const TIntPoint& b) { return CompareY(nullptr, &a, &b, nullptr); }
int CompareY(const TRatPoint& a, const TRatPoint& b) { return CompareY(nullptr, &a, nullptr, &b); }
int CompareX(const TIntPoint& a, const TIntPoint& b) { return CompareInt(a.x, b.x); }
int CompareX(const TIntPoint& a, const TRatPoint& b) { return CompareX(&a, nullptr, nullptr, &b); }
int CompareX(const TRatPoint& a, const TIntPoint& b) { return CompareX(nullptr, &a, &b, nullptr); }
int CompareX(const TRatPoint& a, const TRatPoint& b) { return CompareX(nullptr, &a, nullptr, &b); }
int CompareYWith(const TIntPoint& p, std::int32_t v) { return CompareInt(p.y, v); }
int CompareYWith(const TRatPoint& p, std::int32_t v) { return CompareRatInt(p.Y, p.W, v); }
int CompareXWith(const TIntPoint& p, std::int32_t v) { return CompareInt(p.x, v); }
int CompareXWith(const TRatPoint& p, std::int32_t v) { return CompareRatInt(p.X, p.W, v); }

int Turn(const TIntPoint* i1, const TRatPoint* r1, const TIntPoint* i2, const TRatPoint* r2,
         const TIntPoint* i3, const TRatPoint* r3, const TIntPoint* i4, const TRatPoint* r4) {
  // D1 = P2 - P4 and D2 = P3 - P1: sign(cross(P3 - P1, P4 - P2)) = sign(cross(D1, D2)).
  return CrossSign(Diff({i2, r2}, {i4, r4}), Diff({i3, r3}, {i1, r1}));
}

TRational Cross(const TIntPoint* ia, const TRatPoint* ra, const TIntPoint* ib,
                const TRatPoint* rb) {
  if (ia != nullptr && ib != nullptr) {
    return TRational(TBigInt(ia->x) * TBigInt(ib->y) - TBigInt(ia->y) * TBigInt(ib->x),
                     TBigInt::ONE);
  }
  if (ia != nullptr) {
    // An integer point counts as having W = 1, so the denominator is the other point's W alone.
    return TRational(TBigInt(ia->x) * rb->Y - TBigInt(ia->y) * rb->X, rb->W);
  }
  if (ib != nullptr) {
    return TRational(ra->X * TBigInt(ib->y) - ra->Y * TBigInt(ib->x), ra->W);
  }
  return TRatPoint::Cross(*ra, *rb);
}

TRatPoint InterpolatePoints(const TIntPoint* ia, const TRatPoint* ra, const TIntPoint* ib,
                            const TRatPoint* rb, const TRational& t) {
  const TBigInt& tn = t.Numerator();
  const TBigInt& td = t.Denominator();
  // With t = tn / td the result is ((td - tn) * a + tn * b) / td. For a = (0,0), b = (3,6) and t =
  // 1/3 the triple is (3, 6, 3), the point (1,2). t is not clamped, so values outside [0, 1]
  // extrapolate.
  const TBigInt rest = td - tn;
  if (ra == nullptr && rb == nullptr) {
    return TRatPoint(rest * TBigInt(ia->x) + tn * TBigInt(ib->x),
                     rest * TBigInt(ia->y) + tn * TBigInt(ib->y), TBigInt(td));
  }
  if (ra == nullptr) {
    // The integer end is multiplied by rb->W so that both terms share the denominator td * rb->W.
    return TRatPoint(rest * TBigInt(ia->x) * rb->W + tn * rb->X,
                     rest * TBigInt(ia->y) * rb->W + tn * rb->Y, td * rb->W);
  }
  if (rb == nullptr) {
    return TRatPoint(rest * ra->X + tn * TBigInt(ib->x) * ra->W,
                     rest * ra->Y + tn * TBigInt(ib->y) * ra->W, td * ra->W);
  }
  return TRatPoint(rest * ra->X * rb->W + tn * rb->X * ra->W,
                   rest * ra->Y * rb->W + tn * rb->Y * ra->W, td * ra->W * rb->W);
}

}  // namespace ADT
