// Offsetting with round joins: 1 000 stars of 100 vertices and an ellipse of 100 000 vertices
// through the kernel's path offset against Clipper's offset of the same integer paths (in
// thousandths, the merge grid) with the same arc tolerance; both include the union that makes
// the result's contours disjoint (the kernel's normalisation under the positive rule; Clipper's
// own union). Instruction counts of the smaller cases:
//   valgrind --tool=callgrind --toggle-collect='*BM_*' quorkernel_merge_bench
//     --benchmark_filter='Offset.*/100$' --benchmark_min_time=0
#include <benchmark/benchmark.h>

#include <clipper.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/offset.h"
#include "model/cntobj.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

constexpr double kDistance = 0.5;    // object units (millimetres)
constexpr double kTolerance = 0.01;  // the offset tolerance and Clipper's arc tolerance
constexpr double kGrid = 1000;       // integer steps per unit

using Path = std::vector<ClipperLib::IntPoint>;

// count stars of 100 vertices (radii 6 and 2.5 units with a seeded jitter) over a field
// where they overlap a little, counter-clockwise, on the integer grid.
std::vector<Path> MakeStars(int count) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> centre(0, 14.0 * std::sqrt(count)), jitter(0.8, 1.0);
  std::vector<Path> out;
  for (int s = 0; s < count; ++s) {
    const double cx = centre(rng), cy = centre(rng);
    Path p;
    for (int i = 0; i < 100; ++i) {
      const double t = 2 * M_PI * i / 100, r = (i % 2 ? 2.5 : 6.0) * jitter(rng);
      p.push_back({std::llround((cx + r * std::cos(t)) * kGrid), std::llround((cy + r * std::sin(t)) * kGrid)});
    }
    out.push_back(p);
  }
  return out;
}

std::vector<Path> MakeEllipse(int vertices) {
  Path p;
  for (int i = 0; i < vertices; ++i) {
    const double t = 2 * M_PI * i / vertices;
    p.push_back({std::llround(400 * std::cos(t) * kGrid), std::llround(250 * std::sin(t) * kGrid)});
  }
  return {p};
}

OBJ* ToObject(const std::vector<Path>& paths) {
  KERNEL_setup_classes();
  OBJ* o = CNTOBJ_new();
  for (const Path& p : paths) {
    OBJ* c = CNT_new_vector(static_cast<int>(p.size()));
    for (std::size_t i = 0; i < p.size(); ++i) {
      const LWQ_FPoint q{static_cast<float>(p[i].X / kGrid), static_cast<float>(p[i].Y / kGrid)};
      if (i == 0)
        CNT_moveto(c, q);
      else
        CNT_lineto(c, q);
    }
    CNT_set_closed(c);
    CNTOBJ_append_contour(o, c);
  }
  return o;
}

std::vector<Path> Input(int which) {
  return which == 0 ? MakeStars(1000) : which == 1 ? MakeEllipse(100000) : MakeStars(100);
}

void BM_OffsetRound(benchmark::State& state) {
  OBJ* o = ToObject(Input(static_cast<int>(state.range(0))));
  OFFSET_set_joins(OFFSET_JOIN_ROUND, 4);
  long segments = 0;
  for (auto _ : state) {
    OBJ* r = OFFSET_object(o, kDistance, kTolerance);
    segments = 0;
    OBJ_ITER it;
    OBJ* c = nullptr;
    CNTOBJ_contour_iter_first(&it, r);
    while (CNTOBJ_contour_iter_next(&it, &c)) segments += CNT_segment_count(c);
    benchmark::DoNotOptimize(segments);
    OBJ_delete(&r);
  }
  state.counters["segments"] = static_cast<double>(segments);
  // The repair's course on the last contour offset (the ellipse's only one).
  const OFFSET_STATS st = OFFSET_last_stats();
  state.counters["gaps"] = st.gaps_made;
  state.counters["searches"] = st.searches;
  OBJ_delete(&o);
}
// 0: 1 000 stars, 1: the 100 000-vertex ellipse, 2: 100 stars.
BENCHMARK(BM_OffsetRound)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ClipperOffsetRound(benchmark::State& state) {
  const std::vector<Path> in = Input(static_cast<int>(state.range(0)));
  std::size_t points = 0;
  for (auto _ : state) {
    ClipperLib::ClipperOffset off(2, kTolerance * kGrid);
    off.AddPaths(in, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths out;
    off.Execute(out, kDistance * kGrid);
    points = 0;
    for (const auto& p : out) points += p.size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ClipperOffsetRound)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
