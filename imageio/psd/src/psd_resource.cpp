// Photoshop image resources: the walk over the "8BIM" blocks, each resource checked against
// the block before its data are handed out, and the decoded resources.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "psd/psd_file.h"

namespace {

// The top byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would overflow
// an int. The bytes 00 48 00 00 give 0x00480000.
std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// UTF-16BE units as UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(const std::uint8_t* p, std::uint32_t units) {
  // The caller must make sure that 2 * units bytes can be read at p.
  std::string out;
  for (std::uint32_t i = 0; i < units; ++i) {
    std::uint32_t c = Be16(p + 2 * i);
    // A high surrogate in the last unit has no partner to look at; it falls to the branch for
    // unpaired ones.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const std::uint32_t d = Be16(p + 2 * (i + 1));
      if (d >= 0xDC00 && d < 0xE000) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i keeps the low
        // half from being read again as a unit of its own.
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      } else {
        // Only the high unit is replaced; the unit after it is decoded on its own in the next
        // round.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

// The block is not copied, so the file must outlive this object and every data pointer it hands
// out. Without a block the size is 0 and all searches find nothing.
PSD_TResource::PSD_TResource(const PSD_TFile& file) {
  std::uint32_t length = 0;
  block_ = file.ResourceBlock(length);
  blockSize_ = block_ ? length : 0;
}

PSD_TResource::PSD_TResource(const std::uint8_t* data, std::uint32_t size)
    : block_(data), blockSize_(data ? size : 0) {}

// All walks and searches go through this one check. False means the end of the block or a
// malformed resource, and some of the outputs may already be written by then. On success next lies
// beyond at, so a walk that follows it comes to an end.
bool PSD_TResource::At(std::uint32_t at, std::uint16_t& number, std::uint32_t& nameAt, std::uint32_t& dataAt,
                       std::uint32_t& size, std::uint32_t& next) const {
  // Signature, number, the padded name, the size; then the data, padded to even.
  if (!block_ || at > blockSize_ || blockSize_ - at < 12) return false;
  const std::uint8_t* p = block_ + at;
  if (std::memcmp(p, "8BIM", 4) != 0) return false;
  number = Be16(p + 4);
  nameAt = at + 6;
  // The length byte and the text together are padded to an even size: a length of 0 takes 2 bytes,
  // 3 takes 4 and 4 takes 6.
  const std::uint32_t nameField = (std::uint32_t{p[6]} / 2) * 2 + 2;
  // Comparing what remains, instead of adding to at, keeps the 32-bit arithmetic from wrapping.
  if (blockSize_ - at - 6 < nameField + 4) return false;
  size = Be32(block_ + nameAt + nameField);
  dataAt = nameAt + nameField + 4;
  // A resource whose data pass the end of the block ends the walk.
  if (size > blockSize_ - dataAt) return false;
  // The sum is made in 64 bits so that it cannot wrap. Data of 5 bytes take 6; if the last
  // resource lacks its padding byte, next is held at the end of the block.
  const std::uint64_t end = std::uint64_t{dataAt} + size + (size & 1);
  next = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, blockSize_));
  return true;
}

std::uint16_t PSD_TResource::Count() {
  // A count of 0 looks the same as not yet counted and leads to a new walk, which is why paths_ is
  // cleared first: without that the paths would be listed twice.
  if (count_ != 0) return count_;
  // One walk counts the resources and lists the paths (2000 to 2998) in block order. A block
  // without the signature ends it with no count, the paths before it staying listed.
  paths_.clear();
  std::uint32_t at = 0, nameAt, dataAt, size, next;
  std::uint16_t number, count = 0;
  // The bound stops the 16-bit count from wrapping to 0.
  while (count < 0xFFFF && At(at, number, nameAt, dataAt, size, next)) {
    ++count;
    if (number >= 2000 && number <= 2998 && paths_.size() < 999) paths_.push_back(number);
    at = next;
  }
  // Tells a wrong signature from the other ways a walk ends. A short tail or a resource longer
  // than the block keeps the count reached so far.
  const bool badSignature =
      block_ && at < blockSize_ && blockSize_ - at >= 4 && std::memcmp(block_ + at, "8BIM", 4) != 0;
  count_ = badSignature ? 0 : count;
  return count_;
}

