// The run-list builder and painter.
#include "ZADaduBase/LWQRuns.h"

#include <cmath>
#include <cstring>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQRaise.h"

namespace {

constexpr std::size_t kHeaderSlots = sizeof(LWQ_TRunList) / 2;  // the header at the buffer's start
constexpr std::size_t kFirstSlots = 64000;
constexpr std::size_t kHandOverBytes = 1000000;
constexpr int kMaxRow = 65534, kMaxColumn = 65535;

// The one builder of the process.
struct Builder {
  std::uint16_t* buffer = nullptr;
  std::size_t capacity = 0;  // slots
  std::size_t cursor = kHeaderSlots;
  std::size_t rowStart = 0;  // slot of the current row record, 0 when none
  std::int32_t firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
  bool any = false;
} gB;

void Reserve(std::size_t slots) {
  if (gB.cursor + slots <= gB.capacity) return;
  std::size_t capacity = gB.capacity ? gB.capacity : kFirstSlots;
  while (gB.cursor + slots > capacity) capacity += capacity > 500000 ? 256000 : 64000;
  void* grown = LWQ_Realloc(gB.buffer, gB.capacity * 2, capacity * 2);
  if (!grown) LWQ_RAISE(kLWQ_ErrorAllocation);
  gB.buffer = static_cast<std::uint16_t*>(grown);
  gB.capacity = capacity;
}

// Drops the current row record when it got no runs.
void CloseRow() {
  if (gB.rowStart && gB.buffer[gB.rowStart + 1] == 0) gB.cursor = gB.rowStart;
  gB.rowStart = 0;
}

}  // namespace

void LWQ_RunsBegin() {
  gB.cursor = kHeaderSlots;
  gB.rowStart = 0;
  gB.any = false;
  gB.firstRow = gB.endRow = gB.firstColumn = gB.endColumn = 0;
}

void LWQ_RunsRow(int row) {
  if (row < 0 || row > kMaxRow) LWQ_RAISE(kLWQ_ErrorAssertion);
  CloseRow();
  Reserve(2);
  gB.rowStart = gB.cursor;
  gB.buffer[gB.cursor++] = static_cast<std::uint16_t>(row);
  gB.buffer[gB.cursor++] = 0;
}

void LWQ_RunsSpan(int first, int last) {
  if (!gB.rowStart || first < 0 || last > kMaxColumn || last < first) LWQ_RAISE(kLWQ_ErrorAssertion);
  std::uint16_t& count = gB.buffer[gB.rowStart + 1];
  if (count == 0xFFFF) LWQ_RAISE(kLWQ_ErrorAssertion);
  Reserve(2);
  gB.buffer[gB.cursor++] = static_cast<std::uint16_t>(first);
  gB.buffer[gB.cursor++] = static_cast<std::uint16_t>(last);
  gB.buffer[gB.rowStart + 1] = static_cast<std::uint16_t>(gB.buffer[gB.rowStart + 1] + 1);
  const int row = gB.buffer[gB.rowStart];
  if (!gB.any) {
    gB.firstRow = row;
    gB.endRow = row + 1;
    gB.firstColumn = first;
    gB.endColumn = last + 1;
    gB.any = true;
  } else {
    if (row < gB.firstRow) gB.firstRow = row;
    if (row + 1 > gB.endRow) gB.endRow = row + 1;
    if (first < gB.firstColumn) gB.firstColumn = first;
    if (last + 1 > gB.endColumn) gB.endColumn = last + 1;
  }
}

LWQ_TRunList* LWQ_RunsEnd() {
  CloseRow();
  Reserve(2);
  gB.buffer[gB.cursor++] = 0xFFFF;
  gB.buffer[gB.cursor++] = 0;
  const std::size_t bytes = gB.cursor * 2;
  const LWQ_TRunList header{static_cast<std::uint32_t>(bytes), gB.firstRow, gB.endRow, gB.firstColumn, gB.endColumn};
  LWQ_TRunList* list;
  if (bytes > kHandOverBytes) {
    // A large list keeps the buffer; the next list starts a new one.
    list = reinterpret_cast<LWQ_TRunList*>(gB.buffer);
    gB.buffer = nullptr;
    gB.capacity = 0;
  } else {
    list = static_cast<LWQ_TRunList*>(LWQ_Malloc(bytes));
    if (!list) {
      LWQ_RunsBegin();
      LWQ_RAISE(kLWQ_ErrorAllocation);
    }
    std::memcpy(list, gB.buffer, bytes);
  }
  *list = header;
  LWQ_RunsBegin();
  return list;
}

void LWQ_RunsFree(LWQ_TRunList* list) {
  if (list) LWQ_Free(list, list->size);
}

void LWQ_RunsPaint(int rowOffset, int columnOffset, double shear, const LWQ_TRunList* list, LWQ_TRowFunction rowFn,
                   LWQ_TSpanFunction spanFn, int firstRow, int lastRow, int firstColumn, int lastColumn) {
  if (!list || firstRow > lastRow || firstColumn > lastColumn) return;
  const bool sheared = std::fabs(shear) > 1e-6;
  // Records never read past the block, whatever its contents.
  const std::size_t slots = list->size >= sizeof(LWQ_TRunList) ? (list->size - sizeof(LWQ_TRunList)) / 2 : 0;
  const std::uint16_t* p = list->Records();
  std::size_t i = 0;
  while (i + 2 <= slots && p[i] != 0xFFFF) {
    const int r = p[i], n = p[i + 1];
    i += 2;
    if (i + 2 * std::size_t(n) > slots) return;
    const std::int64_t row = std::int64_t(r) + rowOffset;
    if (row >= firstRow && row <= lastRow) {
      std::int64_t shift = columnOffset;
      if (sheared) {
        const double by = shear * double(r - list->firstRow);
        if (!(std::fabs(by) < 1e9)) break;  // no pixel that far off can be in the clip
        shift += std::llround(by);
      }
      if (rowFn) rowFn(static_cast<int>(row));
      for (int k = 0; k < n; ++k) {
        std::int64_t a = p[i + 2 * k] + shift, b = p[i + 2 * k + 1] + shift;
        if (b < firstColumn || a > lastColumn) continue;
        if (a < firstColumn) a = firstColumn;
        if (b > lastColumn) b = lastColumn;
        if (spanFn) spanFn(static_cast<int>(a), static_cast<int>(b));
      }
    }
    i += 2 * std::size_t(n);
  }
}
