// The folder of a kernel plug-in test in this process: a fresh folder below the build's test
// folder with a copy of the test colour database where the plug-in looks for it
// (<common documents>/VelmoraLIVE/qx_data_cms_tarvel_v010), the environment variables the test
// sets, and their earlier values restored with the folder removed at the end.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

class KernelPluginTestFolder {
 public:
  // Makes the folder (name stem) with the colour database and points QX_COMMON_DOCUMENTS at it.
  void Make(const std::string& stem) {
    namespace fs = std::filesystem;
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/" + stem + "XXXXXX";
    folder = ::mkdtemp(t.data());
    root = folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010";
    fs::create_directories(fs::path(root).parent_path());
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    Set("QX_COMMON_DOCUMENTS", folder + "/common");
  }
  // Sets a variable for the test; its earlier value comes back at Remove.
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, {old != nullptr, old ? old : ""}});
    ::setenv(name, value.c_str(), 1);
  }
  void Remove() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second.first)
        ::setenv(it->first.c_str(), it->second.second.c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
    saved_.clear();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }

  std::string folder, root;

 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

}  // namespace
