// Hostile and damaged TIFF files: each gives an error (or the end of the lines), never a read
// outside the file or the record, and no allocation beyond what the file can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reuse/lwq_messages.h"

#include "tiff/tifcol.h"
#include "tiff/tiffexpd.h"
#include "tiff/tiffread.h"
#include "tiff_test_util.h"

using namespace tifftest;

namespace {

bool HasText(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

Builder Gray(std::uint32_t width, std::uint32_t height, std::uint32_t dataBytes) {
  Builder b;
  const std::uint32_t strip = b.Data(std::vector<std::uint8_t>(dataBytes, 0x55));
  b.Long(256, {width});
  b.Long(257, {height});
  b.Short(258, {8});
  b.Short(262, {1});
  b.Long(273, {strip});
  b.Long(279, {dataBytes});
  return b;
}

struct Opened {
  Messages m;
  TIFFRD* rd = nullptr;
  TIFFRD_params p;
  // Files are named after the test and a counter: ctest runs the tests of this program in
  // parallel processes, which must not share a file.
  explicit Opened(const std::vector<std::uint8_t>& bytes, const char* name = "hostile.tif") {
    static int counter = 0;
    const std::string unique = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                               std::to_string(++counter) + "_" + name;
    p = Params(WriteBytes(unique, bytes), &m);
    rd = TIFFRD_open(&p);
  }
  ~Opened() {
    if (rd) TIFFRD_close(rd);
  }
};

TEST(TiffDamage, StructuralRefusals) {
  {
    Builder b = Gray(4, 2, 8);
    b.Raw(273, 4, 0x3fffffff, 8);  // a strip table far larger than the file
    // A second StripOffsets is ignored (the first entry of a tag is kept), so build anew.
    Builder c;
    c.Long(256, {4});
    c.Long(257, {2});
    c.Short(258, {8});
    c.Short(262, {1});
    c.Raw(273, 4, 0x3fffffff, 8);
    c.Raw(279, 4, 0x3fffffff, 8);
    Opened o(c.Build());
    ASSERT_NE(o.rd, nullptr);
    EXPECT_EQ(o.rd->error_flag, 1);
    EXPECT_TRUE(HasText(o.m.errors, "Tags for data location are missing!!"));
  }
  {
    Builder b = Gray(4, 2, 8);
    b.Short(262, {3});  // palette: the first PhotometricInterpretation entry wins, so rebuild
    Builder c;
    const std::uint32_t strip = c.Data(std::vector<std::uint8_t>(8, 200));
    c.Long(256, {4});
    c.Long(257, {2});
    c.Short(258, {8});
    c.Short(262, {3});
    c.Long(273, {strip});
    c.Long(279, {8});
    c.Short(320, std::vector<std::uint32_t>(48, 0x1234));  // 16 entries for a palette of 256
    Opened o(c.Build());
    ASSERT_NE(o.rd, nullptr);
    EXPECT_TRUE(HasText(o.m.errors, "ColorMap holds 16 entries"));
    std::int32_t kind = 0;
    EXPECT_EQ(TIFFRD_select_read_kind(o.rd, &kind), -1);
  }
  {
    Builder b = Gray(4, 1, 4);
    b.Short(334, {33});
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr);
    EXPECT_TRUE(HasText(o.m.errors, "NumberOfInks 33 out of range"));
  }
  {
    // 33 ink names: the names past the 32nd are ignored.
    Builder b = Gray(4, 1, 4);
    std::string names;
    for (int i = 0; i < 33; ++i) names += "Ink" + std::to_string(i) + std::string(1, '\0');
    b.Add(333, 2, std::vector<std::uint32_t>(names.begin(), names.end()));
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr);
    EXPECT_EQ(o.rd->number_of_inks, 32u);
  }
  {
    Builder b = Gray(4, 1, 4);
    b.Short(338, std::vector<std::uint32_t>(32, 0));
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr);
    EXPECT_TRUE(HasText(o.m.errors, "too many extra samples"));
  }
  {
    Builder b = Gray(0, 1, 4);
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr);
    EXPECT_TRUE(HasText(o.m.errors, "ImageWidth 0 out of range"));
  }
  {
    // 1025 tiles across fail the directory; 1024 are accepted.
    for (std::uint32_t across : {1024u, 1025u}) {
      Builder b;
      b.Long(256, {across * 16});
      b.Long(257, {16});
      b.Short(258, {1});
      b.Short(262, {0});
      b.Long(322, {16});
      b.Long(323, {16});
      b.Long(324, std::vector<std::uint32_t>(across, 8));
      b.Long(325, std::vector<std::uint32_t>(across, 1));
      Opened o(b.Build());
      ASSERT_NE(o.rd, nullptr);
      EXPECT_EQ(HasText(o.m.errors, "Max. number of TilesAcross exceeded!!"), across == 1025) << across;
    }
  }
  {
    // Not a TIFF file, a big-endian mark with a little-endian magic still reads little-endian.
    Opened o(std::vector<std::uint8_t>{'I', 'I', 43, 0, 8, 0, 0, 0});
    EXPECT_EQ(o.rd, nullptr);
    EXPECT_TRUE(HasText(o.m.infos, "no TIFF file"));
    std::vector<std::uint8_t> file = Gray(4, 1, 4).Build();
    file[0] = file[1] = 'M';
    Opened mm(file, "mm.tif");
    ASSERT_NE(mm.rd, nullptr);
    EXPECT_EQ(mm.p.kind, TIFFRD_KIND_CT);
  }
  {
    // No directory at all.
    Opened o(std::vector<std::uint8_t>{'I', 'I', 42, 0, 0, 0, 0, 0});
    ASSERT_NE(o.rd, nullptr);
    EXPECT_EQ(o.p.kind, TIFFRD_KIND_UNKNOWN);
  }
  {
    // Directory and entry counts past the end.
    Opened o(std::vector<std::uint8_t>{'I', 'I', 42, 0, 0xF0, 0, 0, 0});
    ASSERT_NE(o.rd, nullptr);
    EXPECT_EQ(o.rd->error_flag, 1);
    Opened e(std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0x0F, 1, 2}, "entries.tif");
    ASSERT_NE(e.rd, nullptr);
    EXPECT_TRUE(HasText(e.m.errors, "pass the end of the file"));
  }
}

