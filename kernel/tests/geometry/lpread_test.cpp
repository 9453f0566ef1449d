// LP line-art input: the transition lines of bi-level files as runs, the placement by the
// header's sizes and orientation bits, the LP modes (bitmap objects, no size limit, traced
// contours, the CT image in their place), multi-colour files as groups of bitmap objects with a
// paint each, one-bit internal images, the document load, and damaged or cut files as kernel
// errors 4397 and 4398.
#include "geometry/lpread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "geometry/trace.h"
#include "model/paint.h"
#include "reuse/fdb.h"
#include "tools/solid.h"
#include "grs_test_util.h"
#include "gs_fill_util.h"
#include "kernel_test_util.h"
#include "libgro/ctlp.h"
#include "libgro/gro_ctable.h"
#include "libgro/grofio.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "document/settings.h"
#include "model/quor_docobj.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "placed_test_util.h"
#include "tcms_base.h"
#include "tools/contour.h"
#include "tools/ctlist.h"

namespace fs = std::filesystem;

namespace {

class LpRead : public OpenKernelTest {
 protected:
  LpRead() : OpenKernelTest("lpread") {}
};

// Writes the little-endian value of width bytes at the offset of a file.
void Patch(const std::string& path, std::streamoff at, uint32_t v, int width) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  for (int i = 0; i < width; ++i) f.put(static_cast<char>(v >> (8 * i)));
}

// The rows of a bitmap ('#' set) over its box.
std::vector<std::string> RowsOf(const LWQ_TBitmap* b) {
  std::vector<std::string> rows;
  for (int r = b->firstRow; r <= b->lastRow; ++r) {
    rows.emplace_back();
    for (int c = b->firstColumn; c <= b->lastColumn; ++c) rows.back() += LWQ_BitmapTestPixel(b, r, c) ? '#' : '.';
  }
  return rows;
}

const LWQ_TBitmap* BitmapOf(OBJ* o) { return reinterpret_cast<BMPOBJ*>(o)->bitmap; }
const LWQ_TMatrix& MatrixOf(OBJ* o) { return reinterpret_cast<BMPOBJ*>(o)->matrix; }

// The kernel error code fn raises (in exception mode 1): the line-art reads run in exception
// mode 0, so their errors come as the system-level exception, the others as the code itself.
int Raised(const std::function<void()>& fn) {
  LWQ_TExceptionModeScope mode(1);
  try {
    fn();
  } catch (const LWQ_TSystemException& e) {
    return e.code;
  } catch (LWQ_EKernelError e) {
    return e;
  }
  return 0;
}

// Sets the 16-bit FLAGS field of a written file.
void SetFlags(const std::string& path, uint16_t flags) { Patch(path, kGRO_hFLAGS, flags, 2); }

// The objects the loader announces while the scope lasts (the previous callback comes back).
std::vector<OBJ*>* gAnnounced = nullptr;
void Announce(OBJ* object) {
  if (gAnnounced) gAnnounced->push_back(object);
}
struct LoadCallbackScope {
  explicit LoadCallbackScope(std::vector<OBJ*>* into) : previous(IO_set_load_callback(&Announce)) { gAnnounced = into; }
  ~LoadCallbackScope() {
    IO_set_load_callback(previous);
    gAnnounced = nullptr;
  }
  IO_LOAD_CALLBACK previous;
};

