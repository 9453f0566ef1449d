// The CT file manager and CT file writing.
#include "libgro/ctmgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <filesystem>

#include "ZADaduBase/LWQRaise.h"
#include "ict.h"
#include "ink.h"
#include "libgro/ctlp.h"
#include "libgro/ctlp_lines.h"

namespace {

constexpr const char* kModule = "ctmgr";
constexpr int kHeader = 512;
// Files larger than this are not read whole into memory.
constexpr std::uintmax_t kMaxFile = std::uintmax_t{1} << 32;

std::uint8_t gOldToNew[256], gNewToOld[256];
bool gTables = false;

std::int32_t Long(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void PutLong(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
void PutWord(std::uint8_t* p, int v) {
  p[0] = static_cast<std::uint8_t>(v & 0xff);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xff);
}

const CTM_FOREIGN_SOURCE* gForeign = nullptr;

// A foreign image through the bridge: its CT header and an open pipe, or null.
CTM_FILE* OpenForeign(const char* path) {
  if (!gForeign) return nullptr;
  CTM_FOREIGN_HEADER h;
  if (gForeign->header(path, &h, 1) != 1) return nullptr;
  auto* f = new CTM_FILE{};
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
      planes * f->cols > kCTLP_RowSamplesMax || gForeign->open_pipe(&f->pipe, path, f->rows, f->cols, &onebit) != 1) {
    delete f;
    return nullptr;
  }
  f->kind = CTM_FOREIGN;
  f->coding = 3;
  f->has_mask = (f->level & 0x10) ? 1 : 0;
  f->src_planes = f->out_planes = static_cast<std::int32_t>(planes);
  f->orientation = (Word(h.header + 8) >> 12) & 7;
  f->src_row.resize(static_cast<std::size_t>(planes) * static_cast<std::size_t>(f->cols));
  f->out_row.resize(f->src_row.size());
  return f;
}

}  // namespace

void CTM_set_foreign_source(const CTM_FOREIGN_SOURCE* source) { gForeign = source; }
const CTM_FOREIGN_SOURCE* CTM_foreign_source() { return gForeign; }

void CTM_init_tables() {
  if (gTables) return;
  gTables = true;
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

// A bi-level LP file (LEVEL 0): its rows are decoded at opening through the CT/LP library and
// kept one bit per pixel, most significant bit first; the header stands as a one-colour CT's.
CTM_FILE* OpenLp(const char* path, const std::uint8_t* lp) {
  if (Word(lp + 4) != 0) return nullptr;  // a multicolour LP is no source
  const std::int32_t rows = Long(lp + 32), cols = Long(lp + 36);
  if (rows < 1 || cols < 1) LWQ_Raise(kModule, __LINE__, 4398);
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(cols) + 7) / 8;
  if (row_bytes * static_cast<std::uint64_t>(rows) > kMaxFile) LWQ_Raise(kModule, __LINE__, 4398);
  std::int32_t width = 0, colours = 0;
  if (ct_lp_open(path, &width, &colours, 0) != 1) LWQ_Raise(kModule, __LINE__, 4398);
  auto* f = new CTM_FILE{};
  bool ok = colours == 0;
  if (ok) {
    f->data.resize(static_cast<std::size_t>(row_bytes * static_cast<std::uint64_t>(rows)));
    for (std::int32_t y = 0; y < rows && ok; ++y)
      ok = ct_lp_read_line(f->data.data() + static_cast<std::size_t>(y) * row_bytes,
                           static_cast<std::int32_t>(row_bytes)) == 0;
  }
  ct_lp_close();
  if (!ok) {
    delete f;
    LWQ_Raise(kModule, __LINE__, 4399);
  }
  CTM_header_from_lp(f->header, lp);
  f->kind = CTM_LP_BITMAP;
  f->coding = 3;
  f->version = 6;
  f->level = 0;
  f->rows = rows;
  f->cols = cols;
  f->colours = 0;
  f->src_planes = f->out_planes = 1;
  f->one_bit = 1;
  f->image_mask = 1;
  f->at = 0;
  f->end = f->data.size();
  f->src_row.resize(static_cast<std::size_t>(cols));
  f->out_row.resize(static_cast<std::size_t>(cols));
  return f;
}

}  // namespace

