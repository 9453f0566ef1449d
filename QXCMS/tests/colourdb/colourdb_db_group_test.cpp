// Database groups: names without letter case, abbreviations, the scratch group, the lock file,
// the reload that keeps handles, write protection, and refused names and files that leave the
// disk as it was.
#include "colourdb_test_util.h"

#include "db_group.h"
#include "tidb.h"

#include <reuse/reuse_list.h>
#include <reuse/reuse_text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using cdbtest::DbTree;
using cdbtest::lab_ink;

namespace {

// A stored ink group "Inks" with Cyan (abbreviation "C") and Red.
struct StoredGroup : DbTree {
    StoredGroup()
    {
        TIdb db(lib.get());
        EXPECT_EQ(db.db_create_group("Inks"), 0);
        TInk cyan = lab_ink(lib, 55, -37, -50), red = lab_ink(lib, 48, 68, 48);
        cyan.SetAbbreviation("C");
        EXPECT_EQ(db.db_add_object("Inks", "Cyan", &cyan, false), 0);
        EXPECT_EQ(db.db_add_object("Inks", "Red", &red, false), 0);
        EXPECT_EQ(db.FlushGroup("Inks"), 0);
    }
};

TIdbGroup *load(TIdb &db, const char *name)
{
    TDbGroup *g = nullptr;
    return db.db_get_group(name, &g, false) == 0 ? dynamic_cast<TIdbGroup *>(g) : nullptr;
}

} // namespace

TEST(ColourDbGroup, NamesDifferingOnlyInCaseAreTheSameObject)
{
    StoredGroup t;
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    TInk other = lab_ink(t.lib, 10, 0, 0);
    EXPECT_EQ(db.db_add_object("Inks", "CYAN", &other, false), -1);
    EXPECT_TRUE(errors.saw("Error in AddObject : object CYAN is already a member of group Inks "));
    EXPECT_EQ(db.db_add_object("Inks", "CYAN", &other, true), 0);
    EXPECT_EQ(db.GetNrOfObjectsInGroup("inks"), 2);
}

TEST(ColourDbGroup, AbbreviationsFindObjectsAndBlockRenames)
{
    StoredGroup t;
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    TIdbGroup *g = load(db, "Inks");
    ASSERT_NE(g, nullptr);
    TObj *o = nullptr;
    ASSERT_EQ(g->GetObject("c", &o), 0);
    EXPECT_STREQ(static_cast<TInk *>(o)->GetName(), "Cyan");
    EXPECT_EQ(db.ChangeObjectName("Inks", "Red", "C"), -1);
    EXPECT_TRUE(errors.saw("ChangeObjectName : An object with the name C exists already"));
    EXPECT_EQ(db.ChangeObjectName("Inks", "Red", "Warm Red"), 0);
    EXPECT_EQ(g->GetObject("Red", &o), -1);
    ASSERT_EQ(g->GetObject("warm red", &o), 0);
    EXPECT_STREQ(static_cast<TInk *>(o)->GetName(), "Warm Red");
}

TEST(ColourDbGroup, TheScratchGroupEditsWithoutALock)
{
    DbTree t;
    TIdb db(t.lib.get());
    ASSERT_TRUE(db.IsBook("nonsaveable"));
    TDbGroup *g = db.FindLoadedGroup("nonsaveable");
    ASSERT_NE(g, nullptr);
    TInk ink = lab_ink(t.lib, 50, 0, 0);
    EXPECT_EQ(g->AddObject("Temp", &ink, false), 0);
    EXPECT_FALSE(g->HoldsLock());
    EXPECT_EQ(g->RemoveObject("temp"), 0);
    EXPECT_TRUE(t.snapshot().empty());
}

