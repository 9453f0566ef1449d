// Rows of a 4000 x 3000 RGB image (12 megapixels) with PackBits: the composite rows of a
// Photoshop file through the library's row table, against libtiff's TIFFReadEncodedStrip of a
// TIFF with the same pixels, de-interleaved into the same three planes. ImageMagick writes both
// files from one picture.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "psd/psd_file.h"

namespace {

constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

// The process id keeps two running programs from sharing files. Within one run each call gives the
// same stem, so Make, both benchmarks and Cleanup agree on the paths.
std::string Base() { return QX_BenchScratch() + "/qx_psd_bench_" + std::to_string(getpid()); }

// Both benchmarks call this ahead of their timed loops. The flag is set before the work starts, so
// a failed conversion is not tried again by the second caller.
void Make() {
  static bool made = false;
  if (made) return;
  made = true;
  const std::string ppm = Base() + ".ppm";
  std::ofstream out(ppm, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  std::mt19937 rng(3);
  std::vector<char> row(kWidth * 3);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    // Each channel mixes blocks of noise with flat runs. At y = 0 and x = 100, red gives 3 % 4 = 3
    // and takes the flat value 100 / 50 = 2, while green gives 4 % 4 = 0 and takes a random byte.
    for (std::uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = static_cast<char>((x / 32 + y / 24 + c) % 4 == 0 ? rng() % 256 : (x / 50 + y / 40) * (c + 1));
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  // Closing flushes the stream, so convert finds the whole picture on disk.
  out.close();
  const std::string cmd = "convert " + ppm + " -type TrueColor -compress RLE " + Base() + ".psd && convert " + ppm +
                          " -type TrueColor -compress RLE -define tiff:rows-per-strip=16 " + Base() + ".tif";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "convert failed\n");
  std::remove(ppm.c_str());
}

void BM_Psd(benchmark::State& state) {
  Make();
  std::ifstream in(Base() + ".psd", std::ios::binary);
  // The file is read into memory once, so the loop below times parsing and unpacking but no disk
  // access.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(kWidth));
  for (auto _ : state) {
    PSD_TFile file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    PSD_TImage image(file);
    for (std::uint32_t r = 0; r < image.Rows; ++r)
      for (std::uint32_t p = 0; p < 3; ++p) image.ReadLine(r, p, planes[p].data(), false);
    benchmark::DoNotOptimize(planes[2][kWidth - 1]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Libtiff(benchmark::State& state) {
  Make();
  std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(kWidth));
  for (auto _ : state) {
    TIFF* t = TIFFOpen((Base() + ".tif").c_str(), "r");
    if (!t) {
      state.SkipWithError("no TIFF");
      break;
    }
    std::vector<std::uint8_t> strip(TIFFStripSize(t));
    for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      const tmsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size()));
      // The row count comes from the bytes decoded, because the last strip can be short: 3000 rows
      // in strips of 16 leave 8 rows, and 96000 / 12000 = 8.
      for (std::uint32_t l = 0; l < static_cast<std::uint32_t>(n / (kWidth * 3)); ++l) {
        const std::uint8_t* src = strip.data() + l * kWidth * 3;
        for (std::uint32_t x = 0; x < kWidth; ++x) {
          planes[0][x] = src[3 * x];
          planes[1][x] = src[3 * x + 1];
          planes[2][x] = src[3 * x + 2];
        }
        benchmark::DoNotOptimize(planes[2][kWidth - 1]);
      }
    }
    TIFFClose(t);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BM_Psd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libtiff)->Unit(benchmark::kMillisecond);

// The scratch files go with the program.
namespace {
// The destructor of this static object runs after main returns, when no benchmark needs the files
// any more.
struct Cleanup {
  ~Cleanup() {
    std::remove((Base() + ".psd").c_str());
    std::remove((Base() + ".tif").c_str());
  }
} g_cleanup;
}  // namespace
