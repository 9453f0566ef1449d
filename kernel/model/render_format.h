// The render output format record callers hand to the compositing renderer.
#pragma once

#include <cstdint>

struct RENDER_FORMAT {
  std::int32_t depth;          // bits per sample: 1, 2, 4 or 8
  std::int32_t level;          // 0 after initialisation
  std::int32_t unit;           // 1 when packed, else 8
  std::uint32_t format_flags;  // bits 0 and 1 for depth 1, bit 2 packed; higher bits kept
};

void RENDER_FORMAT_init(RENDER_FORMAT* format, int depth, int packed);
// The object model's name of the render settings' set-up (record, bits, flag).
inline void RENDER_settings_init(RENDER_FORMAT* settings, int bits, int flag) {
  RENDER_FORMAT_init(settings, bits, flag);
}
// The output settings record of a render: kind (bits per sample), text level, oversampling level
// and flags (4: output quality).
void SETTINGS_init(RENDER_FORMAT* settings, int kind, int textLevel, int oversampling, std::uint32_t flags);
