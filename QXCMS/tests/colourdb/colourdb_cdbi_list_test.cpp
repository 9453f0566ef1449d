// Colour groups brought up to date for their processes, synchronisation and closing, value
// conversion between processes, and the listing of a group.
#include "classicdb_test_util.h"

#include <reuse/rdb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ClassicStorage : ::testing::Test {
    qxtest::ClassicDb db;
    qxtest::ErrorCapture errors;
    void SetUp() override
    {
        ASSERT_NE(db.cdb, nullptr);
        ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "books", 0, 0, 1, 1, 0, 0, -1, "w", "", 0), 0);
    }
    int32_t add(const char *name, const char *proc, std::vector<double> v, const char *group = "books")
    {
        v.resize(36);
        return cdbi_add_colour_values(db.cdb, group, name, proc, 0, v.data(), 0, 0);
    }
    RDB *file(const char *proc, const char *group = "books")
    {
        CDB_OPEN_FILE *f = cdbi_open_file(db.cdb, group, proc, 0);
        return f && f != CDBI_FILE_MISSING ? f->rdb : nullptr;
    }
    std::vector<std::string> listed(const char *proc, int32_t mode = 0, int count = 100)
    {
        std::vector<std::string> out;
        double v[36];
        int32_t c, r;
        for (int i = 0; i < count; ++i) {
            const char *n = cdbi_gr_list_group(db.cdb, &mode, "books", proc, 100, nullptr, v, &c, &r);
            if (!n)
                break;
            out.emplace_back(n);
        }
        return out;
    }
};

} // namespace

TEST_F(ClassicStorage, UpdateDerivesMissingValuesFromTheEntranceProcess)
{
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    ASSERT_EQ(add("Grey", "rgbmon", {128, 128, 128}), 0);
    ASSERT_EQ(cdbi_update_group_proc(db.cdb, "books", "deca"), 0);
    ASSERT_EQ(cdbi_update_group_proc(db.cdb, "books", "many"), 0);
    // Ten values fit one item "v"; 25 take "v0", "v1" (10 each) and "v2" (5).
    EXPECT_NE(rdb_get_value(file("deca"), "Red", "v"), nullptr);
    EXPECT_EQ(rdb_get_value(file("deca"), "Red", "v0"), nullptr);
    for (const char *item : {"v0", "v1", "v2"})
        EXPECT_NE(rdb_get_value(file("many"), "Grey", item), nullptr) << item;
    double v[36];
    ASSERT_EQ(cdbi_read_values(file("many"), "Grey", 25, v, false), 0);
    double in[36];
    EXPECT_EQ(cdbi_read_values(file("many"), "Grey", 26, in, false), -2) << "v2 holds 5 values, not 6";
    EXPECT_EQ(cdbi_read_values(file("many"), "Nope", 25, in, false), -1);
    // A colour whose values exist is not converted again: a changed value stays.
    rdb_set_value(file("deca"), "Red", "v", " 5.000 5.000 5.000 5.000 5.000 5.000 5.000 5.000 5.000 5.000 ");
    ASSERT_EQ(cdbi_update_group_proc(db.cdb, "books", "deca"), 0);
    ASSERT_EQ(cdbi_read_values(file("deca"), "Red", 10, v, false), 0);
    EXPECT_EQ(v[0], 5.0);
    // Removing the item brings it back from the entrance values.
    rdb_remove_item(file("deca"), "Red", "v");
    ASSERT_EQ(cdbi_update_group_proc(db.cdb, "books", "deca"), 0);
    ASSERT_EQ(cdbi_read_values(file("deca"), "Red", 10, v, false), 0);
    EXPECT_NEAR(v[0], 0.0, 1e-9);   // red has no cyan
    EXPECT_NEAR(v[1], 100.0, 1e-9); // full magenta
}

TEST_F(ClassicStorage, UpdatesThatChangeNothing)
{
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    for (const char *proc : {"wqz", "wqzhexa", "Saphiro", "spec", "nosupp"})
        EXPECT_EQ(cdbi_update_group_proc(db.cdb, "books", proc), 0) << proc;
    EXPECT_FALSE(fs::exists(db.file("cdb_books_spec.res")));
    EXPECT_EQ(cdbi_update_group_proc(db.cdb, "books", "nosuchproc"), 0) << "no support, skipped";
}

