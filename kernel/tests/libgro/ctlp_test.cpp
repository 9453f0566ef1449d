// The CT/LP file library: golden records of the file layout, the slots, modes and options,
// transfer tables, row offsets, damaged and extreme headers, and images decoded by libtiff
// written as CT and LP, read back and written again as TIFFs that ImageMagick compares equal.
#include "libgro/ctlp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libgro/ctlp_lines.h"
#include "libgro/gro_ctable.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_spottable.h"
#include "libgro/grofio.h"
#include "vuro/control_baseclass.h"
#include "kernel_test_util.h"
#include "libgro/gro_test_util.h"

namespace {

uint32_t Long(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

class CtLp : public KernelTest {
 protected:
  void SetUp() override {
    Silence();
    char name[] = "/tmp/ctlp_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    while (gro_open_depth() > 0) ct_lp_close();
    Shell("rm -rf " + folder);
  }
  std::string Path(const std::string& name) { return folder + "/" + name; }

  // Writes a CT of the level from rows given in the layout of the interleave.
  void WriteCT(const std::string& path, int level, int planes, int w, int h, const Bytes& data, int interleave) {
    ASSERT_EQ(ct_lp_openw(path.c_str(), w, 8, planes, interleave), 2);
    gro_set_header_key("NROWS", h);
    gro_set_header_key("NCOLS", w);
    gro_set_header_key("LEVEL", level);
    gro_set_header_key("COLORS", level == 1 ? planes : 0);
    const size_t row = static_cast<size_t>(w) * static_cast<size_t>(planes);
    for (int y = 0; y < h; ++y) {
      if (interleave == 1 || planes == 1) {
        ASSERT_EQ(ct_lp_write_line(data.data() + row * static_cast<size_t>(y), static_cast<int32_t>(row)), 0);
      } else {
        for (int p = 0; p < planes; ++p)
          ASSERT_EQ(
              ct_lp_write_line(
                  data.data() + row * static_cast<size_t>(y) + static_cast<size_t>(w) * static_cast<size_t>(p), w),
              0);
      }
    }
    ASSERT_EQ(ct_lp_close(), 0);
  }
  std::string folder;
};

TEST_F(CtLp, GoldenRecordsOfTheFileLayout) {
  // A CT line 10, 10, 10, 10 is the record 02 C4 00; the row-offset table follows the data
  // at a multiple of 4.
  const std::string ct = Path("golden.ct");
  WriteCT(ct, 0, 1, 4, 1, Bytes{10, 10, 10, 10}, 0);
  Bytes f = ReadFile(ct);
  ASSERT_GE(f.size(), 520u);
  EXPECT_EQ(f[0], 'I');
  EXPECT_EQ(f[1], '1');
  EXPECT_EQ(Long(f, 68), 512u);
  EXPECT_EQ(Long(f, 64), 3u);
  EXPECT_EQ(Bytes(f.begin() + 512, f.begin() + 515), (Bytes{0x02, 0xC4, 0x00}));
  EXPECT_EQ(Long(f, 116), 516u);
  EXPECT_EQ(Long(f, 112), 4u);
  EXPECT_EQ(Long(f, 516), 0u);

  // Bi-level LP: linework at pixels 4 to 7 of 16, a row without linework, a row starting
  // with linework at 0; TRANS is the largest count.
  const std::string lp = Path("golden.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  EXPECT_EQ(ct_lp_mode(), 1);
  gro_set_header_key("NROWS", 3);
  gro_set_header_key("NCOLS", 16);
  const uint8_t rows[] = {0x0F, 0x00, 0x00, 0x00, 0xC0, 0x00};
  ASSERT_EQ(ct_lp_write_line(rows, 6), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  f = ReadFile(lp);
  EXPECT_EQ(f[0], 'H');
  EXPECT_EQ(Long(f, 16), 16000u);
  EXPECT_EQ(Long(f, 44), 2u);
  EXPECT_EQ(Bytes(f.begin() + 512, f.end()),
            (Bytes{0x04, 0x04, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x00}));

  // Multicolour LP of 10 pixels: colour 2 for 0 to 4, colour 0 for 5 to 9.
  const std::string mlp = Path("golden_multi.lp");
  ASSERT_EQ(ct_lp_openw(mlp.c_str(), 10, 8, -4, 0), 1);
  EXPECT_EQ(ct_lp_mode(), 11);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 10);
  gro_set_header_key("LEVEL", 1);
  gro_set_header_key("COLORS", 4);
  ASSERT_EQ(gro_ct_new_table(4, 1, 1), 1);
  const uint8_t pix[] = {2, 2, 2, 2, 2, 0, 0, 0, 0, 0};
  ASSERT_EQ(ct_lp_write_line(pix, 10), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  f = ReadFile(mlp);
  EXPECT_EQ(Bytes(f.begin() + 512, f.begin() + 519), (Bytes{0x06, 0x05, 0x02, 0x05, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Long(f, 76) % 2, 0u);
  EXPECT_EQ(f[10], 1);                  // one table pair
  EXPECT_EQ(Long(f, 72), 4u + 12 + 4);  // counts, one old ink record, four colour rows

  int32_t w = 0, bits = 0, colours = 0;
  ASSERT_EQ(ct_lp_openxr(mlp.c_str(), 1, &w, &bits, &colours, 0), 1);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(bits, 2);
  EXPECT_EQ(colours, -4);
  EXPECT_EQ(ct_lp_mode(), 9);
  uint8_t packed[3] = {};
  ASSERT_EQ(ct_lp_read_line(packed, 3), 0);
  EXPECT_EQ(packed[0], 0xAA);  // 2 bits per pixel from the top bit
  EXPECT_EQ(packed[1], 0x80);
  EXPECT_EQ(packed[2], 0x00);
  EXPECT_EQ(ct_lp_read_line(packed, 3), 1);  // past NROWS
  EXPECT_EQ(ct_lp_close(), 0);

  // ct_lp_open warns of a multicolour LP and still opens it.
  const int32_t before = Reported();
  ASSERT_EQ(ct_lp_open(mlp.c_str(), &w, &colours, 0), 1);
  EXPECT_EQ(colours, -4);
  EXPECT_GT(Reported(), before);
  EXPECT_EQ(ct_lp_close(), 0);
}

TEST_F(CtLp, TenSlotsAndTheEleventhOpenFails) {
  const std::string ct = Path("slot.ct");
  WriteCT(ct, 0, 1, 4, 1, Bytes{1, 2, 3, 4}, 0);
  int32_t w = 0, c = 0;
  for (int i = 0; i < kCTLP_Slots; ++i) ASSERT_EQ(ct_lp_open(ct.c_str(), &w, &c, 0), 2) << i;
  const int32_t before = Reported();
  EXPECT_EQ(ct_lp_open(ct.c_str(), &w, &c, 0), -1);
  EXPECT_EQ(ct_lp_openw(Path("more.ct").c_str(), 4, 8, 1, 0), -1);
  EXPECT_EQ(Reported(), before + 2);
  EXPECT_EQ(gro_open_depth(), kCTLP_Slots);
  uint8_t row[4] = {};
  EXPECT_EQ(ct_lp_read_line(row, 4), 0);  // the top one is untouched
  EXPECT_EQ(row[3], 4);
  for (int i = 0; i < kCTLP_Slots; ++i) EXPECT_EQ(ct_lp_close(), 0);
  EXPECT_EQ(ct_lp_open(ct.c_str(), &w, &c, 0), 2);
  EXPECT_EQ(ct_lp_close(), 0);
}

TEST_F(CtLp, PlaneCyclesInterleavedRowsAndSeeking) {
  const int w = 100, h = 6, planes = 3;
  Bytes planar(static_cast<size_t>(w) * h * planes);
  for (size_t i = 0; i < planar.size(); ++i) planar[i] = static_cast<uint8_t>(i * 7 / 3);
  const std::string ct = Path("rgb.ct");
  WriteCT(ct, 3, planes, w, h, planar, 0);

  // Cycles of 50: plane 1 first half, plane 2 first half, plane 3 first half, then the
  // second halves; 60 in the middle of a round is refused.
  int32_t n = 0, c = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 0), 2);
  EXPECT_EQ(ct_lp_mode(), 3);
  EXPECT_EQ(c, 3);
  uint8_t half[60];
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(ct_lp_read_line(half, 50), 0);
    const size_t plane = static_cast<size_t>(k % 3), part = static_cast<size_t>(k / 3);
    EXPECT_EQ(0, std::memcmp(half, planar.data() + plane * w + part * 50, 50)) << k;
  }
  ASSERT_EQ(ct_lp_read_line(half, 50), 0);
  EXPECT_EQ(ct_lp_read_line(half, 60), -1);
  // Row 5 by seeking (the row-offset table), then row 0 again.
  ASSERT_EQ(ct_lp_seek_row(5), 0);
  EXPECT_EQ(ct_lp_close(), 0);

  ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 1), 2);
  EXPECT_EQ(ct_lp_mode(), 2);
  Bytes row(static_cast<size_t>(w) * planes);
  ASSERT_EQ(ct_lp_seek_row(5), 0);
  ASSERT_EQ(ct_lp_read_line(row.data(), static_cast<int32_t>(row.size())), 0);
  for (int x = 0; x < w; ++x)
    for (int p = 0; p < planes; ++p)
      ASSERT_EQ(row[static_cast<size_t>(x * planes + p)], planar[static_cast<size_t>(5 * w * planes + p * w + x)]);
  EXPECT_EQ(ct_lp_read_line(row.data(), static_cast<int32_t>(row.size())), 1);  // past the end
  ASSERT_EQ(ct_lp_seek_row(0), 0);
  ASSERT_EQ(ct_lp_read_line(row.data(), static_cast<int32_t>(row.size())), 0);
  EXPECT_EQ(row[1], planar[static_cast<size_t>(w)]);
  EXPECT_EQ(ct_lp_close(), 0);

  // Without a row-offset table seeking walks the records; back to row 0 starts again.
  Bytes f = ReadFile(ct);
  PutLong(f, 112, 0);
  const std::string bare = Path("bare.ct");
  WriteFile(bare, f);
  ASSERT_EQ(ct_lp_open(bare.c_str(), &n, &c, 1), 2);
  ASSERT_EQ(ct_lp_seek_row(5), 0);
  ASSERT_EQ(ct_lp_read_line(row.data(), static_cast<int32_t>(row.size())), 0);
  EXPECT_EQ(row[0], planar[static_cast<size_t>(5 * w * planes)]);
  ASSERT_EQ(ct_lp_seek_row(0), 0);
  ASSERT_EQ(ct_lp_read_line(row.data(), static_cast<int32_t>(row.size())), 0);
  EXPECT_EQ(row[0], planar[0]);
  EXPECT_EQ(ct_lp_close(), 0);
}

// Pixel-interleaved rows give the same file in whatever pieces they come (whole rows, several
// rows at once, pieces that end inside pixels and rows), with the 255 map on and off; every row
// is found through the row-offset table, read back last to first. The rows are noise (raw
// records), ramps (coded) and flat (runs), so the records differ in length.
TEST_F(CtLp, InterleavedRowsInAnyPiecesGiveOneFileAndItsRowTable) {
  const int w = 301, h = 9, planes = 4;
  const size_t row = static_cast<size_t>(w) * planes;
  Bytes pixels(row * h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (size_t i = 0; i < row; ++i) {
      seed = seed * 1103515245u + 12345u;
      const uint8_t noise = static_cast<uint8_t>(seed >> 24);
      const uint8_t ramp = static_cast<uint8_t>(i / planes + 40 * (i % planes));
      pixels[static_cast<size_t>(y) * row + i] = y % 3 == 0 ? noise : y % 3 == 1 ? ramp : static_cast<uint8_t>(200);
    }
  const std::vector<std::vector<size_t>> pieces = {{row}, {3 * row}, {7}, {row + 5, row - 5, 2 * row + 1}, {1}};
  for (int map255 : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "map255 " << map255);
    Bytes first;
    for (size_t k = 0; k < pieces.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "pieces " << k);
      const std::string ct = Path("pieces" + std::to_string(k) + ".ct");
      ASSERT_EQ(ct_lp_openw(ct.c_str(), w, 8, planes, 1), 2);
      ct_lp_option("MAP255", map255);
      gro_set_header_key("NROWS", h);
      gro_set_header_key("NCOLS", w);
      gro_set_header_key("LEVEL", 4);
      size_t at = 0;
      for (size_t j = 0; at < pixels.size(); ++j) {
        const size_t n = std::min(pieces[k][j % pieces[k].size()], pixels.size() - at);
        ASSERT_EQ(ct_lp_write_line(pixels.data() + at, static_cast<int32_t>(n)), 0);
        at += n;
      }
      ASSERT_EQ(ct_lp_close(), 0);
      const Bytes bytes = ReadFile(ct);
      if (k == 0)
        first = bytes;
      else
        ASSERT_EQ(bytes, first);
    }
    const std::string ct = Path("pieces0.ct");
    int32_t n = 0, c = 0;
    ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 1), 2);
    ct_lp_option("MAP255", map255);
    Bytes line(row);
    for (int y = h - 1; y >= 0; --y) {
      ASSERT_EQ(ct_lp_seek_row(y), 0) << y;
      ASSERT_EQ(ct_lp_read_line(line.data(), static_cast<int32_t>(row)), 0) << y;
      for (size_t i = 0; i < row; ++i) {
        const uint8_t v = pixels[static_cast<size_t>(y) * row + i];
        // The map keeps one value fewer: 127 and 128 both read back as 127.
        ASSERT_EQ(line[i], map255 && v == 128 ? 127 : v) << "row " << y << " sample " << i;
      }
    }
    EXPECT_EQ(ct_lp_close(), 0);
  }
}

