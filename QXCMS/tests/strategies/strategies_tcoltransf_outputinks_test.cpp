// Output inks of a strategy: destination inks switched off for multichannel output and the
// advanced items they make due, and the output channels made ready for a list of input inks.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int64_t, int64_t>> progress_seen;
void record_progress(int64_t user, int64_t total, int64_t step)
{
    EXPECT_EQ(user, 41);
    progress_seen.emplace_back(total, step);
}

// An extended-gamut strategy onto five inks of the book "TCS" (TCS09, TCS10, TCS12, TCS05,
// TCS01), so that inks from the fourth on can be switched off. Two custom-values items: TCS05
// asks 40 % of the fourth ink, TCS01 10 % of the first and nothing of the fourth.
class SwitchedOffInksTest : public ::testing::Test {
protected:
    SwitchedOffInksTest() : tree(qxtest::CmsTree::Options{"qx_data_cms_v010", false})
    {
        std::ofstream(tree / "w/cmn/qxcms_proc.res", std::ios::app) << "[TCS Five]\n"
                                                                       "type=print\n"
                                                                       "subtype=inkproc\n"
                                                                       "nrinks=5\n"
                                                                       "inkn1=TCS09\n"
                                                                       "inkn2=TCS10\n"
                                                                       "inkn3=TCS12\n"
                                                                       "inkn4=TCS05\n"
                                                                       "inkn5=TCS01\n"
                                                                       "grpn1=TCS\n"
                                                                       "grpn2=TCS\n"
                                                                       "grpn3=TCS\n"
                                                                       "grpn4=TCS\n"
                                                                       "grpn5=TCS\n"
                                                                       "kink=-1\n"
                                                                       "illum=CIE Illuminant D50\n"
                                                                       "wenc=0\n"
                                                                       "benc=200\n"
                                                                       "cdb_supp=1\n";
        tree.open();
        t = std::make_unique<ColTransfSolvane>(tree.lib(), "drvxu", "TCS Inks", "TCS Five", 1, 0, 3);
        progress_seen.clear();
    }
    void SetUp() override
    {
        ASSERT_EQ(t->ValueChannelCount(), 5) << t->message;
        ASSERT_EQ(custom("TCS05", {0, 0, 0, 40, 0}), 0) << t->message;
        ASSERT_EQ(custom("TCS01", {10, 0, 0, 0, 0}), 0) << t->message;
        ASSERT_EQ(methods(), (std::vector<std::string>{"Custom Values", "Custom Values"}));
    }
    int32_t custom(const char *name, const std::vector<double> &percent)
    {
        std::vector<double> v;
        for (double p : percent)
            v.push_back(1.0 - p / 100.0);
        return t->AdvItemAdd(-1, name, "TCS", 4, int32_t(v.size()), v.data(), nullptr);
    }
    std::vector<std::string> methods() const
    {
        std::vector<std::string> out;
        for (const auto &item : t->advItems)
            out.emplace_back(item->GetMethodName() ? item->GetMethodName() : "");
        return out;
    }

    qxtest::CmsTree tree;
    std::unique_ptr<ColTransf> t;
};

TEST_F(SwitchedOffInksTest, SwitchingOffRecalculatesItemsThatUsedTheInk)
{
    // Only the item with ink in the switched-off channel is due, and only at switch mode 2.
    ASSERT_EQ(t->SetSwitchedOffInks({InkId("TCS05", "TCS")}, 0, 2, record_progress, 41), 0);
    EXPECT_EQ(t->GetInkSwitchMask(), "+++-+");
    EXPECT_EQ(methods(), (std::vector<std::string>{"Best Match", "Custom Values"}));
    EXPECT_EQ(progress_seen, (std::vector<std::pair<int64_t, int64_t>>{{2, 1}, {2, 2}}));

    // The same list again: nothing recalculated, no progress.
    progress_seen.clear();
    ASSERT_EQ(t->SetSwitchedOffInks({InkId("tcs05", "tcs")}, 3, 3, record_progress, 41), 0);
    EXPECT_TRUE(progress_seen.empty());
}

// The method reported with an ink's values is the one that produced them: a destination ink
// is its own best match; an ink the best match of the ink process cannot build takes the
// destination's own inversion, reported as "Output Profile".
TEST_F(SwitchedOffInksTest, ValuesOfAFailedBestMatchAreReportedAsTheOutputProfiles)
{
    std::vector<double> percent;
    const char *own = t->InkValuesInPercent("TCS", "TCS05", 0, &percent);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own, "Best Match");
    EXPECT_EQ(percent, (std::vector<double>{0, 0, 0, 100, 0}));
    qxtest::ErrorCapture errors;
    const char *other = t->InkValuesInPercent("TCS", "TCS02", 0, &percent);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other, "Output Profile");
    ASSERT_EQ(percent.size(), 5u);
    EXPECT_GT(*std::max_element(percent.begin(), percent.end()), 0.0) << "some ink";
}

