// The intersection of two ellipses of 100 000 vertices each through SETOP_intersection (the
// planar map through the kernel bridge), against CGAL's exact boolean operations on the same
// polygons (exact predicates and constructions). Instruction counts of one intersection (the
// ellipses' own making left out):
//   valgrind --tool=callgrind --toggle-collect='SETOP_intersection*' quorkernel_merge_bench
//     --benchmark_filter=SetopIntersectionEllipses --benchmark_min_time=0
//   valgrind --tool=callgrind --toggle-collect='*BM_Cgal*' quorkernel_merge_bench
//     --benchmark_filter=CgalIntersectionEllipses --benchmark_min_time=0
// The digest counter tells whether a change kept the intersection's result exactly.
#include <benchmark/benchmark.h>

#include <CGAL/Boolean_set_operations_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_2.h>
#include <CGAL/Polygon_with_holes_2.h>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "geometry/setop_i.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

constexpr int kVertices = 100000;

// An ellipse about (cx, cy) with radii rx, ry turned by angle, counter-clockwise, as floats
// (the kernel's point type; CGAL takes the same values).
std::vector<LWQ_FPoint> Ellipse(double cx, double cy, double rx, double ry, double angle) {
  std::vector<LWQ_FPoint> p;
  for (int i = 0; i < kVertices; ++i) {
    const double t = 2 * M_PI * i / kVertices;
    const double x = rx * std::cos(t), y = ry * std::sin(t);
    p.push_back({static_cast<float>(cx + x * std::cos(angle) - y * std::sin(angle)),
                 static_cast<float>(cy + x * std::sin(angle) + y * std::cos(angle))});
  }
  return p;
}

const std::vector<LWQ_FPoint>& A() {
  static const auto a = Ellipse(0, 0, 100, 60, 0);
  return a;
}
const std::vector<LWQ_FPoint>& B() {
  static const auto b = Ellipse(30, 10, 90, 50, 0.5);
  return b;
}

OBJ* Object(const std::vector<LWQ_FPoint>& pts) {
  OBJ* o = CNTOBJ_new();
  OBJ* c = CNT_new_vector(static_cast<int>(pts.size()));
  CNT_moveto(c, pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i) CNT_lineto(c, pts[i]);
  CNT_close(c);
  CNTOBJ_add_contour(o, c);
  return o;
}

// A 32-bit FNV-1a digest of the result: every contour's segments, their kind and points (the
// float bits), to tell whether a change kept the result exactly.
std::uint32_t Digest(OBJ* object) {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](const void* data, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
  };
  OBJ_ITER it;
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    CNT_SEG_ITER si;
    CNT_SEGMENT seg;
    CNT_seg_iter_init(&si, c);
    while (CNT_seg_iter_next(&si, &seg)) {
      mix(&seg.kind, sizeof seg.kind);
      const int last = seg.kind == 3 ? 3 : 1;
      for (int k = 0; k <= last; ++k) {
        mix(&seg.p[k].x, sizeof(float));
        mix(&seg.p[k].y, sizeof(float));
      }
    }
  }
  return h;
}

void BM_SetopIntersectionEllipses(benchmark::State& state) {
  KERNEL_setup_classes();
  OBJ* a = Object(A());
  OBJ* b = Object(B());
  long points = 0;
  std::uint32_t digest = 0;
  for (auto _ : state) {
    OBJ* r = SETOP_intersection(a, b);
    if (r) points = CNT_count(OBJ_first_child(r));
    state.PauseTiming();
    if (r) digest = Digest(r);
    state.ResumeTiming();
    OBJ_delete(&r);
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["digest"] = static_cast<double>(digest);
  OBJ_delete(&a);
  OBJ_delete(&b);
}
BENCHMARK(BM_SetopIntersectionEllipses)->Unit(benchmark::kMillisecond);

using K = CGAL::Exact_predicates_exact_constructions_kernel;

CGAL::Polygon_2<K> CgalPolygon(const std::vector<LWQ_FPoint>& pts) {
  CGAL::Polygon_2<K> p;
  for (const LWQ_FPoint& q : pts) p.push_back(K::Point_2(q.x, q.y));
  return p;
}

void BM_CgalIntersectionEllipses(benchmark::State& state) {
  const CGAL::Polygon_2<K> a = CgalPolygon(A()), b = CgalPolygon(B());
  long points = 0;
  for (auto _ : state) {
    std::vector<CGAL::Polygon_with_holes_2<K>> out;
    CGAL::intersection(a, b, std::back_inserter(out));
    points = out.empty() ? 0 : static_cast<long>(out[0].outer_boundary().size());
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_CgalIntersectionEllipses)->Unit(benchmark::kMillisecond);

}  // namespace