// An image dropped while it is written leaves the file at its name as it was, frees its slot
// and leaves no temporary; an image open for reading is simply closed.
TEST_F(CtLp, DiscardKeepsTheOldFile) {
  const std::string ct = Path("kept.ct");
  WriteCT(ct, 0, 1, 4, 1, Bytes{1, 2, 3, 4}, 0);
  const Bytes before = ReadFile(ct);
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 4, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 2);
  gro_set_header_key("NCOLS", 4);
  const uint8_t row[] = {9, 9, 9, 9};
  ASSERT_EQ(ct_lp_write_line(row, 4), 0);
  EXPECT_EQ(ct_lp_discard(), 0);
  EXPECT_EQ(gro_open_depth(), 0);
  EXPECT_EQ(ReadFile(ct), before);
  EXPECT_EQ(Output("ls -A '" + folder + "'"), "kept.ct\n");
  int32_t w = 0, c = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &w, &c, 0), 2);
  EXPECT_EQ(ct_lp_discard(), 0);
  EXPECT_EQ(gro_open_depth(), 0);
}

TEST_F(CtLp, OptionsTransferTablesAndFewerBits) {
  // MAP255: 129 is stored as 128 and reads back as 129, 255 as 254 and 255, 128 as 127.
  const std::string ct = Path("map.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 3, 8, 1, 0), 2);
  EXPECT_EQ(ct_lp_option("map255", 1), 0);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 3);
  gro_set_header_key("LEVEL", 0);
  const uint8_t in[] = {129, 255, 128};
  ASSERT_EQ(ct_lp_write_line(in, 3), 0);
  EXPECT_EQ(in[0], 129);
  ASSERT_EQ(ct_lp_close(), 0);
  int32_t n = 0, c = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 0), 2);
  uint8_t out[3];
  ASSERT_EQ(ct_lp_read_line(out, 3), 0);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{128, 254, 127}));
  ASSERT_EQ(ct_lp_seek_row(0), 0);
  ct_lp_option("MAP255", 1);
  ASSERT_EQ(ct_lp_read_line(out, 3), 0);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{129, 255, 127}));
  // INVERT, and an unknown option.
  ASSERT_EQ(ct_lp_seek_row(0), 0);
  ct_lp_option("MAP255", 0);
  ct_lp_option("-inv", 1);
  ASSERT_EQ(ct_lp_read_line(out, 3), 0);
  EXPECT_EQ(out[0], 127);
  const int32_t before = Reported();
  EXPECT_EQ(ct_lp_option("SHARPEN", 1), 0);
  EXPECT_EQ(Reported(), before + 1);
  EXPECT_EQ(ct_lp_close(), 0);

  // One stored table on four planes applies to all four; KEEP255 mends entry 200 once.
  Bytes table(256);
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  table[200] = 255;
  const std::string x = Path("xfer.ct");
  ASSERT_EQ(ct_lp_openw(x.c_str(), 2, 8, 4, 1), 2);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 2);
  gro_set_header_key("LEVEL", 4);
  ASSERT_EQ(gro_set_transfer_tables(1, table.data()), 1);
  // The row-offset table grows by whole entries of the bytes asked for.
  EXPECT_EQ(ct_lp_grow_row_offsets(4 * 300), 1);
  const uint8_t px[] = {0, 1, 2, 200, 200, 3, 4, 5};
  ASSERT_EQ(ct_lp_write_line(px, 8), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  // Without an output file neither grows nor writes anything.
  EXPECT_EQ(ct_lp_grow_row_offsets(64), 0);
  EXPECT_EQ(ct_lp_write_gamma_tables(), 0);
  const Bytes f = ReadFile(x);
  EXPECT_EQ(f[14], 1);  // XFERS
  EXPECT_EQ(Long(f, 80), 256u);
  // XFERPTR: the table itself, from the header start.
  ASSERT_LE(Long(f, 84) + 256u, f.size());
  EXPECT_EQ(Bytes(f.begin() + Long(f, 84), f.begin() + Long(f, 84) + 256), table);
  ASSERT_EQ(ct_lp_open(x.c_str(), &n, &c, 1), 2);
  uint8_t got[8];
  ASSERT_EQ(ct_lp_read_line(got, 8), 0);
  EXPECT_EQ(Bytes(got, got + 8), Bytes(px, px + 8));  // tables only with PERFORMGRADATION
  ct_lp_seek_row(0);
  ct_lp_option("PERF", 1);
  ct_lp_option("KEEP255", 1);
  const int32_t r0 = Reported();
  ASSERT_EQ(ct_lp_read_line(got, 8), 0);
  EXPECT_EQ(Bytes(got, got + 8), (Bytes{254, 254, 253, 254, 254, 252, 251, 250}));
  EXPECT_EQ(Reported(), r0 + 4);  // each plane's copy of the table warns once, when prepared
  ct_lp_seek_row(0);
  ASSERT_EQ(ct_lp_read_line(got, 8), 0);
  EXPECT_EQ(Reported(), r0 + 4);
  EXPECT_EQ(ct_lp_close(), 0);
  // With MAP255 the table's outputs from 128 to 254 are unfolded, whichever input they serve.
  ASSERT_EQ(ct_lp_open(x.c_str(), &n, &c, 1), 2);
  ct_lp_option("PERF", 1);
  ct_lp_option("MAP255", 1);
  ASSERT_EQ(ct_lp_read_line(got, 8), 0);
  EXPECT_EQ(Bytes(got, got + 8), (Bytes{255, 255, 254, 255, 255, 253, 252, 251}));
  EXPECT_EQ(ct_lp_close(), 0);

  // Two bits per sample store 0, 85, 170 and 255.
  const std::string two = Path("two.ct");
  ASSERT_EQ(ct_lp_openw(two.c_str(), 4, 2, 1, 0), 2);
  EXPECT_EQ(ct_lp_mode(), 5);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 4);
  gro_set_header_key("LEVEL", 0);
  const uint8_t b = 0x1B;  // 0 1 2 3
  ASSERT_EQ(ct_lp_write_line(&b, 1), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  ASSERT_EQ(ct_lp_open(two.c_str(), &n, &c, 0), 2);
  uint8_t four[4];
  ASSERT_EQ(ct_lp_read_line(four, 4), 0);
  EXPECT_EQ(Bytes(four, four + 4), (Bytes{0, 85, 170, 255}));
  EXPECT_EQ(ct_lp_close(), 0);

  // Unsupported bits are refused with the file closed.
  EXPECT_EQ(ct_lp_openw(Path("bad.ct").c_str(), 4, 3, 1, 0), -1);
  EXPECT_EQ(ct_lp_openw(Path("bad.lp").c_str(), 4, 5, -3, 0), -1);
  EXPECT_EQ(gro_open_depth(), 0);
  struct stat st {};
  EXPECT_NE(stat(Path("bad.ct").c_str(), &st), 0);  // a refused file is not left behind
}

