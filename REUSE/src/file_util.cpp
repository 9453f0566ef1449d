/*
 * Loads a complete regular file into a string in one read, closing the stream on every path and
 * giving the reason of a failure through errno_out.
 */
#include "file_util.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace reuse_detail {

bool read_whole_file(const std::string& path, std::string& out, size_t max_size, int& errno_out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    errno_out = errno;
    return false;
  }
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno_out = S_ISDIR(st.st_mode) ? EISDIR : errno;
    std::fclose(f);
    return false;
  }
  // Checked before resize, so an oversized file costs no memory; a file of exactly max_size bytes
  // is still accepted.
  if (static_cast<unsigned long long>(st.st_size) > max_size) {
    errno_out = EFBIG;
    std::fclose(f);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = out.empty() ? 0 : std::fread(&out[0], 1, out.size(), f);
  bool err = std::ferror(f) != 0;
  std::fclose(f);
  if (err) {
    errno_out = EIO;
    return false;
  }
  out.resize(got);  // the file may have shrunk meanwhile
  return true;
}

}  // namespace reuse_detail
