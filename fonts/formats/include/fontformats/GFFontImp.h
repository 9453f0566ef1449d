// Font objects over FreeType: one face with what the system asks of a font, all
// lengths in 1/1000 em. Format-specific objects derive from GFFontImp and
// replace some of its operations.
#pragma once

#include "fontformats/GFGlyph.h"
#include "fontformats/GFParsedStream.h"

#include "foundation/GRect.h"
#include "foundation/GString.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <unordered_map>
#include <tuple>
#include <vector>

using GFGlyphIndexArray = GDynamicArray<int32_t>;

// Code point <-> glyph tables of a font: codes sorted for binary search, glyphs
// by index. Pairs are entered one character map at a time: across maps the
// first map wins; within one map a code takes the smallest glyph other than 0
// and a glyph the code PreferUnicode prefers.
class GFCodeGlyphTable {
public:
    // Whether c is preferred to v as the code of a glyph that both reach
    // within one map (GFFontImp::PreferUnicode).
    static bool PreferUnicode(uint32_t v, uint32_t c);
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    void Reset(int32_t glyphCount);
    void BeginMap(size_t expected = 0);
    // One pair of the map; inline, as it runs once for every pair of every map.
    void Enter(uint32_t code, int32_t glyph)
    {
        if (glyph < 0 || size_t(glyph) >= glyphCode_.size())
            return;
        // Codes already mapped by an earlier map are dropped when the map ends.
        pending_.emplace_back(code, glyph);
        uint32_t& current = glyphCode_[size_t(glyph)];
        if (current == kNone) {
            current = code;
            glyphMap_[size_t(glyph)] = map_;
        } else if (glyphMap_[size_t(glyph)] == map_ && PreferUnicode(current, code)) {
            current = code;
        }
    }
    void EndMap();
    int32_t FindGlyph(uint32_t code) const;
    bool FindCode(int32_t glyph, uint32_t& code) const;
    bool HasCode(int32_t glyph) const
    {
        return glyph >= 0 && size_t(glyph) < glyphCode_.size() && glyphCode_[size_t(glyph)] != kNone;
    }
    void SetCodeIfAbsent(int32_t glyph, uint32_t code);
    size_t GetCodeCount() const { return table_.size(); }
    bool IsEmpty() const { return table_.empty(); }

private:
    std::vector<std::pair<uint32_t, int32_t>> table_;    // sorted by code
    std::vector<std::pair<uint32_t, int32_t>> pending_;  // this map's new codes
    std::vector<uint32_t> glyphCode_;
    std::vector<uint32_t> glyphMap_;  // the map that set each glyph's code
    uint32_t map_ = 0;
};

class GFFontImp : public GFParsedStreamImp {
public:
    // Takes over the face (closed by the destructor).
    explicit GFFontImp(FT_Face face);
    ~GFFontImp() override;

    GFKindTag GetKind() const override { return &kGFKindFont; }
    bool IsKind(GFKindTag tag) const override { return tag == &kGFKindFont || GFParsedStreamImp::IsKind(tag); }

    virtual bool GetStyleName(GString& out);
    virtual void GetNames(GStringArray& out);
    virtual double GetItalicAngle() { return 0.0; }
    virtual bool IsSmallCap() { return false; }
    virtual bool IsScript() { return false; }
    virtual bool IsSerif() { return false; }
    virtual int32_t GetSymbolicKind() { return 1; }
    virtual double GetStemH() { return 0.0; }
    virtual double GetStemV();
    virtual bool IsForceBold() { return false; }
    virtual bool GetVendor(GString&) { return false; }
    virtual bool GetManufacturer(GString&) { return false; }
    virtual bool GetDesigner(GString&) { return false; }
    virtual bool GetNotice(GString& out);
    virtual bool GetEmbeddingFlags(int32_t& out);
    virtual bool GetGlyphName(int32_t index, int32_t variant, GBuffer& out);
    virtual bool GetGlyphUnicode(int32_t index, int32_t variant, GSmallByteString& out);
    virtual bool GetBuiltInEncoding(GFGlyphIndexArray& out);
    virtual int32_t GetGlyphIndexByName(const GBuffer& name, int32_t variant);
    virtual int32_t GetGlyphIndexByUnicode(const GSmallByteString& ch, int32_t variant);
    // Replaces the caller's stream (deleting the one held) by one over the font
    // program; the stream keeps this object alive.
    virtual void GetFontStream(GInStream*& out, GFKindTag& tag);
    virtual int32_t FindGlyphIndexByGlyphName(const GBuffer& name, int32_t variant);
    virtual int32_t FindGlyphIndexByUnicode(const GSmallByteString& ch, int32_t variant);
    virtual bool FindGlyphName(int32_t index, int32_t variant, GBuffer& out);
    virtual bool FindUnicode(int32_t index, int32_t variant, GSmallByteString& out);

