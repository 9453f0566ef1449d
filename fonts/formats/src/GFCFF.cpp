// The CFF object model.
#include "fontformats/GFCFF.h"

#include "fontformats/GFLimits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
// Reads, edits and writes Compact Font Format data as a tree of objects: raw operand data,
// INDEXes, DICTs and INDEXes of DICTs, held together by a font set. GFCFFReadFontSet walks the
// header and the four leading INDEXes, then swaps the Private and FDArray offset operands for
// parsed objects. Writing first computes sizes for a given offset width, then emits zero
// placeholders and records a fixup for each. A number codec converts operands, and problems go to
// a report that puts the object's path in front of a message; reads without a report use the
// silent one here.
GFReportCFF& SilentReport()
{
    static GFReportCFF silent;
    return silent;
}
}  // namespace

int32_t GFCFFObject::Read(const unsigned char* data, int32_t length, bool copy)
{
    return Read(data, length, copy, SilentReport());
}

// ---------------------------------------------------------------------------
uint32_t GFCFFReadBigEndian(const unsigned char* b, int32_t n)
{
    // A width outside 1 to 4 reads as 0 without touching the data, which ReadItems relies on for
    // an offSize of 0. The caller vouches that n bytes are present. The bytes 01 02 with n = 2
    // give 258.
    if (n < 1 || n > 4)
        return 0;
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i)
        v = (v << 8) | b[i];
    return v;
}

// Writes exactly n bytes, high byte first, or refuses a value that does not fit: 256 fails with n
// = 1 and gives 01 00 with n = 2. Any uint32_t fits in 4 bytes, so the limit is tested only up to
// 3; wider fields get leading zeros.
bool GFCFFWriteBigEndian(unsigned char* dest, uint32_t value, int32_t n)
{
    if (n < 1)
        return false;
    if (n <= 3 && uint64_t(value) >= (uint64_t(1) << (8 * n)))
        return false;
    for (int32_t i = n - 1; i >= 0; --i) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so bytes beyond the low four
        // are set to 0 without a shift.
        dest[i] = uint8_t(n - 1 - i < 4 ? value >> (8 * (n - 1 - i)) : 0);
    }
    return true;
}

bool GFCFFAppendBigEndian(GCharBuffer& out, uint32_t value, int32_t n)
{
    // Tested before the buffer grows, so a refused value leaves out as it was.
    if (n < 1 || (n <= 3 && uint64_t(value) >= (uint64_t(1) << (8 * n))))
        return false;
    // The old length marks where the new field starts. The data pointer is fetched only after
    // SetLength, since growing may move the storage.
    int32_t at = out.GetLength();
    out.SetLength(at + n);
    return GFCFFWriteBigEndian(out.GetData() + at, value, n);
}

GHolder<GCharBuffer> GFCFFMakeEmptyIndex()
{
    // An INDEX with a count of 0 is just its two count bytes; it has neither an offSize byte nor
    // an offset array.
    static const unsigned char kEmpty[2] = {0, 0};
    return GHolder<GCharBuffer>(new GCharBuffer(kEmpty, 2));
}

// ---------------------------------------------------------------------------
GFCFFData::GFCFFData(GHolder<GCharBuffer>& holder) : GFCFFObject(kGFCFFData), buffer_(nullptr), owns_(false)
{
    // A buffer the holder did not own stays borrowed, and the destructor leaves it alone. An empty
    // holder is replaced by a fresh owned buffer, so buffer_ is not null after construction.
    owns_ = holder.Owns();
    buffer_ = holder.Release();
    if (!buffer_) {
        buffer_ = new GCharBuffer;
        owns_ = true;
    }
}

// The copy owns a GCharBuffer object of its own even when the source merely borrowed one, so the
// two destructors do not delete the same object.
GFCFFData::GFCFFData(const GFCFFData& other)
    : GFCFFObject(other.GetKind()), buffer_(new GCharBuffer(other.GetBuffer())), owns_(true)
{
}

GFCFFData::~GFCFFData()
{
    if (owns_)
        delete buffer_;
}

// Handing in the buffer already held must not delete it; in that case ownership can be gained but
// not given up. With owns true this object becomes responsible for deleting b.
void GFCFFData::Replace(GCharBuffer* b, bool owns)
{
    if (b != buffer_) {
        if (owns_)
            delete buffer_;
        buffer_ = b;
        owns_ = owns;
    } else if (owns) {
        owns_ = true;
    }
}

void GFCFFData::SetBuffer(GHolder<GCharBuffer>& holder)
{
    bool owns = holder.Owns();
    GCharBuffer* b = holder.Release();
    // An empty holder leaves the present buffer in place, so buffer_ does not become null here.
    if (b)
        Replace(b, owns);
}

// With copy false the new buffer borrows the bytes at data, so the caller has to keep them alive
// as long as this object uses them. The old buffer is dropped only once the new one is filled.
int32_t GFCFFData::Read(const unsigned char* data, int32_t length, bool copy, GFReportCFF&)
{
    auto* b = new GCharBuffer;
    if (copy)
        b->Set(data, length);
    else
        b->Borrow(data, length, length);
    Replace(b, true);
    return length;
}

// ---------------------------------------------------------------------------
GFCFFIndex::GFCFFIndex() : GFCFFData(kGFCFFIndex)
{
    static const unsigned char kEmpty[2] = {0, 0};
    buffer_->Set(kEmpty, 2);
}

GFCFFIndex::GFCFFIndex(const std::vector<GCharBuffer>& items) : GFCFFIndex() { SetItems(items); }

int32_t GFCFFIndex::GetCount() const
{
    return buffer_->GetLength() >= 2 ? int32_t(GFCFFReadBigEndian(buffer_->GetData(), 2)) : 0;
}

// A two-byte buffer is an empty INDEX without an offSize byte, hence the 0.
int32_t GFCFFIndex::GetOffSize() const { return buffer_->GetLength() >= 3 ? buffer_->GetData()[2] : 0; }

// Offsets in an INDEX count from 1, so this base is the byte just before the first data byte. With
// 3 items and an offSize of 1, the array's 4 entries end at byte 7, the base is 6, and an offset
// of 1 lands on 7.
int32_t GFCFFIndex::GetDataBase() const { return (GetCount() + 1) * GetOffSize() + 2; }

uint32_t GFCFFIndex::Offset(int32_t i) const
{
    int32_t os = GetOffSize();
    // Entry i follows the two count bytes and the offSize byte. The sum is 64-bit so that it
    // cannot overflow before it is compared with the buffer length; an entry that does not fit
    // reads as 0.
    int64_t at = 3 + int64_t(i) * os;
    if (os < 1 || os > 4 || at + os > buffer_->GetLength())
        return 0;
    return GFCFFReadBigEndian(buffer_->GetData() + at, os);
}

