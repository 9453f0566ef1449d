// A 12-megapixel CMYK TIFF (4000 x 3000, uncompressed, contiguous samples) placed through the
// acquisition bridge: detection, the TIFF producer of the pipe and the CT consumer writing a CT
// file, beside libtiff reading the same file and writing the same pixels as an uncompressed
// TIFF. The image is smooth gradients with a little noise.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <acqv3/acqv3_proxy.h>
#include <ctconsumer/acq_ct_consumer.h>
#include <tiff/tiff_acq.h>

namespace {

constexpr int kW = 4000, kH = 3000, kPlanes = 4;
// Bytes in one row of contiguous samples: 4000 * 4 = 16000.
constexpr std::size_t kRow = static_cast<std::size_t>(kW) * kPlanes;

std::string Folder() { return QX_BenchScratch(); }

// The first call writes the file and later calls only return its path, so both benchmarks read the
// same source whichever of them runs first.
const std::string& Source() {
  static const std::string path = [] {
    const std::string p = Folder() + "/source.tif";
    TIFF* t = TIFFOpen(p.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kPlanes);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<std::uint8_t> row(kRow);
    // The fixed seed gives the same noise, and so the same file, in each run.
    std::mt19937 noise(5);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < kPlanes; ++c) {
          // The sine term stays within 100 of 127.5 and the noise adds 0 to 4, so v lies between
          // 27.5 and 231.5 and the cast below only drops the fraction. At x = 0, y = 0 the samples
          // fall between 127 and 131.
          const double v =
              127.5 + 100.0 * std::sin((x * (c + 1)) / 300.0 + y / 450.0) + static_cast<double>(noise() % 5);
          row[static_cast<std::size_t>(x) * kPlanes + static_cast<std::size_t>(c)] =
              static_cast<std::uint8_t>(v < 0     ? 0
                                        : v > 255 ? 255
                                                  : v);
        }
      TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(t);
    return p;
  }();
  return path;
}

void BM_BridgeToCT(benchmark::State& state) {
  __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__();
  __QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__();
  ACQV3_init();
  // Fetched before the loop, so that making the source file is not timed.
  const std::string& from = Source();
  const std::string to = Folder() + "/placed.ct";
  for (auto _ : state) {
    // Emptied at the head of each pass, so that no pass starts with cache entries left by the one
    // before.
    ACQV3_clean_cache();
    ACQV3_PROXY* proxy = Quor::FillImageProxy(from.c_str());
    if (!proxy) {
      state.SkipWithError("the TIFF was not detected");
      return;
    }
    ACQ_TPipeFactory pipes(proxy->proxy.GetCurrentTicket(), 1);
    ACQ_ProducerRequest request;
    // This call takes the whole request, so the interleaving is set after it; the other way round
    // the initialisation could overwrite the choice.
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    request.interleaving = ACQ_cPixelInterleaved;
    pipes.CreatePixelData(request, 1, 3);
    {
      // The inner block ends the consumer's life before the proxy is freed, and keeps the cost of
      // its destructor inside the timed pass.
      ACQ_TCTConsumer consumer(QX_TURL::FromLocalName(QX_TString(to.c_str())), true);
      consumer.AddPipe(pipes, 18, QX_TString(""));
    }
    ACQV3_proxy_free(proxy);
  }
  // Each pass counts the pixel bytes once, 16000 * 3000 = 48 million, although they are both read
  // and written. BM_LibtiffReadWrite counts the same way, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kRow) * kH);
}
BENCHMARK(BM_BridgeToCT)->Unit(benchmark::kMillisecond);

void BM_LibtiffReadWrite(benchmark::State& state) {
  const std::string& from = Source();
  const std::string to = Folder() + "/copy.tif";
  std::vector<std::uint8_t> row(kRow);
  for (auto _ : state) {
    TIFF* in = TIFFOpen(from.c_str(), "r");
    TIFF* out = TIFFOpen(to.c_str(), "w");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, kPlanes);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < kH; ++y) {
      // With contiguous samples one scanline holds all four inks, so a single call per row with
      // sample 0 moves the complete row.
      TIFFReadScanline(in, row.data(), static_cast<std::uint32_t>(y), 0);
      TIFFWriteScanline(out, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    // Closing writes out the last strip and the directory, so it belongs inside the timed loop.
    TIFFClose(out);
    TIFFClose(in);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kRow) * kH);
}
BENCHMARK(BM_LibtiffReadWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
