// The planar map of two large ellipses' intersection, of the union of 1 000 stars and of the
// even-odd clean-up of a random 1 000-vertex polygon: the exact map against CGAL's exact
// boolean operations (exact predicates and constructions), the integer map against Clipper's
// Execute, on the same integer input. The figures that matter are the ratios of the timings;
// the output counters give the vertices written (Clipper's without collinear ones).
#include "build/Graph.h"

#include <CGAL/Boolean_set_operations_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_set_2.h>
#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using Ring = std::vector<ADT::TIntPoint>;

Ring Ellipse(int n, double rx, double ry, double angle) {
  Ring r;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * M_PI * i / n;
    const double x = rx * std::cos(t), y = ry * std::sin(t);
    r.push_back({static_cast<int>(std::lround(x * std::cos(angle) - y * std::sin(angle))),
                 static_cast<int>(std::lround(x * std::sin(angle) + y * std::cos(angle)))});
  }
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

std::vector<Ring> Stars(int count, int n) {
  std::mt19937 rng(1000);
  std::uniform_int_distribution<int> c(-4000000, 4000000);
  std::uniform_real_distribution<double> u(0.4, 1.0);
  std::vector<Ring> out;
  for (int s = 0; s < count; ++s) {
    const int cx = c(rng), cy = c(rng);
    Ring r;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n, rr = (k % 2 ? u(rng) : 1.0) * 300000;
      r.push_back(
          {cx + static_cast<int>(std::lround(std::cos(a) * rr)), cy + static_cast<int>(std::lround(std::sin(a) * rr))});
    }
    out.push_back(r);
  }
  return out;
}

CGAL::Polygon_2<K> ToCgal(const Ring& r) {
  CGAL::Polygon_2<K> p;
  for (const auto& q : r) p.push_back(K::Point_2(q.x, q.y));
  if (p.is_clockwise_oriented()) p.reverse_orientation();
  return p;
}

// Vertices of the filled regions (the boolean pool's fill 1), and a 32-bit hash of the whole
// output stream (fills, moves and lines in order), which tells whether a change of the builder
// left its results as they were.
class TCount : public GeoMapper::TContourOutputInterface {
 public:
  std::size_t points = 0;
  bool filled = false;
  std::uint32_t hash = 2166136261u;
  void NewFill(std::int32_t fill) override {
    filled = fill == 1;
    Mix(1, fill, 0);
  }
  void MoveTo(std::int32_t x, std::int32_t y) override { Mix(2, x, y); }
  void LineTo(std::int32_t x, std::int32_t y) override { Mix(3, x, y); }
  void MoveToPoint(const GeoMapper::TExactPoint& p) override {
    points += filled ? 1 : 0;
    const ADT::TIntPoint q = p.Rounded();
    Mix(4, q.x, q.y);
  }
  void LineToPoint(const GeoMapper::TExactPoint& p) override {
    points += filled ? 1 : 0;
    const ADT::TIntPoint q = p.Rounded();
    Mix(5, q.x, q.y);
  }
  // FNV-1a over the call's kind and its two values.
  void Mix(std::uint32_t kind, std::int32_t a, std::int32_t b) {
    for (std::uint32_t v : {kind, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)}) {
      for (int k = 0; k < 4; ++k) hash = (hash ^ ((v >> (8 * k)) & 0xffu)) * 16777619u;
    }
  }
  void Report(benchmark::State& state) const {
    state.counters["corners"] = static_cast<double>(points);
    state.counters["hash"] = static_cast<double>(hash);
  }
};

const GeoMapper::TGraphOptions* Exact() {
  static const GeoMapper::TGraphOptions o = [] {
    GeoMapper::TGraphOptions x;
    x.keepRational = true;
    x.mode = 0;
    return x;
  }();
  return &o;
}

// The integer map by snap rounding of the input segments, the fallback of the default (the
// exact map's chains rounded cell by cell and linked).
const GeoMapper::TGraphOptions* SnapRounding() {
  static const GeoMapper::TGraphOptions o = [] {
    GeoMapper::TGraphOptions x;
    x.roundAlongMap = false;
    return x;
  }();
  return &o;
}

// The integer map along the exact map, its rounded edges merged and linked after the rounding
// sweep (the default links them inside it).
const GeoMapper::TGraphOptions* LinkedAfterSweep() {
  static const GeoMapper::TGraphOptions o = [] {
    GeoMapper::TGraphOptions x;
    x.linkInSweep = false;
    return x;
  }();
  return &o;
}

