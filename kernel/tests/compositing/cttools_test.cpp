// Hard masks and frames of CT images: the traced mask filled back by the scan converter gives
// the pixels of the orientation table, clips, the fallbacks, the caches and the coarsening.
#include "compositing/cttools.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/cvscan.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "geometry/cnotools.h"
#include "geometry/ictio.h"
#include "geometry/mrgobj.h"
#include "geometry/objwarp.h"
#include "grs_test_util.h"
#include "kernel_test_util.h"
#include "libgro/ctmgr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/inkdb.h"
#include "model/paintattr.h"
#include "model/objbox.h"
#include "model/superclass.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "tools/attrtools.h"
#include "tools/render.h"
#include "tools/contour.h"
#include "reuse/rdb.h"
#include "document/settings.h"
#include "tools/seprec.h"

namespace {

using Cells = std::set<std::pair<int, int>>;  // (row, column)

// An asymmetric soft alpha over 7 lines of 11 pixels: an L with a tail, edges of 1 to 254.
constexpr int kLines = 7, kPixels = 11;
std::uint8_t Alpha(int n, int i) {
  if (n >= 1 && n <= 5 && i >= 1 && i <= 2) return n == 5 ? 1 : 255;  // the upright, a faint foot
  if (n == 5 && i >= 3 && i <= 8) return std::uint8_t(40 * (i - 2));  // the base, soft
  if (n == 2 && i == 9) return 254;                                   // a lone pixel
  return 0;
}

// The cell pixel i of line n lands on under the orientation code (rows, columns of the image).
std::pair<int, int> Lands(int code, int n, int i) {
  const int R = kLines, C = kPixels;
  switch (code) {
    case 1:
      return {C - 1 - i, n};
    case 2:
      return {R - 1 - n, C - 1 - i};
    case 3:
      return {i, R - 1 - n};
    case 4:
      return {n, C - 1 - i};
    case 5:
      return {C - 1 - i, R - 1 - n};
    case 6:
      return {R - 1 - n, i};
    case 7:
      return {i, n};
    default:
      return {n, i};
  }
}

// A grey CT file with a mask plane; 10 units a pixel at 254 units per inch: one pixel a
// millimetre, so definition space is pixel space.
void WriteImage(const std::string& path, int code, std::uint8_t (*alpha)(int, int), int lines = kLines,
                int pixels = kPixels) {
  const bool odd = code & 1;
  const int vsize = (odd ? pixels : lines) * 10, hsize = (odd ? lines : pixels) * 10;
  CTM_FILE* f = CTM_create(path.c_str(), lines, pixels, vsize, hsize, 254, 0x10, 1);
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> grey(static_cast<size_t>(pixels), 128), mask(static_cast<size_t>(pixels), 0);
  for (int n = 0; n < lines; ++n) {
    for (int i = 0; i < pixels; ++i) mask[size_t(i)] = alpha(n, i);
    CTM_write_pixels(f, grey.data(), mask.data());
  }
  ASSERT_EQ(CTM_finish(&f), 1);
  // The orientation code in bits 12 to 14 of FLAGS (offset 8).
  std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char flags[2];
  io.seekg(8);
  io.read(reinterpret_cast<char*>(flags), 2);
  flags[1] = static_cast<unsigned char>((flags[1] & 0x8F) | (code << 4));
  io.seekp(8);
  io.write(reinterpret_cast<char*>(flags), 2);
}

// The contour object (in pixel space) filled back with centre sampling over the box.
Cells FillBack(OBJ* mask, int rows, int columns) {
  struct Feed {
    static void Move(double x, double y) { CVSCAN_moveto(float(x), float(y)); }
    static void Line(double x, double y) { CVSCAN_lineto(float(x), float(y)); }
    static void Curve(double, double, double, double, double x, double y) { CVSCAN_lineto(float(x), float(y)); }
  };
  CVSCAN_init();
  CVSCAN_set_mode(2);
  CVSCAN_set_clip(0, rows, 0, columns);
  OBJ_ITER it;
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, mask);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    const LWQ_TMatrix identity;
    CNT_walk_matrix(c, &Feed::Move, &Feed::Line, &Feed::Curve, &identity);
    const LWQ_FPoint s = CNT_start_point(c);
    CVSCAN_lineto(s.x, s.y);
  }
  LWQ_TBitmap* bits = LWQ_BitmapNew(0, rows - 1, 0, columns - 1);
  int y0, y1, x0, x1;
  CVSCAN_fill_into_bitmap(bits, 1, &y0, &y1, &x0, &x1, 1);
  Cells cells;
  for (int r = 0; r < rows; ++r)
    for (int col = 0; col < columns; ++col)
      if (LWQ_BitmapTestPixel(bits, r, col)) cells.insert({r, col});
  LWQ_BitmapFree(&bits);
  return cells;
}

class HardMasks : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    std::filesystem::create_directories(QX_TEST_TMP_DIR);
    path = std::string(QX_TEST_TMP_DIR) + "/cttools_" + std::to_string(::getpid()) + ".ct";
  }
  void TearDown() override {
    CT_set_mask_limits(0, 0);
    KRN_reset_print_hooks();
    std::filesystem::remove(path);
  }
  OBJ* Definition() {
    OBJ* def = CTDEF_new();
    EXPECT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
    CTDEF_analyse(def);
    return def;
  }
  std::string path;
};

