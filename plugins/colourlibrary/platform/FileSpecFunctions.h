// File operations on file specifications: copy, move, rename, hard links, deletion (permanent
// or into the trash, this platform's recycle bin: the XDG trash of the user), empty files,
// sizes and times, permissions, the classic type and creator, volumes and unique names.
//
// Replace policies: 0 fail when the target exists, 1 replace it permanently, 2 replace it after
// moving it into the trash. An existing target is given up only once its replacement is
// complete: files are copied to a temporary name beside the target and renamed over it, and a
// folder replaced by a move is set aside first and put back when the move fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "FileEnumeration.h"

namespace Kelbar {

class FileType;

class FileSpecFunctionsBase {
 public:
  virtual ~FileSpecFunctionsBase() = default;
};

class FileSpecFunctions : public FileSpecFunctionsBase {
 public:
  bool CopyFileTo(FileSpec& source, FileSpec& target, int policy);
  bool MoveFileTo(FileSpec& source, FileSpec& targetFolder, const ustring* newName, int policy);
  bool MoveFileByCopy(FileSpec& source, FileSpec& targetFolder, const ustring* newName, int policy);
  bool MoveFolder(FileSpec& source, FileSpec& targetFolder, const ustring* newName, int policy);
  bool MoveFolderByCopy(FileSpec& source, FileSpec& targetFolder, const ustring* newName, int policy);
  // Folder-copy policy: 0 nothing, 1 empty the target then replace, 2 empty it into the trash
  // then replace through the trash, 3 keep existing files, 4 replace, 5 replace through the
  // trash; larger values as 3. failures (optional) counts the files that were not copied.
  bool CopyFolderContents(FileSpec& source, FileSpec& target, int policy, int* failures = nullptr);
  bool MakeHardLink(FileSpec& existing, FileSpec& link, int policy);
  bool RenameFile(FileSpec& file, const ustring& newName, int policy);
  bool RenameFolder(FileSpec& folder, const ustring& newName, int policy);
  bool Delete(FileSpec& file, bool toTrash);
  bool DeleteFolder(FileSpec& folder, bool toTrash, bool contentsOnly);
  bool CreateEmptyFile(FileSpec& file);
  bool CreateFileWithTypeAndCreator(FileSpec& file, std::uint32_t creator, std::uint32_t type);
  bool CreateFileWithType(FileSpec& file, std::uint32_t type);
  // Creates the empty file only: a file type names codes for matching, not codes to write.
  bool CreateFileWithFileType(FileSpec& file, const FileType& type);
  std::uint64_t GetFileLength(FileSpec& file);
  std::int64_t GetModificationTime(FileSpec& file);
  std::int64_t GetCreationTime(FileSpec& file);
  std::tm* GetModificationTimeLocal(std::tm* out, FileSpec& file);
  std::tm* GetCreationTimeLocal(std::tm* out, FileSpec& file);
  bool SetModificationTime(FileSpec& file, std::uint64_t seconds);
  // Linux file systems keep a birth time but let no program set it: false with last error 50
  // (not supported) for an existing file or folder, false for a missing one.
  bool SetCreationTime(FileSpec& file, std::uint64_t seconds);
  std::uint32_t GetPermissions(FileSpec& file);
  bool AddPermissions(FileSpec& file, std::uint32_t bits);
  bool SetPermissions(FileSpec& file, std::uint32_t bits, std::uint32_t remove);
  bool SetReadOnly(FileSpec& file);
  bool ClearReadOnly(FileSpec& file);
  bool GetTypeAndCreator(FileSpec& file, std::uint32_t* type, std::uint32_t* creator);
  bool SetType(FileSpec& file, std::uint32_t type) { return SetTypeAndCreator(file, type, GetDefaultCreator()); }
  bool SetTypeAndCreator(FileSpec& file, std::uint32_t type, std::uint32_t creator);
  // Reads the file type's first type and creator codes but writes neither: false.
  bool SetFileType(FileSpec& file, const FileType& type);
  bool AreOnDifferentVolumes(FileSpec& a, FileSpec& b);
  FileSpec GetVolumeRoot(const FileSpec& spec);
  void MakeUniqueName(FileSpec& folder, ustring& name, bool isFile, int randomStart, bool alwaysNumber);
  void SetOptions(std::uint32_t options) { options_ = options; }

