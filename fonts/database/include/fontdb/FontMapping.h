// Font numbers: the process-wide table that hands out a base number (from 600000 in steps of
// 4) for a font entry together with its encoding choice, and finds the mapping of a number
// (the two low bits ignored). Numbers are never reused within a process.
//
// A mapping's encodings are built from the entry's library font on first request: the base
// encoding (simple, Unicode or composite through a CMap, by the font's kind), the glyph
// encoding (for a simple base: Identity-H over a code table in which codes 0 to 255 follow the
// mapping's QX character set and codes from 256 reach every other glyph) and the Unicode
// encoding. A mapping whose font cannot be opened has a number but no encodings; a font that
// opens but has no encoding of the kind asked for gets no mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fontformats/GFEncoding.h"
#include "fontformats/GFFont.h"
#include "fontformats/GFGlyph.h"

class FontEntry;
class FontDirDatabase;
class QxFontFile;

struct FontMapping {
    int32_t baseNumber = 0;
    FontEntry* entry = nullptr;  // one reference
    int32_t withMetrics = 0;     // kept only for Type 1 entries with a metrics file
    std::string charsetName;     // "QX%d"
    std::string cmapName;        // empty without CMap
    int32_t encodingId = 0;      // 4864 with a CMap, 4096 Unicode, else the character-set code
    bool kept = false;           // survives fontdb_resetFontNumbers
    // Made for a document's own encoding object (ForEncoding): found only through that object
    // or an equal one, never by the look-ups of a character set or CMap.
    bool forDocument = false;
    ~FontMapping();
    // Gives the mapping its number (the table's Register does, before entering it).
    void SetNumber(int32_t number) { baseNumber = number; }

    // Borrowed pointers, valid while the mapping lives; null when none can be built.
    GFEncoding* GetBaseEncoding();
    GFEncoding* GetGlyphEncoding();
    GFEncoding* GetUnicodeEncoding();
    // The glyph of a code of the glyph encoding (kind-1 numbers); empty when none.
    GFGlyph GetGlyph(uint32_t code);
    // The glyph id of a glyph-encoding code, or -1.
    int32_t GetGlyphId(uint32_t code);
    // The glyph-access code of the glyph that the code shows in the source encoding, or -1;
    // the caller's reference on the source encoding is taken over.
    int32_t ConvertCode(const GSmallByteString& code, GFEncoding* source);

    // The glyph name of a glyph-encoding code (cut to 159 characters), or empty.
    std::string GetGlyphName(int32_t code);
    // The glyph-encoding code of a glyph name, or -1.
    int32_t GetCodeForGlyphName(const std::string& name);
    // The QX-format info record (184 bytes) and width table (256 widths in 1/1000 em, -1 for no
    // glyph, accents negated) of the mapping; the entry's QX file answers when it has one.
    const uint8_t* GetInfoRecord();
    const int16_t* GetWidthTable();
    // The kerning pairs of the entry's QX file (four 16-bit values a pair) with *count the pair
    // count of its header; library fonts have none (null, count 0).
    const int16_t* GetPairTable(int32_t* count);
    // The QX-format glyph record of a code (of the glyph encoding, or with unicode set of the
    // Unicode encoding) in a buffer the next call overwrites; null when there is no glyph.
    const uint8_t* GetGlyphRecord(uint32_t code, bool unicode, size_t* length);

    // Replaces the base encoding (a counted reference is taken).
    void SetBaseEncoding(GFEncoding* encoding);

    // A registered mapping of another entry with the encoding choice of a mapping: its
    // encodings are cloned onto the entry's font when both entries hold the same font file
    // (equal file digests, and equal metrics digests when the mapping uses the metrics file);
    // null when they do not or nothing could be cloned.
    static FontMapping* CloneForEntry(FontEntry* entry, FontMapping* other);
    // The mapping of an encoding object (FontMappingTable::ForEncoding).
    static FontMapping* ForEncoding(GFEncoding* encoding);
    // Writes "QX<encoding id>" into *text, sets *cmap to the CMap name (null without one) and
    // returns the encoding id. A CMap name without the composite id, or the composite id
    // without a CMap name, is a fatal error.
    int32_t GetEncodingSpec(std::string* text, const char** cmap) const;
    // The base encoding as held, without building it.
    GFEncoding* PeekBaseEncoding() const { return baseEncoding_; }

