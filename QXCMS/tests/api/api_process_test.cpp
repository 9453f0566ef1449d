// The process entries of the colour-management interface on a scratch database: opening and
// releasing, fields, kind questions, conversions and the illuminant they use, ink patterns
// and the stabilisation rules.
#include "tcms_base.h"
#include "tcms_proc.h"
#include "tcms_procinfo.h"
#include "tidb_base.h"

#include "cmsif_tag_list.h"
#include "idb_ink.h"
#include "tcgats.h"
#include "tcgatsconverter.h"
#include "tcolorimetry.h"
#include "tprocdata.h"
#include "tprocdatastructure.h"
#include "tprocfac.h"
#include "tprocfiledata.h"
#include "tprocregandbuild.h"
#include "tidb.h"
#include "tidb_inkset.h"
#include "tlibrary.h"
#include "qxcms_test_util.h"
#include "tproc.h"
#include "tspectrum.h"
#include "tstabilizepar.h"
#include "tstabilizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The committed colour-database tree, copied and started as the process-wide database.
struct ProcessApi : ::testing::Test {
    qxtest::ScratchDir dir;
    std::string root;
    // The copy has no overwrite option, so it needs a target folder without these files and
    // otherwise throws, which fails the test. Everything a test later stores, installs or removes
    // lands in this copy and not in the committed tree. If the start of the library fails, the
    // ASSERT ends SetUp and googletest skips the test body but still runs TearDown.
    void SetUp() override
    {
        root = dir / "cms";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    }
    void TearDown() override
    {
        // The loop keeps leaving until the library reports that it is down, so that a test which
        // started it more than once does not hand a running library to the next test.
        // LibraryFormsWithoutLibrary runs in the same program and expects that no library is
        // there.
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
    // The handle is fetched anew on each call instead of being kept in the fixture, so the fixture
    // itself holds no handle when TearDown shuts the library down. A default-constructed
    // TCMSLibraryHandle, by contrast, is what the tests pass to stand for no library.
    static TCMSLibraryHandle handle()
    {
        TCMSLibraryHandle h;
        return TCMS_GetLibrary(h);
    }
};

// An illuminant with the default illuminant's spectrum under another name.
struct NamedIlluminant {
    // The spectrum equals the default illuminant's, so when two of these are treated differently
    // the reason can only be the name.
    TIlluminant illuminant;
    // This dereferences the default illuminant, so the library has to be started before such an
    // object is made; the fixture's SetUp sees to that.
    explicit NamedIlluminant(const char *name) : illuminant(TCMS_GetDefaultIlluminant()->Spectrum(), name) {}
};

} // namespace

