// Data holder of a classic colour database: the files of its groups, the open-file list, the
// write lock, the added-colour marks, colour entries and the value reader.
#include "classicdb_test_util.h"

#include <reuse/rdb.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ClassicFiles : ::testing::Test {
    qxtest::ClassicDb db;
    qxtest::ErrorCapture errors;
    // A failed fatal assertion here keeps the test body from running, so the tests may use db.cdb
    // without checking it again. The null check has to come first because the lines after it
    // follow the pointer.
    void SetUp() override
    {
        ASSERT_NE(db.cdb, nullptr);
        ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "designer", 1, 1, 5, 5, 0, 0, -1, "w", "", 0), 0);
        ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "wqz1000c", 0, 0, 1, 1, 0, 0, -1, "w", "", 0), 0);
        ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "my group", 0, 0, 1, 1, 0, 0, -1, "w", "", 0), 0);
        ASSERT_EQ(cdbi_gr_enable_caching(db.cdb->groups.get(), "wqz1000c"), 0);
    }
};

} // namespace

TEST_F(ClassicFiles, OpeningFilesOfAGroup)
{
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(db.cdb, "");
    ASSERT_NE(gen, nullptr);
    // Opening has two failure results: null for a refused request and CDBI_FILE_MISSING for an
    // absent file. The second is not null, so both must be ruled out before the entry is used.
    ASSERT_NE(gen, CDBI_FILE_MISSING);
    EXPECT_STREQ(gen->group, "designer");
    EXPECT_STREQ(gen->kind, "gen");
    EXPECT_EQ(gen->key, "cdb_designer_gen");
    EXPECT_EQ(cdbi_open_file(db.cdb, "DESIGNER", "GEN", 0), gen) << "the same entry again";
    // A process the group does not keep.
    EXPECT_EQ(cdbi_open_file(db.cdb, "designer", "nosupp", 1), nullptr);
    // Asking for creation does not widen what a group may hold: cmyk is refused for this group
    // even with 1 as the last argument.
    EXPECT_EQ(cdbi_open_file(db.cdb, "wqz1000c", "cmyk", 1), nullptr);
    // The book processes of "wqz1000c" are always allowed; a missing file without creating is
    // "missing" and leaves the list alone.
    const size_t open = db.cdb->open_files.size();
    EXPECT_EQ(cdbi_open_file(db.cdb, "WQZ1000C", "wqzhexa", 0), CDBI_FILE_MISSING);
    EXPECT_EQ(db.cdb->open_files.size(), open);
    // With creation allowed, the absent file is made in the write tree and an entry for it is
    // returned.
    CDB_OPEN_FILE *cmyk = cdbi_open_file(db.cdb, "designer", "cmyk", 1);
    ASSERT_NE(cmyk, nullptr);
    ASSERT_NE(cmyk, CDBI_FILE_MISSING);
    EXPECT_TRUE(fs::exists(db.file("cdb_designer_cmyk.res")));
    // Escaped keys: a blank becomes %20, and the key test takes names as given.
    CDB_OPEN_FILE *mine = cdbi_open_gen_file(db.cdb, "my group");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->key, "cdb_my%20group_gen");
    EXPECT_EQ(cdbi_key_matches(mine->key.c_str(), "my group", "gen"), 0);
    EXPECT_EQ(cdbi_key_matches(gen->key.c_str(), "Designer", "GEN"), 1);
    // Kinds that would name another folder are refused.
    char key[1024];
    // A slash is refused in the kind but escaped in the group name, where "a/b" becomes a%2fb.
    // Neither can therefore lead out of the database folder.
    EXPECT_EQ(cdbi_file_key("designer", "../x", key), -1);
    EXPECT_EQ(cdbi_file_key("a/b", "cmyk", key), 0);
    EXPECT_STREQ(key, "cdb_a%2fb_cmyk");
}

TEST_F(ClassicFiles, ProcessFilesInTheReadTreeAreNotOverwritten)
{
    // The second argument "r" picks the read tree; without it, file() names the write tree. The
    // test needs the same file name in one tree and not in the other.
    fs::create_directories(db.file("", "r"));
    std::ofstream(db.file("cdb_designer_rgbmon.res", "r")) << "[global]\ndate=old\n";
    EXPECT_EQ(cdbi_create_proc_file(db.cdb, "designer", "rgbmon", "w"), -1);
    EXPECT_TRUE(errors.saw("Colour group designer already exists in other tree, not overwritten"));
    // The refusal must come before anything is written, or a half-made file in the write tree
    // would stay behind.
    EXPECT_FALSE(fs::exists(db.file("cdb_designer_rgbmon.res")));
    ASSERT_EQ(cdbi_create_proc_file(db.cdb, "designer", "cmyk", "w"), 0);
    const std::string before = qxtest::read_file(db.file("cdb_designer_cmyk.res"));
    EXPECT_NE(before.find("[global]"), std::string::npos);
    // Creating the file again succeeds without touching it: the text is compared whole with the
    // copy taken before. Callers may thus ask for the file without testing for it first.
    EXPECT_EQ(cdbi_create_proc_file(db.cdb, "designer", "cmyk", "w"), 0);
    EXPECT_EQ(qxtest::read_file(db.file("cdb_designer_cmyk.res")), before);
}

