// Special folders (os_folders.cpp).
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

TEST(OsFolders, FromEnvironment) {
  setenv("QX_COMMON_DOCUMENTS", "/srv/docs", 1);
  EXPECT_EQ(qxos::CommonDocumentsFolder(), "/srv/docs");
  unsetenv("QX_COMMON_DOCUMENTS");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(qxos::CommonDocumentsFolder(), "/data/quor");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(qxos::CommonDocumentsFolder(), "/home/someone/.local/share/quor");
  EXPECT_EQ(qxos::ConfigFolder(), "/home/someone/.config");
}

}  // namespace
