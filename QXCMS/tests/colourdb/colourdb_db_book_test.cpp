// Colour books: positions and their order, the position file and its names, free positions,
// replacement, duplicate names, unchanged books, page walks, and damaged position files.
#include "colourdb_test_util.h"

#include "db_book.h"
#include "tidb.h"

#include <reuse/reuse_text.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

using cdbtest::DbTree;
using cdbtest::lab_ink;

namespace {

// Fetches a book by name and turns a failed call into null. The tests don't delete the result;
// they keep using it while the TIdb it came from exists.
TDbBook *book(TIdb &db, const char *name)
{
    TDbBook *b = nullptr;
    return db.db_get_book(name, &b) == 0 ? b : nullptr;
}

int32_t add(TIdb &db, const TLibraryRef &lib, const char *bk, int p, int c, int r, const char *name,
            bool replace = false)
{
    // The ink's values are made from its position, so inks at different positions differ: page 1,
    // column 0, row 2 gives 50, 10, 2.
    TInk ink = lab_ink(lib, 50, p * 10 + c, r);
    return db.AddObjectToBook(bk, p, c, r, &ink, name, replace);
}

} // namespace

TEST(ColourDbBook, FreePositionsFollowRowsThenColumnsThenPages)
{
    DbTree t;
    TIdb db(t.lib.get());
    // The three sizes are pages, columns and rows: 2 pages of 2 columns with 3 rows each.
    ASSERT_EQ(db.CreateBook("B", nullptr, 2, 2, 3, 0), 0);
    TDbBook *b = book(db, "B");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(add(db, t.lib, "B", 0, 0, 2, "A"), 0);
    int32_t p, c, r;
    // The search starts at the given position, which is taken. Row 2 is the last of its column, so
    // the next candidate is row 0 of column 1.
    ASSERT_EQ(b->FindFreePosition(0, 0, 2, &p, &c, &r, false), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{0, 1, 0}));
    ASSERT_EQ(add(db, t.lib, "B", 0, 1, 2, "Z"), 0);
    // Column 1 is the last column and row 2 its last row, so the search carries over to the start
    // of page 1.
    ASSERT_EQ(b->FindFreePosition(0, 1, 2, &p, &c, &r, false), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{1, 0, 0}));
    // This looks behind the last placed ink, "Z" at 0 1 2, and passes over the holes before it,
    // such as 0 0 0.
    ASSERT_EQ(b->FindPositionAfterLast(&p, &c, &r), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{1, 0, 0}));
}

TEST(ColourDbBook, AFullBookGrowsByOnePageForAFreePosition)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("Full", nullptr, 1, 1, 2, 0), 0);
    ASSERT_EQ(add(db, t.lib, "Full", 0, 0, 0, "A"), 0);
    ASSERT_EQ(add(db, t.lib, "Full", 0, 0, 1, "B"), 0);
    TDbBook *b = book(db, "Full");
    int32_t p, c, r;
    // The last argument decides what happens when no position is free: false makes the search
    // fail, true adds a page and returns its first position.
    EXPECT_EQ(b->FindFreePosition(0, 0, 0, &p, &c, &r, false), -1);
    ASSERT_EQ(b->FindFreePosition(0, 0, 0, &p, &c, &r, true), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{1, 0, 0}));
    EXPECT_EQ(b->GetNrOfPages(), 2);
}

