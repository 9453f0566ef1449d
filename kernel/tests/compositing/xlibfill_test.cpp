// The renderer's buffers filled from CT definitions and placed files: when a definition draws
// from its own image, its channels with and without premultiplication, single-pixel queries,
// the neutral fills of a placed file without a display image, the flat colour of one shown
// flat and the checkerboard of a missing one in every kind of buffer; every pixel of a placed
// file's window written by its fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "compositing/dcaprocessor.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "compositing/xlibvisu.h"
#include "containers/rgblut.h"
#include "document/settings.h"
#include "geometry/dispimg.h"
#include "geometry/ictio.h"
#include "libgro/ctmgr.h"
#include "model/ctdef.h"
#include "model/xlib.h"
#include "placed_test_util.h"

namespace {

class DisplayFills : public OpenKernelTest {
 protected:
  DisplayFills() : OpenKernelTest("xlibfill") {}
  void SetUp() override {
    OpenKernelTest::SetUp();
    XLIBVISU_init();
    kept = DCA_set_renderer(nullptr);
    DCA_set_renderer(&kept);
  }
  void TearDown() override {
    DCA_set_renderer(&kept);
    OpenKernelTest::TearDown();
  }
  DCA_RENDERER kept{};
};

// An internal image of 1 mm pixels: plane p of pixel (y, x) is Value(p, y, x).
std::uint8_t Value(int plane, int row, int column) {
  return static_cast<std::uint8_t>(plane == 4 ? 40 + 30 * column : 60 + 40 * plane + 3 * row);
}
ICT_Image* Image(int rows, int columns, int mode) {
  ICT_Image* image = ICT_new(rows * 10, columns * 10, 254, rows, columns, mode, 8, nullptr, 1, 0);
  const int planes = ICT_get_planes(image);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(columns));
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) line[static_cast<std::size_t>(x)] = Value(p, y, x);
      EXPECT_TRUE(ICT_put_byte_line(image, line.data(), y, p + 1, 0));
    }
  return image;
}

int gNoCells = 0;
int NoCells() { return gNoCells; }

TEST_F(DisplayFills, DirectDrawingFollowsTheSizeTheQualityAndThePass) {
  // Internal definitions below 262144 samples (of all their channels) draw from their image.
  struct Case {
    int rows, columns, mode, quality, no_cells, direct;
  };
  for (const Case c :
       {Case{100, 100, 0, 4, 0, 1}, Case{511, 512, 0, 4, 0, 1}, Case{512, 512, 0, 4, 0, 0}, Case{256, 256, 4, 4, 0, 0},
        Case{255, 256, 4, 4, 0, 1}, Case{512, 512, 0, 6, 0, 1}, Case{512, 512, 0, 4, 1, 1}}) {
    OBJ* def = CTDEF_new_from_image(Image(c.rows, c.columns, c.mode));
    ASSERT_NE(def, nullptr);
    IO_set_ct_quality(c.quality);
    gNoCells = c.no_cells;
    DCA_RENDERER renderer{};
    renderer.no_cell_cache = &NoCells;
    const DCA_RENDERER previous = DCA_set_renderer(&renderer);
    EXPECT_EQ(CTDEF_draw_direct(def), c.direct) << c.rows << "x" << c.columns << " mode " << c.mode;
    DCA_set_renderer(&previous);
    IO_set_ct_quality(4);
    OBJ_delete(&def);
  }
  // A file-based definition draws from its display image.
  OBJ* file = CTDEF_new();
  CTDEF_set_filename(file, Path("some.ct").c_str());
  EXPECT_EQ(CTDEF_draw_direct(file), 0);
  OBJ_delete(&file);
}

