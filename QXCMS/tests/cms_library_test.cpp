// Colour database root over a real data tree: opening through the library factory, paths and
// file search, configuration, load, reload and synchronisation, progress chains, and who owns
// the library.
#include "tcachefile.h"
#include "tcmscurve.h"
#include "tcoltransffac.h"
#include "tcurvefactory.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tspectrum.h"
#include "qxcms_test_util.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {
// The three standard links, the stored device link of the read-only tree and the stored link
// "calib_crom" of the product "scan".
constexpr int32_t kLoadedLinks = 5;

// A writable copy of the committed data tree.
struct Tree : qxtest::CmsTree {
    Tree() : CmsTree({.open = false}) {}
};

} // namespace

TEST(CmsLibrary, OpensTheDataTreeAndLoadsEveryComponent)
{
    Tree t;
    int32_t st = 99;
    auto facade = TLibraryFactory::Instance().Open(t.root, "", &st, false, false);
    ASSERT_EQ(st, 0);
    ASSERT_NE(facade, nullptr);
    TLibraryRef lib = facade->GetLibrary();
    EXPECT_EQ(lib->Status(), 0);
    ASSERT_NE(lib->GetIlluminant(), nullptr);
    EXPECT_STREQ(lib->GetIlluminant()->Name(), "CIE Illuminant D50");
    EXPECT_EQ(lib->GetObserver()->Kind(), 0);
    EXPECT_EQ(lib->GetMeasGeom()->Index(), 0);
    EXPECT_EQ(lib->GetIlluminantFactory()->Count(), 3);
    EXPECT_EQ(IlluminantColourTemperature(lib->GetIlluminant()), 5000);
    // The curve root is derived from the CMS root.
    EXPECT_NE(lib->CurveRoot().find("qx_data_dgc_v010"), std::string::npos);
    // cms.cfg is read: the link factory takes its correction-ink count from it.
    int32_t v = 0;
    ASSERT_NE(lib->GetConfig(), nullptr);
    EXPECT_EQ(lib->GetConfig()->GetInt("plfac", "nrcorrectinks", &v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(lib->GetProcLinkFac()->CorrectionInks(), 5);
    EXPECT_EQ(lib->GetConfig()->GetInt("plfac", "missing", &v), -1);
    EXPECT_EQ(v, 5);
    // Standard processes, the three links between them and the stored link of the tree.
    EXPECT_NE(lib->GetProcFac()->GetXYZProc(5000), nullptr);
    EXPECT_EQ(lib->GetProcLinkFac()->Count(), kLoadedLinks);
    EXPECT_NE(lib->GetColTransfFac(), nullptr);
    int32_t idx = 0;
    EXPECT_STREQ(static_cast<TIdb *>(lib->GetIdb())->NextGroupName(0, &idx), "process");
    // The preset registration files of both trees are read.
    EXPECT_NE(lib->GetGCRParFac(), nullptr);
    // The same folder gives the same facade; its own curve root is fine, another is refused.
    EXPECT_EQ(TLibraryFactory::Instance().Open(t.root + "/", "", &st, false, false), facade);
    EXPECT_EQ(TLibraryFactory::Instance().Open(t.root, lib->CurveRoot(), &st, false, false), facade);
    EXPECT_EQ(TLibraryFactory::Instance().Open(t.root, t.dir / "othercurves", &st, false, false), nullptr);
    EXPECT_EQ(st, -4);
    // A forced new open makes a second library; the first stays usable.
    auto second = TLibraryFactory::Instance().Open(t.root, "", &st, false, true);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetLibrary(), lib);
    EXPECT_EQ(lib->GetIlluminant()->IsSame(second->GetLibrary()->GetIlluminant()), true);
    EXPECT_EQ(TLibraryFactory::Instance().Open(t.root, "", &st, false, false), second);
    second.reset();
    facade.reset();
    // The library lives while a reference exists; the facade unloaded it.
    EXPECT_EQ(lib->Status(), 1);
    EXPECT_EQ(lib->GetProcFac(), nullptr);
    auto again = TLibraryFactory::Instance().Open(t.root, "", &st, false, false);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetLibrary(), lib);
}

