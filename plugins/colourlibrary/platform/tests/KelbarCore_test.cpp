// Text conversions: the three code pages against glibc's iconv on every byte (the Macintosh
// code page also against Python's mac_roman codec where glibc's table departs from Apple's),
// UTF-8 and URL text, the key shortening and the scrambler.
#include "KelbarCore.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace Kelbar;
using namespace Kelbar::Core;

// The character iconv makes of one byte; false when iconv refuses the byte.
bool IconvByte(const char* charset, unsigned char byte, char16_t& out) {
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == iconv_t(-1)) return false;
  char in[1] = {char(byte)};
  char buf[8] = {};
  char* ip = in;
  char* op = buf;
  size_t il = 1, ol = sizeof buf;
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0 && sizeof buf - ol == 2;
  iconv_close(cd);
  out = char16_t((unsigned char)buf[0] | ((unsigned char)buf[1] << 8));
  return ok;
}

struct CodePageCase {
  const char* charset;
  int codePage;
};

// glibc's MACINTOSH table departs from Apple's Mac OS Roman, which code page 10000 is, in two
// bytes: 0xC6 is the increment sign U+2206 (glibc: Greek capital delta) and 0xF0 the Apple logo
// at U+F8FF (glibc: U+E01E). Python's mac_roman codec and Apple's table agree on both.
char16_t MacRomanOf(unsigned char byte, char16_t iconvUnit) {
  return byte == 0xC6 ? u'\u2206' : byte == 0xF0 ? u'\uF8FF' : iconvUnit;
}

TEST(KelbarCodePages, EveryByteAgreesWithIconvBothWays) {
  for (const CodePageCase& c : {CodePageCase{"WINDOWS-1252", kCodePageSystem},
                                CodePageCase{"ISO-8859-1", kCodePageLatin1}, CodePageCase{"MACINTOSH", kCodePageMac}}) {
    int mapped = 0;
    for (int b = 1; b < 256; ++b) {
      char16_t expected = 0, ours = 0;
      const bool peer = IconvByte(c.charset, static_cast<unsigned char>(b), expected);
      const bool mine = CodePageByteToUnit(c.codePage, static_cast<unsigned char>(b), ours);
      ASSERT_EQ(peer, mine) << c.charset << " byte " << b;
      if (!peer) continue;
      if (c.codePage == kCodePageMac) expected = MacRomanOf(static_cast<unsigned char>(b), expected);
      EXPECT_EQ(expected, ours) << c.charset << " byte " << b;
      unsigned char back = 0;
      ASSERT_TRUE(CodePageUnitToByte(c.codePage, ours, back)) << c.charset << " byte " << b;
      EXPECT_EQ(back, b) << c.charset;
      ++mapped;
    }
    EXPECT_GE(mapped, 250) << c.charset;
  }
}

// Every byte of the Macintosh code page against Python's mac_roman codec, which follows Apple's
// table but predates its euro (0xDB): the Apple logo and the increment sign as Apple gives them,
// and the characters glibc uses instead have no byte.
TEST(KelbarCodePages, MacintoshAgreesWithPythonsMacRoman) {
  FILE* p = ::popen(QX_PYTHON3
                    " -c \"import sys\n"
                    "for b in range(128, 256): print(b, ord(bytes([b]).decode('mac_roman')))\"",
                    "r");
  ASSERT_NE(p, nullptr);
  int byte = 0, unit = 0, rows = 0;
  while (std::fscanf(p, "%d %d", &byte, &unit) == 2) {
    char16_t ours = 0;
    ASSERT_TRUE(CodePageByteToUnit(kCodePageMac, static_cast<unsigned char>(byte), ours)) << byte;
    EXPECT_EQ(int(ours), byte == 0xDB ? 0x20AC : unit) << "byte " << byte;
    // The system's Macintosh code page is the same table, both ways.
    char16_t selected = 0;
    ASSERT_TRUE(CodePageByteToUnit(CP_MACCP, static_cast<unsigned char>(byte), selected)) << byte;
    EXPECT_EQ(selected, ours) << "byte " << byte;
    unsigned char again = 0;
    ASSERT_TRUE(CodePageUnitToByte(CP_MACCP, ours, again)) << byte;
    EXPECT_EQ(int(again), byte);
    ++rows;
  }
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_EQ(rows, 128);
  unsigned char back = 0;
  EXPECT_TRUE(CodePageUnitToByte(kCodePageMac, u'\uF8FF', back));
  EXPECT_EQ(back, 0xF0);
  EXPECT_TRUE(CodePageUnitToByte(kCodePageMac, u'\u2206', back));
  EXPECT_EQ(back, 0xC6);
  EXPECT_FALSE(CodePageUnitToByte(kCodePageMac, u'\uE01E', back));
  EXPECT_FALSE(CodePageUnitToByte(kCodePageMac, u'\u0394', back));
  EXPECT_FALSE(CodePageUnitToByte(CP_MACCP, u'\u0394', back));
}

