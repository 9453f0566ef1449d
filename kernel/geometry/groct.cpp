// CT preview loading.
#include "geometry/groct.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/worktime.h"
#include "containers/kheap.h"
#include "document/settings.h"
#include "geometry/ctd_db.h"
#include "geometry/ictio.h"
#include "geometry/lpbit.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_ctable.h"
#include "model/ctdef.h"
#include "model/ink.h"
#include "reuse/fdb.h"
#include "reuse/reuse_msg.h"
#include "tools/cocosfm.h"

namespace {

// Loads raster files into internal images small enough for the quality setting and the memory
// budget, and supplies header facts and ink lists. The three loading routes share a shape: check
// the header, choose a target size, copy line by line into a new image, and set the caller's image
// pointer only when the copy is complete. A raise inside a loader unwinds to its own catch block,
// which releases what is open and turns the failure into 0. Each push of an exception mode must be
// matched by a pop on every way out. Bit 0 of the orientation code means that file rows are page
// columns, so sizes are swapped between file and page orientation throughout.
constexpr const char* kModule = "groct";

// Builds the value byte by byte, low byte first, so neither the host's byte order nor the
// alignment of p matters. The bytes 2C 01 00 00 give 300. A set top bit gives a negative number,
// which CheckSizes later refuses for sizes.
std::int32_t Long(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24);
}
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Moves header flag bits 12 to 14 down to bits 0 to 2: flags 0x5000 give 1 + 4 = 5. Callers test
// bit 0 for swapped rows and columns and hand the whole code to the line writers.
int OrientationOf(std::uint16_t flags) {
  return ((flags & 0x1000) ? 1 : 0) + ((flags & 0x2000) ? 2 : 0) + ((flags & 0x4000) ? 4 : 0);
}

[[noreturn]] void Raise(int line, int code) { LWQ_Raise(kModule, line, code); }

// Header sizes and units of 0 or less are refused before anything is allocated.
void CheckSizes(std::int32_t units, std::int32_t vsize, std::int32_t hsize, std::int32_t rows, std::int32_t cols) {
  // The loaders divide by units and by the sizes in inches, so a zero here would spoil every
  // resolution worked out later.
  if (units <= 0 || vsize <= 0 || hsize <= 0 || rows <= 0 || cols <= 0) Raise(__LINE__, 4397);
}

// Converts the image budget to pixels at four bytes each: a budget of 40,000,000 allows 10,000,000
// pixels. The one-bit route does not use this and compares with the undivided budget.
std::int64_t PixelBudget(int q) { return IO_image_budget(q) / 4; }

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  if (!IO_image_trace()) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format
  // again. Text beyond 255 characters has been cut by then.
  KRN_print("%s", line);
}

void SetOut(int* p, int v) {
  if (p) *p = v;
}

}  // namespace

int GROCT_read_info(const char* path, int* vsize, int* hsize, int* units, int* rows, int* columns, int* level,
                    int* level_flag, int* colours) {
  std::uint8_t h[512];
  // The order of the tests matters: h is uninitialised until the header read succeeds, so the
  // signature may be looked at only after that.
  if (!path || !CTM_read_file_header(path, h) || Word(h) != 0x3149) Raise(__LINE__, 4397);
  const int lv = h[4] & 0x0f;
  if (lv == 3) Raise(__LINE__, 4397);
  const std::uint16_t flags = Word(h + 8);
  const bool exchange = flags & 0x1000;
  SetOut(vsize, Long(h + 24));
  SetOut(hsize, Long(h + 28));
  SetOut(units, Long(h + 16));
  // Only the pixel counts are swapped, not vsize and hsize. With flag 0x1000, a file storing 3000
  // at offset 32 and 2000 at offset 36 reports 2000 rows and 3000 columns.
  SetOut(rows, exchange ? Long(h + 36) : Long(h + 32));
  SetOut(columns, exchange ? Long(h + 32) : Long(h + 36));
  SetOut(level, lv);
  SetOut(level_flag, (h[4] & 0x10) && !(flags & 0x400) ? 1 : 0);
  SetOut(colours, lv == 0 ? 1 : lv == 4 ? 4 : Long(h + 40));
  return 1;
}

