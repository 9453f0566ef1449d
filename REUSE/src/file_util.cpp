#include "file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace reuse_detail {

bool read_whole_file(const std::string& path, std::string& out, size_t max_size, int& errno_out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    errno_out = errno;
    return false;
  }
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno_out = S_ISDIR(st.st_mode) ? EISDIR : errno;
    std::fclose(f);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > max_size) {
    errno_out = EFBIG;
    std::fclose(f);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = out.empty() ? 0 : std::fread(&out[0], 1, out.size(), f);
  bool err = std::ferror(f) != 0;
  std::fclose(f);
  if (err) {
    errno_out = EIO;
    return false;
  }
  out.resize(got);  // the file may have shrunk meanwhile
  return true;
}

AtomicFile::~AtomicFile() { abandon(); }

bool AtomicFile::open(const std::string& target, int& errno_out) {
  abandon();
  target_ = target;
  // A fresh name beside the target, created exclusively with the usual mode of a new file (the
  // process's umask applies); a file that replaces an existing one takes over its mode.
  // The suffix is as long as mkstemp's (".tmpXXXXXX"), so names that fit beside it still fit.
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".tmp%06x", (static_cast<unsigned>(rng()) + counter++) & 0xFFFFFFu);
    temp_ = target + suffix;
    fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    errno_out = errno;
    temp_.clear();
    return false;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
  f_ = fdopen(fd, "wb");
  if (!f_) {
    errno_out = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  return true;
}

bool AtomicFile::commit(int& errno_out, bool durable) {
  if (!f_) {
    errno_out = EBADF;
    return false;
  }
  bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
  if (ok && durable && fsync(fileno(f_)) != 0) ok = false;
  int e = errno;
  if (std::fclose(f_) != 0 && ok) {
    ok = false;
    e = errno;
  }
  f_ = nullptr;
  if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(temp_.c_str());
    errno_out = e ? e : EIO;
  }
  temp_.clear();
  return ok;
}

void AtomicFile::abandon() {
  if (f_) {
    std::fclose(f_);
    f_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool write_file_atomic(const std::string& path, const char* data, size_t size, int& errno_out, bool durable) {
  AtomicFile af;
  if (!af.open(path, errno_out)) return false;
  if (size && std::fwrite(data, 1, size, af.stream()) != size) {
    errno_out = errno ? errno : EIO;
    return false;
  }
  return af.commit(errno_out, durable);
}

}  // namespace reuse_detail