TEST_F(HardMasks, EveryOrientationWithAndWithoutClip) {
  for (int code = 0; code < 8; ++code) {
    WriteImage(path, code, &Alpha);
    const bool odd = code & 1;
    const int rows = odd ? kPixels : kLines, columns = odd ? kLines : kPixels;
    for (bool clipped : {false, true}) {
      // The clip keeps raster rows 1..5 and columns 1..5 (a box with integer edges).
      const LWQ_FBox box{1.0f, 6.0f, 1.0f, 6.0f};
      OBJ* clip = clipped ? CNT_from_box(&box) : nullptr;
      Cells expected;
      for (int n = 0; n < kLines; ++n)
        for (int i = 0; i < kPixels; ++i) {
          if (Alpha(n, i) == 0) continue;
          const auto cell = Lands(code, n, i);
          if (clipped && (cell.first < 1 || cell.first >= 6 || cell.second < 1 || cell.second >= 6)) continue;
          expected.insert(cell);
        }
      OBJ* def = Definition();
      OBJ* mask = CT_get_mask_contour_ex(def, 0, -1, 0, clip);
      ASSERT_NE(mask, nullptr);
      EXPECT_EQ(CNTOBJ_of(mask)->fill_rule, 1);
      EXPECT_EQ(FillBack(mask, rows, columns), expected) << "orientation " << code << (clipped ? " clipped" : "");
      OBJ_delete(&mask);
      if (clip) OBJ_delete(&clip);
      OBJ_delete(&def);
    }
  }
}

TEST_F(HardMasks, ThresholdsCachesAndPlacement) {
  WriteImage(path, 0, &Alpha);
  OBJ* def = Definition();
  // Above 100: the upright, the lone pixel and the base from its third pixel on (120, 160, ...).
  OBJ* high = CT_get_mask_contour_ex(def, 100, -1, 0, nullptr);
  Cells expected;
  for (int n = 0; n < kLines; ++n)
    for (int i = 0; i < kPixels; ++i)
      if (Alpha(n, i) > 100) expected.insert({n, i});
  EXPECT_EQ(FillBack(high, kLines, kPixels), expected);
  ASSERT_NE(CTDEF_of(def)->mask_threshold, nullptr);
  EXPECT_EQ(CTDEF_of(def)->mask_threshold_low, 100);
  OBJ_delete(&high);
  // Threshold 0 fills the default cache; a later request is answered from it, placed by a CT
  // object's matrix.
  OBJ* all = CT_get_mask_contour_ex(def, 0, -1, 0, nullptr);
  ASSERT_NE(CTDEF_of(def)->mask_default, nullptr);
  EXPECT_EQ(CNO_equal(all, CTDEF_of(def)->mask_default), 1);
  LWQ_TMatrix m;
  m.tx = 100;
  m.ty = 50;
  OBJ* placed = CTOBJ_new(&m, def);
  OBJ* moved = CT_get_mask_contour(placed, 0);
  LWQ_FBox a, b;
  BOX_get_bbox(&a, all);
  BOX_get_bbox(&b, moved);
  EXPECT_FLOAT_EQ(b.xmin, a.xmin + 100);
  EXPECT_FLOAT_EQ(b.ymin, a.ymin + 50);
  OBJ_delete(&moved);
  // A clip or another channel never touches the caches.
  OBJ* before = CTDEF_of(def)->mask_default;
  const LWQ_FBox box{0, 3, 0, 3};
  OBJ* clip = CNT_from_box(&box);
  OBJ* clippedMask = CT_get_mask_contour_ex(def, 0, -1, 0, clip);
  OBJ* channel = CT_get_mask_contour_ex(def, 0, 1, 0, nullptr);
  EXPECT_EQ(CTDEF_of(def)->mask_default, before);
  EXPECT_EQ(CTDEF_of(def)->mask_threshold_low, 100);
  // A clip whose box lies outside the image gives an empty mask.
  const LWQ_FBox away{500, 600, 500, 600};
  OBJ* far = CNT_from_box(&away);
  OBJ* none = CT_get_mask_contour_ex(def, 0, -1, 0, far);
  EXPECT_EQ(CNTOBJ_contour_count(none), 0);
  for (OBJ* o : {all, clippedMask, channel, clip, far, none}) OBJ_delete(&o);
  OBJ_delete(&placed);  // releases the definition with it
}

