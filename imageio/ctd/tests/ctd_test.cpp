// The tiled CT library on files written here: a writer that lays out the header, directory,
// tile index and the three reductions of every tile (quarter size raw, half and full size as
// Huffman-coded symbols under the tree of the tile's frequencies), checked against the
// reconstruction the symbols describe; damaged files give a status, never a read outside.
#include "ctd/ctd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "reuse/fdb.h"
#include "reuse/reuse_msg.h"
#include "ctd_test_writer.h"

namespace {

using namespace ctdtest;

namespace {
std::vector<std::string> g_logged;
int KeepLine(const char* line) {
  g_logged.emplace_back(line);
  return 1;
}
}  // namespace

// A reduction other than 0, 1 or 2 is reported through the C base library's message callback
// and read as full size.
TEST(Ctd, UnknownReductionIsFullSize) {
  Written w = Write(22, 41, 8, 1, 3);
  FDB_FILE* f = OpenBytes("reduc.ctd", w.file);
  ASSERT_NE(f, nullptr);
  ctd_file* ctd = ctd_open(f);
  ASSERT_NE(ctd, nullptr);
  for (int reduction : {3, -1}) {
    std::uint32_t rows = 0, columns = 0;
    g_logged.clear();
    const msg_callback_fn old = msg_set_callback(&KeepLine);
    EXPECT_EQ(ctd_get_size(ctd, reduction, &rows, &columns, nullptr, nullptr, nullptr, nullptr), 0);
    msg_set_callback(old);
    EXPECT_EQ(rows, 22u);
    EXPECT_EQ(columns, 41u);
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0], "reduc must be 0,1 or 2, 0 for 150 ppi, ...\n");
  }
  ctd_close(ctd);
  fdb_close(f);
}

TEST(Ctd, EveryReductionOfEveryTile) {
  for (int channels : {3, 1}) {
    Written w = Write(22, 41, 8, channels, 7u + static_cast<unsigned>(channels));
    FDB_FILE* f = OpenBytes("tiles.ctd", w.file);
    ASSERT_NE(f, nullptr);
    ctd_file* ctd = ctd_open(f);
    ASSERT_NE(ctd, nullptr) << ctd_status();
    std::uint32_t rows, columns, tileRows, resolution;
    std::int32_t tiles;
    int flag;
    ASSERT_EQ(ctd_get_size(ctd, 1, &rows, &columns, &tiles, &tileRows, &resolution, &flag), 0);
    EXPECT_EQ(rows, 11u);
    EXPECT_EQ(columns, 21u);
    EXPECT_EQ(tiles, 3);
    EXPECT_EQ(tileRows, 4u);
    EXPECT_EQ(resolution, 150u);
    EXPECT_EQ(flag, channels == 3 ? 1 : 0);
    for (int t = 0; t < tiles; ++t) {
      std::vector<std::uint8_t> quarter(ctd_tile_bytes(ctd, t, 2, false)), half(ctd_tile_bytes(ctd, t, 1, false)),
          full(ctd_tile_bytes(ctd, t, 0, false));
      ASSERT_EQ(ctd_read_tile(ctd, t, 2, quarter.data(), nullptr), 0);
      EXPECT_EQ(quarter, w.expected[2][static_cast<std::size_t>(t)]) << t;
      ASSERT_EQ(ctd_read_tile(ctd, t, 1, half.data(), quarter.data()), 0);
      EXPECT_EQ(half, w.expected[1][static_cast<std::size_t>(t)]) << t;
      ASSERT_EQ(ctd_read_tile(ctd, t, 0, full.data(), half.data()), 0);
      EXPECT_EQ(full, w.expected[0][static_cast<std::size_t>(t)]) << t;
      std::vector<std::uint8_t> converted(ctd_tile_bytes(ctd, t, 0, true));
      ASSERT_EQ(ctd_read_tile_converted(ctd, t, 0, converted.data(), half.data()), 0);
      if (channels == 1) {
        EXPECT_EQ(converted[5], 255 - full[5]);
      }
    }
    EXPECT_EQ(ctd_read_tile(ctd, 3, 2, nullptr, nullptr), CTD_ERR_TILE_INDEX);
    std::vector<std::uint8_t> any(4096);
    EXPECT_EQ(ctd_read_tile(ctd, 0, 1, any.data(), nullptr), CTD_ERR_NO_SMALLER);
    EXPECT_EQ(ctd_read_tile(ctd, 0, 3, any.data(), nullptr), CTD_ERR_REDUCTION);
    ctd_close(ctd);
    fdb_close(f);
  }
}

