// Strategy settings: setters that keep or refuse values, black-generation copies, clean
// colours and the special-book selections.
#include "qxcms_test_util.h"

#include "tcoltransf.h"
#include "tlibrary.h"
#include "tproclinkgcrpar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the setters of one proof strategy through its public fields and getters. Google Test
// builds a new fixture for each test, so the strategy t starts afresh and nothing set in one test
// reaches the next. The tree is declared before t because members are built in that order and t
// takes its library from the tree; on the way out t goes first, while its library still exists.
class StrategySettingsTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    ColTransfProof t{tree.lib()};
};

TEST_F(StrategySettingsTest, PolicyAndIlluminant)
{
    t.tolerance = 2.5;
    // The argument is not stored as given: 1 becomes policy 2 and leaves the tolerance alone,
    // while 0 stays 0 and also sets the tolerance to 0.
    t.SetCMYKPolicy(1);
    EXPECT_EQ(t.cmykPolicy, 2);
    EXPECT_DOUBLE_EQ(t.tolerance, 2.5);
    t.SetCMYKPolicy(0);
    EXPECT_EQ(t.cmykPolicy, 0);
    EXPECT_DOUBLE_EQ(t.tolerance, 0);
    t.SetIlluminant("");
    EXPECT_STREQ(t.GetIlluminant(), "CIE Illuminant D50");
    t.SetIlluminant("CIE Illuminant D65");
    EXPECT_STREQ(t.GetIlluminant(), "CIE Illuminant D65");
    // 199 characters are the longest name kept; one of 200 is not stored cut to fit.
    t.SetDevLinkRefinementFile(std::string(199, 'a').c_str());
    EXPECT_EQ(std::string(t.GetDevLinkRefinementFile()).size(), 199u);
    t.SetDevLinkRefinementFile(std::string(200, 'a').c_str());
    EXPECT_STREQ(t.GetDevLinkRefinementFile(), "");
    EXPECT_EQ(t.SetProcessUseB2A(0), 1);
    EXPECT_EQ(t.SetSpecialBlackGen(4), 0);
    EXPECT_FALSE(t.IsDigital());
}

TEST_F(StrategySettingsTest, BlackGenerationIsCopied)
{
    TProcLinkGCRParClassic classic("gcr", "mine", 0.5, 0.1, 0.9, 0, nullptr, nullptr, nullptr, false, false);
    ASSERT_EQ(t.SetProcessGCR(&classic), 0);
    // The strategy owns its black generation through a smart pointer, so holding the address of
    // this local object would end in deleting it.
    ASSERT_NE(t.processGcr.get(), &classic);
    EXPECT_STREQ(t.processGcr->GetName(), "mine");
    // Null leaves an empty object rather than a null pointer, so processGcr can still be
    // dereferenced.
    ASSERT_EQ(t.SetProcessGCR(nullptr), 0);
    EXPECT_TRUE(t.processGcr->IsEmpty());
    EXPECT_EQ(t.SetProcessGCRPreset("no such preset"), -1);
    EXPECT_EQ(t.SetSpecialGCR(&classic), 0);
    EXPECT_STREQ(t.specialGcr->GetName(), "mine");
}

TEST_F(StrategySettingsTest, CleanColoursAndSpecialBooks)
{
    EXPECT_EQ(t.SetCleanColors(nullptr), 1);
    CleanColorsSettings c;
    c.primary = {2};
    ASSERT_EQ(t.SetCleanColors(&c), 0);
    EXPECT_EQ(t.UsesCleanColors(), 1);
    int32_t count = -1;
    const auto *choices = t.GetSpecialBookChoices("jyxc", &count);
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(choices->back(), "Destination Profile");
    EXPECT_EQ(t.UsesSpecialBookProfile("jyxc"), 1);
    EXPECT_EQ(t.UsesSpecialBookProfile("other"), 1);
    EXPECT_EQ(t.GetSpecialBookChoices("other", &count), nullptr);
    // An unknown book leaves the count as it was.
    count = 42;
    // Codes are matched letter for letter, so the upper-case spelling is unknown although "jyxc"
    // was found above.
    EXPECT_EQ(t.GetSpecialBookChoices("JYXC", &count), nullptr);
    EXPECT_EQ(count, 42);
}

} // namespace

namespace {

TEST_F(StrategySettingsTest, CurvesPerInk)
{
    ASSERT_EQ(t.AddInkBasedDGC("TCS", "TCS01", "first"), 0);
    // Book and ink are compared without case, so this replaces the first entry, its spelling
    // included, and two entries remain after three calls.
    ASSERT_EQ(t.AddInkBasedDGC("tcs", "tcs01", "second"), 0);
    ASSERT_EQ(t.AddInkBasedDGC("TCS", "TCS02", ""), 0);
    ASSERT_EQ(t.GetNumberOfDGCs(), 2);
    std::string book, ink, curve;
    ASSERT_EQ(t.GetDGC(0, &book, &ink, &curve), 0);
    EXPECT_EQ(book + "/" + ink + "/" + curve, "tcs/tcs01/second");
    EXPECT_EQ(t.GetDGC(5, &book, &ink, &curve), -1);
    EXPECT_EQ(book + ink + curve, "");
    EXPECT_TRUE(t.HasDotGainSimulation());
    t.SetGeneralDGC("general");
    // "first" is not listed, since its entry was replaced.
    EXPECT_EQ(t.GetMissingDGCFiles(), (std::vector<std::string>{"general", "second"}));
    EXPECT_TRUE(t.GetMissingTuningCurveFiles().empty());
    ASSERT_EQ(t.AddTuningCurve("TCS", "TCS03", ""), 0);
    EXPECT_EQ(t.GetMissingTuningCurveFiles(), std::vector<std::string>{""});
    t.ClearDGCs();
    t.ClearTuningCurves();
    t.SetGeneralDGC("");
    EXPECT_FALSE(t.HasDotGainSimulation());
}

} // namespace
