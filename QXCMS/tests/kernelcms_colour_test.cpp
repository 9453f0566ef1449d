// Spectra, illuminants, observers, geometries and colorimetry, checked against published
// data: the CIEDE2000 reference pairs of Sharma et al. and the CIE tables shipped by colord.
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

// Spectral data of a CGATS-like colord file: start wavelength (nm, 5 nm steps) and rows.
struct Cgats {
    // Wavelength of column 0; it remains 0 if the file does not state one.
    double start = 0;
    std::vector<std::vector<double>> rows;
    // Looks up one sample by wavelength: for start 300, 380 nm is column 16. Beyond the stored
    // range the answer is 0, which lets an integral run past the end of a table. The row must
    // exist; it is not checked.
    double at(int row, double nm) const
    {
        const double i = (nm - start) / 5;
        if (i < 0 || i >= double(rows[size_t(row)].size()))
            return 0;
        return rows[size_t(row)][size_t(std::lround(i))];
    }
};

// Reads the start wavelength and the rows of numbers, skipping other header lines. It reports
// nothing if the file is missing, so a caller must be sure of the file or look at rows before
// using it.
Cgats read_cgats(const std::string &path)
{
    std::ifstream in(path);
    Cgats c;
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        // 18 is the keyword's 17 characters plus one separator.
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
            // Extraction stops at the first token that is not a number, so a row holds just its
            // leading numbers.
            while (ss >> v)
                row.push_back(v);
            c.rows.push_back(row);
        }
    }
    return c;
}

std::unique_ptr<TIlluminant> illuminant_from_colord(const char *file, const char *name)
{
    Cgats c = read_cgats(std::string("/usr/share/colord/illuminant/") + file);
    std::vector<double> wl, v;
    for (size_t i = 0; i < c.rows[0].size(); ++i) {
        const double nm = c.start + 5.0 * double(i);
        // Samples outside 380..780 nm are dropped, to match the limits of the comparison integral
        // in SpectraToXYZAgreeWithCieTables.
        if (nm < 380 || nm > 780)
            continue;
        wl.push_back(nm);
        v.push_back(c.rows[0][i]);
    }
    // A local object whose address is handed over: the returned illuminant must not depend on it
    // after this function ends.
    TSpectrum s(int32_t(wl.size()), wl.data(), v.data());
    return std::make_unique<TIlluminant>(&s, name);
}

} // namespace

TEST(Colorimetry, Ciede2000MatchesSharmaReferencePairs)
{
    std::ifstream in("/usr/lib/python3/dist-packages/skimage/color/tests/ciede2000_test_data.txt");
    // The reference file belongs to a separately installed package, so its absence skips the test
    // and does not fail it.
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
        ASSERT_EQ(f.size(), 23u) << line;
        // Both Lab colours of a pair stand in the same row, the second from column 17 on; column
        // 15 holds the published difference.
        const double lab1[3] = {f[2], f[3], f[4]}, lab2[3] = {f[17], f[18], f[19]};
        const double de = std::sqrt(DeltaESquared(lab1, lab2, 2));
        EXPECT_NEAR(de, f[15], 1e-4) << "pair " << f[0];
        ++pairs;
    }
    // Guards against a data file that opens but yields too few rows.
    EXPECT_EQ(pairs, 34);
}

