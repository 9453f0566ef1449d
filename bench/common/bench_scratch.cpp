#include "bench_scratch.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The program's own name, for the folder's name.
std::string ProgramName() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string name = ec ? std::string() : self.filename().string();
  return name.empty() ? std::string("bench") : name;
}

// The folder's path and the arguments of its removal, kept where a signal handler can reach them
// without allocating.
char gPath[4096];
char* gRemove[] = {const_cast<char*>("/bin/rm"), const_cast<char*>("-rf"), const_cast<char*>("--"), gPath, nullptr};

// A run stopped by a signal (a time limit, ^C, a closed terminal) removes the folder too: only
// calls a handler may make (fork, exec, wait), then the signal's own ending.
void RemoveAndEnd(int signal) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(gRemove[0], gRemove);
    ::_exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void RemoveOnSignals(const std::string& path) {
  if (path.size() >= sizeof gPath) return;
  std::memcpy(gPath, path.c_str(), path.size() + 1);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    // A signal the caller ignores stays ignored.
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction act {};
    act.sa_handler = RemoveAndEnd;
    sigemptyset(&act.sa_mask);
    ::sigaction(signal, &act, nullptr);
  }
}

struct Scratch {
  std::string path;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qxbench-" + ProgramName() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "benchmark: cannot make a scratch folder \"%s\": %s\n", pattern.c_str(),
                   std::strerror(errno));
      std::exit(2);
    }
    path = pattern;
    ::setenv("TMPDIR", path.c_str(), 1);
    RemoveOnSignals(path);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) std::fprintf(stderr, "benchmark: cannot remove \"%s\": %s\n", path.c_str(), ec.message().c_str());
  }
};

Scratch& Instance() {
  static Scratch s;
  return s;
}

// Made before main, so that TMPDIR names it before any benchmark runs.
[[maybe_unused]] const bool kMade = (Instance(), true);

}  // namespace

const std::string& QX_BenchScratch() { return Instance().path; }
