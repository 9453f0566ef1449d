// The clip mask stack.
#include "compositing/mask.h"

#include <algorithm>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/cvscan.h"
#include "reuse/reuse_msg.h"
#include "tools/rendercontext.h"

namespace {

constexpr int kDepth = 64;

// The box is half-open: rows y0 up to but without y1, columns likewise. Only kMASK_Bitmap uses the
// box and bitmap. The entry owns its bitmap, so copying the struct must either copy the bitmap or
// hand it over.
struct Entry {
  int kind = kMASK_None;
  LWQ_TBitmap* bitmap = nullptr;
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
};

// The wrappers take no context argument, so the caller's functions and the run cursor are kept
// here between calls.
struct State {
  Entry current;
  Entry stack[kDepth];
  int depth = 0;
  // The caller's functions while the wrappers are installed.
  LWQ_TRowFunction row = nullptr;
  LWQ_TSpanFunction span = nullptr;
  LWQ_TBlockFunction block = nullptr;
  // Run cursor over the mask's run list: the next record and the current row's runs.
  const std::uint16_t* next = nullptr;
  const std::uint16_t* end = nullptr;
  const std::uint16_t* runs = nullptr;
  int runCount = 0;
  bool rowInside = false;  // a constant mask: the current row lies in its box
};

// One mask stack per render context (the calling thread's render).
State& S() { return RENDER_context_part<State>(kRENDER_PartMask); }

const LWQ_TRunList* List(const LWQ_TBitmap* b) { return reinterpret_cast<const LWQ_TRunList*>(b->data); }

// Finds the mask's runs for row r and calls the caller's row function only if the row has a
// record. The cursor moves forward only, so rows must come in ascending order. A record is a row,
// a run count n and n pairs of first and last column; 0xFFFF ends the list.
void RowWrapper(int r) {
  State& s = S();
  const LWQ_TBitmap* b = s.current.bitmap;
  if (!b) return;
  if (b->kind == kLWQ_BitmapConstant) {
    // The whole box, and nothing outside it (callers that paint a bitmap of their own are not
    // clipped by the scan converter).
    const Entry& e = s.current;
    // The entry's end row is exclusive and the bitmap's last row inclusive, hence the + 1.
    s.rowInside = r >= std::max(e.y0, b->firstRow) && r < std::min(e.y1, b->lastRow + 1) && b->value != 0;
    if (s.rowInside && s.row) s.row(r);
    return;
  }
  if (b->kind != kLWQ_BitmapRuns) return LWQ_DebugBreak();
  // The list's rows are relative to the bitmap's first row.
  s.runs = nullptr;
  s.runCount = 0;
  while (s.next && s.next + 2 <= s.end && s.next[0] != 0xFFFF) {
    const long row = long(s.next[0]) + b->firstRow;
    const int n = s.next[1];
    // A record reaching past the end of the list stops the cursor, and later rows get no runs.
    if (s.next + 2 + 2 * n > s.end) {
      s.next = nullptr;
      return;
    }
    // Skips rows that were not asked for; with 3 runs a record is 8 values long.
    if (row < r) {
      s.next += 2 + 2 * n;
      continue;
    }
    if (row == r) {
      s.runs = s.next + 2;
      s.runCount = n;
      s.next += 2 + 2 * n;
      if (s.row) s.row(r);
    }
    // The record belongs to a later row, so the cursor stays on it.
    return;
  }
}

// Passes on the parts of columns a to b, both included, that lie in the mask's runs. With runs
// 10-20 and 30-40, the span 15-35 becomes 15-20 and 30-35. Run 30-40 is kept because a later span
// may still touch it. Runs left behind are gone for this row, so spans must come from left to
// right.
void SpanWrapper(int a, int b) {
  State& s = S();
  const LWQ_TBitmap* m = s.current.bitmap;
  if (!m) return;
  if (m->kind == kLWQ_BitmapConstant) {
    const Entry& e = s.current;
    a = std::max({a, e.x0, m->firstColumn});
    b = std::min({b, e.x1 - 1, m->lastColumn});
    if (s.rowInside && a <= b && s.span) s.span(a, b);
    return;
  }
  const long base = m->firstColumn;
  while (s.runCount > 0) {
    const long first = s.runs[0] + base, last = s.runs[1] + base;
    if (last < a) {  // before the span: skipped for the rest of the row
      s.runs += 2;
      --s.runCount;
      continue;
    }
    if (first > b) return;
    if (s.span) s.span(int(std::max<long>(first, a)), int(std::min<long>(last, b)));
    if (last >= b) return;
    s.runs += 2;
    --s.runCount;
  }
}

// The rectangle has inclusive ends while the entry's are exclusive, hence the - 1. When nothing is
// left inside the mask, the caller's function is not called and the result is 0.
int BlockWrapper(LWQ_TBitmap* bitmap, int y0, int y1, int x0, int x1) {
  State& s = S();
  const Entry& e = s.current;
  y0 = std::max(y0, e.y0);
  y1 = std::min(y1, e.y1 - 1);
  x0 = std::max(x0, e.x0);
  x1 = std::min(x1, e.x1 - 1);
  if (y0 > y1 || x0 > x1 || !e.bitmap) return 0;
  if (!LWQ_BitmapIntersectRect(bitmap, e.bitmap, y0, y1, x0, x1)) return 0;
  return s.block ? s.block(bitmap, y0, y1, x0, x1) : 0;
}

void Apply(const Entry& e) {
  if (e.kind == kMASK_Bitmap)
    CVSCAN_intersect_clip(e.y0, e.y1, e.x0, e.x1);
  else if (e.kind == kMASK_None)
    CVSCAN_restore_clip();
}

}  // namespace

