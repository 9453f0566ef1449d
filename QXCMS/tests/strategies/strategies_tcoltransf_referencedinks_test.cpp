// The walk over the inks a strategy refers to, and the ordered set archives record.
#include "qxcms_test_util.h"

#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"

#include "reuse/reuse_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fills a strategy with one ink per list, walks its references and compares them with a fixed
// order, then checks the duplicate-free set built from the same references. The walk reports
// references as they stand, repeats included, while the set folds names that differ only in case.
// The tests after the fixture pin down the ink identity underneath: the hash, comparison without
// case, renaming and ordering.
class ReferencedInkTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TLibrary *lib() { return tree.lib(); }

    // One entry in every list the walk visits, each naming its own ink.
    void Fill(ColTransf &t)
    {
        t.overruleSubstrateInk = std::make_unique<ColTransfInkInfo>(lib(), "Papers", "white");
        t.inkMappings.push_back({InkId("from 1", "Map"), InkId("to 1", "Map")});
        t.inkMappings.push_back({InkId("from 2", "Map"), InkId("to 2", "Map")});
        const double pct[1] = {100}, r0[1] = {0.1}, r1[1] = {0.2}, r2[1] = {0.3};
        const double *const rows[3] = {r0, r1, r2};
        t.inkModifications.push_back(std::make_unique<TInkModification>("Mod", "modified", 1, pct, rows, 0.0));
        t.dgcs.push_back({InkId("dot gain", "Curves"), "dgc", nullptr});
        t.advItems.push_back(std::make_unique<AdvOptItem>(lib(), "item", "Items", 8, nullptr, false, "", 0, nullptr,
                                                          true, nullptr, 0, 1, "", nullptr));
        t.tuningCurves.push_back({InkId("tuned", "Curves"), "tc", nullptr});
    }

    // Flattens the walk into "book/ink" strings, so one vector comparison checks both content and
    // order. Next() signals the end with a null pointer.
    static std::vector<std::string> Walk(ColTransf *t, bool with_process_inks)
    {
        std::vector<std::string> out;
        ColTransf::ReferencedInkIterator walk(t, with_process_inks);
        for (const InkId *id = walk.Next(); id; id = walk.Next())
            out.push_back(id->book + "/" + id->ink);
        EXPECT_EQ(walk.Next(), nullptr); // the end stays the end
        return out;
    }
};

// Expected order after Fill(): the substrate ink, both mapping sources before both mapping
// targets, then modification, dot gain, option item and tuning curve. Interleaving each source
// with its target would fail the comparison.
const std::vector<std::string> kLists = {"Papers/white", "Map/from 1",      "Map/from 2", "Map/to 1",    "Map/to 2",
                                         "Mod/modified", "Curves/dot gain", "Items/item", "Curves/tuned"};

