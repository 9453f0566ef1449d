#include "reuse/pfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reuse/fdb.h"
#include "reuse/reuse_msg.h"

namespace {
int gMode[2] = {0, 0};
unsigned gTempCounter = 0;

bool Fits(const std::string& s) { return s.size() < static_cast<size_t>(kPFS_PathMax); }

bool MakeDirs(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i < path.size(); ++i) {
    partial += path[i];
    if (path[i] != '/' || partial.size() == 1) continue;
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

namespace {
std::string Joined(const char* folder, const char* name) {
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/') path += '/';
  if (name) path += (*name == '/' && !path.empty()) ? name + 1 : name;
  return path;
}
}  // namespace

int PFS_concat(char* out, const char* folder, const char* name) {
  if (!out || !folder) return 0;
  const std::string path = Joined(folder, name);
  if (!Fits(path)) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

int PFS_create_dir(char* destination, const char* folder, const char* name) {
  std::string path = Joined(folder, name);
  if (path.empty() || path.back() != '/') path += '/';
  if (!Fits(path)) return 0;
  std::memcpy(destination, path.c_str(), path.size() + 1);
  return MakeDirs(path) ? 1 : 0;
}

int PFS_find_file(char* out, const char* name, const char*) {
  if (!name) return 0;
  char resolved[FDB_SPEC_MAX];
  if (fdb_file_spec(resolved, name, "") <= 0) return 0;
  const std::string path(resolved);
  struct stat st;
  if (!Fits(path) || ::stat(path.c_str(), &st) != 0) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

int PFS_make_temp(char* buffer, const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "%u_%u.%s", static_cast<unsigned>(::getpid()), ++gTempCounter, "tmp");
    const std::string path = folder + (prefix ? prefix : "") + name;
    if (!Fits(path)) break;
    if (::access(path.c_str(), F_OK) != 0) {
      std::memcpy(buffer, path.c_str(), path.size() + 1);
      return 1;
    }
  }
  KRN_print("PFS_make_temp %s : FAILED\n", prefix ? prefix : "");
  return 0;
}

int PFS_set_mode(int first, int second) {
  const int previous = gMode[0];
  gMode[0] = first;
  gMode[1] = second;
  return previous;
}

int PFS_get_mode(int which) { return which == 1 ? gMode[1] : gMode[0]; }

void FileNameGetNameType(const char* spec, char* out) {
  const char* base = spec ? spec : "";
  for (const char* p = base; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  const size_t n = std::strlen(base) < static_cast<size_t>(kPFS_PathMax - 1) ? std::strlen(base) : kPFS_PathMax - 1;
  std::memcpy(out, base, n);
  out[n] = 0;
}
