// Multi-colour chart accelerator: a five-ink chart as ink combinations, pairs met exactly,
// mixed pixels blended from their combinations, the samples a chart cannot reproduce; and a
// global process refinement converting through the chart accelerators.
#include "qxcms_test_util.h"
#include "tprocrefinement.h"
#include "tprocrefinementacceleratormc.h"
#include "trefinementpair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Cyan, magenta, yellow, black and orange (ink set 3): a CMYK grid without orange and the grid
// of magenta, yellow and orange over black without cyan; outputs are the inputs with magenta
// raised by `shift` where black is at 128.
struct OrangeChart {
    std::vector<std::vector<uint8_t>> in, out;
    std::vector<const uint8_t *> inPtr, outPtr;

    explicit OrangeChart(int shift)
    {
        const int steps[3] = {0, 128, 255};
        auto add = [&](std::vector<uint8_t> x) {
            std::vector<uint8_t> y = x;
            if (x[3] == 128)
                y[1] = uint8_t(std::min(255, y[1] + shift));
            in.push_back(x);
            out.push_back(y);
        };
        for (int k : steps)
            for (int c : steps)
                for (int m : steps)
                    for (int y : steps)
                        add({uint8_t(c), uint8_t(m), uint8_t(y), uint8_t(k), 0});
        for (int k : steps)
            for (int m : steps)
                for (int y : steps)
                    for (int o : {128, 255})
                        add({0, uint8_t(m), uint8_t(y), uint8_t(k), uint8_t(o)});
        Finish();
    }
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

std::vector<uint8_t> Convert1(TProcRefinementAccelerator &a, const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> out(in.size());
    std::vector<const uint8_t *> ip;
    std::vector<uint8_t *> op;
    for (size_t c = 0; c < in.size(); ++c) {
        ip.push_back(&in[c]);
        op.push_back(&out[c]);
    }
    EXPECT_EQ(a.Convert(ip.data(), 1, op.data(), 1, 1), 0);
    return out;
}

} // namespace

TEST(RefinementAcceleratorMC, CombinationsOfAFiveInkChart)
{
    OrangeChart chart(20);
    TProcRefinementAcceleratorMC a(nullptr, 0, 255, 4, int32_t(chart.in.size()), 5, 1, chart.inPtr.data(),
                                   chart.outPtr.data(), 3);
    ASSERT_EQ(a.GetStatus(), 0);
    ASSERT_EQ(a.GetNrOfCombinations(), 2);
    for (int k = 0; k < 2; ++k) {
        const std::vector<int32_t> channels = a.GetCombinationChannels(k);
        ASSERT_EQ(channels.size(), 4u);
        EXPECT_EQ(channels.back(), 3) << "black is the level ink";
    }
    // Every pair on the chart is met: no bad samples, and again from empty lists.
    const std::vector<int32_t> *indices = nullptr;
    const std::vector<std::vector<uint8_t>> *bytes = nullptr;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(a.CollectBadSamples(&indices, &bytes), 0);
        ASSERT_NE(indices, nullptr);
        ASSERT_NE(bytes, nullptr);
        EXPECT_TRUE(indices->empty());
        EXPECT_TRUE(bytes->empty());
    }
    // Inside one combination (orange absent): interpolated between black's levels.
    EXPECT_EQ(Convert1(a, {128, 128, 0, 64, 0}), (std::vector<uint8_t>{128, 138, 0, 64, 0}));
    // A pixel of many conversions in one call keeps the pixel order.
    const std::vector<std::vector<uint8_t>> pixels = {{0, 128, 0, 128, 128}, {255, 0, 0, 128, 0}, {0, 0, 0, 0, 0}};
    for (const auto &p : pixels) {
        std::vector<uint8_t> expect = p;
        if (p[3] == 128)
            expect[1] = uint8_t(expect[1] + 20);
        EXPECT_EQ(Convert1(a, p), expect);
    }
}

