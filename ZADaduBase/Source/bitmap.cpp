// Bitmaps of the kernel run time.
#include "ZADaduBase/LWQBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "reuse/reuse_msg.h"

namespace {

// Bitmaps here are boxes of pixels with inclusive row and column bounds, stored as packed bits,
// bytes, 16-bit words, a run list, or a single constant value. Record checks the box and makes the
// header, and Owned adds zeroed storage. The reading loops mostly go through Sample8 or
// LWQ_BitmapTestPixel, which hide the storage kind, after Clip has cut the rectangle to the boxes
// involved. Run lists are awkward to edit, so operations flatten them to bits first: in place for
// a bitmap being changed, through a BitsView copy for one that is only read. Flattening paints
// through callbacks without user data, so its target sits in the per-thread gPaint.
std::int64_t Rows(const LWQ_TBitmap* b) { return std::int64_t(b->lastRow) - b->firstRow + 1; }
std::int64_t Columns(const LWQ_TBitmap* b) { return std::int64_t(b->lastColumn) - b->firstColumn + 1; }
std::int64_t DataBytes(const LWQ_TBitmap* b) { return Rows(b) * b->rowBytes; }
bool HasRows(int kind) { return kind == kLWQ_BitmapBits || kind == kLWQ_BitmapBytes || kind == kLWQ_BitmapWords; }

// Row bytes of a box for the kind, or -1 when the box is inverted or too large.
std::int64_t RowBytes(int kind, int firstRow, int lastRow, int firstColumn, int lastColumn) {
  // Both extents are computed in 64 bits because lastRow - firstRow + 1 can overflow an int for
  // extreme bounds.
  const std::int64_t rows = std::int64_t(lastRow) - firstRow + 1;
  const std::int64_t columns = std::int64_t(lastColumn) - firstColumn + 1;
  if (rows <= 0 || columns <= 0) return -1;
  // Constants and run lists have no row storage, so they get 0 here and DataBytes is 0 for them;
  // only -1 means failure.
  if (!HasRows(kind)) return 0;
  // One-bit rows are rounded up to whole bytes: 17 columns give (17 + 7) >> 3 = 3 bytes. There is
  // no other padding between rows, which matters to callers that wrap their own buffers.
  const std::int64_t rowBytes = kind == kLWQ_BitmapBits    ? (columns + 7) >> 3
                                : kind == kLWQ_BitmapWords ? 2 * columns
                                                           : columns;
  // Dividing the limit by the row count avoids forming rowBytes * rows, which could overflow for a
  // huge box.
  if (rowBytes > kLWQ_BitmapMaxBytes / rows) return -1;
  return rowBytes;
}

// Makes the header only, with no pixel data attached and a value of 255. The caller has to set
// data and ownsData afterwards. Null means a refused box or a failed allocation, and the two are
// not told apart.
LWQ_TBitmap* Record(int kind, int firstRow, int lastRow, int firstColumn, int lastColumn) {
  const std::int64_t rowBytes = RowBytes(kind, firstRow, lastRow, firstColumn, lastColumn);
  if (rowBytes < 0) return nullptr;
  LWQ_TBitmap* b = static_cast<LWQ_TBitmap*>(LWQ_Malloc(sizeof(LWQ_TBitmap)));
  if (!b) return nullptr;
  *b = LWQ_TBitmap{kind,    firstRow, lastRow, firstColumn, lastColumn, static_cast<std::int32_t>(rowBytes),
                   nullptr, 0,        255};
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
  // Callers rely on a new bitmap starting empty: LWQ_BitmapFlatten paints only the set runs, and
  // LWQ_BitmapResample skips output pixels that fall outside the source.
  std::memset(b->data, 0, bytes);
  b->ownsData = 1;
  return b;
}

bool Inside(const LWQ_TBitmap* b, int row, int column) {
  return row >= b->firstRow && row <= b->lastRow && column >= b->firstColumn && column <= b->lastColumn;
}

const LWQ_TRunList* Runs(const LWQ_TBitmap* b) { return reinterpret_cast<const LWQ_TRunList*>(b->data); }

// An inclusive rectangle clipped to a bitmap's box; false when that leaves it empty.
struct Rect {
  int r0, r1, c0, c1;
};
// Shrinks the rectangle in place, so calling it for two bitmaps in turn leaves their common area.
// After a false result the rectangle is inverted and must not be looped over or indexed.
bool Clip(Rect* r, const LWQ_TBitmap* b) {
  r->r0 = std::max(r->r0, b->firstRow);
  r->r1 = std::min(r->r1, b->lastRow);
  r->c0 = std::max(r->c0, b->firstColumn);
  r->c1 = std::min(r->c1, b->lastColumn);
  return r->r0 <= r->r1 && r->c0 <= r->c1;
}

// Works only for kinds with row storage and does not check the row; callers clip or test Inside
// first. The subtraction is widened so that a distant firstRow cannot overflow.
std::uint8_t* Line(const LWQ_TBitmap* b, int row) { return b->data + (std::int64_t(row) - b->firstRow) * b->rowBytes; }
bool Bit(const LWQ_TBitmap* b, int row, int column) {
  // Bits are numbered from the low end of each byte, so the leftmost column is bit 0. With
  // firstColumn 100, column 110 has offset 10, which is bit 2 of byte 1.
  const std::int64_t x = std::int64_t(column) - b->firstColumn;
  return (Line(b, row)[x >> 3] >> (x & 7)) & 1;
}
void PutBit(const LWQ_TBitmap* b, int row, int column, bool on) {
  const std::int64_t x = std::int64_t(column) - b->firstColumn;
  std::uint8_t& byte = Line(b, row)[x >> 3];
  const std::uint8_t m = static_cast<std::uint8_t>(1u << (x & 7));
  byte = on ? byte | m : byte & ~m;
}

// Sets (on) or clears the bits first .. last (offsets in the row) of one line.
void SpanBits(std::uint8_t* line, std::int64_t first, std::int64_t last, bool on) {
  // The end bytes are masked and the bytes between are filled whole. For offsets 3 to 12, m0 is
  // 0xF8 (bits 3 to 7 of byte 0) and m1 is 0x1F (bits 0 to 4 of byte 1).
  std::int64_t b0 = first >> 3, b1 = last >> 3;
  const std::uint8_t m0 = static_cast<std::uint8_t>(0xFFu << (first & 7));
  const std::uint8_t m1 = static_cast<std::uint8_t>(0xFFu >> (7 - (last & 7)));
  auto apply = [&](std::uint8_t& byte, std::uint8_t m) { byte = on ? byte | m : byte & ~m; };
  // When both ends fall in one byte the masks must be combined, or bits outside the span would
  // change: offsets 2 to 5 give 0xFC & 0x3F = 0x3C.
  if (b0 == b1) return apply(line[b0], m0 & m1);
  apply(line[b0], m0);
  if (b1 > b0 + 1) std::memset(line + b0 + 1, on ? 0xFF : 0, static_cast<size_t>(b1 - b0 - 1));
  apply(line[b1], m1);
}

// Whether the pixel lies in a run of the list (row and column relative to the list).
bool InRuns(const LWQ_TRunList* list, std::int64_t row, std::int64_t column) {
  // The number of 16-bit values after the header bounds the walk, so a list without its closing
  // value still ends at the block's edge.
  const std::size_t slots = (list->size - sizeof(LWQ_TRunList)) / 2;
  const std::uint16_t* p = list->Records();
  std::size_t i = 0;
  while (i + 2 <= slots && p[i] != 0xFFFF) {
    const int r = p[i], n = p[i + 1];
    i += 2;
    // A run count reaching past the block ends the search as not found, before any of its pairs
    // are read.
    if (i + 2 * std::size_t(n) > slots) return false;
    if (r == row)
      for (int k = 0; k < n; ++k)
        if (column >= p[i + 2 * k] && column <= p[i + 2 * k + 1]) return true;
    // Records are skipped by their run count, since they have no fixed length. The walk starts at
    // the first record on each call, so testing many pixels this way costs far more than testing
    // bits; the pixel loops try a BitsView first.
    i += 2 * std::size_t(n);
  }
  return false;
}

// The 8-bit sample of any kind: a set bit or a run 255 (a run list's value), a constant its
// value, a sixteen-bit sample its high byte; 0 outside the box.
int Sample8(const LWQ_TBitmap* b, int row, int column) {
  if (!Inside(b, row, column)) return 0;
  switch (b->kind) {
    case kLWQ_BitmapBits:
      return Bit(b, row, column) ? 255 : 0;
    case kLWQ_BitmapRuns:
      return InRuns(Runs(b), std::int64_t(row) - b->firstRow, std::int64_t(column) - b->firstColumn) ? b->value & 255
                                                                                                     : 0;
    case kLWQ_BitmapBytes:
      return Line(b, row)[std::int64_t(column) - b->firstColumn];
    case kLWQ_BitmapConstant:
      return b->value & 255;
    case kLWQ_BitmapWords:
      // Words are stored low byte first, so offset + 1 is the high byte. A word of 0x0040
      // therefore samples as 0 here, although LWQ_BitmapTestPixel reports it as set.
      return Line(b, row)[2 * (std::int64_t(column) - b->firstColumn) + 1];
  }
  return 0;
}

// A one-bit view of a bitmap for the bit operations: the bitmap itself when it is one-bit, a
// flattened copy of a run list (owned by the view), else null.
struct BitsView {
  const LWQ_TBitmap* b = nullptr;
  LWQ_TBitmap* owned = nullptr;
  // The source is never altered: a run list is copied and the copy flattened. If either step
  // fails, b stays null, so a caller that passed a run list has to check b or fall back to the
  // source. For a one-bit source b is the source itself, which must outlive the view.
  explicit BitsView(const LWQ_TBitmap* src) {
    if (!src) return;
    if (src->kind == kLWQ_BitmapBits) {
      b = src;
    } else if (src->kind == kLWQ_BitmapRuns) {
      owned = LWQ_BitmapCopy(src);
      if (owned && LWQ_BitmapFlatten(owned)) b = owned;
    }
  }
  ~BitsView() { LWQ_BitmapFree(&owned); }
  BitsView(const BitsView&) = delete;
  BitsView& operator=(const BitsView&) = delete;
};

struct PaintTarget {
  LWQ_TBitmap* b;
  int row;
};
// The bitmap the run painter fills while the calling thread flattens (the painter's callbacks
// take no user data).
constinit thread_local PaintTarget gPaint{};
void PaintRow(int row) { gPaint.row = row; }
// Does no bounds check. It relies on LWQ_RunsPaint having called PaintRow for this row first, and
// on its clipping to the limits given, which LWQ_BitmapFlatten sets to the bitmap's box.
void PaintSpan(int first, int last) {
  SpanBits(Line(gPaint.b, gPaint.row), std::int64_t(first) - gPaint.b->firstColumn,
           std::int64_t(last) - gPaint.b->firstColumn, true);
}

}  // namespace