TEST(CmsLibrary, RefusesIncompleteTrees)
{
    qxtest::ErrorCapture cap;
    int32_t st = 0;
    EXPECT_EQ(TLibraryFactory::Instance().Open("", "", &st, false, false), nullptr);
    EXPECT_EQ(st, -2);
    {
        Tree t;
        fs::remove_all(t / "w");
        EXPECT_EQ(TLibraryFactory::Instance().Open(t.root, "", &st, false, false), nullptr);
        EXPECT_EQ(st, -2);
        EXPECT_TRUE(cap.saw("Expected subfolder structure under"));
    }
    {
        Tree t;
        fs::remove(t / "w/cmn/qxcms_proc.res");
        fs::remove(t / "r/cmn/qxcms_proc.res");
        EXPECT_EQ(TLibraryFactory::Instance().Open(t.root, "", &st, false, false), nullptr);
        EXPECT_EQ(st, -3);
        EXPECT_TRUE(cap.saw("TLibrary::SearchFile() : file qxcms_proc.res not found"));
        EXPECT_TRUE(cap.saw("could not be accessed"));
    }
    {
        Tree t; // no device-link folder: the load fails
        fs::remove_all(t / "w/links");
        fs::remove_all(t / "w/scan");
        EXPECT_EQ(TLibraryFactory::Instance().Open(t.root, "", &st, false, false), nullptr);
        EXPECT_EQ(st, -1);
    }
    {
        Tree t; // no illuminant "CIE Illuminant D50" (nor "D50"): the load fails
        fs::remove(t / "r/cmn/d50.ill");
        EXPECT_EQ(TLibraryFactory::Instance().Open(t.root, "", &st, false, false), nullptr);
        EXPECT_EQ(st, -1);
        EXPECT_TRUE(cap.saw("Could not create illuminant."));
    }
}

TEST(CmsLibrary, GarbageConfigurationFallsBackToDefaults)
{
    qxtest::ErrorCapture cap;
    for (const std::string &content :
         {std::string("\x00\xff\xfe garbage [[[ ==== \x01\x02\n\n[plfac\nnrcorrectinks\n", 46),
          std::string("[plfac]\nnrcorrectinks=abc\n"), std::string(70000, '[')}) {
        Tree t;
        std::ofstream(t / "w/cmn/cms.cfg", std::ios::binary) << content;
        int32_t st = 0;
        auto f = TLibraryFactory::Instance().Open(t.root, "", &st, false, false);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(st, 0);
        int32_t v = 7;
        if (f->GetLibrary()->GetConfig()) {
            EXPECT_EQ(f->GetLibrary()->GetConfig()->GetInt("plfac", "nrcorrectinks", &v), -1);
        }
        EXPECT_EQ(v, 7);
        EXPECT_EQ(f->GetLibrary()->GetProcLinkFac()->CorrectionInks(), 4);
        // The resource database reports what it refused; nothing else goes wrong.
        bool refused = false;
        for (const auto &line : cap.take()) {
            EXPECT_NE(line.find("cms.cfg"), std::string::npos) << line;
            refused = true;
        }
        EXPECT_EQ(refused, content.find("abc") == std::string::npos);
    }
}