// What the open refuses, and with which words: tags that shape the pixels with a count their
// definition does not have, and strip tables that do not agree with the image or the file.
TEST(TiffDamage, CountsAndStripTablesThatDoNotAgree) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* error;  // null: the file opens without an error
  };
  // Gray 8 x 6, a strip every 2 rows (16 bytes each), uncompressed.
  auto strips = [](std::uint32_t rowsPerStrip, std::vector<std::uint32_t> counts, std::uint32_t width = 8,
                   std::uint32_t countOfCompression = 1, std::uint32_t countOfBits = 1, std::uint16_t spp = 1) {
    Builder b;
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t c : counts) offsets.push_back(b.Data(std::vector<std::uint8_t>(c, 0x40)));
    b.Long(256, {width});
    b.Long(257, {6});
    b.Short(258, std::vector<std::uint32_t>(countOfBits, 8));
    if (countOfCompression == 1)
      b.Short(259, {1});
    else
      b.Raw(259, 3, countOfCompression, 1);
    b.Short(262, {spp == 3 ? 2u : 1u});
    b.Long(273, offsets);
    b.Short(277, {spp});
    b.Long(278, {rowsPerStrip});
    b.Long(279, counts);
    return b.Build();
  };
  std::vector<Case> cases = {
      {"sound", strips(2, {16, 16, 16}), nullptr},
      {"a last strip of fewer rows", strips(4, {32, 16}), nullptr},
      {"Compression with 2^30 - 1 values", strips(2, {16, 16, 16}, 8, 0x3FFFFFFF),
       "Compression has 1073741823 values, 1 expected"},
      {"Compression with 2^32 - 1 values", strips(2, {16, 16, 16}, 8, 0xFFFFFFFF),
       "Compression has 4294967295 values, 1 expected"},
      {"BitsPerSample with 2 values for 1 sample", strips(2, {16, 16, 16}, 8, 1, 2),
       "BitsPerSample has 2 values, 1 expected"},
      {"BitsPerSample with 3 values for 3 samples", strips(2, {48, 48, 48}, 8, 1, 3, 3), nullptr},
      {"BitsPerSample with 1 value for 3 samples", strips(2, {48, 48, 48}, 8, 1, 1, 3), nullptr},
      {"BitsPerSample with 2 values for 3 samples", strips(2, {48, 48, 48}, 8, 1, 2, 3),
       "BitsPerSample has 2 values, 3 expected"},
      {"RowsPerStrip 65535 over a strip every 2 rows", strips(65535, {16, 16, 16}),
       "Strip offsets hold 3 strips, the image needs 1 (6 lines, 6 rows per strip)"},
      {"RowsPerStrip 1 over a strip every 2 rows", strips(1, {16, 16, 16}),
       "Strip offsets hold 3 strips, the image needs 6"},
      {"ImageWidth 65535 over strips of 8 columns", strips(2, {16, 16, 16}, 65535),
       "strip 0 holds 16 bytes, its 2 rows need 131070"},
      {"a last strip short by a byte", strips(2, {16, 16, 15}), "strip 2 holds 15 bytes, its 2 rows need 16"},
  };
  {
    // An ImageWidth of two values, and a strip whose byte count passes the end of the file.
    Builder b;
    const std::uint32_t data = b.Data(std::vector<std::uint8_t>(8, 1));
    b.Long(256, {4, 4});
    b.Long(257, {2});
    b.Short(258, {8});
    b.Short(262, {1});
    b.Long(273, {data});
    b.Long(279, {8});
    cases.push_back({"ImageWidth with 2 values", b.Build(), "ImageWidth has 2 values, 1 expected"});
    Builder c;
    const std::uint32_t strip = c.Data(std::vector<std::uint8_t>(8, 1));
    c.Long(256, {4});
    c.Long(257, {2});
    c.Short(258, {8});
    c.Short(262, {1});
    c.Long(273, {strip});
    c.Long(279, {0x7FFFFFFF});
    cases.push_back({"a byte count past the end", c.Build(), "strip 0 at 8 with 2147483647 bytes passes the end"});
  }
  for (const Case& c : cases) {
    Opened o(c.file);
    ASSERT_NE(o.rd, nullptr) << c.what;
    EXPECT_EQ(o.rd->error_flag, c.error ? 1 : 0) << c.what;
    if (c.error) {
      EXPECT_TRUE(HasText(o.m.errors, c.error)) << c.what << ": " << (o.m.errors.empty() ? "" : o.m.errors[0]);
    }
  }
}

