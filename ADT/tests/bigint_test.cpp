// Big integers and rationals: reference values from Python's integers (fixture), 128-bit
// integer cross-checks, algebraic identities on long random values and the documented edges.
#include <ADT/BigInt.h>
#include <ADT/Exception.h>

#include <gtest/gtest.h>

#include "exact_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using ADT::TBigInt;
using ADT::TRational;

namespace {

using namespace adt_test;

using u128 = unsigned __int128;

// Builds the value digit by digit as v * 16 + d, so "1f" goes from 1 to 16 + 15 = 31. Letters must
// be lower case, since an upper-case one would yield a negative digit. The sign is applied last,
// to the finished magnitude.
TBigInt FromHex(const std::string& text) {
  bool negative = false;
  std::size_t i = 0;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    i = 1;
  }
  TBigInt v;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const int d = c <= '9' ? c - '0' : c - 'a' + 10;
    v = TBigInt::ShiftLeft(v, 4) + TBigInt(d);
  }
  return negative ? v.Negate() : v;
}

std::string ToText(const TBigInt& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// Assembles the value from four 32-bit words, highest first, which lets the tests feed in
// dividends wider than FromInt64 accepts.
TBigInt FromI128(i128 v) {
  const bool negative = v < 0;
  // Negating in unsigned arithmetic avoids the overflow that -v would cause for the smallest
  // value.
  u128 m = negative ? u128(0) - u128(v) : u128(v);
  TBigInt r;
  for (int shift = 96; shift >= 0; shift -= 32) {
    // A word can be as large as 0xFFFFFFFF, which does not fit an int, so it goes through
    // FromInt64.
    r = TBigInt::ShiftLeft(r, 32) + TBigInt::FromInt64(static_cast<std::int64_t>((m >> shift) & 0xFFFFFFFFu));
  }
  return negative ? r.Negate() : r;
}

// The value of a big integer that fits 127 bits, read word by word (independent of the arithmetic).
i128 ToI128(const TBigInt& v) {
  // Four words fill the 128 bits, and a fifth would be shifted out of m unnoticed.
  EXPECT_LE(v.Length(), 4);
  u128 m = 0;
  for (int i = v.Length() - 1; i >= 0; --i) m = (m << 32) | v.Word(i);
  // Signum is 0 for a zero whose sign field is -1, so such a zero still reads as 0.
  return v.Signum() < 0 ? -i128(m) : i128(m);
}

// Compares values only. Zeros with different sign fields count as the same here, while
// TBigInt::Identical is used where the representation matters too.
bool Same(const TBigInt& a, const TBigInt& b) { return TBigInt::Compare(a, b) == 0; }

// Every big integer keeps its top word non-zero.
void ExpectNormalized(const TBigInt& v) {
  // A zero has length 0 and thus no top word to look at.
  if (v.Length() > 0) {
    EXPECT_NE(v.Word(v.Length() - 1), 0u) << v;
  }
}

// Splits each fixture row at white space into an operation name, its operands and the expected
// results. Blank rows and rows starting with '#' are skipped.
std::vector<std::vector<std::string>> ReadCases() {
  std::ifstream in(std::string(QX_TESTDATA_DIR) + "/adt/bigint_cases.txt");
  // ASSERT macros need a void function, so a missing file only records a failure here and yields
  // an empty list. The size check in the calling test then stops the run.
  EXPECT_TRUE(in.good());
  std::vector<std::vector<std::string>> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::vector<std::string> fields;
    std::string f;
    while (ls >> f) fields.push_back(f);
    cases.push_back(fields);
  }
  return cases;
}

}  // namespace

