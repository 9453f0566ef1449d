// QX_TString: storage, UTF-8 conversion, operators, comparison, substrings, formatting, hash,
// packing and the readers.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Goes by GetLength and not by a terminator, so zero units inside the text are kept and compared
// too.
std::vector<char16_t> Units(const QX_TString& s) {
  return std::vector<char16_t>(s.GetUnits(), s.GetUnits() + s.GetLength());
}
// Ends at the first zero byte, so a text with a zero unit inside shows only the part before it.
std::string Bytes(const char* p) { return std::string(p); }

}  // namespace

TEST(String, ConstructionAndCapacity) {
  EXPECT_EQ(QX_TString().GetCapacity(), 16u);
  EXPECT_EQ(QX_TString("").GetCapacity(), 16u);
  EXPECT_EQ(QX_TString(static_cast<const char*>(nullptr)).GetLength(), 0u);
  EXPECT_EQ(QX_TString(static_cast<const char*>(nullptr)).GetCapacity(), 16u);
  // The rows fit one rule: n units plus a terminator, rounded up to a multiple of 16 as far as n =
  // 2048 and of 64 above. So 15 + 1 stays at 16, 16 + 1 gives 32, 2048 + 1 gives 2064 and 2049 + 1
  // gives 2112.
  const struct { QX_TUInt32 n, cap; } cases[] = {{0, 16}, {15, 16}, {16, 32}, {2047, 2048}, {2048, 2064}, {2049, 2112}};
  for (const auto& c : cases) {
    EXPECT_EQ(QX_TString::CapacityFor(c.n), c.cap) << c.n;
    EXPECT_EQ(QX_TString(QX_TString::Reserve{c.n}).GetCapacity(), c.cap) << c.n;
  }
  EXPECT_EQ(QX_TString(u"abc", 2), "ab");
  // The count is only an upper limit; the text still ends at its terminator.
  EXPECT_EQ(QX_TString(u"abc", 0xFFFFFFFFu), "abc");
  // Where wchar_t has 32 bits, the one wide character beyond the 16-bit range is split into a
  // surrogate pair, so the length is 1 + 2 = 3.
  EXPECT_EQ(QX_TString(L"a\U0001F600"), QX_TString(u"a\U0001F600"));
  EXPECT_EQ(QX_TString(L"a\U0001F600").GetLength(), 3u);
}

TEST(String, DecodesUTF8AndRefusesBadInput) {
  EXPECT_EQ(Units(QX_TString("A\xC3\xA9", -1)), (std::vector<char16_t>{0x41, 0xE9}));
  // The limit counts bytes, not characters. Two bytes cut the second character in half, and that
  // raises instead of dropping it; -1 above takes the whole text.
  EXPECT_THROW(QX_TString("A\xC3\xA9", 2), QX_EIllegalUTF8Character);
  EXPECT_EQ(Units(QX_TString("A\xC3\xA9", 1)), (std::vector<char16_t>{0x41}));
  // Overlong zero decodes to a zero unit inside the text.
  QX_TString zero("\xC0\x80");
  EXPECT_EQ(zero.GetLength(), 1u);
  EXPECT_EQ(zero.GetUnit(0), 0);
  EXPECT_EQ(Bytes(zero.ToUTF8()), "");
  EXPECT_EQ(zero.ToUTF16()[0], 0);
  // A single surrogate in three bytes is accepted, while the four-byte form in the list below is
  // refused. This matches the encoder, which writes each surrogate on its own.
  EXPECT_EQ(Units(QX_TString("\xED\xA0\x80")), (std::vector<char16_t>{0xD800}));
  for (const char* bad : {"\xF0\x9F\x98\x80", "\x80", "ab\xE0\x80", "\xC3(", "\xFF"})
    EXPECT_THROW(QX_TString{bad}, QX_EIllegalUTF8Character) << bad;
}

