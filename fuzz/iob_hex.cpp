// Hex decoding: any bytes decode to at most half their count (rounded up), into a destination
// of the size the first byte gives (0: the decoder's own), and only hex digits count.
#include <cstdint>
#include <memory>
#include <string>

#include <iobase/iob_buffer.h>
#include <iobase/iob_module.h>

#include "fuzz_util.h"

namespace {

void MakeSeeds(const std::string& dir) {
  qxfuzz::WriteSeed(dir, "pairs", 0, "41 42 4a4B\n0d0A");
  qxfuzz::WriteSeed(dir, "odd", 3, "414");
  qxfuzz::WriteSeed(dir, "noise", 10, "zz4x1 $%^ 4");
}

int Digit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = __QX_INITIALIZATION_FUNCTION_IOBASE__();
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (!ready || size < 1) return 0;
  const QX_TUInt32 room = data[0];
  IOB_TMemoryRef source(static_cast<QX_TUInt32>(size - 1), size > 1 ? data + 1 : data);
  bool incomplete = false;
  std::unique_ptr<IOB_IBuffer> out(IOB_DecodeHex(source, room, incomplete));
  // A plain reference decoding of the same digits.
  std::string expected;
  int high = -1;
  for (std::size_t i = 1; i < size; ++i) {
    const int d = Digit(data[i]);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      expected += static_cast<char>(high * 16 + d);
      high = -1;
    }
  }
  const std::size_t limit = room ? room : size / 2;
  if (expected.size() > limit) expected.resize(limit);
  const std::string got = out->Size() ? std::string(reinterpret_cast<const char*>(out->Data()), out->Size()) : "";
  qxfuzz::Check(got == expected, "hex decoding keeps the digit pairs in order");
  return 0;
}
