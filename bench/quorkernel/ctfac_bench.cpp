// The CT factory at anti-aliasing factor 4 composing a page of 20 000 filled contours (50 points
// each) through the render composer into a six-separation internal image of an A4 page at
// 150 ppi, against Cairo filling the same paths with grey antialiasing into six A8 surfaces of
// the same size (each fill into the surface of its ink).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compositing/ctcomposer.h"
#include "compositing/ict.h"
#include "cairo_planes.h"
#include "render_page.h"

namespace {

constexpr int kContours = 20000;
constexpr int kPoints = 50;
constexpr double kWidthMm = 210, kHeightMm = 297;
constexpr double kPpmm = 150 / 25.4;
constexpr int kShift = 2;

LWQ_FPoint At(int c, int i) {
  const double a = 6.283185307179586 * i / kPoints;
  return LWQ_FPoint{static_cast<float>(2 + (c % 200) * 1.03 + 1.4 * std::cos(a)),
                    static_cast<float>(2 + (c / 200) * 2.9 + 1.4 * std::sin(a))};
}

BenchRenderPage& ThePage() {
  static BenchRenderPage page(kContours, kPoints, At, 0);
  return page;
}

void BM_CtFactoryFactor4(benchmark::State& state) {
  BenchRenderPage& page = ThePage();
  LWQ_TCtFactoryParams params;
  params.SetBox(LWQ_FBox{0, float(kWidthMm), 0, float(kHeightMm)});
  params.SetResolution(kPpmm);
  params.SetImageMode(1);
  params.SetSeparations(SEP_list(SEP_get_mode()));
  params.SetAntiAliasing(kShift);
  for (auto _ : state) {
    LWQ_TRenderComposer composer;
    composer.SetAttribute(page.group, nullptr);
    composer.SetSeparations(params.separations);
    LWQ_TCtFactory factory(params);
    ICT_Image* image = factory.Compose(&composer);
    benchmark::DoNotOptimize(image);
    ICT_delete(&image);
  }
}
BENCHMARK(BM_CtFactoryFactor4)->Unit(benchmark::kMillisecond);

void BM_CairoGreyAntialias(benchmark::State& state) {
  const int width = int(std::lround(kWidthMm * kPpmm)), height = int(std::lround(kHeightMm * kPpmm));
  BenchCairoPlanes planes(6, width, height, kPpmm, CAIRO_ANTIALIAS_GRAY);
  for (auto _ : state) {
    planes.Clear();
    for (int c = 0; c < kContours; ++c) {
      cairo_t* cr = planes.contexts[std::size_t(c % 4)];
      for (int i = 0; i < kPoints; ++i) {
        const LWQ_FPoint p = At(c, i);
        (i == 0 ? cairo_move_to : cairo_line_to)(cr, p.x, p.y);
      }
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
      cairo_fill(cr);
    }
    planes.Flush();
    benchmark::DoNotOptimize(cairo_image_surface_get_data(planes.surfaces[0]));
  }
}
BENCHMARK(BM_CairoGreyAntialias)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
