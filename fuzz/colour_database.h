// The process-wide colour database of the programs whose readers start colour management (EPS
// and DCS parameters refuse without one): a copy of the committed data tree in the per-process
// scratch folder, started once and kept as long as the process runs.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_util.h"
#include "tcms_base.h"

#ifndef QXFUZZ_SOURCE_DIR
#define QXFUZZ_SOURCE_DIR "."
#endif

namespace qxfuzz {

inline bool StartColourDatabase() {
  static const bool ready = [] {
    std::error_code ec;
    const std::string root = ScratchDir() + "/qx_data_cms_tarvel_v010";
    std::filesystem::copy(std::string(QXFUZZ_SOURCE_DIR) + "/testdata/qxcms/cmsdata", root,
                          std::filesystem::copy_options::recursive, ec);
    std::filesystem::create_directories(root + "/w/idb", ec);
    return !ec && TCMS_InitCMSRootDirSpec(root.c_str()) == 0;
  }();
  return ready;
}

}  // namespace qxfuzz
