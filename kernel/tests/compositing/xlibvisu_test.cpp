// Display images of placed native files: previews stored in CT files and native drawings taken
// at the level's step, LP line art reduced to grey or kept at one bit, damaged and missing files,
// the distinct-ink list, the display transform, the shared line buffers, and the checkerboard.
#include "compositing/xlibvisu.h"

#include <gtest/gtest.h>
#include <filesystem>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "containers/kheap.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "geometry/dispimg.h"
#include "geometry/ictio.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "model/kpdf.h"
#include "model/cntobj.h"
#include "model/libobj.h"
#include "model/ptra.h"
#include "model/refobj.h"
#include "model/xlib.h"
#include "compositing/display_test_util.h"
#include "tools/dcache.h"
#include "document/kmessage.h"
#include "placed_test_util.h"
#include "reuse/reuse_msg.h"

namespace {

class PlacedDisplays : public OpenKernelTest {
 protected:
  PlacedDisplays() : OpenKernelTest("xlibvisu") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    XLIBVISU_init();
    IO_set_image_memory_base(1LL << 28);
  }
  void TearDown() override {
    IO_set_image_memory_base(0);
    OpenKernelTest::TearDown();
  }

  // A native drawing whose images are RGB previews (type 3), one per page, written through the
  // GRO record layer as the native writer lays out internal images; page i's preview is 10 x i
  // columns wider than the first.
  std::string WriteDrawingWithPreview(const std::string& name, int rows, int first_columns, int pages = 1) {
    const std::string path = Path(name);
    GRO_OwnContext own;
    EXPECT_EQ(gro_create(path.c_str(), 1, 1, kGRO_DefaultBuffer, kGRO_Drawing), -1);
    EXPECT_EQ(gro_set_version(6), 1);
    for (int page = 0; page < pages; ++page) {
      const int columns = first_columns + 10 * page;
      ICT_Image* preview = ICT_new(rows * 10, columns * 10, 254, rows, columns, 19, 8, nullptr, 1, 0);
      std::vector<std::uint32_t> line(static_cast<std::size_t>(columns));
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x)
          line[static_cast<std::size_t>(x)] = 0xFFu << 24 | std::uint32_t{Sample(0, y, x)} << 16 |
                                              std::uint32_t{Sample(1, y, x)} << 8 | Sample(2, y, x);
        EXPECT_TRUE(ICT_put_bgra_line(preview, reinterpret_cast<const std::uint8_t*>(line.data()), y, 0));
      }
      EXPECT_EQ(ICT_write_to_gro(preview), 1);
      EXPECT_GE(gro_set_image_type(3, -1), 0);
      ICT_delete(&preview);
    }
    EXPECT_EQ(gro_close(), 0);
    return path;
  }
};

// A grey and a colour preview written into a drawing are found under their preview types.
TEST_F(PlacedDisplays, PreviewsAreWrittenUnderTheirTypes) {
  const std::string path = Path("previews.gro");
  {
    GRO_OwnContext own;
    ASSERT_EQ(gro_create(path.c_str(), 1, 1, kGRO_DefaultBuffer, kGRO_Drawing), -1);
    ASSERT_EQ(gro_set_version(6), 1);
    EXPECT_EQ(ICT_write_preview(nullptr), 0);
    ICT_Image* grey = ICT_new(40, 40, 254, 4, 4, 0, 8, nullptr, 1, 0);
    ICT_Image* colour = ICT_new(40, 40, 254, 4, 4, 19, 8, nullptr, 1, 0);
    const std::uint8_t row[4] = {0, 85, 170, 255};
    const std::uint32_t pixels[4] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int y = 0; y < 4; ++y) {
      ASSERT_TRUE(ICT_put_byte_line(grey, row, y, 1, 0));
      ASSERT_TRUE(ICT_put_bgra_line(colour, reinterpret_cast<const std::uint8_t*>(pixels), y, 0));
    }
    EXPECT_EQ(ICT_write_preview(grey), 1);
    EXPECT_EQ(ICT_write_preview(colour), 1);
    ICT_delete(&grey);
    ICT_delete(&colour);
    EXPECT_EQ(gro_close(), 0);
  }
  GRO_OwnContext own;
  ASSERT_EQ(gro_open(path.c_str(), 1, kGRO_DefaultBuffer, -1), 1);
  EXPECT_EQ(gro_find_image(2, kGRO_IdentI1, 1), 1);
  EXPECT_EQ(gro_find_image(3, kGRO_IdentI1, 1), 2);
  gro_close();
}

TEST_F(PlacedDisplays, CtPreviewIsSampledAtTheLevelsStep) {
  // 400 x 300 pixels at 200 ppi; the preview at 4 pixels a millimetre (about 101.6 ppi, above
  // 65): every second preview pixel at levels 0 to 2, every one at 3 and 4.
  const std::string path = WriteCtWithPreview(Path("preview.ct"), 300, 400, 200, 4);
  ICT_Image* reference = nullptr;
  {
    GRO_OwnContext own;
    ASSERT_EQ(gro_open(path.c_str(), 1, kGRO_DefaultBuffer, -1), 1);
    const int number = gro_find_image(3, kGRO_IdentI1, 1);
    ASSERT_GE(number, 1);
    gro_close();
    reference = ICTIO_load_file_index(path.c_str(), number);
  }
  ASSERT_NE(reference, nullptr);
  const int pr = ICT_get_height(reference), pc = ICT_get_width(reference);
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  ASSERT_EQ(XLIB_of(xlib)->file_kind, 8);
  for (int level = 0; level <= 4; ++level) {
    const int step = level <= 2 ? 2 : 1;
    ICT_Image* image = nullptr;
    int h = 0, w = 0, planes = 0, bits = 0, four = 0, kind = 0;
    ASSERT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &kind, level), 1) << level;
    EXPECT_EQ(h, (pr + step - 1) / step) << level;
    EXPECT_EQ(w, (pc + step - 1) / step) << level;
    EXPECT_EQ(planes, 4);
    EXPECT_EQ(four, 1);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(kind, 3);
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; x += 5)
        ASSERT_EQ(Pixel(image, y, x), Pixel(reference, y * step, x * step)) << level << " " << y << "," << x;
    ICT_delete(&image);
  }
  ICT_delete(&reference);
  OBJ_delete(&xlib);
}

