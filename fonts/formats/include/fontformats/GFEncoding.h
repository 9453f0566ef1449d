// Font encodings: the bytes of a text as character codes, and codes as glyphs,
// glyph names and Unicode, for one font. GFEncoding is a foundation encoding, so
// every foundation conversion works on it; the subclasses give the code model.
// GFEncodingSimple is the one-byte encoding of a simple font: a named base
// encoding overlaid with per-code glyph names.
#pragma once

#include "fontformats/GFCMap.h"
#include "fontformats/GFFont.h"
#include "fontformats/GFGlyph.h"
#include "foundation/GEncoding.h"
#include "foundation/GHolder.h"
#include "foundation/GInStream.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using GFCodeRange = std::pair<GSmallByteString, GSmallByteString>;
using GFCodeRanges = std::vector<GFCodeRange>;

class GFEncoding : public GEncoding {
public:
    GFEncoding() = default;
    GFEncoding(const GFEncoding& o) : GEncoding(), font_(o.font_), unicodeMap_(o.unicodeMap_) {}
    GFEncoding& operator=(const GFEncoding& o)
    {
        font_ = o.font_;
        unicodeMap_ = o.unicodeMap_;
        return *this;
    }
    ~GFEncoding() override;

    // Foundation slots.
    int32_t ConvertFrom(const GBuffer& text, GEncoding* source, GBuffer& out) override;
    int32_t ConvertToUnicode(const GBuffer& text, GEncoding* unicode, GBuffer& out) override;
    int32_t CodeToGlyphName(const GSmallByteString& code, GBuffer& name) override;
    void GlyphNameToCode(const GBuffer& name, GSmallByteString& code) override;
    bool HasName(const GBuffer& name) const override;
    // The class-name test under its other name: this class's name or a base's.
    bool IsA(const GBuffer& name) const { return HasName(name); }

    // Font-side slots.
    virtual GFEncoding* Clone() const = 0;
    virtual void Reset();
    virtual void SetFont(const GFFont& font) { font_ = font; }
    virtual void ClearFont() { font_ = GFFont(); }
    virtual bool Decode(const GBuffer& text, GFCodeArray& codes) = 0;
    virtual bool DecodeOne(const GBuffer& text, GSmallByteString& code);
    virtual void AppendCodeBytes(const GSmallByteString& code, GBuffer& text);
    virtual GFGlyph GetGlyph(const GSmallByteString& code);
    virtual bool FindGlyph(const GSmallByteString& code, GFGlyph& glyph);
    virtual bool CodeToGlyphIndex(const GSmallByteString& code, int32_t& gid) = 0;
    virtual bool GlyphIndexToCode(int32_t gid, GSmallByteString& code) = 0;
    // The names the font database uses for the three above.
    bool TryGetGlyph(const GSmallByteString& code, GFGlyph& glyph) { return FindGlyph(code, glyph); }
    bool CodeToGlyph(const GSmallByteString& code, int32_t& gid) { return CodeToGlyphIndex(code, gid); }
    bool GlyphToCode(int32_t gid, GSmallByteString& code) { return GlyphIndexToCode(gid, code); }
    virtual int32_t GetGlyphStatus(const GSmallByteString&) { return 1; }
    virtual void GetCodeRanges(GFCodeRanges& ranges) = 0;
    virtual int32_t GetWritingMode() { return 0; }
    virtual bool MapCodeToUnicode(const GSmallByteString& code, GBuffer& unicode) = 0;
    virtual bool MapUnicodeToBytes(uint16_t unit, GBuffer& bytes) = 0;
    virtual bool MapCodeToGlyphName(const GSmallByteString& code, GBuffer& name) = 0;
    virtual void MapGlyphNameToCode(const GBuffer& name, GSmallByteString& code) = 0;
    virtual int32_t ConvertFromSameKind(const GBuffer& text, GEncoding* source, GBuffer& out) = 0;
    virtual bool GetReplacementCode(GSmallByteString& code) = 0;
    virtual uint16_t GetReplacementChar(uint16_t& unit)
    {
        unit = 0x3F;
        return unit;
    }
    virtual void AdjustCodeBytes(GBuffer&) {}
    // The code-to-CID CMap of an encoding that has one (composite encodings).
    virtual bool GetCIDCMap(GFCMapCID&) const { return false; }