TEST(ColourDbBook, NamesAreEscapedInFileAndTopicNamesAndReadBack)
{
    DbTree t;
    {
        // The inner block destroys this TIdb before another one is opened below, so what is found
        // there was read back from the files and not from memory.
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("My Book", nullptr, 1, 2, 2, 0), 0);
        ASSERT_EQ(add(db, t.lib, "My Book", 0, 1, 0, "Deep_Blue 2"), 0);
        ASSERT_EQ(db.FlushBook("My Book", nullptr), 0);
    }
    // In the file name and in the colourgroup value the space is written as %20. In the topic name
    // the space stays as it is and the underscore becomes %5f.
    ASSERT_TRUE(t.exists("w/idb/cb_My%20Book_pos.res"));
    const std::string text = t.read("w/idb/cb_My%20Book_pos.res");
    EXPECT_NE(text.find("[Deep%5fBlue 2]\nposition=0 1 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("colourgroup=My%20Book\n"), std::string::npos) << text;
    TIdb db(t.lib.get());
    int32_t p, c, r;
    // Both the book and the ink are looked up in another letter case. The ink's own name, checked
    // further down, keeps the case it was given.
    ASSERT_EQ(db.GetPositionOfObjectInBook("my book", &p, &c, &r, "deep_blue 2"), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{0, 1, 0}));
    TObj *o = nullptr;
    ASSERT_EQ(db.GetObjectFromBook("My Book", 0, 1, 0, &o), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(static_cast<TInk *>(o)->GetName(), "Deep_Blue 2");
}

TEST(ColourDbBook, AHandMadePositionFileLoadsWithDefaults)
{
    DbTree t;
    {
        TIdb db(t.lib.get());
        // Only a group with inks is made here, no book. The position file written by hand
        // afterwards is what makes it one.
        ASSERT_EQ(db.db_create_group("Hand"), 0);
        TInk a = lab_ink(t.lib, 50, 0, 0), b = lab_ink(t.lib, 60, 0, 0);
        ASSERT_EQ(db.db_add_object("Hand", "A", &a, false), 0);
        ASSERT_EQ(db.db_add_object("Hand", "B", &b, false), 0);
        ASSERT_EQ(db.FlushGroup("Hand"), 0);
    }
    // No "gui_name", zero pages, "B" placed twice, entries out of order.
    t.write("w/idb/cb_Hand_pos.res",
            "[General]\ncolourgroup=Hand\nnr_of_pages=0\nnr_of_columns=2\nnr_of_rows=2\n"
            "nr_of_colours=3\n[B]\nposition=0 1 1\n[A]\nposition=0 0 0\n[B]\nposition=0 1 0\n");
    TIdb db(t.lib.get());
    TDbBook *b = book(db, "Hand");
    ASSERT_NE(b, nullptr);
    // A page count of zero is read as one page.
    EXPECT_EQ(b->GetNrOfPages(), 1);
    EXPECT_STREQ(b->GetGUIName(), "");
    // Loading keeps both entries of "B". The duplicate is dropped when the book is written, which
    // is why the file's count below is 2.
    EXPECT_EQ(b->GetNrOfColours(), 3);
    int32_t mode = 0;
    // Page -1 lists the whole book. "A" comes first although the file names "B" before it.
    TObj *first = b->ListObject(&mode, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(static_cast<TInk *>(first)->GetName(), "A"); // position order
    // An object from ListObject is handed back through the group it came from.
    b->GetGroup()->DeleteObject(first);
    // Nothing was changed through the book, and an unchanged book is not written again, so it has
    // to be marked as modified for the flush to write it.
    b->SetModified(true);
    ASSERT_EQ(db.FlushBook("Hand", nullptr), 0);
    const std::string text = t.read("w/idb/cb_Hand_pos.res");
    EXPECT_NE(text.find("nr_of_colours=2\n"), std::string::npos) << text;
    // The first and the last match are the same place only if the topic occurs once.
    EXPECT_EQ(text.find("[B]"), text.rfind("[B]")) << text;
}

TEST(ColourDbBook, ReplacingAtTheSamePositionKeepsOneEntry)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("B", nullptr, 1, 2, 2, 0), 0);
    ASSERT_EQ(add(db, t.lib, "B", 0, 0, 0, "A"), 0);
    EXPECT_EQ(add(db, t.lib, "B", 0, 0, 0, "Other"), -1);  // occupied
    // "a" and "A" count as one name, so with replace the taken position is no obstacle and the
    // book still holds one ink.
    EXPECT_EQ(add(db, t.lib, "B", 0, 0, 0, "a", true), 0); // same name, replace
    EXPECT_EQ(db.GetNrOfInksInBook("B"), 1);
    // Two columns are numbered 0 and 1, so column 2 is outside the book.
    EXPECT_EQ(add(db, t.lib, "B", 0, 2, 0, "Outside"), -1);
    qxtest::ErrorCapture errors;
    // A name of blanks and tabs counts as empty, and the position stays free.
    EXPECT_EQ(add(db, t.lib, "B", 0, 1, 0, "  \t "), -1);
    EXPECT_TRUE(errors.saw("Empty string is not a valid inkname"));
}

TEST(ColourDbBook, AnUnchangedBookIsNotRewrittenAndReleasesItsLock)
{
    DbTree t;
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("B", nullptr, 1, 1, 2, 0), 0);
        ASSERT_EQ(add(db, t.lib, "B", 0, 0, 0, "A"), 0);
        ASSERT_EQ(db.FlushBook("B", nullptr), 0);
    }
    TIdb db(t.lib.get());
    // Reloading takes the book's lock, which is seen as its lock file. The flush further down has
    // to give it up even though it has nothing to write.
    ASSERT_EQ(db.ReloadBook("B"), 0);
    EXPECT_TRUE(t.exists("w/idb/idb_B.lock"));
    const auto before = t.snapshot();
    // The file gets an artificial time, so a rewrite would show even within the clock's
    // resolution. The time is then read back because the file system may store it differently from
    // what was set.
    std::filesystem::last_write_time(t.path("w/idb/cb_B_pos.res"), std::filesystem::file_time_type{});
    const auto stamp = std::filesystem::last_write_time(t.path("w/idb/cb_B_pos.res"));
    ASSERT_EQ(db.FlushBook("B", nullptr), 0);
    EXPECT_EQ(std::filesystem::last_write_time(t.path("w/idb/cb_B_pos.res")), stamp);
    EXPECT_FALSE(t.exists("w/idb/idb_B.lock"));
}

TEST(ColourDbBook, APageWalkStopsAtTheNextPage)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("B", nullptr, 2, 1, 2, 0), 0);
    // Row 0 of page 0 is left empty, so the walk has to find the page's first ink and not just
    // look at its first position.
    ASSERT_EQ(add(db, t.lib, "B", 0, 0, 1, "A"), 0);
    ASSERT_EQ(add(db, t.lib, "B", 1, 0, 0, "B1"), 0);
    ASSERT_EQ(add(db, t.lib, "B", 1, 0, 1, "B2"), 0);
    std::vector<std::string> seen;
    // Mode 0 starts a walk. The same variable is passed to each later call, and it is set to 0
    // again before the second walk.
    int32_t mode = 0;
    for (TObj *o = db.ListObjectsInBookDB("B", &mode, 0); o; o = db.ListObjectsInBookDB("B", &mode, 0)) {
        seen.push_back(static_cast<TInk *>(o)->GetName());
        // The objects listed by this call belong to the caller, who deletes them as TInk. The name
        // is copied into seen before that.
        delete static_cast<TInk *>(o);
    }
    EXPECT_EQ(seen, std::vector<std::string>{"A"});
    seen.clear();
    mode = 0;
    for (TObj *o = db.ListObjectsInBookDB("B", &mode, 1); o; o = db.ListObjectsInBookDB("B", &mode, 1)) {
        seen.push_back(static_cast<TInk *>(o)->GetName());
        delete static_cast<TInk *>(o);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"B1", "B2"}));
}