TEST(Colorimetry, DifferenceFormulasBasics)
{
    const double a[3] = {50, 20, -10}, b[3] = {55, 25, -5};
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(DeltaESquared(a, a, f), 0.0) << f;
    // 5 * 5 for each of the three components adds up to 75; formula 0 is the plain Euclidean one.
    EXPECT_DOUBLE_EQ(DeltaESquared(a, b, 0), 75.0);
    EXPECT_EQ(DeltaESquared(a, b, 5), -1);
    const double white[3] = {96.42, 100, 82.51};
    TLabSpace s(white);
    const double x1[3] = {20, 30, 40}, x2[3] = {22, 30, 38};
    // An invalid formula is reported as -1 by the rooted form too, so callers can test both
    // functions in the same way.
    EXPECT_EQ(s.Distance(x1, x2, 5), -1);
    // CIE94 and CMC treat the second colour as the reference.
    const double c[3] = {50, 60, 10}, d[3] = {50, 40, 5};
    // The chromas are about 60.8 and 40.3. The weights depend on the reference's chroma, so
    // swapping the colours changes the result.
    EXPECT_NE(DeltaESquared(c, d, 1), DeltaESquared(d, c, 1));
    EXPECT_NE(DeltaESquared(c, d, 3), DeltaESquared(d, c, 3));
    // CMC(2:1) halves the lightness term.
    const double e[3] = {60, 0, 0}, g[3] = {50, 0, 0};
    // With a and b at zero nothing but lightness counts; half the term means a quarter of its
    // square.
    EXPECT_NEAR(DeltaESquared(e, g, 3), 4 * DeltaESquared(e, g, 4), 1e-9);
    EXPECT_EQ(DistanceFormulaIndex("delta e 2000"), 2);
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
    EXPECT_NEAR(lab[0], 0, 1e-4);
    const double x[3] = {30, 20, 10};
    double back[3];
    s.XYZToLab(x, lab);
    s.LabToXYZ(lab, back);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], x[i], 1e-9);
    double lhc[3], lab2[3];
    // The angles cover all four quadrants, so a sign lost in the conversion would show. Note the
    // order of lhc: lightness, hue in radians, chroma.
    for (double h : {0.3, 2.0, 3.5, 5.5}) {
        const double in[3] = {50, 40 * std::cos(h), 40 * std::sin(h)};
        LabToLhC(in, lhc);
        EXPECT_NEAR(lhc[1], h, 1e-12);
        LhCToLab(lhc, lab2);
        EXPECT_NEAR(lab2[1], in[1], 1e-9);
        EXPECT_NEAR(lab2[2], in[2], 1e-9);
    }
    qxtest::ErrorCapture cap;
    const double bad[3] = {-1, 100, 80};
    TLabSpace b(bad);
    EXPECT_EQ(b.Status(), 2);
    // A white with a negative component is not kept: the reference reads as zero next to status 2.
    EXPECT_EQ(b.White()[0], 0);
    EXPECT_TRUE(cap.saw("Invalid XYZref values"));
    EXPECT_DOUBLE_EQ(IntPower(2, -2), 0.25);
}

TEST(Spectrum, ResamplingHoldsEndValues)
{
    const double wl1[] = {550}, v1[] = {0.4};
    TSpectrum flat(1, wl1, v1);
    // A single sample has no neighbour to interpolate with, so its value fills the whole grid of
    // 36.
    for (int i = 0; i < 36; ++i)
        EXPECT_DOUBLE_EQ(flat.GetValues()[i], 0.4);
    std::vector<double> wl, v;
    // Sixteen samples whose value is the wavelength divided by 1000, so each expected number below
    // can be read as a wavelength.
    for (int nm = 400; nm <= 700; nm += 20) {
        wl.push_back(nm);
        v.push_back(nm / 1000.0);
    }
    TSpectrum s(int32_t(wl.size()), wl.data(), v.data());
    EXPECT_EQ(s.Status(), 0);
    // Grid entry i stands for 380 + 10 * i nm. Entries 0 and 1 (380 and 390) lie before the first
    // sample and hold 0.4; entry 3 is 410 nm, midway between 0.40 and 0.42; entry 35 is 730 nm and
    // holds the last value.
    EXPECT_DOUBLE_EQ(s.GetValues()[0], 0.4);
    EXPECT_DOUBLE_EQ(s.GetValues()[1], 0.4);
    EXPECT_NEAR(s.GetValues()[3], 0.41, 1e-12);
    EXPECT_DOUBLE_EQ(s.GetValues()[35], 0.7);
    double out[3];
    // Three samples over 380..730 fall on 380, 555 and 730 nm, so the middle one is 0.555.
    EXPECT_EQ(s.Resample(380, 730, 3, out), 0);
    EXPECT_NEAR(out[1], 0.555, 1e-12);
    EXPECT_EQ(TSpectrum(0, wl.data(), v.data()).Status(), 2);
    // The arrays have just 16 entries, so the count has to be refused before any sample is read.
    // Counts from 1 to 1024 are accepted.
    EXPECT_EQ(TSpectrum(1025, wl.data(), v.data()).Status(), 2);
    EXPECT_EQ(TSpectrum("0").Status(), 2);
    // The text is a count, the wavelengths, then the values; commas, slashes, blanks and line
    // breaks all separate. The value 0.2 belongs to 500 nm, which is grid entry (500 - 380) / 10 =
    // 12.
    TSpectrum text("3, 400/500 600\n 0.1 0.2,0.3");
    EXPECT_EQ(text.Status(), 0);
    EXPECT_NEAR(text.GetValues()[12], 0.2, 1e-12);
}

