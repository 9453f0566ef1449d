// Adding, replacing, removing, changing and renaming the colours of a classic colour group.
#include "classicdb_test_util.h"

#include <reuse/rdb.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh database whose group "books" has five columns and rows, and helpers that
// add a colour, list the names in number order and open a process file. Changes stay in memory
// until cdbi_close, so tests that compare files on disk close the database first.
struct ClassicChanges : ::testing::Test {
    qxtest::ClassicDb db;
    qxtest::ErrorCapture errors;
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests may use db.cdb and
        // the group without checking them again.
        ASSERT_NE(db.cdb, nullptr);
        ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "books", 1, 1, 5, 5, 0, 0, -1, "w", "", 1), 0);
    }
    int32_t add(const char *name, std::vector<double> v = {1, 2, 3, 4}, int32_t replace = 0, int32_t column = 0,
                int32_t row = 0, const char *proc = "cmyk")
    {
        // The vector is taken by value so that it can be padded here: {1, 2, 3} becomes those
        // three values and 33 zeros. The call gets a bare pointer with no length, so a short list
        // must not be passed on as it is.
        v.resize(36);
        return cdbi_add_colour_values(db.cdb, "books", name, proc, replace, v.data(), column, row);
    }
    std::vector<std::string> names()
    {
        // The list is sized by the group's own counter, not by the colours found. A counter of -1,
        // as for an unknown group, gives an empty list instead of a huge size_t.
        std::vector<std::string> out(size_t(std::max(0, cdbi_gr_get_nroc(db.cdb->groups.get(), "books"))));
        int32_t it = 0;
        CDB_ENTRY e;
        char n[CDB_MAX_NAME + 1];
        // Each name goes into the slot of its stored number, whatever order the iteration has. A
        // missing number leaves an empty string and a number out of range is dropped, so comparing
        // the result checks counter, numbering and names at once.
        while (cdbi_next_colour(db.cdb, &it, "books", &e, n))
            if (e.number >= 0 && size_t(e.number) < out.size())
                out[size_t(e.number)] = n;
        return out;
    }
    RDB *file(const char *proc)
    {
        CDB_OPEN_FILE *f = cdbi_open_file(db.cdb, "books", proc, 0);
        // The open call has two ways to say no, a null pointer and the marker CDBI_FILE_MISSING.
        // The marker is not null but is no file either, so it must be ruled out before rdb is
        // read.
        return f && f != CDBI_FILE_MISSING ? f->rdb : nullptr;
    }
};

} // namespace

TEST_F(ClassicChanges, AddingWithExplicitPositionsAndReplacing)
{
    ASSERT_EQ(add("a", {1, 2, 3, 4}, 0, 0, 0), 0);
    EXPECT_EQ(cdbi_gr_get_nrop(db.cdb->groups.get(), "books"), 1);
    ASSERT_EQ(add("b", {1, 2, 3, 4}, 0, 2, 0), 0);
    EXPECT_EQ(cdbi_gr_get_nrop(db.cdb->groups.get(), "books"), 1) << "column 2, row 0: no new page";
    // Asking for column 0, row 0 again, after a colour already stands there, opens a second page.
    // Pages count from 0, so "c" is on page 1 while the page count is 2.
    ASSERT_EQ(add("c", {1, 2, 3, 4}, 0, 0, 0), 0);
    EXPECT_EQ(cdbi_gr_get_nrop(db.cdb->groups.get(), "books"), 2);
    CDB_ENTRY e;
    ASSERT_EQ(cdbi_read_entry(db.cdb, "books", "c", &e), 0);
    EXPECT_EQ(e.page, 1);
    // An existing name is refused, unless replacing: the colour moves to the end.
    EXPECT_EQ(add("A"), -1);
    EXPECT_TRUE(errors.saw("Colour A already exists in group, not replaced"));
    // Same name with the replace argument set to 1: the order a, b, c becomes b, c, a, and the
    // read below must give the new first value 9, not the old 1.
    ASSERT_EQ(add("a", {9, 9, 9, 9}, 1), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "a"}));
    double v[36];
    int32_t col, row;
    ASSERT_EQ(cdb_get_col(db.cdb, "books", "a", "cmyk", 100, nullptr, v, &col, &row), 0);
    EXPECT_EQ(v[0], 9.0);
    // Checks in order: protection, support, coordinates.
    EXPECT_EQ(add("x", {1, 2, 3}, 0, 0, 0, "nosupp"), -1);
    EXPECT_TRUE(errors.saw("Entrance process nosupp should have cdb_support !"));
}