    // Handles.
    bool HasFont() const { return !font_.IsEmpty(); }
    GFFont GetFont() const;
    bool GetFont(GFFont& out) const;
    void SetUnicodeCMap(const GFCMapUnicode& map) { unicodeMap_ = map; }
    void ClearUnicodeCMap() { unicodeMap_ = GFCMapUnicode(); }
    bool GetUnicodeCMap(GFCMapUnicode& out) const;
    bool HasUnicodeCMap() const { return !unicodeMap_.IsEmpty(); }
    // The ToUnicode names of the font database.
    void SetToUnicodeCMap(const GFCMapUnicode& map) { SetUnicodeCMap(map); }
    bool HasToUnicodeCMap() const { return HasUnicodeCMap(); }

    void AppendCodesBytes(const GFCodeArray& codes, GBuffer& text);
    void GetAdvance(const GSmallByteString& code, double out[2]);
    bool CodeToUnicodeText(const GSmallByteString& code, GBuffer& unicode);
    bool UnicodeToBytes(uint16_t unit, GBuffer& bytes);
    bool UnicodeToCode(uint16_t unit, GSmallByteString& code);
    bool GetReplacementBytes(GBuffer& bytes);
    // 2 when the code's text is one space character, 0 when it is one other
    // character, 1 when that cannot be told.
    int32_t GetSpaceStatus(const GSmallByteString& code);
    int32_t ConvertFromOther(const GBuffer& text, GEncoding* source, GBuffer& out);

protected:
    // The attached map's bytes for a unit, adjusted; false when it has none.
    bool MapUnitThroughCMap(uint16_t unit, GBuffer& bytes);

    GFFont font_;
    GFCMapUnicode unicodeMap_;
};

class GFEncodingSimple : public GFEncoding {
public:
    GFEncodingSimple();
    GFEncodingSimple(const GFEncodingSimple& o);
    GFEncodingSimple& operator=(const GFEncodingSimple&) = delete;
    ~GFEncodingSimple() override;

    const GBuffer& GetName() const override;
    bool HasName(const GBuffer& name) const override;
    GFEncoding* Clone() const override;
    void Reset() override;
    void SetFont(const GFFont& font) override;
    void ClearFont() override;
    bool Decode(const GBuffer& text, GFCodeArray& codes) override;
    bool CodeToGlyphIndex(const GSmallByteString& code, int32_t& gid) override;
    bool GlyphIndexToCode(int32_t gid, GSmallByteString& code) override;
    int32_t GetGlyphStatus(const GSmallByteString& code) override;
    void GetCodeRanges(GFCodeRanges& ranges) override;
    bool MapCodeToUnicode(const GSmallByteString& code, GBuffer& unicode) override;
    bool MapUnicodeToBytes(uint16_t unit, GBuffer& bytes) override;
    bool MapCodeToGlyphName(const GSmallByteString& code, GBuffer& name) override;
    void MapGlyphNameToCode(const GBuffer& name, GSmallByteString& code) override;
    int32_t ConvertFromSameKind(const GBuffer& text, GEncoding* source, GBuffer& out) override;
    bool GetReplacementCode(GSmallByteString& code) override;

    // Own slots.
    virtual GFGlyph GetGlyphForByte(uint8_t byte);
    virtual bool TryGetGlyphForByte(uint8_t byte, GFGlyph& glyph);
    virtual GFGlyph GetGlyphByName(const GBuffer& name);
    virtual bool TryGetGlyphByName(const GBuffer& name, GFGlyph& glyph);
    virtual bool GlyphNameToByte(const GBuffer& name, uint8_t& byte);
    virtual bool ByteToGlyphName(uint8_t byte, GBuffer& name);

