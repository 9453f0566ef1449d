// The colour database the colour-library fuzz programs run against: a copy of the committed
// data tree (QXFUZZ_CMS_DATA, or the tree of this checkout) in the per-process scratch folder,
// opened once and kept open as long as the process runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <reuse/reuse_error.h>

#include "fuzz_util.h"
#include "tlibrary.h"

#ifndef QXFUZZ_SOURCE_DIR
#define QXFUZZ_SOURCE_DIR "."
#endif

namespace qxfuzz {

struct CmsTree {
  std::string root;  // the colour database folder
  std::shared_ptr<TCMSLibrary> facade;
  TLibraryRef library;
};

inline CmsTree& TheCmsTree() {
  static CmsTree tree = [] {
    CmsTree t;
    reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
    const char* data = std::getenv("QXFUZZ_CMS_DATA");
    const std::string from = data && *data ? data : std::string(QXFUZZ_SOURCE_DIR) + "/testdata/qxcms/cmsdata";
    t.root = ScratchDir() + "/qx_data_cms_v010";
    std::error_code ec;
    std::filesystem::copy(from, t.root, std::filesystem::copy_options::recursive, ec);
    if (ec) {
      std::fprintf(stderr, "cannot copy the colour data tree %s: %s\n", from.c_str(), ec.message().c_str());
      std::abort();
    }
    int32_t status = 0;
    t.facade = TLibraryFactory::Instance().Open(t.root, "", &status, false, true);
    if (!t.facade) {
      std::fprintf(stderr, "cannot open the colour data tree (status %d)\n", status);
      std::abort();
    }
    t.library = t.facade->GetLibrary();
    return t;
  }();
  return tree;
}

}  // namespace qxfuzz
