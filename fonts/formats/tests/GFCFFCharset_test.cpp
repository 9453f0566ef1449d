// CFF charsets and encodings: predefined and custom forms, damaged data,
// the writers' choice of format, and real fonts against fontTools.
#include "fontformats/GFCFFCharString.h"
#include "fontformats/GFCFFCharset.h"
#include "fontformats/GFCFFFromType1.h"

#include "GFTestFonts.h"

#include <sstream>

namespace {
using Bytes = std::vector<uint8_t>;
GCharBuffer Buf(const Bytes& b) { return GCharBuffer(b.data(), int32_t(b.size())); }

// The bytes stand for the data a Top DICT offset leads to, so the tests pair this with kOffset and
// can hand over any damaged sequence, even an empty one.
GFCFFRef Data(const Bytes& b)
{
    GHolder<GCharBuffer> h(new GCharBuffer(Buf(b)), true);
    return GFCFFRef(new GFCFFData(h));
}

// The value takes the DICT's own integer operand form, in which 0 is the single byte 139, and goes
// in with kInline: a predefined charset or encoding is named by a number, not reached by an
// offset.
GFCFFRef Integer(int32_t v)
{
    GCharBuffer b;
    GFCFFAppendInteger(b, v);
    GHolder<GCharBuffer> h(new GCharBuffer(b), true);
    return GFCFFRef(new GFCFFData(h));
}

// A font set with n glyphs and the given charset and Encoding entries.
struct Font {
    GFCFFFontSet set;
    // Borrowed: the constructor wraps the pointer in a GFCFFRef held by the Top DICT INDEX of set,
    // so nothing here deletes it.
    GFCFFDict* top = new GFCFFDict;
    explicit Font(int32_t glyphs)
    {
        set.GetTopDictIndex()->AppendDict(GFCFFRef(top));
        // Operator 17 is CharStrings. Each glyph is the single byte 14, endchar, which makes it
        // blank; the charset takes its glyph count from the number of items.
        top->Set(17, GFCFFRef(new GFCFFIndex(std::vector<GCharBuffer>(size_t(glyphs), Buf({14})))), GFCFFDict::kOffset);
    }
};

// Message 700300 with two arguments wraps another message as its second one, and the tests care
// about the wrapped ID: 700300 around 700350 gives 700350. A message with another ID stands for
// itself.
int32_t Inner(const GMessage& m)
{
    if (m.GetID() == 700300 && m.GetArgCount() == 2)
        return static_cast<const GLocalizedString*>(m.GetArg(1).value)->GetID();
    return m.GetID();
}

std::vector<int32_t> Ids(const std::vector<GMessage>& list)
{
    std::vector<int32_t> out;
    for (const GMessage& m : list)
        out.push_back(Inner(m));
    return out;
}
}  // namespace