int GROCT_colour_table(int level, INK*** out, int /*option*/) {
  if (!out) return 0;
  *out = nullptr;
  // Only the low four bits choose the table, so a level byte that still carries the 0x10 flag,
  // such as 0x14, is handled as level 4.
  switch (level & 0x0f) {
    case 1: {
      const std::int32_t n = gro_ct_inks_used();
      if (n < 0) return 0;
      const std::int32_t m = gro_ct_colours_used();
      // The counts come from the open file, so both are bounded before they size an allocation. An
      // empty colour table ends here with 0 and a null array.
      if (m <= 0 || m > 65536 || n > 65536) return 0;
      std::vector<INK*> inks(static_cast<std::size_t>(n), nullptr);
      // Each ink is read once and copied for every table entry that names it. The entries
      // therefore own separate inks, and the originals are released after the loop.
      for (std::int32_t i = 0; i < n; ++i) inks[static_cast<std::size_t>(i)] = CTM_table_ink(i);
      // The array starts zeroed because an entry without components, or whose ink could not be
      // read, is skipped below. Callers must expect null entries among the m returned.
      auto** table = static_cast<INK**>(std::calloc(static_cast<std::size_t>(m), sizeof(INK*)));
      if (!table) Raise(__LINE__, 4197);
      GRO_InkShare pairs[16];
      for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t k = gro_ct_get_colour(i, pairs, 16);
        if (k <= 0) continue;
        // Only the first component counts. If entry 2 mixes inks 0 and 3, it gets a copy of ink 0
        // and the message is printed, but the load goes on.
        const std::int32_t j = pairs[0].ink;
        if (j >= 0 && j < n && inks[static_cast<std::size_t>(j)])
          table[i] = INK_copy(inks[static_cast<std::size_t>(j)]);
        if (k != 1 || j != i) std::printf("strange colortable\n");
      }
      for (INK*& ink : inks)
        if (ink) INK_release(&ink);
      *out = table;
      return m;
    }
    case 4: {
      auto** table = static_cast<INK**>(std::calloc(4, sizeof(INK*)));
      if (!table) Raise(__LINE__, 4197);
      const char* names[4] = {"C", "M", "Y", "K"};
      for (int i = 0; i < 4; ++i) table[i] = INK_create_process(names[i]);
      *out = table;
      return 4;
    }
    default:
      return 0;
  }
}

int GROCT_standard_inks(int colour_mode, INK*** out) {
  if (!out) return 0;
  *out = nullptr;
  static const char* const kProcess[4] = {"C", "M", "Y", "K"};
  // Mode 4 gives four inks, modes 0 and 1 give one, and any other mode gives 0, which returns
  // before anything is allocated.
  const int count = colour_mode == 4 ? 4 : colour_mode == 0 || colour_mode == 1 ? 1 : 0;
  if (!count) return 0;
  auto** inks = static_cast<INK**>(KRN_calloc(sizeof(INK*) * static_cast<std::size_t>(count)));
  for (int i = 0; i < count; ++i) inks[i] = INK_create_process(count == 4 ? kProcess[i] : "K");
  *out = inks;
  return count;
}

