// Bitmaps of the kernel run time over an inclusive box of rows and columns. Kinds: 0 one bit
// per pixel (pixel (row, column) is bit (column - first column) & 7, lowest first, of byte
// (column - first column) >> 3 of its row); 1 a run list (LWQRuns.h) relative to the box's
// first row and column, owned by the bitmap, its pixels having the bitmap's value; 2 one byte
// per pixel; 3 every pixel the bitmap's value, no data; 4 two bytes per pixel. A bitmap owns
// its data unless it wraps the caller's memory.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQRuns.h"

enum : std::int32_t {
  kLWQ_BitmapBits = 0,
  kLWQ_BitmapRuns = 1,
  kLWQ_BitmapBytes = 2,
  kLWQ_BitmapConstant = 3,
  kLWQ_BitmapWords = 4
};

struct LWQ_TBitmap {
  std::int32_t kind;
  std::int32_t firstRow, lastRow, firstColumn, lastColumn;
  std::int32_t rowBytes;  // 0 for kinds 1 and 3
  std::uint8_t* data;     // the run list for kind 1, null for kind 3
  std::int32_t ownsData;
  std::int32_t value;  // the constant of kind 3 and the pixels of kind 1; 255 for new bitmaps
};

// The largest bitmap made or wrapped, in data bytes; beyond it (or for an inverted box) the
// constructors answer null.
constexpr std::int64_t kLWQ_BitmapMaxBytes = std::int64_t(1) << 31;

// Cleared one-bit, eight-bit and sixteen-bit bitmaps over the box; null for a bad box or when
// memory runs out.
LWQ_TBitmap* LWQ_BitmapNew(int firstRow, int lastRow, int firstColumn, int lastColumn);
LWQ_TBitmap* LWQ_BitmapNewBytes(int firstRow, int lastRow, int firstColumn, int lastColumn);
LWQ_TBitmap* LWQ_BitmapNewWords(int firstRow, int lastRow, int firstColumn, int lastColumn);
// A constant bitmap (kind 3) of the value over the box.
LWQ_TBitmap* LWQ_BitmapNewConstant(int firstRow, int lastRow, int firstColumn, int lastColumn, int value);
// Records over caller memory (eight-bit, one-bit) of the sizes above; the data stay the caller's.
LWQ_TBitmap* LWQ_BitmapWrap(int firstRow, int lastRow, int firstColumn, int lastColumn, void* data);
LWQ_TBitmap* LWQ_BitmapWrapBits(int firstRow, int lastRow, int firstColumn, int lastColumn, void* data);
// A kind-1 bitmap of value 255 over the box that takes the run list (freed with it; freed at
// once when the record cannot be made or the box is bad, answering null).
LWQ_TBitmap* LWQ_BitmapWrapRuns(int firstRow, int lastRow, int firstColumn, int lastColumn, LWQ_TRunList* runs);
inline LWQ_TBitmap* LWQ_BitmapFromRuns(int firstRow, int lastRow, int firstColumn, int lastColumn, LWQ_TRunList* runs) {
  return LWQ_BitmapWrapRuns(firstRow, lastRow, firstColumn, lastColumn, runs);
}
// Frees the bitmap with the data it owns and clears the pointer (null accepted);
// LWQ_BitmapFreeRecord frees the record only.
void LWQ_BitmapFree(LWQ_TBitmap** bitmap);
void LWQ_BitmapFreeRecord(LWQ_TBitmap** bitmap);
// A deep copy of any kind that owns its data; null when memory runs out.
LWQ_TBitmap* LWQ_BitmapCopy(const LWQ_TBitmap* bitmap);
void LWQ_BitmapClear(LWQ_TBitmap* bitmap);
// One-bit bitmaps all 0 or all 1 (value non-zero), eight-bit bitmaps the value, constant
// bitmaps take it as their value; a run list is flattened first.
void LWQ_BitmapFill(LWQ_TBitmap* bitmap, int value);
// The kind's neutral value: one-bit 0, eight-bit 128, a constant bitmap 128.
void LWQ_BitmapFillMid(LWQ_TBitmap* bitmap);
// A run-list bitmap becomes a one-bit bitmap over the same box in place (1 when done or
// already one-bit; 0 for other kinds or when memory runs out, the bitmap unchanged).
int LWQ_BitmapFlatten(LWQ_TBitmap* bitmap);
// A new kind-1 bitmap with the same box and set pixels (a copy for kind 1); null for a box
// beyond the run lists' 16-bit range, other kinds than 0 to 3, or when memory runs out.
LWQ_TBitmap* LWQ_BitmapToRuns(const LWQ_TBitmap* bitmap);
// Sets one pixel of a one-bit bitmap; nothing outside the box; other kinds: LWQ_DebugBreak.
void LWQ_BitmapSetPixel(LWQ_TBitmap* bitmap, int row, int column);
// 0 or 1 (an eight- or sixteen-bit sample or a constant counts when not 0); 0 outside the box.
int LWQ_BitmapTestPixel(const LWQ_TBitmap* bitmap, int row, int column);
// Sets or clears the bits of the inclusive column span on one row of a one-bit bitmap (a run
// list is flattened first); clipped to the box; other kinds: LWQ_DebugBreak.
void LWQ_BitmapSetSpan(LWQ_TBitmap* bitmap, int row, int firstColumn, int lastColumn);
void LWQ_BitmapClearSpan(LWQ_TBitmap* bitmap, int row, int firstColumn, int lastColumn);
// The run setter of the line-art and tracing code: the same as LWQ_BitmapSetSpan.
inline void LWQ_BitmapSetRun(LWQ_TBitmap* bitmap, int row, int firstColumn, int lastColumn) {
  LWQ_BitmapSetSpan(bitmap, row, firstColumn, lastColumn);
}
// ORs the set bits of the rectangle (clipped to both boxes) of a one-bit source into a
// one-bit target; run lists are flattened first; other kinds: LWQ_DebugBreak.
void LWQ_BitmapOrRect(LWQ_TBitmap* source, int firstRow, int lastRow, int firstColumn, int lastColumn,
                      LWQ_TBitmap* target);
