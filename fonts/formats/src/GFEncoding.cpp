// The font encoding base: conversions through glyphs or Unicode, the attached
// Unicode map consulted before the encoding's own mappings.
#include "fontformats/GFEncoding.h"

#include "fontformats/GFException.h"

GSmallByteString GFByteCode(int byte)
{
    return GSmallByteString::FromUInt8(byte & 0xFF);
}

namespace {
GBuffer MakeName(const char* s)
{
    return GBuffer(s);
}

// Every unit of a native UTF-16 text, after folding to precomposed form.
void Compose(GBuffer& text)
{
    GUnicodeEncoding::GetInstance()->FoldText(text);
}
}  // namespace

GFEncoding::~GFEncoding()
{
    unicodeMap_ = GFCMapUnicode();
    font_ = GFFont();
}

bool GFEncoding::HasName(const GBuffer& name) const
{
    static const GBuffer kName = MakeName("GFEncoding");
    return name == kName || GEncoding::HasName(name);
}

GFFont GFEncoding::GetFont() const
{
    if (font_.IsEmpty())
        throw GFException(kGFErrFontNotFound);
    return font_;
}

bool GFEncoding::GetFont(GFFont& out) const
{
    if (font_.IsEmpty())
        return false;
    out = font_;
    return true;
}

bool GFEncoding::GetUnicodeCMap(GFCMapUnicode& out) const
{
    if (unicodeMap_.IsEmpty())
        return false;
    out = unicodeMap_;
    return true;
}

void GFEncoding::Reset()
{
    ClearFont();
    unicodeMap_ = GFCMapUnicode();
}

// Accepts the bytes only if they decode to exactly one code. An empty text, or one that holds two
// codes, fails and leaves code unchanged.
bool GFEncoding::DecodeOne(const GBuffer& text, GSmallByteString& code)
{
    GFCodeArray codes;
    if (!Decode(text, codes) || codes.GetCount() != 1)
        return false;
    code = codes[0];
    return true;
}

void GFEncoding::AppendCodeBytes(const GSmallByteString& code, GBuffer& text)
{
    text.Append(code);
}

void GFEncoding::AppendCodesBytes(const GFCodeArray& codes, GBuffer& text)
{
    for (const GSmallByteString& c : codes)
        AppendCodeBytes(c, text);
}

GFGlyph GFEncoding::GetGlyph(const GSmallByteString& code)
{
    GFGlyph g;
    FindGlyph(code, g);
    if (!g.IsValid())
        throw GFException(kGFErrGlyphNotFound);
    return g;
}

// Fails only when no font is attached. A code without a glyph, or with an index outside the font,
// gets glyph 0, so a true result does not prove that the font covers the code. In a font of 200
// glyphs, index 200 already becomes 0.
bool GFEncoding::FindGlyph(const GSmallByteString& code, GFGlyph& glyph)
{
    if (font_.IsEmpty())
        return false;
    int32_t gid = 0;
    if (!CodeToGlyphIndex(code, gid) || gid < 0 || gid >= font_.GetGlyphCount())
        gid = 0;
    glyph = font_.GetGlyph(gid);
    return true;
}

// The advance goes into one component: out[1] for a nonzero writing mode, out[0] otherwise. Both
// stay 0 when there is no valid glyph.
void GFEncoding::GetAdvance(const GSmallByteString& code, double out[2])
{
    out[0] = out[1] = 0;
    GFGlyph g;
    if (!FindGlyph(code, g) || !g.IsValid())
        return;
    if (GetWritingMode() != 0)
        out[1] = g.GetVerticalAdvance();
    else
        out[0] = g.GetWidth();
}

// Tries the attached Unicode map first, then MapCodeToUnicode; an empty answer counts as a failure
// of that source. When both fail, unicode holds the replacement character and the result is false,
// so a caller can append the text and still see that something was lost, as ConvertToUnicode does.
bool GFEncoding::CodeToUnicodeText(const GSmallByteString& code, GBuffer& unicode)
{
    unicode.SetLength(0);
    if (!unicodeMap_.IsEmpty() && unicodeMap_.CodeToUnicodeText(code, unicode) && !unicode.IsEmpty())
        return true;
    unicode.SetLength(0);
    if (MapCodeToUnicode(code, unicode) && !unicode.IsEmpty())
        return true;
    uint16_t r = 0;
    unicode.SetLength(0);
    unicode.AppendUnit(GetReplacementChar(r));
    return false;
}

