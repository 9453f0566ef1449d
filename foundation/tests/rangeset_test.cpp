#include "foundation/GRangeSet.h"

#include <gtest/gtest.h>

namespace {
std::string Text(const GRangeSet& s, int32_t offset = 0)
{
    GString out;
    s.ToText(out, offset, GString(","), GString("-"));
    return out.ToUTF8();
}
}  // namespace

TEST(RangeSet, AddValuesFromAnIndexArray)
{
    GIndexArray values;
    const int32_t v[] = {5, 3, 4, 9};
    values.Append(v, 4);
    GRangeSet s;
    EXPECT_EQ(s.AddValues(values), 1);  // each inserted (4 then merges with its neighbours)
    EXPECT_EQ(Text(s), "3-5,9");
    EXPECT_EQ(s.AddValues(values), 0);
    GIndexArray none;
    EXPECT_EQ(s.AddValues(none), 0);
}

TEST(RangeSet, AddingMergesAndReportsChanges)
{
    GRangeSet s;
    EXPECT_EQ(s.AddRange(1, 5), 1);
    EXPECT_EQ(s.AddRange(20, 10), 1);
    EXPECT_EQ(s.AddRange(3, 12), 3);
    EXPECT_EQ(Text(s), "1-20");
    EXPECT_EQ(s.AddRange(6, 9), 0);
    EXPECT_EQ(s.AddRange(21, 25), 1);
    EXPECT_EQ(Text(s), "1-25");
    EXPECT_EQ(s.AddRange(30, 35), 1);
    EXPECT_EQ(s.AddValue(40), 1);
    EXPECT_EQ(s.AddValue(40), 0);
    EXPECT_EQ(s.AddRange(26, 29), 1);  // fills the gap: inserted, then merged on both sides
    EXPECT_EQ(Text(s), "1-35,40");
    EXPECT_EQ(s.AddRange(-5, 50), 3);
    EXPECT_EQ(Text(s), "-5-50");
    EXPECT_TRUE(s.IsValid());
    EXPECT_EQ(s.GetCount(), 56);
    GRangeSet extremes;
    extremes.AddRange(INT32_MAX - 1, INT32_MAX);
    extremes.AddValue(INT32_MIN);
    EXPECT_TRUE(extremes.IsValid());
    EXPECT_EQ(extremes.GetRangeCount(), 2);
    GRangeSet run;
    EXPECT_EQ(run.AddRun(10, -3), 1);
    EXPECT_EQ(Text(run), "8-10");
    GRangeSet all;
    all.SetAll();
    EXPECT_EQ(all.AddValue(3), 0);
    EXPECT_TRUE(all.Contains(-7));
}

TEST(RangeSet, ParseCases)
{
    struct Case {
        const char* text;
        int32_t result;
        const char* ranges;  // ToText with offset 0
    } cases[] = {
        {"1-3,5,9-", 0, "1-3,5,9-"},
        {"-", 0, "-"},
        {"-5", 0, "-5"},
        {"-5--2", 0, "-5--2"},
        {"--3", 0, "--3"},
        {"7-3", 0, "3-7"},
        {"1, 2", 0, "1-2"},
        {"1,", 2, "1"},
        {"1;2", 1, ""},
        {"", 2, ""},
        {"1-2-3", 2, "1-2"},
        {"99999999999", 0, "2147483647"},
    };
    for (const Case& c : cases) {
        GRangeSet s;
        EXPECT_EQ(s.Parse(GBuffer(c.text)), c.result) << c.text;
        EXPECT_EQ(Text(s), c.ranges) << c.text;
    }
    GRangeSet up;
    up.AddRange(GRangeSet::kOpenLow, 5);
    EXPECT_EQ(Text(up), "-5");
    GRangeSet back(Text(up).c_str());
    EXPECT_EQ(back.GetRangeCount(), 1);
    EXPECT_TRUE(back.Contains(-5));
    EXPECT_FALSE(back.Contains(0));
    EXPECT_EQ(Text(GRangeSet("0-2,4,8-"), 1), "1-3,5,9-");
}

TEST(RangeSet, Queries)
{
    GRangeSet s("1-3,8-9");
    EXPECT_EQ(s.Next(5), 8);
    EXPECT_EQ(s.Next(9), 9);
    EXPECT_EQ(s.Previous(8), 3);
    EXPECT_EQ(s.Previous(1), 1);
    int32_t lo, hi;
    GRangeSet().GetBounds(lo, hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, -1);
    s.GetBounds(lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 9);
    GString out;
    s.ToTextLimited(out, 1, GString("-"), 0, GString(","), GString("-"));
    EXPECT_EQ(out.ToUTF8(), "1-9");
    EXPECT_EQ(s.ContainsRange(1, 3), 1);
    EXPECT_EQ(s.ContainsRange(2, 3), 0);
    EXPECT_EQ(s.ContainsRange(3, 8), 2);
    int32_t index;
    EXPECT_FALSE(s.FindRange(5, index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(s.CompareWith(GRangeSet("1-3,8-9")), 1);
    EXPECT_EQ(s.CompareWith(GRangeSet("0-10")), 0);
    EXPECT_EQ(s.CompareWith(GRangeSet("1-3")), 2);
    // Against the set of every integer: every range lies inside it, none equals one of its
    // ranges; only another such set is equal to it, not the empty set.
    GRangeSet all, empty;
    all.SetAll();
    EXPECT_EQ(s.CompareWith(all), 0);
    EXPECT_EQ(empty.CompareWith(all), 0);
    EXPECT_EQ(all.CompareWith(all), 1);
    EXPECT_EQ(empty.CompareWith(empty), 1);
    EXPECT_EQ(empty.CompareWith(s), 0);
    EXPECT_EQ(Text(s.Intersect(GRangeSet("2-8,9"))), "2-3,8-9");
    EXPECT_EQ(Text(GRangeSet("0-10").Intersect(GRangeSet("1,3,5-6"))), "1,3,5-6");
}
