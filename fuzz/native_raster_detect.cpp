// Native raster detection from any bytes: the file is detected through the detection core with
// the LPCT module registered, at every fill level in turn, and every image of its directory is
// asked for. A file that is not recognised raises; nothing reads outside it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <ftd/ftd_core.h>
#include <lpct/lpct.h>
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    if (!__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__()) return 0;
    // The input goes to a file of the process's scratch folder, which goes at exit.
    path = qxfuzz::ScratchDir() + "/fuzz_native_raster";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(path.c_str()));
  for (QX_TInt32 level : {2, 4, 6}) {
    try {
      FTD_TCore core;
      IOB_TImageProxy proxy;
      core.FillImageProxyFromURL(proxy, url, level, 0x7F);
    } catch (const QX_EException&) {
    }
  }
  return 0;
}
