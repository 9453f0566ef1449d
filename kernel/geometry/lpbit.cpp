// One-bit raster files and preview images.
#include "geometry/lpbit.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "reuse/reuse_version.h"
#include "compositing/ict.h"
#include "document/settings.h"
#include "libgro/ctlp.h"
#include "libgro/grofio.h"
#include "model/ctdef.h"
#include "model/ink.h"
#include "tools/cocosfm.h"

namespace {

// Reads and writes one-bit line-work rasters row by row, and scales incoming raster rows down or
// up into a preview image. File readers and file writers each own a private gro context; calls
// that touch it switch to it and back through InContext, so the caller's current context stays as
// it was. An embedded writer works in the caller's own context instead, and an image reader needs
// none. Rows go strictly in order from the first, and a writer's header settings are fixed by its
// first row. The preview part is separate: PREVIEW_begin sets up, PREVIEW_put collects bytes until
// a unit is full, and PREVIEW_take_image hands over the result.
constexpr const char* kModule = "lpbit";

// Little-endian, whatever the machine. Each byte is widened to unsigned before its shift, because
// shifting a promoted int by 24 could reach the sign bit. The result can be negative, so callers
// check the range.
std::int32_t Long(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24);
}
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Makes `context` current for a scope and the caller's current again at its end.
struct InContext {
  // The context that was current on entry; gro_set_context(0) is used throughout as a query that
  // answers it. With zero or less there is nothing to put back.
  int caller;
  explicit InContext(int context) : caller(gro_set_context(0)) {
    if (context > 0) gro_set_context(context);
  }
  ~InContext() {
    if (caller > 0) gro_set_context(caller);
  }
};

// Closes the files of a context of our own and frees it.
void DropContext(int context) {
  // Line-work files are discarded here, not closed, so a caller that wants one finished must call
  // ct_lp_close before coming here. The loop runs until the context has no open file left, and
  // only then is the context freed.
  if (context <= 0) return;
  InContext in(context);
  while (gro_open_depth() > 0) {
    if (ct_lp_mode() != 0)
      ct_lp_discard();
    else
      gro_close();
  }
  gro_free_context(context);
}

// Packs three header flag bits into a code from 0 to 7: 0x5000 gives 1 + 4 = 5.
// LPBIT_set_orientation does the reverse.
int Orientation(std::uint16_t flags) {
  return ((flags & 0x1000) ? 1 : 0) + ((flags & 0x2000) ? 2 : 0) + ((flags & 0x4000) ? 4 : 0);
}

}  // namespace

// ---------------------------------------------------------------- reader

LPBIT_reader* LPBIT_open_file(const char* path) {
  // A line-work file is known by its header (the CT/LP library opens it as an LP image of one
  // bit): the file kinds of the document layer go by the name and do not know raster files.
  if (!path || !*path) return nullptr;
  // The caller's context is noted before the new one exists, and each way out sets it again.
  // DropContext alone is not enough for that: it puts back what was current when it was entered,
  // which here can be the new context itself.
  const int caller = gro_set_context(0);
  const int context = gro_new_context();
  if (context <= 0) {
    if (caller > 0) gro_set_context(caller);
    return nullptr;
  }
  std::int32_t row_length = 0, colours = 0;
  int kind = -1;
  std::uint8_t header[512] = {};
  try {
    kind = ct_lp_open(path, &row_length, &colours, 0);
    // The header is copied while the file is open, since the checks below and the reader's own
    // copy need it after the context has been switched or dropped.
    if (kind == 1 && gro_header()) std::memcpy(header, gro_header(), sizeof header);
  } catch (...) {
    kind = -1;
  }
  // Anything that is not a one-bit line-work file answers null quietly, including a file whose
  // opening threw. The geometry check further down is stricter: a file of the right kind with
  // unusable sizes raises an error instead.
  if (kind != 1 || colours != 0 || Word(header) != kGRO_IdentH1 || Word(header + 4) != 0) {
    DropContext(context);
    if (caller > 0) gro_set_context(caller);
    return nullptr;
  }
  const std::int32_t units = Long(header + 16), vsize = Long(header + 24), hsize = Long(header + 28),
                     rows = Long(header + 32), columns = Long(header + 36);
  if (units <= 0 || vsize <= 0 || hsize <= 0 || rows <= 0 || columns <= 0) {
    // The clean-up comes before the raise, because the exception leaves the function at once and
    // nothing later would free the context or restore the caller's.
    DropContext(context);
    if (caller > 0) gro_set_context(caller);
    LWQ_Raise(kModule, __LINE__, 4397);
  }
  auto* r = new LPBIT_reader{};
  r->kind = 1;
  std::memcpy(r->header, header, sizeof header);
  r->context = context;
  r->units = units;
  r->vsize = vsize;
  r->hsize = hsize;
  r->rows = rows;
  r->columns = columns;
  // Widened to 64 bits so that adding 7 cannot overflow for a column count near the int32 limit.
  // Rounds up to whole bytes: 17 columns take 3 bytes.
  r->row_bytes = static_cast<std::int32_t>((static_cast<std::int64_t>(columns) + 7) / 8);
  r->orientation = Orientation(Word(header + 8));
  r->row.resize(static_cast<std::size_t>(r->row_bytes));
  if (caller > 0) gro_set_context(caller);
  return r;
}

