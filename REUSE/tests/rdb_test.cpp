/*
 * Exercises a resource database, a text of [topic] headings with name=value items below them,
 * through handles, through plain-text readers and through a configuration interface without a
 * handle. The Rdb tests fill a handle from a file or from a text in memory, look up or change
 * items by topic and name, and flush before closing when the result is to be read back. Failures
 * show in the return value and mostly in rdb_last_error, which is read right after the call
 * concerned. CollectErrors picks up reported messages, and TempDir holds the files written. The
 * RdbText readers keep a position in the text, either in the caller's cursor or remembered between
 * calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reuse/rdb.h"
#include "test_util.h"

using reuse_test::CollectErrors;
using reuse_test::TempDir;

namespace {

// Writes a file with one handle and reads it with a second, so what is checked has really passed
// through the disk.
TEST(Rdb, CreateFillFlushReloadRoundTripsEveryItemKind) {
  TempDir tmp;
  std::string path = tmp.file("db.res");
  int fno = 0;
  RDB* h = rdb_create(path.c_str(), &fno);
  ASSERT_NE(h, nullptr);
  // File numbers within a handle start at 1, which leaves 0 free as the failure result of
  // rdb_add_file.
  EXPECT_EQ(fno, 1);
  ASSERT_EQ(rdb_add_topic(h, fno, "global", "file header"), 1);
  ASSERT_EQ(rdb_add_item(h, "global", "name", "Pantone #123; coated", "the book name"), 1);
  ASSERT_EQ(rdb_add_item(h, "global", "count", "0", nullptr), 1);
  ASSERT_EQ(rdb_set_int(h, "global", "count", -42), 1);
  ASSERT_EQ(rdb_add_item(h, "global", "gamma", "", nullptr), 1);
  // This is the double nearest to 2.2 written with 17 digits. The reloaded value is compared
  // exactly, so rdb_set_double must write enough digits to restore every bit.
  ASSERT_EQ(rdb_set_double(h, "global", "gamma", 2.2000000000000002), 1);
  const double lab[3] = {52.25, -0.5, 100.0};
  // Room for one field of RDB_DOUBLE_FIELD characters per value, plus the terminator.
  char text[3 * RDB_DOUBLE_FIELD + 1];
  ASSERT_EQ(rdb_format_doubles(lab, 3, text), 0);
  ASSERT_EQ(rdb_add_topic(h, fno, "Cyan", nullptr), 1);
  ASSERT_EQ(rdb_add_item(h, "Cyan", "lab", text, nullptr), 1);
  ASSERT_EQ(rdb_add_item(h, "Cyan", "empty", "", nullptr), 1);
  ASSERT_EQ(rdb_flush(h), 1);
  rdb_close(h);

  h = rdb_open(path.c_str(), &fno);
  ASSERT_NE(h, nullptr);
  // Two topics were added; the third is _internal_, which rdb_create puts in first. Indexes of a
  // caller's own topics in a created file therefore start at 1.
  ASSERT_EQ(rdb_topic_count(h, fno), 3);
  EXPECT_STREQ(rdb_topic_at(h, fno, 0), "_internal_");
  EXPECT_STREQ(rdb_topic_at(h, fno, 1), "global");
  EXPECT_STREQ(rdb_topic_at(h, fno, 2), "Cyan");
  const char* v = nullptr;
  ASSERT_EQ(rdb_get_value(h, "GLOBAL", "Name", &v), 1);  // names without case by default
  EXPECT_STREQ(v, "Pantone #123; coated");                // '#' and ';' inside values are kept
  int n = 0;
  ASSERT_NE(rdb_get_int(h, "global", "count", &n), 0);
  EXPECT_EQ(n, -42);
  double g = 0;
  ASSERT_NE(rdb_get_double(h, "global", "gamma", &g), 0);
  EXPECT_EQ(g, 2.2000000000000002);
  double back[3];
  ASSERT_EQ(rdb_parse_doubles(rdb_get_value(h, "Cyan", "lab"), 3, back), 0);
  // rdb_format_doubles keeps only about four digits, unlike rdb_set_double, so these values are
  // compared with a tolerance.
  EXPECT_NEAR(back[0], 52.25, 0.01);
  EXPECT_NEAR(back[1], -0.5, 0.001);
  EXPECT_NEAR(back[2], 100.0, 0.5);
  // An empty value reads as an empty text, while null is kept for an item that is not there.
  EXPECT_STREQ(rdb_get_value(h, "Cyan", "empty"), "");
  rdb_close(h);

  // Comments are written as whole lines before their entry.
  std::string file = reuse_test::read_file(path);
  EXPECT_NE(file.find("# file header\n[global]\n# the book name\nname=Pantone #123; coated\n"), std::string::npos)
      << file;
}

TEST(Rdb, ExistingItemIsReplacedInPlaceNewOneAppended) {
  TempDir tmp;
  int fno = 0;
  RDB* h = rdb_create(tmp.file("a.res").c_str(), &fno);
  ASSERT_NE(h, nullptr);
  rdb_add_topic(h, fno, "t", nullptr);
  rdb_add_item(h, "t", "a", "1", nullptr);
  rdb_add_item(h, "t", "b", "2", nullptr);
  rdb_add_item(h, "t", "a", "3", nullptr);
  rdb_add_item(h, "t", "c", "4", nullptr);
  std::vector<std::string> names;
  // The listing keeps its position in st; 0 starts it from the first item.
  int st = 0;
  while (const char* nm = rdb_list_items(h, "t", &st)) names.emplace_back(nm);
  // The second "a" changed the value but kept its place, so the order is still that of the first
  // additions.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // Running off the end is recorded as an error number too, and has to be read before another call
  // can set a different one.
  EXPECT_EQ(rdb_last_error(), RDB_ERR_END_OF_ITEMS);
  EXPECT_STREQ(rdb_get_value(h, "t", "a"), "3");
  rdb_close(h);
}

TEST(Rdb, TracesWhenDebugging) {
  RDB* h = rdb_new();
  // With RDB_FILE_TEXT the second argument is the content itself, not a path, so the test needs no
  // file. The result is the file number.
  ASSERT_EQ(rdb_add_file(h, "[t]\na=1\n", RDB_FILE_TEXT), 1);
  int st = 0;
  testing::internal::CaptureStderr();
  // The body is empty because only the last call matters: the one that finds no more items is the
  // one that would trace.
  while (rdb_list_items(h, "t", &st)) {
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // quiet without debugging
  EXPECT_EQ(rdb_set_debug(h, 1), 0);
  st = 0;
  testing::internal::CaptureStderr();
  while (rdb_list_items(h, "t", &st)) {
  }
  EXPECT_EQ(rdb_change_value(h, "t", "a", "2"), 1);
  // Exactly two lines: the end of the listing and the changed value. Listing the item "a" itself
  // adds nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rdb: No more items in topic (t)\nrdb: (a) changed to = 2\n");
  rdb_close(h);
}

TEST(Rdb, MissingTopicAndItemSetTheirErrorNumbers) {
  TempDir tmp;
  int fno = 0;
  RDB* h = rdb_create(tmp.file("a.res").c_str(), &fno);
  rdb_add_topic(h, fno, "t", nullptr);
  rdb_add_item(h, "t", "a", "1", nullptr);
  // Starts as a non-null pointer so that the check below can see rdb_get_value clear it on
  // failure.
  const char* v = "untouched";
  EXPECT_EQ(rdb_get_value(h, "nope", "a", &v), 0);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_TOPIC_NOT_FOUND);
  EXPECT_EQ(rdb_get_value(h, "t", "nope", &v), 0);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_ITEM_NOT_FOUND);
  int out = 99;
  EXPECT_EQ(rdb_get_int(h, "t", "nope", &out), 0);
  // A failed number lookup behaves differently from the text lookup above: the caller's variable
  // keeps its value, so a default may be stored there beforehand.
  EXPECT_EQ(out, 99);
  // Setting does not create: a missing item has to be added with rdb_add_item first.
  EXPECT_EQ(rdb_set_value(h, "t", "nope", "x"), 0);
  EXPECT_EQ(rdb_add_item(h, "missing topic", "a", "1", nullptr), 0);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_TOPIC_NOT_FOUND);
  // Two characters just hold "1" and its terminator; "long" needs five and is refused.
  char small[2];
  EXPECT_EQ(rdb_get_string(h, "t", "a", small, sizeof small), 1);
  rdb_set_value(h, "t", "a", "long");
  EXPECT_EQ(rdb_get_string(h, "t", "a", small, sizeof small), 0);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_STRING_TOO_SHORT);
  EXPECT_STREQ(rdb_error_text(RDB_ERR_ITEM_NOT_FOUND), "Item not found in database");
  EXPECT_EQ(rdb_error_text(21), nullptr);
  rdb_close(h);
}

TEST(Rdb, ReturnedTextsSurviveAdditionsElsewhere) {
  RDB* h = rdb_new();
  ASSERT_EQ(rdb_add_file(h, "[t]\na=first\n", RDB_FILE_TEXT), 1);
  const char* v = rdb_get_value(h, "t", "a");
  const char* name = rdb_topic_at(h, 1, 0);
  // 200 more topics in the file and 200 more items in "t" itself, enough to make growing
  // containers move their elements. The two pointers taken before must not depend on where those
  // elements lie.
  for (int i = 0; i < 200; ++i) {
    char n[32], item[32];
    std::snprintf(n, sizeof n, "topic%d", i);
    std::snprintf(item, sizeof item, "i%d", i);
    rdb_add_topic(h, 1, n, nullptr);
    rdb_add_item(h, "t", item, "x", nullptr);
  }
  EXPECT_STREQ(v, "first");  // still the stored text (ASan would report a dangling one)
  EXPECT_STREQ(name, "t");
  rdb_close(h);
}

TEST(Rdb, RandomlyDamagedTextsNeverCrash) {
  const std::string good = "# c\n[_internal_]\n[global]\nname=Test\n[Cyan]\nlab= 1.0 2.0 3.0\n";
  CollectErrors errors;
  // The fixed seed gives the same edits in every run, so a round that fails can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 500; ++round) {
    std::string t = good;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t pos = rng() % t.size();
      switch (rng() % 3) {
        case 0: t[pos] = static_cast<char>(rng() % 256); break;
        case 1: t.erase(pos, 1 + rng() % 5); break;
        // The literal has nine characters to pick from, with a zero byte and a blank at its end.
        // The zero byte ends the text early, because rdb_add_file gets it through c_str().
        default: t.insert(pos, 1, "[]=#;\n\r\0 "[rng() % 9]); break;
      }
      // The next edit takes rng() % t.size(), which would divide by zero on an empty text.
      if (t.empty()) t.push_back('x');
    }
    RDB* h = rdb_new();
    // Refusing and accepting are both fine, so there is no expectation here. An accepted text is
    // read through completely, to reach whatever the parser stored.
    if (rdb_add_file(h, t.c_str(), RDB_FILE_TEXT)) {
      int mode = RDB_LIST_FIRST;
      while (const char* topic = rdb_list_topics(h, 1, &mode)) {
        int st = 0;
        while (const char* item = rdb_list_items(h, topic, &st)) (void)rdb_get_value(h, topic, item);
      }
    }
    rdb_close(h);
  }
}

TEST(Rdb, BadNamesAndValuesAreRefused) {
  TempDir tmp;
  CollectErrors errors;
  int fno = 0;
  RDB* h = rdb_create(tmp.file("a.res").c_str(), &fno);
  rdb_add_topic(h, fno, "t", nullptr);
  rdb_add_topic(h, fno, "u", nullptr);
  // Each refused text would change the structure of the file once written: "]" ends a topic
  // heading early, "=" ends an item name early, and a line feed splits a value into a second line.
  EXPECT_EQ(rdb_add_topic(h, fno, "a]b", nullptr), 0);
  EXPECT_EQ(rdb_add_topic(h, fno, "", nullptr), 0);
  EXPECT_EQ(rdb_add_topic(h, fno, std::string(256, 'x').c_str(), nullptr), 0);
  EXPECT_EQ(rdb_add_item(h, "t", "a=b", "1", nullptr), 0);
  EXPECT_EQ(rdb_add_item(h, "t", "a", "two\nlines", nullptr), 0);
  // The name "u" is valid but taken. It gives the same error number as an invalid name, so a
  // caller cannot tell the two apart by number.
  EXPECT_EQ(rdb_rename_topic(h, "t", "u"), 0);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_BAD_NEW_NAME);
  EXPECT_EQ(rdb_rename_topic(h, "t", "bad]"), 0);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_BAD_NEW_NAME);
  EXPECT_EQ(rdb_rename_topic(h, "t", "v"), 1);
  EXPECT_EQ(rdb_topic_exists(h, "t"), 0);
  EXPECT_EQ(rdb_topic_exists(h, "V"), 1);
  rdb_close(h);
}

TEST(Rdb, CaseModeExactDistinguishesNames) {
  RDB* h = rdb_new();
  ASSERT_EQ(rdb_add_file(h, "[Topic]\nItem=1\n[topic]\nitem=2\n", RDB_FILE_TEXT), 1);
  // Without regard to case both topics match, and the first one in the file wins.
  EXPECT_STREQ(rdb_get_value(h, "TOPIC", "ITEM"), "1");
  EXPECT_EQ(rdb_set_case_mode(h, 1), 0);
  // In exact mode neither spelling exists, so the result is null, not the nearest match.
  EXPECT_EQ(rdb_get_value(h, "TOPIC", "ITEM"), nullptr);
  EXPECT_STREQ(rdb_get_value(h, "topic", "item"), "2");
  rdb_close(h);
}

TEST(Rdb, TopicIterationModesAndRemoval) {
  RDB* h = rdb_new();
  ASSERT_EQ(rdb_add_file(h, "[a]\n[b]\n[c]\n", RDB_FILE_TEXT), 1);
  // The mode is both input and state: it selects where the walk starts, and each call updates it
  // for the next one. It has to be set again before every new walk.
  int mode = RDB_LIST_FIRST;
  std::vector<std::string> seen;
  while (const char* t = rdb_list_topics(h, 1, &mode)) seen.emplace_back(t);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(rdb_last_error(), RDB_ERR_END_OF_TOPICS);
  mode = RDB_LIST_LAST;
  seen.clear();
  while (const char* t = rdb_list_topics(h, 1, &mode)) seen.emplace_back(t);
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "b", "a"}));
  // The lookup by index also makes "b" the current topic, which RDB_LIST_CURRENT returns below.
  // The backward walk before it had ended at "a".
  EXPECT_STREQ(rdb_topic_at(h, 1, 1), "b");
  mode = RDB_LIST_CURRENT;
  EXPECT_STREQ(rdb_list_topics(h, 1, &mode), "b");
  EXPECT_EQ(rdb_remove_topic(h, 1, "b"), 1);
  EXPECT_EQ(rdb_remove_topic(h, 1, "b"), 0);
  EXPECT_EQ(rdb_topic_count(h, 1), 2);
  // Two topics remain, so index 2 is now one past the last.
  EXPECT_EQ(rdb_topic_at(h, 1, 2), nullptr);
  // An unknown file number gives -1, since 0 would be the count of a file without topics.
  EXPECT_EQ(rdb_topic_count(h, 5), -1);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_NO_FILE_HANDLE);
  rdb_close(h);
}

TEST(Rdb, FileStackSearchesLastAddedFirst) {
  RDB* h = rdb_new(nullptr, "stack");
  ASSERT_EQ(rdb_add_file(h, "[t]\na=base\nb=base\n", RDB_FILE_TEXT), 1);
  ASSERT_EQ(rdb_add_file(h, "[t]\na=top\n", RDB_FILE_TEXT), 2);
  // Topic "t" is in both files, and the result is the number of the file added last.
  EXPECT_EQ(rdb_find_topic(h, "t"), 2);
  EXPECT_STREQ(rdb_get_value(h, "t", "a"), "top");
  // The topic in file 2 has no "b", so the search goes on to the same topic in file 1 instead of
  // stopping at the first topic that matches.
  EXPECT_STREQ(rdb_get_value(h, "t", "b"), "base");
  EXPECT_STREQ(rdb_get_value(h, nullptr, "b"), "base");  // current topic
  // The result is the number of files left. Popping the last file and popping from an empty stack
  // both give 0, so only the error number tells them apart.
  EXPECT_EQ(rdb_pop_resfile(h), 1);
  EXPECT_STREQ(rdb_get_value(h, "t", "a"), "base");
  EXPECT_EQ(rdb_pop_resfile(h), 0);
  EXPECT_EQ(rdb_pop_resfile(h), 0);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_NO_FILES);
  // Numbering starts at 1 again after the stack was emptied. An empty text counts as a valid file
  // and takes a place.
  for (int i = 1; i <= RDB_MAX_FILES; ++i) ASSERT_EQ(rdb_add_file(h, "", RDB_FILE_TEXT), i);
  CollectErrors errors;
  EXPECT_EQ(rdb_add_file(h, "", RDB_FILE_TEXT), 0);
  rdb_close(h);
}

TEST(Rdb, FlushReplacesFileAtomicallyAndLeavesNoTemporary) {
  TempDir tmp;
  std::string path = tmp.file("x.res");
  int fno = 0;
  RDB* h = rdb_create(path.c_str(), &fno);
  rdb_add_topic(h, fno, "t", nullptr);
  rdb_add_item(h, "t", "a", "1", nullptr);
  ASSERT_EQ(rdb_flush(h), 1);
  rdb_close(h);
  size_t entries = 0;
  // A temporary left behind by the flush would show up as a second entry.
  for (auto& e : std::filesystem::directory_iterator(tmp.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(reuse_test::read_file(path), "[_internal_]\n[t]\na=1\n");

  // A new file gets the usual mode of a new file (the umask applies); a rewritten file keeps the
  // permissions the old one had.
  namespace fs = std::filesystem;
  // umask can be read only by setting it, so a value is set and the old one put back at once.
  mode_t mask = ::umask(022);
  ::umask(mask);
  // With a umask of 022 this is 0644. A writer that goes through a private temporary with mode
  // 0600 must widen it to pass.
  EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all), 0666u & ~mask);
  // 0640 differs from the 0644 a new file gets under umask 022, so a flush that merely created a
  // new file would be noticed there.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  h = rdb_open(path.c_str(), &fno);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(rdb_set_value(h, "t", "a", "2"), 1);
  ASSERT_EQ(rdb_flush(h), 1);
  rdb_close(h);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(reuse_test::read_file(path), "[_internal_]\n[t]\na=2\n");
}

TEST(Rdb, FlushIntoMissingFolderFailsAndKeepsState) {
  TempDir tmp;
  std::string path = tmp.file("sub/x.res");
  CollectErrors errors;
  int fno = 0;
  // rdb_create writes at once, so a missing folder already shows here and not only at the first
  // flush.
  EXPECT_EQ(rdb_create(path.c_str(), &fno), nullptr);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_OPEN);
  EXPECT_NE(errors.pop().find("cannot write resource file"), std::string::npos);
  std::filesystem::create_directory(tmp.file("sub"));
  RDB* h = rdb_create(path.c_str(), &fno);
  ASSERT_NE(h, nullptr);
  rdb_add_topic(h, fno, "t", nullptr);
  // The handle stays open while its folder disappears, which leaves the flush nowhere to write.
  // The handle can still be closed afterwards.
  std::filesystem::remove_all(tmp.file("sub"));
  EXPECT_EQ(rdb_flush(h), 0);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_FLUSH);
  rdb_close(h);
}

TEST(Rdb, NullHandleIsReported) {
  CollectErrors errors;
  EXPECT_EQ(rdb_flush(nullptr), 0);
  EXPECT_EQ(errors.pop(), "ERROR : 'rdb: Rdb handle is not defined");
  EXPECT_EQ(rdb_close(nullptr), 0);
  EXPECT_EQ(rdb_add_item(nullptr, "t", "i", "v", nullptr), 0);
  EXPECT_EQ(rdb_last_error(), RDB_ERR_NULL_HANDLE);
}

TEST(Rdb, HandMadeFileReadsWithCommentsBlanksAndCrLf) {
  int fno = 0;
  RDB* h = rdb_open(reuse_test::fixture("rdb_handmade.res").c_str(), &fno);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(rdb_topic_count(h, fno), 3);
  EXPECT_STREQ(rdb_topic_at(h, fno, 1), "Global");
  EXPECT_STREQ(rdb_get_value(h, "global", "name"), "Test #1; kept");
  int lpi = 0;
  EXPECT_NE(rdb_get_int(h, "global", "lpi", &lpi), 0);
  EXPECT_EQ(lpi, 150);
  double cepm[3];
  EXPECT_EQ(rdb_parse_doubles(rdb_get_value(h, "cyan", "cepm"), 3, cepm), 0);
  // Compared exactly: reading the text must give the same double as the literal 0.3.
  EXPECT_EQ(cepm[2], 0.3);
  rdb_close(h);
}

TEST(Rdb, DamagedFilesAreRefusedWithReport) {
  struct Case { const char* file; const char* message; } cases[] = {
      {"rdb_unclosed_topic.res", "topic line without ']'"},
      {"rdb_item_outside_topic.res", "item outside a topic"},
      {"rdb_not_an_item.res", "neither topic nor item"},
      {"rdb_binary.res", "not a resource file"},
      {"does_not_exist.res", "cannot read resource file"},
  };
  // The cases share one error number, so only the message tells the causes apart. A new
  // CollectErrors in each round keeps the messages of one case out of the next.
  for (const auto& c : cases) {
    CollectErrors errors;
    int fno = 0;
    EXPECT_EQ(rdb_open(reuse_test::fixture(c.file).c_str(), &fno), nullptr) << c.file;
    EXPECT_EQ(rdb_last_error(), RDB_ERR_OPEN) << c.file;
    EXPECT_NE(errors.pop().find(c.message), std::string::npos) << c.file;
  }
}

TEST(Rdb, ParseAndFormatValueTexts) {
  int iv[3];
  EXPECT_EQ(rdb_parse_ints("  1 -2\t3", 3, iv), 0);
  EXPECT_EQ(iv[1], -2);
  EXPECT_EQ(rdb_parse_ints("1 x", 2, iv), -1);
  // Fewer numbers than asked for is a failure, just like a word that is no number.
  EXPECT_EQ(rdb_parse_ints("1", 2, iv), -1);
  double dv[2];
  EXPECT_EQ(rdb_parse_doubles("0.5 1e3", 2, dv), 0);
  EXPECT_EQ(dv[1], 1000.0);
  EXPECT_EQ(rdb_parse_doubles("0.5", 2, dv), -1);
  EXPECT_EQ(dv[0], 0.5);  // values read before the failure stay stored

  // The number of decimals shrinks as the value grows: three below 10, two below 100, one below
  // 1000, then none, with a blank on each side. The double for 1.0005 lies slightly below that
  // value, so a plain "%.3f" would print 1.000; the expected 1.001 rules out replacing the
  // formatter by it.
  struct Case { double v; const char* text; } cases[] = {
      {0.5, " 0.500 "},   {-1.0, " -1.000 "}, {1.0005, " 1.001 "}, {12.3456, " 12.35 "},
      {123.456, " 123.5 "}, {1234.6, " 1235 "}, {-55.55, " -55.55 "},
  };
  for (const auto& c : cases) {
    char out[RDB_DOUBLE_FIELD + 1];
    ASSERT_EQ(rdb_format_doubles(&c.v, 1, out), 0);
    EXPECT_STREQ(out, c.text) << c.v;
  }
  double huge = 1e40;
  char out[RDB_DOUBLE_FIELD + 1];
  // A value too wide for its field is refused rather than written past the buffer or cut.
  EXPECT_EQ(rdb_format_doubles(&huge, 1, out), -1);
}

TEST(RdbText, TokenItemAndFindReaders) {
  const char* text = "  [ Library one ]\nname = Alpha  \nsize=3\n[library two]\nname=Beta\n";
  const char* cur = text;
  char name[RDB_NAME_MAX + 1];
  char value[RDB_VALUE_MAX + 1];
  // Moves the cursor to the line behind the heading and gives the name without the blanks inside
  // the brackets.
  ASSERT_EQ(rdb_next_token(&cur, name), 0);
  EXPECT_STREQ(name, "Library one");
  // Looks at one line only and leaves the cursor there on a mismatch, which is why the next call
  // can still read "name". A match moves the cursor to the following line.
  EXPECT_EQ(rdb_text_get_item(&cur, "size", value), -1);  // the line at the cursor is "name"
  ASSERT_EQ(rdb_text_get_item(&cur, "name", value), 0);
  EXPECT_STREQ(value, "Alpha");
  const char* topic_start = cur;
  // Unlike rdb_text_get_item, this searches ahead and leaves the cursor where it was, so items can
  // be asked for in any order.
  ASSERT_EQ(rdb_text_find_item(&cur, "size", value), 0);
  EXPECT_EQ(cur, topic_start);
  EXPECT_EQ(rdb_text_find_item(&cur, "missing", value), -1);
  EXPECT_EQ(rdb_text_find_item(&cur, "name", value), -1);  // "name" of the next topic is not seen
  // The unread "size" line is skipped on the way to the next heading.
  ASSERT_EQ(rdb_next_token(&cur, name), 0);
  EXPECT_STREQ(name, "library two");
  ASSERT_EQ(rdb_next_token(&cur, name), -1);
  EXPECT_STREQ(name, "");
}

TEST(RdbText, ValueReaderRemembersTopicAndCutsLongValues) {
  std::string text = "[Strategy]\nclean=1\n[Other]\nclean=2\nlong=" + std::string(300, 'v') + "\n";
  // The reader remembers where it found a topic between calls. Starting without a remembered place
  // keeps an earlier test from having an influence here.
  rdb_text_reset();
  char value[RDB_VALUE_MAX + 1] = "unchanged";
  EXPECT_EQ(rdb_text_get_value(text.c_str(), "strategy", "missing", value), 0);
  // A missing item leaves the caller's buffer as it was, so a default can be put there before the
  // call.
  EXPECT_STREQ(value, "unchanged");
  EXPECT_EQ(rdb_text_get_value(text.c_str(), " STRATEGY ", "clean", value), 1);
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(rdb_parse_values(text.c_str(), "other", "clean", value), 1);
  EXPECT_STREQ(value, "2");
  EXPECT_EQ(rdb_text_get_value(text.c_str(), "other", "long", value), 1);
  // The value has 300 characters and is cut to what the buffer holds. The call still reports 1, so
  // the cut shows only in the length.
  EXPECT_EQ(std::string(value).size(), static_cast<size_t>(RDB_VALUE_MAX));
  EXPECT_EQ(rdb_text_has_topic(text.c_str(), "none"), 0);
  EXPECT_EQ(rdb_text_has_topic(text.c_str(), "Other"), 1);
  rdb_text_reset();
}

// A caller that forgets rdb_text_reset() and puts a shorter text at the same address: the
// remembered position lies past the new text's end and must not be used.
TEST(RdbText, ValueReaderNoticesAnotherTextAtTheSameAddress) {
  char buf[64];
  char value[RDB_VALUE_MAX + 1];
  rdb_text_reset();
  // Eight characters per topic, so topic b starts at offset 8 and the remembered place lies there
  // or behind.
  std::snprintf(buf, sizeof buf, "%s", "[a]\nx=0\n[b]\nx=1\n");
  ASSERT_EQ(rdb_text_get_value(buf, "b", "x", value), 1);
  EXPECT_STREQ(value, "1");
  // The new text is 8 characters long and ends where topic b used to start. Reading on from the
  // remembered place would find the old "x=1" behind the terminator.
  std::snprintf(buf, sizeof buf, "%s", "[b]\nx=2\n");  // the old bytes stay behind the terminator
  ASSERT_EQ(rdb_text_get_value(buf, "b", "x", value), 1);
  EXPECT_STREQ(value, "2");
  // Again 16 characters, so a check of the length alone is not enough: the topic itself has to be
  // found again in the present text.
  std::snprintf(buf, sizeof buf, "%s", "[c]\nx=3\n[a]\nx=4\n");  // as long, topic b gone
  EXPECT_EQ(rdb_text_has_topic(buf, "b"), 0);
  rdb_text_reset();
}

// These calls take no handle, so they share one open configuration: cfg_open comes before any
// other call and cfg_close before the next open. cfg_set works on a new file without adding topic
// or item first, where rdb_set_value would refuse.
TEST(RdbCfg, GetSetListFlush) {
  TempDir tmp;
  std::string path = tmp.file("config.res");
  ASSERT_EQ(cfg_open(path.c_str()), 1);
  EXPECT_EQ(cfg_set("user setup", "resolution", "300"), 1);
  EXPECT_EQ(cfg_set("user setup", "process", "offset"), 1);
  ASSERT_EQ(cfg_flush(), 1);
  cfg_close();
  ASSERT_EQ(cfg_open(path.c_str()), 1);
  const char* v = nullptr;
  EXPECT_EQ(cfg_get("user setup", "resolution", &v), 1);
  EXPECT_STREQ(v, "300");
  ASSERT_EQ(cfg_list_begin("user setup"), 1);
  // Items come back in the order in which they were set, and null marks the end.
  EXPECT_STREQ(cfg_list_next(), "resolution");
  EXPECT_STREQ(cfg_list_next(), "process");
  EXPECT_EQ(cfg_list_next(), nullptr);
  cfg_close();
}

}  // namespace

namespace {

// The committed file is what this code writes for the same content: reading it gives the
// content back, and writing the content gives the same bytes.
TEST(RdbGolden, ReadsAndWritesTheCommittedFile) {
  std::string golden = reuse_test::read_file(reuse_test::fixture("rdb_golden.res"));
  int fno = 0;
  RDB* g = rdb_open(reuse_test::fixture("rdb_golden.res").c_str(), &fno);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(rdb_get_value(g, "global", "name"), "Sample book");
  double lab[3];
  ASSERT_EQ(rdb_parse_doubles(rdb_get_value(g, "Cyan", "lab"), 3, lab), 0);
  EXPECT_EQ(lab[2], -50.0);
  rdb_close(g);

  reuse_test::TempDir tmp;
  std::string path = tmp.file("golden.res");
  // Built in a temporary folder, so the committed file is only read.
  RDB* h = rdb_create(path.c_str(), &fno);
  rdb_add_topic(h, fno, "global", "colour book");
  rdb_add_item(h, "global", "name", "Sample book", nullptr);
  rdb_add_item(h, "global", "count", "", nullptr);
  rdb_set_int(h, "global", "count", 2);
  rdb_add_item(h, "global", "gamma", "", nullptr);
  rdb_set_double(h, "global", "gamma", 2.2000000000000002);
  rdb_add_topic(h, fno, "Cyan", nullptr);
  const double v[3] = {55, -37, -50};
  char text[3 * RDB_DOUBLE_FIELD + 1];
  rdb_format_doubles(v, 3, text);
  rdb_add_item(h, "Cyan", "lab", text, "Lab values");
  ASSERT_EQ(rdb_flush(h), 1);
  rdb_close(h);
  // Compares every byte, so the order of topics and items, the comment lines, the line ends and
  // the digits of the numbers are all fixed. A deliberate change of the format needs a new
  // rdb_golden.res.
  EXPECT_EQ(reuse_test::read_file(path), golden);
}

}  // namespace
