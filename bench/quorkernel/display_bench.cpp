// A placed 300-ppi CMYK image (an A5 CT file of 2480 x 1748 pixels) shown zoomed out at 30 ppi
// (248 x 175 device pixels, a buffer the display cache keeps) and drawn into the six 128 x 128
// preview tiles of a 384 x 256 view through the display cache, against pixman's
// nearest-neighbour scaling of the same display-image pixels into the same tiles.
// BM_DisplayCacheMiss empties the cache before every view (the first tile builds the buffer of
// the whole visible image, the others reuse it); BM_DisplayCachePan moves the view by one pixel
// every time (the cached buffer is shifted). Each tile takes its pixels by a copy from the
// drawn buffer. BM_PixmanNearest scales the display image into every tile each time. The
// counters give the buffers built and reused per view.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <pixman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/dcaprocessor.h"
#include "compositing/ict.h"
#include "compositing/mask.h"
#include "compositing/visu.h"
#include "compositing/xlibvisu.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "geometry/dispimg.h"
#include "libgro/ctmgr.h"
#include "model/xlib.h"
#include "reuse/reuse_msg.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 1748, kColumns = 2480;
constexpr int kViewRows = 256, kViewColumns = 384, kTile = 128;
constexpr double kScale = 30 / 25.4;  // device pixels a millimetre

int Quiet(const char*) { return 1; }

struct Scene {
  OBJ* xlib = nullptr;
  ICT_Image* display = nullptr;       // the display image (the table's)
  std::vector<std::uint32_t> packed;  // its pixels as a8r8g8b8
  std::vector<VISU_BUFFER*> tiles;    // the view's tiles
  std::vector<std::vector<std::uint32_t>> pixman_tiles;
};

const Scene& Data() {
  static Scene scene = [] {
    Scene s;
    static const std::string folder = QX_BenchScratch();
    const std::string root = folder + "/qx_data_cms_tarvel_v010";
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    IO_kernel_open(root.c_str(), nullptr);
    msg_set_callback(&Quiet);
    IO_set_ct_quality(4);
    const std::string path = folder + "/a5.ct";
    CTM_FILE* f = CTM_create(path.c_str(), kRows, kColumns, kRows * 254 / 300, kColumns * 254 / 300, 254, 4, 4);
    std::vector<std::uint8_t> planes(std::size_t(4) * kColumns);
    for (int y = 0; y < kRows; ++y) {
      for (int p = 0; p < 4; ++p)
        for (int x = 0; x < kColumns; ++x)
          planes[std::size_t(p) * kColumns + x] = static_cast<std::uint8_t>((x * (p + 1) + y * (4 - p)) >> 3);
      CTM_write_line(f, planes.data());
    }
    CTM_close_writer(f);
    s.xlib = XLIB_new(path.c_str(), 0);
    s.display = DISP_get_image(s.xlib);
    const int h = ICT_get_height(s.display), w = ICT_get_width(s.display);
    s.packed.assign(std::size_t(h) * w, 0);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
    for (int p = 0; p < 4; ++p) {
      const int shift = p == 3 ? 24 : 16 - 8 * p;
      for (int y = 0; y < h; ++y) {
        ICT_get_byte_line(s.display, y, p + 1, 1, line.data());
        for (int x = 0; x < w; ++x) s.packed[std::size_t(y) * w + x] |= std::uint32_t(line[std::size_t(x)]) << shift;
      }
    }
    for (int r = 0; r < kViewRows; r += kTile)
      for (int c = 0; c < kViewColumns; c += kTile) {
        s.tiles.push_back(VISU_new(r, r + kTile, c, c + kTile));
        s.pixman_tiles.emplace_back(std::size_t(kTile) * kTile, 0);
      }
    CVSCAN_init();
    return s;
  }();
  return scene;
}

// The tile being drawn takes the buffer's pixels.
VISU_BUFFER* gTile = nullptr;
void CopyIntoTile(OBJ*, ATTR*, const LWQ_TMatrix*, DCACHE*, void* buffer, PBUF*, LWQ_TBitmap*, std::intptr_t) {
  VISU_copy_rect(static_cast<const VISU_BUFFER*>(buffer), gTile, gTile->y0, gTile->y1, gTile->x0, gTile->x1);
}

