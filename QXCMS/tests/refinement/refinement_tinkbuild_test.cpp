// Ink slots, combinations and colour builds of a multi-ink process.
#include "refinement_test_model.h"

#include "qxcms_test_util.h"
#include "tinkbuild.h"
#include "tprocfac.h"
#include "tproc.h"
#include "tstabilizepar.h"

#include <gtest/gtest.h>

using namespace refinement_test;

namespace {

InkCombination combo(std::initializer_list<int32_t> freeSlots)
{
    InkCombination c;
    for (int32_t s : freeSlots)
        c.state[s] = Free;
    return c;
}

} // namespace

TEST(InkBuild, SlotsOfInkTypes)
{
    const int32_t want[] = {0, 1, 2, 3, 4, 4, 5, 6, 6};
    for (int32_t t = 0; t <= 8; ++t)
        EXPECT_EQ(InkSlotOfType(t), want[t]);
    EXPECT_EQ(InkSlotOfType(-1), -1);
    EXPECT_EQ(InkSlotOfType(9), -1);
}

TEST(InkBuild, ConverterStatus)
{
    EXPECT_EQ(cmyk_converter()->GetStatus(), 0);
    // An ink type without a slot, too many inks, or no model.
    EXPECT_EQ(ProcInksConverter({0, 1, 2, 9}, {{0, 1, 2, 3}}, model(kCMYK)).GetStatus(), 5);
    EXPECT_EQ(ProcInksConverter({0, 1, 2, 3, 4, 5, 6, 7}, {}, model(kCMYK)).GetStatus(), 5);
    EXPECT_EQ(ProcInksConverter(kCMYK, {{0, 1, 2, 3}}, nullptr).GetStatus(), 4);
    ProcInksConverter c(kSeven, seven_orders(), model(kSeven));
    EXPECT_EQ(c.SlotOf(4), 4);
    EXPECT_EQ(c.SlotOf(7), -1);
    EXPECT_EQ(c.InkKindOf(6), InkViolet);
    EXPECT_EQ(c.InkKindOf(-1), -1);
}

TEST(InkBuild, SingleFullCombinationFallsBackToFamilyTemplates)
{
    // Four inks, one order using all four: the CMYK template.
    auto cmyk = cmyk_converter();
    InkBuild b;
    const double paper[7] = {};
    b.Init(cmyk.get(), paper + 0, paper, nullptr, kAutoFamily, -1);
    ASSERT_EQ(b.familyLists[0].size(), 1u);
    EXPECT_EQ(b.familyLists[0][0], combo({0, 1, 2, 3}));
    EXPECT_TRUE(b.familyLists[1].empty());

    // Seven inks with one order of all seven: orange, green and violet templates, no CMYK.
    ProcInksConverter seven(kSeven, {{0, 1, 2, 3, 4, 5, 6}}, model(kSeven));
    b.Init(&seven, paper, paper, nullptr, kAutoFamily, -1);
    EXPECT_TRUE(b.familyLists[0].empty());
    EXPECT_EQ(b.familyLists[1], std::vector<InkCombination>{combo({1, 2, 3, 4})});
    EXPECT_EQ(b.familyLists[2], std::vector<InkCombination>{combo({0, 2, 3, 5})});
    EXPECT_EQ(b.familyLists[3], std::vector<InkCombination>{combo({0, 1, 3, 6})});
}

TEST(InkBuild, MasksNarrowTheCombinations)
{
    ProcInksConverter c(kCMYK, {{0, 1, 2, 3}, {0, 1, 2, -1}}, model(kCMYK));
    c.SelectCombinations("++++", false);
    EXPECT_EQ(c.AllowedCombinations().size(), 2u);
    // Black must not be used: only the combination without black stays.
    c.SelectCombinations("+++-", false);
    const std::vector<InkCombination> want = {combo({0, 1, 2}), combo({0, 1, 2})};
    EXPECT_EQ(c.AllowedCombinations(), want); // the CMY build is appended as well
    c.SelectCombinations("---+", false);
    EXPECT_TRUE(c.AllowedCombinations().empty());
    c.SelectCombinations(nullptr, true);
    EXPECT_EQ(c.AllowedCombinations().size(), 2u);

    // Restriction to the first four inks removes every extra colour.
    ProcInksConverter s(kSeven, seven_orders(), model(kSeven));
    s.SelectCombinations("", true);
    ASSERT_EQ(s.AllowedCombinations().size(), 1u);
    EXPECT_EQ(s.AllowedCombinations()[0], combo({0, 1, 2, 3}));
}

