/*
 * Keeps a run of bytes that is either owned storage from the shared allocator or a borrowed
 * pointer into someone else's memory, and offers editing, searching, comparing and number
 * conversion on it. One word, cap_, holds both the capacity and the owned flag, and GiveBack reads
 * it to decide whether there is anything to free. Growing operations fill new storage first, call
 * GiveBack next and install the new pointer last, so a source inside the old storage stays
 * readable. Owned storage leaves two bytes of room past the length, but the zeros are written
 * there late, when GetCString or Detach is called. Number setters build their text in a local
 * buffer and pass it to Copy.
 */
#include "foundation/GBuffer.h"

#include "foundation/GException.h"
#include "foundation/GSmallByteString.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Two zeros, so that the result of GetCString on a buffer without data ends properly whether it is
// read as bytes or as 16-bit units.
const unsigned char kEmptyText[2] = {0, 0};
inline GFastAllocator* Alloc() { return GFastAllocator::GetInstance(); }

// A buffer holds at most 2^31 - 1 bytes including its two terminator bytes (the
// capacity word has 31 bits). A larger request fails as out of memory instead of
// overflowing the 32-bit sizes.
constexpr int64_t kMaxCapacity = INT32_MAX;
// Takes the size as 64 bits so that callers can add lengths without wrapping before the check.
// Throws before anything is allocated or changed.
inline int32_t CheckedNeed(int64_t needed)
{
    if (needed > kMaxCapacity)
        throw GMemoryException();
    return int32_t(needed);
}
// The growth rule: a third more than needed, at least 8, within the limit.
inline int32_t GrownCapacity(int64_t needed)
{
    CheckedNeed(needed);
    // For 17 needed bytes this gives 17 + 5 = 22; for 3 it gives the minimum of 8. Near the limit
    // the extra third is cut off instead of failing.
    return int32_t(std::clamp<int64_t>(needed + needed / 3, 8, kMaxCapacity));
}
// The room to reserve for one more byte or unit: the wanted room (at least 8),
// cut to the limit; throws when even the needed room does not fit.
inline int32_t GrownRoom(int64_t needed, int64_t wanted)
{
    // The 2 is for the terminator bytes, which Reserve adds on top of the room returned here.
    CheckedNeed(needed + 2);
    return int32_t(std::clamp<int64_t>(wanted, 8, kMaxCapacity - 2));
}
}  // namespace

GBuffer::GBuffer(const char* text) : GBuffer()
{
    // The copy limit is one more than the length, so the source's terminating zero is copied along
    // with the text.
    if (text)
        Copy(text, int32_t(std::strlen(text)), int32_t(std::strlen(text)) + 1);
}

GBuffer::GBuffer(const void* bytes, int32_t n) : GBuffer()
{
    if (bytes)
        Copy(bytes, n, n);
}

GBuffer::GBuffer(const GBuffer& o) : GBuffer()
{
    if (!o.data_ || o.length_ == 0)
        return;
    // Owned bytes are duplicated, while a borrowed pointer is shared. A copy of a borrowing buffer
    // therefore depends on the same outside memory staying alive.
    if (o.IsOwned())
        Copy(o.data_, o.length_, o.GetCapacityWord());
    else
        Borrow(o.data_, o.length_, o.GetCapacityWord());
}

GBuffer::~GBuffer() { GiveBack(); }

// Frees owned storage and leaves a borrowed pointer alone. length_ is deliberately not touched:
// Reserve, Append and Replace still use it after this call, and a caller that wants an empty
// buffer must set it itself.
void GBuffer::GiveBack()
{
    if (IsOwned() && data_)
        Alloc()->Free(data_, GetCapacityWord());
    if (IsOwned()) {
        data_ = nullptr;
        cap_ = 0;
    }
}