TEST(CmsLibrary, PathsAndSearch)
{
    Tree t;
    TLibrary lib(t.root, "");
    ASSERT_EQ(lib.Status(), 0);
    char buf[512];
    ASSERT_EQ(lib.GetPath(buf, sizeof buf, "a.b", "x", "res", "w", false, nullptr), 0);
    EXPECT_EQ(std::string(buf), t.root + "/w/a/b/x.res");
    ASSERT_EQ(lib.GetPath(buf, sizeof buf, "a.b", "x.RES", "res", "w", false, nullptr), 0);
    EXPECT_EQ(std::string(buf), t.root + "/w/a/b/x.RES");
    ASSERT_EQ(lib.GetPath(buf, sizeof buf, "", "x", "res", "r", false, nullptr), 0);
    EXPECT_EQ(std::string(buf), t.root + "/r/x.res");
    ASSERT_EQ(lib.GetPath(buf, sizeof buf, "inks", "My Ink.1", "res", "w", true, kEscapeStandard), 0);
    EXPECT_EQ(std::string(buf), t.root + "/w/inks/My%20Ink%2e1"); // a name with a dot keeps its own ending
    ASSERT_EQ(lib.GetPath(buf, sizeof buf, "inks", "Cyan 1", "res", "w", true, kEscapeStandard), 0);
    EXPECT_EQ(std::string(buf), t.root + "/w/inks/Cyan%201.res");
    qxtest::ErrorCapture cap;
    for (const char *bad : {"x.txt", "x.y.res"}) {
        EXPECT_EQ(lib.GetPath(buf, sizeof buf, "", bad, "res", "w", false, nullptr), -1);
        EXPECT_TRUE(cap.saw(std::string("File ") + bad + " has wrong extension, should be res"));
    }
    cap.take();
    const std::string exact = t.root + "/r/x.res";
    EXPECT_EQ(lib.GetPath(buf, int32_t(exact.size()), "", "x", "res", "r", false, nullptr), -1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_TRUE(cap.take().empty());
    EXPECT_EQ(lib.GetPath(buf, int32_t(exact.size() + 1), "", "x", "res", "r", false, nullptr), 0);
    // Writable tree first; a folder passes the existence test.
    EXPECT_EQ(lib.SearchFile(buf, sizeof buf, "cmn", "qxcms_proc", "res", false, nullptr, true), 0);
    EXPECT_EQ(std::string(buf), t.root + "/w/cmn/qxcms_proc.res");
    EXPECT_EQ(lib.SearchFile(buf, sizeof buf, "cmn", "d50", "ill", false, nullptr, true), 0);
    EXPECT_EQ(std::string(buf), t.root + "/r/cmn/d50.ill");
    EXPECT_EQ(lib.SearchFile(buf, sizeof buf, "", "icc", "", false, nullptr, true), 0);
    EXPECT_EQ(lib.SearchFile(buf, sizeof buf, "cmn", "nothere", "res", false, nullptr, true), -2);
    EXPECT_TRUE(cap.saw("TLibrary::SearchFile() : file nothere.res not found"));
    cap.take();
    EXPECT_EQ(lib.SearchFileInDirectory(buf, sizeof buf, "cmn", "nothere", "res", nullptr, false, nullptr, true), -2);
    EXPECT_TRUE(cap.take().empty());
    EXPECT_EQ(lib.SearchFileInDirectory(buf, sizeof buf, "cmn", "d50", "ill", "w", false, nullptr, true), -2);
    EXPECT_TRUE(cap.saw("TLibrary::SearchFileInDirectory() : file d50.ill not found"));
    EXPECT_EQ(lib.EnsureFolder("new.sub"), 0);
    EXPECT_TRUE(TLibrary::IsDirectory((t / "r/new/sub/").c_str()));
    EXPECT_TRUE(TLibrary::IsDirectory((t / "w/new/sub").c_str()));
    TLibrary::GetDgcPath(&lib, buf, sizeof buf, "curve", "dgc");
    EXPECT_STREQ(buf, "/curve.dgc");
    EXPECT_EQ(TLibrary::DgcRootFromCmsRoot("/d/qx_data_cms_v010/"), "/d/qx_data_dgc_v010/");
    EXPECT_EQ(TLibrary::DgcRootFromCmsRoot("/d/other/"), "");
}

TEST(CmsLibrary, CurveFilePathsLieInTheCurveRoot)
{
    Tree t;
    char buf[64];
    // The root gets a separator unless it ends in one.
    TLibrary plain(t.root, "/data/curves");
    EXPECT_EQ(plain.GetCurveFilePath(buf, sizeof buf, "Press 20", "dgc"), 0);
    EXPECT_STREQ(buf, "/data/curves/Press 20.dgc");
    TLibrary ended(t.root, "/data/curves/");
    EXPECT_EQ(ended.GetCurveFilePath(buf, sizeof buf, "Press 20", "dgc"), 0);
    EXPECT_STREQ(buf, "/data/curves/Press 20.dgc");
    // A path longer than the buffer is cut to it.
    char small[10];
    EXPECT_EQ(ended.GetCurveFilePath(small, sizeof small, "Press 20", "dgc"), 0);
    EXPECT_STREQ(small, "/data/cur");
}

TEST(CmsLibrary, SynchronisesChangedInkGroups)
{
    Tree t;
    int32_t st = 0;
    auto f = TLibraryFactory::Instance().Open(t.root, "", &st, false, false);
    ASSERT_NE(f, nullptr);
    TLibraryRef lib = f->GetLibrary();
    EXPECT_FALSE(lib->NeedsSync());
    EXPECT_EQ(lib->Synchronize(), 0);
    fs::create_directories(t / "w/idb/spot");
    EXPECT_TRUE(lib->NeedsSync());
    EXPECT_EQ(lib->Synchronize(), 1);
    EXPECT_FALSE(lib->NeedsSync());
    EXPECT_EQ(lib->GetProcLinkFac()->Count(), kLoadedLinks); // links rebuilt
    EXPECT_EQ(lib->Status(), 0);
    // Opening with synchronisation on a changed tree synchronises too.
    fs::create_directories(t / "w/idb/more");
    EXPECT_EQ(TLibraryFactory::Instance().Open(t.root, "", &st, true, false), f);
    EXPECT_EQ(st, 0);
    EXPECT_FALSE(lib->NeedsSync());
}

TEST(CmsProgress, NestedRangesReachTheRootOnceEach)
{
    struct Seen {
        std::vector<float> values;
    } seen;
    TProgressInfoFunc1 root(
        [](void *u, float p) {
            static_cast<Seen *>(u)->values.push_back(p);
            return 0;
        },
        &seen);
    TProgress half(&root, 50, 100);
    TProgress::Report(&half, 50);
    TProgress::Report(&half, 50);
    TProgress::Report(&half, 40);
    TProgress::Report(&half, 0); // 50 % at the root, not above what was reported
    TProgress::Report(&half, 200);
    EXPECT_EQ(seen.values, (std::vector<float>{75, 100}));
}

TEST(CmsLibrary, RegistersProcessListsAndProfiles)
{
    Tree t;
    std::ofstream(t / "w/cmn/qxcms_proc.res") << "[Offset Coated]\ntype=print\n";
    fs::copy_file("/usr/share/color/icc/ghostscript/srgb.icc", t / "r/icc/srgb.icc");
    std::ofstream(t / "r/icc/notes.txt") << "not a profile";
    int32_t st = 0;
    auto f = TLibraryFactory::Instance().Open(t.root, "", &st, false, false);
    ASSERT_NE(f, nullptr);
    TProcFac *pf = f->GetLibrary()->GetProcFac();
    TProc *p = pf->GetProc("offset coated");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetType(), "print");
    EXPECT_STREQ(p->GetFileName(), "Offset Coated");
    TProc *icc = pf->GetProc("srgb.icc");
    ASSERT_NE(icc, nullptr);
    EXPECT_STREQ(icc->GetFileName(), "srgb.icc");
    qxtest::ErrorCapture cap;
    EXPECT_EQ(pf->GetProc("notes.txt"), nullptr);
    EXPECT_TRUE(cap.saw("Profile notes.txt not found in database."));
    pf->ReleaseProc(p);
    pf->ReleaseProc(icc);
    // A new profile in the writable tree marks the factory for a rescan.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs::copy_file("/usr/share/color/icc/ghostscript/srgb.icc", t / "w/icc/mine.icc");
    EXPECT_TRUE(f->GetLibrary()->NeedsSync());
    EXPECT_EQ(f->GetLibrary()->RescanWritableProfiles(), 0);
    EXPECT_NE(pf->GetProc("mine.icc"), nullptr);
}