// The names the image modules read a file by: the bands of every reduction as the tile reader
// gives them, each outcome in the status.
TEST(Ctd, DatabaseNamesReadEveryBand) {
  Written w = Write(22, 41, 8, 3, 5);
  FDB_FILE* f = OpenBytes("db.ctd", w.file);
  ASSERT_NE(f, nullptr);
  ctd_file* ctd = ctd_db_open(f);
  ASSERT_NE(ctd, nullptr) << ctd_status();
  std::uint32_t rows = 0, columns = 0, bandRows = 0, resolution = 0;
  std::int32_t bands = 0;
  int colour = -1;
  ASSERT_EQ(ctd_db_get_info(ctd, 2, &rows, &columns, &bands, &bandRows, &resolution, &colour), 0);
  EXPECT_EQ(rows, 6u);
  EXPECT_EQ(columns, 11u);
  EXPECT_EQ(bands, 3);
  EXPECT_EQ(bandRows, 2u);
  EXPECT_EQ(colour, 1);
  for (int b = 0; b < bands; ++b) {
    std::vector<std::uint8_t> quarter(ctd_tile_bytes(ctd, b, 2, false)), half(ctd_tile_bytes(ctd, b, 1, false)),
        full(ctd_tile_bytes(ctd, b, 0, false));
    ctd_db_read_band(ctd, b, 2, quarter.data(), nullptr);
    EXPECT_EQ(ctd_status(), 0);
    ctd_db_read_band(ctd, b, 1, half.data(), quarter.data());
    ctd_db_read_band(ctd, b, 0, full.data(), half.data());
    EXPECT_EQ(ctd_status(), 0);
    EXPECT_EQ(quarter, w.expected[2][static_cast<std::size_t>(b)]) << b;
    EXPECT_EQ(half, w.expected[1][static_cast<std::size_t>(b)]) << b;
    EXPECT_EQ(full, w.expected[0][static_cast<std::size_t>(b)]) << b;
  }
  std::vector<std::uint8_t> spare(ctd_tile_bytes(ctd, 0, 2, false));
  ctd_db_read_band(ctd, bands, 2, spare.data(), nullptr);
  EXPECT_EQ(ctd_status(), CTD_ERR_TILE_INDEX);
  ctd_db_close(ctd);
  fdb_close(f);
}

// Every operation leaves its status in the file layer's status too, over what the layer's own
// reads left there: a code of the library after a failure, 0 after a success.
TEST(Ctd, StatusIsLeftInTheFileLayersStatus) {
  Written w = Write(22, 41, 8, 3, 3);
  std::vector<std::uint8_t> notCt = w.file;
  notCt[0] = 'X';
  FDB_FILE* bad = OpenBytes("status-bad.ctd", notCt);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(ctd_open(bad), nullptr);
  EXPECT_EQ(fdb_status(), CTD_ERR_NOT_CT);
  fdb_close(bad);
  FDB_FILE* f = OpenBytes("status.ctd", w.file);
  ASSERT_NE(f, nullptr);
  ctd_file* ctd = ctd_open(f);
  ASSERT_NE(ctd, nullptr);
  EXPECT_EQ(fdb_status(), 0);
  std::int32_t tiles = 0;
  ASSERT_EQ(ctd_get_size(ctd, 2, nullptr, nullptr, &tiles, nullptr, nullptr, nullptr), 0);
  std::vector<std::uint8_t> quarter(ctd_tile_bytes(ctd, 0, 2, false));
  EXPECT_EQ(ctd_read_tile(ctd, tiles, 2, quarter.data(), nullptr), CTD_ERR_TILE_INDEX);
  EXPECT_EQ(fdb_status(), CTD_ERR_TILE_INDEX);
  EXPECT_EQ(ctd_read_tile(ctd, 0, 1, quarter.data(), nullptr), CTD_ERR_NO_SMALLER);
  EXPECT_EQ(fdb_status(), CTD_ERR_NO_SMALLER);
  EXPECT_EQ(ctd_read_tile(ctd, 0, 2, quarter.data(), nullptr), 0);
  EXPECT_EQ(fdb_status(), 0);
  EXPECT_EQ(ctd_get_size(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), CTD_ERR_NO_HANDLE);
  EXPECT_EQ(fdb_status(), CTD_ERR_NO_HANDLE);
  ctd_close(ctd);
  fdb_close(f);
  std::filesystem::remove(TmpDir() + "/status-bad.ctd");
  std::filesystem::remove(TmpDir() + "/status.ctd");
}