TEST(InkBuild, ChoosesFamilyAndCombination)
{
    auto conv = seven_converter();
    const double lab[3] = {50, 0, 0};
    // Equal orange and violet amounts with exact fits: violet wins.
    const double ov[7] = {0.2, 0.3, 0.0, 0.1, 0.0, 0.0, 0.0};
    double amounts[7] = {0.2, 0.0, 0.0, 0.1, 0.0, 0.0, 0.4};
    InkBuild b;
    b.Init(conv.get(), lab, amounts, nullptr, kAutoFamily, -1);
    EXPECT_EQ(b.family, 3);
    EXPECT_EQ(b.status, 0);
    const double both[7] = {0.0, 0.3, 0.3, 0.0, 0.4, 0.0, 0.4};
    b.Init(conv.get(), lab, both, nullptr, kAutoFamily, -1);
    EXPECT_EQ(b.family, 3);
    // No extra colour: CMYK, and black is active at index 3.
    b.Init(conv.get(), lab, ov, nullptr, kAutoFamily, -1);
    EXPECT_EQ(b.family, 0);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(b.blackIndex, 3);
    EXPECT_EQ(b.familyInkIndex, 0);
    EXPECT_EQ(b.UsedInkCount(), 3);
}

TEST(InkBuild, HeldAmountsDecideCompatibility)
{
    auto conv = seven_converter();
    const double lab[3] = {50, 0, 0};
    // Yellow held at 0.4: the violet family (C M K V) has no combination for it.
    const double amounts[7] = {0.2, 0.2, 0.4, 0.0, 0.0, 0.0, 0.0};
    const bool held[7] = {false, false, true, false, false, false, false};
    InkBuild b;
    b.Init(conv.get(), lab, amounts, held, 0, -1);
    EXPECT_TRUE(b.HasCompatibleCombination(0));
    EXPECT_FALSE(b.HasCompatibleCombination(3));
    EXPECT_FALSE(b.SwitchFamily(3, -1));
    EXPECT_TRUE(b.HasCompatibleCombination(1));
    // The same amounts forced into the violet family: the held yellow does not fit.
    b.Init(conv.get(), lab, amounts, held, 3, -1);
    EXPECT_EQ(b.status, 2);
}

TEST(InkBuild, OptimizeFindsTheColourOfAKnownBuild)
{
    auto conv = cmyk_converter();
    const double truth[4] = {0.35, 0.6, 0.2, 0.1};
    double lab[3];
    model_lab(kCMYK, truth, lab);
    InkBuild b;
    const double paper[4] = {};
    b.Init(conv.get(), lab, paper, nullptr, kAutoFamily, -1);
    const double start = b.distance;
    b.Optimize();
    EXPECT_LT(b.distance, 0.5);
    EXPECT_LT(b.distance, start);
    // Nothing left to improve: one more round reports no improvement.
    EXPECT_FALSE(b.OptimizeRound());
}

TEST(InkBuild, AllHeldRoundChangesNothing)
{
    auto conv = cmyk_converter();
    const double lab[3] = {40, 10, 10};
    const double amounts[4] = {0.5, 0.5, 0.5, 0.0};
    const bool held[4] = {true, true, true, true};
    InkBuild b;
    b.Init(conv.get(), lab, amounts, held, 0, 0);
    const double d = b.distance;
    EXPECT_FALSE(b.OptimizeRound());
    EXPECT_EQ(b.distance, d);
    EXPECT_EQ(b.values[0], 0.5);
}

