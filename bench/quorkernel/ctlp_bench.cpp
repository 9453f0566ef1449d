// An A4 CMYK image at 300 ppi (2480 x 3508 pixels, 35 MB) read from and written to a CT file by
// the CT/LP file library, beside libtiff reading and writing the same pixels as an LZW TIFF
// (contiguous samples, 16 rows per strip). The image is smooth gradients with a little noise,
// the same bytes for both.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libgro/ctlp.h"
#include "libgro/grofio.h"
#include "vuro/control_baseclass.h"

namespace {

constexpr int kW = 2480, kH = 3508, kPlanes = 4;
// 2480 * 4 = 9920 bytes a row, so the whole image takes 9920 * 3508 = 34,799,360 bytes.
constexpr size_t kRow = static_cast<size_t>(kW) * kPlanes;

// Built on the first call and then shared by reference, so both writers take their rows from one
// buffer.
const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(kRow * kH);
    std::mt19937 noise(11);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < kPlanes; ++c) {
          // The result stays between 27.5 and 231.5. At y = 0, x = 471 the first ink has
          // sin(1.57), about 1, which gives 227 to 231 after the noise and the cast.
          const double v =
              127.5 + 100.0 * std::sin((x * (c + 1)) / 300.0 + y / 450.0) + static_cast<double>(noise() % 5);
          // Row, then pixel, then ink: y = 2, x = 10, c = 3 lands at 19840 + 40 + 3 = 19883.
          p[static_cast<size_t>(y) * kRow + static_cast<size_t>(x) * kPlanes + static_cast<size_t>(c)] =
              static_cast<uint8_t>(v < 0     ? 0
                                   : v > 255 ? 255
                                             : v);
        }
    return p;
  }();
  return pixels;
}

// The SILENT option is set once, before the first path is handed out. Each benchmark asks for its
// folder first, so the option is in place before a CT file is opened.
std::string Folder() {
  static const std::string folder = [] {
    const int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
    return QX_BenchScratch();
  }();
  return folder;
}

// The library calls take no file handle, so the open file is state inside the library: each open
// here is paired with ct_lp_close before the next one. The header keys go in after the open and
// before the first row.
bool WriteCT(const std::string& path) {
  const std::vector<uint8_t>& p = Pixels();
  if (ct_lp_openw(path.c_str(), kW, 8, kPlanes, 1) != 2) return false;
  gro_set_header_key("NROWS", kH);
  gro_set_header_key("NCOLS", kW);
  gro_set_header_key("LEVEL", 4);
  for (int y = 0; y < kH; ++y) ct_lp_write_line(p.data() + kRow * static_cast<size_t>(y), static_cast<int32_t>(kRow));
  return ct_lp_close() == 0;
}

bool WriteTiff(const std::string& path) {
  const std::vector<uint8_t>& p = Pixels();
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kPlanes);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  bool ok = true;
  // Stops at the first row that fails, yet still reaches TIFFClose. The cast is there because
  // TIFFWriteScanline takes a non-const buffer.
  for (int y = 0; y < kH && ok; ++y)
    ok = TIFFWriteScanline(t, const_cast<uint8_t*>(p.data() + kRow * static_cast<size_t>(y)),
                           static_cast<uint32_t>(y)) == 1;
  TIFFClose(t);
  return ok;
}

void CtRead(benchmark::State& state) {
  const std::string path = Folder() + "/a4.ct";
  // After SkipWithError the timed loop runs no passes, so the reads never start on a file that was
  // not written.
  if (!WriteCT(path)) state.SkipWithError("CT not written");
  std::vector<uint8_t> row(kRow);
  int32_t n = 0, c = 0;
  for (auto _ : state) {
    ct_lp_open(path.c_str(), &n, &c, 1);
    for (int y = 0; y < kH; ++y) ct_lp_read_line(row.data(), static_cast<int32_t>(kRow));
    ct_lp_close();
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRow) * kH);
}

void TiffLzwRead(benchmark::State& state) {
  const std::string path = Folder() + "/a4.tif";
  if (!WriteTiff(path)) state.SkipWithError("TIFF not written");
  std::vector<uint8_t> row(kRow);
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    // Rows are asked for in rising order, which lets LZW decode each strip straight through;
    // stepping back within a strip would restart it.
    for (int y = 0; y < kH; ++y) TIFFReadScanline(t, row.data(), static_cast<uint32_t>(y));
    TIFFClose(t);
    benchmark::DoNotOptimize(row.data());
  }
  // The count is of unpacked pixel bytes, not of the smaller or larger LZW file, so the rate
  // compares with that of CtRead.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRow) * kH);
}

void CtWrite(benchmark::State& state) {
  const std::string path = Folder() + "/w.ct";
  // Builds the image before timing starts; otherwise the first pass would include the sines and
  // the noise.
  Pixels();
  for (auto _ : state) benchmark::DoNotOptimize(WriteCT(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRow) * kH);
}

void TiffLzwWrite(benchmark::State& state) {
  const std::string path = Folder() + "/w.tif";
  Pixels();
  for (auto _ : state) benchmark::DoNotOptimize(WriteTiff(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRow) * kH);
}

}  // namespace

BENCHMARK(CtRead)->Unit(benchmark::kMillisecond);
BENCHMARK(TiffLzwRead)->Unit(benchmark::kMillisecond);
BENCHMARK(CtWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(TiffLzwWrite)->Unit(benchmark::kMillisecond);
