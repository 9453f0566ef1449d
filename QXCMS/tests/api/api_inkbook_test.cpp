// The colour-management interface: the process-wide database and its use count, the answers
// without a library, and the ink-book and ink entries on a scratch database.
#include "tcms_base.h"
#include "tidb_base.h"
#include "tidb.h"
#include "tidb_inkset.h"

#include "cdb_data.h"
#include "db.h"
#include "idb_ink.h"
#include "qxcms_test_util.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// A CMS tree on disk that the helper does not open itself; a test starts the library on root with
// TCMS_InitCMSRootDirSpec. The constructor adds w/idb so that the writable ink folder is there
// before the first book is stored. The object is local to a test body, so it is destroyed before
// TearDown stops the database.
struct ScratchDatabase : qxtest::CmsTree {
    ScratchDatabase() : CmsTree({.folder = "cms", .open = false}) { fs::create_directories(root + "/w/idb"); }
};

// Every process-wide test leaves the database stopped.
struct ProcessWide : ::testing::Test {
    // Starts are counted, so one stop is not enough when a test made several starts or ended early
    // at a failed ASSERT. The loop runs until no use is left; a remaining use would hand the next
    // test a running database, and EntriesAnswerTheirFailureValuesBeforeTheFirstStart needs it
    // stopped.
    void TearDown() override
    {
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
};

} // namespace

// Nothing is started here, so the calls show what the C entries answer without a library. The
// failure value depends on the entry: -1 for counts and actions, false for questions, a null
// pointer for names and objects, and 0 for the position kind.
TEST_F(ProcessWide, EntriesAnswerTheirFailureValuesBeforeTheFirstStart)
{
    char out[256] = "x";
    int32_t state = 0, p = 0, c = 0, r = 0;
    EXPECT_FALSE(TIDB_BookExists("any"));
    EXPECT_EQ(TIDB_CreateBook("any", nullptr, 1, 1, 1), -1);
    EXPECT_EQ(TIDB_RemoveBook("any"), -1);
    EXPECT_EQ(TIDB_GetNrOfPagesInBook("any"), -1);
    EXPECT_EQ(TIDB_GetBookPositionKind("any"), 0);
    EXPECT_EQ(TIDB_GetBookDisplayName("any", out), -1);
    EXPECT_NE(TIDB_BookDisplayName("any", out), 0);
    EXPECT_EQ(TIDB_GetEndPosition("any", &p, &c, &r), -1);
    EXPECT_EQ(TIDB_NextBookName(&state, 0), nullptr);
    EXPECT_EQ(TInk_New("any", "ink"), nullptr);
    EXPECT_EQ(TCMS_GetDefaultIlluminant(), nullptr);
    char book[256] = "unchanged", ink[256] = "unchanged";
    // The return value is 0 even though nothing could be searched, and the buffers keep their
    // contents. A caller therefore can't tell a find from a miss by the return value and has to
    // preset and then inspect the buffers.
    EXPECT_EQ(TIDB_FindInkByName("Process Cyan", nullptr, book, ink), 0);
    EXPECT_STREQ(book, "unchanged");
}

// The two start entries and the two stop entries work on one count: TCMS_InitCMSRootDirSpec makes
// it 1, TIDB_Init 2, TCMS_Exit 1 and TIDB_Exit 0. Only the last stop makes TCMS_IsInitialized
// false.
TEST_F(ProcessWide, StartsAreCountedAndACopyKeepsTheDatabaseAlive)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_Init(), 0);
    EXPECT_EQ(TCMS_Exit(), 0);
    EXPECT_TRUE(TCMS_IsInitialized());
    TCMSLibraryHandle copy;
    // The handle has to be taken while a use is still counted. From then on it shares ownership of
    // the library, so the final stop ends the process-wide access but not the library object
    // itself.
    TCMS_GetLibrary(copy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(TIDB_Exit(), 0);
    EXPECT_FALSE(TCMS_IsInitialized());
    // The C entries see no library; the copy still works.
    EXPECT_FALSE(TIDB_BookExists("Kept"));
    // The functions of TCMSLibrary work on the handle they are given and not on the process-wide
    // database, which is why they succeed after the last stop. The book made as "Kept" is then
    // found as "kept", so ids are matched without regard to case.
    EXPECT_EQ(TCMSLibrary::TIDB_CreateBook(copy, "Kept", nullptr, 1, 2, 2), 0);
    EXPECT_TRUE(TCMSLibrary::TIDB_BookExists(copy, "kept"));
    EXPECT_EQ(TCMS_Exit(), 0); // a stop without a start changes nothing
}

TEST_F(ProcessWide, AnEmptyRootFailsTheStartAndCountsNoUse)
{
    ::unsetenv("QX_CMS");
    ::unsetenv("QX_DATA_CMS");
    // Both environment variables are removed beforehand so that the result depends on the argument
    // alone. They are not restored, so tests that run later in the same process do not see them
    // either.
    EXPECT_EQ(TCMS_InitCMSRootDirSpec(""), -2);
    EXPECT_FALSE(TCMS_IsInitialized());
}

// These lookups need no started database, so the test does without the fixture. The error capture
// is created before the first lookup because it has to be in place when a report is made.
TEST(Vocabulary, MatchNamesAndCodes)
{
    qxtest::ErrorCapture errors;
    // A name matches without regard to case but only as a whole: "RELATIVE COLORIMETRIC" gives 3,
    // while the leading word "Relative" alone gives -1 and a report.
    EXPECT_EQ(TCMS_MatchNameToID("RELATIVE COLORIMETRIC"), 3);
    EXPECT_EQ(TCMS_MatchNameToID("Background"), 5);
    EXPECT_EQ(TCMS_MatchNameToID("Relative"), -1);
    EXPECT_TRUE(errors.saw("Invalid MatchName"));
    // Ids 0 and 3 share one name, so names do not identify ids uniquely: id 0 turned into its name
    // and looked up again comes back as 3.
    EXPECT_STREQ(TCMS_MatchIDToName(0), TCMS_MatchIDToName(3));
    EXPECT_EQ(TCMS_MatchIDToName(6), nullptr);
    EXPECT_TRUE(errors.saw("Invalid MatchID"));
    EXPECT_EQ(TCMS_GetNrOfDeltaEFormulas(3), -1);
    EXPECT_EQ(TCMS_GetObjectKindName(17), "Inklimit v1.0");
    // An unknown object kind gives an empty string, unlike TCMS_MatchIDToName, which gives null
    // for an unknown id. Kind 17 still has a name and 18 has none.
    EXPECT_EQ(TCMS_GetObjectKindName(18), "");
    EXPECT_STREQ(TCMS_GetVersion(), "CMS V14.0");
}

