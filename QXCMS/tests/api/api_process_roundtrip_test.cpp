// The process conversions of the colour-management interface run both ways on the database's
// press process (an ICC device process): CIELAB to device values and back returns the colour,
// against the paper white and absolute, and the absolute colours are lcms2's.
#include "qxcms_test_util.h"
#include "tcms_base.h"
#include "tcms_proc.h"
#include "tproc.h"
#include "tproclinkfac.h"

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

// XYZ to device values inverts the absolute forward conversion of XYZ: the device values are
// those of lcms2's absolute colorimetric transform of the profile, and they give the colour back.
TEST_F(ProcessRoundTrip, XYZToDeviceInvertsTheAbsoluteForwardConversion)
{
    const std::vector<double> device = printed_grid();
    const int32_t count = int32_t(device.size() / 4);
    std::vector<double> xyz(size_t(count) * 3), back_device(device.size()), back(xyz.size());
    ASSERT_EQ(TCMS_ProcDevToXYZ(press, device.data(), xyz.data(), nullptr, count), 0);
    ASSERT_EQ(TCMS_ProcXYZToDev(press, xyz.data(), back_device.data(), nullptr, nullptr, 0, count, nullptr), 0);
    ASSERT_EQ(TCMS_ProcDevToXYZ(press, back_device.data(), back.data(), nullptr, count), 0);

    cmsHPROFILE peer = cmsOpenProfileFromFile(kPress, "r");
    ASSERT_NE(peer, nullptr);
    cmsHPROFILE xyz_profile = cmsCreateXYZProfile();
    cmsHTRANSFORM xf = cmsCreateTransform(xyz_profile, TYPE_XYZ_DBL, peer, TYPE_CMYK_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(xf, nullptr);
    const double d50[3] = {96.42, 100.0, 82.49};
    double worst_value = 0, sum_value = 0, worst_colour = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double *x = &xyz[size_t(i) * 3];
        const cmsCIEXYZ in = {x[0] / 100.0, x[1] / 100.0, x[2] / 100.0};
        double percent[4];
        cmsDoTransform(xf, &in, percent, 1);
        for (int k = 0; k < 4; ++k) {
            const double d = std::fabs(back_device[size_t(i) * 4 + size_t(k)] - (1.0 - percent[k] / 100.0));
            worst_value = std::max(worst_value, d);
            sum_value += d;
        }
        cmsCIEXYZ xa = {x[0] / d50[0], x[1] / d50[1], x[2] / d50[2]};
        cmsCIEXYZ xb = {back[size_t(i) * 3] / d50[0], back[size_t(i) * 3 + 1] / d50[1], back[size_t(i) * 3 + 2] / d50[2]};
        cmsCIELab la, lb;
        cmsXYZ2Lab(cmsD50_XYZ(), &la, &xa);
        cmsXYZ2Lab(cmsD50_XYZ(), &lb, &xb);
        const double a[3] = {la.L, la.a, la.b}, b[3] = {lb.L, lb.a, lb.b};
        worst_colour = std::max(worst_colour, de76(a, b));
    }
    // Against lcms2's absolute colorimetric inversion through the same table: within one 8-bit
    // step on average (interpolation and encoding differ in the last bits).
    EXPECT_LT(sum_value / (4 * count), 0.004);
    EXPECT_LT(worst_value, 0.05);
    // The profile's B2A tables invert its A2B tables to within about 2 (lcms2 alike).
    EXPECT_LT(worst_colour, 3.0) << "the colour back through the profile's own tables";
    cmsDeleteTransform(xf);
    cmsCloseProfile(xyz_profile);
    cmsCloseProfile(peer);
}

// The link factory converts device values and CIELAB through the absolute conversions of the
// process both ways, so device values to Lab and back return the colour, and the Lab is
// lcms2's absolute colorimetric one.
TEST_F(ProcessRoundTrip, LinkFactoryConvertsBothWaysAbsolute)
{
    TLibrary *library = press->Library();
    ASSERT_NE(library, nullptr);
    TProcLinkFac *links = library->GetProcLinkFac();
    ASSERT_NE(links, nullptr);
    cmsHPROFILE peer = cmsOpenProfileFromFile(kPress, "r");
    ASSERT_NE(peer, nullptr);
    cmsHPROFILE lab_profile = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(peer, TYPE_CMYK_DBL, lab_profile, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                          cmsFLAGS_NOCACHE);
    ASSERT_NE(xf, nullptr);
    const std::vector<double> device = printed_grid();
    double worst_peer = 0, worst_back = 0;
    for (size_t i = 0; i < device.size() / 4; i += 3) {
        const double *v = &device[i * 4];
        double lab[3], again[3], out[4], percent[4], expected[3];
        ASSERT_EQ(links->ConvertColour("Press CMYK", v, "Lab D50", lab, nullptr, 0, nullptr), 0);
        ASSERT_EQ(links->ConvertColour("Lab D50", lab, "Press CMYK", out, nullptr, 0, nullptr), 0);
        ASSERT_EQ(links->ConvertColour("Press CMYK", out, "Lab D50", again, nullptr, 0, nullptr), 0);
        for (int k = 0; k < 4; ++k)
            percent[k] = 100.0 * (1.0 - v[k]);
        cmsDoTransform(xf, percent, expected, 1);
        worst_peer = std::max(worst_peer, de76(lab, expected));
        worst_back = std::max(worst_back, de76(lab, again));
    }
    EXPECT_LT(worst_peer, 1.0);
    EXPECT_LT(worst_back, 1.5);
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab_profile);
    cmsCloseProfile(peer);
}