    bool reencoded = false;
    std::vector<int32_t> glyphIds;
    std::map<std::string, int32_t> extraNames;

private:
    void BuildBase();
    void BuildCodeTable(const GFFont& font);
    void BuildQxCodeTable(QxFontFile& qx, const GFFont& font);
    GFEncoding* baseEncoding_ = nullptr;
    GFEncoding* glyphEncoding_ = nullptr;
    GFEncoding* unicodeEncoding_ = nullptr;
    GFFont glyphFont_;  // the font of the code table
    bool baseTried_ = false, glyphTried_ = false;
};

class FontMappingTable {
public:
    // The mapping of (entry, metrics flag, character set; empty: the entry's own), made when new.
    static FontMapping* Get(FontEntry* entry, int32_t withMetrics, const std::string& charset);
    static FontMapping* GetByCMap(FontEntry* entry, const std::string& cmapName);
    // The mapping of a font number, or null.
    static FontMapping* Find(int32_t fontnr);
    static void Keep(int32_t fontnr);
    // The mapping of an encoding object: the one whose base encoding is it (or an equal encoding
    // of the same font data in the font's directory), else a new one for a new entry of the
    // encoding's font. Null when the encoding has no font or no entry can be made for it.
    static FontMapping* ForEncoding(GFEncoding* encoding);
    // The newest mapping of the entry through that CMap, or null.
    static FontMapping* FindByCMap(const FontEntry* entry, const std::string& cmapName);
    // The newest mapping of the entry with that metrics flag and encoding id (-1: any id other
    // than a CMap's), or null.
    static FontMapping* FindByEncodingId(const FontEntry* entry, int32_t withMetrics, int32_t encodingId);
    // The newest mapping of the directory whose base encoding is the encoding, or whose entry's
    // file has that digest and size and whose base encoding equals it (the mapping then takes
    // the encoding as its base); null when none.
    static FontMapping* FindByEncoding(GFEncoding* encoding, const FontDirDatabase* dir, const std::string& digest,
                                       int32_t size);
    // The newest mapping of the entry with the encoding choice of another mapping (metrics flag,
    // encoding id and CMap) and an equal base encoding (GFEncodingEquals), or null.
    static FontMapping* FindEqual(const FontEntry* entry, FontMapping* other);
    // Drops every mapping not kept; the counter goes on.
    static void Reset();
    static constexpr int32_t kFirstBase = 600000;
};

// Encodings and glyphs by font number. fontdb_getEncoding gives a counted reference (release
// it with GRefCount::Release), or null for a kind-1 or unknown number.
GFEncoding* fontdb_getEncoding(int32_t fontnr);
// The byte form of a code in the encoding's code space ranges; empty when no range holds it.
// Takes over the caller's reference to the encoding and releases it (AddRef first to keep using it).
GSmallByteString fontdb_code_to_bytes(GFEncoding* encoding, uint32_t code);
// The glyph of a code of a font number; *vertical (when given) tells a vertical writing mode.
GFGlyph fontdb_getGlyph(int32_t fontnr, uint32_t code, int32_t* vertical);
// The code in the glyph-access code space, or -1; *glyphFontnr gets the kind-1 number.
int32_t fontdb_convertCode(int32_t fontnr, uint32_t code, int32_t* glyphFontnr);
// The kernel's name of it: the code as the file's writer converts it (32 for a space), -1 for
// an unknown font.
inline int32_t fontdb_code_convert(int32_t fontnr, int32_t code, int32_t* fontOut)
{
    return code < 0 ? -1 : fontdb_convertCode(fontnr, static_cast<uint32_t>(code), fontOut);
}
// The kind-0 number of the mapping of an encoding object, or 0. The caller's reference on the
// encoding is consumed.
int32_t fontdb_getEncodingFontnr(GFEncoding* encoding);
// A default encoding (a counted reference, or null): 0 and 1 the base encodings of the default
// fonts of rows 2 and 3; 2 a horizontal and 3 a vertical Unicode or CID encoding.
GFEncoding* fontdb_getDefaultEncoding(int32_t request);
// The names the kernel's text layer gives these two: the default font of a kind as its
// encoding, and the font number of an encoding.
inline GFEncoding* fontdb_getDefaultFont(int32_t kind) { return fontdb_getDefaultEncoding(kind); }
inline int32_t fontdb_getFontNumber(GFEncoding* encoding) { return fontdb_getEncodingFontnr(encoding); }
// Equality of two encodings as the mapping table compares them.
bool GFEncodingEquals(GFEncoding* a, GFEncoding* b);

