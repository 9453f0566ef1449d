// Plain point types of the geometry library: the real point of the contour streams and the
// 32-bit integer point of the integer contours and the exact geometry.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace ADT {

struct TDoublePoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const TDoublePoint&, const TDoublePoint&) = default;
};

struct TIntPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  // Sums and differences wrap around in 32 bits, as the integer geometry expects.
  static TIntPoint Negate(const TIntPoint& p);
  static TIntPoint Add(const TIntPoint& a, const TIntPoint& b);
  static TIntPoint Subtract(const TIntPoint& a, const TIntPoint& b);
  // a for t <= 0, b for t >= 1, else each coordinate trunc((b - a) * t + a + 0.5).
  static TIntPoint Interpolate(const TIntPoint& a, const TIntPoint& b, double t);
  // Bit-interleaved key: even bits from x, odd bits from y.
  static std::uint32_t Key(const TIntPoint& p);
  // The constant point (2^29, 0).
  static TIntPoint FarPoint();

  friend bool operator==(const TIntPoint&, const TIntPoint&) = default;
};

// Writes "(x,y)".
std::ostream& operator<<(std::ostream& os, const TIntPoint& p);

}  // namespace ADT
