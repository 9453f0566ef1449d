// The stand-in's small text engine: glyphs, metrics and outlines of font files through FreeType.
#pragma once

#include <string>
#include <vector>

#include "qxhost/document.h"

namespace qxhost {

// Glyph metrics in em of the font's first file; false when the file cannot be read.
bool engineGlyphAdvance(const Font& font, unsigned glyph, bool vertical, AIReal* advance);
// The first character (UTF-16 units, at most 2) that maps to the glyph; 0 units when none.
int engineGlyphText(const Font& font, unsigned glyph, ASUnicode text[2]);
// Ascent above the baseline, descent below it (em), the underline position (em, positive below
// the baseline) and thickness (em).
bool engineFontMetrics(const Font& font, AIReal* ascent, AIReal* descent, AIReal* underlinePosition,
                       AIReal* underlineThickness);
// The outline of a glyph in em, each contour a closed list of bezier segments.
bool engineGlyphOutline(const Font& font, unsigned glyph, std::vector<std::vector<AIPathSegment>>* contours);
// Whether the font's first file holds TrueType outlines.
bool engineIsTrueType(const std::string& file, ASInt32 face);

}  // namespace qxhost
