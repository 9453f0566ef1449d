// Typed font handles: each admits only objects of its kind and raises its own
// code for another kind (on construction, assignment and every operation).
#pragma once

#include "fontformats/GFFontKinds.h"

class GFFont : public GFParsedStream {
public:
    GFFont() = default;
    // Parses the source, requires a font (700022) and sets the glyph-access restriction.
    explicit GFFont(const GPathName& path, int32_t restriction = 0);
    explicit GFFont(const GInStream& stream, int32_t restriction = 0);
    explicit GFFont(GBuffer*& owned, int32_t restriction = 0);
    GFFont(const GFParsedStream& o, int32_t restriction);
    // Shares the other's object (checked when the other is not empty).
    GFFont(const GFParsedStream& o);
    GFFont(const GFFont& o) : GFParsedStream(o) {}
    // Adopts an object without a check.
    explicit GFFont(GFParsedStreamImp* imp) : GFParsedStream(imp) {}
    GFFont& operator=(const GFParsedStream& o)
    {
        Assign(o);
        return *this;
    }
    GFFont& operator=(const GFFont& o)
    {
        Assign(o);
        return *this;
    }
    void Assign(const GFParsedStream& o) override;
    virtual void GetNames(GStringArray& out) const { GetFontImp()->GetNames(out); }

    bool IsFont() const { return IsEmpty() || imp_->IsKind(&kGFKindFont); }
    GFFontImp* GetFontImp() const { return static_cast<GFFontImp*>(GetImpOfKind(&kGFKindFont, kGFErrNotFont)); }

    double GetAscender() const { return GetFontImp()->GetAscender(); }
    double GetDescender() const { return GetFontImp()->GetDescender(); }
    double GetHeight() const { return GetFontImp()->GetHeight(); }
    double GetUnderlinePosition() const { return GetFontImp()->GetUnderlinePosition(); }
    GRect GetFontBBox() const { return GetFontImp()->GetFontBBox(); }
    double GetMaxAdvanceWidth() const { return GetFontImp()->GetMaxAdvanceWidth(); }
    bool GetFamilyName(GString& out) const { return GetFontImp()->GetFamilyName(out); }
    bool GetStyleName(GString& out) const { return GetFontImp()->GetStyleName(out); }
    void GetPostScriptName(GString& out) const { GetFontImp()->GetPostScriptName(out); }
    // The name the embedding document gives the font (GFFontImp::SetDocumentName).
    void SetDocumentName(const std::string& name) { GetFontImp()->SetDocumentName(name); }
    const std::string& GetDocumentName() const { return GetFontImp()->GetDocumentName(); }
    bool IsItalic() const { return GetFontImp()->IsItalic(); }
    bool IsFixedPitch() const { return GetFontImp()->IsFixedPitch(); }
    double GetItalicAngle() const { return GetFontImp()->GetItalicAngle(); }
    bool IsSmallCap() const { return GetFontImp()->IsSmallCap(); }
    bool IsScript() const { return GetFontImp()->IsScript(); }
    bool IsSerif() const { return GetFontImp()->IsSerif(); }
    int32_t GetSymbolicKind() const { return GetFontImp()->GetSymbolicKind(); }
    double GetStemH() const { return GetFontImp()->GetStemH(); }
    double GetStemV() const { return GetFontImp()->GetStemV(); }
    bool IsForceBold() const { return GetFontImp()->IsForceBold(); }
    bool GetVendor(GString& out) const { return GetFontImp()->GetVendor(out); }
    bool GetManufacturer(GString& out) const { return GetFontImp()->GetManufacturer(out); }
    bool GetDesigner(GString& out) const { return GetFontImp()->GetDesigner(out); }
    bool GetNotice(GString& out) const { return GetFontImp()->GetNotice(out); }
    bool GetEmbeddingFlags(int32_t& out) const { return GetFontImp()->GetEmbeddingFlags(out); }
    bool GetEmbeddingPermission(int32_t use) const { return GetFontImp()->GetEmbeddingPermission(use); }
    bool GetKerning(int32_t l, int32_t r, double& x, double& y) const { return GetFontImp()->GetKerning(l, r, x, y); }
    bool IsGlyphAccessRestricted() const { return GetFontImp()->IsGlyphAccessRestricted(); }
    bool IsGlyphAccessLocked() const { return GetFontImp()->IsGlyphAccessLocked(); }
    int32_t GetGlyphCount() const { return GetFontImp()->GetGlyphCount(); }
    GFGlyph GetGlyph(int32_t index) const { return GetFontImp()->GetGlyph(index); }
    bool GetGlyphName(int32_t index, int32_t variant, GBuffer& out) const
    {
        return GetFontImp()->GetGlyphName(index, variant, out);
    }
    bool GetGlyphUnicode(int32_t index, int32_t variant, GSmallByteString& out) const
    {
        return GetFontImp()->GetGlyphUnicode(index, variant, out);
    }
    bool GetBuiltInEncoding(GFGlyphIndexArray& out) const { return GetFontImp()->GetBuiltInEncoding(out); }
    void GetFontStream(GInStream*& out, GFKindTag& tag) const { GetFontImp()->GetFontStream(out, tag); }
    // The files the font was read from (font first, then attached metrics), empty for a font
    // read from memory.
    const GFPathNameArray& GetSourcePaths() const { return GetPathNames(); }
    bool GetGlyphIndexByName(const GBuffer& name, int32_t variant, int32_t& index) const
    {
        index = GetFontImp()->GetGlyphIndexByName(name, variant);
        return index >= 0;
    }
    bool GetGlyphIndexByUnicode(const GSmallByteString& ch, int32_t variant, int32_t& index) const
    {
        index = GetFontImp()->GetGlyphIndexByUnicode(ch, variant);
        return index >= 0;
    }
    bool HasGlyphNamed(const GBuffer& name) const { return GetFontImp()->FindGlyphIndexByGlyphName(name, 2) >= 0; }
    bool HasGlyphName(const GBuffer& name) const { return HasGlyphNamed(name); }

