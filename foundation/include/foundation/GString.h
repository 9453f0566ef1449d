// GString: bytes (a GBuffer) with a counted reference to their encoding.
// Mixed-encoding work goes through the shared Unicode encoding.
#pragma once

#include "foundation/GBuffer.h"
#include "foundation/GEncoding.h"

#include <string>

class GStringArray;

class GString : public GBuffer {
public:
    // The bytes of the text in the first encoding of the list (null: the default
    // list of DecodeText) that holds it without replacement; false and empty
    // bytes when none does.
    static bool EncodeGuessing(const GString& text, GBuffer& out, const GDynamicArray<GEncoding*>* candidates);
    // The text of bytes: a UTF-16 byte-order mark, else the first encoding of
    // the list (null: the default list) that decodes them (GBuffer::DecodeText).
    static bool DecodeGuessing(const GBuffer& bytes, GString& out, const GDynamicArray<GEncoding*>* candidates)
    {
        return bytes.DecodeText(out, candidates);
    }
    GString() : encoding_(nullptr) {}
    GString(const char* text);
    GString(const char* text, GEncoding* encoding);
    GString(const GBuffer& bytes, GEncoding* encoding);
    GString(const void* bytes, int32_t n, GEncoding* encoding);
    GString(const GString& o);
    GString(GString&& o) noexcept;
    explicit GString(int32_t v);
    explicit GString(uint32_t v);
    explicit GString(int64_t v);
    GString(double v, const GBuffer& format);
    GString(double v, int32_t digits);
    ~GString();

    void Clear();
    bool IsEmpty() const { return length_ == 0; }
    const GBuffer& GetBuffer() const { return *this; }
    GBuffer& GetBuffer() { return *this; }
    GEncoding* GetEncoding() const { return encoding_; }
    void SetEncoding(GEncoding* e);

    void Assign(const char* text, GEncoding* e);
    void Assign(const GBuffer& bytes, GEncoding* e);
    void Assign(const void* bytes, int32_t n, GEncoding* e);
    // Like Assign, for text from outside: raises GSimpleException 2452 ("Invalid
    // data to decode") when the bytes are not valid in the encoding (a truncated
    // UTF-8 sequence, an invalid code-page byte); the string is then unchanged.
    void AssignStrict(const GBuffer& bytes, GEncoding* e);
    GString& operator=(const GString& o);
    GString& operator=(GString&& o) noexcept;
    GString& operator=(const char* text);

    void SetInt(int32_t v);
    void SetUInt(uint32_t v);
    void SetInt(int32_t v, int32_t digits);
    void SetInt64(int64_t v);
    void SetReal(double v, int32_t digits);
    void SetReal(double v, const GBuffer& format);
    void SetRealGeneral(double v);
    // The number setters under their other names.
    static GString FromInt(int32_t v)
    {
        GString s;
        s.SetInt(v);
        return s;
    }
    static GString FromUnsigned(uint32_t v)
    {
        GString s;
        s.SetUInt(v);
        return s;
    }
    void SetDecimals(double v, int32_t decimals) { SetReal(v, decimals); }
    void SetFormatted(double v, const GBuffer& format) { SetReal(v, format); }
    // A number as "%f" gives it, trailing zeros and point removed.
    void SetNumber(double v) { SetReal(v, GBuffer("%f")); }
    // A new text a + b.
    static GString Concat(const GString& a, const GString& b)
    {
        GString s(a);
        s.Append(b);
        return s;
    }
    // The text of a string id in the table of the language this string names.
    bool GetLocalizedString(int32_t id, GString& out) const;

    // Conversion.
    int32_t ConvertTo(GBuffer& out, GEncoding* target) const;
    GBuffer ConvertTo(GEncoding* target) const;
    void MakeUnicode();
    // The string's text in the shared Unicode encoding (a copy).
    GBuffer ToUnicode() const;
    static bool IsLossless(const GBuffer& bytes, GEncoding* e);
    const GBuffer& GetEncodingName() const;
    // The UTF-8 form of the text (a convenience for platform calls).
    std::string ToUTF8() const;
    static GString FromUTF8(const std::string& s);