TEST(RefinementAcceleratorMC, MixedPixelsBlendTheirCombinations)
{
    // With outputs equal to the inputs every combination is the identity, and so is the blend of
    // a pixel that holds cyan and orange together (in no single combination).
    OrangeChart chart(0);
    TProcRefinementAcceleratorMC a(nullptr, 0, 255, 1, int32_t(chart.in.size()), 5, 1, chart.inPtr.data(),
                                   chart.outPtr.data(), 3);
    ASSERT_EQ(a.GetStatus(), 0);
    for (const std::vector<uint8_t> &p : std::vector<std::vector<uint8_t>>{
             {128, 40, 30, 20, 128}, {255, 255, 255, 255, 255}, {10, 0, 0, 0, 200}, {60, 70, 80, 90, 100}})
        EXPECT_EQ(Convert1(a, p), p);
}

TEST(RefinementAcceleratorMC, SamplesTheChartCannotMeetAreCollected)
{
    // A second pair on an input already charted asks for another output: the chart keeps the
    // first, and the second is listed with what the conversion makes of it.
    OrangeChart chart(0);
    chart.in.push_back(chart.in[5]);
    std::vector<uint8_t> other = chart.out[5];
    other[0] = uint8_t(other[0] + 7);
    chart.out.push_back(other);
    chart.Finish();
    TProcRefinementAcceleratorMC a(nullptr, 0, 255, 1, int32_t(chart.in.size()), 5, 1, chart.inPtr.data(),
                                   chart.outPtr.data(), 3);
    ASSERT_EQ(a.GetStatus(), 0);
    const std::vector<int32_t> *indices = nullptr;
    const std::vector<std::vector<uint8_t>> *bytes = nullptr;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(a.CollectBadSamples(&indices, &bytes), 0);
        ASSERT_EQ(indices->size(), 1u);
        EXPECT_EQ((*indices)[0], int32_t(chart.in.size() - 1));
        ASSERT_EQ(bytes->size(), 1u);
        EXPECT_EQ((*bytes)[0], chart.out[5]);
    }
}

TEST(RefinementAcceleratorMC, ChartsItCannotUseAreRefused)
{
    OrangeChart chart(0);
    const int32_t count = int32_t(chart.in.size());
    // An unknown ink set, an ink set of another size, and four inks.
    EXPECT_EQ(TProcRefinementAcceleratorMC(nullptr, 0, 255, 1, count, 5, 1, chart.inPtr.data(), chart.outPtr.data(), -1)
                  .GetStatus(),
              -1);
    EXPECT_EQ(TProcRefinementAcceleratorMC(nullptr, 0, 255, 1, count, 5, 1, chart.inPtr.data(), chart.outPtr.data(), 0)
                  .GetStatus(),
              -1);
    EXPECT_EQ(TProcRefinementAcceleratorMC(nullptr, 0, 255, 1, count, 4, 1, chart.inPtr.data(), chart.outPtr.data(), 3)
                  .GetStatus(),
              -1);
    // The orange grid without its middle black level: that combination has no chart.
    OrangeChart cut(0);
    std::vector<std::vector<uint8_t>> in, out;
    for (size_t i = 0; i < cut.in.size(); ++i)
        if (!(cut.in[i][4] != 0 && cut.in[i][1] == 128)) {
            in.push_back(cut.in[i]);
            out.push_back(cut.out[i]);
        }
    cut.in = in;
    cut.out = out;
    cut.Finish();
    TProcRefinementAcceleratorMC broken(nullptr, 0, 255, 1, int32_t(cut.in.size()), 5, 1, cut.inPtr.data(),
                                        cut.outPtr.data(), 3);
    EXPECT_EQ(broken.GetStatus(), -1);
    std::vector<uint8_t> px(5, 0), res(5);
    std::vector<const uint8_t *> ip;
    std::vector<uint8_t *> op;
    for (size_t c = 0; c < 5; ++c) {
        ip.push_back(&px[c]);
        op.push_back(&res[c]);
    }
    EXPECT_EQ(broken.Convert(ip.data(), 1, op.data(), 1, 1), -1);
    const std::vector<int32_t> *indices = nullptr;
    EXPECT_EQ(broken.CollectBadSamples(&indices, nullptr), -1);
}

