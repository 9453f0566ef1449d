// The CT file manager on images inside a GRO file (written and read through the CT/LP library
// in the file's context), its inks, the mask applied on delivery, the two value codings and the
// interleaved pixel rows; internal images written to and loaded from CT files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compositing/ict.h"
#include "model/ink.h"
#include "kernel_test_util.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_tagtable.h"
#include "libgro/grofio.h"
#include "reuse/qx_messages.h"
#include "reuse/rdb.h"
#include "document/settings.h"
#include "vuro/control_baseclass.h"
#include "libgro/gro_test_util.h"

namespace {

// The tests lean on a stack of open files that the GRO layer keeps: an outer file is opened first,
// images inside it are opened on top, and the CTM and ICT calls work on whichever is current. Each
// open therefore needs its own close in reverse order, and gro_open_depth shows whether the stack
// is back where a test expects it.
class CtEmbedded : public KernelTest {
 protected:
  void SetUp() override {
    Silence();
    // The process id keeps test programs that run at the same time out of each other's files.
    // Tests of one process share the name, which works because TearDown removes the folder after
    // each.
    folder = std::filesystem::path(QX_TEST_TMP_DIR) / ("ctmgr_embedded_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  // A failed ASSERT leaves a test early with files still open, so they are closed here until the
  // depth is 0; otherwise the next test would start inside a foreign context. This comes before
  // the folder is deleted.
  void TearDown() override {
    while (gro_open_depth() > 0) ct_lp_close();
    // With an error code, remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string Path(const std::string& name) { return (folder / name).string(); }

  // A one-plane CT file of 2 x 3 that holds further images written by `inner`.
  template <typename Inner>
  void WriteOuter(const std::string& path, Inner inner) {
    // The width is 3 samples of 8 bits in one colour. A path makes a separate file and the result
    // is 2; with a null path and a file already open the same call adds an image and returns its
    // number.
    ASSERT_EQ(ct_lp_openw(path.c_str(), 3, 8, 1, 0), 2);
    gro_set_header_key("NROWS", 2);
    gro_set_header_key("NCOLS", 3);
    gro_set_header_key("LEVEL", 0);
    gro_set_header_key("COLORS", 1);
    const uint8_t rows[2][3] = {{9, 8, 7}, {6, 5, 4}};
    ASSERT_EQ(ct_lp_write_line(rows[0], 3), 0);
    ASSERT_EQ(ct_lp_write_line(rows[1], 3), 0);
    // The outer file is still open and current here, with its own two rows already written, so
    // what inner creates lands in it. Inner must close what it opens: the close below takes the
    // topmost file. An ASSERT inside the lambda returns from the lambda only, so that close runs
    // even then.
    inner();
    ASSERT_EQ(ct_lp_close(), 0);
  }

  std::filesystem::path folder;
};

// Planar rows of a two-ink image with a mask: plane 0 a ramp, plane 1 its reverse, mask steps.
Bytes InkRows(int rows, int cols) {
  // For 5 columns, row 2 is 2 12 22 32 42, then 250 240 230 220 210, then 0 128 128 128 255. Only
  // the first plane changes from row to row, so that plane tells which row was read.
  Bytes all;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) all.push_back(static_cast<uint8_t>(10 * x + y));
    for (int x = 0; x < cols; ++x) all.push_back(static_cast<uint8_t>(250 - 10 * x));
    for (int x = 0; x < cols; ++x) all.push_back(static_cast<uint8_t>(x == 0 ? 0 : x == cols - 1 ? 255 : 128));
  }
  return all;
}

// Global because the handler is a plain function without a pointer for the caller's data. A test
// that uses it has to clear it first.
std::vector<std::string> gMessages;
void Capture(int32_t, const char* format, va_list args) {
  // Longer messages are cut to 255 characters by vsnprintf, which still closes the string.
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  gMessages.push_back(text);
}

}  // namespace

TEST_F(CtEmbedded, AMultiInkImageInsideAGroFileComesBackWithItsInksAndTag) {
  const std::string outer = Path("outer.ct");
  const int rows = 4, cols = 5;
  const Bytes planar = InkRows(rows, cols);
  INK* red = INK_create(nullptr, "Test Red 123");
  red->rgb[0] = 1.0f;
  red->rgb[1] = 0.0f;
  red->rgb[2] = 0.0f;
  red->lineature = 150;
  // An angle of -15 is expected back as 165, which is the same screen direction half a turn on.
  red->angle = -15;
  INK* cyan = INK_create_process("C");
  WriteOuter(outer, [&] {
    int status = 0;
    // The arguments after the rows and columns are the vertical size, the horizontal size, the
    // units, the level and the number of colours. Level 17 with two colours takes three planes a
    // row, the two inks and the mask, so a row of 5 columns is 15 bytes.
    CTM_FILE* f = CTM_create_embedded(&status, rows, cols, 500, 625, 1000, 17, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, 1);  // the number of the image in the outer file, its first
    EXPECT_EQ(f->out_planes, 3);
    CTM_set_ink_option(f, 1);
    CTM_set_ink(f, 0, red);
    CTM_set_ink(f, 1, cyan);
    CTM_set_ink(f, 2, red);  // no third colour: ignored
    const char meta[] = "metadata";
    // The length from sizeof includes the closing zero: 8 letters and 1 make the 9 bytes that
    // gro_get_tag must return below.
    EXPECT_GE(CTM_add_tag(f, 122, 0, static_cast<int>(sizeof meta), meta, 1), 1);
    for (int y = 0; y < rows; ++y)
      ASSERT_NE(CTM_write_line(f, planar.data() + static_cast<size_t>(y) * 3 * cols), nullptr) << y;
    EXPECT_EQ(CTM_close_writer(f), 1);
    EXPECT_EQ(gro_open_depth(), 1);  // the outer file stays open
  });

  int32_t width = 0, colours = 0;
  // The outer file has to be open before CTM_open_embedded, which takes only an image number and
  // looks it up in the current file.
  ASSERT_EQ(ct_lp_open(outer.c_str(), &width, &colours, 0), 2);
  EXPECT_EQ(CTM_open_embedded(2), nullptr);  // one image only
  CTM_FILE* f = CTM_open_embedded(1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, CTM_CT);
  // The reader works in the outer file's context rather than one of its own, and after CTM_close
  // the depth must still be 1.
  EXPECT_EQ(f->shared_context, 1);
  int r = 0, c = 0, vs = 0, hs = 0, units = 0, planes = 0;
  CTM_get_size(f, &r, &c, &vs, &hs, &units);
  EXPECT_EQ(r, rows);
  EXPECT_EQ(c, cols);
  EXPECT_EQ(vs, 500);
  EXPECT_EQ(hs, 625);
  EXPECT_EQ(units, 1000);
  CTM_get_planes(f, &planes, nullptr);
  // The mask is not counted here, although each delivered row carries it as a third plane. A
  // buffer sized from this number alone would be one plane short.
  EXPECT_EQ(planes, 2);
  // Premultiplied as written (FLAGS 0x200 went out with the first row): rows unchanged.
  Bytes line(static_cast<size_t>(3 * cols));
  for (int y = 0; y < rows; ++y) {
    ASSERT_EQ(CTM_read_line(f, line.data()), line.data()) << y;
    EXPECT_EQ(line, Bytes(planar.begin() + y * 3 * cols, planar.begin() + (y + 1) * 3 * cols)) << y;
  }
  // The end of the image is a null result, which the reading loops of the other tests use as their
  // stop condition.
  EXPECT_EQ(CTM_read_line(f, line.data()), nullptr);
  ASSERT_EQ(CTM_get_ink_count(f), 2);
  ASSERT_NE(CTM_get_ink(f, 0), nullptr);
  EXPECT_STREQ(CTM_get_ink(f, 0)->name, "Test Red 123");
  EXPECT_NEAR(CTM_get_ink(f, 0)->rgb[0], 1.0, 0.01);
  EXPECT_NEAR(CTM_get_ink(f, 0)->lineature, 150, 0.5);
  EXPECT_NEAR(CTM_get_ink(f, 0)->angle, 165, 0.5);  // brought into 0..255
  EXPECT_STREQ(CTM_get_ink(f, 1)->name, cyan->name);
  EXPECT_EQ(CTM_get_ink(f, 2), nullptr);
  EXPECT_EQ(CTM_get_ink(f, -1), nullptr);
  CTM_close(&f);
  EXPECT_EQ(gro_open_depth(), 1);

  // Divided by the mask when the caller wants straight colours; a zero mask zeroes, a full one
  // keeps.
  f = CTM_open_embedded(1);
  ASSERT_NE(f, nullptr);
  CTM_set_premultiply(f, 0);
  // Skipping two rows makes row 2 the next one read, whose first plane is 2 12 22 32 42. The
  // expected values below index that same row.
  CTM_skip_lines(f, 2);
  ASSERT_NE(CTM_read_line(f, line.data()), nullptr);
  for (int x = 0; x < cols; ++x) {
    const int v = planar[static_cast<size_t>(2 * 3 * cols + x)];
    const int m = x == 0 ? 0 : x == cols - 1 ? 255 : 128;
    // Division by the mask with rounding: value 12 under mask 128 gives (2 * 12 * 255 + 128) / 256
    // = 24, and 32 gives 64. The zero mask is tested first because it would otherwise be the
    // divisor.
    const int expected = m == 0 ? 0 : m == 255 ? v : v >= m ? 255 : (2 * v * 255 + m) / (2 * m);
    EXPECT_EQ(line[static_cast<size_t>(x)], expected) << x;
  }
  CTM_close(&f);
  // One plane: the second ink, no mask.
  f = CTM_open_embedded_plane(1, 2);
  // Planes are numbered from 1 here, while CTM_get_ink counts from 0. Plane 2 is thus ink 1, and
  // plane 4 is refused below because the image has only three.
  ASSERT_NE(f, nullptr);
  ASSERT_NE(CTM_read_line_new(f, line.data()), nullptr);
  EXPECT_EQ(Bytes(line.begin(), line.begin() + cols), Bytes(planar.begin() + cols, planar.begin() + 2 * cols));
  CTM_close(&f);
  EXPECT_EQ(CTM_open_embedded_plane(1, 4), nullptr);
  // The map 0, 0, 0, 0 gives four empty planes and the mask.
  f = CTM_open_embedded(1);
  ASSERT_EQ(CTM_map_planes(f, 0, 0, 0, 0), 1);
  // Filling with 0xEE makes a plane that was never written stand out from one that was set to 0.
  // The row has five planes now, the four mapped ones and the mask, so it outgrows the 15-byte
  // buffer used above.
  Bytes mapped(static_cast<size_t>(5 * cols), 0xEE);
  ASSERT_NE(CTM_read_line(f, mapped.data()), nullptr);
  EXPECT_EQ(Bytes(mapped.begin(), mapped.begin() + 4 * cols), Bytes(static_cast<size_t>(4 * cols), 0));
  EXPECT_EQ(Bytes(mapped.begin() + 4 * cols, mapped.end()),
            Bytes(planar.begin() + 2 * cols, planar.begin() + 3 * cols));
  CTM_close(&f);

  // The tag went into the image's tag table.
  ASSERT_EQ(gro_open_internal(1, 0, -1), 1);
  // Tags are searched in the current file, so image 1 was opened as such before this. The
  // gro_close that follows steps back to the outer file, and the ct_lp_close after it closes that
  // one.
  const int tag = gro_find_tag(122);
  ASSERT_GE(tag, 1);
  char back[16] = {};
  // The second number starts at 1 because 0 is expected: a call that left it alone would otherwise
  // pass.
  uint16_t kind = 0, sub = 1;
  EXPECT_EQ(gro_get_tag(tag, &kind, &sub, back, sizeof back, nullptr), 9);
  EXPECT_EQ(kind, 122);
  EXPECT_EQ(sub, 0);
  EXPECT_STREQ(back, "metadata");
  gro_close();
  ct_lp_close();
  INK_release(&red);
  INK_release(&cyan);
}

TEST_F(CtEmbedded, WithoutAnOpenFileTheCreationIsReportedAndFails) {
  gMessages.clear();
  ASSERT_TRUE(QX_PushMessageHandler(&Capture));
  // A positive start value makes sure that the failure is really written into status.
  int status = 7;
  // EXPECT rather than ASSERT between push and pop: an early return would leave Capture installed
  // for the tests that follow.
  EXPECT_EQ(CTM_create_embedded(&status, 2, 2, 10, 10, 1000, 0, 1), nullptr);
  QX_PopMessageHandler(&Capture);
  EXPECT_LE(status, 0);
  ASSERT_FALSE(gMessages.empty());
  EXPECT_EQ(gMessages[0], "Assertion failed (no gro file open)");
  EXPECT_EQ(CTM_open_embedded(1), nullptr);
  EXPECT_EQ(CTM_add_tag(nullptr, 122, 0, 0, nullptr, 1), -1);
}

TEST_F(CtEmbedded, AnUnfinishedImageLeavesTheFileAsItWas) {
  const std::string outer = Path("unfinished.ct");
  WriteOuter(outer, [&] {
    int status = 0;
    CTM_FILE* f = CTM_create_embedded(&status, 3, 2, 10, 10, 1000, 0, 1);
    ASSERT_NE(f, nullptr);
    const uint8_t row[2] = {1, 2};
    ASSERT_NE(CTM_write_line(f, row), nullptr);
    EXPECT_EQ(CTM_close_writer(f), 0);  // two rows missing
    EXPECT_EQ(gro_open_depth(), 1);
  });
  int32_t width = 0, colours = 0;
  ASSERT_EQ(ct_lp_open(outer.c_str(), &width, &colours, 0), 2);
  // The image got one row of three, so its number must not exist, while the outer file's own first
  // row still reads as written.
  EXPECT_EQ(CTM_open_embedded(1), nullptr);
  uint8_t row[3] = {};
  ASSERT_EQ(ct_lp_read_line(row, 3), 0);
  EXPECT_EQ(Bytes(row, row + 3), (Bytes{9, 8, 7}));
  ct_lp_close();
}

// A preview of an image inside a GRO file goes into that file as one more image, typed 3.
TEST_F(CtEmbedded, AWriteTimePreviewIsStoredBesideItsImage) {
  const std::string outer = Path("preview.ct");
  INK* red = INK_create(nullptr, "Red");
  red->rgb[0] = 1.0f;
  WriteOuter(outer, [&] {
    int status = 0;
    CTM_FILE* f = CTM_create_embedded(&status, 20, 20, 2000, 2000, 1000, 1, 1);
    ASSERT_NE(f, nullptr);
    CTM_set_ink(f, 0, red);
    ASSERT_EQ(CTM_set_preview(f, 0.08), 1);  // 2 inches at 0.08 px/mm: 4 x 4
    EXPECT_EQ(f->preview_width, 4);
    // Full ink in every pixel, so the reduced preview has one colour throughout and checking its
    // first pixel is enough.
    const Bytes row(20, 255);
    for (int y = 0; y < 20; ++y) ASSERT_NE(CTM_write_line(f, row.data()), nullptr);
    EXPECT_EQ(CTM_close_writer(f), 1);
  });
  int32_t width = 0, colours = 0;
  ASSERT_EQ(ct_lp_open(outer.c_str(), &width, &colours, 0), 2);
  // Image 1 is opened on top of the outer file, and the preview is then searched and numbered from
  // within it. That makes two open files, hence the two ct_lp_close calls at the end.
  ASSERT_EQ(ct_lp_open_internal(1, &width, &colours, 0), 2);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(gro_find_image(3, -1, 1), 1);
  CTM_FILE* p = CTM_open_embedded(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->rows, 4);
  EXPECT_EQ(p->cols, 4);
  EXPECT_EQ(p->level, 19);  // RGB with alpha
  // Four planes of four columns: indexes 0, 4, 8 and 12 are the first pixel's red, green, blue and
  // alpha.
  Bytes line(16);
  ASSERT_NE(CTM_read_line(p, line.data()), nullptr);
  EXPECT_EQ(line[0], 255);  // full red ink: red stays,
  EXPECT_EQ(line[4], 0);    // green
  EXPECT_EQ(line[8], 0);    // and blue go
  EXPECT_EQ(line[12], 255);
  CTM_close(&p);
  ct_lp_close();
  ct_lp_close();
  INK_release(&red);
}

// Every cut of a file holding an image gives no source or a kernel error of the CT family.
TEST_F(CtEmbedded, DamagedFilesGiveTheirErrorsAndNoCrash) {
  const std::string outer = Path("whole.ct"), cut = Path("cut.ct");
  const Bytes planar = InkRows(3, 4);
  WriteOuter(outer, [&] {
    int status = 0;
    CTM_FILE* f = CTM_create_embedded(&status, 3, 4, 100, 100, 1000, 17, 2);
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < 3; ++y) ASSERT_NE(CTM_write_line(f, planar.data() + y * 12), nullptr);
    ASSERT_EQ(CTM_close_writer(f), 1);
  });
  std::ifstream in(outer, std::ios::binary);
  const Bytes whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The first 600 lengths are tried byte by byte, which covers cuts at each place of the 512-byte
  // header; beyond that every seventh length keeps the run short.
  for (size_t n = 0; n < whole.size(); n += (n < 600 ? 1 : 7)) {
    Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(n));
    // The damaged place moves with the cut: a file of 607 bytes has byte 303 changed. Up to 520
    // bytes the file is only shortened.
    if (n > 520) bytes[n / 2] ^= 0x5A;  // and a damaged byte inside what is left
    // The temporary stream is closed at the end of this statement, so the whole cut is on disk
    // before it is opened for reading.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(n));
    int32_t width = 0, colours = 0;
    if (ct_lp_open(cut.c_str(), &width, &colours, 0) != 2) continue;
    // Declared outside the lambda so that CTM_close can still reach the reader when an error ends
    // the lambda midway.
    CTM_FILE* f = nullptr;
    const int code = RaisedCode([&] {
      f = CTM_open_embedded(1);
      Bytes line(12);
      while (f && CTM_read_line(f, line.data())) {
      }
      // f is null here when the open gave no source, so the count and the close below are also
      // exercised with null.
      CTM_get_ink_count(f);
    });
    EXPECT_TRUE(code == 0 || code == 4398 || code == 4399) << n << " " << code;
    CTM_close(&f);
    while (gro_open_depth() > 0) ct_lp_close();
  }
}

