// The ICC device process against lcms2: device values to CIELAB on a grid of the device cube,
// through the exact tables and through the sampled table, for a FOGRA39 coated profile made
// from the FOGRA39L characterisation data by Argyll's colprof and for Ghostscript's default
// CMYK profile; the inverse through the profiles' own B2A tables, with and without a gamut tag;
// private data, header and bad profiles.
#include "ticcdeviceprof.h"
#include "tprociccdev.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "links/links_test_profiles.h"

namespace fs = std::filesystem;

namespace {

using links_test::fogra39_profile;
using links_test::kGhostscriptCmyk;

struct Comparison {
    double worst_exact = 0, worst_fast = 0;
    int points = 0;
};

// Device values (process convention: 1 no ink) on a 7-level grid of the CMYK cube.
Comparison compare_with_lcms(const std::string &path)
{
    Comparison c;
    TProcICCDev proc(nullptr, path.c_str(), nullptr);
    EXPECT_EQ(proc.GetStatus(), 0);
    EXPECT_EQ(proc.GetNrOfInks(), 4);
    cmsHPROFILE peer = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(peer, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    EXPECT_NE(xf, nullptr);
    if (!xf)
        return c;
    const int levels = 7;
    std::vector<double> device, peer_lab;
    for (int i = 0; i < levels * levels * levels * levels; ++i) {
        int r = i;
        double percent[4];
        for (int k = 3; k >= 0; --k) {
            percent[k] = 100.0 * (r % levels) / (levels - 1);
            r /= levels;
        }
        double out[3];
        cmsDoTransform(xf, percent, out, 1);
        for (int k = 0; k < 4; ++k)
            device.push_back(1.0 - percent[k] / 100.0);
        peer_lab.insert(peer_lab.end(), out, out + 3);
    }
    const size_t n = peer_lab.size() / 3;
    std::vector<double> fast(n * 3);
    EXPECT_EQ(proc.DevToLabFast(device.data(), fast.data(), int64_t(n)), 0);
    for (size_t i = 0; i < n; ++i) {
        double lab_exact[3];
        EXPECT_EQ(proc.DevToLab(&device[i * 4], lab_exact, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        auto de = [&](const double *l) {
            const double *p = &peer_lab[i * 3];
            return std::sqrt((l[0] - p[0]) * (l[0] - p[0]) + (l[1] - p[1]) * (l[1] - p[1]) +
                             (l[2] - p[2]) * (l[2] - p[2]));
        };
        c.worst_exact = std::max(c.worst_exact, de(lab_exact));
        c.worst_fast = std::max(c.worst_fast, de(&fast[i * 3]));
        ++c.points;
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    cmsCloseProfile(peer);
    return c;
}

} // namespace

TEST(ProcICCDev, DeviceToLabMatchesLcmsOnTheCmykCube)
{
    struct Case {
        std::string path;
    } cases[] = {{fogra39_profile()}, {kGhostscriptCmyk}};
    for (const Case &k : cases) {
        ASSERT_FALSE(k.path.empty()) << "colprof could not make the FOGRA39 profile";
        SCOPED_TRACE(k.path);
        const Comparison c = compare_with_lcms(k.path);
        EXPECT_EQ(c.points, 7 * 7 * 7 * 7);
        EXPECT_LT(c.worst_exact, 0.5);
        EXPECT_LT(c.worst_fast, 0.5);
        std::printf("[ peer   ] %-50s worst dE76 exact %.4f sampled %.4f over %d points\n", k.path.c_str(),
                    c.worst_exact, c.worst_fast, c.points);
    }
}

TEST(ProcICCDev, DescribesItselfFromTheProfile)
{
    TProcICCDev p(nullptr, kGhostscriptCmyk, nullptr);
    ASSERT_EQ(p.GetStatus(), 0);
    EXPECT_STREQ(p.GetName(), "default_cmyk.icc");
    EXPECT_STREQ(p.GetType(), "print");
    EXPECT_STREQ(p.GetSubtype(), "iccdevproc");
    EXPECT_EQ(p.IsICCDevice(), 1);
    EXPECT_EQ(p.GetBlackIndex(), 3);
    EXPECT_EQ(p.wenc, 0);
    EXPECT_EQ(p.benc, 100);
    char creator[5], version[16], cls[8], space[8], pcs[8], cmm[8];
    int32_t intent = -1;
    ASSERT_EQ(p.GetICCHeader(creator, version, cls, space, pcs, cmm, &intent), 0);
    EXPECT_EQ(std::string(cls, 4), "prtr");
    int32_t size = 0;
    const uint8_t *bytes = p.GetProfileData(&size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, int32_t(fs::file_size(kGhostscriptCmyk)));
    EXPECT_EQ(p.GetGamutMapping(), 0);
    // Paper is the PCS white; full black is dark.
    const double paper[] = {1, 1, 1, 1}, black[] = {1, 1, 1, 0};
    double lab[3];
    ASSERT_EQ(p.DevToLab(paper, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_GT(lab[0], 90);
    ASSERT_EQ(p.DevToLab(black, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_LT(lab[0], 40);
    // A copy converts the same way.
    std::unique_ptr<TProc> copy(p.Clone());
    double again[3];
    ASSERT_EQ(copy->DevToLab(black, again, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(again[0], lab[0]);
}

TEST(ProcICCDev, InkOrderPermutesTheChannels)
{
    TProcICCDev plain(nullptr, kGhostscriptCmyk, nullptr);
    const int32_t order[] = {3, 0, 1, 2}; // process ink k is profile channel order[k]
    TProcICCDev reordered(static_cast<const TProc &>(plain), kGhostscriptCmyk, order);
    ASSERT_EQ(reordered.GetStatus(), 0);
    const double kcmy[] = {0.2, 0.9, 0.5, 1.0}, cmyk[] = {0.9, 0.5, 1.0, 0.2};
    double a[3], b[3];
    ASSERT_EQ(reordered.DevToXYZ(kcmy, a, 3, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(plain.DevToXYZ(cmyk, b, 3, nullptr, nullptr, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(a[k], b[k]);
    qxtest::ErrorCapture cap;
    const int32_t twice[] = {0, 0, 1, 2};
    TProcICCDev bad(static_cast<const TProc &>(plain), kGhostscriptCmyk, twice);
    EXPECT_NE(bad.GetStatus(), 0);
    EXPECT_TRUE(cap.saw("Bad ink order"));
}

TEST(ProcICCDev, RefusesFilesThatAreNoDeviceProfiles)
{
    qxtest::ScratchDir dir;
    const std::string cut = dir / "cut.icc", text = dir / "text.icc";
    {
        std::ifstream in(kGhostscriptCmyk, std::ios::binary);
        std::vector<char> bytes(100);
        in.read(bytes.data(), 100);
        std::ofstream(cut, std::ios::binary).write(bytes.data(), 100);
        std::ofstream(text) << "not a profile at all";
    }
    qxtest::ErrorCapture cap;
    for (const std::string &path : {cut, text, dir / "missing.icc"}) {
        TProcICCDev p(nullptr, path.c_str(), nullptr);
        EXPECT_NE(p.GetStatus(), 0) << path;
        const double v[] = {1, 1, 1, 1};
        double xyz[3];
        EXPECT_EQ(p.DevToXYZ(v, xyz, 3, nullptr, nullptr, nullptr, 0), -1);
    }
}

// The profile's table of each intent is found once and kept: one process asked through the
// intents in turn, and again, gives what a fresh process gives for each intent alone, the
// absolute intent (the relative table scaled to the media white) included.
TEST(ProcICCDev, IntentsInTurnGiveEachIntentsOwnTable)
{
    const std::string path = kGhostscriptCmyk;
    const double samples[][4] = {{0.2, 0.5, 0.9, 1.0}, {1.0, 0.1, 0.4, 0.7}, {0.6, 0.6, 0.6, 0.3}};
    const int32_t intents[] = {2, 3, 4, 5};
    double alone[4][3][3];
    for (int i = 0; i < 4; ++i) {
        TProcICCDev fresh(nullptr, path.c_str(), nullptr);
        ASSERT_EQ(fresh.GetStatus(), 0);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(fresh.DevToXYZRaw(samples[k], alone[i][k], intents[i], nullptr, nullptr, nullptr), 0);
    }
    TProcICCDev p(nullptr, path.c_str(), nullptr);
    ASSERT_EQ(p.GetStatus(), 0);
    const int order[] = {1, 0, 2, 1, 3, 0, 0, 2, 3, 1};
    for (int i : order)
        for (int k = 0; k < 3; ++k) {
            double xyz[3];
            ASSERT_EQ(p.DevToXYZRaw(samples[k], xyz, intents[i], nullptr, nullptr, nullptr), 0);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(xyz[c], alone[i][k][c]) << "intent " << intents[i] << " sample " << k;
        }
}

TEST(ProcICCDev, InversionThroughTheProcessAndThroughTheProfileTables)
{
    TProcICCDev p(nullptr, kGhostscriptCmyk, nullptr);
    ASSERT_EQ(p.GetStatus(), 0);
    const double target[] = {0.6, 0.7, 0.8, 1.0};
    double lab[3];
    ASSERT_EQ(p.DevToLab(target, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    double values[4] = {1, 1, 1, 1}, error = 0;
    ASSERT_EQ(p.LabToDev(nullptr, nullptr, nullptr, nullptr, lab, values, &error, 0, 4, 0, nullptr, 0), 0);
    double back[3];
    ASSERT_EQ(p.DevToLab(values, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_LT(std::sqrt((back[0] - lab[0]) * (back[0] - lab[0]) + (back[1] - lab[1]) * (back[1] - lab[1]) +
                        (back[2] - lab[2]) * (back[2] - lab[2])),
              1.5);
    // The profile's own B2A tables when asked.
    p.SetUseProfileTables(1);
    double via_tables[4] = {1, 1, 1, 1};
    ASSERT_EQ(p.LabToDev(nullptr, nullptr, nullptr, nullptr, lab, via_tables, &error, 0, 4, 0, nullptr, 0), 0);
    ASSERT_EQ(p.DevToLab(via_tables, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_LT(std::fabs(back[0] - lab[0]), 3.0);
}

namespace {
// CIELAB (D50) to the connection space's XYZ (Y = 100).
void lab_to_xyz_d50(const double *lab, double *xyz)
{
    const double white[3] = {96.42, 100.0, 82.49};
    const double fy = (lab[0] + 16) / 116, f[3] = {fy + lab[1] / 500, fy, fy - lab[2] / 200};
    for (int k = 0; k < 3; ++k)
        xyz[k] = white[k] * (f[k] > 6.0 / 29 ? f[k] * f[k] * f[k] : (f[k] - 16.0 / 116) * 3 * 36.0 / 841);
}
} // namespace

// Inverting through the profile's own B2A table gives the device values lcms2 gives through the
// same table, with and without a gamut tag (Ghostscript's profiles have none: their B2A table is
// used bare and the A2B table tells the colours it does not reproduce). Ghostscript's version 4
// CMYK profile has XYZ as connection space and only perceptual tables, which serve the
// relative intent as in lcms2.
TEST(ProcICCDev, ProfileTablesInvertAsLcmsWithOrWithoutGamutTag)
{
    struct Case {
        std::string path;
        bool gamut_tag;
    } cases[] = {
        {fogra39_profile(), true}, {kGhostscriptCmyk, false}, {"/usr/share/color/icc/ghostscript/ps_cmyk.icc", false}};
    for (const Case &k : cases) {
        ASSERT_FALSE(k.path.empty()) << "colprof could not make the FOGRA39 profile";
        SCOPED_TRACE(k.path);
        TProcICCDev p(nullptr, k.path.c_str(), nullptr);
        ASSERT_EQ(p.GetStatus(), 0);
        ASSERT_NE(p.GetProfile(), nullptr);
        EXPECT_EQ(p.GetProfile()->Table()->HasTag(0x67616d74 /* gamt */, 0) != 0, k.gamut_tag);
        p.SetUseProfileTables(1);
        cmsHPROFILE peer = cmsOpenProfileFromFile(k.path.c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM xf = cmsCreateTransform(lab, TYPE_Lab_DBL, peer, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        ASSERT_NE(xf, nullptr);
        double worst = 0, sum = 0;
        int count = 0;
        for (double L = 5; L <= 100; L += 9.5)
            for (double a = -80; a <= 80; a += 20)
                for (double b = -80; b <= 80; b += 20) {
                    const double target[3] = {L, a, b};
                    double xyz[3], values[4] = {9, 9, 9, 9}, gamut = 7, percent[4];
                    lab_to_xyz_d50(target, xyz);
                    // Only real colours: XYZ has no negative component.
                    if (std::min({xyz[0], xyz[1], xyz[2]}) < 0)
                        continue;
                    ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, values, &gamut, 0, 4, nullptr, 0, 0,
                                         nullptr, 0),
                              0);
                    cmsDoTransform(xf, target, percent, 1);
                    for (int c = 0; c < 4; ++c) {
                        const double d = std::fabs(values[c] - (1.0 - percent[c] / 100.0));
                        worst = std::max(worst, d);
                        sum += d;
                    }
                    ++count;
                }
        std::printf("[ peer   ] %-50s B2A device values: mean %.5f worst %.5f over %d colours\n", k.path.c_str(),
                    sum / (4 * count), worst, count);
        // Within one 8-bit step on average (interpolation and encoding differ in the last
        // bits; the largest differences are dark colours far outside, where the tables are steep).
        EXPECT_LT(sum / (4 * count), 0.004);
        EXPECT_LT(worst, 0.1);
        cmsDeleteTransform(xf);
        cmsCloseProfile(lab);
        cmsCloseProfile(peer);

        // A mid grey is reproduced; a colour far beyond any print is not, and its gamut value
        // is the remaining difference, negated.
        struct Probe {
            double lab[3];
            bool inside;
        } probes[] = {{{60, 0, 0}, true}, {{50, 120, -120}, false}, {{90, -100, 100}, false}};
        for (const Probe &pr : probes) {
            double xyz[3], values[4], gamut = 7;
            lab_to_xyz_d50(pr.lab, xyz);
            ASSERT_EQ(
                p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, values, &gamut, 0, 4, nullptr, 0, 0, nullptr, 0),
                0);
            if (pr.inside)
                EXPECT_EQ(gamut, 0) << pr.lab[0] << " " << pr.lab[1] << " " << pr.lab[2];
            else
                EXPECT_LT(gamut, -20) << pr.lab[0] << " " << pr.lab[1] << " " << pr.lab[2];
        }
    }
}

// The test tree's small offset profile has a B2A table whose every node is 127 of 255: through
// its own tables every colour gives the same device values (about 0.502), as lcms2 gives them
// through the same table; the process's own inversion reaches the colours instead.
TEST(ProcICCDev, ProfileTablesGiveWhatTheTableHolds)
{
    const std::string path = std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/icc/offset_cmyk.icc";
    TProcICCDev p(nullptr, path.c_str(), nullptr);
    ASSERT_EQ(p.GetStatus(), 0);
    cmsHPROFILE peer = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(lab, TYPE_Lab_DBL, peer, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(xf, nullptr);
    // Colours the profile prints: those of a few device values.
    const double devices[][4] = {{0.8, 0.7, 0.9, 1.0}, {0.5, 0.5, 0.5, 1.0}, {0.4, 0.9, 0.6, 0.8}};
    for (const auto &v : devices) {
        double c[3];
        ASSERT_EQ(p.DevToLab(v, c, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        double xyz[3], tables[4], own[4], gamut = 0, percent[4];
        lab_to_xyz_d50(c, xyz);
        cmsDoTransform(xf, c, percent, 1);
        p.SetUseProfileTables(1);
        ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, tables, &gamut, 0, 4, nullptr, 0, 0, nullptr, 0),
                  0);
        p.SetUseProfileTables(0);
        ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, own, &gamut, 0, 4, nullptr, 0, 0, nullptr, 0), 0);
        double back[3];
        ASSERT_EQ(p.DevToLab(own, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(tables[k], 1.0 - 127.0 / 255.0, 0.002);
            EXPECT_NEAR(tables[k], 1.0 - percent[k] / 100.0, 0.002);
        }
        EXPECT_LT(std::hypot(back[0] - c[0], back[1] - c[1], back[2] - c[2]), 1.5);
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    cmsCloseProfile(peer);
}

// The gamut tag is optional: a printer profile without one (Ghostscript's) builds its methods,
// converts both ways and leaves no message; its XYZ-to-device methods through the gamut step
// are not built, so the inversion takes the bare B2A table. A profile with a gamut tag (the
// FOGRA39 one) has them.
TEST(ProcICCDev, ProfileWithoutGamutTagLeavesNoMessage)
{
    struct Case {
        std::string path;
        bool gamut_tag;
    } cases[] = {{kGhostscriptCmyk, false}, {fogra39_profile(), true}};
    for (const Case &k : cases) {
        ASSERT_FALSE(k.path.empty()) << "colprof could not make the FOGRA39 profile";
        SCOPED_TRACE(k.path);
        qxtest::ErrorCapture cap;
        TProcICCDev p(nullptr, k.path.c_str(), nullptr);
        ASSERT_EQ(p.GetStatus(), 0);
        ASSERT_NE(p.GetProfile(), nullptr);
        const double device[4] = {0.6, 0.7, 0.8, 1.0};
        double lab[3], xyz[3], values[4] = {9, 9, 9, 9}, gamut = 7, back[3];
        ASSERT_EQ(p.DevToLab(device, lab, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        lab_to_xyz_d50(lab, xyz);
        for (int32_t tables : {1, 0}) {
            p.SetUseProfileTables(tables);
            ASSERT_EQ(
                p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, values, &gamut, 0, 4, nullptr, 0, 0, nullptr, 0),
                0);
            ASSERT_EQ(p.DevToLab(values, back, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
            EXPECT_LT(std::hypot(back[0] - lab[0], back[1] - lab[1], back[2] - lab[2]), 3.0) << tables;
            EXPECT_EQ(gamut, 0) << tables;
        }
        TICCDeviceMethod *with_gamut = p.GetProfile()->GetMethod(TICCMethodContext(ICC_PCSXYZ2DEV, 1, 2));
        if (k.gamut_tag)
            EXPECT_NE(with_gamut, nullptr);
        else
            EXPECT_EQ(with_gamut, nullptr);
        EXPECT_FALSE(cap.saw("Cannot Find Entry"));
        EXPECT_TRUE(cap.take().empty());
    }
}

// A matrix display profile has no lookup tables, and a profile with perceptual tables only has
// none for the other intents: building the methods leaves no message, and the methods the
// profile has convert.
TEST(ProcICCDev, ProfilesWithoutOptionalLookupTablesLeaveNoMessage)
{
    for (const char *path : {"/usr/share/color/icc/colord/sRGB.icc", "/usr/share/color/icc/ghostscript/ps_cmyk.icc"}) {
        if (!fs::exists(path))
            continue;
        SCOPED_TRACE(path);
        qxtest::ErrorCapture cap;
        TICCDeviceProf p(path);
        ASSERT_EQ(p.GetStatus(), 0);
        ASSERT_EQ(p.BuildMethods(), 0);
        TICCDeviceMethod *forward = p.GetMethod(TICCMethodContext(ICC_DEV2PCSXYZ, -1, -1));
        ASSERT_NE(forward, nullptr);
        EXPECT_GT(forward->OutputChannels(), 0);
        EXPECT_TRUE(cap.take().empty());
    }
}