TEST(GFCFFCharset, PredefinedCustomAndDamaged)
{
    {
        // Without a charset entry (operator 15) the CFF default applies: ISOAdobe, where the SID
        // equals the glyph index. Ten glyphs use SIDs 0 to 9, and index 10 is out of range and
        // gives -1.
        Font f(10);
        GFReport r;
        GFCFFCharset c(&f.set, 0, r);
        ASSERT_EQ(c.GetCount(), 10);
        for (int32_t g = 0; g < 10; ++g)
            EXPECT_EQ(c.GetSID(g), g);
        EXPECT_EQ(c.GetGlyphId(9), 9);
        EXPECT_EQ(c.GetSID(10), -1);
        EXPECT_FALSE(r.HasErrors());
    }
    // In the custom rows the first byte is the format and glyph 0 is implied. {1, 0, 5, 2} is
    // format 1 with a range that starts at SID 5 and has 2 more, so 5, 6, 7. With 3 glyphs that is
    // one SID too many: a warning, and the list keeps all four. {2, 0, 1, 0, 1} is format 2, whose
    // count of further SIDs takes two bytes.
    struct Row {
        int32_t glyphs;
        GFCFFRef value;
        int32_t kind;
        std::vector<int32_t> sids, errors, warnings;
    } rows[] = {
        {100, Integer(2), GFCFFDict::kInline, {}, {700350}, {}},
        {5, Integer(3), GFCFFDict::kInline, {}, {700340}, {}},
        {4, Data({1, 0, 5, 2}), GFCFFDict::kOffset, {0, 5, 6, 7}, {}, {}},
        {3, Data({1, 0, 5, 2}), GFCFFDict::kOffset, {0, 5, 6, 7}, {}, {700344}},
        {3, Data({0, 0, 7, 0, 9}), GFCFFDict::kOffset, {0, 7, 9}, {}, {}},
        {4, Data({0, 0, 7, 0, 9}), GFCFFDict::kOffset, {0, 7, 9}, {}, {700329, 700344}},
        {3, Data({0, 0, 7, 0, 9, 1}), GFCFFDict::kOffset, {0, 7, 9}, {}, {700341}},
        {3, Data({2, 0, 1, 0, 1}), GFCFFDict::kOffset, {0, 1, 2}, {}, {}},
        {3, Data({7, 0, 1}), GFCFFDict::kOffset, {0}, {}, {700343}},
        {3, Data({0}), GFCFFDict::kOffset, {}, {700329}, {}},
        {3, Data({}), GFCFFDict::kOffset, {}, {}, {700329}},
    };
    for (Row& row : rows) {
        Font f(row.glyphs);
        f.top->Set(15, row.value, row.kind);
        GFReport r;
        GFCFFCharset c(&f.set, 0, r);
        EXPECT_EQ(c.GetSIDs(), row.sids);
        EXPECT_EQ(Ids(r.GetErrors()), row.errors);
        EXPECT_EQ(Ids(r.GetWarnings()), row.warnings);
    }
    // The message of a predefined charset that is too short names it and the count.
    Font f(100);
    f.top->Set(15, Integer(2), GFCFFDict::kInline);
    GFReport r;
    GFCFFCharset c(&f.set, 0, r);
    ASSERT_EQ(r.GetErrors().size(), 1u);
    EXPECT_EQ(r.GetErrors()[0].GetText().ToUTF8(), "predefined charset 2 has less then 100 entries");
    // A missing Top DICT and missing charstrings.
    GFReport r2;
    // The set has one Top DICT, so index 1 finds none.
    GFCFFCharset none(&f.set, 1, r2);
    EXPECT_EQ(Ids(r2.GetErrors()), std::vector<int32_t>{700302});
    {
        // No CharStrings entry, and one that is no INDEX: the charset stays empty.
        Font g(3);
        g.top->RemoveAt(g.top->Find(17));
        GFReport r3;
        GFCFFCharset empty(&g.set, 0, r3);
        EXPECT_EQ(Ids(r3.GetErrors()), std::vector<int32_t>{700321});
        EXPECT_EQ(empty.GetCount(), 0);
        EXPECT_EQ(r3.GetErrors()[0].GetText().ToUTF8(), "charstrings not found");
        // This puts back the entry RemoveAt took away, now as a plain number: the entry is found
        // but yields no glyph count, hence 700306 and not 700321.
        g.top->Set(17, Integer(4), GFCFFDict::kInline);
        GFReport r4;
        GFCFFCharset damaged(&g.set, 0, r4);
        EXPECT_EQ(Ids(r4.GetErrors()), std::vector<int32_t>{700306});
        EXPECT_EQ(damaged.GetCount(), 0);
    }
}