LPBIT_reader* LPBIT_open_image(const ICT_Image* image) {
  if (!image || ICT_get_bits(image) != 1 || ICT_get_planes(image) != 1) return nullptr;
  std::uint8_t header[512];
  if (!ICT_fill_lp_header(image, header)) return nullptr;
  auto* r = new LPBIT_reader{};
  r->kind = 2;
  std::memcpy(r->header, header, sizeof header);
  // The image is borrowed: LPBIT_close_reader does not free it, so it must outlive the reader.
  r->image = image;
  r->units = ICT_get_units_per_inch(image);
  r->vsize = ICT_get_vsize(image);
  r->hsize = ICT_get_hsize(image);
  r->rows = ICT_get_height(image);
  r->columns = ICT_get_width(image);
  r->row_bytes = (r->columns + 7) / 8;
  r->orientation = 0;
  r->row.resize(static_cast<std::size_t>(r->row_bytes));
  return r;
}

// An internal definition is read from its image in memory, any other from the file it names. Null
// comes back for a definition with the 0x100 flag, without a name, or whose source is not one-bit.
LPBIT_reader* LPBIT_open_definition(OBJ* definition) {
  if (!definition || CTDEF_flag_0x100(definition)) return nullptr;
  if (CTDEF_is_internal(definition)) return LPBIT_open_image(CTDEF_get_image(definition));
  const char* name = CTDEF_get_filename(definition);
  return name && *name ? LPBIT_open_file(name) : nullptr;
}

// Each output pointer may be null. With a null reader the outputs are left untouched, so the
// caller's variables need values beforehand.
void LPBIT_get_geometry(const LPBIT_reader* r, int* rows, int* columns, int* vsize, int* hsize, int* units) {
  if (!r) return;
  if (rows) *rows = r->rows;
  if (columns) *columns = r->columns;
  if (vsize) *vsize = r->vsize;
  if (hsize) *hsize = r->hsize;
  if (units) *units = r->units;
}

void LPBIT_get_row_info(const LPBIT_reader* r, int* row_bytes, int* orientation) {
  if (!r) return;
  if (row_bytes) *row_bytes = r->row_bytes;
  if (orientation) *orientation = r->orientation;
}

// The buffer must hold row_bytes bytes, as told by LPBIT_get_row_info. Null means either that the
// rows have run out or that the read failed; next_row moves on only after a success.
std::uint8_t* LPBIT_read_row(LPBIT_reader* r, std::uint8_t* buffer) {
  if (!r || !buffer || r->next_row >= r->rows) return nullptr;
  if (r->kind == 2) {
    if (!ICT_get_bit_line(r->image, r->next_row, 0, buffer)) return nullptr;
    ++r->next_row;
    return buffer;
  }
  // The file's read position lives in the reader's own context, so several readers can be read in
  // turn without disturbing each other or the caller.
  InContext in(r->context);
  int result = 1;
  try {
    result = ct_lp_read_line(buffer, r->row_bytes);
  } catch (...) {
    result = 1;
  }
  if (result != 0) return nullptr;
  ++r->next_row;
  return buffer;
}

