// The CMap parser: reads CMap resources (the PostScript CMap syntax) into CID and
// Unicode CMap objects.
#pragma once

#include "fontformats/GFParsedStream.h"

class GFCMapParser {
public:
    GFCMapParser() = default;
    // A CMap object, or null when the bytes are no CMap.
    GFParsedStreamImp* Parse(const GInStream& stream);
    GFParsedStreamImp* ParseFile(const GPathName& path);
};
