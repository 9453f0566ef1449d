// The CT file manager and CT file writing.
#include "libgro/ctmgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <iterator>
#include <system_error>
#include <filesystem>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "reuse/reuse_version.h"
#include "compositing/ict.h"
#include "model/imagemem.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "libgro/ctlp.h"
#include "libgro/ctlp_lines.h"
#include "libgro/gro_ctable.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_tagtable.h"
#include "libgro/grofio.h"
#include "reuse/qx_messages.h"
#include "document/grsapi.h"
#include "document/settings.h"
#include "tools/cocosfm.h"

namespace {

constexpr const char* kModule = "ctmgr";
// The lines the manager's raises name: a foreign file whose pipe does not open; an invalid
// colour model found by the plane selection and by the plane map; a map index beyond the
// source planes (one line for each of the four output planes).
constexpr int kLinePipe = 400;
constexpr int kLineSelectModel = 624;
constexpr int kLineMapModel = 694;
constexpr int kLineMapIndex = 700;
constexpr int kHeader = 512;
// Files larger than this are not read whole into memory.
constexpr std::uintmax_t kMaxFile = std::uintmax_t{1} << 32;

std::uint8_t gOldToNew[256], gNewToOld[256];
// The alpha tables are the base library's, shared with the renderer: product [a][b] =
// round(a b / 255); quotient [a][m] = round(a 255 / m) limited to 255 ([0][m] = 0).
bool gTables = false;

// Makes the record's GRO context current for one operation and the caller's again afterwards
// (also when the operation raises).
class InContext {
 public:
  explicit InContext(const CTM_FILE* f) : saved_(gro_set_context(0)) {
    if (f->gro_context > 0 && f->gro_context != saved_) gro_set_context(f->gro_context);
  }
  ~InContext() {
    if (saved_ > 0 && gro_set_context(0) != saved_) gro_set_context(saved_);
  }
  InContext(const InContext&) = delete;
  InContext& operator=(const InContext&) = delete;

 private:
  int saved_;
};

std::int32_t Long(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint16_t Flags(const CTM_FILE* f) { return Word(f->header + 8); }
void PutLong(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
void PutWord(std::uint8_t* p, int v) {
  p[0] = static_cast<std::uint8_t>(v & 0xff);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xff);
}

// Frees a context of the record's own and makes the caller's current again.
void FreeOwnContext(int context, int caller) {
  if (context <= 0) return;
  gro_set_context(context);
  while (gro_open_depth() > 0) gro_close();
  gro_free_context(context);
  if (caller > 0 && caller != context) gro_set_context(caller);
}

// The manager's errors are structured errors (exception mode 0) whatever mode the caller runs
// in: the callers catch them as such.
[[noreturn]] void StructuredRaise(int line, int code) {
  LWQ_TExceptionModeScope mode(0);
  LWQ_Raise(kModule, line, code);
}

// The colour model (LEVEL low 4 bits) gives the planes: 0, 1, 3 and 4 are the valid ones.
bool ValidModel(const CTM_FILE* f) {
  const int model = f->level & 0x0f;
  return model == 0 || model == 1 || model == 3 || model == 4;
}

const CTM_FOREIGN_SOURCE* gForeign = nullptr;
const CTM_PREVIEW_SOURCE* gPreviewSource = nullptr;

// A foreign image through the bridge: its CT header and an open pipe, or null.
CTM_FILE* OpenForeign(const char* path) {
  if (!gForeign) return nullptr;
  CTM_FOREIGN_HEADER h;
  if (gForeign->header(path, &h, 2) != 1) return nullptr;
  auto* f = new CTM_FILE{};
  f->premultiply = 1;
  std::memcpy(f->header, h.header, kHeader);
  f->version = Word(h.header + 2);
  f->level = Word(h.header + 4);
  f->rows = Long(h.header + 32);
  f->cols = Long(h.header + 36);
  f->colours = Long(h.header + 40);
  const int model = f->level & 0x0f;
  const std::int64_t planes = ct_planes(f->level, f->colours);
  int onebit = 0;
  if (f->rows < 1 || f->cols < 1 || !(model == 0 || model == 1 || model == 3 || model == 4) || planes < 1 ||
      planes * f->cols > kCTLP_RowSamplesMax) {
    delete f;
    return nullptr;
  }
  // A file the bridge describes but whose pipe does not open is an error, not another kind.
  if (gForeign->open_pipe(&f->pipe, path, f->rows, f->cols, &onebit) != 1) {
    delete f;
    StructuredRaise(kLinePipe, 4398);
  }
  f->kind = CTM_FOREIGN;
  f->coding = 3;
  f->copydot = (h.flags & 1) ? 1 : 0;
  f->image_mask = (h.flags & 2) ? 1 : 0;
  // The bridge names the inks now; the record keeps kernel inks for them.
  const std::size_t inks = std::min<std::size_t>(h.inks.size(), 4096);
  for (std::size_t i = 0; i < inks; ++i) f->inks.push_back(CTM_ink_from_foreign(h.inks[i]));
  f->ink_count = static_cast<std::int32_t>(f->inks.size());
  f->inks_loaded = 1;
  f->has_mask = (f->level & 0x10) ? 1 : 0;
  f->src_planes = f->out_planes = static_cast<std::int32_t>(planes);
  f->orientation = (Word(h.header + 8) >> 12) & 7;
  f->src_row.resize(static_cast<std::size_t>(planes) * static_cast<std::size_t>(f->cols));
  f->out_row.resize(f->src_row.size());
  return f;
}

}  // namespace

void CTM_set_foreign_source(const CTM_FOREIGN_SOURCE* source) { gForeign = source; }
void CTM_set_preview_source(const CTM_PREVIEW_SOURCE* source) { gPreviewSource = source; }
const CTM_PREVIEW_SOURCE* CTM_preview_source() { return gPreviewSource; }
const CTM_FOREIGN_SOURCE* CTM_foreign_source() { return gForeign; }

void CTM_init_tables() {
  if (gTables) return;
  gTables = true;
  LWQ_InitAlphaTables();
  for (int v = 0; v < 256; ++v) {
    const double n = std::trunc(0.5 + (254 - v) * 1.0039370078740157);
    gOldToNew[v] = static_cast<std::uint8_t>(v == 255 ? 0 : n < 0 ? 0 : n > 255 ? 255 : n);
    const double o = std::trunc(254 - v * 0.996078431372549 + 0.5);
    gNewToOld[v] = static_cast<std::uint8_t>(o < 0 ? 0 : o > 254 ? 254 : o);
  }
}

std::uint8_t CTM_old_to_new(std::uint8_t v) {
  CTM_init_tables();
  return gOldToNew[v];
}
std::uint8_t CTM_new_to_old(std::uint8_t v) {
  CTM_init_tables();
  return gNewToOld[v];
}

namespace {

CTM_FILE* OpenedImage(int context, bool shared, int result, std::int32_t colours);

}  // namespace

CTM_FILE* CTM_open(const char* path) {
  CTM_init_tables();
  if (!path || !*path) return nullptr;
  std::uint8_t ident[kHeader] = {};
  std::streamsize got = 0;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    in.read(reinterpret_cast<char*>(ident), kHeader);
    got = in.gcount();
  }
  const bool lp = got >= 2 && Word(ident) == 0x3148, ct = got >= 2 && Word(ident) == 0x3149;
  if (!lp && !ct) return OpenForeign(path);  // not a CT or LP file
  // A file that claims to be a CT or an LP but is cut inside its header is no source.
  if (got != kHeader) return nullptr;
  if (lp && Word(ident + 4) != 0) return nullptr;  // a multicolour LP is no source
  // The file is opened through the CT/LP library in a GRO context of its own, which maps it
  // and reads its rows as they are asked for (the file is not read whole).
  const int caller = gro_set_context(0);
  const int context = gro_new_context();
  if (context <= 0) {
    if (caller > 0) gro_set_context(caller);
    return nullptr;
  }
  std::int32_t width = 0, colours = 0;
  int result = 0;
  try {
    result = ct_lp_open(path, &width, &colours, 0);
  } catch (...) {
    FreeOwnContext(context, caller);
    throw;
  }
  // A file the CT/LP library does not open (damaged, or of another kind than its ident claims)
  // is no source: the caller decides what that means.
  if (result != (lp ? 1 : 2)) {
    FreeOwnContext(context, caller);
    return nullptr;
  }
  CTM_FILE* f = OpenedImage(context, false, result, colours);
  if (caller > 0 && gro_set_context(0) != caller) gro_set_context(caller);
  if (!f) return nullptr;
  f->path = path;
  // Screened copydot data is no stencil: a copydot wrapper's bits are the image itself.
  if (f->kind == CTM_LP_BITMAP) {
    f->copydot = CTM_lp_file_is_copydot(path);
    f->image_mask = f->copydot ? 0 : 1;
  }
  return f;
}

