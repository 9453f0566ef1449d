// Edge cases of the tiled CT library on files its test writer makes and this test alters: a
// directory entry of another kind before the tiled image's, a low resolution, the sizes of a
// reduction, and the conversion of reconstructed pixels.
#include "ctd/ctd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "reuse/fdb.h"
#include "ctd_test_writer.h"

namespace {

using namespace ctdtest;

// Opens the bytes, runs the check on the handle, and closes and removes everything again.
template <class Check>
void WithFile(const std::string& name, const std::vector<std::uint8_t>& bytes, Check check) {
  FDB_FILE* f = OpenBytes(name, bytes);
  ASSERT_NE(f, nullptr);
  ctd_file* ctd = ctd_open(f);
  check(ctd);
  if (ctd) ctd_close(ctd);
  fdb_close(f);
  std::filesystem::remove(TmpDir() + "/" + name);
}

TEST(CtdEdgeCases, AnEntryOfAnotherKindIsPassedOver) {
  Written w = Write(22, 41, 8, 3, 4);
  // Two entries: the writer's "J1" entry second, and first one whose u16 at 0 is not 0 and
  // whose offset points at the directory itself (no tiled image there).
  Put16(w.file, 12, 2);
  for (int k = 0; k < 32; ++k)
    w.file[512 + 32 + static_cast<std::size_t>(k)] = w.file[512 + static_cast<std::size_t>(k)];
  Put16(w.file, 512, 1);
  Put32(w.file, 512 + 12, 0);
  WithFile("entries.ctd", w.file, [](ctd_file* ctd) {
    ASSERT_NE(ctd, nullptr) << ctd_status();
    std::int32_t tiles = 0;
    ASSERT_EQ(ctd_get_size(ctd, 0, nullptr, nullptr, &tiles, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tiles, 3);
  });
  // The same entry with 0 at 0 is the first "J1" entry and is taken: no tiled image there.
  Put16(w.file, 512, 0);
  WithFile("entries0.ctd", w.file, [](ctd_file* ctd) {
    EXPECT_EQ(ctd, nullptr);
    EXPECT_EQ(ctd_status(), CTD_ERR_NO_TILED_IMAGE);
  });
}

TEST(CtdEdgeCases, LowResolutionsAndReducedSizes) {
  // 37 units per inch over a vertical size of the rows: 37 pixels per inch, below 50, so rows,
  // columns and the tile height count four times.
  Written w = Write(22, 9, 8, 1, 6);
  Put32(w.file, 1024 + 16, 37);
  WithFile("low.ctd", w.file, [](ctd_file* ctd) {
    ASSERT_NE(ctd, nullptr) << ctd_status();
    std::uint32_t rows = 0, columns = 0, tileRows = 0, resolution = 0;
    ASSERT_EQ(ctd_get_size(ctd, 0, &rows, &columns, nullptr, &tileRows, &resolution, nullptr), 0);
    EXPECT_EQ(rows, 88u);
    EXPECT_EQ(columns, 36u);
    EXPECT_EQ(tileRows, 32u);
    EXPECT_EQ(resolution, 37u);
  });
  // At the stored resolution (300), 9 columns at reduction 2 are 3.
  Written v = Write(22, 9, 8, 1, 6);
  WithFile("nine.ctd", v.file, [](ctd_file* ctd) {
    ASSERT_NE(ctd, nullptr) << ctd_status();
    std::uint32_t columns = 0, rows = 0;
    ASSERT_EQ(ctd_get_size(ctd, 2, &rows, &columns, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(columns, 3u);
    EXPECT_EQ(rows, 6u);
  });
}

TEST(CtdEdgeCases, ConvertedPixels) {
  // The first four quarter-size pixels of tile 0 set to (0, 0, 0), (0, 0, 1), (255, 255, 255)
  // and (100, 100, 100) in pixel order; pixel channel 0 is plane 2. The quarter-size planes of
  // tile 0 start at block 4 (after the header block 2 and one index block), one block each.
  Written w = Write(22, 41, 8, 3, 8);
  const std::uint8_t pixels[4][3] = {{0, 0, 0}, {0, 0, 1}, {255, 255, 255}, {100, 100, 100}};
  for (int i = 0; i < 4; ++i)
    for (int ch = 0; ch < 3; ++ch)
      w.file[2048 + 512 * static_cast<std::size_t>(2 - ch) + static_cast<std::size_t>(i)] = pixels[i][ch];
  WithFile("convert.ctd", w.file, [&](ctd_file* ctd) {
    ASSERT_NE(ctd, nullptr) << ctd_status();
    std::vector<std::uint8_t> plain(ctd_tile_bytes(ctd, 0, 2, false)), out(ctd_tile_bytes(ctd, 0, 2, true));
    ASSERT_EQ(ctd_read_tile(ctd, 0, 2, plain.data(), nullptr), 0);
    for (int i = 0; i < 4; ++i)
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_EQ(plain[3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(ch)], pixels[i][ch]);
    ASSERT_EQ(ctd_read_tile_converted(ctd, 0, 2, out.data(), nullptr), 0);
    const std::vector<std::uint8_t> expected = {0, 0, 0, 255, 255, 255, 253, 0, 0, 0, 0, 0, 145, 115, 126, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 16), expected);
  });
}

}  // namespace
