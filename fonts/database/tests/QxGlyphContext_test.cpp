// The glyph engine over the URW fonts: names split and resolved into plain and variant codes,
// accented composites whose components and offsets are compared with the composite lines of
// the metric-compatible core-font AFM files, widths against the URW AFM files, the figure,
// small-capital, accent-spacing and vertical variants, and the engine's rounding.
#include "fontdb/QxGlyphContext.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"

#include "../../formats/tests/GFTestFonts.h"

namespace fs = std::filesystem;

namespace {

const char* const kUrw = "/usr/share/fonts/type1/urw-base35/";
const char* const kCoreAfm = "/usr/share/matplotlib/mpl-data/fonts/afm/";

struct Composite {
    std::string base, accent;
    int dx = 0, dy = 0;
};
struct Metrics {
    std::map<std::string, int> widths;
    std::map<std::string, Composite> composites;
};
Metrics ReadMetrics(const std::string& path)
{
    Metrics m;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        int code = 0, wx = 0;
        char name[128], base[64], accent[64];
        Composite c;
        if (std::sscanf(line.c_str(), "C %d ; WX %d ; N %127s", &code, &wx, name) == 3)
            m.widths[name] = wx;
        else if (std::sscanf(line.c_str(), "CC %127s 2 ; PCC %63s 0 0 ; PCC %63s %d %d ;", name, base, accent, &c.dx,
                             &c.dy) == 5) {
            c.base = base;
            c.accent = accent;
            m.composites[name] = c;
        }
    }
    return m;
}

class QxGlyphContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::string(QX_TEST_TMP_DIR) + "/qxglyph_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(root_);
        fs::create_directories(root_ + "central");
        ::setenv("QX_DATA_FONTS", (root_ + "central/").c_str(), 1);
        fontdb_setSystemFonts(0);
        fontdb_init();
        central_ = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
        context_ = QxGlyphContext::Create();
    }
    void TearDown() override
    {
        QxGlyphContext::Destroy(context_);
        while (fontdb_useCount() > 0)
            fontdb_exit();
        ::unsetenv("QX_DATA_FONTS");
    }
    // The glyph-access number of a URW font registered in the central folder.
    int32_t Font(const std::string& stem)
    {
        const std::string to = central_->Folder() + stem + ".t1";
        if (!fs::exists(to))
            fs::create_symlink(std::string(kUrw) + stem + ".t1", to);
        FontEntry* e = addFontFromPaths(central_, to, "", false, -1);
        if (!e)
            return 0;
        const std::string ps = e->postScriptName;
        e->Release();
        return fontdb_findFontPS(ps.c_str(), nullptr, 0);
    }
    // The glyph-access number of a font file registered in the central folder under its name,
    // with the font's own encoding.
    int32_t FontFile(const std::string& path)
    {
        const std::string to = central_->Folder() + fs::path(path).filename().string();
        if (!fs::exists(to))
            fs::create_symlink(path, to);
        FontEntry* e = addFontFromPaths(central_, to, "", false, -1);
        if (!e)
            return 0;
        FontMapping* m = FontMappingTable::Get(e, 0, "");
        e->Release();
        return m ? m->baseNumber | 1 : 0;
    }
    // The components font n gives the character that the glyph name composes into (its code
    // through the glyph context, -1 when the name does not compose), with the advance.
    struct Pieces {
        int32_t code = -1;
        std::vector<GlyphComponent> parts;
        double advance = 0;
    };
    Pieces PiecesOf(int32_t n, const std::string& name)
    {
        Pieces p;
        p.code = composeGlyphName(context_, name);
        if (p.code != -1)
            fontdb_getGlyphComponents(n, static_cast<uint32_t>(p.code), &p.parts, &p.advance);
        return p;
    }
    std::string root_;
    FontDirDatabase* central_ = nullptr;
    QxGlyphContext* context_ = nullptr;
};

