// TrueType objects, collections, GSUB vertical forms, the collection stripper,
// vendor names and the OpenType-CFF and multiple master objects.
#include "fontformats/GFFontCFFImp.h"
#include "fontformats/GFFontKinds.h"
#include "fontformats/GFGsub.h"
#include "fontformats/GFStreamFilters.h"
#include "fontformats/GFVendors.h"

#include "GFTestFonts.h"

#include FT_TRUETYPE_TABLES_H

#include <fstream>
#include <sstream>

namespace {
// A GSUB table written by hand: FeatureList with the given features, LookupList
// with the given lookups (each: type and subtables as raw bytes).
struct GsubBuilder {
    std::vector<uint8_t> bytes;
    void U16(std::vector<uint8_t>& v, uint32_t x)
    {
        v.push_back(uint8_t(x >> 8));
        v.push_back(uint8_t(x));
    }
    std::vector<uint8_t> Build(const std::vector<std::pair<std::string, std::vector<uint16_t>>>& features,
                               const std::vector<std::pair<uint16_t, std::vector<std::vector<uint8_t>>>>& lookups)
    {
        std::vector<uint8_t> featureList, lookupList;
        U16(featureList, uint32_t(features.size()));
        size_t featureTables = 2 + 6 * features.size();
        std::vector<uint8_t> tables;
        for (const auto& [tag, indices] : features) {
            for (char c : tag)
                featureList.push_back(uint8_t(c));
            U16(featureList, uint32_t(featureTables + tables.size()));
            U16(tables, 0);
            U16(tables, uint32_t(indices.size()));
            for (uint16_t i : indices)
                U16(tables, i);
        }
        featureList.insert(featureList.end(), tables.begin(), tables.end());
        U16(lookupList, uint32_t(lookups.size()));
        std::vector<uint8_t> lookupTables;
        size_t base = 2 + 2 * lookups.size();
        for (const auto& [type, subtables] : lookups) {
            U16(lookupList, uint32_t(base + lookupTables.size()));
            std::vector<uint8_t> l;
            U16(l, type);
            U16(l, 0);
            U16(l, uint32_t(subtables.size()));
            size_t subBase = 6 + 2 * subtables.size();
            std::vector<uint8_t> subs;
            for (const auto& s : subtables) {
                U16(l, uint32_t(subBase + subs.size()));
                subs.insert(subs.end(), s.begin(), s.end());
            }
            l.insert(l.end(), subs.begin(), subs.end());
            lookupTables.insert(lookupTables.end(), l.begin(), l.end());
        }
        lookupList.insert(lookupList.end(), lookupTables.begin(), lookupTables.end());
        std::vector<uint8_t> g;
        U16(g, 1);
        U16(g, 0);
        U16(g, 10);  // ScriptList (unused)
        U16(g, 10);
        U16(g, uint32_t(10 + featureList.size()));
        g.insert(g.end(), featureList.begin(), featureList.end());
        g.insert(g.end(), lookupList.begin(), lookupList.end());
        return g;
    }
    // SingleSubst format 1 over a format 1 coverage.
    std::vector<uint8_t> Format1(const std::vector<uint16_t>& glyphs, uint16_t delta)
    {
        std::vector<uint8_t> s;
        U16(s, 1);
        U16(s, 6);
        U16(s, delta);
        U16(s, 1);
        U16(s, uint32_t(glyphs.size()));
        for (uint16_t g : glyphs)
            U16(s, g);
        return s;
    }
    // SingleSubst format 2 over a format 2 coverage of one range.
    std::vector<uint8_t> Format2(uint16_t first, uint16_t last, const std::vector<uint16_t>& substitutes)
    {
        std::vector<uint8_t> s;
        U16(s, 2);
        U16(s, uint32_t(6 + 2 * substitutes.size()));
        U16(s, uint32_t(substitutes.size()));
        for (uint16_t g : substitutes)
            U16(s, g);
        U16(s, 2);
        U16(s, 1);
        U16(s, first);
        U16(s, last);
        U16(s, 0);
        return s;
    }
};

GFGlyphMap Read(const std::vector<uint8_t>& g)
{
    GFGlyphMap m;
    GFReadVerticalSubstitutions(g.data(), g.size(), m);
    return m;
}

int32_t PeerCount(const std::string& path, int face)
{
    std::string out = GFTestRunPython(
        "from fontTools.ttLib import TTFont\nf = TTFont('" + path + "', fontNumber=" + std::to_string(face) +
        ")\ng = f['GSUB'].table\nm = {}\nfor tag in ('vrt2', 'vert'):\n"
        "    rec = [r for r in g.FeatureList.FeatureRecord if r.FeatureTag == tag]\n"
        "    if rec:\n        for li in rec[0].Feature.LookupListIndex:\n"
        "            lk = g.LookupList.Lookup[li]\n            if lk.LookupType != 1: continue\n"
        "            for st in lk.SubTable:\n                for a, b in st.mapping.items(): m[f.getGlyphID(a)] = "
        "f.getGlyphID(b)\n        break\nprint(len(m))\n");
    return std::atoi(out.c_str());
}
}  // namespace