// No library is started here. The expected values follow a pattern that callers can lean on:
// getters of pointers give null, counts and yes/no questions 0, indexes and ids -1, setters and
// file operations -1, and the two Lab conversions 1 for failure.
TEST(ProcessEntries, NullProcessesGiveTheirNeutralValues)
{
    EXPECT_EQ(TCMS_ProcRelease(nullptr), 0);
    // Two null processes count as equal, whereas a process compared with null gives 0, as
    // OpenReadAndReleaseAStoredProcess checks.
    EXPECT_EQ(TCMS_ProcIsEqual(nullptr, nullptr), 1);
    EXPECT_EQ(TCMS_ProcGetFileName(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetKind(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetInkNames(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetProofer(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(nullptr), 0);
    // The answer for no black ink has to be -1 and not 0, because 0 is a valid ink index.
    EXPECT_EQ(TCMS_ProcGetBlackIndex(nullptr), -1);
    EXPECT_EQ(TCMS_ProcGetInkSetId(nullptr), -1);
    EXPECT_EQ(TCMS_ProcGetEdited(nullptr), 0);
    EXPECT_EQ(TCMS_ProcSetShortId(nullptr, "x"), -1);
    EXPECT_EQ(TCMS_ProcSetBlackIndex(nullptr, 0), -1);
    EXPECT_EQ(TCMS_ProcSetInkType(nullptr, "x"), -1);
    EXPECT_EQ(TCMS_ProcSetProduct(nullptr, "x"), -1);
    EXPECT_EQ(TCMS_ProcSetProofInfo(nullptr, "a", "b", "c"), -1);
    EXPECT_EQ(TCMS_ProcUpdateVersion(nullptr), -1);
    EXPECT_EQ(TCMS_ProcSaveAs(nullptr, "n", 1, nullptr, nullptr), -1);
    EXPECT_EQ(TCMS_ProcExport(nullptr, "/tmp/x", nullptr), -1);
    EXPECT_EQ(TCMS_ProcIsICC(nullptr), 0);
    EXPECT_EQ(TCMS_ProcIsSpectral(nullptr), 0);
    EXPECT_EQ(TCMS_ProcGetFieldsText(nullptr, nullptr), nullptr);
    // The 7 is a marker: with a null process the length is left as it was, so a caller must look
    // at the returned pointer and not at the length. TCMS_TagListGetData behaves differently and
    // sets the size to 0 for a null list.
    int32_t length = 7;
    EXPECT_EQ(TCMS_ProcGetICCProfileData(nullptr, &length), nullptr);
    EXPECT_EQ(length, 7);
    double lab[3] = {1, 2, 3}, dev[4] = {};
    EXPECT_EQ(TCMS_ProcDevToLab(nullptr, 0, dev, lab, nullptr, 1, nullptr), 1);
    EXPECT_EQ(TCMS_ProcLabToDev(nullptr, 0, lab, dev, nullptr, nullptr, 0, nullptr, 1, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(TCMS_ProcIsLabInGamut(nullptr, nullptr, 0, lab), 0);
    EXPECT_EQ(TCMS_ProcResolveIlluminant(nullptr, nullptr), nullptr);
}

// This is a plain TEST without the fixture, so nothing starts the database. The entries that take
// a handle get nullptr for it and must answer with their empty result, a null pointer, an empty
// string or 0, instead of dereferencing it.
TEST(ProcessEntries, LibraryFormsWithoutLibrary)
{
    EXPECT_EQ(TCMS_ProcOpen("Lab D50"), nullptr);
    EXPECT_EQ(TCMS_ProcGetLab(5000), nullptr);
    EXPECT_EQ(TCMS_ProcMakeUniqueName(nullptr, "p"), "");
    EXPECT_EQ(TCMSLibrary::TCMS_IsProcessFileName(nullptr, "a.proc"), 0);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcIsInDomain(nullptr, "Lab D50", nullptr, 0), 0);
}

TEST_F(ProcessApi, OpenReadAndReleaseAStoredProcess)
{
    qxtest::ErrorCapture errors;
    EXPECT_EQ(TCMS_ProcOpen("no such process"), nullptr);
    TProc *p = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(TCMS_ProcGetKind(p), "print");
    EXPECT_EQ(TCMS_ProcGetNrOfInks(p), 4);
    // Ink indexes count from 0, so black as the last of cyan, magenta, yellow and black is 3, and
    // index 1 below is magenta.
    EXPECT_EQ(TCMS_ProcGetBlackIndex(p), 3);
    EXPECT_STREQ(TCMS_ProcGetInkNames(p)[1], "magenta");
    EXPECT_STREQ(TCMS_ProcGetInkBooks(p)[1], "process");
    EXPECT_STREQ(TCMS_ProcGetIlluminantName(p), "CIE Illuminant D50");
    EXPECT_STREQ(TCMS_ProcGetDisplayName(p), "Offset CMYK");
    EXPECT_EQ(TCMS_ProcIsICC(p), 1);
    EXPECT_EQ(TCMS_ProcIsPart(p), 0);
    EXPECT_EQ(TCMS_ProcIsEqual(p, nullptr), 0);
    EXPECT_EQ(TCMS_ProcIsEqual(p, p), 1);
    int32_t length = 0;
    const char *fields = TCMS_ProcGetFieldsText(p, &length);
    ASSERT_NE(fields, nullptr);
    // The reported length is that of the text without its terminating zero, because
    // std::string(fields) stops at that zero and the two sizes must agree.
    EXPECT_EQ(length, int32_t(std::string(fields).size()));
    uint8_t *profile = TCMS_ProcGetICCProfileData(p, &length);
    ASSERT_NE(profile, nullptr);
    // An ICC profile starts with a header of 128 bytes, so a usable profile must be longer than
    // that. The file signature "acsp" stands at bytes 36 to 39 of the header, which is what the
    // next check cuts out.
    EXPECT_GT(length, 128);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(profile) + 36, 4), "acsp");
    // The profile bytes are handed over to the caller, who gives them back with std::free. The
    // text from TCMS_ProcGetFieldsText is not freed here.
    std::free(profile);
    EXPECT_EQ(TCMS_ProcRelease(p), 0);

    TProc *lab = TCMS_ProcOpen("Lab D50");
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(TCMS_ProcIsICC(lab), 0);
    // A process that is not an ICC process has no profile to give, and the entry answers with null
    // instead of an empty buffer. There is then nothing to free.
    EXPECT_EQ(TCMS_ProcGetICCProfileData(lab, &length), nullptr);
    EXPECT_EQ(TCMS_ProcRelease(lab), 0);
}

TEST_F(ProcessApi, SettersKeepTextsAndCutShortIds)
{
    TProc *p = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TCMS_ProcSetInkType(p, "Offset"), 0);
    // Empty and null texts are accepted with 0 but change nothing, so a field that has been set
    // cannot be cleared this way: the ink type is still "Offset" two lines on.
    EXPECT_EQ(TCMS_ProcSetInkType(p, ""), 0);
    EXPECT_EQ(TCMS_ProcSetInkType(p, nullptr), 0);
    EXPECT_STREQ(TCMS_ProcGetInkType(p), "Offset");
    EXPECT_EQ(TCMS_ProcSetInkType(p, "OFFSET"), 0); // equal without case: unchanged
    EXPECT_STREQ(TCMS_ProcGetInkType(p), "Offset");
    EXPECT_EQ(TCMS_ProcSetMeasCondition(p, "M1"), 0);
    EXPECT_STREQ(TCMS_ProcGetMeasCondition(p), "M1");
    EXPECT_EQ(TCMS_ProcSetSolvaneId(p, "eg-7"), 0);
    EXPECT_STREQ(TCMS_ProcGetSolvaneId(p), "eg-7");
    // The three proof texts are independent of each other, and an empty or null one leaves its
    // field alone. The first call sets the proofer, the second the ink limit and the link name,
    // and afterwards all three values are present.
    EXPECT_EQ(TCMS_ProcSetProofInfo(p, "Proofer A", "", nullptr), 0);
    EXPECT_EQ(TCMS_ProcSetProofInfo(p, nullptr, "300", "link"), 0);
    EXPECT_STREQ(TCMS_ProcGetProofer(p), "Proofer A");
    EXPECT_STREQ(TCMS_ProcGetInkLimit(p), "300");
    EXPECT_STREQ(TCMS_ProcGetLinkName(p), "link");
    // A short id holds at most 32 characters. Of the 40 given here the first 32 are kept, and the
    // call still returns 0, so a caller learns of the cut only by reading the id back.
    const std::string long_id(40, 'i');
    EXPECT_EQ(TCMS_ProcSetShortId(p, long_id.c_str()), 0);
    EXPECT_EQ(std::string(TCMS_ProcGetShortId(p)), long_id.substr(0, 32));
    // With four inks the valid indexes run from 0 to 3, so 4 is the first one refused. The refused
    // call leaves the old index 3 in place.
    EXPECT_EQ(TCMS_ProcSetBlackIndex(p, 4), -1); // outside the inks
    EXPECT_EQ(TCMS_ProcGetBlackIndex(p), 3);
    EXPECT_EQ(TCMS_ProcUpdateVersion(p), 0);
    EXPECT_EQ(TCMS_ProcGetVersion(p), 122);
    // An edit drops the stabiliser made from the process before it; the next use makes it anew.
    ASSERT_NE(p->GetStabilizer(), nullptr);
    EXPECT_TRUE(p->HasStabilizer());
    // Marking the process as edited is what discards the stabiliser. HasStabilizer only asks
    // whether one exists, while GetStabilizer makes one when needed, so the order of the checks
    // matters: calling GetStabilizer first would hide that it had been dropped.
    TCMS_ProcSetEdited(p, 1, 0, 0);
    EXPECT_EQ(TCMS_ProcGetEdited(p), 1);
    EXPECT_FALSE(p->HasStabilizer());
    EXPECT_NE(p->GetStabilizer(), nullptr);
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, NewFromInksChecksItsArrayBeforeTheFactory)
{
    // An array that exists but holds null inks is refused just like a missing array or a count of
    // 0.
    TInk *none[3] = {nullptr, nullptr, nullptr};
    // The text is a marker that shows whether a refused call wrote to the name buffer. The size
    // passed with it is 63 for a buffer of 64, because the size does not count the terminating
    // zero.
    char out[64] = "untouched";
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNew(handle(), none, 3, -1, "n", out, 63, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNew(handle(), nullptr, 1, -1, "n", out, 63, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNew(handle(), none, 0, -1, "n", out, 63, nullptr, nullptr, 0), nullptr);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNew(TCMSLibraryHandle(), none, 3, -1, "n", out, 63, nullptr, nullptr, 0), nullptr);
}

namespace {

// Ink objects of the test tree's TCS book.
struct TcsInks {
    // The unique pointers own the inks, while raw holds the same pointers in the same order in the
    // plain array form that TCMS_ProcNew takes. The raw pointers are valid as long as the TcsInks
    // object lives, so it has to outlast the calls that use them.
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<TInk *> raw;
    TcsInks(std::initializer_list<const char *> names)
    {
        // The library must be running, since its handle is dereferenced at once.
        TCMSLibraryHandle h;
        TLibraryRef lib = TCMS_GetLibrary(h)->GetLibrary();
        auto *idb = dynamic_cast<TIdb *>(lib->GetIdb());
        // A name without an ink, or a database that is not a TIdb, gives a null entry instead of
        // being skipped, so that raw[i] still belongs to the i-th name. The tests therefore check
        // entries for null before they use the array.
        for (const char *n : names) {
            owned.emplace_back(idb ? idb->GetInk("TCS", n) : nullptr);
            raw.push_back(owned.back().get());
        }
    }
};

} // namespace

TEST_F(ProcessApi, NewFromInksReusesTheLoadedProcessUnlessAlwaysNew)
{
    TcsInks inks({"TCS09", "TCS10", "TCS12"});
    ASSERT_NE(inks.raw[2], nullptr);
    char out[64] = {};
    // No name is given and the last argument is 0, so the factory may answer with a process it
    // already has for these inks. The name buffer tells which one it was: the stored "TCS Inks".
    TProc *p = TCMSLibrary::TCMS_ProcNew(handle(), inks.raw.data(), 3, -1, nullptr, out, 63, nullptr, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(out, "TCS Inks");
    EXPECT_EQ(TCMS_ProcIsInk(p), 1);

    // Always new: another process over the same inks, under a name of its own.
    char fresh[64] = {};
    TProc *q = TCMSLibrary::TCMS_ProcNew(handle(), inks.raw.data(), 3, -1, "Fresh", fresh, 63, nullptr, nullptr, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    // The name is compared with the one the process carries and not with the literal "Fresh", so
    // the test does not depend on the factory taking the requested name unchanged.
    EXPECT_STREQ(fresh, q->GetName());
    EXPECT_EQ(TCMS_ProcGetNrOfInks(q), 3);

    // The mode form reuses; a short buffer gets the beginning of the name.
    char shortname[4] = {};
    // The size 3 leaves the fourth byte of the buffer for the terminating zero, so "TCS Inks"
    // arrives as "TCS". A cut name is no error: the process is returned all the same.
    TProc *r =
        TCMSLibrary::TCMS_ProcNewWithMode(handle(), inks.raw.data(), 3, -1, nullptr, shortname, 3, nullptr, nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, p);
    EXPECT_STREQ(shortname, "TCS");
    // p and r are the same object, yet both are released, because each successful call hands out a
    // reference of its own that has to be given back.
    TCMS_ProcRelease(r);
    TCMS_ProcRelease(q);
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, NewFromInksRefusesLongNamesAndUnknownIlluminants)
{
    TcsInks inks({"TCS09"});
    ASSERT_NE(inks.raw[0], nullptr);
    // The limit is 255 characters, so 256 is the shortest name that has to be refused. The null
    // name buffer with size 0 is allowed and is not the cause of the refusal.
    const std::string long_name(256, 'n');
    qxtest::ErrorCapture cap;
    EXPECT_EQ(
        TCMSLibrary::TCMS_ProcNew(handle(), inks.raw.data(), 1, -1, long_name.c_str(), nullptr, 0, nullptr, nullptr, 1),
        nullptr);
    EXPECT_TRUE(cap.saw("Process name longer than 255 characters"));
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNew(handle(), inks.raw.data(), 1, -1, "x", nullptr, 0, "No such light", nullptr, 1),
              nullptr);
}

TEST_F(ProcessApi, TheProcessOfAnInkSet)
{
    TProc *p = TCMSLibrary::TCMS_ProcOpen(handle(), "TCS Inks");
    ASSERT_NE(p, nullptr);
    // The id leads from the process to its ink set and the next call leads back. The result is
    // compared by ink set id and not by pointer, so another process over the same set would also
    // pass.
    const int32_t id = TCMS_ProcGetInkSetId(p);
    TProc *q = TCMSLibrary::TCMS_ProcGetForInkSet(handle(), id);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(TCMS_ProcGetInkSetId(q), id);
    TCMS_ProcRelease(q);
    TCMS_ProcRelease(p);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcGetForInkSet(TCMSLibraryHandle(), id), nullptr);
    // An ink set whose inks the ink database does not know gives no process.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcGetForInkSet(handle(), -12345), nullptr);
}

TEST_F(ProcessApi, UnifiedProcessOverABase)
{
    TProc *p = TCMSLibrary::TCMS_ProcOpen(handle(), "TCS Inks");
    ASSERT_NE(p, nullptr);
    TProc *parts[] = {p};
    // The base is given by name while the parts are given as pointers. Here the only part is the
    // base process itself, so the unified process must have exactly as many inks as p.
    TProc *u = TCMSLibrary::TCMS_ProcNewUnified(handle(), parts, 1, "TCS Inks", nullptr, "Unified");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(u), TCMS_ProcGetNrOfInks(p));
    TCMS_ProcRelease(u);

    // Each row spoils the array, the count or the base name of the call that succeeded above. The
    // text in what is printed when a row fails, because the loop would otherwise not show which
    // one it was.
    struct Case {
        const char *what;
        TProc *const *processes;
        int32_t count;
        const char *base;
    };
    // The null stands second and the count passed with this array is 2, so the check has to look
    // at the whole array and not just at its first entry.
    TProc *with_null[] = {p, nullptr};
    const Case cases[] = {
        {"no array", nullptr, 1, "TCS Inks"},     {"count 0", parts, 0, "TCS Inks"},
        {"null entry", with_null, 2, "TCS Inks"}, {"unknown base", parts, 1, "No such process"},
        {"no base name", parts, 1, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCMSLibrary::TCMS_ProcNewUnified(handle(), c.processes, c.count, c.base, nullptr, "U"), nullptr)
            << c.what;
    const std::string long_name(256, 'u');
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNewUnified(handle(), parts, 1, "TCS Inks", nullptr, long_name.c_str()), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNewUnified(TCMSLibraryHandle(), parts, 1, "TCS Inks", nullptr, "U"), nullptr);
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, UnifiedProcessTakesTheNamedIlluminant)
{
    TProc *p = TCMSLibrary::TCMS_ProcOpen(handle(), "TCS Inks");
    ASSERT_NE(p, nullptr);
    TProc *parts[] = {p};
    const TIlluminant *d65 = TCMS_GetIlluminant("CIE Illuminant D65");
    ASSERT_NE(d65, nullptr);
    ASSERT_NE(TCMS_ProcGetIlluminantName(p), nullptr);
    // The base must not have the D65 illuminant already. Otherwise the unified process could have
    // taken it from the base, and the test below would not show that the named illuminant has any
    // effect.
    ASSERT_STRCASENE(TCMS_ProcGetIlluminantName(p), "CIE Illuminant D65");

    // Without a name the library's default illuminant, with one that illuminant.
    TProc *plain = TCMSLibrary::TCMS_ProcNewUnified(handle(), parts, 1, "TCS Inks", nullptr, "Unified", nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(TCMS_ProcGetIlluminantName(plain), TCMS_GetDefaultIlluminant()->Name());
    TCMS_ProcRelease(plain);
    TProc *u = TCMSLibrary::TCMS_ProcNewUnified(handle(), parts, 1, "TCS Inks", nullptr, "Unified",
                                                "CIE Illuminant D65", nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(TCMS_ProcGetIlluminantName(u), "CIE Illuminant D65");
    // The process converts under its own illuminant and refuses a D50 one.
    std::vector<double> dev(size_t(TCMS_ProcGetNrOfInks(u)), 1.0);
    double lab[3] = {};
    EXPECT_EQ(TCMS_ProcDevToLab(u, 0, dev.data(), lab, d65, 1, nullptr), 0);
    // Device values run the other way round from ink amounts: 1.0 is no ink and 0.0 is the full
    // ink. With all values at 1.0 the colour is that of the bare substrate, so its lightness must
    // lie close to 100.
    EXPECT_NEAR(lab[0], 100.0, 5.0);
    // A conversion reports failure with 1. The same device values converted under D65 just before,
    // so it is the illuminant alone that is refused here.
    EXPECT_EQ(TCMS_ProcDevToLab(u, 0, dev.data(), lab, TCMS_GetIlluminant("CIE Illuminant D50"), 1, nullptr), 1);
    TCMS_ProcRelease(u);

    // An illuminant the library does not know gives no process.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNewUnified(handle(), parts, 1, "TCS Inks", nullptr, "U", "No such light", nullptr),
              nullptr);
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, ProcessesByInkAndByBook)
{
    std::vector<std::string> names;
    // The return value tells only whether the search could run. An unknown ink is no error: it
    // gives 0 and an empty list, while -1 is kept for a missing result list or a missing library.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcFindByInk(handle(), "TCS", "TCS09", &names), 0);
    EXPECT_NE(std::find(names.begin(), names.end(), "TCS Inks"), names.end());
    std::vector<std::string> none;
    EXPECT_EQ(TCMSLibrary::TCMS_ProcFindByInk(handle(), "TCS", "No such ink", &none), 0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(TCMSLibrary::TCMS_ProcFindByInk(handle(), "TCS", "TCS09", nullptr), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcFindByInk(TCMSLibraryHandle(), "TCS", "TCS09", &none), -1);

    const std::vector<std::string> tcs = TCMS_ProcNamesForBook(handle(), 0, "TCS", nullptr, nullptr, 0, 0);
    EXPECT_NE(std::find(tcs.begin(), tcs.end(), "TCS Inks"), tcs.end());
    EXPECT_TRUE(TCMS_ProcNamesForBook(handle(), 0, "No such book", nullptr, nullptr, 0, 0).empty());
    EXPECT_TRUE(TCMS_ProcNamesForBook(TCMSLibraryHandle(), 0, "TCS", nullptr, nullptr, 0, 0).empty());

    std::vector<TProc *> list = TCMS_ProcListForBook(handle(), 0, "TCS", nullptr, nullptr, 0, 0);
    // The two entries must agree in number and order. This has to be an ASSERT because the loop
    // reads tcs with the index of list.
    ASSERT_EQ(list.size(), tcs.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_STREQ(list[i]->GetName(), tcs[i].c_str());
        // The list holds opened processes, so each one has to be released, unlike the plain names
        // from TCMS_ProcNamesForBook.
        TCMS_ProcRelease(list[i]);
    }
    EXPECT_TRUE(TCMS_ProcListForBook(TCMSLibraryHandle(), 0, "TCS", nullptr, nullptr, 0, 0).empty());
}

namespace {

// Builds the CGATS text around finished data rows. The rows must follow the column order of the
// format line (id, C, M, Y, K, L, a, b), and the last one must end in a line break because
// END_DATA is appended directly. The caller is responsible for sets matching the number of rows.
std::string cmyk_chart(const std::string &rows, int sets)
{
    return "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
           "END_DATA_FORMAT\nNUMBER_OF_SETS " +
           std::to_string(sets) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
}

// A CMYK chart of every combination of 0, 50 and 100 % (81 patches, a grid the chart
// converter knows) with Lab values of a plain press model.
std::string cmyk_grid_chart(double paper_l)
{
    std::string rows;
    int id = 1;
    const double levels[3] = {0, 50, 100};
    // Cyan varies fastest and black slowest, giving 3 x 3 x 3 x 3 = 81 rows. The first three are
    // paper, 50 % cyan and 100 % cyan.
    for (double k : levels)
        for (double y : levels)
            for (double m : levels)
                for (double c : levels) {
                    // The factors multiply, so the lightness falls with every ink but stays above
                    // zero. For a paper of 95, full cyan alone gives 95 x 0.55 = 52.25 and full
                    // black alone 95 x 0.15 = 14.25; all four inks together give about 3.4.
                    const double l =
                        paper_l * (1 - 0.0045 * c) * (1 - 0.0050 * m) * (1 - 0.0012 * y) * (1 - 0.0085 * k);
                    // The colour shifts of the inks add up and black then pulls them towards grey.
                    // Full cyan gives a = -37 and b = -50; with full black on top the factor is 1
                    // - 0.6 = 0.4, which leaves -14.8 and -20.
                    const double a = (-0.37 * c + 0.74 * m - 0.05 * y) * (1 - 0.006 * k);
                    const double b = (-0.50 * c - 0.03 * m + 0.93 * y) * (1 - 0.006 * k);
                    char row[160];
                    std::snprintf(row, sizeof row, "%d %g %g %g %g %.3f %.3f %.3f\n", id++, c, m, y, k, l, a, b);
                    rows += row;
                }
    // The counter has already moved on to the next free id, so after the last row it is 82 and the
    // number of rows is 81.
    return cmyk_chart(rows, id - 1);
}

const char kCmykRows[] = "1 0 0 0 0 95 0 -2\n"
                         "2 100 0 0 0 55 -37 -50\n"
                         "3 0 100 0 0 48 74 -3\n"
                         "4 0 0 100 0 89 -5 93\n"
                         "5 0 0 0 100 16 0 0\n"
                         "6 100 100 100 100 10 0 0\n";

} // namespace

TEST_F(ProcessApi, MeasuredProcessFromACgatsDataSet)
{
    TCgats set(cmyk_grid_chart(95).c_str(), TCgatsSource::Text);
    ASSERT_EQ(set.GetError(), 0);
    std::vector<int32_t> numbers;
    TProc *p = TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &set, 0, "Press from chart", 1, &numbers);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(p), 4);
    EXPECT_EQ(TCMS_ProcGetBlackIndex(p), 3);
    EXPECT_EQ(p->HoldsMeasuredData(), 1);
    // The converter's patch numbers, one per patch of its layout.
    TCgatsConverterMono converter(nullptr, &set, nullptr, 0, -1);
    ASSERT_EQ(converter.SetFailed(0), 0);
    // One number is expected for each patch of the layout the converter recognised. The count is
    // taken from a second converter over the same data instead of being written down as 81,
    // because the layout decides it.
    EXPECT_EQ(int32_t(numbers.size()), converter.GetNrOfPatches());
    // Releasing gives back the reference but does not remove the process from the database. That
    // is why the next call without the overwrite flag still finds the name taken.
    TCMS_ProcRelease(p);

    // Without the overwrite flag an existing process of the name is kept; with it the process
    // is made anew from the data.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &set, 0, "Press from chart", 0, nullptr), nullptr);
    TProc *again = TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &set, 0, "Press from chart", 1, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->HoldsMeasuredData(), 1);
    TCMS_ProcRelease(again);
}

