// Image requests of the raster-art consumer, the colour analysis of an image into host
// colorants and the raster writer that fills new raster art from the Binary data.
#include "rasterart/odlairast_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "QuorKernelSuites.h"
#include "odl/odl_baseclass.h"
#include "rasterart/odl_airastclass.h"
#include "tidb_inkset.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kModule = "odlairast_image";
// Offer refuses only when the number is greater than this, so requests 0 to 199 are examined, 200
// rounds in all.
constexpr uint32_t kMaxRequests = 199;
constexpr size_t kMaxColorants = 128;
// Bounds both the planes an image may be offered with and, after planes are dropped or added, the
// channels of the raster.
constexpr int32_t kMaxChannels = 32;

// Both comparisons are exact, so "none" or "MASK" does not match; only the process names in
// ProcessIndex ignore case.
bool Is(const AIRASTOImage_TColorant& c, const char* name, const char* type) {
  return c.name == name && c.type == type;
}
bool IsNone(const AIRASTOImage_TColorant& c) { return Is(c, "None", "$technical"); }
bool IsMask(const AIRASTOImage_TColorant& c) { return Is(c, "Mask", "$technical"); }
// 0 for a colorant that is not a process one, else 1 cyan, 2 magenta, 3 yellow, 4 black.
int ProcessIndex(const AIRASTOImage_TColorant& c) {
  // The type must be exactly "process". A process colorant with another name also gives 0, and the
  // colour analysis then registers it as a spot.
  if (c.type != "process") return 0;
  static const char* const names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i)
    if (strcasecmp(c.name.c_str(), names[i]) == 0) return i + 1;
  return 0;
}

// The registered colorants of one image.
struct ColorantSet {
  std::vector<AIRASTOImage_TColorant> colorants;  // tints: the largest seen
  int process[4] = {-1, -1, -1, -1};              // index of cyan, magenta, yellow, black
  std::vector<size_t> none;
  // 255 means no mask colorant. It cannot clash with a real index, since kMaxColorants keeps
  // indices below 128.
  int mask = 255;
  // Grows in step with spots. This order also names the spot channels of the colour space, so it
  // must stay the order in which the planes bring the spots.
  std::vector<std::string> spotNames;  // host names of the spot colorants, in order
  std::vector<size_t> spots;           // their indices
  bool maskOnly = false;

  bool AnyProcess() const { return process[0] >= 0 || process[1] >= 0 || process[2] >= 0 || process[3] >= 0; }
  int ProcessCount() const { return (process[0] >= 0) + (process[1] >= 0) + (process[2] >= 0) + (process[3] >= 0); }
};

// The host name of a spot colorant: the custom colour of the translated book name, else the
// custom colour whose split and joined name matches without regard to case, else the name.
std::string SpotHostName(const AIRASTOImage_TColorant& c) {
  std::string full = c.name;
  const void* block = nullptr;
  const VornInkBookSuite* books = nullptr;
  if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) == kNoErr)
    books = static_cast<const VornInkBookSuite*>(block);
  // Names that already start with "VELMORA " are looked up as they stand. The others go through
  // the book translation, and an empty result keeps the original name.
  if (c.name.rfind("VELMORA ", 0) != 0 && books && books->TranslateBookName) {
    char host[256] = {0};
    books->TranslateBookName(c.type.c_str(), c.name.c_str(), host);
    if (host[0]) full = host;
  }
  std::string found;
  AICustomColorHandle custom = nullptr;
  if (sAICustomColorSuite && sAICustomColorSuite->GetCustomColorByName(ai::UnicodeString(full), &custom) == kNoErr &&
      custom) {
    found = full;
  } else if (sAICustomColorSuite && books && books->TranslateBookName) {
    // Reached only when the direct lookup failed. Each host colour name is split into book and
    // colour, joined again by the same translation and compared; the first match ends the loop,
    // and names that do not split are passed over.
    ASInt32 count = 0;
    if (sAICustomColorSuite->CountCustomColors(&count) != kNoErr) count = 0;
    for (ASInt32 i = 0; i < count && found.empty(); ++i) {
      ai::UnicodeString name;
      if (sAICustomColorSuite->GetNthCustomColor(i, &custom) != kNoErr || !custom ||
          sAICustomColorSuite->GetCustomColorName(custom, name) != kNoErr)
        continue;
      const std::string text = name.as_UTF8();
      char b[256] = {0}, n[256] = {0}, joined[256] = {0};
      if (books->FindBookOfColorPreferNamed(text.c_str(), b, n) != 0) continue;
      books->TranslateBookName(b, n, joined);
      if (strcasecmp(joined, full.c_str()) == 0) found = text;
    }
  }
  // Balances the acquire above, so it has to stay behind the last use of books, and no early
  // return may be added in between.
  if (books) sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
  return found.empty() ? full : found;
}

}  // namespace

// The colorants of colour number n (1 to 64) with their tints as fractions; false when the
// colour cannot be read.
bool AIRASTOImage_ColourColorants(ODL_TBase* base, uint32_t number, std::vector<AIRASTOImage_TColorant>* out) {
  // Cleared first, so nothing of an earlier colour survives. After a false return the list may
  // still hold the colorants read before the failing one.
  out->clear();
  // One element more than the entry limit: the loop below reads colorants[i] before it tests i, so
  // at i == ODL_COLOR_ENTRIES that read still falls inside the array.
  int32_t colorants[ODL_COLOR_ENTRIES + 1];
  double values[ODL_COLOR_ENTRIES + 1];
  if (number < 1 || number > uint32_t(ODL_COLOR_SLOTS)) return false;
  if (!base->GetColorComponents(int32_t(number), colorants, values)) return false;
  for (int32_t i = 0; colorants[i] != 0 && i < ODL_COLOR_ENTRIES; ++i) {
    const char* name = base->GetColorantName(colorants[i]);
    const char* type = base->GetColorantFamily(colorants[i]);
    if (!name || !type) return false;
    // Component values are percentages: 50 becomes a tint of 0.5.
    out->push_back({name, type, values[i] / 100});
  }
  return true;
}