TEST(ColourDbGroup, TheLockFileKeepsASecondEditorOut)
{
    StoredGroup t;
    qxtest::ErrorCapture errors;
    TIdb first(t.lib.get()), second(t.lib.get());
    TInk ink = lab_ink(t.lib, 70, 0, 80);
    ASSERT_EQ(first.db_add_object("Inks", "Yellow", &ink, false), 0);
    EXPECT_TRUE(t.exists("w/idb/idb_Inks.lock"));
    TDbGroup *g2 = load(second, "Inks");
    ASSERT_NE(g2, nullptr);
    EXPECT_TRUE(g2->IsLockedByOther());
    EXPECT_EQ(g2->SetLock(), -1);
    EXPECT_TRUE(errors.saw("SetLock : a lock with the name Inks exists already"));
    EXPECT_EQ(second.db_add_object("Inks", "Green", &ink, false), -1);
    EXPECT_TRUE(errors.saw("db_add_object : Can not reload group Inks for edit"));
    // Written: the lock goes, the other editor may take it and sees the new ink.
    ASSERT_EQ(first.FlushGroup("Inks"), 0);
    EXPECT_FALSE(t.exists("w/idb/idb_Inks.lock"));
    EXPECT_EQ(second.db_add_object("Inks", "Green", &ink, false), 0);
    TObj *o = nullptr;
    EXPECT_EQ(g2->GetObject("Yellow", &o), 0);
}

