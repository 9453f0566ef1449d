// Known ink sets of the ink database: the table, classification of inks by their colours, hue
// order and the related sets.
#include "classicdb_test_util.h"
#include "idb_inkset.h"
#include "tcdb_base.h"
#include "tidb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the ink set lookups in two layers. The plain tests call the free functions with ids,
// names and CIELAB values and need no database. The fixture tests put the solids below into a book
// of their own and let the database classify inks by name. Both layers share this one list of
// solids, so changing a colour here affects the hue tests and the stored inks alike.
struct Solid {
    const char *name;
    double lab[3];
};
// Typical solids of offset inks on coated paper (CIELAB D50).
constexpr Solid kSolids[] = {{"C", {55, -37, -50}}, {"M", {48, 74, -3}}, {"Y", {89, -5, 93}},
                             {"K", {16, 0, 0}},     {"O", {64, 52, 78}}, {"G", {55, -70, 20}},
                             {"V", {30, 45, -55}},  {"R", {47, 68, 48}}, {"B", {25, 20, -60}}};

} // namespace

TEST(KnownInkSets, TableInksAndLetters)
{
    EXPECT_EQ(idb_get_inkset_size(18), 7);
    EXPECT_EQ(idb_get_inkset_letters(18), "cmykogv");
    const auto inks = idb_get_inkset_inks(0);
    ASSERT_EQ(inks.size(), 4u);
    EXPECT_EQ(inks[0], (std::pair<std::string, std::string>{"process", "cyan"}));
    EXPECT_EQ(inks[3].second, "black");
    // Ids 23 and 24 have a size but no fixed inks, so they give the same empty lists as the ids
    // outside the table, -1 and 25.
    for (int32_t id : {-1, 23, 24, 25}) {
        EXPECT_TRUE(idb_get_inkset_inks(id).empty()) << id;
        EXPECT_TRUE(idb_get_inkset_types(id).empty()) << id;
    }
    EXPECT_EQ(idb_get_inkset_size(23), 1);
    EXPECT_EQ(idb_get_inkset_size(25), -1);
    // The lower case ink letters resolve here, and the next test looks up letters in upper case,
    // so both spellings must keep working.
    EXPECT_EQ(idb_get_inkset_id_of_name("cmykrogbv"), 22);
    EXPECT_EQ(idb_get_inkset_id_of_name(""), -1);
    EXPECT_EQ(idb_get_inkset_id_of_name(nullptr), -1);
}

TEST(KnownInkSets, NamesSpellTheExtraColoursAndLetterFormsStillResolve)
{
    // The extra colours are spelled out; the ink letters that stored strategies and charts may
    // hold name the same set.
    struct Case {
        int32_t id;
        const char *name;
        const char *letters;
    } cases[] = {{0, "CMYK", "CMYK"},
                 {1, "CMY", "CMY"},
                 {2, "CMYKRed", "CMYKR"},
                 {3, "CMYKOrange", "CMYKO"},
                 {4, "CMYKGreen", "CMYKG"},
                 {5, "CMYKBlue", "CMYKB"},
                 {6, "CMYKViolet", "CMYKV"},
                 {7, "CMYKRedGreen", "CMYKRG"},
                 {10, "CMYKOrangeGreen", "CMYKOG"},
                 {18, "CMYKOrangeGreenViolet", "CMYKOGV"},
                 {19, "CMYKGreenOrange", "CMYKGO"},
                 {22, "CMYKRedOrangeGreenBlueViolet", "CMYKROGBV"},
                 {23, "Monotone", nullptr},
                 {24, "Duotone", nullptr}};
    for (const Case &c : cases) {
        EXPECT_STREQ(idb_get_inkset_name(c.id), c.name) << c.id;
        EXPECT_EQ(idb_get_inkset_id_of_name(c.name), c.id) << c.name;
        // Sets 23 and 24 stand for any one or two inks, so they have no letter form to look up.
        if (c.letters) {
            EXPECT_EQ(idb_get_inkset_id_of_name(c.letters), c.id) << c.letters;
        }
    }
    EXPECT_EQ(idb_get_inkset_name(25), nullptr);
    EXPECT_EQ(idb_get_inkset_name(-1), nullptr);
    // The loop starts at 2 because CMYK and CMY are spelled with their letters alone. From there a
    // name must be longer than its letters: "CMYKRed" has 7 characters against 5 for its ink
    // letters.
    for (int32_t id = 2; id <= 22; ++id) {
        const std::string name = idb_get_inkset_name(id);
        EXPECT_EQ(name.rfind("CMYK", 0), 0u) << name;
        EXPECT_GT(name.size(), idb_get_inkset_letters(id).size()) << name;
    }
    EXPECT_EQ(idb_ink_type_of_name("Violet"), 8);
    EXPECT_EQ(idb_ink_type_of_name("white"), -1);
    EXPECT_EQ(idb_ink_type_name(9), nullptr);
}

