// Cursor, pages and display windows of a classic colour group.
#include "classicdb_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so every test here starts with its own
// database and error capture, and group names such as "book" and "flat" can be used again.
struct ClassicPositions : ::testing::Test {
    qxtest::ClassicDb db;
    qxtest::ErrorCapture errors;
    // A fatal failure in SetUp keeps the test body from running, so the tests use db.cdb without
    // checking it again.
    void SetUp() override { ASSERT_NE(db.cdb, nullptr); }
    // A group of n colours placed automatically (25 a page, 5 columns of 5 rows).
    void fill(const char *group, int n, int32_t psx = 1, int32_t psy = 1)
    {
        // psx and psy of 1 give the group positions; the tests of groups without positions pass 0
        // for both, with a page of 1 by 1.
        ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), group, psx, psy, 5, 5, 0, 0, -1, "w", "", 0), 0);
        for (int i = 0; i < n; ++i) {
            // The first channel carries the colour's number, so a test can tell a colour by its
            // value as well as by its name. It starts again at 0 after 99, which leaves it unique
            // for the 100 colours of the largest group used here.
            double v[36] = {double(i % 100), 0, 0, 0};
            CDB_COLOR c = cdbi_color_new(db.tree.library(), nullptr, v, "cmyk");
            const std::string name = "c" + std::to_string(i);
            ASSERT_EQ(cdbi_add_colour(db.cdb, group, c, name.c_str(), 0, 0), 0);
            cdb_color_free(c);
        }
        // A process file of the group is open for the page moves.
        ASSERT_NE(cdbi_open_file(db.cdb, group, "cmyk", 0), nullptr);
    }
    std::string current(const char *group)
    {
        // Mode 2 asks for the colour the cursor stands on, so this shows where the preceding
        // position call left it. A null name is returned as an empty string.
        int32_t mode = 2, c, r;
        double v[36];
        const char *n = cdbi_gr_list_group(db.cdb, &mode, group, "cmyk", 100, nullptr, v, &c, &r);
        return n ? n : "";
    }
};

} // namespace

TEST_F(ClassicPositions, ColourNumbersInBounds)
{
    fill("empty", 0);
    // Number 0 is accepted even in a group without colours, while 1 is out of bounds there. With
    // three colours the numbers run from 0 to 2.
    EXPECT_EQ(cdbi_pos_set_colour(db.cdb, "empty", 0), 0);
    EXPECT_EQ(cdbi_pos_set_colour(db.cdb, "empty", 1), -1);
    fill("three", 3);
    EXPECT_EQ(cdbi_pos_set_colour(db.cdb, "three", 2), 0);
    EXPECT_EQ(current("three"), "c2");
    EXPECT_EQ(cdbi_pos_set_colour(db.cdb, "three", 3), -1);
    EXPECT_TRUE(errors.saw("Colour number out of bound 3"));
    EXPECT_EQ(cdbi_pos_set_colour(db.cdb, "three", -1), -1);
}

TEST_F(ClassicPositions, AutomaticPlacementAndPages)
{
    fill("book", 60);
    // 60 colours at 25 a page fill two pages and put 10 on a third.
    EXPECT_EQ(cdbi_gr_get_nrop(db.cdb->groups.get(), "book"), 3);
    CDB_ENTRY e;
    // Columns, rows and pages count from 0. c7 has 7 / 5 = 1 full column before it and stands at
    // row 7 % 5 = 2.
    ASSERT_EQ(cdbi_read_entry(db.cdb, "book", "c7", &e), 0);
    EXPECT_EQ(e.column, 1); // down the 5 rows of a column first
    EXPECT_EQ(e.row, 2);
    EXPECT_EQ(e.page, 0);
    ASSERT_EQ(cdbi_read_entry(db.cdb, "book", "c25", &e), 0);
    EXPECT_EQ(e.page, 1);
    EXPECT_EQ(e.column, 0);
    EXPECT_EQ(e.row, 0);

    // Page 2 begins at colour 2 * 25 = 50. Three pages are numbered 0 to 2, so 3 is refused.
    ASSERT_EQ(cdbi_pos_set_page(db.cdb, "book", 2), 0);
    EXPECT_EQ(current("book"), "c50");
    EXPECT_EQ(cdbi_pos_set_page(db.cdb, "book", 3), -1);
    EXPECT_TRUE(errors.saw("Page number out of bound 3"));
    // Next page from the middle of page 0, and staying on the last page.
    ASSERT_EQ(cdbi_pos_set_colour(db.cdb, "book", 3), 0);
    // The move goes to the start of the next page: from colour 3 to 25, not to 28.
    ASSERT_EQ(cdbi_pos_next_page(db.cdb, "book"), 0);
    EXPECT_EQ(current("book"), "c25");
    ASSERT_EQ(cdbi_pos_set_colour(db.cdb, "book", 55), 0);
    // Colour 55 is on the last page. The call still succeeds and leaves the cursor on 55 instead
    // of taking it to the page's start at 50.
    ASSERT_EQ(cdbi_pos_next_page(db.cdb, "book"), 0);
    EXPECT_EQ(current("book"), "c55");
    // Previous page: from the middle of page 2 to the start of page 1; at page 0's start stay.
    ASSERT_EQ(cdbi_pos_prev_page(db.cdb, "book"), 0);
    EXPECT_EQ(current("book"), "c25");
    ASSERT_EQ(cdbi_pos_prev_page(db.cdb, "book"), 0);
    EXPECT_EQ(current("book"), "c0");
    ASSERT_EQ(cdbi_pos_prev_page(db.cdb, "book"), 0);
    EXPECT_EQ(current("book"), "c0");
    ASSERT_EQ(cdbi_pos_set_colour(db.cdb, "book", 4), 0);
    // Page 0 has no page before it, so from its middle the cursor goes back to the page's own
    // start.
    ASSERT_EQ(cdbi_pos_prev_page(db.cdb, "book"), 0);
    EXPECT_EQ(current("book"), "c0");
}