TEST_F(ClassicFiles, MarksAndWriteLock)
{
    EXPECT_EQ(cdbi_added_mark(db.cdb, "designer", "cmyk"), 0);
    cdb_set_col_added(db.cdb, "designer", "cmyk");
    EXPECT_EQ(cdbi_added_mark(db.cdb, "Designer", "CMYK"), 1);
    // There are three answers: 0 when the group has no marks, 1 when this process is marked, and 2
    // when the group has marks but not for this process. A simple true or false test would mix up
    // 1 and 2.
    EXPECT_EQ(cdbi_added_mark(db.cdb, "designer", "rgbmon"), 2);
    // Clearing takes only a group, so the marks of its processes go together and the answer
    // returns to 0.
    cdb_clear_col_added(db.cdb, "designer");
    EXPECT_EQ(cdbi_added_mark(db.cdb, "designer", "cmyk"), 0);

    // The holder keeps the lock it took; a second holder of the same tree cannot take it.
    ASSERT_EQ(cdb_open_write(db.cdb), 1);
    EXPECT_EQ(cdb_open_write(db.cdb), 1);
    EXPECT_TRUE(fs::exists(db.file("cdb_lock.lock")));
    // A second data holder on the same folder stands for another user of the tree.
    CDB_DATA *other = cdb_data_new(db.tree.library(), db.folder.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(cdb_open_write(other), 0);
    // One close frees the lock although the first holder opened it twice: repeated opening is not
    // counted. Nested code must not close while its caller still needs the lock.
    cdb_close_write(db.cdb);
    EXPECT_EQ(cdb_open_write(other), 1);
    cdb_data_release(other);
    EXPECT_EQ(cdb_open_write(nullptr), 0);
    EXPECT_EQ(cdb_close_write(nullptr), 0);
}

TEST_F(ClassicFiles, EntriesAndValueReader)
{
    const double cmyk[4] = {10, 20, 30, 40};
    // The four inks become the stored values of the colour, and cmyk becomes the process it was
    // entered in.
    ASSERT_EQ(cdbi_add_colour_values(db.cdb, "designer", "Warm Red", "cmyk", 0, cmyk, 0, 0), 0);
    CDB_ENTRY e;
    // Colour names are found without regard to case.
    ASSERT_EQ(cdbi_read_entry(db.cdb, "designer", "warm red", &e), 0);
    EXPECT_STREQ(e.proc, "cmyk");
    EXPECT_EQ(e.derived, 1);
    EXPECT_EQ(e.number, 0);
    char text[512];
    ASSERT_EQ(cdbi_format_entry(db.cdb, "designer", &e, text), 0);
    // An entry is the process name followed by whole numbers, of which the first is the derived
    // flag, here 1.
    EXPECT_STREQ(text, "cmyk 1 0 0 0 0");
    EXPECT_EQ(cdbi_colour_number(db.cdb, "designer", "Warm Red"), 0);
    EXPECT_EQ(cdbi_colour_page(db.cdb, "designer", "Warm Red"), 0);
    EXPECT_EQ(cdbi_read_entry(db.cdb, "designer", "nothere", &e), -1);
    EXPECT_TRUE(errors.saw("Error colour nothere badly introduced in group designer"));
    double v[36];
    // The markers -1 are replaced by the place of the colour when the call succeeds.
    int32_t column = -1, row = -1;
    ASSERT_EQ(cdb_get_col(db.cdb, "designer", "Warm Red", "cmyk", 100, nullptr, v, &column, &row), 0);
    EXPECT_EQ(v[3], 40.0);
    ASSERT_EQ(cdb_get_col(db.cdb, "designer", "Warm Red", "cmyk", 50, nullptr, v, &column, &row), 0);
    // The tint scales the stored values: 40 * 50 / 100 = 20.
    EXPECT_EQ(v[3], 20.0);
    // Values of another process are derived from the entrance process.
    ASSERT_EQ(cdb_get_col(db.cdb, "designer", "Warm Red", "rgbmon", 100, nullptr, v, &column, &row), 0);
    EXPECT_GT(v[0], 0.0);
    EXPECT_EQ(cdb_get_col(db.cdb, "designer", "Warm Red", "nosuchproc", 100, nullptr, v, &column, &row), -1);

    // Damaged entries are refused.
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(db.cdb, "designer");
    // In turn: no process, a word in place of a number, a negative number, seven numbers where the
    // writer gives five, and a number too large for 32 bits. Each must be refused as a whole and
    // not read in part.
    for (const char *bad : {"", "cmyk one 0", "cmyk 1 -4 0 0 0", "cmyk 1 0 0 0 0 0 0", "cmyk 1 99999999999"}) {
        // Writes straight into the open database, past the checks of the normal writer. The topic
        // has to be given in escaped form here, while cdbi_read_entry takes the plain name and
        // escapes it itself.
        rdb_add_item(gen->rdb, "Warm%20Red", "cepm", bad, "");
        EXPECT_EQ(cdbi_read_entry(db.cdb, "designer", "Warm Red", &e), -1) << bad;
    }
    rdb_add_item(gen->rdb, "Warm%20Red", "cepm", "cmyk", "");
    ASSERT_EQ(cdbi_read_entry(db.cdb, "designer", "Warm Red", &e), 0) << "absent fields read as 0";
    EXPECT_EQ(e.derived, 0);
    EXPECT_EQ(cdb_data_book_kind(db.tree.library().get(), "nothing"), -1);
}

TEST_F(ClassicFiles, BookPositionFileKinds)
{
    fs::create_directories(db.tree / "r/idb");
    std::ofstream(db.tree / "r/idb/cb_Pastel%20Book_pos.res") << "[_internal_]\n";
    std::ofstream(db.tree / "w/idb/sc_spot_pos.res") << "[_internal_]\n";
    // The prefix of the position file gives the kind: cb_ means 1 and sc_ means 2. One file lies
    // in the read tree and the other in the write tree, so both places are looked at.
    EXPECT_EQ(cdb_data_book_kind(db.tree.library().get(), "Pastel Book"), 1);
    EXPECT_EQ(cdb_data_book_kind(db.tree.library().get(), "spot"), 2);
    // The file for "spot" exists, yet the path form must not reach it.
    EXPECT_EQ(cdb_data_book_kind(db.tree.library().get(), "../spot"), -1);
}

// The shipped colour group of the committed tree: read, listed, converted, never written.
TEST(ClassicShippedGroup, OpensListsAndStaysUnchanged)
{
    qxtest::ErrorCapture errors;
    qxtest::ClassicDb db("idb.process");
    ASSERT_NE(db.cdb, nullptr);
    const std::string gen_path = db.file("cdb_pastels_gen.res", "r");
    // Both texts are taken before any listing or conversion, so the comparisons at the end cover
    // the whole use of the group.
    const std::string gen = qxtest::read_file(gen_path);
    const std::string groups = qxtest::read_file(db.file("cdb_group.res", "r"));
    int32_t it = 0;
    char name[CDB_MAX_NAME + 1];
    ASSERT_EQ(cdbi_gr_next_group(db.cdb->groups.get(), &it, name), 0);
    EXPECT_STREQ(name, "pastels");
    EXPECT_EQ(cdbi_gr_get_nroc(db.cdb->groups.get(), "Pastels"), 3);
    std::vector<std::string> listed;
    int32_t mode = 0, column = -1, row = -1;
    double v[36];
    // The listing keeps its place in mode, which must start at 0 and be left alone between calls;
    // null ends the loop. Each call also fills the values and the place of the colour it names.
    while (const char *n = cdbi_gr_list_group(db.cdb, &mode, "pastels", "lab", 100, nullptr, v, &column, &row)) {
        listed.emplace_back(n);
        // Rows count from 0 in file order. The name has just been added, so the first pass
        // compares row 0 with 1 - 1.
        EXPECT_EQ(row, int32_t(listed.size()) - 1);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Pale Blue", "Mint", "Apricot"}));
    // Values in XYZ are derived from Lab on request; the shipped files are not touched.
    ASSERT_EQ(cdb_get_col(db.cdb, "pastels", "Mint", "xyz", 100, nullptr, v, &column, &row), 0);
    EXPECT_GT(v[1], 70.0);
    // This colour is given no values, only a database, a name and a group. Its coordinates are
    // fetched from the group when asked for.
    CDB_COLOR c = cdbi_color_new3(db.tree.library(), db.cdb, "Apricot", "pastels");
    ASSERT_EQ(cdb_color_get_coord(c, "lab", v), 0);
    EXPECT_EQ(v[2], 30.0);
    cdb_color_free(c);
    // The group is write protected: changes are refused and closing writes nothing.
    const double lab[36] = {50, 0, 0};
    EXPECT_EQ(cdbi_add_colour_values(db.cdb, "pastels", "Grey", "lab", 0, lab, 3, 0), -1);
    EXPECT_EQ(cdbi_update_group_proc(db.cdb, "pastels", "xyz"), -1);
    // Closing reports success although the changes were refused: they left nothing to be saved.
    EXPECT_EQ(cdbi_close(db.cdb), 0);
    EXPECT_EQ(qxtest::read_file(gen_path), gen);
    EXPECT_EQ(qxtest::read_file(db.file("cdb_group.res", "r")), groups);
    // Nor may a changed copy turn up in the write tree.
    EXPECT_FALSE(std::filesystem::exists(db.file("cdb_pastels_gen.res")));
}
