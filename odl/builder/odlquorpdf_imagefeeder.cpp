#include "odlquorpdf_imagefeeder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "geometry/ictio.h"
#include "geometry/prevred.h"
#include "libgro/gro_imagetable.h"
#include "document/grswrite.h"
#include "libgro/ctlp.h"
#include "libgro/gro_ctable.h"
#include "libgro/grofio.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "odlquorpdf_imagefiles.h"
#include "odlquorpdf_utils.h"
#include "reuse/reuse_version.h"

namespace {

constexpr const char* kSource = "odlquorpdf_imagefeeder";
constexpr int32_t kTraceCT = 2;
// The largest unit (one pixel row or line group) a feeder accepts.
constexpr int64_t kMaxUnitBytes = int64_t(1) << 28;

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

// The inks an internal image of the colour mode holds: for an image of its own inks one per
// colour plane (a plane without one gets an empty ink), else none.
PTRA* ImageInks(int32_t level, int32_t colours, PTRA* planeInks) {
  if ((level & ICT_MODEL_MASK) != 1) return nullptr;
  PTRA* inks = PTRA_new(std::max(colours, 1));
  for (int32_t i = 0; i < colours; ++i) {
    const auto* ink = i < PTRA_count(planeInks) ? static_cast<const INK*>(PTRA_get(planeInks, i)) : nullptr;
    PTRA_push(inks, ink ? INK_copy(ink) : INK_create_empty());
  }
  return inks;
}

}  // namespace

// ---------------------------------------------------------------- converter

bool LWQ_ImageConverter::Configure(const LWQ_ImageMode& mode, int32_t planes, int32_t selectedPlane) {
  mode_ = mode;
  planes_ = planes;
  selectedPlane_ = selectedPlane;
  pending_.clear();
  unitsDone_ = 0;
  units_ = 0;
  mapActive_ = false;
  const int32_t b = mode.bits;
  if (mode.rows < 1 || mode.columns < 1 || planes < 1 || !((b >= 1 && b <= 8) || b == 16)) return false;
  if (mode.organisation < ODL_PIXEL_INTERLEAVED || mode.organisation > ODL_PLANE_INTERLEAVED) return false;
  if (mode.dataType < ODL_BASIC || mode.dataType > ODL_RLE_INVERTED) return false;
  rle_ = mode.dataType == ODL_RLE || mode.dataType == ODL_RLE_INVERTED;
  if (rle_ && b != 1) return false;
  const int64_t columns = mode.columns;
  const int64_t lineBits = columns * b;
  const int64_t lineBytes = (lineBits + 7) / 8;
  int64_t inUnit = 0, samples = 0, units = mode.rows;
  const bool onePlaneUnits = mode.organisation == ODL_PLANE_INTERLEAVED || planes == 1 || rle_;
  if (onePlaneUnits) {
    inUnit = lineBytes;
    samples = columns;
    if (planes > 1) units *= planes;
  } else if (mode.organisation == ODL_PIXEL_INTERLEAVED) {
    inUnit = (lineBits * planes + 7) / 8;
    samples = columns * planes;
  } else {
    inUnit = lineBytes * planes;
    samples = columns * planes;
  }
  // 1-bit data stays packed as it came; every other depth gives one byte per sample.
  const int64_t outUnit = b == 1 ? inUnit : samples;
  if (inUnit > kMaxUnitBytes || outUnit > kMaxUnitBytes) return false;
  inUnitBytes_ = static_cast<int32_t>(inUnit);
  outUnitBytes_ = static_cast<int32_t>(outUnit);
  outRowBytes_ = static_cast<int32_t>(b == 1 ? (columns + 7) / 8 : columns);
  samplesPerUnit_ = static_cast<int32_t>(samples);
  units_ = units;
  // The value map of the data type; reduced forms are defined on 8-bit samples, other depths
  // take them as their plain or inverted form.
  int32_t type = mode.dataType;
  if (b != 8 && type == ODL_REDUCED) type = ODL_BASIC;
  if (b != 8 && type == ODL_REDUCED_INVERTED) type = ODL_BASIC_INVERTED;
  for (int v = 0; v < 256; ++v) {
    const int reduced = Round(v * 255.0 / 254.0);
    switch (type) {
      case ODL_BASIC_INVERTED:
      case ODL_RLE_INVERTED:
        map_[v] = static_cast<uint8_t>(255 - v);
        mapActive_ = true;
        break;
      case ODL_REDUCED:
        map_[v] = static_cast<uint8_t>(v == 255 ? 0 : reduced);
        mapActive_ = true;
        break;
      case ODL_REDUCED_INVERTED:
        map_[v] = static_cast<uint8_t>(v == 255 ? 0 : 255 - reduced);
        mapActive_ = true;
        break;
      default:
        map_[v] = static_cast<uint8_t>(v);
        break;
    }
  }
  return true;
}

void LWQ_ImageConverter::InstallLookupTable(const uint8_t table[256]) {
  uint8_t composed[256];
  for (int i = 0; i < 256; ++i) composed[i] = mapActive_ ? table[map_[i]] : table[i];
  std::memcpy(map_, composed, sizeof map_);
  mapActive_ = true;
}