TEST_F(LpRead, TransitionLinesBecomeRuns) {
  const std::vector<std::string> rows = {
      ".....####...........##########",  // runs 5-8 and 20-29: open to the end of the line
      "..............................", "#............................#",
      "##############################", "#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.",
  };
  const std::string path = WriteLp(Path("runs.lp"), rows);
  LWQ_TBitmap* b = LPREAD_runs_by_name(path.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, kLWQ_BitmapRuns);
  EXPECT_EQ(b->lastRow, 4);
  EXPECT_EQ(b->lastColumn, 29);
  EXPECT_EQ(RowsOf(b), rows);
  LWQ_BitmapFree(&b);
  int r = 0, c = 0, t = 0;
  EXPECT_EQ(LPREAD_dimensions(path.c_str(), &r, &c, &t), 1);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(c, 30);
  EXPECT_EQ(t, 30);  // the alternating row: 15 runs, 30 transitions
  EXPECT_EQ(LPREAD_dimensions(path.c_str(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(LPREAD_runs_by_name(Path("missing.lp").c_str()), nullptr);
  EXPECT_EQ(LPREAD_runs_by_name(nullptr), nullptr);
}

// The size question answers 1 with the sizes, 0 for any file that gives none (nothing raised);
// the runs of a file trace into the contour object of their outlines.
TEST_F(LpRead, SizesAreAnsweredAndRunsTraceToContours) {
  const std::string path = WriteLp(Path("ring.lp"), {"######", "#....#", "#....#", "######"});
  int r = 0, c = 0, t = 0;
  EXPECT_EQ(LP_read_size(path.c_str(), &r, &c, &t), 1);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(c, 6);
  EXPECT_EQ(t, 4);
  std::ofstream(Path("text.lp")) << std::string(700, 'x');
  for (const std::string& bad : std::vector<std::string>{Path("missing.lp"), Path("text.lp"), folder.string()}) {
    SCOPED_TRACE(bad);
    r = -1;
    EXPECT_EQ(LP_read_size(bad.c_str(), &r, nullptr, nullptr), 0);
    EXPECT_EQ(r, -1);
  }
  EXPECT_EQ(LP_read_size(nullptr, nullptr, nullptr, nullptr), 0);
  LWQ_TBitmap* runs = LPREAD_runs_by_name(path.c_str());
  ASSERT_NE(runs, nullptr);
  LWQ_TMatrix m;
  m.a = 0.5;
  OBJ* traced = LP_runs_to_contours(runs, &m);
  ASSERT_NE(traced, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(traced));
  EXPECT_EQ(CNTOBJ_contour_count(traced), 2);  // the ring and its hole
  OBJ_delete(&traced);
  LWQ_BitmapFree(&runs);
}

// Files that cannot be opened give 4398, files that are not LP or whose header the library's
// check refuses 4397, from every entry; nothing is left open.
TEST_F(LpRead, DamagedAndCutFilesGiveKernelErrors) {
  const std::string good = WriteLp(Path("good.lp"), {"..##..", "##..##", "..##.."});
  const auto size = static_cast<std::uintmax_t>(fs::file_size(good));
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    // The codes of LPREAD_dimensions and of LPREAD_load_object (which takes a file that is no
    // native raster as an image file: 4398 when it is none).
    int dimensions, load;
  };
  const std::vector<Case> cases = {
      {"TRANS beyond the row", [](const std::string& p) { Patch(p, kGRO_hTRANS, 1000, 4); }, 4397, 4397},
      {"negative TRANS", [](const std::string& p) { Patch(p, kGRO_hTRANS, 0x80000000u, 4); }, 4397, 4397},
      {"huge column count", [](const std::string& p) { Patch(p, kGRO_hNCOLS, 0x7FFFFFFF, 4); }, 4397, 4397},
      {"negative rows", [](const std::string& p) { Patch(p, kGRO_hNROWS, 0xFFFFFFF0u, 4); }, 4397, 4397},
      {"rows beyond the data", [](const std::string& p) { Patch(p, kGRO_hNROWS, 0x7FFFFFFF, 4); }, 4397, 4397},
      {"cut in the data", [&](const std::string& p) { fs::resize_file(p, size - 3); }, 4397, 4397},
      {"cut in the header", [](const std::string& p) { fs::resize_file(p, 100); }, 4397, 4397},
      {"not a raster", [](const std::string& p) { std::ofstream(p) << std::string(600, 'x'); }, 4397, 4398},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("damaged.lp");
    fs::copy_file(good, path, fs::copy_options::overwrite_existing);
    c.damage(path);
    int rows = 0;
    EXPECT_EQ(Raised([&] { LPREAD_dimensions(path.c_str(), &rows, nullptr, nullptr); }), c.dimensions);
    EXPECT_EQ(LPREAD_runs_by_name(path.c_str()), nullptr);
    EXPECT_EQ(Raised([&] {
                LWQ_TMatrix m;
                OBJ* o = LPREAD_load_object(&m, path.c_str(), 1, kLPREAD_Unlimited);
                if (o) OBJ_delete(&o);
              }),
              c.load);
    EXPECT_EQ(gro_open_depth(), 0);
  }
  EXPECT_EQ(Raised([&] { LPREAD_dimensions(Path("missing.lp").c_str(), nullptr, nullptr, nullptr); }), 4398);
  EXPECT_EQ(Raised([&] { LPREAD_dimensions(folder.c_str(), nullptr, nullptr, nullptr); }), 4398);
  EXPECT_EQ(Raised([&] { LPREAD_load_document(Path("missing.lp").c_str()); }), 4398);
  std::ofstream(Path("text.lp")) << std::string(700, 'x');
  EXPECT_EQ(Raised([&] { LPREAD_load_document(Path("text.lp").c_str()); }), 4397);
  EXPECT_EQ(IO_load_depth(), 0);
}

// The placement: pixels of HSIZE / NCOLS by VSIZE / NROWS (in GUPI units, as millimetres),
// mirrored by 0x4000, turned by 0x1000 (the pixel sizes exchanged) and by 0x2000, then the
// caller's matrix, which receives it.
TEST_F(LpRead, PlacementFollowsTheOrientationBits) {
  // 4 columns by 2 rows, 10 units a pixel at 254 units per inch: 1 mm a pixel; one set pixel
  // at row 0, column 0.
  const std::string path = WriteLp(Path("flags.lp"), {"#...", "...."});
  struct Case {
    uint16_t flags;
    LWQ_FPoint first;  // where the pixel's corner (0, 0) lands
    LWQ_FPoint last;   // and its corner (1, 1)
  };
  const std::vector<Case> cases = {
      {0x0000, {0, 0}, {1, 1}},   {0x4000, {4, 0}, {3, 1}},  // mirrored about the width
      {0x2000, {4, 2}, {3, 1}},                              // turned by 180 degrees
      {0x1000, {0, 2}, {2, 1.5}},                            // turned: 2 mm by 0.5 mm pixels (HSIZE over the rows)
      {0x5000, {0, 0}, {2, 0.5}},                            // mirrored, then turned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    SetFlags(path, c.flags);
    LWQ_TMatrix m;
    m.tx = 100;
    m.ty = 50;
    OBJ* o = LPREAD_load_object(&m, path.c_str(), 0, kLPREAD_Unlimited);
    ASSERT_NE(o, nullptr) << gMessages;
    ASSERT_TRUE(OBJ_is_bmpobj(o));
    double x = 0, y = 0;
    LWQ_MatrixApply(&MatrixOf(o), 0, 0, &x, &y);
    EXPECT_NEAR(x, 100 + c.first.x, 1e-9);
    EXPECT_NEAR(y, 50 + c.first.y, 1e-9);
    LWQ_MatrixApply(&MatrixOf(o), 1, 1, &x, &y);
    EXPECT_NEAR(x, 100 + c.last.x, 1e-9);
    EXPECT_NEAR(y, 50 + c.last.y, 1e-9);
    EXPECT_TRUE(LWQ_MatrixEqual(&m, &MatrixOf(o)));
    OBJ_delete(&o);
  }
  // 0x1000 exchanges the divisors: HSIZE over the rows, VSIZE over the columns.
  unsigned char header[kGRO_HeaderSize] = {};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(kGRO_hHSIZE, 60);  // 6 mm over 2 rows: 3 mm
  put32(kGRO_hVSIZE, 20);  // 2 mm over 4 columns: 0.5 mm
  header[kGRO_hFLAGS] = 0x00;
  header[kGRO_hFLAGS + 1] = 0x10;
  const LWQ_TMatrix p = LPREAD_placement(header);
  double x = 0, y = 0;
  LWQ_MatrixApply(&p, 4, 0, &x, &y);  // the top-right corner of the file's pixels
  EXPECT_NEAR(x, 0, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
  LWQ_MatrixApply(&p, 0, 2, &x, &y);
  EXPECT_NEAR(x, 6, 1e-9);
  EXPECT_NEAR(y, 2, 1e-9);
}

// Traced in mode 2 and filled back by Ghostscript, a file gives its pixels where its placement
// puts them, for every combination of the orientation bits.
TEST_F(LpRead, TracedFilesFillBackToTheirPlacedPixelsInGhostscript) {
  if (!GhostscriptAvailable()) GTEST_SKIP() << "Ghostscript is not installed";
  const int n = 11;  // square: 1 mm pixels in both orientations
  std::mt19937 random(39122);
  std::vector<std::string> rows(n, std::string(n, '.'));
  for (auto& r : rows)
    for (char& c : r) c = random() % 100 < 40 ? '#' : '.';
  const std::string path = WriteLp(Path("placed.lp"), rows);
  for (const uint16_t flags : {0x0000, 0x1000, 0x2000, 0x4000, 0x3000, 0x5000, 0x6000, 0x7000}) {
    SCOPED_TRACE(flags);
    SetFlags(path, flags);
    unsigned char header[kGRO_HeaderSize] = {};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
    const LWQ_TMatrix placement = LPREAD_placement(header);
    std::vector<std::string> expected(n, std::string(n, '.'));
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        if (rows[static_cast<size_t>(r)][static_cast<size_t>(c)] != '#') continue;
        double x = 0, y = 0;
        LWQ_MatrixApply(&placement, c + 0.5, r + 0.5, &x, &y);
        ASSERT_TRUE(x > 0 && x < n && y > 0 && y < n) << x << "," << y;
        expected[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
      }
    OBJ* traced = LPREAD_load_object(nullptr, path.c_str(), 1, kLPREAD_Contours);
    ASSERT_NE(traced, nullptr);
    ASSERT_TRUE(OBJ_is_cntobj(traced));
    const std::vector<std::vector<LWQ_FPoint>> polygons = ContourPolygons(traced);
    OBJ_delete(&traced);
    for (const char* rule : {"fill", "eofill"})
      EXPECT_EQ(GhostscriptFill(polygons, n, n, rule, Path("placed_" + std::to_string(flags) + rule)), expected)
          << rule;
  }
}

TEST_F(LpRead, ModesGiveBitmapsContoursOrTheCtImage) {
  const std::vector<std::string> rows = {"......", ".##.#.", ".#..#.", "......"};
  const std::string path = WriteLp(Path("modes.lp"), rows);
  // Mode 1: a bitmap object of the pixels.
  OBJ* bitmap = LPREAD_load_object(nullptr, path.c_str(), 1, kLPREAD_Unlimited);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(OBJ_is_bmpobj(bitmap));
  EXPECT_EQ(RowsOf(BitmapOf(bitmap)), rows);
  OBJ_delete(&bitmap);
  // Mode 2: the traced outlines (the longer outline where pixels touch at a corner), their
  // area the ink pixels.
  OBJ* traced = LPREAD_load_object(nullptr, path.c_str(), 1, kLPREAD_Contours);
  ASSERT_NE(traced, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(traced));
  EXPECT_EQ(CNTOBJ_contour_count(traced), 2);
  double area = 0;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, traced);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    const int n = CNT_count(c);
    for (int i = 0; i < n; ++i) {
      const LWQ_FPoint p = CNT_point(c, i), q = CNT_point(c, (i + 1) % n);
      area += (static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y) / 2;
    }
  }
  EXPECT_NEAR(area, 5, 1e-6);
  OBJ_delete(&traced);
  // Mode 0 in a document of format level 400 or more: the CT image.
  OBJ* doc = KRN_current_document();
  const int kind = DOC_get_file_type(doc);
  struct RestoreKind {
    OBJ* doc;
    int kind;
    ~RestoreKind() { DOC_set_file_type(doc, kind); }
  } restore{doc, kind};
  DOC_set_file_type(doc, 17);
  ASSERT_EQ(IO_format_level(), 500);
  OBJ* ct = LPREAD_load_object(nullptr, path.c_str(), 1, kLPREAD_Bitmaps);
  ASSERT_NE(ct, nullptr);
  EXPECT_TRUE(OBJ_is_ctobj(ct));
  OBJ_delete(&ct);
  // In a document of the older format (level 320) mode 0 gives the bitmap object, whatever the
  // kernel's own output version.
  DOC_set_file_type(doc, 2);
  ASSERT_EQ(IO_format_level(), 320);
  ASSERT_GE(IO_get_grs_version(), 400);
  OBJ* old = LPREAD_load_object(nullptr, path.c_str(), 1, kLPREAD_Bitmaps);
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(OBJ_is_bmpobj(old));
  EXPECT_EQ(RowsOf(BitmapOf(old)), rows);
  OBJ_delete(&old);
}

// 70000 rows are too many for line art in modes 0 and 2 (the CT image, with the information
// message), not in mode 1.
TEST_F(LpRead, TallFilesAreCtImagesUnlessUnlimited) {
  const std::string path = Path("tall.lp");
  ASSERT_EQ(ct_lp_openw(path.c_str(), 8, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254}, {"VSIZE", 700000}, {"HSIZE", 80}, {"NROWS", 70000}, {"NCOLS", 8}})
    gro_set_header_key(key, value);
  for (int r = 0; r < 70000; ++r) {
    const uint8_t line = r % 1000 == 0 ? 0xF0 : 0x00;
    ASSERT_EQ(ct_lp_write_line(&line, 1), 0);
  }
  ASSERT_EQ(ct_lp_close(), 0);
  for (const int mode : {kLPREAD_Contours, kLPREAD_Bitmaps}) {
    gMessages.clear();
    std::vector<OBJ*> announced;
    const LoadCallbackScope callback(&announced);
    OBJ* o = LPREAD_load_object(nullptr, path.c_str(), 1, mode);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(OBJ_is_ctobj(o));
    if (mode == kLPREAD_Contours) {
      EXPECT_EQ(Count(gMessages, "INFO-LP TOO HIGH " + path), 1) << gMessages;
      // The CT image in place of the line art is announced as the line art would be.
      EXPECT_EQ(announced, std::vector<OBJ*>{o});
    }
    OBJ_delete(&o);
  }
  OBJ* o = LPREAD_load_object(nullptr, path.c_str(), 1, kLPREAD_Unlimited);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(OBJ_is_bmpobj(o));
  EXPECT_EQ(LWQ_BitmapCount(BitmapOf(o)), 70 * 4);
  EXPECT_EQ(BitmapOf(o)->lastRow, 69999);
  EXPECT_TRUE(LWQ_BitmapTestPixel(BitmapOf(o), 69000, 3));
  EXPECT_FALSE(LWQ_BitmapTestPixel(BitmapOf(o), 69001, 3));
  OBJ_delete(&o);
}

