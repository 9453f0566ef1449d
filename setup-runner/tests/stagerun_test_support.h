// Helpers of the runner's tests: scratch folders and files, and running commands.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace sr_test {

// A fresh scratch folder for the running test, ending in "/".
inline std::string ScratchFolder() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/" + name + "/";
  std::system(("rm -rf '" + folder + "'").c_str());
  mkdir(QX_TEST_TMP_DIR, 0755);
  mkdir(folder.c_str(), 0755);
  return folder;
}

inline void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
  std::ofstream(path, std::ios::binary) << text;
  if (executable) chmod(path.c_str(), 0755);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace sr_test
