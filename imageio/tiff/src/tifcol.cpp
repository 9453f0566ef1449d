// TIFF colour conversion: pass-through, the built-in RGB to CMYK conversion with its black
// table, and the process-link mode through the colour-management system (when the system
// cannot be started the conversion reports so and converts nothing). The HC colour tables are
// process-wide.
#include "tiff/tifcol.h"

#include <tcms_base.h>
#include <tcms_proc.h>
#include <tcms_procinfo.h>
#include <tcms_proclink.h>
#include <tlibrary.h>

#include <reuse/lwq_messages.h>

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
  // Process-link mode: the link and what it was made from, all owned by the conversion, and
  // the pixels packed four bytes each (channel 0 first) for the link's one call per line.
  TProcLink* link = nullptr;
  TProc* source = nullptr;
  TProc* destination = nullptr;
  TTagList* profileTags = nullptr;
  bool cmsStarted = false;
  std::vector<std::uint8_t> packedIn, packedOut;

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

namespace {

// The process link of a conversion: the stored link of the product named after the source
// process to the colour process, else a new link from the source process (the ICC profile's
// own process, else the process of the second name) to the process of the third name. The link's byte ranges
// are the conversion's output values on both sides: the reader hands the link samples that
// have passed its value table, which maps no ink to the 0 % value and full ink to the 100 %
// value. On success the mode becomes Link, or pass-through for a four-channel input and a
// link of the product "scan" (which converts RGB only). The three link parameters are the
// rendering intent (a user code), the black mapping and the link mode (the reader's defaults
// 0, 1, 1: relative colorimetric, black mapped, the standard mode).
void TIFCOL_open_link(TIFCOL& c, const std::string& process, const std::string& source, const char* second_name,
                      const char* third_name, const std::uint8_t* profile, std::uint32_t profile_length,
                      std::int32_t p1, std::int32_t p2, std::int32_t p3) {
  if (TCMS_Init() != 0) {
    c.Error("QXCMS not active", __LINE__);
    return;
  }
  c.cmsStarted = true;
  // 254 stands for full scale in the reader's output values; the link works to 255.
  const std::int32_t out0 = c.out0 == 254 ? 255 : c.out0;
  const std::int32_t out100 = c.out100 == 254 ? 255 : c.out100;
  TCMSLibraryHandle library;
  TCMS_GetLibrary(library);
  if (!process.empty())
    c.link = TCMSLibrary::TCMS_ProcLinkOpen(library, source.c_str(), process.c_str(), out0, out100, out0, out100);
  if (!c.link) {
    const std::string second = second_name ? second_name : "";
    const std::string third = third_name ? third_name : "";
    // The profile's own process (the process block the colour system embeds in profiles it
    // writes); a profile without one leaves the source to the second name.
    if (profile && profile_length > 0) {
      c.profileTags = TCMSLibrary::TCMS_TagListNew(library, profile, profile_length);
      if (c.profileTags) c.source = TCMS_TagListGetProc(c.profileTags, 0);
    }
    if (!c.source && !second.empty()) c.source = TCMS_ProcOpen(second.c_str());
    if (!third.empty()) c.destination = TCMS_ProcOpen(third.c_str());
    if (c.source && c.destination)
      c.link = TCMS_ProcLinkNewSimple(source.c_str(), c.source, c.destination, nullptr, out0, out100, out0, out100, p1,
                                      p2, 0, 0, p3, 0, 0);
  }
  if (!c.link) {
    c.Error("QXCMS not active: cannot create the process link", __LINE__);
    return;
  }
  const char* product = TCMS_ProcLinkGetType(c.link);
  if (c.inputChannels == 4 && product && std::strcmp(product, "scan") == 0) {
    c.mode = Mode::PassThrough;
    return;
  }
  const auto bytes = static_cast<std::size_t>(c.pixels) * 4;
  try {
    c.packedIn.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    c.Error("no memory for QXCMS rgb buf", __LINE__);
    return;
  }
  try {
    c.packedOut.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    c.Error("no memory for QXCMS cmyk buf", __LINE__);
    return;
  }
  c.mode = Mode::Link;
}

void CloseLink(TIFCOL& c) {
  TCMS_ProcLinkRelease(c.link);
  c.link = nullptr;
  TCMS_ProcRelease(c.source);
  c.source = nullptr;
  TCMS_TagListDelete(c.profileTags);
  c.profileTags = nullptr;
  TCMS_ProcRelease(c.destination);
  c.destination = nullptr;
  if (c.cmsStarted) TCMS_Exit();
  c.cmsStarted = false;
}

}  // namespace