TEST_F(ClassicStorage, WriteProtectedGroupsAreUpdatedOnlyByForce)
{
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    cdbi_gr_set_wp(db.cdb->groups.get(), "books", 1);
    cdbi_gr_set_uwp(db.cdb->groups.get(), "books", 1);
    EXPECT_EQ(cdbi_update_group_proc(db.cdb, "books", "rgbmon"), -1);
    EXPECT_TRUE(errors.saw("Group write protected, not updated"));
    ASSERT_EQ(cdbi_force_update_group_proc(db.cdb, "books", "rgbmon"), 0);
    EXPECT_NE(rdb_get_value(file("rgbmon"), "Red", "v"), nullptr);
    int32_t wp = 0, uwp = 0;
    cdbi_gr_get_wp(db.cdb->groups.get(), "books", &wp);
    cdbi_gr_get_uwp(db.cdb->groups.get(), "books", &uwp);
    EXPECT_EQ(wp, 1);
    EXPECT_EQ(uwp, 1);
}

TEST_F(ClassicStorage, CloseWritesWholeFilesAndPropagatesAddedColours)
{
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    EXPECT_EQ(cdbi_added_mark(db.cdb, "books", "cmyk"), 1);
    // Nothing reaches the disk before closing.
    EXPECT_EQ(qxtest::read_file(db.file("cdb_books_gen.res")).find("Red"), std::string::npos);
    ASSERT_EQ(cdbi_close(db.cdb), 0);
    EXPECT_EQ(cdbi_added_mark(db.cdb, "books", "cmyk"), 0);
    EXPECT_FALSE(fs::exists(db.file("cdb_lock.lock")));
    db.reopen();
    ASSERT_NE(db.cdb, nullptr);
    EXPECT_EQ(cdbi_gr_get_nroc(db.cdb->groups.get(), "books"), 1);
    // Every kept process got the colour when the mark was propagated.
    for (const char *proc : {"rgbmon", "hexa", "lab", "xyz"})
        EXPECT_NE(rdb_get_value(file(proc), "Red", proc == std::string("hexa") ? "v0" : "v"), nullptr) << proc;
    // Listing in another process reads the derived values.
    EXPECT_EQ(listed("rgbmon"), std::vector<std::string>{"Red"});
}

TEST_F(ClassicStorage, WriteProtectedGroupsAreNeverWritten)
{
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    ASSERT_EQ(cdbi_close(db.cdb), 0);
    const std::string before = qxtest::read_file(db.file("cdb_books_gen.res"));
    cdbi_gr_set_wp(db.cdb->groups.get(), "books", 1);
    ASSERT_EQ(cdbi_close(db.cdb), 0);
    EXPECT_EQ(add("Blue", "cmyk", {100, 100, 0, 0}), -1);
    EXPECT_TRUE(errors.saw("group books is not writable !; colour not added !"));
    ASSERT_EQ(cdbi_close(db.cdb), 0);
    EXPECT_EQ(qxtest::read_file(db.file("cdb_books_gen.res")), before);
}

TEST_F(ClassicStorage, SupportedProcessesOfAGroup)
{
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    ASSERT_EQ(cdbi_update_group(db.cdb, "books"), 0);
    ASSERT_TRUE(fs::exists(db.file("cdb_books_hexa.res")) || file("hexa"));
    // Caching for rgbmon: the group keeps cmyk (entered there) and rgbmon only.
    ASSERT_EQ(cdbi_cache_group_proc(db.cdb, "books", "rgbmon"), 0);
    EXPECT_EQ(cdb_proc_is_cached(db.cdb, "cmyk", "books"), 1);
    EXPECT_EQ(cdb_proc_is_cached(db.cdb, "rgbmon", "books"), 1);
    EXPECT_EQ(cdb_proc_is_cached(db.cdb, "hexa", "books"), 0);
    EXPECT_EQ(file("hexa"), nullptr);
    EXPECT_NE(rdb_get_value(file("rgbmon"), "Red", "v"), nullptr);
    // A process a colour was entered in cannot be dropped.
    EXPECT_EQ(cdbi_set_supported_proc(db.cdb, "books", "cmyk", 0), 2);
    EXPECT_EQ(cdb_proc_is_cached(db.cdb, "cmyk", "books"), 1);
    ASSERT_EQ(cdbi_set_supported_proc(db.cdb, "books", "rgbmon", 0), 0);
    EXPECT_EQ(cdb_proc_is_cached(db.cdb, "rgbmon", "books"), 0);
}

