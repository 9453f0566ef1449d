// Packed row formats: byte 0 picks the form. 0: byte-row codes expanded (step from byte 1) and
// the expanded samples coded and expanded again to the same samples; 1 and 2: a value-row file
// (mode 0 or 1) read and skipped to its end; 3: a byte-row file read to its end.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "odl/packrows.h"

using namespace odl;

namespace {

void MakeSeeds(const std::string& dir) {
  qxfuzz::WriteSeed(dir, "codes", 0, std::string("\x04\xc4\x00", 3));
  qxfuzz::WriteSeed(dir, "raw", 0, std::string("\x05\x08\x01\x02\x03\x04\x05", 7));
  qxfuzz::WriteSeed(dir, "values", 1, std::string("\x07\x00\x01\x05\x82\x27\x00\x00\x00\x01\x02\x00\x00", 13));
  qxfuzz::WriteSeed(dir, "pairs", 2, std::string("\x07\x0a\x07\x00\x01\x00\x00\x00\x00\x00", 10));
  qxfuzz::WriteSeed(dir, "bytes", 3, std::string("\x02\xc4\x00\x00\x00", 5));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (size < 2) return 0;
  const int kind = data[0] % 4;
  if (kind == 0) {
    const int step = 1 + data[1] % 3;
    const long count = 1 + (size * 7) % 3000;
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(count) * step);
    if (ByteRows_Expand(data + 2, static_cast<long>(size - 2), samples.data(), count, step) != count) return 0;
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(count) * 3 / 2 + 6), again(samples.size());
    const long n = ByteRows_Compress(samples.data(), codes.data(), count, step);
    qxfuzz::Check(n > 0 && n <= count + 1, "codes no longer than the raw form");
    qxfuzz::Check(ByteRows_Expand(codes.data(), n, again.data(), count, step) == count, "own codes expand");
    for (long i = 0; i < count; ++i) qxfuzz::Check(again[i * step] == samples[i * step], "same samples");
    return 0;
  }
  const std::string path = qxfuzz::WriteInput("rows.bin", data + 1, size - 1);
  FDB_FILE* f = fdb_open_read("STREAM_TYPE", path.c_str(), nullptr, nullptr);
  if (!f) return 0;
  if (kind == 3) {
    ByteRows* rows = ByteRows_New(f, 4096);
    std::vector<std::uint8_t> samples(4096);
    for (int i = 0; i < 10000 && ByteRows_Read(rows, samples.data(), 4096, 1) > 0; ++i) {
    }
    ByteRows_Free(rows);
  } else {
    ValueRows* rows = ValueRows_New(f, kind - 1, 256);
    std::vector<std::uint32_t> values(512);
    for (int i = 0; i < 10000; ++i) {
      const long got = (i % 3 == 2) ? ValueRows_Skip(rows) : ValueRows_Read(rows, values.data(), 256);
      if (got <= 0) break;
      qxfuzz::Check(got <= 256, "row within capacity");
    }
    ValueRows_Free(rows, nullptr);
  }
  fdb_close(f);
  return 0;
}
