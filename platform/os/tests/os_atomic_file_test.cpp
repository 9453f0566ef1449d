#include <gtest/gtest.h>

#include <platform/os/atomic_file.h>
#include <platform/os/os.h>

#include "os_test_support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The scratch folder of OsTest; a test may leave it read-only.
class AtomicFileTest : public OsTest {
 protected:
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    OsTest::TearDown();
  }

  std::string Read(const std::string& path) {
    std::string text;
    EXPECT_TRUE(qxos::ReadWholeFile(path, text, 1u << 30)) << path;
    return text;
  }
  std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<qxos::DirEntry> entries;
    EXPECT_TRUE(qxos::ListDirectory(folder, entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
};

using Names = std::vector<std::string>;

TEST_F(AtomicFileTest, CreatesAndReplacesExactly) {
  const std::string file = dir_ + "/data.bin";
  mode_t mask = ::umask(0);
  ::umask(mask);

  // Larger than the pieces the writer hands to the system at a time, and no multiple of them.
  std::string big((std::size_t(1) << 20) + 100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(qxos::WriteFileAtomically(file, big.data(), big.size()));
  EXPECT_EQ(Read(file), big);
  EXPECT_EQ(ModeOf(file), 0666 & ~mask);  // a new file gets the usual mode

  // A shorter replacement leaves nothing of the longer file; an empty one leaves an empty file.
  ASSERT_TRUE(qxos::WriteFileAtomically(file, "short", 5, false));
  EXPECT_EQ(Read(file), "short");
  ASSERT_TRUE(qxos::WriteFileAtomically(file, nullptr, 0));
  EXPECT_EQ(Read(file), "");
  EXPECT_EQ(EntriesOf(dir_), Names{"data.bin"});
}

TEST_F(AtomicFileTest, ReplacementKeepsTheMode) {
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    SCOPED_TRACE(mode);
    const std::string file = dir_ + "/kept";
    ASSERT_TRUE(qxos::WriteFileAtomically(file, "old", 3));
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(qxos::WriteFileAtomically(file, "new", 3));
    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(ModeOf(file), mode);
    ASSERT_TRUE(qxos::RemoveFile(file));
  }
}

TEST_F(AtomicFileTest, StreamingWriterCommitsOrAbandons) {
  const std::string file = dir_ + "/stream.txt";
  ASSERT_TRUE(qxos::WriteFileAtomically(file, "old", 3));
  {
    qxos::AtomicFile out;
    ASSERT_TRUE(out.open(file));
    EXPECT_TRUE(out.isOpen());
    EXPECT_EQ(out.target(), file);
    EXPECT_EQ(out.temporaryPath().rfind(file + ".tmp", 0), 0u);
    EXPECT_EQ(out.temporaryPath().size(), file.size() + 10);  // as long as mkstemp's ".XXXXXX" names
    std::fputs("half", out.stream());
    EXPECT_TRUE(out.write(" written", 8));
    EXPECT_EQ(Read(file), "old");  // nothing visible before the commit
    // Destroyed without commit: the old file stays, the temporary goes.
  }
  EXPECT_EQ(Read(file), "old");
  EXPECT_EQ(EntriesOf(dir_), Names{"stream.txt"});

  qxos::AtomicFile out;
  ASSERT_TRUE(out.open(file));
  std::fputs("line 1\n", out.stream());
  ASSERT_TRUE(out.write("line 2\n", 7));
  ASSERT_TRUE(out.commit(false));
  EXPECT_FALSE(out.isOpen());
  EXPECT_EQ(out.temporaryPath(), "");
  EXPECT_EQ(Read(file), "line 1\nline 2\n");
  EXPECT_EQ(EntriesOf(dir_), Names{"stream.txt"});

  // A closed writer refuses to write or commit.
  EXPECT_FALSE(out.write("x", 1));
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(errno, EBADF);
  out.abandon();  // harmless when closed
}

// flush() puts the bytes into the temporary without touching the target: the temporary holds
// them whole, the target keeps its bytes until commit, and an abandon after it leaves nothing.
TEST_F(AtomicFileTest, FlushWritesTheTemporaryAndLeavesTheTarget) {
  const std::string file = dir_ + "/pair.txt";
  ASSERT_TRUE(qxos::WriteFileAtomically(file, "old", 3));
  {
    qxos::AtomicFile out;
    ASSERT_TRUE(out.open(file));
    ASSERT_TRUE(out.write("new bytes", 9));
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(Read(out.temporaryPath()), "new bytes");
    EXPECT_EQ(Read(file), "old");
    out.abandon();
  }
  EXPECT_EQ(Read(file), "old");
  EXPECT_EQ(EntriesOf(dir_), Names{"pair.txt"});
  qxos::AtomicFile out;
  ASSERT_TRUE(out.open(file));
  ASSERT_TRUE(out.write("new bytes", 9));
  ASSERT_TRUE(out.flush(false));
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(Read(file), "new bytes");
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(errno, EBADF);
}

TEST_F(AtomicFileTest, DescriptorWritesReachTheFile) {
  const std::string file = dir_ + "/fd.bin";
  qxos::AtomicFile out;
  EXPECT_EQ(out.descriptor(), -1);
  ASSERT_TRUE(out.open(file));
  ASSERT_GE(out.descriptor(), 0);
  ASSERT_EQ(::write(out.descriptor(), "abcdef", 6), 6);
  ASSERT_EQ(::pwrite(out.descriptor(), "XY", 2, 2), 2);
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(Read(file), "abXYef");
}

TEST_F(AtomicFileTest, FailuresLeaveTheOldFileAndNoTemporary) {
  // A target in a missing folder: nothing can be created.
  errno = 0;
  EXPECT_FALSE(qxos::WriteFileAtomically(dir_ + "/missing/f", "x", 1));
  EXPECT_EQ(errno, ENOENT);
  qxos::AtomicFile missing;
  EXPECT_FALSE(missing.open(dir_ + "/missing/f"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(missing.isOpen());

  // The rename fails (the target is a folder that is not empty): the temporary is removed.
  ASSERT_TRUE(qxos::MakeDirectories(dir_ + "/folder/inner"));
  errno = 0;
  EXPECT_FALSE(qxos::WriteFileAtomically(dir_ + "/folder", "x", 1));
  EXPECT_NE(errno, 0);
  EXPECT_TRUE(qxos::IsDirectory(dir_ + "/folder/inner"));
  EXPECT_EQ(EntriesOf(dir_), Names{"folder"});

  // Writing fails half-way (a file-size limit stands in for a full disk): whether the failure
  // shows in write() or only when commit() flushes, the old file stays and the temporary goes.
  {
    const std::string file = dir_ + "/limited";
    ASSERT_TRUE(qxos::WriteFileAtomically(file, "old", 3));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const std::string big(5000, 'x');
    errno = 0;
    const bool direct = qxos::WriteFileAtomically(file, big.data(), big.size());
    const int directError = errno;
    qxos::AtomicFile buffered;
    const bool opened = buffered.open(file);
    if (opened) std::fputs(big.substr(0, 2000).c_str(), buffered.stream());  // stays buffered
    errno = 0;
    const bool committed = opened && buffered.commit(false);
    const int commitError = errno;

    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(direct);
    EXPECT_EQ(directError, EFBIG);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(committed);
    EXPECT_EQ(commitError, EFBIG);
    EXPECT_EQ(Read(file), "old");
    ASSERT_TRUE(qxos::RemoveFile(file));
    EXPECT_EQ(EntriesOf(dir_), Names{"folder"});
  }

  // A folder the caller may not write: the old file stays (root may write anywhere).
  if (::geteuid() != 0) {
    const std::string file = dir_ + "/locked/f";
    ASSERT_TRUE(qxos::MakeDirectory(dir_ + "/locked"));
    ASSERT_TRUE(qxos::WriteFileAtomically(file, "old", 3));
    ASSERT_EQ(::chmod((dir_ + "/locked").c_str(), 0500), 0);
    errno = 0;
    EXPECT_FALSE(qxos::WriteFileAtomically(file, "new", 3));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(Read(file), "old");
    EXPECT_EQ(EntriesOf(dir_ + "/locked"), Names{"f"});
    ::chmod((dir_ + "/locked").c_str(), 0700);
  }
}

TEST_F(AtomicFileTest, SymlinkTargetIsReplacedByTheFile) {
  const std::string real = dir_ + "/real";
  const std::string link = dir_ + "/link";
  ASSERT_TRUE(qxos::WriteFileAtomically(real, "pointed", 7));
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real", link.c_str()), 0);

  ASSERT_TRUE(qxos::WriteFileAtomically(link, "new", 3));
  qxos::FileStat st;
  ASSERT_TRUE(qxos::StatPath(link, st));
  EXPECT_FALSE(st.isSymlink);
  EXPECT_EQ(Read(link), "new");
  EXPECT_EQ(ModeOf(link), 0640u);  // the mode of the file the link named
  EXPECT_EQ(Read(real), "pointed");
}

TEST_F(AtomicFileTest, WritersOfOneTargetGetTheirOwnTemporaries) {
  const std::string file = dir_ + "/shared";
  qxos::AtomicFile a, b;
  ASSERT_TRUE(a.open(file));
  ASSERT_TRUE(b.open(file));
  EXPECT_NE(a.temporaryPath(), b.temporaryPath());
  ASSERT_TRUE(a.write("from a", 6));
  ASSERT_TRUE(b.write("from b!", 7));
  ASSERT_TRUE(a.commit());
  EXPECT_EQ(Read(file), "from a");
  ASSERT_TRUE(b.commit());
  EXPECT_EQ(Read(file), "from b!");
  EXPECT_EQ(EntriesOf(dir_), Names{"shared"});
}

// Threads replacing one file at once while another reads it: every read sees one writer's whole
// file, never a mix or a truncated file, and no temporary is left behind.
TEST_F(AtomicFileTest, ConcurrentWritersNeverMix) {
  const std::string file = dir_ + "/contended";
  constexpr int kWriters = 6;
  constexpr int kRounds = 40;
  constexpr std::size_t kSize = 64 * 1024;
  ASSERT_TRUE(qxos::WriteFileAtomically(file, std::string(kSize, 'a').data(), kSize));

  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, badReads{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // Each writer's file is one repeated letter, written in pieces through the stream.
      const std::string piece(kSize / 16, static_cast<char>('b' + w));
      for (int r = 0; r < kRounds; ++r) {
        qxos::AtomicFile out;
        bool ok = out.open(file);
        for (int i = 0; ok && i < 16; ++i) ok = out.write(piece.data(), piece.size());
        if (!ok || !out.commit(r % 2 == 0)) ++failures;
      }
    });
  }
  std::thread reader([&] {
    while (!done) {
      std::string text;
      if (!qxos::ReadWholeFile(file, text, kSize) || text.size() != kSize ||
          text.find_first_not_of(text[0]) != std::string::npos)
        ++badReads;
    }
  });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_EQ(EntriesOf(dir_), Names{"contended"});
}

}  // namespace