TEST(ProcRefinementConvert, GlobalRefinementsConvertThroughTheirChart)
{
    qxtest::CmsTree tree;
    // Four inks: a chart of three black levels over a 3x3x3 grid, magenta raised at mid black.
    TProcRefinement r(tree.facade->GetLibrary(), 4, "", "", "", 1, 0, "", "", false);
    const int steps[3] = {0, 128, 255};
    const double target[3] = {50, 0, 0};
    for (int k : steps)
        for (int c : steps)
            for (int m : steps)
                for (int y : steps) {
                    const int bytes[4] = {c, m, y, k};
                    double in[4], out[4];
                    for (int i = 0; i < 4; ++i)
                        in[i] = out[i] = 1.0 - bytes[i] / 255.0;
                    if (k == 128)
                        out[1] = 1.0 - std::min(255, m + 30) / 255.0;
                    r.AddPair(std::make_unique<TRefinementPair>(&r, in, out, target, 6));
                }
    ASSERT_EQ(r.PrepareConvert(0, 255, 16), 0);
    const uint8_t px[4] = {128, 128, 0, 64};
    uint8_t res[4];
    ASSERT_EQ(r.ConvertPixel(px, res, false), 0);
    // Between the levels of black (0 and 128): half the correction.
    EXPECT_EQ(res[1], 143);
    EXPECT_EQ(res[0], 128);

    // Pairs that make no chart: a global refinement cannot use them, a local one can.
    TProcRefinement loose(tree.facade->GetLibrary(), 4, "", "", "", 1, 0, "", "", false);
    const double a[4] = {0.5, 0.4, 0.3, 0.2};
    loose.AddPair(std::make_unique<TRefinementPair>(&loose, a, a, target, 6));
    EXPECT_EQ(loose.PrepareConvert(0, 255, 1), -1);
    EXPECT_EQ(loose.ConvertPixel(px, res, false), -1);
}

