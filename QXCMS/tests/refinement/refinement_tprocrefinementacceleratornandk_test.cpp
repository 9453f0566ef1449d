// N-and-K chart accelerator: level and grid interpolation of a regular chart's outputs, pairs
// on nodes met exactly, charts it cannot use refused.
#include "tprocrefinementacceleratornandk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// A chart of n inks in bytes: the last ink at `levels`, the others on a full grid of `steps`.
struct Chart {
    std::vector<std::vector<uint8_t>> in, out;
    std::vector<const uint8_t *> inPtr, outPtr;

    void Finish()
    {
        inPtr.clear();
        outPtr.clear();
        for (size_t i = 0; i < in.size(); ++i) {
            inPtr.push_back(in[i].data());
            outPtr.push_back(out[i].data());
        }
    }
};

// Outputs: the inputs with channel 0 raised by `shift(level byte)`.
template <typename Shift>
Chart MakeChart(int n, const std::vector<int> &levels, const std::vector<int> &steps, Shift shift)
{
    Chart chart;
    const int dims = n - 1;
    int cells = 1;
    for (int k = 0; k < dims; ++k)
        cells *= int(steps.size());
    for (int level : levels)
        for (int cell = 0; cell < cells; ++cell) {
            std::vector<uint8_t> x(size_t(n), 0);
            int rest = cell;
            for (int k = 0; k < dims; ++k) {
                x[size_t(k)] = uint8_t(steps[size_t(rest % int(steps.size()))]);
                rest /= int(steps.size());
            }
            x[size_t(n - 1)] = uint8_t(level);
            std::vector<uint8_t> y = x;
            y[0] = uint8_t(std::clamp(int(x[0]) + shift(level), 0, 255));
            chart.in.push_back(x);
            chart.out.push_back(y);
        }
    chart.Finish();
    return chart;
}

std::vector<uint8_t> Convert1(TProcRefinementAccelerator &a, const std::vector<uint8_t> &in, size_t outputs)
{
    std::vector<uint8_t> out(outputs);
    std::vector<const uint8_t *> ip;
    std::vector<uint8_t *> op;
    for (const uint8_t &v : in)
        ip.push_back(&v);
    for (uint8_t &v : out)
        op.push_back(&v);
    EXPECT_EQ(a.Convert(ip.data(), 1, op.data(), 1, 1), 0);
    return out;
}

int MiddleShift(int level) { return level == 128 ? 40 : 0; }

} // namespace

TEST(RefinementAcceleratorNAndK, LevelsOfTheLastInkInterpolate)
{
    const Chart chart = MakeChart(4, {0, 128, 255}, {0, 64, 128, 191, 255}, MiddleShift);
    TProcRefinementAcceleratorNAndK a(nullptr, 0, 255, 8, int32_t(chart.in.size()), 4, 4, 1, chart.inPtr.data(),
                                      chart.outPtr.data());
    ASSERT_EQ(a.GetStatus(), 0);
    ASSERT_EQ(a.GetNrOfLevels(), 3);
    EXPECT_EQ(a.GetLevelByte(0), 0);
    EXPECT_EQ(a.GetLevelByte(1), 128);
    EXPECT_EQ(a.GetLevelByte(2), 255);
    EXPECT_EQ(a.GetNodeBytes(0), (std::vector<int32_t>{0, 64, 128, 191, 255}));
    // Last ink 64: halfway between levels 0 and 128 (weight 64/128).
    EXPECT_EQ(Convert1(a, {64, 128, 0, 64}, 4), (std::vector<uint8_t>{84, 128, 0, 64}));
    // Last ink 0: level 0 on both sides.
    EXPECT_EQ(Convert1(a, {64, 128, 0, 0}, 4), (std::vector<uint8_t>{64, 128, 0, 0}));
    // Between grid nodes the table interpolates (the shift is flat within a level).
    EXPECT_EQ(Convert1(a, {32, 100, 10, 128}, 4), (std::vector<uint8_t>{72, 100, 10, 128}));
}

