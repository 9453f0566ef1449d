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

#include <cmath>
#include <memory>
#include <vector>

namespace {

class StrategyInkSimulatorTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    std::unique_ptr<TInk> ink(const char *name) { return tree.ink("TCS", name); }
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

// Setters that would change simulated colours reset the simulator only when the value changes:
// the simulator gives its source process back when it is reset.
TEST_F(StrategyInkSimulatorTest, UnchangedSettingsKeepTheSimulation)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    TColTransfInkSimulator *sim = t.GetInkSimulator();
    ASSERT_NE(sim, nullptr);
    auto a = ink("TCS05");
    ASSERT_TRUE(a);
    double lab[3];
    ASSERT_EQ(sim->Simulate(a.get(), lab), 0);
    ASSERT_NE(sim->process, nullptr);
    ASSERT_EQ(t.SetIlluminant("cie illuminant d50"), 0);
    EXPECT_NE(sim->process, nullptr) << "same illuminant in other letter case";
    ASSERT_EQ(t.SetIlluminant(""), 0);
    ASSERT_EQ(t.SetIlluminant(nullptr), 0);
    EXPECT_NE(sim->process, nullptr) << "no illuminant";
    ASSERT_EQ(t.SetRenderingIntent(t.renderingIntent), 0);
    EXPECT_NE(sim->process, nullptr) << "same rendering intent";
    ASSERT_EQ(t.SetMatchInksOrSolids(t.matchInksOrSolids), 0);
    EXPECT_NE(sim->process, nullptr) << "same match of inks or solids";

    struct Change {
        const char *what;
        void (*apply)(ColTransf &);
    };
    const Change changes[] = {
        {"illuminant", [](ColTransf &s) { s.SetIlluminant("CIE Illuminant D65"); }},
        {"rendering intent", [](ColTransf &s) { s.SetRenderingIntent(5); }},
        {"match inks or solids", [](ColTransf &s) { s.SetMatchInksOrSolids(1); }},
    };
    for (const Change &c : changes) {
        ASSERT_EQ(sim->Simulate(a.get(), lab), 0);
        ASSERT_NE(sim->process, nullptr);
        c.apply(t);
        EXPECT_EQ(sim->process, nullptr) << c.what;
    }
}

