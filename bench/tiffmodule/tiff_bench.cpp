// TIFF lines into planes: a 4000 x 3000 RGB image (12 megapixels) in LZW, LZW with differencing,
// PackBits and uncompressed strips of 16 rows, read by our reader into three planes, against
// libtiff's TIFFReadEncodedStrip with the strip de-interleaved into the same planes.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tiff/tiffread.h"

namespace {

// A row is 4000 * 3 = 12000 bytes and a full strip 16 * 12000 = 192000. 3000 rows make 187 full
// strips and a last one of 8 rows.
constexpr std::uint32_t kWidth = 4000, kHeight = 3000, kRows = 16;

// The name carries the process id, compression and predictor, so both readers of a pair get the
// same file: the first call writes it, later ones return at the access check. Callers do this
// before their timed loop, which keeps the encoding out of the figures.
std::string File(int compression, int predictor) {
  const std::string path = QX_BenchScratch() + "/qx_tiff_bench_" + std::to_string(getpid()) + "_" +
                           std::to_string(compression) + "_" + std::to_string(predictor) + ".tif";
  if (access(path.c_str(), R_OK) == 0) return path;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // The predictor tag belongs to the LZW codec, so it is set only after the compression has been
  // chosen, and left out for 1 (no differencing), which the PackBits and uncompressed files use.
  if (predictor > 1) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRows);
  // A fixed seed gives the same pixels in every run. The image is a smooth ramp, with noise of 0
  // to 7 in one of five 64 x 64 tiles along each diagonal step: x = 300, y = 100, c = 1 gives 100
  // + 50 + 60 = 210, and since (4 + 1) % 5 is 0, up to 217.
  std::mt19937 rng(3);
  std::vector<std::uint8_t> row(kWidth * 3);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] =
            static_cast<std::uint8_t>((x / 3 + y / 2 + c * 60) + ((x / 64 + y / 64) % 5 == 0 ? rng() % 8 : 0));
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
  return path;
}

void Ours(benchmark::State& state, int compression, int predictor) {
  const std::string path = File(compression, predictor);
  std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(kWidth));
  std::uint8_t* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  // Opening and closing are timed here as in Libtiff; every line overwrites the same three one-row
  // planes.
  for (auto _ : state) {
    TIFFRD_params p;
    std::snprintf(p.file_name, sizeof p.file_name, "%s", path.c_str());
    TIFFRD_use_posix_files(&p);
    p.ct_out_0 = 255;
    p.ct_out_100 = 0;
    TIFFRD* rd = TIFFRD_open(&p);
    std::int32_t kind;
    TIFFRD_select_read_kind(rd, &kind);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      if (TIFFRD_get_ct_line(rd, ptrs, 1, 3, 0) != 0) state.SkipWithError("line failed");
    benchmark::DoNotOptimize(planes[2][kWidth - 1]);
    TIFFRD_close(rd);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void Libtiff(benchmark::State& state, int compression, int predictor) {
  const std::string path = File(compression, predictor);
  std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(kWidth));
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    std::vector<std::uint8_t> strip(TIFFStripSize(t));
    for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      const tmsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size()));
      // The last strip returns 96000 bytes, hence 8 lines, though the buffer holds 16.
      const std::uint32_t lines = static_cast<std::uint32_t>(n / (kWidth * 3));
      for (std::uint32_t l = 0; l < lines; ++l) {
        const std::uint8_t* src = strip.data() + l * kWidth * 3;
        for (std::uint32_t x = 0; x < kWidth; ++x) {
          planes[0][x] = src[3 * x];
          planes[1][x] = src[3 * x + 1];
          planes[2][x] = src[3 * x + 2];
        }
        // Done for every line, since the next one overwrites the planes and the compiler could
        // otherwise drop the copying.
        benchmark::DoNotOptimize(planes[2][kWidth - 1]);
      }
    }
    TIFFClose(t);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

// The last argument is the predictor: 1 for none, 2 for horizontal differencing.
BENCHMARK_CAPTURE(Ours, LZW, COMPRESSION_LZW, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, LZW, COMPRESSION_LZW, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, LZW_differencing, COMPRESSION_LZW, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, LZW_differencing, COMPRESSION_LZW, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, PackBits, COMPRESSION_PACKBITS, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, PackBits, COMPRESSION_PACKBITS, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Uncompressed, COMPRESSION_NONE, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libtiff, Uncompressed, COMPRESSION_NONE, 1)->Unit(benchmark::kMillisecond);