TEST(String, EncodesUTF8) {
  const struct {
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {u"\x7F", "\x7F"},          {u"\x80", "\xC2\x80"},       {u"\x7FF", "\xDF\xBF"},
      {u"\x800", "\xE0\xA0\x80"}, {u"\xFFFF", "\xEF\xBF\xBF"}, {u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},
  };
  for (const auto& c : cases) {
    QX_TString s(c.units.c_str());
    EXPECT_EQ(Bytes(s.ToUTF8()), c.bytes);
    EXPECT_EQ(Bytes(s.GetUTF8()), c.bytes);
    EXPECT_EQ(QX_TString::UTF8Length(s.GetUnits()), c.bytes.size());
    // The pair D83D DE00 becomes six bytes, three for each half, and not the four of standard
    // UTF-8. The decoder reads that form back into the same two units.
    EXPECT_EQ(QX_TString(c.bytes.c_str()), s);  // round trip, surrogate pair included
  }
}

TEST(String, AssignAppendConcatenate) {
  QX_TString s("ab");
  // Source and target are the same buffer. The length has to be fixed beforehand, because the
  // first unit appended overwrites the terminator that a copy loop would look for.
  s += s;
  EXPECT_EQ(s, "abab");
  const QX_TString& alias = s;
  s = alias;  // self-assignment
  EXPECT_EQ(s, "abab");
  QX_TString t = s + static_cast<char>('\xE9');
  // A plain char is widened with its sign: where char is signed, E9 is -23 and becomes FFE9. A
  // char16_t is taken as it is.
  EXPECT_EQ(t.GetUnit(-1), 0xFFE9);
  t = s + static_cast<char16_t>(0xE9);
  EXPECT_EQ(t.GetUnit(-1), 0xE9);
  EXPECT_EQ(s, "abab");
  QX_TString target("keep");
  // The conversion has to succeed before the target changes, so a bad text leaves the old value in
  // place for assignment and append alike.
  EXPECT_THROW(target = "bad\x80", QX_EIllegalUTF8Character);
  EXPECT_EQ(target, "keep");
  EXPECT_THROW(target += "bad\x80", QX_EIllegalUTF8Character);
  EXPECT_EQ(target, "keep");
  QX_TString grow;
  for (int i = 0; i < 100; ++i) grow += u'x';
  EXPECT_EQ(grow.GetLength(), 100u);
  // Growing one unit at a time ends with the capacity for the length, 100 + 1 rounded up to 112,
  // and not with a doubled buffer.
  EXPECT_EQ(grow.GetCapacity(), 112u);
}

TEST(String, AssignmentKeepsABufferThatIsLargeEnough) {
  // Assigning reuses the buffer when it holds the new text and never shrinks it, whatever
  // the argument: a text, a temporary string or a string moved in.
  QX_TString s(QX_TString::Reserve{100});
  s = "abc";
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(s.GetCapacity(), 112u);
  s = QX_TString("defg");
  EXPECT_EQ(s.GetCapacity(), 112u);
  s = QX_TString("x") + QX_TString("y");
  EXPECT_EQ(s, "xy");
  EXPECT_EQ(s.GetCapacity(), 112u);
  s = L"wide";
  EXPECT_EQ(s.GetCapacity(), 112u);
  QX_TString moved("moved");
  // Even a move keeps the target's buffer: the capacity remains 112 instead of becoming the 16 of
  // the string moved in.
  s = std::move(moved);
  EXPECT_EQ(s, "moved");
  EXPECT_EQ(s.GetCapacity(), 112u);
  // A buffer too small is replaced by one with the capacity for the new length, not by the
  // other string's larger reserve.
  QX_TString small;
  QX_TString reserved(QX_TString::Reserve{500});
  reserved += "0123456789012345678";
  small = std::move(reserved);
  EXPECT_EQ(small, "0123456789012345678");
  // 19 units and the terminator need 20, rounded up to 32; the 512 reserved by the other string
  // are not taken over.
  EXPECT_EQ(small.GetCapacity(), 32u);
  QX_TString grown;
  grown = QX_TString(std::string(40, 'z').c_str());
  EXPECT_EQ(grown.GetCapacity(), 48u);
}

