// The raster-art producer and its raster handler.
#include "rasterart/odlp_airastclass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "QuorKernelSuites.h"
#include "aiodl/aiodl_raster.h"
#include "zrw_colors.h"
#include "zrw_suites.h"

namespace {

constexpr int32_t kMaxOffers = 200;      // offers of one instance
// Together with the offer limit this bounds one image to 200 x 100 = 20000 ObjectImage calls, so a
// consumer that keeps asking for new offers or instances cannot hold OfferImage for ever.
constexpr int32_t kMaxInstances = 100;   // instances of one image
constexpr int32_t kMaxTileChannels = 8;  // channels one host tile carries
constexpr const char* kProcessNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};

// The receiver of one producer; it holds nothing of its own.
class AIODLPAIRAST_Receiver : public AIODLP_TAIRastReceiver {
 public:
  explicit AIODLPAIRAST_Receiver(ODLP_TAIRAST* producer) : producer_(producer) {}
  // The texts of refused images end here; for the producer a refusal shows only as the handler's
  // return value.
  void ReportError(const char*) override {}
  void SendBinary(int64_t length, const void* data) override {
    if (producer_->Current()) producer_->Current()->Binary(length, data);
  }
  void SetAlphaIsShape(bool flag) override {
    if (producer_->Current()) producer_->Current()->AIS(flag);
  }
  void SetArtState(AIArtHandle, bool) override {}
  // Indices 1 to 4 stand for cyan to black, and others give 0, a number ColorantId does not hand
  // to a colorant because its own start at 1. The index doubles as the key, so a second request
  // for black returns the number black already has.
  int32_t ProcessColorant(int32_t index) override {
    if (index < 1 || index > 4) return 0;
    return producer_->ColorantId(static_cast<uint64_t>(index), "process", kProcessNames[index - 1]);
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* tints) override {
    if (producer_->Current()) producer_->Current()->SetColor(number, colorants, tints);
  }
  // The handle's address serves as the key, so one handle keeps one number throughout a run,
  // whatever names the book lookup finds for it.
  int32_t SpotColorant(AICustomColorHandle colour) override {
    ZRW_CustomColorRecord record;
    ZRW_ReadCustomColor(&record, colour);
    // The name split into book and colour name; a name of no known book keeps its whole self.
    std::string book, name = record.name;
    const void* block = nullptr;
    if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) == kNoErr &&
        block) {
      char b[256] = {0}, n[256] = {0};
      if (static_cast<const VornInkBookSuite*>(block)->FindBookOfColorPreferNamed(record.name, b, n) == 0) {
        book = b;
        name = n;
      }
      // Both names already sit in strings here, so nothing used by ColorantId depends on the suite
      // after its release.
      sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
    }
    return producer_->ColorantId(reinterpret_cast<uintptr_t>(colour), book.c_str(), name.c_str());
  }
  ODL_TBase* GetConsumer() override { return producer_->Current(); }

 private:
  ODLP_TAIRAST* producer_;
};

int32_t ProcessIndexOfName(const std::string& name) { return ODLPAI_PlateOfChannelName(name); }

}  // namespace

// ---------------------------------------------------------------- the handler

AIODLRasterHandler::AIODLRasterHandler(AIODLP_TAIRastReceiver* receiver, AIArtHandle art)
    : receiver_(receiver), art_(art) {}

// Only grey rasters and masks can be inverted. A mask follows bit 0x4 alone; a grey raster of 8 or
// more bits is inverted unless bit 0x8 is set; a one-bit grey raster is inverted only when 0x4 is
// set. With flags 0, 8-bit grey is therefore inverted and one-bit grey is not.
bool AIODLRasterHandler::IsInverted() const {
  if (mask_) return (flags_ & 0x4) != 0;
  if (space_ != kGrayColorSpace && space_ != (kGrayColorSpace | kColorSpaceHasAlpha)) return false;
  if (bits_ >= 8 && (flags_ & 0x8)) return false;
  if (bits_ == 1 && !(flags_ & 0x4)) return false;
  return true;
}

