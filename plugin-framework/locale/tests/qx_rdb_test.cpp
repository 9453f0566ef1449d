/*
 * Tests a store that maps dotted paths, with wildcards, to typed values: path parsing, lookup,
 * merging, querying, reversing, and its text and binary file forms. Most tests fill a store, send
 * it through one operation or file and look the values up again, while others feed hand-made or
 * damaged input to the readers. Values, escaped texts, parsed paths and stores obtained from the
 * library are released by the test itself. File tests work in a folder of their own that vanishes
 * when the test ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qxlocale/qx_rdb.h"

namespace {

// Owns a uniquely named folder and deletes it with its contents when it goes out of scope, also
// when an ASSERT leaves the test early.
class Scratch {
 public:
  Scratch() {
    std::filesystem::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/rdbXXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs the writable buffer of
    // t; dir_ keeps a copy because t ends here.
    dir_ = ::mkdtemp(t.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& n) const { return dir_ + "/" + n; }
  // The temporary stream closes at the end of the statement, so the data can be read back at once.
  // Binary mode keeps every byte as given.
  void write(const std::string& n, const std::string& data) const { std::ofstream(file(n), std::ios::binary) << data; }
  std::string read(const std::string& n) const {
    std::ifstream f(file(n), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

 private:
  std::string dir_;
};

// Turns a lookup into a string that can be compared and printed, and frees the copy that the store
// hands out. A missing value becomes "<null>"; free accepts the null pointer in that case.
std::string get(QX_Rdb* s, const char* path) {
  char* v = QX_RdbGetString(s, path);
  std::string r = v ? v : "<null>";
  std::free(v);
  return r;
}

TEST(QxRdbPath, ParseComponents) {
  // Each wanted text joins the components with '|'. A single leading dot adds nothing, two dots
  // stand for the any-depth wildcard, and "=*" marks a name that is a literal star, as opposed to
  // the wildcard "*".
  struct Case { const char* path; std::string want; } cases[] = {
      {"a.b.c", "a|b|c"},       {".a.b", "a|b"},    {"..a", "..|a"},  {"a..", "a|.."},
      {"a...b", "a|..|b"},      {"a.*.c", "a|*|c"}, {"a.\\*.c", "a|=*|c"}, {"a\\.b.c", "a.b|c"},
  };
  for (const auto& c : cases) {
    QX_RdbPathComponent* p = QX_RdbParsePath(c.path);
    std::string got;
    // The parsed array has no length; an entry with bucket -1 ends it.
    for (QX_RdbPathComponent* q = p; q->bucket != -1; ++q) {
      if (!got.empty()) got += '|';
      // Bucket 256 is the one-component wildcard and 257 the any-depth one. An escaped star has a
      // plain bucket with the name "*", so the last branch shows it as "=*".
      got += q->bucket == 256 ? "*" : q->bucket == 257 ? ".." : (std::strcmp(q->name, "*") == 0 ? "=*" : q->name);
    }
    QX_RdbFreePath(p);
    EXPECT_EQ(got, c.want) << c.path;
  }
}

TEST(QxRdb, PutGetWildcardsAndRemoval) {
  QX_Rdb* s = QX_RdbNew();
  ASSERT_NE(s, nullptr);
  QX_RdbPutString(s, "menu.file.open", "Open");
  QX_RdbPutString(s, "menu.*.close", "Close any");
  QX_RdbPutString(s, "dialog..", "Any dialog");
  QX_RdbPutString(s, "dialog.print.title", "Print");
  EXPECT_EQ(get(s, "menu.file.open"), "Open");
  EXPECT_EQ(get(s, "menu.edit.close"), "Close any");   // the "*" component matches any one
  EXPECT_EQ(get(s, "menu.file.close"), "Close any");
  EXPECT_EQ(get(s, "menu.a.b.close"), "<null>");       // but only one
  EXPECT_EQ(get(s, "dialog.print.title"), "Print");    // the named path first
  EXPECT_EQ(get(s, "dialog.x.y.z"), "Any dialog");     // any-depth wildcard with a value
  EXPECT_EQ(get(s, "other"), "<null>");
  int type = 0;
  size_t len = 0;
  void* copy = nullptr;
  // The zero in the middle shows that the length, not a terminator, decides how much is stored and
  // copied.
  const unsigned char bytes[3] = {1, 0, 2};
  int t = QX_RdbInternType("blob");
  // New types start at 2 because "" and "string" take the first two places, as the type table
  // built by hand further down shows. Interning the same name again must return the same number.
  EXPECT_GE(t, 2);
  EXPECT_EQ(QX_RdbInternType("blob"), t);
  QX_RdbPut(s, "data.raw", t, 3, bytes);
  ASSERT_NE(QX_RdbGet(s, "data.raw", &type, &len, &copy), nullptr);
  EXPECT_EQ(type, t);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(std::memcmp(copy, bytes, 3), 0);
  std::free(copy);
  EXPECT_EQ(QX_RdbGetString(s, "data.raw"), nullptr);  // not a string value
  std::string deep;
  // The loop runs to QX_RDB_MAX_DEPTH inclusive, which makes one component more than the limit,
  // and the put must be refused.
  for (int i = 0; i <= QX_RDB_MAX_DEPTH; ++i) deep += "a.";
  EXPECT_EQ(QX_RdbPutString(s, deep.c_str(), "x"), -1);
  QX_RdbPutString(s, "menu.file.open", nullptr);       // removes
  EXPECT_EQ(get(s, "menu.file.open"), "<null>");
  QX_RdbFree(s);
  // A freed store is refused without being read.
  EXPECT_EQ(QX_RdbGetString(s, "a"), nullptr);
  EXPECT_EQ(QX_RdbError(), QX_RDB_ERR_INVALID);
}

TEST(QxRdb, MergeCopyQueryReverse) {
  QX_Rdb* a = QX_RdbNew();
  QX_Rdb* b = QX_RdbNew();
  QX_RdbPutString(a, "k.x", "a-x");
  QX_RdbPutString(a, "k.y", "a-y");
  QX_RdbPutString(b, "k.x", "b-x");
  QX_RdbPutString(b, "k.z", "b-z");
  // The copy is made before either merge, so both merges start from the same contents of a.
  QX_Rdb* keep = QX_RdbCopy(a);
  // With MergeKeep the destination wins a conflict: k.x stays "a-x", and the missing k.z is added.
  // With plain Merge below, the source wins and k.x becomes "b-x".
  ASSERT_EQ(QX_RdbMergeKeep(keep, b), 0);
  EXPECT_EQ(get(keep, "k.x"), "a-x");
  EXPECT_EQ(get(keep, "k.z"), "b-z");
  ASSERT_EQ(QX_RdbMerge(a, b), 0);
  EXPECT_EQ(get(a, "k.x"), "b-x");
  EXPECT_EQ(get(a, "k.y"), "a-y");
  QX_Rdb* q = QX_RdbQuery(a, "k.*");
  std::map<std::string, std::string> seen;
  // The lambda captures nothing so that it can serve as a plain function pointer; the map travels
  // through the user argument. Returning 1 asks for the next entry.
  QX_RdbEnumerateStrings(q, [](const char* path, const char*, const char* text, void* u) {
    (*static_cast<std::map<std::string, std::string>*>(u))[path] = text;
    return 1;
  }, &seen);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen["k.z"], "b-z");
  // Reversing swaps the value with the last path component: k.x = "b-x" turns into k.b-x = "x".
  QX_Rdb* r = QX_RdbReverse(a);
  EXPECT_EQ(get(r, "k.b-x"), "x");
  // Copy, query and reverse each give a store of their own, so all five are freed separately.
  for (QX_Rdb* s : {a, b, keep, q, r}) QX_RdbFree(s);
}

// Many any-depth wildcards in a stored path or a query pattern: every (node, position) pair is
// worked out once, so these lookups end at once instead of trying every way of splitting the
// path (about 10^12 ways here).
TEST(QxRdb, ManyAnyDepthWildcardsStayCheap) {
  QX_Rdb* s = QX_RdbNew();
  // A '.' separator followed by ".." and a name gives the three dots added in the loop, so the
  // path has 24 components in 12 pairs.
  std::string stored = "..x";
  for (int i = 0; i < 11; ++i) stored += "...x";  // 12 times (any-depth, x)
  ASSERT_EQ(QX_RdbPutString(s, stored.c_str(), "v"), 0);
  std::string miss, hit;
  for (int i = 0; i < 59; ++i) miss += "x.";
  hit = miss + "x";
  // The final "y" cannot match the stored final x, so no split of the 60 components succeeds: the
  // worst case for a search that tries them all. The text in hit differs in that last component
  // alone.
  miss += "y";
  EXPECT_EQ(get(s, miss.c_str()), "<null>");
  EXPECT_EQ(get(s, hit.c_str()), "v");

  // A path of 200 components puts the same load on the query side, where the pattern holds the
  // wildcards and the store is deep.
  std::string deep = "x";
  for (int i = 0; i < 199; ++i) deep += ".x";
  ASSERT_EQ(QX_RdbPutString(s, deep.c_str(), "deep"), 0);
  QX_Rdb* q = QX_RdbQuery(s, stored.c_str());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(get(q, deep.c_str()), "deep");
  QX_RdbFree(q);
  QX_RdbFree(s);
}

// Escaped texts, enumerated paths and reversed keys go back through the path parser: every
// character, line breaks included, must come back as it was.
TEST(QxRdb, EscapedPathsLeadBackToTheirNodes) {
  // Holds characters with a meaning in paths or in the text form: dot, star, backslash, quote,
  // blank and line breaks.
  const std::string odd = "two\nlines\r. *\"\\";
  char* e = QX_RdbEscape(odd.c_str());
  char* u = QX_RdbUnescape(e);
  EXPECT_EQ(std::string(u), odd);
  QX_RdbPathComponent* parsed = QX_RdbParsePath(e);
  ASSERT_NE(parsed, nullptr);
  // Parsed back, the whole text must be one component with the end mark right after it; an
  // unescaped dot would split it in two.
  EXPECT_EQ(std::string(parsed[0].name), odd);
  EXPECT_EQ(parsed[1].bucket, -1);
  QX_RdbFreePath(parsed);

  QX_Rdb* s = QX_RdbNew();
  ASSERT_EQ(QX_RdbPutString(s, (std::string("k.") + e).c_str(), "v"), 0);
  // The value is stored raw, while the key above uses the escaped form, since paths are parsed and
  // values are not.
  ASSERT_EQ(QX_RdbPutString(s, "n.name", odd.c_str()), 0);
  std::vector<std::string> paths;
  QX_RdbEnumerateStrings(s, [](const char* path, const char*, const char*, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(path);
    return 1;
  }, &paths);
  ASSERT_EQ(paths.size(), 2u);
  // Enumeration must hand out escaped paths; a raw dot or star in one would lead the lookup to a
  // different node.
  for (const std::string& p : paths) EXPECT_NE(get(s, p.c_str()), "<null>") << p;
  QX_Rdb* r = QX_RdbReverse(s);
  // The raw value of n.name has become a path component, so the key to look for is its escaped
  // form.
  EXPECT_EQ(get(r, (std::string("n.") + e).c_str()), "name");

  // The text file keeps its own form ("\n" and "\r" spelt out) and reads back the same key.
  Scratch tmp;
  ASSERT_EQ(QX_RdbWriteText(s, tmp.file("odd.asc").c_str()), 0);
  EXPECT_EQ(tmp.read("odd.asc").find('\r'), std::string::npos);
  QX_Rdb* t = QX_RdbNew();
  ASSERT_EQ(QX_RdbReadText(t, tmp.file("odd.asc").c_str()), 0);
  EXPECT_EQ(get(t, (std::string("k.") + e).c_str()), "v");
  for (QX_Rdb* x : {s, r, t}) QX_RdbFree(x);
  std::free(e);
  std::free(u);
}

TEST(QxRdbText, ReaderEdgeCases) {
  Scratch tmp;
  // Covers both separators, three comment styles, strings joined by '+' across lines, and a
  // separator on the line after its key. The doubled backslashes reach the reader as single ones:
  // \101 and \102 are octal for 65 and 66, that is "AB".
  tmp.write("a.asc",
            "# comment line\n"
            "greeting  :  \"say \\\"hi\\\"\"\n"
            "joined = \"first \" +\n   \"second\"\n"
            "broken.key\n= value\n"
            "/* block */ esc : tab\\there ; trailing comment\n"
            "octal : \"\\101\\102\"\n");
  QX_Rdb* s = QX_RdbNew();
  ASSERT_EQ(QX_RdbReadText(s, tmp.file("a.asc").c_str()), 0);
  EXPECT_EQ(get(s, "greeting"), "say \"hi\"");
  EXPECT_EQ(get(s, "joined"), "first second");
  EXPECT_EQ(get(s, "broken.key"), "value");
  EXPECT_EQ(get(s, "esc"), "tab\there");
  EXPECT_EQ(get(s, "octal"), "AB");

  tmp.write("bad.asc", "good : 1\n\nlonely_key\n\nnext : 2\n");
  // Capturing has to start before the read, which prints its message to stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(QX_RdbReadText(s, tmp.file("bad.asc").c_str()), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("No ':' separator detected in file"), std::string::npos) << err;
  EXPECT_NE(err.find("at line 3."), std::string::npos) << err;
  EXPECT_EQ(QX_RdbError(), QX_RDB_ERR_FILE);
  EXPECT_EQ(get(s, "good"), "1");  // entries before the error stay
  QX_RdbFree(s);
}