// Argument 1: the exact map; 0: the integer map (along the exact map, linked inside the
// rounding sweep); 2: the integer map by snap rounding; 3: along the exact map, linked after
// the rounding sweep.
const GeoMapper::TGraphOptions* MapOptions(std::int64_t kind) {
  return kind == 1 ? Exact() : kind == 2 ? SnapRounding() : kind == 3 ? LinkedAfterSweep() : nullptr;
}

ClipperLib::Path ToClipper(const Ring& r) {
  ClipperLib::Path p;
  for (const auto& q : r) p.push_back(ClipperLib::IntPoint(q.x, q.y));
  return p;
}

std::size_t ClipperCorners(const ClipperLib::Paths& out) {
  std::size_t n = 0;
  for (const auto& path : out) {
    for (std::size_t i = 0; i < path.size(); ++i) {
      const auto& a = path[(i + path.size() - 1) % path.size()];
      const auto& b = path[i];
      const auto& c = path[(i + 1) % path.size()];
      if ((b.X - a.X) * (c.Y - b.Y) - (b.Y - a.Y) * (c.X - b.X) != 0) ++n;
    }
  }
  return n;
}

Ring RandomPolygon(int n) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> c(-1000000, 1000000);
  Ring r;
  for (int i = 0; i < n; ++i) r.push_back({c(rng), c(rng)});
  return r;
}

void Feed(GeoMapper::Input::TPath* p, const Ring& r) {
  p->MoveTo(r[0]);
  for (std::size_t i = 1; i < r.size(); ++i) p->LineTo(r[i]);
}

const Ring& EllipseA() {
  static const Ring r = Ellipse(100000, 300000000, 200000000, 0.0);
  return r;
}
const Ring& EllipseB() {
  static const Ring r = Ellipse(100000, 300000000, 200000000, 0.7);
  return r;
}

void BM_EllipsesIntersection_PlanarMap(benchmark::State& state) {
  for (auto _ : state) {
    GeoMapper::TExpressionFactory f;
    GeoMapper::Input::TPath* a = f.NewPath();
    GeoMapper::Input::TPath* b = f.NewPath();
    Feed(a, EllipseA());
    Feed(b, EllipseB());
    GeoMapper::TGraph g(f.And(a, b), MapOptions(state.range(0)));
    TCount c;
    g.Output(c);
    c.Report(state);
  }
}
BENCHMARK(BM_EllipsesIntersection_PlanarMap)
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("map")
    ->Unit(benchmark::kMillisecond);

