// Colorimetry: difference formulas (CIEDE2000 against the reference pairs of Sharma et al.),
// Lab spaces, spectra to XYZ against the CIE tables shipped by colord, white conversions.
#include "tcolorimetry.h"
#include "tspectrum.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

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

// Spectral data of a CGATS-like colord file: start wavelength (nm, 5 nm steps) and rows.
struct Cgats {
    // Stays 0 when the file has no SPECTRAL_START_NM line, and at() would then count its indices
    // from 0 nm.
    double start = 0;
    std::vector<std::vector<double>> rows;
    // Turns a wavelength into a column: with start 360, 550 nm is (550 - 360) / 5 = 38.
    // Wavelengths outside the row give 0, so they add nothing to an integral. Callers keep to the
    // 5 nm raster; rounding merely absorbs floating-point error.
    double at(int row, double nm) const
    {
        const double i = (nm - start) / 5;
        if (i < 0 || i >= double(rows[size_t(row)].size()))
            return 0;
        return rows[size_t(row)][size_t(std::lround(i))];
    }
};

// Collects the numeric rows between BEGIN_DATA and END_DATA. A file that cannot be opened gives no
// rows and no error, so the tests look for the colord data before they index rows[0].
Cgats read_cgats(const std::string &path)
{
    std::ifstream in(path);
    Cgats c;
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        // The keyword has 17 characters and one separator follows, so the number starts at
        // position 18.
        if (line.rfind("SPECTRAL_START_NM", 0) == 0)
            c.start = std::stod(line.substr(18));
        else if (line == "BEGIN_DATA")
            data = true;
        else if (line == "END_DATA")
            data = false;
        else if (data) {
            std::istringstream ss(line);
            std::vector<double> row;
            double v;
            while (ss >> v)
                row.push_back(v);
            c.rows.push_back(row);
        }
    }
    return c;
}

// Builds an illuminant from the first data row, cut to 380..780 nm, the range over which the
// reference integral below also runs.
std::unique_ptr<TIlluminant> illuminant_from_colord(const char *file, const char *name)
{
    Cgats c = read_cgats(std::string("/usr/share/colord/illuminant/") + file);
    std::vector<double> wl, v;
    for (size_t i = 0; i < c.rows[0].size(); ++i) {
        const double nm = c.start + 5.0 * double(i);
        if (nm < 380 || nm > 780)
            continue;
        wl.push_back(nm);
        v.push_back(c.rows[0][i]);
    }
    // This spectrum is gone when the function returns, so the result relies on TIlluminant not
    // holding on to the pointer.
    TSpectrum s(int32_t(wl.size()), wl.data(), v.data());
    return std::make_unique<TIlluminant>(&s, name);
}

} // namespace

TEST(Colorimetry, Ciede2000MatchesSharmaReferencePairs)
{
    std::ifstream in("/usr/lib/python3/dist-packages/skimage/color/tests/ciede2000_test_data.txt");
    if (!in)
        GTEST_SKIP() << "python3-skimage reference data not installed";
    std::string line;
    int pairs = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ss(line);
        std::vector<double> f;
        double v;
        while (ss >> v)
            f.push_back(v);
        // Column 0 is the pair number, 2 to 4 the first Lab colour, 15 the expected difference and
        // 17 to 19 the second colour. A row of another length would shift these positions, so the
        // test stops there.
        ASSERT_EQ(f.size(), 23u) << line;
        const double lab1[3] = {f[2], f[3], f[4]}, lab2[3] = {f[17], f[18], f[19]};
        // DeltaESquared returns the square, while the reference column holds the difference
        // itself.
        const double de = std::sqrt(DeltaESquared(lab1, lab2, 2));
        EXPECT_NEAR(de, f[15], 1e-4) << "pair " << f[0];
        ++pairs;
    }
    // Without this count an empty or shortened data file would pass, since the loop would simply
    // check fewer pairs.
    EXPECT_EQ(pairs, 34);
}

