// CT line and LP row records: any bytes are decoded as a run of records of a raster whose
// width the first two bytes give; each decoded CT line packs again to a record that decodes
// to the same samples, and each LP row encodes again to the same transitions.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libgro/ctlp_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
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
      if (ct_unpack_line(record.data(), record.size(), ncols, again.data(), 1) !=
              static_cast<int64_t>(record.size()) ||
          again != line)
        std::abort();
      continue;
    }
    int32_t count = 0, count2 = 0;
    int64_t repeat = 0;
    size_t used = 0;
    const int r = lp_decode_row(data + at, size - at, multicolour, ncols, ncols + 1, pos.data(),
                                col.data(), &count, &repeat, &used);
    if (r == kLP_Broken || r == kLP_End) break;
    at += used;
    if (r != kLP_Row) continue;
    std::vector<uint8_t> record;
    lp_encode_row(pos.data(), multicolour ? col.data() : nullptr, count, record);
    if (lp_decode_row(record.data(), record.size(), multicolour, ncols, ncols + 1, pos2.data(),
                      col2.data(), &count2, &repeat, &used) != kLP_Row ||
        count2 != count)
      std::abort();
    for (int32_t i = 0; i < count; ++i)
      if (pos2[static_cast<size_t>(i)] != pos[static_cast<size_t>(i)] ||
          (multicolour && col2[static_cast<size_t>(i)] != col[static_cast<size_t>(i)]))
        std::abort();
  }
  return 0;
}
