// Park and Miller's minimal standard generator and the ring draw built on it.
#include <ADT/Random.h>

#include <cmath>
#include <utility>

namespace ADT {

std::int32_t TRandom::Draw() {
  // Schrage's method: 16807 * s mod (2^31 - 1) without overflowing 32 bits.
  const std::int32_t hi = seed / 127773;
  const std::int32_t lo = seed % 127773;
  std::int32_t next = 16807 * lo - 2836 * hi;
  if (next <= 0) next += 2147483647;
  seed = next;
  return next;
}

void TRandom::PointInRing(float& x, float& y, float r1, float r2) {
  const float unitAngle = static_cast<float>(Draw()) * 0x1p-31f;
  const auto a = static_cast<float>(static_cast<double>(unitAngle) * 6.283185307179586);
  if (r1 > r2) std::swap(r1, r2);
  const float r = static_cast<float>(Draw()) * 0x1p-31f * (r2 - r1) + r1;
  x = std::cos(a) * r;
  y = std::sin(a) * r;
}

}  // namespace ADT