CTM_FILE* CTM_open(const char* path) {
  CTM_init_tables();
  if (!path || !*path) return nullptr;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::uint8_t ident[2] = {};
  in.read(reinterpret_cast<char*>(ident), 2);
  if (in.gcount() == 2 && Word(ident) == 0x3148) {
    std::uint8_t lp[kHeader] = {};
    in.seekg(0);
    in.read(reinterpret_cast<char*>(lp), kHeader);
    if (in.gcount() != kHeader) LWQ_Raise(kModule, __LINE__, 4398);
    in.close();
    return OpenLp(path, lp);
  }
  if (in.gcount() != 2 || Word(ident) != 0x3149) return OpenForeign(path);  // not a CT file
  // From here the file claims to be a CT: damage is an error, not "another kind".
  if (size < static_cast<std::uintmax_t>(kHeader) || size > kMaxFile) LWQ_Raise(kModule, __LINE__, 4398);
  auto* f = new CTM_FILE{};
  f->data.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(f->data.data()), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    delete f;
    LWQ_Raise(kModule, __LINE__, 4398);
  }
  std::memcpy(f->header, f->data.data(), kHeader);
  const std::uint8_t* h = f->header;
  f->version = Word(h + 2);
  f->level = Word(h + 4);
  f->rows = Long(h + 32);
  f->cols = Long(h + 36);
  f->colours = Long(h + 40);
  const std::int32_t length = Long(h + 64), offset = Long(h + 68);
  // The data block must lie inside the file; the raster fields must fit the data.
  const bool blockFits = offset >= kHeader && length >= 0 && static_cast<std::uintmax_t>(offset) <= size &&
                         static_cast<std::uintmax_t>(length) <= size - static_cast<std::uintmax_t>(offset);
  const int model = f->level & 0x0f;
  const bool modelOk = model == 0 || model == 1 || model == 3 || model == 4;
  if (!blockFits || !modelOk || ctlp_check_header(h, length) || f->rows < 1 || f->cols < 1) {
    delete f;
    LWQ_Raise(kModule, __LINE__, 4398);
  }
  f->kind = f->version == 3 ? CTM_CT : CTM_CT_OLD;
  f->coding = f->kind == CTM_CT_OLD ? 2 : 3;
  f->has_mask = (f->level & 0x10) ? 1 : 0;
  f->src_planes = static_cast<std::int32_t>(ct_planes(f->level, f->colours));
  f->out_planes = f->src_planes;
  const std::uint16_t flags = Word(h + 8);
  f->orientation = ((flags >> 12) & 7);
  f->at = static_cast<std::size_t>(offset);
  f->end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(length);
  f->src_row.resize(static_cast<std::size_t>(f->src_planes) * static_cast<std::size_t>(f->cols));
  f->out_row.resize(f->src_row.size());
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
int CTM_is_image_mask(const CTM_FILE* f) { return f ? f->image_mask : 0; }

std::uint8_t* CTM_read_line(CTM_FILE* f, std::uint8_t* destination) {
  if (!f || !destination) return nullptr;
  const std::uint8_t* row = CTM_read_row(f);
  if (!row) return nullptr;
  std::size_t n = static_cast<std::size_t>(f->out_planes) * static_cast<std::size_t>(f->cols);
  if (row == f->out_row.data()) n = std::min(n, f->out_row.size());
  std::memcpy(destination, row, n);
  return destination;
}

void CTM_skip_lines(CTM_FILE* f, int n) {
  if (!f || n <= 0) return;
  f->row_no = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(f->row_no) + n, f->rows));
}

