// The shared preference store: key paths, text forms, the file and its failures.
#include "PreferencesStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kInk = "VelmoraLIVE/InkManager";

std::string Dir(const std::string& name) {
  std::string d = std::string(QX_TEST_TMP_DIR) + "/store_" + name;
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PreferencesStore, NestedSectionsAreBlocksOfTheFile) {
  const std::string path = Dir("nested") + "/VelmoraLIVE Plugins Prefs";
  {
    PreferencesStore s(path);
    ASSERT_EQ(s.PutInteger(kInk, "INKPREF_SHOW_NON_PRINTING", 1), 0);
    ASSERT_EQ(s.PutText(kInk, "Name", "two words"), 0);
    ASSERT_EQ(s.Save(), 0);
  }
  EXPECT_EQ(ReadAll(path),
            "VelmoraLIVE\n{\n    InkManager\n    {\n        INKPREF_SHOW_NON_PRINTING 1\n"
            "        Name \"two words\"\n    }\n}\n");
  PreferencesStore back(path);
  ASSERT_EQ(back.Load(), 0);
  ASInt32 flag = 0;
  EXPECT_EQ(back.GetInteger("velmoralive/INKMANAGER", "INK_PREF_SHOW_NON_PRINTING", &flag), 1);
  ASSERT_EQ(back.GetInteger("velmoralive/INKMANAGER", "inkpref_show_non_printing", &flag), 0);
  EXPECT_EQ(flag, 1);
  char text[32];
  ASSERT_EQ(back.GetText(kInk, "NAME", text, sizeof text), 0);
  EXPECT_STREQ(text, "two words");
}