TEST(ColourDbBook, ADamagedPositionFileIsRefusedAndLeftAlone)
{
    DbTree t;
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("P", nullptr, 1, 2, 2, 0), 0);
        ASSERT_EQ(add(db, t.lib, "P", 0, 0, 0, "A"), 0);
        ASSERT_EQ(db.FlushBook("P", nullptr), 0);
    }
    // A valid header for a book of 1 page, 2 columns and 2 rows. Most of the cases add one bad
    // entry to it, so that entry is the sole reason for the refusal.
    const std::string head =
        "[General]\ncolourgroup=P\nnr_of_pages=1\nnr_of_columns=2\nnr_of_rows=2\nnr_of_colours=1\n";
    // field is the item that the error message must name. The text pointers refer to the strings
    // below, which have to stay alive as long as the cases are used.
    struct Case {
        const char *what, *text, *field;
    };
    // The huge size multiplies to 65536 * 65536 * 2 = 2^33 positions, more than 32 bits can hold,
    // so a check on a wrapped 32-bit product would miss it. In the last text the header is
    // complete but comes after an entry, and the missing item is reported as "colourgroup".
    const std::string outside = head + "[A]\nposition=0 2 0\n", negative = head + "[A]\nposition=-1 0 0\n",
                      garbage = head + "[A]\nposition=0 x 0\n", missing = head + "[A]\nplace=0 0 0\n",
                      huge = "[General]\ncolourgroup=P\nnr_of_pages=65536\nnr_of_columns=65536\nnr_of_rows=2\n"
                             "nr_of_colours=0\n",
                      notnum = "[General]\ncolourgroup=P\nnr_of_pages=1e3\nnr_of_columns=1\nnr_of_rows=1\n"
                               "nr_of_colours=0\n",
                      first = "[A]\nposition=0 0 0\n" + head;
    const Case cases[] = {{"position outside the book", outside.c_str(), "position"},
                          {"negative position", negative.c_str(), "position"},
                          {"unreadable position", garbage.c_str(), "position"},
                          {"position item missing", missing.c_str(), "position"},
                          {"size over the limit", huge.c_str(), "nr_of_pages"},
                          {"count not a number", notnum.c_str(), "nr_of_pages"},
                          {"General not first", first.c_str(), "colourgroup"}};
    for (const Case &c : cases) {
        t.write("w/idb/cb_P_pos.res", c.text);
        // The snapshot is taken with the damaged file already in place. It is compared after the
        // failed load, the failed add and the flush, so none of them may repair, replace or remove
        // the file.
        const auto before = t.snapshot();
        qxtest::ErrorCapture errors;
        // Each case opens a new TIdb, so no book or error state is carried over from the case
        // before.
        TIdb db(t.lib.get());
        TDbBook *b = nullptr;
        EXPECT_EQ(db.db_get_book("P", &b), -1) << c.what;
        EXPECT_TRUE(errors.saw(std::string("Unable to get field ") + c.field + " in group P")) << c.what;
        // Adding must fail as well: a book that can't be read is not replaced by a new, empty one.
        EXPECT_EQ(add(db, t.lib, "P", 0, 1, 1, "B"), -1) << c.what;
        db.FlushAll();
        EXPECT_EQ(t.snapshot(), before) << c.what;
    }
}

TEST(ColourDbBook, AWriteProtectedBookStaysUnchanged)
{
    DbTree t;
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("W", nullptr, 1, 2, 2, 0), 0);
        ASSERT_EQ(add(db, t.lib, "W", 0, 0, 1, "A"), 0);
        ASSERT_EQ(db.FlushBook("W", nullptr), 0);
        // Protection is set after the flush, because the ink has to be stored first.
        ASSERT_EQ(db.db_set_writeprotected("W", true), 0);
    }
    const auto before = t.snapshot();
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    EXPECT_TRUE(db.BookIsWriteProtected("W"));
    EXPECT_EQ(add(db, t.lib, "W", 0, 1, 0, "B"), -1);
    EXPECT_EQ(db.RemoveObjectFromBook("W", "A"), -1);
    EXPECT_EQ(db.MoveObjectInBook("W", 0, 0, 1, 0, 0, 0), -1);
    EXPECT_EQ(db.ChangeObjectNameInBook("W", "A", "Z"), -1);
    EXPECT_EQ(db.ClearPageInBook("W", 0), -1);
    EXPECT_EQ(db.CompactBook("W"), -1);
    // Reading still works, and the count shows that none of the refused calls changed the book in
    // memory.
    EXPECT_EQ(db.GetNrOfInksInBook("W"), 1);
    // The results of the flushes are not checked here; what counts is that the files stay as they
    // were.
    db.FlushBook("W", nullptr);
    db.FlushAll();
    EXPECT_EQ(t.snapshot(), before);
}

namespace {

// Collects the names of the whole book in position order. Each name is copied before its object is
// given back to the group.
std::vector<std::string> listed(TDbBook *b)
{
    std::vector<std::string> names;
    int32_t mode = 0;
    for (TObj *o = b->ListObject(&mode, -1); o; o = b->ListObject(&mode, -1)) {
        names.emplace_back(static_cast<TInk *>(o)->GetName());
        b->GetGroup()->DeleteObject(o);
    }
    return names;
}

} // namespace

