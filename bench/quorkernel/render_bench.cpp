// Rendering a page of 20 000 filled and stroked contours (50 points each, one million points)
// through the object renderer into a six-separation multi-ink buffer of an A4 page at 300 ppi,
// against Cairo filling and stroking the same paths into six A8 surfaces of the page with
// antialiasing off (each fill into the surface of its ink, each stroke into the black one).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compositing/compo.h"
#include "compositing/visu.h"
#include "cairo_planes.h"
#include "render_page.h"

namespace {

constexpr int kContours = 20000;
constexpr int kPoints = 50;
constexpr int kWidth = 2480, kHeight = 3508;  // A4 at 300 ppi
constexpr double kScale = 300.0 / 72.0;
constexpr double kStroke = 0.5;

LWQ_FPoint At(int c, int i) {
  const double a = 6.283185307179586 * i / kPoints;
  return LWQ_FPoint{static_cast<float>(5 + (c % 200) * 2.9 + 4 * std::cos(a)),
                    static_cast<float>(5 + (c / 200) * 8.3 + 4 * std::sin(a))};
}

BenchRenderPage& ThePage() {
  static BenchRenderPage page(kContours, kPoints, At, kStroke);
  return page;
}

void BM_RendererMultiInk(benchmark::State& state) {
  BenchRenderPage& page = ThePage();
  const int n = SEP_count_mode(SEP_get_mode());
  PBUF* b = PBUF_new_alpha(0, kHeight, 0, kWidth, n);
  for (auto _ : state) {
    PBUF_clear(b);
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, kScale, 0, 0, kScale};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_composite_buffer(b, nullptr, 1);
    RENDER_object(page.group);
    RENDER_flush();
    benchmark::DoNotOptimize(b->planes[0]);
  }
  state.counters["separations"] = n;
  PBUF_free(&b);
}
BENCHMARK(BM_RendererMultiInk)->Unit(benchmark::kMillisecond);

void BM_CairoSixA8(benchmark::State& state) {
  BenchCairoPlanes planes(6, kWidth, kHeight, kScale, CAIRO_ANTIALIAS_NONE);
  std::vector<cairo_t*>& contexts = planes.contexts;
  for (cairo_t* cr : contexts) {
    cairo_set_line_width(cr, kStroke);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  }
  for (auto _ : state) {
    planes.Clear();
    for (int c = 0; c < kContours; ++c) {
      auto path = [&](cairo_t* cr) {
        for (int i = 0; i < kPoints; ++i) {
          const LWQ_FPoint p = At(c, i);
          (i == 0 ? cairo_move_to : cairo_line_to)(cr, p.x, p.y);
        }
        cairo_close_path(cr);
      };
      cairo_t* fill = contexts[std::size_t(c % 4)];
      path(fill);
      cairo_set_source_rgba(fill, 0, 0, 0, 0.6);
      cairo_fill(fill);
      cairo_t* black = contexts[3];
      path(black);
      cairo_set_source_rgba(black, 0, 0, 0, 1);
      cairo_stroke(black);
    }
    planes.Flush();
    benchmark::DoNotOptimize(cairo_image_surface_get_data(planes.surfaces[0]));
  }
}
BENCHMARK(BM_CairoSixA8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