TEST(GFGsub, CraftedTables)
{
    GsubBuilder b;
    auto both = b.Build({{"vert", {0}}, {"vrt2", {1}}},
                        {{1, {b.Format1({100}, 65531)}}, {1, {b.Format2(10, 12, {20, 21, 22})}}});
    GFGlyphMap m = Read(both);
    EXPECT_EQ(m.size(), 3u);  // vrt2 alone
    EXPECT_EQ(m[11], 21);
    auto vert = b.Build({{"vert", {0, 1}}}, {{1, {b.Format1({100, 7}, 65531)}}, {1, {b.Format2(7, 7, {70})}}});
    m = Read(vert);
    EXPECT_EQ(m[100], 95);
    EXPECT_EQ(m[7], 70);  // the later lookup wins
    auto ext = b.Build({{"vert", {0}}}, {{7, {b.Format1({5}, 1)}}});
    EXPECT_TRUE(Read(ext).empty());
    auto missing = b.Build({{"vert", {5}}}, {{1, {b.Format1({5}, 1)}}});
    EXPECT_TRUE(Read(missing).empty());
    // Truncated: the first lookup's entries stay.
    auto two = b.Build({{"vert", {0, 1}}}, {{1, {b.Format1({3}, 1)}}, {1, {b.Format2(40, 41, {50, 51})}}});
    two.resize(two.size() - 6);
    m = Read(two);
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m[3], 4);
    EXPECT_TRUE(Read({0, 1}).empty());
    // A lookup is read whole before it is applied: when its second subtable runs past the end,
    // its first subtable adds nothing either.
    auto inner = b.Build({{"vert", {0}}}, {{1, {b.Format1({3}, 1), b.Format2(40, 41, {50, 51})}}});
    inner.resize(inner.size() - 6);
    EXPECT_TRUE(Read(inner).empty());
    // A lookup that is not a single substitution is skipped; the lookups after it still apply.
    auto skipped = b.Build({{"vert", {0, 1}}}, {{4, {b.Format2(40, 41, {50, 51})}}, {1, {b.Format1({3}, 1)}}});
    EXPECT_EQ(Read(skipped).size(), 1u);
}

TEST(GFGsub, VerticalFormsCountAsFontToolsCounts)
{
    GFFontTrueType ipa(GFTestPath(kIpaGothic));
    size_t ours = ipa.GetImp() ? static_cast<GFFontTrueTypeImp*>(ipa.GetImp())->GetSubstitutionMap(1).size() : 0;
    EXPECT_EQ(ours, 498u);
    EXPECT_EQ(int32_t(ours), PeerCount(kIpaGothic, 0));
    GFFont noto = GFFontCollection(GFTestPath(kNotoSans)).GetFont(0);
    GFGlyphMap m;
    GFReadVerticalSubstitutions(noto.GetFontImp()->GetFace(), m);
    EXPECT_EQ(m.size(), 379u);
    EXPECT_EQ(int32_t(m.size()), PeerCount(kNotoSans, 0));
    // A vertical form answers the character of its horizontal glyph.
    EXPECT_TRUE(ipa.HasGlyphSubstitution(1));
    int32_t comma = -1;
    ASSERT_TRUE(ipa.GetGlyphIndexByUnicode(GSmallByteString(0x3001, 2), 0, comma));
    int32_t vertical = ipa.SubstituteGlyph(comma, 1);
    EXPECT_NE(vertical, comma);
    GSmallByteString u;
    ASSERT_TRUE(ipa.GetGlyphUnicode(vertical, 0, u));
    EXPECT_EQ(u.ToUInt(), 0x3001u);
    EXPECT_EQ(ipa.SubstituteGlyph(comma, 0), comma);
}

