/*
 * Checks the text helpers (comparing, searching, copying, trimming, splitting, byte order, percent
 * escaping) and the environment readers. Most tests pass short literals and compare the result
 * with a fixed answer, with edge cases such as null, empty and too-long input alongside. Escaping
 * is checked differently: a plain reference version in this file and the library function run over
 * the same names and sets, and their buffers must match byte for byte. Helpers that change their
 * text get local arrays, since a string literal must not be written to.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reuse/reuse_env.h"
#include "reuse/reuse_text.h"

namespace {

// The folding direction matters for bytes between the two letter ranges: "_" is 0x5F, above "A"
// (0x41) but below "a" (0x61), so folding to lower case would turn the last answer into -1. Null
// compares equal to the empty text.
TEST(ReuseText, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"Cyan", "CYAN", 0}, {"abc", "abd", -1}, {"abd", "ABC", 1}, {"ab", "abc", -1},
      {"", "", 0},         {"a_", "A_", 0},    {"_", "a", 1},  // folded to upper case: "_" sorts after "A"
  };
  for (const auto& c : cases) EXPECT_EQ(reuse_strcmp_nocase(c.a, c.b), c.want) << c.a << " " << c.b;
  EXPECT_EQ(reuse_strcmp_nocase(nullptr, ""), 0);
  // The length-limited form tells equal from different and nothing more, so it cannot serve as a
  // sort order. The first 8 characters here include the blank, and a limit of 0 makes any two
  // texts equal.
  EXPECT_EQ(reuse_strncmp_nocase("Library one", "LIBRARY two", 8), 0);
  EXPECT_EQ(reuse_strncmp_nocase("Librar", "LIBRARY ", 8), 1);
  // Different texts answer 1, whichever sorts first.
  EXPECT_EQ(reuse_strncmp_nocase("Abc", "abd", 3), 1);
  EXPECT_EQ(reuse_strncmp_nocase("abd", "ABC", 3), 1);
  EXPECT_EQ(reuse_strncmp_nocase("x", "y", 0), 0);
}

TEST(ReuseText, StrstrNoCase) {
  const char* t = "Process Pantone Coated";
  EXPECT_EQ(reuse_strstr_nocase(t, "pantone"), t + 8);
  EXPECT_EQ(reuse_strstr_nocase(t, "uncoated"), nullptr);
  EXPECT_EQ(reuse_strstr_nocase(t, ""), t);
}

TEST(ReuseText, Strncpy0AlwaysTerminates) {
  char buf[6];
  std::memset(buf, 'z', sizeof buf);
  // The count leaves out the zero byte, so a count of 5 needs a buffer of 6. The 'z' filling would
  // expose a missing terminator.
  reuse_strncpy0(buf, "abcdefgh", 5);
  EXPECT_STREQ(buf, "abcde");
  reuse_strncpy0(buf, "ab", 5);
  EXPECT_STREQ(buf, "ab");
}

TEST(ReuseText, TrimAndLower) {
  char a[] = " \t Hello World\r\n";
  EXPECT_STREQ(reuse_trim(a), "Hello World");
  char b[] = "  MiXeD ";
  EXPECT_STREQ(reuse_trim_lower(b), "mixed");
  char out[5];
  // Here the size includes the zero byte, unlike in reuse_strncpy0: 5 bytes leave room for "long".
  EXPECT_STREQ(reuse_trim_copy("  longer text ", out, sizeof out), "long");
  char c[] = "   ";
  EXPECT_STREQ(reuse_trim(c), "");
}

TEST(ReuseText, SkipToken) {
  const char* p = "alpha  \tbeta";
  reuse_skip_token(&p);
  EXPECT_STREQ(p, "beta");
  char buf[] = {'a', 'b', '\0', '\0', ' ', 'c', '\0'};
  char* q = buf;
  // With an end pointer, zero bytes separate tokens just as blanks do. From "ab" the pointer
  // passes two zeros and a blank and stops at 'c', index 5.
  reuse_skip_token(&q, buf + sizeof buf - 1);
  EXPECT_EQ(q, buf + 5);
}

TEST(ReuseText, SplitBySeparatorAndBlank) {
  char t[] = "a,,b c,d";
  char* it[5];
  // A real separator keeps empty items, so ",," yields one, and blanks inside an item stay. The
  // unused fifth entry points to an empty text and can be read without checking the count.
  ASSERT_EQ(reuse_split(t, ',', it, 5), 4);
  EXPECT_STREQ(it[0], "a");
  EXPECT_STREQ(it[1], "");
  EXPECT_STREQ(it[2], "b c");
  EXPECT_STREQ(it[3], "d");
  EXPECT_STREQ(it[4], "");
  char u[] = "  1.5   2 \t3  ";
  char* jt[2];
  // With a blank as separator, runs of blanks and tabs count as one and leading ones are skipped.
  // When the entries run out, the last one takes the rest of the text, less its trailing blanks.
  ASSERT_EQ(reuse_split(u, ' ', jt, 2), 2);
  EXPECT_STREQ(jt[0], "1.5");
  EXPECT_STREQ(jt[1], "2 \t3");
}

TEST(ReuseText, DateString) {
  char out[REUSE_DATE_SIZE];
  std::string s = reuse_date_string(out);
  EXPECT_NE(s.find(" at "), std::string::npos);
  EXPECT_NE(reuse_date_string(), nullptr);
}

TEST(ReuseText, BigEndianWords) {
  float f = 1.0f;  // 0x3F800000
  unsigned char be[4];
  reuse_put_be32(&f, be);
  EXPECT_EQ(be[0], 0x3F);
  EXPECT_EQ(be[1], 0x80);
  EXPECT_EQ(be[3], 0x00);
  float back = 0;
  reuse_get_be32(be, &back);
  EXPECT_EQ(back, 1.0f);
  std::uint32_t w = 0x01020304;
  // The one-argument forms convert in place, so putting and then getting must restore the word.
  reuse_put_be32(&w);
  reuse_get_be32(&w);
  EXPECT_EQ(w, 0x01020304u);
}

// The escaping as it was first written: three compares and a search of the set for each byte.
bool former_percent_escape_name(const char* source, char* destination, const char* set) {
  if (!source) {
    destination[0] = 0;
    return false;
  }
  // These three names are copied unescaped in whatever letter case they come, although they
  // contain '.' and '_'.
  for (const char* w : {"Trans._White_100_w", "Trans._White_100_g", "Trans._White_100_k"})
    if (reuse_strcmp_nocase(source, w) == 0) {
      std::strcpy(destination, source);
      return false;
    }
  static const char hex[] = "0123456789abcdef";
  bool any = false;
  char* d = destination;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(source); *s; ++s) {
    const unsigned char c = *s;
    // Letters, digits and bytes from 128 up are kept even when the set lists them, and without a
    // set everything is kept. Otherwise membership decides: '_' in the set becomes "%5f". The byte
    // is unsigned, so the test against 128 and the hex index work for high bytes.
    const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 128 || !set ||
                      !std::strchr(set, c);
    if (keep) {
      *d++ = char(c);
    } else {
      *d++ = '%';
      *d++ = hex[c >> 4];
      *d++ = hex[c & 15];
      any = true;
    }
  }
  *d = 0;
  return any;
}

// Every byte alone, between letters and at both ends, the kept names in every letter case and
// with a byte more or less, empty and long names, through the three sets, no set, an empty set,
// a copy of a set and sets of other bytes (bytes from 128 up among them): the same text and
// answer as before.
TEST(ReuseText, PercentEscapeNameEscapesAsBefore) {
  std::vector<std::string> names = {"",
                                    "a",
                                    "%",
                                    "Ink 1",
                                    "Trans._White_100_w",
                                    "TRANS._WHITE_100_G",
                                    "trans._white_100_k",
                                    "tRaNs._WhItE_100_W",
                                    "Trans._White_100_x",
                                    "Trans._White_100_",
                                    "Trans._White_100_ww",
                                    "Trans._White_100_k ",
                                    " Trans._White_100_k",
                                    "Srans._White_100_k",
                                    "T",
                                    "t",
                                    "Trans% White_100_w",
                                    std::string(300, '_'),
                                    std::string(200, 'x') + "$%_./\\*[]@?:|#<>\";"};
  // Starts at 1 because a zero byte would end the name.
  for (int c = 1; c < 256; ++c) {
    const std::string b(1, char(c));
    names.insert(names.end(), {b, "x" + b + "y", b + "Ink", "Ink" + b, b + b + b});
  }
  std::string all;
  for (int c = 1; c < 256; ++c) all += char(c);
  names.push_back(all);
  // kCopy is an array of its own, so the answer has to follow from the bytes in the set and not
  // from its address. kOther lists letters, digits and high bytes, which must stay unescaped all
  // the same.
  static const char kCopy[] = "$%_./\\*[]@?:|#<>\";";
  static const char kEmpty[] = "";
  static const char kOther[] = "aZ09 \x01\x7f\x80\xff-+=~";
  const char* sets[] = {kEscapeStandard, kEscapeNoBlank, kEscapeUnderscore, nullptr, kEmpty,
                        kCopy,           kOther,         all.c_str()};
  int wrong = 0;
  for (const char* set : sets)
    for (const std::string& name : names) {
      // Each byte can grow to three, plus the terminator. Both buffers start out filled with '?',
      // so comparing them whole also catches a write beyond the end of the text.
      std::vector<char> got(3 * name.size() + 1, '?'), want(3 * name.size() + 1, '?');
      const bool got_any = percent_escape_name(name.c_str(), got.data(), set);
      const bool want_any = former_percent_escape_name(name.c_str(), want.data(), set);
      // Every mismatch is counted, but just the first five are printed; the count is checked after
      // the loops.
      if ((got_any != want_any || got != want) && ++wrong <= 5)
        ADD_FAILURE() << "name \"" << name << "\" set \"" << (set ? set : "(none)") << "\": \"" << got.data()
                      << "\" wanted \"" << want.data() << "\"";
    }
  EXPECT_EQ(wrong, 0);
  char out[4] = "?";
  EXPECT_FALSE(percent_escape_name(nullptr, out, kEscapeStandard));
  EXPECT_EQ(out[0], 0);
}

TEST(ReuseEnv, CopyAndSharedBuffer) {
  ::setenv("REUSE_TEST_VAR", "valu\xC3\xA9", 1);  // "valué"
  ::setenv("REUSE_TEST_EMPTY", "", 1);
  ::unsetenv("REUSE_TEST_UNSET");
  char buf[REUSE_ENV_BUFFER];
  // The answer is a length in bytes: four letters and a two-byte character make 6.
  EXPECT_EQ(env_get("REUSE_TEST_VAR", buf), 6u);
  EXPECT_STREQ(buf, "valu\xC3\xA9");
  char small[6];  // room for 5 bytes: the two-byte character does not fit and is not cut
  EXPECT_EQ(getenv_copy("REUSE_TEST_VAR", small, sizeof small), 4u);
  EXPECT_STREQ(small, "valu");
  EXPECT_EQ(env_get("REUSE_TEST_UNSET", buf), 0u);
  // An unset variable must clear the buffer, which still holds the earlier value.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(env_get_copy("REUSE_TEST_VAR", buf), 6u);
  EXPECT_STREQ(buf, "valu\xC3\xA9");
  EXPECT_EQ(env_get_copy("REUSE_TEST_UNSET", buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_STREQ(getenv_utf8("REUSE_TEST_EMPTY"), "");
  // The pointer form tells an unset variable (null) from an empty one; the copying forms answer 0
  // with an empty text for an unset one.
  EXPECT_EQ(getenv_utf8("REUSE_TEST_UNSET"), nullptr);
  EXPECT_STREQ(QX_GetEnv("REUSE_TEST_VAR"), "valu\xC3\xA9");
  EXPECT_EQ(QX_GetEnv("REUSE_TEST_VAR", buf), 6u);
  EXPECT_STREQ(buf, "valu\xC3\xA9");
  EXPECT_EQ(QX_GetEnv("REUSE_TEST_UNSET", buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(QX_GetEnv("REUSE_TEST_VAR", small, sizeof small), 4u);
  std::string big(REUSE_ENV_MAX + 1, 'q');
  ::setenv("REUSE_TEST_BIG", big.c_str(), 1);
  // A value one byte over the limit gives null and not a shortened text.
  EXPECT_EQ(utf8_getenv("REUSE_TEST_BIG"), nullptr);
}

}  // namespace
