// Press settings and dot-gain settings entries: the record of one entry (a printing condition
// and its five-point dot-gain curve) and the store of its ".press" files in one folder. The file
// format, its reader and its writer are the shared ones of reuse/press_file.h; a store only
// binds them to its folder.
//
// Failures of saving, removing and looking a name up by index throw PressSettingsError; loading
// reports failure by returning no record.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "reuse/press_file.h"

class PressSettingsStore;

class PressSettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PressSettings : PRESS_SETTINGS {
  // Every field at its default and the name; a name of 256 bytes or more throws.
  static void Init(PressSettings* record, const char* name);
  void SetDotGain(double minimum, double d25, double d50, double d75, double maximum);
  void GetDotGain(double* minimum, double* d25, double* d50, double* d75, double* maximum) const;
  // A new record named name read from an open file, or none.
  static std::unique_ptr<PressSettings> Read(std::FILE* file, const char* name);
  // Writes the file of name in the store's folder (through a temporary renamed over it); throws
  // for a name of 256 bytes or more, one with a path separator, an existing file without
  // overwrite, and a write that fails (the previous file is then kept).
  void Write(const PressSettingsStore& store, const char* name, bool overwrite) const;
};

class PressSettingsStore {
 public:
  // An empty path, or one of 512 bytes or more, is refused (false) and the folder kept.
  bool SetFolder(const char* path);
  const std::string& Folder() const { return folder_; }
  // The entry file of a name ("<folder><name>.press"); empty without a folder, for a name
  // with a path separator or when the path would exceed 511 bytes.
  std::string FilePath(const char* name) const;
  // Entries: files of the folder whose name ends in exactly ".press", is at least seven bytes
  // long and does not begin with "."; in case-insensitive order of the whole file name.
  int Count() const;
  // The name of the index-th entry into out (size bytes); an index past the last throws.
  void NameAt(int index, char* out, size_t size) const;
  std::unique_ptr<PressSettings> Load(const char* name) const;
  // Writes the record under name, then the record takes the name; throws on failure (the
  // record keeps its name and the previous file stays).
  void Save(PressSettings& record, const char* name, bool overwrite) const;
  // Deletes the entry's file; throws for the default name. A name without a file does nothing.
  void Remove(const char* name) const;
  // "Untitled", else "Untitled 1" to "Untitled 8", the first without a file, else "Untitled 9"
  // unchecked (the localised base text).
  std::string NewName() const;
  static const char* DefaultName();

 private:
  bool Exists(const char* name) const;
  std::string folder_;
};
