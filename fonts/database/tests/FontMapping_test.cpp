// The font-number table over real fonts: numbers in steps of four, the look-ups that find the
// newest mapping of a key and remember their last hit, the numbers kept over a reset, and the
// equality of composite encodings with their CID-to-glyph maps.
#include "fontdb/FontMapping.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntry.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/QxCharsets.h"
#include "fontdb/QxFontFile.h"
#include "fontdb/fontdb.h"
#include "foundation/GInStream.h"
#include "reuse/reuse_misc.h"

namespace fs = std::filesystem;

namespace {

const char* const kUrw = "/usr/share/fonts/type1/urw-base35/";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::string(QX_TEST_TMP_DIR) + "/fontmapping_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(root_);
        fs::create_directories(root_ + "central");
        fs::create_directories(root_ + "qxdat/Resources/CMap");
        for (const char* cmap : {"Identity-H", "Identity-V"})
            if (fs::exists(std::string("/usr/share/fonts/cmap/") + cmap))
                fs::create_symlink(std::string("/usr/share/fonts/cmap/") + cmap,
                                   root_ + "qxdat/Resources/CMap/" + cmap);
        ::setenv("QX_DAT", (root_ + "qxdat").c_str(), 1);
        ::setenv("QX_DATA_FONTS", (root_ + "central/").c_str(), 1);
        fontdb_setSystemFonts(0);
        fontdb_init();
        central_ = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
    }
    void TearDown() override
    {
        while (fontdb_useCount() > 0)
            fontdb_exit();
        ::unsetenv("QX_DATA_FONTS");
        ::unsetenv("QX_DAT");
    }
    // The entry of a font file linked into the central folder (the directory keeps it).
    FontEntry* Add(const std::string& path)
    {
        const std::string to = central_->Folder() + fs::path(path).filename().string();
        if (!fs::exists(to))
            fs::create_symlink(path, to);
        FontEntry* e = addFontFromPaths(central_, to, "", false, -1);
        if (e)
            e->Release();
        return e;
    }
    std::string root_;
    FontDirDatabase* central_ = nullptr;
};

