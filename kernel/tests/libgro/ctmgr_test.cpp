// The CT file manager over CT files written by the CT writer: rows back as written, one plane
// or all; a CMYK photograph made by ImageMagick goes through a CT file unchanged; damaged files
// open as no source (header) or end their rows early with null (line records) and never crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kernel_test_util.h"
#include "compositing/ict.h"
#include "model/ink.h"
#include "document/ctogrs.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "libgro/gro_test_util.h"

namespace {

std::string Tmp(const std::string& name) {
  mkdir(QX_TEST_TMP_DIR, 0755);
  return std::string(QX_TEST_TMP_DIR) + "/ctmgr_" + std::to_string(::getpid()) + "_" + name;
}

// A CMYK CT of rows x cols with smooth and random areas; the planar samples.
Bytes WriteCt(const std::string& path, int rows, int cols) {
  Bytes all;
  std::mt19937 rng(7);
  CTM_FILE* f = CTM_create(path.c_str(), rows, cols, 394, 394, 1000, 4, 4);
  Bytes row(static_cast<size_t>(cols) * 4);
  for (int y = 0; y < rows; ++y) {
    for (int p = 0; p < 4; ++p)
      for (int x = 0; x < cols; ++x)
        row[static_cast<size_t>(p * cols + x)] = static_cast<uint8_t>(x < cols / 2 ? (x + y + p * 40) : rng());
    EXPECT_NE(CTM_write_line(f, row.data()), nullptr);
    all.insert(all.end(), row.begin(), row.end());
  }
  EXPECT_EQ(CTM_finish(&f), 1);
  return all;
}

Bytes ReadAll(const std::string& path, int plane = 0) {
  Bytes all;
  struct Closer {
    CTM_FILE* f;
    ~Closer() { CTM_close(&f); }
  } file{CTM_open_file(path.c_str(), plane)};
  if (!file.f) return all;
  while (const uint8_t* r = CTM_read_row(file.f)) all.insert(all.end(), r, r + file.f->out_row.size());
  return all;
}

}  // namespace

// The kind of a file is read from the file at every open: a name the document layer's kind
// table once found without a file (it keeps kinds by name) opens once a CT is written there.
TEST(CtFiles, AFileWrittenUnderANameProbedBeforeOpens) {
  const std::string path = Tmp("probed.ct");
  std::filesystem::remove(path);
  EXPECT_EQ(GRS_image_file_kind(path.c_str()), -1);
  WriteCt(path, 4, 5);
  EXPECT_EQ(GRS_image_file_kind(path.c_str()), -1);  // the table's kind of the name
  CTM_FILE* f = CTM_open(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, CTM_CT);
  CTM_close(&f);
  GRS_forget_image_file_kinds();
  std::filesystem::remove(path);
}

TEST(CtFiles, RowsComeBackAsWritten) {
  const std::string path = Tmp("a.ct");
  const Bytes written = WriteCt(path, 20, 33);
  EXPECT_EQ(ReadAll(path), written);
  // Plane 2 alone is the second quarter of every row.
  const Bytes m = ReadAll(path, 2);
  ASSERT_EQ(m.size(), 20u * 33u);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 33; ++x)
      EXPECT_EQ(m[static_cast<size_t>(y * 33 + x)], written[static_cast<size_t>(y * 132 + 33 + x)]);
  EXPECT_EQ(CTM_open_file(path.c_str(), 5), nullptr);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp~"));
  std::filesystem::remove(path);
}