TEST(Ctd, DamagedFiles) {
  Written w = Write(30, 50, 7, 3, 3);
  auto status = [&](std::vector<std::uint8_t> bytes) {
    FDB_FILE* f = OpenBytes("bad.ctd", bytes);
    ctd_file* ctd = ctd_open(f);
    const int s = ctd ? 0 : ctd_status();
    if (ctd) ctd_close(ctd);
    fdb_close(f);
    return s;
  };
  std::vector<std::uint8_t> f = w.file;
  f[0] = 'X';
  EXPECT_EQ(status(f), CTD_ERR_NOT_CT);
  f = w.file;
  Put32(f, 1024 + 44, 0x7FFFFFFF);  // a tile count whose index cannot be in the file
  EXPECT_EQ(status(f), CTD_ERR_NO_TILED_IMAGE);
  f = w.file;
  Put32(f, 512 * 3, 17);  // more symbols than frequency slots
  EXPECT_EQ(status(f), CTD_ERR_NO_TILED_IMAGE);
  f = w.file;
  Put16(f, 512 + 2, 0);  // no tiled image entry
  EXPECT_EQ(status(f), CTD_ERR_NO_TILED_IMAGE);
  EXPECT_EQ(status({}), CTD_ERR_MAIN_HEADER);
  // A tile record whose data pass the end of the file.
  f = w.file;
  Put32(f, 512 * 3 + 8 + 8, 0x00FFFFFF);
  {
    FDB_FILE* file = OpenBytes("record.ctd", f);
    ctd_file* ctd = ctd_open(file);
    ASSERT_NE(ctd, nullptr);
    std::vector<std::uint8_t> a(ctd_tile_bytes(ctd, 0, 2, false)), b(ctd_tile_bytes(ctd, 0, 0, false));
    // The whole record is checked before any of its data are read.
    EXPECT_EQ(ctd_read_tile(ctd, 0, 2, a.data(), nullptr), CTD_ERR_TILE_DATA);
    EXPECT_EQ(ctd_read_tile(ctd, 0, 0, b.data(), a.data()), CTD_ERR_TILE_DATA);
    // The next tile, whose quarter-size data start there, fails too; the last one reads.
    EXPECT_EQ(ctd_read_tile(ctd, 1, 2, a.data(), nullptr), CTD_ERR_TILE_DATA);
    ctd_close(ctd);
    fdb_close(file);
  }
  // Truncations and changed bytes: a status or tiles, nothing else.
  unsigned state = 5;
  for (int variant = 0; variant < 200; ++variant) {
    std::vector<std::uint8_t> bad = w.file;
    if (variant < 100) {
      bad.resize(w.file.size() * static_cast<std::size_t>(variant) / 100);
    } else {
      for (int k = 0; k < 1 + variant % 4; ++k) {
        state = state * 1103515245u + 12345u;
        bad[(state >> 8) % bad.size()] = static_cast<std::uint8_t>(state >> 2);
      }
    }
    FDB_FILE* file = OpenBytes("mutated.ctd", bad);
    ctd_file* ctd = ctd_open(file);
    if (ctd) {
      std::int32_t tiles = 0;
      ctd_get_size(ctd, 0, nullptr, nullptr, &tiles, nullptr, nullptr, nullptr);
      for (int t = 0; t < tiles && t < 8; ++t) {
        std::vector<std::uint8_t> q(ctd_tile_bytes(ctd, t, 2, false)), h(ctd_tile_bytes(ctd, t, 1, false)),
            full(ctd_tile_bytes(ctd, t, 0, true));
        if (q.empty() || h.empty() || full.empty()) continue;
        if (ctd_read_tile(ctd, t, 2, q.data(), nullptr) == 0 && ctd_read_tile(ctd, t, 1, h.data(), q.data()) == 0)
          ctd_read_tile_converted(ctd, t, 0, full.data(), h.data());
      }
      ctd_close(ctd);
    }
    fdb_close(file);
  }
}

}  // namespace