LWQ_TBitmap* LWQ_BitmapNew(int r0, int r1, int c0, int c1) { return Owned(kLWQ_BitmapBits, r0, r1, c0, c1); }
LWQ_TBitmap* LWQ_BitmapNewBytes(int r0, int r1, int c0, int c1) { return Owned(kLWQ_BitmapBytes, r0, r1, c0, c1); }
LWQ_TBitmap* LWQ_BitmapNewWords(int r0, int r1, int c0, int c1) { return Owned(kLWQ_BitmapWords, r0, r1, c0, c1); }

LWQ_TBitmap* LWQ_BitmapNewConstant(int r0, int r1, int c0, int c1, int value) {
  LWQ_TBitmap* b = Record(kLWQ_BitmapConstant, r0, r1, c0, c1);
  if (b) b->value = value & 255;
  return b;
}

// The caller keeps ownership: ownsData stays 0, so LWQ_BitmapFree releases only the header. The
// buffer must hold rows times columns bytes without row padding and must outlive the bitmap.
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

// Takes over the list even when it fails, so the caller must not free or use it after a null
// result. The box is not compared with the rows and columns in the list, whose runs are relative
// to r0 and c0.
LWQ_TBitmap* LWQ_BitmapWrapRuns(int r0, int r1, int c0, int c1, LWQ_TRunList* runs) {
  if (!runs) return nullptr;
  LWQ_TBitmap* b = Record(kLWQ_BitmapRuns, r0, r1, c0, c1);
  if (!b || runs->size < sizeof(LWQ_TRunList)) {
    LWQ_RunsFree(runs);
    LWQ_BitmapFreeRecord(&b);
    return nullptr;
  }
  b->data = reinterpret_cast<std::uint8_t*>(runs);
  b->ownsData = 1;
  return b;
}

