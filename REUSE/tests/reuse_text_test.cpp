#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "reuse/reuse_env.h"
#include "reuse/reuse_text.h"

namespace {

TEST(ReuseText, CompareNoCase) {
  struct Case { const char* a; const char* b; int want; } cases[] = {
      {"Cyan", "CYAN", 0}, {"abc", "abd", -1}, {"abd", "ABC", 1}, {"ab", "abc", -1},
      {"", "", 0},         {"a_", "A_", 0},    {"_", "a", 1},  // folded to upper case: "_" sorts after "A"
  };
  for (const auto& c : cases) EXPECT_EQ(reuse_strcmp_nocase(c.a, c.b), c.want) << c.a << " " << c.b;
  EXPECT_EQ(reuse_strcmp_nocase(nullptr, ""), 0);
  EXPECT_EQ(reuse_strncmp_nocase("Library one", "LIBRARY two", 8), 0);
  EXPECT_NE(reuse_strncmp_nocase("Librar", "LIBRARY ", 8), 0);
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
  reuse_skip_token(&q, buf + sizeof buf - 1);
  EXPECT_EQ(q, buf + 5);
}

TEST(ReuseText, SplitBySeparatorAndBlank) {
  char t[] = "a,,b c,d";
  char* it[5];
  ASSERT_EQ(reuse_split(t, ',', it, 5), 4);
  EXPECT_STREQ(it[0], "a");
  EXPECT_STREQ(it[1], "");
  EXPECT_STREQ(it[2], "b c");
  EXPECT_STREQ(it[3], "d");
  EXPECT_STREQ(it[4], "");
  char u[] = "  1.5   2 \t3  ";
  char* jt[2];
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
  reuse_put_be32(&w);
  reuse_get_be32(&w);
  EXPECT_EQ(w, 0x01020304u);
}

TEST(ReuseEnv, CopyAndSharedBuffer) {
  ::setenv("REUSE_TEST_VAR", "valu\xC3\xA9", 1);  // "valué"
  ::setenv("REUSE_TEST_EMPTY", "", 1);
  ::unsetenv("REUSE_TEST_UNSET");
  char buf[REUSE_ENV_BUFFER];
  EXPECT_EQ(env_get("REUSE_TEST_VAR", buf), 6u);
  EXPECT_STREQ(buf, "valu\xC3\xA9");
  char small[6];  // room for 5 bytes: the two-byte character does not fit and is not cut
  EXPECT_EQ(getenv_copy("REUSE_TEST_VAR", small, sizeof small), 4u);
  EXPECT_STREQ(small, "valu");
  EXPECT_EQ(env_get("REUSE_TEST_UNSET", buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_STREQ(getenv_utf8("REUSE_TEST_EMPTY"), "");
  EXPECT_EQ(getenv_utf8("REUSE_TEST_UNSET"), nullptr);
  EXPECT_STREQ(QX_GetEnv("REUSE_TEST_VAR"), "valu\xC3\xA9");
  std::string big(REUSE_ENV_MAX + 1, 'q');
  ::setenv("REUSE_TEST_BIG", big.c_str(), 1);
  EXPECT_EQ(utf8_getenv("REUSE_TEST_BIG"), nullptr);
}

}  // namespace
