// Series lookup and weighting: interpolation corners, brackets, pixel classification and the
// soft weighting of series.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tprocdatastructure.h"

namespace {

using DS = TProcDataStructure;

void add_series(DS &d, std::vector<int32_t> key, std::vector<double> lv, std::vector<std::vector<double>> st)
{
    d.AddKey(key.data());
    d.AddLevels(static_cast<int32_t>(lv.size()), lv.data());
    std::vector<int32_t> counts;
    std::vector<const double *> ptrs;
    for (auto &s : st) {
        counts.push_back(static_cast<int32_t>(s.size()));
        ptrs.push_back(s.data());
    }
    ASSERT_EQ(d.AddSteps(counts.data(), ptrs.data()), 0);
}

TEST(ProcDataLookup, CornersOfOneSeries)
{
    DS d(4);
    add_series(d, {1, -1, -1, 0}, {1.0, 0.0}, {{1.0, 0.0}, {1.0, 0.0}});
    add_series(d, {-1, -1, 1, 0}, {1.0, 0.5, 0.0}, {{1.0, 0.0}, {1.0, 0.6, 0.0}, {1.0, 0.0}});
    const double v[4] = {1, 1, 0.2, 0.5};
    int32_t series = -1;
    std::vector<std::vector<int32_t>> corners;
    std::vector<double> weights;
    ASSERT_EQ(d.GetInterpolationCorners(v, &series, &corners, &weights), 0);
    EXPECT_EQ(series, 1);
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_EQ(corners[0], (std::vector<int32_t>{0, 0, 2, 1}));
    EXPECT_NEAR(weights[0], 2.0 / 3.0, 1e-12);
    EXPECT_EQ(corners[1], (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_NEAR(weights[1], 1.0 / 3.0, 1e-12);

    const double none[4] = {0.5, 0.5, 1.0, 1.0};
    EXPECT_EQ(d.GetInterpolationCorners(none, &series, &corners, &weights), -1);
    EXPECT_EQ(series, 0);
    EXPECT_TRUE(corners.empty());
    EXPECT_TRUE(weights.empty());

    struct Case {
        double value;
        int32_t i0, i1;
        double w0, w1;
        // Past the last value (more ink than the last level) the last level holds, not the first.
    } cases[] = {{1.0, 0, 0, 1, 0}, {0.75, 1, 0, 0.5, 0.5}, {0.0, 2, 1, 1, 0}, {-0.1, 2, 2, 1, 0}};
    const double lv[3] = {1.0, 0.5, 0.0};
    for (const Case &c : cases) {
        int32_t idx[2];
        double w[2];
        DS::FindBracket(c.value, lv, 3, idx, w);
        EXPECT_EQ(idx[0], c.i0) << c.value;
        EXPECT_EQ(idx[1], c.i1) << c.value;
        EXPECT_DOUBLE_EQ(w[0], c.w0) << c.value;
        EXPECT_DOUBLE_EQ(w[1], c.w1) << c.value;
    }
}

DS three_series()
{
    DS d(3);
    add_series(d, {1, -1, -1}, {1.0}, {{1.0, 0.0}}); // ink 0 alone
    add_series(d, {-1, 1, -1}, {1.0}, {{1.0, 0.0}}); // ink 1 alone
    add_series(d, {-1, -1, 1}, {1.0}, {{1.0, 0.0}}); // ink 2 alone
    add_series(d, {1, 1, 1}, {1.0}, {{1.0, 0.0}});   // every ink: left out of the weighting
    return d;
}

TEST(ProcDataLookup, BracketsOfValuesInsideAndOutsideTheSteps)
{
    // Steps of a level that stops short of solid ink (1.0 no ink, 0.3 the most ink measured).
    const double steps[4] = {1.0, 0.8, 0.5, 0.3};
    struct Case {
        double value;
        int32_t first, second;
        double weight;
    } cases[] = {
        {1.0, 0, 0, 1.0},  // paper
        {0.8, 1, 0, 1.0},  // on a step
        {0.65, 2, 1, 0.5}, // between two
        {0.3, 3, 2, 1.0},  // the last step
        {0.0, 3, 3, 1.0},  // past the last step: the most ink measured, not paper
        {1.2, 0, 0, 1.0},  // before the first
    };
    for (const Case &c : cases) {
        int32_t index[2];
        double weight[2];
        DS::FindBracket(c.value, steps, 4, index, weight);
        EXPECT_EQ(index[0], c.first) << c.value;
        EXPECT_EQ(index[1], c.second) << c.value;
        EXPECT_NEAR(weight[0], c.weight, 1e-12) << c.value;
        EXPECT_NEAR(weight[0] + weight[1], 1.0, 1e-12) << c.value;
    }
}

TEST(ProcDataLookup, LevelsThatStopShortOfTheColourAreSkipped)
{
    // Cyan over three black levels; the middle one (an ink limit) measures cyan only to 70 %.
    DS d(4);
    const int32_t key[4] = {1, -1, -1, 0};
    const double lv[3] = {1.0, 0.9, 0.8};
    const double full[3] = {1.0, 0.5, 0.0}, limited[2] = {1.0, 0.3};
    const int32_t counts[3] = {3, 2, 3};
    const double *steps[3] = {full, limited, full};
    d.AddKey(key);
    d.AddLevels(3, lv);
    d.AddSteps(counts, steps);
    // Solid cyan at 5 % black: between the outer levels, never clamped to the middle one.
    const double solid[4] = {0.0, 1.0, 1.0, 0.95};
    int32_t s = -1;
    std::vector<std::vector<int32_t>> corners;
    std::vector<double> weights;
    ASSERT_EQ(d.GetInterpolationCorners(solid, &s, &corners, &weights), 0);
    ASSERT_EQ(corners.size(), 2u);
    double at_paper_level = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        EXPECT_NE(corners[i][3], 1) << i;
        EXPECT_EQ(corners[i][0], 2) << i; // the solid step of its level
        if (corners[i][3] == 0)
            at_paper_level = weights[i];
    }
    EXPECT_NEAR(at_paper_level, 0.75, 1e-12);
    // Within the middle level's steps it is used as before.
    const double light[4] = {0.5, 1.0, 1.0, 0.95};
    ASSERT_EQ(d.GetInterpolationCorners(light, &s, &corners, &weights), 0);
    bool middle = false;
    for (const auto &c : corners)
        middle = middle || c[3] == 1;
    EXPECT_TRUE(middle);
}

TEST(ProcDataLookup, PixelsFindTheirSeries)
{
    DS d = three_series();
    const uint8_t p0[4] = {0, 0, 0, 7}, p1[4] = {0, 0, 9, 7}, p2[4] = {0, 40, 0, 7};
    const uint8_t *planes[3] = {p0, p1, p2};
    int32_t out[4];
    d.ClassifyPixels(planes, 1, 4, 0, 255, out);
    EXPECT_EQ(out[0], 0); // paper matches the first series
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 3); // every ink present: only the full series
    DS partial(3);
    add_series(partial, {1, -1, -1}, {1.0}, {{1.0, 0.0}});
    partial.ClassifyPixels(planes, 1, 4, 0, 255, out);
    EXPECT_EQ(out[3], -1);
}

TEST(ProcDataLookup, SoftWeights)
{
    DS d = three_series();
    // A pixel with exactly one series' fixed inks takes it alone.
    {
        const double v[3] = {1.0, 1.0, 0.3};
        int32_t n, s[4];
        double w[4], share, absent[4];
        ASSERT_EQ(d.WeighSeries(v, &n, s, w, &share, absent), 0);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(s[0], 2);
        EXPECT_EQ(w[0], 1.0);
        EXPECT_EQ(share, 0.0);
    }
    // Inks 1 and 2 both present: spread over their series, weights adding up to the share of
    // ink coverage.
    {
        const double v[3] = {1.0, 0.9, 0.3};
        int32_t n, s[4];
        double w[4], share, absent[4];
        ASSERT_EQ(d.WeighSeries(v, &n, s, w, &share, absent), 0);
        ASSERT_GE(n, 1);
        double sum = std::accumulate(w, w + n, 0.0);
        EXPECT_NEAR(sum, 1.0 - share, 1e-12);
        EXPECT_EQ(s[0], 2); // the series of the stronger ink counts
        EXPECT_GT(share, 0.0);
    }
    // Without paper share, weights add up to 1.
    {
        const uint8_t a[1] = {0}, b[1] = {30}, c[1] = {200};
        const uint8_t *planes[3] = {a, b, c};
        int32_t n[1], s0[4];
        double w0[4];
        int32_t *s[1] = {s0};
        double *w[1] = {w0};
        ASSERT_EQ(d.WeighSeriesForPixels(planes, 1, 0, 255, n, s, w, nullptr, nullptr), 0);
        EXPECT_NEAR(std::accumulate(w0, w0 + n[0], 0.0), 1.0, 1e-12);
    }
    // Decomposition of interleaved pixels (step 3) gives the weights of the side-by-side planes.
    {
        const uint8_t side[3][2] = {{0, 0}, {30, 200}, {200, 9}};
        const uint8_t *planes[3] = {side[0], side[1], side[2]};
        int32_t n[2], s0[4], s1[4];
        double w0[4], w1[4];
        int32_t *s[2] = {s0, s1};
        double *w[2] = {w0, w1};
        ASSERT_EQ(d.WeighSeriesForPixels(planes, 2, 0, 255, n, s, w, nullptr, nullptr), 0);
        const uint8_t packed[6] = {0, 30, 200, 0, 200, 9};
        const uint8_t *iplanes[3] = {packed, packed + 1, packed + 2};
        int32_t m[2], c0[4], c1[4];
        double v0[4], v1[4];
        int32_t *c[2] = {c0, c1};
        double *v[2] = {v0, v1};
        ASSERT_EQ(d.Decompose(iplanes, 3, 2, 0, 255, m, c, v), 0);
        for (int p = 0; p < 2; ++p) {
            ASSERT_EQ(m[p], n[p]) << p;
            for (int k = 0; k < n[p]; ++k) {
                EXPECT_EQ(c[p][k], s[p][k]) << p << " " << k;
                EXPECT_DOUBLE_EQ(v[p][k], w[p][k]) << p << " " << k;
            }
        }
        EXPECT_GE(m[0], 1);
        // Equal zero and full bytes cannot split anything: every count 0.
        m[0] = m[1] = 5;
        EXPECT_EQ(d.Decompose(iplanes, 3, 2, 9, 9, m, c, v), -1);
        EXPECT_EQ(m[0], 0);
        EXPECT_EQ(m[1], 0);
    }
    // The layout's combinations, node counts and level values under their second names.
    EXPECT_EQ(d.GetCombination(1), d.GetKey(1));
    EXPECT_EQ(d.GetCombination(1)[1], d.GetKey(1)[1]);
    EXPECT_EQ(d.GetNodeCounts(0), d.GetNrOfSteps(0));
    EXPECT_EQ(d.GetLevelValues(0), d.GetLevels(0));
    EXPECT_EQ(&d.GetNodeValues(0), &d.GetSteps(0));
    EXPECT_EQ(DS::DeviceToByte(1.0), 0);
    EXPECT_EQ(DS::DeviceToByte(0.0), 255);
    EXPECT_EQ(DS::DeviceToByte(0.5), 128);
}

} // namespace