TEST_F(ProcessApi, PatchesThatFormNoChartLayoutGiveNoProcess)
{
    // Six patches: the solids, paper and the four-colour black, no grid of any layout.
    TCgats set(cmyk_chart(kCmykRows, 6).c_str(), TCgatsSource::Text);
    // The text itself is valid CGATS, and this check makes sure of it, so the refusal that follows
    // is due to the patches and not to a parse error.
    ASSERT_EQ(set.GetError(), 0);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &set, 0, "Six patches", 1, nullptr), nullptr);
    // Opening the name afterwards shows that the refused import left no process under it. The
    // release after the check is harmless for a null process and gives back the reference if the
    // check should fail.
    TProc *left = TCMSLibrary::TCMS_ProcOpen(handle(), "Six patches");
    EXPECT_EQ(left, nullptr);
    TCMS_ProcRelease(left);
}

TEST_F(ProcessApi, AChartOfAKnownLayoutBecomesItsChartModel)
{
    const char *path = "/usr/share/color/icc/FOGRA39L.ti3";
    // The chart comes from a system package that need not be present. GTEST_SKIP leaves the test
    // here and marks it as skipped, so a run without the package covers none of the checks below.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "icc-profiles-free is not installed";
    TCgats chart(path);
    ASSERT_EQ(chart.GetError(), 0);
    std::vector<int32_t> rows;
    TProc *p = TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &chart, 1, "Chart press", 1, &rows);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetProofProcess(), 1);
    // A CMYK chart of the N-and-K layout: its patches are the measured data of the process,
    // device values 1 - v/100.
    EXPECT_EQ(p->IsNAndK(), 1);
    EXPECT_EQ(p->HoldsMeasuredData(), 1);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(p), 4);
    EXPECT_EQ(TCMS_ProcGetBlackIndex(p), 3);
    EXPECT_EQ(p->benc, 200);
    // The data still belong to the process: nothing here releases them, and they must not be used
    // after the process has been released. TCMSLibrary::ProcFileDataOpen, in contrast, gives data
    // that the caller releases.
    TProcFileData *data = p->GetFileData(0);
    ASSERT_NE(data, nullptr);
    // Every patch of the chart's layout, in the converter's process order.
    TCgatsConverterMono converter(nullptr, &chart, nullptr, 0, -1);
    ASSERT_EQ(converter.SetFailed(0), 0);
    const int32_t n = converter.GetNrOfPatches();
    ASSERT_EQ(data->GetNrOfPatches(false), n);
    // The chart row of every patch of the layout.
    std::vector<int32_t> expected;
    ASSERT_EQ(converter.GetPatchRows(&expected), 0);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(int32_t(rows.size()), n);
    // A sample of the patches is enough: 1, 30, 59 and so on. The converter numbers patches from 1
    // and the process data from 0, hence the i - 1 below.
    for (int32_t i = 1; i <= n; i += 29) {
        double percent[4];
        ASSERT_EQ(converter.GetDeviceValues(i, percent), 0);
        int32_t count = 0;
        const double *v = data->GetPatchDeviceValues(i - 1, &count);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(count, 4);
        // The chart gives ink percentages, the process stores device values. A patch with 40 % of
        // an ink must therefore be stored as 1 - 40/100 = 0.6, and paper as 1.
        for (int32_t c = 0; c < count; ++c)
            EXPECT_NEAR(v[c], 1.0 - percent[c] / 100.0, 1e-12) << i;
    }
    TCMS_ProcRelease(p);

    // The name again without overwrite: the measurement import keeps the process there.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &chart, 1, "Chart press", 0, nullptr), nullptr);
    // With overwrite the chart model is made anew in its place.
    TProc *again = TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &chart, 0, "Chart press", 1, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->IsNAndK(), 1);
    TProc *opened = TCMSLibrary::TCMS_ProcOpen(handle(), "Chart press");
    // Opening the name yields the very object the import returned and not a second copy. Both
    // references have to be released all the same.
    EXPECT_EQ(opened, again);
    TCMS_ProcRelease(opened);
    TCMS_ProcRelease(again);
}

TEST_F(ProcessApi, CgatsDataSetsThatGiveNoProcess)
{
    TCgats set(cmyk_grid_chart(95).c_str(), TCgatsSource::Text);
    // The second row asks for 150 % cyan while the first row is in order, so the whole set has to
    // be refused because of one patch outside 0 to 100.
    TCgats over(cmyk_chart("1 0 0 0 0 95 0 -2\n2 150 0 0 0 55 -37 -50\n", 2).c_str(), TCgatsSource::Text);
    // The format and its one row are complete for the device values but have no Lab columns, so
    // there are patches without any measured colour.
    TCgats no_lab("CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\n"
                  "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 0 0 0 0\nEND_DATA\n",
                  TCgatsSource::Text);
    const std::string long_name(300, 'x');
    qxtest::ErrorCapture cap;
    struct Case {
        const char *what;
        const TCgats *set;
        const char *name;
        int32_t overwrite;
    };
    // In each row a single thing keeps the call from succeeding. The last row has good data and a
    // good name, but the name belongs to a stored process and the flag does not allow it to be
    // replaced.
    const Case cases[] = {
        {"no data set", nullptr, "A", 1},
        {"no name", &set, nullptr, 1},
        {"empty name", &set, "", 1},
        {"name over the limit", &set, long_name.c_str(), 1},
        {"no Lab values", &no_lab, "A", 1},
        {"device values over 100", &over, "A", 1},
        {"a stored process without the overwrite flag", &set, "TCS Inks", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCMSLibrary::TCMS_ProcNewFromCgats(handle(), c.set, 0, c.name, c.overwrite, nullptr), nullptr)
            << c.what;
    EXPECT_TRUE(cap.saw("Process name longer than 255 characters"));
    // Refused data leave no entry behind, and the stored process stays.
    TProc *a = TCMSLibrary::TCMS_ProcOpen(handle(), "A");
    EXPECT_EQ(a, nullptr);
    TCMS_ProcRelease(a);
    // The refused attempt to reuse this name must not have removed or damaged the stored process,
    // so it has to open as before.
    TProc *tcs = TCMSLibrary::TCMS_ProcOpen(handle(), "TCS Inks");
    EXPECT_NE(tcs, nullptr);
    TCMS_ProcRelease(tcs);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNewFromCgats(TCMSLibraryHandle(), &set, 0, "A", 1, nullptr), nullptr);
}

namespace {

// A multi-colour process of chart data under the name "Chart press": cyan over two black
// levels in three steps, 6 patches.
TProc *chart_process(TLibrary *lib)
{
    // The two arrays run in step: entry i is the name of ink i and the book in which it is found.
    // The same arrays go to the new process and to its data, so that both describe the same four
    // inks.
    static const char *const names[4] = {"cyan", "magenta", "yellow", "black"};
    static const char *const books[4] = {"process", "process", "process", "process"};
    TProcFac *f = lib->GetProcFac();
    // The process entry has to exist before the data are attached, because ApplyChartModel at the
    // end works on the name "Chart press" that is created here. A result other than 0 means that
    // there is no entry, and the function gives null.
    if (f->NewMeasuredProc("Chart press", "print", 0, 200, 4, 0, nullptr, names, books, 3, 0, 0, nullptr) != 0)
        return nullptr;
    TProcDataStructure d(4);
    // The key says what each ink does in this wedge: 1 marks the ink that runs through the steps,
    // 0 the ink that gives the levels and -1 an ink that is not printed. Cyan is therefore stepped
    // over levels of black.
    const int32_t key[4] = {1, -1, -1, 0};
    // These are device values, so 1.0 is no ink and 0.0 full ink. The two black levels are none
    // and full, and cyan goes from none over half to full.
    const double lv[2] = {1.0, 0.0}, st[3] = {1.0, 0.5, 0.0};
    // There is one step count per black level, and both levels use the same steps. That gives 3 +
    // 3 = 6 patches, the number that the vectors and the call at the end rely on.
    const int32_t counts[2] = {3, 3};
    const double *steps[2] = {st, st};
    d.AddKey(key);
    d.AddLevels(2, lv);
    d.AddSteps(counts, steps);
    auto *data = new TProcFileData(lib, 0, -1, d, 4, names, books, 3, 1, 0, nullptr, "today");
    // One row of four device values per patch. ptrs holds pointers into these rows, so v must keep
    // its size from here on.
    std::vector<std::vector<double>> v(6, std::vector<double>(4));
    std::vector<double *> ptrs;
    for (auto &x : v)
        ptrs.push_back(x.data());
    std::vector<int32_t> series(6);
    // The layout itself fills in the device values of its patches. Taking them from here instead
    // of writing them by hand keeps order and values in agreement with the key, levels and steps
    // added above.
    if (data->GetLayout().EnumeratePatches(ptrs.data(), series.data()) != 0)
        return nullptr;
    double white[3];
    // The white point is worked out for the illuminant and observer of the library, the same two
    // that are passed with the measurements below, so that the Lab values and their white belong
    // together.
    TColorimetry(lib->GetIlluminant(), lib->GetObserver(), 36).GetWhitePoint(white);
    for (int p = 0; p < 6; ++p) {
        // The values are invented but different for each patch: patch 0 gets 90, 0, 2 and patch 5
        // gets 40, -25, 7. SetPatch then finds the place of a measurement by its device values.
        double lab[3] = {90.0 - 10 * p, -5.0 * p, 2.0 + p};
        TLABMeasurement m(lab, lib->GetIlluminant(), lib->GetObserver(), white, 4, ptrs[p]);
        data->SetPatch(-1, ptrs[p], &m);
    }
    return f->ApplyChartModel("Chart press", 1, 1, data, 6, nullptr, nullptr, 0, 0);
}

} // namespace