    // The same operations under the names the sfnt font objects give them.
    bool IsSmallCaps() { return IsSmallCap(); }
    int32_t GetCMapKind() { return GetSymbolicKind(); }
    bool GetVendorName(GString& out) { return GetVendor(out); }
    bool GetEmbeddingRights(int32_t& out) { return GetEmbeddingFlags(out); }
    bool GetBuiltInGlyphIds(GFGlyphIndexArray& out) { return GetBuiltInEncoding(out); }
    int32_t GlyphNameToId(const GBuffer& name, int32_t variant) { return GetGlyphIndexByName(name, variant); }
    int32_t UnicodeToGlyphId(const GSmallByteString& ch, int32_t variant)
    {
        return GetGlyphIndexByUnicode(ch, variant);
    }
    void GetFontProgram(GInStream*& out, GFKindTag& tag) { GetFontStream(out, tag); }
    int32_t GlyphNameToIdDirect(const GBuffer& name, int32_t variant)
    {
        return FindGlyphIndexByGlyphName(name, variant);
    }
    int32_t UnicodeToGlyphIdDirect(const GSmallByteString& ch, int32_t variant)
    {
        return FindGlyphIndexByUnicode(ch, variant);
    }
    bool GetGlyphNameDirect(int32_t index, int32_t variant, GBuffer& out) { return FindGlyphName(index, variant, out); }
    bool GetGlyphUnicodeDirect(int32_t index, int32_t variant, GSmallByteString& out)
    {
        return FindUnicode(index, variant, out);
    }

    FT_Face GetFace() const { return face_; }
    double GetScale() const { return scale_; }
    double GetAscender() const { return face_->ascender * scale_; }
    double GetDescender() const { return face_->descender * scale_; }
    double GetHeight() const { return face_->height * scale_; }
    double GetUnderlinePosition() const { return face_->underline_position * scale_; }
    GRect GetFontBBox() const;
    double GetMaxAdvanceWidth();
    bool GetFamilyName(GString& out) const;
    void GetPostScriptName(GString& out) const;
    // The name the document that embeds the program gives the font (a PDF's /BaseFont), which
    // may differ from the program's own name or stand for a program without one; empty when
    // none was given. The program's PostScript name stays what GetPostScriptName answers.
    void SetDocumentName(const std::string& name) { documentName_ = name; }
    const std::string& GetDocumentName() const { return documentName_; }
    bool IsItalic() const { return (face_->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }
    bool IsFixedPitch() const { return FT_IS_FIXED_WIDTH(face_); }
    bool GetKerning(int32_t left, int32_t right, double& x, double& y);
    bool GetEmbeddingPermission(int32_t use);
    void SetGlyphAccessRestricted(bool r) { glyphAccessRestricted_ = r; }
    bool IsGlyphAccessRestricted() const { return glyphAccessRestricted_; }
    // Restricted and no glyph-access scope open.
    bool IsGlyphAccessLocked() const { return glyphAccessRestricted_ && glyphAccessOverrides_ == 0; }
    void BeginGlyphAccess() { ++glyphAccessOverrides_; }
    void EndGlyphAccess()
    {
        if (glyphAccessOverrides_ > 0)
            --glyphAccessOverrides_;
    }
    int32_t GetGlyphCount() const { return int32_t(face_->num_glyphs); }
    GFGlyph GetGlyph(int32_t index);
    bool IsScaled() const { return scaled_; }
    int32_t GetCachedGlyphCount() const { return cachedGlyphs_; }

    // The number of code points the Unicode tables map (built when needed).
    size_t GetUnicodeCount();

    // Precedence of a candidate code point c over the present value v.
    static bool PreferUnicode(uint32_t v, uint32_t c);
    static bool IsPrivateUse(uint32_t c);
    // Text of FreeType in the shared WinAnsi encoding.
    static GString WinAnsiText(const char* text);

protected:
    // Walks one character map into a table (first map wins, within one map the
    // smallest glyph and the preferred code point win).
    void AddMap(FT_CharMap map, GFCodeGlyphTable& table, uint32_t (*convert)(uint32_t) = nullptr);
    // The (code, glyph) pairs of a character map in FreeType's order, walked once
    // while the tables are built; null when the map cannot be selected.
    using GFMapPairs = std::vector<std::pair<uint32_t, uint32_t>>;
    const GFMapPairs* WalkMap(FT_CharMap map);
    // Releases what the walks kept, once the tables are built.
    void EndWalks();
    virtual void BuildUnicodeTables();
    void BuildCharMaps() { BuildUnicodeTables(); }
    void EnsureTables()
    {
        if (!mapsBuilt_) {
            mapsBuilt_ = true;
            BuildUnicodeTables();
        }
    }
    // Fills a 256-entry array from the face's current map (low 8 bits of each code
    // whose high bits equal those of the first code).
    bool FillBuiltInEncoding(GFGlyphIndexArray& out);
    static void MakeUnicodeChar(uint32_t c, GSmallByteString& out);

    double scale_;
    FT_Face face_;
    bool scaled_ = false;
    bool glyphAccessRestricted_ = false;
    int32_t glyphAccessOverrides_ = 0;
    std::vector<GFGlyph> glyphs_;
    int32_t cachedGlyphs_ = 0;
    bool mapsBuilt_ = false;
    GFCodeGlyphTable unicode_;
    std::vector<std::unique_ptr<GFMapPairs>> walked_;
    std::vector<uint8_t> walkedDone_;
    // Each charmap's subtable offset in the cmap table (-1 unknown): maps that
    // share one subtable, as the Unicode maps of platforms 0 and 3 usually do,
    // are walked once.
    std::vector<int64_t> subtableOffsets_;
    // Maps already entered into a table (with their code conversion): entering
    // the same pairs again adds nothing.
    std::vector<std::tuple<const GFCodeGlyphTable*, const GFMapPairs*, uint32_t (*)(uint32_t)>> added_;
    std::string documentName_;
};