TEST_F(CtLp, BiLevelRowsInPiecesInvertedWritingAndTransitions) {
  const int w = 16, h = 3;
  const uint8_t bitmap[] = {0xF0, 0x0F, 0x00, 0x00, 0xFF, 0xFF};
  const std::string a = Path("a.lp"), b = Path("b.lp");
  ASSERT_EQ(ct_lp_openw(a.c_str(), w, 1, 1, 0), 1);
  gro_set_header_key("NROWS", h);
  gro_set_header_key("NCOLS", w);
  ASSERT_EQ(ct_lp_write_line(bitmap, 6), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  // A negative row length writes the same file from the inverted data, which stay unchanged.
  uint8_t inverted[6];
  for (int i = 0; i < 6; ++i) inverted[i] = static_cast<uint8_t>(~bitmap[i]);
  ASSERT_EQ(ct_lp_openw(b.c_str(), -w, 1, 1, 0), 1);
  gro_set_header_key("NROWS", h);
  gro_set_header_key("NCOLS", w);
  ASSERT_EQ(ct_lp_write_line(inverted, 6), 0);
  EXPECT_EQ(inverted[0], 0x0F);
  ASSERT_EQ(ct_lp_close(), 0);
  EXPECT_EQ(ReadFile(a), ReadFile(b));

  int32_t n = 0, c = 0;
  ASSERT_EQ(ct_lp_open(a.c_str(), &n, &c, 0), 1);
  EXPECT_EQ(c, 0);
  uint8_t got[3];
  ASSERT_EQ(ct_lp_read_line(got, 3), 0);  // a row and a half
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{0xF0, 0x0F, 0x00}));
  ASSERT_EQ(ct_lp_read_line(got, 3), 0);
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{0x00, 0xFF, 0xFF}));
  const int32_t before = Reported();
  EXPECT_EQ(ct_lp_read_line(got, 1), 1);  // "Jumped past end of LP"
  EXPECT_EQ(Reported(), before + 1);
  EXPECT_EQ(ct_lp_close(), 0);

  // Transitions: TRANS is 4 (the first row), so the buffer needs 4 x 4 + 4 bytes.
  ASSERT_EQ(ct_lp_open(a.c_str(), &n, &c, 0), 1);
  ct_lp_option("LPDATAMODE", 1);
  int32_t t[5] = {};
  EXPECT_EQ(ct_lp_read_line(t, 19), 1);  // too small
  ASSERT_EQ(ct_lp_read_line(t, 20), 0);
  EXPECT_EQ(t[0], 4);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[2], 4);
  EXPECT_EQ(t[3], 12);
  EXPECT_EQ(t[4], 16);
  EXPECT_EQ(ct_lp_close(), 0);
}