CTM_FILE* CTM_open(const char* path, ICT_Image* image) {
  if (!image) return CTM_open(path);
  CTM_init_tables();
  const int planes = ICT_get_planes(image);
  if (planes < 1 || ICT_get_height(image) < 1 || ICT_get_width(image) < 1) return nullptr;
  auto* f = new CTM_FILE{};
  if (!ICT_fill_ct_header(image, f->header)) {
    delete f;
    return nullptr;
  }
  const std::uint8_t* h = f->header;
  f->premultiply = 1;
  f->kind = CTM_INTERNAL;
  f->coding = 3;
  f->version = Word(h + 2);
  f->level = Word(h + 4);
  f->rows = Long(h + 32);
  f->cols = Long(h + 36);
  f->colours = Long(h + 40);
  f->has_mask = (f->level & 0x10) ? 1 : 0;
  f->src_planes = f->out_planes = planes;
  f->image = image;
  f->one_bit = ICT_get_bits(image) == 1 ? 1 : 0;
  f->copydot = ICT_is_copydot(image);
  f->image_mask = 0;
  f->src_row.resize(static_cast<std::size_t>(planes) * static_cast<std::size_t>(f->cols));
  f->out_row.resize(f->src_row.size());
  return f;
}

void CTM_header_from_lp(std::uint8_t* ct, const std::uint8_t* lp) {
  if (!ct || !lp) return;
  std::memset(ct, 0, kHeader);
  PutWord(ct + 0, 0x3149);
  PutWord(ct + 2, 6);
  PutWord(ct + 4, 0);
  PutWord(ct + 6, 5);
  for (int at : {16, 20, 24, 28, 32, 36}) std::memcpy(ct + at, lp + at, 4);
  const int flags = Word(lp + 8);
  int out = flags & 0x7000;
  if (flags & 0x8000) {
    out |= 0x8000;
    std::memcpy(ct + 48, lp + 48, 4);
    std::memcpy(ct + 52, lp + 52, 4);
  }
  PutWord(ct + 8, out);
}

void CTM_get_header(const CTM_FILE* f, std::uint8_t* destination) {
  if (f && destination) std::memcpy(destination, f->header, kHeader);
}

void CTM_get_planes(const CTM_FILE* f, int* colour_planes, int* orientation) {
  if (!f) return;
  if (colour_planes) *colour_planes = f->out_planes - (f->plane == 0 ? f->has_mask : 0);
  if (orientation) *orientation = f->orientation;
}

void CTM_get_size(const CTM_FILE* f, int* rows, int* columns, int* vsize, int* hsize, int* units) {
  if (!f) return;
  if (rows) *rows = Long(f->header + 32);
  if (columns) *columns = Long(f->header + 36);
  if (vsize) *vsize = Long(f->header + 24);
  if (hsize) *hsize = Long(f->header + 28);
  if (units) *units = Long(f->header + 16);
}

int CTM_is_one_bit(const CTM_FILE* f) { return f ? f->one_bit : 0; }
int CTM_is_copydot(const CTM_FILE* f) { return f ? f->copydot : 0; }

int CTM_lp_file_is_copydot(const char* path) {
  if (!path || !*path) return 0;
  int copydot = 0;
  try {
    GRO_OwnContext own;
    if (own.number() > 0 && gro_open(path, 1, 0, -1)) {
      copydot = GRO_comment_copydot();
      gro_close();
    }
  } catch (const LWQ_EKernelError&) {
  } catch (const LWQ_TSystemException&) {
  }
  return copydot;
}
int CTM_is_image_mask(const CTM_FILE* f) { return f ? f->image_mask : 0; }

void CTM_skip_lines(CTM_FILE* f, int n) {
  if (!f || n <= 0) return;
  f->row_no = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(f->row_no) + n, f->rows));
}

const std::uint8_t* CTM_read_bit_line(CTM_FILE* f, std::uint8_t* destination) {
  if (!f || !destination || f->row_no >= f->rows) return nullptr;
  const std::size_t row_bytes = (static_cast<std::size_t>(f->cols) + 7) / 8;
  const std::size_t planes = static_cast<std::size_t>(std::max(f->src_planes, 1));
  // Every source plane of the row first, packed most significant bit first; the mask, the map
  // and the plane selection are applied to them alike for every kind of source.
  f->bit_row.assign(planes * row_bytes, 0);
  std::uint8_t* all = f->bit_row.data();
  if (f->kind == CTM_LP_BITMAP) {
    InContext in(f);
    const auto bytes = static_cast<std::int32_t>(row_bytes);
    // Bi-level rows run forward only: the rows before the one asked for are dropped.
    for (; f->src_row_no < f->row_no; ++f->src_row_no)
      if (ct_lp_read_line(all, bytes) != 0) return nullptr;
    if (ct_lp_read_line(all, bytes) != 0) return nullptr;
  } else if (f->kind == CTM_FOREIGN) {
    // The pipe thresholds the row of every source plane (rows skipped since the last read are
    // pulled through it first).
    if (!f->pipe.factory || !gForeign || !gForeign->get_bit_row) return nullptr;
    if (gForeign->get_bit_row(&f->pipe, all, f->src_row_no, f->row_no + 1) != 0) return nullptr;
  } else if (f->kind == CTM_INTERNAL && f->one_bit) {
    for (std::size_t k = 1; k <= planes; ++k)
      if (!ICT_get_bit_line(f->image, f->row_no, static_cast<int>(k), all + (k - 1) * row_bytes)) return nullptr;
  } else {
    return nullptr;
  }
  // Straight colours are cut to the mask (the last plane) when premultiplied rows are wanted.
  if ((f->level & 0x10) && !(Flags(f) & 0x600) && f->premultiply && planes > 1)
    for (std::size_t p = 0; p + 1 < planes; ++p)
      for (std::size_t i = 0; i < row_bytes; ++i) all[p * row_bytes + i] &= all[(planes - 1) * row_bytes + i];
  if (f->mapped) {
    for (int i = 0; i < 4; ++i) {
      std::uint8_t* to = destination + static_cast<std::size_t>(i) * row_bytes;
      if (f->map[i] > 0)
        std::memcpy(to, all + static_cast<std::size_t>(f->map[i] - 1) * row_bytes, row_bytes);
      else
        std::memset(to, 0, row_bytes);
    }
    if (f->has_mask) std::memcpy(destination + 4 * row_bytes, all + (planes - 1) * row_bytes, row_bytes);
  } else if (f->plane) {
    std::memcpy(destination, all + static_cast<std::size_t>(f->plane - 1) * row_bytes, row_bytes);
  } else {
    std::memcpy(destination, all, planes * row_bytes);
  }
  f->src_row_no = f->row_no = f->row_no + 1;
  return destination;
}

