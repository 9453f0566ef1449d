// A CMYK TIFF made by ImageMagick, read through the acquisition bridge into a CT file, placed as a
// file: its display images at levels 0 to 4 are the kernel's colour conversion of libtiff's
// pixels at the nearest-neighbour samples of each level's size, and the display-cache drawing of
// the placement shows them. A page of placed files (that image, an LP file, a native document and
// a file that is gone) and a pattern fill drawn through the kernel's renderer into a window and
// onto the plates of the separations, also after the page was saved and read back.
#include <gtest/gtest.h>
#include <tiff/tiff_acq.h>

#include <cmath>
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
#include "model/cntobj.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ptra.h"
#include "model/refobj.h"
#include "tools/cocosfm.h"
#include "tools/dcache.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/seprec.h"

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

// An ImageMagick picture (its arguments) written as a CMYK TIFF at 300 ppi, libtiff's decoding
// of it, and the CT file the bridge makes of it with its rows and columns.
void BridgedTiff(const std::filesystem::path& folder, const std::string& name, const std::string& picture, Image* ref,
                 std::string* ct, int* rows, int* columns) {
  const std::string tiff = (folder / (name + ".tif")).string();
  *ct = (folder / (name + ".ct")).string();
  ASSERT_EQ(
      RunTool("convert " + picture + " -colorspace CMYK -depth 8 -density 300 -units PixelsPerInch '" + tiff + "'"), 0);
  ASSERT_TRUE(ReadWithLibtiff(tiff, *ref));
  ASSERT_NO_FATAL_FAILURE(ToCt(tiff, *ct, rows, columns));
}

// Line art of squares of the side, alternately inked ('#') and blank.
std::vector<std::string> Squares(int rows, int columns, int side) {
  std::vector<std::string> art;
  for (int y = 0; y < rows; ++y) {
    std::string r;
    for (int x = 0; x < columns; ++x) r += ((x / side + y / side) % 2) ? '#' : '.';
    art.push_back(r);
  }
  return art;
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
  Image ref;
  std::string ct;
  int R = 0, C = 0;
  ASSERT_NO_FATAL_FAILURE(BridgedTiff(folder, "scene", "-size 300x400 gradient:magenta-black", &ref, &ct, &R, &C));
  ASSERT_EQ(R, 400);
  ASSERT_EQ(C, 300);
  const std::vector<std::string> art = Squares(64, 80, 8);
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

// ---------------------------------------------------------------- a page through the renderer
// The page, 130 x 80 mm, at 4 device pixels a millimetre.
constexpr double kScale = 4;
constexpr int kRows = 320, kColumns = 520;

struct Placed {
  double tx, ty;  // the placement's corner in millimetres
  OBJ* xlib;
};

// The device pixel's centre in the placed file's own millimetres (its box's lower corner at 0).
void Local(const Placed& p, const LWQ_TMatrix& device, int row, int column, double* u, double* v) {
  LWQ_TMatrix inverse;
  ASSERT_TRUE(LWQ_MatrixInvert(&inverse, &device));
  const double x = column + 0.5, y = row + 0.5;
  const LWQ_FBox box = XLIB_get_box(p.xlib);
  *u = inverse.tx + inverse.a * x + inverse.c * y - p.tx - box.xmin;
  *v = inverse.ty + inverse.b * x + inverse.d * y - p.ty - box.ymin;
}

std::uint32_t WindowAt(const VISU_BUFFER* w, int row, int column) {
  return w->pixels[std::size_t(row - w->y0) * std::size_t(w->x1 - w->x0) + std::size_t(column - w->x0)];
}

// The pixel of the composite display image a device pixel shows, as 0xAARRGGBB.
std::uint32_t Shown(ICT_Image* image, double u, double v) {
  const int c = int(std::floor(u * ICT_get_width(image) / image->hsize_mm));
  const int r = int(std::floor(v * ICT_get_height(image) / image->vsize_mm));
  std::uint32_t out = 0;
  const int planes[4] = {4, 1, 2, 3};  // alpha, red, green, blue
  std::vector<std::uint8_t> line(static_cast<std::size_t>(ICT_get_width(image)));
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(ICT_get_byte_line(image, r, planes[i], 1, line.data()));
    out = out << 8 | line[static_cast<std::size_t>(c)];
  }
  return out;
}