void LPBIT_close_reader(LPBIT_reader** r) {
  if (!r || !*r) return;
  if ((*r)->kind == 1) {
    {
      // The inner block ends before DropContext so that the caller's context is current again by
      // then. Otherwise DropContext would note the context it is about to free as the one to
      // return to.
      InContext in((*r)->context);
      if (ct_lp_mode() != 0) ct_lp_close();
    }
    DropContext((*r)->context);
  }
  delete *r;
  *r = nullptr;
}

// ---------------------------------------------------------------- writer

namespace {

// Stops at the first key that is refused and answers false; the creators then give up the whole
// file or image. Must run after ct_lp_openw, as it fills the header of the file just opened.
bool WriteKeys(const LPBIT_writer* w) {
  return gro_set_header_text("descr", quor_version_string()) && gro_set_header_key("gupi", w->units) &&
         gro_set_header_key("vsize", w->vsize) && gro_set_header_key("hsize", w->hsize) &&
         gro_set_header_key("level", 0) && gro_set_header_key("ncols", w->columns) &&
         gro_set_header_key("nrows", w->rows);
}

bool ArgumentsFit(int rows, int columns, int vsize, int hsize, int units) {
  return rows > 0 && columns > 0 && vsize > 0 && hsize > 0 && units > 0;
}

LPBIT_writer* NewWriter(int rows, int columns, int vsize, int hsize, int units) {
  auto* w = new LPBIT_writer{};
  w->rows = rows;
  w->columns = columns;
  w->vsize = vsize;
  w->hsize = hsize;
  w->units = units;
  // The default reference is vref = vsize and href = 0. LPBIT_write_row compares against exactly
  // these values and leaves the reference keys out when nothing differs.
  w->vref = vsize;
  return w;
}

// The temporary name lies in the target's own folder, so the final rename stays within one file
// system and replaces the target in one step.
std::string TempName(const char* path) { return std::string(path) + ".lptmp~"; }

}  // namespace

// Writes to a temporary file beside the target; the target itself is not touched until
// LPBIT_close_writer succeeds. Null means bad arguments or a failed opening, with the temporary
// file removed again.
LPBIT_writer* LPBIT_create_file(const char* path, int rows, int columns, int vsize, int hsize, int units) {
  if (!path || !*path || !ArgumentsFit(rows, columns, vsize, hsize, units)) return nullptr;
  const int caller = gro_set_context(0);
  const int context = gro_new_context();
  if (context <= 0) {
    if (caller > 0) gro_set_context(caller);
    return nullptr;
  }
  const std::string temp = TempName(path);
  int opened = -1;
  LPBIT_writer* w = NewWriter(rows, columns, vsize, hsize, units);
  try {
    opened = ct_lp_openw(temp.c_str(), columns, 1, 1, 0);
    if (opened == 1 && !WriteKeys(w)) opened = -1;
  } catch (...) {
    opened = -1;
  }
  if (opened != 1) {
    delete w;
    // The context goes first, since that closes the temporary file, then the file is removed, and
    // the caller's context is set last.
    DropContext(context);
    std::remove(temp.c_str());
    if (caller > 0) gro_set_context(caller);
    return nullptr;
  }
  w->context = context;
  w->target = path;
  w->temp = temp;
  if (caller > 0) gro_set_context(caller);
  return w;
}