TEST(Spectrum, PackedFormsRoundTripAndAreBounded)
{
    std::vector<double> vals = {0.5, 0.25};
    std::vector<uint8_t> packed;
    PackValues(vals.data(), 2, packed);
    // Two bytes of exponent and two per value, low byte first. The largest value, 0.5, gives
    // exponent 0; the mantissas are cut off, not rounded: 0.5 * 65535 = 32767.5 becomes 32767 and
    // 0.25 * 65535 = 16383.75 becomes 16383.
    ASSERT_EQ(packed.size(), 6u);
    EXPECT_EQ(int16_t(packed[0] | packed[1] << 8), 0);
    EXPECT_EQ(packed[2] | packed[3] << 8, 32767);
    EXPECT_EQ(packed[4] | packed[5] << 8, 16383);
    packed.clear();
    std::vector<double> zeros(3, 0.0);
    PackValues(zeros.data(), 3, packed);
    // Zeros have no largest value to scale by, so a fixed exponent of -127 is written.
    EXPECT_EQ(int16_t(packed[0] | packed[1] << 8), -127);

    const double wl[] = {400, 500, 600, 700}, v[] = {0.1, 0.9, 0.5, 0.3};
    TSpectrum s(4, wl, v);
    int32_t size = 0;
    const uint8_t *p = s.GetBinary(&size);
    // Kind, count and exponent take 6 bytes, and each sample 2 for its wavelength and 2 for its
    // mantissa: 22 in all.
    EXPECT_EQ(size, 4 * 4 + 6);
    // Copied so that the bytes do not depend on s, which is asked for another packed form below.
    std::vector<uint8_t> copy(p, p + size);
    const uint8_t *after = nullptr;
    TSpectrum r(copy.data(), copy.data() + copy.size(), &after);
    EXPECT_EQ(r.Status(), 0);
    // The reader reports where it stopped, so that data following a spectrum can be read on from
    // there; here that is the end of the buffer.
    EXPECT_EQ(after, copy.data() + copy.size());
    for (int i = 0; i < 36; ++i)
        EXPECT_NEAR(r.GetValues()[i], s.GetValues()[i], 2e-5);
    // A packed spectrum cut short, or announcing 1025 samples, is refused.
    for (size_t cut = 0; cut < copy.size(); ++cut)
        EXPECT_EQ(TSpectrum(copy.data(), copy.data() + cut, &after).Status(), 3) << cut;
    // Kind 1, then the count 0x0401 = 1025, low byte first. It exceeds the limit by one.
    std::vector<uint8_t> big = {1, 0, 0x01, 0x04};
    EXPECT_EQ(TSpectrum(big.data(), big.data() + big.size(), &after).Status(), 3);
    // Values only, against a reference of the same kind and wavelengths.
    const uint8_t *pv = s.GetBinaryValues(&s, &size);
    // The short form leaves out kind, count and wavelengths: one exponent and four mantissas make
    // 10 bytes. Reading it back therefore needs a reference that supplies the rest.
    EXPECT_EQ(size, 2 * 4 + 2);
    std::vector<uint8_t> vcopy(pv, pv + size);
    TSpectrum rv(&s, vcopy.data(), vcopy.data() + vcopy.size(), &after);
    EXPECT_EQ(rv.Status(), 0);
    TSpectrum grid(s.GetValues());
    // This spectrum was built from 36 grid values, unlike s with its four wavelengths, so the
    // short form could not be restored from s. It is refused with a null pointer, and the object's
    // status becomes 5.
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
        // A reflectance of 0.1 has the density -log10(0.1) = 1 in each channel. The bound of 3e-5
        // leaves room for tables whose weights do not add up to exactly 1.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(d[c], 1.0, 3e-5) << st << " " << c;
        // 3 is the answer when no colour channel stands out, as with a neutral grey.
        EXPECT_EQ(dom, 3);
    }
    // Computed again because the loop left the result of its last pass, number 3, in d.
    SpectrumDensity(&s, 1, d, &dom);
    // The same figure would follow from weights adding up to about 0.999944.
    EXPECT_NEAR(d[2], 1.0000243, 1e-6);
    // A cyan-like spectrum: red absorbed.
    for (int i = 0; i < 36; ++i)
        g[size_t(i)] = 380 + 10 * i >= 580 ? 0.05 : 0.8;
    TSpectrum cyan(g.data());
    SpectrumDensity(&cyan, 0, d, &dom);
    // 0.05 is a density of about 1.3 and 0.8 one of about 0.1, so the channel seeing the
    // wavelengths from 580 nm up dominates.
    EXPECT_EQ(dom, 0);
}

