// The TIFF reader's expanders: one per strip stream (or tile column), decoding one line at a
// time. CT lines come out as bytes, LP lines as run lists. Input is pulled through a callback
// the reader supplies; a block of 0 bytes means the strip or tile has no more data.
//
// Compressions: 1 (rows as they are), 2 (CCITT modified Huffman), 3 (CCITT T.4, one- or
// two-dimensional), 4 (CCITT Group 4), 5 and 10234 (LZW, without and with horizontal
// differencing), 8 and 32946 (Deflate), 32773 (PackBits), 32896 (IT8 LW run lengths), 32897
// (IT8 HC run lengths). Any other code is refused when the expander is made.
#pragma once

#include <cstdint>

struct TIFFEXPD;

// Hands over the next block of input: its length (0 at the end of the data, negative on a read
// failure) and, through 'data', where it starts. The block stays valid until the next call.
using TIFFEXPD_input = long (*)(void* context, long column, const std::uint8_t** data);
// Errors (is_error 1) and informational lines (0) of the expander.
using TIFFEXPD_report = void (*)(void* context, int is_error, int line, const char* text);

inline constexpr int TIFFEXPD_LZW_DIFF = 10234;  // LZW with horizontal differencing

// compression, width (pixels), pad (bytes skipped after each CT line), samples (per pixel for
// CT lines, colour bytes of an HC run), capacity (entries of the caller's run array for LP lines,
// 0 for CT), t4_options (T4Options of compression 3), the column the input callback is asked
// for, and the callbacks with their context. Null when the compression is unknown, a size is out
// of range, or memory is short (reported).
TIFFEXPD* TIFFEXPD_new(int compression, long width, long pad, long samples, long capacity,
                       std::uint32_t t4_options, long column, void* context,
                       TIFFEXPD_input input, TIFFEXPD_report report);
// Prepares the next strip or tile: the input is dropped and every decoder starts afresh. 1, or -1.
int TIFFEXPD_start(TIFFEXPD* e);
// Expands one CT line of samples x width bytes into 'line'; the bytes the data lacks are 0.
// 0, or -1 on a decoding error.
int TIFFEXPD_ct_line(TIFFEXPD* e, std::uint8_t* line);
// Decodes one LP line into 'runs' (at most capacity entries): start and end of each ink run for
// bilevel data, {colour, end} pairs for IT8 LW, records of 'samples' colour bytes and a 32-bit
// end for IT8 HC (in 32-bit entries, the colour bytes packed into the first). The number of
// entries, or a negative value on error.
long TIFFEXPD_lp_line(TIFFEXPD* e, std::uint32_t* runs);
// Frees the expander; 0, or -1 when it had failed. A null expander is allowed (returns 0).
int TIFFEXPD_free(TIFFEXPD* e);
