// The one-colour formulas and the colour temperature of illuminants beside lcms2: CIELAB both
// ways, the polar form, the daylight locus and the correlated colour temperature.
#include "tcms_base.h"
#include "tcms_colour.h"
#include "tspectrum.h"

#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

namespace {
const double kD50[3] = {0.9642, 1.0, 0.8249};
constexpr double kPi = 3.14159265358979323846;
} // namespace

TEST(SfmColourPeer, LabBothWaysAsLcms)
{
    const cmsCIEXYZ white = {kD50[0], kD50[1], kD50[2]};
    // From the white through mid tones into the linear part near black.
    const double samples[][3] = {{0.9642, 1.0, 0.8249}, {0.4, 0.3, 0.2},       {0.05, 0.08, 0.3},
                                 {0.2, 0.1, 0.6},       {0.004, 0.005, 0.003}, {0.0005, 0.0004, 0.0009}};
    for (const auto &xyz : samples) {
        double ours[3];
        ASSERT_EQ(sfm_xyz_to_lab(kD50, xyz, ours), 0);
        const cmsCIEXYZ in = {xyz[0], xyz[1], xyz[2]};
        cmsCIELab theirs;
        cmsXYZ2Lab(&white, &theirs, &in);
        // The linear part's slope is 7.787079 here, 841/108 in lcms2: a few thousandths near black.
        EXPECT_NEAR(ours[0], theirs.L, 2e-3) << xyz[1];
        EXPECT_NEAR(ours[1], theirs.a, 2e-3) << xyz[1];
        EXPECT_NEAR(ours[2], theirs.b, 2e-3) << xyz[1];
        double back[3];
        ASSERT_EQ(sfm_lab_to_xyz(kD50, ours, back), 0);
        cmsCIEXYZ peer;
        cmsLab2XYZ(&white, &peer, &theirs);
        EXPECT_NEAR(back[0], peer.X, 1e-5);
        EXPECT_NEAR(back[1], peer.Y, 1e-5);
        EXPECT_NEAR(back[2], peer.Z, 1e-5);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], xyz[i], 1e-9) << i; // the same constants both ways: exact
    }
    // A white with a component below 1e-6 is refused with a report; nothing is written.
    qxtest::ErrorCapture errors;
    const double bad[3] = {0.9, 1.0, 0.0000005}, lab[3] = {50, 0, 0};
    double out[3] = {7, 7, 7};
    EXPECT_EQ(sfm_lab_to_xyz(bad, lab, out), -1);
    EXPECT_EQ(out[0], 7);
    EXPECT_TRUE(errors.saw("Invalid XYZ reference, too small values"));
}

TEST(SfmColourPeer, PolarFormAsLcms)
{
    const double cases[][3] = {{50, 0, -20}, {60, 30, 40}, {40, -25, 10}, {70, -5, -5}, {20, 12, -0.5}};
    for (const auto &lab : cases) {
        double lch[3];
        ASSERT_EQ(sfm_lab_to_lch(lab, lch), 0);
        const cmsCIELab in = {lab[0], lab[1], lab[2]};
        cmsCIELCh theirs;
        cmsLab2LCh(&theirs, &in);
        EXPECT_NEAR(lch[0], theirs.L, 1e-9);
        EXPECT_NEAR(lch[2], theirs.C, 1e-9);
        EXPECT_NEAR(lch[1] * 180 / kPi, theirs.h, 1e-9) << lab[1] << " " << lab[2];
    }
}

TEST(SfmColourPeer, DaylightLocusAsLcms)
{
    for (double kelvin : {4000.0, 5003.0, 6504.0, 6999.0, 7000.0, 10000.0, 25000.0}) {
        double x = 0, y = 0;
        ASSERT_EQ(sfm_daylight_xy(kelvin, &x, &y), 0) << kelvin;
        cmsCIExyY theirs;
        ASSERT_TRUE(cmsWhitePointFromTemp(&theirs, kelvin));
        // At 7000 K exactly lcms2 still takes the first polynomial, this locus the second; the
        // two meet there to within 5e-7.
        const double within = kelvin == 7000 ? 1e-6 : 1e-9;
        EXPECT_NEAR(x, theirs.x, within) << kelvin;
        EXPECT_NEAR(y, theirs.y, within) << kelvin;
    }
}

