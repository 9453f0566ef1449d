// Ink keys, ink-combination tables and the small ink-set helpers of the colour-management
// interface.
#include "tidb_inkset.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_set>

namespace {
using Rows = TInkCombinations;

uint32_t reference_hash(const std::string &ink, const std::string &book)
{
    uint32_t h = 5381;
    for (char c : ink + "\\" + book)
        h = h * 31u + static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    return h;
}
} // namespace

TEST(InkKeys, CaseFreeEqualityHashAndOrder)
{
    const TInkKey a("Process", "Cyan"), b("PROCESS", "cyan");
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.GetHash(), b.GetHash());
    EXPECT_EQ(a.GetHash(), reference_hash("cyan", "process"));
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    // The separator counts in the hash; the joined names decide the order.
    const TInkKey c("book", "inkX"), d("Xbook", "ink");
    EXPECT_NE(c.GetHash(), d.GetHash());
    EXPECT_FALSE(c == d);
    const TInkKey e("zz", "ink");
    EXPECT_TRUE(c < e);
    EXPECT_TRUE(d < e);
    // Keys whose joined names agree stay apart in an ordered container.
    EXPECT_NE(c < d, d < c);
    std::map<TInkKey, int> m{{c, 1}, {d, 2}, {a, 3}};
    m[b] = 4;
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m[a], 4);
    std::unordered_set<TInkKey, TInkKeyHash> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(InkKeys, ConstructionAndSetting)
{
    TInkKey empty, nulls(nullptr, nullptr);
    EXPECT_TRUE(empty == nulls);
    EXPECT_EQ(empty.GetHash(), reference_hash("", ""));
    TInkKey k("Book", "Ink");
    EXPECT_EQ(k.Set(nullptr, "Other"), reference_hash("other", "book"));
    EXPECT_EQ(k.GetBookName(), "Book");
    const uint64_t h = k.Set(std::string("B2"), std::string("I2"));
    EXPECT_EQ(h, k.GetHash());
    EXPECT_EQ(h, reference_hash("i2", "b2"));
    EXPECT_EQ(k.GetInkName(), "I2");
    TInkKey copy = k;
    EXPECT_TRUE(copy == k);
}

TEST(InkCombinations, ProcessInksOnly)
{
    const std::vector<int32_t> cmyk = {0, 1, 2, 3};
    EXPECT_EQ(TIDB_InkCombinationsOfTypes(cmyk, false), (Rows{{0, 1, 2, 3}}));
    const Rows ex = {{0, 1, 2, 3}, {0, 1, -1, 2}, {-1, 0, 1, 2}, {0, -1, 1, 2}};
    EXPECT_EQ(TIDB_InkCombinationsExOfTypes(cmyk, false), ex);
    Rows with_flag = ex;
    with_flag.push_back({0, 1, 2, 3});
    EXPECT_EQ(TIDB_InkCombinationsExOfTypes(cmyk, true), with_flag);
}

TEST(InkCombinations, ExtraColoursReplaceProcessInks)
{
    struct Case {
        std::vector<int32_t> types;
        bool flag;
        Rows rows;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 6}, true, {{0, 1, 2, 3, -1}, {0, -1, 1, 3, 2}}},
        {{0, 1, 2, 3, 6}, false, {{0, 1, 2, 3, -1}, {0, -1, 2, 3, 1}}},
        {{0, 1, 2, 3, 5}, true, {{0, 1, 2, 3, -1}, {-1, 0, 1, 3, 2}}},
        {{0, 1, 2, 3, 4, 6, 8},
         false,
         {{0, 1, 2, 3, -1, -1, -1}, {-1, 1, 2, 3, 0, -1, -1}, {0, -1, 2, 3, -1, 1, -1}, {0, 1, -1, 3, -1, -1, 2}}},
        {{0, 1, 2}, true, {}},
        {{0, 1, 2, 3, 0}, true, {}}, // a type that fills no row
    };
    for (const Case &c : cases)
        EXPECT_EQ(TIDB_InkCombinationsOfTypes(c.types, c.flag), c.rows) << c.types.size() << " " << c.flag;
}

