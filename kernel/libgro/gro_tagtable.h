// The tag table of a native file: small blocks of data attached under a tag and sub-tag.
// Files load it at open and write it at close; descriptors of 16 bytes followed by the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct GRO_Tag {
  uint16_t tag;
  uint16_t sub;
  int32_t size;
  int64_t position;  // absolute in the file, for data not in memory
  std::vector<uint8_t> owned;
  const void* referenced;  // data the caller keeps (added without copy)
  bool inMemory;
};

struct GRO_TagTable {
  std::vector<GRO_Tag> tags;
};

// Loads the table of a mapped file; false (with a report) when a descriptor or its data lies
// outside the file.
bool gro_tag_table_read(GRO_TagTable& table, const uint8_t* file, size_t fileSize, int64_t position, int64_t length);
// Writes the table at the stream's position; its descriptor length, or -1 on a write failure.
int64_t gro_tag_table_write(GRO_TagTable& table, FILE* stream, int64_t* position);
void gro_tag_table_clear(GRO_TagTable& table);

// On the current file: the new tag's number (1-based), or -1.
int gro_add_tag(uint16_t tag, uint16_t sub, int32_t size, const void* data, int copy);
// The size of tag number n (tag and sub-tag set), or -1; see grofio.cpp.
int32_t gro_get_tag(int n, uint16_t* tag, uint16_t* sub, void* buffer, int32_t capacity, void** handedOut);
// The records of the current file walked by number (1-based): record index's kind and sub-kind,
// its data copied into data when length holds it; its size, or -1 past the last record.
inline int32_t gro_record(int index, uint16_t* kind, uint16_t* native, void* data, int32_t length) {
  return gro_get_tag(index, kind, native, data, length, nullptr);
}
int gro_find_tag(uint16_t tag);