TEST_F(ReferencedInkTest, WalksTheListsInOrderAndTheProcessInksOnlyWhenAsked)
{
    ColTransfProof t(lib(), "drvxu", "Offset CMYK", "TCS Inks", 1, 0, 3);
    // A strategy holding an error yields an empty walk, so a clean message is a precondition for
    // the comparisons below.
    ASSERT_EQ(t.message, "");
    Fill(t);
    EXPECT_EQ(Walk(&t, false), kLists);

    // The source's four inks come first, then the destination's three, and the lists follow.
    std::vector<std::string> all = {"process/cyan", "process/magenta", "process/yellow", "process/black",
                                    "TCS/TCS09",    "TCS/TCS10",       "TCS/TCS12"};
    all.insert(all.end(), kLists.begin(), kLists.end());
    EXPECT_EQ(Walk(&t, true), all);

    // An empty strategy refers to nothing but its processes.
    ColTransfProof plain(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    EXPECT_TRUE(Walk(&plain, false).empty());
    // Both sides use the same four-ink process, and the walk counts it twice: 4 + 4 = 8.
    EXPECT_EQ(Walk(&plain, true).size(), 8u);
    EXPECT_TRUE(Walk(nullptr, true).empty());
}

TEST_F(ReferencedInkTest, ErrorsEndTheWalkAndUnloadableProcessesAreLeftOut)
{
    ColTransfProof lost(lib(), "drvxu", "Offset CMYK", "not a process", 1, 0, 3);
    Fill(lost);
    // With this destination the source's process inks are missing too; just the nine list entries
    // remain.
    EXPECT_EQ(Walk(&lost, true), kLists);

    // A warning leaves the strategy usable: its inks are still referenced.
    lost.SetMessageText("only a warning", true);
    EXPECT_EQ(Walk(&lost, false), kLists);
    lost.SetMessageText("an error", false);
    EXPECT_TRUE(Walk(&lost, true).empty());
    EXPECT_TRUE(lost.GetReferencedInks(true).empty());
}

TEST_F(ReferencedInkTest, TheReferencedSetHoldsEachNamedInkOnce)
{
    ColTransfProof t(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    Fill(t);
    // Differs from the mapping source "from 1" in case alone, so it must not enlarge the set. The
    // entry with an empty ink name on the next line must be dropped as well, which leaves the
    // count at nine.
    t.dgcs.push_back({InkId("FROM 1", "map"), "again", nullptr});
    t.tuningCurves.push_back({InkId("", "Curves"), "no ink", nullptr});
    const std::vector<InkId> set = t.GetReferencedInks(false);
    EXPECT_EQ(set.size(), kLists.size());
    // Ordered by ink name, then book, without case.
    for (size_t i = 1; i < set.size(); ++i) {
        const int by_ink = reuse_strcmp_nocase(set[i - 1].ink.c_str(), set[i].ink.c_str());
        EXPECT_TRUE(by_ink < 0 ||
                    (by_ink == 0 && reuse_strcmp_nocase(set[i - 1].book.c_str(), set[i].book.c_str()) < 0))
            << set[i - 1].ink << " / " << set[i].ink;
    }
    EXPECT_EQ(t.referencedInks.size(), set.size()) << "kept until the next request";
    // The two processes share their four inks, so the set grows by 4 to 13, not by 8. The new
    // request replaces the stored set instead of appending to it.
    EXPECT_EQ(t.GetReferencedInks(true).size(), kLists.size() + 4);
    EXPECT_EQ(t.referencedInks.size(), kLists.size() + 4);
}

TEST(InkIdentity, HashOfTheLowerCaseNamesJoinedByABackslash)
{
    // 5381, then h * 31 + c over "a", "\\" and "b".
    EXPECT_EQ(InkId("a", "b").hash, uint32_t((5381u * 31u + 'a') * 31u + '\\') * 31u + 'b');
    EXPECT_EQ(InkId("A", "B").hash, InkId("a", "b").hash);
    // The separator is hashed even when both names are empty: 5381 * 31 + 92 = 166903.
    EXPECT_EQ(InkId("", "").hash, 5381u * 31u + '\\');
    EXPECT_TRUE(InkId("Cyan", "PROCESS").Same(InkId("cyan", "process")));
    EXPECT_FALSE(InkId("Cyan", "process").Same(InkId("Cyan", "process2")));
    // Letters beyond ASCII keep their bytes: only 'A' to 'Z' are folded.
    EXPECT_NE(InkId("\xc3\x84", "b").hash, InkId("\xc3\xa4", "b").hash);
}

TEST(InkIdentity, SetKeepsAMissingNameAndRehashes)
{
    InkId id("Cyan", "process");
    // Set() takes the book first and the ink second, the reverse of the constructor. A null
    // argument leaves that name unchanged.
    id.Set("PANTONE", nullptr);
    EXPECT_EQ(id.ink, "Cyan");
    EXPECT_EQ(id.book, "PANTONE");
    EXPECT_EQ(id.hash, InkId("cyan", "pantone").hash);
    id.Set(nullptr, "Red 032");
    EXPECT_EQ(id.ink, "Red 032");
    EXPECT_EQ(id.book, "PANTONE");
    EXPECT_TRUE(id.Same(InkId("red 032", "pantone")));
    id.Set(nullptr, nullptr);
    EXPECT_TRUE(id.Same(InkId("Red 032", "PANTONE")));
}

TEST(InkIdentity, OrderByInkNameThenBookWithoutCase)
{
    struct Case {
        const char *ink_a, *book_a, *ink_b, *book_b;
        bool less;
    };
    // Byte order would put "Cyan" before "black", since 'C' is 67 and 'b' is 98, so the first two
    // rows fail if case is not folded. Swapped pairs check that the order holds in one direction
    // only.
    const Case cases[] = {
        {"black", "z", "Cyan", "a", true}, // ink name first
        {"Cyan", "a", "black", "z", false},
        {"cyan", "Alpha", "CYAN", "beta", true}, // same ink: book decides, without case
        {"cyan", "beta", "CYAN", "Alpha", false},
        {"Cyan", "Book", "cyan", "book", false}, // the same ink is not before itself
    };
    for (const Case &c : cases)
        EXPECT_EQ(InkId(c.ink_a, c.book_a) < InkId(c.ink_b, c.book_b), c.less) << c.ink_a << "/" << c.book_a;
}

} // namespace
