/*
 * Decodes a text into codes once, at construction, then steps through them and asks the encoding
 * for the glyph, glyph index or advance of the current one. Each iterator holds its own reference
 * on the encoding. A null encoding or a failed decode sets failed_.
 */
#include "fontformats/GFCodeIterator.h"

GFCodeIterator::GFCodeIterator(const GBuffer& text, GFEncoding* encoding) : encoding_(encoding)
{
    if (!encoding_) {
        failed_ = true;
        return;
    }
    encoding_->AddRef();
    failed_ = !encoding_->Decode(text, codes_);
}

GFCodeIterator::GFCodeIterator(const GFCodeIterator& o)
    : codes_(o.codes_), position_(o.position_), encoding_(o.encoding_), failed_(o.failed_)
{
    if (encoding_)
        encoding_->AddRef();
}

GFCodeIterator& GFCodeIterator::operator=(const GFCodeIterator& o)
{
    if (this == &o)
        return *this;
    codes_ = o.codes_;
    position_ = o.position_;
    if (o.encoding_)
        o.encoding_->AddRef();
    if (encoding_)
        GRefCount::Release(encoding_);
    encoding_ = o.encoding_;
    failed_ = o.failed_;
    return *this;
}

GFCodeIterator::~GFCodeIterator()
{
    if (encoding_)
        GRefCount::Release(encoding_);
}

bool GFCodeIterator::Next()
{
    // The position stops at the code count, so further calls past the end keep returning false.
    // With three codes it comes to rest at 3.
    if (position_ < codes_.GetCount())
        ++position_;
    return position_ < codes_.GetCount();
}

const GSmallByteString& GFCodeIterator::Current() const
{
    static const GSmallByteString kNone;
    return AtCode() ? codes_[position_] : kNone;
}

bool GFCodeIterator::CurrentGlyph(GFGlyph& glyph) const
{
    return AtCode() && encoding_->TryGetGlyph(codes_[position_], glyph);
}

int32_t GFCodeIterator::CurrentGlyphID(int32_t) const
{
    int32_t gid = 0;
    if (!AtCode() || !encoding_->CodeToGlyph(codes_[position_], gid))
        return 0;
    return gid;
}

void GFCodeIterator::CurrentAdvance(double out[2]) const
{
    out[0] = out[1] = 0.0;
    if (AtCode())
        encoding_->GetAdvance(codes_[position_], out);
}
