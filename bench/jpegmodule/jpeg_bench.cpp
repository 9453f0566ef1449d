// JPEG decoding of a 4000 x 3000 (12 megapixel) 4:2:0 file into three planes: our decoder
// against libjpeg-turbo with djpeg's -dct int -nosmooth settings, its scanlines de-interleaved
// into the same planes. Run with JSIMD_FORCENONE=1 for libjpeg-turbo without its SIMD code.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "jpeg/jfif_decoder.h"

namespace {

// The plane and row buffers are sized from these, and the reported pixel count is their product,
// 12,000,000 for each pass.
constexpr int kWidth = 4000, kHeight = 3000;

// Encoded once and kept, and called ahead of both timed loops, so no encoding is measured.
const std::vector<std::uint8_t>& File() {
  static const std::vector<std::uint8_t> file = [] {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    // Starting from null and 0 lets libjpeg allocate and grow the buffer itself; it is then ours
    // to free once its bytes are copied.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs the input colour space set before it. For RGB it selects YCbCr with chroma halved both
    // ways, which is what makes the file 4:2:0.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    // The fixed seed gives the same noise, and so the same file, in every run.
    std::mt19937 rng(5);
    std::vector<std::uint8_t> row(kWidth * 3);
    while (c.next_scanline < c.image_height) {
      const int y = static_cast<int>(c.next_scanline);
      for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<std::uint8_t>(x / 5 + y / 7 + k * 70 + rng() % 16);
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> out(mem, mem + size);
    std::free(mem);
    return out;
  }();
  return file;
}

void BM_Ours(benchmark::State& state) {
  const auto& f = File();
  std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(kWidth));
  // Each line overwrites the one before, so the planes hold a single row and not the whole
  // picture.
  std::uint8_t* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  for (auto _ : state) {
    // Built anew for each pass, as the libjpeg object is below, so set-up and header parsing are
    // timed on both sides.
    JFIF_TDecoder d(f.data(), f.size());
    while (d.NextLine(ptrs)) benchmark::DoNotOptimize(planes[2][kWidth - 1]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Libjpeg(benchmark::State& state) {
  const auto& f = File();
  std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(kWidth));
  std::vector<std::uint8_t> row(kWidth * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, f.data(), f.size());
    jpeg_read_header(&d, TRUE);
    // This and the next setting belong between reading the header, which resets them to defaults,
    // and starting the decompression, which acts on them.
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&d, &r, 1);
      // Ink amounts, as our decoder delivers them.
      for (int x = 0; x < kWidth; ++x) {
        // A sample of 200 becomes 55; white, 255, becomes 0.
        planes[0][x] = static_cast<std::uint8_t>(255 - row[3 * x]);
        planes[1][x] = static_cast<std::uint8_t>(255 - row[3 * x + 1]);
        planes[2][x] = static_cast<std::uint8_t>(255 - row[3 * x + 2]);
      }
      benchmark::DoNotOptimize(planes[2][kWidth - 1]);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libjpeg)->Unit(benchmark::kMillisecond);