int32_t GFCFFIndex::GetItemStart(int32_t i) const
{
    // i may equal the count, because the array holds one entry more than there are items and the
    // last one marks the end of the data. A position exactly at the buffer's end is accepted for
    // the same reason.
    if (i < 0 || i > GetCount())
        return -1;
    int64_t s = int64_t(GetDataBase()) + Offset(i);
    return s > buffer_->GetLength() ? -1 : int32_t(s);
}

// An item runs from its own start to the start of the next one. The two are not compared with each
// other here, so callers test that end is greater than start before they use the difference as a
// length.
bool GFCFFIndex::GetItemRange(int32_t i, int32_t& start, int32_t& end) const
{
    start = end = 0;
    if (i < 0 || i >= GetCount())
        return false;
    start = GetItemStart(i);
    end = GetItemStart(i + 1);
    if (start < 0 || end < 0) {
        start = end = 0;
        return false;
    }
    return true;
}

// True with an empty out means an empty item; false means a bad index or an offset outside the
// buffer. out is cleared in both cases.
bool GFCFFIndex::GetItem(int32_t i, GCharBuffer& out) const
{
    int32_t s, e;
    out.SetLength(0);
    if (!GetItemRange(i, s, e))
        return false;
    if (e > s)
        out.Set(buffer_->GetData() + s, e - s);
    return true;
}

// Gives a view into buffer_, not a copy. It must not be used after this object is destroyed or its
// buffer is replaced, as SetItems, SetItem and Read do.
bool GFCFFIndex::GetItemView(int32_t i, GCharBuffer& out) const
{
    int32_t s, e;
    out = GCharBuffer();
    if (!GetItemRange(i, s, e))
        return false;
    if (e > s)
        out.Borrow(buffer_->GetData() + s, e - s, e - s);
    return true;
}

void GFCFFIndex::GetItems(std::vector<GCharBuffer>& out) const
{
    out.clear();
    int32_t n = GetCount();
    for (int32_t i = 0; i < n; ++i) {
        // One entry is added per item even when GetItem fails, so positions in out match positions
        // in the INDEX; SetItem depends on that.
        out.emplace_back();
        GetItem(i, out.back());
    }
}

// Builds the whole INDEX in a new buffer and installs it last. A refusal therefore leaves the old
// content, and items may be views into the old buffer, since they are read before it goes. The
// count field has 16 bits, hence the limit of 65535.
bool GFCFFIndex::SetItems(const std::vector<GCharBuffer>& items)
{
    if (items.size() > 65535)
        return false;
    auto* b = new GCharBuffer;
    if (items.empty()) {
        static const unsigned char kEmpty[2] = {0, 0};
        b->Set(kEmpty, 2);
        Replace(b, true);
        return true;
    }
    // Becomes the last and largest offset, which decides the offset width. It starts at 1 like the
    // offsets: items of 100 and 154 bytes give 255 and one-byte offsets, one byte more gives 256
    // and two-byte offsets.
    uint64_t total = 1;
    for (const GCharBuffer& it : items)
        total += uint64_t(it.GetLength());
    int32_t os = total <= 255 ? 1 : total <= 65535 ? 2 : total < 16777216 ? 3 : 4;
    if (total > 0x7FFFFFF0u) {
        delete b;
        return false;
    }
    GFCFFAppendBigEndian(*b, uint32_t(items.size()), 2);
    b->AppendByte(uint8_t(os));
    uint32_t off = 1;
    GFCFFAppendBigEndian(*b, off, os);
    // Each entry is the end of one item and the start of the next. Items of 3, 0 and 2 bytes give
    // the offsets 1, 4, 4, 6, where the equal pair is the empty item.
    for (const GCharBuffer& it : items) {
        off += uint32_t(it.GetLength());
        GFCFFAppendBigEndian(*b, off, os);
    }
    for (const GCharBuffer& it : items)
        b->Append(it);
    Replace(b, true);
    return true;
}

// A new length shifts the offsets after it, so all items are unpacked and the INDEX is rebuilt.
// For many changes, one SetItems call avoids repeating that work per item.
bool GFCFFIndex::SetItem(int32_t i, const GCharBuffer& item)
{
    std::vector<GCharBuffer> items;
    GetItems(items);
    if (i < 0 || size_t(i) >= items.size())
        return false;
    items[size_t(i)] = item;
    return SetItems(items);
}

// The list sets the new order and may repeat or leave out items: {2, 0, 2} gives three items, the
// first and last being the old item 2. Everything is collected before the rebuild, so a bad index
// leaves the INDEX unchanged.
bool GFCFFIndex::Subset(const std::vector<int32_t>& indices)
{
    if (indices.empty())
        return SetItems({});
    int32_t n = GetCount();
    if (buffer_->GetLength() < 2 || n == 0)
        return false;
    std::vector<GCharBuffer> items;
    for (int32_t i : indices) {
        if (i < 0 || i >= n)
            return false;
        items.emplace_back();
        GetItem(i, items.back());
    }
    return SetItems(items);
}

// Finds how many bytes the INDEX at data takes, or -1. The checks build on one another: offSize is
// proven before it sizes the offset array, the array is proven to lie inside the data before
// entries are read, and the last offset before it bounds the others.
int32_t GFCFFIndex::Measure(GFCFFObject* object, const unsigned char* data, int32_t length, GFReportCFF& report)
{
    if (length < 2) {
        report.AddObjectError(object, 700306);
        return -1;
    }
    uint32_t count = GFCFFReadBigEndian(data, 2);
    if (count == 0)
        return 2;
    if (length < 3)
        return -1;
    int32_t os = data[2];
    if (os > 4 || os < 1) {
        report.AddObjectError(object, GFMessageWithInt(700305, os));
        return -1;
    }
    int64_t arrayEnd = int64_t(os) * (count + 1) + 3;
    if (length < arrayEnd) {
        report.AddObjectError(object, 700306);
        return -1;
    }
    uint32_t last = GFCFFReadBigEndian(data + 3 + int64_t(os) * count, os);
    // With a count of 2, an offSize of 1 and a last offset of 4 this is 3 + 2 + 4 = 9: six bytes
    // of header and array, then three of data.
    int64_t total = int64_t(os) * (count + 1) + 2 + last;
    if (length < total) {
        report.AddObjectError(object, 700306);
        return -1;
    }
    // No entry may exceed the last one, which keeps each item start inside the measured bytes.
    // Rising order is not demanded here, which is why GetItem and GetItemView compare the ends of
    // an item themselves.
    for (uint32_t i = 0; i <= count; ++i)
        if (GFCFFReadBigEndian(data + 3 + int64_t(os) * i, os) > last) {
            report.AddObjectError(object, GFMessageWithInt(700304, int32_t(i)));
            return -1;
        }
    return int32_t(total);
}

int32_t GFCFFIndex::Read(const unsigned char* data, int32_t length, bool copy, GFReportCFF& report)
{
    // length is what remains of the input, not the size of the INDEX. Only the measured n bytes
    // are kept, and n is returned so that the caller can step to what follows.
    int32_t n = Measure(this, data, length, report);
    if (n < 0)
        return -1;
    return GFCFFData::Read(data, n, copy, report);
}

