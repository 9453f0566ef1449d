// TIFF colour conversion: pass-through, the built-in RGB to CMYK conversion with its black
// table, and the process-link mode (which needs the colour-management system; without it the
// conversion reports so and converts nothing). The HC colour tables are process-wide.
#include "tiff/tifcol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

enum class Mode { PassThrough, BuiltIn, Link, None };

long RoundHalfAway(double v) { return static_cast<long>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// Whole-number division result rounded half away from zero.
long RoundDiv(long num, long den) { return RoundHalfAway(static_cast<double>(num) / static_cast<double>(den)); }

}  // namespace

struct TIFCOL {
  int inputChannels = 3;
  int outputChannels = 4;
  long pixels = 0;
  int out0 = 0, out100 = 255;
  Mode mode = Mode::PassThrough;
  std::uint8_t black[256] = {};
  void* context = nullptr;
  TIFCOL_error_fn error = nullptr;

  void Error(const char* text, int line) {
    if (error) error(context, text, line);
  }
  void BuildBlack() {
    const long lo = out0, hi = out100;
    for (auto& b : black) b = static_cast<std::uint8_t>(std::clamp(lo, 0L, 255L));
    if (lo < hi) {
      const long start = lo + (hi - lo) * 45 / 100;
      const long rise = (hi - lo) * 70 / 100;
      for (long j = std::max(start, 0L); j <= std::min(hi, 255L); ++j) {
        const long den = hi - start == 0 ? 1 : hi - start;
        black[j] = static_cast<std::uint8_t>(std::clamp(lo + RoundDiv((j - start) * rise, den), 0L, 255L));
      }
    } else if (lo > hi) {
      const long start = lo + (hi - lo) * 45 / 100;  // C division truncates toward zero
      const long rise = (hi - lo) * 70 / 100;
      for (long j = std::max(hi, 0L); j < std::min(start, 256L); ++j) {
        const long den = start - hi == 0 ? 1 : start - hi;
        black[j] = static_cast<std::uint8_t>(std::clamp(lo + rise + RoundDiv((j - hi) * -rise, den), 0L, 255L));
      }
    }
  }
};

TIFCOL* TIFCOL_new(const char* process_name, const char* source_name, const char* /*second_name*/,
                   const char* third_name, const std::uint8_t* /*profile*/, std::uint32_t /*profile_length*/,
                   std::int32_t /*p1*/, std::int32_t /*p2*/, std::int32_t /*p3*/, std::int32_t pixel_count,
                   std::int32_t input_channels, std::int32_t* output_channels, std::int32_t out_0,
                   std::int32_t out_100, void* context, TIFCOL_error_fn error) {
  if (output_channels) *output_channels = 4;
  if ((input_channels != 3 && input_channels != 4) || pixel_count < 0) return nullptr;
  auto* c = new (std::nothrow) TIFCOL;
  if (!c) {
    if (error) error(context, "no memory for tifcol", __LINE__);
    return nullptr;
  }
  c->inputChannels = input_channels;
  c->pixels = pixel_count;
  c->out0 = out_0;
  c->out100 = out_100;
  c->context = context;
  c->error = error;
  std::string process = process_name ? process_name : "";
  const bool third = third_name && *third_name;
  if (process.empty() && !third) {
    if (input_channels == 4) return c;  // pass-through
    process = "R2C";
  }
  std::string source = source_name && *source_name ? source_name : "scan";
  (void)source;
  if (process != "R2C") {
    // The process link of the colour-management system: not part of this build.
    c->mode = Mode::None;
    c->Error("QXCMS not active", __LINE__);
    return c;
  }
  if (input_channels == 3) {
    c->mode = Mode::BuiltIn;
    c->BuildBlack();
  }
  return c;
}

int TIFCOL_convert(TIFCOL* c, std::uint8_t* const* input, int input_step, std::uint8_t* const* output,
                   int output_step) {
  if (!c) return -1;
  if (c->mode != Mode::BuiltIn) return 0;
  const bool rising = c->out0 < c->out100;
  for (long i = 0; i < c->pixels; ++i) {
    const std::uint8_t r = input[0][i * input_step];
    const std::uint8_t g = input[1][i * input_step];
    const std::uint8_t b = input[2][i * input_step];
    output[0][i * output_step] = r;
    output[1][i * output_step] = g;
    output[2][i * output_step] = b;
    const std::uint8_t k = rising ? std::min({r, g, b}) : std::max({r, g, b});
    output[3][i * output_step] = c->black[k];
  }
  return 0;
}

int TIFCOL_free(TIFCOL* c) {
  delete c;
  return 0;
}

const std::uint8_t* TIFCOL_black_table(const TIFCOL* c) { return c ? c->black : nullptr; }

namespace {

struct HcTables {
  std::mutex lock;
  std::vector<std::uint8_t> colours, transparencies;
  std::vector<std::uint32_t> lookup;
  std::int32_t count = 0;
};

HcTables& Hc() {
  static HcTables tables;
  return tables;
}

}  // namespace

int TIFCOLHC_init(int transparency_indicator) {
  HcTables& t = Hc();
  std::lock_guard<std::mutex> hold(t.lock);
  try {
    t.colours.assign(262144, 0);
    t.transparencies.assign(262144, 0xFF);
    t.lookup.resize(65536);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (std::uint32_t i = 0; i < 65536; ++i) t.lookup[i] = i;
  if (transparency_indicator == 0) std::memset(t.transparencies.data(), 0, t.transparencies.size());
  t.count = 0;
  return 0;
}

void TIFCOLHC_get(std::int32_t* count, const std::uint8_t** colours, const std::uint8_t** transparencies,
                  const std::uint32_t** lookup) {
  HcTables& t = Hc();
  std::lock_guard<std::mutex> hold(t.lock);
  if (count) *count = t.count;
  if (colours) *colours = t.colours.empty() ? nullptr : t.colours.data();
  if (transparencies) *transparencies = t.transparencies.empty() ? nullptr : t.transparencies.data();
  if (lookup) *lookup = t.lookup.empty() ? nullptr : t.lookup.data();
}
