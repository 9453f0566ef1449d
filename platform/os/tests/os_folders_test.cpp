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

// Special folders are looked up from environment variables, and the first test clears the winning
// variable before it checks the next fallback. The second points the configuration folder at its
// scratch folder, so that the user-dirs.dirs it writes there is the one read. The environment
// belongs to the whole process, so HOME stays changed after both tests.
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

TEST_F(OsTest, UserFolders) {
  const std::string& dir = dir_;
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  unsetenv("XDG_DESKTOP_DIR");
  EXPECT_EQ(qxos::UserFolder("DOCUMENTS", "Documents"), "/home/someone/Documents");  // no user-dirs.dirs
  // The first argument of UserFolder selects the XDG_..._DIR entry; the second names the folder
  // under HOME used when no entry serves.
  std::string dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n"
      "XDG_MUSIC_DIR=\"relative\"\n";
  ASSERT_TRUE(qxos::WriteFileAtomically(dir + "/user-dirs.dirs", dirs.data(), dirs.size()));
  EXPECT_EQ(qxos::UserFolder("DESKTOP", "Desktop"), "/home/someone/Schreibtisch");
  EXPECT_EQ(qxos::UserFolder("DOCUMENTS", "Documents"), "/srv/papers");
  EXPECT_EQ(qxos::UserFolder("MUSIC", "Music"), "/home/someone/Music");  // not absolute: the fallback
  // The environment wins over the file, which still says /srv/papers.
  setenv("XDG_DOCUMENTS_DIR", "/elsewhere", 1);
  EXPECT_EQ(qxos::UserFolder("DOCUMENTS", "Documents"), "/elsewhere");
  unsetenv("XDG_DOCUMENTS_DIR");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
