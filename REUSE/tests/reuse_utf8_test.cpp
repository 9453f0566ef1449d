#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "reuse/reuse_utf8.h"
#include "test_util.h"

using reuse_test::TempDir;

namespace {

// Restores the process-wide text mode.
struct TextMode {
  explicit TextMode(int m) : prev(utf8_mode_swap(m)) {}
  ~TextMode() { utf8_mode_swap(prev); }
  int prev;
};

TEST(Utf8Text, WideRoundTripAndLimits) {
  const char* text = "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xA8";  // "Grüß € 🎨"
  char16_t wide[32];
  int n = utf8_to_wide(text, wide, 32);
  EXPECT_EQ(n, 9);  // the emoji takes two units
  char back[64];
  EXPECT_EQ(wide_to_utf8(wide, back, sizeof back), static_cast<int>(std::string(text).size()));
  EXPECT_STREQ(back, text);
  EXPECT_EQ(utf8_to_wide(text, wide, 9), 0);  // does not fit: empty result
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide_to_utf8(wide, back, 0), 0);
  EXPECT_EQ(utf8_to_wide("", wide, 32), 0);
  EXPECT_EQ(utf8_to_wide("\xC3(", wide, 32), 0);
  const char16_t lone[] = {0xD800, 0};
  EXPECT_EQ(wide_to_utf8(lone, back, sizeof back), 0);
  EXPECT_EQ(utf8_length(text), 8);
  EXPECT_EQ(utf8_length("ab\xFF"
                        "cd"),
            2);
  const char16_t w2[] = {'a', 0x7F, 0x7FE, 0x7FF, 0};
  EXPECT_EQ(utf8_length_of_wide(w2), 1 + 2 + 2 + 3);
}

TEST(Utf8Text, ValidityTruncationAndCopy) {
  EXPECT_EQ(text_is_utf8("plain"), 1);
  EXPECT_EQ(text_is_utf8("\xF8\x88\x80\x80\x80"), 1);  // five-byte form accepted by this test
  EXPECT_EQ(text_is_utf8("\xC0\xAF"), 0);              // over-long
  EXPECT_EQ(text_is_utf8("caf\xE9"), 0);
  char t[] = "ok\xE2\x82";
  EXPECT_EQ(utf8_truncate_invalid(t), 0);
  EXPECT_STREQ(t, "ok");
  char dst[5];
  utf8_copy_text(dst, "ab\xE2\x82\xAC", sizeof dst);  // the euro sign does not fit whole
  EXPECT_STREQ(dst, "ab");
}