void LWQ_BitmapFree(LWQ_TBitmap** b) {
  if (!b || !*b) return;
  if ((*b)->ownsData) {
    if ((*b)->kind == kLWQ_BitmapRuns)
      LWQ_RunsFree(reinterpret_cast<LWQ_TRunList*>((*b)->data));
    else
      LWQ_Free((*b)->data, static_cast<size_t>(DataBytes(*b)));
  }
  LWQ_BitmapFreeRecord(b);
}

// Leaves the pixel data alone. This is how a temporary bitmap is discarded once its data pointer
// has been moved into another record, as in LWQ_BitmapFlatten.
void LWQ_BitmapFreeRecord(LWQ_TBitmap** b) {
  if (!b || !*b) return;
  LWQ_Free(*b, sizeof(LWQ_TBitmap));
  *b = nullptr;
}

// The copy owns its data even when the source merely wraps a caller's buffer. A run list is
// duplicated as one block, since its header holds its own size and no pointers.
LWQ_TBitmap* LWQ_BitmapCopy(const LWQ_TBitmap* b) {
  if (!b) return nullptr;
  if (b->kind == kLWQ_BitmapConstant)
    return LWQ_BitmapNewConstant(b->firstRow, b->lastRow, b->firstColumn, b->lastColumn, b->value);
  if (b->kind == kLWQ_BitmapRuns) {
    const std::uint32_t size = Runs(b)->size;
    auto* list = static_cast<LWQ_TRunList*>(LWQ_Malloc(size));
    if (!list) return nullptr;
    std::memcpy(list, b->data, size);
    // No clean-up is needed for the list if this returns null, because the wrap has already freed
    // it.
    LWQ_TBitmap* c = LWQ_BitmapWrapRuns(b->firstRow, b->lastRow, b->firstColumn, b->lastColumn, list);
    if (c) c->value = b->value;
    return c;
  }
  if (!HasRows(b->kind)) return nullptr;
  LWQ_TBitmap* c = Owned(b->kind, b->firstRow, b->lastRow, b->firstColumn, b->lastColumn);
  if (c) {
    std::memcpy(c->data, b->data, static_cast<size_t>(DataBytes(b)));
    c->value = b->value;
  }
  return c;
}

void LWQ_BitmapClear(LWQ_TBitmap* b) { LWQ_BitmapFill(b, 0); }

