// QX font files made here by a small writer: the loader's checks, the PostScript names, glyph
// records through both index layouts, the scrambled streams, the name table and the outline
// command codec.
#include "fontdb/QxFontFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/fontdb.h"
#include "reuse/pfs_path.h"

namespace {

void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A glyph: a square drawn with a move, two lines and a curve.
std::vector<uint8_t> Outline() {
  std::vector<uint8_t> s;
  encodeOutlineCommand('7', {0, 50}, &s);
  encodeOutlineCommand('9', {0, 400, 400, 0}, &s);
  encodeOutlineCommand('=', {100, -100, 200, -200, 100, -100}, &s);
  encodeOutlineCommand('8', {}, &s);
  s.push_back(16);
  s.push_back(0);  // the end
  if (s.size() % 2) s.push_back(0);
  return s;
}

struct QxSpec {
  int32_t number = 1235;
  std::string name = "Sample Sans Bold";
  std::string info = "Notice x\nFontName Sample-Bold   \n";
  int layout = 0, split = 0;
  int widthsLength = 512;
  int pairCount = 1, pairLength = 8;
  int extraRecordByte = 0;
  std::vector<uint32_t> codes = {65, 66};
};

std::vector<uint8_t> MakeQx(const QxSpec& q) {
  std::vector<uint8_t> f(256, 0);
  f[0] = 'Y';
  f[1] = 'S';
  Put16(f, 2, 3);
  f[6] = static_cast<uint8_t>(q.layout);
  f[7] = static_cast<uint8_t>(q.split);
  Put32(f, 8, static_cast<uint32_t>(q.number));
  std::memcpy(&f[12], "URW ", 4);
  std::memcpy(&f[16], q.name.data(), std::min<size_t>(q.name.size(), 50));
  Put16(f, 68, 0x0105);
  Put16(f, 70, 256);
  Put16(f, 72, 1000);
  Put16(f, 74, 1000);
  auto section = [&](int slot, const std::vector<uint8_t>& bytes) {
    Put32(f, 176 + 8 * slot, static_cast<uint32_t>(f.size()));
    Put32(f, 180 + 8 * slot, static_cast<uint32_t>(bytes.size()));
    f.insert(f.end(), bytes.begin(), bytes.end());
  };
  // Names: one slot holding offset 0 of the key area, where "A" -> 65 stands.
  std::vector<uint8_t> names(4, 0);
  names.insert(names.end(), {'A', 0, 65, 0});
  Put16(f, 130, 1);
  section(0, names);
  // Glyph records, then the index.
  const std::vector<uint8_t> outline = Outline();
  std::vector<uint8_t> record(24, 0);
  Put16(record, 0, 0x1234);
  Put16(record, 2, static_cast<uint32_t>(outline.size() / 2));
  Put16(record, 4, 600);
  record.insert(record.end(), outline.begin(), outline.end());
  qxScrambleStream(record.data() + 24, outline.size() / 2, 0x1234);
  const uint32_t recordAt = static_cast<uint32_t>(f.size());
  f.insert(f.end(), record.begin(), record.end());
  auto entry = [&](std::vector<uint8_t>& idx, uint32_t offset, uint32_t length) {
    const size_t at = idx.size();
    idx.resize(at + 8, 0);
    Put32(idx, at, offset);
    Put16(idx, at + 4, length);
  };
  const uint32_t recordLength = static_cast<uint32_t>(record.size()) + static_cast<uint32_t>(q.extraRecordByte);
  std::vector<uint8_t> index;
  if (q.layout == 0) {
    for (uint32_t c = 0; c < 256; ++c) {
      const bool has = std::find(q.codes.begin(), q.codes.end(), c) != q.codes.end();
      entry(index, has ? recordAt : 0, has ? recordLength : 0);
    }
  } else {
    // Second-level tables first, for first-level entries 0 .. max.
    const uint32_t shift = q.split == 1 ? 8 : 7, mask = (1u << shift) - 1;
    uint32_t highest = 0;
    for (uint32_t c : q.codes) highest = std::max(highest, c >> shift);
    std::vector<std::pair<uint32_t, uint32_t>> tables;
    for (uint32_t hi = 0; hi <= highest; ++hi) {
      std::vector<uint8_t> table;
      for (uint32_t lo = 0; lo <= mask; ++lo) {
        const bool has = std::find(q.codes.begin(), q.codes.end(), (hi << shift) | lo) != q.codes.end();
        entry(table, has ? recordAt : 0, has ? recordLength : 0);
      }
      tables.emplace_back(static_cast<uint32_t>(f.size()), static_cast<uint32_t>(table.size()));
      f.insert(f.end(), table.begin(), table.end());
    }
    for (const auto& [offset, length] : tables) entry(index, offset, length);
  }
  section(1, index);
  std::vector<uint8_t> widths(static_cast<size_t>(q.widthsLength), 0);
  if (q.widthsLength >= 132) Put16(widths, 130, 600);
  section(3, widths);
  Put16(f, 138, static_cast<uint32_t>(q.pairCount));
  section(5, std::vector<uint8_t>(static_cast<size_t>(q.pairLength), 1));
  section(7, std::vector<uint8_t>(q.info.begin(), q.info.end()));
  return f;
}

TEST(QxFontFile, LoadsAndRefusesDamage) {
  QxFontFile good(MakeQx(QxSpec()));
  ASSERT_TRUE(good.IsValid());
  EXPECT_EQ(good.GetPostScriptName(), "Sample-Bold");  // the info text's name, blanks cut
  EXPECT_EQ(good.GetVendor(), "URW ");
  EXPECT_EQ(good.GetCharsetCode(), 256);
  EXPECT_EQ((*good.GetWidths())[65], 600);
  EXPECT_EQ(good.GetPairTable()->size(), 4u);
  EXPECT_EQ(good.LookupGlyphName("A"), 65);
  EXPECT_EQ(good.LookupGlyphName("B"), -1);
  ASSERT_NE(good.GetHeaderView(), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(good.GetHeaderView() + 63), "Sample-Bold");
  EXPECT_EQ(good.GetHeaderView()[118] | (good.GetHeaderView()[119] << 8), 256);  // character-set code
  size_t length = 0;
  const uint8_t* g = good.GetGlyph(65, &length);
  ASSERT_NE(g, nullptr);
  // The stream reads back unscrambled.
  QxOutlineCommand cmd;
  const std::vector<uint8_t> outline = Outline();
  ASSERT_EQ(std::vector<uint8_t>(g + 24, g + length), outline);
  ASSERT_TRUE(decodeOutlineCommand(g + 24, length - 24, &cmd));
  EXPECT_EQ(cmd.opcode, '7');
  EXPECT_EQ(cmd.operands, (std::vector<int32_t>{0, 50}));
  EXPECT_EQ(good.GetGlyph(67), nullptr);
  EXPECT_EQ(good.GetGlyph(100000), nullptr);

  std::vector<uint8_t> small = MakeQx(QxSpec());
  small.resize(256);
  EXPECT_FALSE(QxFontFile(small).IsValid());
  for (int w : {510, 514}) {
    QxSpec q;
    q.widthsLength = w;
    EXPECT_FALSE(QxFontFile(MakeQx(q)).IsValid()) << w;
  }
  QxSpec noPairs;
  noPairs.pairCount = 3;
  noPairs.pairLength = 0;
  QxFontFile np(MakeQx(noPairs));
  ASSERT_TRUE(np.IsValid());
  EXPECT_EQ(np.GetPairCount(), 0);
  QxSpec badPairs;
  badPairs.pairCount = 3;
  badPairs.pairLength = 8;
  EXPECT_FALSE(QxFontFile(MakeQx(badPairs)).IsValid());
  QxSpec longRecord;
  longRecord.extraRecordByte = 1;
  EXPECT_FALSE(QxFontFile(MakeQx(longRecord)).IsValid());
  std::vector<uint8_t> badMagic = MakeQx(QxSpec());
  badMagic[1] = 'X';
  EXPECT_FALSE(QxFontFile(badMagic).IsValid());
  std::vector<uint8_t> badSection = MakeQx(QxSpec());
  Put32(badSection, 204, 0xFFFFFFF0u);  // widths length past the end
  EXPECT_FALSE(QxFontFile(badSection).IsValid());
}

TEST(QxFontFile, PostScriptNames) {
  const struct {
    int32_t number;
    const char* name;
    const char* info;
    const char* want;
  } cases[] = {
      {1216, "x", "", "Palatino-BoldItalic"},
      {1200, "x", "", "Times-Roman"},
      {1234, "x", "", "NewCenturySchlbk-BoldItalic"},
      {1235, "Helvetica Bold (TM) Roman", "", "Helvetica_Bold"},
      {1235, "A  (B)", "", "A_B"},
      {1235, "Name", "FontName\nFontName  \n", "Name"},
      {1235, "Sample TT", "", "Sample"},
      {1235, "Sample (", "", "Sample"},
  };
  for (const auto& c : cases) {
    QxSpec q;
    q.number = c.number;
    q.name = c.name;
    q.info = c.info;
    QxFontFile f(MakeQx(q));
    ASSERT_TRUE(f.IsValid()) << c.name;
    EXPECT_EQ(f.GetPostScriptName(), c.want) << c.name;
  }
}

TEST(QxFontFile, TwoLevelIndex) {
  for (int split : {1, 2}) {
    QxSpec q;
    q.layout = 1;
    q.split = split;
    q.codes = {0x1234, 0x41};
    QxFontFile f(MakeQx(q));
    ASSERT_TRUE(f.IsValid()) << split;
    EXPECT_NE(f.GetGlyph(0x1234), nullptr) << split;
    EXPECT_NE(f.GetGlyph(0x41), nullptr) << split;
    EXPECT_EQ(f.GetGlyph(0x1235), nullptr) << split;
    EXPECT_EQ(f.GetGlyph(0xFFFF), nullptr) << split;
  }
  QxSpec none;
  none.layout = 1;
  none.split = 0;
  none.codes = {};
  QxFontFile f(MakeQx(none));
  ASSERT_TRUE(f.IsValid());
  EXPECT_EQ(f.GetGlyph(0x41), nullptr);
}

TEST(QxFontFile, OutlineCommandCodec) {
  QxOutlineCommand c;
  const uint8_t minusOne[] = {17, '9', 0x7F};
  ASSERT_TRUE(decodeOutlineCommand(minusOne, sizeof minusOne, &c));
  EXPECT_EQ(c.operands, std::vector<int32_t>{-1});
  const uint8_t sixtyFour[] = {17, '9', 0x80, 0x40};
  ASSERT_TRUE(decodeOutlineCommand(sixtyFour, sizeof sixtyFour, &c));
  EXPECT_EQ(c.operands, std::vector<int32_t>{64});
  const uint8_t minus65[] = {17, '9', 0xFF, 0x3F};
  ASSERT_TRUE(decodeOutlineCommand(minus65, sizeof minus65, &c));
  EXPECT_EQ(c.operands, std::vector<int32_t>{-65});
  std::vector<uint8_t> out;
  encodeOutlineCommand('9', {-1, 64, -65}, &out);
  EXPECT_EQ(out, (std::vector<uint8_t>{19, '9', 0x7F, 0x80, 0x40, 0xFF, 0x3F}));
  out.clear();
  encodeOutlineCommand('=', {1, 2, 3, 4, 5, 6, 7}, &out);
  EXPECT_EQ(out[0], 23);
  EXPECT_EQ(out[1], 7);
  ASSERT_TRUE(decodeOutlineCommand(out.data(), out.size(), &c));
  EXPECT_EQ(c.operands.size(), 7u);
  EXPECT_EQ(c.consumed, out.size());
  out.clear();
  encodeOutlineCommand('!', {1, 2, 255}, &out);
  ASSERT_TRUE(decodeOutlineCommand(out.data(), out.size(), &c));
  EXPECT_EQ(c.operands, (std::vector<int32_t>{1, 2, 255}));
  // Truncated commands are refused.
  for (size_t n = 0; n < out.size(); ++n) EXPECT_FALSE(decodeOutlineCommand(out.data(), n, &c)) << n;
  const uint8_t badCount[] = {9, '9'};
  EXPECT_FALSE(decodeOutlineCommand(badCount, 2, &c));
  // Scrambling is its own inverse.
  std::vector<uint8_t> words = {1, 2, 3, 4, 5, 6};
  qxScrambleStream(words.data(), 3, -7);
  EXPECT_NE(words, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  qxScrambleStream(words.data(), 3, -7);
  EXPECT_EQ(words, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// A QX file in a directory: its entry takes the PostScript name from the file on request.
TEST(QxFontFile, EntryReadsItsName) {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/qxentry/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> image = MakeQx(QxSpec());
  std::ofstream(dir + "QS1235.fnt", std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                            std::streamsize(image.size()));
  EXPECT_NE(loadQxFontFile(dir + "QS1235.fnt"), nullptr);
  EXPECT_EQ(loadQxFontFile(dir + "missing.fnt"), nullptr);
  fontdb_init();
  {
    char canonical[PFS_NAME_MAX];
    ASSERT_EQ(FileNameToOut(canonical, dir.c_str(), nullptr), 0);
    FontDirDatabase d(canonical);
    auto* e = new FontEntry;
    e->typeCode = kFontTypeQx;
    e->filePath = "QS1235.fnt";
    e->fileDigest = "q";
    e->charsetName = "QX256";
    e->valid = 1;
    d.AddEntry(e, false);
    EXPECT_EQ(e->GetPostScriptName(), "Sample-Bold");
    EXPECT_EQ(d.changed, 1);
    EXPECT_EQ(d.FindByPostScriptName("Sample-Bold", 0), e);
  }
  fontdb_exit();
}

}  // namespace