TEST(GFStripperTTC, CollectionMembersBecomeStandaloneFonts)
{
    GFPeerLibrary lib;
    GFFontCollection c(GFTestPath(kWqy));
    ASSERT_GE(c.GetCount(), 2);
    for (int32_t i = 0; i < c.GetCount(); ++i) {
        GFFont member = c.GetFont(i);
        GInStream* s = nullptr;
        GFKindTag tag = nullptr;
        member.GetFontStream(s, tag);
        std::unique_ptr<GInStream> keep(s);
        EXPECT_EQ(tag, &kGFKindFontTrueType);
        GBuffer bytes;
        s->ReadAll(bytes);
        const unsigned char* p = bytes.GetData();
        uint16_t n = uint16_t((p[4] << 8) | p[5]);
        uint16_t range = uint16_t((p[6] << 8) | p[7]);
        EXPECT_EQ(range, 16 * (1 << (31 - __builtin_clz(n))));
        for (uint16_t t = 0; t < n; ++t) {
            const unsigned char* r = p + 12 + 16 * t;
            uint32_t off = (uint32_t(r[8]) << 24) | (r[9] << 16) | (r[10] << 8) | r[11];
            uint32_t len = (uint32_t(r[12]) << 24) | (r[13] << 16) | (r[14] << 8) | r[15];
            EXPECT_EQ(off % 4, 0u);
            EXPECT_EQ(len % 4, 0u);
            EXPECT_LE(uint64_t(off) + len, uint64_t(bytes.GetLength()));
        }
        // FreeType reads the standalone file as the member it came from.
        FT_Face alone = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(lib.Get(), p, bytes.GetLength(), 0, &alone), 0);
        EXPECT_EQ(alone->num_faces, 1);
        EXPECT_EQ(alone->num_glyphs, member.GetGlyphCount());
        GString ps;
        member.GetPostScriptName(ps);
        EXPECT_EQ(ps.ToUTF8(), FT_Get_Postscript_Name(alone));
        FT_Done_Face(alone);
    }
    // A plain TrueType file streams unchanged from its first byte.
    GFFont sans(GFTestPath(kDejaVu + "/DejaVuSans.ttf"));
    GInStream* s = nullptr;
    GFKindTag tag = nullptr;
    sans.GetFontStream(s, tag);
    std::unique_ptr<GInStream> keep(s);
    GBuffer ours, file;
    s->ReadAll(ours);
    GFileReadAll(kDejaVu + "/DejaVuSans.ttf", file);
    EXPECT_TRUE(ours == file);
    EXPECT_EQ(GFTestCode([] {
                  GFFont otf(GFTestPath(kUrwOpenType + "/NimbusSans-Regular.otf"));
                  GFStripperTTC bad(otf.GetFontImp()->GetFace(), otf.GetFontImp());
              }),
              700025);
}

TEST(GFStripperTTC, DirectoryReaderRefusesDamage)
{
    GBuffer file;
    GFileReadAll(kWqy, file);
    struct Row {
        const char* what;
        std::function<void(GBuffer&)> damage;
    } rows[] = {
        {"offset past the end", [](GBuffer& b) { b.GetData()[12] = 0x7F; }},
        {"count of members huge", [](GBuffer& b) { std::memset(b.GetData() + 8, 0xFF, 4); }},
        {"table range wraps",
         [](GBuffer& b) {
             uint32_t dir =
                 (uint32_t(b.GetData()[12]) << 24) | (b.GetData()[13] << 16) | (b.GetData()[14] << 8) | b.GetData()[15];
             std::memset(b.GetData() + dir + 12 + 8, 0xFF, 8);
         }},
        {"cut short", [](GBuffer& b) { b.SetLength(40); }},
    };
    for (const Row& r : rows) {
        GBuffer copy(file);
        r.damage(copy);
        GMemoryInStream s(copy);
        uint32_t version = 0;
        std::vector<GFSfntTableRecord> tables;
        bool collection = false;
        EXPECT_FALSE(GFReadSfntDirectory(s, 0, version, tables, collection)) << r.what;
    }
    GMemoryInStream good(file);
    uint32_t version = 0;
    std::vector<GFSfntTableRecord> tables;
    bool collection = false;
    EXPECT_TRUE(GFReadSfntDirectory(good, 1, version, tables, collection));
    EXPECT_TRUE(collection);
    EXPECT_FALSE(GFReadSfntDirectory(good, 99, version, tables, collection));
}