// A three-colour file: a group of three bitmap objects, the last colour first, each filled with
// a paint of its own from the paint table.
TEST_F(LpRead, MultiColourFilesGiveAGroupOfBitmapsInReverseColourOrder) {
  const std::string path = Path("three.lp");
  ASSERT_EQ(ct_lp_openw(path.c_str(), 6, 8, -3, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254}, {"VSIZE", 20}, {"HSIZE", 60}, {"NROWS", 2}, {"NCOLS", 6}, {"LEVEL", 1}, {"COLORS", 3}})
    gro_set_header_key(key, value);
  ASSERT_EQ(gro_ct_new_table(3, 1, 1), 1);
  const uint8_t first[] = {0, 0, 1, 1, 2, 2}, second[] = {2, 1, 1, 0, 0, 0};
  ASSERT_EQ(ct_lp_write_line(first, 6), 0);
  ASSERT_EQ(ct_lp_write_line(second, 6), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  for (const int mode : {kLPREAD_Unlimited, kLPREAD_Contours}) {
    SCOPED_TRACE(mode);
    OBJ* group = LPREAD_load_object(nullptr, path.c_str(), 1, mode);
    ASSERT_NE(group, nullptr) << gMessages;
    ASSERT_TRUE(OBJ_is_combi(group));
    std::vector<OBJ*> children;
    for (OBJ* c = group->first_child; c; c = c->next) children.push_back(c);
    ASSERT_EQ(children.size(), 3u);
    const std::vector<std::vector<std::string>> expected = {
        {"....##", "#....."}, {"..##..", ".##..."}, {"##....", "...###"}};  // colours 2, 1, 0
    std::vector<const void*> paints;
    for (size_t i = 0; i < 3; ++i) {
      ATTR* a = OBJ_get_attributes(children[i]);
      ASSERT_NE(a, nullptr);
      EXPECT_TRUE(ATTR_is_fillpaint(a));
      paints.push_back(a);
      if (mode == kLPREAD_Unlimited) {
        ASSERT_TRUE(OBJ_is_bmpobj(children[i]));
        EXPECT_EQ(RowsOf(BitmapOf(children[i])), expected[i]) << i;
      } else {
        ASSERT_TRUE(OBJ_is_cntobj(children[i]));
      }
    }
    EXPECT_NE(paints[0], paints[1]);
    OBJ_delete(&group);
  }
}

TEST_F(LpRead, OneBitImagesBecomeBitmapObjects) {
  ICT_Image* image = ICT_new(20, 30, 254, 2, 3, 0, 1, nullptr, 0, 0);
  ASSERT_NE(image, nullptr);
  const uint8_t rows[2] = {0xA0, 0x40};  // "#.#" and ".#."
  for (int r = 0; r < 2; ++r) ASSERT_TRUE(ICT_put_bit_line(image, &rows[r], r, 1, 0));
  LWQ_TMatrix shift;
  shift.tx = 7;
  OBJ* o = LPREAD_bitmap_from_image(image, &shift);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(RowsOf(BitmapOf(o)), (std::vector<std::string>{"#.#", ".#."}));
  EXPECT_NEAR(MatrixOf(o).a, 1.0, 1e-9);  // 3 mm over 3 columns
  EXPECT_NEAR(MatrixOf(o).d, 1.0, 1e-9);
  EXPECT_NEAR(MatrixOf(o).tx, 7.0, 1e-9);
  OBJ_delete(&o);
  ICT_delete(&image);
  ICT_Image* grey = ICT_new(20, 30, 254, 2, 3, 0, 8, nullptr, 1, 0);
  EXPECT_EQ(LPREAD_bitmap_from_image(grey, nullptr), nullptr);
  ICT_delete(&grey);
  EXPECT_EQ(LPREAD_bitmap_from_image(nullptr, nullptr), nullptr);
}