// Goes on from position_, which moves only on success. The outputs are cleared first, so after the
// last resource the caller sees null and 0 rather than the previous resource.
bool PSD_TResource::GetNext(std::uint16_t& number, const std::uint8_t*& data, std::uint32_t& size, std::string& name) {
  std::uint32_t nameAt, dataAt, next;
  number = 0;
  data = nullptr;
  size = 0;
  name.clear();
  std::uint16_t n;
  std::uint32_t s;
  if (!At(position_, n, nameAt, dataAt, s, next)) return false;
  number = n;
  size = s;
  data = block_ + dataAt;
  name = PSD_CountedString(block_ + nameAt, blockSize_ - nameAt);
  position_ = next;
  return true;
}

bool PSD_TResource::Find(std::uint16_t number, const std::uint8_t*& data, std::uint32_t& size,
                         std::string& name) const {
  LWQ_Trace(PSD_kTraceMask, 4, "PSD_TResource::Find(this=%p,id=%x)\n", static_cast<const void*>(this),
            static_cast<unsigned>(number));
  name.clear();
  data = nullptr;
  size = 0;
  std::uint32_t at = 0, nameAt, dataAt, s, next;
  std::uint16_t n;
  while (At(at, n, nameAt, dataAt, s, next)) {
    // The first resource with the number wins if it occurs twice. The data pointer leads into the
    // block and is not a copy.
    if (n == number) {
      data = block_ + dataAt;
      size = s;
      name = PSD_CountedString(block_ + nameAt, blockSize_ - nameAt);
      return true;
    }
    at = next;
  }
  return false;
}

bool PSD_TResource::Find(const std::string& wanted, const std::uint8_t*& data, std::uint32_t& size) const {
  data = nullptr;
  size = 0;
  std::uint32_t at = 0, nameAt, dataAt, s, next;
  std::uint16_t n;
  // An empty name finds nothing, since otherwise it would match the first resource without a name.
  while (!wanted.empty() && At(at, n, nameAt, dataAt, s, next)) {
    if (PSD_CountedString(block_ + nameAt, blockSize_ - nameAt) == wanted) {
      data = block_ + dataAt;
      size = s;
      return true;
    }
    at = next;
  }
  return false;
}

bool PSD_TResource::ResolutionInfo() {
  const std::uint8_t* p;
  std::uint32_t size;
  std::string name;
  // A missing or short resource leaves the fields at their former values, so the result must be
  // tested before they are used.
  if (!Find(1005, p, size, name) || size < 16) return false;
  HRes = Be32(p);
  HResUnit = Be16(p + 4);
  WidthUnit = Be16(p + 6);
  VRes = Be32(p + 8);
  VResUnit = Be16(p + 12);
  HeightUnit = Be16(p + 14);
  return true;
}

bool PSD_TResource::AlphaPlaneInfo() {
  alphaNames_.clear();
  const std::uint8_t* p;
  std::uint32_t size;
  std::string name;
  // The Unicode names are preferred; the byte strings of 1006 are read only when 1045 is absent.
  // The result says that a resource was found, even if no name could be read from it.
  if (Find(1045, p, size, name)) {
    std::uint32_t at = 0;
    while (size - at >= 4) {
      const std::uint32_t units = Be32(p + at);
      // Dividing the remainder avoids the overflow that 2 * units could have with a huge count.
      if (units > (size - at - 4) / 2) break;  // a name past the resource ends the list
      alphaNames_.push_back(Utf16ToUtf8(p + at + 4, units));
      at += 4 + 2 * units;
    }
    return true;
  }
  if (Find(1006, p, size, name)) {
    std::uint32_t at = 0;
    while (at < size) {
      const std::uint32_t length = p[at];
      if (length + 1 > size - at) break;
      // A length byte of 0 (also the padding some writers count in the resource's size) names
      // no channel: it is passed over.
      if (length == 0) {
        ++at;
        continue;
      }
      alphaNames_.push_back(PSD_CountedString(p + at, size - at));
      at += 1 + length;
    }
    return true;
  }
  return false;
}

bool PSD_TResource::IndexedTransparentColor(std::uint16_t& index) const {
  const std::uint8_t* p;
  std::uint32_t size;
  std::string name;
  if (!Find(1047, p, size, name) || size != 2) return false;
  index = Be16(p);
  return true;
}

bool PSD_TResource::EPSOptions(std::uint8_t& option) const {
  const std::uint8_t* p;
  std::uint32_t size;
  std::string name;
  if (!Find(1021, p, size, name) || size != 8) return false;
  option = p[4];
  return true;
}

