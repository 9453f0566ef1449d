// Folder functions of the C base libraries over platform/os.
#include "reuse/rsys.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "reuse/reuse_error.h"
#include "reuse/reuse_list.h"
#include "reuse/reuse_text.h"
#include "reuse/reuse_utf8.h"

namespace {

const char kSource[] = "REUSE/src/rsys";

// The system name of a UTF-8 path; "" when it cannot be converted.
std::string SystemName(const char* path) {
  std::string out;
  if (!path || !*path) return out;
  // Room for four output bytes per input byte plus 16: a 10-byte path gets 56.
  std::vector<char> buffer(std::strlen(path) * 4 + 16);
  if (utf8_system_name(path, buffer.data(), buffer.size())) out = buffer.data();
  return out;
}

// The entries of a folder whose names do not start with '.'; empty when it cannot be read.
std::vector<qxos::DirEntry> VisibleEntries(const std::string& folder) {
  std::vector<qxos::DirEntry> entries, visible;
  // Callers cannot tell an unreadable folder from an empty one; both give no entries.
  if (folder.empty() || !qxos::ListDirectory(folder, entries)) return visible;
  for (qxos::DirEntry& e : entries)
    if (e.name[0] != '.') visible.push_back(std::move(e));
  return visible;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// True when the stored name sorts strictly after the added one, ignoring case. Names that differ
// only in case give 0.
int name_after(const void* stored, const void* added) {
  const char* s = static_cast<const char*>(stored);
  const char* a = static_cast<const char*>(added);
  return rsys_name_ge(s, a) && reuse_strcmp_nocase(s, a) != 0;
}

}  // namespace

int32_t rsys_mkdir(const char* path, int) {
  const std::string p = SystemName(path);
  // A null or unconvertible path fails here without reaching the system call.
  const int r = !p.empty() && qxos::MakeDirectory(p) ? 0 : -1;
  if (r != 0) reuse_errorf(kSource, __LINE__, "rsys_mkdir : Unable to make directory %s", path ? path : "");
  return r;
}

bool rsys_exists(const char* path) {
  // Trailing separators are dropped before the test, but one character stays, so "/" remains the
  // root.
  std::string p = path ? path : "";
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  return qxos::IsDirectory(SystemName(p.c_str()));
}

// Copies depth first and answers 1 when done. The first entry that fails ends the copy with 0, and
// what was copied before it stays in the destination. Names starting with '.' are not copied.
int32_t rsys_copy_tree(const char* destination, const char* source) {
  const std::string dst = WithSlash(destination ? destination : "");
  const std::string src = WithSlash(source ? source : "");
  if (!rsys_exists(dst.c_str()) && !qxos::MakeDirectory(SystemName(dst.c_str()))) return 0;
  for (const qxos::DirEntry& e : VisibleEntries(SystemName(src.c_str()))) {
    const bool copied = e.isDirectory ? rsys_copy_tree((dst + e.name).c_str(), (src + e.name + "/").c_str()) != 0
                                      : utf8_copy_file((src + e.name).c_str(), (dst + e.name).c_str(), 0) != 0;
    if (!copied) return 0;
  }
  return 1;
}

// Answers 0 both for a finished copy and for a missing source, and -1 when copying a single file
// fails.
int32_t rsys_copy(const char* destination, const char* source) {
  if (!source || !destination || !*source) return 0;
  const std::string src = source;
  if (src.find('*') == std::string::npos) {
    if (!qxos::PathExists(SystemName(source))) return 0;
    return utf8_copy_file(source, destination, 0) ? 0 : -1;
  }
  const size_t slash = src.find_last_of('/');
  if (slash == std::string::npos) {
    reuse_errorf(kSource, __LINE__, "%s", "Invalid source directory !");
    return -1;
  }
  rsys_copy_tree(destination, src.substr(0, slash + 1).c_str());
  return 0;
}

int32_t rsys_remove_dir(const char* folder) {
  std::string f = SystemName(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  for (const qxos::DirEntry& e : VisibleEntries(f)) {
    const std::string p = f + "/" + e.name;
    if (e.isDirectory)
      qxos::RemoveDirectory(p);  // only an empty one goes
    else
      qxos::RemoveFile(p);
  }
  // A null or unconvertible folder leaves f empty, so nothing was listed above and nothing is
  // removed here.
  if (!f.empty()) qxos::RemoveDirectory(f);
  return 0;
}

bool rsys_name_ge(const char* a, const char* b) { return reuse_strcmp_nocase(a, b) >= 0; }

// Null means the list could not be made; a folder that cannot be read gives an empty list instead.
LIST* rsys_scan_dir(const char* folder) {
  LIST* list = list_new(30, 128, name_after);
  if (!list) return nullptr;
  std::string f = SystemName(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  for (const qxos::DirEntry& e : VisibleEntries(f)) {
    // 127 bytes is the longest name that fits with its terminator. A longer one is reported and
    // passed over, and the scan goes on.
    if (e.name.size() >= 128) {
      reuse_errorf(kSource, __LINE__, "%s", "rsys_scan_dir : path too long !, directory not inserted in list");
      continue;
    }
    // The zero fill supplies the terminator, which memcpy does not copy.
    char item[128] = {};
    std::memcpy(item, e.name.data(), e.name.size());
    list_insert(list, item);
  }
  return list;
}