TEST_F(ProcessWide, BooksAreWrittenUnderNewIdsButNeverUnderReservedNames)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    qxtest::ErrorCapture errors;
    ASSERT_EQ(TIDB_CreateBook("Source", nullptr, 1, 2, 2), 0);
    const double lab[3] = {50, 20, -30};
    // The caller owns the ink that TInk_NewFromProcData returns and gives it back with
    // TCMS_ObjDelete. That may happen directly after placing it, since the book still holds its
    // ink when it is stored and searched further down.
    TInk *ink = TInk_NewFromProcData("lab", lab, 0, "Violet", nullptr);
    ASSERT_NE(ink, nullptr);
    // A position is page, column and row, each counted from 0. The book has 1 page of 2 columns
    // and 2 rows, so (0, 1, 1) is its last place and column 2 in the next call is the first one
    // outside. The null name lets the ink keep its own name, "Violet".
    EXPECT_EQ(TIDB_PutInkAtPosition("Source", 0, 1, 1, ink, nullptr, false), 0);
    EXPECT_EQ(TIDB_PutInkAtPosition("Source", 0, 2, 0, ink, "Other", false), -1); // outside the book
    TCMS_ObjDelete(ink);
    // TCMS_GetLibrary fills the handle and also returns it, so the call can stand directly in an
    // argument list. The handle then keeps the library in use until the end of the test body.
    TCMSLibraryHandle h;
    for (const char *reserved : {"nonsaveable", "NONE"}) {
        EXPECT_EQ(TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Source", reserved, nullptr, nullptr, nullptr), -1);
    }
    EXPECT_TRUE(errors.saw("Reserved book name"));
    // Storing under a new id makes a second book; "Source" stays as it was. The id and the display
    // name are separate values, here "Stored" and "Stored Book", and the checks below read the
    // display name through both entries.
    ASSERT_EQ(TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Source", "Stored", "Stored Book", nullptr, nullptr),
              0);
    EXPECT_EQ(TIDB_GetBookPositionKind("Stored"), 1);
    char display[256] = {};
    EXPECT_EQ(TIDB_GetBookDisplayName("Stored", display), 0);
    EXPECT_STREQ(display, "Stored Book");
    char shown[256] = "x";
    EXPECT_EQ(TIDB_BookDisplayName("Stored", shown), 0);
    EXPECT_STREQ(shown, "Stored Book");
    ASSERT_EQ(TIDB_CreateBook("Plain", nullptr, 1, 1, 1), 0);
    EXPECT_EQ(TIDB_BookDisplayName("Plain", shown), 0) << "a book without a stored name shows its id";
    EXPECT_STREQ(shown, "Plain");
    // The buffer is filled again so that the empty string afterwards proves the failing call
    // cleared it. Without this it would still hold "Plain" from the call before.
    std::strcpy(shown, "x");
    EXPECT_NE(TIDB_BookDisplayName("No Such Book", shown), 0);
    EXPECT_STREQ(shown, "");
    EXPECT_NE(TIDB_BookDisplayName(nullptr, shown), 0);
    EXPECT_NE(TIDB_BookDisplayName("Stored", nullptr), 0);
    int32_t p = -1, c = -1, r = -1;
    EXPECT_EQ(TIDB_GetInkPosition("Stored", &p, &c, &r, "violet"), 0);
    // Column and row are folded into one number so that one comparison covers both: column 1 and
    // row 1 give 1 * 10 + 1 = 11. The ink was placed as "Violet" and is found as "violet".
    EXPECT_EQ(c * 10 + r, 11);
    EXPECT_EQ(TIDB_GetInkPosition("Stored", &p, &c, &r, nullptr), -1);
    // The successful lookup before had set p to the ink's page, so finding -1 here shows that a
    // failed lookup overwrites the position instead of leaving the old one in place.
    EXPECT_EQ(p, -1);
}

TEST_F(ProcessWide, ColourNamesResolveToProcessColoursAndWriteProtectedBooks)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Tmp", nullptr, 1, 2, 2), 0);
    const double lab[3] = {60, -40, 10};
    TInk *ink = TInk_NewFromProcData("lab", lab, 0, "Leaf Green", nullptr);
    ASSERT_EQ(TIDB_PutInkAtPosition("Tmp", 0, 0, 0, ink, nullptr, false), 0);
    TCMS_ObjDelete(ink);
    TCMSLibraryHandle h;
    // After this the same ink name exists in the books "Tmp" and "Greens", neither of them write
    // protected, so a search by colour name has two candidates it must pass over.
    ASSERT_EQ(TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Tmp", "Greens", "Greens", nullptr, nullptr), 0);
    struct Case {
        const char *colour;
        const char *book;
        const char *ink;
    } cases[] = {
        {"Process Cyan", "process", "Cyan"},
        {"black", "process", "Black"},
        {"Leaf Green", "", "Leaf Green"}, // not write protected yet: not searched
        {"No Such Colour", "", "No Such Colour"},
    };
    // The result is 0 for a hit and for a miss alike. A miss shows in the empty book name, with
    // the colour name handed back unchanged as the ink name; a hit brings the stored spelling, so
    // "black" becomes "Black".
    for (const Case &c : cases) {
        char book[256] = {}, name[256] = {};
        EXPECT_EQ(TIDB_FindInkByName(c.colour, nullptr, book, name), 0);
        EXPECT_STREQ(book, c.book) << c.colour;
        EXPECT_STREQ(name, c.ink) << c.colour;
    }
    // Protection is what admits a book to the search by colour name. The same name that was passed
    // over in the loop is resolved from here on, with no other change to the book.
    ASSERT_EQ(TCMSLibrary::TIDB_SetWriteProtected(TCMS_GetLibrary(h), "Greens", true), 0);
    char book[256] = {}, name[256] = {};
    TIDB_FindInkByName("LEAF GREEN", nullptr, book, name);
    EXPECT_STREQ(name, "Leaf Green");
    // Opening the ink with exactly the two names found proves that they belong together. The Lab
    // values read from it must then be those the ink was made with, L 60 and a -40.
    TInk *found = TInk_New(book, name);
    ASSERT_NE(found, nullptr);
    double got[3];
    ASSERT_EQ(TInk_GetLab(found, got), 0);
    EXPECT_NEAR(got[0], 60, 1e-6);
    EXPECT_NEAR(got[1], -40, 1e-6);
    TCMS_ObjDelete(found);
}

TEST_F(ProcessWide, BookIdsFromOutsideNeverLeaveTheInkDatabaseFolder)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Source", nullptr, 1, 2, 2), 0);
    const double lab[3] = {50, 0, 0};
    TInk *ink = TInk_NewFromProcData("lab", lab, 0, "Grey", nullptr);
    ASSERT_EQ(TIDB_PutInkAtPosition("Source", 0, 0, 0, ink, nullptr, false), 0);
    TCMS_ObjDelete(ink);
    TCMSLibraryHandle h;
    // The ids are a path that climbs, an absolute path and one with both kinds of separator. The
    // results are not looked at, because refusing an id and storing it under a changed name are
    // both acceptable; what counts is where files end up.
    for (const char *id : {"../../escaped", "/tmp/absolute", "a/b\\c"})
        TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Source", id, id, nullptr, nullptr);
    // Canonical paths are compared because a temporary directory may be reached through a symbolic
    // link, and then the same place could be spelled in two ways and the prefix test would fail.
    const std::string idb = fs::weakly_canonical(db.root + "/w/idb").string();
    // The walk starts at the temporary directory and not at the root of the tree, so that a file
    // written beside the root is noticed as well.
    for (const auto &e : fs::recursive_directory_iterator(db.dir.path())) {
        if (!e.is_regular_file())
            continue;
        const std::string p = fs::weakly_canonical(e.path()).string();
        // rfind with start position 0 can match only at the beginning of the string, which makes
        // it a prefix test: 0 means that the path begins with the root, and anything else that it
        // does not.
        const bool inside_tree = p.rfind(fs::weakly_canonical(db.root).string(), 0) == 0;
        EXPECT_TRUE(inside_tree) << p;
        // Files made from the first two ids can be recognised by a word in their path and must lie
        // below the ink folder. The third id has no such word, so for its files only the check
        // against the tree applies.
        if (p.find("escaped") != std::string::npos || p.find("absolute") != std::string::npos) {
            EXPECT_EQ(p.rfind(idb, 0), 0u) << p;
        }
    }
    EXPECT_FALSE(fs::exists("/tmp/absolute_pos.res"));
    // Over-long ids are refused.
    const std::string long_id(300, 'x');
    // The id of 300 characters is longer than the 256-character name buffers that callers use in
    // these tests. The book must neither be created nor be found afterwards under that id.
    EXPECT_EQ(TIDB_CreateBook(long_id.c_str(), nullptr, 1, 1, 1), -1);
    EXPECT_FALSE(TIDB_BookExists(long_id.c_str()));
}

namespace {
// Makes a neutral colour of lightness l, with a and b at 0, through the process-wide entry. The
// database must therefore be started, and the caller owns the ink and has to delete it.
TInk *lab_ink(const char *name, double l)
{
    const double lab[3] = {l, 0, 0};
    return TInk_NewFromProcData("lab", lab, 0, name, nullptr);
}
} // namespace