// Picks a stored reduced level instead of resampling: it starts from the level the quality
// suggests, falls back to level 2 if level 1 is too big, converts the pixels in place of the
// loaded level and copies them into a new image. On a raise, rows and columns are set to 0 and the
// other outputs keep their values.
int GROCT_ctd_to_image(const char* path, ICT_Image** image, int q, int* rows, int* columns, int* samples, int* bits,
                       int* image_class) {
  if (!image) return 0;
  const long start = LWQ_ElapsedTime();
  FDB_FILE* file = nullptr;
  CTDDB_IMAGE* level = nullptr;
  LWQ_PushExceptionMode(0);
  try {
    file = path ? fdb_open_read("SEQUENTIAL", path, nullptr, nullptr) : nullptr;
    if (!file) {
      LWQ_PopExceptionMode();
      return 0;
    }
    std::uint8_t h[512];
    if (fdb_read(file, h, sizeof h) != sizeof h) Raise(__LINE__, 4398);
    if (Word(h) != 0x3149) Raise(__LINE__, 4397);
    const std::int32_t units = Long(h + 16), vsize = Long(h + 24), hsize = Long(h + 28), nrows = Long(h + 32),
                       ncols = Long(h + 36);
    // A single row or column would pass CheckSizes, but this route refuses it.
    if (nrows == 1 || ncols == 1) Raise(__LINE__, 4397);
    CheckSizes(units, vsize, hsize, nrows, ncols);
    int L = q < 3 ? 2 : 1;
    const double B = static_cast<double>(PixelBudget(q));
    const double Hin = static_cast<double>(vsize) / units, Win = static_cast<double>(hsize) / units;
    // Estimates from the physical size before any pixels are loaded. A 10 by 10 inch image needs
    // 350 x 350 = 122,500 pixels at 35 per inch; if even that exceeds the budget, the load ends.
    // If only the 72 per inch size of 518,400 pixels exceeds it, level 1 is not tried.
    if ((35 * Win) * (35 * Hin) > B) Raise(__LINE__, 4397);
    if ((72 * Win) * (72 * Hin) > B) L = 2;
    // Runs at most twice. The level must be strictly below the budget; one that is too big is
    // freed before the next is loaded, so two levels are never held together. Level 2 is the last
    // resort.
    for (;;) {
      level = CTDDB_load(file, L);
      if (!level) Raise(__LINE__, 4397);
      if (static_cast<double>(level->width) * level->lines < B) break;
      CTDDB_free(&level);
      if (L >= 2) Raise(__LINE__, 4397);
      ++L;
    }
    const bool colour = (h[4] & 0x0f) != 0;
    const int S = colour ? 4 : 1;
    if (colour)
      CTDDB_to_32bit(level);
    else
      CTDDB_to_inverted_grey(level);
    fdb_close(file);
    // Cleared so that a raise further down does not make the catch block close the file a second
    // time.
    file = nullptr;
    const int code = OrientationOf(Word(h + 8));
    // The level is still in file orientation. With bit 0 set, a level 600 wide with 400 lines
    // makes an image of 600 rows and 400 columns.
    const int out_rows = (code & 1) ? level->width : level->lines, out_cols = (code & 1) ? level->lines : level->width;
    Trace("CTD TO %s : LVL=%d SZ=%dx%d T=%d\n", "BUFFER", S == 1 ? 1 : 3, out_rows, out_cols,
          static_cast<int>(LWQ_ElapsedTime() - start));
    ICT_Image* made = ICT_new(vsize, hsize, units, out_rows, out_cols, S == 4 ? 19 : 0, 8, nullptr, 1, 0);
    if (!made) Raise(__LINE__, 4197);
    for (int i = 0; i < level->lines; ++i) {
      // The offset is computed in 64 bits because line number times stride can pass 32 bits in a
      // large level.
      const std::uint8_t* line = level->pixels + static_cast<std::int64_t>(i) * level->stride;
      const bool ok = S == 4 ? ICT_put_bgra_line(made, line, i, code) : ICT_put_byte_line(made, line, i, 1, code);
      if (!ok) {
        // The image is declared inside the try block, out of the catch block's reach, so it has to
        // be deleted before the raise.
        ICT_delete(&made);
        Raise(__LINE__, 4297);
      }
    }
    CTDDB_free(&level);
    *image = made;
    SetOut(rows, out_rows);
    SetOut(columns, out_cols);
    SetOut(samples, S);
    SetOut(bits, 8);
    SetOut(image_class, colour ? GROCT_CLASS_COLOUR : GROCT_CLASS_GREY);
  } catch (...) {
    CTDDB_free(&level);
    if (file) fdb_close(file);
    SetOut(rows, 0);
    SetOut(columns, 0);
    LWQ_PopExceptionMode();
    return 0;
  }
  LWQ_PopExceptionMode();
  return 1;
}

