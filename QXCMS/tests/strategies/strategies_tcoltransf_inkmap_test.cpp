// Ink mappings, ink-book mappings and ink modifications of a strategy.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the three ways a strategy can change an ink before conversion: single-ink mappings,
// whole-book mappings and stored modifications. The mapping tests add entries and read the result
// through map, which wraps MapInk; the modification tests store curves and check by count, opacity
// or returned pointer what became of them. The fixture holds one library tree and one strategy
// built on it, and GoogleTest makes a new fixture per test, so entries do not carry over.
class StrategyInkMapTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the tree has to stand before the
    // strategy, whose initialiser calls tree.lib().
    qxtest::CmsTree tree;
    ColTransfProof strategy{tree.lib()};
    std::pair<std::string, std::string> map(const std::string &book, const std::string &ink, int32_t expected = 0)
    {
        std::string b, i;
        EXPECT_EQ(strategy.MapInk(book, ink, &b, &i), expected);
        return {b, i};
    }
};

TEST_F(StrategyInkMapTest, WithoutMappingsInksPassUnchanged)
{
    EXPECT_EQ(map("Nowhere", "Nothing"), std::make_pair(std::string("Nowhere"), std::string("Nothing")));
    qxtest::ErrorCapture errors;
    // An ink without a name is refused, and the book is not handed through either: both results
    // are empty.
    EXPECT_EQ(map("Book", "", -1), std::make_pair(std::string(), std::string()));
}

TEST_F(StrategyInkMapTest, InkMappingsComeFirstAndTheFirstWins)
{
    ASSERT_EQ(strategy.AddInkMapping("Old", "Red", "TCS", "TCS01"), 0);
    // Differing from the first entry only in case, this one is still added behind it rather than
    // refused or merged, as the removal below brings to light.
    ASSERT_EQ(strategy.AddInkMapping("old", "RED", "TCS", "TCS02"), 0);
    ASSERT_EQ(strategy.AddInkBookMapping("Old", "TCS", "", "", "", ""), 0);
    EXPECT_EQ(map("OLD", "red"), std::make_pair(std::string("TCS"), std::string("TCS01")));
    EXPECT_TRUE(strategy.HasInkMapping());
    qxtest::ErrorCapture errors;
    EXPECT_EQ(strategy.AddInkMapping("Old", "", "TCS", "TCS01"), -1);
    EXPECT_EQ(strategy.AddInkBookMapping("Old", "", "", "", "", ""), -1);
    // Two entries exist, so index 5 is out of range. Removing index 0 then moves the TCS02 entry
    // to the front.
    EXPECT_EQ(strategy.RemoveInkMapping(5), -1);
    EXPECT_EQ(strategy.RemoveInkMapping(0), 0);
    EXPECT_EQ(map("Old", "Red"), std::make_pair(std::string("TCS"), std::string("TCS02")));
}

