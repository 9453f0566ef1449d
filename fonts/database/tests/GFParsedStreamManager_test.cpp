// Parsed-stream managers over real registries: the chain's order, the cache
// of parsed objects, metrics files beside Type 1 fonts, CMaps with parents.
#include "fontdb/GFParsedStreamManager.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {
// The tests read fonts and CMaps installed on the machine, and each one skips itself when a file
// it looks for is absent.
const std::string kUrw = "/usr/share/fonts/type1/urw-base35";
const std::string kJapan = "/usr/share/poppler/cMap/Adobe-Japan1";

GPathName P(const std::string& s)
{
    GPathName p;
    p.SetFileSystemPath(s);
    return p;
}

// Builds a folder that holds exactly the listed files. It is emptied first, so copies left by an
// earlier run cannot add records. Files land under their bare names, so two sources with the same
// file name must not be listed together: copy_file throws when the target exists.
std::string Folder(const std::string& name, const std::vector<std::string>& files)
{
    std::string d = std::string(QX_TEST_TMP_DIR) + "/psm_" + name;
    fs::remove_all(d);
    fs::create_directories(d);
    for (const std::string& f : files)
        fs::copy_file(f, d + "/" + fs::path(f).filename().string());
    return d;
}

// The file manager must have its folder before it is moved into the stream manager, because
// afterwards m is null.
std::shared_ptr<GFParsedStreamManagerFiles> Files(const std::string& folder)
{
    auto m = std::make_unique<GFFileManager>();
    m->AddFolder(P(folder));
    return std::make_shared<GFParsedStreamManagerFiles>(std::move(m));
}
}  // namespace

TEST(GFParsedStreamManager, ChainOrderAndIterator)
{
    if (!fs::exists(kUrw + "/NimbusSans-Regular.t1"))
        GTEST_SKIP();
    std::string a = Folder("a", {kUrw + "/NimbusSans-Regular.t1"});
    std::string b = Folder("b", {kUrw + "/NimbusRoman-Bold.t1"});
    // The third folder repeats the fonts of the other two, so the folder of a returned path shows
    // which manager answered. Only C059-Roman is unique to it.
    std::string d = Folder("d", {kUrw + "/NimbusRoman-Bold.t1", kUrw + "/C059-Roman.t1", kUrw + "/NimbusSans-Regular.t1"});
    auto fa = Files(a), fb = Files(b), fd = Files(d);
    // The second link is itself a combined manager, so a lookup that misses in fa has to pass
    // through a nested chain to reach fd.
    auto chain = std::make_shared<GFParsedStreamManagerCombined>(
        fa, std::make_shared<GFParsedStreamManagerCombined>(fb, fd));
    GFParsedStream s;
    ASSERT_TRUE(chain->GetFont("NimbusRoman-Bold", s, 0));
    EXPECT_EQ(fs::path(s.GetPathName().GetFileSystemPath()).parent_path().string(), b);
    ASSERT_TRUE(chain->GetFontType1("C059-Roman", s, 0));
    EXPECT_EQ(fs::path(s.GetPathName().GetFileSystemPath()).parent_path().string(), d);
    // The font is there, as the lookup above proves, but it is Type 1, so the TrueType getter must
    // refuse it.
    EXPECT_FALSE(chain->GetFontTrueType("C059-Roman", s));
    // The records of A, then B, then D; with the unique flag NimbusSans once, from A.
    std::vector<std::string> folders;
    GFFileInfoIterator all(chain.get(), false);
    while (all.Next())
        folders.push_back(fs::path(all.Current()->GetPath()).parent_path().string());
    // One record each from a and b and three from d. The three share a folder, so their order
    // within d is not tested.
    EXPECT_EQ(folders, (std::vector<std::string>{a, b, d, d, d}));
    std::vector<std::string> unique;
    GFFileInfoIterator once(chain.get(), true);
    while (once.Next())
        unique.push_back(fs::path(once.Current()->GetPath()).parent_path().string());
    EXPECT_EQ(unique.size(), 3u);
    EXPECT_EQ(unique[0], a);
    GFParsedStreamManager bare;
    GFFileInfoIterator none(&bare, false);
    EXPECT_FALSE(none.Next());
    EXPECT_FALSE(bare.GetFont("x", s, 1));
}

