// Advanced items of a strategy: method resolution per kind, conversion tables of special
// books, value columns and predicates.
#include "tcoltransf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

AdvOptItem make(int32_t global, int32_t kind, const double *values = nullptr, int32_t count = 0)
{
    return AdvOptItem(nullptr, "ink", "book", global, nullptr, false, "", 0, nullptr, true, values, count, kind, "",
                      nullptr);
}

TEST(StrategyAdvItem, GlobalNumbersResolvePerKind)
{
    struct Case {
        int32_t global, kind;
        bool values;
        const char *method;
        int32_t position;
    } cases[] = {
        {4, 1, false, "Custom Values", 3}, {4, 3, false, "Custom Values", 4},        {3, 2, true, "Custom Values", 2},
        {3, 2, false, "Best Match", 0},    {14, 1, false, "Destination Profile", 0}, {6, 3, false, "Keep in output", 2},
    };
    const double v[2] = {10, 20};
    for (const Case &c : cases) {
        AdvOptItem item = make(c.global, c.kind, c.values ? v : nullptr, c.values ? 2 : 0);
        EXPECT_STREQ(item.GetMethodName(), c.method) << c.global << " " << c.kind;
        EXPECT_EQ(item.GetMethodPosition(), c.position) << c.global << " " << c.kind;
    }
}

TEST(StrategyAdvItem, SpecialBookTablesComeFirst)
{
    const std::vector<std::string> tables = {"t0", "t1", "t2"};
    AdvOptItem item(nullptr, "ink", "wqz1000c", 2, nullptr, true, "t1", 3, &tables, true, nullptr, 0, 1, "", nullptr);
    EXPECT_EQ(item.GetMethodPosition(), 1);
    EXPECT_STREQ(item.GetConversionTable(), "t1");
    EXPECT_TRUE(item.UsesConversionTable());
    EXPECT_EQ(item.GetMethodNames().size(), 9u);
    EXPECT_EQ(item.GetGlobalMethod(), 2);

    AdvOptItem plain(nullptr, "ink", "other", 2, nullptr, false, "t1", 3, &tables, true, nullptr, 0, 1, "", nullptr);
    EXPECT_STREQ(plain.GetConversionTable(), "");
}

TEST(StrategyAdvItem, ValueColumns)
{
    const double v[4] = {10, 20, 30, 40};
    AdvOptItem item = make(4, 1, v, 4);
    item.SetValueCount(6);
    double out[6];
    ASSERT_EQ(item.GetValues(out), 0);
    EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{10, 20, 30, 40, 0, 0}));
    ASSERT_EQ(item.RemoveValueColumn(1), 0);
    ASSERT_EQ(item.GetValues(out), 0);
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{10, 30, 40, 0, 0}));
    EXPECT_EQ(item.RemoveValueColumn(9), -1);
}

TEST(StrategyAdvItem, RecalculationModes)
{
    for (int32_t global : {3, 4, 6, 8, 9, 10})
        for (int32_t kind : {1, 2, 3}) {
            AdvOptItem item = make(global, kind);
            EXPECT_FALSE(item.IsRecalculated(0));
            EXPECT_TRUE(item.IsRecalculated(3));
        }
    EXPECT_TRUE(make(13, 3).IsRecalculated(1));
    EXPECT_FALSE(make(4, 1).IsRecalculated(1));
    EXPECT_TRUE(make(4, 1).IsRecalculated(2));
}

} // namespace