bool PSD_TResource::DisplayInfo(std::uint8_t index, PSD_DisplayInfoRecord& record) {
  // The entries are located once: 1007 (14-byte entries), else 1077 (13-byte entries after its
  // version); without either the next call searches again.
  if (!display_) {
    const std::uint8_t* p;
    std::uint32_t size;
    std::string name;
    if (Find(1007, p, size, name)) {
      displayEntry_ = 14;
      // A partial entry at the end does not count: 30 bytes hold 2 entries.
      displayCount_ = size / 14;
    } else if (Find(1077, p, size, name) && size >= 4) {
      displayEntry_ = 13;
      displayCount_ = (size - 4) / 13;
      p += 4;
    } else {
      return false;
    }
    display_ = p;
  }
  if (index >= displayCount_) return false;
  const std::uint8_t* e = display_ + displayEntry_ * index;
  // In an entry the colour space is at 0, four components at 2, the opacity at 10 and the kind at
  // 12. The components are given both as numbers and as their eight raw bytes.
  record.ColorSpace = Be16(e);
  for (int k = 0; k < 4; ++k) record.Components[k] = Be16(e + 2 + 2 * k);
  std::memcpy(record.RawComponents, e + 2, 8);
  record.Opacity = Be16(e + 10);
  record.Kind = e[12];
  return true;
}

bool PSD_TResource::PreviewInfo() {
  const std::uint8_t* p;
  std::uint32_t size;
  std::string name;
  if (!Find(1036, p, size, name) || size < 28) return false;
  PreviewFormat = Be32(p);
  PreviewWidth = Be32(p + 4);
  PreviewHeight = Be32(p + 8);
  PreviewBytesPerRow = Be32(p + 12);
  PreviewCompressedSize = std::min<std::uint32_t>(Be32(p + 20), size - 28);  // the JPEG data lie in the resource
  // The offset counts from the start of the resource block, just past the 28-byte header.
  PreviewJpegOffset = static_cast<std::uint32_t>(p - block_) + 28;
  return true;
}

bool PSD_TResource::VersionInfo(PSD_VersionInfoRecord& record) const {
  const std::uint8_t* p;
  std::uint32_t size;
  std::string name;
  if (!Find(1057, p, size, name) || size < 5) return false;
  record.Version = Be32(p);
  record.HasRealMergedData = p[4];
  std::uint32_t at = 5;
  // Reads one counted UTF-16 string and moves at past it, so the calls must follow the order of
  // the fields. On failure at stays, and the record keeps what was read until then.
  auto unicode = [&](std::string& out) {
    if (size - at < 4) return false;
    const std::uint32_t units = Be32(p + at);
    if (units > (size - at - 4) / 2) return false;
    out = Utf16ToUtf8(p + at + 4, units);
    at += 4 + 2 * units;
    return true;
  };
  if (!unicode(record.WriterName) || !unicode(record.ReaderName) || size - at < 4) return false;
  record.FileVersion = Be32(p + at);
  return true;
}

bool PSD_TResource::TransferFunction(std::uint8_t index, std::uint8_t table[256], bool& override_) const {
  const std::uint8_t* p;
  std::uint32_t size;
  std::string name;
  // The three resources are tried in this order and the first one present is used.
  if (!Find(1016, p, size, name) && !Find(1017, p, size, name) && !Find(1015, p, size, name)) return false;
  if (size < 2 || index >= (size - 2) / 26 || 28u * index + 28 > size) return false;
  // Entries are 28 bytes apart, with the curve first and the override flag in the last two bytes:
  // for index 2 the curve is at 56 and the flag at 82.
  ExpandTransferCurve(p + 28 * index, table);
  override_ = Be16(p + 28 * index + 26) == 1;
  return true;
}

const std::uint8_t* PSD_TResource::Duotone(std::uint32_t& size) const {
  const std::uint8_t* p;
  std::string name;
  return Find(1018, p, size, name) && size >= 2 ? p : nullptr;
}

std::uint16_t PSD_TResource::DuoInkCount() const {
  std::uint32_t size = 0;
  const std::uint8_t* p = Duotone(size);
  if (!p) return 0;
  duotoneLocated_ = true;
  const std::uint16_t n = std::min<std::uint16_t>(Be16(p), 4);
  // The count is at 0, four colours of 10 bytes follow at 2, four names of 64 bytes at 42, and the
  // 28-byte curves at 298. Two inks therefore need 298 + 56 = 354 bytes; with fewer, no ink is
  // reported at all.
  return size >= 298u + 28u * n ? n : 0;  // every ink's curve inside the resource
}

