// File types: a name, extensions, content types and classic type and creator codes, in one
// process-wide registry by 32-bit id, filled on first use with the built-in prepress types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FileSpec.h"

namespace Kelbar {

class FileType {
 public:
  virtual ~FileType() = default;
  void AddTypeCode(std::uint32_t code);
  void AddCreatorCode(std::uint32_t code);
  void AddTypeAndCreator(std::uint32_t type, std::uint32_t creator) {
    AddTypeCode(type);
    AddCreatorCode(creator);
  }
  void AddExtension(const ustring& extension);
  void AddExtension(const std::string& systemExtension) { AddExtension(AnsiToUtf16(systemExtension)); }
  void AddContentType(const std::string& type);
  void SetName(const ustring& name) { name_ = name; }
  std::optional<ustring> GetName() const;
  void SelectDefaultExtension(const ustring& extension);
  std::optional<ustring> GetDefaultExtension() const;
  bool HasExtension(const ustring& extension) const;
  std::optional<std::uint32_t> FirstTypeCode() const;
  std::optional<std::uint32_t> FirstCreatorCode() const;
  // mode 0 lenient, 1 strict, 2 strict with the content type first.
  bool Matches(FileSpec& file, int mode) const;
  const std::vector<std::uint32_t>& TypeCodes() const { return types_; }
  const std::vector<std::string>& ContentTypes() const { return contentTypes_; }
  const std::vector<ustring>& Extensions() const { return extensions_; }

 private:
  std::vector<std::uint32_t> types_, creators_;
  std::vector<std::string> contentTypes_;
  std::vector<ustring> extensions_;
  std::int32_t defaultExtension_ = 0;
  ustring name_;
};

void RegisterFileType(std::uint32_t id, const FileType& type);
const FileType* LookupFileType(std::uint32_t id);
void SetFileTypeName(std::uint32_t id, const ustring& name);
std::optional<ustring> GetFileTypeName(std::uint32_t id);
void SelectFileTypeExtension(std::uint32_t id, const ustring& extension);
bool FindFileTypeByExtension(const ustring& extension, std::uint32_t& id);
bool FileIsOfType(FileSpec& file, std::uint32_t id, int mode, bool* known);
bool FileIsOfAnyType(FileSpec& file, const std::vector<std::uint32_t>& ids, int mode, bool* known);
// The same with the ids as an array and its count.
inline bool FileIsOfAnyType(FileSpec& file, const std::uint32_t* ids, std::size_t count, int mode, bool* known) {
  return FileIsOfAnyType(file, std::vector<std::uint32_t>(ids, ids + (ids ? count : 0)), mode, known);
}
ustring MakeFileName(const ustring& base, std::uint32_t id, const ustring& suffix, bool force,
                     const ustring& extension);
std::string MakeFileNameUTF8(const std::string& base, std::uint32_t id, const std::string& suffix, bool force,
                             const std::string& extension);
void SetAddExtensions(bool on);
bool GetAddExtensions();

}  // namespace Kelbar
