// Integer point helpers: 32-bit arithmetic that wraps around like the integer geometry expects.
#include <ADT/Point.h>

#include <cmath>
#include <ostream>

namespace ADT {

namespace {
std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
}  // namespace

TIntPoint TIntPoint::Negate(const TIntPoint& p) {
  return {Wrap(-static_cast<std::int64_t>(p.x)), Wrap(-static_cast<std::int64_t>(p.y))};
}

TIntPoint TIntPoint::Add(const TIntPoint& a, const TIntPoint& b) {
  return {Wrap(std::int64_t{a.x} + b.x), Wrap(std::int64_t{a.y} + b.y)};
}

TIntPoint TIntPoint::Subtract(const TIntPoint& a, const TIntPoint& b) {
  return {Wrap(std::int64_t{a.x} - b.x), Wrap(std::int64_t{a.y} - b.y)};
}

TIntPoint TIntPoint::Interpolate(const TIntPoint& a, const TIntPoint& b, double t) {
  if (!(t > 0)) return a;  // also for NaN
  if (t >= 1) return b;
  auto one = [t](std::int32_t ca, std::int32_t cb) {
    const double d = static_cast<double>(Wrap(std::int64_t{cb} - ca));
    // The value lies within (-2^32, 2^32); it is truncated, then wrapped like the sums.
    return Wrap(static_cast<std::int64_t>(std::trunc(d * t + ca + 0.5)));
  };
  return {one(a.x, b.x), one(a.y, b.y)};
}

std::uint32_t TIntPoint::Key(const TIntPoint& p) {
  const auto x = static_cast<std::uint32_t>(p.x);
  const auto y = static_cast<std::uint32_t>(p.y);
  return (x & 0x55555555u) | (y & 0xAAAAAAAAu);
}

TIntPoint TIntPoint::FarPoint() { return {1 << 29, 0}; }

std::ostream& operator<<(std::ostream& os, const TIntPoint& p) {
  return os << '(' << p.x << ',' << p.y << ')';
}

}  // namespace ADT