TEST(ColourDbGroup, ALockFileLeftByACrashedEditorIsTakenOver)
{
    StoredGroup t;
    // A lock file that no live editor holds (its editor ended without removing it).
    t.write("w/idb/idb_Inks.lock", "");
    TIdb db(t.lib.get());
    TDbGroup *g = load(db, "Inks");
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->IsLockedByOther());
    // Freshly made, it still counts: its editor may not have locked it yet.
    qxtest::ErrorCapture errors;
    TInk ink = lab_ink(t.lib, 70, 0, 80);
    EXPECT_EQ(db.db_add_object("Inks", "Yellow", &ink, false), -1);
    std::filesystem::last_write_time(t.path("w/idb/idb_Inks.lock"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    EXPECT_EQ(db.db_add_object("Inks", "Yellow", &ink, false), 0);
    EXPECT_TRUE(g->HoldsLock());
    ASSERT_EQ(db.FlushGroup("Inks"), 0);
    EXPECT_FALSE(t.exists("w/idb/idb_Inks.lock"));
}

TEST(ColourDbGroup, AReloadKeepsHandlesOfObjectsStillOnDisk)
{
    StoredGroup t;
    TIdb db(t.lib.get()), editor(t.lib.get());
    TIdbGroup *g = load(db, "Inks");
    ASSERT_NE(g, nullptr);
    TObj *cyan = nullptr, *red = nullptr;
    ASSERT_EQ(g->GetObject("Cyan", &cyan), 0);
    ASSERT_EQ(g->GetObject("Red", &red), 0);
    // Another editor changes Cyan and removes Red on disk.
    TInk darker = lab_ink(t.lib, 40, -30, -45);
    ASSERT_EQ(editor.db_replace_object("Inks", "Cyan", &darker, "Cyan"), 0);
    ASSERT_EQ(editor.RemoveObject("Inks", "Red"), 0);
    ASSERT_EQ(editor.FlushGroup("Inks"), 0);
    ASSERT_EQ(g->ReloadForEdit(), 0);
    TObj *after = nullptr;
    ASSERT_EQ(g->GetObject("Cyan", &after), 0);
    EXPECT_EQ(after, cyan); // the same handle, new contents
    TInkColor c;
    ASSERT_EQ(static_cast<TInk *>(after)->GetColourOnWhite(&c), 0);
    EXPECT_EQ(c.values[0], 40);
    EXPECT_EQ(g->GetObject("Red", &after), -1);
    EXPECT_TRUE(g->HoldsLock());
}

TEST(ColourDbGroup, IterationRepeatsTheCurrentObjectInModeTwo)
{
    StoredGroup t;
    TIdb db(t.lib.get());
    TIdbGroup *g = load(db, "Inks");
    ASSERT_NE(g, nullptr);
    int32_t mode = 0;
    TObj *a = g->NextObject(&mode);
    EXPECT_EQ(mode, 1);
    TObj *b = g->NextObject(&mode);
    mode = 2;
    EXPECT_EQ(g->NextObject(&mode), b);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(g->NextObject(&mode), nullptr);
    EXPECT_NE(a, b);
    mode = 0;
    TObj *ref = g->ListObject(&mode);
    ASSERT_NE(ref, nullptr);
    EXPECT_NE(ref, a); // a new handle owned by the caller
    EXPECT_STREQ(static_cast<TInk *>(ref)->GetName(), "Cyan");
    g->DeleteObject(ref);
}

TEST(ColourDbGroup, NamesThatCannotBeStoredAreRefusedAndNothingChanges)
{
    StoredGroup t;
    const auto before = t.snapshot();
    qxtest::ErrorCapture errors;
    TIdb db(t.lib.get());
    TInk ink = lab_ink(t.lib, 50, 0, 0);
    const std::string long_name(256, 'x');
    struct Case {
        const char *what;
        std::string name;
    };
    const Case cases[] = {{"line feed", "Bad\nName"},
                          {"carriage return", "Bad\rName"},
                          {"tab", "Bad\tName"},
                          {"over the limit", long_name}};
    for (const Case &c : cases) {
        EXPECT_EQ(db.db_add_object("Inks", c.name.c_str(), &ink, false), -1) << c.what;
        EXPECT_TRUE(errors.saw("AddObject :Unable to insert ")) << c.what;
        EXPECT_EQ(db.ChangeObjectName("Inks", "Red", c.name.c_str()), -1) << c.what;
        EXPECT_EQ(db.db_create_group(c.name.c_str()), -1) << c.what;
    }
    const std::string fits(255, 'y');
    EXPECT_EQ(db.db_add_object("Inks", fits.c_str(), &ink, false), 0);
    EXPECT_EQ(db.GetNrOfObjectsInGroup("Inks"), 3);
    db.db_close_group("Inks");
    EXPECT_EQ(t.snapshot(), before);
}

TEST(ColourDbGroup, AWriteProtectedGroupStaysAsItIs)
{
    StoredGroup t;
    qxtest::ErrorCapture errors;
    {
        TIdb db(t.lib.get());
        ASSERT_EQ(db.db_set_writeprotected("Inks", true), 0);
        EXPECT_TRUE(db.db_is_writeprotected("Inks"));
        EXPECT_FALSE(db.db_is_qxwriteprotected("Inks"));
    }
    const auto before = t.snapshot();
    TIdb db(t.lib.get());
    EXPECT_TRUE(db.db_is_writeprotected("inks"));
    TInk ink = lab_ink(t.lib, 50, 0, 0);
    EXPECT_EQ(db.db_add_object("Inks", "New", &ink, false), -1);
    EXPECT_TRUE(errors.saw("AddObject : Can not add object to group Inks  that is write protected"));
    EXPECT_EQ(db.RemoveObject("Inks", "Red"), -1);
    EXPECT_TRUE(errors.saw("TDbGroup::RemoveObject : Can not remove object from group Inks  that is write protected"));
    EXPECT_EQ(db.ChangeObjectName("Inks", "Red", "Rouge"), -1);
    db.FlushAll();
    db.db_close_group("Inks");
    EXPECT_EQ(t.snapshot(), before);
}

// A group that is not loaded gets its flag changed on its file alone when the file is one the
// database writes: the file is then the one the loaded group would write, and the group is not
// read for it. A file of another form is read and written whole, as before.
TEST(ColourDbGroup, TheFlagOfAGroupNotLoadedChangesOnItsFileAsTheLoadedGroupWouldWriteIt)
{
    struct Case {
        const char *what;
        std::string (*edit)(std::string);
        bool flag_only;
    };
    const Case cases[] = {
        {"the file as written", [](std::string s) { return s; }, true},
        {"a count that names one ink more",
         [](std::string s) { return s.replace(s.find("nr_of_inks=2"), 12, "nr_of_inks=3"); }, false},
        {"an internal topic first", [](std::string s) { return "[_internal_]\n" + s; }, false},
        {"a blank after the technique", [](std::string s) { return s.insert(s.find("\nnr_of_inks"), 1, ' '); }, false},
    };
    for (const Case &c : cases) {
        // The reference: the same file, its group loaded before the flag changes.
        std::string expected;
        {
            StoredGroup t;
            t.write("w/idb/idb_Inks_gen.res", c.edit(t.read("w/idb/idb_Inks_gen.res")));
            TIdb db(t.lib.get());
            ASSERT_NE(load(db, "Inks"), nullptr) << c.what;
            ASSERT_EQ(db.db_set_writeprotected("Inks", true), 0) << c.what;
            expected = t.read("w/idb/idb_Inks_gen.res");
        }
        StoredGroup t;
        const std::string before = c.edit(t.read("w/idb/idb_Inks_gen.res"));
        t.write("w/idb/idb_Inks_gen.res", before);
        TIdb db(t.lib.get());
        ASSERT_EQ(db.FindLoadedGroup("Inks"), nullptr) << c.what;
        ASSERT_EQ(db.db_set_writeprotected("inks", true), 0) << c.what;
        EXPECT_EQ(db.FindLoadedGroup("Inks") == nullptr, c.flag_only) << c.what;
        const std::string after = t.read("w/idb/idb_Inks_gen.res");
        EXPECT_EQ(after, expected) << c.what;
        if (c.flag_only) {
            std::string flipped = before;
            flipped.replace(flipped.find("\nwriteprotected=0"), 17, "\nwriteprotected=1");
            EXPECT_EQ(after, flipped) << c.what;
        }
        for (const auto &file : t.snapshot())
            EXPECT_EQ(file.first.find(".lock"), std::string::npos) << c.what << ": " << file.first;
        db.db_close_group("Inks");
        // The flag reads back, and changes back the same way.
        TIdb again(t.lib.get());
        EXPECT_TRUE(again.db_is_writeprotected("Inks")) << c.what;
        again.db_close_group("Inks");
        ASSERT_EQ(again.db_set_writeprotected("Inks", false), 0) << c.what;
        EXPECT_FALSE(again.db_is_writeprotected("Inks")) << c.what;
    }
}

TEST(ColourDbGroup, ADamagedGroupFileIsRefusedWhole)
{
    StoredGroup t;
    const std::string good = t.read("w/idb/idb_Inks_gen.res");
    struct Case {
        const char *what;
        std::string text;
    };
    std::string no_ink = good, bad_ink = good, bad_flag = good, cut = good;
    no_ink.replace(no_ink.find("ink={"), 4, "inx=");
    bad_ink.replace(bad_ink.find("white 3:lab 3"), 13, "white 3:lab 99");
    bad_flag.replace(bad_flag.find("writeprotected=0"), 16, "writeprotected=x");
    cut.resize(cut.size() - 20);
    const Case cases[] = {{"ink field missing", no_ink},
                          {"colour count over the limit", bad_ink},
                          {"unreadable flag", bad_flag},
                          {"file cut short", cut},
                          {"no General topic", "[Cyan]\nink={version 0 @ENDINKFIELD }\n"}};
    for (const Case &c : cases) {
        t.write("w/idb/idb_Inks_gen.res", c.text);
        const auto before = t.snapshot();
        qxtest::ErrorCapture errors;
        TIdb db(t.lib.get());
        TDbGroup *g = nullptr;
        EXPECT_EQ(db.db_get_group("Inks", &g, false), -1) << c.what;
        EXPECT_TRUE(errors.saw("Unable to get field ")) << c.what;
        EXPECT_TRUE(errors.saw("db_get_group : Can not load group Inks")) << c.what;
        TInk ink = lab_ink(t.lib, 50, 0, 0);
        EXPECT_EQ(db.db_add_object("Inks", "New", &ink, false), -1) << c.what;
        db.FlushAll();
        EXPECT_EQ(t.snapshot(), before) << c.what;
    }
}

TEST(ColourDbGroup, AGroupCanBeMadeInAWritableTreeWithoutItsFolder)
{
    DbTree t;
    std::filesystem::remove_all(t.path("w/idb"));
    TIdb db(t.lib.get());
    ASSERT_EQ(db.db_create_group("Fresh"), 0);
    EXPECT_TRUE(t.exists("w/idb/idb_Fresh.lock"));
    TInk ink = lab_ink(t.lib, 50, 0, 0);
    ASSERT_EQ(db.db_add_object("Fresh", "A", &ink, false), 0);
    ASSERT_EQ(db.FlushGroup("Fresh"), 0);
    EXPECT_TRUE(t.exists("w/idb/idb_Fresh_gen.res"));
}

// The name index behind groups, books and databases: equal without ASCII letter case only,
// for names of every length around its eight-byte steps, and kept right through removals
// and growth.
TEST(ColourDbNameIndex, FindsNamesWithoutAsciiCaseOnly)
{
    struct Case {
        const char *stored;
        const char *asked;
        bool found;
    };
    const Case cases[] = {
        {"Cyan", "Cyan", true},
        {"Cyan", "cYAN", true},
        {"QX 00042 Coated", "qx 00042 coated", true},
        {"QX 00042 Coated", "QX 00042 Coate", false},
        {"QX 00042 Coated", "QX 00042 CoatedX", false},
        {"Reflex Blue 2X Coated Varnish", "REFLEX BLUE 2x COATED VARNISH", true},
        {"Reflex Blue 2X Coated Varnish", "Reflex Blue 2X Coated Varnisi", false},
        {"ABCDEFGH", "abcdefgh", true},
        {"ABCDEFGHI", "abcdefghi", true},
        // Bytes next to the letters are not letters: no folding of @ [ ` { or of bytes over 127.
        {"A@", "A`", false},
        {"Z[", "z{", false},
        {"Gr\xc3\xbcn", "GR\xc3\xbcN", true},
        {"Gr\xc3\xbcn", "GR\xc3\x9cN", false},
        {"x\xe1", "X\xc1", false},
        {"", "", true},
    };
    for (const Case &c : cases) {
        TDbNameIndex index;
        int object = 0;
        index.Insert(c.stored, &object);
        std::string_view stored;
        EXPECT_EQ(index.Find(c.asked, &stored) == &object, c.found) << c.stored << " / " << c.asked;
        if (c.found) {
            ASSERT_NE(stored.data(), nullptr);
            EXPECT_EQ(stored, c.stored); // the stored spelling is kept
        }
        EXPECT_EQ(TDbNameIndex::Equal(c.stored, c.asked), c.found) << c.stored << " / " << c.asked;
    }
}

// The table's order of two names, eight bytes at a time, is the byte compare's without letter
// case for every pair of a table of names: equal but for case, bytes next to the letters and
// over 127, prefixes, names differing at each place around the eight-byte steps, the longest.
TEST(ColourDbNameOrder, IsTheOrderOfTheCaseInsensitiveByteCompare)
{
    std::vector<std::string> names = {"",         "A",           "a",           "B",     "@",     "[",     "`",
                                      "{",        "_",           "Z",           "z",     "\x7f",  "\x80",  "\xc1",
                                      "\xe1",     "\xff",        "Cyan",        "CYAN",  "cyan",  "Cyan ", "Cya",
                                      "Cyan\x01", "Gr\xc3\xbcn", "GR\xc3\x9cN", "x\xe1", "X\xc1", "Zz",    "ZZ"};
    const std::string base = "Library 0 1000 Coated Varnish";
    for (size_t at = 0; at < base.size(); ++at) {
        names.push_back(base.substr(0, at));
        for (const char c : {'a', 'A', 'z', '@', '`', '\x80', '\xfe', ' '}) {
            std::string n = base;
            n[at] = c;
            names.push_back(n);
        }
    }
    for (const char c : {'q', 'Q', 'r'}) {
        names.push_back(std::string(size_t(kDbNameMax), c));
        names.push_back(std::string(size_t(kDbNameMax) - 1, c));
        names.push_back(std::string(size_t(kDbNameMax) - 1, c) + "R");
    }
    for (const std::string &a : names)
        for (const std::string &b : names) {
            const int want = reuse_strcmp_nocase(a.c_str(), b.c_str());
            EXPECT_EQ(db_name_order(a, b), want < 0 ? -1 : want > 0 ? 1 : 0) << a << " / " << b;
        }
}

// A name is valid, eight bytes at a time, exactly when the byte loop found it valid: every
// byte 1..255 at each place of names of 1 to 17 bytes and of the longest lengths.
TEST(ColourDbNameValidity, NamesAreValidAsTheByteLoopFoundThem)
{
    const auto by_bytes = [](const char *name) {
        if (!name || !*name)
            return false;
        size_t n = 0;
        for (const char *c = name; *c; ++c, ++n)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f || n >= size_t(kDbNameMax))
                return false;
        return true;
    };
    EXPECT_FALSE(db_name_is_valid(nullptr));
    EXPECT_FALSE(db_name_is_valid(""));
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 17; ++n)
        lengths.push_back(n);
    for (const size_t n : {size_t(kDbNameMax) - 1, size_t(kDbNameMax), size_t(kDbNameMax) + 1, size_t(300)})
        lengths.push_back(n);
    for (const size_t n : lengths)
        for (size_t at = 0; at<n; at += n> 20 ? 37 : 1)
            for (int byte = 1; byte < 256; ++byte) {
                std::string name(n, 'a');
                name[at] = char(byte);
                EXPECT_EQ(db_name_is_valid(name.c_str()), by_bytes(name.c_str())) << n << " " << at << " " << byte;
            }
    for (const size_t n : lengths) {
        const std::string name(n, '\xe9');
        EXPECT_EQ(db_name_is_valid(name.c_str()), n <= size_t(kDbNameMax)) << n;
    }
}

