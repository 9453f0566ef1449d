// CMYK TIFF files made by libtiff, placed through the acquisition bridge, load as CT previews at
// the sizes of their cases (qualities 3 to 5, the 72 and 150 ppi caps), each pixel the kernel's
// colour conversion of libtiff's pixel at the nearest-neighbour sample.
#include <gtest/gtest.h>
#include <tiff/tiff_acq.h>

#include <filesystem>

#include "acqv3/acqv3_proxy.h"
#include "compositing/ict.h"
#include "document/settings.h"
#include "geometry/groct.h"
#include "libgro/ctmgr.h"
#include "colour_process_util.h"
#include "kernel_test_util.h"
#include "tiff_test_util.h"
#include "tools/cocosfm.h"

using namespace tifftest;

namespace {

// These tests write a TIFF, decode it once with libtiff as the reference and once through the
// kernel, and compare the two byte by byte. The fixture starts the TIFF module and the acquisition
// bridge with an empty cache, then opens a kernel on a copy of the colour data under the test's
// own folder. Both the image files and that copy live in the folder, so it must outlast the kernel
// and goes when the kernel is closed.
class ForeignPreview : public KernelTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
    ACQV3_init();
    ACQV3_clean_cache();
    folder = std::filesystem::path(TmpDir()) / "groct_foreign";
    if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
    const std::string root = CopyTestColourData(folder);
    InstallColourProcesses(root);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    COCOSFM_reset_for_tests();
    IO_set_image_memory_base(1LL << 30);
  }
  void TearDown() override {
    IO_set_image_memory_base(0);
    // GoogleTest runs TearDown even when SetUp skipped. Without the profiles no kernel was opened,
    // so the same condition is asked again before closing one.
    if (Peers()) CloseKernelAndRemove(folder);
  }
  std::filesystem::path folder;
};

TEST_F(ForeignPreview, CmykTiffsLoadAsNearestNeighbourPreviews) {
  // 700 x 500 pixels at 300 ppi: 2.33 x 1.67 inches.
  const Image img = MakeImage(700, 500, 4, 8, 5, 3);
  const std::string path = (folder / "cmyk.tif").string();
  ASSERT_TRUE(WriteTiff(path, img, 16));
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  struct Case {
    int quality, rows, columns;
  };
  // At 72 ppi, 500 rows of a 300 ppi image become 500 * 72 / 300 = 120 and 700 columns become 168.
  // At 150 ppi they halve to 250 and 350, and quality 5 keeps every pixel.
  for (const Case c : {Case{3, 120, 168}, Case{4, 250, 350}, Case{5, 500, 700}}) {
    ICT_Image* image = nullptr;
    int rows = 0, columns = 0, samples = 0, bits = 0, image_class = 0;
    ASSERT_EQ(GROCT_ct_to_image(nullptr, path.c_str(), 0, &image, c.quality, 0, &rows, &columns, &samples, &bits,
                                &image_class),
              1)
        << c.quality;
    EXPECT_EQ(rows, c.rows) << c.quality;
    EXPECT_EQ(columns, c.columns) << c.quality;
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(image_class, GROCT_CLASS_COLOUR);
    std::vector<std::vector<std::uint8_t>> planes(4, std::vector<std::uint8_t>(static_cast<std::size_t>(columns)));
    for (int y = 0; y < rows; ++y) {
      for (int p = 0; p < 4; ++p)
        ASSERT_TRUE(ICT_get_byte_line(image, y, p + 1, 1, planes[static_cast<std::size_t>(p)].data()));
      // The division rounds down: with 120 rows, y = 1 samples source row 4 and y = 119 row 495,
      // so the index stays below 500.
      const std::uint32_t sy = static_cast<std::uint32_t>(static_cast<std::int64_t>(y) * 500 / rows);
      std::vector<std::uint32_t> cmyk(static_cast<std::size_t>(columns)),
          rgb(static_cast<std::size_t>(columns), 0xFFFFFFFFu);
      for (int x = 0; x < columns; ++x) {
        const std::uint32_t sx = static_cast<std::uint32_t>(static_cast<std::int64_t>(x) * 700 / columns);
        const std::uint8_t* px = ref.rows.data() + (std::size_t{sy} * 700 + sx) * 4;
        // Cyan goes in the lowest byte and black in the highest. Black is cast before its shift
        // because a value of 128 or more, moved up 24 bits, does not fit a signed int.
        cmyk[static_cast<std::size_t>(x)] = px[0] | px[1] << 8 | px[2] << 16 | static_cast<std::uint32_t>(px[3]) << 24;
      }
      ASSERT_EQ(COCOSFM_cmyk_to_rgb(cmyk.data(), rgb.data(), columns, 1), 1);
      for (int x = 0; x < columns; ++x) {
        const std::uint32_t v = rgb[static_cast<std::size_t>(x)];
        ASSERT_EQ(planes[0][static_cast<std::size_t>(x)], (v >> 16) & 255) << c.quality << " " << y << "," << x;
        ASSERT_EQ(planes[1][static_cast<std::size_t>(x)], (v >> 8) & 255);
        ASSERT_EQ(planes[2][static_cast<std::size_t>(x)], v & 255);
        ASSERT_EQ(planes[3][static_cast<std::size_t>(x)], 255);
      }
    }
    ICT_delete(&image);
  }
}

}  // namespace

namespace {

// Rows skipped by the CT file manager are pulled through the pipe: the next row read is the
// file's row after them.
TEST_F(ForeignPreview, SkippedRowsArePulledThroughThePipe) {
  const Image img = MakeImage(31, 17, 4, 8, 5, 8);
  const std::string path = (folder / "skip.tif").string();
  ASSERT_TRUE(WriteTiff(path, img, 4));
  Image ref;
  ASSERT_TRUE(ReadWithLibtiff(path, ref));
  CTM_FILE* f = CTM_open(path.c_str());
  ASSERT_NE(f, nullptr);
  // With one row read after each skip, the rows compared are 0, 4, 6 and 13, all within the 17 of
  // the file.
  for (const int skip : {0, 3, 1, 6}) {
    CTM_skip_lines(f, skip);
    // The row number is taken after the skip and before the read, so it names the row about to be
    // delivered.
    const int y = f->row_no;
    const std::uint8_t* row = CTM_read_row(f);
    ASSERT_NE(row, nullptr) << y;
    // The bridge's row is planar, 31 bytes for each ink in turn, while libtiff's is interleaved by
    // pixel, hence the two index formulas.
    for (int x = 0; x < 31; ++x)
      for (int p = 0; p < 4; ++p)
        ASSERT_EQ(row[p * 31 + x], ref.rows[(static_cast<std::size_t>(y) * 31 + x) * 4 + p]) << y << "," << x;
  }
  CTM_close(&f);
}

}  // namespace
