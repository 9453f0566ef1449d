// The OpenType glyph substitution reader: the vertical forms of a font ('vrt2',
// else 'vert'), single substitutions only.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <unordered_map>

using GFGlyphMap = std::unordered_map<int32_t, int32_t>;

// Fills the map from the face's GSUB table; damage ends the reading, keeping
// what was set before.
void GFReadVerticalSubstitutions(FT_Face face, GFGlyphMap& map);
// The same over the bytes of a GSUB table.
void GFReadVerticalSubstitutions(const unsigned char* gsub, size_t length, GFGlyphMap& map);