// The page rendered under the device matrix into the output the set-up binds, over device rows
// y0 to y1 and columns x0 to x1 (ends exclusive), the display cache at the level.
template <class Bind>
void RenderPage(const LWQ_TMatrix& device, int cacheLevel, int y0, int y1, int x0, int x1, Bind bind) {
  RENDER_SCOPE scope;
  COMPO_set_matrix(&device);
  COMPO_set_window(y0, y1, x0, x1);
  COMPO_set_view_rect(y0, y1, x0, x1);
  COMPO_set_cache_level(cacheLevel);
  RENDER_set_paint_filter(1);
  bind();
  RENDER_object(Layer());
  RENDER_flush();
}

// The page in a zeroed window (the whole device or a part of it).
VISU_BUFFER* RenderWindow(const LWQ_TMatrix& device, int cacheLevel, int y0 = 0, int y1 = kRows, int x0 = 0,
                          int x1 = kColumns) {
  VISU_BUFFER* w = VISU_new(y0, y1, x0, x1);
  VISU_fill_zero(w);
  RenderPage(device, cacheLevel, y0, y1, x0, x1, [w] { RENDER_set_window_buffer(w); });
  return w;
}

// The page on the plates of the separations (one plane each and the alpha plane).
PBUF* RenderPlates(const LWQ_TMatrix& device) {
  PBUF* b = PBUF_new_alpha(0, kRows, 0, kColumns, SEP_count_mode(SEP_get_mode()));
  PBUF_clear(b);
  RenderPage(device, -1, 0, kRows, 0, kColumns, [b] { RENDER_set_composite_buffer(b, nullptr, 1); });
  return b;
}

// The plate of a process ink ("C", "M", "Y", "K"), -1 when the separations have none.
int PlateOf(const char* letter) {
  const int mode = SEP_get_mode();
  for (int i = 0; i < SEP_count_mode(mode); ++i) {
    SEP_RECORD* s = SEP_get(i, mode);
    INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
    if (ink == INKDB_process_ink(letter)) return i;
  }
  return -1;
}

