// The transparency compositor composing a 2000 × 2000 RGB source with an alpha plane onto an RGB
// layer with an alpha plane (four channels) at opacity 0.5 under Normal, Multiply, Screen and
// Overlay, beside pixman compositing the same premultiplied pixels (a8r8g8b8) with the matching
// operator through a solid mask of alpha 0.5. The destination is restored before every run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "compositing/pdfcomp.h"

namespace {

constexpr int kSide = 2000;
constexpr std::size_t kPixels = std::size_t(kSide) * kSide;

struct Images {
  // Planar: red, green, blue planes then alpha; interleaved: the same pixels as a8r8g8b8.
  std::vector<std::uint8_t> backdrop, source;
  std::vector<std::uint32_t> backdropPacked, sourcePacked;
};

const Images& Data() {
  static const Images images = [] {
    Images im;
    std::mt19937 random(65);
    auto fill = [&](std::vector<std::uint8_t>& planes, std::vector<std::uint32_t>& packed) {
      planes.resize(kPixels * 4);
      packed.resize(kPixels);
      for (std::size_t i = 0; i < kPixels; ++i) {
        // Mostly opaque, some partly transparent and clear pixels, colours premultiplied.
        const unsigned pick = random() % 8;
        const std::uint8_t a = pick < 5 ? 255 : pick == 7 ? 0 : std::uint8_t(random() % 255);
        std::uint8_t c[3];
        for (auto& v : c) v = a ? std::uint8_t(random() % (unsigned(a) + 1)) : 0;
        for (int k = 0; k < 3; ++k) planes[std::size_t(k) * kPixels + i] = c[k];
        planes[3 * kPixels + i] = a;
        packed[i] = std::uint32_t(a) << 24 | std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2];
      }
    };
    fill(im.backdrop, im.backdropPacked);
    fill(im.source, im.sourcePacked);
    return im;
  }();
  return images;
}

const int kModes[4] = {COMPO_MODE_NORMAL, COMPO_MODE_MULTIPLY, COMPO_MODE_SCREEN, COMPO_MODE_OVERLAY};
const pixman_op_t kOps[4] = {PIXMAN_OP_OVER, PIXMAN_OP_MULTIPLY, PIXMAN_OP_SCREEN, PIXMAN_OP_OVERLAY};

void Compositor(benchmark::State& state) {
  const Images& im = Data();
  Compo_TComposeEnvironment env;
  const Compo_TColorSpace* rgb = env.GetSpace(COMPO_KIND_RGB);
  std::vector<std::uint8_t> layer(im.backdrop);
  const std::uint8_t* planes[3] = {im.source.data(), im.source.data() + kPixels, im.source.data() + 2 * kPixels};
  const std::uint8_t* sourceAlpha = im.source.data() + 3 * kPixels;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(layer.data(), im.backdrop.data(), layer.size());
    state.ResumeTiming();
    Compo_TStack stack = nullptr;
    Compo_StackNew(&stack, layer.data(), rgb, 0, kSide, 0, kSide, 0, layer.data() + 3 * kPixels, nullptr, 0, nullptr,
                   nullptr);
    Compo_ResetPaint(&stack);
    Compo_SetBlendMode(&stack, kModes[state.range(0)]);
    Compo_SetOpacity(&stack, 128);
    Compo_SetSourceImage(&stack, planes, rgb, 0, kSide, 0, kSide, 0, sourceAlpha, nullptr);
    Compo_ComposeAll(&stack);
    Compo_StackFree(&stack);
    benchmark::DoNotOptimize(layer.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kPixels));
}

void Pixman(benchmark::State& state) {
  const Images& im = Data();
  std::vector<std::uint32_t> dst(im.backdropPacked), src(im.sourcePacked);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, dst.data(), kSide * 4);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, src.data(), kSide * 4);
  const pixman_color_t half = {0x8080, 0x8080, 0x8080, 0x8080};
  pixman_image_t* mask = pixman_image_create_solid_fill(&half);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(dst.data(), im.backdropPacked.data(), dst.size() * 4);
    state.ResumeTiming();
    pixman_image_composite32(kOps[state.range(0)], s, mask, d, 0, 0, 0, 0, 0, 0, kSide, kSide);
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(mask);
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetItemsProcessed(state.iterations() * std::int64_t(kPixels));
}

}  // namespace

// Argument: 0 Normal, 1 Multiply, 2 Screen, 3 Overlay.
BENCHMARK(Compositor)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixman)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
