// The process conversions of the colour-management interface run both ways on the database's
// press process (an ICC device process): CIELAB to device values and back returns the colour,
// against the paper white and absolute, and the absolute colours are lcms2's.
#include "qxcms_test_util.h"
#include "tcms_base.h"
#include "tcms_proc.h"
#include "tproc.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kPress = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

struct ProcessRoundTrip : ::testing::Test {
    qxtest::ScratchDir dir;
    TProc *press = nullptr;
    void SetUp() override
    {
        if (!fs::exists(kPress))
            GTEST_SKIP() << "libgs-common is not installed";
        const std::string root = dir / "cms";
        // Copying follows the tree's link to the press profile.
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
        press = TCMS_ProcOpen("Press CMYK");
        ASSERT_NE(press, nullptr);
        ASSERT_EQ(TCMS_ProcGetNrOfInks(press), 4);
    }
    void TearDown() override
    {
        if (press)
            TCMS_ProcRelease(press);
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
};

double de76(const double *x, const double *y)
{
    return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
}

// Device values (1 no ink) of a grid of the cyan, magenta and yellow inks, without black, below
// 260 % total ink: colours the press prints and the inversion reaches (with black mode 0 it
// holds the black at no ink), so every one lies in its gamut.
std::vector<double> printed_grid()
{
    const double ink[] = {0.0, 0.1, 0.25, 0.4, 0.55, 0.7, 0.85};
    std::vector<double> out;
    for (double c : ink)
        for (double m : ink)
            for (double y : ink) {
                if (c + m + y > 2.6)
                    continue;
                for (double v : {c, m, y, 0.0})
                    out.push_back(1.0 - v);
            }
    return out;
}

} // namespace

// Lab to device values to Lab returns the colour in both white modes: the inversion undoes the
// forward conversion of the same mode (the absolute one scales by the media white).
TEST_F(ProcessRoundTrip, LabToDeviceAndBackReturnsTheColourInBothWhiteModes)
{
    const std::vector<double> device = printed_grid();
    const int32_t count = int32_t(device.size() / 4);
    ASSERT_GT(count, 100);
    for (int32_t white : {1, 0}) {
        SCOPED_TRACE(white ? "paper-relative" : "absolute");
        std::vector<double> lab(size_t(count) * 3), back_device(device.size()), back(lab.size());
        std::vector<double> errors(static_cast<size_t>(count));
        ASSERT_EQ(TCMS_ProcDevToLab(press, white, device.data(), lab.data(), nullptr, count, nullptr), 0);
        ASSERT_EQ(TCMS_ProcLabToDev(press, white, lab.data(), back_device.data(), errors.data(), nullptr, 0, nullptr,
                                    count, nullptr, 0, 0.0, 0),
                  0);
        ASSERT_EQ(TCMS_ProcDevToLab(press, white, back_device.data(), back.data(), nullptr, count, nullptr), 0);
        double worst = 0;
        int32_t at = 0;
        for (int32_t i = 0; i < count; ++i) {
            const double d = de76(&lab[size_t(i) * 3], &back[size_t(i) * 3]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        EXPECT_LT(worst, 0.5) << "worst at L " << lab[size_t(at) * 3] << " a " << lab[size_t(at) * 3 + 1] << " b "
                              << lab[size_t(at) * 3 + 2];
    }
}

// The absolute forward conversion is lcms2's absolute colorimetric transform of the profile,
// and the paper-relative one its relative colorimetric transform.
TEST_F(ProcessRoundTrip, ForwardColoursAreLcmsAbsoluteAndRelativeColorimetric)
{
    const std::vector<double> device = printed_grid();
    const int32_t count = int32_t(device.size() / 4);
    cmsHPROFILE peer = cmsOpenProfileFromFile(kPress, "r");
    ASSERT_NE(peer, nullptr);
    cmsHPROFILE lab_profile = cmsCreateLab4Profile(nullptr);
    for (int32_t white : {0, 1}) {
        SCOPED_TRACE(white ? "paper-relative" : "absolute");
        cmsHTRANSFORM xf =
            cmsCreateTransform(peer, TYPE_CMYK_DBL, lab_profile, TYPE_Lab_DBL,
                               white ? INTENT_RELATIVE_COLORIMETRIC : INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        ASSERT_NE(xf, nullptr);
        std::vector<double> lab(size_t(count) * 3);
        ASSERT_EQ(TCMS_ProcDevToLab(press, white, device.data(), lab.data(), nullptr, count, nullptr), 0);
        double worst = 0;
        for (int32_t i = 0; i < count; ++i) {
            double percent[4], expected[3];
            for (int k = 0; k < 4; ++k)
                percent[k] = 100.0 * (1.0 - device[size_t(i) * 4 + size_t(k)]);
            cmsDoTransform(xf, percent, expected, 1);
            worst = std::max(worst, de76(&lab[size_t(i) * 3], expected));
        }
        EXPECT_LT(worst, 1.0);
        cmsDeleteTransform(xf);
    }
    // The paper itself: absolute is the media white, not L 100.
    const double paper[4] = {1, 1, 1, 1};
    double absolute[3], relative[3];
    ASSERT_EQ(TCMS_ProcDevToLab(press, 0, paper, absolute, nullptr, 1, nullptr), 0);
    ASSERT_EQ(TCMS_ProcDevToLab(press, 1, paper, relative, nullptr, 1, nullptr), 0);
    EXPECT_GT(de76(absolute, relative), 1.0);
    cmsCloseProfile(lab_profile);
    cmsCloseProfile(peer);
}