// Makes the buffer hold n bytes. copyLimit bounds how many bytes are really read from the source,
// and it may exceed n to take the terminator along: for "abc" with n = 3 and a limit of 4, needed
// is 5 and 4 bytes are copied. Empty or null input just sets the length to 0 and keeps the storage
// for reuse.
void GBuffer::Copy(const void* bytes, int32_t n, int32_t copyLimit)
{
    if (n <= 0 || !bytes) {
        length_ = 0;
        return;
    }
    int32_t needed = CheckedNeed(int64_t(n) + 2);
    int32_t k = std::min(needed, copyLimit);
    if (k < 0)
        k = 0;
    if (!IsOwned() || GetCapacityWord() < needed) {
        // Take the new storage before giving the old back: the source may lie in it.
        auto* nd = static_cast<unsigned char*>(Alloc()->Allocate(uint64_t(needed)));
        std::memcpy(nd, bytes, size_t(k));
        if (IsOwned() && data_)
            Alloc()->Free(data_, GetCapacityWord());
        data_ = nd;
        cap_ = uint32_t(needed) | kOwnedFlag;
    } else {
        // The source may overlap this storage, for example when a buffer is assigned a part of
        // itself, so memcpy would not do.
        std::memmove(data_, bytes, size_t(k));
    }
    length_ = n;
}

// Points at outside memory without copying it; the caller must keep that memory alive while the
// buffer refers to it. A capacity of -1 stands for n + 1, which tells GetCString that the byte
// after the text may be read to look for a terminator.
void GBuffer::Borrow(const void* data, int32_t n, int32_t capacity)
{
    if (n <= 0 || !data) {
        length_ = 0;
        return;
    }
    if (capacity == -1)
        capacity = n + 1;
    GiveBack();
    data_ = static_cast<unsigned char*>(const_cast<void*>(data));
    length_ = n;
    // Clearing the flag marks the memory as borrowed, so that GiveBack will not free it.
    cap_ = uint32_t(capacity) & ~kOwnedFlag;
}

void GBuffer::SetBorrowed(const char* text)
{
    if (!text) {
        length_ = 0;
        return;
    }
    int32_t n = int32_t(std::strlen(text));
    Borrow(text, n, n + 1);
}

GBuffer& GBuffer::operator=(const char* text)
{
    if (!text) {
        length_ = 0;
        return *this;
    }
    int32_t n = int32_t(std::strlen(text));
    Copy(text, n, n + 1);
    return *this;
}

// Follows the source's mode: owned bytes are copied and may reuse the storage here, a borrowed
// pointer is shared, and an empty source just sets the length to 0.
GBuffer& GBuffer::operator=(const GBuffer& o)
{
    if (this == &o)
        return *this;
    if (o.IsOwned())
        Copy(o.data_, o.length_, o.GetCapacityWord());
    else if (o.data_ && o.length_ > 0) {
        GiveBack();
        data_ = o.data_;
        length_ = o.length_;
        cap_ = o.cap_ & ~kOwnedFlag;
    } else
        length_ = 0;
    return *this;
}

GBuffer& GBuffer::operator=(GBuffer&& o) noexcept
{
    // Without this test a self-move would free the storage and then lose the text.
    if (this != &o) {
        GiveBack();
        data_ = o.data_;
        length_ = o.length_;
        cap_ = o.cap_;
        // The source must forget the pointer, or both destructors would free the same owned
        // storage.
        o.data_ = nullptr;
        o.length_ = 0;
        o.cap_ = 0;
    }
    return *this;
}

void GBuffer::Swap(GBuffer& o) noexcept
{
    std::swap(data_, o.data_);
    std::swap(length_, o.length_);
    std::swap(cap_, o.cap_);
}

// Bytes gained by lengthening are not initialised; the caller has to fill them. A negative n gives
// length 0.
void GBuffer::SetLength(int32_t n)
{
    Reserve(n);
    length_ = n < 0 ? 0 : n;
}

// Makes room for n bytes plus two terminator bytes and keeps the current content and length. It
// never shrinks, and it allocates exactly what is asked; the extra for growth is added by callers
// such as AppendByte.
void GBuffer::Reserve(int32_t n)
{
    if (n < 0 || GetCapacityWord() >= int64_t(n) + 2)
        return;
    CheckedNeed(int64_t(n) + 2);
    auto* nd = static_cast<unsigned char*>(Alloc()->Allocate(uint64_t(n) + 2));
    if (length_ > 0)
        std::memcpy(nd, data_, size_t(length_));
    GiveBack();
    data_ = nd;
    cap_ = uint32_t(n + 2) | kOwnedFlag;
}