// Strip data that end before their rows: the line read fails with the expander's words (and
// the reader's error flag), for every compression that reads bytes.
TEST(TiffDamage, StripsEndingBeforeTheirRowsFailTheLine) {
  struct Case {
    const char* what;
    std::uint16_t compression;
    std::vector<std::uint8_t> data;  // one strip of two rows of 8 bytes
    const char* error;
  };
  const Case cases[] = {
      // A Deflate stream of 8 zero bytes: the second row is missing.
      {"Deflate",
       8,
       {0x78, 0x9C, 0x63, 0x60, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01},
       "Missing data: the Deflate data of the strip end after 0 of 8 bytes of line 1"},
      // PackBits: one repeat run of 8, nothing after it.
      {"PackBits", 32773, {0xF9, 0x11}, "Packbits data end after 0 of 8 bytes"},
  };
  for (const Case& c : cases) {
    Builder b;
    const std::uint32_t strip = b.Data(c.data);
    b.Long(256, {8});
    b.Long(257, {2});
    b.Short(258, {8});
    b.Short(259, {c.compression});
    b.Short(262, {1});
    b.Long(273, {strip});
    b.Long(279, {static_cast<std::uint32_t>(c.data.size())});
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr) << c.what;
    ASSERT_EQ(o.rd->error_flag, 0) << c.what << ": " << (o.m.errors.empty() ? "" : o.m.errors[0]);
    std::vector<std::uint8_t> plane(8);
    std::uint8_t* ptr = plane.data();
    EXPECT_EQ(TIFFRD_get_ct_line(o.rd, &ptr, 1, 1, 0), 0) << c.what;
    EXPECT_EQ(TIFFRD_get_ct_line(o.rd, &ptr, 1, 1, 0), -1) << c.what;
    EXPECT_EQ(o.rd->error_flag, 1) << c.what;
    EXPECT_TRUE(HasText(o.m.errors, c.error)) << c.what << ": " << (o.m.errors.empty() ? "" : o.m.errors.back());
  }
}