// Needs a file already open in the current context, as the new image goes inside it. The status is
// 0 when refused before opening, the image's number on success, and zero or negative on a failed
// opening.
LPBIT_writer* LPBIT_create_embedded(int* status, int rows, int columns, int vsize, int hsize, int units) {
  if (status) *status = 0;
  if (!ArgumentsFit(rows, columns, vsize, hsize, units) || gro_open_depth() == 0) return nullptr;
  LPBIT_writer* w = NewWriter(rows, columns, vsize, hsize, units);
  int opened = -1;
  try {
    // The result is the new internal image's number (one bit and one colour always give LP).
    opened = ct_lp_openw(nullptr, columns, 1, 1, 0);
    if (opened > 0 && !WriteKeys(w)) {
      ct_lp_discard();
      opened = -1;
    }
  } catch (...) {
    opened = -1;
  }
  if (status) *status = opened;
  if (opened <= 0) {
    delete w;
    return nullptr;
  }
  w->embedded = 1;
  // Remembers the caller's context without owning it. Later rows reach the right file even if
  // another context is current by then, and closing the writer does not free it.
  w->context = gro_set_context(0);
  return w;
}

// Has an effect only before the first row, when LPBIT_write_row puts the header flags and the
// reference into the file.
void LPBIT_set_reference(LPBIT_writer* w, int vref, int href) {
  if (!w) return;
  w->vref = vref;
  w->href = href;
  w->flags |= 0x8000;
}

void LPBIT_set_orientation(LPBIT_writer* w, int code) {
  if (!w || w->header_done) return;
  // Replaces earlier orientation bits but keeps 0x8000, which marks a reference that was set. Code
  // 5 gives 0x1000 | 0x4000 = 0x5000.
  w->flags = static_cast<std::uint16_t>((w->flags & 0x8000) | ((code & 1) ? 0x1000 : 0) | ((code & 2) ? 0x2000 : 0) |
                                        ((code & 4) ? 0x4000 : 0));
}

const std::uint8_t* LPBIT_write_row(LPBIT_writer* w, const std::uint8_t* row) {
  // A failure is permanent: once failed is set every further row is refused, and
  // LPBIT_close_writer discards the output.
  if (!w || !row || w->failed || w->rows_written >= w->rows) return nullptr;
  InContext in(w->context);
  try {
    // The flags and the reference wait until the first row so that the two setters can be called
    // in either order after creation. header_done is set first, so this block runs once even if a
    // call in it throws.
    if (!w->header_done) {
      w->header_done = 1;
      for (std::uint16_t bit : {0x1000, 0x2000, 0x4000})
        if (w->flags & bit) gro_set_header_key("flags", bit);
      if ((w->flags & 0x8000) && (w->vsize != w->vref || w->href != 0)) {
        gro_set_header_key("flags", 0x8000);
        gro_set_header_key("vref", w->vref);
        gro_set_header_key("href", w->href);
      }
    }
    // The length equals the columns rounded up to whole bytes: 17 columns give 16 / 8 + 1 = 3. The
    // row passed in must have at least that many.
    if (ct_lp_write_line(row, (w->columns - 1) / 8 + 1) != 0) {
      w->failed = 1;
      return nullptr;
    }
  } catch (...) {
    w->failed = 1;
    return nullptr;
  }
  ++w->rows_written;
  return row;
}

// Answers 1 only for a complete result: all rows written, the close successful and, for a file,
// the rename done. The writer is freed and the holder cleared in every case, so a failed close
// cannot be repeated.
int LPBIT_close_writer(LPBIT_writer** holder) {
  if (!holder || !*holder) return 0;
  LPBIT_writer* w = *holder;
  *holder = nullptr;
  const bool whole = !w->failed && w->rows_written == w->rows;
  int ok = 0;
  {
    InContext in(w->context);
    try {
      // Too few rows count as a failure: the output is discarded, and the result stays 0 even when
      // the discard itself succeeds.
      if (ct_lp_mode() != 0) ok = (whole ? ct_lp_close() : ct_lp_discard()) == 0 && whole;
    } catch (...) {
      ok = 0;
    }
  }
  if (!w->embedded) {
    // The context is dropped before the rename so that no open file remains on the temporary name.
    // An embedded writer skips this whole block, because its context belongs to the caller.
    DropContext(w->context);
    if (ok && std::rename(w->temp.c_str(), w->target.c_str()) != 0) ok = 0;
    if (!ok) std::remove(w->temp.c_str());
  }
  delete w;
  return ok;
}

