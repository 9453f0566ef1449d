// The colour database: groups and books found on disk and loaded, letter case, the scratch
// book, book names, compaction and the queries of books that cannot be had.
#include "colourdb_test_util.h"

#include "db.h"
#include "db_book.h"
#include "tidb.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using cdbtest::DbTree;
using cdbtest::lab_ink;

namespace {

// A database over the tree with one stored book "Spot" (group "Spot") of two inks.
struct StoredBook : DbTree {
    // The database used here is destroyed when the constructor ends, so a test that opens its own
    // TIdb over the same library meets the book as stored files, not as a loaded object. The
    // checks are EXPECT_ because gtest's ASSERT_ macros return from the function and cannot be
    // used in a constructor.
    StoredBook()
    {
        TIdb db(lib.get());
        // One page of two columns and three rows; objects are placed by page, column and row,
        // counted from 0.
        EXPECT_EQ(db.CreateBook("Spot", "offset", 1, 2, 3, 0), 0);
        TInk cyan = lab_ink(lib, 55, -37, -50), red = lab_ink(lib, 48, 68, 48);
        EXPECT_EQ(db.AddObjectToBook("Spot", 0, 0, 0, &cyan, "Cyan", false), 0);
        EXPECT_EQ(db.AddObjectToBook("Spot", 0, 0, 1, &red, "Red", false), 0);
        // Without the flush, the two inks would exist only in this short-lived database and the
        // tests would not find them.
        EXPECT_EQ(db.FlushBook("Spot", nullptr), 0);
    }
};

} // namespace

TEST(ColourDb, GroupNamesIgnoreLetterCaseAndKeepTheirSpelling)
{
    StoredBook t;
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    TDbGroup *g = nullptr;
    ASSERT_EQ(db.db_get_group("SPOT", &g, false), 0);
    EXPECT_STREQ(g->GetName(), "Spot"); // the spelling on disk
    TDbGroup *again = nullptr;
    ASSERT_EQ(db.db_get_group("spot", &again, false), 0);
    // The same pointer shows that a lookup in another letter case finds the loaded group instead
    // of loading a second one.
    EXPECT_EQ(again, g);
    EXPECT_TRUE(db.IsGroup("sPoT"));
    EXPECT_EQ(db.db_create_group("sPOT"), -1);
    EXPECT_TRUE(errors.saw(" db_create_group : Can not add group S")); // the stored spelling
    // The two searches are case-sensitive: "group S" can only match the stored "Spot", and the
    // name as typed, "sPOT", must not appear in the message.
    EXPECT_FALSE(errors.saw("group sPOT"));
    TObj *o = nullptr;
    EXPECT_EQ(db.db_get_objectje("spot", "cyan", &o), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(static_cast<TInk *>(o)->GetName(), "Cyan");
}

// Three kinds of book block the name: one stored on disk, one only created in memory, and the
// scratch book. Each is tried in a letter case other than its stored one.
TEST(ColourDb, AGroupMayNotTakeTheNameOfABook)
{
    StoredBook t;
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.db_create_group("Other"), 0);
    TDbGroup *other = db.FindLoadedGroup("Other");
    ASSERT_NE(other, nullptr);
    // Never flushed, so this book can only be found among the loaded ones.
    ASSERT_EQ(db.CreateBook("Loaded", nullptr, 1, 1, 1, 0), 0);
    for (const char *name : {"spot", "LOADED", "NonSaveable"}) {
        EXPECT_EQ(db.db_add_group(other, name), -1) << name;
        // This message quotes the name as the caller typed it, while db_create_group reports the
        // stored spelling.
        EXPECT_TRUE(errors.saw(std::string(" db_add_group : Can not add group ") + name + " to db , exists already "))
            << name;
    }
    // The same group object is accepted under a free name, so the refusals above came from the
    // names and not from the group.
    EXPECT_EQ(db.db_add_group(other, "Copy"), 0);
    EXPECT_NE(db.FindLoadedGroup("copy"), nullptr);
}

TEST(ColourDb, ClosingAGroupThatIsKnownButNotLoadedChangesNothing)
{
    StoredBook t;
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    // Taken after the database is open, so a difference could only come from the two close calls.
    const auto before = t.snapshot();
    // "Spot" is known from disk but this database has not loaded it; closing it counts as success,
    // while a name that is not known at all gives -1 and a message.
    EXPECT_EQ(db.db_close_group("Spot"), 0);
    EXPECT_EQ(db.db_close_group("Nowhere"), -1);
    EXPECT_TRUE(errors.saw(" db_close_group : group Nowhere doesn't exist "));
    EXPECT_EQ(t.snapshot(), before);
}