TEST(QxGlyphNames, SplitsByTheBaseAndAccentTables)
{
    struct Case {
        const char* name;
        const char* base;
        const char* accent;
    } cases[] = {
        {"Aacute", "A", "Acute"},
        {"aacute", "a", "acute"},
        {"Adieresisacute", "A", "Dieresisacute"},  // the longer accent stands first
        {"idieresis", "i", "dieresis"},
        {"Scedilla", "S", "Cedilla"},
        {"AEacute", "AE", "Acute"},
        {"dslashcaron", "dslash", "caron"},
        {"Asmallacute", "Asmall", "acute"},  // "small" right after the first letter keeps the accent lower
        {"xyz", "xyz", ""},                  // no base leads to a full match
        {"Qu", "Qu", ""},
        {"1abc", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string base, accent;
        splitGlyphName(c.name, &base, &accent);
        EXPECT_EQ(base, c.base) << c.name;
        EXPECT_EQ(accent, c.accent) << c.name;
    }
    std::string base, accent;
    splitGlyphName("a" + std::string(300, 'x'), &base, &accent);
    EXPECT_LE(base.size(), 159u);
    EXPECT_TRUE(isAccentBelow("Ogonek"));
    EXPECT_TRUE(isAccentBelow("cedilla"));
    EXPECT_FALSE(isAccentBelow("acute"));
}

TEST(QxGlyphNames, RoundDivRoundsAsTheEngineDoes)
{
    const int64_t cases[][3] = {{1500, 1000, 1}, {1501, 1000, 2},      {-1499, 1000, -2},   {-1498, 1000, -1},
                                {0, 1000, 0},    {510 * 54, 1000, 28}, {500 * 54, 1000, 27}};
    for (const auto& c : cases)
        EXPECT_EQ(roundDiv(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
    EXPECT_EQ(roundDiv(5, 0), 0);  // no division by zero
}

// Every composite line of the core AFM files whose base and accent the URW font has: the name
// composed from them gives the two components, and the accent's horizontal offset is the
// AFM's, for the accents the files centre over the advance.
TEST_F(QxGlyphContextTest, CompositesMatchTheAfmCompositeLines)
{
    const std::pair<const char*, const char*> fonts[] = {{"NimbusSans-Regular", "phvr8a"},
                                                         {"NimbusSans-Bold", "phvb8a"},
                                                         {"NimbusRoman-Regular", "ptmr8a"},
                                                         {"NimbusMonoPS-Regular", "pcrr8a"}};
    for (const auto& [stem, core] : fonts) {
        const int32_t n = Font(stem);
        ASSERT_EQ(n & 3, 1) << stem;
        ASSERT_NE(context_->SelectFont(n), nullptr) << stem;
        const Metrics urw = ReadMetrics(std::string(kUrw) + stem + ".afm");
        const Metrics afm = ReadMetrics(std::string(kCoreAfm) + core + ".afm");
        ASSERT_GT(afm.composites.size(), 50u);
        int compared = 0, agreed = 0;
        // The sans-serif files centre these accents by advance; the others place some by eye.
        const bool helvetica = std::string(core).rfind("phv", 0) == 0;
        for (const auto& [name, cc] : afm.composites) {
            const int32_t code = composeGlyphName(context_, name);
            const int32_t base = lookupGlyphName(context_, cc.base), accent = lookupGlyphName(context_, cc.accent);
            ASSERT_GE(base, 1) << stem << " " << cc.base;
            ASSERT_GE(accent, 0) << stem << " " << cc.accent;
            ASSERT_NE(code, -1) << stem << " " << name;
            const uint32_t u = static_cast<uint32_t>(code);
            EXPECT_EQ(u & 0xFFFF, static_cast<uint32_t>(base)) << name;
            EXPECT_EQ((u >> 16) & 0x7FF, static_cast<uint32_t>(accent)) << name;
            EXPECT_EQ((u & kCodeAccentAbove) != 0, !isAccentBelow(cc.accent)) << name;
            GlyphComposition comp;
            ASSERT_EQ(context_->GetComposition(u, &comp), 1) << name;
            EXPECT_EQ(comp.kind, 2);
            ASSERT_EQ(comp.count, 2) << name;
            EXPECT_EQ(comp.parts[0].code, base);
            EXPECT_EQ(comp.parts[1].code, accent);
            EXPECT_EQ(comp.width, urw.widths.at(cc.base)) << name;
            // The engine centres the accent's advance over the base's.
            const int centred = (urw.widths.at(cc.base) - urw.widths.at(cc.accent)) / 2;
            EXPECT_NEAR(comp.parts[1].dx, centred, 1) << name;
            ++compared;
            if (std::abs(comp.parts[1].dx - cc.dx) <= 1)
                ++agreed;
            const bool centredAccent =
                cc.accent == "acute" || cc.accent == "dieresis" || cc.accent == "grave" || cc.accent == "ring";
            if (helvetica && centredAccent && cc.base.size() == 1 && std::strchr("AEOUaeou", cc.base[0])) {
                EXPECT_NEAR(comp.parts[1].dx, cc.dx, 1) << stem << " " << name;
            }
            if (cc.dy == 0 && cc.base.size() == 1 && std::islower(static_cast<unsigned char>(cc.base[0]))) {
                EXPECT_EQ(comp.parts[1].dy, 0) << name;
            }
            // The outline is the base's followed by the moved accent.
            const QxGlyphOutline* whole = context_->GetOutline(u);
            ASSERT_NE(whole, nullptr) << name;
            const QxGlyphOutline copy = *whole;
            const QxGlyphOutline* baseOutline = context_->GetOutline(static_cast<uint32_t>(base) | kCodeDirect);
            ASSERT_NE(baseOutline, nullptr);
            const QxGlyphOutline baseCopy = *baseOutline;  // the next call reuses the result
            const QxGlyphOutline* b = &baseCopy;
            const int32_t baseValues = b->valueCount, baseLength = b->PathLength();
            EXPECT_LE(copy.left, b->left);
            const QxGlyphOutline* a = context_->GetOutline(static_cast<uint32_t>(accent) | kCodeDirect);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(copy.valueCount, baseValues + a->valueCount) << name;
            EXPECT_EQ(copy.PathLength(), baseLength + a->PathLength() - 1) << name;
            EXPECT_EQ(copy.path.back(), kPathGlyphEnd);
            if (a->valueCount > 0) {
                EXPECT_EQ(copy.right, std::max(b->right, a->right + comp.parts[1].dx)) << name;
            }
        }
        // Most composites of the core files centre the accent over the advance as the engine does.
        EXPECT_GT(compared, 50) << stem;
        std::printf("%s: %d of %d composite offsets as the AFM gives them\n", stem, agreed, compared);
        // Courier places several accents by eye; the proportional faces centre nearly all.
        if (std::string(core) != "pcrr8a") {
            EXPECT_GT(agreed * 10, compared * 9) << stem << " " << agreed << " of " << compared;
        }
    }
}

// Names resolved on NimbusSans: the font's own glyphs, composites of glyphs the font lacks,
// small capitals and tabular figures, and the names of those codes.
TEST_F(QxGlyphContextTest, ResolvesNamesIntoVariantCodes)
{
    const int32_t n = Font("NimbusSans-Regular");
    ASSERT_NE(context_->SelectFont(n), nullptr);
    const Metrics afm = ReadMetrics(std::string(kUrw) + "NimbusSans-Regular.afm");
    const int32_t A = lookupGlyphName(context_, "A"), Q = lookupGlyphName(context_, "Q");
    const int32_t acute = lookupGlyphName(context_, "acute"), cedilla = lookupGlyphName(context_, "cedilla");
    const int32_t seven = lookupGlyphName(context_, "seven");
    ASSERT_EQ(A, 65);
    ASSERT_GT(acute, 0);
    EXPECT_EQ(resolveGlyphName(context_, "Aacute"), lookupGlyphName(context_, "Aacute"));  // its own glyph
    EXPECT_EQ(lookupGlyphName(context_, "Qacute"), -1);
    const int32_t qacute = resolveGlyphName(context_, "Qacute");
    EXPECT_EQ(static_cast<uint32_t>(qacute),
              static_cast<uint32_t>(Q) | kCodeComposite | static_cast<uint32_t>(acute) << 16 | kCodeAccentAbove);
    EXPECT_EQ(static_cast<uint32_t>(resolveGlyphName(context_, "Qcedilla")),
              static_cast<uint32_t>(Q) | kCodeComposite | static_cast<uint32_t>(cedilla) << 16);
    // An i under an accent above takes the dotless form.
    const int32_t dotlessi = lookupGlyphName(context_, "dotlessi");
    ASSERT_GT(dotlessi, 0);
    std::string free;
    for (const char* cand : {"ihungarumlaut", "iring", "icaron", "ibreve", "idotaccent"})
        if (!afm.widths.count(cand)) {
            free = cand;
            break;
        }
    ASSERT_FALSE(free.empty());
    EXPECT_EQ(static_cast<uint32_t>(resolveGlyphName(context_, free)) & 0xFFFF, static_cast<uint32_t>(dotlessi))
        << free;
    // Small capitals: scaled from the capital, with or without accent.
    EXPECT_EQ(resolveGlyphName(context_, "asmall"), -1);
    const uint32_t asmall = static_cast<uint32_t>(resolveGlyphName(context_, "Asmall"));
    EXPECT_EQ(asmall, 65u | kCodeSmallCap | kCodeAccentAbove);
    const uint32_t aacutesmall = static_cast<uint32_t>(resolveGlyphName(context_, "Aacutesmall"));
    EXPECT_EQ(aacutesmall, 65u | kCodeSmallCap | kCodeAccentAbove | static_cast<uint32_t>(acute) << 16);
    EXPECT_EQ(resolveGlyphName(context_, "Xyzzysmall"), -1);
    EXPECT_EQ(context_->GetWidth(asmall), afm.widths.at("A") * 7500 / 10000);
    GlyphComposition comp;
    ASSERT_EQ(context_->GetComposition(aacutesmall, &comp), 1);
    EXPECT_EQ(comp.kind, 4);
    EXPECT_EQ(comp.count, 2);
    EXPECT_EQ(comp.parts[0].scaleX, 7500);
    EXPECT_EQ(comp.parts[1].code, acute);
    const QxGlyphOutline* scaled = context_->GetOutline(asmall);
    ASSERT_NE(scaled, nullptr);
    const int32_t scaledRight = scaled->right;
    const QxGlyphOutline* plainA = context_->GetOutline(65u | kCodeDirect);
    ASSERT_NE(plainA, nullptr);
    EXPECT_NEAR(scaledRight, plainA->right * 3 / 4, 1);
    // Tabular figures: the tabular width, the figure centred in it.
    const uint32_t seventab = static_cast<uint32_t>(resolveGlyphName(context_, "seven_tab"));
    EXPECT_EQ(seventab, static_cast<uint32_t>(seven) | kCodeTabular);
    const int32_t period = lookupGlyphName(context_, "period");
    const uint32_t periodTab = static_cast<uint32_t>(period) | kCodeTabular;
    EXPECT_EQ(context_->GetWidth(periodTab), 556);
    ASSERT_EQ(context_->GetComposition(periodTab, &comp), 1);
    EXPECT_EQ(comp.kind, 1);
    EXPECT_EQ(comp.parts[0].dx, (556 - afm.widths.at("period")) / 2);
    // Names of the codes again.
    std::string name;
    EXPECT_EQ(glyphNameOfCode(context_, qacute, &name), qacute);
    EXPECT_EQ(name, "Qacute");
    glyphNameOfCode(context_, static_cast<int32_t>(aacutesmall), &name);
    EXPECT_EQ(name, "Aacutesmall");
    glyphNameOfCode(context_, static_cast<int32_t>(seventab), &name);
    EXPECT_EQ(name, "seven_tab");
    EXPECT_EQ(glyphNameOfCode(context_, -1, &name), -1);
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(glyphNameOfCode(context_, 0x7FFF0000, &name), -1);  // no such kind
}

// Widths of codes 0 to 255 as the AFM file gives them; the variants switched on and off.
TEST_F(QxGlyphContextTest, VariantsSwitchTheCodeMapAndWidths)
{
    const int32_t n = Font("NimbusSans-Regular");
    const int16_t* w = context_->SelectFont(n);
    ASSERT_NE(w, nullptr);
    const Metrics afm = ReadMetrics(std::string(kUrw) + "NimbusSans-Regular.afm");
    FontMapping* m = FontMappingTable::Find(n);
    int checked = 0;
    for (int c = 0; c < 256; ++c) {
        const std::string name = m->GetGlyphName(c);
        if (name.empty() || !afm.widths.count(name))
            continue;
        EXPECT_EQ(std::abs(w[c]), afm.widths.at(name)) << name;
        EXPECT_EQ(std::abs(static_cast<int16_t>(context_->GetWidth(static_cast<uint32_t>(c)))), afm.widths.at(name));
        ++checked;
    }
    EXPECT_GT(checked, 180);
    int16_t before[256];
    std::memcpy(before, w, sizeof before);
    // Accent spacing: non-spacing accents get their widths and lose them again.
    ASSERT_LT(before[176], -1);
    applyVariants(context_, kVariantSpacingAccents);
    EXPECT_EQ(context_->widths[176], -before[176]);
    applyVariants(context_, 0);
    EXPECT_EQ(context_->widths[176], before[176]);
    // Small capitals on and off restore every letter.
    applyVariants(context_, kVariantSmallCaps);
    EXPECT_EQ(context_->variantState, kVariantSmallCaps);
    EXPECT_EQ(context_->codeMap['a'], 65u | kCodeSmallCap | kCodeAccentAbove);
    EXPECT_EQ(context_->widths['a'], afm.widths.at("A") * 3 / 4);
    EXPECT_EQ(context_->codeMap['A'], static_cast<uint32_t>('A'));
    for (int c = 0; c < 256; ++c) {
        if (before[c] != -1) {
            EXPECT_NE(context_->widths[c], -1) << "small capitals lost code " << c;
        }
    }
    applyVariants(context_, 0);
    for (uint32_t c = 0; c < 256; ++c) {
        EXPECT_EQ(context_->codeMap[c], c);
        EXPECT_EQ(context_->widths[c], before[c]) << c;
    }
    // Tabular figures: the figures become tabular codes; back again.
    applyVariants(context_, kVariantTabular);
    EXPECT_EQ(context_->codeMap['7'], static_cast<uint32_t>(lookupGlyphName(context_, "seven")) | kCodeTabular);
    EXPECT_EQ(context_->widths['7'], 556);
    const QxGlyphOutline* o = context_->GetOutline('7');
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->advance, 556);
    applyVariants(context_, 0);
    EXPECT_EQ(context_->codeMap['7'] & kCodeKindMask, 0u);
    EXPECT_EQ(context_->widths['7'], before['7']);
    // Oldstyle figures the font lacks leave the lining figures in place.
    applyVariants(context_, kVariantOldstyle);
    EXPECT_EQ(context_->variantState, kVariantOldstyle);
    EXPECT_EQ(context_->widths['7'], before['7']);
    EXPECT_EQ(context_->codeMap['7'], static_cast<uint32_t>(lookupGlyphName(context_, "seven")) | kCodeDirect);
    applyVariants(context_, 0);
    EXPECT_EQ(context_->variantState, 0);
    // Vertical writing moves an outline by half its advance and 880 down.
    const QxGlyphOutline* raw = context_->GetOutline('A', true);
    ASSERT_NE(raw, nullptr);
    const QxGlyphOutline flat = *raw;
    applyVariants(context_, kVariantVertical);
    const QxGlyphOutline* up = context_->GetOutline('A');
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->left, flat.left - afm.widths.at("A") / 2);
    EXPECT_EQ(up->bottom, flat.bottom - 880);
    // The variants carry over to the next font selected.
    applyVariants(context_, kVariantSmallCaps);
    const int32_t roman = Font("NimbusRoman-Regular");
    ASSERT_NE(context_->SelectFont(roman), nullptr);
    EXPECT_EQ(context_->codeMap['b'], 66u | kCodeSmallCap | kCodeAccentAbove);
    // Numbers of kind 0 or 2 are refused and keep the selection.
    EXPECT_EQ(context_->SelectFont(roman & ~3), nullptr);
    EXPECT_EQ(context_->SelectFont((roman & ~3) | 2), nullptr);
    EXPECT_EQ(context_->fontNumber, roman);
    EXPECT_EQ(context_->SelectFont(0), nullptr);
    // A kind-1 number with no mapping leaves no font selected.
    EXPECT_EQ(context_->SelectFont(5), nullptr);
    EXPECT_EQ(context_->fontNumber, 0);
    EXPECT_EQ(context_->GetOutline('A'), nullptr);
    EXPECT_EQ(context_->GetWidth('A'), 65535);
}

// The composition call through a font number.
TEST_F(QxGlyphContextTest, CompositionCallByFontNumber)
{
    const int32_t n = Font("NimbusSans-Regular");
    GlyphComposition comp;
    ASSERT_EQ(fontdb_getGlyphComposition(n, 'A', &comp), 1);
    EXPECT_EQ(comp.kind, 0);
    EXPECT_EQ(comp.count, 1);
    EXPECT_EQ(comp.parts[0].code, 'A');
    EXPECT_EQ(comp.width, 667);
    EXPECT_EQ(fontdb_getGlyphComposition(n & ~3, 'A', &comp), 0);
    // A Unicode number: header kind 5, widths and glyphs by Unicode value.
    ASSERT_EQ(fontdb_getGlyphComposition((n & ~3) | 3, 0xC1, &comp), 1);  // Aacute
    EXPECT_EQ(comp.width, 667);
    EXPECT_EQ(comp.parts[0].code, 0xC1);
    EXPECT_GT(comp.top, 800);
    EXPECT_GT(qxcache::DataKeys(), 0u);
    EXPECT_GT(qxcache::GlyphKeys(), 0u);
}

// The components of composed accented letters against the composite glyphs of a real
// TrueType font as fontTools reads them: every two-part composite of a letter at the origin and
// an accent gives the same base glyph, the same accent glyph (or its lower-case form when the
// capital form has no code), and the same vertical placement over capitals and x-height
// letters; the advance is the base's.
TEST_F(QxGlyphContextTest, ComponentsMatchTheCompositeGlyphsOfATrueTypeFont)
{
    const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(sans))
        GTEST_SKIP() << sans;
    const std::string peer = GFTestRunPython(
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont('" +
        sans +
        "')\n"
        "g = f['glyf']\n"
        "print(f['head'].unitsPerEm)\n"
        "low = lambda n: n[0].lower() + n[1:]\n"
        "for n in g.keys():\n"
        "    c = g[n].components if g[n].isComposite() else []\n"
        "    if len(c) != 2 or len(c[0].glyphName) != 1 or not n.startswith(c[0].glyphName) or c[0].x or c[0].y:\n"
        "        continue\n"
        "    a = c[1].glyphName\n"
        "    l = f.getGlyphID(low(a)) if low(a) in g.keys() else -1\n"
        "    print(n, f.getGlyphID(c[0].glyphName), a, f.getGlyphID(a), l, c[1].y, f['hmtx'][c[0].glyphName][0])\n");
    std::istringstream in(peer);
    int upem = 0;
    ASSERT_TRUE(in >> upem) << peer;
    const int32_t n = FontFile(sans);  // glyph access through the font's Unicode codes
    ASSERT_GT(n, 0);
    ASSERT_NE(context_->SelectFont(n), nullptr);
    // The glyph id a code of a font number reaches through that number's encoding.
    const auto glyphOf = [](int32_t fontnr, int32_t code) {
        GFEncoding* e = fontdb_getEncoding(fontnr);
        if (!e)
            return -1;
        e->AddRef();  // one for the conversion, which takes it over
        const GSmallByteString bytes = fontdb_code_to_bytes(e, static_cast<uint32_t>(code));
        int32_t id = -1;
        if (bytes.IsEmpty() || !e->CodeToGlyph(bytes, id))
            id = -1;
        GRefCount::Release(e);
        return id;
    };
    int compared = 0, raised = 0, agreed = 0, placed = 0;
    std::string name, accent;
    int base = 0, accentId = 0, lowerId = 0, dy = 0, baseAdvance = 0;
    while (in >> name >> base >> accent >> accentId >> lowerId >> dy >> baseAdvance) {
        std::string lower = accent;
        lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
        if (!isAccentGlyphName(accent.c_str()) ||
            (name != name.substr(0, 1) + accent && name != name.substr(0, 1) + lower))
            continue;  // combining marks by Unicode name, names by Unicode value
        const auto [code, parts, advance] = PiecesOf(n, name);
        ASSERT_NE(code, -1) << name;
        ASSERT_EQ(parts.size(), 2u) << name;
        EXPECT_EQ(parts[0].fontNumber, (n & ~3) | 2);
        EXPECT_EQ(parts[1].fontNumber, (n & ~3) | 2);
        // Each component is a code of the glyph encoding's number, which draws it as its glyph.
        EXPECT_EQ(glyphOf(parts[0].fontNumber, parts[0].glyph), base) << name;
        const int32_t accentGlyph = glyphOf(parts[1].fontNumber, parts[1].glyph);
        EXPECT_TRUE(accentGlyph == accentId || accentGlyph == lowerId) << name << " " << accentGlyph;
        EXPECT_EQ(parts[0].tx, 0);
        EXPECT_EQ(parts[0].ty, 0);
        EXPECT_EQ(parts[1].a, 1);
        EXPECT_EQ(parts[1].d, 1);
        EXPECT_NEAR(advance, baseAdvance * 1000.0 / upem, 1) << name;
        // Ascender letters are placed differently by different fonts; below-base accents too.
        const char letter = name[0];
        // The font sets some accents (caron, macron, ring) by eye; the others by the capital
        // height over the x-height, as the engine does.
        const bool regular =
            lower == "acute" || lower == "grave" || lower == "circumflex" || lower == "dieresis" || lower == "tilde";
        if (!isAccentBelow(accent) && !std::strchr("bdfhklt", letter)) {
            const double font = dy * 1000.0 / upem;
            const bool same = std::abs(parts[1].ty - font) <= 1;
            if (regular) {
                EXPECT_NEAR(parts[1].ty, font, 4) << name;  // Y and y are nudged a little
                raised += dy != 0;
            }
            agreed += same;
            ++placed;
        }
        ++compared;
    }
    std::printf("DejaVuSans: %d composites, %d of %d accents above placed at the font's height\n", compared, agreed,
                placed);
    EXPECT_GT(compared, 70);
    EXPECT_GT(raised, 25);  // the capitals
    EXPECT_GT(agreed * 4, placed * 3);
}

// The same over a Type 1 font: accents over capitals are raised by the capital height over the
// x-height of the font's own AFM file, and by about what the composite lines of the
// metric-compatible core AFM file give (which set the ring lower).
TEST_F(QxGlyphContextTest, ComponentsOfAType1FontRaiseCapitalAccents)
{
    const int32_t n = Font("NimbusSans-Regular");
    ASSERT_NE(context_->SelectFont(n), nullptr);
    const Metrics afm = ReadMetrics(std::string(kCoreAfm) + "phvr8a.afm");
    int capHeight = 0, xHeight = 0;
    {
        std::ifstream in(std::string(kUrw) + "NimbusSans-Regular.afm");
        for (std::string line; std::getline(in, line);) {
            std::sscanf(line.c_str(), "CapHeight %d", &capHeight);
            std::sscanf(line.c_str(), "XHeight %d", &xHeight);
        }
    }
    ASSERT_GT(capHeight, xHeight);
    ASSERT_GT(xHeight, 0);
    int compared = 0;
    for (const auto& [name, cc] : afm.composites) {
        if (isAccentBelow(cc.accent) || cc.base.size() != 1 || !std::isupper(static_cast<unsigned char>(cc.base[0])))
            continue;
        const auto [code, parts, advance] = PiecesOf(n, name);
        ASSERT_NE(code, -1) << name;
        ASSERT_EQ(parts.size(), 2u) << name;
        EXPECT_NEAR(parts[1].ty, capHeight - xHeight, 1) << name;
        EXPECT_NEAR(parts[1].ty, cc.dy, cc.accent == "ring" ? 32 : 12) << name;
        ++compared;
    }
    EXPECT_GT(compared, 20);
    // A plain code is itself for a Unicode number and has no components for a glyph-access one.
    std::vector<GlyphComponent> parts;
    double advance = 0;
    fontdb_getGlyphComponents((n & ~3) | 3, 'A', &parts, &advance);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].fontNumber, (n & ~3) | 2);
    EXPECT_DOUBLE_EQ(advance, 667);
    fontdb_getGlyphComponents(n, 0xFFFFFFFFu, &parts, &advance);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(advance, 0);
    fontdb_getGlyphComponents(4, 'A', &parts, &advance);  // no such number
    EXPECT_TRUE(parts.empty());
}

