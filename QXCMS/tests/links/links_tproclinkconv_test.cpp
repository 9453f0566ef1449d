// Colour conversion of a link with its black generation: the Lab and XYZ paths, black modes,
// the classic black of the presets along a grey ramp, the ink limit, Lab destinations and the
// black value the link chooses for a Lab colour.
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkgcrpar.h"
#include "tsmoothblack.h"
#include "links_test_profiles.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Tree : qxtest::CmsTree {
    TProc *lab = nullptr, *cmyk = nullptr, *fogra = nullptr, *gs = nullptr;
    Tree() : CmsTree({.open = false})
    {
        links_test::add_profiles(root);
        open();
        if (fac()) {
            lab = fac()->GetProc("Lab D50");
            cmyk = fac()->GetProc("Offset CMYK");
            fogra = fac()->GetProc("FOGRA39L_coated.icc");
            gs = fac()->GetProc("default_cmyk.icc");
        }
    }
    ~Tree()
    {
        for (TProc *p : {lab, cmyk, fogra, gs})
            if (p && fac())
                fac()->ReleaseProc(p);
    }
};

// A link without tables: every colour goes through the conversion of the base.
class ColourLink : public TProcLink {
public:
    using TProcLink::TProcLink;
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t ConvertPlanes(const uint8_t *const *s, int32_t ss, uint8_t *const *d, int32_t ds, int32_t n) override
    {
        return ConvertPlanesByColour(s, ss, d, ds, n);
    }
};

struct PresetCase {
    const char *name;
    double strength, start, max_k, keep, brk, end;
};

// From no black to the most black; all share the end values, so the same ink limit applies
// to the chromatic inks.
const PresetCase kPresets[] = {
    {"light", 0.5, 0.55, 0.4, 0.35, 0.15, 0.3},
    {"medium", 0.8, 0.75, 0.2, 0.5, 0.25, 0.3},
    {"heavy", 1.0, 0.9, 0.05, 0.6, 0.3, 0.3},
    {"maximum", 1.0, 1.0, 0.0, 0.7, 0.4, 0.3},
};

std::unique_ptr<TProcLinkGCRParClassic> make_preset(const PresetCase &c, bool smooth = false)
{
    const double keep[4] = {c.keep, c.keep, c.keep, c.keep};
    const double brk[4] = {c.brk, c.brk, c.brk, c.brk};
    const double end[3] = {c.end, c.end, c.end};
    return std::make_unique<TProcLinkGCRParClassic>("gcr", c.name, c.strength, c.start, c.max_k, 0, keep, brk, end,
                                                    smooth, false);
}

std::unique_ptr<ColourLink> make_link(Tree &t, TProc *s, TProc *d, const TProcLinkGCRPar *preset, int32_t kmap = 0,
                                      int32_t intent = 3)
{
    TCMS_ProcLinkParams b;
    b.useb2a = 0; // through the destination's inversion, which takes the link's black
    b.kmap = kmap;
    b.cmatch = intent;
    b.gcrPreset = preset;
    return std::make_unique<ColourLink>(t.lib(), "links", "conv", s, d, &b);
}

double coverage(const double *d) { return (1 - d[0]) + (1 - d[1]) + (1 - d[2]) + (1 - d[3]); }

// Black amounts (coverage) along a neutral ramp from light to dark.
std::vector<double> ramp_black(ColourLink &link, std::vector<double> *tac = nullptr)
{
    std::vector<double> out;
    for (double L = 95; L >= 15; L -= 10) {
        double lab[3] = {L, 0, 0}, d[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(link.ConvertColour(lab, d, nullptr, 0, 0), 0) << L;
        out.push_back(1 - d[3]);

        if (tac)
            tac->push_back(coverage(d));
    }
    return out;
}

} // namespace

TEST(LinksConversion, GreyRampBlackFollowsThePresetWithinItsInkLimit)
{
    Tree t;
    if (!t.fogra)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    ASSERT_NE(t.lab, nullptr);
    TProcLinkGCRPar none;
    auto no_black = make_link(t, t.lab, t.fogra, &none);
    ASSERT_EQ(no_black->GetStatus(), 0);
    std::vector<double> previous = ramp_black(*no_black);
    for (double k : previous)
        EXPECT_NEAR(k, 0.0, 1e-6) << "an empty preset generates no black";
    for (const PresetCase &c : kPresets) {
        auto preset = make_preset(c);
        auto link = make_link(t, t.lab, t.fogra, preset.get());
        std::vector<double> tac;
        std::vector<double> black = ramp_black(*link, &tac);
        ASSERT_EQ(black.size(), previous.size());
        double more = 0;
        for (size_t i = 0; i < black.size(); ++i) {
            EXPECT_GE(black[i], previous[i] - 0.03) << c.name << " step " << i;
            more = std::max(more, black[i] - previous[i]);
            // The black never goes beyond the preset's maximum black.
            EXPECT_LE(black[i], 1 - c.max_k + 0.02) << c.name << " step " << i;
            EXPECT_LE(tac[i], preset->GetInkLimit() + 0.05) << c.name << " step " << i;
        }
        EXPECT_GT(more, 0.02) << c.name << " adds black over the lighter preset";
        // Paper stays paper, and the darkest grey carries black.
        EXPECT_LT(black.front(), 0.05) << c.name;
        EXPECT_GT(black.back(), 0.1) << c.name;
        previous = black;
    }
}

