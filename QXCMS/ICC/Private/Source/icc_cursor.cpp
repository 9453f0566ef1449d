// The bounded reader of ICC profile bytes and the located messages of the ICC library.
#include "icc_cursor.h"

#include "icc_limits.h"
#include "icc_number.h"

#include "platform/os/os.h"

#include <reuse/reuse_error.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Hands out profile bytes through cursors that check each read against the bytes left before they
// move, and reports problems together with the place in the profile. A failed read leaves the
// position as it was, so the caller can still name it. Read scopes form a chain per thread through
// this pointer, and icc_errorf adds the place held by the innermost one to its message.
thread_local const IccReadScope *g_scope = nullptr;
} // namespace

std::string icc_where_text(const IccWhere &where)
{
    std::string s = " (file ";
    s += where.file && *where.file ? where.file : "in memory";
    if (where.tag == 0) {
        s += ", header";
    } else {
        s += ", tag '";
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = char(where.tag >> shift);
            // A damaged signature can hold any byte, so unprintable ones appear as '?'.
            s += c >= 0x20 && c < 0x7f ? c : '?';
        }
        s += "'";
    }
    s += ", offset " + std::to_string(where.offset) + ")";
    return s;
}

IccReadScope::IccReadScope(const IccWhere &where) : where_(where), outer_(g_scope) { g_scope = this; }

IccReadScope::~IccReadScope() { g_scope = outer_; }

int icc_errorf(const char *source, int line, const char *format, ...)
{
    va_list ap, again;
    va_start(ap, format);
    // The measuring pass uses up ap, so the second pass needs its own copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    if (g_scope)
        text += icc_where_text(g_scope->where_);
    // The finished text goes in as an argument, since a '%' in a file name must not act as a
    // format.
    return reuse_errorf(source, line, "%s", text.c_str());
}

bool icc_read_profile_file(const char *path, std::vector<uint8_t> &out)
{
    out.clear();
    std::string bytes;
    if (!path || !qxos::ReadWholeFile(path, bytes, icc_limits::kMaxProfileBytes))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool IccCursor::U8(uint8_t &v)
{
    if (!Has(1))
        return false;
    v = data_[pos_++];
    return true;
}

bool IccCursor::U16(uint16_t &v)
{
    if (!Has(2))
        return false;
    v = icc_get16(data_ + pos_);
    pos_ += 2;
    return true;
}

bool IccCursor::U32(uint32_t &v)
{
    if (!Has(4))
        return false;
    v = icc_get32(data_ + pos_);
    pos_ += 4;
    return true;
}

bool IccCursor::Bytes(uint64_t n, const uint8_t *&p)
{
    if (!Has(n))
        return false;
    p = data_ + pos_;
    pos_ += n;
    return true;
}

bool IccCursor::Text(uint64_t n, std::string &text)
{
    const uint8_t *p = nullptr;
    if (!Bytes(n, p))
        return false;
    const char *c = reinterpret_cast<const char *>(p);
    // The position has already moved past all n bytes, however short the text is.
    text.assign(c, strnlen(c, size_t(n)));
    return true;
}

bool IccCursor::Frame(uint64_t offset, uint64_t n, IccCursor &frame) const
{
    // Subtracting avoids wrap-around: with size 100 and offset 90, a huge n could make offset + n
    // small, but it still exceeds 10.
    if (offset > size_ || n > size_ - offset)
        return false;
    frame = IccCursor(data_ + offset, n, where_, base_ + offset);
    return true;
}
