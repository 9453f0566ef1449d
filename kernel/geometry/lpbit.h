// One-bit raster files and preview images: the reader and writer of line-work (one bit per
// pixel) rasters of the native format, row by row, each in a GRO context of its own (the caller's
// context is current again after every call); the writer of a kernel bitmap into a line-work
// file; and the preview builder that subsamples the rows of a one-bit or 8-bit multi-channel
// raster into a small internal image, converting ink channels to display colour on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"

struct ICT_Image;
struct INK;
struct OBJ;

struct LPBIT_reader {
  std::int32_t kind;  // 1 file, 2 internal image
  std::uint8_t header[512];
  std::int32_t context;  // the GRO context of an open file
  const ICT_Image* image;
  std::int32_t next_row;
  std::int32_t rows, columns, vsize, hsize, units;
  std::int32_t row_bytes;
  std::int32_t orientation;  // 1 for FLAGS 0x1000, + 2 for 0x2000, + 4 for 0x4000
  std::vector<std::uint8_t> row;
};

struct LPBIT_writer {
  std::int32_t rows, columns, vsize, hsize, units;
  std::int32_t context;
  std::int32_t embedded;
  std::uint16_t flags;  // 0x1000, 0x2000, 0x4000 orientation; 0x8000 reference point set
  std::int32_t vref, href;
  std::int32_t header_done;
  std::int32_t rows_written;
  std::int32_t failed;
  std::vector<std::uint8_t> row;
  std::string target, temp;  // a separate file: written to temp, renamed over target at the close
};

// A reader of a line-work file (file type 7, header code "H1", level 0); null when the file is
// none, cannot be opened or has another code or level. Header sizes of 0 or less (GUPI, NROWS,
// NCOLS, VSIZE, HSIZE) raise 4397 (module "lpbit") after the file is closed again.
LPBIT_reader* LPBIT_open_file(const char* path);
// Null for a definition with flag 0x100; a reader over its internal image (one-bit, one plane)
// for an internal definition; else LPBIT_open_file on its file name.
LPBIT_reader* LPBIT_open_definition(OBJ* definition);
// A reader over a one-bit internal image of one plane (borrowed; it must outlive the reader).
LPBIT_reader* LPBIT_open_image(const ICT_Image* image);
void LPBIT_get_geometry(const LPBIT_reader* reader, int* rows, int* columns, int* vsize, int* hsize, int* units);
void LPBIT_get_row_info(const LPBIT_reader* reader, int* row_bytes, int* orientation);
// The next row ((NCOLS + 7) / 8 bytes, leftmost pixel in the highest bit) into the buffer; the
// buffer, or null at a read error or past the last row.
std::uint8_t* LPBIT_read_row(LPBIT_reader* reader, std::uint8_t* buffer);
void LPBIT_close_reader(LPBIT_reader** reader);

// A line-work file written through a temporary beside the target, renamed over it when the
// writer closes with every row written; null when it cannot be created.
LPBIT_writer* LPBIT_create_file(const char* path, int rows, int columns, int vsize, int hsize, int units);
// An image inside the native file open in the current GRO context; *status the image slot
// (positive) or the failure (0 or negative).
LPBIT_writer* LPBIT_create_embedded(int* status, int rows, int columns, int vsize, int hsize, int units);
void LPBIT_set_reference(LPBIT_writer* writer, int vref, int href);
// The orientation bits (code 0 to 7: 1 FLAGS 0x1000, 2 0x2000, 4 0x4000) of the rows to come.
void LPBIT_set_orientation(LPBIT_writer* writer, int code);
// One row of ((columns - 1) / 8) + 1 bytes; the row, or null when writing failed.
const std::uint8_t* LPBIT_write_row(LPBIT_writer* writer, const std::uint8_t* row);
// Closes the image: 1 when every row went out and the file is in place, else 0 (a separate
// file leaves the target as it was).
int LPBIT_close_writer(LPBIT_writer** writer);
// A kernel bitmap (one bit a pixel or a run list) into a line-work file (a path) or into the
// open native file (none): 100 units a pixel at 2540 units per inch, each byte bit-reversed.
// 1 when every row was written.
int LPBIT_write_bitmap(const LWQ_TBitmap* bitmap, int* status, const char* path);

// Older names of the reader.
inline LPBIT_reader* LP_open(const char* path) { return LPBIT_open_file(path); }
inline void LP_get_info(const LPBIT_reader* r, int* rows, int* columns, int* vsize, int* hsize, int* units) {
  LPBIT_get_geometry(r, rows, columns, vsize, hsize, units);
}
inline void LP_get_layout(const LPBIT_reader* r, int* row_bytes, int* orientation) {
  LPBIT_get_row_info(r, row_bytes, orientation);
}
inline std::uint8_t* LP_read_line(LPBIT_reader* r, std::uint8_t* buffer) { return LPBIT_read_row(r, buffer); }
inline void LP_close(LPBIT_reader** r) { LPBIT_close_reader(r); }

// ---------------------------------------------------------------- preview images

struct PREVIEW_source {
  double vsize, hsize;  // physical height and width, document units
  std::int32_t width, height;
  std::int32_t bits;      // 1 or 8
  std::int32_t channels;  // samples a pixel (alpha included)
  std::int32_t alpha;     // 0 none, 1 alpha channel, 2 premultiplied alpha channel
  std::int32_t orientation;
  std::int32_t layout;  // 2 planar rows, otherwise pixel-interleaved
  std::int32_t no_colour;
  std::int32_t ink_count;
  INK** inks;
};

struct PREVIEW_builder {
  PREVIEW_source source;
  std::int32_t target_rows, target_columns;  // in the source's orientation
  std::int32_t active;
  std::int32_t colour;  // 0 none, 1 direct CMYK, 2 tables
  std::int64_t row_bytes;
  std::vector<std::uint8_t> pending;  // the source row (or 8-row block) being filled
  std::int64_t filled;
  std::int32_t source_row;  // source rows (one-bit: blocks) completed
  std::int32_t next_target;
  std::vector<std::uint8_t> tables;  // per colour channel, 3 x 256 bytes
  std::vector<std::uint32_t> out;
  std::vector<std::uint8_t> grey;
  ICT_Image* image;
};

// Target rows and columns of at least 1, scaled down keeping their aspect when the image
// memory budget / 16 is smaller than their product; the result image of mode 19 (colour) or 0.
// A source of sizes below 1 or whose row length leaves 32 bits gives an inactive builder.
PREVIEW_builder* PREVIEW_begin(PREVIEW_builder* builder, const PREVIEW_source* source, int rows, int columns);
void PREVIEW_put(PREVIEW_builder* builder, std::int64_t count, const std::uint8_t* data);
ICT_Image* PREVIEW_take_image(PREVIEW_builder* builder);
void PREVIEW_free(PREVIEW_builder** builder);

// Older names of the preview builder.
inline PREVIEW_builder* REDUCE_new(PREVIEW_builder* b, const PREVIEW_source* s, int rows, int columns) {
  return PREVIEW_begin(b, s, rows, columns);
}
inline void REDUCE_put_line(PREVIEW_builder* b, std::int64_t count, const std::uint8_t* data) {
  PREVIEW_put(b, count, data);
}
inline ICT_Image* REDUCE_take_image(PREVIEW_builder* b) { return PREVIEW_take_image(b); }
inline void REDUCE_delete(PREVIEW_builder** b) { PREVIEW_free(b); }
