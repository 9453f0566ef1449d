// QX_TString search, replacement and wildcard matching; QX_TUniChar.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_tunichar.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

TEST(StringSearch, FindUnitFindFindOneOf) {
  const QX_TString s("hello");
  EXPECT_EQ(s.FindUnit('l', 0), 2);
  EXPECT_EQ(s.FindUnit('l', -1, true), 3);
  EXPECT_EQ(s.FindUnit('l', 10, true), 3);
  EXPECT_EQ(s.FindUnit(u'\0', 0), 5);
  EXPECT_EQ(s.FindUnit(u'\0', 0, true), -1);
  EXPECT_EQ(s.Find("lo"), 3);
  EXPECT_EQ(s.Find("l", -2), 3);
  EXPECT_EQ(s.Find("", 2), 2);
  EXPECT_EQ(s.Find("", 9), -1);
  EXPECT_EQ(s.Find("", 9, true), 5);
  EXPECT_EQ(s.Find("hello!"), -1);
  EXPECT_EQ(s.Find("l", 4, true), 3);
  EXPECT_EQ(s.FindOneOf("ol"), 2);
  EXPECT_EQ(s.FindOneOf("ol", -1, true), 4);
  EXPECT_EQ(s.FindOneOf(""), 5);
  EXPECT_EQ(s.FindOneOf("", 0, true), -1);
  EXPECT_THROW(s.Find("\xFF"), QX_EIllegalUTF8Character);
}

TEST(StringSearch, Replacements) {
  const QX_TString s("hello");
  EXPECT_EQ(s.ReplaceUnit('l', 'L'), "heLLo");
  EXPECT_EQ(s.ReplaceUnit('l', 'L', 1), "heLlo");
  EXPECT_EQ(s.ReplaceUnit('l', 'L', 1, 3), "helLo");
  EXPECT_EQ(s.ReplaceUnit('l', 0), "heo");
  EXPECT_EQ(s.Replace("l", "xy"), "hexyxyo");
  EXPECT_EQ(s.Replace("l", "xy", 1), "hexylo");
  EXPECT_EQ(s.Replace("ll", ""), "heo");
  EXPECT_EQ(QX_TString("aaa").Replace("aa", "b"), "ba");
  EXPECT_EQ(s.Replace("", "x"), "hello");
  EXPECT_EQ(s, "hello");
  const QX_TString t("abcdef");
  EXPECT_EQ(t.ReplaceRange(1, 3, "X"), "aXef");
  EXPECT_EQ(t.ReplaceRange(-2, -1, "X"), "abcdX");
  EXPECT_EQ(t.ReplaceRange(6, 1, "X"), "abcdefX");
  EXPECT_EQ(t.ReplaceRange(2, 0, ""), "abcdef");
  EXPECT_EQ(QX_TString().ReplaceRange(0, 1, "T"), "T");
  EXPECT_EQ(QX_TString("aabbcc").Translate("abc", "xy"), "xxyy");
  EXPECT_EQ(QX_TString("aabbcc").Translate("abc", "xy", 2), "xxbbcc");
}

// A zero unit inside the text is found in any non-empty set at the set's length (a forward
// search for the unit 0 gives the terminator's index), so Translate replaces it by the unit of
// the other set at that index, or removes it when that set is not so long.
TEST(StringSearch, TranslateTakesAZeroUnitAtTheSetsLength) {
  const char16_t units[] = {u'a', 0, u'b'};
  const QX_TString text(units, 3u);
  ASSERT_EQ(text.GetLength(), 1u);  // the 16-bit constructor stops at the zero unit
  QX_TString withZero("a");
  withZero += char16_t(0);
  withZero += u'b';
  ASSERT_EQ(withZero.GetLength(), 3u);
  const QX_TString removed = withZero.Translate("ab", "xy");
  EXPECT_EQ(removed.GetLength(), 2u);
  EXPECT_EQ(removed, "xy");
  const QX_TString replaced = withZero.Translate("ab", "xyz");
  ASSERT_EQ(replaced.GetLength(), 3u);
  EXPECT_EQ(replaced.GetUnit(1), u'z');
  // Counted like any other replacement: at most one, the 'a'.
  const QX_TString once = withZero.Translate("ab", "xy", 1);
  ASSERT_EQ(once.GetLength(), 3u);
  EXPECT_EQ(once.GetUnit(0), u'x');
  EXPECT_EQ(once.GetUnit(1), 0);
}

