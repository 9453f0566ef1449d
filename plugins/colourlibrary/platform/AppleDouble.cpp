/*
 * Keeps the side file of one data file in memory as a list of numbered entries. The constructor
 * works out the side file's name and loads it; the getters and setters then work on entry 8 for
 * the dates and entry 9 for type and creator. Nothing reaches the disk until Save writes the whole
 * list out again, with entries of other numbers carried through unchanged.
 */
#include "AppleDouble.h"

#include <cstring>
#include <string>

#include "platform/os/os.h"

namespace Kelbar {
namespace {

std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
}
void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

int CopyBytes(unsigned char* out, const unsigned char* in, int n) {
  if (n > 0) std::memmove(out, in, std::size_t(n));
  return n;
}
// The buffers must not overlap: done in place, out[0] would be overwritten before the last step
// reads it as in[0].
int CopyBytesReversed(unsigned char* out, const unsigned char* in, int n) {
  for (int i = 0; i < n; ++i) out[i] = in[n - 1 - i];
  return n;
}

AppleDoubleFile::AppleDoubleFile(const FileSpec& dataFile) : data_(dataFile), side_(dataFile) {
  ustring name;
  data_.GetFileName(name);
  side_.ClearName();
  if (!name.empty())
    side_.SetName(u"._" + name);
  else
    side_.Clear();
  Load();
  // Entry 2, the resource fork, is in the list from here on, empty if the side file gave none.
  if (!Find(2)) entries_.push_back(Entry{2, std::make_shared<std::vector<unsigned char>>(), 0});
}

// Reads the whole side file and checks every descriptor against it: a count, offset or length
// that the file does not hold makes the file count as damaged, and it loads as empty.
void AppleDoubleFile::Load() {
  entries_.clear();
  loaded_ = false;
  std::string bytes;
  const std::string path = side_.IsValid() ? side_.GetPathUTF8() : std::string();
  if (path.empty() || !qxos::PathExists(path) || !qxos::ReadWholeFile(path, bytes, kMaxSideFile)) return;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // The fixed header takes 26 bytes: magic 4, version 4, filler 16 and entry count 2.
  if (size < 26 || Be32(p) != kMagic || Be32(p + 4) != kVersion) return;
  const unsigned n = (unsigned(p[24]) << 8) | p[25];
  if (n > kMaxEntries || 26 + 12 * std::size_t(n) > size) return;
  std::vector<Entry> read;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned char* d = p + 26 + 12 * i;
    const std::uint32_t id = Be32(d), offset = Be32(d + 4), length = Be32(d + 8);
    // The sum is taken in 64 bits: in 32 bits, offset 0xFFFFFFF0 plus length 0x20 would wrap to
    // 0x10 and pass. The length must also fit the signed 32-bit field of Entry.
    if (length > 0x7FFFFFFF || std::uint64_t(offset) + length > size) return;
    auto data = std::make_shared<std::vector<unsigned char>>(p + offset, p + offset + length);
    read.push_back(Entry{std::int32_t(id), data, std::int32_t(length)});
  }
  // Reached only once each descriptor has passed, so a bad one leaves entries_ empty and not half
  // filled.
  entries_ = std::move(read);
  loaded_ = true;
}

AppleDoubleFile::Entry* AppleDoubleFile::Find(std::int32_t id) {
  for (auto& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}
const AppleDoubleFile::Entry* AppleDoubleFile::Find(std::int32_t id) const {
  for (const auto& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

bool AppleDoubleFile::GetFileDates(unsigned char out[16]) const {
  const Entry* e = Find(8);
  if (!e || e->length < 16) return false;
  std::memcpy(out, e->data->data(), 16);
  return true;
}

void AppleDoubleFile::SetFileDates(const std::uint32_t dates[4]) {
  Entry* e = Find(8);
  if (e && e->length < 16) {
    e->data = std::make_shared<std::vector<unsigned char>>(16, 0);
    e->length = 16;
  } else if (!e) {
    entries_.push_back(Entry{8, std::make_shared<std::vector<unsigned char>>(16, 0), 16});
    e = &entries_.back();
  }
  for (int i = 0; i < 4; ++i) Put32(e->data->data() + 4 * i, dates[i]);
}

bool AppleDoubleFile::GetFinderTypeCreator(unsigned char out[8]) const {
  const Entry* e = Find(9);
  if (!e || e->length < 8) return false;
  std::memcpy(out, e->data->data(), 8);
  return true;
}

void AppleDoubleFile::SetFinderTypeCreator(std::uint32_t type, std::uint32_t creator) {
  Entry* e = Find(9);
  // An entry shorter than 32 bytes is replaced with zeros. A longer one keeps its bytes past 32,
  // while those after type and creator within the first 32 are cleared below.
  if (e && e->length < 32) {
    e->data = std::make_shared<std::vector<unsigned char>>(32, 0);
    e->length = 32;
  } else if (!e) {
    entries_.push_back(Entry{9, std::make_shared<std::vector<unsigned char>>(32, 0), 32});
    e = &entries_.back();
  } else {
    e->data = std::make_shared<std::vector<unsigned char>>(*e->data);  // shared arrays stay as read
  }
  unsigned char* d = e->data->data();
  Put32(d, type);
  Put32(d + 4, creator);
  std::memset(d + 8, 0, 24);
}

bool AppleDoubleFile::Save() {
  if (!side_.IsValid()) return false;
  std::string out;
  Put32(out, kMagic);
  Put32(out, kVersion);
  out.append(16, '\0');
  out += char((entries_.size() >> 8) & 0xFF);
  out += char(entries_.size() & 0xFF);
  // The data follows the 12-byte descriptors in list order, without gaps. With entry 2 empty and
  // entry 9 of 32 bytes it starts at 26 + 24 = 50; both descriptors then say 50, and the file is
  // 82 bytes long.
  std::uint32_t offset = std::uint32_t(26 + 12 * entries_.size());
  for (const auto& e : entries_) {
    Put32(out, std::uint32_t(e.id));
    Put32(out, offset);
    Put32(out, std::uint32_t(e.length));
    offset += std::uint32_t(e.length);
  }
  for (const auto& e : entries_)
    if (e.length) out.append(reinterpret_cast<const char*>(e.data->data()), std::size_t(e.length));
  return qxos::WriteFileAtomically(side_.GetPathUTF8(), out.data(), out.size());
}

}  // namespace Kelbar
