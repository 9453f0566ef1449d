// Classic black generation: black curve, chroma weight and the neutral black amount along a grey
// ramp for presets from none to maximum.
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkblack.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace proclink_black;

// One row of the preset table. The fields stand in a different order from the constructor
// arguments of TProcLinkGCRParClassic, where max_k comes before the keep and break points; make()
// does the reordering.
struct Preset {
    const char *name;
    // start is a grey level where 1 is paper and 0 full chromatic ink. max_k is a device value, so
    // the most black is 1 - max_k: 0.15 allows an amount of 0.85.
    double strength, start, keep0, break0, max_k;
};

// From no black generation to maximum black.
const Preset kPresets[] = {
    {"none", 0, 0, 0, 0, 0},
    {"light", 0.5, 0.6, 0.45, 0.2, 0.3},
    {"medium", 0.8, 0.8, 0.6, 0.3, 0.15},
    {"heavy", 1.0, 0.95, 0.7, 0.35, 0.05},
    {"maximum", 1.0, 1.0, 0.9, 0.5, 0.0},
};

TProcLinkGCRParClassic make(const Preset &p)
{
    // Only the first keep and break point come from the row; the other entries and the end values
    // stay 0.
    const double keep[4] = {p.keep0, 0, 0, 0}, brk[4] = {p.break0, 0, 0, 0}, end[3] = {0, 0, 0};
    return TProcLinkGCRParClassic("gcr", p.name, p.strength, p.start, p.max_k, p.start > 0 ? 5000 : 0, keep, brk, end,
                                  false, false);
}

} // namespace

TEST(LinksBlackGeneration, GreyRampFollowsThePreset)
{
    // Below any black amount. The rows must stay sorted by falling max_k, as each end is compared
    // with the one before: 0, 0.7, 0.85, 0.95, 1.0.
    double previous_end = -1;
    for (const auto &row : kPresets) {
        SCOPED_TRACE(row.name);
        const auto p = make(row);
        // Zeroed because BuildBlackCurve can leave the table as it found it, which the next test
        // shows.
        double curve[kSteps] = {};
        BuildBlackCurve(p, curve);
        for (int j = 0; j <= 100; ++j) {
            const double g = 1 - j / 100.0; // from paper to full chromatic ink
            const double k = NeutralBlackAmount(p, curve, g);
            EXPECT_GE(k, 0.0) << "g " << g;
            EXPECT_LE(k, 1 - row.max_k + 1e-12) << "g " << g;
            // The margin keeps a grey equal to the start in the check despite rounding of 1 - j /
            // 100.0. With start 0 the whole ramp must be free of black.
            if (g >= row.start - 0.001) {
                EXPECT_EQ(k, 0.0) << "no black before the start, g " << g;
            }
        }
        const double at_end = NeutralBlackAmount(p, curve, 0.0);
        // The empty row has max_k 0, so the other branch would demand full black from it.
        if (p.IsEmpty()) {
            EXPECT_EQ(at_end, 0.0);
        } else {
            EXPECT_DOUBLE_EQ(at_end, 1 - row.max_k);
            EXPECT_GT(at_end, previous_end) << "heavier presets end with more black";
        }
        previous_end = at_end;
    }
}

TEST(LinksBlackGeneration, BlackCurveRunsFromKeepToMaximumBlack)
{
    const auto p = make(kPresets[2]);
    double curve[kSteps] = {};
    BuildBlackCurve(p, curve);
    // Strength times the distance from start to keep point: 0.8 * 0.2 = 0.16.
    EXPECT_NEAR(curve[0], 0.8 * (0.8 - 0.6), 1e-9);
    EXPECT_NEAR(curve[100], 1 - 0.15, 1e-9);
    // Both points beyond the start: the curve keeps its values.
    const auto none = make(kPresets[0]);
    // Filled with a marker value, so that any write by BuildBlackCurve would show.
    double untouched[kSteps];
    for (double &v : untouched)
        v = 0.25;
    const double keep[4] = {0, 0, 0, 0}, brk[4] = {0, 0, 0, 0}, end[3] = {};
    TProcLinkGCRParClassic beyond("gcr", "b", 1, 1, 0, 0, keep, brk, end, false, false);
    BuildBlackCurve(beyond, untouched);
    EXPECT_EQ(untouched[50], 0.25);
    // An empty preset gives 0 even though the table holds 0.25 throughout.
    EXPECT_EQ(NeutralBlackAmount(none, untouched, 0.0), 0.0);
}

