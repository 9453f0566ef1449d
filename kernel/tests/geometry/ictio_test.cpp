// Internal image file input and output: CT files (grey and CMYK) and line-work files in all
// eight orientations load in page orientation, save and load back byte for byte (the saved
// files themselves again byte for byte); the marks choose the writer; reference points and
// damaged headers; an image written into an open GRO file and the refusal without one.
#include "geometry/ictio.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/worktime.h"
#include "document/grssections.h"
#include "kernel_test_util.h"
#include "libgro/ctlp.h"
#include "libgro/gro_test_util.h"
#include "libgro/grofio.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "raster_test_util.h"
#include "reuse/qx_messages.h"

namespace {

class InternalImageFiles : public KernelTest {
 protected:
  void SetUp() override {
    Silence();
    folder = std::string(QX_TEST_TMP_DIR) + "/ictio_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string P(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
};

// Every plane's rows of an 8-bit image, or the bit rows of a one-bit image.
std::vector<Bytes> Pixels(const ICT_Image* image) {
  std::vector<Bytes> out;
  const int H = ICT_get_height(image), W = ICT_get_width(image), planes = ICT_get_planes(image);
  for (int p = 1; p <= planes; ++p)
    for (int y = 0; y < H; ++y) {
      if (ICT_get_bits(image) == 1) {
        Bytes row(static_cast<size_t>((W + 7) / 8));
        EXPECT_TRUE(ICT_get_bit_line(image, y, p, row.data()));
        out.push_back(row);
      } else {
        Bytes row(static_cast<size_t>(W));
        EXPECT_TRUE(ICT_get_byte_line(image, y, p, ICT_is_premultiplied(image), row.data()));
        out.push_back(row);
      }
    }
  return out;
}

TEST_F(InternalImageFiles, CtFilesInEveryOrientationComeBackByteForByte) {
  struct Kind {
    int level, colours, planes;
  };
  for (const Kind kind : {Kind{0, 1, 1}, Kind{4, 4, 4}}) {
    const int rows = 5, cols = 7;
    const std::vector<Bytes> file_rows = RandomRows(rows, kind.planes * cols, static_cast<uint32_t>(kind.level + 11));
    for (int code = 0; code < 8; ++code) {
      const std::string path = P("o" + std::to_string(kind.level) + std::to_string(code) + ".ct");
      WriteCt(path, kind.level, kind.colours, file_rows, cols, 500, 700, 254, code);
      ICT_Image* image = ICTIO_load_file(path.c_str());
      ASSERT_NE(image, nullptr) << code;
      const int H = (code & 1) ? cols : rows, W = (code & 1) ? rows : cols;
      ASSERT_EQ(ICT_get_height(image), H);
      ASSERT_EQ(ICT_get_width(image), W);
      EXPECT_EQ(ICT_get_mode(image), kind.level);
      EXPECT_EQ(ICT_get_bits(image), 8);
      EXPECT_EQ(ICT_get_vsize(image), 500);
      EXPECT_EQ(ICT_get_hsize(image), 700);
      for (int y = 0; y < rows; ++y)
        for (int p = 0; p < kind.planes; ++p) {
          Bytes page(static_cast<size_t>(W));
          for (int k = 0; k < cols; ++k) {
            const Landing l = Land(code, y, k, H, W);
            ASSERT_TRUE(ICT_get_byte_line(image, l.row, p + 1, 1, page.data()));
            EXPECT_EQ(page[static_cast<size_t>(l.column)],
                      file_rows[static_cast<size_t>(y)][static_cast<size_t>(p * cols + k)])
                << code << " " << y << "," << k;
          }
        }
      // Saved and loaded back: the same pixels; saved again: the same file.
      const std::string saved = P("s" + std::to_string(kind.level) + std::to_string(code) + ".ct");
      ASSERT_EQ(ICTIO_save(image, saved.c_str()), 1);
      ICT_Image* back = ICTIO_load_file(saved.c_str());
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(ICT_get_mode(back), ICT_get_mode(image));
      EXPECT_EQ(Pixels(back), Pixels(image)) << code;
      const std::string again = P("a" + std::to_string(kind.level) + std::to_string(code) + ".ct");
      ASSERT_EQ(ICTIO_save(back, again.c_str()), 1);
      EXPECT_EQ(FileBytes(again), FileBytes(saved));
      ICT_delete(&back);
      ICT_delete(&image);
    }
  }
}

// A file open on a handle loads as the file does, from its start whatever the handle's position,
// and leaves the handle open where it was; a handle on no image, or none, gives nothing.
TEST_F(InternalImageFiles, AnOpenHandleLoadsLikeItsFile) {
  const std::vector<Bytes> file_rows = RandomRows(3, 4 * 5, 23);
  const std::string path = P("handle.ct");
  WriteCt(path, 4, 4, file_rows, 5, 300, 500, 254, 1);
  ICT_Image* by_name = ICTIO_load_file(path.c_str());
  ASSERT_NE(by_name, nullptr);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
  ICT_Image* by_handle = ICTIO_load_handle(fd, 0);
  ASSERT_NE(by_handle, nullptr);
  EXPECT_EQ(ICT_get_height(by_handle), ICT_get_height(by_name));
  EXPECT_EQ(ICT_get_width(by_handle), ICT_get_width(by_name));
  EXPECT_EQ(ICT_get_mode(by_handle), 4);
  EXPECT_EQ(Pixels(by_handle), Pixels(by_name));
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 100);
  ICT_delete(&by_handle);
  // The flag mode applies as for a name: mode 2 marks the image as copydot.
  ICT_Image* marked = ICTIO_load_handle(fd, 2);
  ASSERT_NE(marked, nullptr);
  EXPECT_EQ(ICTIO_save(marked, P("marked.ct").c_str()), 0);  // a marked 8-bit image is not saved
  ICT_delete(&marked);
  ::close(fd);
  const std::string text = P("text.txt");
  {
    std::FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("no image here", f);
    std::fclose(f);
  }
  const int other = ::open(text.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_EQ(ICTIO_load_handle(other, 0), nullptr);
  ::close(other);
  EXPECT_EQ(ICTIO_load_handle(-1, 0), nullptr);
  EXPECT_EQ(ICTIO_load_handle(other, 0), nullptr);  // closed by now
  ICT_delete(&by_name);
}

// Writing an image's rows counts as one unit of the caller's work, to a file as into the open
// GRO file.
TEST_F(InternalImageFiles, WritingTheRowsIsOneUnitOfTheCallersWork) {
  const std::vector<Bytes> file_rows = RandomRows(6, 3, 41);
  const std::string path = P("grey.ct");
  WriteCt(path, 0, 1, file_rows, 3, 300, 200, 254, 0);
  ICT_Image* image = ICTIO_load_file(path.c_str());
  ASSERT_NE(image, nullptr);
  WT_init(1.0);
  {
    WT_TRange range(1, 4);
    EXPECT_EQ(ICTIO_save(image, P("copy.ct").c_str()), 1);
    EXPECT_DOUBLE_EQ(WT_progress(), 0.25);
    const std::string outer = P("outer.ct");
    ASSERT_EQ(ct_lp_openw(outer.c_str(), 3, 8, 1, 0), 2);
    gro_set_header_key("NROWS", 1);
    gro_set_header_key("NCOLS", 3);
    gro_set_header_key("LEVEL", 0);
    gro_set_header_key("COLORS", 1);
    const uint8_t row[3] = {1, 2, 3};
    ASSERT_EQ(ct_lp_write_line(row, 3), 0);
    int status = 0;
    EXPECT_EQ(ICTIO_write_container(image, &status, nullptr), 1);
    EXPECT_DOUBLE_EQ(WT_progress(), 0.5);
    ASSERT_EQ(ct_lp_close(), 0);
  }
  WT_end_time();
  ICT_Image* back = ICTIO_load_file(P("copy.ct").c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Pixels(back), Pixels(image));
  ICT_delete(&back);
  ICT_delete(&image);
}

TEST_F(InternalImageFiles, LineWorkInEveryOrientationComesBackByteForByte) {
  const int rows = 9, cols = 13;
  std::vector<Bytes> file_rows = RandomRows(rows, 2, 5);
  for (Bytes& r : file_rows) r[1] &= 0xF8;
  for (int code = 0; code < 8; ++code) {
    const std::string path = P("o" + std::to_string(code) + ".lp");
    WriteLp(path, file_rows, cols, 90, 130, 254, code);
    ICT_Image* image = ICTIO_load_file(path.c_str());
    ASSERT_NE(image, nullptr) << code;
    EXPECT_EQ(ICT_get_bits(image), 1);
    EXPECT_EQ(ICTIO_is_line_work(image), 1);
    const int H = (code & 1) ? cols : rows, W = (code & 1) ? rows : cols;
    ASSERT_EQ(ICT_get_height(image), H);
    const std::vector<Bytes> page = Pixels(image);
    for (int y = 0; y < rows; ++y)
      for (int k = 0; k < cols; ++k) {
        const Landing l = Land(code, y, k, H, W);
        const bool want = (file_rows[static_cast<size_t>(y)][static_cast<size_t>(k / 8)] >> (7 - k % 8)) & 1;
        const bool got =
            (page[static_cast<size_t>(l.row)][static_cast<size_t>(l.column / 8)] >> (7 - l.column % 8)) & 1;
        EXPECT_EQ(got, want) << code << " " << y << "," << k;
      }
    const std::string saved = P("s" + std::to_string(code) + ".lp");
    ASSERT_EQ(ICTIO_save(image, saved.c_str()), 1);
    EXPECT_EQ(Word(FileBytes(saved).data()), 0x3148);  // a line-work file
    ICT_Image* back = ICTIO_load_file(saved.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Pixels(back), page);
    const std::string again = P("a" + std::to_string(code) + ".lp");
    ASSERT_EQ(ICTIO_save(back, again.c_str()), 1);
    EXPECT_EQ(FileBytes(again), FileBytes(saved));
    ICT_delete(&back);
    ICT_delete(&image);
  }
}

TEST_F(InternalImageFiles, TheMarksChooseTheWriter) {
  const std::string lp = P("marks.lp");
  WriteLp(lp, RandomRows(4, 1, 9), 8, 40, 80, 254);
  // Without marks (flag mode 1) a one-bit image goes to a CT file.
  ICT_Image* plain = ICTIO_load(lp.c_str(), -1, nullptr, 0, 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ICTIO_is_line_work(plain), 0);
  ASSERT_EQ(ICTIO_save(plain, P("plain.ct").c_str()), 1);
  EXPECT_EQ(Word(FileBytes(P("plain.ct")).data()), 0x3149);
  ASSERT_EQ(ICT_write_to_file(plain, P("plain2.ct").c_str()), 1);
  EXPECT_EQ(FileBytes(P("plain2.ct")), FileBytes(P("plain.ct")));
  // Mark B only (flag mode 2), mark A only (3): line work.
  for (int mode : {2, 3}) {
    ICT_Image* marked = ICTIO_load(lp.c_str(), -1, nullptr, 0, mode);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(ICT_is_copydot(marked), mode == 2 ? 1 : 0);
    EXPECT_EQ(ICTIO_is_line_work(marked), 1);
    ICT_delete(&marked);
  }
  // An 8-bit image with the copydot mark is not saved.
  const std::string ct = P("grey.ct");
  WriteCt(ct, 0, 1, RandomRows(3, 3, 2), 3, 30, 30, 254);
  ICT_Image* copydot = ICTIO_load(ct.c_str(), -1, nullptr, 0, 2);
  ASSERT_NE(copydot, nullptr);
  EXPECT_EQ(ICTIO_save(copydot, P("copydot.ct").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(P("copydot.ct")));
  ICT_delete(&copydot);
  ICT_delete(&plain);
  EXPECT_EQ(ICTIO_save(nullptr, P("none.ct").c_str()), 0);
  EXPECT_EQ(ICTIO_is_line_work(nullptr), 0);
}

TEST_F(InternalImageFiles, ReferencePointsAndDamagedHeaders) {
  const std::string ct = P("ref.ct");
  WriteCt(ct, 0, 1, RandomRows(3, 4, 3), 4, 300, 400, 254);
  ICT_Image* image = ICTIO_load_file(ct.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_vref(image), 300);
  EXPECT_EQ(ICT_get_href(image), 0);
  ICT_delete(&image);
  Bytes b = FileBytes(ct);
  Bytes ref = b;
  Put16At(ref, 8, (ref[8] | ref[9] << 8) | 0x8000);
  Put32At(ref, 48, 120);
  Put32At(ref, 52, 45);
  PutFileBytes(P("ref2.ct"), ref);
  image = ICTIO_load_file(P("ref2.ct").c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_vref(image), 120);
  EXPECT_EQ(ICT_get_href(image), 45);
  ICT_delete(&image);
  // Units or sizes of 0 or less: 4397, no image.
  for (size_t at : {16, 24, 28}) {
    Bytes bad = b;
    Put32At(bad, at, at == 28 ? 0x80000000u : 0u);
    PutFileBytes(P("bad.ct"), bad);
    EXPECT_EQ(ICTIO_load_file(P("bad.ct").c_str()), nullptr) << at;
    ASSERT_NE(LWQ_LastRaise(), nullptr);
    EXPECT_TRUE(LWQ_LastRaise()->code == 4397 || LWQ_LastRaise()->code == 4398) << at << " " << LWQ_LastRaise()->code;
  }
  // A cut file.
  PutFileBytes(P("cut.ct"), Bytes(b.begin(), b.end() - 3));
  EXPECT_EQ(ICTIO_load_file(P("cut.ct").c_str()), nullptr);
  EXPECT_EQ(ICTIO_load_file(P("missing.ct").c_str()), nullptr);
  EXPECT_EQ(ICTIO_load_definition(nullptr), nullptr);
  EXPECT_EQ(gro_open_depth(), 0);
}

std::vector<std::string> gMessages;
void Capture(int32_t, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  gMessages.push_back(text);
}

TEST_F(InternalImageFiles, ImagesGoIntoTheOpenGroFile) {
  const std::string lp = P("in.lp");
  WriteLp(lp, RandomRows(3, 1, 4), 8, 30, 80, 254);
  ICT_Image* bits = ICTIO_load_file(lp.c_str());
  ASSERT_NE(bits, nullptr);
  // No file open: reported, nothing written.
  gMessages.clear();
  ASSERT_TRUE(QX_PushMessageHandler(&Capture));
  int status = 7, image_class = 0;
  EXPECT_EQ(ICTIO_write_container(bits, &status, &image_class), 0);
  QX_PopMessageHandler(&Capture);
  ASSERT_FALSE(gMessages.empty());
  EXPECT_EQ(gMessages[0], "Assertion failed (no gro file open)");
  EXPECT_EQ(image_class, 0);
  // Into an open CT file as its image 1: the line work and an 8-bit image.
  const std::string outer = P("outer.ct");
  ASSERT_EQ(ct_lp_openw(outer.c_str(), 3, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 3);
  gro_set_header_key("LEVEL", 0);
  gro_set_header_key("COLORS", 1);
  const uint8_t row[3] = {1, 2, 3};
  ASSERT_EQ(ct_lp_write_line(row, 3), 0);
  EXPECT_EQ(ICTIO_write_container(bits, &status, &image_class), 1);
  EXPECT_GT(status, 0);
  EXPECT_EQ(image_class, 3);  // mark A: an image mask
  ASSERT_EQ(ct_lp_close(), 0);
  ICT_Image* back = ICTIO_load_file_index(outer.c_str(), 1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ICT_get_bits(back), 1);
  EXPECT_EQ(Pixels(back), Pixels(bits));
  ICT_delete(&back);
  ICT_delete(&bits);
  EXPECT_EQ(gro_open_depth(), 0);
}

// The images inside the GRO file open for reading come back as kernel images by their index,
// with the marks the flag chooses (the loader's modes: 1 neither, 2 copydot, 3 image mask, 0 the
// file's); an index the file does not hold, or no open file, gives none.
TEST_F(InternalImageFiles, InternalImagesOfTheOpenFileOpenAsKernelImages) {
  const std::string lp = P("in.lp"), ct = P("grey.ct"), outer = P("outer.ct");
  WriteLp(lp, RandomRows(3, 1, 4), 8, 30, 80, 254);
  WriteCt(ct, 0, 1, RandomRows(3, 3, 2), 3, 30, 30, 254);
  ICT_Image* bits = ICTIO_load_file(lp.c_str());
  ICT_Image* grey = ICTIO_load_file(ct.c_str());
  ASSERT_NE(bits, nullptr);
  ASSERT_NE(grey, nullptr);
  ASSERT_EQ(ct_lp_openw(outer.c_str(), 3, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 3);
  gro_set_header_key("LEVEL", 0);
  gro_set_header_key("COLORS", 1);
  const uint8_t row[3] = {1, 2, 3};
  ASSERT_EQ(ct_lp_write_line(row, 3), 0);
  int status = 0;
  ASSERT_EQ(ICTIO_write_container(bits, &status, nullptr), 1);
  ASSERT_EQ(ICTIO_write_container(grey, &status, nullptr), 1);
  ASSERT_EQ(ct_lp_close(), 0);

  EXPECT_EQ(IMG_open_internal(1, 0), nullptr);  // no file open
  int32_t width = 0, colours = 0;
  ASSERT_EQ(ct_lp_open(outer.c_str(), &width, &colours, 0), 2);
  for (int index : {0, 3, -1}) EXPECT_EQ(IMG_open_internal(index, 0), nullptr) << index;
  struct Case {
    int index, flag, bits, copydot, contone;
  };
  for (const Case& k : {Case{1, 0, 1, 0, 0}, Case{1, 2, 1, 1, 0}, Case{1, 3, 1, 0, 1}, Case{2, 0, 8, 0, 1},
                        Case{2, 1, 8, 0, 1}, Case{2, 2, 8, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << k.index << " " << k.flag);
    ICT_Image* image = IMG_open_internal(k.index, k.flag);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ICT_get_bits(image), k.bits);
    EXPECT_EQ(ICT_is_copydot(image), k.copydot);
    EXPECT_EQ(ICT_is_contone(image), k.contone);
    EXPECT_EQ(Pixels(image), Pixels(k.index == 1 ? bits : grey));
    ICT_delete(&image);
  }
  ASSERT_EQ(ct_lp_close(), 0);
  ICT_delete(&bits);
  ICT_delete(&grey);
  EXPECT_EQ(gro_open_depth(), 0);
}

}  // namespace

namespace {

// An image of two named inks saved with write options (its inks with their screens, extra data)
// comes back with its inks and pixels.
// A CT file with a mask plane loads with its colours as the file stores them: straight
// colours (FLAGS bit 9 clear) make an image of straight colours, premultiplied ones (bit 9 set)
// an image of premultiplied colours; either reads back the file's bytes in its own kind.
TEST_F(InternalImageFiles, MaskedCtFilesKeepTheirKindOfColours) {
  const int rows = 2, cols = 3;
  // Colours 200, 150, 100, 50 over masks 255, 128, 0 (planar: four colour planes, then the mask).
  std::vector<Bytes> file_rows(rows, Bytes(static_cast<size_t>(5 * cols)));
  const uint8_t colours[4] = {200, 150, 100, 50}, masks[3] = {255, 128, 0};
  for (Bytes& r : file_rows)
    for (int k = 0; k < cols; ++k) {
      for (int p = 0; p < 4; ++p) r[static_cast<size_t>(p * cols + k)] = colours[p];
      r[static_cast<size_t>(4 * cols + k)] = masks[k];
    }
  for (int premultiplied : {0, 1}) {
    SCOPED_TRACE(premultiplied);
    const std::string path = P("masked" + std::to_string(premultiplied) + ".ct");
    CTM_FILE* f = CTM_create(path.c_str(), rows, cols, 300, 400, 254, 0x14, 5);
    ASSERT_NE(f, nullptr);
    CTM_set_premultiplied(f, premultiplied);
    for (const Bytes& r : file_rows) ASSERT_NE(CTM_write_line(f, r.data()), nullptr);
    ASSERT_EQ(CTM_close_writer(f), 1);
    const Bytes header = FileBytes(path);
    ASSERT_EQ((header[9] & 0x02) != 0, premultiplied != 0);  // FLAGS bit 9
    ICT_Image* image = ICTIO_load_file(path.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ICT_is_premultiplied(image), premultiplied);
    ASSERT_EQ(ICT_get_planes(image), 5);
    for (int y = 0; y < rows; ++y)
      for (int p = 1; p <= 5; ++p) {
        Bytes line(static_cast<size_t>(cols));
        ASSERT_TRUE(ICT_get_byte_line(image, y, p, premultiplied, line.data()));
        for (int k = 0; k < cols; ++k)
          EXPECT_EQ(line[static_cast<size_t>(k)],
                    file_rows[static_cast<size_t>(y)][static_cast<size_t>((p - 1) * cols + k)])
              << "plane " << p << " column " << k;
      }
    ICT_delete(&image);
  }
}

TEST_F(InternalImageFiles, NamedInkImagesSaveWithTheirOptions) {
  INK* a = INK_create(nullptr, "Options Red");
  INK* b = INK_create(nullptr, "Options Blue");
  PTRA* inks = PTRA_new(2);
  PTRA_push(inks, a);
  PTRA_push(inks, b);
  ICT_Image* image = ICT_new(40, 60, 254, 4, 6, 1, 8, inks, 1, 0);
  PTRA_delete(&inks);
  INK_release(&a);
  INK_release(&b);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(ICT_get_planes(image), 2);
  const std::vector<Bytes> rows = RandomRows(4, 12, 31);
  for (int y = 0; y < 4; ++y) ASSERT_TRUE(ICT_put_byte_line(image, rows[static_cast<size_t>(y)].data(), y, 0, 0));
  ICTIO_OPTIONS options{};
  options.colour_table = 1;
  const char extra[] = "extra data";
  options.extra = extra;
  options.extra_size = sizeof extra;
  ASSERT_EQ(ICTIO_save_options(image, P("inks.ct").c_str(), &options), 1);
  ICT_Image* back = ICTIO_load_file(P("inks.ct").c_str());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(ICT_get_ink_count(back), 2);
  EXPECT_STREQ(ICT_get_ink(back, 0)->name, "Options Red");
  EXPECT_STREQ(ICT_get_ink(back, 1)->name, "Options Blue");
  EXPECT_EQ(Pixels(back), Pixels(image));
  EXPECT_EQ(ICTIO_save_resolution(back, P("again.ct").c_str(), 300.0), 1);
  ICT_delete(&back);
  ICT_delete(&image);
}

}  // namespace