// The file is read where its header and rows are, not whole: a CT file followed by a tail of
// 5 GiB (a sparse file, no disk used) opens and gives its rows.
TEST(CtFiles, AFileIsReadWhereItsRowsAreNotWhole) {
  const std::string path = Tmp("tail.ct");
  const Bytes written = WriteCt(path, 4, 9);
  std::error_code ec;
  std::filesystem::resize_file(path, (std::uintmax_t{5} << 30), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(ReadAll(path), written);
  std::filesystem::remove(path);
}

TEST(CtFiles, OldValueCodingIsTranslated) {
  EXPECT_EQ(CTM_old_to_new(254), 0);
  EXPECT_EQ(CTM_old_to_new(0), 255);
  EXPECT_EQ(CTM_old_to_new(255), 0);
  EXPECT_EQ(CTM_old_to_new(127), 128);
  EXPECT_EQ(CTM_new_to_old(0), 254);
  EXPECT_EQ(CTM_new_to_old(255), 0);
  for (int v = 0; v < 255; ++v) EXPECT_EQ(CTM_new_to_old(CTM_old_to_new(static_cast<uint8_t>(v))), v) << v;
}

TEST(CtFiles, APhotographMadeByImageMagickSurvivesACtFile) {
  const char* photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
  struct stat st {};
  if (stat(photo, &st) != 0) GTEST_SKIP() << "python3-skimage's sample photograph is missing";
  const std::string raw = Tmp("photo.cmyk"), ct = Tmp("photo.ct");
  ASSERT_EQ(std::system(("convert " + std::string(photo) + " -resize 128x128 -colorspace CMYK -depth 8 cmyk:" + raw +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  const Bytes pixels = ReadFile(raw);
  ASSERT_EQ(pixels.size(), 128u * 128u * 4u);
  CTM_FILE* f = CTM_create(ct.c_str(), 128, 128, 1968, 1968, 1000, 4, 4);
  Bytes row(128 * 4);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x)
      for (int p = 0; p < 4; ++p)
        row[static_cast<size_t>(p * 128 + x)] = pixels[static_cast<size_t>((y * 128 + x) * 4 + p)];
    EXPECT_NE(CTM_write_line(f, row.data()), nullptr);
  }
  ASSERT_EQ(CTM_finish(&f), 1);
  const Bytes back = ReadAll(ct);
  ASSERT_EQ(back.size(), pixels.size());
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      for (int p = 0; p < 4; ++p)
        ASSERT_EQ(back[static_cast<size_t>(y * 512 + p * 128 + x)], pixels[static_cast<size_t>((y * 128 + x) * 4 + p)]);
  std::filesystem::remove(raw);
  std::filesystem::remove(ct);
}

// Every damage gives no source, a kernel error of the CT family or rows that end early, never
// a crash: a file the CT/LP library does not open is no source (null, the caller decides); a
// colour model without planes opens and raises 4298 when its planes are selected.
TEST(CtFiles, DamagedFilesRaiseTheirErrors) {
  const std::string good = Tmp("good.ct"), bad = Tmp("bad.ct");
  WriteCt(good, 16, 40);
  const Bytes file = ReadFile(good);
  // 2 when no source opens, else the error raised, else 1 when a row came back null before
  // the last (a read error: the caller decides), else 0.
  auto Damaged = [&](const Bytes& bytes) {
    WriteFile(bad, bytes);
    CTM_FILE* opened = CTM_open(bad.c_str());
    const bool none = opened == nullptr;
    CTM_close(&opened);
    if (none) return 2;
    Bytes rows;
    const int code = RaisedCode([&] { rows = ReadAll(bad); });
    return code ? code : rows.size() < 16u * 40u * 4u ? 1 : 0;
  };
  EXPECT_EQ(Damaged(Bytes(file.begin(), file.begin() + 100)), 2);  // cut inside the header
  Bytes offset = file;
  offset[68] = 0xff;
  offset[69] = 0xff;  // the data block beyond the file
  EXPECT_EQ(Damaged(offset), 2);
  Bytes rows = file;
  rows[34] = 0x10;  // a million rows more than the data can hold
  EXPECT_EQ(Damaged(rows), 2);
  Bytes model = file;
  model[4] = 7;
  EXPECT_EQ(Damaged(model), 4298);  // a colour model without planes: raised by the selection
  model[4] = 2;
  EXPECT_EQ(Damaged(model), 4298);
  // The raise names the selection's line; the plane map names its own.
  WriteFile(bad, model);
  CTM_FILE* invalid = CTM_open(bad.c_str());
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(RaisedCode([&] { CTM_select_plane(invalid, 0); }), 4298);
  EXPECT_STREQ(LWQ_LastRaise()->file, "ctmgr");
  EXPECT_EQ(LWQ_LastRaise()->line, 624);
  EXPECT_EQ(RaisedCode([&] { CTM_map_planes(invalid, 1, 2, 3, 4); }), 4298);
  EXPECT_EQ(LWQ_LastRaise()->line, 694);
  // The manager raises structured errors also for a caller in exception mode 1, and leaves the
  // caller's mode as it was.
  {
    LWQ_TExceptionModeScope mode(1);
    bool structured = false;
    try {
      CTM_select_plane(invalid, 0);
    } catch (const LWQ_TSystemException& e) {
      structured = e.code == 4298;
    }
    EXPECT_TRUE(structured);
    EXPECT_EQ(LWQ_GetExceptionMode(), 1);
  }
  CTM_close(&invalid);
  // The data block said to end inside its last record: the rows end early.
  Bytes cut = file;
  auto field = [&](size_t at) {
    return static_cast<uint32_t>(Word(file.data() + at) | (static_cast<uint32_t>(Word(file.data() + at + 2)) << 16));
  };
  const uint32_t start = field(68), length = field(64);
  ASSERT_GT(length, 0u);
  ASSERT_GE(cut.size(), start + length);
  PutLong(cut, 64, length - 3);
  EXPECT_EQ(Damaged(cut), 1);  // rows end before the last, nothing raised
  // Random damage in the line records: a broken record ends the rows, a lucky one decodes.
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    Bytes noisy = file;
    for (int k = 0; k < 8; ++k) noisy[512 + rng() % (noisy.size() - 512)] = static_cast<uint8_t>(rng());
    const int code = Damaged(noisy);
    EXPECT_TRUE(code == 0 || code == 1) << code;
  }
  Bytes other = file;
  other[0] = 'F';
  WriteFile(bad, other);
  EXPECT_EQ(CTM_open(bad.c_str()), nullptr);
  EXPECT_EQ(CTM_open(Tmp("missing.ct").c_str()), nullptr);
  // A target that cannot be created, or arguments that do not fit, give no writer (the caller
  // raises its own error) and leave no context behind.
  const int before = gro_set_context(0);
  EXPECT_EQ(CTM_create("/nonexistent-folder/x.ct", 1, 1, 10, 10, 1000, 0, 1), nullptr);
  EXPECT_EQ(CTM_create_v1("/nonexistent-folder/x.ct", 1, 1, 10, 10, 1000, 4), nullptr);
  EXPECT_EQ(CTM_create(Tmp("empty.ct").c_str(), 0, 1, 10, 10, 1000, 0, 1), nullptr);
  EXPECT_EQ(CTM_create("", 1, 1, 10, 10, 1000, 0, 1), nullptr);
  EXPECT_EQ(gro_set_context(0), before);
  EXPECT_FALSE(std::filesystem::exists(Tmp("empty.ct")));
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

// Version-1 files keep the old value coding on disk; interleaved pixels go in reverse plane
// order; a mask plane follows the colours.
TEST(CtFiles, OldCodingPixelsAndMasks) {
  const std::string v1 = Tmp("v1.ct");
  CTM_FILE* f = CTM_create_v1(v1.c_str(), 1, 3, 10, 10, 1000, 4);
  const uint8_t pixels[12] = {0, 64, 128, 255, 10, 20, 30, 40, 1, 2, 3, 4};
  ASSERT_NE(CTM_write_pixels(f, pixels, nullptr), nullptr);
  EXPECT_EQ(CTM_write_pixels(f, pixels, nullptr), nullptr);  // past the last row
  ASSERT_EQ(CTM_finish(&f), 1);
  CTM_FILE* r = CTM_open(v1.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, CTM_CT_OLD);
  const uint8_t* row = CTM_read_row(r);
  ASSERT_NE(row, nullptr);
  // Plane 3 holds the first byte of each pixel.
  EXPECT_NEAR(row[9], 0, 1);
  EXPECT_NEAR(row[0], 255, 1);
  EXPECT_NEAR(row[10], 10, 1);
  CTM_close(&r);
  const std::string masked = Tmp("mask.ct");
  f = CTM_create(masked.c_str(), 1, 2, 10, 10, 1000, 0x10, 1);
  ASSERT_EQ(f->out_planes, 2);
  const uint8_t grey[2] = {7, 9}, alpha[2] = {255, 0};
  ASSERT_NE(CTM_write_pixels(f, grey, alpha), nullptr);
  ASSERT_EQ(CTM_finish(&f), 1);
  EXPECT_EQ(ReadAll(masked), (Bytes{7, 9, 255, 0}));
  std::filesystem::remove(v1);
  std::filesystem::remove(masked);
}

namespace {

// The preview's pixel (row, column) of plane p.
uint8_t PreviewSample(ICT_Image* preview, int row, int column, int plane) {
  std::vector<uint8_t> line(static_cast<size_t>(ICT_get_width(preview)) * static_cast<size_t>(ICT_get_planes(preview)));
  EXPECT_TRUE(ICT_get_byte_line(preview, row, 0, 1, line.data()));
  return line[static_cast<size_t>(plane) * static_cast<size_t>(ICT_get_width(preview)) + static_cast<size_t>(column)];
}

}  // namespace

// A separate CT file (any level, either version) is written through the CT/LP library: its rows
// read back, and a preview set on its writer is stored in the file as one more image, typed as
// a preview (2 for a one-plane image, 3 for colours).
TEST(CtWriterPreview, ASeparateFileStoresItsPreviewBesideItsImage) {
  struct Case {
    int version, level, colours, type;
  };
  for (const Case c : {Case{3, 4, 4, 3}, Case{3, 0, 1, 2}, Case{1, 4, 4, 3}}) {
    SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.level));
    const std::string path = Tmp("stored_preview.ct");
    CTM_FILE* f = c.version == 1 ? CTM_create_v1(path.c_str(), 20, 20, 2000, 2000, 1000, c.colours)
                                 : CTM_create(path.c_str(), 20, 20, 2000, 2000, 1000, c.level, c.colours);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(CTM_set_preview(f, 0.08), 1);  // 2 inches at 0.08 px/mm: 4 x 4
    Bytes row(f->out_row.size());
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7);
    for (int y = 0; y < 20; ++y) ASSERT_NE(CTM_write_line(f, row.data()), nullptr);
    EXPECT_EQ(CTM_close_writer(f), 1);
    // The image reads back as written (in the new coding) through the manager.
    CTM_FILE* back = CTM_open_file(path.c_str(), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->header[2] | (back->header[3] << 8), c.version);
    Bytes got(back->out_row.size());
    for (int y = 0; y < 20; ++y) {
      ASSERT_NE(CTM_read_line_new(back, got.data()), nullptr) << y;
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], row[i], c.version == 1 ? 1 : 0) << y << " " << i;  // old coding rounds
    }
    CTM_close(&back);
    // The preview is the file's first further image, of the preview type.
    int32_t width = 0, colours = 0;
    ASSERT_EQ(ct_lp_open(path.c_str(), &width, &colours, 0), 2);
    EXPECT_EQ(gro_find_image(c.type, -1, 1), 1);
    CTM_FILE* p = CTM_open_embedded(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rows, 4);
    EXPECT_EQ(p->cols, 4);
    CTM_close(&p);
    ct_lp_close();
    std::filesystem::remove(path);
  }
}

