// DGC record of the colour management: 512 bytes holding a lineature, an angle and 201
// output tones (byte k: the output for input k/2 percent, in half percent), stored as one
// block in a file or embedded in other data as a "{ dgc ... } " text block.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t DGCIF_RECORD_SIZE = 512;
inline constexpr int DGCIF_STEPS = 201;
inline constexpr size_t DGCIF_TEXT_SIZE = 331;

// A record is DGCIF_RECORD_SIZE bytes from malloc; free it with dgcif_free.
typedef unsigned char dgcif_record;

// values[k] = (table[k] - low) * 200 / (high - low) + 0.5 truncated (0..200); all 0 without a table.
dgcif_record *dgcif_new(int16_t lineature, int16_t angle, const unsigned char *table, double low, double high);
int16_t dgcif_lineature(const dgcif_record *r);
int16_t dgcif_angle(const dgcif_record *r);
const unsigned char *dgcif_values(const dgcif_record *r);

dgcif_record *dgcif_read(const char *path);
int dgcif_write(const dgcif_record *r, const char *path);
int dgcif_free(dgcif_record *r);
dgcif_record *dgcif_copy(const dgcif_record *r);
int dgcif_table(const dgcif_record *r, double *inputs, double *outputs, int n);
// The same sampling under its service name: x[i] = 100 i / (n - 1), y[i] = half the byte
// nearest to 200 i / (n - 1); -1 without a record.
inline int dgcif_sample(const dgcif_record *r, double *x, double *y, int n) { return dgcif_table(r, x, y, n); }
int dgcif_value(const dgcif_record *r, double x, double *y);
dgcif_record *dgcif_invert(const dgcif_record *r);
int dgcif_write_ascii_gradation(const dgcif_record *r, const char *path);
// Writes the record's 50-point table as a patch file (range 0..100, patches "p<x>"). 0, or -1
// (then no file is written).
int dgcif_to_patch_file(const char *dgc_path, const char *patch_path);
// Writes the DGCIF_TEXT_SIZE-byte text block at buffer (which must hold that many bytes).
int dgcif_to_text(const dgcif_record *r, char *buffer, size_t *position);
// Reads a text block from at most `length` bytes of text; null when it is not one.
dgcif_record *dgcif_new2(const char *text, size_t length, size_t *consumed);
int dgcif_field_index(const char *keyword);
// With a buffer: copies from the cursor until the terminator has been copied or length
// bytes were copied (0). Without: skips at most length bytes past the terminator (0), or -1.
// `end` bounds the text the cursor may read.
int dgcif_scan_to(const char **cursor, const char *end, char *buffer, size_t length, const char *terminator);
