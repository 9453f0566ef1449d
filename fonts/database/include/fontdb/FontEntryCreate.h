// Font entries made from fonts: from a record of the font file registry (system fonts, kept
// by full path, without the font handle), from a font file and an optional metrics file.
// Each function returns one reference to the entry the directory now holds (the new one or an
// equal one it already had), or null.
#pragma once

#include <cstdint>
#include <string>

#include "fontdb/FontEntry.h"

class FontDirDatabase;
class GFFileInfo;
class GInStream;

FontEntry* addFontFromFileInfo(FontDirDatabase* dir, const GFFileInfo& info);
FontEntry* addFontFromPaths(FontDirDatabase* dir, const std::string& fontPath, const std::string& metricsPath,
                            bool keep, int32_t collectionIndex);

// A QX font file (the file's name gives its QX number): the entry of that number when the
// directory has one, else a new entry over the Type 1 program made from the file.
FontEntry* addQxFontFromPath(FontDirDatabase* dir, const std::string& path);

// Fills an entry from a library font; false (entry invalid) for an unsupported kind.
bool FillEntryFromFont(FontEntry& entry, const GFFont& font, bool registerOnly, int32_t collectionIndex);
int32_t classifyFontStyle(const GFFont& font);
// The character-set code a font's glyph names fit best (256, 2048, 2304, 2560, 2816 or 3072),
// and how many names of a 256-name table the font has under exactly that name.
int32_t classifyCharset(const GFFont& font);
int32_t countKnownGlyphNames(const GFFont& font, const char* const* table);
std::string buildFeatureString(const GFFont& font, int32_t styleFlags);
// MD5 (lowercase hex), modification time and size of a file; empty and 0 when it cannot be read.
void fileIdentity(const std::string& path, std::string* digest, int32_t* time, int32_t* size);
// MD5 (lowercase hex) and size of everything a stream delivers, read in blocks of 12288 bytes.
void dataIdentity(GInStream& stream, std::string* digest, int32_t* size);
// The identity of a library font's data stream; false (empty, 0) when it gives none.
bool fontDataIdentity(const GFFont& font, std::string* digest, int32_t* size);
// The directory's entry of a library font: the one it holds for the same font data, else a new
// one (marked changed) with its ToUnicode side file looked up. One reference, or null.
FontEntry* addFontFromStream(FontDirDatabase* dir, const GFFont& font, int32_t collectionIndex);