TEST(CtWriterPreview, RowsComeFromEvenlySpacedSourceRows) {
  const std::string path = Tmp("preview_rows.ct");
  // 1000 rows over 100 mm at 0.1 pixel per millimetre: ten preview rows, one column.
  CTM_FILE* f = CTM_create(path.c_str(), 1000, 4, 1000, 40, 254, 0, 1);
  ASSERT_EQ(CTM_set_preview(f, 0.1), 1);
  EXPECT_EQ(f->preview_height, 10);
  EXPECT_EQ(f->preview_width, 1);
  Bytes row(4);
  for (int y = 0; y < 1000; ++y) {
    std::fill(row.begin(), row.end(), static_cast<uint8_t>(y & 0xFF));
    CTM_write_line(f, row.data());
  }
  EXPECT_EQ(CTM_set_preview(f, 1.0), 0);  // rows already written
  ICT_Image* preview = CTM_take_preview(f);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(ICT_get_mode(preview), 0);
  EXPECT_EQ(ICT_get_vsize(preview), 1000);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(PreviewSample(preview, k, 0, 0), (100 * k) & 0xFF) << k;
  ICT_delete(&preview);
  EXPECT_EQ(CTM_close_writer(f), 1);  // the file itself is written as ever
  std::filesystem::remove(path);
}

