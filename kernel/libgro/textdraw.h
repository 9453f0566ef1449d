// Glyph rasterising for the glyph cache: one glyph of a font at a size, angle and slant, scan
// converted (non-zero winding, sampled at pixel centres) into a bitmap whose origin fields tell
// where the glyph origin lies in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/fontd.h"

// The bitmap block: its size in bytes (the whole block), the origin's vertical and horizontal
// offset in the bitmap, its width and height, then height rows of width bytes (0 or 255), the
// first row at the top.
struct FONT_BITMAP {
  std::uint64_t size;
  std::int32_t origin_v, origin_h;
  std::int32_t width, height;
};

// Largest bitmap side; a larger glyph is drawn from its outline.
constexpr std::int32_t kFONT_MaxBitmapSide = 1024;

// A block from std::malloc, or null when the glyph is missing, empty or too large.
std::uint8_t* FONT_rasterise_glyph(const FONTD_GLYPH_KEY* key);
inline const std::uint8_t* FONT_bitmap_rows(const std::uint8_t* block) { return block + sizeof(FONT_BITMAP); }
// The glyph cache's rasteriser (the default one of FONTD_cached_glyph).
inline std::uint8_t* GLYPH_rasterise(const FONTD_GLYPH_KEY* key) { return FONT_rasterise_glyph(key); }
// Makes this rasteriser the glyph cache's.
void FONT_install_rasteriser();

struct PAINTREF;
// Draws one text item into the renderer's current attribute: a glyph placed under the
// placement state and the renderer's matrix, filled non-zero from its outline; a rule as its
// rectangle; embedded items are not kept by this kernel. With a paint reference the item paints
// in its own paint (its paint index) or the reference's, with the blend byte and overprint bit
// of its old paint mode (PAINTMODE_to_blend, PAINTMODE_overprint) or the reference's; the paint
// is given to the renderer only when paint, blend or overprint differ from the last given (the
// reference's own fields are restored), and the opacity when it changes. A null item clears the
// last-paint state.
void FONT_draw_item(const TXT_ITEM* item, PAINTREF* paint, double opacity);
// The renderer's item drawer (the default one of FONTD_draw_items).
inline void TEXT_draw_item(const TXT_ITEM* item, PAINTREF* paint, double opacity) {
  FONT_draw_item(item, paint, opacity);
}

// Rasterises the key and copies the block (its size-prefixed whole) into the cache slot at
// destination of capacity bytes, then frees it: the block's size, or 0 when the glyph gives
// no bitmap or its block does not fit (the glyph is then drawn from its outline).
std::size_t FONT_take_glyph(std::size_t capacity, const FONTD_GLYPH_KEY* key, std::uint8_t* destination);

// A point of a text line (underline, strike-through) under the compositor's current transform,
// handed to the shared contour pipeline.
void FONT_transformed_move_to(float x, float y);
void FONT_transformed_line_to(float x, float y);