// ---------------------------------------------------------------------------
// The number codec

int32_t GFCFFIntegerSize(int32_t v)
{
    // Picks the shortest operand form, tested from small to large: 107 takes one byte, 108 two,
    // 1132 three and 40000 five. There is no four-byte form.
    if (v >= -107 && v <= 107)
        return 1;
    if (v >= -1131 && v <= 1131)
        return 2;
    if (v >= -32768 && v <= 32767)
        return 3;
    return 5;
}

// The caller chooses the form, so a small value can be given a wider field, such as 7 in five
// bytes. The two-byte form is the exception, as it cannot express -107 to 107. A refusal appends
// nothing.
bool GFCFFEncodeInteger(GCharBuffer& d, int32_t v, int32_t size)
{
    switch (size) {
    case 1:
        if (v < -107 || v > 107)
            return false;
        // 139 stands for zero, so -107 becomes 32 and 107 becomes 246, the full range of one-byte
        // operands.
        d.AppendByte(uint8_t(v + 139));
        return true;
    case 2:
        if (v >= 108 && v <= 1131) {
            // The lead byte carries the upper bits above 247: 500 gives w = 392 and the bytes 248
            // and 136, read back as 256 + 136 + 108.
            int32_t w = v - 108;
            d.AppendByte(uint8_t((w >> 8) + 247));
            d.AppendByte(uint8_t(w & 0xFF));
            return true;
        }
        if (v >= -1131 && v <= -108) {
            // Negative values store their magnitude under lead bytes from 251: -500 also gives w =
            // 392, but the bytes 252 and 136.
            int32_t w = -v - 108;
            d.AppendByte(uint8_t((w >> 8) + 251));
            d.AppendByte(uint8_t(w & 0xFF));
            return true;
        }
        return false;
    case 3:
        if (v < -32768 || v > 32767)
            return false;
        d.AppendByte(28);
        d.AppendByte(uint8_t((v >> 8) & 0xFF));
        d.AppendByte(uint8_t(v & 0xFF));
        return true;
    case 5:
        d.AppendByte(29);
        GFCFFAppendBigEndian(d, uint32_t(v), 4);
        return true;
    default:
        return false;
    }
}

// Encodes into a scratch buffer first, so place is written only when the value fits the form of
// exactly width bytes. The caller must provide that many bytes at place.
bool GFCFFEncodeIntegerFixed(int32_t value, int32_t width, unsigned char* place)
{
    GCharBuffer bytes;
    if (!place || !GFCFFEncodeInteger(bytes, value, width) || bytes.GetLength() != width)
        return false;
    std::memcpy(place, bytes.GetData(), size_t(width));
    return true;
}

bool GFCFFEncodeIntegerShortest(GCharBuffer& d, int32_t v) { return GFCFFEncodeInteger(d, v, GFCFFIntegerSize(v)); }
bool GFCFFAppendInteger(GCharBuffer& out, int32_t v) { return GFCFFEncodeIntegerShortest(out, v); }

namespace {
// The CFF real operand of a decimal text of digits, a point, a leading minus and an exponent
// ("e-5", "e+12"); false for any other character.
bool AppendRealText(GCharBuffer& out, const std::string& t)
{
    // A real is a row of half-bytes: the digits, A for the point, B for an exponent, C for a
    // negative exponent and E for the leading minus. The text -2.5 becomes E 2 A 5.
    std::vector<uint8_t> nibbles;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            nibbles.push_back(uint8_t(c - '0'));
        } else if (c == '.') {
            nibbles.push_back(0xA);
        } else if (c == '-' && i == 0) {
            nibbles.push_back(0xE);
        } else if (c == 'e' || c == 'E') {
            const bool negative = i + 1 < t.size() && t[i + 1] == '-';
            nibbles.push_back(negative ? 0xC : 0xB);
            // The sign of the exponent is already part of nibble B or C, so its character is
            // skipped.
            if (i + 1 < t.size() && (t[i + 1] == '-' || t[i + 1] == '+'))
                ++i;
        } else {
            return false;
        }
    }
    // The row has to end with F and fill whole bytes, so an odd count gets one F and an even count
    // two. In hexadecimal, 0.5 becomes 1E 0A 5F and -2.5 becomes 1E E2 A5 FF.
    out.AppendByte(30);
    if (nibbles.size() % 2)
        nibbles.push_back(0xF);
    else {
        nibbles.push_back(0xF);
        nibbles.push_back(0xF);
    }
    for (size_t i = 0; i < nibbles.size(); i += 2)
        out.AppendByte(uint8_t((nibbles[i] << 4) | nibbles[i + 1]));
    return true;
}

double Clamped(double value)
{
    // The tests are negated because a comparison with NaN is false: NaN then turns into the
    // largest double, as positive infinity does. The text printed afterwards holds only characters
    // that AppendRealText accepts.
    double m = std::numeric_limits<double>::max();
    if (!(value <= m))
        value = m;
    if (!(value >= -m))
        value = -m;
    return value;
}
}  // namespace

// Whole numbers in the int32_t range take the integer form, others a real rounded to six decimals.
// 0.0000004 is thus written as 0; GFCFFAppendExactNumber is the one that keeps such values.
bool GFCFFAppendNumber(GCharBuffer& out, double value)
{
    // The range tests have to come first, since converting a double outside the int32_t range is
    // undefined; NaN fails them as well.
    if (value >= -2147483648.0 && value <= 2147483647.0 && value == double(int32_t(value)))
        return GFCFFAppendInteger(out, int32_t(value));
    value = Clamped(value);
    // The largest double has 309 digits before the point, so with sign, point, six decimals and
    // the terminator it still fits.
    char text[400];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string t = text;
    if (t.find('.') != std::string::npos) {
        // 0.500000 shrinks to 0.5. For 3000000000.000000 the loop stops at the point, which goes
        // next, so the zeros of the whole part stay.
        while (!t.empty() && t.back() == '0')
            t.pop_back();
        if (!t.empty() && t.back() == '.')
            t.pop_back();
    }
    return AppendRealText(out, t);
}

bool GFCFFAppendExactNumber(GCharBuffer& out, double value)
{
    if (value >= -2147483648.0 && value <= 2147483647.0 && value == double(int32_t(value)))
        return GFCFFAppendInteger(out, int32_t(value));
    value = Clamped(value);
    // The fewest significant digits that read back as the same double.
    char text[64];
    // 0.1 is done after one digit. At 17 significant digits any IEEE double reads back unchanged,
    // so the loop ends with an exact text at the latest there.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return AppendRealText(out, text);
}