TEST_F(PlacedDisplays, PreviewResolutionChoosesTheStepOrRefusesThePreview) {
  // 254 x 254 pixels at 100 ppi (64.5 mm a side); previews at 2.6, 2.55 and 1.2 pixels a
  // millimetre are about 66, 65 and 30 ppi. Levels up to 2 take every second pixel above 65
  // ppi. A multi-ink file (LEVEL 1) keeps even a small preview below 35 ppi at levels 3 and 4,
  // where other files refuse it.
  struct Case {
    double ppmm;
    int level, made, step;
  };
  for (const Case c : {Case{2.6, 2, 1, 2}, Case{2.55, 2, 1, 1}, Case{2.6, 3, 1, 1}, Case{1.2, 2, 1, 1},
                       Case{1.2, 3, 1, 1}, Case{1.2, 4, 1, 1}}) {
    const std::string path = WriteCtWithPreview(Path("res.ct"), 254, 254, 100, c.ppmm);
    int pc = 0;
    {
      GRO_OwnContext own;
      ASSERT_EQ(gro_open(path.c_str(), 1, kGRO_DefaultBuffer, -1), 1);
      const int number = gro_find_image(3, kGRO_IdentI1, 1);
      ASSERT_GE(number, 1);
      ASSERT_EQ(gro_open_internal(number, 0, -1), 1);
      pc = GRO_header_long(gro_header() + kGRO_hNCOLS);
      gro_close();
      gro_close();
    }
    ICT_Image* image = nullptr;
    int h = 0, w = 0, planes = 0, bits = 0, kind = 0;
    EXPECT_EQ(LIB_native_display(path.c_str(), 0, &image, c.level, &h, &w, &planes, &bits, &kind), c.made)
        << c.ppmm << " level " << c.level;
    if (c.made) {
      EXPECT_EQ(w, (pc + c.step - 1) / c.step) << c.ppmm << " level " << c.level << " columns " << pc;
    }
    ICT_delete(&image);
  }
}

TEST_F(PlacedDisplays, NativeDrawingShowsItsStoredPreview) {
  const std::string path = WriteDrawingWithPreview("art.gro", 60, 90);
  ICT_Image* image = nullptr;
  int h = 0, w = 0, planes = 0, bits = 0, kind = 0;
  for (int level = 0; level <= 4; ++level) {
    ASSERT_EQ(LIB_native_display(path.c_str(), 0, &image, level, &h, &w, &planes, &bits, &kind), 1) << level;
    EXPECT_EQ(h, 60);
    EXPECT_EQ(w, 90);
    EXPECT_EQ(kind, 3);
    for (int y = 0; y < h; y += 3)
      for (int x = 0; x < w; x += 4)
        ASSERT_EQ(Pixel(image, y, x), 0xFF000000u | std::uint32_t{Sample(0, y, x)} << 16 |
                                          std::uint32_t{Sample(1, y, x)} << 8 | Sample(2, y, x))
            << y << "," << x;
    ICT_delete(&image);
  }
}

TEST_F(PlacedDisplays, APlacedPageShowsThePreviewAtItsPlaceInThePageList) {
  const std::string path = WriteDrawingWithPreview("pages.gro", 20, 30, 3);
  // The file's page list {1, 3, 5}: page 3 is its second preview, page 5 its third; page 1 and a
  // page the list does not hold show the first.
  struct Case {
    int page, columns;
  };
  for (const Case c : {Case{3, 40}, Case{5, 50}, Case{1, 30}, Case{4, 30}, Case{0, 30}}) {
    OBJ* xlib = XLIB_new(path.c_str(), c.page);
    XLIB* x = XLIB_of(xlib);
    x->file_kind = 2;
    x->page = c.page;
    KRN_free(x->page_numbers);
    x->page_numbers = static_cast<std::int32_t*>(KRN_calloc(sizeof(std::int32_t) * 3));
    x->page_numbers[0] = 1, x->page_numbers[1] = 3, x->page_numbers[2] = 5;
    x->page_count = 3;
    ICT_Image* image = nullptr;
    int h = 0, w = 0, planes = 0, bits = 0, four = 0, kind = 0;
    ASSERT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &kind, 2), 1) << c.page;
    EXPECT_EQ(h, 20) << c.page;
    EXPECT_EQ(w, c.columns) << c.page;
    EXPECT_EQ(four, 1) << c.page;
    ICT_delete(&image);
    OBJ_delete(&xlib);
  }
}

// The timing trace of the composite maker: one line of the level, the display's size and the time.
std::string gTraced;
int Trace(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gTraced += text;
  return 0;
}

