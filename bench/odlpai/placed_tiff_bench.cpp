// A placed 12-megapixel CMYK TIFF (4000 by 3000 pixels, LZW) exported through the linked-image
// production (the image-file producer, the simulation pipe and the pipes behind it) into a
// consumer that accepts the image as it is offered and takes its rows, against libtiff reading
// the same rows with TIFFReadScanline in the same program: the ratio of the two is the figure.
#include <benchmark/benchmark.h>
#include <tiff/tiff_acq.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aiodl/aiodl_placed.h"
#include "aiodl/odlp_aiclass.h"
#include "bench_image_fixtures.h"
#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"

namespace {

constexpr uint32_t kWidth = 4000, kHeight = 3000;
constexpr int64_t kBytes = int64_t{kWidth} * kHeight * 4;

const std::string& TiffFile() {
  static const std::string path = qxbench::WriteCmykLzwTiff("odlpai_bench_placed_12mp_cmyk_lzw.tif", kWidth, kHeight);
  return path;
}

using Taking = qxbench::TakingImages;

void BM_ExporterPlacedTiff12MpCmyk(benchmark::State& state) {
  __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__();
  const std::string& path = TiffFile();
  qxhost::Document& doc = StartHostDocument({}, {kSPBasicSuite,     kSPSuitesSuite,         kSPBlocksSuite,
                                                 kAIArtSuite,       kAILayerSuite,          kAIPathSuite,
                                                 kAIPathStyleSuite, kAIBlendStyleSuite,     kAIMaskSuite,
                                                 kAIArtStyleSuite,  kAIArtStyleParserSuite, kAIDictionarySuite,
                                                 kAITagSuite,       kAIPlacedSuite,         kAICustomColorSuite,
                                                 kAIDocumentSuite,  kAIPluginGroupSuite,    kAIColorConversionSuite,
                                                 kAIUserSuite,      kAINotifierSuite,       kAIUndoSuite,
                                                 kAIContextSuite,   kAIArtboardSuite,       kAIRasterSuite},
                                            1000, 1000);
  // 4000 by 3000 pixels at 300 pixels per inch.
  qxhost::Art& placed = doc.addPlaced(*doc.layers[0]->group, path, AIRealRect{0, 720, 960, 0});
  auto* exporter = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(exporter);
  auto* consumer = new Taking(ODL_ContextAddRef(exporter->Environment()));
  ODL_ConsumerAddRef(consumer);
  for (auto _ : state) {
    consumer->bytes = 0;
    exporter->PushConsumer(ODL_ConsumerAddRef(consumer));
    const int32_t result = exporter->PlacedHandler().PlaceArt(reinterpret_cast<AIArtHandle>(&placed));
    exporter->PopConsumer();
    if (result != 0 || consumer->bytes != kBytes) state.SkipWithError("rows missing");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
  ODL_ConsumerRelease(consumer);
  ODL_ObjectRelease(exporter);
}
BENCHMARK(BM_ExporterPlacedTiff12MpCmyk)->Unit(benchmark::kMillisecond);

void BM_LibtiffReadScanlineTiff12MpCmyk(benchmark::State& state) {
  const std::string& path = TiffFile();
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    std::vector<uint8_t> line(TIFFScanlineSize(t));
    for (uint32_t y = 0; y < kHeight; ++y) {
      TIFFReadScanline(t, line.data(), y, 0);
      benchmark::DoNotOptimize(line.data());
    }
    TIFFClose(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_LibtiffReadScanlineTiff12MpCmyk)->Unit(benchmark::kMillisecond);

}  // namespace
