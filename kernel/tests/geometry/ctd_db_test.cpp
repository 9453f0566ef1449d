// CT resolution levels: every reduction of grey and RGB tiled files loads as the tiled writer
// built it (strides of rows padded to 4 bytes), the quarter reduction's resolution sets the
// floor of the reduction loaded, the two conversions follow their rules pixel by pixel, and
// damaged files (cut, or sizes the file cannot hold) give null before any allocation.
#include "geometry/ctd_db.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "raster_test_util.h"
#include "reuse/fdb.h"

namespace {

class CtdLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    folder =
        std::string(QX_TEST_TMP_DIR) + "/ctd_db_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // The level image of the file bytes, or null.
  CTDDB_IMAGE* Load(const Bytes& bytes, int reduction) {
    const std::string path = folder + "/f" + std::to_string(count++) + ".ct";
    PutFileBytes(path, bytes);
    FDB_FILE* f = fdb_open_read("SEQUENTIAL", path.c_str(), nullptr, nullptr);
    EXPECT_NE(f, nullptr);
    CTDDB_IMAGE* image = nullptr;
    try {
      image = CTDDB_load(f, reduction);
    } catch (...) {
      fdb_close(f);
      throw;
    }
    fdb_close(f);
    return image;
  }
  static Bytes Rows(const CTDDB_IMAGE* i) {
    return Bytes(i->pixels, i->pixels + static_cast<size_t>(i->stride) * static_cast<size_t>(i->lines));
  }
  std::string folder;
  int count = 0;
};

TEST_F(CtdLevels, EveryReductionLoadsAsWritten) {
  struct Case {
    uint32_t rows, cols, tile;
    int channels;
  };
  for (const Case c : {Case{24, 5, 8, 3}, Case{24, 5, 8, 1}, Case{37, 19, 12, 3}, Case{40, 33, 16, 1}}) {
    const ctdtest::Written w = ctdtest::Write(c.rows, c.cols, c.tile, c.channels, c.rows * 7 + c.cols);
    for (int r = 0; r <= 2; ++r) {
      CTDDB_IMAGE* image = Load(w.file, r);
      ASSERT_NE(image, nullptr) << c.rows << "x" << c.cols << " r" << r;
      const int d = 1 << r;
      const int width = static_cast<int>((c.cols + d - 1) / d), lines = static_cast<int>((c.rows + d - 1) / d);
      EXPECT_EQ(image->width, width);
      EXPECT_EQ(image->lines, lines);
      EXPECT_EQ(image->stride, (c.channels * width + 3) / 4 * 4);
      EXPECT_EQ(image->format, c.channels == 3 ? CTDDB_RGB : CTDDB_GREY);
      EXPECT_EQ(image->resolution, 300 / d);
      const Bytes expected = ExpectedLevel(w, r);
      Bytes got = Rows(image);
      ASSERT_LE(got.size(), expected.size());
      EXPECT_EQ(got, Bytes(expected.begin(), expected.begin() + static_cast<long>(got.size())));
      CTDDB_free(&image);
      EXPECT_EQ(image, nullptr);
    }
  }
  // An RGB image 5 pixels wide has a stride of 16 bytes, a grey one 8.
  CTDDB_IMAGE* rgb = Load(ctdtest::Write(8, 5, 8, 3, 1).file, 0);
  CTDDB_IMAGE* grey = Load(ctdtest::Write(8, 5, 8, 1, 1).file, 0);
  ASSERT_TRUE(rgb && grey);
  EXPECT_EQ(rgb->stride, 16);
  EXPECT_EQ(grey->stride, 8);
  CTDDB_free(&rgb);
  CTDDB_free(&grey);
}