TEST_F(PlacedCtDisplay, APageOfPlacedFilesAndAPatternThroughTheRenderer) {
  // The sources: the bridge's CT of an ImageMagick CMYK TIFF of 300 x 400 pixels at 300 ppi, an
  // LP file of 8-pixel squares at 1 mm a pixel (its grey display below level 4 has one pixel a
  // square), and a native document of 30 x 20 mm holding a full cyan box.
  Image ref;
  std::string ct;
  int R = 0, C = 0;
  ASSERT_NO_FATAL_FAILURE(BridgedTiff(folder, "page",
                                      "-size 300x400 gradient:cyan-yellow \\( -size 300x400 plasma:fractal -seed 3 \\) "
                                      "-compose multiply -composite",
                                      &ref, &ct, &R, &C));
  const std::vector<std::string> art = Squares(32, 48, 8);
  const std::string lp = WriteLp((folder / "page.lp").string(), art);
  Fresh(30, 20);
  OBJ* box = CNTOBJ_new_rectangle(5, 5, 20, 10);
  OBJ_append_attribute(box, SolidFill(Process("Cyan"), 1.0));
  OBJ_insert_last(Layer(), box);
  const std::string grs = (folder / "page.grs").string();
  ASSERT_EQ(Write(grs), 1);

  Fresh(130, 80);
  OBJ* gonePlacement = nullptr;
  const Placed image{5, 5, PlaceFile(ct, 0, 5, 5)};
  const Placed lineArt{35, 5, PlaceFile(lp, 0, 35, 5)};
  const Placed document{90, 5, PlaceFile(grs, 0, 90, 5)};
  const Placed gone{5, 42, PlaceFile((folder / "gone.ct").string(), 0, 5, 42, &gonePlacement)};
  // Each placement is drawn with a fill of black (the colour of the line art).
  for (OBJ* o = OBJ_first_child(Layer()); o; o = o->next) OBJ_append_attribute(o, SolidFill(Process("Black"), 1.0));
  ASSERT_EQ(XLIB_of(image.xlib)->file_kind, 8);
  ASSERT_EQ(XLIB_of(lineArt.xlib)->file_kind, 7);
  ASSERT_EQ(XLIB_of(document.xlib)->file_kind, 2);
  ASSERT_EQ(XLIB_is_placeholder(gone.xlib), 1);
  XLIB_of(gone.xlib)->box_width = 20;
  XLIB_of(gone.xlib)->box_height = 10;
  // A rectangle of 40 x 20 mm filled with a pattern of 4 mm cells, each a 2 mm square of black.
  OBJ* pattern = PATDEF_new();
  OBJ* cell = CNTOBJ_new_rectangle(0, 0, 2, 2);
  OBJ_append_attribute(cell, SolidFill(Process("Black"), 1.0));
  PATDEF_set_contents(pattern, cell, 4, 4);
  PATDEF_acquire(pattern);
  OBJ* patterned = CNTOBJ_new_rectangle(40, 50, 40, 20);
  ATTR* fill = SolidFill(Process("Black"), 1.0);
  ATTR_set_definition(fill, pattern);
  OBJ_append_attribute(patterned, fill);
  OBJ_insert_last(Layer(), patterned);

  const LWQ_TMatrix device{0, 0, kScale, 0, 0, kScale};
  const int quality = IO_get_ct_quality();
  for (int level = 0; level <= 4; ++level) {
    SCOPED_TRACE(level);
    IO_set_ct_quality(level);
    VISU_BUFFER* w = RenderWindow(device, -1);
    ICT_Image* shown = DIM_composite_image(image.xlib);
    ASSERT_NE(shown, nullptr);
    // Under 512 pixels on both sides the image is shown at its full size at every level.
    EXPECT_EQ(ICT_get_width(shown), 300);
    EXPECT_EQ(ICT_get_height(shown), 400);
    ASSERT_NO_FATAL_FAILURE(ExpectLibtiffSamples(shown, ref, level));
    // The placed image: each device pixel inside it is the display pixel under its centre.
    int checked = 0;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        double u = 0, v = 0;
        ASSERT_NO_FATAL_FAILURE(Local(image, device, r, c, &u, &v));
        if (u < 0.5 || v < 0.5 || u > shown->hsize_mm - 0.5 || v > shown->vsize_mm - 0.5) continue;
        ASSERT_EQ(WindowAt(w, r, c), Shown(shown, u, v)) << r << "," << c;
        ++checked;
      }
    EXPECT_GT(checked, 10000);
    // The line art: its inked squares alike, its blank squares alike, the two apart.
    std::uint32_t inkedPixel = 0, blankPixel = 0;
    bool seenInked = false, seenBlank = false;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        double u = 0, v = 0;
        ASSERT_NO_FATAL_FAILURE(Local(lineArt, device, r, c, &u, &v));
        if (u < 0 || v < 0 || u >= 48 || v >= 32) continue;
        const double fu = std::fmod(u, 8), fv = std::fmod(v, 8);
        if (fu < 0.5 || fu > 7.5 || fv < 0.5 || fv > 7.5) continue;
        const bool inked = art[std::size_t(v)][std::size_t(u)] == '#';
        std::uint32_t& seen = inked ? inkedPixel : blankPixel;
        bool& once = inked ? seenInked : seenBlank;
        if (!once) seen = WindowAt(w, r, c), once = true;
        ASSERT_EQ(WindowAt(w, r, c), seen) << r << "," << c << (inked ? " inked" : " blank");
      }
    EXPECT_TRUE(seenInked && seenBlank);
    EXPECT_NE(inkedPixel, blankPixel);
    // The missing file: the checkerboard of 7-pixel cells.
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        double u = 0, v = 0;
        ASSERT_NO_FATAL_FAILURE(Local(gone, device, r, c, &u, &v));
        if (u < 0.5 || v < 0.5 || u > 19.5 || v > 9.5) continue;
        ASSERT_EQ(WindowAt(w, r, c), CHECKER_is_light(&device, r, c) ? 0xC000C000u : 0x40004000u) << r << "," << c;
      }
    VISU_release_buffer(&w);
  }

  // The missing file at other zooms and turned: cells of 7 device pixels along its axes.
  for (const double turn : {0.0, 0.5}) {
    for (const double zoom : {2.0, 6.0}) {
      SCOPED_TRACE(std::to_string(turn) + " " + std::to_string(zoom));
      LWQ_TMatrix rotation;
      LWQ_MatrixRotate(&rotation, turn);
      // The placement turned about its corner.
      LWQ_TMatrix& placement = REFOBJ_of(gonePlacement)->matrix;
      placement = rotation;
      placement.tx = gone.tx;
      placement.ty = gone.ty;
      const LWQ_TMatrix zoomed{0, 0, zoom, 0, 0, zoom};
      VISU_BUFFER* w = RenderWindow(zoomed, -1);
      LWQ_TMatrix objectToDevice;
      LWQ_MatrixConcat(&objectToDevice, &placement, &zoomed);
      LWQ_TMatrix inverse;
      ASSERT_TRUE(LWQ_MatrixInvert(&inverse, &objectToDevice));
      int checked = 0;
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
          const double x = c + 0.5, y = r + 0.5;
          const double u = inverse.tx + inverse.a * x + inverse.c * y, v = inverse.ty + inverse.b * x + inverse.d * y;
          if (u < 0.5 || v < 0.5 || u > 19.5 || v > 9.5) continue;
          ASSERT_EQ(WindowAt(w, r, c), CHECKER_is_light(&objectToDevice, r, c) ? 0xC000C000u : 0x40004000u)
              << r << "," << c;
          ++checked;
        }
      EXPECT_GT(checked, 500);
      VISU_release_buffer(&w);
    }
  }
  REFOBJ_of(gonePlacement)->matrix = LWQ_TMatrix{gone.tx, gone.ty, 1, 0, 0, 1};

  // Through the display cache: a pan by whole pixels shifts the image's cached buffer, a zoom
  // builds it again, and a window that shows less than 1 % of it builds only that part.
  IO_set_ct_quality(3);
  DCA_reset_stats();
  VISU_BUFFER* before = RenderWindow(device, 0);
  const std::int64_t built = DCA_stats()->built;
  EXPECT_GT(built, 0);
  const LWQ_TMatrix panned{12, -8, kScale, 0, 0, kScale};
  VISU_BUFFER* after = RenderWindow(panned, 0);
  EXPECT_EQ(DCA_stats()->built, built);
  EXPECT_GT(DCA_stats()->reused, 0);
  for (int r = 0; r < kRows - 8; ++r)
    for (int c = 12; c < kColumns; ++c) {
      double u = 0, v = 0;
      ASSERT_NO_FATAL_FAILURE(Local(image, device, r + 8, c - 12, &u, &v));
      if (u < 0.5 || v < 0.5 || u > 25 || v > 33) continue;
      ASSERT_EQ(WindowAt(after, r, c), WindowAt(before, r + 8, c - 12)) << r << "," << c;
    }
  VISU_release_buffer(&after);
  VISU_release_buffer(&before);
  const LWQ_TMatrix zoomed{0, 0, kScale * 1.5, 0, 0, kScale * 1.5};
  VISU_BUFFER* larger = RenderWindow(zoomed, 0);
  EXPECT_GT(DCA_stats()->built, built);
  VISU_release_buffer(&larger);
  // 10 x 10 pixels of the image's 101 x 135.
  DCACHE* cache = DCACHE_for(image.xlib);
  ASSERT_NE(cache, nullptr);
  DCACHE_clear(cache);
  const std::int64_t builtBefore = DCA_stats()->built;
  VISU_BUFFER* corner = RenderWindow(device, 0, 40, 50, 40, 50);
  EXPECT_EQ(DCA_stats()->built, builtBefore + 1);
  EXPECT_EQ(cache->visu[0], nullptr);
  ICT_Image* shown = DIM_composite_image(image.xlib);
  for (int r = 40; r < 50; ++r)
    for (int c = 40; c < 50; ++c) {
      double u = 0, v = 0;
      ASSERT_NO_FATAL_FAILURE(Local(image, device, r, c, &u, &v));
      ASSERT_EQ(WindowAt(corner, r, c), Shown(shown, u, v)) << r << "," << c;
    }
  VISU_release_buffer(&corner);
  IO_set_ct_quality(quality);

  // The plates: the document's box on cyan alone, the pattern's squares on black alone.
  PBUF* plates = RenderPlates(device);
  const int cyan = PlateOf("C"), black = PlateOf("K");
  ASSERT_GE(cyan, 0);
  ASSERT_GE(black, 0);
  const auto plate = [&](int p, int r, int c) { return int(PBUF_plane(plates, p)[std::size_t(r) * kColumns + c]); };
  int inked = 0, pixels = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const double x = (c + 0.5) / kScale, y = (r + 0.5) / kScale;
      if (x > 95.5 && x < 114.5 && y > 10.5 && y < 19.5) {
        for (int p = 0; p < plates->n; ++p) ASSERT_EQ(plate(p, r, c), p == cyan ? 255 : 0) << r << "," << c;
      }
      // The pattern: squares of full black a quarter of each 16-pixel cell, the cell repeated.
      if (x > 40.5 && x < 75.5 && y > 50.5 && y < 65.5) {
        for (int p = 0; p < plates->n; ++p)
          if (p != black) {
            ASSERT_EQ(plate(p, r, c), 0) << r << "," << c;
          }
        const int v = plate(black, r, c);
        ASSERT_TRUE(v == 0 || v == 255) << r << "," << c << ": " << v;
        ASSERT_EQ(plate(black, r + 16, c), v) << r << "," << c;
        ASSERT_EQ(plate(black, r, c + 16), v) << r << "," << c;
        inked += v == 255;
        ++pixels;
      }
    }
  EXPECT_NEAR(double(inked) / pixels, 0.25, 0.02);
  PBUF_free(&plates);
  PATDEF_release(pattern);
}