TEST_F(FontMappingTest, LookupsFindTheNewestMappingAndRememberTheirLastHit)
{
    FontEntry* sans = Add(std::string(kUrw) + "NimbusSans-Regular.t1");
    ASSERT_NE(sans, nullptr);
    FontMapping* own = FontMappingTable::Get(sans, 0, "");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->baseNumber % 4, 0);
    EXPECT_GE(own->baseNumber, FontMappingTable::kFirstBase);
    EXPECT_EQ(FontMappingTable::Find(own->baseNumber + 3), own);
    EXPECT_EQ(FontMappingTable::Find(0), nullptr);
    EXPECT_EQ(FontMappingTable::Get(sans, 0, ""), own);  // found again, not made again
    EXPECT_EQ(FontMappingTable::FindByEncodingId(sans, 0, own->encodingId), own);
    EXPECT_EQ(FontMappingTable::FindByEncodingId(sans, 0, kCIDCharsetCode), nullptr);
    EXPECT_EQ(FontMappingTable::FindByEncodingId(sans, 1, own->encodingId), nullptr);  // no metrics mapping

    // A second character set of the same font: its own number, above the first.
    FontMapping* unicode = FontMappingTable::Get(sans, 0, "QX4096");
    ASSERT_NE(unicode, nullptr);
    EXPECT_NE(unicode, own);
    EXPECT_EQ(unicode->baseNumber, own->baseNumber + 4);
    EXPECT_EQ(unicode->encodingId, 4096);
    EXPECT_EQ(FontMappingTable::FindByEncodingId(sans, 0, 4096), unicode);
    EXPECT_EQ(FontMappingTable::FindByEncodingId(sans, 0, own->encodingId), own);
    EXPECT_NE(dynamic_cast<GFEncodingUnicode*>(unicode->GetBaseEncoding()), nullptr);
    // Any id: the newest mapping of the entry.
    EXPECT_EQ(FontMappingTable::FindByEncodingId(sans, 0, -1), unicode);

    // Through a CMap: a Type 1 font gets a composite encoding only for the Identity CMaps.
    FontMapping* identity = FontMappingTable::GetByCMap(sans, "Identity-H");
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->encodingId, kCIDCharsetCode);
    EXPECT_EQ(FontMappingTable::GetByCMap(sans, "Identity-H"), identity);
    EXPECT_EQ(FontMappingTable::FindByCMap(sans, "Identity-H"), identity);
    EXPECT_EQ(FontMappingTable::FindByCMap(sans, "Identity-V"), nullptr);
    EXPECT_EQ(FontMappingTable::GetByCMap(sans, ""), nullptr);
    if (fs::exists(root_ + "qxdat/Resources/CMap/Identity-H")) {
        EXPECT_NE(dynamic_cast<GFEncodingComposite*>(identity->GetBaseEncoding()), nullptr);
    }
    // Not CID-keyed: no encoding through another CMap, so no mapping and no number.
    EXPECT_EQ(FontMappingTable::GetByCMap(sans, "UniJIS-UCS2-H"), nullptr);
    EXPECT_EQ(FontMappingTable::FindByCMap(sans, "UniJIS-UCS2-H"), nullptr);
    FontMapping* other = FontMappingTable::GetByCMap(sans, "Identity-V");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->baseNumber, identity->baseNumber + 4);

    // A reset keeps the kept number only; the look-ups forget what they remembered, and new
    // numbers go on after the highest ever given.
    const int32_t keptNumber = own->baseNumber, dropped = unicode->baseNumber;
    const int32_t highest = other->baseNumber;
    FontMappingTable::Keep(keptNumber + 1);
    FontMappingTable::Reset();
    EXPECT_EQ(FontMappingTable::Find(keptNumber), own);
    EXPECT_EQ(FontMappingTable::Find(dropped), nullptr);
    EXPECT_EQ(FontMappingTable::FindByEncodingId(sans, 0, 4096), nullptr);
    EXPECT_EQ(FontMappingTable::FindByCMap(sans, "Identity-H"), nullptr);
    EXPECT_EQ(FontMappingTable::FindByEncodingId(sans, 0, -1), own);
    FontMapping* again = FontMappingTable::Get(sans, 0, "QX4096");
    ASSERT_NE(again, nullptr);
    EXPECT_GT(again->baseNumber, highest);
    EXPECT_EQ(FontMappingTable::Get(sans, 0, ""), own);
}

// An encoding object finds its mapping again, and so does an equal encoding of the same file
// (which then becomes the mapping's encoding); the remembered hit never answers for an
// encoding the mapping no longer holds.
TEST_F(FontMappingTest, EncodingsFindTheirMapping)
{
    FontEntry* dv = Add(kDejaVu);
    ASSERT_NE(dv, nullptr);
    GFFont font;
    {
        GPathName where;
        where.SetFileSystemPath(central_->Folder() + "DejaVuSans.ttf");
        font = GFFont(where);
    }
    auto make = [&](int32_t mode) {
        auto* u = new GFEncodingUnicode(mode);
        u->AddRef();
        u->SetFont(font);
        return u;
    };
    GFEncodingUnicode* first = make(0);
    GFEncodingUnicode* second = make(0);
    GFEncodingUnicode* vertical = make(1);
    first->AddRef();
    const int32_t n = fontdb_getEncodingFontnr(first);
    ASSERT_GT(n, 0);
    first->AddRef();
    EXPECT_EQ(fontdb_getEncodingFontnr(first), n);
    FontMapping* m = FontMappingTable::Find(n);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->PeekBaseEncoding(), first);
    second->AddRef();
    EXPECT_EQ(fontdb_getEncodingFontnr(second), n);  // equal: the same number
    EXPECT_EQ(m->PeekBaseEncoding(), second);
    first->AddRef();
    EXPECT_EQ(fontdb_getEncodingFontnr(first), n);  // equal again, not the remembered hit
    EXPECT_EQ(m->PeekBaseEncoding(), first);
    vertical->AddRef();
    const int32_t nv = fontdb_getEncodingFontnr(vertical);  // another writing mode: another mapping
    EXPECT_GT(nv, 0);
    EXPECT_NE(nv, n);
    GRefCount::Release(first);
    GRefCount::Release(second);
    GRefCount::Release(vertical);
}

