// The registry file (os_registry.cpp).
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

// Values are written to a registry file in the scratch folder, chosen through an environment
// variable, and read back by key and name. Lookups ignore case and a trailing backslash, and
// deleting a key takes its subkeys along.
TEST_F(OsTest, Registry) {
  setenv("QX_REGISTRY_FILE", (dir_ + "/conf/registry").c_str(), 1);
  // Backslash, tab, newline and percent must all come back unchanged.
  qxos::RegistryValue v{qxos::kRegString, "C:\\Program Files\tx\n%"};
  ASSERT_TRUE(qxos::RegistrySet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Path", v));
  // The explicit length keeps the zero bytes; without it the string would end after \x01.
  qxos::RegistryValue d{qxos::kRegDword, std::string("\x01\x00\x00\x00", 4)};
  ASSERT_TRUE(qxos::RegistrySet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Count", d));
  qxos::RegistryValue got;
  ASSERT_TRUE(qxos::RegistryGet("hkey_current_user\\software\\quor\\settings\\", "PATH", got));
  EXPECT_EQ(got.type, qxos::kRegString);
  EXPECT_EQ(got.data, v.data);
  ASSERT_TRUE(qxos::RegistryGet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Count", got));
  EXPECT_EQ(got.data, d.data);
  EXPECT_EQ(qxos::RegistrySubKeys("HKEY_CURRENT_USER\\Software"), std::vector<std::string>{"Quor"});
  // Path was set first, yet Count is listed first.
  EXPECT_EQ(qxos::RegistryValueNames("HKEY_CURRENT_USER\\Software\\Quor\\Settings"),
            (std::vector<std::string>{"Count", "Path"}));
  EXPECT_FALSE(qxos::RegistryGet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Missing", got));
  // An empty value name deletes the key itself, so Settings below it goes too.
  ASSERT_TRUE(qxos::RegistryDelete("HKEY_CURRENT_USER\\Software\\Quor", ""));
  EXPECT_FALSE(qxos::RegistryGet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Path", got));
  unsetenv("QX_REGISTRY_FILE");
}

}  // namespace
