// A 12-megapixel four-plane image (4000 x 3000, 48 MB, smooth gradients with a little noise)
// written into a tiled image and read back through the tile iterators under a pool cap of a
// quarter of its tiles, so that three quarters go to spill files and come back; beside the same
// bytes written to a temporary file through stdio and read back.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compositing/imagepool.h"

namespace {

constexpr int kW = 4000, kH = 3000, kPlanes = 4;
constexpr std::size_t kPlane = static_cast<std::size_t>(kW) * kH;

// Planar samples: plane p, row r, column c at p * kPlane + r * kW + c.
const std::vector<std::uint8_t>& Pixels() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(kPlane * kPlanes);
    std::mt19937 noise(11);
    for (int c = 0; c < kPlanes; ++c)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const double v =
              127.5 + 100.0 * std::sin((x * (c + 1)) / 300.0 + y / 450.0) + static_cast<double>(noise() % 5);
          p[c * kPlane + static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint8_t>(v < 0     ? 0
                                                                                           : v > 255 ? 255
                                                                                                     : v);
        }
    return p;
  }();
  return pixels;
}

const std::int32_t kSizes[3] = {1024, 16384, 262144};
const std::int32_t kThresholds[2] = {1024, 131072};

// One round: the image made, written tile by tile, read back tile by tile and deleted. Kept out
// of line so that an instruction count can be taken of the round alone (callgrind
// --toggle-collect='*TiledRound*').
[[gnu::noinline]] void TiledRound(LWQ_TImagePool& pool, LWQ_TFilenameTemplate& filenames,
                                  const std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& back) {
  LWQ_TImageHandle image(&pool, kPlanes, kH, kW, 8, &filenames);
  {
    LWQ_TImageTileIterator it(&image, -1);
    LWQ_TImageTile* t = nullptr;
    while (it.Next(&t)) {
      std::uint8_t* d = t->LockForWrite();
      for (int p = 0; p < t->Planes(); ++p)
        for (int r = 0; r < t->Rows(); ++r)
          std::memcpy(d + p * t->PlaneStride() + r * t->LineStride(),
                      pixels.data() + (t->firstPlane + p) * kPlane + static_cast<std::size_t>(t->firstRow + r) * kW +
                          t->firstColumn,
                      static_cast<std::size_t>(t->Columns()));
      t->Unlock();
    }
  }
  LWQ_TImageTileIterator it(&image, -1);
  LWQ_TImageTile* t = nullptr;
  while (it.Next(&t)) {
    const std::uint8_t* d = t->LockForRead();
    for (int p = 0; p < t->Planes(); ++p)
      for (int r = 0; r < t->Rows(); ++r)
        std::memcpy(back.data() + (t->firstPlane + p) * kPlane + static_cast<std::size_t>(t->firstRow + r) * kW +
                        t->firstColumn,
                    d + p * t->PlaneStride() + r * t->LineStride(), static_cast<std::size_t>(t->Columns()));
    t->Unlock();
  }
}

void BM_TiledImageWithSpills(benchmark::State& state) {
  const auto& pixels = Pixels();
  std::vector<std::uint8_t> back(pixels.size());
  LWQ_IPO_TFilenameTemplate filenames(nullptr, nullptr, nullptr, nullptr, nullptr);
  LWQ_TImagePool pool(3, kSizes, kThresholds, 4194304, 3);  // 48 of the image's 192 tiles
  for (auto _ : state) {
    TiledRound(pool, filenames, pixels, back);
    benchmark::DoNotOptimize(back.data());
  }
  if (back != pixels) state.SkipWithError("the image did not come back");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_TiledImageWithSpills)->Unit(benchmark::kMillisecond);

// One round: the bytes written to a new file in pieces of 65536 bytes, read back and removed.
[[gnu::noinline]] void StdioRound(const std::string& name, const std::vector<std::uint8_t>& pixels,
                                  std::vector<std::uint8_t>& back) {
  constexpr std::size_t kPiece = 65536;
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return;
  for (std::size_t at = 0; at < pixels.size(); at += kPiece)
    std::fwrite(pixels.data() + at, 1, std::min(kPiece, pixels.size() - at), f);
  std::fclose(f);
  f = std::fopen(name.c_str(), "rb");
  if (!f) return;
  for (std::size_t at = 0; at < back.size(); at += kPiece)
    if (std::fread(back.data() + at, 1, std::min(kPiece, back.size() - at), f) == 0) break;
  std::fclose(f);
  std::remove(name.c_str());
}

void BM_StdioTemporaryFile(benchmark::State& state) {
  const auto& pixels = Pixels();
  std::vector<std::uint8_t> back(pixels.size());
  std::string folder = QX_BenchScratch() + "/tiles_bench_XXXXXX";
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string name = std::string(folder) + "/image.raw";
  for (auto _ : state) {
    StdioRound(name, pixels, back);
    benchmark::DoNotOptimize(back.data());
  }
  ::rmdir(folder.c_str());
  if (back != pixels) state.SkipWithError("the file did not come back");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_StdioTemporaryFile)->Unit(benchmark::kMillisecond);

}  // namespace