TEST(ColourDbBook, EntriesRelinkInPositionOrderAsTheyMoveAndGo)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("L", nullptr, 2, 2, 3, 0), 0);
    // Placed out of order: each lands between the entries around its position.
    ASSERT_EQ(add(db, t.lib, "L", 0, 1, 1, "C"), 0);
    ASSERT_EQ(add(db, t.lib, "L", 0, 0, 2, "B"), 0);
    ASSERT_EQ(add(db, t.lib, "L", 1, 0, 0, "E"), 0);
    ASSERT_EQ(add(db, t.lib, "L", 0, 0, 0, "A"), 0);
    ASSERT_EQ(add(db, t.lib, "L", 0, 0, 1, "D"), 0);
    TDbBook *b = book(db, "L");
    ASSERT_NE(b, nullptr);
    // By page, column and row the order is A 0 0 0, D 0 0 1, B 0 0 2, C 0 1 1, E 1 0 0, which
    // differs from the order in which they were added.
    EXPECT_EQ(listed(b), (std::vector<std::string>{"A", "D", "B", "C", "E"}));
    ASSERT_EQ(db.MoveObjectInBook("L", 0, 0, 1, 0, 1, 2), 0); // from the middle to before the next page
    EXPECT_EQ(listed(b), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    ASSERT_EQ(db.RemoveObjectFromBook("L", 0, 0, 0), 0); // the first
    ASSERT_EQ(db.RemoveObjectFromBook("L", 1, 0, 0), 0); // the last, alone on its page
    EXPECT_EQ(listed(b), (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_EQ(b->GetNrOfColours(), 3);
    // A row is cleared across the columns: B at 0 0 2 and D at 0 1 2 both go, while C in row 1
    // stays.
    ASSERT_EQ(db.ClearRowInBook("L", 2), 0);
    EXPECT_EQ(listed(b), (std::vector<std::string>{"C"}));
    int32_t p, c, r;
    ASSERT_EQ(db.GetPositionOfObjectInBook("L", &p, &c, &r, "C"), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{0, 1, 1}));
    // The last entry was removed earlier, so this checks that an ink can still be appended behind
    // the new last one.
    ASSERT_EQ(add(db, t.lib, "L", 1, 1, 2, "F"), 0);
    EXPECT_EQ(listed(b), (std::vector<std::string>{"C", "F"}));
}

// The first free position is the smallest position without an entry whatever happened before:
// filling, holes left by removals (before and behind the last search), more pages, more rows.
TEST(ColourDbBook, TheFirstFreePositionIsTheSmallestEmptyOneAfterEveryChange)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("F", nullptr, 2, 2, 2, 0), 0);
    TDbBook *b = book(db, "F");
    ASSERT_NE(b, nullptr);
    // The smallest empty position by looking at every one, rows fastest, then columns, then pages.
    auto smallest = [&]() -> std::array<int32_t, 3> {
        for (int32_t p = 0; p < b->GetNrOfPages(); ++p)
            for (int32_t c = 0; c < b->GetNrOfColumns(); ++c)
                for (int32_t r = 0; r < b->GetNrOfRows(); ++r) {
                    TObj *o = nullptr;
                    if (db.GetObjectFromBook("F", p, c, r, &o) != 0 || !o)
                        return {p, c, r};
                }
        return {-1, -1, -1};
    };
    // The counter runs on over all fills, so no name is used twice and an add can't fail because
    // of its name.
    int named = 0;
    auto fill = [&](int n) {
        for (int i = 0; i < n; ++i) {
            int32_t p, c, r;
            ASSERT_EQ(b->FindFirstFreePosition(&p, &c, &r), 0);
            ASSERT_EQ((std::array<int32_t, 3>{p, c, r}), smallest());
            ASSERT_EQ(add(db, t.lib, "F", p, c, r, ("I" + std::to_string(named++)).c_str()), 0);
        }
    };
    // 2 pages * 2 columns * 2 rows are 8 positions, so the book is full afterwards.
    fill(8);
    int32_t p, c, r;
    EXPECT_EQ(b->FindFirstFreePosition(&p, &c, &r), -1); // full
    ASSERT_EQ(db.RemoveObjectFromBook("F", 1, 0, 1), 0);
    // The later position 1 0 1 was emptied first. A search that only went on from there would miss
    // this smaller one.
    ASSERT_EQ(db.RemoveObjectFromBook("F", 0, 1, 0), 0); // a hole before the other
    fill(2);
    EXPECT_EQ(b->FindFirstFreePosition(&p, &c, &r), -1);
    // A third row makes 12 positions for 8 inks. The free ones are 0 0 2, 0 1 2, 1 0 2 and 1 1 2,
    // of which the next two fills take one and then three.
    ASSERT_EQ(db.SetNrOfRowsInBook("F", 3), 0); // numbering changes: (0 0 2) is free now
    fill(1);
    TObj *o = nullptr;
    ASSERT_EQ(db.GetObjectFromBook("F", 0, 0, 2, &o), 0);
    EXPECT_NE(o, nullptr);
    fill(3);
    // A third page adds 2 * 3 = 6 positions, and filling them brings the book to 18 inks.
    ASSERT_EQ(db.SetNrOfPagesInBook("F", 3), 0);
    fill(6);
    EXPECT_EQ(b->GetNrOfColours(), 18);
    EXPECT_EQ(b->FindFirstFreePosition(&p, &c, &r), -1);
}

// A name placed twice in letter cases that differ is one name: the book is written with its
// last position only, its count matching, and reads back with one entry of it.
TEST(ColourDbBook, ANamePlacedTwiceInOtherLetterCaseIsWrittenOnce)
{
    DbTree t;
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.db_create_group("Twice"), 0);
        TInk a = lab_ink(t.lib, 50, 0, 0), b = lab_ink(t.lib, 60, 0, 0);
        ASSERT_EQ(db.db_add_object("Twice", "A", &a, false), 0);
        ASSERT_EQ(db.db_add_object("Twice", "Blue", &b, false), 0);
        ASSERT_EQ(db.FlushGroup("Twice"), 0);
    }
    t.write("w/idb/cb_Twice_pos.res", "[General]\ncolourgroup=Twice\nnr_of_pages=1\nnr_of_columns=2\nnr_of_rows=2\n"
                                      "nr_of_colours=3\n[Blue]\nposition=0 0 1\n[A]\nposition=0 0 0\n"
                                      "[BLUE]\nposition=0 1 1\n");
    {
        TIdb db(t.lib.get());
        TDbBook *b = book(db, "Twice");
        ASSERT_NE(b, nullptr);
        // The load alone doesn't count as a change, so the write is forced by marking the book.
        b->SetModified(true);
        ASSERT_EQ(db.FlushBook("Twice", nullptr), 0);
    }
    const std::string text = t.read("w/idb/cb_Twice_pos.res");
    EXPECT_NE(text.find("nr_of_colours=2\n"), std::string::npos) << text;
    // The spelling of the surviving entry is the one used in the position file for the last
    // position, here "BLUE" at 0 1 1.
    EXPECT_EQ(text.find("[Blue]"), std::string::npos) << text;
    EXPECT_NE(text.find("[BLUE]\nposition=0 1 1\n"), std::string::npos) << text;
    TIdb db(t.lib.get());
    TDbBook *b = book(db, "Twice");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetNrOfColours(), 2);
    // The listing returns the ink from the group, so its name appears as stored there, "Blue",
    // whatever the position file says.
    EXPECT_EQ(listed(b), (std::vector<std::string>{"A", "Blue"}));
}

