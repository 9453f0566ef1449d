// Tiled CT files: the input is written to a scratch file and opened through the buffered file
// layer; every tile of the first 8 is read at each reduction, smallest first, and converted.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ctd/ctd.h"
#include "reuse/fdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/fuzz_ctd_" + std::to_string(getpid()) + ".ctd";
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);
  FDB_FILE* f = fdb_open_read("STREAM_TYPE", path.c_str(), nullptr, nullptr);
  if (f) {
    if (ctd_file* ctd = ctd_open(f)) {
      std::int32_t tiles = 0;
      ctd_get_size(ctd, 0, nullptr, nullptr, &tiles, nullptr, nullptr, nullptr);
      for (int t = 0; t < tiles && t < 8; ++t) {
        const std::size_t qb = ctd_tile_bytes(ctd, t, 2, false), hb = ctd_tile_bytes(ctd, t, 1, false),
                          fb = ctd_tile_bytes(ctd, t, 0, true);
        if (!qb || !hb || !fb || fb > (std::size_t{1} << 24)) continue;
        std::vector<std::uint8_t> q(qb), h(hb), full(fb);
        if (ctd_read_tile(ctd, t, 2, q.data(), nullptr) == 0 && ctd_read_tile(ctd, t, 1, h.data(), q.data()) == 0)
          ctd_read_tile_converted(ctd, t, 0, full.data(), h.data());
      }
      ctd_close(ctd);
    }
    fdb_close(f);
  }
  std::remove(path.c_str());
  return 0;
}
