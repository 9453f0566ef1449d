// Grid charts of refinement pairs: who qualifies, how many patches, step and points.
#include "refinement_test_refinement.h"

#include "trefinementpair.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace refinement_test;

namespace {

const double kTarget[3] = {50, 10, -20};

// A measured pair (cyan at byte 100) refined once to values, measured again.
struct GridFixture {
    ModelRefinement ref;
    TRefinementPair *pair = nullptr;
    explicit GridFixture(const double *second, int32_t action = 3)
    {
        ref.SetTolerance(0.5);
        const double first[4] = {1 - 100 / 255.0, 0.5, 1.0, 0.0};
        const double measured[3] = {53, 10, -20};
        pair =
            ref.GetPair(ref.AddPair(std::make_unique<TRefinementPair>(&ref, first, first, kTarget, kTarget, measured)));
        if (second) {
            EXPECT_EQ(pair->AddRefinement(second, kTarget, action, false), 0);
        }
    }
};

} // namespace

TEST(RefinementPairGrid, OneIterationGivesNoGrid)
{
    GridFixture fx(nullptr);
    EXPECT_EQ(fx.pair->CountGridPoints(nullptr), 0);
    EXPECT_EQ(fx.pair->GenerateGridChart(nullptr), -1);
    EXPECT_EQ(fx.pair->GetNrOfIterations(), 1);
    EXPECT_EQ(fx.pair->GetGridPointCount(), 0);
}

TEST(RefinementPairGrid, EqualIterationsTakeTheColourDifferenceAsStep)
{
    // The same values again: the step is ceil(3.0) = 3 bytes; cyan (byte 100) gets 97 and
    // 103, magenta both ways, yellow (no ink) only more ink, black never varies.
    const double same[4] = {1 - 100 / 255.0, 0.5, 1.0, 0.0};
    GridFixture fx(same);
    std::vector<double> base;
    std::vector<int32_t> channels;
    EXPECT_EQ(fx.pair->CountGridPoints(nullptr, &base, &channels), 2 + 2 + 1 + 1);
    EXPECT_EQ(channels, (std::vector<int32_t>{0, 1, 2}));
    ASSERT_EQ(fx.pair->GenerateGridChart(nullptr), 0);
    EXPECT_EQ(fx.pair->GetNrOfIterations(), 2);
    EXPECT_EQ(fx.pair->GetLastAction(), 8);
    ASSERT_EQ(fx.pair->GetGridPointCount(), 5);
    EXPECT_EQ(fx.pair->GetPredictionGridPoint(), -1);
    EXPECT_EQ(fx.pair->GetIteration(1)->GetCandidateLab(0), nullptr);
    EXPECT_NEAR(fx.pair->GetGridPoint(0)[0], 1 - 97 / 255.0, 1e-12);
    EXPECT_NEAR(fx.pair->GetGridPoint(1)[0], 1 - 103 / 255.0, 1e-12);
    EXPECT_NEAR(fx.pair->GetGridPoint(4)[2], 1 - 3 / 255.0, 1e-12);
    for (int32_t j = 0; j < 5; ++j)
        EXPECT_EQ(fx.pair->GetGridPoint(j)[3], 0.0);
    EXPECT_EQ(fx.pair->GetLastValues(), nullptr);
    EXPECT_EQ(fx.pair->CountGridCharts(), 1);
    EXPECT_FALSE(fx.pair->IsGridCandidate() && fx.pair->GetPreviousAction() == 8);
}

TEST(RefinementPairGrid, StepFromTheLastMove)
{
    // Cyan moved by 7 bytes, nothing else: the step is 7 and the points sit at 93 and 107
    // around the last values' byte 100.
    const double moved[4] = {1 - 100 / 255.0, 0.5, 1.0, 0.0};
    GridFixture fx(moved);
    const double m[3] = {52, 10, -20};
    fx.pair->SetMeasurement(m);
    const double last[4] = {1 - 100 / 255.0 + 7 / 255.0, 0.5, 1.0, 0.0};
    ASSERT_EQ(fx.pair->AddRefinement(last, kTarget, 3, false), 0);
    // Base is the last iteration (byte 93): 86 and 100.
    ASSERT_EQ(fx.pair->GenerateGridChart(nullptr), 0);
    EXPECT_NEAR(fx.pair->GetGridPoint(0)[0], 1 - 86 / 255.0, 1e-9);
    EXPECT_NEAR(fx.pair->GetGridPoint(1)[0], 1 - 100 / 255.0, 1e-9);
}

TEST(RefinementPairGrid, SelectingAPointAndCandidates)
{
    const double same[4] = {1 - 100 / 255.0, 0.5, 1.0, 0.0};
    GridFixture fx(same, 2);
    EXPECT_TRUE(fx.pair->IsGridCandidate());
    EXPECT_EQ(fx.pair->SelectGridPoint(0, kTarget), -1);
    ASSERT_EQ(fx.pair->GenerateGridChart(nullptr), 0);
    std::vector<double> labs(size_t(fx.pair->GetGridPointCount()) * 3, 50.0);
    EXPECT_EQ(fx.pair->SetGridPointLabs(labs.data()), 0);
    ASSERT_EQ(fx.pair->SelectGridPoint(1, kTarget), 0);
    EXPECT_NEAR(fx.pair->GetLastValues()[0], 1 - 103 / 255.0, 1e-12);
    EXPECT_EQ(fx.pair->GetIteration(1)->GetChosenIndex(), 1);
    // A pair that ended well or was kept is no candidate; one with an ideal always is.
    GridFixture kept(same, 7);
    EXPECT_FALSE(kept.pair->IsGridCandidate());
    kept.pair->SetIdeal(kTarget);
    EXPECT_TRUE(kept.pair->IsGridCandidate());
    EXPECT_EQ(GridChartThreshold(4), 3);
    EXPECT_EQ(GridChartThreshold(7), 7);
}