bool CTM_read_file_header(const char* path, std::uint8_t* header) {
  if (!path || !*path || !header) return false;
  std::uint8_t h[kHeader] = {};
  std::ifstream in(path, std::ios::binary);
  if (in) in.read(reinterpret_cast<char*>(h), kHeader);
  if (in && in.gcount() == kHeader) {
    if (Word(h) == 0x3149) {
      std::memcpy(header, h, kHeader);
      return true;
    }
    if (Word(h) == 0x3148 && Word(h + 4) == 0) {
      CTM_header_from_lp(header, h);
      return true;
    }
  }
  if (!gForeign) return false;
  CTM_FOREIGN_HEADER f;
  if (gForeign->header(path, &f, 1) != 1) return false;
  std::memcpy(header, f.header, kHeader);
  return true;
}

int CTM_select_plane(CTM_FILE* f, int plane) {
  if (!f) return 0;
  if (!ValidModel(f)) StructuredRaise(kLineSelectModel, 4298);
  if (plane < 0 || plane > f->src_planes) StructuredRaise(kLineSelectModel, 4298);
  f->plane = plane;
  f->mapped = 0;
  f->out_planes = plane ? 1 : f->src_planes;
  // One plane delivered carries no mask; all planes carry the file's.
  f->has_mask = plane ? 0 : ((f->level & 0x10) ? 1 : 0);
  f->out_row.resize(static_cast<std::size_t>(f->out_planes) * static_cast<std::size_t>(f->cols));
  return 1;
}

namespace {
// The selection of an open record of one's own: the record goes before a raise leaves.
void CTM_select_plane_or_close(CTM_FILE** f, int plane) {
  try {
    CTM_select_plane(*f, plane);
  } catch (...) {
    CTM_close(f);
    throw;
  }
}
}  // namespace

CTM_FILE* CTM_open_file(const char* path, int plane) {
  CTM_FILE* f = CTM_open(path);
  if (!f) return nullptr;
  if (ValidModel(f) && (plane < 0 || plane > f->src_planes)) {
    CTM_close(&f);
    return nullptr;
  }
  CTM_select_plane_or_close(&f, plane);
  return f;
}

int CTM_map_planes(CTM_FILE* f, int p1, int p2, int p3, int p4) {
  if (!f) return 0;
  if (!ValidModel(f)) StructuredRaise(kLineMapModel, 4298);
  // A source plane beyond the file's planes (the mask counts as the last) is a caller's error.
  const int map[4] = {p1, p2, p3, p4};
  for (int i = 0; i < 4; ++i) {
    if (map[i] > f->src_planes) StructuredRaise(kLineMapIndex + i, 4298);
    if (map[i] < 0) return 0;
  }
  for (int i = 0; i < 4; ++i) f->map[i] = map[i];
  f->mapped = 1;
  f->plane = 0;
  f->out_planes = 4 + f->has_mask;
  f->out_row.assign(static_cast<std::size_t>(f->out_planes) * static_cast<std::size_t>(f->cols), 0);
  return 1;
}

namespace {

void ExpandBits(const std::uint8_t* bits, std::uint8_t* to, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) to[x] = ((bits[x / 8] >> (7 - x % 8)) & 1) ? 0xFF : 0x00;
}

// Row row_no of every source plane into src_row, in the file's value coding. False for data
// that cannot be read (the caller decides what that means).
bool ReadSource(CTM_FILE* f) {
  const std::size_t n = static_cast<std::size_t>(f->cols);
  std::uint8_t* src = f->src_row.data();
  switch (f->kind) {
    case CTM_FOREIGN:
      // The pipe delivers the planes of one row in the new coding, plane after plane, in row
      // order: rows skipped since the last read are pulled through it first.
      if (!f->pipe.factory || gForeign->get_row(&f->pipe, src, f->src_row_no, f->row_no + 1) != 0) return false;
      break;
    case CTM_INTERNAL:
      // All planes of the row, premultiplied or straight as the header's FLAGS say.
      if (!ICT_get_byte_line(f->image, f->row_no, 0, (Flags(f) & 0x200) ? 1 : 0, src)) return false;
      break;
    case CTM_LP_BITMAP: {
      // Bi-level rows run forward only: the rows before the one asked for are dropped.
      InContext in(f);
      const auto bytes = static_cast<std::int32_t>(f->bit_row.size());
      while (f->src_row_no < f->row_no) {
        if (ct_lp_read_line(f->bit_row.data(), bytes) != 0) return false;
        ++f->src_row_no;
      }
      if (ct_lp_read_line(f->bit_row.data(), bytes) != 0) return false;
      ExpandBits(f->bit_row.data(), src, n);
      break;
    }
    default: {
      // The CT reader seeks to the row asked for; the CT/LP library applies the file's
      // gradation tables ("PERFORMGRADATION").
      InContext in(f);
      if (f->src_row_no != f->row_no && ct_lp_seek_line(f->row_no) != 0) return false;
      for (int p = 0; p < f->src_planes; ++p)
        if (ct_lp_read_line(src + static_cast<std::size_t>(p) * n, f->cols) != 0) return false;
      break;
    }
  }
  f->src_row_no = f->row_no = f->row_no + 1;
  return true;
}