TEST_F(PlacedDisplays, TheTimingTraceNamesTheLevelAndTheSize) {
  const std::string path = WriteDrawingWithPreview("traced.gro", 20, 30);
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  XLIB_of(xlib)->file_kind = 2;
  const KRN_print_fn previous = KRN_print;
  KRN_print = Trace;
  const int wasTracing = IO_set_image_trace(1);
  gTraced.clear();
  ICT_Image* image = nullptr;
  int h = 0, w = 0, planes = 0, bits = 0, four = 0, kind = 0;
  const int made = LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &kind, 2);
  IO_set_image_trace(wasTracing);
  KRN_print = previous;
  ASSERT_EQ(made, 1);
  // The reader's own trace lines come first; the maker's line is the last.
  const std::size_t at = gTraced.rfind("LIB_make_display");
  ASSERT_NE(at, std::string::npos) << gTraced;
  EXPECT_EQ(gTraced.compare(at, 34, "LIB_make_display PPI=2 SZ=30x20 T="), 0) << gTraced;
  EXPECT_EQ(gTraced.back(), '\n');
  ICT_delete(&image);
  OBJ_delete(&xlib);
}

TEST_F(PlacedDisplays, LineArtIsGreyBelowLevelFourAndOneBitAtFour) {
  std::vector<std::string> rows;
  for (int y = 0; y < 64; ++y) {
    std::string r;
    for (int x = 0; x < 80; ++x) r += ((x / 8 + y / 8) % 2) ? '#' : '.';
    rows.push_back(r);
  }
  const std::string path = WriteLp(Path("art.lp"), rows);
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  ASSERT_EQ(XLIB_of(xlib)->file_kind, 7);
  ICT_Image* image = nullptr;
  int h = 0, w = 0, planes = 0, bits = 0, four = 0, kind = 0;
  ASSERT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &kind, 2), 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(w, 10);
  ICT_delete(&image);
  ASSERT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &kind, 4), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(bits, 1);
  // 1 mm a pixel is 25.4 ppi: below the target, so every pixel is kept.
  ASSERT_EQ(h, 64);
  ASSERT_EQ(w, 80);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    ASSERT_TRUE(ICT_get_byte_line(image, y, 1, 0, line.data()));
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(line[static_cast<std::size_t>(x)] != 0,
                rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
          << y << "," << x;
  }
  ICT_delete(&image);
  // The line-art display switch always gives the one-bit display.
  XLIB_of(xlib)->lineart_display = 1;
  ASSERT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &kind, 1), 1);
  EXPECT_EQ(kind, 1);
  ICT_delete(&image);
  OBJ_delete(&xlib);
}

TEST_F(PlacedDisplays, OneBitLineArtDoublesItsStepUntilItFits) {
  // 2000 x 3000 pixels: a budget of 64 KiB at level 4 needs ((3000 / B + 7) / 8) x 2000 / B
  // below 65536: B = 4 gives 750 / 8 x 500 = 47000.
  std::vector<std::string> rows(2000, std::string(3000, '.'));
  for (int y = 0; y < 2000; ++y)
    for (int x = y % 13; x < 3000; x += 13) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
  const std::string path = WriteLp(Path("big.lp"), rows);
  IO_set_image_memory_base(4 * 65536);
  ICT_Image* image = nullptr;
  int h = 0, w = 0;
  // Under a task of two units the display is one: its rows written take the progress to half.
  WT_init(2);
  const int depth = WT_depth();
  ASSERT_EQ(LP_bitmap_display(path.c_str(), &image, 300, &h, &w, 4), 1);
  EXPECT_EQ(WT_depth(), depth);
  EXPECT_NEAR(WT_progress(), 0.5, 1e-9);
  WT_end_time();
  EXPECT_EQ(h, 500);
  EXPECT_EQ(w, 750);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
  for (int y = 0; y < h; y += 17) {
    ASSERT_TRUE(ICT_get_byte_line(image, y, 1, 0, line.data()));
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(line[static_cast<std::size_t>(x)] != 0,
                rows[static_cast<std::size_t>(4 * y)][static_cast<std::size_t>(4 * x)] == '#');
  }
  ICT_delete(&image);
}

TEST_F(PlacedDisplays, DamagedHeadersGiveNoDisplayAndTheirMessage) {
  const std::string good = WriteCtWithPreview(Path("good.ct"), 40, 50, 100, 2);
  std::ifstream in(good, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 512u);
  // Each variant damages one thing the reader sizes its buffers from.
  struct Case {
    const char* name;
    int offset;
    std::int32_t value;
    const char* message;
  };
  for (const Case c : {Case{"rows", 32, -5, "Negative number of rows or columns"},
                       Case{"columns", 36, 0x7fffffff, "Row larger than the library accepts"},
                       Case{"colours", 40, 100000, "More line records than data"},
                       Case{"units", 16, 0, "INFO-CANNOT GENERATE DISPLAYFILE"}}) {
    std::vector<char> damaged = bytes;
    std::memcpy(damaged.data() + c.offset, &c.value, 4);
    const std::string path = Path(std::string("bad-") + c.name + ".ct");
    std::ofstream(path, std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    OBJ* xlib = XLIB_new(path.c_str(), 0);
    XLIB_of(xlib)->file_kind = 8;
    gMessages.clear();
    ICT_Image* image = nullptr;
    int h = 0, w = 0, planes = 0, bits = 0, four = 0, kind = 0;
    for (int level = 0; level <= 4; ++level) {
      EXPECT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &kind, level), 0) << c.name;
      if (image) ICT_delete(&image);
    }
    EXPECT_EQ(LWQ_ExceptionModeDepth(), 0) << c.name;
    // The file library's own report of the header it refused, or the display maker's.
    EXPECT_NE(gMessages.find(c.message), std::string::npos) << c.name << ": " << gMessages;
    // The file's time is kept after a failure too.
    EXPECT_EQ(XLIB_of(xlib)->display_mtime, IO_file_mtime(path.c_str())) << c.name;
    EXPECT_NE(XLIB_of(xlib)->display_mtime, 0) << c.name;
    OBJ_delete(&xlib);
  }
}