TEST(Colorimetry, DifferenceFormulasBasics)
{
    const double a[3] = {50, 20, -10}, b[3] = {55, 25, -5};
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(DeltaESquared(a, a, f), 0.0) << f;
    // The three components differ by 5 each: 25 + 25 + 25 = 75.
    EXPECT_DOUBLE_EQ(DeltaESquared(a, b, 0), 75.0);
    // Formulas are numbered 0 to 4. An unknown number gives -1, which no square can be.
    EXPECT_EQ(DeltaESquared(a, b, 5), -1);
    const double white[3] = {96.42, 100, 82.51};
    TLabSpace s(white);
    const double x1[3] = {20, 30, 40}, x2[3] = {22, 30, 38};
    // The error value passes through Distance unchanged; taking its square root would give NaN.
    EXPECT_EQ(s.Distance(x1, x2, 5), -1);
    // CIE94 and CMC treat the second colour as the reference.
    const double c[3] = {50, 60, 10}, d[3] = {50, 40, 5};
    EXPECT_NE(DeltaESquared(c, d, 1), DeltaESquared(d, c, 1));
    EXPECT_NE(DeltaESquared(c, d, 3), DeltaESquared(d, c, 3));
    // CMC(2:1) halves the lightness term.
    const double e[3] = {60, 0, 0}, g[3] = {50, 0, 0};
    // Both colours are neutral, so just the lightness term of 10 remains. Halving it in formula 4
    // quarters the square, hence the factor 4.
    EXPECT_NEAR(DeltaESquared(e, g, 3), 4 * DeltaESquared(e, g, 4), 1e-9);
    EXPECT_EQ(DistanceFormulaIndex("delta e 2000"), 2);
    // An unknown name gives 0, which is also the number of the first formula, so a caller cannot
    // tell the two cases apart by the result.
    EXPECT_EQ(DistanceFormulaIndex("nonsense"), 0);
}

TEST(Colorimetry, LabSpaceConversions)
{
    const double white[3] = {96.42, 100, 82.51};
    TLabSpace s(white);
    double lab[3];
    s.XYZToLab(white, lab);
    EXPECT_NEAR(lab[0], 100, 1e-9);
    EXPECT_NEAR(lab[1], 0, 1e-9);
    EXPECT_NEAR(lab[2], 0, 1e-9);
    const double black[3] = {0, 0, 0};
    s.XYZToLab(black, lab);
    // Black falls on the linear dark segment, where rounded constants can leave a tiny offset; the
    // bound is wider than for the white.
    EXPECT_NEAR(lab[0], 0, 1e-4);
    const double x[3] = {30, 20, 10};
    double back[3];
    s.XYZToLab(x, lab);
    s.LabToXYZ(lab, back);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], x[i], 1e-9);
    double lhc[3], lab2[3];
    // One angle per quadrant. The hue must come back in 0 to 2 pi: 5.5 has to stay 5.5 and not
    // turn into -0.78, as a bare atan2 would give.
    for (double h : {0.3, 2.0, 3.5, 5.5}) {
        const double in[3] = {50, 40 * std::cos(h), 40 * std::sin(h)};
        LabToLhC(in, lhc);
        EXPECT_NEAR(lhc[1], h, 1e-12);
        LhCToLab(lhc, lab2);
        EXPECT_NEAR(lab2[1], in[1], 1e-9);
        EXPECT_NEAR(lab2[2], in[2], 1e-9);
    }
    // The capture has to exist before the faulty space is constructed, because the message is
    // raised in the constructor.
    qxtest::ErrorCapture cap;
    const double bad[3] = {-1, 100, 80};
    TLabSpace b(bad);
    EXPECT_EQ(b.Status(), 2);
    EXPECT_EQ(b.White()[0], 0);
    EXPECT_TRUE(cap.saw("Invalid XYZref values"));
    EXPECT_DOUBLE_EQ(IntPower(2, -2), 0.25);
}

// LCh with the hue in radians to XYZ, against lcms2's LCh (hue in degrees) to Lab to XYZ on
// the same white (the two differ in the last digits of the constants of the dark segment).
TEST(Colorimetry, LChToXYZAgreesWithLcms)
{
    const double white[3] = {96.42, 100, 82.49};
    TLabSpace s(white);
    // lcms2 works with Y = 1 for the white, so the white is divided by 100 here and its results
    // are multiplied by 100 below.
    const cmsCIEXYZ lcms_white = {white[0] / 100, white[1] / 100, white[2] / 100};
    const double cases[][3] = {{50, 0.3, 40}, {75, 2.0, 20}, {20, 3.5, 60}, {95, 5.5, 5}, {0, 1.0, 0}, {100, 0, 0}};
    for (const auto &c : cases) {
        double xyz[3];
        ASSERT_EQ(s.LChToXYZ(c, xyz), 0);
        // The order differs as well as the unit: here a colour is L, hue, chroma, in lcms2 L,
        // chroma, hue. The first case becomes {50, 40, 17.19}.
        const cmsCIELCh lch = {c[0], c[2], c[1] * 180 / M_PI};
        cmsCIELab lab;
        cmsCIEXYZ peer;
        cmsLCh2Lab(&lab, &lch);
        cmsLab2XYZ(&lcms_white, &peer, &lab);
        EXPECT_NEAR(xyz[0], 100 * peer.X, 1e-5) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_NEAR(xyz[1], 100 * peer.Y, 1e-5);
        EXPECT_NEAR(xyz[2], 100 * peer.Z, 1e-5);
    }
}