TEST(ColourDbNameIndex, StaysRightThroughRemovalsAndGrowth)
{
    TDbNameIndex index;
    std::vector<int> objects(3000);
    auto name = [](size_t i) { return "Ink " + std::to_string(i) + (i % 2 ? " coated" : " Uncoated"); };
    for (size_t i = 0; i < objects.size(); ++i)
        index.Insert(name(i), &objects[i]);
    int other = 0;
    index.Insert("INK 7 COATED", &other); // the first entry of a name wins
    for (size_t i = 0; i < objects.size(); i += 3)
        index.Remove(name(i), &objects[i]);
    for (size_t i = 0; i < objects.size(); ++i) {
        std::string upper = name(i);
        for (char &ch : upper)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(index.Find(upper), i % 3 ? &objects[i] : nullptr) << upper;
    }
    for (size_t i = 0; i < objects.size(); i += 3)
        index.Insert(name(i), &objects[i]);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(index.Find(name(i)), &objects[i]) << name(i);
    EXPECT_EQ(index.Find("Ink 3000 Uncoated"), nullptr);
}

// Names removed and inserted again many times, in other letter cases, with the names of
// removed entries let go as they pile up (and the slots of removed names filled again):
// every answer, and every stored spelling, is that of a plain list searched from its start.
TEST(ColourDbNameIndex, AnswersAsAListThroughChurnOfRemovedNames)
{
    struct Entry {
        std::string name;
        int *object;
    };
    std::vector<Entry> reference; // in insertion order: the first entry of a name wins
    TDbNameIndex index;
    std::vector<int> objects(400);
    auto name = [](size_t i, size_t round) {
        std::string n = "Library " + std::to_string(i % 97) + (i % 2 ? " Coated " : " uncoated ") +
                        std::string(i % 23, 'x') + std::to_string(i);
        if (round % 2)
            for (char &ch : n)
                ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return n;
    };
    auto check = [&](const std::string &asked) {
        const Entry *want = nullptr;
        for (const Entry &e : reference)
            if (TDbNameIndex::Equal(e.name, asked)) {
                want = &e;
                break;
            }
        std::string_view stored;
        void *found = index.Find(asked, &stored);
        ASSERT_EQ(found, want ? want->object : nullptr) << asked;
        if (want) {
            EXPECT_EQ(stored, want->name) << asked;
        }
    };
    for (size_t i = 0; i < objects.size(); ++i) {
        index.Insert(name(i, 0), &objects[i]);
        reference.push_back({name(i, 0), &objects[i]});
    }
    int other = 0;
    index.Insert(name(5, 1), &other); // taken already: not inserted
    for (size_t round = 1; round < 40; ++round) {
        // Remove a third of the names and insert them again in the other letter case.
        for (size_t i = round % 3; i < objects.size(); i += 3) {
            const std::string old = name(i, round - 1);
            index.Remove(old, &objects[i]);
            index.Remove(old, &other); // another object: nothing is removed
            for (auto e = reference.begin(); e != reference.end(); ++e)
                if (e->object == &objects[i]) {
                    reference.erase(e);
                    break;
                }
        }
        for (size_t i = round % 3; i < objects.size(); i += 3) {
            index.InsertAbsent(name(i, round), &objects[i]);
            reference.push_back({name(i, round), &objects[i]});
        }
        for (size_t i = 0; i < objects.size(); i += 7) {
            check(name(i, 0));
            check(name(i, 1));
        }
        check("Library 1000 Coated");
        check("");
    }
    // Everything removed: nothing is found.
    for (const Entry &e : reference)
        index.Remove(e.name, e.object);
    reference.clear();
    for (size_t i = 0; i < objects.size(); i += 5)
        check(name(i, 0));
    index.Insert("Cyan", &other);
    reference.push_back({"Cyan", &other});
    check("CYAN");
    index.Clear();
    reference.clear();
    check("Cyan");
}

