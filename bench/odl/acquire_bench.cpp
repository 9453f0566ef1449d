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
#include "odl/odlp_acquireclass.h"

namespace {

constexpr uint32_t kWidth = 2480, kHeight = 3508;

const std::string& A4File() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/acquire_bench_a4_cmyk_lzw.tif";
    TIFF* t = TIFFOpen(p.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16u);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> line(size_t{kWidth} * 4);
    for (uint32_t y = 0; y < kHeight; ++y) {
      // Smooth gradients with some texture: what a scanned photograph compresses like.
      for (uint32_t x = 0; x < kWidth; ++x)
        for (uint32_t c = 0; c < 4; ++c)
          line[size_t{x} * 4 + c] = static_cast<uint8_t>((x / (c + 2) + y / (5 - c) + ((x * 31 + y * 17) & 7)) & 0xFF);
      TIFFWriteScanline(t, line.data(), y, 0);
    }
    TIFFClose(t);
    return p;
  }();
  return path;
}

class Taking : public ODL_TNull {
 public:
  using ODL_TNull::ODL_TNull;
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t, uint32_t, uint32_t,
                      const OfferedDataMode*, RequestedDataMode*, const ImageHints*) override {
    return ODL_AcceptImageAsIs;
  }
  void Binary(int64_t length, const void* data) override {
    bytes += length;
    benchmark::DoNotOptimize(data);
  }
  int64_t bytes = 0;
};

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