TEST_F(ClassicChanges, NamesThatCannotBeStoredAreRefusedAndChangeNothing)
{
    ASSERT_EQ(add("keep"), 0);
    ASSERT_EQ(cdbi_close(db.cdb), 0);
    // The snapshots are taken after a close, so they hold "keep" as written. The second close
    // below would write any change left in memory, which makes the comparison cover more than the
    // return values.
    const std::string gen = qxtest::read_file(db.file("cdb_books_gen.res"));
    const std::string group_res = qxtest::read_file(db.file("cdb_group.res"));
    // Length is not the only limit: a hundred percent signs are refused although they are far
    // fewer than the 256 letters. Every name is tried on all three ways in, which are adding
    // values, adding a handle and renaming.
    for (const std::string &bad : {std::string("two\nlines"), std::string("cr\rname"), std::string(256, 'n'),
                                   std::string(100, '%'), std::string()}) {
        EXPECT_EQ(add(bad.c_str()), -1);
        CDB_COLOR c = cdbi_color_new(db.tree.library(), nullptr, nullptr, "lab");
        EXPECT_EQ(cdbi_add_colour(db.cdb, "books", c, bad.c_str(), 0, 0), -1);
        cdb_color_free(c);
        EXPECT_EQ(cdbi_rename_colour(db.cdb, "books", "keep", bad.c_str()), -1);
    }
    EXPECT_EQ(cdbi_gr_get_nroc(db.cdb->groups.get(), "books"), 1);
    ASSERT_EQ(cdbi_close(db.cdb), 0);
    EXPECT_EQ(qxtest::read_file(db.file("cdb_books_gen.res")), gen);
    EXPECT_EQ(qxtest::read_file(db.file("cdb_group.res")), group_res);
}

TEST_F(ClassicChanges, AddingColourHandles)
{
    CDB_COLOR c = cdbi_color_new(db.tree.library(), nullptr, nullptr, "cmyk");
    // With a null name the colour is stored under the name its handle carries. This handle has
    // none yet, so the call fails until cdb_color_set_colorname has been called.
    EXPECT_EQ(cdbi_add_colour(db.cdb, "books", c, nullptr, 0, 0), -1);
    EXPECT_TRUE(errors.saw("colour has no name !; colour not added !"));
    cdb_color_set_colorname(c, "Handle");
    ASSERT_EQ(cdbi_add_colour(db.cdb, "books", c, nullptr, 0, 0), 0);
    cdb_color_free(c);
    // A process without support is entered as XYZ.
    double v[36] = {10, 20, 30};
    // The entry must record xyz, the process the values were converted to, and not nosupp. Its
    // number is 1 because "Handle" already took 0.
    CDB_COLOR n = cdbi_color_new(db.tree.library(), nullptr, v, "nosupp");
    ASSERT_EQ(cdbi_add_colour(db.cdb, "books", n, "Converted", 0, 0), 0);
    cdb_color_free(n);
    EXPECT_TRUE(errors.saw("Entrance process nosupp should have cdb_support, color added as xyz !"));
    CDB_ENTRY e;
    ASSERT_EQ(cdbi_read_entry(db.cdb, "books", "Converted", &e), 0);
    EXPECT_STREQ(e.proc, "xyz");
    EXPECT_EQ(e.number, 1);
}

