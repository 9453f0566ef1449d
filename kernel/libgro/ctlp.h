// The CT/LP file library: opens, reads, writes and closes CT and LP raster images line by
// line on the current file of the current GRO context. Ten image slots; each open image has a
// data layout (mode) fixed at open, options set by name, the file's transfer tables and, for
// CT, the row-offset table. Failures are reported through the library's reporter (facility
// "LIBGRO", module "ctlp").
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kCTLP_Slots = 10;

// Option bits.
enum : unsigned {
  kCTLP_PerformGradation = 0x01,
  kCTLP_Keep255 = 0x02,
  kCTLP_LPDataMode = 0x04,
  kCTLP_Invert = 0x08,
  kCTLP_Map255 = 0x10,
};

// Opens an image for reading: a file by name (named 1, what a const char*) or an internal
// image of the open GRO file (named 0, what an int*). The result is the kind (1 LP, 2 CT, 5 a tiled CT image inside a
// CT file) or -1; out: the row length, bits per sample (8 CT, 1 bi-level LP, the palette's bits for multicolour LP) and
// colours (CT planes, 0 bi-level LP, -COLORS multicolour LP).
int ct_lp_openxr(const void* what, int named, int32_t* rowLength, int32_t* bits, int32_t* colours, int interleave);
// As ct_lp_openxr without the bits; a multicolour LP warns (MCLP) and still opens.
int ct_lp_open(const char* name, int32_t* rowLength, int32_t* colours, int interleave);
int ct_lp_open_internal(int image, int32_t* rowLength, int32_t* colours, int interleave);
// Creates a file (name: 1 LP, 2 CT) or an internal image of the current output file (null
// name: the image's number); -1 on failure. A negative
// row length inverts every byte written. LP when (bits 1 and colours 1) or colours below 0.
int ct_lp_openw(const char* name, int32_t rowLength, int32_t bits, int32_t colours, int interleave);
// 0 delivered, 1 failure or end, -1 a cycle length that differs.
int ct_lp_read_line(void* destination, int32_t bytes);
// 0 taken, -1 failure.
int ct_lp_write_line(const void* data, int32_t bytes);
// 0, or 1 for a failure.
int ct_lp_seek_row(int32_t row);
// Sets (on 1) or clears an option by name; 0.
int ct_lp_option(const char* name, int on);
// 0, or -1 when writing failed.
int ct_lp_close();
// The names the CT file manager reads images by.
inline int ct_lp_open_image(int image, int32_t* rowLength, int32_t* colours, int interleave) {
  return ct_lp_open_internal(image, rowLength, colours, interleave);
}
inline int ct_lp_seek_line(int32_t row) { return ct_lp_seek_row(row); }
inline int ct_lp_set_option(const char* name, int on) { return ct_lp_option(name, on); }
// Closes the current image without finishing it: an image open for writing is dropped and the
// file that was at its name stays as it was; an image open for reading is closed. 0, or -1.
int ct_lp_discard();

// The mode of the image of the current file (tests and callers that branch on the layout);
// 0 when no image is open there.
int ct_lp_mode();
// Bits per palette pixel for a number of colours.
int32_t ct_lp_bits_for_colours(int64_t colours);