// Truncations and extreme header fields give a report and a failed open, never a crash.
TEST_F(CtLp, DamagedFilesFailToOpenWithAReport) {
  const int w = 40, h = 5;
  Bytes planar(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < planar.size(); ++i) planar[i] = static_cast<uint8_t>((i * 31) ^ (i >> 3));
  const std::string ct = Path("cmyk.ct"), lp = Path("lines.lp");
  WriteCT(ct, 4, 4, w, h, planar, 0);
  ASSERT_EQ(ct_lp_openw(lp.c_str(), w, 1, 1, 0), 1);
  gro_set_header_key("NROWS", h);
  gro_set_header_key("NCOLS", w);
  for (int y = 0; y < h; ++y) {
    const uint8_t row[5] = {0xA5, static_cast<uint8_t>(y), 0x0F, 0xF0, 0x81};
    ASSERT_EQ(ct_lp_write_line(row, 5), 0);
  }
  ASSERT_EQ(ct_lp_close(), 0);
  const std::string cut = Path("cut");
  int32_t n = 0, c = 0;
  for (const std::string& source : {ct, lp}) {
    const Bytes whole = ReadFile(source);
    for (size_t size = 0; size < whole.size(); ++size) {
      WriteFile(cut, Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
      const int32_t before = Reported();
      EXPECT_EQ(ct_lp_open(cut.c_str(), &n, &c, 0), -1) << source << " " << size;
      EXPECT_GT(Reported(), before) << size;
      EXPECT_EQ(gro_open_depth(), 0);
    }
    struct Field {
      size_t at;
      uint32_t value;
      int width;
    };
    const Field fields[] = {{32, 0x7FFFFFFF, 4}, {32, 0x80000000, 4},  {36, 0x7FFFFFFF, 4}, {44, 0x7FFFFFFF, 4},
                            {44, 0x80000000, 4}, {4, 65535, 2},        {4, 5000, 2},        {64, 0x7FFFFFFF, 4},
                            {68, 0xFFFFFFF0, 4}, {112, 0x40000000, 4}, {80, 0x7FFFFF00, 4}, {120, 0x7FFFFFF0, 4}};
    for (const Field& fd : fields) {
      if (source == ct && fd.at == 44) continue;  // TRANS is an LP field
      Bytes bad = whole;
      if (fd.width == 2) {
        bad[fd.at] = static_cast<uint8_t>(fd.value);
        bad[fd.at + 1] = static_cast<uint8_t>(fd.value >> 8);
      } else {
        PutLong(bad, fd.at, fd.value);
      }
      if (source == lp && fd.at == 4) bad[10] = 1;  // multicolour claims need colour tables
      WriteFile(cut, bad);
      const int32_t before = Reported();
      const int r = ct_lp_open(cut.c_str(), &n, &c, 0);
      if (r > 0) {
        // A field the file can hold (LEVEL 5000 on an LP is no multicolour LP): reading is
        // bounded all the same.
        Bytes row(static_cast<size_t>(w) * 8);
        for (int k = 0; k < 8 && ct_lp_read_line(row.data(), w) == 0; ++k) {
        }
        ct_lp_close();
        ADD_FAILURE() << source << " field " << fd.at << " opened";
      } else {
        EXPECT_GT(Reported(), before) << source << " " << fd.at;
      }
      EXPECT_EQ(gro_open_depth(), 0);
    }
  }
}

// Decodes a TIFF of 8-bit contiguous samples (or a bilevel one) through libtiff.
struct Image {
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 8, photometric = 0;
  Bytes pixels;
  size_t rowBytes = 0;
};
bool ReadTiff(const std::string& path, Image& im) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &im.w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &im.h);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &im.spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &im.bps);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &im.photometric);
  im.rowBytes = static_cast<size_t>(TIFFScanlineSize(t));
  im.pixels.resize(im.rowBytes * im.h);
  bool ok = true;
  for (uint32_t y = 0; y < im.h && ok; ++y) ok = TIFFReadScanline(t, im.pixels.data() + y * im.rowBytes, y) == 1;
  TIFFClose(t);
  return ok;
}
bool WriteTiff(const std::string& path, const Image& im, uint16_t compression) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, im.w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, im.h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, im.spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, im.bps);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, im.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, im.h);
  bool ok = true;
  for (uint32_t y = 0; y < im.h && ok; ++y)
    ok = TIFFWriteScanline(t, const_cast<uint8_t*>(im.pixels.data() + y * im.rowBytes), y) == 1;
  TIFFClose(t);
  return ok;
}