TEST(QxRdbText, WriteReadRoundTripWithEscapes) {
  Scratch tmp;
  QX_Rdb* s = QX_RdbNew();
  // The first key has two components, "a.b" and "c". Its value ends in a quote, which must be
  // escaped in the file or it would run into the closing one.
  QX_RdbPutString(s, "a\\.b.c", "ends with quote\"");
  QX_RdbPutString(s, "multi", "line\nbreak \\ slash");
  QX_RdbPutString(s, "w.*.x", "star");
  QX_RdbPutString(s, "any..", "deep");
  ASSERT_EQ(QX_RdbWriteText(s, tmp.file("o.asc").c_str()), 0);
  EXPECT_NE(tmp.read("o.asc").find("\"a\\.b.c\" : \"ends with quote\\\"\"\n"), std::string::npos) << tmp.read("o.asc");
  QX_Rdb* r = QX_RdbNew();
  ASSERT_EQ(QX_RdbReadText(r, tmp.file("o.asc").c_str()), 0);
  EXPECT_EQ(get(r, "a\\.b.c"), "ends with quote\"");
  EXPECT_EQ(get(r, "multi"), "line\nbreak \\ slash");
  // The wildcards must be read back as wildcards: a star turned into a literal name would not
  // match "q".
  EXPECT_EQ(get(r, "w.q.x"), "star");
  EXPECT_EQ(get(r, "any.thing"), "deep");
  QX_RdbFree(s);
  QX_RdbFree(r);
}

