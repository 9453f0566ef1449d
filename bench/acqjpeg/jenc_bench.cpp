// Coding a 12-megapixel image at quality 90: our baseline encoder beside libjpeg-turbo's
// compressor on the same samples with the same sampling (every component at full resolution),
// the accurate integer DCT and no colour conversion. Run once as it is and once with
// JSIMD_FORCENONE=1 to compare with libjpeg-turbo without its SIMD code.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <vector>

#include "acqjpeg/jenc.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Planar samples of a photograph-like image: gradients, edges and noise.
const std::vector<std::vector<uint8_t>>& Image(int components) {
  static std::vector<std::vector<uint8_t>> cache[5];
  auto& planes = cache[components];
  if (planes.empty()) {
    planes.assign(static_cast<size_t>(components), std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight));
    uint32_t seed = 1;
    for (int c = 0; c < components; ++c)
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          seed = seed * 1664525u + 1013904223u;
          int v = ((x / 7 + y / 5) * (c + 1) + ((x ^ y) & 31)) & 255;
          v += static_cast<int>(seed >> 29) - 4;
          planes[c][static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
  }
  return planes;
}

int Drain(void* context, const uint8_t* bytes, size_t n) {
  static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes, bytes + n);
  return 0;
}

void Ours(benchmark::State& state) {
  const int comps = static_cast<int>(state.range(0));
  const auto& planes = Image(comps);
  std::vector<uint8_t> buffer(1 << 20), file;
  size_t bytes = 0;
  for (auto _ : state) {
    file.clear();
    jenc_output out{buffer.data(), static_cast<int32_t>(buffer.size()), 0, Drain, &file, 0};
    jenc_state* s = jenc_create(comps, kWidth, kHeight, jenc_quality_scale(90), 0, kJencAdobePlain,
                                &jenc_single_table_quant, &jenc_single_table_huffman, &out);
    for (int strip = 0; strip < kHeight / 8; ++strip) {
      const uint8_t* cursors[4][8];
      for (int c = 0; c < comps; ++c)
        for (int l = 0; l < 8; ++l) cursors[c][l] = planes[c].data() + static_cast<size_t>(strip * 8 + l) * kWidth;
      for (int col = 0; col < kWidth / 8; ++col) jenc_encode_mcu(s, cursors, &out);
    }
    jenc_finish(s, &out);
    bytes = file.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void Libjpeg(benchmark::State& state) {
  const int comps = static_cast<int>(state.range(0));
  const auto& planes = Image(comps);
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * comps);
  size_t bytes = 0;
  for (auto _ : state) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = comps;
    c.in_color_space = comps == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, c.in_color_space);
    jpeg_set_quality(&c, 90, TRUE);
    c.dct_method = JDCT_ISLOW;
    for (int i = 0; i < comps; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      // The same planar input as ours, interleaved per row as libjpeg takes it.
      const size_t y = c.next_scanline;
      for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < comps; ++k) row[static_cast<size_t>(x) * comps + k] = planes[k][y * kWidth + x];
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bytes = size;
    std::free(mem);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(Ours)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(Libjpeg)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