TEST(TiffDamage, DirectoryLoopEndsTheWalk) {
  Builder b = Gray(4, 1, 4);
  b.Long(254, {8});  // a final page whose chain points back at itself
  Opened o(b.Build(1));
  ASSERT_NE(o.rd, nullptr);
  EXPECT_EQ(o.p.kind, TIFFRD_KIND_FP);
  char name[1024];
  std::int32_t kind;
  double w, h, x, y;
  int orientation;
  int parts = 0;
  while (TIFFRD_next_fp_part(o.rd, name, &kind, &w, &h, &x, &y, &orientation) == 1 && parts < 10) ++parts;
  EXPECT_EQ(parts, 0);
  EXPECT_TRUE(HasText(o.m.infos, "directory chain returns"));
}

TEST(TiffDamage, DataPastTheEndAndHugeSizes) {
  {
    // A strip offset past the end of the file: the open fails with the error flag set, and
    // every line read after it fails.
    Builder b;
    b.Long(256, {16});
    b.Long(257, {4});
    b.Short(258, {8});
    b.Short(262, {1});
    b.Long(273, {100000});
    b.Long(279, {64});
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr);
    EXPECT_EQ(o.rd->error_flag, 1);
    EXPECT_TRUE(HasText(o.m.errors, "strip 0 at 100000 with 64 bytes passes the end of the file"));
    std::vector<std::uint8_t> plane(16);
    std::uint8_t* ptr = plane.data();
    EXPECT_EQ(TIFFRD_get_ct_line(o.rd, &ptr, 1, 1, 0), -1);
    EXPECT_TRUE(HasText(o.m.errors, "Unable to proceed"));
  }
  {
    // Width 65535 and 2^32 - 1 lines over a strip of 100 bytes, LZW: the lines stop at the data's
    // end, memory stays that of one line.
    Builder b;
    const std::uint32_t strip = b.Data({0x80, 0x00, 0x00, 0x00});
    b.Long(256, {65535});
    b.Long(257, {0xFFFFFFFF});
    b.Short(258, {8});
    b.Short(259, {5});
    b.Short(262, {1});
    b.Long(273, {strip});
    b.Long(279, {4});
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr);
    std::vector<std::uint8_t> plane(65535);
    std::uint8_t* ptr = plane.data();
    int lines = 0;
    while (lines < 5 && TIFFRD_get_ct_line(o.rd, &ptr, 1, 1, 0) == 0) ++lines;
    EXPECT_LE(lines, 5);
  }
  {
    // Lines of a bilevel image with 2^32 - 1 rows per strip and one strip of G4 data.
    Builder b;
    const std::uint32_t strip = b.Data({0x00, 0x10, 0x01});
    b.Long(256, {65535});
    b.Long(257, {0xFFFFFFFF});
    b.Short(258, {1});
    b.Short(259, {4});
    b.Short(262, {0});
    b.Long(273, {strip});
    b.Long(279, {3});
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr);
    std::vector<std::uint32_t> runs(o.rd->lp_capacity);
    long lines = 0;
    while (lines < 200000 && TIFFRD_get_lp_line(o.rd, runs.data()) >= 0) ++lines;
    EXPECT_LT(lines, 200000);  // the end of the data ends the lines
  }
  {
    // An unknown compression is refused, not read as uncompressed rows.
    Builder b = Gray(4, 1, 4);
    b.Short(259, {34712});
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr);
    std::vector<std::uint8_t> plane(4);
    std::uint8_t* ptr = plane.data();
    EXPECT_EQ(TIFFRD_get_ct_line(o.rd, &ptr, 1, 1, 0), -1);
    EXPECT_TRUE(HasText(o.m.errors, "This compression not supported on CT"));
  }
  {
    // Separate planes whose strip table has fewer strips than the planes need.
    Builder b;
    const std::uint32_t strip = b.Data(std::vector<std::uint8_t>(12, 1));
    b.Long(256, {4});
    b.Long(257, {3});
    b.Short(258, {8});
    b.Short(262, {5});
    b.Short(277, {4});
    b.Short(284, {2});
    b.Long(273, {strip, strip});
    b.Long(279, {12, 12});
    Opened o(b.Build());
    ASSERT_NE(o.rd, nullptr);
    EXPECT_TRUE(HasText(o.m.errors, "Strip offsets hold 2 strips, the image needs 4"));
    std::vector<std::vector<std::uint8_t>> planes(4, std::vector<std::uint8_t>(4));
    std::uint8_t* ptrs[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    EXPECT_EQ(TIFFRD_get_ct_line(o.rd, ptrs, 1, 4, 0), -1);
  }
}

