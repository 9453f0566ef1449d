// Files, folders and paths (os_files.cpp).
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

TEST_F(OsTest, FilesAndFolders) {
  std::string file = dir_ + "/a.txt";
  ASSERT_TRUE(qxos::WriteFileAtomically(file, "hello", 5));
  qxos::FileStat st;
  ASSERT_TRUE(qxos::StatPath(file, st));
  EXPECT_TRUE(st.isRegular);
  EXPECT_EQ(st.size, 5u);
  EXPECT_GT(st.modificationTime, 0);
  std::string text;
  ASSERT_TRUE(qxos::ReadWholeFile(file, text, 5));
  EXPECT_EQ(text, "hello");
  EXPECT_FALSE(qxos::ReadWholeFile(file, text, 4));
  EXPECT_EQ(qxos::LastError(), EFBIG);
  EXPECT_EQ(text, "");

  // Replacing keeps no temporary beside the target.
  ASSERT_TRUE(qxos::WriteFileAtomically(file, "bye", 3));
  ASSERT_TRUE(qxos::MakeDirectories(dir_ + "/x/y/z"));
  EXPECT_FALSE(qxos::MakeDirectory(dir_ + "/p/q"));  // one level only
  std::vector<qxos::DirEntry> entries;
  ASSERT_TRUE(qxos::ListDirectory(dir_, entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_FALSE(entries[0].isDirectory);
  EXPECT_EQ(entries[1].name, "x");
  EXPECT_TRUE(entries[1].isDirectory);

  EXPECT_TRUE(qxos::RenamePath(file, dir_ + "/x/b.txt"));
  EXPECT_FALSE(qxos::PathExists(file));
  EXPECT_FALSE(qxos::RemoveDirectory(dir_ + "/x"));  // not empty
  EXPECT_TRUE(qxos::RemoveTree(dir_ + "/x"));
  EXPECT_FALSE(qxos::PathExists(dir_ + "/x"));
  EXPECT_FALSE(qxos::StatPath(dir_ + "/missing", st));
  EXPECT_EQ(qxos::LastError(), ENOENT);
  EXPECT_FALSE(qxos::ErrorText(ENOENT).empty());
  EXPECT_EQ(qxos::ErrorText(0), "");
}

// The limit also holds for files that announce no size, and folders are refused.
TEST_F(OsTest, ReadWholeFileLimits) {
  std::string text;
  ASSERT_TRUE(qxos::ReadWholeFile("/proc/self/status", text, 1u << 20));
  EXPECT_NE(text.find("Pid:"), std::string::npos);
  EXPECT_FALSE(qxos::ReadWholeFile("/proc/self/status", text, 16));
  EXPECT_EQ(qxos::LastError(), EFBIG);
  EXPECT_FALSE(qxos::ReadWholeFile(dir_, text, 1u << 20));
  EXPECT_EQ(qxos::LastError(), EISDIR);
  EXPECT_FALSE(qxos::ReadWholeFile("/dev/zero", text, 1u << 20));
  EXPECT_EQ(qxos::LastError(), EINVAL);
  EXPECT_FALSE(qxos::ReadWholeFile(dir_ + "/missing", text, 1u << 20));
  EXPECT_EQ(qxos::LastError(), ENOENT);
  ASSERT_TRUE(qxos::WriteFileAtomically(dir_ + "/empty", "", 0));
  EXPECT_TRUE(qxos::ReadWholeFile(dir_ + "/empty", text, 0));
  EXPECT_EQ(text, "");
}

// Links are followed to tell files from folders; a dangling link is neither.
TEST_F(OsTest, ListDirectoryKinds) {
  ASSERT_TRUE(qxos::WriteFileAtomically(dir_ + "/file", "x", 1));
  ASSERT_TRUE(qxos::MakeDirectory(dir_ + "/sub"));
  ASSERT_EQ(::symlink("file", (dir_ + "/to-file").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir_ + "/to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("none", (dir_ + "/dangling").c_str()), 0);
  std::vector<qxos::DirEntry> entries;
  ASSERT_TRUE(qxos::ListDirectory(dir_, entries));
  struct Row {
    const char* name;
    bool dir, reg;
  } rows[] = {{"dangling", false, false},
              {"file", false, true},
              {"sub", true, false},
              {"to-file", false, true},
              {"to-sub", true, false}};
  ASSERT_EQ(entries.size(), std::size(rows));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, rows[i].name);
    EXPECT_EQ(entries[i].isDirectory, rows[i].dir) << rows[i].name;
    EXPECT_EQ(entries[i].isRegular, rows[i].reg) << rows[i].name;
  }
  EXPECT_FALSE(qxos::ListDirectory(dir_ + "/file", entries));
  EXPECT_EQ(qxos::LastError(), ENOTDIR);
  EXPECT_TRUE(entries.empty());
}

TEST(OsPaths, AbsoluteAndFolder) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a/b/../c", "/a/c"}, {"/a/./b//c/", "/a/b/c/"}, {"/..", "/"}, {"/", "/"}};
  for (const Case& c : cases) EXPECT_EQ(qxos::AbsolutePath(c.in), c.out) << c.in;
  EXPECT_EQ(qxos::AbsolutePath("rel"), qxos::CurrentDirectory() + "/rel");
  EXPECT_EQ(qxos::FolderOf("/a/b/c"), "/a/b");
  EXPECT_EQ(qxos::FolderOf("/a"), "/");
  EXPECT_EQ(qxos::FolderOf("a"), "");
}

}  // namespace
