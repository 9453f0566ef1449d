// One-colour formulas and the illuminant entries of the colour-management interface.
#include "tcms_base.h"
#include "tcms_colour.h"
#include "tspectrum.h"

#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {
const double kD50[3] = {0.9642, 1.0, 0.8249};
constexpr double kPi = 3.14159265358979323846;
} // namespace

TEST(SfmColour, LabOfTheWhiteAndOfNegativeComponents)
{
    double lab[3];
    ASSERT_EQ(sfm_xyz_to_lab(kD50, kD50, lab), 0);
    EXPECT_NEAR(lab[0], 100, 1e-6);
    EXPECT_NEAR(lab[1], 0, 1e-6);
    EXPECT_NEAR(lab[2], 0, 1e-6);
    const double negative[3] = {-0.2, 0.3, 0.1}, zero[3] = {0, 0.3, 0.1};
    double a[3], b[3];
    sfm_xyz_to_lab(kD50, negative, a);
    sfm_xyz_to_lab(kD50, zero, b);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], b[i]);
}

TEST(SfmColour, BranchesOfTheCubeRoot)
{
    const double white[3] = {1, 1, 1};
    const double linear[3] = {0.008856, 0.008856, 0.008856}, power[3] = {0.0088561, 0.0088561, 0.0088561};
    double l1[3], l2[3];
    sfm_xyz_to_lab(white, linear, l1);
    sfm_xyz_to_lab(white, power, l2);
    EXPECT_NEAR(l1[0], 116 * (7.787079 * 0.008856 + 0.137931) - 16, 1e-9);
    EXPECT_NEAR(l2[0], 116 * std::pow(0.0088561, 0.33333333333333) - 16, 1e-9);
}

TEST(SfmColour, RefusedWhitesAndClampedXyz)
{
    qxtest::ErrorCapture errors;
    const double bad[3] = {0.9, 0.0000001, 0.8}, lab[3] = {0, 0, 200};
    double out[3] = {7, 7, 7};
    EXPECT_EQ(sfm_xyz_to_lab(bad, kD50, out), -1);
    EXPECT_EQ(out[0], 7);
    EXPECT_TRUE(errors.saw("Invalid XYZ reference, too small values"));
    ASSERT_EQ(sfm_lab_to_xyz(kD50, lab, out), 0);
    EXPECT_EQ(out[2], 0);
}

TEST(SfmColour, PolarFormRoundTrip)
{
    const double cases[][3] = {{50, 0, -20}, {60, 30, 40}, {40, -25, 10}, {70, -5, -5}};
    for (const auto &lab : cases) {
        double lch[3], back[3];
        ASSERT_EQ(sfm_lab_to_lch(lab, lch), 0);
        EXPECT_NEAR(lch[2], std::hypot(lab[1], lab[2]), 1e-9);
        EXPECT_GE(lch[1], 0);
        EXPECT_LT(lch[1], 2 * kPi);
        sfm_lch_to_lab(back, lch);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], lab[i], 1e-9) << lab[1] << " " << lab[2];
    }
    const double down[3] = {50, 0, -20};
    EXPECT_NEAR(sfm_hue_angle(down), 3 * kPi / 2, 1e-12);
}

TEST(SfmColour, DaylightLocusRange)
{
    struct Case {
        double kelvin;
        int result;
    } cases[] = {{2999, -1}, {3000, 0}, {7000, 0}, {25000, 0}, {25001, -1}};
    for (const Case &c : cases) {
        double x = -1, y = -1;
        EXPECT_EQ(sfm_daylight_xy(c.kelvin, &x, &y), c.result) << c.kelvin;
        if (c.result != 0) {
            EXPECT_EQ(x, -1);
        }
    }
    double x, y;
    sfm_daylight_xy(7000, &x, &y);
    const double r = 1000.0 / 7000;
    EXPECT_NEAR(x, -2.0064 * r * r * r + 1.9018 * r * r + 0.24748 * r + 0.23704, 1e-12);
    sfm_daylight_xy(6504, &x, &y);
    EXPECT_NEAR(x, 0.3127, 5e-4);
    EXPECT_NEAR(y, 0.3291, 5e-4);
}

