// The reader's, the expanders' and the transfers' texts where they belong: the tag dump at
// verbosity 3, the out-of-memory texts when one chosen allocation fails, the read errors when
// the file's reads fail, the LZW table texts, and the transfers' traces at their levels.
#include <acquire/acq_pipe.h>
#include <reuse/lwq_messages.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "alloc_probe.h"
#include "tiff/tifcol.h"
#include "tiff/tiff_acq.h"
#include "tiff/tiffexpd.h"
#include "tiff/tiffread.h"
#include "tiff_test_util.h"

#include <iobase/iob_buffer.h>
#include <iobase/iob_utils.h>

using namespace tifftest;

namespace {

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
}

// A grey 8-bit image of 'width' x 1 whose strip is 'width' bytes.
void GreyImage(Builder& b, std::uint32_t width) {
  const std::uint32_t strip = b.Data(std::vector<std::uint8_t>(width, 7));
  b.Long(256, {width});
  b.Long(257, {1});
  b.Short(258, {8});
  b.Short(262, {1});
  b.Long(273, {strip});
  b.Long(279, {width});
}

TEST(TiffMessages, TagDumpAtVerbosityThree) {
  Builder b;
  GreyImage(b, 10);
  b.Ascii(305, "the software");
  b.Raw(282, 5, 1, b.Data({44, 1, 0, 0, 1, 0, 0, 0}));
  b.Add(700, 1, {60, 63});  // not a known tag
  const std::string path = WriteBytes("dump.tif", b.Build());
  struct Case {
    int verbosity;
    bool dumped;
  };
  for (const Case c : {Case{3, true}, Case{2, false}}) {
    SCOPED_TRACE(c.verbosity);
    Messages m;
    TIFFRD_params p = Params(path, &m);
    p.verbosity = c.verbosity;
    TIFFRD* rd = TIFFRD_open(&p);
    ASSERT_NE(rd, nullptr);
    for (const char* line :
         {"TAG 256 - ImageWidth : type=LONG, count=1d", "  0) 10", "TAG 258 - BitsPerSample : type=SHORT, count=1d",
          "  0) 8", "TAG 282 - XResolution : type=FRACT, count=1d", "  0) 300 / 1",
          "TAG 305 - Software : type=ASCII, count=13d", "  'the software'", "TAG 700 - INVALID : type=BYTE, count=2"})
      EXPECT_EQ(Has(m.infos, line), c.dumped) << line;
    EXPECT_TRUE(m.errors.empty());
    TIFFRD_close(rd);
  }
}

// Each out-of-memory text, met by failing the one allocation of its size: the directory read
// fails with the text and the reader knows no image.
struct MemoryCase {
  const char* text;
  std::uint16_t tag, type;
  std::uint32_t count;
  std::size_t failSize;
  int ordinal;
};

class TiffOutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(TiffOutOfMemory, ReportsTheFieldItHadNoMemoryFor) {
  const MemoryCase& c = GetParam();
  Builder b;
  GreyImage(b, 10);
  std::vector<std::uint32_t> values(c.count, 0);
  if (c.type == 2) {
    // Text of 1234 characters, then a NUL, then filler: the field's copy takes 1235 bytes.
    std::fill(values.begin(), values.end(), 'a');
    values[1234] = 0;
  }
  for (std::uint32_t i = 0; c.type == 3 && i < c.count; ++i) values[i] = i * 3 + 1;
  if (c.tag == 34022)
    for (std::uint32_t i = 0; i < c.count; ++i) values[i] = i % 20 == 1 ? i / 20 : 0;
  b.Add(c.tag, c.type, values);
  const std::string path = WriteBytes(std::string("nomem_") + std::to_string(c.tag) + ".tif", b.Build());
  Messages m;
  TIFFRD_params p = Params(path, &m);
  allocprobe::FailAllocation(c.failSize, c.ordinal);
  TIFFRD* rd = TIFFRD_open(&p);
  allocprobe::Disarm();
  EXPECT_TRUE(allocprobe::Failed());
  EXPECT_EQ(p.kind, TIFFRD_KIND_UNKNOWN);
  EXPECT_TRUE(Has(m.errors, c.text)) << (m.errors.empty() ? std::string("no error") : m.errors.front());
  if (rd) TIFFRD_close(rd);
}

