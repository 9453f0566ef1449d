// The QX character sets: 22 sets (index 0 to 21) naming the glyphs of 256 codes each. A
// character-set code selects set k by its bits 8 to 14 and is written "QX%d" with k * 256.
// Sets 19 (the CID character set, code 4864) and 21 have no table.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t kQxCharsetCount = 22;

// The 256 glyph names of a set (null entries: no glyph), or null for a set without table or an
// index outside 0 to 21.
const char* const* qxCharsetTable(int32_t index);
// The lowest code of a name in a set, or -1.
int32_t lookupCharsetName(int32_t index, const std::string& name);
// The set index of a character-set code.
inline int32_t qxCharsetIndex(int32_t code) { return (code >> 8) & 0x7F; }
