// Group resource "cdb_group.res" of a classic colour database: creation, groups with their
// counters and type numbers, write protection and the list of kept processes.
#include "classicdb_test_util.h"

#include <reuse/rdb.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct GroupResource : ::testing::Test {
    qxtest::ClassicDb db;
    qxtest::ErrorCapture errors;
    CDBI_GR *gr() { return db.cdb->groups.get(); }
    int32_t add(const char *group, int32_t psx = 1, int32_t psy = 1, int32_t type = -1)
    {
        return cdbi_gr_add_group(gr(), group, psx, psy, 5, 7, 0, 0, type, "w", "", 0);
    }
    std::vector<std::string> groups()
    {
        std::vector<std::string> out;
        int32_t it = 0;
        char name[CDB_MAX_NAME + 1];
        while (cdbi_gr_next_group(gr(), &it, name) == 0)
            out.emplace_back(name);
        return out;
    }
};

} // namespace

TEST_F(GroupResource, NewFileHoldsOnlyTheGlobalCounters)
{
    ASSERT_NE(db.cdb, nullptr);
    const std::string text = qxtest::read_file(db.file("cdb_group.res"));
    EXPECT_NE(text.find("[gr_global]"), std::string::npos);
    int32_t v = -1;
    ASSERT_EQ(cdbi_gr_get_nrog(gr(), &v), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(cdbi_gr_get_mtnr(gr(), &v), 0);
    EXPECT_EQ(v, 100);
    EXPECT_TRUE(groups().empty());
}

TEST_F(GroupResource, TypeNumbersCountersAndLayout)
{
    ASSERT_EQ(add("Books", 0, 1), 0);
    EXPECT_EQ(cdbi_gr_type_nr(gr(), "books"), 101);
    int32_t v = 0;
    cdbi_gr_get_mtnr(gr(), &v);
    EXPECT_EQ(v, 101);
    ASSERT_EQ(add("Designer", 1, 1, 55), 0);
    EXPECT_EQ(cdbi_gr_type_nr(gr(), "designer"), 3);
    cdbi_gr_get_mtnr(gr(), &v);
    EXPECT_EQ(v, 102);
    cdbi_gr_get_nrog(gr(), &v);
    EXPECT_EQ(v, 2);
    // A group without x positions has one column whatever was asked.
    int32_t x = 0, y = 0;
    ASSERT_EQ(cdbi_gr_get_mnc(gr(), "BOOKS", &x, &y), 0);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 7);
    ASSERT_EQ(cdbi_gr_get_ps(gr(), "books", &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
    // Names are stored in lower case; lookups ignore case.
    EXPECT_EQ(groups(), (std::vector<std::string>{"books", "designer"}));
    EXPECT_EQ(cdbi_gr_has_group(gr(), "Books"), 1);
    EXPECT_EQ(cdbi_gr_has_group(gr(), "nothere"), 0);
    // The group's general file was created in the writable tree.
    EXPECT_TRUE(std::filesystem::exists(db.file("cdb_books_gen.res")));
    // Counters.
    EXPECT_EQ(cdbi_gr_get_nroc(gr(), "books"), 0);
    EXPECT_EQ(cdbi_gr_inc_nroc(gr(), "books"), 0);
    EXPECT_EQ(cdbi_gr_inc_nroc(gr(), "books"), 0);
    EXPECT_EQ(cdbi_gr_dec_nroc(gr(), "books"), 0);
    EXPECT_EQ(cdbi_gr_get_nroc(gr(), "books"), 1);
    EXPECT_EQ(cdbi_gr_get_nroc(gr(), "nothere"), -1);
    EXPECT_TRUE(errors.saw("Unable to find item nroc for topic gr_nothere"));
    // The database-wide counters never go below 0.
    for (int i = 0; i < 3; ++i)
        cdbi_gr_dec_nrog(gr());
    cdbi_gr_get_nrog(gr(), &v);
    EXPECT_EQ(v, 0);
}

TEST_F(GroupResource, ExistingGroupsAreNotOverwritten)
{
    ASSERT_EQ(add("books"), 0);
    cdbi_gr_set_nroc(gr(), "books", 9);
    EXPECT_EQ(add("BOOKS"), -1);
    EXPECT_EQ(cdbi_gr_get_nroc(gr(), "books"), 9);
    int32_t v = 0;
    cdbi_gr_get_nrog(gr(), &v);
    EXPECT_EQ(v, 1);
}

TEST_F(GroupResource, GroupNamesAreEscapedAndOnlyTheGlobalTopicIsPassedOver)
{
    ASSERT_EQ(add("my group"), 0);
    ASSERT_EQ(add("globalinks"), 0);
    EXPECT_EQ(groups(), (std::vector<std::string>{"my group", "globalinks"}));
    EXPECT_TRUE(std::filesystem::exists(db.file("cdb_my%20group_gen.res")));
    // Names that cannot be stored are refused before anything is written.
    EXPECT_EQ(add("line\nbreak"), -1);
    EXPECT_EQ(add(std::string(300, 'g').c_str()), -1);
    EXPECT_EQ(groups().size(), 2u);
}

TEST_F(GroupResource, RemovingGroups)
{
    ASSERT_EQ(add("first"), 0);  // 101
    ASSERT_EQ(add("second"), 0); // 102
    ASSERT_EQ(cdbi_gr_set_wp(gr(), "first", 1), 0);
    EXPECT_EQ(cdbi_gr_remove_group(gr(), "first"), -1);
    EXPECT_TRUE(errors.saw("Group is write protected, not removed"));
    cdbi_gr_set_wp(gr(), "first", 0);
    cdbi_gr_set_uwp(gr(), "first", 1);
    int32_t wp = 0;
    ASSERT_EQ(cdbi_gr_get_write_protection(gr(), "first", &wp), 0);
    EXPECT_EQ(wp, 1);
    EXPECT_EQ(cdbi_gr_remove_group(gr(), "first"), -1);
    cdbi_gr_set_uwp(gr(), "first", 0);
    // Removing a group below the highest type number leaves mtnr.
    ASSERT_EQ(cdbi_gr_remove_group(gr(), "first"), 0);
    int32_t v = 0;
    cdbi_gr_get_mtnr(gr(), &v);
    EXPECT_EQ(v, 102);
    EXPECT_FALSE(std::filesystem::exists(db.file("cdb_first_gen.res")));
    ASSERT_EQ(cdbi_gr_remove_group(gr(), "second"), 0);
    cdbi_gr_get_mtnr(gr(), &v);
    EXPECT_EQ(v, 101);
    cdbi_gr_get_nrog(gr(), &v);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(groups().empty());
}

TEST_F(GroupResource, KeptProcesses)
{
    ASSERT_EQ(add("books"), 0);
    EXPECT_EQ(cdbi_gr_has_caching(gr(), "books"), 0);
    EXPECT_EQ(cdbi_gr_change_supproc(gr(), "books", "a", 1), -1);
    EXPECT_TRUE(errors.saw("group caching is not enabled for group books"));
    ASSERT_EQ(cdbi_gr_enable_caching(gr(), "books"), 0);
    EXPECT_EQ(cdbi_gr_has_caching(gr(), "books"), 1);
    ASSERT_EQ(cdbi_gr_change_supproc(gr(), "books", "a", 1), 0);
    ASSERT_EQ(cdbi_gr_change_supproc(gr(), "books", "b", 1), 0);
    EXPECT_STREQ(rdb_get_value(gr()->rdb, "gr_books", "supproc"), " a b");
    EXPECT_EQ(cdbi_gr_supports_process(gr(), "books", "A"), 1);
    EXPECT_EQ(cdbi_gr_supports_process(gr(), "books", "c"), 0);
    ASSERT_EQ(cdbi_gr_change_supproc(gr(), "books", "a", 0), 0);
    EXPECT_STREQ(rdb_get_value(gr()->rdb, "gr_books", "supproc"), "b");
    // The list is bounded: a name that would pass 1023 characters is refused.
    EXPECT_EQ(cdbi_gr_change_supproc(gr(), "books", std::string(1100, 'p').c_str(), 1), -1);
    EXPECT_STREQ(rdb_get_value(gr()->rdb, "gr_books", "supproc"), "b");
}

TEST_F(GroupResource, DamagedGroupResourceIsRefusedAndKept)
{
    const std::string path = db.file("cdb_group.res");
    cdb_data_release(db.cdb);
    db.cdb = nullptr;
    const std::string damaged = "[gr_global\nnrog=1\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    db.reopen();
    EXPECT_EQ(db.cdb, nullptr);
    EXPECT_EQ(qxtest::read_file(path), damaged);
}

// A new group resource is made empty, pushed into a resource database and filled with the
// global counters; when the file cannot be made, nothing is created and the error names it.
TEST_F(GroupResource, CreatingTheFileAndItsFailure)
{
    ASSERT_NE(db.cdb, nullptr);
    TLibrary *library = db.tree.library().get();
    ASSERT_EQ(cdbi_gr_create_group(library, "fresh"), 0);
    const std::string text = qxtest::read_file(db.tree / "w/fresh/cdb_group.res");
    EXPECT_NE(text.find("[gr_global]"), std::string::npos);
    EXPECT_NE(text.find("nrog=0"), std::string::npos);
    EXPECT_NE(text.find("mtnr=100"), std::string::npos);

    const std::string blocked = db.tree / "w/blocked/cdb_group.res";
    std::filesystem::create_directories(blocked);
    errors.take();
    EXPECT_EQ(cdbi_gr_create_group(library, "blocked"), -1);
    EXPECT_TRUE(errors.saw("cannot create " + blocked));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(cdbi_gr_create_group(nullptr, "fresh"), -1);

    // A link standing where the file goes is replaced by the new file, not followed.
    const std::string victim = db.tree / "victim.txt";
    std::ofstream(victim) << "keep me";
    const std::string linked = db.tree / "w/linked/cdb_group.res";
    std::filesystem::create_directories(db.tree / "w/linked");
    std::filesystem::create_symlink(victim, linked);
    ASSERT_EQ(cdbi_gr_create_group(library, "linked"), 0);
    EXPECT_EQ(qxtest::read_file(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(linked));
    EXPECT_NE(qxtest::read_file(linked).find("[gr_global]"), std::string::npos);
}
