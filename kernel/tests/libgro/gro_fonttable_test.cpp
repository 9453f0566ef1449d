// The font table of native files: the hash index's growth, registering and looking up fonts
// of a real font database, the table's bytes written and read back, hostile tables refused
// with a report; the font table of a version 6 drawing beside its images; and the font
// information of a drawing's table for its ticket.
#include "libgro/gro_fonttable.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/fontdb.h"
#include "libgro/gro_fontinfo.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_records.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "kernel_test_util.h"

namespace fs = std::filesystem;

namespace {

// The fixture links its fonts from this directory, so the fixture's tests need these Type 1 files
// installed. The trailing slash is needed because a stem is appended directly.
const char* const kUrw = "/usr/share/fonts/type1/urw-base35/";

// Appends a value low byte first: 0x01020304 becomes 04 03 02 01. The cast to unsigned keeps the
// shift well defined for negative values.
void Put32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A table of the given names, as a file writes it.
std::vector<uint8_t> TableOf(const std::vector<std::string>& names, int32_t entrySize = 8) {
  // The layout is a 16-byte header (1, count, entry size, 0), then one entry for each name, then
  // the pool of names without terminators, padded to a multiple of 4.
  std::vector<uint8_t> t;
  Put32(t, 1);
  Put32(t, static_cast<int32_t>(names.size()));
  // Written as given, even when it is 0. The loop below still lays out 8 bytes for each entry,
  // which is how a header with size 0 over 8-byte entries comes about.
  Put32(t, entrySize);
  Put32(t, 0);
  int32_t pos = 0;
  for (const std::string& n : names) {
    Put32(t, static_cast<int32_t>(n.size()));
    // Positions count from the start of the pool, not of the table: names of 5 and 7 bytes get 0
    // and 5.
    Put32(t, pos);
    for (int32_t i = 8; i < entrySize; ++i) t.push_back(0);
    pos += static_cast<int32_t>(n.size());
  }
  for (const std::string& n : names) t.insert(t.end(), n.begin(), n.end());
  while (t.size() % 4) t.push_back(0);
  return t;
}

// Gives each test a font database of its own, with a fresh central directory that holds just the
// fonts the test links through Add.
class FontTableTest : public KernelTest {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture do not share files. What an
    // earlier run left there is removed next.
    root_ =
        std::string(QX_TEST_TMP_DIR) + "/grofont_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    central_ = root_ + "/central/";
    fs::create_directories(central_);
    ::setenv("QX_DATA_FONTS", central_.c_str(), 1);
    fontdb_setSystemFonts(0);
    fontdb_setreplacemode(0);
    fontdb_init();
    // Fetched after fontdb_init, since Add needs the database's central directory. The fixture
    // keeps the bare pointer and does not release it.
    central = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
  }
  // Exits until the use count is 0, so a test that stops early at a failed ASSERT leaves no open
  // use to the next one.
  void TearDown() override {
    while (fontdb_useCount() > 0) fontdb_exit();
    ::unsetenv("QX_DATA_FONTS");
  }
  // Links a font into the central directory, adds it to the database and returns its kernel font
  // number, found again by PostScript name. Returns 0 if no entry could be made, which is why
  // callers check for a number above 0.
  int32_t Add(const std::string& stem) {
    const std::string to = central_ + stem + ".t1";
    if (!fs::exists(to)) fs::create_symlink(std::string(kUrw) + stem + ".t1", to);
    FontEntry* e = addFontFromPaths(central, to, "", false, -1);
    if (!e) return 0;
    // The name is copied before Release, because the entry must not be touched once this reference
    // is given up.
    const std::string ps = e->postScriptName;
    e->Release();
    return fontdb_findFontPS(ps.c_str(), nullptr, 0);
  }
  std::string root_, central_;
  FontDirDatabase* central = nullptr;
};