    // The same operations under the names the font database and the encodings use.
    bool IsSmallCaps() const { return IsSmallCap(); }
    int32_t GetCMapKind() const { return GetSymbolicKind(); }
    bool GetVendorName(GString& out) const { return GetVendor(out); }
    bool GetEmbeddingRights(int32_t& out) const { return GetEmbeddingFlags(out); }
    bool GetBuiltInGlyphIds(GFGlyphIndexArray& out) const { return GetBuiltInEncoding(out); }
    void GetFontProgram(GInStream*& out, GFKindTag& tag) const { GetFontStream(out, tag); }
    bool GlyphNameToId(const GBuffer& name, int32_t variant, int32_t& index) const
    {
        return GetGlyphIndexByName(name, variant, index);
    }
    bool UnicodeToGlyphId(const GSmallByteString& ch, int32_t variant, int32_t& index) const
    {
        return GetGlyphIndexByUnicode(ch, variant, index);
    }

protected:
    void CheckFont();
};

// A copy of a font handle that may read glyphs of a restricted font while it lives.
class GFFontGlyphAccess : public GFFont {
public:
    explicit GFFontGlyphAccess(const GFFont& f) : GFFont(f)
    {
        if (!IsEmpty())
            GetFontImp()->BeginGlyphAccess();
    }
    ~GFFontGlyphAccess() override
    {
        if (imp_ && imp_->IsKind(&kGFKindFont))
            static_cast<GFFontImp*>(imp_)->EndGlyphAccess();
    }
    GFFontGlyphAccess(const GFFontGlyphAccess&) = delete;
    GFFontGlyphAccess& operator=(const GFFontGlyphAccess&) = delete;
};

// A font handle of one kind: Tag is the kind admitted, Code the refusal.
template <const GFKindTagRec* Tag, int32_t Code, class Imp>
class GFTypedFont : public GFFont {
public:
    GFTypedFont() = default;
    explicit GFTypedFont(const GPathName& path) : GFFont(path) { Check(); }
    explicit GFTypedFont(const GInStream& stream) : GFFont(stream) { Check(); }
    explicit GFTypedFont(GBuffer*& owned) : GFFont(owned) { Check(); }
    GFTypedFont(const GFParsedStream& o) : GFFont(o) { Check(); }
    GFTypedFont(const GFTypedFont& o) : GFFont(o) {}
    explicit GFTypedFont(GFParsedStreamImp* imp) : GFFont(imp) {}
    GFTypedFont& operator=(const GFParsedStream& o)
    {
        Assign(o);
        return *this;
    }
    GFTypedFont& operator=(const GFTypedFont& o)
    {
        Assign(o);
        return *this;
    }
    void Assign(const GFParsedStream& o) override
    {
        if (o.GetRawImp() && !o.GetRawImp()->IsKind(Tag))
            GFException::Throw(Code);
        GFFont::Assign(o);
    }
    bool IsOfKind() const { return IsEmpty() || imp_->IsKind(Tag); }
    Imp* Get() const
    {
        GetFontImp();
        return static_cast<Imp*>(GetImpOfKind(Tag, Code));
    }

private:
    void Check()
    {
        if (imp_ && !imp_->IsKind(Tag))
            GFException::Throw(Code);
    }
};

class GFFontType1 : public GFTypedFont<&kGFKindFontType1, kGFErrNotType1, GFFontType1Imp> {
public:
    using GFTypedFont::GFTypedFont;
    using GFTypedFont::operator=;
    bool IsType1() const { return IsOfKind(); }
    bool GetCIDSystemInfo(GString& registry, GString& ordering, int32_t& supplement) const
    {
        return Get()->GetCIDSystemInfo(registry, ordering, supplement);
    }
    bool HasCIDSystemInfo() const
    {
        GString r, o;
        int32_t s = 0;
        return GetCIDSystemInfo(r, o, s);
    }
    bool IsMultipleMaster() const { return Get()->IsMultipleMaster(); }
    bool GetDesignAxes(GStringArray& names, GFGlyphIndexArray& minima, GFGlyphIndexArray& maxima,
                       GFGlyphIndexArray& values) const
    {
        return Get()->GetDesignAxes(names, minima, maxima, values);
    }
};