INSTANTIATE_TEST_SUITE_P(Fields, TiffOutOfMemory,
                         ::testing::Values(MemoryCase{"no memory for tmp_char_ar", 305, 2, 3001, 3001, 1},
                                           MemoryCase{"no memory for document_name", 269, 2, 3001, 1235, 1},
                                           MemoryCase{"no memory for image_description", 270, 2, 3001, 1235, 1},
                                           MemoryCase{"no memory for make", 271, 2, 3001, 1235, 1},
                                           MemoryCase{"no memory for model", 272, 2, 3001, 1235, 1},
                                           MemoryCase{"no memory for software", 305, 2, 3001, 1235, 1},
                                           // SHORT values: 2 bytes each on disk, widened to 4 for the cache, then
                                           // copied into the field.
                                           MemoryCase{"no memory for tmp_long_ar", 324, 3, 777, 1554, 1},
                                           MemoryCase{"no memory for read_values_alloc", 324, 3, 777, 3108, 1},
                                           MemoryCase{"no memory for tile_offsets", 324, 3, 777, 3108, 2},
                                           MemoryCase{"no memory for tile_byte_counts", 325, 3, 779, 3116, 2},
                                           MemoryCase{"no memory for color_map", 320, 3, 999, 999, 1},
                                           MemoryCase{"no memory for color_map_cmyk", 320, 3, 999, 1336, 1},
                                           MemoryCase{"no memory for IT8_color_table", 34022, 1, 2020, 2020, 2}),
                         [](const auto& info) {
                           return std::string("tag") + std::to_string(info.param.tag) + "_" +
                                  std::to_string(info.param.failSize) + "_" + std::to_string(info.index);
                         });

// The strip tables of a grey image held as SHORT values (777 offsets, 779 byte counts): each is
// widened to 4 bytes for the cache and then copied into its field, and a copy that cannot be
// made names its table.
TEST(TiffOutOfMemory, ReportsTheStripTableItHadNoMemoryFor) {
  struct Case {
    const char* text;
    std::size_t failSize;
  };
  for (const Case c : {Case{"no memory for strip_offsets", 3108}, Case{"no memory for strip_byte_counts", 3116}}) {
    SCOPED_TRACE(c.text);
    Builder b;
    b.Long(256, {10});
    b.Long(257, {1});
    b.Short(258, {8});
    b.Short(262, {1});
    std::vector<std::uint32_t> offsets(777), counts(779);
    for (std::uint32_t i = 0; i < offsets.size(); ++i) offsets[i] = i * 3 + 1;
    for (std::uint32_t i = 0; i < counts.size(); ++i) counts[i] = i * 3 + 1;
    b.Add(273, 3, offsets);
    b.Add(279, 3, counts);
    const std::string path = WriteBytes("nomem_strips.tif", b.Build());
    Messages m;
    TIFFRD_params p = Params(path, &m);
    allocprobe::FailAllocation(c.failSize, 2);
    TIFFRD* rd = TIFFRD_open(&p);
    allocprobe::Disarm();
    EXPECT_TRUE(allocprobe::Failed());
    EXPECT_EQ(p.kind, TIFFRD_KIND_UNKNOWN);
    EXPECT_TRUE(Has(m.errors, c.text)) << (m.errors.empty() ? std::string("no error") : m.errors.front());
    if (rd) TIFFRD_close(rd);
  }
}

// The file's reads fail at one offset: the values there are a read error of their type.
std::int64_t g_position = 0;
std::int64_t g_failAt = -1;
TIFFRD_seek_fn g_seek = nullptr;
TIFFRD_read_fn g_read = nullptr;
std::int64_t TrackedSeek(std::int64_t handle, std::int64_t offset, int whence) {
  return g_position = g_seek(handle, offset, whence);
}
long FailingRead(std::int64_t handle, void* buffer, long count) {
  if (g_position == g_failAt) return -1;
  const long got = g_read(handle, buffer, count);
  if (got > 0) g_position += got;
  return got;
}

