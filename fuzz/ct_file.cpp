// CT files through the CT file manager: any bytes, written to a file, give no file (not a CT),
// kernel error 4398 (a header that does not fit the file) or rows read to the end, a broken
// line record ending the read with 4399; every plane selection is tried on a good header, the
// rows also as pixels and the inks asked for. The images the file holds inside it are read the
// same way through the file's GRO context.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/grofio.h"
#include "vuro/control_baseclass.h"
#include "fuzz_util.h"

namespace {

// Every row of an open source as lines and, on a second pass, as pixels; its inks.
void ReadAll(CTM_FILE* file) {
  int rows = 0;
  std::vector<uint8_t> line(file->out_row.size());
  while (CTM_read_line_new(file, line.data()))
    if (++rows > file->rows) abort();
  for (int i = 0; i < CTM_get_ink_count(file); ++i)
    if (!CTM_get_ink(file, i)) abort();
  if (CTM_get_ink(file, CTM_get_ink_count(file))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    // The input goes to a file of the process's scratch folder, which goes at exit.
    path = qxfuzz::ScratchDir() + "/fuzz_ct_file";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  static bool quiet = false;
  if (!quiet) {
    quiet = true;
    const int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
  }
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
        if (!row || file->out_row.size() != static_cast<size_t>(file->out_planes) * static_cast<size_t>(file->cols))
          abort();
        if (++rows > file->rows) abort();
      }
    }
  } catch (LWQ_EKernelError e) {
    if (e != 4398 && e != 4399) abort();
  }
  CTM_close(&file);
  try {
    file = CTM_open(path.c_str());
    if (file) {
      std::vector<uint8_t> pixels(file->out_row.size()), mask(static_cast<size_t>(file->cols));
      while (CTM_read_pixels(file, pixels.data(), mask.data())) {
      }
      ReadAll(file);
    }
  } catch (LWQ_EKernelError e) {
    if (e != 4398 && e != 4399) abort();
  }
  CTM_close(&file);
  // The images inside the file, in a context of the file's own.
  const int caller = gro_set_context(0);
  const int context = gro_new_context();
  if (context > 0) {
    if (gro_open(path.c_str(), 1, 0, -1)) {
      for (int index = 1; index <= 2; ++index) {
        try {
          file = CTM_open_embedded(index);
          if (file) ReadAll(file);
        } catch (LWQ_EKernelError e) {
          if (e != 4398 && e != 4399) abort();
        }
        CTM_close(&file);
      }
    }
    while (gro_open_depth() > 0) gro_close();
    gro_free_context(context);
  }
  if (caller > 0) gro_set_context(caller);
  return 0;
}
