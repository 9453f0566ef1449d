// Ink-set stabiliser over the small seven-ink and four-ink models: classic steps, rules,
// re-optimisation, refusals, and stable answers for repeated and neighbouring colours.
#include "refinement_test_model.h"

#include "tstabilizer.h"
#include "qxcms_test_util.h"
#include "tcms_proc.h"
#include "tproc.h"
#include "tprocfac.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace refinement_test;

namespace {

using Amounts = std::array<double, 7>;

// Device values (1 no ink) from ink fractions.
Amounts device(std::initializer_list<double> fractions)
{
    Amounts a;
    a.fill(1.0);
    size_t i = 0;
    for (double f : fractions)
        a[i++] = 1.0 - f;
    return a;
}

Amounts lab_of_device(const std::vector<int32_t> &types, const Amounts &dev, double *lab)
{
    Amounts f{};
    for (size_t i = 0; i < types.size(); ++i)
        f[i] = 1.0 - dev[i];
    model_lab(types, f.data(), lab);
    return f;
}

int32_t used_inks(const Amounts &dev, size_t n)
{
    int32_t k = 0;
    for (size_t i = 0; i < n; ++i)
        k += dev[i] < 1.0 ? 1 : 0;
    return k;
}

double distance(const std::vector<int32_t> &types, const Amounts &dev, const double *target)
{
    double lab[3];
    lab_of_device(types, dev, lab);
    return std::sqrt((lab[0] - target[0]) * (lab[0] - target[0]) + (lab[1] - target[1]) * (lab[1] - target[1]) +
                     (lab[2] - target[2]) * (lab[2] - target[2]));
}

} // namespace

TEST(Stabilizer, ProofDefaultsOnFourInksChangeNothing)
{
    TStabilizer s(cmyk_converter());
    ASSERT_EQ(s.GetStatus(), 0);
    const TStabilizePar par(1);
    const Amounts in = device({0.35, 0.6, 0.2, 0.1});
    double lab[3];
    lab_of_device(kCMYK, in, lab);
    Amounts out{};
    int32_t changed = -1;
    ASSERT_EQ(s.Stabilize(par, lab, in.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 0);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], in[i], 1e-12);
}

