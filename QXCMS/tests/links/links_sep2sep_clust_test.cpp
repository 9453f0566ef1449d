// Separation clusters: XYZ to four-channel device values with the black held, on a small
// block-dye printer model and on Ghostscript's default CMYK profile through lcms2 (compared
// with lcms2's own Lab -> CMYK -> Lab round trip); the fixed-value edge cases, three-channel
// destinations, in-gamut tests and refused set-ups.
#include "sep2sep_clust.h"

#include "tcms_colour.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <array>
#include <random>
#include <vector>

namespace {

// A block-dye printer: three bands, each ink absorbing mostly one of them; device 1 is no ink.
int32_t dye_model(void *, const double *v, double *xyz)
{
    static const double kAbs[4][3] = {{0.92, 0.25, 0.06}, {0.10, 0.90, 0.20}, {0.03, 0.12, 0.88}, {0.9, 0.9, 0.9}};
    double t[3] = {1, 1, 1};
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 3; ++b)
            t[b] *= 1 - (1 - v[c]) * kAbs[c][b];
    // Band reflectances to XYZ (white near D50).
    xyz[0] = 0.4361 * t[0] + 0.3851 * t[1] + 0.1431 * t[2];
    xyz[1] = 0.2225 * t[0] + 0.7169 * t[1] + 0.0606 * t[2];
    xyz[2] = 0.0139 * t[0] + 0.0971 * t[1] + 0.7141 * t[2];
    return 0;
}

// The same model with three inks (no black).
int32_t dye_model3(void *u, const double *v, double *xyz)
{
    const double v4[4] = {v[0], v[1], v[2], 1.0};
    return dye_model(u, v4, xyz);
}

int32_t identity(void *, const double *v, double *xyz)
{
    std::memcpy(xyz, v, 3 * sizeof(double));
    return 0;
}

s2s_sep_desc xyz_desc()
{
    s2s_sep_desc d;
    d.n = 3;
    std::strcpy(d.names[0], "X");
    std::strcpy(d.names[1], "Y");
    std::strcpy(d.names[2], "Z");
    d.convert = identity;
    return d;
}

s2s_sep_desc device_desc(int n, s2s_convert_fn fn, void *user = nullptr)
{
    s2s_sep_desc d;
    d.n = n;
    for (int i = 0; i < n; ++i)
        std::snprintf(d.names[i], sizeof d.names[i], "s%2d", i);
    d.fixed = n > 3 ? 3 : -1;
    d.convert = fn;
    d.user = user;
    return d;
}

struct Set {
    s2s_cl *s = nullptr;
    double white[3] = {};
    Set(int n, s2s_convert_fn fn, void *user = nullptr, int g = 11)
    {
        const s2s_sep_desc src = xyz_desc(), dst = device_desc(n, fn, user);
        s = s2s_cl_new(&src, &dst, g, 0);
        const double ones[4] = {1, 1, 1, 1};
        fn(user, ones, white);
        if (s)
            s2s_set_source_white(s, white);
    }
    ~Set() { s2s_cl_free(s); }
    int built_levels() const
    {
        int k = 0;
        for (clg *c : s->levels)
            k += c != nullptr;
        return k;
    }
};

double lab_difference(const double *white, s2s_convert_fn fn, void *user, const double *dev, const double *xyz)
{
    double x2[3], a[3], b[3];
    fn(user, dev, x2);
    sfm_xyz_to_lab(white, xyz, a);
    sfm_xyz_to_lab(white, x2, b);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(SepClusters, InGamutColoursCloseWithTheBlackHeld)
{
    Set set(4, dye_model);
    ASSERT_NE(set.s, nullptr);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double worst = 0, worst_black = 0;
    for (int i = 0; i < 40; ++i) {
        const double k = std::round(u(rng) * 255) / 255;
        const double dev[4] = {u(rng), u(rng), u(rng), k};
        double xyz[3], out[4];
        dye_model(nullptr, dev, xyz);
        const double r = s2s_convert(set.s, xyz, k, out);
        ASSERT_GE(r, 0);
        worst = std::max(worst, lab_difference(set.white, dye_model, nullptr, out, xyz));
        worst_black = std::max(worst_black, std::fabs(out[3] - k));
        for (double v : out) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 1);
        }
    }
    EXPECT_LT(worst, 1.0);
    // The black stays at the requested level or a neighbour found by the level search.
    EXPECT_LT(worst_black, 0.05);
}