TEST(CtWriterPreview, AFinePreviewHasThePixelsOfTheFile) {
  const std::string path = Tmp("preview_fine.ct");
  CTM_FILE* f = CTM_create(path.c_str(), 3, 5, 300, 500, 254, 4, 4);  // 30 mm x 50 mm
  ASSERT_EQ(CTM_set_preview(f, 40.0), 1);
  EXPECT_EQ(f->preview_width, 5);
  EXPECT_EQ(f->preview_height, 3);
  Bytes row(20, 0);
  for (int x = 0; x < 5; ++x) row[static_cast<size_t>(3 * 5 + x)] = static_cast<uint8_t>(x == 2 ? 255 : 0);  // K
  row[4] = 255;  // full cyan in the last column
  for (int y = 0; y < 3; ++y) CTM_write_line(f, row.data());
  ICT_Image* preview = CTM_take_preview(f);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(ICT_get_mode(preview), 19);
  // Without the kernel's colour management each ink takes away its share of the light.
  EXPECT_EQ(PreviewSample(preview, 1, 0, 0), 255);  // no ink: white
  EXPECT_EQ(PreviewSample(preview, 1, 2, 0), 0);    // full black
  EXPECT_EQ(PreviewSample(preview, 1, 2, 3), 255);  // opaque
  EXPECT_EQ(PreviewSample(preview, 1, 4, 0), 0);    // full cyan: no red, all green and blue
  EXPECT_EQ(PreviewSample(preview, 1, 4, 1), 255);
  ICT_delete(&preview);
  CTM_close_writer(f);
  std::filesystem::remove(path);
}

