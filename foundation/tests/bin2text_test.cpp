#include "foundation/GBin2TextStream.h"
#include "foundation/GLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
std::string T(const GString& s) { return s.ToUTF8(); }

// A text reader over bytes in memory, with a chosen chunk size.
struct Reader {
    GBuffer bytes;
    GMemoryInStream mem;
    GBufferedInStreamDecorator dec;
    GBin2TextStream text;
    Reader(const std::string& b, GEncoding* e, int32_t chunk = 1024)
        : bytes(b.data(), int32_t(b.size())), mem(bytes), dec(mem, chunk), text(dec, e)
    {
    }
};

std::string Utf16(const std::u16string& s, bool bigEndian)
{
    std::string out;
    for (char16_t c : s) {
        unsigned char lo = c & 0xFF, hi = c >> 8;
        out += char(bigEndian ? hi : lo);
        out += char(bigEndian ? lo : hi);
    }
    return out;
}

struct LineEndGuard {
    bool cr = GLineEndCR(), lf = GLineEndLF();
    ~LineEndGuard() { GSetLineEndMode(cr, lf); }
};
}  // namespace

TEST(BufferedDecorator, ReadsAcrossChunksAndPushesBackOneChunk)
{
    GBuffer data("abcdefghij");
    GMemoryInStream mem(data);
    GBufferedInStreamDecorator d(mem, 4);
    GBuffer out;
    EXPECT_EQ(d.Read(out, 6), 6);
    EXPECT_EQ(S(out), "abcdef");
    EXPECT_EQ(d.Back(3), 3);  // across the chunk boundary, into "abcd"
    EXPECT_EQ(d.Read(out, 4), 4);
    EXPECT_EQ(S(out), "defg");
    // Now in chunk "efgh" (previous "abcd"): 10 back reaches only the start of "abcd".
    EXPECT_EQ(d.Back(10), 7);
    EXPECT_EQ(d.Read(out, 100), 10);
    EXPECT_EQ(S(out), "abcdefghij");
    EXPECT_EQ(d.Read(out, 1), -1);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(d.Read(out, 0), -1);
}

TEST(BufferedDecorator, MarkIsLostWhenPassedAndResetWithoutMarkMovesNothing)
{
    GBuffer data("0123456789");
    GMemoryInStream mem(data);
    GBufferedInStreamDecorator d(mem, 4);
    GBuffer out;
    EXPECT_EQ(d.ResetToMark(), -1);
    d.Read(out, 3);
    d.Mark();
    d.Read(out, 4);
    EXPECT_EQ(d.GetSinceMark(), 4);
    EXPECT_EQ(d.ResetToMark(), 4);
    EXPECT_EQ(d.GetSinceMark(), -1);
    d.Read(out, 2);
    EXPECT_EQ(S(out), "34");
    d.Mark();
    d.Read(out, 1);
    EXPECT_EQ(d.Back(3), 3);
    EXPECT_EQ(d.GetSinceMark(), -1);
    EXPECT_EQ(d.ResetToMark(), -1);
    d.Read(out, 3);
    EXPECT_EQ(S(out), "345");
    d.Mark();
    EXPECT_EQ(d.ResetToMark(), 0);
}

TEST(BufferedDecorator, CloneContinuesAtTheSamePositionAndRewindStartsOver)
{
    GBuffer data("0123456789");
    GMemoryInStream mem(data);
    GBufferedInStreamDecorator d(mem, 4);
    GBuffer out;
    d.Read(out, 5);
    std::unique_ptr<GInStream> c(d.Clone());
    c->Read(out, 3);
    EXPECT_EQ(S(out), "567");
    d.Read(out, 2);
    EXPECT_EQ(S(out), "56");
    d.Reset();
    d.Read(out, 3);
    EXPECT_EQ(S(out), "012");
}

TEST(TextReader, ByteOrderMarksSelectUtf16)
{
    for (bool big : {false, true}) {
        std::string bytes = std::string(big ? "\xFE\xFF" : "\xFF\xFE") + Utf16(u"h\u00e9llo w\u20ACrld\r\nline2", big);
        Reader r(bytes, nullptr, 7);
        EXPECT_TRUE(r.text.IsWide());
        EXPECT_EQ(r.text.GetSwapBytes(), big);
        GString w;
        ASSERT_TRUE(r.text.ReadWord(w));
        EXPECT_EQ(T(w), "h\u00e9llo");
        ASSERT_TRUE(r.text.ReadLine(w));
        EXPECT_EQ(T(w), " w\u20ACrld");
        ASSERT_TRUE(r.text.ReadLine(w));
        EXPECT_EQ(T(w), "line2");
        EXPECT_FALSE(r.text.ReadLine(w));
    }
}