// The document load: the page takes the file's size, the content its object.
TEST_F(LpRead, FilesLoadAsDocuments) {
  const std::string path = WriteLp(Path("doc.lp"), {"####", "#..#", "####"});
  // The load options are the process's: they go back to what they were at the end.
  struct Restore {
    int lp = IO_get_lp_mode(), obj = IO_get_obj_mode();
    ~Restore() {
      IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &lp);
      IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &obj);
    }
  } restore;
  const int mode = kLPREAD_Unlimited;
  ASSERT_EQ(IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &mode), 0);
  EXPECT_EQ(LPREAD_load_document(path.c_str()), 1) << gMessages;
  OBJ* layer = Layer();
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->first_child, nullptr);
  EXPECT_TRUE(OBJ_is_bmpobj(layer->first_child));
  double h = 0, v = 0;
  PAGE_get_size(DOC_get_current_page(KRN_current_document()), &h, &v);
  EXPECT_EQ(IO_get_obj_mode(), 0);
  EXPECT_NEAR(h, 4, 1e-6);
  EXPECT_NEAR(v, 3, 1e-6);
  // Traced, in object mode 2: a group of the page's outline and the traced line art.
  Fresh(210, 297);
  const int traced = kLPREAD_Contours, objects = 2;
  ASSERT_EQ(IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &traced), 0);
  ASSERT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &objects), 0);
  // The loaders' names of the two settings read the same options.
  EXPECT_EQ(IO_lp_mode(), traced);
  EXPECT_EQ(IO_obj_mode(), objects);
  EXPECT_EQ(LPREAD_load_document(path.c_str()), 1) << gMessages;
  OBJ* group = Layer()->first_child;
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(OBJ_is_combi(group));
  OBJ* page = group->first_child;
  ASSERT_TRUE(page && OBJ_is_cntobj(page));
  ASSERT_EQ(CNTOBJ_contour_count(page), 1);
  // (0, height), (0, 0), (width, 0), (width, height), closed: stored from its second point on,
  // as closed contours begin at their last stored point.
  const std::vector<std::pair<float, float>> corners = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
  for (size_t i = 0; i < corners.size(); ++i) {
    EXPECT_FLOAT_EQ(CNT_point(page->first_child, static_cast<int>(i)).x, corners[i].first);
    EXPECT_FLOAT_EQ(CNT_point(page->first_child, static_cast<int>(i)).y, corners[i].second);
  }
  ASSERT_NE(page->next, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(page->next));
  EXPECT_EQ(CNTOBJ_contour_count(page->next), 2);  // the frame and its hole
}

// ---------------------------------------------------------------- sequential colour runs

// A multi-colour file of one palette index a pixel ('0' to '9'), with a colour table of as many
// colours and, when given, per colour its (ink, percent) pairs over the table's inks.
std::string WriteColours(const std::string& path, const std::vector<std::string>& rows, int colours,
                         const std::vector<std::vector<GRO_InkShare>>& shares = {}, int inks = 1) {
  const int columns = static_cast<int>(rows[0].size());
  EXPECT_EQ(ct_lp_openw(path.c_str(), columns, 8, -colours, 0), 1);
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, int32_t>>{{"GUPI", 254},
                                                    {"VSIZE", 10 * static_cast<int32_t>(rows.size())},
                                                    {"HSIZE", 10 * columns},
                                                    {"NROWS", static_cast<int32_t>(rows.size())},
                                                    {"NCOLS", columns},
                                                    {"LEVEL", 1},
                                                    {"COLORS", colours}})
    gro_set_header_key(key, value);
  EXPECT_EQ(gro_ct_new_table(colours, 0, inks), 1);
  for (int i = 0; i < inks && !shares.empty(); ++i)
    EXPECT_EQ(gro_ct_define_ink(i, kGRO_InkProcess, i + 1, nullptr, 1, -1, 0, 0), 0);
  for (size_t c = 0; c < shares.size(); ++c) {
    if (shares[c].empty()) continue;
    EXPECT_EQ(gro_ct_define_colour(static_cast<int32_t>(c), shares[c].data(), static_cast<int32_t>(shares[c].size())),
              1);
  }
  for (const std::string& r : rows) {
    std::vector<uint8_t> line;
    for (char ch : r) line.push_back(static_cast<uint8_t>(ch - '0'));
    EXPECT_EQ(ct_lp_write_line(line.data(), columns), 0);
  }
  EXPECT_EQ(ct_lp_close(), 0);
  return path;
}

// The pixels of one colour ('#') of rows of palette indexes.
std::vector<std::string> ColourPixels(const std::vector<std::string>& rows, int colour) {
  std::vector<std::string> out;
  for (const std::string& r : rows) {
    out.emplace_back();
    for (char ch : r) out.back() += ch - '0' == colour ? '#' : '.';
  }
  return out;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
uint32_t HeaderLong(const std::string& bytes, int at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// The runs of each colour read through the sequential run reader, by LPREAD_sequential_runs
// and by the load, against the pixels written, for seeded images of 2 to 9 colours (palette
// rows of 1, 2, 4 and 8 bits in the library); every colour a bitmap object of its own, the last
// colour first.
TEST_F(LpRead, SequentialColourRunsGiveEachColourItsPixels) {
  std::mt19937 random(68);
  for (const int colours : {2, 3, 4, 5, 9}) {
    SCOPED_TRACE(colours);
    std::vector<std::string> rows(17, std::string(29, '0'));
    for (std::string& r : rows)
      for (char& ch : r) ch = static_cast<char>('0' + random() % static_cast<unsigned>(colours));
    rows[3] = std::string(29, static_cast<char>('0' + colours - 1));  // one run over the whole line
    const std::string path = WriteColours(Path("seq.lp"), rows, colours);
    // One colour at a time from the file's data.
    const std::string bytes = ReadBytes(path);
    for (int c = 0; c < colours; ++c) {
      FDB_FILE* f = fdb_open_read("SEQUENTIAL", path.c_str(), nullptr, nullptr);
      ASSERT_NE(f, nullptr);
      ASSERT_GE(FPUTP(f, HeaderLong(bytes, kGRO_hDataOffset)), 0);
      LWQ_TBitmap* b = LPREAD_sequential_runs(f, reinterpret_cast<const unsigned char*>(bytes.data()), c);
      fdb_close(f);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(RowsOf(b), ColourPixels(rows, c)) << c;
      LWQ_BitmapFree(&b);
    }
    EXPECT_EQ(LPREAD_sequential_runs(nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), 0), nullptr);
    // The load: a group of the colours' bitmap objects, the last colour first.
    OBJ* group = LPREAD_load_object(nullptr, path.c_str(), 0, kLPREAD_Unlimited);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(OBJ_is_combi(group));
    int c = colours - 1;
    for (OBJ* o = group->first_child; o; o = o->next, --c) {
      ASSERT_TRUE(OBJ_is_bmpobj(o));
      EXPECT_EQ(RowsOf(BitmapOf(o)), ColourPixels(rows, c)) << c;
    }
    EXPECT_EQ(c, -1);
    OBJ_delete(&group);
    EXPECT_EQ(gro_open_depth(), 0);
  }
}

// The colour table gives each colour a SOLID paint of its inks' tints; a colour the table does
// not name takes the default paint (an empty SOLID).
TEST_F(LpRead, ColourTablesGiveEachColourItsInkTints) {
  const std::vector<std::string> rows = {"0011223", "3322110"};
  const std::vector<std::vector<GRO_InkShare>> shares = {{}, {{0, 50}}, {{0, 20}, {1, 100}}};
  const std::string path = WriteColours(Path("inks.lp"), rows, 4, shares, 2);
  OBJ* group = LPREAD_load_object(nullptr, path.c_str(), 1, kLPREAD_Unlimited);
  ASSERT_NE(group, nullptr);
  std::vector<OBJ*> children;
  for (OBJ* o = group->first_child; o; o = o->next) children.push_back(o);
  ASSERT_EQ(children.size(), 4u);
  // Children 3 - c: the ink counts and tints of colours 0 to 3.
  const std::vector<std::vector<double>> tints = {{}, {0.5}, {0.2, 1.0}, {}};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    ATTR* a = OBJ_get_attributes(children[static_cast<size_t>(3 - c)]);
    ASSERT_NE(a, nullptr);
    PAINT* solid = PAI_handle_solid(ATTR_get_paint_ref(a)->paint);
    ASSERT_NE(solid, nullptr);
    ASSERT_EQ(SOLID_ink_count(solid), static_cast<int>(tints[static_cast<size_t>(c)].size()));
    for (int i = 0; i < SOLID_ink_count(solid); ++i)
      EXPECT_NEAR(SOLID_entry(solid, i)->tint, tints[static_cast<size_t>(c)][static_cast<size_t>(i)], 1e-6);
    EXPECT_EQ(RowsOf(BitmapOf(children[static_cast<size_t>(3 - c)])), ColourPixels(rows, c));
  }
  OBJ_delete(&group);
  // The tables of the load are freed at its end; none is selected.
  EXPECT_EQ(LPREAD_selected_paint(), nullptr);
  EXPECT_EQ(LPREAD_default_paint(), nullptr);
}