TEST_F(StrategyInkMapTest, BookMappingsFindTheDatabaseSpellingAndRewriteNames)
{
    ASSERT_EQ(strategy.AddInkBookMapping("Legacy", "TCS", "", "", "", ""), 0);
    EXPECT_EQ(map("legacy", "tcs01"), std::make_pair(std::string("TCS"), std::string("TCS01")));
    // The rule swaps a leading part and a trailing part: "X02-old" loses "X" for "TCS" and "-old"
    // for nothing, giving "TCS02".
    ASSERT_EQ(strategy.AddInkBookMapping("Other", "TCS", "X", "TCS", "-old", ""), 0);
    EXPECT_EQ(map("Other", "X02-old"), std::make_pair(std::string("TCS"), std::string("TCS02")));
    // No ink of that name in the destination: unchanged.
    EXPECT_EQ(map("Other", "Y02"), std::make_pair(std::string("Other"), std::string("Y02")));
    std::string s, d;
    EXPECT_EQ(strategy.GetInkBookMapping(-1, &s, &d, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(s, "");
    std::string pf;
    // Index 1 is the second mapping added. Null may be passed for the parts a caller does not
    // want.
    EXPECT_EQ(strategy.GetInkBookMapping(1, &s, &d, &pf, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pf, "X");
}

TEST_F(StrategyInkMapTest, BookMappingsLookUpARewrittenNameWithoutStandardParts)
{
    // The full name "<prefix> 01 C" of a colour-standards book loses both its parts by the
    // rule and becomes "TCS01": a name the book's short-name rule copies as it is (no prefix
    // word left), which the destination book holds.
    const std::string prefix = std::string(kColourStandardsPrefix) + " ";
    ASSERT_EQ(strategy.AddInkBookMapping("wqz1000c", "TCS", prefix, "TCS", " C", ""), 0);
    EXPECT_EQ(map("wqz1000c", "01"), std::make_pair(std::string("TCS"), std::string("TCS01")));
    // A rewritten name the destination lacks leaves the ink as it was.
    EXPECT_EQ(map("wqz1000c", "77"), std::make_pair(std::string("wqz1000c"), std::string("77")));
}

TEST_F(StrategyInkMapTest, OneModificationPerInk)
{
    const double pct[2] = {50, 100}, r[2] = {0.1, 0.2};
    const double *const rows[3] = {r, r, r};
    // The names differ only in case and the opacities differ, so the value read back tells which
    // of the two was kept.
    TInkModification first("TCS", "TCS01", 2, pct, rows, -1), second("tcs", "tcs01", 2, pct, rows, 0.5);
    ASSERT_EQ(strategy.SetInkModification(&first), 0);
    ASSERT_EQ(strategy.SetInkModification(&second), 0);
    ASSERT_EQ(strategy.GetNumberOfInkModifications(), 1);
    EXPECT_DOUBLE_EQ(strategy.GetInkModification(0)->GetOpacity(), 0.5);
    qxtest::ErrorCapture errors;
    EXPECT_EQ(strategy.SetInkModification(nullptr), -1);
    // Removing an ink that has no modification succeeds and changes nothing, while an empty ink
    // name is an error.
    EXPECT_EQ(strategy.RemoveInkModification("TCS", "nothing"), 0);
    EXPECT_EQ(strategy.GetNumberOfInkModifications(), 1);
    EXPECT_EQ(strategy.RemoveInkModification("TCS", ""), -1);
    EXPECT_EQ(strategy.RemoveInkModification("Tcs", "Tcs01"), 0);
    EXPECT_EQ(strategy.GetNumberOfInkModifications(), 0);
    EXPECT_EQ(strategy.GetInkModification(0), nullptr);
}

TEST_F(StrategyInkMapTest, ModificationsApplyOnlyToTheirInk)
{
    const double pct[2] = {50, 100}, r[2] = {0.1, 0.2};
    const double *const rows[3] = {r, r, r};
    TInkModification m("TCS", "TCS01", 2, pct, rows, 0.5);
    ASSERT_EQ(strategy.SetInkModification(&m), 0);
    // An ink without a name or book (nothing stored behind it) is never modified: it comes back
    // as given.
    TInk empty(static_cast<TInkRep *>(nullptr));
    EXPECT_EQ(strategy.ApplyInkModification(&empty), &empty);
    EXPECT_EQ(strategy.ApplyInkModification(nullptr), nullptr);
    TIdb *idb = dynamic_cast<TIdb *>(tree.lib()->GetIdb());
    ASSERT_NE(idb, nullptr);
    std::unique_ptr<TInk> other(idb->GetInk("TCS", "TCS02"));
    ASSERT_NE(other, nullptr);
    // TCS02 shares the book with the modified TCS01, so the book alone does not make a match.
    // Getting the same pointer back shows that no new ink was made.
    EXPECT_EQ(strategy.ApplyInkModification(other.get()), other.get());
}

} // namespace