    // Comparison and hashing (on the Unicode form).
    static bool Compare(const GString& a, const GString& b);
    bool operator==(const GString& o) const { return Compare(*this, o); }
    bool operator!=(const GString& o) const { return !Compare(*this, o); }
    bool operator<(const GString& o) const;
    bool operator>(const GString& o) const;
    bool operator<=(const GString& o) const { return !(*this > o); }
    bool operator>=(const GString& o) const { return !(*this < o); }
    static bool LessNoCase(const GString& a, const GString& b);
    uint32_t Hash() const;

    // Numbers from text.
    int32_t ToInt() const;
    int64_t ToInt64() const;
    uint32_t ToUInt() const;
    double ToReal() const;

    // Editing (each makes the string Unicode first).
    void Append(const GString& o);
    void Insert(int32_t pos, const GString& o);
    void InsertUnit(int32_t pos, uint16_t unit);
    void Remove(int32_t pos, int32_t count);
    bool ReplaceAll(int32_t start, GString& pattern, GString& replacement);
    bool ReplaceUnit(int32_t start, uint16_t from, uint16_t to);
    void ReplacePairs(const GString* pairs, int32_t pairCount);
    void ToUpper();
    void ToLower();
    void TrimLeft();
    void TrimRight();
    void Format(const GString& a1);
    void Format(const GString& a1, const GString& a2);
    void Format(const GString& a1, const GString& a2, const GString& a3);
    void Format(const GString* const* args, int32_t n);
    // The arguments as a list of pointers ended by a null pointer:
    // s.Format(&a, &b, nullptr).
    void Format(const GString* a1, ...);
    int32_t CountPlaceholders() const;
    // Format under its other name: "%1", "%2" and "%3" replaced by the texts.
    void FormatArgs(const GString& a1) { Format(a1); }
    void FormatArgs(const GString& a1, const GString& a2) { Format(a1, a2); }
    void FormatArgs(const GString& a1, const GString& a2, const GString& a3) { Format(a1, a2, a3); }

    // Searching (unit indexes).
    int32_t FindUnit(uint16_t u, int32_t start);
    int32_t FindAnyUnit(const uint16_t* units, int32_t n, int32_t start);
    int32_t FindOtherUnit(uint16_t u, int32_t start);
    int32_t FindOtherUnit(const uint16_t* units, int32_t n, int32_t start);
    int32_t FindLastUnit(uint16_t u, int32_t limit);
    int32_t Find(const GString& pattern, int32_t start);
    GString Mid(int32_t pos, int32_t count);
    void Mid(GString& target, int32_t pos, int32_t count);

    void Split(const GString& separator, GStringArray& out, bool keepEmpty) const;

    // Text helpers.
    bool EqualsNoCase(const GString& o) const;
    bool LooksLikeEmailAddress() const;
    bool EncodeFirstFit(GBuffer& out, const GDynamicArray<GEncoding*>* candidates) const;
    GBuffer ToBuffer(GEncoding* e) const { return ConvertTo(e); }
    void Escape();
    void Quote();
    void FlattenLineBreaks();
    void RemoveEscapeSection();
    void Scramble(const GString& plain);
    void SetMeasurement(double points, int32_t decimals);

private:
    GEncoding* encoding_;
};

GString operator+(const GString& a, const GString& b);
inline uint32_t GHashKey(const GString& k) { return k.Hash(); }

class GStringArray : public GDynamicArray<GString> {
public:
    void Join(const GString& separator, GString& out) const;
};

// The bytes of the text read in the given encoding, as UTF-16 (machine order).
void GMakeUnicodeBuffer(GBuffer& out, const GBuffer& bytes, GEncoding* e);
// The shared empty string.
const GString& GEmptyString();
