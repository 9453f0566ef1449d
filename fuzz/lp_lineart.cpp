// The LP line-art reader on any bytes as an LP file: the dimensions are read or the file is
// refused with 4397 (4398 only for a file that cannot be opened); the runs of a bi-level file
// lie inside its rows and columns; loading it as bitmap objects (without the size limit) and as
// traced contours gives an object or kernel error 4397 or 4398, the traced outlines' signed
// areas add up to the set pixels, the colour bitmaps of a multi-colour file lie inside it
// without overlapping, and no file stays open.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "document/settings.h"
#include "fuzz_util.h"
#include "kernel_fuzz_start.h"
#include "geometry/lpread.h"
#include "libgro/ctlp.h"
#include "libgro/gro_ctable.h"
#include "libgro/grofio.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "reuse/reuse_msg.h"
#include "tcms_base.h"
#include "tools/contour.h"
#include "vuro/control_baseclass.h"


namespace {

void SetKeys(int rows, int columns, int level, int colours) {
  gro_set_header_key("GUPI", 254);
  gro_set_header_key("VSIZE", 10 * rows);
  gro_set_header_key("HSIZE", 10 * columns);
  gro_set_header_key("NROWS", rows);
  gro_set_header_key("NCOLS", columns);
  if (level) gro_set_header_key("LEVEL", level);
  if (colours) gro_set_header_key("COLORS", colours);
}

void MakeSeeds(const std::string& dir) {
  // A bi-level file of 9 x 13 pixels: a ring, diagonal pixels and a run open to the line's end.
  if (ct_lp_openw((dir + "/ring-9x13.lp").c_str(), 13, 1, 1, 0) == 1) {
    SetKeys(9, 13, 0, 0);
    for (int r = 0; r < 9; ++r) {
      std::uint8_t line[2] = {};
      for (int c = 0; c < 13; ++c) {
        const bool ring = (r == 1 || r == 5) ? c >= 1 && c <= 5 : (r > 1 && r < 5 && (c == 1 || c == 5));
        const bool diagonal = (r == 7 && c == 2) || (r == 8 && c == 3);
        if (ring || diagonal || (r == 3 && c >= 9))
          line[c / 8] = static_cast<std::uint8_t>(line[c / 8] | 0x80 >> (c % 8));
      }
      ct_lp_write_line(line, 2);
    }
    ct_lp_close();
    // The same cut in its data, and with a transition count beyond its row.
    std::ifstream in(dir + "/ring-9x13.lp", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > kGRO_HeaderSize + 4) {
      std::ofstream(dir + "/ring-cut.lp", std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 4));
      bytes[kGRO_hTRANS] = static_cast<char>(0xE8);
      bytes[kGRO_hTRANS + 1] = 0x03;
      std::ofstream(dir + "/ring-trans.lp", std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  // A three-colour file of 3 x 8 pixels.
  if (ct_lp_openw((dir + "/colours-3x8.lp").c_str(), 8, 8, -3, 0) == 1) {
    SetKeys(3, 8, 1, 3);
    gro_ct_new_table(3, 1, 1);
    for (int r = 0; r < 3; ++r) {
      std::uint8_t line[8];
      for (int c = 0; c < 8; ++c) line[c] = static_cast<std::uint8_t>((r + c / 3) % 3);
      ct_lp_write_line(line, 8);
    }
    ct_lp_close();
  }
  // A four-colour file whose colours take the tints of two process inks; its second row made a
  // repeat record of the first and its last an end record, and the same cut in its data.
  const std::string inks = dir + "/colours-inks-4x8.lp";
  if (ct_lp_openw(inks.c_str(), 8, 8, -4, 0) == 1) {
    SetKeys(4, 8, 1, 4);
    gro_ct_new_table(4, 0, 2);
    gro_ct_define_ink(0, kGRO_InkProcess, 1, nullptr, 1, -1, 0, 0);
    gro_ct_define_ink(1, kGRO_InkProcess, 4, nullptr, 1, -1, 0, 0);
    const GRO_InkShare one[] = {{0, 50}}, two[] = {{0, 20}, {1, 100}};
    gro_ct_define_colour(1, one, 1);
    gro_ct_define_colour(2, two, 2);
    const char* rows[] = {"11122233", "11122233", "33111222", "12312312"};
    for (const char* row : rows) {
      std::uint8_t line[8];
      for (int c = 0; c < 8; ++c) line[c] = static_cast<std::uint8_t>(row[c] - '0');
      ct_lp_write_line(line, 8);
    }
    ct_lp_close();
    std::ifstream in(inks, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > kGRO_HeaderSize) {
      const auto at = [&](int offset) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[offset])) |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[offset + 1])) << 8;
      };
      const std::size_t data = at(kGRO_hDataOffset);
      // Rows of three runs are records of nine bytes.
      if (data + 30 < bytes.size() && bytes[data] == 8 && bytes[data + 9] == 8 && bytes[data + 18] == 8) {
        std::string sequential = bytes;
        sequential.replace(data + 9, 9, std::string("\x00\x01\x01\x00\x01\x00\x00\x01\x00", 9));
        sequential.replace(data + 27, 2, std::string("\x00\x00", 2));
        std::ofstream(dir + "/colours-repeat-end.lp", std::ios::binary)
            .write(sequential.data(), static_cast<std::streamsize>(sequential.size()));
        std::ofstream(dir + "/colours-cut.lp", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(data + 14));
      }
    }
  }
}

