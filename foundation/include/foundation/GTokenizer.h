// GInStreamTokenizer cuts a stream into keywords, delimiters, numbers and words;
// GCodeRange holds one range of multi-byte character codes.
#pragma once

#include "foundation/GHashTable.h"
#include "foundation/GInStream.h"
#include "foundation/GSmallByteString.h"

enum : int32_t { kGTokenDelimiter = -1, kGTokenEnd = -2, kGTokenWord = -3, kGTokenInteger = -4, kGTokenReal = -5 };

// The default delimiters: tab, backspace, vertical tab, CR, LF, NUL and space.
const GBuffer& GDefaultDelimiters();

// Limits of the PostScript string readers.
constexpr int32_t kGMaxStringNesting = 256;

class GInStreamTokenizer {
public:
    using KeywordTable = GHashTable<GBuffer, int32_t>;

    GInStreamTokenizer(GInStream* stream, const KeywordTable& keywords, const GBuffer& delimiters);
    GInStreamTokenizer(const GInStream& stream, const KeywordTable& keywords, const GBuffer& delimiters);
    GInStreamTokenizer(const GBuffer& bytes, const KeywordTable& keywords, const GBuffer& delimiters);
    ~GInStreamTokenizer();
    GInStreamTokenizer(const GInStreamTokenizer&) = delete;
    GInStreamTokenizer& operator=(const GInStreamTokenizer&) = delete;

    int32_t NextToken();
    int32_t Next() { return NextToken(); }
    int32_t GetTokenKind() const { return token_; }
    const GBuffer& GetText() const { return text_; }
    // The product is taken modulo 2^64: a number beyond the 64-bit range (from
    // outside input) wraps instead of overflowing.
    int32_t GetInteger() const { return int32_t(GetInteger64()); }
    int64_t GetInteger64() const { return int64_t(uint64_t(integer_) * uint64_t(int64_t(sign_))); }
    double GetReal() const { return (double(integer_) + fraction_) * sign_; }

    // Raw access for binary sections.
    unsigned char ReadByte();
    bool AtChunkEnd() const { return cursor_ >= chunk_.GetLength(); }
    bool FillChunk();

    // PostScript strings, read after the opening "(" or "<" delimiter token:
    // a literal string with nested balanced parentheses and backslash escapes, and
    // a hexadecimal string up to ">". An unterminated string raises
    // GSimpleException 2453 ("Unexpected end of data"); a bad character in a hex
    // string 2452; nesting beyond kGMaxStringNesting 2452.
    void ReadLiteralString(GBuffer& out);
    void ReadHexString(GBuffer& out);

    int32_t consumed = 0;

private:
    void Init();
    // The next byte, refilling chunks; false at the end of the data.
    bool NextByte(unsigned char& c);

    GInStream* source_;
    GBuffer chunk_;
    int32_t cursor_ = 0;
    bool atEnd_ = false;
    KeywordTable keywords_{7};
    GBuffer delimiters_;
    GBuffer text_;
    int32_t token_ = kGTokenWord;
    int32_t pending_ = kGTokenWord;
    GBuffer pendingText_;
    int32_t sign_ = 1;
    int64_t integer_ = 0;
    double fraction_ = 0;
};
using GStreamTokenizer = GInStreamTokenizer;

class GCodeRange {
public:
    GCodeRange() { bytes_[0] = 0; }
    GCodeRange(const GCodeRange& o) : GCodeRange() { Set(o.LowBytes(), o.HighBytes(), o.GetLength()); }
    GCodeRange(const GSmallByteString& low, const GSmallByteString& high);
    GCodeRange(const GBuffer& low, const GBuffer& high);
    GCodeRange(uint32_t low, uint32_t high, int n);
    GCodeRange(const void* low, const void* high, int n) : GCodeRange() { Set(low, high, n); }
    GCodeRange& operator=(const GCodeRange& o);
    ~GCodeRange() { Free(); }

    void Set(const void* low, const void* high, int n);
    void SetLow(const void* bytes, int n);
    void SetHigh(const void* bytes, int n);
    void SetLow(const GBuffer& low) { SetLow(low.GetData(), low.GetLength()); }
    void SetHigh(const GBuffer& high) { SetHigh(high.GetData(), high.GetLength()); }
    void SetLow(const GSmallByteString& low) { SetLow(low.GetData(), low.GetLength()); }
    void SetHigh(const GSmallByteString& high) { SetHigh(high.GetData(), high.GetLength()); }
    // Assignment in the forms of the constructors.
    void Assign(const GCodeRange& o) { *this = o; }
    void Assign(const GSmallByteString& low, const GSmallByteString& high) { *this = GCodeRange(low, high); }
    void Assign(const GBuffer& low, const GBuffer& high) { *this = GCodeRange(low, high); }
    void Assign(uint32_t low, uint32_t high, int n) { *this = GCodeRange(low, high, n); }
    void GetLow(GSmallByteString& out) const { out.Set(LowBytes(), GetLength()); }
    void GetHigh(GSmallByteString& out) const { out.Set(HighBytes(), GetLength()); }
    const unsigned char* LowBytes() const;
    const unsigned char* HighBytes() const { return LowBytes() + GetLength(); }
    int GetLength() const { return bytes_[0]; }
    bool IsInline() const { return GetLength() < 6; }
    int32_t Count() const;
    bool operator==(const GCodeRange& o) const;
    bool operator!=(const GCodeRange& o) const { return !(*this == o); }

private:
    void Free();
    unsigned char* Storage();
    alignas(8) unsigned char bytes_[12];
};
// The name the font library's CMaps and the library's own service list use.
using GSmallByteRange = GCodeRange;
