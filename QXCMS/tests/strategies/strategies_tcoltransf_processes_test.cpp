// Changing a strategy's processes: advanced items of source inks go, switched-off inks the new
// destination lacks are forgotten, another destination ink set recalculates the items, and the
// black generation follows the new destination.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class StrategyProcessesTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
    int32_t custom(const char *name)
    {
        const std::vector<double> device = {0.9, 0.8, 0.7, 1.0};
        return t.AdvItemAdd(-1, name, "TCS", 4, t.ValueChannelCount(), device.data(), nullptr);
    }
    std::string method(const char *ink)
    {
        const int32_t i = t.AdvItemFind(ink, "TCS");
        return i < 0 ? "(none)" : t.advItems[size_t(i)]->GetMethodName();
    }
    std::unique_ptr<TInk> ink(const char *name) { return tree.ink("TCS", name); }
};

TEST_F(StrategyProcessesTest, ItemsOfTheNewSourceInksGo)
{
    ASSERT_EQ(t.SetProcesses("Offset CMYK", "TCS Inks"), 0);
    ASSERT_EQ(custom("TCS09"), 0) << t.message;
    ASSERT_EQ(custom("TCS01"), 0) << t.message;
    // The same destination ink set: the items keep their methods.
    ASSERT_EQ(t.SetProcesses("TCS Inks", "TCS Inks"), 0);
    EXPECT_EQ(method("TCS09"), "(none)");
    EXPECT_EQ(method("TCS01"), "Custom Values");
    EXPECT_EQ(t.srcProcName + "/" + t.dstProcName, "TCS Inks/TCS Inks");
    // The same names again change nothing.
    ASSERT_EQ(t.SetProcesses("tcs inks", "TCS INKS"), 0);
    EXPECT_EQ(t.srcProcName, "TCS Inks");
}

TEST_F(StrategyProcessesTest, AnotherInkSetRecalculatesAndForgetsSwitchedOffInks)
{
    ASSERT_EQ(custom("TCS01"), 0) << t.message;
    ASSERT_EQ(t.SetSwitchedOffInks({InkId("TCS12", "TCS")}), 0);
    ASSERT_EQ(t.GetInkSwitchMask(), "++-");
    // Onto a CMYK press: TCS12 is no ink of it, and the custom values made for the three TCS
    // inks are recalculated (a proof item goes back to the destination profile).
    ASSERT_EQ(t.SetProcesses("TCS Inks", "Offset CMYK"), 0);
    EXPECT_TRUE(t.GetSwitchedOffInks().empty());
    EXPECT_EQ(t.dstInkCount, 4);
    EXPECT_EQ(method("TCS01"), "Destination Profile");
}

TEST_F(StrategyProcessesTest, OutputInkSetFollowsSwitchedOffInks)
{
    ASSERT_EQ(t.SetProcesses("Offset CMYK", "Offset CMYK"), 0);
    EXPECT_EQ(t.GetOutputInkSetId(), 0);
    // Without black the switched-on inks are the three-ink set.
    ASSERT_EQ(t.SetSwitchedOffInks({InkId("black", "process")}), 0);
    EXPECT_EQ(t.GetOutputInkSetId(), 1);
}

TEST_F(StrategyProcessesTest, BlackGenerationFollowsTheDestination)
{
    struct Case {
        const char *src, *dst;
        ColTransfProcessChange options;
        int32_t blackMapping, useB2A, specialPolicy;
    };
    // Each case starts from TCS Inks to TCS Inks with black mapping 3, no B2A tables and
    // special-ink policy 1.
    const Case cases[] = {
        // Mode 0 leaves everything alone.
        {"TCS Inks", "Offset CMYK", {0, 0, 0}, 3, 0, 1},
        // Onto an ICC device: no black mapping, B2A tables on; from an ink set that is not
        // the four-ink one (-1) to it (0): policy 2.
        {"TCS Inks", "Offset CMYK", {1, 0, 0}, 0, 1, 2},
        // Mode 2 takes the given policy when set.
        {"TCS Inks", "Offset CMYK", {2, 1, 5}, 0, 1, 5},
        {"TCS Inks", "Offset CMYK", {2, 0, 5}, 0, 1, 1},
        // One process for both: no black mapping.
        {"Offset CMYK", "Offset CMYK", {1, 0, 0}, 0, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst + " mode " + std::to_string(c.options.mode));
        ColTransfProof s{tree.lib(), "drvxu", "TCS Inks", "TCS Inks", 1, 0, 3};
        s.blackMapping = 3;
        s.processUseB2A = 0;
        s.cmykPolicySpecialInks = 1;
        ASSERT_EQ(s.SetProcesses(c.src, c.dst, 0, nullptr, 0, &c.options), 0);
        EXPECT_EQ(s.blackMapping, c.blackMapping);
        EXPECT_EQ(s.processUseB2A, c.useB2A);
        EXPECT_EQ(s.cmykPolicySpecialInks, c.specialPolicy);
        if (c.options.mode != 0) {
            std::unique_ptr<TProcLinkGCRPar> none(TProcLinkGCRPar::NewEmpty());
            ASSERT_TRUE(s.processGcr);
            EXPECT_TRUE(s.processGcr->Equals(none.get()));
        }
    }
}