namespace {

// The object table of a group opened up for the test, beside the sorted key table the groups
// kept before (a key/value function object ordered by reuse_strcmp_nocase, each insertion
// placed after the equal keys already there): every answer of the one must be the other's.
struct TableGroup : TIdbGroup {
    TableGroup() : TIdbGroup("Table", nullptr) {}
    using TDbGroup::Find;
    using TDbGroup::Insert;
    using TDbGroup::RemoveAt;
};

struct ReferenceTable {
    struct Free {
        void operator()(FUNC *f) const { func_free(f); }
    };
    static int order(const void *a, const void *b)
    {
        return reuse_strcmp_nocase(static_cast<const char *>(a), static_cast<const char *>(b));
    }
    std::unique_ptr<FUNC, Free> table{func_new(100, kDbNameMax + 1, int(sizeof(TObj *)), order)};
    static void key(const std::string &name, char (&out)[kDbNameMax + 1])
    {
        std::memset(out, 0, sizeof out);
        std::memcpy(out, name.data(), name.size());
    }
    void insert(const std::string &name, TObj *object)
    {
        char k[kDbNameMax + 1];
        key(name, k);
        ASSERT_GE(func_insert(table.get(), k, &object), 0);
    }
    int32_t find(const std::string &name)
    {
        char k[kDbNameMax + 1];
        key(name, k);
        void *v = nullptr;
        return func_search(table.get(), k, &v, order);
    }
    int32_t count() const { return func_count(table.get()); }
    std::pair<std::string, TObj *> at(int32_t i)
    {
        void *k = nullptr, *v = nullptr;
        EXPECT_EQ(func_get_point(table.get(), i, &k, &v), 0);
        TObj *o = nullptr;
        std::memcpy(&o, v, sizeof o);
        return {static_cast<const char *>(k), o};
    }
};

// The same table in both, entry by entry, and the same index for every name asked.
void expect_same(TableGroup &group, ReferenceTable &ref, const std::vector<std::string> &asked)
{
    ASSERT_EQ(group.GetNrOfObjects(), ref.count());
    for (int32_t i = 0; i < ref.count(); ++i) {
        const char *name = nullptr;
        TObj *o = group.ObjectAt(i, &name);
        const auto [ref_name, ref_object] = ref.at(i);
        ASSERT_NE(name, nullptr) << i;
        EXPECT_EQ(name, ref_name) << i;
        EXPECT_EQ(o, ref_object) << i << " " << ref_name;
    }
    EXPECT_EQ(group.ObjectAt(ref.count()), nullptr);
    EXPECT_EQ(group.ObjectAt(-1), nullptr);
    for (const std::string &n : asked)
        EXPECT_EQ(group.Find(n.c_str()), ref.find(n)) << n;
}

} // namespace