const char* kPhoto = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const char* kGrey = "/usr/lib/python3/dist-packages/skimage/data/camera.png";

TEST_F(CtLp, TiffsDecodedByLibtiffRoundTripAsCtAndLp) {
  struct stat st {};
  if (stat(kPhoto, &st) != 0 || stat(kGrey, &st) != 0)
    GTEST_SKIP() << "python3-skimage's sample photographs are missing";
  TIFFSetWarningHandler(nullptr);
  const std::string cmyk = Path("cmyk.tif"), grey = Path("grey.tif");
  ASSERT_EQ(Shell("convert " + std::string(kPhoto) + " -colorspace CMYK -depth 8 -compress LZW " + cmyk), 0);
  ASSERT_EQ(Shell("convert " + std::string(kGrey) + " -depth 8 -type Grayscale -compress LZW " + grey), 0);
  int32_t n = 0, c = 0, bits = 0;
  for (const std::string& tif : {cmyk, grey}) {
    Image im;
    ASSERT_TRUE(ReadTiff(tif, im)) << tif;
    ASSERT_EQ(im.bps, 8);
    const int planes = im.spp, w = static_cast<int>(im.w), h = static_cast<int>(im.h);
    // As CT, pixel-interleaved in and out.
    const std::string ct = tif + ".ct";
    WriteCT(ct, planes == 4 ? 4 : 0, planes, w, h, im.pixels, 1);
    ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 1), 2);
    ASSERT_EQ(c, planes);
    Image back = im;
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(
          ct_lp_read_line(back.pixels.data() + im.rowBytes * static_cast<size_t>(y), static_cast<int32_t>(im.rowBytes)),
          0);
    ASSERT_EQ(ct_lp_close(), 0);
    ASSERT_EQ(back.pixels, im.pixels) << ct;
    EXPECT_LT(ReadFile(ct).size(), im.pixels.size() + 512 + static_cast<size_t>(h * planes) * 4 + 1024);
    const std::string again = tif + ".back.tif";
    ASSERT_TRUE(WriteTiff(again, back, COMPRESSION_LZW));
    EXPECT_EQ(Output("compare -metric AE " + tif + " " + again + " null:"), "0");

    // As multicolour LP of 256 palette colours, one byte per pixel and plane.
    const std::string lp = tif + ".lp";
    const int lw = w * planes;
    ASSERT_EQ(ct_lp_openw(lp.c_str(), lw, 8, -256, 0), 1);
    gro_set_header_key("NROWS", h);
    gro_set_header_key("NCOLS", lw);
    gro_set_header_key("LEVEL", 1);
    gro_set_header_key("COLORS", 256);
    ASSERT_EQ(gro_ct_new_table(256, 0, 1), 1);
    ASSERT_EQ(ct_lp_write_line(im.pixels.data(), static_cast<int32_t>(im.pixels.size())), 0);
    ASSERT_EQ(ct_lp_close(), 0);
    ASSERT_EQ(ct_lp_openxr(lp.c_str(), 1, &n, &bits, &c, 0), 1);
    EXPECT_EQ(bits, 8);
    Image fromLp = im;
    std::fill(fromLp.pixels.begin(), fromLp.pixels.end(), 0);
    ASSERT_EQ(ct_lp_read_line(fromLp.pixels.data(), static_cast<int32_t>(fromLp.pixels.size())), 0);
    ASSERT_EQ(ct_lp_close(), 0);
    ASSERT_EQ(fromLp.pixels, im.pixels) << lp;
    const std::string lpBack = tif + ".lpback.tif";
    ASSERT_TRUE(WriteTiff(lpBack, fromLp, COMPRESSION_LZW));
    EXPECT_EQ(Output("compare -metric AE " + tif + " " + lpBack + " null:"), "0");
  }
}

