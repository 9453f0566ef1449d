/*
 * Checks strings, byte buffers and the text helpers that work on them: conversion between
 * encodings, editing, formatting, escaping, number texts, decoding of outside bytes and
 * comparison. Results are mostly brought to UTF-8 or raw bytes by the small helpers first, so the
 * expected values can be plain literals. Many checks look at the encoding as well as the text,
 * because an operation may change it even where the characters stay the same. The measurement and
 * collation tests change process-wide state and put it back before they end.
 */
#include "foundation/GLibrary.h"
#include "foundation/GMeasureUnit.h"
#include "foundation/GPreferences.h"
#include "foundation/GString.h"
#include "foundation/GTextUtil.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
GUnicodeEncoding* U() { return GUnicodeEncoding::GetInstance(); }
std::string T(const GString& s) { return s.ToUTF8(); }
// Builds a Unicode string unit by unit up to the terminating zero, so the text itself cannot
// contain a zero unit.
GString Uni(const char16_t* s)
{
    GBuffer b;
    for (; *s; ++s)
        b.AppendUnit(uint16_t(*s));
    return GString(b, U());
}
// Takes the length from the buffer, so zero bytes inside it are kept and compared.
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
}  // namespace

TEST(String, EncodingsCompareByText)
{
    GString a("abc");
    EXPECT_EQ(a.GetEncoding(), GASCIIEncoding::GetInstance());
    GString u = Uni(u"abc");
    EXPECT_TRUE(a == u);
    // Strings that compare equal across encodings must hash alike, or a hashed look-up would miss
    // one of them.
    EXPECT_EQ(a.Hash(), u.Hash());
    // A default string has no encoding at all, yet equals an empty ASCII string.
    GString none;
    EXPECT_TRUE(none == GString(""));
    EXPECT_EQ(none.GetEncodingName(), GBuffer("NULL"));
    // The same letter is byte E9 in one encoding and 8E in the other; comparison goes by the
    // character, not the byte.
    GString w(GBuffer("caf\xe9"), GWinAnsiEncoding::GetInstance());
    GString m(GBuffer("caf\x8e"), GMacRomanEncoding::GetInstance());
    EXPECT_TRUE(w == m);
    EXPECT_EQ(T(w), "caf\xC3\xA9");
}

TEST(String, CaseAndTrim)
{
    GString s("abc");
    // Changing case moves the text to Unicode.
    s.ToUpper();
    EXPECT_EQ(T(s), "ABC");
    EXPECT_EQ(s.GetEncoding(), U());
    GString e("");
    // Empty text is left as it is, so the ASCII encoding stays.
    e.ToUpper();
    EXPECT_EQ(e.GetEncoding(), GASCIIEncoding::GetInstance());
    GString t("  x ");
    t.TrimLeft();
    EXPECT_EQ(T(t), "x ");
    // When nothing remains after trimming, the string loses its encoding and is like a default
    // one.
    GString blank("   ");
    blank.TrimLeft();
    EXPECT_EQ(blank.GetEncoding(), nullptr);
    // A form feed is not trimmed, in line with GIsSpace(12) being false.
    GString ff("\x0cx\x0c");
    ff.TrimRight();
    EXPECT_EQ(T(ff), "\x0cx\x0c");
}

TEST(String, Format)
{
    // A placeholder without an argument stays in the text. Inserted text is not scanned again:
    // "%1%2" with "%2" and "z" gives "%2z", not "zz".
    struct {
        const char* tmpl;
        std::vector<const char*> args;
        const char* result;
    } rows[] = {
        {"%1-%2-%1", {"a", "b"}, "a-b-a"},
        {"%s and %s", {"x", "y"}, "x and y"},
        {"%3", {"a", "b"}, "%3"},
        {"100%", {"a"}, "100%"},
        {"%1", {"%1"}, "%1"},
        {"%1%2", {"%2", "z"}, "%2z"},
    };
    for (auto& r : rows) {
        GString s(r.tmpl);
        std::vector<GString> args;
        for (const char* a : r.args)
            args.emplace_back(a);
        // Pointers are collected only once args is complete, since a growing vector may move its
        // strings.
        std::vector<const GString*> ptrs;
        for (auto& a : args)
            ptrs.push_back(&a);
        s.Format(ptrs.data(), int32_t(ptrs.size()));
        EXPECT_EQ(T(s), r.result) << r.tmpl;
    }
    // %1, %s and %9 count; %x is no placeholder.
    EXPECT_EQ(GString("%1 %s %x %9").CountPlaceholders(), 3);
}