TEST_F(PlacedDisplays, AnOddOrientationCodeSwapsTheDisplaysHeightAndWidth) {
  const std::string good = WriteCtWithPreview(Path("plain.ct"), 40, 50, 100, 2);
  std::ifstream in(good, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 512u);
  auto display = [&](const std::vector<char>& file, const char* name, int* h, int* w) {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    ICT_Image* image = nullptr;
    int planes = 0, bits = 0, kind = 0;
    const int made = LIB_native_display(path.c_str(), 0, &image, 2, h, w, &planes, &bits, &kind);
    if (image) ICT_delete(&image);
    return made;
  };
  int h = 0, w = 0;
  ASSERT_EQ(display(bytes, "same.ct", &h, &w), 1);
  ASSERT_NE(h, w);
  struct Case {
    const char* name;
    int offset;
    std::uint16_t set, keep;  // the header word at the offset becomes (word & keep) | set
    int made;
    bool swapped;
  } cases[] = {{"turned1.ct", 8, 0x1000, 0x8FFF, 1, true},
               {"turned2.ct", 8, 0x2000, 0x8FFF, 1, false},
               {"turned3.ct", 8, 0x3000, 0x8FFF, 1, true},
               {"turned6.ct", 8, 0x6000, 0x8FFF, 1, false},
               {"turned7.ct", 8, 0x7000, 0x8FFF, 1, true}};
  for (const Case& c : cases) {
    std::vector<char> patched = bytes;
    std::uint16_t word = 0;
    std::memcpy(&word, patched.data() + c.offset, 2);
    word = static_cast<std::uint16_t>((word & c.keep) | c.set);
    std::memcpy(patched.data() + c.offset, &word, 2);
    int ph = 0, pw = 0;
    EXPECT_EQ(display(patched, c.name, &ph, &pw), c.made) << c.name;
    if (!c.made) continue;
    EXPECT_EQ(ph, c.swapped ? w : h) << c.name;
    EXPECT_EQ(pw, c.swapped ? h : w) << c.name;
  }
}

TEST_F(PlacedDisplays, AMissingFileIsAPlaceholderWithoutAMessage) {
  OBJ* xlib = XLIB_new(Path("gone.ct").c_str(), 0);
  EXPECT_EQ(XLIB_is_placeholder(xlib), 1);
  gMessages.clear();
  ICT_Image* image = nullptr;
  int h = 0, w = 0, planes = 0, bits = 0, four = 0, kind = 0;
  EXPECT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &kind, 2), 0);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(gMessages, "");
  // Through the display-image table.
  EXPECT_EQ(DISP_get_image(xlib), nullptr);
  // Its buffers get the checkerboard.
  VISU_BUFFER* window = VISU_new(0, 21, 0, 21);
  const LWQ_TMatrix id{};
  XLIB_fill_window(xlib, &id, &id, window);
  EXPECT_EQ(window->pixels[0], 0x40004000u);
  EXPECT_EQ(window->pixels[7], 0xC000C000u);
  EXPECT_EQ(window->pixels[7 * 21 + 7], 0x40004000u);
  VISU_release_buffer(&window);
  OBJ_delete(&xlib);
}

TEST_F(PlacedDisplays, CheckerboardCellsAreSevenDevicePixelsAtAnyRotationAndZoom) {
  for (const double angle : {0.0, 0.3, 1.0, 2.5}) {
    LWQ_TMatrix r;
    LWQ_MatrixRotate(&r, angle);
    for (const double zoom : {1.0, 4.0, 0.25}) {
      LWQ_TMatrix m = r;
      LWQ_MatrixPostScale(&m, zoom, zoom);
      m.tx = 13.5;
      m.ty = -4;
      // The pixel under the centre of cell (i, j), 7 device pixels a cell along the rotated
      // axes: its own centre is within a pixel's half diagonal, inside the same cell.
      for (int i = 1; i < 12; ++i) {
        for (int j = 1; j < 12; ++j) {
          const double u = 7 * i + 3.5, v = 7 * j + 3.5;
          const double x = r.a * u + r.c * v, y = r.b * u + r.d * v;
          ASSERT_EQ(CHECKER_is_light(&m, static_cast<int>(std::floor(y)), static_cast<int>(std::floor(x))), (i + j) & 1)
              << angle << " " << zoom << " " << i << "," << j;
        }
      }
    }
  }
  // Axis aligned: whole cells of 7 x 7 starting at the origin.
  const LWQ_TMatrix id{};
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, 13, 0, 13);
  CHECKER_fill_bitmap(&id, b);
  EXPECT_EQ(b->data[0], 64);
  EXPECT_EQ(b->data[6], 64);
  EXPECT_EQ(b->data[7], 192);
  EXPECT_EQ(b->data[7 * b->rowBytes], 192);
  EXPECT_EQ(b->data[7 * b->rowBytes + 7], 64);
  LWQ_BitmapFree(&b);
}

TEST_F(PlacedDisplays, DistinctInksLeaveRepeatsTechnicalAndEmptySlotsOut) {
  OBJ* xlib = XLIB_new(nullptr, 0);
  XLIB* x = XLIB_of(xlib);
  INK* a = Process("Cyan");
  INK* b = Process("Magenta");
  INK* technical = INK_copy(Process("Black"));
  technical->type = INK_TYPE_TECHNICAL;
  x->ink_count = 5;
  x->file_inks = static_cast<INK**>(KRN_calloc(sizeof(INK*) * 5));
  x->file_inks[0] = INK_copy(a);
  x->file_inks[1] = INK_copy(b);
  x->file_inks[2] = INK_copy(a);
  x->file_inks[3] = technical;
  XLIB_INK_LIST* list = XLIB_get_ink_list(xlib);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ready, 1);
  EXPECT_EQ(list->merged, 0);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->items[0], 0);
  EXPECT_EQ(list->items[1], 1);
  EXPECT_EQ(XLIB_get_channel_map(xlib), list);
  XLIB_drop_display(xlib);
  EXPECT_EQ(x->ink_list, nullptr);
  OBJ_delete(&xlib);
}