int PSD_TResource::DuoInkColorSpace(std::uint16_t index) const {
  std::uint32_t size = 0;
  const std::uint8_t* p = Duotone(size);
  // p is null only when DuoInkCount gives 0, so the index test also keeps a null pointer from
  // being read. The other ink queries rest on the same test.
  return index < DuoInkCount() ? Be16(p + 2 + 10u * index) : -1;
}

const std::uint8_t* PSD_TResource::DuoInkData(std::uint16_t index) const {
  std::uint32_t size = 0;
  const std::uint8_t* p = Duotone(size);
  return index < DuoInkCount() ? p + 4 + 10u * index : nullptr;
}

std::string PSD_TResource::DuoInkName(std::uint16_t index) const {
  std::uint32_t size = 0;
  const std::uint8_t* p = Duotone(size);
  return index < DuoInkCount() ? PSD_CountedString(p + 42 + 64u * index, 64) : std::string();
}

void PSD_TResource::DuoInkTransfer(std::uint16_t index, std::uint8_t table[256]) const {
  // An index without an ink leaves the caller a table of zeros, not an untouched one.
  std::memset(table, 0, 256);
  std::uint32_t size = 0;
  const std::uint8_t* p = Duotone(size);
  if (index < DuoInkCount()) ExpandTransferCurve(p + 298 + 28u * index, table);
}

bool PSD_TResource::DuotoneInfo(std::uint8_t index, PSD_DuotoneInfoRecord& record) const {
  // The duotone data are located by DuoInkCount (which the other duotone queries call first).
  if (!duotoneLocated_ || index >= DuoInkCount()) return false;
  std::uint32_t size = 0;
  const std::uint8_t* e = Duotone(size) + 2 + 10u * index;
  record.ColorSpace = Be16(e);
  for (int k = 0; k < 4; ++k) record.Components[k] = Be16(e + 2 + 2 * k);
  std::memcpy(record.RawComponents, e + 2, 8);
  return true;
}

std::uint16_t PSD_TResource::PathCount() {
  // Called for its side effect of filling paths_. The list can hold paths even when Count itself
  // gives 0.
  Count();
  return static_cast<std::uint16_t>(paths_.size());
}

int PSD_TResource::PathID(std::uint16_t index) {
  PathCount();
  return index < paths_.size() ? paths_[index] : -1;
}

// Places the cursor that PathNextKnot and PathBounds read from; there is one cursor, so each call
// abandons the path before. pathKnots_ counts all 26-byte records, subpath records included.
bool PSD_TResource::PathInfo(std::uint16_t number, std::string& name) {
  std::uint32_t size;
  path_ = nullptr;
  pathRemaining_ = pathKnots_ = 0;
  if (!Find(number, path_, size, name)) return false;
  pathRemaining_ = size;
  pathKnots_ = size / 26;
  return true;
}

bool PSD_TResource::ClippingPathInfo(std::string& name) {
  path_ = nullptr;
  pathRemaining_ = pathKnots_ = 0;
  name.clear();
  const std::uint8_t* p;
  std::uint32_t size;
  std::string ignored;
  // Resource 2999 holds the clipping path's name, not its number, so the path itself is then
  // searched for by name.
  if (!Find(2999, p, size, ignored) || size == 0) return false;
  name = PSD_CountedString(p, size);
  std::uint32_t pathSize = 0;
  // If no resource has that name the result is false, though name keeps the text read. On success
  // the cursor stands at the clipping path.
  if (!Find(name, path_, pathSize)) {
    path_ = nullptr;
    return false;
  }
  pathRemaining_ = pathSize;
  pathKnots_ = pathSize / 26;
  return true;
}

bool PSD_TResource::PathNextKnot(std::uint8_t raw[26]) {
  // A tail shorter than one record ends the path without being consumed.
  if (!path_ || pathRemaining_ < 26) return false;
  std::memcpy(raw, path_, 26);
  path_ += 26;
  pathRemaining_ -= 26;
  return true;
}

