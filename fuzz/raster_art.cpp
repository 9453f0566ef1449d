// Raster records and rows of the host stand-in exported as raster art: flags, bounds, byte width,
// colour space and depth as given (within the stand-in's limits for the pixels it holds), channel
// names, matrix, and a consumer whose answers to the image offers come from the input. A record
// whose sizes disagree is refused; an accepted one sends exactly rows x row bytes per accepted
// offer, and never more data than the image it offered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "aiodl/aiodl_raster.h"
#include "odl/odl_nullclass.h"
#include "qxhost/document.h"
#include "host_fuzz_start.h"
#include "qxhost/host.h"
#include "zrw_suites.h"

namespace {

constexpr size_t kMaxPixels = 1 << 16;

// Answers each offer with the next input value; counts the data of every accepted one against
// the size it offered.
class Negotiator : public ODL_TNull {
 public:
  Negotiator(ODL_TEnvironment* env, FuzzedDataProvider& in) : ODL_TNull(env), in_(in) {}
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode* requested, const ImageHints*) override {
    static const int32_t kAnswers[] = {0, 0, 3, -1, -2, -6, -11};
    const int32_t answer = kAnswers[in_.ConsumeIntegralInRange<size_t>(0, 6)];
    requested->anotherInstance = in_.ConsumeBool() ? 1 : 0;
    if (answer >= 0) {
      open_ = true;
      limit_ = uint64_t(offered->rows) * ((uint64_t(offered->columns) * planes * offered->bitsPerSample + 7) / 8);
      received_ = 0;
    }
    return answer;
  }
  void Binary(int64_t length, const void*) override {
    if (!open_ || length < 0) std::abort();
    received_ += uint64_t(length);
    if (received_ > limit_) std::abort();  // more data than the image offered
  }
  void EndObjectImage() override { open_ = false; }

 private:
  FuzzedDataProvider& in_;
  bool open_ = false;
  uint64_t limit_ = 0, received_ = 0;
};

void StartHost() {
  StartFuzzHost({kSPBasicSuite, kSPSuitesSuite, kSPBlocksSuite, kAIArtSuite, kAILayerSuite, kAIPathSuite,
                 kAIPathStyleSuite, kAIBlendStyleSuite, kAIMaskSuite, kAIArtStyleSuite, kAIArtStyleParserSuite,
                 kAIDictionarySuite, kAICustomColorSuite, kAIDocumentSuite, kAIRasterSuite, kAIColorSpaceSuite,
                 kAISwatchListSuite});
}

}  // namespace

QX_FUZZ_HOST_PLUGIN_ENTRY("raster_art")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  StartHost();
  FuzzedDataProvider in(data, size);
  qxhost::Document& doc = OpenFuzzDocument();
  qxhost::Layer& layer = doc.addLayer("Rasters");

  // Mostly a record whose sizes agree (so that the rows are read and sent), sometimes one whose
  // fields are taken as they come.
  AIRasterRecord rec{};
  const bool consistent = in.ConsumeIntegralInRange(0, 3) != 3;
  rec.flags = in.ConsumeIntegralInRange<ASInt16>(0, 0x1F);
  static const ASInt16 kSpaces[] = {0, 2, 4, 5, 6, 16, 18, 20, 21, 1, 3, 17, 22, 7, -1};
  rec.colorSpace = kSpaces[in.ConsumeIntegralInRange<size_t>(0, sizeof kSpaces / sizeof kSpaces[0] - 1)];
  rec.originalColorSpace = rec.colorSpace;
  std::vector<std::string> colorants;
  const int names = in.ConsumeIntegralInRange(1, 34);
  static const char* const kNames[] = {"Cyan", "Magenta", "Yellow", "Black", "Gray", "Spot", ""};
  for (int i = 0; i < names; ++i) colorants.push_back(kNames[in.ConsumeIntegralInRange(0, 6)]);
  const int32_t width = in.ConsumeIntegralInRange<ASInt32>(1, 300);
  const int32_t height = in.ConsumeIntegralInRange<ASInt32>(1, 64);
  const int space = rec.colorSpace & 0x0F;
  const int alpha = (rec.colorSpace & 0x10) ? 1 : 0;
  const int channels = space == 2 ? 4 : (space == 4 || space == 5) ? names : space == 1 || space == 3 ? 3 : 1;
  if (consistent) {
    rec.bounds = AIRect{0, 0, width, height};
    rec.bitsPerPixel = ASInt16(space == 0 && !alpha && in.ConsumeBool() ? 1 : 8 * (channels + alpha));
    if (space == 4) colorants.resize(1), rec.bitsPerPixel = ASInt16(8 * (1 + alpha));
    rec.byteWidth = (width * rec.bitsPerPixel + 7) / 8 + in.ConsumeIntegralInRange(0, 3);
  } else {
    rec.bounds.left = in.ConsumeIntegralInRange<ASInt32>(-4, 4);
    rec.bounds.top = in.ConsumeIntegralInRange<ASInt32>(-4, 4);
    rec.bounds.right = rec.bounds.left + in.ConsumeIntegralInRange<ASInt32>(-2, 300);
    rec.bounds.bottom = rec.bounds.top + in.ConsumeIntegralInRange<ASInt32>(-2, 300);
    rec.bitsPerPixel = in.ConsumeIntegral<ASInt16>();
    rec.byteWidth = in.ConsumeIntegralInRange<ASInt32>(-8, 2000);
  }
  const AIRealMatrix m{in.ConsumeFloatingPointInRange(-10.0, 10.0),
                       in.ConsumeFloatingPointInRange(-10.0, 10.0),
                       in.ConsumeFloatingPointInRange(-10.0, 10.0),
                       in.ConsumeFloatingPointInRange(-10.0, 10.0),
                       0,
                       0};
  const bool overprint = in.ConsumeBool();
  const bool oneByOne = in.ConsumeIntegralInRange(0, 7) == 0;
  // The pixels: as many as the record needs (zeros past the input), or what the input gives.
  const int64_t need = int64_t(rec.byteWidth) * (int64_t(rec.bounds.bottom) - rec.bounds.top);
  const bool exact = consistent && need > 0 && size_t(need) <= kMaxPixels && in.ConsumeIntegralInRange(0, 7) != 7;
  std::vector<uint8_t> pixels =
      in.ConsumeBytes<uint8_t>(exact ? size_t(need) : in.ConsumeIntegralInRange<size_t>(0, kMaxPixels));
  if (exact) pixels.resize(size_t(need), 0);
  qxhost::Art& art = doc.addRaster(*layer.group, rec, std::move(pixels), m);
  art.colorants = colorants;
  art.overprint = overprint;

  ODLP_TAI* exporter = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(exporter);
  const int32_t one = oneByOne ? 1 : 0;
  exporter->Option("SEND1x1RASTERS", &one, kVURO_Boolean);
  auto* sink = new Negotiator(ODL_ContextAddRef(exporter->Environment()), in);
  StartFuzzExport(exporter, sink);
  // Twice: the second meets the first's entry in the image name table.
  for (int pass = 0; pass < 2; ++pass) {
    const int32_t result = ExportRasterArt(exporter, reinterpret_cast<AIArtHandle>(&art));
    (void)result;  // refusals (-3), host errors and '!MEM' pass up; the export must not fault
  }
  exporter->Colors().PopColorantScope();
  EndFuzzExport(exporter, sink, doc);
  return 0;
}