void LWQ_BitmapFill(LWQ_TBitmap* b, int value) {
  if (!b) return;
  if (b->kind == kLWQ_BitmapConstant) {
    b->value = value & 255;
    return;
  }
  if (b->kind == kLWQ_BitmapRuns && !LWQ_BitmapFlatten(b)) return;
  if (!HasRows(b->kind)) return;
  // Bits treat a nonzero value as set, while the other kinds keep the low eight bits: 256 sets
  // every bit but fills bytes with 0. For words the byte goes into both halves, so 128 gives
  // 0x8080.
  int byte = b->kind == kLWQ_BitmapBits ? (value ? 0xFF : 0) : (value & 0xFF);
  std::memset(b->data, byte, static_cast<size_t>(DataBytes(b)));
}

void LWQ_BitmapFillMid(LWQ_TBitmap* b) {
  if (!b) return;
  LWQ_BitmapFill(b, b->kind == kLWQ_BitmapBits || b->kind == kLWQ_BitmapRuns ? 0 : 128);
}

// Converts a run list to bits in place, so pointers to the bitmap stay valid but pointers to its
// old data do not. A failed allocation returns 0 and leaves the bitmap as it was. An already
// one-bit bitmap counts as success.
int LWQ_BitmapFlatten(LWQ_TBitmap* b) {
  if (!b) return 0;
  if (b->kind == kLWQ_BitmapBits) return 1;
  if (b->kind != kLWQ_BitmapRuns) return 0;
  LWQ_TBitmap* bits = Owned(kLWQ_BitmapBits, b->firstRow, b->lastRow, b->firstColumn, b->lastColumn);
  if (!bits) return 0;
  // A run list whose value is 0 samples as 0 everywhere, so it becomes an empty bitmap without
  // being painted.
  if (b->value & 255) {
    // The previous target is put back afterwards, so a flattening already under way on this thread
    // would keep its own.
    const PaintTarget saved = gPaint;
    gPaint = PaintTarget{bits, 0};
    LWQ_RunsPaint(b->firstRow, b->firstColumn, 0.0, Runs(b), PaintRow, PaintSpan, b->firstRow, b->lastRow,
                  b->firstColumn, b->lastColumn);
    gPaint = saved;
  }
  // The old list is released only now, after painting has read it. The record then adopts the new
  // block, and only the temporary header is freed.
  if (b->ownsData) LWQ_RunsFree(reinterpret_cast<LWQ_TRunList*>(b->data));
  b->kind = kLWQ_BitmapBits;
  b->rowBytes = bits->rowBytes;
  b->data = bits->data;
  b->ownsData = 1;
  b->value = 255;
  LWQ_BitmapFreeRecord(&bits);
  return 1;
}

LWQ_TBitmap* LWQ_BitmapToRuns(const LWQ_TBitmap* b) {
  if (!b) return nullptr;
  if (b->kind == kLWQ_BitmapRuns) return LWQ_BitmapCopy(b);
  if (b->kind != kLWQ_BitmapBits && b->kind != kLWQ_BitmapBytes && b->kind != kLWQ_BitmapConstant) return nullptr;
  // Relative rows and columns must fit the lists' 16-bit fields.
  if (Rows(b) > 65535 || Columns(b) > 65536) return nullptr;
  LWQ_TRunList* list = nullptr;
  try {
    // This uses the calling thread's one builder, so a list that thread was still building is
    // lost. LWQ_BitmapIntersectRect also gets here when its destination is a run list.
    LWQ_RunsBegin();
    for (int r = b->firstRow; r <= b->lastRow; ++r) {
      LWQ_RunsRow(r - b->firstRow);
      int start = -1;
      // The scan goes one column past the end, where the pixel counts as off, so a run touching
      // the last column is still closed. For columns 10 to 14 with 11, 12 and 14 set, the spans
      // are 1 to 2 and 4 to 4, relative to column 10.
      for (std::int64_t c = b->firstColumn; c <= std::int64_t(b->lastColumn) + 1; ++c) {
        const bool on = c <= b->lastColumn && Sample8(b, r, static_cast<int>(c)) != 0;
        if (on && start < 0) start = static_cast<int>(c - b->firstColumn);
        if (!on && start >= 0) {
          LWQ_RunsSpan(start, static_cast<int>(c - 1 - b->firstColumn));
          start = -1;
        }
      }
    }
    list = LWQ_RunsEnd();
  } catch (LWQ_EKernelError) {
    // Only a failed allocation can come here: the box was checked above.
    LWQ_RunsBegin();
    return nullptr;
  } catch (const LWQ_TSystemException&) {
    LWQ_RunsBegin();
    return nullptr;
  }
  return LWQ_BitmapWrapRuns(b->firstRow, b->lastRow, b->firstColumn, b->lastColumn, list);
}

void LWQ_BitmapSetPixel(LWQ_TBitmap* b, int row, int column) {
  if (!b) return;
  // Unlike the span functions, this does not flatten a run list; it takes only bitmaps that are
  // already one-bit.
  if (b->kind != kLWQ_BitmapBits) return LWQ_DebugBreak();
  if (!Inside(b, row, column)) return;
  PutBit(b, row, column, true);
}