TEST_F(ClassicPositions, PageMovesNeedAnOpenProcessFile)
{
    // The group is added directly, not through fill, because fill would open a process file and
    // the page move would then succeed.
    ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "lone", 1, 1, 5, 5, 0, 0, -1, "w", "", 0), 0);
    EXPECT_EQ(cdbi_pos_next_page(db.cdb, "lone"), -1);
    EXPECT_TRUE(errors.saw("Please load specific data-base file for group loneand any process"));
}

TEST_F(ClassicPositions, GroupsWithoutPositionsHaveOnePage)
{
    ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "flat", 0, 0, 1, 1, 0, 0, -1, "w", "", 0), 0);
    double v[36] = {1, 2, 3, 4};
    for (const char *n : {"a", "b", "c"})
        ASSERT_EQ(cdbi_add_colour_values(db.cdb, "flat", n, "cmyk", 0, v, 0, 0), 0);
    ASSERT_NE(cdbi_open_file(db.cdb, "flat", "cmyk", 0), nullptr);
    EXPECT_EQ(cdbi_gr_get_nrop(db.cdb->groups.get(), "flat"), 1);
    // The cursor is put on the second of three colours. The one page is also the last, so the
    // next-page call succeeds and the cursor stays on "b".
    ASSERT_EQ(cdbi_pos_set_colour(db.cdb, "flat", 1), 0);
    EXPECT_EQ(cdbi_pos_next_page(db.cdb, "flat"), 0);
    EXPECT_EQ(current("flat"), "b");
}

TEST_F(ClassicPositions, WindowsOfPages)
{
    fill("seven", 7);
    // The caller supplies the slots, and there must be one for each position of the window: 5 * 5
    // for one page.
    std::vector<CDB_SLOT> slots(25);
    ASSERT_EQ(cdbi_pos_get_page(db.cdb, "seven", "cmyk", 0, 1, 0, slots.data()), 0);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(std::string(slots[size_t(i)].name), "c" + std::to_string(i));
        EXPECT_EQ(slots[size_t(i)].number, i);
        EXPECT_EQ(slots[size_t(i)].values[0], uint8_t(i));
    }
    for (int i = 7; i < 25; ++i) {
        EXPECT_STREQ(slots[size_t(i)].name, "") << i;
        EXPECT_EQ(slots[size_t(i)].values[0], 0) << "paper of cmyk is 0";
    }
    // Scrolling a one-page window of a three-page group equals a fresh fill there.
    fill("book", 60);
    // The window is one page wide and the offset counts pages. Pages 0 to 2 exist, so an offset of
    // 5 ends at page 2, whose first colour is 50.
    ASSERT_EQ(cdbi_pos_get_page(db.cdb, "book", "cmyk", 0, 1, 5, slots.data()), 0);
    EXPECT_STREQ(slots[0].name, "c50") << "the offset is clamped to the last page";
    ASSERT_EQ(cdbi_pos_scroll(db.cdb, "book", "cmyk", -1, slots.data()), 0);
    EXPECT_STREQ(slots[0].name, "c25");
    EXPECT_STREQ(slots[24].name, "c49");
    // Nine pages back from page 1 stops at page 0 and still succeeds.
    ASSERT_EQ(cdbi_pos_scroll(db.cdb, "book", "cmyk", -9, slots.data()), 0);
    EXPECT_STREQ(slots[0].name, "c0");
    ASSERT_EQ(cdbi_pos_scroll(db.cdb, "book", "cmyk", -1, slots.data()), 0) << "nothing to scroll";
    EXPECT_STREQ(slots[0].name, "c0");
}

