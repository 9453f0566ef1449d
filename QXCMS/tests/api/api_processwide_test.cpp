// The process-wide forms of library-handle entries (tcms_processwide.h): their answers before
// the database is started, the twenty-argument link creation with its refusals, stored links
// by name, and tag lists of an ICC profile's bytes, which register the profile once.
#include "tcms_base.h"
#include "tcms_proc.h"
#include "tcms_procinfo.h"
#include "tcms_processwide.h"
#include "tcms_proclink.h"
#include "tcms_update.h"
#include "tidb_base.h"
#include "tidb_inkset.h"
#include "tcms_coltransf.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproc.h"

#include <reuse/reuse_error.h>

#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

// The process-wide database counts its starts, so one TCMS_Exit is not always enough to close it.
// The loop goes on until TCMS_IsInitialized answers no, also when an ASSERT has left the test body
// early. Tests that check the answers before the start depend on this, since all tests of one run
// share the same process.
struct ProcessWideForms : ::testing::Test {
    void TearDown() override
    {
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
};

// A tree on disk that is built but not opened, so that a test decides when the start happens. The
// folder w/idb is made here because tests write resource files into it, and std::ofstream creates
// no folders. As a local of the test body it is destroyed before TearDown runs, so at that moment
// the process-wide database may still be in use.
struct Database : qxtest::CmsTree {
    Database() : CmsTree({.folder = "cms", .open = false}) { fs::create_directories(root + "/w/idb"); }
};

// Reads the whole file into a string. A file that cannot be opened gives an empty string and no
// error, because the iterator over the failed stream is at its end at once; the caller uses that
// to skip its test.
std::string Bytes(const char *path)
{
    // Binary mode keeps the bytes as they are on disk; a translation of line ends would change a
    // profile.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// There is deliberately no Database here: each entry must answer without a library to ask. The
// answers differ by return type, null for the objects and -1 for the query with output parameters.
TEST_F(ProcessWideForms, FailureValuesBeforeTheStart)
{
    const uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(TCMS_TagListNewFromData(block, 4), nullptr);
    EXPECT_EQ(TCMS_ProcLinkOpen("links", "Offset%20to%20Offset", 0, 255, 0, 255), nullptr);
    // Both pointers start at a text, not at null, so the two checks after the call prove that the
    // failing call itself cleared them.
    const char *source = "x", *destination = "x";
    EXPECT_EQ(TCMS_ProcLinkGetProcNames("links", "Offset%20to%20Offset", &source, &destination), -1);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(destination, nullptr);
    EXPECT_EQ(TCMS_ProcLinkAddRef(nullptr), nullptr);
    // The same switch as TCMS_SetFactoryFlag.
    const int32_t was = TCMS_SetProcFactoryFlag(1);
    // The flag is set through one name and read through the other, which shows that both reach the
    // same variable.
    EXPECT_EQ(TCMS_GetFactoryFlag(), 1);
    // The setter returns the value it replaces: this call gives back the 1 set above and at the
    // same time restores what was there before the test.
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
    // The rendering intent is the ninth argument and the black mapping the tenth. Each refused
    // call has -1 in just one of the two places, so the message tells which check stopped it.
    EXPECT_EQ(TCMS_ProcLinkNew("sep2sep", a, b, nullptr, 0, 255, 0, 255, -1, 0, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 1),
              nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkNew : illegal rendering intent"));
    // The same capture serves both refusals. This is sound only because the two message texts
    // differ; the earlier message about the intent cannot satisfy the check for black mapping.
    EXPECT_EQ(TCMS_ProcLinkNew("sep2sep", a, b, nullptr, 0, 255, 0, 255, 0, -1, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 1),
              nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkNew : illegal blackmapping parameter"));
    TProcLink *link = TCMS_ProcLinkNew("sep2sep", a, b, nullptr, 0, 255, 0, 255, 0, 0, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TCMS_ProcLinkGetCMatch(link), 3); // user intent 0 is relative colorimetric
    // AddRef returns the pointer it was given and adds a use. The link now has two uses, one from
    // its creation and one from here: the release that follows takes one, the conversion still
    // works on a living link, and the second release gives up the last.
    EXPECT_EQ(TCMS_ProcLinkAddRef(link), link);
    TCMS_ProcLinkRelease(link);
    const uint8_t paper[4] = {0, 0, 0, 0};
    uint8_t out[4] = {9, 9, 9, 9};
    // The numbers after the buffers are the channels per pixel, 4 in and 4 out, and then the count
    // of pixels, here 1. Only the return value is checked, not the converted colour.
    EXPECT_EQ(TCMS_ProcLinkConvertInterleaved(link, paper, 4, out, 4, 1), 0);
    TCMS_ProcLinkRelease(link);
    TCMS_ProcRelease(a);
    TCMS_ProcRelease(b);

    const char *source = nullptr, *destination = nullptr;
    // The link is asked for by its plain name with spaces. The two outputs are the file names of
    // the linked processes, not the names under which TCMS_ProcOpen finds them, and here both ends
    // are the same file.
    EXPECT_EQ(TCMS_ProcLinkGetProcNames("links", "Offset to Offset", &source, &destination), 0);
    EXPECT_STREQ(source, "offset_cmyk.icc");
    EXPECT_STREQ(destination, "offset_cmyk.icc");
    // The answer -1 is the same as before the start, so a caller cannot tell an unknown link from
    // a database that is not open.
    EXPECT_EQ(TCMS_ProcLinkGetProcNames("links", "no such link", &source, &destination), -1);
    // A link opened by name is owned like a created one and needs its own release. The processes
    // used above are already released, so the stored link has to bring its own.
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
    // The profile comes from the system and not from the test tree. Bytes returns an empty string
    // when it is missing, and the test is skipped before any database is built or started.
    const std::string srgb = Bytes("/usr/share/color/icc/colord/sRGB.icc");
    if (srgb.empty())
        GTEST_SKIP() << "colord's sRGB.icc is not installed";
    Database db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    const auto *data = reinterpret_cast<const uint8_t *>(srgb.data());
    std::string names[2];
    // Two passes over the same bytes, each filling its own entry of names through the reference.
    // The second pass meets a profile that the first has already registered, and must come out
    // with the same name.
    for (std::string &name : names) {
        TTagList *list = TCMS_TagListNewFromData(data, uint32_t(srgb.size()));
        ASSERT_NE(list, nullptr);
        // The process taken from the list carries a use of its own, so it is released separately
        // from the deletion of the list.
        TProc *p = TCMS_TagListGetProc(list, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(TCMS_ProcIsICC(p), 1);
        EXPECT_EQ(TCMS_ProcGetNrOfInks(p), 3);
        // The assignment to a std::string copies the text. This must happen before the release,
        // because the names are compared after the loop, when neither the process nor its list is
        // held any more.
        name = TCMS_ProcGetFileName(p);
        TCMS_ProcRelease(p);
        TCMS_TagListDelete(list);
    }
    EXPECT_EQ(names[0], names[1]);
    // Searching backwards from position 0 can match only at the very start, so the result is 0 for
    // a name with this prefix and npos for any other.
    EXPECT_EQ(names[0].rfind("embedded_", 0), 0u);
    // Both lists and both processes are gone by now, yet the name still opens: the registration
    // belongs to the database and not to the tag list that caused it.
    TProc *again = TCMS_ProcOpen(names[0].c_str());
    EXPECT_NE(again, nullptr);
    TCMS_ProcRelease(again);
    // A cut profile and a header that is not a profile give no list.
    EXPECT_EQ(TCMS_TagListNewFromData(data, 100), nullptr);
    std::string damaged = srgb;
    // An ICC header has its file signature in bytes 36 to 39. Changing the first of them leaves
    // the length and all other bytes as they were, so the refusal comes from the signature and not
    // from a cut file.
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
    // The library behind the handle gives access to the factories, so the test can look at the
    // state the process-wide calls have changed and not only at their return values.
    TLibraryRef lib = h->GetLibrary();

    // The reuse restriction goes to both factories; the link factory's old value comes back.
    EXPECT_EQ(TCMS_SetFactoryReuseFlag(1), 0);
    // The old value returned just before was 0 although the same call was made with 1 ahead of the
    // start, so that earlier call left nothing behind. Now both factories must show 1, and the
    // next call returns that 1 while setting both back to 0.
    EXPECT_EQ(lib->GetProcFac()->GetReuseRestriction(), 1);
    EXPECT_EQ(lib->GetProcLinkFac()->GetSkipPermanent(), 1);
    EXPECT_EQ(TCMS_SetFactoryReuseFlag(0), 1);
    EXPECT_EQ(lib->GetProcFac()->GetReuseRestriction(), 0);
    EXPECT_EQ(lib->GetProcLinkFac()->GetSkipPermanent(), 0);

    // The short conversions give what the full entries give with their fixed values.
    TProc *press = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(press, nullptr);
    // Two colours of four inks each, eight values in all. The Lab side has two times three, six
    // values, and the last argument of the conversions is the number of colours, 2.
    const double device[8] = {0.2, 0.5, 0.9, 0.7, 1, 1, 1, 1};
    // The two buffers start with different first values, 0 and 1. If neither call wrote anything,
    // the comparison would fail on the first element instead of passing on equal leftovers.
    double lab_short[6] = {}, lab_full[6] = {1};
    for (int32_t white : {0, 1}) {
        ASSERT_EQ(TCMS_ProcDevToLabSimple(press, nullptr, white, device, lab_short, 2), 0);
        ASSERT_EQ(TCMS_ProcDevToLab(press, white, device, lab_full, nullptr, 2, nullptr), 0);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(lab_short[i], lab_full[i]) << white << " " << i;
        double back_short[8] = {}, back_full[8] = {1}, err_short[2] = {}, err_full[2] = {1};
        // Both inverse conversions get the same Lab input, lab_full, so a difference in the device
        // values can come only from the inverse step and not from the forward one.
        ASSERT_EQ(TCMS_ProcLabToDevSimple(press, nullptr, white, lab_full, back_short, err_short, 2), 0);
        ASSERT_EQ(
            TCMS_ProcLabToDev(press, white, lab_full, back_full, err_full, nullptr, 0, nullptr, 2, nullptr, 0, 0.0, 0),
            0);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(back_short[i], back_full[i]) << white << " " << i;
        EXPECT_EQ(err_short[0], err_full[0]);
    }
    // Without a process the answer is 1 and not the -1 that many other entries here use for
    // failure; the successful calls above return 0.
    EXPECT_EQ(TCMS_ProcDevToLabSimple(nullptr, nullptr, 1, device, lab_short, 1), 1);
    TCMS_ProcRelease(press);

    // The cached lists: made by the first call, the same list for every later one.
    const std::vector<std::string> all = TCMS_ProcNamesForBook(h, 4, nullptr, nullptr, nullptr, -1, 0);
    int32_t n = -1;
    // The first call in a program run decides what the cache holds, so this one has to come after
    // the start. That is why the opposite case, a first call before the start, is tested in a
    // process of its own further down and not beside this test.
    const char *const *names = TCMS_ProcNamesForBookCached(4, nullptr, nullptr, nullptr, &n);
    ASSERT_EQ(n, int32_t(all.size()));
    ASSERT_FALSE(all.empty());
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(all[size_t(i)], names[i]);
    int32_t m = -1;
    // The criteria are read only when the list is made. Zero inks and an unknown book would
    // otherwise give another result, but the same pointer and the same count come back.
    EXPECT_EQ(TCMS_ProcNamesForBookCached(0, "No such book", nullptr, nullptr, &m), names);
    EXPECT_EQ(m, n);
    TProc *const *procs = TCMS_ProcListForBookCached(4, nullptr, nullptr, nullptr, &m);
    ASSERT_EQ(m, n);
    // The process list and the name list are two caches made from the same criteria. Their first
    // entries must agree, which ties the order of one to the order of the other.
    EXPECT_STREQ(procs[0]->GetName(), names[0]);
    // The count output may be null; the list is returned all the same.
    EXPECT_EQ(TCMS_ProcListForBookCached(0, "No such book", nullptr, nullptr, nullptr), procs);

    // Empty strategies of the three kinds, entered into the factory; no other kind.
    for (int32_t kind : {1, 2, 3}) {
        ColTransf *t = TCMS_ColtransfNewOfKind(kind);
        ASSERT_NE(t, nullptr) << kind;
        EXPECT_EQ(t->GetKind(), kind);
        // Held by the library's strategy factory with one use.
        EXPECT_EQ(lib->GetColTransfFac()->GetUseCount(t), 1) << kind;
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
    // 0 and 4 are the neighbours of the accepted range 1 to 3, so these two lines fix both of its
    // ends.
    EXPECT_EQ(TCMS_ColtransfNewOfKind(0), nullptr);
    EXPECT_EQ(TCMS_ColtransfNewOfKind(4), nullptr);
    // Without a strategy the mode is 2, the same answer a strategy gave above before its link was
    // named. The output pointers may be null as well.
    EXPECT_EQ(TCMS_ColtransfGetCMYKLinkMode(nullptr, nullptr, nullptr), 2);
    TCMS_ColtransfSetCMYKLinkName(nullptr, 0, "x"); // nothing for no strategy

    // Files of one tree, and the writable profiles registered when the factory asks for it.
    char path[2048] = "";
    // The stream is a temporary, so it is destroyed at the end of this statement. The file is
    // therefore written and closed before the search looks for it.
    std::ofstream(db.root + "/w/idb/marker.res") << "[x]\n";
    EXPECT_EQ(TCMSLibrary::TCMS_LibrarySearchFileInDirectory(h, path, int32_t(sizeof path), "idb", "marker", "res", "w",
                                                             false, nullptr),
              0);
    EXPECT_EQ(fs::path(path), fs::path(db.root + "/w/idb/marker.res"));
    // The file lies only in the tree w. A search limited to r answers -2 for not found and does
    // not fall back to the other tree, unlike TCMS_LibrarySearchFile, which tries both.
    EXPECT_EQ(TCMSLibrary::TCMS_LibrarySearchFileInDirectory(h, path, int32_t(sizeof path), "idb", "marker", "res", "r",
                                                             false, nullptr),
              -2);
    // The lack of a library gives -1, distinct from the -2 of a file that is not there, although
    // the file does exist.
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
    // The list is filled from the process, and the process is released directly afterwards. The
    // list can still give its data, so it does not depend on the caller keeping the process open.
    // The variable is called grey but holds the four-ink Offset CMYK.
    ASSERT_EQ(TCMS_TagListSetFromProc(list, grey), 0);
    TCMS_ProcRelease(grey);
    int32_t size = -1;
    // The block is obtained from the list and is not freed here. The second list is made from it
    // while the first still exists, and both are deleted only at the end.
    const uint8_t *block = TCMS_TagListGetData(list, &size);
    ASSERT_NE(block, nullptr);
    TTagList *again = TCMS_TagListNewFromBlock(block, uint32_t(size));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(TCMS_TagListGetCount(again), TCMS_TagListGetCount(list));
    // Equal counts alone would also hold for two empty lists, so this line demands that the block
    // really carried something.
    EXPECT_GT(TCMS_TagListGetCount(again), 0);
    EXPECT_EQ(TCMS_TagListNewFromBlock(junk, 4), nullptr);
    TCMS_TagListDelete(again);
    TCMS_TagListDelete(list);
}

// The questions by name on the process-wide database: before the start each gives its
// failure value, after it the same answer as its library-handle form.
TEST_F(ProcessWideForms, QuestionsByNameAnswerAsTheirLibraryForms)
{
    const uint8_t junk[4] = {1, 2, 3, 4};
    const double lab[3] = {50, 10, -20};
    const double grey[3] = {0.5, 0.5, 0.5};
    // The starting values of the outputs are ones that no expected answer has, such as -7, the
    // kind "x" or the list entry "old". They let a later check tell a written value from one that
    // was never touched.
    double values[4] = {-7, -7, -7, -7};
    const char *kind = "x";
    int32_t count = -1, black = -2, state = 0;
    const char *const *books = nullptr;
    const char *const *inks = nullptr;
    std::vector<std::string> list{"old"};
    EXPECT_EQ(TCMS_TagListNewEmpty(), nullptr);
    EXPECT_EQ(TCMS_TagListNew(junk, 4), nullptr);
    EXPECT_EQ(TCMS_ProcFind(&state, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, -1, 0, 0, nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcFindByName(&state, "Offset CMYK"), nullptr);
    // This query reports failure as 1, not -1, and gives the same 1 later for an unknown process,
    // so the two cases look alike to the caller.
    EXPECT_EQ(TCMS_ProcGetInfoByName("Offset CMYK", &kind, &count, &black, &books, &inks), 1);
    EXPECT_EQ(TCMS_ProcGetNrOfInksByName("Offset CMYK"), 0);
    EXPECT_EQ(TCMS_ProcIsInDomain("Lab D50", grey), 0);
    // A successful call returns a distance of at least 0, which leaves -1.0 free as the mark of
    // failure.
    EXPECT_EQ(TCMS_ProcLabToDevBest("Offset CMYK", lab, 0, values), -1.0);
    EXPECT_EQ(TCMS_ColtransfListNames(&list, "TCS INKS"), -1);
    // The old entry must be gone although the call failed: the target list is emptied even when
    // there is no database to fill it from.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(TCMS_ColtransfReleaseByName("CMYK to CMYK"), -1);
    EXPECT_EQ(TCMS_ColtransfNew("drvxu", "Offset CMYK", "", 1, 0, 3), nullptr);
    EXPECT_EQ(TCMS_ColtransfOpen("links", "Offset to Offset", 1), nullptr);

    Database db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    ASSERT_TRUE(h);
    using L = TCMSLibrary;

    // The expected value is written out before the two forms are compared. Otherwise both could
    // agree on a failure and the comparison would still pass. The same pattern is used for the
    // other pairs in this test.
    EXPECT_EQ(TCMS_ProcIsInDomain("Lab D50", grey), 1);
    EXPECT_EQ(TCMS_ProcIsInDomain("Lab D50", grey), L::TCMS_ProcIsInDomain(h, "Lab D50", grey, 0));
    // After the start an unknown process gives -1, whereas missing values for a known process give
    // 0, the same as a colour outside the domain and as the answer before the start.
    EXPECT_EQ(TCMS_ProcIsInDomain("missing", grey), -1);
    EXPECT_EQ(TCMS_ProcIsInDomain("Lab D50", nullptr), 0);

    double target[4] = {-7, -7, -7, -7};
    const double d = TCMS_ProcLabToDevBest("Offset CMYK", lab, 0, values);
    EXPECT_GE(d, 0.0);
    // The doubles are compared exactly. That is right here because both forms must run the same
    // search on the same data; a tolerance would hide a form that takes another path.
    EXPECT_EQ(d, L::TCMS_ProcLabToDevBest(h, "Offset CMYK", lab, 0, target));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(values[i], target[i]) << i;
    EXPECT_EQ(TCMS_ProcLabToDevBest("No such process", lab, 0, values), -1.0);

    EXPECT_EQ(TCMS_ProcGetNrOfInksByName("Offset CMYK"), 4);
    EXPECT_EQ(TCMS_ProcGetNrOfInksByName("No such process"), 0);
    ASSERT_EQ(TCMS_ProcGetInfoByName("Offset CMYK", &kind, &count, &black, &books, &inks), 0);
    // The library form writes to a second set of variables, so no value left by the first call can
    // pass as its result.
    const char *kind2 = nullptr;
    int32_t count2 = -1, black2 = -2;
    const char *const *books2 = nullptr;
    const char *const *inks2 = nullptr;
    ASSERT_EQ(L::TCMS_ProcGetInfoByName(h, "Offset CMYK", &kind2, &count2, &black2, &books2, &inks2), 0);
    EXPECT_STREQ(kind, "print");
    EXPECT_STREQ(kind, kind2);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(count, count2);
    EXPECT_EQ(black, black2);
    // The arrays are indexed by ink in the loop below, so their pointers are checked first; an
    // ASSERT ends the test here instead of letting the loop read through null.
    ASSERT_TRUE(inks && inks2 && books && books2);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(inks[i], inks2[i]) << i;
        EXPECT_STREQ(books[i], books2[i]) << i;
    }
    EXPECT_EQ(TCMS_ProcGetInfoByName("No such process", &kind, &count, &black, &books, &inks), 1);

    // The flat search gives what the search record gives: the ICC processes of exactly four
    // inks, the ICC selection coming from the added record.
    TProcSearch more;
    more.icc_selection = 2;
    more.nr_inks = 9; // not read from the added record
    TProcSearch criteria = more;
    // The record for the library form is a copy of the added record with the ink count replaced: 4
    // and exact, as the flat call passes them in its own arguments. If the flat search read the 9
    // from the added record, its list would differ from this one.
    criteria.nr_inks = 4;
    criteria.exact_count = 1;
    std::vector<std::string> flat, record;
    state = 0;
    // The variable state is the position of the walk. It starts at 0, each call moves it on, and
    // null ends the walk. It has to be set back to 0 before another walk, or the next search would
    // go on from where this one ended.
    while (const char *n = TCMS_ProcFind(&state, nullptr, nullptr, 4, 1, 0, nullptr, nullptr, -1, 0, 0, &more))
        flat.push_back(n);
    EXPECT_GT(state, 0);
    state = 0;
    while (const char *n = L::TCMS_ProcFind(h, &state, criteria))
        record.push_back(n);
    EXPECT_EQ(flat, record);
    EXPECT_NE(std::find(flat.begin(), flat.end(), "Offset CMYK"), flat.end());
    state = 0;
    // The search by name ignores case and returns the name as the database spells it. With the
    // state left as it is, the second call looks for a further match and finds none.
    EXPECT_STREQ(TCMS_ProcFindByName(&state, "offset cmyk"), "Offset CMYK");
    EXPECT_EQ(TCMS_ProcFindByName(&state, "offset cmyk"), nullptr);
    state = 0;
    EXPECT_EQ(TCMS_ProcFindByName(&state, "nothing"), nullptr);

    // Stored strategies.
    list = {"old"};
    EXPECT_EQ(TCMS_ColtransfListNames(&list, "TCS INKS"), 0);
    // The one stored strategy of this group replaces the old entry, so the call refills the list
    // and does not append to it.
    EXPECT_EQ(list, std::vector<std::string>{"Multi ink output"});
    std::vector<std::string> target_list;
    EXPECT_EQ(L::TCMS_ColtransfListNames(h, &target_list, "TCS INKS"), 0);
    EXPECT_EQ(list, target_list);
    EXPECT_EQ(TCMS_ColtransfListNames(nullptr, "TCS INKS"), -1);
    TLibraryRef lib = h->GetLibrary();
    // This takes a use of the stored strategy straight from the factory. While it is held, the
    // release by name must refuse with -1; once the use is given back, the same call succeeds with
    // 0. An unknown name gives -1 too.
    ColTransf *held = lib->GetColTransfFac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(TCMS_ColtransfReleaseByName("CMYK to CMYK"), -1);
    lib->GetColTransfFac()->ReleaseColTransf(held);
    EXPECT_EQ(TCMS_ColtransfReleaseByName("CMYK to CMYK"), 0);
    EXPECT_EQ(TCMS_ColtransfReleaseByName("unknown"), -1);

    // The short strategy forms make proof strategies as the full forms do with kind 1 and no
    // inks.
    ColTransf *made = TCMS_ColtransfNew("drvxu", "Offset CMYK", "", 1, 0, 3);
    ColTransf *full = TCMS_ColtransfNew(1, "drvxu", "Offset CMYK", "", 1, 0, 3, 0, nullptr, nullptr);
    ASSERT_TRUE(made && full);
    EXPECT_EQ(made->GetKind(), 1);
    const char *src[2] = {}, *dst[2] = {};
    int32_t intent[2] = {-9, -9}, kmap[2] = {-9, -9};
    // Index 0 is the strategy of the short form and index 1 that of the full form. The loop fills
    // each output array in this order, and the checks then compare element 0 with element 1.
    ColTransf *pair[2] = {made, full};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(TCMS_ColtransfGetInfo(pair[i], &src[i], &dst[i], nullptr, &intent[i], &kmap[i], nullptr, nullptr), 0);
    EXPECT_STREQ(src[0], src[1]);
    EXPECT_STREQ(dst[0], dst[1]);
    EXPECT_EQ(intent[0], intent[1]);
    EXPECT_EQ(kmap[0], kmap[1]);
    EXPECT_EQ(TCMS_ColtransfGetNrOfAdvItems(made), TCMS_ColtransfGetNrOfAdvItems(full));
    TCMS_ColtransfRelease(made);
    TCMS_ColtransfRelease(full);
    // A strategy can also be opened over a stored device link. It is then in link mode 1, with the
    // first argument as the product and the second as the name of the link.
    ColTransf *over = TCMS_ColtransfOpen("links", "Offset to Offset", 1);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->GetKind(), 1);
    const char *link = nullptr, *product = nullptr;
    EXPECT_EQ(TCMS_ColtransfGetCMYKLinkMode(over, &link, &product), 1);
    EXPECT_STREQ(link, "Offset to Offset");
    EXPECT_STREQ(product, "links");
    TCMS_ColtransfRelease(over);

    // Tag lists: an empty one of the colour-management kind, and a block read back by both
    // names.
    TTagList *empty = TCMS_TagListNewEmpty();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(TCMS_TagListGetCount(empty), 0);
    TProc *press = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(press, nullptr);
    // The same list goes from no entries to some: the count was 0 two steps above, and the list
    // read back from its block must have more than 0.
    ASSERT_EQ(TCMS_TagListSetFromProc(empty, press), 0);
    TCMS_ProcRelease(press);
    int32_t size = -1;
    const uint8_t *block = TCMS_TagListGetData(empty, &size);
    ASSERT_NE(block, nullptr);
    TTagList *read = TCMS_TagListNew(block, uint32_t(size));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(TCMS_TagListGetCount(read), TCMS_TagListGetCount(empty));
    EXPECT_GT(TCMS_TagListGetCount(read), 0);
    EXPECT_EQ(TCMS_TagListNew(junk, 4), nullptr);
    EXPECT_EQ(TCMS_TagListNew(nullptr, 4), nullptr);
    TCMS_TagListDelete(read);
    TCMS_TagListDelete(empty);
}

// The walkers, book shapes, process descriptions and the short link form after the start: the
// same answers as their library-handle forms (respectively as the full link form).
TEST_F(ProcessWideForms, WalkersShapesAndShortLinksAnswerAsTheirTargets)
{
    Database db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    ASSERT_TRUE(h);
    using L = TCMSLibrary;
    using Walk = std::function<const char *(int32_t *)>;
    // Runs a walker from state 0 to its end and copies each name as it comes, so the result does
    // not depend on how long the returned pointers stay valid. Comparing two such lists checks the
    // content, the order and the end of the walk together.
    auto all = [](const Walk &next) {
        std::vector<std::string> names;
        int32_t state = 0;
        while (const char *n = next(&state)) {
            names.push_back(n);
            // A bound for a walker that never returns null: the loop ends after 10001 names, and
            // the test then fails on a comparison instead of hanging.
            if (names.size() > 10000)
                break;
        }
        return names;
    };
    const std::vector<std::string> books = all([](int32_t *st) { return TIDB_GetNextBook(st); });
    EXPECT_EQ(books, all([&](int32_t *st) { return L::TIDB_GetNextBook(h, st); }));
    EXPECT_NE(std::find(books.begin(), books.end(), "TCS"), books.end());
    for (int32_t selector : {0, 1, 2})
        EXPECT_EQ(all([&](int32_t *st) { return TIDB_GetNextBookOfKind(st, selector); }),
                  all([&](int32_t *st) { return L::TIDB_GetNextBookOfKind(h, st, selector); }))
            << selector;
    const std::vector<std::string> groups = all([](int32_t *st) { return TIDB_GetNextGroup(st); });
    EXPECT_FALSE(groups.empty());
    EXPECT_EQ(groups, all([&](int32_t *st) { return L::TIDB_GetNextGroup(h, st); }));

    // The failure value of these three counts is -1, so two failing calls would be equal. The
    // demand for more than 0 rules that out before each comparison.
    EXPECT_GT(TIDB_GetNrOfPages("TCS"), 0);
    EXPECT_EQ(TIDB_GetNrOfPages("TCS"), L::TIDB_GetNrOfPages(h, "TCS"));
    EXPECT_GT(TIDB_GetNrOfColumns("TCS"), 0);
    EXPECT_EQ(TIDB_GetNrOfColumns("TCS"), L::TIDB_GetNrOfColumns(h, "TCS"));
    EXPECT_GT(TIDB_GetNrOfRows("TCS"), 0);
    EXPECT_EQ(TIDB_GetNrOfRows("TCS"), L::TIDB_GetNrOfRows(h, "TCS"));
    EXPECT_EQ(TIDB_GetNrOfPages("No such book"), -1);
    int32_t page = -1, column = -1, row = -1;
    // The place of the ink is asked from the book and then used to fetch the ink again. The test
    // so follows the book's own layout and contains no fixed page, column or row.
    ASSERT_EQ(TIDB_GetInkPosition("TCS", &page, &column, &row, "TCS01"), 0);
    TInk *at = TInk_NewAtBookPosition("TCS", page, column, row);
    TInk *target = L::TInk_NewAtBookPosition(h, "TCS", page, column, row);
    ASSERT_TRUE(at && target);
    // Only the spelling is allowed to differ in case from the name that was searched for; the
    // names given by the two forms must match exactly.
    EXPECT_STRCASEEQ(at->GetName(), "TCS01");
    EXPECT_STREQ(at->GetName(), target->GetName());
    TCMS_ObjDelete(at);
    TCMS_ObjDelete(target);

    TProc *xyz = TCMS_ProcGetXYZ(0, 0);
    TProc *xyz_target = L::TCMS_ProcGetXYZ(h, 0, 0);
    ASSERT_TRUE(xyz && xyz_target);
    // Both forms return the same process object, and each call has added a use. One use is given
    // back here, the other keeps xyz alive for the links below and is released at the end.
    EXPECT_EQ(xyz, xyz_target);
    TCMS_ProcRelease(xyz_target);

    // The description of an open process, and every output emptied for none.
    TProc *press = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(press, nullptr);
    const char *type = nullptr, *file = nullptr;
    // The value -1 is a real answer, meaning no black ink, as the call without a process shows
    // further down. The start value is therefore -2.
    int32_t inks = -1, black = -2;
    const char *const *book_names = nullptr;
    const char *const *ink_names = nullptr;
    const TIlluminant *illuminant = nullptr;
    ASSERT_EQ(TCMS_ProcGetInfo(press, &type, &file, &inks, &black, &book_names, &ink_names, &illuminant), 0);
    EXPECT_STREQ(type, "print");
    EXPECT_STREQ(file, TCMS_ProcGetFileName(press));
    EXPECT_EQ(inks, 4);
    // Inks are counted from 0, so with four inks the black one at index 3 is the last, and index 1
    // is magenta.
    EXPECT_EQ(black, 3);
    ASSERT_NE(ink_names, nullptr);
    EXPECT_STREQ(ink_names[1], "magenta");
    EXPECT_NE(illuminant, nullptr);
    // The variables still hold the results of the successful call. That makes the checks below
    // meaningful: each output must be overwritten, to null, 0 or -1, and not just left alone.
    EXPECT_EQ(TCMS_ProcGetInfo(nullptr, &type, &file, &inks, &black, &book_names, &ink_names, &illuminant), -1);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(inks, 0);
    EXPECT_EQ(black, -1);
    EXPECT_EQ(book_names, nullptr);
    EXPECT_EQ(ink_names, nullptr);
    EXPECT_EQ(illuminant, nullptr);

    // The short link form: the full form with CMYK policy 0, no threshold, part link on, no
    // refinement and no black point compensation; both convert alike.
    TProcLink *simple = TCMS_ProcLinkNewSimple("sep2sep", press, xyz, nullptr, 0, 255, 0, 255, 0, 0, 0, 0, 1, 0, 0);
    TProcLink *full =
        TCMS_ProcLinkNew("sep2sep", press, xyz, nullptr, 0, 255, 0, 255, 0, 0, 0, 0, 1, 0, 0.0, 0, 0, 1, nullptr, 0);
    ASSERT_TRUE(simple && full);
    // Three pixels of four inks, twelve bytes, become three pixels of three channels, nine bytes.
    // The first pixel is bare paper, the other two are mixtures, so the links are compared on more
    // than one kind of colour.
    const uint8_t device[4 * 3] = {0, 0, 0, 0, 255, 128, 0, 30, 40, 200, 90, 255};
    uint8_t out_simple[3 * 3] = {}, out_full[3 * 3] = {1};
    ASSERT_EQ(TCMS_ProcLinkConvertInterleaved(simple, device, 4, out_simple, 3, 3), 0);
    ASSERT_EQ(TCMS_ProcLinkConvertInterleaved(full, device, 4, out_full, 3, 3), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out_simple[i], out_full[i]) << i;
    TCMS_ProcLinkRelease(simple);
    TCMS_ProcLinkRelease(full);
    TCMS_ProcRelease(press);
    TCMS_ProcRelease(xyz);
}

// Before the first start every entry on the process-wide database answers its failure value
// and changes nothing.
TEST_F(ProcessWideForms, EveryEntryAnswersItsFailureValueBeforeTheStart)
{
    // The test has a meaning only while the process-wide database is closed. If something has left
    // it open, the test stops here instead of reporting dozens of misleading differences.
    ASSERT_FALSE(TCMS_IsInitialized());
    // Two Lab colours in one array: the colour difference entry gets lab as the first and lab + 3
    // as the second.
    const double lab[6] = {50, 0, 0, 60, 10, 10};
    double out[8] = {};
    int32_t state = 0, page = 0, column = 0, row = 0;
    const char *text = nullptr;
    char buffer[256] = "";
    // These two buffers must come through the failing search unchanged, which is checked after the
    // loop. Other entries, such as TCMS_ProcLinkGetProcNames, clear their outputs on failure, so
    // the rule has to be checked entry by entry.
    char book[256] = "kept", ink[256] = "kept";
    const char *books[1] = {"TCS"}, *inks[1] = {"TCS01"};
    // One row per entry that returns a number. The common return type double takes the int, bool
    // and double results alike, and the failure values used, -1, 0 and 1, are exact in it. The
    // name is kept only to tell in the failure message which row went wrong.
    struct Number {
        const char *entry;
        std::function<double()> call;
        double failure;
    };
    const Number numbers[] = {
        {"TCMS_SetFactoryReuseFlag", [] { return TCMS_SetFactoryReuseFlag(1); }, 0},
        {"TCMS_ColtransfReleaseByName", [] { return TCMS_ColtransfReleaseByName("CMYK to CMYK"); }, -1},
        {"TCMS_ProcGetNrOfInksByName", [] { return TCMS_ProcGetNrOfInksByName("Offset CMYK"); }, 0},
        {"TCMS_ProcLinkGetProcNames",
         [&] { return TCMS_ProcLinkGetProcNames("links", "Offset to Offset", &text, &text); }, -1},
        // As its library form: 0 at once without a destination library.
        {"TIDB_MergeBooks", [] { return TIDB_MergeBooks("TCS", "TCS copy", 0); }, 0},
        {"TIDB_FlushBook", [] { return TIDB_FlushBook("TCS"); }, -1},
        {"TIDB_FlushBookAs", [] { return TIDB_FlushBookAs("TCS", "TCS copy"); }, -1},
        {"TIDB_FlushAll", [] { return TIDB_FlushAll(); }, -1},
        {"TIDB_PutInkAtPosition", [] { return TIDB_PutInkAtPosition("TCS", 0, 0, 0, nullptr, "x", false); }, -1},
        {"TIDB_RemoveObjectFromBook", [] { return TIDB_RemoveObjectFromBook("TCS", "TCS01"); }, -1},
        {"TIDB_RemoveObjectAtPosition", [] { return TIDB_RemoveObjectAtPosition("TCS", 0, 0, 0); }, -1},
        {"TIDB_GetInkPosition", [&] { return TIDB_GetInkPosition("TCS", &page, &column, &row, "TCS01"); }, -1},
        {"TIDB_SetPositionAtPage", [] { return TIDB_SetPositionAtPage("TCS", 0); }, -1},
        {"TIDB_GetBookFileKind", [] { return TIDB_GetBookFileKind("TCS"); }, 0},
        {"TIDB_GetEndPosition", [&] { return TIDB_GetEndPosition("TCS", &page, &column, &row); }, -1},
        {"TIDB_GetNrOfObjects", [] { return TIDB_GetNrOfObjects("TCS"); }, -1},
        {"TIDB_GetNrOfRows", [] { return TIDB_GetNrOfRows("TCS"); }, -1},
        {"TIDB_GetNrOfColumns", [] { return TIDB_GetNrOfColumns("TCS"); }, -1},
        {"TIDB_GetNrOfPages", [] { return TIDB_GetNrOfPages("TCS"); }, -1},
        {"TIDB_SetNrOfPagesInBook", [] { return TIDB_SetNrOfPagesInBook("TCS", 2); }, -1},
        {"TIDB_RemoveBook", [] { return TIDB_RemoveBook("TCS"); }, -1},
        {"TIDB_CreateBook", [] { return TIDB_CreateBook("New book", "Offset", 1, 4, 4); }, -1},
        {"TIDB_CreateBookEx", [] { return TIDB_CreateBookEx("New book", "Offset", 1, 4, 4, 1); }, -1},
        {"TIDB_BookExists", [] { return double(TIDB_BookExists("TCS")); }, 0},
        {"TIDB_BookIsWriteProtected", [] { return double(TIDB_BookIsWriteProtected("TCS")); }, 0},
        {"TIDB_BookIsQXWriteProtected", [] { return double(TIDB_BookIsQXWriteProtected("TCS")); }, 0},
        {"TCMS_ComputeColorDifferences",
         [&] { return TCMS_ComputeColorDifferences(lab, lab + 3, 0, 0, out, 1, nullptr); }, -1},
        {"TIDB_GetBookGUIName", [&] { return TIDB_GetBookGUIName("TCS", buffer); }, -1},
        {"TIDB_GetInkDisplayName", [&] { return TIDB_GetInkDisplayName("TCS", "TCS01", buffer); }, -1},
        {"TIDB_GetInkNameFromDisplayName", [&] { return TIDB_GetInkNameFromDisplayName("TCS", "TCS01", buffer); }, -1},
        {"TIDB_GetInkSetId", [&] { return TIDB_GetInkSetId(1, books, inks); }, -1},
        {"TIDB_FindInkByName", [&] { return TIDB_FindInkByName("TCS01", nullptr, book, ink); }, 0},
        {"TIDB_ReloadBook", [] { return TIDB_ReloadBook("TCS"); }, -1},
        {"TIDB_NoOperation", [] { return TIDB_NoOperation(); }, 0},
        {"TCMS_ProcIsInDomain", [&] { return TCMS_ProcIsInDomain("Lab D50", lab); }, 0},
        {"TCMS_ProcLabToDevBest", [&] { return TCMS_ProcLabToDevBest("Offset CMYK", lab, 0, out); }, -1},
        {"TCMS_ProcGetInfoByName",
         [] { return TCMS_ProcGetInfoByName("Offset CMYK", nullptr, nullptr, nullptr, nullptr, nullptr); }, 1},
    };
    for (const Number &n : numbers)
        EXPECT_EQ(n.call(), n.failure) << n.entry;
    EXPECT_STREQ(book, "kept");
    EXPECT_STREQ(ink, "kept");

    // The counterpart for entries that return an object or a text. Their pointers all convert to
    // const void *, and their failure value is null throughout, so no column for it is needed.
    struct Pointer {
        const char *entry;
        std::function<const void *()> call;
    };
    const Pointer pointers[] = {
        {"TCMS_ProcFindByName", [&] { return TCMS_ProcFindByName(&state, "Offset CMYK"); }},
        {"TCMS_ProcOpen", [] { return TCMS_ProcOpen("Offset CMYK"); }},
        {"TCMS_ColtransfOpenByName", [] { return TCMS_ColtransfOpenByName("CMYK to CMYK"); }},
        {"TCMS_ColtransfOpenByNameCached", [] { return TCMS_ColtransfOpenByNameCached("CMYK to CMYK"); }},
        {"TCMS_TagListNewEmpty", [] { return TCMS_TagListNewEmpty(); }},
        {"TCMS_GetDefaultIlluminant", [] { return TCMS_GetDefaultIlluminant(); }},
        {"TCMS_GetIlluminant", [] { return TCMS_GetIlluminant("D50"); }},
        {"TCMS_ProcNew", [&] { return TCMS_ProcNew(nullptr, 0, -1, "new", buffer, int32_t(sizeof buffer), nullptr); }},
        {"TCMS_ProcGetLab", [] { return TCMS_ProcGetLab(0); }},
        {"TCMS_ProcGetXYZ", [] { return TCMS_ProcGetXYZ(0, 0); }},
        {"TCMS_ColtransfOpen", [] { return TCMS_ColtransfOpen("links", "Offset to Offset", 1); }},
        {"TCMS_ColtransfNew", [] { return TCMS_ColtransfNew("drvxu", "Offset CMYK", "", 1, 0, 3); }},
        {"TCMS_ProcLinkOpen", [] { return TCMS_ProcLinkOpen("links", "Offset to Offset", 0, 255, 0, 255); }},
        {"TInk_NewFromProcData",
         [&] { return TInk_NewFromProcData("Offset CMYK", lab, 100, "x", static_cast<void *>(buffer)); }},
        {"TInk_New", [] { return TInk_New("TCS", "TCS01"); }},
        {"TInk_NewAtBookPosition", [] { return TInk_NewAtBookPosition("TCS", 0, 0, 0); }},
        {"TInk_NewFromBooks", [&] { return TInk_NewFromBooks("TCS01", "TCS", books, 1, buffer); }},
        {"TIDB_FindInkOfType", [&] { return TIDB_FindInkOfType("TCS", &state, 1); }},
        {"TIDB_ListObjectsOfBook", [&] { return TIDB_ListObjectsOfBook("TCS", &state); }},
        {"TIDB_GetNextBook", [&] { return TIDB_GetNextBook(&state); }},
        {"TIDB_GetNextBookOfKind", [&] { return TIDB_GetNextBookOfKind(&state, 0); }},
        {"TIDB_GetNextGroup", [&] { return TIDB_GetNextGroup(&state); }},
        {"TIDB_GetInkAbbreviation", [] { return TIDB_GetInkAbbreviation("TCS", "TCS01"); }},
        {"TIDB_GetInkName", [] { return TIDB_GetInkName("TCS", "TCS01"); }},
        {"TCMS_ColtransfNewOfKind", [] { return TCMS_ColtransfNewOfKind(1); }},
    };
    for (const Pointer &p : pointers) {
        // Several rows share this variable as their position. Setting it back lets each walker
        // begin at the start, so null cannot mean merely that an earlier row has moved the
        // position.
        state = 0;
        EXPECT_EQ(p.call(), nullptr) << p.entry;
    }
    std::vector<std::string> list{"old"};
    EXPECT_EQ(TCMS_ColtransfListNames(&list, nullptr), -1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(TCMS_ProcFacUpdateInks(), 0); // nothing to refresh

    // The link entries make no link even of two real processes (of a library of the caller's
    // own, not the process-wide one).
    {
        // The tree is declared before the handle and so is destroyed after it: the library is
        // given up first and its files afterwards.
        Database db;
        uint32_t status = 1;
        TCMSLibraryHandle own = TCMS_LibraryOpen(db.root.c_str(), "", &status, false, true);
        ASSERT_EQ(status, 0u);
        TProc *press = TCMSLibrary::TCMS_ProcOpen(own, "Offset CMYK");
        TProc *xyz = TCMSLibrary::TCMS_ProcGetXYZ(own, 0, 0);
        ASSERT_TRUE(press && xyz);
        // The processes are real and open, but the process-wide forms need the process-wide
        // database and do not take the library from the processes they are given.
        EXPECT_EQ(TCMS_ProcLinkNewSimple("sep2sep", press, xyz, nullptr, 0, 255, 0, 255, 0, 0, 0, 0, 1, 0, 0), nullptr);
        EXPECT_EQ(TCMS_ProcLinkNew("sep2sep", press, xyz, nullptr, 0, 255, 0, 255, 0, 0, 0, 0, 1, 0, 0.0, 0, 0, 1,
                                   nullptr, 0),
                  nullptr);
        // The library's own form makes it.
        TCMS_ProcLinkParams block;
        // The parameter block is filled with its defaults first, since a local of this type is not
        // given any values at its declaration here. The library form then makes a link from the
        // same two processes.
        TCMS_ProcLinkParamsInit(&block);
        TProcLink *made = TCMSLibrary::TCMS_ProcLinkNew(own, "sep2sep", press, xyz, &block);
        EXPECT_NE(made, nullptr);
        TCMS_ProcLinkRelease(made);
        TCMS_ProcRelease(press);
        TCMS_ProcRelease(xyz);
    }
    // Opening a library of one's own does not count as a start of the process-wide database.
    EXPECT_FALSE(TCMS_IsInitialized());
}

// The newest error text of the central reporter, under both names: a failing call's text is
// given once, then there is none.
TEST_F(ProcessWideForms, TheNewestErrorTextIsPoppedOnce)
{
    Database db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TProc *press = TCMS_ProcOpen("Offset CMYK");
    TProc *xyz = TCMS_ProcGetXYZ(0, 0);
    ASSERT_TRUE(press && xyz);
    // The error mode is global to the process. It is saved before the loop changes it and put back
    // at the end, so that later tests report their errors as before.
    const int mode = reuse_get_error_mode();
    for (int collect : {REUSE_ERRMODE_COLLECT, REUSE_ERRMODE_KEEP_LAST}) {
        reuse_set_error_mode(collect);
        reuse_clear_errors();
        // Texts from earlier calls may still be waiting. Popping until null empties the reporter
        // under the mode just set, so the next text popped can only come from the refused link.
        while (TCMS_PopError()) {
        }
        // An illegal rendering intent refuses the link.
        EXPECT_EQ(TCMS_ProcLinkNew("sep2sep", press, xyz, nullptr, 0, 255, 0, 255, -1, 0, 0, 0, 1, 0, 0.0, 0, 0, 1,
                                   nullptr, 0),
                  nullptr);
        // The popped text has the severity in front of the message. It must be the same in both
        // modes, whether errors are collected or just the last one is kept.
        EXPECT_STREQ(TCMS_PopError(), "ERROR : 'TCMS_ProcLinkNew : illegal rendering intent") << collect;
        EXPECT_EQ(TCMS_PopError(), nullptr) << collect;
        EXPECT_EQ(TCMS_ProcLinkNewSimple("sep2sep", press, xyz, nullptr, 0, 255, 0, 255, 0, -1, 0, 0, 1, 0, 0),
                  nullptr);
        // The short form was called, but the text names TCMS_ProcLinkNew: the refusal is reported
        // under the name of the full entry. The text is read through the other name of the
        // function, which must also give it only once.
        EXPECT_STREQ(TCMS_GetLastErrorText(), "ERROR : 'TCMS_ProcLinkNew : illegal blackmapping parameter") << collect;
        EXPECT_EQ(TCMS_GetLastErrorText(), nullptr) << collect;
    }
    reuse_set_error_mode(mode);
    TCMS_ProcRelease(press);
    TCMS_ProcRelease(xyz);
}

// A first call of the cached lists before the start caches empty lists for the rest of the
// process: checked in a fresh process (the threadsafe style runs the statement in a new run of
// the test program).
namespace {

// Both cached lists are empty (null first entry, no entries).
bool CachedListsEmpty()
{
    // Both counts start at -1, so a count of 0 shows that the call has written it. The function is
    // called twice below: the first time the calls create the cached lists, the second time they
    // only show what was kept.
    int32_t names = -1;
    int32_t procs = -1;
    const bool no_names = TCMS_ProcNamesForBookCached(4, nullptr, nullptr, nullptr, &names) == nullptr;
    const bool no_procs = TCMS_ProcListForBookCached(4, nullptr, nullptr, nullptr, &procs) == nullptr;
    return no_names && no_procs && names == 0 && procs == 0;
}

// Runs in the child process of the death test, so it reports through its return value, which
// becomes the exit code, and not through test assertions.
bool FirstCallBeforeTheStartKeepsTheListsEmpty()
{
    if (!CachedListsEmpty())
        return false;
    Database db;
    if (TCMS_InitCMSRootDirSpec(db.root.c_str()) != 0)
        return false;
    bool ok = false;
    {
        // The inner block gives up the handle before TCMS_Exit is called, so the database is not
        // closed while this function still refers to it.
        TCMSLibraryHandle h;
        TCMS_GetLibrary(h);
        // The database has processes of four inks, yet the lists stay as the first call made them.
        ok = !TCMS_ProcNamesForBook(h, 4, nullptr, nullptr, nullptr, -1, 0).empty() && CachedListsEmpty();
    }
    TCMS_Exit();
    return ok;
}

} // namespace

// A first call of the cached lists before the start caches empty lists for the rest of the
// process: checked in a fresh process (the threadsafe style runs the statement in a new run of
// the test program).
TEST(ProcessWideCache, AFirstCallBeforeTheStartKeepsTheListsEmpty)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement ends the child with 0 only when the function returned true. A false result
    // gives 1, and a crash gives no normal exit at all, so both make the test fail. The parent
    // process never makes the early call, and its own cache stays untouched.
    EXPECT_EXIT(std::exit(FirstCallBeforeTheStartKeepsTheListsEmpty() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(CmsVocabulary, ObjectKindsAndEnvironmentSwitches)
{
    const std::map<int32_t, const char *> &kinds = TCMS_GetObjectKindTable();
    // The second call must return the same table by address, so references to it can be kept and
    // it is not built anew for each caller.
    EXPECT_EQ(&kinds, &TCMS_GetObjectKindTable());
    ASSERT_EQ(kinds.size(), 16u);
    EXPECT_EQ(kinds.begin()->first, 2);
    // The map is sorted by its keys. Smallest key 2, largest key 17 and 16 entries together mean
    // that no number between them is missing, since 17 - 2 + 1 = 16.
    EXPECT_EQ(kinds.rbegin()->first, 17);
    EXPECT_EQ(TCMS_GetObjectKindName(5), "ICC Profile");
    // 1 and 18 lie just outside the table on either side; an unknown kind has an empty name and
    // raises no error.
    EXPECT_EQ(TCMS_GetObjectKindName(1), "");
    EXPECT_EQ(TCMS_GetObjectKindName(18), "");

    // All three settings are global to the process and are changed by the calls below. They are
    // put back at the end of the test.
    const int mode = reuse_get_error_mode(), level = reuse_get_warning_level(), debug = reuse_get_debug();
    ::setenv("TCMS_ENABLE_ERROR", "1", 1);
    ::setenv("TCMS_ENABLE_DEBUG", "1", 1);
    EXPECT_EQ(TCMS_ApplyEnvironmentSwitches(), 0);
    EXPECT_EQ(reuse_get_error_mode(), REUSE_ERRMODE_PRINT);
    // Level 0 goes with the printing mode here, while the unset case below gives level 5. One
    // variable thus controls both the error mode and the warning level, and the other controls
    // debugging alone.
    EXPECT_EQ(reuse_get_warning_level(), 0);
    EXPECT_EQ(reuse_get_debug(), 1);
    // An empty variable counts as unset.
    ::setenv("TCMS_ENABLE_ERROR", "", 1);
    ::unsetenv("TCMS_ENABLE_DEBUG");
    EXPECT_EQ(TCMS_ApplyEnvironmentSwitches(), 0);
    EXPECT_EQ(reuse_get_error_mode(), REUSE_ERRMODE_KEEP_LAST);
    EXPECT_EQ(reuse_get_warning_level(), 5);
    EXPECT_EQ(reuse_get_debug(), 0);
    // The same switches under the name the colour database root uses.
    ::setenv("TCMS_ENABLE_ERROR", "1", 1);
    EXPECT_EQ(TCMS_ApplyReportingSwitches(), 0);
    EXPECT_EQ(reuse_get_error_mode(), REUSE_ERRMODE_PRINT);
    ::unsetenv("TCMS_ENABLE_ERROR");
    EXPECT_EQ(TCMS_ApplyReportingSwitches(), 0);
    EXPECT_EQ(reuse_get_error_mode(), REUSE_ERRMODE_KEEP_LAST);
    reuse_set_error_mode(mode);
    reuse_set_warning_level(level);
    reuse_set_debug(debug);
}

// Every library construction applies the environment switches: the error and warning modes,
// and debugging, written "CMS V14.0" once when it goes from off to on.
TEST(CmsVocabulary, TheLibraryConstructionAppliesTheEnvironmentSwitches)
{
    // The callback is a plain function pointer, so its lambda cannot capture anything; a static
    // variable is what it can still reach. It outlives the test, hence the clearing before use in
    // case the test is repeated in one run.
    static std::vector<std::string> lines;
    lines.clear();
    const int mode = reuse_get_error_mode(), level = reuse_get_warning_level(), debug = reuse_get_debug();
    // Installing a callback returns the earlier one, which is put back at the end. Without that,
    // messages of later tests would still go into lines.
    const reuse_message_fn fn = reuse_set_message_callback([](const char *line) { lines.emplace_back(line); });
    // A root without any files is enough, because the construction succeeds and applies the
    // switches even there.
    const std::string nowhere = (fs::temp_directory_path() / "qxcms_no_such_root").string();
    // Debugging has to be off at first, since the version line is written only at the change from
    // off to on. The level 3 is neither the 0 nor the 5 expected later, so each of those values
    // must have been set by a construction.
    reuse_set_debug(0);
    reuse_set_warning_level(3);
    ::setenv("TCMS_ENABLE_ERROR", "yes", 1);
    ::setenv("TCMS_ENABLE_DEBUG", "yes", 1);
    // The second pass constructs a library while debugging is already on. Its settings must be the
    // same, but it must add no second version line, which is why the count after the loop is 1 and
    // not 2.
    for (int i = 0; i < 2; ++i) {
        TLibraryRef lib = TLibrary::Create(nowhere, "");
        ASSERT_NE(lib, nullptr);
        EXPECT_EQ(reuse_get_error_mode(), REUSE_ERRMODE_PRINT);
        EXPECT_EQ(reuse_get_warning_level(), 0);
        EXPECT_EQ(reuse_get_debug(), 1);
    }
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("CMS V14.0") != std::string::npos; }),
              1);
    // Empty or unset: the last error kept, warnings above level 5, debugging off.
    ::setenv("TCMS_ENABLE_ERROR", "", 1);
    ::unsetenv("TCMS_ENABLE_DEBUG");
    {
        TLibraryRef lib = TLibrary::Create(nowhere, "");
        ASSERT_NE(lib, nullptr);
        EXPECT_EQ(reuse_get_error_mode(), REUSE_ERRMODE_KEEP_LAST);
        EXPECT_EQ(reuse_get_warning_level(), 5);
        EXPECT_EQ(reuse_get_debug(), 0);
    }
    ::unsetenv("TCMS_ENABLE_ERROR");
    reuse_set_message_callback(fn);
    reuse_set_error_mode(mode);
    reuse_set_warning_level(level);
    reuse_set_debug(debug);
}

// The vocabulary lists of the interface, each with its fixed order.
TEST(CmsVocabulary, MatchColourDifferenceAndDensityLists)
{
    // Copies a list of C strings so that it can be compared as a whole. A null list gives an empty
    // vector, so a missing list shows up as a failed comparison and not as a crash.
    auto names = [](const char *const *list, int32_t count) {
        std::vector<std::string> out;
        for (int32_t i = 0; list && i < count; ++i)
            out.emplace_back(list[i]);
        return out;
    };
    int32_t count = -1;
    const int32_t *codes = nullptr;
    const char *const *texts = nullptr;
    TCMS_GetColorimetricMatchIDs(&count, &codes);
    ASSERT_EQ(count, 2);
    // Codes and names are separate lists that belong together by index: 3 stands beside Relative
    // Colorimetric and 5 beside Absolute Colorimetric. A change of order in one list has to be
    // made in the other too.
    EXPECT_EQ(std::vector<int32_t>(codes, codes + 2), (std::vector<int32_t>{3, 5}));
    TCMS_GetColorimetricMatchNames(&count, &texts);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(names(texts, count), (std::vector<std::string>{"Relative Colorimetric", "Absolute Colorimetric"}));
    TCMS_GetMatchIDs(&count, &codes);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<int32_t>(codes, codes + 4), (std::vector<int32_t>{2, 3, 4, 5}));
    TCMS_GetMatchNames(&count, &texts);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(names(texts, count),
              (std::vector<std::string>{"Perceptual", "Relative Colorimetric", "Saturation", "Absolute Colorimetric"}));
    // The lookup accepts more than the listed names: "no background" leads to 3, the code of
    // Relative Colorimetric. The small initial of "saturation" shows that case does not matter.
    EXPECT_EQ(TCMS_MatchNameToID("no background"), 3);
    EXPECT_EQ(TCMS_MatchNameToID("saturation"), 4);
    // The number 1 is not among the listed codes 2 to 5, yet it has a name, the same one that
    // belongs to code 5 in the list.
    EXPECT_STREQ(TCMS_MatchIDToName(1), "Absolute Colorimetric");
    EXPECT_STREQ(TCMS_MatchIDToName(2), "Perceptual");

    ASSERT_EQ(TCMS_GetNrOfColorSpaces(), 3);
    EXPECT_EQ(names(TCMS_GetColorSpaceNames(), 3),
              (std::vector<std::string>{"CIELAB (Classic)", "CIECAM97s", "CIECAM02"}));
    // The argument is the index of a colour space in the list above: index 0, CIELAB, has five
    // formulas, the two appearance models one each. An index outside the list gives -1 for the
    // count and null for the names.
    EXPECT_EQ(TCMS_GetNrOfDeltaEFormulas(0), 5);
    EXPECT_EQ(TCMS_GetNrOfDeltaEFormulas(1), 1);
    EXPECT_EQ(TCMS_GetNrOfDeltaEFormulas(2), 1);
    EXPECT_EQ(TCMS_GetNrOfDeltaEFormulas(-1), -1);
    EXPECT_EQ(
        names(TCMS_GetDeltaEFormulaNames(0), 5),
        (std::vector<std::string>{"CIELAB Delta E (Classic)", "Delta E 94", "Delta E 2000", "CMC(1:1)", "CMC(2:1)"}));
    EXPECT_EQ(names(TCMS_GetDeltaEFormulaNames(1), 1), std::vector<std::string>{"CIECAM97s Delta E"});
    EXPECT_EQ(names(TCMS_GetDeltaEFormulaNames(2), 1), std::vector<std::string>{"CIECAM02 Delta E"});
    EXPECT_EQ(TCMS_GetDeltaEFormulaNames(3), nullptr);
    count = -1;
    const char *const *statuses = TCMS_GetDensityStatusNames(&count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(names(statuses, 4), (std::vector<std::string>{"ANSI A", "ANSI T", "DIN", "DIN NB"}));
    // The count may be left out, and the list comes back at the same address, so it is one shared
    // table that the caller does not free.
    EXPECT_EQ(TCMS_GetDensityStatusNames(nullptr), statuses);
}

// The library-handle operations on a library as a whole: roots, paths of the data trees with
// the reserved characters encoded, the file search over both trees, folders made in the
// writable tree, synchronisation, and the values without library.
TEST(CmsLibraryHandle, RootsPathsSearchesAndFolders)
{
    Database db;
    uint32_t status = 99;
    EXPECT_EQ(TCMS_LibraryTest(db.root.c_str(), "", &status), 0);
    EXPECT_EQ(status, 0u);
    const std::string nowhere = (fs::temp_directory_path() / "qxcms_no_such_root").string();
    // No trees and no process list: the missing list's -3 is the last word.
    EXPECT_EQ(TCMS_LibraryTest(nowhere.c_str(), "", &status), -3);
    // The status is unsigned, so -3 is stored as 4294967293. It has to be converted to a signed
    // number before it is compared with a negative code.
    EXPECT_EQ(int32_t(status), -3);

    TCMSLibraryHandle h = TCMS_LibraryOpen(db.root.c_str(), "", &status, false, true);
    ASSERT_TRUE(h);
    using L = TCMSLibrary;
    // The root is kept with a slash at its end even when it was given without one. The comparison
    // as paths notices this slash, since "a/" and "a" are different paths, but ignores doubled
    // separators.
    EXPECT_EQ(fs::path(L::TCMS_LibraryGetCMSRoot(h)), fs::path(db.root + "/"));
    // A root without the data tree's versioned name derives no curve root; a given one is kept.
    EXPECT_STREQ(L::TCMS_LibraryGetDGCRoot(h), "");
    const std::string curves = db.root + "_curves";
    TCMSLibraryHandle with_curves = TCMS_LibraryOpen(db.root.c_str(), curves.c_str(), &status, false, true);
    ASSERT_TRUE(with_curves);
    EXPECT_EQ(fs::path(L::TCMS_LibraryGetDGCRoot(with_curves)), fs::path(curves + "/"));
    // Clearing the handle gives up this second library here; the rest of the test works with h
    // alone.
    with_curves = nullptr;
    EXPECT_STREQ(L::TCMS_LibraryGetCMSRoot(nullptr), "");
    EXPECT_STREQ(L::TCMS_LibraryGetDGCRoot(nullptr), "");
    // This compares addresses, not texts: without a library the same empty string is returned each
    // time, so it needs no owner.
    EXPECT_EQ(L::TCMS_LibraryGetCMSRoot(nullptr), L::TCMS_LibraryGetCMSRoot(nullptr));

    char path[2048] = "";
    ASSERT_EQ(L::TCMS_LibraryGetPath(h, path, int32_t(sizeof path), "idb", "a b/c", "res", "w", true, nullptr), 0);
    // The space becomes %20 and the slash %2f. Encoding the slash is what keeps "a b/c" a single
    // file name; left as it is, it would point into a folder named "a b".
    EXPECT_EQ(fs::path(path), fs::path(db.root + "/w/idb/a%20b%2fc.res"));
    // Eight bytes cannot hold the path, and the call has to report that with a value other than 0
    // instead of returning a shortened path as a success.
    EXPECT_NE(L::TCMS_LibraryGetPath(h, path, 8, "idb", "a", "res", "w", false, nullptr), 0);
    EXPECT_EQ(L::TCMS_LibraryGetPath(nullptr, path, int32_t(sizeof path), "idb", "a", "res", "w", false, nullptr), -1);

    // The writable tree first, then the read tree.
    ASSERT_EQ(L::TCMS_LibrarySearchFile(h, path, int32_t(sizeof path), "cmn", "qxcms_proc", "res", false, nullptr), 0);
    // The test accepts either tree here because it does not settle which of them holds this file;
    // the order of the search is checked with the files written below.
    const fs::path found = path;
    EXPECT_TRUE(found == fs::path(db.root + "/w/cmn/qxcms_proc.res") ||
                found == fs::path(db.root + "/r/cmn/qxcms_proc.res"))
        << found;
    // The file is first written to the read tree only, under its encoded name, and searched by the
    // plain name. Once a file of the same name also exists in the writable tree, the same search
    // must return that one.
    std::ofstream(db.root + "/r/idb/only%20read.res") << "[x]\n";
    ASSERT_EQ(L::TCMS_LibrarySearchFile(h, path, int32_t(sizeof path), "idb", "only read", "res", true, nullptr), 0);
    EXPECT_EQ(fs::path(path), fs::path(db.root + "/r/idb/only%20read.res"));
    std::ofstream(db.root + "/w/idb/only%20read.res") << "[x]\n";
    ASSERT_EQ(L::TCMS_LibrarySearchFile(h, path, int32_t(sizeof path), "idb", "only read", "res", true, nullptr), 0);
    EXPECT_EQ(fs::path(path), fs::path(db.root + "/w/idb/only%20read.res"));
    EXPECT_EQ(L::TCMS_LibrarySearchFile(h, path, int32_t(sizeof path), "idb", "missing", "res", true, nullptr), -2);
    EXPECT_EQ(L::TCMS_LibrarySearchFile(nullptr, path, int32_t(sizeof path), "idb", "x", "res", true, nullptr), -1);

    EXPECT_EQ(L::TCMS_LibraryEnsureFolder(h, "made here"), 0);
    // Either spelling of the folder is accepted, with the space kept or encoded. The second call
    // on the existing folder must again give 0, so callers need not check for it first.
    EXPECT_TRUE(fs::is_directory(db.root + "/w/made here") || fs::is_directory(db.root + "/w/made%20here"));
    EXPECT_EQ(L::TCMS_LibraryEnsureFolder(h, "made here"), 0);
    EXPECT_EQ(L::TCMS_LibraryEnsureFolder(nullptr, "x"), -1);

    EXPECT_FALSE(L::TCMS_LibraryNeedsSync(nullptr));
    EXPECT_EQ(L::TCMS_LibrarySync(nullptr), -1);
    // The synchronisation comes before the question on purpose: only after it is a library that
    // needs none to be expected.
    EXPECT_EQ(L::TCMS_LibrarySync(h), 0);
    EXPECT_FALSE(L::TCMS_LibraryNeedsSync(h));
}

// The roots of the process-wide database: from the environment when no root was set (an empty
// QX_CMS counts as none, QX_DATA_DGC gives the curve root), and a root set while the database
// is in use takes effect only at the next open.
TEST_F(ProcessWideForms, RootsFromTheEnvironmentAndARootSetWhileInUse)
{
    // Two separate trees, so the root in use can be recognised by its path. The second has another
    // folder name for that reason.
    Database first;
    qxtest::CmsTree second({.folder = "cms2", .open = false});
    const std::string curves = first.root + "_curves";
    ::setenv("QX_CMS", "", 1);
    ::setenv("QX_DATA_CMS", first.root.c_str(), 1);
    ::setenv("QX_DATA_DGC", curves.c_str(), 1);
    // An empty root means that none is set, and only then is the environment asked. The variables
    // are removed directly after the start, so the roots seen later were read during this call.
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(""), 0);
    ::unsetenv("QX_CMS");
    ::unsetenv("QX_DATA_CMS");
    ::unsetenv("QX_DATA_DGC");
    // Asks for the roots anew each time and returns them as copies. The handle lives only inside
    // the lambda, so the question leaves no reference that would reach beyond the following
    // TCMS_Exit.
    auto roots = [] {
        TCMSLibraryHandle h;
        TCMS_GetLibrary(h);
        return std::make_pair(fs::path(TCMSLibrary::TCMS_LibraryGetCMSRoot(h)),
                              fs::path(TCMSLibrary::TCMS_LibraryGetDGCRoot(h)));
    };
    EXPECT_EQ(roots().first, fs::path(first.root + "/"));
    EXPECT_EQ(roots().second, fs::path(curves + "/"));

    // Another root while in use: one more use of the open database.
    EXPECT_EQ(TCMS_InitCMSRootDirSpec(second.root.c_str()), 0);
    // The call with the second root succeeded but did not switch: the database counts two uses now
    // and still shows the first root.
    EXPECT_EQ(roots().first, fs::path(first.root + "/"));
    // With two uses, the first exit leaves the database open and the second closes it. Only this
    // closing makes room for the root that was set in the meantime.
    EXPECT_EQ(TCMS_Exit(), 0);
    EXPECT_TRUE(TCMS_IsInitialized());
    EXPECT_EQ(TCMS_Exit(), 0);
    EXPECT_FALSE(TCMS_IsInitialized());
    // The next start opens the new root; the environment is no longer asked.
    ::setenv("QX_DATA_CMS", first.root.c_str(), 1);
    ASSERT_EQ(TCMS_Init(), 0);
    ::unsetenv("QX_DATA_CMS");
    // The environment names the first tree again, yet the second is opened: the root set while the
    // database was in use was remembered and goes before the environment.
    EXPECT_EQ(roots().first, fs::path(second.root + "/"));
    // The curve root of the first start came from the environment and does not carry over to the
    // database opened now.
    EXPECT_EQ(roots().second, fs::path(""));
    EXPECT_EQ(TCMS_Exit(), 0);
}

// Opening a library: an open library of the same root is found again unless a new one is asked
// for; another explicit curve root is refused with -4 and an empty handle.
TEST(CmsLibraryHandle, OpeningFindsTheOpenLibraryOfARoot)
{
    Database db;
    uint32_t status = 99;
    // The last argument asks for a new library. With false, an open library of the same root is
    // shared; here none is open yet for this fresh tree, so one is made.
    TCMSLibraryHandle a = TCMS_LibraryOpen(db.root.c_str(), "", &status, false, false);
    ASSERT_TRUE(a);
    EXPECT_EQ(status, 0u);
    // The root is written with a slash at its end this time and still finds the same library, so
    // the comparison works on the completed root and not on the text as given.
    TCMSLibraryHandle b = TCMS_LibraryOpen((db.root + "/").c_str(), "", &status, true, false);
    EXPECT_EQ(b, a);
    EXPECT_EQ(status, 0u);
    // The library a is still open, and only the last argument makes the difference: a second,
    // independent library of the same root is created beside it.
    TCMSLibraryHandle fresh = TCMS_LibraryOpen(db.root.c_str(), "", &status, false, true);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, a);
    const std::string curves = db.root + "_curves";
    // The root is open without this curve root, and sharing that library would silently ignore the
    // caller's wish. So the call gives an empty handle and -4; with the last argument true,
    // another test opens a library with such a curve root.
    TCMSLibraryHandle other = TCMS_LibraryOpen(db.root.c_str(), curves.c_str(), &status, false, false);
    EXPECT_FALSE(other);
    EXPECT_EQ(int32_t(status), -4);
    // An empty root has its own code, -2, so it can be told from the conflict of curve roots. The
    // status is again read as a signed number.
    EXPECT_FALSE(TCMS_LibraryOpen("", "", &status, false, false));
    EXPECT_EQ(int32_t(status), -2);
}
