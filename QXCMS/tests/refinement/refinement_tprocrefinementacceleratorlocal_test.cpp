// Local refinement accelerator and the conversion of a process refinement: pair inputs meet
// their outputs, values away from the pairs pass unchanged, linearisation tables.
#include "qxcms_test_util.h"
#include "tprocrefinement.h"
#include "tprocrefinementacceleratorlocal.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Converts one pixel of n channels.
std::vector<uint8_t> convert(TProcRefinementAccelerator &a, const std::vector<uint8_t> &in)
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

TEST(RefinementAcceleratorLocal, SampleOnNodesMapsExactly)
{
    const uint8_t in[4] = {100, 50, 0, 255}, out[4] = {110, 45, 3, 250};
    const uint8_t *ins[1] = {in}, *outs[1] = {out};
    TProcRefinementAcceleratorLocal a(nullptr, 0, 255, 16, 1, 4, 0, ins, outs);
    ASSERT_EQ(a.GetStatus(), 0);
    EXPECT_EQ(a.GetCornerCount(0), 1);
    EXPECT_EQ(convert(a, {100, 50, 0, 255}), (std::vector<uint8_t>{110, 45, 3, 250}));
    // Far from the sample: identity.
    EXPECT_EQ(convert(a, {10, 200, 130, 40}), (std::vector<uint8_t>{10, 200, 130, 40}));
}

TEST(RefinementAcceleratorLocal, SampleBetweenNodesSpreadsItsCorrection)
{
    const double r = 4;
    const uint8_t in[3] = {7, 100, 200}, out[3] = {uint8_t(7 + r), 100, 200};
    const uint8_t *ins[1] = {in}, *outs[1] = {out};
    TProcRefinementAcceleratorLocal a(nullptr, 0, 255, 1, 1, 3, 0, ins, outs);
    ASSERT_EQ(a.GetCornerCount(0), 2);
    // Corner 0 is on the lower node (5), corner 1 on the upper node (10).
    EXPECT_NEAR(a.GetCornerValues(0, 0)[0], 5 + r * 1.4, 1e-9);
    EXPECT_NEAR(a.GetCornerValues(0, 1)[0], 10 + r * 0.4, 1e-9);
    EXPECT_EQ(convert(a, {7, 100, 200})[0], 11);
    EXPECT_EQ(convert(a, {30, 100, 200})[0], 30);
}

TEST(RefinementAcceleratorLocal, ManyInksManyPixels)
{
    // Seven inks: the lattice keeps only the nodes the pairs touch.
    std::vector<std::array<uint8_t, 7>> ins, outs;
    for (int s = 0; s < 20; ++s) {
        std::array<uint8_t, 7> i{}, o{};
        for (int c = 0; c < 7; ++c) {
            i[size_t(c)] = uint8_t((s * 37 + c * 53) % 256);
            o[size_t(c)] = uint8_t(std::min(255, i[size_t(c)] + 3));
        }
        ins.push_back(i);
        outs.push_back(o);
    }
    std::vector<const uint8_t *> ip, op;
    for (size_t s = 0; s < ins.size(); ++s) {
        ip.push_back(ins[s].data());
        op.push_back(outs[s].data());
    }
    TProcRefinementAcceleratorLocal a(nullptr, 0, 255, 1, int32_t(ins.size()), 7, 0, ip.data(), op.data());
    ASSERT_EQ(a.GetStatus(), 0);
    // More pixels than prepared: the buffers grow and every pixel converts.
    const int32_t count = 1000;
    std::vector<std::vector<uint8_t>> planes(7, std::vector<uint8_t>(size_t(count))), outp = planes;
    for (int32_t k = 0; k < count; ++k)
        for (int c = 0; c < 7; ++c)
            planes[size_t(c)][size_t(k)] = uint8_t((k * 7 + c * 31) % 256);
    std::vector<const uint8_t *> pin;
    std::vector<uint8_t *> pout;
    for (int c = 0; c < 7; ++c) {
        pin.push_back(planes[size_t(c)].data());
        pout.push_back(outp[size_t(c)].data());
    }
    ASSERT_EQ(a.Convert(pin.data(), 1, pout.data(), 1, count), 0);
    EXPECT_GE(a.prepared(), count);
    int32_t moved = 0;
    for (int32_t k = 0; k < count; ++k)
        for (int c = 0; c < 7; ++c)
            moved += planes[size_t(c)][size_t(k)] != outp[size_t(c)][size_t(k)] ? 1 : 0;
    EXPECT_LT(moved, count * 7 / 2);
}