// ------------------------------------------------------------------ raster writer

class AIRASTRasterWriter {
 public:
  AIArtHandle art = nullptr;
  uint32_t rows = 0, columns = 0, sourcePlanes = 0, outputPlanes = 0, row = 0;
  uint32_t bits = 8;  // 8, or 1 for bilevel data: one plane of packed bits
  // Several planes of packed bits arrive as such and are written as 8-bit planes (0 or 255).
  bool expandBits = false;
  // Packed rows are rounded up to whole bytes: 10 columns take 2 bytes at one bit, 10 bytes at
  // eight.
  size_t PlaneBytes() const { return bits == 1 ? (size_t(columns) + 7) / 8 : size_t(columns); }
  size_t SourcePlaneBytes() const { return expandBits ? (size_t(columns) + 7) / 8 : PlaneBytes(); }
  // One row, plane after plane: first the source planes, then room for the zero-filled ones.
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> packed;  // one source row of packed bits, when expanding
  // Bytes of the current row received so far. It lives across calls of Write, so a row may arrive
  // in pieces of any size.
  size_t filled = 0;
  // Follows the buffer as it is after the dropped planes have left: kept source planes first, then
  // the zero-filled ones. ranges has the same order.
  std::vector<int32_t> map;                       // host channel of each kept plane, in buffer order
  std::vector<uint32_t> zeroPlanes;               // buffer planes after the source ones, zero-filled
  std::vector<uint32_t> dropPlanes;               // source planes removed
  std::vector<std::pair<double, double>> ranges;  // per kept plane
  bool identity = true;
  bool failed = false;
  // Set only for a soft mask. ColourMask takes it and clears it, so the rectangle is coloured or
  // disposed of at most once.
  AIArtHandle maskRect = nullptr;

  void Write(int64_t length, const uint8_t* data) {
    // Input is gathered until a whole row of all planes is there. With 100 columns and 4 planes of
    // bytes a row is 400 bytes: a call with 1000 bytes writes two rows and leaves 200 in filled
    // for the next call.
    const size_t rowBytes = SourcePlaneBytes() * sourcePlanes;
    uint8_t* into = expandBits ? packed.data() : buffer.data();
    while (length > 0 && !failed && row < rows) {
      // Data past the rows of the image is cut: it never goes beyond the row buffer.
      const size_t take = std::min<size_t>(size_t(length), rowBytes - filled);
      std::memcpy(into + filled, data, take);
      filled += take;
      data += take;
      length -= int64_t(take);
      if (filled == rowBytes) {
        if (expandBits) ExpandRow();
        FlushRow();
        filled = 0;
      }
    }
  }