// Reports the room usable for content, without the two terminator bytes; 0 means that no capacity
// is recorded.
int32_t GBuffer::GetCapacity() const
{
    int32_t c = GetCapacityWord();
    return c == 0 ? 0 : c - 2;
}

// Returns zero-terminated text. Although const, it may write the terminators or replace a borrowed
// pointer by an owned copy. The pointer is valid until the buffer next changes its storage.
const char* GBuffer::GetCString() const
{
    if (!data_)
        return reinterpret_cast<const char*>(kEmptyText);
    // The editing methods do not maintain the zeros, so they are written anew on each call; the
    // spare two bytes guarantee the room.
    if (IsOwned()) {
        data_[length_] = 0;
        data_[length_ + 1] = 0;
        return reinterpret_cast<const char*>(data_);
    }
    // Borrowed text that already ends in a zero within its stated capacity can be returned without
    // a copy. The capacity is tested first so that no byte outside the borrowed range is read.
    if (GetCapacityWord() > length_ && data_[length_] == 0)
        return reinterpret_cast<const char*>(data_);
    auto* self = const_cast<GBuffer*>(this);
    self->Copy(data_, length_, std::min(GetCapacityWord(), length_));
    data_[length_] = 0;
    data_[length_ + 1] = 0;
    return reinterpret_cast<const char*>(data_);
}

// Gives writable, terminated storage, copying borrowed text first so that the caller does not
// write into someone else's memory. The buffer keeps ownership: the caller must not free the
// pointer. Null comes back when there is no data.
unsigned char* GBuffer::Detach()
{
    if (!data_)
        return nullptr;
    if (!IsOwned())
        Copy(data_, length_, std::min(GetCapacityWord(), length_));
    data_[length_] = 0;
    data_[length_ + 1] = 0;
    return data_;
}

void GBuffer::Append(const void* bytes, int32_t n)
{
    if (!bytes || n <= 0)
        return;
    // With length 10 and 5 more bytes, needed is 17 and the new storage gets 22.
    int32_t needed = CheckedNeed(int64_t(length_) + n + 2);
    if (!IsOwned() || GetCapacityWord() < needed) {
        int32_t cap = GrownCapacity(needed);
        auto* nd = static_cast<unsigned char*>(Alloc()->Allocate(uint64_t(cap)));
        if (length_ > 0)
            std::memcpy(nd, data_, size_t(length_));
        std::memcpy(nd + length_, bytes, size_t(n));  // before the old storage goes: bytes may lie in it
        GiveBack();
        data_ = nd;
        cap_ = uint32_t(cap) | kOwnedFlag;
    } else {
        std::memmove(data_ + length_, bytes, size_t(n));
    }
    length_ += n;
}

void GBuffer::Append(const GSmallByteString& s) { Append(s.GetData(), s.GetLength()); }

// The test asks for three bytes past the length: the new one and two for the terminators. Starting
// empty, the first byte reserves 8 and allocates 10; the ninth finds 10 < 11, reserves 8 + 3 + 1 =
// 12 and allocates 14.
void GBuffer::AppendByte(unsigned char b)
{
    // Room for a third more (at least 8 bytes), so that appending byte by byte
    // takes new storage only now and then.
    if (GetCapacityWord() < int64_t(length_) + 3 || !data_)
        Reserve(GrownRoom(int64_t(length_) + 1, int64_t(length_) + (int64_t(length_) + 1) / 3 + 1));
    data_[length_++] = b;
}

void GBuffer::AppendUnit(uint16_t u)
{
    if (GetCapacityWord() < int64_t(length_) + 4 || !data_)
        Reserve(GrownRoom(int64_t(length_) + 2, int64_t(length_) + (int64_t(length_) + 2) / 3 + 2));
    // Copied as bytes because the length may be odd, which leaves the target unaligned for a
    // 16-bit store. The unit is stored in the machine's byte order.
    std::memcpy(data_ + length_, &u, 2);
    length_ += 2;
}

