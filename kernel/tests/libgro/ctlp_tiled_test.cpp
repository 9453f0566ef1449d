// Images inside native files that have no 512-byte header of their own: tiled CT images ("J1")
// inside a CT file, read row by row through the CT/LP library at the reduction their resolution
// chooses, and images with the 40-byte short header ("K1") written into a drawing and read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../../imageio/ctd/tests/ctd_test_writer.h"
#include "ctd/ctd.h"
#include "libgro/ctlp.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "libgro/gro_records.h"
#include "reuse/fdb.h"
#include "vuro/control_baseclass.h"
#include "kernel_test_util.h"
#include "libgro/gro_test_util.h"

namespace {

uint32_t Long(const uint8_t* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24); }

class Headerless : public KernelTest {
 protected:
  void SetUp() override {
    Silence();
    char name[] = "/tmp/ctlp_tiled_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    unsetenv("GRO_CTD_PPI");
  }
  void TearDown() override {
    while (gro_open_depth() > 0) {
      if (ct_lp_mode() != 0)
        ct_lp_close();
      else
        gro_close();
    }
    unsetenv("GRO_CTD_PPI");
    std::system(("rm -rf " + folder).c_str());
  }
  std::string Path(const std::string& name) { return folder + "/" + name; }

  // The tiled writer's container as a CT file the kernel opens: an empty data block after the
  // header, the descriptor table of its one tiled image named with its length, LEVEL grey.
  std::string TiledFile(const std::string& name, const ctdtest::Written& w) {
    Bytes f = w.file;
    PutLong(f, 68, 512);
    PutLong(f, 64, 0);
    PutLong(f, 88, 32);
    const std::string path = Path(name);
    WriteFile(path, f);
    return path;
  }

  // Opens the CT file and its tiled image; the kind, the row length and the planes.
  int OpenTiled(const std::string& path, int interleave, int32_t* columns, int32_t* planes) {
    if (gro_open(path.c_str(), 1, 0, -1) != 1) return -1;
    return ct_lp_open_internal(1, columns, planes, interleave);
  }

  // All rows of the open tiled image, each of the bytes given.
  std::vector<Bytes> Rows(size_t rows, size_t bytes) {
    std::vector<Bytes> out(rows, Bytes(bytes));
    for (size_t r = 0; r < rows; ++r) EXPECT_EQ(ct_lp_read_line(out[r].data(), static_cast<int32_t>(bytes)), 0) << r;
    return out;
  }

  std::string folder;
};

// Grey tiled images deliver the inverted samples of the reduction chosen from the resolution or
// from GRO_CTD_PPI; the header is the parent's with the rows and columns of that reduction.
TEST_F(Headerless, GreyTiledImageReadsAtTheChosenReduction) {
  const uint32_t rows = 37, columns = 23, tileHeight = 8;
  const ctdtest::Written w = ctdtest::Write(rows, columns, tileHeight, 1, 7);
  const std::string path = TiledFile("grey.ct", w);
  struct Case {
    const char* ppi;
    int reduction;
  };
  for (const Case c : {Case{nullptr, 0}, Case{"80", 1}, Case{"40", 2}, Case{"150", 0}}) {
    SCOPED_TRACE(c.ppi ? c.ppi : "resolution");
    if (c.ppi)
      setenv("GRO_CTD_PPI", c.ppi, 1);
    else
      unsetenv("GRO_CTD_PPI");
    const uint32_t d = 1u << c.reduction;
    const uint32_t wantColumns = (columns + d - 1) / d;
    int32_t cols = 0, planes = 0;
    ASSERT_EQ(OpenTiled(path, 1, &cols, &planes), 5);
    EXPECT_EQ(cols, static_cast<int32_t>(wantColumns));
    EXPECT_EQ(planes, 1);
    EXPECT_EQ(ct_lp_mode(), 6);
    uint8_t header[512];
    ASSERT_EQ(gro_get_header_info(nullptr, -1, header), 1);
    EXPECT_EQ(Word(header), kGRO_IdentJ1);
    EXPECT_EQ(Long(header + 36), wantColumns);
    EXPECT_EQ(Long(header + 112), 0u);
    EXPECT_EQ(Long(header + 116), 0u);
    EXPECT_EQ(Long(header + 68), 512u);  // the parent's
    const auto nrows = static_cast<size_t>(Long(header + 32));
    // Every row of every tile at that reduction, inverted, without the rows' padding.
    std::vector<Bytes> want;
    const size_t stride = (wantColumns + 3) / 4 * 4;
    for (const Bytes& tile : w.expected[c.reduction])
      for (size_t r = 0; r * stride < tile.size(); ++r) {
        Bytes row(wantColumns);
        for (size_t x = 0; x < wantColumns; ++x) row[x] = static_cast<uint8_t>(255 - tile[r * stride + x]);
        want.push_back(row);
      }
    ASSERT_EQ(nrows, (rows + d - 1) / d);
    want.resize(nrows);
    EXPECT_EQ(Rows(nrows, wantColumns), want);
    // The end of the image, no seeking, no positioning of its stream.
    const int32_t before = Reported();
    Bytes more(wantColumns);
    EXPECT_EQ(ct_lp_read_line(more.data(), static_cast<int32_t>(more.size())), 1);
    EXPECT_GT(Reported(), before);
    EXPECT_EQ(ct_lp_seek_row(0), 1);
    EXPECT_EQ(gro_seek_data(0), -1);
    EXPECT_EQ(ct_lp_close(), 0);
    EXPECT_EQ(gro_close(), 0);
    EXPECT_EQ(gro_open_depth(), 0);
  }
}

