// Ink-book colour helpers: Lab inks at the next free place, the cromalin book, values and
// places of inks (from the ink group's classic colour database when it holds them), colour
// entries, the name converter, and the cleaning of names.
#include "classicdb_test_util.h"
#include "colourdb_test_util.h"

#include "cdb_data.h"
#include "cdbi.h"

#include "tcdb_base.h"
#include "tidb.h"
#include "tprocfac.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using cdbtest::DbTree;

TEST(ColourDbTcdbBase, LabInksFillTheBookAndAFullBookGrowsAPage)
{
    // The tree goes into the library and the library's pointer into the database, so t must be
    // declared before db and outlive it, which the reverse order of destruction gives.
    DbTree t;
    TIdb db(t.lib.get());
    // No size is asked for beyond nulls and zeros; the book still comes out with 10 pages of 3
    // columns and 7 rows, which is 210 places.
    ASSERT_EQ(tcdb_create_book(&db, "Proof", nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(db.GetNrOfPagesInBook("Proof"), 10);
    EXPECT_EQ(db.GetNrOfColumnsInBook("Proof"), 3);
    EXPECT_EQ(db.GetNrOfRowsInBook("Proof"), 7);
    // One page of one column and two rows has two places, so the third ink below makes the book
    // grow.
    ASSERT_EQ(db.CreateBook("Tiny", nullptr, 1, 1, 2, 0), 0);
    const double lab[3][3] = {{50, 10, 20}, {60, -5, 30}, {30, 40, -40}};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(tcdb_add_ink_lab(&db, "Tiny", nullptr, ("L" + std::to_string(i)).c_str(), 0, lab[i]), 0);
    EXPECT_EQ(db.GetNrOfPagesInBook("Tiny"), 2);
    int32_t p = -1, c = -1, r = -1;
    ASSERT_EQ(db.GetPositionOfObjectInBook("Tiny", &p, &c, &r, "L2"), 0);
    // L0 and L1 take rows 0 and 1 of page 0, so L2 is the first ink of the new page: page 1,
    // column 0, row 0.
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{1, 0, 0}));
    double v[3] = {};
    // The ink was stored as "L1" and is asked for as "l1", so the lookup ignores case. At 100
    // percent the stored Lab values come back as they are.
    ASSERT_EQ(tcdb_get_ink_colour(&db, "Tiny", "l1", "lab", 100, nullptr, v, &c, &r), 0);
    EXPECT_EQ(v[1], -5);
    EXPECT_EQ((std::array<int32_t, 2>{c, r}), (std::array<int32_t, 2>{0, 1}));
    EXPECT_EQ(tcdb_add_ink_lab(&db, "Missing", nullptr, "X", 0, lab[0]), -1);
    qxtest::ErrorCapture errors;
    EXPECT_EQ(tcdb_get_ink_colour(&db, "Tiny", "Nowhere", "lab", 100, nullptr, v, &c, &r), -1);
    EXPECT_TRUE(errors.saw("Fatal error searching for colour Nowhere"));
    // The listing keeps its cursor in state: it starts at 0, goes back in untouched with the next
    // call, and a null name ends the loop. Each name is copied at once, so the check does not
    // depend on how long the returned pointer stays valid.
    int32_t state = 0;
    std::vector<std::string> names;
    for (const char *n = tcdb_next_ink(&db, &state, "Tiny", "lab", 100, nullptr, v, &c, &r); n;
         n = tcdb_next_ink(&db, &state, "Tiny", "lab", 100, nullptr, v, &c, &r))
        names.emplace_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"L0", "L1", "L2"}));
}

TEST(ColourDbTcdbBase, SpecialCharactersAreCleanedOutOfNames)
{
    // The two flags are the expected return values, which tell whether a character was replaced.
    struct Case {
        const char *in, *blank, *underscore;
        bool replaced_blank, replaced_underscore;
    };
    // The blanking call leaves a blank alone and the underscoring call replaces it, so "Plain
    // Name" gives false for the first and true for the second. "Red" has nothing to replace in
    // either.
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
    // Of 300 characters 255 fit, since the last of the 256 bytes is for the terminating zero.
    // Cutting a name does not count as replacing, hence the false.
    const std::string longer(300, 'x');
    char out[256];
    EXPECT_FALSE(tcdb_replace_chars(longer.c_str(), "#", '_', out));
    EXPECT_EQ(std::string(out).size(), 255u);
}

