// Colour refinement base and the pair refinement step, ending with a refinement loop against
// a simulated press that converges.
#include "refinement_test_refinement.h"

#include "tcolorrefinement.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <vector>

using namespace refinement_test;

TEST(ColorRefinement, StepWeights)
{
    struct Case {
        double dL, da, db;
        int32_t code;
        double wL, wab;
    } cases[] = {
        {1.0, 0, 0, 3, 1, 1},         {8.0, 1.0, 0, 2, 0.5, 0}, {0.3, 3.5, 0, 1, 0, 0.9},
        {3.0, 3.0, 0, 3, 0.95, 0.95}, {0, 10, 0, 1, 0, 0.5},
    };
    for (const Case &c : cases) {
        const double t[3] = {50, 0, 0};
        const double m[3] = {50 + c.dL, c.da, c.db};
        double w[3];
        EXPECT_EQ(TColorRefinement::StepWeights(t, m, w), c.code) << c.dL;
        EXPECT_NEAR(w[0], c.wL, 1e-12) << c.dL;
        EXPECT_NEAR(w[1], c.wab, 1e-12) << c.dL;
        EXPECT_EQ(w[1], w[2]);
    }
}

TEST(ColorRefinement, StepFactorAndDamping)
{
    ModelRefinement ref;
    const std::pair<int32_t, double> factors[] = {{0, 0.6}, {2, 0.6}, {3, 0.75}, {4, 0.9375}, {5, 1.0}, {9, 1.0}};
    for (auto [cycle, want] : factors) {
        ref.SetCycle(cycle);
        ref.UpdateStepFactor();
        EXPECT_NEAR(ref.GetStepFactor(), want, 1e-12) << cycle;
    }
    ref.SetCycle(0);
    ref.UpdateStepFactor();
    const double cur[4] = {0.5, 0.5, 0.5, 0.5};
    // Without an aim the candidate stands as it is.
    double s06[4] = {0.8, 0.5, 0.8, 0.5};
    double s08[4] = {0.9, 0.9, 0.5, 0.5};
    double s02[4] = {0.7, 0.5, 0.5, 0.5};
    EXPECT_NEAR(ref.DampingFactor(s06, cur, nullptr), 0.45, 1e-12);
    EXPECT_NEAR(ref.DampingFactor(s08, cur, nullptr), 0.6, 1e-12);
    EXPECT_NEAR(ref.DampingFactor(s02, cur, nullptr), 0.6, 1e-12);
}

TEST(ColorRefinement, PairsRoundingAndCopies)
{
    ModelRefinement ref;
    EXPECT_EQ(ref.GetPair(-1), nullptr);
    EXPECT_EQ(ref.GetPair(0), nullptr);
    const double v[4] = {0.5, 0.5, 0.5, 1};
    const double t[3] = {50, 0, 0};
    EXPECT_EQ(ref.AddPair(std::make_unique<TRefinementPair>(&ref, v, t)), 0);
    EXPECT_EQ(ref.AddPair(nullptr), -1);
    double r[3];
    const double in[3] = {50.1234567, -0.000004, 12.5};
    TColorRefinement::RoundLab(in, r);
    EXPECT_DOUBLE_EQ(r[0], 50.12346);
    EXPECT_DOUBLE_EQ(r[1], 0.0);
    ref.SetTolerance(2);
    ref.SetPaperRelative(true);
    ref.SetCycle(3);
    ref.SetDifferenceFunction(2);
    ModelRefinement copy(ref);
    EXPECT_EQ(copy.GetNrOfPairs(), 1);
    EXPECT_EQ(copy.GetCycle(), 3);
    EXPECT_EQ(copy.GetDifferenceFunction(), 2);
    EXPECT_EQ(copy.GetTolerance(), 0.0);
    EXPECT_FALSE(copy.IsPaperRelative());
    EXPECT_EQ(copy.GetPair(0)->GetRefinement(), &copy);
    EXPECT_EQ(copy.EndCycle(1), copy.FinishCycle(1));
    EXPECT_EQ(copy.EndCycle(0), copy.FinishCycle(0));
    // Reports: process CMYK gives the c, m, y, k columns; an unknown set writes nothing.
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    EXPECT_EQ(ref.ReportHeader(f), 0);
    ref.SetInkSet(77);
    EXPECT_EQ(ref.ReportHeader(f), -1);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, size).rfind(std::string(15, ' ') + "c        m        y        k", 0), 0u) << buf;
    std::free(buf);
}