TEST(TiffMessages, FailedReadsOfValuesNameTheirType) {
  struct Case {
    std::uint16_t tag, type;
    std::uint32_t count;
    const char* text;
  } cases[] = {{305, 2, 40, "read error : read_byte or read_ascii"},
               {34022, 1, 40, "read error : read_byte or read_ascii"},
               {324, 3, 20, "read error : read_short"},
               {324, 4, 20, "read error : read_long"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Builder b;
    GreyImage(b, 10);
    const std::uint32_t at = b.Data(std::vector<std::uint8_t>(c.count * 4, 'x'));
    b.Raw(c.tag, c.type, c.count, at);
    const std::string path = WriteBytes("readfail.tif", b.Build());
    Messages m;
    TIFFRD_params p = Params(path, &m);
    g_seek = p.seek;
    g_read = p.read;
    p.seek = TrackedSeek;
    p.read = FailingRead;
    g_failAt = at;
    TIFFRD* rd = TIFFRD_open(&p);
    g_failAt = -1;
    EXPECT_EQ(p.kind, TIFFRD_KIND_UNKNOWN);
    EXPECT_TRUE(Has(m.errors, c.text)) << (m.errors.empty() ? std::string("no error") : m.errors.front());
    if (rd) TIFFRD_close(rd);
  }
}

std::vector<std::string> g_reports;
void KeepReport(const char* line) { g_reports.emplace_back(line); }

// A PackBits run longer than the rest of its row fails the row without a text of the
// expander's; the reader names the line and the transitions it got, in strips and in tiles.
TEST(TiffMessages, DamagedLpLinesNameTheirLine) {
  const std::vector<std::uint8_t> damaged = {0x05, 1, 2, 3, 4, 5, 6};  // six bytes for a row of two
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiles" : "strips");
    Builder b;
    const std::uint32_t data = b.Data(damaged);
    b.Long(256, {16});
    b.Long(257, {1});
    b.Short(258, {1});
    b.Short(259, {32773});
    b.Short(262, {0});
    if (tiled) {
      b.Long(322, {16});
      b.Long(323, {16});
      b.Long(324, {data});
      b.Long(325, {static_cast<std::uint32_t>(damaged.size())});
    } else {
      b.Long(273, {data});
      b.Long(279, {static_cast<std::uint32_t>(damaged.size())});
    }
    const std::string path = WriteBytes(tiled ? "lp_damaged_tiles.tif" : "lp_damaged_strips.tif", b.Build());
    Messages m;
    TIFFRD_params p = Params(path, &m);
    TIFFRD* rd = TIFFRD_open(&p);
    ASSERT_NE(rd, nullptr);
    ASSERT_TRUE(m.errors.empty()) << m.errors.front();
    std::int32_t kind = 0;
    ASSERT_EQ(TIFFRD_select_read_kind(rd, &kind), 0);
    EXPECT_EQ(kind, TIFFRD_KIND_LP);
    std::vector<std::uint32_t> runs(64, 0);
    EXPECT_EQ(TIFFRD_get_lp_line(rd, runs.data()), -1);
    const std::vector<std::string> expected = {tiled ? "Error occured on scanline 0 : transitions=-1"
                                                     : "Error occured on line 0 : transitions=-1"};
    EXPECT_EQ(m.errors, expected);
    TIFFRD_close(rd);
  }
}

TEST(TiffMessages, HcTablesWithoutMemoryNameTheTable) {
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, nullptr, &KeepReport});
  struct Case {
    int ordinal, code;
    const char* text;
  } cases[] = {{1, TIFCOLHC_NO_COLOR_TABLE, "TIFCOLHC: Not enough memory for color_table!"},
               {2, TIFCOLHC_NO_TRANSPARENCY_TABLE, "TIFCOLHC: Not enough memory for transparency table!"},
               {3, TIFCOLHC_NO_LOOKUP_TABLE, "TIFCOLHC: Not enough memory for lookup table!"}};
  for (const Case& c : cases) {
    g_reports.clear();
    allocprobe::FailAllocation(262144, c.ordinal);
    EXPECT_EQ(TIFCOLHC_init(1), c.code);
    allocprobe::Disarm();
    EXPECT_STREQ(TIFCOLHC_error_text(c.code), c.text);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find(c.text), std::string::npos);
  }
  // Afterwards the tables can be had again: the look-up table is the identity.
  ASSERT_EQ(TIFCOLHC_init(0), 0);
  const std::uint32_t* lookup = nullptr;
  std::int32_t count = -1;
  TIFCOLHC_get(&count, nullptr, nullptr, &lookup);
  EXPECT_EQ(count, 0);
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup[65535], 65535u);
  g_reports.clear();
  EXPECT_EQ(TIFCOL_convert(nullptr, nullptr, 1, nullptr, 1), -1);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("NULL pointer passed : unable to proceed"), std::string::npos);
  LWQ_SetMessageSinks(old);
}

