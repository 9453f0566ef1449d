// CT resolution levels: one reduction of a tiled CT file (0 full, 1 half, 2 quarter size) loaded
// into a plain pixel buffer, and the two forms the CT preview loader draws from it: inverted
// 8-bit grey and 32-bit pixels.
#pragma once

#include <cstdint>

struct FDB_FILE;

enum { CTDDB_GREY = 0, CTDDB_INVERTED_GREY = 1, CTDDB_RGB = 3, CTDDB_32BIT = 4 };

struct CTDDB_IMAGE {
  std::uint8_t* pixels;     // the rows, top to bottom
  std::int32_t stride;      // bytes from one row to the next
  std::int32_t lines;       // rows
  std::int32_t width;       // pixels per row
  std::int32_t resolution;  // of the reduction, as the file reports it
  std::int32_t format;      // CTDDB_GREY, CTDDB_RGB, CTDDB_INVERTED_GREY or CTDDB_32BIT
};

// Reduction r of the tiled CT file on the open stream (the stream stays open). The quarter
// reduction's resolution sets a floor: below 13 reduction 2 is loaded, below 25 at least 1.
// Null when the stream is no tiled CT file, is too short for its quarter reduction's samples,
// or a tile cannot be decoded; sizes whose buffers leave 32 bits raise 4397, a failed
// allocation 4197 (module "ctd_db").
CTDDB_IMAGE* CTDDB_load(FDB_FILE* stream, int reduction);
// In place to inverted grey (255 - the grey or red byte; rows without padding).
void CTDDB_to_inverted_grey(CTDDB_IMAGE* image);
// In place to 32-bit pixels 0xFFRRGGBB (white RGB pixels 0, grey v as 0xFF000000 + v * 65793).
void CTDDB_to_32bit(CTDDB_IMAGE* image);
// Frees the pixels and the record and clears the holder.
void CTDDB_free(CTDDB_IMAGE** image);
