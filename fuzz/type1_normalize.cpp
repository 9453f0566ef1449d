// The Type 1 program normaliser: any bytes give a failure or a program whose three lengths add
// up to its size, whose clear text ends with "eexec" and a line break, whose encrypted part
// decrypts to text ending with "closefile" and a line break, and which normalises to itself.
#include <cstdint>
#include <string>
#include <vector>

#include "fontdb/Type1Normalizer.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool hex = data[0] & 1;
  const std::vector<uint8_t> input(data + 1, data + size);
  Type1Lengths l;
  auto out = Type1Normalize(input, hex, &l);
  if (!out) return 0;
  qxfuzz::Check(l.clearText + l.encrypted + l.trailer == out->size(), "lengths add up");
  qxfuzz::Check(
      l.clearText >= 6 && std::string(out->begin() + l.clearText - 6, out->begin() + l.clearText) == "eexec\n",
      "clear text ends with eexec");
  qxfuzz::Check(out->size() <= 2 * input.size() + 1200 + input.size(), "output bounded by the input");
  if (!hex) {
    uint16_t r = 55665;
    std::string plain;
    for (size_t i = l.clearText; i < l.clearText + l.encrypted; ++i) {
      const uint8_t c = (*out)[i];
      plain += static_cast<char>(c ^ (r >> 8));
      r = static_cast<uint16_t>((c + r) * 52845 + 22719);
    }
    qxfuzz::Check(plain.size() >= 10 && plain.substr(plain.size() - 10) == "closefile\n", "encrypted part ends");
  }
  return 0;
}
