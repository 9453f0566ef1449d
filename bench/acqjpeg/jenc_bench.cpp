// Coding a 12-megapixel image at quality 90: our baseline encoder beside libjpeg-turbo's
// compressor tjCompress2 on the same pixels with the same sampling (every component at full
// resolution, 4:4:4) and the accurate integer DCT. RGB is coded as YCbCr and CMYK as YCCK on
// both sides, as tjCompress2 does them (the conversion in the timed loop of each). Each side gets its input ready in
// the layout it takes before the timing starts: planes for ours, interleaved pixels for tjCompress2. Run once as it is
// and once with JSIMD_FORCENONE=1 to compare with libjpeg-turbo without its SIMD code.
#include <benchmark/benchmark.h>

#include <turbojpeg.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "acqjpeg/jenc.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

struct Pixels {
  std::vector<std::vector<uint8_t>> planes;  // ours
  std::vector<uint8_t> interleaved;          // tjCompress2's
};

// Samples of a photograph-like image (gradients, edges and noise) in both layouts.
const Pixels& Image(int components) {
  static Pixels cache[5];
  Pixels& p = cache[components];
  if (p.planes.empty()) {
    const size_t n = static_cast<size_t>(kWidth) * kHeight;
    p.planes.assign(static_cast<size_t>(components), std::vector<uint8_t>(n));
    p.interleaved.resize(n * components);
    uint32_t seed = 1;
    for (int c = 0; c < components; ++c)
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          seed = seed * 1664525u + 1013904223u;
          int v = ((x / 7 + y / 5) * (c + 1) + ((x ^ y) & 31)) & 255;
          v += static_cast<int>(seed >> 29) - 4;
          const size_t at = static_cast<size_t>(y) * kWidth + x;
          p.planes[c][at] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
          p.interleaved[at * components + c] = p.planes[c][at];
        }
  }
  return p;
}

int Drain(void* context, const uint8_t* bytes, size_t n) {
  auto* file = static_cast<std::vector<uint8_t>*>(context);
  file->insert(file->end(), bytes, bytes + n);
  return 0;
}

void Ours(benchmark::State& state) {
  const int comps = static_cast<int>(state.range(0));
  const auto& planes = Image(comps).planes;
  std::vector<uint8_t> buffer(1 << 20), file, strip(static_cast<size_t>(comps) * 8 * kWidth);
  file.reserve(16 << 20);
  size_t bytes = 0;
  for (auto _ : state) {
    file.clear();
    jenc_output out{buffer.data(), static_cast<int32_t>(buffer.size()), 0, Drain, &file, 0};
    jenc_state* s =
        jenc_create(comps, kWidth, kHeight, jenc_quality_scale(90), 0, comps == 4 ? kJencAdobeTransform : kJencNoAdobe,
                    &jenc_two_table_quant, &jenc_two_table_huffman, &out);
    for (int y0 = 0; y0 < kHeight; y0 += 8) {
      const uint8_t* cursors[4][8];
      for (int c = 0; c < comps; ++c)
        for (int l = 0; l < 8; ++l) {
          const uint8_t* line = planes[c].data() + static_cast<size_t>(y0 + l) * kWidth;
          {
            // The writer's YCbCr and YCCK path: the strip's lines copied and converted in place.
            uint8_t* copy = strip.data() + (static_cast<size_t>(c) * 8 + l) * kWidth;
            std::memcpy(copy, line, kWidth);
            line = copy;
          }
          cursors[c][l] = line;
        }
      for (int l = 0; l < 8; ++l) {
        uint8_t* line = strip.data() + static_cast<size_t>(l) * kWidth;
        const size_t plane = size_t{8} * kWidth;
        if (comps == 3)
          jenc_rgb_to_ycc(line, line + plane, line + 2 * plane, kWidth, 0);
        else
          jenc_cmyk_to_ycck(line, line + plane, line + 2 * plane, line + 3 * plane, kWidth, 1);
      }
      for (int col = 0; col < kWidth / 8; ++col) jenc_encode_mcu(s, cursors, &out);
    }
    jenc_finish(s, &out);
    bytes = file.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void TurboJpeg(benchmark::State& state) {
  const int comps = static_cast<int>(state.range(0));
  const auto& pixels = Image(comps).interleaved;
  tjhandle handle = tjInitCompress();
  unsigned long capacity = tjBufSize(kWidth, kHeight, TJSAMP_444);
  unsigned char* jpeg = tjAlloc(static_cast<int>(capacity));
  size_t bytes = 0;
  for (auto _ : state) {
    unsigned long size = capacity;
    if (tjCompress2(handle, pixels.data(), kWidth, 0, kHeight, comps == 4 ? TJPF_CMYK : TJPF_RGB, &jpeg, &size,
                    TJSAMP_444, 90, TJFLAG_NOREALLOC | TJFLAG_ACCURATEDCT) != 0) {
      state.SkipWithError(tjGetErrorStr2(handle));
      break;
    }
    bytes = size;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  tjFree(jpeg);
  tjDestroy(handle);
}

BENCHMARK(Ours)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(TurboJpeg)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
