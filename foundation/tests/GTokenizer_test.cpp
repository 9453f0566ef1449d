#include "foundation/GException.h"
#include "foundation/GTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}

GInStreamTokenizer::KeywordTable& Keywords()
{
    static GInStreamTokenizer::KeywordTable k(7);
    if (k.GetCount() == 0) {
        k.Insert(GBuffer("eexec"), 1);
        k.Insert(GBuffer("def"), 2);
    }
    return k;
}

// PostScript-like delimiters: the default set plus the string and array openers.
GBuffer PSDelimiters()
{
    GBuffer d(GDefaultDelimiters().GetData(), GDefaultDelimiters().GetLength());
    d.Append("()<>[]{}/", 9);
    return d;
}
}  // namespace

TEST(Tokenizer, KeywordsAndConsumed)
{
    GBuffer text("currentfile eexec\r");
    GInStreamTokenizer t(text, Keywords(), GDefaultDelimiters());
    std::vector<int32_t> kinds;
    for (int32_t k = t.NextToken(); k != kGTokenEnd; k = t.NextToken())
        kinds.push_back(k);
    EXPECT_EQ(kinds, (std::vector<int32_t>{kGTokenWord, kGTokenDelimiter, 1, kGTokenDelimiter}));
    EXPECT_EQ(t.consumed, 18);
    EXPECT_EQ(t.NextToken(), kGTokenEnd);
}

TEST(Tokenizer, Numbers)
{
    struct {
        const char* word;
        int32_t kind;
        double value;
    } rows[] = {{"12", kGTokenInteger, 12}, {"-7", kGTokenInteger, -7}, {"3.25", kGTokenReal, 3.25},
                {"-.5", kGTokenReal, -0.5}, {".5", kGTokenReal, 0.5},   {"1.2.3", kGTokenWord, 0},
                {"+", kGTokenInteger, 0},   {"-", kGTokenInteger, 0},   {"abc", kGTokenWord, 0},
                {"12a", kGTokenWord, 0}};
    for (auto& r : rows) {
        GBuffer text(r.word);
        GInStreamTokenizer t(text, Keywords(), GDefaultDelimiters());
        EXPECT_EQ(t.NextToken(), r.kind) << r.word;
        if (r.kind == kGTokenInteger) {
            EXPECT_EQ(t.GetInteger(), int32_t(r.value)) << r.word;
        }
        if (r.kind == kGTokenReal) {
            EXPECT_DOUBLE_EQ(t.GetReal(), r.value) << r.word;
        }
        EXPECT_EQ(t.NextToken(), kGTokenEnd);
    }
}

TEST(Tokenizer, NumbersBeyondSixtyFourBitsWrap)
{
    // Outside input may hold any digit string; the value wraps instead of overflowing.
    struct {
        const char* word;
        int64_t value;
    } rows[] = {{"-9223372036854775808", INT64_MIN},
                {"9223372036854775807", INT64_MAX},
                {"18446744073709551617", 1},
                {"-2147483648", -2147483648LL}};
    for (auto& r : rows) {
        GBuffer text(r.word);
        GInStreamTokenizer t(text, Keywords(), GDefaultDelimiters());
        EXPECT_EQ(t.NextToken(), kGTokenInteger) << r.word;
        EXPECT_EQ(t.GetInteger64(), r.value) << r.word;
        EXPECT_EQ(t.GetInteger(), int32_t(uint32_t(uint64_t(r.value)))) << r.word;
    }
}

TEST(Tokenizer, ChunksZeroBytesAndEmpty)
{
    std::string longWord(1500, 'w');
    std::string data = "x " + longWord + " y";
    data += '\0';
    data += "z";
    GBuffer text(data.data(), int32_t(data.size()));
    GInStreamTokenizer t(text, Keywords(), GDefaultDelimiters());
    EXPECT_EQ(t.NextToken(), kGTokenWord);
    EXPECT_EQ(t.NextToken(), kGTokenDelimiter);
    EXPECT_EQ(t.NextToken(), kGTokenWord);
    EXPECT_EQ(t.GetText().GetLength(), 1500);
    EXPECT_EQ(t.NextToken(), kGTokenDelimiter);
    EXPECT_EQ(t.NextToken(), kGTokenWord);
    EXPECT_EQ(t.NextToken(), kGTokenDelimiter);
    EXPECT_EQ(t.GetText().GetLength(), 1);
    EXPECT_EQ(t.GetText().GetData()[0], 0);
    EXPECT_EQ(t.NextToken(), kGTokenWord);
    EXPECT_EQ(S(t.GetText()), "z");
    EXPECT_EQ(t.NextToken(), kGTokenEnd);
    EXPECT_EQ(t.consumed, int32_t(data.size()));
    GBuffer empty;
    GInStreamTokenizer e(empty, Keywords(), GDefaultDelimiters());
    EXPECT_EQ(e.NextToken(), kGTokenEnd);
}