// Returns the number of bytes used including the lead byte, or -1 when the data ends before the
// closing F or a nibble is out of place. result is set only on success.
int32_t GFCFFDecodeReal(const unsigned char* p, const unsigned char* end, double& result)
{
    if (p >= end || *p != 30)
        return -1;
    const unsigned char* q = p + 1;
    bool negative = false, fraction = false, first = true;
    // The number is held as an integer and a power of ten, so that 2.5 becomes mantissa 25 and
    // exponent -1.
    uint32_t mantissa = 0;
    int32_t exponent = 0;
    int expSign = 0;
    int32_t expValue = 0;
    while (q < end) {
        for (int half = 0; half < 2; ++half) {
            int nib = half == 0 ? (*q >> 4) : (*q & 0xF);
            if (nib == 0xF) {
                double v = double(mantissa) * std::pow(10.0, double(exponent + expSign * expValue));
                result = negative ? -v : v;
                // F may stand in either half of a byte. When it is the high half, the low half is
                // ignored, yet the whole byte counts as used.
                return int32_t(q - p + 1);
            }
            // A minus is valid only as the very first nibble. Elsewhere it drops through to the
            // failure below, like a second point or a second exponent mark.
            if (nib == 0xE && first) {
                negative = true;
            } else if (nib <= 9) {
                if (expSign != 0) {
                    // Further exponent digits are ignored once the value reaches 100000, so it
                    // stays below 1000000 and cannot overflow, however many digits follow.
                    if (expValue < 100000)
                        expValue = expValue * 10 + nib;
                } else if (mantissa > 429496728u) {
                    // Up to 429496728 one more digit still fits in 32 bits, 4294967289 at most.
                    // Beyond that the digit is dropped, and one before the point is made up for by
                    // raising the exponent.
                    if (!fraction)
                        ++exponent;
                } else {
                    mantissa = mantissa * 10 + uint32_t(nib);
                    if (fraction)
                        --exponent;
                }
            } else if (nib == 0xA && !fraction && expSign == 0) {
                fraction = true;
            } else if ((nib == 0xB || nib == 0xC) && expSign == 0) {
                expSign = nib == 0xB ? 1 : -1;
            } else {
                return -1;
            }
            first = false;
        }
        ++q;
    }
    return -1;
}

// Reads one operand and returns its length, which lets callers step through a list. -1 means the
// data is cut short or the byte starts no number, as with a DICT operator or 255.
int32_t GFCFFDecodeNumber(const unsigned char* p, const unsigned char* end, double& result)
{
    if (p >= end)
        return -1;
    int32_t b0 = *p;
    ptrdiff_t left = end - p;
    if (b0 == 28) {
        if (left < 3)
            return -1;
        // The conversion to int16_t restores the sign: FF FE is 65534 as an unsigned number and
        // becomes -2.
        result = double(int16_t((p[1] << 8) | p[2]));
        return 3;
    }
    if (b0 == 29) {
        if (left < 5)
            return -1;
        result = double(int32_t(GFCFFReadBigEndian(p + 1, 4)));
        return 5;
    }
    if (b0 >= 32 && b0 <= 246) {
        result = b0 - 139;
        return 1;
    }
    if (b0 >= 247 && b0 <= 250) {
        if (left < 2)
            return -1;
        result = (b0 - 247) * 256 + p[1] + 108;
        return 2;
    }
    if (b0 >= 251 && b0 <= 254) {
        if (left < 2)
            return -1;
        // The bytes 252 and 136 give -256 - 136 - 108 = -500, the reverse of the two-byte encoder.
        result = -(b0 - 251) * 256 - p[1] - 108;
        return 2;
    }
    if (b0 == 30)
        return GFCFFDecodeReal(p, end, result);
    return -1;
}

bool GFCFFOperandsAsNumber(const GCharBuffer& b, double& result)
{
    const unsigned char* p = b.GetData();
    int32_t n = GFCFFDecodeNumber(p, p + b.GetLength(), result);
    // One number has to fill the whole buffer: an operand list of two numbers gives false,
    // although result then already holds the first.
    return n > 0 && n == b.GetLength();
}

bool GFCFFOperandsAsInteger(const GCharBuffer& b, int32_t& result)
{
    double d = 0;
    if (!GFCFFOperandsAsNumber(b, d))
        return false;
    // Clamped before the conversion, which is undefined outside the range. 3.9 gives 3, -3.9 gives
    // -3 and 3000000000 gives 2147483647.
    result = int32_t(std::trunc(std::max(-2147483648.0, std::min(2147483647.0, d))));
    return true;
}

bool GFCFFOperandsAsIntegerPair(const GCharBuffer& b, int32_t& first, int32_t& second)
{
    std::vector<int32_t> list;
    // A nonzero return means that some bytes could not be decoded. The outputs are written only
    // when exactly two numbers make up the buffer.
    if (GFCFFOperandsAsIntegerArray(b, list) != 0 || list.size() != 2)
        return false;
    first = list[0];
    second = list[1];
    return true;
}

// Returns the number of bytes left undecoded, so 0 means the whole buffer was read. After a bad
// operand the list still holds the numbers in front of it.
int32_t GFCFFOperandsAsIntegerArray(const GCharBuffer& b, std::vector<int32_t>& list)
{
    list.clear();
    const unsigned char* p = b.GetData();
    const unsigned char* end = p + b.GetLength();
    while (p < end) {
        double d = 0;
        int32_t n = GFCFFDecodeNumber(p, end, d);
        if (n <= 0)
            break;
        list.push_back(int32_t(std::trunc(std::max(-2147483648.0, std::min(2147483647.0, d)))));
        p += n;
    }
    return int32_t(end - p);
}

// Measures the operand at position without computing its value. cls becomes 1 for an integer and 2
// for a real; it stays 0 when -1 is returned for a bad position, a truncated operand or a byte
// that starts none.
int32_t GFCFFOperandLength(const GCharBuffer& b, int32_t position, int32_t& cls)
{
    cls = 0;
    if (position < 0 || position >= b.GetLength())
        return -1;
    const unsigned char* p = b.GetData() + position;
    int32_t left = b.GetLength() - position;
    int32_t b0 = *p;
    if (b0 == 30) {
        // A real ends with the first byte that has F in either half.
        for (int32_t i = 1; i < left; ++i)
            if ((p[i] & 0x0F) == 0x0F || (p[i] >> 4) == 0x0F) {
                cls = 2;
                return i + 1;
            }
        return -1;
    }
    int32_t len = b0 == 28 ? 3 : b0 == 29 ? 5 : (b0 >= 32 && b0 <= 246) ? 1 : (b0 >= 247 && b0 <= 254) ? 2 : -1;
    if (len < 0 || len > left)
        return -1;
    cls = 1;
    return len;
}

int32_t GFCFFFirstOperandClass(const GCharBuffer& b)
{
    int32_t cls = 0;
    GFCFFOperandLength(b, 0, cls);
    return cls;
}

// ---------------------------------------------------------------------------
// DICT

int32_t GFCFFDict::Find(uint16_t op) const
{
    // The first match wins. Read appends entries without looking for duplicates, so a repeated
    // operator further back is not seen by Set or Remove.
    for (size_t i = 0; i < ops_.size(); ++i)
        if (ops_[i] == op)
            return int32_t(i);
    return -1;
}

