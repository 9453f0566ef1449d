// The process entries of the colour-management interface on a scratch database: opening and
// releasing, fields, kind questions, conversions and the illuminant they use, ink patterns
// and the stabilisation rules.
#include "tcms_base.h"
#include "tcms_proc.h"

#include "cmsif_tag_list.h"
#include "qxcms_test_util.h"
#include "tproc.h"
#include "tspectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The committed colour-database tree, copied and started as the process-wide database.
struct ProcessApi : ::testing::Test {
    qxtest::ScratchDir dir;
    std::string root;
    void SetUp() override
    {
        root = dir / "cms";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    }
    void TearDown() override
    {
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
    static TCMSLibraryHandle handle()
    {
        TCMSLibraryHandle h;
        return TCMS_GetLibrary(h);
    }
};

// An illuminant with the default illuminant's spectrum under another name.
struct NamedIlluminant {
    TIlluminant illuminant;
    explicit NamedIlluminant(const char *name) : illuminant(TCMS_GetDefaultIlluminant()->Spectrum(), name) {}
};

} // namespace

TEST(ProcessEntries, NullProcessesGiveTheirNeutralValues)
{
    EXPECT_EQ(TCMS_ProcRelease(nullptr), 0);
    EXPECT_EQ(TCMS_ProcIsEqual(nullptr, nullptr), 1);
    EXPECT_EQ(TCMS_ProcGetFileName(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetKind(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetInkNames(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetProofer(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(nullptr), 0);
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
    int32_t length = 7;
    EXPECT_EQ(TCMS_ProcGetICCProfileData(nullptr, &length), nullptr);
    EXPECT_EQ(length, 7);
    double lab[3] = {1, 2, 3}, dev[4] = {};
    EXPECT_EQ(TCMS_ProcDevToLab(nullptr, 0, dev, lab, nullptr, 1, nullptr), 1);
    EXPECT_EQ(TCMS_ProcLabToDev(nullptr, 0, lab, dev, nullptr, nullptr, 0, nullptr, 1, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(TCMS_ProcIsLabInGamut(nullptr, nullptr, 0, lab), 0);
    EXPECT_EQ(TCMS_ProcResolveIlluminant(nullptr, nullptr), nullptr);
}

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
    EXPECT_EQ(length, int32_t(std::string(fields).size()));
    uint8_t *profile = TCMS_ProcGetICCProfileData(p, &length);
    ASSERT_NE(profile, nullptr);
    EXPECT_GT(length, 128);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(profile) + 36, 4), "acsp");
    std::free(profile);
    EXPECT_EQ(TCMS_ProcRelease(p), 0);

    TProc *lab = TCMS_ProcOpen("Lab D50");
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(TCMS_ProcIsICC(lab), 0);
    EXPECT_EQ(TCMS_ProcGetICCProfileData(lab, &length), nullptr);
    EXPECT_EQ(TCMS_ProcRelease(lab), 0);
}

TEST_F(ProcessApi, SettersKeepTextsAndCutShortIds)
{
    TProc *p = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TCMS_ProcSetInkType(p, "Offset"), 0);
    EXPECT_EQ(TCMS_ProcSetInkType(p, ""), 0);
    EXPECT_EQ(TCMS_ProcSetInkType(p, nullptr), 0);
    EXPECT_STREQ(TCMS_ProcGetInkType(p), "Offset");
    EXPECT_EQ(TCMS_ProcSetInkType(p, "OFFSET"), 0); // equal without case: unchanged
    EXPECT_STREQ(TCMS_ProcGetInkType(p), "Offset");
    EXPECT_EQ(TCMS_ProcSetMeasCondition(p, "M1"), 0);
    EXPECT_STREQ(TCMS_ProcGetMeasCondition(p), "M1");
    EXPECT_EQ(TCMS_ProcSetSolvaneId(p, "eg-7"), 0);
    EXPECT_STREQ(TCMS_ProcGetSolvaneId(p), "eg-7");
    EXPECT_EQ(TCMS_ProcSetProofInfo(p, "Proofer A", "", nullptr), 0);
    EXPECT_EQ(TCMS_ProcSetProofInfo(p, nullptr, "300", "link"), 0);
    EXPECT_STREQ(TCMS_ProcGetProofer(p), "Proofer A");
    EXPECT_STREQ(TCMS_ProcGetInkLimit(p), "300");
    EXPECT_STREQ(TCMS_ProcGetLinkName(p), "link");
    const std::string long_id(40, 'i');
    EXPECT_EQ(TCMS_ProcSetShortId(p, long_id.c_str()), 0);
    EXPECT_EQ(std::string(TCMS_ProcGetShortId(p)), long_id.substr(0, 32));
    EXPECT_EQ(TCMS_ProcSetBlackIndex(p, 4), -1); // outside the inks
    EXPECT_EQ(TCMS_ProcGetBlackIndex(p), 3);
    EXPECT_EQ(TCMS_ProcUpdateVersion(p), 0);
    EXPECT_EQ(TCMS_ProcGetVersion(p), 122);
    TCMS_ProcSetEdited(p, 1, 0, 0);
    EXPECT_EQ(TCMS_ProcGetEdited(p), 1);
    TCMS_ProcRelease(p);
}

TEST_F(ProcessApi, NewFromInksChecksItsArrayAndHasNoInkModelYet)
{
    TInk *none[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNew(handle(), none, 3, 0, "n", "n", 1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNew(handle(), nullptr, 1, 0, "n", "n", 1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcNew(handle(), none, 0, 0, "n", "n", 1, nullptr, nullptr, 0), nullptr);
}

TEST_F(ProcessApi, ListingNamesAndFileQuestions)
{
    EXPECT_EQ(TCMSLibrary::TCMS_IsProcessFileName(handle(), "a.proc"), 1);
    EXPECT_EQ(TCMSLibrary::TCMS_IsProcessFileName(handle(), "dir/x.meas.txt"), 1);
    EXPECT_EQ(TCMSLibrary::TCMS_IsProcessFileName(handle(), "a.icc"), 0);
    EXPECT_EQ(TCMSLibrary::TCMS_IsProcessFileName(handle(), nullptr), 0);
    EXPECT_EQ(TCMSLibrary::TCMS_IsICCProfileFile(handle(), (root + "/r/icc/offset_cmyk.icc").c_str()), 1);
    EXPECT_EQ(TCMSLibrary::TCMS_IsICCProfileFile(handle(), (root + "/r/cmn/qxcms_proc.res").c_str()), 0);
    const std::string name = TCMS_ProcMakeUniqueName(handle(), "Lab D50");
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "Lab D50");
    EXPECT_EQ(TCMSLibrary::TCMS_ProcIsInDomain(handle(), "Lab D50", nullptr, 0), 0);
    const double values[3] = {0.5, 0.5, 0.5};
    EXPECT_EQ(TCMSLibrary::TCMS_ProcIsInDomain(handle(), "Lab D50", values, 0), 1);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcIsInDomain(handle(), "missing", values, 0), -1);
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
    NamedIlluminant d50("D50"), d50x("D50 bright"), other("F11");
    EXPECT_NE(TCMS_ProcResolveIlluminant(p, nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcResolveIlluminant(p, &d50.illuminant), &d50.illuminant);
    EXPECT_EQ(TCMS_ProcResolveIlluminant(p, &d50x.illuminant), nullptr);
    EXPECT_EQ(TCMS_ProcResolveIlluminant(p, &other.illuminant), nullptr);
    const double dev[4] = {1, 1, 1, 1};
    double lab[3] = {-7, -7, -7};
    EXPECT_EQ(TCMS_ProcDevToLab(p, 0, dev, lab, &other.illuminant, 1, nullptr), 1);
    EXPECT_EQ(lab[0], -7); // nothing converted
    EXPECT_EQ(TCMS_ProcDevToLab(p, 0, dev, lab, &d50.illuminant, 1, nullptr), 0);
    EXPECT_GT(lab[0], 80);
    TCMS_ProcRelease(p);
}

namespace {
int32_t g_progress_calls = 0;
void count_progress(int32_t, int32_t, int32_t done) { g_progress_calls = done; }
} // namespace

TEST_F(ProcessApi, LabRoundTripThroughTheLabProcess)
{
    TProc *p = TCMS_ProcOpen("Lab D50");
    ASSERT_NE(p, nullptr);
    const double lab_in[6] = {50, 20, -30, 80, -10, 5};
    double dev[6] = {}, errors[2] = {}, lab_out[6] = {};
    g_progress_calls = 0;
    ASSERT_EQ(TCMS_ProcLabToDev(p, 0, lab_in, dev, errors, nullptr, 0, nullptr, 2, count_progress, 2, 2.0, 0), 0);
    EXPECT_EQ(g_progress_calls, 2);
    ASSERT_EQ(TCMS_ProcDevToLab(p, 0, dev, lab_out, nullptr, 2, count_progress), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(lab_out[i], lab_in[i], 0.05) << i;
    double xyz[3] = {};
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
    EXPECT_EQ(a.target, 1);
    EXPECT_EQ(a.ink, 9);
    EXPECT_EQ(a.force_solid_percentage, 100.0);
    EXPECT_TRUE(a == b);
    b.drop_percentage = 0.5;
    EXPECT_TRUE(a != b);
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
    y.apply_range = 0;
    y.second_ink = 3;
    EXPECT_FALSE(x == y);
}

TEST_F(ProcessApi, TagListsFromBlocks)
{
    EXPECT_EQ(TCMSLibrary::TCMS_TagListNew(handle(), nullptr, 10), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_TagListNewEmpty(nullptr), nullptr);
    // A block of neither form gives no list.
    const std::string junk(600, 'j');
    {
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
    TCMS_TagListDelete(icc);
    EXPECT_EQ(TCMS_TagListGetCount(nullptr), 0);
    EXPECT_EQ(TCMS_TagListGetData(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(ProcessApi, HeaderOfAnICCProcess)
{
    char creator[5] = {}, version[5] = {}, klass[8] = {}, space[8] = {}, pcs[8] = {}, cmm[8] = {};
    int32_t intent = -1;
    EXPECT_EQ(TCMS_ProcGetICCHeader(nullptr, creator, version, klass, space, pcs, cmm, &intent), -1);
    EXPECT_EQ(TCMS_ProcGetGamutMapping(nullptr), -1);
    EXPECT_EQ(TCMS_ProcIsOwnICCProfile(nullptr), 0);
    TProc *p = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TCMS_ProcGetICCHeader(p, creator, version, klass, space, pcs, cmm, &intent), 0);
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
