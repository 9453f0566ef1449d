// Spectra: resampling, packed forms (also the ones found by fuzzing), densities.
#include "tcolorimetry.h"
#include "tspectrum.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Put16(std::vector<uint8_t> &out, int v)
{
    out.push_back(uint8_t(v & 0xff));
    out.push_back(uint8_t((v >> 8) & 0xff));
}

int Get16s(const uint8_t *p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// A packed sampled spectrum: kind 1, the wavelengths, then the exponent and the mantissas.
std::vector<uint8_t> PackedSampled(const std::vector<int> &wavelengths, int exponent, const std::vector<int> &mantissas)
{
    std::vector<uint8_t> out;
    Put16(out, 1);
    Put16(out, int(wavelengths.size()));
    for (int w : wavelengths)
        Put16(out, w);
    Put16(out, exponent);
    for (int m : mantissas)
        Put16(out, m);
    return out;
}

std::vector<uint8_t> Pack(const TSpectrum &s)
{
    TSpectrum copy(s);
    int32_t size = 0;
    const uint8_t *p = copy.GetBinary(&size);
    return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

} // namespace

TEST(Spectrum, ResamplingHoldsEndValues)
{
    const double wl1[] = {550}, v1[] = {0.4};
    TSpectrum flat(1, wl1, v1);
    for (int i = 0; i < 36; ++i)
        EXPECT_DOUBLE_EQ(flat.GetValues()[i], 0.4);
    std::vector<double> wl, v;
    for (int nm = 400; nm <= 700; nm += 20) {
        wl.push_back(nm);
        v.push_back(nm / 1000.0);
    }
    TSpectrum s(int32_t(wl.size()), wl.data(), v.data());
    EXPECT_EQ(s.Status(), 0);
    EXPECT_DOUBLE_EQ(s.GetValues()[0], 0.4);
    EXPECT_DOUBLE_EQ(s.GetValues()[1], 0.4);
    EXPECT_NEAR(s.GetValues()[3], 0.41, 1e-12);
    EXPECT_DOUBLE_EQ(s.GetValues()[35], 0.7);
    double out[3];
    EXPECT_EQ(s.Resample(380, 730, 3, out), 0);
    EXPECT_NEAR(out[1], 0.555, 1e-12);
    EXPECT_EQ(TSpectrum(0, wl.data(), v.data()).Status(), 2);
    EXPECT_EQ(TSpectrum(1025, wl.data(), v.data()).Status(), 2);
    EXPECT_EQ(TSpectrum("0").Status(), 2);
    TSpectrum text("3, 400/500 600\n 0.1 0.2,0.3");
    EXPECT_EQ(text.Status(), 0);
    EXPECT_NEAR(text.GetValues()[12], 0.2, 1e-12);
}

// Samples in any order, irregularly spaced, with a wavelength given twice (the first counts)
// and grid points on, between and outside them: every grid value is the straight line between
// the neighbouring samples, the end samples held beyond them.
TEST(Spectrum, ResamplingInterpolatesBetweenTheNeighbouringSamples)
{
    const std::vector<double> wl = {700, 395, 420, 600, 421.5, 555, 420, 380.5, 640, 503};
    const std::vector<double> v = {0.9, 0.2, 0.35, 0.7, 0.05, 0.45, 0.99, 0.6, 0.8, 0.3};
    std::map<double, double> points;
    for (size_t i = 0; i < wl.size(); ++i)
        points.emplace(wl[i], v[i]); // keeps the first of a wavelength
    TSpectrum s(int32_t(wl.size()), wl.data(), v.data());
    ASSERT_EQ(s.Status(), 0);
    for (int i = 0; i < 36; ++i) {
        const double x = 380.0 + 10.0 * i;
        double expected;
        const auto above = points.lower_bound(x);
        if (above == points.begin())
            expected = above->second;
        else if (above == points.end())
            expected = points.rbegin()->second;
        else {
            const auto below = std::prev(above);
            expected =
                below->second + (above->second - below->second) * (x - below->first) / (above->first - below->first);
        }
        EXPECT_DOUBLE_EQ(s.GetValues()[i], expected) << x << " nm";
    }
}

// The grid values of samples at rising wavelengths (as files give them: from 380 or 360 nm
// in 10 nm steps, irregular, one sample, past 1000 nm, on 0 and 1000 nm) and of unordered
// ones with a repeated wavelength, bit for bit: the straight line between the neighbouring
// points, the points being the samples (the first of a wavelength) and the end values at 0
// and 1000 nm.
TEST(Spectrum, GridFromSamplesIsTheLineBetweenTheNeighbouringPoints)
{
    auto regular = [](double start, int n) {
        std::vector<double> wl;
        for (int i = 0; i < n; ++i)
            wl.push_back(start + 10.0 * i);
        return wl;
    };
    const std::vector<std::vector<double>> cases = {
        regular(380, 36),      regular(360, 40),  regular(400, 5),
        regular(380, 1),       regular(380, 101), regular(380, 1024),
        {0, 380, 555.5, 1000}, {-50, 300, 1200},  {700, 395, 420, 600, 421.5, 420, 380.5},
    };
    for (const std::vector<double> &wl : cases) {
        std::vector<double> v;
        for (size_t i = 0; i < wl.size(); ++i)
            v.push_back(0.05 + 0.9 * std::fabs(std::sin(0.37 * double(i) + 0.1)));
        std::map<double, double> points;
        for (size_t i = 0; i < wl.size(); ++i)
            points.emplace(wl[i], v[i]); // keeps the first of a wavelength
        points.emplace(0.0, points.begin()->second);
        points.emplace(1000.0, std::prev(points.end())->second);
        double grid[kSpectrumGridCount];
        ASSERT_TRUE(TSpectrum::GridFromSamples(int32_t(wl.size()), wl.data(), v.data(), grid));
        for (int i = 0; i < kSpectrumGridCount; ++i) {
            const double x = kSpectrumGridStart + kSpectrumGridStep * i;
            auto above = points.lower_bound(x);
            if (above == points.begin())
                ++above;
            if (above == points.end())
                --above;
            const auto below = std::prev(above);
            const double expected =
                below->second + (above->second - below->second) * (x - below->first) / (above->first - below->first);
            EXPECT_EQ(std::memcmp(&grid[i], &expected, sizeof expected), 0)
                << wl.size() << " samples from " << wl[0] << " nm, at " << x << " nm";
        }
    }
}

TEST(Spectrum, PackedFormsRoundTripAndAreBounded)
{
    std::vector<double> vals = {0.5, 0.25};
    std::vector<uint8_t> packed;
    PackValues(vals.data(), 2, packed);
    ASSERT_EQ(packed.size(), 6u);
    EXPECT_EQ(int16_t(packed[0] | packed[1] << 8), 0);
    EXPECT_EQ(packed[2] | packed[3] << 8, 32767);
    EXPECT_EQ(packed[4] | packed[5] << 8, 16383);
    packed.clear();
    std::vector<double> zeros(3, 0.0);
    PackValues(zeros.data(), 3, packed);
    EXPECT_EQ(int16_t(packed[0] | packed[1] << 8), -127);

    const double wl[] = {400, 500, 600, 700}, v[] = {0.1, 0.9, 0.5, 0.3};
    TSpectrum s(4, wl, v);
    int32_t size = 0;
    const uint8_t *p = s.GetBinary(&size);
    EXPECT_EQ(size, 4 * 4 + 6);
    std::vector<uint8_t> copy(p, p + size);
    const uint8_t *after = nullptr;
    TSpectrum r(copy.data(), copy.data() + copy.size(), &after);
    EXPECT_EQ(r.Status(), 0);
    EXPECT_EQ(after, copy.data() + copy.size());
    for (int i = 0; i < 36; ++i)
        EXPECT_NEAR(r.GetValues()[i], s.GetValues()[i], 2e-5);
    // A packed spectrum cut short, or announcing 1025 samples, is refused.
    for (size_t cut = 0; cut < copy.size(); ++cut)
        EXPECT_EQ(TSpectrum(copy.data(), copy.data() + cut, &after).Status(), 3) << cut;
    std::vector<uint8_t> big = {1, 0, 0x01, 0x04};
    EXPECT_EQ(TSpectrum(big.data(), big.data() + big.size(), &after).Status(), 3);
    // Values only, against a reference of the same kind and wavelengths.
    const uint8_t *pv = s.GetBinaryValues(&s, &size);
    EXPECT_EQ(size, 2 * 4 + 2);
    std::vector<uint8_t> vcopy(pv, pv + size);
    TSpectrum rv(&s, vcopy.data(), vcopy.data() + vcopy.size(), &after);
    EXPECT_EQ(rv.Status(), 0);
    TSpectrum grid(s.GetValues());
    EXPECT_EQ(grid.GetBinaryValues(&s, &size), nullptr);
    EXPECT_EQ(grid.Status(), 5);
}

TEST(Spectrum, DensitiesOfFlatGrey)
{
    std::vector<double> g(36, 0.1);
    TSpectrum s(g.data());
    double d[4];
    int32_t dom = -1;
    for (int st = 0; st < 4; ++st) {
        ASSERT_EQ(SpectrumDensity(&s, st, d, &dom), 0);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(d[c], 1.0, 3e-5) << st << " " << c;
        EXPECT_EQ(dom, 3);
    }
    SpectrumDensity(&s, 1, d, &dom);
    EXPECT_NEAR(d[2], 1.0000243, 1e-6);
    // A cyan-like spectrum: red absorbed.
    for (int i = 0; i < 36; ++i)
        g[size_t(i)] = 380 + 10 * i >= 580 ? 0.05 : 0.8;
    TSpectrum cyan(g.data());
    SpectrumDensity(&cyan, 0, d, &dom);
    EXPECT_EQ(dom, 0);
}

TEST(Spectrum, PackedSpectrumWithOverflowingExponentPacksFinitely)
{
    // Exponent 1542: the values read are infinite (or NaN for a zero mantissa).
    const std::vector<uint8_t> bytes = PackedSampled({380, 500, 730}, 1542, {0x0606, 0, 2});
    const uint8_t *after = nullptr;
    TSpectrum s(bytes.data(), bytes.data() + bytes.size(), &after);
    ASSERT_EQ(s.Status(), 0);
    const std::vector<uint8_t> packed = Pack(s);
    ASSERT_EQ(packed.size(), bytes.size());
    EXPECT_EQ(Get16s(packed.data() + 10), 1023); // the largest exponent of a finite scale
    TSpectrum back(packed.data(), packed.data() + packed.size(), &after);
    ASSERT_EQ(back.Status(), 0);
    for (double v : back.SampleValues())
        EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_EQ(back.SampleValues()[0], std::ldexp(1.0, 1023)); // infinity: the largest value
    EXPECT_EQ(back.SampleValues()[1], 0.0);                   // NaN: no value

    // Values too large for the product v * 65535 keep their magnitude; from 2^1023 on (beyond
    // the largest finite scale) they become 2^1023.
    const double wl[] = {380, 500, 730}, big[] = {5e307, 1e308, 1.7e308};
    const std::vector<uint8_t> large = Pack(TSpectrum(3, wl, big));
    TSpectrum large_back(large.data(), large.data() + large.size(), &after);
    ASSERT_EQ(large_back.Status(), 0);
    EXPECT_NEAR(large_back.SampleValues()[0] / 5e307, 1.0, 1e-4);
    EXPECT_EQ(large_back.SampleValues()[1], std::ldexp(1.0, 1023));
    EXPECT_EQ(large_back.SampleValues()[2], std::ldexp(1.0, 1023));
}

TEST(Spectrum, ReadPackedSpectrumPacksToTheSameBytes)
{
    // Mantissas from 32768 up, so that the exponent chosen on writing is the one read.
    std::vector<int> wavelengths, mantissas;
    for (int i = 0; i < kSpectrumMaxSamples; ++i) {
        wavelengths.push_back(300 + i);
        mantissas.push_back(i == 0 ? 65534 : 32768 + i * 32);
    }
    for (int exponent : {-127, -20, -1, 0, 1, 7, 300}) {
        const std::vector<uint8_t> bytes = PackedSampled(wavelengths, exponent, mantissas);
        const uint8_t *after = nullptr;
        TSpectrum s(bytes.data(), bytes.data() + bytes.size(), &after);
        ASSERT_EQ(s.Status(), 0) << exponent;
        EXPECT_EQ(Pack(s), bytes) << exponent;
    }
}