void PSD_DecodeKnot(const std::uint8_t raw[26], PSD_KnotRecord& knot) {
  knot.Selector = Be16(raw);
  // Signed 8.24 fixed point: 0x00800000 is 0.5 and 0xFF800000 is -0.5, a point off the page's top
  // or left edge.
  auto fixed = [&](int at) { return static_cast<std::int32_t>(Be32(raw + at)) / 16777216.0; };
  double* points[3] = {knot.Preceding, knot.Anchor, knot.Leaving};
  for (int k = 0; k < 3; ++k) {
    points[k][1] = fixed(2 + 8 * k);      // vertical first
    points[k][0] = fixed(2 + 8 * k + 4);  // then horizontal
  }
  // The same bytes again as 16-bit words, because a subpath record holds no points: its knot count
  // is Words[0], its operation Words[1] and its fill rule Words[2].
  for (int k = 0; k < 12; ++k) knot.Words[k] = Be16(raw + 2 + 2 * k);
}

namespace {

// Widens [lo, hi] by the extremes of a cubic Bezier coordinate between its ends.
void CubicRange(double p0, double p1, double p2, double p3, double& lo, double& hi) {
  lo = std::min({lo, p0, p3});
  hi = std::max({hi, p0, p3});
  // If the control values rise all the way, or never rise, the coordinate has no turning point
  // inside and the ends already give the range.
  if ((p2 - p1 > 0) == (p1 - p0 > 0) && (p3 - p2 > 0) == (p2 - p1 > 0)) return;
  // The derivative is a + b*t + c*t*t. For 0, 1, 1, 0 that is a = 3, b = -6, c = 0, so t = 0.5 and
  // the coordinate reaches 0.75, well below the handles' 1.
  const double a = 3 * (p1 - p0), b = 6 * (p0 - 2 * p1 + p2), c = 3 * (-p0 + 3 * p1 - 3 * p2 + p3);
  double roots[2];
  int n = 0;
  // Without a square term the quadratic formula would divide by zero, so the linear equation is
  // solved instead.
  if (std::fabs(c) < 1e-30) {
    if (std::fabs(b) > 1e-30) roots[n++] = -a / b;
  } else {
    const double d = b * b - 4 * a * c;
    if (d >= 0) {
      const double s = std::sqrt(d);
      roots[n++] = (-b + s) / (2 * c);
      roots[n++] = (-b - s) / (2 * c);
    }
  }
  for (int i = 0; i < n; ++i) {
    const double t = roots[i];
    // Turning points outside the segment do not count, and the negated form also drops a NaN.
    if (!(t > 0 && t < 1)) continue;
    const double u = 1 - t;
    const double v = u * u * u * p0 + 3 * t * u * u * p1 + 3 * t * t * u * p2 + t * t * t * p3;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

}  // namespace

// Needs PathInfo or ClippingPathInfo first and uses up the cursor, so a second call without them
// gives false. The bounds are page fractions and follow the curves themselves, not their handles.
bool PSD_TResource::PathBounds(double& minV, double& minH, double& maxV, double& maxH) {
  // The limits start inverted so that the first value replaces both; if no curve is met they stay
  // inverted and the result is false.
  minV = minH = 1.7976931348623157e308;
  maxV = maxH = -1.7976931348623157e308;
  if (!path_ || pathRemaining_ == 0) return false;
  std::uint8_t raw[26];
  PSD_KnotRecord knot, first, previous;
  std::uint32_t subpathKnots = 0, index = 0;
  bool closed = false;
  auto curve = [&](const PSD_KnotRecord& from, const PSD_KnotRecord& to) {
    CubicRange(from.Anchor[0], from.Leaving[0], to.Preceding[0], to.Anchor[0], minH, maxH);
    CubicRange(from.Anchor[1], from.Leaving[1], to.Preceding[1], to.Anchor[1], minV, maxV);
  };
  while (PathNextKnot(raw)) {
    PSD_DecodeKnot(raw, knot);
    if (knot.Selector == 0 || knot.Selector == 3) {
      subpathKnots = knot.Words[0];
      closed = knot.Selector == 0;
      index = 0;
    } else if (knot.Selector == 1 || knot.Selector == 2 || knot.Selector == 4 || knot.Selector == 5) {
      if (index == 0)
        first = knot;
      else
        curve(previous, knot);
      // The closing curve is added at the knot that completes the announced number. With a count
      // of 1 it runs from the knot to itself, so the anchor is still included.
      if (closed && index + 1 == subpathKnots) curve(knot, first);
      previous = knot;
      ++index;
    }
  }
  return maxV >= minV && maxH >= minH;
}