// Writes a bitmap to the path, or into the currently open file when the path is null. The status
// can already show success when a later row fails, so the return value is the one to trust for
// completeness.
int LPBIT_write_bitmap(const LWQ_TBitmap* bitmap, int* status, const char* path) {
  if (status) *status = 0;
  if (!bitmap) return 0;
  LWQ_TBitmap* copy = nullptr;
  const LWQ_TBitmap* b = bitmap;
  // Other bitmap kinds are flattened to bits in a private copy, leaving the caller's bitmap
  // unchanged. Every exit from here on frees that copy.
  if (bitmap->kind != kLWQ_BitmapBits) {
    copy = LWQ_BitmapCopy(bitmap);
    if (!copy || !LWQ_BitmapFlatten(copy) || copy->kind != kLWQ_BitmapBits) {
      LWQ_BitmapFree(&copy);
      return 0;
    }
    b = copy;
  }
  // The bounds are inclusive, hence the + 1: rows 0 to 9 make 10. 64 bits keep the subtraction and
  // the later product from overflowing.
  const std::int64_t rows = std::int64_t{b->lastRow} - b->firstRow + 1,
                     columns = std::int64_t{b->lastColumn} - b->firstColumn + 1;
  if (rows < 1 || columns < 1 || rows * 100 > INT32_MAX || columns * 100 > INT32_MAX) {
    LWQ_BitmapFree(&copy);
    return 0;
  }
  // Sizes are 100 units per pixel at 2540 units per inch, which makes each pixel one millimetre.
  // The check above keeps rows * 100 and columns * 100 within an int.
  LPBIT_writer* w = path ? LPBIT_create_file(path, static_cast<int>(rows), static_cast<int>(columns),
                                             static_cast<int>(rows * 100), static_cast<int>(columns * 100), 2540)
                         : LPBIT_create_embedded(status, static_cast<int>(rows), static_cast<int>(columns),
                                                 static_cast<int>(rows * 100), static_cast<int>(columns * 100), 2540);
  if (!w) {
    LWQ_BitmapFree(&copy);
    return 0;
  }
  if (path && status) *status = 1;
  std::vector<std::uint8_t> line(static_cast<std::size_t>((columns - 1) / 8 + 1));
  bool all = true;
  for (std::int64_t y = 0; y < rows && all; ++y) {
    const std::uint8_t* in = b->data + y * b->rowBytes;
    for (std::size_t i = 0; i < line.size(); ++i) {
      std::uint8_t v = in[i];
      // The bit order within a byte is opposite on the two sides, so each byte is mirrored: 0x03
      // becomes 0xC0. The values 0 and 255 read the same both ways and skip the loop.
      if (v != 0 && v != 255) {
        std::uint8_t r = 0;
        for (int k = 0; k < 8; ++k) r = static_cast<std::uint8_t>(r | (((v >> k) & 1) << (7 - k)));
        v = r;
      }
      line[i] = v;
    }
    all = LPBIT_write_row(w, line.data()) != nullptr;
  }
  // Called even after a failed row, since closing is what discards the partial output and frees
  // the writer.
  const int closed = LPBIT_close_writer(&w);
  LWQ_BitmapFree(&copy);
  return all && closed ? 1 : 0;
}

// ---------------------------------------------------------------- preview images

