// Embedded raster art as image objects of the graphics stream, and plug-in art as its result art
// or as a rasterised blend.
#include "aiodl/aiodl_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "ZRInkSuite.h"
#include "aiodl/aiodl_color.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_messaging.h"
#include "aiodl/aiodl_object.h"
#include "odl/odl_baseclass.h"
#include "odl/odl_keys.h"
#include "vuro/array_baseclass.h"
#include "zrw_aiart.h"
#include "zrw_ailanguage.h"
#include "zrw_colors.h"
#include "zrw_suites.h"

namespace {

// Names the source in each Report call made here, so the exporter's messages can be traced to the
// raster code.
constexpr const char* kSource = "aiodl_raster";
constexpr int32_t kLevelWarning = 4;
// Upper bound on how often one image instance is offered again while the consumer keeps asking for
// another data mode. Together with kMaxInstances it makes the negotiation in SendImage end even if
// the consumer never settles.
constexpr int kMaxRequests = 200;
constexpr int kMaxInstances = 100;
// Limit on the colour channels of a pixel, alpha not counted. The loops over map_ and plate_ run
// to this value, and the pixel cell in ReadRow and the index table in SendImage have one element
// more for the alpha, so these sizes must change together.
constexpr int32_t kMaxChannels = 32;
// Bounds of the host's raster records: a side of more pixels or a row of more bytes is refused
// before anything is allocated.
constexpr int64_t kMaxSide = int64_t(1) << 20;
// The row size is computed in 64 bits and compared with this bound before it is narrowed, so a
// large depth times a large width cannot wrap into a small allocation.
constexpr int64_t kMaxRowBytes = int64_t(1) << 28;
// The host's tile copies at most this many channels per call.
constexpr int32_t kTileChannels = 8;

// Gives null both without an exporter and without an environment, so callers can pass the result
// on without checking the steps in between.
VURO_Object* Controller(ODLP_TAI* exporter) {
  ODL_TEnvironment* env = exporter ? exporter->Environment() : nullptr;
  return env ? static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER)) : nullptr;
}

PDFExportMessagingInteface* Messages(ODLP_TAI* exporter) {
  return static_cast<PDFExportMessagingInteface*>(exporter->MessageInterface());
}

// "QD Ink Suite" of the ink manager when it is published.
const ZR_InkSuite* InkSuite() {
  const void* block = nullptr;
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) != kNoErr || !block)
    return nullptr;
  sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);  // the ink manager keeps it published
  return static_cast<const ZR_InkSuite*>(block);
}

// The image-plate switches of the ink manager (cyan, magenta, yellow, black; 0 is off); false
// without the suite.
bool ImagePlateSwitches(uint8_t on[4]) {
  // The output array is written only when the whole query succeeds. A caller that starts with its
  // switches at 1 therefore keeps all plates on when the suite is absent or fails.
  const ZR_InkSuite* inks = InkSuite();
  if (!inks || !inks->GetNoProcessInkInImagesFlags) return false;
  ASUInt8 c = 1, m = 1, y = 1, k = 1;
  if (inks->GetNoProcessInkInImagesFlags(&c, &m, &y, &k) != kNoErr) return false;
  on[0] = c, on[1] = m, on[2] = y, on[3] = k;
  return true;
}

// The mask byte of process plate 1 (cyan, top byte) to 4 (black, lowest byte).
constexpr uint32_t PlateBits(int32_t plate) { return 0xFFu << (8 * (4 - plate)); }

// The colorant names of a host colour space; false when they cannot be read.
bool ColorantNames(AIColorSpaceHandle space, std::vector<std::string>* names) {
  // Counts outside 0 to kMaxChannels are refused, so a bad answer of the host cannot lead to a
  // long list. A failure in the middle of the loop leaves a partly filled list behind, so the
  // names may be used only after a true result.
  ASInt32 count = 0;
  if (!sAIColorSpaceSuite || sAIColorSpaceSuite->CountColorants(space, &count) != kNoErr || count < 0 ||
      count > kMaxChannels)
    return false;
  names->clear();
  for (ASInt32 i = 0; i < count; ++i) {
    ai::UnicodeString n;
    if (sAIColorSpaceSuite->GetNthColorantName(space, i, n) != kNoErr) return false;
    names->push_back(n.as_UTF8());
  }
  return true;
}

}  // namespace