// Refinements of many inks (up to the sixteen a refinement file may hold) are corrected too: a
// pair on nodes of twelve inks meets its output, and a pair differing only in the last ink does
// not disturb it.
TEST(RefinementAcceleratorLocal, TwelveInksMeetTheirPairs)
{
    std::vector<uint8_t> in1(12, 0), out1(12, 0), in2(12, 0), out2(12, 0);
    for (size_t c = 0; c < 12; ++c) {
        in1[c] = in2[c] = uint8_t(5 * (c + 1));
        out1[c] = out2[c] = uint8_t(5 * (c + 1));
    }
    out1[0] = 20;
    in2[11] = out2[11] = 200;
    out2[1] = 90;
    const uint8_t *ins[2] = {in1.data(), in2.data()}, *outs[2] = {out1.data(), out2.data()};
    TProcRefinementAcceleratorLocal a(nullptr, 0, 255, 4, 2, 12, 0, ins, outs);
    ASSERT_EQ(a.GetStatus(), 0);
    EXPECT_EQ(convert(a, in1), out1);
    EXPECT_EQ(convert(a, in2), out2);
    std::vector<uint8_t> away(12, 128);
    EXPECT_EQ(convert(a, away), away);
}

TEST(ProcRefinementConvert, PairsLinearisationAndNothing)
{
    qxtest::CmsTree tree;
    TProcRefinement r(tree.facade->GetLibrary(), 4, "", "", "", 0, 0, "", "", false);
    EXPECT_EQ(r.PrepareConvert(0, 255, 1), -1);

    // Linearisation only: identity tables map j to j; a halving table halves.
    std::vector<std::vector<double>> lin(4, std::vector<double>(101));
    for (auto &l : lin)
        for (size_t k = 0; k < l.size(); ++k)
            l[k] = double(k);
    for (size_t k = 0; k < 101; ++k)
        lin[1][k] = k / 2.0;
    ASSERT_EQ(r.SetLinearisation(lin), 0);
    ASSERT_EQ(r.PrepareConvert(0, 255, 1), 0);
    for (int j = 0; j < 256; ++j)
        EXPECT_EQ(r.GetMappingTable(0)[j], j);
    const uint8_t px[4] = {200, 200, 17, 0};
    uint8_t out[4];
    ASSERT_EQ(r.ConvertPixel(px, out, true), 0);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 100);
    ASSERT_EQ(r.ConvertPixel(px, out, false), 0);
    EXPECT_EQ(out[1], 200);

    // Pairs: each pair's input converts to its output.
    TProcRefinement p(tree.facade->GetLibrary(), 4, "", "", "", 0, 0, "", "", false);
    const double in[4] = {1 - 100 / 255.0, 1 - 50 / 255.0, 1.0, 1 - 200 / 255.0};
    const double corrected[4] = {1 - 110 / 255.0, 1 - 45 / 255.0, 1.0, 1 - 205 / 255.0};
    const double t[3] = {50, 0, 0};
    p.AddPair(std::make_unique<TRefinementPair>(&p, in, corrected, t, 6));
    ASSERT_EQ(p.PrepareConvert(0, 255, 4), 0);
    const uint8_t pin[4] = {100, 50, 0, 200};
    ASSERT_EQ(p.ConvertPixel(pin, out, true), 0);
    EXPECT_EQ(out[0], 110);
    EXPECT_EQ(out[1], 45);
    EXPECT_EQ(out[3], 205);
    p.EndConvert();
    ASSERT_EQ(p.ConvertPixel(pin, out, true), 0);
    EXPECT_EQ(out[0], 100); // without an accelerator the values pass unchanged
}

