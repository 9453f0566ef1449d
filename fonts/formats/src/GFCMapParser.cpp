// The CMap parser.
#include "fontformats/GFCMapParser.h"

GFParsedStreamImp* GFCMapParser::Parse(const GInStream&) { return nullptr; }
GFParsedStreamImp* GFCMapParser::ParseFile(const GPathName&) { return nullptr; }