TEST_F(StrategyProcessesTest, ConversionInkTakesTheAskedOpacity)
{
    auto spot = ink("TCS01");
    ASSERT_TRUE(spot);
    ASSERT_LT(spot->GetOpacity(), 0.02);
    std::unique_ptr<TInk> opaque(t.MakeConversionInk(spot.get(), 0.5));
    ASSERT_TRUE(opaque);
    EXPECT_DOUBLE_EQ(opaque->GetOpacity(), 0.5);
    EXPECT_STREQ(opaque->GetName(), "TCS01");
    // Both transparent: a plain copy.
    std::unique_ptr<TInk> copy(t.MakeConversionInk(spot.get(), 0.01));
    ASSERT_TRUE(copy);
    EXPECT_DOUBLE_EQ(copy->GetOpacity(), spot->GetOpacity());
    EXPECT_EQ(t.MakeConversionInk(nullptr, 0.5), nullptr);
}

TEST_F(StrategyProcessesTest, DiscardingRemovesOnlyTheLinkCachedUnderTheStrategysName)
{
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->CopyLink("links", "Offset to Offset", "Mine", nullptr), 0);
    auto stored = [&](const char *link) { return links->GetLinkProcNames("links", link, nullptr, nullptr) == 0; };
    ASSERT_TRUE(stored("Mine"));

    // A link of another name may be shared: it stays.
    t.SetName("Mine");
    t.cmykLinkPolicy = 2;
    t.cmykProductName = "links";
    t.cmykLinkName = "Offset to Offset";
    t.DiscardCachedLink();
    EXPECT_TRUE(stored("Offset to Offset"));
    EXPECT_EQ(t.cmykLinkName, "Offset to Offset");
    // A stored link (policy 0) is never the strategy's own.
    t.cmykLinkPolicy = 0;
    t.cmykLinkName = "Mine";
    t.DiscardCachedLink();
    EXPECT_TRUE(stored("Mine"));

    t.cmykLinkPolicy = 2;
    t.DiscardCachedLink();
    EXPECT_FALSE(stored("Mine"));
    EXPECT_TRUE(t.cmykLinkName.empty());
    EXPECT_TRUE(stored("Offset to Offset"));
}

TEST_F(StrategyProcessesTest, DiscardingRemovesTheOwnLinkASettingChangeLeftPending)
{
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    auto stored = [&](const char *link) { return links->GetLinkProcNames("links", link, nullptr, nullptr) == 0; };
    ASSERT_EQ(links->CopyLink("links", "Offset to Offset", "Mine", nullptr), 0);
    t.SetName("Mine");
    t.cmykLinkPolicy = 2;
    t.cmykProductName = "links";
    t.cmykLinkName = "Mine";
    // A setting change releases the cached link: its name waits among the pending names.
    t.SetRenderingIntent(t.renderingIntent == 2 ? 3 : 2);
    ASSERT_TRUE(t.cmykLinkName.empty());
    ASSERT_TRUE(stored("Mine"));
    t.DiscardCachedLink();
    EXPECT_FALSE(stored("Mine"));
    EXPECT_TRUE(stored("Offset to Offset"));
    EXPECT_TRUE(t.tempLinkName.empty());
}

