// Small file helpers shared by the resource database and the archives.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace reuse_detail {

// Reads a whole regular file into out; false with errno_out set when it cannot be opened or
// read, or EFBIG when it is larger than max_size.
bool read_whole_file(const std::string& path, std::string& out, size_t max_size, int& errno_out);

// Writes data to a temporary file in the folder of path and renames it over path; the old file
// stays untouched when anything fails. With durable the data is synced to disk before the
// rename (resource files); without, only the order of the steps protects the old file (files
// extracted from an archive, which can be extracted again). false with errno_out set on failure.
bool write_file_atomic(const std::string& path, const char* data, size_t size, int& errno_out,
                       bool durable = true);

// An open temporary file beside a target, renamed over the target by commit(); removed by the
// destructor when not committed.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  bool open(const std::string& target, int& errno_out);
  std::FILE* stream() const { return f_; }
  bool commit(int& errno_out, bool durable = true);
  void abandon();

 private:
  std::string target_, temp_;
  std::FILE* f_ = nullptr;
};

}  // namespace reuse_detail
