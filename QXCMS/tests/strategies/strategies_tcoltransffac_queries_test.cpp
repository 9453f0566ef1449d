// Use queries and the search by criteria over the strategies of the test tree.
#include "qxcms_test_util.h"

#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class StrategyQueryTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TColTransfFac *fac() { return tree.lib()->GetColTransfFac(); }
    std::vector<std::string> sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    std::vector<int32_t> uses()
    {
        std::vector<int32_t> out;
        for (const std::string &n : fac()->GetNames()) {
            ColTransf *t = fac()->GetColTransf(n.c_str(), false);
            out.push_back(fac()->GetUseCount(t));
            fac()->ReleaseColTransf(t);
        }
        return out;
    }
};

TEST_F(StrategyQueryTest, NamesByUse)
{
    const std::vector<int32_t> before = uses();
    std::vector<std::string> names{"stale"};
    ASSERT_EQ(fac()->GetColTransfNames(&names, 3), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Multi ink output"});

    names.clear();
    fac()->GetNamesByDstProc(&names, "tcs inks");
    EXPECT_EQ(names, std::vector<std::string>{"Multi ink output"});
    names = {"kept"};
    fac()->GetNamesUsingProc(&names, "Offset CMYK");
    EXPECT_EQ(sorted(names),
              (std::vector<std::string>{"CMYK to CMYK", "Multi ink output", "Spot inks to CMYK", "kept"}));

    fac()->GetNamesUsingInk(&names, InkId("tcs01", "TCS"));
    EXPECT_EQ(names, std::vector<std::string>{"Spot inks to CMYK"});
    // A whole book: the multi-ink strategy outputs TCS inks, the spot strategy maps them.
    fac()->GetNamesUsingInk(&names, InkId("", "tcs"));
    EXPECT_EQ(sorted(names), (std::vector<std::string>{"Multi ink output", "Spot inks to CMYK"}));
    EXPECT_TRUE(fac()->IsInkUsed("cyan", "process"));
    EXPECT_FALSE(fac()->IsInkUsed("TCS03", "TCS"));
    std::vector<std::string> outside;
    EXPECT_FALSE(fac()->GetNamesUsingInkOutsideProcs("cyan", "process", &outside));
    EXPECT_TRUE(fac()->GetNamesUsingInkOutsideProcs("TCS01", "TCS", &outside));
    EXPECT_FALSE(fac()->IsGCRPresetUsed("any"));
    EXPECT_FALSE(fac()->IsDevLinkRefinementUsed("any"));
    EXPECT_EQ(uses(), before);
}

TEST_F(StrategyQueryTest, SearchByCriteria)
{
    const char *first = fac()->ScanColorStrategyName(true, nullptr, nullptr, 0, false, false, 0, nullptr, nullptr,
                                                     nullptr, nullptr, 0, 3, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "Multi ink output");
    EXPECT_EQ(fac()->ScanColorStrategyName(false, nullptr, nullptr, 0, false, false, 0, nullptr, nullptr, nullptr,
                                           nullptr, 0, 3, -1),
              nullptr);
    std::vector<std::string> four;
    for (const char *n = fac()->ScanColorStrategyName(true, nullptr, nullptr, 4, true, false, 0, nullptr, nullptr,
                                                      nullptr, nullptr, 0, 0, -1);
         n; n = fac()->ScanColorStrategyName(false, nullptr, nullptr, 4, true, false, 0, nullptr, nullptr, nullptr,
                                             nullptr, 0, 0, -1))
        four.push_back(n);
    EXPECT_EQ(sorted(four), (std::vector<std::string>{"CMYK to CMYK", "Spot inks to CMYK"}));
    // Versions: the policy-2 strategies need 1300.
    std::vector<std::string> old;
    for (const char *n = fac()->ScanColorStrategyName(true, nullptr, nullptr, 0, false, false, 0, nullptr, nullptr,
                                                      nullptr, nullptr, 1000, 0, -1);
         n; n = fac()->ScanColorStrategyName(false, nullptr, nullptr, 0, false, false, 0, nullptr, nullptr, nullptr,
                                             nullptr, 1000, 0, -1))
        old.push_back(n);
    EXPECT_EQ(old, std::vector<std::string>{"Spot inks to CMYK"});
}

} // namespace