TEST(LinksBlackGeneration, ChromaWeightRisesFromZeroToOne)
{
    for (double ucr : {0.0, 5000.0, 10000.0}) {
        SCOPED_TRACE(ucr);
        const double keep[4] = {}, brk[4] = {}, end[3] = {};
        TProcLinkGCRParClassic p("gcr", "w", 1, 0.5, 0, ucr, keep, brk, end, false, false);
        // Not initialised: BuildChromaWeight has to fill every entry for each of the three ucr
        // values.
        double w[kSteps];
        BuildChromaWeight(p, w);
        EXPECT_NEAR(w[0], 0.0, 1e-9);
        EXPECT_NEAR(w[100], 1.0, 1e-9);
        for (int m = 1; m < kSteps; ++m)
            EXPECT_GE(w[m], w[m - 1] - 1e-12) << m;
    }
}

TEST(LinksBlackGeneration, TableInterpolation)
{
    double t[kSteps];
    for (int i = 0; i < kSteps; ++i)
        t[i] = i;
    // Positions outside the table are clamped to its first and last entry, not extrapolated.
    EXPECT_EQ(TableAt(t, -3), 0.0);
    EXPECT_EQ(TableAt(t, 250), 100.0);
    EXPECT_DOUBLE_EQ(TableAt(t, 12.5), 12.5);
}

TEST(LinksBlackGeneration, GreyRampOfTheDestination)
{
    qxtest::CmsTree tree;
    ASSERT_TRUE(tree.facade);
    TProcFac *fac = tree.fac();
    TProc *cmyk = fac->GetProc("Offset CMYK");
    TProc *lab = fac->GetProc("Lab D50");
    ASSERT_TRUE(cmyk && lab);
    GreyRamp ramp;
    EXPECT_EQ(BuildGreyRamp(lab, 3, ramp), -1); // no four inks
    EXPECT_EQ(BuildGreyRamp(nullptr, 3, ramp), -1);
    ASSERT_EQ(BuildGreyRamp(cmyk, 3, ramp), 0);
    EXPECT_GT(ramp.white, ramp.full);
    for (int j = 1; j < kSteps; ++j)
        EXPECT_GE(ramp.value[j], ramp.value[j - 1] - 1e-9) << j;
    // Along the lightness axis of the destination, black follows each preset: none on paper,
    // at most the preset's maximum black, the darker the grey the more black.
    for (const auto &row : kPresets) {
        SCOPED_TRACE(row.name);
        const auto p = make(row);
        double curve[kSteps] = {};
        BuildBlackCurve(p, curve);
        // NeutralBlackValue answers with a device value, the reverse of NeutralBlackAmount: 1.0 is
        // no black, and max_k is the lowest value allowed.
        EXPECT_EQ(NeutralBlackValue(p, curve, ramp, ramp.white), 1.0);
        double last = 1.0;
        // Counts down so that L falls from ramp.white to ramp.full, and each value can be compared
        // with that of the lighter grey before it.
        for (int j = 100; j >= 0; --j) {
            const double L = ramp.full + (ramp.white - ramp.full) * j / 100.0;
            const double k = NeutralBlackValue(p, curve, ramp, L);
            EXPECT_GE(k, row.max_k - 1e-12);
            EXPECT_LE(k, 1.0);
            if (p.IsEmpty()) {
                EXPECT_EQ(k, 1.0);
            }
            EXPECT_LE(k, last + 1e-9) << "L " << L; // never less black towards darker greys
            last = k;
        }
    }
    fac->ReleaseProc(cmyk);
    fac->ReleaseProc(lab);
}