// The separations display the blend composer would render for a placed document: planes of the
// file's inks 0, 1 and 2 and an alpha plane (the composer is the renderer's, installed through
// the render hook).
ICT_Image* gSeparations = nullptr;
int Separations(OBJ*, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* alpha) {
  *image = ICT_copy(gSeparations);
  *height = ICT_get_height(*image), *width = ICT_get_width(*image), *planes = ICT_get_planes(*image), *bits = 8;
  *alpha = 1;
  return 1;
}

TEST_F(PlacedDisplays, SeparationsOfEqualInksAreFoldedIntoOnePlane) {
  Fresh(100, 100);
  const std::string path = Path("placed.grs");
  ASSERT_NE(Write(path), 0);
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  XLIB* x = XLIB_of(xlib);
  x->file_kind = 2;
  ASSERT_EQ(XLIB_ensure_loaded(xlib), 1);
  // Inks Cyan, Magenta, Cyan: a list that names all three (as a list kept from before the third
  // ink became a second Cyan) folds planes 0 and 2.
  INK* cyan = Process("Cyan");
  INK* magenta = Process("Magenta");
  const int n = 3, rows = 4, columns = 6;
  for (int i = 0; i < x->ink_count; ++i)
    if (x->file_inks[i]) INK_free(&x->file_inks[i]);
  KRN_free(x->file_inks);
  x->ink_count = n;
  x->file_inks = static_cast<INK**>(KRN_calloc(sizeof(INK*) * n));
  x->file_inks[0] = INK_copy(cyan);
  x->file_inks[1] = INK_copy(magenta);
  x->file_inks[2] = INK_copy(cyan);
  PTRA* inks = PTRA_new(n);
  for (int i = 0; i < n; ++i) PTRA_push(inks, x->file_inks[i]);
  gSeparations = ICT_new(rows * 10, columns * 10, 254, rows, columns, 1 | 0x10, 8, inks, 1, 0);
  PTRA_delete(&inks);
  auto value = [](int plane, int row, int column) {
    return static_cast<std::uint8_t>(plane == 3 ? 255 : (plane * 70 + row * 20 + column * 9) % 250);
  };
  std::vector<std::uint8_t> line(static_cast<std::size_t>(columns));
  for (int p = 0; p <= n; ++p)
    for (int y = 0; y < rows; ++y) {
      for (int c = 0; c < columns; ++c) line[static_cast<std::size_t>(c)] = value(p, y, c);
      ASSERT_TRUE(ICT_put_byte_line(gSeparations, line.data(), y, p + 1, 0));
    }
  const XLIB_RENDER_HOOK previous = XLIB_set_render_hook(&Separations);
  struct Case {
    std::vector<std::int32_t> items;
    int planes, merged;
  };
  // A list of distinct inks leaves the image as it is (its three ink planes and alpha) and frees
  // the folded list of the display before.
  for (const Case& c : {Case{{0, 1, 2}, 3, 1}, Case{{0, 1}, 4, 0}}) {
    XLIB_INK_LIST* list = XLIB_new_ink_list(static_cast<int>(c.items.size()));
    for (std::size_t i = 0; i < c.items.size(); ++i) list->items[i] = c.items[i];
    list->ready = 1;
    XLIB_set_ink_list(xlib, list);
    ICT_Image* image = nullptr;
    int h = 0, w = 0, planes = 0, bits = 0, alpha = 0, kind = 0;
    ASSERT_EQ(LIB_make_separations_display(xlib, &image, &h, &w, &planes, &bits, &alpha, &kind, 2), 1);
    EXPECT_EQ(planes, c.planes);
    EXPECT_EQ(ICT_get_planes(image), c.planes);
    EXPECT_EQ(alpha, 1);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(list->merged, c.merged);
    if (c.merged) {
      ASSERT_EQ(list->merged_count, 2);
      EXPECT_EQ(list->merged_items[0], 0);
      EXPECT_EQ(list->merged_items[1], 1);
      // Plane 0 the larger of inks 0 and 2, plane 1 ink 1, plane 2 the alpha.
      for (int y = 0; y < rows; ++y) {
        ASSERT_TRUE(ICT_get_byte_line(image, y, 1, 0, line.data()));
        for (int col = 0; col < columns; ++col)
          ASSERT_EQ(line[static_cast<std::size_t>(col)], std::max(value(0, y, col), value(2, y, col)))
              << y << "," << col;
        ASSERT_TRUE(ICT_get_byte_line(image, y, 2, 0, line.data()));
        for (int col = 0; col < columns; ++col) ASSERT_EQ(line[static_cast<std::size_t>(col)], value(1, y, col));
        ASSERT_TRUE(ICT_get_byte_line(image, y, 3, 0, line.data()));
        for (int col = 0; col < columns; ++col) ASSERT_EQ(line[static_cast<std::size_t>(col)], 255);
      }
    } else {
      EXPECT_EQ(list->merged_items, nullptr);
    }
    ICT_delete(&image);
  }
  XLIB_set_render_hook(previous);
  ICT_delete(&gSeparations);
  OBJ_delete(&xlib);
}