TEST(CtWriterPreview, MultiInkPixelsAreWhiteWithoutInkAndClearUnderAZeroMask) {
  const std::string path = Tmp("preview_inks.ct");
  CTM_FILE* f = CTM_create(path.c_str(), 1, 3, 100, 100, 254, 17, 2);
  ASSERT_EQ(CTM_set_preview(f, 100.0), 1);
  // Two inks and the mask; pixel 0 no ink, pixel 1 no ink under mask 0, pixel 2 full first ink.
  const Bytes planar = {0, 0, 255, 0, 0, 0, 255, 0, 255};
  INK red{};
  red.rgb[0] = 1.0f;
  CTM_set_ink(f, 0, &red);
  CTM_write_line(f, planar.data());
  ICT_Image* preview = CTM_take_preview(f);
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(ICT_get_width(preview), 3);
  EXPECT_EQ(PreviewSample(preview, 0, 0, 0), 255);
  EXPECT_EQ(PreviewSample(preview, 0, 0, 3), 255);  // white, opaque
  EXPECT_EQ(PreviewSample(preview, 0, 1, 3), 0);    // transparent
  EXPECT_EQ(PreviewSample(preview, 0, 2, 0), 255);  // red stays
  EXPECT_EQ(PreviewSample(preview, 0, 2, 1), 0);
  ICT_delete(&preview);
  CTM_close_writer(f);
  std::filesystem::remove(path);
}

TEST(CtWriterPreview, OtherLevelsAndBadResolutionsBuildNone) {
  for (const int level : {3, 20}) {
    const std::string path = Tmp("preview_none.ct");
    CTM_FILE* f = CTM_create(path.c_str(), 2, 2, 100, 100, 254, level, level == 3 ? 3 : 4);
    EXPECT_EQ(CTM_set_preview(f, 1.0), 0) << level;
    EXPECT_EQ(CTM_take_preview(f), nullptr);
    CTM_close(&f);
  }
  const std::string path = Tmp("preview_zero.ct");
  CTM_FILE* f = CTM_create(path.c_str(), 2, 2, 100, 100, 254, 0, 1);
  EXPECT_EQ(CTM_set_preview(f, 0.0), 0);
  EXPECT_EQ(CTM_set_preview(f, -2.0), 0);
  // A preview nobody takes goes with the writer.
  EXPECT_EQ(CTM_set_preview(f, 1.0), 1);
  CTM_close(&f);
}