// PostScript-like input: a nested literal string with escapes, a hex string and a
// definition; the strings are read with the string readers after their opening token.
TEST(Tokenizer, PostScriptStrings)
{
    GBuffer text("/Name (a (nested) \\) str\\101ing\\\nx) def <48 65 6c6C 6f> def");
    GInStreamTokenizer t(text, Keywords(), PSDelimiters());
    std::vector<std::string> strings;
    int defs = 0;
    for (int32_t k = t.NextToken(); k != kGTokenEnd; k = t.NextToken()) {
        GBuffer s;
        if (k == kGTokenDelimiter && t.GetText().GetData()[0] == '(') {
            t.ReadLiteralString(s);
            strings.push_back(S(s));
        } else if (k == kGTokenDelimiter && t.GetText().GetData()[0] == '<') {
            t.ReadHexString(s);
            strings.push_back(S(s));
        } else if (k == 2) {
            ++defs;
        }
    }
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0], "a (nested) ) strAingx");
    EXPECT_EQ(strings[1], "Hello");
    EXPECT_EQ(defs, 2);
    EXPECT_EQ(t.consumed, text.GetLength());
}

TEST(Tokenizer, BadStringsRaise)
{
    struct {
        const char* text;
        int32_t code;
    } rows[] = {
        {"(never closed", 2453}, {"(a (b)", 2453}, {"(ends in escape\\", 2453}, {"<41 42", 2453}, {"<4x>", 2452}};
    for (auto& r : rows) {
        GBuffer text(r.text);
        GInStreamTokenizer t(text, Keywords(), PSDelimiters());
        ASSERT_EQ(t.NextToken(), kGTokenDelimiter) << r.text;
        GBuffer s;
        try {
            if (t.GetText().GetData()[0] == '(')
                t.ReadLiteralString(s);
            else
                t.ReadHexString(s);
            ADD_FAILURE() << r.text;
        } catch (const GException& e) {
            EXPECT_EQ(e.GetCode(), r.code) << r.text;
            EXPECT_FALSE(e.GetMessageText().IsEmpty());
        }
    }
    std::string deep(300, '(');
    GBuffer text(deep.data(), int32_t(deep.size()));
    GInStreamTokenizer t(text, Keywords(), PSDelimiters());
    t.NextToken();
    GBuffer s;
    EXPECT_THROW(t.ReadLiteralString(s), GSimpleException);
}

TEST(CodeRange, InlineAndOutOfLine)
{
    GCodeRange a(GBuffer("\x81\x40"), GBuffer("\x9f\xfc"));
    EXPECT_EQ(a.GetLength(), 2);
    EXPECT_TRUE(a.IsInline());
    EXPECT_EQ(a.Count(), 7869);
    EXPECT_TRUE(a == GCodeRange(0x8140u, 0x9FFCu, 2));
    EXPECT_FALSE(GCodeRange(0x00u, 0x80u, 1) == GCodeRange(0x0000u, 0x0080u, 2));
    GCodeRange big("abcdef", "uvwxyz", 6);
    EXPECT_FALSE(big.IsInline());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(big.HighBytes()), 6), "uvwxyz");
    EXPECT_EQ(big.Count(), 0);
    big = a;
    EXPECT_TRUE(big.IsInline());
    EXPECT_TRUE(big == a);
    GCodeRange copy(big);
    EXPECT_TRUE(copy == a);
    GCodeRange halves;
    halves.SetHigh("\x00\xff", 2);
    EXPECT_EQ(halves.GetLength(), 2);
    halves.SetLow("\x00\x10", 2);
    EXPECT_EQ(halves.Count(), 0xF0);
    EXPECT_EQ(GCodeRange(0u, 0xFFFFFFFFu, 4).Count(), 0);
    GSmallByteString lo;
    a.GetLow(lo);
    EXPECT_EQ(lo.ToUInt(), 0x8140u);
}

TEST(CodeRange, AssignmentAndHalvesInEveryForm)
{
    GSmallByteString lo, hi;
    lo.Set("\x81\x40", 2);
    hi.Set("\x9f\xfc", 2);
    GCodeRange r(GBuffer("abcdefg"), GBuffer("hijklmn"));  // out of line first
    ASSERT_FALSE(r.IsInline());
    r.Assign(lo, hi);
    EXPECT_TRUE(r.IsInline());
    EXPECT_EQ(r.Count(), 7869);
    r.Assign(GBuffer("\x00", 1), GBuffer("\x80", 1));
    EXPECT_TRUE(r == GCodeRange(0x00u, 0x80u, 1));
    r.Assign(0x8140u, 0x9FFCu, 2);
    EXPECT_TRUE(r == GCodeRange(lo, hi));
    GCodeRange other;
    other.Assign(r);
    EXPECT_TRUE(other == r);

    GCodeRange fromBuffers;
    fromBuffers.SetHigh(GBuffer("\x9f\xfc"));
    EXPECT_EQ(fromBuffers.GetLength(), 2);
    fromBuffers.SetLow(GBuffer("\x81\x40"));
    EXPECT_TRUE(fromBuffers == r);
    GCodeRange fromCodes;
    fromCodes.SetLow(lo);
    fromCodes.SetHigh(hi);
    EXPECT_TRUE(fromCodes == r);
    GCodeRange wide;
    wide.SetLow(GBuffer("abcdef"));
    wide.SetHigh(GBuffer("uvwxyz"));
    EXPECT_FALSE(wide.IsInline());
    EXPECT_TRUE(wide == GCodeRange("abcdef", "uvwxyz", 6));
}