  // The other forms of the names: without one, narrow (system code page; at most 259 bytes for
  // the moves, 255 for the renames), std::string (system code page), std::wstring, or the leaf
  // name of another file specification (at most 255 units).
  bool MoveFileTo(FileSpec& s, FileSpec& t, int policy) {
    return MoveFileTo(s, t, static_cast<const ustring*>(nullptr), policy);
  }
  bool MoveFileTo(FileSpec& s, FileSpec& t, std::nullptr_t, int policy) { return MoveFileTo(s, t, policy); }
  bool MoveFileTo(FileSpec& s, FileSpec& t, const char* name, int policy) {
    ustring n;
    return NarrowName(name, 259, n) && MoveFileTo(s, t, &n, policy);
  }
  bool MoveFileTo(FileSpec& s, FileSpec& t, const std::string& name, int policy) {
    const ustring n = AnsiToUtf16(name);
    return MoveFileTo(s, t, &n, policy);
  }
  bool MoveFileTo(FileSpec& s, FileSpec& t, const std::wstring& name, int policy) {
    ustring n;
    return WideName(name, n) && MoveFileTo(s, t, &n, policy);
  }
  bool MoveFileByCopy(FileSpec& s, FileSpec& t, const std::wstring& name, int policy) {
    ustring n;
    return WideName(name, n) && MoveFileByCopy(s, t, &n, policy);
  }
  bool MoveFolder(FileSpec& s, FileSpec& t, int policy) {
    return MoveFolder(s, t, static_cast<const ustring*>(nullptr), policy);
  }
  bool MoveFolder(FileSpec& s, FileSpec& t, std::nullptr_t, int policy) { return MoveFolder(s, t, policy); }
  bool MoveFolder(FileSpec& s, FileSpec& t, const char* name, int policy) {
    ustring n;
    return NarrowName(name, 259, n) && MoveFolder(s, t, &n, policy);
  }
  bool MoveFolder(FileSpec& s, FileSpec& t, const std::string& name, int policy) {
    const ustring n = AnsiToUtf16(name);
    return MoveFolder(s, t, &n, policy);
  }
  bool MoveFolder(FileSpec& s, FileSpec& t, const std::wstring& name, int policy) {
    ustring n;
    return WideName(name, n) && MoveFolder(s, t, &n, policy);
  }
  bool MoveFolderByCopy(FileSpec& s, FileSpec& t, const std::wstring& name, int policy) {
    ustring n;
    return WideName(name, n) && MoveFolderByCopy(s, t, &n, policy);
  }
  bool RenameFile(FileSpec& f, const char* name, int policy) {
    ustring n;
    return NarrowName(name, 255, n) && !n.empty() && RenameFile(f, n, policy);
  }
  bool RenameFile(FileSpec& f, const std::string& name, int policy) { return RenameFile(f, AnsiToUtf16(name), policy); }
  bool RenameFile(FileSpec& f, const std::wstring& name, int policy) {
    ustring n;
    return WideName(name, n) && RenameFile(f, n, policy);
  }
  bool RenameFile(FileSpec& f, const FileSpec& nameOf, int policy) {
    ustring n;
    return LeafName(nameOf, n) && RenameFile(f, n, policy);
  }
  bool RenameFolder(FileSpec& f, const char* name, int policy) {
    ustring n;
    return NarrowName(name, 255, n) && RenameFolder(f, n, policy);
  }
  bool RenameFolder(FileSpec& f, const std::string& name, int policy) {
    return RenameFolder(f, AnsiToUtf16(name), policy);
  }
  bool RenameFolder(FileSpec& f, const std::wstring& name, int policy) {
    ustring n;
    return WideName(name, n) && RenameFolder(f, n, policy);
  }
  bool RenameFolder(FileSpec& f, const FileSpec& nameOf, int policy) {
    ustring n;
    return LeafName(nameOf, n) && RenameFolder(f, n, policy);
  }
  int GetLastError() const { return lastError_; }
  // Three members of the interface that take nothing and do nothing (kept for its callers).
  bool ReservedQuery() const { return false; }
  int ReservedCount() const { return 0; }
  int ReservedCode() const { return 0; }

  static void SetWriteFileTypes(bool on);
  static bool GetWriteFileTypes();
  static void SetDefaultCreator(std::uint32_t creator);
  static std::uint32_t GetDefaultCreator();
  static std::int64_t SecondsToFileTime(std::int64_t seconds) { return seconds * 10000000LL + 116444736000000000LL; }
  static std::int64_t FileTimeToSeconds(std::int64_t t) { return (t - 116444736000000000LL) / 10000000LL; }
  // The local broken-down time of seconds since 1970 (a per-thread record; null when the time
  // cannot be converted), and the current time in those seconds (also stored in *now when given).
  static std::tm* LocalTime(const std::int64_t* seconds);
  static std::int64_t CurrentTime(std::int64_t* now = nullptr);

 private:
  static bool NarrowName(const char* name, std::size_t limit, ustring& out) {
    out.clear();
    if (!name) return false;
    std::string n(name);
    if (n.size() > limit) n.resize(limit);
    out = AnsiToUtf16(n);
    return n.empty() || !out.empty();
  }
  // A wide name of the C library (UTF-32 here) as UTF-16; false for a character beyond Unicode.
  static bool WideName(const std::wstring& name, ustring& out) {
    out.clear();
    for (wchar_t c : name) {
      const auto u = static_cast<std::uint32_t>(c);
      if (u > 0x10FFFF) return out.clear(), false;
      if (u >= 0x10000) {
        out += uni16(0xD800 + ((u - 0x10000) >> 10));
        out += uni16(0xDC00 + ((u - 0x10000) & 0x3FF));
      } else {
        out += uni16(u);
      }
    }
    return true;
  }
  static bool LeafName(const FileSpec& other, ustring& out) {
    if (!other.GetFileName(out) && !other.GetFolderName(out)) return false;
    if (out.size() > 255) out.resize(255);
    return !out.empty();
  }
  bool ReplaceTarget(const std::string& target, int policy);
  std::uint32_t options_ = 0;
  int lastError_ = 0;
};

// The type and creator of ":AFP_AfpInfo": kept in the extended attribute "user.AFP_AfpInfo"
// (32 bytes: type, creator, six zero words, big-endian). False where the file system refuses it.
bool WriteAfpInfo(FileSpec& file, std::uint32_t type, std::uint32_t creator);
bool ReadAfpInfo(FileSpec& file, std::uint32_t& type, std::uint32_t& creator);

// Moves a file or folder into the user's trash ($XDG_DATA_HOME/Trash, with its .trashinfo
// record). False when the trash cannot be made or the item is on another volume and cannot be
// moved whole.
bool MoveToTrash(const std::string& path);

}  // namespace Kelbar