// A repeat record gives the line before again; the end record ends the data: every later line
// is empty.
TEST_F(LpRead, RepeatAndEndRecordsOfSequentialRuns) {
  // Rows of three runs with colours 1, 2 and 3: records of 9 bytes each (a length, three
  // distance and colour pairs, the end 00 00).
  const std::vector<std::string> rows = {"11122233", "11122233", "33111222", "12312312"};
  const std::string path = WriteColours(Path("repeat.lp"), rows, 4);
  std::string bytes = ReadBytes(path);
  const uint32_t data = HeaderLong(bytes, kGRO_hDataOffset);
  ASSERT_EQ(static_cast<uint8_t>(bytes[data]), 8u);
  ASSERT_EQ(static_cast<uint8_t>(bytes[data + 9]), 8u);
  // Row 1: repeat the row before once, then two repeats of none (skipped).
  bytes.replace(data + 9, 9, std::string("\x00\x01\x01\x00\x01\x00\x00\x01\x00", 9));
  // Row 3: the end of the data, then bytes no reader may take.
  const uint32_t third = data + 18;
  ASSERT_EQ(static_cast<uint8_t>(bytes[third]), 8u);
  const uint32_t fourth = third + 9;
  bytes.replace(fourth, 2, std::string("\x00\x00", 2));
  bytes[fourth + 2] = static_cast<char>(0xFF);
  WriteBytes(path, bytes);
  OBJ* group = LPREAD_load_object(nullptr, path.c_str(), 0, kLPREAD_Unlimited);
  ASSERT_NE(group, nullptr);
  std::vector<std::string> expected = rows;
  expected[3] = "........";
  int c = 3;
  for (OBJ* o = group->first_child; o; o = o->next, --c) {
    std::vector<std::string> want = ColourPixels(expected, c);
    want[3] = "........";
    EXPECT_EQ(RowsOf(BitmapOf(o)), want) << c;
  }
  OBJ_delete(&group);
}

// Damaged multi-colour files raise 4397 (the header refused) or 4398 (lines that cannot be
// read), leave nothing open and no paints selected.
TEST_F(LpRead, DamagedSequentialFilesGiveKernelErrors) {
  const std::vector<std::string> rows = {"11122233", "33111222", "12312312"};
  const std::string good = WriteColours(Path("good-colours.lp"), rows, 4);
  const std::string bytes = ReadBytes(good);
  const uint32_t data = HeaderLong(bytes, kGRO_hDataOffset);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    int code;
  };
  const std::vector<Case> cases = {
      {"a record longer than its pairs take", [&](std::string& b) { b[data] = 0x7F; }, 4398},
      {"more pairs than TRANS", [](std::string& b) { b[kGRO_hTRANS] = 2; }, 4398},
      {"a broken escape",
       [&](std::string& b) {
         b[data + 1] = 0;
         b[data + 2] = 5;
       },
       4398},
      {"a repeat with no row before", [&](std::string& b) { b.replace(data, 3, std::string("\x00\x01\x01", 3)); },
       4398},
      {"a control byte that is neither end nor repeat",
       [&](std::string& b) { b.replace(data, 2, std::string("\x00\x07", 2)); }, 4398},
      {"too many colours", [](std::string& b) { b[kGRO_hCOLORS + 2] = 1; }, 4397},
      {"no colours", [](std::string& b) { b.replace(kGRO_hCOLORS, 4, std::string(4, '\0')); }, 4397},
      {"cut in the data", [&](std::string& b) { b.resize(data + 12); }, 4397},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    c.damage(damaged);
    const std::string path = Path("damaged-colours.lp");
    WriteBytes(path, damaged);
    for (const int mode : {kLPREAD_Unlimited, kLPREAD_Contours}) {
      const int code = Raised([&] {
        OBJ* o = LPREAD_load_object(nullptr, path.c_str(), 1, mode);
        if (o) OBJ_delete(&o);
      });
      EXPECT_TRUE(code == 4397 || code == 4398) << code;
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(gro_open_depth(), 0);
      EXPECT_EQ(LPREAD_selected_paint(), nullptr);
    }
  }
}