// The separations display of a placed document as the renderer's composer makes it: one plane
// per separation (here those of Cyan, which Magenta shares, of Yellow and of a spot; the file's
// fifth ink has no separation) and alpha, with its separation map (the first ink of each).
ICT_Image* gPerSeparation = nullptr;
int PerSeparation(OBJ* xlib, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* alpha) {
  *image = ICT_copy(gPerSeparation);
  *height = ICT_get_height(*image), *width = ICT_get_width(*image), *planes = ICT_get_planes(*image), *bits = 8;
  *alpha = 1;
  XLIB_INK_LIST* map = XLIB_new_ink_list(3);
  map->items[0] = 0, map->items[1] = 3, map->items[2] = 4;
  map->ready = 1;
  XLIB_set_separation_map(xlib, map);
  return 1;
}

// The separations image has fewer planes than the file has distinct inks: its planes follow
// the separation map, so each lands on the plane of the ink it shows, and the inks without a
// plane of their own (Magenta, sharing Cyan's; the ink without a separation) stay empty.
TEST_F(PlacedDisplays, SeparationPlanesLandOnTheirInksWhenInksShareOrLackASeparation) {
  Fresh(100, 100);
  const std::string path = Path("placed.grs");
  ASSERT_NE(Write(path), 0);
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  XLIB* x = XLIB_of(xlib);
  x->file_kind = 2;
  ASSERT_EQ(XLIB_ensure_loaded(xlib), 1);
  for (int i = 0; i < x->ink_count; ++i)
    if (x->file_inks[i]) INK_free(&x->file_inks[i]);
  KRN_free(x->file_inks);
  // Cyan, Magenta, a spot without a separation, Yellow, a spot.
  const int n = 5, rows = 4, columns = 6;
  x->ink_count = n;
  x->file_inks = static_cast<INK**>(KRN_calloc(sizeof(INK*) * n));
  x->file_inks[0] = INK_copy(Process("Cyan"));
  x->file_inks[1] = INK_copy(Process("Magenta"));
  x->file_inks[2] = INK_create(nullptr, "Lonely Spot");
  x->file_inks[3] = INK_copy(Process("Yellow"));
  x->file_inks[4] = INK_create(nullptr, "Placed Spot");
  PTRA* inks = PTRA_new(3);
  for (int i : {0, 3, 4}) PTRA_push(inks, x->file_inks[i]);
  gPerSeparation = ICT_new(rows * 10, columns * 10, 254, rows, columns, 1 | 0x10, 8, inks, 1, 0);
  PTRA_delete(&inks);
  auto value = [](int plane, int row, int column) {
    return static_cast<std::uint8_t>(plane == 3 ? 255 : 20 + plane * 70 + row * 10 + column * 3);
  };
  std::vector<std::uint8_t> line(static_cast<std::size_t>(columns));
  for (int p = 0; p <= 3; ++p)
    for (int y = 0; y < rows; ++y) {
      for (int c = 0; c < columns; ++c) line[static_cast<std::size_t>(c)] = value(p, y, c);
      ASSERT_TRUE(ICT_put_byte_line(gPerSeparation, line.data(), y, p + 1, 0));
    }
  const XLIB_RENDER_HOOK previous = XLIB_set_render_hook(&PerSeparation);
  // Nothing folds: the mapped planes are of different inks.
  ICT_Image* image = nullptr;
  int h = 0, w = 0, planes = 0, bits = 0, alpha = 0, kind = 0;
  ASSERT_EQ(LIB_make_separations_display(xlib, &image, &h, &w, &planes, &bits, &alpha, &kind, 2), 1);
  EXPECT_EQ(planes, 4);
  ASSERT_NE(XLIB_separations_planes(xlib), nullptr);
  EXPECT_EQ(XLIB_separations_planes(xlib), XLIB_get_separation_map(xlib));
  EXPECT_EQ(XLIB_get_separation_map(xlib)->merged, 0);
  EXPECT_EQ(XLIB_get_ink_list(xlib)->count, 5);
  ICT_delete(&image);
  // Every ink of the file is one of the page's: buffer plane i is file ink i.
  PBUF* b = PBUF_new_alpha(0, rows, 0, columns, n);
  const LWQ_TMatrix identity;
  ASSERT_EQ(XLIB_fill_planes(xlib, &identity, b), 1);
  const int source[n] = {0, -1, -1, 1, 2};
  for (int i = 0; i < n; ++i)
    for (int y = 0; y < rows; ++y)
      for (int c = 0; c < columns; ++c)
        ASSERT_EQ(PBUF_plane(b, i)[std::size_t(y) * columns + std::size_t(c)],
                  source[i] < 0 ? 0 : value(source[i], y, c))
            << "ink " << i << " at " << y << "," << c;
  PBUF_free(&b);
  // Releasing the display releases the map with it: the distinct-ink list serves again.
  XLIB_drop_display(xlib);
  EXPECT_EQ(XLIB_get_separation_map(xlib), nullptr);
  EXPECT_EQ(XLIB_separations_planes(xlib), XLIB_get_ink_list(xlib));
  XLIB_set_render_hook(previous);
  ICT_delete(&gPerSeparation);
  OBJ_delete(&xlib);
}

