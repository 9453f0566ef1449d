// The simple font encoding: base encodings, differences, glyph look-ups
// compared with FreeType's charmaps and glyph names on the URW fonts, Unicode
// through names and the font, conversions and the caches.
#include "fontformats/GFEncoding.h"
#include "fontformats/GFException.h"

#include "GFTestFonts.h"

#include FT_GLYPH_H

namespace {
const std::string kNimbus = kUrwType1 + "/NimbusSans-Regular.t1";
const std::string kDingbats = kUrwType1 + "/D050000L.t1";

struct Enc {
    GFEncodingSimple* e;
    Enc() : e(new GFEncodingSimple) { e->AddRef(); }
    ~Enc() { GRefCount::Release(e); }
    GFEncodingSimple* operator->() const { return e; }
};

GSmallByteString B(int c) { return GFByteCode(c); }

std::string Hex(const GBuffer& b)
{
    std::string s;
    char t[3];
    for (int32_t i = 0; i < b.GetLength(); ++i) {
        std::snprintf(t, sizeof t, "%02X", b.GetData()[i]);
        s += t;
    }
    return s;
}

std::string Utf8(const GBuffer& units)
{
    std::string s;
    for (int32_t i = 0; i < units.GetUnitCount(); ++i)
        s += char(units.GetUnit(i) < 128 ? units.GetUnit(i) : '#');
    return s;
}
}  // namespace

// The database's names for glyph look-ups answer as the library's own.
TEST(GFEncodingSimple, DatabaseNamesAnswerAsTheLibrarys)
{
    if (!GFTestExists(kNimbus))
        GTEST_SKIP() << "URW fonts missing";
    GFFont font(GFTestPath(kNimbus));
    Enc e;
    e->SetFont(font);
    e->SetBaseEncodingName(GBuffer("StandardEncoding"));
    for (int c = 0; c < 256; ++c) {
        int32_t a = -1, b = -1;
        const bool found = e->CodeToGlyphIndex(B(c), a);
        EXPECT_EQ(e->CodeToGlyph(B(c), b), found) << c;
        EXPECT_EQ(a, b) << c;
        GFGlyph g1, g2;
        EXPECT_EQ(e->TryGetGlyph(B(c), g1), e->FindGlyph(B(c), g2)) << c;
        if (!found)
            continue;
        GSmallByteString x, y;
        const bool back = e->GlyphIndexToCode(a, x);
        EXPECT_EQ(e->GlyphToCode(a, y), back) << c;
        EXPECT_TRUE(x == y) << c;
    }
}

