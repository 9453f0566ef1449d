// Bitmaps of the kernel run time.
#include "ZADaduBase/LWQBitmap.h"

#include <cstring>

#include "reuse/reuse_msg.h"

namespace {

std::int64_t Rows(const LWQ_TBitmap* b) { return std::int64_t(b->lastRow) - b->firstRow + 1; }
std::int64_t Columns(const LWQ_TBitmap* b) { return std::int64_t(b->lastColumn) - b->firstColumn + 1; }
std::int64_t DataBytes(const LWQ_TBitmap* b) { return Rows(b) * b->rowBytes; }

// Row bytes of a box for the kind, or -1 when the box is inverted or too large.
std::int64_t RowBytes(int kind, int firstRow, int lastRow, int firstColumn, int lastColumn) {
  const std::int64_t rows = std::int64_t(lastRow) - firstRow + 1;
  const std::int64_t columns = std::int64_t(lastColumn) - firstColumn + 1;
  if (rows <= 0 || columns <= 0) return -1;
  const std::int64_t rowBytes = kind == kLWQ_BitmapBits ? (columns + 7) >> 3 : columns;
  if (rowBytes > kLWQ_BitmapMaxBytes / rows) return -1;
  return rowBytes;
}

LWQ_TBitmap* Record(int kind, int firstRow, int lastRow, int firstColumn, int lastColumn) {
  const std::int64_t rowBytes = RowBytes(kind, firstRow, lastRow, firstColumn, lastColumn);
  if (rowBytes < 0) return nullptr;
  LWQ_TBitmap* b = static_cast<LWQ_TBitmap*>(LWQ_Malloc(sizeof(LWQ_TBitmap)));
  if (!b) return nullptr;
  *b = LWQ_TBitmap{kind, firstRow, lastRow, firstColumn, lastColumn, static_cast<std::int32_t>(rowBytes), nullptr, 0};
  return b;
}

LWQ_TBitmap* Owned(int kind, int firstRow, int lastRow, int firstColumn, int lastColumn) {
  LWQ_TBitmap* b = Record(kind, firstRow, lastRow, firstColumn, lastColumn);
  if (!b) return nullptr;
  const size_t bytes = static_cast<size_t>(DataBytes(b));
  b->data = static_cast<std::uint8_t*>(LWQ_Malloc(bytes));
  if (!b->data) {
    LWQ_Free(b, sizeof(LWQ_TBitmap));
    return nullptr;
  }
  std::memset(b->data, 0, bytes);
  b->ownsData = 1;
  return b;
}

bool Inside(const LWQ_TBitmap* b, int row, int column) {
  return row >= b->firstRow && row <= b->lastRow && column >= b->firstColumn && column <= b->lastColumn;
}

bool Flat(const LWQ_TBitmap* b) { return b && (b->kind == kLWQ_BitmapBits || b->kind == kLWQ_BitmapBytes); }

}  // namespace

LWQ_TBitmap* LWQ_BitmapNew(int r0, int r1, int c0, int c1) { return Owned(kLWQ_BitmapBits, r0, r1, c0, c1); }
LWQ_TBitmap* LWQ_BitmapNewBytes(int r0, int r1, int c0, int c1) { return Owned(kLWQ_BitmapBytes, r0, r1, c0, c1); }

LWQ_TBitmap* LWQ_BitmapWrap(int r0, int r1, int c0, int c1, void* data) {
  if (!data) return nullptr;
  LWQ_TBitmap* b = Record(kLWQ_BitmapBytes, r0, r1, c0, c1);
  if (b) b->data = static_cast<std::uint8_t*>(data);
  return b;
}

LWQ_TBitmap* LWQ_BitmapWrapBits(int r0, int r1, int c0, int c1, void* data) {
  if (!data) return nullptr;
  LWQ_TBitmap* b = Record(kLWQ_BitmapBits, r0, r1, c0, c1);
  if (b) b->data = static_cast<std::uint8_t*>(data);
  return b;
}

void LWQ_BitmapFree(LWQ_TBitmap** b) {
  if (!b || !*b) return;
  if ((*b)->ownsData) LWQ_Free((*b)->data, static_cast<size_t>(DataBytes(*b)));
  LWQ_BitmapFreeRecord(b);
}