// Fills the fields that the later steps of Run read, and returns false when the raster is refused.
// planes_ and channels_ start out equal; the ink scan for CMYK at the end may lower planes_, while
// channels_ keeps the number of colour channels stored in the raster, which SendRows needs to find
// its data.
bool AIODLRasterHandler::ReadRasterInfo() {
  AIRasterRecord info{};
  info.colorSpace = 255;
  info.originalColorSpace = 255;
  if (!sAIRasterSuite || sAIRasterSuite->GetRasterInfo(art_, &info) != kNoErr) return false;
  AIBoolean overprint = false;
  if (sAIRasterSuite->GetOverprint(art_, &overprint) == kNoErr) overprint_ = overprint;
  bounds_ = info.bounds;
  bits_ = info.bitsPerPixel;
  space_ = info.colorSpace;
  flags_ = info.flags;
  columns_ = bounds_.right - bounds_.left;
  rows_ = bounds_.bottom - bounds_.top;
  mask_ = bits_ == 1 && (flags_ & 0x2);
  auto refuse = [&](const char* text) {
    receiver_->ReportError(text);
    return false;
  };
  if (columns_ <= 0 || rows_ <= 0) return refuse("Raster image is empty");
  switch (space_) {
    case kGrayColorSpace:
      if (bits_ != 8 && bits_ != 1) return refuse("Grayscale image is not 8bit and not bilevel");
      planes_ = channels_ = 1;
      break;
    case kCMYKColorSpace:
      if (bits_ != 32) return refuse("CMYK image is not 32bit");
      planes_ = channels_ = 4;
      break;
    case kGrayColorSpace | kColorSpaceHasAlpha:
      if (bits_ != 16) return refuse("Grayscale+Alpha image is not 16bit");
      planes_ = channels_ = 1;
      alpha_ = true;
      break;
    case kCMYKColorSpace | kColorSpaceHasAlpha:
      if (bits_ != 40) return refuse("CMYK+alpha image is not 40bit");
      planes_ = channels_ = 4;
      alpha_ = true;
      break;
    case kSeparationColorSpace:
    case kNChannelColorSpace:
      // The depth gives the channel count: 48 bits make six colour channels here, while in the
      // alpha case below 48 bits make five and one alpha.
      planes_ = channels_ = bits_ / 8;
      break;
    case kSeparationColorSpace | kColorSpaceHasAlpha:
    case kNChannelColorSpace | kColorSpaceHasAlpha:
      planes_ = channels_ = bits_ / 8 - 1;
      alpha_ = true;
      break;
    case kIndexedColorSpace:
      // One byte per pixel indexes the table; other depths are not read.
      if (bits_ != 8) return refuse("Indexed image is not 8bit");
      planes_ = channels_ = 1;
      indexed_ = true;
      break;
    default:
      return refuse("Not CMYK, not deviceN, and not GRAYSCALE image");
  }
  // Bilevel rasters (grey or a mask) are one channel of packed bits; the rest are bytes.
  const bool bilevel = bits_ == 1 && channels_ == 1 && !alpha_;
  // The alpha channel counts towards the limit: eight colour channels pass without alpha but are
  // refused with it. The depth must be whole bytes unless the raster is bilevel, since SendRows
  // places one byte per pixel and plane.
  if (channels_ <= 0 || channels_ + (alpha_ ? 1 : 0) > kMaxTileChannels || (bits_ % 8 != 0 && !bilevel))
    return refuse("Raster image has a channel layout that cannot be read");
  if (space_ == kCMYKColorSpace || space_ == (kCMYKColorSpace | kColorSpaceHasAlpha)) {
    // Which process channels carry ink: each plane's bytes ORed together.
    uint8_t used[4] = {0, 0, 0, 0};
    const int32_t columns = columns_;
    // This first pass over the pixels relies on usage_ still being all ones, so that SendRows
    // delivers all four planes in their full places. Alpha is not asked for, which keeps a row at
    // exactly four planes and the plane arithmetic below valid.
    const AIErr e = SendRows(
        [&](int64_t length, const void* data) {
          const auto* p = static_cast<const uint8_t*>(data);
          // The offset divided by the row width is the plane: with 100 columns, byte 250 lies in
          // plane 2, yellow. A plane whose bytes are all zero leaves its entry at 0.
          for (int64_t i = 0; i < length; ++i) used[(i / columns) & 3] |= p[i];
        },
        false);
    // A failed scan does not refuse the image; it merely gives up dropping planes, and all four
    // are kept.
    if (e != kNoErr) {
      usage_ = 0xFFFFFFFFu;
      return true;
    }
    uint32_t mask = 0;
    for (int k = 0; k < 4; ++k)
      if (used[k]) mask |= 0xFFu << (8 * (3 - k));
    // An image without ink still needs something to paint. With overprint or alpha all four planes
    // stay; otherwise the black plane alone is kept, so planes_ does not fall to 0.
    if (mask == 0) mask = overprint_ || alpha_ ? 0xFFFFFFFFu : 0xFFu;
    usage_ = mask;
    if (usage_ != 0xFFFFFFFFu) {
      int16_t at = 0;
      // Kept planes get consecutive positions and dropped ones -1. With ink in cyan and black
      // only, usage_ is 0xFF0000FF, planeMap_ becomes 0, -1, -1, 1 and planes_ becomes 2.
      // DefineColorants and SendRows both follow this map, so colours and data stay in step.
      for (int k = 0; k < 4; ++k) planeMap_[k] = (usage_ >> (8 * (3 - k))) & 0xFFu ? at++ : -1;
      planes_ = at;
    }
  }
  return true;
}

