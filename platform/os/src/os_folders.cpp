// The special folders.
#include "platform/os/os.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qxos {
namespace {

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
  if (!v.empty() && v[0] == '/') return v;
  return HomeFolder() + "/.config";
}

std::string CommonDocumentsFolder() {
  std::string v = Env("QX_COMMON_DOCUMENTS");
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
  if (!v.empty()) {
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    return v;
  }
  return "/tmp";
}

}  // namespace qxos