 private:
  // The packed source planes become bytes of the row buffer: a set bit is full ink.
  void ExpandRow() {
    // Here bits is 8, so a plane of the target is columns bytes while a source plane stays packed.
    // With 10 columns the steps are 10 and 2 bytes, and pixel 9 is read from byte 1 with mask
    // 0x40.
    const size_t from = SourcePlaneBytes(), plane = PlaneBytes();
    for (uint32_t p = 0; p < sourcePlanes; ++p) {
      const uint8_t* bits = packed.data() + size_t(p) * from;
      uint8_t* bytes = buffer.data() + size_t(p) * plane;
      for (size_t x = 0; x < columns; ++x) bytes[x] = (bits[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    }
  }
  void FlushRow() {
    const size_t plane = PlaneBytes();
    // zeroPlanes holds positions counted before any plane is removed, so the filling has to come
    // before the removal below.
    for (uint32_t z : zeroPlanes) std::memset(buffer.data() + size_t(z) * plane, 0, plane);
    // Dropped planes leave; later planes move down.
    uint32_t total = sourcePlanes + uint32_t(zeroPlanes.size());
    // dropPlanes is ascending and worked through from its end, so a removal never shifts a
    // position still to be handled. Dropping 1 and 3 of five planes moves 4 to 3, then 2 and 3 to
    // 1 and 2, which leaves the old planes 0, 2, 4.
    for (size_t i = dropPlanes.size(); i-- > 0;) {
      const uint32_t p = dropPlanes[i];
      // Source and target overlap when more than one plane moves, hence memmove. For the last
      // plane the length is 0.
      std::memmove(buffer.data() + size_t(p) * plane, buffer.data() + size_t(p + 1) * plane,
                   size_t(total - p - 1) * plane);
      --total;
    }
    // Skipped when every range is 0 to 1, where the bytes already are the result.
    if (!identity)
      for (uint32_t p = 0; p < total && p < ranges.size(); ++p) {
        const double low = ranges[p].first, high = ranges[p].second;
        uint8_t* bytes = buffer.data() + size_t(p) * plane;
        if (bits == 1) {
          // Bilevel planes only take the full ranges: an inverted one flips every bit.
          if (low > high)
            for (size_t x = 0; x < plane; ++x) bytes[x] = uint8_t(~bytes[x]);
          continue;
        }
        for (size_t x = 0; x < plane; ++x) {
          // Byte 0 maps to low and byte 255 to high, in units of 255. Range 0 to 0.5 turns 200
          // into 100; range 1 to 0 turns 200 into 55. Reduced data has a low just under zero, so
          // byte 0 gives -1, which the clamp lifts to 0 before the cast; casting a negative double
          // to uint8_t would be undefined.
          const double v = std::trunc(bytes[x] * (high - low) + low * 255);
          bytes[x] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
      }
    // Position p of the compacted buffer goes to host channel map[p], one call per plane with a
    // tile one row high.
    for (uint32_t p = 0; p < total && p < map.size(); ++p) {
      AITile tile{};
      tile.data = buffer.data() + size_t(p) * plane;
      tile.bounds = AIRect{0, 0, ASInt32(columns), 1};
      tile.rowBytes = ASInt32(plane);
      tile.colBytes = 1;
      tile.planeBytes = ASInt32(plane);
      // The first slice selects the current row over the full width and a single channel of the
      // raster; the second is the matching area of the tile, which starts at row 0 whatever the
      // row of the image.
      const AISlice as{ASInt32(row), 0, ASInt32(row) + 1, ASInt32(columns), map[p], map[p] + 1};
      const AISlice ws{0, 0, 1, ASInt32(columns), 0, 1};
      // A host error ends the image; the art made so far stays for the caller to judge.
      if (!sAIRasterSuite || sAIRasterSuite->SetRasterTile(art, &as, &tile, &ws) != kNoErr) {
        failed = true;
        return;
      }
    }
    ++row;
  }
};

// Placed after the class, so that delete sees the complete type and runs the destructors of its
// vectors.
void AIRASTRasterWriterDelete::operator()(AIRASTRasterWriter* writer) const { delete writer; }

// ------------------------------------------------------------------ requests and pools

namespace {

// One free list for each request type. The vector is allocated once and never deleted, so requests
// handed back during program exit still find it.
template <typename T>
std::vector<T*>& Pool() {
  static auto* pool = new std::vector<T*>;
  return *pool;
}
template <typename T>
T* TakeFromPool(ODL_TAIRAST* consumer) {
  auto& pool = Pool<T>();
  // A reused request still carries the state of its last image, so it is bound to the new consumer
  // and reset before anyone sees it.
  if (!pool.empty()) {
    T* r = pool.back();
    pool.pop_back();
    r->Bind(consumer);
    r->Reset();
    return r;
  }
  return new T(consumer);
}

}  // namespace

AIRASTOImage_TRequest::~AIRASTOImage_TRequest() = default;

void AIRASTOImage_TRequest::Reset() {
  requestBase = instanceBase = 0;
  first_ = current_ = AIRASTOImage_TDescription{};
  // Frees the row buffers only. The writer does not own the art, so a raster already made stays in
  // the document.
  writer_.reset();
  previous_.reset();
}

// Every Examine calls this first: Refuse takes the image name from current_, and
// CreateRasterWriter builds the raster from it.
void AIRASTOImage_TRequest::Remember(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d) {
  if (request == 0 && instance == 0) first_ = d;
  current_ = d;
}

// The format must hold exactly one %s, which receives the image name.
void AIRASTOImage_TRequest::Refuse(const char* format) {
  consumer_->ImageMessage(ODL_LEVEL_ERROR, format, current_.name.c_str());
}

// Nothing is reset here; the writer and its buffers are held until TakeFromPool hands the request
// out again. The caller has to drop its pointer after this call.
void AIRASTOImage_TRequestDeindex::ReturnToPool() { Pool<AIRASTOImage_TRequestDeindex>().push_back(this); }
void AIRASTOImage_TRequestSimplifyColorAndColorants::ReturnToPool() {
  Pool<AIRASTOImage_TRequestSimplifyColorAndColorants>().push_back(this);
}
void AIRASTOImage_TRequestDemultiplyAlpha::ReturnToPool() {
  Pool<AIRASTOImage_TRequestDemultiplyAlpha>().push_back(this);
}
void AIRASTOImage_TRequestDataType::ReturnToPool() { Pool<AIRASTOImage_TRequestDataType>().push_back(this); }

int32_t AIRASTOImage_TRequestDeindex::Examine(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d,
                                              RequestedDataMode* requested) {
  Remember(request, instance, d);
  // The writer expects each row as one plane after the other. Pixel-interleaved samples would be
  // spread over the wrong planes, unless there is just one plane, where both layouts are the same.
  if (d.offered.organisation == ODL_PIXEL_INTERLEAVED && d.planeCount > 1) {
    requested->organisation = ODL_LINE_INTERLEAVED;
    return ODL_RequestDataOrganisationChange;
  }
  // With the limit of 0 that Rebuild sets, any indexed image with at least one bit per sample is
  // sent back. If it is still indexed on a later request, it is refused.
  if (d.type == ODL_INDEXED && d.offered.bitsPerSample > bitLimit) {
    if (request == 0) return ODL_RequestImageTypeChange;
    Refuse("Unable to de-index image.  Image <%s> skipped.");
    return ODL_RefuseImage;
  }
  return ODL_AcceptImageAsIs;
}

void AIRASTOImage_TRequestSimplifyColorAndColorants::Reset() {
  AIRASTOImage_TRequest::Reset();
  askedOne_ = askedSimplify_ = false;
}

int32_t AIRASTOImage_TRequestSimplifyColorAndColorants::Examine(uint32_t request, uint32_t instance,
                                                                const AIRASTOImage_TDescription& d,
                                                                RequestedDataMode*) {
  Remember(request, instance, d);
  // A new image starts with both questions open. Within one image each is asked once, and the same
  // finding afterwards leads to refusal.
  if (request == 0 && instance == 0) askedOne_ = askedSimplify_ = false;
  std::vector<const AIRASTOImage_TColorant*> seen;
  for (const auto& plane : d.planes) {
    // A plane that paints several colorants at once cannot be given to a single host channel.
    if (plane.size() >= 2) {
      if (!askedOne_) {
        askedOne_ = true;
        return ODL_RequestOneColorantPerColor;
      }
      Refuse("Image needs simplification.  Image <%s> skipped.");
      return ODL_RefuseImage;
    }
    // Empty planes and planes of None take no part in the search for duplicates.
    if (plane.empty() || IsNone(plane[0])) continue;
    // Two planes of the same colorant, say Cyan twice, would need the same channel, so the stream
    // is asked to simplify. Name and type must both be equal here. seen points into d.planes,
    // which stays unchanged during the call.
    for (const auto* s : seen)
      if (s->name == plane[0].name && s->type == plane[0].type) {
        if (!askedSimplify_) {
          askedSimplify_ = true;
          return ODL_RequestSimplifyColorantsInColors;
        }
        Refuse("Image needs simplification.  Image <%s> skipped.");
        return ODL_RefuseImage;
      }
    seen.push_back(&plane[0]);
  }
  return ODL_AcceptImageAsIs;
}

int32_t AIRASTOImage_TRequestDemultiplyAlpha::Examine(uint32_t request, uint32_t instance,
                                                      const AIRASTOImage_TDescription& d,
                                                      RequestedDataMode* requested) {
  Remember(request, instance, d);
  // Premultiplying only affects colour samples, so an image that is nothing but alpha is accepted
  // as it is.
  if (d.offered.alpha == ODL_ALPHA_PREMULTIPLIED && d.ColourPlanes() >= 1) {
    if (request == 0) {
      requested->alpha = ODL_ALPHA_NORMAL;
      return ODL_RequestAlphaPlaneChange;
    }
    Refuse("Unable to change alpha type of image.  Image <%s> skipped.");
    return ODL_RefuseImage;
  }
  return ODL_AcceptImageAsIs;
}

int32_t AIRASTOImage_TRequestDataType::Examine(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d,
                                               RequestedDataMode* requested) {
  Remember(request, instance, d);
  // The writer copies bytes straight into rows, so run-length codes would be taken for samples.
  // Inverted and reduced data may pass, as the tint ranges handle them.
  if (d.offered.dataType == ODL_RLE || d.offered.dataType == ODL_RLE_INVERTED) {
    if (request == 0) {
      requested->dataType = ODL_BASIC;
      return ODL_RequestDataTypeChange;
    }
    Refuse("Unable to get the correct data type.  Image <%s> skipped.");
    return ODL_RefuseImage;
  }
  return ODL_AcceptImageAsIs;
}

bool AIRASTOImage_TRequest::BeginOutput(const double raster[6]) {
  // Moving the old writer away leaves writer_ empty. If no new one can be made it stays empty, and
  // Write and ColourMask then do nothing.
  previous_ = std::move(writer_);
  return CreateRasterWriter(raster);
}

void AIRASTOImage_TRequest::Write(int64_t length, const void* data) {
  // A failed writer is left alone here, so the message below appears once per raster however much
  // data still follows.
  if (!writer_ || length <= 0 || !data || writer_->failed) return;
  writer_->Write(length, static_cast<const uint8_t*>(data));
  // The run counts the error, so that a partly written raster never replaces its source.
  if (writer_->failed) consumer_->ImageMessage(ODL_LEVEL_ERROR, "Raster image could not be written.");
}

void AIRASTOImage_TRequest::ColourMask(const std::vector<AIRASTOImage_TColorant>& colorants) {
  // Only a soft mask image has a rectangle to colour; for other images this returns at once.
  if (!writer_ || !writer_->maskRect || !sAIArtSuite) return;
  AIArtHandle rect = writer_->maskRect;
  writer_->maskRect = nullptr;
  if (colorants.size() == 1 && IsNone(colorants[0])) {
    sAIArtSuite->DisposeArt(rect);
    return;
  }
  AIPathStyle style{};
  style.fillPaint = true;
  // The style is zero-initialised, so process inks missing from the list stay at 0.
  style.fill.color.kind = kFourColor;
  for (const auto& c : colorants) {
    if (ProcessIndex(c) == 0 && c.type != "process") {
      AICustomColorHandle custom = nullptr;
      if (sAICustomColorSuite &&
          sAICustomColorSuite->GetCustomColorByName(ai::UnicodeString(SpotHostName(c)), &custom) == kNoErr && custom) {
        style.fill.color.kind = kCustomColor;
        style.fill.color.c.c.color = custom;
        // The host counts tint the other way round: full ink, 1 here, is 0 there, and 0.25 becomes
        // 0.75.
        style.fill.color.c.c.tint = AIReal(1 - c.tint);
        // A fill holds one custom colour, so the first spot the host knows decides the fill and
        // the remaining colorants are ignored. A spot it does not know is skipped.
        break;
      }
      continue;
    }
    const int p = ProcessIndex(c);
    const AIReal t = AIReal(c.tint);
    if (p == 1)
      style.fill.color.c.f.cyan = t;
    else if (p == 2)
      style.fill.color.c.f.magenta = t;
    else if (p == 3)
      style.fill.color.c.f.yellow = t;
    else
      style.fill.color.c.f.black = t;
  }
  if (sAIPathStyleSuite) sAIPathStyleSuite->SetPathStyle(rect, &style);
}

// Works in stages: register the colorants, choose the colour space, plan the planes, create the
// art and, for a mask, its rectangle. The new writer moves into writer_ only at the very end, so
// every false return leaves writer_ without a half-prepared writer.
bool AIRASTOImage_TRequest::CreateRasterWriter(const double raster[6]) {
  const AIRASTOImage_TDescription& d = current_;
  if (!sAIArtSuite || !sAIRasterSuite || !sAIColorSpaceSuite) return false;
  // Colour analysis: one colorant per colour plane, each once.
  ColorantSet set;
  std::vector<int> planeColorant;  // colorant index of each colour plane
  const bool alpha = d.offered.alpha != 0;
  int failure = 0;
  for (const auto& plane : d.planes) {
    if (plane.empty()) {
      failure = 3;
      break;
    }
    if (plane.size() > 1) {
      failure = 1;
      break;
    }
    const AIRASTOImage_TColorant& c = plane[0];
    // Alpha and a Mask plane both go to channel 0, so an image cannot have the two together.
    if (IsMask(c) && alpha) {
      failure = 2;
      break;
    }
    // index equal to the size means not yet registered. Equal names with different types count as
    // the same colorant as long as neither type is a standard book.
    size_t index = set.colorants.size();
    for (size_t i = 0; i < set.colorants.size(); ++i) {
      const auto& k = set.colorants[i];
      if (k.name == c.name &&
          (k.type == c.type || (!TIDB_IsStandardBook(k.type.c_str()) && !TIDB_IsStandardBook(c.type.c_str()))))
        index = i;
    }
    // A colorant that already serves another plane ends the analysis, since two planes cannot fill
    // one channel.
    if (index < set.colorants.size() &&
        std::find(planeColorant.begin(), planeColorant.end(), int(index)) != planeColorant.end()) {
      set.colorants[index].tint = std::max(set.colorants[index].tint, c.tint);
      failure = 1;
      break;
    }
    if (index == set.colorants.size()) {
      if (set.colorants.size() == kMaxColorants) {
        failure = 2;
        break;
      }
      // This only reports; the colorant is still registered below, as a spot.
      if (c.type == "$special")
        consumer_->ImageMessage(ODL_LEVEL_ERROR, "Colorant group <%s> can not be used in DeviceN.", c.name.c_str());
      set.colorants.push_back(c);
      if (const int p = ProcessIndex(c))
        set.process[p - 1] = int(index);
      else if (IsNone(c))
        set.none.push_back(index);
      else if (IsMask(c))
        set.mask = int(index);
      else {
        set.spots.push_back(index);
        set.spotNames.push_back(SpotHostName(c));
      }
    }
    planeColorant.push_back(int(index));
  }
  if (failure) {
    consumer_->ImageMessage(ODL_LEVEL_ERROR, "Failed to correctly determine colorspace for image");
    return false;
  }
  if (d.planes.empty() && !alpha) set.colorants.push_back({"None", "$technical", 1});

  AIRASTRasterWriterPtr writer(new AIRASTRasterWriter);
  // Tint ranges per colorant.
  const int32_t type = d.offered.dataType;
  const bool inverted = type == ODL_BASIC_INVERTED || type == ODL_REDUCED_INVERTED || type == ODL_RLE_INVERTED;
  // Reduced data leaves one value unused. At full tint the range is -1/254 to 1, so byte 1 gives
  // 0, byte 128 gives 127 and byte 255 full ink. Inverted, byte 0 is full ink and byte 254 gives
  // 0.
  const double c = (type == ODL_REDUCED || type == ODL_REDUCED_INVERTED) ? -1.0 / 254 : 0;
  auto rangeOf = [&](double t) { return inverted ? std::make_pair(t, c * t) : std::make_pair(c * t, t); };
  const bool softMask = consumer_->SoftMaskMode();
  if (softMask) {
    // A soft mask needs no inks, so the colour space choice below ends at grey. set.colorants is
    // kept, because the ranges still take their tints from it.
    for (int& p : set.process) p = -1;
    set.spots.clear();
    set.spotNames.clear();
    set.maskOnly = true;
  }
  // The host colour space.
  const bool hasMaskPlane = set.mask != 255;
  ASInt16 code = 0;
  const int processCount = set.ProcessCount();
  // Magenta alone gives a separation, Cyan with Black gives CMYK, and any spot, even a single one,
  // gives an N-channel space.
  if (!set.AnyProcess() && set.spots.empty()) {
    if (!(alpha || hasMaskPlane || set.maskOnly)) return false;  // 'nCol': nothing to write
    code = kGrayColorSpace;
  } else if (processCount == 1 && set.spots.empty()) {
    code = kSeparationColorSpace;
  } else if (set.spots.empty()) {
    code = kCMYKColorSpace;
  } else {
    code = kNChannelColorSpace;
  }
  // The alpha flag lies outside the low four bits, which is why the space itself is always
  // compared through code & 0x0F.
  if (alpha || hasMaskPlane) code = ASInt16(code | kColorSpaceHasAlpha);
  const bool oneProcess = (code & 0x0F) == kSeparationColorSpace;
  // Output planes, the plane map and the planes dropped or zero-filled.
  const uint32_t planes = d.planeCount;
  // Channel 0 belongs to alpha or the mask plane when there is one, and the colour channels then
  // start at 1.
  const uint32_t first = (alpha || hasMaskPlane) ? 1 : 0;
  const uint32_t processBase = first;
  // Process inks take four channels even if only some are present, and spots follow. Planes Cyan,
  // Black, one spot and alpha give a sourceMap of 1, 4, 5, 0; channels 2 and 3, Magenta and
  // Yellow, are zero-filled, which makes 6 output planes.
  const uint32_t spotBase = first + (set.AnyProcess() && !oneProcess ? 4 : 0);
  // -1 marks a plane without a channel; those still at -1 after the loop are dropped.
  std::vector<int32_t> sourceMap(planes, -1);
  uint32_t spotNumber = 0;
  for (uint32_t p = 0; p < d.ColourPlanes(); ++p) {
    const int k = planeColorant[p];
    if (softMask) {
      sourceMap[p] = int32_t(first);  // the grey plane of the mask
      continue;
    }
    if (k == set.mask) {
      sourceMap[p] = 0;
      continue;
    }
    if (std::find(set.none.begin(), set.none.end(), size_t(k)) != set.none.end()) continue;  // dropped
    const int pi = ProcessIndex(set.colorants[size_t(k)]);
    if (pi)
      sourceMap[p] = int32_t(oneProcess ? processBase : processBase + uint32_t(pi - 1));
    else
      sourceMap[p] = int32_t(spotBase + spotNumber++);
  }
  // Alpha is the last source plane, behind all colour planes.
  if (alpha) sourceMap[planes - 1] = 0;
  for (uint32_t p = 0; p < planes; ++p)
    if (sourceMap[p] < 0) writer->dropPlanes.push_back(p);
  std::vector<int32_t> zeroMap;
  if (!softMask && set.AnyProcess() && processCount < 4 && !oneProcess)
    for (int i = 0; i < 4; ++i)
      if (set.process[i] < 0) zeroMap.push_back(int32_t(processBase + uint32_t(i)));
  const uint32_t output = planes - uint32_t(writer->dropPlanes.size()) + uint32_t(zeroMap.size());
  // Builds map and ranges in the order in which FlushRow finds the planes after removal: kept
  // source planes ascending, then the zero-filled ones in the loop below. Changing one order
  // without the other would send ink to wrong channels.
  for (uint32_t p = 0; p < planes; ++p)
    if (sourceMap[p] >= 0) {
      writer->map.push_back(sourceMap[p]);
      // The alpha plane keeps its values whatever the data type of the colour planes.
      const bool colour = p < d.ColourPlanes();
      writer->ranges.push_back(colour ? rangeOf(set.colorants[size_t(planeColorant[p])].tint)
                                      : std::make_pair(0.0, 1.0));
    }
  for (size_t z = 0; z < zeroMap.size(); ++z) {
    // Numbered behind all source planes, dropped ones included, as FlushRow fills these planes
    // before it removes any.
    writer->zeroPlanes.push_back(planes + uint32_t(z));
    writer->map.push_back(zeroMap[z]);
    writer->ranges.push_back({0, 1});
  }
  for (const auto& r : writer->ranges)
    if (r.first != 0 || r.second != 1) writer->identity = false;
  // A single plane that is alpha or a soft mask is the grey of an opacity mask (below).
  if ((alpha || softMask) && output == 1) code = kGrayColorSpace;
  // A map entry outside the output planes, or more channels than a raster holds: refused.
  if (output == 0 || output > uint32_t(kMaxChannels)) return false;
  // Each entry is later used as a channel number of the raster in SetRasterTile, so it must lie
  // below the number of output planes.
  for (int32_t m : writer->map)
    if (m < 0 || uint32_t(m) >= output) {
      consumer_->ImageMessage(ODL_LEVEL_ERROR, "Failed to correctly determine colorspace for image");
      return false;
    }
  // Bilevel data is written as it comes when it fills one raster plane over the full tint range
  // (inverted or not); a partial tint cannot be held in one bit. Several planes of bits at full
  // tint are written as 8-bit planes: a raster holds packed bits in one channel only.
  bool bilevel = false, expandBits = false;
  // One black plane of bits at tint 1 stays packed; four process planes of bits are expanded to
  // bytes; one plane at tint 0.5 is neither and is refused below. Reduced data is not full either,
  // as its range does not end at exactly 0.
  if (d.offered.bitsPerSample == 1) {
    bool full = true;
    for (const auto& r : writer->ranges)
      full = full && ((r.first == 0 && r.second == 1) || (r.first == 1 && r.second == 0));
    if (output == 1 && planes == 1 && zeroMap.empty() && writer->dropPlanes.empty() && !alpha && !softMask)
      bilevel = full;
    else
      expandBits = full;
  }
  if (d.offered.bitsPerSample != 8 && !bilevel && !expandBits) {
    consumer_->ImageMessage(ODL_LEVEL_ERROR,
                            "Image <%s> has %u bits per sample; only 8, or 1 at full tint, can be written.",
                            d.name.c_str(), unsigned(d.offered.bitsPerSample));
    return false;
  }
  // The colour space's colorants.
  std::vector<std::string> names;
  // Only separations and N-channel spaces name their colorants; for grey and CMYK the list stays
  // empty.
  if ((code & 0x0F) == kSeparationColorSpace) {
    for (int i = 0; i < 4; ++i)
      if (set.process[i] >= 0) names.push_back(set.colorants[size_t(set.process[i])].name);
  } else if ((code & 0x0F) == kNChannelColorSpace) {
    // The order has to follow the channels chosen above: four process inks, then the spots as
    // their planes came.
    if (set.AnyProcess()) names = {"Cyan", "Magenta", "Yellow", "Black"};
    names.insert(names.end(), set.spotNames.begin(), set.spotNames.end());
  }
  // Process names were recognised without regard to case, so "CYAN" may arrive here; the host is
  // given one fixed spelling.
  for (auto& n : names) {
    if (n.size() == 4 && strcasecmp(n.c_str(), "cyan") == 0) n = "Cyan";
    if (strcasecmp(n.c_str(), "magenta") == 0) n = "Magenta";
    if (strcasecmp(n.c_str(), "yellow") == 0) n = "Yellow";
    if (strcasecmp(n.c_str(), "black") == 0) n = "Black";
  }
  // These point into the strings of names, so names must not change from here until the colour
  // space has been made.
  std::vector<const char*> pointers;
  for (const auto& n : names) pointers.push_back(n.c_str());
  AIColorSpaceHandle space = nullptr;
  // The base space is passed without the alpha flag; the flag goes into the raster record instead.
  if (sAIColorSpaceSuite->NewColorSpace(ASInt16(code & 0x0F), ASInt32(pointers.size()),
                                        pointers.empty() ? nullptr : pointers.data(), &space) != kNoErr)
    return false;
  // The raster art: above the group's first raster or masked path, else at the bottom.
  AIArtHandle group = consumer_->TargetGroup();
  AIArtHandle above = nullptr, child = nullptr;
  if (sAIArtSuite->GetArtFirstChild(group, &child) == kNoErr)
    while (child) {
      ASInt16 t = kUnknownArt;
      sAIArtSuite->GetArtType(child, &t);
      AIMaskRef maskRef = nullptr;
      const bool masked = t == kPathArt && sAIMaskSuite && sAIMaskSuite->GetMask(child, &maskRef) == kNoErr && maskRef;
      // The mask is fetched only to learn whether there is one, and the reference is given back at
      // once, before the loop can be left.
      if (maskRef) sAIMaskSuite->Release(maskRef);
      if (t == kRasterArt || masked) {
        above = child;
        break;
      }
      if (sAIArtSuite->GetArtSibling(child, &child) != kNoErr) break;
    }
  AIArtHandle art = nullptr;
  const AIErr made = above ? sAIArtSuite->NewArt(kRasterArt, kPlaceAbove, above, &art)
                           : sAIArtSuite->NewArt(kRasterArt, kPlaceInsideOnBottom, group, &art);
  bool ok = made == kNoErr && art;
  if (ok && sAIBlendStyleSuite) sAIBlendStyleSuite->SetBlendingMode(art, consumer_->State().gs->blendMode);
  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, ASInt32(d.offered.columns), ASInt32(d.offered.rows)};
  // Six output planes of bytes make 48 bits per pixel; a bilevel raster has 1.
  rec.bitsPerPixel = ASInt16(output * (bilevel ? 1 : 8));
  // The product is formed in 64 bits, so wide images with many channels do not overflow before the
  // division. At 1 bit, 10 columns round up to 2 bytes.
  rec.byteWidth = ASInt32((uint64_t(d.offered.columns) * uint64_t(rec.bitsPerPixel) + 7) / 8);
  rec.colorSpace = code;
  rec.originalColorSpace = 255;
  ok = ok && sAIRasterSuite->SetRasterInfo(art, &rec) == kNoErr &&
       sAIRasterSuite->SetColorSpaceInfo(art, space) == kNoErr;
  // Disposed of before ok is tested, so it is released on failure as well.
  sAIColorSpaceSuite->DisposeColorSpace(space);
  if (!ok) return false;
  const AIRealMatrix matrix{raster[0], raster[1], raster[2], raster[3], raster[4], raster[5]};
  // Alpha (or a soft mask) of one output plane: the raster becomes the opacity mask of a
  // rectangle of its bounds.
  if ((alpha || softMask) && output == 1 && sAIPathSuite && sAIMaskSuite) {
    AIArtHandle rect = nullptr;
    if (sAIArtSuite->NewArt(kPathArt, kPlaceBelow, art, &rect) == kNoErr && rect) {
      const double w = d.offered.columns, h = d.offered.rows;
      const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
      AIPathSegment segments[4]{};
      for (int i = 0; i < 4; ++i) {
        const double x = corners[i][0], y = corners[i][1];
        // The same matrix is later set on the raster, so the rectangle covers its pixels exactly,
        // also when the image is rotated or skewed.
        const AIRealPoint p{AIReal(raster[0] * x + raster[2] * y + raster[4]),
                            AIReal(raster[1] * x + raster[3] * y + raster[5])};
        // Both handles lie on the anchor, which makes the sides straight.
        segments[i].p = segments[i].in = segments[i].out = p;
        segments[i].corner = true;
      }
      sAIPathSuite->SetPathSegmentCount(rect, 4);
      sAIPathSuite->SetPathSegments(rect, 0, 4, segments);
      sAIPathSuite->SetPathClosed(rect, true);
      AIPathStyle style{};
      style.fillPaint = true;
      style.fill.color.kind = kFourColor;
      if (sAIPathStyleSuite) sAIPathStyleSuite->SetPathStyle(rect, &style);
      AIMaskRef mask = nullptr;
      if (sAIMaskSuite->CreateMask(rect) == kNoErr && sAIMaskSuite->GetMask(rect, &mask) == kNoErr && mask) {
        AIArtHandle maskArt = sAIMaskSuite->GetArt(mask);
        // The raster moves from the group into the mask of the rectangle, where its grey values
        // control how much of the rectangle shows.
        if (maskArt) sAIArtSuite->ReorderArt(art, kPlaceInsideOnTop, maskArt);
        // For a soft mask the rectangle is the visible paint and goes on top of the group; for
        // plain alpha it goes to the bottom.
        sAIArtSuite->ReorderArt(rect, softMask ? kPlaceInsideOnTop : kPlaceInsideOnBottom, group);
        sAIMaskSuite->SetClipping(mask, true);
        sAIMaskSuite->Release(mask);
      }
      if (softMask) {
        // The blend mode belongs to what is painted. That is now the rectangle, so the raster
        // inside the mask goes back to mode 0.
        if (sAIBlendStyleSuite) {
          sAIBlendStyleSuite->SetBlendingMode(rect, consumer_->State().gs->blendMode);
          sAIBlendStyleSuite->SetBlendingMode(art, 0);
        }
        // Kept so that ColourMask can give the rectangle its fill later.
        writer->maskRect = rect;
      }
    }
  }
  if (sAIRasterSuite->SetRasterMatrix(art, &matrix) != kNoErr) return false;
  writer->art = art;
  writer->rows = d.offered.rows;
  writer->columns = d.offered.columns;
  writer->sourcePlanes = planes;
  writer->outputPlanes = output;
  // bits, columns and expandBits must be set before the two assigns below, because the plane sizes
  // are computed from them.
  writer->bits = bilevel ? 1 : 8;
  writer->expandBits = expandBits;
  // Sized for the planes before removal. Expanding 4 planes of 10 columns needs 40 bytes here and
  // 8 in packed.
  writer->buffer.assign(size_t(planes + zeroMap.size()) * writer->PlaneBytes(), 0);
  if (expandBits) writer->packed.assign(size_t(planes) * writer->SourcePlaneBytes(), 0);
  writer_ = std::move(writer);
  return true;
}

// ------------------------------------------------------------------ the list

ImageRequestList::~ImageRequestList() { Clear(); }

void ImageRequestList::Clear() {
  for (auto* r : requests_) r->ReturnToPool();
  requests_.clear();
  // The request it pointed to is now in the pool and may be handed to another list.
  current_ = nullptr;
  done_ = false;
}

void ImageRequestList::Rebuild() {
  Clear();
  auto* deindex = TakeFromPool<AIRASTOImage_TRequestDeindex>(consumer_);
  // Set explicitly, as the base Reset does not touch it and a pooled request keeps its old value.
  deindex->bitLimit = 0;
  requests_.push_back(deindex);
  requests_.push_back(TakeFromPool<AIRASTOImage_TRequestSimplifyColorAndColorants>(consumer_));
  requests_.push_back(TakeFromPool<AIRASTOImage_TRequestDemultiplyAlpha>(consumer_));
  // The last request of the list becomes current_ and does the writing, so whichever stands here
  // creates the raster.
  requests_.push_back(TakeFromPool<AIRASTOImage_TRequestDataType>(consumer_));
  for (auto* r : requests_) r->requestBase = r->instanceBase = 0;
}

int32_t ImageRequestList::Examine(uint32_t request, uint32_t instance, const AIRASTOImage_TDescription& d,
                                  RequestedDataMode* requested) {
  // The list is empty after a refusal, so further offers of the same image are refused until a new
  // one starts with request 0 and instance 0.
  if (requests_.empty()) return ODL_RefuseImage;
  int32_t answer = ODL_AcceptImageAsIs;
  for (size_t i = 0; i < requests_.size(); ++i) {
    AIRASTOImage_TRequest* r = requests_[i];
    // Each request sees numbers counted from its own base, held at 0 rather than wrapping below
    // it.
    answer = r->Examine(request - std::min(request, r->requestBase), instance - std::min(instance, r->instanceBase), d,
                        requested);
    if (answer == ODL_RefuseImage) {
      Clear();
      return ODL_RefuseImage;
    }
    if (answer < 0) {
      // The requests behind this one have not had their turn, so this round must not count for
      // them. If the first asks at request 0, the others have base 1 and see the next offer as
      // request 0, and can still ask their own question.
      for (size_t k = i + 1; k < requests_.size(); ++k) ++requests_[k]->requestBase;
      return answer;
    }
  }
  current_ = requests_.back();
  done_ = true;
  return answer;
}

int32_t ImageRequestList::Offer(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                                RequestedDataMode* requested, const ImageHints* hints) {
  // Data written after a refused offer then finds no request and is ignored.
  current_ = nullptr;
  if (consumer_->StopState() != 0 || !offered || !requested || !m) return ODL_RefuseImage;
  AIRASTOImage_TDescription d;
  // The master file name wins over the image name; "unnamed" stands in when both are missing or
  // empty.
  d.name = hints && hints->masterFile && *hints->masterFile ? hints->masterFile : name && *name ? name : "unnamed";
  // Images with an identifier are not written: the consumer keeps no images to refer to.
  if (id != 0) {
    consumer_->ImageMessage(ODL_LEVEL_ERROR, "Image <%s> has an identifier; such images are not supported.",
                            d.name.c_str());
    return ODL_RefuseImage;
  }
  if (type == ODL_IMAGE_MASK) {
    consumer_->ImageMessage(ODL_LEVEL_ERROR, "Can not map this kind of image in uncolored image. Image <%s> skipped.",
                            d.name.c_str());
    return ODL_RefuseImage;
  }
  d.offered = *offered;
  // Requests keep copies of the description beyond this call, while the index array belongs to the
  // caller. The numbers are copied into d.colorIndex instead.
  d.offered.colorIndex = nullptr;
  d.planeCount = planes;
  d.type = type;
  ODL_ConcatMatrix(d.device, m, consumer_->State().gs->ctm);
  if (planes > uint32_t(kMaxChannels)) {
    consumer_->ImageMessage(ODL_LEVEL_ERROR, "Failed to correctly determine colorspace for image");
    return ODL_RefuseImage;
  }
  // The planes of an indexed image hold table indices, not inks, so there are no colorants to look
  // up until it has been de-indexed.
  if (type != ODL_INDEXED && offered->colorIndex) {
    for (uint32_t p = 0; p < d.ColourPlanes(); ++p) {
      const uint32_t number = offered->colorIndex[p];
      d.colorIndex.push_back(number);
      std::vector<AIRASTOImage_TColorant> list;
      bool complete = AIRASTOImage_ColourColorants(consumer_, number, &list);
      bool stop = false;
      // A colorant needs a name; a spot of no known book comes without a type and keeps its
      // whole name.
      for (const auto& c : list)
        if (c.name.empty()) stop = true;
      if (!complete || stop) {
        consumer_->ImageMessage(ODL_LEVEL_ERROR, "Image <%s> has no colorant in its color for plane %d", d.name.c_str(),
                                int(p));
        if (stop) break;
      }
      if (list.empty()) {
        consumer_->ImageMessage(ODL_LEVEL_ERROR, "Image <%s> has no colorant in its color for plane %d", d.name.c_str(),
                                int(p));
        // A plane of None gets no channel, and its data is dropped when the rows are written.
        list.push_back({"None", "$technical", 1});
      }
      d.planes.push_back(std::move(list));
    }
  }
  if (offered->columns == 0 || offered->rows == 0) {
    consumer_->ImageMessage(ODL_LEVEL_WARNING, "Image <%s> has zero columns/rows.", d.name.c_str());
    return ODL_RefuseImage;
  }
  // The determinant is the area of one unit of the image after all transformations; near zero the
  // image collapses to a line or a point. Scales of 1e-7 both ways give 1e-14 and are refused.
  if (std::fabs(d.device[0] * d.device[3] - d.device[1] * d.device[2]) < 1.4210854715202004e-14) {
    consumer_->ImageMessage(ODL_LEVEL_WARNING, "Image <%s> has a too extreme small scaling.", d.name.c_str());
    return ODL_RefuseImage;
  }
  if (request > kMaxRequests) {
    consumer_->ImageMessage(ODL_LEVEL_ERROR, "Too many image requests.  Image <%s> skipped.", d.name.c_str());
    return ODL_RefuseImage;
  }
  // Only the first offer of an image builds the list. Later rounds keep it, since it remembers
  // what has been asked and how the bases have moved.
  if (request == 0 && instance == 0) Rebuild();
  const int32_t answer = Examine(request, instance, d, requested);
  // A negative answer asks the stream for another form of the image. A refusal leaves current_
  // null, so in both cases no raster is made.
  if (answer < 0 || !current_) return answer;
  // The host's raster matrix maps pixels; the stream's image space has its y axis the other
  // way round.
  const double flip[6] = {1, 0, 0, -1, 0, 0};
  double raster[6];
  ODL_ConcatMatrix(raster, flip, d.device);
  if (!current_->BeginOutput(raster)) {
    consumer_->ImageMessage(ODL_LEVEL_ERROR, "Raster image could not be written.");
    // Without a raster the data that may still come has to be ignored, so the request is let go.
    current_ = nullptr;
    return ODL_RefuseImage;
  }
  return answer;
}

void ImageRequestList::Write(int64_t length, const void* data) {
  if (current_) current_->Write(length, data);
}

void ImageRequestList::ColourMask(const std::vector<AIRASTOImage_TColorant>& colorants) {
  // Has to come after an accepted offer and before the next one, because Offer clears current_.
  if (current_) current_->ColourMask(colorants);
}
