/*
 * Turns file specs into absolute local paths and offers the parsing, display, copy, delete and
 * temporary folder helpers that go with them. Localise is the common route: it drops "file:",
 * turns backslashes round, expands a logical device from the environment, anchors a relative name
 * and folds the dots. FileNameParse instead works on the text alone, leaving logical names as
 * written and never looking at the disk. Path results mostly leave through Put, which limits them
 * to PFS_NAME_MAX bytes. The scheme switch, the chosen temporary folder and the share table
 * persist between calls as process-wide state.
 */
#include "reuse/pfs_path.h"

#include "platform/os/os.h"
#include "reuse/pfs.h"
#include "reuse/reuse_msg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <vector>

namespace {

constexpr const char kScheme[] = "file:";
// Must stay the length of kScheme without its terminator, since DropScheme both compares and cuts
// by it.
constexpr size_t kSchemeLength = 5;
bool gSchemePrefix = true;
// Empty means not chosen yet: PFS_tempdir fills it on first use and PFS_reset_tempdir empties it
// again.
std::string gTempDir;

bool IsSep(char c) { return c == '/' || c == '\\'; }

// The buffer's size is not passed, so out must hold PFS_NAME_MAX bytes. The longest text accepted
// is one character less, and a longer one leaves an empty string, not a cut path.
int Put(char* out, const std::string& s) {
  if (!out) return PFS_ERR_EMPTY;
  if (s.size() >= static_cast<size_t>(PFS_NAME_MAX)) {
    out[0] = 0;
    return PFS_ERR_TOO_LONG;
  }
  std::memcpy(out, s.c_str(), s.size() + 1);
  return 0;
}

std::string Slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string DropScheme(const std::string& s) {
  if (s.size() >= kSchemeLength && s.compare(0, kSchemeLength, kScheme) == 0) return s.substr(kSchemeLength);
  return s;
}

// Folds "." and ".." and repeated separators of an absolute or relative path. A ".." above
// the root of an absolute path stays at the root; in a relative path it is kept.
std::string Fold(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  const bool folder = !path.empty() && path.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  // The loop also runs with i equal to the size, which yields an empty last part that is skipped;
  // find then returns npos, so j never passes the end.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the part before it. "/a/../../b" becomes "/b" because the second ".." has
      // nothing to remove, while "a/../../b" becomes "../b".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if ((folder || (!parts.empty() && (parts.back() == "." || parts.back() == ".."))) && !out.empty() &&
      out.back() != '/')
    out += '/';
  // A relative path that cancels out, such as "a/..", becomes "./". The result is therefore never
  // empty, and FileNameToOut relies on that when it calls back() on it.
  if (out.empty()) out = absolute ? "/" : "./";
  return out;
}

bool IsLogicalChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The length of a logical device "NAME:" at the start of s (two characters or more, so a
// drive letter is not one), or 0.
size_t LogicalLength(const std::string& s) {
  size_t n = 0;
  while (n < s.size() && IsLogicalChar(s[n])) ++n;
  // "C:/x" has one character before the colon and gives 0, while "WORK:x" gives 4. The size test
  // has to come before s[n] is read.
  if (n < 2 || n >= s.size() || s[n] != ':') return 0;
  return n;
}

// Expands a logical name: the variable's folder, then the bracketed folder path "[a.b]" as
// "a/b/", then the rest. 0 or an error code.
int ExpandLogical(const std::string& s, std::string* out) {
  const size_t n = LogicalLength(s);
  if (n == 0) {
    *out = s;
    return 0;
  }
  const std::string var = s.substr(0, n);
  const char* value = std::getenv(var.c_str());
  if (!value || !*value) return PFS_ERR_LOGICAL;
  // The value is not searched for a further logical name, so expansion goes one level deep.
  std::string folder = Slashes(DropScheme(value));
  if (folder.back() != '/') folder += '/';
  std::string rest = s.substr(n + 1);
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return PFS_ERR_LOGICAL;
    std::string inner = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    size_t i = 0;
    while (i <= inner.size()) {
      size_t j = inner.find('.', i);
      if (j == std::string::npos) j = inner.size();
      const std::string part = inner.substr(i, j - i);
      i = j + 1;
      // Empty parts add nothing, so "[]" stands for the logical folder itself.
      if (part.empty()) continue;
      if (part == ".." || part.find('/') != std::string::npos || part.find('\\') != std::string::npos)
        return PFS_ERR_LOGICAL;  // a bracketed folder names folders below the logical one only
      folder += part + "/";
    }
  }
  while (!rest.empty() && IsSep(rest[0])) rest.erase(0, 1);
  *out = folder + Slashes(rest);
  return 0;
}

