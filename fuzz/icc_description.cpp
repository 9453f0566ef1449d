// ICC profiles by description: any bytes as a profile give a match or none, and a description
// that fits its buffer or none, with every element read inside its bounds. The first byte picks
// the wanted description; the rest is the profile.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "tools/iccfind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kWanted[] = {"sRGB", "Wanted Space", "a", "Press Coated FOGRA39"};
  if (size < 1) return 0;
  const char* wanted = kWanted[data[0] % 4];
  const unsigned char* profile = data + 1;
  const size_t n = size - 1;
  ICC_profile_matches(profile, n, wanted);
  for (size_t room : {size_t(1), size_t(8), size_t(kICC_PathSize)}) {
    char text[kICC_PathSize];
    if (ICC_profile_description(profile, n, text, room) && std::strlen(text) >= room) __builtin_trap();
  }
  return 0;
}
