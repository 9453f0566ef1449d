// Name translation rules: the rule file, every kind of entry, the whole-name conversions
// (against iconv), damaged rule files and chains that name themselves.
#include "iob_test_helpers.h"

#include <iobase/gntclass.h>

#include <vuro/control_baseclass.h>

#include <cstdlib>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

// The reports that reached the process's controller (installed by the test helpers).
std::vector<std::string>& g_logs = iobtest::g_reports;
std::vector<iobtest::ReportOrigin>& g_origins = iobtest::g_origins;
VURO_Object*& g_recorder = iobtest::g_recorder;

struct Rules : ::testing::Test {
  void SetUp() override {
    g_logs.clear();
    g_origins.clear();
    setenv("QX_DAT", dir.path.c_str(), 1);
  }
  void TearDown() override { unsetenv("QX_DAT"); }
  void WriteRules(const std::string& text) { iobtest::WriteFile(dir.File("gnt.rsrc"), text); }
  // Translates `name` by a section made of one definition line.
  std::string ByLine(const std::string& line, const std::string& name, int capacity = 1023) {
    WriteRules("\\One\n" + line + "\n");
    GNT_TTranslation* t = GNT_New();
    EXPECT_EQ(GNT_LoadByName(t, "One"), 0) << line;
    std::vector<char> out(static_cast<std::size_t>(capacity) + 1);
    EXPECT_EQ(GNT_Translate(t, name.c_str(), out.data(), capacity), 0) << line;
    GNT_Free(t);
    return out.data();
  }
  iobtest::TempDir dir;
};

std::string Utf8(std::initializer_list<char32_t> units) {
  std::string s;
  for (char32_t c : units) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

}  // namespace

TEST_F(Rules, SectionsByNumberAndName) {
  WriteRules("\\MacNames\nA Z\n\n\\Latin\na b\n");
  GNT_TTranslation* t = GNT_New();
  ASSERT_EQ(GNT_SelectByNumber(t, 0), 0);
  EXPECT_STREQ(t->name, "MacNames");
  ASSERT_EQ(GNT_SelectByNumber(t, 1), 0);
  EXPECT_STREQ(t->name, "Latin");
  EXPECT_EQ(GNT_SelectByNumber(t, 2), -1);
  EXPECT_TRUE(g_logs.empty());
  EXPECT_EQ(GNT_LoadByName(t, "Nope"), -1);
  ASSERT_EQ(g_logs.size(), 1u);
  EXPECT_EQ(g_logs[0], "GNT NOSUCHNAMETRANS: GNT transformation name <Nope> not defined");
  GNT_Free(t);
  unsetenv("QX_DAT");
  GNT_TTranslation* none = GNT_New();
  EXPECT_EQ(GNT_SelectByNumber(none, 0), -1);
  EXPECT_EQ(g_logs.back(), "GNT NOGNTFILE: GNT Resource file <QX_DAT:gnt.rsrc> not found");
  GNT_Free(none);
}

TEST_F(Rules, Entries) {
  const struct {
    const char* line;
    const char* name;
    const char* result;
  } cases[] = {
      {"A Z", "BANANA", "BZNZNZ"},
      {"AZ az", "ReadMe", "readme"},
      {"\\x41 \\65", "AAB", "AAB"},
      {"A \\x61", "ABA", "aBa"},
      {"\\x41 a", "ABA", "ABA"},  // a first token of "\\" and a letter ends the section
      {": _ c", "a:b", "a_b"},
      {": %3A r", "a%3Ab", "a:b"},
      {"\\32 % h", "a b", "a%20b"},
      {"\\234 % hu", "a\xEA", "a%EA"},
      {"\\128\\255 \\0 8", "a\xE9z", "aiz"},
      {"az AZ b1", "abc", "aBC"},
      {"az AZ f2", "abc", "aBc"},
      {"az AZ l1", "abc", "abC"},
      {"az AZ e1", "abc", "ABc"},
      {". _ t9,4", "a.b.c", "a_b.c"},
      {". _ t9,4", "abcdefghijklmn", "abcdefghi.jk"},
      {"AZ az s$", "ReadMe", "$r$ead$m$e"},
      {"x - o", "axb", "a-170b"},
      {"x x v", "$F$ILE", "File"},
      {"x x v", "A$5AB", "a!b"},
      {"x x v", "$$a$101", "$aA"},
      {"A a y", "AB", "aB"},
      {"A \\X41 c", "ABA", "B"},            // only a lower-case x starts a hexadecimal escape: empty text
      {"x x v w", "$F$ILE?", "File?"},      // v comes before w on one entry
      {"\\! _ t4,3", "abcdefgh", "abcde"},  // an empty source field: no separator, cut to 4 + 3 - 2
  };
  for (const auto& c : cases) EXPECT_EQ(ByLine(c.line, c.name), c.result) << c.line << " on " << c.name;
  EXPECT_TRUE(g_logs.empty()) << g_logs.front();
  // Output is bounded by the capacity.
  EXPECT_EQ(ByLine("a xyz c", "aaaa", 5), "xyzxy");
}

