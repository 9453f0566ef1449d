// Rendering a page of 20 000 filled and stroked contours (50 points each, one million points)
// through the object renderer into a six-separation multi-ink buffer of an A4 page at 300 ppi,
// against Cairo filling and stroking the same paths into six A8 surfaces of the page with
// antialiasing off (each fill into the surface of its ink, each stroke into the black one).
// Writing the same page as a six-channel CT file through the CT output, against rendering it the
// same way into one buffer and writing its planes with libtiff as an uncompressed TIFF.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <tiffio.h>

#include <filesystem>
#include <string>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compositing/compo.h"
#include "compositing/visu.h"
#include "cairo_planes.h"
#include "geometry/ct_out.h"
#include "model/ptra.h"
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

// The page into the buffer of its separations (with or without an alpha plane).
void RenderPage(BenchRenderPage& page, PBUF* b, int withAlpha) {
  PBUF_clear(b);
  RENDER_SCOPE scope;
  const LWQ_TMatrix m{0, 0, kScale, 0, 0, kScale};
  COMPO_set_matrix(&m);
  COMPO_set_cache_level(-1);
  RENDER_set_paint_filter(1);
  RENDER_set_composite_buffer(b, nullptr, withAlpha);
  RENDER_object(page.group);
  RENDER_flush();
}

void BM_RendererMultiInk(benchmark::State& state) {
  BenchRenderPage& page = ThePage();
  const int n = SEP_count_mode(SEP_get_mode());
  PBUF* b = PBUF_new_alpha(0, kHeight, 0, kWidth, n);
  for (auto _ : state) {
    RenderPage(page, b, 1);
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

std::string BenchFile(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

void BM_CtOutputSixChannels(benchmark::State& state) {
  BenchRenderPage& page = ThePage();
  PTRA* inks = SEP_list(SEP_get_mode());
  const std::string path = BenchFile("render_bench_page.ct");
  const LWQ_FBox area{0, float(kWidth / kScale), 0, float(kHeight / kScale)};
  for (auto _ : state) {
    CTOUT_init();
    CTOUT_set_inks(inks);
    CTOUT_set_alpha(0);
    CTOUT_set_resolution(kScale);
    CTOUT_set_oversampling(0);
    CTOUT_set_preview_resolution(-1);
    CTOUT_set_area(&area);
    CTOUT_set_version(3);
    if (CTOUT_write_object(path.c_str(), page.group, nullptr) != 0) state.SkipWithError("the CT write failed");
  }
  state.counters["channels"] = PTRA_count(inks);
  std::filesystem::remove(path);
}
BENCHMARK(BM_CtOutputSixChannels)->Unit(benchmark::kMillisecond);

void BM_RenderAndLibtiff(benchmark::State& state) {
  BenchRenderPage& page = ThePage();
  const int n = SEP_count_mode(SEP_get_mode());
  const std::string path = BenchFile("render_bench_page.tif");
  PBUF* b = PBUF_new(0, kHeight, 0, kWidth, n);
  for (auto _ : state) {
    RenderPage(page, b, 0);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) {
      state.SkipWithError("libtiff cannot create the file");
      break;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, n);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_INKSET, INKSET_MULTIINK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    const std::size_t plane = PBUF_plane_bytes(b);
    for (int i = 0; i < n; ++i)
      for (int r = 0; r < kHeight; ++r)
        TIFFWriteScanline(t, b->planes + std::size_t(i) * plane + std::size_t(r) * kWidth, std::uint32_t(r),
                          std::uint16_t(i));
    TIFFClose(t);
  }
  state.counters["channels"] = n;
  PBUF_free(&b);
  std::filesystem::remove(path);
}
BENCHMARK(BM_RenderAndLibtiff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
