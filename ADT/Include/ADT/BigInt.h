// Exact integers of any length and fractions of them, the number layer under the exact
// point and segment geometry. Values of up to two 32-bit words are kept inline and never
// touch the heap; longer values own a heap array of exactly their length.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace ADT {

// floor(sqrt(v)) of a 32-bit unsigned value, exact.
std::uint32_t ISqrt32(std::uint32_t v);

class TBigInt {
 public:
  static constexpr int kMaxLength = 32767;  // words; the length field is 16 bits

  constexpr TBigInt() noexcept : fSign(1), fLength(0), fInline{0, 0} {}
  constexpr TBigInt(std::int32_t v) noexcept  // NOLINT: implicit on purpose, like an int
      : fSign(v < 0 ? -1 : 1),
        fLength(v == 0 ? 0 : 1),
        fInline{v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v), 0} {}
  TBigInt(const TBigInt& other);
  TBigInt(TBigInt&& other) noexcept;
  TBigInt& operator=(const TBigInt& other);
  TBigInt& operator=(TBigInt&& other) noexcept;
  ~TBigInt() { Release(); }

  // Magnitude trunc(|x|), sign -1 when x < 0 (so a value in (-1, 0) gives a zero with sign
  // field -1). A value that is not finite raises TGenericException.
  static TBigInt FromDouble(double x);
  // A value from the 64-bit integer v (helper for tests and callers with wide products).
  static TBigInt FromInt64(std::int64_t v);

  static const TBigInt ZERO;
  static const TBigInt ONE;
  static const TBigInt TWO;

  // Fields.
  std::int16_t SignField() const { return fSign; }
  std::int16_t Length() const { return fLength; }
  const std::uint32_t* Words() const { return fLength > 2 ? fHeap : fInline; }
  std::uint32_t Word(int i) const { return Words()[i]; }
  // 0 for a value of length 0 (whatever its sign field), else the sign field.
  int Signum() const { return fLength == 0 ? 0 : fSign; }
  bool IsZero() const { return fLength == 0; }
  // Exactly ONE: length 1, word 1, sign +1.
  bool IsExactlyOne() const { return fLength == 1 && fInline[0] == 1 && fSign == 1; }

  TBigInt Negate() const;
  std::int32_t ToInt() const;
  double ToDouble() const;
  float ToFloat() const;
  double LeadingToDouble(std::int32_t k) const;
  float LeadingToFloat(std::int32_t k) const;
  static double DivideToDouble(const TBigInt& a, const TBigInt& b);
  static float DivideToFloat(const TBigInt& a, const TBigInt& b);
  std::int32_t BitLength() const;
  // Drops leading zero words (moving the words inline when two or fewer remain).
  void Normalize();

  // Signed arithmetic; all exact.
  static TBigInt Add(const TBigInt& a, const TBigInt& b);
  static TBigInt Subtract(const TBigInt& a, const TBigInt& b);
  TBigInt& operator+=(const TBigInt& b);
  TBigInt& operator-=(const TBigInt& b);
  static TBigInt Multiply(const TBigInt& a, const TBigInt& b);
  // Quotient truncated toward zero; zero when b is zero.
  static TBigInt Divide(const TBigInt& a, const TBigInt& b);
  // a - b * Divide(a, b), carrying a's sign; zero when b is zero.
  static TBigInt Modulo(const TBigInt& a, const TBigInt& b);
  // Both at once; nothing is written when b is zero.
  static void DivMod(const TBigInt& a, const TBigInt& b, TBigInt& quotient, TBigInt& remainder);
  static TBigInt Gcd(const TBigInt& a, const TBigInt& b);
  static TBigInt Gcd3(const TBigInt& a, const TBigInt& b, const TBigInt& c);
  static TBigInt ShiftLeft(const TBigInt& a, std::int32_t n);
  static TBigInt ShiftRight(const TBigInt& a, std::int32_t n);
  TBigInt& operator<<=(std::int32_t n);
  TBigInt& operator>>=(std::int32_t n);
  // 2x: exactly ZERO for a zero, exactly TWO for ONE, else the magnitude doubled with x's sign.
  static TBigInt Twice(const TBigInt& x);
  // floor(sqrt(value)) of a non-negative value.
  TBigInt Sqrt() const;

  static int CompareMagnitude(const TBigInt& a, const TBigInt& b);
  // Orders by sign field first, then by magnitude (reversed for negative values).
  static int Compare(const TBigInt& a, const TBigInt& b);
  static bool Less(const TBigInt& a, const TBigInt& b) { return Compare(a, b) == -1; }
  // Same sign field, same length, same words.
  static bool Identical(const TBigInt& a, const TBigInt& b);

  // Magnitude-level building blocks; sign fields are left to the callers (except where noted).
  static void AddMagnitudes(TBigInt& c, const TBigInt& a, const TBigInt& b);
  void AddMagnitude(const TBigInt& b);
  // Requires |a| >= |b|.
  static void SubtractMagnitudes(TBigInt& c, const TBigInt& a, const TBigInt& b);
  // |this| -= |b|; when |b| is larger the result is |b| - |this| with the sign field flipped;
  // equal magnitudes give exactly ZERO.
  void SubtractMagnitude(const TBigInt& b);
  static void MultiplyMagnitudes(TBigInt& c, const TBigInt& a, const TBigInt& b);
  // Long division of u by a non-zero v; quotient sign sign(u)*sign(v), remainder sign(u).
  static void DivideMagnitudes(const TBigInt& u, const TBigInt& v, TBigInt& quotient,
                               TBigInt& remainder);
  // Trial quotient digit of the long division from the window's three top words u0, u1, u2
  // and the normalized divisor's two top words s1, s2.
  static std::uint32_t EstimateQuotientDigit(std::uint32_t u0, std::uint32_t u1, std::uint32_t u2,
                                             std::uint32_t s1, std::uint32_t s2);
  void PrintMagnitude(std::ostream& os) const;

 private:
  friend class TBigIntAccess;
  std::uint32_t* MutableWords() { return fLength > 2 ? fHeap : fInline; }
  void Release();
  // Gives the value exactly n words (n <= 2: inline), keeping the low min(old, new) words and
  // zeroing new ones.
  void Resize(int n);
  // Makes the value n words of zero with sign +1, dropping its old words.
  void MakeZeroWords(int n);

  std::int16_t fSign;
  std::int16_t fLength;
  union {
    std::uint32_t fInline[2];
    std::uint32_t* fHeap;
  };
};