TEST(TiffMessages, It8ColourTablesWithoutMemory) {
  // 201 colours of one ink: the colour and the transparency tables take 201 bytes each.
  Builder b;
  GreyImage(b, 10);
  std::vector<std::uint32_t> table(201 * 20, 0);
  for (std::uint32_t i = 0; i < 201; ++i) {
    table[i * 20 + 1] = i;
    table[i * 20 + 3] = 1;
    table[i * 20 + 4] = i;
  }
  b.Add(34022, 1, table);
  const std::string path = WriteBytes("it8table.tif", b.Build());
  for (const auto& [ordinal, text] :
       {std::pair{1, "no memory for color_table"}, std::pair{2, "no memory for transp_table"}}) {
    Messages m;
    TIFFRD_params p = Params(path, &m);
    TIFFRD* rd = TIFFRD_open(&p);
    ASSERT_NE(rd, nullptr);
    std::int32_t count = 0;
    const std::uint8_t *colours = nullptr, *transparencies = nullptr;
    allocprobe::FailAllocation(201, ordinal);
    EXPECT_EQ(TIFFRD_get_color_table(rd, &count, &colours, &transparencies), -1);
    allocprobe::Disarm();
    EXPECT_TRUE(Has(m.errors, text)) << (m.errors.empty() ? std::string("no error") : m.errors.front());
    TIFFRD_close(rd);
  }
  Messages m;
  TIFFRD_params p = Params(path, &m);
  TIFFRD* rd = TIFFRD_open(&p);
  ASSERT_NE(rd, nullptr);
  std::int32_t count = 0;
  const std::uint8_t *colours = nullptr, *transparencies = nullptr;
  ASSERT_EQ(TIFFRD_get_color_table(rd, &count, &colours, &transparencies), 0);
  EXPECT_EQ(count, 201);
  ASSERT_NE(transparencies, nullptr);
  EXPECT_EQ(transparencies[200], 0xFF);
  TIFFRD_close(rd);
}

