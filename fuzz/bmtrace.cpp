// Mask rows as transition lists, any values and counts, into the contour tracer.
// Every contour must be closed, made of horizontal and vertical segments on the
// grid inside the mask, and the contours' signed areas must add up to the
// number of set pixels of the rows as the tracer reads them (transitions
// clamped to the width, never going backwards, equal neighbours cancelled, an
// open run ended at the width).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "odl/bmtrace.h"

namespace {
struct State {
  int32_t width = 0;
  int32_t rows = 0;
  int64_t area2 = 0;  // twice the signed area of the contours so far
};

void Check(void* consumer, const bmtrace_node* first) {
  auto* s = static_cast<State*>(consumer);
  const bmtrace_node* last = first;
  int count = 0;
  for (const bmtrace_node* n = first; n; n = n->next, ++count) {
    if (n->column < 0 || n->column > s->width || n->row < 0 || n->row > s->rows) std::abort();
    const bmtrace_node* b = n->next ? n->next : first;
    if (b->column != n->column && b->row != n->row) std::abort();
    s->area2 += int64_t(n->column) * b->row - int64_t(b->column) * n->row;
    last = n;
    if (count > 10000000) std::abort();
  }
  if (count < 4 || !last) std::abort();
}

// The set pixels of a row as the tracer reads it.
int64_t RowPixels(const std::vector<int32_t>& t, int32_t width) {
  std::vector<int32_t> s;
  for (int32_t v : t) {
    const int32_t last = s.empty() ? 0 : s.back();
    const int32_t c = std::clamp(v, last, width);
    if (!s.empty() && c == last)
      s.pop_back();
    else
      s.push_back(c);
  }
  if (s.size() % 2) {
    if (s.back() < width)
      s.push_back(width);
    else
      s.pop_back();
  }
  int64_t n = 0;
  for (size_t i = 0; i + 1 < s.size(); i += 2) n += s[i + 1] - s[i];
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  State s;
  s.width = in.ConsumeIntegralInRange<int32_t>(-2, 300);
  BMTracer t;
  if (t.Begin(0, s.width, &s, &Check) != 0) return 0;
  const int32_t width = std::max<int32_t>(s.width, 0);
  s.width = width;
  int64_t pixels = 0;
  while (in.remaining_bytes() > 0 && s.rows < 400) {
    std::vector<int32_t> row(in.ConsumeIntegralInRange<size_t>(0, 40));
    for (int32_t& v : row)
      v = in.ConsumeBool() ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegralInRange<int32_t>(-1, width + 1);
    pixels += RowPixels(row, width);
    ++s.rows;
    if (t.Row(row.data(), int32_t(row.size())) != 0) std::abort();
  }
  ++s.rows;  // the end closes at the row after the last
  if (t.End() != 0) std::abort();
  if (s.area2 != 2 * pixels) std::abort();
  return 0;
}
