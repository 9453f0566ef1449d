// Time zones (os_time.cpp).
#include <gtest/gtest.h>

#include <platform/os/os.h>

#include "os_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(OsTime, DaylightSavingChange) {
  setenv("TZ", "Europe/Berlin", 1);
  // The reset follows each change of TZ, here and at the end, so that the conversions use the zone
  // now set.
  qxos::ResetTimeZone();
  // 2024-03-31 00:59:59 UTC is 01:59:59 CET; one second later it is 03:00:00 CEST.
  std::tm utc{};
  utc.tm_year = 124;
  utc.tm_mon = 2;
  utc.tm_mday = 31;
  utc.tm_hour = 0;
  utc.tm_min = 59;
  utc.tm_sec = 59;
  std::int64_t t = qxos::BrokenToUtc(utc);
  qxos::LocalTime before, after;
  ASSERT_TRUE(qxos::UtcToLocal(t, before));
  // One second of UTC moves the local clock by 3601 seconds: the offset grows from 3600 to 7200 in
  // the same step.
  ASSERT_TRUE(qxos::UtcToLocal(t + 1, after));
  EXPECT_EQ(before.fields.tm_hour, 1);
  EXPECT_FALSE(before.daylightSaving);
  EXPECT_EQ(before.utcOffsetSeconds, 3600);
  EXPECT_EQ(after.fields.tm_hour, 3);
  EXPECT_TRUE(after.daylightSaving);
  EXPECT_EQ(after.utcOffsetSeconds, 7200);
  std::int64_t back = 0;
  // With -1 the caller does not say whether daylight saving holds.
  ASSERT_TRUE(qxos::LocalToUtc(after.fields, -1, back));
  EXPECT_EQ(back, t + 1);
  unsetenv("TZ");
  qxos::ResetTimeZone();
}

}  // namespace
