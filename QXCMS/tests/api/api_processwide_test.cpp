// The process-wide forms of library-handle entries (tcms_processwide.h): their answers before
// the database is started, the twenty-argument link creation with its refusals, stored links
// by name, and tag lists of an ICC profile's bytes, which register the profile once.
#include "tcms_base.h"
#include "tcms_proc.h"
#include "tcms_procinfo.h"
#include "tcms_processwide.h"
#include "tcms_proclink.h"
#include "tcms_coltransf.h"
#include "tcoltransf.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproc.h"

#include <reuse/reuse_error.h>

#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ProcessWideForms : ::testing::Test {
    void TearDown() override
    {
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
};

struct Database : qxtest::CmsTree {
    Database() : CmsTree({.folder = "cms", .open = false}) { fs::create_directories(root + "/w/idb"); }
};

std::string Bytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(ProcessWideForms, FailureValuesBeforeTheStart)
{
    const uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(TCMS_TagListNewFromData(block, 4), nullptr);
    EXPECT_EQ(TCMS_ProcLinkOpen("links", "Offset%20to%20Offset", 0, 255, 0, 255), nullptr);
    const char *source = "x", *destination = "x";
    EXPECT_EQ(TCMS_ProcLinkGetProcNames("links", "Offset%20to%20Offset", &source, &destination), -1);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(destination, nullptr);
    EXPECT_EQ(TCMS_ProcLinkAddRef(nullptr), nullptr);
    // The same switch as TCMS_SetFactoryFlag.
    const int32_t was = TCMS_SetProcFactoryFlag(1);
    EXPECT_EQ(TCMS_GetFactoryFlag(), 1);
    EXPECT_EQ(TCMS_SetFactoryFlag(was), 1);
}