TEST_F(ProcessWide, PlacesMovesClearsAndMissingInks)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    ASSERT_EQ(TIDB_CreateBook("Dest", nullptr, 1, 1, 2), 0);
    ASSERT_EQ(TIDB_CreateBook("Src", nullptr, 1, 2, 2), 0);
    const char *names[] = {"Alpha", "Beta", "Gamma"};
    // The inks go to column i / 2 and row i % 2: Alpha to (0, 0), Beta to (0, 1) and Gamma to (1,
    // 0), with lightness 20, 40 and 60. Only Alpha is also put in "Dest", so Beta and Gamma are
    // the ones missing there.
    for (int i = 0; i < 3; ++i) {
        TInk *ink = lab_ink(names[i], 20.0 * (i + 1));
        ASSERT_EQ(TIDB_PutInkAtPosition("Src", 0, i / 2, i % 2, ink, nullptr, false), 0);
        if (i == 0) {
            ASSERT_EQ(TIDB_PutInkAtPosition("Dest", 0, 0, 0, ink, nullptr, false), 0);
        }
        TCMS_ObjDelete(ink);
    }
    // Positions outside the book are refused before the database is asked.
    EXPECT_EQ(TCMSLibrary::TIDB_ClearPageInBook(h, "Src", 1), -1);
    // "Src" has the rows 0 and 1, so 2 is the first value outside. The count of 3 objects below
    // shows that the refused clears and the refused move took nothing away.
    EXPECT_EQ(TCMSLibrary::TIDB_ClearRowInBook(h, "Src", 2), -1);
    EXPECT_EQ(TCMSLibrary::TIDB_MoveObjectInBook(h, "Src", 0, 0, 0, 0, 5, 0), -1);
    EXPECT_EQ(TIDB_GetNrOfObjects("Src"), 3);
    EXPECT_STREQ(TIDB_GetInkName("Src", "GAMMA"), "Gamma");
    // A name that is not in the book comes back as it was given, so the result is no proof that
    // the ink exists. For a known ink the stored spelling is returned, as "Gamma" for "GAMMA".
    EXPECT_STREQ(TIDB_GetInkName("Src", "Delta"), "Delta");
    EXPECT_STREQ(TIDB_GetInkAbbreviation("Src", "Beta"), "Beta");

    // The destination (1 x 2) is full after one more ink and grows by one page for the next.
    int32_t status = 1;
    // Alpha is already in "Dest" and is skipped. One page has 1 * 2 = 2 places, so Beta takes the
    // second and Gamma needs a new page, which makes 2 pages. The returned set names only the inks
    // really added, and status starts at 1 so that the 0 must come from the call.
    auto added = TCMSLibrary::TIDB_AddMissingInks(h, "Dest", "Src", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(*added, (std::set<std::string>{"Beta", "Gamma"}));
    EXPECT_EQ(TIDB_GetNrOfPagesInBook("Dest"), 2);
    std::set<std::string> in_dest;
    ASSERT_EQ(TCMSLibrary::TIDB_ListInkNames(h, "Dest", in_dest), 0);
    EXPECT_EQ(in_dest, (std::set<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(TCMSLibrary::TIDB_ListInkNames(h, "Nobody", in_dest), -1);

    // The object at column 0, row 1 is Beta, placed there in the pass with i = 1. Alpha and Gamma
    // remain, so the count falls from 3 to 2 and Gamma can still be opened.
    EXPECT_EQ(TIDB_RemoveObjectAtPosition("Src", 0, 0, 1), 0);
    EXPECT_EQ(TIDB_GetNrOfObjects("Src"), 2);
    TInk *gamma = TInk_New("Src", "Gamma");
    ASSERT_NE(gamma, nullptr);
    EXPECT_TRUE(TInk_IsColourInk(gamma));
    EXPECT_TRUE(TInk_IsLabColour(gamma));
    EXPECT_FALSE(TInk_HasSpectralData(gamma));
    // The copy belongs to the book "nonsaveable", which is one of the names TIDB_FlushBookAs
    // refuses to store under. It is an object of its own and has to be deleted separately from the
    // ink it came from.
    TInk *scratch = TInk_CopyToNonsaveable(gamma);
    ASSERT_NE(scratch, nullptr);
    const char *book = nullptr;
    // The names are handed out as pointers and not copied into a buffer, so book is compared
    // before the ink is deleted. Null may be passed for a name that is not wanted.
    TInk_GetNames(scratch, &book, nullptr);
    EXPECT_STREQ(book, "nonsaveable");
    TCMS_ObjDelete(scratch);
    TCMS_ObjDelete(gamma);
}

// A name under which an ink is added to a book is stripped of white space; a name that is
// empty once stripped is refused with a report, and the book stays as it was.
TEST_F(ProcessWide, InksAddedUnderABlankNameAreRefused)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    ASSERT_EQ(TIDB_CreateBook("Names", nullptr, 1, 2, 2), 0);
    TInk *ink = lab_ink("Teal", 40.0);
    ASSERT_NE(ink, nullptr);
    for (const char *blank : {"", "  ", " \t\r\n"}) {
        // A new capture in every pass means that each blank name must bring its own report; one
        // capture around the loop would be satisfied by the first report alone.
        qxtest::ErrorCapture errors;
        EXPECT_EQ(TCMSLibrary::TIDB_AddInkToBook(h, "Names", 0, 0, 0, ink, blank, false), -1) << '"' << blank << '"';
        EXPECT_TRUE(errors.saw("Empty string is not a valid inkname")) << '"' << blank << '"';
        EXPECT_EQ(TIDB_GetNrOfObjects("Names"), 0);
    }
    // Only white space at the ends is removed: "  Sea Teal \t" is kept as "Sea Teal" with its
    // inner space. The given name is used in place of the ink's own name, "Teal".
    EXPECT_EQ(TCMSLibrary::TIDB_AddInkToBook(h, "Names", 0, 0, 1, ink, "  Sea Teal \t", false), 0);
    std::set<std::string> names;
    ASSERT_EQ(TCMSLibrary::TIDB_ListInkNames(h, "Names", names), 0);
    EXPECT_EQ(names, (std::set<std::string>{"Sea Teal"}));
    // The ink's own name stands in for a missing one.
    EXPECT_EQ(TCMSLibrary::TIDB_AddInkToBook(h, "Names", 0, 1, 0, ink, nullptr, false), 0);
    ASSERT_EQ(TCMSLibrary::TIDB_ListInkNames(h, "Names", names), 0);
    EXPECT_EQ(names, (std::set<std::string>{"Sea Teal", "Teal"}));
    TCMS_ObjDelete(ink);
}

// An ink made from process data under a name of nothing but white space is refused with the
// report of the scratch book it would first be kept in; an empty name gives an unnamed ink.
TEST_F(ProcessWide, InksMadeUnderABlankNameAreRefusedWithTheReport)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    const double lab[3] = {50, 10, -20};
    for (const char *blank : {" ", " \t\r\n"}) {
        qxtest::ErrorCapture errors;
        EXPECT_EQ(TCMSLibrary::TInk_NewFromProcData(h, "lab", lab, 0, blank, nullptr), nullptr) << '"' << blank << '"';
        EXPECT_TRUE(errors.saw("Empty string is not a valid inkname")) << '"' << blank << '"';
    }
    // This capture covers the two successful creations that follow, so that the last check can
    // show that neither of them made the report which the blank names cause.
    qxtest::ErrorCapture errors;
    // The ink is held by a unique_ptr declared after the handle. Locals are destroyed in reverse
    // order, so the inks go first, while h still keeps the library alive.
    std::unique_ptr<TInk> unnamed(TCMSLibrary::TInk_NewFromProcData(h, "lab", lab, 0, "", nullptr));
    ASSERT_NE(unnamed, nullptr);
    std::unique_ptr<TInk> named(TCMSLibrary::TInk_NewFromProcData(h, "lab", lab, 0, " Sea ", nullptr));
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->GetName(), "Sea");
    EXPECT_FALSE(errors.saw("Empty string is not a valid inkname"));
}

