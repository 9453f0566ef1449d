// Image zoom contexts: separable triangle-filter resampling of one 8-bit channel.
#include "ZADaduBase/izat.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <new>
#include <vector>

#include "reuse/reuse_msg.h"

namespace {

// The taps of one output sample along an axis: the first input index and the weights in
// 1/65536 (truncated), one per input index from there.
struct Taps {
  int first = 0;
  std::vector<std::int32_t> weights;
};

// The integral of the triangle 1 - |x - c| / s (zero outside) from minus infinity to x.
double Area(double x, double c, double s) {
  if (x <= c - s) return 0.0;
  if (x <= c) {
    const double d = x - (c - s);
    return d * d / (2.0 * s);
  }
  if (x < c + s) {
    const double d = c + s - x;
    return s - d * d / (2.0 * s);
  }
  return s;
}

bool BuildTaps(int in, int out, std::vector<Taps>& taps) {
  try {
    taps.assign(static_cast<std::size_t>(out), Taps{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  const double s = static_cast<double>(in) / out;
  for (int i = 0; i < out; ++i) {
    const double c = (i + 0.5) * s;
    int lo = static_cast<int>(std::floor((i - 0.5) * s)), hi = static_cast<int>(std::floor((i + 1.5) * s));
    lo = std::clamp(lo, 0, in - 1);
    hi = std::clamp(hi, 0, in - 1);
    std::vector<double> w(static_cast<std::size_t>(hi - lo + 1));
    double sum = 0.0;
    for (int k = lo; k <= hi; ++k) sum += w[static_cast<std::size_t>(k - lo)] = Area(k + 1.0, c, s) - Area(k, c, s);
    Taps& t = taps[static_cast<std::size_t>(i)];
    t.first = lo;
    t.weights.resize(w.size());
    if (sum <= 0.0) {
      // The triangle missed every pixel (cannot happen for s > 0): the nearest one.
      std::fill(t.weights.begin(), t.weights.end(), 0);
      t.weights[0] = 65536;
      continue;
    }
    for (std::size_t k = 0; k < w.size(); ++k) t.weights[k] = static_cast<std::int32_t>(65536.0 * w[k] / sum);
    if (w.size() == 1) t.weights[0] = 65536;
  }
  return true;
}

}  // namespace

struct IZAT_CONTEXT {
  int plane = 0;
  int started = 0;
  int rows = 0, columns = 0, new_rows = 0, new_columns = 0;
  int input_stride = 1, output_stride = 1;
  void* user = nullptr;
  IZAT_RowProc callback = nullptr;
  std::vector<Taps> across, down;
  // The rows filtered along the columns, from input row `base` on.
  std::deque<std::vector<std::uint8_t>> kept;
  int base = 0;
  int lines_in = 0;
  int rows_out = 0;
};

IZAT_CONTEXT* izat_new(int plane) {
  IZAT_CONTEXT* c = new (std::nothrow) IZAT_CONTEXT;
  if (!c) {
    KRN_print("izat_new:unable to create iza");
    return nullptr;
  }
  c->plane = plane;
  return c;
}

int izat_start_with_data(IZAT_CONTEXT* c, int /*channels*/, int rows, int columns, int new_rows, int new_columns,
                         void* user, IZAT_RowProc callback, int input_stride, int output_stride) {
  if (!c) return 0;
  c->started = 0;
  if (rows <= 0 || columns <= 0 || new_rows <= 0 || new_columns <= 0) {
    KRN_print("izat_start: illegal image");
    return 0;
  }
  if (2LL * rows / new_rows + 2 > 1000 || 2LL * columns / new_columns + 2 > 1000) {
    KRN_print("izat_start: max zoom factor exceeded");
    return 0;
  }
  c->rows = rows;
  c->columns = columns;
  c->new_rows = new_rows;
  c->new_columns = new_columns;
  c->input_stride = input_stride > 0 ? input_stride : 1;
  c->output_stride = output_stride > 0 ? output_stride : 1;
  c->user = user;
  c->callback = callback;
  c->kept.clear();
  c->base = 0;
  c->lines_in = 0;
  c->rows_out = 0;
  if (!BuildTaps(columns, new_columns, c->across) || !BuildTaps(rows, new_rows, c->down)) {
    KRN_print("izat_start: insuf. mem");
    return 0;
  }
  c->started = 1;
  return 1;
}

int izat_start(IZAT_CONTEXT* c, int rows, int columns, int new_rows, int new_columns, void* user, IZAT_RowProc callback,
               int input_stride, int output_stride) {
  return izat_start_with_data(c, 1, rows, columns, new_rows, new_columns, user, callback, input_stride, output_stride);
}

int izat_open(IZAT_CONTEXT* c, int /*lines_per_step*/, int rows, int columns, int new_rows, int new_columns, void* user,
              IZAT_RowProc callback, int input_stride, int output_stride) {
  return izat_start(c, rows, columns, new_rows, new_columns, user, callback, input_stride, output_stride);
}

int izat_put_line(IZAT_CONTEXT* c, const std::uint8_t* samples, std::uint8_t** output, int /*plane*/) {
  if (!c || !c->started || !samples) return 0;
  if (c->lines_in >= c->rows) return 1;
  std::vector<std::uint8_t> filtered(static_cast<std::size_t>(c->new_columns));
  for (int j = 0; j < c->new_columns; ++j) {
    const Taps& t = c->across[static_cast<std::size_t>(j)];
    std::int64_t sum = 32768;
    for (std::size_t k = 0; k < t.weights.size(); ++k)
      sum +=
          static_cast<std::int64_t>(t.weights[k]) *
          samples[static_cast<std::size_t>(t.first + static_cast<int>(k)) * static_cast<std::size_t>(c->input_stride)];
    filtered[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(std::min<std::int64_t>(sum >> 16, 255));
  }
  c->kept.push_back(std::move(filtered));
  const int line = c->lines_in++;
  // Every output row whose last input row has arrived.
  while (c->rows_out < c->new_rows) {
    const Taps& t = c->down[static_cast<std::size_t>(c->rows_out)];
    const int last = t.first + static_cast<int>(t.weights.size()) - 1;
    if (last > line) break;
    // Rows below the first this output row needs are no longer needed by any later one.
    while (c->base < t.first && !c->kept.empty()) {
      c->kept.pop_front();
      ++c->base;
    }
    if (output && *output) {
      std::uint8_t* out = *output;
      for (int j = 0; j < c->new_columns; ++j) {
        std::int64_t sum = 32768;
        for (std::size_t k = 0; k < t.weights.size(); ++k)
          sum += static_cast<std::int64_t>(t.weights[k]) *
                 c->kept[static_cast<std::size_t>(t.first - c->base) + k][static_cast<std::size_t>(j)];
        out[static_cast<std::size_t>(j) * static_cast<std::size_t>(c->output_stride)] =
            static_cast<std::uint8_t>(std::min<std::int64_t>(sum >> 16, 255));
      }
    }
    ++c->rows_out;
    if (c->callback) c->callback(c->user);
  }
  return 1;
}

int izat_rows_done(const IZAT_CONTEXT* c) { return c ? c->rows_out : 0; }

void izat_free(IZAT_CONTEXT* c) { delete c; }