TEST_F(ProcessApi, MeasuredDataFieldsAndMeasurements)
{
    // The reference is kept for the whole test because chart_process takes the plain library
    // pointer.
    TLibraryRef lib = handle()->GetLibrary();
    ASSERT_NE(lib, nullptr);
    TProc *p = chart_process(lib.get());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(TCMS_ProcIsMultiColor(p), 1);

    // A field is set once; a second value is refused and the first kept.
    EXPECT_STREQ(TCMS_ProcGetSpectrophotometer(p), "");
    EXPECT_EQ(TCMS_ProcSetSpectrophotometer(p, "Spectro One"), 0);
    EXPECT_EQ(TCMS_ProcSetSpectrophotometer(p, "Spectro Two"), -1);
    EXPECT_STREQ(TCMS_ProcGetSpectrophotometer(p), "Spectro One");
    EXPECT_EQ(TCMS_ProcSetChartName(p, "Wedge"), 0);
    EXPECT_EQ(TCMS_ProcSetChartName(p, "Other"), -1);
    EXPECT_STREQ(TCMS_ProcGetChartName(p), "Wedge");
    // A null name is refused here with -1. The ink type setter behaves differently: it accepts
    // null with 0 and leaves the field alone.
    EXPECT_EQ(TCMS_ProcSetChartName(p, nullptr), -1);

    const auto list = TCMS_ProcGetMeasurements(handle(), p);
    ASSERT_EQ(list.size(), 6u);
    for (const auto &m : list)
        EXPECT_NE(m, nullptr);
    EXPECT_TRUE(TCMS_ProcGetMeasurements(TCMSLibraryHandle(), p).empty());

    // The measuring conditions: one geometry, illuminant and observer, those of the data.
    const TProcFileData *fd = p->GetFileData(0);
    ASSERT_NE(fd, nullptr);
    ASSERT_NE(fd->GetMeasGeom(), nullptr);
    ASSERT_NE(fd->GetIlluminant(), nullptr);
    ASSERT_NE(fd->GetObserver(), nullptr);
    ASSERT_NE(TCMS_ProcGetMeasGeomName(p), nullptr);
    EXPECT_STREQ(TCMS_ProcGetMeasGeomName(p), fd->GetMeasGeomName());
    EXPECT_NE(std::string(TCMS_ProcGetMeasGeomName(p)).find("Ill"), std::string::npos);
    std::vector<const TMeasGeom *> geoms;
    std::vector<const TIlluminant *> ills;
    std::vector<const TObserver *> obs;
    // The count starts at -1, and is put back to -1 before the later queries, so that a value left
    // over from an earlier call cannot pass for a new answer.
    int32_t n = -1;
    EXPECT_EQ(TCMS_ProcGetMeasGeoms(p, &geoms, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(geoms, std::vector<const TMeasGeom *>{fd->GetMeasGeom()});
    n = -1;
    EXPECT_EQ(TCMS_ProcGetIlluminants(p, &ills, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ills, std::vector<const TIlluminant *>{fd->GetIlluminant()});
    n = -1;
    EXPECT_EQ(TCMS_ProcGetObservers(p, &obs, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(obs, std::vector<const TObserver *>{fd->GetObserver()});
    // Without a list to fill the call fails, but it still sets the count to 0, so a caller who
    // overlooks the return value does not loop over old entries.
    EXPECT_EQ(TCMS_ProcGetObservers(p, nullptr, &n), -1);
    EXPECT_EQ(n, 0);
    TCMS_ProcRelease(p);

    // Processes without measured data, and null ones.
    TProc *ink = TCMSLibrary::TCMS_ProcOpen(handle(), "TCS Inks");
    ASSERT_NE(ink, nullptr);
    // The loop treats a process without measured data and a null one alike. They differ in one
    // respect: the lists of conditions give 0 for the existing process, which simply has none, and
    // -1 for null. In both cases the list, filled with one entry beforehand, is emptied and the
    // count goes from 5 to 0.
    for (TProc *q : {ink, static_cast<TProc *>(nullptr)}) {
        EXPECT_EQ(TCMS_ProcGetSpectrophotometer(q), nullptr);
        EXPECT_EQ(TCMS_ProcGetChartName(q), nullptr);
        EXPECT_EQ(TCMS_ProcGetWhiteMeasurement(q), nullptr);
        EXPECT_EQ(TCMS_ProcSetSpectrophotometer(q, "x"), -1);
        EXPECT_EQ(TCMS_ProcSetChartName(q, "x"), -1);
        EXPECT_TRUE(TCMS_ProcGetMeasurements(handle(), q).empty());
        EXPECT_EQ(TCMS_ProcGetMeasGeomName(q), nullptr);
        std::vector<const TIlluminant *> ills{nullptr};
        int32_t n = 5;
        EXPECT_EQ(TCMS_ProcGetIlluminants(q, &ills, &n), q ? 0 : -1);
        EXPECT_TRUE(ills.empty());
        EXPECT_EQ(n, 0);
        std::vector<const TMeasGeom *> geoms{nullptr};
        n = 5;
        EXPECT_EQ(TCMS_ProcGetMeasGeoms(q, &geoms, &n), q ? 0 : -1);
        EXPECT_TRUE(geoms.empty());
        EXPECT_EQ(n, 0);
    }
    TCMS_ProcRelease(ink);
}

TEST_F(ProcessApi, OpeningUnderAGroupAndFourInkViews)
{
    TProc *p = TCMSLibrary::TCMS_ProcOpenEx(handle(), "TCS Inks", nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "TCS Inks");
    TCMS_ProcRelease(p);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcOpenEx(handle(), nullptr, nullptr), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcOpenEx(TCMSLibraryHandle(), "TCS Inks", nullptr), nullptr);

    // Five inks give a four-ink view of the first four; three inks none.
    TcsInks inks({"TCS01", "TCS02", "TCS03", "TCS04", "TCS05"});
    for (TInk *i : inks.raw)
        ASSERT_NE(i, nullptr);
    // The factory writes the name it gave to the process into this buffer, and the view is opened
    // under that name and not under "Five", so the test does not rely on the two being equal.
    char name[256] = {};
    TProc *five = TCMSLibrary::TCMS_ProcNew(handle(), inks.raw.data(), 5, -1, "Five", name, 255, nullptr, nullptr, 1);
    ASSERT_NE(five, nullptr);
    // The view is a process with a reference of its own. It is released separately from the
    // five-ink process whose first four inks it shows.
    TProc *four = TCMSLibrary::TCMS_ProcOpenFourInkView(handle(), name);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(four), 4);
    EXPECT_STREQ(TCMS_ProcGetInkNames(four)[3], TCMS_ProcGetInkNames(five)[3]);
    TCMS_ProcRelease(four);
    TCMS_ProcRelease(five);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcOpenFourInkView(handle(), "TCS Inks"), nullptr);
    // A multi-colour process of four inks has one (an N-and-K process); an ICC process of four
    // inks none.
    TLibraryRef lib = handle()->GetLibrary();
    ASSERT_NE(lib, nullptr);
    TProc *chart = chart_process(lib.get());
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(TCMS_ProcGetNrOfInks(chart), 4);
    TProc *view = TCMSLibrary::TCMS_ProcOpenFourInkView(handle(), "Chart press");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(TCMS_ProcIsNAndK(view), 1);
    // In the chart process black is the fourth of four inks, and the view keeps it at index 3.
    EXPECT_EQ(TCMS_ProcGetBlackIndex(view), 3);
    TCMS_ProcRelease(view);
    TCMS_ProcRelease(chart);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcOpenFourInkView(handle(), "Offset CMYK"), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcOpenFourInkView(handle(), "No such process"), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcOpenFourInkView(handle(), nullptr), nullptr);
}

TEST_F(ProcessApi, InstallingAnIccProfile)
{
    // The profile is taken from the r branch of the tree, and the installed copy must appear in
    // the w branch under the name given, extension included.
    const std::string source = root + "/r/icc/offset_cmyk.icc";
    TProc *p = TCMSLibrary::TCMS_ProcInstallICCProfile(handle(), source.c_str(), "Installed CMYK.icc");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TCMS_ProcIsICC(p), 1);
    EXPECT_TRUE(fs::exists(root + "/w/icc/Installed CMYK.icc"));
    TCMS_ProcRelease(p);

    qxtest::ErrorCapture cap;
    EXPECT_EQ(TCMSLibrary::TCMS_ProcInstallICCProfile(handle(), source.c_str(), ""), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcInstallICCProfile(handle(), source.c_str(), nullptr), nullptr);
    // A name that leads out of the profile folder is refused. Had it been followed from w/icc, the
    // file would have ended up as w/escape.icc, which is the place the next check looks at.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcInstallICCProfile(handle(), source.c_str(), "../escape.icc"), nullptr);
    EXPECT_FALSE(fs::exists(root + "/w/escape.icc"));
    EXPECT_EQ(TCMSLibrary::TCMS_ProcInstallICCProfile(handle(), (root + "/missing.icc").c_str(), "m.icc"), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcInstallICCProfile(handle(), nullptr, "m.icc"), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcInstallICCProfile(TCMSLibraryHandle(), source.c_str(), "n.icc"), nullptr);

    // An exported process comes back under a new name.
    TProc *tcs = TCMSLibrary::TCMS_ProcOpen(handle(), "TCS Inks");
    ASSERT_NE(tcs, nullptr);
    const std::string exported = root + "/tcs.proc";
    // The import below reads this file, so the export is an ASSERT. The new name given to the
    // import keeps it apart from "TCS Inks", which is still open.
    ASSERT_EQ(TCMS_ProcExport(tcs, exported.c_str(), nullptr), 0);
    TProc *imported = TCMSLibrary::TCMS_ProcImportFile(handle(), exported.c_str(), 1, "Imported TCS", nullptr);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(imported), TCMS_ProcGetNrOfInks(tcs));
    TCMS_ProcRelease(imported);
    TCMS_ProcRelease(tcs);

    EXPECT_EQ(TCMSLibrary::TCMS_ProcImportFile(handle(), (root + "/missing.proc").c_str(), 0, "x", nullptr), nullptr);
    EXPECT_TRUE(cap.saw("cannot open import file"));
    EXPECT_EQ(TCMSLibrary::TCMS_ProcImportFile(handle(), nullptr, 0, "x", nullptr), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcImportFile(TCMSLibraryHandle(), source.c_str(), 0, "x", nullptr), nullptr);
}

