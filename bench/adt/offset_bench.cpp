// Stroking and dashing of random cubic contours, and polygon offsets side by side with
// Clipper's offset on the same polygons.
#include <ADT/OffsetEngine.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#ifdef QX_HAVE_CLIPPER
#include <clipper.hpp>
#endif

namespace {

// Counts what it receives (keeps the work observable without storing it).
class TCountingSink : public ADT::TDoubleContourEngine {
 public:
  TCountingSink() : ADT::TDoubleContourEngine(1.0) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  // A move adds to the sum but is not counted as a point.
  void MoveTo(double x, double y) override { sum += x + y; }
  void LineTo(double x, double y) override {
    sum += x - y;
    ++points;
  }
  // A curve counts as one point, its end, however long it is, and its control points are ignored.
  // Counts with curve output on and off therefore measure different things.
  void CurveTo(double, double, double, double, double x, double y) override {
    sum += x * y;
    ++points;
  }
  double sum = 0;
  long points = 0;
};

struct TCubicContour {
  ADT::TDoublePoint start;
  // Each curve takes two control points and its end point; it starts where the one before ended.
  std::vector<ADT::TDoublePoint> controls;  // triples
};

// Made once from a fixed seed: 10,000 contours of three curves each, 30,000 curves per iteration,
// shared by the stroke and the dash benchmark.
const std::vector<TCubicContour>& CubicContours() {
  static const std::vector<TCubicContour> contours = [] {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 100);
    std::vector<TCubicContour> v(10000);
    for (auto& c : v) {
      c.start = {u(rng), u(rng)};
      for (int i = 0; i < 3 * 3; ++i) c.controls.push_back({u(rng), u(rng)});
    }
    return v;
  }();
  return contours;
}

void Feed(Offset::TEngine& e, const TCubicContour& c) {
  e.MoveTo(c.start);
  // With 9 points i takes 0, 3 and 6; the i + 2 bound would leave out an incomplete last triple.
  for (std::size_t i = 0; i + 2 < c.controls.size(); i += 3)
    e.CurveTo(c.controls[i], c.controls[i + 1], c.controls[i + 2]);
  e.EndOpen();
}

// The engine is set up once and reused for all contours and iterations. The sink is never reset
// either, which is why its point count is divided by the iterations.
void BM_StrokeCubicContours(benchmark::State& state) {
  const auto& contours = CubicContours();
  TCountingSink sink;
  Offset::TEngine e(&sink, true);
  e.SetDistance(1.0);
  e.SetTolerance(0.05);
  e.SetJoin(Offset::kJoinRound, 4);
  e.SetCaps(Offset::kCapRound);
  // The benchmark's argument: 0 turns curve output off, 1 turns it on.
  e.SetCurveOutput(state.range(0) != 0);
  for (auto _ : state)
    for (const auto& c : contours) Feed(e, c);
  benchmark::DoNotOptimize(sink.sum);
  state.counters["points/iter"] = double(sink.points) / state.iterations();
}
BENCHMARK(BM_StrokeCubicContours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DashStrokeCubicContours(benchmark::State& state) {
  const auto& contours = CubicContours();
  TCountingSink sink;
  Offset::TEngine e(&sink, true);
  e.SetDistance(1.0);
  e.SetTolerance(0.05);
  e.SetCaps(Offset::kCapButt);
  e.SetDashTolerance(0.05);
  // Read in turn as dash and gap, the pattern repeats every 6 + 3 + 1 + 3 = 13 units.
  e.SetDash({6, 3, 1, 3});
  for (auto _ : state)
    for (const auto& c : contours) Feed(e, c);
  benchmark::DoNotOptimize(sink.sum);
  state.counters["points/iter"] = double(sink.points) / state.iterations();
}
BENCHMARK(BM_DashStrokeCubicContours)->Unit(benchmark::kMillisecond);

// 1 000 star-shaped simple polygons of 1 000 vertices, counter-clockwise.
const std::vector<std::vector<ADT::TDoublePoint>>& Polygons() {
  static const std::vector<std::vector<ADT::TDoublePoint>> polys = [] {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> radius(50, 100);
    std::vector<std::vector<ADT::TDoublePoint>> v(1000);
    for (auto& p : v)
      for (int i = 0; i < 1000; ++i) {
        // The angle grows by 1/1000 of a turn per vertex while the radius stays between 50 and
        // 100, so a ray from the origin meets the outline once and it cannot cross itself. Vertex
        // 250 lies at a quarter turn, on the positive y axis.
        double a = 2 * 3.14159265358979323846 * i / 1000, r = radius(rng);
        p.push_back({r * std::cos(a), r * std::sin(a)});
      }
    return v;
  }();
  return polys;
}

// Shared by both offset benchmarks, so they do the same job.
constexpr double kDelta = 2.0, kTolerance = 0.05;

void BM_OffsetPolygons(benchmark::State& state) {
  const auto& polys = Polygons();
  TCountingSink sink;
  Offset::TEngine e(&sink, true);
  // The right side of a counter-clockwise outline is its outside, so the polygons grow, as they do
  // in Clipper with a positive delta.
  e.SetOffsetMode(Offset::kModeRightOffset);
  e.SetDistance(kDelta);
  e.SetTolerance(kTolerance);
  e.SetJoin(static_cast<int>(state.range(0)), 4);
  e.SetNotchRemoval(1);
  for (auto _ : state)
    for (const auto& p : polys) {
      e.MoveTo(p[0]);
      for (std::size_t i = 1; i < p.size(); ++i) e.LineTo(p[i]);
      // Closes the outline from the last vertex to p[0], which the polygon does not repeat.
      e.EndClose();
    }
  benchmark::DoNotOptimize(sink.sum);
  state.counters["points/iter"] = double(sink.points) / state.iterations();
}
BENCHMARK(BM_OffsetPolygons)->Arg(Offset::kJoinRound)->Arg(Offset::kJoinMiter)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_CLIPPER
void BM_ClipperOffsetPolygons(benchmark::State& state) {
  // Clipper takes integer coordinates, so three decimals are kept by scaling: the distance 2.0
  // becomes 2000 and the tolerance 0.05 becomes 50. The points are converted before the timing
  // starts.
  const double scale = 1000;
  std::vector<ClipperLib::Path> paths;
  for (const auto& p : Polygons()) {
    ClipperLib::Path path;
    for (const auto& q : p)
      path.push_back({static_cast<ClipperLib::cInt>(std::llround(q.x * scale)),
                      static_cast<ClipperLib::cInt>(std::llround(q.y * scale))});
    paths.push_back(std::move(path));
  }
  auto join = state.range(0) == Offset::kJoinRound ? ClipperLib::jtRound : ClipperLib::jtMiter;
  long points = 0;
  for (auto _ : state)
    for (const auto& path : paths) {
      // A new object for each polygon, since added paths would otherwise pile up. The miter limit
      // 4.0 matches the 4 given to SetJoin above.
      ClipperLib::ClipperOffset co(4.0, kTolerance * scale);
      co.AddPath(path, join, ClipperLib::etClosedPolygon);
      ClipperLib::Paths out;
      co.Execute(out, kDelta * scale);
      // Counts every vertex of the result, including the first of each contour, which the sink
      // above would receive as an uncounted MoveTo.
      for (const auto& o : out) points += static_cast<long>(o.size());
    }
  state.counters["points/iter"] = double(points) / state.iterations();
}
BENCHMARK(BM_ClipperOffsetPolygons)->Arg(Offset::kJoinRound)->Arg(Offset::kJoinMiter)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
