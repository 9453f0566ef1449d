// Display images of placed native files: GRO drawings, CT and LP files read through the GRO
// record layer and the CT/LP library, preferably from a preview image stored in the file; LP
// line art reduced to grey or kept at one bit per pixel (see xlibvisu.h).
//
// Damage policy: every size a header gives (rows, columns, planes, row lengths) is checked
// before anything is allocated from it; a header that fails a check gives no display image (the
// readers below raise 4397, which the display maker reports), a row that cannot be read ends the
// display with 0.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/worktime.h"
#include "compositing/xlibvisu.h"
#include "document/settings.h"
#include "geometry/groct.h"
#include "geometry/lpbit.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "reuse/reuse_msg.h"

namespace {

constexpr const char* kModule = "nativedisp";
// The kind and code of old drawings' previews ("O1").
constexpr int kIdentO1 = 0x314F;
// Previews below this many pixels are kept at the higher levels even when coarse.
constexpr std::int64_t kSmallPreview = 262144;
// The largest side of a display image.
constexpr std::int64_t kMaxSide = 1 << 24;
// The most named inks a display mixes (a CT file has at most this many colour planes).
constexpr int kMaxDisplayInks = 256;

std::int32_t Long(const std::uint8_t* p) { return GRO_header_long(p); }
std::uint16_t Word(const std::uint8_t* p) { return GRO_header_word(p); }
int OrientationOf(std::uint16_t flags) { return GRO_orientation(flags); }

void Set(int* p, int v) {
  if (p) *p = v;
}

// An image number of the open file (1-based), or 0 for none (the look-up's -1 and 0 alike).
int Find(int kind, int code, int n) {
  const int number = gro_find_image(kind, code, n);
  return number >= 1 ? number : 0;
}

// The preview's resolution over the file's sizes (pixels per inch), from its own header; -1 when
// either header gives sizes that are not positive (a damaged file).
double PreviewResolution(int number, const std::uint8_t* file, std::int64_t* pixels) {
  std::uint8_t h[kGRO_HeaderSize];
  if (!gro_open_internal(number, 0, -1)) return -1;
  std::memcpy(h, gro_header(), sizeof h);
  gro_close();
  const std::int32_t gupi = Long(file + kGRO_hGUPI), vsize = Long(file + kGRO_hVSIZE), hsize = Long(file + kGRO_hHSIZE);
  const std::int32_t rows = Long(h + kGRO_hNROWS), columns = Long(h + kGRO_hNCOLS);
  if (gupi <= 0 || vsize <= 0 || hsize <= 0 || rows <= 0 || columns <= 0) return -1;
  *pixels = std::int64_t{rows} * columns;
  return std::max(columns / (static_cast<double>(hsize) / gupi), rows / (static_cast<double>(vsize) / gupi));
}

// The CT/LP library's image stays open until the scope ends, on every path.
struct ImageScope {
  bool open = false;
  ~ImageScope() {
    if (open) ct_lp_close();
  }
};

// An image under way, deleted unless it is handed out.
struct HeldImage {
  ICT_Image* image;
  ~HeldImage() { ICT_delete(&image); }
};

// The display sides for a step, rounded up.
std::int64_t Sides(std::int64_t n, std::int64_t s) { return (n + s - 1) / s; }

}  // namespace

std::int64_t LIB_display_budget(int level) { return IO_image_budget(level); }