TEST(ProcRefinementConvert, PreviousRefinementCorrectsFirst)
{
    qxtest::CmsTree tree;
    {
        TProcRefinement base(tree.facade->GetLibrary(), 4, "", "", "", 0, 0, "", "", false);
        const double in[4] = {1 - 100 / 255.0, 1 - 50 / 255.0, 1.0, 1 - 200 / 255.0};
        const double corrected[4] = {1 - 110 / 255.0, 1 - 45 / 255.0, 1.0, 1 - 205 / 255.0};
        const double t[3] = {50, 0, 0};
        base.AddPair(std::make_unique<TRefinementPair>(&base, in, corrected, t, 6));
        base.SetCycle(3);
        ASSERT_EQ(base.Save("base"), 0);
    }
    TProcRefinement next(tree.facade->GetLibrary(), 4, "", "", "", 0, 0, "base", "", true);
    const double in[4] = {1 - 100 / 255.0, 1 - 50 / 255.0, 1.0, 1 - 200 / 255.0};
    double out[4];
    ASSERT_EQ(next.ApplyPrevious(in, out), 0);
    EXPECT_NEAR(out[0], 1 - 110 / 255.0, 1e-12);
    EXPECT_NEAR(out[3], 1 - 205 / 255.0, 1e-12);
    TProcRefinement orphan(tree.facade->GetLibrary(), 4, "", "", "", 0, 0, "not there", "", true);
    EXPECT_EQ(orphan.ApplyPrevious(in, out), -1);
    TProcRefinement alone(tree.facade->GetLibrary(), 4, "", "", "", 0, 0, "", "", false);
    ASSERT_EQ(alone.ApplyPrevious(in, out), 0);
    EXPECT_EQ(out[0], in[0]);
}

// Limits other than 0 and 255 (the strategy passes its output range): away from the pairs the
// table still gives every value back, clamped to the limits.
TEST(RefinementAcceleratorLocal, IdentityWithinOtherLimits)
{
    const uint8_t in[2] = {100, 100}, out[2] = {110, 100};
    const uint8_t *ins[1] = {in}, *outs[1] = {out};
    TProcRefinementAcceleratorLocal a(nullptr, 10, 240, 1, 1, 2, 0, ins, outs);
    ASSERT_EQ(a.GetStatus(), 0);
    for (int v : {10, 37, 125, 200, 240})
        EXPECT_EQ(convert(a, {uint8_t(v), 20}), (std::vector<uint8_t>{uint8_t(v), 20})) << v;
    EXPECT_EQ(convert(a, {5, 250}), (std::vector<uint8_t>{10, 240}));
    TProcRefinementAcceleratorLocal b(nullptr, 240, 10, 1, 1, 2, 0, ins, outs);
    for (int v : {10, 37, 125, 200, 240})
        EXPECT_EQ(convert(b, {uint8_t(v), 20}), (std::vector<uint8_t>{uint8_t(v), 20})) << v;
}

// A curve that overshoots the range (a fitted end above 100 %, a start below 0 %) keeps full
// ink full and no ink empty instead of wrapping round the byte range.
TEST(ProcRefinementConvert, LinearisationBeyondTheRangeStaysWithinTheBytes)
{
    qxtest::CmsTree tree;
    TProcRefinement r(tree.facade->GetLibrary(), 4, "", "", "", 0, 0, "", "", false);
    std::vector<std::vector<double>> lin(4, std::vector<double>(101));
    for (auto &l : lin)
        for (size_t k = 0; k < l.size(); ++k)
            l[k] = double(k);
    lin[0][100] = 100.4;
    lin[0][99] = 100.1;
    lin[1][0] = -2.0;
    lin[1][1] = -0.5;
    ASSERT_EQ(r.SetLinearisation(lin), 0);
    for (const auto &range : {std::pair<int, int>{0, 255}, std::pair<int, int>{255, 0}}) {
        ASSERT_EQ(r.PrepareConvert(range.first, range.second, 1), 0);
        const uint8_t full = uint8_t(range.second), none = uint8_t(range.first);
        EXPECT_EQ(r.GetMappingTable(0)[full], full);
        EXPECT_EQ(r.GetMappingTable(1)[none], none);
        for (int j = 0; j < 256; ++j) {
            const int v0 = r.GetMappingTable(0)[j], v1 = r.GetMappingTable(1)[j];
            EXPECT_LE(std::abs(v0 - j), 3) << j;
            EXPECT_LE(std::abs(v1 - j), 6) << j;
        }
    }
}
