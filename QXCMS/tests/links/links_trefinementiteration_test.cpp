// Refinement iterations (measurement against the tolerance, projection steps without ink,
// grid candidates) and the accelerator base (verification, repair, trace, percentages).
#include "tprocrefinementaccelerator.h"
#include "trefinementiteration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "qxcms_test_util.h"

namespace {

// Stands in for the pair that owns an iteration. While target is null the iteration measures
// against the target it was built with; tolerance is a delta E.
struct Pair : TRefinementIterationOwner {
    const double *target = nullptr;
    double tolerance = 1.0;
    const double *GetPairTargetLab() const override { return target; }
    double GetRefinementTolerance() const override { return tolerance; }
    int32_t GetRefinementFormula() const override { return 0; } // delta E 1976
};

TEST(RefinementIteration, MeasurementAgainstTheTolerance)
{
    Pair pair;
    const double target[3] = {50, 10, 10};
    const double values[4] = {0.5, 0.5, 0.5, 1.0};
    // With a tolerance of 1, the cases lie 1.0, 0.9 and 5.0 from the target {50, 10, 10}; the last
    // is sqrt(3² + 4²).
    struct Case {
        double measured[3];
        bool done;
    };
    // Exactly at the tolerance is not done (strict), just inside is.
    for (const Case &c : {Case{{51, 10, 10}, false}, Case{{50.9, 10, 10}, true}, Case{{50, 13, 14}, false}}) {
        // Built anew for each case, because an iteration takes only one measurement.
        TRefinementProjectionIteration it(&pair, 4, values, target, target, TRefinementIteration::kProjection);
        EXPECT_FALSE(it.IsDone());
        EXPECT_EQ(it.SetMeasured(c.measured), 0);
        EXPECT_EQ(it.IsDone(), c.done) << c.measured[0];
        const double again[3] = {0, 0, 0};
        // The second measurement is refused, and the first must survive the refusal.
        EXPECT_EQ(it.SetMeasured(again), -1);
        EXPECT_EQ(it.GetMeasuredLab()[0], c.measured[0]);
    }
    // The pair's own target is the reference when it has one.
    const double pair_target[3] = {80, 0, 0};
    pair.target = pair_target;
    // This iteration has no target of its own, so only the pair's can make it done: 80.5 against
    // 80 is 0.5, inside the tolerance.
    TRefinementIteration plain(&pair);
    EXPECT_EQ(plain.GetAction(), TRefinementIteration::kNew);
    const double m[3] = {80.5, 0, 0};
    plain.SetMeasured(m);
    EXPECT_TRUE(plain.IsDone());
}

TEST(RefinementIteration, ProjectionWithoutInkIsDoneAndClonesKeepEverything)
{
    Pair pair;
    // Values count down with ink, so 1.0 is bare paper; 1.2 checks that a value above 1 counts as
    // no ink too.
    const double paper[3] = {1.0, 1.0, 1.2}, lab[3] = {95, 0, -2};
    TRefinementProjectionIteration none(&pair, 3, paper, lab, lab, -3);
    EXPECT_TRUE(none.IsDone());
    std::unique_ptr<TRefinementIteration> copy(none.Clone());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->IsDone());
    EXPECT_EQ(copy->GetNrOfValues(), 3);
    // The clone holds its own array, so changing or destroying one iteration leaves the other
    // intact.
    EXPECT_NE(copy->GetValues(), none.GetValues());
    EXPECT_EQ(copy->GetCandidateValues(0), nullptr);
    EXPECT_EQ(copy->GetChosenIndex(), -1);
    const double measured[3] = {90, 1, 1};
    // Passing a measured Lab instead of an action number gives an iteration that is measured from
    // the start.
    TRefinementProjectionIteration with(&pair, 3, paper, lab, lab, measured);
    EXPECT_TRUE(with.IsMeasured());
    EXPECT_EQ(with.GetAction(), -3);
    const double v[3] = {0.2, 0.3, 0.4};
    // Replacing the values also changes the action, here from -3 to -6.
    with.SetValues(v);
    EXPECT_EQ(with.GetAction(), -6);
    EXPECT_EQ(with.GetValues()[2], 0.4);
}

