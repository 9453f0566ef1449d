#include "reuse/reuse_setupenv.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long kMaxFile = 64 * 1024;
constexpr int kMaxLines = 1000;
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxValue = 4095;

bool ValidName(const std::string& n) {
  if (n.empty() || n.size() > kMaxName || std::isdigit(static_cast<unsigned char>(n[0]))) return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

std::string DefaultPath() {
  if (const char* f = std::getenv("QX_ENVIRONMENT_FILE"); f && *f) return f;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::string(h) + "/.config";
  else
    return {};
  return base + "/quor/environment.cfg";
}

}  // namespace

int qxsetupenv_file(const char* path, int* bad_line) {
  if (bad_line) *bad_line = 0;
  if (!path || !*path) return 0;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  std::string text;
  bool ok = ::flock(fd, LOCK_SH) == 0;
  struct stat st {};
  if (ok && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFile)) ok = false;
  if (ok) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 || static_cast<long>(text.size()) + n > kMaxFile) {
        ok = false;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  if (!ok) return -1;
  // All lines are checked before any variable is set.
  std::vector<std::pair<std::string, std::string>> vars;
  int line = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(at, end - at);
    at = end + 1;
    if (++line > kMaxLines) {
      if (bad_line) *bad_line = line;
      return -1;
    }
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.empty() || l[0] == '#') continue;
    const std::size_t eq = l.find('=');
    if (eq == std::string::npos || !ValidName(l.substr(0, eq)) || l.size() - eq - 1 > kMaxValue ||
        l.find('\0') != std::string::npos) {
      if (bad_line) *bad_line = line;
      return -1;
    }
    vars.emplace_back(l.substr(0, eq), l.substr(eq + 1));
  }
  int set = 0;
  for (const auto& [name, value] : vars)
    if (!std::getenv(name.c_str()) && ::setenv(name.c_str(), value.c_str(), 0) == 0) ++set;
  return set;
}

int qxsetupenv_default() { return qxsetupenv_file(DefaultPath().c_str(), nullptr); }
