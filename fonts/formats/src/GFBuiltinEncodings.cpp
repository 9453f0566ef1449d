// The built-in simple encodings.
#include "fontformats/GFBuiltinEncodings.h"

#include "GFEncodingTables.h"

namespace {
// Builds and shares three simple encodings: symbol, dingbats and a Mac Roman variant. Each sits in
// one file-level pointer, null at start, which GSetSharedInstance fills and the matching getter
// hands out without a check. The first two fill their codes in their constructors from static name
// tables; the Mac Roman one is filled by its maker function.
GFEncodingBaseSymbol* gSymbol = nullptr;
GFEncodingBaseZapfDingbats* gZapf = nullptr;
GSimpleEncoding* gMacRomanTT = nullptr;

GSmallByteString UnicodeOfName(const char* name)
{
    GSmallByteString u;
    GEncoding::GlyphNameToUnicode(GBuffer(name), u);
    return u;
}
}  // namespace

GFEncodingBaseSymbol::GFEncodingBaseSymbol() : GSimpleEncoding("SymbolEncoding")
{
    // The character is derived from the glyph name here, while the dingbats constructor takes the
    // unicode field of the row.
    for (const GFCodeName& r : kGFSymbolNames)
        SetCode(r.code, GBuffer(r.name), UnicodeOfName(r.name), false);
}

GFEncodingBaseZapfDingbats::GFEncodingBaseZapfDingbats() : GSimpleEncoding("ZapfDingbatsEncoding")
{
    for (const GFCodeName& r : kGFZapfDingbatsNames)
        SetCode(r.code, r.name, r.unicode);
}

void GFSetSymbolEncoding(GFEncodingBaseSymbol* e) { GSetSharedInstance(gSymbol, e); }
void GFSetZapfDingbatsEncoding(GFEncodingBaseZapfDingbats* e) { GSetSharedInstance(gZapf, e); }
GFEncodingBaseSymbol* GFGetSymbolEncoding() { return gSymbol; }
GFEncodingBaseZapfDingbats* GFGetZapfDingbatsEncoding() { return gZapf; }

void GFMakeMacRomanTTEncoding()
{
    auto* e = new GSimpleEncoding("MacRomanEncodingTT");
    // Shared before it is filled, so the getter gives the complete table only after this function
    // has returned.
    GSetSharedInstance(gMacRomanTT, e);
    e->SetCode(219, "Euro", 0x20AC);
    // Code 219 got its name and character above and must not be overwritten from the table.
    for (const GFCodeName& r : kGFMacRomanNames)
        if (r.code != 0 && r.code != 219)
            e->SetGlyphName(r.code, r.name);
    // Apple's mapping, except that 202 is a plain space and the codes without a
    // glyph name (the mathematical symbols and the logo) carry no character.
    static const uint8_t kUnnamed[] = {173, 176, 178, 179, 182, 183, 184, 185, 186, 189, 195, 197, 198, 215, 240};
    const uint16_t* apple = GMacRomanUnicodeTable();
    for (int c = 1; c < 256; ++c) {
        if (c == 219)
            continue;
        bool unnamed = false;
        for (uint8_t u : kUnnamed)
            unnamed = unnamed || u == c;
        // Zero means no character: 202 gives 0x0020, 173 gives 0 and is skipped.
        uint16_t v = c == 202 ? 0x0020 : (unnamed ? 0 : apple[c]);
        if (v)
            e->SetUnicode(c, v);
    }
}

void GFReleaseMacRomanTTEncoding() { GRefCount::Release(gMacRomanTT); }
GSimpleEncoding* GFGetMacRomanTTEncoding() { return gMacRomanTT; }
