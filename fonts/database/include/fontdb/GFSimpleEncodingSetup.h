// Filling a simple encoding for a font: the base encoding of a TrueType font
// chosen by a sample text, the glyph names of other fonts laid onto the 256
// codes, and the encoding facts of a PDF font dictionary.
#pragma once

#include "fontformats/GFEncoding.h"
#include "foundation/GString.h"

#include <map>

// The sample's UTF-16 text (native order), topped up with the Unicode values of
// about 50 evenly spaced glyphs of the font when shorter than 50 units.
void GFMakeSampleText(const GString& sample, const GFFont& font, GBuffer& out);

// 0: no symbol or Mac Roman cmap subtable; 1: one beside a Unicode subtable;
// 2: one and no Unicode subtable. 1 for fonts that are not TrueType.
int32_t GFGetCMapKind(const GFFont& font);

int32_t GFCountEncodableChars(const GBuffer& sample, GEncoding* encoding);
int32_t GFCountBuiltInGlyphHits(const GBuffer& sample, const GFFont& font);

void GFSetupSimpleEncoding(const GFFont& font, bool builtIn, const GString& sample, GFEncodingSimple& encoding);

void GFApplyPDFEncodingRules(const GString& postScriptName, bool trueType, bool symbolicCMapOnly, bool symbolic,
                             bool nonsymbolic, bool embedded, const GBuffer& baseName,
                             const std::map<uint8_t, GBuffer>& differences, const GFCMapUnicode& toUnicode,
                             GFEncodingSimple& encoding);
void GFSetupPDFSimpleEncoding(const GFFont& font, bool symbolic, bool nonsymbolic, bool embedded,
                              const GBuffer& baseName, const std::map<uint8_t, GBuffer>& differences,
                              const GFCMapUnicode& toUnicode, GFEncodingSimple& encoding);
void GFSetupPDFSimpleEncodingByName(const GString& postScriptName, bool trueType, bool symbolic, bool nonsymbolic,
                                    bool embedded, const GBuffer& baseName,
                                    const std::map<uint8_t, GBuffer>& differences, const GFCMapUnicode& toUnicode,
                                    GFEncodingSimple& encoding);
inline void fontdb_setupSimpleEncoding(const GFFont& font, bool symbolic, bool nonsymbolic, bool embedded,
                                       const GBuffer& baseName, const std::map<uint8_t, GBuffer>& differences,
                                       const GFCMapUnicode& toUnicode, GFEncodingSimple& encoding)
{
    GFSetupPDFSimpleEncoding(font, symbolic, nonsymbolic, embedded, baseName, differences, toUnicode, encoding);
}
