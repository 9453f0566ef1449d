// XYZ-to-device method base: blank XYZ, hue outline, black point, gamut-mapper selection.
#include "txyz2devmethod.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A subtractive device: every channel absorbs part of X, Y and Z (device value 1 = no ink).
struct Device {
    std::vector<std::array<double, 3>> absorb;
};

int32_t device_xyz(void *data, const char *, const double *dev, double *xyz, int32_t)
{
    const auto *d = static_cast<const Device *>(data);
    const double white[3] = {96.42, 100, 82.49};
    for (int k = 0; k < 3; ++k) {
        double t = 1;
        for (size_t c = 0; c < d->absorb.size(); ++c)
            t *= 1 - (1 - dev[c]) * d->absorb[c][size_t(k)];
        xyz[k] = white[k] * t;
    }
    return 0;
}

// Inverts a one-channel device by bisection; reports its reach through the quality.
class GreyMethod : public TXYZ2DevMethod {
public:
    GreyMethod(Device *d) : TXYZ2DevMethod(nullptr, "D50", nullptr, nullptr, 1, -1, d, 0, device_xyz) {}
    int32_t XYZToDevice(const TMap &, const double *xyz, double *device, double *quality) override
    {
        double lo = 0, hi = 1;
        for (int i = 0; i < 50; ++i) {
            const double mid = (lo + hi) / 2;
            double x[3];
            DeviceToXYZ(&mid, x);
            (x[1] > xyz[1] ? hi : lo) = mid;
        }
        device[0] = lo;
        double x[3];
        DeviceToXYZ(device, x);
        *quality = -std::fabs(x[1] - xyz[1]);
        return 0;
    }
    int32_t IsInGamut(const double *xyz) override { return xyz[1] <= BlankXYZ()[1] && xyz[1] >= 5 ? 1 : 0; }
};

} // namespace

