#include "platform/os/ipc_shared.h"

#include "platform/os/os.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qxos {

namespace {
// A folder that only its owner, the current user, can enter.
bool EnsurePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    errno = EACCES;  // a link, a file or another user's folder in its place
    return false;
  }
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

// Mutexes held in this process, by name: one file lock per name, shared by
// every object of the process that opened the name, counted per thread.
struct Held {
  int fd = -1;
  int depth = 0;
  std::thread::id owner;
};
std::mutex gHeldGuard;
std::map<std::string, Held>& HeldTable() {
  static auto* t = new std::map<std::string, Held>();
  return *t;
}

std::string ObjectPath(const std::string& name, const char* ext) {
  std::string folder = IpcFolder();
  if (folder.empty()) return std::string();
  if (!IsValidIpcName(name)) {
    errno = EINVAL;
    return std::string();
  }
  return folder + "/" + name + ext;
}
}  // namespace

std::string IpcFolder() {
  const char* own = std::getenv("QX_IPC_FOLDER");
  if (own && *own) return EnsurePrivateFolder(own) ? std::string(own) : std::string();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path =
      runtime && *runtime ? std::string(runtime) + "/quor-ipc" : TempFolder() + "/quor-ipc-" + std::to_string(getuid());
  return EnsurePrivateFolder(path) ? path : std::string();
}

bool IsValidIpcName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// ---------------------------------------------------------------- mutex

IpcMutex::~IpcMutex() {
  while (depth_ > 0 && Unlock()) {
  }
}

bool IpcMutex::Open(const std::string& name) {
  std::string path = ObjectPath(name, ".mtx");
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);  // the lock file exists; each lock opens it anew
  name_ = name;
  path_ = path;
  return true;
}

bool IpcMutex::Lock(int timeoutMs) {
  if (name_.empty()) {
    errno = EBADF;
    return false;
  }
  const std::uint64_t start = MonotonicMillis();
  int sleepMs = 1;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(gHeldGuard);
      Held& h = HeldTable()[name_];
      if (h.depth > 0 && h.owner == std::this_thread::get_id()) {
        ++h.depth;
        ++depth_;
        return true;
      }
      if (h.depth == 0) {
        int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
          h.fd = fd;
          h.depth = 1;
          h.owner = std::this_thread::get_id();
          ++depth_;
          return true;
        }
        int err = errno;
        close(fd);
        if (err != EWOULDBLOCK && err != EINTR) {
          errno = err;
          return false;
        }
      }
    }
    if (timeoutMs >= 0 && MonotonicMillis() - start >= std::uint64_t(timeoutMs)) {
      errno = ETIMEDOUT;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    if (sleepMs < 20) sleepMs *= 2;
  }
}

bool IpcMutex::Unlock() {
  if (depth_ <= 0) {
    errno = EPERM;
    return false;
  }
  std::lock_guard<std::mutex> g(gHeldGuard);
  auto it = HeldTable().find(name_);
  if (it == HeldTable().end() || it->second.depth <= 0 || it->second.owner != std::this_thread::get_id()) {
    errno = EPERM;
    return false;
  }
  --depth_;
  if (--it->second.depth == 0) {
    close(it->second.fd);  // closing drops the lock
    HeldTable().erase(it);
  }
  return true;
}

// ---------------------------------------------------------------- shared memory

IpcSharedMemory::~IpcSharedMemory() { Close(); }

void IpcSharedMemory::Close() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool IpcSharedMemory::Map(int fd, std::size_t size) {
  void* p = size > 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  int err = errno;
  close(fd);
  if (p == MAP_FAILED) {
    errno = size > 0 ? err : EINVAL;
    return false;
  }
  data_ = p;
  size_ = size;
  return true;
}

namespace {
// The open block must be one of the user's regular files.
bool CheckOwnFile(int fd, struct stat& st) {
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    errno = EACCES;
    return false;
  }
  return true;
}
}  // namespace

bool IpcSharedMemory::OpenOrCreate(const std::string& name, std::size_t size, bool& created) {
  Close();
  created = false;
  std::string path = ObjectPath(name, ".shm");
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (ftruncate(fd, off_t(size)) != 0) {
      int err = errno;
      close(fd);
      unlink(path.c_str());
      errno = err;
      return false;
    }
    created = true;
    return Map(fd, size);
  }
  if (errno != EEXIST) return false;
  fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (!CheckOwnFile(fd, st)) {
    int err = errno;
    close(fd);
    errno = err;
    return false;
  }
  if (std::uint64_t(st.st_size) < size) {
    close(fd);
    errno = EINVAL;
    return false;
  }
  return Map(fd, size);
}

bool IpcSharedMemory::OpenExisting(const std::string& name) {
  Close();
  std::string path = ObjectPath(name, ".shm");
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (!CheckOwnFile(fd, st)) {
    int err = errno;
    close(fd);
    errno = err;
    return false;
  }
  return Map(fd, std::size_t(st.st_size));
}

bool IpcSharedMemory::Exists(const std::string& name) {
  std::string path = ObjectPath(name, ".shm");
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid();
}

bool IpcSharedMemory::Remove(const std::string& name) {
  std::string path = ObjectPath(name, ".shm");
  return !path.empty() && unlink(path.c_str()) == 0;
}

bool ProcessExists(int pid) {
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace qxos
