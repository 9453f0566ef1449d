// File specifications: a location of the file system as a folder and a name (both UTF-16).
// FileSpecBase holds the length limits and the name and extension operations over the virtual
// setters and getters, so that the path form FileSpec and the URL form FileSpecURL share them.
//
// On this platform the separator is "/", the folder of a file in the root is "/" and a
// folder is composed with its name by one "/". Windows error codes of the last failed call are
// kept as this platform's errno values mapped to the codes callers test (2 file not found,
// 3 path not found, 5 access denied, 123 invalid name); the mapping is in FileSpec.cpp.
#pragma once

#include <set>
#include <string>

#include "KelbarCore.h"

namespace Kelbar {

class FileSpecBase {
 public:
  FileSpecBase(unsigned nameLimit, unsigned pathLimit) : maxName_(nameLimit), maxPath_(pathLimit) {}
  virtual ~FileSpecBase() = default;

  virtual bool RemoveExtension();
  virtual bool ClearName() = 0;
  virtual bool SetName(const ustring& name) = 0;
  bool SetName(const std::string& systemName) { return SetName(AnsiToUtf16(systemName)); }
  virtual bool InsertBeforeExtension(const ustring& suffix);
  virtual bool MoveToParent() = 0;
  virtual bool SetToFolder() = 0;
  virtual bool MoveToSubfolder(const ustring& name, bool create) = 0;
  bool MoveToSubfolder(const std::string& systemName, bool create) {
    return MoveToSubfolder(AnsiToUtf16(systemName), create);
  }
  virtual bool MoveToSibling(const ustring& name, bool create);
  virtual bool SetFileName(const ustring& name) = 0;
  bool SetFileName(const std::string& systemName) { return SetFileName(AnsiToUtf16(systemName)); }
  virtual bool IsValid() const = 0;
  virtual bool Clear() = 0;
  virtual bool Exists() = 0;
  virtual bool SubfolderExists(const ustring& name) = 0;
  virtual bool IsFolder() = 0;
  virtual bool IsVisible() = 0;
  virtual bool GetFileName(ustring& out) const = 0;
  virtual bool GetFolderName(ustring& out) const = 0;
  virtual bool GetPath(ustring& out) = 0;
  virtual bool GetPath(std::string& utf8) = 0;
  virtual bool SetMaxNameLength(unsigned n) {
    maxName_ = n;
    return true;
  }
  virtual bool SetMaxPathLength(unsigned n) {
    maxPath_ = n;
    return true;
  }

  // The system-code-page forms convert their text and do what the 16-bit forms do.
  bool InsertBeforeExtension(const std::string& systemSuffix) {
    return InsertBeforeExtension(AnsiToUtf16(systemSuffix));
  }
  bool MoveToSibling(const std::string& systemName, bool create) {
    return MoveToSibling(AnsiToUtf16(systemName), create);
  }
  bool SetExtension(const std::string& systemExtension, bool addWhenMissing, int mode) {
    return SetExtension(AnsiToUtf16(systemExtension), addWhenMissing, mode);
  }
  bool AppendExtension(const std::string& systemExtension, int mode) {
    return AppendExtension(AnsiToUtf16(systemExtension), mode);
  }
  // The parts into caller buffers: false (and an empty buffer) when they do not fit.
  bool GetExtension(uni16* buffer, int capacity) const { return PartInto(true, buffer, capacity); }
  bool GetBaseName(uni16* buffer, int capacity) const { return PartInto(false, buffer, capacity); }
  bool GetExtension(char* buffer, int capacity) const { return PartInto(true, buffer, capacity); }
  bool GetBaseName(char* buffer, int capacity) const { return PartInto(false, buffer, capacity); }
  bool GetExtensionA(std::string& out) const {
    ustring e;
    const bool has = GetExtension(e);
    out = Utf16ToAnsi(e);
    return has;
  }