// The placement of the reloaded document that places the file of the path: its corner and its
// placed file (none when the document has no such placement).
Placed Reloaded(const std::string& path) {
  Placed found{0, 0, nullptr};
  for (OBJ* o = OBJ_first_child(Layer()); o; o = o->next) {
    if (!OBJ_is_refobj(o)) continue;
    OBJ* xlib = XLIBDEF_xlib(REFOBJ_of(o)->definition);
    if (xlib && path == XLIB_of(xlib)->path) found = Placed{REFOBJ_of(o)->matrix.tx, REFOBJ_of(o)->matrix.ty, xlib};
  }
  return found;
}

// The plates of the page of the saved-page test under the device matrix: the placed document's
// box (page 75 to 95 by 50 to 60 mm) on cyan alone and, when asked, the pattern's rectangle's
// squares on black alone, a quarter of each 16-pixel cell, the cell repeated.
void ExpectPlates(const LWQ_TMatrix& device, bool pattern) {
  PBUF* plates = RenderPlates(device);
  const int cyan = PlateOf("C"), black = PlateOf("K");
  ASSERT_GE(cyan, 0);
  ASSERT_GE(black, 0);
  const auto plate = [&](int p, int r, int c) { return int(PBUF_plane(plates, p)[std::size_t(r) * kColumns + c]); };
  int boxed = 0, inked = 0, pixels = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const double x = (c + 0.5) / kScale, y = (r + 0.5) / kScale;
      if (x > 75.5 && x < 94.5 && y > 50.5 && y < 59.5) {
        for (int p = 0; p < plates->n; ++p) ASSERT_EQ(plate(p, r, c), p == cyan ? 255 : 0) << r << "," << c;
        ++boxed;
      }
      if (pattern && x > 5.5 && x < 40.5 && y > 52.5 && y < 67.5) {
        for (int p = 0; p < plates->n; ++p)
          if (p != black) {
            ASSERT_EQ(plate(p, r, c), 0) << r << "," << c;
          }
        const int v = plate(black, r, c);
        ASSERT_TRUE(v == 0 || v == 255) << r << "," << c << ": " << v;
        ASSERT_EQ(plate(black, r + 16, c), v) << r << "," << c;
        ASSERT_EQ(plate(black, r, c + 16), v) << r << "," << c;
        inked += v == 255;
        ++pixels;
      }
    }
  EXPECT_GT(boxed, 2000);
  if (pattern) {
    EXPECT_NEAR(double(inked) / pixels, 0.25, 0.02);
  }
  PBUF_free(&plates);
}

