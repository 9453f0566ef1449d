// Font name parsing: any name (any length, any bytes) splits into texts that fit the 256-byte
// buffers; weight and slant are empty or one of the fixed words.
#include <cstdint>
#include <cstring>
#include <string>

#include "fontdb/FontNames.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t number = static_cast<int8_t>(data[0]) * 37;  // a few QX numbers, both signs
  const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string family, weight, slant;
  parseFontName(name, number, family, weight, slant);
  qxfuzz::Check(family.size() <= kFontNameMax && weight.size() < 20 && slant.size() < 20, "results bounded");
  char f[kFontNameMax + 1], w[kFontNameMax + 1], s[kFontNameMax + 1];
  const std::string zeroFree = name.substr(0, name.find('\0'));
  parseFontName(zeroFree.c_str(), number, f, w, s);
  qxfuzz::Check(std::strlen(f) <= kFontNameMax, "family within its buffer");
  return 0;
}