// Many names placed more than once in letter cases that differ, names that need escaping
// among them: each is written once, with its last position, in position order, and the count
// is that of the names.
TEST(ColourDbBook, ManyNamesPlacedMoreThanOnceAreEachWrittenOnceWithTheirLastPosition)
{
    DbTree t;
    // 7 has no common factor with 90, so any 90 rows in a row hold each name once, and 300 rows
    // place each name at least three times.
    constexpr int kNames = 90, kRows = 300;
    // The underscore and the percent sign in these names need escaping, so comparing and escaping
    // are tested together.
    auto name = [](int k) { return "ink_" + std::to_string(k) + (k % 3 == 0 ? ".x" : " y%"); };
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.db_create_group("Many"), 0);
        for (int k = 0; k < kNames; ++k) {
            TInk ink = lab_ink(t.lib, 50, k, 0);
            ASSERT_EQ(db.db_add_object("Many", name(k).c_str(), &ink, false), 0);
        }
        ASSERT_EQ(db.FlushGroup("Many"), 0);
    }
    // Row r holds one of the names in a letter case that changes with r.
    auto placed = [&](int r) {
        std::string n = name(r * 7 % kNames);
        for (size_t i = 0; i < n.size(); ++i)
            if ((size_t(r) / 2 + i) % 3 == 0)
                n[i] = char(std::toupper(static_cast<unsigned char>(n[i])));
        return n;
    };
    // Brings names to upper case so that the test can tell for itself which rows hold the same
    // name.
    auto folded = [](std::string n) {
        for (char &ch : n)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return n;
    };
    std::string file =
        "[General]\ncolourgroup=Many\nnr_of_pages=1\nnr_of_columns=1\nnr_of_rows=" + std::to_string(kRows) +
        "\nnr_of_colours=" + std::to_string(kRows) + "\n";
    // The file lists the rows from last to first. The last position of a name is thus the one with
    // the highest row, not the one read last.
    for (int r = kRows - 1; r >= 0; --r)
        file += "[" + percent_escape(placed(r), kEscapeUnderscore) + "]\nposition=0 0 " + std::to_string(r) + "\n";
    t.write("w/idb/cb_Many_pos.res", file);
    {
        TIdb db(t.lib.get());
        TDbBook *b = book(db, "Many");
        ASSERT_NE(b, nullptr);
        b->SetModified(true);
        ASSERT_EQ(db.FlushBook("Many", nullptr), 0);
    }
    // The expected entries are worked out by brute force: a row is kept if no later row holds the
    // same name. As names repeat every 90 rows, those are rows 210 to 299.
    std::string body;
    for (int r = 0; r < kRows; ++r) {
        bool later = false;
        for (int s = r + 1; s < kRows && !later; ++s)
            later = folded(placed(s)) == folded(placed(r));
        if (!later)
            body += "[" + percent_escape(placed(r), kEscapeUnderscore) + "]\nposition=0 0 " + std::to_string(r) + "\n";
    }
    const std::string text = t.read("w/idb/cb_Many_pos.res");
    EXPECT_NE(text.find("nr_of_colours=" + std::to_string(kNames) + "\n"), std::string::npos) << text;
    // The size is checked first because the subtraction below would wrap around for a shorter
    // text. Only the end of the file is compared, since the header stands before the entries.
    ASSERT_GE(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
}