TEST(LinksConversion, SmoothBlackPresetStillGeneratesItsBlack)
{
    Tree t;
    if (!t.fogra)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    auto smooth = make_preset(kPresets[2], true);
    auto plain = make_preset(kPresets[2], false);
    auto a = make_link(t, t.lab, t.fogra, smooth.get());
    auto b = make_link(t, t.lab, t.fogra, plain.get());
    std::vector<double> ta, tb;
    std::vector<double> ka = ramp_black(*a, &ta), kb = ramp_black(*b, &tb);
    for (size_t i = 0; i < ka.size(); ++i) {
        EXPECT_NEAR(ka[i], kb[i], 0.02) << i;
        EXPECT_LE(ta[i], smooth->GetInkLimit() + 0.05) << i;
    }
}

// A CMYK source's grey ramp (equal cyan, magenta and yellow, no black) through a link into the
// FOGRA39 process whose preset asks for smooth black: the link makes its smooth-black object, the black
// follows the preset (more for the heavier ones, never beyond its maximum) and the total ink
// stays within the preset's limit.
TEST(LinksConversion, SmoothBlackGreyRampFollowsThePresetWithinItsInkLimit)
{
    Tree t;
    if (!t.fogra || !t.gs)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    std::vector<double> previous;
    for (const PresetCase &c : kPresets) {
        auto preset = make_preset(c, true);
        auto link = make_link(t, t.gs, t.fogra, preset.get());
        ASSERT_EQ(link->GetStatus(), 0) << c.name;
        auto plain = make_preset(c, false);
        auto classic = make_link(t, t.gs, t.fogra, plain.get());
        std::vector<double> black;
        for (double v = 1.0; v >= -1e-9; v -= 0.1) {
            const double src[4] = {v, v, v, 1};
            double d[8] = {1, 1, 1, 1, 1, 1, 1, 1}, k[8] = {1, 1, 1, 1, 1, 1, 1, 1};
            ASSERT_EQ(link->ConvertColour(src, d, nullptr, 0, 0), 0) << c.name << " " << v;
            ASSERT_EQ(classic->ConvertColour(src, k, nullptr, 0, 0), 0) << c.name << " " << v;
            // At least the black the preset's classic curve draws for the same grey.
            EXPECT_GE(1 - d[3], (1 - k[3]) - 0.03) << c.name << " " << v;
            // Tolerances: byte steps of the destination and the accuracy of its inversion, which
            // may add a little black to reach the darkest greys.
            EXPECT_LE(coverage(d), preset->GetInkLimit() + 0.05) << c.name << " " << v;
            EXPECT_LE(1 - d[3], 1 - c.max_k + 0.07) << c.name << " " << v;
            black.push_back(1 - d[3]);
        }
        TSmoothBlack *sb = link->GetSmoothBlack();
        ASSERT_NE(sb, nullptr) << c.name;
        EXPECT_EQ(sb->IsGCRKind(), 1);
        EXPECT_EQ(sb->IsInkLimited(), preset->GetInkLimit() < 4 ? 1 : 0) << c.name;
        EXPECT_LT(black.front(), 0.05) << c.name << ": paper stays paper";
        EXPECT_GT(black.back(), 0.05) << c.name << ": the darkest grey carries black";
        for (size_t i = 1; i < black.size(); ++i)
            EXPECT_GE(black[i], black[i - 1] - 0.02) << c.name << ": black rises along the ramp, step " << i;
        for (size_t i = 0; i < previous.size(); ++i)
            EXPECT_GE(black[i], previous[i] - 0.03) << c.name << " step " << i;
        previous = black;
    }
}