TEST(StringSearch, Match) {
  const struct {
    const char* pattern;
    const char* text;
    bool ignoreCase;
    bool matches;
  } cases[] = {
      {"*.tif", "a.tif", false, true},        {"*.tif", "a.tiff", false, false},
      {"*.(tif|tiff)", "a.tif", false, true}, {"*.(tif|tiff)", "a.tiff", false, true},
      {"[abc]x", "bx", false, true},          {"[^abc]x", "dx", false, true},
      {"[^abc]x", "bx", false, false},        {"[]a]", "]", false, true},
      {"[]a]", "a", false, true},             {"[a-c]", "a", false, true},
      {"[a-c]", "-", false, true},            {"[a-c]", "b", false, false},
      {"a\\*", "a*", false, true},            {"a\\*", "ab", false, false},
      {"?", "", false, false},                {"", "", false, true},
      {"", "a", false, false},                {"a|b", "a", false, false},
      {"a|b", "b", false, false},             {"(a", "a", false, false},
      {"*.TIF", "x.tif", true, true},         {"[A]", "a", true, true},
      {"*.TIF", "x.tif", false, false},       {"((a|b)c|d)e", "bce", false, true},
      {"((a|b)c|d)e", "de", false, true},     {"((a|b)c|d)e", "ce", false, false},
      {"[abc", "a", false, false},            {"a\\", "a\\", false, true},
      {"*a*b*c*", "xxaxxbxxcxx", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QX_TString(c.text).Match(QX_TString(c.pattern), c.ignoreCase), c.matches)
        << c.pattern << " / " << c.text;
}

TEST(UniChar, ConversionsAndClasses) {
  const struct {
    int unit;
    const char* utf8;
  } cases[] = {{0x41, "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"},
               {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0, ""}};
  for (const auto& c : cases) EXPECT_STREQ(QX_TUniChar(c.unit).ToUTF8(), c.utf8) << c.unit;
  EXPECT_EQ(QX_TUniChar("\xC3\xA9", QX_TUniChar::kUTF8).GetValue(), 0xE9);
  EXPECT_THROW(QX_TUniChar("\x80", QX_TUniChar::kUTF8), QX_EIllegalUTF8Character);
  EXPECT_EQ(QX_TUniChar(0x12345).GetValue(), 0x2345);
  EXPECT_EQ(QX_TUniChar("A").GetValue(), u'A');
  EXPECT_EQ(QX_TUniChar(static_cast<const char*>(nullptr)).GetValue(), 0);
  for (int u : {0x20, 0x09, 0x0A, 0x0D, 0x0B, 0x0C, 0xA0, 0}) EXPECT_TRUE(QX_TUniChar(u).IsSpace()) << u;
  for (int u = '0'; u <= '9'; ++u) EXPECT_TRUE(QX_TUniChar(u).IsDigit());
  EXPECT_TRUE(QX_TUniChar('.').IsPunctuation());
  EXPECT_TRUE(QX_TUniChar('_').IsPunctuation());
  EXPECT_EQ(QX_TUniChar('5').ToUpper().GetValue(), u'5');
  EXPECT_EQ(QX_TUniChar('a').ToUpper().GetValue(), u'A');
  EXPECT_EQ(QX_TUniChar(0xFF).ToUpper().GetValue(), 0x178);
}

TEST(UniChar, LocaleTextGivesOneUnitOrNothing) {
  // In a UTF-8 locale: a character of the 16-bit range gives its unit; one beyond it has no
  // single unit and gives 0, as a text that cannot be converted does (not its low 16 bits).
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(QX_TUniChar("\xC3\xA9x").GetValue(), 0xE9);
  EXPECT_EQ(QX_TUniChar("\xEF\xBF\xBF").GetValue(), 0xFFFF);
  EXPECT_EQ(QX_TUniChar("\xF0\x9F\x98\x80").GetValue(), 0);
  EXPECT_EQ(QX_TUniChar("\xC3").GetValue(), 0);  // cut short
  EXPECT_EQ(QX_TUniChar("\x80").GetValue(), 0);  // no character
  EXPECT_EQ(QX_TUniChar("").GetValue(), 0);
  std::setlocale(LC_CTYPE, saved.c_str());
}
