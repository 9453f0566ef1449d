// Replacing a file through a temporary beside it.
#include "platform/os/atomic_file.h"

#include "platform/os/os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace qxos {

AtomicFile::~AtomicFile() { abandon(); }

bool AtomicFile::open(const std::string& target) {
  abandon();
  target_ = target;
  // A fresh name beside the target, created exclusively so that two writers (threads or
  // processes) never write the same temporary. The suffix is as long as mkstemp's
  // (".tmpXXXXXX"), so names that fit beside it still fit. Mode 0666 lets the umask apply as it
  // does to any new file.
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
    int e = errno;
    temp_.clear();
    errno = e;
    return false;
  }
  // A replacement keeps the permission bits of the regular file it replaces (following a link
  // to the file it names).
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    int e = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    errno = e;
    return false;
  }
  return true;
}

int AtomicFile::descriptor() const { return f_ ? ::fileno(f_) : -1; }

bool AtomicFile::write(const void* data, std::size_t size) {
  if (!f_) {
    errno = EBADF;
    return false;
  }
  if (size == 0) return true;
  errno = 0;
  if (std::fwrite(data, 1, size, f_) != size) {
    if (errno == 0) errno = EIO;
    return false;
  }
  return true;
}

bool AtomicFile::commit(bool durable) {
  if (!f_) {
    errno = EBADF;
    return false;
  }
  // errno as left by a failed write through the stream is what the caller gets when the stream
  // reports an error but flushing itself succeeds.
  bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
  if (ok && durable && ::fsync(::fileno(f_)) != 0) ok = false;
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
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  if (!ok) errno = e ? e : EIO;
  return ok;
}

void AtomicFile::abandon() {
  int e = errno;  // cleaning up after a failure keeps the failure's errno
  if (f_) {
    std::fclose(f_);
    f_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  errno = e;
}

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, bool durable) {
  AtomicFile file;
  if (!file.open(path) || !file.write(data, size)) return false;  // the destructor abandons
  return file.commit(durable);
}

}  // namespace qxos