TEST_F(ClassicStorage, SynchronisationCompletesEveryGroup)
{
    ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "other", 0, 0, 1, 1, 0, 0, -1, "w", "", 0), 0);
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    ASSERT_EQ(add("Sky", "rgbmon", {100, 150, 250}, "other"), 0);
    ASSERT_EQ(cdbi_sync_database(db.cdb), 0);
    EXPECT_TRUE(db.cdb->marks.empty());
    db.reopen();
    EXPECT_NE(rdb_get_value(file("rgbmon", "books"), "Red", "v"), nullptr);
    EXPECT_NE(rdb_get_value(file("cmyk", "other"), "Sky", "v"), nullptr);
    EXPECT_NE(rdb_get_value(file("many", "other"), "Sky", "v2"), nullptr);
}

TEST_F(ClassicStorage, ConversionsBetweenProcesses)
{
    double out[36] = {};
    // Device values are normalised by the process's range and mapped back.
    const double red[4] = {0, 100, 100, 0};
    ASSERT_EQ(cdbi_convert_values(db.cdb, "cmyk", red, "rgbmon", out), 0);
    EXPECT_NEAR(out[0], 255 * 96.42 / 95.05, 1e-6);
    EXPECT_NEAR(out[1], 0.0, 1e-9);
    // XYZ into the monitor: the print paper becomes the monitor's white. The print paper is that
    // of the default print process, whose model converts through its link.
    double paper[36] = {};
    const double ones[4] = {1, 1, 1, 1};
    ASSERT_EQ(db.tree.library()->GetProcLinkFac()->ConvertColour("crom_offs", ones, "xyz", paper, nullptr, 0, nullptr),
              0);
    ASSERT_GT(paper[1], 50.0);
    ASSERT_EQ(cdbi_convert_colour(db.cdb, "xyz", paper, "rgbmon", out), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], 255.0, 1e-6) << i;
    // And back: the monitor white becomes the print paper.
    const double white[3] = {255, 255, 255};
    ASSERT_EQ(cdbi_convert_colour(db.cdb, "rgbmon", white, "xyz", out), 0);
    EXPECT_NEAR(out[0], paper[0], 1e-6);
    EXPECT_NEAR(out[2], paper[2], 1e-6);
    EXPECT_EQ(cdbi_convert_values(db.cdb, "cmyk", red, "nosuchproc", out), -1);
    EXPECT_EQ(cdbi_convert_colour(db.cdb, "xyz", paper, "nosuchproc", out), 0) << "unknown monitor: nothing";
}

TEST_F(ClassicStorage, ListingInTintsAndDirections)
{
    ASSERT_EQ(add("A", "cmyk", {20, 40, 60, 80}), 0);
    ASSERT_EQ(add("B", "cmyk", {0, 0, 0, 100}), 0);
    ASSERT_EQ(add("C", "rgbmon", {20, 20, 20}), 0);
    ASSERT_EQ(cdbi_update_group(db.cdb, "books"), 0);
    int32_t mode = 0, c = -1, r = -1;
    double v[36];
    const char *n = cdbi_gr_list_group(db.cdb, &mode, "books", "cmyk", 50, nullptr, v, &c, &r);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "A");
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(v[0], 10.0); // no-ink value 0: halved
    EXPECT_EQ(v[3], 40.0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(cdbi_gr_list_group(db.cdb, &mode, "books", "cmyk", 100, nullptr, v, &c, &r), "B");
    // A process whose no-ink value is 255 and full-ink value 0: 20 at 50 % is 137.5.
    mode = 3;
    n = cdbi_gr_list_group(db.cdb, &mode, "books", "rgbmon", 50, nullptr, v, &c, &r);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "C");
    EXPECT_EQ(mode, 4);
    EXPECT_NEAR(v[0], 137.5, 1e-9);
    EXPECT_EQ(listed("cmyk", 3), (std::vector<std::string>{"C", "B", "A"}));
    // A process without support lists nothing, with the report; a reference process goes
    // through the value reader instead.
    mode = 0;
    EXPECT_EQ(cdbi_gr_list_group(db.cdb, &mode, "books", "nosupp", 100, nullptr, v, &c, &r), nullptr);
    EXPECT_TRUE(errors.saw("cdb_supp not active for process nosupp"));
    mode = 0;
    EXPECT_STREQ(cdbi_gr_list_group(db.cdb, &mode, "books", "cmyk", 100, "lab", v, &c, &r), "A");
}

