// The subsample pipe against ImageMagick: a 12-megapixel four-plane 8-bit image (4000 x 3000,
// pixel-interleaved CMYK) reduced to a third along each axis (1334 x 1000). The pipe receives
// the image's offer and its rows and sends the resampled rows into the null consumer;
// ImageMagick resizes the same pixels, held as a CMYK image, with its triangle filter on one
// thread (the pipe runs on one).
#include <magick/MagickCore.h>

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_subsamplepipeclass.h"

namespace {

constexpr int kRows = 3000, kColumns = 4000, kPlanes = 4;

const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(size_t(kRows) * kColumns * kPlanes);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kColumns; ++x)
        for (int c = 0; c < kPlanes; ++c)
          p[(size_t(y) * kColumns + x) * kPlanes + c] =
              static_cast<uint8_t>((x * (c + 1) + y * 3 + ((x ^ y) & 15)) & 255);
    return p;
  }();
  return pixels;
}

__attribute__((noinline)) void Subsample(ODL_TBase* head, const std::vector<uint8_t>& pixels) {
  // Placed at 900 pixels per inch under a maximum of 300.
  const double m[6] = {72.0 / 900, 0, 0, 72.0 / 900, 0, 0};
  const OfferedDataMode offered{kRows, kColumns, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
  head->ObjectImage(1, nullptr, ODL_SINGLE_TONE, m, kPlanes, 0, 0, &offered, &requested, nullptr);
  const size_t row = size_t(kColumns) * kPlanes;
  // The producer's chunks: 64 rows at a time.
  for (size_t at = 0; at < pixels.size(); at += 64 * row)
    head->Binary(static_cast<int64_t>(std::min(64 * row, pixels.size() - at)), pixels.data() + at);
  head->EndObjectImage();
}

void BM_OdlSubsampleToAThird(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = Pixels();
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TEnvironment* env = consumer->Environment();
  ODL_TPipeSubSample* pipe = ODL_NewPipeSubSample(ODL_ContextAddRef(env));
  pipe->Link(consumer->RefCopy(nullptr));
  pipe->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  const int32_t maximum = 300;
  pipe->Option("CTPPI", &maximum, ODL_TYPE_INT);
  for (auto _ : state) Subsample(pipe, pixels);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(consumer);
}
BENCHMARK(BM_OdlSubsampleToAThird)->Unit(benchmark::kMillisecond);

void BM_MagickTriangleResizeToAThird(benchmark::State& state) {
  MagickCoreGenesis(nullptr, MagickFalse);
  SetMagickResourceLimit(ThreadResource, 1);
  ExceptionInfo* exception = AcquireExceptionInfo();
  Image* image = ConstituteImage(kColumns, kRows, "CMYK", CharPixel, Pixels().data(), exception);
  for (auto _ : state) {
    Image* resized = ResizeImage(image, 1334, 1000, TriangleFilter, 1.0, exception);
    benchmark::DoNotOptimize(resized);
    DestroyImage(resized);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Pixels().size()));
  DestroyImage(image);
  DestroyExceptionInfo(exception);
  MagickCoreTerminus();
}
BENCHMARK(BM_MagickTriangleResizeToAThird)->Unit(benchmark::kMillisecond);

}  // namespace