namespace {
// The PDF extension's previews, standing in for the extension module: an RGB image of 3 x 5
// pixels and a separations image of two inks and alpha, each reporting its outputs; the placed
// file each was asked for.
OBJ* gAskedFor = nullptr;
std::int32_t gModeWhenAsked = -1;
int PdfRgb(OBJ* o, void* resolution, ICT_Image** image, std::int32_t* rows, std::int32_t* columns,
           std::int32_t* channels, std::int32_t* bits, std::int32_t* kind) {
  gAskedFor = o;
  gModeWhenAsked = LWQ_GetExceptionMode();
  EXPECT_NE(resolution, nullptr);
  *image = ICT_new(30, 50, 254, 3, 5, 19, 8, nullptr, 1, 0);
  *rows = 3, *columns = 5, *channels = 3;
  *bits = 8, *kind = 3;
  return 1;
}
int gLevelAsked = -1;
int PdfSeparations(OBJ* o, void* level, ICT_Image** image, std::int32_t* rows, std::int32_t* columns,
                   std::int32_t* planes, std::int32_t* bits, std::int32_t* alpha, std::int32_t* kind) {
  gAskedFor = o;
  gLevelAsked = level ? *static_cast<int*>(level) : -1;
  PTRA* inks = PTRA_new(2);
  PTRA_push(inks, Process("Cyan"));
  PTRA_push(inks, Process("Magenta"));
  *image = ICT_new(20, 40, 254, 2, 4, 1 | 0x10, 8, inks, 1, 0);
  PTRA_delete(&inks);
  *rows = 2, *columns = 4, *planes = 3;
  *bits = 8, *alpha = 1, *kind = 3;
  return 1;
}
int PdfInit(PDFEXT_TABLE*) { return 1; }
PDFEXT_TABLE* AcquirePreviews() {
  static PDFEXT_TABLE table{};
  table.slots[PDFEXT_SLOT_INIT] = reinterpret_cast<PDFEXT_Slot>(&PdfInit);
  table.slots[PDFEXT_SLOT_PREVIEW_RGB] = reinterpret_cast<PDFEXT_Slot>(&PdfRgb);
  table.slots[PDFEXT_SLOT_PREVIEW_SEPARATIONS] = reinterpret_cast<PDFEXT_Slot>(&PdfSeparations);
  return &table;
}
}  // namespace

TEST_F(PlacedDisplays, PlacedPdfPagesAreShownByThePdfExtensionsPreviews) {
  Fresh(100, 100);
  const std::string path = Path("placed.grs");
  ASSERT_NE(Write(path), 0);
  for (int kind : {17, 19}) {
    OBJ* xlib = XLIB_new(path.c_str(), 0);
    XLIB_of(xlib)->file_kind = kind;
    ICT_Image* image = nullptr;
    int h = 0, w = 0, planes = 0, bits = 0, four = 0, alpha = 0, colour = 0;
    // Without the extension: no display image of either kind.
    KPDF_set_tables(nullptr, nullptr);
    EXPECT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &colour, 1), 0);
    EXPECT_EQ(LIB_make_separations_display(xlib, &image, &h, &w, &planes, &bits, &alpha, &colour, 1), 0);
    EXPECT_EQ(image, nullptr);
    KPDF_set_tables(&AcquirePreviews, nullptr);
    gAskedFor = nullptr;
    gModeWhenAsked = -1;
    const std::int32_t outerMode = LWQ_GetExceptionMode();
    LWQ_PushExceptionMode(1);
    ASSERT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &colour, 1), 1) << kind;
    // The maker raises its kernel errors as structured exceptions, whatever mode its caller set,
    // and gives the caller's mode back.
    EXPECT_EQ(gModeWhenAsked, 0);
    EXPECT_EQ(LWQ_GetExceptionMode(), 1);
    LWQ_PopExceptionMode();
    EXPECT_EQ(LWQ_GetExceptionMode(), outerMode);
    EXPECT_EQ(gAskedFor, xlib);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ICT_get_height(image), 3);
    EXPECT_EQ((std::vector<int>{h, w, planes, bits, four, colour}), (std::vector<int>{3, 5, 3, 8, 0, 3}));
    ICT_delete(&image);
    gAskedFor = nullptr;
    gLevelAsked = -1;
    h = w = planes = bits = colour = 0;
    ASSERT_EQ(LIB_make_separations_display(xlib, &image, &h, &w, &planes, &bits, &alpha, &colour, 3), 1) << kind;
    EXPECT_EQ(gAskedFor, xlib);
    EXPECT_EQ(gLevelAsked, 3);  // the preview is asked at the display level
    ASSERT_NE(image, nullptr);
    EXPECT_EQ((std::vector<int>{h, w, bits, alpha, colour}), (std::vector<int>{2, 4, 8, 1, 3}));
    EXPECT_EQ(planes, ICT_get_planes(image));
    ICT_delete(&image);
    OBJ_delete(&xlib);
    KPDF_set_tables(nullptr, nullptr);
  }
}

namespace {
int gClearMessages = 0;
void CountClearMessage(void*) { ++gClearMessages; }
}  // namespace

TEST_F(PlacedDisplays, AFollowedTransformClearsTheDefinitionsCachesItself) {
  // The caches are cleared by the definition's own clear operation, every level; no message
  // goes to the document's listeners.
  const std::string path = WriteCtWithPreview(Path("placed.ct"), 20, 30, 100, 1);
  LWQ_TMatrix turned;
  LWQ_MatrixRotate(&turned, std::acos(0.0));
  Fresh(210, 297);
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  OBJ* def = XLIBDEF_new(xlib);
  for (int i = 0; i < 3; ++i) OBJ_insert_last(Layer(), REFOBJ_new(&turned, def));
  DCACHE_install();  // the classes' clear operations, as the kernel start installs them
  // The placed file's cache: the definition's clear reaches it through the definition's contents.
  DCACHE* cache = DCACHE_for(xlib);
  ASSERT_NE(cache, nullptr);
  cache->visu[0] = VISU_new(0, 2, 0, 2);
  cache->visu[3] = VISU_new(0, 2, 0, 2);
  gClearMessages = 0;
  add_message_handler(112, &CountClearMessage);
  LIBDEF_update_display_transform(def, &turned);
  remove_message_handler(112, &CountClearMessage);
  EXPECT_EQ(gClearMessages, 0);
  EXPECT_EQ(cache->visu[0], nullptr);
  EXPECT_EQ(cache->visu[3], nullptr);
  EXPECT_NEAR(XLIB_of(xlib)->display_transform[3], 1, 1e-9);
  Fresh(210, 297);
}