  unsigned GetMaxNameLength() const { return maxName_; }
  unsigned GetMaxPathLength() const { return maxPath_; }
  // Base name and extension of the file name (no "." in the name: no extension).
  bool SplitName(ustring& base, ustring& extension, bool* hasExtension = nullptr) const;
  bool GetExtension(ustring& out) const;
  bool GetBaseName(ustring& out) const;
  // mode 0 keeps the base alone, 1 shortens the base, 2 shortens the extension when the new name
  // would pass the name limit; false whenever it would.
  bool SetExtension(const ustring& extension, bool addWhenMissing, int mode);
  bool AppendExtension(const ustring& extension, int mode);

 protected:
  unsigned maxName_;
  unsigned maxPath_;

 private:
  bool PartInto(bool extension, uni16* buffer, int capacity) const {
    if (!buffer || capacity <= 0) return false;
    buffer[0] = 0;
    ustring base, ext;
    bool has = false;
    SplitName(base, ext, &has);
    const ustring& part = extension ? ext : base;
    if ((extension && !has) || part.size() + 1 > static_cast<std::size_t>(capacity)) return false;
    part.copy(buffer, part.size());
    buffer[part.size()] = 0;
    return true;
  }
  bool PartInto(bool extension, char* buffer, int capacity) const {
    if (!buffer || capacity <= 0) return false;
    buffer[0] = 0;
    ustring base, ext;
    bool has = false;
    SplitName(base, ext, &has);
    const ustring& part = extension ? ext : base;
    if (extension && !has) return false;
    if (part.empty()) return true;
    if (Utf16ToAnsi(part.c_str(), buffer, capacity) > 0) return true;
    buffer[0] = 0;
    return false;
  }
};

// 0 when name is acceptable as a file name; otherwise the refused unit, -1 (empty or 256 units
// and more), 46 (only dots) or the negative code of a reserved device name.
int CheckFileName(const ustring& name);

class FileSpec : public FileSpecBase {
 public:
  FileSpec();
  FileSpec(const FileSpec& other) = default;
  FileSpec& operator=(const FileSpec& other) = default;
  explicit FileSpec(const ustring& path);
  explicit FileSpec(const char* systemPath);
  explicit FileSpec(const std::string& systemPath) : FileSpec(systemPath.c_str()) {}
  bool SetPath(const char* systemPath) { return SetPath(AnsiToUtf16(systemPath ? systemPath : "")); }
  bool SetPath(const std::string& systemPath) { return SetPath(AnsiToUtf16(systemPath)); }
  // A path in UTF-8 (this platform's file names).
  static FileSpec FromUTF8(const std::string& path);

  bool SetPath(const ustring& path);
  bool SetPathUTF8(const std::string& path);
  void Refresh();

  bool ClearName() override;
  bool SetName(const ustring& name) override;
  using FileSpecBase::SetName;
  bool MoveToParent() override;
  bool SetToFolder() override;
  bool MoveToSubfolder(const ustring& name, bool create) override;
  using FileSpecBase::MoveToSubfolder;
  bool SetFileName(const ustring& name) override;
  using FileSpecBase::SetFileName;
  bool IsValid() const override { return !folder_.empty() || !name_.empty(); }
  bool Clear() override;
  bool Exists() override;
  bool SubfolderExists(const ustring& name) override;
  bool SubfolderExists(const std::string& systemName) { return SubfolderExists(AnsiToUtf16(systemName)); }
  bool IsFolder() override;
  bool IsVisible() override;
  bool GetFileName(ustring& out) const override;
  bool GetFolderName(ustring& out) const override;
  bool GetPath(ustring& out) override;
  bool GetPath(std::string& utf8) override;
  // The full path into a caller buffer (16-bit, or the system code page): false with an empty
  // buffer when it does not fit.
  bool GetPath(uni16* buffer, int capacity);
  bool GetPath(char* buffer, int capacity);
  // The names as system-code-page string objects; false and empty for an invalid file spec.
  bool GetFileNameA(std::string& out) const;
  bool GetFolderNameA(std::string& out) const;