// The loader announces the objects it makes of a file to the installed load callback: the
// bitmap object of a transition file (the traced contour object in mode 2), the CT image of a
// file too tall for line art, the bitmap object of a one-bit image file; not the CT image of
// mode 0 in a document of the newer format, nor a multi-colour group. The objects stay the
// loader's results; without a callback nothing is announced.
TEST_F(LpRead, LoadedObjectsAreAnnouncedToTheLoadCallback) {
  const std::vector<std::string> rows = {"......", ".##.#.", ".#..#.", "......"};
  const std::string lp = WriteLp(Path("announce.lp"), rows);
  OBJ* doc = KRN_current_document();
  struct RestoreKind {
    OBJ* doc;
    int kind;
    ~RestoreKind() { DOC_set_file_type(doc, kind); }
  } restore{doc, DOC_get_file_type(doc)};
  std::vector<OBJ*> announced;
  const LoadCallbackScope callback(&announced);
  EXPECT_EQ(IO_set_load_callback(&Announce), &Announce);  // answers the previous one
  DOC_set_file_type(doc, 2);                              // level 320: line art in mode 0
  struct Case {
    int mode;
    bool contours;
  };
  for (const Case c : {Case{kLPREAD_Bitmaps, false}, Case{kLPREAD_Unlimited, false}, Case{kLPREAD_Contours, true}}) {
    announced.clear();
    OBJ* o = LPREAD_load_object(nullptr, lp.c_str(), 1, c.mode);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(c.contours ? OBJ_is_cntobj(o) : OBJ_is_bmpobj(o), true) << c.mode;
    EXPECT_EQ(announced, std::vector<OBJ*>{o}) << c.mode;
    OBJ_delete(&o);
  }
  // The newer format's CT image in mode 0 is not announced.
  DOC_set_file_type(doc, 17);
  announced.clear();
  OBJ* ct = LPREAD_load_object(nullptr, lp.c_str(), 1, kLPREAD_Bitmaps);
  ASSERT_NE(ct, nullptr);
  EXPECT_TRUE(OBJ_is_ctobj(ct));
  EXPECT_TRUE(announced.empty());
  OBJ_delete(&ct);
  // A multi-colour file gives its group unannounced.
  const std::string colours = WriteColours(Path("announce_colours.lp"), {"0120", "2100"}, 3);
  announced.clear();
  OBJ* group = LPREAD_load_object(nullptr, colours.c_str(), 1, kLPREAD_Unlimited);
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(OBJ_is_combi(group));
  EXPECT_TRUE(announced.empty());
  OBJ_delete(&group);
  // Removed: nothing is announced.
  EXPECT_EQ(IO_set_load_callback(nullptr), &Announce);
  DOC_set_file_type(doc, 2);
  OBJ* quiet = LPREAD_load_object(nullptr, lp.c_str(), 1, kLPREAD_Bitmaps);
  ASSERT_NE(quiet, nullptr);
  EXPECT_TRUE(announced.empty());
  OBJ_delete(&quiet);
  IO_announce_object(nullptr);  // nothing to announce
  IO_set_load_callback(&Announce);
  IO_announce_object(nullptr);
  EXPECT_TRUE(announced.empty());
}

// ---------------------------------------------------------------- the loads as one table

// The signed area of the contours of a contour object.
double ContourArea(OBJ* contours) {
  double area = 0;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, contours);
  OBJ* c = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    const int n = CNT_count(c);
    for (int i = 0; i < n; ++i) {
      const LWQ_FPoint p = CNT_point(c, i), q = CNT_point(c, (i + 1) % n);
      area += (static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y) / 2;
    }
  }
  return area;
}