TEST(SfmColour, LuvBranchesNearBlack)
{
    const double white[3] = {1, 1, 1};
    // Below 0.008861 Yn the straight line, from there the cube root (the exact third).
    const double below[3] = {0.00886, 0.00886, 0.00886}, at[3] = {0.008861, 0.008861, 0.008861};
    double l1[3], l2[3];
    ASSERT_EQ(sfm_xyz_to_luv(white, below, l1), 0);
    ASSERT_EQ(sfm_xyz_to_luv(white, at, l2), 0);
    EXPECT_NEAR(l1[0], 903.3 * 0.00886, 1e-12);
    EXPECT_NEAR(l2[0], 116 * std::cbrt(0.008861) - 16, 1e-12);
    // Negative components count as 0.
    const double negative[3] = {-0.2, 0.3, 0.1}, zero[3] = {0, 0.3, 0.1};
    double a[3], b[3];
    sfm_xyz_to_luv(white, negative, a);
    sfm_xyz_to_luv(white, zero, b);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], b[i]);
}

// The correlated colour temperature of the library's illuminants, rounded to 10 K, beside the
// temperature lcms2 finds for the same chromaticity.
TEST(IlluminantApiPeer, ColourTemperatureRoundedToTenKelvin)
{
    const qxtest::CmsTree tree({.folder = "cms", .open = false});
    uint32_t status = 0;
    TCMSLibraryHandle h = TCMS_LibraryOpen(tree.root.c_str(), "", &status, false, true);
    ASSERT_TRUE(h);
    struct Case {
        const char *name;
        double kelvin; // what the reported temperature must be, 0: only beside lcms2
    } cases[] = {{"CIE Illuminant D50", 5000}, {"CIE Illuminant D65", 6500}, {"CIE Illuminant A", 0}};
    for (const Case &c : cases) {
        double x = 0, y = 0, cct = 0;
        ASSERT_EQ(TCMSLibrary::TCMS_IlluminantGetChromaticity(h, c.name, &x, &y, &cct), 0) << c.name;
        EXPECT_EQ(std::fmod(cct, 10.0), 0.0) << c.name;
        if (c.kelvin > 0) {
            EXPECT_EQ(cct, c.kelvin) << c.name;
        }
        const cmsCIExyY white = {x, y, 1.0};
        double theirs = 0;
        ASSERT_TRUE(cmsTempFromWhitePoint(&theirs, &white));
        EXPECT_NEAR(cct, theirs, 15) << c.name;
    }
    // An illuminant the library does not have.
    double x = 7, y = 7, cct = 7;
    EXPECT_EQ(TCMSLibrary::TCMS_IlluminantGetChromaticity(h, "no such light", &x, &y, &cct), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_GetIlluminant(h, "no such light"), nullptr);
    double start = 0, end = 0;
    const double *values = nullptr;
    int32_t count = 0;
    EXPECT_EQ(TCMSLibrary::TCMS_IlluminantGetSpectrum(h, "no such light", &start, &end, &values, &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(TCMSLibrary::TCMS_IlluminantGetChromaticity(nullptr, "CIE Illuminant D50", &x, &y, &cct), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_IlluminantGetSpectrum(nullptr, "CIE Illuminant D50", &start, &end, &values, &count),
              -1);
    // The library's measurement geometry.
    ASSERT_NE(TCMSLibrary::TCMS_GetMeasGeom(h), nullptr);
    EXPECT_STREQ(TMeasGeom::NameOf(TCMSLibrary::TCMS_GetMeasGeom(h)->Index()), "Ill 45, Obs 0");
}