// Names are the same when they differ in the letters a to z only, whatever their length and
// wherever the letter stands: names of 1 to 20 bytes in two letter cases at each place, beside
// names that differ in the bytes next to the letters ('`', '{', '~') and in bytes from 128 up
// whose low bits are letters, each written once with its last position.
TEST(ColourDbBook, NamesOfAnyLengthAreTheSameInEitherLetterCaseOnly)
{
    DbTree t;
    std::vector<std::string> names;
    for (size_t n = 1; n <= 20; ++n) {
        std::string base;
        // Steps of 5 through the 26 letters don't repeat within 20 places, so the letters of a
        // base name all differ.
        for (size_t i = 0; i < n; ++i)
            base += char('a' + (i * 5 + n) % 26);
        names.push_back(base);
        for (size_t at = 0; at < n; ++at) {
            std::string upper = base;
            // Upper-case letters lie 32 below the lower-case ones in ASCII.
            upper[at] = char(upper[at] - 32);
            names.push_back(upper);
            // Some of these bytes are 32 apart, such as 0xe1 and 0xc1 or 0xfa and 0xda. A
            // comparison that shifted them as it does letters would merge two names that have to
            // stay apart.
            for (char other : {'`', '{', '~', '\xe1', '\xc1', '\xfa', '\xda', '\x81'}) {
                std::string differs = base;
                differs[at] = other;
                names.push_back(differs);
            }
        }
    }
    // A length of n gives 1 + 9n names, which makes 1910 rows for the lengths 1 to 20.
    const int rows = int(names.size());
    // Folds a to z by range and not with toupper, so the result doesn't depend on the locale and
    // bytes from 128 up stay as they are.
    auto folded = [](std::string n) {
        for (char &ch : n)
            if (ch >= 'a' && ch <= 'z')
                ch = char(ch - 32);
        return n;
    };
    std::string file =
        "[General]\ncolourgroup=Cases\nnr_of_pages=1\nnr_of_columns=1\nnr_of_rows=" + std::to_string(rows) +
        "\nnr_of_colours=" + std::to_string(rows) + "\n";
    for (int r = 0; r < rows; ++r)
        file +=
            "[" + percent_escape(names[size_t(r)], kEscapeUnderscore) + "]\nposition=0 0 " + std::to_string(r) + "\n";
    t.write("w/idb/cb_Cases_pos.res", file);
    {
        TIdb db(t.lib.get());
        // The group has no inks at all. The placed names are still expected in the written file,
        // so an entry doesn't need an ink in the group to be kept.
        ASSERT_EQ(db.db_create_group("Cases"), 0);
        ASSERT_EQ(db.FlushGroup("Cases"), 0);
    }
    {
        TIdb db(t.lib.get());
        TDbBook *b = book(db, "Cases");
        ASSERT_NE(b, nullptr);
        b->SetModified(true);
        ASSERT_EQ(db.FlushBook("Cases", nullptr), 0);
    }
    std::string body;
    // For each length the base name and its upper-case forms count as one and the 8n others stay
    // separate, so 1700 of the 1910 entries remain.
    int count = 0;
    for (int r = 0; r < rows; ++r) {
        bool later = false;
        for (int s = r + 1; s < rows && !later; ++s)
            later = folded(names[size_t(s)]) == folded(names[size_t(r)]);
        if (!later) {
            body += "[" + percent_escape(names[size_t(r)], kEscapeUnderscore) + "]\nposition=0 0 " + std::to_string(r) +
                    "\n";
            ++count;
        }
    }
    const std::string text = t.read("w/idb/cb_Cases_pos.res");
    // Just the start of the text is printed on a failure, as the file is long and the count stands
    // in its header.
    EXPECT_NE(text.find("nr_of_colours=" + std::to_string(count) + "\n"), std::string::npos) << text.substr(0, 200);
    ASSERT_GE(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
}

// An ink the book's group takes over is stored itself (named and grouped as a copy would be);
// one refused (a taken position or name, a position outside the book, a bad name) is deleted
// and changes nothing; with replace it takes the place of the ink of its name.
TEST(ColourDbBook, AnAdoptedInkIsStoredItselfAndARefusedOneIsDeleted)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("B", nullptr, 1, 2, 2, 0), 0);
    TDbBook *b = book(db, "B");
    ASSERT_NE(b, nullptr);
    auto ink = [&](double l) { return std::make_unique<TInk>(lab_ink(t.lib, l, 0, 0)); };
    auto first = ink(50);
    // The plain pointer is taken before the move, which leaves first empty. It serves to show that
    // the group holds this very object and not a copy.
    TInk *stored = first.get();
    // The blanks around the name are removed before it is stored.
    ASSERT_EQ(b->AdoptObject(std::move(first), 0, 0, 0, "  Blue ", false), 0);
    TObj *o = nullptr;
    ASSERT_EQ(b->GetGroup()->GetObject("blue", &o), 0);
    EXPECT_EQ(o, stored);
    EXPECT_STREQ(stored->GetName(), "Blue");
    EXPECT_STREQ(stored->GetGroupName(), b->GetColourGroupName());
    // Each row has one reason to be refused and is otherwise valid. The book has a single page, so
    // page 1 is outside it.
    const struct {
        const char *what;
        int32_t page, column, row;
        const char *name;
    } refused[] = {
        {"a taken position", 0, 0, 0, "Red"},
        {"a taken name", 0, 1, 0, "BLUE"},
        {"a position outside the book", 1, 0, 0, "Red"},
        {"an empty name", 0, 1, 0, "   "},
        {"a name with a line break", 0, 1, 0, "Re\nd"},
    };
    qxtest::ErrorCapture errors;
    for (const auto &r : refused) {
        EXPECT_EQ(b->AdoptObject(ink(60), r.page, r.column, r.row, r.name, false), -1) << r.what;
        // Book and group are counted separately, because a refused ink could leave a position
        // without an ink or an ink without a position.
        EXPECT_EQ(b->GetNrOfColours(), 1) << r.what;
        EXPECT_EQ(b->GetGroup()->GetNrOfObjects(), 1) << r.what;
    }
    int32_t p = -1, c = -1, r = -1;
    auto second = ink(70);
    TInk *replacement = second.get();
    // The name is taken at 0 0 0 and given here in another letter case. The new ink replaces the
    // old one, so stored is not used after this line.
    ASSERT_EQ(b->AdoptObject(std::move(second), 0, 1, 1, "blue", true), 0);
    ASSERT_EQ(b->GetGroup()->GetObject("Blue", &o), 0);
    EXPECT_EQ(o, replacement);
    ASSERT_EQ(b->GetPositionOfObject(&p, &c, &r, "Blue"), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{0, 1, 1}));
    // A count of one shows that the entry at the old position went with the old ink.
    EXPECT_EQ(b->GetNrOfColours(), 1);
    EXPECT_EQ(b->GetGroup()->GetNrOfObjects(), 1);
}

namespace {

// Returns the position of a name as one value that can be compared. The result of the call is not
// checked: a name that isn't found shows as -1, -1, -1.
std::array<int32_t, 3> position_of(TDbBook *b, const char *name)
{
    std::array<int32_t, 3> at{-1, -1, -1};
    b->GetPositionOfObject(&at[0], &at[1], &at[2], name);
    return at;
}

} // namespace