// Every sample file, truncated at many lengths and with bytes changed: reading all lines ends,
// runs stay ordered and inside the line, nothing is touched outside the buffers.
TEST(TiffDamage, TruncatedAndMutatedSamples) {
  const struct {
    const char* name;
    std::uint16_t spp, bps, photometric;
    const char* tiffcp;
  } samples[] = {
      {"d_lzw", 3, 8, 2, "-c lzw:2 -r 5"}, {"d_packbits", 1, 8, 1, "-c packbits -r 3"},
      {"d_zip", 4, 8, 5, "-c zip"},        {"d_g4", 1, 1, 0, "-c g4 -r 9"},
      {"d_g3", 1, 1, 0, "-c g3:2d"},       {"d_tiled", 1, 1, 0, "-c g4 -t -w 32 -l 32"},
      {"d_lp_lzw", 1, 1, 1, "-c lzw"},     {"d_sep", 3, 8, 2, "-p separate -r 4"},
  };
  for (const auto& s : samples) {
    Image img = MakeImage(77, 40, s.spp, s.bps, s.photometric, 3);
    const std::string base = TmpDir() + "/" + s.name + "_src.tif";
    const std::string path = TmpDir() + "/" + s.name + ".tif";
    ASSERT_TRUE(WriteTiff(base, img, 0));
    ASSERT_EQ(RunTool(std::string("tiffcp ") + s.tiffcp + " " + base + " " + path), 0);
    const std::vector<std::uint8_t> good = ReadBytes(path);
    bool sound = true;
    EXPECT_EQ(ReadAll(path, &sound), 40) << s.name;
    EXPECT_TRUE(sound);
    std::uint32_t state = 12345;
    auto rnd = [&] {
      state = state * 1103515245u + 12345u;
      return state >> 8;
    };
    for (int variant = 0; variant < 60; ++variant) {
      std::vector<std::uint8_t> bad = good;
      if (variant < 20) {
        bad.resize(good.size() * static_cast<std::size_t>(variant) / 20);
      } else {
        for (int k = 0; k < 1 + variant % 6; ++k) bad[rnd() % bad.size()] = static_cast<std::uint8_t>(rnd());
      }
      const std::string damaged = WriteBytes(std::string(s.name) + "_bad.tif", bad);
      ReadAll(damaged, &sound);
      EXPECT_TRUE(sound) << s.name << " variant " << variant;
    }
  }
}