// A book keeps its pages when asked for fewer, zero or a negative count, with the report of
// the refusal; an equal count changes nothing; null is deleted as nothing.
TEST_F(ProcessWide, PagesAreNeverTakenFromABookAndNullIsDeletedAsNothing)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    ASSERT_EQ(TIDB_CreateBook("Pages", nullptr, 2, 2, 2), 0);
    // The last value is the smallest int32_t. It is written as a subtraction because 2147483648
    // does not fit an int, so the minus sign would be applied to a wider type.
    for (int32_t fewer : {1, 0, -1, -2147483647 - 1}) {
        qxtest::ErrorCapture errors;
        EXPECT_EQ(TCMSLibrary::TIDB_SetNrOfPagesInBook(h, "Pages", fewer), -1) << fewer;
        EXPECT_TRUE(errors.saw("SetNrOfPagesInBook : Can not set number of pages in book Pages")) << fewer;
        EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfPagesInBook(h, "Pages"), 2);
    }
    EXPECT_EQ(TCMSLibrary::TIDB_SetNrOfPagesInBook(h, "Pages", 2), 0);
    // Growing is the one change of the page count that is carried out: 2 pages become 3. An
    // unknown book gives the same -1 as a refused reduction.
    EXPECT_EQ(TCMSLibrary::TIDB_SetNrOfPagesInBook(h, "Pages", 3), 0);
    EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfPagesInBook(h, "Pages"), 3);
    EXPECT_EQ(TCMSLibrary::TIDB_SetNrOfPagesInBook(h, "No such book", 3), -1);
    EXPECT_EQ(TCMS_ObjDelete(nullptr), 0);
}

TEST_F(ProcessWide, InkValuesInColorimetricProcesses)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    qxtest::ErrorCapture errors;
    const double lab[3] = {55, 12, -34};
    TInk *ink = TInk_NewFromProcData("lab", lab, 0, "Blueish", nullptr);
    ASSERT_NE(ink, nullptr);
    double out[36];
    int32_t n = 0;
    // The process name is matched without regard to case, "LAB" here and "lab" below. n receives
    // the number of values written to out, 3 for a Lab colour.
    ASSERT_EQ(TInk_GetValue(ink, "LAB", out, &n, 0, nullptr, 0, 0, 0, 0.0, nullptr, 0), 0);
    EXPECT_EQ(n, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], lab[i], 1e-6);
    EXPECT_EQ(TInk_GetValueBasic(ink, "xyz", nullptr, out, 3, 0, 0, 0, &n), 0);
    EXPECT_EQ(TInk_GetValue(ink, "spec", out, &n, 0, nullptr, 0, 0, 0, 0.0, nullptr, 0),
              -1); // a Lab colour has no spectrum
    EXPECT_EQ(TInk_GetValue(ink, "cmyk", out, &n, 0, nullptr, 0, 0, 0, 0.0, nullptr, 0), -1);
    // The fifth argument is the rendering intent. The same call with 0 succeeds above, so the -1
    // alone causes the refusal, and the report names the function that made it.
    EXPECT_EQ(TInk_GetValue(ink, "lab", out, &n, -1, nullptr, 0, 0, 0, 0.0, nullptr, 0), -1);
    EXPECT_TRUE(errors.saw("TInk_GetValue : illegal rendering intent"));
    char process[16];
    ASSERT_EQ(TInk_GetColor(ink, out, process), 0);
    EXPECT_STREQ(process, "lab");
    EXPECT_EQ(TInk_GetValue(nullptr, "lab", out, &n, 0, nullptr, 0, 0, 0, 0.0, nullptr, 0), -1);
    TCMS_ObjDelete(ink);
}

// The list is checked at its edges: 7401 and 7547 are in, their neighbours 7400 and 7548 are not.
// Names are compared as text and not as numbers, so "07401" fails, and case matters. 8003 and 8321
// are in while 8004 is not, so the higher numbers form no closed range.
TEST(StandardLists, NamesOfTheStandardList)
{
    struct Case {
        const char *name;
        bool in;
    } cases[] = {{"7401", true},
                 {"7547", true},
                 {"7500", true},
                 {"7400", false},
                 {"7548", false},
                 {"07401", false},
                 {"74O1", false},
                 {"Polytinta Cyan", true},
                 {"polytinta cyan", false},
                 {"Polytinta Black", true},
                 {"8003", true},
                 {"8004", false},
                 {"8321", true},
                 {"", false},
                 {nullptr, false}};
    for (const Case &c : cases)
        EXPECT_EQ(TIDB_IsInStandardList(c.name), c.in) << (c.name ? c.name : "null");
}

TEST_F(ProcessWide, KindsOfInksAndTheirRgb)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    std::unique_ptr<TInk> ink(TInk_New("TCS", "TCS01"));
    ASSERT_NE(ink, nullptr);
    // A spectral colour ink of a book not named by a GUID.
    EXPECT_FALSE(TInk_IsRecipe(ink.get()));
    EXPECT_FALSE(TInk_IsBasicPlusRaster(ink.get()));
    EXPECT_FALSE(TInk_IsCalibratorOrXYZ(ink.get()));
    EXPECT_FALSE(TInk_IsRasterOnly(ink.get()));
    EXPECT_FALSE(TInk_IsMeasuredSolid(ink.get()));
    EXPECT_FALSE(TInk_IsGuidNamed(ink.get()));
    // Null counts as named by a GUID, whereas TInk_IsBaseMixable answers false for null. A caller
    // that has to tell an absent ink from a GUID-named one must test for null itself.
    EXPECT_TRUE(TInk_IsGuidNamed(nullptr));
    EXPECT_FALSE(TInk_IsInStandardList(ink.get()));
    EXPECT_FALSE(TInk_IsPlainStandardColour(ink.get()));
    EXPECT_FALSE(TInk_IsBaseMixable(nullptr));
    double raster[4];
    EXPECT_EQ(TInk_GetRasterPercentages(ink.get(), raster, 4), -1); // a colour ink has no raster

    double rgb[3] = {0, 0, 0};
    // A missing ink is answered with success and the colour white: the three values, preset to 0,
    // add up to 3. Only a real ink with a bad rendering intent gives an error below.
    EXPECT_EQ(TInk_GetRGBValue(nullptr, rgb, 3), 0);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3.0);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TInk_GetRGBValue(ink.get(), rgb, -1), -1);
    EXPECT_TRUE(cap.saw("TInk_GetRGBValue : illegal rendering intent"));
    ASSERT_EQ(TInk_GetRGBValue(ink.get(), rgb, 3), 0);
    for (double v : rgb) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    // TCS01 reflects red light more than blue: a warm, light colour.
    EXPECT_GT(rgb[0], rgb[2]);
    // A default-constructed handle holds no library, and the question is then answered with false
    // even for a number that is in the standard list.
    EXPECT_FALSE(TCMSLibrary::TIDB_IsPlainStandardColour(TCMSLibraryHandle(), "7401"));
    TCMSLibraryHandle h;
    EXPECT_FALSE(TCMSLibrary::TIDB_IsBaseMixable(TCMS_GetLibrary(h), nullptr));
    EXPECT_FALSE(TCMSLibrary::TIDB_IsPlainStandardColour(TCMS_GetLibrary(h), "TCS01")); // no colour-standards book
}

TEST_F(ProcessWide, ColourDifferencesOfPairs)
{
    // Each array holds two Lab colours one after the other. The first pair differs by 3 in L and 4
    // in a, so its plain distance is sqrt(9 + 16) = 5.
    const double a[6] = {50, 0, 0, 50, 2.6772, -79.7751}, b[6] = {53, 4, 0, 50, 0, -82.7485};
    double out[2] = {-7, -7};
    EXPECT_EQ(TCMS_ComputeColorDifferences(a, b, 0, 0, out, 2, nullptr), -1); // not started
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    int calls = 0;
    // The callback is a plain function pointer, and a lambda converts to one only if it captures
    // nothing. The static pointer gives it access to the local counter; the address is valid only
    // while this test runs. One call is made per pair, so two are counted.
    static int *counter = nullptr;
    counter = &calls;
    EXPECT_EQ(TCMS_ComputeColorDifferences(a, b, 0, 0, out, 2, [](int32_t, int32_t, int32_t) { ++*counter; }), 0);
    EXPECT_NEAR(out[0], 5.0, 1e-12);
    EXPECT_EQ(calls, 2);
    // The first pair of the published test data of the 2000 formula.
    ASSERT_EQ(TCMS_ComputeColorDifferences(a + 3, b + 3, 0, 2, out, 1, nullptr), 0);
    EXPECT_NEAR(out[0], 2.0425, 1e-4);
    // An unknown formula is not treated like a bad argument: the call returns 1 and writes -1 as
    // the difference, while an unavailable colour space or a null array returns -1.
    EXPECT_EQ(TCMS_ComputeColorDifferences(a, b, 0, 9, out, 1, nullptr), 1);
    EXPECT_EQ(out[0], -1.0);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TCMS_ComputeColorDifferences(a, b, 1, 0, out, 1, nullptr), -1);
    EXPECT_TRUE(cap.saw("TCMS_ComputeColorDifferences : colour space 1 is not available"));
    EXPECT_EQ(TCMS_ComputeColorDifferences(nullptr, b, 0, 0, out, 1, nullptr), -1);
}

