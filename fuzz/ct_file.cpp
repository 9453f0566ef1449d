// CT files through the CT file manager: any bytes, written to a file, give no file (not a CT),
// kernel error 4398 (a header that does not fit the file) or rows read to the end, a broken
// line record ending the read with 4399; every plane selection is tried on a good header.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "libgro/ctmgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/fuzz_ct_file_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 0;
    close(fd);
    path = name;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  LWQ_TExceptionModeScope mode(1);
  CTM_FILE* file = nullptr;
  try {
    file = CTM_open(path.c_str());
    if (!file) return 0;
    const int planes = file->src_planes;
    for (int plane = 0; plane <= planes && plane < 3; ++plane) {
      CTM_close(&file);
      file = CTM_open_file(path.c_str(), plane);
      if (!file) abort();  // the same bytes opened a moment ago
      int rows = 0;
      while (const uint8_t* row = CTM_read_row(file)) {
        if (!row || file->out_row.size() != static_cast<size_t>(file->out_planes) * static_cast<size_t>(file->cols)) abort();
        if (++rows > file->rows) abort();
      }
    }
  } catch (LWQ_EKernelError e) {
    if (e != 4398 && e != 4399) abort();
  }
  CTM_close(&file);
  return 0;
}
