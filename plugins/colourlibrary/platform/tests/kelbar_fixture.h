// A fresh temporary folder per test, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelbartest {

namespace fs = std::filesystem;

// Gives each test deriving from it its own directory under QX_TEST_TMP_DIR, made before the test
// body and deleted after it. Paths passed to the helpers are relative to root.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/kelbarXXXXXX";
    root = ::mkdtemp(t.data());
  }
  void TearDown() override {
    std::error_code ec;
    // Owner rights come back first, since a folder that a test has made unreadable could be
    // neither walked nor emptied.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  std::string P(const std::string& rel) const { return root + "/" + rel; }
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(P(rel)).parent_path());
    // The unnamed stream closes at the end of the statement, so a following Read finds the bytes
    // flushed.
    std::ofstream(P(rel), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(P(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string root;
};

}  // namespace kelbartest
