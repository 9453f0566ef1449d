// Files and folders on POSIX.
#include "platform/os/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace qxos {
namespace {

// A time of 1.5 seconds, tv_sec 1 and tv_nsec 500000000, becomes 1500000000.
std::int64_t ToNanos(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

bool StatPath(const std::string& path, FileStat& out) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  // Reset only once stat has succeeded, so a failed call leaves the caller's record as it was.
  out = FileStat{};
  out.isDirectory = S_ISDIR(st.st_mode);
  out.isRegular = S_ISREG(st.st_mode);
  struct stat lst {};
  // The stat above followed any link, so only lstat can tell that the path itself is one.
  out.isSymlink = lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  // access also refuses for reasons outside the mode bits, such as a read-only file system, and
  // judges by the real user ID.
  out.readOnly = access(path.c_str(), W_OK) != 0;
  out.size = out.isRegular ? static_cast<std::uint64_t>(st.st_size) : 0;
  out.modificationTime = ToNanos(st.st_mtim);
  out.accessTime = ToNanos(st.st_atim);
  out.creationTime = ToNanos(st.st_ctim);
  struct statx sx {};
  // statx can succeed on a file system that keeps no birth time. The returned mask tells whether
  // the field was filled; if not, the status-change time set above stands.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    out.creationTime = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
  // The lstat, access and statx probes may fail without failing the call, so the errno they leave
  // is cleared.
  errno = 0;
  return true;
}

bool PathExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  return mkdir(path.c_str(), 0777) == 0;
}

// Recurses upwards to the nearest folder that exists, then creates on the way back. With only "/a"
// present, "/a/b/c" first makes "/a/b" through the recursive call, then itself. A failure part way
// leaves the parents already made.
bool MakeDirectories(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (IsDirectory(path)) return true;
  std::string parent = FolderOf(path);
  while (!parent.empty() && parent.size() > 1 && parent.back() == '/') parent.pop_back();
  // FolderOf("/") is "/" again; comparing the parent with the path keeps the recursion from
  // repeating itself there.
  if (!parent.empty() && parent != path && !IsDirectory(parent)) {
    if (!MakeDirectories(parent)) return false;
  }
  if (mkdir(path.c_str(), 0777) == 0) return true;
  // Another process may have made the folder since the check above. A trailing slash leads here
  // too: for "a/b/" the parent is "a/b", so the recursion has already made the folder. A plain
  // file of that name still fails.
  return errno == EEXIST && IsDirectory(path);
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool RemoveTree(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  // Because lstat does not follow links, a link to a folder is unlinked here and its target stays
  // untouched.
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  std::vector<DirEntry> entries;
  if (!ListDirectory(path, entries)) return false;
  // The listing is complete and its directory handle closed before anything is deleted, so deep
  // trees hold no handles open during the recursion. The first failure stops the walk, with
  // earlier entries already gone.
  for (const DirEntry& e : entries) {
    if (!RemoveTree(path + "/" + e.name)) return false;
  }
  return rmdir(path.c_str()) == 0;
}

bool RenamePath(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool ListDirectory(const std::string& path, std::vector<DirEntry>& out) {
  out.clear();
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) return false;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be zero before each call.
  errno = 0;
  while (dirent* d = readdir(dir.get())) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirEntry e;
    e.name = name;
    if (d->d_type == DT_DIR) {
      e.isDirectory = true;
    } else if (d->d_type == DT_REG) {
      e.isRegular = true;
    } else if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
      // d_type describes a link rather than its target, and some file systems report no type at
      // all; stat settles both cases.
      struct stat st {};
      if (stat((path + "/" + name).c_str(), &st) == 0) {
        e.isDirectory = S_ISDIR(st.st_mode);
        e.isRegular = S_ISREG(st.st_mode);
      }
    }
    out.push_back(std::move(e));
    // A dangling link makes the stat above set errno, which would otherwise turn the normal end of
    // the folder into a read error.
    errno = 0;
  }
  if (errno != 0) {
    int e = errno;
    out.clear();
    errno = e;
    return false;
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

namespace {

// Opens path for reading when it is a regular file; -1 with errno otherwise (EISDIR for a
// folder, EINVAL for a device, pipe or socket). The open does not block: opening a FIFO for
// reading would otherwise wait for a writer.
int OpenRegularFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  // Examining the open descriptor rather than the path ensures that the file checked is the file
  // read, even if the name is replaced meanwhile.
  struct stat st {};
  int e = 0;
  if (fstat(fd, &st) != 0)
    e = errno;
  else if (!S_ISREG(st.st_mode))
    e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (e == 0) {
    // Regular files never block; the flag goes so that reads behave as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) e = errno;
  }
  if (e != 0) {
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

// Loops because one read may deliver less than asked. A file shorter than size gives its own
// length, an empty one 0.
std::int64_t ReadFileHead(const std::string& path, void* buffer, std::size_t size) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return -1;
  auto* bytes = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, bytes + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  errno = 0;
  return static_cast<std::int64_t>(got);
}

std::string OpenFilePath(int handle) {
  // F_GETFD only queries the descriptor's flags, so it tests for an open handle without disturbing
  // it.
  if (handle < 0 || ::fcntl(handle, F_GETFD) == -1) {
    errno = EBADF;
    return "";
  }
  // Handle 5 gives "/proc/self/fd/5". The name holds only within this process and while the handle
  // stays open.
  return "/proc/self/fd/" + std::to_string(handle);
}

bool ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes) {
  out.clear();
  int fd = OpenRegularFile(path);  // devices and pipes have no end
  if (fd < 0) return false;
  // Takes the error code by value, since close may change errno before it is set for the caller.
  auto fail = [&](int e) {
    close(fd);
    out.clear();
    errno = e;
    return false;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(errno);
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return fail(EFBIG);
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    // Subtracting cannot wrap, as out never grows past maxBytes, whereas adding could overflow
    // with a very large limit. With a limit of 100 and 90 bytes held, a read of 10 is accepted and
    // one of 11 refused.
    if (static_cast<std::uint64_t>(n) > maxBytes - out.size()) return fail(EFBIG);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  errno = 0;
  return true;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (!getcwd(buffer.data(), buffer.size())) return {};
  return buffer.data();
}

// Works on the text alone, so the path need not exist and links are not resolved. "/a/./b/../c/"
// collects a and b, drops b at "..", adds c and gives "/a/c/". A ".." at the root is ignored.
std::string AbsolutePath(const std::string& path) {
  std::string full = (!path.empty() && path[0] == '/') ? path : CurrentDirectory() + "/" + path;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string result;
  for (const std::string& p : parts) {
    result.push_back('/');
    result.append(p);
  }
  if (result.empty()) result.push_back('/');
  // The splitting above loses a trailing slash; it is put back, except for the root, which already
  // is one.
  if (full.size() > 1 && full.back() == '/' && result.size() > 1) result.push_back('/');
  return result;
}

// "/a/b" gives "/a", "/a" gives "/", and "a/b/" gives "a/b", since only the last slash counts.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace qxos