TEST_F(HardMasks, WithoutTransparencyTheFrameOrNothing) {
  CTM_FILE* f = CTM_create(path.c_str(), 4, 6, 40, 60, 254, 0, 1);
  std::vector<std::uint8_t> row(6, 0);
  for (int n = 0; n < 4; ++n) CTM_write_row(f, row.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = Definition();
  const int lows[2] = {0, 0}, highs[2] = {255, 200};
  OBJ* results[2] = {};
  CT_make_mask_contours(def, -1, 0, 2, nullptr, lows, highs, results);
  LWQ_FBox box;
  BOX_get_bbox(&box, results[0]);
  EXPECT_EQ(CNTOBJ_contour_count(results[0]), 1);
  EXPECT_FLOAT_EQ(box.xmax, 6);
  EXPECT_FLOAT_EQ(box.ymax, 4);
  EXPECT_EQ(CNTOBJ_contour_count(results[1]), 0);
  for (OBJ* o : results) OBJ_delete(&o);
  // The frame of a definition and of a placed object.
  OBJ* frame = CT_get_frame_contour(def);
  BOX_get_bbox(&box, frame);
  EXPECT_FLOAT_EQ(box.xmin, 0);
  EXPECT_FLOAT_EQ(box.xmax, 6);
  OBJ_delete(&frame);
  EXPECT_EQ(CT_get_frame_contour(nullptr), nullptr);
  OBJ_delete(&def);
}

std::uint8_t Dots(int n, int i) { return (n % 20 == 1 && i % 20 == 1) ? 255 : 0; }

TEST_F(HardMasks, TooComplexAtEveryDilationGivesTheFrame) {
  WriteImage(path, 0, &Dots, 100, 100);  // 25 dots 20 apart: 25 contours at every dilation up to 8
  OBJ* def = Definition();
  CT_set_mask_limits(10, 0);
  msg_set_callback(&Collect);
  gOut.clear();
  CT_set_mask_trace(1);
  OBJ* mask = CT_get_mask_contour(def, 0);
  CT_set_mask_trace(0);
  EXPECT_EQ(Count(gOut, "Straightening"), 4);  // dilations 1, 2, 4 and 8
  ASSERT_EQ(CNTOBJ_contour_count(mask), 1);
  LWQ_FBox box;
  BOX_get_bbox(&box, mask);
  EXPECT_FLOAT_EQ(box.xmax, 100);
  EXPECT_EQ(CTDEF_of(def)->mask_default, nullptr);  // too complex: not cached
  OBJ_delete(&mask);
  // Under the limits the dilated mask is kept.
  CT_set_mask_limits(0, 0);
  mask = CT_get_mask_contour(def, 0);
  EXPECT_EQ(CNTOBJ_contour_count(mask), 25);
  OBJ_delete(&mask);
  OBJ_delete(&def);
}

TEST_F(HardMasks, AnUnreadableImageGivesTheFrameAndTheMessage) {
  WriteImage(path, 0, &Alpha);
  // Damage the line records after the header.
  {
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(0, std::ios::end);
    const auto size = static_cast<long>(io.tellp());
    io.seekp(512);
    const std::string junk(size_t(size - 512), '\xEE');
    io.write(junk.data(), std::streamsize(junk.size()));
  }
  CaptureOutputAndMessages();
  OBJ* def = Definition();
  OBJ* mask = CT_get_mask_contour_ex(def, 0, -1, 0, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(mask), 1);
  LWQ_FBox box;
  BOX_get_bbox(&box, mask);
  EXPECT_FLOAT_EQ(box.xmax, kPixels);
  EXPECT_NE((gOut + gMessages).find("ERROR-FILE " + path + " INVALID FORMAT"), std::string::npos) << gOut << gMessages;
  OBJ_delete(&mask);
  // A missing file: the frame as well.
  std::filesystem::remove(path);
  mask = CT_get_mask_contour_ex(def, 0, -1, 0, nullptr);
  ASSERT_NE(mask, nullptr);
  OBJ_delete(&mask);
  msg_set_callback(nullptr);
  QX_PopMessageHandler(&CollectMessage);
  OBJ_delete(&def);
}

TEST_F(HardMasks, AnImageWhoseHeaderCannotBeAnalysedFailsAsNotAnalysed) {
  // Not an image file at all: the definition stays unanalysed, and every channel gives the frame
  // (empty here) through the error of an unknown transparency.
  std::ofstream(path, std::ios::binary) << std::string(600, 'x');
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  CTDEF_analyse(def);
  ASSERT_EQ(CTDEF_of(def)->analysed, 0);
  for (const int channel : {-1, 0, 1}) {
    OBJ* mask = CT_get_mask_contour_ex(def, 0, channel, 1, nullptr);
    ASSERT_NE(mask, nullptr) << channel;
    const LWQ_TRaiseRecord* r = LWQ_LastRaise();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, 4297) << channel;
    OBJ_delete(&mask);
  }
  EXPECT_EQ(LWQ_ExceptionModeDepth(), 0);
  OBJ_delete(&def);
}

// Two rasters of 0.6 MiB each share a big buffer of 8 MiB in one pass over the image; with a
// big buffer of 1 MiB the second gets a batch (and a pass) of its own: the same masks.
std::uint8_t Frames(int n, int i) {
  if (n >= 300 && n < 1900 && i >= 400 && i < 1800) return 200;
  return n >= 100 && n < 2100 && i >= 200 && i < 2000 ? 50 : 0;
}
TEST_F(HardMasks, BatchesSplitWhereTheBigBufferEnds) {
  WriteImage(path, 0, &Frames, 2200, 2300);
  const int lows[2] = {0, 100}, highs[2] = {255, 255};
  std::vector<LWQ_FBox> boxes[2];
  for (const char* mib : {"8", "1"}) {
    setenv("QUOR_BIGBUF_SIZE", mib, 1);
    VISU_drop_scratch();
    OBJ* def = Definition();
    OBJ* results[2] = {nullptr, nullptr};
    msg_set_callback(&Collect);
    gOut.clear();
    CT_set_mask_trace(1);
    CT_make_mask_contours(def, -1, 0, 2, nullptr, lows, highs, results);
    CT_set_mask_trace(0);
    msg_set_callback(nullptr);
    EXPECT_EQ(Count(gOut, "Generating Hardmask for"), mib[0] == '1' ? 2 : 1) << gOut;
    auto& out = boxes[mib[0] == '1'];
    for (OBJ*& r : results) {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(CNTOBJ_contour_count(r), 1);
      LWQ_FBox b;
      out.push_back(*BOX_get_bbox(&b, r));
      OBJ_delete(&r);
    }
    OBJ_delete(&def);
  }
  unsetenv("QUOR_BIGBUF_SIZE");
  VISU_drop_scratch();
  EXPECT_EQ(boxes[0], boxes[1]);
  ASSERT_EQ(boxes[0].size(), 2u);
  EXPECT_EQ(boxes[0][0], (LWQ_FBox{200, 2000, 100, 2100}));
  EXPECT_EQ(boxes[0][1], (LWQ_FBox{400, 1800, 300, 1900}));
}

// A stop asked through the progress hook is the caller's: no frame, no cache.
TEST_F(HardMasks, AStopRequestPassesToTheCaller) {
  WriteImage(path, 0, &Alpha);
  OBJ* def = Definition();
  WT_HOOKS hooks{};
  hooks.report = +[](double) { return 0; };
  hooks.start = +[](int) {};
  WT_reset_for_tests();
  WT_set_hooks(&hooks);
  WT_init(10);
  const long start = LWQ_ElapsedTime();
  while (LWQ_ElapsedTime() - start < 25) {
  }
  EXPECT_EQ(RaisedCode([&] {
              OBJ* m = CT_get_mask_contour_ex(def, 0, -1, 0, nullptr);
              OBJ_delete(&m);
            }),
            kLWQ_ErrorCancelled);
  WT_set_hooks(nullptr);
  WT_reset_for_tests();
  EXPECT_EQ(CTDEF_of(def)->mask_default, nullptr);
  OBJ_delete(&def);
}

