// The GSUB reader over any bytes: it never reads outside the table and every
// glyph it maps is a 16-bit glyph id.
#include <cstdint>

#include "fontformats/GFGsub.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GFGlyphMap map;
  GFReadVerticalSubstitutions(data, size, map);
  for (const auto& [from, to] : map)
    qxfuzz::Check(from >= 0 && from < 65536 && to >= 0 && to < 65536, "glyph ids are 16-bit");
  return 0;
}