// The mask plane (the last source plane) applied to the colour planes: multiplied in when the
// caller wants premultiplied colours and the file holds straight ones, divided out in the
// opposite case. A mask of the kind AlphaOne (FLAGS 0x400) is never applied.
void ApplyMask(CTM_FILE* f) {
  const std::uint16_t flags = Flags(f);
  if (!(f->level & 0x10) || (flags & 0x400) || f->src_planes < 2) return;
  const bool stored = (flags & 0x200) != 0;
  if (f->premultiply == stored) return;
  const std::uint8_t* table = f->premultiply ? LWQ_ProductTable() : LWQ_QuotientTable();
  const std::size_t n = static_cast<std::size_t>(f->cols);
  const std::uint8_t* mask = f->src_row.data() + static_cast<std::size_t>(f->src_planes - 1) * n;
  for (int p = 0; p < f->src_planes - 1; ++p) {
    std::uint8_t* v = f->src_row.data() + static_cast<std::size_t>(p) * n;
    for (std::size_t x = 0; x < n; ++x) {
      const std::uint8_t m = mask[x];
      if (m == 0)
        v[x] = 0;
      else if (m != 255)
        v[x] = table[static_cast<std::size_t>(v[x]) << 8 | m];
    }
  }
}

// The next row as selected (all planes, one plane, or the four mapped planes and the mask) into
// dst, in the new coding when asked, else in the file's; null past the last row.
std::uint8_t* Produce(CTM_FILE* f, std::uint8_t* dst, bool new_coding) {
  if (!f || !dst || f->row_no >= f->rows) return nullptr;
  if (!ReadSource(f)) return nullptr;
  ApplyMask(f);
  const std::size_t n = static_cast<std::size_t>(f->cols);
  const std::uint8_t* src = f->src_row.data();
  const std::uint8_t* table = new_coding && f->coding == 2 ? gOldToNew : nullptr;
  auto copy = [&](std::uint8_t* to, const std::uint8_t* from) {
    if (table)
      for (std::size_t i = 0; i < n; ++i) to[i] = table[from[i]];
    else
      std::memcpy(to, from, n);
  };
  if (f->mapped) {
    // An empty plane holds "no ink" in the coding delivered.
    const std::uint8_t empty = f->coding == 2 && !new_coding ? 254 : 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t* to = dst + static_cast<std::size_t>(i) * n;
      if (f->map[i] > 0)
        copy(to, src + static_cast<std::size_t>(f->map[i] - 1) * n);
      else
        std::memset(to, empty, n);
    }
    if (f->has_mask) copy(dst + 4 * n, src + static_cast<std::size_t>(f->src_planes - 1) * n);
    return dst;
  }
  if (f->plane) src += static_cast<std::size_t>(f->plane - 1) * n;
  for (int p = 0; p < f->out_planes; ++p)
    copy(dst + static_cast<std::size_t>(p) * n, src + static_cast<std::size_t>(p) * n);
  return dst;
}

// Interleaves the next row: `order` gives, per byte of a pixel, the delivered plane it comes
// from.
std::uint8_t* Pixels(CTM_FILE* f, std::uint8_t* pixels, std::uint8_t* mask, bool reversed) {
  if (!f || !pixels) return nullptr;
  if (!Produce(f, f->out_row.data(), false)) return nullptr;
  const std::size_t n = static_cast<std::size_t>(f->cols);
  const int with_mask = f->plane == 0 ? f->has_mask : 0;
  const int colours = f->out_planes - with_mask;
  const std::uint8_t* row = f->out_row.data();
  const std::uint8_t* table = f->coding == 2 ? gOldToNew : nullptr;
  const bool transparent_255 = !with_mask && f->coding == 2 && IO_get_v2transp() != 0;
  for (std::size_t x = 0; x < n; ++x) {
    std::uint8_t* px = pixels + x * static_cast<std::size_t>(colours);
    bool no_data = transparent_255;
    for (int k = 0; k < colours; ++k) {
      const std::uint8_t v = row[static_cast<std::size_t>(reversed ? colours - 1 - k : k) * n + x];
      no_data = no_data && v == 255;
      px[k] = table ? table[v] : v;
    }
    std::uint8_t m = with_mask ? row[static_cast<std::size_t>(colours) * n + x] : 255;
    if (no_data) {
      std::memset(px, 0, static_cast<std::size_t>(colours));
      m = 0;
    }
    if (mask) mask[x] = m;
  }
  return pixels;
}

}  // namespace

const std::uint8_t* CTM_read_row(CTM_FILE* f) { return Produce(f, f ? f->out_row.data() : nullptr, true); }

std::uint8_t* CTM_read_line(CTM_FILE* f, std::uint8_t* destination) { return Produce(f, destination, false); }

std::uint8_t* CTM_read_line_new(CTM_FILE* f, std::uint8_t* destination) { return Produce(f, destination, true); }

std::uint8_t* CTM_read_pixels(CTM_FILE* f, std::uint8_t* pixels, std::uint8_t* mask) {
  return Pixels(f, pixels, mask, false);
}

std::uint8_t* CTM_read_pixels_reversed(CTM_FILE* f, std::uint8_t* pixels, std::uint8_t* mask) {
  return Pixels(f, pixels, mask, true);
}

void CTM_set_premultiply(CTM_FILE* f, int on) {
  if (f) f->premultiply = on ? 1 : 0;
}

void CTM_close(CTM_FILE** f) {
  if (!f || !*f) return;
  if ((*f)->kind == CTM_FOREIGN && gForeign) gForeign->close_pipe(&(*f)->pipe);
  if ((*f)->embedded) {
    // The image ends in its file; a writer that did not finish drops what it wrote.
    const int caller = gro_set_context(0);
    {
      InContext in(*f);
      if (!(*f)->ended && (*f)->writing)
        ct_lp_discard();
      else if (!(*f)->ended)
        ct_lp_close();
    }
    if (!(*f)->shared_context) FreeOwnContext((*f)->gro_context, caller);
  }
  for (INK*& ink : (*f)->inks) INK_release(&ink);
  ICT_delete(&(*f)->preview);
  delete *f;
  *f = nullptr;
}

INK* CTM_ink_from_foreign(const CTM_FOREIGN_INK& k) {
  static const char* const kProcess[] = {"cyan", "magenta", "yellow", "black"};
  static const char* const kLetter[] = {"C", "M", "Y", "K"};
  if (k.type == "process")
    for (int p = 0; p < 4; ++p)
      if (strcasecmp(k.name.c_str(), kProcess[p]) == 0) return INK_create_process(kLetter[p]);
  return INK_create(nullptr, k.name.c_str());
}

INK* CTM_table_ink(std::int32_t ink) {
  int kind = -1;  // names for spot colours
  std::int32_t code = 0, category = 0;
  double d[3] = {};
  char name[17] = {};
  if (!gro_ct_get_ink(ink, &kind, &code, &category, &d[0], &d[1], &d[2], name)) return nullptr;
  name[16] = 0;
  INK* k = nullptr;
  if (kind == kGRO_InkProcess) {
    static const char* const kByCode[] = {"Y", "M", "C", "K"};
    if (code < 1 || code > 4) return nullptr;
    k = INK_create_process(kByCode[code - 1]);
  } else if (kind == -1 || kind == kGRO_InkSpot || kind == kGRO_InkNamed) {
    std::string n(name, strnlen(name, 16));
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (n.empty()) return nullptr;
    k = INK_create(nullptr, n.c_str());
    for (int c = 0; c < 3; ++c) k->rgb[c] = static_cast<float>(std::clamp(d[c] / 100.0, 0.0, 1.0));
    k->colour_flags |= INK_RGB_VALID;
  } else {
    return nullptr;
  }
  if (category >= 2 && category <= 4) k->type = static_cast<std::uint8_t>(category);
  std::int32_t ruling = 0, angle = 0, dot = 0;
  if (gro_ct_get_ink_screen(ink, &ruling, &angle, &dot) && (ruling || angle || dot)) {
    k->lineature = ruling;
    k->angle = angle;
    k->dot_shape = dot;
  }
  return k;
}