TEST_F(Rules, DamagedDefinitionsAreReportedOnce) {
  const struct {
    const char* line;
    const char* log;
  } cases[] = {
      {"a \\x100", "GNT BADVAL: Bad substitution value (value too big)"},
      {"\\300 a", "GNT BADVAL: Bad substitution value (value too big or negative)"},
      {"\\-1 a", "GNT BADVAL: Bad substitution value (value too big or negative)"},
      {"abcdefghij a", "GNT MAXSUBST: Max substitutions reached"},
      {"a b q", "GNT BADOPT: Illegal option <q> in GNT definition file"},
  };
  for (const auto& c : cases) {
    g_logs.clear();
    WriteRules(std::string("\\S\n") + c.line + "\n");
    GNT_TTranslation* t = GNT_New();
    EXPECT_EQ(GNT_LoadByName(t, "S"), -1) << c.line;
    ASSERT_EQ(g_logs.size(), 1u) << c.line;
    EXPECT_EQ(g_logs[0], c.log);
    GNT_Free(t);
  }
  g_logs.clear();
  WriteRules("\\S\nAZ ab\nA Z\n");
  GNT_TTranslation* t = GNT_New();
  EXPECT_EQ(GNT_LoadByName(t, "S"), 0);
  EXPECT_EQ(t->entries.size(), 1u);
  ASSERT_EQ(g_logs.size(), 1u);
  EXPECT_EQ(g_logs[0], "GNT AMBTRANS: Ambiguous translation in GNT definition file");
  GNT_Free(t);
}

TEST_F(Rules, ReportsGoToTheInstalledControllerAtSeverityThree) {
  const int32_t before = VURO_CtlGetCount(g_recorder, 3);
  WriteRules("\\S\na b q\n");
  GNT_TTranslation* t = GNT_New();
  EXPECT_EQ(GNT_LoadByName(t, "S"), -1);
  GNT_Free(t);
  ASSERT_EQ(g_origins.size(), 1u);
  EXPECT_EQ(g_logs[0], "GNT BADOPT: Illegal option <q> in GNT definition file");
  EXPECT_EQ(g_origins[0].file, "gntclass");
  EXPECT_GT(g_origins[0].line, 0);
  EXPECT_EQ(g_origins[0].level, 3);
  // The controller's own handler ran too: it counted the message at its severity.
  EXPECT_EQ(VURO_CtlGetCount(g_recorder, 3), before + 1);
  // The name translation set the controller's prompt when it obtained it (the controller keeps
  // one blank after a prompt).
  EXPECT_STREQ(reinterpret_cast<VURO_Control*>(g_recorder)->prompt, "GNT ");
  // A missing rule file goes the same way.
  unsetenv("QX_DAT");
  setenv("QX_DAT", (dir.path + "/none").c_str(), 1);
  t = GNT_New();
  EXPECT_EQ(GNT_SelectByNumber(t, 0), -1);
  GNT_Free(t);
  ASSERT_EQ(g_origins.size(), 2u);
  EXPECT_EQ(g_logs[1], "GNT NOGNTFILE: GNT Resource file <QX_DAT:gnt.rsrc> not found");
  EXPECT_EQ(g_origins[1].level, 3);
}

TEST_F(Rules, ChainsStopInsteadOfLooping) {
  WriteRules("\\Loop\na b nLoop\n\\Other\nb c\n\\Twice\nx y nOther\n");
  GNT_TTranslation* t = GNT_New();
  EXPECT_EQ(GNT_LoadByName(t, "Loop"), 0);
  int depth = 0;
  for (GNT_TTranslation* c = t->chain; c; c = c->chain) ++depth;
  EXPECT_LT(depth, GNT_kMaxChainDepth + 1);
  ASSERT_FALSE(g_logs.empty());
  EXPECT_NE(g_logs.back().find("chained too deeply"), std::string::npos);
  char out[64];
  EXPECT_EQ(GNT_Translate(t, "a", out, 63), 0);
  EXPECT_STREQ(out, "b");
  // Loading twice keeps one copy of the chain.
  ASSERT_EQ(GNT_LoadByName(t, "Twice"), 0);
  ASSERT_EQ(GNT_LoadByName(t, "Twice"), 0);
  ASSERT_NE(t->chain, nullptr);
  EXPECT_EQ(t->chain->chain, nullptr);
  EXPECT_EQ(GNT_Translate(t, "xb", out, 63), 0);
  EXPECT_STREQ(out, "yc");
  GNT_Free(t);
}

