// The buffered file layer reading outside files: lines (into a buffer of exactly the
// documented size), little-endian integers, bytes, skips and positions, and the integer
// parsers and token helpers used on the lines read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "reuse/fdb.h"
#include "reuse/reuse_text.h"

namespace {

// Token and number helpers over one line.
void LineHelpers(const char* line, size_t length) {
  long d = 0;
  unsigned long h = 0;
  fdb_parse_decimal(line, &d);
  fdb_parse_hex(line, &h);
  // A copy with exactly the bytes of the line plus its terminator.
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), line, length + 1);
  char* items[8];
  reuse_split(copy.get(), ' ', items, 8);
  std::memcpy(copy.get(), line, length + 1);
  reuse_split(copy.get(), ',', items, 8);
  std::memcpy(copy.get(), line, length + 1);
  const char* cursor = copy.get();
  for (int i = 0; i < 300 && *cursor; ++i) reuse_skip_token(&cursor, copy.get() + length);
  auto small = std::make_unique<char[]>(8);
  reuse_trim_copy(line, small.get(), 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the access and the read pattern; the rest is the file.
  const std::uint8_t how = data[0];
  std::string path = qxfuzz::WriteInput("input.dat", data + 1, size - 1);
  FDB_FILE* f = fdb_open_read((how & 1) ? "STREAM_TYPE" : nullptr, path.c_str(), nullptr, nullptr);
  if (!f) std::abort();  // the file is there
  auto line = std::make_unique<char[]>(FDB_LINE_MAX + 1);
  if (how & 2) {
    int n;
    int guard = 0;
    while ((n = fdb_read_line(f, line.get())) >= 0) {
      // (A line may hold NUL bytes of the file: n counts them, the text ends at the first.)
      if (n > FDB_LINE_MAX || line[static_cast<size_t>(n)] != '\0') std::abort();
      LineHelpers(line.get(), static_cast<size_t>(n));
      if (++guard > static_cast<int>(size) + 1) std::abort();  // every line consumes a byte
    }
    if (!fdb_eof(f)) std::abort();
  } else {
    std::uint16_t u = 0;
    std::int32_t i = 0;
    std::uint8_t buffer[7];
    for (int guard = 0; guard <= static_cast<int>(size); ++guard) {
      int step = guard % 4;
      if (step == 0 && fdb_get_u16(f, &u) != 0) break;
      if (step == 1 && fdb_get_i32(f, &i) != 0) break;
      if (step == 2 && fdb_read(f, buffer, sizeof buffer) == 0) break;
      if (step == 3 && fdb_getc(f) < 0) break;
    }
    fdb_size(f);
    FGETP(f);
    if (!(how & 4)) FPUTP(f, static_cast<long long>(how) * 3);
    fdb_skip(f, static_cast<long>(how) - 128);
    fdb_rewind(f);
    fdb_read_line(f, line.get());
  }
  fdb_close(f);
  return 0;
}