// The pieces of composite characters: a base and its accent, as the components give them, with
// the advance; codes that are glyphs of their own, numbers without glyph access and unknown
// fonts answer none.
TEST_F(QxGlyphContextTest, CompositeCharactersSplitIntoTheirPieces)
{
    const int32_t n = Font("NimbusSans-Regular");
    ASSERT_NE(context_->SelectFont(n), nullptr);
    int split = 0;
    for (const char* name : {"Aacute", "Odieresis", "Ntilde", "ccedilla", "eacute"}) {
        const auto [code, parts, advance] = PiecesOf(n, name);
        ASSERT_NE(code, -1) << name;
        ASSERT_EQ(parts.size(), 2u) << name;
        std::vector<FONTDB_GLYPH_PIECE> pieces;
        FONTDB_GLYPH_METRICS metrics;
        ASSERT_EQ(fontdb_glyph_pieces(n, static_cast<uint32_t>(code), &pieces, &metrics), 2) << name;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(pieces[i].font, (n & ~3) | 2) << name;
            EXPECT_EQ(pieces[i].code, parts[i].glyph) << name;
            EXPECT_EQ(pieces[i].hscale, parts[i].a) << name;
            EXPECT_EQ(pieces[i].vscale, parts[i].d) << name;
            EXPECT_EQ(pieces[i].x, parts[i].tx) << name;
            EXPECT_EQ(pieces[i].y, parts[i].ty) << name;
        }
        EXPECT_EQ(pieces[0].x, 0) << name;  // the base stays where the character is
        if (std::isupper(static_cast<unsigned char>(name[0]))) {
            EXPECT_GT(pieces[1].y, 0) << name;  // a capital's accent raised
        }
        EXPECT_DOUBLE_EQ(metrics.advance, advance) << name;
        ++split;
    }
    EXPECT_EQ(split, 5);
    std::vector<FONTDB_GLYPH_PIECE> pieces(3);
    FONTDB_GLYPH_METRICS metrics;
    metrics.advance = 7;
    EXPECT_EQ(fontdb_glyph_pieces(n, 'A', &pieces, &metrics), 0);  // a glyph of its own
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(metrics.advance, 0);
    const int32_t aacute = composeGlyphName(context_, "Aacute");
    EXPECT_EQ(fontdb_glyph_pieces(n & ~3, static_cast<uint32_t>(aacute), &pieces, nullptr), 0);        // base encoding
    EXPECT_EQ(fontdb_glyph_pieces((n & ~3) | 2, static_cast<uint32_t>(aacute), &pieces, nullptr), 0);  // glyph ids
    EXPECT_EQ(fontdb_glyph_pieces(5, static_cast<uint32_t>(aacute), &pieces, nullptr), 0);             // no such font
    EXPECT_TRUE(pieces.empty());
}