TEST(String, FormatNullEndedList)
{
    GString a("a"), b("b"), x("x"), y("y");
    GString s("%1-%2-%1");
    s.Format(&a, &b, nullptr);
    EXPECT_EQ(T(s), "a-b-a");
    GString t("%s and %s, %3");
    // The first %s takes the first argument and the second %s the next one.
    t.Format(&x, &y, nullptr);
    EXPECT_EQ(T(t), "x and y, %3");
    // The list ends at the first null pointer: later arguments are not used.
    GString u("%1%2");
    u.Format(&x, static_cast<const GString*>(nullptr), &y, nullptr);
    EXPECT_EQ(T(u), "x%2");
    GString none("%1 stays");
    none.Format(static_cast<const GString*>(nullptr));
    EXPECT_EQ(T(none), "%1 stays");
    // Even with no arguments Format turns the text to Unicode.
    EXPECT_EQ(none.GetEncoding(), GUnicodeEncoding::GetInstance());
}

TEST(String, SplitJoin)
{
    GStringArray parts;
    // The last argument says whether empty pieces are kept: "a,,b" gives two pieces without them
    // and three with them.
    GString("a,,b").Split(GString(","), parts, false);
    ASSERT_EQ(parts.GetCount(), 2);
    // The same array is reused; the count of 3 rather than 5 shows that Split replaces its
    // content.
    GString("a,,b").Split(GString(","), parts, true);
    ASSERT_EQ(parts.GetCount(), 3);
    EXPECT_TRUE(parts[1].IsEmpty());
    GString("").Split(GString(","), parts, false);
    EXPECT_EQ(parts.GetCount(), 0);
    GString("abc").Split(GString(""), parts, false);  // an empty separator ends: one piece
    EXPECT_EQ(parts.GetCount(), 1);
    GStringArray ab;
    ab.Append(GString("a"));
    ab.Append(GString("b"));
    GString joined;
    ab.Join(GString(", "), joined);
    EXPECT_EQ(T(joined), "a, b");
    GStringArray none;
    // Joining nothing overwrites the earlier "a, b" with a string that has no encoding.
    none.Join(GString(", "), joined);
    EXPECT_EQ(joined.GetEncoding(), nullptr);
}

TEST(String, EditingAndSearching)
{
    GString s("hello world");
    GString pat(""), rep("x");
    // An empty pattern matches nothing; the call reports false and leaves the encoding alone.
    EXPECT_FALSE(s.ReplaceAll(0, pat, rep));
    EXPECT_EQ(s.GetEncoding(), GASCIIEncoding::GetInstance());
    GString o("o"), zero("0");
    EXPECT_TRUE(s.ReplaceAll(0, o, zero));
    EXPECT_EQ(T(s), "hell0 w0rld");
    EXPECT_EQ(s.Find(GString("w0"), 0), 6);
    s.Insert(0, GString(">"));
    EXPECT_EQ(T(s), ">hell0 w0rld");
    s.Remove(0, 1);
    // Position 100 lies past the 11 characters, so the insertion is ignored.
    s.InsertUnit(100, 'x');
    EXPECT_EQ(T(s), "hell0 w0rld");
    // A length of -1 means up to the end.
    EXPECT_EQ(T(s.Mid(6, -1)), "w0rld");
    // The array alternates search text and replacement, and the count passed below is in pairs:
    // four strings, two pairs.
    GString pairs[4] = {GString("l"), GString("L"), GString("0"), GString("o")};
    s.ReplacePairs(pairs, 2);
    EXPECT_EQ(T(s), "heLLo worLd");
    GString a("abc");
    // The euro sign does not fit ASCII, so appending it moves the whole string to Unicode.
    a.Append(Uni(u"\u20ac"));
    EXPECT_EQ(T(a), "abc\xE2\x82\xAC");
    EXPECT_EQ(a.GetEncoding(), U());
}

