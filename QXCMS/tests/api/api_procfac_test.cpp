// Averages of processes and ICC device processes made from processes, through the interface.
#include "tcms_base.h"
#include "tcms_proc.h"

#include "qxcms_test_util.h"
#include "tcgats.h"
#include "tlibrary.h"
#include "tproc.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Every test works on its own copy of the cmsdata tree, so tests that rename, complete or add
// processes never see each other's changes. The scratch directory is a member, so it outlives
// TearDown, which closes the library first.
struct ProcFacApi : ::testing::Test {
    qxtest::ScratchDir dir;
    std::string root;
    void SetUp() override
    {
        // The copy must be in place before the library is pointed at it. A failed assertion here
        // skips the test body, but TearDown still runs.
        root = dir / "cms";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    }
    void TearDown() override
    {
        // Repeats until the library reports itself uninitialised, so that the next test starts
        // from its own root directory instead of this one.
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
    static TCMSLibraryHandle handle()
    {
        TCMSLibraryHandle h;
        return TCMS_GetLibrary(h);
    }
};

// A CMYK chart of every combination of 0, 50 and 100 % (a grid the chart converter knows) with
// the Lab values of a plain press model on a paper of the given lightness.
std::string chart(double paper_l)
{
    // Four nested loops over three levels give 3 x 3 x 3 x 3 = 81 rows, with cyan changing
    // fastest. The id ends one past the last row, at 82, hence the id - 1 in the set count.
    std::string rows;
    int id = 1;
    const double levels[3] = {0, 50, 100};
    for (double k : levels)
        for (double y : levels)
            for (double m : levels)
                for (double c : levels) {
                    // Each ink scales the lightness left by the others. On paper 96, solid cyan
                    // gives 96 * 0.55 = 52.8, and all four solids give about 3.5, so the value
                    // stays positive.
                    const double l =
                        paper_l * (1 - 0.0045 * c) * (1 - 0.0050 * m) * (1 - 0.0012 * y) * (1 - 0.0085 * k);
                    // Without ink a and b are both 0, so the paper is neutral. Black pulls colour
                    // towards grey: at 100 % black the factor is 0.4, and solid magenta drops from
                    // a = 74 to 29.6.
                    const double a = (-0.37 * c + 0.74 * m - 0.05 * y) * (1 - 0.006 * k);
                    const double b = (-0.50 * c - 0.03 * m + 0.93 * y) * (1 - 0.006 * k);
                    char row[160];
                    std::snprintf(row, sizeof row, "%d %g %g %g %g %.3f %.3f %.3f\n", id++, c, m, y, k, l, a, b);
                    rows += row;
                }
    return "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
           "END_DATA_FORMAT\nNUMBER_OF_SETS " +
           std::to_string(id - 1) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
}

} // namespace

// Runs without the fixture, so no root directory is set up for it. Both a null array and an array
// of null pointers must be refused.
TEST(ProcFacEntries, NullArgumentsAreRefused)
{
    TProc *none[2] = {nullptr, nullptr};
    EXPECT_EQ(TCMS_ProcAverage(nullptr, nullptr, 2, "Mix"), -1);
    EXPECT_EQ(TCMS_ProcAverage(none, nullptr, 2, "Mix"), -1);
    EXPECT_EQ(TCMS_ProcNewICCFromProc(nullptr, nullptr, nullptr, 0), nullptr);
}