// Names arriving in any order (shuffled, differing only in letter case, with the bytes next to
// the letters and over 127, up to the longest name) are kept in the order and found at the
// indexes the sorted key table gave, through removals between the insertions.
TEST(ColourDbGroup, TheObjectTableKeepsTheOrderAndAnswersOfTheSortedKeyTable)
{
    const char *const plain[] = {"Cyan",
                                 "CYAN",
                                 "cyan",
                                 "Cyan ",
                                 "Cya",
                                 "A",
                                 "a",
                                 "_",
                                 "@",
                                 "[",
                                 "`",
                                 "{",
                                 "Z",
                                 "z",
                                 "Zz",
                                 "ZZ",
                                 "Gr\xc3\xbcn",
                                 "GR\xc3\x9cN",
                                 "x\xe1",
                                 "X\xc1",
                                 "Library 0 100",
                                 "Library 0 100 75",
                                 "LIBRARY 0 1000",
                                 "Library 0 101"};
    std::vector<std::string> names(std::begin(plain), std::end(plain));
    for (const char c : {'q', 'Q'})
        names.push_back(std::string(size_t(kDbNameMax), c));
    names.push_back(std::string(size_t(kDbNameMax) - 1, 'q'));
    for (int i = 0; i < 300; ++i)
        names.push_back("Library 0 " + std::to_string(100 + (i * 7919) % 1000) + (i % 3 ? "" : " 75"));
    std::vector<std::string> asked = names;
    for (const char *absent : {"", "Cyanx", "Library 0 99", "library 0 1099", "Q"})
        asked.push_back(absent);
    std::mt19937 random(20260115);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::shuffle(names.begin(), names.end(), random);
        TableGroup group;
        ReferenceTable ref;
        ASSERT_TRUE(ref.table);
        std::vector<std::unique_ptr<TInk>> removed;
        for (size_t i = 0; i < names.size(); ++i) {
            auto ink = std::make_unique<TInk>(static_cast<TLibrary *>(nullptr));
            ref.insert(names[i], ink.get());
            ASSERT_EQ(group.Insert(names[i].c_str(), ink.get()), 0);
            (void)ink.release(); // the group's now
            // Now and then (never in the first round) the table is read (a sorted part and new
            // names behind it), and an entry is taken out.
            if (round > 0 && random() % uint32_t(round * 3) == 0) {
                expect_same(group, ref, asked);
                const int32_t at = int32_t(random() % uint32_t(ref.count()));
                removed.emplace_back(static_cast<TInk *>(group.ObjectAt(at)));
                group.RemoveAt(at);
                func_remove(ref.table.get(), at);
            }
        }
        expect_same(group, ref, asked);
        // Removed by name, as RemoveObject does, until the table is empty.
        while (ref.count() > 0) {
            const std::string name = ref.at(int32_t(random() % uint32_t(ref.count()))).first;
            const int32_t at = group.Find(name.c_str());
            ASSERT_EQ(at, ref.find(name)) << name;
            removed.emplace_back(static_cast<TInk *>(group.ObjectAt(at)));
            group.RemoveAt(at);
            func_remove(ref.table.get(), at);
            if (ref.count() % 50 == 0)
                expect_same(group, ref, asked);
        }
        expect_same(group, ref, asked);
    }
}

