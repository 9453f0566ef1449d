// Choosing a CID CMap for a font and a sample text, over the poppler CMaps. The
// coverage of each sample by each candidate is counted from fontTools' reading
// of the same CMap files; glyphs are compared with FreeType.
#include "fontdb/GFParsedStreamManager.h"
#include "fontdb/GFSimpleEncodingSetup.h"

#include "../../formats/tests/GFTestFonts.h"

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// Each test its own folder: CTest runs them side by side.
std::string Dir()
{
    return std::string(QX_TEST_TMP_DIR) + "/encchoose-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The CMaps a folder of the test holds, by collection folder and name.
const std::vector<std::pair<std::string, std::string>> kCMapFiles = {
    {"", "Identity-H"},
    {"", "Identity-V"},
    {"Adobe-Japan1", "UniJIS-UTF16-H"},
    {"Adobe-Japan1", "UniJIS-UTF16-V"},
    {"Adobe-Japan1", "90ms-RKSJ-H"},
    {"Adobe-Japan1", "EUC-H"},
    {"Adobe-GB1", "UniGB-UTF16-H"},
    {"Adobe-GB1", "GBK-EUC-H"},
    {"Adobe-Korea1", "UniKS-UTF16-H"},
    {"Adobe-Korea1", "KSCms-UHC-H"},
    {"Adobe-CNS1", "UniCNS-UTF16-H"},
    {"Adobe-CNS1", "ETen-B5-H"},
};

std::shared_ptr<GFParsedStreamManagerFiles> Manager()
{
    fs::remove_all(Dir());
    fs::create_directories(Dir());
    for (const auto& [folder, name] : kCMapFiles) {
        fs::path from = fs::path(kPopplerCMaps) / folder / name;
        fs::copy_file(from, fs::path(Dir()) / name);
    }
    auto m = std::make_unique<GFFileManager>();
    m->AddFolder(GFTestPath(Dir()));
    return std::make_shared<GFParsedStreamManagerFiles>(std::move(m));
}

// fontTools' reading of each CMap: its collection and its two-byte codes' CIDs.
struct PeerCMap {
    std::string registry, ordering;
    std::map<uint32_t, int32_t> cidOfCode;
    std::set<int32_t> cids;
};

std::map<std::string, PeerCMap> PeerCMaps()
{
    // The peer script of the font formats' tests, found from the tree's test data.
    const std::string script =
        (fs::path(QX_TESTDATA_DIR).parent_path() / "fonts/formats/tests/peers/cmap_entries.py").string();
    std::string out =
        GFTestRunPython("import runpy, sys\nsys.argv = ['x', '" + Dir() + "']\nrunpy.run_path('" + script + "')\n");
    std::map<std::string, PeerCMap> maps;
    std::istringstream in(out);
    std::string kind;
    PeerCMap* cur = nullptr;
    while (in >> kind) {
        if (kind == "F") {
            std::string path, name, reg, ord, use;
            int wmode = 0, sup = 0, nr = 0, nc = 0;
            in >> path >> name >> wmode >> reg >> ord >> sup >> use >> nr >> nc;
            cur = &maps[fs::path(path).filename().string()];
            cur->registry = reg;
            cur->ordering = ord;
        } else if (kind == "R" || kind == "C") {
            std::string lo, hi;
            int32_t cid = 0;
            in >> lo;
            if (kind == "R")
                in >> hi;
            else
                hi = lo;
            in >> cid;
            if (!cur)
                continue;
            uint32_t a = uint32_t(std::stoul(lo, nullptr, 16)), b = uint32_t(std::stoul(hi, nullptr, 16));
            if (b < a || b - a > 65535)
                continue;  // no such range in these files; a bound for the walk
            for (uint32_t c = a; c <= b; ++c) {
                cur->cids.insert(cid + int32_t(c - a));
                if (lo.size() == 4 && !cur->cidOfCode.count(c))
                    cur->cidOfCode[c] = cid + int32_t(c - a);
            }
        } else {
            std::string rest;
            std::getline(in, rest);
        }
    }
    return maps;
}

std::u16string Repeat(const std::u16string& s, size_t atLeast)
{
    std::u16string out;
    while (out.size() < atLeast)
        out += s;
    return out;
}

GString Utf16(const std::u16string& s)
{
    GBuffer b;
    for (char16_t c : s)
        b.AppendUnit(uint16_t(c));
    return GString(b, GUnicodeEncoding::GetInstance());
}

std::string NameOf(const GFCMapCID& c)
{
    std::string n;
    if (!c.IsEmpty())
        c.GetName(n);
    return n;
}

const std::map<std::string, std::string> kOrderingCMap = {
    {"Japan1", "UniJIS-UTF16-H"}, {"GB1", "UniGB-UTF16-H"}, {"Korea1", "UniKS-UTF16-H"}, {"CNS1", "UniCNS-UTF16-H"}};

// How many of the sample's characters the candidate reaches, from the peer's
// tables: for a Unicode-keyed CMap the characters it maps, for another the CIDs
// that the collection's UTF-16 CMap gives and that the candidate has a code for.
int32_t PeerCoverage(const std::map<std::string, PeerCMap>& peer, const std::string& name, const std::u16string& s)
{
    const PeerCMap& k = peer.at(name);
    bool unicodeKeyed = name.find("-UTF16-") != std::string::npos;
    const PeerCMap& through = unicodeKeyed ? k : peer.at(kOrderingCMap.at(k.ordering));
    int32_t n = 0;
    for (char16_t c : s) {
        auto it = through.cidOfCode.find(c);
        if (it != through.cidOfCode.end() && (unicodeKeyed || k.cids.count(it->second)))
            ++n;
    }
    return n;
}
}  // namespace

