// File calls on UTF-8 names in the form the font and kernel code call them: a create-file
// call with access, sharing and disposition, removal, folder creation and a file's status.
// Names are converted to UTF-16 and back (at most UTF8_NAME_UNITS - 1 units) before they reach
// the system, as every call of <reuse/reuse_utf8.h> does.
#pragma once

#include <cstdint>
#include <cstdio>

// A system file handle (a file descriptor here) and the invalid handle.
using QX_FILE_HANDLE = int;
inline constexpr QX_FILE_HANDLE QX_INVALID_HANDLE = -1;

// Access bits.
inline constexpr std::uint32_t QX_GENERIC_READ = 0x80000000u, QX_GENERIC_WRITE = 0x40000000u;
// Sharing bits: 0 opens the file for this handle alone; while it is open, another opening with
// sharing 0 fails (an advisory lock taken on the file, held until the handle is closed).
inline constexpr std::uint32_t QX_SHARE_READ = 0x1u, QX_SHARE_WRITE = 0x2u, QX_SHARE_DELETE = 0x4u;
// Dispositions.
enum {
  QX_CREATE_NEW = 1,        // fails when the file exists
  QX_CREATE_ALWAYS = 2,     // created or truncated
  QX_OPEN_EXISTING = 3,     // fails when missing
  QX_OPEN_ALWAYS = 4,       // opened, created when missing
  QX_TRUNCATE_EXISTING = 5  // opened and truncated; fails when missing
};
// Flags.
inline constexpr std::uint32_t QX_FILE_FLAG_WRITE_THROUGH = 0x80000000u, QX_FILE_FLAG_NO_BUFFERING = 0x20000000u;

// Opens or creates the file; QX_INVALID_HANDLE when it cannot (or the name does not convert).
// security and template are accepted and not used.
QX_FILE_HANDLE QX_CreateFileUtf8(const char* path, std::uint32_t access, std::uint32_t sharing, const void* security,
                                 std::uint32_t disposition, std::uint32_t flags, QX_FILE_HANDLE template_file);
// The name the exporter's C libraries open or create a file by.
inline QX_FILE_HANDLE C_file_create(const char* path, std::uint32_t access, std::uint32_t sharing, const void* security,
                                    std::uint32_t disposition, std::uint32_t flags, QX_FILE_HANDLE template_file) {
  return QX_CreateFileUtf8(path, access, sharing, security, disposition, flags, template_file);
}
// Closes a handle of QX_CreateFileUtf8 (releasing its sharing lock); 0 on success.
int QX_CloseFileHandle(QX_FILE_HANDLE handle);
// 0 when the file was deleted.
int QX_RemoveFileUtf8(const char* path);
// 0 when the file exists and allows the access mode (F_OK, R_OK, W_OK, X_OK of access()).
int QX_AccessFileUtf8(const char* path, int mode);
// A stdio stream on the file (the modes of fopen), or null.
std::FILE* QX_OpenFileUtf8(const char* path, const char* mode);
// 0 when the folder was created.
int QX_MakeDirUtf8(const char* path);
// The same folder maker under the name the exporter's C libraries call it by.
inline int FILE_make_folder(const char* path) { return QX_MakeDirUtf8(path); }

struct QX_FileStatus {
  std::int64_t modificationTime;  // seconds since 1970
  std::int64_t size;              // bytes
};
// 0 when the file exists, with its status filled in; non-zero otherwise.
int fileStatus(const char* path, QX_FileStatus* status);
