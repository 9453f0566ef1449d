/*
 * Converts a tag table between memory and its stored form of little-endian descriptors followed by
 * data. Reading takes only the descriptors and records where each block lies in the file; the data
 * itself is not copied. Writing emits the data held in memory and then goes back to fill in the
 * descriptors.
 */
#include "libgro/gro_tagtable.h"

#include <cstring>
#include <new>

#include "libgro/grodispatch.h"

namespace {

int32_t Long(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void PutLong(uint8_t* p, int64_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool gro_tag_table_read(GRO_TagTable& table, const uint8_t* file, size_t fileSize, int64_t position, int64_t length) {
  if (!table.tags.empty()) {
    gro_report("LIBGRO", "gro_tagtable", __LINE__, 3, "ASSERT", "Table not free");
    return false;
  }
  if (length == 0) return true;
  if (position < 0 || length < 0 || position + length > static_cast<int64_t>(fileSize)) {
    gro_trace(1, "Incomplete tag-table");
    return false;
  }
  try {
    table.tags.reserve(static_cast<size_t>(length / 16));
  } catch (const std::bad_alloc&) {
    gro_report("LIBGRO", "gro_tagtable", __LINE__, 4, "NOMEMALL", "Malloc of tag buffer failed");
    return false;
  }
  // A remainder shorter than 16 bytes is ignored: a length of 40 yields two tags.
  for (int64_t at = 0; at + 16 <= length; at += 16) {
    const uint8_t* d = file + position + at;
    GRO_Tag t{};
    t.tag = static_cast<uint16_t>(d[0] | (d[1] << 8));
    t.sub = static_cast<uint16_t>(d[2] | (d[3] << 8));
    // The two top bits are masked off, so the size is never negative.
    t.size = Long(d + 8) & 0x3FFFFFFF;
    // Stored offsets count from the start of the table; in memory they become absolute file
    // positions.
    t.position = position + Long(d + 12);
    if (t.size > 0 && (t.position < 0 || t.position + t.size > static_cast<int64_t>(fileSize))) {
      gro_report("LIBGRO", "gro_tagtable", __LINE__, 3, "CORRUPT", "Tag data outside the file");
      // Drops the tags read so far, so a failed read leaves the table empty.
      gro_tag_table_clear(table);
      return false;
    }
    table.tags.push_back(std::move(t));
  }
  return true;
}

int64_t gro_tag_table_write(GRO_TagTable& table, FILE* stream, int64_t* position) {
  const long start = std::ftell(stream);
  *position = start;
  const size_t count = table.tags.size();
  std::vector<uint8_t> descriptors(count * 16, 0);
  // Zeros hold the place of the descriptors until the data offsets are known.
  if (count && std::fwrite(descriptors.data(), 1, descriptors.size(), stream) != descriptors.size()) return -1;
  // The data begins right after the descriptors: two tags of 10 and 5 bytes get offsets 32 and 42.
  int64_t at = static_cast<int64_t>(count * 16);
  for (size_t i = 0; i < count; ++i) {
    GRO_Tag& t = table.tags[i];
    uint8_t* d = descriptors.data() + i * 16;
    d[0] = static_cast<uint8_t>(t.tag);
    d[1] = static_cast<uint8_t>(t.tag >> 8);
    d[2] = static_cast<uint8_t>(t.sub);
    d[3] = static_cast<uint8_t>(t.sub >> 8);
    // An owned copy is preferred to the caller's data. With neither, the descriptor keeps size and
    // offset 0.
    const void* data = !t.owned.empty() ? t.owned.data() : t.referenced;
    if (t.size > 0 && data) {
      PutLong(d + 8, t.size);
      PutLong(d + 12, at);
      if (std::fwrite(data, 1, static_cast<size_t>(t.size), stream) != static_cast<size_t>(t.size)) return -1;
      at += t.size;
    }
  }
  if (count) {
    // Needs a seekable stream, and leaves it at the end of the file.
    if (std::fseek(stream, start, SEEK_SET) != 0 ||
        std::fwrite(descriptors.data(), 1, descriptors.size(), stream) != descriptors.size() ||
        std::fseek(stream, 0, SEEK_END) != 0)
      return -1;
  }
  return static_cast<int64_t>(count * 16);
}

void gro_tag_table_clear(GRO_TagTable& table) { table.tags.clear(); }