// XYZ of reflectance spectra under D50/2 degree and D65/10 degree, against a 5 nm integration
// of the CIE tables shipped by colord (360..830 nm for the observers).
TEST(Colorimetry, SpectraToXYZAgreeWithCieTables)
{
    const std::string cmf_dir = "/usr/share/colord/cmf/";
    std::ifstream probe(cmf_dir + "CIE1931-2deg-XYZ.cmf");
    if (!probe)
        GTEST_SKIP() << "colord-data not installed";
    struct Case {
        const char *cmf, *ill, *name;
        int kind;
        double wx, wz; // published whites
    };
    const Case cases[] = {{"CIE1931-2deg-XYZ.cmf", "CIE-D50.sp", "D50", 0, 96.42, 82.51},
                          {"CIE1964-10deg-XYZ.cmf", "CIE-D65.sp", "D65", 1, 94.81, 107.32}};
    for (const Case &c : cases) {
        Cgats cmf = read_cgats(cmf_dir + c.cmf);
        Cgats illum = read_cgats(std::string("/usr/share/colord/illuminant/") + c.ill);
        auto ill = illuminant_from_colord(c.ill, c.name);
        TObserver obs(c.kind);
        // The 36 samples stand for 380 to 730 nm in steps of 10 nm.
        TColorimetry col(ill.get(), obs, 36);
        ASSERT_EQ(col.Status(), 0);
        double white[3];
        col.GetWhitePoint(white);
        EXPECT_NEAR(white[0], c.wx, 0.1) << c.name;
        EXPECT_NEAR(white[1], 100, 1e-9);
        EXPECT_NEAR(white[2], c.wz, 0.25) << c.name;
        double kelvin = 0;
        if (c.kind == 0) { // correlated colour temperatures are defined on 2 degree whites
            ASSERT_EQ(ColourTemperature(white, &kelvin), 0);
            EXPECT_NEAR(kelvin, 5003, 10);
        }
        // Smooth reflectances: a ramp, a bump and a blue-ish dip.
        auto refl = [](int which, double nm) {
            switch (which) {
            case 0:
                // Rises from 0.05 at 380 nm to 0.95 at 730 nm.
                return 0.05 + 0.9 * (nm - 380) / 350;
            case 1:
                return 0.1 + 0.7 * std::exp(-std::pow((nm - 540) / 40, 2));
            default:
                return 0.8 - 0.6 * std::exp(-std::pow((nm - 610) / 60, 2));
            }
        };
        for (int w = 0; w < 3; ++w) {
            double ref[3] = {0, 0, 0}, norm = 0;
            for (double nm = 380; nm <= 780; nm += 5) {
                // Reflectance is held at its 730 nm value from there on, because the 36 samples
                // end at 730. Unheld, the ramp would reach 0.05 + 0.9 * 400 / 350 = 1.08 at 780
                // nm.
                const double e = illum.at(0, nm), r = refl(w, std::min(nm, 730.0));
                for (int k = 0; k < 3; ++k)
                    ref[k] += e * r * cmf.at(k, nm);
                // The sum of illuminant times y is the Y of a perfect reflector; dividing by it
                // puts the reference on the scale Y = 100.
                norm += e * cmf.at(1, nm);
            }
            std::vector<double> grid(36);
            for (int i = 0; i < 36; ++i)
                grid[size_t(i)] = refl(w, 380 + 10 * i);
            TSpectrum s(grid.data());
            double xyz[3];
            ASSERT_EQ(col.SpectrumToXYZ(&s, xyz, 36), 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(xyz[k], ref[k] * 100 / norm, 0.35) << c.name << " refl " << w << " ch " << k;
        }
    }
}

// The weights of any number of samples integrate the same illuminant and observer: a perfect
// reflector gives the white exactly, and a smooth reflectance sampled coarsely gives nearly
// the XYZ of the full 36 samples.
TEST(Colorimetry, WeightsOfAnySampleCountShareOneWhite)
{
    const double wl[] = {380, 480, 580, 680, 780}, e[] = {50, 110, 100, 90, 80};
    TSpectrum spd(5, wl, e);
    TIlluminant ill(&spd, "test daylight");
    auto ramp = [](double nm) { return 0.1 + 0.8 * (nm - 380) / 350; };
    double reference[3] = {};
    // 36 has to come first: that pass fills the reference the other counts are compared with.
    for (int32_t n : {36, 15, 8, 2}) {
        TColorimetry c(&ill, TObserver(0), n);
        ASSERT_EQ(c.Status(), 0) << n;
        double white[3], ones_xyz[3], xyz[3];
        ASSERT_EQ(c.GetWhitePoint(white), 0);
        const std::vector<double> ones(static_cast<size_t>(n), 1.0);
        ASSERT_EQ(c.ValuesToXYZ(ones.data(), ones_xyz, n), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ones_xyz[k], white[k], 1e-9) << n;
        EXPECT_NEAR(white[1], 100, 1e-9) << n;
        std::vector<double> samples(static_cast<size_t>(n));
        // Samples always span 380 to 730 nm, so the step depends on the count: 10 nm for 36, 25 nm
        // for 15, 50 nm for 8 and 350 nm for 2.
        for (int32_t i = 0; i < n; ++i)
            samples[size_t(i)] = ramp(380 + i * 350.0 / (n - 1));
        ASSERT_EQ(c.ValuesToXYZ(samples.data(), xyz, n), 0);
        if (n == 36)
            std::copy(xyz, xyz + 3, reference);
        for (int k = 0; k < 3; ++k) // a straight line is interpolated exactly from any samples
            EXPECT_NEAR(xyz[k], reference[k], 1e-9) << n << " ch " << k;
    }
}

TEST(Colorimetry, BuiltinFluorescentTablesAndFitting)
{
    const double wl[] = {380, 730}, v[] = {1, 1};
    TSpectrum flat(2, wl, v);
    // The spectrum is flat, yet the white expected below is far from that of a flat one: the name
    // selects the built-in table and the values passed do not matter. Both observers get the same
    // white from it.
    TIlluminant f11(&flat, "cie illuminant f11");
    for (int kind : {0, 1}) {
        TColorimetry c(&f11, TObserver(kind), 36);
        ASSERT_EQ(c.BuiltinTable(), 2);
        double w[3];
        c.GetWhitePoint(w);
        EXPECT_NEAR(w[0], 100.959, 1e-3);
        EXPECT_NEAR(w[1], 100, 1e-9);
        EXPECT_NEAR(w[2], 64.351, 1e-3);
    }
    TIlluminant e(&flat, "E");
    TColorimetry c(&e, TObserver(0), 36);
    std::vector<double> ones(36, 1.0);
    double xyz[3];
    c.ValuesToXYZ(ones.data(), xyz, 36);
    EXPECT_NEAR(xyz[1], 100, 1e-9);
    // The number of values must equal the count the object was built for; 35 instead of 36 is
    // refused with 2.
    EXPECT_EQ(c.ValuesToXYZ(ones.data(), xyz, 35), 2);
    // Sample counts from 2 to 36 are usable; these two lines step just outside.
    EXPECT_EQ(TColorimetry(&e, TObserver(0), 1).Status(), 2);
    EXPECT_EQ(TColorimetry(&e, TObserver(0), 37).Status(), 2);
    // Fit a grey: the result matches closely and stays within the default bounds.
    double white[3];
    c.GetWhitePoint(white);
    const double grey[3] = {white[0] * 0.2, white[1] * 0.2, white[2] * 0.2};
    std::vector<double> start(36, 0.5), out(36);
    // The return value is the remaining colour difference to the target, a neutral of Y = 20, and
    // the fitted samples go to out.
    const double de = c.FitSpectrum(grey, nullptr, nullptr, nullptr, start.data(), 0, out.data());
    EXPECT_LT(de, 0.5);
    for (double x : out) {
        EXPECT_GE(x, 0.00001);
        EXPECT_LE(x, 0.99999);
    }
}

TEST(Colorimetry, WhiteConversionsAndBatch)
{
    const double d50[3] = {96.42, 100, 82.49}, d65[3] = {95.047, 100, 108.883};
    double xyz[3] = {96.42, 100, 82.49};
    // The colour converted is the source white itself, so it must land on the target white.
    EXPECT_EQ(ConvertXYZWhite(d50, d65, xyz), 0);
    EXPECT_NEAR(xyz[0], 95.047, 1e-9);
    EXPECT_NEAR(xyz[2], 108.883, 1e-9);
    TLabSpace s(d50);
    const double lab[3] = {50, 10, -10};
    double out[3];
    AdaptLab(s, lab, out, d50); // same white: unchanged
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], lab[i], 1e-9);
    // Colours lie one after another as triples. The second is the white, so its L of 100 appears
    // at index 3.
    const double batch_in[6] = {20, 30, 40, 96.42, 100, 82.49};
    double batch_out[6], single[3];
    s.XYZToLabBatch(batch_in, batch_out, 2);
    s.XYZToLab(batch_in, single);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(batch_out[i], single[i], 1e-3); // single precision
    EXPECT_NEAR(batch_out[3], 100, 1e-3);
    double d[4];
    int32_t dom = -1;
    const double cyanish[3] = {20, 40, 70};
    ASSERT_EQ(XYZDensity(cyanish, nullptr, &dom, d), 0);
    EXPECT_EQ(dom, 0);
    // With these XYZ values the fourth density equals the second exactly, so no tolerance is used.
    EXPECT_EQ(d[3], d[1]);
}