std::string CurrentFolder() {
  std::vector<char> buf(PFS_NAME_MAX);
  // A failure, which includes a current folder too long for the buffer, falls back to the root.
  // Either way the result ends in '/', so callers can append a name directly.
  if (!::getcwd(buf.data(), buf.size())) return "/";
  std::string cwd = buf.data();
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as one. A path that cannot be
  // examined counts as no folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path (ending in '/'): the path itself when it ends in a separator or names
// an existing folder.
std::string FolderOf(const std::string& spec) {
  if (spec.empty()) return "";
  if (spec.back() == '/') return spec;
  // This asks the file system, so "/a/b" gives "/a/b/" when b is an existing folder and "/a/"
  // otherwise.
  if (IsFolder(spec)) return spec + "/";
  const size_t slash = spec.rfind('/');
  return slash == std::string::npos ? "" : spec.substr(0, slash + 1);
}

// A local absolute path for name, relative names taken against base. 0 or an error code.
int Localise(const char* name, const char* base, std::string* out) {
  if (!name || !*name) return PFS_ERR_EMPTY;
  std::string s;
  // The scheme has to go first: "file:" has the shape of a logical device and would otherwise be
  // looked up as a variable named "file".
  int rc = ExpandLogical(Slashes(DropScheme(name)), &s);
  if (rc) return rc;
  // A bare "file:" ends up empty here; the test also protects s[0] below.
  if (s.empty()) return PFS_ERR_EMPTY;
  if (s[0] != '/') {
    std::string folder;
    if (base && *base) {
      std::string b;
      rc = ExpandLogical(Slashes(DropScheme(base)), &b);
      if (rc) return rc;
      // A relative base counts from the current folder, and FolderOf then reduces a base that
      // names a file to the folder holding it.
      if (!b.empty() && b[0] != '/') b = CurrentFolder() + b;
      folder = FolderOf(b);
    } else {
      // Without a base, an explicit "./" or "../" is refused, while a plain "x.txt" is looked for
      // in the current folder.
      if (s.compare(0, 2, "./") == 0 || s.compare(0, 3, "../") == 0) return PFS_ERR_RELATIVE;
      folder = CurrentFolder();
    }
    s = folder + s;
  }
  *out = Fold(s);
  // The text is stored even when the code says it is too long, so callers must go by the code and
  // not by the text.
  return out->size() < static_cast<size_t>(PFS_NAME_MAX) ? 0 : PFS_ERR_TOO_LONG;
}

// The four texts joined in this order give the spec back unchanged, as the separators stay with
// their parts.
struct Split {
  std::string device, folder, name, type;
};

// [device][folder][name][.type] of a slash-normalised spec; the device is a logical name.
Split SplitSpec(const std::string& s) {
  Split p;
  size_t pos = 0;
  const size_t n = LogicalLength(s);
  if (n) {
    pos = n + 1;
    if (pos < s.size() && s[pos] == '[') {
      const size_t close = s.find(']', pos);
      // An unclosed bracket takes the whole remainder into the device, leaving the other parts
      // empty.
      pos = close == std::string::npos ? s.size() : close + 1;
    }
    p.device = s.substr(0, pos);
  }
  const size_t slash = s.rfind('/');
  // A slash before pos lies inside the bracketed folder and must not start the folder part.
  if (slash != std::string::npos && slash >= pos) {
    p.folder = s.substr(pos, slash + 1 - pos);
    pos = slash + 1;
  }
  const std::string rest = s.substr(pos);
  const size_t dot = rest.rfind('.');
  // A leading dot belongs to the name, so ".profile" has no type; "a.tar.gz" gives "a.tar" and
  // ".gz".
  if (dot == std::string::npos || dot == 0) {
    p.name = rest;
  } else {
    p.name = rest.substr(0, dot);
    p.type = rest.substr(dot);
  }
  return p;
}

}  // namespace

int PFSToLocalName(char* out, const char* name, const char* base) {
  std::string local;
  const int rc = Localise(name, base, &local);
  if (rc) {
    if (out) out[0] = 0;
    return rc;
  }
  return Put(out, local);
}

