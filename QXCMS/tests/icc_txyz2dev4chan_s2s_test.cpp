// The XYZ-to-device method by separation clusters: its three forms, the black held at the map's
// amount, the settings the four-channel method hands over with its extra arrays, the gamut
// mapping of colours outside, and an ICC CMYK process inverted against lcms2's own
// Lab -> CMYK -> Lab round trip.
#include "sep2sep_clust.h"
#include "tprociccdev.h"
#include "txyz2dev4chan.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

namespace {

// One row per ink, holding the share of light the ink takes out of each of three bands at full
// coverage. The number of rows is the number of inks, so appending a row turns the four-ink model
// into a five-ink one.
struct Dye {
    std::vector<std::array<double, 3>> absorb;
};

// Device values run backwards from ink amounts: 1 is no ink and 0 is full ink. Each ink multiplies
// what the inks before it let through, so cyan at 0.6 with absorption 0.92 leaves 1 - 0.4 * 0.92 =
// 0.632 of the first band. The array dev must hold a value for each row of absorb.
int32_t dye_xyz(void *data, const char *, const double *dev, double *xyz, int32_t)
{
    const auto *d = static_cast<const Dye *>(data);
    double t[3] = {1, 1, 1};
    for (size_t c = 0; c < d->absorb.size(); ++c)
        for (int b = 0; b < 3; ++b)
            t[b] *= 1 - (1 - dev[c]) * d->absorb[c][size_t(b)];
    // The rows sum to 96.43, 100 and 82.51, so a device with every value at 1 gives the D50 white
    // as its blank, matching the "D50" passed to the methods under test.
    xyz[0] = 43.61 * t[0] + 38.51 * t[1] + 14.31 * t[2];
    xyz[1] = 22.25 * t[0] + 71.69 * t[1] + 6.06 * t[2];
    xyz[2] = 1.39 * t[0] + 9.71 * t[1] + 71.41 * t[2];
    return 0;
}

// Black takes 0.9 from all three bands alike, so it darkens without tinting. Much of its effect
// can also be had from the other three inks, which is why an inversion needs the black amount
// fixed to have one answer.
Dye cmyk() { return Dye{{{0.92, 0.25, 0.06}, {0.10, 0.90, 0.20}, {0.03, 0.12, 0.88}, {0.9, 0.9, 0.9}}}; }

// A process whose colours come from the dye model.
class DyeProc : public TProc {
public:
    // The cast picks the constructor overload, which a bare nullptr may leave ambiguous.
    DyeProc() : TProc(static_cast<TLibrary *>(nullptr))
    {
        const char *inks[] = {"cyan", "magenta", "yellow", "black"};
        SetInks(4, inks, nullptr);
    }
    Dye dye = cmyk();
};

// The downcast is unchecked, so the process handed in has to be a DyeProc. Observer, geometry,
// mode and channel list play no part in the model.
int32_t dye_proc_xyz(TProc *process, const char *, const TObserver *, const TMeasGeom *, const double *device,
                     double *xyz, int32_t, const std::vector<int32_t> &)
{
    return dye_xyz(&static_cast<DyeProc *>(process)->dye, nullptr, device, xyz, 0);
}

// Adapts the process's own forward conversion to the callback signature; the channel list is
// ignored.
int32_t icc_xyz(TProc *process, const char *, const TObserver *observer, const TMeasGeom *geometry,
                const double *device, double *xyz, int32_t mode, const std::vector<int32_t> &)
{
    return process->DevToXYZ(device, xyz, mode, nullptr, observer, geometry, 0);
}

// Plain Euclidean distance in Lab (the 1976 colour difference).
double lab_de(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(XYZ2DevS2S, HoldsTheBlackAndReachesInGamutColours)
{
    // The method receives a pointer to this object, so it is declared first and outlives the
    // method.
    Dye d = cmyk();
    TXYZ2DevS2SMethod m(nullptr, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    ASSERT_EQ(m.Status(), 0);
    ASSERT_NE(m.Clusters(), nullptr);
    EXPECT_EQ(m.Clusters()->fixed, 3);
    EXPECT_EQ(m.Clusters()->search_mode, 0);
    EXPECT_EQ(m.Clusters()->grid, TXYZ2DevS2SMethod::kDefaultGrid);
    TLabSpace space(m.BlankXYZ());
    for (double k : {1.0, 0.8, 0.5}) {
        TMap map(3, 0, 1, 1, 1.0, 4, 3, 0);
        map.SetBlack(k);
        // The target is printed with the same black that the map holds, so an exact answer exists
        // and a quality of 0 is expected. At k = 0.5 the black lets 1 - 0.5 * 0.9 = 0.55 of each
        // band through.
        const double target[4] = {0.6, 0.4, 0.7, k};
        // Starting q at -1 makes the later check for 0 prove that the call wrote it.
        double xyz[3], dev[4], q = -1, back[3], l1[3], l2[3];
        dye_xyz(&d, nullptr, target, xyz, 0);
        ASSERT_EQ(m.XYZToDevice(map, xyz, dev, &q), 0);
        EXPECT_EQ(q, 0) << k;
        EXPECT_NEAR(dev[3], k, 1.0 / 255) << k;
        m.DeviceToXYZ(dev, back);
        space.XYZToLab(xyz, l1);
        space.XYZToLab(back, l2);
        EXPECT_LT(lab_de(l1, l2), 0.6) << k;
        EXPECT_EQ(m.IsInGamut(xyz), 1);
    }
    // The blank: no ink.
    TMap map(3, 0, 1, 1, 1.0, 4, 3, 0);
    double dev[4], q = -1;
    ASSERT_EQ(m.XYZToDevice(map, m.BlankXYZ(), dev, &q), 0);
    for (double v : dev)
        EXPECT_EQ(v, 1.0);
}

TEST(XYZ2DevS2S, ThirdFormTakesTheCallersLevelsAndFlags)
{
    DyeProc p;
    const std::vector<int32_t> channels = {0, 1, 2, 3};
    // A single list of seven uneven levels, denser near both ends; the clusters must report a grid
    // of 7 instead of the default.
    std::vector<std::vector<double>> levels = {{0, 0.1, 0.25, 0.5, 0.75, 0.9, 1}};
    TXYZ2DevS2SMethod m(nullptr, &p, "D50", nullptr, nullptr, 5, 4, 3, 0, -1, dye_proc_xyz, channels, {0.5}, levels, 1,
                        0);
    ASSERT_EQ(m.Status(), 0);
    EXPECT_EQ(m.Clusters()->grid, 7);
    EXPECT_EQ(m.Clusters()->window, 30);
    EXPECT_EQ(m.Clusters()->rounding, 0);
    EXPECT_EQ(m.Extra(), std::vector<double>{0.5});

    // The four-channel method hands its arrays and flags to the cluster method it makes.
    TXYZ2Dev4Chan four(nullptr, &p, "D50", nullptr, nullptr, 5, 4, 3, 0, 9, dye_proc_xyz, channels, {0.5}, levels, 1,
                       1);
    ASSERT_EQ(four.Status(), 0);
    TMap map(3, 0, 1, 1, 1.0, 4, 3, 0);
    map.SetBlack(0.9);
    const double target[4] = {0.5, 0.6, 0.7, 0.9};
    double xyz[3], dev[4], q = -1;
    dye_proc_xyz(&p, nullptr, nullptr, nullptr, target, xyz, 0, channels);
    ASSERT_EQ(four.XYZToDevice(map, xyz, dev, &q), 0);
    EXPECT_NEAR(dev[3], 0.9, 1.0 / 255);
}

TEST(XYZ2DevS2S, MoreThanFourInksAreInvertedByMinimisation)
{
    Dye d = cmyk();
    // The added ink lands at index 4, so black keeps index 3 and the same fixed-channel argument
    // still fits.
    d.absorb.push_back({0.05, 0.6, 0.95}); // orange
    TXYZ2DevS2SMethod five(nullptr, "D50", nullptr, nullptr, 5, 3, &d, 0, dye_xyz);
    ASSERT_EQ(five.Status(), 0);
    EXPECT_EQ(five.Clusters(), nullptr);
    TMap map(3, 0, 1, 1, 1.0, 5, 3, 0);
    map.SetBlack(0.9);
    const double target[5] = {0.8, 0.5, 0.4, 0.9, 0.7};
    double xyz[3], dev[5], q = -1, back[3], l1[3], l2[3];
    dye_xyz(&d, nullptr, target, xyz, 0);
    ASSERT_EQ(five.XYZToDevice(map, xyz, dev, &q), 0);
    EXPECT_EQ(q, 0);
    // Here the held black must come back exactly, whereas the cluster search is allowed a
    // deviation of 1/255.
    EXPECT_EQ(dev[3], 0.9);
    dye_xyz(&d, nullptr, dev, back, 0);
    TLabSpace space(five.BlankXYZ());
    space.XYZToLab(xyz, l1);
    space.XYZToLab(back, l2);
    EXPECT_LT(lab_de(l1, l2), 0.5);
    EXPECT_EQ(five.IsInGamut(xyz), 1);
}

TEST(XYZ2DevS2S, RefusesWhatItCannotInvert)
{
    // With no rows every device gives the blank, so there is nothing to invert; the refusal has to
    // show in the status after construction.
    Dye none{};
    TXYZ2DevS2SMethod empty(nullptr, "D50", nullptr, nullptr, 0, -1, &none, 0, dye_xyz);
    EXPECT_NE(empty.Status(), 0);
}

TEST(XYZ2DevS2S, ColoursOutsideAreGamutMappedWhenAsked)
{
    Dye d = cmyk();
    TXYZ2DevS2SMethod m(nullptr, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    TLabSpace space(m.BlankXYZ());
    // A strongly saturated purple that these inks cannot reach. The quality value goes negative
    // for such colours, here below -5.
    const double lab[3] = {60, 90, -70};
    double xyz[3];
    space.LabToXYZ(lab, xyz);
    TMap plain(3, 0, 1, 1, 1.0, 4, 3, 0);
    plain.SetBlack(1.0);
    double dev[4], q = 0;
    ASSERT_EQ(m.XYZToDevice(plain, xyz, dev, &q), 0);
    EXPECT_LT(q, -5);
    // Has to be checked before the mapped calls below, since a gamut map is held only once a map
    // has asked for one.
    EXPECT_EQ(m.HeldGamutMap(), nullptr);
    TMap closest(plain);
    closest.SetGamutMapping(2);
    // Mapping mode 2 yields technique 0 and mode 1 yields technique 1. Both calls use the same
    // method object, so the second one also shows that a held map of another technique is
    // replaced.
    double dev2[4], q2 = 0;
    ASSERT_EQ(m.XYZToDevice(closest, xyz, dev2, &q2), 0);
    ASSERT_NE(m.HeldGamutMap(), nullptr);
    EXPECT_EQ(m.HeldGamutMap()->GetTechnique(), 0);
    TMap focus(plain);
    focus.SetGamutMapping(1);
    ASSERT_EQ(m.XYZToDevice(focus, xyz, dev2, &q2), 0);
    EXPECT_EQ(m.HeldGamutMap()->GetTechnique(), 1);
    // q2 now comes from the last call, the one with mode 1.
    EXPECT_GT(q2, q);
}

// Ghostscript's default CMYK profile as an ICC device process: Lab -> CMYK -> Lab through our
// inversion with the black held at the amount the colour was printed with, against lcms2's
// relative-colorimetric Lab -> CMYK -> Lab of the same colours.
TEST(XYZ2DevS2S, IccCmykProcessRoundTripAgainstLcms)
{
    const char *path = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    TProcICCDev proc(nullptr, path, nullptr);
    ASSERT_EQ(proc.GetStatus(), 0);
    const std::vector<int32_t> channels = {0, 1, 2, 3};
    TXYZ2DevS2SMethod m(nullptr, &proc, "D50", nullptr, nullptr, 5, 4, 3, 0, -1, icc_xyz, channels);
    ASSERT_EQ(m.Status(), 0);
    TLabSpace space(m.BlankXYZ());
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(path, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The CMYK doubles of lcms2 are ink percentages from 0 to 100, the reverse of the device
    // values used here. The two scales never mix, as only Lab values are compared.
    cmsHTRANSFORM to_cmyk = cmsCreateTransform(lab, TYPE_Lab_DBL, cmyk, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM to_lab = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_TRUE(to_cmyk && to_lab);
    double ours = 0, theirs = 0, worst = 0;
    int n = 0;
    for (double k : {0.0, 30.0})
        for (double c : {15.0, 60.0})
            for (double mg : {10.0, 70.0})
                for (double y : {30.0, 80.0}) {
                    // Percent ink becomes a device value: 15 percent cyan gives 0.85 and 30
                    // percent black gives 0.7. Two choices for each of four inks make 16 colours.
                    const double dev[4] = {1 - c / 100, 1 - mg / 100, 1 - y / 100, 1 - k / 100};
                    double xyz[3], l0[3], out[4], q = -1, back[3], l1[3];
                    ASSERT_EQ(icc_xyz(&proc, nullptr, nullptr, nullptr, dev, xyz, 0, channels), 0);
                    // This Lab value is the common starting point of both round trips, ours and
                    // that of lcms2.
                    space.XYZToLab(xyz, l0);
                    TMap map(3, 0, 1, 1, 1.0, 4, 3, 0);
                    map.SetBlack(dev[3]);
                    ASSERT_EQ(m.XYZToDevice(map, xyz, out, &q), 0);
                    icc_xyz(&proc, nullptr, nullptr, nullptr, out, back, 0, channels);
                    space.XYZToLab(back, l1);
                    const double e = lab_de(l0, l1);
                    ours += e;
                    worst = std::max(worst, e);
                    double pc[4], pl[3];
                    // The profile's own table chooses the black on this path, while our inversion
                    // is told the amount.
                    cmsDoTransform(to_cmyk, l0, pc, 1);
                    cmsDoTransform(to_lab, pc, pl, 1);
                    theirs += lab_de(l0, pl);
                    ++n;
                }
    cmsDeleteTransform(to_cmyk);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(lab);
    ours /= n;
    theirs /= n;
    EXPECT_LT(ours, 1.0) << "lcms2 " << theirs;
    // The mean error has to beat lcms2 as well as the fixed limit, and the worst single colour is
    // bounded separately so that a good average cannot hide it.
    EXPECT_LT(ours, theirs) << "lcms2 " << theirs;
    EXPECT_LT(worst, 3.0);
}

} // namespace