TEST(KnownInkSets, HueOrderAndLowestChroma)
{
    const double lab[4][3] = {{48, 74, -3}, {16, 1, 1}, {55, -37, -50}, {89, -5, 93}};
    int32_t order[4];
    double hues[4];
    // The return value is the input index of the ink with the lowest chroma, here 1, as (1, 1) has
    // a chroma of about 1.4. That ink leads the order whatever its hue.
    EXPECT_EQ(idb_sort_inks_by_hue(4, lab, order, hues), 1) << "the near neutral black";
    // yellow (~93 deg), cyan (~233), magenta (~358); the black at 45 comes first.
    EXPECT_EQ(std::vector<int32_t>(order, order + 4), (std::vector<int32_t>{1, 3, 2, 0}));
    // Hues are stored by input index, not by sorted position: entry 3 is the yellow, although
    // yellow comes second in the order.
    EXPECT_NEAR(hues[3], 93.08, 0.01);
    EXPECT_EQ(idb_sort_inks_by_hue(0, lab, order, hues), -1);
    EXPECT_EQ(idb_sort_inks_by_hue(4, nullptr, order, hues), -1);
}

TEST(KnownInkSets, ReferenceHuesDecideBetweenNeighbouringTypes)
{
    const double teal[3] = {55, -50, -15}; // hue ~197: the cyan band, nearer green's reference
    EXPECT_EQ(idb_ink_type_of_lab(teal, false), 0);
    EXPECT_EQ(idb_ink_type_of_lab(teal, true), 6);
    // The typical solids lie clear of the band limits, so both ways of deciding must agree on
    // them. Only an in-between colour such as the teal above may change its type with the flag.
    for (const Solid &s : kSolids)
        EXPECT_EQ(idb_ink_type_of_lab(s.lab, true), idb_ink_type_of_lab(s.lab, false)) << s.name;
    const double nan_lab[3] = {50, std::nan(""), 0};
    EXPECT_EQ(idb_ink_type_of_lab(nan_lab), -1);
    EXPECT_EQ(idb_ink_type_of_lab(nullptr, true), -1);
}