// Samples the CT by nearest pixel, with no averaging, while reading the source strictly from top
// to bottom. The target size is worked out in file orientation, and the code given to the line
// writers turns the result to the page.
int GROCT_ct_to_image(OBJ* definition, const char* path, int no_mask, ICT_Image** image, int q, int index, int* rows,
                      int* columns, int* samples, int* bits, int* image_class) {
  if (!image) return 0;
  // A definition of storage kind 7 is tried as a bitmap first. If that fails, the load carries on
  // below as an ordinary CT instead of giving up.
  if (definition && CTDEF_get_storage_kind(definition) == 7 &&
      GROCT_bitmap_to_image(definition, image, q, rows, columns, samples, bits, image_class))
    return 1;
  if (definition) {
    // With a definition, the caller's index and no_mask are replaced by the definition's own
    // values.
    index = CTDEF_get_image_index(definition);
    no_mask = (CTDEF_of(definition)->flags & 1) ? 1 : 0;
  }
  CTM_FILE* f = nullptr;
  int context = 0, plane = 0;
  ICT_Image* made = nullptr;
  // The progress ranges of this load, ended together when a raise leaves it.
  const int progress_level = WT_map_level(1, 1);
  LWQ_PushExceptionMode(0);
  try {
    f = ICTIO_open_reader(path, definition, index, &context, &plane);
    if (!f) Raise(__LINE__, 4398);
    std::uint8_t h[512];
    CTM_get_header(f, h);
    // The mask 0x0b lets levels 0 and 4 pass and stops levels such as 1, 2 and 3 unless an image
    // index is given. This is a plain return, so the reader, the exception mode and the progress
    // range are each closed by hand.
    if ((h[4] & 0x0b) && index <= 0) {
      ICTIO_close_reader(&f, context);
      LWQ_PopExceptionMode();
      WT_endmap();
      return 0;
    }
    int Rs = 0, Cs = 0, vsize = 0, hsize = 0, units = 0, planes = 0, code = 0;
    CTM_get_size(f, &Rs, &Cs, &vsize, &hsize, &units);
    CTM_get_planes(f, &planes, &code);
    CheckSizes(units, vsize, hsize, Rs, Cs);
    if (plane > 0) planes = 1;
    // Two or three planes cannot fill the four colour bytes of a pixel. With more than four,
    // planes 1 to 4 are chosen.
    if (planes != 1 && planes < 4) Raise(__LINE__, 4397);
    if (planes > 4 && !CTM_map_planes(f, 1, 2, 3, 4)) Raise(__LINE__, 4397);
    const bool exchange = code & 1;
    const double Hin = static_cast<double>(vsize) / units, Win = static_cast<double>(hsize) / units;
    // Source rows and columns in page orientation for the resolution.
    const double page_cols = exchange ? Rs : Cs, page_rows = exchange ? Cs : Rs;
    std::int64_t tc = Cs, tr = Rs;
    if (q < 5 && (Cs >= 512 || Rs >= 512)) {
      // Takes the finer of the two source resolutions, raises it to at least 10 and caps it at 72
      // per inch below quality 4, or 150 at quality 4. A source of 3000 columns over 10 inches has
      // 300 per inch, so quality 3 gives 72 x 10 = 720 columns. Quality 5 and sources under 512
      // both ways keep their size.
      double r = std::max(page_cols / Win, page_rows / Hin);
      r = std::max(r, 10.0);
      r = std::min(r, q < 4 ? 72.0 : 150.0);
      const double c = std::floor(r * Win + 0.5), w = std::floor(r * Hin + 0.5);
      // c and w are page measures. When the orientation swaps the axes, page width runs along the
      // file's rows, so the two change places.
      tc = static_cast<std::int64_t>(exchange ? w : c);
      tr = static_cast<std::int64_t>(exchange ? c : w);
    }
    tc = std::max<std::int64_t>(tc, 1);
    tr = std::max<std::int64_t>(tr, 1);
    const int S = planes == 1 ? 1 : 4;
    const double budget = static_cast<double>(PixelBudget(q));
    if (static_cast<double>(tc) * tr * S > budget) {
      // The square root spreads the reduction over both sides and keeps the proportions: 4000 x
      // 4000 single samples against a budget of 4,000,000 give a factor of 0.5, hence 2000 x 2000.
      const double f2 = std::sqrt(budget / (static_cast<double>(tc) * tr * S));
      tc = std::max<std::int64_t>(1, static_cast<std::int64_t>(tc * f2));
      tr = std::max<std::int64_t>(1, static_cast<std::int64_t>(tr * f2));
    }
    Trace("CTM TO %s : LVL=%d SZ=%dx%d\n", "BUFFER", S == 1 ? 1 : 4, static_cast<int>(tr), static_cast<int>(tc));
    // Line buffers of 5 bytes a pixel (four colour bytes and the mask), in 32 bits.
    const std::int64_t src_bytes = 5 * ((static_cast<std::int64_t>(Cs) + 3) / 4 * 4),
                       out_bytes = 5 * ((tc + 3) / 4 * 4);
    // Must come before the buffers are allocated: the conversions of tr and tc to int further down
    // rely on these limits.
    if (src_bytes > INT32_MAX || out_bytes > INT32_MAX || tc * tr * 4 > INT32_MAX) Raise(__LINE__, 4397);
    std::vector<std::uint8_t> src(static_cast<std::size_t>(src_bytes)), mask(static_cast<std::size_t>(Cs) + 4);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(tc));
    std::vector<std::uint32_t> cmyk(static_cast<std::size_t>(tc)), rgb(static_cast<std::size_t>(tc));
    std::vector<std::uint8_t> masks(static_cast<std::size_t>(tc));
    const int out_rows = static_cast<int>(exchange ? tc : tr), out_cols = static_cast<int>(exchange ? tr : tc);
    made = ICT_new(vsize, hsize, units, out_rows, out_cols, S == 4 ? 19 : 0, 8, nullptr, 1, 0);
    if (!made) Raise(__LINE__, 4197);
    WT_add(0.1);
    // Opens a second progress range inside the first, with one unit for each output row. It is
    // closed after the loop, and the outer range at the end of the function.
    WT_map(0.9, static_cast<double>(tr));
    const std::uint8_t* product = LWQ_ProductTable();
    const std::uint8_t* quotient = LWQ_QuotientTable();
    // Starting at -1 makes the first pass read source row 0.
    std::int64_t source_row = -1;
    for (std::int64_t n = 0; n < tr; ++n) {
      if ((n & 15) == 0) WT_get_progress_hook();
      // Maps output row n to a source row by whole-number division: with Rs = 1000 and tr = 300,
      // rows 0, 1 and 2 take source rows 0, 3 and 6, and row 299 takes 996. If the target has more
      // rows than the source, the same row comes up again and the buffer is reused without a read.
      const std::int64_t want = n * Rs / tr;
      if (want != source_row) {
        // The lines passed over are read and dropped: a foreign source's pipe delivers its
        // rows in order only.
        for (std::int64_t k = source_row + 1; k <= want; ++k)
          if (!CTM_read_pixels(f, src.data(), mask.data())) Raise(__LINE__, 4399);
        source_row = want;
      }
      for (std::int64_t j = 0; j < tc; ++j) {
        const std::int64_t x = j * Cs / tc;
        if (S == 1) {
          grey[static_cast<std::size_t>(j)] = src[static_cast<std::size_t>(x)];
          continue;
        }
        std::uint8_t px[4];
        std::memcpy(px, src.data() + 4 * x, 4);
        const std::uint8_t m = no_mask ? 255 : mask[static_cast<std::size_t>(x)];
        // The colour is divided by its mask before the conversion and the result is multiplied by
        // it afterwards, so the conversion sees the full colour. Masks 0 and 255 skip this: one
        // has no quotient, the other changes nothing.
        if (m > 0 && m < 255)
          for (std::uint8_t& v : px) v = quotient[v * 256 + m];
        cmyk[static_cast<std::size_t>(j)] = static_cast<std::uint32_t>(px[0]) | static_cast<std::uint32_t>(px[1]) << 8 |
                                            static_cast<std::uint32_t>(px[2]) << 16 |
                                            static_cast<std::uint32_t>(px[3]) << 24;
        masks[static_cast<std::size_t>(j)] = m;
      }
      bool ok;
      if (S == 1) {
        ok = ICT_put_byte_line(made, grey.data(), static_cast<int>(n), 1, code);
      } else {
        std::fill(rgb.begin(), rgb.end(), 0xFFFFFFFFu);
        COCOSFM_cmyk_to_rgb(cmyk.data(), rgb.data(), static_cast<int>(tc), 1);
        for (std::int64_t j = 0; j < tc; ++j) {
          const std::uint8_t m = masks[static_cast<std::size_t>(j)];
          if (m == 255) continue;
          std::uint32_t v = rgb[static_cast<std::size_t>(j)], w = 0;
          // Scales all four bytes of the pixel, the fourth one included, by the mask.
          for (int k = 0; k < 4; ++k)
            w |= static_cast<std::uint32_t>(product[m * 256 + ((v >> (8 * k)) & 255)]) << (8 * k);
          rgb[static_cast<std::size_t>(j)] = w;
        }
        ok = ICT_put_bgra_line(made, reinterpret_cast<const std::uint8_t*>(rgb.data()), static_cast<int>(n), code);
      }
      if (!ok) Raise(__LINE__, 4297);
      WT_add(1);
    }
    WT_endmap();
    *image = made;
    // The caller owns the image from here on, so the catch block must no longer hold a pointer to
    // it.
    made = nullptr;
    SetOut(rows, out_rows);
    SetOut(columns, out_cols);
    SetOut(samples, S);
    SetOut(bits, 8);
    // A positive index selects a single image of the file, which is reported as grey even when the
    // file's level is a colour level.
    SetOut(image_class, (h[4] & 0x0f) != 0 && index <= 0 ? GROCT_CLASS_COLOUR : GROCT_CLASS_GREY);
  } catch (...) {
    ICT_delete(&made);
    ICTIO_close_reader(&f, context);
    SetOut(rows, 0);
    SetOut(columns, 0);
    LWQ_PopExceptionMode();
    // A raise may come before or after the inner progress range was opened, so the ranges are
    // closed down to the recorded level and not by a fixed number of calls.
    if (progress_level > 0) WT_endmap_to_level(progress_level);
    return 0;
  }
  ICTIO_close_reader(&f, context);
  LWQ_PopExceptionMode();
  WT_endmap();
  return 1;
}