TEST_F(CtEmbedded, OldCodingRowsPixelsAndTransparentNoData) {
  const std::string v1 = Path("v1.ct");
  CTM_FILE* f = CTM_create_v1(v1.c_str(), 1, 3, 10, 10, 1000, 4);
  // Three pixels of four bytes each, pixel by pixel. The mask's 0 makes the middle pixel, 10 20 30
  // 40, a "no data" pixel.
  const uint8_t pixels[12] = {0, 64, 128, 255, 10, 20, 30, 40, 1, 2, 3, 4};
  const uint8_t mask[3] = {255, 0, 255};
  ASSERT_NE(CTM_write_pixels(f, pixels, mask), nullptr);
  ASSERT_EQ(CTM_finish(&f), 1);

  // The file's coding: new 0 is old 254, new 255 old 0; the masked-out pixel holds 255.
  f = CTM_open(v1.c_str());
  ASSERT_NE(f, nullptr);
  Bytes line(12);
  ASSERT_NE(CTM_read_line(f, line.data()), nullptr);
  // A delivered row is planar with 3 columns, so plane p (from 1) of pixel x is at (p - 1) * 3 +
  // x; plane 4 of pixel 0 is index 9. The bytes of a pixel go to the planes in reverse order.
  EXPECT_EQ(line[9], 254);  // plane 4 pixel 0: the first byte, 0
  EXPECT_EQ(line[0], 0);    // plane 1 pixel 0: the last byte, 255
  EXPECT_EQ(line[1], 255);
  EXPECT_EQ(line[4], 255);
  CTM_close(&f);
  // The file has a single row, used up by the first read, so each further way of reading it needs
  // a fresh open.
  f = CTM_open(v1.c_str());
  ASSERT_NE(CTM_read_line_new(f, line.data()), nullptr);
  EXPECT_EQ(line[9], 0);
  EXPECT_EQ(line[0], 255);
  EXPECT_EQ(line[1], 0);  // "no data" reads as no ink
  CTM_close(&f);

  // Pixels: planes 1 to 4 (reversed: 4 to 1); the no-data pixel by the v2transp setting.
  const std::string cfg = Path("qx.cfg");
  for (int transparent = 0; transparent <= 1; ++transparent) {
    ASSERT_EQ(cfg_open(cfg.c_str()), 1);
    ASSERT_EQ(cfg_set("input", "v2transp", transparent ? "1" : "0"), 1);
    IO_read_v2transp();
    ASSERT_EQ(IO_get_v2transp(), transparent);
    f = CTM_open(v1.c_str());
    Bytes px(12, 0xEE), m(3, 0xEE);
    ASSERT_EQ(CTM_read_pixels(f, px.data(), m.data()), px.data());
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 4), (Bytes{255, 128, 64, 0}));
    // The colours are 0 under both settings; only the mask tells the two apart, 0 for a
    // transparent pixel and 255 for an opaque one.
    EXPECT_EQ(Bytes(px.begin() + 4, px.begin() + 8), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(m, (Bytes{255, static_cast<uint8_t>(transparent ? 0 : 255), 255}));
    CTM_close(&f);
    f = CTM_open(v1.c_str());
    ASSERT_NE(CTM_read_pixels_reversed(f, px.data(), nullptr), nullptr);
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 4), (Bytes{0, 64, 128, 255}));
    // The 256 values share 255 codes because 255 is kept for "no data", so a value may come back
    // one off.
    EXPECT_NEAR(px[8], 1, 1);
    CTM_close(&f);
    cfg_close();
  }
  // The setting is held outside the file handles, so it is read again now that the config holding
  // "1" is closed.
  IO_read_v2transp();
  // Process inks of a CMYK file.
  f = CTM_open(v1.c_str());
  // No ink was set on this file: a four-plane file supplies the process inks itself, with K at
  // index 3.
  ASSERT_EQ(CTM_get_ink_count(f), 4);
  EXPECT_STREQ(CTM_get_ink(f, 3)->name, INK_create_process("K")->name);
  EXPECT_EQ(CTM_get_ink(f, 4), nullptr);
  CTM_close(&f);
}