// Every byte is replaced exactly when a search of the set finds it: each of the 255 bytes in
// a name with the blanking set, the underscoring set, a set of one byte, an empty set and none.
TEST(ColourDbTcdbBase, AByteIsReplacedExactlyWhenTheSetHoldsIt)
{
    // Byte 0 is left out because it would end the C string; the string holds the values 1 to 255
    // in order.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    // The cast gives the null entry the type of the other entries; with a bare nullptr the list's
    // element type could not be deduced.
    for (const char *set :
         {"$%_./\\*[]@?:|#<>\";", "$% ./\\*[]@?:|#<>\";", "\xE9", "", static_cast<const char *>(nullptr)}) {
        // The first round hands in all 255 bytes, which just fit; the second starts at offset 200
        // and hands in the last 55, the values 201 to 255.
        for (size_t from = 0; from < all.size(); from += 200) {
            const std::string in = all.substr(from);
            char out[256];
            const bool replaced = tcdb_replace_chars(in.c_str(), set, '+', out);
            std::string expected;
            bool any = false;
            for (size_t i = 0; i < in.size() && i < 255; ++i) {
                // The null set is sorted out before strchr, which must not be given a null
                // pointer. strchr would also find the terminating zero of a set, but in[i] is
                // never 0 here, so the empty set matches nothing.
                const bool special = set && std::strchr(set, in[i]) != nullptr;
                expected += special ? '+' : in[i];
                any = any || special;
            }
            EXPECT_EQ(std::string(out), expected) << (set ? set : "(none)");
            EXPECT_EQ(replaced, any) << (set ? set : "(none)");
        }
    }
}

// A book "Proof" with Lab inks "Red" and "Blue", and the classic colour database of its ink
// group holding "Red" in CMYK with a gro code.
struct InkGroupColours : ::testing::Test {
    qxtest::ColourDbTree tree;
    TIdb db{tree.library().get()};
    std::string group;
    void SetUp() override
    {
        const double red[3] = {48, 68, 48}, blue[3] = {30, 20, -60};
        ASSERT_EQ(db.CreateBook("Proof", nullptr, 1, 2, 2, 0), 0);
        ASSERT_EQ(tcdb_add_ink_lab(&db, "Proof", nullptr, "Red", 0, red), 0);
        ASSERT_EQ(tcdb_add_ink_lab(&db, "Proof", nullptr, "Blue", 0, blue), 0);
        // The group's name is taken from a stored ink instead of being assumed equal to the
        // book's. It is copied into the string before the ink, which the caller owns, is deleted.
        TInk *ink = db.GetInk("Proof", "Red");
        ASSERT_NE(ink, nullptr);
        group = ink->GetGroupName();
        delete ink;
        EXPECT_EQ(tcdb_ink_group_cdb(&db, group.c_str()), nullptr) << "no folder yet, and none is made";
        EXPECT_FALSE(std::filesystem::exists(tree / ("w/idb/" + group + "_cdb")));
        std::filesystem::create_directories(tree / ("w/idb/" + group + "_cdb"));
        // The line pairs a name with its number; the name converter test reads this pair in both
        // directions.
        std::ofstream(tree / ("w/idb/" + group + "_cdb/" + group + ".dat"), std::ios::binary) << "Red,4711\n";
        CDB_DATA *cdb = tcdb_ink_group_cdb(&db, group.c_str());
        ASSERT_NE(cdb, nullptr);
        ASSERT_EQ(cdbi_gr_add_group(cdb->groups.get(), group.c_str(), 0, 0, 1, 1, 0, 1, -1, "w", "", 0), 0);
        std::vector<double> v{10, 90, 80, 5};
        // The four CMYK values are padded with zeros to 36, the length of the arrays the tests
        // read into.
        v.resize(36);
        ASSERT_EQ(cdbi_add_colour_values(cdb, group.c_str(), "Red", "cmyk", 0, v.data(), 0, 0), 0);
        ASSERT_EQ(cdbi_close(cdb), 0);
        cdb_data_release(cdb);
    }
};