TEST_F(DisplayFills, ChannelsComeFromTheOwnImageAndArePremultipliedOnRequest) {
  const int rows = 6, columns = 5;
  // CMYK with alpha: channels 1 to 4 the inks, 5 the alpha.
  ICT_Image* image = Image(rows, columns, 4 | ICT_MODE_ALPHA);
  const int source_premultiplied = ICT_is_premultiplied(image);
  OBJ* def = CTDEF_new_from_image(image);
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(CTDEF_draw_direct(def), 1);
  const LWQ_TMatrix id{};
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, rows - 1, 0, columns - 1);
  for (const int k : {0, 6, -1}) {
    LWQ_BitmapFill(b, 77);
    EXPECT_EQ(CTDEF_fill_channel(def, k, &id, b, 0, 0), 0) << k;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) ASSERT_EQ(b->data[std::size_t(y) * b->rowBytes + x], 0) << k;
  }
  // The stored samples: straight when the image keeps them straight.
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(columns));
  for (const int premultiplied : {0, 1}) {
    for (int k = 1; k <= 5; ++k) {
      ASSERT_EQ(CTDEF_fill_channel(def, k, &id, b, premultiplied, 0), 1) << k;
      for (int y = 0; y < rows; ++y) {
        // The image's own line in the wanted form is the reference.
        ASSERT_TRUE(ICT_get_byte_line(image, y, k, source_premultiplied, stored.data()));
        for (int x = 0; x < columns; ++x) {
          const std::uint8_t s = stored[static_cast<std::size_t>(x)], a = Value(4, y, x);
          std::uint8_t want = s;
          if (k != 5 && premultiplied && !source_premultiplied) want = ICT_product(s, a);
          if (k != 5 && !premultiplied && source_premultiplied) want = ICT_quotient(s, a);
          ASSERT_EQ(b->data[std::size_t(y) * b->rowBytes + x], want)
              << "channel " << k << " premultiplied " << premultiplied << " at " << y << "," << x;
        }
      }
    }
  }
  // A placeholder fills the pattern and answers 1 for any channel.
  CTDEF_of(def)->flags |= 0x100;
  EXPECT_EQ(CTDEF_fill_channel(def, 9, &id, b, 0, 0), 1);
  EXPECT_EQ(b->data[0], 64);
  LWQ_BitmapFree(&b);
  OBJ_delete(&def);
}

TEST_F(DisplayFills, AnInternalDefinitionDrawsThePlaneItStandsFor) {
  // The plane selector of an internal CMYK definition picks the plane its grey fill shows (0:
  // all planes, the first drawn); a file-based definition stands for no plane.
  const int rows = 6, columns = 5;
  struct Case {
    int selector, plane, drawn;
  };
  const LWQ_TMatrix id{};
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, rows - 1, 0, columns - 1);
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 2, 1}, Case{4, 4, 3}, Case{-3, 0, 0}}) {
    OBJ* def = CTDEF_new_from_image(Image(rows, columns, 4));
    ASSERT_NE(def, nullptr);
    CTDEF_of(def)->channel_selector = c.selector;
    EXPECT_EQ(CTDEF_get_plane_selector(def), c.plane) << c.selector;
    CTDEF_fill_grey(def, &id, b, 0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x)
        ASSERT_EQ(b->data[std::size_t(y) * b->rowBytes + x], Value(c.drawn, y, x))
            << c.selector << " " << y << "," << x;
    OBJ_delete(&def);
  }
  LWQ_BitmapFree(&b);
  OBJ* file = CTDEF_new();
  CTDEF_set_filename(file, Path("some.ct").c_str());
  CTDEF_of(file)->channel_selector = 2;
  EXPECT_EQ(CTDEF_get_plane_selector(file), 0);
  EXPECT_EQ(CTDEF_get_plane_selector(nullptr), 0);
  OBJ_delete(&file);
}

// A window of a file-based RGB definition shows its own image, drawn directly (at CT quality 6)
// or not: the display-image table makes no image for CT definitions, and a definition with data
// never shows as mid grey.
TEST_F(DisplayFills, AWindowOfADirectDefinitionShowsItsOwnImage) {
  const LWQ_TMatrix id{};
  const int rows = 6, columns = 5;
  ICT_Image* image = Image(rows, columns, 3);
  const std::string path = Path("rgb.ct");
  ASSERT_EQ(ICTIO_save(image, path.c_str()), 1);
  ICT_delete(&image);
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, path.c_str());
  const int quality = IO_get_ct_quality();
  for (const int q : {6, 4}) {
    IO_set_ct_quality(q);
    ASSERT_EQ(CTDEF_draw_direct(def), q == 6 ? 1 : 0);
    VISU_BUFFER* b = VISU_new(0, rows, 0, columns);
    CTDEF_fill_window(def, nullptr, &id, b, 0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) {
        const std::uint32_t own =
            0xFF000000u | std::uint32_t(Value(0, y, x)) << 16 | std::uint32_t(Value(1, y, x)) << 8 | Value(2, y, x);
        ASSERT_EQ(b->pixels[std::size_t(y) * columns + x], own) << "quality " << q << " at " << y << "," << x;
      }
    VISU_release_buffer(&b);
  }
  IO_set_ct_quality(quality);
  OBJ_delete(&def);
}