// The view drawn through the display cache, the main transform moved by (dx, dy) pixels.
void DrawView(const Scene& s, DCACHE** cache, int dx, int dy) {
  MASK_reset();
  COMPO_reset();
  COMPO_set_window(0, kViewRows, 0, kViewColumns);
  COMPO_set_view_rect(0, kViewRows, 0, kViewColumns);
  const LWQ_TMatrix main{40.0 + dx, 30.0 + dy, kScale, 0, 0, kScale};
  COMPO_set_matrix(&main);
  COMPO_set_cache_level(0);
  const LWQ_TMatrix object{};
  for (VISU_BUFFER* tile : s.tiles) {
    gTile = tile;
    // The tile is the clip: the cache keeps the buffer of the whole visible image.
    MASK_push();
    CVSCAN_moveto(float(tile->x0), float(tile->y0));
    CVSCAN_lineto(float(tile->x1), float(tile->y0));
    CVSCAN_lineto(float(tile->x1), float(tile->y1));
    CVSCAN_lineto(float(tile->x0), float(tile->y1));
    CVSCAN_lineto(float(tile->x0), float(tile->y0));
    MASK_intersect_path(1);
    DCA_draw(s.xlib, nullptr, &object, cache, 0, &CopyIntoTile, 0, 0);
    MASK_pop();
  }
}

void BM_DisplayCacheMiss(benchmark::State& state) {
  const Scene& s = Data();
  DCACHE* cache = nullptr;
  DCA_reset_stats();
  for (auto _ : state) {
    DCACHE_delete(&cache);
    DrawView(s, &cache, 0, 0);
    benchmark::DoNotOptimize(s.tiles[0]->pixels[0]);
  }
  state.counters["built"] = benchmark::Counter(double(DCA_stats()->built), benchmark::Counter::kAvgIterations);
  state.counters["reused"] = benchmark::Counter(double(DCA_stats()->reused), benchmark::Counter::kAvgIterations);
  DCACHE_delete(&cache);
}
BENCHMARK(BM_DisplayCacheMiss)->Unit(benchmark::kMillisecond);

void BM_DisplayCachePan(benchmark::State& state) {
  const Scene& s = Data();
  DCACHE* cache = nullptr;
  DrawView(s, &cache, 0, 0);
  DCA_reset_stats();
  int step = 0;
  for (auto _ : state) {
    DrawView(s, &cache, (step & 1) ? 1 : 0, 0);
    ++step;
    benchmark::DoNotOptimize(s.tiles[0]->pixels[0]);
  }
  // Buffers built and reused per view: a pan builds none.
  state.counters["built"] = benchmark::Counter(double(DCA_stats()->built), benchmark::Counter::kAvgIterations);
  state.counters["reused"] = benchmark::Counter(double(DCA_stats()->reused), benchmark::Counter::kAvgIterations);
  DCACHE_delete(&cache);
}
BENCHMARK(BM_DisplayCachePan)->Unit(benchmark::kMillisecond);

void BM_PixmanNearest(benchmark::State& state) {
  Scene& s = const_cast<Scene&>(Data());
  const int h = ICT_get_height(s.display), w = ICT_get_width(s.display);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, s.packed.data(), w * 4);
  // Destination pixels to source pixels: the view's placement and the display image's scale.
  const double sx = w / (ICT_get_hsize(s.display) * 25.4 / ICT_get_units_per_inch(s.display) * kScale);
  const double sy = h / (ICT_get_vsize(s.display) * 25.4 / ICT_get_units_per_inch(s.display) * kScale);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  std::vector<pixman_image_t*> dst;
  for (std::size_t i = 0; i < s.tiles.size(); ++i)
    dst.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kTile, kTile, s.pixman_tiles[i].data(), kTile * 4));
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.tiles.size(); ++i)
      pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst[i], s.tiles[i]->x0 - 40, s.tiles[i]->y0 - 30, 0, 0, 0,
                               0, kTile, kTile);
    benchmark::DoNotOptimize(s.pixman_tiles[0][0]);
  }
  for (pixman_image_t* d : dst) pixman_image_unref(d);
  pixman_image_unref(src);
}
BENCHMARK(BM_PixmanNearest)->Unit(benchmark::kMillisecond);

}  // namespace