TEST(TextReader, GivenUtf16EncodingReadsItsMarkOrPushesBack)
{
    Reader marked("\xFE\xFF" + Utf16(u"ab", true), GUnicodeEncoding::GetInstance());
    GString w;
    EXPECT_TRUE(marked.text.GetSwapBytes());
    ASSERT_TRUE(marked.text.ReadWord(w));
    EXPECT_EQ(T(w), "ab");
    Reader plain(Utf16(u"cd", false), GUnicodeEncoding::GetInstance());
    EXPECT_FALSE(plain.text.GetSwapBytes());
    ASSERT_TRUE(plain.text.ReadWord(w));
    EXPECT_EQ(T(w), "cd");
}

TEST(TextReader, OneByteFileIsNarrowAndKeepsTheByte)
{
    Reader r("x", nullptr);
    EXPECT_FALSE(r.text.IsWide());
    GString w;
    ASSERT_TRUE(r.text.ReadWord(w));
    EXPECT_EQ(T(w), "x");
    EXPECT_FALSE(r.text.ReadWord(w));
    Reader empty("", nullptr);
    EXPECT_FALSE(empty.text.IsWide());
    EXPECT_FALSE(empty.text.ReadLine(w));
}

TEST(TextReader, LineEndsOfAllKinds)
{
    // Small chunks put terminators on chunk boundaries.
    for (int32_t chunk : {1, 2, 3, 1024}) {
        Reader r("one\r\ntwo\rthree\nfour\n\rfive", GUTF8Encoding::GetInstance(), chunk);
        std::vector<std::string> lines;
        GString l;
        while (r.text.ReadLine(l))
            lines.push_back(T(l));
        EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "five"})) << chunk;
    }
}

TEST(TextReader, WordsAfterBlanksTabsAndLineEnds)
{
    Reader r(" \t\r\n  alpha beta", GUTF8Encoding::GetInstance(), 3);
    GString w;
    ASSERT_TRUE(r.text.ReadWord(w));
    EXPECT_EQ(T(w), "alpha");
    ASSERT_TRUE(r.text.ReadWord(w));
    EXPECT_EQ(T(w), "beta");
    EXPECT_FALSE(r.text.ReadWord(w));
}

TEST(TextReader, QuotedStringsWithEscapes)
{
    LineEndGuard guard;
    GSetLineEndMode(true, true);
    for (int32_t chunk : {1, 4, 1024}) {
        Reader r("\"a\\\"b\\nc\\t\\\\\\'\\q\" rest", GUTF8Encoding::GetInstance(), chunk);
        GString q;
        ASSERT_TRUE(r.text.ReadQuoted(q));
        EXPECT_EQ(T(q), "a\"b\r\nc\t\\'\\q");
        GString w;
        ASSERT_TRUE(r.text.ReadWord(w));
        EXPECT_EQ(T(w), "rest");
    }
    GSetLineEndMode(false, true);
    Reader lf("\"x\\ny\"", GUTF8Encoding::GetInstance());
    GString q;
    ASSERT_TRUE(lf.text.ReadQuoted(q));
    EXPECT_EQ(T(q), "x\ny");
}

TEST(TextReader, QuotedStringFailures)
{
    GString q;
    Reader noQuote("abc", GUTF8Encoding::GetInstance());
    EXPECT_FALSE(noQuote.text.ReadQuoted(q));
    EXPECT_TRUE(q.IsEmpty());
    GString w;
    ASSERT_TRUE(noQuote.text.ReadWord(w));
    EXPECT_EQ(T(w), "abc");  // the first character is still there

    Reader open("\"unterminated", GUTF8Encoding::GetInstance());
    EXPECT_FALSE(open.text.ReadQuoted(q));
    EXPECT_EQ(T(q), "unterminated");

    Reader trailingBackslash("\"ab\\", GUTF8Encoding::GetInstance());
    EXPECT_FALSE(trailingBackslash.text.ReadQuoted(q));
    EXPECT_EQ(T(q), "ab\\");

    Reader empty("", GUTF8Encoding::GetInstance());
    EXPECT_FALSE(empty.text.ReadQuoted(q));
}

TEST(TextReader, QuotedStringInUtf16)
{
    LineEndGuard guard;
    GSetLineEndMode(true, true);
    Reader r("\xFF\xFE" + Utf16(u"\"\u00e4\\\"\\n\"x", false), nullptr, 3);
    GString q;
    ASSERT_TRUE(r.text.ReadQuoted(q));
    EXPECT_EQ(T(q), "\u00e4\"\r\n");
    ASSERT_EQ(r.text.ReadChars(5, q), 1);
    EXPECT_EQ(T(q), "x");
    EXPECT_EQ(r.text.ReadChars(5, q), -1);
    EXPECT_EQ(T(q), "x");  // unchanged at the end
}