TEST(Illuminant, FilesRoundTripAndBadFilesAreRefused)
{
    qxtest::ScratchDir dir;
    const double wl[] = {380, 730}, v[] = {0.5, 1.5};
    TSpectrum s(2, wl, v);
    // One name of even and one of odd length, because the spectrum must start at an even offset.
    for (const char *name : {"Abcd", "Abcde"}) {
        TIlluminant ill(&s, name);
        const std::string path = dir / (std::string(name) + ".ILL");
        ASSERT_EQ(ill.Write(path.c_str()), 0);
        std::ifstream f(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), {});
        const size_t L = std::strlen(name);
        // Eight bytes of head, a length byte and the name, padded to an even number, then the
        // packed spectrum of two samples. "Abcd" gives 13 + 1 + 14 and "Abcde" 14 + 0 + 14, so
        // both files have 28 bytes.
        EXPECT_EQ(bytes.size(), 9 + L + ((9 + L) % 2) + 4 * 2 + 6) << name;
        TIlluminant back(path.c_str());
        EXPECT_EQ(back.Status(), 0);
        EXPECT_STREQ(back.Name(), name);
        EXPECT_NEAR(back.Spectrum()->GetValues()[35], 1.5, 1e-4);
    }
    // Text form.
    const std::string text = "QXIL" "TEXT" "\r\nMy light\r\n2 380 730\n1 1\n";
    // Parsed from memory, without a file. The text mixes CR LF and LF line ends, and the name must
    // come out without either.
    TIlluminant t(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    EXPECT_EQ(t.Status(), 0);
    EXPECT_STREQ(t.Name(), "My light");
    // Wrong extension: refused before the file is opened.
    EXPECT_EQ(TIlluminant((dir / "missing.txt").c_str()).Status(), 2);
    // Here the extension is accepted, so the failure to open the file is what gets reported, with
    // a different status.
    EXPECT_EQ(TIlluminant((dir / "missing.ill").c_str()).Status(), 4);
    // Writes the bytes and returns the status of reading them back. The temporary stream is closed
    // at the end of its statement, so the file is complete before it is opened again.
    auto write = [&](const std::string &name, const std::string &content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return TIlluminant((dir / name).c_str()).Status();
    };
    EXPECT_EQ(write("short.ill", "QXI"), 5);
    // 8 + 2041 = 2049 bytes, one more than the largest file accepted.
    EXPECT_EQ(write("long.ill", "QXILV100" + std::string(2041, '\0')), 5);
    EXPECT_EQ(write("magic.ill", "ABCDV100\x01x"), 5);
    EXPECT_EQ(write("format.ill", "QXILV200\x01x"), 5);
    // The length byte announces 255 characters and three follow. The literal is split because a, b
    // and c are hex digits and would otherwise continue the escape.
    EXPECT_EQ(write("namecut.ill", "QXILV100\xff" "abc"), 5);
    // The explicit length of 10 covers the head, the length byte and the one-letter name, so the
    // file ends where the spectrum should begin.
    EXPECT_EQ(write("nospec.ill", std::string("QXILV100\x01x", 10)), 5);
    // The length is given because the literal contains a zero byte, at which a plain C string
    // would end. The framing is intact here and the spectrum kind 7 is unknown, hence status 3 and
    // not 5.
    EXPECT_EQ(write("badkind.ill", std::string("QXILV100\x01x\x07\x00", 12)), 3);
}