// Each row is dispatched on its first field. Numbers are hexadecimal, shift counts included,
// except for the expected text of "dec".
TEST(BigIntTest, MatchesPythonReferenceValues) {
  const auto cases = ReadCases();
  ASSERT_GE(cases.size(), 40u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1]);
    const std::string& op = c[0];
    const TBigInt a = FromHex(c[1]);
    if (op == "mul") {
      const TBigInt p = TBigInt::Multiply(a, FromHex(c[2]));
      EXPECT_TRUE(Same(p, FromHex(c[3]))) << p;
      // The operator is checked next to the named function, so both entry points must agree with
      // the fixture.
      EXPECT_TRUE(Same(a * FromHex(c[2]), FromHex(c[3])));
      ExpectNormalized(p);
    } else if (op == "divmod") {
      const TBigInt b = FromHex(c[2]);
      TBigInt q, r;
      TBigInt::DivMod(a, b, q, r);
      EXPECT_TRUE(Same(q, FromHex(c[3]))) << q;
      EXPECT_TRUE(Same(r, FromHex(c[4]))) << r;
      EXPECT_TRUE(Same(TBigInt::Divide(a, b), q));
      EXPECT_TRUE(Same(TBigInt::Modulo(a, b), r));
      ExpectNormalized(q);
      ExpectNormalized(r);
    } else if (op == "gcd") {
      const TBigInt g = TBigInt::Gcd(a, FromHex(c[2]));
      EXPECT_TRUE(Same(g, FromHex(c[3]))) << g;
      // The gcd is positive whatever the signs of its operands.
      EXPECT_EQ(g.SignField(), 1);
    } else if (op == "sqrt") {
      EXPECT_TRUE(Same(a.Sqrt(), FromHex(c[2]))) << a.Sqrt();
    } else if (op == "shl" || op == "shr") {
      // The count is parsed in base 16 like the other numbers: "20" shifts by 32 bits.
      const int n = static_cast<int>(std::stol(c[2], nullptr, 16));
      const TBigInt s = op == "shl" ? TBigInt::ShiftLeft(a, n) : TBigInt::ShiftRight(a, n);
      EXPECT_TRUE(Same(s, FromHex(c[3]))) << s;
      TBigInt inPlace = a;
      if (op == "shl")
        inPlace <<= n;
      else
        inPlace >>= n;
      // The in-place shift must match the copying one in representation as well as in value.
      EXPECT_TRUE(TBigInt::Identical(inPlace, s));
    } else if (op == "dec") {
      EXPECT_EQ(ToText(a), c[2]);
    } else {
      // An unrecognised operation fails, so a misspelt row cannot pass without being tested.
      ADD_FAILURE() << "unknown case " << op;
    }
  }
}

// Compares the arithmetic with the compiler's own 128-bit integers. Operands stay at 62 bits or
// fewer, so sums and products always fit. The fixed seed makes a failure repeatable.
TEST(BigIntTest, AgreesWith128BitIntegers) {
  std::mt19937_64 rng(7);
  auto small = [&rng]() {
    // Magnitudes of 0 to 62 bits with either sign, biased towards word boundaries.
    const int bits = static_cast<int>(rng() % 63);
    // Zero bits needs its own case, because shifting a 64-bit value by 64 is undefined.
    std::int64_t v = bits == 0 ? 0 : static_cast<std::int64_t>(rng() >> (64 - bits));
    // One draw in eight becomes 2^k or 2^k - 1 with k up to 61, values at which carries and word
    // counts change.
    if (rng() % 8 == 0) v = (std::int64_t{1} << (rng() % 62)) - (rng() % 2);
    return rng() % 2 ? -v : v;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t x = small();
    const std::int64_t y = small();
    const TBigInt a = TBigInt::FromInt64(x);
    const TBigInt b = TBigInt::FromInt64(y);
    ASSERT_EQ(ToI128(TBigInt::Add(a, b)), i128(x) + y);
    ASSERT_EQ(ToI128(TBigInt::Subtract(a, b)), i128(x) - y);
    const i128 p = i128(x) * y;
    const TBigInt pb = TBigInt::Multiply(a, b);
    ASSERT_EQ(ToI128(pb), p) << x << " * " << y;
    // The in-place operators take acc through x, x + y, x and finally x - y, so a word left over
    // from an earlier step would show.
    TBigInt acc = a;
    acc += b;
    ASSERT_EQ(ToI128(acc), i128(x) + y);
    acc -= b;
    acc -= b;
    ASSERT_EQ(ToI128(acc), i128(x) - y);
    ASSERT_EQ(TBigInt::Compare(a, b), (x > y) - (x < y));
    if (y != 0) {
      // A dividend of up to 125 bits against a divisor of up to 62 bits.
      const i128 u = p + (x % 7);
      // The dividend lies within 6 of a multiple of y, close to where the quotient changes. For x
      // = 9 and y = 100 it is 900 + 2, giving quotient 9 and remainder 2.
      const TBigInt ub = FromI128(u);
      TBigInt q, r;
      TBigInt::DivMod(ub, b, q, r);
      // Built-in division truncates toward zero, the same rule DivMod follows, so signs need no
      // adjustment.
      ASSERT_EQ(ToI128(q), u / y) << "u / " << y;
      ASSERT_EQ(ToI128(r), u % y);
    }
  }
}