TEST(ColourDb, TheScratchBookIsKnownInAnyCaseAndNeverWritten)
{
    DbTree t;
    TIdb db(t.lib.get());
    char stored[260];
    // No book was created in this tree, yet the scratch book is there. IsBook also copies the
    // stored spelling, here all lower case, into the buffer.
    EXPECT_TRUE(db.IsBook("NonSaveable", stored));
    EXPECT_STREQ(stored, "nonsaveable");
    EXPECT_NE(db.FindLoadedBook("nonsaveable"), nullptr);
    TInk ink = lab_ink(t.lib, 50, 10, 10);
    char name[260];
    // With no name given, the database makes one up and returns it through the last argument; the
    // first is "ink0".
    ASSERT_EQ(db.AddToNonsaveable(&ink, nullptr, name), 0);
    EXPECT_STREQ(name, "ink0");
    // The scratch book now holds an ink, so the flushes below would have something to write if
    // they did not skip it.
    const auto before = t.snapshot();
    EXPECT_EQ(db.FlushBook("NONSAVEABLE", nullptr), 0);
    // Saving under another name also reports success without writing; callers cannot tell from the
    // 0 that no book "Saved" came into being.
    EXPECT_EQ(db.FlushBookAs("nonsaveable", "Saved", nullptr, nullptr), 0);
    EXPECT_EQ(db.FlushAll(), 0);
    EXPECT_EQ(t.snapshot(), before);
    EXPECT_FALSE(db.IsBook("Saved"));
}

TEST(ColourDb, FlushBookAsRefusesAnExistingNameAndKeepsTheOldBookLoaded)
{
    StoredBook t;
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("Fresh", nullptr, 1, 1, 1, 0), 0);
    // "SPOT" is the source book's own name in another case and is stored on disk; "fresh" exists
    // in memory only. Both count as taken.
    for (const char *taken : {"SPOT", "fresh"}) {
        EXPECT_EQ(db.FlushBookAs("Spot", taken, nullptr, nullptr), -1) << taken;
        EXPECT_TRUE(errors.saw(std::string("FlushBookAs : Book ") + taken + " exists already.")) << taken;
    }
    ASSERT_EQ(db.FlushBookAs("Spot", "Spot copy", "Spot (copy)", nullptr), 0);
    // The blank in the book name is written as %20 in the file name.
    EXPECT_TRUE(t.exists("w/idb/cb_Spot%20copy_pos.res"));
    EXPECT_NE(db.FindLoadedBook("Spot"), nullptr);
    // The copy is known by name from now on but is not loaded, and the source book stays the
    // loaded one.
    EXPECT_EQ(db.FindLoadedBook("Spot copy"), nullptr);
    char stored[260];
    EXPECT_TRUE(db.IsBook("spot COPY", stored));
    EXPECT_STREQ(stored, "Spot copy");
    // A fresh database finds the copy with its display name and inks.
    TIdb other(t.lib.get());
    TDbBook *b = nullptr;
    ASSERT_EQ(other.db_get_book("Spot copy", &b), 0);
    EXPECT_STREQ(b->GetGUIName(), "Spot (copy)");
    // GetInk hands out an ink that the caller must delete.
    TInk *red = other.GetInk("Spot copy", "red");
    ASSERT_NE(red, nullptr);
    delete red;
}

TEST(ColourDb, ABookWhoseInksCannotBeWrittenFailsAndWritesNoPositionFile)
{
    StoredBook t;
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    // A folder where the copy's ink file would go: the ink file cannot be written.
    std::filesystem::create_directories(t.path("w/idb/idb_Spot%20copy_gen.res"));
    EXPECT_EQ(db.FlushBookAs("Spot", "Spot copy", nullptr, nullptr), -1);
    EXPECT_TRUE(errors.saw("Warning: flush failed. !"));
    // The position file is what would make the copy show up as a book, so a failed ink file must
    // not leave one behind.
    EXPECT_FALSE(t.exists("w/idb/cb_Spot%20copy_pos.res"));
    EXPECT_FALSE(db.IsBook("Spot copy"));
    EXPECT_NE(db.FindLoadedBook("Spot"), nullptr);
}

// A book that was never flushed is not in the stored list. RemoveBook reports that but still
// returns 0 and drops the loaded book.
TEST(ColourDb, RemovingABookMissingFromTheStoredListStillDestroysIt)
{
    StoredBook t;
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("Unsaved", nullptr, 1, 1, 1, 0), 0);
    int32_t mode = 0;
    db.NextBookName(&mode); // the stored list exists now
    EXPECT_EQ(db.RemoveBook("Unsaved"), 0);
    EXPECT_TRUE(errors.saw("Error in TDb::RemoveBook : book Unsaved is not in the list of books "));
    EXPECT_FALSE(db.IsBook("Unsaved"));
    // The name is matched ignoring case, and the file removed is the one with the stored spelling.
    EXPECT_EQ(db.RemoveBook("spot"), 0);
    EXPECT_FALSE(t.exists("w/idb/cb_Spot_pos.res"));
    EXPECT_FALSE(db.IsBook("Spot"));
}

