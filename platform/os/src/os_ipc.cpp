// Named locks (lock files) and named shared memory (POSIX shared memory objects).
#include "platform/os/os.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qxos {
namespace {

// Names may hold any character; keep the file name safe by escaping everything but [A-Za-z0-9._-].
std::string SafeName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (out.empty() || out[0] == '.') {
    std::string prefixed(1, '_');
    prefixed.append(out);
    out.swap(prefixed);
  }
  return out;
}

std::string RuntimeFolder() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  if (v && *v == '/') return v;
  return TempFolder();
}

}  // namespace

NamedLock::~NamedLock() {
  if (fd_ >= 0) close(fd_);
}

bool NamedLock::Open(const std::string& name) {
  if (fd_ >= 0) close(fd_);
  std::string path = RuntimeFolder() + "/quor-lock-" + std::to_string(getuid()) + "-" + SafeName(name);
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  return fd_ >= 0;
}

bool NamedLock::Lock() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  for (;;) {
    if (flock(fd_, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool NamedLock::TryLock() { return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0; }

bool NamedLock::Unlock() { return fd_ >= 0 && flock(fd_, LOCK_UN) == 0; }

SharedMemory::~SharedMemory() { Close(); }

bool SharedMemory::Open(const std::string& name, std::size_t size, bool& created) {
  Close();
  created = false;
  if (size == 0) {
    errno = EINVAL;
    return false;
  }
  std::string shmName = "/quor-" + std::to_string(getuid()) + "-" + SafeName(name);
  int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    created = true;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
      int e = errno;
      close(fd);
      shm_unlink(shmName.c_str());
      errno = e;
      return false;
    }
  } else if (errno == EEXIST) {
    fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) {
      close(fd);
      errno = EINVAL;
      return false;
    }
  } else {
    return false;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int e = errno;
  close(fd);
  if (p == MAP_FAILED) {
    errno = e;
    return false;
  }
  data_ = p;
  size_ = size;
  return true;
}

void SharedMemory::Close() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool SharedMemory::Remove(const std::string& name) {
  std::string shmName = "/quor-" + std::to_string(getuid()) + "-" + SafeName(name);
  return shm_unlink(shmName.c_str()) == 0;
}

}  // namespace qxos