TEST_F(ClassicChanges, RemovingRenumbersTheColoursBehind)
{
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(add(("c" + std::to_string(i)).c_str()), 0);
    // The update comes first so that the other processes hold values for c3 too; otherwise finding
    // none in rgbmon after the removal would prove nothing.
    ASSERT_EQ(cdbi_update_group(db.cdb, "books"), 0);
    ASSERT_EQ(cdbi_remove_colour(db.cdb, "books", "c3"), 0);
    EXPECT_EQ(cdbi_gr_get_nroc(db.cdb->groups.get(), "books"), 9);
    EXPECT_EQ(names(), (std::vector<std::string>{"c0", "c1", "c2", "c4", "c5", "c6", "c7", "c8", "c9"}));
    // c9 was the tenth colour with number 9. The six colours behind c3 each move down by one, so
    // it is now 8.
    EXPECT_EQ(cdbi_colour_number(db.cdb, "books", "c9"), 8);
    EXPECT_EQ(file("rgbmon") ? rdb_get_value(file("rgbmon"), "c3", "v") : nullptr, nullptr);
    EXPECT_TRUE(db.cdb->resync);
    // Removing a missing colour fails.
    EXPECT_EQ(cdbi_remove_colour(db.cdb, "books", "c3"), -1);
    // The last colour takes the group's spectral file with it.
    ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "one", 0, 0, 1, 1, 0, 0, -1, "w", "", 0), 0);
    // The spectral file is made explicitly, because its absence after the removal would mean
    // nothing if it had never been there.
    ASSERT_EQ(cdbi_create_proc_file(db.cdb, "one", "spec", "w"), 0);
    double v[36] = {1, 2, 3, 4};
    ASSERT_EQ(cdbi_add_colour_values(db.cdb, "one", "only", "cmyk", 0, v, 0, 0), 0);
    ASSERT_EQ(cdbi_remove_colour(db.cdb, "one", "only"), 0);
    EXPECT_FALSE(fs::exists(db.file("cdb_one_spec.res")));
    // A protected group keeps its colours.
    cdbi_gr_set_uwp(db.cdb->groups.get(), "books", 1);
    EXPECT_EQ(cdbi_remove_colour(db.cdb, "books", "c0"), -1);
    EXPECT_TRUE(errors.saw("Unable to remove colour c0, from group books, is write protected"));
}

TEST_F(ClassicChanges, RenamingAndChanging)
{
    ASSERT_EQ(add("red"), 0);
    ASSERT_EQ(add("blue"), 0);
    EXPECT_EQ(cdbi_rename_colour(db.cdb, "books", "red", "blue"), -1);
    EXPECT_TRUE(errors.saw("Colour blue already exists in group, not replaced"));
    EXPECT_EQ(cdbi_rename_colour(db.cdb, "books", "green", "teal"), -1);
    EXPECT_TRUE(errors.saw("Colour green does not exist in group, not replaced"));
    // A rename keeps the colour's number: crimson takes slot 0 from red instead of moving to the
    // end, unlike a replacing add.
    ASSERT_EQ(cdbi_rename_colour(db.cdb, "books", "red", "crimson"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"crimson", "blue"}));
    ASSERT_EQ(cdbi_update_group(db.cdb, "books"), 0);
    EXPECT_NE(rdb_get_value(file("rgbmon"), "crimson", "v"), nullptr);

    // Changing the entrance process to one with 12 coordinates: the other processes lose
    // their values, and the next update derives them again.
    double hexa[36] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 10, 20, 30};
    ASSERT_EQ(cdbi_change_colour(db.cdb, "books", "crimson", "scarlet", "hexa", hexa, -1, -1, -1), 0);
    CDB_ENTRY e;
    ASSERT_EQ(cdbi_read_entry(db.cdb, "books", "scarlet", &e), 0);
    EXPECT_STREQ(e.proc, "hexa");
    EXPECT_EQ(e.number, 0);
    // Items hold ten values each, so the 12 coordinates are split: v0 takes ten and v1 the last
    // two.
    EXPECT_NE(rdb_get_value(file("hexa"), "scarlet", "v1"), nullptr);
    EXPECT_EQ(rdb_get_value(file("cmyk"), "scarlet", "v"), nullptr);
    EXPECT_TRUE(db.cdb->resync);
    ASSERT_EQ(cdbi_update_group(db.cdb, "books"), 0);
    double v[36];
    ASSERT_EQ(cdbi_read_values(file("cmyk"), "scarlet", 4, v, false), 0);
    // The first hexa value 10 leaves 0.9 and the fourth, 40, leaves 0.6. Their product is 0.54, so
    // the derived cyan is 100 - 54 = 46.
    EXPECT_NEAR(v[0], 100 - 100 * 0.9 * 0.6, 0.01); // toy model: cyan times the fourth channel
    ASSERT_EQ(cdbi_read_values(file("many"), "scarlet", 25, v, false), 0);
    EXPECT_EQ(cdbi_change_colour(db.cdb, "books", "nothere", "x", "cmyk", hexa, -1, -1, -1), -1);
}