TEST(InkCombinations, ExtendedTablesHaveTheirRowCount)
{
    // Green only: six rows without the flag, seven with it (the numbering row).
    const Rows green = TIDB_InkCombinationsExOfTypes({0, 1, 2, 3, 6}, false);
    ASSERT_EQ(green.size(), 6u);
    EXPECT_EQ(green[3], (std::vector<int32_t>{-1, -1, 0, 2, 1}));
    EXPECT_EQ(green[5], (std::vector<int32_t>{0, -1, 1, 2, -2}));
    const Rows flagged = TIDB_InkCombinationsExOfTypes({0, 1, 2, 3, 6}, true);
    ASSERT_EQ(flagged.size(), 7u);
    EXPECT_EQ(flagged.back(), (std::vector<int32_t>{0, 1, 2, 4, 3}));
    // Seven inks with all three extra groups.
    const Rows all = TIDB_InkCombinationsExOfTypes({0, 1, 2, 3, 4, 6, 7}, true);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), (std::vector<int32_t>{0, 2, 4, 6, 3, 5, 1}));
    EXPECT_TRUE(TIDB_InkCombinationsExOfTypes({0, 1}, true).empty());
}

TEST(InkSets, UnknownIdsAndFolding)
{
    EXPECT_EQ(TIDB_GetInkSetSize(999), -1);
    EXPECT_TRUE(TIDB_GetInkSetTypes(999).empty());
    EXPECT_TRUE(TIDB_GetInkCombinations(999, true).empty());
    EXPECT_TRUE(TIDB_GetInkCombinationsEx(999, false).empty());
    const int32_t folds[][2] = {{5, 4}, {8, 7}, {4, 4}, {6, 6}, {0, 0}, {-1, -1}};
    for (const auto &f : folds)
        EXPECT_EQ(TIDB_FoldInkType(f[0]), f[1]);
    EXPECT_EQ(TIDB_GetInkSetId(0, nullptr, nullptr), -1); // no library
}

TEST(InkSets, SettingCombinationRows)
{
    Rows table(2, std::vector<int32_t>(5, -1));
    EXPECT_EQ(TIDB_SetCombination3(table, 1, 4, 0, 3), 0);
    EXPECT_EQ(table[1], (std::vector<int32_t>{1, -1, -1, 2, 0}));
    EXPECT_EQ(TIDB_SetCombination4(table, 0, 0, 1, 2, 4), 0);
    EXPECT_EQ(table[0], (std::vector<int32_t>{0, 1, 2, -1, -2}));
    EXPECT_EQ(TIDB_SetCombination3(table, 2, 0, 1, 2), -1);
    EXPECT_EQ(TIDB_SetCombination4(table, 0, 0, 1, 2, 5), -1);
    EXPECT_EQ(table[0], (std::vector<int32_t>{0, 1, 2, -1, -2}));
}

TEST(InkSets, TextHelpers)
{
    char text[] = " Pro \tcess\n Cyan ";
    EXPECT_STREQ(TIDB_StripSpaces(text), "ProcessCyan");
    EXPECT_EQ(TIDB_StripSpaces(nullptr), nullptr);
    EXPECT_TRUE(TIDB_IsStandardBook("WQZ1000C"));
    EXPECT_TRUE(TIDB_IsStandardBookId("tqmxc"));
    EXPECT_FALSE(TIDB_IsStandardBook("mybook"));
    EXPECT_FALSE(TIDB_IsStandardBook(nullptr));
    struct Case {
        const char *text;
        bool guid;
    };
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},  {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {"0f8fad5bd9cb-469f-a165-70867728950e-", false}, {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950_", false}, {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TIDB_IsGuidName(c.text), c.guid) << (c.text ? c.text : "null");
}