TEST(CtLineWork, BiLevelLpFilesAreOneBitSources) {
  const std::string lp = Tmp("linework.lp");
  // Linework at pixels 4 to 7 of 16, a row without linework, a row starting with linework at 0.
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  gro_set_header_key("NROWS", 3);
  gro_set_header_key("NCOLS", 16);
  const uint8_t rows[] = {0x0F, 0x00, 0x00, 0x00, 0xC0, 0x00};
  ASSERT_EQ(ct_lp_write_line(rows, 6), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  CTM_FILE* f = CTM_open_file(lp.c_str(), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, CTM_LP_BITMAP);
  EXPECT_EQ(f->one_bit, 1);
  EXPECT_EQ(f->rows, 3);
  EXPECT_EQ(f->header[0] | (f->header[1] << 8), 0x3149);  // it reads as a one-colour CT
  const uint8_t* r = CTM_read_row(f);
  ASSERT_NE(r, nullptr);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(r[x], x >= 4 && x < 8 ? 0xFF : 0x00) << x;
  r = CTM_read_row(f);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(r[x], 0x00);
  r = CTM_read_row(f);
  EXPECT_EQ(r[0], 0xFF);
  EXPECT_EQ(r[1], 0xFF);
  EXPECT_EQ(r[2], 0x00);
  EXPECT_EQ(CTM_read_row(f), nullptr);
  CTM_close(&f);
  uint8_t header[512];
  EXPECT_TRUE(CTM_read_file_header(lp.c_str(), header));
  EXPECT_EQ(header[32], 3);

  // Every cut of the file gives 4398 or 4399 (or no source), never a crash.
  const Bytes whole = ReadFile(lp);
  const std::string cut = Tmp("linework_cut.lp");
  for (size_t n = 0; n < whole.size(); ++n) {
    WriteFile(cut, Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
    CTM_FILE* g = nullptr;
    const int code = RaisedCode([&] {
      g = CTM_open(cut.c_str());
      while (g && CTM_read_row(g)) {
      }
    });
    EXPECT_TRUE(code == 0 || code == 4398 || code == 4399) << n << " " << code;
    CTM_close(&g);
  }
  std::filesystem::remove(cut);
  std::filesystem::remove(lp);
}

TEST(CtReading, SkippedRowsAreDroppedAndBitRowsComeFromOneBitSources) {
  const std::string path = Tmp("skip.ct");
  const Bytes planar = WriteCt(path, 12, 9);
  CTM_FILE* f = CTM_open_file(path.c_str(), 0);
  ASSERT_NE(f, nullptr);
  int rows = 0, cols = 0, vsize = 0, hsize = 0, units = 0, planes = 0;
  CTM_get_size(f, &rows, &cols, &vsize, &hsize, &units);
  EXPECT_EQ(rows, 12);
  EXPECT_EQ(cols, 9);
  EXPECT_EQ(units, 1000);
  CTM_get_planes(f, &planes, nullptr);
  EXPECT_EQ(planes, 4);
  CTM_skip_lines(f, 5);
  const uint8_t* r = CTM_read_row(f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r, planar.data() + 5 * 36, 36), 0);  // row 5
  CTM_skip_lines(f, 100);
  EXPECT_EQ(CTM_read_row(f), nullptr);
  uint8_t bits[8];
  EXPECT_EQ(CTM_read_bit_line(f, bits), nullptr);  // eight-bit data
  CTM_close(&f);
  std::filesystem::remove(path);

  // A one-bit internal image gives its packed rows.
  ICT_Image* image = ICT_new(10, 10, 254, 3, 10, 0, 1, nullptr, 0, 0);
  const uint8_t row1[2] = {0x81, 0x40};
  ASSERT_TRUE(ICT_put_bit_line(image, row1, 1, 1, 0));
  CTM_FILE* g = CTM_open(nullptr, image);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(CTM_is_one_bit(g), 1);
  CTM_skip_lines(g, 1);
  ASSERT_NE(CTM_read_bit_line(g, bits), nullptr);
  EXPECT_EQ(bits[0], 0x81);
  EXPECT_EQ(bits[1] & 0xC0, 0x40);
  CTM_close(&g);
  ICT_delete(&image);
}

TEST(CtReading, MappedPlanesComeFromTheirSourcePlanes) {
  const std::string path = Tmp("map.ct");
  const Bytes planar = WriteCt(path, 3, 5);
  CTM_FILE* f = CTM_open_file(path.c_str(), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(RaisedCode([&] { CTM_map_planes(f, 5, 1, 1, 1); }), 4298);  // no fifth plane
  // Each output plane's index has a line of its own.
  for (int i = 0; i < 4; ++i) {
    int map[4] = {1, 1, 1, 1};
    map[i] = 5;
    EXPECT_EQ(RaisedCode([&] { CTM_map_planes(f, map[0], map[1], map[2], map[3]); }), 4298);
    EXPECT_EQ(LWQ_LastRaise()->line, 700 + i) << i;
  }
  EXPECT_EQ(CTM_map_planes(f, -1, 1, 1, 1), 0);
  ASSERT_EQ(CTM_map_planes(f, 4, 0, 2, 2), 1);
  const uint8_t* r = CTM_read_row(f);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(f->out_row.size(), 20u);
  EXPECT_EQ(std::memcmp(r, planar.data() + 15, 5), 0);  // source plane 4
  for (int x = 0; x < 5; ++x) EXPECT_EQ(r[5 + x], 0);   // empty
  EXPECT_EQ(std::memcmp(r + 10, planar.data() + 5, 5), 0);
  EXPECT_EQ(std::memcmp(r + 15, planar.data() + 5, 5), 0);
  CTM_select_plane(f, 1);  // back to one plane
  r = CTM_read_row(f);
  EXPECT_EQ(std::memcmp(r, planar.data() + 20, 5), 0);
  CTM_close(&f);
  std::filesystem::remove(path);
}

TEST(CtFiles, RowsCopiedIntoTheCallersBufferMatchTheRecordRows) {
  const std::string path = Tmp("line.ct");
  const Bytes written = WriteCt(path, 6, 17);
  CTM_FILE* f = CTM_open_file(path.c_str(), 3);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(CTM_is_image_mask(f), f->image_mask);
  Bytes line(17, 0xEE);
  Bytes plane3;
  for (int y = 0; y < 6; ++y) {
    ASSERT_EQ(CTM_read_line(f, line.data()), line.data()) << y;
    plane3.insert(plane3.end(), line.begin(), line.end());
  }
  EXPECT_EQ(CTM_read_line(f, line.data()), nullptr);  // past the last row
  EXPECT_EQ(CTM_read_line(f, nullptr), nullptr);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 17; ++x)
      EXPECT_EQ(plane3[static_cast<size_t>(y * 17 + x)], written[static_cast<size_t>(y * 68 + 34 + x)]);
  CTM_close(&f);
  EXPECT_EQ(CTM_is_image_mask(nullptr), 0);
  std::filesystem::remove(path);
}

namespace {

// The acquisition bridge lies above the kernel: a stand-in that describes every file as a
// 3 x 2 grey image and opens a pipe only when told to.
bool gPipeOpens = false;
int ForeignHeader(const char*, CTM_FOREIGN_HEADER* out, int) {
  std::memset(out->header, 0, sizeof out->header);
  out->header[0] = 0x49;
  out->header[1] = 0x31;
  out->header[2] = 3;
  out->header[32] = 2;  // NROWS
  out->header[36] = 3;  // NCOLS
  return 1;
}
int ForeignPipe(ACQ_PIPE* pipe, const char*, int, int, int* onebit) {
  if (!gPipeOpens) return 0;
  static int factory = 0;
  pipe->factory = &factory;
  *onebit = 0;
  return 1;
}
void ForeignClose(ACQ_PIPE* pipe) { pipe->factory = nullptr; }
// Thresholded rows: the bits 0xA0 with the end of the rows pulled in the low bits; the rows
// asked for are remembered.
int gFirst = -1, gEnd = -1;
int ForeignBits(ACQ_PIPE*, uint8_t* destination, int first, int end) {
  gFirst = first;
  gEnd = end;
  destination[0] = static_cast<uint8_t>(0xA0 | end);
  return 0;
}

}  // namespace

// A foreign file the bridge describes but whose pipe does not open raises 4398 rather than
// passing for a file of no kind; with the pipe it opens as a foreign source whose one-bit rows
// the pipe thresholds.
TEST(CtFiles, AForeignFileRaisesWithoutItsPipeAndReadsBitRowsThroughIt) {
  const std::string path = Tmp("foreign.img");
  WriteFile(path, Bytes(600, 7));
  const CTM_FOREIGN_SOURCE source{ForeignHeader, ForeignPipe, nullptr, ForeignBits, ForeignClose, nullptr};
  const CTM_FOREIGN_SOURCE* saved = CTM_foreign_source();
  CTM_set_foreign_source(&source);
  gPipeOpens = false;
  EXPECT_EQ(RaisedCode([&] { CTM_open(path.c_str()); }), 4398);
  EXPECT_EQ(LWQ_LastRaise()->line, 400);
  gPipeOpens = true;
  CTM_FILE* f = CTM_open(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, CTM_FOREIGN);
  // One-bit rows come thresholded from the pipe, rows skipped pulled through it.
  CTM_select_plane(f, 0);
  uint8_t bits[1] = {};
  CTM_skip_lines(f, 1);
  ASSERT_NE(CTM_read_bit_line(f, bits), nullptr);
  EXPECT_EQ(bits[0], 0xA2);
  EXPECT_EQ(gFirst, 0);  // rows 0 and 1 pulled, the last kept
  EXPECT_EQ(gEnd, 2);
  EXPECT_EQ(CTM_read_bit_line(f, bits), nullptr);  // past the last of two rows
  CTM_close(&f);
  CTM_set_foreign_source(saved);
  std::filesystem::remove(path);
}

// Bit rows of a one-bit source with several planes follow the map and the plane selection as
// byte rows do: mapped planes from their source planes, empty planes clear.
TEST(CtReading, MappedBitRowsComeFromTheirSourcePlanes) {
  ICT_Image* image = ICT_new(10, 10, 254, 2, 12, 4, 1, nullptr, 0, 0);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(ICT_get_planes(image), 4);
  const uint8_t plane_bits[4][2] = {{0x80, 0x10}, {0x40, 0x20}, {0x20, 0x40}, {0x10, 0x80}};
  for (int p = 0; p < 4; ++p) ASSERT_TRUE(ICT_put_bit_line(image, plane_bits[p], 0, p + 1, 0));
  CTM_FILE* f = CTM_open(nullptr, image);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(CTM_map_planes(f, 4, 0, 2, 1), 1);
  uint8_t bits[8] = {};
  ASSERT_NE(CTM_read_bit_line(f, bits), nullptr);
  const uint8_t expected[8] = {0x10, 0x80, 0x00, 0x00, 0x40, 0x20, 0x80, 0x10};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bits[i] & (i % 2 ? 0xF0 : 0xFF), expected[i]) << i;
  CTM_close(&f);
  f = CTM_open(nullptr, image);
  ASSERT_NE(f, nullptr);
  CTM_select_plane(f, 3);
  uint8_t one[2] = {};
  ASSERT_NE(CTM_read_bit_line(f, one), nullptr);
  EXPECT_EQ(one[0], 0x20);
  EXPECT_EQ(one[1] & 0xF0, 0x40);
  CTM_close(&f);
  ICT_delete(&image);
}