TEST(String, Numbers)
{
    EXPECT_EQ(Uni(u"42").ToInt(), 42);
    // A negative number wraps round: -1 becomes 2^32 - 1.
    EXPECT_EQ(GString("-1").ToUInt(), 4294967295u);
    EXPECT_DOUBLE_EQ(GString("2.5").ToReal(), 2.5);
    EXPECT_EQ(T(GString(int32_t(-7))), "-7");
    GString r;
    r.SetRealGeneral(150000);
    // The exponent has two digits and no plus sign, unlike printf's "1.5e+05".
    EXPECT_EQ(T(r), "1.5e05");
}

TEST(String, Lossless)
{
    EXPECT_TRUE(GString::IsLossless(GBuffer("\x81"), GGetPlatformEncoding()));
    // 0x80 lies outside the seven bits of ASCII.
    EXPECT_FALSE(GString::IsLossless(GBuffer("\x80"), GASCIIEncoding::GetInstance()));
    EXPECT_TRUE(GString::IsLossless(GBuffer("abc"), GASCIIEncoding::GetInstance()));
    // C3 opens a two-byte UTF-8 sequence whose second byte is absent, so decoding would lose it.
    EXPECT_FALSE(GString::IsLossless(GBuffer("\xC3"), GUTF8Encoding::GetInstance()));
}

TEST(String, Measurement)
{
    // The unit lives in the preferences, where GMeasureUnit reads and writes it.
    GPreferences::InstallModule(kGPrefUser, new GPrefMemoryModule(), true);
    GString s;
    GSetMeasurementUnit(0);
    s.SetMeasurement(72, 4);
    EXPECT_EQ(T(s), "72.0000 pt");
    GSetMeasurementUnit(2);
    // 72 points are one inch. Inches get one decimal more than asked for, five instead of four,
    // and centimetres below likewise two instead of one.
    s.SetMeasurement(72, 4);
    EXPECT_EQ(T(s), "1.00000 in");
    EXPECT_EQ(T(GPreferences::Get(GBuffer("General"), GBuffer("Unit"))), "in");
    EXPECT_EQ(GMeasureUnit::GetCurrent(), 2);
    // A unit stored through the preferences is the one the text uses.
    GMeasureUnit::SetCurrent(3);
    EXPECT_EQ(GGetMeasurementUnit(), 3);
    s.SetMeasurement(28.346456692913385, 1);
    EXPECT_EQ(T(s), "1.00 cm");
    // Goes back to points before the module is removed, because the unit is stored through the
    // preferences.
    GSetMeasurementUnit(0);
    GPreferences::RemoveModule(kGPrefUser);
}

TEST(TextUtil, EscapeAndUnescape)
{
    GBuffer e;
    // The carriage return and line feed together become a single \n, and Unescape below turns \n
    // back into the pair.
    e.Escape(GBuffer("a\tb\r\nc\"\\"));
    EXPECT_EQ(S(e), "a\\tb\\nc\\\"\\\\");
    GBuffer u;
    u.Unescape(GBuffer("a\\tb\\nc"));
    EXPECT_EQ(S(u), "a\tb\r\nc");
    // An unknown escape keeps its backslash, as does a backslash at the very end of the text.
    u.Unescape(GBuffer("\\q"));
    EXPECT_EQ(S(u), "\\q");
    u.Unescape(GBuffer("x\\"));
    EXPECT_EQ(S(u), "x\\");
    // An escape byte followed by another escape byte keeps both; the "n" after them is text.
    u.Unescape(GBuffer("\x80\xA5n|\xA5\x80t"));
    EXPECT_EQ(S(u), "\x80\xA5n|\xA5\x80t");
    GBuffer l;
    // A lone line feed and a lone carriage return each become the pair; a pair already there is
    // not doubled.
    l.ConvertLineEnds(GBuffer("a\nb\r\nc\rd"));
    EXPECT_EQ(S(l), "a\r\nb\r\nc\r\nd");
    // The literal is split because "c" and "d" are hex digits and would otherwise be read as part
    // of \x1b.
    GString esc(Uni(u"ab\x1bxy\x1b"
                    u"cd"));
    esc.RemoveEscapeSection();
    EXPECT_EQ(T(esc), "abcd");
    // A single escape character without a partner opens no section, so nothing is removed.
    GString one(Uni(u"ab\x1bxy"));
    one.RemoveEscapeSection();
    EXPECT_EQ(T(one), "ab\x1bxy");
    GString q("say \"hi\"\n");
    q.Quote();
    EXPECT_EQ(T(q), "\"say \\\"hi\\\"\\n\"");
}