    void SetBaseEncodingName(const GBuffer& name);
    const GBuffer& GetBaseEncodingName() const { return baseEncodingName_; }
    GEncoding* GetBaseEncoding() const { return baseEncoding_; }
    void SetGlyphDelegate(GFEncoding* delegate);
    GFEncoding* GetGlyphDelegate() const { return glyphDelegate_; }
    void SetDifference(uint8_t code, const GBuffer& glyphName);
    void RemoveDifference(uint8_t code);
    void ClearDifferences();
    bool HasDifferences() const { return !differences_.empty(); }
    const std::map<uint8_t, GBuffer>& GetDifferences() const { return differences_; }
    void SetLookupMode(int32_t mode);
    int32_t GetLookupMode() const { return lookupMode_; }
    bool GetStandardGlyphName(uint8_t code, GBuffer& name);

private:
    void ResolveBaseEncoding();
    void InvalidateCaches();
    bool LookUpGlyphIndex(uint8_t byte, int32_t& gid);
    bool FontGlyphIdOfName(const GBuffer& name, int32_t& gid) const;

    GBuffer baseEncodingName_;
    GEncoding* baseEncoding_ = nullptr;
    std::map<uint8_t, GBuffer> differences_;
    GFGlyphIndexArray builtInGlyphIds_;
    std::unordered_map<int32_t, uint8_t> glyphToCode_;
    GFGlyph glyphCache_[256];
    // Each byte's glyph number once looked up (names are searched in the font, which is slow):
    // -2 not looked up yet, -1 none.
    int32_t glyphIdCache_[256];
    GFEncoding* glyphDelegate_ = nullptr;
    int32_t lookupMode_ = 2;
    bool glyphToCodeBuilt_ = false;
};

// The one-byte code of a byte value.
GSmallByteString GFByteCode(int byte);

// Text handed to a font as Unicode: every code is one UTF-16 unit as a
// two-byte code; glyphs through an attached CID CMap (CIDs used as glyph ids)
// or the font's own Unicode map, vertical substitutes in vertical mode.
class GFEncodingUnicode : public GFEncoding {
public:
    explicit GFEncodingUnicode(int32_t writingMode = 0) : writingMode_(writingMode) {}
    GFEncodingUnicode(const GFEncodingUnicode& o) : GFEncoding(o), cidCMap_(o.cidCMap_), writingMode_(o.writingMode_) {}
    GFEncodingUnicode& operator=(const GFEncodingUnicode& o)
    {
        GFEncoding::operator=(o);
        cidCMap_ = o.cidCMap_;
        writingMode_ = o.writingMode_;
        return *this;
    }
    ~GFEncodingUnicode() override;

    int32_t ConvertFrom(const GBuffer& text, GEncoding* source, GBuffer& out) override;
    int32_t ConvertToUnicode(const GBuffer& text, GEncoding* unicode, GBuffer& out) override;
    const GBuffer& GetName() const override;
    bool HasName(const GBuffer& name) const override;
    void Normalize(GBuffer& text) override { GUnicodeEncoding::GetInstance()->FoldText(text); }
    int32_t TextLength(const void* text) const override;
    GFEncoding* Clone() const override;
    bool Decode(const GBuffer& text, GFCodeArray& codes) override;
    void AppendCodeBytes(const GSmallByteString& code, GBuffer& text) override;
    bool CodeToGlyphIndex(const GSmallByteString& code, int32_t& gid) override;
    bool GlyphIndexToCode(int32_t gid, GSmallByteString& code) override;
    int32_t GetGlyphStatus(const GSmallByteString& code) override;
    void GetCodeRanges(GFCodeRanges& ranges) override;
    int32_t GetWritingMode() override { return writingMode_; }
    bool MapCodeToUnicode(const GSmallByteString& code, GBuffer& unicode) override;
    bool MapUnicodeToBytes(uint16_t unit, GBuffer& bytes) override;
    bool MapCodeToGlyphName(const GSmallByteString& code, GBuffer& name) override;
    void MapGlyphNameToCode(const GBuffer& name, GSmallByteString& code) override;
    int32_t ConvertFromSameKind(const GBuffer& text, GEncoding* source, GBuffer& out) override;
    bool GetReplacementCode(GSmallByteString& code) override;
    bool GetCIDCMap(GFCMapCID& out) const override;

