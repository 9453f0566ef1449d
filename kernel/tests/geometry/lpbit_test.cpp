// One-bit raster files and preview images: rows written by the one-bit writer read back equal,
// with their header keys (orientation flags, reference point); headers of another code, level
// or of empty sizes are refused; a kernel bitmap goes out bit-reversed; a failed writer leaves
// the target as it was; and the preview builder's one-bit blocks, 8-bit ink tables and budget
// scaling against their rules computed here.
#include "geometry/lpbit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "reuse/reuse_version.h"
#include "compositing/ict.h"
#include "document/settings.h"
#include "kernel_test_util.h"
#include "libgro/gro_test_util.h"
#include "libgro/grofio.h"
#include "model/ink.h"
#include "raster_test_util.h"

namespace {

// Fixture that gives each test a folder of its own, named after the running test, so that files of
// the same name in two tests do not meet. P() joins a file name to that folder.
class LpBit : public KernelTest {
 protected:
  void SetUp() override {
    Silence();
    folder = std::string(QX_TEST_TMP_DIR) + "/lpbit_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an interrupted run may have left; remove_all on a path that does not exist is no
    // error.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // The budget test sets this base to 16000 and the setting outlives the test body, so it goes
    // back to 0 here, where it is reached even after a failed ASSERT.
    IO_set_image_memory_base(0);
    std::filesystem::remove_all(folder);
  }
  std::string P(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
};

// Reads a signed 32-bit little-endian value; the caller must make sure that at + 3 is inside the
// file. The top byte is widened to unsigned before its shift, so a byte of 0x80 or more does not
// overflow an int.
int32_t HeaderLong(const Bytes& f, size_t at) {
  return static_cast<int32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24);
}

TEST_F(LpBit, RowsComeBackWithTheirHeader) {
  struct Case {
    int rows, cols, code;
  };
  for (const Case c : {Case{1, 1, 0}, Case{9, 13, 5}, Case{30, 64, 2}, Case{17, 100, 7}}) {
    // Rows are padded to whole bytes: 1 column takes 1 byte, 13 take 2, 64 take exactly 8 and 100
    // take 13.
    const int bytes = (c.cols + 7) / 8;
    // The random bytes also fill the padding, which would spoil the comparison after reading back.
    // With 13 columns the last byte holds 5 pixels, and the mask 0xFF << 3 keeps its top five
    // bits, the first pixel being the highest bit.
    std::vector<Bytes> rows = RandomRows(c.rows, bytes, static_cast<uint32_t>(c.rows * 31 + c.cols));
    // The bits past the last column are not pixels.
    for (Bytes& r : rows)
      if (c.cols % 8) r.back() = static_cast<uint8_t>(r.back() & (0xFF << (8 - c.cols % 8)));
    const std::string path = P("r" + std::to_string(c.rows) + ".lp");
    // Ten units a pixel at 254 units per inch make each pixel 1 mm. Height comes before width in
    // both pairs of sizes.
    LPBIT_writer* w = LPBIT_create_file(path.c_str(), c.rows, c.cols, c.rows * 10, c.cols * 10, 254);
    ASSERT_NE(w, nullptr);
    LPBIT_set_orientation(w, c.code);
    LPBIT_set_reference(w, 7, 3);
    for (const Bytes& r : rows) ASSERT_NE(LPBIT_write_row(w, r.data()), nullptr);
    EXPECT_EQ(LPBIT_write_row(w, rows[0].data()), nullptr);  // past the last row
    // The refused extra row must not count as a failure: the close still answers 1. It also clears
    // the caller's pointer, and the file is looked at only after it.
    ASSERT_EQ(LPBIT_close_writer(&w), 1);
    EXPECT_EQ(w, nullptr);
    const Bytes file = FileBytes(path);
    // An ASSERT, because the reads at fixed offsets below would run past the end of a shorter
    // file.
    ASSERT_GE(file.size(), 512u);
    EXPECT_EQ(Word(file.data()), 0x3148);
    // Only the top four bits of this word are compared: the orientation bits of the code, and
    // 0x8000, which is expected for every code.
    EXPECT_EQ(Word(file.data() + 8) & 0xF000, OrientationFlags(c.code) | 0x8000);
    EXPECT_EQ(HeaderLong(file, 48), 7);
    EXPECT_EQ(HeaderLong(file, 52), 3);
    // The kernel's version banner is the file's description.
    EXPECT_NE(std::string(file.begin(), file.end()).find(quor_version_string()), std::string::npos);
    LPBIT_reader* r = LPBIT_open_file(path.c_str());
    ASSERT_NE(r, nullptr);
    // The code starts at -1 so that a reader that leaves it untouched cannot pass for the case
    // whose code is 0.
    int R = 0, C = 0, v = 0, h = 0, u = 0, rb = 0, code = -1;
    LPBIT_get_geometry(r, &R, &C, &v, &h, &u);
    LPBIT_get_row_info(r, &rb, &code);
    EXPECT_EQ(R, c.rows);
    EXPECT_EQ(C, c.cols);
    EXPECT_EQ(v, c.rows * 10);
    EXPECT_EQ(h, c.cols * 10);
    EXPECT_EQ(u, 254);
    EXPECT_EQ(rb, bytes);
    EXPECT_EQ(code, c.code);
    Bytes line(static_cast<size_t>(bytes));
    for (int y = 0; y < c.rows; ++y) {
      // A successful read answers the buffer it was given; null means that no row is left, as
      // checked after the loop.
      ASSERT_EQ(LPBIT_read_row(r, line.data()), line.data());
      EXPECT_EQ(line, rows[static_cast<size_t>(y)]) << y;
    }
    EXPECT_EQ(LPBIT_read_row(r, line.data()), nullptr);
    LPBIT_close_reader(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(gro_open_depth(), 0);
  }
}

TEST_F(LpBit, OtherCodesLevelsAndEmptySizesAreRefused) {
  const std::string lp = P("good.lp");
  WriteLp(lp, RandomRows(4, 2, 3), 16, 40, 160, 254);
  // A CT file is no line-work file.
  const std::string ct = P("grey.ct");
  WriteCt(ct, 0, 1, RandomRows(3, 4, 1), 4, 30, 40, 254);
  EXPECT_EQ(LPBIT_open_file(ct.c_str()), nullptr);
  EXPECT_EQ(LPBIT_open_file(P("missing.lp").c_str()), nullptr);
  // A level other than 0.
  Bytes b = FileBytes(lp);
  // The damaged files are copies of one good file with a single field changed, so a refusal can
  // only come from that field.
  Bytes level = b;
  Put16At(level, 4, 1);
  PutFileBytes(P("level.lp"), level);
  EXPECT_EQ(LPBIT_open_file(P("level.lp").c_str()), nullptr);
  // Units, sizes, rows or columns of 0 or less: 4397.
  for (size_t at : {16, 24, 28, 32, 36}) {
    Bytes bad = b;
    // Offset 24 gets -1 and the others 0, so both a negative and a zero value are tried.
    Put32At(bad, at, at == 24 ? 0xFFFFFFFFu : 0u);
    const std::string path = P("bad" + std::to_string(at) + ".lp");
    PutFileBytes(path, bad);
    // In mode 1 a kernel error arrives as a C++ exception that the catch below can take. The scope
    // ends with each pass of the loop.
    LWQ_TExceptionModeScope mode(1);
    try {
      // The CT/LP library itself refuses some of them at its open (null); none opens.
      LPBIT_reader* r = LPBIT_open_file(path.c_str());
      EXPECT_EQ(r, nullptr) << at;
      // Reached with a null reader in the expected case, so the close has to accept one. If a file
      // did open, this keeps it from upsetting the depth check below.
      LPBIT_close_reader(&r);
    } catch (LWQ_EKernelError e) {
      EXPECT_EQ(e, 4397) << at;
    }
    EXPECT_EQ(gro_open_depth(), 0);
  }
  // A cut file reads its rows until they end.
  PutFileBytes(P("cut.lp"), Bytes(b.begin(), b.begin() + 520));
  LPBIT_reader* r = LPBIT_open_file(P("cut.lp").c_str());
  // Both outcomes are allowed, a refusal at the open or a reader that runs dry; what is fixed is
  // that fewer than the 4 announced rows come out.
  if (r) {
    Bytes line(2);
    int n = 0;
    while (LPBIT_read_row(r, line.data())) ++n;
    EXPECT_LT(n, 4);
    LPBIT_close_reader(&r);
  }
}

TEST_F(LpBit, AWriterThatFailsLeavesTheTargetAsItWas) {
  const std::string path = P("keep.lp");
  // The old content is three bytes that are no raster file, so any write to the target would show.
  PutFileBytes(path, Bytes{1, 2, 3});
  LPBIT_writer* w = LPBIT_create_file(path.c_str(), 3, 8, 30, 80, 254);
  ASSERT_NE(w, nullptr);
  const uint8_t row[1] = {0xAA};
  ASSERT_NE(LPBIT_write_row(w, row), nullptr);
  EXPECT_EQ(LPBIT_close_writer(&w), 0);  // two rows missing
  EXPECT_EQ(FileBytes(path), (Bytes{1, 2, 3}));
  // The failed close must also leave no temporary neighbour of the target behind.
  EXPECT_FALSE(std::filesystem::exists(path + ".lptmp~"));
  // Two refusals at creation: no rows at all, and a folder that does not exist.
  EXPECT_EQ(LPBIT_create_file(path.c_str(), 0, 8, 30, 80, 254), nullptr);
  EXPECT_EQ(LPBIT_create_file(P("no/folder.lp").c_str(), 1, 8, 30, 80, 254), nullptr);
}

TEST_F(LpBit, KernelBitmapsGoOutBitReversed) {
  // The bounds are inclusive: rows 0 to 2 and columns 0 to 15, so 3 rows of 2 bytes.
  LWQ_TBitmap* bm = LWQ_BitmapNew(0, 2, 0, 15);
  ASSERT_NE(bm, nullptr);
  const uint8_t bytes[3][2] = {{0x01, 0xFF}, {0x00, 0x80}, {0x0F, 0x35}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) bm->data[y * bm->rowBytes + x] = bytes[y][x];
  const std::string path = P("bitmap.lp");
  int status = 0;
  ASSERT_EQ(LPBIT_write_bitmap(bm, &status, path.c_str()), 1);
  LWQ_BitmapFree(&bm);
  LPBIT_reader* r = LPBIT_open_file(path.c_str());
  ASSERT_NE(r, nullptr);
  int R = 0, C = 0, v = 0, h = 0, u = 0;
  LPBIT_get_geometry(r, &R, &C, &v, &h, &u);
  EXPECT_EQ(R, 3);
  EXPECT_EQ(C, 16);
  // The bitmap carries no size of its own here; the file gets 100 units a pixel at 2540 units per
  // inch, again 1 mm.
  EXPECT_EQ(v, 300);
  EXPECT_EQ(h, 1600);
  EXPECT_EQ(u, 2540);
  // The bits turn round within each byte while the bytes keep their order: 0x35 is 00110101 and
  // becomes 10101100, 0xAC.
  const uint8_t want[3][2] = {{0x80, 0xFF}, {0x00, 0x01}, {0xF0, 0xAC}};
  for (int y = 0; y < 3; ++y) {
    uint8_t line[2];
    ASSERT_NE(LPBIT_read_row(r, line), nullptr);
    EXPECT_EQ(line[0], want[y][0]);
    EXPECT_EQ(line[1], want[y][1]);
  }
  LPBIT_close_reader(&r);
}

// ---------------------------------------------------------------- preview builder

// Grey values of the one-bit rule: per byte column of each 8-row block the set bits, times 4
// (255 for all 64); target row i from the first block b (1-based) with i * blocks / rows < b,
// column j from byte column floor(j * bytes / columns).
Bytes OneBitPreview(const std::vector<Bytes>& rows, int width, int tr, int tc, int* made_rows) {
  // 100 columns by 61 rows give 13 byte columns and 8 blocks, the last block holding only 5 rows.
  const int bytes = (width + 7) / 8, blocks = (static_cast<int>(rows.size()) + 7) / 8;
  Bytes out(static_cast<size_t>(tr) * tc, 0);
  int i = 0;
  for (int b = 1; b <= blocks && i < tr; ++b) {
    // A block makes at most one target row. With 8 blocks and 5 target rows, blocks 1, 2, 4, 5 and
    // 7 are used and 3 and 6 skipped. With 4 blocks and 9 target rows only 4 rows are made, and
    // the rest keep their 0.
    if (!(static_cast<long>(i) * blocks / tr < b)) continue;
    for (int j = 0; j < tc; ++j) {
      // One byte column is picked, not averaged: for 13 bytes and 9 columns, column 8 takes byte
      // 104 / 9 = 11.
      const int k = static_cast<int>(static_cast<long>(j) * bytes / tc);
      int count = 0;
      for (int r = 0; r < 8; ++r) {
        const size_t y = static_cast<size_t>((b - 1) * 8 + r);
        // Rows past the end of the image count as having no bits set.
        if (y < rows.size()) count += __builtin_popcount(rows[y][static_cast<size_t>(k)]);
      }
      // 63 bits give 252, but 64 would give 256, which does not fit a byte.
      out[static_cast<size_t>(i) * tc + j] = count < 64 ? static_cast<uint8_t>(4 * count) : 255;
    }
    ++i;
  }
  *made_rows = i;
  return out;
}

// Feeds the rows to a new builder and returns its image, which the caller must delete. With pieces
// set, a row of more than 2 bytes arrives in two puts, so the builder has to join them. The checks
// are EXPECTs because ASSERT cannot be used in a function that returns a value.
ICT_Image* Build(const PREVIEW_source& s, int tr, int tc, const std::vector<Bytes>& rows, bool pieces) {
  PREVIEW_builder* b = PREVIEW_begin(nullptr, &s, tr, tc);
  EXPECT_TRUE(b->active);
  for (const Bytes& r : rows) {
    if (pieces && r.size() > 2) {
      PREVIEW_put(b, 1, r.data());
      PREVIEW_put(b, static_cast<int64_t>(r.size()) - 1, r.data() + 1);
    } else {
      PREVIEW_put(b, static_cast<int64_t>(r.size()), r.data());
    }
  }
  ICT_Image* image = PREVIEW_take_image(b);
  // The first take hands the image over, so a second one finds nothing, and the image outlives the
  // builder freed next.
  EXPECT_EQ(PREVIEW_take_image(b), nullptr);
  PREVIEW_free(&b);
  EXPECT_EQ(b, nullptr);
  return image;
}

TEST_F(LpBit, OneBitPreviewsCountTheirBlocks) {
  PREVIEW_source s{};
  s.vsize = 10;
  s.hsize = 20;
  s.bits = 1;
  s.channels = 1;
  s.no_colour = 1;
  // All ones over 8 rows: 255; one bit a byte: 32.
  {
    s.width = 16;
    s.height = 8;
    ICT_Image* image = Build(s, 1, 2,
                             {Bytes{0xFF, 0x01}, Bytes{0xFF, 0x02}, Bytes{0xFF, 0x04}, Bytes{0xFF, 0x08},
                              Bytes{0xFF, 0x10}, Bytes{0xFF, 0x20}, Bytes{0xFF, 0x40}, Bytes{0xFF, 0x80}},
                             false);
    ASSERT_NE(image, nullptr);
    uint8_t line[2];
    ASSERT_TRUE(ICT_get_byte_line(image, 0, 0, 0, line));
    EXPECT_EQ(line[0], 255);
    EXPECT_EQ(line[1], 32);
    EXPECT_EQ(ICT_get_mode(image), 0);
    // The source size is 10 mm; the image counts 254000 units per inch, which is 10000 a
    // millimetre.
    EXPECT_EQ(ICT_get_vsize(image), 100000);
    EXPECT_EQ(ICT_get_units_per_inch(image), 254000);
    ICT_delete(&image);
  }
  struct Case {
    int width, height, tr, tc, code;
  };
  for (const Case c :
       {Case{64, 64, 8, 8, 0}, Case{100, 61, 5, 9, 0}, Case{333, 200, 7, 13, 1}, Case{40, 30, 9, 3, 6}}) {
    s.width = c.width;
    s.height = c.height;
    s.orientation = c.code;
    const std::vector<Bytes> rows = RandomRows(c.height, (c.width + 7) / 8, static_cast<uint32_t>(c.width + c.height));
    ICT_Image* image = Build(s, c.tr, c.tc, rows, true);
    ASSERT_NE(image, nullptr);
    int made = 0;
    const Bytes want = OneBitPreview(rows, c.width, c.tr, c.tc, &made);
    // Odd orientation codes exchange the sides: 7 target rows by 13 columns with code 1 give an
    // image 13 high and 7 wide.
    const int H = (c.code & 1) ? c.tc : c.tr, W = (c.code & 1) ? c.tr : c.tc;
    ASSERT_EQ(ICT_get_height(image), H);
    ASSERT_EQ(ICT_get_width(image), W);
    // The whole image is read first, because one target row may land in a column of the oriented
    // image.
    std::vector<Bytes> page(static_cast<size_t>(H), Bytes(static_cast<size_t>(W)));
    for (int y = 0; y < H; ++y) ASSERT_TRUE(ICT_get_byte_line(image, y, 0, 0, page[static_cast<size_t>(y)].data()));
    for (int i = 0; i < c.tr; ++i)
      for (int j = 0; j < c.tc; ++j) {
        const Landing l = Land(c.code, i, j, H, W);
        EXPECT_EQ(page[static_cast<size_t>(l.row)][static_cast<size_t>(l.column)],
                  want[static_cast<size_t>(i) * c.tc + j])
            << c.width << "x" << c.height << " " << i << "," << j;
      }
    ICT_delete(&image);
  }
}

TEST_F(LpBit, InkTablesGiveTheDisplayColours) {
  INK* red = INK_create(nullptr, "Preview Red");
  red->rgb[0] = 1.0f;
  red->rgb[1] = 0.2f;
  red->rgb[2] = 0.25f;
  red->colour_flags |= INK_RGB_VALID;
  INK* blue = INK_create(nullptr, "Preview Blue");
  blue->rgb[0] = 0.1f;
  blue->rgb[1] = 0.3f;
  blue->rgb[2] = 0.9f;
  blue->colour_flags |= INK_RGB_VALID;
  INK* inks[2] = {red, blue};
  // The expected colour of each ink at full tint; where INK_tint_rgb gives none, the ink's own rgb
  // is taken.
  double display[2][3];
  for (int i = 0; i < 2; ++i)
    if (!INK_tint_rgb(inks[i], 1.0, display[i]))
      for (int k = 0; k < 3; ++k) display[i][k] = inks[i]->rgb[k];
  // The table entry is 255 - v plus the rounded v * display, kept to a byte. For a display value
  // of 0.2, v = 0 gives 255 (no ink, white), v = 100 gives 20 - 101 = -81, so 175, and v = 255
  // gives 51.
  auto entry = [&](int ink, int k, int v) {
    return static_cast<uint8_t>((std::lround(v * display[ink][k]) - v - 1) & 255);
  };
  // 0 has no alpha channel; 1 and 2 carry alpha as the third channel, and with 2 the ink values
  // are already multiplied by it.
  for (int alpha : {0, 1, 2}) {
    PREVIEW_source s{};
    s.vsize = 5;
    s.hsize = 5;
    s.width = 23;
    s.height = 11;
    s.bits = 8;
    s.channels = alpha ? 3 : 2;
    s.alpha = alpha;
    s.ink_count = 2;
    s.inks = inks;
    const std::vector<Bytes> rows = RandomRows(s.height, s.width * s.channels, 77u + static_cast<uint32_t>(alpha));
    const int tr = 4, tc = 6;
    ICT_Image* image = Build(s, tr, tc, rows, true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ICT_get_mode(image), 19);
    for (int i = 0; i < tr; ++i) {
      // The nearest source row below is taken without averaging: 11 rows to 4 use rows 0, 2, 5 and
      // 8.
      const Bytes& src = rows[static_cast<size_t>(i * s.height / tr)];
      // Four planes of 6 bytes, one after the other: red at 0, green at 6, blue at 12, alpha at
      // 18.
      Bytes got(static_cast<size_t>(4 * tc));
      ASSERT_TRUE(ICT_get_byte_line(image, i, 0, ICT_is_premultiplied(image), got.data()));
      for (int j = 0; j < tc; ++j) {
        const int x = j * s.width / tc;
        const uint8_t a = alpha ? src[static_cast<size_t>(x * 3 + 2)] : 255;
        // Starts from white, and each ink multiplies its entry in, so the inks darken one another.
        unsigned comp[3] = {255, 255, 255};
        for (int c = 0; c < 2; ++c) {
          uint8_t v = src[static_cast<size_t>(x * s.channels + c)];
          // Already multiplied values are divided by alpha before the table lookup, since the
          // table works on plain ink values. The result is multiplied by alpha again below for
          // both kinds.
          if (alpha == 2 && a != 255) v = LWQ_Div8(v, a);
          for (int k = 0; k < 3; ++k) comp[k] = LWQ_Mul8(comp[k], entry(c, k, v));
        }
        if (alpha)
          for (unsigned& v : comp) v = LWQ_Mul8(v, a);
        // The image keeps red, green, blue and alpha planes.
        EXPECT_EQ(got[static_cast<size_t>(j)], comp[0]) << alpha << " " << i << "," << j;
        EXPECT_EQ(got[static_cast<size_t>(tc + j)], comp[1]);
        EXPECT_EQ(got[static_cast<size_t>(2 * tc + j)], comp[2]);
        EXPECT_EQ(got[static_cast<size_t>(3 * tc + j)], a);
      }
    }
    ICT_delete(&image);
  }
  INK_release(&red);
  INK_release(&blue);
}

TEST_F(LpBit, TargetsBeyondTheBudgetShrinkKeepingTheirAspect) {
  // Set before PREVIEW_begin, which fixes the target size; the budget counts 16 bytes a pixel.
  IO_set_image_memory_base(16 * 1000);  // 1000 pixels
  PREVIEW_source s{};
  s.vsize = s.hsize = 1;
  s.width = 400;
  s.height = 200;
  s.bits = 8;
  s.channels = 1;
  s.no_colour = 1;
  PREVIEW_builder* b = PREVIEW_begin(nullptr, &s, 200, 400);
  ASSERT_TRUE(b->active);
  // Both sides shrink by the same factor: sqrt(1000 / 80000) is about 0.1118, giving 22 rows and
  // 44 columns. Cutting the fractions off keeps the product, 968, within the budget.
  const double f = std::sqrt(1000.0 / (200.0 * 400.0));
  EXPECT_EQ(b->target_rows, static_cast<int>(200 * f));
  EXPECT_EQ(b->target_columns, static_cast<int>(400 * f));
  EXPECT_LE(b->target_rows * b->target_columns, 1000);
  EXPECT_NEAR(static_cast<double>(b->target_columns) / b->target_rows, 2.0, 0.1);
  // A builder given again starts afresh; a source without rows stays inactive.
  s.height = 0;
  EXPECT_EQ(PREVIEW_begin(b, &s, 5, 5), b);
  EXPECT_FALSE(b->active);
  // An inactive builder takes data without effect and yields no image, so callers need not test
  // active before each put.
  PREVIEW_put(b, 3, reinterpret_cast<const uint8_t*>("abc"));
  EXPECT_EQ(PREVIEW_take_image(b), nullptr);
  PREVIEW_free(&b);
}

}  // namespace