// Replaces count bytes at pos with n new ones; n = 0 deletes and count = 0 inserts. Positions are
// clamped into the text, and a negative or too large count reaches to the end. For "hello" with
// pos 1, count 2 and "XYZ", needed is 5 - 2 + 3 + 2 = 8 and the result is the 6 bytes "hXYZlo".
void GBuffer::Replace(int32_t pos, int32_t count, const void* bytes, int32_t n)
{
    if (pos < 0)
        pos = 0;
    if (pos > length_)
        pos = length_;
    if (count < 0 || count > length_ - pos)
        count = length_ - pos;
    if (!bytes)
        n = 0;
    if (n < 0)
        n = 0;
    int32_t needed = CheckedNeed(int64_t(length_) - count + n + 2);
    int32_t L = needed - 2;
    if (!IsOwned() || GetCapacityWord() < needed) {
        int32_t cap = GrownCapacity(needed);
        auto* nd = static_cast<unsigned char*>(Alloc()->Allocate(uint64_t(cap)));
        // Head, new bytes and tail are all read before the old storage is given back, since bytes
        // may point into it.
        if (pos > 0)
            std::memcpy(nd, data_, size_t(pos));
        if (n > 0)
            std::memcpy(nd + pos, bytes, size_t(n));
        if (length_ - pos - count > 0)
            std::memcpy(nd + pos + n, data_ + pos + count, size_t(length_ - pos - count));
        GiveBack();
        data_ = nd;
        cap_ = uint32_t(cap) | kOwnedFlag;
    } else {
        // The new bytes may lie inside this buffer: keep a copy while the tail moves.
        GBuffer tmp;
        const void* src = bytes;
        if (n > 0 && static_cast<const unsigned char*>(bytes) >= data_ &&
            static_cast<const unsigned char*>(bytes) < data_ + GetCapacityWord()) {
            tmp.Set(bytes, n);
            src = tmp.GetData();
        }
        // The tail moves before the new bytes are written, because a longer replacement would
        // otherwise overwrite its start.
        if (length_ - pos - count > 0)
            std::memmove(data_ + pos + n, data_ + pos + count, size_t(length_ - pos - count));
        if (n > 0)
            std::memcpy(data_ + pos, src, size_t(n));
    }
    length_ = L;
}

// Returns whether anything was replaced. An empty pattern is refused up front: Find reports it at
// 0 each time, so the loop would not end.
bool GBuffer::ReplaceAll(int32_t start, const GBuffer& pattern, const GBuffer& replacement)
{
    if (pattern.length_ == 0)
        return false;
    // Private copies, because either argument may be this very buffer or may borrow from its
    // storage, which Replace changes.
    GBuffer pat(pattern.data_, pattern.length_), rep(replacement.data_, replacement.length_);
    bool result = false;
    for (;;) {
        int32_t p = Find(pat, start, false);
        if (p < 0)
            return result;
        Replace(p, pat.length_, rep);
        result = true;
        // Continues behind the inserted text, so a replacement that contains the pattern is not
        // searched again. Replacing "a" by "aa" in "aab" moves start from 0 to 2 to 4 and ends
        // with "aaaab".
        start = p + rep.length_;
    }
}

bool GBuffer::ReplaceByte(int32_t start, unsigned char from, unsigned char to)
{
    bool changed = false;
    for (int32_t i = std::max(start, 0); i < length_; ++i)
        if (data_[i] == from) {
            // Borrowed memory is copied at the first match, before the write; without a match the
            // buffer goes on borrowing. Later matches find it owned already.
            if (!IsOwned())
                Copy(data_, length_, std::min(GetCapacityWord(), length_));
            data_[i] = to;
            changed = true;
        }
    return changed;
}

GBuffer GBuffer::Mid(int32_t pos, int32_t count) const
{
    GBuffer r;
    Mid(r, pos, count);
    return r;
}

