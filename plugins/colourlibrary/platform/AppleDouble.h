// AppleDouble side files (version 2, big-endian): "._" + the file's name beside it, holding
// the Finder information (type and creator), file dates and the resource fork of a file on a
// volume that keeps none of them. Loaded whole, changed, and written back whole.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FileSpec.h"

namespace Kelbar {

class AppleDoubleFile {
 public:
  explicit AppleDoubleFile(const FileSpec& dataFile);
  ~AppleDoubleFile() = default;

  bool GetFileDates(unsigned char out[16]) const;
  void SetFileDates(const std::uint32_t dates[4]);
  bool GetFinderTypeCreator(unsigned char out[8]) const;
  void SetFinderTypeCreator(std::uint32_t type, std::uint32_t creator);
  // Writes the side file under a temporary name and renames it over the old one; false (and
  // the old side file as it was) when it cannot be written.
  bool Save();

  // Whether the side file was read as a valid AppleDouble file (false for none or a damaged one:
  // a damaged side file loads as empty and is left as it is until Save replaces it).
  bool Loaded() const { return loaded_; }
  const FileSpec& SideFile() const { return side_; }
  struct Entry {
    std::int32_t id;
    std::shared_ptr<std::vector<unsigned char>> data;
    std::int32_t length;
  };
  const std::vector<Entry>& Entries() const { return entries_; }

  static constexpr std::uint32_t kMagic = 0x00051607;
  static constexpr std::uint32_t kVersion = 0x00020000;
  static constexpr std::uint32_t kMaxSideFile = 64u << 20;  // larger side files are not read
  static constexpr std::uint16_t kMaxEntries = 64;

 private:
  void Load();
  Entry* Find(std::int32_t id);
  const Entry* Find(std::int32_t id) const;
  FileSpec data_;
  FileSpec side_;
  std::vector<Entry> entries_;
  bool loaded_ = false;
};

int CopyBytes(unsigned char* out, const unsigned char* in, int n);
int CopyBytesReversed(unsigned char* out, const unsigned char* in, int n);

}  // namespace Kelbar
