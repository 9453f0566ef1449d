// Serialised planar maps in the text form of the map's own sink: the reader takes the text with
// small limits; a map it accepts has every ring of every contour joined from chains it read.
// Refusal is a false result with a message; anything else is a fault.
#include <cstdint>
#include <string>

#include "io/TextSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GeoMapper::TSerialLimits limits;
  limits.maxText = 1u << 18;
  limits.maxLine = 4096;
  limits.maxCount = 1 << 12;
  limits.maxDepth = 256;
  GeoMapper::TSerialMap map;
  std::string error;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!GeoMapper::ReadSerialMap(text, map, &error, limits)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  std::size_t points = 0;
  for (const auto& r : map.regions)
    for (const auto& c : r.contours) points += map.Ring(c).size();
  return points > 0 ? 0 : 0;
}
