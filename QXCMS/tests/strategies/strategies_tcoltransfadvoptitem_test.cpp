// Advanced items of a strategy: method resolution per kind, conversion tables of special
// books, value columns and predicates.
#include "tcoltransf.h"
#include "tidb_base.h"

#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

namespace {

// Builds advanced items straight from constructor arguments and checks which method, conversion
// table, values and text line they end up with. An item's method is given either as a global
// number, shared by the three kinds, or as a position in the list of its own kind; a special book
// puts its conversion tables ahead of that list. Most checks pass a null library because method
// resolution and formatting need no ink database, while the value test opens a tree and compares
// with TInk_GetValue. Where Change or RemoveValueColumn alters an item, the later checks depend on
// the state left by the earlier ones.
AdvOptItem make(int32_t global, int32_t kind, const double *values = nullptr, int32_t count = 0)
{
    // The first true marks the number as a global one; with false in that place the same argument
    // is a position in the kind's list. The false before it makes the book an ordinary one, so no
    // conversion tables precede the methods.
    return AdvOptItem(nullptr, "ink", "book", global, nullptr, false, "", 0, nullptr, true, values, count, kind, "",
                      nullptr);
}

TEST(StrategyAdvItem, GlobalNumbersResolvePerKind)
{
    // One global number lands at different positions: 4 is Custom Values at position 3 in kind 1
    // but at 4 in kind 3. Number 3 is not among the methods of kind 2, so the item falls back to
    // Custom Values at 2 when values came with it, and to Best Match at 0 when none did.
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
    // Global number 2 stands for a conversion table, and the table name then picks which one: t1
    // is the second of three, hence position 1. The nine names are the three tables followed by
    // the six methods of kind 1.
    AdvOptItem item(nullptr, "ink", "wqz1000c", 2, nullptr, true, "t1", 3, &tables, true, nullptr, 0, 1, "", nullptr);
    EXPECT_EQ(item.GetMethodPosition(), 1);
    EXPECT_STREQ(item.GetConversionTable(), "t1");
    EXPECT_TRUE(item.UsesConversionTable());
    EXPECT_EQ(item.GetMethodNames().size(), 9u);
    EXPECT_EQ(item.GetGlobalMethod(), 2);

    // The same table list and name have no effect once the special-book flag is false.
    AdvOptItem plain(nullptr, "ink", "other", 2, nullptr, false, "t1", 3, &tables, true, nullptr, 0, 1, "", nullptr);
    EXPECT_STREQ(plain.GetConversionTable(), "");
}

// An item that uses a conversion table gives the ink's values in the table's process, in
// percent; without a count it has one value per ink of that process, and a table of fewer inks
// than value channels fills the channels the ink switch mask leaves on.
TEST(StrategyAdvItem, ConversionTableValuesComeFromTheTablesProcess)
{
    qxtest::CmsTree tree;
    auto spot = tree.ink("TCS", "TCS05");
    ASSERT_TRUE(spot);
    double device[64] = {};
    int32_t inks = 0;
    // The reference values count down from 1.0 for no ink, whereas the item reports percent of
    // ink, so the comparisons use (1 - value) x 100: 0.25 would become 75.
    ASSERT_EQ(TInk_GetValue(spot.get(), "Press CMYK", device, &inks, 3, nullptr, 0, 0, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(inks, 4);

    const std::vector<std::string> tables = {"Press CMYK", "TCS Inks"};
    // The table name is null here, so position 0 alone selects the first table. The value count is
    // passed as 0 and comes back as 4, the number of inks in that process.
    AdvOptItem press(tree.lib(), "TCS05", "TCS", 0, nullptr, true, nullptr, 2, &tables, false, nullptr, 0, 1, "",
                     nullptr);
    ASSERT_TRUE(press.UsesConversionTable());
    EXPECT_EQ(press.GetValueCount(), 4);
    // Filled with -1, which is no valid percentage, so a channel that GetValues leaves unwritten
    // fails the comparison.
    double out[6] = {-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(press.GetValues(out), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], (1.0 - device[i]) * 100.0, 1e-9) << i;
    // Guards against an empty comparison: if the reference held no ink at all, an output of plain
    // zeros would match it. At least one channel must exceed 1 percent.
    bool some_ink = false;
    for (int i = 0; i < 4; ++i)
        some_ink = some_ink || out[i] > 1;
    EXPECT_TRUE(some_ink);

    // Three values into four channels, the second switched off.
    double three[64] = {};
    ASSERT_EQ(TInk_GetValue(spot.get(), "TCS Inks", three, &inks, 3, nullptr, 0, 0, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(inks, 3);
    // Position 1 selects the second table, with three inks, while the item has four value
    // channels. The mask switches the second channel off, so the table's values go in order to
    // channels 0, 2 and 3, and channel 1 gets 0.
    AdvOptItem masked(tree.lib(), "TCS05", "TCS", 1, nullptr, true, nullptr, 2, &tables, false, nullptr, 4, 1, "+-++",
                      nullptr);
    ASSERT_STREQ(masked.GetConversionTable(), "TCS Inks");
    ASSERT_EQ(masked.GetValues(out), 0);
    EXPECT_NEAR(out[0], (1.0 - three[0]) * 100.0, 1e-9);
    EXPECT_EQ(out[1], 0);
    EXPECT_NEAR(out[2], (1.0 - three[1]) * 100.0, 1e-9);
    EXPECT_NEAR(out[3], (1.0 - three[2]) * 100.0, 1e-9);

    // An ink the ink database does not hold has no values.
    AdvOptItem unknown(tree.lib(), "no such ink", "TCS", 0, nullptr, true, nullptr, 2, &tables, false, nullptr, 0, 1,
                       "", nullptr);
    EXPECT_EQ(unknown.GetValues(out), -1);
    EXPECT_EQ(out[0], 0);
}

TEST(StrategyAdvItem, ValueColumns)
{
    const double v[4] = {10, 20, 30, 40};
    AdvOptItem item = make(4, 1, v, 4);
    // Raising the count keeps the four stored values and fills the new columns with zeros.
    item.SetValueCount(6);
    double out[6];
    ASSERT_EQ(item.GetValues(out), 0);
    EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{10, 20, 30, 40, 0, 0}));
    // Removing a column moves the later ones left and lowers the count: 20 goes, 30 and 40 step
    // down, and five columns remain. The next check therefore reads five entries of the output,
    // not six. An index past the last column is refused.
    ASSERT_EQ(item.RemoveValueColumn(1), 0);
    ASSERT_EQ(item.GetValues(out), 0);
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{10, 30, 40, 0, 0}));
    EXPECT_EQ(item.RemoveValueColumn(9), -1);
}

TEST(StrategyAdvItem, RecalculationModes)
{
    // The numbers are combined with each kind even where the kind lacks the method, such as 3 in
    // kind 2, so items that fell back to another method are covered too. Mode 0 recalculates none
    // of them and mode 3 all of them; modes 1 and 2 depend on the method.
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

namespace {

// The text must not be longer than the width: the subtraction is unsigned and would wrap to a huge
// count. That is why the cut 40-letter name below is written out rather than padded.
std::string pad(const std::string &text, size_t width) { return text + std::string(width - text.size(), ' '); }

} // namespace

TEST(StrategyAdvItem, MethodCountTableDataAndTheFallbackMessage)
{
    const std::vector<std::string> tables = {"t0", "t1"}, data = {"d0", "d1"};
    AdvOptItem item(nullptr, "ink", "wqz1000c", 2, nullptr, true, "t1", 2, &tables, true, nullptr, 0, 2, "", nullptr,
                    &data);
    // Two tables plus the four methods of kind 2.
    EXPECT_EQ(item.GetMethodCount(), 2 + 4);
    EXPECT_EQ(item.GetMethodCount(), int32_t(item.GetMethodNames().size()));
    // Compares addresses: the item hands back the caller's own vector, so that vector has to
    // outlive the item's use of it.
    EXPECT_EQ(item.GetTableData(), &data);
    EXPECT_STREQ(item.GetConversionTable(), "t1");
    // Null names keep the stored ink and book, as the message at the end of this test shows. The
    // number is a position here, not a global number: 3 gives the last of kind 2's four methods.
    // Passing no tables also drops the table data.
    item.Change(nullptr, nullptr, 3, nullptr, false, 0, nullptr, nullptr, 0, "", nullptr);
    EXPECT_EQ(item.GetMethodCount(), 4);
    EXPECT_EQ(item.GetTableData(), nullptr);
    EXPECT_STREQ(item.GetMethodName(), "Keep in output") << "the last position";
    item.Change(nullptr, nullptr, 4, nullptr, false, 0, nullptr, nullptr, 0, "", nullptr);
    EXPECT_STREQ(item.GetMethodName(), "Best Match") << "a position past the list leaves the first";

    // A stored method the kind does not offer is reported and the kind's first method taken;
    // with values the custom values are taken instead.
    for (bool with_values : {false, true}) {
        // Declared before the item because the constructor itself reports the problem, and inside
        // the loop so that each pass has to produce its own message.
        qxtest::ErrorCapture errors;
        const double v[2] = {10, 20};
        AdvOptItem odd(nullptr, "Spot 7", "My Book", 9, nullptr, false, "", 0, nullptr, true, with_values ? v : nullptr,
                       with_values ? 2 : 0, 2, "", nullptr);
        EXPECT_TRUE(errors.saw("Conversion setting for ink Spot 7 (inkbook: My Book) could not be loaded (not yet "
                               "supported?) - using Default settings"));
        EXPECT_STREQ(odd.GetMethodName(), with_values ? "Custom Values" : "Best Match");
    }
    qxtest::ErrorCapture errors;
    item.Change(nullptr, nullptr, -1, "No Such Method", false, 0, nullptr, nullptr, 0, "", nullptr);
    EXPECT_TRUE(errors.saw("Conversion setting for ink ink (inkbook: wqz1000c) could not be loaded"));
}

TEST(StrategyAdvItem, DescribeWritesFixedColumns)
{
    const double v[2] = {10, 20.25};
    AdvOptItem custom = make(4, 1, v, 2); // "Custom Values" keeps its values
    ASSERT_STREQ(custom.GetMethodName(), "Custom Values");
    char line[200];
    EXPECT_EQ(custom.Describe(nullptr, 200), -1);
    EXPECT_EQ(custom.Describe(line, 89), -1);
    // The names take 3 x 30 places and each value 10 more, so two values need 90 + 20 = 110 and a
    // size of 109 is refused.
    EXPECT_EQ(custom.Describe(line, 109), -1) << "two values need 110 places";
    ASSERT_EQ(custom.Describe(line, 200), 0);
    EXPECT_EQ(std::string(line),
              pad("ink", 30) + pad("book", 30) + pad("Custom Values", 30) + pad(" 10.0", 10) + pad(" 20.2", 10));

    // Without values a 90-place buffer holds the three names; the zero ends the line in it.
    AdvOptItem plain = make(3, 1);
    // One place more than the size passed on, holding a marker that shows a write past the end.
    // The terminator takes place 90, so the method column keeps 29 characters instead of 30.
    char exact[91];
    exact[90] = 'x';
    ASSERT_EQ(plain.Describe(exact, 90), 0);
    EXPECT_EQ(exact[90], 'x');
    EXPECT_EQ(std::string(exact), pad("ink", 30) + pad("book", 30) + pad("Destination Profile", 29));

    // The measured Lab follows in three columns; long names are cut to 30 places.
    const double lab[3] = {52.5, -3.25, 101};
    const std::string long_ink(40, 'i');
    AdvOptItem measured(nullptr, long_ink.c_str(), "book", 3, nullptr, false, "", 0, nullptr, true, nullptr, 0, 1, "",
                        lab);
    // Three Lab columns raise the need to 90 + 30 = 120 places.
    EXPECT_EQ(measured.Describe(line, 119), -1);
    ASSERT_EQ(measured.Describe(line, 200), 0);
    EXPECT_EQ(std::string(line), std::string(30, 'i') + pad("book", 30) + pad("Destination Profile", 30) +
                                     pad(" 52.5", 10) + pad(" -3.2", 10) + pad("101.0", 10));
}

TEST(StrategyAdvItem, MethodPredicatesFollowTheMethodName)
{
    // Every method of the three kinds, by position, against each predicate.
    struct Row {
        int32_t kind, position;
        const char *method;
        // The columns follow the order of the checks in the loop. A stabilized build also counts
        // as best match or stabilized, so its row sets both. The last column is true for Custom
        // Values, the refined values and the rows of kinds 2 and 3.
        bool output, custom, bestOrStab, stab, refined, smallest, keep, own;
    } rows[] = {
        {1, 0, "Destination Profile", false, false, false, false, false, false, false, false},
        {1, 1, "Keep in output", false, false, false, false, false, false, true, false},
        {1, 2, "Do not Proof", false, false, false, false, false, false, false, false},
        {1, 3, "Custom Values", false, true, false, false, false, false, false, true},
        {1, 4, "Smallest CIELAB Delta E", false, false, false, false, false, true, false, false},
        {1, 5, "Refined Destination Profile Values", false, false, false, false, true, false, false, true},
        {2, 0, "Best Match", false, false, true, false, false, false, false, true},
        {2, 1, "Stabilized Color Build", false, false, true, true, false, false, false, true},
        {3, 0, "Output Profile", true, false, false, false, false, false, false, true},
    };
    for (const Row &r : rows) {
        // The false before the values makes the number a position, which is why position 0 gives a
        // different method in each kind.
        AdvOptItem item(nullptr, "ink", "book", r.position, nullptr, false, "", 0, nullptr, false, nullptr, 0, r.kind,
                        "", nullptr);
        ASSERT_STREQ(item.GetMethodName(), r.method);
        EXPECT_EQ(item.IsOutputProfile(), r.output) << r.method;
        EXPECT_EQ(item.IsCustomValues(), r.custom) << r.method;
        EXPECT_EQ(item.IsBestMatchOrStabilized(), r.bestOrStab) << r.method;
        EXPECT_EQ(item.IsStabilizedColorBuild(), r.stab) << r.method;
        EXPECT_EQ(item.IsRefinedDestinationProfileValues(), r.refined) << r.method;
        EXPECT_EQ(item.IsSmallestDeltaE(), r.smallest) << r.method;
        EXPECT_EQ(item.IsKeepInOutput(), r.keep) << r.method;
        EXPECT_EQ(item.HasOwnValues(), r.own) << r.method;
        EXPECT_FALSE(item.UsesConversionTable()) << r.method;
    }
    // A conversion table of a special book is used only at a table position.
    const std::vector<std::string> tables = {"t0"};
    AdvOptItem table(nullptr, "ink", "wqz1000c", 0, nullptr, true, "", 1, &tables, false, nullptr, 0, 1, "", nullptr);
    EXPECT_TRUE(table.UsesConversionTable());
    EXPECT_EQ(table.GetGlobalMethod(), 2);
    // With one table in front, position 1 is the first regular method of kind 1. Its global number
    // stays 3, since global numbers do not shift with the count of tables.
    AdvOptItem after(nullptr, "ink", "wqz1000c", 1, nullptr, true, "", 1, &tables, false, nullptr, 0, 1, "", nullptr);
    EXPECT_FALSE(after.UsesConversionTable());
    EXPECT_STREQ(after.GetMethodName(), "Destination Profile");
    EXPECT_EQ(after.GetGlobalMethod(), 3);
}