int LIB_native_display(const char* path, int image_number, ICT_Image** image, int level, int* height, int* width,
                       int* planes, int* bits, int* colour_kind) {
  if (!path || !*path || !image) return 0;
  GRO_OwnContext context;
  if (context.number() <= 0) return 0;
  if (!gro_open(path, 1, kGRO_DefaultBuffer, -1)) return 0;
  LWQ_TExceptionModeScope mode(1);
  std::uint8_t h[kGRO_HeaderSize];
  std::memcpy(h, gro_header(), sizeof h);
  const int ident = Word(h + kGRO_hIDENT), version = Word(h + kGRO_hVERSION), levelCode = Word(h + kGRO_hLEVEL);
  int number = 0, step = 1, j1 = 0;
  switch (ident) {
    case kGRO_IdentF1:
      if (version >= 4) {
        number = Find(3, kGRO_IdentI1, image_number);
        if (!number) number = Find(1, kGRO_IdentI1, 1);
      } else {
        number = Find(kIdentO1, kIdentO1, 1);
        if (!number) number = Find(kIdentO1, kGRO_IdentI1, 1);
      }
      break;
    case kGRO_IdentI1:
      if (level < 4 || (levelCode & 0xF) == 1) {
        number = Find(levelCode != 0 ? 3 : 2, kGRO_IdentI1, 1);
        // A file of named inks may instead carry a preview in its own colour mode (kind 4).
        if (!number && (levelCode & 0xF) == 1) number = Find(4, kGRO_IdentI1, 1);
        if (!number && version < 3) j1 = Find(0, kGRO_IdentJ1, 1);
      }
      if (number) {
        std::int64_t pixels = 0;
        const double r = PreviewResolution(number, h, &pixels);
        if (r < 0) {
          LWQ_Raise(kModule, __LINE__, 4397);
        } else if (level <= 2) {
          step = r > 65 ? 2 : 1;
        } else if (r < 35 && pixels < kSmallPreview && (levelCode & 0xF) != 1) {
          number = 0;
        }
      }
      break;
    case kGRO_IdentH1:
      if (level < 4) number = Find(2, kGRO_IdentI1, 1);
      if (number) {
        std::int64_t pixels = 0;
        const double r = PreviewResolution(number, h, &pixels);
        if (r < 0)
          LWQ_Raise(kModule, __LINE__, 4397);
        else if (level <= 2)
          step = 2;
        else if (r < 35 && pixels < kSmallPreview)
          number = 0;
      }
      break;
    default:
      break;
  }
  if (number >= 1) return LIB_ct_image_display(number, h, step, image, height, width, planes, bits, colour_kind, level);
  if (j1 >= 1) {
    int samples = 0;
    const int made = groct_render(nullptr, path, 0, image, level, j1, height, width, &samples, bits, colour_kind);
    Set(planes, samples);
    return made;
  }
  return 0;
}

