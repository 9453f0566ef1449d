// The kernel's table of embedded graphics: the graphics that embedded-object text items (font
// 0, code != 0) refer to by their 1-based index. A graphic is drawn in units of 1/1000 of the
// item's size, its origin at the item's (H, V), with the axes of item space. The table owns
// copies of what is registered; every index is invalid until a graphic is registered.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"
#include "model/fontd.h"
#include "model/object.h"

// Registers a copy of the graphic; answers its 1-based index, or 0 for no graphic.
int EMBED_register(OBJ* graphic);
// Deletes every registered graphic; every index becomes invalid again.
void EMBED_clear();
int EMBED_count();
bool EMBED_valid(std::int32_t index);

// The box of graphic `index` placed at (H, V) with the size, in item space; false for an invalid
// index or a graphic without a box.
bool EMBED_box(std::int32_t index, float v, float h, float size, FONTD_BOX* box);
// A copy of graphic `index` (the caller owns it) and its placement matrix: from the graphic's
// units to item space at (H, V) with the size, then through the glyph placement matrix (each
// point as FONTD_map_point maps it). False (object null) for an invalid index.
bool EMBED_object(std::int32_t index, float v, float h, float size, OBJ** object, LWQ_TMatrix* matrix);