TEST(SepClusters, RoundingGivesWholeCodesAsCloseAsTheExactValues)
{
    Set exact(4, dye_model), rounded(4, dye_model);
    ASSERT_TRUE(exact.s && rounded.s);
    EXPECT_EQ(s2s_set_rounding(rounded.s, 1), 0);
    EXPECT_EQ(s2s_set_rounding(nullptr, 1), -1);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    for (int i = 0; i < 20; ++i) {
        const double k = std::round(u(rng) * 255) / 255;
        const double dev[4] = {u(rng), u(rng), u(rng), k};
        double xyz[3], a[4], b[4];
        dye_model(nullptr, dev, xyz);
        ASSERT_GE(s2s_convert(exact.s, xyz, k, a), 0);
        ASSERT_GE(s2s_convert(rounded.s, xyz, k, b), 0);
        // Every channel lands on a whole 8-bit code ...
        for (double v : b)
            EXPECT_NEAR(v * 255, std::round(v * 255), 1e-6) << i;
        // ... no further from the colour than half a code step of each channel allows.
        EXPECT_LT(lab_difference(rounded.white, dye_model, nullptr, b, xyz),
                  lab_difference(exact.white, dye_model, nullptr, a, xyz) + 0.6)
            << i;
    }
}

// Ghostscript's default CMYK profile as the destination, evaluated by lcms2 (relative
// colorimetric, Lab D50 -> XYZ): the clusters' inversion closes the Lab round trip about as
// well as lcms2's own Lab -> CMYK -> Lab does for the same colours.
struct Peer {
    cmsHTRANSFORM to_xyz = nullptr, lab_to_cmyk = nullptr, cmyk_to_lab = nullptr;
    Peer()
    {
        cmsHPROFILE cmyk = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
        cmsHPROFILE xyz = cmsCreateXYZProfile();
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        if (cmyk) {
            to_xyz = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
            lab_to_cmyk = cmsCreateTransform(lab, TYPE_Lab_DBL, cmyk, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
            cmyk_to_lab = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
            cmsCloseProfile(cmyk);
        }
        cmsCloseProfile(xyz);
        cmsCloseProfile(lab);
    }
    ~Peer()
    {
        for (cmsHTRANSFORM t : {to_xyz, lab_to_cmyk, cmyk_to_lab})
            if (t)
                cmsDeleteTransform(t);
    }
    static int32_t convert(void *user, const double *v, double *xyz)
    {
        auto *p = static_cast<Peer *>(user);
        const double cmyk[4] = {(1 - v[0]) * 100, (1 - v[1]) * 100, (1 - v[2]) * 100, (1 - v[3]) * 100};
        cmsDoTransform(p->to_xyz, cmyk, xyz, 1);
        return 0;
    }
};

TEST(SepClusters, InvertsAnIccPrinterAsWellAsLcms)
{
    Peer peer;
    ASSERT_TRUE(peer.to_xyz && peer.lab_to_cmyk && peer.cmyk_to_lab);
    Set set(4, Peer::convert, &peer, 17);
    ASSERT_NE(set.s, nullptr);
    double ours = 0, theirs = 0;
    int count = 0;
    // Colours printed with 0 %, 20 % and 40 % black, reached again with that black held.
    for (double kp : {0.0, 20.0, 40.0})
        for (double c : {10.0, 50.0, 90.0})
            for (double m : {0.0, 40.0, 80.0})
                for (double y : {20.0, 70.0}) {
                    const double dev[4] = {1 - c / 100, 1 - m / 100, 1 - y / 100, 1 - kp / 100};
                    double xyz[3], out[4], lab[3];
                    Peer::convert(&peer, dev, xyz);
                    const double r = s2s_convert(set.s, xyz, dev[3], out);
                    ASSERT_GE(r, 0);
                    ours += lab_difference(set.white, Peer::convert, &peer, out, xyz);
                    sfm_xyz_to_lab(set.white, xyz, lab);
                    double cmyk[4], back[3];
                    cmsDoTransform(peer.lab_to_cmyk, lab, cmyk, 1);
                    cmsDoTransform(peer.cmyk_to_lab, cmyk, back, 1);
                    theirs +=
                        std::sqrt((lab[0] - back[0]) * (lab[0] - back[0]) + (lab[1] - back[1]) * (lab[1] - back[1]) +
                                  (lab[2] - back[2]) * (lab[2] - back[2]));
                    ++count;
                }
    ours /= count;
    theirs /= count;
    EXPECT_LT(ours, 1.0);
    EXPECT_LT(ours, theirs + 0.5) << "lcms2 round trip " << theirs;
}

TEST(SepClusters, FullFixedValueUsesTheTopLevelsOnly)
{
    Set set(4, dye_model);
    ASSERT_NE(set.s, nullptr);
    const double dev[4] = {0.6, 0.5, 0.8, 1.0};
    double xyz[3], out[4];
    dye_model(nullptr, dev, xyz);
    EXPECT_EQ(s2s_convert(set.s, xyz, 1.0, out), 0);
    EXPECT_NE(set.s->levels[255], nullptr);
    EXPECT_EQ(set.s->levels[254], nullptr); // matched at level 255: no other level tried
    EXPECT_EQ(set.built_levels(), 1);
    EXPECT_DOUBLE_EQ(out[3], 1.0);
}

TEST(SepClusters, FixedMinimumOfOneGivesNoBlack)
{
    Set set(4, dye_model);
    ASSERT_NE(set.s, nullptr);
    ASSERT_EQ(s2s_set_fixed_minimum(set.s, 1.0), 0);
    const double dev[4] = {0.3, 0.4, 0.5, 0.2};
    double xyz[3], out[4];
    dye_model(nullptr, dev, xyz);
    ASSERT_GE(s2s_convert(set.s, xyz, 0.2, out), 0);
    EXPECT_DOUBLE_EQ(out[3], 1.0);
}

TEST(SepClusters, NoLevelSearchTakesTheBetterNeighbourAndReportsTheMiss)
{
    Set set(4, dye_model);
    ASSERT_NE(set.s, nullptr);
    s2s_set_no_level_search(set.s, 1);
    // A deep neutral that needs a lot of black, asked for with almost none.
    const double dev[4] = {0.1, 0.1, 0.1, 0.0};
    double xyz[3], out[4];
    dye_model(nullptr, dev, xyz);
    const double r = s2s_convert(set.s, xyz, 0.98, out);
    EXPECT_GT(r, 0.5);
    EXPECT_EQ(set.built_levels(), 2);
    EXPECT_NEAR(r, lab_difference(set.white, dye_model, nullptr, out, xyz), 1e-9);
}

TEST(SepClusters, LevelSearchFindsTheBlackThatReachesTheColour)
{
    Set set(4, dye_model);
    ASSERT_NE(set.s, nullptr);
    const double dev[4] = {0.1, 0.1, 0.1, 0.0};
    double xyz[3], out[4];
    dye_model(nullptr, dev, xyz);
    const double r = s2s_convert(set.s, xyz, 0.98, out);
    ASSERT_GE(r, 0);
    // Searching the levels finds a darker black than asked for, and the colour closer than
    // the two neighbouring levels alone could.
    EXPECT_LT(out[3], 0.9);
    EXPECT_LT(lab_difference(set.white, dye_model, nullptr, out, xyz), 3.0);
}

TEST(SepClusters, ThreeChannelDestinationMinimisesDirectly)
{
    Set set(3, dye_model3);
    ASSERT_NE(set.s, nullptr);
    EXPECT_EQ(set.s->fixed, -1);
    const double dev[3] = {0.2, 0.7, 0.4};
    double xyz[3], out[4];
    dye_model3(nullptr, dev, xyz);
    const double r = s2s_convert(set.s, xyz, 0.5, out);
    ASSERT_GE(r, 0);
    EXPECT_LT(r, 0.5);
    EXPECT_EQ(out[3], 0);
    // Outside: a saturated blue no three inks reach; the true remaining difference comes back.
    double lab[3] = {20, 60, -120}, far[3];
    sfm_lab_to_xyz(set.white, lab, far);
    const double miss = s2s_convert(set.s, far, 0.5, out);
    EXPECT_GT(miss, 5);
    EXPECT_NEAR(miss, lab_difference(set.white, dye_model3, nullptr, out, far), 1e-9);
    EXPECT_EQ(set.built_levels(), 0);
    EXPECT_EQ(s2s_in_gamut(set.s, xyz), 1);
    EXPECT_EQ(s2s_in_gamut(set.s, far), 0);
}

TEST(SepClusters, InGamutTestAndItsLastHit)
{
    Set set(4, dye_model);
    ASSERT_NE(set.s, nullptr);
    const double dev[4] = {0.5, 0.6, 0.7, 0.9};
    double xyz[3];
    dye_model(nullptr, dev, xyz);
    EXPECT_EQ(s2s_in_gamut(set.s, xyz), 1);
    EXPECT_GE(set.s->last_hit, 0);
    double lab[3] = {50, 120, 0}, far[3];
    sfm_lab_to_xyz(set.white, lab, far);
    EXPECT_EQ(s2s_in_gamut(set.s, far), 0);
    EXPECT_EQ(set.s->last_hit, -1);
}

TEST(SepClusters, NewDestinationWhiteDropsTheLevels)
{
    Set set(4, dye_model);
    ASSERT_NE(set.s, nullptr);
    const double dev[4] = {0.5, 0.5, 0.5, 0.5};
    double xyz[3], out[4];
    dye_model(nullptr, dev, xyz);
    ASSERT_GE(s2s_convert(set.s, xyz, 0.5, out), 0);
    ASSERT_GT(set.built_levels(), 0);
    EXPECT_EQ(s2s_set_destination_white(set.s, set.white), 0);
    EXPECT_EQ(set.built_levels(), 0);
    EXPECT_EQ(set.s->last_hit, -1);
}

TEST(SepClusters, RefusesBadSetUps)
{
    const s2s_sep_desc src = xyz_desc();
    s2s_sep_desc dst = device_desc(4, dye_model);
    EXPECT_EQ(s2s_cl_new(nullptr, &dst, 11, 0), nullptr);
    EXPECT_EQ(s2s_cl_new(&src, &dst, 1, 0), nullptr);
    EXPECT_EQ(s2s_cl_new(&src, &dst, S2S_MAX_GRID + 1, 0), nullptr);
    dst.n = 5;
    EXPECT_EQ(s2s_cl_new(&src, &dst, 11, 0), nullptr);
    dst.n = 4;
    dst.fixed = 4;
    EXPECT_EQ(s2s_cl_new(&src, &dst, 11, 0), nullptr);
    dst.fixed = 3;
    dst.convert = nullptr;
    EXPECT_EQ(s2s_cl_new(&src, &dst, 11, 0), nullptr);
    double out[4];
    const double xyz[3] = {0.5, 0.5, 0.5};
    EXPECT_EQ(s2s_convert(nullptr, xyz, 0.5, out), -1);
    EXPECT_EQ(s2s_in_gamut(nullptr, xyz), 0);
    EXPECT_EQ(s2s_set_search_mode(nullptr, 0), -1);
}

TEST(SepClusters, SearchModesAllReachInGamutColours)
{
    for (int mode : {0, 1, 2}) {
        Set set(4, dye_model);
        ASSERT_NE(set.s, nullptr);
        ASSERT_EQ(s2s_set_search_mode(set.s, mode), 0);
        const double dev[4] = {0.4, 0.7, 0.3, 0.6};
        double xyz[3], out[4];
        dye_model(nullptr, dev, xyz);
        ASSERT_GE(s2s_convert(set.s, xyz, 0.6, out), 0) << mode;
        EXPECT_LT(lab_difference(set.white, dye_model, nullptr, out, xyz), 1.0) << mode;
    }
}

} // namespace

namespace {

// The lookups measure from a target clamped into their colour range; a colour far outside must
// still come back with its true remaining difference, never as reproduced.
TEST(SepClusters, FarOutsideColoursReportTheirTrueDifference)
{
    Set set(4, dye_model);
    ASSERT_NE(set.s, nullptr);
    // Lighter than the paper: clamped to L 100, the lookups would find the paper itself.
    for (const auto &lab :
         std::vector<std::array<double, 3>>{{50, -120, -150}, {90, 100, 100}, {5, 0, 0}, {120, 0, 0}}) {
        double xyz[3], out[4];
        sfm_lab_to_xyz(set.white, lab.data(), xyz);
        const double r = s2s_convert(set.s, xyz, 0.5, out);
        ASSERT_GE(r, 0);
        EXPECT_GT(r, 0.5) << lab[0];
        EXPECT_NEAR(r, lab_difference(set.white, dye_model, nullptr, out, xyz), 1e-9) << lab[0];
    }
}

} // namespace