namespace {

INK* ReadTableInk(std::int32_t ink) { return CTM_table_ink(ink); }

// The inks of the colours of the current CT or LP file: colour j takes the first ink its colour
// entry names (the ink of the same number when the entry names none).
void ReadTableInks(CTM_FILE* f) {
  if (gro_ct_inks_used() <= 0) return;
  for (std::int32_t j = 0; j < f->colours && j < 4096; ++j) {
    GRO_InkShare pairs[64];
    const std::int32_t n = gro_ct_get_colour(j, pairs, 64);
    f->inks.push_back(ReadTableInk(n > 0 ? pairs[0].ink : j));
  }
}

void LoadInks(CTM_FILE* f) {
  if (f->inks_loaded) return;
  f->inks_loaded = 1;
  const int model = f->level & 0x0f;
  if (f->kind == CTM_INTERNAL) {
    for (int i = 0; i < ICT_get_ink_count(f->image); ++i)
      if (const INK* k = ICT_get_ink(f->image, i)) f->inks.push_back(INK_copy(k));
  } else if (model == 4) {
    for (const char* letter : {"C", "M", "Y", "K"}) f->inks.push_back(INK_create_process(letter));
  } else if (model == 1) {
    // Multi-ink images name their inks in the file's ink table.
    if (f->embedded) {
      InContext in(f);
      ReadTableInks(f);
    } else if (!f->path.empty()) {
      // A context of its own, given back (with the caller's current again) also when a read
      // of the table raises.
      GRO_OwnContext own;
      if (own.number() > 0 && gro_open(f->path.c_str(), 1, 0, -1)) {
        ReadTableInks(f);
        gro_close();
      }
    }
  }
  // Empty entries are not inks of the image.
  f->inks.erase(std::remove(f->inks.begin(), f->inks.end(), nullptr), f->inks.end());
  f->ink_count = static_cast<std::int32_t>(f->inks.size());
}

}  // namespace

int CTM_get_ink_count(CTM_FILE* f) {
  if (!f) return 0;
  LoadInks(f);
  return f->ink_count;
}

INK* CTM_get_ink(CTM_FILE* f, int index) {
  if (!f) return nullptr;
  LoadInks(f);
  return index >= 0 && index < f->ink_count ? f->inks[static_cast<std::size_t>(index)] : nullptr;
}

namespace {

// The record of a CT or LP image the CT/LP library has just opened in GRO context `context`
// (result and colours as ct_lp_open gave them); shared: the context is the caller's. Null
// (the image closed, an own context freed) when it is no source.
CTM_FILE* OpenedImage(int context, bool shared, int result, std::int32_t colours) {
  auto* f = new CTM_FILE{};
  f->embedded = 1;
  f->gro_context = context;
  f->shared_context = shared ? 1 : 0;
  f->premultiply = 1;
  bool ok = true;
  if (result == 1) {
    // Bi-level line work only (a multicolour LP is no source).
    ok = colours == 0;
    CTM_header_from_lp(f->header, gro_header());
    f->kind = CTM_LP_BITMAP;
  } else if (result == 2) {
    std::memcpy(f->header, gro_header(), kHeader);
    const int version = Word(f->header + 2);
    if (version == 2) ct_lp_set_option("KEEP255", 1);
    ct_lp_set_option("PERFORMGRADATION", 1);
    // The old value coding is that of VERSION 2 and lower: a later VERSION than 3 reads in the
    // new coding (in the old one its samples would come back inverted).
    f->kind = version < 3 ? CTM_CT_OLD : CTM_CT;
  } else {
    ok = false;  // a tiled image is read through its parent file
  }
  const std::uint8_t* h = f->header;
  f->version = Word(h + 2);
  f->level = Word(h + 4);
  f->rows = Long(h + 32);
  f->cols = Long(h + 36);
  f->colours = Long(h + 40);
  // A colour model other than 0, 1, 3 and 4 gives no planes: the record opens, and selecting
  // or mapping its planes raises 4298.
  const bool valid = ValidModel(f);
  const std::int64_t planes = !valid ? 0 : f->kind == CTM_LP_BITMAP ? 1 : ct_planes(f->level, f->colours);
  if (!ok || f->rows < 1 || f->cols < 1 || (valid && planes < 1) || planes * f->cols > kCTLP_RowSamplesMax) {
    CTM_close(&f);
    return nullptr;
  }
  f->coding = f->kind == CTM_CT_OLD ? 2 : 3;
  f->has_mask = (f->level & 0x10) ? 1 : 0;
  f->src_planes = f->out_planes = static_cast<std::int32_t>(planes);
  f->orientation = (Word(h + 8) >> 12) & 7;
  if (f->kind == CTM_LP_BITMAP) {
    f->one_bit = 1;
    f->image_mask = 1;
    f->bit_row.resize((static_cast<std::size_t>(f->cols) + 7) / 8);
  }
  f->src_row.resize(static_cast<std::size_t>(planes) * static_cast<std::size_t>(f->cols));
  f->out_row.resize(f->src_row.size());
  return f;
}

}  // namespace

CTM_FILE* CTM_open_embedded(int index) {
  CTM_init_tables();
  const int context = gro_set_context(0);
  if (context <= 0 || gro_open_depth() == 0 || index < 1) return nullptr;
  std::int32_t width = 0, colours = 0;
  const int result = ct_lp_open_image(index, &width, &colours, 0);
  if (result <= 0) return nullptr;
  CTM_FILE* f = OpenedImage(context, true, result, colours);
  // Bi-level rows of a file its info records mark as a copydot wrapper are copydot data, not a
  // stencil.
  if (f && f->kind == CTM_LP_BITMAP) {
    f->copydot = GRO_comment_copydot() ? 1 : 0;
    f->image_mask = f->copydot ? 0 : 1;
  }
  return f;
}

CTM_FILE* CTM_open_embedded_plane(int index, int plane) {
  CTM_FILE* f = CTM_open_embedded(index);
  if (!f) return nullptr;
  if (ValidModel(f) && (plane < 0 || plane > f->src_planes)) {
    CTM_close(&f);
    return nullptr;
  }
  CTM_select_plane_or_close(&f, plane);
  return f;
}

