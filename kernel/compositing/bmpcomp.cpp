// The bitmap compositor: constant values stamped into one-bit, byte and 16-bit bitmaps.
#include "compositing/bmpcomp.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "model/object.h"
#include "tools/rendercontext.h"

namespace {

// Everything one begin sets up. At most one of bytes and words is non-null; when both are null the
// bitmap is painted through the LWQ span calls. BMPCOMP_push copies the whole struct, so a new
// field is saved without more code.
struct State {
  int active;
  LWQ_TBitmap* target;
  int row;
  int fill;
  int rowCount, rowLength;
  int firstRow, firstColumn;
  std::uint8_t* bytes;
  std::uint8_t* byteRow;
  std::uint16_t* words;
  std::uint16_t* wordRow;
  int drawnRow[2], drawnColumn[2];
  OBJ* matchObject;
  ATTR* matchAttribute;
  int matchFill;
  LWQ_TRowFunction rowFunction;
  LWQ_TSpanFunction spanFunction;
  LWQ_TBlockFunction blockFunction;
  int rowValid;  // the current row lies in the bitmap
};
// The compositor's state and its save stack: one per render context (the calling thread's
// render).
struct Own {
  State state{};
  State stack[16];
  int depth = 0;
};
Own& Ctx() { return RENDER_context_part<Own>(kRENDER_PartBitmapCompositor); }

void Row(int row) {
  State& s = Ctx().state;
  // A negative fill also leaves rowValid and the row pointers from the row before, so the fill has
  // to be chosen before the row is announced, not between Row and Span.
  if (s.fill < 0 || !s.target) return;
  s.row = row;
  // The extents grow before any clipping, so a row or span outside the bitmap's box still widens
  // what BMPCOMP_drawn reports.
  s.drawnRow[0] = std::min(s.drawnRow[0], row);
  s.drawnRow[1] = std::max(s.drawnRow[1], row);
  s.rowValid = row >= s.firstRow && row - s.firstRow < s.rowCount;
  if (!s.rowValid) return;
  // rowBytes counts bytes, so the 16-bit row is stepped through a byte pointer too: row 12 of a
  // bitmap starting at row 10 with 64 bytes a row lies at offset 128.
  const std::size_t offset = std::size_t(row - s.firstRow) * std::size_t(s.target->rowBytes);
  if (s.bytes) s.byteRow = s.bytes + offset;
  if (s.words) s.wordRow = reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(s.words) + offset);
}

void Span(int first, int last) {
  State& s = Ctx().state;
  if (s.fill < 0 || !s.target) return;
  s.drawnColumn[0] = std::min(s.drawnColumn[0], first);
  s.drawnColumn[1] = std::max(s.drawnColumn[1], last);
  if (!s.rowValid) return;
  // Clipped to the bitmap's columns.
  first = std::max(first, s.firstColumn);
  // Both ends are inclusive: first column 5 and length 10 allow columns 5 to 14.
  last = std::min(last, s.firstColumn + s.rowLength - 1);
  if (first > last) return;
  if (s.bytes) {
    std::memset(s.byteRow + (first - s.firstColumn), s.fill & 255, std::size_t(last - first + 1));
  } else if (s.words) {
    std::fill(s.wordRow + (first - s.firstColumn), s.wordRow + (last - s.firstColumn) + 1,
              std::uint16_t(s.fill & 0xFFFF));
  } else if (s.fill) {
    LWQ_BitmapSetSpan(s.target, s.row, first, last);
  } else {
    LWQ_BitmapClearSpan(s.target, s.row, first, last);
  }
}

int NoBlock(LWQ_TBitmap*, int, int, int, int) { return 0; }

void Install() {
  State& s = Ctx().state;
  s.rowFunction = Row;
  s.spanFunction = Span;
  s.blockFunction = NoBlock;
  COMPO_set_span_functions(s.rowFunction, s.spanFunction, s.blockFunction);
}

}  // namespace

void BMPCOMP_begin(LWQ_TBitmap* bitmap) {
  if (!bitmap) return;
  // Flattening comes first because the kind, data and box are read from the bitmap below.
  if (bitmap->kind == kLWQ_BitmapRuns) LWQ_BitmapFlatten(bitmap);
  State& s = Ctx().state;
  s = State{};
  s.active = 1;
  s.target = bitmap;
  s.drawnRow[0] = s.drawnColumn[0] = INT_MAX;
  s.drawnRow[1] = s.drawnColumn[1] = INT_MIN;
  if (bitmap->kind == kLWQ_BitmapBytes) s.bytes = bitmap->data;
  if (bitmap->kind == kLWQ_BitmapWords) s.words = reinterpret_cast<std::uint16_t*>(bitmap->data);
  s.rowCount = bitmap->lastRow - bitmap->firstRow + 1;
  s.rowLength = bitmap->lastColumn - bitmap->firstColumn + 1;
  s.firstRow = bitmap->firstRow;
  s.firstColumn = bitmap->firstColumn;
  s.fill = 0;
  Install();
}

void BMPCOMP_begin_for_object(LWQ_TBitmap* bitmap, OBJ* object, ATTR* attribute, int fillValue) {
  BMPCOMP_begin(bitmap);
  State& s = Ctx().state;
  s.matchObject = object;
  s.matchAttribute = attribute;
  s.matchFill = fillValue;
  // Set after begin, which leaves fill 0, a value that would clear pixels.
  s.fill = -1;
}

void BMPCOMP_select_for_object(OBJ* object, ATTR* attribute) {
  State& s = Ctx().state;
  // A null matchObject or matchAttribute matches everything. A null object passes the object test,
  // but a null attribute fails against a set matchAttribute, since attributes are compared by
  // pointer.
  if ((s.matchObject && object && !OBJ_contains(s.matchObject, object)) ||
      (s.matchAttribute && attribute != s.matchAttribute))
    s.fill = -1;
  else
    s.fill = s.matchFill;
  Install();
}

void BMPCOMP_set_fill(int value) {
  Ctx().state.fill = value;
  Install();
}

void BMPCOMP_push() {
  if (Ctx().depth >= 16) LWQ_Raise("bmpcomp", __LINE__, 4198);
  Ctx().stack[Ctx().depth++] = Ctx().state;
}

void BMPCOMP_pop() {
  if (Ctx().depth <= 0) LWQ_Raise("bmpcomp", __LINE__, 4198);
  Ctx().state = Ctx().stack[--Ctx().depth];
  // The span functions live in the compositor context, so an active saved state has to hand its
  // own back; one that was ended leaves the installed ones alone.
  if (Ctx().state.active)
    COMPO_set_span_functions(Ctx().state.rowFunction, Ctx().state.spanFunction, Ctx().state.blockFunction);
}

int BMPCOMP_depth() { return Ctx().depth; }
void BMPCOMP_end() { Ctx().state.active = 0; }
// Clears the current state only; the save stack and its depth stay.
void BMPCOMP_reset() { Ctx().state = State{}; }
int BMPCOMP_active() { return Ctx().state.active; }
int BMPCOMP_fill_value() { return Ctx().state.fill; }
LWQ_TBitmap* BMPCOMP_target() { return Ctx().state.target; }
void BMPCOMP_drawn(int* firstRow, int* lastRow, int* firstColumn, int* lastColumn) {
  *firstRow = Ctx().state.drawnRow[0];
  *lastRow = Ctx().state.drawnRow[1];
  *firstColumn = Ctx().state.drawnColumn[0];
  *lastColumn = Ctx().state.drawnColumn[1];
}