// These values are too long for a built-in type, so results are checked through identities that
// tie the operations to each other. An error common to both sides of an identity would not show
// here, which is why the fixture test is needed as well.
TEST(BigIntTest, LongValuesSatisfyDivisionAndGcdIdentities) {
  std::mt19937_64 rng(11);
  // Two words in six are forced to all zeros or all ones. Such words make carries and borrows run
  // far and push trial quotient digits to their limits.
  auto random = [&rng](int words) {
    TBigInt v;
    for (int i = 0; i < words; ++i) {
      std::uint32_t w = static_cast<std::uint32_t>(rng());
      switch (rng() % 6) {
        case 0:
          w = 0;
          break;
        case 1:
          w = 0xFFFFFFFFu;
          break;
        default:
          break;
      }
      v = TBigInt::ShiftLeft(v, 32) + TBigInt::FromInt64(w);
    }
    // The result is used as a divisor and as a factor, so zero is replaced by one.
    if (v.IsZero()) v = TBigInt::ONE;
    return rng() % 2 ? v.Negate() : v;
  };
  for (int i = 0; i < 400; ++i) {
    const TBigInt a = random(1 + static_cast<int>(rng() % 14));
    // The divisor can be longer than the dividend, which covers the case of a zero quotient.
    const TBigInt b = random(1 + static_cast<int>(rng() % 12));
    TBigInt q, r;
    TBigInt::DivMod(a, b, q, r);
    // a = q b + r, |r| < |b|, r carries a's sign (or is zero).
    ASSERT_TRUE(Same(TBigInt::Add(TBigInt::Multiply(q, b), r), a)) << a << " / " << b;
    // Magnitudes are compared because r and b may differ in sign.
    ASSERT_LT(TBigInt::CompareMagnitude(r, b), 0);
    ASSERT_TRUE(r.IsZero() || r.Signum() == a.Signum());
    ExpectNormalized(q);
    ExpectNormalized(r);
    // (a b) / b = a exactly.
    const TBigInt p = a * b;
    ASSERT_TRUE(Same(TBigInt::Divide(p, b), a));
    ASSERT_TRUE(TBigInt::Modulo(p, b).IsZero());
    // gcd(a c, b c) = |c| gcd(a, b), and the gcd divides both.
    const TBigInt c = random(1 + static_cast<int>(rng() % 4));
    const TBigInt g = TBigInt::Gcd(a, b);
    ASSERT_TRUE(TBigInt::Modulo(a, g).IsZero());
    ASSERT_TRUE(TBigInt::Modulo(b, g).IsZero());
    const TBigInt gc = TBigInt::Gcd(a * c, b * c);
    // Gcd results are positive, so the common factor has to enter with its sign removed.
    TBigInt absC = c;
    if (absC.Signum() < 0) absC = absC.Negate();
    ASSERT_TRUE(Same(gc, g * absC));
    // Shifts are multiplication and truncating division by powers of two.
    const int s = static_cast<int>(rng() % 100);
    const TBigInt pow = TBigInt::ShiftLeft(TBigInt::ONE, s);
    ASSERT_TRUE(Same(TBigInt::ShiftLeft(a, s), a * pow));
    ASSERT_TRUE(Same(TBigInt::ShiftRight(a, s), TBigInt::Divide(a, pow)));
    // Square roots: s^2 <= |a| < (s + 1)^2.
    TBigInt absA = a.Signum() < 0 ? a.Negate() : a;
    // The two bounds together pin the root to exactly one integer, the floor of the true root.
    const TBigInt root = absA.Sqrt();
    ASSERT_LE(TBigInt::Compare(root * root, absA), 0);
    const TBigInt next = root + TBigInt::ONE;
    ASSERT_GT(TBigInt::Compare(next * next, absA), 0) << absA;
  }
}