// Selecting one plane of a source with a mask delivers that plane alone: the record then has no
// mask; selecting all planes again brings the mask back. The selection answers 1, 0 for no record.
TEST(CtReading, OnePlaneSelectedCarriesNoMask) {
  ICT_Image* image = ICT_new(4, 6, 254, 4, 6, 0x14, 8, nullptr, 0, 0);
  ASSERT_NE(image, nullptr);
  CTM_FILE* f = CTM_open(nullptr, image);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->has_mask, 1);
  int colours = 0, orientation = -1;
  EXPECT_EQ(CTM_select_plane(f, 2), 1);
  EXPECT_EQ(f->has_mask, 0);
  EXPECT_EQ(f->out_planes, 1);
  CTM_get_planes(f, &colours, &orientation);
  EXPECT_EQ(colours, 1);
  EXPECT_EQ(CTM_select_plane(f, 0), 1);
  EXPECT_EQ(f->has_mask, 1);
  CTM_get_planes(f, &colours, &orientation);
  EXPECT_EQ(colours, 4);
  EXPECT_EQ(CTM_select_plane(nullptr, 1), 0);
  CTM_close(&f);
  ICT_delete(&image);
}

// The old value coding belongs to CT files of VERSION 2 and lower: a CT file of a later VERSION
// than 3 opens in the new coding, its rows as written (read in the old coding they would come
// back inverted).
TEST(CtFiles, ACtFileOfALaterVersionKeepsTheNewCoding) {
  const std::string path = Tmp("v6.ct");
  const Bytes written = WriteCt(path, 3, 7);
  {
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(2);
    const char version[2] = {6, 0};
    io.write(version, 2);
  }
  CTM_FILE* f = CTM_open(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, CTM_CT);
  EXPECT_EQ(f->coding, 3);
  Bytes row(written.size() / 3);
  ASSERT_NE(CTM_read_line_new(f, row.data()), nullptr);
  EXPECT_EQ(row, Bytes(written.begin(), written.begin() + static_cast<long>(row.size())));
  CTM_close(&f);
  std::filesystem::remove(path);
}