namespace {

// The cells scaled by 2 and moved by (3, 1): each cell (r, c) becomes the four cells of rows
// 2r + 1, 2r + 2 and columns 2c + 3, 2c + 4.
Cells Scaled(const Cells& cells) {
  Cells out;
  for (const auto& [r, c] : cells)
    for (int dr : {1, 2})
      for (int dc : {3, 4}) out.insert({2 * r + dr, 2 * c + dc});
  return out;
}

// A 2 x 2 warp grid over the source box to the same box scaled by 2 and moved by (3, 1).
VGRID* ScalingGrid(float x0, float y0, float x1, float y1) {
  VGRID* g = VGRID_new();
  g->source_rows = g->destination_rows = g->source_columns = g->destination_columns = 2;
  g->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(4 * sizeof(LWQ_FPoint)));
  g->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(4 * sizeof(LWQ_FPoint)));
  const LWQ_FPoint corners[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (int k = 0; k < 4; ++k) {
    g->source[k] = corners[k];
    g->destination[k] = LWQ_FPoint{2 * corners[k].x + 3, 2 * corners[k].y + 1};
  }
  return g;
}

class WarpedHardMasks : public HardMasks {
 protected:
  void SetUp() override {
    HardMasks::SetUp();
    MRGOBJ_install();
    OBJWARP_install();
  }
};

}  // namespace

TEST_F(WarpedHardMasks, TheMaskIsCutToTheSourceGridAndBentThroughIt) {
  WriteImage(path, 0, &Alpha);
  Cells all;
  for (int n = 0; n < kLines; ++n)
    for (int i = 0; i < kPixels; ++i)
      if (Alpha(n, i) != 0) all.insert({n, i});
  Cells left, upright;
  for (const auto& cell : all)
    if (cell.second < 6) left.insert(cell);
  for (int r = 1; r < 5; ++r)
    for (int c = 1; c < 3; ++c) upright.insert({r, c});
  struct Case {
    const char* name;
    LWQ_FBox source;  // xmin, xmax, ymin, ymax
    Cells expected;   // before the scaling
    int first, second;
  };
  const Case cases[] = {
      {"the whole image: the mask lies inside the grid", {0, 11, 0, 7}, all, 1, 0},
      {"the left part: the mask cut to the grid", {0, 6, 0, 7}, left, 1, 0},
      {"inside the upright: the grid's outline", {1, 3, 1, 5}, upright, 0, 1},
  };
  for (const Case& c : cases) {
    OBJ* def = Definition();
    VGRID* grid = ScalingGrid(c.source.xmin, c.source.ymin, c.source.xmax, c.source.ymax);
    CTDEF_set_warp(def, grid);
    // A clip is ignored for a warped image.
    const LWQ_FBox away{100, 101, 100, 101};
    OBJ* clip = CNT_from_box(&away);
    OBJ* mask = CT_get_mask_contour_ex(def, 0, -1, 0, clip);
    ASSERT_NE(mask, nullptr) << c.name;
    EXPECT_EQ(FillBack(mask, 32, 32), Scaled(c.expected)) << c.name;
    EXPECT_EQ(grid->user_flags[0], c.first) << c.name;
    EXPECT_EQ(grid->user_flags[1], c.second) << c.name;
    OBJ_delete(&mask);
    OBJ_delete(&clip);
    OBJ_delete(&def);
  }
}

TEST_F(WarpedHardMasks, TheFrameOfAWarpedImageIsItsBentRectangle) {
  WriteImage(path, 0, &Alpha);
  Cells frame;
  for (int r = 0; r < kLines; ++r)
    for (int c = 0; c < kPixels; ++c) frame.insert({r, c});
  // A source grid on the frame gives the destination's outline; one reaching past the frame
  // gives the frame cut to it and bent, the grid's flags put back afterwards.
  for (const LWQ_FBox source : {LWQ_FBox{0, 11, 0, 7}, LWQ_FBox{-2, 13, -2, 9}}) {
    OBJ* def = Definition();
    VGRID* grid = ScalingGrid(source.xmin, source.ymin, source.xmax, source.ymax);
    grid->user_flags[0] = 7;
    grid->user_flags[1] = 8;
    CTDEF_set_warp(def, grid);
    OBJ* outline = CT_get_frame_contour(def);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(FillBack(outline, 32, 32), Scaled(frame)) << source.xmin;
    EXPECT_EQ(grid->user_flags[0], 7);
    EXPECT_EQ(grid->user_flags[1], 8);
    OBJ_delete(&outline);
    OBJ_delete(&def);
  }
}

TEST_F(HardMasks, AOneBitImageIsReadAsBitsInDirectMode) {
  // Whole bytes of ink and of none, mixed bytes and a short last byte (20 pixels a line).
  const std::vector<std::string> rows = {
      "..######.####.#####.", "########........####", "....................",
      "####################", "#..............#...#",
  };
  const int R = int(rows.size()), C = int(rows[0].size());
  ICT_Image* image = ICT_new(10 * R, 10 * C, 254, R, C, 0, 1, nullptr, 0, 0);
  ASSERT_NE(image, nullptr);
  Cells expected;
  for (int r = 0; r < R; ++r) {
    std::vector<std::uint8_t> line(std::size_t(C + 7) / 8, 0);
    for (int c = 0; c < C; ++c)
      if (rows[std::size_t(r)][std::size_t(c)] == '#') {
        line[std::size_t(c / 8)] |= std::uint8_t(0x80 >> (c % 8));
        expected.insert({r, c});
      }
    ASSERT_TRUE(ICT_put_bit_line(image, line.data(), r, 1, 0));
  }
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  // Every set bit is inside whatever the thresholds.
  for (int threshold : {0, 254}) {
    OBJ* mask = CT_get_mask_contour_ex(def, threshold, 0, 0, nullptr);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(FillBack(mask, R, C), expected) << threshold;
    OBJ_delete(&mask);
  }
  // The same bits in a file: a definition of storage kind 1 (a one-bit file) reads them through
  // the region reader, one of the kind its header gives through the channel reader.
  image->contone = 1;  // the image-mask mark of a one-bit image: a line-work file
  ASSERT_NE(ICTIO_save(image, path.c_str()), 0);
  OBJ_delete(&def);
  for (const bool oneBitKind : {false, true}) {
    OBJ* file = Definition();
    if (oneBitKind) CTDEF_of(file)->storage_kind = 1;
    CTM_FILE* region = CTMGR_open_region(file, 0, 0, 0, 0);
    ASSERT_NE(region, nullptr);
    EXPECT_NE(CTM_is_one_bit(region), 0);
    CTM_close(&region);
    OBJ* mask = CT_get_mask_contour_ex(file, 0, 0, 0, nullptr);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(FillBack(mask, R, C), expected) << oneBitKind;
    OBJ_delete(&mask);
    OBJ_delete(&file);
  }
}