TEST_F(ProcessApi, BestInkOrderOfAColour)
{
    const double lab[3] = {50, 10, -20};
    // The markers lie outside the range 0 to 1, so an ink value that was never written cannot pass
    // the range check below.
    double values[4] = {-7, -7, -7, -7};
    const double d = TCMSLibrary::TCMS_ProcLabToDevBest(handle(), "Offset CMYK", lab, 0, values);
    EXPECT_GE(d, 0.0);
    // A distance of 1000000 or more does not count as a match here, and the ink values are
    // examined only below that bound. Failures such as an unknown process or a missing colour are
    // told apart by the negative result -1.0.
    if (d < 1000000) {
        for (double v : values)
            EXPECT_TRUE(v >= 0 && v <= 1) << v;
    }
    EXPECT_EQ(TCMSLibrary::TCMS_ProcLabToDevBest(handle(), "No such process", lab, 0, values), -1.0);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcLabToDevBest(handle(), nullptr, lab, 0, values), -1.0);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcLabToDevBest(TCMSLibraryHandle(), "Offset CMYK", lab, 0, values), -1.0);
    EXPECT_EQ(TCMS_ProcLabToDevBestEx(nullptr, lab, 0, values, nullptr, 0, 0, 0, nullptr, 0, 0.0, 4), -1.0);
    TProc *p = TCMSLibrary::TCMS_ProcOpen(handle(), "Offset CMYK");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TCMS_ProcLabToDevBestEx(p, nullptr, 0, values, nullptr, 0, 0, 0, nullptr, 0, 0.0, 4), -1.0);
    EXPECT_EQ(TCMS_ProcLabToDevBestEx(p, lab, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0.0, 4), -1.0);
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, TheBestInkOrderSearchStartsFromTheColoursOwnConversion)
{
    TProc *p = TCMSLibrary::TCMS_ProcOpen(handle(), "Offset CMYK");
    ASSERT_NE(p, nullptr);
    const double dark[3] = {25, 0, 0};
    // Without reference amounts the colour's own conversion (here black mode 4: no black) is
    // the start, exactly as when it is given.
    double own_start[4], from_own[4], from_given[4];
    ASSERT_EQ(TCMS_ProcLabToDev(p, 0, dark, own_start, nullptr, nullptr, 0, nullptr, 1, nullptr, 0, 0.0, 4), 0);
    // The conversion gives device values, where 1 means no ink, while the search takes its start
    // as ink amounts in percent. A device value of 0.25 becomes 100 - 25 = 75 %.
    for (double &v : own_start)
        v = 100 - 100 * v;
    // The two calls differ only in the start: null here, the amounts computed above in the next
    // line. The black mode 4 has to be the same as in the conversion above, otherwise the two
    // searches would start from different colours.
    const double d1 = TCMS_ProcLabToDevBestEx(p, dark, 0, from_own, nullptr, 0, 0, 0, nullptr, 0, 0.0, 4);
    const double d2 = TCMS_ProcLabToDevBestEx(p, dark, 0, from_given, own_start, 0, 0, 0, nullptr, 0, 0.0, 4);
    ASSERT_LT(d1, 1000000);
    EXPECT_DOUBLE_EQ(d1, d2);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(from_own[i], from_given[i]) << i;
    // A start of full black: a result in the range all the same.
    const double black_start[4] = {0, 0, 0, 100};
    double from_black[4];
    // This call also uses other settings than the two before it. No particular colour is expected,
    // just a match whose four device values lie between 0 and 1.
    ASSERT_LT(TCMS_ProcLabToDevBestEx(p, dark, 1, from_black, black_start, 0, 0, 0, nullptr, 1, 2.0, 0), 1000000);
    for (double v : from_black)
        EXPECT_TRUE(v >= 0 && v <= 1) << v;
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, ListingNamesAndFileQuestions)
{
    // A name is judged by its ending: ".proc" and ".meas.txt" are process files, a leading folder
    // does not matter, and neither file has to exist. The ICC question below, by contrast, is put
    // to files of the tree.
    EXPECT_EQ(TCMSLibrary::TCMS_IsProcessFileName(handle(), "a.proc"), 1);
    EXPECT_EQ(TCMSLibrary::TCMS_IsProcessFileName(handle(), "dir/x.meas.txt"), 1);
    EXPECT_EQ(TCMSLibrary::TCMS_IsProcessFileName(handle(), "a.icc"), 0);
    EXPECT_EQ(TCMSLibrary::TCMS_IsProcessFileName(handle(), nullptr), 0);
    EXPECT_EQ(TCMSLibrary::TCMS_IsICCProfileFile(handle(), (root + "/r/icc/offset_cmyk.icc").c_str()), 1);
    EXPECT_EQ(TCMSLibrary::TCMS_IsICCProfileFile(handle(), (root + "/r/cmn/qxcms_proc.res").c_str()), 0);
    const std::string name = TCMS_ProcMakeUniqueName(handle(), "Lab D50");
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "Lab D50");
    // The answer has three values: 1 for inside, 0 for missing values and -1 for an unknown
    // process. Testing it simply for being non-zero would take an unknown process for a yes.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcIsInDomain(handle(), "Lab D50", nullptr, 0), 0);
    const double values[3] = {0.5, 0.5, 0.5};
    EXPECT_EQ(TCMSLibrary::TCMS_ProcIsInDomain(handle(), "Lab D50", values, 0), 1);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcIsInDomain(handle(), "missing", values, 0), -1);
    // The dump is printed to the standard output, so it has to be captured before the call.
    // GetCapturedStdout ends the capture and returns the text, which is why it is kept in a string
    // for the three searches.
    testing::internal::CaptureStdout();
    EXPECT_EQ(TCMSLibrary::TCMS_ProcFacDump(handle()), 0);
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_NE(dump.find("PROCESS TYPE print :\n-------------------\n"), std::string::npos);
    EXPECT_NE(dump.find("Offset CMYK\n"), std::string::npos);
    EXPECT_NE(dump.find("Total nr of processes in factory: "), std::string::npos);
}

TEST_F(ProcessApi, TheIlluminantOfAConversion)
{
    TProc *p = TCMS_ProcOpen("Offset CMYK"); // illuminant "CIE Illuminant D50"
    ASSERT_NE(p, nullptr);
    // All three have the same spectrum, so the name alone decides. "D50" is accepted for the
    // process's "CIE Illuminant D50", while "D50 bright", which merely begins with it, and "F11"
    // are not.
    NamedIlluminant d50("D50"), d50x("D50 bright"), other("F11");
    EXPECT_NE(TCMS_ProcResolveIlluminant(p, nullptr), nullptr);
    // An accepted illuminant comes back as the caller's own object and not as the process's, which
    // the comparison of the addresses shows.
    EXPECT_EQ(TCMS_ProcResolveIlluminant(p, &d50.illuminant), &d50.illuminant);
    EXPECT_EQ(TCMS_ProcResolveIlluminant(p, &d50x.illuminant), nullptr);
    EXPECT_EQ(TCMS_ProcResolveIlluminant(p, &other.illuminant), nullptr);
    const double dev[4] = {1, 1, 1, 1};
    double lab[3] = {-7, -7, -7};
    EXPECT_EQ(TCMS_ProcDevToLab(p, 0, dev, lab, &other.illuminant, 1, nullptr), 1);
    EXPECT_EQ(lab[0], -7); // nothing converted
    EXPECT_EQ(TCMS_ProcDevToLab(p, 0, dev, lab, &d50.illuminant, 1, nullptr), 0);
    // Device values of 1 mean no ink, so a successful conversion must give the light colour of the
    // paper. The marker -7 from before could not pass this check.
    EXPECT_GT(lab[0], 80);
    TCMS_ProcRelease(p);
}

namespace {
// Despite its name this keeps the done value of the latest call and not the number of calls. It is
// a global because the progress callback is a plain function that receives no user data.
int32_t g_progress_calls = 0;
void count_progress(int32_t, int32_t, int32_t done) { g_progress_calls = done; }
} // namespace

TEST_F(ProcessApi, LabRoundTripThroughTheLabProcess)
{
    TProc *p = TCMS_ProcOpen("Lab D50");
    ASSERT_NE(p, nullptr);
    // Two colours one after the other, three values each. The count passed to the conversions is
    // therefore 2, and errors needs one entry per colour and not one per value.
    const double lab_in[6] = {50, 20, -30, 80, -10, 5};
    double dev[6] = {}, errors[2] = {}, lab_out[6] = {};
    g_progress_calls = 0;
    ASSERT_EQ(TCMS_ProcLabToDev(p, 0, lab_in, dev, errors, nullptr, 0, nullptr, 2, count_progress, 2, 2.0, 0), 0);
    // The last report must say that both colours are done. How many reports came before it is not
    // checked.
    EXPECT_EQ(g_progress_calls, 2);
    ASSERT_EQ(TCMS_ProcDevToLab(p, 0, dev, lab_out, nullptr, 2, count_progress), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(lab_out[i], lab_in[i], 0.05) << i;
    double xyz[3] = {};
    // Only the first colour is sent through XYZ, with a count of 1. The way back has to end at the
    // device values it started from, which tests the two directions against each other without any
    // fixed XYZ numbers.
    ASSERT_EQ(TCMS_ProcDevToXYZ(p, dev, xyz, nullptr, 1), 0);
    double back[3] = {};
    ASSERT_EQ(TCMS_ProcXYZToDev(p, xyz, back, nullptr, nullptr, 0, 1, nullptr), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], dev[i], 1e-3) << i;
    EXPECT_EQ(TCMS_ProcIsLabInGamut(p, nullptr, 0, lab_in), 1);
    TCMS_ProcRelease(p);
}

