// The one bounded reader of ICC profile bytes, and the place a message about them points to.
// A profile is read whole (from memory, or from a file up to the profile limit) and every
// read goes through a cursor over those bytes: a frame (the header, the tag table, one tag)
// is checked once against the bytes present, and reads inside it cannot pass its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where a message about profile data points: the file (null for a memory image), the tag
// (0 for the header and the tag table) and the byte offset in the profile.
struct IccWhere {
    const char *file = nullptr;
    uint32_t tag = 0;
    uint64_t offset = 0;
};

// " (file F, tag 'xxxx', offset N)": the place as it follows a message.
std::string icc_where_text(const IccWhere &where);

// While a read scope is active on this thread, messages of the ICC library name its place.
// Scopes nest: the innermost one is named.
class IccReadScope {
public:
    explicit IccReadScope(const IccWhere &where);
    ~IccReadScope();
    IccReadScope(const IccReadScope &) = delete;
    IccReadScope &operator=(const IccReadScope &) = delete;

private:
    IccWhere where_;
    const IccReadScope *outer_;
    friend int icc_errorf(const char *source, int line, const char *format, ...);
};

// Reports a message of the ICC library through the central reporter: the fixed text, then
// the place of the active read scope, if any. The one place to stop at when a profile is
// refused.
int icc_errorf(const char *source, int line, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Reads a whole profile file of at most icc_limits::kMaxProfileBytes bytes. False when it
// cannot be read, with errno EFBIG when it is larger than the limit.
bool icc_read_profile_file(const char *path, std::vector<uint8_t> &out);

class IccCursor {
public:
    IccCursor() = default;
    // base: the offset of data[0] in the profile, for the places messages name.
    IccCursor(const uint8_t *data, uint64_t size, IccWhere where, uint64_t base = 0)
        : data_(data), size_(data ? size : 0), base_(base), where_(where)
    {
    }

    const uint8_t *Data() const { return data_; }
    uint64_t Size() const { return size_; }
    uint64_t Pos() const { return pos_; }
    uint64_t Left() const { return size_ - pos_; }
    bool Has(uint64_t n) const { return n <= Left(); }
    bool Seek(uint64_t pos)
    {
        if (pos > size_)
            return false;
        pos_ = pos;
        return true;
    }
    bool Skip(uint64_t n)
    {
        if (!Has(n))
            return false;
        pos_ += n;
        return true;
    }
    bool U8(uint8_t &v);
    bool U16(uint16_t &v);
    bool U32(uint32_t &v);
    // n bytes at the position, which moves past them.
    bool Bytes(uint64_t n, const uint8_t *&p);
    // A fixed field of n bytes holding a text that ends at its first NUL (or at the end of
    // the field).
    bool Text(uint64_t n, std::string &text);
    // The n bytes at offset (from the start of this cursor's data) as a cursor of their own;
    // false, leaving frame unchanged, when they are not all present.
    bool Frame(uint64_t offset, uint64_t n, IccCursor &frame) const;
    // The place of the position, or of an offset from the start of the data.
    IccWhere Where() const { return At(pos_); }
    IccWhere At(uint64_t offset) const
    {
        IccWhere w = where_;
        w.offset = base_ + offset;
        return w;
    }

private:
    const uint8_t *data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
    uint64_t base_ = 0;
    IccWhere where_;
};