namespace {

bool WriterArgumentsFit(int rows, int cols, int units, int level, int colours) {
  const int model = level & 0x0f;
  if (rows < 1 || cols < 1 || units < 1 || !(model == 0 || model == 1 || model == 3 || model == 4)) return false;
  const std::int64_t planes = ct_planes(level, colours);
  return planes >= 1 && planes * cols <= kCTLP_RowSamplesMax;
}

// The record and header of a writer: planes, the mask flag (premultiplied colours by default),
// the geometry, VREF = VSIZE and HREF = 0.
CTM_FILE* NewRecord(int version, int rows, int cols, int vsize, int hsize, int units, int level, int colours) {
  const std::int64_t planes = ct_planes(level, colours);
  auto* f = new CTM_FILE{};
  f->writing = true;
  f->kind = version >= 3 ? CTM_CT : CTM_CT_OLD;
  f->coding = version >= 3 ? 3 : 2;
  f->version = version;
  f->rows = rows;
  f->cols = cols;
  f->level = level;
  f->colours = colours;
  f->src_planes = f->out_planes = static_cast<std::int32_t>(planes);
  f->has_mask = (level & 0x10) ? 1 : 0;
  f->out_row.resize(static_cast<std::size_t>(planes) * static_cast<std::size_t>(cols));
  std::uint8_t* h = f->header;
  PutWord(h + 0, 0x3149);
  PutWord(h + 2, version);
  PutWord(h + 4, level);
  PutWord(h + 8, f->has_mask ? 0x200 : 0);
  PutLong(h + 16, units);
  PutLong(h + 24, vsize);
  PutLong(h + 28, hsize);
  PutLong(h + 32, rows);
  PutLong(h + 36, cols);
  PutLong(h + 40, colours);
  PutLong(h + 48, vsize);  // the reference point: VREF = VSIZE, HREF = 0
  PutLong(h + 68, kHeader);
  return f;
}

}  // namespace

CTM_FILE* CTM_new_writer(int version, int rows, int cols, int vsize, int hsize, int units, int level, int colours) {
  const bool keys = gro_set_header_key("version", version) && gro_set_header_key("gupi", units) &&
                    gro_set_header_key("vsize", vsize) && gro_set_header_key("hsize", hsize) &&
                    gro_set_header_key("level", level) && gro_set_header_key("ncols", cols) &&
                    gro_set_header_key("nrows", rows) && gro_set_header_key("colors", colours);
  gro_set_header_text("descr", quor_version_string());
  if (!keys) return nullptr;
  CTM_FILE* f = NewRecord(version, rows, cols, vsize, hsize, units, level, colours);
  f->gro_context = gro_set_context(0);
  return f;
}

void CTM_write_flags(CTM_FILE* f) {
  if (f->flags_written || !f->embedded) return;
  f->flags_written = 1;
  const std::uint16_t flags = Word(f->header + 8);
  for (std::uint16_t bit : {0x200, 0x1000, 0x2000, 0x4000, 0x400})
    if (flags & bit) gro_set_header_key("flags", bit);
  const std::int32_t vref = Long(f->header + 48), href = Long(f->header + 52), vsize = Long(f->header + 24);
  if ((flags & 0x8000) && (vref != vsize || href != 0)) {
    gro_set_header_key("flags", 0x8000);
    gro_set_header_key("vref", vref);
    gro_set_header_key("href", href);
  }
}

namespace {

// The entry of a kernel ink in the ink table of the current CT or LP file: its type, its
// display colour (components x 100), its identity (process inks by code, C 3, M 2, Y 1, K 4;
// inks of the standard spot-colour books by name, which the table turns into their code; any
// other ink by name) and, with `screen`, its screen.
void WriteTableInk(int index, const INK* ink, int screen) {
  const int type = ink->type >= 1 && ink->type <= 4 ? ink->type : 1;
  const double d1 = ink->rgb[0] * 100.0, d2 = ink->rgb[1] * 100.0, d3 = ink->rgb[2] * 100.0;
  if (ink->book && ink->book == INKBOOK_process()) {
    const int code = ink->name[0] == 'C' ? 3 : ink->name[0] == 'M' ? 2 : ink->name[0] == 'Y' ? 1 : 4;
    gro_ct_define_ink(index, kGRO_InkProcess, code, nullptr, type, d1, d2, d3);
  } else {
    const char* book = ink->book ? ink->book->name : "";
    const bool standard =
        !strcasecmp(book, "wqz1000c") || !strcasecmp(book, "wqz1000u") || !strcasecmp(book, "wqz1000m");
    if (!standard || gro_ct_define_ink(index, -1, 0, ink->name, type, d1, d2, d3) != 0)
      gro_ct_define_ink(index, kGRO_InkNamed, 0, ink->name, type, d1, d2, d3);
  }
  if (screen) {
    double angle = ink->angle;
    while (angle < 0) angle += 180;
    while (angle >= 256) angle -= 180;
    gro_ct_set_ink_screen(index, static_cast<std::int32_t>(std::lround(ink->lineature)),
                          static_cast<std::int32_t>(std::lround(angle)), ink->dot_shape);
  }
}

}  // namespace

namespace {

// A CT image of the version opened for writing through the CT/LP library in the current
// context: a file of its own (path) or an image inside the current file (null path). Its header
// keys and, for a multi-ink level, its ink table; the library's open result in *status.
CTM_FILE* OpenLibraryWriter(const char* path, int* status, int version, int rows, int cols, int vsize, int hsize,
                            int units, int level, int colours) {
  CTM_init_tables();
  const auto planes = static_cast<std::int32_t>(ct_planes(level, colours));
  const int result = ct_lp_openw(path, cols, 8, planes, 0);
  if (status) *status = result;
  if (result <= 0) return nullptr;
  // A named file answers its kind (2 for CT); an internal image answers its number.
  if (path && result != 2) {
    ct_lp_discard();
    return nullptr;
  }
  CTM_FILE* f = CTM_new_writer(version, rows, cols, vsize, hsize, units, level, colours);
  // A multi-ink image names its inks in an ink table of its own.
  if (!f || ((level & 0x0f) == 1 && !gro_ct_new_table(colours, 0, colours))) {
    delete f;
    ct_lp_discard();
    return nullptr;
  }
  f->embedded = 1;
  return f;
}

}  // namespace

namespace {

// A separate CT file written through the CT/LP library in a GRO context of its own (the file
// goes to a temporary beside the target until it closes well; a multi-ink file keeps its inks
// in its ink table). Null, with the context freed, when the arguments do not fit or the file
// cannot be created: the caller raises its own error.
CTM_FILE* CreateFile(const char* path, int version, int rows, int cols, int vsize, int hsize, int units, int level,
                     int colours) {
  if (!path || !*path || !WriterArgumentsFit(rows, cols, units, level, colours)) return nullptr;
  const int caller = gro_set_context(0);
  const int context = gro_new_context();
  CTM_FILE* f = context > 0 ? OpenLibraryWriter(path, nullptr, version, rows, cols, vsize, hsize, units, level, colours)
                            : nullptr;
  if (!f) {
    FreeOwnContext(context, caller);
    return nullptr;
  }
  f->path = path;
  if (caller > 0 && caller != context) gro_set_context(caller);
  return f;
}

}  // namespace

CTM_FILE* CTM_create(const char* path, int rows, int cols, int vsize, int hsize, int units, int level, int colours) {
  return CreateFile(path, 3, rows, cols, vsize, hsize, units, level, colours);
}