namespace {

int g_destroyed = 0;

// A library that counts its destructions.
struct CountedLibrary : TLibrary {
    using TLibrary::TLibrary;
    ~CountedLibrary() override { ++g_destroyed; }
};

// A writable copy of the data tree with the curve root beside it.
struct TreeWithCurves : Tree {
    TreeWithCurves() { fs::create_directories(dir / "qx_data_dgc_v010/refdgc"); }
};

} // namespace

// Every way of making and loading a library frees it exactly once (the sanitizer build checks
// for leaks and double frees; the counter and the weak references check the moment).
TEST(CmsLibraryOwnership, EveryWayOfLoadingFreesTheLibraryOnce)
{
    TreeWithCurves t;
    int32_t st = 99;
    { // the library factory, then the same folder again with synchronisation, then a forced new one
        auto facade = TLibraryFactory::Instance().Open(t.root, "", &st, false, false);
        ASSERT_NE(facade, nullptr);
        std::weak_ptr<TLibrary> first = facade->GetLibrary();
        auto same = TLibraryFactory::Instance().Open(t.root, "", &st, true, false);
        EXPECT_EQ(same, facade);
        auto forced = TLibraryFactory::Instance().Open(t.root, "", &st, false, true);
        ASSERT_NE(forced, nullptr);
        std::weak_ptr<TLibrary> second = forced->GetLibrary();
        facade.reset();
        EXPECT_FALSE(first.expired()); // the second open still holds the facade
        same.reset();
        EXPECT_TRUE(first.expired());
        EXPECT_FALSE(second.expired());
        forced.reset();
        EXPECT_TRUE(second.expired());
    }
    { // a failed open leaves nothing behind
        TreeWithCurves broken;
        fs::remove_all(broken / "w/links");
        fs::remove_all(broken / "w/scan");
        qxtest::ErrorCapture cap;
        EXPECT_EQ(TLibraryFactory::Instance().Open(broken.root, "", &st, false, false), nullptr);
        EXPECT_EQ(st, -1);
    }
    { // Create, loaded twice, unloaded and loaded again
        TLibraryRef lib = TLibrary::Create(t.root, "");
        ASSERT_NE(lib, nullptr);
        EXPECT_EQ(lib->GetSharedPtr(), lib);
        lib->Load();
        lib->Load();
        EXPECT_EQ(lib->Status(), 0);
        lib->Unload();
        lib->Load();
        EXPECT_EQ(lib->GetProcLinkFac()->Count(), kLoadedLinks);
        std::weak_ptr<TLibrary> w = lib;
        lib.reset();
        EXPECT_TRUE(w.expired());
    }
    { // every component loaded on its own, twice, then reloaded and synchronised
        TLibraryRef lib = TLibrary::Create(t.root, "");
        ASSERT_NE(lib, nullptr);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(lib->LoadIlluminants(), 0);
            EXPECT_EQ(lib->LoadProfiles(), 0);
            EXPECT_EQ(lib->LoadDeviceLinks(), 0);
            EXPECT_EQ(lib->LoadBlackGenerationPresets(), 0);
            EXPECT_EQ(lib->LoadDeviceLinkRefinements(), 0);
            EXPECT_EQ(lib->LoadInks(), 0);
            EXPECT_EQ(lib->LoadColorStrategies(), 0);
            EXPECT_EQ(lib->LoadCorrectionTechniques(), 0);
            EXPECT_EQ(lib->MakeStandardProcesses(), 0);
            EXPECT_EQ(lib->MakeStandardLinks(), 0);
            lib->LoadCurves();
        }
        EXPECT_EQ(lib->ReloadInks(), 0);
        EXPECT_EQ(lib->ReloadProfiles(), 0);
        EXPECT_EQ(lib->ReloadDeviceLinks(), 0);
        fs::create_directories(t / "w/idb/new");
        EXPECT_EQ(lib->Synchronize(), 1);
        std::weak_ptr<TLibrary> w = lib;
        lib.reset();
        EXPECT_TRUE(w.expired());
    }
    { // the facade over a library made by Create
        TLibraryRef lib = TLibrary::Create(t.root, "");
        lib->Load();
        std::weak_ptr<TLibrary> w = lib;
        auto facade = std::make_shared<TCMSLibrary>(std::move(lib));
        EXPECT_FALSE(w.expired());
        facade.reset();
        EXPECT_TRUE(w.expired());
    }
    g_destroyed = 0;
    { // held by a shared pointer, a unique pointer and on the stack
        auto shared = std::make_shared<CountedLibrary>(t.root, "");
        shared->Load();
        shared->Load();
        auto unique = std::make_unique<CountedLibrary>(t.root, "");
        unique->Load();
        unique->Load();
        EXPECT_EQ(unique->GetSharedPtr(), nullptr); // no shared pointer holds it
        EXPECT_EQ(unique->Status(), 0);
        EXPECT_EQ(unique->GetProcLinkFac()->Count(), kLoadedLinks);
        CountedLibrary local(t.root, "");
        local.Load();
        local.Load();
        EXPECT_EQ(local.Status(), 0);
        ASSERT_NE(local.GetConfig(), nullptr);
        EXPECT_EQ(local.GetProcLinkFac()->CorrectionInks(), 5);
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 3);
}

