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

// The builder of the calling thread: threads that scan side by side each build their own list.
struct Builder {
  std::uint16_t* buffer = nullptr;
  std::size_t capacity = 0;  // slots
  std::size_t cursor = kHeaderSlots;
  std::size_t rowStart = 0;  // slot of the current row record, 0 when none
  std::int32_t firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
  bool any = false;
};
// Each call looks it up once and hands it to the helpers below.
constinit thread_local Builder tBuilder;

// Gives back the thread's buffer when the thread ends.
struct BufferOwner {
  BufferOwner() = default;
  BufferOwner(const BufferOwner&) = delete;
  BufferOwner& operator=(const BufferOwner&) = delete;
  ~BufferOwner() {
    Builder& b = tBuilder;
    LWQ_Free(b.buffer, b.capacity * 2);
    b.buffer = nullptr;
    b.capacity = 0;
    b.cursor = kHeaderSlots;
    b.rowStart = 0;
  }
};

void Reserve(Builder& b, std::size_t slots) {
  if (b.cursor + slots <= b.capacity) return;
  // Made on the thread's first growth, so the builder's hot paths never look it up.
  thread_local BufferOwner owner;
  std::size_t capacity = b.capacity ? b.capacity : kFirstSlots;
  while (b.cursor + slots > capacity) capacity += capacity > 500000 ? 256000 : 64000;
  void* grown = LWQ_Realloc(b.buffer, b.capacity * 2, capacity * 2);
  if (!grown) LWQ_RAISE(kLWQ_ErrorAllocation);
  b.buffer = static_cast<std::uint16_t*>(grown);
  b.capacity = capacity;
}

// Drops the current row record when it got no runs.
void CloseRow(Builder& b) {
  if (b.rowStart && b.buffer[b.rowStart + 1] == 0) b.cursor = b.rowStart;
  b.rowStart = 0;
}

// Starts a new list in the builder.
void Reset(Builder& b) {
  b.cursor = kHeaderSlots;
  b.rowStart = 0;
  b.any = false;
  b.firstRow = b.endRow = b.firstColumn = b.endColumn = 0;
}

// A row and a span, kept out of line: the builder is looked up once per call and handed in (in
// a shared object, code that uses the thread-local itself computes its address again at every
// use).
[[gnu::noipa]] void AddRow(Builder& b, int row) {
  if (row < 0 || row > kMaxRow) LWQ_RAISE(kLWQ_ErrorAssertion);
  CloseRow(b);
  Reserve(b, 2);
  b.rowStart = b.cursor;
  b.buffer[b.cursor++] = static_cast<std::uint16_t>(row);
  b.buffer[b.cursor++] = 0;
}

[[gnu::noipa]] void AddSpan(Builder& b, int first, int last) {
  if (!b.rowStart || first < 0 || last > kMaxColumn || last < first) LWQ_RAISE(kLWQ_ErrorAssertion);
  std::uint16_t& count = b.buffer[b.rowStart + 1];
  if (count == 0xFFFF) LWQ_RAISE(kLWQ_ErrorAssertion);
  Reserve(b, 2);
  b.buffer[b.cursor++] = static_cast<std::uint16_t>(first);
  b.buffer[b.cursor++] = static_cast<std::uint16_t>(last);
  b.buffer[b.rowStart + 1] = static_cast<std::uint16_t>(b.buffer[b.rowStart + 1] + 1);
  const int row = b.buffer[b.rowStart];
  if (!b.any) {
    b.firstRow = row;
    b.endRow = row + 1;
    b.firstColumn = first;
    b.endColumn = last + 1;
    b.any = true;
  } else {
    if (row < b.firstRow) b.firstRow = row;
    if (row + 1 > b.endRow) b.endRow = row + 1;
    if (first < b.firstColumn) b.firstColumn = first;
    if (last + 1 > b.endColumn) b.endColumn = last + 1;
  }
}

}  // namespace

void LWQ_RunsBegin() { Reset(tBuilder); }

void LWQ_RunsRow(int row) { AddRow(tBuilder, row); }

void LWQ_RunsSpan(int first, int last) { AddSpan(tBuilder, first, last); }

LWQ_TRunList* LWQ_RunsEnd() {
  Builder& b = tBuilder;
  CloseRow(b);
  Reserve(b, 2);
  b.buffer[b.cursor++] = 0xFFFF;
  b.buffer[b.cursor++] = 0;
  const std::size_t bytes = b.cursor * 2;
  const LWQ_TRunList header{static_cast<std::uint32_t>(bytes), b.firstRow, b.endRow, b.firstColumn, b.endColumn};
  LWQ_TRunList* list;
  if (bytes > kHandOverBytes) {
    // A large list keeps the buffer; the next list starts a new one.
    list = reinterpret_cast<LWQ_TRunList*>(b.buffer);
    b.buffer = nullptr;
    b.capacity = 0;
  } else {
    list = static_cast<LWQ_TRunList*>(LWQ_Malloc(bytes));
    if (!list) {
      Reset(b);
      LWQ_RAISE(kLWQ_ErrorAllocation);
    }
    std::memcpy(list, b.buffer, bytes);
  }
  *list = header;
  Reset(b);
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
