// Photoshop image resources: the walk over the "8BIM" blocks, each resource checked against
// the block before its data are handed out, and the decoded resources.
#include <algorithm>
#include <cstring>

#include "psd/psd_file.h"

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// UTF-16BE units as UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(const std::uint8_t* p, std::uint32_t units) {
  std::string out;
  for (std::uint32_t i = 0; i < units; ++i) {
    std::uint32_t c = Be16(p + 2 * i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const std::uint32_t d = Be16(p + 2 * (i + 1));
      if (d >= 0xDC00 && d < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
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

PSD_TResource::PSD_TResource(const PSD_TFile& file) {
  std::uint32_t length = 0;
  block_ = file.ResourceBlock(length);
  blockSize_ = block_ ? length : 0;
}

PSD_TResource::PSD_TResource(const std::uint8_t* data, std::uint32_t size) : block_(data), blockSize_(data ? size : 0) {}

bool PSD_TResource::At(std::uint32_t at, std::uint16_t& number, std::uint32_t& nameAt, std::uint32_t& dataAt,
                       std::uint32_t& size, std::uint32_t& next) const {
  // Signature, number, the padded name, the size; then the data, padded to even.
  if (!block_ || at > blockSize_ || blockSize_ - at < 12) return false;
  const std::uint8_t* p = block_ + at;
  if (std::memcmp(p, "8BIM", 4) != 0) return false;
  number = Be16(p + 4);
  nameAt = at + 6;
  const std::uint32_t nameField = (std::uint32_t{p[6]} / 2) * 2 + 2;
  if (blockSize_ - at - 6 < nameField + 4) return false;
  size = Be32(block_ + nameAt + nameField);
  dataAt = nameAt + nameField + 4;
  // A resource whose data pass the end of the block ends the walk.
  if (size > blockSize_ - dataAt) return false;
  const std::uint64_t end = std::uint64_t{dataAt} + size + (size & 1);
  next = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, blockSize_));
  return true;
}

std::uint16_t PSD_TResource::Count() {
  if (counted_) return count_;
  std::uint32_t at = 0, nameAt, dataAt, size, next;
  std::uint16_t number;
  while (count_ < 0xFFFF && At(at, number, nameAt, dataAt, size, next)) {
    ++count_;
    at = next;
  }
  counted_ = true;
  return count_;
}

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

bool PSD_TResource::Find(std::uint16_t number, const std::uint8_t*& data, std::uint32_t& size, std::string& name) const {
  name.clear();
  data = nullptr;
  size = 0;
  std::uint32_t at = 0, nameAt, dataAt, s, next;
  std::uint16_t n;
  while (At(at, n, nameAt, dataAt, s, next)) {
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
  if (Find(1045, p, size, name)) {
    std::uint32_t at = 0;
    while (size - at >= 4) {
      const std::uint32_t units = Be32(p + at);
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
