// Helpers shared by the reuse tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/os/os.h"
#include "reuse/reuse_error.h"

namespace reuse_test {

// A unique scratch folder below the test program's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = std::string(QX_TEST_TMP_DIR) + "/reuseXXXXXX";
    qxos::MakeDirectories(QX_TEST_TMP_DIR);
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { qxos::RemoveTree(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file; "" when it cannot be read.
inline std::string read_file(const std::string& p) {
  std::string out;
  qxos::ReadWholeFile(p, out, std::uint64_t(1) << 32);
  return out;
}

inline void write_file(const std::string& p, const std::string& data) {
  qxos::WriteFileAtomically(p, data.data(), data.size(), false);
}

inline std::string fixture(const std::string& name) { return std::string(QX_TESTDATA_DIR) + "/reuse/" + name; }

// Collects the reporter's errors for the life of the object.
class CollectErrors {
 public:
  CollectErrors() {
    reuse_clear_errors();
    prev_ = reuse_set_error_mode(REUSE_ERRMODE_COLLECT);
  }
  ~CollectErrors() {
    reuse_set_error_mode(prev_);
    reuse_clear_errors();
  }
  // The newest collected message, "" when none.
  std::string pop() {
    const char* m = reuse_pop_error();
    return m ? m : "";
  }

 private:
  int prev_;
};

}  // namespace reuse_test
