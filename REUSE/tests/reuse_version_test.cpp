// The version record and the banner built from it.
#include "reuse/reuse_version.h"

#include <gtest/gtest.h>

#include <cstring>

// Parts missing from a text count as 0, so "6" reads back as 6.0.0. The first checks need the
// record still at its starting 5.7.0, so both tests put 5.7 back before they end.
TEST(Version, RecordParsesWholeTextsOnly) {
  const LWQ_VERSION before = LWQ_get_version();
  EXPECT_EQ(before.major, 5);
  EXPECT_EQ(before.minor, 7);
  EXPECT_EQ(before.patch, 0);
  struct Case {
    const char* text;
    bool ok;
    int major, minor, patch;
  };
  const Case cases[] = {{"5.7", true, 5, 7, 0},      {"6", true, 6, 0, 0},     {"1.2.3", true, 1, 2, 3},
                        {"", false, 0, 0, 0},        {"x5.7", false, 0, 0, 0}, {"5.", false, 0, 0, 0},
                        {"5.7.1.2", false, 0, 0, 0}, {"5.7 ", false, 0, 0, 0}, {"1234567890", false, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Going back to 5.7 before each text shows whether a refused text left the record alone.
    ASSERT_TRUE(LWQ_set_version("5.7"));
    EXPECT_EQ(LWQ_set_version(c.text), c.ok);
    const LWQ_VERSION v = LWQ_get_version();
    if (c.ok) {
      EXPECT_EQ(v.major, c.major);
      EXPECT_EQ(v.minor, c.minor);
      EXPECT_EQ(v.patch, c.patch);
    } else {
      EXPECT_EQ(v.major, 5);
      EXPECT_EQ(v.minor, 7);
    }
  }
  EXPECT_FALSE(LWQ_set_version(nullptr));
  ASSERT_TRUE(LWQ_set_version("5.7"));
}

TEST(Version, BannerIsBuiltOnceFromTheRecord) {
  // The banner keeps the record as it stood at the first call, so 5.7 must be set before that
  // call.
  ASSERT_TRUE(LWQ_set_version("5.7"));
  const char* banner = quor_version_string();
  EXPECT_STREQ(banner, "Vorn QUOR 5.7.0 NT Oct 23 2015");
  ASSERT_TRUE(LWQ_set_version("6.1"));
  // Comparing pointers, not text, shows that the same buffer comes back although the record now
  // says 6.1.
  EXPECT_EQ(quor_version_string(), banner);
  EXPECT_STREQ(quor_version_string(), "Vorn QUOR 5.7.0 NT Oct 23 2015");
  ASSERT_TRUE(LWQ_set_version("5.7"));
  EXPECT_STREQ(quor_build_string(), "309");
}
