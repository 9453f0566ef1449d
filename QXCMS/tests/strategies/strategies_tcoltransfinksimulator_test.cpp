// The ink simulator of a strategy: the colour shown for an input ink follows the strategy's ink
// mapping, is kept per ink until the ink is forgotten or a setting resets the simulator, and a
// strategy without its source process simulates nothing.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tidb.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class StrategyInkSimulatorTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    std::unique_ptr<TInk> ink(const char *name)
    {
        TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
        return std::unique_ptr<TInk>(idb ? idb->GetInk("TCS", name) : nullptr);
    }
};

TEST_F(StrategyInkSimulatorTest, MappedInksCachedUntilForgottenOrReset)
{
    ColTransf *t = tree.lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", true);
    ASSERT_NE(t, nullptr);
    TColTransfInkSimulator *sim = t->GetInkSimulator();
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(t->GetInkSimulator(), sim);
    auto a = ink("TCS05"), mapped = ink("TCS01"), target = ink("TCS02");
    ASSERT_TRUE(a && mapped && target);
    double lab[3], want[3];
    ASSERT_EQ(sim->Simulate(a.get(), lab), 0);
    ASSERT_EQ(t->InkLab(a.get(), want), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(lab[i], want[i]);
    // The strategy maps TCS01 to TCS02: the simulation shows TCS02.
    ASSERT_EQ(sim->Simulate(mapped.get(), lab), 0);
    ASSERT_EQ(t->InkLab(target.get(), want), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(lab[i], want[i]);

    // Another illuminant set behind the strategy's back leaves the kept value; forgetting the
    // ink computes it again.
    double kept[3], again[3];
    ASSERT_EQ(sim->Simulate(a.get(), kept), 0);
    t->illuminant = "CIE Illuminant D65";
    ASSERT_EQ(sim->Simulate(a.get(), again), 0);
    EXPECT_DOUBLE_EQ(again[0], kept[0]);
    sim->Reset();
    ASSERT_EQ(sim->Simulate(a.get(), again), 0);
    EXPECT_NE(again[1], kept[1]);
    // Setting the illuminant back through the strategy resets the simulator.
    ASSERT_EQ(t->SetIlluminant("CIE Illuminant D50"), 0);
    ASSERT_EQ(sim->Simulate(a.get(), again), 0);
    EXPECT_DOUBLE_EQ(again[1], kept[1]);
    sim->ForgetInk("TCS", "TCS05");
    ASSERT_EQ(sim->Simulate(a.get(), again), 0);
    EXPECT_DOUBLE_EQ(again[1], kept[1]);
    EXPECT_EQ(sim->Simulate(nullptr, lab), -1);
    tree.lib()->GetColTransfFac()->ReleaseColTransf(t);
}

TEST_F(StrategyInkSimulatorTest, MissingSourceProcessSimulatesNothing)
{
    ColTransfProof t{tree.lib(), "drvxu", "no such process", "Offset CMYK", 1, 0, 3};
    auto a = ink("TCS05");
    ASSERT_TRUE(a);
    double lab[3] = {1, 2, 3};
    EXPECT_EQ(t.GetInkSimulator()->Simulate(a.get(), lab), -1);
    EXPECT_EQ(t.GetInkSimulator()->failed, 1);
    // The failure stays, also once the processes exist.
    ASSERT_EQ(t.SetProcesses("Offset CMYK", "Offset CMYK"), 0);
    EXPECT_EQ(t.GetInkSimulator()->Simulate(a.get(), lab), -1);
}

} // namespace