// Maps a channel name to its process plate by exact, case-sensitive comparison. Gray shares plate
// 4 with Black, so a gray channel goes to the black plate. Zero means the name is not a process
// ink, and such a channel is never dropped by the plate mask.
int32_t ODLPAI_PlateOfChannelName(const std::string& name) {
  if (name == "Cyan") return 1;
  if (name == "Magenta") return 2;
  if (name == "Yellow") return 3;
  if (name == "Black" || name == "Gray") return 4;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The receiver over the exporter.

void AIODLPAI_Receiver::ReportError(const char* text) {
  exporter_->Report(kSource, __LINE__, kLevelWarning, "NYI", "%s", text);
}
// Without a current consumer the bytes are silently discarded, as are the flags and colours sent
// by the neighbouring methods.
void AIODLPAI_Receiver::SendData(int64_t size, const uint8_t* bytes) {
  if (ODL_TBase* out = GetConsumer()) out->Binary(size, bytes);
}
void AIODLPAI_Receiver::SendAlphaIsShape(bool flag) {
  if (ODL_TBase* out = GetConsumer()) out->AIS(flag ? 1 : 0);
}
void AIODLPAI_Receiver::ApplyTransparency(AIArtHandle art, bool overprint) {
  exporter_->Colors().SetBlendState(art, overprint);
}
// Plates outside 1 to 4 give colorant 0 and do not reach the colour writer.
int32_t AIODLPAI_Receiver::ProcessColorant(int32_t plate) {
  return plate >= 1 && plate <= 4 ? exporter_->Colors().DefineProcessColorant(uint64_t(plate)) : 0;
}
// The consumer gets no element count, so both lists are copied and closed with a 0. One colorant 7
// at 100 percent is sent as the lists 7, 0 and 100, 0. The copies live until the call returns.
void AIODLPAI_Receiver::SendColor(int32_t index, const int32_t* colorants, const double* tints, size_t count) {
  ODL_TBase* out = GetConsumer();
  if (!out) return;
  std::vector<int32_t> list(colorants, colorants + count);
  list.push_back(0);
  std::vector<double> values(tints, tints + count);
  values.push_back(0);
  out->SetColor(index, list.data(), values.data());
}
// A raster with alpha is colourised only by a spot fill, as a grey image with alpha placed from
// a file: the colour writer's spot-only rule.
bool AIODLPAI_Receiver::Colorize(AIArtHandle art, bool* overprint, bool alpha) {
  return exporter_->Colors().SetFillFromArt(art, overprint, alpha);
}
// A null custom colour becomes the technical None colorant instead of an error. The channel thus
// keeps its plane, and the planes after it keep their numbers.
int32_t AIODLPAI_Receiver::SpotColorant(AICustomColorHandle color) {
  return color ? exporter_->Colors().DefineCustomColorant(color) : exporter_->Colors().DefineTechnicalNoneColorant();
}
// Asked anew for each send instead of being stored, so output follows whatever consumer the
// exporter has current at that moment.
ODL_TBase* AIODLPAI_Receiver::GetConsumer() { return exporter_->Current(); }

// ---------------------------------------------------------------------------------------------
// Row receivers.

void AIODLRasterImageHandler::DataReceiverODL::deliver(size_t size, const uint8_t* row) {
  receiver_->SendData(int64_t(size), row);
}

// Collects the OR of all CMYK pixels of the image, one byte per plate. A byte of the result is
// zero exactly when that plate is zero in every pixel: the pixels 80 00 00 00 and 00 00 00 40
// (hexadecimal) leave 0x80000040, so magenta and yellow are blank. Rows must arrive without alpha,
// since four bytes are taken as one pixel.
void AIODLRasterImageHandler::DataReceiverOR::deliver(size_t size, const uint8_t* row) {
  for (size_t i = 0; i + 4 <= size; i += 4)
    accumulator |= uint32_t(row[i]) << 24 | uint32_t(row[i + 1]) << 16 | uint32_t(row[i + 2]) << 8 | row[i + 3];
}

// ---------------------------------------------------------------------------------------------
// The raster handler.

AIODLRasterImageHandler::AIODLRasterImageHandler(AIArtHandle art, AIODLP_TAIReceiver* receiver,
                                                 ODLPAI_ImageNameTable* names)
    : art_(art), receiver_(receiver), nameTable_(names) {
  // Starts with every channel mapped to itself and none tied to a process plate. The scan in
  // GetInfo reads rows before the real map is made and relies on this neutral state.
  for (int32_t i = 0; i < kMaxChannels; ++i) map_[i] = i, plate_[i] = 0;
}

// Reads the raster record, checks it and decides which channels are sent. It must succeed before
// Export, because the row size, the channel map and the palette used there are set here. A false
// result means that the raster cannot be sent; refusals after the record has been read are also
// reported as text.
bool AIODLRasterImageHandler::GetInfo() {
  ZRW_AIRaster raster(art_);
  if (raster.GetRasterInfo(&record_) != kNoErr) return false;
  AIBoolean overprint = false;
  if (sAIRasterSuite && sAIRasterSuite->GetOverprint(art_, &overprint) == kNoErr) overprint_ = overprint != 0;
  ODLP_TAI* exporter = receiver_->GetExporter();
  const bool inMask = exporter && exporter->Colors().duoSoftMaskDepth > 0;

  // The record is the host's: its sizes are checked against each other before any use.
  const int64_t width = int64_t(record_.bounds.right) - record_.bounds.left;
  // The bounds are widened before the subtraction, so extreme coordinates cannot overflow. An
  // inverted or empty rectangle gives a size of zero or less and is refused by the size check
  // below.
  const int64_t height = int64_t(record_.bounds.bottom) - record_.bounds.top;
  bits_ = record_.bitsPerPixel;
  const int32_t space = record_.colorSpace;
  alpha_ = (space & kColorSpaceHasAlpha) != 0;
  space_ = space & ~kColorSpaceHasAlpha;
  // Compared with the full value, alpha flag included, so an indexed space with alpha does not
  // count as indexed and falls to the default refusal of the switch.
  indexed_ = space == kIndexedColorSpace;
  mask_ = bits_ == 1 && (record_.flags & kRasterMaskImageType) != 0;

  // The format by colour space, each refusal with its text.
  const char* refusal = nullptr;
  switch (space) {
    case kGrayColorSpace:
      if (bits_ != 8 && bits_ != 1) refusal = "Grayscale image is not 8bit and not bilevel";
      channels_ = 1;
      break;
    case kCMYKColorSpace:
      if (bits_ != 32) refusal = "CMYK image is not 32bit";
      channels_ = 4;
      break;
    case kSeparationColorSpace:
    case kNChannelColorSpace:
      // The channel count follows from the depth here: 48 bits give 6 channels. With alpha one
      // byte is taken off, so 48 bits then give 5 channels plus the alpha. A depth below 8 gives 0
      // channels, which the size check refuses.
      channels_ = bits_ / 8;
      break;
    case kIndexedColorSpace:
      // Other depths do not occur in the host; they are refused rather than guessed at.
      if (bits_ != 8) refusal = "Indexed image is not 8bit";
      channels_ = 1;
      break;
    case kGrayColorSpace | kColorSpaceHasAlpha:
      if (bits_ != 16) refusal = "Grayscale+Alpha image is not 16bit";
      channels_ = 1;
      break;
    case kCMYKColorSpace | kColorSpaceHasAlpha:
      if (bits_ != 40) refusal = "CMYK+alpha image is not 40bit";
      channels_ = 4;
      break;
    case kSeparationColorSpace | kColorSpaceHasAlpha:
    case kNChannelColorSpace | kColorSpaceHasAlpha:
      channels_ = bits_ / 8 - 1;
      break;
    default:
      refusal = inMask ? "Unsupported embedded RGB image encountered inside opacity mask"
                       : "Unsupported embedded RGB image encountered";
  }
  if (refusal) {
    receiver_->ReportError(refusal);
    return false;
  }
  // Sizes: a row of the given depth must fit the record's byte width, channels the depth.
  const bool sizesAgree = width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && bits_ > 0 &&
                          (bits_ == 1 || bits_ % 8 == 0) && channels_ >= 1 && channels_ <= kMaxChannels &&
                          (bits_ == 1 || bits_ / 8 == channels_ + (alpha_ ? 1 : 0)) &&
                          (int64_t(bits_) * width + 7) / 8 <= kMaxRowBytes &&
                          int64_t(record_.byteWidth) >= (int64_t(bits_) * width + 7) / 8;
  // A row is rounded up to whole bytes: 1001 pixels of 1 bit need 126 bytes, and 1000 pixels of 40
  // bits need 5000. The record's own byteWidth may be larger than that but not smaller. The
  // narrowing casts below depend on this check having passed.
  if (!sizesAgree) {
    receiver_->ReportError("Raster image sizes do not agree with each other");
    return false;
  }
  width_ = int32_t(width);
  height_ = int32_t(height);
  // The packed size without any padding the host may have in byteWidth. The row buffers and the
  // tile strides are all based on this value.
  rowBytes_ = size_t((int64_t(bits_) * width + 7) / 8);
  // Until MakeChannelMap runs, all channels count as kept, so the scans below get complete pixels
  // from ReadRow.
  kept_ = channels_;

  // The names of separation and N-channel channels, the palette of indexed images.
  if (space_ == kSeparationColorSpace || space_ == kNChannelColorSpace || indexed_) {
    AIColorSpaceHandle cs = nullptr;
    if (!sAIRasterSuite || sAIRasterSuite->GetColorSpaceInfo(art_, &cs) != kNoErr) {
      receiver_->ReportError("Cannot read the colour space of the raster image");
      return false;
    }
    if (indexed_) {
      AIColorSpaceHandle base = nullptr;
      ASInt32 entries = 0, entrySize = 0;
      const ASUInt8* table = nullptr;
      // The palette is accepted only if each entry has one byte per colorant of the base space and
      // there are 1 to 256 entries. DefineColorants indexes the palette by these two sizes. For a
      // four-colorant base with 256 entries 1024 bytes are copied.
      if (!sAIColorSpaceSuite || sAIColorSpaceSuite->GetBaseColorSpace(cs, &base) != kNoErr ||
          !ColorantNames(base, &channelNames_) ||
          sAIColorSpaceSuite->GetIndexedTable(cs, &entries, &entrySize, &table) != kNoErr || !table || entries < 1 ||
          entries > 256 || entrySize != int32_t(channelNames_.size()) || channelNames_.empty()) {
        receiver_->ReportError("Indexed image palette does not fit its base colour space");
        return false;
      }
      // Copied into the handler, so later use does not depend on how long the host keeps its
      // table.
      palette_.assign(table, table + size_t(entries) * size_t(entrySize));
      entrySize_ = entrySize;
    } else {
      // The names must match the channels one to one, because DefineColorants looks up the name of
      // each kept channel by its index.
      if (!ColorantNames(cs, &channelNames_) || int32_t(channelNames_.size()) != channels_) {
        receiver_->ReportError("Raster image sizes do not agree with each other");
        return false;
      }
      for (int32_t c = 0; c < channels_; ++c) plate_[c] = ODLPAI_PlateOfChannelName(channelNames_[size_t(c)]);
    }
  }
  if (space_ == kCMYKColorSpace)
    for (int32_t c = 0; c < 4; ++c) plate_[c] = c + 1;

  // Which channels are worth sending.
  uint8_t switches[4] = {1, 1, 1, 1};
  // Inside an opacity mask the ink manager's switches are not consulted, so no plate is dropped on
  // their account.
  const bool haveSwitches = !inMask && ImagePlateSwitches(switches);
  ODLPAI_ColorConverter* colors = exporter ? &exporter->Colors() : nullptr;
  if (space_ == kCMYKColorSpace) {
    DataReceiverOR scan;
    // The scan leaves out the alpha, so the pixels are four bytes as DataReceiverOR expects. If
    // any row cannot be read, all plates are kept, because a partial scan could miss ink further
    // down.
    if (ReadRows(false, scan) == 0) {
      keptMask_ = scan.accumulator;
      // No ink in the whole image. The planes kept are then those of the process inks the export
      // uses, so the image still covers them with zero. If cyan alone is in use, the mask becomes
      // 0xFF000000 and one cyan plane is sent. With none in use the mask is 0 and MakeChannelMap
      // substitutes a plane.
      if (keptMask_ == 0) {
        blank_ = true;
        keptMask_ = 0xFFFFFFFFu;
        for (int32_t p = 1; p <= 4; ++p)
          if (!colors || !colors->UsesProcessComponent(p)) keptMask_ &= ~PlateBits(p);
      } else if (haveSwitches) {
        for (int32_t p = 1; p <= 4; ++p)
          if (!switches[p - 1]) keptMask_ &= ~PlateBits(p);
      }
    } else {
      keptMask_ = 0xFFFFFFFFu;
    }
  } else if (space_ == kSeparationColorSpace || space_ == kNChannelColorSpace) {
    ScanProcessChannels();
    if (haveSwitches)
      for (int32_t p = 1; p <= 4; ++p)
        if (!switches[p - 1]) keptMask_ &= ~PlateBits(p);
  }
  // Has to come last, since it turns the final mask and plate numbers into the map that ReadRow,
  // DefineColorants and SendImage share.
  MakeChannelMap();
  return true;
}

// Takes the mask of used process plates from the host instead of reading the rows. When the host
// cannot tell, every channel is kept.
void AIODLRasterImageHandler::ScanProcessChannels() {
  int at[4] = {-1, -1, -1, -1};
  uint32_t mask = 0xFFFFFFFFu;
  bool none = false;
  if (ZRW_AIRaster(art_).GetProcessInkUsage(&at[0], &at[1], &at[2], &at[3], &mask, &none) != kNoErr) {
    keptMask_ = 0xFFFFFFFFu;
    return;
  }
  keptMask_ = mask;
  bool all = true;
  for (int k = 0; k < 4; ++k) all = all && at[k] >= 0;
  // An overprinting image that lacks at least one process channel keeps those it has even when
  // they are blank, provided the ink is in use or the image is in an opacity mask. With cyan and
  // black channels, blank cyan and cyan in use, the cyan byte is set again. The ink manager's
  // switches are applied after this and can still clear it.
  if (overprint_ && !all) {
    ODLP_TAI* exporter = receiver_->GetExporter();
    const bool inMask = exporter && exporter->Colors().duoSoftMaskDepth > 0;
    for (int32_t p = 1; p <= 4; ++p)
      if (at[p - 1] >= 0 && (inMask || (exporter && exporter->Colors().UsesProcessComponent(p))))
        keptMask_ |= PlateBits(p);
  }
}

// Numbers the kept channels without gaps and marks the dropped ones with -1. For CMYK with the
// mask 0xFF0000FF the map becomes 0, -1, -1, 1 and two channels are kept. Any nonzero byte keeps
// its plate, so the partial bits of a scan suffice. Channels without a process plate are always
// kept.
void AIODLRasterImageHandler::MakeChannelMap() {
  for (int32_t c = 0; c < kMaxChannels; ++c) map_[c] = c;
  kept_ = channels_;
  if (keptMask_ == 0xFFFFFFFFu) return;
  int32_t next = 0;
  for (int32_t c = 0; c < channels_; ++c) {
    if (plate_[c] >= 1 && plate_[c] <= 4 && (keptMask_ & PlateBits(plate_[c])) == 0)
      map_[c] = -1;
    else
      map_[c] = next++;
  }
  kept_ = next;
  // A CMYK image needs at least one plane, so when all four plates are dropped its black channel
  // is sent as the single plane. DefineColorants sees substitute_ and chooses the colorant for
  // that plane separately.
  if (space_ == kCMYKColorSpace && kept_ == 0) {
    substitute_ = true;
    map_[3] = 0;
    kept_ = 1;
  }
}

// Splits the raster's matrix into pixel lengths and unit directions: the lengths go to the image
// matrix, the directions and the position to the transform. With a = 0.24, b = 0, c = 0 and d =
// -0.24, both lengths are 0.24 and the transform has 1, 0, 0, 1 in front. The second direction is
// negated. A width of 1000 pixels then gives a horizontal size of 240.
void AIODLRasterImageHandler::ComputeImageMatrix() {
  AIRealMatrix m{1, 0, 0, 1, 0, 0};
  ZRW_AIRaster(art_).GetMatrix(&m);
  sx_ = std::sqrt(double(m.a) * m.a + double(m.b) * m.b);
  sy_ = std::sqrt(double(m.c) * m.c + double(m.d) * m.d);
  // A side shorter than the threshold gets a zero direction instead of a division by almost
  // nothing.
  const double first = sx_ < 1e-7 ? 0 : 1 / sx_;
  const double second = sy_ < 1e-7 ? 0 : 1 / sy_;
  transform_[0] = m.a * first;
  transform_[1] = m.b * first;
  transform_[2] = -m.c * second;
  transform_[3] = -m.d * second;
  transform_[4] = m.tx;
  transform_[5] = m.ty;
  sizeH_ = width_ * sx_;
  sizeV_ = height_ * sy_;
  imageMatrix_[0] = sx_;
  imageMatrix_[3] = sy_;
}

// Sends the blend state and one colour per plane, numbered from 1 in the order of the channel map;
// an indexed image gets one colour per palette entry. SendImage offers its planes under the same
// numbers, so both must follow map_. The result is 0, or the skip code for a blank image that need
// not be sent.
int32_t AIODLRasterImageHandler::DefineColorants() {
  receiver_->SendAlphaIsShape(sAIBlendStyleSuite && sAIBlendStyleSuite->GetAlphaIsShape(art_));
  ODLP_TAI* exporter = receiver_->GetExporter();
  ODLPAI_ColorConverter* colors = exporter ? &exporter->Colors() : nullptr;
  const double full = 100;
  // Each plane is tied to a single colorant at full tint, so the samples of the image alone decide
  // how much of it is painted.
  auto send = [&](int32_t index, int32_t colorant) { receiver_->SendColor(index, &colorant, &full, 1); };
  // The colorant of a channel name: process names their plate, other names the custom colour.
  auto byName = [&](const std::string& name) {
    if (const int32_t plate = ODLPAI_PlateOfChannelName(name)) return receiver_->ProcessColorant(plate);
    AICustomColorHandle spot = ZRW_FindCustomColorByName(name.c_str());
    // A name without a custom colour is reported and still gets the None colorant. Leaving the
    // plane out would shift the colours of the following planes.
    if (!spot) {
      char text[320];
      std::snprintf(text, sizeof text, "Raster channel \"%.255s\" has no custom color; it is not shown", name.c_str());
      receiver_->ReportError(text);
    }
    return receiver_->SpotColorant(spot);
  };
  switch (space_) {
    case kGrayColorSpace: {
      // Masks and 8-bit or deeper gray images may take the colour of a fill. If Colorize accepts,
      // the colours are already set and nothing more is sent. A bilevel image that is not a mask
      // goes straight to black. The local copy keeps Colorize from changing overprint_, which the
      // fallback below still needs.
      if (mask_ || bits_ != 1) {
        bool overprint = overprint_;
        if (receiver_->Colorize(art_, &overprint, alpha_)) return 0;
      }
      receiver_->ApplyTransparency(art_, overprint_);
      send(1, receiver_->ProcessColorant(4));
      return 0;
    }
    case kCMYKColorSpace: {
      receiver_->ApplyTransparency(art_, overprint_);
      int32_t plane = 1;
      for (int32_t c = 0; c < 4 && !substitute_; ++c)
        if (map_[c] >= 0) send(plane++, receiver_->ProcessColorant(c + 1));
      // At least one process plane was sent, so the colours are complete. The code below handles
      // the substituted plane, for which the loop sends nothing.
      if (plane > 1) return 0;
      const bool usesBlack = colors && colors->UsesProcessComponent(4);
      // A blank image with no process ink in use. Overprinting, it would change nothing and is
      // skipped. Otherwise it still has to knock out what lies below, so its zero plane goes to a
      // spot ink already in use, and black serves only when there is none.
      if (blank_ && !usesBlack) {
        if (overprint_) return ODLPAI_Code("skip");
        AICustomColorHandle spot = colors ? colors->FirstUsedSpotColor() : nullptr;
        send(1, spot ? receiver_->SpotColorant(spot) : receiver_->ProcessColorant(4));
        return 0;
      }
      // Reached, for example, when an image has ink only in cyan and the ink manager switches cyan
      // off for images: the black channel is then sent as black.
      send(1, receiver_->ProcessColorant(4));
      return 0;
    }
    case kSeparationColorSpace:
    case kNChannelColorSpace: {
      receiver_->ApplyTransparency(art_, overprint_);
      int32_t plane = 1;
      for (int32_t c = 0; c < channels_; ++c) {
        if (map_[c] < 0) continue;  // a dropped process channel has no colorant
        send(plane++, byName(channelNames_[size_t(c)]));
      }
      return 0;
    }
    case kIndexedColorSpace: {
      receiver_->ApplyTransparency(art_, overprint_);
      std::vector<int32_t> base;
      for (const std::string& name : channelNames_) base.push_back(byName(name));
      const size_t entries = entrySize_ > 0 ? palette_.size() / size_t(entrySize_) : 0;
      std::vector<double> tints(base.size());
      for (size_t e = 0; e < entries; ++e) {
        // Palette bytes become percentages: 0 gives 0, 51 gives 20 and 255 gives 100. Entry e is
        // sent as colour e + 1, since colour numbers start at 1.
        for (size_t k = 0; k < base.size(); ++k) tints[k] = palette_[e * size_t(entrySize_) + k] * 100.0 / 255.0;
        receiver_->SendColor(int32_t(e + 1), base.data(), tints.data(), base.size());
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Reads one row exactly as stored: alpha first, no channel dropped. FindImageName uses it for two
// different arts, with the width and depth of this handler for both, so the other art's record
// must have been found equal before.
AIErr AIODLRasterImageHandler::ReadRawRow(AIArtHandle art, int32_t row, uint8_t* buffer) {
  if (!sAIRasterSuite) return kBadParameterErr;
  AITile tile{};
  tile.data = buffer;
  tile.bounds = AIRect{0, 0, width_, 1};
  tile.rowBytes = ASInt32(rowBytes_);
  tile.planeBytes = 0;
  if (bits_ == 1) {
    // The last byte of a bilevel row can hold bits beyond the width: with 1001 pixels it has one
    // pixel and seven spare bits. Cleared first, spare bits the host does not write cannot make
    // equal images differ in the comparison.
    buffer[rowBytes_ - 1] = 0;
    tile.colBytes = 1;
    const AISlice artSlice{row, 0, row + 1, width_, 0, 1};
    const AISlice workSlice{0, 0, 1, width_, 0, 1};
    return sAIRasterSuite->GetRasterTile(art, &artSlice, &tile, &workSlice);
  }
  const int32_t stored = bits_ / 8;
  tile.colBytes = stored;
  // The channels are fetched in groups, so ten stored channels take two calls, for 0 to 7 and for
  // 8 and 9. The slot in channelInterleave counts within the group, while its value is the byte
  // position in the whole pixel, so each call fills only its own bytes.
  for (int32_t front = 0; front < stored; front += kTileChannels) {
    const int32_t back = std::min(stored, front + kTileChannels);
    for (int32_t c = 0; c < back - front; ++c) tile.channelInterleave[c].front = front + c;
    const AISlice artSlice{row, 0, row + 1, width_, front, back};
    const AISlice workSlice{0, 0, 1, width_, 0, back - front};
    if (AIErr e = sAIRasterSuite->GetRasterTile(art, &artSlice, &tile, &workSlice)) return e;
  }
  return kNoErr;
}

// Reads one row in the layout that is sent: kept colour channels first, then the alpha if wanted.
// The result is the number of valid bytes, or -1 with the host's code in error. The buffer must
// hold rowBytes_ bytes even when fewer are returned, because dropped channels are read before they
// are removed.
int64_t AIODLRasterImageHandler::ReadRow(AIArtHandle art, int32_t row, bool withAlpha, uint8_t* buffer, AIErr* error) {
  *error = kNoErr;
  if (bits_ == 1) {
    if ((*error = ReadRawRow(art, row, buffer)) != kNoErr) return -1;
    return int64_t(rowBytes_);
  }
  if (!sAIRasterSuite) {
    *error = kBadParameterErr;
    return -1;
  }
  const bool alphaOut = alpha_ && withAlpha;
  // The pixel as read: the colour channels, then the alpha when it is wanted. The host keeps the
  // alpha first: stored channel 0 goes after the colours, stored channel k to k - 1.
  const int32_t pixel = channels_ + (alphaOut ? 1 : 0);
  // Unwanted alpha is skipped by starting at stored channel 1. For CMYK with alpha the stored
  // channels 1 to 4 then land in bytes 0 to 3. With alpha wanted, stored channel 0 goes to byte 4.
  const int32_t firstStored = alpha_ && !withAlpha ? 1 : 0;
  const int32_t lastStored = channels_ + (alpha_ ? 1 : 0);
  AITile tile{};
  tile.data = buffer;
  tile.bounds = AIRect{0, 0, width_, 1};
  tile.rowBytes = ASInt32(rowBytes_);
  tile.colBytes = pixel;
  tile.planeBytes = 0;
  for (int32_t front = firstStored; front < lastStored; front += kTileChannels) {
    const int32_t back = std::min(lastStored, front + kTileChannels);
    for (int32_t s = front; s < back; ++s)
      tile.channelInterleave[s - front].front = alpha_ ? (s == 0 ? channels_ : s - 1) : s;
    const AISlice artSlice{row, 0, row + 1, width_, front, back};
    const AISlice workSlice{0, 0, 1, width_, 0, back - front};
    if ((*error = sAIRasterSuite->GetRasterTile(art, &artSlice, &tile, &workSlice)) != kNoErr) return -1;
  }
  // Row size after dropping: with 100 pixels of CMYK and alpha, of which magenta and yellow are
  // dropped, the pixel shrinks from 5 bytes to 3 and 300 bytes are returned.
  const int32_t out = kept_ + (alphaOut ? 1 : 0);
  if (kept_ < channels_) {
    // Each pixel in place by the channel map; the alpha right after the kept channels.
    uint8_t cell[kMaxChannels + 1];
    for (int32_t x = 0; x < width_; ++x) {
      // The pixel is copied out first because source and target share the buffer and overlap.
      // Going from left to right is safe for the pixels still to be read, as an output pixel is
      // never wider than the input pixel.
      std::memcpy(cell, buffer + size_t(x) * size_t(pixel), size_t(pixel));
      uint8_t* to = buffer + size_t(x) * size_t(out);
      for (int32_t c = 0; c < channels_; ++c)
        if (map_[c] >= 0) to[map_[c]] = cell[c];
      if (alphaOut) to[kept_] = cell[channels_];
    }
  }
  if (kept_ < channels_ || (alpha_ && !withAlpha)) return int64_t(width_) * out;
  return int64_t(rowBytes_);
}

// Passes all rows from top to bottom to a receiver, through one buffer. It serves both the ink
// scan in GetInfo and the sending in SendImage. The result is 0, the host's error of the first row
// that failed, or the out-of-memory code; rows delivered before a failure are not taken back.
int32_t AIODLRasterImageHandler::ReadRows(bool withAlpha, DataReceiverFunction& out) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[rowBytes_ + 1]);
  ODLP_TAI* exporter = receiver_->GetExporter();
  auto noMemory = [&] {
    if (exporter)
      exporter->Report(kSource, __LINE__, kLevelWarning, "RASTRECEIVER",
                       "Image could not be processed because not enough memory is available");
    return ODLPAI_Code("!MEM");
  };
  if (!buffer) return noMemory();
  for (int32_t row = 0; row < height_; ++row) {
    AIErr error = kNoErr;
    const int64_t size = ReadRow(art_, row, withAlpha, buffer.get(), &error);
    if (size < 0) return error;
    // The consumer's failure (the kernel's exceptions derive from std::exception too) leaves
    // the image out.
    try {
      out.deliver(size_t(size), buffer.get());
    } catch (const std::exception&) {
      return noMemory();
    }
  }
  return 0;
}

// Compares the palettes byte by byte, because two indexed images with equal pixels look different
// under different palettes. Images that are not indexed need only the same colour space. Anything
// that cannot be read counts as different.
bool AIODLRasterImageHandler::SameIndexedPalette(AIArtHandle other) {
  AIRasterRecord rec{};
  if (ZRW_AIRaster(other).GetRasterInfo(&rec) != kNoErr || rec.colorSpace != record_.colorSpace) return false;
  if (!indexed_) return true;
  AIColorSpaceHandle cs = nullptr;
  ASInt32 entries = 0, entrySize = 0;
  const ASUInt8* table = nullptr;
  if (!sAIRasterSuite || !sAIColorSpaceSuite || sAIRasterSuite->GetColorSpaceInfo(other, &cs) != kNoErr ||
      sAIColorSpaceSuite->GetIndexedTable(cs, &entries, &entrySize, &table) != kNoErr || !table || entries < 0 ||
      entrySize < 0)
    return false;
  return size_t(entries) * size_t(entrySize) == palette_.size() && entrySize == entrySize_ &&
         std::memcmp(table, palette_.data(), palette_.size()) == 0;
}

// Gives equal images the same name. The records are compared first, which is cheap and makes sure
// that both arts have the same row layout; then the palette and the stored rows follow, up to the
// first difference. Without a name table the name is empty.
std::string AIODLRasterImageHandler::FindImageName() {
  ODLP_TAI* exporter = receiver_->GetExporter();
  if (!nameTable_) return {};
  for (const ODLPAI_ImageNameEntry& entry : nameTable_->entries) {
    const AIRasterRecord& r = entry.record;
    if (r.flags != record_.flags || r.bounds.right != record_.bounds.right ||
        r.bounds.bottom != record_.bounds.bottom || r.byteWidth != record_.byteWidth ||
        r.colorSpace != record_.colorSpace || r.bitsPerPixel != record_.bitsPerPixel ||
        r.bounds.left != record_.bounds.left || r.bounds.top != record_.bounds.top)
      continue;
    if (indexed_ && !SameIndexedPalette(entry.art)) continue;
    std::unique_ptr<uint8_t[]> mine(new (std::nothrow) uint8_t[rowBytes_ + 1]);
    std::unique_ptr<uint8_t[]> theirs(new (std::nothrow) uint8_t[rowBytes_ + 1]);
    if (!mine || !theirs) continue;  // counts as different
    bool equal = true;
    for (int32_t row = 0; row < height_ && equal; ++row)
      equal = ReadRawRow(art_, row, mine.get()) == kNoErr && ReadRawRow(entry.art, row, theirs.get()) == kNoErr &&
              std::memcmp(mine.get(), theirs.get(), rowBytes_) == 0;
    if (equal) return entry.name;
  }
  char name[32];
  std::snprintf(name, sizeof name, "Image%d", ++nameTable_->counter);
  // An entry keeps the art handle, and later images are compared by reading rows through it. Art
  // found in the replacement map gets a name but no entry, since a raster made for the export
  // lives in a temporary copy that is released afterwards.
  if (!exporter || !exporter->replacementMap.count(art_)) nameTable_->entries.push_back({record_, art_, name});
  return name;
}

// Offers the image to the consumer, agrees on a data mode and sends the rows. The colours of
// DefineColorants and the matrices of ComputeImageMatrix must be in place before. It returns 0 or
// the error of ReadRows; an image the consumer declines also gives 0.
int32_t AIODLRasterImageHandler::SendImage() {
  ODL_TBase* out = receiver_->GetConsumer();
  int32_t kind = ODL_SINGLE_TONE;
  if (mask_)
    kind = ODL_IMAGE_MASK;
  else if (indexed_)
    kind = ODL_INDEXED;
  // Polarity of the samples. A mask is inverted when its record has the invert flag. Gray is the
  // other way round: a bilevel image with that flag, or an 8-bit one without the gray source flag,
  // is offered as inverted. Gray with alpha follows the 8-bit rule, and all other spaces stay
  // basic.
  int32_t type = ODL_BASIC;
  if (mask_) {
    type = (record_.flags & kRasterInvertBits) ? ODL_BASIC_INVERTED : ODL_BASIC;
  } else if (space_ == kGrayColorSpace) {
    if (bits_ >= 8 && (record_.flags & kRasterGraySourceType))
      type = ODL_BASIC;
    else if (bits_ == 1 && !(record_.flags & kRasterInvertBits))
      type = ODL_BASIC;
    else
      type = ODL_BASIC_INVERTED;
  }
  // A single-pixel image gets an empty name and no table entry, as its data does not represent the
  // real pixels.
  const std::string name = oneByOne_ ? std::string() : FindImageName();
  static const uint32_t kIndexes[kMaxChannels + 1] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                      12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                      23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
  const int32_t columns = oneByOne_ ? 1 : width_;
  const int32_t rows = oneByOne_ ? 1 : height_;
  const uint32_t bits = uint32_t(bits_ < 8 ? bits_ : 8);
  const OfferedDataMode offered{
      uint32_t(rows), uint32_t(columns), bits, alpha_ ? ODL_ALPHA_NORMAL : ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED,
      type,           kIndexes};
  // The number of planes matches the bytes per pixel from ReadRow: kept channels plus one for the
  // alpha. A CMYK image with two plates left and alpha is offered with three planes.
  const uint32_t planes = uint32_t(kept_ + (alpha_ ? 1 : 0));
  const ImageHints hints{sizeH_ * 1000 / 72, sizeV_ * 1000 / 72, ODL_REUSE_SEVERAL, nullptr, nullptr};
  int32_t result = 0;
  for (int instance = 0; instance < kMaxInstances; ++instance) {
    // Each instance starts from the default mode again, so what was asked for one instance does
    // not carry over to the next.
    RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
    int32_t answer = -1;
    for (int request = 0; request < kMaxRequests; ++request) {
      answer = out ? out->ObjectImage(0, name.c_str(), kind, imageMatrix_, planes, uint32_t(request),
                                      uint32_t(instance), &offered, &requested, &hints)
                   : -1;
      // An answer below -1 leads to another request with the mode asked for, but with rows and
      // columns set back to the offered size, because the image is not rescaled here. -1 declines
      // the image, and 0 or more accepts it.
      if (answer >= -1) break;
      requested.rows = offered.rows;
      requested.columns = offered.columns;
    }
    if (answer >= 0) {
      if (oneByOne_) {
        // One pixel of the offered layout: 0x01 in every byte (all 0 past 32 bytes).
        const size_t bytes = (size_t(bits) * planes + 7) / 8;
        const std::vector<uint8_t> pixel(bytes, bytes <= 32 ? 0x01 : 0);
        if (bytes > 0) receiver_->SendData(int64_t(pixel.size()), pixel.data());
      } else {
        DataReceiverODL data(receiver_);
        result = ReadRows(true, data);
      }
      // The object is ended even when the rows failed, so the consumer is not left inside an open
      // image; the error is returned only after that.
      out->EndObject(ODL_OBJ_IMAGE);
      if (answer > 0) out->FlushObject(ODL_OBJ_IMAGE, uint32_t(answer));
      if (result != 0) return result;
    }
    // The consumer can ask for the same image again, and then all rows are read and sent once
    // more.
    if (!requested.anotherInstance) break;
  }
  return result;
}

// Runs the steps in the order they depend on: colours, matrices, then the image itself. GetInfo
// must have returned true. The transform is enclosed in a save and restore, so it does not affect
// the art that follows.
int32_t AIODLRasterImageHandler::Export() {
  const int32_t defined = DefineColorants();
  ODLP_TAI* exporter = receiver_->GetExporter();
  // The skipped image counts as a success and only leaves a warning for the user. The title is
  // copied because ReportWarning gets it in a writable buffer.
  if (defined == ODLPAI_Code("skip")) {
    if (PDFExportMessagingInteface* messages = exporter ? Messages(exporter) : nullptr) {
      char title[128];
      std::snprintf(title, sizeof title, "%s", QX_TranslateText("Blank image skipped"));
      messages->ReportWarning(art_, title, QX_TranslateText("Blank CMYK image was not processed"));
    }
    return 0;
  }
  if (defined != 0) return defined;
  ComputeImageMatrix();
  if (exporter && exporter->Options().send1x1Rasters) {
    // A single pixel is stretched over the whole image: with a pixel length of 0.24 and 1000
    // columns the matrix entry becomes 240. This has to follow ComputeImageMatrix, which sets the
    // lengths and would overwrite the matrix.
    oneByOne_ = true;
    imageMatrix_[0] = sx_ * width_;
    imageMatrix_[3] = sy_ * height_;
  }
  ODL_TBase* out = receiver_->GetConsumer();
  if (!out) return 0;
  out->GstateSave();
  out->Xfrm(transform_);
  const int32_t result = SendImage();
  out->GstateRestore();
  return result;
}

int32_t ExportRasterArt(ODLP_TAI* exporter, AIArtHandle art) {
  AIODLPAI_Receiver receiver(exporter);
  AIODLRasterImageHandler handler(art, &receiver, &exporter->ImageNames());
  // The result -3 tells the caller that the raster was refused. GetInfo has already reported the
  // reason, except when the record itself could not be read.
  if (!handler.GetInfo()) return -3;
  const int32_t result = handler.Export();
  if (result == 0 && exporter->Options().send1x1Rasters)
    if (uint8_t* sent = exporter->Get1x1RastersSent()) *sent = 1;
  // The flag for single-pixel rasters is set only after a successful export, and only if the
  // exporter supplies a place for it.
  return result;
}

// ---------------------------------------------------------------------------------------------
// Plug-in art.

namespace {

// The raster settings of a rasterised path blend and of the text fallback: CMYK with alpha,
// spot inks kept as channels.
AIRasterizeSettings RasterSettings(double resolution, ASInt32 antialiasing) {
  AIRasterizeSettings s{};
  s.type = kRasterizeACMYK;
  s.resolution = AIReal(resolution);
  s.antialiasing = antialiasing;
  s.options = kRasterizeSpotColors | kRasterizeNChannel;
  s.colorConvert = 0;
  s.preserveSpotColors = true;
  return s;
}

// The warnings of a blend that rasterisation may change, to the art being exported.
void WarnBlend(ODLP_TAI* exporter, const ODLPAI_BlendScanState& scan) {
  PDFExportMessagingInteface* messages = Messages(exporter);
  if (!messages) return;
  AIArtHandle current = ControlAi::CurrentArt(Controller(exporter));
  auto warn = [&](const char* title, const char* text) {
    char t[128];
    std::snprintf(t, sizeof t, "%s", QX_TranslateText(title));
    messages->ReportWarning(current, t, QX_TranslateText(text));
  };
  if (scan.overprint && scan.nonOverprint)
    warn("Blend mixes overprint and non-overprint",
         "Rasterized Blend combines art in overprint and not in overprint mode. Rasterization may have caused "
         "changed appearance.");
  if (scan.transparentRaster)
    warn("Blend uses transparent rasters",
         "Rasterized Blend contains transparent rasters (directly or indirectly in form of effects). Rasterization "
         "may have caused changed appearance.");
  // The scan marks differing blend modes with -2; a value of 1 or more is a single mode, which
  // RasterizeBlend can pass on to the raster.
  if (scan.mode == -2)
    warn("Blend uses multiple blending modes",
         "Rasterized Blend contains multiple blend modes. Rasterization may have caused changed appearance.");
}

// An art set that is disposed of when it goes.
struct ArtSet {
  AIArtSet set = nullptr;
  AIErr error = kNoErr;  // the host's answer when the set could not be made
  ArtSet() {
    if (!sAIArtSetSuite) {
      error = kBadParameterErr;
    } else if ((error = sAIArtSetSuite->NewArtSet(&set)) != kNoErr || !set) {
      set = nullptr;
      if (error == kNoErr) error = kBadParameterErr;
    }
  }
  ~ArtSet() {
    if (set) sAIArtSetSuite->DisposeArtSet(&set);
  }
  ArtSet(const ArtSet&) = delete;
  ArtSet& operator=(const ArtSet&) = delete;
};

// Releases the temporary copy at the end of the scope. Art taken from the copy must not be used
// after that, so this object has to be declared before whatever still refers to such art.
struct CopyRelease {
  ODLPAI_CopyHandle handle = nullptr;
  ~CopyRelease() { ReleaseHandle(handle); }
};

// The path blend as a clipped raster group in the temporary copy: null when anything fails (the
// blend is then exported as it is).
AIArtHandle RasterizeBlend(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle result, CopyRelease* copy) {
  if (!sAIRasterizeSuite || !sAIArtSetSuite || !sAIBlendStyleSuite) return nullptr;
  // All changes are made to a copy, so the document's own blend stays as it is. The caller owns
  // the copy, because the returned group lies in it and must survive until the export is done.
  copy->handle = MakeTemporaryCopy(result);
  AIArtHandle k = HandleArt(copy->handle);
  if (!k) return nullptr;
  ODLPAI_BlendScanState scan;
  if (Messages(exporter)) {
    BlendScan(k, &scan);
    WarnBlend(exporter, scan);
  }
  // Knockout is set on the plug-in art and not on its result, so it is carried over to the copy
  // before rasterising.
  if (sAIBlendStyleSuite->GetKnockout(art) == 1) sAIBlendStyleSuite->SetKnockout(k, 1);
  const ASInt32 mode = sAIBlendStyleSuite->GetBlendingMode(art);
  ArtSet set;
  if (!set.set || sAIArtSetSuite->AddArtToArtSet(set.set, k) != kNoErr) return nullptr;
  AIRealRect bounds{};
  if (sAIRasterizeSuite->ComputeArtBounds(set.set, &bounds, false) != kNoErr) return nullptr;
  const AIRasterizeSettings settings = RasterSettings(exporter->Options().rasterizeBlends, 4);
  AIArtHandle raster = nullptr;
  if (sAIRasterizeSuite->Rasterize(set.set, &settings, &bounds, kPlaceBelow, k, &raster) != kNoErr || !raster)
    return nullptr;
  // If the plug-in art itself has mode 0 but the scan found one other mode inside, the raster
  // takes that mode, since the single pieces that had it are gone.
  if (mode == 0 && scan.mode >= 1) sAIBlendStyleSuite->SetBlendingMode(raster, scan.mode);
  AIArtHandle group = nullptr;
  // The mask is made from the same art set as the raster, so the group clips the raster to the
  // outline of the blend.
  if (sAIRasterizeSuite->CreateMask(set.set, kPlaceBelow, raster, &group) != kNoErr || !group) return nullptr;
  return group;
}

int32_t ExportWithOrigin(ODLP_TAI* exporter, AIArtHandle art, AIArtHandle contents) {
  exporter->artOrigins.push_back({art, 2});
  // The origin is removed by a destructor, so the stack is balanced even when the export of the
  // contents throws.
  struct Pop {
    ODLP_TAI* exporter;
    ~Pop() { exporter->artOrigins.pop_back(); }
  } pop{exporter};
  return ExportGroupContents(exporter, contents);
}

// True only if the named entry is a dictionary with a class value that is not null. The kind is
// checked before the cast, because the value pointer is an object only for the two object kinds.
bool HasClassEntry(VURO_Object* dictionary) {
  void* value = nullptr;
  int32_t kind = kVURO_Null;
  if (VURO_DiGetStringKey(dictionary, &value, &kind, "VornPNQuor") != 0 || !value ||
      (kind != kVURO_Object && kind != kVURO_ObjectCopy))
    return false;
  auto* entry = static_cast<VURO_Object*>(value);
  if (!VURO_IsA(entry, "Dict")) return false;
  void* cls = nullptr;
  int32_t clsKind = kVURO_Null;
  return VURO_DiGetStringKey(entry, &cls, &clsKind, "class") == 0 && cls && clsKind != kVURO_Null;
}

}  // namespace

// Exports the result art of plug-in art, optionally replaced by a raster, in one of four ways: as
// a transparency group, as a form with the private dictionary, between group marks, or plain. It
// takes ownership of the private dictionary, and the local struct destroys it on every path that
// has not handed it over.
int32_t ExportPluginArt(ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary) {
  struct Dictionary {
    VURO_Object* object;
    ~Dictionary() {
      if (object) VURO_Destruct(object);
    }
  } dictionary{privateDictionary};
  AIArtHandle result = nullptr;
  const AIErr error = sAIPluginGroupSuite ? sAIPluginGroupSuite->GetPluginArtResultArt(art, &result) : kBadParameterErr;

  // A path blend of more than two steps as one raster clipped to its outline.
  CopyRelease copy;
  bool rasterised = false;
  VURO_Object* control = Controller(exporter);
  // Only a successful lookup of the result art gets here. The group name is compared exactly, and
  // a result with one or two children is left as vector art.
  if (exporter->Options().rasterizeBlends > 0 && error == kNoErr && result && sAIPluginGroupSuite) {
    AIPluginGroupHandle group = nullptr;
    const char* name = nullptr;
    if (sAIPluginGroupSuite->GetPluginArtPluginGroup(art, &group) == kNoErr &&
        sAIPluginGroupSuite->GetAIPluginGroupName(group, &name) == kNoErr && name &&
        std::strcmp(name, "Adobe Path Blends") == 0 && CountChildren(result) > 2) {
      // If rasterising fails, result still points to the original art and the export goes on with
      // the blend as it is.
      if (AIArtHandle clipped = RasterizeBlend(exporter, art, result, &copy)) {
        // The three registrations belong together. The origin and the copy mapping are undone by
        // the end object below, so a change to one of them needs the matching change there.
        exporter->artOrigins.push_back({art, 3});
        RegisterReplacement(exporter, clipped, art);
        ControlAi::MapCopy(control, art, clipped);
        result = clipped;
        rasterised = true;
      }
    }
  }
  // Declared after copy and therefore destroyed before it: the mapping is removed while the raster
  // group still exists, and the temporary copy is released afterwards.
  struct EndReplacement {
    ODLP_TAI* exporter;
    VURO_Object* control;
    AIArtHandle art;
    bool active;
    ~EndReplacement() {
      if (!active) return;
      ControlAi::UnmapCopy(control, art);
      exporter->artOrigins.pop_back();
    }
  } end{exporter, control, result, rasterised};
  if (error != kNoErr || !result) return -2;

  const int32_t flags = GetTransparencyFlags(exporter, art);
  if (flags != 0) {
    ODLPAI_FormScope form(exporter, result, nullptr);
    // Isolation and knockout come from the transparency flags of the plug-in art, while the
    // contents of the form are those of the result art.
    if (!form.MakeTransparencyGroup((flags & kODLPAI_FlagIsolated) != 0, (flags & kODLPAI_FlagKnockout) != 0, nullptr))
      return 0;  // reported; the art is left out
    if (dictionary.object) {
      form.SetPrivateDictionary(dictionary.object);
      // The form scope owns the dictionary from here on; without this line it would be destroyed a
      // second time at the end of the function.
      dictionary.object = nullptr;
    }
    const uint32_t id = form.BeginForm();
    if (id == 0) {
      // Refused: nothing of the contents was sent; they are exported once, unframed.
      return ExportWithOrigin(exporter, art, result);
    }
    ExportWithOrigin(exporter, art, result);
    form.EndForm();
    ODL_TBase* out = exporter->Current();
    // Set after EndForm, so the blend state and the alpha flag apply to the form as a whole when
    // it is executed and not to the single objects inside it.
    exporter->Colors().SetBlendState(art, false);
    out->AIS(sAIBlendStyleSuite && sAIBlendStyleSuite->GetAlphaIsShape(art) ? 1 : 0);
    out->ExecProc(id, nullptr);
    return 0;
  }
  if (dictionary.object) {
    // A form is used when ndlMode is 0 or the dictionary has a class entry. Other dictionaries are
    // passed with the group marks below, which need no form.
    if (exporter->Options().ndlMode == 0 || HasClassEntry(dictionary.object)) {
      ODLPAI_FormScope form(exporter, result, nullptr);
      form.SetPrivateDictionary(dictionary.object);
      dictionary.object = nullptr;
      const uint32_t id = form.BeginForm();
      const int32_t contents = ExportWithOrigin(exporter, art, result);
      // With an id of 0 no form was opened. The contents have then gone out directly, and there is
      // nothing to end or execute.
      if (id != 0) {
        form.EndForm();
        exporter->Current()->ExecProc(id, nullptr);
      }
      return contents;
    }
    ODL_TBase* out = exporter->Current();
    exporter->artOrigins.push_back({art, 2});
    VURO_Object* given = dictionary.object;
    // Ownership passes with the BEGINGROUP call, as its type argument states, so the local owner
    // is cleared before the call.
    dictionary.object = nullptr;
    out->JobStructure("BEGINGROUP", given, ODL_TYPE_OBJECT_GIVEN);
    int32_t contents = 0;
    try {
      contents = ExportGroupContents(exporter, result);
    } catch (...) {
      exporter->Current()->JobStructure("ENDGROUP", nullptr, 0);
      exporter->artOrigins.pop_back();
      throw;
    }
    exporter->Current()->JobStructure("ENDGROUP", nullptr, 0);
    exporter->artOrigins.pop_back();
    return contents;
  }
  return ExportWithOrigin(exporter, art, result);
}

// Rasterises a temporary copy of the art and exports the raster in its place. Host errors are
// returned as they are, and success without a raster gives 0 because there is nothing to draw.
int32_t RasterizeAndExportArt(ODLP_TAI* exporter, AIArtHandle art, double resolution) {
  if (!sAIRasterizeSuite || !sAIArtSetSuite) return kBadParameterErr;
  CopyRelease copy;
  copy.handle = MakeTemporaryCopy(art);
  AIArtHandle k = HandleArt(copy.handle);
  if (!k) return kBadParameterErr;
  AIArtHandle raster = nullptr;
  {
    // The set is needed for the rasterising alone, and the inner scope disposes of it before the
    // export starts.
    ArtSet set;
    if (!set.set) return set.error;
    // Each step runs only if the previous ones succeeded, so the first error is the one returned.
    AIErr e = sAIArtSetSuite->AddArtToArtSet(set.set, k);
    AIRealRect bounds{};
    if (!e) e = sAIRasterizeSuite->ComputeArtBounds(set.set, &bounds, false);
    const AIRasterizeSettings settings = RasterSettings(resolution, 1);
    if (!e) e = sAIRasterizeSuite->Rasterize(set.set, &settings, &bounds, kPlaceBelow, k, &raster);
    if (e) return e;
  }
  if (!raster) return 0;
  exporter->artOrigins.push_back({art, 3});
  // Links the raster to the art it stands for. This has to happen before the export, as
  // FindImageName checks the replacement map to keep the short-lived raster out of the name table.
  RegisterReplacement(exporter, raster, art);
  // Declared after copy, so the origin is popped first and the copy with the raster is released
  // last.
  struct Pop {
    ODLP_TAI* exporter;
    ~Pop() { exporter->artOrigins.pop_back(); }
  } pop{exporter};
  return ExportArtObject(exporter, raster, false);
}

// Makes the two exporters here known for their art types. They are reached through this table, so
// it must be filled before such art is exported.
void ODLPAI_InstallRasterExporters() {
  ODLPAI_SetArtExporter(kRasterArt, [](ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary) {
    // Raster art makes no use of a private dictionary, but the exporter owns the one it is given
    // and has to destroy it.
    if (privateDictionary) VURO_Destruct(privateDictionary);
    return ExportRasterArt(exporter, art);
  });
  ODLPAI_SetArtExporter(kPluginArt, ExportPluginArt);
}
