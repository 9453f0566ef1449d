// CT line and LP row records: any bytes are decoded as a run of records of a raster whose
// width the first two bytes give; each decoded CT line packs again to a record that decodes
// to the same samples, and each LP row encodes again to the same transitions. With bit 7 of
// the third byte, the bytes after it are a CT or LP file read through the file library in the
// layout bits 0 to 2 choose (interleave, transitions, inversion, gradation).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libgro/ctlp.h"
#include "libgro/ctlp_lines.h"
#include "libgro/grofio.h"
#include "vuro/control_baseclass.h"
#include "fuzz_util.h"

namespace {

void ReadFile(const uint8_t* data, size_t size, int choice) {
  static std::string path;
  if (path.empty()) {
    const int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
    // The input goes to a file of the process's scratch folder, which goes at exit.
    path = qxfuzz::ScratchDir() + "/fuzz_ct_lp";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  int32_t ncols = 0, bits = 0, colours = 0;
  const int kind = ct_lp_openxr(path.c_str(), 1, &ncols, &bits, &colours, choice & 1);
  if (kind < 0) {
    if (gro_open_depth() != 0) std::abort();  // a failed open leaves nothing open
    return;
  }
  if (choice & 2) ct_lp_option("LPDATAMODE", 1);
  if (choice & 4) {
    ct_lp_option("INVERT", 1);
    ct_lp_option("PERFORMGRADATION", 1);
    ct_lp_option("KEEP255", 1);
    ct_lp_option("MAP255", 1);
  }
  // One row of the widest layout: 32 bits per pixel, all planes, or the transitions.
  const int64_t planes = colours > 0 ? colours : 1;
  const size_t row = static_cast<size_t>(ncols) * static_cast<size_t>(planes > 4 ? planes : 4) * 2 + 64;
  std::vector<uint8_t> buffer(row);
  const int32_t ask =
      kind == 2 ? (choice & 1 ? static_cast<int32_t>(ncols * planes) : ncols) : static_cast<int32_t>(row);
  for (int i = 0; i < 100000 && ct_lp_read_line(buffer.data(), ask) == 0; ++i) {
  }
  if (kind == 2) ct_lp_seek_row(0);
  ct_lp_close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  if (data[2] & 0x80) {
    ReadFile(data + 3, size - 3, data[2]);
    return 0;
  }
  const int32_t ncols = 1 + ((data[0] | (data[1] << 8)) & 0x0FFF);
  const bool lp = data[2] & 1, multicolour = data[2] & 2;
  size_t at = 3;
  std::vector<uint8_t> line(static_cast<size_t>(ncols)), again(static_cast<size_t>(ncols));
  std::vector<int32_t> pos(static_cast<size_t>(ncols) + 1), col(pos.size()), pos2(pos.size()), col2(pos.size());
  while (at < size) {
    if (!lp) {
      const int64_t used = ct_unpack_line(data + at, size - at, ncols, line.data(), 1);
      if (used <= 0) break;
      at += static_cast<size_t>(used);
      std::vector<uint8_t> record;
      ct_pack_line(line.data(), ncols, 1, record);
      if (ct_unpack_line(record.data(), record.size(), ncols, again.data(), 1) != static_cast<int64_t>(record.size()) ||
          again != line)
        std::abort();
      continue;
    }
    int32_t count = 0, count2 = 0;
    int64_t repeat = 0;
    size_t used = 0;
    const int r = lp_decode_row(data + at, size - at, multicolour, ncols, ncols + 1, pos.data(), col.data(), &count,
                                &repeat, &used);
    if (r == kLP_Broken || r == kLP_End) break;
    at += used;
    if (r != kLP_Row) continue;
    std::vector<uint8_t> record;
    lp_encode_row(pos.data(), multicolour ? col.data() : nullptr, count, record);
    if (lp_decode_row(record.data(), record.size(), multicolour, ncols, ncols + 1, pos2.data(), col2.data(), &count2,
                      &repeat, &used) != kLP_Row ||
        count2 != count)
      std::abort();
    for (int32_t i = 0; i < count; ++i)
      if (pos2[static_cast<size_t>(i)] != pos[static_cast<size_t>(i)] ||
          (multicolour && col2[static_cast<size_t>(i)] != col[static_cast<size_t>(i)]))
        std::abort();
  }
  return 0;
}