TEST(ProcRefinementCycle, FiveInkCyclesTakeWhatTheChartMakes)
{
    qxtest::CmsTree tree;
    OrangeChart chart(0);
    // A global five-ink refinement of ink set 3 whose pairs are the orange chart, and one more
    // pair on a charted input that asks for another output.
    TProcRefinement r(tree.facade->GetLibrary(), 5, "", "", "", 1, 3, "", "", false);
    const double target[3] = {50, 0, 0};
    auto device = [](const std::vector<uint8_t> &bytes) {
        std::vector<double> d;
        for (uint8_t b : bytes)
            d.push_back(1.0 - b / 255.0);
        return d;
    };
    for (size_t i = 0; i < chart.in.size(); ++i)
        r.AddPair(
            std::make_unique<TRefinementPair>(&r, device(chart.in[i]).data(), device(chart.out[i]).data(), target, 6));
    std::vector<uint8_t> other = chart.out[5];
    other[2] = uint8_t(other[2] + 9);
    const int32_t extra =
        r.AddPair(std::make_unique<TRefinementPair>(&r, device(chart.in[5]).data(), device(other).data(), target, 6));
    ASSERT_EQ(r.GetPair(extra)->GetOutput()[2], other[2]);
    const int32_t cycle = r.GetCycle();
    ASSERT_EQ(r.FinishCycle(0), 0);
    EXPECT_GT(r.GetCycle(), cycle);
    // The extra pair now carries the chart's output for its input; the others are unchanged.
    EXPECT_EQ(r.GetPair(extra)->GetLastAction(), -6);
    EXPECT_EQ(std::vector<uint8_t>(r.GetPair(extra)->GetOutput(), r.GetPair(extra)->GetOutput() + 5), chart.out[5]);
    EXPECT_EQ(r.GetPair(5)->GetLastAction(), 6);

    // History records: one per pair that has one; the rewritten pair (action -6) has none.
    std::vector<TRefinementHistory> records(3);
    ASSERT_EQ(r.CollectPairData(records), 0);
    EXPECT_EQ(records.size(), size_t(r.GetNrOfPairs() - 1));

    // Pairs that make no chart of the ink set: a global refinement cannot close the cycle.
    TProcRefinement loose(tree.facade->GetLibrary(), 5, "", "", "", 1, 3, "", "", false);
    const double a[5] = {0.5, 0.4, 0.3, 0.2, 0.1};
    const double b[5] = {0.45, 0.4, 0.3, 0.2, 0.1};
    loose.AddPair(std::make_unique<TRefinementPair>(&loose, a, b, target, 6));
    EXPECT_EQ(loose.FinishCycle(0), -1);
    EXPECT_EQ(loose.GetCycle(), 0);
    // The list is emptied first: the one pair's record only.
    ASSERT_EQ(loose.CollectPairData(records), 0);
    EXPECT_EQ(records.size(), 1u);

    // A local refinement converts through the local accelerator, which meets every pair: its
    // cycles close whatever its pairs, and no pair's output is rewritten.
    TProcRefinement local(tree.facade->GetLibrary(), 5, "", "", "", 0, 3, "", "", false);
    const int32_t only = local.AddPair(std::make_unique<TRefinementPair>(&local, a, b, target, 6));
    const std::vector<uint8_t> output(local.GetPair(only)->GetOutput(), local.GetPair(only)->GetOutput() + 5);
    EXPECT_EQ(local.FinishCycle(0), 0);
    EXPECT_EQ(std::vector<uint8_t>(local.GetPair(only)->GetOutput(), local.GetPair(only)->GetOutput() + 5), output);
    EXPECT_EQ(local.GetPair(only)->GetLastAction(), 6);
    TProcRefinement localChart(tree.facade->GetLibrary(), 5, "", "", "", 0, 3, "", "", false);
    for (size_t i = 0; i < chart.in.size(); ++i)
        localChart.AddPair(std::make_unique<TRefinementPair>(&localChart, device(chart.in[i]).data(),
                                                             device(chart.out[i]).data(), target, 6));
    const int32_t second = localChart.AddPair(
        std::make_unique<TRefinementPair>(&localChart, device(chart.in[5]).data(), device(other).data(), target, 6));
    EXPECT_EQ(localChart.FinishCycle(0), 0);
    EXPECT_EQ(localChart.GetPair(second)->GetOutput()[2], other[2]);
}

TEST(RefinementAcceleratorMC, BatchesConvertAsSinglePixels)
{
    // Pixels of every kind (in one combination, mixed, on nodes) in batches of changing sizes,
    // with interleaved planes: each pixel as it converts alone.
    OrangeChart chart(25);
    TProcRefinementAcceleratorMC a(nullptr, 0, 255, 8, int32_t(chart.in.size()), 5, 1, chart.inPtr.data(),
                                   chart.outPtr.data(), 3);
    ASSERT_EQ(a.GetStatus(), 0);
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return uint8_t((seed >> 16) & 0xff);
    };
    for (int count : {1, 300, 17, 600}) {
        std::vector<uint8_t> in(size_t(count) * 5), out(size_t(count) * 5);
        for (int p = 0; p < count; ++p)
            for (int c = 0; c < 5; ++c) {
                uint8_t v = next();
                // Many pixels keep cyan or orange absent, so that combinations get pixels too.
                if ((c == 0 || c == 4) && (p % 3) != 0)
                    v = 0;
                in[size_t(p) * 5 + size_t(c)] = v;
            }
        std::vector<const uint8_t *> ip;
        std::vector<uint8_t *> op;
        for (int c = 0; c < 5; ++c) {
            ip.push_back(&in[size_t(c)]);
            op.push_back(&out[size_t(c)]);
        }
        ASSERT_EQ(a.Convert(ip.data(), 5, op.data(), 5, count), 0);
        for (int p = 0; p < count; p += 7) {
            const std::vector<uint8_t> pixel(in.begin() + p * 5, in.begin() + p * 5 + 5);
            EXPECT_EQ(Convert1(a, pixel), std::vector<uint8_t>(out.begin() + p * 5, out.begin() + p * 5 + 5))
                << count << " " << p;
        }
    }
}