TEST(TextUtil, Lists)
{
    GBufferArray a;
    a.Append(GBuffer("a|b"));
    a.Append(GBuffer("c#"));
    GBuffer text;
    a.ToListText(text);
    // "#|" opens the list and names the escape and the separator. Inside an item # protects both:
    // "a|b" becomes "a#|b" and "c#" becomes "c##".
    EXPECT_EQ(S(text), "#|a#|b|c##");
    GBufferArray back;
    GParseListText(text, back);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(S(back[0]), "a|b");
    EXPECT_EQ(S(back[1]), "c#");
    GBufferArray parts;
    GBuffer("a//b").Split(GBuffer("/"), parts, true);
    EXPECT_EQ(parts.GetCount(), 3);
    // An opening that is cut short gives an empty list and clears the two earlier items.
    GParseListText(GBuffer("#"), back);
    EXPECT_EQ(back.GetCount(), 0);
    GParseListText(GBuffer("#|abc#"), back);  // a trailing escape character is kept
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(S(back[0]), "abc#");
}

TEST(TextUtil, NumbersAndBits)
{
    GBuffer r;
    GRomanNumeral(1994, r);
    EXPECT_EQ(S(r), "mcmxciv");
    GRomanNumeral(4, r);
    EXPECT_EQ(S(r), "iv");
    // Zero has no numeral; the buffer, still holding "iv", is emptied.
    GRomanNumeral(0, r);
    EXPECT_EQ(r.GetLength(), 0);
    GRomanNumeralUpper(14, r);
    EXPECT_EQ(S(r), "XIV");
    // Digits past the limit are cut, not rounded: 0.0000123456789 ends in 3456, where rounding
    // would give 3457. The flag adds one trailing space.
    struct {
        double v;
        bool space;
        const char* text;
    } rows[] = {{0.1, false, "0.1"},
                {0.05, false, "0.05"},
                {123456.75, false, "123456.75"},
                {3.0, true, "3 "},
                {1.5, false, "1.5"},
                {2, false, "2"},
                {-0.25, false, "-0.25"},
                {1234.567891, false, "1234.56789"},
                {0.0000123456789, false, "0.0000123456"},
                {0, true, "0 "},
                {1.25, true, "1.25 "}};
    for (auto& row : rows) {
        GFormatNumber(row.v, r, row.space);
        EXPECT_EQ(S(r), row.text) << row.v;
    }
    // Large values are held at 1e50. The expected digits come from printf because a double cannot
    // hold 1e50 exactly.
    GFormatNumber(1e60, r, false);
    char expected[128];
    std::snprintf(expected, sizeof expected, "%1.5lf", 1e50);
    std::string e = expected;
    e = e.substr(0, e.find('.'));
    EXPECT_EQ(S(r), e);
    GBuffer target;
    target.AppendByte(0);
    GBuffer src;
    src.AppendByte(0xFF);
    // Copies four one bits to target bits 6 to 9, counted from the lowest bit of each byte. Bits 6
    // and 7 make C0 in the first byte, bits 8 and 9 make 03 in the second, which is added as the
    // target grows.
    src.CopyBits(2, 4, target, 6);
    ASSERT_EQ(target.GetLength(), 2);
    EXPECT_EQ(target.GetData()[0], 0xC0);
    EXPECT_EQ(target.GetData()[1], 0x03);
    // A target bit past what a buffer can hold leaves the target as it was.
    src.CopyBits(0, 8, target, INT32_MAX - 3);
    EXPECT_EQ(target.GetLength(), 2);
    GBuffer big;
    big.SetLength(300);
    std::memset(big.GetData(), 'z', 300);
    // The count must fit one byte, so 300 bytes are cut to 255; with the count in front the buffer
    // itself is now 256 long.
    const char* lp = big.ToLengthPrefixed();
    EXPECT_EQ(uint8_t(lp[0]), 255);
    EXPECT_EQ(big.GetLength(), 256);
    GBuffer f;
    GMakeFloatFormat(12, f);
    EXPECT_EQ(S(f), "%1.12f");
}