TEST(FontIndex, GrowsByHalfAndSkipsMultiplesOf13) {
  // Slots are the capacity plus half of it, and one more if that is a multiple of 13: 20 gives 30,
  // 30 gives 45, and 26 gives 39, hence 40.
  EXPECT_EQ(gro_font_index_slots(20), 30);
  EXPECT_EQ(gro_font_index_slots(30), 45);
  EXPECT_EQ(gro_font_index_slots(26), 40);  // 39 is a multiple of 13
  GRO_FontIndex index;
  for (int32_t k = 1; k <= 20; ++k) gro_font_index_add(index, 600000 + 4 * k, k);
  EXPECT_EQ(index.capacity, 20);
  EXPECT_EQ(index.keys.size(), 30u);
  // The 20 entries so far fill the capacity, so the 21st makes the index grow: the capacity goes
  // from 20 to 30 and the slots from 30 to 45.
  gro_font_index_add(index, 600000 + 4 * 21, 21);
  EXPECT_EQ(index.capacity, 30);
  EXPECT_EQ(index.keys.size(), 45u);
  // Growing changes the number of slots, so the earlier 20 keys must still be found as well as the
  // new one.
  for (int32_t k = 1; k <= 21; ++k) EXPECT_EQ(gro_font_index_find(index, 600000 + 4 * k), k);
  EXPECT_EQ(gro_font_index_find(index, 12345), -1);
  EXPECT_EQ(gro_font_index_find(index, 0), -1);
  gro_font_index_add(index, -7, -3);  // a negative value counts as not found
  EXPECT_EQ(gro_font_index_find(index, -7), -1);
}

TEST_F(FontTableTest, RegisterWriteReadBack) {
  std::vector<int32_t> fonts;
  for (const char* stem : {"NimbusSans-Regular", "NimbusRoman-Bold", "NimbusMonoPS-Italic"}) {
    fonts.push_back(Add(stem));
    ASSERT_GT(fonts.back(), 0) << stem;
  }
  GRO_FontTable w;
  // Table numbers start at 1 and follow the order of registering. The last argument says whether a
  // font not yet in the table may be added; with 0 such a font gives 0.
  EXPECT_EQ(gro_font_register(w, fonts[0], nullptr, 1), 1);
  EXPECT_EQ(gro_font_register(w, fonts[1], nullptr, 1), 2);
  EXPECT_EQ(gro_font_register(w, fonts[0], nullptr, 1), 1);  // the same entry, no new one
  EXPECT_EQ(gro_font_register(w, fonts[2], nullptr, 0), 0);  // not added
  EXPECT_EQ(gro_font_register(w, fonts[2], nullptr, 1), 3);
  EXPECT_EQ(w.entries.size(), 3u);
  EXPECT_EQ(gro_font_lookup(w, 1, nullptr), 0);  // a writing table does not look up
  const std::string path = root_ + "/table.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const int64_t n = gro_font_table_write(w, f);
  std::fclose(f);
  ASSERT_GT(n, 0);
  EXPECT_EQ(n % 4, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(fs::file_size(path)));
  f = std::fopen(path.c_str(), "rb");
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), n);
  // Read back inside a larger file: the same kernel fonts.
  // Copied into place (GCC 12 at -O2 misreports the bounds of a growing insert).
  std::vector<uint8_t> file(100 + bytes.size(), 0xEE);
  // The table starts at byte 100 behind 0xEE filler, so a reader that ignored the offset would not
  // find the leading 1 and would fail.
  std::copy(bytes.begin(), bytes.end(), file.begin() + 100);
  GRO_FontTable r;
  ASSERT_EQ(gro_font_table_read(r, file.data(), file.size(), 100, n, nullptr), 1);
  EXPECT_EQ(r.format, 6);
  for (int i = 0; i < 3; ++i) {
    // The numbers a drawing stores are these one-based positions, so both the order and the fonts
    // behind them must survive the round trip.
    EXPECT_EQ(gro_font_lookup(r, i + 1, nullptr), fonts[static_cast<size_t>(i)]);
    EXPECT_EQ(gro_font_table_name(r, i + 1), gro_font_table_name(w, i + 1));
  }
  // Just past the end, zero and negative: numbers outside 1 to 3 give 0 and must not index the
  // entries.
  EXPECT_EQ(gro_font_lookup(r, 4, nullptr), 0);
  EXPECT_EQ(gro_font_lookup(r, 0, nullptr), 0);
  EXPECT_EQ(gro_font_lookup(r, -5, nullptr), 0);
  EXPECT_EQ(gro_font_register(r, fonts[0], nullptr, 1), 0);  // a reading table does not register
  // The format can be set only before any entry.
  EXPECT_EQ(gro_font_table_set_format(r, 5), 0);
  GRO_FontTable fresh;
  EXPECT_EQ(gro_font_table_set_format(fresh, 5), 1);
}