namespace {

// Has two routes: from quality 4 up, a bitmap that fits the budget is copied bit for bit;
// otherwise the preview builder reduces it to eight-bit grey. A raise is cleaned up here and
// passed on to BitmapToImage.
int FromReader(LPBIT_reader* reader, ICT_Image** image, int q, int* rows, int* columns, int* samples, int* bits,
               int* image_class) {
  PREVIEW_builder* builder = nullptr;
  ICT_Image* made = nullptr;
  try {
    int R = 0, C = 0, vsize = 0, hsize = 0, units = 0, row_bytes = 0, code = 0;
    LPBIT_get_geometry(reader, &R, &C, &vsize, &hsize, &units);
    LPBIT_get_row_info(reader, &row_bytes, &code);
    CheckSizes(units, vsize, hsize, R, C);
    const bool exchange = code & 1;
    const double Hin = static_cast<double>(vsize) / units, Win = static_cast<double>(hsize) / units;
    const double page_rows = exchange ? C : R, page_cols = exchange ? R : C;
    const double r = std::max(page_rows / Hin, page_cols / Win);
    const double budget = static_cast<double>(IO_image_budget(q));
    std::vector<std::uint8_t> line(static_cast<std::size_t>(row_bytes));
    // The copy's size as the image holds it: bytes of the page's rows.
    const double page_bytes = std::floor((page_cols + 7) / 8) * page_rows;
    // The budget is compared in bytes here, with rows rounded up to whole bytes: 1001 columns take
    // 126 bytes.
    if (q >= 4 && page_bytes <= budget) {
      const int out_rows = exchange ? C : R, out_cols = exchange ? R : C;
      made = ICT_new(vsize, hsize, units, out_rows, out_cols, 0, 1, nullptr, 1, 0);
      if (!made) Raise(__LINE__, 4197);
      for (int y = 0; y < R; ++y) {
        if (!LPBIT_read_row(reader, line.data())) Raise(__LINE__, 4399);
        if (!ICT_put_bit_line(made, line.data(), y, 0, code)) Raise(__LINE__, 4297);
      }
      *image = made;
      SetOut(rows, out_rows);
      SetOut(columns, out_cols);
      SetOut(samples, 1);
      SetOut(bits, 1);
      SetOut(image_class, GROCT_CLASS_LINE_WORK);
      return 1;
    }
    // Aims at an eighth of the source resolution, so a grey pixel stands for about 8 x 8 bits. A
    // 2400 per inch source gives 300, cut to 72 below quality 4 and to 150 at quality 4.
    double w = r / 8;
    if (q < 4) w = std::min(w, 72.0);
    if (q == 4) w = std::min(w, 150.0);
    std::int64_t tr = static_cast<std::int64_t>(w * Hin), tc = static_cast<std::int64_t>(w * Win);
    if (static_cast<double>(tr) * tc > budget) {
      // Reduces both sides by one whole divisor: a target nine times over the budget gives D = 3.
      const std::int64_t D =
          std::max<std::int64_t>(1, std::llround(1.0 / std::sqrt(budget / (static_cast<double>(tr) * tc))));
      tr /= D;
      tc /= D;
    }
    // Truncation and the division can bring a side of a very narrow bitmap down to 0; it is kept
    // at 1 or more.
    tr = std::clamp<std::int64_t>(tr, 1, INT32_MAX);
    tc = std::clamp<std::int64_t>(tc, 1, INT32_MAX);
    PREVIEW_source s{};
    // The builder's source sizes are given in millimetres, so 2 inches become 50.8.
    s.vsize = Hin * 25.4;
    s.hsize = Win * 25.4;
    s.width = C;
    s.height = R;
    s.bits = 1;
    s.channels = 1;
    s.orientation = code;
    s.no_colour = 1;
    // The target in the file's orientation.
    builder = PREVIEW_begin(nullptr, &s, static_cast<int>(exchange ? tc : tr), static_cast<int>(exchange ? tr : tc));
    if (!builder->active) Raise(__LINE__, 4197);
    for (int y = 0; y < R; ++y) {
      if (!LPBIT_read_row(reader, line.data())) Raise(__LINE__, 4399);
      PREVIEW_put(builder, row_bytes, line.data());
    }
    made = PREVIEW_take_image(builder);
    PREVIEW_free(&builder);
    if (!made) Raise(__LINE__, 4197);
    *image = made;
    // The size is taken from the finished image and not from tr and tc, so the outputs match what
    // the builder made.
    SetOut(rows, ICT_get_height(made));
    SetOut(columns, ICT_get_width(made));
    SetOut(samples, 1);
    SetOut(bits, 8);
    SetOut(image_class, GROCT_CLASS_GREY);
    return 1;
  } catch (...) {
    PREVIEW_free(&builder);
    ICT_delete(&made);
    *image = nullptr;
    throw;
  }
}

// Takes over the reader and closes it whether or not the load succeeded, so callers must not use
// or close it afterwards. This is where a raise from FromReader becomes 0.
int BitmapToImage(LPBIT_reader* reader, ICT_Image** image, int q, int* rows, int* columns, int* samples, int* bits,
                  int* image_class) {
  int ok = 0;
  LWQ_PushExceptionMode(0);
  try {
    ok = FromReader(reader, image, q, rows, columns, samples, bits, image_class);
  } catch (...) {
    ok = 0;
  }
  LWQ_PopExceptionMode();
  LPBIT_close_reader(&reader);
  return ok;
}

}  // namespace