TEST_F(InkGroupColours, AnInkWhoseColourIsInItsGroupsClassicDatabaseIsReadFromThere)
{
    double v[36] = {};
    int32_t c = -1, r = -1;
    // "Red" was added to the book as Lab 48, 68, 48 and yet answers in CMYK with the classic
    // group's values, while column and row still give its place in the book.
    ASSERT_EQ(tcdb_get_ink_colour(&db, "Proof", "Red", "cmyk", 100, nullptr, v, &c, &r), 0);
    EXPECT_EQ((std::array<double, 4>{v[0], v[1], v[2], v[3]}), (std::array<double, 4>{10, 90, 80, 5}));
    EXPECT_EQ((std::array<int32_t, 2>{c, r}), (std::array<int32_t, 2>{0, 0}));
    // "Blue" is not in the classic group: its own Lab values.
    ASSERT_EQ(tcdb_get_ink_colour(&db, "Proof", "Blue", "lab", 100, nullptr, v, &c, &r), 0);
    EXPECT_EQ((std::array<double, 3>{v[0], v[1], v[2]}), (std::array<double, 3>{30, 20, -60}));
    int32_t state = 0;
    double listed[36] = {};
    const char *first = tcdb_next_ink(&db, &state, "Proof", "cmyk", 100, nullptr, listed, &c, &r);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "Red");
    EXPECT_EQ(listed[1], 90);
    CDB_ENTRY entry;
    ASSERT_EQ(tcdb_get_colour_entry(&db, "Proof", "Red", &entry), 0);
    EXPECT_STREQ(entry.proc, "cmyk");
    qxtest::ErrorCapture errors;
    // A colour entry comes from the classic group alone, so "Blue", which the book holds, fails
    // just as "Nowhere" does.
    EXPECT_EQ(tcdb_get_colour_entry(&db, "Proof", "Blue", &entry), -1);
    EXPECT_EQ(tcdb_get_colour_entry(&db, "Proof", "Nowhere", &entry), -1);
}

TEST_F(InkGroupColours, NamesAndNumbersGoThroughTheGroupsNameConverter)
{
    EXPECT_EQ(tcdb_convert_name(&db, group.c_str(), "Red"), 4711);
    EXPECT_STREQ(tcdb_name_by_number(&db, group.c_str(), 4711), "Red");
    qxtest::ErrorCapture errors;
    EXPECT_EQ(tcdb_name_by_number(&db, group.c_str(), 12), nullptr);
    EXPECT_EQ(tcdb_name_by_number(&db, group.c_str(), 70000), nullptr);
    // Groups without a classic colour database, and names that would reach another folder.
    for (const char *g : {"Other", "..", "a/b", "a.b", ""})
        EXPECT_EQ(tcdb_convert_name(&db, g, "Red"), -1) << g;
}

TEST(ColourDbTcdbBase, AnInksOwnValuesAreTintedTowardsTheWhiteOfTheProcess)
{
    qxtest::ColourDbTree tree;
    TIdb db{tree.library().get()};
    ASSERT_EQ(db.CreateBook("Tint", nullptr, 1, 1, 2, 0), 0);
    const double lab[3] = {40, 60, -20};
    ASSERT_EQ(tcdb_add_ink_lab(&db, "Tint", nullptr, "Violet", 0, lab), 0);
    TProcFac *procs = tree.library()->GetProcFac();
    ASSERT_NE(procs, nullptr);
    ASSERT_EQ(procs->GetNrOfInks("lab"), 3);
    // White is asked from the process table, so the expected tints follow the encoding the process
    // defines.
    const double w = procs->GetWhiteEncoding("lab");
    double v[36] = {};
    int32_t c = -1, r = -1;
    ASSERT_EQ(tcdb_get_ink_colour(&db, "Tint", "Violet", "lab", 50, nullptr, v, &c, &r), 0);
    // A tint lies on the straight line from white to the full value. At 50 percent a full value of
    // 40 becomes w + (40 - w) * 0.5, the midpoint, and at 0 percent w itself is left.
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(v[i], w + (lab[i] - w) * 0.5) << i;
    ASSERT_EQ(tcdb_get_ink_colour(&db, "Tint", "Violet", "lab", 0, nullptr, v, &c, &r), 0);
    EXPECT_DOUBLE_EQ(v[1], w);
    // The listing gives the colour's own values whatever percentage it is handed.
    int32_t state = 0;
    const char *n = tcdb_next_ink(&db, &state, "Tint", "lab", 50, nullptr, v, &c, &r);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ((std::array<double, 3>{v[0], v[1], v[2]}), (std::array<double, 3>{40, 60, -20}));
}