// A code of the Unicode or glyph encoding of a re-encoded font converts to the lowest
// glyph-access code of the same glyph, as a code of the base encoding does.
TEST_F(FontMappingTest, CodesOfEveryEncodingConvertToTheGlyphAccessCodeOfTheirGlyph)
{
    const std::string path = std::string(kUrw) + "NimbusSans-Regular.t1";
    FontEntry* sans = Add(path);
    ASSERT_NE(sans, nullptr);
    FontMapping* m = FontMappingTable::Get(sans, 0, "");
    ASSERT_NE(m, nullptr);
    m->GetGlyphEncoding();
    ASSERT_TRUE(m->reencoded);
    const int32_t base = m->baseNumber;
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
    const auto lowestCode = [&](int32_t gid) {
        for (size_t c = 0; c < m->glyphIds.size(); ++c)
            if (m->glyphIds[c] == gid)
                return static_cast<int32_t>(c);
        return -1;
    };
    struct Case {
        const char* name;
        uint32_t unicode;
    };
    int beyond256 = 0;
    for (const Case& k : {Case{"A", 0x41}, Case{"eacute", 0xE9}, Case{"Zcaron", 0x17D}, Case{"lslash", 0x142},
                          Case{"fi", 0xFB01}, Case{"Euro", 0x20AC}}) {
        SCOPED_TRACE(k.name);
        const int32_t gid = static_cast<int32_t>(FT_Get_Name_Index(face, k.name));
        ASSERT_GT(gid, 0);
        const int32_t expected = lowestCode(gid);
        ASSERT_GE(expected, 0);
        beyond256 += expected >= 256;
        int32_t glyphNumber = 0;
        EXPECT_EQ(fontdb_convertCode(base + 3, k.unicode, &glyphNumber), expected);
        EXPECT_EQ(glyphNumber, base + 1);
        EXPECT_EQ(fontdb_convertCode(base + 2, static_cast<uint32_t>(gid), &glyphNumber), expected);
    }
    EXPECT_GT(beyond256, 0);
    // A Unicode value the font has no glyph for converts to nothing.
    EXPECT_EQ(fontdb_convertCode(base + 3, 0x4E00, nullptr), -1);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// The code a writer stores: a code that shows the space is 32 in every encoding of the font (its
// glyph index, its Unicode value, its glyph-access code), any other code stays itself, with the
// same font number; nothing for an unknown number or a negative code.
TEST_F(FontMappingTest, CodesForWritingAreThemselvesAndTheSpaceIs32)
{
    const std::string path = std::string(kUrw) + "NimbusSans-Regular.t1";
    FontEntry* sans = Add(path);
    ASSERT_NE(sans, nullptr);
    FontMapping* m = FontMappingTable::Get(sans, 0, "");
    ASSERT_NE(m, nullptr);
    m->GetGlyphEncoding();
    const int32_t base = m->baseNumber;
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
    const int32_t spaceGid = static_cast<int32_t>(FT_Get_Name_Index(face, "space"));
    const int32_t aGid = static_cast<int32_t>(FT_Get_Name_Index(face, "A"));
    ASSERT_GT(spaceGid, 0);
    ASSERT_NE(spaceGid, 32);
    int32_t spaceAccess = -1;
    for (size_t c = 0; c < m->glyphIds.size() && spaceAccess < 0; ++c)
        if (m->glyphIds[c] == spaceGid)
            spaceAccess = static_cast<int32_t>(c);
    ASSERT_GE(spaceAccess, 0);
    struct Case {
        int32_t kind, code, expected;
    };
    for (const Case& k :
         {Case{0, 32, 32}, Case{0, 'A', 'A'}, Case{2, spaceGid, 32}, Case{2, aGid, aGid}, Case{3, 0x20, 32},
          Case{3, 0xE9, 0xE9}, Case{3, 0xA0, 0xA0}, Case{1, spaceAccess, 32}, Case{1, 'A', 'A'}}) {
        SCOPED_TRACE(testing::Message() << k.kind << " " << k.code);
        int32_t font = 0;
        EXPECT_EQ(fontdb_code_convert(base + k.kind, k.code, &font), k.expected);
        EXPECT_EQ(font, base + k.kind);
    }
    EXPECT_EQ(fontdb_code_convert(base, 'A', nullptr), 'A');
    EXPECT_EQ(fontdb_code_convert(base, -1, nullptr), -1);
    int32_t untouched = 7;
    EXPECT_EQ(fontdb_code_convert(12, 32, &untouched), -1);
    EXPECT_EQ(untouched, 7);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// A TrueType font's glyph encoding is its Unicode encoding: a code of it converts to itself,
// also when another code shows the same glyph (IPA Gothic draws U+0020 and U+00A0 alike).
TEST_F(FontMappingTest, CodesOfAnEncodingThatIsTheGlyphEncodingStayThemselves)
{
    FontEntry* ipa = Add("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
    ASSERT_NE(ipa, nullptr);
    FontMapping* m = FontMappingTable::Get(ipa, 0, "");
    ASSERT_NE(m, nullptr);
    m->GetGlyphEncoding();
    ASSERT_FALSE(m->reencoded);
    for (int32_t kind : {0, 2, 3})
        for (uint32_t code : {0x20u, 0xA0u, 0x2Du, 0xADu, 0x3042u}) {
            int32_t glyphNumber = 0;
            EXPECT_EQ(fontdb_convertCode(m->baseNumber + kind, code, &glyphNumber), static_cast<int32_t>(code))
                << kind << " " << code;
            EXPECT_EQ(glyphNumber, m->baseNumber + 1);
        }
}

// A mapping made for an encoding object carries its entry's metrics flag: set for a Type 1 font
// that has a metrics file, clear for a TrueType font.
TEST_F(FontMappingTest, MappingForAnEncodingOfAType1FontWithMetricsUsesTheMetrics)
{
    const std::string t1 = central_->Folder() + "NimbusSans-Regular.t1";
    const std::string afm = central_->Folder() + "NimbusSans-Regular.afm";
    fs::create_symlink(std::string(kUrw) + "NimbusSans-Regular.t1", t1);
    fs::create_symlink(std::string(kUrw) + "NimbusSans-Regular.afm", afm);
    FontEntry* withAfm = addFontFromPaths(central_, t1, afm, false, -1);
    ASSERT_NE(withAfm, nullptr);
    withAfm->Release();
    ASSERT_EQ(withAfm->typeCode, kFontTypeType1);
    ASSERT_NE(withAfm->metricsKind, 0);
    FontEntry* tt = Add(kDejaVu);
    ASSERT_NE(tt, nullptr);
    for (FontEntry* e : {withAfm, tt}) {
        SCOPED_TRACE(e->filePath);
        auto* u = new GFEncodingUnicode(0);
        u->AddRef();
        u->SetFont(e->GetFont());
        const int32_t n = fontdb_getEncodingFontnr(u);
        ASSERT_GT(n, 0);
        FontMapping* m = FontMappingTable::Find(n);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->entry->metricsKind, e->metricsKind);
        EXPECT_EQ(m->withMetrics, e == withAfm ? 1 : 0);
    }
}

// Composite encodings are equal when their CMaps and CID-to-glyph maps are: two identity maps,
// or two tables of the same bytes.
TEST_F(FontMappingTest, CompositeEqualityComparesTheCidToGlyphMaps)
{
    if (!fs::exists(root_ + "qxdat/Resources/CMap/Identity-H"))
        GTEST_SKIP() << "no Identity-H CMap";
    FontEntry* dv = Add(kDejaVu);
    ASSERT_NE(dv, nullptr);
    FontMapping* m = FontMappingTable::GetByCMap(dv, "Identity-H");
    ASSERT_NE(m, nullptr);
    GFEncoding* base = m->GetBaseEncoding();
    ASSERT_NE(dynamic_cast<GFEncodingComposite*>(base), nullptr);
    auto clone = [&] { return static_cast<GFEncodingComposite*>(base->Clone()); };  // one reference
    auto table = [](const char* bytes) {
        GBuffer b;
        b.Set(bytes, 4);
        return new GFCIDToGIDMap(b);
    };
    GFEncodingComposite *a = clone(), *b = clone();
    EXPECT_TRUE(GFEncodingEquals(a, b));
    a->SetCIDToGIDMap(new GFCIDToGIDMap());
    b->SetCIDToGIDMap(new GFCIDToGIDMap());
    EXPECT_TRUE(GFEncodingEquals(a, b));  // two identity maps
    b->SetCIDToGIDMap(table("\x00\x01\x00\x02"));
    EXPECT_FALSE(GFEncodingEquals(a, b));
    a->SetCIDToGIDMap(table("\x00\x01\x00\x02"));
    EXPECT_TRUE(GFEncodingEquals(a, b));
    a->SetCIDToGIDMap(table("\x00\x01\x00\x03"));
    EXPECT_FALSE(GFEncodingEquals(a, b));
    // Without a CID CMap the CID-to-glyph maps still decide.
    auto* c = new GFEncodingComposite;
    auto* d = new GFEncodingComposite;
    c->AddRef();
    d->AddRef();
    c->Reset();  // no CMap at all
    d->Reset();
    EXPECT_TRUE(GFEncodingEquals(c, d));
    c->SetCIDToGIDMap(table("\x00\x01\x00\x02"));
    EXPECT_FALSE(GFEncodingEquals(c, d));
    d->SetCIDToGIDMap(table("\x00\x01\x00\x03"));
    EXPECT_FALSE(GFEncodingEquals(c, d));
    d->SetCIDToGIDMap(table("\x00\x01\x00\x02"));
    EXPECT_TRUE(GFEncodingEquals(c, d));
    EXPECT_FALSE(GFEncodingEquals(a, c));  // one names a CMap, the other none
    GRefCount::Release(c);
    GRefCount::Release(d);
    auto* unicode = new GFEncodingUnicode(0);
    unicode->AddRef();
    EXPECT_FALSE(GFEncodingEquals(a, unicode));
    GRefCount::Release(unicode);
    GRefCount::Release(a);
    GRefCount::Release(b);
}

}  // namespace

// A CID-keyed Type 1 font has no encoding by character set, so no mapping; through a CMap it
// has a composite one.
TEST_F(FontMappingTest, CidKeyedType1HasNoMappingByCharacterSet)
{
    const std::string path = "/usr/share/ghostscript/10.00.0/Resource/CIDFont/ArtifexBullet";
    if (!fs::exists(path))
        GTEST_SKIP() << "no CID-keyed Type 1 font";
    FontEntry* bullet = Add(path);
    ASSERT_NE(bullet, nullptr);
    EXPECT_EQ(FontMappingTable::Get(bullet, 0, "QX256"), nullptr);
    EXPECT_EQ(FontMappingTable::FindByEncodingId(bullet, 0, -1), nullptr);
    // Asked by its own (CID) character set, the entry has no mapping and the process goes on.
    EXPECT_EQ(parseQxCharsetName(bullet->charsetName), kCIDCharsetCode);
    EXPECT_EQ(bullet->GetMapping(0, -1), nullptr);
    FontMapping* identity = FontMappingTable::GetByCMap(bullet, "Identity-H");
    ASSERT_NE(identity, nullptr);
    EXPECT_NE(dynamic_cast<GFEncodingComposite*>(identity->GetBaseEncoding()), nullptr);
}

// A glyph name that the glyph encoding gives no code finds the code of the font's glyph of that
// name; a name the font lacks finds none.
TEST_F(FontMappingTest, CodeForGlyphNameThroughTheFontsGlyph)
{
    FontEntry* sans = Add(std::string(kUrw) + "NimbusSans-Regular.t1");
    ASSERT_NE(sans, nullptr);
    FontMapping* identity = FontMappingTable::GetByCMap(sans, "Identity-H");
    ASSERT_NE(identity, nullptr);
    GFEncoding* g = identity->GetGlyphEncoding();
    ASSERT_NE(g, nullptr);
    // Every named glyph of the font, those outside the standard glyph list included.
    const GFFont font = g->GetFont();
    int32_t named = 0;
    for (int32_t id = 1; id < font.GetGlyphCount(); ++id) {
        GBuffer n;
        if (!font.GetGlyphName(id, 2, n) || n.IsEmpty())
            continue;
        const std::string name(reinterpret_cast<const char*>(n.GetData()), size_t(n.GetLength()));
        const int32_t code = identity->GetCodeForGlyphName(name);
        ASSERT_GE(code, 0) << name;
        EXPECT_EQ(identity->GetGlyphId(uint32_t(code)), id) << name;
        ++named;
    }
    EXPECT_GT(named, 200);
    EXPECT_EQ(identity->GetCodeForGlyphName("no-such-glyph-name"), -1);
}

// The byte form of a code: the first code-space range that holds the code gives its length;
// a simple encoding's one range, the four ranges of poppler-data's 90ms-RKSJ-H (one-byte and
// two-byte ranges). The call takes over the caller's reference and releases it.
TEST_F(FontMappingTest, CodeToBytesTakesTheRangeLengthAndTheCallersReference)
{
    auto* simple = new GFEncodingSimple;
    simple->AddRef();
    simple->AddRef();  // the call's reference
    const GSmallByteString a = fontdb_code_to_bytes(simple, 0x41);
    EXPECT_EQ(simple->count, 1);
    ASSERT_EQ(a.GetLength(), 1);
    EXPECT_EQ(a.GetData()[0], 0x41);
    simple->AddRef();
    EXPECT_TRUE(fontdb_code_to_bytes(simple, 0x141).IsEmpty());
    EXPECT_EQ(simple->count, 1);
    GRefCount::Release(simple);
    EXPECT_TRUE(fontdb_code_to_bytes(nullptr, 0x41).IsEmpty());

    const char* const rksj = "/usr/share/poppler/cMap/Adobe-Japan1/90ms-RKSJ-H";
    if (!fs::exists(rksj))
        GTEST_SKIP() << "no 90ms-RKSJ-H";
    std::ifstream in(rksj, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GBuffer b(text.data(), static_cast<int32_t>(text.size()));
    GMemoryInStream s(b);
    auto* composite = new GFEncodingComposite;
    composite->AddRef();
    composite->SetCMap(GFCMapCID(s));
    struct Case {
        uint32_t code;
        int length;
    };
    for (const Case& c : {Case{0x41, 1}, Case{0x80, 1}, Case{0xA5, 1}, Case{0x8140, 2}, Case{0x9FFC, 2},
                          Case{0xE040, 2}, Case{0x81, 0}, Case{0x8100, 0}, Case{0xFD00, 0}, Case{0x10000, 0}}) {
        composite->AddRef();
        const GSmallByteString bytes = fontdb_code_to_bytes(composite, c.code);
        EXPECT_EQ(composite->count, 1) << std::hex << c.code;
        ASSERT_EQ(bytes.GetLength(), c.length) << std::hex << c.code;
        if (c.length == 2) {
            EXPECT_EQ(bytes.GetData()[0], c.code >> 8);
            EXPECT_EQ(bytes.GetData()[1], c.code & 0xFF);
        }
    }
    GRefCount::Release(composite);
}

// An entry whose font file cannot be opened gets no mapping and no number; once the file is
// there, the next request numbers it.
TEST_F(FontMappingTest, EntryWithoutItsFileHasNoNumberUntilTheFileArrives)
{
    auto* e = new FontEntry;
    e->name = e->postScriptName = "Late-Sans";
    e->filePath = "LateSans.t1";
    e->typeCode = kFontTypeType1;
    e->fileDigest = "ab";
    e->charsetName = "QX256";
    e->valid = 1;
    central_->AddEntry(e, true);
    EXPECT_EQ(FontMappingTable::Get(e, 0, ""), nullptr);
    EXPECT_EQ(FontMappingTable::GetByCMap(e, "Identity-H"), nullptr);
    EXPECT_EQ(fontdb_findFontPS("Late-Sans", nullptr, 0), FONTDB_ERR_NO_NUMBER);
    fs::create_symlink(std::string(kUrw) + "NimbusSans-Regular.t1", central_->Folder() + "LateSans.t1");
    const int32_t n = fontdb_findFontPS("Late-Sans", nullptr, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(FontMappingTable::Find(n)->entry, e);
    EXPECT_TRUE(fontdb_getGlyph(n, 'A', nullptr).IsValid());
}

// A simple-encoded Type 1 font re-encoded for glyph access: codes 0 to 255 follow the character
// set, codes from 256 reach every other glyph in the slot order of the base library's glyph-name
// table over FreeType's names of the font's glyphs.
TEST_F(FontMappingTest, CodesFrom256FollowTheNameTableSlotOrder)
{
    const std::string path = std::string(kUrw) + "NimbusSans-Regular.t1";
    FontEntry* sans = Add(path);
    ASSERT_NE(sans, nullptr);
    FontMapping* m = FontMappingTable::Get(sans, 0, "");
    ASSERT_NE(m, nullptr);
    m->GetGlyphEncoding();
    ASSERT_TRUE(m->reencoded);

    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
    const int count = static_cast<int>(face->num_glyphs);
    HASH_TAB* names = Hash_tab_new(count, -1, 2, qxGlyphNameHash, qxGlyphNameEqual, nullptr, nullptr, nullptr);
    ASSERT_NE(names, nullptr);
    for (int id = 0; id < count; ++id) {
        char name[160] = {0};
        FT_Get_Glyph_Name(face, static_cast<FT_UInt>(id), name, sizeof name);
        const uint8_t data[2] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
        hash_tab_insert(names, name, data);
    }
    std::vector<bool> placed(static_cast<size_t>(count), false);
    int n = 0;
    const char* const* table = qxCharsetTable(qxCharsetIndex(parseQxCharsetName(sans->charsetName)));
    ASSERT_NE(table, nullptr);
    for (int c = 0; c < 256; ++c) {
        const int id = table[c] && *table[c] ? static_cast<int>(FT_Get_Name_Index(face, table[c])) : -1;
        const bool has = id > 0 || (table[c] && std::string(table[c]) == ".notdef");
        EXPECT_EQ(m->glyphIds[static_cast<size_t>(c)], has ? id : -1) << c;
        if (has && !placed[static_cast<size_t>(id)]) {
            placed[static_cast<size_t>(id)] = true;
            ++n;
        }
    }
    std::vector<std::pair<std::string, int>> expected;
    for (int slot = 0; slot < hash_tab_slots(names); ++slot) {
        const void* key = nullptr;
        void* data = nullptr;
        if (hash_tab_get_index(names, slot, &key, &data) < 0)
            continue;
        const uint8_t* d = static_cast<const uint8_t*>(data);
        const int id = d[0] | (d[1] << 8);
        if (!placed[static_cast<size_t>(id)]) {
            placed[static_cast<size_t>(id)] = true;
            expected.emplace_back(static_cast<const char*>(key), id);
        }
    }
    hash_tab_release(names);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    ASSERT_GT(expected.size(), 10u);
    ASSERT_EQ(m->glyphIds.size(), static_cast<size_t>(count - n + 256));
    ASSERT_EQ(m->extraNames.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        const int32_t code = static_cast<int32_t>(256 + k);
        EXPECT_EQ(m->glyphIds[static_cast<size_t>(code)], expected[k].second) << expected[k].first;
        EXPECT_EQ(m->GetCodeForGlyphName(expected[k].first), code) << expected[k].first;
        if (expected[k].second != 0) {  // the font library names no glyph 0
            EXPECT_EQ(m->GetGlyphName(code), expected[k].first);
        }
    }
}