// Pins results that follow from conventions and not from arithmetic: the sign field of a zero,
// division by zero, gcd(0, 0), negative shift counts and operands that alias the destination.
TEST(BigIntTest, DocumentedEdgeCases) {
  const TBigInt x = FromHex("123456789abcdef0123456789");
  // A difference that cancels must come back with sign field 1, not with the sign of an operand.
  EXPECT_EQ(TBigInt::Add(x, x.Negate()).SignField(), 1);
  EXPECT_TRUE(TBigInt::Add(x, x.Negate()).IsZero());
  EXPECT_EQ(TBigInt::Subtract(x, x).SignField(), 1);

  struct DivCase {
    int a, b, q, r;
  };
  // Quotients truncate and remainders follow the dividend: -7 / 2 is -3 remainder -1. Divide and
  // Modulo return 0 for a zero divisor, whereas DivMod below leaves its outputs as they were.
  for (const DivCase& c : {DivCase{-7, 2, -3, -1}, DivCase{7, -2, -3, 1}, DivCase{7, 0, 0, 0}}) {
    EXPECT_EQ(TBigInt::Divide(c.a, c.b).ToInt(), c.q) << c.a << "/" << c.b;
    EXPECT_EQ(TBigInt::Modulo(c.a, c.b).ToInt(), c.r) << c.a << "%" << c.b;
  }
  TBigInt q = 99, r = 98;
  TBigInt::DivMod(x, TBigInt(), q, r);
  EXPECT_EQ(q.ToInt(), 99);  // nothing written for a zero divisor
  EXPECT_EQ(r.ToInt(), 98);

  TBigInt::DivMod(x.Negate(), x, q, r);
  // The quotient is -1: its magnitude is a single word 1, yet IsExactlyOne is false because it
  // takes the sign into account.
  EXPECT_TRUE(q.IsExactlyOne() == false && q.Length() == 1 && q.Word(0) == 1 && q.SignField() == -1);
  EXPECT_TRUE(r.IsZero());
  // A dividend smaller than the divisor becomes the remainder unchanged.
  TBigInt::DivMod(TBigInt(5), x, q, r);
  EXPECT_TRUE(q.IsZero());
  EXPECT_EQ(r.ToInt(), 5);

  // 2^95 / (2^63 + 1): the trial digit is 0xFFFFFFFF.
  const TBigInt u = TBigInt::ShiftLeft(TBigInt::ONE, 95);
  const TBigInt v = TBigInt::ShiftLeft(TBigInt::ONE, 63) + TBigInt::ONE;
  // (2^32 - 1)(2^63 + 1) = 2^95 - 2^63 + 2^32 - 1, which leaves the remainder 2^63 - 2^32 + 1.
  TBigInt::DivMod(u, v, q, r);
  EXPECT_TRUE(Same(q, FromHex("ffffffff")));
  EXPECT_TRUE(Same(r, FromHex("7fffffff00000001")));

  // The gcd of two zeros is 1 by convention, so dividing by a gcd never divides by zero.
  EXPECT_TRUE(TBigInt::Gcd(0, 0).IsExactlyOne());
  EXPECT_EQ(TBigInt::Gcd(-12, 18).ToInt(), 6);
  EXPECT_EQ(TBigInt::Gcd(0, -5).ToInt(), 5);
  EXPECT_TRUE(Same(TBigInt::Gcd(TBigInt::ShiftLeft(1, 40), TBigInt::ShiftLeft(3, 35)), TBigInt::ShiftLeft(1, 35)));
  // 4 and 6 share a factor 2 that 9 lacks, so the third operand has to take part.
  EXPECT_TRUE(TBigInt::Gcd3(4, 6, 9).IsExactlyOne());
  EXPECT_EQ(TBigInt::Gcd3(12, 18, 8).ToInt(), 2);

  // Shifting out the last bit leaves a zero with no words that still has sign field -1. A zero
  // test must therefore use IsZero, Signum or Length and never the sign field.
  const TBigInt minusOneShifted = TBigInt::ShiftRight(-1, 1);
  EXPECT_EQ(minusOneShifted.Length(), 0);
  EXPECT_EQ(minusOneShifted.SignField(), -1);
  EXPECT_EQ(minusOneShifted.Signum(), 0);
  // Shifts act on the magnitude, so -5 >> 1 gives -2, where a two's complement shift would give
  // -3.
  EXPECT_EQ(TBigInt::ShiftRight(-5, 1).ToInt(), -2);
  EXPECT_EQ(TBigInt::ShiftLeft(TBigInt::FromInt64(0xFFFFFFFF), 1).Length(), 2);
  EXPECT_TRUE(TBigInt::ShiftRight(x, 1000).IsZero());
  // A negative count leaves the value unchanged and does not shift the other way.
  EXPECT_TRUE(TBigInt::Identical(TBigInt::ShiftLeft(x, -3), x));

  // Growing from two words to three and back.
  TBigInt grow = TBigInt::FromInt64(-0x7FFFFFFFFFFFFFFF);
  grow -= TBigInt::FromInt64(0x7FFFFFFFFFFFFFFF);
  grow -= TBigInt::FromInt64(0x7FFFFFFFFFFFFFFF);
  EXPECT_EQ(grow.Length(), 3);
  grow += TBigInt::FromInt64(0x7FFFFFFFFFFFFFFF);
  grow += TBigInt::FromInt64(0x7FFFFFFFFFFFFFFF);
  EXPECT_EQ(grow.Length(), 2);
  EXPECT_EQ(ToI128(grow), -i128(0x7FFFFFFFFFFFFFFF));
  // Source and destination are the same object here, so the operators must not read words they
  // have already overwritten.
  TBigInt self = x;
  self += self;
  EXPECT_TRUE(Same(self, TBigInt::Twice(x)));
  const TBigInt& alias = self;
  self -= alias;
  EXPECT_TRUE(self.IsZero());
  self = alias;  // self-assignment is harmless
  EXPECT_TRUE(self.IsZero());

  // Square roots next to perfect squares, where Newton's integer iteration can alternate.
  const TBigInt k = TBigInt::ShiftLeft(1, 40) + TBigInt(12345);
  EXPECT_TRUE(Same((k * k - TBigInt::ONE).Sqrt(), k - TBigInt::ONE));
  EXPECT_TRUE(Same((k * k).Sqrt(), k));
  EXPECT_TRUE(Same((k * k + TBigInt::ONE).Sqrt(), k));
  // 81 <= 99 < 100, so the root rounds down to 9 although 99 is next to 100.
  EXPECT_EQ(TBigInt(99).Sqrt().ToInt(), 9);
  EXPECT_TRUE(TBigInt().Sqrt().IsZero());

  EXPECT_TRUE(TBigInt::Identical(TBigInt::Twice(TBigInt(1)), TBigInt::TWO));
  EXPECT_TRUE(TBigInt::Twice(TBigInt()).IsZero());
  // Doubling 2^31 carries out of the only word, so the length must grow to two.
  EXPECT_EQ(TBigInt::Twice(TBigInt::FromInt64(-0x80000000LL)).Length(), 2);

  EXPECT_EQ(ToText(TBigInt()), "0");
  EXPECT_EQ(ToText(TBigInt(-42)), "-42");
  // The magnitude 2^31 does not fit an int, so this value cannot be negated as an int first.
  EXPECT_EQ(ToText(TBigInt(INT32_MIN)), "-2147483648");
  EXPECT_EQ(ToText(FromHex("-10000000000000000000000000")), "-1267650600228229401496703205376");
  std::ostringstream rt;
  rt << TRational(3, -4);
  // The rational keeps its negative denominator as given instead of moving the sign to the
  // numerator.
  EXPECT_EQ(rt.str(), "(3/-4)");
}