TEST_F(CtLp, FaxTiffRoundTripsAsLp) {
  struct stat st {};
  if (stat(kGrey, &st) != 0) GTEST_SKIP() << "python3-skimage's sample photograph is missing";
  TIFFSetWarningHandler(nullptr);
  const std::string mono = Path("mono.tif"), fax = Path("fax4.tif");
  ASSERT_EQ(
      Shell("convert " + std::string(kGrey) + " -dither FloydSteinberg -monochrome -depth 1 -compress None " + mono),
      0);
  ASSERT_EQ(Shell("tiffcp -c g4 " + mono + " " + fax), 0);
  Image im;
  ASSERT_TRUE(ReadTiff(fax, im));
  ASSERT_EQ(im.bps, 1);
  const std::string lp = Path("fax.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), static_cast<int32_t>(im.w), 1, 1, 0), 1);
  gro_set_header_key("NROWS", static_cast<int32_t>(im.h));
  gro_set_header_key("NCOLS", static_cast<int32_t>(im.w));
  for (uint32_t y = 0; y < im.h; ++y)
    ASSERT_EQ(ct_lp_write_line(im.pixels.data() + y * im.rowBytes, static_cast<int32_t>(im.rowBytes)), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  int32_t n = 0, c = 0;
  ASSERT_EQ(ct_lp_open(lp.c_str(), &n, &c, 0), 1);
  Image back = im;
  std::fill(back.pixels.begin(), back.pixels.end(), 0);
  for (uint32_t y = 0; y < im.h; ++y)
    ASSERT_EQ(ct_lp_read_line(back.pixels.data() + y * im.rowBytes, static_cast<int32_t>(im.rowBytes)), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  ASSERT_EQ(back.pixels, im.pixels);
  const std::string again = Path("fax_back.tif");
  ASSERT_TRUE(WriteTiff(again, back, COMPRESSION_CCITTFAX4));
  EXPECT_EQ(Output("compare -metric AE " + fax + " " + again + " null:"), "0");
}

// A CT image written inside a CT file through the library, and read back inside it.
TEST_F(CtLp, InternalImagesThroughTheLibrary) {
  const std::string ct = Path("outer.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 3, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 2);
  gro_set_header_key("NCOLS", 3);
  gro_set_header_key("LEVEL", 0);
  gro_set_header_key("COLORS", 1);
  const uint8_t outer[2][3] = {{9, 8, 7}, {6, 5, 4}};
  ASSERT_EQ(ct_lp_write_line(outer[0], 3), 0);
  ASSERT_EQ(ct_lp_write_line(outer[1], 3), 0);
  // An internal image answers its number in the file (the first one here), not its kind.
  ASSERT_EQ(ct_lp_openw(nullptr, 2, 8, 1, 0), 1);
  EXPECT_EQ(gro_last_internal_image(), 1);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 2);
  gro_set_header_key("LEVEL", 0);
  gro_set_header_key("COLORS", 1);
  const uint8_t inner[2] = {10, 200};
  ASSERT_EQ(ct_lp_write_line(inner, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  ASSERT_EQ(ct_lp_close(), 0);

  int32_t n = 0, c = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 0), 2);
  EXPECT_EQ(n, 3);
  uint8_t row[3] = {};
  ASSERT_EQ(ct_lp_read_line(row, 3), 0);
  EXPECT_EQ(Bytes(row, row + 3), (Bytes{9, 8, 7}));
  ASSERT_EQ(ct_lp_open_internal(1, &n, &c, 0), 2);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(ct_lp_read_line(row, 2), 0);
  EXPECT_EQ(Bytes(row, row + 2), (Bytes{10, 200}));
  EXPECT_EQ(ct_lp_close(), 0);
  EXPECT_EQ(ct_lp_open_internal(2, &n, &c, 0), -1);
  EXPECT_EQ(ct_lp_close(), 0);
}

// Spot inks through a spot colour table the site provides: by public number, by name with
// abbreviations, answered as numbers, internal codes or names; colours known only by name come
// back as named inks.
TEST_F(CtLp, SpotInksThroughTheSpotColourTable) {
  // The table is the process's: it goes with the test, also when the test stops early.
  struct Forget {
    ~Forget() { gro_spot_table_clear(); }
  } forget;
  const std::string rows = Path("spots.txt");
  {
    FILE* f = std::fopen(rows.c_str(), "w");
    std::fputs("# code number name\n17 185 Test Red\n18 32904 Night Blue\n19 300 Warm Grey 1\n=WRM Warm\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(gro_spot_table_load(rows.c_str()), 3);
  char name[24];
  EXPECT_EQ(gro_spot_by_number(185, name), 17);
  EXPECT_STREQ(name, "Test Red");
  EXPECT_EQ(gro_spot_by_number(999, name), -1);
  EXPECT_STREQ(name, "???");
  int32_t number = 0;
  EXPECT_EQ(gro_spot_by_code(18, name, &number), 1);
  EXPECT_EQ(number, 32904);
  EXPECT_EQ(gro_spot_by_code(99, name, &number), 0);
  EXPECT_EQ(gro_basic_colour_code("TEST RED"), 17);
  EXPECT_EQ(gro_basic_colour_code("wrm grey 1"), 19);
  EXPECT_EQ(gro_basic_colour_code("Cold Grey 1"), -1);
  char shortName[24], full[24];
  EXPECT_EQ(gro_spot_abbreviation(0, shortName, full), 1);
  EXPECT_STREQ(shortName, "WRM");
  EXPECT_STREQ(full, "Warm");
  EXPECT_EQ(gro_spot_abbreviation(1, shortName, full), 0);
  EXPECT_EQ(gro_spot_abbreviation(-1, nullptr, nullptr), 0);

  const std::string ct = Path("spots.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 2, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 2);
  gro_set_header_key("LEVEL", 1);
  gro_set_header_key("COLORS", 1);
  ASSERT_EQ(gro_ct_new_table(2, 0, 4), 1);
  EXPECT_EQ(gro_ct_define_ink(1, kGRO_InkSpot, 185, nullptr, 1, -1, 0, 0), 0);
  EXPECT_EQ(gro_ct_define_ink(2, -1, 0, "night blue", 1, -1, 0, 0), 0);
  const int32_t before = Reported();
  EXPECT_EQ(gro_ct_define_ink(3, kGRO_InkSpot, 999, nullptr, 1, -1, 0, 0), -3);
  EXPECT_EQ(gro_ct_define_ink(3, -1, 0, "no such colour", 1, -1, 0, 0), -3);
  EXPECT_EQ(Reported(), before + 2);
  const uint8_t px[] = {1, 2};
  ASSERT_EQ(ct_lp_write_line(px, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);

  int32_t n = 0, c = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 0), 2);
  struct Case {
    int32_t ink;
    int request, kind;
    int32_t code;
    const char* name;
  };
  const Case cases[] = {
      {1, 0, kGRO_InkSpot, 185, nullptr},         {1, -2, kGRO_InkSpot, 17, nullptr}, {1, -1, -1, 17, "Test Red"},
      {2, 0, kGRO_InkNamed, 32904, "Night Blue"}, {2, -2, kGRO_InkSpot, 18, nullptr},
  };
  for (const Case& k : cases) {
    int kind = k.request;
    int32_t code = 0, category = 0;
    double d1 = 0, d2 = 0, d3 = 0;
    char got[16] = {};
    ASSERT_EQ(gro_ct_get_ink(k.ink, &kind, &code, &category, &d1, &d2, &d3, got), 1);
    EXPECT_EQ(kind, k.kind) << k.ink << " " << k.request;
    EXPECT_EQ(code, k.code) << k.ink << " " << k.request;
    if (k.name) {
      EXPECT_STREQ(got, k.name) << k.ink << " " << k.request;
    }
  }
  EXPECT_EQ(ct_lp_close(), 0);

  // A malformed table is refused whole.
  {
    FILE* f = std::fopen(rows.c_str(), "w");
    std::fputs("17 185 Test Red\n18 x\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(gro_spot_table_load(rows.c_str()), -1);
  EXPECT_EQ(gro_spot_table_size(), 0);
  EXPECT_EQ(gro_spot_table_load((rows + ".missing").c_str()), -1);
}

// Colour and ink tables: growth, ranges, the old 12-byte records of version-1 files, several
// table pairs written and read back.
TEST_F(CtLp, ColourAndInkTablesOfRasterFiles) {
  const std::string ct = Path("tables.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 2, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 2);
  gro_set_header_key("LEVEL", 1);
  gro_set_header_key("COLORS", 1);
  EXPECT_EQ(gro_ct_new_table(4, 0, 16), 1);
  EXPECT_EQ(gro_ct_table_bytes(1), 260u);  // 4 + 16 x 12 + 4 x 16
  const GRO_InkShare shares[] = {{0, 50.0f}, {2, 100.0f}};
  EXPECT_EQ(gro_ct_define_colour(3, shares, 2), 1);
  const int32_t before = Reported();
  const GRO_InkShare over[] = {{1, 100.5f}};
  EXPECT_EQ(gro_ct_define_colour(1, over, 1), 0);
  EXPECT_EQ(Reported(), before + 1);
  EXPECT_EQ(gro_ct_define_ink(20, kGRO_InkNamed, 0, "A very long ink name", 2, 50, 25, 100), 0);
  EXPECT_EQ(gro_ct_inks_used(), 21);
  {
    // A UTF-8 name longer than 15 bytes keeps whole characters (seven two-byte ones).
    EXPECT_EQ(gro_ct_define_ink(19, kGRO_InkNamed, 0,
                                "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 2, -1, 0, 0),
              0);
    int k = 0;
    int32_t code = 0, category = 0;
    double d1 = 0, d2 = 0, d3 = 0;
    char name[16] = {};
    ASSERT_EQ(gro_ct_get_ink(19, &k, &code, &category, &d1, &d2, &d3, name), 1);
    std::string seven;
    for (int i = 0; i < 7; ++i) seven += "\xC3\xBC";
    EXPECT_EQ(std::string(name), seven);
  }
  EXPECT_EQ(gro_ct_define_ink(1, kGRO_InkProcess, 3, nullptr, 1, -1, 0, 0), 0);
  EXPECT_EQ(gro_ct_set_ink_screen(1, 150, 45, 300), 1);
  EXPECT_EQ(gro_ct_define_ink(2, kGRO_InkSpot, 185, nullptr, 1, -1, 0, 0), -3);
  EXPECT_EQ(gro_ct_new_table(2, 2, 2), 2);  // a second pair, made current
  EXPECT_EQ(gro_ct_colours_used(), 2);
  EXPECT_EQ(gro_ct_select_table(0), 0);
  EXPECT_EQ(gro_ct_select_table(3), 0);
  EXPECT_EQ(gro_ct_select_table(1), 1);
  const uint8_t px[] = {1, 2};
  ASSERT_EQ(ct_lp_write_line(px, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);

  const Bytes f = ReadFile(ct);
  EXPECT_EQ(f[10], 2);
  EXPECT_EQ(Long(f, 76) % 2, 0u);
  EXPECT_EQ(Long(f, 72), (4u + 24 * 12 + 4 * 24) + (4u + 2 * 12 + 2 * 2));
  int32_t n = 0, c = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 0), 2);
  EXPECT_EQ(gro_ct_inks_used(), 21);
  EXPECT_EQ(gro_ct_colours_used(), 4);
  GRO_InkShare got[4] = {};
  ASSERT_EQ(gro_ct_get_colour(3, got, 4), 2);
  EXPECT_EQ(got[0].ink, 0);
  EXPECT_FLOAT_EQ(got[0].percent, 50.0f);
  EXPECT_EQ(got[1].ink, 2);
  EXPECT_FLOAT_EQ(got[1].percent, 100.0f);
  EXPECT_EQ(gro_ct_get_colour(24, got, 4), -1);
  // The loaders' names of the same counts and pairs.
  EXPECT_EQ(gro_ink_count(), 21);
  EXPECT_EQ(gro_colour_count(), 4);
  GRO_InkShare same[4] = {};
  ASSERT_EQ(gro_colour_inks(3, same, 1), 2);  // the count of all, one pair copied
  EXPECT_EQ(same[0].ink, 0);
  EXPECT_FLOAT_EQ(same[0].percent, 50.0f);
  EXPECT_EQ(same[1].ink, 0);  // beyond the capacity: untouched
  EXPECT_EQ(gro_colour_inks(24, same, 4), -1);
  int kind = 0;
  int32_t code = 0, category = 0, value = 0, angle = 0, param = 0;
  double d1 = 0, d2 = 0, d3 = 0;
  char name[16] = {};
  ASSERT_EQ(gro_ct_get_ink(20, &kind, &code, &category, &d1, &d2, &d3, name), 1);
  EXPECT_EQ(kind, kGRO_InkNamed);
  EXPECT_STREQ(name, "A ve");  // old records keep four characters of the name
  EXPECT_DOUBLE_EQ(d1, 50.0);
  ASSERT_EQ(gro_ct_get_ink(1, &kind, &code, &category, &d1, &d2, &d3, name), 1);
  EXPECT_EQ(kind, kGRO_InkProcess);
  EXPECT_EQ(code, 3);
  ASSERT_EQ(gro_ct_get_ink_screen(1, &value, &angle, &param), 1);
  EXPECT_EQ(value, 150);
  EXPECT_EQ(angle, 45);
  EXPECT_EQ(param, 0);  // 256 and more are stored as 0
  EXPECT_EQ(gro_ct_select_table(2), 2);
  EXPECT_EQ(gro_ct_get_colour(1, got, 4), 1);
  EXPECT_EQ(ct_lp_close(), 0);

  // A colour-tables area too short for the counts it names is reported, not read beyond.
  Bytes bad = f;
  bad[Long(f, 76) + 2] = 0xFF;
  bad[Long(f, 76) + 3] = 0xFF;
  const std::string badPath = Path("badtables.ct");
  WriteFile(badPath, bad);
  ASSERT_EQ(ct_lp_open(badPath.c_str(), &n, &c, 0), 2);
  const int32_t r0 = Reported();
  EXPECT_EQ(gro_ct_inks_used(), -1);
  EXPECT_GT(Reported(), r0);
  EXPECT_EQ(gro_ink_count(), -1);
  EXPECT_EQ(gro_colour_count(), -1);
  EXPECT_EQ(ct_lp_close(), 0);
}

// A colour known only by its name reads as a named ink with the name its record holds (the
// spot table's when it holds none); the drawings' entry points give a raster's spot inks by
// the spot table's name and public number.
TEST_F(CtLp, NameOnlySpotInksAndTheDrawingEntryPointsOnRasters) {
  struct Forget {
    ~Forget() { gro_spot_table_clear(); }
  } forget;
  const std::string rows = Path("spots.txt");
  {
    FILE* f = std::fopen(rows.c_str(), "w");
    std::fputs("17 185 Test Red\n18 32904 Night Blue\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(gro_spot_table_load(rows.c_str()), 2);
  const std::string ct = Path("named.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 2, 8, 1, 0), 2);
  gro_set_header_key("VERSION", 2);  // 36-byte ink records, with room for a name
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 2);
  gro_set_header_key("LEVEL", 1);
  gro_set_header_key("COLORS", 1);
  ASSERT_EQ(gro_ct_new_table(2, 0, 4), 1);
  ASSERT_EQ(gro_ct_define_ink(1, kGRO_InkSpot, 185, nullptr, 1, -1, 0, 0), 0);
  ASSERT_EQ(gro_ct_define_ink(2, -1, 0, "night blue", 1, -1, 0, 0), 0);
  ASSERT_EQ(gro_ct_define_ink(3, -1, 0, "night blue", 1, -1, 0, 0), 0);
  const uint8_t px[] = {1, 2};
  ASSERT_EQ(ct_lp_write_line(px, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  // Ink 2's record gets a name of its own, as another writer may give it.
  Bytes f = ReadFile(ct);
  const size_t record2 = Long(f, 76) + 4 + 2 * 36;
  ASSERT_LT(record2 + 36, f.size());
  ASSERT_EQ(f[record2 + 6], kGRO_InkSpot);
  std::memcpy(&f[record2 + 20], "Own Blue", 8);
  WriteFile(ct, f);

  int32_t n = 0, c = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &n, &c, 0), 2);
  struct Case {
    int32_t ink;
    int kind;
    int32_t code;
    const char* name;
  };
  for (const Case& k : {Case{1, kGRO_InkSpot, 185, ""}, Case{2, kGRO_InkNamed, 32904, "Own Blue"},
                        Case{3, kGRO_InkNamed, 32904, "Night Blue"}}) {
    int kind = 0;
    int32_t code = 0, category = 0;
    double d1 = 0, d2 = 0, d3 = 0;
    char got[16] = {};
    ASSERT_EQ(gro_ct_get_ink(k.ink, &kind, &code, &category, &d1, &d2, &d3, got), 1);
    EXPECT_EQ(kind, k.kind) << k.ink;
    EXPECT_EQ(code, k.code) << k.ink;
    EXPECT_STREQ(got, k.name) << k.ink;
  }
  for (const Case& k : {Case{1, kGRO_InkSpot, 185, "Test Red"}, Case{2, kGRO_InkSpot, 32904, "Night Blue"}}) {
    int kind = 0;
    int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0;
    char got[16] = {};
    ASSERT_EQ(gro_get_ink_def(k.ink, &kind, &code, got, &category, &d1, &d2, &d3), 1);
    EXPECT_EQ(kind, k.kind) << k.ink;
    EXPECT_EQ(code, k.code) << k.ink;
    EXPECT_STREQ(got, k.name) << k.ink;
  }
  EXPECT_EQ(ct_lp_close(), 0);
}

// Files of the kinds without colour tables ignore the table calls; a raster without a table
// reports that it has none.
TEST_F(CtLp, TableCallsAreIgnoredByFilesWithoutColourTables) {
  const GRO_InkShare shares[] = {{0, 50.0f}};
  GRO_InkShare got[1] = {};
  int32_t value = 0, angle = 0, param = 0;
  auto calls = [&] {
    EXPECT_EQ(gro_ct_define_colour(0, shares, 1), 0);
    EXPECT_EQ(gro_ct_get_colour(0, got, 1), -1);
    EXPECT_EQ(gro_ct_define_ink(0, kGRO_InkProcess, 1, nullptr, 1, -1, 0, 0) < 0, true);
    EXPECT_EQ(gro_ct_set_ink_screen(0, 150, 45, 0), 0);
    EXPECT_EQ(gro_ct_get_ink_screen(0, &value, &angle, &param), 0);
    EXPECT_EQ(gro_ct_inks_used(), -1);
    EXPECT_EQ(gro_ct_colours_used(), -1);
    EXPECT_EQ(gro_ct_select_table(1), 0);
  };
  ASSERT_EQ(gro_create(Path("none.img").c_str(), 1, 0, 20000, kGRO_IMG), -1);
  int32_t before = Reported();
  calls();
  EXPECT_EQ(Reported(), before);
  gro_discard();

  ASSERT_EQ(gro_create(Path("none.ct").c_str(), 1, 0, 0, kGRO_CT), -1);
  before = Reported();
  calls();
  EXPECT_GE(Reported(), before + 6);  // NODAT from each call that needs the table
  gro_discard();
}

// A CT file written through the names the document builder uses: integer and text header keys
// (the description cut to its 63 characters), the table of colours and inks, a named ink and a
// process ink with their RGB equivalents, and a colour by its ink entries, read back.
TEST_F(CtLp, BuilderNamesWriteHeaderKeysAndTables) {
  const std::string ct = Path("builder.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 2, 8, 1, 0), 2);
  EXPECT_EQ(gro_set_key("NROWS", 1), 1);
  EXPECT_EQ(gro_set_key("NCOLS", 2), 1);
  EXPECT_EQ(gro_set_key("LEVEL", 1), 1);
  EXPECT_EQ(gro_set_key("COLORS", 1), 1);
  const std::string text(80, 'd');
  EXPECT_EQ(gro_set_text_key("DESCR", text.c_str()), 1);
  const int32_t before = Reported();
  EXPECT_EQ(gro_set_text_key("NOSUCHKEY", "x"), 0);
  EXPECT_GT(Reported(), before);
  ASSERT_EQ(gro_define_colors(3, 0, 3), 1);
  EXPECT_EQ(GRO_define_ink(1, kGRO_InkNamed, "Green", 1, 0.0, 100.0, 50.0), 0);
  EXPECT_EQ(GRO_define_ink(2, kGRO_InkProcess, 3, 1, 25.0, 0.0, 100.0), 0);
  const GRO_InkShare entries[] = {{1, 50.0f}, {2, 100.0f}};
  EXPECT_EQ(gro_define_color(2, entries, 2), 1);
  const GRO_InkShare beyond[] = {{7, 10.0f}};
  EXPECT_EQ(gro_define_color(1, beyond, 1), 0);
  const uint8_t px[] = {1, 2};
  ASSERT_EQ(ct_lp_write_line(px, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);

  const Bytes f = ReadFile(ct);
  ASSERT_GE(f.size(), 512u);
  EXPECT_EQ(Long(f, 32), 1u);  // NROWS
  EXPECT_EQ(Long(f, 36), 2u);  // NCOLS
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 192)), std::string(63, 'd'));

  int32_t w = 0, c = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &w, &c, 0), 2);
  int kind = 0;
  int32_t code = 0, category = 0;
  double r = -1, g = -1, b = -1;
  char name[16] = {};
  ASSERT_EQ(gro_ct_get_ink(1, &kind, &code, &category, &r, &g, &b, name), 1);
  EXPECT_EQ(kind, kGRO_InkNamed);
  // The file keeps the first bytes of a name that is no spot colour's.
  EXPECT_EQ(std::strncmp(name, "Gree", 4), 0) << name;
  EXPECT_EQ(category, 1);
  EXPECT_DOUBLE_EQ(r, 0.0);
  EXPECT_DOUBLE_EQ(g, 100.0);
  EXPECT_DOUBLE_EQ(b, 50.0);
  kind = 0;
  ASSERT_EQ(gro_ct_get_ink(2, &kind, &code, &category, &r, &g, &b, name), 1);
  EXPECT_EQ(kind, kGRO_InkProcess);
  EXPECT_EQ(code, 3);
  EXPECT_DOUBLE_EQ(r, 25.0);
  EXPECT_DOUBLE_EQ(b, 100.0);
  GRO_InkShare back[4] = {};
  ASSERT_EQ(gro_ct_get_colour(2, back, 4), 2);
  EXPECT_EQ(back[0].ink, 1);
  EXPECT_FLOAT_EQ(back[0].percent, 50.0f);
  EXPECT_EQ(back[1].ink, 2);
  EXPECT_FLOAT_EQ(back[1].percent, 100.0f);
  EXPECT_EQ(ct_lp_close(), 0);
}

}  // namespace