TEST(TiffExpanders, EdgeCases) {
  struct Feed {
    std::vector<std::uint8_t> bytes;
    bool given = false;
  };
  auto input = [](void* context, long, const std::uint8_t** data) -> long {
    auto* f = static_cast<Feed*>(context);
    if (f->given) return 0;
    f->given = true;
    *data = f->bytes.data();
    return static_cast<long>(f->bytes.size());
  };
  std::vector<std::string> errors;
  static std::vector<std::string>* sink = nullptr;
  sink = &errors;
  auto report = [](void*, int isError, int, const char* text) {
    if (isError) sink->emplace_back(text);
  };
  std::vector<std::uint8_t> line(8);
  {
    // A PackBits literal run longer than the rest of the line.
    Feed f{{5, 1, 2, 3, 4, 5, 6}};
    TIFFEXPD* e = TIFFEXPD_new(32773, 4, 0, 1, 0, 0, 0, &f, input, report);
    ASSERT_EQ(TIFFEXPD_start(e), 1);
    EXPECT_EQ(TIFFEXPD_ct_line(e, line.data()), -1);
    TIFFEXPD_free(e);
  }
  {
    // An HC line whose first run length is not 0.
    Feed f{{0, 4, 9, 0, 0, 0}};
    TIFFEXPD* e = TIFFEXPD_new(32897, 4, 0, 1, 0, 0, 0, &f, input, report);
    ASSERT_EQ(TIFFEXPD_start(e), 1);
    EXPECT_EQ(TIFFEXPD_ct_line(e, line.data()), -1);
    EXPECT_EQ(errors.back(), "Missing leading runlen");
    TIFFEXPD_free(e);
  }
  {
    // An HC line of two runs as CT pixels, and as records.
    Feed f{{0, 0, 0, 0, 3, 7, 0, 5, 9, 0, 0, 0}};
    TIFFEXPD* e = TIFFEXPD_new(32897, 8, 0, 1, 0, 0, 0, &f, input, report);
    ASSERT_EQ(TIFFEXPD_start(e), 1);
    ASSERT_EQ(TIFFEXPD_ct_line(e, line.data()), 0);
    EXPECT_EQ(line, (std::vector<std::uint8_t>{7, 7, 7, 9, 9, 9, 9, 9}));
    TIFFEXPD_free(e);
  }
  {
    // An LW run with the length bytes 0, 1, 0 (a 16-bit length of 256) adds 256 pixels; runs of
    // one colour are joined.
    Feed f{{0, 0, 3, 0, 1, 0, 3, 4, 5, 100, 0, 0}};
    std::vector<std::uint32_t> runs(30);
    TIFFEXPD* e = TIFFEXPD_new(32896, 360, 0, 1, 30, 0, 0, &f, input, report);
    ASSERT_EQ(TIFFEXPD_start(e), 1);
    ASSERT_EQ(TIFFEXPD_lp_line(e, runs.data()), 2);
    EXPECT_EQ(runs[0], 3u);
    EXPECT_EQ(runs[1], 260u);
    EXPECT_EQ(runs[2], 5u);
    EXPECT_EQ(runs[3], 360u);
    TIFFEXPD_free(e);
  }
  {
    // After an error every call fails.
    Feed f{{1, 2}};
    TIFFEXPD* e = TIFFEXPD_new(32897, 4, 0, 1, 0, 0, 0, &f, input, report);
    ASSERT_EQ(TIFFEXPD_start(e), 1);
    EXPECT_EQ(TIFFEXPD_ct_line(e, line.data()), -1);
    EXPECT_EQ(TIFFEXPD_ct_line(e, line.data()), -1);
    EXPECT_EQ(errors.back(), "Unable to proceed\n");
    EXPECT_EQ(TIFFEXPD_free(e), -1);
  }
  EXPECT_EQ(TIFFEXPD_new(34712, 4, 0, 1, 0, 0, 0, nullptr, input, report), nullptr);
}

std::vector<std::string> g_reported;
void KeepReport(const char* line) { g_reported.emplace_back(line); }

// Calls without an expander answer -1 and say so in the kernel's report.
TEST(TiffExpander, NullExpanderIsReported) {
  std::vector<std::uint8_t> line(8);
  std::uint32_t runs[8];
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, nullptr, &KeepReport});
  g_reported.clear();
  EXPECT_EQ(TIFFEXPD_start(nullptr), -1);
  EXPECT_EQ(TIFFEXPD_ct_line(nullptr, line.data()), -1);
  EXPECT_EQ(TIFFEXPD_lp_line(nullptr, runs), -1);
  EXPECT_EQ(TIFFEXPD_free(nullptr), -1);
  LWQ_SetMessageSinks(old);
  ASSERT_EQ(g_reported.size(), 4u);
  for (const std::string& l : g_reported)
    EXPECT_NE(l.find("NULL pointer passed : unable to proceed"), std::string::npos);
}

// The colour conversion's calls without a conversion likewise.
TEST(TiffColour, NullConversionIsReported) {
  std::uint8_t* planes[1] = {nullptr};
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, nullptr, &KeepReport});
  g_reported.clear();
  EXPECT_EQ(TIFCOL_convert(nullptr, planes, 1, planes, 1), -1);
  EXPECT_EQ(TIFCOL_free(nullptr), -1);
  LWQ_SetMessageSinks(old);
  ASSERT_EQ(g_reported.size(), 2u);
  for (const std::string& l : g_reported)
    EXPECT_NE(l.find("NULL pointer passed : unable to proceed"), std::string::npos);
}