namespace {

// The brightness left in one RGB component by an ink amount v. For v = 255 and component 0.5,
// 127.5 rounds to 128, then 128 - 255 - 1 = -128, and masking gives 128. A component of 1 gives
// 255 for every v.
std::uint8_t Table(double component, int v) {
  // 255 - v * (1 - component), rounded half away from zero, modulo 256.
  const long t = std::lround(v * component) - v - 1;
  return static_cast<std::uint8_t>(t & 255);
}

void BuildTables(PREVIEW_builder* p, int channels) {
  // Each channel has 768 bytes: 256 entries each for red, green and blue. Channel 1, green, value
  // 10 is at 768 + 256 + 10 = 1034.
  p->tables.assign(static_cast<std::size_t>(channels) * 768, 0);
  for (int c = 0; c < channels; ++c) {
    // A channel without an ink keeps white, so its tables hold only 255 and it does not darken the
    // product in EmitRow.
    double rgb[3] = {1.0, 1.0, 1.0};
    INK* ink = c < p->source.ink_count && p->source.inks ? p->source.inks[c] : nullptr;
    if (ink) {
      double tint[3];
      if (INK_tint_rgb(ink, 1.0, tint))
        for (int k = 0; k < 3; ++k) rgb[k] = tint[k];
      else
        for (int k = 0; k < 3; ++k) rgb[k] = ink->rgb[k];
    }
    for (int k = 0; k < 3; ++k)
      for (int v = 0; v < 256; ++v)
        p->tables[static_cast<std::size_t>(c) * 768 + static_cast<std::size_t>(k) * 256 + static_cast<std::size_t>(v)] =
            Table(rgb[k], v);
  }
}

// The source sample of channel c at pixel x of the pending row.
std::uint8_t Sample(const PREVIEW_builder* p, int x, int c) {
  const PREVIEW_source& s = p->source;
  // Layout 2 stores a row as one full run per channel; otherwise the channels of a pixel lie
  // together. With width 100 and 4 channels, x = 5 and c = 2 is at 205 in the first case and 22 in
  // the second.
  const std::size_t at = s.layout == 2 ? static_cast<std::size_t>(c) * static_cast<std::size_t>(s.width) + x
                                       : static_cast<std::size_t>(x) * static_cast<std::size_t>(s.channels) + c;
  return p->pending[at];
}

void EmitRow(PREVIEW_builder* p, int target) {
  const PREVIEW_source& s = p->source;
  const int W = p->target_columns;
  if (s.bits == 1) {
    // Grey values of the 8-row block, one per byte column, sampled by the step.
    const std::int64_t bytes = (static_cast<std::int64_t>(s.width) + 7) / 8;
    for (int j = 0; j < W; ++j) {
      const std::int64_t k = static_cast<std::int64_t>(j) * bytes / W;
      int count = 0;
      for (int r = 0; r < 8; ++r) count += __builtin_popcount(p->pending[static_cast<std::size_t>(r * bytes + k)]);
      // The count of set bits in an 8 x 8 block runs from 0 to 64. Times 4, 32 gives 128, but 64
      // would give 256 and wrap to 0 in a byte, so it is held at 255.
      p->grey[static_cast<std::size_t>(j)] = count < 64 ? static_cast<std::uint8_t>(count * 4) : 255;
    }
  } else {
    for (int j = 0; j < W; ++j) {
      const int x = static_cast<int>(static_cast<std::int64_t>(j) * s.width / W);
      if (p->colour == 0) {
        p->grey[static_cast<std::size_t>(j)] = Sample(p, x, 0);
        continue;
      }
      const int colour_channels = s.alpha ? s.channels - 1 : s.channels;
      const std::uint8_t a = s.alpha ? Sample(p, x, colour_channels) : 255;
      // With alpha kind 2 the colour samples arrive already multiplied by alpha, so that is
      // divided out before the colour conversion. The result is multiplied by alpha again
      // afterwards, as it is for the other alpha kinds.
      auto plain = [&](std::uint8_t v) { return s.alpha == 2 && a != 255 ? LWQ_Div8(v, a) : v; };
      if (p->colour == 1) {
        const std::uint32_t cmyk = static_cast<std::uint32_t>(plain(Sample(p, x, 0))) |
                                   static_cast<std::uint32_t>(plain(Sample(p, x, 1))) << 8 |
                                   static_cast<std::uint32_t>(plain(Sample(p, x, 2))) << 16 |
                                   static_cast<std::uint32_t>(plain(Sample(p, x, 3))) << 24;
        p->out[static_cast<std::size_t>(j)] = cmyk;
      } else {
        // Starts from white and multiplies in each channel's table value, so inks darken one
        // another and their order hardly matters.
        unsigned comp[3] = {255, 255, 255};
        for (int c = 0; c < colour_channels; ++c) {
          const std::uint8_t v = plain(Sample(p, x, c));
          for (int k = 0; k < 3; ++k)
            comp[k] =
                LWQ_Mul8(comp[k], p->tables[static_cast<std::size_t>(c) * 768 + static_cast<std::size_t>(k) * 256 + v]);
        }
        if (s.alpha)
          for (unsigned& v : comp) v = LWQ_Mul8(v, a);
        // Packed as alpha, red, green, blue from the highest byte down; on a little-endian machine
        // the bytes then lie in memory as B, G, R, A, which ICT_put_bgra_line is given.
        p->out[static_cast<std::size_t>(j)] =
            static_cast<std::uint32_t>(a) << 24 | comp[0] << 16 | comp[1] << 8 | comp[2];
      }
    }
    if (p->colour == 1) {
      std::vector<std::uint32_t> rgb(static_cast<std::size_t>(W), 0xFFFFFFFFu);
      // The whole row is converted in one call, which is why the loop above only packs the
      // samples. The second loop then applies alpha, reading it again at the same source x.
      COCOSFM_cmyk_to_rgb(p->out.data(), rgb.data(), W, 1);
      for (int j = 0; j < W; ++j) {
        std::uint32_t v = rgb[static_cast<std::size_t>(j)] | 0xFF000000u;
        if (s.alpha) {
          const int x = static_cast<int>(static_cast<std::int64_t>(j) * s.width / W);
          const std::uint8_t a = Sample(p, x, s.channels - 1);
          std::uint32_t m = 0;
          for (int k = 0; k < 4; ++k) m |= static_cast<std::uint32_t>(LWQ_Mul8((v >> (8 * k)) & 255, a)) << (8 * k);
          v = m;
        }
        p->out[static_cast<std::size_t>(j)] = v;
      }
    }
  }
  if (p->colour == 0 || s.bits == 1)
    ICT_put_byte_line(p->image, p->grey.data(), target, 1, s.orientation);
  else
    ICT_put_bgra_line(p->image, reinterpret_cast<const std::uint8_t*>(p->out.data()), target, s.orientation);
}

// A unit (a source row, or a one-bit block of 8 rows) is complete: the target rows it serves.
void UnitDone(PREVIEW_builder* p) {
  const std::int64_t units =
      p->source.bits == 1 ? (static_cast<std::int64_t>(p->source.height) + 7) / 8 : p->source.height;
  const std::int64_t r = ++p->source_row;  // counted from 1
  // Target row i takes the first unit r with i * units / target rows < r; a one-bit block
  // gives at most one row.
  while (p->next_target < p->target_rows && static_cast<std::int64_t>(p->next_target) * units / p->target_rows < r) {
    EmitRow(p, p->next_target++);
    if (p->source.bits == 1) break;
  }
}

}  // namespace