// An internal definition too large to be drawn directly (300 x 300 x 4 samples) has no display
// image either: its coverage, grey, plane and channel buffers are drawn from its own image all
// the same, at the buffer's resolution (here every other sample), never as a neutral fill.
TEST_F(DisplayFills, ALargeDefinitionDrawsItsOwnImageWithoutADisplayImage) {
  const int rows = 300, columns = 300;
  OBJ* def = CTDEF_new_from_image(Image(rows, columns, 4));
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(CTDEF_draw_direct(def), 0);
  ASSERT_EQ(DISP_get_image2(def), nullptr);
  // Device pixel (y, x) is image pixel (2y, 2x).
  const LWQ_TMatrix half{0, 0, 0.5, 0, 0, 0.5};
  const int h = rows / 2, w = columns / 2;
  PBUF* planes = PBUF_new(0, h, 0, w, 4);
  ASSERT_NE(planes, nullptr);
  CTDEF_fill_planes(def, nullptr, &half, planes, 0);
  for (int p = 0; p < 4; ++p)
    for (const int y : {0, 7, h - 1}) {
      const int x = (y * 3) % w;
      EXPECT_NEAR(PBUF_plane(planes, p)[std::size_t(y) * w + x], Value(p, 2 * y, 2 * x), 3) << p << " " << y;
    }
  PBUF_free(&planes);
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, h - 1, 0, w - 1);
  for (int k = 1; k <= 4; ++k) {
    ASSERT_EQ(CTDEF_fill_channel(def, k, &half, b, 0, 0), 1);
    EXPECT_NEAR(b->data[std::size_t(100) * b->rowBytes + 20], Value(k - 1, 200, 40), 3) << k;
  }
  CTDEF_fill_grey(def, &half, b, 0);
  EXPECT_NEAR(b->data[std::size_t(100) * b->rowBytes + 20], Value(0, 200, 40), 3);
  LWQ_BitmapFree(&b);
  const LWQ_FPoint point{40.5f, 200.5f};
  const LWQ_TMatrix id{};
  EXPECT_EQ(CTDEF_sample(def, &id, point), Value(0, 200, 40));
  OBJ_delete(&def);
}

TEST_F(DisplayFills, SingleSamplesOfDefinitions) {
  const LWQ_TMatrix id{};
  const LWQ_FPoint point{1.5f, 1.5f};
  // No data: 0. A placeholder: 64. Data without a display image (definitions have none): its
  // own sample.
  OBJ* empty = CTDEF_new();
  EXPECT_EQ(CTDEF_sample(empty, &id, point), 0);
  OBJ_delete(&empty);
  OBJ* missing = CTDEF_new();
  CTDEF_set_filename(missing, Path("gone.ct").c_str());
  CTDEF_of(missing)->flags |= 0x100;
  EXPECT_EQ(CTDEF_sample(missing, &id, point), 64);
  OBJ_delete(&missing);
  OBJ* internal = CTDEF_new_from_image(Image(4, 4, 0));
  EXPECT_EQ(CTDEF_sample(internal, &id, point), Value(0, 1, 1));
  OBJ_delete(&internal);
}