uint32_t Le32Of(const Bytes& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

// The file stores its image at a low resolution: the library reports it at two (50 to 99 ppi)
// or four times (below 50) its stored sizes, so the data are those of the larger image.
Bytes LowResolution(const ctdtest::Written& w, uint32_t rows, uint32_t cols, uint32_t tile, uint32_t ppi) {
  Bytes f = w.file;
  const size_t h = 1024;
  Put32At(f, h + 16, ppi);
  Put32At(f, h + 24, rows);
  Put32At(f, h + 32, rows);
  Put32At(f, h + 36, cols);
  const uint32_t tiles = Le32Of(f, h + 44);
  for (uint32_t b = 0; b < tiles / 6 + 1; ++b) Put32At(f, 512 * (3 + b) + 4, tile);
  return f;
}

TEST_F(CtdLevels, TheQuarterResolutionSetsTheFloor) {
  // Stored at 80 ppi: reported at twice the sizes, quarter resolution 20: reduction 0 loads 1.
  const ctdtest::Written two = ctdtest::Write(32, 24, 16, 3, 5);
  CTDDB_IMAGE* image = Load(LowResolution(two, 16, 12, 8, 80), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->resolution, 40);
  EXPECT_EQ(image->width, 12);
  EXPECT_EQ(Rows(image), ExpectedLevel(two, 1));
  CTDDB_free(&image);
  // Stored at 48 ppi: four times, quarter resolution 12: reduction 2 whatever was asked.
  const ctdtest::Written four = ctdtest::Write(32, 24, 16, 1, 6);
  for (int r : {0, 1, 2}) {
    image = Load(LowResolution(four, 8, 6, 4, 48), r);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->resolution, 12);
    EXPECT_EQ(Rows(image), ExpectedLevel(four, 2));
    CTDDB_free(&image);
  }
}

TEST_F(CtdLevels, ConversionsFollowTheirRules) {
  const ctdtest::Written w = ctdtest::Write(12, 7, 12, 3, 9);
  CTDDB_IMAGE* a = Load(w.file, 0);
  CTDDB_IMAGE* b = Load(w.file, 0);
  ASSERT_TRUE(a && b);
  const Bytes rgb = Rows(a);
  const int stride = a->stride;
  // Make one pixel white so that it turns transparent.
  a->pixels[3] = a->pixels[4] = a->pixels[5] = 255;
  Bytes withWhite = Rows(a);
  CTDDB_to_32bit(a);
  EXPECT_EQ(a->format, CTDDB_32BIT);
  EXPECT_EQ(a->stride, 4 * 7);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 7; ++x) {
      const uint8_t* p = withWhite.data() + y * stride + 3 * x;
      const uint32_t want =
          p[0] == 255 && p[1] == 255 && p[2] == 255 ? 0u : 0xFF000000u + p[0] * 65536u + p[1] * 256u + p[2];
      uint32_t got;
      std::memcpy(&got, a->pixels + 4 * (y * 7 + x), 4);
      EXPECT_EQ(got, want) << y << "," << x;
    }
  EXPECT_EQ(reinterpret_cast<uint32_t*>(a->pixels)[1], 0u);
  CTDDB_to_32bit(a);  // already 32-bit: nothing changes
  EXPECT_EQ(a->stride, 28);
  // Inverted grey keeps the inverted red channel only.
  CTDDB_to_inverted_grey(b);
  EXPECT_EQ(b->format, CTDDB_INVERTED_GREY);
  EXPECT_EQ(b->stride, 7);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(b->pixels[y * 7 + x], 255 - rgb[static_cast<size_t>(y * stride + 3 * x)]);
  CTDDB_free(&a);
  CTDDB_free(&b);
  // Grey: white stays opaque white.
  const ctdtest::Written g = ctdtest::Write(4, 4, 4, 1, 2);
  CTDDB_IMAGE* grey = Load(g.file, 0);
  ASSERT_NE(grey, nullptr);
  grey->pixels[0] = 255;
  grey->pixels[1] = 0;
  CTDDB_to_32bit(grey);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(grey->pixels)[0], 0xFFFFFFFFu);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(grey->pixels)[1], 0xFF000000u);
  CTDDB_free(&grey);
}

TEST_F(CtdLevels, DamagedFilesGiveNullOr4397) {
  const ctdtest::Written w = ctdtest::Write(24, 16, 8, 3, 3);
  // Not a tiled CT file, a cut header, a cut tile.
  EXPECT_EQ(Load(Bytes(600, 7), 0), nullptr);
  EXPECT_EQ(Load(Bytes(w.file.begin(), w.file.begin() + 700), 0), nullptr);
  EXPECT_EQ(Load(Bytes(w.file.begin(), w.file.end() - 1024), 0), nullptr);
  // A width the file cannot hold is refused before anything is allocated.
  Bytes wide = w.file;
  Put32At(wide, 1024 + 36, 0x7FFFFFF0u);
  EXPECT_EQ(Load(wide, 0), nullptr);
  Put32At(wide, 1024 + 36, 100000);
  EXPECT_EQ(Load(wide, 2), nullptr);
}

}  // namespace