// Announces the colours in the order in which SendRows delivers the planes, so it has to run after
// ReadRasterInfo has settled planes_ and planeMap_. A nonzero result, which only the indexed path
// produces, makes Run stop before anything is drawn.
int32_t AIODLRasterHandler::DefineColorants() {
  receiver_->SetAlphaIsShape(sAIBlendStyleSuite && sAIBlendStyleSuite->GetAlphaIsShape(art_));
  receiver_->SetArtState(art_, overprint_);
  std::vector<int32_t> colorants;
  if (space_ == kGrayColorSpace || space_ == (kGrayColorSpace | kColorSpaceHasAlpha)) {
    colorants.push_back(receiver_->ProcessColorant(4));
  } else if (indexed_) {
    return DefineIndexedColors();
  } else if (channels_ == 4 && (space_ & 0x0F) == kCMYKColorSpace) {
    for (int k = 0; k < 4; ++k)
      if (planeMap_[k] >= 0) colorants.push_back(receiver_->ProcessColorant(k + 1));
  } else {
    AIColorSpaceHandle space = nullptr;
    ASInt32 count = 0;
    if (sAIRasterSuite->GetColorSpaceInfo(art_, &space) == kNoErr && sAIColorSpaceSuite &&
        sAIColorSpaceSuite->CountColorants(space, &count) == kNoErr)
      for (ASInt32 i = 0; i < count && i < channels_; ++i) {
        ai::UnicodeString name;
        if (sAIColorSpaceSuite->GetNthColorantName(space, i, name) != kNoErr) break;
        std::string text = name.as_UTF8();
        if (text.size() > 255) text.resize(255);
        // A channel name that maps to a process plate shares that plate's colorant number; the
        // others are looked up as custom colours and become spots.
        const int32_t process = ProcessIndexOfName(text);
        colorants.push_back(process ? receiver_->ProcessColorant(process)
                                    : receiver_->SpotColorant(ZRW_FindCustomColorByName(text.c_str())));
      }
  }
  // Plane p is given colour number p + 1 at full tint of its single colorant. OfferImage lists the
  // numbers 1, 2, 3 and so on as the plane colours, so the two must keep the same numbering. The 0
  // in each list ends it.
  for (size_t p = 0; p < colorants.size() && p < size_t(planes_); ++p) {
    const int32_t list[2] = {colorants[p], 0};
    const double tints[2] = {100.0, 0.0};
    receiver_->SetColor(static_cast<int32_t>(p + 1), list, tints);
  }
  return 0;
}

// One colour per table entry over the base space's colorants, tint k = table byte k x 100 / 255.
// A table whose entries do not hold one byte per base colorant is refused before any is read.
int32_t AIODLRasterHandler::DefineIndexedColors() {
  AIColorSpaceHandle space = nullptr, base = nullptr;
  ASInt32 count = 0, entries = 0, entrySize = 0;
  const ASUInt8* table = nullptr;
  if (!sAIColorSpaceSuite || sAIRasterSuite->GetColorSpaceInfo(art_, &space) != kNoErr ||
      sAIColorSpaceSuite->GetBaseColorSpace(space, &base) != kNoErr ||
      sAIColorSpaceSuite->CountColorants(base, &count) != kNoErr ||
      sAIColorSpaceSuite->GetIndexedTable(space, &entries, &entrySize, &table) != kNoErr || !table) {
    receiver_->ReportError("Indexed image has no readable colour table");
    return -3;
  }
  // The table is later indexed as entry x entrySize + colorant, so a differing entry size would
  // pick the wrong bytes. The limit of 256 entries matches what a one-byte index can reach.
  if (count < 1 || count > 32 || entrySize != count || entries < 1 || entries > 256) {
    receiver_->ReportError("Indexed image's colour table does not match its base colour space");
    return -3;
  }
  std::vector<int32_t> colorants;
  for (ASInt32 i = 0; i < count; ++i) {
    ai::UnicodeString name;
    if (sAIColorSpaceSuite->GetNthColorantName(base, i, name) != kNoErr) {
      receiver_->ReportError("Indexed image has no readable colour table");
      return -3;
    }
    std::string text = name.as_UTF8();
    if (text.size() > 255) text.resize(255);
    const int32_t process = text == "Gray" ? 0 : ProcessIndexOfName(text);
    colorants.push_back(process ? receiver_->ProcessColorant(process)
                                : receiver_->SpotColorant(ZRW_FindCustomColorByName(text.c_str())));
  }
  // Colorant numbers start at 1, so this 0 can close the list; tints is made one longer than count
  // to match.
  colorants.push_back(0);
  ODL_TBase* consumer = receiver_->GetConsumer();
  if (!consumer) return 0;
  std::vector<double> tints(size_t(count) + 1, 0.0);
  // Index j becomes colour j + 1. With four base colorants, entry 2 starts at table byte 8, and a
  // byte of 51 there gives a tint of 51 x 100 / 255 = 20.
  for (ASInt32 j = 0; j < entries; ++j) {
    for (ASInt32 k = 0; k < count; ++k)
      tints[size_t(k)] = table[size_t(j) * size_t(entrySize) + size_t(k)] * 100.0 / 255;
    consumer->DefColor(j + 1, colorants.data(), tints.data());
  }
  return 0;
}

