/*
 * Checks the archive calls of reuse/filepacker.h by writing archives and reading them back, and by
 * opening prepared ones that are damaged or hold unusual names. Entries, strings and raw data lie
 * in one stream, so a reader has to ask for them in the order they were written. Extraction
 * answers 0 for an entry it delivers and FILEPACKER_ERR_END at the end marker. A new archive
 * replaces the file at its path when it is closed, so contents are compared after the close.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "reuse/filepacker.h"
#include "test_util.h"

using reuse_test::TempDir;

namespace {

struct Entry {
  std::string name;
  std::string data;
};

// Extracts until the first answer other than 0 and hands that answer out through last, so that a
// caller can tell the end marker from damage. The bytes are copied with their length before the
// next extraction, which keeps zero bytes inside an entry.
std::vector<Entry> read_all(FilePacker* a, int* last = nullptr) {
  std::vector<Entry> out;
  char* data = nullptr;
  size_t len = 0;
  char name[FILEPACKER_TEXT_SIZE];
  int r;
  while ((r = FilePacker_Extract(a, &data, &len, name)) == 0) out.push_back({name, std::string(data, len)});
  if (last) *last = r;
  return out;
}

TEST(FilePacker, RoundTripOfEntriesStringsAndRawData) {
  TempDir tmp;
  std::string path = tmp.file("book.fpk");
  std::string src = tmp.file("source.bin");
  // The length is given because the text holds zero bytes; without it the string would be empty.
  // The 9 bytes are five special ones and "tail".
  std::string binary("\0\1\2\xff\0tail", 9);
  reuse_test::write_file(src, binary);

  FilePacker* a = FilePacker_New();
  ASSERT_EQ(FilePacker_Open(a, path.c_str(), FILEPACKER_CREATE, "Ink book v1"), 0);
  EXPECT_EQ(FilePacker_AddBuffer(a, "abc", 3, "dir\\text.txt"), 0);  // stored as dir/text.txt
  EXPECT_EQ(FilePacker_AddBuffer(a, "other", 5, "dir/text.txt"), 0);  // duplicate: not written
  // An entry without data is legal, and a null pointer is accepted with the length 0.
  EXPECT_EQ(FilePacker_AddData(a, nullptr, 0, "empty"), 0);
  EXPECT_EQ(FilePacker_Add(a, src.c_str(), "bin/source.bin"), 0);
  EXPECT_EQ(FilePacker_Add(a, tmp.file("missing").c_str(), "missing"), FILEPACKER_ERR_OPEN);
  // The name is reserved for the marker that ends the archive.
  EXPECT_EQ(FilePacker_AddBuffer(a, "x", 1, "@END"), FILEPACKER_ERR_BAD_NAME);
  // Names extraction would refuse are not written: the archive always reads back whole.
  EXPECT_EQ(FilePacker_Add(a, src.c_str(), nullptr), FILEPACKER_ERR_BAD_NAME);  // absolute path
  for (const char* bad : {"../up.txt", "a\\..\\b", "C:x", "\\\\srv\\x", ""})
    EXPECT_EQ(FilePacker_AddBuffer(a, "x", 1, bad), FILEPACKER_ERR_BAD_NAME) << bad;
  ASSERT_EQ(FilePacker_Close(a), 0);  // earlier non-write errors do not discard the archive
  // An object from FilePacker_New outlives the close and is deleted separately.
  FilePacker_Delete(a);

  FilePacker* r = FilePacker_Open(path.c_str(), FILEPACKER_READ, nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(FilePacker_GetError(r), 0);
  char desc[FILEPACKER_TEXT_SIZE];
  FilePacker_GetDescription(r, desc);
  EXPECT_STREQ(desc, "Ink book v1");
  int last = 0;
  auto entries = read_all(r, &last);
  EXPECT_EQ(last, FILEPACKER_ERR_END);
  // Three entries remain: the duplicate left the first contents in place, and the refused calls
  // wrote nothing.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "dir/text.txt");
  EXPECT_EQ(entries[0].data, "abc");
  EXPECT_EQ(entries[1].name, "empty");
  EXPECT_EQ(entries[1].data, "");
  EXPECT_EQ(entries[2].name, "bin/source.bin");
  EXPECT_EQ(entries[2].data, binary);
  // An archive opened for reading takes no entries. The error stays in the object, where the next
  // call fetches it with its text.
  EXPECT_EQ(FilePacker_AddBuffer(r, "x", 1, "y"), FILEPACKER_ERR_MODE);
  char text[FILEPACKER_TEXT_SIZE];
  EXPECT_EQ(FilePacker_GetError(r, text), FILEPACKER_ERR_MODE);
  EXPECT_STREQ(text, "FilePacker error 1: Invalid mode supplied");
  FilePacker_Close(r);  // frees the object made by the three-argument open
}

TEST(FilePacker, StringsAndDataBetweenEntries) {
  TempDir tmp;
  std::string path = tmp.file("strategy.fpk");
  FilePacker* a = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, "strategy");
  // Strings and raw bytes can stand before the first entry. The reader below repeats the same
  // sequence of calls, with the same count of 4 for the raw data.
  ASSERT_EQ(FilePacker_WriteString(a, "header text"), 0);
  ASSERT_EQ(FilePacker_WriteData(a, "\x01\x02\x03\x04", 4), 0);
  ASSERT_EQ(FilePacker_WriteString(a, "body...<END>"), 0);
  ASSERT_EQ(FilePacker_AddBuffer(a, "payload", 7, "p"), 0);
  ASSERT_EQ(FilePacker_Close(a), 0);

  FilePacker* r = FilePacker_Open(path.c_str(), FILEPACKER_READ, nullptr);
  char buf[64];
  ASSERT_EQ(FilePacker_ReadString(r, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "header text");
  unsigned char raw[4];
  ASSERT_EQ(FilePacker_ReadData(r, raw, 4), 0);
  EXPECT_EQ(raw[3], 4);
  // Reads up to and including the marker text, which stays in the buffer.
  ASSERT_EQ(FilePacker_ReadUntil(r, buf, sizeof buf, "<END>"), 0);
  EXPECT_EQ(std::string(buf), "body...<END>");  // the marker's NUL is read and kept as terminator
  auto entries = read_all(r);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data, "payload");
  // The end marker was consumed by read_all, so nothing is left to read.
  EXPECT_EQ(FilePacker_ReadData(r, raw, 1), FILEPACKER_ERR_NOT_ARCHIVE);  // after the end marker
  EXPECT_EQ(FilePacker_ReadString(r, buf, sizeof buf), FILEPACKER_ERR_NOT_ARCHIVE);
  FilePacker_Close(r);
}

// A field marker written as a string ends a series of entries (it begins with "@END"); the
// strings and entries after it still read in order.
TEST(FilePacker, MarkerStringEndsASeriesOfEntries) {
  TempDir tmp;
  std::string path = tmp.file("fields.fpk");
  FilePacker* a = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, "fields");
  ASSERT_EQ(FilePacker_WriteString(a, "inkBook"), 0);
  ASSERT_EQ(FilePacker_AddBuffer(a, "1", 1, "cb_x_pos.res"), 0);
  ASSERT_EQ(FilePacker_AddBuffer(a, "2", 1, "idb_x_col.res"), 0);
  ASSERT_EQ(FilePacker_WriteString(a, "@ENDCOLORSTRATEGYFIELD"), 0);
  ASSERT_EQ(FilePacker_WriteString(a, "curve"), 0);
  ASSERT_EQ(FilePacker_AddBuffer(a, "3", 1, "c.dgc"), 0);
  ASSERT_EQ(FilePacker_Close(a), 0);

  FilePacker* r = FilePacker_Open(path.c_str(), FILEPACKER_READ, nullptr);
  char buf[64];
  ASSERT_EQ(FilePacker_ReadString(r, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "inkBook");
  int last = 0;
  // Stops at the marker string, having collected the two entries before it.
  std::vector<Entry> book = read_all(r, &last);
  EXPECT_EQ(last, FILEPACKER_ERR_END);
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[1].name, "idb_x_col.res");
  // The marker string was consumed with the first series, so the next string is "curve" and not
  // the marker.
  ASSERT_EQ(FilePacker_ReadString(r, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "curve");
  // The same loop serves the second series, which ends at the archive's own marker.
  std::vector<Entry> curves = read_all(r, &last);
  EXPECT_EQ(last, FILEPACKER_ERR_END);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].data, "3");
  // The archive's own end entry is read whole: nothing is left after it.
  EXPECT_EQ(FilePacker_ReadString(r, buf, sizeof buf), FILEPACKER_ERR_NOT_ARCHIVE);
  FilePacker_Close(r);
}

TEST(FilePacker, ExtractToFolderWritesFilesAndSubFolders) {
  TempDir tmp;
  std::string path = tmp.file("a.fpk");
  FilePacker* a = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, "");
  // The backslash becomes a folder boundary, so extraction has to create "refdgc" inside the
  // target folder.
  FilePacker_AddBuffer(a, "one", 3, "refdgc\\curve.dgc");
  FilePacker_AddBuffer(a, "two", 3, "_tmp_.ctr");
  ASSERT_EQ(FilePacker_Close(a), 0);
  std::string out = tmp.file("out");
  std::filesystem::create_directory(out);
  // An existing file of the same name is replaced; its old contents are longer than the new ones,
  // so a remainder would show.
  reuse_test::write_file(out + "/_tmp_.ctr", "old contents");
  FilePacker* r = FilePacker_Open(path.c_str(), FILEPACKER_READ, nullptr);
  char name[FILEPACKER_TEXT_SIZE];
  ASSERT_EQ(FilePacker_ExtractToFolder(r, out.c_str(), name), 0);
  EXPECT_STREQ(name, "refdgc/curve.dgc");
  // The name may be null when the caller does not need it.
  ASSERT_EQ(FilePacker_ExtractToFolder(r, out.c_str(), nullptr), 0);
  EXPECT_EQ(FilePacker_ExtractToFolder(r, out.c_str(), name), FILEPACKER_ERR_END);
  FilePacker_Close(r);
  EXPECT_EQ(reuse_test::read_file(out + "/refdgc/curve.dgc"), "one");
  EXPECT_EQ(reuse_test::read_file(out + "/_tmp_.ctr"), "two");
}

// A refused entry is passed over, so the caller can go on with the next one. The loop therefore
// treats FILEPACKER_ERR_BAD_NAME as a step and leaves at the end marker.
TEST(FilePacker, UnsafeEntryNamesAreRefusedAndSkipped) {
  TempDir tmp;
  std::string out = tmp.file("out");
  std::filesystem::create_directory(out);
  FilePacker* r = FilePacker_Open(reuse_test::fixture("fp_unsafe_names.fpk").c_str(), FILEPACKER_READ, nullptr);
  ASSERT_EQ(FilePacker_GetError(r), 0);
  std::vector<std::string> written;
  int refused = 0;
  char name[FILEPACKER_TEXT_SIZE];
  for (;;) {
    int rc = FilePacker_ExtractToFolder(r, out.c_str(), name);
    if (rc == FILEPACKER_ERR_END) break;
    if (rc == FILEPACKER_ERR_BAD_NAME) {
      ++refused;
      continue;
    }
    ASSERT_EQ(rc, 0);
    written.emplace_back(name);
  }
  FilePacker_Close(r);
  // Seven refused and two written: the archive holds nine entries.
  EXPECT_EQ(refused, 7);
  EXPECT_EQ(written, (std::vector<std::string>{"ok/sub/file.txt", "plain.txt"}));
  // The folder above the target, where a name climbing one level would have landed.
  EXPECT_FALSE(std::filesystem::exists(tmp.file("evil.txt")));
  EXPECT_EQ(reuse_test::read_file(out + "/ok/sub/file.txt"), "good");

  // Two dots are refused when they form a whole part of the name, with either separator; "..a" and
  // "a.." are ordinary names. Empty names, a leading separator and a drive prefix are refused as
  // well.
  struct Case { const char* name; bool safe; } cases[] = {
      {"a.txt", true}, {"a/b/c.txt", true}, {"a\\b.txt", true}, {"..a", true}, {"a..", true},
      {"", false}, {"..", false}, {"a/../b", false}, {"a\\..\\b", false}, {"/etc/x", false},
      {"\\x", false}, {"C:x", false}, {"\\\\srv\\s", false}, {"//srv/s", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FilePacker_IsSafeEntryName(c.name), c.safe) << c.name;
}

// Archives from elsewhere may separate names with '\\': reading gives '/', so the names read
// can be packed again and read back unchanged (found by the archive fuzzer).
TEST(FilePacker, BackslashNamesReadWithSlashes) {
  TempDir tmp;
  // The archive is built by hand, because the writer would turn the backslashes into slashes. The
  // length 16 is given since the header holds zero bytes.
  std::string bytes("FilePack\x01\0\0\0\0\0\0\0", 16);
  // One entry is its name, a zero byte, the data length in four bytes, low byte first, and the
  // data. One byte of data gives the length bytes 01 00 00 00.
  auto entry = [&](const std::string& name, const std::string& data) {
    bytes += name;
    bytes += '\0';
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(data.size() >> (8 * i));
    bytes += data;
  };
  entry("C\\y", "\xf6");
  entry("d\\e/f.txt", "x");
  // The end marker has the form of an entry with no data.
  entry("@END", "");
  {
    // Written in a block of its own and closed there, so the bytes are on disk before the archive
    // is opened.
    std::FILE* f = std::fopen(tmp.file("in.fpk").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  FilePacker* r = FilePacker_Open(tmp.file("in.fpk").c_str(), FILEPACKER_READ, nullptr);
  ASSERT_EQ(FilePacker_GetError(r), 0);
  int last = 0;
  std::vector<Entry> first = read_all(r, &last);
  FilePacker_Close(r);
  EXPECT_EQ(last, FILEPACKER_ERR_END);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].name, "C/y");
  EXPECT_EQ(first[1].name, "d/e/f.txt");

  FilePacker* w = FilePacker_Open(tmp.file("again.fpk").c_str(), FILEPACKER_CREATE, "");
  // The names read are accepted as they are, which would fail if reading left a form that packing
  // refuses.
  for (const Entry& e : first) EXPECT_EQ(FilePacker_AddBuffer(w, e.data.data(), e.data.size(), e.name.c_str()), 0);
  EXPECT_EQ(FilePacker_Close(w), 0);
  r = FilePacker_Open(tmp.file("again.fpk").c_str(), FILEPACKER_READ, nullptr);
  std::vector<Entry> second = read_all(r, &last);
  FilePacker_Close(r);
  // Stops the test on a difference, since the loop below indexes both lists.
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].name, first[i].name);
    EXPECT_EQ(second[i].data, first[i].data);
  }
}

TEST(FilePacker, DamagedArchivesGiveErrorCodes) {
  // Damage in the header is found when opening, damage in an entry when extracting. Where opening
  // fails, the third column is not used.
  struct Case { const char* file; int open_error; int extract_error; } cases[] = {
      {"fp_wrong_magic.fpk", FILEPACKER_ERR_NOT_ARCHIVE, 0},
      {"fp_wrong_version.fpk", FILEPACKER_ERR_NOT_ARCHIVE, 0},
      {"fp_truncated_header.fpk", FILEPACKER_ERR_NOT_ARCHIVE, 0},
      {"fp_oversized_description.fpk", FILEPACKER_ERR_NOT_ARCHIVE, 0},
      {"fp_truncated_entry.fpk", 0, FILEPACKER_ERR_DAMAGED},
      {"fp_oversized_entry.fpk", 0, FILEPACKER_ERR_DAMAGED},
      {"fp_unterminated_name.fpk", 0, FILEPACKER_ERR_DAMAGED},
      {"fp_no_end_marker.fpk", 0, FILEPACKER_ERR_READ},
      {"no_such_archive.fpk", FILEPACKER_ERR_OPEN, 0},
  };
  for (const auto& c : cases) {
    FilePacker* r = FilePacker_Open(reuse_test::fixture(c.file).c_str(), FILEPACKER_READ, nullptr);
    // Opening answers an object even on failure, so that the error can be asked for; it must be
    // closed all the same.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FilePacker_GetError(r), c.open_error) << c.file;
    if (c.open_error == 0) {
      int last = 0;
      read_all(r, &last);
      EXPECT_EQ(last, c.extract_error) << c.file;
      // The archive ends at the damage: a loop reading up to the end marker stops too.
      char* d;
      size_t n;
      char name[FILEPACKER_TEXT_SIZE];
      EXPECT_EQ(FilePacker_Extract(r, &d, &n, name), FILEPACKER_ERR_END) << c.file;
      // The first error is kept: the extraction just above answered the end, yet the object still
      // reports the damage.
      EXPECT_EQ(FilePacker_GetError(r), c.extract_error) << c.file;
    } else {
      char* d;
      size_t n;
      char name[FILEPACKER_TEXT_SIZE];
      // After a failed open, extraction answers that nothing is opened instead of repeating the
      // cause.
      EXPECT_EQ(FilePacker_Extract(r, &d, &n, name), FILEPACKER_ERR_NOT_OPENED) << c.file;
    }
    FilePacker_Close(r);
  }
}

// Opening may fail or succeed for a damaged copy; neither is checked. What counts is that reading
// ends and the object can be closed.
TEST(FilePacker, RandomlyDamagedArchivesNeverCrash) {
  TempDir tmp;
  std::string path = tmp.file("good.fpk");
  FilePacker* a = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, "desc");
  for (int i = 0; i < 5; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "e%d", i);
    FilePacker_AddBuffer(a, "some data here", 14, n);
  }
  FilePacker_WriteString(a, "between");
  ASSERT_EQ(FilePacker_Close(a), 0);
  const std::string good = reuse_test::read_file(path);
  // A fixed seed gives the same 300 damaged copies in every run, so a failure can be repeated.
  std::mt19937 rng(99);
  std::string bad = tmp.file("bad.fpk");
  for (int round = 0; round < 300; ++round) {
    std::string d = good;
    // Up to three bytes change, as a position may be drawn twice or get its old value.
    for (int e = 0; e < 3; ++e) d[rng() % d.size()] = static_cast<char>(rng() % 256);
    // About one copy in four is also cut short, possibly to nothing.
    if (rng() % 4 == 0) d.resize(rng() % d.size());
    reuse_test::write_file(bad, d);
    FilePacker* r = FilePacker_Open(bad.c_str(), FILEPACKER_READ, nullptr);
    if (FilePacker_GetError(r) == 0) {
      char* data;
      size_t len;
      char name[FILEPACKER_TEXT_SIZE];
      int guard = 0;
      int rc;
      // A refused name does not end the walk, because the entry was passed over. An undamaged copy
      // has five entries, so the limit of 100 leaves ample room.
      while ((rc = FilePacker_Extract(r, &data, &len, name)) == 0 || rc == FILEPACKER_ERR_BAD_NAME)
        ASSERT_LT(++guard, 100);  // every call consumes bytes: the walk ends
      char s[64];
      // Reading a string is tried too, from wherever the walk stopped; its answer does not matter.
      FilePacker_ReadString(r, s, sizeof s);
    }
    FilePacker_Close(r);
  }
}

// Creation leaves the file at the path alone until the close succeeds, so an abandoned archive
// does not cost the old one.
TEST(FilePacker, FailedCreationKeepsTheOldFile) {
  TempDir tmp;
  std::string path = tmp.file("keep.fpk");
  reuse_test::write_file(path, "previous");
  FilePacker* a = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, "new");
  FilePacker_AddBuffer(a, "x", 1, "x");
  // Not closed yet: the old file is still in place.
  EXPECT_EQ(reuse_test::read_file(path), "previous");
  ASSERT_EQ(FilePacker_Close(a), 0);
  EXPECT_NE(reuse_test::read_file(path), "previous");
  // The folder does not exist, so creation fails at the open. Later additions answer
  // FILEPACKER_ERR_NOT_OPENED and do not repeat the first error.
  FilePacker* b = FilePacker_Open(tmp.file("nofolder/x.fpk").c_str(), FILEPACKER_CREATE, "");
  EXPECT_EQ(FilePacker_GetError(b), FILEPACKER_ERR_OPEN);
  EXPECT_EQ(FilePacker_AddBuffer(b, "x", 1, "x"), FILEPACKER_ERR_NOT_OPENED);
  FilePacker_Close(b);
  // A mode that is neither reading nor creating is reported through the object as well.
  FilePacker* c = FilePacker_Open(path.c_str(), 7, "");
  EXPECT_EQ(FilePacker_GetError(c), FILEPACKER_ERR_MODE);
  FilePacker_Close(c);
}

}  // namespace

namespace {

// Reads a stored archive and then writes the same contents anew. The two must agree byte for byte,
// so a change to the written format shows here even if reading and writing still match each other.
TEST(FilePackerGolden, ReadsAndWritesTheCommittedArchive) {
  std::string golden = reuse_test::read_file(reuse_test::fixture("fp_golden.fpk"));
  FilePacker* r = FilePacker_Open(reuse_test::fixture("fp_golden.fpk").c_str(), FILEPACKER_READ, nullptr);
  ASSERT_EQ(FilePacker_GetError(r), 0);
  char desc[FILEPACKER_TEXT_SIZE];
  FilePacker_GetDescription(r, desc);
  EXPECT_STREQ(desc, "golden archive");
  char* data;
  size_t len;
  char name[FILEPACKER_TEXT_SIZE];
  ASSERT_EQ(FilePacker_Extract(r, &data, &len, name), 0);
  EXPECT_STREQ(name, "books/cyan.res");
  EXPECT_EQ(std::string(data, len), "[Cyan]\nlab=1\n");
  ASSERT_EQ(FilePacker_Extract(r, &data, &len, name), 0);
  // The second entry is the one without data; a length of 0 is a normal answer, not the end.
  EXPECT_EQ(len, 0u);
  char s[32];
  // The string lies between the last entry and the end marker, so it must be read before the next
  // extraction can find the end.
  ASSERT_EQ(FilePacker_ReadString(r, s, sizeof s), 0);
  EXPECT_STREQ(s, "tail string");
  EXPECT_EQ(FilePacker_Extract(r, &data, &len, name), FILEPACKER_ERR_END);
  FilePacker_Close(r);

  TempDir tmp;
  std::string path = tmp.file("g.fpk");
  FilePacker* a = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, "golden archive");
  // 13 bytes are 7 for the first line and 6 for the second. The backslash is stored as a slash, as
  // in the name read above.
  FilePacker_AddBuffer(a, "[Cyan]\nlab=1\n", 13, "books\\cyan.res");
  FilePacker_AddData(a, nullptr, 0, "empty");
  FilePacker_WriteString(a, "tail string");
  ASSERT_EQ(FilePacker_Close(a), 0);
  EXPECT_EQ(reuse_test::read_file(path), golden);
}

}  // namespace