TEST_F(PlacedCtDisplay, ASavedPageOfPlacedFilesAndAPatternRendersItsSourcesWhenReloaded) {
  // The sources: the bridge's CT of an ImageMagick CMYK TIFF of 600 x 400 pixels at 300 ppi
  // (large enough for its display to be reduced below level 4), an LP file of 8-pixel squares at
  // 1 mm a pixel and a native document of 30 x 20 mm holding a full cyan box.
  Image ref;
  std::string ct;
  int R = 0, C = 0;
  ASSERT_NO_FATAL_FAILURE(BridgedTiff(folder, "saved",
                                      "-size 600x400 gradient:cyan-yellow \\( -size 600x400 plasma:fractal -seed 5 \\) "
                                      "-compose multiply -composite",
                                      &ref, &ct, &R, &C));
  ASSERT_EQ(R, 400);
  ASSERT_EQ(C, 600);
  const std::vector<std::string> art = Squares(32, 48, 8);
  const std::string lp = WriteLp((folder / "saved.lp").string(), art);
  Fresh(30, 20);
  OBJ* box = CNTOBJ_new_rectangle(5, 5, 20, 10);
  OBJ_append_attribute(box, SolidFill(Process("Cyan"), 1.0));
  OBJ_insert_last(Layer(), box);
  const std::string grs = (folder / "saved_art.grs").string();
  ASSERT_EQ(Write(grs), 1);

  // The page of 130 x 80 mm: the three files placed, each with a fill of black, and a rectangle
  // of 40 x 20 mm filled with a pattern of 4 mm cells, each a 2 mm square of black. It is saved
  // in the native format and read back: what is drawn below is the reloaded document's.
  Fresh(130, 80);
  PlaceFile(ct, 0, 5, 5);
  PlaceFile(lp, 0, 70, 5);
  PlaceFile(grs, 0, 70, 45);
  for (OBJ* o = OBJ_first_child(Layer()); o; o = o->next) OBJ_append_attribute(o, SolidFill(Process("Black"), 1.0));
  OBJ* pattern = PATDEF_new();
  OBJ* cell = CNTOBJ_new_rectangle(0, 0, 2, 2);
  OBJ_append_attribute(cell, SolidFill(Process("Black"), 1.0));
  PATDEF_set_contents(pattern, cell, 4, 4);
  PATDEF_register_in(pattern, KRN_current_document());
  OBJ* patterned = CNTOBJ_new_rectangle(5, 52, 40, 20);
  ATTR* fill = SolidFill(Process("Black"), 1.0);
  ATTR_set_definition(fill, pattern);
  OBJ_append_attribute(patterned, fill);
  OBJ_insert_last(Layer(), patterned);
  // The plates of the page as built: the placed document's box on cyan alone and the pattern's
  // squares on black alone, the 16-pixel cell repeated.
  const LWQ_TMatrix device{0, 0, kScale, 0, 0, kScale};
  ASSERT_NO_FATAL_FAILURE(ExpectPlates(device, true));
  const std::string saved = (folder / "saved_page.grs").string();
  ASSERT_EQ(Write(saved), 1);
  ASSERT_EQ(GRS_read_file(saved.c_str(), 1), 1);

  // The image and the document come back as placed files; the line art, read into a document
  // of this format level, as a CT object over a definition of the LP file.
  const Placed image = Reloaded(ct), document = Reloaded(grs);
  ASSERT_NE(image.xlib, nullptr);
  ASSERT_NE(document.xlib, nullptr);
  EXPECT_EQ(XLIB_of(image.xlib)->file_kind, 8);
  EXPECT_EQ(XLIB_of(document.xlib)->file_kind, 2);
  EXPECT_NEAR(image.tx, 5, 1e-3);
  EXPECT_NEAR(image.ty, 5, 1e-3);
  EXPECT_NEAR(document.tx, 70, 1e-3);
  EXPECT_NEAR(document.ty, 45, 1e-3);
  OBJ* lineArt = nullptr;
  for (OBJ* o = OBJ_first_child(Layer()); o; o = o->next)
    if (OBJ_is_ctobj(o)) lineArt = o;
  ASSERT_NE(lineArt, nullptr);
  ASSERT_NE(CTOBJ_of(lineArt)->definition, nullptr);
  EXPECT_EQ(std::string(CTDEF_get_filename(CTOBJ_of(lineArt)->definition)), lp);
  const int quality = IO_get_ct_quality();
  int widths[5] = {};
  for (int level = 0; level <= 4; ++level) {
    SCOPED_TRACE(level);
    IO_set_ct_quality(level);
    DIM_drop(image.xlib);
    VISU_BUFFER* w = RenderWindow(device, -1);
    // The image's display at this level is the maker's, and libtiff's pixels at its samples.
    ICT_Image* shown = DIM_composite_image(image.xlib);
    ASSERT_NE(shown, nullptr);
    {
      ICT_Image* made = nullptr;
      int h = 0, wd = 0, planes = 0, bits = 0, four = 0, kind = 0;
      ASSERT_EQ(LIB_make_display(image.xlib, &made, &h, &wd, &planes, &bits, &four, &kind, level), 1);
      EXPECT_EQ(ICT_get_height(shown), h);
      EXPECT_EQ(ICT_get_width(shown), wd);
      EXPECT_EQ(kind, 3);
      ICT_delete(&made);
    }
    widths[level] = ICT_get_width(shown);
    ASSERT_NO_FATAL_FAILURE(ExpectLibtiffSamples(shown, ref, level));
    // Each device pixel inside the image is the display pixel under its centre (a centre on
    // the border of two display pixels may show either).
    int checked = 0;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        double u = 0, v = 0;
        ASSERT_NO_FATAL_FAILURE(Local(image, device, r, c, &u, &v));
        if (u < 0.5 || v < 0.5 || u > shown->hsize_mm - 0.5 || v > shown->vsize_mm - 0.5) continue;
        const double fx = u * ICT_get_width(shown) / shown->hsize_mm, fy = v * ICT_get_height(shown) / shown->vsize_mm;
        if (std::fabs(fx - std::round(fx)) < 0.02 || std::fabs(fy - std::round(fy)) < 0.02) continue;
        ASSERT_EQ(WindowAt(w, r, c), Shown(shown, u, v)) << r << "," << c;
        ++checked;
      }
    EXPECT_GT(checked, 10000);

    // The line art on the page, placed at (70, 5): its inked squares alike and dark, its blank
    // squares alike and light.
    std::uint32_t inkedPixel = 0, blankPixel = 0;
    bool seenInked = false, seenBlank = false;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        const double u = (c + 0.5) / kScale - 70, v = (r + 0.5) / kScale - 5;
        if (u < 0 || v < 0 || u >= 48 || v >= 32) continue;
        const double fu = std::fmod(u, 8), fv = std::fmod(v, 8);
        if (fu < 0.5 || fu > 7.5 || fv < 0.5 || fv > 7.5) continue;
        const bool inked = art[std::size_t(v)][std::size_t(u)] == '#';
        std::uint32_t& seen = inked ? inkedPixel : blankPixel;
        bool& once = inked ? seenInked : seenBlank;
        if (!once) seen = WindowAt(w, r, c), once = true;
        ASSERT_EQ(WindowAt(w, r, c), seen) << r << "," << c << (inked ? " inked" : " blank");
      }
    EXPECT_TRUE(seenInked && seenBlank);
    EXPECT_LT((inkedPixel >> 8) & 255, (blankPixel >> 8) & 255) << std::hex << inkedPixel << " " << blankPixel;
    VISU_release_buffer(&w);
  }
  // Below level 4 the image is shown reduced, at level 4 larger.
  EXPECT_LT(widths[0], widths[4]);
  EXPECT_EQ(widths[0], widths[3]);
  IO_set_ct_quality(quality);

  // The plates of the reloaded page: the placed document's box on cyan alone and the pattern's
  // squares on black alone, as on the page as built. Read back, the pattern's cell is geometry
  // without a paint; the fill's black paints it through the cell's coverage.
  ASSERT_NO_FATAL_FAILURE(ExpectPlates(device, true));
}

}  // namespace
