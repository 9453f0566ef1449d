// TIFF expanders: byte 0 picks the compression, byte 1 the width (1 to 256 pixels) and byte 2
// the samples (1 to 4) and whether lines are CT or LP; the rest is one strip's data, handed over
// in blocks of 7 bytes. At most 64 lines are expanded; LP runs stay ordered and inside the line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tiff/tiffexpd.h"

namespace {

struct Feed {
  const std::uint8_t* data;
  std::size_t size, at;
};

long Input(void* context, long, const std::uint8_t** data) {
  auto* f = static_cast<Feed*>(context);
  if (f->at >= f->size) return 0;
  const std::size_t n = std::min<std::size_t>(7, f->size - f->at);
  *data = f->data + f->at;
  f->at += n;
  return static_cast<long>(n);
}

void Report(void*, int, int, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const int compressions[] = {1, 2, 3, 4, 5, TIFFEXPD_LZW_DIFF, 8, 32773, 32896, 32897};
  const int compression = compressions[data[0] % 10];
  const long width = data[1] + 1;
  const long samples = (data[2] & 3) + 1;
  const bool lp = data[2] & 4;
  const std::uint32_t t4 = (data[2] >> 3) & 5;
  Feed f{data + 3, size - 3, 0};
  const long capacity = 2 * width + 10;
  TIFFEXPD* e = TIFFEXPD_new(compression, width, 0, lp ? (compression == 32897 ? samples : 1) : samples, lp ? capacity : 0, t4,
                             0, &f, Input, Report);
  if (!e) return 0;
  if (TIFFEXPD_start(e) == 1) {
    std::vector<std::uint32_t> runs(static_cast<std::size_t>(capacity) * 4);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width * samples));
    for (int y = 0; y < 64; ++y) {
      if (lp) {
        const long n = TIFFEXPD_lp_line(e, runs.data());
        if (n < 0) break;
        if (n > capacity) std::abort();
        if (compression != 32896 && compression != 32897)
          for (long i = 0; i < n; ++i)
            if (runs[i] > static_cast<std::uint32_t>(width) || (i > 0 && runs[i] < runs[i - 1])) std::abort();
      } else if (TIFFEXPD_ct_line(e, line.data()) < 0) {
        break;
      }
    }
  }
  TIFFEXPD_free(e);
  return 0;
}