TEST(InkBuild, SetInkHoldsAndSwitchingKeepsHolds)
{
    auto conv = seven_converter();
    const double lab[3] = {50, 40, 40};
    const double amounts[7] = {0.0, 0.5, 0.5, 0.0, 0.3, 0.0, 0.0};
    InkBuild b;
    b.Init(conv.get(), lab, amounts, nullptr, kAutoFamily, -1);
    ASSERT_EQ(b.family, 1);
    b.SetInk(b.familyInkIndex, 1.0);
    EXPECT_TRUE(b.held[b.familyInkIndex]);
    b.SetInk(99, 0.5); // out of range: nothing
    EXPECT_TRUE(b.SwitchCombination(0));
    EXPECT_EQ(b.values[b.familyInkIndex], 1.0);
    EXPECT_FALSE(b.SwitchCombination(5));
    // The CMYK family cannot carry a held solid orange.
    EXPECT_FALSE(b.SwitchFamily(0, -1));
    double out[7] = {};
    b.AmountsInProcessOrder(out);
    EXPECT_EQ(out[4], 1.0);
    EXPECT_EQ(out[0], 0.0);
}

// A process of the colour database is seen through a link to CIELAB: the colour of a build is
// the press's own model of the same amounts.
TEST(InkBuild, ConverterOfAProcessConvertsThroughALabLink)
{
    qxtest::CmsTree tree;
    TProc *press = tree.fac()->GetProc("Press CMYK");
    ASSERT_NE(press, nullptr);
    {
        ProcInksConverter c(press);
        ASSERT_EQ(c.GetStatus(), 0);
        ASSERT_EQ(c.GetInkCount(), 4);
        const double builds[3][4] = {{0, 0, 0, 0}, {0.6, 0.2, 0, 0.1}, {0.3, 0.5, 0.9, 1.0}};
        for (const auto &b : builds) {
            double slots[kInkSlots] = {}, device[4], lab[3], model[3 + 64] = {};
            for (int32_t i = 0; i < 4; ++i) {
                slots[c.SlotOf(i)] = b[i];
                device[i] = 1 - b[i];
            }
            ASSERT_TRUE(c.LabOf(slots, lab));
            ASSERT_EQ(press->DevToLab(device, model, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(lab[k], model[k], 0.05) << k;
        }
    }
    tree.fac()->ReleaseProc(press);
}

// Active inks at exactly 0 become held (others keep their state) and the build is evaluated
// again; an optimisation then leaves them at 0.
TEST(InkBuild, ZeroInksAreHeld)
{
    auto conv = seven_converter();
    const double lab[3] = {60, 10, 10};
    const double amounts[7] = {0.0, 0.3, 0.2, 0.0, 0.0, 0.0, 0.0};
    InkBuild b;
    b.Init(conv.get(), lab, amounts, nullptr, 0, -1);
    ASSERT_EQ(b.count, 4);
    for (int32_t n = 0; n < b.count; ++n)
        EXPECT_FALSE(b.held[n]) << n;
    b.distance = -1;
    b.FixZeroInks();
    EXPECT_TRUE(b.held[0]);
    EXPECT_FALSE(b.held[1]);
    EXPECT_FALSE(b.held[2]);
    EXPECT_TRUE(b.held[3]);
    EXPECT_GE(b.distance, 0);
    b.Optimize();
    EXPECT_EQ(b.values[0], 0.0);
    EXPECT_EQ(b.values[3], 0.0);
}

// The automatic combination compares fresh builds of the candidate combinations: the black a
// build keeps plays no part in the choice, so the combination that reaches the colour wins.
TEST(InkBuild, AutomaticCombinationComparesFreshBuilds)
{
    const std::vector<std::vector<int32_t>> orders = {
        {0, 1, 2, 3, -1, -1, -1},  // C M Y K
        {0, 1, 2, -1, -1, -1, -1}, // C M Y
        {-1, 0, 1, 3, 2, -1, -1},  // M Y K O
    };
    ProcInksConverter conv(kSeven, orders, model(kSeven));
    ASSERT_EQ(conv.GetStatus(), 0);
    const double truth[7] = {0.2, 0.2, 0.2, 0.8, 0, 0, 0};
    double lab[3];
    model_lab(kSeven, truth, lab);
    const double start[7] = {0, 0.3, 0.3, 0.8, 0.2, 0, 0};
    InkBuild b;
    b.Init(&conv, lab, start, nullptr, 1, -1);
    ASSERT_EQ(b.family, 1);
    b.SetKeepBlack(true, 0.0);
    ASSERT_TRUE(b.SwitchFamily(0, -1));
    EXPECT_EQ(b.combination, 0);
    EXPECT_GE(b.blackIndex, 0);
}
