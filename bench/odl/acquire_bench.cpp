// Placing a 300-ppi A4 CMYK TIFF (LZW) through the image-file producer into a consumer that
// accepts the image and takes its rows, against libtiff reading the same rows with
// TIFFReadScanline in the same program: the ratio of the two is the figure.
#include <acqfilters/acqf_filters.h>
#include <benchmark/benchmark.h>
#include <tiff/tiff_acq.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "odl/odl_nullclass.h"
#include "bench_image_fixtures.h"
#include "odl/odlp_acquireclass.h"

namespace {

constexpr uint32_t kWidth = 2480, kHeight = 3508;

const std::string& A4File() {
  static const std::string path = qxbench::WriteCmykLzwTiff("acquire_bench_a4_cmyk_lzw.tif", kWidth, kHeight);
  return path;
}

using Taking = qxbench::TakingImages;

void BM_AcquireProducerA4Cmyk(benchmark::State& state) {
  __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__();
  __QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__();
  const std::string& path = A4File();
  auto* env = ODL_ContextAddRef(new ODL_TEnvironment());
  auto* consumer = new Taking(ODL_ContextAddRef(env));
  ODL_ConsumerAddRef(consumer);
  ODLP_TAcquire* producer = ODLP_NewAcquireProducer(ODL_ContextAddRef(env));
  producer->Option("FILE", path.c_str(), 4);
  for (auto _ : state) {
    consumer->bytes = 0;
    producer->Run(ODL_ConsumerAddRef(consumer));
    if (consumer->bytes != int64_t{kWidth} * kHeight * 4) state.SkipWithError("rows missing");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
  ODL_ObjectRelease(producer);
  ODL_ConsumerRelease(consumer);
  ODL_ContextRelease(env);
}
BENCHMARK(BM_AcquireProducerA4Cmyk)->Unit(benchmark::kMillisecond);

void BM_LibtiffReadScanlineA4Cmyk(benchmark::State& state) {
  const std::string& path = A4File();
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    std::vector<uint8_t> line(TIFFScanlineSize(t));
    for (uint32_t y = 0; y < kHeight; ++y) {
      TIFFReadScanline(t, line.data(), y, 0);
      benchmark::DoNotOptimize(line.data());
    }
    TIFFClose(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_LibtiffReadScanlineA4Cmyk)->Unit(benchmark::kMillisecond);

}  // namespace
