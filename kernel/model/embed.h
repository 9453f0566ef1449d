// The embedded graphics of text items: an embedded-object item (font 0, code != 0) names by its
// code the 1-based id of an inline image of the text table of images (document/grotxt.h), which
// the text reader fills from the image files that texts name. An image is placed with its
// reference point at the item's (H, V); one millimetre of the image is size / 25.4 item units.
#pragma once

#include <cstdint>

#include "ZADaduBase/LWQGeometry.h"
#include "model/fontd.h"
#include "model/object.h"

// The number of images in the table, and whether an id names one.
int EMBED_count();
bool EMBED_valid(std::int32_t index);

// The box of image `index` placed at (H, V) with the size, in item space; false for an invalid
// index or an image without a box.
bool EMBED_box(std::int32_t index, float v, float h, float size, FONTD_BOX* box);
// A new reference to image `index` (the caller owns it), already placed by its placement
// matrix, and that matrix: from the image's millimetres about its reference point to item space
// at (H, V) with the size, then through the glyph placement matrix (each point as
// FONTD_map_point maps it). False (object null) for an invalid index.
bool EMBED_object(std::int32_t index, float v, float h, float size, OBJ** object, LWQ_TMatrix* matrix);
