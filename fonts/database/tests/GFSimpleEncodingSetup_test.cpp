// Simple encoding set-up and the ToUnicode CMap of an encoding: the glyph-name
// layout checked against FreeType's glyph names, the TrueType cmap kind against
// fontTools, the PDF encoding rules as a table.
#include "fontdb/GFSimpleEncodingSetup.h"
#include "fontdb/GFToUnicodeCMap.h"

#include "../../formats/tests/GFTestFonts.h"

#include <set>

namespace {
// Holds one counted reference for its lifetime: the constructor takes it and the destructor gives
// it back. Pass it by reference, because a copy would release the same reference again.
struct Enc {
    GFEncodingSimple* e;
    Enc() : e(new GFEncodingSimple) { e->AddRef(); }
    ~Enc() { GRefCount::Release(e); }
    GFEncodingSimple* operator->() const { return e; }
    GFEncodingSimple& operator*() const { return *e; }
};
// Takes the length from the buffer, so the bytes need no terminating zero.
std::string S(const GBuffer& b) { return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength())); }
const std::string kNimbus = kUrwType1 + "/NimbusSans-Regular.t1";
}  // namespace

TEST(GFBuildToUnicodeCMap, SimpleEncoding)
{
    Enc e;
    // With this base no code has a glyph name of its own, so only the differences set below can
    // convert.
    e->SetBaseEncodingName(GBuffer("NoEncoding"));
    EXPECT_FALSE(GFBuildToUnicodeCMap(*e));  // nothing converts: nothing installed
    EXPECT_FALSE(e->HasToUnicodeCMap());
    // The failed build above left no CMap behind, which is why the next build can start afresh
    // with these names.
    e->SetDifference(65, GBuffer("A"));
    e->SetDifference(66, GBuffer("B"));
    e->SetDifference(67, GBuffer("no-such-glyph"));  // converts only with a replacement
    ASSERT_TRUE(GFBuildToUnicodeCMap(*e));
    GFCMapUnicode map;
    ASSERT_TRUE(e->GetUnicodeCMap(map));
    GBuffer u;
    ASSERT_TRUE(map.CodeToUnicodeText(GFByteCode(66), u));
    ASSERT_EQ(u.GetUnitCount(), 1);
    EXPECT_EQ(u.GetUnit(0), 'B');
    EXPECT_FALSE(map.CodeToUnicodeText(GFByteCode(67), u));
    // Already has one: unchanged.
    ASSERT_TRUE(GFBuildToUnicodeCMap(*e));
    // Fetched a second time and compared with the first map, because the true result of the
    // repeated call does not tell whether the CMap was rebuilt.
    GFCMapUnicode again;
    e->GetUnicodeCMap(again);
    EXPECT_TRUE(again == map);
}

// Every glyph name of a URW font lands on a code when they fit; the glyph a code
// selects is the one FreeType names so.
TEST(GFSetupSimpleEncoding, GlyphNameLayoutMatchesFreeType)
{
    if (!GFTestExists(kNimbus))
        GTEST_SKIP();
    GFPeerLibrary peer;
    // The three fonts have different glyph sets: Latin text, dingbats and symbols. A missing one
    // is passed over without ending the test.
    for (const std::string& path : {kNimbus, kUrwType1 + "/D050000L.t1", kUrwType1 + "/StandardSymbolsPS.t1"}) {
        if (!GFTestExists(path))
            continue;
        GFFont font(GFTestPath(path));
        FT_Face face = peer.Open(path);
        ASSERT_NE(face, nullptr);
        Enc e;
        GFSetupSimpleEncoding(font, true, GString(""), *e);
        std::set<std::string> named;
        for (int c = 0; c < 256; ++c) {
            GBuffer name;
            if (!e->MapCodeToGlyphName(GFByteCode(c), name))
                continue;
            int32_t gid = -1;
            // FreeType returns 0 both for an unknown name and for .notdef, which is glyph 0. Zero
            // therefore counts as unknown only when the name is something else.
            FT_UInt ft = FT_Get_Name_Index(face, S(name).c_str());
            if (ft == 0 && S(name) != ".notdef") {
                // A code may carry a name the font lacks. It must then fail to give a glyph, not
                // fall back to glyph 0.
                EXPECT_FALSE(e->CodeToGlyphIndex(GFByteCode(c), gid)) << path << " " << S(name);
                continue;
            }
            ASSERT_TRUE(e->CodeToGlyphIndex(GFByteCode(c), gid)) << path << " " << c << " " << S(name);
            EXPECT_EQ(gid, int32_t(ft)) << path << " " << S(name);
            // Collects the names that reached the right glyph. Being a set, it counts a name once
            // even if several codes carry it.
            named.insert(S(name));
        }
        GBuffer zero;
        e->MapCodeToGlyphName(GFByteCode(0), zero);
        EXPECT_EQ(S(zero), ".notdef") << path;
        int names = 0;
        bool missing = false;
        for (FT_Long g = 0; g < face->num_glyphs; ++g) {
            // FreeType cuts a name that is too long for the buffer and ends it with a zero.
            char n[64] = {};
            FT_Get_Glyph_Name(face, FT_UInt(g), n, sizeof n);
            ++names;
            missing = missing || !named.count(n);
        }
        // Up to 256 glyphs can each have a code, so no name may be missing. A larger font cannot
        // fit; there at least 250 distinct names are required, which leaves room for six codes
        // that have no name, repeat one or name an absent glyph.
        if (names <= 256) {
            EXPECT_FALSE(missing) << path;
        } else {
            EXPECT_GE(named.size(), 250u) << path;
        }
        FT_Done_Face(face);
    }
}