// LEVEL 4 for four colours, else LEVEL 0, which has one plane: such a file names one colour (a
// LEVEL 0 file of more planes would be read as one, its rows shifted).
CTM_FILE* CTM_create_v1(const char* path, int rows, int cols, int vsize, int hsize, int units, int colours) {
  return CreateFile(path, 1, rows, cols, vsize, hsize, units, colours == 4 ? 4 : 0, colours == 4 ? 4 : 1);
}

CTM_FILE* CTM_create_embedded(int* status, int rows, int cols, int vsize, int hsize, int units, int level,
                              int colours) {
  if (status) *status = -1;
  const int context = gro_set_context(0);
  if (context <= 0 || gro_open_depth() == 0) QX_MessageError("Assertion failed (no gro file open)");
  if (context <= 0 || !WriterArgumentsFit(rows, cols, units, level, colours)) return nullptr;
  CTM_FILE* f = OpenLibraryWriter(nullptr, status, 3, rows, cols, vsize, hsize, units, level, colours);
  if (f) f->shared_context = 1;
  return f;
}

void CTM_set_ink_option(CTM_FILE* f, int value) {
  if (f) f->ink_option = value;
}

int CTM_add_tag(CTM_FILE* f, int tag, int value, int length, const void* data, int copy) {
  if (!f || !f->embedded || length < 0 || (length > 0 && !data)) return -1;
  InContext in(f);
  return gro_add_tag(static_cast<std::uint16_t>(tag), static_cast<std::uint16_t>(value), length, data, copy);
}

void CTM_set_premultiplied(CTM_FILE* f, int on) {
  const int flags = Word(f->header + 8);
  PutWord(f->header + 8, on ? (flags | 0x200) : (flags & ~0x200));
}

