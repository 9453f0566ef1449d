// Bitmaps of the kernel run time over an inclusive box of rows and columns: one bit per pixel
// (kind 0; pixel (row, column) is bit (column - first column) & 7, lowest first, of byte
// (column - first column) >> 3 of its row) or one byte per pixel (kind 2). A bitmap owns its
// data unless it wraps the caller's memory. Run-list bitmaps (kind 1) are not built: the
// calls below refuse them.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"

enum : std::int32_t { kLWQ_BitmapBits = 0, kLWQ_BitmapRuns = 1, kLWQ_BitmapBytes = 2 };

struct LWQ_TBitmap {
  std::int32_t kind;
  std::int32_t firstRow, lastRow, firstColumn, lastColumn;
  std::int32_t rowBytes;
  std::uint8_t* data;
  std::int32_t ownsData;
};

// The largest bitmap made or wrapped, in data bytes; beyond it (or for an inverted box) the
// constructors answer null.
constexpr std::int64_t kLWQ_BitmapMaxBytes = std::int64_t(1) << 31;

// Cleared one-bit and eight-bit bitmaps over the box; null for a bad box or when memory runs out.
LWQ_TBitmap* LWQ_BitmapNew(int firstRow, int lastRow, int firstColumn, int lastColumn);
LWQ_TBitmap* LWQ_BitmapNewBytes(int firstRow, int lastRow, int firstColumn, int lastColumn);
// Records over caller memory (eight-bit, one-bit) of the sizes above; the data stay the caller's.
LWQ_TBitmap* LWQ_BitmapWrap(int firstRow, int lastRow, int firstColumn, int lastColumn, void* data);
LWQ_TBitmap* LWQ_BitmapWrapBits(int firstRow, int lastRow, int firstColumn, int lastColumn, void* data);
// Frees the bitmap with the data it owns and clears the pointer (null accepted);
// LWQ_BitmapFreeRecord frees the record only.
void LWQ_BitmapFree(LWQ_TBitmap** bitmap);
void LWQ_BitmapFreeRecord(LWQ_TBitmap** bitmap);
// A deep copy that owns its data; null when memory runs out.
LWQ_TBitmap* LWQ_BitmapCopy(const LWQ_TBitmap* bitmap);
void LWQ_BitmapClear(LWQ_TBitmap* bitmap);
// One-bit bitmaps all 0 or all 1 (value non-zero), eight-bit bitmaps the value.
void LWQ_BitmapFill(LWQ_TBitmap* bitmap, int value);
// Sets one pixel of a one-bit bitmap; nothing outside the box; other kinds: LWQ_DebugBreak.
void LWQ_BitmapSetPixel(LWQ_TBitmap* bitmap, int row, int column);
// 0 or 1 (an eight-bit sample counts when not 0); 0 outside the box.
int LWQ_BitmapTestPixel(const LWQ_TBitmap* bitmap, int row, int column);
// Set pixels (non-zero samples of an eight-bit bitmap).
std::int64_t LWQ_BitmapCount(const LWQ_TBitmap* bitmap);
// 0 for none, else 32 bytes of record plus the data by kind.
std::int64_t LWQ_BitmapMemorySize(const LWQ_TBitmap* bitmap);
// The box {first column, last column + 1, first row, last row + 1} of the pixel limits.
LWQ_FBox LWQ_BitmapRect(const LWQ_TBitmap* bitmap);
// Converts an eight-bit bitmap in place to one bit per pixel, a pixel set where its sample is
// 128 or more (the data of a wrapped bitmap are packed into the caller's block); 1 when done
// or already one-bit, 0 for other kinds.
int LWQ_BitmapToOneBit(LWQ_TBitmap* bitmap);