TEST(QxRdbFile, BinaryRoundTripAndDamagedFiles) {
  Scratch tmp;
  QX_Rdb* s = QX_RdbNew();
  QX_RdbPutString(s, "x.y", "text");
  QX_RdbPutString(s, "x.*.z", "wild");
  int t = QX_RdbInternType("pair");
  const int pair[2] = {3, 4};
  QX_RdbPut(s, "p", t, sizeof pair, pair);
  // A type the pool does not hold would make the file unreadable (error 7): refused.
  EXPECT_EQ(QX_RdbPut(s, "bad", 1000, sizeof pair, pair), -1);
  EXPECT_EQ(QX_RdbError(), QX_RDB_ERR_INVALID);
  EXPECT_EQ(QX_RdbPut(s, "bad", -1, sizeof pair, pair), -1);
  std::string path = tmp.file("s.rdb");
  ASSERT_EQ(QX_RdbWriteFile(s, path.c_str()), 0);
  QX_Rdb* r = QX_RdbReadFile(path.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(get(r, "x.y"), "text");
  EXPECT_EQ(get(r, "x.k.z"), "wild");
  int type = 0;
  size_t len = 0;
  void* copy = nullptr;
  ASSERT_NE(QX_RdbGet(r, "p", &type, &len, &copy), nullptr);
  // Writer and reader run in the same process, so the type name in the file must lead back to the
  // same interned number.
  EXPECT_EQ(type, t);
  EXPECT_EQ(std::memcmp(copy, pair, sizeof pair), 0);
  std::free(copy);
  QX_RdbFree(r);
  QX_RdbFree(s);

  // The damaged cases below are cut from a valid file: bytes 0 to 4 are the magic text, byte 5 is
  // the version, and bytes 7 to 10 hold the number of type names, high byte first.
  std::string good = tmp.read("s.rdb");
  struct Case { std::string name, data; int error; } cases[] = {
      {"short", good.substr(0, 8), QX_RDB_ERR_FILE},
      {"magic", "QXRDX" + good.substr(5), QX_RDB_ERR_NOT_RECORD_FILE},
      {"version", good.substr(0, 5) + '\x02' + good.substr(6), QX_RDB_ERR_VERSION},
      {"truncated", good.substr(0, good.size() - 3), QX_RDB_ERR_FILE},
      {"types", good.substr(0, 7) + std::string("\x7f\xff\xff\xff", 4) + good.substr(11), QX_RDB_ERR_FILE},
  };
  // Each kind of damage must give a null store and its own error number; the case name doubles as
  // the file name.
  for (const auto& c : cases) {
    tmp.write(c.name, c.data);
    EXPECT_EQ(QX_RdbReadFile(tmp.file(c.name).c_str()), nullptr) << c.name;
    EXPECT_EQ(QX_RdbError(), c.error) << c.name;
  }
  // A child count far beyond the bytes present is refused before anything is allocated.
  std::string hdr = "QXRDB\x01";
  // Appended on its own because a string built from a plain literal stops at the first zero byte;
  // the lines below pass explicit lengths for the same reason.
  hdr += '\0';
  hdr += std::string("\0\0\0\0", 4);                                             // no type names
  hdr += std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\x7f\xff\xff\xff", 17);          // root: 2^31 children
  tmp.write("count", hdr);
  EXPECT_EQ(QX_RdbReadFile(tmp.file("count").c_str()), nullptr);
  EXPECT_EQ(QX_RdbError(), QX_RDB_ERR_FILE);
}

// Node records built by hand: kind, type index, name, value, child count (big-endian).
static std::string RdbNodeRecord(char kind, std::uint32_t type, const std::string& name, const std::string& value,
                                 std::uint32_t children) {
  // The record starts with one kind byte: 0 for a named node, 1 for the one-component wildcard, 2
  // for the any-depth one. Children are not nested inside; their records follow that of the
  // parent.
  std::string o(1, kind);
  // Each number is written high byte first, so a length of 6 becomes the bytes 0, 0, 0, 6.
  for (std::uint32_t v : {type, static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(value.size()),
                          children})
    for (int shift = 24; shift >= 0; shift -= 8) o += static_cast<char>(v >> shift);
  // No terminator is added, so string values must bring their own, as std::string("a\0", 2) does
  // with a length of 2.
  return o + name + value;
}

TEST(QxRdbFile, RepeatedChildAndStrayWildcardNames) {
  Scratch tmp;
  // Header with the type names "" and "string".
  std::string hdr = std::string("QXRDB\x01\0", 7) + std::string("\0\0\0\x02", 4) + std::string("\0\0\0\0", 4) +
                    std::string("\0\0\0\x06", 4) + "string";
  // Two any-depth children of the root (the second with a stray name): one node twice, which
  // would leave one of them unreachable, so the file is refused as damaged.
  tmp.write("dup", hdr + RdbNodeRecord(0, 0, "", "", 2) + RdbNodeRecord(2, 1, "", std::string("a\0", 2), 0) +
                       RdbNodeRecord(2, 1, "zz", std::string("b\0", 2), 0));
  EXPECT_EQ(QX_RdbReadFile(tmp.file("dup").c_str()), nullptr);
  EXPECT_EQ(QX_RdbError(), QX_RDB_ERR_FILE);
  // The same rule for plain names: two children called "k" under one parent are refused as well.
  tmp.write("named", hdr + RdbNodeRecord(0, 0, "", "", 2) + RdbNodeRecord(0, 1, "k", std::string("a\0", 2), 0) +
                         RdbNodeRecord(0, 1, "k", std::string("b\0", 2), 0));
  EXPECT_EQ(QX_RdbReadFile(tmp.file("named").c_str()), nullptr);

  // A single-component wildcard whose record carries a name still reads as "*".
  tmp.write("single", hdr + RdbNodeRecord(0, 0, "", "", 1) + RdbNodeRecord(1, 1, "q", std::string("w\0", 2), 0));
  // The record carries the name "q", yet the lookup of "anything" must succeed, because the kind
  // decides how the node matches.
  QX_Rdb* r = QX_RdbReadFile(tmp.file("single").c_str());
  ASSERT_NE(r, nullptr);
  char* v = QX_RdbGetString(r, "anything");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "w");
  std::free(v);
  // The copy is enumerated too, so that a stray name kept inside the node would show up there;
  // both lists must hold "*" and not "q".
  QX_Rdb* copy = QX_RdbCopy(r);
  std::vector<std::string> paths[2];
  int i = 0;
  for (QX_Rdb* store : {r, copy})
    QX_RdbEnumerate(store, &paths[i++], [](const char* path, const char*, int, size_t, const void*, void* user) {
      static_cast<std::vector<std::string>*>(user)->push_back(path);
      return 1;
    });
  EXPECT_EQ(paths[0], std::vector<std::string>{"*"});
  EXPECT_EQ(paths[1], paths[0]);
  QX_RdbFree(copy);
  QX_RdbFree(r);
}