TEST(GFCFFCharset, WriterChoosesTheSmallestFormat)
{
    auto write = [](std::vector<int32_t> sids) {
        GCharBuffer out;
        GFCFFCharset::Write(sids, out);
        return Bytes(out.GetData(), out.GetData() + out.GetLength());
    };
    std::vector<int32_t> hundred{0}, three{0};
    for (int32_t i = 1; i <= 100; ++i)
        hundred.push_back(i);
    for (int32_t i = 1; i <= 300; ++i)
        three.push_back(i);
    // SIDs 1 to 100 are one range: first SID 1, then 0x63 = 99 more, 4 bytes against 201 in format
    // 0. A lone SID 7 is shorter in format 0, 3 bytes against 4.
    EXPECT_EQ(write(hundred), (Bytes{1, 0, 1, 0x63}));
    EXPECT_EQ(write({0, 7}), (Bytes{0, 0, 7}));
    // Glyph 0 alone needs no table: 139 is the DICT integer 0, the predefined ISOAdobe charset.
    EXPECT_EQ(write({0}), (Bytes{139}));
    // The range has 299 SIDs after the first, 0x12b, more than the one-byte count of format 1
    // holds. Format 2 takes 5 bytes where format 1 would need two ranges and 7 bytes.
    EXPECT_EQ(write(three), (Bytes{2, 0, 1, 1, 0x2b}));
    // What is written reads back.
    for (const auto& sids : {hundred, three, std::vector<int32_t>{0, 7, 3, 4, 5, 900}}) {
        // The glyph count includes glyph 0, so it equals the list's length. The third list breaks
        // into the ranges 7, 3 to 5 and 900, which checks that SIDs need not ascend.
        Font f(int32_t(sids.size()));
        f.top->Set(15, Data(write(sids)), GFCFFDict::kOffset);
        GFReport r;
        GFCFFCharset c(&f.set, 0, r);
        EXPECT_EQ(c.GetSIDs(), sids);
        EXPECT_FALSE(r.HasErrors() || r.HasWarnings());
    }
}

TEST(GFCFFEncoding, CustomPredefinedAndWritten)
{
    // Format 0 lists a code for each glyph from glyph 1; format 1 lists ranges of codes. The high
    // bit of the format byte announces supplements, pairs of code and SID. In {0x80, 1, 0x41, 1,
    // 0x61, 0, 2} glyph 1 gets code 65, and the supplement gives code 97 to SID 2, which is glyph
    // 2 in the default charset. Codes read before the data runs out still count.
    struct Row {
        Bytes data;
        std::vector<std::pair<int32_t, int32_t>> codeGlyph;
        std::vector<int32_t> warnings, errors;
    } rows[] = {
        {{0, 2, 0x41, 0x42}, {{65, 1}, {66, 2}}, {}, {}},
        {{0x80, 2, 0x41, 0x42}, {{65, 1}, {66, 2}}, {700329}, {}},
        {{1, 3, 0x41, 1}, {{65, 1}, {66, 2}}, {700329}, {}},
        {{0x80, 1, 0x41, 1, 0x61, 0, 2}, {{65, 1}, {97, 2}}, {}, {}},
        {{}, {}, {}, {700328}},
        {{2, 1, 0}, {}, {}, {700351}},
    };
    for (const Row& row : rows) {
        Font f(5);
        f.top->Set(16, Data(row.data), GFCFFDict::kOffset);
        GFReport r;
        GFCFFEncoding e(&f.set, 0, r);
        for (auto [code, glyph] : row.codeGlyph)
            EXPECT_EQ(e.GetGlyph(code), glyph) << code;
        EXPECT_EQ(Ids(r.GetWarnings()), row.warnings);
        EXPECT_EQ(Ids(r.GetErrors()), row.errors);
    }
    // The Standard encoding through the ISOAdobe charset: code 65 is "A" (SID 34).
    Font f(40);
    GFReport r;
    GFCFFEncoding standard(&f.set, 0, r);
    EXPECT_EQ(standard.GetGlyph(65), 34);
    int32_t code = 0;
    EXPECT_TRUE(standard.GetCode(34, code));
    EXPECT_EQ(code, 65);
    // An inline operand that is not 0 or 1.
    Font g(3);
    g.top->Set(16, Integer(5), GFCFFDict::kInline);
    GFReport r2;
    GFCFFEncoding bad(&g.set, 0, r2);
    EXPECT_EQ(Ids(r2.GetErrors()), std::vector<int32_t>{700352});
    // Written: format 0 for the run of encoded glyphs from glyph 1, every other code a
    // supplement (code, SID): glyphs 2 to 299 get no code, glyph 1 its second code 97.
    std::multimap<int32_t, GFCFFEncoding::CodeSID> map{{1, {65, 34}}, {300, {66, 35}}, {1, {97, 34}}};
    GCharBuffer out;
    // The multimap sorts by glyph and keeps equal keys in the order of insertion, so 65 is the
    // first code of glyph 1 and goes into the run, while 97 and then 66 for glyph 300 follow as
    // the two supplements.
    GFCFFEncoding::Write(map, out);
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetLength()), (Bytes{0x80, 1, 65, 2, 97, 0, 34, 66, 0, 35}));
    // Glyphs 1 and 2 in the run; nothing else: no supplements.
    GFCFFEncoding::Write({{2, {66, 35}}, {1, {65, 34}}}, out);
    // The buffer still held the previous encoding, so Write replaces what it finds there and does
    // not append.
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetLength()), (Bytes{0, 2, 65, 66}));
    // No glyph above glyph 0 encoded: an encoding of no codes, not the Standard Encoding.
    GFCFFEncoding::Write({{0, {0, 0}}}, out);
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetLength()), (Bytes{0, 0}));
}

