// The advanced item list of a strategy, custom-values columns of extra output inks and the
// output inks, on the multi-ink strategy of the test tree (three destination inks, one extra
// output ink with a column).
#include "qxcms_test_util.h"

#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tlibrary.h"

#include <cmath>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class StrategyAdvItemListTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    ColTransf *t = nullptr;
    void SetUp() override
    {
        t = tree.lib()->GetColTransfFac()->GetColTransf("Multi ink output", false);
        ASSERT_NE(t, nullptr);
    }
    void TearDown() override { tree.lib()->GetColTransfFac()->ReleaseColTransf(t); }
    std::vector<double> values(int32_t index)
    {
        std::vector<double> v(size_t(t->ValueChannelCount()), -1);
        EXPECT_EQ(t->AdvItemValues(index, v.data()), 0);
        return v;
    }
};

TEST_F(StrategyAdvItemListTest, AddFindChangeMoveRemove)
{
    ASSERT_EQ(t->ValueChannelCount(), 4);
    const double device[4] = {1.0, 0.5, 0.0, 1.0};
    ASSERT_EQ(t->AdvItemAdd(-1, "tcs01", "TCS", 4, 4, device, nullptr), 0) << t->message;
    const int32_t at = t->AdvItemFind("TCS01", "tcs");
    ASSERT_GE(at, 0);
    EXPECT_EQ(values(at), (std::vector<double>{0, 50, 100, 0}));
    EXPECT_EQ(t->AdvItemGetMethod(at), 4);
    EXPECT_EQ(t->AdvItemAdd(-1, "TCS01", "TCS", 4, 0, nullptr, nullptr), -1);
    EXPECT_EQ(t->message, "Ink already in list");
    EXPECT_EQ(t->AdvItemAdd(99, "TCS02", "TCS", 4, 0, nullptr, nullptr), -1);
    // Device values above no ink (percentages given by mistake) or NaN are refused and add nothing.
    for (const double bad : {10.0, 1.5, std::nan("")}) {
        const double wrong[4] = {1.0, bad, 0.0, 1.0};
        EXPECT_EQ(t->AdvItemAdd(-1, "TCS02", "TCS", 4, 4, wrong, nullptr), -1);
        EXPECT_EQ(t->AdvItemFind("TCS02", "TCS"), -1);
    }

    const double percent[4] = {10, 20, 30, 40};
    ASSERT_EQ(t->AdvItemChange(at, nullptr, nullptr, t->AdvItemFindMethod(at, 4), 4, percent, nullptr), 0);
    EXPECT_EQ(values(at), (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(t->AdvItemChange(42, nullptr, nullptr, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(t->message, "ColTransf::AdvItemChange - Invalid item index");

    // "Keep in output" brings its ink into the extra output inks and takes it out again.
    ASSERT_EQ(t->AdvItemAdd(0, "TCS05", "TCS", 6, 0, nullptr, nullptr), 0) << t->message;
    EXPECT_EQ(t->GetNumberOfExtraOutputInks(), 2);
    EXPECT_EQ(t->GetNumberOfOutputInks(), 5);
    std::vector<std::string> books, inks;
    ASSERT_EQ(t->GetNamesOfOutputInk(&books, &inks), 0);
    EXPECT_EQ(inks, (std::vector<std::string>{"TCS09", "TCS10", "TCS12", "TCS04", "TCS05"}));
    EXPECT_EQ(t->AdvItemMove(0, 9), -1);
    EXPECT_EQ(t->message, "Invalid index");
    ASSERT_EQ(t->AdvItemMove(0, t->GetNumberOfAdvItems() - 1), 0);
    EXPECT_STREQ(t->advItems.back()->GetInkName(), "TCS05");
    ASSERT_EQ(t->AdvItemRemove(t->GetNumberOfAdvItems() - 1), 0);
    EXPECT_EQ(t->GetNumberOfExtraOutputInks(), 1);
    EXPECT_EQ(t->AdvItemRemove(77), 0);
}

TEST_F(StrategyAdvItemListTest, AnExtraOutputInkTheDatabaseLacksIsReportedAndStillNamed)
{
    const int32_t before = t->GetNumberOfExtraOutputInks();
    ASSERT_EQ(t->AddExtraOutputInk("TCS", "Gone ink", -1, false), 0);
    qxtest::ErrorCapture cap;
    std::vector<std::string> books, inks;
    ASSERT_EQ(t->GetNamesOfOutputInk(&books, &inks), 0);
    ASSERT_FALSE(inks.empty());
    EXPECT_EQ(inks.back(), "Gone ink");
    EXPECT_EQ(books.back(), "TCS");
    EXPECT_TRUE(cap.saw("ColTransf::GetNamesOfOutputInk : Unable to load extra output ink " + std::to_string(before) +
                        " TCS Gone ink in strategy " + t->GetName()));
    // The inks the database has are not reported.
    cap.take();
    ASSERT_EQ(t->RemoveExtraOutputInk("TCS", "Gone ink"), 0);
    ASSERT_EQ(t->GetNamesOfOutputInk(&books, &inks), 0);
    EXPECT_TRUE(cap.take().empty());
}

TEST_F(StrategyAdvItemListTest, ValueColumnsOfExtraOutputInks)
{
    const double percent[4] = {10, 20, 30, 40};
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS01", "TCS", 4, 0, nullptr, nullptr), 0);
    const int32_t at = t->AdvItemFind("TCS01", "TCS");
    ASSERT_EQ(t->AdvItemChange(at, nullptr, nullptr, t->AdvItemFindMethod(at, 4), 4, percent, nullptr), 0);
    int32_t columns[4] = {-1, -1, -1, -1};
    EXPECT_EQ(t->GetExtraOutputInkValueColumns(columns), 1);
    EXPECT_EQ(columns[0], 0);
    ASSERT_EQ(t->DisableExtraOutputInkValues(0), 0);
    EXPECT_EQ(t->GetNumberOfExtraOutputInksWithValues(), 0);
    EXPECT_EQ(t->advItems[size_t(at)]->GetValueCount(), 3);
    EXPECT_EQ(t->EnableExtraOutputInkValues(0), 3);
    EXPECT_EQ(t->advItems[size_t(at)]->GetValueCount(), 4);
    EXPECT_EQ(values(at), (std::vector<double>{10, 20, 30, 0}));
    EXPECT_EQ(t->EnableExtraOutputInkValues(5), -1);
}

TEST_F(StrategyAdvItemListTest, OverrulingSubstrate)
{
    std::string book = "x", ink = "y";
    t->GetOverruleSubstrateColor(&book, &ink);
    EXPECT_EQ(book + ink, "");
    EXPECT_EQ(t->SetOverruleSubstrateColor("TCS", ""), 0);
    {
        qxtest::ErrorCapture errors;
        EXPECT_EQ(t->SetOverruleSubstrateColor("TCS", "Nope"), -1);
    }
    ASSERT_EQ(t->SetOverruleSubstrateColor("tcs", "tcs15"), 0);
    t->GetOverruleSubstrateColor(&book, &ink);
    EXPECT_EQ(ink, "TCS15");
    EXPECT_EQ(t->SetOverruleSubstrateColor("TCS", "Nope"), -1);
    t->GetOverruleSubstrateColor(&book, &ink);
    EXPECT_EQ(ink, "TCS15");
    ASSERT_EQ(t->SetOverruleSubstrateColor("TCS", nullptr), 0);
    t->GetOverruleSubstrateColor(&book, &ink);
    EXPECT_EQ(ink, "");

    ASSERT_EQ(t->SetSwitchedOffInks({InkId("TCS12", "TCS")}), 0);
    EXPECT_EQ(t->GetInkSwitchMask(), "++-");
    ASSERT_EQ(t->SwitchOnAllInks(), 0);
    EXPECT_TRUE(t->GetSwitchedOffInks().empty());
}

std::vector<std::pair<int64_t, int64_t>> progress_seen;
void record_progress(int64_t user, int64_t total, int64_t step)
{
    EXPECT_EQ(user, 77);
    progress_seen.emplace_back(total, step);
}

TEST_F(StrategyAdvItemListTest, RecalculationFollowsTheLevels)
{
    const double device[4] = {1.0, 0.5, 0.0, 1.0};
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS01", "TCS", 4, 4, device, nullptr), 0) << t->message;
    const int32_t custom = t->AdvItemFind("TCS01", "TCS");
    const double lab[3] = {50, 10, -20};
    ASSERT_EQ(t->AdvItemChange(custom, nullptr, nullptr, t->AdvItemFindMethod(custom, 4), 4,
                               std::vector<double>{0, 50, 100, 0}.data(), lab),
              0);
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS10", "TCS", 4, 4, device, nullptr), 0) << t->message;
    const int32_t destination_ink = t->AdvItemFind("TCS10", "TCS");

    // Level 1 leaves "Custom Values" alone, measured colour included.
    ASSERT_EQ(t->AdvItemRecalculate(custom, 1), 0);
    EXPECT_EQ(t->AdvItemGetMethod(custom), 4);
    EXPECT_EQ(values(custom), (std::vector<double>{0, 50, 100, 0}));
    double kept[3];
    ASSERT_EQ(t->AdvItemGetMeasuredLab(custom, kept), 0);
    EXPECT_EQ(kept[2], -20);

    // Level 2 gives the strategy's own values of the ink and the kind's method for them.
    std::vector<double> own(size_t(t->ValueChannelCount()), -1);
    ASSERT_NE(t->GetStrategyInkValues(destination_ink, own.data()), nullptr);
    EXPECT_EQ(own, (std::vector<double>{0, 100, 0, 0}));
    ASSERT_EQ(t->AdvItemRecalculate(destination_ink, 2), 0);
    EXPECT_EQ(t->AdvItemGetMethod(destination_ink), 13);
    EXPECT_EQ(values(destination_ink), own);
    ASSERT_NE(t->GetStrategyInkValues(custom, own.data()), nullptr);
    ASSERT_EQ(t->AdvItemRecalculate(custom, 2), 0);
    EXPECT_EQ(values(custom), own);
    EXPECT_NE(t->AdvItemGetMeasuredLab(custom, kept), 0);

    EXPECT_EQ(t->AdvItemRecalculate(-1, 3), -1);
    EXPECT_EQ(t->AdvItemRecalculate(t->GetNumberOfAdvItems(), 3), -1);
    EXPECT_EQ(t->GetStrategyInkValues(99, own.data()), nullptr);
}

TEST_F(StrategyAdvItemListTest, RecalculatingEveryItemReportsProgress)
{
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS05", "TCS", 6, 0, nullptr, nullptr), 0) << t->message;
    ASSERT_EQ(t->GetNumberOfExtraOutputInks(), 2);
    const int32_t n = t->GetNumberOfAdvItems();
    progress_seen.clear();
    EXPECT_EQ(t->AdvItemsRecalculate({0, n}, 3, record_progress, 77), -1);
    EXPECT_TRUE(progress_seen.empty());
    ASSERT_EQ(t->AdvItemsRecalculate({n - 1}, 3, record_progress, 77), 0);
    ASSERT_EQ(progress_seen.size(), 1u);
    EXPECT_EQ(progress_seen[0], std::make_pair(int64_t(n), int64_t(1)));
    // Recalculated, the kept ink takes the strategy's values and leaves the extra outputs.
    EXPECT_NE(t->AdvItemGetMethod(n - 1), 6);
    EXPECT_EQ(t->GetNumberOfExtraOutputInks(), 1);

    progress_seen.clear();
    ASSERT_EQ(t->AdvItemsRecalculateAll(0, record_progress, 77), 0);
    ASSERT_EQ(progress_seen.size(), size_t(n));
    EXPECT_EQ(progress_seen.back(), std::make_pair(int64_t(n), int64_t(n)));
}

TEST_F(StrategyAdvItemListTest, ItemsWithoutValuesTakeTheStrategysValuesOfTheirInk)
{
    // Added without a method: the strategy's values of the ink (a destination ink: its own
    // channel), under the kind's method for them.
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS10", "TCS", 0, 0, nullptr, nullptr), 0) << t->message;
    const int32_t own = t->AdvItemFind("TCS10", "TCS");
    EXPECT_EQ(t->AdvItemGetMethod(own), 13);
    EXPECT_EQ(values(own), (std::vector<double>{0, 100, 0, 0}));
    // Given values are device values (1 no ink), kept as percentages; missing ones are 0.
    const double device[2] = {0.2, 0.5};
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS01", "TCS", 4, 2, device, nullptr), 0) << t->message;
    const int32_t custom = t->AdvItemFind("TCS01", "TCS");
    EXPECT_EQ(values(custom), (std::vector<double>{80, 50, 0, 0}));
    // An ink the ink database does not know starts at zero.
    ASSERT_EQ(t->AdvItemAdd(-1, "Nope", "TCS", 0, 0, nullptr, nullptr), 0) << t->message;
    EXPECT_EQ(values(t->AdvItemFind("Nope", "TCS")), (std::vector<double>(4, 0.0)));

    // Changed to a method that finds its values, without values: calculated; with values:
    // those; to "Custom Values" without values: the item keeps its own.
    const int32_t stabilized = t->AdvItemFindMethod(custom, 12);
    ASSERT_GE(stabilized, 0);
    ASSERT_EQ(t->AdvItemChange(custom, nullptr, nullptr, t->AdvItemFindMethod(custom, 13), 0, nullptr, nullptr), 0);
    std::vector<double> strategy(4, -1);
    ASSERT_NE(t->GetStrategyInkValues(custom, strategy.data()), nullptr);
    EXPECT_EQ(values(custom), strategy);
    EXPECT_EQ(t->AdvItemGetMethod(custom), 13);
    const double percent[4] = {5, 6, 7, 8};
    ASSERT_EQ(t->AdvItemChange(custom, nullptr, nullptr, stabilized, 4, percent, nullptr), 0);
    EXPECT_EQ(t->AdvItemGetMethod(custom), 12);
    EXPECT_EQ(values(custom), (std::vector<double>{5, 6, 7, 8}));
    ASSERT_EQ(t->AdvItemChange(custom, nullptr, nullptr, t->AdvItemFindMethod(custom, 4), 0, nullptr, nullptr), 0);
    EXPECT_EQ(t->AdvItemGetMethod(custom), 4);
    EXPECT_EQ(values(custom), (std::vector<double>{5, 6, 7, 8}));
}

TEST_F(StrategyAdvItemListTest, CustomValuesWithoutValuesKeepTheValuesOfAConversionTable)
{
    // An item on a conversion table has that table's values of its ink; made "Custom Values"
    // without values, it keeps them rather than taking the strategy's values of the ink.
    ASSERT_TRUE(t->GetKind() == 2 || t->GetKind() == 3);
    const int32_t channels = t->ValueChannelCount();
    const std::vector<std::string> tables = {"Press CMYK", "TCS Inks"};
    auto item = std::make_unique<AdvOptItem>(tree.lib(), "TCS05", "TCS", 0, nullptr, true, nullptr, 2, &tables, false,
                                             nullptr, channels, t->GetKind(), "", nullptr);
    ASSERT_TRUE(item->UsesConversionTable());
    std::vector<double> table(size_t(channels), -1);
    ASSERT_EQ(item->GetValues(table.data()), 0);
    t->advItems.push_back(std::move(item));
    const int32_t at = t->GetNumberOfAdvItems() - 1;
    const auto &methods = AdvOptItem::KindMethods(t->GetKind());
    int32_t custom = -1;
    for (size_t k = 0; k < methods.size(); ++k)
        if (std::string(methods[k]) == "Custom Values")
            custom = int32_t(k);
    ASSERT_GE(custom, 0);
    ASSERT_EQ(t->AdvItemChange(at, nullptr, nullptr, custom, 0, nullptr, nullptr), 0) << t->message;
    EXPECT_EQ(t->AdvItemGetMethod(at), 4);
    std::vector<double> strategy(size_t(channels), -1);
    ASSERT_NE(t->GetStrategyInkValues(at, strategy.data()), nullptr);
    ASSERT_NE(table, strategy);
    EXPECT_EQ(values(at), table);
}

TEST(StrategyAdvItemRecalculation, ProofItemsFallBackToTheDestinationProfile)
{
    qxtest::CmsTree tree;
    ColTransfProof t(tree.lib());
    // A proof item added without a method has no values.
    ASSERT_EQ(t.AdvItemAdd(-1, "TCS02", "TCS", 0, 0, nullptr, nullptr), 0) << t.message;
    EXPECT_FALSE(t.advItems[0]->HasValues());
    ASSERT_EQ(t.AdvItemRemove(0), 0);
    const double device[2] = {0.5, 0.5};
    ASSERT_EQ(t.AdvItemAdd(-1, "TCS01", "TCS", 4, 2, device, nullptr), 0) << t.message;
    ASSERT_EQ(t.AdvItemRecalculate(0, 1), 0);
    EXPECT_EQ(t.AdvItemGetMethod(0), 4);
    ASSERT_EQ(t.AdvItemRecalculate(0, 2), 0);
    EXPECT_EQ(t.AdvItemGetMethod(0), 3);
}

} // namespace

TEST_F(StrategyAdvItemListTest, ItemsAreWrittenOneLineEachAndAFailedWriteKeepsTheOldFile)
{
    const double device[4] = {0.9, 0.8, 0.7, 0.6}; // 1 = no ink
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS01", "TCS", 4, 4, device, nullptr), 0) << t->message;
    ASSERT_EQ(t->AdvItemAdd(-1, "TCS02", "TCS", 4, 0, nullptr, nullptr), 0) << t->message;
    const std::string path = tree / "items.txt";
    ASSERT_EQ(t->AdvItemsWrite(path.c_str()), 0);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), t->advItems.size());
    const int32_t at = t->AdvItemFind("TCS01", "TCS");
    ASSERT_GE(at, 0);
    // The ink, the book's display name and the method in 30 columns each, then the values in 10.
    const auto pad = [](std::string text, size_t width) { return text + std::string(width - text.size(), ' '); };
    EXPECT_EQ(lines[size_t(at)], pad("TCS01", 30) + pad("CIE test-colour samples", 30) + pad("Custom Values", 30) +
                                     pad(" 10.0", 10) + pad(" 20.0", 10) + pad(" 30.0", 10) + pad(" 40.0", 10))
        << lines[size_t(at)];

    // No path, or a folder that is not there: -1, and the written file stays as it was.
    EXPECT_EQ(t->AdvItemsWrite(nullptr), -1);
    EXPECT_EQ(t->AdvItemsWrite(""), -1);
    EXPECT_EQ(t->AdvItemsWrite((tree / "no/such/folder/items.txt").c_str()), -1);
    t->advItems.emplace_back(nullptr); // an empty slot is refused before anything is written
    EXPECT_EQ(t->AdvItemsWrite(path.c_str()), -1);
    t->advItems.pop_back();
    std::ifstream again(path);
    size_t count = 0;
    for (std::string line; std::getline(again, line);)
        ++count;
    EXPECT_EQ(count, lines.size());
}