TEST(QxRdbFile, RandomlyDamagedFilesNeverCrash) {
  Scratch tmp;
  QX_Rdb* s = QX_RdbNew();
  for (int i = 0; i < 20; ++i) QX_RdbPutString(s, ("a.b" + std::to_string(i % 4) + ".c" + std::to_string(i)).c_str(), "v");
  // Puts both wildcard kinds into the file, so the damage can hit their records as well.
  QX_RdbPutString(s, "w.*.x..", "wild");
  ASSERT_EQ(QX_RdbWriteFile(s, tmp.file("g.rdb").c_str()), 0);
  QX_RdbFree(s);
  const std::string good = tmp.read("g.rdb");
  // The fixed seed produces the same 300 damaged files on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::string d = good;
    // Overwrites up to two bytes at random places; about one file in three is then also cut to a
    // random shorter length, possibly to nothing.
    for (int e = 0; e < 2; ++e) d[rng() % d.size()] = static_cast<char>(rng() % 256);
    if (rng() % 3 == 0) d.resize(rng() % d.size());
    tmp.write("b.rdb", d);
    QX_Rdb* r = QX_RdbReadFile(tmp.file("b.rdb").c_str());
    // Either outcome is accepted, since some damage still leaves a readable store. Lookup and free
    // then walk whatever was built; the value is not checked, because the damage may have changed
    // it.
    if (r) {
      char* v = QX_RdbGetString(r, "a.b1.c5");
      std::free(v);
      QX_RdbFree(r);
    }
  }
}