  bool SetNetworkShare(const ustring& share, const std::string& scheme, const ustring& host);
  bool SetLocalShare(const ustring& share);
  bool SetLocalShare(const std::string& systemShare) { return SetLocalShare(AnsiToUtf16(systemShare)); }
  bool IsDirectory() { return IsFolder(); }
  // A folder that exists: what the file operations, listings and searches ask for.
  bool IsExistingFolder();
  bool IsReadOnly();
  bool ReservedQuery() const { return false; }

  const std::string& GetPathUTF8();
  const ustring& GetPathUni16();
  bool IsRoot() const;
  bool IsUNC() const;
  bool GetUNCRoot(ustring& out) const;
  bool IsPackage() const { return false; }
  bool HasNoParent() const { return IsRoot(); }
  int GetLastError() const { return lastError_; }
  bool GetFolderFlag() const { return isFolder_; }
  const ustring& Folder() const { return folder_; }
  const ustring& Name() const { return name_; }

  bool operator==(const FileSpec& o) const { return folder_ == o.folder_ && name_ == o.name_; }
  bool operator!=(const FileSpec& o) const { return !(*this == o); }
  bool operator<(const FileSpec& o) const;

  // The names the rest of the library gives these operations.
  bool ToFolder() { return SetToFolder(); }
  bool Up() { return MoveToParent(); }
  bool EnterSubFolder(const ustring& name, bool create) { return MoveToSubfolder(name, create); }
  bool EnterSubFolder(const std::string& systemName, bool create) { return MoveToSubfolder(systemName, create); }
  bool HasSubfolder(const ustring& name) { return SubfolderExists(name); }
  bool HasSubfolder(const std::string& systemName) { return SubfolderExists(systemName); }
  bool GetName(ustring& out) const { return GetFileName(out); }
  // The leaf name (GetName, also GetFileName) or the folder's own name (GetFolderName) in a
  // buffer of `capacity` units, or bytes in the system code page, with its terminator; false and
  // an empty buffer when there is none. A 16-bit leaf name is cut to capacity - 1 units; the other
  // forms fail (empty buffer) when the name does not fit.
  bool GetName(uni16* buffer, int capacity) const;
  bool GetName(char* buffer, int capacity) const;
  bool GetFileName(uni16* buffer, int capacity) const { return GetName(buffer, capacity); }
  bool GetFileName(char* buffer, int capacity) const { return GetName(buffer, capacity); }
  bool GetFolderName(uni16* buffer, int capacity) const;
  bool GetFolderName(char* buffer, int capacity) const;
  bool GetFullPath(ustring& out) { return GetPath(out); }
  const ustring& GetFullPath() { return GetPathUni16(); }
  bool Equals(const FileSpec& o) const { return *this == o; }
  bool IsUnc() const { return IsUNC(); }

  static ustring Compose(const ustring& folder, const ustring& name);

 private:
  bool isFolder_ = false;
  int lastError_ = 0;
  ustring folder_;
  ustring name_;
  ustring pathCache_;
  std::string utf8Cache_;
};

// Splits a path into parent and last component; false when it does not split (a root).
bool SplitPath(const ustring& path, ustring& parent, ustring& last);
// The error code a failed system call leaves, from errno (see the header comment).
int ErrorCodeFromErrno(int e);

using FileSpecSet = std::set<FileSpec>;

// Shares of other hosts are reached through their local mounts, this system's mapped drives.
// FindMappedDrive: the mount point (ending in "/") of the UNC path "\\host\share\" ("/" also
// separates; host and share compared without regard to ASCII case), empty when none is mounted.
// IsShareMapped: whether that share of that host is mounted.
ustring FindMappedDrive(const ustring& unc);
bool IsShareMapped(const ustring& host, const ustring& share);

}  // namespace Kelbar