TEST_F(PlacedDisplays, DisplayTransformFollowsMoreThanHalfOfThePlacements) {
  const std::string path = WriteCtWithPreview(Path("placed.ct"), 20, 30, 100, 1);
  LWQ_TMatrix turned;
  LWQ_MatrixRotate(&turned, std::acos(0.0));
  const LWQ_TMatrix plain{};
  struct Case {
    int turned_count;
    bool follows;
  };
  for (const Case c : {Case{2, false}, Case{3, true}}) {
    Fresh(210, 297);
    OBJ* xlib = XLIB_new(path.c_str(), 0);
    OBJ* def = XLIBDEF_new(xlib);
    for (int i = 0; i < 4; ++i) OBJ_insert_last(Layer(), REFOBJ_new(i < c.turned_count ? &turned : &plain, def));
    LIBDEF_update_display_transform(def, &turned);
    const double* t = XLIB_of(xlib)->display_transform;
    EXPECT_EQ(std::fabs(t[3] - 1) < 1e-9, c.follows) << c.turned_count;
    if (c.follows) {
      // The turned box's lower corner lands on (1, 1).
      const LWQ_FBox box = XLIB_get_box(xlib);
      float xs[4] = {box.xmin, box.xmax, box.xmin, box.xmax}, ys[4] = {box.ymin, box.ymin, box.ymax, box.ymax};
      const LWQ_TMatrix m{t[0], t[1], t[2], t[3], t[4], t[5]};
      float lx = 1e30f, ly = 1e30f;
      for (int i = 0; i < 4; ++i) {
        LWQ_MatrixTransformXY(&m, &xs[i], &ys[i]);
        lx = std::min(lx, xs[i]);
        ly = std::min(ly, ys[i]);
      }
      EXPECT_NEAR(lx, 1, 1e-4);
      EXPECT_NEAR(ly, 1, 1e-4);
    }
  }
  Fresh(210, 297);
}

TEST_F(PlacedDisplays, LineBuffersGrowInStepsAndRefuseSizesThatDoNotFit) {
  std::uint8_t* a = XLIB_line_buffer(10000, 1);
  EXPECT_EQ(XLIB_line_buffer_capacity(), 16384);
  EXPECT_EQ(XLIB_line_buffer(16000, 1), a);
  EXPECT_EQ(XLIB_line_buffer_capacity(), 16384);
  XLIB_line_buffer(16385, 1);
  EXPECT_EQ(XLIB_line_buffer_capacity(), 32768);
  XLIB_pixel_buffer(10);
  EXPECT_EQ(XLIB_pixel_buffer_capacity(), 1048576);
  // Length x count beyond any memory: 4197, nothing allocated.
  LWQ_PushExceptionMode(1);
  int code = 0;
  try {
    XLIB_line_buffer(0x7fffffff, 0x7fffffff);
  } catch (LWQ_EKernelError e) {
    code = e;
  }
  EXPECT_EQ(code, 4197);
  code = 0;
  try {
    XLIB_pixel_buffer(std::int64_t(1) << 62);
  } catch (LWQ_EKernelError e) {
    code = e;
  }
  EXPECT_EQ(code, 4197);
  LWQ_PopExceptionMode();
  EXPECT_EQ(XLIB_line_buffer_capacity(), 32768);
}

}  // namespace

TEST_F(PlacedDisplays, APlacedDocumentShowsItsArtworkOnItsSeparationsAtEveryLevel) {
  // A written native document of 100 x 120 mm holding a full cyan box of 40 mm, saved without
  // an icon and placed in another: it has no composite display (it stores no preview); its
  // separations display is rendered at 72 ppi over the file's box at every level, the box on
  // its ink's plane.
  Fresh(100, 120);
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 40, 40);
  OBJ_append_attribute(box, SolidFill(Process("Cyan"), 1.0));
  OBJ_insert_last(Layer(), box);
  const std::string path = Path("art.grs");
  ASSERT_EQ(Write(path, 500, 0), 1);
  Fresh(210, 297);
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  ASSERT_EQ(XLIB_is_placeholder(xlib), 0);
  const int quality = IO_get_ct_quality();
  for (int level = 0; level <= 4; ++level) {
    IO_set_ct_quality(level);
    DIM_drop(xlib);
    EXPECT_EQ(DIM_composite_image(xlib), nullptr) << level;
    ICT_Image* image = DIM_separations_image(xlib);
    ASSERT_NE(image, nullptr) << level;
    const int h = ICT_get_height(image), w = ICT_get_width(image);
    EXPECT_EQ(h, 340) << level;
    EXPECT_EQ(w, 283) << level;
    // 40 mm at 72 ppi: about 113 pixels a side of full ink, on no plane but the ink's and the coverage.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
    std::vector<int> full;
    for (int p = 1; p <= ICT_get_planes(image); ++p) {
      int n = 0;
      for (int y = 0; y < h; ++y) {
        ASSERT_TRUE(ICT_get_byte_line(image, y, p, 0, line.data()));
        for (std::uint8_t v : line) n += v >= 250;
      }
      if (n) full.push_back(n);
    }
    // The ink's plane, and the coverage plane of the same box.
    ASSERT_FALSE(full.empty()) << level;
    EXPECT_LE(full.size(), 2u) << level;
    for (int n : full) {
      EXPECT_GT(n, 112 * 112) << level;
      EXPECT_LT(n, 115 * 115) << level;
    }
  }
  IO_set_ct_quality(quality);
  OBJ_delete(&xlib);
}