TEST(SfmColour, LuvOfTheWhite)
{
    double luv[3];
    ASSERT_EQ(sfm_xyz_to_luv(kD50, kD50, luv), 0);
    EXPECT_NEAR(luv[0], 100, 1e-9);
    EXPECT_NEAR(luv[1], 0, 1e-9);
    EXPECT_NEAR(luv[2], 0, 1e-9);
}

TEST(IlluminantApi, DefaultIlluminantSpectrumChromaticityAndNames)
{
    const qxtest::CmsTree tree({.folder = "cms", .open = false});
    const std::string &root = tree.root;
    uint32_t status = 0;
    TCMSLibraryHandle h = TCMS_LibraryOpen(root.c_str(), "", &status, false, true);
    ASSERT_TRUE(h);
    EXPECT_EQ(TCMSLibrary::TCMS_GetIlluminant(h, ""), TCMSLibrary::TCMS_GetDefaultIlluminant(h));
    EXPECT_EQ(TCMSLibrary::TCMS_GetIlluminant(h, "cie illuminant d50"),
              TCMSLibrary::TCMS_GetIlluminant(h, "CIE Illuminant D50"));
    double start = 0, end = 0, x = 0, y = 0, cct = 0;
    const double *values = nullptr;
    int32_t count = 0;
    ASSERT_EQ(TCMSLibrary::TCMS_IlluminantGetSpectrum(h, "CIE Illuminant D50", &start, &end, &values, &count), 0);
    EXPECT_EQ(start, 380.0);
    EXPECT_EQ(end, 730.0);
    EXPECT_EQ(count, 36);
    ASSERT_EQ(TCMSLibrary::TCMS_IlluminantGetChromaticity(h, "CIE Illuminant D50", &x, &y, &cct), 0);
    EXPECT_NEAR(x, 0.3457, 2e-3);
    EXPECT_NEAR(y, 0.3585, 2e-3);
    EXPECT_EQ(std::fmod(cct, 10.0), 0.0);
    EXPECT_STREQ(TCMS_IlluminantGetName(nullptr), "");
    const double lab[3] = {50, 10, -10};
    double out[3];
    ASSERT_EQ(TCMS_LabChangeWhite(lab, kD50, kD50, out, 1), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], lab[i], 1e-9);
}

#include <reuse/filepacker.h>

#include <fstream>
#include <vector>