// Under each base encoding, every code's glyph is the one FreeType finds for
// the code's glyph name; under the font's own encoding, the one FreeType's
// built-in charmap gives.
TEST(GFEncodingSimple, GlyphsEqualFreeTypes)
{
    if (!GFTestExists(kNimbus) || !GFTestExists(kDingbats))
        GTEST_SKIP() << "URW fonts missing";
    GFPeerLibrary peer;
    for (const std::string& path : {kNimbus, kDingbats}) {
        GFFont font(GFTestPath(path));
        FT_Face face = peer.Open(path);
        ASSERT_NE(face, nullptr);
        for (const char* base : {"StandardEncoding", "WinAnsiEncoding", "MacRomanEncoding"}) {
            Enc e;
            e->SetFont(font);
            e->SetBaseEncodingName(GBuffer(base));
            int found = 0;
            for (int c = 0; c < 256; ++c) {
                GBuffer name;
                int32_t gid = -1;
                bool ours = e->CodeToGlyphIndex(B(c), gid);
                if (!e->MapCodeToGlyphName(B(c), name)) {
                    EXPECT_FALSE(ours) << path << " " << base << " " << c;
                    continue;
                }
                std::string n(reinterpret_cast<const char*>(name.GetData()), size_t(name.GetLength()));
                FT_UInt ft = FT_Get_Name_Index(face, n.c_str());
                if (ft != 0) {
                    ++found;
                    EXPECT_TRUE(ours) << path << " " << base << " " << n;
                    EXPECT_EQ(gid, int32_t(ft)) << path << " " << base << " " << n;
                }
            }
            if (path == kNimbus) {
                EXPECT_GT(found, 140) << base;
            }
        }
        Enc own;
        own->SetBaseEncodingName(GBuffer("BuiltInEncoding"));
        EXPECT_EQ(own->GetBaseEncoding(), nullptr);  // no font: no names, no glyphs
        int32_t g = -1;
        EXPECT_FALSE(own->CodeToGlyphIndex(B('A'), g));
        own->SetFont(font);
        ASSERT_NE(own->GetBaseEncoding(), nullptr);
        FT_CharMap builtin = nullptr;
        for (int i = 0; i < face->num_charmaps; ++i)
            if (face->charmaps[i]->encoding == FT_ENCODING_ADOBE_STANDARD ||
                face->charmaps[i]->encoding == FT_ENCODING_ADOBE_CUSTOM)
                builtin = face->charmaps[i];
        ASSERT_NE(builtin, nullptr);
        FT_Set_Charmap(face, builtin);
        int hits = 0;
        for (int c = 0; c < 256; ++c) {
            FT_UInt ft = FT_Get_Char_Index(face, FT_ULong(c));
            int32_t gid = -1;
            bool ours = own->CodeToGlyphIndex(B(c), gid);
            if (ft == 0) {
                EXPECT_TRUE(!ours || gid == 0) << path << " " << c;
                continue;
            }
            ++hits;
            EXPECT_TRUE(ours) << path << " " << c;
            EXPECT_EQ(gid, int32_t(ft)) << path << " " << c;
            // The names of the font's own encoding are the font's glyph names.
            GBuffer name;
            char ftName[64] = {};
            FT_Get_Glyph_Name(face, ft, ftName, sizeof ftName);
            EXPECT_TRUE(own->MapCodeToGlyphName(B(c), name)) << c;
            EXPECT_EQ(name, GBuffer(ftName)) << c;
        }
        EXPECT_GT(hits, 100) << path;
        FT_Done_Face(face);
    }
}

TEST(GFEncodingSimple, StateAndDifferences)
{
    Enc e;
    EXPECT_EQ(e->GetBaseEncodingName(), GBuffer("WinAnsiEncoding"));
    EXPECT_EQ(e->GetBaseEncoding(), nullptr);  // resolved on the first change
    EXPECT_TRUE(e->HasName(GBuffer("GFEncodingSimple")));
    EXPECT_TRUE(e->HasName(GBuffer("GFEncoding")));
    EXPECT_FALSE(e->HasName(GBuffer("GFEncodingComposite")));
    e->Reset();
    ASSERT_NE(e->GetBaseEncoding(), nullptr);
    for (const char* none : {"NoEncoding", "NoSuchEncoding"}) {
        Enc n;
        n->SetBaseEncodingName(GBuffer(none));
        EXPECT_EQ(n->GetBaseEncoding(), nullptr) << none;
        GBuffer name;
        EXPECT_FALSE(n->MapCodeToGlyphName(B('A'), name));
    }
    GFCodeRanges r;
    e->GetCodeRanges(r);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, B(0));
    EXPECT_EQ(r[0].second, B(255));

    // A difference overrides the base; the base's code of the overridden name is
    // not found.
    e->SetDifference(65, GBuffer("B"));
    GSmallByteString code;
    e->MapGlyphNameToCode(GBuffer("A"), code);
    EXPECT_TRUE(code.IsEmpty());
    e->MapGlyphNameToCode(GBuffer("B"), code);
    EXPECT_EQ(code, B(65));  // first difference naming B (66 keeps B in the base too)
    GBuffer name;
    EXPECT_TRUE(e->ByteToGlyphName(65, name));
    EXPECT_EQ(name, GBuffer("B"));
    EXPECT_TRUE(e->HasDifferences());
    e->RemoveDifference(65);
    EXPECT_FALSE(e->HasDifferences());
    e->SetLookupMode(0);
    EXPECT_EQ(e->GetLookupMode(), 0);
    e->Reset();
    EXPECT_EQ(e->GetLookupMode(), 2);

    // Without a font: names and Unicode work, glyphs do not.
    GBuffer u;
    EXPECT_EQ(e->ConvertToUnicode(GBuffer("Hi"), GUnicodeEncoding::GetInstance(), u), kGConvertOK);
    EXPECT_EQ(Utf8(u), "Hi");
    GFGlyph g;
    EXPECT_FALSE(e->FindGlyph(B('A'), g));
    EXPECT_EQ(e->GetGlyphStatus(B('A')), 1);
    EXPECT_THROW(e->GetGlyph(B('A')), GFException);
    EXPECT_THROW(e->GetFont(), GFException);
    GFFont none;
    EXPECT_FALSE(e->GetFont(none));
}

