// Gamut mapping: small-ink cleaning, the modified-Lab table files (identity, damaged, missing),
// the focus and closest mappings over a four-ink printer inverted by separation clusters
// (out-of-gamut colours land inside, in-gamut colours stay), the pass-through and one-step
// cases, the fallback for primaries that do not surround the grey axis, and the mapping of
// Ghostscript's default CMYK profile evaluated by lcms2.
#include "tgamutmap.h"

#include "md_tetra.h"
#include "tcolorimetry.h"
#include "txyz2dev4chan.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Dye {
    std::vector<std::array<double, 3>> absorb;
    int calls = 0;
};

int32_t dye_xyz(void *data, const char *, const double *dev, double *xyz, int32_t)
{
    auto *d = static_cast<Dye *>(data);
    ++d->calls;
    double t[3] = {1, 1, 1};
    for (size_t c = 0; c < d->absorb.size(); ++c)
        for (int b = 0; b < 3; ++b)
            t[b] *= 1 - (1 - dev[c]) * d->absorb[c][size_t(b)];
    xyz[0] = 43.61 * t[0] + 38.51 * t[1] + 14.31 * t[2];
    xyz[1] = 22.25 * t[0] + 71.69 * t[1] + 6.06 * t[2];
    xyz[2] = 1.39 * t[0] + 9.71 * t[1] + 71.41 * t[2];
    return 0;
}

Dye cmyk() { return Dye{{{0.92, 0.25, 0.06}, {0.10, 0.90, 0.20}, {0.03, 0.12, 0.88}, {0.9, 0.9, 0.9}}}; }

double de(const TLabSpace &s, const double *x1, const double *x2)
{
    double a[3], b[3];
    s.XYZToLab(x1, a);
    s.XYZToLab(x2, b);
    return std::sqrt(DeltaESquared(a, b, 0));
}

TEST(GamutMap, CleanSmallInks)
{
    struct Case {
        double x;
        std::vector<double> in, out;
    } cases[] = {
        {10, {0.99, 0.5, 1, 1}, {0.99, 0.5, 1, 1}},                                 // weak mapping: nothing
        {60, {0.99, 0.9, 1, 0.85}, {0.99, 0.9, 1, 0.85}},                           // largest ink below 0.2: nothing
        {60, {0.99, 0.98, 0.97, 0.5}, {1, 1, 1 - 0.03 * 0.01 / 0.03, 0.5}},         // d 0.02, c 0.05
        {35, {0.995, 0.99, 1, 0.2}, {1, 1 - 0.01 * (0.01 - 0.01) / 0.015, 1, 0.2}}, // d 0.01, c 0.025
        {60, {0.6, 0.99, 0.99, 0.99, 0.99}, {0.6, 1, 1, 1, 0.99}},                  // fifth channel untouched
        {60, {0.5, 0.98, 1, 1}, {0.5, 1, 1, 1}}, // exactly d: ramped to (almost) nothing
    };
    for (const Case &c : cases) {
        std::vector<double> v = c.in;
        TGamutMapFocus::CleanSmallInks(v.data(), int32_t(v.size()), c.x);
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_NEAR(v[i], c.out[i], 1e-9) << c.x << " channel " << i;
    }
    // Largest ink 0.35: thresholds halved (d 0.01, c 0.025).
    std::vector<double> v = {0.65, 0.985, 0.995, 1};
    TGamutMapFocus::CleanSmallInks(v.data(), 4, 60);
    EXPECT_NEAR(v[1], 1 - 0.015 * 0.005 / 0.015, 1e-12);
    EXPECT_EQ(v[2], 1.0);
}