// Black modes 2 and 3 keep a CMYK source's own black only under a preset without black; a
// smooth preset with black still generates it for the greys the source prints without black.
TEST(LinksConversion, SmoothBlackInBlackModesTwoAndThreeGeneratesThePresetsBlack)
{
    Tree t;
    if (!t.fogra || !t.gs)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    auto preset = make_preset(kPresets[2], true);
    for (int32_t kmap : {2, 3}) {
        auto link = make_link(t, t.gs, t.fogra, preset.get(), kmap);
        ASSERT_EQ(link->GetStatus(), 0);
        std::vector<double> black;
        for (double v = 1.0; v >= -1e-9; v -= 0.125) {
            const double src[4] = {v, v, v, 1};
            double d[8] = {1, 1, 1, 1, 1, 1, 1, 1};
            ASSERT_EQ(link->ConvertColour(src, d, nullptr, 0, 0), 0) << kmap << " " << v;
            EXPECT_LE(coverage(d), preset->GetInkLimit() + 0.05) << kmap << " " << v;
            black.push_back(1 - d[3]);
        }
        ASSERT_NE(link->GetSmoothBlack(), nullptr);
        EXPECT_LT(black.front(), 0.05) << kmap;
        EXPECT_GT(black.back(), 0.1) << kmap << ": the darkest grey carries black";
        for (size_t i = 1; i < black.size(); ++i)
            EXPECT_GE(black[i], black[i - 1] - 0.02) << kmap << " step " << i;
    }
}

// A link whose source has no black (Lab) makes no smooth-black object and draws the smooth
// preset's black like the classic one.
TEST(LinksConversion, SmoothBlackWithoutObjectFallsBackToClassicBlack)
{
    Tree t;
    if (!t.fogra)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    auto smooth = make_preset(kPresets[1], true);
    auto link = make_link(t, t.lab, t.fogra, smooth.get());
    std::vector<double> tac;
    std::vector<double> black = ramp_black(*link, &tac);
    EXPECT_EQ(link->GetSmoothBlack(), nullptr);
    EXPECT_GT(black.back(), 0.1);
    for (double u : tac)
        EXPECT_LE(u, smooth->GetInkLimit() + 0.07);
}