TEST(Illuminant, FactoryLookupAndFolderLoad)
{
    qxtest::ScratchDir dir;
    const double wl[] = {380, 730}, v[] = {1, 1};
    TSpectrum s(2, wl, v);
    TIlluminant("D50" == std::string() ? nullptr : &s, "D50").Write((dir / "d50.ill").c_str());
    TIlluminant(&s, "D65").Write((dir / "d65.ill").c_str());
    std::ofstream(dir / "readme.txt") << "not an illuminant";
    TIlluminantFactory fac;
    EXPECT_EQ(fac.LoadFolder(dir.path().c_str()), 0);
    // The text file in the folder is passed over without making the load fail.
    EXPECT_EQ(fac.Count(), 2);
    // Installed before the lookups, so that messages of the failing ones below are recorded.
    qxtest::ErrorCapture cap;
    EXPECT_NE(fac.GetIlluminant("d65"), nullptr);
    // The lookup ignores case and accepts the long form of the name; the illuminant itself keeps
    // the name stored in its file.
    TIlluminant *d50 = fac.GetIlluminant("cie illuminant d50");
    ASSERT_NE(d50, nullptr);
    EXPECT_STREQ(d50->Name(), "D50");
    // Pointers are compared: both lookups hand out the same object held by the factory, not
    // copies.
    EXPECT_EQ(fac.GetIlluminantByTemperature(5003), d50);
    EXPECT_EQ(fac.GetIlluminant("D75"), nullptr);
    EXPECT_TRUE(cap.saw("No Illuminant with this name available"));
    EXPECT_EQ(fac.GetIlluminant(""), nullptr);
    EXPECT_TRUE(cap.saw("Specify illuminant name"));
    EXPECT_EQ(fac.Add(nullptr), -1);
    EXPECT_TRUE(cap.saw("No Object specified"));
    EXPECT_EQ(fac.LoadFolder(nullptr), 3);
}

