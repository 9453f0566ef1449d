// Host, user and machine (os_system.cpp).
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

TEST(OsSystem, HostUserMachine) {
  EXPECT_FALSE(qxos::HostName().empty());
  qxos::UserInfo u;
  ASSERT_TRUE(qxos::CurrentUser(u));
  EXPECT_FALSE(u.name.empty());
  qxos::UserInfo again;
  // The name that CurrentUser gave is looked up again and must lead back to the same uid, so the
  // two calls have to agree on one user record.
  ASSERT_TRUE(qxos::LookupUser(u.name, again));
  EXPECT_EQ(again.uid, u.uid);
  EXPECT_FALSE(qxos::LookupUser("no-such-user-qx", again));
  std::string id = qxos::MachineId();
  EXPECT_TRUE(id.empty() || id.size() == 32u);
  std::uint64_t a = qxos::MonotonicMillis();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // One millisecond of slack: after a reading of 1000, 1004 passes.
  EXPECT_GE(qxos::MonotonicMillis(), a + 4);
}

}  // namespace