TEST_F(ClassicStorage, ColourHandlesOfAGroupReadTheirValuesFromIt)
{
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    ASSERT_EQ(cdbi_update_group(db.cdb, "books"), 0);
    CDB_COLOR c = cdbi_color_new3(db.tree.library(), db.cdb, "Red", "books");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(db.cdb->use_count, 2);
    char proc[CDB_NAME_SIZE];
    ASSERT_EQ(cdb_color_get_procname(c, proc), 0);
    EXPECT_STREQ(proc, "cmyk");
    double v[36] = {};
    ASSERT_EQ(cdb_color_get_values(c, v), 0);
    EXPECT_EQ(v[1], 100.0);
    // A process the group keeps is read from the group.
    ASSERT_EQ(cdb_color_get_coord(c, "rgbmon", v), 0);
    EXPECT_STREQ((*c)->proc_name, "rgbmon");
    EXPECT_NEAR(v[1], 0.0, 1e-9);
    // Its text block carries the defining process and the group's values.
    char block[CDB_COLOR_TEXT_MAX];
    int32_t length = 0;
    ASSERT_EQ(cdb_color_to_text(c, block, &length), 0);
    EXPECT_NE(std::string(block, size_t(length)).find("procname cmyk "), std::string::npos);
    cdb_color_free(c);
    EXPECT_EQ(db.cdb->use_count, 1);
}

TEST_F(ClassicStorage, ProtectedValuesAreReadBack)
{
    std::vector<double> v = {12, 34, 56, 78};
    v.resize(36);
    CDB_COLOR c = cdbi_color_new(db.tree.library(), nullptr, v.data(), "cmyk");
    ASSERT_EQ(cdbi_add_colour(db.cdb, "books", c, "Secret", 0, 1), 0);
    cdb_color_free(c);
    const char *stored = rdb_get_value(file("cmyk"), "Secret", "v");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored).find("12"), std::string::npos) << stored;
    double out[36];
    int32_t col, row;
    ASSERT_EQ(cdb_get_col(db.cdb, "books", "Secret", "cmyk", 100, nullptr, out, &col, &row), 0);
    EXPECT_EQ(out[0], 12.0);
    EXPECT_EQ(out[3], 78.0);
    // The update decodes them too.
    ASSERT_EQ(cdbi_update_group_proc(db.cdb, "books", "rgbmon"), 0);
    EXPECT_NE(rdb_get_value(file("rgbmon"), "Secret", "v"), nullptr);
    // A damaged protected item is refused, not misread.
    rdb_set_value(file("cmyk"), "Secret", "v", "@@@@not-base64");
    EXPECT_EQ(cdb_get_col(db.cdb, "books", "Secret", "cmyk", 100, nullptr, out, &col, &row), -1);
}

