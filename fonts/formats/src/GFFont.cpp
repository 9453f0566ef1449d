// Typed font handles.
#include "fontformats/GFFont.h"

// Makes sure a GFFont holds nothing but a font. The constructors that take a restriction let
// GFParsedStream set up the object, reject other kinds, and then set the glyph access flag.
void GFFont::CheckFont()
{
    if (!GetImp()->IsKind(&kGFKindFont))
        GFException::Throw(kGFErrNotFont);
}

GFFont::GFFont(const GPathName& path, int32_t restriction) : GFParsedStream(path)
{
    CheckFont();
    GetFontImp()->SetGlyphAccessRestricted(restriction != 0);
}

GFFont::GFFont(const GInStream& stream, int32_t restriction) : GFParsedStream(stream)
{
    CheckFont();
    GetFontImp()->SetGlyphAccessRestricted(restriction != 0);
}

GFFont::GFFont(GBuffer*& owned, int32_t restriction) : GFParsedStream(owned)
{
    CheckFont();
    GetFontImp()->SetGlyphAccessRestricted(restriction != 0);
}

GFFont::GFFont(const GFParsedStream& o, int32_t restriction) : GFParsedStream(o)
{
    CheckFont();
    GetFontImp()->SetGlyphAccessRestricted(restriction != 0);
}

GFFont::GFFont(const GFParsedStream& o) : GFParsedStream(o)
{
    // An empty handle is accepted here; only an object of another kind is refused.
    if (imp_ && !imp_->IsKind(&kGFKindFont))
        GFException::Throw(kGFErrNotFont);
}

void GFFont::Assign(const GFParsedStream& o)
{
    // Checked before assigning, so a refused source leaves this handle unchanged.
    if (o.GetRawImp() && !o.GetRawImp()->IsKind(&kGFKindFont))
        GFException::Throw(kGFErrNotFont);
    GFParsedStream::Assign(o);
}