TEST_F(StrategyInkSimulatorTest, AMappingOrModificationForgetsOnlyItsOwnInk)
{
    ColTransf *t = tree.lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", true);
    ASSERT_NE(t, nullptr);
    TColTransfInkSimulator *sim = t->GetInkSimulator();
    auto a = ink("TCS05"), b = ink("TCS09");
    ASSERT_TRUE(a && b);
    double lab[3];
    auto kept = [&](const char *name) { return sim->Holds("TCS", name); };
    auto simulate_both = [&] {
        ASSERT_EQ(sim->Simulate(a.get(), lab), 0);
        ASSERT_EQ(sim->Simulate(b.get(), lab), 0);
        ASSERT_TRUE(kept("TCS05") && kept("TCS09"));
    };
    simulate_both();
    // A mapping of one ink drops that ink only; a refused one drops nothing.
    qxtest::ErrorCapture errors;
    EXPECT_EQ(t->AddInkMapping("TCS", "", "TCS", "TCS02"), -1);
    EXPECT_TRUE(kept("TCS05") && kept("TCS09"));
    EXPECT_EQ(t->AddInkMapping("TCS", "tcs05", "TCS", "TCS05"), 0);
    EXPECT_FALSE(kept("TCS05"));
    EXPECT_TRUE(kept("TCS09"));
    simulate_both();
    ASSERT_EQ(t->RemoveInkMapping(t->GetNumberOfInkMappings() - 1), 0);
    EXPECT_FALSE(kept("TCS05"));
    EXPECT_TRUE(kept("TCS09"));
    EXPECT_EQ(t->RemoveInkMapping(99), -1);
    EXPECT_TRUE(kept("TCS09"));
    // Removing a modification the ink lacks keeps everything.
    simulate_both();
    EXPECT_EQ(t->RemoveInkModification("TCS", "TCS05"), 0);
    EXPECT_TRUE(kept("TCS05") && kept("TCS09"));
    // An ink-book mapping concerns every ink.
    ASSERT_EQ(t->AddInkBookMapping("TCS", "TCS", "", "", "", ""), 0);
    EXPECT_EQ(sim->HeldCount(), 0u);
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

TEST_F(StrategyInkSimulatorTest, AbsoluteRenderingPlacesTheInkOnTheOverrulingSubstrate)
{
    auto a = ink("TCS05"), substrate = ink("TCS01");
    ASSERT_TRUE(a && substrate);
    // A transparent ink on a white of its own filters the substrate: the reflectances multiply.
    TInkColor top, under;
    ASSERT_EQ(a->GetColourOnWhite(&top), 0);
    ASSERT_EQ(substrate->GetColourOnWhite(&under), 0);
    TInkColor product = top;
    for (size_t i = 0; i < product.values.size(); ++i)
        product.values[i] = top.values[i] * under.values[i];
    TInk printed(tree.lib(), product);
    for (int32_t intent : {5, 3}) {
        SCOPED_TRACE(intent);
        ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, intent};
        ASSERT_EQ(t.SetOverruleSubstrateColor("TCS", "TCS01"), 0);
        double lab[3], want[3];
        ASSERT_EQ(t.GetInkSimulator()->Simulate(a.get(), lab), 0);
        // Only absolute rendering shows the substrate.
        ASSERT_EQ(t.InkLab(intent == 5 ? &printed : a.get(), want), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(lab[i], want[i], 1e-6) << i;
        // Without a substrate absolute rendering shows the ink itself.
        ASSERT_EQ(t.SetOverruleSubstrateColor(nullptr, nullptr), 0);
        ASSERT_EQ(t.GetInkSimulator()->Simulate(a.get(), lab), 0);
        ASSERT_EQ(t.InkLab(a.get(), want), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(lab[i], want[i], 1e-6) << i;
    }
}

TEST_F(StrategyInkSimulatorTest, MeasuredInksShowRelativeToTheirPaperUnlessAbsolute)
{
    // A grey measured ink: full tone 0.1 on a paper of 0.9 (flat spectra: L* = 116 r^(1/3) - 16).
    TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    const double pct[1] = {100};
    const TInkColor full{"spec", std::vector<double>(36, 0.1)}, paper{"spec", std::vector<double>(36, 0.9)};
    std::unique_ptr<TInk> grey(idb->NewInkFromColours(nullptr, "Grey", 1, pct, &full, paper, 0));
    ASSERT_TRUE(grey);
    for (int32_t intent : {3, 5}) {
        ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, intent};
        double lab[3];
        ASSERT_EQ(t.GetInkSimulator()->Simulate(grey.get(), lab), 0);
        const double r = intent == 5 ? 0.1 : 0.1 / 0.9;
        EXPECT_NEAR(lab[0], 116.0 * std::cbrt(r) - 16.0, 1e-6) << intent;
        EXPECT_NEAR(lab[1], 0.0, 1e-6) << intent;
    }
}

TEST_F(StrategyInkSimulatorTest, MatchedSolidsShowTheMappedInkWithoutSubstrate)
{
    ColTransf *t = tree.lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->SetMatchInksOrSolids(1), 0);
    ASSERT_EQ(t->SetRenderingIntent(5), 0);
    ASSERT_EQ(t->SetOverruleSubstrateColor("TCS", "TCS03"), 0);
    auto mapped = ink("TCS01"), target = ink("TCS02");
    ASSERT_TRUE(mapped && target);
    double lab[3], want[3];
    ASSERT_EQ(t->GetInkSimulator()->Simulate(mapped.get(), lab), 0);
    ASSERT_EQ(t->InkLab(target.get(), want), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(lab[i], want[i], 1e-6) << i;
    tree.lib()->GetColTransfFac()->ReleaseColTransf(t);
}

} // namespace