// Files written by the kernel's own LP writer, loaded by layout (transition lines, sequential
// colour runs of 1 to 3 colours with ink tints, a pair naming an ink outside the ink table, no
// colour table read), orientation bit and LP mode: each object's pixels are the runs written
// (bitmaps compared pixel by pixel, traced outlines by their area in pixels), placed by the
// header's placement, each colour filled with the SOLID of its tints from the paint table and
// marked used, the last colour first; damaged and missing files raise 4397 and 4398.
TEST_F(LpRead, LoadsByLayoutColoursFlagsAndMode) {
  OBJ* doc = KRN_current_document();
  struct RestoreKind {
    OBJ* doc;
    int kind;
    ~RestoreKind() { DOC_set_file_type(doc, kind); }
  } restore{doc, DOC_get_file_type(doc)};
  DOC_set_file_type(doc, 2);  // format level 320: line art in mode 0
  ASSERT_EQ(IO_format_level(), 320);
  // Ink i of a table is the process ink of code i + 1: Y, M, C, K.
  const char* const kInkNames[] = {"Y", "M", "C", "K"};
  struct Tint {
    int ink;
    double tint;
  };
  struct Case {
    const char* what;
    int layout;                                     // 0 transition lines (rows of '#'), 1 colour runs (digits)
    std::vector<std::string> rows;                  // as written
    int colours;                                    // layout 1: palette colours
    std::vector<std::vector<GRO_InkShare>> shares;  // layout 1: (ink, percent) pairs per colour
    int inks;                                       // layout 1: inks the table holds
    int defined_inks;                               // of those, defined (the ink table's extent)
    int with_colours;
    uint16_t flags;
    int mode;
    std::vector<std::vector<Tint>> tints;  // per colour, the inks and tints of its SOLID
  };
  const std::vector<std::string> art = {".##..#", "#.##..", "...###"};
  const std::vector<Case> cases = {
      {"lines, mode 0", 0, art, 0, {}, 0, 0, 1, 0x0000, kLPREAD_Bitmaps, {}},
      {"lines, mirrored, mode 1", 0, art, 0, {}, 0, 0, 1, 0x4000, kLPREAD_Unlimited, {}},
      {"lines, turned, mode 1", 0, art, 0, {}, 0, 0, 1, 0x1000, kLPREAD_Unlimited, {}},
      {"lines, turned by 180, traced", 0, art, 0, {}, 0, 0, 1, 0x2000, kLPREAD_Contours, {}},
      {"lines, every bit, traced", 0, art, 0, {}, 0, 0, 1, 0x7000, kLPREAD_Contours, {}},
      {"one colour", 1, {"000000", "000000"}, 1, {{{0, 100}}}, 1, 1, 1, 0x0000, kLPREAD_Unlimited, {{{0, 1.0}}}},
      {"two colours, mirrored, mode 0",
       1,
       {"001110", "110001", "000111"},
       2,
       {{{0, 25}}, {{1, 60}}},
       2,
       2,
       1,
       0x4000,
       kLPREAD_Bitmaps,
       {{{0, 0.25}}, {{1, 0.6}}}},
      {"three colours, two inks each, turned, mode 1",
       1,
       {"012012", "222111", "000012"},
       3,
       {{{0, 10}, {1, 90}}, {{1, 50}, {2, 50}}, {{0, 100}, {2, 30}}},
       3,
       3,
       1,
       0x1000,
       kLPREAD_Unlimited,
       {{{0, 0.1}, {1, 0.9}}, {{1, 0.5}, {2, 0.5}}, {{0, 1.0}, {2, 0.3}}}},
      {"three colours, traced",
       1,
       {"012210", "001122", "221100"},
       3,
       {{{0, 40}}, {{1, 80}}, {{0, 50}, {1, 50}}},
       2,
       2,
       1,
       0x2000,
       kLPREAD_Contours,
       {{{0, 0.4}}, {{1, 0.8}}, {{0, 0.5}, {1, 0.5}}}},
      {"an ink outside the ink table skipped",
       1,
       {"011222", "221100"},
       3,
       {{{0, 50}, {2, 70}}, {{2, 100}}, {{1, 20}}},
       3,
       2,  // ink 2 is in the colour table but not in the ink table
       1,
       0x0000,
       kLPREAD_Unlimited,
       {{{0, 0.5}}, {}, {{1, 0.2}}}},
      {"a colour the table leaves empty: no inks",
       1,
       {"001122", "210210"},
       3,
       {{{0, 50}}, {}, {{1, 20}}},
       2,
       2,
       1,
       0x0000,
       kLPREAD_Unlimited,
       {{{0, 0.5}}, {}, {{1, 0.2}}}},
      {"without the colour table: empty paints",
       1,
       {"001122", "210210"},
       3,
       {{{0, 50}}, {{1, 50}}, {{1, 20}}},
       2,
       2,
       0,
       0x0000,
       kLPREAD_Unlimited,
       {{}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("table.lp");
    std::filesystem::remove(path);
    if (c.layout == 0) {
      WriteLp(path, c.rows);
    } else {
      const int columns = static_cast<int>(c.rows[0].size());
      ASSERT_EQ(ct_lp_openw(path.c_str(), columns, 8, -c.colours, 0), 1);
      for (const auto& [key, value] :
           std::vector<std::pair<const char*, int32_t>>{{"GUPI", 254},
                                                        {"VSIZE", 10 * static_cast<int32_t>(c.rows.size())},
                                                        {"HSIZE", 10 * columns},
                                                        {"NROWS", static_cast<int32_t>(c.rows.size())},
                                                        {"NCOLS", columns},
                                                        {"LEVEL", 1},
                                                        {"COLORS", c.colours}})
        gro_set_header_key(key, value);
      ASSERT_EQ(gro_ct_new_table(c.colours, 0, c.inks), 1);
      for (int i = 0; i < c.defined_inks; ++i) {
        ASSERT_EQ(gro_ct_define_ink(i, kGRO_InkProcess, i + 1, nullptr, 1, -1, 0, 0), 0);
      }
      for (size_t k = 0; k < c.shares.size(); ++k) {
        if (c.shares[k].empty()) continue;
        ASSERT_EQ(
            gro_ct_define_colour(static_cast<int32_t>(k), c.shares[k].data(), static_cast<int32_t>(c.shares[k].size())),
            1);
      }
      for (const std::string& r : c.rows) {
        std::vector<uint8_t> line;
        for (char ch : r) line.push_back(static_cast<uint8_t>(ch - '0'));
        ASSERT_EQ(ct_lp_write_line(line.data(), columns), 0);
      }
      ASSERT_EQ(ct_lp_close(), 0);
    }
    SetFlags(path, c.flags);
    unsigned char header[kGRO_HeaderSize] = {};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
    const LWQ_TMatrix placement = LPREAD_placement(header);
    const double pixel = std::fabs(placement.a * placement.d - placement.b * placement.c);
    ASSERT_GT(pixel, 0);
    LWQ_TMatrix m;
    OBJ* o = nullptr;
    ASSERT_EQ(Raised([&] { o = LPREAD_load_object(&m, path.c_str(), c.with_colours, c.mode); }), 0)
        << LWQ_LastRaise()->file << ":" << LWQ_LastRaise()->line;
    ASSERT_NE(o, nullptr) << gMessages;
    EXPECT_TRUE(LWQ_MatrixEqual(&m, &placement));
    // The objects of the colours, colour 0 first, and each one's pixels as written.
    std::vector<OBJ*> objects;
    std::vector<std::vector<std::string>> pixels;
    if (c.layout == 0) {
      objects.push_back(o);
      pixels.push_back(c.rows);
    } else {
      ASSERT_TRUE(OBJ_is_combi(o));
      for (OBJ* child = o->first_child; child; child = child->next) objects.insert(objects.begin(), child);
      ASSERT_EQ(static_cast<int>(objects.size()), c.colours);
      for (int k = 0; k < c.colours; ++k) pixels.push_back(ColourPixels(c.rows, k));
    }
    for (size_t k = 0; k < objects.size(); ++k) {
      SCOPED_TRACE(k);
      OBJ* child = objects[k];
      if (c.mode == kLPREAD_Contours) {
        ASSERT_TRUE(OBJ_is_cntobj(child));
        size_t set = 0;
        for (const std::string& r : pixels[k]) set += static_cast<size_t>(std::count(r.begin(), r.end(), '#'));
        EXPECT_NEAR(std::fabs(ContourArea(child)) / pixel, static_cast<double>(set), 1e-3);
      } else {
        ASSERT_TRUE(OBJ_is_bmpobj(child));
        EXPECT_EQ(RowsOf(BitmapOf(child)), pixels[k]);
        EXPECT_TRUE(LWQ_MatrixEqual(&MatrixOf(child), &placement));
      }
      if (c.layout == 0) continue;
      // The colour's fill: a SOLID of its tints, on a slot of the paint table marked used.
      ATTR* a = OBJ_get_attributes(child);
      ASSERT_NE(a, nullptr);
      ASSERT_TRUE(ATTR_is_fillpaint(a));
      PAINT_HANDLE* handle = ATTR_get_paint_ref(a)->paint;
      ASSERT_NE(handle, nullptr);
      PAINT* solid = PAI_handle_solid(handle);
      ASSERT_NE(solid, nullptr);
      ASSERT_NE(handle->paint->mother, nullptr);
      EXPECT_NE(handle->paint->mother->paint->flags & PAI_USED, 0u);
      const std::vector<Tint>& want = c.tints[k];
      ASSERT_EQ(SOLID_ink_count(solid), static_cast<int>(want.size()));
      for (int i = 0; i < SOLID_ink_count(solid); ++i) {
        const SOLID_ENTRY* e = SOLID_entry(solid, i);
        EXPECT_NEAR(e->tint, want[static_cast<size_t>(i)].tint, 1e-6) << i;
        ASSERT_NE(e->ink, nullptr);
        EXPECT_STREQ(e->ink->name, kInkNames[want[static_cast<size_t>(i)].ink]) << i;
      }
    }
    OBJ_delete(&o);
    EXPECT_EQ(gro_open_depth(), 0);
    EXPECT_EQ(LPREAD_selected_paint(), nullptr);
  }
  // In a document of format level 500, mode 0 takes the file as an internal image under a new
  // CT definition of the document's CT list.
  const std::string lines = WriteLp(Path("lines500.lp"), art);
  DOC_set_file_type(doc, 17);
  OBJ* ct = LPREAD_load_object(nullptr, lines.c_str(), 1, kLPREAD_Bitmaps);
  ASSERT_NE(ct, nullptr);
  ASSERT_TRUE(OBJ_is_ctobj(ct));
  OBJ* def = CTOBJ_of(ct)->definition;
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(CTDEF_is_internal(def));
  EXPECT_TRUE(CTDEF_is_in_document(def, doc));
  OBJ_delete(&ct);
  DOC_set_file_type(doc, 2);
  // A CT file is no line art: the CT image of its definition, announced, in every mode.
  const std::string grey = Path("grey.ct");
  ASSERT_EQ(ct_lp_openw(grey.c_str(), 4, 8, 1, 0), 2);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254}, {"VSIZE", 20}, {"HSIZE", 40}, {"NROWS", 2}, {"NCOLS", 4}, {"LEVEL", 0}})
    gro_set_header_key(key, value);
  for (int r = 0; r < 2; ++r) {
    const uint8_t line[4] = {0, 80, 160, 255};
    ASSERT_EQ(ct_lp_write_line(line, 4), 0);
  }
  ASSERT_EQ(ct_lp_close(), 0);
  for (const int mode : {kLPREAD_Bitmaps, kLPREAD_Unlimited, kLPREAD_Contours}) {
    SCOPED_TRACE(mode);
    std::vector<OBJ*> announced;
    const LoadCallbackScope callback(&announced);
    OBJ* image = nullptr;
    ASSERT_EQ(Raised([&] { image = LPREAD_load_object(nullptr, grey.c_str(), 1, mode); }), 0) << gMessages;
    ASSERT_NE(image, nullptr) << gMessages;
    EXPECT_TRUE(OBJ_is_ctobj(image));
    EXPECT_EQ(announced, std::vector<OBJ*>{image});
    OBJ_delete(&image);
  }
  // A damaged header (TRANS beyond the row) and a missing file.
  const std::string damaged = WriteLp(Path("damaged-table.lp"), art);
  Patch(damaged, kGRO_hTRANS, 1000, 4);
  for (const int mode : {kLPREAD_Bitmaps, kLPREAD_Unlimited, kLPREAD_Contours}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Raised([&] {
                OBJ* o = LPREAD_load_object(nullptr, damaged.c_str(), 1, mode);
                if (o) OBJ_delete(&o);
              }),
              4397);
    EXPECT_EQ(Raised([&] {
                OBJ* o = LPREAD_load_object(nullptr, Path("missing.lp").c_str(), 1, mode);
                if (o) OBJ_delete(&o);
              }),
              4398);
    EXPECT_EQ(gro_open_depth(), 0);
  }
}

