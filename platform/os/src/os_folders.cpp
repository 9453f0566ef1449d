// The special folders.
#include "platform/os/os.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qxos {
namespace {

// Makes an unset variable look the same as an empty one, so callers need a single test.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  UserInfo u;
  if (CurrentUser(u)) return u.home;
  return "/";
}

std::string ConfigFolder() {
  std::string v = Env("XDG_CONFIG_HOME");
  // A relative value is ignored in favour of the default below.
  if (!v.empty() && v[0] == '/') return v;
  return HomeFolder() + "/.config";
}

std::string UserFolder(const char* name, const char* fallback) {
  const std::string var = std::string("XDG_") + name + "_DIR";
  std::string v = Env(var.c_str());
  if (!v.empty() && v[0] == '/') return v;
  std::string text;
  // A file that is missing, unreadable or larger than 65536 bytes just leads to the fallback.
  if (ReadWholeFile(ConfigFolder() + "/user-dirs.dirs", text, 1 << 16)) {
    const std::string head = var + "=\"";
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      // A line holding only the head also ends in a quote, its opening one. The length test
      // rejects it, so the length computed below cannot wrap below zero.
      if (line.compare(0, head.size(), head) != 0 || line.size() <= head.size() || line.back() != '"') continue;
      std::string value = line.substr(head.size(), line.size() - head.size() - 1);
      // With the home folder "/home/u", "$HOME/Docs" becomes "/home/u/Docs".
      if (value.compare(0, 5, "$HOME") == 0) value = HomeFolder() + value.substr(5);
      // The first absolute value wins; a relative one is passed over and the search goes on.
      if (!value.empty() && value[0] == '/') return value;
    }
  }
  return HomeFolder() + "/" + fallback;
}

std::string CommonDocumentsFolder() {
  std::string v = Env("QX_COMMON_DOCUMENTS");
  // Unlike the XDG variables, this one is taken as it stands, even when relative.
  if (!v.empty()) return v;
  v = Env("XDG_DATA_HOME");
  if (!v.empty() && v[0] == '/') return v + "/quor";
  return HomeFolder() + "/.local/share/quor";
}

std::string CacheFolder() {
  std::string v = Env("XDG_CACHE_HOME");
  if (!v.empty() && v[0] == '/') return v;
  return HomeFolder() + "/.cache";
}

std::string TempFolder() {
  std::string v = Env("TMPDIR");
  // Trailing slashes go so that callers can append "/name": "/var/tmp/" becomes "/var/tmp", while
  // "/" alone is kept.
  if (!v.empty()) {
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    return v;
  }
  return "/tmp";
}

}  // namespace qxos