// Whether a glyph name is one of the accent names (whose widths the glyph engine negates).
bool isAccentGlyphName(const char* name);
// The largest advance of the digits zero to nine in the font, rounded; 0 when it has none.
int32_t maxDigitWidth(const GFFont& font);

// One glyph of a character's composition.
struct GlyphComponent {
    int32_t fontNumber = 0;
    int32_t glyph = 0;
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
// The glyphs that make up a code of a font number, and its advance in 1/1000 em. Kinds 0 and 2:
// the code itself. Kinds 1 and 3: the glyph engine's composition of the code, each component
// a glyph id under the kind-2 number with its scale and offset (empty when a component has no
// glyph); a code without composition is itself for kind 3 and nothing for kind 1.
void fontdb_getGlyphComponents(int32_t fontnr, uint32_t code, std::vector<GlyphComponent>* list, double* advance);

// One component glyph of a composite character: its font number and code (a glyph id of the
// glyph-encoding number), its horizontal and vertical scale, and its offset in 1/1000 em.
struct FONTDB_GLYPH_PIECE {
    int32_t font = 0;
    int32_t code = 0;
    double hscale = 1, vscale = 1;
    double x = 0, y = 0;
};
// The character's advance in 1/1000 em.
struct FONTDB_GLYPH_METRICS {
    double advance = 0;
};
// The component glyphs of a composite character (a base letter and its accent, as the glyph
// engine composes them); none for a code that is a glyph of its own, for a font without
// composite characters and for an unknown font. The number of pieces; metrics may be null.
int32_t fontdb_glyph_pieces(int32_t fontnr, uint32_t code, std::vector<FONTDB_GLYPH_PIECE>* pieces,
                            FONTDB_GLYPH_METRICS* metrics);

// The pieces a character is drawn from, as the kernel's text code asks for them: the components
// of a composite character (fontdb_glyph_pieces), else one piece, the font and the code at scale
// 1 without offset; *advance, when given, gets the character's advance in 1/1000 of the size
// (the composite's advance, else the code's width in its metrics font). No pieces and an
// advance of 0 for an unknown font. The number of pieces.
int32_t fontdb_char_pieces(int32_t fontnr, int32_t code, std::vector<FONTDB_GLYPH_PIECE>* pieces, double* advance);
// The metrics variant of a font number (the two low bits with bit 0 set: 01 or 11) and its
// outline variant (bit 1 set: 10 or 11); -1 for an unknown font.
int32_t fontdb_metrics_font(int32_t fontnr);
int32_t fontdb_outline_font(int32_t fontnr);

// The metrics of one font at a time, as the kernel's text code reads them: the widths of the
// glyph-access codes 0 to 255 in font units (1/1000 em, -1 for no glyph, accents negated), the
// glyph records, and the glyph names. Codes are those of the glyph-access number (kind 1).
struct FONTDB_METRICS {
    int32_t font = 0;  // the kind-1 number loaded, 0 when none
    uint16_t unitsPerEm = 0;
    int16_t widths[256] = {};
};
// Loads the metrics of a font number (any kind); 1 when loaded, 0 for an unknown font or one
// without metrics (the record is then emptied).
int32_t fontdb_load_metrics(FONTDB_METRICS* metrics, int32_t fontnr);
// The width of a code in font units: codes 0 to 255 from the width table, later codes from
// their glyph records; 0 when the code has no glyph or no font is loaded.
int16_t fontdb_char_width(const FONTDB_METRICS* metrics, int32_t code);
// The QX-format glyph record of a code (its first 16-bit field counts the outline's values;
// *length, when given, gets its size) in a buffer the next call overwrites; null when none.
const uint8_t* fontdb_char_outline(const FONTDB_METRICS* metrics, int32_t code, size_t* length = nullptr);
// The code of a glyph name, or -1.
int32_t fontdb_glyph_code(const FONTDB_METRICS* metrics, const char* name);
// The glyph name of a code into out (size bytes with the terminator; a name that does not fit
// is not cut): its length, 0 when the code has none.
int32_t fontdb_glyph_name(const FONTDB_METRICS* metrics, int32_t code, char* out, size_t size);
// The code of a character of a font number in its metrics font (the kind-1 number, into
// *metricsFont when given): the code itself for a kind-1 number, the glyph-access code of the
// same glyph for the other kinds; -1 for an unknown font or a code without such a glyph.
int32_t fontdb_map_char(int32_t fontnr, int32_t code, int32_t* metricsFont);