// Drops only the current mask; saved entries and the scan converter's clip are not touched.
void MASK_reset() {
  State& s = S();
  LWQ_BitmapFree(&s.current.bitmap);
  s.current = Entry{};
}

void MASK_set_empty() {
  State& s = S();
  LWQ_BitmapFree(&s.current.bitmap);
  s.current = Entry{kMASK_Empty};
}

// Takes over the bitmap. The comparison keeps it from being freed when it is already the current
// one.
void MASK_set(LWQ_TBitmap* bitmap, int y0, int y1, int x0, int x1) {
  State& s = S();
  if (s.current.bitmap != bitmap) LWQ_BitmapFree(&s.current.bitmap);
  s.current = Entry{kMASK_Bitmap, bitmap, y0, y1, x0, x1};
  Apply(s.current);
}

void MASK_get(int* kind, int* y0, int* y1, int* x0, int* x1) {
  const Entry& e = S().current;
  if (kind) *kind = e.kind;
  // Without a bitmap mask only the kind is written, and the caller's box variables keep their
  // values.
  if (e.kind != kMASK_Bitmap) return;
  if (y0) *y0 = e.y0;
  if (y1) *y1 = e.y1;
  if (x0) *x0 = e.x0;
  if (x1) *x1 = e.x1;
}

void MASK_intersect_path(int rule) {
  State& s = S();
  if (s.current.kind == kMASK_Empty) {
    // Nothing can be added to an empty mask, but the pending path must still be dropped, as on the
    // other branch that does not fill it.
    CVSCAN_discard_each();
    return;
  }
  int y0, y1, x0, x1;
  // A rectangle along the pixel grid over no mask or a mask that is a whole box (a constant
  // bitmap) is itself a box: a constant bitmap over the intersection, no runs made.
  const LWQ_TBitmap* own = s.current.bitmap;
  const bool box = s.current.kind == kMASK_None ||
                   (s.current.kind == kMASK_Bitmap && own && own->kind == kLWQ_BitmapConstant && own->value == 255);
  if (box && CVSCAN_pending_rectangle(rule, &y0, &y1, &x0, &x1)) {
    CVSCAN_discard_each();
    if (s.current.kind == kMASK_Bitmap) {
      const Entry& m = s.current;
      // Both boxes are half-open: rows 10 to 50 over a mask of 30 to 80 leave 30 to 50, which the
      // constant bitmap below takes as 30 to 49.
      y0 = std::max(y0, m.y0), y1 = std::min(y1, m.y1), x0 = std::max(x0, m.x0), x1 = std::min(x1, m.x1);
    }
    LWQ_TBitmap* whole = y0 < y1 && x0 < x1 ? LWQ_BitmapNewConstant(y0, y1 - 1, x0, x1 - 1, 255) : nullptr;
    // Null for a box that is not empty means the allocation failed, which must not be mistaken for
    // an empty mask.
    if (y0 < y1 && x0 < x1 && !whole) LWQ_RAISE(kLWQ_ErrorAllocation);
    if (whole)
      MASK_set(whole, y0, y1, x0, x1);
    else
      MASK_set_empty();
    return;
  }
  // The path bitmap belongs to this function until MASK_set takes it; the empty case frees it
  // here.
  LWQ_TBitmap* path = CVSCAN_fill_run_bitmap(rule, &y0, &y1, &x0, &x1);
  bool empty = !path || y0 >= y1 || x0 >= x1;
  if (!empty && s.current.kind == kMASK_Bitmap) {
    const Entry& m = s.current;
    y0 = std::max(y0, m.y0);
    y1 = std::min(y1, m.y1);
    x0 = std::max(x0, m.x0);
    x1 = std::min(x1, m.x1);
    empty = y0 >= y1 || x0 >= x1;
    // Over the path bitmap's whole box: its pixels outside the mask go too.
    if (!empty && m.bitmap &&
        !LWQ_BitmapIntersectRect(path, m.bitmap, path->firstRow, path->lastRow, path->firstColumn, path->lastColumn))
      empty = true;
  }
  if (empty) {
    LWQ_BitmapFree(&path);
    MASK_set_empty();
    return;
  }
  MASK_set(path, y0, y1, x0, x1);
}