TEST(GFEncodingChoose, CoverageAndChoiceAgreeWithFontToolsReading)
{
    if (!GFTestExists(kPopplerCMaps + "/Identity-H") || !GFTestExists(kIpaGothic))
        GTEST_SKIP();
    auto m = Manager();
    auto peer = PeerCMaps();
    ASSERT_EQ(peer.size(), kCMapFiles.size());
    struct Sample {
        const char* what;
        std::u16string text;
    } samples[] = {
        {"Japanese", Repeat(u"\u65E5\u672C\u8A9E\u306E\u3072\u3089\u304C\u306A\u3068\u30AB\u30BF\u30AB\u30CA", 60)},
        {"Japanese with a JIS X 0212 kanji", Repeat(u"\u3042\u3044\u4E02", 60)},
        {"Korean", Repeat(u"\uD55C\uAD6D\uC5B4\uC758 \uD55C\uAE00", 60)},
        {"Simplified Chinese", Repeat(u"\u7B80\u4F53\u4E2D\u6587\u7684\u6C49\u5B57", 60)},
        {"Traditional Chinese", Repeat(u"\u7E41\u9AD4\u4E2D\u6587\u7684\u6F22\u5B57", 60)},
        {"Latin", Repeat(u"Latin text, plain.", 60)},
    };
    const std::vector<std::string> stems = {"UniGB-UTF16", "90ms-RKSJ", "UniJIS-UTF16", "KSCms-UHC",
                                            "UniKS-UTF16", "ETen-B5",   "UniCNS-UTF16", "GBK-EUC"};
    GFFont ipa(GFTestPath(kIpaGothic));
    int covered = 0;
    for (const Sample& s : samples) {
        GString text = Utf16(s.text);
        // Each candidate's coverage, ours against the peer's.
        for (const std::string& stem : stems) {
            GFCMapCID k;
            ASSERT_TRUE(m->GetCMapCID(stem + "-H", k)) << stem;
            int32_t want = PeerCoverage(peer, stem + "-H", s.text);
            EXPECT_EQ(m->CMapCoversText(k, text), want == int32_t(s.text.size())) << s.what << " " << stem;
            covered += want == int32_t(s.text.size()) ? 1 : 0;
        }
        // The TrueType choice: the first Unicode-keyed candidate that maps the
        // whole sample, else the candidate that reaches most characters (the
        // second list holds no candidate that covers most samples).
        for (const std::vector<std::string>& list :
             {stems, std::vector<std::string>{"90ms-RKSJ", "UniKS-UTF16", "ETen-B5", "UniCNS-UTF16"}}) {
            std::string expected;
            int32_t best = -1;
            for (const std::string& stem : list) {
                int32_t n = PeerCoverage(peer, stem + "-H", s.text);
                if (stem.find("-UTF16") != std::string::npos && n == int32_t(s.text.size())) {
                    expected = stem + "-H";
                    break;
                }
                if (n > best) {
                    best = n;
                    expected = stem + "-H";
                }
            }
            GFCMapCID chosen;
            m->ChooseCMapForTrueType(ipa, false, text, 0, list, chosen);
            EXPECT_EQ(NameOf(chosen), expected) << s.what << " from " << list.front();
        }
        // A CID-keyed font of a collection: the first candidate of the collection
        // that covers the sample, else the collection's first candidate.
        for (const auto& [ordering, utf16] : kOrderingCMap) {
            std::string first, cover;
            for (const std::string& stem : stems) {
                const PeerCMap& k = peer.at(stem + "-H");
                if (k.ordering != ordering)
                    continue;
                if (first.empty())
                    first = stem + "-H";
                if (cover.empty() && PeerCoverage(peer, stem + "-H", s.text) == int32_t(s.text.size()))
                    cover = stem + "-H";
            }
            GFCMapCID c;
            m->ChooseCMapForCIDFont(text, "Adobe", ordering, 0, 0, stems, c);
            EXPECT_EQ(NameOf(c), cover.empty() ? first : cover) << s.what << " " << ordering;
        }
    }
    EXPECT_GE(covered, 6);  // the samples exercise both answers
}