TEST(String, UnitAccessMidTruncate) {
  const QX_TString s("abcdef");
  // A negative start counts from the end and a negative count means up to the end. A start before
  // the text, such as -10 below, is moved to 0.
  EXPECT_EQ(s.Mid(-2, -1), "ef");
  EXPECT_EQ(s.Mid(2, 2), "cd");
  EXPECT_EQ(s.Mid(6, 1), "");
  EXPECT_EQ(s.Mid(-10, 2), "ab");
  EXPECT_EQ(s.Mid(1, 0), "");
  EXPECT_EQ(s.GetUnit(-1), u'f');
  EXPECT_EQ(s.GetUnit(6), 0);
  EXPECT_EQ(s.GetUnit(-7), 0);
  QX_TString w("abc");
  // Index 6 lies outside the text, so the write reaches no unit of it: the string is neither
  // changed nor extended, and UnitAt(3) still reads 0.
  w.UnitAt(6) = u'z';
  EXPECT_EQ(w.UnitAt(3), 0);
  w.UnitAt(-1) = u'C';
  EXPECT_EQ(w, "abC");
  // Truncate only shortens; a length beyond the end changes nothing.
  w.Truncate(5);
  EXPECT_EQ(w, "abC");
  w.Truncate(0);
  EXPECT_TRUE(w.IsEmpty());
  EXPECT_EQ(w.GetCapacity(), 16u);
}

TEST(String, Compare) {
  EXPECT_EQ(QX_TString("abc").Compare("abd", false), -1);
  EXPECT_EQ(QX_TString("abc").Compare("ab", false), 1);
  EXPECT_EQ(QX_TString("ABC").Compare("abc", true), 0);
  EXPECT_EQ(QX_TString("ABC").Compare("abc", false), -1);
  EXPECT_EQ(QX_TString(u"\xE4").Compare(QX_TString(u"\xC4"), true), 0);
  // Typed as const char* so that the text operators are chosen. Null compares like the empty text:
  // equal to it, and hence not greater than it.
  const char* null = nullptr;
  EXPECT_TRUE(QX_TString() == null);
  EXPECT_FALSE(QX_TString("a") == null);
  EXPECT_TRUE(QX_TString("a") >= null);
  EXPECT_FALSE(QX_TString() < null);
  EXPECT_TRUE(QX_TString("a") != null);
  // As a signed 16-bit value FFFF would be -1 and sort before the letter.
  EXPECT_TRUE(QX_TString(u"\xFFFF") > QX_TString("a"));  // unsigned unit order
}

TEST(String, CaseConversionKeepsLength) {
  // The literal is split because a hex escape takes in all hex digits that follow, and the e would
  // become part of it.
  QX_TString s(
      u"Stra\xDF"
      u"e \xE9\xFF");
  QX_TString up = s.ToUpper();
  EXPECT_EQ(up.GetLength(), s.GetLength());
  // Conversion goes unit by unit: DF stays as it is, since its capital form SS would need two
  // units, and FF becomes 178, outside the Latin-1 range.
  EXPECT_EQ(up, QX_TString(u"STRA\xDF"
                           u"E \xC9\x178"));
  EXPECT_EQ(up.ToLower(), QX_TString(u"stra\xDF"
                                     u"e \xE9\xFF"));
  s.MakeUpper();
  EXPECT_EQ(s, up);
}