    void SetCIDCMap(const GFCMapCID& cmap) { cidCMap_ = cmap; }
    void ClearCIDCMap() { cidCMap_ = GFCMapCID(); }
    bool HasCIDCMap() const { return !cidCMap_.IsEmpty(); }
    void SetWritingMode(int32_t mode) { writingMode_ = mode; }

private:
    int32_t Vertical(int32_t gid) const;

    GFCMapCID cidCMap_;
    int32_t writingMode_;
};

// CID to glyph index: identity, or big-endian 16-bit glyph indices per CID
// (the layout of a PDF CIDToGIDMap stream).
// A buffer held by pointer, deleted with the holder when it owns it.
using GAutoBuffer = GHolder<GBuffer>;

class GFCIDToGIDMap {
public:
    // The most bytes a map holds: two for each of the 65536 CIDs.
    static constexpr size_t kMaxBytes = 2u * 65536;
    GFCIDToGIDMap() : identity_(true) {}
    explicit GFCIDToGIDMap(const GBuffer& bytes) : identity_(false), bytes_(bytes) {}
    // The stream's whole content from its start; GSimpleException 2452 past kMaxBytes.
    explicit GFCIDToGIDMap(GInStream& stream);
    // The text's bytes; the text is deleted.
    explicit GFCIDToGIDMap(std::unique_ptr<std::string> text);
    // A copy of the holder's buffer; the holder lets go of it (deleting it when it owned it).
    explicit GFCIDToGIDMap(GAutoBuffer& holder);
    bool IsIdentity() const { return identity_; }
    const GBuffer& GetBytes() const { return bytes_; }
    // A new stream over a copy of the bytes; null for an identity map.
    GMemoryInStream* CreateStream() const;
    bool Lookup(int32_t cid, int32_t& gid) const;
    // The smallest CID whose entry is the glyph index.
    bool Reverse(int32_t gid, int32_t& cid) const;

private:
    bool identity_;
    GBuffer bytes_;
};

// Codes through a code-to-CID CMap, CIDs to glyphs by the font's kind or a
// CID-to-glyph map, Unicode through the character collection's maps.
class GFEncodingComposite : public GFEncoding {
public:
    GFEncodingComposite();
    GFEncodingComposite(const GFEncodingComposite& o);
    GFEncodingComposite& operator=(const GFEncodingComposite& o);
    ~GFEncodingComposite() override;

    const GBuffer& GetName() const override;
    bool HasName(const GBuffer& name) const override;
    GFEncoding* Clone() const override;
    void Reset() override;
    bool Decode(const GBuffer& text, GFCodeArray& codes) override;
    bool CodeToGlyphIndex(const GSmallByteString& code, int32_t& gid) override;
    // The CMap's CID for the code, then its glyph (past the CID-to-glyph map when ignoreMap).
    bool CodeToGlyphIndex(const GSmallByteString& code, int32_t& gid, bool ignoreMap);
    bool GlyphIndexToCode(int32_t gid, GSmallByteString& code) override;
    int32_t GetGlyphStatus(const GSmallByteString& code) override;
    void GetCodeRanges(GFCodeRanges& ranges) override;
    int32_t GetWritingMode() override;
    bool MapCodeToUnicode(const GSmallByteString& code, GBuffer& unicode) override;
    bool MapUnicodeToBytes(uint16_t unit, GBuffer& bytes) override;
    bool MapCodeToGlyphName(const GSmallByteString& code, GBuffer& name) override;
    void MapGlyphNameToCode(const GBuffer& name, GSmallByteString& code) override;
    int32_t ConvertFromSameKind(const GBuffer& text, GEncoding* source, GBuffer& out) override;
    bool GetReplacementCode(GSmallByteString& code) override;
    bool GetCIDCMap(GFCMapCID& out) const override;
    // The length of a zero-ended text: two bytes a unit up to a zero unit under a
    // Unicode-coded CMap, else bytes up to the first zero byte.
    int32_t TextLength(const void* text) const override;
    // In vertical writing with a TrueType font and a CID-to-glyph map, rewrites
    // codes whose glyph has a vertical form to the code of that form.
    void AdjustCodeBytes(GBuffer& bytes) override;

