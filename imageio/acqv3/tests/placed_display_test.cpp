// A CMYK TIFF made by ImageMagick, read through the acquisition bridge into a CT file, placed as a
// file: its display images at levels 0 to 4 are the kernel's colour conversion of libtiff's
// pixels at the nearest-neighbour samples of each level's size, and the display-cache drawing of
// the placement shows them.
#include <gtest/gtest.h>
#include <tiff/tiff_acq.h>

#include <filesystem>

#include "acqv3/acqv3_proxy.h"
#include "colour_process_util.h"
#include "compositing/compo.h"
#include "compositing/dcaprocessor.h"
#include "compositing/ict.h"
#include "compositing/visu.h"
#include "compositing/xlibvisu.h"
#include "document/settings.h"
#include "geometry/dispimg.h"
#include "kernel_test_util.h"
#include "libgro/ctmgr.h"
#include "model/xlib.h"
#include "placed_test_util.h"
#include "tiff_test_util.h"
#include "tools/cocosfm.h"

using namespace tifftest;

namespace {

class PlacedCtDisplay : public KernelTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
    ACQV3_init();
    ACQV3_clean_cache();
    folder = std::filesystem::path(TmpDir()) / "placed_display";
    if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
    if (RunTool("convert -version >/dev/null") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string root = CopyTestColourData(folder);
    InstallColourProcesses(root);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    COCOSFM_reset_for_tests();
    IO_set_image_memory_base(1LL << 30);
    XLIBVISU_init();
  }
  void TearDown() override {
    IO_set_image_memory_base(0);
    if (Peers()) CloseKernelAndRemove(folder);
  }
  std::filesystem::path folder;
};

// The CT file of the TIFF's rows as the bridge delivers them.
void ToCt(const std::string& tiff, const std::string& ct, int* rows, int* columns) {
  CTM_FILE* in = CTM_open(tiff.c_str());
  ASSERT_NE(in, nullptr);
  int vsize = 0, hsize = 0, units = 0;
  CTM_get_size(in, rows, columns, &vsize, &hsize, &units);
  CTM_FILE* out = CTM_create(ct.c_str(), *rows, *columns, vsize, hsize, units, 4, 4);
  ASSERT_NE(out, nullptr);
  for (int y = 0; y < *rows; ++y) {
    const std::uint8_t* row = CTM_read_row(in);
    ASSERT_NE(row, nullptr) << y;
    ASSERT_NE(CTM_write_line(out, row), nullptr) << y;
  }
  CTM_close(&in);
  ASSERT_EQ(CTM_close_writer(out), 1);
}

// Each display pixel is the kernel's colour conversion of libtiff's pixel at its nearest-neighbour
// sample of the display's size.
void ExpectLibtiffSamples(ICT_Image* image, const Image& ref, int level) {
  const int h = ICT_get_height(image), w = ICT_get_width(image);
  const std::int64_t H = ref.height, W = ref.width;
  std::vector<std::vector<std::uint8_t>> rgb(3, std::vector<std::uint8_t>(static_cast<std::size_t>(w)));
  for (int y = 0; y < h; ++y) {
    for (int p = 0; p < 3; ++p)
      ASSERT_TRUE(ICT_get_byte_line(image, y, p + 1, 1, rgb[static_cast<std::size_t>(p)].data()));
    const std::size_t sy = static_cast<std::size_t>(static_cast<std::int64_t>(y) * H / h);
    std::vector<std::uint32_t> cmyk(static_cast<std::size_t>(w)), out(static_cast<std::size_t>(w), 0xFFFFFFFFu);
    for (int x = 0; x < w; ++x) {
      const std::size_t sx = static_cast<std::size_t>(static_cast<std::int64_t>(x) * W / w);
      const std::uint8_t* px = ref.rows.data() + (sy * static_cast<std::size_t>(W) + sx) * 4;
      cmyk[static_cast<std::size_t>(x)] = px[0] | px[1] << 8 | px[2] << 16 | static_cast<std::uint32_t>(px[3]) << 24;
    }
    ASSERT_EQ(COCOSFM_cmyk_to_rgb(cmyk.data(), out.data(), w, 1), 1);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = out[static_cast<std::size_t>(x)];
      ASSERT_EQ(rgb[0][static_cast<std::size_t>(x)], (v >> 16) & 255) << level << " " << y << "," << x;
      ASSERT_EQ(rgb[1][static_cast<std::size_t>(x)], (v >> 8) & 255) << level << " " << y << "," << x;
      ASSERT_EQ(rgb[2][static_cast<std::size_t>(x)], v & 255) << level << " " << y << "," << x;
    }
  }
}