// The returned function keeps the bare receiver pointer, so the receiver must outlive it.
// OfferImage uses it up within one SendRows call.
AIODLRasterHandler::DataReceiverFunction AIODLRasterHandler::DataReceiverODL(AIODLP_TAIRastReceiver* receiver) {
  return [receiver](int64_t length, const void* data) { receiver->SendBinary(length, data); };
}

// Splits the raster matrix into a pure scale, handed over with the image, and a placement with
// unit-length axes, set through Xfrm. The second axis is negated on the way: {0.24, 0, 0, -0.24,
// 100, 500} gives scales of 0.24 and the placement {1, 0, 0, 1, 100, 500}.
void AIODLRasterHandler::ComputeMatrices() {
  AIRealMatrix m{1, 0, 0, 1, 0, 0};
  if (sAIRasterSuite) sAIRasterSuite->GetRasterMatrix(art_, &m);
  const double sx = std::sqrt(double(m.a) * m.a + double(m.b) * m.b);
  const double sy = std::sqrt(double(m.c) * m.c + double(m.d) * m.d);
  // An axis of length zero is divided by 1 instead, which keeps the placement free of infinities;
  // the scale itself stays 0.
  const double ix = sx > 0 ? sx : 1, iy = sy > 0 ? sy : 1;
  const double image[6] = {sx, 0, 0, sy, 0, 0};
  const double place[6] = {m.a / ix, m.b / ix, -m.c / iy, -m.d / iy, m.tx, m.ty};
  std::memcpy(imageMatrix_, image, sizeof image);
  std::memcpy(placement_, place, sizeof place);
  width_ = columns_ * sx;
  height_ = rows_ * sy;
}

// Reads the raster row by row and hands the sink one row per call, its planes one after another.
// Alpha goes out only if the raster has it and the caller asks. The same buffer is reused for the
// next row, so a sink must finish with the bytes before it returns. The first tile error ends the
// loop and is returned, with earlier rows already delivered.
AIErr AIODLRasterHandler::SendRows(const DataReceiverFunction& sink, bool alphaRequested) {
  const int64_t bufferSize = (int64_t(columns_) * bits_ + 7) / 8;
  const bool alphaOut = alpha_ && alphaRequested;
  const int32_t read = channels_ + (alphaOut ? 1 : 0);  // planes in the read row
  const bool dropped = usage_ != 0xFFFFFFFFu;
  int64_t outBytes = bufferSize;
  // The row sent can be shorter than the row stored. A CMYK raster with alpha and 100 columns
  // stores 500 bytes per row, but sends 400 when alpha is not requested.
  if (dropped || alphaRequested != alpha_) {
    outBytes = int64_t(columns_) * (planes_ + (alphaOut ? 1 : 0));
    if (bits_ < 8) outBytes = (outBytes + 7) / 8;  // packed bits
  }
  std::vector<uint8_t> row(size_t(bufferSize), 0), packed(dropped ? size_t(outBytes) : 0);
  // Each plane of a row is read into its place: the colour channels in order and, when asked
  // for, the alpha plane after them (the host holds alpha first).
  const ASInt32 front = alpha_ && !alphaRequested ? 1 : 0;
  for (int32_t y = bounds_.top; y < bounds_.bottom; ++y) {
    for (int32_t c = 0; c < read; ++c) {
      const int32_t hostChannel = front + c;
      // For CMYK with alpha, host channels 0 to 4 land in planes 4, 0, 1, 2 and 3, so alpha ends
      // up behind the colours. Without alpha output the planes simply follow the order of reading.
      const int32_t position = alphaOut ? (hostChannel == 0 ? channels_ : hostChannel - 1) : c;
      AITile tile{};
      tile.data = row.data() + size_t(position) * size_t(columns_);
      tile.bounds = {0, 0, columns_, 1};
      tile.rowBytes = columns_;
      tile.colBytes = 1;
      tile.planeBytes = columns_;
      const AISlice artSlice{y, bounds_.left, y + 1, bounds_.right, hostChannel, hostChannel + 1};
      const AISlice workSlice{0, 0, 1, columns_, 0, 1};
      if (const AIErr e = sAIRasterSuite->GetRasterTile(art_, &artSlice, &tile, &workSlice)) return e;
    }
    if (dropped) {
      size_t at = 0;
      // The row was read with all its channels, so the kept planes are closed up here. With only
      // cyan and black kept and alpha requested, 100 columns yield 300 bytes: cyan, black, alpha.
      for (int k = 0; k < 4; ++k)
        if (planeMap_[k] >= 0) {
          std::memcpy(&packed[at], &row[size_t(k) * size_t(columns_)], size_t(columns_));
          at += size_t(columns_);
        }
      if (alphaOut) std::memcpy(&packed[at], &row[size_t(channels_) * size_t(columns_)], size_t(columns_));
      sink(outBytes, packed.data());
    } else {
      sink(outBytes, row.data());
    }
  }
  return kNoErr;
}