TEST_F(SwitchedOffInksTest, SwitchModeBelowTheItemsLevelKeepsThem)
{
    ASSERT_EQ(t->SetSwitchedOffInks({InkId("TCS05", "TCS")}, 3, 1, nullptr, 0), 0);
    EXPECT_EQ(methods(), (std::vector<std::string>{"Custom Values", "Custom Values"}));
}

TEST_F(SwitchedOffInksTest, FirstThreeInksNeverCountAsSwitched)
{
    // Switching off the second ink compares nothing below the fourth position: the items are
    // set again with their own method, even at the highest switch mode.
    ASSERT_EQ(t->SetSwitchedOffInks({InkId("TCS10", "TCS")}, 3, 3, record_progress, 41), 0);
    EXPECT_EQ(t->GetInkSwitchMask(), "+-+++");
    EXPECT_EQ(methods(), (std::vector<std::string>{"Custom Values", "Custom Values"}));
    EXPECT_EQ(progress_seen.size(), 2u);
}

TEST_F(SwitchedOffInksTest, SwitchMaskCountsTheDestinationInksAndTellsAMissingDestination)
{
    std::string mask = "stale";
    EXPECT_EQ(t->GetInkSwitchMask(&mask), 0); // nothing switched off: empty text
    EXPECT_EQ(mask, "");
    ASSERT_EQ(t->SetSwitchedOffInks({InkId("TCS05", "TCS")}, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(t->GetInkSwitchMask(&mask), 5);
    EXPECT_EQ(mask, "+++-+");
    // A destination that does not load is a failure, not a mask without switched-off inks.
    t->ReleaseProcs();
    t->dstProcName = "No Such Process";
    EXPECT_EQ(t->GetInkSwitchMask(&mask), -1);
    EXPECT_EQ(mask, "");
    EXPECT_EQ(t->GetInkSwitchMask(), "");
}

// Values by the output profile without a mask of the caller's take the strategy's own ink
// switch mask: a switched-off destination ink gets no ink, whatever colour is asked for.
TEST_F(SwitchedOffInksTest, OutputProfileValuesWithoutAMaskLeaveSwitchedOffInksEmpty)
{
    ASSERT_EQ(t->SetSwitchedOffInks({InkId("TCS05", "TCS")}, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(t->GetInkSwitchMask(), "+++-+");
    TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    for (const char *name : {"TCS02", "TCS03", "TCS04", "TCS06", "TCS07", "TCS08", "TCS11"}) {
        std::unique_ptr<TInk> ink(idb->GetInk("TCS", name));
        ASSERT_NE(ink, nullptr) << name;
        std::vector<double> values(5, 0.5);
        qxtest::ErrorCapture errors;
        const char *method = t->CalculateInkValuesByOutputProfile(ink.get(), values.data(), nullptr);
        ASSERT_NE(method, nullptr) << name;
        EXPECT_STREQ(method, "Output Profile");
        EXPECT_EQ(values[3], 1.0) << name << ": the switched-off TCS05 takes no ink";
    }
}

// A destination ink that is switched off is not its own output-profile value: its colour is
// built from the inks that are on.
TEST_F(SwitchedOffInksTest, ASwitchedOffDestinationInkIsBuiltFromTheInksThatAreOn)
{
    TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    std::unique_ptr<TInk> ink(idb->GetInk("TCS", "TCS05"));
    ASSERT_NE(ink, nullptr);
    std::vector<double> values(5, 0.5);
    ASSERT_STREQ(t->CalculateInkValuesByOutputProfile(ink.get(), values.data(), nullptr), "Output Profile");
    EXPECT_EQ(values, (std::vector<double>{1, 1, 1, 0, 1})) << "switched on, the ink is its own value";
    ASSERT_EQ(t->SetSwitchedOffInks({InkId("TCS05", "TCS")}, 0, 0, nullptr, 0), 0);
    for (const char *mask : {static_cast<const char *>(nullptr), "+++-+"}) {
        std::fill(values.begin(), values.end(), 0.5);
        qxtest::ErrorCapture errors;
        ASSERT_STREQ(t->CalculateInkValuesByOutputProfile(ink.get(), values.data(), mask), "Output Profile");
        EXPECT_EQ(values[3], 1.0) << (mask ? mask : "no mask");
        EXPECT_LT(*std::min_element(values.begin(), values.end()), 1.0) << "other inks build the colour";
    }
}

TEST_F(SwitchedOffInksTest, SwitchingOnAgainRecalculatesAtTheGivenMode)
{
    struct Case {
        int32_t mode;
        std::vector<std::string> expected;
    };
    // An ink switched on again is an added channel: an item is due when the strategy's own
    // values of its ink put ink there (TCS05 is the fourth ink itself; TCS01 is the fifth).
    const Case cases[] = {
        {0, {"Custom Values", "Custom Values"}},
        {1, {"Custom Values", "Custom Values"}},
        {2, {"Best Match", "Custom Values"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(t->SetSwitchedOffInks({InkId("TCS05", "TCS")}, 0, 0, nullptr, 0), 0);
        ASSERT_EQ(methods(), (std::vector<std::string>{"Custom Values", "Custom Values"}));
        progress_seen.clear();
        ASSERT_EQ(t->SwitchOnAllInks(c.mode, record_progress, 41), 0);
        EXPECT_TRUE(t->GetSwitchedOffInks().empty());
        EXPECT_EQ(t->GetInkSwitchMask(), "");
        EXPECT_EQ(methods(), c.expected);
        EXPECT_EQ(progress_seen.size(), 2u);
        // Nothing switched off: switching on again does nothing.
        progress_seen.clear();
        ASSERT_EQ(t->SwitchOnAllInks(2, record_progress, 41), 0);
        EXPECT_TRUE(progress_seen.empty());
        // Back to the starting items for the next case.
        t->advItems.clear();
        ASSERT_EQ(custom("TCS05", {0, 0, 0, 40, 0}), 0);
        ASSERT_EQ(custom("TCS01", {10, 0, 0, 0, 0}), 0);
    }
}

// A proof between the ink process of "TCS" and itself (TCS09, TCS10, TCS12) with two extra
// output inks, TCS01 and TCS02, and a custom-values item for TCS05 that asks 130 % of TCS09.
class PrepareOutputInksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(t.AddExtraOutputInk("TCS", "TCS01", -1), 0);
        ASSERT_EQ(t.AddExtraOutputInk("TCS", "TCS02", -1), 0);
        const std::vector<double> device = {1.0 - 1.3, 1.0, 1.0};
        ASSERT_EQ(t.AdvItemAdd(-1, "TCS05", "TCS", 4, 3, device.data(), nullptr), 0) << t.message;
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> books, inks;
        EXPECT_EQ(t.GetNamesOfOutputInk(&books, &inks), 0);
        return inks;
    }

    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
};

TEST_F(PrepareOutputInksTest, ChannelsFollowTheGivenInks)
{
    // Not prepared: every extra output ink takes a channel.
    EXPECT_EQ(t.GetNumberOfOutputInks(), 5);
    EXPECT_EQ(names(), (std::vector<std::string>{"TCS09", "TCS10", "TCS12", "TCS01", "TCS02"}));

    // Prepared for TCS02 and TCS05: one extra output ink in use and one double strike.
    auto spot = tree.ink("TCS", "TCS05"), extra = tree.ink("TCS", "TCS02");
    ASSERT_TRUE(spot && extra);
    TInk *inks[2] = {extra.get(), spot.get()};
    ASSERT_EQ(t.PrepareOutputInks(inks, 2), 0) << t.message;
    EXPECT_EQ(t.convertInitialised, 1);
    EXPECT_EQ(t.GetNumberOfOutputInks(), 5);
    EXPECT_EQ(names(), (std::vector<std::string>{"TCS09", "TCS10", "TCS12", "TCS02", "TCS09"}));
    EXPECT_EQ(t.GetDoubleStrikeChannels(), (std::vector<std::pair<int32_t, int32_t>>{{0, 4}}));
    EXPECT_EQ(t.UsedExtraOutputChannel("tcs", "tcs02"), 3);
    // Nothing is converted by a preparation of the channels alone.
    const int32_t flags[2] = {1, 1};
    EXPECT_EQ(t.AnyInkNeedsConversion(flags), 0);
    EXPECT_FALSE(t.ConversionUsesCurves());

    t.EndConvert(false);
    EXPECT_EQ(t.GetNumberOfOutputInks(), 5);
    EXPECT_TRUE(t.GetDoubleStrikeChannels().empty());
}

TEST(ExtraOutputInksTest, CustomValuesColumnsFollowTheDestinationInksBeforeTheDestinationIsLoaded)
{
    // TCS01 is an extra output ink with custom-values column 0; TCS05's item gives it 50 %.
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
    ASSERT_EQ(t.AddExtraOutputInk("TCS", "TCS01", 0), 0);
    const std::vector<double> device = {1.0, 1.0, 1.0, 0.5};
    ASSERT_EQ(t.AdvItemAdd(-1, "TCS05", "TCS", 4, 4, device.data(), nullptr), 0) << t.message;
    auto spot = tree.ink("TCS", "TCS05");
    ASSERT_TRUE(spot);
    TInk *inks[1] = {spot.get()};
    t.ReleaseProcs();
    ASSERT_EQ(t.CollectExtraOutputInks(inks, 1, false), 0) << t.message;
    ASSERT_EQ(t.usedExtraOutputInkCount, 1);
    EXPECT_STREQ(t.usedExtraOutputInks[0]->GetName(), "TCS01");
    EXPECT_EQ(t.extraOutputInputCount, 0);
}

TEST_F(PrepareOutputInksTest, MappedInksTakeTheirMappedChannel)
{
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS03", "TCS", "TCS01"), 0);
    auto mapped = tree.ink("TCS", "TCS03");
    ASSERT_TRUE(mapped);
    TInk *inks[1] = {mapped.get()};
    ASSERT_EQ(t.PrepareOutputInks(inks, 1), 0) << t.message;
    EXPECT_EQ(t.GetNumberOfOutputInks(), 4);
    EXPECT_EQ(names(), (std::vector<std::string>{"TCS09", "TCS10", "TCS12", "TCS01"}));
    t.EndConvert(false);
}

TEST_F(PrepareOutputInksTest, RefusesMissingInks)
{
    auto spot = tree.ink("TCS", "TCS05");
    TInk *inks[2] = {spot.get(), nullptr};
    EXPECT_EQ(t.PrepareOutputInks(inks, 2), 1);
    EXPECT_EQ(t.PrepareOutputInks(nullptr, 1), 1);
    EXPECT_EQ(t.convertInitialised, 0);
    EXPECT_EQ(t.PrepareOutputInks(nullptr, 0), 0);
    EXPECT_EQ(t.GetNumberOfOutputInks(), 3);
    t.EndConvert(false);
}

TEST_F(PrepareOutputInksTest, EndsAConversionPreparedBefore)
{
    auto process = tree.ink("TCS", "TCS09"), spot = tree.ink("TCS", "TCS05");
    ASSERT_TRUE(process && spot);
    TInk *inks[2] = {process.get(), spot.get()};
    ASSERT_EQ(t.InitConvert(inks, nullptr, 2, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0), 0)
        << t.message;
    // TCS09 passes straight into its channel; TCS05 is converted.
    const int32_t first[2] = {1, 0}, second[2] = {0, 1};
    EXPECT_EQ(t.AnyInkNeedsConversion(first), 0);
    EXPECT_EQ(t.AnyInkNeedsConversion(second), 1);
    t.renderingIntent = 5;
    EXPECT_EQ(t.AnyInkNeedsConversion(first), 1);
    t.renderingIntent = 3;

    // Preparing the channels for other inks ends that conversion: its planes no longer match.
    TInk *other[1] = {process.get()};
    ASSERT_EQ(t.PrepareOutputInks(other, 1), 0);
    EXPECT_EQ(t.GetNumberOfOutputInks(), 3);
    const uint8_t in[1] = {255};
    uint8_t out[5][1] = {};
    const uint8_t *ip[2] = {in, in};
    uint8_t *op[5] = {out[0], out[1], out[2], out[3], out[4]};
    EXPECT_EQ(t.Convert(ip, op, 1), -1);
    t.EndConvert(false);
}

TEST(StrategySubstrateTest, SameInkInOtherCaseChangesNothing)
{
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
    ASSERT_EQ(t.SetOverruleSubstrateColor("TCS", "TCS15"), 0);
    const ColTransfInkInfo *before = t.overruleSubstrateInk.get();
    EXPECT_EQ(t.SetOverruleSubstrateColor("tcs", "tcs15"), 0);
    EXPECT_EQ(t.overruleSubstrateInk.get(), before);
    std::string book, ink;
    t.GetOverruleSubstrateColor(&book, &ink);
    EXPECT_EQ(book + "/" + ink, "TCS/TCS15");
}

} // namespace