// The CT file holding the tiled image may itself be an image inside a drawing: the tiled reader
// reads the container from where it lies in the drawing's file.
TEST_F(Headerless, TiledImageInsideACtImageOfADrawing) {
  const ctdtest::Written w = ctdtest::Write(19, 13, 5, 1, 3);
  const std::string alone = TiledFile("alone.ct", w);
  const Bytes container = ReadFile(alone);
  // A drawing: an empty record stream, an old image table of one CT image at offset 1024.
  Bytes gro(1024, 0);
  gro[0] = 'F';
  gro[1] = '1';
  gro[2] = 3;
  PutLong(gro, 64, 1);
  PutLong(gro, 68, 512);
  gro[12] = 1;
  PutLong(gro, 88, 32);
  PutLong(gro, 92, 516);
  gro[516 + 2] = 'I';
  gro[516 + 3] = '1';
  gro[516 + 6] = 1;
  PutLong(gro, 516 + 8, static_cast<uint32_t>(container.size()));
  PutLong(gro, 516 + 12, 1024 - 516);
  gro.insert(gro.end(), container.begin(), container.end());
  const std::string drawing = Path("holder.gro");
  WriteFile(drawing, gro);

  int32_t cols = 0, planes = 0;
  ASSERT_EQ(OpenTiled(alone, 1, &cols, &planes), 5);
  const std::vector<Bytes> want = Rows(19, 13);
  ct_lp_close();
  gro_close();
  ASSERT_EQ(gro_open(drawing.c_str(), 1, 0, -1), 1);
  ASSERT_EQ(gro_open_image(1), 1);
  EXPECT_EQ(gro_file_kind(), kGRO_CT);
  ASSERT_EQ(ct_lp_open_internal(1, &cols, &planes, 1), 5);
  EXPECT_EQ(cols, 13);
  EXPECT_EQ(Rows(19, 13), want);
  EXPECT_EQ(ct_lp_close(), 0);
  EXPECT_EQ(gro_close(), 0);
  EXPECT_EQ(gro_close(), 0);
}

