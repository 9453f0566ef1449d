// Ink keys, ink-combination tables and the small ink-set helpers of the colour-management
// interface.
#include "tidb_inkset.h"

#include "tidb.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <unordered_set>

namespace {
using Rows = TInkCombinations;

// The expected hash, computed independently of TInkKey: start at 5381, then for each byte multiply
// by 31 and add, letting the 32-bit value wrap. The ink comes first and the book second, the
// reverse of the TInkKey constructor. Two empty names still hash the separator: 5381 * 31 + 92 =
// 166903.
uint32_t reference_hash(const std::string &ink, const std::string &book)
{
    uint32_t h = 5381;
    // std::tolower is defined only for EOF and values that fit an unsigned char, so a negative
    // char has to be cast before the call.
    for (char c : ink + "\\" + book)
        h = h * 31u + static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    return h;
}
} // namespace

TEST(InkKeys, CaseFreeEqualityHashAndOrder)
{
    // Names that differ only in case must give equal hashes as well as equal keys, because a hash
    // container finds a key by its hash first. Neither may sort before the other, or a map would
    // keep both.
    const TInkKey a("Process", "Cyan"), b("PROCESS", "cyan");
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.GetHash(), b.GetHash());
    EXPECT_EQ(a.GetHash(), reference_hash("cyan", "process"));
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    // The separator counts in the hash; the joined names decide the order.
    const TInkKey c("book", "inkX"), d("Xbook", "ink");
    // c hashes "inkx\book" and d "ink\xbook"; without the separator both would be "inkxbook" and
    // collide.
    EXPECT_NE(c.GetHash(), d.GetHash());
    EXPECT_FALSE(c == d);
    // Joined ink first, e reads "inkzz" and sorts after the "inkxbook" of c and d, although "zz"
    // is a shorter book name than "Xbook".
    const TInkKey e("zz", "ink");
    EXPECT_TRUE(c < e);
    EXPECT_TRUE(d < e);
    // Keys whose joined names agree stay apart in an ordered container.
    EXPECT_NE(c < d, d < c);
    // Writing through b lands on the entry made with a, so the map stays at three entries and m[a]
    // reads 4. In the hash set a and b merge, which leaves two.
    std::map<TInkKey, int> m{{c, 1}, {d, 2}, {a, 3}};
    m[b] = 4;
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m[a], 4);
    std::unordered_set<TInkKey, TInkKeyHash> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(InkKeys, ConstructionAndSetting)
{
    // Null names count as empty ones, so both keys hash the lone separator.
    TInkKey empty, nulls(nullptr, nullptr);
    EXPECT_TRUE(empty == nulls);
    EXPECT_EQ(empty.GetHash(), reference_hash("", ""));
    TInkKey k("Book", "Ink");
    // A null argument leaves that half of the key as it was: the book stays "Book" while the ink
    // becomes "Other". Set returns the hash of the resulting key, not of the arguments alone.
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
    // A row has one entry per ink of the set: its channel number in the sub-set, or -1 if it is
    // left out. {0, 1, -1, 2} drops yellow and moves black up to channel 2. The rows after the
    // first drop yellow, cyan and magenta in turn and keep black.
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
    // An extra ink stands in for the process ink it replaces: red or orange for cyan, green for
    // magenta, violet for yellow. Without the flag it takes over that ink's number, so green gets
    // 1. With the flag the two remaining colours are numbered first, then the extra, then black:
    // cyan 0, yellow 1, green 2, black 3.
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
    // Three inks without cyan and magenta: yellow is channel 0, green 1 and black 2.
    EXPECT_EQ(green[3], (std::vector<int32_t>{-1, -1, 0, 2, 1}));
    // The -2 differs from the -1 of an unused ink: it marks the fourth ink of a row, as
    // TIDB_SetCombination4 writes it.
    EXPECT_EQ(green[5], (std::vector<int32_t>{0, -1, 1, 2, -2}));
    const Rows flagged = TIDB_InkCombinationsExOfTypes({0, 1, 2, 3, 6}, true);
    ASSERT_EQ(flagged.size(), 7u);
    EXPECT_EQ(flagged.back(), (std::vector<int32_t>{0, 1, 2, 4, 3}));
    // Seven inks with all three extra groups.
    const Rows all = TIDB_InkCombinationsExOfTypes({0, 1, 2, 3, 4, 6, 7}, true);
    ASSERT_FALSE(all.empty());
    // The numbering row follows the hue circle and ends with black: cyan 0, blue 1, magenta 2, red
    // 3, yellow 4, green 5, black 6. The green-only row above fits the same order, with green 3
    // just before black 4.
    EXPECT_EQ(all.back(), (std::vector<int32_t>{0, 2, 4, 6, 3, 5, 1}));
    EXPECT_TRUE(TIDB_InkCombinationsExOfTypes({0, 1}, true).empty());
}

