/*
 * Offers file opening, closing, removal, directory creation and status by UTF-8 path on top of
 * POSIX calls. Except in QX_OpenFileUtf8, the path first goes through utf8_system_name into a
 * local buffer, and a null or unconvertible path fails before the file system is touched. Handles
 * are plain descriptors, so the caller owns what QX_CreateFileUtf8 returns and ends it with
 * QX_CloseFileHandle.
 */
#include "reuse/qx_file_utf8.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "reuse/reuse_utf8.h"

QX_FILE_HANDLE QX_CreateFileUtf8(const char* path, std::uint32_t access, std::uint32_t sharing, const void*,
                                 std::uint32_t disposition, std::uint32_t flags, QX_FILE_HANDLE) {
  char name[4 * UTF8_NAME_UNITS];
  if (!path || !utf8_system_name(path, name, sizeof name)) return QX_INVALID_HANDLE;
  int mode = O_CLOEXEC;
  const bool read = access & QX_GENERIC_READ, write = access & QX_GENERIC_WRITE;
  mode |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case QX_CREATE_NEW:
      mode |= O_CREAT | O_EXCL;
      break;
    case QX_CREATE_ALWAYS:
      mode |= O_CREAT | O_TRUNC;
      break;
    case QX_OPEN_EXISTING:
      break;
    case QX_OPEN_ALWAYS:
      mode |= O_CREAT;
      break;
    case QX_TRUNCATE_EXISTING:
      mode |= O_TRUNC;
      break;
    default:
      return QX_INVALID_HANDLE;
  }
  // POSIX leaves O_TRUNC without write access undefined, so QX_CREATE_ALWAYS and
  // QX_TRUNCATE_EXISTING need QX_GENERIC_WRITE.
  if ((mode & O_TRUNC) && !write) return QX_INVALID_HANDLE;
  if (flags & QX_FILE_FLAG_WRITE_THROUGH) mode |= O_DSYNC;
  int fd;
  do fd = ::open(name, mode, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return QX_INVALID_HANDLE;
  // Sharing 0 asks for sole use; LOCK_NB makes a lock held elsewhere fail at once instead of
  // waiting.
  if (sharing == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    // Set after the close, which may itself change errno.
    errno = EBUSY;
    return QX_INVALID_HANDLE;
  }
  return fd;
}

std::FILE* QX_OpenFileUtf8(const char* path, const char* mode) { return utf8_fopen(path, mode); }

int QX_CloseFileHandle(QX_FILE_HANDLE handle) { return handle >= 0 ? ::close(handle) : -1; }

int QX_RemoveFileUtf8(const char* path) {
  char name[4 * UTF8_NAME_UNITS];
  if (!path || !utf8_system_name(path, name, sizeof name)) return -1;
  return ::unlink(name) == 0 ? 0 : -1;
}

int QX_MakeDirUtf8(const char* path) {
  char name[4 * UTF8_NAME_UNITS];
  if (!path || !utf8_system_name(path, name, sizeof name)) return -1;
  return ::mkdir(name, 0777) == 0 ? 0 : -1;
}

int fileStatus(const char* path, QX_FileStatus* status) {
  char name[4 * UTF8_NAME_UNITS];
  struct stat st;
  if (!path || !utf8_system_name(path, name, sizeof name) || ::stat(name, &st) != 0) return -1;
  // A null status turns the call into an existence test.
  if (status) {
    status->modificationTime = static_cast<std::int64_t>(st.st_mtime);
    status->size = static_cast<std::int64_t>(st.st_size);
  }
  return 0;
}
