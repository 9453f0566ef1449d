// Image zoom contexts: one channel of an 8-bit image scaled line by line to another size. The
// resampling is separable, a triangle filter along each axis (the triangle spans one output
// pixel's width on either side of its centre, weights in 1/65536); input lines go in one at a
// time and each output row is written, and announced to a row callback, as soon as the lines
// it needs have arrived.
#pragma once

#include <cstdint>

struct IZAT_CONTEXT;

// Called once for every completed output row with the user data given at the start.
typedef void (*IZAT_RowProc)(void* user);

// A new context, or null after printing "izat_new:unable to create iza".
IZAT_CONTEXT* izat_new(int plane);
// Sets the zoom up: rows x columns input samples to new_rows x new_columns, input samples
// input_stride apart in a line, output samples output_stride apart. 1 when set up; 0 with
// "izat_start: illegal image" for a size of 0 or less, "izat_start: max zoom factor exceeded"
// when 2 * rows / new_rows + 2 or 2 * columns / new_columns + 2 exceeds 1000, "izat_start:
// insuf. mem" when the buffers cannot be had.
int izat_start_with_data(IZAT_CONTEXT* context, int channels, int rows, int columns, int new_rows, int new_columns,
                         void* user, IZAT_RowProc callback, int input_stride, int output_stride);
int izat_start(IZAT_CONTEXT* context, int rows, int columns, int new_rows, int new_columns, void* user,
               IZAT_RowProc callback, int input_stride, int output_stride);
// Records the callback and starts the zoom; a result of 0 or less means it did not start.
int izat_open(IZAT_CONTEXT* context, int lines_per_step, int rows, int columns, int new_rows, int new_columns,
              void* user, IZAT_RowProc callback, int input_stride, int output_stride);
// One input line (columns samples, input_stride apart). Every output row it completes is
// written where *output points, and the callback is called. Lines beyond the input height are
// ignored. 1 taken, 0 not (no started context).
int izat_put_line(IZAT_CONTEXT* context, const std::uint8_t* samples, std::uint8_t** output, int plane);
inline int izat_put_row(IZAT_CONTEXT* context, const std::uint8_t* samples, std::uint8_t** output, int plane) {
  return izat_put_line(context, samples, output, plane);
}
// Output rows written so far.
int izat_rows_done(const IZAT_CONTEXT* context);
void izat_free(IZAT_CONTEXT* context);