// Names refused by the table leave it as it was.
TEST(ColourDbGroup, TheObjectTableRefusesNamesItCannotStore)
{
    TableGroup group;
    TInk ink(static_cast<TLibrary *>(nullptr));
    for (const std::string &bad : {std::string(), std::string(256, 'q'), std::string("line\nbreak")})
        EXPECT_EQ(group.Insert(bad.c_str(), &ink), -1) << bad.size();
    EXPECT_EQ(group.Insert(nullptr, &ink), -1);
    EXPECT_EQ(group.GetNrOfObjects(), 0);
    EXPECT_EQ(group.Find(nullptr), -1);
    EXPECT_EQ(group.Find(std::string(256, 'q').c_str()), -1);
}

// A name replaced in another letter case, removed and added again is found as it now is: the
// name index holds one entry for it at every step.
TEST(ColourDbGroup, ReplacedAndRemovedNamesAreFoundAsTheyNowAre)
{
    DbTree t;
    struct Scratch : TIdbGroup {
        Scratch() : TIdbGroup(kNonsaveable, nullptr) {}
    } group;
    qxtest::ErrorCapture errors;
    TInk first = lab_ink(t.lib, 10, 0, 0), second = lab_ink(t.lib, 20, 0, 0);
    auto found = [&](const char *name) {
        TObj *o = nullptr;
        return group.GetObject(name, &o) == 0 && o ? std::string(static_cast<TInk *>(o)->GetName()) : std::string();
    };
    ASSERT_EQ(group.AddObject("Cyan", &first, false), 0);
    EXPECT_EQ(group.AddObject("CYAN", &second, false), -1);
    EXPECT_EQ(found("cyan"), "Cyan");
    ASSERT_EQ(group.AddObject("CYAN", &second, true), 0);
    EXPECT_EQ(found("cyan"), "CYAN");
    EXPECT_EQ(group.GetNrOfObjects(), 1);
    ASSERT_EQ(group.RemoveObject("cYaN"), 0);
    EXPECT_EQ(found("Cyan"), "");
    EXPECT_EQ(group.GetNrOfObjects(), 0);
    ASSERT_EQ(group.AddObject("cyan", &first, false), 0);
    ASSERT_EQ(group.AddObject("Blue", &second, false), 0);
    EXPECT_EQ(found("CYAN"), "cyan");
    EXPECT_EQ(found("blue"), "Blue");
    const char *name = nullptr;
    ASSERT_NE(group.ObjectAt(0, &name), nullptr);
    EXPECT_STREQ(name, "Blue");
    ASSERT_NE(group.ObjectAt(1, &name), nullptr);
    EXPECT_STREQ(name, "cyan");
}
