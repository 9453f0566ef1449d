// Update of a colour-management data tree: the file steps between the read trees of two
// libraries, run twice, with newer and older files, and cut short by a failing write.
#include "tcms_update.h"

#include "idb_ink.h"
#include "qxcms_test_util.h"
#include "tlibrary.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tprocfac.h"
#include "tcms_proc.h"
#include "tproc.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"
#include "tcms_proclink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file. Tests that
// compare two files for equality must therefore first make sure that one of them has content.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first, so a test can place files in folders the copied tree does not
// have. The update steps decide by modification time, which is why each file gets an explicit one.
void write_file(const std::string &path, const std::string &text, time_t mtime)
{
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary that is flushed and closed at the end of this statement. If it
    // were still open when the time is set below, the late write would replace that time with the
    // current one.
    std::ofstream(path, std::ios::binary) << text;
    const struct utimbuf t = {mtime, mtime};
    ::utime(path.c_str(), &t);
}

// Returns 0 when the status cannot be read, so a missing file looks older than those the tests
// write.
time_t mtime_of(const std::string &path)
{
    struct stat st {};
    return TCMS_GetFileStatus(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// A copy of the committed tree opened as its own library.
struct Tree {
    std::string root;
    TCMSLibraryHandle handle;
    // Copies the data into its own folder of the scratch directory before opening it, so tests may
    // change either tree freely. The status of the open is not examined here; a test that depends
    // on it checks the handle.
    Tree(const qxtest::ScratchDir &dir, const char *name)
    {
        root = dir / name;
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        int32_t status = 0;
        handle = TLibraryFactory::Instance().Open(root, "", &status, false, true);
    }
    std::string operator/(const std::string &rel) const { return root + "/" + rel; }
};

// Member order matters: `dir` is built before the trees that live in it and destroyed after them,
// so the library handles are let go before the scratch directory. Both trees start as copies of
// the same data, and a test creates the differences it needs.
struct TreeUpdate : ::testing::Test {
    qxtest::ScratchDir dir;
    Tree source{dir, "source"}, destination{dir, "destination"};
    TCMSLibraryPair pair() const { return {source.handle, destination.handle}; }
    // Runs a step that takes nothing but the pair and returns what it printed, with the step's
    // result in `rc`. TCMS_UpdateInkBooks takes further arguments, so its tests do the capturing
    // themselves.
    static std::string run(int32_t (*step)(TCMSLibraryPair), TCMSLibraryPair p, int32_t *rc)
    {
        testing::internal::CaptureStdout();
        *rc = step(std::move(p));
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

// A missing source or destination is not an error: the step returns 0, prints nothing and copies
// nothing. The image exists only in the source, so with both handles present it would be copied.
TEST_F(TreeUpdate, EmptyHandlesDoNothing)
{
    ASSERT_TRUE(source.handle && destination.handle);
    write_file(source / "r/tim/a.tif", "image", 1000000);
    int32_t rc = -1;
    EXPECT_EQ(run(TCMS_UpdateTestImages, {nullptr, destination.handle}, &rc), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run(TCMS_UpdateTestImages, {source.handle, nullptr}, &rc), "");
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists(destination / "r/tim/a.tif"));
}

// The images cover the four outcomes: absent from the destination, older there, newer there, and
// equal in time. Equal times count as "more recent in destination", so a copy needs a strictly
// newer source.
TEST_F(TreeUpdate, TestImagesAreCopiedOnceAndOnlyWhenNewer)
{
    write_file(source / "r/tim/new.tif", "new image", 2000000);
    write_file(source / "r/tim/Newer.tif", "newer image", 2000000);
    write_file(source / "r/tim/older.tif", "older image", 1000000);
    write_file(source / "r/tim/same.tif", "same time", 1500000);
    write_file(destination / "r/tim/newer.tif", "old image", 1000000); // other letter case
    write_file(destination / "r/tim/older.tif", "kept image", 2000000);
    write_file(destination / "r/tim/same.tif", "kept too", 1500000);
    int32_t rc = -1;
    const std::string log = run(TCMS_UpdateTestImages, pair(), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("+ - copying test image: new.tif was not present in destination tree. Copied\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("+ - copying test image: Newer.tif was more recent in source tree. Overwritten\n"),
              std::string::npos);
    EXPECT_NE(log.find("- - copying test image: older.tif was more recent in destination tree. Not copied\n"),
              std::string::npos);
    EXPECT_NE(log.find("- - copying test image: same.tif was more recent in destination tree. Not copied\n"),
              std::string::npos);
    EXPECT_EQ(read_file(destination / "r/tim/new.tif"), "new image");
    // The copy carries the source's time and not the time of copying. With equal times on both
    // sides, the second run below finds nothing to do.
    EXPECT_EQ(mtime_of(destination / "r/tim/new.tif"), 2000000);
    // Names are matched without regard to letter case: Newer.tif overwrites newer.tif under the
    // name already there, so no second file appears on a file system that tells case apart.
    EXPECT_EQ(read_file(destination / "r/tim/newer.tif"), "newer image"); // the destination's spelling
    EXPECT_FALSE(fs::exists(destination / "r/tim/Newer.tif"));
    EXPECT_EQ(read_file(destination / "r/tim/older.tif"), "kept image");
    EXPECT_EQ(read_file(destination / "r/tim/same.tif"), "kept too");

    // The same update again copies nothing.
    const std::string again = run(TCMS_UpdateTestImages, pair(), &rc);
    // In the log "+ - " marks something done and "- - " something left undone, so the absence of
    // the first means that nothing was copied.
    EXPECT_EQ(again.find("+ - "), std::string::npos) << again;
    EXPECT_EQ(read_file(destination / "r/tim/new.tif"), "new image");
    EXPECT_EQ(read_file(destination / "r/tim/newer.tif"), "newer image");
}

// Both kinds of file lie in r/cmn and are told apart by name. Illuminants are recognised by their
// .ill ending, so notes.txt is neither listed nor copied.
TEST_F(TreeUpdate, IlluminantsAndLayoutDatabaseFiles)
{
    write_file(source / "r/cmn/Day.ill", "spectrum", 2000000);
    write_file(source / "r/cmn/notes.txt", "not an illuminant", 2000000);
    write_file(source / "r/cmn/calib.res", "[calib]\n", 2000000);
    write_file(source / "r/cmn/table.res", "[table]\n", 2000000);
    write_file(destination / "r/cmn/table.res", "[old table]\n", 1000000);
    const std::vector<std::string> ills = TCMSLibrary::ListIlluminants(source.handle);
    EXPECT_NE(std::find(ills.begin(), ills.end(), "Day.ill"), ills.end());
    EXPECT_EQ(std::find(ills.begin(), ills.end(), "notes.txt"), ills.end());
    // The comparison is exact: qxcms_proc.res, which lies in the same folder, must not be taken
    // for a layout database file just because it ends in .res.
    EXPECT_EQ(ListLayoutDbFiles(source.handle), (std::vector<std::string>{"calib.res", "table.res"}));
    int32_t rc = -1;
    std::string log = run(TCMS_UpdateIlluminants, pair(), &rc);
    EXPECT_NE(log.find("+ - copying illuminant: Day.ill was not present in destination tree. Copied\n"),
              std::string::npos)
        << log;
    // The search is case-sensitive, so the lower-case "d" matches illuminants of the committed
    // tree but not Day.ill, which was copied just above.
    EXPECT_EQ(log.find("+ - copying illuminant: d"), std::string::npos) << log; // the tree's own, not newer
    EXPECT_EQ(read_file(destination / "r/cmn/Day.ill"), "spectrum");
    EXPECT_FALSE(fs::exists(destination / "r/cmn/notes.txt"));
    log = run(TCMS_UpdateLayoutDbFiles, pair(), &rc);
    // The whole log is compared, which fixes the order of the files as well and rules out further
    // lines.
    EXPECT_EQ(log, "+ - copying layout database file: calib.res was not present in destination tree. Copied\n"
                   "+ - copying layout database file: table.res was more recent in source tree. Overwritten\n");
    EXPECT_EQ(read_file(destination / "r/cmn/table.res"), "[table]\n");
    log = run(TCMS_UpdateLayoutDbFiles, pair(), &rc);
    EXPECT_EQ(log.find("+ - "), std::string::npos) << log;
}

TEST_F(TreeUpdate, AnUpdateCutShortLeavesEveryFileWhole)
{
    // Writes past a small file size limit fail: the second image cannot be copied whole.
    write_file(source / "r/tim/a_small.tif", "small", 2000000);
    // At 4096 bytes this image exceeds the 1024-byte limit set below, while the 5 bytes of
    // a_small.tif fit. One step thus has a copy that works and one that fails.
    write_file(source / "r/tim/b_large.tif", std::string(4096, 'x'), 2000000);
    // The older file makes the overwrite due and gives the failing copy something to destroy: if
    // it were written in place, "previous" would be lost.
    write_file(destination / "r/tim/b_large.tif", "previous", 1000000);
    int32_t rc = -1;
    {
        // The limit holds for the inner block only, so the log is read back and the later run done
        // without it. Capturing starts after the ASSERT, so an early return leaves no capture
        // open.
        qxtest::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        testing::internal::CaptureStdout();
        rc = TCMS_UpdateTestImages(pair());
    }
    const std::string log = testing::internal::GetCapturedStdout();
    // The step returns 0 although one image failed. The failure shows in the log alone, so a
    // caller cannot learn of it from the result.
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("- - copying test image: b_large.tif could not be copied\n"), std::string::npos) << log;
    EXPECT_EQ(read_file(destination / "r/tim/a_small.tif"), "small");
    EXPECT_EQ(read_file(destination / "r/tim/b_large.tif"), "previous");
    // No partial or temporary file may stay behind: a third name in the folder fails the test.
    for (const auto &e : fs::directory_iterator(destination / "r/tim"))
        EXPECT_TRUE(e.path().filename() == "a_small.tif" || e.path().filename() == "b_large.tif") << e.path();
    // The destination still opens, and the next run completes the update.
    int32_t status = 0;
    EXPECT_TRUE(TLibraryFactory::Instance().Open(destination.root, "", &status, false, true));
    // The failed copy must also have left the old time on b_large.tif. Had it taken the source's
    // time, this run would consider the file up to date and never complete it.
    const std::string next = run(TCMS_UpdateTestImages, pair(), &rc);
    EXPECT_NE(next.find("+ - copying test image: b_large.tif was more recent in source tree. Overwritten\n"),
              std::string::npos);
    EXPECT_EQ(read_file(destination / "r/tim/b_large.tif"), std::string(4096, 'x'));
}

// A null path and a path that does not exist both give a nonzero result, while a directory is as
// good as a file. mtime_of relies on 0 meaning success.
TEST(TreeUpdateFiles, FileStatus)
{
    struct stat st {};
    EXPECT_NE(TCMS_GetFileStatus(nullptr, &st), 0);
    EXPECT_NE(TCMS_GetFileStatus("/no/such/file", &st), 0);
    EXPECT_EQ(TCMS_GetFileStatus("/", &st), 0);
}

namespace {
// Makes a book of the library's writable tree with inks of the given names, stored on disk.
void make_book(const TCMSLibraryHandle &h, const char *book, int32_t columns, std::initializer_list<const char *> inks)
{
    // The book gets one page with `columns` columns of two rows, so it holds 2 * columns inks; one
    // column is full after two. A failing ASSERT leaves this helper only, and the calling test
    // goes on.
    ASSERT_EQ(TCMSLibrary::TIDB_CreateBook(h, book, nullptr, 1, columns, 2), 0);
    int32_t slot = 0;
    for (const char *name : inks) {
        // The second Lab value grows with the slot, 0, 10, 20, so inks of one book differ in
        // colour and not just in name.
        const double lab[3] = {50, double(10 * slot), -20};
        TInk *ink = TCMSLibrary::TInk_NewFromProcData(h, "lab", lab, 0, name, nullptr);
        ASSERT_NE(ink, nullptr);
        // Places are filled down the columns of page 0: slot 0 goes to column 0 row 0, slot 1 to
        // column 0 row 1, and slot 2 to column 1 row 0.
        EXPECT_EQ(TCMSLibrary::TIDB_PutInkAtPosition(h, book, 0, slot / 2, slot % 2, ink, name, false), 0);
        // The ink still belongs to this function after it was put into the book, so it is deleted
        // here.
        delete ink;
        ++slot;
    }
    // The flush puts the book on disk, where the tests look for files such as cb_Shared_pos.res.
    ASSERT_EQ(TCMSLibrary::TIDB_FlushBook(h, book, nullptr, nullptr), 0);
}
} // namespace

// The first run finds the book in the source only and adds it whole. The second finds it in both
// trees and takes the merge path, which must recognise every ink by name.
TEST_F(TreeUpdate, InkBooksAreAddedThenMergedWithoutDuplicates)
{
    make_book(source.handle, "Shared", 1, {"Violet", "Leaf"});
    write_file(source / "w/idb/stale.lock", "", 1000000);
    int32_t rc = -1;
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateInkBooks(pair(), "w", 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    // The lock is removed from the source tree, so this step does change its source, if only in
    // this respect.
    EXPECT_NE(log.find("+ - lock " + (source / "w/idb/stale.lock") + ": removed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("+ - adding inkbook: Shared\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(destination / "w/idb/cb_Shared_pos.res"));
    // The lower-case name finds the book too: books are looked up without regard to letter case.
    EXPECT_TRUE(TCMSLibrary::TIDB_BookExists(destination.handle, "shared"));
    int32_t p = -1, c = -1, r = -1;
    EXPECT_EQ(TCMSLibrary::TIDB_GetInkPosition(destination.handle, "Shared", &p, &c, &r, "Leaf"), 0);

    // Again: the book is in both trees now and every ink is there already.
    const std::string before = read_file(destination / "w/idb/cb_Shared_pos.res");
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateInkBooks(pair(), "w", 0);
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("+ - merging inkbook: Shared\n"), std::string::npos) << log;
    EXPECT_NE(log.find("- - adding ink: Violet Shared ------ already exists: not added\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("+ - adding ink"), std::string::npos) << log;
    // A merge that adds no ink must leave the stored book byte for byte as it was.
    EXPECT_EQ(read_file(destination / "w/idb/cb_Shared_pos.res"), before);
}

// The source book has two columns and the destination's one. Once grown to two columns, the
// destination has four places, exactly enough for Rose and the three inks that arrive.
TEST_F(TreeUpdate, AMergeGrowsTheBookAndMovesInksFromTakenPlaces)
{
    make_book(source.handle, "Shared", 2, {"Violet", "Leaf", "Sky"});
    make_book(destination.handle, "Shared", 1, {"Rose"});
    testing::internal::CaptureStdout();
    const int32_t rc = TCMS_UpdateInkBooks(pair(), "w", 0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("+ - inkbook: Shared ------ Number of columns changed from 1 to 2\n"), std::string::npos) << log;
    // Both books have two rows, so no change of rows may be reported.
    EXPECT_EQ(log.find("Number of rows"), std::string::npos);
    for (const char *ink : {"Violet", "Leaf", "Sky"})
        EXPECT_NE(log.find(std::string("+ - adding ink: ") + ink + " Shared\n"), std::string::npos) << log;
    int32_t p = -1, c = -1, r = -1;
    EXPECT_EQ(TCMSLibrary::TIDB_GetInkPosition(destination.handle, "Shared", &p, &c, &r, "Rose"), 0);
    // Column and row are folded into one number that is 0 only for the first place of the page;
    // column 1 row 1, for example, would give 11. The starting values of -1 would give -11.
    EXPECT_EQ(c * 10 + r, 0); // kept in its place
    EXPECT_EQ(TCMSLibrary::TIDB_GetInkPosition(destination.handle, "Shared", &p, &c, &r, "Violet"), 0);
    EXPECT_NE(c * 10 + r, 0); // its place was taken
}

// Each built-in topic that is removed lowers the total and the count of its type. Four go, so nrop
// falls from 5 to 1; nrop_lab goes from 2 to 1, and proc_wqz, being of type print, takes
// nrop_print from 7 to 6.
TEST_F(TreeUpdate, BuiltInProcessesLeaveTheWritableListOnce)
{
    const std::string list = destination / "w/cmn/qxcms_proc.res";
    write_file(list,
               "[proc_global]\nnrop=5\nnrop_xyz=0\nnrop_lab=2\nnrop_print=7\n"
               "[proc_xyz]\ntype=xyz\n[proc_lab]\ntype=lab\n[proc_wqz]\ntype=print\n[proc_spec]\ntype=spec\n"
               "[my press]\ntype=print\n",
               1000000);
    write_file(source / "r/cmn/qxcms_proc.res", "[Lab D50]\ntype=lab\n", 2000000);
    write_file(destination / "r/cmn/qxcms_proc.res", "[old]\n", 1000000);
    int32_t rc = -1;
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateDefaultProcessList(pair());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    for (const char *topic : {"proc_xyz", "proc_lab", "proc_wqz", "proc_spec"})
        EXPECT_NE(log.find(std::string("removed topic ") + topic + " from resource file\n"), std::string::npos) << log;
    // The log writes this path with backslashes on every platform, although the file itself is
    // reached with forward slashes.
    EXPECT_NE(log.find("+ - copying file r\\cmn\\qxcms_proc.res\n"), std::string::npos) << log;
    const std::string after = read_file(list);
    EXPECT_NE(after.find("nrop=1"), std::string::npos) << after;
    EXPECT_NE(after.find("nrop_xyz=0"), std::string::npos) << after; // never below 0
    EXPECT_NE(after.find("nrop_lab=1"), std::string::npos) << after;
    EXPECT_NE(after.find("nrop_print=6"), std::string::npos) << after;
    EXPECT_NE(after.find("[my press]"), std::string::npos);
    EXPECT_EQ(after.find("[proc_wqz]"), std::string::npos);
    EXPECT_EQ(read_file(destination / "r/cmn/qxcms_proc.res"), "[Lab D50]\ntype=lab\n");

    // Again: nothing left to remove, the counts stay.
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateDefaultProcessList(pair());
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("removed topic"), std::string::npos) << log;
    // Comparing the whole file shows that the counts are lowered only for topics actually found: a
    // second subtraction would take nrop from 1 to 0.
    EXPECT_EQ(read_file(list), after);
    EXPECT_EQ(read_file(destination / "r/cmn/qxcms_proc.res"), "[Lab D50]\ntype=lab\n");

    // An older source list is not copied; a missing writable list fails the step.
    write_file(source / "r/cmn/qxcms_proc.res", "[older]\n", 500000);
    fs::remove(list);
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateDefaultProcessList(pair());
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    // The whole output is compared. This message ends with the path and has no line break, unlike
    // most messages of the update.
    EXPECT_EQ(log, "- - Could not open resource file " + list);
    EXPECT_EQ(read_file(destination / "r/cmn/qxcms_proc.res"), "[Lab D50]\ntype=lab\n");
}

// The product name stands under either of two keys, cms_product and cms_prod, and is matched
// without regard to letter case. Both old names become drvxu under the key they had; a product
// that is not one of them stays.
TEST_F(TreeUpdate, ProcessesOfRetiredProductsMoveToTheUnifiedOne)
{
    const std::string list = destination / "w/cmn/qxcms_proc.res";
    write_file(list, "[a]\ncms_product=DRVXDW\n[b]\ncms_prod=drvxr\n[c]\ncms_product=other\n", 1000000);
    int32_t rc = -1;
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateProductOfProfiles(pair());
    // This step prints nothing even when it changes entries, so the file is the only evidence of
    // its work.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rc, 0);
    const std::string after = read_file(list);
    EXPECT_NE(after.find("cms_product=drvxu"), std::string::npos) << after;
    EXPECT_NE(after.find("cms_prod=drvxu"), std::string::npos) << after;
    EXPECT_NE(after.find("cms_product=other"), std::string::npos) << after;
    EXPECT_EQ(TCMS_UpdateProductOfProfiles(pair()), 0);
    EXPECT_EQ(read_file(list), after);
    EXPECT_EQ(TCMS_UpdateProductOfProfiles({source.handle, nullptr}), 0);
}

// Both books have one column of two rows and are full. Leaf is in both and must not be doubled, so
// Violet is the one ink to carry, and there is no free place for it.
TEST_F(TreeUpdate, BooksOfOneLibraryMerge)
{
    const TCMSLibraryHandle &h = destination.handle;
    make_book(h, "From", 1, {"Violet", "Leaf"});
    make_book(h, "Into", 1, {"Rose", "Leaf"});
    ASSERT_EQ(TCMSLibrary::TIDB_GetNrOfPagesInBook(h, "Into"), 1);
    // Both books are looked up in the destination's library, so the source handle may be empty
    // here. An empty destination, tried further down, returns 0 without doing anything.
    EXPECT_EQ(TCMSLibrary::TIDB_MergeBooks({nullptr, h}, "From", "Into", 0), 0);
    int32_t p = -1, c = -1, r = -1;
    EXPECT_EQ(TCMSLibrary::TIDB_GetInkPosition(h, "Into", &p, &c, &r, "Violet"), 0);
    // Pages count from 0, so page 1 is the second page.
    EXPECT_EQ(p, 1); // the full book got one page more
    std::set<std::string> names;
    ASSERT_EQ(TCMSLibrary::TIDB_ListInkNames(h, "Into", names), 0);
    EXPECT_EQ(names, (std::set<std::string>{"Leaf", "Rose", "Violet"}));
    // Nothing new the second time.
    EXPECT_EQ(TCMSLibrary::TIDB_MergeBooks({nullptr, h}, "From", "Into", 0), 0);
    names.clear();
    ASSERT_EQ(TCMSLibrary::TIDB_ListInkNames(h, "Into", names), 0);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(TCMSLibrary::TIDB_MergeBooks({source.handle, nullptr}, "From", "Into", 0), 0);
    qxtest::ErrorCapture errors;
    // A book that does not exist is an error, with -1 and a message naming the book, whereas an
    // empty handle is not.
    EXPECT_EQ(TCMSLibrary::TIDB_MergeBooks({nullptr, h}, "From", "No such book", 0), -1);
    EXPECT_TRUE(errors.saw("No such book"));
}

// Adds two processes to the source: one the destination lacks, and one with a built-in name, which
// must not even be mentioned in the log. Lab D50, present in both trees, is reported as already
// there.
TEST_F(TreeUpdate, ProcessesTheDestinationLacksAreAddedOnce)
{
    std::ofstream(source / "w/cmn/qxcms_proc.res", std::ios::app)
        << "[Later Press]\ntype=print\nnrinks=2\ninkn1=cyan\ninkn2=black\nkink=1\n"
           "[Saphiro]\ntype=print\nnrinks=1\ninkn1=black\nkink=0\n";
    TProcFac *from = source.handle->GetLibrary()->GetProcFac();
    // The library was opened by the fixture before the text was appended, so its process list has
    // to be loaded again. The appending stream is closed by then, as it lives for one statement
    // only.
    ASSERT_EQ(from->LoadProcList(), 0);
    ASSERT_EQ(from->GetNrOfInks("Later Press"), 2);
    int32_t rc = -1;
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateProfiles(pair());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("+ - adding profile: Later Press\n"), std::string::npos) << log;
    EXPECT_NE(log.find("- - adding profile: Lab D50 ------ already exists: not added\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Saphiro"), std::string::npos) << log; // a built-in name is never carried
    TProcFac *into = destination.handle->GetLibrary()->GetProcFac();
    EXPECT_EQ(into->GetNrOfInks("Later Press"), 2);
    // The ink index counts from 0: kink=1 names the second ink, black, and must survive the
    // transfer.
    EXPECT_EQ(into->GetBlackIndex("Later Press"), 1);
    // Processes travel through a temporary archive in the destination's w/cmn, which must be gone
    // once the step ends.
    EXPECT_FALSE(fs::exists(destination / "w/cmn/___update___.proc"));
    const std::string list = read_file(destination / "w/cmn/qxcms_proc.res");

    testing::internal::CaptureStdout();
    rc = TCMS_UpdateProfiles(pair());
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("+ - "), std::string::npos) << log;
    EXPECT_EQ(read_file(destination / "w/cmn/qxcms_proc.res"), list);
}

// The lists of the two old products are joined into that of drvxu. The test supplies the lists in
// stages, because the step must refuse to start, and leave the drvxu list untouched, until the
// ones it needs are there.
TEST_F(TreeUpdate, LinkListsOfRetiredProductsJoinTheUnifiedOne)
{
    int32_t rc = 0;
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateProductLinkLists(pair());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    // Searching backwards from position 0 can match at the very start only, so this checks how the
    // log begins.
    EXPECT_EQ(log.rfind("- - File qxcms_proc_link.res not found in " + destination.root, 0), 0u) << log;
    // An empty destination gives -1 here, whereas the other update steps in these tests return 0
    // for it.
    EXPECT_EQ(TCMS_UpdateProductLinkLists({source.handle, nullptr}), -1);

    write_file(destination / "w/drvxu/qxcms_proc_link.res", "[kept]\nsrc_process=a\n", 1000000);
    // The topic [kept] also exists in the drvxu list with another src_process. It is there to show
    // which side wins when a name is taken.
    write_file(destination / "r/drvxr/qxcms_proc_link.res",
               "[kept]\nsrc_process=other\n[r link]\nsrc_process=Lab D50\ndst_process=Offset CMYK\nnote=x\n", 1000000);
    write_file(destination / "r/drvxr/r link.pl", "link data", 1000000);
    // Without the drvxdw list the step fails and writes nothing.
    const std::string before = read_file(destination / "w/drvxu/qxcms_proc_link.res");
    testing::internal::CaptureStdout();
    EXPECT_EQ(TCMS_UpdateProductLinkLists(pair()), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(destination / "w/drvxu/qxcms_proc_link.res"), before);

    write_file(destination / "w/drvxdw/qxcms_proc_link.res", "[dw link]\nkmap=1\n", 1000000);
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateProductLinkLists(pair());
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << log;
    const std::string merged = read_file(destination / "w/drvxu/qxcms_proc_link.res");
    EXPECT_NE(merged.find("[r link]\nsrc_process=Lab D50\ndst_process=Offset CMYK\n"), std::string::npos) << merged;
    // A joined topic does not take over every line: the unknown key `note` is dropped, while the
    // process names are kept.
    EXPECT_EQ(merged.find("note=x"), std::string::npos);
    EXPECT_NE(merged.find("[dw link]\nkmap=1"), std::string::npos);
    EXPECT_NE(merged.find("src_process=a"), std::string::npos);
    // The entry already in the drvxu list wins over one of the same name from an old product, so
    // "a" stays and "other" does not arrive.
    EXPECT_EQ(merged.find("src_process=other"), std::string::npos);
    // The link's data file moves with its entry, from r/drvxr to r/drvxu. Without it the joined
    // list would name a link that has no data.
    EXPECT_EQ(read_file(destination / "r/drvxu/r link.pl"), "link data");
    EXPECT_TRUE(fs::is_directory(destination / "w/devlinkref"));

    // Again: the list stays as it is.
    testing::internal::CaptureStdout();
    EXPECT_EQ(TCMS_UpdateProductLinkLists(pair()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(destination / "w/drvxu/qxcms_proc_link.res"), merged);
}

// With no stored link in the source, the log consists of the product headings. Counting them shows
// that the walk reaches every product and does not stop at one that has nothing to carry.
TEST_F(TreeUpdate, ProfileLinksOfEveryProductAreWalked)
{
    int32_t rc = -1;
    EXPECT_EQ(run(TCMS_UpdateProfileLinks, {nullptr, destination.handle}, &rc), "");
    EXPECT_EQ(rc, 0);
    const std::string log = run(TCMS_UpdateProfileLinks, pair(), &rc);
    EXPECT_EQ(rc, 0);
    size_t products = 0;
    // Each search starts one character past the last hit, so a heading is counted once and the
    // loop ends when none is left.
    for (size_t at = log.find("@@  Synchronizing product "); at != std::string::npos;
         at = log.find("@@  Synchronizing product ", at + 1))
        ++products;
    EXPECT_EQ(products, 16u) << log;
    EXPECT_NE(log.find("@@  Synchronizing product coltrfrmpl\n"), std::string::npos) << log;
    // No link to carry, and no transfer archive left behind.
    EXPECT_EQ(log.find("adding profile link"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(destination / "w/sep2sep/___update___.fp"));
}

// Builds and stores a link in the source, runs the step, then opens the link in both libraries and
// converts the same pixels through each. This shows that the import yields a working link and not
// just an entry in a list.
TEST_F(TreeUpdate, AStoredLinkOnlyTheSourceHasIsImportedOnce)
{
    // A stored four-ink link of the product sep2sep in the source, its table computed.
    TLibraryRef from = source.handle->GetLibrary();
    TProc *press = from->GetProcFac()->GetProc("Offset CMYK");
    ASSERT_NE(press, nullptr);
    TCMS_ProcLinkParams block;
    block.reuse = 0;
    TProcLink *made = from->GetProcLinkFac()->MakeProcLink("sep2sep", press, press, &block);
    ASSERT_NE(made, nullptr);
    // The name has to be set before the link is stored, since the update and the later lookups
    // find the link by it.
    ASSERT_EQ(made->SetName("Press to press"), 0);
    ASSERT_EQ(from->GetProcLinkFac()->StoreLink(made, 1), 0);
    // The link goes back to the factory that made it, and the press is released separately.
    // Storing does not take over either reference.
    from->GetProcLinkFac()->Release(made);
    TCMS_ProcRelease(press);

    int32_t rc = -1;
    std::string log = run(TCMS_UpdateProfileLinks, pair(), &rc);
    EXPECT_EQ(rc, 0);
    // The two lines are searched as one string, so the link must be reported directly under the
    // heading of its own product.
    EXPECT_NE(log.find("@@  Synchronizing product sep2sep\n+ - adding profile link: Press to press\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(destination / "w/sep2sep/___update___.fp"));
    // The destination converts through the imported link as the source does through its own.
    TProcLinkFac *into = destination.handle->GetLibrary()->GetProcLinkFac();
    TProcLink *theirs = from->GetProcLinkFac()->GetProcLink("sep2sep", "Press to press", 0, 255, 0, 255);
    TProcLink *ours = into->GetProcLink("sep2sep", "Press to press", 0, 255, 0, 255);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(ours, nullptr);
    // Four pixels of four inks: no ink at all, the first ink solid, a mixture, and all four solid.
    const uint8_t in[] = {0, 0, 0, 0, 255, 0, 0, 0, 30, 140, 200, 60, 255, 255, 255, 255};
    uint8_t a[sizeof in] = {}, b[sizeof in] = {1};
    ASSERT_EQ(theirs->ConvertInterleaved(in, 4, a, 4, 4), 0);
    ASSERT_EQ(ours->ConvertInterleaved(in, 4, b, 4, 4), 0);
    // The table file came over byte for byte; the source's link, computed in memory, and the
    // one read from its stored table differ by the table's interpolation at most (the press's
    // back table is interpolated by tetrahedra, whose kinks a sampled link follows to within
    // 3 codes).
    const std::string table = read_file(source / "w/sep2sep/press%20to%20press.pl");
    // A missing file would read as an empty string, and two missing files would compare equal
    // below.
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(read_file(destination / "w/sep2sep/press%20to%20press.pl"), table);
    for (size_t i = 0; i < sizeof in; ++i)
        EXPECT_LE(std::abs(int(a[i]) - int(b[i])), 3) << i;
    from->GetProcLinkFac()->Release(theirs);
    into->Release(ours);
    // The list keeps the capitals of the name and writes its spaces as %20, while the table's file
    // name is in lower case: "Press to press" is stored as press%20to%20press.pl.
    EXPECT_NE(read_file(destination / "w/sep2sep/qxcms_proc_link.res").find("[Press%20to%20press]"), std::string::npos);

    // Run again: the destination has it now.
    log = run(TCMS_UpdateProfileLinks, pair(), &rc);
    EXPECT_NE(log.find("- - adding profile link: Press to press ------ already exists: not added\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("+ - adding profile link"), std::string::npos) << log;
}

// Links imported into a destination whose link list cannot be written are not recorded there:
// the log says so for the product.
TEST_F(TreeUpdate, ALinkListThatCannotBeWrittenIsReported)
{
    // The same stored link as in the test before, so that the step has something to import and
    // therefore a list to write.
    TLibraryRef from = source.handle->GetLibrary();
    TProc *press = from->GetProcFac()->GetProc("Offset CMYK");
    ASSERT_NE(press, nullptr);
    TCMS_ProcLinkParams block;
    block.reuse = 0;
    TProcLink *made = from->GetProcLinkFac()->MakeProcLink("sep2sep", press, press, &block);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->SetName("Press to press"), 0);
    ASSERT_EQ(from->GetProcLinkFac()->StoreLink(made, 1), 0);
    from->GetProcLinkFac()->Release(made);
    TCMS_ProcRelease(press);
    TProcLinkFac *into = destination.handle->GetLibrary()->GetProcLinkFac();
    // The product's lists are set up first, so the import itself can go ahead and the trouble is
    // confined to writing the list at the end.
    ASSERT_EQ(into->EnsureLinkLists("sep2sep"), 0);
    const fs::path list = destination / "w/sep2sep/qxcms_proc_link.res";
    ASSERT_TRUE(fs::exists(list));
    fs::remove(list);
    // A directory now stands where the list belongs. As it is not empty, it can neither be opened
    // for writing nor replaced by renaming a file over it.
    fs::create_directories(list / "blocked");

    int32_t rc = -1;
    std::string log;
    {
        qxtest::ErrorCapture quiet;
        log = run(TCMS_UpdateProfileLinks, pair(), &rc);
    }
    // As with an image that cannot be copied, the result stays 0 and the log alone tells of the
    // failure.
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("- - Could not flush the link lists of product sep2sep\n"), std::string::npos) << log;
    // The message must name just the product concerned: gcr, which had nothing to import, is not
    // reported.
    EXPECT_EQ(log.find("Could not flush the link lists of product gcr"), std::string::npos) << log;
    fs::remove_all(list);
}

TEST_F(TreeUpdate, StrategiesAreCarriedThroughATransferArchive)
{
    // A strategy only the source has, one both have and a file that is no strategy.
    const std::string text = read_file(source / "w/coltrfrm/CMYK%20to%20CMYK.ctr");
    ASSERT_FALSE(text.empty());
    write_file(source / "w/coltrfrm/Proof%20B.ctr", text, 1000000);
    write_file(source / "w/coltrfrm/Proof A.ctr", "strategy", 1000000);
    ASSERT_NE(source.handle->GetLibrary()->GetColTransfFac(), nullptr);
    // The files were written after the library was opened, so the factory has to read its folder
    // again before it knows them.
    source.handle->GetLibrary()->GetColTransfFac()->Synchronize();
    int32_t rc = -1;
    const std::string log = run(TCMS_UpdateStrategies, pair(), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("+ - adding strategy: Proof B\n"), std::string::npos) << log;
    EXPECT_NE(log.find("- - adding strategy: CMYK to CMYK ------ already exists: not added\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("- - adding strategy: Proof A ------ load failed: not added\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(destination / "w/coltrfrm/Proof A.ctr"));
    // Neither the transfer archive nor the temporary strategy file may be left, the latter in
    // neither of the two trees.
    EXPECT_FALSE(fs::exists(destination / "w/coltrfrm/___update___.fp"));
    EXPECT_FALSE(fs::exists(destination / "w/coltrfrm/_tmp_.ctr"));
    EXPECT_FALSE(fs::exists(source / "w/coltrfrm/_tmp_.ctr"));
    // The destination lists and opens the new strategy with the source's settings.
    TColTransfFac *into = destination.handle->GetLibrary()->GetColTransfFac();
    // The strategy belongs to the factory and is handed back to it by ReleaseColTransf, not
    // deleted.
    ColTransf *b = into->GetColTransf("Proof B", false);
    ASSERT_NE(b, nullptr);
    std::string s, d;
    b->GetProfileInfo(&s, &d);
    EXPECT_EQ(s, "Offset CMYK");
    into->ReleaseColTransf(b);
    // A second run finds everything there.
    const std::string again = run(TCMS_UpdateStrategies, pair(), &rc);
    EXPECT_EQ(again.find("+ - adding strategy"), std::string::npos) << again;
    EXPECT_NE(again.find("- - adding strategy: Proof B ------ already exists: not added\n"), std::string::npos)
        << again;
    EXPECT_EQ(run(TCMS_UpdateStrategies, {source.handle, nullptr}, &rc), "");
}

// In the read trees a book present on both sides is normally left alone, even when the source's is
// newer; the standard book is the exception. File contents begin with "new" or "old" and name the
// file, so a read shows which copy won.
TEST_F(TreeUpdate, TheStandardBookIsUpgradedOnlyWhenNewerInTheSource)
{
    // The colour-standards book in the read trees of both, newer in the source; one more book
    // in both read trees and one only in the source.
    const char *groups[] = {"idb_wqz1000c_gen.res", "cb_wqz1000c_pos.res"};
    for (const char *file : groups) {
        write_file(source / (std::string("r/idb/") + file), std::string("new ") + file, 2000000);
        write_file(destination / (std::string("r/idb/") + file), std::string("old ") + file, 1000000);
    }
    const char *colours[] = {"cdb_group.res", "cdb_wqz1000c_wqzeuro.res", "cdb_wqz1000c_saphiro.res",
                             "cdb_wqz1000c_wqztinta.res"};
    for (const char *file : colours) {
        write_file(source / (std::string("r/idb/wqz1000c_cdb/") + file), std::string("new ") + file, 2000000);
        write_file(destination / (std::string("r/idb/wqz1000c_cdb/") + file), std::string("old ") + file, 1000000);
    }
    write_file(source / "r/idb/cb_both_pos.res", "source both", 2000000);
    write_file(destination / "r/idb/cb_both_pos.res", "destination both", 1000000);
    write_file(source / "r/idb/cb_fresh_pos.res", "fresh", 2000000);
    write_file(source / "r/idb/idb_fresh_gen.res", "fresh inks", 2000000);

    int32_t rc = -1;
    testing::internal::CaptureStdout();
    // The argument "r" selects the read trees, where the other ink book tests pass "w" for the
    // writable ones.
    rc = TCMS_UpdateInkBooks(pair(), "r", 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("+ - upgrading inkbook: wqz1000c\n"), std::string::npos) << log;
    for (const char *file : colours)
        EXPECT_NE(log.find(std::string("+ - copying file ") + file + " for Velmora Book\n"), std::string::npos) << log;
    EXPECT_EQ(read_file(destination / "r/idb/cb_wqz1000c_pos.res"), "new cb_wqz1000c_pos.res");
    EXPECT_EQ(read_file(destination / "r/idb/idb_wqz1000c_gen.res"), "new idb_wqz1000c_gen.res");
    EXPECT_EQ(read_file(destination / "r/idb/wqz1000c_cdb/cdb_wqz1000c_saphiro.res"), "new cdb_wqz1000c_saphiro.res");
    // Another book of both read trees is left as it is; one only the source has is added.
    EXPECT_EQ(read_file(destination / "r/idb/cb_both_pos.res"), "destination both");
    EXPECT_EQ(log.find("inkbook: both"), std::string::npos) << log;
    EXPECT_NE(log.find("+ - adding inkbook: fresh\n"), std::string::npos) << log;
    EXPECT_EQ(read_file(destination / "r/idb/idb_fresh_gen.res"), "fresh inks");

    // Again: equal times are no upgrade; of the four colour files only those newer in the
    // source are copied.
    write_file(destination / "r/idb/wqz1000c_cdb/cdb_group.res", "own group", 3000000);
    write_file(source / "r/idb/wqz1000c_cdb/cdb_wqz1000c_wqztinta.res", "newest tinta", 4000000);
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateInkBooks(pair(), "r", 0);
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("- - upgrading inkbook: wqz1000c was more recent in destination tree. Not upgraded\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("+ - upgrading"), std::string::npos) << log;
    EXPECT_EQ(read_file(destination / "r/idb/wqz1000c_cdb/cdb_group.res"), "own group");
    EXPECT_EQ(read_file(destination / "r/idb/wqz1000c_cdb/cdb_wqz1000c_wqztinta.res"), "newest tinta");
    EXPECT_EQ(read_file(destination / "r/idb/cb_wqz1000c_pos.res"), "new cb_wqz1000c_pos.res");
}

// Default names are compared with letter case: "saphiro" is an ordinary process and is carried,
// while "lab" is a default and is passed over without a line in the log.
TEST_F(TreeUpdate, DefaultProcessNamesAreExactAndTheLabProcessServesTheColourDatabase)
{
    std::ofstream(source / "w/cmn/qxcms_proc.res", std::ios::app)
        << "[saphiro]\ntype=print\nnrinks=2\ninkn1=cyan\ninkn2=black\nkink=1\n";
    // The destination's own "lab" starts with cdb_supp=0. The step must switch this to 1, which
    // the last check reads back through the library.
    std::ofstream(destination / "w/cmn/qxcms_proc.res", std::ios::app)
        << "[lab]\ntype=lab\nnrinks=3\ninkn1=L\ninkn2=a\ninkn3=b\nkink=-1\nillum=CIE Illuminant D50\nwenc=100\n"
           "benc=0\ncdb_supp=0\n";
    ASSERT_EQ(source.handle->GetLibrary()->GetProcFac()->LoadProcList(), 0);
    ASSERT_EQ(TCMSLibrary::TCMS_ProcGetNrOfInksByName(source.handle, "lab"), 3); // the source has one
    ASSERT_EQ(destination.handle->GetLibrary()->GetProcFac()->LoadProcList(), 0);
    int32_t rc = -1;
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateProfiles(pair());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    // "saphiro" is not the default "Saphiro": it is carried; the default "lab" is not.
    EXPECT_NE(log.find("+ - adding profile: saphiro\n"), std::string::npos) << log;
    // The character after the name matters: a space would follow it in an "already exists" line, a
    // line break in an "adding" line. Searching for both keeps longer names that begin with "lab"
    // from matching.
    EXPECT_EQ(log.find("adding profile: lab "), std::string::npos) << log;
    EXPECT_EQ(log.find("adding profile: lab\n"), std::string::npos) << log;
    EXPECT_EQ(TCMSLibrary::TCMS_ProcGetNrOfInksByName(destination.handle, "saphiro"), 2);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcGetCdbSuppByName(destination.handle, "lab"), 1);
}

// The list has a total but no counts for the types spec and mon. A missing count is treated as 0,
// stays at 0 when a topic is removed, and is written out; the total goes from 3 to 1.
TEST_F(TreeUpdate, ACountThatCannotBeReadIsWrittenAllTheSame)
{
    const std::string list = destination / "w/cmn/qxcms_proc.res";
    write_file(list, "[proc_global]\nnrop=3\n[proc_spec]\ntype=spec\n[proc_calibrator]\ntype=mon\n", 1000000);
    int32_t rc = -1;
    testing::internal::CaptureStdout();
    rc = TCMS_UpdateDefaultProcessList(pair());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << log;
    const std::string after = read_file(list);
    EXPECT_NE(after.find("nrop=1"), std::string::npos) << after;
    EXPECT_NE(after.find("nrop_spec=0"), std::string::npos) << after;
    EXPECT_NE(after.find("nrop_mon=0"), std::string::npos) << after;
    EXPECT_EQ(after.find("nrop_lab"), std::string::npos) << after; // nothing of that group removed
}

// A link is of no use without the processes it joins, so the import checks for them first. Here
// the source stores a link for a press which the destination knows only under another name.
TEST_F(TreeUpdate, AStoredLinkWhoseProcessTheDestinationLacksIsNotImported)
{
    TLibraryRef from = source.handle->GetLibrary();
    TProc *press = from->GetProcFac()->GetProc("Offset CMYK");
    ASSERT_NE(press, nullptr);
    TCMS_ProcLinkParams block;
    block.reuse = 0;
    TProcLink *made = from->GetProcLinkFac()->MakeProcLink("sep2sep", press, press, &block);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->SetName("Press to press"), 0);
    ASSERT_EQ(from->GetProcLinkFac()->StoreLink(made, 1), 0);
    // The name is copied into a string while the link is still held, because the link is released
    // on the next line.
    const std::string process = made->GetSrcProcFileName();
    from->GetProcLinkFac()->Release(made);
    TCMS_ProcRelease(press);

    // The destination's press goes by another name.
    const std::string list = destination / "r/cmn/qxcms_proc.res";
    std::string text = read_file(list);
    const size_t at = text.find("[Offset CMYK]");
    ASSERT_NE(at, std::string::npos);
    // The 13 characters replaced are "[Offset CMYK]" with both brackets, so the topic is renamed
    // and its settings stay as they were.
    text.replace(at, 13, "[Other press]");
    write_file(list, text, 1000000);
    // The file was changed behind the open library, so the list is loaded again; otherwise the
    // lookup below would still find the old name.
    ASSERT_EQ(destination.handle->GetLibrary()->GetProcFac()->LoadProcList(), 0);
    ASSERT_EQ(destination.handle->GetLibrary()->GetProcFac()->FindProc(process.c_str()), nullptr);

    int32_t rc = -1;
    const std::string log = run(TCMS_UpdateProfileLinks, pair(), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("- - adding profile link: Press to press ------ source profile " + process +
                       " not available: not added\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("+ - adding profile link"), std::string::npos) << log;
    // The log is not enough: the destination's link database must not know the link either, and no
    // transfer archive may remain.
    EXPECT_FALSE(TCMSLibrary::TCMS_ProcLinkDBExists(destination.handle, "sep2sep", "Press to press") == 1);
    EXPECT_FALSE(fs::exists(destination / "w/sep2sep/___update___.fp"));
}