TEST(GFEncodingChoose, FontKindsIdentityAndErrors)
{
    if (!GFTestExists(kPopplerCMaps + "/Identity-H") || !GFTestExists(kIpaGothic) || !GFTestExists(kNotoSans))
        GTEST_SKIP();
    auto m = Manager();
    GString sample = Utf16(u"\u65E5\u672C\u8A9E");
    GFCMapCID c;
    // A CID-keyed CFF font of Adobe-Identity: Identity first in the default list.
    GFFont noto(GFFontCollection(GFParsedStream(GFTestPath(kNotoSans))).GetFont(0));
    m->ChooseCMap(noto, false, sample, 0, c);
    EXPECT_EQ(NameOf(c), "Identity-H");
    m->ChooseCMap(noto, false, sample, 1, c);
    EXPECT_EQ(NameOf(c), "Identity-V");
    // No candidate of its collection: nothing chosen.
    EXPECT_EQ(GFTestCode([&] {
                  m->ChooseCMap(noto, false, sample, 0, {"UniJIS-UTF16", "UniGB-UTF16"}, c);
              }),
              kGFErrCMapNotFound);
    // A Type 1 font that is not CID-keyed: Identity in its writing mode.
    GFFont t1(GFTestPath(kUrwType1 + "/NimbusSans-Regular.t1"));
    m->ChooseCMap(t1, false, sample, 1, c);
    EXPECT_EQ(NameOf(c), "Identity-V");
    // TrueType: Identity only with the flag, at once with the default list.
    GFFont ipa(GFTestPath(kIpaGothic));
    m->ChooseCMap(ipa, true, sample, 0, c);
    EXPECT_EQ(NameOf(c), "Identity-H");
    m->ChooseCMap(ipa, false, sample, 0, c);
    EXPECT_EQ(NameOf(c), "UniJIS-UTF16-H");
    m->ChooseCMap(ipa, false, sample, 0, std::vector<std::string>{}, c);  // empty list: the default
    EXPECT_EQ(NameOf(c), "UniJIS-UTF16-H");
    m->ChooseCMap(ipa, true, sample, 0, {"UniGB-UTF16", "Identity"}, c);
    EXPECT_EQ(NameOf(c), "UniGB-UTF16-H");  // GB covers the sample before Identity is reached
    // A font of no kind that chooses.
    EXPECT_EQ(GFTestCode([&] { m->ChooseCMap(GFFont(), false, sample, 0, c); }), kGFErrCMapNotFound);

    // Text in a composite encoding: its own CMap covers it; another CMap of the
    // same collection covers it when it has a code for every CID.
    auto* e = new GFEncodingComposite;
    e->AddRef();
    m->SetupCompositeEncoding(ipa, false, "UniJIS-UTF16-H", *e);
    GFCMapCID jis, rksj, gb;
    ASSERT_TRUE(m->GetCMapCID("UniJIS-UTF16-H", jis));
    ASSERT_TRUE(m->GetCMapCID("90ms-RKSJ-H", rksj));
    ASSERT_TRUE(m->GetCMapCID("UniGB-UTF16-H", gb));
    GBuffer bytes;
    for (uint16_t u : {0x65E5, 0x672C, 0x8A9E}) {
        bytes.AppendByte(uint8_t(u >> 8));
        bytes.AppendByte(uint8_t(u));
    }
    GString coded(bytes, e);
    EXPECT_TRUE(m->CMapCoversText(jis, coded));
    EXPECT_TRUE(m->CMapCoversText(rksj, coded));
    EXPECT_TRUE(m->CMapCoversText(gb, coded));  // another collection: through UTF-16
    GRefCount::Release(e);
}