// Conversion from double drops the fraction toward zero. A negative value below 1 in size thus
// becomes a zero with sign field -1, while NaN and infinity throw.
TEST(BigIntTest, ConversionsToAndFromDoubles) {
  const TBigInt half = TBigInt::FromDouble(-0.5);
  EXPECT_EQ(half.Length(), 0);
  EXPECT_EQ(half.SignField(), -1);
  EXPECT_EQ(half.Signum(), 0);
  EXPECT_TRUE(Same(half, TBigInt::ZERO));  // zeros compare equal whatever the sign field
  EXPECT_EQ(ToI128(TBigInt::FromDouble(-12345.9)), -12345);
  // The two set bits lie in different words, so both must survive the split of the mantissa.
  EXPECT_EQ(ToI128(TBigInt::FromDouble(0x1p70 + 0x1p20)), (i128(1) << 70) + (1 << 20));
  EXPECT_EQ(TBigInt::FromDouble(0x1p200).BitLength(), 201);
  EXPECT_THROW(TBigInt::FromDouble(NAN), ADT::TGenericException);
  EXPECT_THROW(TBigInt::FromDouble(-INFINITY), ADT::TGenericException);

  const TBigInt big = TBigInt::ShiftLeft(3, 100);
  EXPECT_DOUBLE_EQ(big.ToDouble(), 3 * 0x1p100);
  EXPECT_FLOAT_EQ(big.Negate().ToFloat(), -3 * 0x1p100f);
  EXPECT_EQ(TBigInt(-7).ToInt(), -7);
  EXPECT_EQ(TBigInt::FromInt64(0x1'0000'0005).ToInt(), 5);  // higher words are dropped
  // The argument is the number of low words left out: 3 * 2^100 without its lowest 96 bits is 3 *
  // 2^4 = 48. A negative argument drops nothing, and one that reaches the length of 4 words gives
  // 0.
  EXPECT_DOUBLE_EQ(big.LeadingToDouble(3), 3 * 0x1p4);
  EXPECT_DOUBLE_EQ(big.LeadingToDouble(-2), big.ToDouble());
  EXPECT_EQ(big.LeadingToDouble(4), 0.0);
  // Quotients of long values stay finite where the values themselves would overflow.
  const TBigInt huge = TBigInt::ShiftLeft(5, 2000);
  // Both operands exceed the double range, which ends near 2^1024, so converting each before
  // dividing could not give 2.5.
  EXPECT_DOUBLE_EQ(TBigInt::DivideToDouble(huge, TBigInt::ShiftLeft(2, 2000)), 2.5);
  EXPECT_FLOAT_EQ(TBigInt::DivideToFloat(huge.Negate(), TBigInt::ShiftLeft(4, 2000)), -1.25f);
  EXPECT_EQ(TBigInt().BitLength(), 0);
  EXPECT_EQ(TBigInt::ShiftLeft(1, 64).BitLength(), 65);
}

