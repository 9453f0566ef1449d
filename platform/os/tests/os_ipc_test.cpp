// Named locks and shared memory (os_ipc.cpp).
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

// Two objects opened under one name stand in for two users of a lock and of a memory block; the
// name includes the scratch folder's path.
TEST_F(OsTest, NamedLockAndSharedMemory) {
  std::string name = "test-" + dir_;
  qxos::NamedLock a, b;
  ASSERT_TRUE(a.Open(name));
  ASSERT_TRUE(b.Open(name));
  ASSERT_TRUE(a.Lock());
  EXPECT_FALSE(b.TryLock());
  ASSERT_TRUE(a.Unlock());
  EXPECT_TRUE(b.TryLock());
  EXPECT_TRUE(b.Unlock());

  bool created = false;
  qxos::SharedMemory m1, m2;
  ASSERT_TRUE(m1.Open(name, 4096, created));
  EXPECT_TRUE(created);
  // Seven bytes take the terminating NUL along, which the string comparison through the second
  // mapping needs.
  std::memcpy(m1.Data(), "shared", 7);
  ASSERT_TRUE(m2.Open(name, 4096, created));
  EXPECT_FALSE(created);
  // Only the first Open reports creation.
  EXPECT_STREQ(static_cast<const char*>(m2.Data()), "shared");
  EXPECT_TRUE(qxos::SharedMemory::Remove(name));
}

}  // namespace