TEST_F(ProcFacApi, AveragesOfMeasuredProcesses)
{
    // The two charts differ only in paper lightness, 96 against 90, which makes the expected
    // average easy to predict.
    TCgats light(chart(96).c_str(), TCgatsSource::Text), dark(chart(90).c_str(), TCgatsSource::Text);
    ASSERT_EQ(light.GetError(), 0);
    TProc *a = TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &light, 0, "Light press", 1, nullptr);
    TProc *b = TCMSLibrary::TCMS_ProcNewFromCgats(handle(), &dark, 0, "Dark press", 1, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    TProc *pair[2] = {a, b};
    const double weights[2] = {0.5, 0.5};
    // The array holds just two processes, so a count of 65 has to be refused before any element is
    // read.
    struct Case {
        int32_t count;
        const char *name;
        int32_t result;
    } cases[] = {{0, "Mix", -1}, {-3, "Mix", -1}, {65, "Mix", -1}, {2, "", -1}, {2, nullptr, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(TCMS_ProcAverage(pair, weights, c.count, c.name), c.result) << c.count;
    // Processes made from charts are new, incomplete entries: they are averaged only once the
    // caller has completed them, and their average is a process of its own whose paper lies
    // between theirs.
    EXPECT_EQ(a->IsComplete(), 0);
    EXPECT_EQ(b->IsComplete(), 0);
    EXPECT_EQ(TCMS_ProcAverage(pair, weights, 2, "Middle press"), -1);
    // Completion is set by name in the library, yet the pointers already held must show it too.
    ASSERT_EQ(TCMSLibrary::TCMS_ProcSetComplByName(handle(), "Light press", 1), 0);
    ASSERT_EQ(TCMSLibrary::TCMS_ProcSetComplByName(handle(), "Dark press", 1), 0);
    EXPECT_EQ(a->IsComplete(), 1);
    EXPECT_EQ(b->IsComplete(), 1);
    // The call returns a status, not a process. The result is stored under the given name and has
    // to be opened and released like any other.
    ASSERT_EQ(TCMS_ProcAverage(pair, weights, 2, "Middle press"), 0);
    TProc *middle = TCMS_ProcOpen("Middle press");
    ASSERT_NE(middle, nullptr);
    // For these chart processes 1 means no ink. With full ink the two lightnesses would be about
    // 3.5 and 3.3, far too close for the difference of 3 checked below.
    const double paper[4] = {1, 1, 1, 1};
    double lab_a[3], lab_b[3], lab_m[3];
    ASSERT_EQ(TCMS_ProcDevToLab(a, 0, paper, lab_a, nullptr, 1, nullptr), 0);
    ASSERT_EQ(TCMS_ProcDevToLab(b, 0, paper, lab_b, nullptr, 1, nullptr), 0);
    ASSERT_EQ(TCMS_ProcDevToLab(middle, 0, paper, lab_m, nullptr, 1, nullptr), 0);
    // The charts put the papers 6 apart and their middle at 93. The margins of 3 and 1.0 leave
    // room for what the conversion adds.
    EXPECT_GT(lab_a[0], lab_b[0] + 3);
    EXPECT_NEAR(lab_m[0], (lab_a[0] + lab_b[0]) / 2, 1.0);
    TCMS_ProcRelease(middle);
    // Only complete processes are averaged.
    a->SetComplete(1);
    // One incomplete member is enough for refusal, and a refused average must leave no process
    // behind under its name.
    b->SetComplete(0);
    EXPECT_EQ(TCMS_ProcAverage(pair, weights, 2, "Incomplete mix"), -1);
    EXPECT_EQ(TCMS_ProcOpen("Incomplete mix"), nullptr);
    TProc *icc = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(icc, nullptr);
    // The chart process is still complete here, so completeness is not what rules out this pair.
    TProc *mixed_kinds[2] = {icc, a};
    EXPECT_EQ(TCMS_ProcAverage(mixed_kinds, nullptr, 2, "Never"), -1); // an ICC process has no measurements
    TCMS_ProcRelease(icc);
    TCMS_ProcRelease(a);
    TCMS_ProcRelease(b);
}

TEST_F(ProcFacApi, IccDeviceProcessFromAnIccProcess)
{
    TProc *p = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(p, nullptr);
    // The new process is separate from its source, and both need their own release.
    TProc *dev = TCMS_ProcNewICCFromProc(p, nullptr, nullptr, 0);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(TCMS_ProcIsICC(dev), 1);
    EXPECT_EQ(TCMS_ProcGetNrOfInks(dev), 4);
    const double cmyk[4] = {0, 0, 0, 0};
    double a[3] = {}, b[3] = {};
    ASSERT_EQ(TCMS_ProcDevToLab(p, 0, cmyk, a, nullptr, 1, nullptr), 0);
    ASSERT_EQ(TCMS_ProcDevToLab(dev, 0, cmyk, b, nullptr, 1, nullptr), 0);
    EXPECT_NEAR(a[0], b[0], 0.5); // the same profile: the same paper
    TCMS_ProcRelease(dev);
    TCMS_ProcRelease(p);
}

TEST_F(ProcFacApi, StoredProcessesByName)
{
    qxtest::ErrorCapture errors;
    const char *kind = nullptr;
    // Starting values that differ from the expected results show that the call really wrote them.
    // Black is a zero-based ink index, 3 being the last of four.
    int32_t count = -1, black = -2;
    const char *const *books = nullptr;
    const char *const *inks = nullptr;
    ASSERT_EQ(TCMSLibrary::TCMS_ProcGetInfoByName(handle(), "Offset CMYK", &kind, &count, &black, &books, &inks), 0);
    EXPECT_STREQ(kind, "print");
    EXPECT_EQ(count, 4);
    EXPECT_EQ(black, 3);
    ASSERT_NE(inks, nullptr);
    EXPECT_STREQ(inks[1], "magenta");
    // An unknown name gives 1 here, not the -1 of the calls below, and so does an empty handle.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcGetInfoByName(handle(), "No such process", &kind, &count, &black, &books, &inks),
              1);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcGetInfoByName(TCMSLibraryHandle(), "Offset CMYK", &kind, nullptr, nullptr, nullptr,
                                                  nullptr),
              1);

    char file[16] = "x";
    EXPECT_GT(TCMSLibrary::TCMS_ProcMakeFileName(handle(), "Offset CMYK", file, sizeof file), 0);
    // When the name does not fit, the buffer is emptied as well, so the caller never finds its old
    // content or a cut name.
    char tiny[4] = "x";
    EXPECT_EQ(TCMSLibrary::TCMS_ProcMakeFileName(handle(), "Offset CMYK", tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(TCMSLibrary::TCMS_ProcMakeFileName(handle(), "Offset CMYK", nullptr, 16), -1);

    EXPECT_EQ(TCMSLibrary::TCMS_ProcDBCopy(handle(), "No such process", "Copy"), -1);
    EXPECT_TRUE(errors.saw("Cannot find process"));
    EXPECT_EQ(TCMSLibrary::TCMS_ProcDBCopy(handle(), "Offset CMYK", std::string(300, 'n').c_str()), -1);

    // The refusals come before the successful rename: afterwards the old name is gone, and they
    // would fail merely for lack of a source.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcRenameByName(handle(), "Offset CMYK", "Lab D50"), -1); // taken
    EXPECT_EQ(TCMSLibrary::TCMS_ProcRenameByName(handle(), "Offset CMYK", ""), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcRenameByName(handle(), "Offset CMYK", "bad\nname"), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcRenameByName(handle(), "No such process", "Other"), -1);
    ASSERT_EQ(TCMSLibrary::TCMS_ProcRenameByName(handle(), "Offset CMYK", "Offset Press"), 0);
    TProc *p = TCMS_ProcOpen("Offset Press");
    ASSERT_NE(p, nullptr);
    char gcr[64] = "x";
    EXPECT_EQ(TCMS_ProcGetGCRName(p, gcr, sizeof gcr), 0);
    EXPECT_EQ(TCMS_ProcGetGCRName(p, nullptr, 4), -1);
    EXPECT_EQ(TCMS_ProcGetGCRName(nullptr, gcr, sizeof gcr), -1);
    TCMS_ProcRelease(p);
}

TEST_F(ProcFacApi, TagsOfTheProfileOfAnIccProcess)
{
    TProc *p = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(p, nullptr);
    // The ICC media white point is stored as XYZ, so index 1 is the luminance Y.
    double white[3] = {};
    ASSERT_EQ(TCMS_ProcGetICCMediaWhitePoint(p, white), 0);
    EXPECT_GT(white[1], 0.5);
    char text[256] = "x";
    EXPECT_EQ(TCMS_ProcGetICCDescription(p, text, sizeof text), 0);
    EXPECT_GT(std::string(text).size(), 0u);
    // The buffer starts full, three letters and a terminator. A size below 4 therefore shows that
    // a terminator still lies within the array.
    char tiny[4] = "xyz";
    TCMS_ProcGetICCDescription(p, tiny, sizeof tiny);
    EXPECT_LT(std::string(tiny).size(), sizeof tiny); // cut, always terminated
    EXPECT_EQ(TCMS_ProcGetICCCopyright(p, nullptr, 16), -1);
    TProc *lab = TCMS_ProcOpen("Lab D50");
    ASSERT_NE(lab, nullptr);
    qxtest::ErrorCapture errors;
    EXPECT_EQ(TCMS_ProcGetICCMediaWhitePoint(lab, white), -1); // not an ICC process: no message
    EXPECT_EQ(TCMS_ProcGetICCCopyright(nullptr, text, sizeof text), -1);
    EXPECT_FALSE(errors.saw("ICC profile"));
    TCMS_ProcRelease(lab);
    TCMS_ProcRelease(p);
}

TEST_F(ProcFacApi, WhatTheSystemRecordedInAProfile)
{
    TProc *p = TCMS_ProcOpen("Offset CMYK");
    ASSERT_NE(p, nullptr);
    // A profile made by another program: no build information and no message.
    qxtest::ErrorCapture errors;
    // The filled name and the 7 show that a failing call resets its outputs to an empty string and
    // 0.
    char name[64] = "x";
    int32_t resolution = 7;
    const char *dgs = nullptr, *rc = nullptr;
    if (!TCMS_ProcIsOwnICCProfile(p)) {
        EXPECT_EQ(TCMS_ProcGetICCBuildInfo(p, name, sizeof name, &dgs, &rc, &resolution), -1);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(resolution, 0);
        EXPECT_FALSE(errors.saw("ICC profile"));
    }
    // Grid points of the tables the profile has (the B2A1 count from private data when recorded).
    const int32_t a2b1 = TCMS_ProcGetA2B1GridPoints(p), b2a1 = TCMS_ProcGetB2A1GridPoints(p);
    EXPECT_EQ(a2b1, 5); // the test profile's tables (Argyll's low quality) have five points a channel
    // Interpolation needs at least two points a channel, and 255 is the most that the one-byte
    // grid count of an ICC table can hold.
    EXPECT_TRUE(b2a1 >= 2 && b2a1 <= 255) << b2a1;
    EXPECT_EQ(TCMS_ProcSetICCOption(p, 1), 0);
    EXPECT_EQ(TCMS_ProcSetICCOption(p, 0), 0);
    EXPECT_EQ(TCMS_ProcGetGCRPar(p), nullptr);

    TProc *lab = TCMS_ProcOpen("Lab D50");
    ASSERT_NE(lab, nullptr);
    // The calls run while the array is being initialised, in the order written, so the Lab process
    // must be open by then. The loop only compares the stored results and names the failing one.
    struct Case {
        const char *what;
        int32_t got, want;
    } others[] = {
        {"build info of Lab", TCMS_ProcGetICCBuildInfo(lab, name, sizeof name, &dgs, &rc, &resolution), -1},
        {"build info of null", TCMS_ProcGetICCBuildInfo(nullptr, name, sizeof name, &dgs, &rc, &resolution), -1},
        {"A2B1 of Lab", TCMS_ProcGetA2B1GridPoints(lab), -1},
        {"B2A1 of null", TCMS_ProcGetB2A1GridPoints(nullptr), -1},
        {"option of Lab", TCMS_ProcSetICCOption(lab, 1), -1},
    };
    for (const Case &c : others)
        EXPECT_EQ(c.got, c.want) << c.what;
    TCMS_ProcRelease(lab);
    TCMS_ProcRelease(p);
}