// ReadChars is one read of the count asked, also when that spans several chunks.
TEST(TextReader, ReadCharsSpansChunks)
{
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 bytes
    Reader r(text, GASCIIEncoding::GetInstance(), 16);
    GString q;
    ASSERT_EQ(r.text.ReadChars(33, q), 33);
    EXPECT_EQ(T(q), text.substr(0, 33));
    ASSERT_EQ(r.text.ReadChars(100, q), 7);
    EXPECT_EQ(T(q), text.substr(33));
    EXPECT_EQ(r.text.ReadChars(1, q), -1);
    EXPECT_EQ(T(q), text.substr(33));  // left as it was at the end
}

TEST(TextReader, UntilAnySkipCharsAndUndecodableBytes)
{
    Reader r("key=value;;;next", GUTF8Encoding::GetInstance());
    GString out;
    ASSERT_TRUE(r.text.ReadUntilAny(GString("=;"), out));
    EXPECT_EQ(T(out), "key");
    EXPECT_EQ(r.text.SkipCharsIn(GString("=")), 1);
    ASSERT_TRUE(r.text.ReadUntilAny(GString(";"), out));
    EXPECT_EQ(T(out), "value");
    EXPECT_EQ(r.text.SkipCharsIn(GString(";")), 3);
    ASSERT_TRUE(r.text.ReadUntilAny(GString(";"), out));
    EXPECT_EQ(T(out), "next");

    // A truncated UTF-8 sequence cannot be decoded: the line comes out empty,
    // and reading goes on with the next line.
    Reader bad("ok\nbad\xC3\nafter", GUTF8Encoding::GetInstance());
    GString l;
    ASSERT_TRUE(bad.text.ReadLine(l));
    EXPECT_EQ(T(l), "ok");
    ASSERT_TRUE(bad.text.ReadLine(l));
    EXPECT_TRUE(l.IsEmpty());
    ASSERT_TRUE(bad.text.ReadLine(l));
    EXPECT_EQ(T(l), "after");
}

TEST(TextReader, RawSlotsPassToTheDecorator)
{
    Reader r("abcdef", GUTF8Encoding::GetInstance(), 2);
    EXPECT_EQ(r.text.Clone(), nullptr);
    GBuffer out;
    r.text.Mark();
    EXPECT_EQ(r.text.Read(out, 3), 3);
    EXPECT_EQ(r.text.ResetToMark(), 3);
    EXPECT_EQ(r.text.Read(out, 4), 4);
    EXPECT_EQ(S(out), "abcd");
    EXPECT_EQ(r.text.PutBack(1), 1);
    GString w;
    ASSERT_TRUE(r.text.ReadWord(w));
    EXPECT_EQ(T(w), "def");
}

TEST(TextReader, BadBytesCountOnlyInTheirOwnLine)
{
    // Lines short and long, with a damaged UTF-8 byte before or after the line
    // end in the same block of bytes.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"abc\n\xC3zz\n", {"abc", ""}},
        {"ab\xC3\ncd\n", {"", "cd"}},
        {std::string(20, 'a') + "\n\xC3" + std::string(30, 'b') + "\n", {std::string(20, 'a'), ""}},
        {std::string(40, 'x') + "\xC3\xA9" + std::string(5, 'y') + "\n", {std::string(40, 'x') + "\xC3\xA9yyyyy"}},
    };
    for (const Case& c : cases) {
        for (int32_t chunk : {7, 1024}) {
            Reader r(c.text, GUTF8Encoding::GetInstance(), chunk);
            std::vector<std::string> lines;
            GString l;
            while (r.text.ReadLine(l))
                lines.push_back(T(l));
            EXPECT_EQ(lines, c.lines) << chunk;
        }
    }
}

// A delimiter right at the reading position is an empty item, not the end of the text: narrow
// and wide readers both answer true with an empty text, and false only at the end.
TEST(TextReader, UntilAnyAtADelimiterGivesAnEmptyItem)
{
    Reader narrow("a,,b", GUTF8Encoding::GetInstance());
    Reader wide("\xFF\xFE" + Utf16(u"a,,b", false), GUnicodeEncoding::GetInstance());
    for (Reader* r : {&narrow, &wide}) {
        GString out, comma;
        ASSERT_TRUE(r->text.ReadUntilAny(GString(","), out));
        EXPECT_EQ(T(out), "a");
        EXPECT_EQ(r->text.ReadChars(1, comma), 1);  // one delimiter
        ASSERT_TRUE(r->text.ReadUntilAny(GString(","), out));
        EXPECT_EQ(T(out), "");
        EXPECT_EQ(r->text.ReadChars(1, comma), 1);  // one delimiter
        ASSERT_TRUE(r->text.ReadUntilAny(GString(","), out));
        EXPECT_EQ(T(out), "b");
        EXPECT_FALSE(r->text.ReadUntilAny(GString(","), out));
    }
}