TEST(KelbarCodePages, WholeTextsAndTheirFailures) {
  // Every byte of the Macintosh code page at once, against iconv of the same text.
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  uni16 out[300];
  ASSERT_EQ(MacToUni16(all, out, 300), 0);
  iconv_t cd = iconv_open("UTF-16LE", "MACINTOSH");
  char16_t peer[300] = {};
  char* ip = all.data();
  char* op = reinterpret_cast<char*>(peer);
  size_t il = all.size(), ol = sizeof peer;
  ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  iconv_close(cd);
  for (std::size_t i = 0; i < all.size(); ++i) peer[i] = MacRomanOf(static_cast<unsigned char>(all[i]), peer[i]);
  EXPECT_EQ(ustring(out), ustring(peer, all.size()));
  EXPECT_EQ(MacToUni16(all, out, int(all.size())), -1);  // no room for the terminator
  // Only the capacity fails: a zero byte in the string is converted too and ends the text.
  EXPECT_EQ(MacToUni16(std::string("a\0b", 3), out, 8), 0);
  EXPECT_EQ(ustring(out), u"a");

  // A byte without a character empties the buffer; a short buffer is left as it was.
  uni16 buf[8] = {u'x', 0};
  EXPECT_EQ(SystemToUni16("a\x81"
                          "b",
                          buf, 8),
            0);
  EXPECT_EQ(buf[0], 0);
  buf[0] = u'x';
  EXPECT_EQ(SystemToUni16("abcd", buf, 4), 0);
  EXPECT_EQ(buf[0], u'x');
  EXPECT_EQ(SystemToUni16("abcd", buf, 5), 4);
  char narrow[8] = {'q', 0};
  EXPECT_EQ(Uni16ToLatin1(u"\u20ac", narrow, 8), 0);  // no euro in Latin-1
  EXPECT_EQ(Uni16ToSystem(u"\u20ac", narrow, 8), 1);
  EXPECT_EQ((unsigned char)narrow[0], 0x80);
}

