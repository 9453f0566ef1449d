// Host, machine and user information; the tick counter.
#include "platform/os/os.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <vector>

namespace qxos {
namespace {

bool FromPasswd(const passwd* pw, UserInfo& out) {
  if (!pw) return false;
  out = UserInfo{};
  out.name = pw->pw_name ? pw->pw_name : "";
  std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
  out.fullName = gecos.substr(0, gecos.find(','));
  out.home = pw->pw_dir ? pw->pw_dir : "";
  out.shell = pw->pw_shell ? pw->pw_shell : "";
  out.uid = pw->pw_uid;
  out.gid = pw->pw_gid;
  return true;
}

}  // namespace

std::string HostName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

std::string MachineId() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  std::getline(in, id);
  if (id.size() != 32) return {};
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
  return id;
}

std::uint64_t MonotonicMillis() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t TickCount() { return static_cast<std::uint32_t>(MonotonicMillis()); }

bool CurrentUser(UserInfo& out) {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result) != 0 || !result) return false;
  return FromPasswd(result, out);
}

bool LookupUser(const std::string& name, UserInfo& out) {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (name.empty() || getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &result) != 0 || !result)
    return false;
  return FromPasswd(result, out);
}

}  // namespace qxos