TEST(KnownInkSets, RelatedSetsGrowWithDepth)
{
    const std::vector<int32_t> one = idb_related_inkset_ids(0, 1);
    // CMYK: CMY (one ink less) and every five-ink set (one more).
    EXPECT_EQ(one, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    const std::vector<int32_t> two = idb_related_inkset_ids(0, 2);
    // Set 7 has two extra inks, red and green, so it is first reached at depth 2. Set 15 is still
    // out of reach from CMYK at that depth.
    EXPECT_TRUE(std::find(two.begin(), two.end(), 7) != two.end());
    EXPECT_TRUE(std::find(two.begin(), two.end(), 15) == two.end());
    const std::vector<int32_t> four = idb_related_inkset_ids(0, 4);
    EXPECT_TRUE(std::find(four.begin(), four.end(), 18) != four.end());
    EXPECT_TRUE(std::find(four.begin(), four.end(), 0) == four.end()) << "never the set itself";
    // Same family: the variants of one extra-colour group.
    const std::vector<int32_t> g = idb_related_inkset_ids(19, 1);
    // Sets 19 and 10 hold the same inks with green and orange swapped, and count as related.
    EXPECT_TRUE(std::find(g.begin(), g.end(), 10) != g.end());
    EXPECT_TRUE(idb_related_inkset_ids(23, 4).empty()) << "any one ink relates to no fixed set";
    EXPECT_TRUE(idb_related_inkset_ids(0, 0).empty());
    EXPECT_TRUE(idb_related_inkset_ids(99, 4).empty());
}

// A map has one entry per ink of the set, giving the process input (0 to 3 for C, M, Y, K) that
// the ink feeds. The first map uses the process inks alone, and each extra ink adds one more. In
// CMYKOG, {A, 1, 2, 3, 0, A} lets orange take the input of cyan, and {0, A, 2, 3, A, 1} lets green
// take that of magenta.
TEST(KnownInkSets, ReplacementMapsPutEachExtraInkInPlaceOfItsProcessInk)
{
    using Maps = std::vector<std::vector<int32_t>>;
    constexpr int32_t A = kIdbInkAbsent;
    struct Case {
        const char *set;
        Maps maps;
    };
    const Case cases[] = {
        {"CMYK", {{0, 1, 2, 3}}},
        {"CMYKOG", {{0, 1, 2, 3, A, A}, {A, 1, 2, 3, 0, A}, {0, A, 2, 3, A, 1}}},
        {"CMYKOGV", {{0, 1, 2, 3, A, A, A}, {A, 1, 2, 3, 0, A, A}, {0, A, 2, 3, A, 1, A}, {0, 1, A, 3, A, A, 2}}},
        {"CMYKRB", {{0, 1, 2, 3, A, A}, {A, 1, 2, 3, 0, A}, {0, 1, A, 3, A, 2}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InkSetReplacementMaps(idb_get_inkset_id_of_name(c.set), 0), c.maps) << c.set;
    // Unknown sets and sets of fewer than four inks have no maps.
    for (int32_t id : {-1, 1, 23, 24, 25, 1000})
        EXPECT_TRUE(InkSetReplacementMaps(id, 0).empty()) << id;
}

TEST(KnownInkSets, SectorMapsWalkTheHueCircleWithBlack)
{
    constexpr int32_t A = kIdbInkAbsent, S = kIdbInkSolid;
    // Six inks: orange, yellow, green, cyan, magenta around the circle; the first sector is the
    // orange between magenta and yellow, the first held one the same with the orange solid.
    const auto six = InkSetSectorMaps(idb_get_inkset_id_of_name("CMYKOG"), 0);
    // Five chromatic inks give five sectors, each in an open form and a form with its middle ink
    // solid. The open ones fill entries 0 to 4, the held ones start at 5.
    ASSERT_EQ(six.size(), 10u);
    EXPECT_EQ(six[0], (std::vector<int32_t>{A, 0, 2, 3, 1, A}));
    // With orange held solid, magenta, yellow and black become inputs 0, 1 and 2. The inputs are
    // renumbered, so the solid ink leaves no gap.
    EXPECT_EQ(six[5], (std::vector<int32_t>{A, 0, 1, 2, S, A}));
    for (int32_t id = 0; id < kIdbNrOfInkSets; ++id) {
        const auto maps = InkSetSectorMaps(id, 0);
        if (idb_get_inkset_size(id) < 4) {
            EXPECT_TRUE(maps.empty()) << id;
            continue;
        }
        ASSERT_FALSE(maps.empty()) << id;
        std::set<std::vector<int32_t>> distinct(maps.begin(), maps.end());
        EXPECT_EQ(distinct.size(), maps.size()) << id;
        for (const auto &m : maps) {
            // This has to stop the test on a mismatch, because the black entry m[3] is read below.
            ASSERT_EQ(m.size(), size_t(idb_get_inkset_size(id))) << id;
            // Absent and solid are both negative markers, so a value of 0 or more is an input
            // number.
            const auto inputs = std::count_if(m.begin(), m.end(), [](int32_t e) { return e >= 0; });
            const auto solid = std::count(m.begin(), m.end(), S);
            // Four inks print in a sector: either four inputs, as in six[0], or three inputs and
            // one solid, as in six[5].
            EXPECT_EQ(inputs + solid, 4) << id;
            EXPECT_GE(m[3], 0) << "black always feeds an input";
            // The inputs are numbered 0 .. inputs-1, each fed by one ink.
            std::set<int32_t> fed;
            for (int32_t e : m)
                if (e >= 0)
                    fed.insert(e);
            // As many distinct numbers as inputs means that no two inks share one. Together with a
            // highest number of inputs - 1, this rules out gaps.
            EXPECT_EQ(int64_t(fed.size()), int64_t(inputs));
            EXPECT_EQ(*fed.rbegin(), int32_t(inputs) - 1);
        }
    }
    EXPECT_TRUE(InkSetSectorMaps(-1, 0).empty());
    EXPECT_TRUE(InkSetSectorMaps(24, 0).empty());
}

// Each test gets a fresh tree with the solids stored as inks named by one letter. The idb pointer
// is borrowed from the library of the tree, so the fixture does not delete it.
struct InkSetsOfInks : ::testing::Test {
    qxtest::ColourDbTree tree;
    TIdb *idb = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(tree.library());
        idb = dynamic_cast<TIdb *>(tree.library()->GetIdb());
        ASSERT_NE(idb, nullptr);
        ASSERT_EQ(tcdb_create_book(idb, "Press Inks", nullptr, nullptr, 0, 0), 0);
        for (const Solid &s : kSolids)
            ASSERT_EQ(tcdb_add_ink_lab(idb, "Press Inks", nullptr, s.name, 0, s.lab), 0) << s.name;
    }
    // Turns each letter into one ink of the book, so "CMYKO" asks for five inks. A non-zero hue
    // asks for classification by the reference hues.
    int32_t id_of(const std::string &names, int32_t hue = 0)
    {
        std::vector<std::string> inks;
        for (char c : names)
            inks.emplace_back(1, c);
        std::vector<const char *> b(inks.size(), "Press Inks"), n;
        // The name pointers are taken only once inks is complete, since adding a string could move
        // the earlier ones and leave their pointers dangling.
        for (const auto &i : inks)
            n.push_back(i.c_str());
        return idb->GetInkSetId(int32_t(n.size()), b.data(), n.data(), hue);
    }
};

// One or two inks are classified by count alone, so "O" gives 23 and "OG" gives 24. "KYMCO" gives
// 3 just like "CMYKO", so the order of the process inks does not matter there, while "CMYKGO"
// gives 19 and not 10, the set named with orange first. A doubled extra ink as in "CMYKGG" matches
// no set, and no inks at all count as CMYK.
TEST_F(InkSetsOfInks, ClassifiedByCountThenByHue)
{
    struct Case {
        const char *inks;
        int32_t id;
    } cases[] = {
        {"", 0},         {"CMYK", 0},    {"CMY", 1},   {"O", 23},     {"OG", 24},     {"CMYKO", 3},      {"CMYKG", 4},
        {"CMYKOGV", 18}, {"CMYKGO", 19}, {"KYMCO", 3}, {"CMYKRB", 8}, {"CMYKGG", -1}, {"CMYKROGBV", 22},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(id_of(c.inks), c.id) << c.inks;
        EXPECT_EQ(id_of(c.inks, 1), c.id) << c.inks << " by reference hues";
    }
    const char *books[5] = {"Press Inks", "Press Inks", "Press Inks", "Press Inks", "Press Inks"};
    const char *missing[5] = {"C", "M", "Y", "K", "Nothing"};
    EXPECT_EQ(idb->GetInkSetId(5, books, missing, 0), -1) << "an ink the database does not hold";
    // Null books are refused when inks are asked for, unlike a count of 0, which gives set 0
    // above.
    EXPECT_EQ(idb->GetInkSetId(5, nullptr, missing, 0), -1);
    EXPECT_EQ(idb->GetInkSetId(-1, books, missing, 0), -1);
    std::set<int32_t> related;
    idb->GetRelatedInkSetIds(&related, 18, 1);
    EXPECT_TRUE(related.count(15));
    EXPECT_FALSE(related.count(18));
}
