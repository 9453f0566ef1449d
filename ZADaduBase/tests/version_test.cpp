/*
 * Sets the version from a text and reads it back as numbers and as a banner; the setting persists
 * between calls, so the order of steps matters.
 */
#include "ZADaduBase/LWQVersion.h"

#include <gtest/gtest.h>

#include <string>

TEST(LWQVersion, RecordAndBanner) {
  ASSERT_TRUE(LWQ_SetVersion("5.7"));
  EXPECT_EQ(LWQ_GetVersion().major, 5);
  EXPECT_EQ(LWQ_GetVersion().minor, 7);
  EXPECT_EQ(LWQ_GetVersion().patch, 0);
  EXPECT_STREQ(quor_version_string(), "Vorn QUOR 5.7.0 NT Oct 23 2015");

  struct Case {
    const char* text;
    bool taken;
    const char* banner;
  };
  // The second row leaves 6.1.2 set, and each refused text after it must leave that banner as it
  // was.
  const Case cases[] = {
      {"6", true, "Vorn QUOR 6.0.0 NT Oct 23 2015"},      {"6.1.2", true, "Vorn QUOR 6.1.2 NT Oct 23 2015"},
      {"x.1", false, "Vorn QUOR 6.1.2 NT Oct 23 2015"},   {"7.", false, "Vorn QUOR 6.1.2 NT Oct 23 2015"},
      {"7.1a", false, "Vorn QUOR 6.1.2 NT Oct 23 2015"},  {"12345678", false, "Vorn QUOR 6.1.2 NT Oct 23 2015"},
      {nullptr, false, "Vorn QUOR 6.1.2 NT Oct 23 2015"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LWQ_SetVersion(c.text), c.taken) << (c.text ? c.text : "null");
    EXPECT_STREQ(quor_version_string(), c.banner) << (c.text ? c.text : "null");
  }
  // The table ends with 6.1.2 set, so 5.7 is put back.
  LWQ_SetVersion("5.7");
}
