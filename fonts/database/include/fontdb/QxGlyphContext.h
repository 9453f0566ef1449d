// The glyph engine: one selected font (kind-1 glyph-access or kind-3 Unicode font number) with
// its header record, 256 widths, a 256-entry code map and the variant state (figures, small
// capitals, accent spacing, vertical writing). It answers widths, outlines as flat arrays of
// 16-bit entries and compositions, and builds variant glyphs from the font's own glyphs:
// tabular figures, accented composites and scaled small capitals.
//
// Glyph codes are 32 bits: bits 0-27 a plain code; in variant codes bits 0-15 the base, bits
// 16-26 the accent, bit 27 "accent above", bits 28-30 the variant kind (tabular, composite,
// small capital) and bit 31 "direct" (see kCode* below). -1 means no glyph.
//
// All contexts share the record caches and result buffers, without a lock: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FontMapping;

inline constexpr uint32_t kCodeTabular = 0x10000000u;
inline constexpr uint32_t kCodeComposite = 0x20000000u;
inline constexpr uint32_t kCodeSmallCap = 0x40000000u;
inline constexpr uint32_t kCodeKindMask = 0x70000000u;
inline constexpr uint32_t kCodeAccentAbove = 0x08000000u;
inline constexpr uint32_t kCodeDirect = 0x80000000u;

// Variant state bits.
inline constexpr int32_t kVariantTabular = 0x01, kVariantOldstyle = 0x02, kVariantSmallCaps = 0x04,
                         kVariantSpacingAccents = 0x08, kVariantVertical = 0x10;

// Outline path markers (coordinates are below the first of them).
inline constexpr int16_t kPathMoveTo = 32761, kPathClose = 32762, kPathCurveTo = 32765, kPathGlyphEnd = 32766,
                         kPathContourEnd = 32767;

// Rounded integer division of the glyph engine (divisor above 0).
int32_t roundDiv(int64_t a, int64_t b);

struct QxGlyphOutline {
    int32_t valueCount = 0;
    int32_t advance = 0, leftSideBearing = 0, third = 0;
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    int32_t accentAttach = 0, smallCapAttach = 0;
    std::vector<uint8_t> prefix;
    std::vector<int16_t> path;  // points (x, y) and markers, ending with kPathGlyphEnd
    int32_t PathLength() const { return static_cast<int32_t>(path.size()); }

    void Scale(int32_t vertical, int32_t horizontal);
    // This outline followed by other moved by (h, v).
    QxGlyphOutline Combine(const QxGlyphOutline& other, int32_t v, int32_t h) const;
};

struct GlyphCompositionPart {
    int32_t code = -1;
    int16_t dx = 0, dy = 0;
    int16_t scaleX = 10000, scaleY = 10000;
};
struct GlyphComposition {
    int16_t width = 0;
    int16_t top = 0, bottom = 0, left = 0, right = 0;
    int16_t kind = 0;  // 0 plain, 1 tabular, 2 composite, 4 small capital
    int16_t count = 0;
    GlyphCompositionPart parts[2];
};

class QxGlyphContext {
public:
    static QxGlyphContext* Create();
    static void Destroy(QxGlyphContext* context);

    // The width table of the font now selected, or null (kind 0 or 2 numbers leave the previous
    // selection in place; other failures leave no font selected).
    const int16_t* SelectFont(int32_t fontnr);
    // The advance width as an unsigned 16-bit value; 65535 when there is none.
    uint16_t GetWidth(uint32_t code) { return static_cast<uint16_t>(WidthOf(code, false)); }
    // The advance, signed (-1 none, below -1 a non-spacing accent); measure reads the outline
    // record even for codes 0 to 255.
    int32_t WidthOf(uint32_t code, bool measure);
    // The outline of a code in a shared buffer valid until the next outline call; null when
    // there is none. raw: plain codes give their record unconverted (offsets 0).
    const QxGlyphOutline* GetOutline(uint32_t code, bool raw = false);
    int GetComposition(uint32_t code, GlyphComposition* out);
    void ApplyUnitSystem();

    int32_t HeaderField(size_t offset) const;
    int32_t HeaderKind() const { return HeaderField(0); }
    int32_t CharsetCode() const { return HeaderField(118); }

