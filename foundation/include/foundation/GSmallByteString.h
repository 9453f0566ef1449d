// GSmallByteString: a short byte sequence held by value (up to 11 bytes inline),
// used for character codes of one to four bytes, most significant byte first.
#pragma once

#include <cstdint>

class GBuffer;

class GSmallByteString {
public:
    static constexpr int kInline = 11;

    GSmallByteString() : length_(0) {}
    GSmallByteString(const void* bytes, int n) : length_(0) { Set(bytes, n); }
    explicit GSmallByteString(const GBuffer& b);
    GSmallByteString(unsigned value, int n) : length_(0) { SetUInt(value, n); }
    GSmallByteString(const GSmallByteString& o) : length_(0) { Set(o.GetData(), o.length_); }
    GSmallByteString& operator=(const GSmallByteString& o);
    ~GSmallByteString() { Clear(); }

    static GSmallByteString FromUInt8(int v);
    static GSmallByteString FromUInt16(int v);

    void Set(const void* bytes, int n);
    void SetBuffer(const GBuffer& b);
    void SetUInt8(int v);
    void SetUInt16(int v);
    void SetUInt(unsigned value, int n);
    void SetUIntMinimal(unsigned value);
    void SetFromUnicode(const GBuffer& units);
    void Clear();

    int GetLength() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    const unsigned char* GetData() const { return length_ > kInline ? u_.ptr : u_.bytes; }
    unsigned ToUInt() const;
    void CopyTo(GBuffer& out) const;
    void CopyToUnicode(GBuffer& out) const;
    int32_t CompareValue(const GSmallByteString& o) const { return int32_t(ToUInt() - o.ToUInt()); }
    void AddValue(unsigned addend);

    bool operator==(const GSmallByteString& o) const;
    bool operator!=(const GSmallByteString& o) const { return !(*this == o); }
    bool operator<(const GSmallByteString& o) const;
    bool operator<=(const GSmallByteString& o) const;
    bool operator>(const GSmallByteString& o) const { return !(*this <= o); }
    bool operator>=(const GSmallByteString& o) const { return !(*this < o); }
    bool IsOutOfLine() const { return length_ > kInline; }

private:
    uint8_t length_;
    union {
        unsigned char bytes[kInline];
        unsigned char* ptr;
    } u_;
};

uint16_t GSwapBytes16(uint16_t v);
uint32_t GSwapBytes32(uint32_t v);
uint32_t GHashKey(const GSmallByteString& k);