// A collection member whose table directory our reader refuses (one record points past the
// end of the file, which FreeType skips when it opens the face) is not handed out as the whole
// collection file under the name of a TrueType program: the stream refuses with 700023.
TEST(GFStripperTTC, MemberWithADamagedDirectoryIsNotStreamedAsTheWholeCollection)
{
    GBuffer file;
    GFileReadAll(kWqy, file);
    ASSERT_GT(file.GetLength(), 64);
    unsigned char* b = file.GetData();
    auto be32 = [](const unsigned char* p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    ASSERT_EQ(be32(b), 0x74746366u);  // 'ttcf'
    ASSERT_GE(be32(b + 8), 2u);
    // Member 1's first table record (its offset field) moved past the end of the file.
    const uint32_t dir = be32(b + 16);
    ASSERT_LT(uint64_t(dir) + 12 + 16, uint64_t(file.GetLength()));
    std::memset(b + dir + 12 + 8, 0x7F, 4);
    const std::string path = std::string(QX_TEST_TMP_DIR) + "/damaged-directory.ttc";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b), std::streamsize(file.GetLength()));
    GFFontCollection c(GFTestPath(path));
    ASSERT_GE(c.GetCount(), 2);
    GFFont member = c.GetFont(1);
    ASSERT_FALSE(member.IsEmpty());
    EXPECT_EQ(GFTestCode([&] {
                  GInStream* s = nullptr;
                  GFKindTag tag = nullptr;
                  member.GetFontStream(s, tag);
                  delete s;
              }),
              700023);
    // The undamaged member still streams as a standalone font.
    GFFont first = c.GetFont(0);
    GInStream* s = nullptr;
    GFKindTag tag = nullptr;
    first.GetFontStream(s, tag);
    std::unique_ptr<GInStream> keep(s);
    GBuffer bytes;
    s->ReadAll(bytes);
    ASSERT_GE(bytes.GetLength(), 12);
    EXPECT_EQ(be32(bytes.GetData()), 0x00010000u);
}

TEST(GFVendors, TableAndFonts)
{
    EXPECT_STREQ(GFLookupVendor("ADBE"), "Adobe");
    EXPECT_STREQ(GFLookupVendor("adbe"), "Adobe");
    EXPECT_STREQ(GFLookupVendor("ABC\0"), GFLookupVendor("ABC "));
    EXPECT_STREQ(GFLookupVendor("MT  "), "Monotype Imaging (replaced by MONO)");
    EXPECT_EQ(GFLookupVendor("\0\0\0\0"), nullptr);
    GFFontTrueType sans(GFTestPath(kDejaVu + "/DejaVuSans.ttf"));
    GString v("unchanged");
    EXPECT_FALSE(sans.GetVendor(v));
    EXPECT_EQ(v.ToUTF8(), "unchanged");
}

TEST(GFFontKinds, OpenTypeCffSfntAnswers)
{
    GFFontOTFCFF otf(GFTestPath(kUrwOpenType + "/NimbusSans-Italic.otf"));
    EXPECT_LT(otf.GetItalicAngle(), -5);
    GStringArray names;
    otf.GetNames(names);
    EXPECT_GE(names.GetCount(), 2);
    GString notice;
    EXPECT_TRUE(otf.GetNotice(notice));
    EXPECT_EQ(GFTestCode([] { GFFontOTFCFF bare(GFTestPath(kUrwType1 + "/NimbusSans-Regular.t1")); }), 700028);
    GFFontCollection c(GFTestPath(kNotoSans));
    EXPECT_EQ(c.GetCount(), 10);
    GFFontOTFCFF member(c.GetFont(3));
    GString r, o;
    int32_t s = 0;
    EXPECT_TRUE(member.GetCIDSystemInfo(r, o, s));
    EXPECT_EQ(r.ToUTF8(), "Adobe");
}

namespace {
// The font with its OS/2 vendor id replaced (the table found through the sfnt
// directory; FreeType does not check the table checksums).
GBuffer* WithVendor(const std::string& path, const char id[4])
{
    auto* bytes = new GBuffer;
    GFileReadAll(path, *bytes);
    unsigned char* p = bytes->GetData();
    int32_t n = (p[4] << 8) | p[5];
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char* rec = p + 12 + 16 * i;
        if (std::memcmp(rec, "OS/2", 4) != 0)
            continue;
        uint32_t off = (uint32_t(rec[8]) << 24) | (rec[9] << 16) | (rec[10] << 8) | rec[11];
        std::memcpy(p + off + 58, id, 4);
    }
    return bytes;
}