TEST(TextUtil, DecodeText)
{
    GString out;
    EXPECT_TRUE(GBuffer("\xFF\xFE"
                        "A\0B\0",
                        6)
                    .DecodeText(out, nullptr));
    EXPECT_EQ(out.GetEncoding(), U());
    EXPECT_EQ(T(out), "AB");
    EXPECT_TRUE(GBuffer("\xFE\xFF\0A\0B", 6).DecodeText(out, nullptr));
    EXPECT_EQ(T(out), "AB");
    // Without a mark the bytes decide: plain ASCII stays ASCII, and a byte above 7F, as in the
    // next text, leads to WinAnsi.
    EXPECT_TRUE(GBuffer("ABC").DecodeText(out, nullptr));
    EXPECT_EQ(out.GetEncoding(), GASCIIEncoding::GetInstance());
    EXPECT_TRUE(GBuffer("A\xE9").DecodeText(out, nullptr));
    EXPECT_EQ(out.GetEncoding(), GWinAnsiEncoding::GetInstance());
    // No mark, but the zero high bytes reveal little-endian UTF-16.
    EXPECT_TRUE(GBuffer("A\0B\0", 4).DecodeText(out, nullptr));
    EXPECT_EQ(out.GetEncoding(), U());
    EXPECT_EQ(T(out), "AB");
    GDynamicArray<GEncoding*> list;
    list.Append(GASCIIEncoding::GetInstance());
    // The list limits the candidates to ASCII, which the zero bytes rule out; the call fails and
    // empties the old result.
    EXPECT_FALSE(GBuffer("A\0B\0", 4).DecodeText(out, &list));
    EXPECT_TRUE(out.IsEmpty());
    // Three bytes cannot be whole UTF-16 units, so this is ASCII and the closing zero does not
    // prevent it.
    EXPECT_TRUE(GBuffer("AB\0", 3).DecodeText(out, nullptr));
    EXPECT_EQ(out.GetEncoding(), GASCIIEncoding::GetInstance());
    // A mark with an odd trailing byte and a language escape.
    EXPECT_TRUE(GBuffer("\xFE\xFF\0\x1b"
                        "en\0\x1b\0Z\0",
                        11)
                    .DecodeText(out, nullptr));
    // After the mark come 00 1B, the language bytes "en", 00 1B and then 00 5A, the "Z". The
    // escape section is dropped, and so is the last single byte.
    EXPECT_EQ(T(out), "Z");
}

TEST(TextUtil, EncodeFirstFitAndHelpers)
{
    GBuffer out;
    EXPECT_TRUE(GString("abc").EncodeFirstFit(out, nullptr));
    EXPECT_EQ(S(out), "abc");
    GString cjk = Uni(u"\u4e2d");
    EXPECT_TRUE(cjk.EncodeFirstFit(out, nullptr));
    EXPECT_EQ(out.GetLength(), 2);  // code page 932 holds it before the Unicode fallback
    // Backspace counts as space here while form feed does not, which differs from the C library's
    // isspace.
    EXPECT_TRUE(GIsSpace(8));
    EXPECT_FALSE(GIsSpace(12));
    // The flag asks for case to matter: false treats both texts as equal.
    EXPECT_EQ(GCompareLocale(GString("abc"), GString("ABC"), false), 0);
    EXPECT_NE(GCompareLocale(GString("abc"), GString("ABC"), true), 0);
    EXPECT_TRUE(GString("ABC").EqualsNoCase(GString("abc")));
    EXPECT_TRUE(GString("a@b").LooksLikeEmailAddress());
    // There must be text on both sides of the @ and no space.
    EXPECT_FALSE(GString("@ab").LooksLikeEmailAddress());
    EXPECT_FALSE(GString("ab@").LooksLikeEmailAddress());
    EXPECT_FALSE(GString("a @b").LooksLikeEmailAddress());
}

