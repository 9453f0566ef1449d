// Normalising 1 000 overlapping stars of 100 vertices under the non-zero rule: the merge engine
// against Clipper's union with non-zero filling of the same integer paths (and 100 stars at the
// same density, small enough for instruction counts:
//   valgrind --tool=callgrind --toggle-collect='*BM_*' quorkernel_merge_bench
//     --benchmark_filter=/100 --benchmark_min_time=0).
#include <benchmark/benchmark.h>

#include <clipper.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/attrset.h"
#include "geometry/merge.h"

namespace {

struct Pt {
  std::int32_t a, b;
};

// count stars over a square field whose side grows with the square root of the count, so that
// the overlap stays that of 1 000 stars over 200 000 units.
std::vector<std::vector<Pt>> MakeStars(int count) {
  {
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::int32_t> centre(0,
                                                       static_cast<std::int32_t>(200000 * std::sqrt(count / 1000.0)));
    std::uniform_real_distribution<double> jitter(0.8, 1.0);
    std::vector<std::vector<Pt>> out;
    for (int s = 0; s < count; ++s) {
      const std::int32_t ca = centre(rng), cb = centre(rng);
      std::vector<Pt> p;
      for (int i = 0; i < 100; ++i) {
        const double t = 2 * M_PI * i / 100;
        const double r = (i % 2 ? 2500.0 : 6000.0) * jitter(rng);
        // Counter-clockwise in (cross, sweep) axes.
        p.push_back({ca + static_cast<std::int32_t>(std::lround(r * std::sin(t))),
                     cb + static_cast<std::int32_t>(std::lround(r * std::cos(t)))});
      }
      out.push_back(p);
    }
    return out;
  }
}

long gPoints = 0;
void CountPoint(std::int32_t, std::int32_t) { ++gPoints; }

void BM_MergeStarsNonZero(benchmark::State& state) {
  const auto stars = MakeStars(static_cast<int>(state.range(0)));
  ATTRSET_set_zone();
  mrg__env(1, 1, nullptr);
  ATTRSET set;
  ATTRSET_init_one(&set, 0);
  for (auto _ : state) {
    gPoints = 0;
    mergeinit();
    for (const auto& p : stars) {
      mergecnt(set, 0, 0);
      for (const Pt& q : p) mergepnt(q.a, q.b);
      mergepnt(p[0].a, p[0].b);
      mergeend();
    }
    merge(nullptr, nullptr, nullptr, CountPoint, nullptr, nullptr);
    benchmark::DoNotOptimize(gPoints);
  }
  state.counters["points"] = static_cast<double>(gPoints);
}
BENCHMARK(BM_MergeStarsNonZero)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ClipperUnionStarsNonZero(benchmark::State& state) {
  const auto stars = MakeStars(static_cast<int>(state.range(0)));
  size_t points = 0;
  for (auto _ : state) {
    ClipperLib::Paths in;
    in.reserve(stars.size());
    for (const auto& p : stars) {
      ClipperLib::Path q;
      q.reserve(p.size());
      for (const Pt& x : p) q.push_back(ClipperLib::IntPoint(x.b, x.a));
      in.push_back(std::move(q));
    }
    ClipperLib::Clipper c;
    c.AddPaths(in, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    points = 0;
    for (const auto& p : out) points += p.size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ClipperUnionStarsNonZero)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