TEST_F(PlacedCtDisplay, DisplayLevelsAreLibtiffsPixelsAtTheirSamples) {
  const std::string tiff = (folder / "cmyk.tif").string(), ct = (folder / "cmyk.ct").string();
  // 700 x 500 pixels at 300 ppi: 2.33 x 1.67 inches.
  ASSERT_EQ(RunTool("convert -size 500x700 gradient:cyan-yellow -rotate 90 \\( -size 700x500 plasma:fractal -seed 7 "
                    "\\) -compose multiply -composite -colorspace CMYK -depth 8 -density 300 -units PixelsPerInch "
                    "-compress lzw '" +
                    tiff + "'"),
            0);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(tiff, ref));
  ASSERT_EQ(ref.width, 700u);
  ASSERT_EQ(ref.height, 500u);
  int R = 0, C = 0;
  ASSERT_NO_FATAL_FAILURE(ToCt(tiff, ct, &R, &C));
  OBJ* xlib = XLIB_new(ct.c_str(), 0);
  ASSERT_EQ(XLIB_of(xlib)->file_kind, 8);
  struct Case {
    int level, rows, columns;
  };
  // Levels up to 3 at 72 ppi, level 4 at 150 ppi.
  for (const Case c : {Case{0, 120, 168}, Case{1, 120, 168}, Case{2, 120, 168}, Case{3, 120, 168}, Case{4, 250, 350}}) {
    ICT_Image* image = nullptr;
    int h = 0, w = 0, planes = 0, bits = 0, four = 0, kind = 0;
    ASSERT_EQ(LIB_make_display(xlib, &image, &h, &w, &planes, &bits, &four, &kind, c.level), 1) << c.level;
    EXPECT_EQ(h, c.rows) << c.level;
    EXPECT_EQ(w, c.columns) << c.level;
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(four, 1);
    ExpectLibtiffSamples(image, ref, c.level);
    ICT_delete(&image);
  }
  OBJ_delete(&xlib);
}

TEST_F(PlacedCtDisplay, PlacedImageAndLineArtShowTheirPixelsAtEveryQualityLevel) {
  // The bridge's CT of an ImageMagick CMYK TIFF, an LP checkerboard of 8-pixel squares and a file
  // that is gone, each asked for its display image through the cache at quality levels 0 to 4.
  const std::string tiff = (folder / "scene.tif").string(), ct = (folder / "scene.ct").string();
  ASSERT_EQ(RunTool("convert -size 300x400 gradient:magenta-black -colorspace CMYK -depth 8 -density 300 -units "
                    "PixelsPerInch '" +
                    tiff + "'"),
            0);
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(tiff, ref));
  int R = 0, C = 0;
  ASSERT_NO_FATAL_FAILURE(ToCt(tiff, ct, &R, &C));
  ASSERT_EQ(R, 400);
  ASSERT_EQ(C, 300);
  std::vector<std::string> art;
  for (int y = 0; y < 64; ++y) {
    std::string r;
    for (int x = 0; x < 80; ++x) r += ((x / 8 + y / 8) % 2) ? '#' : '.';
    art.push_back(r);
  }
  const std::string lp = WriteLp((folder / "scene.lp").string(), art);
  OBJ* image = XLIB_new(ct.c_str(), 0);
  OBJ* lineArt = XLIB_new(lp.c_str(), 0);
  OBJ* gone = XLIB_new((folder / "gone.ct").string().c_str(), 0);
  ASSERT_EQ(XLIB_of(image)->file_kind, 8);
  ASSERT_EQ(XLIB_of(lineArt)->file_kind, 7);
  ASSERT_EQ(XLIB_is_placeholder(gone), 1);
  const int quality = IO_get_ct_quality();
  for (int level = 0; level <= 4; ++level) {
    IO_set_ct_quality(level);
    DIM_drop(image);
    DIM_drop(lineArt);
    ICT_Image* shown = DIM_composite_image(image);
    ASSERT_NE(shown, nullptr) << level;
    // The cache's image is the maker's at this level.
    {
      ICT_Image* made = nullptr;
      int h = 0, w = 0, planes = 0, bits = 0, four = 0, kind = 0;
      ASSERT_EQ(LIB_make_display(image, &made, &h, &w, &planes, &bits, &four, &kind, level), 1) << level;
      EXPECT_EQ(ICT_get_height(shown), h) << level;
      EXPECT_EQ(ICT_get_width(shown), w) << level;
      ICT_delete(&made);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectLibtiffSamples(shown, ref, level));
    // The same image again until it is dropped.
    EXPECT_EQ(DIM_composite_image(image), shown);

    ICT_Image* grey = DIM_composite_image(lineArt);
    ASSERT_NE(grey, nullptr) << level;
    std::vector<std::uint8_t> line(80);
    if (level < 4) {
      // One grey pixel for each 8 x 8 square: the squares with ink all alike, and unlike those
      // without.
      ASSERT_EQ(ICT_get_height(grey), 8);
      ASSERT_EQ(ICT_get_width(grey), 10);
      std::uint8_t ink = 0, blank = 0;
      for (int y = 0; y < 8; ++y) {
        ASSERT_TRUE(ICT_get_byte_line(grey, y, 1, 0, line.data()));
        for (int x = 0; x < 10; ++x) {
          const bool inked = (x + y) % 2 != 0;
          if (y == 0 && x < 2) (inked ? ink : blank) = line[static_cast<std::size_t>(x)];
          EXPECT_EQ(line[static_cast<std::size_t>(x)], inked ? ink : blank) << level << " " << y << "," << x;
        }
      }
      EXPECT_NE(ink, blank);
    } else {
      ASSERT_EQ(ICT_get_height(grey), 64);
      ASSERT_EQ(ICT_get_width(grey), 80);
      for (int y = 0; y < 64; ++y) {
        ASSERT_TRUE(ICT_get_byte_line(grey, y, 1, 0, line.data()));
        for (int x = 0; x < 80; ++x)
          ASSERT_EQ(line[static_cast<std::size_t>(x)] != 0,
                    art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
              << y << "," << x;
      }
    }
    EXPECT_EQ(DIM_composite_image(gone), nullptr) << level;
  }
  IO_set_ct_quality(quality);
  OBJ_delete(&gone);
  OBJ_delete(&lineArt);
  OBJ_delete(&image);
}

}  // namespace