TEST(GFParsedStreamManager, CacheKeepsHeldObjectsAndTenIdleOnes)
{
    std::vector<std::string> t1;
    for (const auto& e : fs::directory_iterator(kUrw))
        if (e.path().extension() == ".t1")
            t1.push_back(e.path().string());
    // Directory iteration has no fixed order; sorting makes each run pick the same twelve fonts.
    std::sort(t1.begin(), t1.end());
    if (t1.size() < 12)
        GTEST_SKIP();
    t1.resize(12);
    auto m = Files(Folder("cache", t1));
    GFParsedStream held, again;
    // The file name without its extension serves as the font name, which works because these files
    // are named after their fonts.
    std::string first = fs::path(t1[0]).stem().string();
    ASSERT_TRUE(m->GetFont(first, held, 0));
    ASSERT_TRUE(m->GetFont(first, again, 0));
    EXPECT_TRUE(held == again);  // the same parsed object, not parsed twice
    // Both handles have to go, since either one alone would keep the first object in use.
    held = GFParsedStream();
    again = GFParsedStream();
    // Each handle ends with its pass of the loop, so no more than one of these eleven fonts is
    // held at a time.
    for (size_t i = 1; i < 12; ++i) {
        GFParsedStream s;
        ASSERT_TRUE(m->GetFont(fs::path(t1[i]).stem().string(), s, 0));
    }
    // Twelve fonts were loaded and 10 + 1 = 11 are still counted, so one was dropped. The one in
    // use is counted although no handle is left at this point.
    EXPECT_EQ(m->GetCache().GetIdleCount(), 10u);
    EXPECT_EQ(m->GetCache().GetInUseCount(), 1u);
}

TEST(GFParsedStreamManager, MetricsBesideType1Fonts)
{
    if (!fs::exists(kUrw + "/NimbusSans-Regular.afm"))
        GTEST_SKIP();
    auto with = Files(Folder("afm", {kUrw + "/NimbusSans-Regular.t1", kUrw + "/NimbusSans-Regular.afm"}));
    auto without = Files(Folder("noafm", {kUrw + "/NimbusSans-Regular.t1"}));
    GFParsedStream s, t;
    ASSERT_TRUE(with->GetFontType1("NimbusSans-Regular", s, 0));
    ASSERT_TRUE(without->GetFontType1("NimbusSans-Regular", t, 0));
    // The font and its metrics file make two paths; the same font alone in its folder gives one.
    EXPECT_EQ(s.GetPathNames().GetCount(), 2);
    EXPECT_EQ(t.GetPathNames().GetCount(), 1);
}

TEST(GFParsedStreamManager, CMapsWithTheirParents)
{
    if (!fs::exists(kJapan + "/90ms-RKSJ-V"))
        GTEST_SKIP();
    // The vertical CMap names the horizontal one as its parent, so the first folder can resolve it
    // and the second cannot.
    auto both = Files(Folder("cmaps", {kJapan + "/90ms-RKSJ-V", kJapan + "/90ms-RKSJ-H"}));
    auto child = Files(Folder("child", {kJapan + "/90ms-RKSJ-V"}));
    GFCMapCID cmap;
    ASSERT_TRUE(both->GetCMapCID("90ms-RKSJ-V", cmap));
    GFCMap parent;
    EXPECT_TRUE(cmap.GetUseCMap(parent));
    std::string name;
    parent.GetName(name);
    EXPECT_EQ(name, "90ms-RKSJ-H");
    GFCMapCID lonely;
    // A missing parent makes the call return false, yet the output is still filled, so a false
    // result does not mean an empty CMap.
    EXPECT_FALSE(child->GetCMapCID("90ms-RKSJ-V", lonely));
    EXPECT_FALSE(lonely.IsEmpty());  // the CMap without its parent
}