TEST_F(StrategyProcessesTest, StoredLinkBringsItsSettingsAndIsCopiedWhenCached)
{
    TProcLinkFac *links = tree.lib()->GetProcLinkFac();
    auto stored = [&](const char *link) { return links->GetLinkProcNames("links", link, nullptr, nullptr) == 0; };
    t.SetName("Mine");
    t.renderingIntent = 2;
    t.cmykPolicy = 0;
    t.blackMapping = 3;
    t.processUseB2A = 0;
    t.blackPointCompensation = 1;
    ASSERT_EQ(t.SetCMYKProcLink(0, "links", "Offset to Offset"), 0);
    EXPECT_EQ(t.cmykLinkName, "Offset to Offset");
    EXPECT_EQ(t.renderingIntent, 3);
    EXPECT_EQ(t.cmykPolicy, 2);
    EXPECT_EQ(t.blackMapping, 0);
    EXPECT_EQ(t.processUseB2A, 1);
    EXPECT_EQ(t.blackPointCompensation, 0);

    // Cached: the strategy works on a copy of its own name; the stored link stays.
    ASSERT_EQ(t.SetCMYKProcLink(2, nullptr, nullptr), 0);
    EXPECT_EQ(t.cmykLinkName, "Mine");
    EXPECT_TRUE(stored("Mine"));
    t.DiscardCachedLink();
    EXPECT_FALSE(stored("Mine"));
    EXPECT_TRUE(stored("Offset to Offset"));

    // Without a name of its own there is nothing to copy to: the link is made afresh.
    ColTransfProof unnamed{tree.lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3};
    ASSERT_EQ(unnamed.SetCMYKProcLink(0, "links", "Offset to Offset"), 0);
    qxtest::ErrorCapture errors;
    ASSERT_EQ(unnamed.SetCMYKProcLink(2, nullptr, nullptr), 0);
    EXPECT_TRUE(unnamed.cmykLinkName.empty());
    EXPECT_TRUE(errors.saw("Could not convert precalculated device link to cached device link"));
}

TEST_F(StrategyProcessesTest, StoredLinkPolicyTakesTheLinkNameGiven)
{
    // Back to a stored link from policy 1 without a link name: the strategy names no link (the
    // one of an earlier stored-link setting is not taken up again) and says so when validated.
    ASSERT_EQ(t.SetCMYKProcLink(0, "links", "Offset to Offset"), 0);
    ASSERT_EQ(t.SetCMYKProcLink(1, nullptr, nullptr), 0);
    ASSERT_EQ(t.cmykLinkName, "Offset to Offset");
    ASSERT_EQ(t.SetCMYKProcLink(0, nullptr, nullptr), 0);
    EXPECT_EQ(t.cmykLinkPolicy, 0);
    EXPECT_TRUE(t.cmykLinkName.empty());
    EXPECT_EQ(t.Validate(), 0);
    EXPECT_EQ(t.message, "No Process Link selected for CMYK.");
}

} // namespace

namespace {

TEST(StrategyDefinitions, FromTwoProcessesAndKindDefaults)
{
    qxtest::CmsTree tree;
    // A proof from two processes: the names, intent and black mapping given, no gamut mapping,
    // the link built from the processes.
    ColTransfProof proof(tree.lib(), "drvxu", "Offset CMYK", "TCS Inks", 1, 2, 5);
    EXPECT_EQ(proof.GetKind(), 1);
    EXPECT_EQ(proof.srcProcName, "Offset CMYK");
    EXPECT_EQ(proof.dstProcName, "TCS Inks");
    EXPECT_EQ(proof.renderingIntent, 5);
    EXPECT_EQ(proof.blackMapping, 2);
    EXPECT_EQ(proof.gamutMapping, 0);
    EXPECT_EQ(proof.cmykLinkPolicy, 1);
    EXPECT_EQ(proof.cmykProductName, "drvxu");
    ASSERT_NE(proof.processGcr, nullptr); // an absent black generation is an empty one
    EXPECT_TRUE(proof.processGcr->IsEmpty());
    // Digital printing adds its kind defaults.
    ColTransfDigital digital(tree.lib(), "coltrfrmpl", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    EXPECT_EQ(digital.GetKind(), 3);
    EXPECT_EQ(digital.cmykLinkPolicy, 2);
    EXPECT_EQ(digital.matchInksOrSolids, 1);
    EXPECT_EQ(digital.cmykPolicy, 2);
    EXPECT_EQ(digital.useOptimizedDgcs, 0);
    // The kind's single-colour black is only for presses that are not ICC device processes:
    // this one is, so the black mapping stays as given.
    TProcFac *f = tree.lib()->GetProcFac();
    ASSERT_EQ(f->IsICCDevProc("Offset CMYK"), 1);
    EXPECT_EQ(f->IsBlackFourth("Offset CMYK"), 1);
    EXPECT_EQ(digital.blackMapping, 0);
    EXPECT_EQ(digital.SetBlackMapping(0), 0);
    EXPECT_EQ(digital.blackMapping, 0);
}

TEST(StrategyDefinitions, AnInkInfoLooksItsInkUpAgainAfterRelease)
{
    qxtest::CmsTree tree;
    ColTransfInkInfo info(tree.lib(), "TCS", "TCS01");
    TInk *first = info.GetInk();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(info.GetInk(), first); // looked up once
    info.ReleaseInk();
    TInk *again = info.GetInk();
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetName(), "TCS01");
    ColTransfInkInfo none(tree.lib(), "TCS", nullptr);
    EXPECT_EQ(none.GetInk(), nullptr);
}

} // namespace