TEST(BigIntTest, ValuesBeyondTheLengthLimitAreRefused) {
  // Bit 32767 * 32 would be the first bit of word number 32768, one word beyond the limit.
  EXPECT_THROW(TBigInt::ShiftLeft(TBigInt::ONE, 32767 * 32), ADT::TMemoryException);
  const TBigInt wide = TBigInt::ShiftLeft(TBigInt::ONE, 20000 * 32);
  // The operand has 20001 words and is allowed, but its square would need 40001.
  EXPECT_THROW(wide * wide, ADT::TMemoryException);
  try {
    (void)(wide * wide);
  } catch (const ADT::TMemoryException& e) {
    EXPECT_STREQ(e.Message(), "out of memory");
    EXPECT_EQ(e.Line(), 509);
  }
  // The longest representable value still prints (no deep recursion).
  const TBigInt longest = TBigInt::ShiftLeft(TBigInt::ONE, 2000 * 32) - TBigInt::ONE;
  const std::string text = ToText(longest);
  // 64000 * log10(2) is about 19265.92, hence 19266 digits. Powers 2^(100k) end in 376, so one
  // less ends in 375.
  EXPECT_EQ(text.size(), 19266u);
  EXPECT_EQ(text.substr(text.size() - 3), "375");
}

// Tests the floor property a^2 <= v < (a + 1)^2 on all small inputs, around every 16-bit square
// and on random values.
TEST(BigIntTest, ISqrt32IsExact) {
  auto check = [](std::uint32_t v) {
    // 64 bits are needed because (a + 1)^2 reaches 2^32 for the largest root.
    const std::uint64_t a = ADT::ISqrt32(v);
    ASSERT_LE(a * a, v) << v;
    ASSERT_GT((a + 1) * (a + 1), v) << v;
  };
  for (std::uint32_t v = 0; v < (1u << 20); ++v) check(v);
  for (std::uint64_t s = 1; s <= 65535; ++s) {
    // The root steps up exactly at s^2, so its neighbours catch an error of one either way. Even
    // 65535^2 + 1 still fits 32 bits.
    check(static_cast<std::uint32_t>(s * s));
    check(static_cast<std::uint32_t>(s * s - 1));
    check(static_cast<std::uint32_t>(s * s + 1));
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 1000000; ++i) check(static_cast<std::uint32_t>(rng()));
  EXPECT_EQ(ADT::ISqrt32(0xFFFFFFFFu), 65535u);
  // 65535^2 is 0xFFFE0001, one more than this input.
  EXPECT_EQ(ADT::ISqrt32(0xFFFE0000u), 65534u);
}