// Fills the gaps of spec from def part by part, then keeps the parts that mask selects. Spec "x"
// with default "/a/b.txt" and mask 0 gives "/a/x.txt": the folder and type are borrowed, the name
// is not.
int FileNameParse(char* out, const char* spec, const char* def, int mask) {
  if (!out) return PFS_ERR_EMPTY;
  const Split a = SplitSpec(Slashes(DropScheme(spec ? spec : "")));
  const Split d = SplitSpec(Slashes(DropScheme(def ? def : "")));
  // A device or a leading '/' fixes the place, and the default's device and folder are then
  // ignored.
  const bool relative = a.device.empty() && (a.folder.empty() || a.folder[0] != '/');
  const bool has_default_folder = !d.device.empty() || !d.folder.empty();
  if (mask == 0) mask = PFS_PART_NODE | PFS_PART_DEVICE | PFS_PART_DIRECTORY | PFS_PART_NAME | PFS_PART_TYPE;
  std::string device, folder;
  if (!relative) {
    device = a.device;
    folder = a.folder;
  } else if (has_default_folder) {
    // Relative to the default's folder.
    device = d.device;
    // Folding resolves the spec's dots against the default: "../x.txt" with "/a/b/c.txt" joins to
    // "/a/b/../", folds to "/a/" and ends as "/a/x.txt".
    folder = a.folder.empty() ? d.folder : Fold(d.folder + a.folder);
  } else if (mask & (PFS_PART_NAME | PFS_PART_TYPE)) {
    // A relative spec keeps its own folder beside its name; on its own it names no folder.
    folder = a.folder;
  }
  std::string result;
  // Either bit selects the device text, which is added once even when both are set.
  if (mask & (PFS_PART_NODE | PFS_PART_DEVICE)) result += device;
  if (mask & PFS_PART_DIRECTORY) result += folder;
  if (mask & PFS_PART_NAME) result += a.name.empty() ? d.name : a.name;
  if (mask & PFS_PART_TYPE) result += a.type.empty() ? d.type : a.type;
  return Put(out, result);
}

// Returns 1 for success and 0 for failure, unlike the functions here that return error codes. The
// text alone decides: "/a/b" gives "/a/" even if b is a folder.
int FileNameGetDirectory(char* out, const char* path) {
  if (!out) return 0;
  out[0] = 0;
  std::vector<char> folder(PFS_NAME_MAX + 1, 0);
  // Neither the name nor the type is asked for, so a relative path such as "a/b.txt" yields an
  // empty text and ends as a failure below.
  if (FileNameParse(folder.data(), path, nullptr, PFS_PART_NODE | PFS_PART_DEVICE | PFS_PART_DIRECTORY) != 0) return 0;
  const size_t n = std::strlen(folder.data());
  // out must have room for kPFS_DirectoryMax characters and the terminator.
  if (n == 0 || n > size_t(kPFS_DirectoryMax)) return 0;
  std::memcpy(out, folder.data(), n + 1);
  return 1;
}

// Returns the previous setting so that a caller can change it for a while and put it back.
bool PFS_set_scheme_prefix(bool on) {
  const bool previous = gSchemePrefix;
  gSchemePrefix = on;
  return previous;
}

// Writes the path relative to base when it lies below base's folder or that folder's parent, and
// absolute otherwise. With base "/a/b/" and the scheme on, "/a/b/c/" gives "file:./c/", "/a/x/"
// gives "file:../x/" and "/z/" gives "file:/z/".
int FileNameToOut(char* out, const char* folder, const char* base) {
  std::string local;
  int rc = Localise(folder, base, &local);
  if (rc) {
    if (out) out[0] = 0;
    return rc;
  }
  // The slash lets a folder equal to base match it below and come out as "./".
  if (local.back() != '/' && IsFolder(local)) local += '/';
  const std::string prefix = gSchemePrefix ? kScheme : "";
  if (base && *base) {
    std::string b;
    rc = Localise(base, nullptr, &b);
    // A base that does not resolve on its own, such as "./x", is no error here; the path is then
    // written in absolute form.
    if (rc == 0) {
      b = FolderOf(b);
      if (!b.empty() && local.compare(0, b.size(), b) == 0) return Put(out, prefix + "./" + local.substr(b.size()));
      if (b.size() > 1) {
        // b ends in '/', so the search starts one character earlier to find the slash before it.
        // The size test above excludes "/", which has no parent.
        const size_t up = b.rfind('/', b.size() - 2);
        if (up != std::string::npos) {
          const std::string parent = b.substr(0, up + 1);
          if (local.compare(0, parent.size(), parent) == 0)
            return Put(out, prefix + "../" + local.substr(parent.size()));
        }
      }
    }
  }
  return Put(out, prefix + local);
}

