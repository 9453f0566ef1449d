// A benchmark program's scratch folder is made under $TMPDIR and removed when the program ends,
// also when SIGINT, SIGTERM or SIGHUP ends it; nothing is left in $TMPDIR.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Probe {
  pid_t pid = -1;
  std::string folder;  // the scratch folder the program printed
};

// Starts the probe with TMPDIR set to `tmp` and reads the folder it prints.
Probe Start(const std::string& tmp, bool wait) {
  int out[2];
  Probe run;
  if (::pipe(out) != 0) return run;
  run.pid = ::fork();
  if (run.pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const char* probe = QX_BENCH_SCRATCH_PROBE;
    if (wait)
      ::execl(probe, probe, "wait", static_cast<char*>(nullptr));
    else
      ::execl(probe, probe, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') run.folder += c;
  ::close(out[0]);
  return run;
}

bool Empty(const std::string& folder) { return fs::is_empty(folder); }

class BenchScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp = std::string(QX_TEST_TMP_DIR) + "/benchscratch-" + std::to_string(::getpid());
    fs::remove_all(tmp);
    fs::create_directories(tmp);
  }
  void TearDown() override { fs::remove_all(tmp); }
  std::string tmp;
};

TEST_F(BenchScratch, TheFolderIsMadeUnderTmpdirAndRemovedAtTheEnd) {
  const Probe run = Start(tmp, false);
  ASSERT_GT(run.pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fs::path(run.folder).parent_path(), fs::path(tmp));
  EXPECT_EQ(fs::path(run.folder).filename().string().rfind("qxbench-", 0), 0u) << run.folder;
  EXPECT_TRUE(Empty(tmp));
}

TEST_F(BenchScratch, ASignalThatEndsTheProgramRemovesTheFolderToo) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const Probe run = Start(tmp, true);
    ASSERT_GT(run.pid, 0);
    // The program is waiting with its file written.
    EXPECT_TRUE(fs::exists(run.folder + "/plates.bin"));
    ASSERT_EQ(::kill(run.pid, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
    // The signal still ends the program as it would have.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_FALSE(fs::exists(run.folder));
    EXPECT_TRUE(Empty(tmp));
  }
}

}  // namespace
