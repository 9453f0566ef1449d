// The text of an Adobe-Identity-UCS ToUnicode CMap for a list of (code,
// Unicode) pairs, and that text parsed back into a Unicode CMap. The pairs of
// a composite font's CMap come from the CID CMap code walk, which is bounded.
#pragma once

#include "fontdb/GFCMapCIDCodeIterator.h"

#include "foundation/GBuffer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Each byte of the code as two upper-case hexadecimal digits.
void GFAppendHex(const GSmallByteString& code, GBuffer& out);
void GFAppendHexDigit(int value, GBuffer& out);

struct GFToUnicodePair {
    GSmallByteString code;
    GSmallByteString unicode;  // UTF-16 units, big-endian
};

// The CMap text: the fixed header, the code space (one range <00> <FF> when
// `ranges` is empty and `simple` is set), the pairs in bfchar blocks of at most
// 100, the end. False (nothing written) for no pairs, or no ranges of a
// composite encoding.
bool GFWriteToUnicodeCMapText(const std::vector<GFToUnicodePair>& pairs,
                              const std::vector<std::pair<GSmallByteString, GSmallByteString>>& ranges, bool simple,
                              GBuffer& out);

// The pairs of every code of a CID CMap (its parents' codes included) for
// which `toUnicode` gives a text; the walk stops after `maxCodes` codes.
void GFCollectToUnicodePairs(const GFCMapCID& cmap,
                             const std::function<bool(const GSmallByteString&, GSmallByteString&)>& toUnicode,
                             std::vector<GFToUnicodePair>& out, int64_t maxCodes = 2000000);

// Writes and parses: an empty handle when there is nothing to write.
GFCMapUnicode GFMakeToUnicodeCMap(const std::vector<GFToUnicodePair>& pairs,
                                  const std::vector<std::pair<GSmallByteString, GSmallByteString>>& ranges,
                                  bool simple);

class GFEncoding;

// Gives the encoding a ToUnicode CMap built from the Unicode text of each of
// its codes (0 to 255 for a simple encoding, the codes of its CID CMap
// otherwise) when it has none. True when the encoding has one afterwards.
bool GFBuildToUnicodeCMap(GFEncoding& encoding);
// The text of the encoding's own ToUnicode CMap (its source file when it was read from one,
// else written anew from its pairs over the encoding's codes). False when the encoding has
// none or it gives no pair.
bool GFToUnicodeCMapTextOf(GFEncoding& encoding, GBuffer& out);