// Swaps the caller's functions for wrappers that clip and then call the originals. Returns 0 when
// the mask is empty and nothing can be drawn, and 1 otherwise; without a bitmap the functions stay
// as they are.
int MASK_install(LWQ_TRowFunction* row, LWQ_TSpanFunction* span, LWQ_TBlockFunction* block) {
  State& s = S();
  if (s.current.kind == kMASK_Empty) return 0;
  if (!s.current.bitmap) return 1;
  s.row = row ? *row : nullptr;
  s.span = span ? *span : nullptr;
  s.block = block ? *block : nullptr;
  if (row) *row = RowWrapper;
  if (span) *span = SpanWrapper;
  if (block) *block = BlockWrapper;
  // The cursor only moves forward, so every scan needs an install of its own to start again at the
  // first record.
  s.next = s.end = s.runs = nullptr;
  s.rowInside = false;
  s.runCount = 0;
  if (s.current.bitmap->kind == kLWQ_BitmapRuns) {
    const LWQ_TRunList* list = List(s.current.bitmap);
    s.next = list->Records();
    // The size is in bytes and includes the header; the records are 16-bit values, hence the
    // division by 2.
    s.end = s.next + (list->size - sizeof(LWQ_TRunList)) / 2;
  }
  return 1;
}

void MASK_push() {
  State& s = S();
  if (s.depth >= kDepth) LWQ_RAISE(4198);
  Entry e = s.current;
  if (e.bitmap) {
    // The saved entry needs its own copy, because the next MASK_set frees the current bitmap.
    e.bitmap = LWQ_BitmapCopy(e.bitmap);
    if (!e.bitmap) LWQ_RAISE(kLWQ_ErrorAllocation);
  }
  s.stack[s.depth++] = e;
}

void MASK_push_clear() {
  State& s = S();
  if (s.depth >= kDepth) LWQ_RAISE(4198);
  // Moves the mask instead of copying it. The current entry is then reset without a free, since
  // the stack now owns the bitmap.
  s.stack[s.depth++] = s.current;
  s.current = Entry{};
  CVSCAN_restore_clip();
}

void MASK_pop() {
  State& s = S();
  if (s.depth <= 0) LWQ_RAISE(4198);
  const Entry e = s.stack[--s.depth];
  // Clearing the slot leaves the popped bitmap with a single owner.
  s.stack[s.depth] = Entry{};
  if (e.kind == kMASK_Bitmap) {
    // Hands the saved bitmap over and frees the one it replaces.
    MASK_set(e.bitmap, e.y0, e.y1, e.x0, e.x1);
  } else if (e.kind == kMASK_None) {
    LWQ_BitmapFree(&s.current.bitmap);
    s.current = Entry{};
    CVSCAN_restore_clip();
  } else {
    LWQ_BitmapFree(&s.current.bitmap);
    s.current = Entry{kMASK_Empty};
  }
}

int MASK_depth() { return S().depth; }