int LIB_ct_image_display(int number, const std::uint8_t* file_header, int start_step, ICT_Image** image, int* height,
                         int* width, int* planes, int* bits, int* colour_kind, int level) {
  if (!image || number < 1) return 0;
  // The display colours of an image of named inks, from its own ink table.
  std::vector<std::uint32_t> inkColours;
  if (CTM_FILE* f = CTM_open_embedded(number)) {
    if ((f->level & 0x0F) == 1) {
      const int count = CTM_get_ink_count(f);
      for (int i = 0; i < count && count <= kMaxDisplayInks; ++i)
        inkColours.push_back(CTM_ink_display_colour(CTM_get_ink(f, i)));
    }
    CTM_close(&f);
  }
  std::int32_t row_length = 0, colours = 0;
  ImageScope scope;
  const int kind = ct_lp_open_internal(number, &row_length, &colours, 0);
  if (kind < 0) return 0;
  scope.open = true;
  if (kind != 2) return 0;
  std::uint8_t own[kGRO_HeaderSize];
  std::memcpy(own, gro_header(), sizeof own);
  const bool referenced = file_header && (Word(file_header) == kGRO_IdentH1 || Word(file_header) == kGRO_IdentI1);
  const std::uint8_t* ref = referenced ? file_header : own;
  const std::int32_t columns = Long(own + kGRO_hNCOLS), rows = Long(own + kGRO_hNROWS);
  if (columns <= 0 || rows <= 0 || row_length < columns || colours < 1) return 0;
  const int own_level = Word(own + kGRO_hLEVEL);
  bool colour = false;
  // An image of named inks (with its mask for LEVEL 17) shows the mix of its inks' colours.
  const bool named = (own_level == 1 || own_level == 17) && !inkColours.empty();
  const int inks = named ? static_cast<int>(inkColours.size()) : 0;
  if (own_level == 3 || own_level == 19 || named)
    colour = true;
  else if (own_level != 0)
    return 0;
  if (Word(ref + kGRO_hLEVEL) == 16 && !named) colour = false;
  // The planes a colour display reads: red, green, blue and, for LEVEL 19, alpha; the inks and,
  // for LEVEL 17, the mask.
  const int need = named ? inks + (own_level == 17 ? 1 : 0) : colour ? (own_level == 19 ? 4 : 3) : 1;
  if (colours < need) return 0;
  const int out_planes = colour ? 4 : 1;
  const std::int64_t budget = LIB_display_budget(level);
  std::int64_t s = std::max(1, start_step);
  while (Sides(columns, s) * Sides(rows, s) * out_planes >= budget) {
    if (s >= std::max(columns, rows)) return 0;  // not even one pixel fits the budget
    s *= 2;
  }
  const std::int64_t dc = Sides(columns, s), dr = Sides(rows, s);
  if (dc > kMaxSide || dr > kMaxSide) return 0;
  const int code = OrientationOf(Word(ref + kGRO_hFLAGS));
  const int out_rows = static_cast<int>((code & 1) ? dc : dr), out_cols = static_cast<int>((code & 1) ? dr : dc);
  if (IO_image_trace())
    KRN_print("IMG TO %s: IMG=%d LVL=%d SZ=%dX%d\n", "BUFFER", number, own_level, static_cast<int>(dr),
              static_cast<int>(dc));
  // The line buffer holds one source row of all planes; the pixel buffer one display line.
  std::uint8_t* line = XLIB_line_buffer(row_length, colours);
  ICT_Image* made = ICT_new(Long(own + kGRO_hVSIZE), Long(own + kGRO_hHSIZE), Long(own + kGRO_hGUPI), out_rows,
                            out_cols, colour ? 19 : 0, 8, nullptr, 0, 0);
  if (!made) LWQ_Raise(kModule, __LINE__, 4197);
  *image = made;
  std::uint32_t* pixels = colour ? XLIB_pixel_buffer(dc) : nullptr;
  std::vector<std::uint8_t> grey_line(colour ? 0 : static_cast<std::size_t>(dc));
  const std::size_t plane = static_cast<std::size_t>(row_length);
  int written = 0;
  for (std::int32_t y = 0; y < rows; ++y) {
    if (ct_lp_read_line(line, row_length * colours) != 0) return 0;
    if (y % s != 0) continue;
    bool ok;
    if (named) {
      std::uint8_t samples[kMaxDisplayInks];
      for (std::int64_t c = 0; c < dc; ++c) {
        const std::size_t x = static_cast<std::size_t>(c * s);
        for (int j = 0; j < inks; ++j) samples[j] = line[static_cast<std::size_t>(j) * plane + x];
        const int mask = own_level == 17 ? line[static_cast<std::size_t>(inks) * plane + x] : 255;
        pixels[c] = CTM_mix_inks(samples, inks, inkColours.data(), mask);
      }
      ok = ICT_put_bgra_line(made, reinterpret_cast<const std::uint8_t*>(pixels), written, code);
    } else if (colour) {
      for (std::int64_t c = 0; c < dc; ++c) {
        const std::size_t x = static_cast<std::size_t>(c * s);
        const std::uint32_t a = own_level == 19 ? line[3 * plane + x] : 255u;
        pixels[c] = a << 24 | std::uint32_t{line[x]} << 16 | std::uint32_t{line[plane + x]} << 8 | line[2 * plane + x];
      }
      ok = ICT_put_bgra_line(made, reinterpret_cast<const std::uint8_t*>(pixels), written, code);
    } else {
      for (std::int64_t c = 0; c < dc; ++c)
        grey_line[static_cast<std::size_t>(c)] = line[static_cast<std::size_t>(c * s)];
      ok = ICT_put_byte_line(made, grey_line.data(), written, 0, code);
    }
    if (!ok) return 0;
    ++written;
  }
  Set(height, out_rows);
  Set(width, out_cols);
  Set(bits, 8);
  Set(planes, out_planes);
  Set(colour_kind, colour ? 3 : 2);
  return 1;
}

namespace {

struct ReaderScope {
  LPBIT_reader* reader = nullptr;
  ~ReaderScope() { LPBIT_close_reader(&reader); }
};

// A line-art file opened with its geometry, checked: false (nothing open) when the file is
// none or a size is not positive.
struct LineArt {
  int R = 0, C = 0, vsize = 0, hsize = 0, units = 0, row_bytes = 0, code = 0;
};
bool OpenLineArt(const char* path, ReaderScope* scope, LineArt* g) {
  if (!path) return false;
  scope->reader = LPBIT_open_file(path);
  if (!scope->reader) return false;
  LPBIT_get_geometry(scope->reader, &g->R, &g->C, &g->vsize, &g->hsize, &g->units);
  LPBIT_get_row_info(scope->reader, &g->row_bytes, &g->code);
  return g->R > 0 && g->C > 0 && g->vsize > 0 && g->hsize > 0 && g->units > 0 && g->row_bytes >= (g->C + 7) / 8;
}

}  // namespace