int LWQ_BitmapTestPixel(const LWQ_TBitmap* b, int row, int column) {
  if (!b || !Inside(b, row, column)) return 0;
  // Both bytes are tested, because Sample8 looks only at the high byte and would miss words below
  // 256.
  if (b->kind == kLWQ_BitmapWords) {
    const std::uint8_t* s = Line(b, row) + 2 * (std::int64_t(column) - b->firstColumn);
    return s[0] || s[1] ? 1 : 0;
  }
  return Sample8(b, row, column) ? 1 : 0;
}

namespace {
void Span(LWQ_TBitmap* b, int row, int first, int last, bool on) {
  if (!b) return;
  // If flattening fails the kind is still a run list, and the next check stops before Line could
  // be applied to run data.
  if (b->kind == kLWQ_BitmapRuns) LWQ_BitmapFlatten(b);
  if (b->kind != kLWQ_BitmapBits) return LWQ_DebugBreak();
  Rect r{row, row, first, last};
  if (first > last || !Clip(&r, b)) return;
  SpanBits(Line(b, row), std::int64_t(r.c0) - b->firstColumn, std::int64_t(r.c1) - b->firstColumn, on);
}
}  // namespace

void LWQ_BitmapSetSpan(LWQ_TBitmap* b, int row, int first, int last) { Span(b, row, first, last, true); }
void LWQ_BitmapClearSpan(LWQ_TBitmap* b, int row, int first, int last) { Span(b, row, first, last, false); }

// A given row and column means the same pixel in both bitmaps; no offset is applied. The source
// may be changed too, since a run list is flattened in place. Pixels are only ever added to the
// target.
void LWQ_BitmapOrRect(LWQ_TBitmap* source, int r0, int r1, int c0, int c1, LWQ_TBitmap* target) {
  if (!source || !target) return;
  if (source->kind == kLWQ_BitmapRuns) LWQ_BitmapFlatten(source);
  if (target->kind == kLWQ_BitmapRuns) LWQ_BitmapFlatten(target);
  if (source->kind != kLWQ_BitmapBits || target->kind != kLWQ_BitmapBits) return LWQ_DebugBreak();
  Rect r{r0, r1, c0, c1};
  if (!Clip(&r, source) || !Clip(&r, target)) return;
  for (int row = r.r0; row <= r.r1; ++row)
    for (int c = r.c0; c <= r.c1; ++c)
      if (Bit(source, row, c)) PutBit(target, row, c, true);
}

void LWQ_BitmapCopyArea(LWQ_TBitmap* d, const LWQ_TBitmap* s, int r0, int r1, int c0, int c1) {
  if (!d || !s) return;
  if (d->kind == kLWQ_BitmapRuns && !LWQ_BitmapFlatten(d)) return;
  if (d->kind != kLWQ_BitmapBits && d->kind != kLWQ_BitmapBytes) return LWQ_DebugBreak();
  Rect r{r0, r1, c0, c1};
  if (!Clip(&r, d) || !Clip(&r, s)) return;
  // Two byte bitmaps are copied row by row with memcpy, so their storage must not overlap. Each
  // side subtracts its own firstColumn, as the boxes may start at different columns.
  if (d->kind == kLWQ_BitmapBytes && s->kind == kLWQ_BitmapBytes) {
    for (int row = r.r0; row <= r.r1; ++row)
      std::memcpy(Line(d, row) + (r.c0 - std::int64_t(d->firstColumn)),
                  Line(s, row) + (r.c0 - std::int64_t(s->firstColumn)), static_cast<size_t>(r.c1 - r.c0 + 1));
    return;
  }
  // If the flattened copy could not be made, the loop reads the run list itself through Sample8.
  // Here source zeros are written as well, so the area is replaced, not merged.
  BitsView bits(s->kind == kLWQ_BitmapRuns ? s : nullptr);
  const LWQ_TBitmap* src = bits.b ? bits.b : s;
  for (int row = r.r0; row <= r.r1; ++row)
    for (int c = r.c0; c <= r.c1; ++c) {
      const int v = Sample8(src, row, c);
      if (d->kind == kLWQ_BitmapBits)
        PutBit(d, row, c, v != 0);
      else
        Line(d, row)[c - std::int64_t(d->firstColumn)] = static_cast<std::uint8_t>(v);
    }
}