// A raise while opening is caught separately and treated like an opener that returned null. Only
// an open reader reaches BitmapToImage, which then closes it.
int GROCT_bitmap_to_image(OBJ* definition, ICT_Image** image, int q, int* rows, int* columns, int* samples, int* bits,
                          int* image_class) {
  if (!image) return 0;
  LPBIT_reader* reader = nullptr;
  LWQ_PushExceptionMode(1);
  try {
    reader = LPBIT_open_definition(definition);
  } catch (...) {
    reader = nullptr;
  }
  LWQ_PopExceptionMode();
  if (!reader) return 0;
  return BitmapToImage(reader, image, q, rows, columns, samples, bits, image_class);
}

// Follows the same steps as GROCT_bitmap_to_image, but opens the reader from a file name.
int GROCT_lp_to_image(const char* path, ICT_Image** image, int q, int* rows, int* columns, int* samples, int* bits,
                      int* image_class) {
  if (!image) return 0;
  LPBIT_reader* reader = nullptr;
  LWQ_PushExceptionMode(1);
  try {
    reader = LPBIT_open_file(path);
  } catch (...) {
    reader = nullptr;
  }
  LWQ_PopExceptionMode();
  if (!reader) return 0;
  return BitmapToImage(reader, image, q, rows, columns, samples, bits, image_class);
}