TEST_F(CtEmbedded, StraightColoursArePremultipliedOnDeliveryUnlessTheMaskIsAlphaOne) {
  const std::string path = Path("straight.ct");
  CTM_FILE* f = CTM_create(path.c_str(), 1, 3, 10, 10, 1000, 0x10, 1);
  // This has to come before the first row, because the header flags go out with it.
  CTM_set_premultiplied(f, 0);
  const uint8_t planes[6] = {200, 200, 200, 0, 128, 255};
  ASSERT_NE(CTM_write_line(f, planes), nullptr);
  ASSERT_EQ(CTM_finish(&f), 1);
  Bytes line(6);
  f = CTM_open(path.c_str());
  ASSERT_NE(CTM_read_line(f, line.data()), nullptr);
  EXPECT_EQ(line, (Bytes{0, 100, 200, 0, 128, 255}));  // 200 x 128 / 255 = 100.4
  CTM_close(&f);
  f = CTM_open(path.c_str());
  CTM_set_premultiply(f, 0);
  ASSERT_NE(CTM_read_line(f, line.data()), nullptr);
  EXPECT_EQ(line, (Bytes{200, 200, 200, 0, 128, 255}));
  CTM_close(&f);
  // FLAGS 0x400: the mask is never applied.
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  // The flags are two bytes at offset 8, low byte first, so 0x400 is bit 0x04 of the second byte.
  // The other bits are read and written back unchanged.
  io.seekg(8);
  uint8_t flags[2] = {};
  io.read(reinterpret_cast<char*>(flags), 2);
  flags[1] |= 0x04;
  // A file stream needs a new positioning between reading and writing, and the read has moved it
  // past the field.
  io.seekp(8);
  io.write(reinterpret_cast<const char*>(flags), 2);
  // Closing flushes the changed bytes before the file is opened again by its path.
  io.close();
  f = CTM_open(path.c_str());
  ASSERT_NE(CTM_read_line(f, line.data()), nullptr);
  EXPECT_EQ(line, (Bytes{200, 200, 200, 0, 128, 255}));
  CTM_close(&f);
}

