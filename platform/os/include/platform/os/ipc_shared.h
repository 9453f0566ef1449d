// Objects shared between the processes of one user: named mutexes and named
// blocks of shared memory. They live as files in the user's own IPC folder
// (mode 0700, owned by the user; the files 0600), so other users of the machine
// can neither open nor block them. A mutex is an advisory lock on its file: the
// system drops it when the holding process ends, even when it crashes.
//
// The folder is $QX_IPC_FOLDER when set, else $XDG_RUNTIME_DIR/quor-ipc, else
// <temp>/quor-ipc-<uid>. Names are file names: letters, digits, "_", "-", "."
// (no "/" and no leading "."). Like the rest of platformos, functions that fail
// return false and leave the cause in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxos {

// The user's IPC folder, created when missing. "" with errno when it cannot be
// made, or when it exists but belongs to another user or is open to others.
std::string IpcFolder();
bool IsValidIpcName(const std::string& name);

// A mutex shared by name between the user's processes. Recursive within one
// thread of the process (the same name opened twice in one process is one lock).
class IpcMutex {
 public:
  IpcMutex() = default;
  ~IpcMutex();  // releases a lock still held, closes the file
  IpcMutex(const IpcMutex&) = delete;
  IpcMutex& operator=(const IpcMutex&) = delete;

  bool Open(const std::string& name);
  // Waits up to timeoutMs (-1: no limit). False on time-out (errno ETIMEDOUT) or failure.
  bool Lock(int timeoutMs);
  bool Unlock();  // false (EPERM) when this object does not hold the lock
  bool IsOpen() const { return !name_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string name_;
  std::string path_;
  int depth_ = 0;  // locks of this object not yet unlocked
};

// A block of memory shared by name, mapped into this process.
class IpcSharedMemory {
 public:
  IpcSharedMemory() = default;
  ~IpcSharedMemory();
  IpcSharedMemory(const IpcSharedMemory&) = delete;
  IpcSharedMemory& operator=(const IpcSharedMemory&) = delete;

  // Opens the block when it exists (created = false), else creates it with size
  // zero bytes (created = true). An existing block smaller than size is refused
  // (errno EINVAL): mapping it would let reads run past its end.
  bool OpenOrCreate(const std::string& name, std::size_t size, bool& created);
  // Opens an existing block and maps all of it.
  bool OpenExisting(const std::string& name);
  static bool Exists(const std::string& name);
  // Removes the name; processes that have it mapped keep their mapping.
  static bool Remove(const std::string& name);
  void Close();
  void* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  bool Map(int fd, std::size_t size);
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Whether a process of that id runs (or exists and belongs to another user).
bool ProcessExists(int pid);

}  // namespace qxos
