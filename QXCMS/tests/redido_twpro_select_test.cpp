// Selection rules of the Tonewright strategy.
#include "ccurve_twpro_select.h"
#include "curvallo_definition.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace CCurve;

namespace {

// Case is ignored for the names tried here. An x alone or with one character after it does not
// count, while "X12" and "xRound" do; null and empty names answer false.
TEST(TwproSelect, HalfTurnDotShapes)
{
    const struct {
        const char *name;
        bool half;
    } cases[] = {{"", false},      {nullptr, false}, {"ParEll35", true}, {"pardia35", true}, {"l", true},
                 {"X", false},     {"x8", false},    {"X12", true},      {"xRound", true},   {"Round", false},
                 {"Ellipse", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsHalfTurnDotShape(c.name), c.half) << (c.name ? c.name : "(null)");
}

TEST(TwproSelect, NearestRuling)
{
    // Both rulings are 32.5 away from 117.5.
    EXPECT_EQ(SelectRulingIndex({85, 150}, 117.5), 0);  // equal distance: the first wins
    EXPECT_EQ(SelectRulingIndex({85, 150}, 5000), 1);
    // A ruling 19850 away is refused, although the one 4850 away above was still taken, so a list
    // with entries can also give -1.
    EXPECT_EQ(SelectRulingIndex({20000}, 150), -1);
    // NAN is skipped but keeps its place, so the index still refers to the list as passed.
    EXPECT_EQ(SelectRulingIndex({NAN, 120}, 100), 1);
    EXPECT_EQ(SelectRulingIndex({}, 100), -1);
}

TEST(TwproSelect, AnglesWrapAtThePeriod)
{
    const std::vector<double> a = {0, 15, 45, 75};
    EXPECT_EQ(SelectAngleIndex(a, 88, 90), 0);   // 90 + 0 - 88 = 2 < 88 - 75 = 13
    // The wrapped distance loses here: 90 + 0 - 80 = 10 against 80 - 75 = 5.
    EXPECT_EQ(SelectAngleIndex(a, 80, 90), 3);
    EXPECT_EQ(SelectAngleIndex(a, 20, 90), 1);
    EXPECT_EQ(SelectAngleIndex(a, 105, 90), 1);  // reduced to 15
    EXPECT_EQ(SelectAngleIndex({10, 60}, 85, 90), 0);  // 90 + 10 - 85 = 15 < 25
    EXPECT_EQ(SelectAngleIndex({30, 80}, 2, 90), 1);   // 30 - 2 = 28 > 90 + 2 - 80 = 12
    EXPECT_EQ(SelectAngleIndex({165}, 170, 180), 0);
    EXPECT_EQ(SelectAngleIndex({}, 10, 90), -1);
    EXPECT_EQ(SelectAngleIndex({NAN, 45}, 40, 90), 1);
}

TEST(TwproSelect, CurvalloLeafNamesParse)
{
    const std::string basic = CurvalloLeafName("D", "50", "0.05", "0.95", "", "", "", "");
    EXPECT_EQ(basic, "<D50>0.05|0.95");
    const std::string adv = CurvalloLeafName("D", "50", "0", "1", "0.01", "12", "1", "3");
    EXPECT_EQ(adv, "<D50>0|1|0.01|12|1|3");
    // The last four values count only together: one empty value drops them all and gives the short
    // form.
    const std::string partial = CurvalloLeafName("D", "50", "0", "1", "0.01", "", "1", "3");
    EXPECT_EQ(partial, "<D50>0|1");
    CCurvalloDefinition d;
    EXPECT_EQ(d.Parse(adv.c_str()), 0);
    // 12 is the second of the four optional values, so the name parses back into the field it came
    // from.
    EXPECT_EQ(d.shapeHighlight, 12);
    // Empty attributes give a name that the resource refuses as a syntax error.
    EXPECT_EQ(d.Parse(CurvalloLeafName("", "", "", "", "", "", "", "").c_str()), -200);
    ContextException e("lpi");
    EXPECT_EQ(e.Word(), "lpi");
}

} // namespace