TEST(TextUtil, ScrambleRoundTrip)
{
    GString plain = Uni(u"pass w\u00f6rd \u20ac");
    GString hex;
    hex.Scramble(plain);
    EXPECT_EQ(hex.GetEncoding(), GASCIIEncoding::GetInstance());
    // Two hex digits per UTF-8 byte: the text takes 14 bytes, with two for the o umlaut and three
    // for the euro sign, so 28 digits.
    EXPECT_EQ(hex.GetLength(), 2 * int32_t(plain.ToUTF8().size()));
    GString back;
    GUnscramble(back, hex);
    EXPECT_TRUE(back == plain);
    // Input that is not hex empties the target instead of leaving the earlier text in it.
    GUnscramble(back, GString("zz"));
    EXPECT_TRUE(back.IsEmpty());
}

TEST(TextUtil, CharRanges)
{
    GCharRangeSet s;
    // The result is nonzero when the set changed; 12 to 15 below is already covered and gives 0.
    EXPECT_NE(s.AddRange(10, 20), 0);
    EXPECT_NE(s.AddRange(30, 21), 0);  // reversed and adjacent: merged
    EXPECT_EQ(s.GetRangeCount(), 1);
    EXPECT_EQ(s.GetEnd(0), 30);
    EXPECT_EQ(s.AddRange(12, 15), 0);
    s.AddRange(50, 60);
    EXPECT_EQ(s.GetRangeCount(), 2);
    // 25 to 55 overlaps both 10 to 30 and 50 to 60 and so joins them into one range.
    s.AddRange(25, 55);
    EXPECT_EQ(s.GetRangeCount(), 1);
    GCharRangeSet cjk(1);
    EXPECT_TRUE(cjk.Contains(0x4E2D));
    EXPECT_FALSE(cjk.Contains(0x41));
    EXPECT_EQ(GCharRangeSet(7).GetRangeCount(), 0);
}

#include "foundation/GException.h"

TEST(String, StrictAssignmentOfOutsideText)
{
    GString s("keep");
    try {
        // E2 82 is the start of a three-byte character. The strict form throws, and the target
        // keeps its old text, as checked after the catch.
        s.AssignStrict(GBuffer("ab\xE2\x82"), GUTF8Encoding::GetInstance());
        FAIL();
    } catch (const GException& e) {
        EXPECT_EQ(e.GetCode(), 2452);
        EXPECT_EQ(T(e.GetMessageText()), "Invalid data to decode");
    }
    EXPECT_EQ(T(s), "keep");
    s.AssignStrict(GBuffer("ab\xE2\x82\xAC"), GUTF8Encoding::GetInstance());
    EXPECT_EQ(T(s), "ab\xE2\x82\xAC");
    // 82 A0 is a whole Shift-JIS character; the final 81 is a lead byte with nothing after it.
    EXPECT_THROW(s.AssignStrict(GBuffer("\x82\xA0\x81"), GGetJapanesePlatformEncoding()), GSimpleException);
}

// Number texts, concatenation, argument replacement, byte sets and localized
// look-ups under their other names.
TEST(String, OtherNames)
{
    EXPECT_EQ(GString::FromInt(-42).ToUTF8(), "-42");
    EXPECT_EQ(GString::FromUnsigned(4000000000u).ToUTF8(), "4000000000");
    GString d;
    d.SetDecimals(2.50, 3);
    GString r;
    r.SetReal(2.50, 3);
    EXPECT_EQ(d.ToUTF8(), r.ToUTF8());
    EXPECT_EQ(GString::Concat(GString("ab"), GString("cd")).ToUTF8(), "abcd");
    GString f("%1 of %2");
    f.FormatArgs(GString("one"), GString("two"));
    EXPECT_EQ(f.ToUTF8(), "one of two");
    GBuffer b("xxayb");
    // The search starts at the given index, which itself can match: index 2 is the "a".
    EXPECT_EQ(b.FindFirstIn("ab", 2), 2);
    EXPECT_EQ(b.FindFirstNotIn("x", 1), 2);
    // Swaps bytes in pairs: "xx" looks unchanged, "ay" becomes "ya", and the odd last "b" stays in
    // place.
    b.SwapBytes16();
    EXPECT_EQ(b, GBuffer("xxyab"));
}