inline TBigInt operator*(const TBigInt& a, const TBigInt& b) { return TBigInt::Multiply(a, b); }
inline TBigInt operator+(const TBigInt& a, const TBigInt& b) { return TBigInt::Add(a, b); }
inline TBigInt operator-(const TBigInt& a, const TBigInt& b) { return TBigInt::Subtract(a, b); }
// Decimal text: "0" for zero, "-" and the digits for a negative sign field, else the digits.
std::ostream& operator<<(std::ostream& os, const TBigInt& v);

class TRational {
 public:
  TRational() : fNumerator(0), fDenominator(1) {}
  // Copies both; reduced when the denominator is longer than two words.
  TRational(const TBigInt& numerator, const TBigInt& denominator);
  TRational(TBigInt&& numerator, TBigInt&& denominator);
  TRational(const TRational&) = default;
  TRational(TRational&&) noexcept = default;
  TRational& operator=(const TRational&) = default;
  TRational& operator=(TRational&&) noexcept = default;

  const TBigInt& Numerator() const { return fNumerator; }
  const TBigInt& Denominator() const { return fDenominator; }
  TBigInt& Numerator() { return fNumerator; }
  TBigInt& Denominator() { return fDenominator; }
  // signum(numerator) * signum(denominator).
  int Signum() const { return fNumerator.Signum() * fDenominator.Signum(); }

  void Reduce();
  TBigInt Truncate() const;
  std::int32_t ToInt() const;
  TBigInt Floor() const;
  TBigInt Ceil() const;
  // floor(value + 1/2).
  TBigInt Round() const;
  // Sign of Round(value) - n, decided without rounding.
  int CompareRounded(const TBigInt& n) const;
  double ToDouble() const;
  float ToFloat() const;

  static TRational Interpolate(const TRational& t, const TRational& a, const TRational& b);
  static TRational RelativePosition(const TRational& a, const TRational& b, const TRational& c);

  static TRational Add(const TRational& a, const TRational& b);
  static TRational Subtract(const TRational& a, const TRational& b);
  static TRational Multiply(const TRational& a, const TRational& b);
  static TRational Divide(const TRational& a, const TRational& b);
  void DivideInPlace(const TRational& b);
  // Cross products identical as big integers.
  static bool Equals(const TRational& a, const TRational& b);
  // r - n, not reduced.
  static TRational SubtractInt(const TRational& r, const TBigInt& n);
  // n - r, not reduced.
  static TRational SubtractFromInt(const TBigInt& n, const TRational& r);
  static TRational DivideByInt(const TRational& r, const TBigInt& n);
  // destination = r * n.
  static void MultiplyByInt(TRational& destination, const TRational& r, const TBigInt& n);
  // destination = n + r, not reduced.
  static void AddBigInt(TRational& destination, const TBigInt& n, const TRational& r);
  // Sign of a - b by cross-multiplication with the denominators' signs applied.
  static int Compare(const TRational& a, const TRational& b);
  // Sign of r - n.
  static int CompareInt(const TRational& r, const TBigInt& n);

 private:
  // Builds and reduces when the denominator is longer than two words.
  static TRational Make(TBigInt&& numerator, TBigInt&& denominator);

  TBigInt fNumerator;
  TBigInt fDenominator;
};

// Writes "(" numerator "/" denominator ")".
std::ostream& operator<<(std::ostream& os, const TRational& r);

// A record of two counters and 15 singly linked lists of heap blocks (malloc'ed; the first
// eight bytes of a block point to the next). Release frees every block.
struct TBlockLists {
  static constexpr int kListCount = 15;
  explicit TBlockLists(std::int32_t value = 0);
  ~TBlockLists();
  TBlockLists(const TBlockLists&) = delete;
  TBlockLists& operator=(const TBlockLists&) = delete;
  void Release();

  std::int32_t first;
  std::int32_t second;
  void* lists[kListCount];
};

}  // namespace ADT