TEST(QxRdb, EnumerateStopsAndDumps) {
  QX_Rdb* s = QX_RdbNew();
  QX_RdbPutString(s, "a", "1");
  QX_RdbPutString(s, "b", "2");
  int calls = 0;
  EXPECT_EQ(QX_RdbEnumerate(s, &calls, [](const char*, const char*, int, size_t, const void*, void* u) {
              ++*static_cast<int*>(u);
              // Returning 0 stops the walk, so one of the two entries is visited and the
              // enumeration itself returns 0.
              return 0;
            }), 0);
  EXPECT_EQ(calls, 1);
  testing::internal::CaptureStderr();
  QX_RdbDump(s);
  std::string d = testing::internal::GetCapturedStderr();
  // The value "1" is stored with its terminator, so the dump lists two bytes: '1' with code 49,
  // and the zero, shown as '?'.
  EXPECT_NE(d.find(" |-> \"a\"=\n |   '1' ( 49), '?' (  0), \n"), std::string::npos) << d;
  // Dot and star are escaped so that the text stays a single plain name when used in a path;
  // unescaping must give the exact original.
  char* e = QX_RdbEscape("a.b*c");
  EXPECT_STREQ(e, "a\\.b\\*c");
  char* u = QX_RdbUnescape(e);
  EXPECT_STREQ(u, "a.b*c");
  std::free(e);
  std::free(u);
  QX_RdbFree(s);
}

}  // namespace
