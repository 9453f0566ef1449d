// The document builder's external image feeder against libtiff: an A4 page at 300 pixels per
// inch (2480 x 3508, pixel-interleaved CMYK, 8 bits) fed row by row into a CT file, and the same
// pixels written by libtiff as an uncompressed contiguous TIFF, both into the temporary folder.
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "odlquorpdf_imagefeeder.h"
#include "odlquorpdf_utils.h"

namespace {

constexpr int kRows = 3508, kColumns = 2480, kPlanes = 4;

// Built on the first call and shared by both benchmarks, so they write the same bytes; each calls
// it before its timed loop, which keeps the filling out of the measurement.
const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(size_t(kRows) * kColumns * kPlanes);
    // Keeps bits 24 to 31 of the product: i = 1 gives 0x9E (158), and i = 2 gives 0x13C, which the
    // cast cuts to 0x3C (60).
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    return p;
  }();
  return pixels;
}

// An unset or empty TMPDIR falls back to /tmp; the process id keeps concurrent runs from writing
// to the same file.
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(::getpid());
}

void BM_FeederExternalCtA4Cmyk(benchmark::State& state) {
  const auto& pixels = Pixels();
  const std::string path = TempPath("feeder.ct");
  // One job serves all iterations and is freed only after the last feeder built on its builder is
  // gone; the feeder's construction and destruction are timed.
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  for (auto _ : state) {
    LWQ_ImageFeederExternal feeder(job->builder);
    feeder.SetPlanes(kPlanes);
    feeder.SetVerticalSize(297);
    feeder.SetHorizontalSize(210);
    feeder.SetFileName(path.c_str());
    feeder.SetColourMode(4);
    LWQ_ImageMode mode;
    mode.rows = kRows;
    mode.columns = kColumns;
    if (!feeder.Start(mode)) state.SkipWithError("cannot write the CT file");
    // 2480 * 4 = 9920 bytes, with no padding between rows.
    const size_t row = size_t(kColumns) * kPlanes;
    for (int y = 0; y < kRows; ++y) feeder.Feed(pixels.data() + y * row, int32_t(row));
    feeder.Finish();
  }
  ODLQUORPDF_FreeJob(job);
  std::remove(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_FeederExternalCtA4Cmyk)->Unit(benchmark::kMillisecond);

void BM_LibtiffUncompressedA4Cmyk(benchmark::State& state) {
  const auto& pixels = Pixels();
  const std::string path = TempPath("feeder.tif");
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) state.SkipWithError("cannot write the TIFF file");
    // The tags are set before the first scanline, as libtiff fixes the layout then; the casts
    // matter because TIFFSetField is variadic.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kColumns));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kRows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, kPlanes);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // 64 rows make strips of 634,880 bytes: 55 in all, the last holding 52 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    const size_t row = size_t(kColumns) * kPlanes;
    for (int y = 0; y < kRows; ++y)
      TIFFWriteScanline(tif, const_cast<uint8_t*>(pixels.data() + y * row), uint32_t(y), 0);
    // Closing flushes the last strip and writes the directory, so it belongs inside the timing.
    TIFFClose(tif);
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_LibtiffUncompressedA4Cmyk)->Unit(benchmark::kMillisecond);

}  // namespace
