// Run lists of the kernel run time: rows of runs of set pixels, built by the calling thread's
// builder (one per thread) and painted through the renderer's row and span functions.
//
// A list is one block: the header below, then row records of 16-bit values, each the row, the
// run count and that many pairs of first and last column (inclusive), closed by the 32-bit
// value 0xFFFF (the row 0xFFFF). Rows are 0 .. 65534 and columns 0 .. 65535: a run list
// placed over a bitmap is relative to the bitmap's first row and column.
#pragma once

#include <cstdint>

struct LWQ_TBitmap;

struct LWQ_TRunList {
  std::uint32_t size;             // bytes of the whole block
  std::int32_t firstRow, endRow;  // rows of all runs, end exclusive (0, 0 when empty)
  std::int32_t firstColumn, endColumn;
  // The row records follow (16-bit values).
  const std::uint16_t* Records() const { return reinterpret_cast<const std::uint16_t*>(this + 1); }
};
static_assert(sizeof(LWQ_TRunList) == 20);

// The renderer's span functions: a row starts, a run of fully covered pixels (inclusive
// columns) on it, and a block of 8-bit coverage (the bitmap addressed in its own box) over an
// inclusive rectangle, answering 1 when it painted.
using LWQ_TRowFunction = void (*)(int row);
using LWQ_TSpanFunction = void (*)(int firstColumn, int lastColumn);
using LWQ_TBlockFunction = int (*)(LWQ_TBitmap* bitmap, int firstRow, int lastRow, int firstColumn, int lastColumn);

// The builder. Begin resets the buffer; Row starts a row (a row that got no runs is left
// out); Span appends a run to it; End closes the list and answers a new block (free it with
// LWQ_RunsFree). A row or column outside the 16-bit range, a span before any row or with
// last < first raises 4297; a failed allocation raises 4197 (the builder stays usable).
void LWQ_RunsBegin();
void LWQ_RunsRow(int row);
void LWQ_RunsSpan(int firstColumn, int lastColumn);
LWQ_TRunList* LWQ_RunsEnd();
inline void LWQ_RunsAdd(int firstColumn, int lastColumn) { LWQ_RunsSpan(firstColumn, lastColumn); }
void LWQ_RunsFree(LWQ_TRunList* list);
// Bytes of the list (0 for none).
inline std::uint32_t LWQ_RunsSize(const LWQ_TRunList* list) { return list ? list->size : 0; }

// Walks the list: each row that, moved by rowOffset, lies in firstRow .. lastRow gets a row
// call, then a span call for each run that, moved by columnOffset (and by the shear times the
// rows since the list's first row when |shear| > 1e-6, rounded to the nearest column),
// overlaps firstColumn .. lastColumn, clipped to it. Bounds are inclusive.
void LWQ_RunsPaint(int rowOffset, int columnOffset, double shear, const LWQ_TRunList* list, LWQ_TRowFunction row,
                   LWQ_TSpanFunction span, int firstRow, int lastRow, int firstColumn, int lastColumn);
