// The renderer's raster core filling an 8-bit plane of an A4 page at 300 ppi (2480 x 3508): the
// scan converter through the compositor context into the bitmap compositor, against Cairo
// filling the same paths into an A8 surface with antialiasing off. Two loads: 100 000 random
// polygons of 3 to 8 points within 64 pixels, and a page of glyphs (NimbusSans and DejaVu Sans
// at 10 points, outlines through FreeType, one fill per glyph). Instruction counts:
//   valgrind --tool=callgrind --toggle-collect='*FillKernel*' quorkernel_raster_bench
//     --benchmark_filter=Kernel --benchmark_min_time=0
// (and '*FillCairo*' with --benchmark_filter=Cairo).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "compositing/bmpcomp.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/mask.h"

namespace {

// Prepares lists of paths once, then replays them through two rasterisers into planes of the same
// size. Polygons() and Glyphs() both yield the same Op lists, with glyph outlines translated by
// the FreeType callbacks and Sink. FillKernel() and FillCairo() replay them path by path, closing
// each subpath themselves, since the lists hold no close operation. Kernel() and Cairo() do the
// setup and teardown around the timed loop, and skip with an error when the list is empty.
constexpr int kWidth = 2480, kHeight = 3508;

// A path: {0, x, y} move, {1, x, y} line, {2, x1, y1, x2, y2, x3, y3} cubic; each path one fill.
struct Op {
  int kind;
  // Moves and lines set the first two values; the rest are zero from the aggregate initialisation.
  float v[6];
};
using Path = std::vector<Op>;

const std::vector<Path>& Polygons() {
  static const std::vector<Path> paths = [] {
    std::mt19937 rng(300);
    // Corners stop 64 short of the page edge and offsets stay within 64, so polygons stay on the
    // page.
    std::uniform_real_distribution<float> px(0, kWidth - 64), py(0, kHeight - 64), d(0, 64);
    std::uniform_int_distribution<int> n(3, 8);
    std::vector<Path> out(100000);
    for (Path& p : out) {
      const float x = px(rng), y = py(rng);
      const int points = n(rng);
      // Braced initialisers are evaluated left to right, so x draws its random number before y and
      // the fixed seed repeats the same polygons.
      for (int i = 0; i < points; ++i) p.push_back({i == 0 ? 0 : 1, {x + d(rng), y + d(rng)}});
    }
    return out;
  }();
  return paths;
}

// Carries the state of one glyph through the callbacks: the origin on the baseline, the scale from
// font units to pixels, and the current point, which ConicTo needs. Y is subtracted because font
// coordinates grow upwards and page rows downwards. With 1000 units to the em, a point at y = 720
// lands 30 pixels above the baseline.
struct Sink {
  Path* path;
  float ox, oy, scale;
  float cx, cy;
  float X(const FT_Vector* v) const { return ox + float(v->x) * scale; }
  float Y(const FT_Vector* v) const { return oy - float(v->y) * scale; }
};
// As in the other callbacks, returning 0 lets FreeType go on; another value would stop the
// decomposition.
int MoveTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->cx = s->X(to);
  s->cy = s->Y(to);
  s->path->push_back({0, {s->cx, s->cy}});
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->cx = s->X(to);
  s->cy = s->Y(to);
  s->path->push_back({1, {s->cx, s->cy}});
  return 0;
}
int CubicTo(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->cx = s->X(to);
  s->cy = s->Y(to);
  s->path->push_back({2, {s->X(a), s->Y(a), s->X(b), s->Y(b), s->cx, s->cy}});
  return 0;
}
// Raises the quadratic to the equivalent cubic by moving each end two thirds of the way to the
// control point. From (0, 0) by (30, 60) to (60, 0) the cubic controls become (20, 40) and (40,
// 40). The current point is updated last, because the formula still needs the old one.
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<Sink*>(user);
  const float qx = s->X(c), qy = s->Y(c), tx = s->X(to), ty = s->Y(to);
  s->path->push_back({2,
                      {s->cx + (qx - s->cx) * 2 / 3, s->cy + (qy - s->cy) * 2 / 3, tx + (qx - tx) * 2 / 3,
                       ty + (qy - ty) * 2 / 3, tx, ty}});
  s->cx = tx;
  s->cy = ty;
  return 0;
}

