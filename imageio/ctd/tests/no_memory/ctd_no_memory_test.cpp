// Tile reads when memory runs out: the status says memory was exhausted (-4), whichever buffer
// of the read could not be had, and nothing is thrown to the caller. The program replaces the
// allocator so that one size of request fails.
#include "../../../tests/refusing_allocator.h"

#include "ctd/ctd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "reuse/fdb.h"
#include "../ctd_test_writer.h"

namespace {

using namespace ctdtest;

TEST(CtdNoMemory, EveryBufferOfATileReadReportsMemory) {
  // 22 rows, 41 columns, tiles of 8 rows, three channels.
  Written w = Write(22, 41, 8, 3, 11);
  FDB_FILE* f = OpenBytes("nomem.ctd", w.file);
  ASSERT_NE(f, nullptr);
  ctd_file* ctd = ctd_open(f);
  ASSERT_NE(ctd, nullptr) << ctd_status();
  std::vector<std::uint8_t> quarter(ctd_tile_bytes(ctd, 0, 2, false)), half(ctd_tile_bytes(ctd, 0, 1, false)),
      full(ctd_tile_bytes(ctd, 0, 0, false));
  ASSERT_EQ(ctd_read_tile(ctd, 0, 2, quarter.data(), nullptr), 0);
  ASSERT_EQ(ctd_read_tile(ctd, 0, 1, half.data(), quarter.data()), 0);
  // The quarter-size data of the first tile: three planes of 2 x 11 samples, each padded to a
  // block.
  {
    const qxtest::Refused refused(3 * 512, true);
    EXPECT_EQ(ctd_read_tile(ctd, 0, 2, quarter.data(), nullptr), CTD_ERR_MEMORY);
    EXPECT_EQ(ctd_status(), CTD_ERR_MEMORY);
  }
  // The full-size pixels before they are written out: 8 rows of 41 x 3 bytes padded to 124.
  {
    const qxtest::Refused refused(8 * 124, true);
    int result = 0;
    EXPECT_NO_THROW(result = ctd_read_tile(ctd, 0, 0, full.data(), half.data()));
    EXPECT_EQ(result, CTD_ERR_MEMORY);
  }
  // With memory again the same reads succeed and give the writer's pixels.
  ASSERT_EQ(ctd_read_tile(ctd, 0, 2, quarter.data(), nullptr), 0);
  EXPECT_EQ(quarter, w.expected[2][0]);
  ASSERT_EQ(ctd_read_tile(ctd, 0, 0, full.data(), half.data()), 0);
  EXPECT_EQ(full, w.expected[0][0]);
  ctd_close(ctd);
  fdb_close(f);
  std::filesystem::remove(TmpDir() + "/nomem.ctd");
}

// The copy of the directory made while opening: memory exhausted is reported as such, nothing
// is thrown, and the same file opens once memory is there again.
TEST(CtdNoMemory, OpeningWithoutMemoryForTheDirectory) {
  Written w = Write(22, 41, 8, 3, 11);
  FDB_FILE* f = OpenBytes("nomemdir.ctd", w.file);
  ASSERT_NE(f, nullptr);
  {
    // One directory entry of 32 bytes.
    const qxtest::Refused refused(32, true);
    ctd_file* ctd = nullptr;
    EXPECT_NO_THROW(ctd = ctd_open(f));
    EXPECT_EQ(ctd, nullptr);
    EXPECT_EQ(ctd_status(), CTD_ERR_MEMORY);
    ctd_close(ctd);
  }
  ctd_file* ctd = ctd_open(f);
  ASSERT_NE(ctd, nullptr) << ctd_status();
  EXPECT_EQ(ctd_status(), 0);
  ctd_close(ctd);
  fdb_close(f);
  std::filesystem::remove(TmpDir() + "/nomemdir.ctd");
}

}  // namespace
