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

#include <unordered_map>
#include <vector>

using GFGlyphIndexArray = GDynamicArray<int32_t>;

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
    bool IsItalic() const { return (face_->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }
    bool IsFixedPitch() const { return FT_IS_FIXED_WIDTH(face_); }
    bool GetKerning(int32_t left, int32_t right, double& x, double& y);
    bool GetEmbeddingPermission(int32_t use);
    void SetGlyphAccessRestricted(bool r) { glyphAccessRestricted_ = r; }
    bool IsGlyphAccessRestricted() const { return glyphAccessRestricted_; }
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

    // Code point <-> glyph tables, as built from the Unicode maps.
    const std::unordered_map<uint32_t, int32_t>& GetUnicodeToGlyph();

    // Precedence of a candidate code point c over the present value v.
    static bool PreferUnicode(uint32_t v, uint32_t c);
    static bool IsPrivateUse(uint32_t c);
    // Text of FreeType in the shared WinAnsi encoding.
    static GString WinAnsiText(const char* text);

protected:
    // Walks one Unicode character map into the tables (first map wins, within
    // one map the smallest glyph and the preferred code point win).
    void AddUnicodeMap(FT_CharMap map);
    // Enters one pair walked from the map being walked (tracked by `fresh`).
    void EnterPair(uint32_t c, int32_t g);
    virtual void BuildUnicodeTables();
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
    std::unordered_map<uint32_t, int32_t> unicodeToGlyph_;
    std::unordered_map<int32_t, uint32_t> glyphToUnicode_;
    // Keys entered while the current map is walked.
    std::unordered_map<uint32_t, bool> freshCodes_;
    std::unordered_map<int32_t, bool> freshGlyphs_;
};