// Also gives null when the value is no longer raw operand data, for instance for Private once
// GFCFFReadFontSet has put the parsed DICT in its place. The kind test is what makes the cast
// valid.
const GCharBuffer* GFCFFDict::GetOperands(uint16_t op) const
{
    GFCFFObject* v = GetValue(op);
    if (!v || v->GetKind() != kGFCFFData)
        return nullptr;
    return &static_cast<GFCFFData*>(v)->GetBuffer();
}

// ops_, values_ and kinds_ run in parallel, entry i of each describing one operator, so any change
// has to be made to all three.
void GFCFFDict::Append(uint16_t op, const GFCFFRef& value, int32_t kind)
{
    ops_.push_back(op);
    values_.push_back(value);
    kinds_.push_back(kind);
}

void GFCFFDict::Set(uint16_t op, const GFCFFRef& value, int32_t kind)
{
    int32_t i = Find(op);
    if (i < 0)
        return Append(op, value, kind);
    // An operator already present keeps its place in the order; only its value and kind change.
    values_[size_t(i)] = value;
    kinds_[size_t(i)] = kind;
}

bool GFCFFDict::Remove(uint16_t op)
{
    int32_t i = Find(op);
    if (i < 0)
        return false;
    RemoveAt(i);
    return true;
}

void GFCFFDict::RemoveAt(int32_t i)
{
    if (!InRange(i))
        return;
    ops_.erase(ops_.begin() + i);
    values_.erase(values_.begin() + i);
    kinds_.erase(kinds_.begin() + i);
}

// j is the position after the removal: in A B C, moving 0 to 2 gives B C A. The entry is copied
// out first, because RemoveAt erases the DICT's own reference to the value.
void GFCFFDict::Move(int32_t i, int32_t j)
{
    if (i == j || !InRange(i) || j < 0 || j >= GetCount())
        return;
    uint16_t op = ops_[size_t(i)];
    GFCFFRef v = values_[size_t(i)];
    int32_t k = kinds_[size_t(i)];
    RemoveAt(i);
    ops_.insert(ops_.begin() + j, op);
    values_.insert(values_.begin() + j, v);
    kinds_.insert(kinds_.begin() + j, k);
}

void GFCFFDict::Clear()
{
    ops_.clear();
    values_.clear();
    kinds_.clear();
}

// Has to predict exactly what Write emits for the same w, since INDEX offsets are computed from
// it. w is the width of one offset or size field: Private with w = 5 takes 10 bytes of operands
// and 1 of operator.
int32_t GFCFFDict::GetSize(int32_t w) const
{
    int32_t size = 0;
    for (size_t i = 0; i < ops_.size(); ++i) {
        size += ops_[i] < 256 ? 1 : 2;
        if (!values_[i])
            continue;
        switch (kinds_[i]) {
        case kInline:
            size += values_[i]->GetSize(w);
            break;
        case kOffset:
        case kLocalOffset:
            size += w;
            break;
        default:
            size += 2 * w;
            break;
        }
    }
    return size;
}

void GFCFFDict::Write(int32_t w, GCharBuffer& out, GFCFFFixups& fixups) const
{
    for (size_t i = 0; i < ops_.size(); ++i) {
        if (values_[i]) {
            int32_t k = kinds_[i];
            if (k == kInline) {
                values_[i]->Write(w, out, fixups);
            } else {
                bool pair = k == kSizeOffset || k == kLocalSizeOffset;
                bool local = k == kLocalOffset || k == kLocalSizeOffset;
                // The position is recorded before the zeros are appended, so it points at the
                // first reserved byte. The target's place in the output is not settled yet; for
                // the local kinds this DICT is recorded as well, for the others null.
                fixups.push_back(GFCFFOffsetFixup{out.GetLength(), uint8_t(pair), uint8_t(w), values_[i].Get(),
                                                  local ? const_cast<GFCFFDict*>(this) : nullptr});
                int32_t n = pair ? 2 * w : w;
                for (int32_t z = 0; z < n; ++z)
                    out.AppendByte(0);
            }
        }
        // Operators from 256 up take two bytes, the first being the escape byte 12: 3108 is 0x0C24
        // and is written as 0C 24, after its operands.
        if (ops_[i] >= 256)
            out.AppendByte(uint8_t(ops_[i] >> 8));
        out.AppendByte(uint8_t(ops_[i] & 0xFF));
    }
}

// In a DICT the operands come before their operator, so start marks the first operand and the next
// operator byte closes the entry. The operand bytes are stored undecoded as kInline data. Returns
// length, or -1 after an error.
int32_t GFCFFDict::Read(const unsigned char* data, int32_t length, bool copy, GFReportCFF& report)
{
    Clear();
    int32_t pos = 0;
    while (pos < length) {
        int32_t start = pos;
        int32_t operands = 0;
        bool haveOp = false, bad = false;
        uint16_t op = 0;
        while (pos < length) {
            int32_t b = data[pos];
            if (b <= 21 || (b >= 22 && b <= 27) || b == 31) {
                if (b == 12) {
                    // An escape byte without its second byte ends the reading. haveOp stays false,
                    // so this gives the warning below and not a failure, and the entries read
                    // before are kept. An operand cut off by the end is handled the same way.
                    if (pos + 1 >= length) {
                        pos = length;
                        break;
                    }
                    op = uint16_t(0x0C00 + data[pos + 1]);
                    pos += 2;
                } else {
                    // The bytes 22 to 27 and 31 are kept as one-byte operators, with a warning, so
                    // a DICT containing them still reads and writes them back.
                    if (b > 21)
                        report.AddObjectWarning(this, GFMessageWithInt(700354, b));
                    op = uint16_t(b);
                    pos += 1;
                }
                haveOp = true;
                break;
            }
            int32_t len = 0;
            if (b >= 32 && b <= 246)
                len = 1;
            else if (b >= 247 && b <= 254)
                len = 2;
            else if (b == 28)
                len = 3;
            else if (b == 29)
                len = 5;
            else if (b == 30) {
                len = 1;
                // The index moves on before the test, so the byte holding the closing F is
                // counted. Without such a byte the real takes up the rest of the data, and no
                // operator is found after it.
                while (pos + len < length) {
                    int32_t c = data[pos + len++];
                    if ((c & 0x0F) == 0x0F || (c >> 4) == 0x0F)
                        break;
                }
            } else {  // 255
                bad = true;
                break;
            }
            if (pos + len > length) {
                pos = length;
                break;
            }
            pos += len;
            operands += len;
        }
        // Byte 255 fails the whole DICT, since its length is unknown and the reader could not tell
        // where the next operand starts.
        if (bad) {
            report.AddObjectError(this, GFMessageWithInt(700301, start));
            return -1;
        }
        if (!haveOp) {
            report.AddObjectWarning(this, 700353);
            break;
        }
        // Limits the number of entries in the DICT, not the operands of a single operator.
        if (int32_t(ops_.size()) >= GFLimits::kMaxDictOperands * 4) {
            report.AddObjectError(this, 700303);
            return -1;
        }
        GFCFFRef value;
        // An operator without operands gets a null value, which GetSize and Write pass over.
        if (operands > 0) {
            auto* d = new GFCFFData();
            value = GFCFFRef(d);
            d->Read(data + start, operands, copy, report);
        }
        Append(op, value, kInline);
    }
    return length;
}