TEST(ColourDb, CompactBookMovesObjectsForwardInOrder)
{
    struct Case {
        const char *what;
        // Places are page, column, row. The object put in occupied[i] is named "I" plus i and must
        // end at expected[i]. In "gaps", I0 moves from (0,0,1) to (0,0,0) and I1 from (0,1,2) to
        // (0,0,1).
        std::vector<std::array<int, 3>> occupied, expected;
    };
    const Case cases[] = {
        {"gaps", {{0, 0, 1}, {0, 1, 2}}, {{0, 0, 0}, {0, 0, 1}}},
        {"no gaps", {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}},
        {"last empty",
         {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {0, 1, 1}},
         {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {0, 1, 1}}},
    };
    for (const Case &c : cases) {
        // Each case needs a tree of its own, because every case creates a book named "B".
        DbTree t;
        TIdb db(t.lib.get());
        // Six places in all, so the five objects of "last empty" leave only (0,1,2) free and
        // nothing has to move.
        ASSERT_EQ(db.CreateBook("B", nullptr, 1, 2, 3, 0), 0);
        int n = 0;
        for (auto p : c.occupied) {
            TInk ink = lab_ink(t.lib, 50, n, 0);
            const std::string name = "I" + std::to_string(n++);
            ASSERT_EQ(db.AddObjectToBook("B", p[0], p[1], p[2], &ink, name.c_str(), false), 0) << c.what;
        }
        EXPECT_EQ(db.CompactBook("B"), 0) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // Starting at -1 keeps an output that was never set from passing as place 0.
            int32_t page = -1, column = -1, row = -1;
            ASSERT_EQ(db.GetPositionOfObjectInBook("B", &page, &column, &row, ("I" + std::to_string(i)).c_str()), 0);
            EXPECT_EQ((std::array<int, 3>{page, column, row}), c.expected[i]) << c.what << " object " << i;
        }
    }
    DbTree t;
    TIdb db(t.lib.get());
    qxtest::ErrorCapture errors;
    // A book that cannot be found gives 1 here, not the -1 that many other calls return.
    EXPECT_EQ(db.CompactBook("Missing"), 1);
}

// When the book cannot be loaded, the protection and lock queries answer true, which holds a
// caller back from writing, while the modified query answers false and the page count is 0.
TEST(ColourDb, QueriesOfABookThatCannotBeHadAnswerSafely)
{
    DbTree t;
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    EXPECT_TRUE(db.BookIsWriteProtected("Missing"));
    EXPECT_TRUE(db.BookIsQXWriteProtected("Missing"));
    EXPECT_TRUE(db.BookIsLocked("Missing"));
    EXPECT_TRUE(db.db_is_writeprotected("Missing"));
    EXPECT_TRUE(db.db_is_qxwriteprotected("Missing"));
    EXPECT_FALSE(db.BookIsModified("Missing"));
    EXPECT_EQ(db.GetNrOfPagesInBook("Missing"), 0);
    EXPECT_TRUE(errors.saw("BookIsWriteProtected : Can not load book Missing"));
}

TEST(ColourDb, KnownGroupWalkRestartsAfterCreatingAGroup)
{
    StoredBook t;
    TIdb db(t.lib.get());
    int32_t mode = 0;
    EXPECT_STREQ(db.NextKnownGroupName(&mode), "Spot");
    // Mode 0 starts the walk, and the call itself sets the mode to 1 so that the next call
    // continues.
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(db.NextKnownGroupName(&mode), nullptr);
    ASSERT_EQ(db.db_create_group("Alpha"), 0);
    // The existence check rebuilt the list (before the new group joined) and reset its
    // cursor: a mode-2 step starts again from its first name.
    mode = 2;
    EXPECT_STREQ(db.NextKnownGroupName(&mode), "Spot");
    EXPECT_EQ(db.NextKnownGroupName(&mode), nullptr);
    mode = 0;
    // Starting over with mode 0 takes in the new group, which comes before "Spot".
    EXPECT_STREQ(db.NextKnownGroupName(&mode), "Alpha");
    EXPECT_STREQ(db.NextKnownGroupName(&mode), "Spot");
    mode = 7;
    // A mode the walk does not know ends it at once.
    EXPECT_EQ(db.NextKnownGroupName(&mode), nullptr);
}