TEST(MaskScanline, CellsOfOneLineWithAndWithoutRadius) {
  LWQ_TBitmap* bits = LWQ_BitmapNew(0, 9, 0, 9);
  const std::uint8_t line[5] = {0, 9, 10, 11, 255};
  // low 9 < v <= 255: pixels 2, 3, 4 along a column going up from (8, 4).
  CT_mask_scanline(line, bits, 5, 9, 255, 0, 4, 8, 0, -1);
  Cells got;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c)
      if (LWQ_BitmapTestPixel(bits, r, c)) got.insert({r, c});
  EXPECT_EQ(got, (Cells{{6, 4}, {5, 4}, {4, 4}}));
  LWQ_BitmapClear(bits);
  // Radius 1 along a row: the run 2..4 (columns 7..9) grows to columns 6..10, rows 0..1 (clipped).
  CT_mask_scanline(line, bits, 5, 9, 255, 1, 5, 0, 1, 0);
  got.clear();
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c)
      if (LWQ_BitmapTestPixel(bits, r, c)) got.insert({r, c});
  Cells want;
  for (int r = 0; r <= 1; ++r)
    for (int c = 6; c <= 9; ++c) want.insert({r, c});
  EXPECT_EQ(got, want);
  LWQ_BitmapFree(&bits);
}

}  // namespace