void write_table(const std::string &path, bool identity, size_t entries, bool close)
{
    std::ofstream out(path, std::ios::binary);
    out << " {\n";
    size_t written = 0;
    for (int i = 0; i < kModLabGridPoints && written < entries; ++i)
        for (int j = 0; j < kModLabGridPoints && written < entries; ++j)
            for (int k = 0; k < kModLabGridPoints && written < entries; ++k, ++written) {
                const float v[3] = {identity ? i / 50.0f : 0.5f, identity ? j / 50.0f : 0.5f,
                                    identity ? k / 50.0f : 0.5f};
                for (float f : v) {
                    uint32_t u;
                    std::memcpy(&u, &f, 4);
                    const char b[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
                    out.write(b, 4);
                }
            }
    if (close)
        out << "\n}\n";
}

TEST(GamutMap, ModifiedLabTableFiles)
{
    qxtest::ScratchDir dir;
    const std::string good = dir / "good.dat", shortf = dir / "short.dat", open = dir / "open.dat";
    write_table(good, true, size_t(kModLabEntries), true);
    write_table(shortf, true, size_t(kModLabEntries) - 1, true);
    write_table(open, true, size_t(kModLabEntries), false);
    md_tetrad_t *t = nullptr;
    ASSERT_EQ(TGamutMapFocus::ReadModLabTable(good.c_str(), &t), 0);
    ASSERT_NE(t, nullptr);
    const double lab[3] = {53.2, -40.1, 60.7};
    double in[3] = {lab[0] / 100.390625, (lab[1] + 128) / 255.99609375, (lab[2] + 128) / 255.99609375}, out[3];
    const double *planes[3] = {&in[0], &in[1], &in[2]};
    double *outs[3] = {&out[0], &out[1], &out[2]};
    md_tetrad_eval(t, planes, 1, outs, 1, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[c], in[c], 1e-6);
    md_tetrad_free(t);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TGamutMapFocus::ReadModLabTable(shortf.c_str(), &t), 2);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(TGamutMapFocus::ReadModLabTable(open.c_str(), &t), 2);
    EXPECT_EQ(TGamutMapFocus::ReadModLabTable((dir / "none.dat").c_str(), &t), 3);
}