namespace {
// The cached share table: local name and share name per entry.
std::vector<std::pair<std::string, std::string>>& ShareTable() {
  static std::vector<std::pair<std::string, std::string>> table;
  return table;
}
// Kept apart from the table because an empty table is a valid result and should not cause another
// read.
bool gShareTableRead = false;
}  // namespace

// The table is read once and kept, so mounts and shares that change later show up only after a
// call with rebuild set. Returns the number of entries.
int PFS_ShareList(bool rebuild, std::vector<std::string>* localNames, std::vector<std::string>* shareNames) {
  auto& table = ShareTable();
  if (rebuild || !gShareTableRead) {
    table.clear();
    for (const qxos::NetworkMount& m : qxos::NetworkMounts())
      table.emplace_back(m.mountPoint, "//" + m.server + "/" + m.share);
    const std::string host = qxos::HostName();
    for (const qxos::ShareInfo& s : qxos::LocalShares()) table.emplace_back(s.path, "//" + host + "/" + s.name);
    gShareTableRead = true;
  }
  // The lists are filled as a pair with matching indexes; if either is null, neither is touched
  // and only the count is returned.
  if (localNames && shareNames) {
    localNames->clear();
    shareNames->clear();
    for (const auto& [local, share] : table) {
      localNames->push_back(local);
      shareNames->push_back(share);
    }
  }
  return static_cast<int>(table.size());
}

int FileNameToUNC(char* out, const char* local_name) {
  std::string local;
  const int rc = Localise(local_name, nullptr, &local);
  if (rc) {
    if (out) out[0] = 0;
    return rc;
  }
  return Put(out, local);
}

int PFS_make_dirspec(char* out, const char* file_spec) {
  std::string local;
  const int rc = Localise(file_spec, nullptr, &local);
  if (rc) {
    if (out) out[0] = 0;
    return rc;
  }
  // file_spec cannot be null here, because Localise has refused that already.
  const std::string raw = Slashes(DropScheme(file_spec));
  if (!raw.empty() && raw.back() == '/' && local.back() != '/') local += '/';
  const int result = Put(out, FolderOf(local));
  if (PFS_debug_level() > 0) KRN_print("MakeDirSpec %s %s\n", file_spec, result == 0 && out ? out : "");
  return result;
}

// Returns 1, or 0 when the folder does not fit. length includes the terminator, so "/tmp/" needs
// at least 6.
int PFS_tempdir(int length, char* out) {
  if (!out || length <= 0) return 0;
  if (gTempDir.empty()) {
    // QX_TMP is tried before TMPDIR, and a variable that does not name an existing writable folder
    // is passed over.
    for (const char* var : {"QX_TMP", "TMPDIR"}) {
      const char* v = std::getenv(var);
      if (!v || !*v) continue;
      std::string folder = Slashes(v);
      if (folder.back() != '/') folder += '/';
      if (IsFolder(folder) && ::access(folder.c_str(), W_OK) == 0) {
        gTempDir = folder;
        break;
      }
    }
    // The fallback is remembered too, so variables set afterwards have no effect until
    // PFS_reset_tempdir is called.
    if (gTempDir.empty()) gTempDir = "/tmp/";
  }
  if (gTempDir.size() >= static_cast<size_t>(length)) {
    out[0] = 0;
    return 0;
  }
  std::memcpy(out, gTempDir.c_str(), gTempDir.size() + 1);
  return 1;
}

int PFS_make_tempdir(int length, char* out) { return PFS_tempdir(length, out); }

void PFS_reset_tempdir() { gTempDir.clear(); }