    // Receives the (CID, glyph index) pairs of the encoding.
    class CIDGIDProcessor {
    public:
        virtual ~CIDGIDProcessor() = default;
        virtual void Process(int32_t cid, int32_t gid) = 0;
    };
    // Hands every CID that has a glyph (other than glyph 0, below the font's glyph
    // count) with its glyph to the processor; GFException 700021 without a font.
    void EnumerateCIDToGID(CIDGIDProcessor& processor);

    virtual GFGlyph GetGlyphByCID(int32_t cid);
    virtual bool FindGlyphByCID(int32_t cid, GFGlyph& glyph);
    virtual bool CodeToCID(const GSmallByteString& code, int32_t& cid);
    virtual bool CIDToCode(int32_t cid, GSmallByteString& code);
    virtual bool CIDToUnicodeText(int32_t cid, GBuffer& text);
    virtual bool CIDToGlyphIndex(int32_t cid, int32_t& gid) { return CIDToGID(cid, gid, false); }

    const GFCMapCID& GetCMap() const { return cmap_; }
    void SetCMap(const GFCMapCID& cmap) { cmap_ = cmap; }
    bool HasFallbackCMap() const;
    bool IsEmptyFallback() const { return registry_ == "Lentiva" && ordering_ == "EmptyFallback" && supplement_ == 0; }
    const std::string& GetRegistry() const { return registry_; }
    const std::string& GetOrdering() const { return ordering_; }
    int32_t GetSupplement() const { return supplement_; }
    void SetCollection(const std::string& registry, const std::string& ordering, int32_t supplement);
    void SetCIDSystemCMaps(const GFCMapUnicode& cidToUnicode, const GFCMapCID& unicodeToCID,
                           const std::string& registry, const std::string& ordering, int32_t supplement);
    void SetCollection(const GFCMapUnicode& cidToUnicode, const GFCMapCID& unicodeToCID, const std::string& registry,
                       const std::string& ordering, int32_t supplement)
    {
        SetCIDSystemCMaps(cidToUnicode, unicodeToCID, registry, ordering, supplement);
    }
    void GetCollection(std::string& registry, std::string& ordering, int32_t& supplement, GFCMapUnicode& cidToUnicode,
                       GFCMapCID& unicodeToCID) const;
    // The collection named by the first of the two maps that is not empty, with
    // both maps; nothing changes when that map names no registry or ordering.
    void SetCollectionFromMaps(const GFCMapUnicode& cidToUnicode, const GFCMapCID& unicodeToCID);
    const GFCIDToGIDMap* GetCIDToGIDMap() const { return cidToGIDMap_; }
    // Takes ownership.
    void SetCIDToGIDMap(GFCIDToGIDMap* map);
    void BuildCIDToGIDMap();
    bool CIDToGID(int32_t cid, int32_t& gid, bool ignoreMap);
    bool GIDToCID(int32_t gid, int32_t& cid);

private:
    bool IsIdentityCollection() const { return registry_ == "Adobe" && ordering_ == "Identity"; }
    bool UnicodeCoded() const;
    bool FontIs(GFKindTag tag) const { return HasFont() && font_.GetRawImp()->IsKind(tag); }
    int32_t Vertical(int32_t gid) const;
    bool FontGlyphOfUnicodeText(const GBuffer& text, int32_t& gid) const;

    GFCMapCID cmap_;
    std::string registry_, ordering_;
    int32_t supplement_ = 0;
    GFCIDToGIDMap* cidToGIDMap_ = nullptr;
    GFCMapUnicode cidToUnicode_;
    GFCMapCID unicodeToCID_;
};