namespace {

TEST(CtSampler, InternalImagesAtTheirChannelAndNothingElse) {
  KERNEL_setup_classes();
  // A grey internal image of 4 x 3 pixels, 1 mm each, values 10 * column + row.
  ICT_Image* image = ICT_new(30, 40, 254, 3, 4, 0, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  for (int r = 0; r < 3; ++r) {
    std::uint8_t line[4];
    for (int c = 0; c < 4; ++c) line[c] = std::uint8_t(10 * c + r);
    ASSERT_TRUE(ICT_put_byte_line(image, line, r, 1, 0));
  }
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  CT_SAMPLER* s = CT_sampler_new(def);
  ASSERT_NE(s, nullptr);
  // The peer: the internal image's own pixel read at the same point.
  for (LWQ_FPoint p : {LWQ_FPoint{0.5f, 0.5f}, LWQ_FPoint{2.5f, 1.5f}, LWQ_FPoint{3.9f, 2.1f}}) {
    std::uint8_t want = 0;
    ASSERT_TRUE(ICT_get_pixel(image, &want, p, 0, nullptr, 0));
    EXPECT_EQ(CT_sampler_get(s, nullptr, p), want);
  }
  EXPECT_EQ(CT_sampler_get(s, nullptr, LWQ_FPoint{-50, -50}), 0);  // outside: nothing
  EXPECT_EQ(CT_sampler_get(nullptr, nullptr, LWQ_FPoint{1, 1}), 0);
  CT_sampler_delete(&s);
  EXPECT_EQ(s, nullptr);
  OBJ* notCt = CNTOBJ_new();
  EXPECT_EQ(CT_sampler_new(notCt), nullptr);
  OBJ_delete(&notCt);
  OBJ_delete(&def);
}

}  // namespace

namespace {

class Extension : public HardMasks {
 protected:
  using Rows = std::vector<std::vector<int>>;
  // A grey CT of 10 x 10 pixels, one millimetre each, pixel (row, column) = 50 + column.
  OBJ* GreyRamp() {
    CTM_FILE* f = CTM_create(path.c_str(), 10, 10, 100, 100, 254, 0, 1);
    std::vector<std::uint8_t> row(10);
    for (int c = 0; c < 10; ++c) row[size_t(c)] = std::uint8_t(50 + c);
    for (int r = 0; r < 10; ++r) CTM_write_row(f, row.data());
    EXPECT_EQ(CTM_finish(&f), 1);
    return Definition();
  }
  // The rows of one plane (1-based) of an internal definition's image.
  static Rows PlaneRows(OBJ* def, int plane = 1) {
    ICT_Image* image = CTDEF_get_image(def);
    Rows rows;
    std::vector<std::uint8_t> line(size_t(ICT_get_width(image)));
    for (int r = 0; r < ICT_get_height(image); ++r) {
      EXPECT_TRUE(ICT_get_byte_line(image, r, plane, 0, line.data()));
      rows.emplace_back(line.begin(), line.end());
    }
    return rows;
  }
  // The extension of the definition over one box (placed and masked by the CT object when one
  // is given): the new definition (null when refused) and its placement.
  static OBJ* ExtendOver(OBJ* def, const LWQ_FBox& box, OBJ* object = nullptr, LWQ_TMatrix* where = nullptr) {
    OBJ* area = CNT_from_box(&box);
    SGL* areas = SGL_new_ptrlist();
    SGL_add_ptr(areas, area);
    OBJ* made = nullptr;
    const bool ok = CT_extend_image(def, object ? &CTOBJ_of(object)->matrix : nullptr, object, areas, &made, where, 0);
    EXPECT_EQ(ok, made != nullptr);
    OBJ_delete(&area);
    SGL_free_ptrlist(&areas);
    return made;
  }
  // Its rows of the first plane; none when refused.
  static Rows Extend(OBJ* def, const LWQ_FBox& box, OBJ* object = nullptr, LWQ_TMatrix* where = nullptr) {
    OBJ* made = ExtendOver(def, box, object, where);
    if (!made) return {};
    Rows rows = PlaneRows(made);
    OBJ_delete(&made);
    return rows;
  }
  static Rows Repeat(int count, const std::vector<int>& row) { return Rows(size_t(count), row); }
};

TEST_F(Extension, OutsideTheImageEdgeMediansUpToTheRadius) {
  OBJ* def = GreyRamp();
  // The area reaches from column 8 to 20 over rows 2 to 5: beyond the image's right edge.
  // Columns 8 and 9 are the image's (9 the median of its 3 x 3 neighbourhood, 59); the radius
  // ends at 6 (3 reached too little of a target 3 high): columns 10 to 15 continue the edge,
  // 16 to 20 are farther and stay 0.
  LWQ_TMatrix placed;
  EXPECT_EQ(Extend(def, {8.5f, 20.5f, 2.5f, 5.5f}, nullptr, &placed),
            Repeat(4, {58, 59, 59, 59, 59, 59, 59, 59, 0, 0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(placed.tx, 8);
  EXPECT_DOUBLE_EQ(placed.ty, 2);
  // A tall narrow area (N = 3, R = 3): its 10 rows pass through a ring of 7; every row
  // continues column 9 (the median of columns 8 and 9 around it).
  EXPECT_EQ(Extend(def, {8.5f, 11.5f, 0.5f, 9.5f}, nullptr, &placed), Repeat(10, {58, 59, 59, 59}));
  EXPECT_DOUBLE_EQ(placed.ty, 0);
  OBJ_delete(&def);
}

// The rings of distances and values and the rows read live in the renderer's big buffer while
// they fit, and the buffer is given back afterwards: the same slot is handed out again.
TEST_F(Extension, TheRingsLiveInTheBigBufferAndGiveItBack) {
  OBJ* def = GreyRamp();
  auto* big = static_cast<std::uint8_t*>(VISU_get_bigbuf());
  ASSERT_NE(big, nullptr);
  std::memset(big, 0xAA, 4096);
  VISU_release_bigbuf(big);
  EXPECT_EQ(Extend(def, {8.5f, 20.5f, 2.5f, 5.5f}), Repeat(4, {58, 59, 59, 59, 59, 59, 59, 59, 0, 0, 0, 0, 0}));
  auto* again = static_cast<std::uint8_t*>(VISU_get_bigbuf());
  EXPECT_EQ(again, big);
  int untouched = 0;
  for (int i = 0; i < 4096; ++i) untouched += again[i] == 0xAA ? 1 : 0;
  EXPECT_LT(untouched, 4096);
  VISU_release_bigbuf(again);
  OBJ_delete(&def);
}

TEST_F(Extension, InsideTheKnownRegionACopyAndRefusals) {
  OBJ* def = GreyRamp();
  EXPECT_EQ(Extend(def, {2.5f, 5.5f, 2.5f, 5.5f}), Repeat(4, {52, 53, 54, 55}));
  // Far from the image there is no working region: refused.
  EXPECT_EQ(Extend(def, {100.5f, 103.5f, 2.5f, 5.5f}), Rows{});
  // Not a CT definition, no areas: nothing made.
  const LWQ_FBox box{2.5f, 5.5f, 2.5f, 5.5f};
  OBJ* area = CNT_from_box(&box);
  SGL* areas = SGL_new_ptrlist();
  SGL_add_ptr(areas, area);
  OBJ* made = nullptr;
  EXPECT_FALSE(CT_extend_image(area, nullptr, nullptr, areas, &made, nullptr, 0));
  SGL* none = SGL_new_ptrlist();
  EXPECT_FALSE(CT_extend_image(def, nullptr, nullptr, none, &made, nullptr, 0));
  SGL_free_ptrlist(&none);
  OBJ_delete(&area);
  SGL_free_ptrlist(&areas);
  OBJ_delete(&def);
  // Pixel data of an RGB image (one separation) without a mask channel: refused.
  CTM_FILE* f = CTM_create(path.c_str(), 4, 4, 40, 40, 254, 3, 3);
  std::vector<std::uint8_t> row(12, 9);
  for (int r = 0; r < 4; ++r) CTM_write_row(f, row.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* rgb = Definition();
  CTDEF_set_image_index(rgb, 1);
  EXPECT_EQ(Extend(rgb, box), Rows{});
  OBJ_delete(&rgb);
}

// The image's last row and column are pixels like any other: they are read and known, not
// continued from the row and column before (pixel (row, column) = 10 row + column).
TEST_F(Extension, TheLastRowAndColumnOfTheImageAreKnown) {
  CTM_FILE* f = CTM_create(path.c_str(), 10, 10, 100, 100, 254, 0, 1);
  std::vector<std::uint8_t> row(10);
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 10; ++c) row[size_t(c)] = std::uint8_t(10 * r + c);
    CTM_write_row(f, row.data());
  }
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = Definition();
  LWQ_TMatrix placed;
  // A target over rows and columns 6 to 9: inside, the pixels themselves; the last row and
  // column are the known region's edge and take the medians of their 3 x 3 neighbourhoods,
  // which hold their own pixels (row 9: 95 to 98; were it left out, it would continue row 8's
  // medians, 85 to 88).
  EXPECT_EQ(Extend(def, {6.5f, 9.5f, 6.5f, 9.5f}, nullptr, &placed),
            (Rows{{66, 67, 68, 69}, {76, 77, 78, 79}, {86, 87, 88, 89}, {95, 96, 97, 98}}));
  EXPECT_DOUBLE_EQ(placed.tx, 6);
  EXPECT_DOUBLE_EQ(placed.ty, 6);
  // Beyond them the last row and column are continued.
  EXPECT_EQ(Extend(def, {8.5f, 10.5f, 8.5f, 10.5f}), (Rows{{88, 89, 89}, {97, 98, 98}, {97, 98, 98}}));
  OBJ_delete(&def);
}

// The image's clip masks bound what is known: a fill mask over columns 0 to 5 makes the ramp's
// columns 6 to 9 unknown, and the area over them continues column 5 (the median of the known
// columns 4 and 5 around it).
TEST_F(Extension, TheClipMasksOfTheObjectBoundTheKnownPixels) {
  OBJ* def = GreyRamp();
  const LWQ_TMatrix identity;
  OBJ* group = COMBI_new();
  OBJ* placed = CTOBJ_new(&identity, def);
  OBJ_insert_last(group, placed);
  const LWQ_FBox kept{0.0f, 6.0f, 0.0f, 10.0f};
  OBJ* mask = CNT_from_box(&kept);
  OBJ_append_attribute(mask, FILLMASK_new());
  OBJ_insert_last(group, mask);
  const LWQ_FBox box{4.5f, 8.5f, 2.5f, 5.5f};
  EXPECT_EQ(Extend(def, box, placed), Repeat(4, {54, 55, 55, 55, 55}));
  // Without the mask the area is inside the image: its own pixels.
  EXPECT_EQ(Extend(def, box), Repeat(4, {54, 55, 56, 57, 58}));
  // A mask that keeps nothing of the working region: refused.
  const LWQ_TMatrix away{100, 100, 1, 0, 0, 1};
  OBJ_transform(mask, &away);
  EXPECT_EQ(Extend(def, box, placed), Rows{});
  OBJ_delete(&group);  // releases the definition
}

// A multi-ink image keeps its inks and extends every plane.
TEST_F(Extension, AMultiInkImageKeepsItsInks) {
  INKDB_init();
  struct Exit {
    ~Exit() {
      INKDB_exit();
      SEP_exit();
    }
  } exit;
  CTM_FILE* f = CTM_create(path.c_str(), 4, 4, 40, 40, 254, 1, 2);
  CTM_set_ink(f, 0, INKDB_process_ink("C"));
  CTM_set_ink(f, 1, INKDB_process_ink("M"));
  std::vector<std::uint8_t> row = {10, 11, 12, 13, 20, 21, 22, 23};  // plane after plane
  for (int r = 0; r < 4; ++r) CTM_write_line(f, row.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = Definition();
  OBJ* made = ExtendOver(def, {2.5f, 5.5f, 0.5f, 1.5f});
  ASSERT_NE(made, nullptr);
  ICT_Image* image = CTDEF_get_image(made);
  ASSERT_EQ(ICT_get_ink_count(image), 2);
  EXPECT_STREQ(ICT_get_ink(image, 1)->name, INKDB_process_ink("M")->name);
  EXPECT_EQ(PlaneRows(made, 1), Repeat(2, {12, 13, 13, 13}));
  EXPECT_EQ(PlaneRows(made, 2), Repeat(2, {22, 23, 23, 23}));
  OBJ_delete(&made);
  OBJ_delete(&def);
}

}  // namespace

namespace {

// A grey internal image of 4 x 3 pixels placed at the origin, painted by one fill.
OBJ* PlacedGrey(ATTR** fill) {
  ICT_Image* image = ICT_new(30, 40, 254, 3, 4, 0, 8, nullptr, 1, 0);
  LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
  OBJ* ct = CTOBJ_new(&m, CTDEF_new_from_image(image));
  *fill = FILLPAINT_new();
  OBJ_append_attribute(ct, *fill);
  return ct;
}

struct ReplacementModeScope {
  int saved;
  explicit ReplacementModeScope(int on) : saved(RENDER_set_replacement_mode(on)) {}
  ~ReplacementModeScope() { RENDER_set_replacement_mode(saved); }
};

TEST(CtReplacement, WhatIsReplacedAndWhatIsLeftAsItIs) {
  KERNEL_setup_classes();
  int first = -1, second = -1;
  // Not a CT object, or no paint reference: none and neither position.
  OBJ* contour = CNTOBJ_new();
  ATTR* mask = FILLMASK_new();
  OBJ_append_attribute(contour, mask);
  EXPECT_EQ(CTOBJ_replacement(contour, mask, 1, &first, &second), nullptr);
  EXPECT_EQ(first + second, 0);
  OBJ_delete(&contour);
  EXPECT_EQ(CTOBJ_replacement(nullptr, nullptr, 1, &first, &second), nullptr);
  ATTR* fill = nullptr;
  OBJ* ct = PlacedGrey(&fill);
  // Position 0 reports only; an opaque image has nothing to replace at the building position.
  EXPECT_EQ(CTOBJ_replacement(ct, fill, 0, &first, &second), nullptr);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(CTOBJ_replacement(ct, fill, 1, &first, &second), nullptr);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // A constant alpha vignette of 0.5 over an opacity of 0.8: left alone without the replacement
  // mode; with it the opacities are folded into the opacity of a copy, the original untouched.
  PAINTREF* ref = ATTR_get_paint_ref(fill);
  ref->opacity = 0.8f;
  ref->alpha_vignette = ALFVIG_new(0.5, 0.5);
  int v = -1, o = -1, s = -1, a = -1;
  PAINTREF_analyse(ref, ct, &v, &o, &s, &a, nullptr);
  EXPECT_EQ(a, 1);
  {
    ReplacementModeScope off(0);
    EXPECT_EQ(CTOBJ_replacement(ct, fill, 1, &first, &second), nullptr);
  }
  {
    ReplacementModeScope on(1);
    OBJ* made = CTOBJ_replacement(ct, fill, 1, &first, &second);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(OBJ_is_ctobj(made));
    EXPECT_EQ(CTOBJ_of(made)->definition, CTOBJ_of(ct)->definition);
    ATTR* got = OBJ_get_attributes(made);
    ASSERT_NE(got, nullptr);
    PAINTREF* r = ATTR_get_paint_ref(got);
    EXPECT_NEAR(r->opacity, 0.4, 1e-6);
    EXPECT_EQ(r->alpha_vignette, nullptr);
    EXPECT_NEAR(ref->opacity, 0.8, 1e-6);
    ASSERT_NE(ref->alpha_vignette, nullptr);
    EXPECT_NEAR(ALFVIG_start_opacity(static_cast<ALFVIG*>(ref->alpha_vignette)), 0.5, 1e-6);
    OBJ_delete(&made);
  }
  OBJ_delete(&ct);
}

TEST(CtReplacement, AnOpacityJoinsAVaryingAlphaVignette) {
  KERNEL_setup_classes();
  ATTR* fill = nullptr;
  OBJ* ct = PlacedGrey(&fill);
  PAINTREF* ref = ATTR_get_paint_ref(fill);
  ref->opacity = 0.5f;
  ref->alpha_vignette = ALFVIG_new(1.0, 0.25);
  int v = -1, o = -1, s = -1, a = -1;
  PAINTREF_analyse(ref, ct, &v, &o, &s, &a, nullptr);
  ASSERT_EQ(o, 1);
  ASSERT_EQ(a, 2);
  ReplacementModeScope on(1);
  int first = -1, second = -1;
  OBJ* made = CTOBJ_replacement(ct, fill, 1, &first, &second);
  ASSERT_NE(made, nullptr);
  // The opacity moves into the alpha vignette's ends; the reference itself becomes opaque.
  PAINTREF* r = ATTR_get_paint_ref(OBJ_get_attributes(made));
  EXPECT_NEAR(r->opacity, 1.0, 1e-6);
  ASSERT_NE(r->alpha_vignette, nullptr);
  EXPECT_NEAR(ALFVIG_start_opacity(static_cast<ALFVIG*>(r->alpha_vignette)), 0.5, 1e-6);
  EXPECT_NEAR(ALFVIG_end_opacity(static_cast<ALFVIG*>(r->alpha_vignette)), 0.125, 1e-6);
  OBJ_delete(&made);
  OBJ_delete(&ct);
}

TEST_F(HardMasks, TheSamplerReadsAPlacedFileFromItsData) {
  // A grey file of 11 x 7 pixels, one a millimetre, values 10 * column + row, with a mask plane
  // of 255 (plane 0 is the grey, as for every placed file).
  CTM_FILE* f = CTM_create(path.c_str(), kLines, kPixels, kLines * 10, kPixels * 10, 254, 0x10, 1);
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> grey(static_cast<size_t>(kPixels)), mask(static_cast<size_t>(kPixels), 255);
  for (int n = 0; n < kLines; ++n) {
    for (int i = 0; i < kPixels; ++i) grey[size_t(i)] = std::uint8_t(10 * i + n);
    CTM_write_pixels(f, grey.data(), mask.data());
  }
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = Definition();
  ASSERT_FALSE(CTDEF_is_internal(def));
  CT_SAMPLER* s = CT_sampler_new(def);
  ASSERT_NE(s, nullptr);
  struct Case {
    LWQ_FPoint point;
    int want;
  };
  const Case cases[] = {
      {{0.5f, 0.5f}, 0}, {{3.5f, 2.5f}, 32}, {{10.9f, 6.9f}, 106}, {{7.2f, 0.1f}, 70}, {{-5.0f, -5.0f}, 0}};
  for (const Case& c : cases) EXPECT_EQ(CT_sampler_get(s, nullptr, c.point), c.want) << c.point.x << "," << c.point.y;
  // Through a matrix: the point is in the space the matrix maps definition space to.
  const LWQ_TMatrix twice{0, 0, 2, 0, 0, 2};
  EXPECT_EQ(CT_sampler_get(s, &twice, LWQ_FPoint{7.0f, 5.0f}), 32);
  CT_sampler_delete(&s);
  OBJ_delete(&def);
}

TEST_F(HardMasks, TheTransparencyModeDecidesWhetherPixelsAreRead) {
  // The file is removed once analysed: a mask that reads pixels then fails to open it (4398, the
  // frame), one that reads none gives the frame without any error.
  const std::string cfg = path + ".cfg";
  struct Case {
    const char* what;
    int version;  // 1: old value coding; 3: with a mask plane when alpha
    bool alpha;
    int v2transp;
    int mode;
    bool reads;
  } cases[] = {{"old file, setting off", 1, false, 0, 0, false},
               {"old file, setting on", 1, false, 1, 0, true},
               {"opaque file, setting on", 3, false, 1, 1, false},
               {"file with alpha, setting off", 3, true, 0, 1, true},
               {"file with alpha, setting on", 3, true, 1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(cfg_open(cfg.c_str()), 1);
    ASSERT_EQ(cfg_set("input", "v2transp", c.v2transp ? "1" : "0"), 1);
    IO_read_v2transp();
    std::vector<std::uint8_t> grey(static_cast<size_t>(kPixels), 100), mask(static_cast<size_t>(kPixels), 255);
    CTM_FILE* f = c.version == 1 ? CTM_create_v1(path.c_str(), kLines, kPixels, kLines * 10, kPixels * 10, 254, 1)
                                 : CTM_create(path.c_str(), kLines, kPixels, kLines * 10, kPixels * 10, 254,
                                              c.alpha ? 0x10 : 0, 1);
    ASSERT_NE(f, nullptr);
    for (int n = 0; n < kLines; ++n) CTM_write_pixels(f, grey.data(), c.alpha ? mask.data() : nullptr);
    ASSERT_EQ(CTM_finish(&f), 1);
    OBJ* def = Definition();
    EXPECT_EQ(CTDEF_transparency_mode(def), c.mode);
    std::filesystem::remove(path);
    {
      LWQ_TExceptionModeScope raising(1);
      try {
        LWQ_Raise("marker", 1, kLWQ_ErrorReport);
      } catch (LWQ_EKernelError) {
      }
    }
    OBJ* m = CT_get_mask_contour_ex(def, 0, -1, 0, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(LWQ_LastRaise()->code, c.reads ? 4398 : kLWQ_ErrorReport);
    OBJ_delete(&m);
    OBJ_delete(&def);
    cfg_close();
  }
  IO_read_v2transp();
  // Not analysed: -1.
  std::ofstream(path, std::ios::binary) << std::string(600, 'x');
  OBJ* bad = Definition();
  EXPECT_EQ(CTDEF_transparency_mode(bad), -1);
  OBJ_delete(&bad);
}

}  // namespace