std::string VendorOf(const std::string& path, const char id[4])
{
    GBuffer* bytes = WithVendor(path, id);
    GFFontTrueType f{GFParsedStream(bytes)};
    GString v("unchanged");
    if (!f.GetFontImp()->GetVendorName(v))
        return "false:" + v.ToUTF8();
    return v.ToUTF8();
}
}  // namespace

TEST(GFVendors, EveryRegisteredIdWithItsName)
{
    struct Row {
        const char* id;
        const char* name;
    } rows[] = {
        {"!ETF", "!Exclamachine Type Foundry"}, {"alte", "Altemus"}, {"ALTE", "Altemus"},
        {"B&H ", "Bigelow & Holmes"},           {"ZSFT", "Zsoft"},   {"AGFA", "Monotype Imaging (replaced by MONO)"},
        {"MONO", "Monotype Imaging"},           {"APPL", "Apple"},   {"3IP\0", "Three Islands Press"},
    };
    for (const Row& r : rows) {
        const char* got = GFLookupVendor(r.id);
        ASSERT_NE(got, nullptr) << r.id;
        EXPECT_STREQ(got, r.name) << r.id;
    }
    // Names are WinAnsi text.
    EXPECT_EQ(GString(GFLookupVendor("CB  "), GWinAnsiEncoding::GetInstance()).ToUTF8(), "Christian B\xC3\xBCning");
    EXPECT_EQ(GString(GFLookupVendor("UNDT"), GWinAnsiEncoding::GetInstance()).ToUTF8(), "\xC3\x9C"
                                                                                         "NDT");
    // Through real fonts whose OS/2 id is set: letter case ignored, 0 bytes read
    // as spaces, unknown ids answer false and leave the output alone.
    const std::string sans = kDejaVu + "/DejaVuSans.ttf";
    EXPECT_EQ(VendorOf(sans, "ALTE"), "Altemus");
    EXPECT_EQ(VendorOf(sans, "adbe"), "Adobe");
    EXPECT_EQ(VendorOf(sans, "ABC\0"), "Altek Instruments");
    EXPECT_EQ(VendorOf(sans, "grro"), "grafikk R\xC3\x98ren");
    EXPECT_EQ(VendorOf(sans, "\0\0\0\0"), "false:unchanged");
    EXPECT_EQ(VendorOf(sans, "PfEd"), "false:unchanged");
}