TEST_F(ProcessWideForms, LinksBetweenProcessesAndStoredLinks)
{
    Database db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TProc *a = TCMS_ProcOpen("Offset CMYK");
    TProc *b = TCMS_ProcOpen("crom_offs");
    ASSERT_TRUE(a && b);
    // Intent and black mapping -1 are refused with their messages.
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TCMS_ProcLinkNew("sep2sep", a, b, nullptr, 0, 255, 0, 255, -1, 0, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 1),
              nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkNew : illegal rendering intent"));
    EXPECT_EQ(TCMS_ProcLinkNew("sep2sep", a, b, nullptr, 0, 255, 0, 255, 0, -1, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 1),
              nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkNew : illegal blackmapping parameter"));
    TProcLink *link = TCMS_ProcLinkNew("sep2sep", a, b, nullptr, 0, 255, 0, 255, 0, 0, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TCMS_ProcLinkGetCMatch(link), 3); // user intent 0 is relative colorimetric
    EXPECT_EQ(TCMS_ProcLinkAddRef(link), link);
    TCMS_ProcLinkRelease(link);
    const uint8_t paper[4] = {0, 0, 0, 0};
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(TCMS_ProcLinkConvertInterleaved(link, paper, 4, out, 4, 1), 0);
    TCMS_ProcLinkRelease(link);
    TCMS_ProcRelease(a);
    TCMS_ProcRelease(b);

    const char *source = nullptr, *destination = nullptr;
    EXPECT_EQ(TCMS_ProcLinkGetProcNames("links", "Offset to Offset", &source, &destination), 0);
    EXPECT_STREQ(source, "offset_cmyk.icc");
    EXPECT_STREQ(destination, "offset_cmyk.icc");
    EXPECT_EQ(TCMS_ProcLinkGetProcNames("links", "no such link", &source, &destination), -1);
    TProcLink *stored = TCMS_ProcLinkOpen("links", "Offset to Offset", 0, 255, 0, 255);
    ASSERT_NE(stored, nullptr);
    TCMS_ProcLinkPrepare(stored);
    EXPECT_EQ(TCMS_ProcLinkConvertInterleaved(stored, paper, 4, out, 4, 1), 0);
    TCMS_ProcLinkRelease(stored);
    EXPECT_EQ(TCMS_ProcLinkOpen("links", "no such link", 0, 255, 0, 255), nullptr);
}

// The bytes of a profile become a tag list of its process, registered once under a name made
// from the bytes; bytes that are no profile give none.
TEST_F(ProcessWideForms, TagListsOfProfileBytes)
{
    const std::string srgb = Bytes("/usr/share/color/icc/colord/sRGB.icc");
    if (srgb.empty())
        GTEST_SKIP() << "colord's sRGB.icc is not installed";
    Database db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    const auto *data = reinterpret_cast<const uint8_t *>(srgb.data());
    std::string names[2];
    for (std::string &name : names) {
        TTagList *list = TCMS_TagListNewFromData(data, uint32_t(srgb.size()));
        ASSERT_NE(list, nullptr);
        TProc *p = TCMS_TagListGetProc(list, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(TCMS_ProcIsICC(p), 1);
        EXPECT_EQ(TCMS_ProcGetNrOfInks(p), 3);
        name = TCMS_ProcGetFileName(p);
        TCMS_ProcRelease(p);
        TCMS_TagListDelete(list);
    }
    EXPECT_EQ(names[0], names[1]);
    EXPECT_EQ(names[0].rfind("embedded_", 0), 0u);
    TProc *again = TCMS_ProcOpen(names[0].c_str());
    EXPECT_NE(again, nullptr);
    TCMS_ProcRelease(again);
    // A cut profile and a header that is not a profile give no list.
    EXPECT_EQ(TCMS_TagListNewFromData(data, 100), nullptr);
    std::string damaged = srgb;
    damaged[36] = 'x';
    EXPECT_EQ(TCMS_TagListNewFromData(reinterpret_cast<const uint8_t *>(damaged.data()), uint32_t(damaged.size())),
              nullptr);
}

TEST_F(ProcessWideForms, SecondNamesAndShortFormsAnswerAsTheirTargets)
{
    // Before the start: the failure values, nothing set.
    EXPECT_EQ(TCMS_SetFactoryReuseFlag(1), 0);
    EXPECT_EQ(TCMS_ColtransfNewOfKind(1), nullptr);
    const uint8_t junk[4] = {1, 2, 3, 4};
    EXPECT_EQ(TCMS_TagListNewFromBlock(junk, 4), nullptr);

    Database db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    ASSERT_TRUE(h);
    TLibraryRef lib = h->GetLibrary();

    // The reuse restriction goes to both factories; the link factory's old value comes back.
    EXPECT_EQ(TCMS_SetFactoryReuseFlag(1), 0);
    EXPECT_EQ(lib->GetProcFac()->GetReuseRestriction(), 1);
    EXPECT_EQ(lib->GetProcLinkFac()->GetSkipPermanent(), 1);
    EXPECT_EQ(TCMS_SetFactoryReuseFlag(0), 1);
    EXPECT_EQ(lib->GetProcFac()->GetReuseRestriction(), 0);
    EXPECT_EQ(lib->GetProcLinkFac()->GetSkipPermanent(), 0);

    // The short conversions give what the full entries give with their fixed values.
    TProc *press = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(press, nullptr);
    const double device[8] = {0.2, 0.5, 0.9, 0.7, 1, 1, 1, 1};
    double lab_short[6] = {}, lab_full[6] = {1};
    for (int32_t white : {0, 1}) {
        ASSERT_EQ(TCMS_ProcDevToLabSimple(press, nullptr, white, device, lab_short, 2), 0);
        ASSERT_EQ(TCMS_ProcDevToLab(press, white, device, lab_full, nullptr, 2, nullptr), 0);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(lab_short[i], lab_full[i]) << white << " " << i;
        double back_short[8] = {}, back_full[8] = {1}, err_short[2] = {}, err_full[2] = {1};
        ASSERT_EQ(TCMS_ProcLabToDevSimple(press, nullptr, white, lab_full, back_short, err_short, 2), 0);
        ASSERT_EQ(
            TCMS_ProcLabToDev(press, white, lab_full, back_full, err_full, nullptr, 0, nullptr, 2, nullptr, 0, 0.0, 0),
            0);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(back_short[i], back_full[i]) << white << " " << i;
        EXPECT_EQ(err_short[0], err_full[0]);
    }
    EXPECT_EQ(TCMS_ProcDevToLabSimple(nullptr, nullptr, 1, device, lab_short, 1), 1);
    TCMS_ProcRelease(press);

    // The cached lists: made by the first call, the same list for every later one.
    const std::vector<std::string> all = TCMS_ProcNamesForBook(h, 4, nullptr, nullptr, nullptr, -1, 0);
    int32_t n = -1;
    const char *const *names = TCMS_ProcNamesForBookCached(4, nullptr, nullptr, nullptr, &n);
    ASSERT_EQ(n, int32_t(all.size()));
    ASSERT_FALSE(all.empty());
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(all[size_t(i)], names[i]);
    int32_t m = -1;
    EXPECT_EQ(TCMS_ProcNamesForBookCached(0, "No such book", nullptr, nullptr, &m), names);
    EXPECT_EQ(m, n);
    TProc *const *procs = TCMS_ProcListForBookCached(4, nullptr, nullptr, nullptr, &m);
    ASSERT_EQ(m, n);
    EXPECT_STREQ(procs[0]->GetName(), names[0]);
    EXPECT_EQ(TCMS_ProcListForBookCached(0, "No such book", nullptr, nullptr, nullptr), procs);

    // Empty strategies of the three kinds, entered into the factory; no other kind.
    for (int32_t kind : {1, 2, 3}) {
        ColTransf *t = TCMS_ColtransfNewOfKind(kind);
        ASSERT_NE(t, nullptr) << kind;
        EXPECT_EQ(t->GetKind(), kind);
        // The CMYK device link by name keeps the product and sets policy 0.
        ASSERT_EQ(TCMS_ColtransfSetCMYKProcLink(t, 1, "drvxu", "old link"), 0);
        const char *link = nullptr, *product = nullptr;
        EXPECT_EQ(TCMS_ColtransfGetCMYKLinkMode(t, &link, &product), 2);
        TCMS_ColtransfSetCMYKLinkName(t, 99, "Press link");
        EXPECT_EQ(TCMS_ColtransfGetCMYKLinkMode(t, &link, &product), 1);
        EXPECT_STREQ(link, "Press link");
        EXPECT_STREQ(product, "drvxu");
        TCMS_ColtransfRelease(t);
    }
    EXPECT_EQ(TCMS_ColtransfNewOfKind(0), nullptr);
    EXPECT_EQ(TCMS_ColtransfNewOfKind(4), nullptr);
    EXPECT_EQ(TCMS_ColtransfGetCMYKLinkMode(nullptr, nullptr, nullptr), 2);
    TCMS_ColtransfSetCMYKLinkName(nullptr, 0, "x"); // nothing for no strategy

    // Files of one tree, and the writable profiles registered when the factory asks for it.
    char path[2048] = "";
    std::ofstream(db.root + "/w/idb/marker.res") << "[x]\n";
    EXPECT_EQ(TCMSLibrary::TCMS_LibrarySearchFileInDirectory(h, path, int32_t(sizeof path), "idb", "marker", "res", "w",
                                                             false, nullptr),
              0);
    EXPECT_EQ(fs::path(path), fs::path(db.root + "/w/idb/marker.res"));
    EXPECT_EQ(TCMSLibrary::TCMS_LibrarySearchFileInDirectory(h, path, int32_t(sizeof path), "idb", "marker", "res", "r",
                                                             false, nullptr),
              -2);
    EXPECT_EQ(TCMSLibrary::TCMS_LibrarySearchFileInDirectory(nullptr, path, int32_t(sizeof path), "idb", "marker",
                                                             "res", "w", false, nullptr),
              -1);
    EXPECT_EQ(TCMSLibrary::TCMS_LibraryScanICCFolder(h), 0);
    EXPECT_EQ(TCMSLibrary::TCMS_LibraryScanICCFolder(nullptr), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_SetFactoryReuseFlag(nullptr, 1), 0);
    EXPECT_EQ(TCMSLibrary::TCMS_ColtransfNewOfKind(nullptr, 1), nullptr);

    // A tag list's block reads back through the second name.
    TTagList *list = TCMSLibrary::TCMS_TagListNewEmpty(h);
    ASSERT_NE(list, nullptr);
    TProc *grey = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(grey, nullptr);
    ASSERT_EQ(TCMS_TagListSetFromProc(list, grey), 0);
    TCMS_ProcRelease(grey);
    int32_t size = -1;
    const uint8_t *block = TCMS_TagListGetData(list, &size);
    ASSERT_NE(block, nullptr);
    TTagList *again = TCMS_TagListNewFromBlock(block, uint32_t(size));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(TCMS_TagListGetCount(again), TCMS_TagListGetCount(list));
    EXPECT_GT(TCMS_TagListGetCount(again), 0);
    EXPECT_EQ(TCMS_TagListNewFromBlock(junk, 4), nullptr);
    TCMS_TagListDelete(again);
    TCMS_TagListDelete(list);
}

TEST(CmsVocabulary, ObjectKindsAndEnvironmentSwitches)
{
    const std::map<int32_t, const char *> &kinds = TCMS_GetObjectKindTable();
    EXPECT_EQ(&kinds, &TCMS_GetObjectKindTable());
    ASSERT_EQ(kinds.size(), 16u);
    EXPECT_EQ(kinds.begin()->first, 2);
    EXPECT_EQ(kinds.rbegin()->first, 17);
    EXPECT_EQ(TCMS_GetObjectKindName(5), "ICC Profile");
    EXPECT_EQ(TCMS_GetObjectKindName(1), "");
    EXPECT_EQ(TCMS_GetObjectKindName(18), "");

    const int mode = reuse_get_error_mode(), level = reuse_get_warning_level(), debug = reuse_get_debug();
    ::setenv("TCMS_ENABLE_ERROR", "1", 1);
    ::setenv("TCMS_ENABLE_DEBUG", "1", 1);
    EXPECT_EQ(TCMS_ApplyEnvironmentSwitches(), 0);
    EXPECT_EQ(reuse_get_error_mode(), REUSE_ERRMODE_PRINT);
    EXPECT_EQ(reuse_get_warning_level(), 0);
    EXPECT_EQ(reuse_get_debug(), 1);
    // An empty variable counts as unset.
    ::setenv("TCMS_ENABLE_ERROR", "", 1);
    ::unsetenv("TCMS_ENABLE_DEBUG");
    EXPECT_EQ(TCMS_ApplyEnvironmentSwitches(), 0);
    EXPECT_EQ(reuse_get_error_mode(), REUSE_ERRMODE_KEEP_LAST);
    EXPECT_EQ(reuse_get_warning_level(), 5);
    EXPECT_EQ(reuse_get_debug(), 0);
    ::unsetenv("TCMS_ENABLE_ERROR");
    reuse_set_error_mode(mode);
    reuse_set_warning_level(level);
    reuse_set_debug(debug);
}
