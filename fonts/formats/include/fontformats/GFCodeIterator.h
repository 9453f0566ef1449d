// Walks the character codes of a text as one font encoding cuts it: the text is
// decoded once on construction, then each code can be asked for its glyph,
// glyph number and advance through the same encoding.
#pragma once

#include "fontformats/GFEncoding.h"

class GFCodeIterator {
public:
    // Decodes the text through the encoding (which the iterator keeps counted);
    // a null encoding gives no codes and a failed decoding.
    GFCodeIterator(const GBuffer& text, GFEncoding* encoding);
    GFCodeIterator(const GFCodeIterator& o);
    GFCodeIterator& operator=(const GFCodeIterator& o);
    ~GFCodeIterator();

    void Reset() { position_ = -1; }
    // Steps to the next code; false once past the last.
    bool Next();
    bool HasNext() const { return position_ + 1 < codes_.GetCount(); }
    int32_t Index() const { return position_; }
    int32_t GetCount() const { return codes_.GetCount(); }
    // The current code; an empty code before the first and past the last.
    const GSmallByteString& Current() const;
    bool CurrentGlyph(GFGlyph& glyph) const;
    // The current code's glyph number, 0 when the encoding has none.
    int32_t CurrentGlyphID(int32_t flags = 0) const;
    // (width, 0) for horizontal writing, (0, height) for vertical, (0, 0)
    // without a glyph.
    void CurrentAdvance(double out[2]) const;
    bool DecodeFailed() const { return failed_; }
    const GFCodeArray& Codes() const { return codes_; }
    GFEncoding* Encoding() const { return encoding_; }

private:
    bool AtCode() const { return position_ >= 0 && position_ < codes_.GetCount(); }

    GFCodeArray codes_;
    int32_t position_ = -1;
    GFEncoding* encoding_ = nullptr;
    bool failed_ = false;
};