int LWQ_BitmapIntersectRect(LWQ_TBitmap* d, const LWQ_TBitmap* s, int r0, int r1, int c0, int c1) {
  if (!d || !s) return 0;
  Rect r{r0, r1, c0, c1};
  // Only the destination's box clips the rectangle. Where the rectangle lies beyond the source's
  // box, Sample8 answers 0, so a bit destination is cleared there.
  if (!Clip(&r, d)) return 0;
  if (d->kind == kLWQ_BitmapWords || s->kind == kLWQ_BitmapWords) {
    LWQ_DebugBreak();
    return 0;
  }
  if (d->kind == kLWQ_BitmapConstant) {
    if (s->kind != kLWQ_BitmapConstant) LWQ_RAISE(kLWQ_ErrorAssertion);
    d->value = LWQ_Mul8(d->value, s->value);
    return 1;
  }
  if (d->kind == kLWQ_BitmapBits || d->kind == kLWQ_BitmapRuns) {
    // A one-bit or run-list destination cannot hold partial coverage, so a byte source raises an
    // error. A constant source is accepted, and any nonzero value keeps the destination's pixels.
    if (s->kind == kLWQ_BitmapBytes) LWQ_RAISE(kLWQ_ErrorAssertion);
    const bool wasRuns = d->kind == kLWQ_BitmapRuns;
    if (wasRuns && !LWQ_BitmapFlatten(d)) LWQ_RAISE(kLWQ_ErrorAllocation);
    BitsView bits(s->kind == kLWQ_BitmapRuns ? s : nullptr);
    const LWQ_TBitmap* src = bits.b ? bits.b : s;
    if (s->kind == kLWQ_BitmapRuns && !bits.b) LWQ_RAISE(kLWQ_ErrorAllocation);
    for (int row = r.r0; row <= r.r1; ++row)
      for (int c = r.c0; c <= r.c1; ++c)
        if (Bit(d, row, c) && Sample8(src, row, c) == 0) PutBit(d, row, c, false);
    if (wasRuns) {
      // Back to a run list: the intersection of the two lists.
      LWQ_TBitmap* runs = LWQ_BitmapToRuns(d);
      if (!runs) LWQ_RAISE(kLWQ_ErrorAllocation);
      // The size comes from DataBytes, which multiplies by rowBytes, so the bits must be freed
      // before rowBytes is set to 0.
      LWQ_Free(d->data, static_cast<size_t>(DataBytes(d)));
      d->kind = kLWQ_BitmapRuns;
      d->rowBytes = 0;
      d->data = runs->data;
      d->ownsData = 1;
      d->value = 255;
      LWQ_BitmapFreeRecord(&runs);
    }
    return 1;
  }
  // Eight-bit destination.
  BitsView bits(s->kind == kLWQ_BitmapRuns ? s : nullptr);
  const LWQ_TBitmap* src = bits.b ? bits.b : s;
  if (s->kind == kLWQ_BitmapRuns && !bits.b) LWQ_RAISE(kLWQ_ErrorAllocation);
  for (int row = r.r0; row <= r.r1; ++row) {
    // The pointer is shifted back by firstColumn so that the loop can index it with absolute
    // column numbers.
    std::uint8_t* line = Line(d, row) - std::int64_t(d->firstColumn);
    for (int c = r.c0; c <= r.c1; ++c) line[c] = LWQ_Mul8(line[c], static_cast<unsigned>(Sample8(src, row, c)));
  }
  return 1;
}

int LWQ_BitmapCopyRect(const LWQ_TBitmap* s, LWQ_TBitmap* d, int r0, int r1, int c0, int c1,
                       const std::uint8_t* table) {
  if (!d || !s) return 0;
  Rect r{r0, r1, c0, c1};
  if (!Clip(&r, d) || !Clip(&r, s)) return 0;
  // Without a table this is a plain copy. The run-list destination is flattened here first so that
  // a failure can be answered with 0, since LWQ_BitmapCopyArea returns nothing.
  if (!table) {
    if (d->kind != kLWQ_BitmapBits && d->kind != kLWQ_BitmapBytes && d->kind != kLWQ_BitmapRuns) return 0;
    if (d->kind == kLWQ_BitmapRuns && !LWQ_BitmapFlatten(d)) return 0;
    LWQ_BitmapCopyArea(d, s, r.r0, r.r1, r.c0, r.c1);
    return 1;
  }
  if (d->kind != kLWQ_BitmapBytes || s->kind == kLWQ_BitmapWords) return 0;
  // A run list is read through a flattened copy, so that every sample is one bit test.
  BitsView bits(s->kind == kLWQ_BitmapRuns ? s : nullptr);
  if (s->kind == kLWQ_BitmapRuns && !bits.b) return 0;
  const LWQ_TBitmap* src = bits.b ? bits.b : s;
  // The table is indexed by the old destination sample in the high byte and the source sample in
  // the low byte, so it needs 65536 entries. Destination 0x12 and source 0x34 read entry 0x1234,
  // and the result replaces the destination sample.
  for (int row = r.r0; row <= r.r1; ++row) {
    std::uint8_t* line = Line(d, row);
    const std::int64_t at = std::int64_t(r.c0) - d->firstColumn;
    if (src->kind == kLWQ_BitmapBytes) {
      const std::uint8_t* from = Line(src, row) + (std::int64_t(r.c0) - src->firstColumn);
      for (std::int64_t k = 0, n = std::int64_t(r.c1) - r.c0 + 1; k < n; ++k)
        line[at + k] = table[unsigned(line[at + k]) << 8 | from[k]];
    } else {
      for (int c = r.c0; c <= r.c1; ++c) {
        std::uint8_t& v = line[std::int64_t(c) - d->firstColumn];
        v = table[unsigned(v) << 8 | unsigned(Sample8(src, row, c))];
      }
    }
  }
  return 1;
}