class GFFontCFF : public GFTypedFont<&kGFKindFontCFF, kGFErrNotCFF, GFFontCFFImp> {
public:
    using GFTypedFont::GFTypedFont;
    using GFTypedFont::operator=;
    bool IsCFF() const { return IsOfKind(); }
    bool GetCIDSystemInfo(GString& registry, GString& ordering, int32_t& supplement) const
    {
        return Get()->GetCIDSystemInfo(registry, ordering, supplement);
    }
    bool HasCIDSystemInfo() const
    {
        GString r, o;
        int32_t s = 0;
        return GetCIDSystemInfo(r, o, s);
    }
};

class GFFontOTFCFF : public GFTypedFont<&kGFKindFontOTFCFF, kGFErrNotOTFCFF, GFFontOTFCFFImp> {
public:
    using GFTypedFont::GFTypedFont;
    using GFTypedFont::operator=;
    bool IsOTFCFF() const { return IsOfKind(); }
    bool GetCIDSystemInfo(GString& registry, GString& ordering, int32_t& supplement) const
    {
        return Get()->GetCIDSystemInfo(registry, ordering, supplement);
    }
    void OpenCFFTable(GInStream*& out) const { Get()->OpenCFFTable(out); }
};

class GFFontTrueType : public GFTypedFont<&kGFKindFontTrueType, kGFErrNotTrueType, GFFontTrueTypeImp> {
public:
    using GFTypedFont::GFTypedFont;
    using GFTypedFont::operator=;
    bool IsTrueType() const { return IsOfKind(); }
    bool GetCIDSystemInfo(GString& registry, GString& ordering, int32_t& supplement) const
    {
        return Get()->GetCIDSystemInfo(registry, ordering, supplement);
    }
    int32_t SubstituteGlyph(int32_t index, int32_t kind) const
    {
        return kind == 1 ? Get()->Substitute(index, 1) : (Get(), index);
    }
    int32_t GetVerticalGlyph(int32_t index) const { return SubstituteGlyph(index, 1); }
    bool HasGlyphSubstitution(int32_t kind) const { return kind == 1 && Get()->HasSubstitutions(1); }
    bool HasCharMap(int32_t platform, int32_t encoding) const { return Get()->HasCharMap(platform, encoding); }
    int32_t GetCMapSubtableCount() const { return Get()->GetCMapEncodingCount(); }
};

// Handles of the collection and multiple master objects.
template <const GFKindTagRec* Tag, int32_t Code, class Imp>
class GFTypedStream : public GFParsedStream {
public:
    GFTypedStream() = default;
    explicit GFTypedStream(const GPathName& path) : GFParsedStream(path) { Check(); }
    explicit GFTypedStream(const GInStream& stream) : GFParsedStream(stream) { Check(); }
    explicit GFTypedStream(GBuffer*& owned) : GFParsedStream(owned) { Check(); }
    GFTypedStream(const GFParsedStream& o) : GFParsedStream(o) { Check(); }
    GFTypedStream(const GFTypedStream& o) : GFParsedStream(o) {}
    GFTypedStream& operator=(const GFParsedStream& o)
    {
        Assign(o);
        return *this;
    }
    GFTypedStream& operator=(const GFTypedStream& o)
    {
        Assign(o);
        return *this;
    }
    void Assign(const GFParsedStream& o) override
    {
        if (o.GetRawImp() && !o.GetRawImp()->IsKind(Tag))
            GFException::Throw(Code);
        GFParsedStream::Assign(o);
    }
    bool IsOfKind() const { return IsEmpty() || imp_->IsKind(Tag); }
    Imp* Get() const { return static_cast<Imp*>(GetImpOfKind(Tag, Code)); }

private:
    void Check()
    {
        if (imp_ && !imp_->IsKind(Tag))
            GFException::Throw(Code);
    }
};

class GFFontCollection : public GFTypedStream<&kGFKindFontCollection, kGFErrNotCollection, GFFontCollectionImp> {
public:
    using GFTypedStream::GFTypedStream;
    using GFTypedStream::operator=;
    int32_t GetCount() const { return Get()->GetCount(); }
    GFFont GetFont(int32_t index) const { return GFFont(static_cast<GFParsedStreamImp*>(Get()->GetFont(index))); }
};

class GFFontMMType1 : public GFTypedStream<&kGFKindFontMMType1, kGFErrNotMMType1, GFFontMMType1Imp> {
public:
    using GFTypedStream::GFTypedStream;
    using GFTypedStream::operator=;
    GFFont CreateInstance(GFDesignCoordinates& coordinates) const
    {
        return GFFont(static_cast<GFParsedStreamImp*>(Get()->CreateInstance(coordinates)));
    }
    void GetPostScriptName(GString& out) const { Get()->GetPostScriptName(out); }
    void GetAxes(GStringArray& names, GFGlyphIndexArray& minima, GFGlyphIndexArray& maxima) const
    {
        Get()->GetAxes(names, minima, maxima);
    }
};
