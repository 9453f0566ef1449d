// Minimal standard pseudo-random generator (multiplier 16807, modulus 2^31 - 1, Schrage's
// method in 32-bit integers) with one geometric draw: an offset in a ring around the origin.
// The sequence is reproducible from the seed.
#pragma once

#include <cstdint>

namespace ADT {

struct TRandom {
  std::int32_t seed = 1;  // 1..2147483646 for a proper sequence

  // Advances the seed and returns it.
  std::int32_t Draw();
  // A direction uniform in angle and a length uniform in [min(r1, r2), max(r1, r2)).
  void PointInRing(float& x, float& y, float r1, float r2);
};

}  // namespace ADT