TEST(RefinementPairGrid, GivenPointsAndCombinations)
{
    const double same[4] = {1 - 100 / 255.0, 0.5, 1.0, 0.0};
    GridFixture fx(same);
    EXPECT_EQ(fx.pair->SetGridPoints({}), -1);
    EXPECT_EQ(fx.pair->SetGridPoints({{1, 1, 1}}), -1);
    ASSERT_EQ(fx.pair->SetGridPointsFromInks({{0.1, 0.2, 0.3, 0.4}, {0.5, 0.5, 0.5, 0.5}}), 0);
    EXPECT_EQ(fx.pair->GetPredictionGridPoint(), 1);
    EXPECT_NEAR(fx.pair->GetGridPoint(0)[3], 0.6, 1e-12);
}

TEST(RefinementPairGrid, ExtendedGridAroundTheLastValues)
{
    const double same[4] = {1 - 100 / 255.0, 0.5, 1.0, 0.0};
    GridFixture fx(same);
    EXPECT_EQ(fx.pair->GenerateExtendedGridChart(0, nullptr), -1);
    ASSERT_EQ(fx.pair->GenerateExtendedGridChart(9, nullptr), 0);
    const int32_t n = fx.pair->GetGridPointCount();
    ASSERT_EQ(n, 9);
    // The base itself comes last and is the prediction.
    EXPECT_EQ(fx.pair->GetPredictionGridPoint(), 8);
    EXPECT_NEAR(fx.pair->GetGridPoint(8)[0], 1 - 100 / 255.0, 1e-12);
    // Every other point moves one or two channels by whole steps of 4 bytes within 0 .. 255.
    for (int32_t j = 0; j < 8; ++j) {
        int32_t moved = 0;
        for (int32_t c = 0; c < 4; ++c) {
            const double base = fx.pair->GetGridPoint(8)[c];
            const double d = (base - fx.pair->GetGridPoint(j)[c]) * 255.0;
            if (std::fabs(d) > 1e-6) {
                ++moved;
                EXPECT_NEAR(std::fmod(std::fabs(d) + 1e-9, 4.0), 0.0, 1e-6) << j;
            }
            EXPECT_GE(fx.pair->GetGridPoint(j)[c], 0.0);
            EXPECT_LE(fx.pair->GetGridPoint(j)[c], 1.0);
        }
        EXPECT_GE(moved, 1);
        EXPECT_LE(moved, 2);
    }
}

TEST(RefinementPairGrid, ExtendedGridStepsGiveTheirOffsetSets)
{
    const double same[4] = {1 - 100 / 255.0, 0.5, 1.0, 0.0};
    GridFixture fx(same);
    using Offsets = std::vector<std::vector<int32_t>>;
    // Four inks: one set of every channel the lock mask leaves free.
    EXPECT_EQ(fx.pair->GetFreeChannelSets(nullptr), (Offsets{{0, 1, 2, 3}}));
    // Single-channel offsets of level 1 with step 4 around bytes 0 (no ink), 100 and 255 (full):
    // less ink only where there is some, more only below full.
    const std::vector<int32_t> base = {100, 0, 255, 0};
    Offsets single;
    fx.pair->GetSingleChannelOffsets({0, 1, 2}, base, 1, 4, &single);
    EXPECT_EQ(single, (Offsets{{-1, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}}));
    // Channel pairs of level 2 (r = 1, e = 1) on channels 0 and 2, in the order (0, 2), (2, 0):
    // channel 2 is full, so it only ever gives ink back.
    Offsets pairs;
    fx.pair->GetChannelPairOffsets({0, 2}, base, 2, 4, &pairs);
    EXPECT_EQ(pairs, (Offsets{{-1, 0, -1, 0}, {1, 0, -1, 0}, {-1, 0, -1, 0}, {1, 0, -1, 0}}));
    // Level 1 has no pair offsets.
    Offsets none;
    fx.pair->GetChannelPairOffsets({0, 2}, base, 1, 4, &none);
    EXPECT_TRUE(none.empty());
    // The grid's offsets: each once, ordered, the zero offset last, at most the budget.
    const Offsets grid = fx.pair->BuildGridOffsets({{0, 2}}, base, 4, 25, 5);
    ASSERT_EQ(grid.size(), 5u);
    EXPECT_EQ(grid.back(), (std::vector<int32_t>{0, 0, 0, 0}));
    for (size_t k = 1; k + 1 < grid.size(); ++k)
        EXPECT_LT(grid[k - 1], grid[k]);
    EXPECT_EQ(grid[0], (std::vector<int32_t>{-2, 0, 0, 0}));
    // Without a set only the zero offset; without a budget none.
    EXPECT_EQ(fx.pair->BuildGridOffsets({}, base, 4, 25, 5), (Offsets{{0, 0, 0, 0}}));
    EXPECT_TRUE(fx.pair->BuildGridOffsets({{0, 2}}, base, 4, 25, 0).empty());
    // A limit of one step keeps every component within one.
    for (const auto &o : fx.pair->BuildGridOffsets({{0, 1, 2}}, base, 4, 1, 50))
        for (int32_t v : o)
            EXPECT_LE(std::abs(v), 1);
}
