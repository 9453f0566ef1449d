// Opens the kernel once per fuzz process on a copy of the test colour data, in a folder of its
// own below /tmp (which also takes the files a run writes); the kernel is closed and the folder
// removed at exit. Kernel messages are silenced.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "document/settings.h"
#include "reuse/reuse_msg.h"
#include "tcms_base.h"

namespace qxfuzz {

// The folder the kernel was opened in; `prefix` names it ("/tmp/<prefix>_XXXXXX"). A kernel that
// does not open stops the program.
inline const std::string& OpenKernel(const char* prefix) {
  namespace fs = std::filesystem;
  static std::string folder;
  if (!folder.empty()) return folder;
  std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  folder = pattern;
  const std::string root = folder + "/qx_data_cms_tarvel_v010";
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
  fs::create_directories(root + "/w/idb");
  if (IO_kernel_open(root.c_str(), nullptr) != 1) std::abort();
  msg_set_callback([](const char*) { return 1; });
  std::atexit([] {
    IO_kernel_close();
    while (TCMS_IsInitialized()) TCMS_Exit();
    fs::remove_all(folder);
  });
  return folder;
}

}  // namespace qxfuzz