// A curve handed out keeps its library alive; the library is freed with the last holder.
TEST(CmsLibraryOwnership, CurvesKeepTheirLibraryAlive)
{
    TreeWithCurves t;
    int32_t st = 99;
    TLibraryRef lib = TLibrary::Create(t.root, TLibrary::DgcRootFromCmsRoot(NormaliseRootPath(t.root)));
    ASSERT_NE(lib, nullptr);
    lib->Load();
    ASSERT_NE(lib->GetCurveFactory(), nullptr);
    std::shared_ptr<TCurve> curve = lib->GetCurveFactory()->GetCurve("<D50>0.05|0.95");
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetLibrary(), lib);
    std::weak_ptr<TLibrary> w = lib;
    lib.reset();
    ASSERT_FALSE(w.expired());
    double y = -1;
    EXPECT_EQ(curve->GetValue(50, &y), 0);
    EXPECT_NEAR(y, 50, 1e-6);
    curve.reset();
    EXPECT_TRUE(w.expired());
    // The factory's own objects refer back without keeping the library alive.
    auto facade = TLibraryFactory::Instance().Open(t.root, "", &st, false, true);
    ASSERT_NE(facade, nullptr);
    w = facade->GetLibrary();
    TProc *spec = facade->GetLibrary()->GetProcFac()->GetProc("spec");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->GetLibrary(), facade->GetLibrary());
    facade->GetLibrary()->GetProcFac()->Release(spec);
    facade.reset();
    EXPECT_TRUE(w.expired());
}