bool LWQ_ImageConverter::AlphaSample(int32_t index) const {
  if (mode_.alpha == ODL_ALPHA_NONE || planes_ < 2) return false;
  if (selectedPlane_ > 0) return selectedPlane_ == planes_;
  if (mode_.organisation == ODL_PIXEL_INTERLEAVED) return index % planes_ == planes_ - 1;
  return index / mode_.columns == planes_ - 1;  // line groups; plane units are decided per unit
}

// The sample at index of the unit as a byte: full-scale expansion of 2 to 7 bits, the high byte
// of 16 bits.
void LWQ_ImageConverter::Sample(const uint8_t* in, int32_t index, uint8_t* out) const {
  const int32_t b = mode_.bits;
  int64_t bit = 0;
  if (mode_.organisation == ODL_LINE_INTERLEAVED && planes_ > 1 && !rle_) {
    const int64_t line = index / mode_.columns, column = index % mode_.columns;
    bit = line * ((int64_t(mode_.columns) * b + 7) / 8) * 8 + column * b;
  } else {
    bit = int64_t(index) * b;
  }
  const uint8_t* p = in + bit / 8;
  if (b == 8 || b == 16) {
    *out = *p;
    return;
  }
  const int shift = static_cast<int>(bit % 8);
  // A sample of up to 7 bits lies within two bytes; the second is read only when it is needed.
  uint32_t window = uint32_t(p[0]) << 8;
  if (shift + b > 8) window |= p[1];
  const uint32_t max = (1u << b) - 1;
  const uint32_t v = (window >> (16 - shift - b)) & max;
  *out = static_cast<uint8_t>((v * 255 + max / 2) / max);
}