// The pieces of any character: a composite's components with its advance, a plain character as
// one piece of itself with its width; an unknown font none. The metrics and outline variants
// set their bit of the number.
TEST_F(QxGlyphContextTest, EveryCharacterHasItsPieces)
{
    const int32_t n = Font("NimbusSans-Regular");
    ASSERT_NE(context_->SelectFont(n), nullptr);
    std::vector<FONTDB_GLYPH_PIECE> pieces;
    double advance = -1;
    ASSERT_EQ(fontdb_char_pieces(n, 'A', &pieces, &advance), 1);
    EXPECT_EQ(pieces[0].font, n);
    EXPECT_EQ(pieces[0].code, 'A');
    EXPECT_EQ(pieces[0].hscale, 1);
    EXPECT_EQ(pieces[0].vscale, 1);
    EXPECT_EQ(pieces[0].x, 0);
    EXPECT_EQ(pieces[0].y, 0);
    FONTDB_METRICS m;
    ASSERT_EQ(fontdb_load_metrics(&m, n), 1);
    EXPECT_GT(advance, 0);
    EXPECT_DOUBLE_EQ(advance, fontdb_char_width(&m, fontdb_map_char(n, 'A', nullptr)) * 1000.0 / m.unitsPerEm);
    const int32_t aacute = composeGlyphName(context_, "Aacute");
    std::vector<FONTDB_GLYPH_PIECE> parts;
    FONTDB_GLYPH_METRICS metrics;
    ASSERT_EQ(fontdb_glyph_pieces(n, static_cast<uint32_t>(aacute), &parts, &metrics), 2);
    ASSERT_EQ(fontdb_char_pieces(n, aacute, &pieces, &advance), 2);
    EXPECT_EQ(pieces[1].code, parts[1].code);
    EXPECT_EQ(pieces[1].y, parts[1].y);
    EXPECT_DOUBLE_EQ(advance, metrics.advance);
    EXPECT_EQ(fontdb_char_pieces(5, 'A', &pieces, &advance), 0);  // no such font
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(advance, 0);

    const int32_t base = n & ~3;
    for (int32_t kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(fontdb_metrics_font(base | kind), base | kind | 1) << kind;
        EXPECT_EQ(fontdb_outline_font(base | kind), base | kind | 2) << kind;
    }
    EXPECT_EQ(fontdb_metrics_font(5), -1);
    EXPECT_EQ(fontdb_outline_font(5), -1);
    EXPECT_EQ(fontdb_metrics_font(0), -1);
}

}  // namespace
