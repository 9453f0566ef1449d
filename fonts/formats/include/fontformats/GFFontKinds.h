// The TrueType, OpenType-CFF, Type 1, collection and multiple master objects.
#pragma once

#include "fontformats/GFFontCFFImp.h"
#include "fontformats/GFOpener.h"

#include <memory>

class GFFontTrueTypeImp : public GFFontImp {
public:
    explicit GFFontTrueTypeImp(FT_Face face);
    ~GFFontTrueTypeImp() override;
    GFKindTag GetKind() const override { return &kGFKindFontTrueType; }
    bool IsKind(GFKindTag tag) const override { return tag == &kGFKindFontTrueType || GFFontImp::IsKind(tag); }
    void GetNames(GStringArray& out) override;
    double GetItalicAngle() override;
    bool IsSmallCap() override;
    bool IsScript() override;
    bool IsSerif() override;
    int32_t GetSymbolicKind() override;
    bool GetVendor(GString& out) override;
    bool GetManufacturer(GString& out) override;
    bool GetDesigner(GString& out) override;
    bool GetNotice(GString& out) override;
    bool GetGlyphName(int32_t index, int32_t variant, GBuffer& out) override;
    bool GetBuiltInEncoding(GFGlyphIndexArray& out) override;
    int32_t GetGlyphIndexByName(const GBuffer& name, int32_t variant) override;
    void GetFontStream(GInStream*& out, GFKindTag& tag) override;
    int32_t FindGlyphIndexByUnicode(const GSmallByteString& ch, int32_t variant) override;
    bool FindUnicode(int32_t index, int32_t variant, GSmallByteString& out) override;

    bool HasSubstitutions(int32_t kind);
    int32_t Substitute(int32_t glyph, int32_t kind);
    // The character collection the program declares, where FreeType finds one in it.
    bool GetCIDSystemInfo(GString& registry, GString& ordering, int32_t& supplement)
    {
        return GFGetCIDSystemInfo(face_, registry, ordering, supplement);
    }
    bool HasCharMap(int32_t platform, int32_t encoding) const;
    int32_t GetCMapEncodingCount() const;
    bool HasGoodGlyphNames();
    // The substitution map of a kind (kind 1: vertical forms from GSUB).
    const std::unordered_map<int32_t, int32_t>& GetSubstitutionMap(int32_t kind);
    // Substitute glyphs of the kind take the codes of their source glyphs where
    // they have none (called while the code tables are built).
    void PropagateToSubstitutes(int32_t kind);

protected:
    void BuildUnicodeTables() override;

private:
    bool IsMacCMapSymbolic(FT_CharMap mac);
    int32_t glyphNamesState_ = 1;
    GFCodeGlyphTable symbol_;
    std::unordered_map<int32_t, std::shared_ptr<std::unordered_map<int32_t, int32_t>>> substitutions_;
};

// Whether a face's Mac Roman cmap subtable (platform 1, encoding 0) holds symbols
// rather than Mac Roman text; false without one. The face's selected charmap is kept.
bool GFIsMacCMapSymbolic(FT_Face face);

class GFFontOTFCFFImp : public GFFontCFFImp {
public:
    explicit GFFontOTFCFFImp(FT_Face face) : GFFontCFFImp(face) {}
    GFKindTag GetKind() const override { return &kGFKindFontOTFCFF; }
    bool IsKind(GFKindTag tag) const override { return tag == &kGFKindFontOTFCFF || GFFontCFFImp::IsKind(tag); }
    void GetNames(GStringArray& out) override;
    double GetItalicAngle() override;
    bool IsSmallCap() override;
    bool IsScript() override;
    bool IsSerif() override;
    bool GetVendor(GString& out) override;
    bool GetManufacturer(GString& out) override;
    bool GetDesigner(GString& out) override;
    bool GetNotice(GString& out) override;
    // A stream over the raw 'CFF ' table (replaces and deletes the one held).
    void OpenCFFTable(GInStream*& out);
};

class GFFontType1Imp : public GFFontImp {
public:
    explicit GFFontType1Imp(FT_Face face) : GFFontImp(face) {}
    GFFontType1Imp(FT_Face face, const GFDesignCoordinates& design) : GFFontImp(face), designMap_(design) {}
    GFKindTag GetKind() const override { return &kGFKindFontType1; }
    bool IsKind(GFKindTag tag) const override { return tag == &kGFKindFontType1 || GFFontImp::IsKind(tag); }
    double GetItalicAngle() override;
    double GetStemH() override;
    double GetStemV() override;
    bool IsForceBold() override;
    bool GetEmbeddingFlags(int32_t& out) override;
    void GetFontStream(GInStream*& out, GFKindTag& tag) override;

    bool GetCIDSystemInfo(GString& registry, GString& ordering, int32_t& supplement)
    {
        return GFGetCIDSystemInfo(face_, registry, ordering, supplement);
    }
    bool IsMultipleMaster() const;
    bool GetDesignAxes(GStringArray& names, GFGlyphIndexArray& minima, GFGlyphIndexArray& maxima,
                       GFGlyphIndexArray& values) const;
    bool IsCIDKeyed() const;
    const GFDesignCoordinates& GetDesignMap() const { return designMap_; }

private:
    // The first font dictionary's Private values of a CID-keyed font, read from
    // the clear text of the font program (FreeType does not hand them out).
    struct CIDPrivate {
        bool read = false;
        bool haveDicts = false;
        double stdHW = 0, stdVW = 0;
        bool forceBold = false;
    };
    const CIDPrivate& GetCIDPrivate();
    GFDesignCoordinates designMap_;
    CIDPrivate cidPrivate_;
};

// A font file or stream holding several faces.
class GFFontCollectionImp : public GFParsedStreamImp {
public:
    GFFontCollectionImp(const GPathName& path, FT_Face face);
    GFFontCollectionImp(const GInStream& stream, FT_Face face);
    ~GFFontCollectionImp() override;
    GFKindTag GetKind() const override { return &kGFKindFontCollection; }
    bool IsKind(GFKindTag tag) const override
    {
        return tag == &kGFKindFontCollection || GFParsedStreamImp::IsKind(tag);
    }
    int32_t GetCount() const { return int32_t(members_.size()); }
    // The member font (700021 outside the range); opened once and shared.
    GFFontImp* GetFont(int32_t index);

private:
    void Adopt(FT_Face face);
    std::vector<GFParsedStream> members_;
    GPathName path_;
    GInStream* stream_ = nullptr;
};

class GFFontMMType1Imp : public GFParsedStreamImp {
public:
    GFFontMMType1Imp(const GPathName& path, FT_Face face) : face_(face), path_(path) {}
    GFFontMMType1Imp(const GInStream& stream, FT_Face face) : face_(face), stream_(stream.Clone()) {}
    ~GFFontMMType1Imp() override;
    GFKindTag GetKind() const override { return &kGFKindFontMMType1; }
    bool IsKind(GFKindTag tag) const override { return tag == &kGFKindFontMMType1 || GFParsedStreamImp::IsKind(tag); }
    // A Type 1 instance at the coordinates; missing axes take their defaults and
    // are added to the map.
    GFFontImp* CreateInstance(GFDesignCoordinates& coordinates);
    void GetPostScriptName(GString& out) const;
    void GetAxes(GStringArray& names, GFGlyphIndexArray& minima, GFGlyphIndexArray& maxima) const;
    FT_Face GetFace() const { return face_; }

private:
    FT_Face face_;
    GPathName path_;
    GInStream* stream_ = nullptr;
};
