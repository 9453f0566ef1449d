// TIFF reader: the input is a TIFF file, opened from memory. Every directory is walked (final
// pages through their components), the tags are fetched, and every line is read as the kind the
// reader selects: runs must stay ordered and inside the line, CT planes are written only within
// the line. An image whose every line reads without an error is read again cut short inside its
// data (one byte before the end of its last strip or tile, and halfway into its data): a cut
// file must never read without an error.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tiff/tiffread.h"

namespace {

struct Memory {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
} g_file;

std::int64_t Open(const char*) { return 1; }
std::int64_t Seek(std::int64_t, std::int64_t offset, int whence) {
  std::int64_t base = whence == 0   ? 0
                      : whence == 1 ? static_cast<std::int64_t>(g_file.position)
                                    : static_cast<std::int64_t>(g_file.size);
  const std::int64_t at = base + offset;
  if (at < 0) return -1;
  g_file.position = static_cast<std::size_t>(at);
  return at;
}
long Read(std::int64_t, void* buffer, long count) {
  if (g_file.position >= g_file.size || count <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), g_file.size - g_file.position);
  std::memcpy(buffer, g_file.data + g_file.position, n);
  g_file.position += n;
  return static_cast<long>(n);
}
void Close(std::int64_t) {}

// Whether every line was read without an error (false when the reading stopped early).
bool ReadLines(TIFFRD* rd) {
  std::int32_t kind = 0;
  if (TIFFRD_select_read_kind(rd, &kind) != 0) return false;
  int inks = 0, cmyk = 0;
  const char** names = nullptr;
  TIFFRD_get_ink_names(rd, &inks, &names, &cmyk);
  std::int32_t count = 0;
  const std::uint8_t *colours = nullptr, *transparencies = nullptr;
  TIFFRD_get_color_table(rd, &count, &colours, &transparencies);
  const std::uint32_t lines = std::min<std::uint32_t>(rd->image_length, 512);
  if (kind == TIFFRD_KIND_LP || kind == TIFFRD_KIND_HC) {
    const std::size_t record = kind == TIFFRD_KIND_HC ? (rd->samples_per_pixel + 4 + 3) / 4 : 1;
    std::vector<std::uint32_t> runs(std::size_t{rd->lp_capacity} * record + 8);
    for (std::uint32_t y = 0; y < lines; ++y) {
      const long n = TIFFRD_get_lp_line(rd, runs.data());
      if (n < 0) return false;
      if (kind == TIFFRD_KIND_LP && !rd->palette_as_lp && rd->compression != 32896) {
        if (n > static_cast<long>(rd->lp_capacity) || (n & 1)) std::abort();
        for (long i = 0; i < n; ++i)
          if (runs[i] > rd->image_width || (i > 0 && runs[i] < runs[i - 1])) std::abort();
      }
    }
  } else if (kind == TIFFRD_KIND_CT) {
    if (rd->image_width > (1u << 16)) return false;  // keeps the fuzzer's memory small
    std::vector<std::vector<std::uint8_t>> planes(TIFFRD_MAX_CHANNELS, std::vector<std::uint8_t>(rd->image_width));
    std::uint8_t* ptrs[TIFFRD_MAX_CHANNELS];
    for (int k = 0; k < TIFFRD_MAX_CHANNELS; ++k) ptrs[k] = planes[k].data();
    for (std::uint32_t y = 0; y < lines; ++y)
      if (TIFFRD_get_ct_line(rd, ptrs, 1, static_cast<int>(std::min<std::uint32_t>(rd->samples_per_pixel, 32)), 1) <
              0 ||
          rd->error_flag)
        return false;
  } else {
    return false;
  }
  return lines == rd->image_length && rd->error_flag == 0;
}

TIFFRD_params MemoryParams(int verbosity) {
  TIFFRD_params p;
  std::strcpy(p.file_name, "fuzz.tif");
  p.open = Open;
  p.seek = Seek;
  p.read = Read;
  p.close = Close;
  p.verbosity = verbosity;
  p.info = [](std::uint64_t, TIFFRD*, const char*) {};
  p.error = [](std::uint64_t, TIFFRD*, const char*, int, const char*) {};
  return p;
}

// Where the first directory's pixel data begin and end (0, 0 without any).
void DataExtent(const TIFFRD* rd, std::uint64_t& begin, std::uint64_t& end) {
  const auto& offsets = rd->tiled ? rd->tile_offsets : rd->strip_offsets;
  const auto& counts = rd->tiled ? rd->tile_byte_counts : rd->strip_byte_counts;
  begin = end = 0;
  for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    const std::uint64_t from = offsets[i], to = from + counts[i];
    if (end == 0 || from < begin) begin = from;
    end = std::max(end, to);
  }
}

// A file whose lines all read, cut before 'length': reading it must report an error.
void ExpectCutFails(const std::uint8_t* data, std::size_t length) {
  g_file = Memory{data, length, 0};
  TIFFRD_params p = MemoryParams(0);
  TIFFRD* rd = TIFFRD_open(&p);
  if (!rd) return;
  const bool whole = rd->error_flag == 0 && p.kind != TIFFRD_KIND_FP && ReadLines(rd);
  TIFFRD_close(rd);
  if (whole) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_file = Memory{data, size, 0};
  TIFFRD_params p = MemoryParams(size > 0 && (data[size - 1] & 1) ? 3 : 0);
  TIFFRD* rd = TIFFRD_open(&p);
  if (!rd) return 0;
  for (int tag : {34377, 34675, 700, 273, 320}) {
    int type = 0;
    std::uint32_t count = 0;
    void* values = nullptr;
    if (TIFFRD_get_tag_content(rd, tag, &type, &count, &values) == 0) {
      if (static_cast<std::uint64_t>(count) * TIFFRD_type_size(type) > size * 4 + 64) std::abort();
      std::free(values);
    }
  }
  std::uint32_t offset = 0, length = 0;
  if (TIFFRD_find_photoshop_tag(rd, &offset, &length) == 1 && (offset > size || length > size - offset)) std::abort();
  if (p.kind == TIFFRD_KIND_FP) {
    char name[1024];
    std::int32_t kind;
    double w, h, x, y;
    int orientation;
    for (int i = 0; i < 16 && TIFFRD_next_fp_part(rd, name, &kind, &w, &h, &x, &y, &orientation) == 1; ++i) {
    }
    TIFFRD_close(rd);
    return 0;
  }
  const bool opened = rd->error_flag == 0;
  const bool whole = ReadLines(rd) && opened;
  std::uint64_t begin = 0, end = 0;
  DataExtent(rd, begin, end);
  TIFFRD_close(rd);
  // Every line was read from data that end at 'end': without their last byte, or half of them,
  // the file is damaged, and must read so.
  if (whole && end > begin && end <= size) {
    ExpectCutFails(data, static_cast<std::size_t>(end - 1));
    ExpectCutFails(data, static_cast<std::size_t>(begin + (end - begin) / 2));
  }
  return 0;
}