TEST(GFCFFCharset, RealFontsAgainstFontTools)
{
    std::string path = kUrwOpenType + "/NimbusSans-Regular.otf";
    if (!GFTestExists(path))
        GTEST_SKIP();
    GFFontOTFCFF f(GFTestPath(path));
    GInStream* table = nullptr;
    f.OpenCFFTable(table);
    // OpenCFFTable hands the stream over through a raw pointer; from here the unique_ptr frees it,
    // also when an ASSERT leaves the test early.
    std::unique_ptr<GInStream> keep(table);
    GBuffer bytes;
    table->ReadAll(bytes);
    GFCFFFontSet set;
    GFReport target;
    GFReportCFF report(&target, &set);
    ASSERT_TRUE(GFCFFReadFontProgram(bytes.GetData(), bytes.GetLength(), set, report));
    GFReport r;
    GFCFFCharset charset(&set, 0, r);
    EXPECT_FALSE(r.HasErrors());
    std::string peer = GFTestRunPython("from fontTools.ttLib import TTFont\n"
                                       "f = TTFont('" +
                                       path +
                                       "')\ncff = f['CFF '].cff\ntd = cff.topDictIndex[0]\n"
                                       "print(' '.join(td.charset))\n");
    std::istringstream in(peer);
    std::string name;
    int32_t g = 0;
    while (in >> name) {
        int32_t sid = charset.GetSID(g++);
        // SIDs below 391 name the standard strings of CFF; from 391 on they index the font's own
        // String INDEX, so SID 391 is item 0. A glyph past the end has SID -1 and gives an empty
        // name, which no name from fontTools equals.
        std::string ours = sid >= 0 && sid < 391 ? GFCFFStandardString(sid) : "";
        if (sid >= 391) {
            GCharBuffer b;
            set.GetStringIndex()->GetItem(sid - 391, b);
            ours.assign(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
        }
        EXPECT_EQ(ours, name) << g - 1;
    }
    // The loop runs over the peer's names, so a charset with extra glyphs would show only here.
    EXPECT_EQ(g, charset.GetCount());
    EXPECT_GT(g, 800);
}

// The predefined Expert and ExpertSubset charsets give the glyph names
// fontTools holds for them; the predefined Expert encoding over the Expert
// charset selects, code by code, the glyph FreeType's Adobe Expert charmap
// selects in the same font written as CFF bytes.
TEST(GFCFFEncoding, PredefinedExpertTablesAgainstPeers)
{
    for (int32_t number : {1, 2}) {
        std::string peer = GFTestRunPython(std::string("from fontTools import cffLib\nprint(' '.join(cffLib.") +
                                           (number == 1 ? "cffIExpertStrings" : "cffExpertSubsetStrings") + "))\n");
        std::istringstream in(peer);
        std::vector<std::string> names;
        for (std::string n; in >> n;)
            names.push_back(n);
        if (names.empty())
            GTEST_SKIP() << "fontTools is not installed";
        Font f(int32_t(names.size()));
        f.top->Set(15, Integer(number), GFCFFDict::kInline);
        GFReport r;
        GFCFFCharset c(&f.set, 0, r);
        EXPECT_FALSE(r.HasErrors());
        ASSERT_EQ(c.GetCount(), int32_t(names.size()));
        for (int32_t g = 0; g < c.GetCount(); ++g)
            EXPECT_EQ(GFCFFStandardString(c.GetSID(g)), names[size_t(g)]) << number << " " << g;
    }
    // The whole Expert charset has 166 glyphs with .notdef, so each code of the Expert encoding
    // finds its glyph.
    Font f(166);
    f.top->Set(15, Integer(1), GFCFFDict::kInline);
    f.top->Set(16, Integer(1), GFCFFDict::kInline);
    GCharBuffer name;
    name.Append("Expert", 6);
    f.set.GetNameIndex()->SetItems({name});
    GFReport r;
    GFCFFCharset charset(&f.set, 0, r);
    // The encoding tables give a SID for a code; the charset passed in turns that SID into a glyph
    // index.
    GFCFFEncoding expert(&f.set, 0, r, charset);
    EXPECT_FALSE(r.HasErrors());
    GCharBuffer bytes;
    ASSERT_TRUE(GFCFFToCFF::WriteBytes(f.set, bytes, r));
    GFPeerLibrary peer;
    FT_Face face = nullptr;
    // FreeType reads from this memory without copying it, so bytes must stay unchanged until
    // FT_Done_Face.
    ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &face), 0);
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_ADOBE_EXPERT), 0);
    int32_t mapped = 0;
    for (int32_t code = 1; code < 256; ++code) {
        FT_UInt theirs = FT_Get_Char_Index(face, FT_ULong(code));
        int32_t ours = expert.GetGlyph(code);
        if (code == 175) {
            // FreeType's table repeats Dotaccentsmall (SID 312) here; the
            // Expert encoding has Macronsmall (SID 313) at 175.
            EXPECT_STREQ(GFCFFStandardString(charset.GetSID(ours)), "Macronsmall");
            EXPECT_STREQ(GFCFFStandardString(charset.GetSID(int32_t(theirs))), "Dotaccentsmall");
            mapped += ours > 0;
            continue;
        }
        // A code without a glyph may be negative on our side and is 0 in FreeType, so both are
        // brought to 0 before they are compared.
        EXPECT_EQ(ours < 0 ? 0 : ours, int32_t(theirs)) << code;
        mapped += ours > 0;
    }
    // All glyphs but .notdef are reached, 166 - 1, code 175 included.
    EXPECT_EQ(mapped, 165);
    FT_Done_Face(face);
}

