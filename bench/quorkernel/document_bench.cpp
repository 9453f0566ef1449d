// Building and freeing a document of 20 000 closed contours of 50 points each (one million
// points) on one layer, with 40 inks in the ink table and each contour object filled with a
// SOLID paint of one ink from the paint table, against the same points in std::vectors (one
// vector per contour in a vector of paths, the ink as an index).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "model/cntobj.h"
#include "tools/contour.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/pagobj.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "tools/solid.h"

namespace {

constexpr int kContours = 20000;
constexpr int kPoints = 50;
constexpr int kInks = 40;

// The points, computed once so that both sides time only their own structures.
const std::vector<LWQ_FPoint>& Points() {
  static const std::vector<LWQ_FPoint> points = [] {
    std::vector<LWQ_FPoint> p;
    p.reserve(static_cast<size_t>(kContours) * kPoints);
    for (int c = 0; c < kContours; ++c)
      for (int i = 0; i < kPoints; ++i) {
        const double a = 6.283185307179586 * i / kPoints;
        p.push_back(LWQ_FPoint{static_cast<float>(c % 200 + 5 * std::cos(a)), static_cast<float>(c / 200 + 5 * std::sin(a))});
      }
    return p;
  }();
  return points;
}

LWQ_FPoint Point(int contour, int i) { return Points()[static_cast<size_t>(contour) * kPoints + static_cast<size_t>(i)]; }

void KernelStart() {
  static bool started = false;
  if (started) return;
  started = true;
  KERNEL_setup_classes();
  INKDB_init();
}

void BM_KernelDocument(benchmark::State& state) {
  KernelStart();
  for (auto _ : state) {
    OBJ* doc = DOC_new(1);
    DOC_of(doc)->ink_table = INKDB_table();
    KRN_set_current_document(doc);
    DOC_reset_paint_table(doc);
    std::vector<PAINT_HANDLE*> slots;
    for (int k = 0; k < kInks; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "Spot %d", k);
      INK* ink = INK_create(nullptr, name);
      ink = INKDB_register(&ink);
      PAINT_HANDLE* h = SOLID_new_handle(ink, 1.0);
      slots.push_back(PTB_add_paint(&h));
    }
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
    OBJ* previous = nullptr;
    for (int c = 0; c < kContours; ++c) {
      OBJ* o = CNTOBJ_new();
      OBJ* contour = CNT_new_vector(kPoints);
      for (int i = 0; i < kPoints; ++i) CNT_lineto(contour, Point(c, i));
      CNT_of(contour)->closed = 1;
      CNTOBJ_add_contour(o, contour);
      PAINT_HANDLE* own = PAI_handle_copy(slots[static_cast<size_t>(c % kInks)]);
      OBJ_append_attribute(o, FILLPAINT_new_with(own));
      if (previous) OBJ_insert_after(previous, o);
      else OBJ_insert_first(layer, o);
      previous = o;
    }
    benchmark::DoNotOptimize(layer);
    KRN_set_current_document(nullptr);
    DOC_delete(&doc);
    INKDB_clear();
  }
  state.SetItemsProcessed(state.iterations() * kContours * kPoints);
}
BENCHMARK(BM_KernelDocument)->Unit(benchmark::kMillisecond);

struct Path {
  std::vector<LWQ_FPoint> points;
  bool closed = false;
  int ink = 0;
};

void BM_VectorDocument(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::vector<char>> inks;
    for (int k = 0; k < kInks; ++k) inks.emplace_back(256);
    std::vector<Path> paths;
    for (int c = 0; c < kContours; ++c) {
      Path p;
      p.points.reserve(kPoints + 1);
      for (int i = 0; i < kPoints; ++i) p.points.push_back(Point(c, i));
      p.closed = true;
      p.ink = c % kInks;
      paths.push_back(std::move(p));
    }
    benchmark::DoNotOptimize(paths.data());
  }
  state.SetItemsProcessed(state.iterations() * kContours * kPoints);
}
BENCHMARK(BM_VectorDocument)->Unit(benchmark::kMillisecond);

}  // namespace
