// QX font files made here by a small writer: the loader's checks, the PostScript names, glyph
// records through both index layouts, the scrambled streams, the name table and the outline
// command codec.
#include "fontdb/QxFontFile.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/FontMapping.h"
#include "fontdb/QxGlyphContext.h"
#include "fontdb/fontdb.h"
#include "reuse/pfs_path.h"

#include "QxTestFont.h"

namespace {
using namespace qxtest;

TEST(QxFontFile, LoadsAndRefusesDamage)
{
    QxFontFile good(MakeQx(QxSpec()));
    ASSERT_TRUE(good.IsValid());
    EXPECT_EQ(good.GetPostScriptName(), "Sample-Bold");  // the info text's name, blanks cut
    EXPECT_EQ(good.GetVendor(), "URW ");
    EXPECT_EQ(good.GetCharsetCode(), 256);
    EXPECT_EQ((*good.GetWidths())[65], 600);
    EXPECT_EQ(good.GetPairTable()->size(), 4u);
    EXPECT_EQ(good.LookupGlyphName("A"), 65);
    EXPECT_EQ(good.LookupGlyphName("B"), -1);
    ASSERT_NE(good.GetHeaderView(), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(good.GetHeaderView() + 63), "Sample-Bold");
    EXPECT_EQ(good.GetHeaderView()[118] | (good.GetHeaderView()[119] << 8), 256);  // character-set code
    size_t length = 0;
    const uint8_t* g = good.GetGlyph(65, &length);
    ASSERT_NE(g, nullptr);
    // The stream reads back unscrambled.
    QxOutlineCommand cmd;
    const std::vector<uint8_t> outline = Outline();
    ASSERT_EQ(std::vector<uint8_t>(g + 24, g + length), outline);
    ASSERT_TRUE(decodeOutlineCommand(g + 24, length - 24, &cmd));
    EXPECT_EQ(cmd.opcode, '7');
    EXPECT_EQ(cmd.operands, (std::vector<int32_t>{0, 50}));
    EXPECT_EQ(good.GetGlyph(67), nullptr);
    EXPECT_EQ(good.GetGlyph(100000), nullptr);

    std::vector<uint8_t> small = MakeQx(QxSpec());
    small.resize(256);
    EXPECT_FALSE(QxFontFile(small).IsValid());
    for (int w : {510, 514}) {
        QxSpec q;
        q.widthsLength = w;
        EXPECT_FALSE(QxFontFile(MakeQx(q)).IsValid()) << w;
    }
    QxSpec noPairs;
    noPairs.pairCount = 3;
    noPairs.pairLength = 0;
    QxFontFile np(MakeQx(noPairs));
    ASSERT_TRUE(np.IsValid());
    EXPECT_EQ(np.GetPairCount(), 0);
    QxSpec badPairs;
    badPairs.pairCount = 3;
    badPairs.pairLength = 8;
    EXPECT_FALSE(QxFontFile(MakeQx(badPairs)).IsValid());
    QxSpec longRecord;
    longRecord.extraRecordByte = 1;
    EXPECT_FALSE(QxFontFile(MakeQx(longRecord)).IsValid());
    std::vector<uint8_t> badMagic = MakeQx(QxSpec());
    badMagic[1] = 'X';
    EXPECT_FALSE(QxFontFile(badMagic).IsValid());
    std::vector<uint8_t> badSection = MakeQx(QxSpec());
    Put32(badSection, 204, 0xFFFFFFF0u);  // widths length past the end
    EXPECT_FALSE(QxFontFile(badSection).IsValid());
}

TEST(QxFontFile, PostScriptNames)
{
    const struct {
        int32_t number;
        const char* name;
        const char* info;
        const char* want;
    } cases[] = {
        {1216, "x", "", "Palatino-BoldItalic"},
        {1200, "x", "", "Times-Roman"},
        {1234, "x", "", "NewCenturySchlbk-BoldItalic"},
        {1235, "Helvetica Bold (TM) Roman", "", "Helvetica_Bold"},
        {1235, "A  (B)", "", "A_B"},
        {1235, "Name", "FontName\nFontName  \n", "Name"},
        {1235, "Sample TT", "", "Sample"},
        {1235, "Sample (", "", "Sample"},
    };
    for (const auto& c : cases) {
        QxSpec q;
        q.number = c.number;
        q.name = c.name;
        q.info = c.info;
        QxFontFile f(MakeQx(q));
        ASSERT_TRUE(f.IsValid()) << c.name;
        EXPECT_EQ(f.GetPostScriptName(), c.want) << c.name;
    }
}

TEST(QxFontFile, TwoLevelIndex)
{
    for (int split : {1, 2}) {
        QxSpec q;
        q.layout = 1;
        q.split = split;
        q.codes = {0x1234, 0x41};
        QxFontFile f(MakeQx(q));
        ASSERT_TRUE(f.IsValid()) << split;
        EXPECT_NE(f.GetGlyph(0x1234), nullptr) << split;
        EXPECT_NE(f.GetGlyph(0x41), nullptr) << split;
        EXPECT_EQ(f.GetGlyph(0x1235), nullptr) << split;
        EXPECT_EQ(f.GetGlyph(0xFFFF), nullptr) << split;
    }
    QxSpec none;
    none.layout = 1;
    none.split = 0;
    none.codes = {};
    QxFontFile f(MakeQx(none));
    ASSERT_TRUE(f.IsValid());
    EXPECT_EQ(f.GetGlyph(0x41), nullptr);
}

TEST(QxFontFile, OutlineCommandCodec)
{
    QxOutlineCommand c;
    const uint8_t minusOne[] = {17, '9', 0x7F};
    ASSERT_TRUE(decodeOutlineCommand(minusOne, sizeof minusOne, &c));
    EXPECT_EQ(c.operands, std::vector<int32_t>{-1});
    const uint8_t sixtyFour[] = {17, '9', 0x80, 0x40};
    ASSERT_TRUE(decodeOutlineCommand(sixtyFour, sizeof sixtyFour, &c));
    EXPECT_EQ(c.operands, std::vector<int32_t>{64});
    const uint8_t minus65[] = {17, '9', 0xFF, 0x3F};
    ASSERT_TRUE(decodeOutlineCommand(minus65, sizeof minus65, &c));
    EXPECT_EQ(c.operands, std::vector<int32_t>{-65});
    std::vector<uint8_t> out;
    encodeOutlineCommand('9', {-1, 64, -65}, &out);
    EXPECT_EQ(out, (std::vector<uint8_t>{19, '9', 0x7F, 0x80, 0x40, 0xFF, 0x3F}));
    out.clear();
    encodeOutlineCommand('=', {1, 2, 3, 4, 5, 6, 7}, &out);
    EXPECT_EQ(out[0], 23);
    EXPECT_EQ(out[1], 7);
    ASSERT_TRUE(decodeOutlineCommand(out.data(), out.size(), &c));
    EXPECT_EQ(c.operands.size(), 7u);
    EXPECT_EQ(c.consumed, out.size());
    out.clear();
    encodeOutlineCommand('!', {1, 2, 255}, &out);
    ASSERT_TRUE(decodeOutlineCommand(out.data(), out.size(), &c));
    EXPECT_EQ(c.operands, (std::vector<int32_t>{1, 2, 255}));
    // Truncated commands are refused.
    for (size_t n = 0; n < out.size(); ++n)
        EXPECT_FALSE(decodeOutlineCommand(out.data(), n, &c)) << n;
    const uint8_t badCount[] = {9, '9'};
    EXPECT_FALSE(decodeOutlineCommand(badCount, 2, &c));
    // Scrambling is its own inverse.
    std::vector<uint8_t> words = {1, 2, 3, 4, 5, 6};
    qxScrambleStream(words.data(), 3, -7);
    EXPECT_NE(words, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    qxScrambleStream(words.data(), 3, -7);
    EXPECT_EQ(words, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// Type 1 programs made from QX files open in FreeType with the glyphs, widths and outlines of
// the QX file.
TEST(QxType1Synthesis, OpensInFreeType)
{
    EXPECT_EQ(synthesizeType1Font(*std::make_unique<QxFontFile>(MakeQx(QxSpec()))), "");  // a set lists code 65
    for (int units : {1000, 2048}) {
        QxSpec q;
        q.nameCode = 300;
        q.outlineUnits = units;
        QxFontFile qx(MakeQx(q));
        ASSERT_TRUE(qx.IsValid());
        const std::string program = synthesizeType1Font(qx);
        ASSERT_FALSE(program.empty());
        EXPECT_EQ(program.compare(0, 29, "%!FontType1-1.0: Sample-Bold "), 0);
        EXPECT_NE(program.find("dup 65 /A put\n"), std::string::npos);
        EXPECT_NE(program.find("/Weight (Bold)"), std::string::npos);
        FT_Library lib;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(program.data()),
                                     static_cast<FT_Long>(program.size()), 0, &face),
                  0);
        EXPECT_STREQ(FT_Get_Postscript_Name(face), "Sample-Bold");
        EXPECT_EQ(face->num_glyphs, 3);                  // .notdef, A, B
        const FT_UInt a = FT_Get_Char_Index(face, 'A');  // through the font's own encoding
        ASSERT_NE(a, 0u);
        ASSERT_EQ(FT_Load_Glyph(face, a, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(face->glyph->metrics.horiAdvance, 600);
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        // The outline (operands are vertical first): move to (50, 0), lines to (450, 0) and
        // (450, 400), a curve through (350, 500) and (150, 700) to (50, 800); converted from outline
        // units to 1/1000.
        const auto conv = [&](int v) { return static_cast<long>(std::trunc(v * 1000.0 / units + 0.5)); };
        EXPECT_EQ(box.xMin, conv(50));
        EXPECT_EQ(box.xMax, conv(450));
        EXPECT_EQ(box.yMin, 0);
        EXPECT_EQ(box.yMax, conv(800));
        EXPECT_EQ(face->glyph->outline.n_contours, 1);
        const FT_UInt notdef = 0;
        ASSERT_EQ(FT_Load_Glyph(face, notdef, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(face->glyph->metrics.horiAdvance, 250);  // no .notdef glyph: the default width
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    std::string cs;
    for (int32_t v : {107, 108, 1131, 1132, -1132, -107, -108})
        appendCharStringNumber(v, cs);
    EXPECT_EQ(cs.size(), 1u + 2 + 2 + 5 + 5 + 1 + 2);
}

// A QX file in a directory: its entry takes the PostScript name from the file on request.
TEST(QxFontFile, EntryReadsItsName)
{
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/qxentry/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> image = MakeQx(QxSpec());
    std::ofstream(dir + "QS1235.fnt", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    EXPECT_NE(loadQxFontFile(dir + "QS1235.fnt"), nullptr);
    EXPECT_EQ(loadQxFontFile(dir + "missing.fnt"), nullptr);
    fontdb_init();
    {
        char canonical[PFS_NAME_MAX];
        ASSERT_EQ(FileNameToOut(canonical, dir.c_str(), nullptr), 0);
        FontDirDatabase d(canonical);
        auto* e = new FontEntry;
        e->typeCode = kFontTypeQx;
        e->filePath = "QS1235.fnt";
        e->fileDigest = "q";
        e->charsetName = "QX256";
        e->valid = 1;
        d.AddEntry(e, false);
        EXPECT_EQ(e->GetPostScriptName(), "Sample-Bold");
        EXPECT_EQ(d.changed, 1);
        EXPECT_EQ(d.FindByPostScriptName("Sample-Bold", 0), e);
    }
    fontdb_exit();
}

// The fuzz seeds are QX files that load, with a composite glyph drawn from its parts.
TEST(QxType1Synthesis, FuzzSeedsLoad)
{
    const std::string seeds = std::string(QX_TESTDATA_DIR) + "/../fuzz/corpus/qx_font/";
    for (const char* name : {"flat", "composite", "two_level"}) {
        std::unique_ptr<QxFontFile> f = loadQxFontFile(seeds + name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->GetPostScriptName(), "Sample-Bold");
        EXPECT_NE(f->GetGlyph('A'), nullptr) << name;
        EXPECT_EQ(f->LookupGlyphName("Aring"), 300);
        EXPECT_FALSE(synthesizeType1Font(*f).empty()) << name;
    }
    std::unique_ptr<QxFontFile> c = loadQxFontFile(seeds + "composite");
    ASSERT_NE(c->GetGlyph('B'), nullptr);
}

// A QX font registered in the central folder: found by its QX number and its PostScript
// name, its glyphs reached by font number, its specification read back.
TEST(QxType1Synthesis, QxFontsThroughTheDatabase)
{
    const std::string central = std::string(QX_TEST_TMP_DIR) + "/qxcentral/";
    std::filesystem::remove_all(central);
    std::filesystem::create_directories(central);
    QxSpec q;
    q.nameCode = 300;
    const std::vector<uint8_t> image = MakeQx(q);
    std::ofstream(central + "QS1235.fnt", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    ::setenv("QX_DATA_FONTS", central.c_str(), 1);
    fontdb_init();
    {
        FontDirDatabase* c = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
        ASSERT_NE(c, nullptr);
        FontEntry* e = addQxFontFromPath(c, central + "QS1235.fnt");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->typeCode, kFontTypeQx);
        EXPECT_EQ(e->vendor, "URW");
        EXPECT_EQ(e->postScriptName, "Sample-Bold");
        EXPECT_EQ(e->family, "Sample Sans");
        EXPECT_EQ(e->styleText, "Bold");
        EXPECT_EQ(e->charsetName, "QX256");
        EXPECT_EQ(addQxFontFromPath(c, central + "QS1235.fnt"), e);  // recognised by its number
        e->Release();
        e->Release();
        const int32_t n = fontdb_findFontQX(1235, nullptr);
        ASSERT_GT(n, 0);
        EXPECT_EQ(fontdb_getQxFontnr(n), 1235);
        EXPECT_EQ(fontdb_findFontPS("Sample-Bold", nullptr, 1), n);
        const GFGlyph a = fontdb_getGlyph(n, 'A', nullptr);
        ASSERT_TRUE(a.IsValid());
        EXPECT_DOUBLE_EQ(a.GetWidth(), 600);
        EXPECT_FALSE(fontdb_getGlyph(n, 'C', nullptr).IsValid());
        // The QX file's own widths and header answer for the mapping.
        FontMapping* m = FontMappingTable::Find(n);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetWidthTable()[65], 600);
        // The codes of the file's name table: "A" stands at 300 there, and at 65 in the
        // character set.
        EXPECT_EQ(m->GetCodeForGlyphName("A"), 300);
        const int32_t idA = m->GetGlyphId(65);
        ASSERT_GE(idA, 0);
        EXPECT_EQ(m->GetGlyphId(300), idA);
        EXPECT_EQ(m->GetGlyphName(300), "A");
        EXPECT_EQ(m->GetGlyphId(301), -1);
        EXPECT_STREQ(reinterpret_cast<const char*>(m->GetInfoRecord() + 63), "Sample-Bold");
        // Its kerning pairs: the header's count of four-value pairs, as the engine's cache has them.
        int32_t pairs = 0;
        const int16_t* table = m->GetPairTable(&pairs);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(pairs, 1);
        EXPECT_EQ(table[0], 0x0101);
        EXPECT_EQ(table[3], 0x0101);
        size_t cached = 0;
        const uint8_t* t = qxcache::GetData(n, 'T', &cached);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(cached, 8u);
        EXPECT_EQ(std::memcmp(t, table, 8), 0);
        EXPECT_EQ(QxFontDataCache::Get(n, 'T'), t);
        size_t glyphLength = 0;
        EXPECT_EQ(QxOutlineCache::Get(n, 'A', &glyphLength), qxcache::GetGlyph(n, 'A', &cached));
        EXPECT_EQ(glyphLength, cached);
        char spec[FONTDB_SPEC_SIZE];
        ASSERT_EQ(fontdb_getFontSpec(n, nullptr, 0, spec), n);
        EXPECT_EQ(std::string(spec).substr(0, 11), "M;QX256;C;0");
        EXPECT_EQ(fontdb_findFontStd(spec, nullptr, nullptr), n);
        ASSERT_EQ(fontdb_flush(0, nullptr), 0);
    }
    fontdb_exit();
    // Read back from the database file, the entry opens its font again from the QX file.
    fontdb_init();
    {
        const int32_t n = fontdb_findFontQX(1235, nullptr);
        ASSERT_GT(n, 0);
        EXPECT_TRUE(fontdb_getGlyph(n, 'B', nullptr).IsValid());
    }
    fontdb_exit();
    ::unsetenv("QX_DATA_FONTS");
}

// The glyph engine over a QX font numbered 1235: its own header and widths, and in the unit
// system (54 units for fonts outside the standard numbers) rounded widths whose outlines carry
// the rounding residue.
TEST(QxGlyphContext, QxFontInTheUnitSystem)
{
    const std::string central = std::string(QX_TEST_TMP_DIR) + "/qxunits/";
    std::filesystem::remove_all(central);
    std::filesystem::create_directories(central);
    QxSpec q;
    q.nameCode = 300;
    const std::vector<uint8_t> image = MakeQx(q);
    std::ofstream(central + "QS1235.fnt", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    ::setenv("QX_DATA_FONTS", central.c_str(), 1);
    fontdb_init();
    {
        FontDirDatabase* c = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
        ASSERT_NE(c, nullptr);
        FontEntry* e = addQxFontFromPath(c, central + "QS1235.fnt");
        ASSERT_NE(e, nullptr);
        e->Release();
        const int32_t n = fontdb_findFontQX(1235, nullptr);
        ASSERT_GT(n, 0);
        ASSERT_EQ(fontdb_getQxFontnr(n), 1235);
        QxGlyphContext* g = QxGlyphContext::Create();
        const int32_t glyphs = (n & ~3) | 1;
        const int16_t* w = g->SelectFont(glyphs);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(g->HeaderKind(), 3);
        EXPECT_EQ(w[65], 600);
        EXPECT_EQ(w[66], 0);                             // the fixture's table has only the width of A
        EXPECT_EQ(g->GetWidth('B' | kCodeDirect), 600);  // measured from its record
        const QxGlyphOutline* o = g->GetOutline('A');
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->left, 50);
        EXPECT_EQ(o->valueCount, 2 * 7);  // the move, two lines, the curve's three points, the closing line
        EXPECT_EQ(o->path.front(), kPathMoveTo);
        EXPECT_EQ(o->path.back(), kPathGlyphEnd);
        g->unitMode = 2;
        g->ApplyUnitSystem();
        EXPECT_EQ(g->unitTarget, 54);
        EXPECT_EQ(g->HeaderField(120), 54);
        EXPECT_EQ(g->widths[65], 32);  // 600 of 1000 in 54 units
        EXPECT_EQ(g->GetWidth('B' | kCodeDirect), 32);
        // 32 units of 54 are 593 of 1000: the outline moves right by the residue of 7.
        o = g->GetOutline('B' | kCodeDirect);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->left, 57);
        EXPECT_EQ(o->advance, 32);
        // Selecting again keeps the unit system.
        QxGlyphContext::Destroy(g);
    }
    fontdb_exit();
    ::unsetenv("QX_DATA_FONTS");
}

// A composite record naming itself (every glyph is the composite of codes 65 and 66) gives no
// outline instead of descending without end.
TEST(QxGlyphContext, SelfNamingCompositeIsBounded)
{
    const std::string central = std::string(QX_TEST_TMP_DIR) + "/qxloop/";
    std::filesystem::remove_all(central);
    std::filesystem::create_directories(central);
    QxSpec q;
    q.nameCode = 300;
    q.composite = true;
    const std::vector<uint8_t> image = MakeQx(q);
    std::ofstream(central + "QS1235.fnt", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    ::setenv("QX_DATA_FONTS", central.c_str(), 1);
    fontdb_init();
    {
        FontDirDatabase* c = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
        ASSERT_NE(c, nullptr);
        QxFontFile file(image);
        ASSERT_TRUE(file.IsValid());
        size_t length = 0;
        ASSERT_NE(file.GetGlyph(65, &length), nullptr);
        if (FontEntry* e = addQxFontFromPath(c, central + "QS1235.fnt"))
            e->Release();
        const int32_t n = fontdb_findFontQX(1235, nullptr);
        ASSERT_GT(n, 0);
        QxGlyphContext* g = QxGlyphContext::Create();
        EXPECT_NE(g->SelectFont((n & ~3) | 1), nullptr);
        EXPECT_EQ(g->GetOutline('A'), nullptr);
        GlyphComposition comp;
        EXPECT_EQ(g->GetComposition('A', &comp), 0);
        QxGlyphContext::Destroy(g);
    }
    fontdb_exit();
    ::unsetenv("QX_DATA_FONTS");
}

}  // namespace

// One glyph of a QX file as a Type 1 CharStrings entry and as path commands; damaged records
// are reported (true).
TEST(QxType1Synthesis, GlyphsAndOutlinesOneByOne)
{
    QxFontFile f(MakeQx(QxSpec()));
    ASSERT_TRUE(f.IsValid());
    size_t n = 0;
    const uint8_t* g = f.GetGlyph(65, &n);
    ASSERT_NE(g, nullptr);
    const std::vector<uint8_t> record(g, g + n);
    QxGlyphRecord fields;
    ASSERT_TRUE(QxGlyphRecord::Read(g, n, &fields));
    EXPECT_EQ(fields.seed, 0x1234);
    EXPECT_EQ(fields.advance, 600);
    EXPECT_EQ(24u + fields.prefixLength + 2u * fields.wordCount, n);
    EXPECT_FALSE(QxGlyphRecord::Read(g, n - 2, &fields));
    EXPECT_FALSE(QxGlyphRecord::Read(g, 20, &fields));
    std::string out;
    EXPECT_FALSE(appendType1Glyph(out, f, "A", record, 1000, 1000));
    EXPECT_EQ(out.substr(0, 3), "/A ");
    EXPECT_EQ(out.substr(out.size() - 4), " ND\n");
    std::string cs;
    int32_t x = 0, y = 0;
    EXPECT_FALSE(appendType1Outline(cs, f, &x, &y, record, 1000, 1000));
    EXPECT_FALSE(cs.empty());
    EXPECT_TRUE(x != 0 || y != 0);  // the current point moved along the square
    const std::vector<uint8_t> shortRecord(record.begin(), record.begin() + 10);
    EXPECT_TRUE(appendType1Glyph(out, f, "B", shortRecord, 1000, 1000));
    EXPECT_TRUE(appendType1Outline(cs, f, &x, &y, shortRecord, 1000, 1000));
    std::vector<uint8_t> cut = record;
    cut.resize(cut.size() - 2);  // the command stream runs past the record
    EXPECT_TRUE(appendType1Outline(cs, f, &x, &y, cut, 1000, 1000));

    QxGlyphOutline a, copy;
    a.advance = 600;
    a.path = {1, 2, 3};
    EXPECT_EQ(copyOutline(a, &copy), &copy);
    EXPECT_EQ(copy.path, a.path);
    EXPECT_EQ(copy.advance, 600);
}