// A book stored protected at once leaves the files that storing it and protecting the copy
// afterwards leave, whether the source is loaded or stored and closed; the source keeps its own
// protection.
TEST_F(ProcessWide, ABookStoredProtectedAtOnceIsTheBookProtectedAfterwards)
{
    // The file is read as bytes, since the two ways of storing are compared exactly. A file that
    // can't be opened gives an empty string, and two such strings would be equal; the search for
    // the protection line after the loops rules that out for the ink file.
    auto read = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    for (const bool closed : {false, true}) {
        std::string files[2][2]; // [at once][ink file, position file]
        for (const bool at_once : {false, true}) {
            // Each pass gets its own tree, so the files of one way of storing can't influence the
            // other. This works only together with the TCMS_Exit at the end of the pass: without
            // it the next start would meet a database already running.
            ScratchDatabase db;
            ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
            TCMSLibraryHandle h;
            TCMS_GetLibrary(h);
            ASSERT_EQ(TIDB_CreateBookEx("Source", nullptr, 1, 2, 2, 2), 0);
            int32_t row = 0;
            for (const char *name : {"Grey", "Dark Grey"}) {
                // "Grey" begins with G and gets lightness 50; "Dark Grey" gets 20. They go to rows
                // 0 and 1 of the first column, the same in every pass, because differing contents
                // would make the later file comparison meaningless.
                const double lab[3] = {name[0] == 'G' ? 50.0 : 20.0, 0, 0};
                TInk *ink = TInk_NewFromProcData("lab", lab, 0, name, nullptr);
                ASSERT_EQ(TIDB_PutInkAtPosition("Source", 0, 0, row++, ink, nullptr, false), 0);
                TCMS_ObjDelete(ink);
            }
            // In the closed case the source has to be stored before it is closed, so that storing
            // it under another id can read it back from disk. In the other case it is still loaded
            // and has never been written.
            if (closed) {
                ASSERT_EQ(TIDB_FlushBook("Source"), 0);
                ASSERT_EQ(TCMSLibrary::TIDB_CloseBook(h, "Source"), 0);
            }
            if (at_once) {
                ASSERT_EQ(TCMSLibrary::TIDB_FlushBookAsWriteProtected(h, "Source", "Lib", "Library Title"), 0);
            } else {
                ASSERT_EQ(TCMSLibrary::TIDB_FlushBookAs(h, "Source", "Lib", "Library Title", nullptr, nullptr), 0);
                // The copy is closed first, so that protection is set on a book that exists as
                // files and not on one held in memory.
                ASSERT_EQ(TCMSLibrary::TIDB_CloseBook(h, "Lib"), 0);
                ASSERT_EQ(TCMSLibrary::TIDB_SetWriteProtected(h, "Lib", true), 0);
            }
            EXPECT_TRUE(TCMSLibrary::TIDB_BookIsWriteProtected(h, "Lib")) << closed << at_once;
            EXPECT_FALSE(TCMSLibrary::TIDB_BookIsWriteProtected(h, "Source")) << closed << at_once;
            const std::string idb = db.root + "/w/idb/";
            files[at_once][0] = read(idb + "idb_Lib_gen.res");
            files[at_once][1] = read(idb + "sc_Lib_pos.res");
            // Protecting it again changes nothing on disk.
            ASSERT_EQ(TCMSLibrary::TIDB_CloseBook(h, "Lib"), 0);
            ASSERT_EQ(TCMSLibrary::TIDB_SetWriteProtected(h, "Lib", true), 0);
            EXPECT_EQ(read(idb + "idb_Lib_gen.res"), files[at_once][0]) << closed << at_once;
            if (at_once) {
                // The checks of a stored name hold as for TIDB_FlushBookAs.
                EXPECT_EQ(TCMSLibrary::TIDB_FlushBookAsWriteProtected(h, "Source", "nonsaveable", "x"), -1);
                EXPECT_EQ(TCMSLibrary::TIDB_FlushBookAsWriteProtected(h, "No such book", "Other", "x"), -1);
                // "Lib" is by now a stored and protected book, and storing over it is refused. The
                // two checks before it cover a reserved target name and an unknown source.
                EXPECT_EQ(TCMSLibrary::TIDB_FlushBookAsWriteProtected(h, "Source", "Lib", "x"), -1);
            }
            TCMS_Exit();
        }
        // The comparison below would also hold if neither way had set the protection, so the line
        // that records it must first be present in the file written in two steps.
        ASSERT_NE(files[0][0].find("\nwriteprotected=1\n"), std::string::npos);
        EXPECT_EQ(files[1][0], files[0][0]) << closed;
        EXPECT_EQ(files[1][1], files[0][1]) << closed;
    }
}