TEST(RefinementAcceleratorNAndK, PairsOnNodesMeetTheirOutputs)
{
    // A table of charts: ink counts, byte direction (0 % at 255 for the second) and grids.
    struct Case {
        int n;
        int lo, hi;
        std::vector<int> levels, steps;
    };
    const Case cases[] = {
        {3, 0, 255, {0, 51, 153, 255}, {0, 85, 170, 255}},
        {4, 0, 255, {0, 128, 255}, {0, 128, 255}},
        {4, 255, 0, {255, 128, 0}, {255, 191, 64, 0}},
    };
    for (const Case &c : cases) {
        const Chart chart = MakeChart(c.n, c.levels, c.steps, [](int level) { return level / 8 - 10; });
        TProcRefinementAcceleratorNAndK a(nullptr, c.lo, c.hi, 1, int32_t(chart.in.size()), c.n, c.n, 1,
                                          chart.inPtr.data(), chart.outPtr.data());
        ASSERT_EQ(a.GetStatus(), 0) << c.n << " inks, lo " << c.lo;
        // All pixels of the chart in one batch: every one meets its pair's output.
        const size_t count = chart.in.size();
        std::vector<std::vector<uint8_t>> inPlanes(size_t(c.n), std::vector<uint8_t>(count)),
            outPlanes(size_t(c.n), std::vector<uint8_t>(count));
        for (size_t s = 0; s < count; ++s)
            for (int k = 0; k < c.n; ++k)
                inPlanes[size_t(k)][s] = chart.in[s][size_t(k)];
        std::vector<const uint8_t *> ip;
        std::vector<uint8_t *> op;
        for (int k = 0; k < c.n; ++k) {
            ip.push_back(inPlanes[size_t(k)].data());
            op.push_back(outPlanes[size_t(k)].data());
        }
        ASSERT_EQ(a.Convert(ip.data(), 1, op.data(), 1, int32_t(count)), 0);
        for (size_t s = 0; s < count; ++s)
            for (int k = 0; k < c.n; ++k)
                ASSERT_EQ(outPlanes[size_t(k)][s], chart.out[s][size_t(k)]) << "sample " << s << " ink " << k;
    }
}

TEST(RefinementAcceleratorNAndK, ChartsItCannotUseAreRefused)
{
    // Two inks: the three-ink accelerator does not apply.
    const std::vector<uint8_t> a0 = {0, 0}, a1 = {255, 255};
    const uint8_t *twoIn[2] = {a0.data(), a1.data()};
    TProcRefinementAcceleratorNAndK two(nullptr, 0, 255, 1, 2, 2, 2, 1, twoIn, twoIn);
    EXPECT_EQ(two.GetStatus(), -1);

    // Scattered pairs that form no chart.
    const std::vector<uint8_t> s0 = {10, 20, 30}, s1 = {200, 100, 50}, s2 = {7, 8, 9};
    const uint8_t *scattered[3] = {s0.data(), s1.data(), s2.data()};
    TProcRefinementAcceleratorNAndK loose(nullptr, 0, 255, 1, 3, 3, 3, 1, scattered, scattered);
    EXPECT_EQ(loose.GetStatus(), -1);

    // No pairs at all, and 0 % equal to 100 %.
    TProcRefinementAcceleratorNAndK none(nullptr, 0, 255, 1, 0, 3, 3, 1, nullptr, nullptr);
    EXPECT_EQ(none.GetStatus(), -1);
    const Chart chart = MakeChart(3, {0, 255}, {0, 255}, MiddleShift);
    TProcRefinementAcceleratorNAndK flat(nullptr, 128, 128, 1, int32_t(chart.in.size()), 3, 3, 1, chart.inPtr.data(),
                                         chart.outPtr.data());
    EXPECT_EQ(flat.GetStatus(), -1);
    std::vector<uint8_t> unused(3);
    std::vector<uint8_t *> op = {&unused[0], &unused[1], &unused[2]};
    const uint8_t *ip[3] = {&unused[0], &unused[1], &unused[2]};
    EXPECT_EQ(flat.Convert(ip, 1, op.data(), 1, 1), -1);
}

// Limits that run backwards (255 for no ink, 0 for full ink): the pairs on nodes still meet their
// outputs and a pixel between two nodes lies between their outputs.
TEST(RefinementAcceleratorNAndK, BackwardLimitsMeetThePairs)
{
    Chart chart;
    for (int level : {255, 128, 0})
        for (int a : {255, 170, 85, 0})
            for (int b : {255, 170, 85, 0}) {
                std::vector<uint8_t> x = {uint8_t(a), uint8_t(b), uint8_t(level)};
                std::vector<uint8_t> y = x;
                y[0] = uint8_t(std::clamp(a + (a == 170 ? 30 : 0), 0, 255));
                chart.in.push_back(x);
                chart.out.push_back(y);
            }
    chart.Finish();
    TProcRefinementAcceleratorNAndK acc(nullptr, 255, 0, 4, int32_t(chart.in.size()), 3, 3, 1, chart.inPtr.data(),
                                        chart.outPtr.data());
    ASSERT_EQ(acc.GetStatus(), 0);
    for (size_t s = 0; s < chart.in.size(); ++s)
        EXPECT_EQ(Convert1(acc, chart.in[s], 3), chart.out[s]) << s;
    const std::vector<uint8_t> between = Convert1(acc, {200, 85, 128}, 3);
    EXPECT_GE(between[0], 200);
    EXPECT_LE(between[0], 230);
}