TEST(ColourDb, AGroupInUseOutlivesItsDatabaseUntilTheLastHolderLetsGo)
{
    StoredBook t;
    TInk *held = nullptr;
    {
        TIdb db(t.lib.get());
        held = db.GetInk("Spot", "Cyan");
        ASSERT_NE(held, nullptr);
        ASSERT_NE(held->GetInkRep()->GetGroup(), nullptr);
        // The book is closed while one of its inks is still held, so the group has to survive on
        // that ink's use alone.
        EXPECT_EQ(db.CloseBook("Spot"), 0);
        // Closing the book let the group go, but the held ink still uses it.
        EXPECT_NE(held->GetInkRep()->GetGroup(), nullptr);
        EXPECT_STREQ(held->GetInkRep()->GetGroup()->GetName(), "Spot");
    }
    EXPECT_STREQ(held->GetName(), "Cyan");
    delete held; // the last use: the sanitizer build sees a leak or a double free here
}

// Unlike the test above, no book is closed first: the database is destroyed with the book loaded
// and an ink handed out.
TEST(ColourDb, AnInkHeldPastTheDatabaseStaysUsable)
{
    StoredBook t;
    TInk *held = nullptr;
    {
        TIdb db(t.lib.get());
        held = db.GetInk("Spot", "Red");
        ASSERT_NE(held, nullptr);
    } // the database closes every group, whatever its use count
    EXPECT_STREQ(held->GetName(), "Red");
    TInkColor c;
    EXPECT_EQ(held->GetColourOnWhite(&c), 0);
    // The ink's link to its database is cleared, so it does not point at a destroyed object.
    EXPECT_EQ(held->GetDb(), nullptr);
    delete held;
}

namespace {

// Given inks against output inks: the same ink by book and canonical ink name (letter case and
// trailing blanks do not count), in order or each to an output ink of its own.
TEST(DbInkMatching, InOrderAndAsASet)
{
    // The two arrays run in parallel: out_books[i] is the book of out_inks[i].
    const char *const out_books[] = {"process", "process", "process", "process", "Pantone"};
    const char *const out_inks[] = {"Cyan", "Magenta", "Yellow", "Black", "Orange 021"};
    struct Case {
        const char *what;
        std::vector<const char *> books, inks;
        // Only this many outputs are considered: with 1, "Magenta" has no partner although it is
        // in the array.
        int32_t out_count;
        int32_t in_order, as_set;
    };
    // Matching in order compares ink i with output i, so two inks may match the first two of five
    // outputs. "Orange 021", "Cyan" are outputs 4 and 0, which fails in order but succeeds as a
    // set.
    const Case cases[] = {
        {"the first outputs", {"process", "PROCESS"}, {"cyan", "Magenta  "}, 5, 1, 1},
        {"all of them",
         {"process", "process", "process", "process", "pantone"},
         {"cyan", "magenta", "yellow", "black", "orange 021"},
         5,
         1,
         1},
        {"another order", {"Pantone", "process"}, {"Orange 021", "Cyan"}, 5, 0, 1},
        {"another book", {"other", "process"}, {"Cyan", "Magenta"}, 5, 0, 0},
        {"one output used twice", {"process", "process"}, {"Cyan", "cyan"}, 5, 0, 0},
        {"more inks than outputs", {"process", "process"}, {"Cyan", "Magenta"}, 1, 0, 0},
        {"a missing ink", {"process", "process"}, {"Cyan", "White"}, 5, 0, 0},
        {"nothing given", {}, {}, 5, 1, 1},
    };
    for (const Case &c : cases) {
        const int32_t n = int32_t(c.inks.size());
        // The -1 after each count means that no black index is asked for. Results are compared as
        // zero or non-zero, not by exact value.
        EXPECT_EQ(TDb::MatchInksInOrder(c.inks.data(), c.books.data(), n, -1, out_inks, out_books, c.out_count, -1) !=
                      0,
                  c.in_order != 0)
            << c.what;
        EXPECT_EQ(TDb::MatchInkSet(c.inks.data(), c.books.data(), n, -1, out_inks, out_books, c.out_count, -1) != 0,
                  c.as_set != 0)
            << c.what;
    }
    // A black index asked for in order must be the output's.
    const char *const k_books[] = {"process", "process", "process", "process"};
    const char *const k_inks[] = {"Cyan", "Magenta", "Yellow", "Black"};
    EXPECT_NE(TDb::MatchInksInOrder(k_inks, k_books, 4, 3, out_inks, out_books, 5, 3), 0);
    // The inks are the same as in the line before; only the output's missing black index makes the
    // match fail.
    EXPECT_EQ(TDb::MatchInksInOrder(k_inks, k_books, 4, 3, out_inks, out_books, 5, -1), 0);
}

} // namespace