// A QX_TString format: its UTF-8 form is the printf format; one integer alone goes as one 64-bit
// value; the result is bounded as with a C format.
TEST(String, FormatWithAStringFormat) {
  const QX_TString format(u"\xE9 %s=%d");
  EXPECT_EQ(QX_TString::Format(format, "k", 5), QX_TString(u"\xE9 k=5"));
  EXPECT_EQ(QX_TString::Format(QX_TString("v=%lld"), 1234567890123LL), "v=1234567890123");
  EXPECT_EQ(QX_TString::Format(QX_TString("v=%lld"), -7), "v=-7");
  // 2.25 is exactly representable and lies halfway, so printf rounds to the even digit.
  EXPECT_EQ(QX_TString::Format(QX_TString("%.1f"), 2.25), "2.2");
  EXPECT_EQ(QX_TString::Format(QX_TString("plain")), "plain");
  const std::string tooLong(8192, 'y');
  EXPECT_THROW(QX_TString::Format(QX_TString("%s"), tooLong.c_str()), QX_EStringFormatException);
  // A literal format still takes the C form.
  EXPECT_EQ(QX_TString::Format("%d", 3), "3");
}

TEST(String, Format) {
  // Arguments for %s are read as UTF-8 like the format itself, so the two bytes give one unit.
  EXPECT_EQ(QX_TString::Format("%d-%s", 42, "\xC3\xA9"), QX_TString(u"42-\xE9"));
  EXPECT_EQ(QX_TString::Format(static_cast<const char*>(nullptr)), "");
  // 8191 bytes is the longest result. One byte more raises instead of being cut off.
  const std::string fits(8191, 'x');
  EXPECT_EQ(QX_TString::Format("%s", fits.c_str()).GetLength(), 8191u);
  const std::string tooLong(8192, 'x');
  EXPECT_THROW(QX_TString::Format("%s", tooLong.c_str()), QX_EStringFormatException);
  EXPECT_EQ(QX_TString::FormatWith(QX_TString("v=%lld"), 1234567890123LL), "v=1234567890123");
}

TEST(String, Hash) {
  EXPECT_EQ(QX_TString().Hash(0), 0u);
  EXPECT_EQ(QX_TString("A").Hash(0), 65u);
  EXPECT_EQ(QX_TString("AB").Hash(0), 4258931u);
  // The argument scales the multiplier of each step: 65521 with 0, twice that with 1. So the
  // result here is 65 * 131042 + 66 = 8517796.
  EXPECT_EQ(QX_TString("AB").Hash(1), 65u * 65521u * 2u + 66u);
}

TEST(String, PackedForm) {
  QX_TPackage package;
  package.PackObject(QX_TString("AB"));
  QX_TString::ClassDescriptor()->Initialise();
  QX_TPackage raw;
  QX_TString("AB").Pack(raw);
  const std::vector<QX_TUInt8> expected = {0x07, 0, 0, 0, 2, 0x0F, 0, 0, 0, 4, 0x00, 0x41, 0x00, 0x42};
  EXPECT_EQ(std::vector<QX_TUInt8>(raw.GetData(), raw.GetData() + raw.GetSize()), expected);
  // Reading starts at the package's current position, which is at the end after writing.
  raw.Rewind();
  QX_TString back("previous text");
  back.Unpack(raw);
  EXPECT_EQ(back, "AB");

  QX_TString withZero(u"a\0b", 3);
  EXPECT_EQ(withZero.GetLength(), 1u);  // 16-bit text ends at the zero
  // The overlong form C0 80 is used to get a zero unit into the text, as the 16-bit constructor
  // above stops at one even with a count of 3.
  QX_TString z(
      "a\xC0\x80"
      "b");
  ASSERT_EQ(z.GetLength(), 3u);
  QX_TPackage p2;
  z.Pack(p2);
  p2.Rewind();
  QX_TString z2;
  z2.Unpack(p2);
  // The length is packed along with the units, so a zero inside does not end the text on the way
  // back.
  EXPECT_EQ(z2.GetLength(), 3u);
  EXPECT_EQ(z2, z);
}