namespace {

// Rounds toward minus infinity, where built-in division truncates. For -7 / 2 the quotient is -3
// with a remainder and opposite signs, so it is lowered to -4. The divisor must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

TEST(RationalTest, RoundingAgreesWithExactFloor) {
  for (int n = -40; n <= 40; ++n) {
    for (int d = -9; d <= 9; ++d) {
      if (d == 0) continue;
      const TRational r(n, d);
      SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(d));
      const std::int64_t floor = FloorDiv(n, d);
      // Uses ceil(x) = -floor(-x), so one reference function serves both.
      const std::int64_t ceil = -FloorDiv(-n, d);
      // Halves go up: -5/2 gives floor((-10 + 2) / 4) = -2. The formula also holds for negative d,
      // as both of its terms carry d's sign.
      const std::int64_t round = FloorDiv(2 * n + d, 2 * d);  // floor(n/d + 1/2)
      ASSERT_EQ(r.Floor().ToInt(), floor);
      ASSERT_EQ(r.Ceil().ToInt(), ceil);
      ASSERT_EQ(r.Round().ToInt(), round);
      ASSERT_EQ(r.Truncate().ToInt(), n / d);
      for (int k = -6; k <= 6; ++k) {
        // CompareRounded gives the sign of the rounded value minus k, so 5/2 equals 3 and is
        // greater than 2.
        ASSERT_EQ(r.CompareRounded(k), (round > k) - (round < k)) << k;
      }
    }
  }
  EXPECT_EQ(TRational(5, 2).Round().ToInt(), 3);
  EXPECT_EQ(TRational(-5, 2).Round().ToInt(), -2);
  EXPECT_EQ(TRational(5, -2).Round().ToInt(), -2);
  EXPECT_EQ(TRational(-13, 5).Round().ToInt(), -3);
  EXPECT_EQ(TRational(5, 2).CompareRounded(3), 0);
  EXPECT_EQ(TRational(5, 2).CompareRounded(2), 1);
  // A zero denominator gives zero, never a failure.
  EXPECT_TRUE(TRational(7, 0).Floor().IsZero());
  EXPECT_TRUE(TRational(7, 0).Ceil().IsZero());
  EXPECT_TRUE(TRational(7, 0).Truncate().IsZero());
  EXPECT_TRUE(std::isinf(TRational(7, 0).ToDouble()));
}

TEST(RationalTest, ArithmeticAgreesWithSmallFractions) {
  // Reference: fractions of 64-bit integers compared by cross-multiplication in 128 bits.
  auto value = [](const TRational& r) { return std::pair<i128, i128>(ToI128(r.Numerator()), ToI128(r.Denominator())); };
  // Cross-multiplication accepts unreduced results and negative denominators: 6/4 matches 3/2, and
  // 3/-4 matches -3/4.
  auto equal = [](std::pair<i128, i128> a, i128 n, i128 d) { return a.first * d == n * a.second; };
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    const int an = int(rng() % 41) - 20, ad = int(rng() % 19) - 9;
    const int bn = int(rng() % 41) - 20, bd = int(rng() % 19) - 9;
    if (ad == 0 || bd == 0) continue;
    const TRational a(an, ad), b(bn, bd);
    ASSERT_TRUE(equal(value(TRational::Add(a, b)), i128(an) * bd + i128(bn) * ad, i128(ad) * bd));
    ASSERT_TRUE(equal(value(TRational::Subtract(a, b)), i128(an) * bd - i128(bn) * ad, i128(ad) * bd));
    ASSERT_TRUE(equal(value(TRational::Multiply(a, b)), i128(an) * bn, i128(ad) * bd));
    ASSERT_EQ(TRational::Equals(a, b), i128(an) * bd == i128(bn) * ad);
    const int cmp = TRational::Compare(a, b);
    // Scaling by a square keeps the order even if a denominator is negative, where plain
    // cross-multiplication could reverse it.
    const i128 lhs = i128(an) * bd * ad * bd, rhs = i128(bn) * ad * ad * bd;  // scaled by (ad bd)^2
    ASSERT_EQ(cmp, (lhs > rhs) - (lhs < rhs));
    if (bn != 0) {
      ASSERT_TRUE(equal(value(TRational::Divide(a, b)), i128(an) * bd, i128(ad) * bn));
      TRational c = a;
      // The in-place form must agree with the copying one in value.
      c.DivideInPlace(b);
      ASSERT_TRUE(TRational::Equals(c, TRational::Divide(a, b)));
    }
    const int k = int(rng() % 11) - 5;
    ASSERT_TRUE(equal(value(TRational::SubtractInt(a, k)), an - i128(k) * ad, ad));
    ASSERT_TRUE(equal(value(TRational::SubtractFromInt(k, a)), i128(k) * ad - an, ad));
    TRational m;
    TRational::MultiplyByInt(m, a, k);
    ASSERT_TRUE(equal(value(m), i128(an) * k, ad));
    TRational s;
    TRational::AddBigInt(s, k, a);
    ASSERT_TRUE(equal(value(s), i128(k) * ad + an, ad));
    if (k != 0) {
      ASSERT_TRUE(equal(value(TRational::DivideByInt(a, k)), an, i128(ad) * k));
    }
    // (1 - t) a + t b, and the inverse question: where does a lie between b and c.
    const TRational t(int(rng() % 9) - 4, 4);
    const TRational ip = TRational::Interpolate(t, a, b);
    const TRational expect =
        TRational::Add(TRational::Multiply(TRational::SubtractFromInt(1, t), a), TRational::Multiply(t, b));
    ASSERT_TRUE(TRational::Equals(ip, expect));
    // The relative position divides by b - a, so equal end values have no answer.
    if (!TRational::Equals(a, b)) {
      const TRational rel = TRational::RelativePosition(ip, a, b);
      ASSERT_TRUE(TRational::Equals(rel, t));
    }
  }
  TRational self(3, 7);
  // The divisor is the object being changed, and the result must be exactly 1/1, not an unreduced
  // 21/21.
  self.DivideInPlace(self);
  EXPECT_TRUE(self.Numerator().IsExactlyOne() && self.Denominator().IsExactlyOne());
}

