// Native files: any bytes, written to a file, either fail to open with a report or open with
// every header offset and length inside the file; an opened drawing's record stream is read
// to its end and its pages visited, and the internal images it holds are opened; raster images
// inside (CT, LP, tiled CT) deliver their first rows.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libgro/ctlp.h"
#include "libgro/ctlp_lines.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "vuro/control_baseclass.h"
#include "fuzz_util.h"

namespace {
void OpenInternal(int images, int depth) {
  for (int n = 1; n <= images; ++n) {
    if (!gro_open_internal(n, 0, -1)) continue;
    if (gro_file_kind() == kGRO_LP || gro_file_kind() == kGRO_CT)
      ctlp_check_header(gro_header(), gro_header_int(kGRO_hDataLength));
    if (depth <= kGRO_Depth) OpenInternal(1, depth + 1);
    gro_close();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  static GRO_Handler* table = nullptr;
  if (path.empty()) {
    const int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
    // The input goes to a file of the process's scratch folder, which goes at exit.
    path = qxfuzz::ScratchDir() + "/fuzz_gro_file";
    table = gro_new_dispatch(gro_default_handler);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (gro_open(path.c_str(), 1, 0, -1)) {
    const uint8_t* h = gro_header();
    if (gro_file_kind() == kGRO_Drawing) {
      for (int page = 1; page <= gro_page_count() + 1 && page < 64; ++page) {
        gro_goto_page(page);
        gro_run_dispatch(table);
      }
      gro_take_text(nullptr);
    } else if (gro_file_kind() == kGRO_LP || gro_file_kind() == kGRO_CT) {
      ctlp_check_header(h, gro_header_int(kGRO_hDataLength));
    }
    // The images the file holds open inside it, each checked the same way, and the images
    // inside those as deep as they go (first images only below the top): a drawing whose
    // image is itself, or drawings nested deeper than the stream layer takes, end at its depth.
    gro_find_image(-1, -1, 1);
    OpenInternal(3, 0);
    for (int n = 1; n <= 2; ++n) {
      int32_t columns = 0, planes = 0;
      if (ct_lp_open_internal(n, &columns, &planes, 1) < 0) continue;
      const int64_t bytes = int64_t{columns} * (planes > 0 ? planes : 1);
      if (bytes > 0 && bytes <= (1 << 20)) {
        std::vector<uint8_t> row(static_cast<size_t>(bytes));
        for (int r = 0; r < 4 && ct_lp_read_line(row.data(), static_cast<int32_t>(bytes)) == 0; ++r) {
        }
      }
      ct_lp_close();
    }
    void* handed = nullptr;
    char small[4];
    gro_get_admin(small, sizeof(small), &handed);
    gro_close();
  }
  unlink(path.c_str());
  if (gro_open_depth() != 0) std::abort();
  return 0;
}
