// The test colour database of the colour tests of the graphics stream: a copy of the committed
// tree in the build folder, opened for a whole suite.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tcms_base.h"

// A copy of the test colour database, opened for the whole suite.
class ColourDatabase {
 public:
  static void Open() {
    folder() = std::filesystem::path(QX_TEST_TMP_DIR) / ("colorprocessor-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder());
    const std::string root = (folder() / "qx_data_cms_tarvel_v010").string();
    std::filesystem::create_directories(folder());
    std::filesystem::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root,
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(root + "/w/idb");
    opened() = TCMS_InitCMSRootDirSpec(root.c_str()) == 0;
  }
  static void Close() {
    if (opened()) TCMS_Exit();
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
  }
  static bool& opened() {
    static bool value = false;
    return value;
  }

 private:
  static std::filesystem::path& folder() {
    static std::filesystem::path value;
    return value;
  }
};