// Loading a colour database that is loaded already: every component is kept (nothing is made
// twice, nothing leaks), and pointers handed out by the first load stay valid.
TEST(CmsLibraryReload, SecondLoadKeepsWhatTheFirstLoaded)
{
    qxtest::ScratchDir dir;
    const std::string root = dir / "qx_data_cms_v010";
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    int32_t st = 99;
    auto facade = TLibraryFactory::Instance().Open(root, "", &st, false, false);
    ASSERT_EQ(st, 0);
    ASSERT_NE(facade, nullptr);
    TLibraryRef lib = facade->GetLibrary();
    const void *before[] = {lib->GetConfig(),    lib->GetIlluminantFactory(), lib->GetIlluminant(),
                            lib->GetObserver(),  lib->GetMeasGeom(),          lib->GetIdb(),
                            lib->GetCorPitDb(),  lib->GetProcFac(),           lib->GetProcLinkFac(),
                            lib->GetGCRParFac(), lib->GetColTransfFac(),      lib->GetCurveFactory()};
    for (const void *p : before)
        ASSERT_NE(p, nullptr);
    for (int round = 0; round < 2; ++round) {
        lib->Load();
        EXPECT_EQ(lib->Status(), 0);
        EXPECT_EQ(lib->LoadIlluminants(), 0);
        EXPECT_EQ(lib->LoadInks(), 0);
        EXPECT_EQ(lib->LoadCorrectionTechniques(), 0);
        const void *after[] = {lib->GetConfig(),    lib->GetIlluminantFactory(), lib->GetIlluminant(),
                               lib->GetObserver(),  lib->GetMeasGeom(),          lib->GetIdb(),
                               lib->GetCorPitDb(),  lib->GetProcFac(),           lib->GetProcLinkFac(),
                               lib->GetGCRParFac(), lib->GetColTransfFac(),      lib->GetCurveFactory()};
        for (size_t i = 0; i < std::size(before); ++i)
            EXPECT_EQ(after[i], before[i]) << "component " << i;
    }
    // Still one illuminant set and the three standard links.
    EXPECT_EQ(lib->GetIlluminantFactory()->Count(), 3);
    EXPECT_EQ(lib->GetProcLinkFac()->Count(), kLoadedLinks);
    EXPECT_STREQ(lib->GetIlluminant()->Name(), "CIE Illuminant D50");
    int32_t idx = 0;
    EXPECT_STREQ(static_cast<TIdb *>(lib->GetIdb())->NextGroupName(0, &idx), "process");
    // Unloading releases everything (the leak check of the sanitizer build sees the rest);
    // a load after the unload builds the components afresh.
    lib->Unload();
    EXPECT_EQ(lib->GetConfig(), nullptr);
    EXPECT_EQ(lib->GetIlluminantFactory(), nullptr);
    lib->Load();
    EXPECT_NE(lib->GetConfig(), nullptr);
    ASSERT_NE(lib->GetIlluminant(), nullptr);
    EXPECT_STREQ(lib->GetIlluminant()->Name(), "CIE Illuminant D50");
    EXPECT_EQ(lib->GetProcLinkFac()->Count(), kLoadedLinks);
    facade.reset();
    EXPECT_EQ(lib->GetConfig(), nullptr);
    EXPECT_EQ(lib->GetIdb(), nullptr);
}

// A scratch tree made with its curves tree (as the benchmarks make theirs) opens without any
// message of the curve library; without it the curve library says that its root is missing.
TEST(CmsLibraryCurves, AScratchTreeWithItsCurvesTreeOpensQuietly)
{
    const CCurve::MessageSink old = CCurve::GetMessageSink();
    CCurve::SetMessageSink(&qxtest::CurveMessages::Collect);
    qxtest::CurveMessages::List().clear();
    {
        qxtest::CmsTree tree{{.curves = true}};
        ASSERT_NE(tree.lib(), nullptr);
        EXPECT_TRUE(qxtest::CurveMessages::List().empty()) << qxtest::CurveMessages::Last();
    }
    {
        qxtest::CmsTree tree;
        ASSERT_NE(tree.lib(), nullptr);
        EXPECT_TRUE(qxtest::CurveMessages::Saw("is not a valid DGC directory"));
    }
    CCurve::SetMessageSink(old);
}
