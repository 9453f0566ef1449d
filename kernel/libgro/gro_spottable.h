// The spot colour table of raster colour tables: the colours of the colour-standards system
// with their internal codes, public numbers (bit 15 set for colours known only by name) and
// names, and the abbreviations tried in a name lookup. The rows are the system's published
// list, which this library does not carry: a site loads them from a table file (explicitly,
// or from the file named by QX_SPOT_TABLE on the first lookup). Without one every spot colour
// is unknown.
//
// Table file: one colour a line, "code number name" (decimal code and number, the name the
// rest of the line, at most 23 characters), or an abbreviation "=ABR full name"; blank lines
// and lines starting with '#' are skipped.
#pragma once

#include <cstdint>

constexpr int kGRO_SpotNameMax = 23;
constexpr int kGRO_SpotMax = 8192;
constexpr int kGRO_SpotAbbreviationsMax = 256;
constexpr uint16_t kGRO_SpotNameOnly = 0x8000;

// Replaces the table with the file's rows; the number of colours, or -1 (table emptied) when
// the file cannot be read or a line is malformed.
int gro_spot_table_load(const char* path);
void gro_spot_table_clear();
int gro_spot_table_size();
// The row at index (0 .. size - 1) in table order: 1 with its code, public number and name (24
// bytes; any output may be null), 0 beyond the table.
int gro_spot_table_row(int index, int32_t* code, int32_t* number, char* name);
// The abbreviation at index (0 .. count - 1) in table order: 1 with its short name and the full
// name it stands for (24 bytes each; either output may be null), 0 beyond the list.
int gro_spot_abbreviation(int index, char* shortName, char* full);
// By internal code: 1 with the name (24 bytes) and the public number, 0 when unknown.
int gro_spot_by_code(int32_t code, char* name, int32_t* number);
// By public number: the internal code with the name (24 bytes); -1 and "???" when unknown.
int32_t gro_spot_by_number(int32_t number, char* name);
// By name (without regard to case, then with a leading abbreviation expanded): the internal
// code, -1 when unknown.
int32_t gro_basic_colour_code(const char* name);