TEST(InkSets, UnknownIdsAndFolding)
{
    EXPECT_EQ(TIDB_GetInkSetSize(999), -1);
    EXPECT_TRUE(TIDB_GetInkSetTypes(999).empty());
    EXPECT_TRUE(TIDB_GetInkCombinations(999, true).empty());
    EXPECT_TRUE(TIDB_GetInkCombinationsEx(999, false).empty());
    // Orange (5) folds to red (4) and violet (8) to blue (7); other values, -1 included, come back
    // unchanged.
    const int32_t folds[][2] = {{5, 4}, {8, 7}, {4, 4}, {6, 6}, {0, 0}, {-1, -1}};
    for (const auto &f : folds)
        EXPECT_EQ(TIDB_FoldInkType(f[0]), f[1]);
    EXPECT_EQ(TIDB_GetInkSetId(0, nullptr, nullptr), -1); // no library
}

TEST(InkSets, KnownTableNamesSizesAndTypes)
{
    EXPECT_EQ(TIDB_GetNrOfKnownInkSets(), 25);
    // Collects the names so that the size check after the loop proves that no two sets share one.
    std::unordered_set<std::string> names;
    for (int32_t id = 0; id < 25; ++id) {
        const char *name = TIDB_GetInkSetName(id);
        ASSERT_NE(name, nullptr) << id;
        names.insert(name);
        EXPECT_EQ(TIDB_GetInkSetTypeId(name), id);
        EXPECT_STREQ(TIDB_GetInkSetTypeOfId(id), name);
        const std::vector<int32_t> types = TIDB_GetInkSetTypes(id);
        const int32_t size = TIDB_GetInkSetSize(id);
        EXPECT_GT(size, 0);
        // Sets 23 and 24 stand for any one and any two inks, so they have a size but no types.
        // They must leave the loop here, because the checks below index into the types and inks.
        if (id == 23 || id == 24) {
            EXPECT_TRUE(types.empty());
            EXPECT_EQ(size, id == 23 ? 1 : 2);
            continue;
        }
        EXPECT_EQ(int32_t(types.size()), size) << id;
        EXPECT_EQ(TIDB_GetInkSetLetters(id).size(), types.size());
        // The process inks lead every set in order; sets are told apart by their types.
        for (int32_t k = 0; k < std::min<int32_t>(size, 4); ++k)
            EXPECT_EQ(types[size_t(k)], k) << id;
        // The lookup from types back to the id works only if no two sets have the same types in
        // the same order.
        EXPECT_EQ(TIDB_InkSetOfTypes(types), id);
        // Every set of the process inks and extras can be split into sub-sets.
        if (size >= 4) {
            // One row for the process inks alone and one for each extra ink: 4 inks give 1 row, 7
            // inks give 4.
            EXPECT_EQ(TIDB_GetInkCombinations(id, true).size(), size_t(size - 3)) << id;
        }
        const std::vector<TInkKey> inks = TIDB_GetInkSetInks(id);
        ASSERT_EQ(inks.size(), types.size());
        EXPECT_EQ(inks[0], TInkKey("process", "cyan"));
    }
    EXPECT_EQ(names.size(), 25u);
    EXPECT_EQ(TIDB_GetInkSetName(25), nullptr);
    EXPECT_EQ(TIDB_GetInkSetName(-1), nullptr);
    EXPECT_EQ(TIDB_GetInkSetTypeId("cmykogv"), 18);
    EXPECT_EQ(TIDB_GetInkSetTypeId("nothing"), -1);
    EXPECT_EQ(TIDB_GetInkSetTypeId(nullptr), -1);
    EXPECT_EQ(TIDB_GetInkSetLetters(18), "cmykogv");
    EXPECT_EQ(TIDB_GetInkSetTypes(0), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(TIDB_GetInkSetSize(25), -1);
}

TEST(InkSets, FamiliesShareTheirExtraColourGroups)
{
    // Sets of one family differ only in the member of an extra-colour group (red or orange,
    // blue or violet) or in the order of their extra inks.
    for (int32_t id = 2; id <= 22; ++id) {
        // The family is itself the id of a set, so its types can be fetched and compared. For set
        // 19, {0, 1, 2, 3, 6, 5} folds to {0, 1, 2, 3, 6, 4} and sorts to {0, 1, 2, 3, 4, 6}, the
        // same as its family 7.
        const int32_t family = idb_inkset_family(id);
        std::vector<int32_t> a = TIDB_GetInkSetTypes(id), b = TIDB_GetInkSetTypes(family);
        // The pointers let both vectors be folded and sorted in place; iterating over copies would
        // leave a and b unchanged.
        for (auto *t : {&a, &b}) {
            for (int32_t &x : *t)
                x = TIDB_FoldInkType(x);
            std::sort(t->begin(), t->end());
        }
        EXPECT_EQ(a, b) << id << " family " << family;
    }
}

TEST(InkSets, NameListsOfTheFamilies)
{
    // The variants flag may lengthen a list, as for family 0 from 1 name to 8, or change nothing,
    // as for family 4. Family numbers outside 0 to 5, here 6 and -3, are no error: they give all
    // 25 names.
    struct Case {
        int32_t family;
        bool variants;
        int32_t count;
    } cases[] = {{0, false, 1}, {0, true, 8},  {1, false, 1},  {1, true, 4},  {2, false, 1},
                 {2, true, 3},  {5, false, 1}, {5, true, 9},   {3, false, 2}, {3, true, 21},
                 {4, false, 7}, {4, true, 7},  {6, false, 25}, {-3, true, 25}};
    for (const Case &c : cases) {
        int32_t count = -1;
        const char *const *names = nullptr;
        EXPECT_EQ(TIDB_GetInkSetNames(c.family, c.variants, &count, &names), 0);
        // The count must be right before names is indexed, so a mismatch ends the test here.
        ASSERT_EQ(count, c.count) << c.family << " " << c.variants;
        for (int32_t i = 0; i < count; ++i)
            EXPECT_GE(TIDB_GetInkSetTypeId(names[i]), 0);
    }
}

TEST(InkSets, ClassificationOfInkTypesAndHues)
{
    EXPECT_EQ(TIDB_ClassifyInkTypes({0, 1, 2, 3, 5, 6, 8}), 18);
    EXPECT_EQ(TIDB_ClassifyInkTypes({0, 1, 2, 3, 6, 5}), 19); // orange printed last
    EXPECT_EQ(TIDB_ClassifyInkTypes({3, 2, 1, 0, 6}), 4);     // same inks, another order
    EXPECT_EQ(TIDB_ClassifyInkTypes({0, 1, 2, 3, 6, 6}), -1);
    EXPECT_EQ(TIDB_ClassifyInkTypes({}), -1);
    // Typical solids of offset inks on coated paper.
    struct Solid {
        double lab[3];
        int32_t type;
    } solids[] = {{{55, -37, -50}, 0}, {{48, 74, -3}, 1},  {{89, -5, 93}, 2},  {{16, 0, 0}, 3},   {{47, 68, 48}, 4},
                  {{64, 52, 78}, 5},   {{55, -70, 20}, 6}, {{25, 20, -60}, 7}, {{30, 45, -55}, 8}};
    // Inks that fold together must still be told apart by hue: red lies near 35 degrees and orange
    // near 56, blue near 288 and violet near 309.
    for (const Solid &s : solids)
        EXPECT_EQ(TIDB_InkTypeOfLab(s.lab), s.type) << s.lab[0] << " " << s.lab[1] << " " << s.lab[2];
    EXPECT_EQ(TIDB_InkTypeOfLab(nullptr), -1);
}

TEST(InkSets, EntriesOfTheTable)
{
    // CMYKGO: orange printed after green.
    const TIDBInkSetRecord *r = TIDB_GetInkSetRecord(19);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, 19);
    EXPECT_STREQ(r->name, "CMYKGreenOrange");
    EXPECT_EQ(r->size, 6);
    EXPECT_EQ(r->family, 7);
    EXPECT_EQ(r->types, (std::vector<int32_t>{0, 1, 2, 3, 6, 5}));
    ASSERT_EQ(r->inks.size(), 6u);
    EXPECT_EQ(r->inks[5], (std::pair<std::string, std::string>{"process", "orange"}));
    EXPECT_STREQ(TIDB_GetInkSetText(19), "cyan, magenta, yellow, black, green, orange");
    EXPECT_STREQ(TIDB_GetInkSetText(23), "any one ink");
    EXPECT_STREQ(TIDB_GetInkSetText(24), "any two inks");
    EXPECT_EQ(TIDB_GetInkSetText(25), nullptr);
    EXPECT_EQ(TIDB_GetInkSetRecord(-1), nullptr);
    // Every entry agrees with the table's own answers.
    for (int32_t id = 0; id < TIDB_GetNrOfKnownInkSets(); ++id) {
        const TIDBInkSetRecord *e = TIDB_GetInkSetRecord(id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_STREQ(e->name, TIDB_GetInkSetName(id));
        EXPECT_EQ(e->size, TIDB_GetInkSetSize(id));
        EXPECT_EQ(e->types, TIDB_GetInkSetTypes(id));
        EXPECT_EQ(e->inks.size(), TIDB_GetInkSetInks(id).size());
        // The order has one position per ink, and is empty for the sets without types even though
        // their size is 1 or 2.
        EXPECT_EQ(e->types.empty() ? size_t(0) : size_t(e->size), e->order.size()) << id;
    }

    // The two lists: the family (the set included) and the sets one step away.
    EXPECT_EQ(TIDB_GetInkSetList(19), (std::vector<int32_t>{7, 10, 19}));
    EXPECT_EQ(TIDB_GetInkSetList(0), (std::vector<int32_t>{0}));
    EXPECT_EQ(TIDB_GetInkSetList(12), (std::vector<int32_t>{8, 9, 11, 12, 20}));
    // Unlike TIDB_GetInkSetList, this list leaves out the set itself. A step is an ink removed
    // (0), swapped within its group (2) or added (the others).
    const std::vector<int32_t> near = TIDB_GetInkSetList2(3); // CMYKO
    for (int32_t id : {0, 2, 9, 10, 12, 19, 20})              // CMYK, CMYKR, CMYKO+one ink
        EXPECT_TRUE(std::count(near.begin(), near.end(), id)) << id;
    for (int32_t id : {1, 3, 15, 23})
        EXPECT_FALSE(std::count(near.begin(), near.end(), id)) << id;
    EXPECT_TRUE(std::is_sorted(near.begin(), near.end()));
    EXPECT_TRUE(TIDB_GetInkSetList(30).empty());
    EXPECT_TRUE(TIDB_GetInkSetList2(-1).empty());

    // The ink order: the positions in ink-type order.
    EXPECT_EQ(TIDB_GetInkSetOrder(nullptr, r), (std::vector<int32_t>{0, 1, 2, 3, 5, 4}));
    EXPECT_EQ(TIDB_GetInkSetOrder(nullptr, TIDB_GetInkSetRecord(21)), (std::vector<int32_t>{0, 1, 2, 3, 6, 4, 5}));
    EXPECT_EQ(TIDB_GetInkSetOrder(nullptr, TIDB_GetInkSetRecord(18)), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(TIDB_GetInkSetOrder(nullptr, TIDB_GetInkSetRecord(24)).empty());
    EXPECT_TRUE(TIDB_GetInkSetOrder(nullptr, nullptr).empty());
}

TEST(InkSets, TheTwoMatchingsOfInkTypes)
{
    // The exact match needs the same types in the same order; the loose one also accepts another
    // order. It still prefers an exact hit: {0, 1, 2, 3, 6, 5} gives 19, not 10, which has the
    // same inks.
    struct Case {
        std::vector<int32_t> types;
        int32_t exact, loose;
    } cases[] = {
        {{0, 1, 2, 3}, 0, 0},
        {{0, 1, 2, 3, 6, 5}, 19, 19},    // orange last: a set of its own
        {{0, 1, 2, 3, 5, 6}, 10, 10},    //
        {{3, 2, 1, 0, 6}, -1, 4},        // the same inks in another order
        {{0, 1, 2, 3, 8, 6, 5}, -1, 18}, //
        {{0, 1, 2, 3, 6, 6}, -1, -1},    // no set has two greens
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 22, 22},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TIDB_GetInkSetMatches(int32_t(c.types.size()), c.types.data()), c.exact) << c.types.size();
        EXPECT_EQ(TIDB_GetInkSetMatches2(int32_t(c.types.size()), c.types.data()), c.loose) << c.types.size();
    }
    const int32_t one = 0;
    EXPECT_EQ(TIDB_GetInkSetMatches(0, &one), -1);
    EXPECT_EQ(TIDB_GetInkSetMatches2(0, &one), -1);
    EXPECT_EQ(TIDB_GetInkSetMatches(4, nullptr), -1);
    EXPECT_EQ(TIDB_GetInkSetMatches2(4, nullptr), -1);
    std::vector<int32_t> many(65, 0);
    EXPECT_EQ(TIDB_GetInkSetMatches2(65, many.data()), -1);
}

