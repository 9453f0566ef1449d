// Exact integers of any length (32-bit words, least significant first) and their fractions.
#include <ADT/BigInt.h>

#include <ADT/Exception.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ADT {

namespace {

// Source locations reported with the allocation failures.
constexpr const char* kValueSource = ".\\ADT/bigint";
constexpr std::int32_t kValueLine = 509;
constexpr const char* kDivisionSource = "ADT/Private/Source/bigint";
constexpr std::int32_t kDividendScratchLine = 541;
constexpr std::int32_t kDivisorScratchLine = 550;
constexpr std::int32_t kMultiplySubtractLine = 427;

// The words come back uninitialized, so callers fill them before use. The block comes from malloc
// and must go back through free, not delete.
std::uint32_t* AllocateWords(int n, const char* source = kValueSource,
                             std::int32_t line = kValueLine) {
  if (n > TBigInt::kMaxLength) {
    // The length field cannot describe the value; treat it like a refused allocation.
    throw TMemoryException("out of memory", kOutOfMemory, source, line);
  }
  // The count is widened to size_t before the multiplication, so the byte size is computed at full
  // width.
  void* p = std::malloc(static_cast<std::size_t>(n) * sizeof(std::uint32_t));
  if (p == nullptr) throw TMemoryException("out of memory", kOutOfMemory, source, line);
  return static_cast<std::uint32_t*>(p);
}

// Scratch words of the long division: a local buffer for small operands, else the heap.
class TScratch {
 public:
  // All n words start at zero on both paths, which the division relies on for the words it does
  // not write itself. With n up to 9 nothing is allocated.
  TScratch(int n, const char* source, std::int32_t line) {
    if (n <= kLocal) {
      fWords = fLocal;
    } else {
      fWords = AllocateWords(n, source, line);
      fHeap = true;
    }
    std::memset(fWords, 0, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
  }
  // The destructor also runs when a later allocation throws, so scratch buffers already built in
  // the same division are released.
  ~TScratch() {
    if (fHeap) std::free(fWords);
  }
  // fWords may point into the object's own fLocal. A copied object would point into the source's
  // buffer, or free the same heap block twice.
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  std::uint32_t* Get() { return fWords; }

 private:
  static constexpr int kLocal = 9;  // 8 words plus the extra top word
  std::uint32_t fLocal[kLocal];
  std::uint32_t* fWords = nullptr;
  bool fHeap = false;
};

// Returns -1, 0 or 1. Both operands must be free of leading zero words, because the length decides
// first: {5} against {5, 0} would compare as smaller although the values are equal.
int CompareWords(const std::uint32_t* a, int la, const std::uint32_t* b, int lb) {
  if (la != lb) return la < lb ? -1 : 1;
  for (int i = la - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// Number of significant bits in one word, for example 3 for the value 5. Zero is handled apart
// because __builtin_clz is undefined for it.
int TopBits(std::uint32_t w) { return w == 0 ? 0 : 32 - __builtin_clz(w); }

}  // namespace

// Access to the private storage for the helpers of this file.
class TBigIntAccess {
 public:
  static std::uint32_t* Words(TBigInt& v) { return v.MutableWords(); }
  static void Resize(TBigInt& v, int n) { v.Resize(n); }
  static void MakeZeroWords(TBigInt& v, int n) { v.MakeZeroWords(n); }
  static void SetSign(TBigInt& v, int s) { v.fSign = static_cast<std::int16_t>(s); }
};

using A = TBigIntAccess;

// constinit forces compile-time initialization, so these constants can already be used by the
// dynamic initializers of other translation units.
constinit const TBigInt TBigInt::ZERO{};
constinit const TBigInt TBigInt::ONE{1};
constinit const TBigInt TBigInt::TWO{2};

// ---------------------------------------------------------------------------------------------
// Storage

TBigInt::TBigInt(const TBigInt& other) : fSign(other.fSign), fLength(other.fLength) {
  // The length decides which storage is valid: up to two words live in fInline, longer values in a
  // malloc block owned through fHeap. Every path that changes fLength has to keep the storage in
  // step with it.
  if (fLength > 2) {
    fHeap = AllocateWords(fLength);
    std::memcpy(fHeap, other.fHeap, static_cast<std::size_t>(fLength) * sizeof(std::uint32_t));
  } else {
    fInline[0] = other.fInline[0];
    fInline[1] = other.fInline[1];
  }
}

// Takes over the heap block of a long value and leaves the source as a positive zero, so that the
// block has one owner. A short value is simply copied and the source keeps it.
TBigInt::TBigInt(TBigInt&& other) noexcept : fSign(other.fSign), fLength(other.fLength) {
  if (fLength > 2) {
    fHeap = other.fHeap;
    other.fLength = 0;
    other.fSign = 1;
    other.fInline[0] = other.fInline[1] = 0;
  } else {
    fInline[0] = other.fInline[0];
    fInline[1] = other.fInline[1];
  }
}

TBigInt& TBigInt::operator=(const TBigInt& other) {
  if (this == &other) return *this;
  if (other.fLength > 2) {
    // The new block is filled before the old one is released. If the allocation throws, the target
    // still holds its previous value.
    std::uint32_t* words = AllocateWords(other.fLength);
    std::memcpy(words, other.fHeap, static_cast<std::size_t>(other.fLength) * sizeof(std::uint32_t));
    Release();
    fHeap = words;
  } else {
    Release();
    fInline[0] = other.fInline[0];
    fInline[1] = other.fInline[1];
  }
  fSign = other.fSign;
  fLength = other.fLength;
  return *this;
}

TBigInt& TBigInt::operator=(TBigInt&& other) noexcept {
  if (this == &other) return *this;
  // The old block has to go before fLength is overwritten, since Release looks at the length to
  // decide whether there is anything to free.
  Release();
  fSign = other.fSign;
  fLength = other.fLength;
  if (fLength > 2) {
    fHeap = other.fHeap;
    other.fLength = 0;
    other.fSign = 1;
    other.fInline[0] = other.fInline[1] = 0;
  } else {
    fInline[0] = other.fInline[0];
    fInline[1] = other.fInline[1];
  }
  return *this;
}

// Leaves a length of zero but does not touch fSign, so callers set the sign themselves.
void TBigInt::Release() {
  if (fLength > 2) std::free(fHeap);
  fLength = 0;
  fInline[0] = fInline[1] = 0;
}

// Changes the word count and keeps the low words: growing adds zero words at the top, shrinking
// cuts the top off. Word pointers obtained earlier are invalid afterwards, because the storage may
// have moved.
void TBigInt::Resize(int n) {
  if (n == fLength) return;
  if (n > kMaxLength) AllocateWords(n);  // raises
  const int keep = n < fLength ? n : fLength;
  if (n > 2) {
    // Shrinking to three or more words allocates a fresh block too, so even a shrink can throw.
    // The old block is freed after the copy, which leaves the value intact on failure.
    std::uint32_t* words = AllocateWords(n);
    std::memcpy(words, Words(), static_cast<std::size_t>(keep) * sizeof(std::uint32_t));
    std::memset(words + keep, 0, static_cast<std::size_t>(n - keep) * sizeof(std::uint32_t));
    if (fLength > 2) std::free(fHeap);
    fHeap = words;
  } else {
    // The surviving words are parked in a local, so they are still available once the heap block
    // has been freed and fInline is written.
    std::uint32_t low[2] = {0, 0};
    std::memcpy(low, Words(), static_cast<std::size_t>(keep) * sizeof(std::uint32_t));
    if (fLength > 2) std::free(fHeap);
    fInline[0] = low[0];
    fInline[1] = low[1];
  }
  fLength = static_cast<std::int16_t>(n);
}

// Discards the value and produces n zero words with a positive sign. Until the caller fills them
// and calls Normalize, the number may carry leading zero words, which the comparisons do not
// allow. Any wanted sign must be set after this call.
void TBigInt::MakeZeroWords(int n) {
  if (n > 2) {
    std::uint32_t* words = AllocateWords(n);
    std::memset(words, 0, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
    Release();
    fHeap = words;
  } else {
    Release();
  }
  fLength = static_cast<std::int16_t>(n);
  fSign = 1;
}

// Restores the invariant that the top word is non-zero and that zero has length 0. The sign is
// left alone, so a result that shrinks to zero can still carry a negative sign field.
void TBigInt::Normalize() {
  const std::uint32_t* w = Words();
  int n = fLength;
  while (n > 0 && w[n - 1] == 0) --n;
  Resize(n);
}

// Truncates toward zero: 2.9 gives 2 and -2.9 gives -2. Infinities and NaN raise an exception. A
// magnitude below 1 gives a zero of length 0.
TBigInt TBigInt::FromDouble(double x) {
  if (!std::isfinite(x)) {
    throw TGenericException("not a finite number", kGenericFailure, kValueSource, kValueLine);
  }
  const bool negative = x < 0;
  if (negative) x = -x;
  TBigInt r;
  int n = 0;
  // Counts the words needed by scaling down 32 bits at a time. For 2^32 the values tested are
  // 2^32, 1 and 2^-32, so n becomes 2.
  for (double m = x; m >= 1.0; m *= 0x1p-32) ++n;
  if (n > 0) r.MakeZeroWords(n);
  r.fSign = negative ? -1 : 1;
  if (n == 0) return r;
  std::uint32_t* w = r.MutableWords();
  double xi = x;
  for (int i = 0; i < n; ++i) {
    // fmod isolates the lowest 32 bits of the integer part. The scaling by 2^-32 is a pure
    // exponent change, so no bits are lost while moving to the next word.
    w[i] = static_cast<std::uint32_t>(std::trunc(std::fmod(xi, 0x1p32)));
    xi *= 0x1p-32;
  }
  r.Normalize();
  return r;
}

TBigInt TBigInt::FromInt64(std::int64_t v) {
  TBigInt r;
  // The negation is done in unsigned arithmetic, since negating the smallest int64 as a signed
  // value would overflow. Here it yields the correct magnitude 2^63.
  const std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  r.fInline[0] = static_cast<std::uint32_t>(m);
  r.fInline[1] = static_cast<std::uint32_t>(m >> 32);
  r.fLength = r.fInline[1] != 0 ? 2 : (r.fInline[0] != 0 ? 1 : 0);
  r.fSign = v < 0 ? -1 : 1;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Access and conversions

TBigInt TBigInt::Negate() const {
  TBigInt r(*this);
  r.fSign = static_cast<std::int16_t>(-r.fSign);
  return r;
}

// Keeps the low 32 bits in two's complement, so a value out of range wraps instead of failing:
// 2^32 + 5 gives 5, and -(2^32 + 5) gives -5.
std::int32_t TBigInt::ToInt() const {
  const std::uint32_t w = fLength == 0 ? 0 : Words()[0];
  const std::uint32_t v = fSign < 0 ? 0u - w : w;
  return static_cast<std::int32_t>(v);
}

// Horner evaluation from the top word down, rounding at each step once the value has more bits
// than a double holds. Values beyond the range of double become infinite.
double TBigInt::ToDouble() const {
  double c = 0.0;
  const std::uint32_t* w = Words();
  for (int i = fLength - 1; i >= 0; --i) c = c * 4294967296.0 + w[i];
  return fSign < 0 ? -c : c;
}

float TBigInt::ToFloat() const {
  float c = 0.0f;
  const std::uint32_t* w = Words();
  for (int i = fLength - 1; i >= 0; --i) c = c * 4294967296.0f + static_cast<float>(w[i]);
  return fSign < 0 ? -c : c;
}

// Evaluates the words from index k upward as if word k were the units, so the result is the value
// divided by 2^(32k) with the lower words ignored. A negative k means all words, and a k past the
// top gives zero.
double TBigInt::LeadingToDouble(std::int32_t k) const {
  if (k < 0) k = 0;
  if (k >= fLength) return 0.0;
  double c = 0.0;
  const std::uint32_t* w = Words();
  for (int i = fLength - 1; i >= k; --i) c = c * 4294967296.0 + w[i];
  return fSign < 0 ? -c : c;
}

float TBigInt::LeadingToFloat(std::int32_t k) const {
  if (k < 0) k = 0;
  if (k >= fLength) return 0.0f;
  float c = 0.0f;
  const std::uint32_t* w = Words();
  for (int i = fLength - 1; i >= k; --i) c = c * 4294967296.0f + static_cast<float>(w[i]);
  return fSign < 0 ? -c : c;
}

double TBigInt::DivideToDouble(const TBigInt& a, const TBigInt& b) {
  // The same number of low words is dropped from both operands, so the scale cancels in the
  // quotient and long operands do not overflow. The shorter one keeps its top two words: with
  // lengths 40 and 38, k is 36 and 4 and 2 words remain.
  const int k = (a.fLength < b.fLength ? a.fLength : b.fLength) - 2;
  return a.LeadingToDouble(k) / b.LeadingToDouble(k);
}

float TBigInt::DivideToFloat(const TBigInt& a, const TBigInt& b) {
  // A float needs fewer bits, so here the shorter operand keeps just its top word.
  const int k = (a.fLength < b.fLength ? a.fLength : b.fLength) - 1;
  return a.LeadingToFloat(k) / b.LeadingToFloat(k);
}

// Bits of the magnitude without the sign. A two-word value with top word 5 gives 32 + 3 = 35.
std::int32_t TBigInt::BitLength() const {
  if (fLength == 0) return 0;
  return (fLength - 1) * 32 + TopBits(Words()[fLength - 1]);
}

// ---------------------------------------------------------------------------------------------
// Magnitudes

void TBigInt::AddMagnitudes(TBigInt& c, const TBigInt& a, const TBigInt& b) {
  const TBigInt& longer = a.fLength >= b.fLength ? a : b;
  const TBigInt& shorter = a.fLength >= b.fLength ? b : a;
  const int n = longer.fLength;
  const int s = shorter.fLength;
  // The sum is built in a separate value and moved into c at the end, so c may be the same object
  // as a or b.
  TBigInt r;
  r.MakeZeroWords(n);
  std::uint32_t* rw = r.MutableWords();
  const std::uint32_t* lw = longer.Words();
  const std::uint32_t* sw = shorter.Words();
  std::uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    // The 64-bit sum cannot overflow and the carry is 0 or 1. Adding {1} to {0xFFFFFFFF} gives
    // 2^32, so the word becomes 0 and the carry 1, and the result grows to {0, 1}.
    const std::uint64_t sum = static_cast<std::uint64_t>(lw[i]) + (i < s ? sw[i] : 0) + carry;
    rw[i] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
  }
  if (carry != 0) {
    r.Resize(n + 1);
    // The word pointer is fetched again, because Resize may have moved the storage and made rw
    // stale.
    r.MutableWords()[n] = 1;
  }
  r.fSign = c.fSign;
  c = std::move(r);
}

void TBigInt::AddMagnitude(const TBigInt& b) {
  const std::int16_t sign = fSign;
  AddMagnitudes(*this, *this, b);
  fSign = sign;
}

// Requires the magnitude of a to be at least that of b; callers compare first. Otherwise the last
// borrow would be lost and the result would wrap. As in AddMagnitudes, c may be one of the
// operands and keeps its sign field.
void TBigInt::SubtractMagnitudes(TBigInt& c, const TBigInt& a, const TBigInt& b) {
  const int n = a.fLength;
  const int s = b.fLength;
  TBigInt r;
  r.MakeZeroWords(n);
  std::uint32_t* rw = r.MutableWords();
  const std::uint32_t* aw = a.Words();
  const std::uint32_t* bw = b.Words();
  std::uint64_t borrow = 0;
  for (int i = 0; i < n; ++i) {
    // The subtrahend is held in 64 bits because a word of 0xFFFFFFFF plus a borrow is 2^32. For
    // {0, 1} - {1} the low word becomes 0xFFFFFFFF with a borrow, the top word becomes 0, and
    // Normalize drops it.
    const std::uint64_t sub = static_cast<std::uint64_t>(i < s ? bw[i] : 0) + borrow;
    const std::uint64_t av = aw[i];
    rw[i] = static_cast<std::uint32_t>(av - sub);
    borrow = av < sub ? 1 : 0;
  }
  r.Normalize();
  r.fSign = c.fSign;
  c = std::move(r);
}

// Subtracts b's magnitude from this one along the current sign, swapping the operands and flipping
// the sign when b is larger. For -3 and a magnitude of 5 the result is +2, as -3 - (-5) requires.
void TBigInt::SubtractMagnitude(const TBigInt& b) {
  const int cmp = CompareMagnitude(*this, b);
  if (cmp == 0) {
    *this = ZERO;
  } else if (cmp > 0) {
    const std::int16_t sign = fSign;
    SubtractMagnitudes(*this, *this, b);
    fSign = sign;
  } else {
    const std::int16_t sign = static_cast<std::int16_t>(-fSign);
    SubtractMagnitudes(*this, b, *this);
    fSign = sign;
  }
}

// Schoolbook multiplication, one row per word of the shorter operand. The sign is not computed
// here; Multiply sets it afterwards.
void TBigInt::MultiplyMagnitudes(TBigInt& c, const TBigInt& a, const TBigInt& b) {
  TBigInt r;
  if (a.fLength == 0 || b.fLength == 0) {
    c = std::move(r);
    return;
  }
  if (a.fLength == 1 && b.fLength == 1) {
    const std::uint64_t p = static_cast<std::uint64_t>(a.fInline[0]) * b.fInline[0];
    r.fInline[0] = static_cast<std::uint32_t>(p);
    r.fInline[1] = static_cast<std::uint32_t>(p >> 32);
    // Both factors are non-zero, so the product is too and needs at least one word.
    r.fLength = r.fInline[1] != 0 ? 2 : 1;
    c = std::move(r);
    return;
  }
  const int total = a.fLength + b.fLength;
  if (total > kMaxLength) AllocateWords(total);  // raises
  r.MakeZeroWords(total);
  // The shorter operand drives the outer loop (ties: the first is the longer one).
  const TBigInt& longer = a.fLength >= b.fLength ? a : b;
  const TBigInt& shorter = a.fLength >= b.fLength ? b : a;
  const std::uint32_t* lw = longer.Words();
  const std::uint32_t* sw = shorter.Words();
  std::uint32_t* rw = r.MutableWords();
  const int nl = longer.fLength;
  for (int i = 0; i < shorter.fLength; ++i) {
    const std::uint64_t m = sw[i];
    // A zero word contributes nothing, and its row can be skipped because the result words already
    // start at zero.
    if (m == 0) continue;
    std::uint64_t carry = 0;
    for (int j = 0; j < nl; ++j) {
      // This cannot overflow: the largest value is (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1.
      const std::uint64_t t = m * lw[j] + rw[i + j] + carry;
      rw[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    // Plain assignment is enough, because earlier rows end one word lower and have not written to
    // this position.
    rw[i + nl] = static_cast<std::uint32_t>(carry);
  }
  // A product of la and lb words has la + lb or la + lb - 1 words, so the top word may be zero and
  // has to go.
  r.Normalize();
  c = std::move(r);
}

// Guesses one quotient digit from the top three words of the dividend window and the top two of
// the scaled divisor. The guess can still be too large, which DivideMagnitudes repairs by adding
// the divisor back.
std::uint32_t TBigInt::EstimateQuotientDigit(std::uint32_t u0, std::uint32_t u1, std::uint32_t u2,
                                             std::uint32_t s1, std::uint32_t s2) {
  // Here the two-word quotient would not fit 32 bits, so the largest digit is used as the
  // estimate.
  if (u0 >= s1) return 0xFFFFFFFFu;
  const std::uint64_t top = (static_cast<std::uint64_t>(u0) << 32) | u1;
  std::uint64_t q = top / s1;
  const std::uint64_t r = top - q * s1;
  // Bringing in the second divisor word detects most estimates that are too large and lowers them
  // by one, which saves a costly add-back over the whole window.
  if (r < 0x100000000ull && q * s2 > ((r << 32) | u2)) --q;
  return static_cast<std::uint32_t>(q);
}

// Long division truncating toward zero: the quotient sign is the product of the signs and the
// remainder takes the sign of u. So -7 / 2 gives -3 with remainder -1. The divisor must not be
// zero; the callers test for that first.
void TBigInt::DivideMagnitudes(const TBigInt& u, const TBigInt& v, TBigInt& quotient,
                               TBigInt& remainder) {
  const int m = u.fLength;
  const int n = v.fLength;
  const int quotientSign = u.fSign * v.fSign;
  const std::int16_t remainderSign = u.fSign;
  if (m == 0 && u.fSign == 1) {
    quotient = ZERO;
    remainder = ZERO;
    return;
  }
  const int cmp = CompareWords(u.Words(), m, v.Words(), n);
  if (cmp < 0) {
    // The dividend is copied before the quotient is written, so the result stays right if quotient
    // and u are the same object.
    TBigInt copy(u);
    quotient = ZERO;
    remainder = std::move(copy);
    return;
  }
  if (cmp == 0) {
    quotient = ONE;
    quotient.fSign = static_cast<std::int16_t>(quotientSign);
    remainder = ZERO;
    return;
  }
  TBigInt q;
  TBigInt r;
  q.MakeZeroWords(m - n + 1);
  r.MakeZeroWords(n);
  std::uint32_t* qw = q.MutableWords();
  std::uint32_t* rw = r.MutableWords();
  const std::uint32_t* uw = u.Words();
  const std::uint32_t* vw = v.Words();
  if (n == 1) {
    const std::uint64_t d = vw[0];
    std::uint64_t rem = 0;
    for (int i = m - 1; i >= 0; --i) {
      const std::uint64_t cur = (rem << 32) | uw[i];
      // The running remainder is below d, so each partial quotient fits in one 32-bit word.
      qw[i] = static_cast<std::uint32_t>(cur / d);
      rem = cur % d;
    }
    rw[0] = static_cast<std::uint32_t>(rem);
  } else {
    TScratch us(m + 1, kDivisionSource, kDividendScratchLine);
    TScratch vs(n + 1, kDivisionSource, kDivisorScratchLine);
    TScratch tmp(n + 1, kDivisionSource, kMultiplySubtractLine);
    std::uint32_t* un = us.Get();
    std::uint32_t* vn = vs.Get();
    std::uint32_t* t = tmp.Get();
    // Scales both operands so that the divisor's top word is at least 2^31, which keeps the digit
    // estimate close. A top word of 5 gives d = 2^32 / 6 = 715827882 and a scaled top word of at
    // least 3579139410. The + 1 keeps the scaled divisor within n words.
    const std::uint64_t d = 0x100000000ull / (static_cast<std::uint64_t>(vw[n - 1]) + 1);
    std::uint64_t carry = 0;
    for (int i = 0; i < m; ++i) {
      const std::uint64_t p = uw[i] * d + carry;
      un[i] = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    // Scaling can push the dividend into one more word, which is why its buffer has m + 1 words.
    un[m] = static_cast<std::uint32_t>(carry);
    carry = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t p = vw[i] * d + carry;
      vn[i] = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    vn[n] = static_cast<std::uint32_t>(carry);
    const std::uint32_t s1 = vn[n - 1];
    const std::uint32_t s2 = vn[n - 2];
    for (int j = 0; j <= m - n; ++j) {
      const int top = m - j;
      // The window slides down one word per step, from the top of the dividend. Since n is at
      // least 2 here, window[n - 2] stays inside the buffer.
      std::uint32_t* window = un + top - n;  // n + 1 words
      std::uint32_t qd = EstimateQuotientDigit(window[n], window[n - 1], window[n - 2], s1, s2);
      if (qd != 0) {
        // window - qd * divisor into the temporary.
        std::uint64_t mulCarry = 0;
        std::int64_t borrow = 0;
        for (int i = 0; i <= n; ++i) {
          const std::uint64_t p = static_cast<std::uint64_t>(qd) * vn[i] + mulCarry;
          mulCarry = p >> 32;
          // Signed 64-bit arithmetic makes a borrow visible as a negative difference, while the
          // cast below keeps the correct low 32 bits.
          const std::int64_t diff =
              static_cast<std::int64_t>(window[i]) - static_cast<std::int64_t>(p & 0xFFFFFFFFu) -
              borrow;
          t[i] = static_cast<std::uint32_t>(diff);
          borrow = diff < 0 ? 1 : 0;
        }
        if (mulCarry != 0) borrow = 1;
        // A borrow out of the top word means the digit was too large: add the divisor back.
        // With the normalized divisor this happens at most once; the loop is a safeguard.
        while (borrow != 0) {
          std::uint64_t c = 0;
          for (int i = 0; i <= n; ++i) {
            const std::uint64_t s = static_cast<std::uint64_t>(t[i]) + vn[i] + c;
            t[i] = static_cast<std::uint32_t>(s);
            c = s >> 32;
          }
          --qd;
          // A carry out of the top word cancels the earlier borrow, meaning the partial remainder
          // is non-negative again.
          if (c != 0) borrow = 0;
        }
        // The window is overwritten once the digit is final, and its lower words become part of
        // the next step's window.
        std::memcpy(window, t, static_cast<std::size_t>(n + 1) * sizeof(std::uint32_t));
      }
      // Digits are produced from the most significant down, so step 0 fills the top word of the
      // quotient.
      qw[m - n - j] = qd;
    }
    // The remainder is the normalized remainder divided by d.
    std::uint64_t rem = 0;
    for (int i = m; i >= 0; --i) {
      const std::uint64_t cur = (rem << 32) | un[i];
      un[i] = static_cast<std::uint32_t>(cur / d);
      rem = cur % d;
    }
    // The remainder is smaller than the divisor, so its n low words hold all of it.
    std::memcpy(rw, un, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
  }
  q.Normalize();
  r.Normalize();
  // The signs are set last, because MakeZeroWords reset them to positive. A remainder of zero can
  // therefore have a negative sign field.
  q.fSign = static_cast<std::int16_t>(quotientSign);
  r.fSign = remainderSign;
  quotient = std::move(q);
  remainder = std::move(r);
}

int TBigInt::CompareMagnitude(const TBigInt& a, const TBigInt& b) {
  return CompareWords(a.Words(), a.fLength, b.Words(), b.fLength);
}

int TBigInt::Compare(const TBigInt& a, const TBigInt& b) {
  // The signs are read through the signum, so a zero compares equal to a zero whatever its
  // sign field (a negated zero or the truncated quotient of a small negative fraction).
  const int sa = a.Signum();
  const int sb = b.Signum();
  if (sa != sb) return sa < sb ? -1 : 1;
  // Compares magnitudes, then reverses the result for two negative numbers: -5 is below -3
  // although its magnitude is larger.
  const int c = CompareMagnitude(a, b);
  return sa < 0 ? -c : c;
}

// Compares the stored form, sign field included, so a negated zero is not identical to a positive
// zero even though Compare treats them as equal.
bool TBigInt::Identical(const TBigInt& a, const TBigInt& b) {
  return a.fSign == b.fSign && a.fLength == b.fLength &&
         CompareWords(a.Words(), a.fLength, b.Words(), b.fLength) == 0;
}

// ---------------------------------------------------------------------------------------------
// Signed arithmetic

TBigInt TBigInt::Add(const TBigInt& a, const TBigInt& b) {
  TBigInt c;
  if (a.fSign == b.fSign) {
    AddMagnitudes(c, a, b);
    c.fSign = a.fSign;
    return c;
  }
  const int cmp = CompareMagnitude(a, b);
  if (cmp > 0) {
    SubtractMagnitudes(c, a, b);
    c.fSign = a.fSign;
  } else if (cmp < 0) {
    SubtractMagnitudes(c, b, a);
    c.fSign = b.fSign;
  }
  return c;
}

TBigInt TBigInt::Subtract(const TBigInt& a, const TBigInt& b) {
  TBigInt c;
  if (a.fSign == b.fSign) {
    const int cmp = CompareMagnitude(a, b);
    if (cmp > 0) {
      SubtractMagnitudes(c, a, b);
      c.fSign = a.fSign;
    } else if (cmp < 0) {
      SubtractMagnitudes(c, b, a);
      // Here b has the larger magnitude, so the result points away from b: 3 - 5 has magnitude 2
      // and the opposite sign of b.
      c.fSign = static_cast<std::int16_t>(-b.fSign);
    }
    return c;
  }
  AddMagnitudes(c, a, b);
  c.fSign = a.fSign;
  return c;
}

TBigInt& TBigInt::operator+=(const TBigInt& b) {
  if (this == &b) {
    // With x += x the operand is also the target, so a copy keeps it unchanged while the target is
    // being replaced.
    const TBigInt copy(b);
    return *this += copy;
  }
  if (fSign == b.fSign) {
    AddMagnitude(b);
  } else {
    SubtractMagnitude(b);
  }
  return *this;
}

TBigInt& TBigInt::operator-=(const TBigInt& b) {
  if (this == &b) {
    const TBigInt copy(b);
    return *this -= copy;
  }
  if (fSign == b.fSign) {
    SubtractMagnitude(b);
  } else {
    AddMagnitude(b);
  }
  return *this;
}

TBigInt TBigInt::Multiply(const TBigInt& a, const TBigInt& b) {
  if (a.fLength == 0 || b.fLength == 0) return TBigInt();
  if (a.IsExactlyOne()) return b;
  if (b.IsExactlyOne()) return a;
  TBigInt c;
  MultiplyMagnitudes(c, a, b);
  c.fSign = static_cast<std::int16_t>(a.fSign * b.fSign);
  return c;
}

TBigInt TBigInt::Divide(const TBigInt& a, const TBigInt& b) {
  // A zero divisor yields zero instead of an error, and callers that need to tell the cases apart
  // must test the divisor. Modulo behaves the same way.
  if (b.fLength == 0) return TBigInt();
  TBigInt q;
  TBigInt r;
  DivideMagnitudes(a, b, q, r);
  return q;
}

TBigInt TBigInt::Modulo(const TBigInt& a, const TBigInt& b) {
  if (b.fLength == 0) return TBigInt();
  TBigInt q;
  TBigInt r;
  DivideMagnitudes(a, b, q, r);
  return r;
}

void TBigInt::DivMod(const TBigInt& a, const TBigInt& b, TBigInt& quotient, TBigInt& remainder) {
  // Unlike Divide, this leaves both outputs as they were when the divisor is zero, so callers such
  // as Floor start from default values.
  if (b.fLength == 0) return;
  TBigInt q;
  TBigInt r;
  DivideMagnitudes(a, b, q, r);
  quotient = std::move(q);
  remainder = std::move(r);
}

namespace {

// The magnitude as a 64-bit number, for values of at most two words. The sign is ignored, and the
// second word is read when the length says it exists.
std::uint64_t Low64(const TBigInt& v) {
  const std::uint32_t* w = v.Words();
  return v.Length() == 0 ? 0 : (v.Length() == 1 ? w[0] : (std::uint64_t{w[1]} << 32) | w[0]);
}

// Magnitude words without leading zeros.
struct TWords {
  std::vector<std::uint32_t> w;
  void Trim() {
    while (!w.empty() && w.back() == 0) w.pop_back();
  }
  // Counts whole zero words as 32 each, then the zero bits of the first non-zero word. For {0, 8}
  // this is 32 + 3 = 35.
  int TrailingZeros() const {
    int k = 0;
    std::size_t i = 0;
    while (i < w.size() && w[i] == 0) {
      k += 32;
      ++i;
    }
    return i < w.size() ? k + __builtin_ctz(w[i]) : k;
  }
  // Shifts in place from the low end. Each write goes to an index no higher than the words still
  // to be read, so nothing is overwritten too early.
  void ShiftRight(int n) {
    const std::size_t words = static_cast<std::size_t>(n) / 32;
    const int bits = n % 32;
    if (words >= w.size()) {
      w.clear();
      return;
    }
    const std::size_t len = w.size() - words;
    for (std::size_t i = 0; i < len; ++i) {
      std::uint32_t x = w[i + words];
      // Whole-word shifts skip this part, because shifting a 32-bit word by 32 - 0 bits is
      // undefined.
      if (bits != 0) {
        x >>= bits;
        if (i + words + 1 < w.size()) x |= w[i + words + 1] << (32 - bits);
      }
      w[i] = x;
    }
    w.resize(len);
    Trim();
  }
  int Compare(const TWords& o) const { return CompareWords(w.data(), static_cast<int>(w.size()), o.w.data(), static_cast<int>(o.w.size())); }
  // this -= o, requires this >= o.
  void Subtract(const TWords& o) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const std::uint64_t sub = static_cast<std::uint64_t>(i < o.w.size() ? o.w[i] : 0) + borrow;
      // The borrow must be determined before w[i] is overwritten in the next statement.
      borrow = w[i] < sub ? 1 : 0;
      w[i] = static_cast<std::uint32_t>(w[i] - sub);
    }
    Trim();
  }
};

}  // namespace

TBigInt TBigInt::Gcd(const TBigInt& a, const TBigInt& b) {
  // Gcd(0, 0) is defined as 1, so a caller can divide by the result without testing for zero. The
  // other results are positive as well, whatever the signs of the operands.
  if (a.fLength == 0 && b.fLength == 0) return ONE;
  if (a.fLength == 0) {
    TBigInt r(b);
    r.fSign = 1;
    return r;
  }
  if (b.fLength == 0) {
    TBigInt r(a);
    r.fSign = 1;
    return r;
  }
  if (a.fLength <= 2 && b.fLength <= 2) {
    // Both fit 64 bits: the binary method on machine words.
    std::uint64_t r = Low64(a);
    std::uint64_t s = Low64(b);
    // The common factor 2^k is set aside and put back at the end. For 12 and 18, k is 1, the odd
    // part of 12 is 3, and s runs through 9, 6, 3 and 0. The result is 3 shifted left by 1, which
    // is 6.
    const int k = __builtin_ctzll(r | s);
    r >>= __builtin_ctzll(r);
    do {
      s >>= __builtin_ctzll(s);
      // The swap keeps s the larger of two odd numbers, so the subtraction cannot wrap and gives
      // an even difference. Each round thus removes at least one more bit.
      if (r > s) std::swap(r, s);
      s -= r;
    } while (s != 0);
    r <<= k;
    TBigInt g;
    g.fInline[0] = static_cast<std::uint32_t>(r);
    g.fInline[1] = static_cast<std::uint32_t>(r >> 32);
    g.fLength = g.fInline[1] != 0 ? 2 : 1;
    return g;
  }
  // The binary method on scratch words, shifting and subtracting in place.
  TWords r{std::vector<std::uint32_t>(a.Words(), a.Words() + a.fLength)};
  TWords s{std::vector<std::uint32_t>(b.Words(), b.Words() + b.fLength)};
  // Common trailing zero bits: whole zero words, then the bits of the first word whose
  // bitwise or is non-zero.
  int k = 0;
  {
    std::size_t i = 0;
    // Both operands are non-zero and normalized, so the loop stops at the latest at the top word
    // of the shorter one.
    while (r.w[i] == 0 && s.w[i] == 0) {
      k += 32;
      ++i;
    }
    k += __builtin_ctz(r.w[i] | s.w[i]);
  }
  if (k > 0) {
    r.ShiftRight(k);
    s.ShiftRight(k);
  }
  // After the common shift at least one operand is odd. The other one may still be even and is
  // stripped first, so both are odd at the comparison below.
  TWords* strip = (r.w[0] & 1) != 0 ? &s : &r;
  for (;;) {
    const int z = strip->TrailingZeros();
    if (z > 0) strip->ShiftRight(z);
    const int cmp = r.Compare(s);
    if (cmp == 0) break;
    if (cmp > 0) {
      r.Subtract(s);
      // The difference of two odd numbers is even, so just the operand that was reduced needs
      // stripping in the next round.
      strip = &r;
    } else {
      s.Subtract(r);
      strip = &s;
    }
  }
  TBigInt g;
  g.MakeZeroWords(static_cast<int>(r.w.size()));
  std::memcpy(g.MutableWords(), r.w.data(), r.w.size() * sizeof(std::uint32_t));
  if (k == 0) return g;
  // Restores the common power of two that was removed from both operands.
  return ShiftLeft(g, k);
}

TBigInt TBigInt::Gcd3(const TBigInt& a, const TBigInt& b, const TBigInt& c) {
  TBigInt g = Gcd(a, b);
  // Once the first two are coprime the third cannot change the result, so the second pass is
  // skipped.
  if (g.IsExactlyOne()) return g;
  return Gcd(g, c);
}

TBigInt TBigInt::ShiftLeft(const TBigInt& a, std::int32_t n) {
  if (n <= 0 || a.fLength == 0) return a;
  const int words = n / 32;
  const int bits = n % 32;
  const int la = a.fLength;
  const std::uint32_t* aw = a.Words();
  // The bits pushed out of the top word decide whether an extra word is needed. Shifting
  // {0x80000001} by 33 has words = 1, bits = 1 and out = 1, giving three words {0, 2, 1}. The top
  // word is non-zero either way, so no Normalize is needed.
  const std::uint32_t out = bits == 0 ? 0 : aw[la - 1] >> (32 - bits);
  const std::int64_t total = static_cast<std::int64_t>(la) + words + (out != 0 ? 1 : 0);
  if (total > kMaxLength) AllocateWords(kMaxLength + 1);  // raises
  TBigInt r;
  r.MakeZeroWords(static_cast<int>(total));
  std::uint32_t* rw = r.MutableWords();
  for (int i = 0; i < la; ++i) {
    if (bits == 0) {
      rw[i + words] = aw[i];
    } else {
      rw[i + words] |= aw[i] << bits;
      // When no bits leave the top word there is no extra word, and the bound keeps this write
      // inside the result.
      if (i + words + 1 < total) rw[i + words + 1] |= aw[i] >> (32 - bits);
    }
  }
  r.fSign = a.fSign;
  return r;
}

// Shifts the magnitude and keeps the sign, so it rounds toward zero: -5 shifted by 1 is -2, not
// the -3 of an arithmetic shift. A count of zero or less returns the value unchanged.
TBigInt TBigInt::ShiftRight(const TBigInt& a, std::int32_t n) {
  if (n <= 0 || a.fLength == 0) return a;
  const int words = n / 32;
  const int bits = n % 32;
  TBigInt r;
  r.fSign = a.fSign;
  if (words >= a.fLength) return r;
  const int len = a.fLength - words;
  r.MakeZeroWords(len);
  // MakeZeroWords made the sign positive, so it has to be set again.
  r.fSign = a.fSign;
  std::uint32_t* rw = r.MutableWords();
  const std::uint32_t* aw = a.Words();
  for (int i = 0; i < len; ++i) {
    std::uint32_t w = aw[i + words];
    if (bits != 0) {
      w >>= bits;
      if (i + words + 1 < a.fLength) w |= aw[i + words + 1] << (32 - bits);
    }
    rw[i] = w;
  }
  r.Normalize();
  return r;
}

TBigInt& TBigInt::operator<<=(std::int32_t n) {
  if (n <= 0 || fLength == 0) return *this;
  *this = ShiftLeft(*this, n);
  return *this;
}

TBigInt& TBigInt::operator>>=(std::int32_t n) {
  if (n <= 0 || fLength == 0) return *this;
  *this = ShiftRight(*this, n);
  return *this;
}

// A one-bit left shift done in a single pass over a copy, with the top bit of each word carried
// into the next. The sign is kept.
TBigInt TBigInt::Twice(const TBigInt& x) {
  if (x.fLength == 0) return ZERO;
  if (x.IsExactlyOne()) return TWO;
  TBigInt r(x);
  std::uint32_t* w = r.MutableWords();
  std::uint32_t carry = 0;
  for (int i = 0; i < r.fLength; ++i) {
    const std::uint32_t next = w[i] >> 31;
    w[i] = (w[i] << 1) | carry;
    carry = next;
  }
  if (carry != 0) {
    const int n = r.fLength;
    r.Resize(n + 1);
    r.MutableWords()[n] = 1;
  }
  return r;
}

// Floor of the square root of the magnitude; the sign is ignored.
TBigInt TBigInt::Sqrt() const {
  if (fLength == 0) return TBigInt();
  if (fLength == 1) {
    return FromInt64(ISqrt32(fInline[0]));
  }
  TBigInt n(*this);
  // The sign must be positive, since otherwise Add would subtract N from x*x in the iteration
  // below.
  n.fSign = 1;
  // Newton's iteration x' = floor((x*x + N) / (2x)). After the first step the iterates are at
  // least floor(sqrt(N)) and decrease until they reach it; the iteration stops at the first
  // step that does not decrease, which is the floor also when it would alternate.
  TBigInt x = ShiftRight(n, BitLength() / 2);
  // For N = 2^32 the bit length is 33, so the start is N >> 16 = 65536. One step gives 2^33 / 2^17
  // = 65536 again, and the loop returns it.
  auto step = [&n](const TBigInt& xi) {
    return Divide(Add(Multiply(xi, xi), n), Twice(xi));
  };
  x = step(x);
  for (;;) {
    TBigInt y = step(x);
    if (CompareMagnitude(y, x) >= 0) return x;
    x = std::move(y);
  }
}

// ---------------------------------------------------------------------------------------------
// Integer square root of 32 bits

namespace {

struct TSqrtTable {
  std::uint8_t t[256];
  constexpr TSqrtTable() : t{} {
    for (int i = 0; i < 256; ++i) {
      // floor(16 * sqrt(i)) = floor(sqrt(256 * i)).
      int r = 0;
      while ((r + 1) * (r + 1) <= 256 * i) ++r;
      // The largest entry, for i = 255, is floor(sqrt(65280)) = 255, so every entry fits in a
      // byte.
      t[i] = static_cast<std::uint8_t>(r);
    }
  }
};
constexpr TSqrtTable kSqrtTable;

}  // namespace

// Floor of the square root, from a table lookup on the top bits. Above 2^16 one Newton step
// refines the guess, and from 2^24 on two steps do.
std::uint32_t ISqrt32(std::uint32_t v) {
  const std::uint8_t* T = kSqrtTable.t;
  std::uint32_t a;
  // Entries are scaled by 16, so dividing gives the exact floor. For v = 10 the entry is 50, and
  // 50 / 16 is 3.
  if (v < (1u << 8)) return T[v] / 16u;
  // 65535 squared is 0xFFFE0001, so each value above this limit has the root 65535.
  if (v > 0xFFFE0000u) return 0xFFFFu;
  if (v < (1u << 16)) {
    if (v < (1u << 10)) {
      // The scaled entry does not exceed the root, so adding 1 overshoots by at most one, and the
      // last test corrects it. For v = 1000, T[250] = 252 gives 31 + 1 = 32, and 32 * 32 > 1000
      // brings it back to 31.
      a = T[v / 4] / 8u + 1;
    } else if (v < (1u << 12)) {
      a = T[v / 16] / 4u + 1;
    } else if (v < (1u << 14)) {
      a = T[v / 64] / 2u + 1;
    } else {
      a = T[v / 256] + 1u;
    }
  } else if (v < (1u << 24)) {
    std::uint32_t x;
    if (v < (1u << 18)) {
      // The shifts in these branches keep the table index between 64 and 255, so x is not zero in
      // the division. For v = 100000, T[97] = 157 gives x = 314, and the Newton step gives (314 +
      // 1 + 318) / 2 = 316.
      x = T[v >> 10] * 2u;
    } else if (v < (1u << 20)) {
      x = T[v >> 12] * 4u;
    } else if (v < (1u << 22)) {
      x = T[v >> 14] * 8u;
    } else {
      x = T[v >> 16] * 16u;
    }
    a = (x + 1 + v / x) / 2;
  } else {
    std::uint32_t x;
    if (v < (1u << 26)) {
      x = T[v >> 18] * 32u;
    } else if (v < (1u << 28)) {
      x = T[v >> 20] * 64u;
    } else if (v < (1u << 30)) {
      x = T[v >> 22] * 128u;
    } else {
      x = T[v >> 24] * 256u;
    }
    x = (x + 1 + v / x) / 2;
    a = (x + 1 + v / x) / 2;
  }
  // The square is taken in 64 bits, because 65536 * 65536 would wrap to 0 in 32 bits and hide an
  // estimate that is too high.
  if (static_cast<std::uint64_t>(a) * a > v) --a;
  return a;
}

// ---------------------------------------------------------------------------------------------
// Text

void TBigInt::PrintMagnitude(std::ostream& os) const {
  // Repeated division by 10^9 (a one-word divisor) gives the digits nine at a time, from the
  // least significant group up; printing them in reverse gives the same text as printing the
  // quotient by ten first, without deep recursion on long values.
  if (fLength == 0) {
    os << '0';
    return;
  }
  std::vector<std::uint32_t> groups;
  // The division works on a copy of the words, as the number itself must stay unchanged.
  std::vector<std::uint32_t> w(Words(), Words() + fLength);
  int len = fLength;
  while (len > 0) {
    std::uint64_t rem = 0;
    for (int i = len - 1; i >= 0; --i) {
      const std::uint64_t cur = (rem << 32) | w[i];
      w[i] = static_cast<std::uint32_t>(cur / 1000000000u);
      rem = cur % 1000000000u;
    }
    groups.push_back(static_cast<std::uint32_t>(rem));
    while (len > 0 && w[len - 1] == 0) --len;
  }
  // The top group is printed without padding and the others with nine digits. For 1000000005 the
  // groups are 5 and 1, and the text is 1 followed by 000000005.
  std::string text = std::to_string(groups.back());
  char buffer[16];
  for (std::size_t i = groups.size() - 1; i-- > 0;) {
    std::snprintf(buffer, sizeof buffer, "%09u", groups[i]);
    text += buffer;
  }
  os << text;
}

std::ostream& operator<<(std::ostream& os, const TBigInt& v) {
  // Tested before the sign, so a zero with a negative sign field prints as 0 and not as -0.
  if (v.Length() == 0) return os << '0';
  if (v.SignField() < 0) os << '-';
  v.PrintMagnitude(os);
  return os;
}

// ---------------------------------------------------------------------------------------------
// Rationals

TRational::TRational(const TBigInt& numerator, const TBigInt& denominator)
    : fNumerator(numerator), fDenominator(denominator) {
  // Fractions are reduced just when the denominator outgrows the two inline words, which avoids a
  // gcd on small values. A stored fraction such as 2/4 is therefore normal, and code must not
  // assume lowest terms or a positive denominator.
  if (fDenominator.Length() > 2) Reduce();
}

TRational::TRational(TBigInt&& numerator, TBigInt&& denominator)
    : fNumerator(std::move(numerator)), fDenominator(std::move(denominator)) {
  if (fDenominator.Length() > 2) Reduce();
}

TRational TRational::Make(TBigInt&& numerator, TBigInt&& denominator) {
  return TRational(std::move(numerator), std::move(denominator));
}

// The gcd is positive, so both parts keep their signs. A zero numerator makes the gcd equal to the
// denominator's magnitude, which turns the fraction into 0 over 1 or -1.
void TRational::Reduce() {
  const TBigInt g = TBigInt::Gcd(fNumerator, fDenominator);
  if (g.IsExactlyOne()) return;
  fNumerator = TBigInt::Divide(fNumerator, g);
  fDenominator = TBigInt::Divide(fDenominator, g);
}

TBigInt TRational::Truncate() const { return TBigInt::Divide(fNumerator, fDenominator); }

std::int32_t TRational::ToInt() const { return Truncate().ToInt(); }

TBigInt TRational::Floor() const {
  TBigInt q;
  TBigInt r;
  TBigInt::DivMod(fNumerator, fDenominator, q, r);
  // Division truncates toward zero, so a negative value with a remainder is one too high: -7/2
  // truncates to -3 and the floor is -4.
  if (Signum() < 0 && !r.IsZero()) q -= TBigInt::ONE;
  return q;
}

TBigInt TRational::Ceil() const {
  TBigInt q;
  TBigInt r;
  TBigInt::DivMod(fNumerator, fDenominator, q, r);
  // The mirror case of Floor: 7/2 truncates to 3 and is raised to 4, while truncation already is
  // the ceiling for negative values.
  if (Signum() >= 0 && !r.IsZero()) q += TBigInt::ONE;
  return q;
}

// Rounds to the nearest integer with halves going up, toward positive infinity: 5/2 gives 3 and
// -5/2 gives -2. Divide truncates toward zero, so each branch first moves the numerator away from
// zero by about half the denominator.
TBigInt TRational::Round() const {
  const TBigInt& n = fNumerator;
  const TBigInt& d = fDenominator;
  if (d.IsExactlyOne()) return n;
  if (n.Signum() * d.Signum() < 0) {
    if (n.Signum() < 0) {
      // Using (d - 1) / 2 instead of d / 2 keeps exact halves from rounding away from zero. For
      // -5/2 the offset is 0 and the result -2; for -8/3 it is 1, and -9/3 gives -3.
      return TBigInt::Divide(n - TBigInt::ShiftRight(d - TBigInt::ONE, 1), d);
    }
    // The denominator is negative here, so d + 1 is the step toward zero that matches d - 1 in the
    // branch above.
    return TBigInt::Divide(n - TBigInt::ShiftRight(d + TBigInt::ONE, 1), d);
  }
  return TBigInt::Divide(n + TBigInt::ShiftRight(d, 1), d);
}

// Compares the rounded value with k without dividing. It returns 0 when the fraction lies in [k -
// 1/2, k + 1/2), which places halves as Round does; everything is doubled to stay in integers.
int TRational::CompareRounded(const TBigInt& k) const {
  const TBigInt twoN = TBigInt::Twice(fNumerator);
  const TBigInt twoK = TBigInt::Twice(k);
  const TBigInt low = fDenominator * (twoK - TBigInt::ONE);
  const TBigInt high = fDenominator * (twoK + TBigInt::ONE);
  if (fDenominator.Signum() > 0) {
    if (TBigInt::Less(twoN, low)) return -1;
    if (TBigInt::Less(twoN, high)) return 0;
    return 1;
  }
  // Multiplying an inequality by a negative denominator reverses it, so the comparisons are
  // swapped.
  if (TBigInt::Less(low, twoN)) return -1;
  if (TBigInt::Less(high, twoN)) return 0;
  return 1;
}

double TRational::ToDouble() const { return TBigInt::DivideToDouble(fNumerator, fDenominator); }
float TRational::ToFloat() const { return TBigInt::DivideToFloat(fNumerator, fDenominator); }

// Computes a * (1 - t) + b * t over one common denominator. With t = 1/2, a = 1/1 and b = 3/1 this
// gives (1 + 3) / 2 = 4/2.
TRational TRational::Interpolate(const TRational& t, const TRational& a, const TRational& b) {
  TBigInt num = a.fNumerator * b.fDenominator * (t.fDenominator - t.fNumerator) +
                t.fNumerator * b.fNumerator * a.fDenominator;
  TBigInt den = t.fDenominator * a.fDenominator * b.fDenominator;
  return Make(std::move(num), std::move(den));
}

// Computes (a - b) / (c - b), the inverse of Interpolate; b's denominator cancels out. For a = 2,
// b = 1, c = 5 the result is 1/4. Equal b and c give a zero denominator.
TRational TRational::RelativePosition(const TRational& a, const TRational& b, const TRational& c) {
  TBigInt num = (a.fNumerator * b.fDenominator - b.fNumerator * a.fDenominator) * c.fDenominator;
  TBigInt den = (c.fNumerator * b.fDenominator - b.fNumerator * c.fDenominator) * a.fDenominator;
  return Make(std::move(num), std::move(den));
}

TRational TRational::Add(const TRational& a, const TRational& b) {
  // With identical denominators the numerators are added directly, which keeps the denominator
  // from growing. The sum is not reduced: 1/4 + 1/4 is stored as 2/4.
  if (TBigInt::Identical(a.fDenominator, b.fDenominator)) {
    TRational r;
    r.fNumerator = a.fNumerator + b.fNumerator;
    r.fDenominator = a.fDenominator;
    return r;
  }
  return Make(a.fNumerator * b.fDenominator + b.fNumerator * a.fDenominator,
              a.fDenominator * b.fDenominator);
}

TRational TRational::Subtract(const TRational& a, const TRational& b) {
  if (TBigInt::Identical(a.fDenominator, b.fDenominator)) {
    TRational r;
    r.fNumerator = a.fNumerator - b.fNumerator;
    r.fDenominator = a.fDenominator;
    return r;
  }
  return Make(a.fNumerator * b.fDenominator - b.fNumerator * a.fDenominator,
              a.fDenominator * b.fDenominator);
}

TRational TRational::Multiply(const TRational& a, const TRational& b) {
  return Make(a.fNumerator * b.fNumerator, a.fDenominator * b.fDenominator);
}

TRational TRational::Divide(const TRational& a, const TRational& b) {
  // A negative b puts its sign into the denominator, which is why the comparisons below look at
  // denominator signs.
  return Make(a.fNumerator * b.fDenominator, a.fDenominator * b.fNumerator);
}

void TRational::DivideInPlace(const TRational& b) {
  if (&b == this) {
    fNumerator = TBigInt::ONE;
    fDenominator = TBigInt::ONE;
    return;
  }
  *this = Divide(*this, b);
}

bool TRational::Equals(const TRational& a, const TRational& b) {
  // Cross products make differently stored fractions equal: for 1/2 and 2/4 both products are 4.
  return TBigInt::Identical(a.fNumerator * b.fDenominator, b.fNumerator * a.fDenominator);
}

TRational TRational::SubtractInt(const TRational& r, const TBigInt& n) {
  TRational out;
  // Subtracting a multiple of the denominator does not change the gcd of the two parts, so a
  // reduction would find nothing new and Make is not used.
  out.fNumerator = r.fNumerator - n * r.fDenominator;
  out.fDenominator = r.fDenominator;
  return out;
}

TRational TRational::SubtractFromInt(const TBigInt& n, const TRational& r) {
  TRational out;
  out.fNumerator = n * r.fDenominator - r.fNumerator;
  out.fDenominator = r.fDenominator;
  return out;
}

TRational TRational::DivideByInt(const TRational& r, const TBigInt& n) {
  return Make(TBigInt(r.fNumerator), r.fDenominator * n);
}

void TRational::MultiplyByInt(TRational& destination, const TRational& r, const TBigInt& n) {
  destination = Make(r.fNumerator * n, TBigInt(r.fDenominator));
}

void TRational::AddBigInt(TRational& destination, const TBigInt& n, const TRational& r) {
  // Both parts are computed before destination is written, since destination may be the same
  // object as r.
  TBigInt num = n * r.fDenominator + r.fNumerator;
  TBigInt den = r.fDenominator;
  destination.fNumerator = std::move(num);
  destination.fDenominator = std::move(den);
}

int TRational::Compare(const TRational& a, const TRational& b) {
  const int c = TBigInt::Compare(a.fNumerator * b.fDenominator, b.fNumerator * a.fDenominator);
  // Cross multiplication reverses the order when exactly one denominator is negative, so the
  // result is negated then.
  return a.fDenominator.Signum() * b.fDenominator.Signum() > 0 ? c : -c;
}

int TRational::CompareInt(const TRational& r, const TBigInt& n) {
  const int c = TBigInt::Compare(r.fNumerator, n * r.fDenominator);
  return r.fDenominator.Signum() > 0 ? c : -c;
}

std::ostream& operator<<(std::ostream& os, const TRational& r) {
  return os << '(' << r.Numerator() << '/' << r.Denominator() << ')';
}

// ---------------------------------------------------------------------------------------------

TBlockLists::TBlockLists(std::int32_t value) : first(value), second(0), lists{} {}

TBlockLists::~TBlockLists() { Release(); }

// Each list is chained through the blocks themselves: the first bytes of a block hold the pointer
// to the next one. Blocks must be at least pointer-sized and come from malloc.
void TBlockLists::Release() {
  for (void*& head : lists) {
    while (head != nullptr) {
      void* next;
      // The link is read before the block is freed, and memcpy does so without assuming a type for
      // the block's contents.
      std::memcpy(&next, head, sizeof next);
      std::free(head);
      // head refers to the array entry itself, so each list ends as null and a second Release
      // frees nothing.
      head = next;
    }
  }
  second = first;
}

}  // namespace ADT