TEST(Utf8Text, AnsiCodePage) {
  char out[32];
  EXPECT_EQ(text_acp_to_utf8("caf\xE9 \x80", -1, out, sizeof out), 9);
  EXPECT_STREQ(out, "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(utf8_to_acp("caf\xC3\xA9 \xE2\x82\xAC", -1, out, sizeof out), 6);
  EXPECT_STREQ(out, "caf\xE9 \x80");
  // utf8_to_acp stands in "?" for a character the code page lacks; utf8_to_ansi gives nothing.
  EXPECT_EQ(utf8_to_acp("\xE4\xB8\xAD!", -1, out, sizeof out), 2);
  EXPECT_STREQ(out, "?!");
  EXPECT_EQ(utf8_to_acp_strict("\xE4\xB8\xAD!", -1, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

// The ANSI conversion gives the whole text or the empty one: a character without an equivalent
// in the code page, or an empty text, leaves the empty text and 0.
TEST(Utf8Text, AnsiConversionGivesNothingForACharacterOutsideTheCodePage) {
  char out[32];
  std::strcpy(out, "old");
  EXPECT_EQ(utf8_to_ansi("\xE4\xB8\xAD!", -1, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  std::strcpy(out, "old");
  EXPECT_EQ(utf8_to_ansi("na\xC3\xAFve \xE2\x82\xAC", -1, out, sizeof out), 7);
  EXPECT_STREQ(out, "na\xEFve \x80");
  std::strcpy(out, "old");
  EXPECT_EQ(utf8_to_ansi("", -1, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

// The kernel libraries' names for the ANSI conversion and the validity test are the same calls:
// a whole result or none, the length bounding the input, a leading zero byte giving the empty text.
TEST(Utf8Text, KernelNamesOfTheAnsiConversionAndTheValidityTest) {
  using Convert = int (*)(const char*, int, char*, int);
  for (Convert convert : {utf8_from_ansi, QX_AnsiToUTF8, AnsiToUTF8}) {
    char out[8];
    EXPECT_EQ(convert("\xE9t\xE9", -1, out, sizeof out), 5);
    EXPECT_STREQ(out, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(convert("\xE9t\xE9", 2, out, sizeof out), 3);
    EXPECT_STREQ(out, "\xC3\xA9t");
    EXPECT_EQ(convert("\x80\x80\x80", -1, out, sizeof out), 0);  // nine bytes do not fit into seven
    EXPECT_STREQ(out, "");
    EXPECT_EQ(convert("\0abc", 4, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
  }
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"plain", true},    {"caf\xC3\xA9", true}, {"\xE2\x82\xAC", true}, {"", true},
      {"caf\xE9", false}, {"\xC0\xAF", false},   {"\xE2\x82", false},    {"\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_is_valid(c.text), c.valid) << c.text;
    EXPECT_EQ(QX_IsValidUTF8(c.text) != 0, c.valid) << c.text;
    EXPECT_EQ(IsValidUTF8(c.text) != 0, c.valid) << c.text;
  }
  EXPECT_FALSE(utf8_is_valid(nullptr));
}

TEST(Utf8Files, OpenStatAndLongNames) {
  TempDir tmp;
  std::string p = tmp.file("gr\xC3\xBC\xC3\x9F.txt");
  std::FILE* f = utf8_fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  struct stat st {};
  EXPECT_EQ(utf8_stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1);
  EXPECT_EQ(utf8_stat(tmp.file("none").c_str(), &st), -1);
  EXPECT_EQ(utf8_access(p.c_str(), 0), 0);
  std::string long_name = tmp.path() + "/" + std::string(600, 'a');
  EXPECT_EQ(utf8_fopen(long_name.c_str(), "w"), nullptr);  // more than 511 units
  EXPECT_EQ(utf8_fopen(nullptr, "r"), nullptr);
  {
    // Mode 2: a name in the ANSI code page that is not valid UTF-8 still opens the file.
    TextMode mode(UTF8_MODE_AUTO);
    std::string ansi = tmp.file("gr\xFC\xDF.txt");
    std::FILE* g = utf8_fopen(ansi.c_str(), "r");
    ASSERT_NE(g, nullptr);
    std::fclose(g);
  }
  EXPECT_EQ(utf8_fopen(tmp.file("gr\xFC\xDF.txt").c_str(), "r"), nullptr);  // mode 0: not UTF-8
  int fd = utf8_open(tmp.file("new.bin").c_str(), O_CREAT | O_WRONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(utf8_file_attributes(tmp.path().c_str()) & UTF8_ATTR_DIRECTORY, UTF8_ATTR_DIRECTORY);
  EXPECT_EQ(utf8_file_attributes(tmp.file("none").c_str()), UTF8_INVALID_ATTRIBUTES);
}

TEST(Utf8Files, FoldersCopyRenameAndFind) {
  TempDir tmp;
  std::string d = tmp.file("dir");
  EXPECT_EQ(utf8_mkdir(d.c_str()), 0);
  EXPECT_EQ(utf8_mkdir(d.c_str()), -1);
  reuse_test::write_file(d + "/a.res", "abc");
  EXPECT_NE(utf8_copy_file((d + "/a.res").c_str(), (d + "/b.res").c_str(), 1), 0);
  EXPECT_EQ(utf8_copy_file((d + "/a.res").c_str(), (d + "/b.res").c_str(), 1), 0);  // exists
  EXPECT_EQ(reuse_test::read_file(d + "/b.res"), "abc");
  EXPECT_EQ(utf8_rename((d + "/b.res").c_str(), (d + "/c.res").c_str()), 0);
  reuse_test::write_file(d + "/x.txt", "");
  UTF8_FIND_DATA data;
  std::vector<std::string> names;
  UTF8_FIND* h = utf8_find_first((d + "/*.res").c_str(), &data);
  ASSERT_NE(h, nullptr);
  do names.emplace_back(data.name);
  while (utf8_find_next(h, &data));
  utf8_find_close(h);
  EXPECT_EQ(names, (std::vector<std::string>{"a.res", "c.res"}));
  EXPECT_EQ(utf8_find_first((d + "/*.none").c_str(), &data), nullptr);
  EXPECT_EQ(utf8_rmdir(d.c_str()), -1);  // not empty
  char full[4096];
  char* part = nullptr;
  EXPECT_GT(utf8_full_path((d + "/a.res").c_str(), full, sizeof full, &part), 0);
  EXPECT_STREQ(part, "a.res");
}

// Only "*" and "?" are wildcards of a search pattern, as in the platform's search: brackets in a
// file name are the name's own characters.
TEST(Utf8Files, FindTakesBracketsLiterally) {
  TempDir tmp;
  const std::string d = tmp.file("dir");
  ASSERT_EQ(utf8_mkdir(d.c_str()), 0);
  for (const char* name : {"photo[1]_di_p_000", "photo1_di_p_000", "photo[1]x_di_p_000", "p]q.res"})
    reuse_test::write_file(d + "/" + name, "");
  const auto find = [&](const std::string& pattern) {
    std::vector<std::string> names;
    UTF8_FIND_DATA data;
    if (UTF8_FIND* h = utf8_find_first((d + "/" + pattern).c_str(), &data)) {
      do names.emplace_back(data.name);
      while (utf8_find_next(h, &data));
      utf8_find_close(h);
    }
    return names;
  };
  EXPECT_EQ(find("photo[1]_di_p_*"), (std::vector<std::string>{"photo[1]_di_p_000"}));
  EXPECT_EQ(find("photo?_di_p_*"), (std::vector<std::string>{"photo1_di_p_000"}));
  EXPECT_EQ(find("p]q.*"), (std::vector<std::string>{"p]q.res"}));
}

TEST(Utf8Text, LenientDecodingToUtf16) {
  struct Case {
    const char* bytes;
    std::u16string units;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "abc",
       u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"?"},
      {"a\xA9z", u"az"},      // a lone continuation byte is dropped
      {"\xF8\xF9x", u"x"},    // five- and six-byte leads are skipped
      {"x\xC3", u"x\u00C0"},  // a two-byte lead at the end keeps its unit
      {"x\xE2\x82", u"x"},    // a cut three-byte form ends the text
      {"\xC3"
       "A",
       u"\u00C1"
       "A"},  // the byte after a lead is not consumed
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_utf16(c.bytes), c.units) << c.bytes;
  EXPECT_EQ(utf8_to_utf16(nullptr), u"");
}

}  // namespace