namespace {

// The alpha tables (built with the value tables before anything is written).
std::uint8_t Mul(int a, int b) { return LWQ_Mul8(unsigned(a), unsigned(b)); }
std::uint8_t Div(int a, int m) { return LWQ_Div8(unsigned(a), unsigned(m)); }

long RoundHalfAway(double v) { return static_cast<long>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// One preview row from the row just written (out_row, in the file's coding).
void PreviewRow(CTM_FILE* f) {
  const int w = f->preview_width;
  const std::size_t cols = static_cast<std::size_t>(f->cols);
  const int model = f->level & 0x0f;
  const int colours = f->src_planes - (f->has_mask ? 1 : 0);
  auto sample = [&](int plane, std::size_t x) {
    const std::uint8_t v = f->out_row[static_cast<std::size_t>(plane) * cols + x];
    return f->version < 3 ? gOldToNew[v] : v;
  };
  const double step = static_cast<double>(f->cols) / w;
  double at = 0.0;
  for (int i = 0; i < w; ++i, at += step) {
    const std::size_t x = std::min(cols - 1, static_cast<std::size_t>(at));
    if (model == 0) {
      f->grey_row[static_cast<std::size_t>(i)] = sample(0, x);
    } else if (model == 4) {
      for (int k = 0; k < 4; ++k) f->cmyk_row[static_cast<std::size_t>(4 * i + k)] = sample(k, x);
    } else {
      const int m = f->has_mask ? f->out_row[static_cast<std::size_t>(colours) * cols + x] : 255;
      f->ink_samples.resize(static_cast<std::size_t>(colours));
      for (int j = 0; j < colours; ++j) f->ink_samples[static_cast<std::size_t>(j)] = sample(j, x);
      f->rgba_row[static_cast<std::size_t>(i)] = CTM_mix_inks(f->ink_samples.data(), colours, f->ink_colours.data(), m);
    }
  }
  bool ok;
  if (model == 0) {
    ok = ICT_put_byte_line(f->preview, f->grey_row.data(), f->preview_rows, 1, 0);
  } else {
    // Process colours go to display RGB through the kernel's colour management; without it
    // (none set up, or it fails: the preview is no reason to stop the file) each ink takes
    // away its share of the light.
    std::vector<std::uint32_t> cmyk(model == 4 ? static_cast<std::size_t>(w) : 0);
    if (model == 4) std::memcpy(cmyk.data(), f->cmyk_row.data(), cmyk.size() * 4);
    bool managed = false;
    if (model == 4) try {
        managed = COCOSFM_cmyk_to_rgb(cmyk.data(), f->rgba_row.data(), w, 1) != 0;
      } catch (const LWQ_EKernelError&) {
      } catch (const LWQ_TSystemException&) {
      }
    if (managed) {
      for (int i = 0; i < w; ++i) f->rgba_row[static_cast<std::size_t>(i)] |= 0xFF000000u;
    } else if (model == 4) {
      for (int i = 0; i < w; ++i) {
        const std::uint8_t* p = &f->cmyk_row[static_cast<std::size_t>(4 * i)];
        const int white = 255 - p[3];
        const std::uint32_t r = Mul(255 - p[0], white), g = Mul(255 - p[1], white), b = Mul(255 - p[2], white);
        f->rgba_row[static_cast<std::size_t>(i)] = 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * 4);
    for (int i = 0; i < w; ++i) {
      const std::uint32_t px = f->rgba_row[static_cast<std::size_t>(i)];
      for (int k = 0; k < 4; ++k) bytes[static_cast<std::size_t>(4 * i + k)] = static_cast<std::uint8_t>(px >> (8 * k));
    }
    ok = ICT_put_bgra_line(f->preview, bytes.data(), f->preview_rows, 0);
  }
  // A preview that cannot take its rows is dropped; the file goes on.
  if (!ok) {
    ICT_delete(&f->preview);
    f->preview_on = 0;
  }
}

void AdvancePreview(CTM_FILE* f) {
  if (!f->preview_on) return;
  ++f->rows_written;
  while (f->preview_on && f->preview_rows < f->preview_height &&
         static_cast<std::uint32_t>(f->rows) * static_cast<std::uint32_t>(f->preview_rows) /
                 static_cast<std::uint32_t>(f->preview_height) <
             static_cast<std::uint32_t>(f->rows_written)) {
    PreviewRow(f);
    ++f->preview_rows;
  }
}

const std::uint8_t* PackRow(CTM_FILE* f) {
  if (!f->embedded) return nullptr;
  // The image goes out through the CT/LP library, plane by plane.
  InContext in(f);
  CTM_write_flags(f);
  for (int p = 0; p < f->src_planes; ++p)
    if (ct_lp_write_line(f->out_row.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(f->cols),
                         f->cols) != 0)
      return nullptr;
  ++f->row_no;
  AdvancePreview(f);
  return f->out_row.data();
}

}  // namespace

int CTM_set_preview(CTM_FILE* f, double ppmm) {
  if (!f || !f->writing || f->row_no > 0 || !(ppmm > 0)) return 0;
  const int model = f->level & 0x0f;
  int channels;
  if (f->level == 0)
    channels = 1;
  else if (f->level == 1 || f->level == 17)
    channels = f->colours;
  else if (f->level == 4)
    channels = 4;
  else
    return 0;
  if (channels <= 0) return 0;
  if (model == 1 && f->ink_colours.size() != static_cast<std::size_t>(f->colours))
    f->ink_colours.assign(static_cast<std::size_t>(f->colours), 0xFF808080u);
  const std::uint8_t* h = f->header;
  const double units = Long(h + 16);
  double w = RoundHalfAway(Long(h + 28) / units * 25.4 * ppmm);
  double hh = RoundHalfAway(Long(h + 24) / units * 25.4 * ppmm);
  w = w < 2 ? 1 : std::min<double>(w, f->cols);
  hh = hh < 2 ? 1 : std::min<double>(hh, f->rows);
  // The image pool's budget bounds the preview (the fixed budget while the pool has none).
  const std::uint32_t pool = LWQ_GetImagePoolBudget();
  const double budget = static_cast<double>(pool ? pool : kCTM_PreviewBudget) / (4.0 * channels);
  if (budget < w * hh) {
    const double scale = std::sqrt(budget / (w * hh));
    w = std::max(1.0, std::trunc(w * scale));
    hh = std::max(1.0, std::trunc(hh * scale));
  }
  ICT_delete(&f->preview);
  f->preview = ICT_new(Long(h + 24), Long(h + 28), Long(h + 16), static_cast<int>(hh), static_cast<int>(w),
                       model == 0 ? 0 : 19, 8, nullptr, 1, 0);
  if (!f->preview || !f->preview->pixels) {
    ICT_delete(&f->preview);
    f->preview_on = 0;
    return 0;
  }
  f->preview_width = static_cast<std::int32_t>(w);
  f->preview_height = static_cast<std::int32_t>(hh);
  f->rows_written = f->preview_rows = 0;
  if (model == 4) f->cmyk_row.assign(static_cast<std::size_t>(4 * w), 0);
  if (model != 0) f->rgba_row.assign(static_cast<std::size_t>(w), 0xFFFFFFFFu);
  if (model == 0) f->grey_row.assign(static_cast<std::size_t>(w), 0);
  f->preview_on = 1;
  return 1;
}

std::uint32_t CTM_ink_display_colour(const INK* ink) {
  if (!ink) return kCTM_UnknownInkColour;
  std::uint32_t c = 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const long v = std::clamp(RoundHalfAway(static_cast<double>(ink->rgb[k]) * 255.0), 0L, 255L);
    c |= static_cast<std::uint32_t>(v) << (16 - 8 * k);
  }
  return c;
}

std::uint32_t CTM_mix_inks(const std::uint8_t* samples, int count, const std::uint32_t* colours, int mask) {
  CTM_init_tables();
  const int m = std::clamp(mask, 0, 255);
  if (m == 0) return 0;
  int rgb[3] = {255, 255, 255};
  for (int j = 0; j < count; ++j) {
    const int v = Div(samples[j], m);
    if (v == 0) continue;
    const std::uint32_t ink = colours ? colours[j] : kCTM_UnknownInkColour;
    const int k[3] = {static_cast<int>((ink >> 16) & 0xFF), static_cast<int>((ink >> 8) & 0xFF),
                      static_cast<int>(ink & 0xFF)};
    for (int c = 0; c < 3; ++c) rgb[c] = Mul(rgb[c], 255 - Mul(255 - k[c], v));
  }
  if (m != 255)
    for (int& c : rgb) c = Mul(c, m);
  return (static_cast<std::uint32_t>(m) << 24) | (static_cast<std::uint32_t>(rgb[0]) << 16) |
         (static_cast<std::uint32_t>(rgb[1]) << 8) | static_cast<std::uint32_t>(rgb[2]);
}

void CTM_set_ink(CTM_FILE* f, int index, const INK* ink) {
  if (!f || !ink || (f->level & 0x0f) != 1 || index < 0 || index >= f->colours) return;
  if (f->ink_colours.size() != static_cast<std::size_t>(f->colours))
    f->ink_colours.assign(static_cast<std::size_t>(f->colours), kCTM_UnknownInkColour);
  f->ink_colours[static_cast<std::size_t>(index)] = CTM_ink_display_colour(ink);
  if (f->embedded) {
    // The image's ink table names the ink; colour `index` is that ink at full strength.
    InContext in(f);
    CTM_write_flags(f);
    WriteTableInk(index, ink, f->ink_option);
    const GRO_InkShare full{index, 100.0f};
    gro_ct_define_colour(index, &full, 1);
  }
}

ICT_Image* CTM_take_preview(CTM_FILE* f) {
  if (!f) return nullptr;
  ICT_Image* p = f->preview;
  f->preview = nullptr;
  f->preview_on = 0;
  return p;
}

const std::uint8_t* CTM_write_line(CTM_FILE* f, const std::uint8_t* planar) {
  if (!f || !f->writing || f->row_no >= f->rows) return nullptr;
  const std::size_t n = f->out_row.size();
  if (f->version < 3) {
    for (std::size_t i = 0; i < n; ++i) f->out_row[i] = gNewToOld[planar[i]];
  } else {
    std::memcpy(f->out_row.data(), planar, n);
  }
  return PackRow(f);
}

const std::uint8_t* CTM_write_pixels(CTM_FILE* f, const std::uint8_t* pixels, const std::uint8_t* mask) {
  if (!f || !f->writing || f->row_no >= f->rows) return nullptr;
  const std::size_t cols = static_cast<std::size_t>(f->cols);
  const int colours = f->src_planes - (f->has_mask ? 1 : 0);
  const std::uint8_t* table = f->version < 3 ? gNewToOld : nullptr;
  auto put = [&](std::size_t at, std::uint8_t v) { f->out_row[at] = table ? table[v] : v; };
  for (std::size_t x = 0; x < cols; ++x) {
    if (colours == 1) {
      put(x, pixels[x]);
    } else {
      // The first byte of a pixel goes to the last colour plane.
      for (int k = 0; k < colours; ++k)
        put(static_cast<std::size_t>(colours - 1 - k) * cols + x, pixels[x * static_cast<std::size_t>(colours) + k]);
    }
    if (mask && f->version < 3 && mask[x] == 0)
      for (int k = 0; k < colours; ++k) f->out_row[static_cast<std::size_t>(k) * cols + x] = 255;  // "no data"
  }
  if (f->has_mask && f->version >= 3)
    for (std::size_t x = 0; x < cols; ++x)
      f->out_row[static_cast<std::size_t>(colours) * cols + x] = mask ? mask[x] : 255;
  return PackRow(f);
}

int CTM_close_writer(CTM_FILE* f) {
  int ok = 0;
  if (f && f->writing && f->embedded) {
    if (f->row_no == f->rows) {
      InContext in(f);
      if (f->preview_on && f->preview) {
        // The preview goes into the same GRO file as one more image, typed as a preview.
        ICT_Image* preview = f->preview;
        f->preview = nullptr;
        f->preview_on = 0;
        if (ICT_write_to_gro(preview)) gro_set_image_type((f->level & 0x0f) != 0 ? 3 : 2, -1);
        ICT_delete(&preview);
      }
      f->ended = 1;  // closing the record leaves the file alone
      ok = ct_lp_close() == 0 ? 1 : 0;
    }
    CTM_close(&f);
    return ok;
  }
  CTM_close(&f);
  return ok;
}
