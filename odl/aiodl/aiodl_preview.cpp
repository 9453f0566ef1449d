// The previews of the main export: the document rasterised by the host at a thumbnail's
// resolution, sent to the consumer as job information "PREVIEW", either as an RGB thumbnail or
// in the document's inks (the device thumbnail, whose channels the exporter keeps as its
// process-ink table).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aiodl/aiodl_object.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "zrw_suites.h"
#include "zrw_utilities.h"

namespace {

constexpr double kThumbnailResolution = 18;  // pixels per inch
constexpr double kThumbnailSide = 256;       // pixels of the longer side of small artwork
constexpr double kMaxResolution = 100;
constexpr int32_t kMaxPreviewSide = 1536;
constexpr int32_t kTileChannels = 8;  // channels one tile copy carries

const double kUnit[3] = {1, 0, 0};
const int32_t kChannelNumbers[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const ODLPAI_PreviewChannel kRgbChannels[3] = {{"Red", "$display", kUnit, {1, 0, 0, 0}},
                                               {"Green", "$display", kUnit, {0, 1, 0, 0}},
                                               {"Blue", "$display", kUnit, {0, 0, 1, 0}}};

// The resolution of the thumbnail of artwork of the given size in points: 18 pixels per inch,
// raised for small artwork until its longer side is 256 pixels, 100 at most.
double ThumbnailResolution(double width, double height) {
  double resolution = kThumbnailResolution;
  const double wp = width / 72 * kThumbnailResolution;
  const double hp = height / 72 * kThumbnailResolution;
  if (wp < kThumbnailSide && hp < kThumbnailSide) {
    if (hp >= wp && wp > 1)
      resolution *= kThumbnailSide / hp;
    else if (wp >= hp && hp > 1)
      resolution *= kThumbnailSide / wp;
    resolution = std::min(resolution, kMaxResolution);
  }
  return resolution;
}

// The host's user-interaction level, kept off while the host rasterises.
class QuietHost {
 public:
  QuietHost() {
    if (!sASUserInteractionSuite) return;
    level_ = sASUserInteractionSuite->GetInteractionAllowed();
    sASUserInteractionSuite->SetInteractionAllowed(-1);
    set_ = true;
  }
  ~QuietHost() {
    if (set_) sASUserInteractionSuite->SetInteractionAllowed(level_);
  }
  QuietHost(const QuietHost&) = delete;
  QuietHost& operator=(const QuietHost&) = delete;

 private:
  ASInt32 level_ = 0;
  bool set_ = false;
};

// A group that holds the raster while the preview is made; disposing of it disposes of the raster.
class HolderArt {
 public:
  HolderArt() {
    if (sAIArtSuite && sAIArtSuite->NewArt(kGroupArt, kPlaceAboveAll, nullptr, &art_) != kNoErr) art_ = nullptr;
  }
  ~HolderArt() {
    if (art_) sAIArtSuite->DisposeArt(art_);
  }
  HolderArt(const HolderArt&) = delete;
  HolderArt& operator=(const HolderArt&) = delete;
  AIArtHandle Get() const { return art_; }

 private:
  AIArtHandle art_ = nullptr;
};

AIArtHandle Rasterize(AIRasterizeSettings& settings, AIArtHandle holder) {
  AIArtHandle raster = nullptr;
  AIRealRect bounds{};
  if (!ZRW_GetDocumentArtBounds(&bounds, false, false) || bounds.right <= bounds.left || bounds.top <= bounds.bottom) {
    if (sAIRasterizeSuite->RasterizeDocument(&settings, kPlaceInsideOnTop, holder, &raster) != kNoErr) return nullptr;
    return raster;
  }
  // The first art of every layer, rasterised layer by layer within the artwork's bounds.
  AIArtSet set = nullptr;
  if (!sAIArtSetSuite || !sAILayerSuite || sAIArtSetSuite->NewArtSet(&set) != kNoErr) return nullptr;
  ASInt32 layers = 0;
  if (sAILayerSuite->CountLayers(&layers) == kNoErr)
    for (ASInt32 i = 0; i < layers; ++i) {
      AILayerHandle layer = nullptr;
      AIArtHandle first = nullptr;
      if (sAILayerSuite->GetNthLayer(i, &layer) == kNoErr && layer &&
          sAIArtSuite->GetFirstArtOfLayer(layer, &first) == kNoErr && first)
        sAIArtSetSuite->AddArtToArtSet(set, first);
    }
  settings.resolution = ThumbnailResolution(bounds.right - bounds.left, bounds.top - bounds.bottom);
  settings.options |= kRasterizeSeparateLayers;
  const AIErr e = sAIRasterizeSuite->Rasterize(set, &settings, &bounds, kPlaceInsideOnTop, holder, &raster);
  sAIArtSetSuite->DisposeArtSet(&set);
  return e == kNoErr ? raster : nullptr;
}

// A host name as a byte text of at most 127 bytes.
std::string ShortText(const ai::UnicodeString& name) {
  std::string text = name.as_UTF8();
  if (text.size() > 127) text.resize(127);
  return text;
}

}  // namespace

void ODLP_TAI::ExportPreview(bool rgb) {
  if (!sAIRasterizeSuite || !sAIRasterSuite || !sAIArtSuite || !Current()) return;
  AIRasterizeSettings settings{};
  settings.type = rgb ? kRasterizeRGB : kRasterizeCMYK;
  settings.options = rgb ? 0 : kRasterizeSpotColors | kRasterizeNChannel;
  settings.antialiasing = 2;
  settings.resolution = kThumbnailResolution;
  settings.colorConvert = 1;
  settings.preserveSpotColors = !rgb;
  QuietHost quiet;
  HolderArt holder;
  if (!holder.Get()) return;
  AIArtHandle raster = Rasterize(settings, holder.Get());
  if (!raster) return;
  AIRasterRecord info{};
  if (sAIRasterSuite->GetRasterInfo(raster, &info) != kNoErr) return;
  if (info.bounds.right >= kMaxPreviewSide || info.bounds.bottom >= kMaxPreviewSide) return;
  const int32_t width = info.bounds.right - info.bounds.left;
  const int32_t height = info.bounds.bottom - info.bounds.top;
  if (width <= 0 || height <= 0 || info.bitsPerPixel % 8 != 0) return;
  const int32_t channels = info.bitsPerPixel / 8;
  if (channels <= 0 || channels > 32 || (rgb && channels != 3)) return;

  std::vector<ODLPAI_PreviewChannel> table;
  if (!rgb) {
    // One channel per colorant of the raster, with its CMYK look and its book.
    AIColorSpaceHandle space = nullptr;
    ASInt32 colorants = 0;
    if (!sAIColorSpaceSuite || sAIRasterSuite->GetColorSpaceInfo(raster, &space) != kNoErr ||
        sAIColorSpaceSuite->CountColorants(space, &colorants) != kNoErr || colorants != channels)
      return;
    processInks_.clear();
    processInkTexts_.clear();
    for (ASInt32 i = 0; i < colorants; ++i) {
      ai::UnicodeString unicode;
      if (sAIColorSpaceSuite->GetNthColorantName(space, i, unicode) != kNoErr) return;
      const std::string name = ShortText(unicode);
      double cmyk[4] = {0, 0, 0, 0};
      if (name == "Cyan") cmyk[0] = 100;
      if (name == "Magenta") cmyk[1] = 100;
      if (name == "Yellow") cmyk[2] = 100;
      if (name == "Black") cmyk[3] = 100;
      AICustomColorHandle custom = nullptr;
      if (name != "Black" && sAICustomColorSuite &&
          sAICustomColorSuite->GetCustomColorByName(unicode, &custom) == kNoErr && custom) {
        Colors().CustomColorToCMYK(custom, cmyk);
        for (double& v : cmyk) v *= 100;
      }
      std::string book, inBook;
      if (!ODLPAI_FindInkBook(name, &book, &inBook)) {
        inBook = name;
        book = "process";
      }
      processInkTexts_.push_back(inBook);
      const char* n = processInkTexts_.back().c_str();
      processInkTexts_.push_back(book);
      const char* b = processInkTexts_.back().c_str();
      processInks_.push_back({n, b, kUnit, {cmyk[0], cmyk[1], cmyk[2], cmyk[3]}});
    }
  }

  const size_t rowBytes = size_t(width) * size_t(channels);
  std::vector<uint8_t> pixels(rowBytes * size_t(height));
  // The tile copy carries at most eight channels at a time.
  for (int32_t front = 0; front < channels; front += kTileChannels) {
    const int32_t back = std::min(channels, front + kTileChannels);
    AISlice slice{0, 0, height, width, front, back};
    AISlice work{0, 0, height, width, 0, back - front};
    AITile tile{};
    tile.data = pixels.data();
    tile.bounds = AIRect{0, 0, width, height};
    tile.rowBytes = int32_t(rowBytes);
    tile.colBytes = channels;
    tile.planeBytes = 0;
    for (int32_t c = 0; c < back - front; ++c) tile.channelInterleave[c].front = front + c;
    if (sAIRasterSuite->GetRasterTile(raster, &slice, &tile, &work) != kNoErr) return;
  }
  ODLPAI_PreviewRecord record{};
  record.channels = rgb ? kRgbChannels : processInks_.data();
  record.channelCount = channels;
  record.height = height;
  record.width = width;
  record.bitsPerChannel = 8;
  record.flags[0] = record.flags[1] = 1;
  record.channelNumbers = kChannelNumbers;
  record.pixels = pixels.data();
  Current()->JobInfo("PREVIEW", &record, kVURO_Ptr);
}
