// Files, folders and paths (os_files.cpp).
#include <gtest/gtest.h>

#include <platform/os/os.h>

#include "os_test_support.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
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

// Runs read in a thread of its own; when it has not answered within a generous bound, the FIFO
// gets a writer (which ends a read waiting on it) and the test fails instead of hanging.
template <typename Read>
bool AnswersWithoutWaiting(const std::string& fifo, Read read) {
  std::promise<void> done;
  std::future<void> answered = done.get_future();
  std::thread reader([&] {
    read();
    done.set_value();
  });
  const bool inTime = answered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!inTime) {
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
  }
  reader.join();
  return inTime;
}

// A FIFO is not a file: neither reader opens it for reading (which would wait for a writer).
TEST_F(OsTest, FifosAreRefusedWithoutWaiting) {
  const std::string fifo = dir_ + "/x.ct";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text = "x";
  bool whole = true;
  int wholeError = 0;
  EXPECT_TRUE(AnswersWithoutWaiting(fifo, [&] {
    whole = qxos::ReadWholeFile(fifo, text, 1u << 20);
    wholeError = qxos::LastError();
  }));
  EXPECT_FALSE(whole);
  EXPECT_EQ(wholeError, EINVAL);
  EXPECT_EQ(text, "");
  std::int64_t head = 0;
  int headError = 0;
  char buffer[8];
  EXPECT_TRUE(AnswersWithoutWaiting(fifo, [&] {
    head = qxos::ReadFileHead(fifo, buffer, sizeof buffer);
    headError = qxos::LastError();
  }));
  EXPECT_EQ(head, -1);
  EXPECT_EQ(headError, EINVAL);
}

// The head of a file: what there is up to the size asked; folders and missing files refused.
TEST_F(OsTest, ReadFileHeadReadsTheFirstBytes) {
  ASSERT_TRUE(qxos::WriteFileAtomically(dir_ + "/h.bin", "0123456789", 10));
  char b[16] = {};
  EXPECT_EQ(qxos::ReadFileHead(dir_ + "/h.bin", b, 4), 4);
  EXPECT_EQ(std::string(b, 4), "0123");
  EXPECT_EQ(qxos::ReadFileHead(dir_ + "/h.bin", b, sizeof b), 10);
  EXPECT_EQ(std::string(b, 10), "0123456789");
  EXPECT_EQ(qxos::ReadFileHead(dir_, b, sizeof b), -1);
  EXPECT_EQ(qxos::LastError(), EISDIR);
  EXPECT_EQ(qxos::ReadFileHead(dir_ + "/missing", b, sizeof b), -1);
  EXPECT_EQ(qxos::LastError(), ENOENT);
  EXPECT_EQ(qxos::ReadFileHead("/dev/zero", b, sizeof b), -1);
  EXPECT_EQ(qxos::LastError(), EINVAL);
}

// An open handle's file opens anew under the name given for it, from its start, the handle
// keeping its position; a handle that is not open has no name.
TEST_F(OsTest, AnOpenHandleHasANameToOpenItsFileAgain) {
  ASSERT_TRUE(qxos::WriteFileAtomically(dir_ + "/o.bin", "abcdef", 6));
  const int fd = ::open((dir_ + "/o.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
  const std::string name = qxos::OpenFilePath(fd);
  ASSERT_FALSE(name.empty());
  char b[8] = {};
  EXPECT_EQ(qxos::ReadFileHead(name, b, sizeof b), 6);
  EXPECT_EQ(std::string(b, 6), "abcdef");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
  ::close(fd);
  EXPECT_EQ(qxos::OpenFilePath(fd), "");
  EXPECT_EQ(qxos::LastError(), EBADF);
  EXPECT_EQ(qxos::OpenFilePath(-1), "");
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