// Does not answer null: when the source is missing or unusable, or memory runs out for the row
// buffers, the builder comes back inactive, so PREVIEW_put ignores data and PREVIEW_take_image
// gives null.
PREVIEW_builder* PREVIEW_begin(PREVIEW_builder* builder, const PREVIEW_source* source, int rows, int columns) {
  PREVIEW_builder* p = builder ? builder : new PREVIEW_builder{};
  // The old image is deleted before the reset, which would otherwise lose the only pointer to it.
  // This is what lets a builder be used again.
  ICT_delete(&p->image);
  *p = PREVIEW_builder{};
  if (!source) return p;
  p->source = *source;
  const PREVIEW_source& s = p->source;
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  const double budget = static_cast<double>(IO_image_memory_base()) / 16.0;
  if (budget < static_cast<double>(rows) * columns) {
    // Both sides shrink by the square root of the ratio, which keeps the proportions. With a
    // budget of 1000000, a 4000 x 1000 target has f = 0.5 and becomes 2000 x 500.
    const double f = std::sqrt(budget / (static_cast<double>(rows) * columns));
    rows = std::max(1, static_cast<int>(rows * f));
    columns = std::max(1, static_cast<int>(columns * f));
  }
  p->target_rows = rows;
  p->target_columns = columns;
  const bool one_bit = s.bits == 1;
  const int channels = std::max(s.channels, 1);
  // The size of one pending unit: a single source row, or for one-bit data a block of 8 rows. A
  // one-bit width of 20 needs 3 bytes a row and 24 a block.
  const std::int64_t row_bytes =
      one_bit ? (static_cast<std::int64_t>(s.width) + 7) / 8 * 8 : static_cast<std::int64_t>(channels) * s.width;
  if (s.width < 1 || s.height < 1 || (s.bits != 1 && s.bits != 8) || row_bytes > INT32_MAX) return p;
  p->source.channels = channels;
  const bool colour = !s.no_colour;
  if (colour && !one_bit) {
    const int colour_channels = s.alpha ? channels - 1 : channels;
    // Inks take precedence, even with four channels; without them four colour channels are read as
    // CMYK. Everything else keeps colour 0 and becomes a grey image from channel 0.
    if (s.ink_count > 0 && s.inks) {
      BuildTables(p, colour_channels);
      p->colour = 2;
    } else if (colour_channels == 4) {
      p->colour = 1;
    }
  }
  // Orientation bit 0 swaps rows and columns, so the image is created with the sides exchanged.
  // EmitRow still counts in unswapped target rows and passes the orientation on with each line.
  const bool exchange = s.orientation & 1;
  const int image_rows = exchange ? columns : rows, image_columns = exchange ? rows : columns;
  // Must agree with the end of EmitRow: mode 19 receives BGRA lines and mode 0 receives byte
  // lines.
  const int mode = colour && p->colour != 0 ? 19 : 0;
  p->image = ICT_new(static_cast<int>(std::lround(s.vsize * 10000.0)), static_cast<int>(std::lround(s.hsize * 10000.0)),
                     254000, image_rows, image_columns, mode, 8, nullptr, one_bit ? 1 : 0, 0);
  if (!p->image) return p;
  p->row_bytes = row_bytes;
  try {
    p->pending.assign(static_cast<std::size_t>(row_bytes), 0);
    p->out.assign(static_cast<std::size_t>(columns), 0);
    p->grey.assign(static_cast<std::size_t>(columns), 0);
  } catch (const std::bad_alloc&) {
    ICT_delete(&p->image);
    return p;
  }
  p->active = 1;
  return p;
}

