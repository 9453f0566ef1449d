// Child processes with pipes, started with posix_spawn (safe in threaded programs).
#include "platform/os/os.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace qxos {
namespace {

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Process::~Process() {
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
  if (pid_ > 0 && !reaped_) {
    int status = 0;
    waitpid(pid_, &status, WNOHANG);
  }
}

bool Process::Start(const ProcessOptions& options) {
  failedStep_ = StartStep::kOther;
  if (pid_ > 0) {
    errno = EBUSY;
    return false;
  }
  if (options.argv.empty() || options.argv[0].empty()) {
    errno = EINVAL;
    return false;
  }
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {inPipe, outPipe, errPipe}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  if (options.pipeStdout && pipe2(outPipe, O_CLOEXEC) != 0)
    failedStep_ = StartStep::kOutputPipe;
  else if (options.pipeStderr && !options.stderrToStdout && pipe2(errPipe, O_CLOEXEC) != 0)
    failedStep_ = StartStep::kErrorPipe;
  else if (options.pipeStdin && pipe2(inPipe, O_CLOEXEC) != 0)
    failedStep_ = StartStep::kInputPipe;
  else
    failedStep_ = StartStep::kNone;
  if (failedStep_ != StartStep::kNone) {
    int e = errno;
    closeAll();
    errno = e;
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipeStdin) posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  if (options.pipeStdout) posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (options.stderrToStdout)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else if (options.pipeStderr)
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

  std::vector<char*> argv;
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : options.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), options.environment.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    closeAll();
    failedStep_ = StartStep::kSpawn;
    errno = rc;
    return false;
  }
  CloseFd(inPipe[0]);
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  pid_ = pid;
  reaped_ = false;
  return true;
}

bool Process::Wait(int timeoutMs, int& exitCode) {
  if (pid_ <= 0) {
    errno = ESRCH;
    return false;
  }
  if (reaped_) {
    exitCode = exitCode_;
    return true;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  int sleepMs = 1;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      exitCode_ = ExitCodeOf(status);
      exitCode = exitCode_;
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    if (r == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
      if (sleepMs < 20) sleepMs *= 2;
    }
  }
}

bool Process::IsRunning() {
  if (pid_ <= 0 || reaped_) return false;
  int code = 0;
  return !Wait(0, code);
}

bool Process::Terminate(bool force) {
  if (pid_ <= 0 || reaped_) {
    errno = ESRCH;
    return false;
  }
  return kill(pid_, force ? SIGKILL : SIGTERM) == 0;
}

void Process::CloseStdin() { CloseFd(in_); }

bool Process::WriteStdin(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(in_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

static long ReadFd(int fd, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long Process::ReadStdout(void* buffer, std::size_t size) { return ReadFd(out_, buffer, size); }
long Process::ReadStderr(void* buffer, std::size_t size) { return ReadFd(err_, buffer, size); }

}  // namespace qxos