TEST_F(FontTableTest, OldFormatUnknownNumberIsReported) {
  GRO_FontTable t;
  ASSERT_EQ(gro_font_table_set_format(t, 5), 1);
  // In format 5 the number looked up need not be a position in the table. An unknown one still
  // gets an entry, which remembers the failed result for the next lookup.
  EXPECT_LE(gro_font_lookup(t, 4711, nullptr), 0);
  EXPECT_EQ(t.entries.size(), 1u);
  EXPECT_LE(gro_font_lookup(t, 4711, nullptr), 0);  // mapped: no second entry
  EXPECT_EQ(t.entries.size(), 1u);
}

TEST(FontTableBytes, TwoNamesTake44Bytes) {
  GRO_FontTable t;
  // The last two values of an entry are the name's position in the pool and its length. The size
  // is 16 for the header, 2 x 8 for the entries and 5 + 7 for the names: 44.
  t.entries = {{1, 0, 0, 5}, {2, 0, 5, 7}};
  t.pool = "abcdeFGHIJKL";
  EXPECT_EQ(gro_font_table_bytes(t).size(), 44u);
  // A pool with a gap is compacted.
  t.entries = {{1, 0, 3, 2}, {2, 0, 9, 1}};
  t.pool = "xxxABxxxxC";
  // The names are AB at 3 and C at 9. The pool begins at 16 + 2 x 8 = 32, and the call also
  // updates the table itself: the second position goes from 9 to 2.
  const std::vector<uint8_t> b = gro_font_table_bytes(t);
  EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 35), "ABC");
  EXPECT_EQ(t.entries[1].namePosition, 2);
}

TEST(FontTableBytes, HostileTablesAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int64_t offset, length;
  };
  std::vector<Case> cases;
  // Each case below spoils one thing in this table or in the range passed with it. It has 16
  // header bytes, two 8-byte entries and two 22-byte names, 76 bytes in all.
  const std::vector<uint8_t> good = TableOf({"M;QX256;C;1abc;a.pfb;A", "M;QX256;C;1abc;b.pfb;B"});
  cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 12), 0, 12});
  std::vector<uint8_t> v = good;
  v[0] = 2;
  cases.push_back({"first value not 1", v, 0, static_cast<int64_t>(v.size())});
  v = good;
  // The count becomes 0x7FFFFFFF. Times 8 bytes for each entry, it no longer fits 32 bits, so the
  // size check must not be done in that width.
  v[4] = 0xFF, v[5] = 0xFF, v[6] = 0xFF, v[7] = 0x7F;
  cases.push_back({"huge count", v, 0, static_cast<int64_t>(v.size())});
  v = good;
  v[7] = 0x80;
  cases.push_back({"negative count", v, 0, static_cast<int64_t>(v.size())});
  v = good;
  // An entry needs at least 8 bytes for its length and position.
  v[8] = 4;
  cases.push_back({"entry size below 8", v, 0, static_cast<int64_t>(v.size())});
  v = good;
  // The second entry starts at 16 + 8 and its position lies 4 bytes in. The value goes from 22 to
  // 200, while the pool has 44 bytes.
  v[16 + 8 + 4] = 200;
  cases.push_back({"name outside the pool", v, 0, static_cast<int64_t>(v.size())});
  v = good;
  // Sets the sign bit of the first entry's name length.
  v[16 + 3] = 0x80;
  cases.push_back({"negative name length", v, 0, static_cast<int64_t>(v.size())});
  cases.push_back({"length past the file", good, 0, static_cast<int64_t>(good.size()) + 1});
  cases.push_back({"offset past the file", good, static_cast<int64_t>(good.size()) + 4, 16});
  cases.push_back({"negative offset", good, -1, 16});
  for (const Case& c : cases) {
    GRO_FontTable t;
    EXPECT_EQ(gro_font_table_read(t, c.bytes.data(), c.bytes.size(), c.offset, c.length, nullptr), 0) << c.what;
    // A refused table must stay empty, with no entries left from a partial read.
    EXPECT_TRUE(t.entries.empty()) << c.what;
  }
  // Entry size 0 reads as 8; a larger entry size skips the rest of each entry.
  fontdb_init();
  for (int32_t size : {0, 8, 12}) {
    const std::vector<uint8_t> t = TableOf({"x;a;C;1abc;a.pfb;A", "x;a;C;1abc;b.pfb;B"}, size);
    GRO_FontTable r;
    ASSERT_EQ(gro_font_table_read(r, t.data(), t.size(), 0, static_cast<int64_t>(t.size()), nullptr), 1) << size;
    // The second name is the one that shows a wrong step: with entry size 12 its entry starts at
    // byte 28, not 24.
    EXPECT_EQ(gro_font_table_name(r, 2), "x;a;C;1abc;b.pfb;B") << size;
  }
  fontdb_exit();
}