TEST_F(ClassicChanges, ReplacingByAnotherColour)
{
    ASSERT_EQ(add("old"), 0);
    CDB_COLOR old_colour = cdbi_color_new3(db.tree.library(), db.cdb, "old", "books");
    // Passing the same handle twice gives the message without a name. A different handle that
    // carries the old name gives the one with the name, and only a new name lets the change
    // through.
    EXPECT_EQ(cb_modify_colour(db.cdb, "books", old_colour, old_colour), -1);
    EXPECT_TRUE(errors.saw("Colour already exists in group, not replaced"));
    double v[36] = {5, 5, 5, 5};
    CDB_COLOR same_name = cdbi_color_new(db.tree.library(), nullptr, v, "cmyk");
    cdb_color_set_colorname(same_name, "old");
    EXPECT_EQ(cb_modify_colour(db.cdb, "books", old_colour, same_name), -1);
    EXPECT_TRUE(errors.saw("Colour old already exists in group, not replaced"));
    cdb_color_set_colorname(same_name, "new");
    ASSERT_EQ(cb_modify_colour(db.cdb, "books", old_colour, same_name), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"new"});
    cdb_color_free(same_name);
    // The handle stays allocated although its colour has left the group. It was made with
    // cdbi_color_new3 on this database and counts as a user of it until freed.
    cdb_color_free(old_colour);
}

// Damaged files of a group: every change is refused, and nothing on disk changes.
TEST(ClassicDamagedFiles, ChangesAreRefusedAndFilesKept)
{
    // Declared before db, so it is destroyed after it and still captures messages while the
    // database is torn down.
    qxtest::ErrorCapture errors;
    qxtest::ClassicDb db;
    ASSERT_NE(db.cdb, nullptr);
    ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "books", 1, 1, 5, 5, 0, 0, -1, "w", "", 0), 0);
    double v[36] = {1, 2, 3, 4};
    ASSERT_EQ(cdbi_add_colour_values(db.cdb, "books", "red", "cmyk", 0, v, 0, 0), 0);
    ASSERT_EQ(cdbi_close(db.cdb), 0);
    struct Case {
        const char *file;
        std::string text;
    };
    // The first cases are a header without its bracket, two colours where the counter says one, a
    // 99 in a group of one colour, a missing cepm item, a 10 MiB process name and a word in place
    // of a number. The case with a zero byte needs its explicit length, 13 + 9 + 6 + 9 + 1 = 38,
    // since a plain C string would end before that byte.
    const Case cases[] = {
        {"cdb_books_gen.res", "[_internal_]\n[global]\n[red\ncepm=cmyk 1 0 0 0 0\n"},
        {"cdb_books_gen.res", "[_internal_]\n[global]\n[red]\ncepm=cmyk 1 0 0 0 0\n[red2]\ncepm=cmyk 1 0 0 1 0\n"},
        {"cdb_books_gen.res", "[_internal_]\n[global]\n[red]\ncepm=cmyk 1 99 0 0 0\n"},
        {"cdb_books_gen.res", "[_internal_]\n[global]\n[red]\n"},
        {"cdb_books_gen.res", "[_internal_]\n[global]\n[red]\ncepm=" + std::string(10 << 20, 'c') + " 1 0 0 0 0\n"},
        {"cdb_books_gen.res", "[_internal_]\n[global]\n[red]\ncepm=cmyk 1 zero 0 0 0\n"},
        {"cdb_books_gen.res", std::string("[_internal_]\n[global]\n[red]\ncepm=cmyk\0 1", 38)},
        {"cdb_books_cmyk.res", "[_internal_]\n[global]\n[red]\nv= 1.000 two 3.000 4.000 \n"},
    };
    for (const Case &k : cases) {
        db.reopen();
        ASSERT_NE(db.cdb, nullptr);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. The snapshots that follow therefore hold the damaged text, and the later
        // comparisons demand that it is neither repaired nor overwritten.
        std::ofstream(db.file(k.file), std::ios::binary | std::ios::trunc) << k.text;
        const std::string gen = qxtest::read_file(db.file("cdb_books_gen.res"));
        const std::string cmyk = qxtest::read_file(db.file("cdb_books_cmyk.res"));
        const std::string groups = qxtest::read_file(db.file("cdb_group.res"));
        // A damaged general file refuses every change; a damaged value is refused when read.
        if (std::string(k.file) == "cdb_books_gen.res") {
            // The message is cut to 80 characters because one case carries a text of 10 MiB.
            EXPECT_EQ(cdbi_add_colour_values(db.cdb, "books", "blue", "cmyk", 0, v, 1, 0), -1) << k.text.substr(0, 80);
        }
        double out[36];
        int32_t c, r;
        EXPECT_EQ(cdb_get_col(db.cdb, "books", "red", "cmyk", 100, nullptr, out, &c, &r), -1) << k.text.substr(0, 80);
        // The result of closing does not matter here, only that it leaves all three files byte for
        // byte as they were.
        cdbi_close(db.cdb);
        EXPECT_EQ(qxtest::read_file(db.file("cdb_books_gen.res")), gen);
        EXPECT_EQ(qxtest::read_file(db.file("cdb_books_cmyk.res")), cmyk);
        EXPECT_EQ(qxtest::read_file(db.file("cdb_group.res")), groups);
    }
}

