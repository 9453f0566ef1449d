// The font table of a native file: c_font records carry a number that this table maps to a
// kernel font. Files of VERSION below 6 carry the maker's own-format font number (no table in
// the file); from VERSION 6 on they carry an index into a table of font specifications kept
// in the file (directory entry 7): a 16-byte header (1, count, entry size, 0), per entry the
// name length and its position in the name pool, the pool, zero bytes to a multiple of 4.
// Reading checks every count, length and position against the table's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct GRO_FontEntry {
  int32_t kernelFont;
  int32_t fileFont;  // own-format number (VERSION below 6), else 0
  int32_t namePosition;
  int32_t nameLength;
};

// Open addressing: capacity k keys, s = floor(3k/2) slots (plus 1 when a multiple of 13),
// slot (|key| * 1023) mod s, collisions step 13 slots. Key 0 marks an empty slot.
struct GRO_FontIndex {
  int32_t capacity = 0;  // k
  int32_t used = 0;
  std::vector<int32_t> keys, values;
};

enum { kGRO_FontUnused = 0, kGRO_FontWriting = 1, kGRO_FontReading = 2 };

struct GRO_FontTable {
  int32_t format = 6;
  int mode = kGRO_FontUnused;
  bool everUsed = false;
  std::vector<GRO_FontEntry> entries;  // numbered from 1
  std::string pool;
  GRO_FontIndex index;
};

// Slots of an index of k keys.
int32_t gro_font_index_slots(int32_t k);
// The value of a key, or -1.
int32_t gro_font_index_find(const GRO_FontIndex& index, int32_t key);
void gro_font_index_add(GRO_FontIndex& index, int32_t key, int32_t value);

// Writing: the number the c_font record carries for a kernel font (0 when none).
int32_t gro_font_register(GRO_FontTable& table, int32_t kernelFont, const char* directory, int add);
// Reading: the kernel font of a file's font number.
int32_t gro_font_lookup(GRO_FontTable& table, int32_t fileFont, const char* directory);
// Reads a VERSION 6 table from the file's bytes (offset and length of its directory entry);
// 1, or 0 with a report and an empty table.
int gro_font_table_read(GRO_FontTable& table, const uint8_t* file, size_t fileSize, int64_t offset, int64_t length,
                        const char* directory);
// Writes a VERSION 6 table; the bytes written, or -1 on a write failure.
int64_t gro_font_table_write(GRO_FontTable& table, FILE* stream);
// The table's bytes in memory (what gro_font_table_write writes).
std::vector<uint8_t> gro_font_table_bytes(GRO_FontTable& table);
int gro_font_table_set_format(GRO_FontTable& table, int32_t version);
void gro_font_table_clear(GRO_FontTable& table);
// The name (font specification) of entry n (from 1); empty when none.
std::string gro_font_table_name(const GRO_FontTable& table, int32_t n);

// The table and directory of the current file, and the entry points on it.
void gro_set_font_table(GRO_FontTable* table, const char* directory);
int32_t gro_font_number(int32_t kernelFont, int add);
// Whether the current file can name the font (it is in the table or could be added), leaving
// the table as it is.
bool gro_font_nameable(int32_t kernelFont);
// Whether a file is current (a font table to name fonts in).
bool gro_has_font_table();
int32_t gro_font_of(int32_t fileFont);