TIFCOL* TIFCOL_new(const char* process_name, const char* source_name, const char* second_name, const char* third_name,
                   const std::uint8_t* profile, std::uint32_t profile_length, std::int32_t p1, std::int32_t p2,
                   std::int32_t p3, std::int32_t pixel_count, std::int32_t input_channels,
                   std::int32_t* output_channels, std::int32_t out_0, std::int32_t out_100, void* context,
                   TIFCOL_error_fn error) {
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
  const std::string source = source_name && *source_name ? source_name : "scan";
  if (process != "R2C") {
    c->mode = Mode::None;  // converts nothing until a link is made
    TIFCOL_open_link(*c, process_name ? process_name : "", source, second_name, third_name, profile, profile_length, p1,
                     p2, p3);
    return c;
  }
  if (input_channels == 3) {
    c->mode = Mode::BuiltIn;
    c->BuildBlack();
  }
  return c;
}

// A call without a conversion has no caller's callback to tell: the kernel's report says it.
static int NullConversion() {
  LWQ_Report(2, "NULL pointer passed : unable to proceed\n");
  return -1;
}

int TIFCOL_convert(TIFCOL* c, std::uint8_t* const* input, int input_step, std::uint8_t* const* output,
                   int output_step) {
  if (!c) return NullConversion();
  if (c->mode == Mode::Link) {
    // Pixels packed four bytes each, channel 0 first (the lowest byte of a little-endian word),
    // converted in one call and unpacked into the four output planes.
    const long n = c->pixels;
    std::uint8_t* in = c->packedIn.data();
    for (long i = 0; i < n; ++i)
      for (int k = 0; k < 4; ++k) in[i * 4 + k] = k < c->inputChannels ? input[k][i * input_step] : 0;
    if (TCMS_ProcLinkConvertInterleaved(c->link, in, 4, c->packedOut.data(), 4, static_cast<std::int32_t>(n)) != 0)
      return -1;
    const std::uint8_t* out = c->packedOut.data();
    for (long i = 0; i < n; ++i)
      for (int k = 0; k < 4; ++k) output[k][i * output_step] = out[i * 4 + k];
    return 0;
  }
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
  if (!c) return NullConversion();
  CloseLink(*c);
  delete c;
  return 0;
}

int TIFCOL_converts(const TIFCOL* c) { return c && (c->mode == Mode::BuiltIn || c->mode == Mode::Link) ? 1 : 0; }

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
  // Fresh tables each time, so that a failure leaves the previous set untouched; a table that
  // cannot be had is reported with its name and answered by its own code.
  std::vector<std::uint8_t> colours, transparencies;
  std::vector<std::uint32_t> lookup;
  const auto fail = [](const char* text, int code) {
    LWQ_Report(2, text);
    return code;
  };
  try {
    colours.assign(262144, 0);
  } catch (const std::bad_alloc&) {
    return fail("TIFCOLHC: Not enough memory for color_table!", TIFCOLHC_NO_COLOR_TABLE);
  }
  try {
    transparencies.assign(262144, transparency_indicator == 0 ? 0 : 0xFF);
  } catch (const std::bad_alloc&) {
    return fail("TIFCOLHC: Not enough memory for transparency table!", TIFCOLHC_NO_TRANSPARENCY_TABLE);
  }
  try {
    lookup.resize(65536);
  } catch (const std::bad_alloc&) {
    return fail("TIFCOLHC: Not enough memory for lookup table!", TIFCOLHC_NO_LOOKUP_TABLE);
  }
  for (std::uint32_t i = 0; i < 65536; ++i) lookup[i] = i;
  HcTables& t = Hc();
  std::lock_guard<std::mutex> hold(t.lock);
  t.colours.swap(colours);
  t.transparencies.swap(transparencies);
  t.lookup.swap(lookup);
  t.count = 0;
  return 0;
}

const char* TIFCOLHC_error_text(int code) {
  switch (code) {
    case TIFCOLHC_NO_COLOR_TABLE:
      return "TIFCOLHC: Not enough memory for color_table!";
    case TIFCOLHC_NO_TRANSPARENCY_TABLE:
      return "TIFCOLHC: Not enough memory for transparency table!";
    case TIFCOLHC_NO_LOOKUP_TABLE:
      return "TIFCOLHC: Not enough memory for lookup table!";
    default:
      return "";
  }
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