TEST(ProcessEntries, ThreeInkPatterns)
{
    struct Case {
        int32_t count;
        const char *pattern;
        bool expected;
    };
    // Some pairs show the limits. Eight inks accept a pattern of four characters, so it may be
    // shorter than the ink count. "+++--+" fails with six inks because of its last plus but passes
    // with five, where the sixth character does not count. With four inks a fifth character is
    // refused even when it is a minus.
    const Case cases[] = {
        {4, nullptr, false},  {4, "+++-", true},   {3, "+++-", false},   {4, "++--", false},
        {4, "++++", false},   {8, "+++-", true},   {4, "+++--", false},  {6, "+++---", true},
        {6, "+++--+", false}, {5, "+++--+", true}, {10, "+++-0-", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCMS_IsThreeInkPattern(c.count, c.pattern), c.expected)
            << c.count << " " << (c.pattern ? c.pattern : "null");
}

TEST(ProcessEntries, StabilisationRulesCompare)
{
    TDropOrForceRule a, b;
    // A newly made rule has fixed defaults, and two new rules are equal. Whoever changes a default
    // has to change it here as well.
    EXPECT_EQ(a.target, 1);
    EXPECT_EQ(a.ink, 9);
    EXPECT_EQ(a.force_solid_percentage, 100.0);
    EXPECT_TRUE(a == b);
    b.drop_percentage = 0.5;
    EXPECT_TRUE(a != b);
    // Both rules get the very same NaN, and all their other fields are equal. They still differ,
    // because the comparison follows floating-point rules, so a rule holding a NaN is not even
    // equal to a copy of itself.
    a.drop_percentage = b.drop_percentage = std::nan("");
    EXPECT_FALSE(a == b); // a NaN is never equal
    EXPECT_TRUE(a != b);

    TAvoidCombinationRule x, y;
    x.first_ink = 1;
    x.second_ink = 2;
    y.first_ink = 2;
    y.second_ink = 1;
    EXPECT_TRUE(x == y); // swapped pairs are the same rule
    y.apply_range = 1;
    EXPECT_TRUE(x != y);
    // The range flag goes back to 0 first, so that the ink number changed in the next line is the
    // only difference left.
    y.apply_range = 0;
    y.second_ink = 3;
    EXPECT_FALSE(x == y);
}

TEST_F(ProcessApi, TagListsFromBlocks)
{
    // A missing block is refused although a length of 10 is given with it.
    EXPECT_EQ(TCMSLibrary::TCMS_TagListNew(handle(), nullptr, 10), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_TagListNewEmpty(nullptr), nullptr);
    // A block of neither form gives no list.
    const std::string junk(600, 'j');
    {
        // The capture lives only in this block, so it takes up the messages about the junk data
        // and is gone before the lists below are made.
        qxtest::ErrorCapture errors;
        EXPECT_EQ(TCMSLibrary::TCMS_TagListNew(handle(), reinterpret_cast<const uint8_t *>(junk.data()),
                                               uint32_t(junk.size())),
                  nullptr);
    }
    TTagList *empty = TCMSLibrary::TCMS_TagListNewEmpty(handle());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(TCMS_TagListGetCount(empty), 0);
    int32_t size = -1;
    const uint8_t *block = TCMS_TagListGetData(empty, &size);
    // An empty list may have no block at all. The size must then be 0 instead of the -1 set
    // beforehand, and the test accepts either form.
    EXPECT_EQ(size, block ? size : 0);
    if (block) {
        // Its block reads back as a list of the same form.
        TTagList *again = TCMSLibrary::TCMS_TagListNew(handle(), block, uint32_t(size));
        EXPECT_NE(again, nullptr);
        if (again) {
            EXPECT_EQ(again->IsOwnFormat(), 1);
            EXPECT_EQ(TCMS_TagListGetCount(again), 0);
        }
        EXPECT_EQ(TCMS_TagListDelete(again), 0);
    }
    EXPECT_EQ(TCMS_TagListDelete(empty), 0);
    EXPECT_EQ(TCMS_TagListDelete(nullptr), 0);
    TTagList *icc = TCMSLibrary::TCMS_ICCTagListNewEmpty(handle());
    EXPECT_NE(icc, nullptr);
    EXPECT_EQ(TCMS_TagListGetCount(icc), 0);
    // Empty lists merge into each other and stay empty; a missing list is refused.
    TTagList *own = TCMSLibrary::TCMS_TagListNewEmpty(handle());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(TCMS_TagListMerge(own, icc), 0);
    EXPECT_EQ(TCMS_TagListMerge(icc, own), 0);
    EXPECT_EQ(TCMS_TagListMerge(own, nullptr), -1);
    EXPECT_EQ(TCMS_TagListMerge(nullptr, own), -1);
    EXPECT_EQ(TCMS_TagListGetCount(own), 0);
    EXPECT_EQ(TCMS_TagListGetCount(icc), 0);
    TCMS_TagListDelete(own);
    TCMS_TagListDelete(icc);
    EXPECT_EQ(TCMS_TagListGetCount(nullptr), 0);
    // Unlike the profile entry for a null process, this one sets the size to 0 when the list is
    // missing.
    EXPECT_EQ(TCMS_TagListGetData(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(ProcessApi, TagListsMergeTheOtherListsProcesses)
{
    TProc *cmyk = TCMS_ProcOpen("Offset CMYK");
    TProc *press = TCMS_ProcOpen("Press CMYK");
    TProc *inks = TCMS_ProcOpen("TCS Inks");
    ASSERT_NE(cmyk, nullptr);
    ASSERT_NE(press, nullptr);
    ASSERT_NE(inks, nullptr);
    using Names = std::vector<std::string>;
    // Collects the names in list order, which makes order and duplicates visible in one
    // comparison. TCMS_TagListGetProc hands out a reference that is released again here, and an
    // entry that gives no process appears as "?", so it cannot go unnoticed.
    auto names_of = [](TTagList *list) {
        Names names;
        for (int32_t i = 0; i < TCMS_TagListGetCount(list); ++i) {
            TProc *p = TCMS_TagListGetProc(list, i);
            names.emplace_back(p ? p->GetName() : "?");
            TCMS_ProcRelease(p);
        }
        return names;
    };
    TTagList *a = TCMSLibrary::TCMS_TagListNewEmpty(handle());
    TTagList *b = TCMSLibrary::TCMS_TagListNewEmpty(handle());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // On a list of this kind, setting from a process adds to what is there: after these calls a
    // holds two processes and b two others, with "TCS Inks" in both.
    ASSERT_EQ(TCMS_TagListSetFromProc(a, cmyk), 0);
    ASSERT_EQ(TCMS_TagListSetFromProc(a, inks), 0);
    ASSERT_EQ(TCMS_TagListSetFromProc(b, inks), 0);
    ASSERT_EQ(TCMS_TagListSetFromProc(b, press), 0);

    // The other list's tags follow, a process already listed once; the other list stays.
    EXPECT_EQ(TCMS_TagListMerge(a, b), 0);
    EXPECT_EQ(names_of(a), (Names{"Offset CMYK", "TCS Inks", "Press CMYK"}));
    EXPECT_EQ(names_of(b), (Names{"TCS Inks", "Press CMYK"}));
    // Merging the same list again, or a list with itself, adds nothing because all the processes
    // are already listed. The count stays at 3.
    EXPECT_EQ(TCMS_TagListMerge(a, b), 0);
    EXPECT_EQ(TCMS_TagListMerge(a, a), 0);
    EXPECT_EQ(TCMS_TagListGetCount(a), 3);
    // The merged list's block reads back with all three.
    int32_t size = 0;
    const uint8_t *block = TCMS_TagListGetData(a, &size);
    ASSERT_NE(block, nullptr);
    TTagList *back = TCMSLibrary::TCMS_TagListNew(handle(), block, uint32_t(size));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->IsOwnFormat(), 1);
    EXPECT_EQ(names_of(back), names_of(a));

    // An ICC list's process joins a colour-management list like an added process.
    TTagList *icc = TCMSLibrary::TCMS_ICCTagListNewEmpty(handle());
    ASSERT_NE(icc, nullptr);
    ASSERT_EQ(TCMS_TagListSetFromProc(icc, cmyk), 0);
    TTagList *c = TCMSLibrary::TCMS_TagListNewEmpty(handle());
    EXPECT_EQ(TCMS_TagListMerge(c, icc), 0);
    EXPECT_EQ(names_of(c), (Names{"Offset CMYK"}));
    EXPECT_EQ(TCMS_TagListMerge(a, icc), 0);
    EXPECT_EQ(TCMS_TagListGetCount(a), 3);

    // An ICC list holds one process: it takes the one process of another list, or its own
    // again; more is refused and leaves it as it was.
    TTagList *one = TCMSLibrary::TCMS_ICCTagListNewEmpty(handle());
    // The target is empty and c holds one process, so it is taken over. The merge with icc after
    // it also succeeds, because that list holds the same process.
    EXPECT_EQ(TCMS_TagListMerge(one, c), 0);
    EXPECT_EQ(names_of(one), (Names{"Offset CMYK"}));
    EXPECT_EQ(TCMS_TagListMerge(one, icc), 0);
    TTagList *d = TCMSLibrary::TCMS_TagListNewEmpty(handle());
    ASSERT_EQ(TCMS_TagListSetFromProc(d, press), 0);
    // d holds a single process, but a different one, and b in the next line holds two. Both are
    // refused, and the names are read afterwards to show that a refused merge does not replace the
    // process already there.
    EXPECT_EQ(TCMS_TagListMerge(one, d), -1);
    EXPECT_EQ(TCMS_TagListMerge(one, b), -1);
    EXPECT_EQ(names_of(one), (Names{"Offset CMYK"}));
    EXPECT_EQ(TCMS_TagListMerge(a, nullptr), -1);
    EXPECT_EQ(TCMS_TagListMerge(nullptr, a), -1);

    for (TTagList *l : {a, b, back, icc, c, one, d})
        TCMS_TagListDelete(l);
    TCMS_ProcRelease(inks);
    TCMS_ProcRelease(press);
    TCMS_ProcRelease(cmyk);
}

TEST_F(ProcessApi, HeaderOfAnICCProcess)
{
    char creator[5] = {}, version[5] = {}, klass[8] = {}, space[8] = {}, pcs[8] = {}, cmm[8] = {};
    int32_t intent = -1;
    // The null process is asked with all the output buffers present, so the -1 can only come from
    // the missing process.
    EXPECT_EQ(TCMS_ProcGetICCHeader(nullptr, creator, version, klass, space, pcs, cmm, &intent), -1);
    EXPECT_EQ(TCMS_ProcGetGamutMapping(nullptr), -1);
    EXPECT_EQ(TCMS_ProcIsOwnICCProfile(nullptr), 0);
    TProc *p = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TCMS_ProcGetICCHeader(p, creator, version, klass, space, pcs, cmm, &intent), 0);
    // The colour space is a signature of four characters, and exactly four are compared.
    EXPECT_EQ(std::string(space, 4), "CMYK");
    EXPECT_GE(TCMS_ProcGetGamutMapping(p), 0);
    TCMS_ProcRelease(p);
    TProc *lab = TCMS_ProcOpen("Lab D50");
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(TCMS_ProcGetICCHeader(lab, creator, version, klass, space, pcs, cmm, &intent), -1);
    EXPECT_EQ(TCMS_ProcGetGamutMapping(lab), -1);
    EXPECT_EQ(TCMS_ProcIsOwnICCProfile(lab), 0);
    TCMS_ProcRelease(lab);
}

TEST_F(ProcessApi, StabilisationGoesThroughTheProcessStabiliser)
{
    TProc *p = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(p, nullptr);
    // The test calls the stabiliser of the process directly to get the expected results and then
    // calls the interface entries with the same input. It thus checks that the entries pass
    // everything on correctly, not whether the stabilisation itself gives good colours.
    TStabilizer *s = p->GetStabilizer();
    ASSERT_NE(s, nullptr);
    const double lab[3] = {50, 10, -10};
    const double start[4] = {0.2, 0.5, 0.5, 0.9};
    const TStabilizePar par(2);

    // Stabilising a given build: the kind's default parameters, or the caller's.
    double want[4] = {};
    int32_t want_changed = -1;
    const int32_t r = s->Stabilize(par, lab, start, want, &want_changed, "++++", 0);
    for (int with_par = 0; with_par < 2; ++with_par) {
        // The ink values are both input and output, so each pass starts from a fresh copy of
        // start. Reusing the array would feed the result of the first pass into the second.
        double values[4] = {start[0], start[1], start[2], start[3]}, difference = -7;
        int32_t changed = -7;
        // Both forms have to give the same result: the plain one is given the kind 2, and par was
        // made from that same kind with its default parameters.
        const int32_t got = with_par ? TCMS_ProcStabilizeWithPar(p, &par, lab, values, &changed, "++++", &difference, 0)
                                     : TCMS_ProcStabilize(p, 2, lab, values, "++++", &changed, &difference, 0);
        EXPECT_EQ(got, r) << with_par;
        // If the direct call failed, the entry has to fail with the same code and leave the
        // caller's values as they were. The comparison therefore switches from want to start.
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(values[k], r == 0 ? want[k] : start[k]) << with_par << " " << k;
        if (r == 0) {
            EXPECT_EQ(changed, want_changed);
            // The difference is either a real one, from 0 upwards, or -1. The marker -7 would show
            // that it was never written.
            EXPECT_TRUE(difference >= 0 || difference == -1) << difference;
        }
    }

    // The stabilised best match of a colour; the record receives the changed flag.
    double best[4] = {}, out[4] = {}, difference = -7;
    int32_t best_changed = -1, record = -7;
    const int32_t rb = s->StabilizedBestMatch(par, lab, best, &best_changed, "++++", 0, 0.0, 0);
    EXPECT_EQ(TCMS_ProcStabilizeColor(p, &par, &record, lab, out, &difference, "++++", 0), rb);
    EXPECT_EQ(record, best_changed);
    if (rb == 0) {
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(out[k], best[k]) << k;
    }

    // Re-optimising with held inks: inks that carry an amount are enabled in the mask.
    const double inks[4] = {0.2, 1.0, 0.5, 1.0};
    // The flags are the integer form of held: the first ink is held and the other three are free
    // to change.
    const int32_t flags[4] = {1, 0, 0, 0};
    const bool held[4] = {true, false, false, false};
    double re[4] = {}, values[4] = {};
    // The entry is given the mask "----" but has to behave like this call with "+-+-". Device
    // value 1.0 means no ink, so of 0.2, 1.0, 0.5 and 1.0 the first and third carry an amount and
    // are enabled.
    const int32_t rr = s->Reoptimize(0, lab, inks, held, re, "+-+-", 0, 0.0, 0);
    EXPECT_EQ(TCMS_ProcStabilizeInks(p, 0, lab, inks, flags, values, "----", 0), rr);
    if (rr == 0) {
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(values[k], re[k]) << k;
    }

    // Missing pointers: -1 without a message, outputs untouched.
    qxtest::ErrorCapture cap;
    double untouched[4] = {-7, -7, -7, -7};
    EXPECT_EQ(TCMS_ProcStabilize(nullptr, 2, lab, untouched, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(TCMS_ProcStabilize(p, 2, nullptr, untouched, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(TCMS_ProcStabilizeWithPar(p, nullptr, lab, untouched, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(TCMS_ProcStabilizeColor(p, &par, nullptr, lab, untouched, nullptr, nullptr, 0), -1);
    EXPECT_EQ(TCMS_ProcStabilizeInks(p, 0, lab, inks, nullptr, untouched, nullptr, 0), -1);
    EXPECT_EQ(untouched[0], -7);
    EXPECT_TRUE(cap.take().empty());
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, FieldsAndKindsOfTheDatabasesProcesses)
{
    TLibraryRef lib = handle()->GetLibrary();
    ASSERT_NE(lib, nullptr);
    // The processes of the database: stored ones opened by name, the factory's XYZ process,
    // presses measured from a CMYK chart and from the charts of an ink set, a multi-colour
    // press of chart data with its four-ink view, and a press fitted from measured colours of
    // two inks.
    TCgats cmyk_set(cmyk_grid_chart(95).c_str(), TCgatsSource::Text);
    ASSERT_EQ(cmyk_set.GetError(), 0);
    std::string grid_rows;
    int id = 1;
    // Two levels for each of four inks give 16 rows, the number passed to cmyk_chart below. The
    // lightness runs from 95 for paper down to 95 - 0.2 x 400 = 15 for all inks.
    for (int k : {0, 100})
        for (int c : {0, 100})
            for (int m : {0, 100})
                for (int y : {0, 100})
                    grid_rows += std::to_string(id++) + " " + std::to_string(c) + " " + std::to_string(m) + " " +
                                 std::to_string(y) + " " + std::to_string(k) + " " +
                                 std::to_string(95 - 0.2 * (c + m + y + k)) + " 1 2\n";
    TCgats grid(cmyk_chart(grid_rows, 16).c_str(), TCgatsSource::Text);
    ASSERT_EQ(grid.GetError(), 0);
    TProcFac *f = lib->GetProcFac();
    const char *two_inks[] = {"cyan", "magenta"};
    const char *two_books[] = {"process", "process"};
    ASSERT_EQ(
        f->NewMeasuredProc("Two-ink press", "print", 0, 100, 2, 0, nullptr, two_inks, two_books, -1, 0, 0, nullptr), 0);
    char folder[2048];
    ASSERT_EQ(lib->GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr), 0);
    TProcRegAndBuildTCMS list(lib.get(), "qxcms_proc.res", folder, 0);
    // Four patches of two inks: paper, full cyan, full magenta and both together, with 0 as full
    // ink. two_lab holds three values for each patch in the same order.
    const double two_device[] = {1, 1, 0, 1, 1, 0, 0, 0};
    const double two_lab[] = {93, 0, -2, 55, -37, -50, 48, 74, -3, 24, 22, -46};

    struct Row {
        const char *what;
        TProc *process;
        // A stored value of -1 means that the table makes no statement about that flag. The other
        // columns are the exact answers expected from the kind questions.
        int32_t stored, from_inks, xyz_device, n_and_k, multi_colour;
        const char *substrate;
    };
    // The entries are evaluated from top to bottom, and the order matters: the four-ink view can
    // only be opened after chart_process has made "Chart press" in the row above it. The code
    // below also picks rows by number (0, 1, 2 and 6), so a new row belongs at the end.
    Row rows[] = {
        {"Lab D50", TCMS_ProcOpen("Lab D50"), 1, 0, 0, 0, 0, ""},
        {"XYZ", TCMSLibrary::TCMS_ProcGetXYZ(handle(), 0.0, 123.0), -1, 0, 0, 0, 0, ""},
        {"Offset CMYK", TCMS_ProcOpen("Offset CMYK"), 1, 0, 0, 0, 0, "coated"},
        {"TCS Inks", TCMS_ProcOpen("TCS Inks"), 1, 1, 0, 0, 0, ""},
        {"Press from chart", TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &cmyk_set, 0, "Press from chart", 1, nullptr),
         -1, 0, 0, 1, 0, ""},
        // The charts of an ink set are the multi-colour chart model of their measurements.
        {"Five colours", TCMS_ProcNewFromCgatsSets(handle(), {&grid, &grid}, 3, 0, "Five colours", 1), -1, 0, 0, 0, 1,
         ""},
        {"Chart press", chart_process(lib.get()), 1, 0, 0, 0, 1, ""},
        {"Chart press, four inks", TCMSLibrary::TCMS_ProcOpenFourInkView(handle(), "Chart press"), -1, 0, 0, 1, 0, ""},
        {"Two-ink press", f->MakeMeasuredProc(&list, "Two-ink press", 4, two_device, two_lab, 5, 1.0, nullptr), -1, 0,
         1, 0, 0, ""},
    };
    TProc *lab = rows[0].process;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TProc *p = r.process;
        ASSERT_NE(p, nullptr);
        // Kind questions: each process answers for its own class only.
        EXPECT_EQ(TCMS_ProcIsBuiltFromInks(p), r.from_inks);
        EXPECT_EQ(TCMS_ProcIsXYZDevice(p), r.xyz_device);
        EXPECT_EQ(TCMS_ProcIsNAndK(p), r.n_and_k);
        EXPECT_EQ(TCMS_ProcIsMultiColor(p), r.multi_colour);
        // A multi-colour process is one of its own inks, of no other process's.
        EXPECT_EQ(TCMS_ProcIsMultiColorOf(p, p), r.multi_colour);
        // The other process is the Lab process, and for the Lab process itself it is "Offset
        // CMYK", so that no process is compared with itself here.
        EXPECT_EQ(TCMS_ProcIsMultiColorOf(p, p == lab ? rows[2].process : lab), 0);
        // The stored flag: the list's processes, and whatever the factory made and stored.
        if (r.stored >= 0) {
            EXPECT_EQ(TCMS_ProcIsStored(p), r.stored);
        }
        EXPECT_EQ(TCMS_ProcIsStored(p), p->IsPermanent());
        // Texts of the text block.
        ASSERT_NE(TCMS_ProcGetSubstrate(p), nullptr);
        EXPECT_STREQ(TCMS_ProcGetSubstrate(p), r.substrate);
        ASSERT_NE(TCMS_ProcGetScreen(p), nullptr);
        EXPECT_STREQ(TCMS_ProcGetScreen(p), "");
        ASSERT_NE(TCMS_ProcGetDate(p), nullptr);
        EXPECT_STREQ(TCMS_ProcGetDate(p), p->GetDate());

        // The proof value is written into the text block, and a stored process is marked for
        // writing back.
        p->SetChanged(0);
        EXPECT_EQ(TCMS_ProcSetProofProcess(p, 1), 0);
        int32_t length = 0;
        const char *text = TCMS_ProcGetFieldsText(p, &length);
        ASSERT_NE(text, nullptr);
        const std::string fields(text, size_t(length));
        EXPECT_NE(fields.find("proofpr 1@ENDPROCFIELD"), std::string::npos);
        if (*TCMS_ProcGetDate(p)) {
            EXPECT_NE(fields.find(std::string("date ") + TCMS_ProcGetDate(p) + "@ENDPROCFIELD"), std::string::npos);
        }
        if (*r.substrate) {
            EXPECT_NE(fields.find(std::string("substrate ") + r.substrate + "@ENDPROCFIELD"), std::string::npos);
        }
        // The two flags are compared with each other: a stored process must be marked as changed,
        // and one that is not stored must stay unmarked, since there is nothing to write back.
        EXPECT_EQ(p->IsChanged(), TCMS_ProcIsStored(p));
        EXPECT_EQ(TCMS_ProcSetProofProcess(p, 0), 0);

        // New ink names, one per ink, read back; the old ones again.
        const int32_t n = TCMS_ProcGetNrOfInks(p);
        ASSERT_GT(n, 0);
        std::vector<std::string> old_inks, old_books, inks, books;
        for (int32_t i = 0; i < n; ++i) {
            old_inks.emplace_back(TCMS_ProcGetInkNames(p)[i]);
            old_books.emplace_back(TCMS_ProcGetInkBooks(p)[i]);
            inks.push_back("ink " + std::to_string(i));
            books.push_back("book " + std::to_string(i));
        }
        // The pointers lead into the strings of v, so v has to outlive them. The returned vector
        // is a temporary in the calls below and lasts until the end of the statement, which is
        // long enough for the call.
        auto pointers = [](const std::vector<std::string> &v) {
            std::vector<const char *> out;
            for (const std::string &x : v)
                out.push_back(x.c_str());
            return out;
        };
        p->SetChanged(0);
        ASSERT_EQ(TCMS_ProcSetInkNames(p, pointers(inks).data(), pointers(books).data()), 0);
        EXPECT_EQ(TCMS_ProcGetNrOfInks(p), n);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(TCMS_ProcGetInkNames(p)[i], inks[size_t(i)]);
            EXPECT_EQ(TCMS_ProcGetInkBooks(p)[i], books[size_t(i)]);
        }
        EXPECT_EQ(p->IsChanged(), TCMS_ProcIsStored(p));
        // The old names go back at once, so that the rows that follow and the checks after the
        // loop do not meet the invented ones.
        ASSERT_EQ(TCMS_ProcSetInkNames(p, pointers(old_inks).data(), pointers(old_books).data()), 0);
        EXPECT_EQ(TCMS_ProcGetInkNames(p)[0], old_inks[0]);
    }
    // The factory's XYZ process is its xyz process, whatever the second value.
    EXPECT_STREQ(TCMS_ProcGetKind(rows[1].process), "xyz");
    TProc *xyz_again = TCMSLibrary::TCMS_ProcGetXYZ(handle(), 0.0, -5.0);
    // The values 123.0 and -5.0 lead to the same object, so it is shared, and the second reference
    // is released on its own.
    EXPECT_EQ(xyz_again, rows[1].process);
    TCMS_ProcRelease(xyz_again);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcGetXYZ(TCMSLibraryHandle(), 0.0, 0.0), nullptr);
    // Null processes.
    EXPECT_EQ(TCMS_ProcGetSubstrate(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetScreen(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetDate(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcSetProofProcess(nullptr, 1), -1);
    EXPECT_EQ(TCMS_ProcSetInkNames(nullptr, two_inks, two_books), -1);
    for (auto query : {TCMS_ProcIsBuiltFromInks, TCMS_ProcIsXYZDevice, TCMS_ProcIsNAndK})
        EXPECT_EQ(query(nullptr), 0);
    EXPECT_EQ(TCMS_ProcIsMultiColorOf(nullptr, rows[6].process), 0);
    EXPECT_EQ(TCMS_ProcIsMultiColorOf(rows[6].process, nullptr), 0);
    for (const Row &r : rows)
        TCMS_ProcRelease(r.process);
}

TEST_F(ProcessApi, MeasuredProcessFromTheChartsOfAnInkSet)
{
    // Ink set 3 (process inks and orange): a CMYK chart and a chart whose cyan field prints
    // magenta, magenta yellow, yellow orange, black black.
    auto grid = [](double lab_shift) {
        // The shift moves the lightness of a whole chart, so the second chart, made with 1,
        // differs from the first in its colours while the ink values are the same.
        std::string rows;
        int id = 1;
        for (int k : {0, 100})
            for (int c : {0, 100})
                for (int m : {0, 100})
                    for (int y : {0, 100})
                        rows += std::to_string(id++) + " " + std::to_string(c) + " " + std::to_string(m) + " " +
                                std::to_string(y) + " " + std::to_string(k) + " " +
                                std::to_string(95 - 0.2 * (c + m + y + k) + lab_shift) + " 1 2\n";
        return cmyk_chart(rows, 16);
    };
    TCgats cmyk(grid(0).c_str(), TCgatsSource::Text), orange(grid(1).c_str(), TCgatsSource::Text);
    ASSERT_EQ(cmyk.GetError(), 0);
    // One chart is needed for each four-ink combination of the set, in the order of the
    // combinations. Cyan, magenta, yellow and black appear in the first chart and orange in the
    // second, which makes five inks and not eight.
    TProc *p = TCMS_ProcNewFromCgatsSets(handle(), {&cmyk, &orange}, 3, 1, "Five colours", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetProofProcess(), 1);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(p), 5);
    EXPECT_EQ(TCMS_ProcGetBlackIndex(p), 3);
    EXPECT_STREQ(TCMS_ProcGetInkNames(p)[4], "orange");
    // The charts are the multi-colour chart model of the ink set: the patches are the charts'
    // own, as measured.
    EXPECT_EQ(p->IsMultiColour(), 1);
    EXPECT_EQ(p->HoldsMeasuredData(), 1);
    TCMS_ProcRelease(p);

    qxtest::ErrorCapture cap;
    // One chart for two sub-sets; an unknown ink set; no library.
    // The name again without overwrite: the process stays; with it, it is made anew.
    EXPECT_EQ(TCMS_ProcNewFromCgatsSets(handle(), {&cmyk, &orange}, 3, 0, "Five colours", 0), nullptr);
    TProc *again = TCMS_ProcNewFromCgatsSets(handle(), {&cmyk, &orange}, 3, 0, "Five colours", 1);
    ASSERT_NE(again, nullptr);
    // The first process was made with the proof value 1 and this one with 0, so the value shows
    // that the process really was replaced and not handed back as it was.
    EXPECT_EQ(again->GetProofProcess(), 0);
    TCMS_ProcRelease(again);
    EXPECT_EQ(TCMS_ProcNewFromCgatsSets(handle(), {&cmyk}, 3, 2, "B", 1), nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcNewFromCgatsSets : 1 data sets for 2 ink combinations"));
    EXPECT_EQ(TCMS_ProcNewFromCgatsSets(handle(), {&cmyk, &orange}, 99, 2, "B", 1), nullptr);
    EXPECT_EQ(TCMS_ProcNewFromCgatsSets(handle(), {&cmyk, nullptr}, 3, 2, "B", 1), nullptr);
    EXPECT_EQ(TCMS_ProcNewFromCgatsSets(TCMSLibraryHandle(), {&cmyk, &orange}, 3, 2, "B", 1), nullptr);
}

TEST_F(ProcessApi, ReuseRestrictionMakesNewInkProcesses)
{
    TcsInks inks({"TCS09", "TCS10", "TCS12"});
    ASSERT_NE(inks.raw[2], nullptr);
    // The call returns the setting that was in force before: 0 here, and 1 when it is switched off
    // again below. Without a library it has nothing to report and gives 0.
    EXPECT_EQ(TCMS_ProcFacSetReuseFlag(1), 0);
    char out[64] = {};
    TProc *p = TCMSLibrary::TCMS_ProcNew(handle(), inks.raw.data(), 3, -1, nullptr, out, 63, nullptr, nullptr, 0);
    ASSERT_NE(p, nullptr);
    // With the restriction on, the same call that gave "TCS Inks" in the reuse test makes a
    // process under another name. After it has been switched off, the stored one is found again.
    EXPECT_STRNE(out, "TCS Inks"); // the stored process is not reused
    EXPECT_EQ(TCMS_ProcFacSetReuseFlag(0), 1);
    TProc *q = TCMSLibrary::TCMS_ProcNew(handle(), inks.raw.data(), 3, -1, nullptr, out, 63, nullptr, nullptr, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(out, "TCS Inks");
    EXPECT_EQ(TCMSLibrary::TCMS_ProcFacSetReuseFlag(TCMSLibraryHandle(), 1), 0);
    TCMS_ProcRelease(q);
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, InkProcessesFollowChangedInksAfterAnUpdate)
{
    ASSERT_EQ(TIDB_CreateBook("Changing", nullptr, 1, 2, 2), 0);
    // Writes a grey of the given lightness at the same position and under the same name each time,
    // so the second call replaces the ink of the first. An ASSERT in here leaves just the lambda
    // and not the test.
    auto put = [](double l) {
        const double lab[3] = {l, 0, 0};
        std::unique_ptr<TInk> ink(TInk_NewFromProcData("lab", lab, 0, "Grey", nullptr));
        ASSERT_NE(ink, nullptr);
        ASSERT_EQ(TIDB_PutInkAtPosition("Changing", 0, 0, 0, ink.get(), "Grey", true), 0);
    };
    put(40);
    std::unique_ptr<TInk> grey(TInk_New("Changing", "Grey"));
    ASSERT_NE(grey, nullptr);
    TInk *raw[1] = {grey.get()};
    TProc *p = TCMSLibrary::TCMS_ProcNew(handle(), raw, 1, -1, "Grey press", nullptr, 0, nullptr, nullptr, 1);
    ASSERT_NE(p, nullptr);
    // Device value 0.0 is the full ink, so the result is the colour of the ink itself: about 40
    // before the change and about 70 after it.
    const double solid[1] = {0.0};
    double before[3], cached[3], after[3];
    ASSERT_EQ(TCMS_ProcDevToLab(p, 0, solid, before, nullptr, 1, nullptr), 0);
    EXPECT_NEAR(before[0], 40, 1.0);

    put(70);
    ASSERT_EQ(TCMS_ProcDevToLab(p, 0, solid, cached, nullptr, 1, nullptr), 0);
    EXPECT_NEAR(cached[0], before[0], 1e-9); // the colours known so far
    // Until this call the process goes on answering with the colour it had worked out, although
    // the book already holds the new ink. Whoever changes inks has to call it before converting.
    TCMS_ProcFacUpdateInks();
    ASSERT_EQ(TCMS_ProcDevToLab(p, 0, solid, after, nullptr, 1, nullptr), 0);
    EXPECT_NEAR(after[0], 70, 1.0);

    // An ink that can no longer be read leaves the colours known so far.
    ASSERT_EQ(TIDB_RemoveObjectFromBook("Changing", "Grey"), 0);
    TCMS_ProcFacUpdateInks();
    ASSERT_EQ(TCMS_ProcDevToLab(p, 0, solid, cached, nullptr, 1, nullptr), 0);
    EXPECT_NEAR(cached[0], after[0], 1e-9);
    TCMSLibrary::TCMS_ProcFacUpdateInks(TCMSLibraryHandle());
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, BuildingTheModelOfAProcess)
{
    TCgats set(cmyk_grid_chart(95).c_str(), TCgatsSource::Text);
    ASSERT_EQ(set.GetError(), 0);
    TProc *measured = TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &set, 0, "Built press", 1, nullptr);
    ASSERT_NE(measured, nullptr);
    // A result of 0 is expected both for a process with measured data and for an ICC process, so
    // success alone does not tell a caller that measurements were there to build from.
    EXPECT_EQ(TCMS_ProcBuild(measured, nullptr, 0, 0, 0, nullptr), 0);
    TProc *icc = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(TCMS_ProcBuild(icc, nullptr, 0, 0, 0, nullptr), 0);
    TProc *lab = TCMS_ProcOpen("Lab D50");
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(TCMS_ProcBuild(lab, nullptr, 0, 0, 0, nullptr), -1); // nothing to build
    EXPECT_EQ(TCMS_ProcBuild(nullptr, nullptr, 0, 0, 0, nullptr), -1);
    TCMS_ProcRelease(lab);
    TCMS_ProcRelease(icc);
    TCMS_ProcRelease(measured);
}

TEST_F(ProcessApi, MeasuredDataOpenedReadAndMadeForAnInkSet)
{
    TLibraryRef lib = handle()->GetLibrary();
    ASSERT_NE(lib, nullptr);
    TProc *p = chart_process(lib.get());
    ASSERT_NE(p, nullptr);
    // A copy of a measured-data process's data: its own object, with the process's patches.
    TProcFileData *own = p->GetProcFileData();
    ASSERT_NE(own, nullptr);
    // This is a copy and belongs to the caller, who has to give it back with ReleaseProcFileData.
    // The data from GetFileData stay with the process.
    EXPECT_NE(own, p->GetFileData(0));
    EXPECT_EQ(own->GetNrOfPatches(false), 6);
    TProcFileData::ReleaseProcFileData(own);
    TCMS_ProcRelease(p);

    // The process has just been released, and its data are still found by name, so the caller need
    // not hold the process open.
    TProcFileData *opened = TCMSLibrary::ProcFileDataOpen(handle(), "Chart press");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetNrOfPatches(false), 6);
    EXPECT_EQ(opened->GetNrOfInks(), 4);
    // Saved and read back from its file.
    const std::string path = dir / "press.data";
    ASSERT_EQ(opened->Save(path.c_str()), 0);
    TProcFileData *read = TCMSLibrary::ProcFileDataRead(handle(), path.c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetNrOfPatches(false), 6);
    // Equal patch counts would not prove that the layout survived the file, so the keys are
    // compared with those of the saved data as well.
    EXPECT_TRUE(read->GetLayout().HasEqualKeys(opened->GetLayout()));
    TProcFileData::ReleaseProcFileData(read);
    TProcFileData::ReleaseProcFileData(opened);

    // Nothing for a process without measured data, an unknown one, a missing or damaged file,
    // or without a library.
    EXPECT_EQ(TCMSLibrary::ProcFileDataOpen(handle(), "TCS Inks"), nullptr);
    EXPECT_EQ(TCMSLibrary::ProcFileDataOpen(handle(), "no such process"), nullptr);
    EXPECT_EQ(TCMSLibrary::ProcFileDataOpen(TCMSLibraryHandle(), "Chart press"), nullptr);
    EXPECT_EQ(TCMSLibrary::ProcFileDataRead(handle(), (dir / "missing.data").c_str()), nullptr);
    const std::string damaged = dir / "damaged.data";
    // A block of a newer version than this reader knows.
    std::string block = "{version ";
    // The length 4 is given because the text contains zero bytes. Without it the string would end
    // after the first byte and the version field would be too short.
    block += std::string("\x02\x00\x00\x00", 4);
    block += " @ENDDATAFIELD }";
    // The stream is a temporary and is closed at the end of the statement, so the file is complete
    // when it is read in the next line.
    std::ofstream(damaged, std::ios::binary) << block;
    EXPECT_EQ(TCMSLibrary::ProcFileDataRead(handle(), damaged.c_str()), nullptr);

    // Empty data for the inks of an ink set: Lab, no patches, black from the key.
    const int32_t id = TIDB_InkSetOfTypes({0, 1, 2, 3}); // cyan, magenta, yellow, black
    ASSERT_GE(id, 0);
    const int32_t n = TIDB_GetInkSetSize(id);
    ASSERT_EQ(n, 4);
    // As in chart_process, -1 stands for an ink that is not printed, 1 for the stepped ink and 0
    // for the level ink. Here cyan is stepped and the last ink gives the level, which is why index
    // 3 is expected as the black ink below.
    std::vector<int32_t> key(size_t(n), -1);
    key[0] = 1;
    if (n > 1)
        key[size_t(n - 1)] = 0;
    // From here on each array adds one level of nesting: first by key, then by level and, for the
    // steps, by step. There is one key with one level and three steps, which gives the three
    // layout patches checked below.
    const int32_t *keys[1] = {key.data()};
    const int32_t level_counts[1] = {1};
    const double level[1] = {1.0};
    const double *levels[1] = {level};
    const int32_t counts[1] = {3};
    const int32_t *step_counts[1] = {counts};
    const double wedge[3] = {1.0, 0.5, 0.0};
    const double *series_steps[1] = {wedge};
    const double *const *steps[1] = {series_steps};
    TProcFileData *made =
        TCMSLibrary::ProcFileDataNew(handle(), id, 1, n, keys, level_counts, levels, step_counts, steps);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetColourSpace(), 1);
    EXPECT_EQ(made->GetNrOfInks(), n);
    EXPECT_EQ(made->GetBlackInk(), 3);
    EXPECT_EQ(made->GetInkNameList()[3], TIDB_GetInkSetInks(id)[3].GetInkName());
    // The layout says which patches are planned, and there are three. None has been measured yet,
    // so the number of patches with data is still 0.
    EXPECT_EQ(made->GetNrOfLayoutPatches(), 3);
    EXPECT_EQ(made->GetNrOfPatches(false), 0);
    TProcFileData::ReleaseProcFileData(made);
    // An unknown ink set, a wrong ink count, a step count beyond the bound.
    EXPECT_EQ(TCMSLibrary::ProcFileDataNew(handle(), -12345, 1, n, keys, level_counts, levels, step_counts, steps),
              nullptr);
    EXPECT_EQ(TCMSLibrary::ProcFileDataNew(handle(), id, 1, n + 1, keys, level_counts, levels, step_counts, steps),
              nullptr);
    // The steps array still holds just three values, so such a count has to be refused before any
    // steps are read from it.
    const int32_t huge[1] = {1 << 30};
    const int32_t *huge_counts[1] = {huge};
    EXPECT_EQ(TCMSLibrary::ProcFileDataNew(handle(), id, 1, n, keys, level_counts, levels, huge_counts, steps),
              nullptr);
}