int LWQ_BitmapDivideRect(LWQ_TBitmap* d, const LWQ_TBitmap* s, int r0, int r1, int c0, int c1) {
  if (!d || !s || d->kind != kLWQ_BitmapBytes || s->kind != kLWQ_BitmapBytes) return 0;
  Rect r{r0, r1, c0, c1};
  // Unlike LWQ_BitmapIntersectRect, this also clips to the source, so destination samples beyond
  // the source's box keep their values.
  if (!Clip(&r, d) || !Clip(&r, s)) return 0;
  for (int row = r.r0; row <= r.r1; ++row) {
    std::uint8_t* dl = Line(d, row) - std::int64_t(d->firstColumn);
    const std::uint8_t* sl = Line(s, row) - std::int64_t(s->firstColumn);
    for (int c = r.c0; c <= r.c1; ++c) dl[c] = LWQ_Div8(dl[c], sl[c]);
  }
  return 1;
}

namespace {
// Clears the target pixel (a bit or a sample) at (row, column), which lies in its box.
void ClearPixel(LWQ_TBitmap* t, int row, int column) {
  if (t->kind == kLWQ_BitmapBits)
    PutBit(t, row, column, false);
  else
    Line(t, row)[column - std::int64_t(t->firstColumn)] = 0;
}
// Prepares a target for ClearPixel and may flatten it in place, even if the caller then finds no
// overlap. A run list that could not be flattened is refused, like words and constants.
bool Clearable(LWQ_TBitmap* t) {
  if (t->kind == kLWQ_BitmapRuns) LWQ_BitmapFlatten(t);
  if (t->kind == kLWQ_BitmapBits || t->kind == kLWQ_BitmapBytes) return true;
  LWQ_DebugBreak();
  return false;
}
}  // namespace

void LWQ_BitmapSubtract(const LWQ_TBitmap* known, int r0, int r1, int c0, int c1, LWQ_TBitmap* target) {
  if (!known || !target || !Clearable(target)) return;
  Rect r{r0, r1, c0, c1};
  if (!Clip(&r, known) || !Clip(&r, target)) return;
  BitsView bits(known->kind == kLWQ_BitmapRuns ? known : nullptr);
  const LWQ_TBitmap* k = bits.b ? bits.b : known;
  // Any nonzero sample in the known bitmap clears the whole target pixel; byte values are not
  // subtracted in proportion.
  for (int row = r.r0; row <= r.r1; ++row)
    for (int c = r.c0; c <= r.c1; ++c)
      if (LWQ_BitmapTestPixel(k, row, c)) ClearPixel(target, row, c);
}

void LWQ_BitmapSubtractAt(LWQ_TBitmap* target, const LWQ_TBitmap* shape, int rowOffset, int columnOffset) {
  if (!target || !shape || !Clearable(target)) return;
  BitsView bits(shape->kind == kLWQ_BitmapRuns ? shape : nullptr);
  const LWQ_TBitmap* k = bits.b ? bits.b : shape;
  // The shape's box is moved by the offsets in 64 bits and cut to the target. Shape rows 0 to 3
  // with offset 5 against target rows 6 to 20 visit rows 6 to 8, which read shape rows 1 to 3.
  const std::int64_t r0 = std::max<std::int64_t>(std::int64_t(shape->firstRow) + rowOffset, target->firstRow);
  const std::int64_t r1 = std::min<std::int64_t>(std::int64_t(shape->lastRow) + rowOffset, target->lastRow);
  const std::int64_t c0 = std::max<std::int64_t>(std::int64_t(shape->firstColumn) + columnOffset, target->firstColumn);
  const std::int64_t c1 = std::min<std::int64_t>(std::int64_t(shape->lastColumn) + columnOffset, target->lastColumn);
  for (std::int64_t row = r0; row <= r1; ++row)
    for (std::int64_t c = c0; c <= c1; ++c)
      if (LWQ_BitmapTestPixel(k, static_cast<int>(row - rowOffset), static_cast<int>(c - columnOffset)))
        ClearPixel(target, static_cast<int>(row), static_cast<int>(c));
}

std::int64_t LWQ_BitmapCount(const LWQ_TBitmap* b) {
  if (!b) return 0;
  // A constant needs no scan: each pixel of the box counts, or none does. For bytes and words the
  // scan below counts nonzero samples, not their sum.
  if (b->kind == kLWQ_BitmapConstant) return b->value & 255 ? Rows(b) * Columns(b) : 0;
  BitsView bits(b->kind == kLWQ_BitmapRuns ? b : nullptr);
  const LWQ_TBitmap* k = bits.b ? bits.b : b;
  // A run list that could not be flattened ends here with a count of 0.
  if (!HasRows(k->kind)) return 0;
  std::int64_t n = 0;
  for (int r = k->firstRow; r <= k->lastRow; ++r)
    for (int c = k->firstColumn; c <= k->lastColumn; ++c) n += LWQ_BitmapTestPixel(k, r, c);
  return n;
}