// ---------------------------------------------------------------------------
int32_t GFCFFDictIndex::ComputeLayout(int32_t w, int32_t& offSize) const
{
    if (dicts_.empty()) {
        offSize = 0;
        return 2;
    }
    // Counts everything except the offset array: two count bytes, the offSize byte and the DICTs
    // themselves.
    int64_t b = 3;
    for (const GFCFFRef& d : dicts_)
        b += d->GetSize(w);
    int64_t m = int64_t(dicts_.size()) + 1;
    // The test uses the size of the whole INDEX, which is larger than its last offset, so the
    // chosen width is always enough. Two DICTs of 100 bytes together give b = 103 and m = 3: 106
    // fits, so offSize is 1 and the result 106. A width of 3 is not used.
    offSize = m + b <= 255 ? 1 : 2 * m + b <= 65535 ? 2 : 4;
    return int32_t(offSize * m + b);
}

int32_t GFCFFDictIndex::GetSize(int32_t w) const
{
    int32_t os = 0;
    return ComputeLayout(w, os);
}

void GFCFFDictIndex::Write(int32_t w, GCharBuffer& out, GFCFFFixups& fixups) const
{
    if (dicts_.empty()) {
        out.AppendByte(0);
        out.AppendByte(0);
        return;
    }
    int32_t os = 0;
    ComputeLayout(w, os);
    GFCFFAppendBigEndian(out, uint32_t(dicts_.size()), 2);
    out.AppendByte(uint8_t(os));
    uint32_t off = 1;
    GFCFFAppendBigEndian(out, off, os);
    // The offsets are written before the DICTs, purely from GetSize. They are right only as long
    // as each Write appends exactly that many bytes for the same w.
    for (const GFCFFRef& d : dicts_) {
        off += uint32_t(d->GetSize(w));
        GFCFFAppendBigEndian(out, off, os);
    }
    for (const GFCFFRef& d : dicts_)
        d->Write(w, out, fixups);
}

// A negative which reads all DICTs; otherwise only that one is read, and it becomes entry 0 of
// dicts_. Returns the length of the whole INDEX in both cases, or -1.
int32_t GFCFFDictIndex::ReadItems(const unsigned char* data, int32_t length, bool copy, GFReportCFF& report,
                                  int32_t which)
{
    dicts_.clear();
    if (length < 2) {
        report.AddObjectError(this, 700306);
        return -1;
    }
    int32_t count = int32_t(GFCFFReadBigEndian(data, 2));
    if (which >= count) {
        report.AddObjectError(this, GFMessageWithInt(700302, which));
        return -1;
    }
    if (count == 0)
        return 2;
    if (length < 3)
        return -1;
    int32_t os = data[2];
    // An offSize of 0 gives offsets of 0 throughout: the first DICT read is empty and
    // reported as pointing outside the INDEX below.
    if (os > 4) {
        report.AddObjectError(this, GFMessageWithInt(700305, os));
        return -1;
    }
    int64_t base = int64_t(os) * (count + 1) + 2;
    if (length < base + 1) {
        report.AddObjectError(this, 700306);
        return -1;
    }
    auto offset = [&](int32_t i) { return int64_t(GFCFFReadBigEndian(data + 3 + int64_t(os) * i, os)); };
    int64_t endPos = 0;
    for (int32_t i = (which < 0 ? 0 : which); i < (which < 0 ? count : which + 1); ++i) {
        int64_t s = base + offset(i), e = base + offset(i + 1);
        // A DICT needs at least one byte here, whereas a plain INDEX accepts empty items.
        if (s >= e || e > length) {
            report.AddObjectError(this, GFMessageWithInt(700304, i));
            return -1;
        }
        auto* d = new GFCFFDict();
        // Stored before it is read, so the DICT named in an error report is held by dicts_. After
        // a failure dicts_ contains the DICTs up to and including the bad one.
        dicts_.push_back(GFCFFRef(d));
        if (d->Read(data + s, int32_t(e - s), copy, report) < 0) {
            report.AddObjectError(d, 700303);
            return -1;
        }
        endPos = e;
    }
    // When a single DICT is read, the INDEX still ends at its last offset, not at the end of that
    // DICT. That offset has not been checked in this case, so the result is limited to length.
    int64_t last = base + offset(count);
    return int32_t(std::min<int64_t>(std::max(endPos, last), length));
}

// ---------------------------------------------------------------------------
GFCFFFontSet::GFCFFFontSet()
    : nameIndex(new GFCFFIndex), topDictIndex(new GFCFFDictIndex), stringIndex(new GFCFFIndex),
      globalSubrIndex(new GFCFFIndex)
{
}