const std::uint8_t* CTM_read_bit_line(CTM_FILE* f, std::uint8_t* destination) {
  if (!f || !destination || f->row_no >= f->rows) return nullptr;
  const std::size_t row_bytes = (static_cast<std::size_t>(f->cols) + 7) / 8;
  if (f->kind == CTM_LP_BITMAP) {
    std::memcpy(destination, f->data.data() + static_cast<std::size_t>(f->row_no) * row_bytes, row_bytes);
  } else if (f->kind == CTM_INTERNAL && f->one_bit) {
    const int first = f->plane ? f->plane : 1, last = f->plane ? f->plane : f->src_planes;
    for (int k = first; k <= last; ++k)
      if (!ICT_get_bit_line(f->image, f->row_no, k, destination + static_cast<std::size_t>(k - first) * row_bytes))
        LWQ_Raise(kModule, __LINE__, 4399);
  } else {
    return nullptr;
  }
  ++f->src_row_no;
  ++f->row_no;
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

void CTM_select_plane(CTM_FILE* f, int plane) {
  if (plane < 0 || plane > f->src_planes) LWQ_Raise(kModule, __LINE__, 4298);
  f->plane = plane;
  f->mapped = 0;
  f->out_planes = plane ? 1 : f->src_planes;
  f->out_row.resize(static_cast<std::size_t>(f->out_planes) * static_cast<std::size_t>(f->cols));
}

CTM_FILE* CTM_open_file(const char* path, int plane) {
  CTM_FILE* f = CTM_open(path);
  if (!f) return nullptr;
  if (plane < 0 || plane > f->src_planes) {
    CTM_close(&f);
    return nullptr;
  }
  CTM_select_plane(f, plane);
  return f;
}

namespace {

// The row read into src_row (all source planes) goes out as selected: all planes, one, or the
// four mapped planes and the mask; `table` translates old-coded samples (null: none).
const std::uint8_t* Deliver(CTM_FILE* f, const std::uint8_t* table) {
  const std::size_t n = static_cast<std::size_t>(f->cols);
  auto copy = [&](std::uint8_t* to, const std::uint8_t* from) {
    if (table)
      for (std::size_t i = 0; i < n; ++i) to[i] = table[from[i]];
    else
      std::memcpy(to, from, n);
  };
  if (f->mapped) {
    for (int i = 0; i < 4; ++i) {
      std::uint8_t* to = f->out_row.data() + static_cast<std::size_t>(i) * n;
      if (f->map[i] > 0)
        copy(to, f->src_row.data() + static_cast<std::size_t>(f->map[i] - 1) * n);
      else
        std::memset(to, 0, n);
    }
    if (f->has_mask)
      copy(f->out_row.data() + 4 * n, f->src_row.data() + static_cast<std::size_t>(f->src_planes - 1) * n);
    return f->out_row.data();
  }
  const std::uint8_t* src = f->src_row.data();
  if (f->plane) src += static_cast<std::size_t>(f->plane - 1) * n;
  for (int p = 0; p < f->out_planes; ++p)
    copy(f->out_row.data() + static_cast<std::size_t>(p) * n, src + static_cast<std::size_t>(p) * n);
  return f->out_row.data();
}

}  // namespace

int CTM_map_planes(CTM_FILE* f, int p1, int p2, int p3, int p4) {
  if (!f) return 0;
  const int colours = f->src_planes - f->has_mask;
  const int map[4] = {p1, p2, p3, p4};
  for (int p : map)
    if (p < 0 || p > colours) return 0;
  for (int i = 0; i < 4; ++i) f->map[i] = map[i];
  f->mapped = 1;
  f->plane = 0;
  f->out_planes = 4 + f->has_mask;
  f->out_row.assign(static_cast<std::size_t>(f->out_planes) * static_cast<std::size_t>(f->cols), 0);
  return 1;
}

const std::uint8_t* CTM_read_row(CTM_FILE* f) {
  if (f->row_no >= f->rows) return nullptr;
  const std::size_t n = static_cast<std::size_t>(f->cols);
  if (f->kind == CTM_FOREIGN) {
    // The pipe delivers the planes of one row in the new coding, plane after plane.
    if (!f->pipe.factory || gForeign->get_row(&f->pipe, f->src_row.data(), f->row_no, f->row_no + 1) != 0)
      LWQ_Raise(kModule, __LINE__, 4399);
    ++f->src_row_no;
    ++f->row_no;
    return Deliver(f, nullptr);
  }
  if (f->kind == CTM_LP_BITMAP) {
    const std::size_t row_bytes = (n + 7) / 8;
    const std::uint8_t* bits = f->data.data() + static_cast<std::size_t>(f->row_no) * row_bytes;
    for (std::size_t x = 0; x < n; ++x) f->src_row[x] = ((bits[x / 8] >> (7 - x % 8)) & 1) ? 0xFF : 0x00;
    ++f->src_row_no;
    ++f->row_no;
    return Deliver(f, nullptr);
  }
  if (f->kind == CTM_INTERNAL) {
    // All planes of the row, premultiplied or straight as the header's FLAGS say.
    const int premultiplied = (Word(f->header + 8) & 0x200) ? 1 : 0;
    if (!ICT_get_byte_line(f->image, f->row_no, 0, premultiplied, f->src_row.data()))
      LWQ_Raise(kModule, __LINE__, 4399);
    ++f->src_row_no;
    ++f->row_no;
    return Deliver(f, nullptr);
  }
  // Rows skipped over are decoded and dropped: the line records run in order.
  while (f->src_row_no < f->row_no) {
    for (int p = 0; p < f->src_planes; ++p) {
      if (f->at >= f->end) LWQ_Raise(kModule, __LINE__, 4399);
      const std::int64_t used = ct_unpack_line(f->data.data() + f->at, f->end - f->at, f->cols, f->src_row.data(), 1);
      if (used <= 0) LWQ_Raise(kModule, __LINE__, 4399);
      f->at += static_cast<std::size_t>(used);
    }
    ++f->src_row_no;
  }
  for (int p = 0; p < f->src_planes; ++p) {
    if (f->at >= f->end) LWQ_Raise(kModule, __LINE__, 4399);
    const std::int64_t used = ct_unpack_line(f->data.data() + f->at, f->end - f->at, f->cols,
                                             f->src_row.data() + static_cast<std::size_t>(p) * n, 1);
    if (used <= 0) LWQ_Raise(kModule, __LINE__, 4399);
    f->at += static_cast<std::size_t>(used);
  }
  ++f->src_row_no;
  ++f->row_no;
  return Deliver(f, f->coding == 2 ? gOldToNew : nullptr);
}

void CTM_close(CTM_FILE** f) {
  if (!f || !*f) return;
  if ((*f)->kind == CTM_FOREIGN && gForeign) gForeign->close_pipe(&(*f)->pipe);
  if ((*f)->writing && !(*f)->temp.empty()) {
    std::error_code ec;
    std::filesystem::remove((*f)->temp, ec);
  }
  ICT_delete(&(*f)->preview);
  delete *f;
  *f = nullptr;
}

namespace {

CTM_FILE* NewWriter(const char* path, int version, int rows, int cols, int vsize, int hsize, int units, int level,
                    int colours) {
  const int model = level & 0x0f;
  if (!path || !*path || rows < 1 || cols < 1 || units < 1 || !(model == 0 || model == 1 || model == 3 || model == 4))
    LWQ_Raise(kModule, __LINE__, 4297);
  const std::int64_t planes = ct_planes(level, colours);
  if (planes < 1 || planes * cols > kCTLP_RowSamplesMax) LWQ_Raise(kModule, __LINE__, 4297);
  auto* f = new CTM_FILE{};
  f->writing = true;
  f->path = path;
  f->temp = f->path + ".tmp~";
  {
    std::ofstream probe(f->temp, std::ios::binary | std::ios::trunc);
    if (!probe) {
      f->temp.clear();
      delete f;
      LWQ_Raise(kModule, __LINE__, 4398);
    }
  }
  CTM_init_tables();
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

CTM_FILE* CTM_create(const char* path, int rows, int cols, int vsize, int hsize, int units, int level, int colours) {
  return NewWriter(path, 3, rows, cols, vsize, hsize, units, level, colours);
}

CTM_FILE* CTM_create_v1(const char* path, int rows, int cols, int vsize, int hsize, int units, int colours) {
  return NewWriter(path, 1, rows, cols, vsize, hsize, units, colours == 4 ? 4 : 0, colours == 4 ? 4 : 1);
}

void CTM_set_premultiplied(CTM_FILE* f, int on) {
  const int flags = Word(f->header + 8);
  PutWord(f->header + 8, on ? (flags | 0x200) : (flags & ~0x200));
}

namespace {

// The alpha tables of the raster format: mul[a][b] = round(a b / 255); div[a][m] = round(a 255 /
// m) below m, else 255 (div[0][0] = 0).
std::uint8_t Mul(int a, int b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }
std::uint8_t Div(int a, int m) {
  if (a == 0) return 0;
  if (a >= m) return 255;
  return static_cast<std::uint8_t>((2 * a * 255 + m) / (2 * m));
}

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
      int rgb[3] = {255, 255, 255};
      for (int j = 0; j < colours; ++j) {
        const int v = Div(sample(j, x), m);
        if (v == 0) continue;
        const std::uint32_t ink = f->ink_colours[static_cast<std::size_t>(j)];
        const int k[3] = {static_cast<int>((ink >> 16) & 0xFF), static_cast<int>((ink >> 8) & 0xFF),
                          static_cast<int>(ink & 0xFF)};
        for (int c = 0; c < 3; ++c) rgb[c] = Mul(rgb[c], 255 - Mul(255 - k[c], v));
      }
      std::uint32_t alpha = 255;
      if (m == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        alpha = 0;
      } else if (m != 255) {
        alpha = static_cast<std::uint32_t>(m);
        for (int& c : rgb) c = Mul(c, m);
      }
      f->rgba_row[static_cast<std::size_t>(i)] = (alpha << 24) | (static_cast<std::uint32_t>(rgb[0]) << 16) |
                                                 (static_cast<std::uint32_t>(rgb[1]) << 8) |
                                                 static_cast<std::uint32_t>(rgb[2]);
    }
  }
  bool ok;
  if (model == 0) {
    ok = ICT_put_byte_line(f->preview, f->grey_row.data(), f->preview_rows, 1, 0);
  } else {
    if (model == 4) {
      // Process colours to display RGB: each ink takes away its share of the light.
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
  for (int p = 0; p < f->src_planes; ++p)
    ct_pack_line(f->out_row.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(f->cols), f->cols, 1,
                 f->records);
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
  const double budget = static_cast<double>(kCTM_PreviewBudget) / (4.0 * channels);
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

void CTM_set_ink(CTM_FILE* f, int index, const INK* ink) {
  if (!f || !ink || (f->level & 0x0f) != 1 || index < 0 || index >= f->colours) return;
  if (f->ink_colours.size() != static_cast<std::size_t>(f->colours))
    f->ink_colours.assign(static_cast<std::size_t>(f->colours), 0xFF808080u);
  std::uint32_t c = 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const long v = std::clamp(RoundHalfAway(static_cast<double>(ink->rgb[k]) * 255.0), 0L, 255L);
    c |= static_cast<std::uint32_t>(v) << (16 - 8 * k);
  }
  f->ink_colours[static_cast<std::size_t>(index)] = c;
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
  if (f && f->writing && f->row_no == f->rows && f->records.size() < 0x7fffffff) {
    PutLong(f->header + 64, static_cast<std::int32_t>(f->records.size()));
    std::ofstream out(f->temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f->header), kHeader);
    out.write(reinterpret_cast<const char*>(f->records.data()), static_cast<std::streamsize>(f->records.size()));
    out.close();
    if (out) {
      std::error_code ec;
      std::filesystem::rename(f->temp, f->path, ec);
      if (!ec) {
        f->temp.clear();
        ok = 1;
      }
    }
  }
  CTM_close(&f);
  return ok;
}