// Takes the source bytes in pieces of any size; a piece may end in the middle of a row or span
// several. It stops once all units are done.
void PREVIEW_put(PREVIEW_builder* p, std::int64_t count, const std::uint8_t* data) {
  if (!p || !p->active || !data || count <= 0) return;
  const PREVIEW_source& s = p->source;
  const std::int64_t bytes = s.bits == 1 ? (static_cast<std::int64_t>(s.width) + 7) / 8 : p->row_bytes;
  const std::int64_t unit = s.bits == 1 ? bytes * 8 : bytes;
  const std::int64_t units = s.bits == 1 ? (static_cast<std::int64_t>(s.height) + 7) / 8 : s.height;
  while (count > 0 && p->source_row < units) {
    const std::int64_t n = std::min(count, unit - p->filled);
    std::memcpy(p->pending.data() + p->filled, data, static_cast<std::size_t>(n));
    p->filled += n;
    data += n;
    count -= n;
    // The last one-bit block ends with the last source row: padded with zero rows.
    const bool last_block =
        s.bits == 1 && p->source_row + 1 == units && p->filled == bytes * (s.height - 8 * (units - 1));
    if (p->filled == unit || last_block) {
      if (last_block) std::fill(p->pending.begin() + p->filled, p->pending.begin() + unit, 0);
      UnitDone(p);
      p->filled = 0;
    }
  }
}

// Ownership of the image passes to the caller. The builder turns inactive, so later data is
// ignored until PREVIEW_begin is called on it again.
ICT_Image* PREVIEW_take_image(PREVIEW_builder* p) {
  if (!p) return nullptr;
  ICT_Image* image = p->image;
  p->image = nullptr;
  p->active = 0;
  return image;
}

// Deletes the builder itself as well as an image not yet taken, so it is meant for a builder made
// with new, such as PREVIEW_begin makes when given null.
void PREVIEW_free(PREVIEW_builder** p) {
  if (!p || !*p) return;
  ICT_delete(&(*p)->image);
  delete *p;
  *p = nullptr;
}