void Start() {
  static const bool started = [] {
    qxfuzz::OpenKernel("fuzz_lp_lineart");
    const std::int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
    return true;
  }();
  (void)started;
}

// The signed area of the contours of a contour object.
double Area(OBJ* contours) {
  double a = 0;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, contours);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    const int n = CNT_count(c);
    for (int i = 0; i < n; ++i) {
      const LWQ_FPoint p = CNT_point(c, i), q = CNT_point(c, (i + 1) % n);
      a += (static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y) / 2;
    }
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Start();  // the seeds are written by the kernel's own writer
  qxfuzz::MakeSeedsWhenAsked(MakeSeeds);
  const std::string path = qxfuzz::WriteInput("in.lp", data, size);
  LWQ_TExceptionModeScope mode(1);
  int rows = 0, columns = 0, trans = 0;
  bool lp = false;
  try {
    lp = LPREAD_dimensions(path.c_str(), &rows, &columns, &trans) == 1;
  } catch (LWQ_EKernelError e) {
    qxfuzz::Check(e == 4397, "a written file is refused as not LP");
  }
  qxfuzz::Check(gro_open_depth() == 0, "no file left open by the dimensions");
  if (!lp) return 0;
  qxfuzz::Check(rows >= 0 && columns >= 0 && trans >= 0 && trans <= columns + 1, "the header check bounds them");
  std::int64_t pixels = -1;
  if (LWQ_TBitmap* b = LPREAD_runs_by_name(path.c_str())) {
    qxfuzz::Check(b->firstRow == 0 && b->firstColumn == 0, "the runs start at the origin");
    qxfuzz::Check(b->lastRow <= std::max(rows, 1) - 1 && b->lastColumn <= std::max(columns, 1) - 1, "inside the file");
    pixels = LWQ_BitmapCount(b);
    LWQ_BitmapFree(&b);
  }
  qxfuzz::Check(gro_open_depth() == 0, "no file left open by the runs");
  for (const int lp_mode : {kLPREAD_Unlimited, kLPREAD_Contours}) {
    // Bitmaps of the unlimited mode are one bit a pixel beyond the run lists' range: not for
    // sizes the fuzzer's memory cannot hold.
    if (lp_mode == kLPREAD_Unlimited && static_cast<std::int64_t>(rows) * columns > (std::int64_t{1} << 26)) continue;
    OBJ* o = nullptr;
    try {
      o = LPREAD_load_object(nullptr, path.c_str(), 1, lp_mode);
    } catch (LWQ_EKernelError e) {
      qxfuzz::Check(e == 4397 || e == 4398, "a file the reader cannot take raises 4397 or 4398");
    } catch (const LWQ_TSystemException& e) {
      // The line-art read runs in exception mode 0.
      qxfuzz::Check(e.code == 4397 || e.code == 4398, "a file the reader cannot take raises 4397 or 4398");
    }
    qxfuzz::Check(gro_open_depth() == 0, "no file left open by the load");
    if (o && OBJ_is_cntobj(o) && pixels >= 0 && pixels < 1000000 && size >= kGRO_HeaderSize) {
      // The outlines in pixels: their area over the placement's.
      const LWQ_TMatrix m = LPREAD_placement(data);
      const double det = std::fabs(m.a * m.d - m.b * m.c);
      if (det > 1e-3 && det < 1e3)
        qxfuzz::Check(std::fabs(std::fabs(Area(o)) / det - static_cast<double>(pixels)) < 1e-2 * (1 + pixels),
                      "the traced outlines cover the set pixels");
    }
    if (o && lp_mode == kLPREAD_Unlimited && OBJ_is_combi(o)) {
      // The colours of a multi-colour file: each pixel of at most one colour, inside the file.
      std::int64_t covered = 0;
      for (OBJ* c = o->first_child; c; c = c->next) {
        if (!OBJ_is_bmpobj(c)) continue;
        const LWQ_TBitmap* b = reinterpret_cast<BMPOBJ*>(c)->bitmap;
        qxfuzz::Check(b->firstRow >= 0 && b->lastRow <= std::max(rows, 1) - 1 && b->firstColumn >= 0 &&
                          b->lastColumn <= std::max(columns, 1) - 1,
                      "a colour's runs lie inside the file");
        covered += LWQ_BitmapCount(b);
      }
      qxfuzz::Check(covered <= static_cast<std::int64_t>(rows) * columns, "the colours do not overlap");
    }
    if (o) OBJ_delete(&o);
  }
  return 0;
}