TEST_F(ClassicStorage, UpdatingOneProcessEverywhereAndClosingForOneProcess)
{
    ASSERT_EQ(cdbi_gr_add_group(db.cdb->groups.get(), "other", 0, 0, 1, 1, 0, 0, -1, "w", "", 0), 0);
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    ASSERT_EQ(add("Sky", "cmyk", {100, 20, 0, 0}, "other"), 0);
    cdbi_gr_set_wp(db.cdb->groups.get(), "other", 1);
    // Every group is brought up to date for the process, protected ones too, and written.
    ASSERT_EQ(cdbi_update_proc(db.cdb, "deca"), 0);
    EXPECT_NE(qxtest::read_file(db.file("cdb_books_deca.res")).find("[Red]"), std::string::npos);
    EXPECT_NE(rdb_get_value(file("deca", "other"), "Sky", "v"), nullptr);
    int32_t wp = 0;
    cdbi_gr_get_wp(db.cdb->groups.get(), "other", &wp);
    EXPECT_EQ(wp, 1);
    cdbi_gr_set_wp(db.cdb->groups.get(), "other", 0);
    // Closing for one process propagates the marks only there.
    ASSERT_EQ(add("Green", "cmyk", {100, 0, 100, 0}), 0);
    ASSERT_EQ(cdbi_close_proc(db.cdb, "rgbmon"), 0);
    EXPECT_EQ(cdbi_added_mark(db.cdb, "books", "cmyk"), 0);
    db.reopen();
    EXPECT_NE(rdb_get_value(file("rgbmon"), "Green", "v"), nullptr);
    EXPECT_EQ(file("hexa") ? rdb_get_value(file("hexa"), "Green", "v0") : nullptr, nullptr);
    // The processes with support, by prefix.
    int32_t it = 0;
    std::vector<std::string> supported;
    while (const char *p = cdb_next_process(db.cdb, &it, "r"))
        supported.emplace_back(p);
    EXPECT_EQ(supported, std::vector<std::string>{"rgbmon"});
}

TEST_F(ClassicStorage, ListingFollowsTheGroupOrderWhateverTheProcessFileOrder)
{
    ASSERT_EQ(add("A", "cmyk", {10, 0, 0, 0}), 0);
    ASSERT_EQ(add("B", "rgbmon", {255, 255, 255}), 0);
    ASSERT_EQ(add("C", "cmyk", {30, 0, 0, 0}), 0);
    ASSERT_EQ(cdbi_update_group(db.cdb, "books"), 0);
    // The cmyk file holds A, C, then B (derived last); the listing is the group's order.
    int32_t mode = 0, c, r;
    double v[36];
    std::vector<std::pair<std::string, double>> got;
    while (const char *n = cdbi_gr_list_group(db.cdb, &mode, "books", "cmyk", 100, nullptr, v, &c, &r))
        got.emplace_back(n, v[0]);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::pair<std::string, double>{"A", 10.0}));
    EXPECT_EQ(got[1].first, "B");
    EXPECT_NEAR(got[1].second, 100 - 100 * 255 * 95.05 / 96.42 / 255, 0.01); // monitor white in print
    EXPECT_EQ(got[2], (std::pair<std::string, double>{"C", 30.0}));
}

TEST_F(ClassicStorage, CachingAProcessDerivesItsValuesAfresh)
{
    ASSERT_EQ(add("Red", "cmyk", {0, 100, 100, 0}), 0);
    ASSERT_EQ(cdbi_update_group(db.cdb, "books"), 0);
    const char *derived = rdb_get_value(file("rgbmon"), "Red", "v");
    ASSERT_NE(derived, nullptr);
    const std::string fresh = derived;
    // Values left over from an earlier state of the group (no colour was entered in rgbmon).
    ASSERT_TRUE(rdb_remove_item(file("rgbmon"), "Red", "v"));
    ASSERT_TRUE(rdb_add_item(file("rgbmon"), "Red", "v", "1 2 3", ""));
    ASSERT_EQ(cdbi_cache_group_proc(db.cdb, "books", "rgbmon"), 0);
    EXPECT_EQ(cdb_proc_is_cached(db.cdb, "rgbmon", "books"), 1);
    const char *now = rdb_get_value(file("rgbmon"), "Red", "v");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::string(now), fresh);
    // A process colours were entered in keeps its own values.
    ASSERT_EQ(cdbi_cache_group_proc(db.cdb, "books", "cmyk"), 0);
    double v[36] = {};
    ASSERT_EQ(cdbi_read_values(file("cmyk"), "Red", 4, v, false), 0);
    EXPECT_EQ(v[1], 100.0);
    EXPECT_EQ(v[2], 100.0);
}
