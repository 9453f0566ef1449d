#include "qx_test_paths.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace qx_test {
namespace {

// The file is the build's own and small; a line longer than this, or more lines, is not one.
constexpr size_t kMaxLine = 8192, kMaxNames = 512;

struct Table {
  std::string file;
  std::map<std::string, std::string> values;
  std::string problem;  // why the file could not be read, empty when it was
};

const Table& Paths() {
  static const Table table = [] {
    Table t;
    char exe[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", exe, PATH_MAX);
    if (n <= 0) {
      t.problem = "the program's own path is unknown (/proc/self/exe)";
      return t;
    }
    t.file = std::string(exe, size_t(n)) + ".paths";
    std::FILE* in = std::fopen(t.file.c_str(), "r");
    if (!in) {
      t.problem = "it cannot be read";
      return t;
    }
    char line[kMaxLine];
    while (t.values.size() < kMaxNames && std::fgets(line, sizeof line, in)) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      const size_t eq = text.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      t.values.emplace(text.substr(0, eq), text.substr(eq + 1));
    }
    std::fclose(in);
    return t;
  }();
  return table;
}

}  // namespace

const char* Path(const char* name) noexcept {
  const Table& t = Paths();
  const auto it = t.values.find(name);
  if (it != t.values.end()) return it->second.c_str();
  std::fprintf(stderr, "%s: the build's paths file %s %s (build the program again)\n", name,
               t.file.empty() ? "of this program" : t.file.c_str(),
               t.problem.empty() ? "has no such name" : t.problem.c_str());
  std::abort();
}

const char* JoinTexts(const char* const* texts, unsigned count) noexcept {
  std::string joined;
  for (unsigned i = 0; i < count; ++i) joined += texts[i] ? texts[i] : "";
  // Kept for the life of the program, each distinct text once.
  static std::mutex lock;
  static std::set<std::string>* kept = new std::set<std::string>;
  const std::lock_guard<std::mutex> hold(lock);
  return kept->insert(std::move(joined)).first->c_str();
}

}  // namespace qx_test
