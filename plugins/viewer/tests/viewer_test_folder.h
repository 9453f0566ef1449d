// The folder of a viewer test that runs the real plug-ins: emptied, with the plug-ins' own
// folders (VelmoraLIVE/<name>.plugin) and a copy of the test colour database where the kernel
// plug-in looks for it (<folder>/common/VelmoraLIVE/qx_data_cms_tarvel_v010).
#pragma once

#include <filesystem>
#include <string>

namespace {

inline void MakeViewerTestFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::remove_all(folder);
  for (const char* plugin : {"Viewer", "QuorKernel", "Brindle"})
    fs::create_directories(folder + "/VelmoraLIVE/" + plugin + ".plugin");
  const std::string cms = folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010";
  fs::create_directories(fs::path(cms).parent_path());
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", cms, fs::copy_options::recursive);
  fs::create_directories(cms + "/w/idb");
}

}  // namespace