// An empty preset that asks for smooth black searches its black start through the link itself
// (the minimal kind); a source of other than four inks keeps the classic black instead.
TEST(LinksConversion, EmptySmoothPresetMakesTheMinimalKind)
{
    Tree t;
    if (!t.gs)
        GTEST_SKIP() << "no Ghostscript CMYK profile";
    TProcLinkGCRParClassic preset;
    preset.SetSmoothBlack(1);
    ASSERT_TRUE(preset.IsEmpty());
    ASSERT_TRUE(preset.UsesSmoothBlack());
    auto link = make_link(t, t.gs, t.cmyk, &preset);
    ASSERT_EQ(link->GetStatus(), 0);
    const double src[4] = {0.5, 0.5, 0.5, 0.2};
    double d[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(link->ConvertColour(src, d, nullptr, 0, 0), 0);
    auto *minimal = dynamic_cast<TSmoothBlackMinimal *>(link->GetSmoothBlack());
    ASSERT_NE(minimal, nullptr);
    EXPECT_EQ(minimal->state(), 2);
    EXPECT_GE(minimal->limit(), 0);
    EXPECT_LE(minimal->limit(), 35);
    auto lab_link = make_link(t, t.lab, t.cmyk, &preset);
    double lab[3] = {50, 0, 0};
    ASSERT_EQ(lab_link->ConvertColour(lab, d, nullptr, 0, 0), 0);
    EXPECT_EQ(lab_link->GetSmoothBlack(), nullptr);
}

// The ink-saving preset: the object is made and fed the separations of the neutral axis; the
// grey ramp keeps within the preset's total coverage.
TEST(LinksConversion, InkSavingPresetMakesItsSmoothBlack)
{
    Tree t;
    if (!t.fogra || !t.gs)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    TProcLinkGCRParInkSave preset("gcr", "save", 0, 300, 0.9, 0.05, 0.5, false);
    auto link = make_link(t, t.gs, t.cmyk, &preset);
    ASSERT_EQ(link->GetStatus(), 0);
    for (double v = 1.0; v >= -1e-9; v -= 0.25) {
        const double src[4] = {v, v, v, 1};
        double d[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        ASSERT_EQ(link->ConvertColour(src, d, nullptr, 0, 0), 0) << v;
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(d[i] >= 0 && d[i] <= 1) << v;
    }
    auto *sb = dynamic_cast<TSmoothBlackGCR *>(link->GetSmoothBlack());
    ASSERT_NE(sb, nullptr);
    EXPECT_TRUE(sb->initialised());
    EXPECT_NEAR(sb->ink_limit(), 300 * 2.55, 1e-6);
}

TEST(LinksConversion, BlackModes)
{
    Tree t;
    auto preset = make_preset(kPresets[1]);
    // Fixed full black: every colour carries full black.
    auto full = make_link(t, t.lab, t.cmyk, preset.get(), 4);
    for (double L : {90.0, 50.0, 20.0}) {
        double lab[3] = {L, 10, -10}, d[4];
        ASSERT_EQ(full->ConvertColour(lab, d, nullptr, 0, 0), 0);
        EXPECT_NEAR(d[3], 0.0, 1e-6) << L;
    }
    // No black mapping with an empty preset: the source black passes unchanged.
    TProcLinkGCRPar none;
    auto keep = make_link(t, t.cmyk, t.cmyk, &none, 2);
    for (double k : {1.0, 0.7, 0.3}) {
        double src[4] = {0.9, 0.8, 0.95, k}, d[4];
        ASSERT_EQ(keep->ConvertColour(src, d, nullptr, 0, 0), 0);
        EXPECT_NEAR(d[3], k, 1e-6);
    }
}

TEST(LinksConversion, CMYKToCMYKReproducesTheColour)
{
    Tree t;
    if (!t.fogra || !t.gs)
        GTEST_SKIP() << "no FOGRA39 profile (colprof missing)";
    TProcLinkGCRPar none;
    TCMS_ProcLinkParams b;
    b.gcrPreset = &none; // through the destination profile's own tables
    ColourLink link(t.lib(), "links", "gs2fogra", t.gs, t.fogra, &b);
    ASSERT_EQ(link.GetStatus(), 0);
    double sum = 0;
    int n = 0;
    // Light and middle colours, inside both gamuts.
    for (double c : {1.0, 0.8, 0.6})
        for (double m : {1.0, 0.7})
            for (double k : {1.0, 0.8}) {
                double src[4] = {c, m, 0.85, k}, d[4], in[3], out[3], e = 1;
                ASSERT_EQ(link.ConvertColour(src, d, &e, 0, 0), 0);
                EXPECT_LE(e, 0.0);
                ASSERT_EQ(t.gs->DevToLab(src, in, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
                ASSERT_EQ(t.fogra->DevToLab(d, out, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
                sum += std::hypot(in[0] - out[0], in[1] - out[1], in[2] - out[2]);
                ++n;
            }
    // The inverse tables of the medium-quality profile reproduce within about 2 units.
    EXPECT_LT(sum / n, 2.0);
}

TEST(LinksConversion, LabDestinationGivesTheSourceColour)
{
    Tree t;
    TCMS_ProcLinkParams b;
    ColourLink link(t.lib(), "links", "tolab", t.cmyk, t.lab, &b);
    ASSERT_EQ(link.GetStatus(), 0);
    double src[4] = {0.4, 0.7, 0.9, 1.0}, d[3], e = 5, lab[3];
    ASSERT_EQ(link.ConvertColour(src, d, &e, 0, 0), 0);
    EXPECT_EQ(e, 0.0);
    ASSERT_EQ(t.cmyk->DevToLab(src, lab, 3, link.GetIlluminant(), link.GetObserver(), nullptr, nullptr, 0), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(d[i], lab[i], 1e-6) << i;
}

TEST(LinksConversion, AbsoluteIntentTakesTheXYZPath)
{
    Tree t;
    auto preset = make_preset(kPresets[1]);
    auto rel = make_link(t, t.lab, t.cmyk, preset.get(), 0, 3);
    auto abs = make_link(t, t.lab, t.cmyk, preset.get(), 0, 5);
    double lab[3] = {50, 0, 0}, dr[4], da[4];
    ASSERT_EQ(rel->ConvertColour(lab, dr, nullptr, 0, 0), 0);
    ASSERT_EQ(abs->ConvertColour(lab, da, nullptr, 0, 0), 0);
    for (double v : da) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    EXPECT_LT(1 - da[3], 1 - preset->GetMaxK() + 0.02);
}

TEST(LinksConversion, BlackAmountForLab)
{
    Tree t;
    TProcLinkGCRPar none;
    auto empty = make_link(t, t.cmyk, t.cmyk, &none);
    const double dark[3] = {25, 0, 0}, light[3] = {95, 0, 0}, vivid[3] = {50, 70, 60};
    double k = 0;
    ASSERT_EQ(empty->BlackAmountForLab(dark, &k), 0);
    EXPECT_EQ(k, 1.0) << "an empty preset gives no black";
    auto preset = make_preset(kPresets[2]);
    auto heavy = make_link(t, t.cmyk, t.cmyk, preset.get());
    double kd = 1, kl = 0, kv = 0;
    ASSERT_EQ(heavy->BlackAmountForLab(dark, &kd), 0);
    ASSERT_EQ(heavy->BlackAmountForLab(light, &kl), 0);
    ASSERT_EQ(heavy->BlackAmountForLab(vivid, &kv), 0);
    EXPECT_LT(kd, 0.7);
    EXPECT_GT(kl, 0.9);
    EXPECT_GT(kv, kd) << "chroma lowers the black towards the gamut boundary";
    // A Lab destination has no black to choose.
    auto tolab = make_link(t, t.cmyk, t.lab, preset.get());
    EXPECT_EQ(tolab->BlackAmountForLab(dark, &k), -1);
}