// A colour tiled image delivers four bytes a pixel: pixel-interleaved rows (mode 6) as the
// tiled reader converts its tiles, plane rows (mode 7) the same bytes plane by plane; requests
// that cross rows are served in sequence.
TEST_F(Headerless, ColourTiledImageDeliversPixelsAndPlanes) {
  const uint32_t rows = 21, columns = 17, tileHeight = 6;
  const ctdtest::Written w = ctdtest::Write(rows, columns, tileHeight, 3, 11);
  const std::string path = TiledFile("colour.ct", w);
  // What the tiled reader itself gives for each tile at full size.
  std::vector<Bytes> want;
  {
    FDB_FILE* file = fdb_open_read("STREAM_TYPE", path.c_str(), nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    ctd_file* ctd = ctd_open(file);
    ASSERT_NE(ctd, nullptr);
    int32_t tiles = 0;
    ctd_get_size(ctd, 0, nullptr, nullptr, &tiles, nullptr, nullptr, nullptr);
    for (int t = 0; t < tiles; ++t) {
      Bytes levels[3];
      for (int level = 2; level >= 0; --level) {
        levels[level].resize(ctd_tile_bytes(ctd, t, level, level == 0));
        const uint8_t* coarser = level == 2 ? nullptr : levels[level + 1].data();
        ASSERT_EQ(level == 0 ? ctd_read_tile_converted(ctd, t, 0, levels[0].data(), coarser)
                             : ctd_read_tile(ctd, t, level, levels[level].data(), coarser),
                  0);
      }
      for (size_t r = 0; r * columns * 4 < levels[0].size(); ++r)
        want.emplace_back(levels[0].begin() + static_cast<long>(r * columns * 4),
                          levels[0].begin() + static_cast<long>((r + 1) * columns * 4));
    }
    ctd_close(ctd);
    fdb_close(file);
  }
  ASSERT_EQ(want.size(), rows);
  int32_t cols = 0, planes = 0;
  ASSERT_EQ(OpenTiled(path, 1, &cols, &planes), 5);
  EXPECT_EQ(cols, static_cast<int32_t>(columns));
  EXPECT_EQ(planes, 4);
  EXPECT_EQ(ct_lp_mode(), 6);
  EXPECT_EQ(Rows(rows, columns * 4), want);
  ct_lp_close();
  gro_close();

  ASSERT_EQ(OpenTiled(path, 0, &cols, &planes), 5);
  EXPECT_EQ(ct_lp_mode(), 7);
  // One and a half rows, then the rest of the second row.
  Bytes first(columns * 4 * 3 / 2), rest(columns * 4 - columns * 4 / 2);
  ASSERT_EQ(ct_lp_read_line(first.data(), static_cast<int32_t>(first.size())), 0);
  ASSERT_EQ(ct_lp_read_line(rest.data(), static_cast<int32_t>(rest.size())), 0);
  Bytes got(first);
  got.insert(got.end(), rest.begin(), rest.end());
  for (size_t r = 0; r < 2; ++r)
    for (size_t p = 0; p < 4; ++p)
      for (size_t x = 0; x < columns; ++x)
        EXPECT_EQ(got[r * columns * 4 + p * columns + x], want[r][x * 4 + p]) << r << " " << p << " " << x;
}

// Damaged containers fail the open with a report or end the reading with 1, never reading
// outside the file; a tiled image standing alone is refused.
TEST_F(Headerless, DamagedAndExternalTiledImagesAreRefused) {
  const ctdtest::Written w = ctdtest::Write(30, 19, 7, 3, 5);
  const std::string whole = TiledFile("whole.ct", w);
  const Bytes good = ReadFile(whole);
  for (const size_t cut : {size_t{1100}, size_t{1536}, size_t{2048}, good.size() / 2, good.size() - 700}) {
    SCOPED_TRACE(cut);
    WriteFile(whole, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    const int32_t before = Reported();
    int32_t cols = 0, planes = 0;
    const int kind = OpenTiled(whole, 1, &cols, &planes);
    if (kind == 5) {
      Bytes row(static_cast<size_t>(cols) * 4);
      int r = 0;
      for (int i = 0; i < 31 && r == 0; ++i) r = ct_lp_read_line(row.data(), static_cast<int32_t>(row.size()));
      EXPECT_EQ(r, 1);
      ct_lp_close();
    } else {
      EXPECT_EQ(kind, -1);
      EXPECT_GT(Reported(), before);
    }
    while (gro_open_depth() > 0) gro_close();
  }
  // The tiled image's header and data alone, as a file of their own.
  const std::string alone = Path("alone.ct");
  WriteFile(alone, Bytes(good.begin() + 1024, good.end()));
  const int32_t before = Reported();
  int32_t cols = 0, planes = 0;
  EXPECT_EQ(ct_lp_open(alone.c_str(), &cols, &planes, 1), -1);
  EXPECT_EQ(gro_open(alone.c_str(), 1, 0, -1), 0);
  EXPECT_EQ(gro_open(alone.c_str(), 1, 0, kGRO_CTD), 0);
  EXPECT_GT(Reported(), before);
  EXPECT_EQ(gro_open_depth(), 0);
}

// A short-header image written into a drawing: its 40-byte header with the drawing's units and
// page size, the records behind it and a closing 0 byte counted in its length; read back as a
// record stream through the drawing's image table.
TEST_F(Headerless, ShortHeaderImageRoundTripsInsideADrawing) {
  const std::string path = Path("short.gro");
  ASSERT_EQ(gro_create_file(path.c_str(), 0, 20000), -1);
  ASSERT_EQ(gro_set_header_key("GUPI", 2540), 1);
  const int n = gro_create_short_image();
  ASSERT_GE(n, 1);
  EXPECT_EQ(gro_file_kind(), kGRO_SLC);
  // Graphic state writers write into drawings only; the record stream takes any buffered file.
  gro_inten(50);
  gro_put_header(1, 6);
  gro_put_varint(200);
  gro_put_header(0, 0x43);
  EXPECT_EQ(gro_set_header_key("vref", 2540), 1);
  EXPECT_EQ(gro_set_header_key("NROWS", 5), 0);  // not a field of the short header
  uint8_t values[40] = {};
  EXPECT_EQ(gro_close(), 0);
  EXPECT_EQ(gro_set_short_header(values), 0);  // the drawing has no short header
  EXPECT_EQ(gro_close(), 0);

  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  uint8_t header[512] = {};
  ASSERT_EQ(gro_get_header_info(nullptr, n, header), 1);
  EXPECT_EQ(Word(header), kGRO_IdentK1);
  ASSERT_EQ(gro_open_internal(n, 0, -1), 1);
  EXPECT_EQ(gro_file_kind(), kGRO_SLC);
  uint8_t h[512] = {};
  ASSERT_EQ(gro_get_header_info(nullptr, -1, h), 1);
  EXPECT_EQ(std::memcmp(h, header, 40), 0);
  EXPECT_EQ(Word(h + 2), 64 | 0x8000 | 0x20);
  EXPECT_EQ(Long(h + 8), 2540u);    // GUPI of the drawing
  EXPECT_EQ(Long(h + 12), 11692u);  // VSIZE
  EXPECT_EQ(Long(h + 16), 8267u);   // HSIZE
  EXPECT_EQ(Long(h + 20), 2540u);   // VREF
  EXPECT_EQ(Long(h + 36), 40u);
  const Bytes records = {0x11, 0x06, 0x81, 0x48, 0x10, 0x43, 0x00};
  EXPECT_EQ(Long(h + 32), records.size());
  GRO_FILE* f = gro_current_file();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Bytes(f->data + f->position, f->data + f->dataEnd), records);
  EXPECT_EQ(gro_close(), 0);
  EXPECT_EQ(gro_close(), 0);

  // In the file: the header, the records, and a pad to an even length behind them.
  const Bytes file = ReadFile(path);
  size_t at = 0;
  while (at + 2 <= file.size() && !(file[at] == 'K' && file[at + 1] == '1' && Long(&file[at + 36]) == 40)) ++at;
  ASSERT_LT(at + 48, file.size());
  EXPECT_EQ(Bytes(file.begin() + static_cast<long>(at) + 40, file.begin() + static_cast<long>(at) + 47), records);
  EXPECT_EQ(file[at + 47], 0);

  // A length beyond the image fails the open; short headers stand only inside another file.
  Bytes broken = file;
  PutLong(broken, at + 32, 0x7FFFFFF0u);
  WriteFile(path, broken);
  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  const int32_t before = Reported();
  EXPECT_EQ(gro_open_internal(n, 0, -1), 0);
  EXPECT_GT(Reported(), before);
  EXPECT_EQ(gro_close(), 0);
  const std::string alone = Path("alone.slc");
  WriteFile(alone, Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 48));
  EXPECT_EQ(gro_open(alone.c_str(), 1, 0, -1), 0);
  EXPECT_EQ(gro_create(alone.c_str(), 1, 0, 0, kGRO_SLC), 0);
  EXPECT_EQ(gro_open_depth(), 0);
}

// A drawing written in streaming mode takes no internal image, short or not.
TEST_F(Headerless, StreamingDrawingRefusesAShortImage) {
  const std::string path = Path("streamed.gro");
  ASSERT_EQ(gro_create_file(path.c_str(), 0, 0), -1);
  const int32_t before = Reported();
  EXPECT_EQ(gro_create_short_image(), 0);
  EXPECT_GT(Reported(), before);
  EXPECT_EQ(gro_open_depth(), 1);
  EXPECT_EQ(gro_close(), 0);
}

}  // namespace

// The header of a tiled (CTD) image is made from its parent's: one stored alone is not opened,
// and asking for its header by its path gives nothing.
TEST_F(Headerless, AnExternalTiledImageGivesNoHeaderInfo) {
  const ctdtest::Written w = ctdtest::Write(19, 13, 5, 1, 3);
  const Bytes tiled(w.file.begin() + 1024, w.file.end());
  const std::string path = Path("alone.ctd");
  WriteFile(path, tiled);
  uint8_t header[512] = {};
  EXPECT_EQ(gro_get_header_info(path.c_str(), -1, header), 0);
  EXPECT_EQ(gro_open(path.c_str(), 1, 0, -1), 0);  // an external tiled image is not opened alone
}