    int32_t fontNumber = 0;
    int32_t variantState = 0;
    uint8_t header[184] = {};
    int16_t widths[256] = {};
    FontMapping* mapping = nullptr;
    uint32_t codeMap[256] = {};
    int32_t unitMode = 4;  // 2: unit system on
    int32_t unitTarget = 0, unitSource = 0;
    bool extraCode = false;  // the entry's widths are taken as absolute values

private:
    QxGlyphContext();
    void Deselect();
    void SetHeaderField(size_t offset, int32_t value);
    bool PlainOutline(uint32_t code, bool raw, int32_t dx, int32_t dy, int depth, QxGlyphOutline* out);
    bool Convert(const uint8_t* record, size_t length, int32_t dx, int32_t dy, int depth, QxGlyphOutline* out);
    bool Outline(uint32_t code, int depth, QxGlyphOutline* out);
    bool AccentOutline(uint32_t code, int depth, QxGlyphOutline* out);
    const uint8_t* Record(uint32_t code, size_t* length);
    uint32_t MapCode(uint32_t code) const;
    int32_t AboveShift(uint32_t base);
};

// Glyph names and variants.
// Splits a name into a base letter name and an accent name (each at most 159 characters).
void splitGlyphName(const std::string& name, std::string* base, std::string* accent);
// The font's own glyph of a name, or -1.
int32_t lookupGlyphName(QxGlyphContext* context, const std::string& name);
// A name as the font's glyph or as a variant built from its glyphs, or -1.
int32_t resolveGlyphName(QxGlyphContext* context, const std::string& name);
// The composite of a name's base and accent glyphs, or -1.
int32_t composeGlyphName(QxGlyphContext* context, const std::string& name);
// The name of a code (at most 159 characters); the code, or -1 with an empty name.
int32_t glyphNameOfCode(QxGlyphContext* context, int32_t code, std::string* name);
// Switches figures, small capitals and accent spacing to the requested bits; the width table.
const int16_t* applyVariants(QxGlyphContext* context, int32_t requested);
// Whether an accent name is one of those placed below the base.
bool isAccentBelow(const std::string& accent);

// The composition of a code of a kind-1 or kind-3 font number through the font database's
// glyph context; 1 when filled.
int fontdb_getGlyphComposition(int32_t fontnr, uint32_t code, GlyphComposition* out);
// The font database's glyph context (made on first use; null when it cannot be made), and its
// end (fontdb_exit).
QxGlyphContext* fontdb_glyphContext();
void fontdb_destroyGlyphContext();
// A glyph context of the caller's own for naming glyphs (the GRO text encoder's), and its end.
inline QxGlyphContext* fontdb_newGlyphNameContext() { return QxGlyphContext::Create(); }
inline void fontdb_freeGlyphNameContext(QxGlyphContext* context) { QxGlyphContext::Destroy(context); }

// The process-wide record caches of the engine (exposed for tests).
namespace qxcache {
// The 'I' (184 bytes), 'T' (pairs × 8 bytes) or 'W' (512 bytes) record of a font number, or
// null; *length gets its size.
const uint8_t* GetData(int32_t fontnr, char letter, size_t* length);
const uint8_t* GetGlyph(int32_t fontnr, uint32_t code, size_t* length);
size_t DataKeys();
size_t GlyphKeys();
}  // namespace qxcache

// The two caches under their own names.
struct QxFontDataCache {
    static const uint8_t* Get(int32_t fontnr, char letter, size_t* length = nullptr)
    {
        size_t n = 0;
        return qxcache::GetData(fontnr, letter, length ? length : &n);
    }
};
struct QxOutlineCache {
    static const uint8_t* Get(int32_t fontnr, uint32_t code, size_t* length = nullptr)
    {
        size_t n = 0;
        return qxcache::GetGlyph(fontnr, code, length ? length : &n);
    }
};

// A copy of an outline into a buffer the caller keeps (the engine's results live in shared
// buffers that the next outline call overwrites); the buffer is returned.
inline QxGlyphOutline* copyOutline(const QxGlyphOutline& outline, QxGlyphOutline* buffer)
{
    *buffer = outline;
    return buffer;
}