// Rule files written on older Macintosh systems end their lines with a lone CR.
TEST_F(Rules, LinesEndAtCarriageReturnsToo) {
  WriteRules("\\Mac\rA Z\r\rignored line\r\\Dos\r\nB Y\r\n");
  GNT_TTranslation* t = GNT_New();
  ASSERT_EQ(GNT_SelectByNumber(t, 0), 0);
  EXPECT_STREQ(t->name, "Mac");
  ASSERT_EQ(t->entries.size(), 1u);
  char out[64];
  ASSERT_EQ(GNT_Translate(t, "AB", out, 63), 0);
  EXPECT_STREQ(out, "ZB");
  ASSERT_EQ(GNT_SelectByNumber(t, 1), 0);
  EXPECT_STREQ(t->name, "Dos");
  ASSERT_EQ(GNT_Translate(t, "AB", out, 63), 0);
  EXPECT_STREQ(out, "AY");
  EXPECT_EQ(GNT_SelectByNumber(t, 2), -1);
  GNT_Free(t);
  EXPECT_TRUE(g_logs.empty());
}

// The entry table has room for 10 entries at first and grows by 10 at a time.
TEST_F(Rules, EntryTableGrowsByTen) {
  std::string section = "\\Many\n";
  for (int i = 0; i < 21; ++i) section += "A B\n";
  WriteRules(section);
  GNT_TTranslation* t = GNT_New();
  EXPECT_EQ(t->entries.capacity(), 10u);
  ASSERT_EQ(GNT_LoadByName(t, "Many"), 0);
  EXPECT_EQ(t->entries.size(), 21u);
  EXPECT_EQ(t->entries.capacity(), 30u);
  GNT_Free(t);
}

TEST(WholeNameConversions, FileSharingAndBrackets) {
  char out[64];
  ASSERT_EQ(GNT_ServicesForMacToNT("a?b.", out, 63), 0);
  EXPECT_EQ(std::string(out), Utf8({U'a', 0xF025, U'b', 0xF029}));
  ASSERT_EQ(GNT_PcMacLanToNT("a?b.", out, 63), 0);
  EXPECT_STREQ(out, "a[063]b[046]");
  // Mac Roman 0x8E is e with acute; a colon is ordinary; a space inside stays.
  ASSERT_EQ(GNT_ServicesForMacToNT("caf\x8E: x", out, 63), 0);
  EXPECT_EQ(std::string(out), "caf\xC3\xA9: x");
  EXPECT_EQ(GNT_ServicesForMacToNT("abcdef", out, 3), -1);
  EXPECT_EQ(GNT_PcMacLanToNT("ab?", out, 6), -1);
  ASSERT_EQ(GNT_ServicesForMacToNT("", out, 63), 0);
  EXPECT_STREQ(out, "");
}

// The code-page conversion reads the system's ANSI code page, Windows-1252: every byte as
// iconv's CP1252 gives it, the five bytes that code page leaves undefined as the control
// characters of the same value.
TEST(WholeNameConversions, AnsiCodePageAgreesWithIconv) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::vector<char> out(all.size() * 3 + 1);
  ASSERT_EQ(GNT_Latin1ToUTF8(all.c_str(), out.data(), static_cast<int>(out.size()) - 1), 0);
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string peer;
  for (const char byte : all) {
    const unsigned char b = static_cast<unsigned char>(byte);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      peer += Utf8({static_cast<char32_t>(b)});
      continue;
    }
    char in[1] = {byte};
    char one[8];
    char* ip = in;
    char* op = one;
    std::size_t il = 1, ol = sizeof one;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << int(b);
    peer.append(one, sizeof one - ol);
  }
  iconv_close(cd);
  EXPECT_EQ(std::string(out.data()), peer);
  char euro[8];
  ASSERT_EQ(GNT_Latin1ToUTF8("\x80", euro, 7), 0);
  EXPECT_EQ(std::string(euro), Utf8({0x20AC}));
}

// The Macintosh code page is Apple's Mac OS Roman, as the system selects it: 0xF0 is the Apple
// logo U+F8FF and 0xC6 the increment sign U+2206 (where glibc's MACINTOSH differs).
TEST(WholeNameConversions, MacintoshCodePageIsMacOSRoman) {
  char out[64];
  ASSERT_EQ(GNT_ServicesForMacToNT("\xF0\xC6x", out, 63), 0);
  EXPECT_EQ(std::string(out), Utf8({0xF8FF, 0x2206, U'x'}));
  ASSERT_EQ(GNT_PcMacLanToNT("\xF0?", out, 63), 0);
  EXPECT_EQ(std::string(out), Utf8({0xF8FF}) + "[063]");
}

TEST(WholeNameConversions, TimeStamp) {
  const std::string stamp = VURO_TimeStamp();
  ASSERT_EQ(stamp.size(), 8u);
  EXPECT_EQ(stamp[2], ':');
  EXPECT_EQ(stamp[5], ':');
}
