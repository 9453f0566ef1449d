// The raster preview reducer: while a raster image passes line by line, the rows of a small
// preview internal image are written from its lines without a second pass. One-bit input is
// sub-sampled by the step (one-bit preview, mode 1) or averaged over 8 x 8 blocks (8-bit
// preview, mode 2); 8-bit input is scaled per channel by the image zoom (mode 0).
#pragma once

#include <cstdint>
#include <vector>

#include "ZADaduBase/izat.h"

struct ICT_Image;

enum { PREVRED_ZOOM = 0, PREVRED_BITS = 1, PREVRED_BOX = 2 };

struct PREVRED {
  std::int32_t mode;
  ICT_Image* preview;  // borrowed: the caller's image
  std::int32_t preview_height, preview_width, preview_bits;
  // The input description: width, height, bits per sample, combine channel count (not used),
  // channels, the no-combine flag, the order flag of the line writers, the interleave mode.
  std::int32_t width, height, bits, combine, channels, no_combine, order, interleave;
  std::int32_t lines_in, rows_out;
  std::int32_t step;
  std::int32_t set_up;
  std::vector<std::uint8_t> bit_row;
  std::vector<std::uint8_t> block;  // eight input lines per channel
  std::vector<std::uint8_t> out_row;
  std::uint8_t counts[256];
  std::int32_t counts_built;
  std::vector<IZAT_CONTEXT*> zooms;
};

// Clears the record (no-combine flag 1, counters 0).
void PREVRED_init(PREVRED* record);
// Chooses the mode and allocates its buffers; 1 when set up, 0 for a description of sizes below
// 1, a bit depth other than 1 or 8, a preview without pixels, or buffers whose sizes leave 32
// bits or cannot be had.
int PREVRED_setup(PREVRED* record, const std::int32_t description[8], ICT_Image* preview);
// One or more input lines (mode 0) or one line (modes 1, 2) of `count` bytes.
void PREVRED_put_line(PREVRED* record, std::int64_t count, const std::uint8_t* data);
// Mode 1: the preview rows not written are made empty; then every buffer is released.
void PREVRED_finish(PREVRED* record);

// The image reducer's other names: a record cleared, set up over the source description and the
// proxy image, fed a stream of rows and finished.
inline void REDUCER_new(PREVRED* reducer) { PREVRED_init(reducer); }
inline int REDUCER_start(PREVRED* reducer, const std::int32_t description[8], ICT_Image* proxy) {
  return PREVRED_setup(reducer, description, proxy);
}
inline void REDUCER_feed(PREVRED* reducer, std::int64_t length, const std::uint8_t* data) {
  PREVRED_put_line(reducer, length, data);
}
inline void REDUCER_finish(PREVRED* reducer) { PREVRED_finish(reducer); }