// A position outside the text gives an empty target, and a negative or too large count means the
// rest of the text.
void GBuffer::Mid(GBuffer& target, int32_t pos, int32_t count) const
{
    if (pos < 0 || pos >= length_) {
        target.length_ = 0;
        return;
    }
    if (count < 0 || count > length_ - pos)
        count = length_ - pos;
    // When the target is this buffer, the part goes through a temporary, so the source is not
    // overwritten while it is being read.
    if (&target == this) {
        GBuffer tmp(data_ + pos, count);
        target = std::move(tmp);
        return;
    }
    target.Set(data_ + pos, count);
}

int32_t GBuffer::FindByte(unsigned char b, int32_t start) const
{
    for (int32_t i = std::max(start, 0); i < length_; ++i)
        if (data_[i] == b)
            return i;
    return -1;
}

int32_t GBuffer::FindAnyByte(const void* set, int32_t setSize, int32_t start) const
{
    auto* s = static_cast<const unsigned char*>(set);
    for (int32_t i = std::max(start, 0); i < length_; ++i)
        for (int32_t k = 0; k < setSize; ++k)
            if (data_[i] == s[k])
                return i;
    return -1;
}

// Finds the first byte that is not in the set. With an empty set, that is simply the first byte at
// or after start.
int32_t GBuffer::FindOtherByte(const void* set, int32_t setSize, int32_t start) const
{
    auto* s = static_cast<const unsigned char*>(set);
    for (int32_t i = std::max(start, 0); i < length_; ++i) {
        bool in = false;
        for (int32_t k = 0; k < setSize && !in; ++k)
            in = data_[i] == s[k];
        if (!in)
            return i;
    }
    return -1;
}

// Searches forward and remembers the latest match. limit is the last index that may match,
// inclusive, so a negative limit finds nothing.
int32_t GBuffer::FindLastByte(unsigned char b, int32_t limit) const
{
    int32_t last = -1;
    for (int32_t i = 0; i < length_ && i <= limit; ++i)
        if (data_[i] == b)
            last = i;
    return last;
}

// In the unit searches, start, limit and the result count 16-bit units, not bytes; the byte offset
// is twice the index.
int32_t GBuffer::FindUnit(uint16_t u, int32_t start) const
{
    for (int32_t i = std::max(start, 0); i < GetUnitCount(); ++i)
        if (GetUnit(i) == u)
            return i;
    return -1;
}

int32_t GBuffer::FindAnyUnit(const uint16_t* set, int32_t setSize, int32_t start) const
{
    for (int32_t i = std::max(start, 0); i < GetUnitCount(); ++i)
        for (int32_t k = 0; k < setSize; ++k)
            if (GetUnit(i) == set[k])
                return i;
    return -1;
}

int32_t GBuffer::FindOtherUnit(const uint16_t* set, int32_t setSize, int32_t start) const
{
    for (int32_t i = std::max(start, 0); i < GetUnitCount(); ++i) {
        bool in = false;
        for (int32_t k = 0; k < setSize && !in; ++k)
            in = GetUnit(i) == set[k];
        if (!in)
            return i;
    }
    return -1;
}

int32_t GBuffer::FindLastUnit(uint16_t u, int32_t limit) const
{
    int32_t last = -1;
    for (int32_t i = 0; i < GetUnitCount() && i <= limit; ++i)
        if (GetUnit(i) == u)
            last = i;
    return last;
}

// An empty pattern is found at 0 whatever start is, even in an empty buffer. In unit mode, start
// and the result are unit indexes, and a match must begin on an even byte offset: the bytes 41 42
// inside 00 41 42 00 are found at 1 in byte mode but not at all in unit mode.
int32_t GBuffer::Find(const GBuffer& pattern, int32_t start, bool inUnits) const
{
    if (pattern.length_ == 0)
        return 0;
    if (length_ == 0)
        return -1;
    if (start < 0)
        start = 0;
    if (!inUnits) {
        for (int32_t p = start; p <= length_ - pattern.length_; ++p)
            if (std::memcmp(data_ + p, pattern.data_, size_t(pattern.length_)) == 0)
                return p;
        return -1;
    }
    int32_t units = pattern.length_ / 2;
    if (units == 0)
        return 0;
    // Whole units only: an odd trailing byte of either buffer takes no part.
    for (int32_t p = start; p <= length_ / 2 - units; ++p)
        if (std::memcmp(data_ + 2 * p, pattern.data_, size_t(units) * 2) == 0)
            return p;
    return -1;
}

