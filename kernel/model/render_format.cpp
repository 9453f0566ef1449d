/*
 * Two ways to fill a RENDER_FORMAT: one keeps format_flags above its low three bits, so these must
 * already be initialised; the other overwrites every field.
 */
#include "model/render_format.h"

void RENDER_FORMAT_init(RENDER_FORMAT* f, int depth, int packed) {
  if (!f) return;
  f->depth = depth;
  f->level = 0;
  f->unit = packed ? 1 : 8;
  std::uint32_t flags = f->format_flags & ~0x7u;
  if (depth == 1) flags |= 0x3u;
  if (packed) flags |= 0x4u;
  f->format_flags = flags;
}

void SETTINGS_init(RENDER_FORMAT* s, int kind, int textLevel, int oversampling, std::uint32_t flags) {
  if (!s) return;
  s->depth = kind;
  s->level = textLevel;
  s->unit = oversampling;
  s->format_flags = flags;
}