// Line ends of UTF-16 text made the platform's, and encodings by name.
TEST(String, PlatformLineEndsAndEncodingsByName)
{
    GBuffer units;
    for (char16_t c : std::u16string(u"a\rb\nc\r\nd"))
        units.AppendUnit(uint16_t(c));
    units.ToPlatformLineEnds16();
    EXPECT_EQ(GString(units, GUnicodeEncoding::GetInstance()).ToUTF8(), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(GBuffer::GetEncodingByName(GBuffer("WinAnsiEncoding")), GWinAnsiEncoding::GetInstance());
    EXPECT_EQ(GBuffer::GetEncodingByName(GBuffer("MacRomanEncoding")), GMacRomanEncoding::GetInstance());
    EXPECT_EQ(GBuffer::GetEncodingByName(GBuffer("UnicodeEncoding")), GUnicodeEncoding::GetInstance());
    GEncoding* sjis = GBuffer::GetEncodingByName(GBuffer("ShiftJISEncoding"));
    // Stops here on null, since the next line calls through the pointer.
    ASSERT_TRUE(sjis);
    EXPECT_EQ(static_cast<PWinPlatformEncoding*>(sjis)->GetCodePage(), 932u);
    // A name that is not known gives null rather than a default encoding.
    EXPECT_EQ(GBuffer::GetEncodingByName(GBuffer("PDFDocEncoding")), nullptr);
}

TEST(String, CompareLocaleFollowsTheLocaleCollation)
{
    // An English collation made at test time by the C library's own tool: in it
    // "a" sorts before "B", where the order of the code points puts "B" first.
    std::string dir = MakeScratchFolder();
    std::string cmd = "localedef -i en_US -f UTF-8 '" + dir + "/en_US.UTF-8' >/dev/null 2>&1";
    // The tool or its locale sources may not be installed; the test is then skipped after the
    // folder is removed.
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(dir + "/en_US.UTF-8/LC_COLLATE")) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "localedef could not build en_US.UTF-8";
    }
    const char* oldLocPath = std::getenv("LOCPATH");
    // Both old values are copied, because later setenv and setlocale calls may invalidate the
    // returned pointers.
    std::string keepLocPath = oldLocPath ? oldLocPath : "";
    std::string keepCollate = std::setlocale(LC_COLLATE, nullptr);
    // LOCPATH must be set before setlocale, which looks there for the new locale.
    setenv("LOCPATH", dir.c_str(), 1);
    bool set = std::setlocale(LC_COLLATE, "en_US.UTF-8") != nullptr;
    // The results are only stored for now. A failing ASSERT returns at once, so the locale, the
    // variable and the folder are restored before anything is checked.
    int32_t aB = GCompareLocale(GString("a"), GString("B"), true);
    int32_t Ba = GCompareLocale(GString("B"), GString("a"), true);
    int32_t same = GCompareLocale(GString("abc"), GString("ABC"), false);
    int32_t zero = GCompareLocale(GString("x"), GString("x"), true);
    std::setlocale(LC_COLLATE, keepCollate.c_str());
    if (oldLocPath)
        setenv("LOCPATH", keepLocPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(set);
    EXPECT_EQ(aB, -1);
    EXPECT_EQ(Ba, 1);
    EXPECT_EQ(same, 0);
    EXPECT_EQ(zero, 0);
    // In the C collation the code points decide.
    EXPECT_EQ(GCompareLocale(GString("a"), GString("B"), true), 1);
    // A zero character does not end the comparison.
    static const char16_t kAB[3] = {u'a', 0, u'b'}, kAC[3] = {u'a', 0, u'c'};
    // The length is in bytes: three units of two bytes each.
    GString withNul(kAB, 6, GUnicodeEncoding::GetInstance());
    GString withNul2(kAC, 6, GUnicodeEncoding::GetInstance());
    EXPECT_EQ(GCompareLocale(withNul, withNul2, true), -1);
    // When one text is the beginning of the other, the longer one sorts after it.
    EXPECT_EQ(GCompareLocale(withNul, GString("a"), true), 1);
}