// The cmap kind against fontTools's subtables, and the base each kind gives.
TEST(GFSetupSimpleEncoding, TrueTypeBase)
{
    const std::string sans = kDejaVu + "/DejaVuSans.ttf";
    if (!GFTestExists(sans))
        GTEST_SKIP();
    // Prints 0 when the font has neither a (3, 0) nor a (1, 0) subtable, 1 when it has one of them
    // beside a Unicode subtable, and 2 when it has one without any Unicode subtable.
    std::string out = GFTestRunPython("from fontTools.ttLib import TTFont\n"
                                      "t = TTFont('" + sans + "')['cmap'].tables\n"
                                      "o = any((s.platformID, s.platEncID) in ((3, 0), (1, 0)) for s in t)\n"
                                      "u = any(s.platformID == 0 or (s.platformID, s.platEncID) in ((3, 1), (3, 10)) for s in t)\n"
                                      "print(0 if not o else (1 if u else 2))\n");
    // Empty output would make std::stoi throw below, so the test stops here with a plain failure.
    ASSERT_FALSE(out.empty());
    GFFont font(GFTestPath(sans));
    int32_t kind = GFGetCMapKind(font);
    EXPECT_EQ(kind, std::stoi(out));
    Enc e;
    GFSetupSimpleEncoding(font, true, GString(""), *e);
    // The expected base follows the kind found at run time, so the test does not depend on which
    // subtables the installed font carries.
    if (kind == 0) {
        EXPECT_NE(S(e->GetBaseEncodingName()), "BuiltInEncoding");
    } else {
        EXPECT_EQ(S(e->GetBaseEncodingName()), "BuiltInEncoding");
    }
    EXPECT_FALSE(e->HasDifferences());
    // WinAnsi and Mac Roman: a sample Mac Roman holds better selects it; equal
    // counts keep WinAnsi.
    GBuffer mac;
    // Mac Roman holds both characters of this sample and WinAnsi only the letter, so the counts
    // should be 2 against 1.
    mac.AppendUnit(0xFB01);  // fi ligature: Mac Roman only
    mac.AppendUnit('a');
    EXPECT_GT(GFCountEncodableChars(mac, GMacRomanEncoding::GetInstance()),
              GFCountEncodableChars(mac, GWinAnsiEncoding::GetInstance()));
    GBuffer sample;
    // An empty sample is replaced by a generated one of 40 to 70 units.
    GFMakeSampleText(GString(""), font, sample);
    EXPECT_GE(sample.GetUnitCount(), 40);
    EXPECT_LE(sample.GetUnitCount(), 70);
    // Sixty units already lie within that range, so the length must come back unchanged.
    std::string sixty(60, 'x');
    GFMakeSampleText(GString(sixty.c_str()), font, sample);
    EXPECT_EQ(sample.GetUnitCount(), 60);
}