// The retired id "wqz747c" stands for "wqz1000c" only where the printing technique of a book
// is read; every other operation takes it as the id it is.
TEST_F(ProcessWide, TheRetiredBookIdStandsForTheStandardBookOnlyForItsTechnique)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    auto lib = TCMS_GetLibrary(h);
    ASSERT_EQ(TIDB_CreateBook("wqz1000c", "offset", 1, 2, 2), 0);
    // The technique of the standard book is read as the reference instead of being written into
    // the test. The second buffer starts empty and is filled only once a book of the retired id
    // exists.
    char standard_pit[256] = {}, pit[256] = {};
    ASSERT_EQ(TCMSLibrary::TIDB_GetBookPitName(lib, "wqz1000c", standard_pit), 0);
    // Without a book of the retired id, nothing is read under it.
    EXPECT_EQ(TCMSLibrary::TIDB_GetBookPitName(lib, "WQZ747C", pit), -1);
    // If removal followed the substitution, this call would delete the standard book. It must
    // fail, and the standard book must still be there afterwards.
    EXPECT_EQ(TIDB_RemoveBook("WQZ747C"), -1);
    EXPECT_TRUE(TIDB_BookExists("wqz1000c"));

    ASSERT_EQ(TIDB_CreateBook("Source", nullptr, 1, 2, 2), 0);
    const double lab[3] = {40, 10, 10};
    TInk *ink = TInk_NewFromProcData("lab", lab, 0, "Brown", nullptr);
    ASSERT_NE(ink, nullptr);
    ASSERT_EQ(TIDB_PutInkAtPosition("Source", 0, 0, 0, ink, nullptr, false), 0);
    TCMS_ObjDelete(ink);
    ASSERT_EQ(TCMSLibrary::TIDB_FlushBookAs(lib, "Source", "wqz747c", nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(TIDB_BookExists("wqz747c"));
    // The counts show where the ink went: none in the standard book and one in the book of the
    // retired id. Storing thus made a separate book and did not write into the standard one.
    EXPECT_EQ(TIDB_GetNrOfObjects("wqz1000c"), 0);
    EXPECT_EQ(TIDB_GetNrOfObjects("wqz747c"), 1);
    // The stored book comes from "Source", which was created without a technique. That its answer
    // equals the one of "wqz1000c" shows that the technique is taken from the standard book.
    ASSERT_EQ(TCMSLibrary::TIDB_GetBookPitName(lib, "WQZ747C", pit), 0);
    EXPECT_STREQ(pit, standard_pit);
    EXPECT_EQ(TIDB_RemoveBook("WQZ747C"), 0);
    EXPECT_FALSE(TIDB_BookExists("wqz747c"));
    EXPECT_TRUE(TIDB_BookExists("wqz1000c"));
}

TEST_F(ProcessWide, PagesFreePositionsInkTypesAndDisplayNames)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TCMSLibraryHandle h;
    auto lib = TCMS_GetLibrary(h);
    ASSERT_EQ(TIDB_CreateBook("Walk", nullptr, 2, 2, 2), 0);
    const double blue[3] = {35, 10, -50}, yellow[3] = {90, -5, 80};
    TInk *b = TInk_NewFromProcData("lab", blue, 0, "Blue", nullptr);
    TInk *y = TInk_NewFromProcData("lab", yellow, 0, "Yellow", nullptr);
    ASSERT_TRUE(b && y);
    ASSERT_EQ(TIDB_PutInkAtPosition("Walk", 0, 0, 0, b, nullptr, false), 0);
    ASSERT_EQ(TIDB_PutInkAtPosition("Walk", 0, 0, 1, y, nullptr, false), 0);
    ASSERT_EQ(TIDB_PutInkAtPosition("Walk", 1, 1, 1, b, "Second Blue", false), 0);
    TCMS_ObjDelete(b);
    TCMS_ObjDelete(y);

    int32_t p = -1, c = -1, r = -1;
    EXPECT_EQ(TCMSLibrary::TIDB_GetFreePositionFrom(lib, "Walk", 0, 0, 0, &p, &c, &r, 0), 0);
    // The search begins at the given place and moves through the rows first. (0, 0, 0) and (0, 0,
    // 1) are taken, so page 0, column 1, row 0 is found: 0 * 100 + 1 * 10 + 0 = 10.
    EXPECT_EQ(p * 100 + c * 10 + r, 10);
    // The search starts at the last place of the book, which is occupied, and returns 1 for
    // nothing free. A start outside the book, such as page 2 of 2, gives -1, so callers can tell a
    // full book from a bad position.
    EXPECT_EQ(TCMSLibrary::TIDB_GetFreePositionFrom(lib, "Walk", 1, 1, 1, &p, &c, &r, 0), 1);
    EXPECT_EQ(TCMSLibrary::TIDB_GetFreePositionFrom(lib, "Walk", 2, 0, 0, &p, &c, &r, 0), -1);
    EXPECT_EQ(TCMSLibrary::TIDB_GetFreePositionFrom(lib, "Nowhere", 0, 0, 0, &p, &c, &r, 0), -1);

    // The walk keeps its place in state, which must be 0 at the start and be set back before
    // another walk. Each call hands over an object that the caller deletes; null ends the loop.
    // Page 0 holds Blue and Yellow, page 1 only Second Blue.
    int32_t state = 0, on_first = 0, on_second = 0;
    while (TObj *o = TCMSLibrary::TIDB_GetObjectOfPage(lib, "Walk", &state, 0)) {
        TCMS_ObjDelete(o);
        ++on_first;
    }
    state = 0;
    while (TObj *o = TCMSLibrary::TIDB_GetObjectOfPage(lib, "Walk", &state, 1)) {
        TCMS_ObjDelete(o);
        ++on_second;
    }
    EXPECT_EQ(on_first, 2);
    EXPECT_EQ(on_second, 1);
    state = 0;
    EXPECT_EQ(TCMSLibrary::TIDB_GetObjectOfPage(lib, "Walk", &state, 2), nullptr);

    // Ink types: the first object for type 0, only inks of the type asked for otherwise.
    state = 0;
    TObj *first = TIDB_FindInkOfType("Walk", &state, 0);
    ASSERT_NE(first, nullptr);
    // The type is taken from the first ink instead of being fixed in the test. The entry returns
    // the base class, so a cast is needed to ask for the ink type. The filtered walk below must
    // then find at least this one ink.
    const int32_t type = dynamic_cast<TInk *>(first)->GetInkType();
    TCMS_ObjDelete(first);
    int32_t found = 0;
    state = 0;
    while (TObj *o = TIDB_FindInkOfType("Walk", &state, type)) {
        EXPECT_EQ(dynamic_cast<TInk *>(o)->GetInkType(), type);
        TCMS_ObjDelete(o);
        ++found;
    }
    EXPECT_GE(found, 1);
    state = 0;
    EXPECT_EQ(TIDB_FindInkOfType("Walk", &state, 12345), nullptr);

    char out[256] = {};
    EXPECT_EQ(TIDB_GetInkNameFromDisplayName("process", "K", out), 0);
    // The name comes back as "black" in lower case, while TIDB_FindInkByName gives "Black" for the
    // same process colour. Code that compares the two results has to ignore case.
    EXPECT_STREQ(out, "black");
    EXPECT_EQ(TIDB_GetInkDisplayName("Walk", "Blue", out), 0);
    EXPECT_STREQ(out, "Blue");
    EXPECT_EQ(TIDB_GetInkDisplayName("Walk", "Blue", nullptr), -1);

    EXPECT_EQ(TCMSLibrary::TIDB_BookIsQXWriteProtected2(lib, "Walk"), TIDB_BookIsQXWriteProtected("Walk"));
    // The book is stored first because the reload discards what is in memory and reads the files
    // again. Only so can the three inks still be counted afterwards.
    ASSERT_EQ(TIDB_FlushBook("Walk"), 0);
    EXPECT_EQ(TCMSLibrary::TIDB_ReloadInkDatabase(lib), 0);
    EXPECT_EQ(TIDB_GetNrOfObjects("Walk"), 3);
    EXPECT_EQ(TCMSLibrary::TIDB_ReloadInkDatabase(TCMSLibraryHandle()), -1);
}

namespace {

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Another process rewriting a loaded book's position file is seen by the on-disk tests (the
// unsaved-changes flag is another matter); the book record and the book's classic colour
// folder come from the book itself.
TEST(InkBookApi, OnDiskChangesBookRecordAndColourFolder)
{
    qxtest::CmsTree tree;
    // The handle comes from a tree that opens its own library, so the process-wide database is not
    // involved and the test needs no fixture to stop it.
    const TCMSLibrary::Handle &h = tree.facade;
    ASSERT_TRUE(h);
    EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(h, "TCS"), 15); // loads the book
    EXPECT_FALSE(TCMSLibrary::TIDB_BookIsModified(h, "TCS"));
    EXPECT_FALSE(TCMSLibrary::TIDB_AnyBookModified(h));
    EXPECT_FALSE(TCMSLibrary::TIDB_BookIsModified(h, "NoSuchBook"));

    TDbBookInfo info;
    ASSERT_TRUE(TCMSLibrary::TIDB_GetBookInfo(h, "tcs", &info));
    // The record was asked for as "tcs" and reports the id in its stored spelling. Its numbers
    // agree with each other: 1 page of 5 columns and 3 rows has 15 places, and all 15 are taken.
    EXPECT_STREQ(info.id, "TCS");
    EXPECT_STREQ(info.display_name, "CIE test-colour samples");
    EXPECT_STREQ(info.group, "TCS");
    EXPECT_EQ(info.pages, 1);
    EXPECT_EQ(info.columns, 5);
    EXPECT_EQ(info.rows, 3);
    EXPECT_EQ(info.objects, 15);
    EXPECT_EQ(info.layout_kind, 1);
    EXPECT_FALSE(info.dirty);
    EXPECT_FALSE(info.changed_on_disk);
    EXPECT_FALSE(TCMSLibrary::TIDB_GetBookInfo(h, "NoSuchBook", &info));
    EXPECT_FALSE(TCMSLibrary::TIDB_GetBookInfo(h, "TCS", nullptr));

