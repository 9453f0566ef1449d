// The limits of the ICC profile reader, in one place. Every count and size read from a
// profile is checked against the bytes present; these limits bound what the bytes may ask for
// beyond that (memory, channel arrays). Each one has a test that hits it.
#pragma once

#include <cstdint>

namespace icc_limits {

// A whole profile, read from a file or handed over in memory.
inline constexpr uint64_t kMaxProfileBytes = uint64_t(256) << 20;
// The fixed part of a profile: the header and the tag count that follows it.
inline constexpr uint32_t kHeaderBytes = 132;
// Entries of the tag table (12 bytes each).
inline constexpr uint32_t kMaxTagCount = 0x4000;
// Input and output channels of a lookup table (lut8, lut16, lutAtoB, lutBtoA).
inline constexpr uint32_t kMaxLutChannels = 15;
// Grid points per input channel of a lookup table (the count is one byte).
inline constexpr uint32_t kMinLutGridPoints = 2;
inline constexpr uint32_t kMaxLutGridPoints = 255;
// Characters of the ASCII part of a text description ("desc" type).
inline constexpr uint32_t kMaxDescriptionLength = 16384;
// Device coordinates of a named colour ("ncl2" type).
inline constexpr uint32_t kMaxNamedColourChannels = 15;
// Colours of one named-colour table.
inline constexpr uint32_t kMaxNamedColours = 65535;

} // namespace icc_limits