TEST(GFSetupSimpleEncoding, PDFRules)
{
    // The first five fields are input, the last three the expected result. One difference changes
    // much: a symbolic TrueType font with no base gives BuiltInEncoding and mode 2, but with a
    // difference it gives WinAnsiEncoding, a delegate and mode 0. The Type 1 rows all expect mode
    // 2, and a non-symbolic one that names StandardEncoding expects BuiltInEncoding, while one
    // that names nothing expects StandardEncoding.
    struct Row {
        bool trueType, symbolic, nonsymbolic;
        const char* base;
        bool differences;
        const char* wantBase;
        const char* wantDelegateBase;  // nullptr: no delegate
        int mode;
    } rows[] = {
        {true, false, true, "MacExpertEncoding", false, "NoEncoding", nullptr, 0},
        {true, false, true, "", false, "StandardEncoding", nullptr, 0},
        {true, false, true, "Foo", false, "StandardEncoding", nullptr, 0},
        {true, false, true, "WinAnsiEncoding", false, "WinAnsiEncoding", nullptr, 0},
        {true, true, false, "", false, "BuiltInEncoding", nullptr, 2},
        {true, true, false, "WinAnsiEncoding", false, "WinAnsiEncoding", nullptr, 0},
        {true, true, false, "StandardEncoding", false, "BuiltInEncoding", nullptr, 2},
        {true, true, false, "", true, "WinAnsiEncoding", "WinAnsiEncoding", 0},
        {false, false, true, "StandardEncoding", false, "BuiltInEncoding", nullptr, 2},
        {false, false, true, "", false, "StandardEncoding", nullptr, 2},
        {false, true, false, "", false, "BuiltInEncoding", nullptr, 2},
        {false, false, true, "MacExpertEncoding", false, "MacExpertEncoding", nullptr, 2},
    };
    for (const Row& r : rows) {
        // A new encoding for each row, so no base, delegate or mode carries over from the row
        // before.
        Enc e;
        // Stays empty unless the row asks for differences; then code 65, normally A, is renamed to
        // B.
        std::map<uint8_t, GBuffer> d;
        if (r.differences)
            d[65] = GBuffer("B");
        GFSetupPDFSimpleEncodingByName(GString("Arial"), r.trueType, r.symbolic, r.nonsymbolic, false, GBuffer(r.base),
                                       d, GFCMapUnicode(), *e);
        std::string tag = std::string(r.trueType ? "TT " : "T1 ") + r.base + (r.symbolic ? " sym" : "");
        EXPECT_EQ(S(e->GetBaseEncodingName()), r.wantBase) << tag;
        // The cast is not checked at run time: it relies on the delegate being a simple encoding.
        // A null delegate stays null and is tested before use.
        auto* del = static_cast<GFEncodingSimple*>(e->GetGlyphDelegate());
        if (r.wantDelegateBase) {
            ASSERT_NE(del, nullptr) << tag;
            EXPECT_EQ(S(del->GetBaseEncodingName()), r.wantDelegateBase) << tag;
        } else {
            EXPECT_EQ(del, nullptr) << tag;
        }
        EXPECT_EQ(e->GetLookupMode(), r.mode) << tag;
    }
    // An embedded TrueType Symbol font: mode 1 when not symbolic.
    Enc e;
    // The flags and base are those of the fourth row, which expects mode 0. Only the font name and
    // the embedded flag differ, and they turn the mode to 1.
    GFSetupPDFSimpleEncodingByName(GString("Symbol"), true, false, true, true, GBuffer("WinAnsiEncoding"), {},
                                   GFCMapUnicode(), *e);
    EXPECT_EQ(e->GetLookupMode(), 1);
}

// A composite encoding of the Adobe-Identity collection over a TrueType font:
// the CMap built from its two-byte codes gives the font's own Unicode values.
TEST(GFBuildToUnicodeCMap, CompositeIdentityOverTrueType)
{
    const std::string cmapPath = kPopplerCMaps + "/Identity-H";
    if (!GFTestExists(cmapPath) || !GFTestExists(kIpaGothic))
        GTEST_SKIP();
    GFFont font(GFTestPath(kIpaGothic));
    // Held by a raw pointer, so the AddRef below is paired with the Release at the end of the
    // test.
    GFEncodingComposite* e = new GFEncodingComposite;
    e->AddRef();
    // The CMap, collection and font must all be set before the build. No CID-to-Unicode CMap is
    // supplied, so the Unicode values have to come from the font.
    e->SetCMap(GFCMapCID(GFTestPath(cmapPath)));
    e->SetCollection("Adobe", "Identity", 0);
    e->SetFont(font);
    ASSERT_TRUE(GFBuildToUnicodeCMap(*e));
    GFPeerLibrary peer;
    FT_Face face = peer.Open(kIpaGothic);
    ASSERT_NE(face, nullptr);
    // A Latin letter, a hiragana and a kanji, so that the check covers more than one script.
    for (unsigned u : {0x41u, 0x3042u, 0x65E5u}) {
        FT_UInt g = FT_Get_Char_Index(face, u);
        GFCMapUnicode map;
        ASSERT_TRUE(e->GetUnicodeCMap(map));
        GBuffer text;
        // Identity-H turns a two-byte code into the CID of the same number, and here the CID is
        // the glyph index. FreeType's index for a character is therefore also the code that must
        // map back to it.
        ASSERT_TRUE(map.CodeToUnicodeText(GSmallByteString::FromUInt16(int(g)), text)) << g;
        ASSERT_EQ(text.GetUnitCount(), 1);
        EXPECT_EQ(text.GetUnit(0), u);
    }
    FT_Done_Face(face);
    GRefCount::Release(e);
}