// LZW codes written by hand, 'width' bits each, most significant bit first.
std::vector<std::uint8_t> PackCodes(const std::vector<std::pair<int, int>>& codes) {
  std::vector<std::uint8_t> out;
  std::uint64_t acc = 0;
  int bits = 0;
  for (const auto& [code, width] : codes) {
    acc = acc << width | static_cast<std::uint64_t>(code);
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  if (bits) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  return out;
}

// A stream that fills the table (every code a new two-byte string) and goes on without a clear
// code: 'extra' codes after the table filled, each a literal.
std::vector<std::uint8_t> FullTableStream(int extra, long& bytes) {
  std::vector<std::pair<int, int>> codes = {{256, 9}};
  int next = 258, width = 9;
  bytes = 0;
  // Literals only: each code after the first adds an entry.
  for (int i = 0; next < 4095; ++i) {
    codes.push_back({i & 0xFF, width});
    ++bytes;
    if (i > 0) {
      ++next;
      if (next + 1 >= (1 << width) && width < 12) ++width;
    }
  }
  for (int i = 0; i < extra; ++i) {
    codes.push_back({'z', width});
    ++bytes;
  }
  codes.push_back({257, width});
  return PackCodes(codes);
}

struct Stream {
  std::vector<std::uint8_t> data;
  bool given = false;
};
long FeedOnce(void* context, long, const std::uint8_t** data) {
  auto* s = static_cast<Stream*>(context);
  if (s->given) return 0;
  s->given = true;
  *data = s->data.data();
  return static_cast<long>(s->data.size());
}
std::vector<std::string> g_expander;
void KeepExpander(void*, int, int, const char* text) { g_expander.emplace_back(text); }

// Literals only, 'count' of them, with the code width growing as TIFF writers grow it (the
// early change: 10 bits once the next free code is 511) or one code later.
std::vector<std::uint8_t> LiteralStream(int count, bool late) {
  std::vector<std::pair<int, int>> codes = {{256, 9}};
  int next = 258, width = 9;
  for (int i = 0; i < count; ++i) {
    codes.push_back({(i * 7) & 0xFF, width});
    if (i > 0) {
      ++next;
      if ((late ? next : next + 1) >= (1 << width) && width < 12) ++width;
    }
  }
  codes.push_back({257, width});
  return PackCodes(codes);
}

// The stream whose code 510 is followed by a 10-bit code decodes; the same literals written
// with the width change one code later do not.
TEST(TiffExpander, LzwCodeWidthGrowsOneCodeEarly) {
  const int count = 400;  // the next free code passes 511
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "late" : "early");
    Stream s{LiteralStream(count, late)};
    TIFFEXPD* e = TIFFEXPD_new(5, count, 0, 1, 0, 0, 0, &s, &FeedOnce, &KeepExpander);
    ASSERT_NE(e, nullptr);
    g_expander.clear();
    ASSERT_EQ(TIFFEXPD_start(e), 1);
    std::vector<std::uint8_t> line(count, 0);
    const int result = TIFFEXPD_ct_line(e, line.data());
    bool same = result == 0;
    for (int i = 0; same && i < count; ++i) same = line[static_cast<std::size_t>(i)] == ((i * 7) & 0xFF);
    EXPECT_EQ(same, !late);
    TIFFEXPD_free(e);
  }
}

TEST(TiffMessages, LzwTableFullWithoutAClearCode) {
  long bytes = 0;
  Stream s{FullTableStream(3, bytes)};
  // One line of all the bytes the stream holds: the table fills 3 codes before its end.
  TIFFEXPD* e = TIFFEXPD_new(5, bytes, 0, 1, 0, 0, 0, &s, &FeedOnce, &KeepExpander);
  ASSERT_NE(e, nullptr);
  g_expander.clear();
  ASSERT_EQ(TIFFEXPD_start(e), 1);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(bytes));
  EXPECT_EQ(TIFFEXPD_ct_line(e, line.data()), -1);
  EXPECT_TRUE(Has(g_expander, "Expected ClearCode code missing after 3 bytes"))
      << (g_expander.empty() ? std::string("no message") : g_expander.front());
  TIFFEXPD_free(e);

  // The same stream ending as the table fills decodes.
  Stream whole{FullTableStream(0, bytes)};
  e = TIFFEXPD_new(5, bytes, 0, 1, 0, 0, 0, &whole, &FeedOnce, &KeepExpander);
  ASSERT_NE(e, nullptr);
  g_expander.clear();
  ASSERT_EQ(TIFFEXPD_start(e), 1);
  line.assign(static_cast<std::size_t>(bytes), 0);
  EXPECT_EQ(TIFFEXPD_ct_line(e, line.data()), 0) << (g_expander.empty() ? std::string() : g_expander.front());
  EXPECT_EQ(line[300], 300 & 0xFF);
  TIFFEXPD_free(e);
}