// Bytes from the Unicode map pass through AdjustCodeBytes, where a derived encoding can exchange
// codes, as the composite one does for vertical glyphs. A failure may leave something in bytes, so
// callers clear it before they try the next source.
bool GFEncoding::MapUnitThroughCMap(uint16_t unit, GBuffer& bytes)
{
    if (unicodeMap_.IsEmpty())
        return false;
    bytes.SetLength(0);
    if (!unicodeMap_.UnicodeToCodeBytes(unit, bytes) || bytes.IsEmpty())
        return false;
    AdjustCodeBytes(bytes);
    return true;
}

// On false, bytes hold the replacement code if there is one, ready to be appended. Use
// UnicodeToCode where a replacement must not pass for a real code.
bool GFEncoding::UnicodeToBytes(uint16_t unit, GBuffer& bytes)
{
    if (MapUnitThroughCMap(unit, bytes))
        return true;
    bytes.SetLength(0);
    if (MapUnicodeToBytes(unit, bytes) && !bytes.IsEmpty())
        return true;
    bytes.SetLength(0);
    GetReplacementBytes(bytes);
    return false;
}

bool GFEncoding::UnicodeToCode(uint16_t unit, GSmallByteString& code)
{
    GBuffer bytes;
    if (!MapUnitThroughCMap(unit, bytes)) {
        bytes.SetLength(0);
        if (!MapUnicodeToBytes(unit, bytes) || bytes.IsEmpty())
            return false;
    }
    return DecodeOne(bytes, code);
}

bool GFEncoding::GetReplacementBytes(GBuffer& bytes)
{
    GSmallByteString c;
    if (!GetReplacementCode(c))
        return false;
    bytes.SetLength(0);
    AppendCodeBytes(c, bytes);
    return true;
}

int32_t GFEncoding::GetSpaceStatus(const GSmallByteString& code)
{
    GBuffer text, u;
    AppendCodeBytes(code, text);
    // Status 1 means that the code has no single Unicode unit, 2 that it is a space, 0 that it is
    // another character. A code that yields only the replacement character also gets 1, because
    // ConvertToUnicode then reports kGConvertReplaced.
    if (ConvertToUnicode(text, GUnicodeEncoding::GetInstance(), u) != kGConvertOK || u.GetUnitCount() != 1)
        return 1;
    uint16_t v = u.GetUnit(0);
    bool space = (v >= 0x09 && v <= 0x0D) || v == 0x20 || v == 0xA0 || v == 0x1680 || (v >= 0x2000 && v <= 0x200B) ||
                 v == 0x202F || v == 0x3000;
    return space ? 2 : 0;
}

int32_t GFEncoding::ConvertFrom(const GBuffer& text, GEncoding* source, GBuffer& out)
{
    if (source == this) {
        out = text;
        return kGConvertOK;
    }
    // ConvertFromSameKind may cast source to its own class, so it must be reached only after this
    // comparison of names.
    if (source && source->GetName() == GetName())
        return ConvertFromSameKind(text, source, out);
    return ConvertFromOther(text, source, out);
}