TEST(Stabilizer, ResultsAreSnapped)
{
    TStabilizer s(cmyk_converter());
    const TStabilizePar par(1);
    const Amounts in = {0.99995, 0.00005, 0.5, 1.0, 1, 1, 1};
    double lab[3];
    lab_of_device(kCMYK, in, lab);
    Amounts out{};
    ASSERT_EQ(s.Stabilize(par, lab, in.data(), out.data(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[3], 1.0);
}

TEST(Stabilizer, UnusableConverterAnswersItsStatusAndLeavesOutputAlone)
{
    TStabilizer s(std::make_unique<ProcInksConverter>(std::vector<int32_t>{0, 1, 2, 9},
                                                      std::vector<std::vector<int32_t>>{{0, 1, 2, 3}}, model(kCMYK)));
    EXPECT_EQ(s.GetStatus(), 5);
    const TStabilizePar par(2);
    const double lab[3] = {50, 0, 0};
    Amounts in = device({0.5}), out;
    out.fill(-7);
    int32_t changed = 9;
    EXPECT_EQ(s.BestMatch(0, lab, out.data(), nullptr, 0, 0, 0), 5);
    EXPECT_EQ(s.Stabilize(par, lab, in.data(), out.data(), &changed, nullptr, 0), 5);
    EXPECT_EQ(s.StabilizedBestMatch(par, lab, out.data(), &changed, nullptr, 0, 0, 0), 5);
    EXPECT_EQ(s.Reoptimize(0, lab, in.data(), nullptr, out.data(), nullptr, 0, 0, 0), 5);
    EXPECT_EQ(out[0], -7);
    EXPECT_EQ(TStabilizer(std::unique_ptr<ProcInksConverter>()).GetStatus(), 2);
    EXPECT_EQ(TStabilizer(static_cast<TProc *>(nullptr)).GetStatus(), 3);
}

TEST(Stabilizer, VioletAndBlackTogetherAreResolved)
{
    TStabilizer s(seven_converter());
    TStabilizePar par(1);
    par.SetBlueBlack(false, 0, 100);
    struct Case {
        double violet, black;
        bool expectChange;
    } cases[] = {{0.5, 0.5, true}, {0.5, 0.0, false}};
    for (const Case &c : cases) {
        // C M K V build: cyan 20 %, magenta 30 %.
        const Amounts in = device({0.2, 0.3, 0.0, c.black, 0.0, 0.0, c.violet});
        double lab[3];
        lab_of_device(kSeven, in, lab);
        Amounts out{};
        int32_t changed = -1;
        ASSERT_EQ(s.Stabilize(par, lab, in.data(), out.data(), &changed, nullptr, 0), 0);
        EXPECT_EQ(changed, c.expectChange ? 1 : 0) << c.black;
        // Never violet and black together in the band.
        EXPECT_TRUE(out[3] == 1.0 || out[6] == 1.0 || !c.expectChange) << out[3] << " " << out[6];
        if (!c.expectChange) {
            for (size_t i = 0; i < 7; ++i)
                EXPECT_NEAR(out[i], in[i], 1e-12);
        }
    }
}

TEST(Stabilizer, InkLimitsAndPercentageSteps)
{
    TStabilizer s(seven_converter());
    const Amounts in = device({0.3, 0.25, 0.0, 0.2, 0.0, 0.0, 0.5}); // C M K V
    double lab[3];
    lab_of_device(kSeven, in, lab);
    Amounts out{};
    int32_t changed = 0;

    TStabilizePar four(1);
    four.SetMaxInks(true, 4, 0);
    ASSERT_EQ(s.Stabilize(four, lab, in.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 0);

    TStabilizePar three(1);
    three.SetMaxInks(true, 3, 0);
    ASSERT_EQ(s.Stabilize(three, lab, in.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_LE(used_inks(out, 7), 3);

    // An ink above the force-solid percentage is printed solid.
    TStabilizePar solid(1);
    solid.forceSolid = true;
    solid.forceSolidOption = ByPercentage;
    solid.forceSolidPercentage = 95;
    const Amounts nearSolid = device({0.97, 0.4, 0.1, 0.0});
    lab_of_device(kCMYK, nearSolid, lab);
    TStabilizer c(cmyk_converter());
    ASSERT_EQ(c.Stabilize(solid, lab, nearSolid.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(out[0], 0.0);

    // Small amounts below the drop percentage go.
    TStabilizePar drop(1);
    drop.dropMin = true;
    drop.dropMinOption = ByPercentage;
    drop.dropMinPercentage = 3;
    const Amounts small = device({0.5, 0.4, 0.02, 0.3});
    lab_of_device(kCMYK, small, lab);
    ASSERT_EQ(c.Stabilize(drop, lab, small.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(out[2], 1.0);
}

TEST(Stabilizer, DeltaEStepsStayWithinTheirTolerances)
{
    TStabilizer s(seven_converter());
    TStabilizePar par(2); // force solid, drop black and drop small inks by colour difference
    // A build of four inks with a little black and a nearly solid violet.
    const Amounts in = device({0.25, 0.3, 0.0, 0.04, 0.0, 0.0, 0.93});
    double lab[3];
    lab_of_device(kSeven, in, lab);
    Amounts out{};
    int32_t changed = 0;
    ASSERT_EQ(s.Stabilize(par, lab, in.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_LE(distance(kSeven, out, lab), par.totalDeltaE + 1e-9);
    EXPECT_LT(used_inks(out, 7), 4);

    // With no tolerance at all nothing may cost colour.
    TStabilizePar strict(2);
    strict.totalDeltaE = 0.0;
    ASSERT_EQ(s.Stabilize(strict, lab, in.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_LE(distance(kSeven, out, lab), 0.05);
}

// A build that already lacks an ink (yellow at 0) is no move of its own: when no further ink
// can be dropped within its tolerance, the drop of black, which stays within its own, is taken.
TEST(Stabilizer, ToleratedMoveIsTakenWhenTheBuildAlreadyLacksAnInk)
{
    TStabilizer s(cmyk_converter());
    TStabilizePar par(2);
    par.forceSolid = false;
    par.totalDeltaE = 3.0;
    par.dropMinDeltaE = 3.0;
    par.dropBlackDeltaE = 1.0;
    const Amounts in = device({0.3, 0.3, 0.0, 0.04});
    double lab[3];
    lab_of_device(kCMYK, in, lab);
    Amounts out{};
    int32_t changed = 0;
    ASSERT_EQ(s.Stabilize(par, lab, in.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(out[3], 1.0) << "black kept";
    EXPECT_LE(distance(kCMYK, out, lab), par.totalDeltaE + 1e-9);
    EXPECT_LE(used_inks(out, 4), 3) << out[0] << " " << out[1] << " " << out[2];
}

// Two tolerated moves: dropping yellow leaves 2.4 - 1.30 of its tolerance (the black it
// then needs counts against black keeping), dropping black 1.0 - 0.02. The move with more
// slack left is taken, however small the margin.
TEST(Stabilizer, MoveWithMoreSlackLeftWinsByAnyMargin)
{
    TStabilizer s(cmyk_converter());
    TStabilizePar par(2);
    par.forceSolid = false;
    par.totalDeltaE = 3.0;
    par.dropMinDeltaE = 2.4;
    par.dropBlackDeltaE = 1.0;
    const Amounts in = device({0.3, 0.3, 0.1, 0.03});
    double lab[3];
    lab_of_device(kCMYK, in, lab);
    Amounts out{};
    int32_t changed = 0;
    ASSERT_EQ(s.Stabilize(par, lab, in.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(out[2], 1.0) << "yellow kept";
    EXPECT_LT(out[3], 1.0) << "black dropped";
    EXPECT_LE(distance(kCMYK, out, lab), par.totalDeltaE);
}

TEST(Stabilizer, DropAndAvoidRules)
{
    TStabilizer s(seven_converter());
    Amounts out{};
    int32_t changed = 0;
    double lab[3];

    TStabilizePar drop(1);
    drop.SetDropForceRules({{AllInks, NrInks, true, 3.0, false, 100.0}});
    const Amounts in = device({0.5, 0.02, 0.0, 0.01, 0.0, 0.0, 0.4});
    lab_of_device(kSeven, in, lab);
    ASSERT_EQ(s.Stabilize(drop, lab, in.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(out[1], 1.0);
    EXPECT_EQ(out[3], 1.0);

    TStabilizePar avoid(1);
    avoid.SetAvoidRules({{InkViolet, InkBlack, true, 10.0, 90.0}});
    const Amounts vk = device({0.2, 0.2, 0.0, 0.4, 0.0, 0.0, 0.4});
    lab_of_device(kSeven, vk, lab);
    ASSERT_EQ(s.Stabilize(avoid, lab, vk.data(), out.data(), &changed, nullptr, 0), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(out[3] == 1.0 || out[6] == 1.0) << out[3] << " " << out[6];
}

TEST(Stabilizer, ReoptimizeKeepsHeldInksOrRefuses)
{
    TStabilizer s(seven_converter());
    double lab[3];
    // Orange and green both held: no combination carries both.
    const Amounts in = device({0.0, 0.3, 0.3, 0.0, 0.3, 0.3, 0.0});
    lab_of_device(kSeven, in, lab);
    const bool held[7] = {false, false, false, false, true, true, false};
    Amounts out{};
    EXPECT_EQ(s.Reoptimize(0, lab, in.data(), held, out.data(), nullptr, 0, 0, 0), 6);
    EXPECT_EQ(out, in);

    // Held violet at 40 %: the other inks move to reach the colour again.
    const Amounts truth = device({0.3, 0.2, 0.0, 0.1, 0.0, 0.0, 0.4});
    lab_of_device(kSeven, truth, lab);
    const Amounts start = device({0.1, 0.5, 0.0, 0.0, 0.0, 0.0, 0.4});
    const bool holdViolet[7] = {false, false, false, false, false, false, true};
    ASSERT_EQ(s.Reoptimize(0, lab, start.data(), holdViolet, out.data(), nullptr, 0, 0, 0), 0);
    EXPECT_NEAR(out[6], 0.6, 1e-12);
    EXPECT_LT(distance(kSeven, out, lab), 1.0);
}

TEST(Stabilizer, BestMatchReachesInGamutColours)
{
    TStabilizer s(seven_converter());
    const Amounts truth = device({0.0, 0.6, 0.5, 0.0, 0.7, 0.0, 0.0});
    double lab[3];
    lab_of_device(kSeven, truth, lab);
    Amounts out{};
    ASSERT_EQ(s.BestMatch(0, lab, out.data(), nullptr, 0, 0, 0), 0);
    EXPECT_LT(distance(kSeven, out, lab), 1.0);
    // Restricted to the first four inks, no extra colour is used.
    ASSERT_EQ(s.BestMatch(0, lab, out.data(), nullptr, 2, 0, 0), 0);
    EXPECT_EQ(out[4], 1.0);
    EXPECT_EQ(out[5], 1.0);
    EXPECT_EQ(out[6], 1.0);
}

// The same colour gives the same build however often and in whichever order it is asked for;
// neighbouring colours of a grid stay in one ink family, reach their targets within the
// tolerated difference, and keep their inks with smoothly moving amounts while they keep the
// same inks. The colour-difference moves are chosen by the slack they leave alone (the most
// slack wins, an earlier move on equal slack), so where dropping black and dropping cyan leave
// about the same slack neighbouring colours may take either three-ink build, back and forth;
// what such a change keeps is the family and the number of inks.
TEST(Stabilizer, RepeatableAndStableAcrossNeighbouringColours)
{
    TStabilizer s(seven_converter());
    const TStabilizePar par(2);
    const int N = 5;
    // Corners of grids of colours 1.5 units apart: orange-reds that darken with cyan or black
    // equally well; darker reds where black becomes the better choice towards higher a*.
    const std::array<double, 3> corners[] = {{60.0, 30.0, 35.0}, {45.0, 35.0, 20.0}};
    for (const std::array<double, 3> &corner : corners) {
        std::vector<Amounts> grid(size_t(N * N));
        std::vector<std::array<double, 3>> targets(size_t(N * N));
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                std::array<double, 3> &t = targets[size_t(i * N + j)];
                t = {corner[0], corner[1] + 1.5 * i, corner[2] + 1.5 * j};
                int32_t changed = 0;
                ASSERT_EQ(
                    s.StabilizedBestMatch(par, t.data(), grid[size_t(i * N + j)].data(), &changed, nullptr, 0, 0, 0),
                    0);
            }
        // Asked again in reverse order: identical answers.
        for (int k = N * N - 1; k >= 0; --k) {
            Amounts again{};
            int32_t changed = 0;
            ASSERT_EQ(s.StabilizedBestMatch(par, targets[size_t(k)].data(), again.data(), &changed, nullptr, 0, 0, 0),
                      0);
            EXPECT_EQ(again, grid[size_t(k)]) << k;
        }
        auto inkset = [&](int i, int j) {
            const Amounts &a = grid[size_t(i * N + j)];
            int mask = 0;
            for (int k = 0; k < 7; ++k)
                mask |= a[size_t(k)] < 1.0 ? 1 << k : 0;
            return mask;
        };
        // The extra colours a build uses (orange, green, violet): its ink family.
        auto family = [](const Amounts &a) {
            return (a[4] < 1.0 ? 1 : 0) | (a[5] < 1.0 ? 2 : 0) | (a[6] < 1.0 ? 4 : 0);
        };
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j) {
                const size_t a = size_t(i * N + j);
                EXPECT_LE(distance(kSeven, grid[a], targets[a].data()), par.totalDeltaE + 0.5) << a;
                if (j + 1 < N) {
                    const size_t b = a + 1;
                    EXPECT_EQ(family(grid[a]), family(grid[b])) << a << "-" << b;
                    if (inkset(i, j) != inkset(i, j + 1))
                        EXPECT_EQ(used_inks(grid[a], 7), used_inks(grid[b], 7)) << a << "-" << b;
                    else
                        for (size_t k = 0; k < 7; ++k)
                            EXPECT_LT(std::fabs(grid[a][k] - grid[b][k]), 0.15) << a << "-" << b << " ink " << k;
                    // Column i, read down its cells.
                    const size_t c = size_t(j * N + i), d = size_t((j + 1) * N + i);
                    EXPECT_EQ(family(grid[c]), family(grid[d])) << c << "-" << d;
                    if (inkset(j, i) != inkset(j + 1, i))
                        EXPECT_EQ(used_inks(grid[c], 7), used_inks(grid[d], 7)) << c << "-" << d;
                    else
                        for (size_t k = 0; k < 7; ++k)
                            EXPECT_LT(std::fabs(grid[c][k] - grid[d][k]), 0.15) << c << "-" << d << " ink " << k;
                }
            }
        }
    }
}

// The best match of a stabiliser over a real press goes through the process's best match and
// keeps to the ink mask it is given.
TEST(StabilizerOfAProcess, BestMatchKeepsToTheInkMask)
{
    qxtest::CmsTree tree;
    TProc *press = tree.fac()->GetProc("Press CMYK");
    ASSERT_NE(press, nullptr);
    TStabilizer s(press);
    ASSERT_EQ(s.GetStatus(), 0);
    const double device[4] = {0.3, 0.5, 0.9, 1.0};
    double lab[3];
    ASSERT_EQ(press->DevToLab(device, lab, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
    std::array<double, 4> out{};
    ASSERT_EQ(s.BestMatch(0, lab, out.data(), nullptr, 0, 0, 0), 0);
    double got[3];
    ASSERT_EQ(press->DevToLab(out.data(), got, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_LT(std::hypot(got[0] - lab[0], got[1] - lab[1], got[2] - lab[2]), 1.0);
    EXPECT_LT(out[0], 0.95); // cyan is used
    // Without cyan the match keeps cyan at none and comes as close as the other inks allow.
    ASSERT_EQ(s.BestMatch(0, lab, out.data(), "-+++", 0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    tree.fac()->ReleaseProc(press);
}
