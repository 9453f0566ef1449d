// Font object rules that the peer comparison does not reach: Unicode tables,
// lookups, the stem estimate, built-in encodings, glyph stand-ins and the cache.
#include "fontformats/GFLimits.h"
#include "foundation/GNumeric.h"

#include "GFTestFonts.h"

namespace {
const std::string kSans = kDejaVu + "/DejaVuSans.ttf";
// The code takes two bytes within the BMP and four above it, so 'A' becomes 00 41 and 0x1D400
// becomes 00 01 D4 00. Lookups depend on the byte length as well as the value.
GSmallByteString U(uint32_t c) { return GSmallByteString(c, c < 0x10000 ? 2 : 4); }
}  // namespace

TEST(GFFontImp, PreferUnicodeRule)
{
    // Each row asks whether candidate should take the place of present. U+2126 wins over U+03A9
    // whichever comes first, although its code is higher. An ordinary character wins over a
    // private-use one, so 0x0041 replaces 0xE001 and not the reverse. Otherwise the lower code
    // wins, also between two private-use codes: 0xE001 replaces 0xE002, while 0x10FFFD leaves
    // 0xF0000 in place.
    struct Row {
        uint32_t present, candidate;
        bool replaces;
    } rows[] = {
        {0x03A9, 0x2126, true}, {0x2126, 0x03A9, false}, {0xE001, 0x0041, true}, {0x0041, 0xE001, false},
        {0x0042, 0x0041, true}, {0x0041, 0x0042, false}, {0xE002, 0xE001, true}, {0xF0000, 0x10FFFD, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GFFontImp::PreferUnicode(r.present, r.candidate), r.replaces) << r.present << " " << r.candidate;
}

TEST(GFFontImp, UnicodeLookupsAndNames)
{
    GFFont f(GFTestPath(kSans));
    int32_t a = -1;
    // The index found here feeds the reverse lookups below, so character, glyph and name must
    // agree in both directions.
    ASSERT_TRUE(f.GetGlyphIndexByUnicode(U('A'), 0, a));
    GSmallByteString u;
    ASSERT_TRUE(f.GetGlyphUnicode(a, 0, u));
    EXPECT_EQ(u.ToUInt(), uint32_t('A'));
    GBuffer name;
    ASSERT_TRUE(f.GetGlyphName(a, 0, name));
    EXPECT_EQ(name, GBuffer("A"));
    int32_t byName = -1;
    EXPECT_TRUE(f.GetGlyphIndexByName(GBuffer("A"), 0, byName));
    EXPECT_EQ(byName, a);
    EXPECT_TRUE(f.HasGlyphNamed(GBuffer(".notdef")));
    EXPECT_FALSE(f.HasGlyphNamed(GBuffer("no-such-glyph-name")));
    EXPECT_TRUE(f.HasGlyphName(GBuffer(".notdef")));
    EXPECT_FALSE(f.HasGlyphName(GBuffer("no-such-glyph-name")));
    // The value 0x41 was found above as a two-byte code, so only the length of three can make this
    // lookup fail.
    EXPECT_FALSE(f.GetGlyphIndexByUnicode(GSmallByteString(0x41, 3), 0, a));
    // A character beyond the BMP answers in four bytes.
    ASSERT_TRUE(GFTestExists(kDejaVu + "/DejaVuMathTeXGyre.ttf"))
        << "installed by fonts-dejavu-extra (scripts/setup-deps)";
    GFFont math(GFTestPath(kDejaVu + "/DejaVuMathTeXGyre.ttf"));
    int32_t g = -1;
    ASSERT_TRUE(math.GetGlyphIndexByUnicode(U(0x1D400), 0, g));
    ASSERT_TRUE(math.GetGlyphUnicode(g, 0, u));
    // The length is checked apart from the value because u held a two-byte answer before this
    // call.
    EXPECT_EQ(u.GetLength(), 4);
    EXPECT_EQ(u.ToUInt(), 0x1D400u);
}

TEST(GFFontImp, GlyphRangeStandInsAndBoundedCache)
{
    GFFont f(GFTestPath(kSans));
    int32_t n = f.GetGlyphCount();
    // Valid indexes run from 0 to n - 1, so n and -1 are the nearest values outside the range on
    // either side.
    EXPECT_EQ(GFTestCode([&] { f.GetGlyph(n); }), 700050);
    EXPECT_EQ(GFTestCode([&] { f.GetGlyph(-1); }), 700050);
    // In this font glyph 3 is the space: it draws nothing, yet it must still give a usable box and
    // a positive advance width.
    GFGlyph space = f.GetGlyph(3);
    EXPECT_TRUE(space.GetOutline().IsEmpty());
    EXPECT_EQ(space.GetBoundingBox().x1, 0);
    EXPECT_GT(space.GetWidth(), 0);
    // The cache of a font with more glyphs than its bound starts again when full;
    // glyphs handed out stay valid.
    GFFont big(GFTestPath(kIpaGothic));
    // With fewer glyphs than the bound, the loop below would never fill the cache and would prove
    // nothing.
    ASSERT_GT(big.GetGlyphCount(), GFLimits::kMaxCachedGlyphs);
    // Taken before the loop and held through it, so the cache starts again while this handle is
    // still in use.
    GFGlyph first = big.GetGlyph(36);
    for (int32_t i = 0; i < big.GetGlyphCount(); ++i) {
        big.GetGlyph(i);
        // Checked after each fetch rather than once at the end, since a cache that has just
        // started again would hide an earlier overshoot.
        ASSERT_LE(big.GetFontImp()->GetCachedGlyphCount(), GFLimits::kMaxCachedGlyphs);
    }
    EXPECT_TRUE(first.IsValid());
    EXPECT_GT(first.GetWidth(), 0);
    // A default-constructed glyph reports 700010 when its width is asked for, while IsValid
    // answers without an error.
    EXPECT_EQ(GFTestCode([] { GFGlyph().GetWidth(); }), 700010);
    EXPECT_FALSE(GFGlyph().IsValid());
}

TEST(GFFontImp, StemsItalicAndBuiltInEncodings)
{
    GFFont sans(GFTestPath(kSans));
    double stem = sans.GetStemV();
    // The stem is in thousandths of the em, and a band is enough here because the value is an
    // estimate; exact figures are checked on a built font further down.
    EXPECT_GT(stem, 50);
    EXPECT_LT(stem, 150);
    GFFontType1 t1(GFTestPath(kUrwType1 + "/NimbusSans-Italic.t1"));
    // Italic angles count counterclockwise from the vertical, so a font leaning right has a
    // negative one.
    EXPECT_LT(t1.GetItalicAngle(), -5);
    EXPECT_GT(t1.GetStemV(), 0);
    GFGlyphIndexArray enc;
    ASSERT_TRUE(t1.GetBuiltInEncoding(enc));
    // The array maps each one-byte code to a glyph index, so the entry at 65 is the glyph for 'A'.
    ASSERT_EQ(enc.GetCount(), 256);
    int32_t a = -1;
    t1.GetGlyphIndexByName(GBuffer("A"), 0, a);
    EXPECT_EQ(enc[65], a);
    // The Symbol font's own encoding puts alpha at 97.
    GFFontType1 sym(GFTestPath(kUrwType1 + "/StandardSymbolsPS.t1"));
    ASSERT_TRUE(sym.GetBuiltInEncoding(enc));
    int32_t alpha = -1;
    sym.GetGlyphIndexByName(GBuffer("alpha"), 0, alpha);
    // Code 97 is 'a' in ASCII-based encodings, so finding alpha there shows that the font's own
    // table was read.
    EXPECT_EQ(enc[97], alpha);
    // CFF stems come from the Private DICT.
    GFFontCFF otf(GFTestPath(kUrwOpenType + "/NimbusSans-Regular.otf"));
    EXPECT_GT(otf.GetStemV(), 0);
    EXPECT_GT(otf.GetStemH(), 0);
    // The collection is a temporary that is gone after this statement, so the font taken from it
    // must work without it.
    GFFontCFF noto(GFFontCollection(GFTestPath(kNotoSans)).GetFont(0));
    EXPECT_GT(noto.GetStemV(), 0);
}

TEST(GFFontImp, TrueTypeNamesVendorAndCMaps)
{
    GFFontTrueType sans(GFTestPath(kSans));
    GStringArray names;
    sans.GetNames(names);
    ASSERT_GE(names.GetCount(), 2);
    EXPECT_EQ(names[0].ToUTF8(), "DejaVuSans");
    GString notice;
    EXPECT_TRUE(sans.GetNotice(notice));
    EXPECT_EQ(sans.GetSymbolicKind(), 1);
    EXPECT_TRUE(sans.HasCharMap(3, 1));
    // The expected count comes from FreeType's own face, so the test holds no fixed number for
    // this font.
    EXPECT_EQ(sans.GetCMapSubtableCount(), int32_t(sans.GetFontImp()->GetFace()->num_charmaps));
    EXPECT_FALSE(sans.HasGlyphSubstitution(1));
    GString vendor("unchanged");
    GFFontOTFCFF urw(GFTestPath(kUrwOpenType + "/NimbusSans-Regular.otf"));
    urw.GetVendor(vendor);
    EXPECT_TRUE(urw.IsSerif() == false);
}

// The stem estimate counts a line as vertical by the foundation's tolerance comparison,
// so the process-wide relative switch reaches it: a stem edge 1 unit off vertical at
// x = 1901 (of 2048 units per em) is vertical with the switch on, and the estimate is
// the stem's width instead of the glyph's (made with fontTools' FontBuilder).
TEST(GFFontImp, StemEstimateUsesTheFoundationToleranceComparison)
{
    // The process id keeps test processes running side by side from sharing one file.
    const std::string path = std::string(QX_TEST_TMP_DIR) + "/stem_" + std::to_string(::getpid()) + ".ttf";
    // Deletes the file on every way out, including the early return of a failed ASSERT. It holds a
    // reference, so path must be declared first and outlive it.
    struct Remove {
        const std::string& path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{path};
    // The glyph has two contours: a stem from x = 1700 to 1901 and a triangle from 0 to 100. The
    // triangle has no vertical edge; it only widens the glyph to 1901 units, so that stem width
    // (201) and glyph width differ.
    GFTestRunPython("from fontTools.fontBuilder import FontBuilder\n"
                    "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
                    "fb = FontBuilder(2048, isTTF=True)\n"
                    "fb.setupGlyphOrder(['.notdef', 'I'])\n"
                    "fb.setupCharacterMap({0x49: 'I'})\n"
                    "pen = TTGlyphPen(None)\n"
                    "pen.moveTo((1700, 0)); pen.lineTo((1900, 0)); pen.lineTo((1901, 1400));\n"
                    "pen.lineTo((1700, 1400)); pen.closePath()\n"
                    "pen.moveTo((0, 0)); pen.lineTo((50, 50)); pen.lineTo((100, 0)); pen.closePath()\n"
                    "i = pen.glyph()\n"
                    "pen = TTGlyphPen(None)\n"
                    "fb.setupGlyf({'.notdef': pen.glyph(), 'I': i})\n"
                    "fb.setupHorizontalMetrics({'.notdef': (1000, 0), 'I': (2000, 0)})\n"
                    "fb.setupHorizontalHeader(ascent=1800, descent=-400)\n"
                    "fb.setupNameTable({'familyName': 'StemProbe', 'styleName': 'Regular'})\n"
                    "fb.setupOS2()\n"
                    "fb.setupPost()\n"
                    "fb.save('" +
                    path + "')\n");
    ASSERT_TRUE(GFTestExists(path));
    // The switch is process-wide, so it is turned off again even when the test stops early;
    // otherwise later tests would run with it on.
    struct Relative {
        ~Relative() { GSetRelativeComparison(false); }
    } relative;
    {
        GFFont f(GFTestPath(path));
        // With the switch off the slanted edge is not vertical, and the result is the whole glyph:
        // 1901 units, about 928.2 thousandths of the em.
        EXPECT_NEAR(f.GetStemV(), 1901 * 1000.0 / 2048, 0.05);
    }
    GSetRelativeComparison(true);
    // A new font object is opened after the switch changes, so nothing worked out by the first one
    // can carry over.
    GFFont f(GFTestPath(path));
    // Now the stem counts: 1901 - 1700 = 201 units, about 98.1. One font unit is about 0.49 here,
    // so the 0.05 tolerance still tells 201 from 200.
    EXPECT_NEAR(f.GetStemV(), 201 * 1000.0 / 2048, 0.05);
}

// A character map that FreeType cannot select (a variation-sequence subtable) is not
// walked and so does not stand for its platform and encoding: the next map of the same
// pair is walked (OpenType and TrueType fonts made with fontTools' FontBuilder whose only
// map of characters follows such a subtable under the same pair).
TEST(GFFontImp, UnselectableMapDoesNotHideTheNextMapOfItsPair)
{
    for (const bool tt : {false, true}) {
        const std::string path =
            std::string(QX_TEST_TMP_DIR) + "/uvs_" + std::to_string(::getpid()) + (tt ? ".ttf" : ".otf");
        struct Remove {
            const std::string& path;
            ~Remove() { std::remove(path.c_str()); }
        } remove{path};
        // This fragment is placed in the middle of the script below and relies on its fb and names
        // being defined already.
        const std::string outlines =
            tt ? "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
                 "pen = TTGlyphPen(None)\n"
                 "pen.moveTo((0, 0)); pen.lineTo((0, 500)); pen.lineTo((400, 0)); pen.closePath()\n"
                 "g = pen.glyph()\n"
                 "fb.setupGlyf({n: g for n in names})\n"
               : "from fontTools.pens.t2CharStringPen import T2CharStringPen\n"
                 "pen = T2CharStringPen(500, None)\n"
                 "pen.moveTo((0, 0)); pen.lineTo((0, 500)); pen.lineTo((400, 0)); pen.closePath()\n"
                 "cs = pen.getCharString()\n"
                 "fb.setupCFF('UvsFirst', {'FullName': 'UvsFirst'}, {n: cs for n in names}, {})\n";
        // The script replaces the subtable list, dropping the map for 'A' and leaving the format
        // 14 subtable followed by a format 4 map of 'B' to g2. It then reopens the saved file and
        // prints platform, encoding and format of each subtable.
        const std::string out =
            GFTestRunPython(std::string("from fontTools.fontBuilder import FontBuilder\n"
                                        "from fontTools.ttLib.tables._c_m_a_p import CmapSubtable\n"
                                        "names = ['.notdef', 'g1', 'g2']\n"
                                        "fb = FontBuilder(1000, isTTF=") +
                            (tt ? "True" : "False") +
                            ")\n"
                            "fb.setupGlyphOrder(names)\n"
                            "fb.setupCharacterMap({0x41: 'g1'}, uvs=[(0x41, 0xFE00, 'g2')])\n" +
                            outlines +
                            "fb.setupHorizontalMetrics({n: (500, 0) for n in names})\n"
                            "fb.setupHorizontalHeader(ascent=800, descent=-200)\n"
                            "fb.setupNameTable({'familyName': 'UvsFirst', 'styleName': 'Regular'})\n"
                            "fb.setupOS2()\n"
                            "fb.setupPost()\n"
                            "t = fb.font['cmap']\n"
                            "uvs = [s for s in t.tables if s.format == 14][0]\n"
                            "f4 = CmapSubtable.newSubtable(4)\n"
                            "f4.platformID, f4.platEncID, f4.language = 0, 5, 1\n"
                            "f4.cmap = {0x42: 'g2'}\n"
                            "t.tables = [uvs, f4]\n"
                            "fb.save('" +
                            path +
                            "')\n"
                            "from fontTools.ttLib import TTFont\n"
                            "print(' '.join('%d.%d.%d' % (s.platformID, s.platEncID, s.format) for s in TTFont('" +
                            path + "')['cmap'].tables))\n");
        // Confirms the order as stored in the file. Were the format 4 map first, the lookups would
        // succeed without passing the variation subtable.
        ASSERT_EQ(out, "0.5.14 0.5.4\n") << tt;
        GFFont f(GFTestPath(path));
        int32_t g = -1;
        ASSERT_TRUE(f.GetGlyphIndexByUnicode(U('B'), 0, g)) << tt;
        // The glyph order is .notdef, g1, g2, so g2 has index 2.
        EXPECT_EQ(g, 2);
        GSmallByteString u;
        // The reverse lookup must reach the same second map, as no other one names a character for
        // glyph 2.
        ASSERT_TRUE(f.GetGlyphUnicode(2, 0, u)) << tt;
        EXPECT_EQ(u.ToUInt(), uint32_t('B'));
    }
}
