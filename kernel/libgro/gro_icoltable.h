// Indexed colour tables of GRO drawings: a list of tables, one current, each with its maximum
// intensity, 36-byte ink records and colours as short lists of (ink, intensity) pairs, read on
// first use from the drawing's colour-tables area and written at close. The entry points act
// on the tables of LP and CT files (gro_ctable.h) when the current file is a raster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GRO_ColourPair {
  uint16_t ink;
  uint16_t intensity;
};

// The new table's number, 0 when it could not be added.
int gro_new_colour_table(int32_t maximum);
int gro_select_colour_table(int n);
// 1 when stored; 0 for a failed check (nothing stored).
int gro_define_colour(int32_t colour, const GRO_ColourPair* pairs, int32_t count);
// The number of pairs copied (pairs holds at least the ink count, or 64 for rasters); -1 for
// a colour beyond the table or without a current table.
int32_t gro_get_colour_def(int32_t colour, GRO_ColourPair* pairs);
int gro_define_ink(int32_t ink, int kind, int32_t code, const char* name, int32_t category, int32_t d1, int32_t d2,
                   int32_t d3);
int gro_set_ink_screen(int32_t ink, int32_t value, int32_t angle, int32_t param);
// name: 16 bytes.
int gro_get_ink_def(int32_t ink, int* kind, int32_t* code, char* name, int32_t* category, int32_t* d1, int32_t* d2,
                    int32_t* d3);
int32_t gro_inks_used();
int gro_get_ink_screen(int32_t ink, int32_t* value, int32_t* angle, int32_t* param);
int32_t gro_max_intensity();

// The blocks of the current drawing's tables for a file version, and the reading of one list
// of blocks (count blocks in bytes); the number of tables read (reading stops at the first
// block that does not fit).
void gro_icol_write_blocks(int version, std::vector<uint8_t>& out);
int gro_icol_read_blocks(const uint8_t* bytes, size_t length, int count, int version);
// Open of an input drawing: reads its blocks now; 0 when a block the header counts is broken
// (the blocks before it are kept).
int gro_icol_load_tables();
// Close of the file layer: the blocks of an output drawing go to its colour-tables area; the
// tables of the current file are freed.
int gro_icol_write_tables();
void gro_icol_free_tables();
