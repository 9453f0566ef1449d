// The Unicode font encoding: UTF-16 units as two-byte codes.
#include "fontformats/GFEncoding.h"

// Treats text as UTF-16 and makes each 16-bit unit a two-byte code. Glyphs are found through the
// CID map when one is set and knows the code, otherwise through the font's Unicode lookup, and
// writing mode 1 can then exchange them for vertical forms. The way back from glyph to code is
// accepted only if the forward lookup confirms it. Glyph names and conversion from other encodings
// are left to GUnicodeEncoding.
GFEncodingUnicode::~GFEncodingUnicode()
{
    cidCMap_ = GFCMapCID();
}

const GBuffer& GFEncodingUnicode::GetName() const
{
    static const GBuffer kName("GFEncodingUnicode");
    return kName;
}

bool GFEncodingUnicode::HasName(const GBuffer& name) const
{
    return name == GetName() || GFEncoding::HasName(name);
}

GFEncoding* GFEncodingUnicode::Clone() const
{
    auto* e = new GFEncodingUnicode(*this);
    e->AddRef();
    return e;
}

int32_t GFEncodingUnicode::ConvertFrom(const GBuffer& text, GEncoding* source, GBuffer& out)
{
    return GUnicodeEncoding::GetInstance()->ConvertFrom(text, source, out);
}

int32_t GFEncodingUnicode::ConvertToUnicode(const GBuffer& text, GEncoding*, GBuffer& out)
{
    out = text;
    return kGConvertOK;
}

// Returns a length in bytes, without the terminator. Only a pair of zero bytes ends the text: 41
// 00 42 00 00 00 gives 4. The text must have such a pair, since nothing else stops the scan.
int32_t GFEncodingUnicode::TextLength(const void* text) const
{
    const unsigned char* p = static_cast<const unsigned char*>(text);
    int32_t n = 0;
    while (p[2 * n] || p[2 * n + 1])
        ++n;
    return 2 * n;
}

bool GFEncodingUnicode::Decode(const GBuffer& text, GFCodeArray& codes)
{
    // Normalize works in place, so it is given a copy and the caller's text stays as it was.
    GBuffer copy(text);
    Normalize(copy);
    codes.DestroyAll();
    for (int32_t i = 0; i < copy.GetUnitCount(); ++i)
        codes.Append(GSmallByteString::FromUInt16(copy.GetUnit(i)));
    return true;
}

// Codes store their two bytes in the opposite order to the text, so the pairs are swapped after
// appending. Only the new bytes are touched: with 4 bytes present, the code 00 41 ends up as 41 00
// at offsets 4 and 5.
void GFEncodingUnicode::AppendCodeBytes(const GSmallByteString& code, GBuffer& text)
{
    int32_t start = text.GetLength();
    text.Append(code);
    // Fetched after the append, which may move the buffer.
    unsigned char* d = text.GetData();
    for (int32_t i = start; i + 1 < text.GetLength(); i += 2)
        std::swap(d[i], d[i + 1]);
}

int32_t GFEncodingUnicode::Vertical(int32_t gid) const
{
    // Needs a font, which CodeToGlyphIndex has checked before calling.
    if (writingMode_ != 1 || !font_.GetRawImp()->IsKind(&kGFKindFontTrueType))
        return gid;
    return GFFontTrueType(font_).GetVerticalGlyph(gid);
}

bool GFEncodingUnicode::CodeToGlyphIndex(const GSmallByteString& code, int32_t& gid)
{
    if (!HasFont())
        return false;
    int32_t cid = -1;
    if (!cidCMap_.IsEmpty() && cidCMap_.CodeToCID(code, cid)) {
        // The CID is used directly as a glyph index. If the result is outside the font the lookup
        // fails here, without trying the Unicode route.
        int32_t g = Vertical(cid);
        if (g < 0 || g >= font_.GetGlyphCount())
            return false;
        gid = g;
        return true;
    }
    int32_t g = -1;
    if (!font_.GetGlyphIndexByUnicode(code, 2, g) || g < 0 || g >= font_.GetGlyphCount())
        return false;
    gid = Vertical(g);
    return true;
}

bool GFEncodingUnicode::GlyphIndexToCode(int32_t gid, GSmallByteString& code)
{
    if (!HasFont() || gid < 0)
        return false;
    GSmallByteString c;
    if (cidCMap_.IsEmpty() || !cidCMap_.CIDToCode(gid, c) || c.IsEmpty()) {
        if (!font_.GetGlyphUnicode(gid, 2, c) || c.GetLength() != 2)
            return false;
    }
    int32_t back = -1;
    // Confirms the code by mapping it forward again. This rejects a glyph whose code leads
    // elsewhere, for example to a vertical form.
    if (!CodeToGlyphIndex(c, back) || back != gid)
        return false;
    code = c;
    return true;
}

int32_t GFEncodingUnicode::GetGlyphStatus(const GSmallByteString& code)
{
    if (!HasFont())
        return 1;
    int32_t gid = -1;
    if (!CodeToGlyphIndex(code, gid))
        return 2;
    // A glyph equal to glyph 0 counts as missing, unless the index is 0 itself.
    if (gid != 0 && font_.GetGlyph(gid) == font_.GetGlyph(0))
        return 2;
    return 0;
}

void GFEncodingUnicode::GetCodeRanges(GFCodeRanges& ranges)
{
    ranges.clear();
    ranges.emplace_back(GSmallByteString::FromUInt16(0), GSmallByteString::FromUInt16(0xFFFF));
}

bool GFEncodingUnicode::MapCodeToUnicode(const GSmallByteString& code, GBuffer& unicode)
{
    if (code.GetLength() != 2)
        return false;
    // Appends to the caller's buffer rather than replacing its contents.
    unicode.AppendUnit(uint16_t(code.ToUInt()));
    return true;
}

bool GFEncodingUnicode::MapUnicodeToBytes(uint16_t unit, GBuffer& bytes)
{
    bytes.AppendUnit(unit);
    return true;
}

bool GFEncodingUnicode::MapCodeToGlyphName(const GSmallByteString& code, GBuffer& name)
{
    name.SetLength(0);
    GBufferArray names;
    GUnicodeEncoding::GetInstance()->GetGlyphNames(code, names);
    if (names.GetCount() == 0)
        return false;
    // The first name is the default, and the loop replaces it with the first one the font really
    // has.
    name = names[0];
    if (HasFont())
        for (const GBuffer& n : names)
            if (font_.HasGlyphNamed(n)) {
                name = n;
                break;
            }
    return !name.IsEmpty();
}

void GFEncodingUnicode::MapGlyphNameToCode(const GBuffer& name, GSmallByteString& code)
{
    GUnicodeEncoding::GetInstance()->GlyphNameToCode(name, code);
}

int32_t GFEncodingUnicode::ConvertFromSameKind(const GBuffer& text, GEncoding*, GBuffer& out)
{
    out = text;
    return kGConvertOK;
}

bool GFEncodingUnicode::GetReplacementCode(GSmallByteString& code)
{
    code = GSmallByteString::FromUInt16('?');
    return true;
}

bool GFEncodingUnicode::GetCIDCMap(GFCMapCID& out) const
{
    if (cidCMap_.IsEmpty())
        return false;
    out = cidCMap_;
    return true;
}
