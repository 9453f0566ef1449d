/*
 * Checks the calls of reuse/fdb.h: composing file specs from a path and a default, typed and
 * line-wise reading and writing, opening and looking up files, folder listings, tree search and
 * number parsing. Tests that need files make them in a TempDir of their own. The status and the
 * last error are read by calls that take no handle, so they are checked right after the call that
 * should have set them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "reuse/fdb.h"
#include "test_util.h"

using reuse_test::TempDir;

namespace {

// Parts missing from path are taken from def, then keys selects which parts are written. Null or
// empty keys give the whole merged spec: "x" with "/data/cmn/default.res" takes its folder and
// type from the default and becomes "/data/cmn/x.res". Key words match in either case, by their
// first three letters or in full.
TEST(FdbSpec, MergeAndParseTable) {
  struct Case {
    const char* path;
    const char* def;
    const char* keys;
    const char* want;
  } cases[] = {
      {"x", "/data/cmn/default.res", "", "/data/cmn/x.res"},
      {"x.txt", "/data/cmn/default.res", nullptr, "/data/cmn/x.txt"},
      {"/other/x", "/data/cmn/.res", "", "/other/x.res"},
      {"/data/cmn/colours.res", nullptr, "NAM", "colours"},
      {"/data/cmn/colours.res", nullptr, "nam,type", "colours.res"},
      {"/data/cmn/colours.res", nullptr, "DIRECTORY", "/data/cmn/"},
      {"C:\\qx\\cmn\\book.res", nullptr, "dev", "C:"},
      {"C:\\qx\\cmn\\book.res", nullptr, "dir;nam", "\\qx\\cmn\\book"},
      {"\\\\server\\share\\a.b.c", nullptr, "DEVICE", "\\\\server\\"},
      {"\\\\server\\share\\a.b.c", nullptr, "TYP", ".c"},
      {"lib", nullptr, "typ", ""},
      {"lib", "x.dll", "nam,typ", "lib.dll"},
      {"lib.so", "x.dll", "nam,typ", "lib.so"},
      {"c:\\Dir\\Name.TXT", nullptr, "canonical", "C:\\dir\\name.txt"},
  };
  for (const auto& c : cases) {
    char out[FDB_SPEC_MAX];
    int n = PFS_fparse(out, c.path, c.def, c.keys);
    EXPECT_STREQ(out, c.want) << c.path << " | " << (c.keys ? c.keys : "(null)");
    // The merge answers the length of the text it wrote, without the terminator.
    EXPECT_EQ(n, static_cast<int>(std::string(c.want).size()));
  }
  char out[FDB_SPEC_MAX];
  // Words of the list that name no part are passed over: none at all gives the whole file name.
  EXPECT_EQ(fdb_merge_spec(out, "a.b", nullptr, "bogus"), 3);
  EXPECT_STREQ(out, "a.b");
  // A slash separates key words as well as a comma or semicolon does. The unknown word is dropped
  // and "nam" still selects the name, so one character is written.
  EXPECT_EQ(PFS_fparse(out, "/x/a.b", nullptr, "bogus/nam"), 1);
  EXPECT_STREQ(out, "a");
  // A name with a wildcard has no canonical form: the answer is 0 and the output is emptied rather
  // than left with the previous "a".
  EXPECT_EQ(fdb_merge_spec(out, "a*.b", nullptr, "CAN"), 0);
  EXPECT_STREQ(out, "");
  // An overlong spec is refused with 0 instead of being cut to the buffer.
  EXPECT_EQ(fdb_merge_spec(out, std::string(5000, 'a').c_str(), nullptr, nullptr), 0);
  // The answer is a bit mask of the parts present. This spec has four of them, 30 in sum; the bare
  // name below sets 8 alone.
  EXPECT_EQ(fdb_spec_parts("C:\\dir\\name.txt"), 2 | 4 | 8 | 16);
  EXPECT_EQ(fdb_spec_parts("name"), 8);
}

// The kernel libraries' names of the merge: parts in the order node, device, folder, name, type
// whatever the order of the list; "CAN" and its longer forms give the whole canonical name.
TEST(FdbSpec, KernelNamesOfTheMerge) {
  using Merge = int (*)(char*, const char*, const char*, const char*);
  // Both names have the same signature and must pass the same checks, so one loop serves them.
  for (Merge merge : {path_get_part, fspec_compose}) {
    char out[FDB_SPEC_MAX];
    // The type is counted with its dot: ".res" is 4 characters.
    EXPECT_EQ(merge(out, "/data/cmn/colours.res", nullptr, "TYP"), 4);
    EXPECT_STREQ(out, ".res");
    EXPECT_EQ(merge(out, "/data/cmn/colours.res", nullptr, "NAME"), 7);
    EXPECT_STREQ(out, "colours");
    // The folder and type come from the default, the name from the path.
    merge(out, "colours", "/data/cmn/x.res", "TYP,NAM,DIR");
    EXPECT_STREQ(out, "/data/cmn/colours.res");
    for (const char* can : {"CAN", "canon", "CANONICAL"}) {
      // Device, folder and type come from the default. The canonical form then raises the device
      // letter and lowers the rest, so "Book" ends as "book" and "c:" as "C:".
      merge(out, "Book", "c:\\QX\\Cmn\\x.RES", can);
      EXPECT_STREQ(out, "C:\\qx\\cmn\\book.res") << can;
    }
    // Shorter than three letters: no part named, so the whole file name.
    EXPECT_EQ(merge(out, "a.b", nullptr, "CA"), 3);
    EXPECT_STREQ(out, "a.b");
  }
}

// Writes values of several widths one after another, then reads them back in the same order. The
// file holds no separators between the values, so a read of another width would shift everything
// after it.
TEST(Fdb, WriteReadTypedValuesAndLines) {
  TempDir tmp;
  std::string path = tmp.file("data.bin");
  FDB_FILE* w = fdb_open_write("STREAM_TYPE", path.c_str(), nullptr, nullptr);
  // An assertion that stops the test, because the handle is used from here on.
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(fdb_put_u16(w, 0xBEEF), 0);
  EXPECT_EQ(fdb_put_long(w, -2), 0);
  // 19 is 10 bytes for the first line with its two-byte ending and 9 for the second with its
  // single one.
  EXPECT_EQ(fdb_write(w, "line one\r\nline two\n", 19), 0);
  EXPECT_EQ(fdb_putc(w, 'z'), 0);
  // 26 in all; the long takes four bytes in the file whatever its width in memory.
  EXPECT_EQ(fdb_size(w), 2 + 4 + 19 + 1);
  EXPECT_EQ(fdb_close(w), 0);

  FDB_FILE* r = fdb_open_read("STREAM_TYPE", path.c_str(), nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  std::uint16_t u = 0;
  std::int32_t i = 0;
  ASSERT_EQ(fdb_get_u16(r, &u), 0);
  // The value written as a long is read as a 32-bit integer, sign included.
  ASSERT_EQ(fdb_get_i32(r, &i), 0);
  EXPECT_EQ(u, 0xBEEF);
  EXPECT_EQ(i, -2);
  char line[FDB_LINE_MAX + 1];
  // The answer is the length without the line ending, so both lines give 8 although their endings
  // differ in size.
  EXPECT_EQ(fdb_read_line(r, line), 8);
  EXPECT_STREQ(line, "line one");
  EXPECT_EQ(fdb_read_line(r, line), 8);
  // A last line without an ending still counts as a line; the -1 comes with the next read.
  EXPECT_EQ(fdb_read_line(r, line), 1);
  EXPECT_STREQ(line, "z");
  EXPECT_EQ(fdb_read_line(r, line), -1);
  EXPECT_TRUE(fdb_eof(r));
  // Moving the position after the end was reached makes the file readable again. Offset 2 is the
  // start of the long, just after the 16-bit value.
  EXPECT_EQ(FPUTP(r, 2), 2);
  EXPECT_EQ(FGETP(r), 2);
  // The long -2 is stored low byte first, as FE FF FF FF.
  EXPECT_EQ(fdb_getc(r), 0xFE);
  EXPECT_EQ(FPUTP(r, -1), -1);  // the end: returns the position asked for
  EXPECT_EQ(fdb_getc(r), -1);
  // Collects the reported error, so that its text can be compared below.
  reuse_test::CollectErrors errors;
  EXPECT_NE(fdb_write(r, "x", 1), 0);
  EXPECT_EQ(errors.pop(), "ERROR : 'ERROR: Trying to write in a file not opened for write access");
  fdb_close(r);
}

// The buffer has one byte more than FDB_LINE_MAX for the terminator. Of the 300 letters the first
// FDB_LINE_MAX are returned and the others are dropped up to the line feed, so the second read
// starts at "next" and not in the middle of the long line.
TEST(Fdb, LongLinesAreCutAndTheirRestSkipped) {
  TempDir tmp;
  std::string path = tmp.file("long.txt");
  reuse_test::write_file(path, std::string(300, 'a') + "\nnext\n");
  FDB_FILE* r = fdb_open_read(nullptr, path.c_str(), nullptr, nullptr);
  char line[FDB_LINE_MAX + 1];
  EXPECT_EQ(fdb_read_line(r, line), FDB_LINE_MAX);
  EXPECT_EQ(fdb_read_line(r, line), 4);
  EXPECT_STREQ(line, "next");
  fdb_close(r);
}

TEST(Fdb, LinesEndAtLineFeedCarriageReturnOrBoth) {
  TempDir tmp;
  std::string path = tmp.file("ends.txt");
  // The two carriage returns after "mac two" make an empty line between them, while the pair after
  // "dos" is one ending. The carriage return at the very end does not start a further line.
  reuse_test::write_file(path, std::string("mac one\rmac two\r\rdos\r\nunix\nlast\r"));
  FDB_FILE* r = fdb_open_read(nullptr, path.c_str(), nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  char line[FDB_LINE_MAX + 1];
  const char* const expected[] = {"mac one", "mac two", "", "dos", "unix", "last"};
  for (const char* e : expected) {
    EXPECT_EQ(fdb_read_line(r, line), static_cast<int>(std::strlen(e)));
    EXPECT_STREQ(line, e);
  }
  EXPECT_EQ(fdb_read_line(r, line), -1);
  EXPECT_TRUE(fdb_eof(r));
  fdb_close(r);
}

// Reading the last line leaves the status at 0 even though no data remains. The read after it
// finds nothing: it answers -1, empties the buffer and sets the status.
TEST(Fdb, ReadingALinePastTheEndSetsTheStatus) {
  TempDir tmp;
  std::string path = tmp.file("end.txt");
  reuse_test::write_file(path, "only\n");
  FDB_FILE* r = fdb_open_read(nullptr, path.c_str(), nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  char line[FDB_LINE_MAX + 1];
  EXPECT_EQ(fdb_read_line(r, line), 4);
  EXPECT_EQ(fdb_status(), 0);
  EXPECT_EQ(fdb_read_line(r, line), -1);
  EXPECT_STREQ(line, "");
  EXPECT_NE(fdb_status(), 0);
  EXPECT_TRUE(fdb_eof(r));
  // A rewound file reads again and clears the status.
  ASSERT_EQ(fdb_rewind(r), 0);
  EXPECT_EQ(fdb_read_line(r, line), 4);
  EXPECT_EQ(fdb_status(), 0);
  fdb_close(r);
}

TEST(Fdb, ErrorsAndInvalidHandles) {
  TempDir tmp;
  EXPECT_EQ(fdb_open_read(nullptr, tmp.file("missing").c_str(), nullptr, nullptr), nullptr);
  EXPECT_EQ(fdb_last_error(), ENOENT);
  char buf[4];
  // A null handle is tolerated: the read gives no bytes and EINVAL, and the size below is 0.
  EXPECT_EQ(fdb_read(nullptr, buf, 4), 0u);
  EXPECT_EQ(fdb_last_error(), EINVAL);
  EXPECT_EQ(fdb_size(nullptr), 0);
  // Deleting answers the error number itself, with no need to ask for the last error.
  EXPECT_EQ(fdb_delete(tmp.file("missing").c_str()), ENOENT);
  EXPECT_EQ(fdb_delete(""), EINVAL);
  // The unknown word is reported on stderr, so the capture encloses this one call. The valid words
  // around it do not silence the report.
  testing::internal::CaptureStderr();
  FDB_SETTINGS* s = fdb_settings(nullptr, "STREAM,SEQUENTIAL,bogus");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "FDBSET - Invalid keyword: bogus\n");
  EXPECT_EQ(fdb_last_error(), EINVAL);
  fdb_settings_free(s);
  EXPECT_EQ(fdb_open_read("bogus", tmp.path().c_str(), nullptr, nullptr), nullptr);
}

// A failed open answers null with the status set; a caller that then frees the answer with
// fdb_free, as for any record whose open failed, is served too.
TEST(Fdb, AFailedOpenSetsTheStatusAndItsAnswerMayBeFreed) {
  TempDir tmp;
  // The cast gives the braced list a single element type; a bare nullptr beside string literals
  // would not deduce one.
  for (const char* kind : {static_cast<const char*>(nullptr), "DEFAULT", "STREAM_TYPE"}) {
    FDB_FILE* f = fdb_open_read(kind, tmp.file("missing").c_str(), nullptr, nullptr);
    EXPECT_NE(fdb_status(), 0) << (kind ? kind : "(none)");
    EXPECT_EQ(f, nullptr);
    fdb_free(f);
  }
  // A file record of fdb_lookup that is then not opened is freed the same way.
  FDB_FILE* record = nullptr;
  // The answer 0 means the file does not exist. The record is handed to fdb_free without a look at
  // what the lookup left in it.
  EXPECT_EQ(fdb_lookup(&record, tmp.file("missing").c_str(), nullptr), 0);
  fdb_free(record);
}

TEST(Fdb, DefaultsLogicalDevicesLookupAndTemporaries) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.file("cmn"));
  reuse_test::write_file(tmp.file("cmn/book.res"), "[t]\n");
  std::string def = tmp.file("cmn/default.res");
  // "book" has neither folder nor type; both come from the default spec, which itself need not
  // exist.
  FDB_FILE* r = fdb_open_read(nullptr, "book", def.c_str(), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(fdb_path(r)), tmp.file("cmn/book.res"));
  fdb_close(r);
  ::setenv("QX_DAT", tmp.path().c_str(), 1);
  FDB_FILE* rec = nullptr;
  // The device name is looked up in the environment, and the backslash is turned into a slash.
  ASSERT_EQ(fdb_lookup(&rec, "QX_DAT:cmn\\book.res", nullptr), 1);
  EXPECT_EQ(std::string(fdb_path(rec)), tmp.file("cmn/book.res"));
  // Opening a looked-up record answers the same pointer, so a single close ends its use.
  ASSERT_EQ(fdb_open_read_record(rec), rec);
  EXPECT_EQ(fdb_getc(rec), '[');
  fdb_close(rec);
  // A failed lookup overwrites the pointer with null, so the record closed above is no longer
  // reachable through it.
  EXPECT_EQ(fdb_lookup(&rec, "QX_DAT:cmn/none.res", nullptr), 0);
  EXPECT_EQ(rec, nullptr);
  ::unsetenv("QX_DAT");

  std::string t = tmp.file("scratch.tmp");
  // The temporary file is visible under its name while open and is gone once closed.
  FDB_FILE* w = fdb_open_write_temporary(nullptr, t.c_str(), nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(std::filesystem::exists(t));
  ASSERT_EQ(fdb_write(w, "spill", 5), 0);
  ASSERT_EQ(FPUTP(w, 0), 0);  // a temporary file reads back what was written
  char back[8] = {};
  // Eight bytes are asked for and five exist; the answer is the number read. The zeroed buffer
  // terminates the text.
  EXPECT_EQ(fdb_read(w, back, sizeof back), 5u);
  EXPECT_STREQ(back, "spill");
  fdb_close(w);
  EXPECT_FALSE(std::filesystem::exists(t));

  // Append keeps the contents and writes after them. The update below starts at the first byte and
  // replaces just that one, '[' by '{'.
  FDB_FILE* a = fdb_open_append(nullptr, tmp.file("cmn/book.res").c_str(), nullptr, 0);
  ASSERT_NE(a, nullptr);
  fdb_write(a, "x=1\n", 4);
  fdb_close(a);
  EXPECT_EQ(reuse_test::read_file(tmp.file("cmn/book.res")), "[t]\nx=1\n");
  FDB_FILE* u = fdb_open_update(nullptr, tmp.file("cmn/book.res").c_str(), nullptr, 0);
  fdb_putc(u, '{');
  fdb_close(u);
  EXPECT_EQ(reuse_test::read_file(tmp.file("cmn/book.res")), "{t]\nx=1\n");
}

TEST(FdbDir, ListingsSortedFullPathsSkippingDotNames) {
  TempDir tmp;
  // Created out of order, so that the sorted answer cannot come from the order of creation.
  for (const char* n : {"b.res", "a.res", "c.txt", ".hidden.res"}) reuse_test::write_file(tmp.file(n), "");
  std::filesystem::create_directory(tmp.file("sub.res"));
  std::vector<std::string> got;
  char path[FDB_PATH_BUFFER];
  DIRLIST* l = dirlist_new(nullptr, tmp.path().c_str(), "*.res");
  while (dirlist_next(l, path)) got.emplace_back(path);
  dirlist_free(l);
  EXPECT_EQ(got, (std::vector<std::string>{tmp.file("a.res"), tmp.file("b.res"), tmp.file("sub.res")}));

  got.clear();
  l = dirlist_new(nullptr, (tmp.path() + "/*.txt").c_str(), nullptr);  // folder and pattern in one
  while (dirlist_next(l, path)) got.emplace_back(path);
  dirlist_free(l);
  EXPECT_EQ(got, (std::vector<std::string>{tmp.file("c.txt")}));

  // A missing folder still gives a list, which is simply empty; fdb_dir_open answers null with
  // ENOENT for the same case.
  l = dirlist_new(nullptr, tmp.file("missing").c_str(), nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dirlist_next(l, path), 0);
  dirlist_free(l);

  // Unlike the listing above, this one includes names starting with '.' and marks a folder by a
  // slash at its end. The pattern is the spec and the folder its default.
  FDB_DIR* d = fdb_dir_open(nullptr, "*.res", (tmp.path() + "/").c_str());
  ASSERT_NE(d, nullptr);
  got.clear();
  while (fdb_dir_next(d, path) > 0) got.emplace_back(path);
  fdb_dir_free(d);
  EXPECT_EQ(got, (std::vector<std::string>{tmp.file(".hidden.res"), tmp.file("a.res"), tmp.file("b.res"),
                                           tmp.file("sub.res/")}));
  EXPECT_EQ(fdb_dir_open(nullptr, "*.res", (tmp.file("missing") + "/").c_str()), nullptr);
  EXPECT_EQ(fdb_last_error(), ENOENT);
}

// The answer is the index of the first tree that holds the file, or -1. The same name with
// different contents in both trees shows which one was taken.
TEST(FdbSearch, WritableTreeBeforeReadOnlyTree) {
  TempDir tmp;
  std::string w = tmp.file("w"), r = tmp.file("r");
  std::filesystem::create_directories(w + "/cmn");
  std::filesystem::create_directories(r + "/cmn");
  reuse_test::write_file(r + "/cmn/qxcms_proc.res", "read");
  reuse_test::write_file(r + "/cmn/only_read.res", "read");
  reuse_test::write_file(w + "/cmn/qxcms_proc.res", "writable");
  // The array borrows the strings' buffers, so w and r must stay unchanged while it is used.
  const char* trees[] = {w.c_str(), r.c_str()};
  char out[FDB_PATH_BUFFER];
  EXPECT_EQ(fdb_search_trees(out, trees, 2, "cmn/qxcms_proc.res"), 0);
  EXPECT_EQ(reuse_test::read_file(out), "writable");
  EXPECT_EQ(fdb_search_trees(out, trees, 2, "cmn\\only_read.res"), 1);
  EXPECT_EQ(std::string(out), r + "/cmn/only_read.res");
  EXPECT_EQ(fdb_search_trees(out, trees, 2, "cmn/none.res"), -1);
  EXPECT_EQ(fdb_last_error(), ENOENT);
}

}  // namespace

TEST(FdbParse, NumbersAnswerTheCharactersTheyConsume) {
  struct Dec {
    const char* text;
    int consumed;
    long value;
  };
  // One optional sign and the digits after it are consumed. A lone sign counts as one character
  // with the value 0, and a leading space stops the parse at once. Too large a number is held at
  // the limit of long, yet its digits are all consumed: 23 of them, or 24 characters with the
  // minus sign.
  for (const Dec& c : {Dec{"123x", 3, 123}, Dec{"-42", 3, -42}, Dec{"+7 ", 2, 7}, Dec{"-", 1, 0}, Dec{"+", 1, 0},
                       Dec{"x1", 0, 0}, Dec{" 5", 0, 0}, Dec{"", 0, 0}, Dec{"99999999999999999999999", 23, LONG_MAX},
                       Dec{"-99999999999999999999999", 24, LONG_MIN}}) {
    // Starts at -1 to show that 0 is stored even when nothing was consumed.
    long v = -1;
    EXPECT_EQ(fdb_parse_decimal(c.text, &v), c.consumed) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  struct Hex {
    const char* text;
    int consumed;
    unsigned long value;
  };
  // No sign or "0x" prefix is understood: "0x10" stops after its first 0. Nine digits are all
  // consumed but the low 32 bits are kept, so 123456789 gives 0x23456789.
  for (const Hex& c : {Hex{"ff", 2, 0xff}, Hex{"DeadBeef!", 8, 0xdeadbeef}, Hex{"123456789", 9, 0x23456789},
                       Hex{"0x10", 1, 0}, Hex{"-1", 0, 0}, Hex{"g", 0, 0}}) {
    unsigned long v = 7;
    EXPECT_EQ(fdb_parse_hex(c.text, &v), c.consumed) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  EXPECT_EQ(fdb_parse_decimal(nullptr, nullptr), 0);
  EXPECT_EQ(fdb_parse_hex(nullptr, nullptr), 0);
}
