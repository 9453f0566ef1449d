// Big-integer multiplication and division, and the exact orientation and intersection
// predicates on integer and rational points.
#include <ADT/BigInt.h>
#include <ADT/RatPoint.h>
#include <ADT/Segment.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using ADT::TBigInt;

namespace {

// Appends 32 random bits at a time from the top down, so the value is below 2^(32 * words) and
// never negative.
TBigInt RandomValue(std::mt19937_64& rng, int words) {
  TBigInt v;
  for (int i = 0; i < words; ++i) {
    v = TBigInt::ShiftLeft(v, 32) + TBigInt::FromInt64(static_cast<std::int64_t>(rng() >> 32));
  }
  // Zero becomes one because BM_Divide uses such a value as its divisor.
  if (v.IsZero()) v = TBigInt::ONE;
  return v;
}

// The fixed seed gives the same operands in every run, and they are made before the timing starts.
void BM_Multiply(benchmark::State& state) {
  std::mt19937_64 rng(1);
  const int words = static_cast<int>(state.range(0));
  const TBigInt a = RandomValue(rng, words);
  const TBigInt b = RandomValue(rng, words);
  for (auto _ : state) benchmark::DoNotOptimize(TBigInt::Multiply(a, b));
}
BENCHMARK(BM_Multiply)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(32)->Arg(128);

// The dividend has twice the words of the divisor, so the quotient is about as long as the
// divisor: Arg(128) divides some 8,192 bits by 4,096.
void BM_Divide(benchmark::State& state) {
  std::mt19937_64 rng(2);
  const int words = static_cast<int>(state.range(0));
  const TBigInt a = RandomValue(rng, 2 * words);
  const TBigInt b = RandomValue(rng, words);
  TBigInt q, r;
  for (auto _ : state) {
    TBigInt::DivMod(a, b, q, r);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_Divide)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(32)->Arg(128);

void BM_Gcd(benchmark::State& state) {
  std::mt19937_64 rng(3);
  const int words = static_cast<int>(state.range(0));
  const TBigInt a = RandomValue(rng, words);
  const TBigInt b = RandomValue(rng, words);
  for (auto _ : state) benchmark::DoNotOptimize(TBigInt::Gcd(a, b));
}
BENCHMARK(BM_Gcd)->Arg(2)->Arg(4)->Arg(16);

// Coordinates run from -1,000,000,000 to 999,999,999. The remainder is at most 1,999,999,999, so
// the cast to 32 bits keeps its value before the subtraction.
std::vector<ADT::TIntPoint> RandomPoints(int n) {
  std::mt19937 rng(4);
  std::vector<ADT::TIntPoint> pts;
  for (int i = 0; i < n; ++i) {
    pts.push_back({static_cast<std::int32_t>(rng() % 2000000000) - 1000000000,
                   static_cast<std::int32_t>(rng() % 2000000000) - 1000000000});
  }
  return pts;
}

void BM_TurnIntegerPoints(benchmark::State& state) {
  const auto pts = RandomPoints(1024);
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index because 1024 is a power of two: i = 1023 takes points 1023, 0 and
    // 1.
    const auto& a = pts[i & 1023];
    const auto& b = pts[(i + 1) & 1023];
    const auto& c = pts[(i + 2) & 1023];
    benchmark::DoNotOptimize(ADT::Turn(&a, nullptr, &b, nullptr, &b, nullptr, &c, nullptr));
    ++i;
  }
}
BENCHMARK(BM_TurnIntegerPoints);

void BM_OrientationRationalPoints(benchmark::State& state) {
  const auto pts = RandomPoints(1024);
  std::vector<ADT::TRatPoint> rp;
  for (std::size_t k = 0; k < pts.size(); ++k) {
    // Runs from 3 to 1002, so the denominator is never zero.
    const std::int32_t w = static_cast<std::int32_t>(k % 1000) + 3;
    // With w as common denominator the point is (x + 1/w, y), so x is never a whole number: k = 0
    // has w = 3 and turns x = 10 into 31/3. Numerators reach about 10^12, beyond 32 bits.
    rp.emplace_back(TBigInt(pts[k].x) * TBigInt(w) + TBigInt(1), TBigInt(pts[k].y) * TBigInt(w),
                    TBigInt(w));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ADT::TRatPoint::Orientation(rp[i & 1023], rp[(i + 1) & 1023], rp[(i + 2) & 1023]));
    ++i;
  }
}
BENCHMARK(BM_OrientationRationalPoints);

// Four consecutive points form two segments, which may or may not cross, so both outcomes are
// timed. Building the segments is part of the figure.
void BM_SegmentIntersection(benchmark::State& state) {
  const auto pts = RandomPoints(1024);
  ADT::TRatPoint p;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto s1 = ADT::TIntSegment::FromPoints(pts[i & 1023], pts[(i + 1) & 1023]);
    const auto s2 = ADT::TIntSegment::FromPoints(pts[(i + 2) & 1023], pts[(i + 3) & 1023]);
    benchmark::DoNotOptimize(s1.IntersectionPoint(s2, &p));
    ++i;
  }
}
BENCHMARK(BM_SegmentIntersection);

}  // namespace