TEST(String, UnpackRefusesCorruptLengths) {
  // Length 0x40000000 units with only two bytes behind it.
  const QX_TUInt8 bytes[] = {0x07, 0x40, 0, 0, 0, 0x0F, 0, 0, 0, 2, 0, 0x41};
  QX_TPackage p(bytes, sizeof bytes);
  QX_TString s("old");
  EXPECT_THROW(s.Unpack(p), QX_EException);
  // A truncated block.
  const QX_TUInt8 cut[] = {0x07, 0, 0, 0, 2, 0x0F, 0, 0, 0, 4, 0x00, 0x41};
  QX_TPackage p2(cut, sizeof cut);
  EXPECT_THROW(s.Unpack(p2), QX_EException);
  // Mismatched block size.
  const QX_TUInt8 odd[] = {0x07, 0, 0, 0, 2, 0x0F, 0, 0, 0, 3, 0x00, 0x41, 0x00};
  QX_TPackage p3(odd, sizeof odd);
  // Two units need a block of four bytes, but the block states three. The two sizes are checked
  // against each other, which gives this more specific exception.
  EXPECT_THROW(s.Unpack(p3), QX_EWrongPacketSize);
}

TEST(String, IsEqual) {
  QX_TString a("Text");
  EXPECT_TRUE(a.IsEqual(QX_TString("Text")));
  EXPECT_FALSE(a.IsEqual(QX_TString("text")));
  EXPECT_FALSE(a.IsEqual(QX_TAny(5)));
}

TEST(String, ScanAndReadFrom) {
  std::istringstream in("one\ntwo\r\nthree");
  QX_TString s;
  s.Scan(in);
  EXPECT_EQ(s, "one");
  s.Scan(in);
  // Only the newline ends a line. It is consumed and not stored, while the carriage return before
  // it stays in the text.
  EXPECT_EQ(s, "two\r");
  s.Scan(in);
  EXPECT_EQ(s, "three");

  std::string twoByte;
  // 300 bytes must give 150 units, so a reader that converts in portions must not split a two-byte
  // character between them.
  for (int i = 0; i < 150; ++i) twoByte += "\xC3\xA9";
  std::istringstream in2(twoByte);
  s.ReadFrom(in2, QX_TString::LineDelimiters);
  EXPECT_EQ(s.GetLength(), 150u);
  EXPECT_EQ(s.GetUnit(149), 0xE9);

  std::istringstream bad("ok\x80");
  EXPECT_THROW(s.ReadFrom(bad, QX_TString::LineDelimiters), QX_EIllegalUTF8Character);
}

TEST(String, ReadFromFile) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("abc;def", f);
  // C requires repositioning between writing to a stream and reading from it.
  std::rewind(f);
  QX_TString s;
  EXPECT_TRUE(s.ReadFromFile(f, QX_TString(";")));
  EXPECT_EQ(s, "abc");
  // The result tells whether a delimiter was found, not whether text was read: the last piece
  // comes with false. A loop that stops on false must still use that piece.
  EXPECT_FALSE(s.ReadFromFile(f, QX_TString(";")));
  EXPECT_EQ(s, "def");
  std::fclose(f);
}

TEST(String, UnitBufferHelpers) {
  // Sizes are given in units, not bytes, and include the terminator: three letters and a zero.
  char16_t* units = QX_TString::AllocateUnits(4);
  ASSERT_NE(units, nullptr);
  const char16_t text[4] = {u'a', u'b', u'c', 0};
  std::memcpy(units, text, sizeof text);
  // Growing keeps the units.
  units = QX_TString::ReallocateUnits(units, 64);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(QX_TString::CompareUnits(units, text, 4), 0);
  units[63] = u'z';
  // Replacing gives a buffer of the new size (its units are not copied).
  units = QX_TString::ReplaceUnits(units, 2);
  ASSERT_NE(units, nullptr);
  units[0] = u'x';
  // The new buffer has no defined content, so the terminator must be written before Length may
  // search for it.
  units[1] = 0;
  EXPECT_EQ(QX_TString::Length(units), 1u);
  QX_TString::FreeUnits(units);
  QX_TString::FreeUnits(nullptr);
}
