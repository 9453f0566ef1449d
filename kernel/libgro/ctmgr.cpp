// The CT file manager and CT file writing.
#include "libgro/ctmgr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <filesystem>

#include "ZADaduBase/LWQRaise.h"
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

}  // namespace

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
  if (in.gcount() != 2 || Word(ident) != 0x3149) return nullptr;  // not a CT file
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
  const bool blockFits = offset >= kHeader && length >= 0 &&
                         static_cast<std::uintmax_t>(offset) <= size &&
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

void CTM_select_plane(CTM_FILE* f, int plane) {
  if (plane < 0 || plane > f->src_planes) LWQ_Raise(kModule, __LINE__, 4298);
  f->plane = plane;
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

const std::uint8_t* CTM_read_row(CTM_FILE* f) {
  if (f->row_no >= f->rows) return nullptr;
  const std::size_t n = static_cast<std::size_t>(f->cols);
  for (int p = 0; p < f->src_planes; ++p) {
    if (f->at >= f->end) LWQ_Raise(kModule, __LINE__, 4399);
    const std::int64_t used = ct_unpack_line(f->data.data() + f->at, f->end - f->at, f->cols,
                                             f->src_row.data() + static_cast<std::size_t>(p) * n, 1);
    if (used <= 0) LWQ_Raise(kModule, __LINE__, 4399);
    f->at += static_cast<std::size_t>(used);
  }
  ++f->src_row_no;
  ++f->row_no;
  const std::uint8_t* src = f->src_row.data();
  if (f->plane) src += static_cast<std::size_t>(f->plane - 1) * n;
  const std::size_t total = f->out_row.size();
  if (f->coding == 2) {
    for (std::size_t i = 0; i < total; ++i) f->out_row[i] = gOldToNew[src[i]];
  } else {
    std::memcpy(f->out_row.data(), src, total);
  }
  return f->out_row.data();
}

void CTM_close(CTM_FILE** f) {
  if (!f || !*f) return;
  if ((*f)->writing && !(*f)->temp.empty()) {
    std::error_code ec;
    std::filesystem::remove((*f)->temp, ec);
  }
  delete *f;
  *f = nullptr;
}

CTM_FILE* CTM_create(const char* path, int rows, int cols, int level, int colours, double hsize, double vsize) {
  const int model = level & 0x0f;
  if (!path || !*path || rows < 1 || cols < 1 || !(model == 0 || model == 1 || model == 3 || model == 4))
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
  f->kind = CTM_CT;
  f->version = 3;
  f->rows = rows;
  f->cols = cols;
  f->level = level;
  f->colours = colours;
  f->src_planes = f->out_planes = static_cast<std::int32_t>(planes);
  std::uint8_t* h = f->header;
  PutWord(h + 0, 0x3149);
  PutWord(h + 2, 3);
  PutWord(h + 4, level);
  PutLong(h + 16, 1000);  // units per inch of the sizes
  PutLong(h + 24, static_cast<std::int32_t>(std::lround(vsize * 1000 / 25.4)));
  PutLong(h + 28, static_cast<std::int32_t>(std::lround(hsize * 1000 / 25.4)));
  PutLong(h + 32, rows);
  PutLong(h + 36, cols);
  PutLong(h + 40, colours);
  PutLong(h + 68, kHeader);
  return f;
}

void CTM_write_row(CTM_FILE* f, const std::uint8_t* planar) {
  if (!f->writing || f->row_no >= f->rows) LWQ_Raise(kModule, __LINE__, 4297);
  for (int p = 0; p < f->src_planes; ++p)
    ct_pack_line(planar + static_cast<std::size_t>(p) * static_cast<std::size_t>(f->cols), f->cols, 1, f->records);
  ++f->row_no;
}

int CTM_finish(CTM_FILE** file) {
  CTM_FILE* f = *file;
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
  CTM_close(file);
  return ok;
}