int LP_grey_display(const char* path, ICT_Image** image, int* height, int* width) {
  ReaderScope scope;
  LineArt g;
  if (!image || !OpenLineArt(path, &scope, &g)) return 0;
  const int R = g.R, C = g.C, vsize = g.vsize, hsize = g.hsize, units = g.units, row_bytes = g.row_bytes, code = g.code;
  std::int64_t tr = std::max(1, R / 8), tc = std::max(1, C / 8);
  if (tr * tc > 1048576) {
    const std::int64_t d = std::max<std::int64_t>(1, std::llround(std::sqrt(static_cast<double>(tr * tc) / 1048576)));
    tr = std::max<std::int64_t>(1, tr / d);
    tc = std::max<std::int64_t>(1, tc / d);
  }
  PREVIEW_source s{};
  s.vsize = static_cast<double>(vsize) / units * 25.4;
  s.hsize = static_cast<double>(hsize) / units * 25.4;
  s.width = C;
  s.height = R;
  s.bits = 1;
  s.channels = 1;
  s.orientation = code;
  s.no_colour = 1;
  PREVIEW_builder* builder = PREVIEW_begin(nullptr, &s, static_cast<int>(tr), static_cast<int>(tc));
  if (!builder) return 0;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
  bool ok = builder->active != 0;
  for (int y = 0; ok && y < R; ++y) {
    ok = LPBIT_read_row(scope.reader, row.data()) != nullptr;
    if (ok) PREVIEW_put(builder, row_bytes, row.data());
  }
  ICT_Image* made = ok ? PREVIEW_take_image(builder) : nullptr;
  PREVIEW_free(&builder);
  if (!made) return 0;
  *image = made;
  Set(height, ICT_get_height(made));
  Set(width, ICT_get_width(made));
  return 1;
}

int LP_bitmap_display(const char* path, ICT_Image** image, int target, int* height, int* width, int level) {
  ReaderScope scope;
  LineArt g;
  if (!image || !OpenLineArt(path, &scope, &g)) return 0;
  const int R = g.R, C = g.C, vsize = g.vsize, hsize = g.hsize, units = g.units, row_bytes = g.row_bytes, code = g.code;
  const double Win = static_cast<double>(hsize) / units, Hin = static_cast<double>(vsize) / units;
  const bool exchange = code & 1;
  // Rows and columns of the file in page orientation for the resolutions.
  const double page_rows = exchange ? C : R, page_cols = exchange ? R : C;
  double r = std::max({page_cols / Win, page_rows / Hin, 10.0});
  if (r > target && target * std::min(Win, Hin) >= 1) r = target;
  std::int64_t tr = std::max<std::int64_t>(1, std::llround(r * Hin)),
               tc = std::max<std::int64_t>(1, std::llround(r * Win));
  if (exchange) std::swap(tr, tc);
  std::int64_t B = std::max(Sides(R, tr), Sides(C, tc));
  const std::int64_t budget = LIB_display_budget(level);
  while ((Sides(C, B) + 7) / 8 * Sides(R, B) >= budget) {
    if (B >= std::max(R, C)) return 0;
    B *= 2;
  }
  const std::int64_t dr = Sides(R, B), dc = Sides(C, B);
  const int out_rows = static_cast<int>(exchange ? dc : dr), out_cols = static_cast<int>(exchange ? dr : dc);
  // One work-time step per source row written; the range and the image under way are given
  // back however the reading ends.
  WT_MapScope progress(static_cast<double>(dr));
  LWQ_TExceptionModeScope mode(1);
  HeldImage held{ICT_new(vsize, hsize, units, out_rows, out_cols, 0, 1, nullptr, 1, 0)};
  ICT_Image* made = held.image;
  if (!made) LWQ_Raise(kModule, __LINE__, 4197);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes)), out(static_cast<std::size_t>((dc + 7) / 8));
  for (int y = 0; y < R; ++y) {
    if (!LPBIT_read_row(scope.reader, row.data())) return 0;
    bool ok = true;
    if (B == 1) {
      ok = ICT_put_bit_line(made, row.data(), y, 0, code);
      WT_add(1);
    } else if (y % B == 0) {
      std::fill(out.begin(), out.end(), 0);
      for (std::int64_t c = 0; c < dc; ++c) {
        const std::int64_t x = c * B;
        if (row[static_cast<std::size_t>(x >> 3)] & (0x80 >> (x & 7)))
          out[static_cast<std::size_t>(c >> 3)] |= static_cast<std::uint8_t>(0x80 >> (c & 7));
      }
      ok = ICT_put_bit_line(made, out.data(), static_cast<int>(y / B), 0, code);
      WT_add(1);
    }
    if (!ok) return 0;
  }
  held.image = nullptr;
  *image = made;
  Set(height, out_rows);
  Set(width, out_cols);
  return 1;
}