// Copies the source's values into the destination over the rectangle clipped to both boxes
// (a set bit is 255 in an eight-bit destination, a non-zero sample a set bit in a one-bit one).
void LWQ_BitmapCopyArea(LWQ_TBitmap* destination, const LWQ_TBitmap* source, int firstRow, int lastRow, int firstColumn,
                        int lastColumn);
// Intersects the destination over the rectangle (clipped to its box; the source is 0 outside
// its own box) with the source: one-bit by and, run lists by intersecting the runs, eight-bit
// samples by the product table (a one-bit or run-list source counts 255 where set), a constant
// source by its value. 1 when done, 0 for an empty rectangle or a sixteen-bit bitmap
// (LWQ_DebugBreak); an eight-bit source for a one-bit or run-list destination raises 4297.
int LWQ_BitmapIntersectRect(LWQ_TBitmap* destination, const LWQ_TBitmap* source, int firstRow, int lastRow,
                            int firstColumn, int lastColumn);
// Every destination sample of the rectangle (clipped to both boxes) becomes the quotient-table
// entry for (destination, source); 1 when done, 0 when empty or either is not eight-bit.
// Copies the rectangle (clipped to both boxes) of the source into the destination. Without a
// table it is LWQ_BitmapCopyArea. With a 256 x 256 table (entry [d][s] at d * 256 + s, as
// LWQ_ProductTable and LWQ_QuotientTable are laid out) every destination sample d becomes the
// entry for (d, s), s the source's eight-bit sample (a set bit or run 255, a constant its
// value); the destination must then be eight-bit and the source not sixteen-bit. 1 when
// something was copied, 0 for a missing bitmap, an empty rectangle or kinds that do not fit
// (nothing changed then).
int LWQ_BitmapCopyRect(const LWQ_TBitmap* source, LWQ_TBitmap* destination, int firstRow, int lastRow, int firstColumn,
                       int lastColumn, const std::uint8_t* table);
int LWQ_BitmapDivideRect(LWQ_TBitmap* destination, const LWQ_TBitmap* source, int firstRow, int lastRow,
                         int firstColumn, int lastColumn);
// Within the rectangle (clipped to both boxes) clears in target every pixel set in known.
void LWQ_BitmapSubtract(const LWQ_TBitmap* known, int firstRow, int lastRow, int firstColumn, int lastColumn,
                        LWQ_TBitmap* target);
// Clears in target every pixel covered by the shape placed rowOffset rows and columnOffset
// columns further on.
void LWQ_BitmapSubtractAt(LWQ_TBitmap* target, const LWQ_TBitmap* shape, int rowOffset, int columnOffset);
// Set pixels (non-zero samples).
std::int64_t LWQ_BitmapCount(const LWQ_TBitmap* bitmap);
// 0 for none, else 32 bytes of record plus the data by kind (the list's size for kind 1).
std::int64_t LWQ_BitmapMemorySize(const LWQ_TBitmap* bitmap);
// The box {first column, last column + 1, first row, last row + 1} of the pixel limits.
LWQ_FBox LWQ_BitmapRect(const LWQ_TBitmap* bitmap);
// Converts an eight-bit bitmap in place to one bit per pixel, a pixel set where its sample is
// 128 or more (the data of a wrapped bitmap are packed into the caller's block); 1 when done
// or already one-bit, 0 for other kinds.
int LWQ_BitmapToOneBit(LWQ_TBitmap* bitmap);
// A new bitmap over the inclusive rectangle whose pixel (r, c) is the source pixel nearest to
// the preimage of its centre (c + 0.5, r + 0.5) under the matrix, which maps source pixel
// coordinates (column, row) to the rectangle's; 0 where that falls outside the source. One-bit
// and run-list sources give one-bit bitmaps, eight-bit sources eight-bit ones, a constant a
// constant. Null for a singular matrix, a bad rectangle or when memory runs out.
LWQ_TBitmap* LWQ_BitmapResample(const LWQ_TBitmap* bitmap, int firstRow, int lastRow, int firstColumn, int lastColumn,
                                const LWQ_TMatrix* matrix);
// Paints the rectangle of the bitmap through the span functions: a run list by LWQ_RunsPaint
// at the bitmap's first row and column; otherwise the rectangle is clamped to the box (nothing
// when empty); an eight-bit bitmap is one block call over the clamped rectangle; a one-bit
// bitmap gives, row by row, a row call before the first run of pixels whose bit equals value
// (0 or 1) and a span call for each such run. Other kinds: LWQ_DebugBreak.
void LWQ_BitmapSpans(LWQ_TBitmap* bitmap, int firstRow, int lastRow, int firstColumn, int lastColumn, int value,
                     LWQ_TRowFunction row, LWQ_TSpanFunction span, LWQ_TBlockFunction block);