TEST(GFTrueType, NameRecordsAndMacSymbolicAgreeWithFontTools)
{
    // A font whose Mac Roman subtable is remapped onto Greek glyphs, so that it
    // gives 40 shared glyphs other characters than the Unicode subtables: symbolic.
    const std::string macsym = std::string(QX_TEST_TMP_DIR) + "/macsym.ttf";
    std::vector<std::string> fonts = GFTestFiles(kDejaVu, {".ttf"});
    for (const std::string& f : GFTestFiles(kUrwOpenType, {".otf"}))
        fonts.push_back(f);
    fonts.push_back(kIpaGothic);
    fonts.push_back(macsym);
    std::string list;
    for (const std::string& f : fonts)
        list += "'" + f + "',";
    std::string out = GFTestRunPython(
        "from fontTools.ttLib import TTFont\n"
        "from fontTools.ttLib.tables._c_m_a_p import cmap_classes\n"
        "t = TTFont('" +
        kDejaVu +
        "/DejaVuSans.ttf')\n"
        "u = t.getBestCmap()\n"
        "for s in t['cmap'].tables:\n"
        "    if (s.platformID, s.platEncID) == (1, 0):\n"
        "        greek = [c for c in range(0x391, 0x3CA) if c in u][:40]\n"
        "        for i, c in enumerate(greek):\n"
        "            s.cmap[0x41 + i] = u[c]\n"
        "t.save('" +
        macsym +
        "')\n"
        "def text(n):\n"
        "    p, e = n.platformID, n.platEncID\n"
        "    if (p == 0 and e in (3, 4)) or (p, e) == (3, 1):\n"
        "        return n.string.decode('utf-16-be', 'replace')\n"
        "    if (p, e) == (1, 0):\n"
        "        return n.string.decode('mac_roman')\n"
        "    if (p, e) == (3, 2):\n"
        "        return n.string.decode('shift_jis', 'replace')\n"
        "    return None\n"
        "for f in [" +
        list +
        "]:\n"
        "    t = TTFont(f)\n"
        "    for want in (0, 8, 9):\n"
        "        got = '-'\n"
        "        for n in t['name'].names:\n"
        "            if n.nameID == want and text(n) is not None:\n"
        "                got = text(n).encode('utf-8').hex()\n"
        "                break\n"
        "        print('N', f, want, got)\n"
        "    c = t['cmap']\n"
        "    mac = c.getcmap(1, 0)\n"
        "    if mac is None:\n"
        "        print('S', f, 0)\n"
        "        continue\n"
        "    gid = t.getGlyphID\n"
        "    macCode = {}\n"
        "    for code, g in sorted(mac.cmap.items()):\n"
        "        macCode.setdefault(gid(g), ord(bytes([code]).decode('mac_roman')) if code > 127 else code)\n"
        "    collected, msSymbol = set(), False\n"
        "    for s in c.tables:\n"
        "        msSymbol = msSymbol or (s.platformID, s.platEncID) == (3, 0)\n"
        "        if s.format == 14 or not (s.platformID == 0 or (s.platformID, s.platEncID) in ((3, 1), (3, 10))):\n"
        "            continue\n"
        "        for code, g in s.cmap.items():\n"
        "            collected.add(gid(g))\n"
        "            if macCode.get(gid(g)) == code:\n"
        "                del macCode[gid(g)]\n"
        "    shared = sum(1 for g in macCode if g in collected)\n"
        "    print('S', f, int(shared > 25) if collected else int(msSymbol))\n");
    std::istringstream in(out);
    std::string kind, file;
    int names = 0, symbolic = 0;
    while (in >> kind >> file) {
        GFFont font(GFTestPath(file));
        FT_Face face = font.GetFontImp()->GetFace();
        if (kind == "N") {
            int id = 0;
            std::string hex;
            in >> id >> hex;
            GString got;
            bool ok = id == 0   ? GFSfntGetNotice(face, got)
                      : id == 8 ? GFSfntGetManufacturer(face, got)
                                : GFSfntGetDesigner(face, got);
            std::string want;
            for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
                want.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
            EXPECT_EQ(ok, hex != "-") << file << " " << id;
            if (ok) {
                EXPECT_EQ(got.ToUTF8(), want) << file << " " << id;
            }
            ++names;
        } else {
            int want = 0;
            in >> want;
            FT_CharMap before = face->charmap;
            EXPECT_EQ(GFIsMacCMapSymbolic(face), want == 1) << file;
            EXPECT_EQ(face->charmap, before) << file;
            symbolic += want;
        }
    }
    EXPECT_EQ(names, 3 * int(fonts.size()));
    EXPECT_EQ(symbolic, 1);  // the remapped font only
    // The TrueType object answers its notice from the same record.
    GFFontTrueType sans(GFTestPath(kDejaVu + "/DejaVuSans.ttf"));
    GString a, b;
    EXPECT_TRUE(sans.GetNotice(a));
    EXPECT_TRUE(GFSfntGetNotice(sans.GetFontImp()->GetFace(), b));
    EXPECT_EQ(a.ToUTF8(), b.ToUTF8());
    // The other names reach the same operations.
    EXPECT_EQ(sans.GetFontImp()->GetCMapKind(), sans.GetSymbolicKind());
    EXPECT_EQ(sans.GetCMapKind(), sans.GetSymbolicKind());
    int32_t byName = -1, byUnicode = -1;
    EXPECT_TRUE(sans.GlyphNameToId(GBuffer("A"), 2, byName));
    EXPECT_TRUE(sans.UnicodeToGlyphId(GSmallByteString::FromUInt16(0x41), 2, byUnicode));
    EXPECT_EQ(byName, byUnicode);
    EXPECT_EQ(sans.GetFontImp()->UnicodeToGlyphIdDirect(GSmallByteString::FromUInt16(0x41), 2), byUnicode);
    int32_t rights = -1, flags = -2;
    EXPECT_EQ(sans.GetEmbeddingRights(rights), sans.GetEmbeddingFlags(flags));
    EXPECT_EQ(rights, flags);
}