TEST(XYZ2Dev, BlankOutlineAndBlackPoint)
{
    // Cyan, magenta, yellow, orange and black.
    Device d{{{0.8, 0.3, 0.05}, {0.1, 0.7, 0.2}, {0.02, 0.08, 0.9}, {0.05, 0.35, 0.85}, {0.95, 0.95, 0.95}}};
    TObserver obs(0);
    TXYZ2DevMethod m(nullptr, "D50", &obs, nullptr, 5, 4, &d, 0, device_xyz);
    EXPECT_NEAR(m.BlankXYZ()[1], 100, 1e-12);
    const double white[3] = {96.42, 100, 82.49};
    TLabSpace space(white);
    std::vector<std::array<double, 3>> outline;
    ASSERT_EQ(m.GetHueOutline(outline, space), 0);
    EXPECT_EQ(outline.size(), 4u + 4u * 18u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_LE(outline[(i - 1) * 19][1], outline[i * 19][1]); // primaries in hue order
    double lab[3];
    ASSERT_EQ(m.GetBlackPoint(lab, space), 0);
    // The darkest of all 32 ink combinations by L^2 + a^2 + b^2.
    double best = HUGE_VAL, x[3], l[3];
    for (int combo = 0; combo < 32; ++combo) {
        double dv[5];
        for (int c = 0; c < 5; ++c)
            dv[c] = (combo >> c) & 1 ? 0 : 1;
        m.DeviceToXYZ(dv, x);
        space.XYZToLab(x, l);
        best = std::min(best, l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    }
    EXPECT_NEAR(lab[0] * lab[0] + lab[1] * lab[1] + lab[2] * lab[2], best, 1e-9);
    // Warm primaries only (yellow, orange and a red): they do not surround the axis.
    Device warm{{{0.02, 0.08, 0.9}, {0.05, 0.35, 0.85}, {0.05, 0.6, 0.6}}};
    TXYZ2DevMethod w(nullptr, "D50", &obs, nullptr, 3, -1, &warm, 0, device_xyz);
    outline.clear();
    EXPECT_EQ(w.GetHueOutline(outline, space), -1);
    EXPECT_TRUE(outline.empty());
    // A method overriding neither conversion answers -1 instead of recursing.
    TMap map(0, 0, 1, 0, 0, 5, 0, 0);
    double dev[5], q = 0;
    EXPECT_EQ(m.XYZToDevice(map, x, dev, &q), -1);
}

TEST(XYZ2Dev, GamutMappingFallsBackToTheClosestColour)
{
    Device d{{{0.9, 0.9, 0.9}}};
    GreyMethod m(&d);
    const double dark[3] = {1, 1, 1}; // below the reachable Y of 10
    double dev = -1, q = 0;
    TMap focus(0, 0, 0, 0, 0, 1, 0, 1);
    // Moving towards the axis does not help a colour that is too dark: closest colour instead.
    EXPECT_EQ(m.GamutMap(focus, dark, &dev, &q), 1);
    EXPECT_NEAR(dev, 0, 1e-9);
    TMap closest(0, 0, 0, 0, 0, 1, 0, 0);
    const double mid[3] = {45, 50, 40};
    EXPECT_EQ(m.GamutMap(closest, mid, &dev, &q), 0);
    double x[3];
    m.DeviceToXYZ(&dev, x);
    EXPECT_NEAR(x[1], 50, 1e-6);
}

#include "txyz2dev4chan.h"

TEST(XYZ2Dev, FourChannelInversionFindsReachableColours)
{
    // Cyan, magenta, yellow and black.
    Device d{{{0.8, 0.3, 0.05}, {0.1, 0.7, 0.2}, {0.02, 0.08, 0.9}, {0.9, 0.9, 0.9}}};
    TObserver obs(0);
    TClgGrid grid;
    grid.Lstep = grid.astep = grid.bstep = 0.5;
    TXYZ2Dev4Chan m(nullptr, "D50", &obs, nullptr, 4, 3, &d, 0, device_xyz, 9, grid);
    ASSERT_EQ(m.Status(), 0);
    ASSERT_EQ(m.Lookup()->Status(), 0);
    EXPECT_EQ(m.Lookup()->LookupChannels(), (std::vector<int32_t>{0, 1, 2}));
    TLabSpace space(m.BlankXYZ());
    // The blank gives no ink.
    TMap map(0, 0, 1, 0, 0, 4, 0, 0);
    map.SetBlack(1.0);
    double dev[4], q = -9;
    ASSERT_EQ(m.XYZToDevice(map, m.BlankXYZ(), dev, &q), 0);
    EXPECT_EQ(dev[0], 1);
    EXPECT_EQ(q, 0);
    // Reachable colours come back within a fraction of a unit.
    for (const auto &t : std::vector<std::array<double, 4>>{{0.6, 0.5, 0.7, 1}, {0.3, 0.9, 0.4, 1}, {0.8, 0.8, 0.2, 1}}) {
        double xyz[3], back[3], lab1[3], lab2[3];
        m.DeviceToXYZ(t.data(), xyz);
        ASSERT_EQ(m.XYZToDevice(map, xyz, dev, &q), 0);
        m.DeviceToXYZ(dev, back);
        space.XYZToLab(xyz, lab1);
        space.XYZToLab(back, lab2);
        EXPECT_LT(std::sqrt(DeltaESquared(lab1, lab2, 0)), 1.0);
        EXPECT_EQ(dev[3], 1.0); // black fixed
        EXPECT_TRUE(m.IsInGamut(xyz));
        // The minimising method reaches it too.
        TMap s2s(0, 0, 1, 1, 0, 4, 0, 0);
        s2s.SetBlack(1.0);
        ASSERT_EQ(m.XYZToDevice(s2s, xyz, dev, &q), 0);
        m.DeviceToXYZ(dev, back);
        space.XYZToLab(back, lab2);
        EXPECT_LT(std::sqrt(DeltaESquared(lab1, lab2, 0)), 0.5);
    }
    // A colour far outside: negative quality, device values still in range.
    const double lab_far[3] = {50, 120, 90};
    double far_xyz[3];
    space.LabToXYZ(lab_far, far_xyz);
    EXPECT_FALSE(m.IsInGamut(far_xyz));
    ASSERT_EQ(m.XYZToDevice(map, far_xyz, dev, &q), 0);
    EXPECT_LT(q, -0.1);
    for (double v : dev) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1);
    }
    double black_lab[3];
    ASSERT_EQ(m.Lookup()->GetBlackPoint(black_lab, space), 0);
    const double cmy[4] = {0, 0, 0, 1};
    double cx[3], cl[3];
    m.DeviceToXYZ(cmy, cx);
    space.XYZToLab(cx, cl);
    EXPECT_LE(black_lab[0] * black_lab[0] + black_lab[1] * black_lab[1] + black_lab[2] * black_lab[2],
              cl[0] * cl[0] + cl[1] * cl[1] + cl[2] * cl[2] + 1e-9);
}