TEST(GFCFFFontSet, ModelAndThrowingReport)
{
    GFCFFFontSet set;
    // The minor version starts at 9 so that the 0 expected below has to come from GetVersion.
    uint8_t major = 0, minor = 9;
    set.GetVersion(major, minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(set.GetNameIndex()->GetCount(), 0);
    // An empty INDEX is its two-byte count and nothing more.
    EXPECT_EQ(set.GetStringIndex()->GetSize(0), 2);
    EXPECT_EQ(set.GetTopDictIndex()->GetCount(), 0);
    EXPECT_EQ(set.GetGlobalSubrIndex()->GetCount(), 0);
    EXPECT_EQ(set.GetTrailer(), nullptr);
    // A shared INDEX lives on when one holder lets go first, and once only.
    GFCFFRef shared(new GFCFFIndex(std::vector<GCharBuffer>{Buf({1, 2})}));
    {
        GFCFFFontSet other;
        other.SetStringIndex(shared);
        EXPECT_EQ(shared.GetCount(), 2);
    }
    EXPECT_EQ(shared.GetCount(), 1);
    EXPECT_EQ(static_cast<GFCFFIndex*>(shared.Get())->GetCount(), 1);
    set.SetVersion(1, 2);
    set.GetVersion(major, minor);
    EXPECT_EQ(minor, 2);
    // Warnings are collected; the first error throws with its message and code 2450.
    GFReportException thrower;
    thrower.AddWarning(700615);
    EXPECT_TRUE(thrower.HasWarnings());
    try {
        thrower.AddError(GFMessageWithInt(700327, 12));
        ADD_FAILURE() << "no exception";
    } catch (const GFException& e) {
        EXPECT_EQ(e.GetCode(), 2450);
    }
    // The error is recorded before the exception leaves AddError.
    EXPECT_TRUE(thrower.HasErrors());
}
