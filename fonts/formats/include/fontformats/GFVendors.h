// Font vendors: the name of the vendor an sfnt font names by its OS/2 vendor id.
#pragma once

#include "foundation/GString.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// The vendor's name for a four-byte id (0 bytes read as spaces, letter case
// ignored); null when the id is not in the table.
const char* GFLookupVendor(const char id[4]);
// The face's OS/2 vendor as a name in WinAnsi; false (output unchanged) without
// an OS/2 table or for an unknown id.
bool GFSfntGetVendorName(FT_Face face, GString& out);
inline bool GFGetVendorName(FT_Face face, GString& out) { return GFSfntGetVendorName(face, out); }