// A page of text: lines alternating between the two faces, 10 points (41.7 pixels to the em)
// on a leading of 12 points, margins of 150 pixels.
const std::vector<Path>& Glyphs() {
  static const std::vector<Path> paths = [] {
    std::vector<Path> out;
    FT_Library lib;
    // An empty list is the failure signal that makes the benchmarks skip.
    if (FT_Init_FreeType(&lib)) return out;
    const char* files[] = {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    FT_Face faces[2] = {};
    for (int i = 0; i < 2; ++i)
      if (FT_New_Face(lib, files[i], 0, &faces[i])) faces[i] = nullptr;
    const std::string text =
        "Prepress colour work: separations, trapping, overprint and the screening of four process inks "
        "with two spot colours; the quick brown fox jumps over the lazy dog 0123456789. ";
    const FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    const float em = 300.0f * 10 / 72, leading = 300.0f * 12 / 72;
    size_t k = 0;
    // With a leading of 50 pixels the baselines run from 200 to 3350, which gives 64 lines.
    for (int line = 0; 150 + (line + 1) * leading < kHeight - 150; ++line) {
      // Odd lines fall back to the first face when the second did not load.
      FT_Face face = faces[line % 2] ? faces[line % 2] : faces[0];
      if (!face) break;
      const float scale = em / float(face->units_per_EM);
      float x = 150;
      const float baseline = 150 + (line + 1) * leading;
      while (true) {
        const char ch = text[k++ % text.size()];
        // Unscaled loading leaves outlines and advances in font units, so both are multiplied by
        // scale here and in Sink.
        if (FT_Load_Char(face, FT_ULong(ch), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) continue;
        const float advance = float(face->glyph->advance.x) * scale;
        if (x + advance > kWidth - 150) break;
        Path p;
        Sink sink{&p, x, baseline, scale, 0, 0};
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
        // A space has no outline and adds no path, but it still moves x on.
        if (!p.empty()) out.push_back(std::move(p));
        x += advance;
      }
    }
    // Faces belong to the library and are released before it.
    for (FT_Face f : faces)
      if (f) FT_Done_Face(f);
    FT_Done_FreeType(lib);
    return out;
  }();
  return paths;
}

// Kept out of line so that the function stays a symbol of its own, which the callgrind toggle
// matches by name.
__attribute__((noinline)) void FillKernel(const std::vector<Path>& paths) {
  for (const Path& p : paths) {
    float sx = 0, sy = 0;
    for (const Op& op : p) {
      if (op.kind == 0) {
        // Draws the closing edge of the previous subpath before a new one starts. The first
        // operation has nothing to close, and the last subpath is closed after the loop. A glyph
        // with a hole therefore gets two closing lines.
        if (&op != &p[0]) CVSCAN_lineto(sx, sy);
        CVSCAN_moveto(sx = op.v[0], sy = op.v[1]);
      } else if (op.kind == 1) {
        CVSCAN_lineto(op.v[0], op.v[1]);
      } else {
        CVSCAN_curveto(op.v[0], op.v[1], op.v[2], op.v[3], op.v[4], op.v[5]);
      }
    }
    CVSCAN_lineto(sx, sy);
    COMPO_fill_path(1);
  }
}

__attribute__((noinline)) void FillCairo(cairo_t* cr, const std::vector<Path>& paths) {
  for (const Path& p : paths) {
    for (const Op& op : p) {
      if (op.kind == 0) {
        // Needs no test for the first operation, since closing has no effect in Cairo without a
        // current point, and cairo_fill leaves the path empty.
        cairo_close_path(cr);
        cairo_move_to(cr, op.v[0], op.v[1]);
      } else if (op.kind == 1) {
        cairo_line_to(cr, op.v[0], op.v[1]);
      } else {
        cairo_curve_to(cr, op.v[0], op.v[1], op.v[2], op.v[3], op.v[4], op.v[5]);
      }
    }
    cairo_close_path(cr);
    cairo_fill(cr);
  }
}

void Kernel(benchmark::State& state, const std::vector<Path>& paths) {
  if (paths.empty()) {
    state.SkipWithError("no paths (fonts missing?)");
    return;
  }
  CVSCAN_init();
  MASK_reset();
  COMPO_reset();
  LWQ_TBitmap* plane = LWQ_BitmapNewBytes(0, kHeight - 1, 0, kWidth - 1);
  // The plane stays bound to the compositor until BMPCOMP_end, which therefore comes before the
  // bitmap is freed.
  BMPCOMP_begin(plane);
  COMPO_set_window(0, kHeight, 0, kWidth);
  BMPCOMP_set_fill(255);
  // The plane is not cleared between passes, and the Cairo side does the same, so both repaint
  // over their earlier result.
  for (auto _ : state) {
    FillKernel(paths);
    benchmark::DoNotOptimize(plane->data[kWidth * (kHeight / 2) + kWidth / 2]);
  }
  state.counters["paths"] = double(paths.size());
  BMPCOMP_end();
  LWQ_BitmapFree(&plane);
}

void Cairo(benchmark::State& state, const std::vector<Path>& paths) {
  if (paths.empty()) {
    state.SkipWithError("no paths (fonts missing?)");
    return;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  // No source is set: Cairo's default opaque black writes 255 into an A8 surface, the value given
  // to the kernel's fill.
  for (auto _ : state) {
    FillCairo(cr, paths);
    // Pending drawing must be flushed before the pixels are read directly.
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s)[0]);
  }
  state.counters["paths"] = double(paths.size());
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// The path list is an argument, so it is built before Kernel starts timing, and the Cairo
// benchmark reuses the same static list.
void BM_PolygonsKernel(benchmark::State& state) { Kernel(state, Polygons()); }
void BM_PolygonsCairo(benchmark::State& state) { Cairo(state, Polygons()); }
void BM_GlyphPageKernel(benchmark::State& state) { Kernel(state, Glyphs()); }
void BM_GlyphPageCairo(benchmark::State& state) { Cairo(state, Glyphs()); }

}  // namespace

BENCHMARK(BM_PolygonsKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonsCairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphPageKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphPageCairo)->Unit(benchmark::kMillisecond);
