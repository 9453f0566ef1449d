// Ink-book colour helpers: Lab inks at the next free place, the cromalin book, values and
// places of inks, and the cleaning of names.
#include "colourdb_test_util.h"

#include "tcdb_base.h"
#include "tidb.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using cdbtest::DbTree;

TEST(ColourDbTcdbBase, LabInksFillTheBookAndAFullBookGrowsAPage)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(tcdb_create_book(&db, "Proof", nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(db.GetNrOfPagesInBook("Proof"), 10);
    EXPECT_EQ(db.GetNrOfColumnsInBook("Proof"), 3);
    EXPECT_EQ(db.GetNrOfRowsInBook("Proof"), 7);
    ASSERT_EQ(db.CreateBook("Tiny", nullptr, 1, 1, 2, 0), 0);
    const double lab[3][3] = {{50, 10, 20}, {60, -5, 30}, {30, 40, -40}};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(tcdb_add_ink_lab(&db, "Tiny", nullptr, ("L" + std::to_string(i)).c_str(), 0, lab[i]), 0);
    EXPECT_EQ(db.GetNrOfPagesInBook("Tiny"), 2);
    int32_t p = -1, c = -1, r = -1;
    ASSERT_EQ(db.GetPositionOfObjectInBook("Tiny", &p, &c, &r, "L2"), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{1, 0, 0}));
    double v[3] = {};
    ASSERT_EQ(tcdb_get_ink_colour(&db, "Tiny", "l1", "lab", 100, nullptr, v, &c, &r), 0);
    EXPECT_EQ(v[1], -5);
    EXPECT_EQ((std::array<int32_t, 2>{c, r}), (std::array<int32_t, 2>{0, 1}));
    EXPECT_EQ(tcdb_add_ink_lab(&db, "Missing", nullptr, "X", 0, lab[0]), -1);
    qxtest::ErrorCapture errors;
    EXPECT_EQ(tcdb_get_ink_colour(&db, "Tiny", "Nowhere", "lab", 100, nullptr, v, &c, &r), -1);
    EXPECT_TRUE(errors.saw("Fatal error searching for colour Nowhere"));
    int32_t state = 0;
    std::vector<std::string> names;
    for (const char *n = tcdb_next_ink(&db, &state, "Tiny", "lab", 100, nullptr, v, &c, &r); n;
         n = tcdb_next_ink(&db, &state, "Tiny", "lab", 100, nullptr, v, &c, &r))
        names.emplace_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"L0", "L1", "L2"}));
}

TEST(ColourDbTcdbBase, SpecialCharactersAreCleanedOutOfNames)
{
    struct Case {
        const char *in, *blank, *underscore;
        bool replaced_blank, replaced_underscore;
    };
    const Case cases[] = {{"Cool_Grey.5", "Cool Grey 5", "Cool_Grey_5", true, true},
                          {"Plain Name", "Plain Name", "Plain_Name", false, true},
                          {"Red", "Red", "Red", false, false},
                          {"a/b\\c:d", "a b c d", "a_b_c_d", true, true}};
    for (const Case &c : cases) {
        char out[256];
        EXPECT_EQ(tcdb_blank_special_chars(c.in, out), c.replaced_blank) << c.in;
        EXPECT_STREQ(out, c.blank);
        EXPECT_EQ(tcdb_underscore_special_chars(c.in, out), c.replaced_underscore) << c.in;
        EXPECT_STREQ(out, c.underscore);
    }
    const std::string longer(300, 'x');
    char out[256];
    EXPECT_FALSE(tcdb_replace_chars(longer.c_str(), "#", '_', out));
    EXPECT_EQ(std::string(out).size(), 255u);
}
