// Small file helpers shared by the resource database and the archives. Files are replaced
// through qxos::AtomicFile (platform/os/atomic_file.h).
#pragma once

#include <cstddef>
#include <string>

namespace reuse_detail {

// Reads a whole regular file into out; false with errno_out set when it cannot be opened or
// read, or EFBIG when it is larger than max_size.
bool read_whole_file(const std::string& path, std::string& out, size_t max_size, int& errno_out);

}  // namespace reuse_detail