TEST_F(DisplayFills, APlacedFileWithoutDisplayTakesTheNeutralFills) {
  // A file that is there but is no image the makers read.
  const std::string path = Path("junk.ct");
  std::ofstream(path, std::ios::binary) << std::string(700, 'x');
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  ASSERT_EQ(XLIB_is_placeholder(xlib), 0);
  const LWQ_TMatrix id{};
  LWQ_TBitmap* grey = LWQ_BitmapNewBytes(0, 9, 0, 9);
  XLIB_fill_grey(xlib, &id, grey);
  EXPECT_EQ(grey->data[0], 128);
  EXPECT_EQ(grey->data[9 * grey->rowBytes + 9], 128);
  LWQ_BitmapFree(&grey);
  PBUF* planes = PBUF_new_alpha(0, 10, 0, 10, 3);
  EXPECT_EQ(XLIB_fill_planes(xlib, &id, planes), 0);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(PBUF_plane(planes, p)[55], 128) << p;
  EXPECT_EQ(planes->alpha[55], 255);
  PBUF_free(&planes);
  VISU_BUFFER* window = VISU_new(0, 10, 0, 10);
  XLIB_fill_window(xlib, &id, &id, window);
  EXPECT_EQ(window->pixels[0], 0xFF808080u);
  EXPECT_EQ(window->pixels[99], 0xFF808080u);
  VISU_release_buffer(&window);
  LWQ_TBitmap* coverage = XLIB_make_coverage(xlib, 0, 9, 0, 9, &id);
  ASSERT_NE(coverage, nullptr);
  EXPECT_EQ(LWQ_BitmapCount(coverage), 0);
  LWQ_BitmapFree(&coverage);
  OBJ_delete(&xlib);
}

TEST_F(DisplayFills, AFlatDisplayFillsTheWindowWithItsColourTableEntry) {
  // A placed file shown flat (display mode 5): the window is its entry of the kernel's colour
  // table, opaque; without an entry of its own, the table's default object colour.
  if (CLUT_count() == 0) CLUT_init(0, nullptr);
  const std::string path = Path("flat.ct");
  std::ofstream(path, std::ios::binary) << std::string(700, 'x');
  OBJ* xlib = XLIB_new(path.c_str(), 0);
  ASSERT_EQ(XLIB_is_placeholder(xlib), 0);
  XLIB_of(xlib)->display_mode = 5;
  std::uint16_t kr = 0, kg = 0, kb = 0;
  ASSERT_EQ(RGBLUT_get_entry(CLUT_DEFAULT_OBJECT, &kr, &kg, &kb), 1);
  CLUT_set_index(100, 0x12ff, 0x3400, 0x56aa);
  CLUT_set_index(CLUT_DEFAULT_OBJECT, 0xa000, 0xb0ff, 0xc011);
  struct Case {
    int index;
    std::uint32_t pixel;
  };
  const LWQ_TMatrix id{};
  for (const Case c : {Case{100, 0xFF123456u}, Case{-1, 0xFFA0B0C0u}}) {
    XLIB_of(xlib)->colour_index = c.index;
    VISU_BUFFER* window = VISU_new(0, 6, 0, 9);
    VISU_fill_zero(window);
    XLIB_fill_window(xlib, &id, &id, window);
    for (int i = 0; i < 6 * 9; ++i) ASSERT_EQ(window->pixels[i], c.pixel) << c.index << " " << i;
    VISU_release_buffer(&window);
  }
  CLUT_set_index(CLUT_DEFAULT_OBJECT, kr, kg, kb);
  OBJ_delete(&xlib);
}