// Negotiates with the consumer and then sends the pixels. A negative answer other than
// ODL_RefuseImage leads to another offer with a higher request number, a refusal ends the offers
// for this instance, and zero or more accepts. The result returned is that of the last SendRows
// call, or kNoErr when nothing was sent.
int32_t AIODLRasterHandler::OfferImage() {
  ODL_TBase* consumer = receiver_->GetConsumer();
  const int32_t type = mask_ ? ODL_IMAGE_MASK : indexed_ ? ODL_INDEXED : ODL_SINGLE_TONE;
  static const uint32_t kColours[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  const OfferedDataMode offered{uint32_t(rows_),
                                uint32_t(columns_),
                                uint32_t(bits_ < 8 ? bits_ : 8),
                                alpha_ ? ODL_ALPHA_NORMAL : ODL_ALPHA_NONE,
                                ODL_LINE_INTERLEAVED,
                                IsInverted() ? ODL_BASIC_INVERTED : ODL_BASIC,
                                kColours};
  const ImageHints hints{width_ * 1000 / 72, height_ * 1000 / 72, 0, nullptr, nullptr};
  uint32_t request = 0, instance = 0;
  AIErr sent = kNoErr;
  for (int32_t instances = 0; instances < kMaxInstances; ++instances) {
    RequestedDataMode requested{};
    int32_t result = ODL_RefuseImage;
    for (int32_t offers = 0; offers < kMaxOffers; ++offers) {
      // The request is rebuilt before each offer with the offered layout and the full image area,
      // so changes the consumer made in an earlier round do not leak into the next.
      requested = RequestedDataMode{};
      requested.rows = offered.rows, requested.columns = offered.columns, requested.alpha = offered.alpha;
      requested.organisation = offered.organisation, requested.dataType = offered.dataType;
      requested.right = columns_, requested.bottom = rows_;
      result = consumer ? consumer->ObjectImage(0, nullptr, type, imageMatrix_, uint32_t(planes_ + (alpha_ ? 1 : 0)),
                                                request, instance, &offered, &requested, &hints)
                        : ODL_RefuseImage;
      if (result >= 0 || result == ODL_RefuseImage) break;
      ++request;  // a request: the same offer again
    }
    if (result >= 0) {
      // Alpha is requested because the plane count offered above includes it. EndObjectImage
      // follows even when SendRows returns an error, which closes the image the consumer accepted.
      // A positive answer is handed back to it through FlushObject; zero needs no flush.
      sent = SendRows(DataReceiverODL(receiver_), true);
      consumer->EndObjectImage();
      if (result > 0) consumer->FlushObject(ODL_OBJ_IMAGE, uint32_t(result));
    }
    // Request numbers go on counting from one instance to the next and are not reset. The
    // consumer's last filled-in request decides whether another instance follows.
    ++instance;
    if (!requested.anotherInstance) break;
  }
  return sent;
}

// Fixes the order of work for both handlers: read the layout, announce colours, compute matrices,
// then offer the image. The consumer sees the placement between a save and a restore of its
// graphics state, so the transform does not reach later objects. It returns -3 for a refused
// raster and 0 when there are no planes to paint.
int32_t AIODLRasterHandler::Run() {
  if (!ReadRasterInfo()) return -3;
  if (const int32_t e = DefineColorants()) return e;
  ComputeMatrices();
  ODL_TBase* consumer = receiver_->GetConsumer();
  if (planes_ == 0 || !consumer) return 0;
  consumer->GstateSave();
  consumer->Xfrm(placement_);
  const int32_t result = OfferImage();
  consumer->GstateRestore();
  return result;
}

// ---------------------------------------------------------------- the layered handler

AIODLLayeredRasterHandler::AIODLLayeredRasterHandler(AIODLP_TAIRastReceiver* receiver, AIArtHandle art,
                                                     const AIODLRasterLayer* layers, size_t count)
    : AIODLRasterHandler(receiver, art), layers_(layers), count_(layers ? count : 0) {}

// The planes a layer carries, from its channel flags; a blank layer carries its channels too
// (their planes are zero), so that every plane of the composed row has its colour.
int32_t AIODLLayeredRasterHandler::PlanesOf(const AIODLRasterLayer& layer) {
  int32_t n = 0;
  static const uint32_t kChannels[6] = {AIODLRasterLayer::kCyan,   AIODLRasterLayer::kMagenta,
                                        AIODLRasterLayer::kYellow, AIODLRasterLayer::kBlack | AIODLRasterLayer::kGrey,
                                        AIODLRasterLayer::kSpot,   AIODLRasterLayer::kAlpha};
  // Black and grey share one entry, so a layer with both flags still counts one plane; cyan,
  // magenta, yellow, black and alpha together make five.
  for (uint32_t bit : kChannels)
    if (layer.flags & bit) ++n;
  return n;
}

bool AIODLLayeredRasterHandler::ReadRasterInfo() {
  int64_t rows = 0, columns = 0;
  int32_t planes = 0;
  bool alpha = false;
  for (size_t i = 0; i < count_; ++i) {
    const AIODLRasterLayer& l = layers_[i];
    // Bounded so that a composed row and the image stay within 32-bit sizes.
    if (l.offset < 0 || l.firstRow < 0 || l.rowCount < 0 || l.width < 0 || l.offset > 65535 || l.width > 65535 ||
        l.firstRow > 65535 || l.rowCount > 65535)
      return false;
    // The image is the smallest area from the origin that holds all layers: one at offset 10 with
    // width 100 beside one at offset 0 with width 50 gives 110 columns.
    rows = std::max<int64_t>(rows, int64_t(l.firstRow) + l.rowCount);
    columns = std::max<int64_t>(columns, int64_t(l.offset) + l.width);
    planes += PlanesOf(l);
    alpha = alpha || (l.flags & AIODLRasterLayer::kAlpha);
  }
  // OfferImage lists 32 plane colours, so more planes than that are refused.
  if (planes > 32) return false;
  rows_ = int32_t(rows);
  columns_ = int32_t(columns);
  bounds_ = AIRect{0, 0, columns_, rows_};
  bits_ = 8;
  mask_ = indexed_ = false;
  alpha_ = false;
  planes_ = channels_ = planes;
  (void)alpha;  // the alpha plane is announced by DefineColorants
  return true;
}

// Numbers the colours in layer order and, within a layer, in the order cyan, magenta, yellow,
// black or grey, spot. The composed row stacks its planes in layer order too, so both sides must
// change together.
int32_t AIODLLayeredRasterHandler::DefineColorants() {
  int32_t number = 0;
  bool alpha = false;
  auto set = [&](int32_t colorant) {
    const int32_t list[2] = {colorant, 0};
    const double tints[2] = {100.0, 0.0};
    receiver_->SetColor(++number, list, tints);
  };
  for (size_t i = 0; i < count_; ++i) {
    const AIODLRasterLayer& l = layers_[i];
    if (l.flags & AIODLRasterLayer::kCyan) set(receiver_->ProcessColorant(1));
    if (l.flags & AIODLRasterLayer::kMagenta) set(receiver_->ProcessColorant(2));
    if (l.flags & AIODLRasterLayer::kYellow) set(receiver_->ProcessColorant(3));
    if (l.flags & (AIODLRasterLayer::kBlack | AIODLRasterLayer::kGrey)) set(receiver_->ProcessColorant(4));
    if (l.flags & AIODLRasterLayer::kSpot) set(receiver_->SpotColorant(l.spot));
    alpha = alpha || (l.flags & AIODLRasterLayer::kAlpha);
  }
  // The planes offered are the colour planes, and an alpha plane when a layer carries one.
  alpha_ = alpha;
  // The planes were counted with alpha included, so it is taken out of planes_ here and OfferImage
  // adds it back: five planes become 4 + 1. channels_ keeps the full count for SendRows. Calling
  // this twice without a new ReadRasterInfo would subtract twice.
  if (alpha_) --planes_;
  return 0;
}

// The base method reads the matrix from art_, so the first layer that has art lends its own for
// the call, and the handler's art is put back afterwards. The image is thus placed by that layer.
void AIODLLayeredRasterHandler::ComputeMatrices() {
  const AIArtHandle own = art_;
  for (size_t i = 0; i < count_; ++i)
    if (layers_[i].art) {
      art_ = layers_[i].art;
      break;
    }
  AIODLRasterHandler::ComputeMatrices();
  art_ = own;
}

// Writes one row of a layer as consecutive planes of layer.width bytes and returns how many it
// wrote. A plane of -1 reads all planes; a number from 0 up reads just that one. The destination
// must hold the full count, up to five planes. Failures are thrown as std::runtime_error, which
// the producer's Run catches.
int32_t AIODLLayeredRasterHandler::ReadLayerRow(const AIODLRasterLayer& layer, int32_t row, uint8_t* destination,
                                                int32_t plane) {
  const size_t width = size_t(layer.width);
  if (layer.kind == 1) {
    std::memset(destination, 0, width);
    return 1;
  }
  AIRasterRecord info{};
  if (!sAIRasterSuite || sAIRasterSuite->GetRasterInfo(layer.art, &info) != kNoErr)
    throw std::runtime_error("Cannot get raster info.");
  int32_t first = 0, count = 0;
  switch (info.colorSpace) {
    case kGrayColorSpace:
    case kIndexedColorSpace:
      count = 1;
      break;
    case kCMYKColorSpace:
      count = 4;
      break;
    case kGrayColorSpace | kColorSpaceHasAlpha:
      count = 2;
      break;
    case kCMYKColorSpace | kColorSpaceHasAlpha:
      count = 5;
      break;
    case kSeparationColorSpace:
    case kNChannelColorSpace:
    case kSeparationColorSpace | kColorSpaceHasAlpha:
    case kNChannelColorSpace | kColorSpaceHasAlpha:
      // Separation and N-channel layers take just the one channel the layer names, not the whole
      // raster.
      first = layer.channel;
      count = 1;
      break;
    default:
      throw std::runtime_error("Unsupported layer type.");
  }
  if (plane >= 0) {
    if (plane >= count) throw std::runtime_error("Cannot get raster tile.");
    first += plane;
    count = 1;
  }
  const int32_t rasterWidth = info.bounds.right - info.bounds.left;
  // A raster narrower than its layer is read only as far as it goes; the cleared bytes to its
  // right stay zero, so neighbouring memory in the host is not requested.
  const int32_t readWidth = std::min<int32_t>(layer.width, rasterWidth);
  for (int32_t c = 0; c < count; ++c) {
    uint8_t* out = destination + size_t(c) * width;
    std::memset(out, 0, width);
    if (readWidth <= 0) continue;
    AITile tile{};
    tile.data = out;
    tile.bounds = {0, 0, readWidth, 1};
    tile.rowBytes = readWidth;
    tile.colBytes = 1;
    tile.planeBytes = readWidth;
    const int32_t y = info.bounds.top + row;
    const AISlice artSlice{y, info.bounds.left, y + 1, info.bounds.left + readWidth, first + c, first + c + 1};
    const AISlice workSlice{0, 0, 1, readWidth, 0, 1};
    if (sAIRasterSuite->GetRasterTile(layer.art, &artSlice, &tile, &workSlice) != kNoErr)
      throw std::runtime_error("Cannot get raster tile.");
  }
  const size_t bytes = size_t(count) * width;
  if (layer.invert)
    for (size_t i = 0; i < bytes; ++i) destination[i] = uint8_t(255 - destination[i]);
  if (info.colorSpace == kIndexedColorSpace) {
    // Each index becomes the table byte of the layer's channel; an index past the table is 0.
    AIColorSpaceHandle space = nullptr;
    ASInt32 entries = 0, entrySize = 0;
    const ASUInt8* table = nullptr;
    if (!sAIColorSpaceSuite || sAIRasterSuite->GetColorSpaceInfo(layer.art, &space) != kNoErr ||
        sAIColorSpaceSuite->GetIndexedTable(space, &entries, &entrySize, &table) != kNoErr || !table || entries < 1 ||
        entries > 256 || layer.channel < 0 || layer.channel >= entrySize)
      throw std::runtime_error("Unsupported layer type.");
    for (size_t i = 0; i < bytes; ++i)
      destination[i] =
          destination[i] < entries ? table[size_t(destination[i]) * size_t(entrySize) + size_t(layer.channel)] : 0;
  }
  // Scaling truncates: 201 at opacity 0.5 becomes 100. Values from 0.999 up count as opaque and
  // leave the bytes untouched.
  if (layer.opacity < 0.999f)
    for (size_t i = 0; i < bytes; ++i) destination[i] = uint8_t(destination[i] * layer.opacity);
  return count;
}

// Composes each output row in memory: the row is cleared, the layers covering it are copied to
// their planes at their offsets, and the whole goes to the sink. The alpha argument is not looked
// at, because an alpha plane is already among the counted channels.
AIErr AIODLLayeredRasterHandler::SendRows(const DataReceiverFunction& sink, bool) {
  const size_t columns = size_t(columns_);
  const int32_t total = channels_;
  std::vector<uint8_t> row(size_t(total) * columns + 1000, 0), part;
  for (int32_t y = 0; y < rows_; ++y) {
    std::fill(row.begin(), row.end(), uint8_t(0));
    int32_t at = 0;
    for (size_t i = 0; i < count_; ++i) {
      const AIODLRasterLayer& l = layers_[i];
      const int32_t n = PlanesOf(l);
      if (y >= l.firstRow && y < l.firstRow + l.rowCount && l.width > 0) {
        // ReadLayerRow can write five planes even for a layer whose flags announce fewer, so the
        // scratch buffer has room for at least five.
        part.assign(size_t(std::max(n, 5)) * size_t(l.width), 0);
        const int32_t read = ReadLayerRow(l, y - l.firstRow, part.data(), -1);
        // Only planes that are both announced and read are copied. A layer announcing four planes
        // of which one was read leaves the other three at zero.
        for (int32_t p = 0; p < std::min(n, read); ++p)
          std::memcpy(&row[size_t(at + p) * columns + size_t(l.offset)], &part[size_t(p) * size_t(l.width)],
                      size_t(l.width));
      }
      // The position moves on even when the layer does not touch this row, so a layer's planes sit
      // in the same place from the first row to the last.
      at += n;
    }
    sink(int64_t(total) * int64_t(columns), row.data());
  }
  return kNoErr;
}

// ---------------------------------------------------------------- the producer

ODLP_TAIRAST::ODLP_TAIRAST(ODL_TEnvironment* env, AIArtHandle art) : ODLP_TBase(env), art_(art) {}

ODLP_TAIRAST::~ODLP_TAIRAST() { ClearStack(); }

// Without a producer there is nobody to hold the environment, so the failure path releases it here
// before returning null. On success the caller receives a counted reference.
ODLP_TAIRAST* ODLP_TAIRAST_Create(ODL_TEnvironment* env, AIArtHandle art) {
  auto* producer = new (std::nothrow) ODLP_TAIRAST(env, art);
  if (!producer) {
    ODL_ContextRelease(env);
    return nullptr;
  }
  return static_cast<ODLP_TAIRAST*>(ODL_ObjectAddRef(producer));
}

// Gives up the references held by the stack entries and the separate one held by current_.
// Clearing both fields afterwards lets Run, Reset and the destructor call this one after another
// without a second release of the same consumer.
void ODLP_TAIRAST::ClearStack() {
  for (Entry& e : stack_) ODL_ConsumerRelease(e.consumer);
  stack_.clear();
  ODL_ConsumerRelease(current_);
  current_ = nullptr;
}

void ODLP_TAIRAST::Reset() {
  ClearStack();
  ODLP_TBase::Reset();
}

// Returns the number of a colorant, its position in the key list plus 1, and defines it at the
// consumer the first time its key appears. The third new key gets 3, and asking for it again
// returns 3 without another DefColorant. Outside a run the answer is 0.
int32_t ODLP_TAIRAST::ColorantId(uint64_t key, const char* book, const char* name) {
  if (stack_.empty() || !current_) return 0;
  std::vector<uint64_t>& keys = stack_.back().keys;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return static_cast<int32_t>(i + 1);
  keys.push_back(key);
  const auto id = static_cast<int32_t>(keys.size());
  const ColorantAttributes attributes{100.0, 0};
  current_->DefColorant(id, book, name, &attributes);
  return id;
}

// Plays the art into one consumer. The handler talks to a receiver, and the receiver passes calls
// on to current_ and takes colorant numbers from the top stack entry, so both must be set before
// the handler starts. The caller's reference to the consumer is used up here.
void ODLP_TAIRAST::Run(ODL_TBase* consumer) {
  if (!consumer) return;
  Entry entry{consumer, {}};
  entry.keys.reserve(256);
  stack_.push_back(std::move(entry));  // the entry takes the caller's reference
  ODL_ConsumerRelease(current_);
  current_ = ODL_ConsumerAddRef(consumer);
  // A nonzero answer from BeginRun skips both the image and EndRun, but the references are still
  // cleared below.
  if (!BeginRun(ODL_ConsumerAddRef(consumer))) {
    AIODLPAIRAST_Receiver receiver(this);
    AIODLRasterHandler plain(&receiver, art_);
    AIODLLayeredRasterHandler layered(&receiver, art_, layers_.data(), layers_.size());
    // Any layer at all selects the composed image; with none, the art itself is read as a single
    // raster.
    AIODLRasterHandler& handler = layers_.empty() ? plain : layered;
    try {
      handler.Run();  // its result is not passed on
    } catch (...) {
      // A handler's exception ends the image quietly.
    }
    EndRun(ODL_ConsumerAddRef(consumer));
  }
  // Dropping the entry also drops its key list, so the next run numbers its colorants from 1
  // again.
  ClearStack();
}