void LWQ_BitmapFreeRecord(LWQ_TBitmap** b) {
  if (!b || !*b) return;
  LWQ_Free(*b, sizeof(LWQ_TBitmap));
  *b = nullptr;
}

LWQ_TBitmap* LWQ_BitmapCopy(const LWQ_TBitmap* b) {
  if (!Flat(b)) return nullptr;
  LWQ_TBitmap* c = Owned(b->kind, b->firstRow, b->lastRow, b->firstColumn, b->lastColumn);
  if (c) std::memcpy(c->data, b->data, static_cast<size_t>(DataBytes(b)));
  return c;
}

void LWQ_BitmapClear(LWQ_TBitmap* b) { LWQ_BitmapFill(b, 0); }

void LWQ_BitmapFill(LWQ_TBitmap* b, int value) {
  if (!Flat(b)) return;
  int byte = b->kind == kLWQ_BitmapBits ? (value ? 0xFF : 0) : (value & 0xFF);
  std::memset(b->data, byte, static_cast<size_t>(DataBytes(b)));
}

void LWQ_BitmapSetPixel(LWQ_TBitmap* b, int row, int column) {
  if (!b) return;
  if (b->kind != kLWQ_BitmapBits) return LWQ_DebugBreak();
  if (!Inside(b, row, column)) return;
  const std::int64_t x = std::int64_t(column) - b->firstColumn;
  b->data[(std::int64_t(row) - b->firstRow) * b->rowBytes + (x >> 3)] |= static_cast<std::uint8_t>(1u << (x & 7));
}

int LWQ_BitmapTestPixel(const LWQ_TBitmap* b, int row, int column) {
  if (!Flat(b) || !Inside(b, row, column)) return 0;
  const std::int64_t x = std::int64_t(column) - b->firstColumn;
  const std::uint8_t* line = b->data + (std::int64_t(row) - b->firstRow) * b->rowBytes;
  if (b->kind == kLWQ_BitmapBytes) return line[x] ? 1 : 0;
  return (line[x >> 3] >> (x & 7)) & 1;
}

std::int64_t LWQ_BitmapCount(const LWQ_TBitmap* b) {
  if (!Flat(b)) return 0;
  std::int64_t n = 0;
  for (int r = b->firstRow; r <= b->lastRow; ++r)
    for (int c = b->firstColumn; c <= b->lastColumn; ++c) n += LWQ_BitmapTestPixel(b, r, c);
  return n;
}

std::int64_t LWQ_BitmapMemorySize(const LWQ_TBitmap* b) {
  if (!b) return 0;
  return 32 + (Flat(b) ? DataBytes(b) : 0);
}

LWQ_FBox LWQ_BitmapRect(const LWQ_TBitmap* b) {
  LWQ_FBox box;
  if (!b) return box;
  box.xmin = static_cast<float>(b->firstColumn);
  box.xmax = static_cast<float>(std::int64_t(b->lastColumn) + 1);
  box.ymin = static_cast<float>(b->firstRow);
  box.ymax = static_cast<float>(std::int64_t(b->lastRow) + 1);
  return box;
}

int LWQ_BitmapToOneBit(LWQ_TBitmap* b) {
  if (!b) return 0;
  if (b->kind == kLWQ_BitmapBits) return 1;
  if (b->kind != kLWQ_BitmapBytes) return 0;
  const std::int32_t rowBytes = static_cast<std::int32_t>((Columns(b) + 7) >> 3);
  const std::int64_t rows = Rows(b), columns = Columns(b);
  // Packing runs forwards: byte i of the packed row depends on samples 8i.. of the same row,
  // which lie at or after the packed byte's place, so one block serves both.
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::uint8_t* in = b->data + r * b->rowBytes;
    std::uint8_t* out = b->data + r * rowBytes;
    for (std::int64_t i = 0; i < rowBytes; ++i) {
      std::uint8_t bits = 0;
      for (std::int64_t k = 0; k < 8 && 8 * i + k < columns; ++k)
        if (in[8 * i + k] >= 128) bits |= static_cast<std::uint8_t>(1u << k);
      out[i] = bits;
    }
  }
  b->kind = kLWQ_BitmapBits;
  b->rowBytes = rowBytes;
  return 1;
}