// A name placed again with replace, in the same or another letter case, at another position:
// the old position is freed, the name is found at its new one, and a name placed anew after
// it is found as well; one entry per name throughout.
TEST(ColourDbBook, ANameReplacedAtAnotherPositionIsFoundThere)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("R", nullptr, 1, 2, 2, 0), 0);
    TDbBook *b = book(db, "R");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(add(db, t.lib, "R", 0, 0, 0, "Cyan"), 0);
    ASSERT_EQ(add(db, t.lib, "R", 0, 0, 1, "Magenta"), 0);
    EXPECT_EQ(add(db, t.lib, "R", 0, 1, 0, "CYAN"), -1); // taken: kept where it is
    EXPECT_EQ(position_of(b, "cyan"), (std::array<int32_t, 3>{0, 0, 0}));
    ASSERT_EQ(add(db, t.lib, "R", 0, 1, 0, "CYAN", true), 0);
    EXPECT_EQ(position_of(b, "Cyan"), (std::array<int32_t, 3>{0, 1, 0}));
    EXPECT_EQ(b->GetNrOfColours(), 2);
    int32_t p = -1, c = -1, r = -1;
    // The name has moved to 0 1 0, so its old position 0 0 0 is the first free one again.
    ASSERT_EQ(b->FindFirstFreePosition(&p, &c, &r), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{0, 0, 0}));
    // Magenta moves into the position that was just freed and so frees 0 0 1, which Yellow takes
    // next.
    ASSERT_EQ(add(db, t.lib, "R", 0, 0, 0, "Magenta", true), 0);
    EXPECT_EQ(position_of(b, "MAGENTA"), (std::array<int32_t, 3>{0, 0, 0}));
    ASSERT_EQ(add(db, t.lib, "R", 0, 0, 1, "Yellow"), 0);
    EXPECT_EQ(position_of(b, "yellow"), (std::array<int32_t, 3>{0, 0, 1}));
    EXPECT_EQ(b->GetNrOfColours(), 3);
    // The replacing ink brings its own spelling, so the name is listed as "CYAN" and no longer as
    // "Cyan".
    EXPECT_EQ(listed(b), (std::vector<std::string>{"Magenta", "Yellow", "CYAN"}));
}

// A hand-made position file may put two names at one position. Replacing the second of them
// at another position frees the first entry there (the first at that position) and keeps the
// name at its old position, where the index finds it, as the book always did.
TEST(ColourDbBook, ReplacingANameThatSharesItsPositionKeepsItsIndexEntry)
{
    DbTree t;
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.db_create_group("Shared"), 0);
        TInk a = lab_ink(t.lib, 50, 0, 0), b = lab_ink(t.lib, 60, 0, 0);
        ASSERT_EQ(db.db_add_object("Shared", "A", &a, false), 0);
        ASSERT_EQ(db.db_add_object("Shared", "B", &b, false), 0);
        ASSERT_EQ(db.FlushGroup("Shared"), 0);
    }
    t.write("w/idb/cb_Shared_pos.res", "[General]\ncolourgroup=Shared\nnr_of_pages=1\nnr_of_columns=2\n"
                                       "nr_of_rows=2\nnr_of_colours=2\n[A]\nposition=0 0 0\n[B]\nposition=0 0 0\n");
    TIdb db(t.lib.get());
    TDbBook *b = book(db, "Shared");
    ASSERT_NE(b, nullptr);
    // Two names at one position don't make the file unreadable, unlike a position outside the
    // book: both entries are loaded.
    ASSERT_EQ(b->GetNrOfColours(), 2);
    ASSERT_EQ(add(db, t.lib, "Shared", 0, 1, 0, "b", true), 0);
    EXPECT_EQ(position_of(b, "B"), (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(position_of(b, "A"), (std::array<int32_t, 3>{-1, -1, -1}));
    EXPECT_EQ(b->GetNrOfColours(), 2);
}

TEST(ColourDbBook, ANameThatGrowsPastTheNameLimitWhenEscapedReadsBack)
{
    DbTree t;
    // 200 underscores and a letter: 601 characters once escaped, far over the 255 of a name.
    const std::string name = std::string(200, '_') + "x";
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("Long", nullptr, 1, 2, 2, 0), 0);
        ASSERT_EQ(add(db, t.lib, "Long", 0, 1, 1, name.c_str()), 0);
        ASSERT_EQ(db.FlushBook("Long", nullptr), 0);
    }
    // A new TIdb has to read the name from the file. The name itself has 201 characters, so the
    // limit must be applied to it and not to its escaped form.
    TIdb db(t.lib.get());
    int32_t p = -1, c = -1, r = -1;
    ASSERT_EQ(db.GetPositionOfObjectInBook("Long", &p, &c, &r, name.c_str()), 0);
    EXPECT_EQ((std::array<int32_t, 3>{p, c, r}), (std::array<int32_t, 3>{0, 1, 1}));
    EXPECT_EQ(db.GetNrOfInksInBook("Long"), 1);
}

TEST(ColourDbBook, ATitleThatCannotBeStoredStopsTheWriteWithTheItemNamed)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("B", nullptr, 1, 1, 2, 0), 0);
    ASSERT_EQ(add(db, t.lib, "B", 0, 0, 0, "A"), 0);
    // Taken after the book was changed in memory, so the comparison below concerns only what the
    // failed write does to the files.
    const auto before = t.snapshot();
    qxtest::ErrorCapture errors;
    // The position file holds one item a line, so a title with a line break can't be stored. The
    // write must fail without leaving a partly written file for book "C".
    EXPECT_EQ(db.FlushBookAs("B", "C", "two\nlines", nullptr), -1);
    EXPECT_TRUE(errors.saw("Unable to add 'gui_name' for topic General.File "));
    EXPECT_TRUE(errors.saw("cb_C_pos.res"));
    EXPECT_FALSE(t.exists("w/idb/cb_C_pos.res"));
    EXPECT_EQ(t.snapshot(), before);
    // A title of one line is stored and read back.
    EXPECT_EQ(db.FlushBookAs("B", "D", "One line", nullptr), 0);
    // A second TIdb reads the title from the file instead of from the book still loaded in db.
    TIdb again(t.lib.get());
    TDbBook *d = book(again, "D");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetGUIName(), "One line");
}

