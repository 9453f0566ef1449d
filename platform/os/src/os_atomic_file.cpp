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
  // Large blocks go to the stream a piece at a time: the stream hands a block larger than its
  // buffer to a single write(), and a write of some megabytes into a new file makes the page
  // cache take large fresh pages for it, which on virtual machines costs many times the copy
  // itself (some 100 ms for 7 MB against 3 ms in pieces of 256 KiB).
  constexpr std::size_t kPiece = std::size_t(256) << 10;
  const char* bytes = static_cast<const char*>(data);
  errno = 0;
  while (size > 0) {
    const std::size_t n = size < kPiece ? size : kPiece;
    if (std::fwrite(bytes, 1, n, f_) != n) {
      if (errno == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= n;
    written_ += n;
    startWriteback();
  }
  return true;
}

void AtomicFile::startWriteback() {
#if defined(__linux__)
  // Each megabyte written is handed to the disk at once, without waiting for it: the disk
  // then writes while the caller goes on producing the rest, and the sync at commit writes
  // and waits only for what is left instead of for the whole file. The sync still decides
  // durability; a failure here only means the disk is asked later.
  constexpr std::uint64_t kWriteback = std::uint64_t(1) << 20;
  if (written_ - handedToDisk_ < kWriteback) return;
  const int e = errno;
  if (std::fflush(f_) == 0) {
    ::sync_file_range(::fileno(f_), off_t(handedToDisk_), off_t(written_ - handedToDisk_), SYNC_FILE_RANGE_WRITE);
    handedToDisk_ = written_;
  }
  errno = e;
#endif
}

bool AtomicFile::flush(bool durable) {
  if (!f_) {
    errno = EBADF;
    return false;
  }
  errno = 0;
  if (std::fflush(f_) != 0 || std::ferror(f_)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  return !durable || ::fsync(::fileno(f_)) == 0;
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
  written_ = handedToDisk_ = 0;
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
  written_ = handedToDisk_ = 0;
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
