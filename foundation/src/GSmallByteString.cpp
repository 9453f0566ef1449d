/*
 * Implements a byte string of at most 255 bytes that keeps short content inside the object and
 * longer content in a block from GFastAllocator. The setters for numbers, buffers and UTF-16 units
 * build their bytes and hand them to Set, which alone chooses the storage. Numbers and units are
 * stored high byte first, so ToUInt and CopyToUnicode reverse what the setters did.
 */
#include "foundation/GSmallByteString.h"

#include "foundation/GBuffer.h"

#include <cstring>

GSmallByteString::GSmallByteString(const GBuffer& b) : length_(0) { SetBuffer(b); }

GSmallByteString GSmallByteString::FromUInt8(int v)
{
    GSmallByteString s;
    s.SetUInt8(v);
    return s;
}

GSmallByteString GSmallByteString::FromUInt16(int v)
{
    GSmallByteString s;
    s.SetUInt16(v);
    return s;
}

GSmallByteString& GSmallByteString::operator=(const GSmallByteString& o)
{
    if (this != &o)
        Set(o.GetData(), o.length_);
    return *this;
}

void GSmallByteString::Clear()
{
    // length_ tells which union member is live and how large the block is, so it may change only
    // after this.
    if (length_ > kInline)
        GFastAllocator::GetInstance()->Free(u_.ptr, length_);
    length_ = 0;
}

void GSmallByteString::Set(const void* bytes, int n)
{
    if (n < 0 || n > 255)
        return;  // does not fit the length byte: a caller error, the string stays as it is
    // The source may be our own storage: copy it aside first.
    unsigned char tmp[255];
    if (n > 0)
        std::memcpy(tmp, bytes, size_t(n));
    Clear();
    length_ = uint8_t(n);
    if (n == 0)
        return;
    if (n <= kInline)
        std::memcpy(u_.bytes, tmp, size_t(n));
    else {
        u_.ptr = static_cast<unsigned char*>(GFastAllocator::GetInstance()->Allocate(uint64_t(n)));
        std::memcpy(u_.ptr, tmp, size_t(n));
    }
}

// Longer buffers are cut to their first 255 bytes, where Set would refuse them.
void GSmallByteString::SetBuffer(const GBuffer& b) { Set(b.GetData(), b.GetLength() > 255 ? 255 : b.GetLength()); }

void GSmallByteString::SetUInt8(int v)
{
    unsigned char b = uint8_t(v);
    Set(&b, 1);
}

void GSmallByteString::SetUInt16(int v)
{
    unsigned char b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Set(b, 2);
}

void GSmallByteString::SetUInt(unsigned value, int n)
{
    if (n == 0) {
        Clear();
        return;
    }
    if (n < 1 || n > 4)
        return;
    unsigned char b[4];
    // For value 0x1234 and n = 3 the shifts are 16, 8 and 0, giving 00 12 34.
    for (int i = 0; i < n; ++i)
        b[i] = uint8_t(value >> (8 * (n - 1 - i)));
    Set(b, n);
}

void GSmallByteString::SetUIntMinimal(unsigned value)
{
    // The highest non-zero byte sets the width: 0x1FF takes 2 bytes, and 0 still takes 1.
    int n = (value & 0xFF000000u) ? 4 : (value & 0xFF0000u) ? 3 : (value & 0xFF00u) ? 2 : 1;
    SetUInt(value, n);
}

void GSmallByteString::SetFromUnicode(const GBuffer& units)
{
    int n = units.GetUnitCount();
    // 127 units make 254 bytes, the most whole units that fit.
    if (n > 127)
        n = 127;
    unsigned char b[254];
    for (int i = 0; i < n; ++i) {
        uint16_t u = units.GetUnit(i);
        b[2 * i] = uint8_t(u >> 8);
        b[2 * i + 1] = uint8_t(u);
    }
    Set(b, 2 * n);
}

unsigned GSmallByteString::ToUInt() const
{
    if (length_ < 1 || length_ > 4)
        return 0;
    unsigned v = 0;
    for (int i = 0; i < length_; ++i)
        v = (v << 8) | GetData()[i];
    return v;
}

void GSmallByteString::CopyTo(GBuffer& out) const { out.Set(GetData(), length_); }

void GSmallByteString::CopyToUnicode(GBuffer& out) const
{
    out.SetLength(0);
    // An odd last byte is dropped.
    for (int i = 0; i + 1 < length_; i += 2)
        out.AppendUnit(uint16_t((GetData()[i] << 8) | GetData()[i + 1]));
}

void GSmallByteString::AddValue(unsigned addend)
{
    if (addend == 0 || length_ < 1 || length_ > 4)
        return;
    // The width stays, so a carry out of the top is lost: the single byte FF plus 1 becomes 00.
    SetUInt(ToUInt() + addend, length_);
}

bool GSmallByteString::operator==(const GSmallByteString& o) const
{
    return length_ == o.length_ && (length_ == 0 || std::memcmp(GetData(), o.GetData(), length_) == 0);
}

bool GSmallByteString::operator<(const GSmallByteString& o) const
{
    if (o.length_ == 0)
        return false;
    // Length decides before content: the one byte FF sorts ahead of the two bytes 00 01.
    if (length_ != o.length_)
        return length_ < o.length_;
    return std::memcmp(GetData(), o.GetData(), length_) < 0;
}

bool GSmallByteString::operator<=(const GSmallByteString& o) const
{
    if (length_ == 0)
        return true;
    if (length_ != o.length_)
        return length_ < o.length_;
    return std::memcmp(GetData(), o.GetData(), length_) <= 0;
}

uint16_t GSwapBytes16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t GSwapBytes32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint32_t GHashKey(const GSmallByteString& k)
{
    uint32_t h = uint32_t(k.GetLength());
    // Each step rotates h left by four bits and mixes in a byte: the single byte 0x41 starts from
    // length 1 and gives 0x10 ^ 0x41 = 0x51.
    for (int i = 0; i < k.GetLength(); ++i)
        h = (h >> 28) ^ (h << 4) ^ k.GetData()[i];
    return h;
}