TEST(IlluminantApi, NewIlluminantsAreRegisteredWrittenAndListed)
{
    const qxtest::CmsTree tree({.folder = "cms", .open = false});
    uint32_t status = 0;
    TCMSLibraryHandle h = TCMS_LibraryOpen(tree.root.c_str(), "", &status, false, true);
    ASSERT_TRUE(h);
    // The default illuminant's own 36 samples (380 to 730 nm) make an illuminant of its white.
    const double *d50 = nullptr;
    double start = 0, end = 0;
    int32_t count = 0;
    ASSERT_EQ(TCMSLibrary::TCMS_IlluminantGetSpectrum(h, "CIE Illuminant D50", &start, &end, &d50, &count), 0);
    ASSERT_EQ(TCMSLibrary::TCMS_IlluminantNewFromSamples(h, "Booth D50", 380, 730, d50, 36, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(tree.root + "/w/cmn/Booth%20D50.ill"));
    const TIlluminant *made = TCMSLibrary::TCMS_GetIlluminant(h, "booth d50");
    ASSERT_NE(made, nullptr);
    double ours[3], theirs[3];
    ASSERT_EQ(TCMS_IlluminantGetWhitePoint(made, ours), 0);
    ASSERT_EQ(TCMS_IlluminantGetWhitePoint(TCMSLibrary::TCMS_GetDefaultIlluminant(h), theirs), 0);
    // The samples are taken onto the spectral grid again: the white agrees to rounding.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(ours[i], theirs[i], 2e-3) << i;
    // The white of D50 for the 2 degree observer (Y = 100).
    EXPECT_NEAR(theirs[0] / theirs[1], 0.9642, 2e-3);
    EXPECT_NEAR(theirs[2] / theirs[1], 0.8249, 3e-3);
    // The listing names it once, from a fresh start.
    int32_t first = 0, seen = 0, total = 0;
    for (const char *n = TCMSLibrary::TCMS_IlluminantGetNext(h, &first, nullptr, nullptr); n;
         n = TCMSLibrary::TCMS_IlluminantGetNext(h, &first, nullptr, nullptr)) {
        ++total;
        seen += std::string(n) == "Booth D50";
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(seen, 1);
    EXPECT_GT(total, 1);
    // A library opened afterwards reads the written file.
    TCMSLibraryHandle again = TCMS_LibraryOpen(tree.root.c_str(), "", &status, false, true);
    ASSERT_TRUE(again);
    EXPECT_NE(TCMSLibrary::TCMS_GetIlluminant(again, "Booth D50"), nullptr);

    // 41 samples from 380 to 780 nm: the wavelengths run in steps of 10 nm.
    std::vector<double> flat(41, 100.0);
    ASSERT_EQ(TCMSLibrary::TCMS_IlluminantNewFromSamples(h, "Equal energy", 380, 780, flat.data(), 41, 0), 0);
    double x = 0, y = 0, cct = 0;
    ASSERT_EQ(TCMSLibrary::TCMS_IlluminantGetChromaticity(h, "Equal energy", &x, &y, &cct), 0);
    EXPECT_NEAR(x, 1.0 / 3.0, 3e-3);
    EXPECT_NEAR(y, 1.0 / 3.0, 3e-3);
    // Refusals.
    EXPECT_EQ(TCMSLibrary::TCMS_IlluminantNewFromSamples(h, "One", 380, 380, flat.data(), 1, 0), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_IlluminantNew(h, nullptr, "None"), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_IlluminantNewFromSamples(nullptr, "X", 380, 730, d50, 36, 0), -1);
    int32_t restart = 0;
    EXPECT_EQ(TCMSLibrary::TCMS_IlluminantGetNext(nullptr, &restart, nullptr, nullptr), nullptr);
    EXPECT_EQ(restart, 0);

    // Observer and geometry of the library, and a fitted spectrum that reproduces its colour.
    ASSERT_NE(TCMSLibrary::TCMS_GetObserver(h), nullptr);
    EXPECT_STREQ(TCMSLibrary::TCMS_GetObserver(h)->Name(), "2 degree");
    ASSERT_NE(TCMSLibrary::TCMS_GetMeasGeom(h), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_GetObserver(nullptr), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_GetMeasGeom(nullptr), nullptr);
    std::vector<double> grey(36, 0.5), fitted(36, 0.0);
    const double target[3] = {0.2 * theirs[0], 0.2 * theirs[1], 0.2 * theirs[2]};
    const double left = TCMSLibrary::TCMS_FitSpectrum(h, grey.data(), fitted.data(), target);
    EXPECT_GE(left, 0.0);
    EXPECT_LT(left, 0.5);
    for (double v : fitted)
        EXPECT_NEAR(v, 0.2, 0.05);
    EXPECT_EQ(TCMSLibrary::TCMS_FitSpectrum(nullptr, grey.data(), fitted.data(), target), -1.0);
}

TEST(FileKind, ByExtensionArchiveDescriptionAndProcessText)
{
    qxtest::ScratchDir dir;
    auto archive = [&](const char *name, const char *description) {
        const std::string path = dir / name;
        FilePacker *a = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, description);
        EXPECT_NE(a, nullptr);
        FilePacker_Close(a);
        return path;
    };
    auto plain = [&](const char *name, const std::string &text) {
        const std::string path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    struct Case {
        std::string path;
        int32_t kind;
    } cases[] = {
        {dir / "never-opened.IT8", 4},
        {dir / "two.dots.cxf", 2},
        {dir / "profile.ICM", 5},
        {plain("process", "{proc 1}"), 4},
        {plain("other", "{prox 1}"), 0},
        {archive("a.pak", "Solvane Strategy Archive v2"), 13},
        {archive("b.pak", "Ink Book: coated"), 2},
        {archive("c.pak", "something else"), 1},
        {archive("d.pak", ""), 0},
        {dir / "missing", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCMS_GetFileKind(c.path.c_str()), c.kind) << c.path;
}