TEST_F(CtEmbedded, InternalImagesGoToCtFilesAndComeBack) {
  // Sizes 300 by 400, units 1000, 3 rows of 4 columns in 4 planes, so a row is 16 bytes. The
  // largest sample is 15 * 13 + 2 = 197, and none wraps.
  ICT_Image* image = ICT_new(300, 400, 1000, 3, 4, 4, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  Bytes row(16);
  for (int y = 0; y < 3; ++y) {
    for (int i = 0; i < 16; ++i) row[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + y);
    ASSERT_TRUE(ICT_put_byte_line(image, row.data(), y, 0, 0));
  }
  const std::string path = Path("saved.ct");
  ASSERT_EQ(ICT_save(image, path.c_str()), 1);
  ICT_Image* back = ICT_load_file(path.c_str(), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ICT_get_height(back), 3);
  EXPECT_EQ(ICT_get_width(back), 4);
  EXPECT_EQ(ICT_get_mode(back), 4);
  EXPECT_EQ(ICT_get_vsize(back), 300);
  EXPECT_EQ(ICT_get_hsize(back), 400);
  EXPECT_EQ(ICT_get_ink_count(back), 4);
  Bytes a(16), b(16);
  for (int y = 0; y < 3; ++y) {
    ASSERT_TRUE(ICT_get_byte_line(image, y, 0, 1, a.data()));
    ASSERT_TRUE(ICT_get_byte_line(back, y, 0, 1, b.data()));
    EXPECT_EQ(a, b) << y;
  }
  ICT_delete(&back);
  // One separation: an image of its ink.
  back = ICT_load_file(path.c_str(), 2);
  ASSERT_NE(back, nullptr);
  // For a CT file without images inside, the second argument of ICT_load_file picks a separation:
  // 0 loads the whole, 2 the second ink, and 5 fails with four inks.
  EXPECT_EQ(ICT_get_planes(back), 1);
  ASSERT_EQ(ICT_get_ink_count(back), 1);
  EXPECT_STREQ(ICT_get_ink(back, 0)->name, INK_create_process("M")->name);
  Bytes plane(4);
  ASSERT_TRUE(ICT_get_byte_line(back, 1, 1, 1, plane.data()));
  ASSERT_TRUE(ICT_get_byte_line(image, 1, 0, 1, a.data()));
  // Plane 1 of the loaded separation must equal the second group of four bytes in the source row:
  // 53 66 79 92 for row 1.
  EXPECT_EQ(plane, Bytes(a.begin() + 4, a.begin() + 8));
  ICT_delete(&back);
  EXPECT_EQ(ICT_load_file(path.c_str(), 5), nullptr);
  // As image 1 of a GRO file.
  const std::string outer = Path("holder.ct");
  WriteOuter(outer, [&] { EXPECT_EQ(ICT_write_to_gro(image), 1); });
  // With images inside the file, the same argument is the image number instead of a separation.
  back = ICT_load_file(outer.c_str(), 1);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(ICT_get_byte_line(back, 2, 0, 1, b.data()));
  // Row 2 stays in a and is compared again in the loop over the numbered images below, so a must
  // not be refilled in between.
  ASSERT_TRUE(ICT_get_byte_line(image, 2, 0, 1, a.data()));
  EXPECT_EQ(a, b);
  ICT_delete(&back);
  EXPECT_EQ(ICT_load_file(outer.c_str(), 2), nullptr);
  // Written twice with their numbers: each number reads its image back; nothing written, 0.
  const std::string numbered = Path("numbered.ct");
  // Starting at -1 shows that each call sets its number, including the 0 for a null image.
  int first = -1, second = -1, none = -1;
  WriteOuter(numbered, [&] {
    EXPECT_EQ(ICT_write_to_gro(image, &first), 1);
    EXPECT_EQ(ICT_write_to_gro(image, &second), 1);
    EXPECT_EQ(ICT_write_to_gro(nullptr, &none), 0);
  });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(none, 0);
  for (const int index : {first, second}) {
    back = ICT_load_file(numbered.c_str(), index);
    ASSERT_NE(back, nullptr) << index;
    ASSERT_TRUE(ICT_get_byte_line(back, 2, 0, 1, b.data()));
    EXPECT_EQ(a, b) << index;
    ICT_delete(&back);
  }
  EXPECT_EQ(ICT_load_file(Path("missing.ct").c_str(), 0), nullptr);
  EXPECT_EQ(gro_open_depth(), 0);
  ICT_delete(&image);
}

// A CT file with a gradation table reads through it, as the CT/LP library reads it with
// "PERFORMGRADATION"; a VERSION 2 file keeps its "no data" value 255.
TEST_F(CtEmbedded, GradationTablesApplyAsTheLibraryAppliesThem) {
  uint8_t table[256];
  // Doubling up to 127, then full: 10 becomes 20 and 200 becomes 255, which collides with "no
  // data" in a VERSION 2 file.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i < 128 ? 2 * i : 255);
  const uint8_t row[4] = {0, 10, 200, 255};
  for (int version : {3, 2}) {
    const std::string path = Path("gradation" + std::to_string(version) + ".ct");
    ASSERT_EQ(ct_lp_openw(path.c_str(), 4, 8, 1, 0), 2);
    gro_set_header_key("VERSION", version);
    gro_set_header_key("NROWS", 1);
    gro_set_header_key("NCOLS", 4);
    gro_set_header_key("LEVEL", 0);
    gro_set_header_key("COLORS", 1);
    ASSERT_EQ(gro_set_transfer_tables(1, table), 1);
    ASSERT_EQ(ct_lp_write_line(row, 4), 0);
    ASSERT_EQ(ct_lp_close(), 0);

    int32_t width = 0, colours = 0;
    ASSERT_EQ(ct_lp_open(path.c_str(), &width, &colours, 0), 2);
    ct_lp_option("PERFORMGRADATION", 1);
    if (version == 2) ct_lp_option("KEEP255", 1);
    uint8_t expected[4] = {};
    ASSERT_EQ(ct_lp_read_line(expected, 4), 0);
    ct_lp_close();
    // Proves that the library applied the table. Without it, two readers that both ignored the
    // table would still agree.
    EXPECT_EQ(expected[1], 20);

    CTM_FILE* f = CTM_open(path.c_str());
    ASSERT_NE(f, nullptr);
    uint8_t got[4] = {};
    ASSERT_NE(CTM_read_line(f, got), nullptr);
    EXPECT_EQ(Bytes(got, got + 4), Bytes(expected, expected + 4)) << version;
    // The table turns 200 into 255. In VERSION 2 that would read as "no data", so the result is
    // held at 254.
    EXPECT_EQ(got[2], version == 2 ? 254 : 255);
    CTM_close(&f);
  }
}

// A drawing holds CT images in its image table: written and read through the drawing's
// context like those of a raster file.
TEST_F(CtEmbedded, ADrawingHoldsItsCtImagesInItsImageTable) {
  const std::string path = Path("drawing.gro");
  ASSERT_EQ(gro_create_file(path.c_str(), 0, 20000), -1);
  const Bytes planar = InkRows(2, 6);
  int status = 0;
  CTM_FILE* f = CTM_create_embedded(&status, 2, 6, 100, 300, 1000, 17, 2);
  ASSERT_NE(f, nullptr);
  for (int y = 0; y < 2; ++y) ASSERT_NE(CTM_write_line(f, planar.data() + y * 18), nullptr);
  ASSERT_EQ(CTM_close_writer(f), 1);
  // The count is taken while the drawing is still open and serves as the number of the last image
  // after it is reopened.
  const int images = gro_image_count();
  EXPECT_EQ(images, 1);
  ASSERT_EQ(gro_close(), 0);

  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  CTM_FILE* r = CTM_open_embedded(images);
  ASSERT_NE(r, nullptr);
  Bytes all, line(18);
  while (CTM_read_line(r, line.data())) all.insert(all.end(), line.begin(), line.end());
  EXPECT_EQ(all, planar);
  CTM_close(&r);
  EXPECT_EQ(gro_open_depth(), 1);
  gro_close();
}

// A separate multi-ink file keeps the inks CTM_set_ink names and its preview.
TEST_F(CtEmbedded, AMultiInkFileKeepsItsInksAndPreview) {
  const std::string path = Path("inks.ct");
  INK* spot = INK_create(nullptr, "Deep Green");
  spot->rgb[1] = 0.5f;
  INK* black = INK_create_process("K");
  const Bytes planar = InkRows(10, 10);
  CTM_FILE* f = CTM_create(path.c_str(), 10, 10, 1000, 1000, 1000, 17, 2);
  ASSERT_NE(f, nullptr);
  CTM_set_ink(f, 0, spot);
  CTM_set_ink(f, 1, black);
  ASSERT_EQ(CTM_set_preview(f, 0.2), 1);
  for (int y = 0; y < 10; ++y) ASSERT_NE(CTM_write_line(f, planar.data() + y * 30), nullptr);
  ASSERT_EQ(CTM_finish(&f), 1);
  // The working file beside the target must be gone once CTM_finish has succeeded.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp~"));

  f = CTM_open(path.c_str());
  ASSERT_NE(f, nullptr);
  Bytes all, line(30);
  while (CTM_read_line(f, line.data())) all.insert(all.end(), line.begin(), line.end());
  EXPECT_EQ(all, planar);
  ASSERT_EQ(CTM_get_ink_count(f), 2);
  EXPECT_STREQ(CTM_get_ink(f, 0)->name, "Deep Green");
  EXPECT_NEAR(CTM_get_ink(f, 0)->rgb[1], 0.5, 0.01);
  EXPECT_STREQ(CTM_get_ink(f, 1)->name, black->name);
  CTM_close(&f);
  int32_t width = 0, colours = 0;
  ASSERT_EQ(ct_lp_open(path.c_str(), &width, &colours, 0), 2);
  // The preview lies directly in this file's own image table, so opening the file is enough,
  // unlike the embedded case, which has to open the image first.
  EXPECT_EQ(gro_find_image(3, -1, 1), 1);
  CTM_FILE* p = CTM_open_embedded(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->rows, 5);  // 1 inch at 0.2 px/mm: 5 rows (at most 10)
  CTM_close(&p);
  ct_lp_close();

  // Rows missing: the target stays as it was.
  f = CTM_create(path.c_str(), 10, 10, 1000, 1000, 1000, 1, 2);
  ASSERT_NE(CTM_write_line(f, planar.data()), nullptr);
  EXPECT_EQ(CTM_finish(&f), 0);
  f = CTM_open(path.c_str());
  ASSERT_NE(f, nullptr);
  // The abandoned file was created with level 1, so 17 proves that the earlier file is the one
  // being read.
  EXPECT_EQ(f->level, 17);
  CTM_close(&f);
  EXPECT_EQ(gro_open_depth(), 0);
  INK_release(&spot);
  INK_release(&black);
}

// A bi-level image opened inside its file is copydot data when the file's info records mark it
// as a copydot wrapper, else an image mask; its rows read alike.
TEST_F(CtEmbedded, ABilevelImageOfACopydotWrapperIsCopydotData) {
  for (const bool wrapper : {false, true}) {
    SCOPED_TRACE(wrapper);
    const std::string path = Path(wrapper ? "wrapper.ct" : "plain.ct");
    // Filled through the lambda's reference, because WriteOuter passes nothing back and the number
    // is needed for the later open.
    int image = 0;
    WriteOuter(path, [&] {
      image = ct_lp_openw(nullptr, 16, 1, 1, 0);
      ASSERT_GT(image, 0);
      // The image's own info records.
      const std::string comment = wrapper ? "SCANNER=3;TASK=ZAVAZOZ1.0;COPYDOT=1" : "SCANNER=3";
      // The length leaves out the closing zero. The tag must be added while the image is current,
      // as it would otherwise go to the outer file.
      gro_add_tag(125, 0, static_cast<int32_t>(comment.size()), comment.data(), 1);
      for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
               {"GUPI", 254}, {"VSIZE", 40}, {"HSIZE", 160}, {"NROWS", 4}, {"NCOLS", 16}})
        gro_set_header_key(key, value);
      // Sixteen one-bit pixels are two bytes: the width above counts pixels, the row length below
      // counts bytes. The two differ, so an inverted row or swapped bytes would show.
      const uint8_t line[2] = {0xF0, 0x0F};
      for (int y = 0; y < 4; ++y) ASSERT_EQ(ct_lp_write_line(line, 2), 0);
      // Closes the inner image only; the outer file becomes current again for the close in
      // WriteOuter.
      ASSERT_EQ(ct_lp_close(), 0);
    });
    ASSERT_TRUE(gro_open(path.c_str(), 1, 0, -1));
    CTM_FILE* f = CTM_open_embedded(image);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, CTM_LP_BITMAP);
    EXPECT_EQ(CTM_is_copydot(f), wrapper ? 1 : 0);
    EXPECT_EQ(CTM_is_image_mask(f), wrapper ? 0 : 1);
    CTM_select_plane(f, 0);
    uint8_t bits[2] = {};
    for (int y = 0; y < 4; ++y) {
      ASSERT_NE(CTM_read_bit_line(f, bits), nullptr) << y;
      EXPECT_EQ(bits[0], 0xF0);
      EXPECT_EQ(bits[1], 0x0F);
    }
    CTM_close(&f);
    gro_close();
  }
}