TEST_F(ClassicChanges, AColourWhoseNameHoldsGlobalIsListedLikeAnyOther)
{
    // The files have a topic of their own called [global] that is not a colour. Only that exact
    // topic may be passed over, so the word is tried in front, at the end and in capitals.
    ASSERT_EQ(add("Global Blue"), 0);
    ASSERT_EQ(add("red"), 0);
    ASSERT_EQ(add("my_global"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Global Blue", "red", "my_global"}));
}

TEST_F(ClassicChanges, TheFirstColourOfAGroupWithColumnsOnlyOrNoFlagsOpensPageZero)
{
    for (const auto &[group, psx, psy] : {std::tuple<const char *, int32_t, int32_t>{"strip", 1, 0}, {"plain", 0, 0}}) {
        ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), group, psx, psy, 5, 5, 0, 0, -1, "w", "", 1), 0);
        std::vector<double> v{1, 2, 3, 4};
        v.resize(36);
        ASSERT_EQ(cdbi_add_colour_values(db.cdb, group, "first", "cmyk", 0, v.data(), 0, 0), 0) << group;
        // Column 1 of the same row is still free, so the second colour joins the first on page 0
        // and the page count stays 1.
        ASSERT_EQ(cdbi_add_colour_values(db.cdb, group, "second", "cmyk", 0, v.data(), 1, 0), 0) << group;
        EXPECT_EQ(cdbi_gr_get_nrop(db.cdb->groups.get(), group), 1) << group;
        CDB_ENTRY e;
        ASSERT_EQ(cdbi_read_entry(db.cdb, group, "first", &e), 0);
        EXPECT_EQ(e.page, 0) << group;
        ASSERT_EQ(cdbi_read_entry(db.cdb, group, "second", &e), 0);
        EXPECT_EQ(e.page, 0) << group;
        EXPECT_EQ(cdbi_pos_set_page(db.cdb, group, 0), 0) << group;
    }
}

TEST(ClassicReplace, AnEntranceFileThatCannotBeOpenedKeepsTheOldColour)
{
    qxtest::ErrorCapture errors;
    qxtest::ClassicDb db;
    ASSERT_NE(db.cdb, nullptr);
    ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "books", 1, 1, 5, 5, 0, 0, -1, "w", "", 0), 0);
    double v[36] = {1, 2, 3, 4};
    ASSERT_EQ(cdbi_add_colour_values(db.cdb, "books", "red", "cmyk", 0, v, 0, 0), 0);
    ASSERT_EQ(cdbi_close(db.cdb), 0);
    // The entrance file is damaged: it cannot be opened for the new values.
    db.reopen();
    ASSERT_NE(db.cdb, nullptr);
    // Only the values file is damaged; the general file, which lists the colours, stays intact.
    // That separates a failed replacement from a group that cannot be read at all.
    std::ofstream(db.file("cdb_books_cmyk.res"), std::ios::binary | std::ios::trunc)
        << "[_internal_]\n[global]\n[red\nv= 1.000 2.000 3.000 4.000 \n";
    const std::string gen = qxtest::read_file(db.file("cdb_books_gen.res"));
    double other[36] = {5, 6, 7, 8};
    // Replacing drops the old colour and adds the new one, so the entrance file has to be opened
    // before anything is removed. Otherwise this failure would lose "red" altogether.
    EXPECT_EQ(cdbi_add_colour_values(db.cdb, "books", "red", "cmyk", 1, other, 0, 0), -1);
    EXPECT_GE(cdbi_colour_number(db.cdb, "books", "red"), 0) << "the old colour is still listed";
    // Closing would write a half-done replacement to disk, so the general file is compared only
    // afterwards.
    cdbi_close(db.cdb);
    EXPECT_EQ(qxtest::read_file(db.file("cdb_books_gen.res")), gen);
}