TEST(ObserverAndGeometry, NamesKindsAndErrors)
{
    EXPECT_EQ(TObserver("10 degree").Kind(), 1);
    // Observer names must match in case, unlike the geometry names below, which are also found in
    // lower case.
    EXPECT_EQ(TObserver("10 Degree").Status(), 2);
    EXPECT_EQ(TObserver(2).Status(), 2);
    EXPECT_TRUE(TObserver(1) == TObserver("10 degree"));
    EXPECT_EQ(TMeasGeom("Ill 45, Obs 0").Index(), 0);
    EXPECT_EQ(TMeasGeom("Ill None, Obs 0, UV Filter").Index(), 12);
    EXPECT_EQ(TMeasGeom(13).Status(), 2);
    // Geometries run from 0 to 12. A number outside sets the status and falls back to index 0, so
    // the object still has a usable index and the error shows in Status() alone.
    EXPECT_EQ(TMeasGeom(13).Index(), 0);
    EXPECT_EQ(TMeasGeom::IndexOf("ill 8, obs diffuse"), 4);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TMeasGeom::NameOf(13), nullptr);
    EXPECT_EQ(TMeasGeom::IndexOf("nope"), -1);
    // The text is compared as it is spelled, so changing the message means changing this line too.
    EXPECT_TRUE(cap.saw("Unkown Geometry"));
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
    // Each case pairs one illuminant with one observer. The whites get wider bounds in X and Z
    // than in Y, since Y is scaled to 100 while the others depend on the integration step.
    for (const Case &c : cases) {
        Cgats cmf = read_cgats(cmf_dir + c.cmf);
        Cgats illum = read_cgats(std::string("/usr/share/colord/illuminant/") + c.ill);
        auto ill = illuminant_from_colord(c.ill, c.name);
        TObserver obs(c.kind);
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
            case 0: return 0.05 + 0.9 * (nm - 380) / 350;
            case 1: return 0.1 + 0.7 * std::exp(-std::pow((nm - 540) / 40, 2));
            default: return 0.8 - 0.6 * std::exp(-std::pow((nm - 610) / 60, 2));
            }
        };
        for (int w = 0; w < 3; ++w) {
            double ref[3] = {0, 0, 0}, norm = 0;
            for (double nm = 380; nm <= 780; nm += 5) {
                // The samples given to the library stop at 730 nm, so the reference holds the
                // reflectance constant from there to 780 nm, where the ramp would otherwise exceed
                // 1.
                const double e = illum.at(0, nm), r = refl(w, std::min(nm, 730.0));
                for (int k = 0; k < 3; ++k)
                    ref[k] += e * r * cmf.at(k, nm);
                // Normalises by the Y of a perfect reflector, so that ref * 100 / norm is on the
                // same scale as the library's XYZ.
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

TEST(Colorimetry, BuiltinFluorescentTablesAndFitting)
{
    const double wl[] = {380, 730}, v[] = {1, 1};
    TSpectrum flat(2, wl, v);
    // The name decides: the flat values are ignored in favour of a built-in table, whose white is
    // the same for either observer.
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
    // The count passed must be the one given to the constructor, otherwise 2 is returned.
    EXPECT_EQ(c.ValuesToXYZ(ones.data(), xyz, 35), 2);
    EXPECT_EQ(TColorimetry(&e, TObserver(0), 1).Status(), 2);
    EXPECT_EQ(TColorimetry(&e, TObserver(0), 37).Status(), 2);
    // Fit a grey: the result matches closely and stays within the default bounds.
    double white[3];
    c.GetWhitePoint(white);
    const double grey[3] = {white[0] * 0.2, white[1] * 0.2, white[2] * 0.2};
    std::vector<double> start(36, 0.5), out(36);
    // The start is a flat 0.5 and the target a grey of Y = 20, so the fit has to move the samples
    // and still keep every one strictly between 0 and 1.
    const double de = c.FitSpectrum(grey, nullptr, nullptr, nullptr, start.data(), 0, out.data());
    EXPECT_LT(de, 0.5);
    for (double x : out) {
        EXPECT_GE(x, 0.00001);
        EXPECT_LE(x, 0.99999);
    }
}

TEST(Measurement, KindsAnswerXYZLabAndMismatch)
{
    const double wl[] = {380, 730}, v[] = {1, 1};
    TSpectrum flat(2, wl, v);
    // Both carry the same flat spectrum and differ by name, so the mismatch expected below shows
    // that equal values are not enough.
    TIlluminant e(&flat, "E"), other(&flat, "Other");
    TObserver two(0), ten(1);
    double white[3];
    TColorimetry(&e, two, 36).GetWhitePoint(white);
    const double xyz[3] = {20, 30, 40};
    TXYZMeasurement m(xyz, &e, &two);
    double out[3];
    EXPECT_EQ(m.GetXYZ(&e, &two, out), 0);
    EXPECT_EQ(m.GetXYZ(&other, &two, out), -1);
    // A null illuminant matches anything, but the observer is still compared. With both null, as
    // in the next line, nothing is compared and the stored XYZ is returned.
    EXPECT_EQ(m.GetXYZ(nullptr, &ten, out), -1);
    EXPECT_EQ(m.GetXYZ(nullptr, nullptr, out), 0);
    EXPECT_EQ(TXYZMeasurement(xyz, nullptr, &two).Status(), 3);

    const double lab[3] = {50, 10, -20};
    TLABMeasurement lm(lab, &e, &two, white);
    double l2[3];
    // 0.05 away in X still counts as the same white, so the stored Lab comes back exactly; 0.2
    // away, as below, makes it adapt to the new white.
    const double near_white[3] = {white[0] + 0.05, white[1], white[2]};
    EXPECT_EQ(lm.GetLab(&e, &two, near_white, l2), 0);
    EXPECT_EQ(l2[1], 10);
    const double far_white[3] = {white[0] + 0.2, white[1], white[2]};
    EXPECT_EQ(lm.GetLab(&e, &two, far_white, l2), 0);
    EXPECT_NE(l2[1], 10);
    TEmissiveLABMeasurement em(lab, &two, white);
    // An emissive patch belongs to its own white: asked for a different one it fails, where the
    // other Lab measurement adapts.
    EXPECT_EQ(em.GetLab(nullptr, &two, far_white, l2), -1);

    std::vector<double> grey(36, 0.3);
    TSpectrum gs(grey.data());
    const double dev[2] = {0.5, 0.25};
    TReflectionSpectrum rs(&gs, 2, dev);
    EXPECT_EQ(rs.GetXYZ(&e, &two, out), 0);
    // A flat reflectance of 0.3 gives 30 % of the white's Y of 100.
    EXPECT_NEAR(out[1], 30, 1e-9);
    // The caller owns the clone, which must bring its own device values along.
    std::unique_ptr<TOneMeasurement> clone(rs.Clone());
    int32_t n = 0;
    // This call also fills n, so it has to come before the check of the count.
    EXPECT_EQ(clone->GetDeviceValues(&n)[1], 0.25);
    EXPECT_EQ(n, 2);
    double d[4];
    int32_t dom;
    EXPECT_EQ(rs.GetRelativeDensity(0, &rs, &e, &two, d, &dom), 0);
    // Measured against itself, the patch's own density is subtracted and exactly 0 remains.
    EXPECT_EQ(d[0], 0);
    // A Lab patch turned into a spectrum reproduces its colour.
    std::unique_ptr<TOneMeasurement> fitted(lm.ToReflectionSpectrum(&rs));
    ASSERT_NE(fitted, nullptr);
    double flab[3];
    fitted->GetLab(&e, &two, white, flab);
    // The spectrum is a fit, so the colour is matched within one unit and not exactly.
    EXPECT_LT(std::sqrt(DeltaESquared(flab, lab, 0)), 1.0);
    // The argument serves as the model and must be a spectral measurement; one holding just XYZ
    // gives null.
    EXPECT_EQ(lm.ToReflectionSpectrum(&m), nullptr);
}

TEST(Colorimetry, WhiteConversionsAndBatch)
{
    const double d50[3] = {96.42, 100, 82.49}, d65[3] = {95.047, 100, 108.883};
    double xyz[3] = {96.42, 100, 82.49};
    // Converting the source white checks the scaling of every channel at once: 96.42 becomes
    // 95.047 and 82.49 becomes 108.883.
    EXPECT_EQ(ConvertXYZWhite(d50, d65, xyz), 0);
    EXPECT_NEAR(xyz[0], 95.047, 1e-9);
    EXPECT_NEAR(xyz[2], 108.883, 1e-9);
    TLabSpace s(d50);
    const double lab[3] = {50, 10, -10};
    double out[3];
    AdaptLab(s, lab, out, d50); // same white: unchanged
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], lab[i], 1e-9);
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
    EXPECT_EQ(d[3], d[1]);
}

