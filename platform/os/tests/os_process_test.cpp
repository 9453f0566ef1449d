// Child processes (os_process.cpp).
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

// Children are started from an options struct, fed and read through the requested pipes, then
// waited for to get their exit code. One process ends by itself, one reports failure, one is
// killed after a timed-out wait, and two never start.
TEST(OsProcess, PipesAndExitCodes) {
  qxos::Process p;
  qxos::ProcessOptions o;
  o.argv = {"cat"};
  o.pipeStdin = o.pipeStdout = true;
  ASSERT_TRUE(p.Start(o));
  EXPECT_TRUE(p.IsRunning());
  ASSERT_TRUE(p.WriteStdin("ping\n", 5));
  // The cat child ends only at end of input, so without this close the read loop below would wait
  // forever.
  p.CloseStdin();
  char buffer[64];
  std::string got;
  long n;
  while ((n = p.ReadStdout(buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "ping\n");
  int code = -1;
  ASSERT_TRUE(p.Wait(-1, code));
  EXPECT_EQ(code, 0);

  qxos::Process q;
  o = {};
  o.argv = {"/bin/sh", "-c", "echo oops >&2; exit 7"};
  o.pipeStderr = true;
  ASSERT_TRUE(q.Start(o));
  n = q.ReadStderr(buffer, sizeof buffer);
  // A failed read may give a negative count, which as a size would be huge; it is taken as 0.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)), "oops\n");
  ASSERT_TRUE(q.Wait(5000, code));
  EXPECT_EQ(code, 7);

  qxos::Process s;
  o = {};
  o.argv = {"sleep", "30"};
  ASSERT_TRUE(s.Start(o));
  EXPECT_FALSE(s.Wait(20, code));
  EXPECT_EQ(qxos::LastError(), ETIMEDOUT);
  ASSERT_TRUE(s.Terminate(true));
  ASSERT_TRUE(s.Wait(5000, code));
  // Death by a signal is reported as 128 plus its number: SIGKILL is 9, so 137.
  EXPECT_EQ(code, 128 + 9);

  qxos::Process missing;
  o = {};
  o.argv = {"/no/such/program"};
  EXPECT_FALSE(missing.Start(o));
  EXPECT_EQ(qxos::LastError(), ENOENT);
  EXPECT_EQ(missing.FailedStep(), qxos::Process::StartStep::kSpawn);
  EXPECT_EQ(p.FailedStep(), qxos::Process::StartStep::kNone);
  // An empty argv is refused at a different step than a program that can't be found.
  o.argv = {};
  EXPECT_FALSE(missing.Start(o));
  EXPECT_EQ(missing.FailedStep(), qxos::Process::StartStep::kOther);
}

TEST(OsProcess, WorkingDirectoryAndEnvironment) {
  qxos::Process p;
  qxos::ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "pwd; echo $QXVAR"};
  o.workingDirectory = "/";
  o.environment = {"QXVAR=value"};
  o.pipeStdout = true;
  ASSERT_TRUE(p.Start(o));
  std::string got;
  char buffer[64];
  long n;
  while ((n = p.ReadStdout(buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  int code = -1;
  ASSERT_TRUE(p.Wait(-1, code));
  EXPECT_EQ(got, "/\nvalue\n");
}

}  // namespace