TEST(InkSets, SettingCombinationRows)
{
    Rows table(2, std::vector<int32_t>(5, -1));
    // The arguments after the row are ink columns, numbered as they come: column 4 gets 0, column
    // 0 gets 1 and column 3 gets 2.
    EXPECT_EQ(TIDB_SetCombination3(table, 1, 4, 0, 3), 0);
    EXPECT_EQ(table[1], (std::vector<int32_t>{1, -1, -1, 2, 0}));
    EXPECT_EQ(TIDB_SetCombination4(table, 0, 0, 1, 2, 4), 0);
    EXPECT_EQ(table[0], (std::vector<int32_t>{0, 1, 2, -1, -2}));
    // Row 2 lies past the two rows and column 5 past the five columns. The -2 still in column 4
    // shows that the refused call did not clear the row.
    EXPECT_EQ(TIDB_SetCombination3(table, 2, 0, 1, 2), -1);
    EXPECT_EQ(TIDB_SetCombination4(table, 0, 0, 1, 2, 5), -1);
    EXPECT_EQ(table[0], (std::vector<int32_t>{0, 1, 2, -1, -2}));
}

TEST(InkSets, TextHelpers)
{
    // A char array can be edited in place, which a string literal does not allow. Inner blanks,
    // tabs and line ends go too, not just those at the ends.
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
    // Beside the valid name: upper-case digits, a hyphen moved to the end at the same length of
    // 36, one digit too few, and a last character that is not a hex digit.
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},  {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {"0f8fad5bd9cb-469f-a165-70867728950e-", false}, {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950_", false}, {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TIDB_IsGuidName(c.text), c.guid) << (c.text ? c.text : "null");
}
