// Text helpers: escape characters, white space, hexadecimal text, list texts,
// Roman numerals, the compact decimal form of numbers, text decoding with
// byte-order marks and candidate encodings, locale comparison, scrambled text.
#pragma once

#include "foundation/GString.h"

bool GIsEscapeChar(int c);
bool GIsSpace(int c);
bool GIsSpaceW(int c);
void GDecodeHexText(const void* data, int32_t length, GBuffer& out);
void GDecodeHexTextImpl(const void* data, int32_t length, GBuffer& out);
void GParseListText(const GBuffer& text, GBufferArray& out);
void GRomanNumeral(int32_t n, GBuffer& out);
void GRomanNumeralUpper(int32_t n, GBuffer& out);
void GMakeFloatFormat(int32_t precision, GBuffer& out);
void GFormatNumber(double value, GBuffer& out, bool addSpace);
int32_t GWriteDigitGroup(uint32_t value, GBuffer& out);
void GWriteDigits(uint32_t value, int32_t n, GBuffer& out);

void GDefaultCandidates(GDynamicArray<GEncoding*>& out);
int32_t GCompareLocale(const GString& a, const GString& b, bool caseSensitive);
void GUnscramble(GString& out, const GString& hex);

// Character range sets (sorted lists of inclusive ranges).
class GCharRangeSet {
public:
    GCharRangeSet() = default;
    explicit GCharRangeSet(int32_t kind);
    // Adds the range, merging overlapping and adjacent ones; 0 when nothing changed.
    int32_t AddRange(int32_t low, int32_t high);
    bool Contains(int32_t c) const;
    int32_t GetRangeCount() const { return starts_.GetCount(); }
    int32_t GetStart(int32_t i) const { return starts_[i]; }
    int32_t GetEnd(int32_t i) const { return ends_[i]; }
    bool frozen = false;

private:
    GIndexArray starts_;
    GIndexArray ends_;
};