TEST(GFEncodingSimple, FontLookupsAndCaches)
{
    if (!GFTestExists(kNimbus))
        GTEST_SKIP() << "URW fonts missing";
    GFFont font(GFTestPath(kNimbus));
    Enc e;
    e->SetFont(font);
    int32_t a = -1, gid = -1;
    ASSERT_TRUE(e->CodeToGlyphIndex(B('A'), a));
    // A difference naming a glyph the font lacks gives no glyph, even where the
    // base would.
    e->SetDifference('A', GBuffer("no-such-glyph"));
    EXPECT_FALSE(e->CodeToGlyphIndex(B('A'), gid));
    EXPECT_EQ(e->GetGlyphStatus(B('A')), 2);
    GFGlyph g;
    ASSERT_TRUE(e->FindGlyph(B('A'), g));  // falls back on glyph 0
    EXPECT_EQ(g, font.GetGlyph(0));
    // Two codes for one glyph: the lower one is the glyph's code.
    e->SetDifference('A', GBuffer("A"));
    e->SetDifference(200, GBuffer("A"));
    GSmallByteString code;
    ASSERT_TRUE(e->GlyphIndexToCode(a, code));
    EXPECT_EQ(code, B('A'));
    e->RemoveDifference('A');
    ASSERT_TRUE(e->GlyphIndexToCode(a, code));  // caches dropped with the change
    EXPECT_EQ(code, B('A'));
    EXPECT_EQ(e->GetGlyphStatus(B('A')), 0);

    GFGlyph byByte = e->GetGlyphForByte('A');
    EXPECT_EQ(byByte, font.GetGlyph(a));
    EXPECT_EQ(e->GetGlyphForByte('A'), byByte);
    EXPECT_EQ(e->GetGlyphByName(GBuffer("A")), byByte);
    EXPECT_THROW(e->GetGlyphByName(GBuffer("no-such-glyph")), GFException);
    double adv[2];
    e->GetAdvance(B('A'), adv);
    EXPECT_GT(adv[0], 500);
    EXPECT_EQ(adv[1], 0);

    // Replacement code: "question" under WinAnsi.
    GSmallByteString rep;
    ASSERT_TRUE(e->GetReplacementCode(rep));
    EXPECT_EQ(rep, B('?'));

    // Unicode and back, and the conversion from UTF-8 with a replacement.
    GBuffer u;
    EXPECT_TRUE(e->CodeToUnicodeText(B(0x80), u));  // Euro in WinAnsi
    ASSERT_EQ(u.GetUnitCount(), 1);
    EXPECT_EQ(u.GetUnit(0), 0x20AC);
    GSmallByteString back;
    EXPECT_TRUE(e->UnicodeToCode(0x20AC, back));
    EXPECT_EQ(back, B(0x80));
    GBuffer out;
    EXPECT_EQ(e->ConvertFrom(GBuffer("A\xE2\x82\xAC\xE4\xB8\x80"), GUTF8Encoding::GetInstance(), out),
              kGConvertReplaced);
    EXPECT_EQ(Hex(out), "C8803F");  // the difference at 200 names A, found before the base
    EXPECT_EQ(e->ConvertFrom(GBuffer("same"), e.e, out), kGConvertOK);
    EXPECT_EQ(out, GBuffer("same"));

    EXPECT_EQ(e->GetSpaceStatus(B(' ')), 2);
    EXPECT_EQ(e->GetSpaceStatus(B(0xA0)), 2);
    EXPECT_EQ(e->GetSpaceStatus(B('x')), 0);
    e->SetDifference(1, GBuffer("no-such-glyph"));
    EXPECT_EQ(e->GetSpaceStatus(B(1)), 1);  // converts only with a replacement

    // Glyph access locked: the glyph getters refuse.
    font.GetFontImp()->SetGlyphAccessRestricted(true);
    EXPECT_THROW(e->GetGlyphForByte('B'), GFException);
    font.GetFontImp()->SetGlyphAccessRestricted(false);
}