// A document load whose read fails after the load began ends the load and restores the
// exception mode before the error goes on; nothing stays open.
TEST_F(LpRead, FailedDocumentLoadsEndTheirLoad) {
  struct Restore {
    int lp = IO_get_lp_mode();
    ~Restore() { IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &lp); }
  } restore;
  const std::string good = WriteColours(Path("doc-colours.lp"), {"11122233", "33111222", "12312312"}, 4);
  const std::string bytes = ReadBytes(good);
  const uint32_t data = HeaderLong(bytes, kGRO_hDataOffset);
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  };
  std::string broken = bytes;
  broken[data] = 0x7F;  // a record longer than its pairs take: the read fails
  const std::vector<Case> cases = {{"cut in the data: refused at open", bytes.substr(0, data + 12), 4397},
                                   {"a broken record", broken, 4398}};
  for (const Case& c : cases)
    for (const int mode : {kLPREAD_Unlimited, kLPREAD_Contours}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(mode);
      const std::string path = Path("doc-damaged.lp");
      WriteBytes(path, c.bytes);
      ASSERT_EQ(IO_set_load_option("QUOR_LP_MODE", kIO_Integer, &mode), 0);
      const int depth = LWQ_ExceptionModeDepth();
      EXPECT_EQ(Raised([&] { LPREAD_load_document(path.c_str()); }), c.code);
      EXPECT_EQ(IO_load_depth(), 0);
      EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
      EXPECT_EQ(gro_open_depth(), 0);
      EXPECT_EQ(LPREAD_selected_paint(), nullptr);
      // The whole file loads afterwards.
      EXPECT_EQ(LPREAD_load_document(good.c_str()), 1) << gMessages;
      EXPECT_EQ(IO_load_depth(), 0);
    }
}

// The seeds of the LP line-art fuzz target, written by the kernel's own LP writer: their pixels
// and ink tints as written, their damaged forms refused (a cut file or a transition count beyond
// the row: 4397).
TEST_F(LpRead, FuzzSeedsLoadAsWritten) {
  const fs::path seeds = fs::path(QX_TESTDATA_DIR).parent_path() / "fuzz" / "corpus" / "lp_lineart";
  if (!fs::exists(seeds / "ring-9x13.lp")) GTEST_SKIP() << "no seeds at " << seeds;
  OBJ* doc = KRN_current_document();
  struct RestoreKind {
    OBJ* doc;
    int kind;
    ~RestoreKind() { DOC_set_file_type(doc, kind); }
  } restore{doc, DOC_get_file_type(doc)};
  DOC_set_file_type(doc, 2);
  // The ring: rows 1 and 5 columns 1 to 5, rows 2 to 4 columns 1 and 5, two diagonal pixels
  // and a run open to the end of row 3.
  std::vector<std::string> ring(9, std::string(13, '.'));
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 13; ++c) {
      const bool edge = (r == 1 || r == 5) ? c >= 1 && c <= 5 : (r > 1 && r < 5 && (c == 1 || c == 5));
      if (edge || (r == 7 && c == 2) || (r == 8 && c == 3) || (r == 3 && c >= 9))
        ring[static_cast<size_t>(r)][static_cast<size_t>(c)] = '#';
    }
  OBJ* o = LPREAD_load_object(nullptr, (seeds / "ring-9x13.lp").c_str(), 1, kLPREAD_Unlimited);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(OBJ_is_bmpobj(o));
  EXPECT_EQ(RowsOf(BitmapOf(o)), ring);
  OBJ_delete(&o);
  // The colour files: palette rows, and per colour the (ink name, tint) pairs of its SOLID.
  struct Colours {
    const char* file;
    std::vector<std::string> rows;
    std::vector<std::vector<std::pair<std::string, double>>> tints;  // empty: not checked
  };
  const std::vector<Colours> files = {
      {"colours-3x8.lp", {"00011122", "11122200", "22200011"}, {}},
      {"colours-inks-4x8.lp",
       {"11122233", "11122233", "33111222", "12312312"},
       {{}, {{"Y", 0.5}}, {{"Y", 0.2}, {"K", 1.0}}, {}}},
      // The second row a repeat of the first, the data ended before the last.
      {"colours-repeat-end.lp",
       {"11122233", "11122233", "33111222", "99999999"},
       {{}, {{"Y", 0.5}}, {{"Y", 0.2}, {"K", 1.0}}, {}}},
  };
  for (const Colours& f : files) {
    SCOPED_TRACE(f.file);
    OBJ* group = LPREAD_load_object(nullptr, (seeds / f.file).c_str(), 1, kLPREAD_Unlimited);
    ASSERT_NE(group, nullptr) << gMessages;
    ASSERT_TRUE(OBJ_is_combi(group));
    std::vector<OBJ*> colours;
    for (OBJ* c = group->first_child; c; c = c->next) colours.insert(colours.begin(), c);
    for (size_t k = 0; k < colours.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(RowsOf(BitmapOf(colours[k])), ColourPixels(f.rows, static_cast<int>(k)));
      if (f.tints.empty()) continue;
      PAINT* solid = PAI_handle_solid(ATTR_get_paint_ref(OBJ_get_attributes(colours[k]))->paint);
      ASSERT_NE(solid, nullptr);
      ASSERT_EQ(SOLID_ink_count(solid), static_cast<int>(f.tints[k].size()));
      for (int i = 0; i < SOLID_ink_count(solid); ++i) {
        EXPECT_STREQ(SOLID_entry(solid, i)->ink->name, f.tints[k][static_cast<size_t>(i)].first.c_str());
        EXPECT_NEAR(SOLID_entry(solid, i)->tint, f.tints[k][static_cast<size_t>(i)].second, 1e-6);
      }
    }
    EXPECT_EQ(static_cast<int>(colours.size()), f.file == std::string("colours-3x8.lp") ? 3 : 4);
    OBJ_delete(&group);
  }
  for (const char* damaged : {"colours-cut.lp", "ring-cut.lp", "ring-trans.lp"}) {
    SCOPED_TRACE(damaged);
    for (const int mode : {kLPREAD_Unlimited, kLPREAD_Contours})
      EXPECT_EQ(Raised([&] {
                  OBJ* x = LPREAD_load_object(nullptr, (seeds / damaged).c_str(), 1, mode);
                  if (x) OBJ_delete(&x);
                }),
                4397);
    EXPECT_EQ(gro_open_depth(), 0);
  }
}

}  // namespace
