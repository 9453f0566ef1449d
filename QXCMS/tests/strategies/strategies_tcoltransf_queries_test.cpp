// Whether inks pass straight through a strategy: a proof between one ink process and itself.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class StrategyInkQueryTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
    std::unique_ptr<TInk> ink(const char *name) { return tree.ink("TCS", name); }
};

TEST_F(StrategyInkQueryTest, ProcessInksPassUnlessSwitchedOff)
{
    ASSERT_FALSE(t.NeedsCMYKProcLink());
    auto process = ink("TCS10"), spot = ink("TCS01");
    ASSERT_TRUE(process && spot);
    EXPECT_EQ(t.InkIsProcessInk("tcs", "tcs10"), 1);
    EXPECT_EQ(t.InkNeedsConversion(process.get(), nullptr), 0);
    EXPECT_EQ(t.InkNeedsConversion(process.get(), "+-+"), 1);
    EXPECT_EQ(t.InkNeedsConversion(spot.get(), nullptr), 1);
    EXPECT_EQ(t.InkNeedsConversion(nullptr, nullptr), -1);
    ASSERT_EQ(t.AddExtraOutputInk("TCS", "TCS01", -1), 0);
    EXPECT_EQ(t.InkNeedsConversion(spot.get(), nullptr), 0);

    TInk *both[2] = {process.get(), spot.get()};
    EXPECT_EQ(t.InksNeedConversion(both, 2, nullptr), 0);
    EXPECT_EQ(t.InksNeedConversion(both, 2, "+-+"), 1);
    t.renderingIntent = 5;
    EXPECT_EQ(t.InksNeedConversion(both, 2, nullptr), 2);
    t.renderingIntent = 3;
    t.generalDgc = "press";
    EXPECT_EQ(t.InksNeedConversion(both, 2, nullptr), 2);
    EXPECT_FALSE(t.ConversionUsesCurves());
}

TEST_F(StrategyInkQueryTest, MappedInksNeedConversion)
{
    auto process = ink("TCS10");
    ASSERT_TRUE(process);
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS10", "TCS", "TCS11"), 0);
    EXPECT_EQ(t.InkNeedsConversion(process.get(), nullptr), 1);
    // A mapping onto an ink the database lacks cannot be run: the query fails.
    auto spot = ink("TCS01");
    ASSERT_TRUE(spot);
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS01", "TCS", "No such ink"), 0);
    qxtest::ErrorCapture quiet;
    EXPECT_EQ(t.InkNeedsConversion(spot.get(), nullptr), -1);
    TInk *one[1] = {spot.get()};
    EXPECT_EQ(t.InksNeedConversion(one, 1, nullptr), 2);
}

TEST_F(StrategyInkQueryTest, AnInkMappedOntoItselfIsStillMapped)
{
    // The mapping hands the conversion the destination ink it names, even when that is the
    // input ink again: the ink goes through the mapping, not past the strategy.
    auto process = ink("TCS10");
    ASSERT_TRUE(process);
    ASSERT_EQ(t.InkNeedsConversion(process.get(), nullptr), 0);
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS10", "tcs", "tcs10"), 0);
    TInk *one[1] = {process.get()};
    std::vector<std::unique_ptr<TInk>> mapped;
    ASSERT_EQ(t.DoInkMap(1, one, &mapped), 0);
    ASSERT_EQ(mapped.size(), 1u);
    ASSERT_NE(mapped[0], nullptr);
    EXPECT_STREQ(mapped[0]->GetName(), "TCS10");
    EXPECT_EQ(t.InkNeedsConversion(process.get(), nullptr), 1);
}

TEST_F(StrategyInkQueryTest, TuningCurvesOnDestinationInksConvertEveryInk)
{
    auto process = ink("TCS10");
    ASSERT_TRUE(process);
    // A tuning curve on an ink the destination does not print changes nothing.
    t.AddTuningCurve("TCS", "TCS01", "offset_coated");
    EXPECT_EQ(t.InkNeedsConversion(process.get(), nullptr), 0);
    // One on a destination ink (any letter case) reshapes that channel for every input.
    t.AddTuningCurve("tcs", "tcs12", "offset_coated");
    EXPECT_EQ(t.InkNeedsConversion(process.get(), nullptr), 1);
}

TEST_F(StrategyInkQueryTest, OpenReadsTheNamedStrategy)
{
    EXPECT_EQ(t.Open("Spot inks to CMYK"), 0);
    EXPECT_EQ(t.srcProcName, "Offset CMYK");
    EXPECT_EQ(t.inkMappings.size(), 1u);
}

} // namespace
