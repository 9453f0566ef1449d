#include "libgro/groutils.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "libgro/grodispatch.h"

namespace {

void Report(int line, const char* code, const char* message) {
  gro_report("LIBGRO", "groutils", line, 3, code, message);
}

size_t RecordSize(const GRO_Layout* layout) {
  size_t size = 0;
  for (; layout && layout->count > 0; ++layout)
    size += static_cast<size_t>(layout->count) * static_cast<size_t>(layout->width);
  return size;
}

}  // namespace

int gro_grow_array(int32_t more, int32_t count, int32_t initial, size_t elementSize, void** array,
                   int32_t* capacity) {
  if (*capacity >= static_cast<int64_t>(count) + more) return 1;
  const int64_t step = *capacity == 0 ? (more > initial ? more : initial)
                                      : (more > *capacity / 2 ? more : *capacity / 2);
  const int64_t grown = static_cast<int64_t>(*capacity) + step;
  if (grown > INT32_MAX || static_cast<uint64_t>(grown) > SIZE_MAX / (elementSize ? elementSize : 1)) {
    Report(__LINE__, "NOMEMALL", "Out of memory");
    return 0;
  }
  void* block = std::calloc(static_cast<size_t>(grown), elementSize);
  if (!block) {
    Report(__LINE__, "NOMEMALL", "Out of memory");
    return 0;
  }
  if (*array && count > 0) std::memcpy(block, *array, static_cast<size_t>(count) * elementSize);
  std::free(*array);
  *array = block;
  *capacity = static_cast<int32_t>(grown);
  return 2;
}

int gro_assert(int condition) {
  if (!condition) Report(__LINE__, "ASSERT", "Internal error");
  return condition;
}

int gro_check_format(int condition) {
  if (!condition) Report(__LINE__, "CORRUPT", "Illegal file format");
  return condition;
}

void* gro_malloc(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) Report(__LINE__, "NOMEMALL", "Out of memory");
  return block;
}

void* gro_calloc(size_t count, size_t size) {
  void* block = std::calloc(count ? count : 1, size ? size : 1);
  if (!block) Report(__LINE__, "NOMEMALL", "Out of memory");
  return block;
}

void gro_free(void* block) { std::free(block); }

int gro_read_byte(FILE* stream) {
  const int c = std::fgetc(stream);
  if (c == EOF) {
    Report(__LINE__, "READERR", "File read error");
    return 0;
  }
  return c;
}

int gro_read_u16(FILE* stream) {
  const int lo = std::fgetc(stream);
  if (lo == EOF) {
    Report(__LINE__, "READERR", "File read error");
    return 0;
  }
  const int hi = std::fgetc(stream);
  if (hi == EOF) {
    Report(__LINE__, "READERR", "File read error");
    return lo;
  }
  return lo | (hi << 8);
}

int gro_read_block(FILE* stream, void* buffer, size_t n) {
  if (std::fread(buffer, 1, n, stream) != n) {
    Report(__LINE__, "READERR", "File read error");
    return 0;
  }
  return 1;
}

int gro_read_record(FILE* stream, void* record, size_t fileSize, size_t memorySize,
                    const GRO_Layout* layout) {
  std::memset(record, 0, memorySize);
  const size_t keep = fileSize < memorySize ? fileSize : memorySize;
  if (!gro_read_block(stream, record, keep)) return 0;
  if (fileSize > keep && std::fseek(stream, static_cast<long>(fileSize - keep), SEEK_CUR) != 0) {
    Report(__LINE__, "READERR", "File read error");
    return 0;
  }
  if (layout && RecordSize(layout) <= memorySize) gro_byte_order(record, layout, 1);
  return 1;
}

int gro_write_byte(FILE* stream, int byte) {
  if (std::fputc(byte, stream) == EOF) {
    Report(__LINE__, "WRITEERR", "File write error");
    return 0;
  }
  return 1;
}

int gro_write_u16(FILE* stream, int value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return gro_write_block(stream, b, 2) == 2 ? 2 : 0;
}

size_t gro_write_block(FILE* stream, const void* bytes, size_t n) {
  if (n && std::fwrite(bytes, 1, n, stream) != n) {
    Report(__LINE__, "WRITEERR", "File write error");
    return 0;
  }
  return n;
}

void gro_byte_order(void* records, const GRO_Layout* layout, size_t count) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  auto* p = static_cast<uint8_t*>(records);
  for (size_t r = 0; r < count; ++r)
    for (const GRO_Layout* l = layout; l->count > 0; ++l)
      for (int32_t i = 0; i < l->count; ++i, p += l->width)
        if (l->width == 2 || l->width == 4)
          for (int a = 0, b = l->width - 1; a < b; ++a, --b) std::swap(p[a], p[b]);
#else
  (void)records;
  (void)layout;
  (void)count;  // the file's order is the machine's
#endif
}
