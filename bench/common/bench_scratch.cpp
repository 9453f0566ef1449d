#include "bench_scratch.h"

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