bool GBuffer::operator==(const GBuffer& o) const
{
    // The length test keeps memcmp away from the null pointers that empty buffers may hold.
    return length_ == o.length_ && (length_ == 0 || std::memcmp(data_, o.data_, size_t(length_)) == 0);
}

// Orders by unsigned byte value. When one text is the beginning of the other, the shorter comes
// first, so "ab" sorts before "abc". The result is exactly -1, 0 or 1.
int GBuffer::Compare(const GBuffer& a, const GBuffer& b)
{
    int32_t n = std::min(a.length_, b.length_);
    int c = n > 0 ? std::memcmp(a.data_, b.data_, size_t(n)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.length_ < b.length_ ? -1 : (a.length_ > b.length_ ? 1 : 0);
}

// Starts from the length and, for each byte, rotates the value left by 4 bits and mixes the byte
// in with XOR. The single byte 0x61 gives 0x10 ^ 0x61 = 0x71. Ownership and capacity take no part,
// so equal buffers hash alike.
uint32_t GBuffer::Hash() const
{
    uint32_t h = uint32_t(length_);
    for (int32_t i = 0; i < length_; ++i)
        h = (h >> 28) ^ (h << 4) ^ data_[i];
    return h;
}

GBuffer operator+(const GBuffer& a, const GBuffer& b)
{
    // r may share memory borrowed by a; Append moves it to owned storage before adding bytes, so
    // that memory is not written.
    GBuffer r(a);
    r.Append(b);
    return r;
}

// --- numbers ----------------------------------------------------------------

namespace {
void StoreText(GBuffer& b, const char* text)
{
    int32_t n = int32_t(std::strlen(text));
    b.Copy(text, n, n + 1);
}

// Turns infinities into the largest finite double of the same sign, so RealText does its
// arithmetic on finite values. NaN passes through for RealText to name.
double Clamp(double v)
{
    const double kMax = 1.7976931348623157e308;
    if (std::isnan(v))
        return v;
    return v > kMax ? kMax : (v < -kMax ? -kMax : v);
}

// Digits of a non-negative whole double, exactly.
std::string WholeDigits(double w)
{
    // The largest double has 309 digits before the point, so 400 bytes suffice.
    char tmp[400];
    std::snprintf(tmp, sizeof tmp, "%.0f", w);
    return tmp;
}

// The real generator: fixed or scientific notation with precision p.
std::string RealText(double value, int p, bool scientific)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    bool negative = std::signbit(value) && value != 0;
    double a = std::fabs(value);
    long dim = 0;
    // Scales a towards one digit before the point and records the power in dim. 250000 has a log10
    // of about 5.4, so it becomes 2.5 with dim 5. 0.00025 has about -3.6, which is rounded away
    // from zero, so it is multiplied by 10^4 and dim is -4.
    if (scientific && a != 0) {
        double d = std::log10(a);
        if (d > 0) {
            dim = long(std::trunc(d));
            a = a / std::pow(10.0, double(dim));
        } else if (a < 1) {
            long e = long(std::trunc(-d));
            if (-d != std::trunc(-d))
                e += 1;
            a = a * std::pow(10.0, double(e));
            dim = -e;
        }
    }
    double ip = std::floor(a);
    double scale = std::pow(10.0, double(p));
    double F = std::floor((a - ip) * scale + 0.5);
    // Rounding the fraction can reach a full unit, which must carry: 0.9999999 with p = 6 gives F
    // = 1000000, so F becomes 0 and the whole part 1.
    if (F >= scale) {
        F -= scale;
        ip += 1;
    }
    // The fraction as p digits with leading zeros, trailing zeros dropped.
    std::string fd;
    if (F != 0) {
        fd = WholeDigits(F);
        if (int(fd.size()) < p)
            fd.insert(0, size_t(p - int(fd.size())), '0');
        while (!fd.empty() && fd.back() == '0')
            fd.pop_back();
    }
    std::string out;
    // A negative value that rounds to zero prints without a sign.
    if (negative && !(ip == 0 && F == 0))
        out += '-';
    out += WholeDigits(ip);
    out += '.';
    out += fd.empty() ? std::string("0") : fd;
    if (scientific) {
        out += 'e';
        long m = dim < 0 ? -dim : dim;
        if (dim < 0)
            out += '-';
        // The exponent has at least two digits and no plus sign: 250000 gives "2.5e05".
        if (m < 10)
            out += '0';
        out += std::to_string(m);
    }
    return out;
}

// Turns "2.50" into "2.5" and "3.0" into "3". Text without a point is left alone, or "100" would
// become "1"; so is text with an exponent, whose final zeros count.
void TrimFraction(std::string& s)
{
    if (s.find('.') == std::string::npos || s.find('e') != std::string::npos)
        return;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
}
}  // namespace