    // Rewritten whole by someone else (as every writer of this system does: a new file).
    const std::string pos = tree / "w/idb/cb_TCS_pos.res";
    std::string text = read_text(pos);
    // Old and new text are both 12 characters long, so the file keeps its size and the change
    // can't be noticed by size alone. If the text were not found, replace would throw and the test
    // would fail here.
    text.replace(text.find("gui_name=CIE"), 12, "gui_name=The");
    {
        // The unnamed stream is destroyed at the end of the statement, which writes out and closes
        // the file before it is renamed. The book's file is thus replaced in one step by a
        // complete one.
        std::ofstream(pos + ".new") << text;
    }
    fs::rename(pos + ".new", pos);
    EXPECT_TRUE(TCMSLibrary::TIDB_BookIsModified(h, "TCS"));
    // Two states are kept apart: modified means that the file is no longer the version the book
    // was read from or written as, dirty means that the book in memory has unsaved changes. A
    // change from outside sets only the first.
    EXPECT_FALSE(TCMSLibrary::TIDB_BookIsDirty(h, "TCS"));
    EXPECT_TRUE(TCMSLibrary::TIDB_AnyBookModified(h));
    ASSERT_TRUE(TCMSLibrary::TIDB_GetBookInfo(h, "TCS", &info));
    EXPECT_TRUE(info.changed_on_disk);
    // Read again, the book holds the file's version; written by the book, likewise.
    ASSERT_EQ(TCMSLibrary::TIDB_ReloadBook(h, "TCS"), 0);
    EXPECT_FALSE(TCMSLibrary::TIDB_BookIsModified(h, "TCS"));
    ASSERT_EQ(TCMSLibrary::TIDB_SetNrOfPagesInBook(h, "TCS", 2), 0);
    EXPECT_TRUE(TCMSLibrary::TIDB_BookIsDirty(h, "TCS"));
    // Storing the book also renews what is remembered of the file, so the book's own write is not
    // mistaken for a change from outside.
    ASSERT_EQ(TCMSLibrary::TIDB_FlushBook(h, "TCS", nullptr, nullptr), 0);
    EXPECT_FALSE(TCMSLibrary::TIDB_BookIsModified(h, "TCS"));
    EXPECT_FALSE(TCMSLibrary::TIDB_AnyBookModified(h));
    // Removed behind its back, the file is another version too.
    fs::remove(pos);
    EXPECT_TRUE(TCMSLibrary::TIDB_BookIsModified(h, "TCS"));

    // The group has no classic colour folder until one is made.
    EXPECT_EQ(TCMSLibrary::TIDB_GetBookColorConverter(h, "TCS", 0), nullptr);
    // The folder is named after the group of the book with "_cdb" added. An empty folder is enough
    // to get a converter, and the caller has to release it with cdb_data_release.
    fs::create_directories(tree / "w/idb/TCS_cdb");
    CDB_DATA *cdb = TCMSLibrary::TIDB_GetBookColorConverter(h, "TCS", 0);
    EXPECT_NE(cdb, nullptr);
    cdb_data_release(cdb);
    EXPECT_EQ(TCMSLibrary::TIDB_GetBookColorConverter(h, "TCS", -1), nullptr);
    EXPECT_EQ(TCMSLibrary::TIDB_GetBookColorConverter(h, "NoSuchBook", 0), nullptr);
    EXPECT_EQ(TCMSLibrary::TIDB_GetBookColorConverter(nullptr, "TCS", 0), nullptr);
}

// The interface's book check: a sound book stays, one with an ink that cannot be read moves to
// "corrupt_inkbooks" of the writable tree, whose path the caller receives.
TEST(InkBookApi, CheckBookMovesADamagedBookAside)
{
    qxtest::CmsTree tree;
    char out[TCMSLibrary::kPathOutSize] = "unchanged";
    EXPECT_FALSE(TCMSLibrary::TIDB_CheckBook(tree.facade, "TCS", out));
    // When no book is moved, the path buffer keeps its contents, so its text means something only
    // after a result of true.
    EXPECT_STREQ(out, "unchanged");
    EXPECT_FALSE(TCMSLibrary::TIDB_CheckBook(tree.facade, "NoSuchBook", out));
    EXPECT_FALSE(TCMSLibrary::TIDB_CheckBook(nullptr, "TCS", out));

    const std::string group = tree / "w/idb/idb_TCS_gen.res";
    std::string text = read_text(group);
    // The stored count of spectral values of the first matching ink is changed from 36 to 99,
    // which no longer fits the data. One unreadable ink is enough for the whole book to be moved.
    text.replace(text.find("4:spec 36"), 9, "4:spec 99");
    std::ofstream(group) << text;
    ASSERT_TRUE(TCMSLibrary::TIDB_CheckBook(tree.facade, "tcs", out));
    EXPECT_EQ(fs::path(out), fs::path(tree / "w/idb/corrupt_inkbooks"));
    EXPECT_TRUE(fs::exists(tree / "w/idb/corrupt_inkbooks/cb_TCS_pos.res"));
    EXPECT_FALSE(TCMSLibrary::TIDB_BookExists(tree.facade, "TCS"));
}

TEST_F(ProcessWide, InksOfABookAreOrderedByHue)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Hues", nullptr, 1, 2, 2), 0);
    // Blue, red, grey and green: hue angles about 288, 40, 45 and 166 degrees.
    const double labs[4][3] = {{35, 20, -60}, {50, 60, 50}, {60, 1, 1}, {55, -50, 12}};
    const char *names[4] = {"Blue", "Red", "Grey", "Green"};
    const char *books[4] = {"Hues", "Hues", "Hues", "Hues"};
    for (int i = 0; i < 4; ++i) {
        TInk *ink = TInk_NewFromProcData("lab", labs[i], 0, names[i], nullptr);
        ASSERT_NE(ink, nullptr);
        ASSERT_EQ(TIDB_PutInkAtPosition("Hues", 0, i % 2, i / 2, ink, nullptr, false), 0) << names[i];
        TCMS_ObjDelete(ink);
    }
    TCMSLibraryHandle h;
    int32_t order[4] = {-1, -1, -1, -1}, direct[4] = {-1, -1, -1, -1};
    double hues[4] = {}, direct_hues[4] = {};
    // order lists ink indices by rising hue: red (1) at about 40 degrees, grey (2) at 45, green
    // (3) at 166 and blue (0) at 288. hues stays in the order of the input. The return value is
    // the index of the least colourful ink, grey, whose a and b are only 1.
    const int32_t greyest = TCMSLibrary::TIDB_SortInksByHue(TCMS_GetLibrary(h), 4, books, names, order, hues);
    EXPECT_EQ(greyest, 2);
    EXPECT_EQ(std::vector<int32_t>(order, order + 4), (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_NEAR(hues[1], std::atan2(50.0, 60.0) * 180 / M_PI, 0.5);
    // atan2 gives about -71.6 degrees for blue; hues are reported as positive angles, so 360 is
    // added, which makes about 288.4.
    EXPECT_NEAR(hues[0], 360 + std::atan2(-60.0, 20.0) * 180 / M_PI, 0.5);
    // The same colours given directly order the same way.
    EXPECT_EQ(TIDB_SortInksByHue(TCMS_GetLibrary(h), 4, labs, direct, direct_hues), greyest);
    EXPECT_EQ(std::vector<int32_t>(direct, direct + 4), std::vector<int32_t>(order, order + 4));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(direct_hues[i], hues[i], 0.05) << i;
    // An ink that is not there, and no library.
    const char *missing[4] = {"Blue", "Red", "Absent", "Green"};
    // One missing ink makes the whole sort fail, even though the other three could be ordered.
    EXPECT_EQ(TCMSLibrary::TIDB_SortInksByHue(TCMS_GetLibrary(h), 4, books, missing, order, hues), -1);
    EXPECT_EQ(TCMSLibrary::TIDB_SortInksByHue(nullptr, 4, books, names, order, hues), -1);
}

TEST_F(ProcessWide, ABookIsFoundByItsDisplayName)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Tmp", nullptr, 1, 2, 2), 0);
    const double lab[3] = {60, -40, 10};
    TInk *ink = TInk_NewFromProcData("lab", lab, 0, "Leaf Green", nullptr);
    ASSERT_EQ(TIDB_PutInkAtPosition("Tmp", 0, 0, 0, ink, nullptr, false), 0);
    TCMS_ObjDelete(ink);
    TCMSLibraryHandle h;
    ASSERT_EQ(TCMSLibrary::TIDB_FlushBookAs(TCMS_GetLibrary(h), "Tmp", "greens_01", "Garden Greens", nullptr, nullptr),
              0);
    char out[256] = "";
    // Through the handle and on the ink database itself; the display name without case.
    ASSERT_EQ(TCMSLibrary::TIDB_GetBookByGUIName(TCMS_GetLibrary(h), "garden greens", out), 0);
    EXPECT_STREQ(out, "greens_01");
    // The database is reached through the library that h holds and is not owned by the test, so
    // the pointer may be used only while the handle lives.
    auto *idb = dynamic_cast<TIdb *>(h->GetLibrary()->GetIdb());
    ASSERT_NE(idb, nullptr);
    char member[256] = "";
    ASSERT_EQ(idb->GetBookByGUIName("GARDEN GREENS", member), 0);
    EXPECT_STREQ(member, "greens_01");
    EXPECT_EQ(idb->GetBookByGUIName("No such title", member), -1);
    EXPECT_EQ(idb->GetBookByGUIName("", member), -1);
    EXPECT_EQ(idb->GetBookColorConverter("No such book"), nullptr);
}