// A version-1 file of other than four colours is a one-plane file (LEVEL 0 has one plane): it
// names one colour and reads back as one plane, the rows as written.
TEST(CtFiles, AVersionOneFileOfOtherThanFourColoursHasOnePlane) {
  const std::string path = Tmp("v1grey.ct");
  CTM_FILE* f = CTM_create_v1(path.c_str(), 2, 3, 10, 10, 1000, 3);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->out_planes, 1);
  const uint8_t rows[2][3] = {{0, 100, 255}, {7, 8, 9}};
  ASSERT_NE(CTM_write_line(f, rows[0]), nullptr);
  ASSERT_NE(CTM_write_line(f, rows[1]), nullptr);
  ASSERT_EQ(CTM_finish(&f), 1);
  CTM_FILE* r = CTM_open_file(path.c_str(), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->level & 0x0f, 0);
  EXPECT_EQ(r->colours, 1);
  int colours = 0;
  CTM_get_planes(r, &colours, nullptr);
  EXPECT_EQ(colours, 1);
  uint8_t row[3] = {};
  for (const auto& written : rows) {
    ASSERT_NE(CTM_read_line_new(r, row), nullptr);
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(row[x], written[x], 1) << x;
  }
  CTM_close(&r);
  std::filesystem::remove(path);
}