void BM_EllipsesIntersection_Clipper(benchmark::State& state) {
  for (auto _ : state) {
    ClipperLib::Clipper cl;
    cl.AddPath(ToClipper(EllipseA()), ClipperLib::ptSubject, true);
    cl.AddPath(ToClipper(EllipseB()), ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    cl.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    state.counters["corners"] = static_cast<double>(ClipperCorners(out));
  }
}
BENCHMARK(BM_EllipsesIntersection_Clipper)->Unit(benchmark::kMillisecond);

void BM_EllipsesIntersection_Cgal(benchmark::State& state) {
  for (auto _ : state) {
    CGAL::Polygon_set_2<K> s(ToCgal(EllipseA()));
    s.intersection(ToCgal(EllipseB()));
    benchmark::DoNotOptimize(s.number_of_polygons_with_holes());
  }
}
BENCHMARK(BM_EllipsesIntersection_Cgal)->Unit(benchmark::kMillisecond);

void BM_StarsUnion_PlanarMap(benchmark::State& state) {
  const std::vector<Ring> stars = Stars(1000, 100);
  for (auto _ : state) {
    GeoMapper::TExpressionFactory f;
    const GeoMapper::TExpression* e = nullptr;
    for (const Ring& r : stars) {
      GeoMapper::Input::TPath* p = f.NewPath();
      Feed(p, r);
      e = e == nullptr ? f.Leaf(p) : f.Or(e, p);
    }
    GeoMapper::TGraph g(e, MapOptions(state.range(0)));
    TCount c;
    g.Output(c);
    c.Report(state);
  }
}
BENCHMARK(BM_StarsUnion_PlanarMap)->Arg(1)->Arg(0)->Arg(2)->Arg(3)->ArgName("map")->Unit(benchmark::kMillisecond);

// The same integer map with thin-part removal at 3 units (argument 1: mode 1, as the graphics
// kernel asks for it; argument 2: mode 0, each thin part to its own neighbour, necks searched
// through the chain list's box tree) against the build without it (argument 0): the ratio is
// the cost of the removal, which runs inside the rounding's sweep.
void BM_StarsUnion_ThinParts(benchmark::State& state) {
  const std::vector<Ring> stars = Stars(1000, 100);
  GeoMapper::TGraphOptions o;
  o.limit = state.range(0) != 0 ? 3.0 : 0.0;
  o.limitEnabled = state.range(0) == 2 ? 0 : 1;
  for (auto _ : state) {
    GeoMapper::TExpressionFactory f;
    const GeoMapper::TExpression* e = nullptr;
    for (const Ring& r : stars) {
      GeoMapper::Input::TPath* p = f.NewPath();
      Feed(p, r);
      e = e == nullptr ? f.Leaf(p) : f.Or(e, p);
    }
    GeoMapper::TGraph g(e, &o);
    TCount c;
    g.Output(c);
    c.Report(state);
  }
}
BENCHMARK(BM_StarsUnion_ThinParts)->Arg(0)->Arg(1)->Arg(2)->ArgName("thin")->Unit(benchmark::kMillisecond);

void BM_StarsUnion_Clipper(benchmark::State& state) {
  const std::vector<Ring> stars = Stars(1000, 100);
  for (auto _ : state) {
    ClipperLib::Clipper cl;
    for (const Ring& r : stars) cl.AddPath(ToClipper(r), ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    cl.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    state.counters["corners"] = static_cast<double>(ClipperCorners(out));
  }
}
BENCHMARK(BM_StarsUnion_Clipper)->Unit(benchmark::kMillisecond);

void BM_EvenOddCleanUp_PlanarMap(benchmark::State& state) {
  const Ring poly = RandomPolygon(1000);
  for (auto _ : state) {
    GeoMapper::TExpressionFactory f;
    GeoMapper::Input::TPath* p = f.NewPath();
    p->SetWindingRule(10);
    Feed(p, poly);
    GeoMapper::TGraph g(f.Or(p, f.NewPath()), MapOptions(state.range(0)));
    TCount c;
    g.Output(c);
    c.Report(state);
  }
}
BENCHMARK(BM_EvenOddCleanUp_PlanarMap)->Arg(1)->Arg(0)->Arg(2)->Arg(3)->ArgName("map")->Unit(benchmark::kMillisecond);

void BM_EvenOddCleanUp_Clipper(benchmark::State& state) {
  const Ring poly = RandomPolygon(1000);
  for (auto _ : state) {
    ClipperLib::Clipper cl;
    cl.AddPath(ToClipper(poly), ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    cl.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    state.counters["corners"] = static_cast<double>(ClipperCorners(out));
  }
}
BENCHMARK(BM_EvenOddCleanUp_Clipper)->Unit(benchmark::kMillisecond);

void BM_StarsUnion_Cgal(benchmark::State& state) {
  const std::vector<Ring> stars = Stars(1000, 100);
  std::vector<CGAL::Polygon_2<K>> polys;
  for (const Ring& r : stars) polys.push_back(ToCgal(r));
  for (auto _ : state) {
    CGAL::Polygon_set_2<K> s;
    s.join(polys.begin(), polys.end());
    benchmark::DoNotOptimize(s.number_of_polygons_with_holes());
  }
}
BENCHMARK(BM_StarsUnion_Cgal)->Unit(benchmark::kMillisecond);

// The boundaries of the integer map of the two ellipses' intersection, counted with the
// leader verdicts cleared first (every run worked out again): long closed and open runs of
// grid-step chains.
void BM_EllipsesIntersection_CountBoundaries(benchmark::State& state) {
  GeoMapper::TExpressionFactory f;
  GeoMapper::Input::TPath* a = f.NewPath();
  GeoMapper::Input::TPath* b = f.NewPath();
  Feed(a, EllipseA());
  Feed(b, EllipseB());
  GeoMapper::TGraph g(f.And(a, b));
  auto* map = const_cast<GeoMapper::TIntGraph*>(g.IntGraph());
  for (auto _ : state) {
    for (GeoMapper::TIntCutChain* c = map->Chains().Head(); c != nullptr; c = c->next) c->flags &= ~(3u << 5);
    state.counters["boundaries"] = static_cast<double>(g.CountBoundaries());
  }
  state.counters["chains"] = static_cast<double>(map->Chains().Count());
}
BENCHMARK(BM_EllipsesIntersection_CountBoundaries)->Unit(benchmark::kMillisecond);

}  // namespace