// A version 6 drawing keeps its font table and its images in one directory: the fonts its
// records name, a named image and an internal drawing all read back, and the version cannot go
// below 6 once the table holds fonts.
TEST_F(FontTableTest, DrawingKeepsFontsAndImagesInOneDirectory) {
  const int32_t sans = Add("NimbusSans-Regular"), roman = Add("NimbusRoman-Bold");
  ASSERT_GT(sans, 0);
  ASSERT_GT(roman, 0);
  const std::string path = root_ + "/both.gro";
  ASSERT_EQ(gro_create(path.c_str(), 1, 1, 20000, kGRO_Drawing), -1);
  // The version is set before the first font, because the table's format is fixed once it has
  // entries.
  ASSERT_EQ(gro_set_header_key("VERSION", 6), 1);
  EXPECT_EQ(gro_font(sans), 1);
  EXPECT_EQ(gro_set_header_key("VERSION", 3), 0);  // the table's numbers are version 6 ones
  EXPECT_EQ(gro_set_header_key("VERSION", 6), 1);
  // Without a path this starts an internal drawing inside the open one. The 1 it returns is its
  // image number, and the gro_close below returns to the parent.
  ASSERT_EQ(gro_create(nullptr, 0, 0, 20000, kGRO_Drawing), 1);
  gro_cntr_begin(0, 0, 0, 0, 1, 1000);
  gro_cntr_moveto(3, 4);
  gro_cntr_end();
  ASSERT_EQ(gro_close(), 0);
  // Named images and internal drawings share one numbering, so this is 2. Fonts are counted
  // separately: roman also gets 2 below.
  EXPECT_EQ(gro_add_image_name("pict.lp"), 2);
  EXPECT_EQ(gro_font(roman), 2);
  EXPECT_EQ(gro_set_header_key("VERSION", 5), 0);
  ASSERT_EQ(gro_close(), 0);

  ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  EXPECT_EQ(gro_font_of(1), sans);
  EXPECT_EQ(gro_font_of(2), roman);
  EXPECT_EQ(gro_font_of(3), 0);
  EXPECT_EQ(gro_image_count(), 2);
  char name[32] = {};
  ASSERT_GE(gro_get_image_name(2, name, sizeof name), 0);
  EXPECT_STREQ(name, "pict.lp");
  ASSERT_EQ(gro_open_internal(1, 0, -1), 1);
  EXPECT_EQ(gro_file_kind(), kGRO_Drawing);
  int32_t count = 0;
  EXPECT_EQ(gro_next_record(&count), 0x37);
  gro_close();
  EXPECT_EQ(gro_font_of(1), sans);  // the parent's table again
  gro_close();
  EXPECT_EQ(gro_open_depth(), 0);

  // The font table the directory names is checked as it is read: a damaged one, or one that
  // reaches past the file, fails the open.
  std::vector<uint8_t> bytes(static_cast<size_t>(fs::file_size(path)));
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
  std::fclose(in);
  auto get = [&](size_t at) {
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  // The value at byte 116 is used as the directory's position. Skipping 16 bytes and seven 8-byte
  // entries leads to the font table's entry, which holds its length and then its position.
  const size_t entry7 = static_cast<size_t>(get(116)) + 16 + 8 * 7;
  const int32_t fontsAt = get(entry7 + 4);
  ASSERT_GT(get(entry7), 16);
  // Confirms that the computed position really holds a font table, so that the damage below hits
  // the intended bytes.
  ASSERT_EQ(get(static_cast<size_t>(fontsAt)), 1);
  for (int damage = 0; damage < 2; ++damage) {
    std::vector<uint8_t> b = bytes;
    if (damage == 0)
      b[static_cast<size_t>(fontsAt)] = 2;  // not a font table
    else
      b[entry7 + 1] = 0x7F;  // longer than the file
    const std::string broken = root_ + "/broken.gro";
    FILE* out = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(b.data(), 1, b.size(), out);
    std::fclose(out);
    EXPECT_EQ(gro_open(broken.c_str(), 1, 0, -1), 0) << damage;
    // A failed open must also undo what it had opened, or later calls would work on a half-open
    // file.
    EXPECT_EQ(gro_open_depth(), 0) << damage;
  }
}

TEST_F(FontTableTest, FontInfoOfTheTable) {
  const int32_t n = Add("NimbusSans-Regular");
  ASSERT_GT(n, 0);
  char spec[FONTDB_SPEC_SIZE];
  ASSERT_GT(fontdb_getFontSpec(n, nullptr, 0, spec), 0);
  const std::string gro = root_ + "/jobs/job1";
  fs::create_directories(gro);
  // Five entries, three results: the empty name and the one with a missing separator are skipped,
  // so the real font's specification, fourth here, comes out at index 2.
  const std::vector<uint8_t> t =
      TableOf({"x;any;Lfile:./fonts/;1;a.pfb;MyFont;", "x;any;Cfonts/;2;b.otf;B;", "", spec, "xany;C;1;a;b"});
  GRO_FontInfo info;
  ASSERT_TRUE(GRO_font_info(t.data(), t.size(), gro, &info));
  ASSERT_EQ(info.names.size(), 3u);
  EXPECT_EQ(info.names[0], "MyFont");
  EXPECT_EQ(info.types[0], "Type 1");
  EXPECT_EQ(info.locations[0], "Not Found");
  // A directory starting with file:./ is taken relative to the drawing's folder, whereas the plain
  // fonts/ of the second entry is taken relative to the central font directory.
  EXPECT_EQ(info.files[0], gro + "/fonts/a.pfb");
  EXPECT_EQ(info.types[1], "CID");
  std::string c = central_;
  // The expected path adds its own slash, so the trailing one of central_ is dropped.
  c.pop_back();
  EXPECT_EQ(info.files[1], "file://" + c + "/fonts/b.otf");
  EXPECT_EQ(info.names[2], "NimbusSans-Regular");
  EXPECT_EQ(info.locations[2], "Central");
  EXPECT_EQ(info.types[2], "Type 1");
  EXPECT_NE(info.files[2].find("NimbusSans-Regular.t1"), std::string::npos);
  // Specifications of the parser's table.
  struct Case {
    // The expected location is 1 for ./fonts/, 2 for ../localfonts/ and 6 for other directories.
    // The kind is the digit after the directory, with 9 read as 0. Missing or empty fields give
    // -9.
    const char* spec;
    int result, location, kind;
    const char* name;
    const char* file;
  } cases[] = {
      {"x;any;Lfile:./fonts/;1;a.pfb;MyFont;", 0, 1, 1, "MyFont", "file:./fonts/a.pfb"},
      {"x;any;Lfile:../localfonts/;2;b.otf;B", 0, 2, 2, "B", "file:../localfonts/b.otf"},
      {"x;any;Lfile:./a/b/;1;c;C", 0, 6, 1, "C", "file:./a/b/c"},
      {"x;any;Xdir/;9;c;C", 0, 6, 0, "C", "dir/c"},
      {"xany;C;1;a;b", -9, 0, 0, "", ""},
      {"x;any;C", -9, 0, 0, "", ""},
      {"x;any;C;;a;b", -9, 0, 0, "", ""},
      {"x;any;C;1;a", -9, 0, 0, "", ""},
      {"", -9, 0, 0, "", ""},
  };
  for (const Case& k : cases) {
    std::string name, file;
    int location = -1, kind = -1;
    ASSERT_EQ(ParseFontSpec(k.spec, &name, &file, &location, &kind), k.result) << k.spec;
    // For a refused specification just the result is checked, not the outputs.
    if (k.result != 0) continue;
    EXPECT_EQ(location, k.location) << k.spec;
    EXPECT_EQ(kind, k.kind) << k.spec;
    EXPECT_EQ(name, k.name) << k.spec;
    EXPECT_EQ(file, k.file) << k.spec;
  }
  EXPECT_EQ(LPCT_font_file(nullptr, "x"), "");
  EXPECT_EQ(LPCT_font_file("x;any;Lfile:./fonts/;1;a.pfb;MyFont;", gro.c_str()), "file:./a.pfb");
  // A damaged table gives nothing.
  EXPECT_FALSE(GRO_font_info(t.data(), 12, gro, &info));
  std::vector<uint8_t> bad = t;
  // Byte 6 belongs to the count, which goes from 5 to 0x7F0005, far more entries than the bytes
  // can hold.
  bad[6] = 0x7F;
  EXPECT_FALSE(GRO_font_info(bad.data(), bad.size(), gro, &info));
  // The same info held three names after the first call, so a failed call must clear old results.
  EXPECT_TRUE(info.names.empty());
}

}  // namespace