TEST(GFEncodingChoose, CompositeEncodingForTextGivesFreeTypesGlyphs)
{
    if (!GFTestExists(kPopplerCMaps + "/Identity-H") || !GFTestExists(kIpaGothic))
        GTEST_SKIP();
    auto m = Manager();
    std::u16string text = u"\u65E5\u672C\u8A9E\u306E\u3072\u3089\u304C\u306A\u3068\u30AB\u30BF\u30AB\u30CA";
    GFFont ipa(GFTestPath(kIpaGothic));
    auto* e = new GFEncodingComposite;
    e->AddRef();
    m->SetupCompositeEncodingForText(ipa, false, Utf16(text), 0, *e);
    EXPECT_EQ(NameOf(e->GetCMap()), "UniJIS-UTF16-H");
    EXPECT_EQ(e->GetRegistry(), "Adobe");
    EXPECT_EQ(e->GetOrdering(), "Japan1");
    GFPeerLibrary peer;
    FT_Face face = peer.Open(kIpaGothic);
    ASSERT_NE(face, nullptr);
    for (char16_t u : text) {
        int32_t gid = -1;
        ASSERT_TRUE(e->CodeToGlyphIndex(GSmallByteString::FromUInt16(u), gid)) << std::hex << int(u);
        EXPECT_EQ(gid, int32_t(FT_Get_Char_Index(face, u))) << std::hex << int(u);
    }
    // With the identity flag the default list gives Identity-H and the identity map.
    m->SetupCompositeEncodingForText(ipa, true, Utf16(text), 0, *e);
    EXPECT_EQ(NameOf(e->GetCMap()), "Identity-H");
    ASSERT_NE(e->GetCIDToGIDMap(), nullptr);
    EXPECT_TRUE(e->GetCIDToGIDMap()->IsIdentity());
    // Nothing chosen: 700040.
    EXPECT_EQ(GFTestCode([&] { m->SetupCompositeEncodingForText(ipa, false, Utf16(text), 0, {"No-Such"}, *e); }),
              kGFErrCMapNotFound);
    FT_Done_Face(face);
    GRefCount::Release(e);
}
