// Glyphs: advance, vertical-writing metrics, outline and bounding box of one glyph,
// all in 1/1000 em with y upwards. GFGlyphImp is shared and immutable; GFGlyph is
// its one-pointer handle.
#pragma once

#include "fontformats/GFException.h"

#include "foundation/GAllocator.h"
#include "foundation/GEncoding.h"
#include "foundation/GRect.h"

#include <ft2build.h>
#include FT_FREETYPE_H

class GFGlyphImp : public GRefCount, public GFastAllocatable {
public:
    // The empty glyph (every field 0, no outline).
    GFGlyphImp() = default;
    // From the glyph FreeType just loaded into the face's slot (scaled: loaded at
    // the face's pixel size rather than in font units).
    GFGlyphImp(FT_Face face, bool scaled);
    ~GFGlyphImp() override = default;

    double GetWidth() const { return width_; }
    double GetVerticalAdvance() const { return verticalAdvance_; }
    double GetVerticalOriginX() const { return verticalOriginX_; }
    double GetVerticalOriginY() const { return verticalOriginY_; }
    const GPath& GetOutline() const { return outline_; }
    const GRect& GetBoundingBox() const { return bounds_; }

private:
    double width_ = 0;
    double verticalAdvance_ = 0;
    double verticalOriginX_ = 0;
    double verticalOriginY_ = 0;
    GPath outline_;
    GRect bounds_;
};

// Walks a FreeType outline into a path: quadratic pieces become cubic curves, a
// line to the current point is dropped, a contour that draws nothing writes
// nothing. False (and an empty path) when FreeType reports an error.
bool GFDecomposeOutline(const FT_Outline& outline, GPath& path);
// The same with every coordinate multiplied by scale.
bool GFDecomposeOutline(const FT_Outline& outline, double scale, GPath& path);

class GFGlyph {
public:
    GFGlyph() = default;
    explicit GFGlyph(GFGlyphImp* imp) : imp_(imp)
    {
        if (imp_)
            imp_->AddRef();
    }
    GFGlyph(const GFGlyph& o) : GFGlyph(o.imp_) {}
    ~GFGlyph() { GRefCount::Release(imp_); }
    GFGlyph& operator=(const GFGlyph& o)
    {
        GFGlyphImp* p = o.imp_;
        if (p)
            p->AddRef();
        GRefCount::Release(imp_);
        imp_ = p;
        return *this;
    }
    bool operator==(const GFGlyph& o) const { return imp_ == o.imp_; }
    bool operator!=(const GFGlyph& o) const { return imp_ != o.imp_; }
    bool IsValid() const { return imp_ != nullptr; }

    double GetWidth() const { return Get()->GetWidth(); }
    double GetVerticalAdvance() const { return Get()->GetVerticalAdvance(); }
    double GetVerticalOriginX() const { return Get()->GetVerticalOriginX(); }
    double GetVerticalOriginY() const { return Get()->GetVerticalOriginY(); }
    const GPath& GetOutline() const { return Get()->GetOutline(); }
    const GRect& GetBoundingBox() const { return Get()->GetBoundingBox(); }
    GFGlyphImp* GetImp() const { return imp_; }
    // The implementation object; an empty handle throws GFException 700010.
    GFGlyphImp* Imp() const
    {
        if (!imp_)
            GFException::Throw(kGFErrNoData);
        return imp_;
    }

private:
    const GFGlyphImp* Get() const
    {
        if (!imp_)
            GFException::Throw(kGFErrNoData);
        return imp_;
    }
    GFGlyphImp* imp_ = nullptr;
};