TEST(KelbarUtf8, DecodingAndEncoding) {
  uni16 buf[16];
  EXPECT_EQ(UTF8ToUni16("abc\x80", buf, 16), -1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(UTF8ToUni16("\xF0\x9F\x98\x80", buf, 16), -1);  // four-byte sequences are refused
  EXPECT_EQ(UTF8ToUni16("ab\xC3", buf, 16), -1);            // cut short
  EXPECT_EQ(UTF8ToUni16("abcd", buf, 4), -1);               // no room for the terminator
  EXPECT_EQ(UTF8ToUni16("a\xC3\xA9\xE2\x82\xAC", buf, 16), 3);
  EXPECT_EQ(ustring(buf), u"a\u00e9\u20ac");
  EXPECT_EQ(UTF8ToUni16("", buf, 1), 0);

  char out[16];
  const uni16 pair[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ(Uni16ToUTF8(pair, out, 16), 6);
  EXPECT_EQ(std::string(out), "\xED\xA0\xBD\xED\xB8\x80");
  const uni16 lone[] = {u'a', 0xDC00, u'b', 0};
  EXPECT_EQ(Uni16ToUTF8(lone, out, 16), 5);
  EXPECT_EQ(std::string(out),
            "a\xED\xB0\x80"
            "b");  // a lone surrogate is a unit like any other
  uni16 back[8];
  EXPECT_EQ(UTF8ToUni16(out, back, 8), 3);
  EXPECT_EQ(ustring(back), ustring(lone));
  EXPECT_EQ(Uni16ToUTF8(u"\u20ac\u20ac", out, 6), -1);
  EXPECT_EQ(std::string(out), "\xE2\x82\xAC");  // what fitted, terminated

  uni16 norm[] = {u'x', 0xD800, u'y', 0xD83D, 0xDE00, 0};
  EXPECT_EQ(NormalizeUni16(norm), 5);
  EXPECT_EQ(norm[1], 0xFFFD);
  EXPECT_EQ(norm[3], 0xD83D);

  // File names: pairs become one 4-byte character, a lone surrogate refuses the whole name.
  std::string native;
  EXPECT_TRUE(ToNativePath(ustring(pair), native));
  EXPECT_EQ(native, "\xF0\x9F\x98\x80");
  EXPECT_FALSE(ToNativePath(ustring(lone), native));
  EXPECT_TRUE(native.empty());
  ustring wide;
  EXPECT_FALSE(FromNativePath("\xED\xA0\xBD", wide));  // an encoded surrogate is no character
  EXPECT_FALSE(FromNativePath("\xC0\xAF", wide));      // overlong "/"
}

TEST(KelbarUtf8, AgreesWithIconvOnMixedText) {
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xCE\xB1\xCE\xB2 \xE4\xB8\xAD";
  uni16 ours[64];
  ASSERT_GT(UTF8ToUni16(text.c_str(), ours, 64), 0);
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  char16_t peer[64] = {};
  std::string copy = text;
  char* ip = copy.data();
  char* op = reinterpret_cast<char*>(peer);
  size_t il = copy.size(), ol = sizeof peer - 2;
  ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  iconv_close(cd);
  EXPECT_EQ(ustring(ours), ustring(peer));
}

TEST(KelbarUrl, EncodingAndDecoding) {
  char out[64];
  EXPECT_EQ(URLEncode("a.B9-_ /\xC3\xA9", out, 64), 22);
  EXPECT_EQ(std::string(out), "a.B9%2d%5f%20%2f%c3%a9");
  EXPECT_EQ(URLEncode("abc", out, 6), 3);  // checked before each byte: three bytes and the terminator
  EXPECT_EQ(URLEncode("abc", out, 5), -1);
  EXPECT_EQ(URLDecode("%41%2f%%x", out, 64), 4);
  EXPECT_EQ(std::string(out), "A/%x");
  for (const char* bad : {"abc%", "abc%4", "%zz", "%4g"}) {
    std::strcpy(out, "keep");
    EXPECT_EQ(URLDecode(bad, out, 64), -1) << bad;
    EXPECT_STREQ(out, "") << bad;
  }
  EXPECT_EQ(URLDecode("abcd", out, 4), -1);
  uni16 wide[16];
  EXPECT_EQ(URLToUni16("a%c3%a9", wide, 16), 2);
  EXPECT_EQ(ustring(wide), u"a\u00e9");
  EXPECT_EQ(URLToUni16("", wide, 16), -1);
  EXPECT_EQ(URLToUni16("%ff", wide, 16), -1);  // not UTF-8
  EXPECT_EQ(Uni16ToURL(u"", out, 8), 0);
  EXPECT_EQ(UTF8ToURL("a b", out, 64), 3);
  EXPECT_STREQ(out, "a%20b");
  EXPECT_EQ(URLToUTF8("a%20b", out, 64), 3);
  EXPECT_STREQ(out, "a b");
}

TEST(KelbarText, KeysScramblerAndHelpers) {
  const std::string k30(30, 'k');
  EXPECT_EQ(ShortenKey(k30), k30);
  const std::string k31 = "AB" + std::string(29, 'z');
  // 'A' + 'B' = 0x83: low half 3, then high half 8.
  EXPECT_EQ(ShortenKey(k31), "38" + std::string(29, 'z'));
  EXPECT_EQ(ShortenKey(std::string(200, 'q')).size(), 31u);

  EXPECT_EQ(ScrambleToHex(""), "00");
  EXPECT_EQ(UnscrambleFromHex("00"), "");
  const std::string secretless = "Setting with \xC3\xA9 and \x01 bytes";
  const std::string hex = ScrambleToHex(secretless);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(UnscrambleFromHex(hex), secretless);
  std::string lower = hex;
  for (auto& c : lower) c = char(std::tolower(c));
  EXPECT_EQ(UnscrambleFromHex(lower), secretless);
  const std::string long300(300, 'x');
  EXPECT_EQ(UnscrambleFromHex(ScrambleToHex(long300)), std::string(255, 'x'));
  EXPECT_EQ(UnscrambleFromHex("05AB"), UnscrambleFromHex("01AB"));  // the count is bounded by the bytes present
  EXPECT_EQ(UnscrambleFromHex("F"), "");

  EXPECT_EQ(CompareUni16(u"a", u"B", 1), 1);
  EXPECT_EQ(CompareUni16(u"a", u"B", 0), 2);
  EXPECT_EQ(CompareUni16(u"a", u"B", 2), -1);
  EXPECT_EQ(CompareUni16(u"abc", u"ABC", 1), 0);
  uni16 t[] = {u' ', u' ', u'a', u'b', u'\t', 0};
  EXPECT_EQ(TrimUni16(t), 2);
  EXPECT_EQ(ustring(t), u"ab");
  EXPECT_EQ(FindUni16(u"abcabc", u"BC", 1), 1);
  EXPECT_EQ(FindUni16(u"abcabc", u"bc", 8), 4);
  EXPECT_EQ(FindLastUni16(u"abcabc", u"x", 0), -1);
  uni16 r[16] = {u'a', u'x', u'a', 0};
  EXPECT_EQ(ReplaceAllUni16(r, 16, u"a", u"bb"), 2);
  EXPECT_EQ(ustring(r), u"bbxbb");
  uni16 tight[6] = {u'a', u'a', u'a', 0};
  EXPECT_EQ(ReplaceAllUni16(tight, 6, u"a", u"bb"), 2);  // the third would not fit
  EXPECT_EQ(ustring(tight), u"bbbba");
  EXPECT_EQ(StripExtension(u"a.b.c"), u"a.b");
}

}  // namespace

#include "TextHelpers.h"

namespace {

TEST(KelbarTextHelpers, TrimCaseReplaceWildcardsAndNumbers) {
  using namespace Kelbar;
  EXPECT_EQ(Trim(u" \t\r\nabc \r\n"), u"abc");
  EXPECT_EQ(Trim(u"    "), u"");
  ustring s = u"aaa";
  ReplaceAll(s, u"aa", u"b");
  EXPECT_EQ(s, u"ba");
  ReplaceAll(s, u"", u"x");
  EXPECT_EQ(s, u"ba");
  std::string b = "a-b-c";
  ReplaceAll(b, std::string("-"), std::string("--"));
  EXPECT_EQ(b, "a--b--c");
  EXPECT_FALSE(WildcardMatch(u"Report.TXT", u"*.txt", false));
  EXPECT_TRUE(WildcardMatch(u"Report.TXT", u"*.txt", true));
  EXPECT_TRUE(WildcardMatch(u"a?c", u"a\\?c", false));
  EXPECT_FALSE(WildcardMatch(u"abc", u"a\\?c", false));
  EXPECT_TRUE(IsUnescapedCharAt(u"a*b", 1, u'*'));
  EXPECT_FALSE(IsUnescapedCharAt(u"a\\*b", 2, u'*'));
  EXPECT_FALSE(IsUnescapedCharAt(u"a", 5, u'a'));

  uni16 buf[12];
  EXPECT_EQ(IntToText(0, buf), 1);
  EXPECT_EQ(ustring(buf), u"0");
  EXPECT_EQ(IntToString(INT32_MIN), u"-2147483648");
  EXPECT_EQ(UIntToString(4294967295u), u"4294967295");
  struct Case {
    const char16_t* text;
    std::int32_t value;
    bool ok;
  } cases[] = {{u"2147483648", INT32_MAX, true},
               {u"-2147483649", INT32_MIN, true},
               {u"12ab", 12, true},
               {u"abc", 0, false},
               {u"", 0, true},
               {u"  -7", -7, true},
               {u"99999999999", INT32_MAX, true}};
  for (const Case& c : cases) {
    std::int32_t v = 1;
    EXPECT_EQ(TextToInt(c.text, v), c.ok);
    EXPECT_EQ(v, c.value);
  }
  std::uint32_t u = 0;
  EXPECT_TRUE(TextToUInt(u"-1", u));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_TRUE(TextToUInt(u"99999999999", u));
  EXPECT_EQ(u, 4294967295u);
  std::uint32_t m = 0;
  bool neg = false, over = false;
  EXPECT_EQ(ParseNumber(u"0x1F", 0, m, neg, over), 4u);
  EXPECT_EQ(m, 31u);
  EXPECT_EQ(ParseNumber(u"017", 0, m, neg, over), 3u);
  EXPECT_EQ(m, 15u);
  EXPECT_EQ(ParseNumber(u"zz", 36, m, neg, over), 2u);
  EXPECT_EQ(m, 35u * 36 + 35);
}

}  // namespace

namespace {

// The narrow code-page writers tell a buffer below the text's length (untouched) from one of
// exactly its length (no room for the terminator: the conversion fails, the buffer is emptied).
TEST(KelbarCoreCapacity, NarrowWritersAtAndBelowTheLength) {
  using namespace Kelbar::Core;
  for (auto convert : {&Uni16ToSystem, &Uni16ToLatin1}) {
    char buf[8] = "zzzzzzz";
    EXPECT_EQ(convert(u"abc", buf, 2), 0);
    EXPECT_EQ(std::string(buf), "zzzzzzz") << "below the length: untouched";
    EXPECT_EQ(convert(u"abc", buf, 3), 0);
    EXPECT_EQ(buf[0], 0) << "at the length: emptied";
    EXPECT_EQ(convert(u"abc", buf, 4), 3);
    EXPECT_EQ(std::string(buf), "abc");
  }
  char mac[8] = "zzzzzzz";
  EXPECT_EQ(Uni16ToMac(u"abc", mac, 2), -1);
  EXPECT_EQ(std::string(mac), "zzzzzzz");
  EXPECT_EQ(Uni16ToMac(u"abc", mac, 3), 0);
  EXPECT_EQ(mac[0], 0);
  std::strcpy(mac, "zz");
  EXPECT_EQ(Uni16ToMac(u"a\u4e00", mac, 8), 0) << "no byte for the character: nothing written";
  EXPECT_EQ(mac[0], 0);
  EXPECT_EQ(Uni16ToMac(u"\u00e9t\u00e9", mac, 8), 3);
  EXPECT_EQ(std::string(mac), "\x8et\x8e");
}

// The library's own conversions between the system code page and UTF-16: the count written, or
// 0 and an empty buffer when the text does not fit.
TEST(KelbarCoreCapacity, TheLibrarysConversionsEmptyAShortBuffer) {
  uni16 wide[8] = {u'x', u'y', 0};
  EXPECT_EQ(Kelbar::AnsiToUtf16("abcd", wide, 3), 0);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(Kelbar::AnsiToUtf16("abcd", wide, 5), 4);
  EXPECT_EQ(ustring(wide), u"abcd");
  char narrow[8] = "zzzzzzz";
  EXPECT_EQ(Kelbar::Utf16ToAnsi(u"abcdef", narrow, 3), 0);
  EXPECT_EQ(narrow[0], 0);
  EXPECT_EQ(Kelbar::Utf16ToAnsi(u"abc", narrow, 8), 3);
  EXPECT_EQ(std::string(narrow), "abc");
}

TEST(KelbarCoreCopies, OverlapSafeCopyOfAtMostNUnits) {
  using namespace Kelbar::Core;
  uni16 buf[12] = {u'a', u'b', u'c', u'd', u'e', 0, u'x', u'x', u'x', u'x', u'x', 0};
  EXPECT_EQ(MoveNNoTermUni16(buf + 2, buf, 4), 4);  // forward overlap
  EXPECT_EQ(ustring(buf, 6), ustring(u"ababcd"));
  EXPECT_EQ(buf[6], u'x') << "no terminator written";
  EXPECT_EQ(MoveNNoTermUni16(buf, buf + 2, 3), 3);  // backward overlap
  EXPECT_EQ(ustring(buf, 6), ustring(u"abcbcd"));
  EXPECT_EQ(MoveNNoTermUni16(buf, u"q", 5), 1) << "stops at the terminator";
  EXPECT_EQ(MoveNNoTermUni16(buf, u"q", 0), 0);
}

}  // namespace