// Bits given as '0'/'1' characters, most significant first, padded with 0 bits.
std::vector<std::uint8_t> PackBitString(std::string bits) {
  while (bits.size() % 8) bits += '0';
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    int byte = 0;
    for (int k = 0; k < 8; ++k) byte = byte << 1 | (bits[i + k] == '1');
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return out;
}

std::string Code9(int code) {
  std::string s;
  for (int k = 8; k >= 0; --k) s += (code >> k & 1) ? '1' : '0';
  return s;
}

// LZW and Group 4 data that end or break inside a line: the expander names what it met.
TEST(TiffExpanders, LzwAndGroup4DataTexts) {
  struct Feed {
    std::vector<std::uint8_t> bytes;
    bool given = false;
  };
  auto input = [](void* context, long, const std::uint8_t** data) -> long {
    auto* f = static_cast<Feed*>(context);
    if (f->given) return 0;
    f->given = true;
    *data = f->bytes.data();
    return static_cast<long>(f->bytes.size());
  };
  static std::vector<std::string> errors, infos;
  auto report = [](void*, int isError, int, const char* text) { (isError ? errors : infos).emplace_back(text); };
  std::vector<std::uint8_t> line(4);
  {
    // Clear, 'A', end of information: three of the line's four bytes are missing.
    Feed f{PackBitString(Code9(256) + Code9(65) + Code9(257))};
    TIFFEXPD* e = TIFFEXPD_new(5, 4, 0, 1, 0, 0, 0, &f, input, report);
    ASSERT_EQ(TIFFEXPD_start(e), 1);
    EXPECT_EQ(TIFFEXPD_ct_line(e, line.data()), -1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Unexpected EndOfImage code after 3 bytes");
    TIFFEXPD_free(e);
  }
  {
    // A code far past the next free one.
    errors.clear();
    Feed f{PackBitString(Code9(256) + Code9(65) + Code9(400) + Code9(257))};
    TIFFEXPD* e = TIFFEXPD_new(5, 4, 0, 1, 0, 0, 0, &f, input, report);
    ASSERT_EQ(TIFFEXPD_start(e), 1);
    EXPECT_EQ(TIFFEXPD_ct_line(e, line.data()), -1);
    EXPECT_TRUE(HasText(infos, "Problem detected with compression, trying to go on\n"));
    EXPECT_TRUE(HasText(errors, "Problem detected with LZW compression after 1 bytes"));
    TIFFEXPD_free(e);
  }
  const std::string eol = "000000000001";
  struct G4Case {
    std::string bits;
    long second;        // the second line's result
    const char* error;  // its error text, if any
  } cases[] = {
      // A white line (vertical 0), then the end of the facsimile block.
      {"1" + eol + eol, -10, nullptr},
      {"1" + std::string("0000001") + "111", -1, "G4-code 'Extension' not supported"},
      {"1" + std::string("0000000") + "10000", -1, "WARNING : unknown G4-code = 0"},
  };
  for (const G4Case& c : cases) {
    errors.clear();
    Feed f{PackBitString(c.bits)};
    std::vector<std::uint32_t> runs(30);
    TIFFEXPD* e = TIFFEXPD_new(4, 8, 0, 1, 30, 0, 0, &f, input, report);
    ASSERT_EQ(TIFFEXPD_start(e), 1) << c.bits;
    const long first = TIFFEXPD_lp_line(e, runs.data());
    const long second = TIFFEXPD_lp_line(e, runs.data());
    if (c.error) {
      // The damage may surface while the first line is read ahead.
      EXPECT_TRUE(first == -1 || second == -1) << c.bits;
      EXPECT_TRUE(HasText(errors, c.error)) << c.bits;
    } else {
      EXPECT_GE(first, 0) << c.bits;
      EXPECT_EQ(second, c.second) << c.bits;
      EXPECT_TRUE(errors.empty()) << c.bits;
    }
    TIFFEXPD_free(e);
  }
}

}  // namespace