// Copies into a temporary file beside the target and renames it at the end, so a failed write
// leaves an existing target as it was. Returns 1 or 0; error_text, when given, must hold 256
// bytes.
int PFS_copy(char* error_text, const char* source, const char* target) {
  auto fail = [&](const char* what, const std::string& path) {
    if (error_text) std::snprintf(error_text, 256, "%s %s: %s", what, path.c_str(), std::strerror(errno));
    return 0;
  };
  std::string from, to;
  if (Localise(source, nullptr, &from) || Localise(target, nullptr, &to)) {
    if (error_text) std::snprintf(error_text, 256, "cannot resolve %s", from.empty() ? "source" : "target");
    return 0;
  }
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("cannot open", from);
  std::string temp = to + ".tmpXXXXXX";
  // mkostemp replaces the X's in place, so it needs a writable, terminated buffer; the name it
  // chose is copied back for the rename and the unlink.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  const int outfd = ::mkostemp(name.data(), O_CLOEXEC);
  if (outfd < 0) {
    ::close(in);
    return fail("cannot create", temp);
  }
  temp = name.data();
  std::vector<char> buf(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than offered, so the rest is offered again until the block is
    // done.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(outfd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  struct stat st;
  // mkostemp creates the file for its owner only, so the source's permission bits are carried
  // over. A failure to set them does not fail the copy.
  if (ok && ::fstat(in, &st) == 0) ::fchmod(outfd, st.st_mode & 0777);
  ::close(in);
  // The data is flushed before the rename, so that the target's name does not come to stand for
  // contents not yet stored.
  if (::fsync(outfd) != 0) ok = false;
  if (::close(outfd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) {
    // unlink may change errno, which fail() turns into the message.
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot write", to);
  }
  return 1;
}

int PFS_delete(const char* name) {
  std::string local;
  if (Localise(name, nullptr, &local)) return 0;
  return ::unlink(local.c_str()) == 0 ? 1 : 0;
}

namespace {

// The server part of "//server/..." (slashes in either direction); empty for a local path.
std::string ServerOf(const char* path) {
  if (!path) return "";
  const std::string s = Slashes(path);
  if (s.size() < 3 || s[0] != '/' || s[1] != '/' || s[2] == '/') return "";
  const size_t end = s.find('/', 2);
  return s.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // tolower is undefined for negative values other than EOF, hence the casts for bytes above 127.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Returns 1 for success and 0 for failure; an empty local succeeds with an empty result.
int PFS_make_pfs(char* out, const char* local, const char* base) {
  if (!out) return 0;
  out[0] = 0;
  if (!local || !*local) return 1;
  std::string path;
  if (Localise(local, base, &path)) return 0;
  // The leaf is set aside so that FileNameToOut sees a folder ending in '/'. Its answer then ends
  // in '/' as well, and the leaf can be joined on directly.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  char form[PFS_NAME_MAX];
  if (FileNameToOut(form, folder.c_str(), base && *base ? base : nullptr)) return 0;
  return Put(out, std::string(form) + leaf) == 0;
}

// Gives three answers: -1 when no server is configured, 0 when the path is not on it and 1 when it
// is. "NOSERVER", in either case of letters, counts as not configured.
int PFS_is_on_server(const char* path) {
  const char* server = std::getenv("QX_V9_SERVER");
  if (!server || !*server || SameText(server, "NOSERVER")) return -1;
  const std::string part = ServerOf(path);
  if (part.empty()) return 0;
  return SameText(part, server) ? 1 : 0;
}

int PFS_same_server(const char* a, const char* b) {
  const std::string sa = ServerOf(a), sb = ServerOf(b);
  // Two local paths both have an empty server part, which does not make them the same server.
  return !sa.empty() && !sb.empty() && SameText(sa, sb) ? 1 : 0;
}

// "My File.txt" becomes "my_file.txt" and "a+b" becomes "a2Bb"; the type is kept as written.
// Returns 0 when the result had to be cut to size, though it is still terminated.
int PFS_safe_name(char* out, const char* name, size_t size) {
  if (!out || size == 0) return 0;
  const std::string s = name ? name : "";
  const size_t slash = s.rfind('/');
  const std::string leaf = slash == std::string::npos ? s : s.substr(slash + 1);
  const size_t dot = leaf.rfind('.');
  const std::string base = dot == std::string::npos ? leaf : leaf.substr(0, dot);
  const std::string type = dot == std::string::npos ? "" : leaf.substr(dot);
  std::string safe;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. A multi-byte character is
  // coded byte by byte, two digits each.
  for (unsigned char c : base) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '-' || c == '_') {
      safe += static_cast<char>(c);
    } else if (c >= 'A' && c <= 'Z') {
      safe += static_cast<char>(c - 'A' + 'a');
    } else if (c == ' ') {
      safe += '_';
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      safe += kHex[c >> 4];
      safe += kHex[c & 15];
    }
  }
  safe += type;
  const size_t n = safe.size() < size - 1 ? safe.size() : size - 1;
  std::memcpy(out, safe.data(), n);
  out[n] = 0;
  return n == safe.size();
}