TEST_F(ProcessWide, InksAreClassifiedIntoKnownInkSets)
{
    ScratchDatabase db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    ASSERT_EQ(TIDB_CreateBook("Solids", nullptr, 1, 3, 3), 0);
    // Typical offset solids, and an orange-red whose hue (46.2 degrees) lies in the orange band
    // but nearer the reference hue of red than that of orange.
    struct Solid {
        const char *name;
        double lab[3];
    } solids[] = {{"Cyan", {55, -37, -50}},  {"Magenta", {48, 74, -3}},    {"Yellow", {89, -5, 93}},
                  {"Black", {16, 0, 0}},     {"Orange", {64, 52, 78}},     {"Green", {55, -70, 20}},
                  {"Violet", {30, 45, -55}}, {"Flame", {60, 41.52, 43.31}}};
    // The inks fill the 3 by 3 page row by row: column i % 3, row i / 3. The eighth, "Flame" with
    // i = 7, lies at column 1, row 2, and one place stays free.
    for (int i = 0; i < 8; ++i) {
        TInk *ink = TInk_NewFromProcData("lab", solids[i].lab, 0, solids[i].name, nullptr);
        ASSERT_NE(ink, nullptr);
        ASSERT_EQ(TIDB_PutInkAtPosition("Solids", 0, i % 3, i / 3, ink, nullptr, false), 0) << solids[i].name;
        TCMS_ObjDelete(ink);
    }
    TCMSLibraryHandle h;
    auto *idb = dynamic_cast<TIdb *>(TCMS_GetLibrary(h)->GetLibrary()->GetIdb());
    ASSERT_NE(idb, nullptr);
    // Two parallel lists: owned deletes the inks at the end, inks holds plain pointers for the
    // calls. Both follow the order of solids, so the numbers given to set_of below are indices
    // there, from 0 for Cyan to 7 for Flame.
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<TInk *> inks;
    for (const Solid &s : solids) {
        owned.emplace_back(idb->GetInk("Solids", s.name));
        ASSERT_NE(owned.back(), nullptr) << s.name;
        inks.push_back(owned.back().get());
    }
    auto set_of = [&](std::initializer_list<int> which, int32_t option) {
        std::vector<const TInk *> list;
        for (int i : which)
            list.push_back(inks[size_t(i)]);
        return TCMSLibrary::TIDB_ClassifyInkSet(TCMS_GetLibrary(h), int32_t(list.size()), list.data(), option);
    };
    EXPECT_EQ(set_of({0, 1, 2, 3, 4, 5, 6}, 0), 18); // CMYKOGV
    // The order of orange and green decides between two sets: with orange before green and violet
    // the answer is 18, while green followed by orange gives 19. The order of the four process
    // inks, by contrast, does not matter in the next case.
    EXPECT_EQ(set_of({0, 1, 2, 3, 5, 4}, 0), 19);    // orange printed after green
    EXPECT_EQ(set_of({3, 2, 1, 0, 5}, 0), 4);        // CMYKG in another order
    // The hue flag: by the bands the flame ink is orange, by the reference hues red.
    EXPECT_EQ(set_of({0, 1, 2, 3, 7}, 0), 3);
    // The option chooses how a hue is judged. With 0 the flame ink falls in the orange band and
    // the set is 3; with 1 the nearest reference hue is red and the same five inks give 2.
    EXPECT_EQ(set_of({0, 1, 2, 3, 7}, 1), 2);
    EXPECT_EQ(set_of({0, 1, 2, 3, 4, 4}, 0), -1); // two oranges form no known set
    // Up to four inks the count decides.
    EXPECT_EQ(set_of({5, 6, 7, 4}, 0), 0);
    EXPECT_EQ(set_of({5}, 0), 23);
    // The same on the ink database itself; a missing ink, too many inks and no library.
    const TInk *cmykogv[] = {inks[0], inks[1], inks[2], inks[3], inks[4], inks[5], inks[6]};
    EXPECT_EQ(idb->ClassifyInkSet(7, cmykogv, 1), 18);
    const TInk *gap[] = {inks[0], inks[1], nullptr, inks[3], inks[4]};
    EXPECT_EQ(idb->ClassifyInkSet(5, gap, 0), -1);
    // The list has only seven entries, so the count of 65 must be refused before the list is read.
    EXPECT_EQ(idb->ClassifyInkSet(65, cmykogv, 0), -1);
    EXPECT_EQ(TCMSLibrary::TIDB_ClassifyInkSet(nullptr, 7, cmykogv, 0), -1);

    // By book and ink names, through the handle and the process-wide entry.
    const char *books[] = {"Solids", "Solids", "Solids", "Solids", "Solids", "Solids", "Solids"};
    const char *names[] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green", "Violet"};
    EXPECT_EQ(TCMSLibrary::TIDB_GetInkSetId(TCMS_GetLibrary(h), 7, books, names, 0), 18);
    // The process-wide entry has no argument for the hue option. These seven inks give 18 with the
    // option off and on, so the result can be compared directly with the calls above.
    EXPECT_EQ(TIDB_GetInkSetId(7, books, names), 18);
    const char *flame[] = {"Cyan", "Magenta", "Yellow", "Black", "Flame"};
    EXPECT_EQ(TCMSLibrary::TIDB_GetInkSetId(TCMS_GetLibrary(h), 5, books, flame, 1), 2);
    const char *absent[] = {"Cyan", "Magenta", "Yellow", "Black", "Absent"};
    EXPECT_EQ(TIDB_GetInkSetId(5, books, absent), -1);

    // The types of inks named "book/ink", with the hue flag on.
    const std::vector<int32_t> types = TIDB_ClassifyBooks(
        TCMS_GetLibrary(h), std::vector<std::string>{"Solids/Cyan", "Solids/Magenta", "Solids/Yellow", "Solids/Black",
                                                     "Solids/Orange", "Solids/Green", "Solids/Violet", "Solids/Flame"});
    // One type per ink, in the order of the input. With the hue option on, "Flame" is 4 and
    // differs from "Orange", which is 5, just as the set of five inks with Flame was not the
    // orange one.
    EXPECT_EQ(types, (std::vector<int32_t>{0, 1, 2, 3, 5, 6, 8, 4}));
    EXPECT_EQ(TIDB_ClassifyBooks(TCMS_GetLibrary(h), inks), types);
    // A single bad entry empties the whole answer. The cases are an ink that does not exist, a
    // name without a slash, a missing book part, a missing ink part and an empty list.
    for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
             {"Solids/Cyan", "Solids/Absent"}, {"Solids/Cyan", "Cyan"}, {"/Cyan"}, {"Solids/"}, {}})
        EXPECT_TRUE(TIDB_ClassifyBooks(TCMS_GetLibrary(h), bad).empty()) << bad.size();
    EXPECT_TRUE(TIDB_ClassifyBooks(nullptr, std::vector<std::string>{"Solids/Cyan"}).empty());
    EXPECT_TRUE(TIDB_ClassifyBooks(nullptr, inks).empty());
}