TEST(PreferencesStore, ValuesReadBackInTheirTextForms) {
  PreferencesStore s;
  ASSERT_EQ(s.PutReal("a", "half", 0.5), 0);
  ASSERT_EQ(s.PutReal("a", "inch", 72.0), 0);
  ASSERT_EQ(s.PutInteger64("a", "big", -(int64_t(1) << 40)), 0);
  const AIPoint p{10, -20};
  const AIRect r{1, 2, 3, 4};  // left, top, right, bottom
  ASSERT_EQ(s.PutPoint("a", "point", &p), 0);
  ASSERT_EQ(s.PutRect("a", "rect", &r), 0);
  const unsigned char block[2] = {0x0A, 0xFF};
  ASSERT_EQ(s.PutBlock("a", "block", block, 2), 0);
  const std::string text = s.ToText();
  for (const char* line :
       {"half 0.5", "inch 72", "big -1099511627776", "point \"10, -20\"", "rect \"2, 1, 4, 3\"", "block 0AFF"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

  double d = 0;
  int64_t big = 0;
  AIPoint p2{};
  AIRect r2{};
  ASSERT_EQ(s.GetReal("a", "half", &d), 0);
  EXPECT_EQ(d, 0.5);
  ASSERT_EQ(s.GetInteger64("a", "big", &big), 0);
  EXPECT_EQ(big, -(int64_t(1) << 40));
  ASSERT_EQ(s.GetPoint("a", "point", &p2), 0);
  EXPECT_EQ(p2.h * 100 + p2.v, 10 * 100 - 20);
  ASSERT_EQ(s.GetRect("a", "rect", &r2), 0);
  EXPECT_EQ(std::memcmp(&r, &r2, sizeof r), 0);

  // Length-prefixed text: the count byte and the bytes after it.
  const unsigned char pascal[] = {3, 'a', 'b', 'c', 'z'};
  ASSERT_EQ(s.PutLengthPrefixedText("a", "p", pascal), 0);
  unsigned char out[16] = {};
  ASSERT_EQ(s.GetLengthPrefixedText("a", "p", out), 0);
  EXPECT_EQ(out[0], 3);
  EXPECT_STREQ(reinterpret_cast<char*>(out + 1), "abc");
  ASSERT_EQ(s.PutText("a", "long", std::string(300, 'x').c_str()), 0);
  EXPECT_EQ(s.GetLengthPrefixedText("a", "long", out), 1);  // does not fit the count byte
}

struct ConversionCase {
  const char* stored;
  int result;
  ASInt32 value;  // the destination afterwards (preset 77)
};

TEST(PreferencesStore, NumbersConvertWholeOrCountAsMissing) {
  const ConversionCase cases[] = {
      {"12", 0, 12}, {"  12  ", 0, 12}, {"12abc", 1, 77}, {"true", 1, 77}, {"", 1, 77}, {"99999999999", 1, 77},
  };
  for (const auto& c : cases) {
    PreferencesStore s;
    ASSERT_EQ(s.PutText("n", "k", c.stored), 0);
    ASInt32 v = 77;
    EXPECT_EQ(s.GetInteger("n", "k", &v), c.result) << '"' << c.stored << '"';
    EXPECT_EQ(v, c.value) << '"' << c.stored << '"';
  }
  PreferencesStore s;
  ASInt32 v = 5;
  EXPECT_EQ(s.GetInteger("n", "missing", &v), 1);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(s.GetInteger("n", "missing", nullptr), 0);
  // Separators of points are whatever character follows the first number.
  ASSERT_EQ(s.PutText("n", "p", "10 ; 20"), 0);
  AIPoint p{};
  ASSERT_EQ(s.GetPoint("n", "p", &p), 0);
  EXPECT_EQ(p.v, 20);
  // An unsigned value never reads a sign as a huge number.
  ASSERT_EQ(s.PutText("n", "u", "-1"), 0);
  ASUInt32 u = 9;
  EXPECT_EQ(s.GetUnsigned("n", "u", &u), 1);
  EXPECT_EQ(u, 9u);
}

TEST(PreferencesStore, BlocksAreUpperCaseHexOfEvenLength) {
  PreferencesStore s;
  struct Case {
    const char* text;
    int result;
    unsigned char bytes[4];
  } cases[] = {
      {"0AFF", 0, {0x0A, 0xFF, 0, 0}},
      {"0aff", 1, {9, 9, 9, 9}},
      {"0AF", 1, {9, 9, 9, 9}},
      {"0102030405", 0, {1, 2, 3, 4}},  // cut at the requested size
  };
  for (const auto& c : cases) {
    ASSERT_EQ(s.PutText("b", "k", c.text), 0);
    unsigned char buf[4] = {9, 9, 9, 9};
    EXPECT_EQ(s.GetBlock("b", "k", buf, 4), c.result) << c.text;
    EXPECT_EQ(std::memcmp(buf, c.bytes, 4), 0) << c.text;
  }
}

TEST(PreferencesStore, WritingKeepsChildrenAndRemovalAnswersBySection) {
  PreferencesStore s;
  ASSERT_EQ(s.PutInteger("x/y", "child", 1), 0);
  ASSERT_EQ(s.PutInteger("x", "y", 5), 0);  // the node y holds children
  ASInt32 v = 0;
  ASSERT_EQ(s.GetInteger("x", "y", &v), 0);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(s.GetInteger("x/y", "child", &v), 0);
  EXPECT_EQ(s.Remove("nowhere", "k"), 3);
  EXPECT_EQ(s.Remove("x/y", "absent"), 0);
  EXPECT_EQ(s.Remove("X/Y", "CHILD"), 0);
  EXPECT_EQ(s.GetInteger("x/y", "child", &v), 1);
}

TEST(PreferencesStore, TextLongerThanTheBufferIsNotCopied) {
  PreferencesStore s;
  ASSERT_EQ(s.PutText("t", "k", "abcdef"), 0);
  char small[6] = "12345";
  EXPECT_EQ(s.GetText("t", "k", small, sizeof small), 1);
  EXPECT_STREQ(small, "12345");
  char fits[7];
  EXPECT_EQ(s.GetText("t", "k", fits, sizeof fits), 0);
  EXPECT_STREQ(fits, "abcdef");
}

TEST(PreferencesStore, AMalformedFileStartsEmptyAndIsKeptAsideWhenOverwritten) {
  const std::string path = Dir("malformed") + "/VelmoraLIVE Plugins Prefs";
  { std::ofstream(path) << "VelmoraLIVE\n{\n    InkManager 1\n"; }  // no closing brace
  PreferencesStore s(path);
  EXPECT_EQ(s.Load(), 1);
  ASInt32 v = 0;
  EXPECT_EQ(s.GetInteger("VelmoraLIVE", "InkManager", &v), 1);
  ASSERT_EQ(s.PutInteger("a", "b", 2), 0);
  ASSERT_EQ(s.Save(), 0);
  EXPECT_EQ(ReadAll(path), "a\n{\n    b 2\n}\n");
  EXPECT_EQ(ReadAll(path + ".bad"), "VelmoraLIVE\n{\n    InkManager 1\n");
  // A missing file or folder: an empty store, nothing written without a path.
  PreferencesStore none(Dir("missing") + "/VelmoraLIVE Plugins Prefs");
  EXPECT_EQ(none.Load(), 1);
  PreferencesStore memoryOnly;
  EXPECT_EQ(memoryOnly.Save(), 1);
}

}  // namespace