int32_t GFEncoding::ConvertFromOther(const GBuffer& text, GEncoding* source, GBuffer& out)
{
    out.SetLength(0);
    static const GBuffer kBase = MakeName("GFEncoding");
    GFEncoding* src = (source && source->HasName(kBase)) ? static_cast<GFEncoding*>(source) : nullptr;
    // When both encodings use the same font, the glyph is what has to survive. Codes are then
    // converted through glyph indexes, and Unicode serves to propose a code or to fill in where
    // the source code has no glyph.
    if (src && HasFont() && src->HasFont() && src->font_ == font_) {
        GFCodeArray codes;
        if (!src->Decode(text, codes))
            return kGConvertFailed;
        int32_t result = kGConvertOK;
        auto appendGlyphCode = [&](int32_t g) {
            GSmallByteString t;
            if (!GlyphIndexToCode(g, t)) {
                result = kGConvertReplaced;
                if (!GetReplacementCode(t))
                    return;
            }
            AppendCodeBytes(t, out);
        };
        for (const GSmallByteString& c : codes) {
            int32_t g = 0;
            GBuffer u;
            if (src->CodeToGlyphIndex(c, g)) {
                if (src->CodeToUnicodeText(c, u)) {
                    Compose(u);
                    GSmallByteString t;
                    int32_t g2 = -1;
                    // The code found through Unicode is used only if it leads back to the same
                    // glyph. If the source code shows glyph 36 as U+0041 but this encoding's code
                    // for U+0041 gives glyph 40, that code is dropped and appendGlyphCode looks
                    // for one that gives 36.
                    if (u.GetUnitCount() == 1 && UnicodeToCode(u.GetUnit(0), t) && CodeToGlyphIndex(t, g2) && g2 == g) {
                        AppendCodeBytes(t, out);
                        continue;
                    }
                }
                appendGlyphCode(g);
            } else if (src->CodeToUnicodeText(c, u)) {
                Compose(u);
                for (int32_t i = 0; i < u.GetUnitCount(); ++i) {
                    GBuffer b;
                    if (!UnicodeToBytes(u.GetUnit(i), b))
                        result = kGConvertReplaced;
                    out.Append(b);
                }
            } else {
                appendGlyphCode(0);
            }
        }
        return result;
    }
    GBuffer u;
    int32_t result = GUnicodeEncoding::GetInstance()->ConvertFrom(text, source, u);
    // Only a failure stops here. A kGConvertReplaced from the step to Unicode stays in result, so
    // the caller learns of a loss on either side.
    if (result & kGConvertFailed) {
        out.SetLength(0);
        return kGConvertFailed;
    }
    Compose(u);
    for (int32_t i = 0; i < u.GetUnitCount(); ++i) {
        uint16_t v = u.GetUnit(i);
        GBuffer b;
        if (!MapUnitThroughCMap(v, b)) {
            b.SetLength(0);
            if (!MapUnicodeToBytes(v, b) || b.IsEmpty()) {
                result = kGConvertReplaced;
                b.SetLength(0);
                GetReplacementBytes(b);
            }
        }
        out.Append(b);
    }
    return result;
}

int32_t GFEncoding::ConvertToUnicode(const GBuffer& text, GEncoding*, GBuffer& out)
{
    out.SetLength(0);
    GFCodeArray codes;
    if (!Decode(text, codes))
        return kGConvertFailed;
    int32_t result = kGConvertOK;
    for (const GSmallByteString& c : codes) {
        GBuffer piece;
        if (!CodeToUnicodeText(c, piece))
            result = kGConvertReplaced;
        out.Append(piece);
    }
    return result;
}

int32_t GFEncoding::CodeToGlyphName(const GSmallByteString& code, GBuffer& name)
{
    name.SetLength(0);
    GBuffer u;
    if (!unicodeMap_.IsEmpty() && unicodeMap_.CodeToUnicodeText(code, u) && u.GetUnitCount() == 1) {
        GBufferArray names;
        GUnicodeEncoding::GetInstance()->GetGlyphNames(GSmallByteString::FromUInt16(u.GetUnit(0)), names);
        if (names.GetCount() > 0) {
            // The first name is the default, but one that the font has a glyph for is preferred,
            // since a character can have several names. Once the Unicode map has led to names,
            // MapCodeToGlyphName is not asked, even if the chosen name is empty.
            name = names[0];
            if (HasFont())
                for (const GBuffer& n : names)
                    if (!n.IsEmpty() && font_.HasGlyphNamed(n)) {
                        name = n;
                        break;
                    }
            return name.IsEmpty() ? 0 : 1;
        }
    }
    return MapCodeToGlyphName(code, name) ? 1 : 0;
}

void GFEncoding::GlyphNameToCode(const GBuffer& name, GSmallByteString& code)
{
    code.Clear();
    if (!unicodeMap_.IsEmpty()) {
        GSmallByteString u;
        GUnicodeEncoding::GetInstance()->GlyphNameToCode(name, u);
        GBuffer bytes;
        if (u.GetLength() == 2 && unicodeMap_.UnicodeToCodeBytes(int32_t(u.ToUInt()), bytes) && !bytes.IsEmpty()) {
            AdjustCodeBytes(bytes);
            // Bytes that form more than one code cannot stand for a single glyph name, so the
            // search goes on in MapGlyphNameToCode with an empty code.
            if (DecodeOne(bytes, code))
                return;
            code.Clear();
        }
    }
    MapGlyphNameToCode(name, code);
}