TEST_F(DisplayFills, APlacedFilesWindowFillWritesEveryPixel) {
  // The drawing's window buffer of a placed file is not cleared before its fill: on every path
  // (a CT image along the axes and turned, a missing file, a file the makers cannot read, a file
  // shown flat) the fill writes every pixel, whatever the memory held.
  const std::string ct = Path("image.ct");
  {
    const int rows = 60, columns = 80;
    CTM_FILE* f = CTM_create(ct.c_str(), rows, columns, rows * 254 / 300, columns * 254 / 300, 254, 4, 4);
    ASSERT_NE(f, nullptr);
    std::vector<std::uint8_t> planes(std::size_t(4) * columns);
    for (int y = 0; y < rows; ++y) {
      for (int p = 0; p < 4; ++p)
        for (int x = 0; x < columns; ++x)
          planes[std::size_t(p) * columns + std::size_t(x)] = std::uint8_t(x * (p + 3) + y * (5 - p));
      CTM_write_line(f, planes.data());
    }
    ASSERT_EQ(CTM_close_writer(f), 1);
  }
  const std::string junk = Path("junk.ct");
  std::ofstream(junk, std::ios::binary) << std::string(700, 'x');
  if (CLUT_count() == 0) CLUT_init(0, nullptr);
  struct Case {
    std::string path;
    int display_mode;  // 0: as the file gives it
  } cases[] = {{ct, 0}, {Path("gone.ct"), 0}, {junk, 0}, {junk, 5}};
  const double pi = 3.14159265358979323846;
  const LWQ_TMatrix matrices[] = {
      {3, 2, 30 / 25.4, 0, 0, 30 / 25.4},
      {40, -5, 3 * std::cos(pi / 7), 3 * std::sin(pi / 7), -3 * std::sin(pi / 7), 3 * std::cos(pi / 7)},
  };
  for (const Case& c : cases)
    for (const LWQ_TMatrix& m : matrices) {
      SCOPED_TRACE(testing::Message() << c.path << " mode " << c.display_mode << " matrix b " << m.b);
      OBJ* xlib = XLIB_new(c.path.c_str(), 0);
      ASSERT_NE(xlib, nullptr);
      if (c.display_mode) XLIB_of(xlib)->display_mode = c.display_mode;
      // Two references over memory of other contents, then the drawing's buffer over memory
      // that held a third.
      VISU_BUFFER* one = VISU_new(-3, 47, -6, 61);
      VISU_BUFFER* two = VISU_new(-3, 47, -6, 61);
      VISU_fill_value(one, 1, 2, 3, 4);
      VISU_fill_value(two, 250, 251, 252, 253);
      XLIB_fill_window(xlib, &m, nullptr, one);
      XLIB_fill_window(xlib, &m, nullptr, two);
      const std::size_t n = std::size_t(50) * 67;
      ASSERT_TRUE(std::equal(one->pixels, one->pixels + n, two->pixels));
      // The CT image along the axes is drawn from its display image's packed copy.
      if (c.path == ct && m.b == 0) {
        EXPECT_NE(DISP_get_packed_rgb(xlib), nullptr);
        EXPECT_NE(one->pixels[n / 2], 0xFF808080u);
      }
      VISU_BUFFER* old = VISU_new(-3, 47, -6, 61);
      VISU_fill_value(old, 9, 99, 199, 7);
      VISU_release_buffer(&old);
      VISU_BUFFER* drawn = nullptr;
      EXPECT_EQ(DCA_make_rgba(xlib, nullptr, &m, -3, 47, -6, 61, -1, &drawn, 0), 0);
      ASSERT_NE(drawn, nullptr);
      EXPECT_TRUE(std::equal(one->pixels, one->pixels + n, drawn->pixels));
      VISU_release_buffer(&drawn);
      VISU_release_buffer(&one);
      VISU_release_buffer(&two);
      OBJ_delete(&xlib);
    }
}

TEST_F(DisplayFills, AMissingFileFillsEveryBufferWithTheCheckerboard) {
  OBJ* xlib = XLIB_new(Path("gone.ct").c_str(), 0);
  ASSERT_EQ(XLIB_is_placeholder(xlib), 1);
  const LWQ_TMatrix id{};
  // Cell (0, 0) is dark, (0, 1) light: pixels 3 and 10 of the first row.
  PBUF* planes = PBUF_new_alpha(0, 14, 0, 14, 2);
  CHECKER_fill_planes(&id, planes);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(PBUF_plane(planes, p)[3], 64) << p;
    EXPECT_EQ(PBUF_plane(planes, p)[10], 192) << p;
  }
  EXPECT_EQ(planes->alpha[3], 64);
  EXPECT_EQ(planes->alpha[10], 192);
  PBUF_free(&planes);
  LWQ_TBitmap* grey = LWQ_BitmapNewBytes(0, 13, 0, 13);
  XLIB_fill_grey(xlib, &id, grey);
  EXPECT_EQ(grey->data[3], 64);
  EXPECT_EQ(grey->data[10], 192);
  LWQ_BitmapFree(&grey);
  // One bit: light cells set.
  LWQ_TBitmap* coverage = XLIB_make_coverage(xlib, 0, 13, 0, 13, &id);
  ASSERT_NE(coverage, nullptr);
  EXPECT_EQ(LWQ_BitmapTestPixel(coverage, 0, 3), 0);
  EXPECT_EQ(LWQ_BitmapTestPixel(coverage, 0, 10), 1);
  EXPECT_EQ(LWQ_BitmapTestPixel(coverage, 10, 10), 0);
  LWQ_BitmapFree(&coverage);
  OBJ_delete(&xlib);
}

}  // namespace