TEST(GamutMap, WithoutTablesTheFocusMappingWorksInLab)
{
    Dye d = cmyk();
    TXYZ2DevS2SMethod m(nullptr, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    ASSERT_EQ(m.Status(), 0);
    qxtest::ErrorCapture cap;
    {
        TGamutMapFocus f(nullptr, &m);
        EXPECT_EQ(TGamutMapFocus::ModLabUsers(), 1);
        EXPECT_FALSE(TGamutMapFocus::ModLabLoaded());
        EXPECT_TRUE(cap.saw("The file LabToModLab.dat is not found."));
        TGamutMapFocus g(nullptr, &m);
        EXPECT_EQ(TGamutMapFocus::ModLabUsers(), 2);
        const double lab[3] = {40, 10, -20};
        double out[3];
        EXPECT_EQ(TGamutMapFocus::LabToModLab(lab, out), -1);
        EXPECT_EQ(std::memcmp(lab, out, sizeof out), 0);
    }
    EXPECT_EQ(TGamutMapFocus::ModLabUsers(), 0);
}

TEST(GamutMap, FocusMapsOutsideColoursInsideAndKeepsInsideColours)
{
    Dye d = cmyk();
    TXYZ2DevS2SMethod m(nullptr, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    ASSERT_EQ(m.Status(), 0);
    TLabSpace space(m.BlankXYZ());
    qxtest::ErrorCapture cap;
    TMap focus(3, 0, 1, 1, 1.0, 4, 3, 1);
    focus.SetBlack(0.7);
    TMap plain(focus);
    plain.SetGamutMapping(0);
    int outside = 0, inside = 0;
    // With the black held at 0.7 only colours near the neutral axis are reachable, so the grid
    // is finer there.
    for (double L : {25.0, 50.0, 75.0})
        for (double a : {-90.0, -30.0, -10.0, 0.0, 10.0, 30.0, 90.0})
            for (double b : {-90.0, -20.0, 0.0, 20.0, 90.0}) {
                const double lab[3] = {L, a, b};
                double xyz[3], dev[4], q = 0, back[3];
                space.LabToXYZ(lab, xyz);
                ASSERT_EQ(m.XYZToDevice(plain, xyz, dev, &q), 0);
                const bool in = q >= -0.1;
                double mapped_dev[4], mq = 0;
                ASSERT_GE(m.XYZToDevice(focus, xyz, mapped_dev, &mq), 0);
                m.DeviceToXYZ(mapped_dev, back);
                // Converting the printed colour back reproduces it: the mapped colour is inside.
                double again[4], aq = 0;
                ASSERT_EQ(m.XYZToDevice(plain, back, again, &aq), 0);
                EXPECT_GT(aq, -1.0) << L << " " << a << " " << b;
                if (in) {
                    ++inside;
                    EXPECT_LT(de(space, xyz, back), 0.5) << L << " " << a << " " << b;
                } else {
                    ++outside;
                }
                for (double v : mapped_dev) {
                    EXPECT_GE(v, 0);
                    EXPECT_LE(v, 1);
                }
            }
    EXPECT_GT(outside, 10);
    EXPECT_GT(inside, 3);
    ASSERT_NE(m.HeldGamutMap(), nullptr);
    EXPECT_EQ(m.HeldGamutMap()->GetTechnique(), 1);
}

TEST(GamutMap, PassThroughAndOneUnitStep)
{
    Dye d = cmyk();
    TXYZ2DevS2SMethod m(nullptr, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    TGamutMapFocus f(nullptr, &m);
    TMap map(3, 0, 1, 1, 1.0, 4, 3, 1);
    map.SetBlack(1.0);
    const double xyz[3] = {30, 25, 20}, first[4] = {0.1, 0.2, 0.3, 0.4};
    double mapped[3], dev[4], out = 0;
    ASSERT_EQ(f.MapIntoGamut(map, xyz, mapped, first, dev, -0.3, &out, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(std::memcmp(mapped, xyz, sizeof xyz), 0);
    EXPECT_EQ(std::memcmp(dev, first, sizeof first), 0);
    EXPECT_EQ(out, -0.3);
    // Between -1 and -0.5: no walk, exactly one inversion for the unit step.
    const double lab[3] = {50, 20, 10};
    double target[3];
    TLabSpace(m.BlankXYZ()).LabToXYZ(lab, target);
    double warm[4], wq = 0;
    TMap plain(map);
    plain.SetGamutMapping(0);
    m.XYZToDevice(plain, target, warm, &wq); // level lookups built before counting
    f.MapIntoGamut(map, target, mapped, nullptr, dev, -0.8, &out, 0, nullptr, 0, 0); // ring, white, black
    d.calls = 0;
    TGamutMapClosest c(nullptr, &m);
    double cdev[4], cout = 0;
    ASSERT_EQ(c.MapIntoGamut(map, target, mapped, nullptr, cdev, -0.8, &cout, 0, nullptr, 0, 0), 0);
    const int one_inversion = d.calls;
    d.calls = 0;
    ASSERT_EQ(f.MapIntoGamut(map, target, mapped, nullptr, dev, -0.8, &out, 0, nullptr, 0, 0), 0);
    EXPECT_LE(d.calls, one_inversion + 2);
    EXPECT_GT(de(TLabSpace(m.BlankXYZ()), mapped, target), 0.1); // moved by one unit towards the focus
    EXPECT_LT(de(TLabSpace(m.BlankXYZ()), mapped, target), 3.0);
}

TEST(GamutMap, PrimariesNotAroundTheGreyAxisFallBackToClosest)
{
    // Yellow, orange and red: no hue ring.
    Dye warm{{{0.02, 0.08, 0.9}, {0.05, 0.35, 0.85}, {0.05, 0.6, 0.6}}};
    TXYZ2DevS2SMethod m(nullptr, "D50", nullptr, nullptr, 3, -1, &warm, 0, dye_xyz);
    ASSERT_EQ(m.Status(), 0);
    TLabSpace space(m.BlankXYZ());
    const double lab[3] = {50, -60, -60};
    double xyz[3], dev[3], first[3], q = 0, mapped[3], q2 = 0;
    space.LabToXYZ(lab, xyz);
    TMap plain(-1, 0, 1, 0, 1.0, 3, 3, 0);
    ASSERT_EQ(m.XYZToDevice(plain, xyz, first, &q), 0);
    ASSERT_LT(q, -1);
    TMap focus(plain);
    focus.SetGamutMapping(1);
    EXPECT_EQ(m.XYZToDevGamutMapped(focus, xyz, mapped, first, dev, q, &q2), 1);
    // The closest mapping's result: the plain closest colour.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(dev[c], first[c], 1e-6);
}

TEST(GamutMap, DarkSaturatedColoursAreLiftedFirst)
{
    Dye d = cmyk();
    TXYZ2DevS2SMethod m(nullptr, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    TGamutMapFocus f(nullptr, &m);
    double P[3] = {5, 1.0, 80}, T[3];
    ASSERT_EQ(f.LiftDarkColour(P, T), 0);
    const auto &low = f.LowestCusp();
    ASSERT_GT(low[2], 0);
    EXPECT_GT(T[0], P[0]); // raised
    double high[3] = {95, 1.0, 5}, T2[3];
    ASSERT_EQ(f.LiftDarkColour(high, T2), 0);
    EXPECT_EQ(T2[0], high[0]); // above the line: unchanged
    double k = 2;
    ASSERT_EQ(f.FocusDirection(T, &k), 0);
    EXPECT_GE(k, -1);
    EXPECT_LE(k, 1);
}

// Ghostscript's default CMYK profile through lcms2 as the printer: colours far outside its
// gamut map to colours it prints, at about their own hue.
struct LcmsPrinter {
    cmsHTRANSFORM to_xyz = nullptr;
    LcmsPrinter()
    {
        cmsHPROFILE cmyk = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
        cmsHPROFILE xyz = cmsCreateXYZProfile();
        if (cmyk)
            to_xyz = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        if (cmyk)
            cmsCloseProfile(cmyk);
        cmsCloseProfile(xyz);
    }
    ~LcmsPrinter()
    {
        if (to_xyz)
            cmsDeleteTransform(to_xyz);
    }
    static int32_t convert(void *user, const char *, const double *v, double *xyz, int32_t)
    {
        const double c[4] = {(1 - v[0]) * 100, (1 - v[1]) * 100, (1 - v[2]) * 100, (1 - v[3]) * 100};
        cmsDoTransform(static_cast<LcmsPrinter *>(user)->to_xyz, c, xyz, 1);
        for (int i = 0; i < 3; ++i)
            xyz[i] *= 100;
        return 0;
    }
};

TEST(GamutMap, IccPrinterThroughLcms)
{
    LcmsPrinter p;
    ASSERT_NE(p.to_xyz, nullptr);
    TXYZ2DevS2SMethod m(nullptr, "D50", nullptr, nullptr, 4, 3, &p, 0, LcmsPrinter::convert);
    ASSERT_EQ(m.Status(), 0);
    TLabSpace space(m.BlankXYZ());
    qxtest::ErrorCapture cap;
    TMap focus(3, 0, 1, 1, 1.0, 4, 3, 1);
    focus.SetBlack(1.0);
    TMap plain(focus);
    plain.SetGamutMapping(0);
    for (const auto &lab :
         std::vector<std::array<double, 3>>{{50, 90, 0}, {60, -90, 40}, {30, 30, -90}, {85, 0, 100}}) {
        double xyz[3], dev[4], q = 0, back[3], again[4], aq = 0, blab[3];
        space.LabToXYZ(lab.data(), xyz);
        ASSERT_EQ(m.XYZToDevice(focus, xyz, dev, &q), 0);
        m.DeviceToXYZ(dev, back);
        ASSERT_EQ(m.XYZToDevice(plain, back, again, &aq), 0);
        EXPECT_GT(aq, -1.0) << lab[0] << " " << lab[1] << " " << lab[2];
        space.XYZToLab(back, blab);
        double h1 = std::atan2(lab[2], lab[1]), h2 = std::atan2(blab[2], blab[1]);
        double dh = std::fabs(h1 - h2);
        dh = std::min(dh, 2 * M_PI - dh);
        EXPECT_LT(dh, 0.6) << lab[0] << " " << lab[1] << " " << lab[2];
    }
}

} // namespace

#include "tlibrary.h"
#include "tprociccdev.h"

namespace {

// The tables of the colour database's read-only tree are found and shared while focus mappers
// live; identity tables leave the mapping as in plain Lab.
TEST(GamutMap, TablesOfTheColourDatabaseAreSharedByTheFocusMappers)
{
    qxtest::CmsTree::Options o;
    o.open = false;
    qxtest::CmsTree t(o);
    write_table(t / "r/cmn/LabToModLab.dat", true, size_t(kModLabEntries), true);
    write_table(t / "r/cmn/ModLabToLab.dat", true, size_t(kModLabEntries), true);
    t.open();
    ASSERT_NE(t.lib(), nullptr);
    TLibraryRef library = t.facade->GetLibrary();
    Dye d = cmyk();
    TXYZ2DevS2SMethod m(library, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    {
        TGamutMapFocus f(library, &m);
        EXPECT_TRUE(TGamutMapFocus::ModLabLoaded());
        const double lab[3] = {42.5, -33.3, 21.7};
        double mod[3], back[3];
        EXPECT_EQ(TGamutMapFocus::LabToModLab(lab, mod), 0);
        EXPECT_EQ(TGamutMapFocus::ModLabToLab(mod, back), 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(mod[c], lab[c], 1e-3);
            EXPECT_NEAR(back[c], lab[c], 1e-3);
        }
        // Out of the table's domain: clamped (b above 127.996).
        const double far[3] = {50, 0, 300};
        EXPECT_EQ(TGamutMapFocus::LabToModLab(far, mod), 0);
        EXPECT_NEAR(mod[2], 127.996, 1e-3);
    }
    EXPECT_FALSE(TGamutMapFocus::ModLabLoaded());
    EXPECT_EQ(TGamutMapFocus::ModLabUsers(), 0);
}

// The focus mapper's Lab space is that of the colour database's default illuminant and
// observer: their white point (computed from the spectra), close to the D50 white lcms2 holds,
// whatever the inverted process's paper.
TEST(GamutMap, FocusLabSpaceTakesTheWhiteOfTheDefaultIlluminant)
{
    qxtest::CmsTree t;
    ASSERT_NE(t.lib(), nullptr);
    TLibraryRef library = t.facade->GetLibrary();
    ASSERT_NE(library->GetIlluminant(), nullptr);
    ASSERT_NE(library->GetObserver(), nullptr);
    double expected[3];
    ASSERT_EQ(TColorimetry(library->GetIlluminant(), library->GetObserver(), 36).GetWhitePoint(expected), 0);
    Dye d = cmyk();
    TXYZ2DevS2SMethod m(library, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    TGamutMapFocus f(library, &m);
    const cmsCIEXYZ *d50 = cmsD50_XYZ();
    const double peer[3] = {100 * d50->X, 100 * d50->Y, 100 * d50->Z};
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(f.LabWhite()[c], expected[c]) << c;
        EXPECT_NEAR(f.LabWhite()[c], peer[c], 0.1) << c;
    }
    // Without a database the D50 white.
    TXYZ2DevS2SMethod alone(nullptr, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    TGamutMapFocus g(nullptr, &alone);
    EXPECT_DOUBLE_EQ(g.LabWhite()[2], 82.521);
}

// Without the inverse table the modified Lab space is not used at all, and the missing file is
// named.
TEST(GamutMap, AMissingInverseTableIsNamedAndNeitherTableIsUsed)
{
    qxtest::CmsTree::Options o;
    o.open = false;
    qxtest::CmsTree t(o);
    write_table(t / "r/cmn/LabToModLab.dat", true, size_t(kModLabEntries), true);
    std::filesystem::remove(t / "r/cmn/ModLabToLab.dat");
    std::filesystem::remove(t / "w/cmn/ModLabToLab.dat");
    t.open();
    ASSERT_NE(t.lib(), nullptr);
    TLibraryRef library = t.facade->GetLibrary();
    Dye d = cmyk();
    TXYZ2DevS2SMethod m(library, "D50", nullptr, nullptr, 4, 3, &d, 0, dye_xyz);
    qxtest::ErrorCapture cap;
    {
        TGamutMapFocus f(library, &m);
        EXPECT_TRUE(cap.saw("The file ModLabToLab.dat is not found."));
        EXPECT_FALSE(cap.saw("The file LabToModLab.dat is not found."));
        EXPECT_FALSE(TGamutMapFocus::ModLabLoaded());
    }
    EXPECT_EQ(TGamutMapFocus::ModLabUsers(), 0);
}

// An ICC CMYK process through its own inversion with the focus mapping: a grid of Lab values
// outside its gamut lands inside (the printed colour inverts without loss), values inside move
// less than 0.5.
TEST(GamutMap, IccProcessGridMapsIntoItsGamut)
{
    TProcICCDev proc(nullptr, "/usr/share/color/icc/ghostscript/default_cmyk.icc", nullptr);
    ASSERT_EQ(proc.GetStatus(), 0);
    double white[3];
    ASSERT_EQ(proc.GetWhite(nullptr, nullptr, white), 0);
    TLabSpace space(white);
    qxtest::ErrorCapture cap;
    TMap focus(3, 0, 1, 1, 1.0, 4, 3, 1);
    focus.SetBlack(0.8);
    TMap plain(focus);
    plain.SetGamutMapping(0);
    int outside = 0, inside = 0;
    for (double L : {30.0, 60.0, 85.0})
        for (double a : {-80.0, 0.0, 80.0})
            for (double b : {-80.0, 0.0, 80.0}) {
                const double lab[3] = {L, a, b};
                double xyz[3], dev[4], q = 0, back[3], again[4], aq = 0, first[4], fq = 0, plain_xyz[3], again_xyz[3];
                space.LabToXYZ(lab, xyz);
                ASSERT_EQ(
                    proc.XYZToDev(nullptr, nullptr, nullptr, &plain, xyz, first, &fq, 0, 4, nullptr, 0, 0, nullptr, 0),
                    0);
                ASSERT_EQ(proc.DevToXYZ(first, plain_xyz, 0, nullptr, nullptr, nullptr, 0), 0);
                ASSERT_EQ(
                    proc.XYZToDev(nullptr, nullptr, nullptr, &focus, xyz, dev, &q, 0, 4, nullptr, 0, 0, nullptr, 0), 0);
                ASSERT_EQ(proc.DevToXYZ(dev, back, 0, nullptr, nullptr, nullptr, 0), 0);
                // The printed colour is inside: inverting it again reproduces it (at the edge of the
                // gamut within the reach of the 1/255 steps and the cleaned small inks).
                ASSERT_EQ(
                    proc.XYZToDev(nullptr, nullptr, nullptr, &plain, back, again, &aq, 0, 4, nullptr, 0, 0, nullptr, 0),
                    0);
                ASSERT_EQ(proc.DevToXYZ(again, again_xyz, 0, nullptr, nullptr, nullptr, 0), 0);
                EXPECT_LT(de(space, back, again_xyz), 1.5) << L << " " << a << " " << b;
                if (de(space, xyz, plain_xyz) < 0.5) {
                    ++inside;
                    EXPECT_LT(de(space, xyz, back), 0.5) << L << " " << a << " " << b;
                } else {
                    ++outside;
                }
            }
    EXPECT_GT(outside, 10);
    EXPECT_GT(inside, 0);
}

} // namespace
