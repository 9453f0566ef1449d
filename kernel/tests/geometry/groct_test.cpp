// CT preview loading: CT, tiled CT and line-work files written by the kernel's own writers load
// as previews at the sizes of the table of cases (qualities 2 to 5, the 10, 72 and 150 ppi
// rules, the memory budget), each pixel equal to nearest-neighbour sampling of the CT file
// manager's full read (CT), of the reduction the tiled library decodes (CTD), or the 8 x 8
// counts of the line work; damaged headers and cut files give 4397, 4398 or 4399 and no image.
#include "geometry/groct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "containers/kheap.h"
#include "document/settings.h"
#include "colour_process_util.h"
#include "kernel_test_util.h"
#include "libgro/gro_test_util.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/grofio.h"
#include "model/ctdef.h"
#include "model/superclass.h"
#include "model/ink.h"
#include "raster_test_util.h"
#include "reuse/reuse_msg.h"
#include "tools/cocosfm.h"

namespace {

std::string gPrinted;
// The exception mode current at each trace line, so that a test sees the mode a load runs in.
std::vector<int> gModes;
int Capture(const char* format, ...) {
  gModes.push_back(LWQ_GetExceptionMode());
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gPrinted += line;
  return 0;
}

class CtPreview : public KernelTest {
 protected:
  void SetUp() override {
    Silence();
    folder = std::filesystem::path(QX_TEST_TMP_DIR) /
             (std::string("groct_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The colour settings' print and screen processes over real profiles, so that CMYK
    // pixels convert.
    if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
    const std::string root = CopyTestColourData(folder);
    InstallColourProcesses(root);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    COCOSFM_reset_for_tests();
    IO_set_image_memory_base(1LL << 30);
  }
  void TearDown() override {
    IO_set_image_memory_base(0);
    IO_set_image_trace(0);
    if (Peers()) CloseKernelAndRemove(folder);
  }
  std::string P(const std::string& name) const { return (folder / name).string(); }
  std::filesystem::path folder;
};

struct Out {
  int rows = -1, columns = -1, samples = -1, bits = -1, image_class = -1;
};

// The page-orientation planes of an image.
std::vector<Bytes> Planes(const ICT_Image* image) {
  std::vector<Bytes> out;
  const int H = ICT_get_height(image), W = ICT_get_width(image);
  for (int p = 1; p <= ICT_get_planes(image); ++p)
    for (int y = 0; y < H; ++y) {
      Bytes row(static_cast<size_t>(W));
      EXPECT_TRUE(ICT_get_byte_line(image, y, p, 1, row.data()));
      out.push_back(row);
    }
  return out;
}

// The expected preview of a CT file: every target pixel (n, j) of tr x tc in file orientation
// from source row n * Rs / tr and column j * Cs / tc of the CT file manager's read; grey bytes,
// or CMYK divided by the mask, converted by the colour settings and multiplied by the mask.
std::vector<Bytes> ExpectedCt(const std::string& path, int tr, int tc, int code, bool no_mask) {
  CTM_FILE* f = CTM_open(path.c_str());
  EXPECT_NE(f, nullptr);
  int planes = 0, orientation = 0;
  CTM_get_planes(f, &planes, &orientation);
  const int Rs = f->rows, Cs = f->cols, S = planes == 1 ? 1 : 4;
  std::vector<Bytes> pixels(static_cast<size_t>(Rs)), masks(static_cast<size_t>(Rs));
  for (int y = 0; y < Rs; ++y) {
    pixels[static_cast<size_t>(y)].resize(static_cast<size_t>(Cs * S));
    masks[static_cast<size_t>(y)].resize(static_cast<size_t>(Cs));
    EXPECT_NE(CTM_read_pixels(f, pixels[static_cast<size_t>(y)].data(), masks[static_cast<size_t>(y)].data()), nullptr);
  }
  CTM_close(&f);
  const int H = (code & 1) ? tc : tr, W = (code & 1) ? tr : tc;
  std::vector<Bytes> out(static_cast<size_t>(S == 1 ? H : 4 * H), Bytes(static_cast<size_t>(W), 0));
  for (int n = 0; n < tr; ++n)
    for (int j = 0; j < tc; ++j) {
      const int y = static_cast<int>(static_cast<int64_t>(n) * Rs / tr),
                x = static_cast<int>(static_cast<int64_t>(j) * Cs / tc);
      const Landing l = Land(code, n, j, H, W);
      if (S == 1) {
        out[static_cast<size_t>(l.row)][static_cast<size_t>(l.column)] =
            pixels[static_cast<size_t>(y)][static_cast<size_t>(x)];
        continue;
      }
      uint8_t px[4];
      std::memcpy(px, pixels[static_cast<size_t>(y)].data() + 4 * x, 4);
      const uint8_t m = no_mask ? 255 : masks[static_cast<size_t>(y)][static_cast<size_t>(x)];
      if (m > 0 && m < 255)
        for (uint8_t& v : px) v = LWQ_Div8(v, m);
      const uint32_t cmyk = px[0] | px[1] << 8 | px[2] << 16 | static_cast<uint32_t>(px[3]) << 24;
      uint32_t rgb = 0xFFFFFFFFu;
      EXPECT_EQ(COCOSFM_cmyk_to_rgb(&cmyk, &rgb, 1, 1), 1);
      const uint8_t b[4] = {LWQ_Mul8(m, (rgb >> 16) & 255), LWQ_Mul8(m, (rgb >> 8) & 255), LWQ_Mul8(m, rgb & 255),
                            LWQ_Mul8(m, rgb >> 24)};
      for (int p = 0; p < 4; ++p) out[static_cast<size_t>(p * H + l.row)][static_cast<size_t>(l.column)] = b[p];
    }
  return out;
}

// Rows of a grey gradient with some noise, planar.
std::vector<Bytes> GreyRows(int rows, int cols) {
  std::vector<Bytes> out(static_cast<size_t>(rows), Bytes(static_cast<size_t>(cols)));
  uint32_t s = 1;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      out[static_cast<size_t>(y)][static_cast<size_t>(x)] = static_cast<uint8_t>(x * 7 + y * 3 + (Rand(s) & 15));
  return out;
}

TEST_F(CtPreview, CtFilesLoadAtTheSizesOfTheirCases) {
  struct Case {
    int rows, cols;
    double vinch, hinch;
    int quality;
    int want_rows, want_cols;
  };
  // 400 x 300: full size at every quality; 3000 x 3000 over 10 x 10 inches: 72 ppi, 150 ppi,
  // full size; 600 x 520 over 100 x 80 inches: raised to 10 ppi.
  const Case cases[] = {
      {300, 400, 3, 4, 2, 300, 400},       {300, 400, 3, 4, 3, 300, 400},     {300, 400, 3, 4, 4, 300, 400},
      {300, 400, 3, 4, 5, 300, 400},       {3000, 3000, 10, 10, 3, 720, 720}, {3000, 3000, 10, 10, 4, 1500, 1500},
      {3000, 3000, 10, 10, 5, 3000, 3000}, {520, 600, 100, 80, 3, 1000, 800},
  };
  std::string written;
  for (const Case& c : cases) {
    const std::string path = P("grey" + std::to_string(c.rows) + "x" + std::to_string(c.cols) + ".ct");
    if (written != path) {
      WriteCt(path, 0, 1, GreyRows(c.rows, c.cols), c.cols, static_cast<int>(c.vinch * 1000),
              static_cast<int>(c.hinch * 1000), 1000);
      written = path;
    }
    ICT_Image* image = nullptr;
    Out o;
    ASSERT_EQ(GROCT_ct_to_image(nullptr, path.c_str(), 0, &image, c.quality, 0, &o.rows, &o.columns, &o.samples,
                                &o.bits, &o.image_class),
              1)
        << c.rows << " q" << c.quality;
    EXPECT_EQ(o.rows, c.want_rows) << c.rows << " q" << c.quality;
    EXPECT_EQ(o.columns, c.want_cols) << c.rows << " q" << c.quality;
    EXPECT_EQ(o.samples, 1);
    EXPECT_EQ(o.bits, 8);
    EXPECT_EQ(o.image_class, GROCT_CLASS_GREY);
    ASSERT_EQ(ICT_get_height(image), c.want_rows);
    EXPECT_EQ(ICT_get_mode(image), 0);
    if (c.rows * c.cols < 2000000 || c.quality == 3) {
      EXPECT_EQ(Planes(image), ExpectedCt(path, o.rows, o.columns, 0, false));
    }
    ICT_delete(&image);
  }
}

TEST_F(CtPreview, CmykFilesConvertThroughTheColourSettingsWithTheirMask) {
  struct Case {
    int level, code, no_mask, quality, want_rows, want_cols;
  };
  // 640 x 480 over 8 x 6 inches (80 ppi): 72 ppi at quality 3, full size at 4.
  for (const Case c : {Case{4, 0, 0, 3, 432, 576}, Case{0x14, 0, 0, 3, 432, 576}, Case{0x14, 0, 1, 4, 480, 640},
                       Case{4, 1, 0, 3, 576, 432}, Case{0x14, 5, 0, 4, 640, 480}}) {
    const int rows = 480, cols = 640, planes = (c.level & 0x10) ? 5 : 4;
    std::vector<Bytes> data = RandomRows(rows, planes * cols, static_cast<uint32_t>(c.level + c.code));
    const std::string path = P("cmyk" + std::to_string(c.level) + "_" + std::to_string(c.code) + ".ct");
    WriteCt(path, c.level, 4, data, cols, 6000, 8000, 1000, c.code);
    if (c.code & 1) {
      // The sizes are the page's: 8 x 6 inches stand for the rotated image.
      Bytes b = FileBytes(path);
      Put32At(b, 24, 8000);
      Put32At(b, 28, 6000);
      PutFileBytes(path, b);
    }
    ICT_Image* image = nullptr;
    Out o;
    ASSERT_EQ(GROCT_ct_to_image(nullptr, path.c_str(), c.no_mask, &image, c.quality, 0, &o.rows, &o.columns, &o.samples,
                                &o.bits, &o.image_class),
              1)
        << c.level << " " << c.code;
    EXPECT_EQ(o.rows, c.want_rows);
    EXPECT_EQ(o.columns, c.want_cols);
    EXPECT_EQ(o.samples, 4);
    EXPECT_EQ(o.image_class, GROCT_CLASS_COLOUR);
    EXPECT_EQ(ICT_get_mode(image), 19);
    // Target sizes in the file's orientation.
    const int tr = (c.code & 1) ? o.columns : o.rows, tc = (c.code & 1) ? o.rows : o.columns;
    EXPECT_EQ(Planes(image), ExpectedCt(path, tr, tc, c.code, c.no_mask)) << c.level << " " << c.code;
    ICT_delete(&image);
  }
}

// The preview a CMYK CT writer builds shows each pixel in the display colour the colour
// settings give its process colours, as the kernel's conversion of CMYK images does.
TEST_F(CtPreview, TheWritersPreviewOfACmykFileUsesTheColourSettings) {
  const std::string path = P("preview_cmyk.ct");
  CTM_FILE* f = CTM_create(path.c_str(), 1, 3, 100, 300, 254, 4, 4);  // 10 mm x 30 mm
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(CTM_set_preview(f, 10.0), 1);
  ASSERT_EQ(f->preview_width, 3);
  // Column 0 no ink, column 1 full black, column 2 full cyan.
  Bytes row(12, 0);
  row[2] = 255;          // cyan plane, column 2
  row[3 * 3 + 1] = 255;  // black plane, column 1
  ASSERT_NE(CTM_write_line(f, row.data()), nullptr);
  ICT_Image* preview = CTM_take_preview(f);
  ASSERT_NE(preview, nullptr);
  const uint32_t cmyk[3] = {0u, 0xFF000000u, 0x000000FFu};
  uint32_t rgb[3] = {};
  ASSERT_EQ(COCOSFM_cmyk_to_rgb(cmyk, rgb, 3, 1), 1);
  Bytes line(static_cast<size_t>(3 * ICT_get_planes(preview)));
  ASSERT_TRUE(ICT_get_byte_line(preview, 0, 0, 1, line.data()));
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(line[static_cast<size_t>(x)], (rgb[x] >> 16) & 0xFF) << x;
    EXPECT_EQ(line[static_cast<size_t>(3 + x)], (rgb[x] >> 8) & 0xFF) << x;
    EXPECT_EQ(line[static_cast<size_t>(6 + x)], rgb[x] & 0xFF) << x;
    EXPECT_EQ(line[static_cast<size_t>(9 + x)], 255) << x;  // opaque
  }
  EXPECT_NE(line[5], 255);  // cyan printed on paper is not the display's pure green-blue
  ICT_delete(&preview);
  CTM_close(&f);
}

TEST_F(CtPreview, TheBudgetShrinksAndTheTraceTells) {
  const std::string path = P("grey.ct");
  WriteCt(path, 0, 1, GreyRows(300, 400), 400, 3000, 4000, 1000);
  IO_set_image_memory_base(32LL * 10000);  // quality 3: 10000 pixels
  IO_set_image_trace(1);
  KRN_print = Capture;
  gPrinted.clear();
  ICT_Image* image = nullptr;
  Out o;
  ASSERT_EQ(GROCT_ct_to_image(nullptr, path.c_str(), 0, &image, 3, 0, &o.rows, &o.columns, &o.samples, &o.bits,
                              &o.image_class),
            1);
  KRN_reset_print_hooks();
  const double f = std::sqrt(10000.0 / (400.0 * 300.0));
  EXPECT_EQ(o.columns, static_cast<int>(400 * f));
  EXPECT_EQ(o.rows, static_cast<int>(300 * f));
  EXPECT_EQ(gPrinted, "CTM TO BUFFER : LVL=1 SZ=" + std::to_string(o.rows) + "x" + std::to_string(o.columns) + "\n");
  EXPECT_EQ(Planes(image), ExpectedCt(path, o.rows, o.columns, 0, false));
  ICT_delete(&image);
}

TEST_F(CtPreview, DamagedCtFilesGiveTheirErrors) {
  const std::string good = P("good.ct");
  WriteCt(good, 0, 1, GreyRows(20, 30), 30, 200, 300, 1000);
  const Bytes b = FileBytes(good);
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<int> codes;
  };
  Bytes units = b, rows = b, wide = b;
  Put32At(units, 16, 0);
  Put32At(rows, 32, 0xFFFFFFFFu);
  Put32At(wide, 36, 0x7FFFFFF0u);
  const Case cases[] = {
      {"cut.ct", Bytes(b.begin(), b.end() - 40), {4399, 4398}},
      {"text.ct", Bytes(700, 'x'), {4398}},
      {"units.ct", units, {4397, 4398}},
      {"rows.ct", rows, {4397, 4398}},
      {"wide.ct", wide, {4397, 4398}},
  };
  for (const Case& c : cases) {
    PutFileBytes(P(c.name), c.bytes);
    ICT_Image* image = nullptr;
    Out o;
    EXPECT_EQ(GROCT_ct_to_image(nullptr, P(c.name).c_str(), 0, &image, 3, 0, &o.rows, &o.columns, &o.samples, &o.bits,
                                &o.image_class),
              0)
        << c.name;
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(o.rows, 0);
    ASSERT_NE(LWQ_LastRaise(), nullptr);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), LWQ_LastRaise()->code), c.codes.end())
        << c.name << " " << LWQ_LastRaise()->code;
    EXPECT_EQ(gro_open_depth(), 0);
  }
  // No place for the image.
  EXPECT_EQ(GROCT_ct_to_image(nullptr, good.c_str(), 0, nullptr, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(CtPreview, HeaderFactsAndColourTables) {
  const std::string path = P("facts.ct");
  WriteCt(path, 4, 4, RandomRows(3, 8, 1), 2, 300, 200, 254, 1);
  int v = 0, h = 0, u = 0, r = 0, c = 0, level = -1, flag = -1, colours = 0;
  ASSERT_EQ(GROCT_read_info(path.c_str(), &v, &h, &u, &r, &c, &level, &flag, &colours), 1);
  EXPECT_EQ(v, 300);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(u, 254);
  EXPECT_EQ(r, 2);  // exchanged: FLAGS 0x1000
  EXPECT_EQ(c, 3);
  EXPECT_EQ(level, 4);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(colours, 4);
  INK** inks = nullptr;
  ASSERT_EQ(GROCT_colour_table(4, &inks, 0), 4);
  const char* names[4] = {"C", "M", "Y", "K"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(inks[i], nullptr);
    INK* process = INK_create_process(names[i]);
    EXPECT_STREQ(inks[i]->name, process->name);
    INK_release(&process);
    INK_release(&inks[i]);
  }
  std::free(inks);
  EXPECT_EQ(GROCT_colour_table(0, &inks, 0), 0);
  EXPECT_EQ(inks, nullptr);
  // The standard inks of the colour modes: C, M, Y, K for mode 4, the one ink K for modes 0
  // and 1, none for the others.
  const struct {
    int mode;
    std::vector<std::string> names;
  } standard[] = {{4, {"C", "M", "Y", "K"}}, {0, {"K"}}, {1, {"K"}}, {2, {}}, {3, {}}, {-1, {}}};
  for (const auto& s : standard) {
    SCOPED_TRACE(s.mode);
    INK* sentinel = nullptr;
    inks = &sentinel;  // overwritten on every path
    const int n = GROCT_standard_inks(s.mode, &inks);
    ASSERT_EQ(n, static_cast<int>(s.names.size()));
    if (!n) {
      EXPECT_EQ(inks, nullptr);
    }
    for (int i = 0; i < n; ++i) {
      INK* process = INK_create_process(s.names[static_cast<std::size_t>(i)].c_str());
      EXPECT_STREQ(inks[i]->name, process->name);
      INK_release(&process);
      INK_release(&inks[i]);
    }
    if (n) KRN_free(inks, sizeof(INK*) * static_cast<std::size_t>(n));
  }
  EXPECT_EQ(GROCT_standard_inks(4, nullptr), 0);
}

// ---------------------------------------------------------------- tiled CT

TEST_F(CtPreview, TiledFilesStartAtTheirReductionAndFallBack) {
  // 96 x 80 pixels at 300 ppi (0.32 x 0.267 inches), RGB and grey.
  for (int channels : {3, 1}) {
    const ctdtest::Written w = ctdtest::Write(80, 96, 16, channels, static_cast<unsigned>(channels));
    const std::string path = P("tiled" + std::to_string(channels) + ".ct");
    struct Case {
      long long base;
      int quality, units, reduction, error;
    };
    // Pixel budgets (base / 16 or 8 or 4, / 4): large; quality 3 where reduction 1 (48 x 40)
    // does not fit; a file declared at 100 units per inch (0.8 x 0.96 inches) whose area at
    // 72 ppi does not fit the budget although reduction 1 would: reduction 2 at quality 4;
    // the same budget at 300 units per inch: reduction 1; reduction 2 (24 x 20) does not fit;
    // 35 ppi does not fit.
    const Case cases[] = {
        {1LL << 30, 2, 300, 2, 0},   {1LL << 30, 3, 300, 1, 0},     {1LL << 30, 5, 300, 1, 0},
        {32LL * 1900, 3, 300, 2, 0}, {48000, 4, 100, 2, 0},         {32LL * 400, 3, 300, 0, 4397},
        {48000, 4, 300, 1, 0},       {32LL * 100, 3, 300, 0, 4397},
    };
    for (const Case& c : cases) {
      PutFileBytes(path, TiledCt(w, channels == 3 ? 4 : 0, c.units, 80, 96, 80, 96));
      IO_set_image_memory_base(c.base);
      ICT_Image* image = nullptr;
      Out o;
      const int ok =
          GROCT_ctd_to_image(path.c_str(), &image, c.quality, &o.rows, &o.columns, &o.samples, &o.bits, &o.image_class);
      if (c.error) {
        EXPECT_EQ(ok, 0) << c.base;
        EXPECT_EQ(LWQ_LastRaise()->code, c.error);
        EXPECT_EQ(image, nullptr);
        continue;
      }
      ASSERT_EQ(ok, 1) << channels << " " << c.base << " q" << c.quality;
      const int d = 1 << c.reduction;
      EXPECT_EQ(o.rows, (80 + d - 1) / d) << c.base << " q" << c.quality;
      EXPECT_EQ(o.columns, (96 + d - 1) / d);
      EXPECT_EQ(o.samples, channels == 3 ? 4 : 1);
      EXPECT_EQ(o.image_class, channels == 3 ? GROCT_CLASS_COLOUR : GROCT_CLASS_GREY);
      // Each pixel: the level's pixel by the conversion rules.
      const Bytes level = ExpectedLevel(w, c.reduction);
      const int stride = (channels * o.columns + 3) / 4 * 4;
      const std::vector<Bytes> planes = Planes(image);
      for (int y = 0; y < o.rows; ++y)
        for (int x = 0; x < o.columns; ++x) {
          const uint8_t* p = level.data() + y * stride + channels * x;
          if (channels == 1) {
            EXPECT_EQ(planes[static_cast<size_t>(y)][static_cast<size_t>(x)], 255 - p[0]);
            continue;
          }
          const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
          const uint8_t want[4] = {white ? uint8_t{0} : p[0], white ? uint8_t{0} : p[1], white ? uint8_t{0} : p[2],
                                   white ? uint8_t{0} : uint8_t{255}};
          for (int k = 0; k < 4; ++k)
            EXPECT_EQ(planes[static_cast<size_t>(k * o.rows + y)][static_cast<size_t>(x)], want[k]) << y << "," << x;
        }
      ICT_delete(&image);
    }
  }
}

TEST_F(CtPreview, DamagedTiledFilesGiveTheirErrors) {
  const ctdtest::Written w = ctdtest::Write(40, 48, 8, 3, 4);
  const Bytes good = TiledCt(w, 4, 300, 40, 48, 40, 48);
  Bytes one = good, ident = good, units = good;
  Put32At(one, 32, 1);
  Put16At(ident, 0, 0x3148);
  Put32At(units, 16, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  };
  const Case cases[] = {{"one.ct", one, 4397},
                        {"ident.ct", ident, 4397},
                        {"units.ct", units, 4397},
                        {"short.ct", Bytes(good.begin(), good.begin() + 300), 4398},
                        {"cut.ct", Bytes(good.begin(), good.end() - 2048), 4397}};
  IO_set_image_trace(1);
  for (const Case& c : cases) {
    PutFileBytes(P(c.name), c.bytes);
    ICT_Image* image = nullptr;
    Out o;
    EXPECT_EQ(
        GROCT_ctd_to_image(P(c.name).c_str(), &image, 3, &o.rows, &o.columns, &o.samples, &o.bits, &o.image_class), 0)
        << c.name;
    EXPECT_EQ(LWQ_LastRaise()->code, c.code) << c.name;
    EXPECT_EQ(image, nullptr);
  }
  EXPECT_EQ(GROCT_ctd_to_image(P("missing.ct").c_str(), nullptr, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The trace of a good one.
  PutFileBytes(P("good.ct"), good);
  KRN_print = Capture;
  gPrinted.clear();
  gModes.clear();
  ICT_Image* image = nullptr;
  Out o;
  // The load runs in exception mode 0 (raises as structured exceptions) whatever the caller's
  // mode, and gives the caller's mode back.
  const int depth = LWQ_ExceptionModeDepth();
  LWQ_PushExceptionMode(1);
  ASSERT_EQ(
      GROCT_ctd_to_image(P("good.ct").c_str(), &image, 3, &o.rows, &o.columns, &o.samples, &o.bits, &o.image_class), 1);
  EXPECT_EQ(LWQ_GetExceptionMode(), 1);
  LWQ_PopExceptionMode();
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  KRN_reset_print_hooks();
  EXPECT_EQ(gPrinted.rfind("CTD TO BUFFER : LVL=3 SZ=20x24 T=", 0), 0u) << gPrinted;
  EXPECT_EQ(gModes, std::vector<int>{0});
  ICT_delete(&image);
}

// ---------------------------------------------------------------- line work

TEST_F(CtPreview, LineWorkIsCopiedOrCountedIntoGrey) {
  // 640 x 480 pixels at 200 ppi (3.2 x 2.4 inches).
  const int rows = 480, cols = 640;
  const std::vector<Bytes> data = RandomRows(rows, cols / 8, 21);
  for (int code : {0, 1}) {
    const std::string path = P("lw" + std::to_string(code) + ".lp");
    WriteLp(path, data, cols, (code & 1) ? 640 : 480, (code & 1) ? 480 : 640, 200, code);
    // Quality 4 within the byte budget: the bits at full size.
    ICT_Image* image = nullptr;
    Out o;
    ASSERT_EQ(GROCT_lp_to_image(path.c_str(), &image, 4, &o.rows, &o.columns, &o.samples, &o.bits, &o.image_class), 1);
    const int H = (code & 1) ? cols : rows, W = (code & 1) ? rows : cols;
    EXPECT_EQ(o.rows, H);
    EXPECT_EQ(o.columns, W);
    EXPECT_EQ(o.bits, 1);
    EXPECT_EQ(o.image_class, GROCT_CLASS_LINE_WORK);
    Bytes line(static_cast<size_t>((W + 7) / 8));
    std::vector<Bytes> page;
    for (int y = 0; y < H; ++y) {
      ASSERT_TRUE(ICT_get_bit_line(image, y, 0, line.data()));
      page.push_back(line);
    }
    for (int y = 0; y < rows; y += 7)
      for (int k = 0; k < cols; k += 5) {
        const Landing l = Land(code, y, k, H, W);
        EXPECT_EQ((page[static_cast<size_t>(l.row)][static_cast<size_t>(l.column / 8)] >> (7 - l.column % 8)) & 1,
                  (data[static_cast<size_t>(y)][static_cast<size_t>(k / 8)] >> (7 - k % 8)) & 1);
      }
    ICT_delete(&image);
    // Quality 3: grey at min(200 / 8, 72) = 25 ppi, 60 x 80 in page orientation, each value the
    // 8 x 8 count of its block.
    ASSERT_EQ(GROCT_lp_to_image(path.c_str(), &image, 3, &o.rows, &o.columns, &o.samples, &o.bits, &o.image_class), 1);
    EXPECT_EQ(o.bits, 8);
    EXPECT_EQ(o.image_class, GROCT_CLASS_GREY);
    const int tr = 60, tc = 80;  // file orientation
    EXPECT_EQ(o.rows, (code & 1) ? tc : tr);
    EXPECT_EQ(o.columns, (code & 1) ? tr : tc);
    const std::vector<Bytes> grey = Planes(image);
    for (int i = 0; i < tr; ++i)
      for (int j = 0; j < tc; ++j) {
        const int b = i * (rows / 8) / tr, k = j * (cols / 8) / tc;
        int count = 0;
        for (int r = 0; r < 8; ++r)
          count += __builtin_popcount(data[static_cast<size_t>(8 * b + r)][static_cast<size_t>(k)]);
        const Landing l = Land(code, i, j, o.rows, o.columns);
        EXPECT_EQ(grey[static_cast<size_t>(l.row)][static_cast<size_t>(l.column)], count < 64 ? 4 * count : 255)
            << i << "," << j;
      }
    ICT_delete(&image);
  }
  // Not line work, and a header without units.
  ICT_Image* image = nullptr;
  {
    // The budget holds the file's 9 rows of 8 bytes (72) but not the page's 64 rows of 2 bytes
    // (128), which the copy would take: a grey preview instead.
    const std::string tall = P("tall.lp");
    WriteLp(tall, RandomRows(9, 8, 5), 64, 64, 9, 200, 1);
    IO_set_image_memory_base(4 * 100);
    Out o;
    ASSERT_EQ(GROCT_lp_to_image(tall.c_str(), &image, 4, &o.rows, &o.columns, &o.samples, &o.bits, &o.image_class), 1);
    EXPECT_EQ(o.bits, 8);
    EXPECT_EQ(o.image_class, GROCT_CLASS_GREY);
    ICT_delete(&image);
    // With room for the page's bytes, the bits themselves.
    IO_set_image_memory_base(4 * 128);
    ASSERT_EQ(GROCT_lp_to_image(tall.c_str(), &image, 4, &o.rows, &o.columns, &o.samples, &o.bits, &o.image_class), 1);
    EXPECT_EQ(o.bits, 1);
    EXPECT_EQ(o.rows, 64);
    EXPECT_EQ(o.columns, 9);
    ICT_delete(&image);
    IO_set_image_memory_base(1LL << 30);
  }
  EXPECT_EQ(GROCT_lp_to_image(P("missing.lp").c_str(), &image, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Bytes b = FileBytes(P("lw0.lp"));
  Put32At(b, 16, 0);
  PutFileBytes(P("units.lp"), b);
  EXPECT_EQ(GROCT_lp_to_image(P("units.lp").c_str(), &image, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(gro_open_depth(), 0);
}

}  // namespace

namespace {

// The colour table of an open multi-ink CT file: each entry its own ink, nothing printed.
TEST_F(CtPreview, TheColourTableOfAMultiInkFile) {
  const std::string path = P("inks.ct");
  CTM_FILE* f = CTM_create(path.c_str(), 2, 3, 20, 30, 254, 1, 2);
  ASSERT_NE(f, nullptr);
  INK* red = INK_create(nullptr, "Table Red");
  red->rgb[0] = 0.8f, red->rgb[1] = 0.2f, red->rgb[2] = 0.1f;
  red->colour_flags |= INK_RGB_VALID;
  INK* blue = INK_create(nullptr, "Table Blue");
  CTM_set_ink(f, 0, red);
  CTM_set_ink(f, 1, blue);
  const uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_NE(CTM_write_line(f, row), nullptr);
  ASSERT_NE(CTM_write_line(f, row), nullptr);
  ASSERT_EQ(CTM_close_writer(f), 1);
  INK_release(&red);
  INK_release(&blue);
  const int caller = gro_set_context(0);
  const int context = gro_new_context();
  int32_t width = 0, colours = 0;
  ASSERT_EQ(ct_lp_open(path.c_str(), &width, &colours, 0), 2);
  // Both entry points give the file's own inks with the display colours the file holds.
  for (int option = 0; option < 2; ++option) {
    SCOPED_TRACE(option);
    testing::internal::CaptureStdout();
    INK** inks = nullptr;
    const int n = option ? GROCT_colour_table_native(1, &inks) : GROCT_colour_table_current(1, &inks);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(n, 2);
    ASSERT_TRUE(inks[0] && inks[1]);
    EXPECT_STREQ(inks[0]->name, "Table Red");
    EXPECT_STREQ(inks[1]->name, "Table Blue");
    EXPECT_NEAR(inks[0]->rgb[0], 0.8, 0.01);
    EXPECT_NEAR(inks[0]->rgb[1], 0.2, 0.01);
    EXPECT_NEAR(inks[0]->rgb[2], 0.1, 0.01);
    EXPECT_EQ(printed, "");
    for (int i = 0; i < n; ++i) INK_release(&inks[i]);
    std::free(inks);
  }
  {
    // The same table by the loader's name of the colour model's inks.
    INK** loaded = nullptr;
    const int m = GROCT_load_inks(1, &loaded);
    ASSERT_EQ(m, 2);
    ASSERT_TRUE(loaded[0] && loaded[1]);
    EXPECT_STREQ(loaded[0]->name, "Table Red");
    EXPECT_STREQ(loaded[1]->name, "Table Blue");
    for (int i = 0; i < m; ++i) INK_release(&loaded[i]);
    std::free(loaded);
  }
  ct_lp_close();
  gro_free_context(context);
  if (caller > 0) gro_set_context(caller);
}

// Line work of a CT definition: its file, or its internal image; a definition marked 0x100 has none.
TEST_F(CtPreview, LineWorkOfADefinition) {
  const std::string path = P("def.lp");
  WriteLp(path, RandomRows(16, 2, 4), 16, 160, 160, 254);
  KERNEL_setup_classes();
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  ICT_Image* image = nullptr;
  Out o;
  ASSERT_EQ(GROCT_bitmap_to_image(def, &image, 4, &o.rows, &o.columns, &o.samples, &o.bits, &o.image_class), 1);
  EXPECT_EQ(o.bits, 1);
  EXPECT_EQ(o.rows, 16);
  // The same through the internal-image reader of a definition holding the image.
  OBJ* inner = CTDEF_new_from_image(image);
  ASSERT_NE(inner, nullptr);
  LPBIT_reader* r = LPBIT_open_definition(inner);
  ASSERT_NE(r, nullptr);
  int rows = 0, cols = 0;
  LPBIT_get_geometry(r, &rows, &cols, nullptr, nullptr, nullptr);
  EXPECT_EQ(rows, 16);
  EXPECT_EQ(cols, 16);
  Bytes line(2);
  int n = 0;
  while (LPBIT_read_row(r, line.data())) ++n;
  EXPECT_EQ(n, 16);
  LPBIT_close_reader(&r);
  CTDEF_of(def)->flags |= 0x100;
  EXPECT_EQ(LPBIT_open_definition(def), nullptr);
  // Held once each by the test, then let go.
  CTDEF_ref(inner);
  CTDEF_ref(def);
  CTDEF_release(&inner);
  CTDEF_release(&def);
}

}  // namespace