// Counts 32 bytes for the record plus the data, including a wrapped buffer the bitmap does not
// own. A 10 by 10 one-bit bitmap gives 32 + 10 * 2 = 52.
std::int64_t LWQ_BitmapMemorySize(const LWQ_TBitmap* b) {
  if (!b) return 0;
  if (b->kind == kLWQ_BitmapRuns) return 32 + Runs(b)->size;
  return 32 + (HasRows(b->kind) ? DataBytes(b) : 0);
}

LWQ_FBox LWQ_BitmapRect(const LWQ_TBitmap* b) {
  LWQ_FBox box;
  if (!b) return box;
  box.xmin = static_cast<float>(b->firstColumn);
  // The box's far edges are exclusive: columns 0 to 9 become 0 to 10. The addition is done in 64
  // bits so that a last column at the int limit does not overflow.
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
      // The eight samples are gathered before the byte is stored, because in the first row out[0]
      // and in[0] are the same byte. Samples of 128 or more become set bits. With 10 columns the
      // second byte holds two pixels and its other six bits stay 0.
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

LWQ_TBitmap* LWQ_BitmapResample(const LWQ_TBitmap* b, int r0, int r1, int c0, int c1, const LWQ_TMatrix* m) {
  if (!b || !m || r0 > r1 || c0 > c1 || b->kind == kLWQ_BitmapWords) return nullptr;
  const double det = m->a * m->d - m->b * m->c;
  // The comparison is written negated so that a NaN determinant is refused along with one that is
  // nearly zero.
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return nullptr;
  if (b->kind == kLWQ_BitmapConstant) return LWQ_BitmapNewConstant(r0, r1, c0, c1, b->value);
  LWQ_TMatrix inv;
  if (!LWQ_MatrixInvert(&inv, m)) return nullptr;
  const bool bytes = b->kind == kLWQ_BitmapBytes;
  LWQ_TBitmap* out = bytes ? LWQ_BitmapNewBytes(r0, r1, c0, c1) : LWQ_BitmapNew(r0, r1, c0, c1);
  if (!out) return nullptr;
  BitsView bits(b->kind == kLWQ_BitmapRuns ? b : nullptr);
  const LWQ_TBitmap* src = bits.b ? bits.b : b;
  if (b->kind == kLWQ_BitmapRuns && !bits.b) {
    LWQ_BitmapFree(&out);
    return nullptr;
  }
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      double x, y;
      // Each output pixel's centre is taken back through the inverse to the source pixel
      // containing it, with no blending. If the matrix doubles sizes, output column 5 has its
      // centre at 5.5, maps to 2.75 and reads source column 2.
      LWQ_MatrixApply(&inv, c + 0.5, r + 0.5, &x, &y);
      x = std::floor(x);
      y = std::floor(y);
      // The range test comes before the casts, since converting an out-of-range or NaN double to
      // int is undefined. Such pixels keep the 0 they were created with.
      if (!(x >= src->firstColumn && x <= src->lastColumn && y >= src->firstRow && y <= src->lastRow)) continue;
      const int v = Sample8(src, static_cast<int>(y), static_cast<int>(x));
      if (bytes)
        Line(out, r)[c - std::int64_t(c0)] = static_cast<std::uint8_t>(v);
      else if (v)
        PutBit(out, r, c, true);
    }
  return out;
}

void LWQ_BitmapSpans(LWQ_TBitmap* b, int r0, int r1, int c0, int c1, int value, LWQ_TRowFunction rowFn,
                     LWQ_TSpanFunction spanFn, LWQ_TBlockFunction blockFn) {
  if (!b) return;
  if (b->kind == kLWQ_BitmapRuns) {
    // A run list is not clipped here because LWQ_RunsPaint applies the bounds itself. The value
    // argument has no effect for run lists or bytes.
    LWQ_RunsPaint(b->firstRow, b->firstColumn, 0.0, Runs(b), rowFn, spanFn, r0, r1, c0, c1);
    return;
  }
  Rect r{r0, r1, c0, c1};
  if (!Clip(&r, b)) return;
  if (b->kind == kLWQ_BitmapBytes) {
    if (blockFn) blockFn(b, r.r0, r.r1, r.c0, r.c1);
    return;
  }
  if (b->kind != kLWQ_BitmapBits) return LWQ_DebugBreak();
  // A value of 0 reports runs of clear pixels instead of set ones. With bits 1 0 0 1 in columns 4
  // to 7, value 0 gives the span 5 to 6, and value 1 gives 4 to 4 and 7 to 7.
  const bool want = value != 0;
  for (int row = r.r0; row <= r.r1; ++row) {
    bool rowCalled = false;
    int start = -1;
    for (std::int64_t c = r.c0; c <= std::int64_t(r.c1) + 1; ++c) {
      const bool on = c <= r.c1 && Bit(b, row, static_cast<int>(c)) == want;
      if (on && start < 0) start = static_cast<int>(c);
      if (!on && start >= 0) {
        // The span function receives no row number, so the row call has to come first. It is held
        // back until a run is found, so rows without one cause no calls.
        if (!rowCalled) {
          if (rowFn) rowFn(row);
          rowCalled = true;
        }
        if (spanFn) spanFn(start, static_cast<int>(c - 1));
        start = -1;
      }
    }
  }
}