TEST(GFEncodingSimple, ConversionsBetweenSimpleEncodings)
{
    if (!GFTestExists(kNimbus))
        GTEST_SKIP() << "URW fonts missing";
    GFFont font(GFTestPath(kNimbus));
    Enc std_, win;
    std_->SetFont(font);
    std_->SetBaseEncodingName(GBuffer("StandardEncoding"));
    win->SetFont(font);
    // StandardEncoding 0xE1 is AE, WinAnsi 0xC6; 0x27 quoteright -> 0x92.
    GBuffer out;
    EXPECT_EQ(win->ConvertFrom(GBuffer("\xE1\x27Z"), std_.e, out), kGConvertOK);
    EXPECT_EQ(out, GBuffer("\xC6\x92Z"));
    // A shared font, a name this encoding lacks, and no "question" or
    // ".notdef" code: the conversion fails.
    Enc bare;
    bare->SetFont(font);
    bare->SetBaseEncodingName(GBuffer("NoEncoding"));
    bare->SetDifference('a', GBuffer("a"));
    EXPECT_EQ(bare->ConvertFrom(GBuffer("ab"), win.e, out), kGConvertFailed);
    EXPECT_EQ(out, GBuffer("a"));
    bare->SetDifference(0, GBuffer(".notdef"));
    EXPECT_EQ(bare->ConvertFrom(GBuffer("ab"), win.e, out), kGConvertReplaced);
    EXPECT_EQ(out, GBuffer("a\x00", 2));

    // Clones share the font and copy the settings.
    GFEncoding* c = std_->Clone();
    EXPECT_EQ(c->count, 1);
    EXPECT_EQ(static_cast<GFEncodingSimple*>(c)->GetBaseEncodingName(), GBuffer("StandardEncoding"));
    int32_t g1 = -1, g2 = -1;
    EXPECT_TRUE(c->CodeToGlyphIndex(B(0xE1), g1));
    EXPECT_TRUE(std_->CodeToGlyphIndex(B(0xE1), g2));
    EXPECT_EQ(g1, g2);
    GRefCount::Release(c);
}

// A glyph delegate selects glyphs; the encoding keeps its names for text.
TEST(GFEncodingSimple, GlyphDelegate)
{
    if (!GFTestExists(kNimbus))
        GTEST_SKIP() << "URW fonts missing";
    GFFont font(GFTestPath(kNimbus));
    Enc e;
    e->SetFont(font);
    auto* d = new GFEncodingSimple;
    d->SetBaseEncodingName(GBuffer("BuiltInEncoding"));
    e->SetGlyphDelegate(d);
    ASSERT_TRUE(d->HasFont());
    int32_t viaDelegate = -1, direct = -1;
    EXPECT_TRUE(e->CodeToGlyphIndex(B(0x27), viaDelegate));  // quoteright in the font's own encoding
    EXPECT_TRUE(d->CodeToGlyphIndex(B(0x27), direct));
    EXPECT_EQ(viaDelegate, direct);
    GBuffer name;
    EXPECT_TRUE(e->ByteToGlyphName(0x27, name));
    EXPECT_EQ(name, GBuffer("quotesingle"));  // WinAnsi's name for the text
    e->ClearFont();
    EXPECT_FALSE(d->HasFont());
    e->Reset();
    EXPECT_EQ(e->GetGlyphDelegate(), nullptr);
}