TEST(ColourDbBook, ForgettingAPositionFirstTakesTheBookForEditing)
{
    DbTree t;
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("B", nullptr, 1, 1, 2, 0), 0);
        ASSERT_EQ(add(db, t.lib, "B", 0, 0, 0, "A"), 0);
        ASSERT_EQ(add(db, t.lib, "B", 0, 0, 1, "C"), 0);
        ASSERT_EQ(db.FlushBook("B", nullptr), 0);
    }
    TIdb db(t.lib.get());
    TDbBook *b = book(db, "B");
    ASSERT_NE(b, nullptr);
    // Loading a book to read it takes no lock; the first change does.
    EXPECT_FALSE(t.exists("w/idb/idb_B.lock"));
    ASSERT_EQ(b->DeletePositionOfObject("a"), 0);
    EXPECT_TRUE(t.exists("w/idb/idb_B.lock"));
    // The entry is found although the name was given in lower case, and one of the two colours is
    // left.
    EXPECT_EQ(b->GetNrOfColours(), 1);
    qxtest::ErrorCapture errors;
    // The position is gone by now, so the second call fails and reports the name as the caller
    // wrote it, together with the book.
    EXPECT_EQ(b->DeletePositionOfObject("A"), -1);
    EXPECT_TRUE(errors.saw("DeletePositionOfObject failed. colour A doesn't exist in book B"));
}

TEST(ColourDbBook, AFullListingWalksEveryPlacedInkWhateverPositionsAreEmpty)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_EQ(db.CreateBook("B", nullptr, 2, 2, 2, 0), 0);
    // The first position stays empty; the listing still starts at the first ink.
    ASSERT_EQ(add(db, t.lib, "B", 0, 1, 0, "A"), 0);
    ASSERT_EQ(add(db, t.lib, "B", 1, 1, 1, "C"), 0);
    std::vector<std::string> names;
    int32_t mode = 0;
    for (TObj *o = db.db_list_object_full("B", &mode); o; o = db.db_list_object_full("B", &mode)) {
        names.emplace_back(static_cast<TInk *>(o)->GetName());
        // This listing too hands out objects that go back through the book's group.
        book(db, "B")->GetGroup()->DeleteObject(o);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C"}));
    // Mode 2 gives the current ink again.
    mode = 0;
    TObj *first = db.db_list_object_full("B", &mode);
    ASSERT_NE(first, nullptr);
    book(db, "B")->GetGroup()->DeleteObject(first);
    mode = 2;
    // The object from the first call was already given back, so this is a separate result that
    // needs its own release.
    TObj *again = db.db_list_object_full("B", &mode);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(static_cast<TInk *>(again)->GetName(), "A");
    // The call changes the mode from 2 to 1, so a loop using the same variable would go on from
    // here and not ask for the current ink again.
    EXPECT_EQ(mode, 1);
    book(db, "B")->GetGroup()->DeleteObject(again);
}

TEST(ColourDbBook, AnOrdinaryWriteKeepsTheBooksTitle)
{
    DbTree t;
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("B", nullptr, 1, 1, 2, 0), 0);
        ASSERT_EQ(add(db, t.lib, "B", 0, 0, 0, "A"), 0);
        // The title comes in through this call and is stored with the book "Titled"; the writes
        // below don't mention it.
        ASSERT_EQ(db.FlushBookAs("B", "Titled", "Spring swatches", nullptr), 0);
    }
    {
        TIdb db(t.lib.get());
        // The TIdb is new, so the title has to be loaded with the book and then survive both the
        // change and the ordinary write.
        ASSERT_EQ(add(db, t.lib, "Titled", 0, 0, 1, "C"), 0);
        ASSERT_EQ(db.FlushBook("Titled", nullptr), 0);
        db.FlushAll();
    }
    const std::string text = t.read("w/idb/cb_Titled_pos.res");
    EXPECT_NE(text.find("gui_name=Spring swatches\n"), std::string::npos) << text;
    TIdb db(t.lib.get());
    TDbBook *b = book(db, "Titled");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->GetGUIName(), "Spring swatches");
    EXPECT_EQ(b->GetNrOfColours(), 2);
    // A title given empty is cleared.
    ASSERT_EQ(db.FlushBookAs("Titled", "Plain", "", nullptr), 0);
    // An empty title leaves the gui_name item out of the file altogether instead of writing it
    // without a value.
    EXPECT_EQ(t.read("w/idb/cb_Plain_pos.res").find("gui_name="), std::string::npos);
}

TEST(ColourDbBook, ABookIsModifiedFromItsFirstChangeUntilItIsWritten)
{
    DbTree t;
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.CreateBook("B", nullptr, 1, 1, 2, 0), 0);
        ASSERT_EQ(add(db, t.lib, "B", 0, 0, 0, "A"), 0);
        EXPECT_TRUE(db.BookIsModified("B"));
        ASSERT_EQ(db.FlushBook("B", nullptr), 0);
        // A successful write clears the mark while the book stays in the same TIdb.
        EXPECT_FALSE(db.BookIsModified("B"));
    }
    TIdb db(t.lib.get());
    // A stored book is loaded to answer; unchanged, it is not modified.
    EXPECT_EQ(db.FindLoadedBook("B"), nullptr);
    // The order matters: FindLoadedBook only looks at what is in memory and gives null before this
    // call, and a book after it.
    EXPECT_FALSE(db.BookIsModified("B"));
    EXPECT_NE(db.FindLoadedBook("B"), nullptr);
    ASSERT_EQ(add(db, t.lib, "B", 0, 0, 1, "C"), 0);
    EXPECT_TRUE(db.BookIsModified("B"));
    // A change made through this TIdb and not yet written is not a change on disk; the two
    // questions are answered separately.
    EXPECT_FALSE(db.BookChangedOnDisk("B"));
    ASSERT_EQ(db.FlushBook("B", nullptr), 0);
    EXPECT_FALSE(db.BookIsModified("B"));
}