// Packed spectra and illuminant files found by fuzzing: extreme exponents, repacking, and
// illuminants too long to read again.
namespace {

// Writes the low byte first. Negative numbers go out in two's complement: -127 becomes 0x81, 0xff.
void Put16(std::vector<uint8_t> &out, int v)
{
    out.push_back(uint8_t(v & 0xff));
    out.push_back(uint8_t((v >> 8) & 0xff));
}

// The inverse of Put16 with the sign restored: 0x81, 0xff reads as -127.
int Get16s(const uint8_t *p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// A packed sampled spectrum: kind 1, the wavelengths, then the exponent and the mantissas.
std::vector<uint8_t> PackedSampled(const std::vector<int> &wavelengths, int exponent, const std::vector<int> &mantissas)
{
    std::vector<uint8_t> out;
    Put16(out, 1);
    // One count serves both lists, so a caller must pass as many mantissas as wavelengths to get a
    // well-formed spectrum.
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
    // The argument is const, so a copy is packed. Its bytes are moved into a vector before the
    // copy, and whatever buffer it holds, goes away; a refused packing gives an empty vector.
    TSpectrum copy(s);
    int32_t size = 0;
    const uint8_t *p = copy.GetBinary(&size);
    return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

} // namespace

TEST(Spectrum, PackedSpectrumWithOverflowingExponentPacksFinitely)
{
    // Exponent 1542: the values read are infinite (or NaN for a zero mantissa).
    const std::vector<uint8_t> bytes = PackedSampled({380, 500, 730}, 1542, {0x0606, 0, 2});
    const uint8_t *after = nullptr;
    TSpectrum s(bytes.data(), bytes.data() + bytes.size(), &after);
    ASSERT_EQ(s.Status(), 0);
    const std::vector<uint8_t> packed = Pack(s);
    ASSERT_EQ(packed.size(), bytes.size());
    // The exponent follows kind, count and three wavelengths: 2 + 2 + 6 = 10 bytes.
    EXPECT_EQ(Get16s(packed.data() + 10), 1023);  // the largest exponent of a finite scale
    TSpectrum back(packed.data(), packed.data() + packed.size(), &after);
    ASSERT_EQ(back.Status(), 0);
    for (double v : back.SampleValues())
        EXPECT_TRUE(std::isfinite(v)) << v;
    // The largest mantissa stands for 1, so with exponent 1023 it gives 2^1023.
    EXPECT_EQ(back.SampleValues()[0], std::ldexp(1.0, 1023));  // infinity: the largest value
    EXPECT_EQ(back.SampleValues()[1], 0.0);                    // NaN: no value

    // Values too large for the product v * 65535 keep their magnitude; from 2^1023 on (beyond
    // the largest finite scale) they become 2^1023.
    const double wl[] = {380, 500, 730}, big[] = {5e307, 1e308, 1.7e308};
    const std::vector<uint8_t> large = Pack(TSpectrum(3, wl, big));
    TSpectrum large_back(large.data(), large.data() + large.size(), &after);
    ASSERT_EQ(large_back.Status(), 0);
    // 2^1023 is about 8.99e307. 5e307 lies below it and keeps its value to within the mantissa's
    // resolution, while 1e308 and 1.7e308 lie above and are both capped.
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
        // The first mantissa is the largest and fixes the exponent: 65534 / 65535 is just below 1.
        // 65535 would be exactly 1 and call for the next exponent. At i = 1023 the others reach
        // 32768 + 32736 = 65504, still below it.
        mantissas.push_back(i == 0 ? 65534 : 32768 + i * 32);
    }
    for (int exponent : {-127, -20, -1, 0, 1, 7, 300}) {
        const std::vector<uint8_t> bytes = PackedSampled(wavelengths, exponent, mantissas);
        const uint8_t *after = nullptr;
        TSpectrum s(bytes.data(), bytes.data() + bytes.size(), &after);
        ASSERT_EQ(s.Status(), 0) << exponent;
        // Comparing bytes also demands that each mantissa survives the conversion to double and
        // the truncation on the way back.
        EXPECT_EQ(Pack(s), bytes) << exponent;
    }
}

TEST(Illuminant, IlluminantTooLongToReadIsNotWritten)
{
    qxtest::ScratchDir dir;
    // Needs n of at least 2, as it divides by n - 1. The vectors end with the lambda, so the
    // returned spectrum must hold its own samples.
    auto sampled = [](int n) {
        std::vector<double> wl, v;
        for (int i = 0; i < n; ++i) {
            wl.push_back(380 + i * 350.0 / (n - 1));
            v.push_back(1.0);
        }
        return TSpectrum(n, wl.data(), v.data());
    };
    // 14 bytes of head and name, 6 + 4n of spectrum: 507 samples fill the 2048 bytes.
    const std::string fits = dir / "fits.ill", too_long = dir / "long.ill";
    const TSpectrum s507 = sampled(507), s508 = sampled(508);
    ASSERT_EQ(TIlluminant(&s507, "Long").Write(fits.c_str()), 0);
    // 14 + 6 + 4 * 507 = 2048, exactly the limit; one more sample makes 2052.
    EXPECT_EQ(std::filesystem::file_size(fits), 2048u);
    TIlluminant back(fits.c_str());
    EXPECT_EQ(back.Status(), 0);
    EXPECT_STREQ(back.Name(), "Long");

    std::ofstream(too_long) << "old";
    // The size has to be checked before the file is opened for writing, since opening would
    // already empty it. The old content must survive the refusal.
    EXPECT_EQ(TIlluminant(&s508, "Long").Write(too_long.c_str()), 3);
    std::ifstream kept(too_long);
    std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "old");
}