// A font whose only subtable is Mac Roman and that gives a glyph to every code from 32 to
// 255 (made with fontTools' FontBuilder): every code answers the character Apple's Mac OS
// Roman gives it (as Python's mac_roman codec and FreeType's Apple Roman charmap see the
// font), never the Latin-1 character of the same number; 202 is the plain space of
// "MacRomanEncodingTT" and so left out.
TEST(GFTrueType, MacRomanSubtableAnswersEveryCodeThroughTheCompleteMacRomanTable)
{
    const std::string path = std::string(QX_TEST_TMP_DIR) + "/macroman_only.ttf";
    std::string out =
        GFTestRunPython("from fontTools.fontBuilder import FontBuilder\n"
                        "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
                        "from fontTools.ttLib.tables._c_m_a_p import CmapSubtable\n"
                        "codes = [c for c in range(32, 256) if c != 202]\n"
                        "names = ['.notdef'] + ['g%02X' % c for c in codes]\n"
                        "fb = FontBuilder(1000, isTTF=True)\n"
                        "fb.setupGlyphOrder(names)\n"
                        "fb.setupCharacterMap({})\n"
                        "pen = TTGlyphPen(None)\n"
                        "pen.moveTo((0, 0)); pen.lineTo((0, 500)); pen.lineTo((400, 0)); pen.closePath()\n"
                        "box = pen.glyph()\n"
                        "fb.setupGlyf({n: box for n in names})\n"
                        "fb.setupHorizontalMetrics({n: (500, 0) for n in names})\n"
                        "fb.setupHorizontalHeader(ascent=800, descent=-200)\n"
                        "fb.setupNameTable({'familyName': 'MacOnly', 'styleName': 'Regular'})\n"
                        "fb.setupOS2()\n"
                        "fb.setupPost()\n"
                        "sub = CmapSubtable.newSubtable(6)\n"
                        "sub.platformID, sub.platEncID, sub.language = 1, 0, 0\n"
                        "sub.cmap = {c: 'g%02X' % c for c in codes}\n"
                        "fb.font['cmap'].tables = [sub]\n"
                        "fb.save('" +
                        path +
                        "')\n"
                        "from fontTools.ttLib import TTFont\n"
                        "t = TTFont('" +
                        path +
                        "')\n"
                        "for c, g in sorted(t['cmap'].getcmap(1, 0).cmap.items()):\n"
                        "    print(c, ord(bytes([c]).decode('mac_roman')), t.getGlyphID(g))\n");
    std::istringstream in(out);
    GFFontTrueType font(GFTestPath(path));
    FT_Face face = font.GetFontImp()->GetFace();
    ASSERT_NE(face, nullptr);
    int rows = 0;
    uint32_t code = 0, unicode = 0;
    int32_t glyph = 0;
    while (in >> code >> unicode >> glyph) {
        // FreeType reads the subtable as fontTools wrote it.
        FT_CharMap before = face->charmap;
        ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN), 0);
        EXPECT_EQ(int32_t(FT_Get_Char_Index(face, code)), glyph) << code;
        FT_Set_Charmap(face, before);
        int32_t got = -1;
        EXPECT_TRUE(font.UnicodeToGlyphId(GSmallByteString::FromUInt16(uint16_t(unicode)), 2, got)) << code;
        EXPECT_EQ(got, glyph) << "code " << code << " U+" << std::hex << unicode;
        ++rows;
    }
    EXPECT_EQ(rows, 223);
    // The Latin-1 character of a code whose Mac Roman character differs reaches the glyph of
    // the code that has that character: U+00B7 is code 0xE1's middle dot, not 0xB7's summation.
    int32_t middle = -1, summation = -1, latin = -1;
    ASSERT_TRUE(font.UnicodeToGlyphId(GSmallByteString::FromUInt16(0x00B7), 2, middle));
    ASSERT_TRUE(font.UnicodeToGlyphId(GSmallByteString::FromUInt16(0x2211), 2, summation));
    EXPECT_EQ(middle, int32_t(FT_Get_Name_Index(face, const_cast<char*>("gE1"))));
    EXPECT_EQ(summation, int32_t(FT_Get_Name_Index(face, const_cast<char*>("gB7"))));
    // U+00B0 (code 0xA1) is not code 0xB0's infinity.
    ASSERT_TRUE(font.UnicodeToGlyphId(GSmallByteString::FromUInt16(0x00B0), 2, latin));
    EXPECT_EQ(latin, int32_t(FT_Get_Name_Index(face, const_cast<char*>("gA1"))));
}

