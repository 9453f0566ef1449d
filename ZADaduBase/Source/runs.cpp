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

// One builder per thread: the bands of a render, drawn side by side, each build their own lists.
struct Builder {
  std::uint16_t* buffer = nullptr;
  std::size_t capacity = 0;  // slots
  std::size_t cursor = kHeaderSlots;
  std::size_t rowStart = 0;  // slot of the current row record, 0 when none
  std::int32_t firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
  bool any = false;
  ~Builder() { LWQ_Free(buffer, capacity * 2); }
};
thread_local Builder tBuilder;

void Reserve(std::size_t slots) {
  Builder& builder = tBuilder;
  if (builder.cursor + slots <= builder.capacity) return;
  std::size_t capacity = builder.capacity ? builder.capacity : kFirstSlots;
  while (builder.cursor + slots > capacity) capacity += capacity > 500000 ? 256000 : 64000;
  void* grown = LWQ_Realloc(builder.buffer, builder.capacity * 2, capacity * 2);
  if (!grown) LWQ_RAISE(kLWQ_ErrorAllocation);
  builder.buffer = static_cast<std::uint16_t*>(grown);
  builder.capacity = capacity;
}

// Drops the current row record when it got no runs.
void CloseRow() {
  Builder& builder = tBuilder;
  if (builder.rowStart && builder.buffer[builder.rowStart + 1] == 0) builder.cursor = builder.rowStart;
  builder.rowStart = 0;
}

}  // namespace

void LWQ_RunsBegin() {
  Builder& builder = tBuilder;
  builder.cursor = kHeaderSlots;
  builder.rowStart = 0;
  builder.any = false;
  builder.firstRow = builder.endRow = builder.firstColumn = builder.endColumn = 0;
}

void LWQ_RunsRow(int row) {
  Builder& builder = tBuilder;
  if (row < 0 || row > kMaxRow) LWQ_RAISE(kLWQ_ErrorAssertion);
  CloseRow();
  Reserve(2);
  builder.rowStart = builder.cursor;
  builder.buffer[builder.cursor++] = static_cast<std::uint16_t>(row);
  builder.buffer[builder.cursor++] = 0;
}

void LWQ_RunsSpan(int first, int last) {
  Builder& builder = tBuilder;
  if (!builder.rowStart || first < 0 || last > kMaxColumn || last < first) LWQ_RAISE(kLWQ_ErrorAssertion);
  std::uint16_t& count = builder.buffer[builder.rowStart + 1];
  if (count == 0xFFFF) LWQ_RAISE(kLWQ_ErrorAssertion);
  Reserve(2);
  builder.buffer[builder.cursor++] = static_cast<std::uint16_t>(first);
  builder.buffer[builder.cursor++] = static_cast<std::uint16_t>(last);
  builder.buffer[builder.rowStart + 1] = static_cast<std::uint16_t>(builder.buffer[builder.rowStart + 1] + 1);
  const int row = builder.buffer[builder.rowStart];
  if (!builder.any) {
    builder.firstRow = row;
    builder.endRow = row + 1;
    builder.firstColumn = first;
    builder.endColumn = last + 1;
    builder.any = true;
  } else {
    if (row < builder.firstRow) builder.firstRow = row;
    if (row + 1 > builder.endRow) builder.endRow = row + 1;
    if (first < builder.firstColumn) builder.firstColumn = first;
    if (last + 1 > builder.endColumn) builder.endColumn = last + 1;
  }
}

LWQ_TRunList* LWQ_RunsEnd() {
  Builder& builder = tBuilder;
  CloseRow();
  Reserve(2);
  builder.buffer[builder.cursor++] = 0xFFFF;
  builder.buffer[builder.cursor++] = 0;
  const std::size_t bytes = builder.cursor * 2;
  const LWQ_TRunList header{static_cast<std::uint32_t>(bytes), builder.firstRow, builder.endRow, builder.firstColumn,
                            builder.endColumn};
  LWQ_TRunList* list;
  if (bytes > kHandOverBytes) {
    // A large list keeps the buffer; the next list starts a new one.
    list = reinterpret_cast<LWQ_TRunList*>(builder.buffer);
    builder.buffer = nullptr;
    builder.capacity = 0;
  } else {
    list = static_cast<LWQ_TRunList*>(LWQ_Malloc(bytes));
    if (!list) {
      LWQ_RunsBegin();
      LWQ_RAISE(kLWQ_ErrorAllocation);
    }
    std::memcpy(list, builder.buffer, bytes);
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