// The expanders' decoders without memory for one of their tables: the table is named.
TEST(TiffMessages, ExpanderTablesWithoutMemory) {
  struct Case {
    int compression;
    long width;
    std::size_t failSize;
    int ordinal;
    const char* text;
  } cases[] = {{5, 100, 4097, 1, "no memory for lzw_val"},
               {5, 100, 8194, 1, "no memory for lzw_prev"},
               {5, 100, 4097, 2, "no memory for lzw_pend_buf"},
               {4, 1000, 4032, 1, "G4 init : no memory for g4_line_0"},
               {4, 1000, 4032, 2, "G4 init : no memory for g4_line_1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Stream s{{0, 0, 0, 0}};
    TIFFEXPD* e =
        TIFFEXPD_new(c.compression, c.width, 0, 1, c.compression == 4 ? 64 : 0, 0, 0, &s, &FeedOnce, &KeepExpander);
    ASSERT_NE(e, nullptr);
    g_expander.clear();
    allocprobe::FailAllocation(c.failSize, c.ordinal);
    EXPECT_EQ(TIFFEXPD_start(e), -1);
    allocprobe::Disarm();
    EXPECT_TRUE(allocprobe::Failed());
    EXPECT_TRUE(Has(g_expander, c.text)) << (g_expander.empty() ? std::string("no message") : g_expander.front());
    TIFFEXPD_free(e);
  }
}

// The fax code tables are made once per process, by the first fax expander that starts: the
// 7-bit mode table (128 entries of 4 bytes), then the white and the black run-length tables
// (8192 entries each). A table there was no memory for is named, and the next start makes it.
// The cases run in order in a process of their own (as ctest runs each test).
TEST(TiffMessages, FaxCodeTablesWithoutMemory) {
  struct Case {
    std::size_t failSize;
    int ordinal;
    const char* text;
  } cases[] = {{512, 1, "G4 init : no memory for g4_code"},
               {32768, 1, "G4 init : no memory for hufm_white_code"},
               {32768, 2, "G4 init : no memory for hufm_black_code"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Stream s{{0x80}};
    TIFFEXPD* e = TIFFEXPD_new(4, 100, 0, 1, 64, 0, 0, &s, &FeedOnce, &KeepExpander);
    ASSERT_NE(e, nullptr);
    g_expander.clear();
    allocprobe::FailAllocation(c.failSize, c.ordinal);
    EXPECT_EQ(TIFFEXPD_start(e), -1);
    allocprobe::Disarm();
    EXPECT_TRUE(allocprobe::Failed());
    EXPECT_TRUE(Has(g_expander, c.text)) << (g_expander.empty() ? std::string("no message") : g_expander.front());
    std::vector<std::uint32_t> runs(64);
    EXPECT_LT(TIFFEXPD_lp_line(e, runs.data()), 0);  // the expander stays failed
    TIFFEXPD_free(e);
  }
  // With the tables made, Group 4 and modified Huffman lines decode: an all-white Group 4 line
  // (one vertical code), and a modified Huffman line of 30 white, 40 black, 30 white pixels.
  struct Line {
    int compression;
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> runs;
  } lines[] = {{4, {0x80}, {}},
               // white 30 "00000011", black 40 "000001101100", white 30 "00000011"
               {2, {0x03, 0x06, 0xC0, 0x30}, {30, 70}}};
  for (const Line& l : lines) {
    SCOPED_TRACE(l.compression);
    Stream s{l.data};
    TIFFEXPD* e = TIFFEXPD_new(l.compression, 100, 0, 1, 64, 0, 0, &s, &FeedOnce, &KeepExpander);
    ASSERT_NE(e, nullptr);
    g_expander.clear();
    ASSERT_EQ(TIFFEXPD_start(e), 1);
    std::vector<std::uint32_t> runs(64);
    const long n = TIFFEXPD_lp_line(e, runs.data());
    ASSERT_GE(n, 0) << (g_expander.empty() ? std::string("no message") : g_expander.front());
    EXPECT_EQ(std::vector<std::uint32_t>(runs.begin(), runs.begin() + n), l.runs);
    EXPECT_TRUE(g_expander.empty()) << g_expander.front();
    TIFFEXPD_free(e);
  }
}

std::vector<std::string> g_traces;
void KeepTrace(const char* line) { g_traces.emplace_back(line); }
int Count(const std::string& text) {
  return static_cast<int>(std::count_if(g_traces.begin(), g_traces.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The image module's traces (mask 1024) up to 'level', collected while in scope.
class TraceScope {
 public:
  explicit TraceScope(int level) {
    setenv("QX_DEBUG_FLAGS", "1024", 1);
    setenv("QX_DEBUG_LEVEL", std::to_string(level).c_str(), 1);
    LWQ_ReloadTraceFilter();
    g_traces.clear();
    old_ = LWQ_SetMessageSinks({&KeepTrace, nullptr, nullptr});
  }
  ~TraceScope() {
    LWQ_SetMessageSinks(old_);
    unsetenv("QX_DEBUG_FLAGS");
    unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
  }

 private:
  LWQ_TMessageSinks old_{};
};

// Each transfer class traces its constructor and destructor at level 4 and every GetNext at
// level 64, as the base class does its own constructor and destructor.
TEST(TiffMessages, TransferTracesAtTheirLevels) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  struct Case {
    const char* cls;
    std::uint16_t spp, bits, photometric;
    QX_TInt32 compression;
  } cases[] = {{"TIFF_TPixelTransferCT", 1, 8, 1, ACQ_cNoCompress},
               {"TIFF_TPixelTransferBitmap", 1, 1, 0, ACQ_cNoCompress},
               {"TIFF_TPixelTransferLP", 1, 1, 0, ACQ_cTransitions4}};
  for (const Case& c : cases) {
    const std::string path = TmpDir() + "/trace_" + c.cls + ".tif";
    ASSERT_TRUE(WriteTiff(path, MakeImage(40, 3, c.spp, c.bits, c.photometric, 11), 0));
    for (const int level : {4, 64}) {
      SCOPED_TRACE(std::string(c.cls) + " at level " + std::to_string(level));
      IOB_TImageTicket t;
      {
        ACQ_TPipeFactory pipes(QX_TURL::FromLocalName(QX_TString(path.c_str())), 2);
        t = pipes.GetFactory()->Ticket();
      }
      TraceScope traces(level);
      {
        TIFF_TFactory factory(t);
        ACQ_ProducerRequest request;
        ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
        request.compression = c.compression;
        std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
        ASSERT_NE(transfer->CastByName(c.cls), nullptr);
        ACQ_TBufferList* list = nullptr;
        int lines = 0;
        while (transfer->GetNext(list)) ++lines;
        EXPECT_EQ(lines, 3);
        delete list;
      }
      const std::string cls = c.cls;
      EXPECT_EQ(Count(cls + "::" + cls + "(this="), 1);
      EXPECT_EQ(Count(cls + " destructor of "), 1);
      EXPECT_EQ(Count(cls + "::GetNext(this="), level >= 64 ? 4 : 0);  // three lines and the end
      EXPECT_EQ(Count("TIFF_TPixelTransfer::TIFF_TPixelTransfer(this="), level >= 64 ? 1 : 0);
      EXPECT_EQ(Count("TIFF_TPixelTransfer destructor of "), level >= 64 ? 1 : 0);
    }
  }
}

std::vector<std::string> g_logs;
void KeepLog(const char* line) { g_logs.emplace_back(line); }

// Detection's traces at their levels and its log line for resolution units it does not know.
TEST(TiffMessages, DetectionTracesAndLogLines) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  Builder b;
  GreyImage(b, 10);
  b.Short(296, {7});  // resolution units that are none of 1, 2 and 3
  const std::vector<std::uint8_t> bytes = b.Build();
  const std::string path = WriteBytes("detect_logs.tif", bytes);
  for (const int level : {4, 16}) {
    SCOPED_TRACE(level);
    IOB_TImageTicket t;
    t.File = QX_TURL::FromLocalName(QX_TString(path.c_str()));
    t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
    t.InternalInfo.Set("version", QX_TAny(QX_TInt32{IOB_TImageTicket::kVersion}));
    IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
    TraceScope traces(level);
    g_logs.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&KeepTrace, &KeepLog, nullptr});
    {
      TIFF_TFTD plugin;
      plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7);
    }
    LWQ_SetMessageSinks(old);
    EXPECT_EQ(Count("TIFF_TFTD::TIFF_TFTD(this="), 1);
    EXPECT_EQ(Count("TIFF_TFTD destructor of "), 1);
    EXPECT_EQ(Count("TIFF_TFTD::ImageInfo(this="), level >= 16 ? 1 : 0);
    auto logged = [](const std::string& text) {
      return std::any_of(g_logs.begin(), g_logs.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("TIFF_TFTD: Unknown resolution units\n"));
  }
}

}  // namespace
