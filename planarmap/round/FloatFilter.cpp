#include "round/FloatFilter.h"

#include <cmath>
#include <limits>

namespace GeoMapper::FloatFilter {

namespace {

// Filters trust nothing narrower: the exact forms are cheap enough there.
constexpr int kMinBits = 64;

int Measure() {
  // The first power of two that vanishes beside 1 under round-to-nearest is 2^-p for a p-bit
  // mantissa. Volatile keeps the compiler from folding the loop at its own precision.
  volatile long double one = 1.0L;
  volatile long double e = 1.0L;
  int bits = 0;
  while (bits < std::numeric_limits<long double>::digits + 8) {
    volatile long double sum = one + e;
    if (sum == one) break;
    e = e / 2;
    ++bits;
  }
  return bits;
}

long double BoundFor(int bits, bool forced) {
  if (bits <= 6 || (!forced && bits < kMinBits)) return 0;
  // Half a unit in the last place is 2^-bits; each step is bounded by 2^-(bits - 2) and the
  // margin of 16 gives 2^-(bits - 6).
  return std::ldexp(1.0L, -(bits - 6));
}

}  // namespace

namespace Detail {
long double gStepBound = BoundFor(MeasuredMantissaBits(), false);
}

int MeasuredMantissaBits() {
  static const int bits = Measure();
  return bits;
}

void ForceMantissaBits(int bits) {
  Detail::gStepBound = bits < 0 ? BoundFor(MeasuredMantissaBits(), false) : BoundFor(bits, true);
}

}  // namespace GeoMapper::FloatFilter