void GBuffer::SetInt(int32_t value)
{
    char tmp[128];
    std::snprintf(tmp, sizeof tmp, "%d", value);
    StoreText(*this, tmp);
}

void GBuffer::SetUInt(uint32_t value)
{
    char tmp[128];
    std::snprintf(tmp, sizeof tmp, "%u", value);
    StoreText(*this, tmp);
}

void GBuffer::SetInt(int32_t value, int32_t digits)
{
    char tmp[1024];
    if (digits > 1000)
        digits = 1000;  // the text must stay below 1024 bytes
    // The precision is a minimum number of digits, filled with leading zeros: 7 with 3 digits
    // gives "007". A negative precision counts as not given.
    std::snprintf(tmp, sizeof tmp, "%.*d", digits, value);
    StoreText(*this, tmp);
}

void GBuffer::SetInt64(int64_t value)
{
    char tmp[128];
    std::snprintf(tmp, sizeof tmp, "%" PRId64, value);
    StoreText(*this, tmp);
}

void GBuffer::SetReal(double value)
{
    std::string s = RealText(Clamp(value), 6, false);
    TrimFraction(s);
    StoreText(*this, s.c_str());
}

void GBuffer::SetReal(double value, int32_t digits)
{
    // A digit count outside 0 to 16 is treated as 16.
    int p = (digits >= 0 && digits <= 16) ? digits : 16;
    std::string s = RealText(Clamp(value), p, false);
    TrimFraction(s);
    StoreText(*this, s.c_str());
}

void GBuffer::SetRealGeneral(double value)
{
    double v = Clamp(value);
    double a = std::fabs(v);
    // Magnitudes from 100000 up and below 0.001 use an exponent; zero is excluded because it has
    // no logarithm, and it prints as "0".
    bool sci = !std::isnan(v) && v != 0 && (a >= 100000 || a < 0.001);
    std::string s = RealText(v, 15, sci);
    TrimFraction(s);
    StoreText(*this, s.c_str());
}

void GBuffer::SetReal(double value, const GBuffer& format)
{
    // The format is the caller's (a fixed text of the program, never outside input):
    // only one double conversion is accepted, anything else prints with "%f".
    std::string fmt(format.GetCString(), size_t(format.GetLength()));
    int conversions = 0;
    bool ok = true;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%')
            continue;
        // "%%" prints a percent sign and takes no argument, so it does not count as a conversion.
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t k = i + 1;
        // Skips flags, width, precision and the letter l. A star is not in the list, so "%*f",
        // which would need a further argument, is rejected.
        while (k < fmt.size() && std::strchr("-+ #0123456789.l", fmt[k]))
            ++k;
        if (k >= fmt.size() || !std::strchr("fFeEgGaA", fmt[k]))
            ok = false;
        ++conversions;
        i = k;
    }
    if (!ok || conversions != 1)
        fmt = "%f";
    char tmp[1024];
    std::snprintf(tmp, sizeof tmp, fmt.c_str(), Clamp(value));
    std::string s = tmp;
    // Also drops zeros that the format asked for: "%.2f" with 2.5 stores "2.5".
    TrimFraction(s);
    StoreText(*this, s.c_str());
}