TEST(ColorRefinement, RefinePairCodes)
{
    ModelRefinement ref;
    ref.SetTolerance(1.0);
    const double v[4] = {0.5, 0.5, 0.5, 1};
    const double t[3] = {50, 0, 0};
    ref.AddPair(std::make_unique<TRefinementPair>(&ref, v, t));
    const double m[3] = {52, 0, 0};
    EXPECT_EQ(ref.RefinePair(5, m), -4);
    // Cycle 0: only the measured input colour is kept; a pair from values and target says -6.
    EXPECT_EQ(ref.RefinePair(0, m), -6);
    ASSERT_NE(ref.GetPair(0)->GetInputValuesMeasured(), nullptr);
    // A pair with more iterations than the cycle is refused.
    ref.SetCycle(0);
    const double in[4] = {0.6, 0.6, 0.6, 1};
    double target[3], aim[3];
    ref.ModelDevToLab(in, target);
    std::copy(target, target + 3, aim);
    const double measured[3] = {target[0] - 3, target[1] + 1, target[2]};
    const int32_t i = ref.AddPair(std::make_unique<TRefinementPair>(&ref, in, in, target, aim, measured));
    ref.SetCycle(1);
    const int32_t code = ref.RefinePair(i, measured);
    EXPECT_TRUE(code == 1 || code == 2 || code == 3) << code;
    EXPECT_EQ(ref.GetPair(i)->GetNrOfIterations(), 2);
    EXPECT_EQ(ref.RefinePair(i, measured), -5);
}

// The refinement loop against a press with 8 % more dot gain and a 4 degree hue turn: the mean
// colour difference to the targets falls below a third of the starting difference, with the
// colours taken against the paper and absolute.
class ColorRefinementLoop : public ::testing::TestWithParam<bool> {};

TEST_P(ColorRefinementLoop, AgainstSimulatedPressConverges)
{
    const double gain = 0.08, hue = 4.0;
    ModelRefinement ref(GetParam());
    ref.SetTolerance(0.5);
    const double steps[] = {0.2, 0.5, 0.8};
    double start = 0;
    int32_t n = 0;
    for (double c : steps)
        for (double m : steps)
            for (double y : steps) {
                const double in[4] = {1 - c, 1 - m, 1 - y, 0.9};
                double target[3], measured[3];
                ref.ModelDevToLab(in, target);
                press_lab(ref, in, gain, hue, measured);
                start += de76(target, measured);
                ++n;
                ref.AddPair(std::make_unique<TRefinementPair>(&ref, in, in, target, target, measured));
            }
    start /= n;
    ASSERT_GT(start, 2.0);
    double mean = 0;
    for (int32_t cycle = 1; cycle <= 6; ++cycle) {
        ref.SetCycle(cycle);
        mean = 0;
        for (int32_t i = 0; i < ref.GetNrOfPairs(); ++i) {
            TRefinementPair *p = ref.GetPair(i);
            double measured[3];
            press_lab(ref, p->GetLastValues(), gain, hue, measured);
            ref.RefinePair(i, measured);
        }
        for (int32_t i = 0; i < ref.GetNrOfPairs(); ++i) {
            double measured[3];
            press_lab(ref, ref.GetPair(i)->GetLastValues(), gain, hue, measured);
            mean += de76(ref.GetPair(i)->GetTarget(), measured);
        }
        mean /= n;
    }
    std::printf("refinement loop (%s): mean dE76 %.3f -> %.3f after 6 cycles\n",
                GetParam() ? "paper-relative" : "absolute", start, mean);
    EXPECT_LT(mean, start / 3);
}

INSTANTIATE_TEST_SUITE_P(WhiteModes, ColorRefinementLoop, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "PaperRelative" : "Absolute";
                         });

// A pair with an ideal colour is judged against the ideal, but its step corrects towards the
// pair's own target: a measurement too dark by 3 units with an ideal 8 units off in a* takes an
// L step (code 2 from the target), not an a*b* step towards the ideal (code 1).
TEST(ColorRefinement, StepCorrectsTowardsTheTargetNotTheIdeal)
{
    ModelRefinement ref;
    ref.SetTolerance(1.0);
    const double in[4] = {0.6, 0.6, 0.6, 1};
    double target[3];
    ref.ModelDevToLab(in, target);
    const double measured[3] = {target[0] - 3, target[1], target[2]};
    const double ideal[3] = {target[0], target[1] + 8, target[2]};
    ref.SetCycle(0);
    const int32_t i = ref.AddPair(std::make_unique<TRefinementPair>(&ref, in, in, target, target, measured));
    ref.GetPair(i)->SetIdeal(ideal);
    ref.SetCycle(1);
    EXPECT_EQ(ref.RefinePair(i, measured), 2);
    const double *aim = ref.GetPair(i)->GetLastAim();
    ASSERT_NE(aim, nullptr);
    EXPECT_GT(aim[0], target[0] + 1.0);
    EXPECT_NEAR(aim[1], target[1], 1.5);
}