// The style questions answered from OS/2 PANOSE and the PCLT serif style, on copies of a
// DejaVu font that fontTools rewrites with the table values of each row (no OS/2 and no PCLT
// in the last rows): known answers only where the tables tell, nothing otherwise.
TEST(GFSfntStyle, PanoseAndPcltAnswerWhereTheyTell)
{
    struct Row {
        int family, serif, variant, tenth;               // PANOSE digits 1, 2, 6 and 10; family -1: no OS/2
        int pclt;                                        // PCLT serif style byte, -1: no PCLT table
        int serifAnswer, scriptAnswer, smallCapsAnswer;  // -1 no answer, else 0 / 1
    } rows[] = {
        {2, 11, 0, 0, -1, 0, -1, -1},    // Latin Text, sans serif digit
        {2, 5, 0, 0, -1, 1, -1, -1},     // Latin Text, serif digit
        {2, 1, 0, 0, 0x86, 1, 0, -1},    // no digit: PCLT, top bits 2 (serif), low bits 6
        {2, 1, 0, 0, 0x49, 0, 1, -1},    // PCLT top bits 1 (sans serif), low bits 9 (script)
        {2, 1, 0, 0, 0x0D, -1, -1, -1},  // PCLT low bits 13, top bits 0: no answer
        {3, 0, 0, 0, -1, -1, 1, -1},     // Latin Hand Written: script
        {4, 0, 12, 5, -1, 0, -1, 1},     // Latin Decorative: variant 12 sans serif; small caps
        {4, 0, 3, 2, -1, 1, -1, -1},     // Latin Decorative, variant 3: serif; not small caps
        {-1, 0, 0, 0, 0x02, 1, 0, -1},   // no OS/2: the PCLT byte alone
        {-1, 0, 0, 0, -1, -1, -1, -1},   // neither table: no answer to any question
    };
    GFPeerLibrary lib;
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/sfntstyle_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::string script = "import struct\nfrom fontTools.ttLib import TTFont, newTable\n"
                         "def make(path, family, serif, variant, tenth, pclt):\n"
                         "    f = TTFont('" +
                         kDejaVu +
                         "/DejaVuSans.ttf')\n"
                         "    if 'PCLT' in f: del f['PCLT']\n"
                         "    if family < 0:\n"
                         "        del f['OS/2']\n"
                         "    else:\n"
                         "        p = f['OS/2'].panose\n"
                         "        p.bFamilyType, p.bSerifStyle, p.bStrokeVariation, p.bXHeight = family, serif, "
                         "variant, tenth\n"
                         "    if pclt >= 0:\n"
                         "        t = newTable('PCLT')\n"
                         "        t.data = struct.pack('>IIHHHHHH16s8s6sbbBB', 0x10000, 0, 600, 500, 0, 0, 700, 0, "
                         "b'Test', bytes(8), b'test00', 0, 0, pclt, 0)\n"
                         "        f['PCLT'] = t\n"
                         "    f.save(path)\n"
                         "    print('made', path)\n";
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        script += "make('" + dir + "/row" + std::to_string(i) + ".ttf', " + std::to_string(r.family) + ", " +
                  std::to_string(r.serif) + ", " + std::to_string(r.variant) + ", " + std::to_string(r.tenth) + ", " +
                  std::to_string(r.pclt) + ")\n";
    }
    const std::string out = GFTestRunPython(script);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const std::string path = dir + "/row" + std::to_string(i) + ".ttf";
        ASSERT_NE(out.find("made " + path), std::string::npos) << out;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(lib.Get(), path.c_str(), 0, &face), 0) << path;
        ASSERT_EQ(FT_Get_Sfnt_Table(face, FT_SFNT_OS2) != nullptr, r.family >= 0) << i;
        ASSERT_EQ(FT_Get_Sfnt_Table(face, FT_SFNT_PCLT) != nullptr, r.pclt >= 0) << i;
        auto ask = [&](bool (*question)(FT_Face, bool&)) {
            bool answer = false;
            return question(face, answer) ? int(answer) : -1;
        };
        EXPECT_EQ(ask(GFSfntIsSerif), r.serifAnswer) << "row " << i;
        EXPECT_EQ(ask(GFSfntIsScript), r.scriptAnswer) << "row " << i;
        EXPECT_EQ(ask(GFSfntIsSmallCaps), r.smallCapsAnswer) << "row " << i;
        FT_Done_Face(face);
    }
}