TEST_F(ClassicPositions, ScrollingMovesTheVisibleSlotsAndEqualsAFreshFill)
{
    fill("book", 100); // four pages of 25
    // Two pages of 25 slots each.
    const size_t count = 50;
    // EXPECT_EQ is used because the ASSERT macros return without a value and so can't stand in a
    // lambda that returns a vector.
    auto fresh = [&](int32_t first_colour) {
        std::vector<CDB_SLOT> s(count);
        EXPECT_EQ(cdbi_pos_get_page(db.cdb, "book", "cmyk", first_colour, 2, 0, s.data()), 0);
        return s;
    };
    // Slots are compared byte by byte, so what lies behind the end of a name has to match too, not
    // just the readable text.
    auto same = [&](const std::vector<CDB_SLOT> &a, const std::vector<CDB_SLOT> &b) {
        for (size_t i = 0; i < count; ++i)
            if (std::memcmp(&a[i], &b[i], sizeof(CDB_SLOT)) != 0)
                return ::testing::AssertionFailure() << "slot " << i << ": " << a[i].name << " vs " << b[i].name;
        return ::testing::AssertionSuccess();
    };
    // Steps smaller than the window, the window size and more, forward and back.
    const struct {
        // The expected first colours follow from 25 colours a step and a last start of 100 - 50 =
        // 50. The third case therefore stays at 50, -5 stops at 0 and 9 stops at 50 again.
        int32_t steps, first;
    } cases[] = {{1, 25}, {1, 50}, {1, 50}, {-1, 25}, {-1, 0}, {2, 50}, {-5, 0}, {9, 50}};
    std::vector<CDB_SLOT> slots = fresh(0);
    for (const auto &c : cases) {
        ASSERT_EQ(cdbi_pos_scroll(db.cdb, "book", "cmyk", c.steps, slots.data()), 0) << c.steps;
        const std::vector<CDB_SLOT> expected = fresh(c.first);
        EXPECT_TRUE(same(slots, expected)) << "scroll by " << c.steps << " to colour " << c.first;
        slots = expected;
    }
    // The slots that stay visible are moved, not read again: a mark on one travels with it.
    slots = fresh(0);
    std::strcpy(slots[30].short_name, "mark");
    // One step is 25 slots: slot 30 moves to slot 5, and slots 25 to 49 are filled with c50 to
    // c74.
    ASSERT_EQ(cdbi_pos_scroll(db.cdb, "book", "cmyk", 1, slots.data()), 0);
    EXPECT_STREQ(slots[5].name, "c30");
    EXPECT_STREQ(slots[5].short_name, "mark");
    EXPECT_STREQ(slots[25].name, "c50");
    EXPECT_STREQ(slots[49].name, "c74");
    ASSERT_EQ(cdbi_pos_scroll(db.cdb, "book", "cmyk", -1, slots.data()), 0);
    EXPECT_STREQ(slots[30].short_name, "mark");
    EXPECT_STREQ(slots[0].name, "c0");
    EXPECT_STREQ(slots[24].name, "c24");
}

TEST_F(ClassicPositions, ScrollingAWindowOfColoursMovesItsSlots)
{
    ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "flat", 0, 0, 1, 1, 0, 0, -1, "w", "", 0), 0);
    for (int i = 0; i < 10; ++i) {
        double v[36] = {double(i), 0, 0, 0};
        ASSERT_EQ(cdbi_add_colour_values(db.cdb, "flat", ("f" + std::to_string(i)).c_str(), "cmyk", 0, v, 0, 0), 0);
    }
    ASSERT_NE(cdbi_open_file(db.cdb, "flat", "cmyk", 0), nullptr);
    // In a group without positions the window is counted in colours, so this one needs four slots
    // and a scroll step moves it by one colour.
    std::vector<CDB_SLOT> slots(4), expected(4);
    ASSERT_EQ(cdbi_pos_get_page(db.cdb, "flat", "cmyk", 0, 4, 0, slots.data()), 0);
    std::strcpy(slots[3].short_name, "mark");
    ASSERT_EQ(cdbi_pos_scroll(db.cdb, "flat", "cmyk", 2, slots.data()), 0);
    EXPECT_STREQ(slots[1].short_name, "mark");
    // The mark has done its work after moving from slot 3 to slot 1. It is cleared so that the
    // bytewise comparison with a fresh fill can match.
    std::memset(slots[1].short_name, 0, sizeof slots[1].short_name);
    // This fill starts at colour 2, where the scroll has already put the window, so the next
    // scroll goes on from the same place.
    ASSERT_EQ(cdbi_pos_get_page(db.cdb, "flat", "cmyk", 2, 4, 0, expected.data()), 0);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&slots[i], &expected[i], sizeof(CDB_SLOT)), 0) << i;
    // The last window of 4 among 10 colours starts at 10 - 4 = 6.
    ASSERT_EQ(cdbi_pos_scroll(db.cdb, "flat", "cmyk", 9, slots.data()), 0) << "clamped to the last colours";
    EXPECT_STREQ(slots[0].name, "f6");
    EXPECT_STREQ(slots[3].name, "f9");
    ASSERT_EQ(cdbi_pos_scroll(db.cdb, "flat", "cmyk", -1, slots.data()), 0);
    EXPECT_STREQ(slots[0].name, "f5");
    EXPECT_STREQ(slots[3].name, "f8");
}