// The four INDEXes have no offsets of their own: each begins where the one before it ended, so
// they must be read in this order and by the length each Read returns. When the result is false,
// set may be partly filled.
bool GFCFFReadFontSet(const unsigned char* data, int32_t length, GFCFFFontSet& set, GFReportCFF& report)
{
    if (length < 4) {
        report.AddError(700310);
        return false;
    }
    set.major = data[0];
    set.minor = data[1];
    int32_t hdr = data[2];
    if (set.major != 1) {
        report.AddError(GFMessageWithInt(700308, set.major));
        return false;
    }
    // The third byte is the header size and tells where the first INDEX starts. It covers at least
    // the four fixed bytes, and a longer header is skipped.
    if (hdr < 4 || hdr >= length) {
        report.AddError(700309);
        return false;
    }
    int32_t pos = hdr;
    int32_t n = set.GetNameIndex()->Read(data + pos, length - pos, true, report);
    if (n < 0)
        return false;
    pos += n;
    n = set.GetTopDictIndex()->Read(data + pos, length - pos, true, report);
    if (n < 0)
        return false;
    pos += n;
    n = set.GetStringIndex()->Read(data + pos, length - pos, true, report);
    if (n < 0)
        return false;
    pos += n;
    n = set.GetGlobalSubrIndex()->Read(data + pos, length - pos, true, report);
    if (n < 0)
        return false;
    // The Private DICTs (size and offset operands) and the FDArray of each font.
    auto readPrivate = [&](GFCFFDict* dict) {
        // Operator 18 is Private, whose operands are a size and an offset from the start of data.
        // A DICT without it, or with anything other than two numbers, is accepted and left as it
        // is.
        const GCharBuffer* ops = dict->GetOperands(18);
        int32_t size = 0, offset = 0;
        if (!ops || !GFCFFOperandsAsIntegerPair(*ops, size, offset))
            return true;
        // Size and offset can each be as large as 2147483647, so they are added in 64 bits before
        // the comparison.
        if (size < 0 || offset < 0 || int64_t(offset) + size > length) {
            report.AddObjectError(dict, 18, GMessage(700312));
            return false;
        }
        auto* priv = new GFCFFDict();
        GFCFFRef ref(priv);
        if (priv->Read(data + offset, size, true, report) < 0)
            return false;
        // The operands give way to the parsed DICT, and kSizeOffset makes Write reserve two fields
        // for its new size and offset. ops pointed into the old value and must not be used from
        // here on.
        dict->Set(18, ref, GFCFFDict::kSizeOffset);
        return true;
    };
    GFCFFDictIndex* top = set.GetTopDictIndex();
    for (int32_t i = 0; i < top->GetCount(); ++i) {
        GFCFFDict* d = top->GetDict(i);
        if (!readPrivate(d))
            return false;
        const GCharBuffer* fd = d->GetOperands(3108);
        int32_t offset = 0;
        // Operator 3108 is FDArray, the offset of an INDEX of DICTs, each of which can have a
        // Private DICT of its own.
        if (fd && GFCFFOperandsAsInteger(*fd, offset)) {
            if (offset < 0 || offset >= length) {
                report.AddObjectError(d, 3108, GMessage(700312));
                return false;
            }
            auto* fda = new GFCFFDictIndex();
            GFCFFRef ref(fda);
            if (fda->Read(data + offset, length - offset, true, report) < 0)
                return false;
            // Attached before the Private DICTs of its members are read, so that a message about
            // one of those members can be given a path from the Top DICT.
            d->Set(3108, ref, GFCFFDict::kOffset);
            for (int32_t k = 0; k < fda->GetCount(); ++k)
                if (!readPrivate(fda->GetDict(k)))
                    return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reports

void GFReport::AddFrom(const GFReport& other)
{
    // Both lists are copied first, so adding a report to itself does not walk a list that grows
    // meanwhile.
    std::vector<GMessage> e = other.GetErrors(), w = other.GetWarnings();
    for (const GMessage& m : e)
        AddError(m);
    for (const GMessage& m : w)
        AddWarning(m);
}

GMessage GFMessageWithText(int32_t number, const std::string& text)
{
    GMessage m(number);
    m.AddString(GString::FromUTF8(text));
    return m;
}

GMessage GFMessageWithInt(int32_t number, int32_t value)
{
    GMessage m(number);
    m.AddInt(value);
    return m;
}

void GFReportCFF::AddObject(GFCFFObject* o, int32_t index, const GMessage& m, bool error)
{
    GMessage copy(m);
    // Without an object the report's current one is used, and its index replaces the argument too,
    // since an index has meaning only together with its object.
    if (!o) {
        o = current_;
        index = currentIndex_;
    }
    GFCFFDecorateMessage(fontSet_, o, index, copy);
    if (error)
        GFReportAdapter::AddError(copy);
    else
        GFReportAdapter::AddWarning(copy);
}

// The index -1 means no position inside the object, so the path in the message ends at the object
// itself.
void GFReportCFF::AddObjectError(GFCFFObject* o, int32_t number, const std::string& text)
{
    AddObject(o, -1, GFMessageWithText(number, text), true);
}

void GFReportCFF::AddObjectWarning(GFCFFObject* o, int32_t number, const std::string& text)
{
    AddObject(o, -1, GFMessageWithText(number, text), false);
}

// Goes straight to the adapter, so unlike the object variants the message gets no path.
void GFReportCFF::AddTextError(int32_t number, const std::string& a, const std::string& b)
{
    GMessage m(number);
    m.AddString(GString::FromUTF8(a));
    m.AddString(GString::FromUTF8(b));
    GFReportAdapter::AddError(m);
}

void GFReportCFF::AddError(int32_t number, const std::string& text)
{
    GFReportAdapter::AddError(GFMessageWithText(number, text));
}

// Two-byte operators are looked up as 0x0C00 plus their second byte, so 12 7 is 3079, FontMatrix.
// A code outside the table gives a text such as Op3111, which keeps paths readable.
std::string GFCFFDictOperatorName(uint16_t op)
{
    static const struct {
        uint16_t op;
        const char* name;
    } kNames[] = {{0, "Version"},
                  {1, "Notice"},
                  {2, "FullName"},
                  {3, "FamilyName"},
                  {4, "Weight"},
                  {5, "FontBBox"},
                  {6, "BlueValues"},
                  {7, "OtherBlues"},
                  {8, "FamilyBlues"},
                  {9, "FamilyOtherBlues"},
                  {10, "StdHW"},
                  {11, "StdVW"},
                  {13, "UniqueID"},
                  {14, "XUID"},
                  {15, "CharSet"},
                  {16, "Encoding"},
                  {17, "CharStrings"},
                  {18, "Private"},
                  {19, "Subrs"},
                  {20, "DefaultWidthX"},
                  {21, "NominalWidthX"},
                  {3072, "Copyright"},
                  {3073, "IsFixedPitch"},
                  {3074, "ItalicAngle"},
                  {3075, "UnderlinePosition"},
                  {3076, "UnderlineThickness"},
                  {3077, "PaintType"},
                  {3078, "CharStringType"},
                  {3079, "FontMatrix"},
                  {3080, "StrokeWidth"},
                  {3081, "BlueScale"},
                  {3082, "BlueShift"},
                  {3083, "BlueFuzz"},
                  {3084, "StemSnapH"},
                  {3085, "StemSnapV"},
                  {3086, "ForceBold"},
                  {3089, "LanguageGroup"},
                  {3090, "ExpansionFactor"},
                  {3091, "InitialRandomSeed"},
                  {3092, "SyntheticBase"},
                  {3093, "PostScript"},
                  {3094, "BaseFontName"},
                  {3095, "BaseFontBlend"},
                  {3102, "ROS"},
                  {3103, "CIDFontVersion"},
                  {3104, "CIDFontRevision"},
                  {3105, "CIDFontType"},
                  {3106, "CIDCount"},
                  {3107, "UIDBase"},
                  {3108, "FDArray"},
                  {3109, "FDSelect"},
                  {3110, "FontName"}};
    for (const auto& n : kNames)
        if (n.op == op)
            return n.name;
    return "Op" + std::to_string(unsigned(op));
}

namespace {
// Searches depth first by identity and puts the path below container into tail. Only DICTs and
// INDEXes of DICTs are entered. visited keeps an object reached by two routes from being searched
// twice and ends cycles; a null container, as from an operator without operands, counts as not
// found.
bool Search(GFCFFObject* container, GFCFFObject* target, std::set<GFCFFObject*>& visited, std::string& tail)
{
    if (!container || visited.count(container))
        return false;
    if (container == target) {
        tail.clear();
        return true;
    }
    if (container->GetKind() == kGFCFFDictIndex) {
        visited.insert(container);
        auto* di = static_cast<GFCFFDictIndex*>(container);
        for (int32_t i = 0; i < di->GetCount(); ++i) {
            GFCFFDict* d = di->GetDict(i);
            if (d == target) {
                tail = std::to_string(i);
                return true;
            }
            std::string below;
            if (Search(d, target, visited, below)) {
                tail = std::to_string(i) + "/" + below;
                return true;
            }
        }
    } else if (container->GetKind() == kGFCFFDict) {
        visited.insert(container);
        auto* d = static_cast<GFCFFDict*>(container);
        for (int32_t i = 0; i < d->GetCount(); ++i) {
            GFCFFObject* v = d->GetValueAt(i);
            std::string name = GFCFFDictOperatorName(d->GetOperator(i));
            if (v == target) {
                tail = name;
                return true;
            }
            std::string below;
            // The path grows from the inside out: for the Private DICT of the second FDArray
            // member, tail is first Private, then 1/Private, then FDArray/1/Private.
            if (Search(v, target, visited, below)) {
                tail = name + "/" + below;
                return true;
            }
        }
    }
    return false;
}
}  // namespace

// The parts held directly by the set are compared first; anything else is looked for below each
// Top DICT. False leaves path empty, which happens for an object not attached to the tree.
bool GFCFFGetObjectPath(GFCFFFontSet* set, GFCFFObject* object, std::string& path)
{
    path.clear();
    if (!set || !object)
        return false;
    if (object == set->GetNameIndex())
        path = "NameIndex";
    else if (object == set->GetTopDictIndex())
        path = "TopDictIndex";
    else if (object == set->GetStringIndex())
        path = "StringIndex";
    else if (object == set->GetGlobalSubrIndex())
        path = "GlobalSubrIndex";
    else if (object == set->GetTrailer())
        path = "Copyright";
    else {
        std::set<GFCFFObject*> visited;
        std::string tail;
        GFCFFDictIndex* top = set->GetTopDictIndex();
        // Marked beforehand, so a search that leads back to the Top DICT INDEX stops there.
        visited.insert(top);
        for (int32_t i = 0; i < top->GetCount() && path.empty(); ++i) {
            GFCFFDict* d = top->GetDict(i);
            if (d == object) {
                path = "TopDictIndex/" + std::to_string(i);
                break;
            }
            if (Search(d, object, visited, tail))
                path = "TopDictIndex/" + std::to_string(i) + "/" + tail;
        }
    }
    return !path.empty();
}

void GFCFFDecorateMessage(GFCFFFontSet* set, GFCFFObject* object, int32_t index, GMessage& message)
{
    std::string path;
    // Without a font set, an object or a path the message passes unchanged.
    if (!GFCFFGetObjectPath(set, object, path))
        return;
    // The meaning of index depends on the object: an item number for the INDEX kinds, an operator
    // for a DICT. Index 18 on the first Top DICT gives TopDictIndex/0/Private.
    if (index >= 0) {
        // Appended piece by piece: "/" + a temporary string trips a false overlap warning of
        // GCC 12 at -O3.
        if (object->GetKind() == kGFCFFIndex || object->GetKind() == kGFCFFDictIndex) {
            path += '/';
            path += std::to_string(index);
        } else if (object->GetKind() == kGFCFFDict) {
            path += '/';
            path += GFCFFDictOperatorName(uint16_t(index));
        }
    }
    // The original message becomes an argument of the new one, after the path. It is overwritten
    // last, because it is still being read until then.
    GMessage m(700300);
    m.AddString(GString::FromUTF8(path));
    m.AddMessage(message);
    message = m;
}

// ---------------------------------------------------------------------------
// Charstring operator names

namespace {
struct OpName {
    uint16_t code;
    const char* name;
};
// Holds Type 1 and Type 2 charstring operators together. Escaped operators are stored as 0x0C00
// plus the second byte, so seac, 12 6, is 3078. Names and codes must stay unique, as both lookups
// keep the first match.
const OpName kCharStringOps[] = {
    {1, "hstem"},
    {3, "vstem"},
    {4, "vmoveto"},
    {5, "rlineto"},
    {6, "hlineto"},
    {7, "vlineto"},
    {8, "rrcurveto"},
    {9, "closepath"},
    {10, "callsubr"},
    {11, "return"},
    {13, "hsbw"},
    {14, "endchar"},
    {18, "hstemhm"},
    {19, "hintmask"},
    {20, "cntrmask"},
    {21, "rmoveto"},
    {22, "hmoveto"},
    {23, "vstemhm"},
    {24, "rcurveline"},
    {25, "rlinecurve"},
    {26, "vvcurveto"},
    {27, "hhcurveto"},
    {29, "callgsubr"},
    {30, "vhcurveto"},
    {31, "hvcurveto"},
    {3072, "dotsection"},
    {3073, "vstem3"},
    {3074, "hstem3"},
    {3075, "and"},
    {3076, "or"},
    {3077, "not"},
    {3078, "seac"},
    {3079, "sbw"},
    {3081, "abs"},
    {3082, "add"},
    {3083, "sub"},
    {3084, "div"},
    {3086, "neg"},
    {3087, "eq"},
    {3088, "callothersubr"},
    {3089, "pop"},
    {3090, "drop"},
    {3092, "put"},
    {3093, "get"},
    {3094, "ifelse"},
    {3095, "random"},
    {3096, "mul"},
    {3098, "sqrt"},
    {3099, "dup"},
    {3100, "exch"},
    {3101, "index"},
    {3102, "roll"},
    {3105, "setcurrentpoint"},
    {3106, "hflex"},
    {3107, "flex"},
    {3108, "hflex1"},
    {3109, "flex1"},
};
}  // namespace

std::string GFCharStringOperatorName(uint16_t code)
{
    for (const OpName& o : kCharStringOps)
        if (o.code == code)
            return o.name;
    // A form that GFCharStringOperatorFromName turns back into the same code.
    return "operator" + std::to_string(unsigned(code));
}

bool GFCharStringOperatorFromName(const std::string& name, uint16_t& code)
{
    static const std::string kPrefix = "operator";
    // Handled before the table, so a table entry whose name began with this prefix could not be
    // found by name.
    if (name.compare(0, kPrefix.size(), kPrefix) == 0) {
        // A decimal number that reads back as written (no sign, no leading
        // zero), of any length, taken as 16 bits.
        // A number written otherwise (a leading zero) still gives its code
        // but does not count as the operator's name.
        std::string rest = name.substr(kPrefix.size());
        if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos)
            return false;
        // Reducing to 16 bits after each digit keeps the sum from overflowing, however long the
        // number is: 65537 gives 1.
        uint32_t v = 0;
        for (char c : rest)
            v = (v * 10 + uint32_t(c - '0')) & 0xFFFF;
        code = uint16_t(v);
        return rest.size() == 1 || rest[0] != '0';
    }
    // Names to codes, built on first use and kept for the process.
    static const std::unordered_map<std::string, uint16_t> kByName = [] {
        std::unordered_map<std::string, uint16_t> m;
        for (const OpName& o : kCharStringOps)
            m.emplace(o.name, o.code);
        return m;
    }();
    // An unknown name leaves code untouched.
    auto it = kByName.find(name);
    if (it == kByName.end())
        return false;
    code = it->second;
    return true;
}