// atol of a 32-bit long: a value beyond the range gives the nearest end of it
// rather than its low 32 bits.
int32_t GBuffer::ToInt() const
{
    // strtoll needs a terminated text, which GetCString provides even for borrowed bytes. Text
    // without a leading number gives 0.
    long long v = std::strtoll(GetCString(), nullptr, 10);
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Skips leading blanks, takes one optional sign and reads digits up to the first other byte.
// Unlike ToInt it does not stop at the range: a number that is too long wraps modulo 2^64.
int64_t GBuffer::ToInt64() const
{
    const char* s = GetCString();
    const char* e = s + length_;
    while (s < e && (*s == 8 || *s == 9 || *s == 10 || *s == 11 || *s == 13 || *s == 32))
        ++s;
    bool neg = false;
    if (s < e && (*s == '-' || *s == '+')) {
        neg = *s == '-';
        ++s;
    }
    uint64_t v = 0;
    while (s < e && *s >= '0' && *s <= '9')
        v = v * 10 + uint64_t(*s++ - '0');
    // Negating in unsigned arithmetic also covers the smallest value, whose magnitude 2^63 has no
    // positive int64_t.
    if (neg)
        v = ~v + 1;
    return int64_t(v);
}

// Reads the raw bytes within the length, so no terminator is needed and borrowed text is not
// copied. The accepted part is collected in a string, and strtod sees just that: leading blanks
// give 0 and "0x1A" reads as 0.
double GBuffer::ToReal() const
{
    const char* s = reinterpret_cast<const char*>(data_);
    int32_t n = length_, i = 0;
    if (!s || n == 0)
        return 0.0;
    std::string text;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        text += s[i++];
    auto ieq = [&](int32_t at, const char* w) {
        int32_t k = int32_t(std::strlen(w));
        if (at + k > n)
            return false;
        for (int32_t j = 0; j < k; ++j)
            if (std::tolower(static_cast<unsigned char>(s[at + j])) != w[j])
                return false;
        return true;
    };
    // Compares just the first three letters in either case, so "Infinity" is accepted as well.
    if (ieq(i, "nan"))
        return text == "-" ? -NAN : NAN;
    if (ieq(i, "inf"))
        return text == "-" ? -INFINITY : INFINITY;
    int32_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) {
        text += s[i++];
        ++digits;
    }
    if (i < n && s[i] == '.') {
        int32_t k = i + 1;
        std::string frac;
        while (k < n && std::isdigit(static_cast<unsigned char>(s[k])))
            frac += s[k++];
        // A point needs a digit on at least one side: ".5" and "5." are numbers, "." alone is not.
        if (digits > 0 || !frac.empty()) {
            text += '.';
            text += frac;
            digits += int32_t(frac.size());
            i = k;
        }
    }
    if (digits == 0)
        return 0.0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        int32_t k = i + 1;
        std::string ex = "e";
        if (k < n && (s[k] == '+' || s[k] == '-'))
            ex += s[k++];
        int32_t ed = 0;
        while (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
            ex += s[k++];
            ++ed;
        }
        // The exponent counts only if digits follow it, so "2e" reads as 2 while "1.5e+3x" reads
        // as 1500.
        if (ed > 0)
            text += ex;
    }
    return std::strtod(text.c_str(), nullptr);
}

// --- arrays -----------------------------------------------------------------

void GPointerArray::DeleteAll()
{
    // The array is treated as the owner of GBuffer objects made with new. Going from the end, each
    // one is deleted and its entry removed at once, so no entry behind it has to move and no
    // deleted pointer remains.
    while (GetCount() > 0) {
        delete static_cast<GBuffer*>((*this)[GetCount() - 1]);
        RemoveAt(GetCount() - 1);
    }
}
