// Small numeric and file helpers of the colour management: 8-bit product and quotient tables
// for alpha premultiplying, ICC u8Fixed8Number conversion, and opening a file by a UTF-8 name.
#pragma once

#include <cstdint>
#include <cstdio>

// The tables: rows[v][a] = v x a / 255 rounded half up (product), and min(255, v x 255 / a
// rounded) with 255 for a = 0 (quotient). Built once on first call; both answer 0.
int InitMultiplyTable();
int InitDivideTable();
// Row arrays of the tables (null until built).
extern const uint8_t *const *g_MultiplyTable;
extern const uint8_t *const *g_DivideTable;

// Premultiplies (or undoes it for) n pixels whose c colour channels and alpha channel are
// reached through channels[0..c]; each pointer advances by `stride` samples per pixel (bytes, or
// unsigned 16-bit samples when is16 is non-zero). The caller's pointer array is not changed.
// The 8-bit forms need InitMultiplyTable / InitDivideTable first. Both answer 0.
int Premultiply(void **channels, int c, int stride, int is16, int n);
int Unpremultiply(void **channels, int c, int stride, int is16, int n);

// ICC u8Fixed8Number: the 16-bit value holds the two bytes in file order (big-endian).
double U8Fixed8ToDouble(uint16_t fileOrder);
uint16_t DoubleToU8Fixed8(double v);

// Opens a file by its UTF-8 name (file names are UTF-8 on this platform); null when it cannot
// be opened.
std::FILE *OpenFileUtf8(const char *fileName, const char *mode);