void LWQ_ImageConverter::ConvertUnit(const uint8_t* in, int32_t length, Sink sink, void* context) {
  const int64_t unit = unitsDone_++;
  int32_t row = static_cast<int32_t>(unit), plane = -1;
  const bool onePlaneUnits = mode_.organisation == ODL_PLANE_INTERLEAVED || planes_ == 1 || rle_;
  if (onePlaneUnits) {
    if (planes_ > 1 && mode_.organisation == ODL_PLANE_INTERLEAVED) {
      plane = static_cast<int32_t>(unit / mode_.rows);
      row = static_cast<int32_t>(unit % mode_.rows);
    } else if (planes_ > 1) {
      plane = static_cast<int32_t>(unit % planes_);
      row = static_cast<int32_t>(unit / planes_);
    } else {
      plane = 0;
    }
  }
  const bool alphaUnit = onePlaneUnits && mode_.alpha != ODL_ALPHA_NONE && planes_ > 1 &&
                         (selectedPlane_ > 0 ? selectedPlane_ == planes_ : plane == planes_ - 1);
  if (mode_.bits == 8 && !rle_ && (!mapActive_ || alphaUnit)) {
    // Bytes as they are: the sink takes them from where they came.
    sink(context, row, plane, in, outUnitBytes_);
    return;
  }
  if (rle_)
    out_.assign(static_cast<size_t>(outUnitBytes_), 0);
  else
    out_.resize(static_cast<size_t>(outUnitBytes_));
  if (rle_) {
    // Run positions: start, end, start, end ...; a last start without end runs to the row's end.
    const int32_t count = length / 4;
    for (int32_t i = 0; i < count; i += 2) {
      uint32_t s = 0, e = static_cast<uint32_t>(mode_.columns);
      std::memcpy(&s, in + 4 * i, 4);
      if (i + 1 < count) std::memcpy(&e, in + 4 * (i + 1), 4);
      e = std::min<uint32_t>(e, static_cast<uint32_t>(mode_.columns));
      for (uint32_t x = s; x < e; ++x) out_[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
    if (mode_.dataType == ODL_RLE_INVERTED)
      for (auto& v : out_) v = static_cast<uint8_t>(~v);
  } else if (mode_.bits == 1) {
    std::memcpy(out_.data(), in, static_cast<size_t>(outUnitBytes_));
    if (mode_.dataType == ODL_BASIC_INVERTED || mode_.dataType == ODL_REDUCED_INVERTED)
      for (auto& v : out_) v = static_cast<uint8_t>(~v);
  } else if (mode_.bits == 8 && (onePlaneUnits || mode_.alpha == ODL_ALPHA_NONE || planes_ < 2)) {
    for (int32_t i = 0; i < samplesPerUnit_; ++i) out_[static_cast<size_t>(i)] = map_[in[i]];
  } else {
    for (int32_t i = 0; i < samplesPerUnit_; ++i) {
      uint8_t v = 0;
      Sample(in, i, &v);
      const bool alpha = onePlaneUnits ? alphaUnit : AlphaSample(i);
      out_[static_cast<size_t>(i)] = mapActive_ && !alpha ? map_[v] : v;
    }
  }
  sink(context, row, plane, out_.data(), outUnitBytes_);
}

int32_t LWQ_ImageConverter::Feed(const uint8_t* data, int32_t length, Sink sink, void* context) {
  if (!data || length <= 0 || Complete()) return 0;
  if (rle_) {
    // Each block is one row of run positions.
    ConvertUnit(data, length, sink, context);
    return length;
  }
  int32_t used = 0;
  const auto unit = static_cast<size_t>(inUnitBytes_);
  // A unit the previous block left partial is completed first.
  if (!pending_.empty()) {
    const size_t take = std::min(unit - pending_.size(), static_cast<size_t>(length));
    pending_.insert(pending_.end(), data, data + take);
    used += static_cast<int32_t>(take);
    if (pending_.size() < unit) return used;
    // The completed unit stays until the next block: the sink may hold on to its bytes until
    // this call returns.
    whole_.swap(pending_);
    pending_.clear();
    ConvertUnit(whole_.data(), inUnitBytes_, sink, context);
  }
  while (!Complete() && static_cast<size_t>(length - used) >= unit) {
    ConvertUnit(data + used, inUnitBytes_, sink, context);
    used += inUnitBytes_;
  }
  if (!Complete() && used < length) {
    pending_.assign(data + used, data + length);
    used = length;
  }
  return used;
}

void LWQ_ImageConverter::PadToEnd(Sink sink, void* context) {
  if (Complete()) return;
  if (rle_) {
    pending_.clear();
    unitsDone_ = units_;
    return;
  }
  const std::vector<uint8_t> zero(static_cast<size_t>(inUnitBytes_), 0);
  if (!pending_.empty()) Feed(zero.data(), inUnitBytes_ - static_cast<int32_t>(pending_.size()), sink, context);
  while (!Complete()) ConvertUnit(zero.data(), inUnitBytes_, sink, context);
}

// ---------------------------------------------------------------- base feeder

LWQ_ImageFeeder::~LWQ_ImageFeeder() { ReleaseInks(); }

int32_t LWQ_ImageFeeder::Negotiate(const OfferedDataMode*, RequestedDataMode*) { return ODL_RefuseImage; }

bool LWQ_ImageFeeder::Start(const LWQ_ImageMode& mode) {
  mode_ = mode;
  return converter_.Configure(mode, planes_, selectedPlane_);
}

void LWQ_ImageFeeder::Reset() {
  askedPlanes_ = askedOrganisation_ = askedOnce_ = false;
  ReleaseInks();
}

void LWQ_ImageFeeder::SetPlaneInk(int32_t plane, const INK* ink) {
  if (!ink || plane < 0) return;
  if (!inks_) inks_ = PTRA_new(std::max(planes_, 1));
  while (PTRA_count(inks_) <= plane) PTRA_push(inks_, nullptr);
  auto* old = static_cast<INK*>(PTRA_get(inks_, plane));
  if (old) INK_free(&old);
  PTRA_set(inks_, plane, INK_copy(ink));
}

void LWQ_ImageFeeder::ReleaseInks() {
  if (!inks_) return;
  for (int i = 0; i < PTRA_count(inks_); ++i) {
    auto* ink = static_cast<INK*>(PTRA_get(inks_, i));
    if (ink) INK_free(&ink);
  }
  PTRA_delete(&inks_);
}

std::string LWQ_ImageFeeder::Dump() const {
  char line[256];
  std::string s;
  std::snprintf(line, sizeof line, "SIZE     : %8.3f x %8.3f\n", vsize_, hsize_);
  s += line;
  std::snprintf(line, sizeof line, "\tPLANES : %8d X %8d\n", planes_, mode_.bits);
  s += line;
  std::snprintf(line, sizeof line, "\tRESOL  : %8d X %8d\n", mode_.rows, mode_.columns);
  s += line;
  if (PTRA_count(inks_) == 0) return s + "\tNO INKS SET\n";
  for (int i = 0; i < PTRA_count(inks_); ++i) {
    std::snprintf(line, sizeof line, "\t[%d]=", i + 1);
    s += line;
    const auto* ink = static_cast<const INK*>(PTRA_get(inks_, i));
    const char *book = nullptr, *name = nullptr;
    if (ink) INK_get_names(ink, &book, &name);
    s += ink && name ? std::string(name) + "\n" : std::string("NULL-INK\n");
  }
  return s;
}

// ---------------------------------------------------------------- internal feeder

LWQ_ImageFeederInternal::~LWQ_ImageFeederInternal() { ICT_delete(&image_); }

int32_t LWQ_ImageFeederInternal::Negotiate(const OfferedDataMode* offered, RequestedDataMode* requested) {
  if (offered && offered->bitsPerSample == 1 && planes_ > 1 && offered->organisation == ODL_PIXEL_INTERLEAVED &&
      requested) {
    requested->organisation = askedOrganisation_ ? ODL_LINE_INTERLEAVED : ODL_PLANE_INTERLEAVED;
    askedOrganisation_ = true;
    return ODL_RequestDataOrganisationChange;
  }
  return ODL_AcceptImageAsIs;
}

bool LWQ_ImageFeederInternal::Start(const LWQ_ImageMode& mode) {
  if (image_) return false;
  if (!LWQ_ImageFeeder::Start(mode)) return false;
  const bool alpha = mode.alpha != ODL_ALPHA_NONE && planes_ > 1;
  const int32_t colours = ColourPlanes();
  int32_t level = 1;
  if (colours == 1 && !alpha) {
    level = 0;
  } else if (colours == 4 && PTRA_count(inks_) >= 4) {
    level = 4;
    for (int i = 0; i < 4; ++i)
      if (!INK_process_index(static_cast<const INK*>(PTRA_get(inks_, i)), i + 1)) level = 1;
  }
  if (alpha) level |= ICT_MODE_ALPHA;
  // Subsampling to the final resolution when the image is more than half as fine again.
  storedRows_ = mode.rows;
  storedColumns_ = mode.columns;
  subsampling_ = false;
  const double r = finalResolution_;
  auto reduce = [&](int32_t n, double mm, int32_t* stored) {
    if (!(r > 0) || !(mm > 0)) return;
    const double resolution = n * 25.4 / mm;
    if (resolution > 1.5 * r) {
      *stored = std::max(1, Round(n * r / resolution));
      subsampling_ = true;
    }
  };
  reduce(mode.columns, hsize_, &storedColumns_);
  reduce(mode.rows, vsize_, &storedRows_);
  hfactor_ = double(mode.columns) / storedColumns_;
  vfactor_ = double(mode.rows) / storedRows_;
  rowOfSource_.assign(static_cast<size_t>(mode.rows), -1);
  for (int32_t y = 0; y < storedRows_; ++y) {
    const int32_t src = std::clamp(int32_t(std::ceil((y + 0.5) * vfactor_)) - 1, 0, mode.rows - 1);
    rowOfSource_[static_cast<size_t>(src)] = y;
  }
  sourceColumn_.resize(static_cast<size_t>(storedColumns_));
  for (int32_t x = 0; x < storedColumns_; ++x)
    sourceColumn_[static_cast<size_t>(x)] =
        std::clamp(int32_t(std::ceil((x + 0.5) * hfactor_)) - 1, 0, mode.columns - 1);
  const int32_t bits = mode.bits == 1 ? 1 : 8;
  // An image of its own inks holds one per colour plane: a plane without one gets an empty ink.
  PTRA* inks = ImageInks(level, colours, inks_);
  try {
    image_ = ICT_new(Round(vsize_ * 10000), Round(hsize_ * 10000), 254000, storedRows_, storedColumns_, level, bits,
                     inks, bits == 8 ? 1 : 0, imageType_ == ODL_COPYDOT ? 1 : 0);
  } catch (...) {
    image_ = nullptr;
  }
  for (int i = 0; i < PTRA_count(inks); ++i) {
    auto* ink = static_cast<INK*>(PTRA_get(inks, i));
    if (ink) INK_free(&ink);
  }
  PTRA_delete(&inks);
  if (!image_ || !image_->pixels) {
    ICT_delete(&image_);
    return false;
  }
  image_->premultiplied = mode.alpha == ODL_ALPHA_PREMULTIPLIED ? 1 : 0;
  line_.assign(static_cast<size_t>(bits == 1 ? (storedColumns_ + 7) / 8 : storedColumns_), 0);
  return true;
}

void LWQ_ImageFeederInternal::StorePlaneRow(int32_t row, int32_t plane, const uint8_t* samples, int32_t stride,
                                            int32_t first) {
  if (row < 0 || row >= mode_.rows || plane < 0 || plane >= planes_) return;
  const int32_t y = rowOfSource_[static_cast<size_t>(row)];
  if (y < 0) return;
  if (mode_.bits == 1) {
    std::fill(line_.begin(), line_.end(), 0);
    for (int32_t x = 0; x < storedColumns_; ++x) {
      const int64_t bit = first + int64_t(sourceColumn_[static_cast<size_t>(x)]) * stride;
      if (samples[bit >> 3] & (0x80u >> (bit & 7))) line_[static_cast<size_t>(x >> 3)] |= uint8_t(0x80u >> (x & 7));
    }
    ICT_put_bit_line(image_, line_.data(), y, plane + 1, 0);
  } else {
    for (int32_t x = 0; x < storedColumns_; ++x)
      line_[static_cast<size_t>(x)] = samples[first + int64_t(sourceColumn_[static_cast<size_t>(x)]) * stride];
    ICT_put_byte_line(image_, line_.data(), y, plane + 1, 0);
  }
}

void LWQ_ImageFeederInternal::Store(void* context, int32_t row, int32_t plane, const uint8_t* data, int32_t) {
  auto* self = static_cast<LWQ_ImageFeederInternal*>(context);
  if (plane >= 0) {
    self->StorePlaneRow(row, plane, data, 1, 0);
    return;
  }
  const int32_t planes = self->planes_;
  for (int32_t p = 0; p < planes; ++p) {
    if (self->mode_.organisation == ODL_PIXEL_INTERLEAVED)
      self->StorePlaneRow(row, p, data, planes, p);
    else
      self->StorePlaneRow(row, p, data + int64_t(p) * self->converter_.OutputRowBytes(), 1, 0);
  }
}

int32_t LWQ_ImageFeederInternal::Feed(const uint8_t* data, int32_t length) {
  if (!image_) return 0;
  return converter_.Feed(data, length, &Store, this);
}

int32_t LWQ_ImageFeederInternal::Remaining() {
  if (!image_) return 0;
  return static_cast<int32_t>(std::min<int64_t>(converter_.InputExpected() - converter_.InputReceived(), INT32_MAX));
}

ICT_Image* LWQ_ImageFeederInternal::TakeImage() {
  ICT_Image* image = nullptr;
  // An image whose data ended early is still completed with what arrived.
  if (image_) converter_.PadToEnd(&Store, this);
  if (image_ && converter_.Complete()) std::swap(image, image_);
  ICT_delete(&image_);
  ReleaseInks();
  return image;
}

std::string LWQ_ImageFeederInternal::Dump() const {
  std::string s = LWQ_ImageFeeder::Dump();
  if (subsampling_) {
    char line[128];
    std::snprintf(line, sizeof line, "\tSUBSAM   : %8d X %8d\n", storedRows_, storedColumns_);
    s += line;
  }
  return s;
}

// ---------------------------------------------------------------- external feeder

LWQ_TBitmap* LWQ_ImageFeederExternal::TakeBitmap() {
  LWQ_TBitmap* bitmap = bitmap_;
  bitmap_ = nullptr;
  return bitmap;
}

LWQ_ImageFeederExternal::~LWQ_ImageFeederExternal() {
  LWQ_BitmapFree(&bitmap_);
  DropProxy();
  if ((fileKind_ == 1 || fileKind_ == 2) && context_ > 0) {
    const int previous = gro_set_context(-1);
    gro_set_context(context_);
    ct_lp_discard();
    gro_set_context(previous);
  }
  if (context_ > 0) {
    const int previous = gro_set_context(-1);
    gro_free_context(context_);
    if (previous != context_) gro_set_context(previous);
  }
}

void LWQ_ImageFeederExternal::SetFileName(const char* name) { fileName_ = name ? name : ""; }
void LWQ_ImageFeederExternal::SetOpiText(const char* text) {
  opiText_ = text ? std::string(text).substr(0, kODLQUORPDF_OpiTextMax) : std::string();
}

void LWQ_ImageFeederExternal::Reset() {
  LWQ_ImageFeeder::Reset();
  handOver_ = false;
}

int32_t LWQ_ImageFeederExternal::Negotiate(const OfferedDataMode* offered, RequestedDataMode* requested) {
  if (!offered) return ODL_RefuseImage;
  handOver_ = false;
  if (planes_ > 1 && selectedPlane_ > 0 && requested && requested->planesOfInterest && !askedPlanes_) {
    auto* marks = const_cast<uint32_t*>(requested->planesOfInterest);
    for (int32_t i = 0; i < planes_; ++i) marks[i] = i + 1 == selectedPlane_ ? 1 : 0;
    askedPlanes_ = true;
    return ODL_RequestPlanesOfInterest;
  }
  if (offered->bitsPerSample == 1 && planes_ > 1) {
    // Bitmaps of several planes are asked once for planes one after another; whatever arrives
    // then (also plane by plane, which a CT file of bits cannot hold) goes to the internal
    // feeder, which can store it.
    if (!askedOrganisation_ && requested && offered->organisation != ODL_PLANE_INTERLEAVED) {
      askedOrganisation_ = true;
      requested->organisation = ODL_PLANE_INTERLEAVED;
      return ODL_RequestDataOrganisationChange;
    }
    handOver_ = true;
    return ODL_RefuseImage;
  }
  if (offered->bitsPerSample > 1 && planes_ > 1 && offered->organisation == ODL_PLANE_INTERLEAVED) {
    if (!askedOrganisation_ && requested) {
      askedOrganisation_ = true;
      requested->organisation = ODL_PIXEL_INTERLEAVED;
      return ODL_RequestDataOrganisationChange;
    }
    ODLQUORPDF_Error(builder_, "Image Negotiation Failed : %s", "PlaneInterleaved Image");
    return ODL_RefuseImage;
  }
  if (imageType_ == ODL_IMAGE_MASK && offered->bitsPerSample > 1) {
    ODLQUORPDF_Error(builder_, "Image Negotiation Failed : %s", "N-bit ImageMask");
    return ODL_RefuseImage;
  }
  return ODL_AcceptImageAsIs;
}

bool LWQ_ImageFeederExternal::Start(const LWQ_ImageMode& mode) {
  if (fileKind_ != 0) return false;
  if (!LWQ_ImageFeeder::Start(mode)) return false;
  if (bitmapMode_) {
    // Bitmaps for contours: one plane of bits, no file.
    if (mode.bits != 1 || planes_ != 1) return false;
    LWQ_BitmapFree(&bitmap_);
    bitmap_ = LWQ_BitmapNew(0, mode.rows - 1, 0, mode.columns - 1);
    if (!bitmap_) return false;
    fileKind_ = 3;
    return true;
  }
  if (mode.bits != 1 && planes_ > 1 && mode.organisation == ODL_PLANE_INTERLEAVED) return false;
  subsample_ = false;
  outWritten_ = inRow_ = 0;
  const double vin = vsize_ / 25.4, hin = hsize_ / 25.4;
  if (finalResolution_ > 0 && mode.bits != 1 && vin > 0 && hin > 0) {
    const double resolution = std::max(mode.rows / vin, mode.columns / hin);
    if (resolution > 1.5 * finalResolution_) {
      // The final resolution in each direction: a direction below it (an image of unequal
      // resolutions) is sampled up to it.
      outRows_ = std::max(Round(finalResolution_ * vin), 1);
      outColumns_ = std::max(Round(finalResolution_ * hin), 1);
      // Subsampling never makes the image larger than it came: when sampling one direction up
      // would, each direction keeps at most its input size (a far-stretched image would
      // otherwise ask for a raster of billions of samples).
      if (int64_t(outRows_) * outColumns_ > int64_t(mode.rows) * mode.columns) {
        outRows_ = std::min(outRows_, mode.rows);
        outColumns_ = std::min(outColumns_, mode.columns);
      }
      subsample_ = true;
      std::printf("START SUBSAMPLE FINAL : SIZE=%lf x %lf\n\t IN=%d x %d ==> OUT=%d x %d\n", vin, hin, mode.rows,
                  mode.columns, outRows_, outColumns_);
      std::fflush(stdout);
      // Output pixel k takes input pixel trunc(k x step) of pixel-interleaved data, and sample
      // round(k x step) of each plane otherwise (step = input columns / output columns).
      const double step = double(mode.columns) / outColumns_;
      const bool pixels = mode.organisation == ODL_PIXEL_INTERLEAVED;
      columnOf_.resize(static_cast<size_t>(outColumns_));
      for (int32_t k = 0; k < outColumns_; ++k) {
        const double at = k * step;
        const auto c = static_cast<int64_t>(pixels ? std::trunc(at) : std::round(at));
        columnOf_[static_cast<size_t>(k)] = static_cast<int32_t>(std::clamp<int64_t>(c, 0, mode.columns - 1));
      }
    }
  }
  const int previous = gro_set_context(-1);
  if (context_ <= 0 || !gro_context_in_use(context_)) {
    context_ = gro_new_context();
  } else {
    gro_set_context(context_);
  }
  if (context_ <= 0) {
    gro_set_context(previous);
    ODLQUORPDF_Error(builder_, "Can't write %s\n%s", fileName_.c_str(), "no raster context free");
    return false;
  }
  const int32_t columns = OutputColumns();
  errno = 0;
  const int kind = ct_lp_openw(fileName_.c_str(), columns, mode.bits == 1 ? 1 : 8, planes_, 1);
  const int error = errno;
  gro_set_context(previous);
  if (kind <= 0) {
    ODLQUORPDF_Error(builder_, "Can't write %s\n%s", fileName_.c_str(), std::strerror(error ? error : EIO));
    return false;
  }
  fileKind_ = kind;
  DropProxy();
  if (proxyWanted_) StartProxy(mode);
  pixelRow_.assign(static_cast<size_t>(mode.bits == 1 ? converter_.OutputRowBytes() : mode.columns * planes_), 0);
  outRow_.assign(static_cast<size_t>(columns) * static_cast<size_t>(mode.bits == 1 ? 1 : planes_), 0);
  lastRow_.clear();
  lastWritten_ = nullptr;
  lastIsCallers_ = false;
  return true;
}

void LWQ_ImageFeederExternal::WriteRow(const uint8_t* row) {
  const auto bytes = static_cast<int32_t>(mode_.bits == 1 ? converter_.OutputRowBytes() : OutputColumns() * planes_);
  if (ct_lp_write_line(row, bytes) != 0) LWQ_Raise(kSource, __LINE__, 4398);
  lastWritten_ = row;
  lastIsCallers_ = false;
  ++outWritten_;
}

void LWQ_ImageFeederExternal::KeepLastRow() {
  if (!lastIsCallers_) return;
  const auto bytes = static_cast<size_t>(mode_.bits == 1 ? converter_.OutputRowBytes() : OutputColumns() * planes_);
  lastRow_.assign(lastWritten_, lastWritten_ + bytes);
  lastWritten_ = lastRow_.data();
  lastIsCallers_ = false;
}

void LWQ_ImageFeederExternal::EmitSubsampledRow(const uint8_t* pixels) {
  // The output row of the picked samples of one input row (pixel-interleaved, planes each).
  const auto planes = static_cast<size_t>(planes_);
  for (int32_t k = 0; k < outColumns_; ++k)
    std::memcpy(outRow_.data() + size_t(k) * planes, pixels + size_t(columnOf_[size_t(k)]) * planes, planes);
  WriteRow(outRow_.data());
}

void LWQ_ImageFeederExternal::Write(void* context, int32_t row, int32_t plane, const uint8_t* data, int32_t length) {
  auto* self = static_cast<LWQ_ImageFeederExternal*>(context);
  if (self->bitmap_) {
    // The bitmap's bits run from the lowest: each byte is reversed.
    if (row < 0 || row >= self->mode_.rows) return;
    uint8_t* target = self->bitmap_->data + int64_t(row) * self->bitmap_->rowBytes;
    const int32_t n = std::min(length, self->bitmap_->rowBytes);
    for (int32_t i = 0; i < n; ++i) {
      uint8_t v = data[i], r = 0;
      for (int b = 0; b < 8; ++b) r = uint8_t(r | (((v >> b) & 1) << (7 - b)));
      target[i] = r;
    }
    return;
  }
  const int32_t planes = self->planes_, columns = self->mode_.columns;
  uint8_t* const own = self->pixelRow_.data();
  // Colour samples of images with a separate alpha are stored multiplied by their pixel's alpha.
  const bool premultiply =
      self->mode_.alpha == ODL_ALPHA_NORMAL && self->level_ > 16 && planes > 1 && self->mode_.bits != 1;
  // A whole row that needs no change is written from where the converter left it; the others are
  // made in the feeder's row.
  const uint8_t* pixels = own;
  if (self->mode_.bits == 1 || planes == 1 || plane >= 0) {
    if (!premultiply && static_cast<size_t>(length) >= self->pixelRow_.size())
      pixels = data;
    else
      std::memcpy(own, data, std::min<size_t>(static_cast<size_t>(length), self->pixelRow_.size()));
  } else if (self->mode_.organisation == ODL_PIXEL_INTERLEAVED) {
    if (!premultiply)
      pixels = data;
    else
      std::memcpy(own, data, static_cast<size_t>(columns) * static_cast<size_t>(planes));
  } else {
    // A line group becomes one pixel-interleaved row.
    for (int32_t p = 0; p < planes; ++p)
      for (int32_t x = 0; x < columns; ++x) own[int64_t(x) * planes + p] = data[int64_t(p) * columns + x];
  }
  if (premultiply)
    for (int32_t x = 0; x < columns; ++x) {
      uint8_t* px = own + int64_t(x) * planes;
      for (int32_t p = 0; p + 1 < planes; ++p) px[p] = ICT_product(px[p], px[planes - 1]);
    }
  // The proxy is reduced from the full rows as they are stored.
  if (self->proxy_) {
    const auto bytes = self->mode_.bits == 1 ? self->converter_.OutputRowBytes() : columns * planes;
    REDUCER_feed(&self->reducer_, bytes, pixels);
  }
  if (!self->subsample_) {
    self->WriteRow(pixels);
    // A row written from the caller's block is kept before the block goes (Feed).
    self->lastIsCallers_ = pixels != own;
    return;
  }
  // Input row i makes the next output row when (output rows written x input rows) / output rows
  // is below i; rows the input runs out of repeat the last one at the end. Sampled up (fewer
  // input rows than output rows), input row i makes every output row j whose
  // (j x input rows) / output rows is i: one output row per input row would squeeze the image
  // into the top rows and fill the rest with its last row.
  const int32_t i = self->inRow_++;
  // An image of one input row makes its one output row from it: the rule never picks row 0.
  const bool last = i + 1 == self->mode_.rows;
  const bool up = self->outRows_ > self->mode_.rows;
  while (self->outWritten_ < self->outRows_) {
    const int64_t at = int64_t(self->outWritten_) * self->mode_.rows / self->outRows_;
    if (!(up ? at <= i : at < i) && !(last && self->outWritten_ == 0)) break;
    self->EmitSubsampledRow(pixels);
  }
}

int32_t LWQ_ImageFeederExternal::Feed(const uint8_t* data, int32_t length) {
  if (fileKind_ == 0 || !data || length <= 0) return 0;
  const int64_t room = converter_.InputExpected() - converter_.InputReceived();
  if (length > room) {
    ODLQUORPDF_Info(builder_, "%d bytes given too much\n", static_cast<int>(length - room));
    length = static_cast<int32_t>(room);
  }
  const int previous = gro_set_context(-1);
  gro_set_context(context_);
  int32_t used = 0;
  try {
    used = converter_.Feed(data, length, &Write, this);
  } catch (...) {
    KeepLastRow();
    gro_set_context(previous);
    throw;
  }
  KeepLastRow();
  gro_set_context(previous);
  return used;
}

int32_t LWQ_ImageFeederExternal::Remaining() {
  if (fileKind_ == 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(converter_.InputExpected() - converter_.InputReceived(), INT32_MAX));
}

bool LWQ_ImageFeederExternal::Finish() {
  if (fileKind_ == 0) return false;
  if (fileKind_ == 3) {
    fileKind_ = 0;
    ReleaseInks();
    return true;
  }
  const int previous = gro_set_context(-1);
  gro_set_context(context_);
  bool ok = true;
  try {
    // Rows that never arrived repeat the last one written (or are blank), so that the file
    // holds the rows its header gives.
    const int32_t rows = OutputRows();
    if (!lastWritten_) {
      lastRow_.assign(outRow_.size() > pixelRow_.size() ? outRow_.size() : pixelRow_.size(), 0);
      lastWritten_ = lastRow_.data();
    }
    while (outWritten_ < rows) WriteRow(lastWritten_);
  } catch (...) {
    ok = false;
  }
  if (fileKind_ == 2) gro_set_header_key("VERSION", 3);
  if (!opiText_.empty()) {
    // The header's field keeps what fits; the whole text goes into the file's tag table.
    gro_set_header_text("EXTPATH", opiText_.c_str());
    ODLQUORPDF_WriteOpiTag(opiText_);
  }
  gro_set_header_text("descr", quor_version_string());
  gro_set_header_key("LEVEL", level_);
  if (level_ > 15) gro_set_header_key("FLAGS", 512);
  gro_set_header_key("GUPI", 254000);
  gro_set_header_key("COLORS", ColourPlanes());
  gro_set_header_key("NCOLS", OutputColumns());
  gro_set_header_key("NROWS", OutputRows());
  gro_set_header_key("VSIZE", Round(vsize_ * 10000));
  gro_set_header_key("HSIZE", Round(hsize_ * 10000));
  // A finished proxy goes into the file as its preview image: kind 4 for a proxy of a colour
  // mode, 2 for a grey one. A proxy that cannot be stored leaves the file without preview.
  if (ok && proxy_) {
    REDUCER_finish(&reducer_);
    if (ICT_write_to_gro(proxy_)) gro_set_image_type(ICT_get_mode(proxy_) != 0 ? 4 : 2, -1);
  }
  DropProxy();
  // A file of its own inks names them: colour k of its colour table is plane k's ink at 100
  // percent, and the plane inks are the entries of its ink table.
  if (ok && (level_ & 0x0F) == 1) ok = WriteInkTable();
  if (ok) {
    ok = ct_lp_close() == 0;
  } else {
    ct_lp_discard();
  }
  gro_set_context(previous);
  fileKind_ = 0;
  ReleaseInks();
  return ok;
}

bool LWQ_ImageFeederExternal::WriteInkTable() {
  const int32_t colours = ColourPlanes();
  if (colours < 1 || !gro_ct_new_table(colours, 0, colours)) return false;
  for (int32_t k = 0; k < colours; ++k) {
    const auto* ink = k < PTRA_count(inks_) ? static_cast<const INK*>(PTRA_get(inks_, k)) : nullptr;
    if (!GRS_write_ink_entry(k, ink, 1, kGRS_CtInkTable)) return false;
    const GRO_InkShare full{k, 100.0f};
    if (!gro_ct_define_colour(k, &full, 1)) return false;
  }
  return true;
}

void LWQ_ImageFeederExternal::DropProxy() {
  if (!proxy_) return;
  REDUCER_finish(&reducer_);
  ICT_delete(&proxy_);
}

void LWQ_ImageFeederExternal::StartProxy(const LWQ_ImageMode& mode) {
  // No proxy for line-work files of inks, nor for RGB files.
  if (fileKind_ == 1 && level_ != 0) return;
  if (fileKind_ == 2 && (level_ & 0x0F) == 3) return;
  const double vin = vsize_ / 25.4, hin = hsize_ / 25.4;
  if (!(vin > 0) || !(hin > 0)) return;
  const double exact = std::max(mode.rows / vin, mode.columns / hin);
  if (!(exact < 1e9)) return;
  const int32_t resolution = Round(exact);
  int32_t rows = 0, columns = 0;
  if (mode.bits != 1) {
    // Samples of every depth but 1 bit arrive as bytes.
    int32_t ppi = 0;
    if (resolution >= 150)
      ppi = 72;
    else if (resolution >= 72)
      ppi = 35;
    else if ((level_ & 0x0F) == 1)
      ppi = std::min(35, resolution);
    if (ppi <= 0 || double(resolution) / ppi > 100) return;
    rows = Round(ppi * vin);
    columns = Round(ppi * hin);
  } else if (planes_ == 1 && resolution >= 300) {
    rows = mode.rows / 8;
    columns = mode.columns / 8;
  }
  if (rows <= 1 || columns <= 1) return;
  const int32_t level = fileKind_ == 1 ? 0 : level_;
  PTRA* inks = ImageInks(level, ColourPlanes(), inks_);
  try {
    proxy_ = ICT_new(Round(vsize_ * 10000), Round(hsize_ * 10000), 254000, rows, columns, level, 8, inks, 1, 0);
  } catch (...) {
    proxy_ = nullptr;
  }
  if (!proxy_) return;
  // The reducer reads the rows as they are stored: pixel-interleaved bytes, or packed bits.
  REDUCER_new(&reducer_);
  const int32_t description[8] = {
      mode.columns, mode.rows, mode.bits == 1 ? 1 : 8, 0, mode.bits == 1 ? 1 : planes_, 1, 0, 1};
  if (!REDUCER_start(&reducer_, description, proxy_)) ICT_delete(&proxy_);
}

std::string LWQ_ImageFeederExternal::Dump() const {
  std::string s = LWQ_ImageFeeder::Dump();
  if (subsample_) {
    char line[128];
    std::snprintf(line, sizeof line, "\tSUBSAM-F : %8d X %8d\n", outRows_, outColumns_);
    s += line;
  }
  return s;
}