TEST(RefinementIteration, GridChoosesACandidate)
{
    Pair pair;
    // Candidates and their Labs lie flat, three numbers each, so candidate 1 starts at index 3:
    // values from 0.4, Lab from 4.
    const double cands[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, labs[6] = {1, 2, 3, 4, 5, 6}, target[3] = {0, 0, 0};
    TRefinementGridIteration grid(&pair, 3, 2, cands, target, labs, 7);
    EXPECT_EQ(grid.GetAction(), 8);
    EXPECT_EQ(grid.HasCandidates(), 1);
    EXPECT_EQ(grid.GetNrOfCandidates(), 2);
    EXPECT_EQ(grid.GetChoiceParameter(), 7);
    EXPECT_EQ(grid.GetCandidateLab(1)[0], 4);
    EXPECT_EQ(grid.GetCandidateLab(2), nullptr);
    const double expected[3] = {9, 8, 7};
    // Choosing copies the candidate's values into the iteration, while the expected Lab is the one
    // passed in, not the candidate's {4, 5, 6}.
    EXPECT_EQ(grid.ChooseCandidate(1, expected), 0);
    EXPECT_EQ(grid.GetChosenIndex(), 1);
    EXPECT_EQ(grid.GetValues()[0], 0.4);
    EXPECT_EQ(grid.GetExpectedLab()[2], 7);
    // An index past the last candidate is refused and the earlier choice stays, as the clone
    // shows.
    EXPECT_EQ(grid.ChooseCandidate(2, expected), -1);
    std::unique_ptr<TRefinementIteration> copy(grid.Clone());
    EXPECT_EQ(copy->GetChosenIndex(), 1);
    EXPECT_EQ(copy->GetCandidateValues(0)[1], 0.2);
}

// An accelerator that inverts its bytes, with a fault at one sample.
class Inverting : public TProcRefinementAccelerator {
public:
    using TProcRefinementAccelerator::TProcRefinementAccelerator;
    int32_t Convert(const uint8_t *const *in, int32_t, uint8_t *const *out, int32_t, int32_t) override
    {
        // Only the first sample of each channel is written, whatever the count, so this works only
        // when called for one sample at a time.
        for (int k = 0; k < outputs(); ++k)
            out[k][0] = uint8_t(255 - in[k][0]);
        return 0;
    }
    // Records the zero-based index and reports success without changing anything.
    int32_t FixSample(int32_t index, const uint8_t *) override
    {
        repaired.push_back(index);
        return 0;
    }
    std::vector<int> repaired;
};

TEST(RefinementAccelerator, VerifyTracesAndRepairsDifferingSamples)
{
    qxtest::ScratchDir dir;
    setenv("QX_TMP", dir.path().c_str(), 1);
    // Each array is one sample with two channels, unlike the planes Convert gets. Inverting s1
    // gives 155 and 205, but 200 is expected, so only sample 1 differs.
    const uint8_t s0[2] = {0, 255}, s1[2] = {100, 50}, e0[2] = {255, 0}, e1[2] = {155, 200};
    const uint8_t *in[2] = {s0, s1}, *ex[2] = {e0, e1};
    Inverting acc(nullptr, 255, 0, 0, 2, 2, 2, in, ex);
    accel_trace_open(3);
    accel_trace_open(3);
    accel_trace_close();
    EXPECT_TRUE(accel_trace_is_open()); // opened twice, closed once
    EXPECT_EQ(acc.Verify(1), 0);
    // The last close must come before the file is read back below.
    accel_trace_close();
    EXPECT_FALSE(accel_trace_is_open());
    unsetenv("QX_TMP");
    EXPECT_EQ(acc.repaired, std::vector<int>{1});
    std::ifstream f(dir / "initconvert_3.txt");
    std::stringstream text;
    text << f.rdbuf();
    // The trace counts samples from one and writes expected\converted for each channel, matching
    // ones included.
    EXPECT_EQ(text.str(), "Bad conversion for sample 2 - 155\\155 - 200\\205 - \n");

    double pct[4];
    acc.ToPercent(pct);
    EXPECT_DOUBLE_EQ(pct[0], 100.0);
    EXPECT_DOUBLE_EQ(pct[1], 0.0);
    // Percentages are ink, stored sample by sample: entry 2 is the first channel of s1, (255 -
    // 100) / 255 = 60.784 %.
    EXPECT_NEAR(pct[2], 60.784, 1e-3);
    // The first question about a sample answers false and marks it, the next answers true; asking
    // about sample 1 in between does not disturb sample 0.
    EXPECT_FALSE(acc.Failed(0));
    EXPECT_FALSE(acc.Failed(1));
    EXPECT_TRUE(acc.Failed(0));
    acc.Prepare(12);
    EXPECT_EQ(acc.prepared(), 12);
    acc.Release();
    EXPECT_EQ(acc.prepared(), 0);
}

} // namespace