TEST(RationalTest, ReducesOnlyPastTwoWords) {
  // Small denominators keep their common factors.
  const TRational small(6, 4);
  EXPECT_EQ(small.Numerator().ToInt(), 6);
  EXPECT_EQ(small.Denominator().ToInt(), 4);
  // A three-word denominator is reduced at construction; the denominator keeps its sign.
  const TBigInt g = TBigInt::ShiftLeft(TBigInt(3), 70);
  const TRational big(TBigInt(10) * g, TBigInt(-14) * g);
  // The denominator 42 * 2^70 takes 76 bits and hence three words, so the common factor 2g is
  // removed: 10g / -14g becomes 5 / -7.
  EXPECT_EQ(big.Numerator().ToInt(), 5);
  EXPECT_EQ(big.Denominator().ToInt(), -7);
  // Results of the arithmetic follow the same rule.
  const TRational a(TBigInt::ONE, TBigInt::ShiftLeft(TBigInt(3), 40));
  // The product's denominator is 9 * 2^80, which needs three words and so comes under the
  // reduction rule.
  const TRational p = TRational::Multiply(a, a);
  EXPECT_TRUE(TBigInt::Gcd(p.Numerator(), p.Denominator()).IsExactlyOne());
  EXPECT_DOUBLE_EQ(p.ToDouble(), 1.0 / (9 * 0x1p80));
  // Identical denominators add numerators without reducing.
  const TRational s = TRational::Add(TRational(2, 4), TRational(4, 4));
  // 2/4 + 4/4 stays 6/4; reducing it to 3/2 would break the rule for short denominators.
  EXPECT_EQ(s.Numerator().ToInt(), 6);
  EXPECT_EQ(s.Denominator().ToInt(), 4);
}

TEST(BlockListsTest, ReleaseFreesEveryBlockAndCopiesTheCounter) {
  ADT::TBlockLists lists(17);
  EXPECT_EQ(lists.first, 17);
  EXPECT_EQ(lists.second, 0);
  // Filling every third list leaves those between empty, so Release meets empty heads as well as
  // chains of four blocks.
  for (int l = 0; l < ADT::TBlockLists::kListCount; l += 3) {
    for (int b = 0; b < 4; ++b) {
      void* block = std::malloc(64);
      // The first bytes of a block hold the pointer to the next one, so saving the old head before
      // replacing it pushes the block onto the front of its list.
      std::memcpy(block, &lists.lists[l], sizeof(void*));
      lists.lists[l] = block;
    }
  }
  lists.Release();
  // Release also copies the first counter into the second, which was 0 until then.
  EXPECT_EQ(lists.second, 17);
  for (void* head : lists.lists) EXPECT_EQ(head, nullptr);
}
