#include "foundation/GTextUtil.h"

#include "foundation/GException.h"
#include "foundation/GFilterStreams.h"
#include "foundation/GLibrary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {
// Reading and writing one character of a byte or a UTF-16 text.
struct ByteText {
    const GBuffer& b;
    int32_t Count() const { return b.GetLength(); }
    uint16_t At(int32_t i) const { return b.GetData()[i]; }
    static void Put(GBuffer& out, uint16_t c) { out.AppendByte(uint8_t(c)); }
};
struct UnitText {
    const GBuffer& b;
    int32_t Count() const { return b.GetUnitCount(); }
    uint16_t At(int32_t i) const { return b.GetUnit(i); }
    static void Put(GBuffer& out, uint16_t c) { out.AppendUnit(c); }
};

template <class T>
void EscapeImpl(const T& in, GBuffer& out)
{
    GBuffer r;
    for (int32_t i = 0; i < in.Count(); ++i) {
        uint16_t c = in.At(i);
        if (c == '\t') {
            T::Put(r, '\\');
            T::Put(r, 't');
        } else if (c == '\r' || c == '\n') {
            if (i + 1 < in.Count() && (in.At(i + 1) == '\r' || in.At(i + 1) == '\n') && in.At(i + 1) != c)
                ++i;
            T::Put(r, '\\');
            T::Put(r, 'n');
        } else if (c == '"' || c == '\\') {
            T::Put(r, '\\');
            T::Put(r, c);
        } else {
            T::Put(r, c);
        }
    }
    out = std::move(r);
}

template <class T>
void UnescapeImpl(const T& in, GBuffer& out)
{
    GBuffer r;
    int32_t n = in.Count(), i = 0;
    for (; i + 1 < n; ++i) {
        uint16_t c = in.At(i);
        if (GIsEscapeChar(c)) {
            uint16_t d = in.At(i + 1);
            if (d == '"' || d == '\'' || d == '\\') {
                T::Put(r, d);
                ++i;
                continue;
            }
            if (d == 'n') {
                if (GLineEndCR())
                    T::Put(r, '\r');
                if (GLineEndLF())
                    T::Put(r, '\n');
                ++i;
                continue;
            }
            if (d == 't') {
                T::Put(r, '\t');
                ++i;
                continue;
            }
            // Any other character after an escape keeps both, and the pair is passed over
            // together: the second character does not begin an escape of its own.
            T::Put(r, c);
            T::Put(r, d);
            ++i;
            continue;
        }
        T::Put(r, c);
    }
    if (i < n)
        T::Put(r, in.At(i));
    out = std::move(r);
}

template <class T>
void LineEndsImpl(const T& in, GBuffer& out)
{
    GBuffer r;
    bool cr = GLineEndCR(), lf = GLineEndLF();
    if (cr && lf)
        r.Reserve(2 * in.b.GetLength());
    for (int32_t i = 0; i < in.Count(); ++i) {
        uint16_t c = in.At(i);
        if (c == '\n' && i > 0 && in.At(i - 1) == '\r')
            continue;
        if (c == '\r' || c == '\n') {
            if (cr)
                T::Put(r, '\r');
            if (lf)
                T::Put(r, '\n');
        } else {
            T::Put(r, c);
        }
    }
    out = std::move(r);
}

int HexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

bool GIsEscapeChar(int c)
{
    int b = c & 0xFF;
    return b == '\\' || b == 0x80 || b == 0xA5;
}
bool GIsSpace(int c) { return c == 8 || c == 9 || c == 10 || c == 11 || c == 13 || c == 32; }
bool GIsSpaceW(int c) { return GIsSpace(c); }

void GBuffer::Escape(const GBuffer& bytes) { EscapeImpl(ByteText{bytes}, *this); }
void GBuffer::EscapeUnicode(const GBuffer& units) { EscapeImpl(UnitText{units}, *this); }
void GBuffer::Unescape(const GBuffer& bytes) { UnescapeImpl(ByteText{bytes}, *this); }
void GBuffer::UnescapeUnicode(const GBuffer& units) { UnescapeImpl(UnitText{units}, *this); }
void GBuffer::ConvertLineEnds(const GBuffer& bytes) { LineEndsImpl(ByteText{bytes}, *this); }
void GBuffer::ConvertLineEndsUnicode(const GBuffer& units) { LineEndsImpl(UnitText{units}, *this); }

void GBuffer::LineEndsToReplacementChar(const GBuffer& units)
{
    GBuffer r;
    UnitText in{units};
    for (int32_t i = 0; i < in.Count(); ++i) {
        uint16_t c = in.At(i);
        if (c == '\r' || c == '\n') {
            if (i + 1 < in.Count() && (in.At(i + 1) == '\r' || in.At(i + 1) == '\n') && in.At(i + 1) != c)
                ++i;
            r.AppendUnit(uint16_t(GEncoding::GetReplacementChar()));
        } else
            r.AppendUnit(c);
    }
    *this = std::move(r);
}

unsigned char* GBuffer::SwapBytePairs()
{
    if (!data_)
        return nullptr;
    if (!IsOwned())
        Copy(data_, length_, std::min(GetCapacityWord(), length_));
    for (int32_t i = 0; i + 1 < length_; i += 2)
        std::swap(data_[i], data_[i + 1]);
    return data_ + length_;
}

void GBuffer::SwapUnits() { SwapBytePairs(); }

void GBuffer::TrimTrailingZeros(bool unicode)
{
    if (unicode) {
        while (length_ >= 2 && GetUnit(length_ / 2 - 1) == 0)
            length_ -= 2;
    } else {
        while (length_ > 0 && data_[length_ - 1] == 0)
            --length_;
    }
}

const char* GBuffer::ToLengthPrefixed()
{
    int32_t n = std::min(length_, 255);
    unsigned char tmp[256];
    tmp[0] = uint8_t(n);
    if (n > 0)
        std::memcpy(tmp + 1, data_, size_t(n));
    Set(tmp, n + 1);
    return GetCString();
}

void GBuffer::SetUnicodeFromText(const char* text, GEncoding* e)
{
    GString s(text, e);
    *this = s.ToUnicode();
}

void GBuffer::Split(const GBuffer& separators, GBufferArray& out, bool keepEmpty) const
{
    out.DestroyAll();
    int32_t start = 0;
    for (int32_t i = 0; i <= length_; ++i) {
        if (i == length_ || separators.FindByte(data_[i], 0) >= 0) {
            if (i > start || keepEmpty)
                out.Append(GBuffer(data_ + start, i - start));
            start = i + 1;
        }
    }
}

void GBufferArray::Join(const GBuffer& separator, GBuffer& out) const
{
    GBuffer r;
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (i > 0)
            r.Append(separator);
        r.Append((*this)[i]);
    }
    out = std::move(r);
}

void GBuffer::AppendListEscaped(GBuffer& out) const
{
    for (int32_t i = 0; i < length_; ++i) {
        if (data_[i] == '|' || data_[i] == '#')
            out.AppendByte('#');
        out.AppendByte(data_[i]);
    }
}

void GBufferArray::ToListText(GBuffer& out) const
{
    out.SetLength(0);
    if (GetCount() == 0)
        return;
    out.Append("#|", 2);
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (i > 0)
            out.AppendByte('|');
        (*this)[i].AppendListEscaped(out);
    }
}

void GParseListText(const GBuffer& text, GBufferArray& out)
{
    out.DestroyAll();
    if (text.GetLength() <= 2)
        return;
    unsigned char esc = text.GetData()[0], sep = text.GetData()[1];
    GBuffer cur;
    for (int32_t i = 2; i < text.GetLength(); ++i) {
        unsigned char c = text.GetData()[i];
        if (c == esc && i + 1 < text.GetLength()) {
            cur.AppendByte(text.GetData()[++i]);
        } else if (c == sep) {
            out.Append(cur);
            cur.SetLength(0);
        } else {
            cur.AppendByte(c);
        }
    }
    out.Append(cur);
}

void GBuffer::CopyBits(int32_t srcBit, int32_t count, GBuffer& out, int32_t dstBit) const
{
    if (srcBit < 0 || srcBit >= length_ * 8 || dstBit < 0 || count <= 0)
        return;
    count = std::min(count, length_ * 8 - srcBit);
    // Bit positions are 32-bit: a copy whose last target bit lies beyond them does nothing.
    if (int64_t(dstBit) + count > INT32_MAX)
        return;
    int32_t needBytes = int32_t((int64_t(dstBit) + count + 7) / 8);
    if (out.GetLength() < needBytes) {
        int32_t old = out.GetLength();
        out.SetLength(needBytes);
        std::memset(out.GetData() + old, 0, size_t(needBytes - old));
    } else if (!out.IsOwned()) {
        out.Copy(out.GetData(), out.GetLength(), out.GetLength());
    }
    for (int32_t k = 0; k < count; ++k) {
        int32_t s = srcBit + k, d = dstBit + k;
        int bit = (data_[s / 8] >> (s % 8)) & 1;
        unsigned char& t = out.GetData()[d / 8];
        t = uint8_t((t & ~(1 << (d % 8))) | (bit << (d % 8)));
    }
}

namespace {
void Roman(int32_t n, GBuffer& out, bool upper)
{
    static const struct {
        int v;
        const char* s;
    } kParts[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                  {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    out.SetLength(0);
    if (n <= 0)
        return;
    if (n > 100000)
        n = 100000;  // bounded: "m" is repeated for every thousand
    for (const auto& p : kParts)
        while (n >= p.v) {
            for (const char* c = p.s; *c; ++c)
                out.AppendByte(uint8_t(upper ? std::toupper(*c) : *c));
            n -= p.v;
        }
}
}  // namespace

void GRomanNumeral(int32_t n, GBuffer& out) { Roman(n, out, false); }
void GRomanNumeralUpper(int32_t n, GBuffer& out) { Roman(n, out, true); }

void GMakeFloatFormat(int32_t precision, GBuffer& out)
{
    char tmp[32];
    std::snprintf(tmp, sizeof tmp, "%%1.%df", precision);
    out = tmp;
}

int32_t GWriteDigitGroup(uint32_t value, GBuffer& out)
{
    value %= 1000000;
    char tmp[8];
    std::snprintf(tmp, sizeof tmp, "%06u", value);
    out.Append(tmp, 6);
    int32_t s = 0;
    for (uint32_t v = value; v > 0; v /= 10)
        ++s;
    return s;
}

void GWriteDigits(uint32_t value, int32_t n, GBuffer& out)
{
    char tmp[16];
    for (int32_t i = n - 1; i >= 0; --i) {
        tmp[i < 16 ? i : 15] = char('0' + value % 10);
        value /= 10;
    }
    out.Append(tmp, std::min(n, 16));
}

void GFormatNumber(double value, GBuffer& out, bool addSpace)
{
    std::string s;
    double a = std::fabs(value);
    auto trim = [&s]() {
        if (s.find('.') != std::string::npos)
            while (!s.empty() && s.back() == '0')
                s.pop_back();
    };
    if (value == 0 || std::isnan(value)) {
        s = "0";
    } else if (a > 9999.99999) {
        double v = std::max(-1e50, std::min(1e50, value));
        char tmp[128];
        std::snprintf(tmp, sizeof tmp, "%1.5lf", v);
        s = tmp;
        trim();
    } else if (a > 1e-16 && a < 0.1) {
        if (value < 0)
            s = "-";
        s += "0.0";
        GBuffer digits;
        double v = a * 10000000.0;
        int32_t sig = 0;
        for (int group = 0; group < 3; ++group) {
            double whole = std::floor(v);
            sig = GWriteDigitGroup(uint32_t(whole), digits);
            v = (v - whole) * 1000000.0;
            if (sig != 0)
                break;
        }
        if (sig > 0 && sig < 6) {
            uint32_t next = uint32_t(std::floor(v));
            for (int32_t k = 0; k < sig; ++k)
                next /= 10;
            GWriteDigits(next, 6 - sig, digits);
        }
        s.append(reinterpret_cast<const char*>(digits.GetData()), size_t(digits.GetLength()));
        trim();
    } else {
        uint64_t w = uint64_t(a * 100000.0 + 0.5);
        if (w == 0)
            s = "0";
        else {
            if (value < 0)
                s = "-";
            char tmp[32];
            std::snprintf(tmp, sizeof tmp, "%06llu", static_cast<unsigned long long>(w));
            std::string d = tmp;
            s += d.substr(0, d.size() - 5) + "." + d.substr(d.size() - 5);
            trim();
        }
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
        if (addSpace) {
            s += ' ';
            addSpace = false;
        }
    }
    if (addSpace)
        s += ' ';
    out.Set(s.data(), int32_t(s.size()));
}

void GDecodeHexTextImpl(const void* data, int32_t length, GBuffer& out)
{
    auto* p = static_cast<const unsigned char*>(data);
    GBuffer r;
    int high = -1;
    for (int32_t i = 0; i < length; ++i) {
        unsigned char c = p[i];
        if (GIsEscapeChar(c) && i + 1 < length && (p[i + 1] == 'n' || p[i + 1] == 't')) {
            if (p[i + 1] == 't')
                r.AppendByte('\t');
            else {
                if (GLineEndCR())
                    r.AppendByte('\r');
                if (GLineEndLF())
                    r.AppendByte('\n');
            }
            ++i;
            continue;
        }
        int v = HexValue(c);
        if (v < 0)
            continue;
        if (high < 0)
            high = v;
        else {
            r.AppendByte(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    out = std::move(r);
}

void GDecodeHexText(const void* data, int32_t length, GBuffer& out) { GDecodeHexTextImpl(data, length, out); }

void GString::RemoveEscapeSection()
{
    if (GetEncoding() != GUnicodeEncoding::GetInstance())
        return;
    int32_t a = GBuffer::FindUnit(27, 0);
    if (a < 0)
        return;
    int32_t b = GBuffer::FindUnit(27, a + 1);
    if (b < 0)
        return;
    GBuffer::Remove(2 * a, 2 * (b - a + 1));
}

// --- decoding and encoding ---------------------------------------------------------

void GDefaultCandidates(GDynamicArray<GEncoding*>& out)
{
    out.DestroyAll();
    for (GEncoding* e :
         {static_cast<GEncoding*>(GASCIIEncoding::GetInstance()),
          static_cast<GEncoding*>(GWinAnsiEncoding::GetInstance()),
          static_cast<GEncoding*>(GMacRomanEncoding::GetInstance()), static_cast<GEncoding*>(GGetPlatformEncoding()),
          static_cast<GEncoding*>(GPDFDocEncoding::GetInstance()),
          static_cast<GEncoding*>(GGetJapanesePlatformEncoding()),
          static_cast<GEncoding*>(GUnicodeEncoding::GetInstance())})
        if (e)
            out.Append(e);
}

namespace {
// Zeros only at even or only at odd positions tell the byte order.
void FixOrder(GBuffer& b)
{
    bool even = false, odd = false;
    for (int32_t i = 0; i < b.GetLength(); ++i)
        if (b.GetData()[i] == 0)
            (i % 2 == 0 ? even : odd) = true;
    if (even == odd)
        return;
    bool bigEndian = even;  // zeros at even positions: most significant byte first
    if (bigEndian == (std::endian::native == std::endian::little))
        b.SwapBytePairs();
}
}  // namespace

void GBuffer::FixUnicodeByteOrder()
{
    if (length_ >= 2)
        FixOrder(*this);
}

bool GBuffer::DecodeText(GString& out, const GDynamicArray<GEncoding*>* candidates) const
{
    GUnicodeEncoding* U = GUnicodeEncoding::GetInstance();
    if (length_ >= 2 && ((data_[0] == 0xFE && data_[1] == 0xFF) || (data_[0] == 0xFF && data_[1] == 0xFE))) {
        bool big = data_[0] == 0xFE;
        GBuffer t(data_ + 2, (length_ - 2) & ~1);
        if (big == (std::endian::native == std::endian::little))
            t.SwapBytePairs();
        int32_t a = t.FindUnit(27, 0);
        if (a >= 0) {
            int32_t b = t.FindUnit(27, a + 1);
            if (b >= 0)
                t.Remove(2 * a, 2 * (b - a + 1));
        }
        t.TrimTrailingZeros(true);
        out.Assign(t, U);
        return true;
    }
    int32_t firstNul = FindByte(0, 0);
    bool plain = firstNul < 0 || firstNul == length_ - 1;
    if (!plain) {
        plain = true;
        for (int32_t i = firstNul; i < length_ && plain; ++i)
            plain = data_[i] == 0;
    }
    GDynamicArray<GEncoding*> list;
    if (!candidates) {
        if (plain)
            GDefaultCandidates(list);
        else if (U)
            list.Append(U);
    } else if (plain) {
        list = *candidates;
    } else if (candidates->IndexOf(U) >= 0) {
        list.Append(U);
    }
    for (GEncoding* e : list) {
        GBuffer copy(data_, length_);
        bool unicode = e == U;
        copy.TrimTrailingZeros(unicode);
        if (unicode) {
            copy.SetLength(copy.GetLength() & ~1);
            FixOrder(copy);
        }
        GBuffer units;
        if (e->ConvertToUnicode(copy, U, units) == kGConvertOK) {
            out.Assign(copy, e);
            return true;
        }
    }
    out.Clear();
    return false;
}

bool GString::EncodeFirstFit(GBuffer& out, const GDynamicArray<GEncoding*>* candidates) const
{
    GDynamicArray<GEncoding*> list;
    if (candidates)
        list = *candidates;
    else
        GDefaultCandidates(list);
    for (GEncoding* e : list)
        if (ConvertTo(out, e) == kGConvertOK)
            return true;
    out.SetLength(0);
    return false;
}

namespace {
// The string's UTF-16 units as wide characters: surrogate pairs joined, a lone
// surrogate kept as it is.
std::wstring WideOf(const GString& s)
{
    GBuffer u = s.ToUnicode();
    std::wstring w;
    int32_t n = u.GetUnitCount();
    w.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        uint32_t c = u.GetUnit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            uint32_t d = u.GetUnit(i + 1);
            if (d >= 0xDC00 && d < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            }
        }
        w.push_back(wchar_t(c));
    }
    return w;
}
}  // namespace

// Compares in the collation order of the process's locale (the user's, once the
// program has taken it from the environment), over the whole texts: a text
// holding a zero character is compared piece by piece.
int32_t GCompareLocale(const GString& a, const GString& b, bool caseSensitive)
{
    std::wstring x = WideOf(a), y = WideOf(b);
    if (!caseSensitive) {
        for (wchar_t& c : x)
            c = wchar_t(std::towlower(wint_t(c)));
        for (wchar_t& c : y)
            c = wchar_t(std::towlower(wint_t(c)));
    }
    size_t i = 0, j = 0;
    for (;;) {
        size_t ei = x.find(L'\0', i), ej = y.find(L'\0', j);
        std::wstring px = x.substr(i, ei == std::wstring::npos ? std::wstring::npos : ei - i);
        std::wstring py = y.substr(j, ej == std::wstring::npos ? std::wstring::npos : ej - j);
        int c = std::wcscoll(px.c_str(), py.c_str());
        if (c != 0)
            return c < 0 ? -1 : 1;
        bool moreX = ei != std::wstring::npos, moreY = ej != std::wstring::npos;
        if (!moreX || !moreY)
            return moreX == moreY ? 0 : (moreX ? 1 : -1);
        i = ei + 1;
        j = ej + 1;
    }
}

bool GString::EqualsNoCase(const GString& o) const
{
    GString a(*this), b(o);
    a.ToLower();
    b.ToLower();
    return a == b;
}

bool GString::LooksLikeEmailAddress() const
{
    GBuffer u = ToUnicode();
    int32_t at = u.FindUnit('@', 0);
    return at > 0 && at < u.GetUnitCount() - 1 && u.FindUnit(' ', 0) < 0;
}

void GString::Escape()
{
    GBuffer u = ToUnicode(), e;
    e.EscapeUnicode(u);
    Assign(e, GUnicodeEncoding::GetInstance());
}

void GString::Quote()
{
    Escape();
    MakeUnicode();
    GBuffer::Replace(0, 0, u"\"", 2);
    AppendUnit('"');
}

void GString::FlattenLineBreaks()
{
    GBuffer u = ToUnicode(), r;
    r.LineEndsToReplacementChar(u);
    Assign(r, GUnicodeEncoding::GetInstance());
}

void GString::Scramble(const GString& plain)
{
    GBuffer utf8;
    plain.ConvertTo(utf8, GUTF8Encoding::GetInstance());
    GBuffer scrambled;
    {
        GMemoryOutStream mem(scrambled);
        GEncryptOutStream enc(mem);
        enc.Write(utf8);
    }
    GMemoryInStream src(scrambled);
    GHexEncode hex(src, false);
    GBuffer all, chunk;
    while (hex.Read(chunk, 4096) > 0)
        all.Append(chunk);
    Assign(all, GASCIIEncoding::GetInstance());
}

void GUnscramble(GString& out, const GString& hex)
{
    try {
        GBuffer ascii;
        hex.ConvertTo(ascii, GASCIIEncoding::GetInstance());
        GMemoryInStream src(ascii);
        GHexDecode dec(src);
        GDecryptInStream plain(dec);
        GBuffer all, chunk;
        while (plain.Read(chunk, 4096) > 0)
            all.Append(chunk);
        out.Assign(all, GUTF8Encoding::GetInstance());
    } catch (const GException&) {
        out.Clear();
    }
}

// --- character range sets -------------------------------------------------------------

GCharRangeSet::GCharRangeSet(int32_t kind)
{
    if (kind == 0)
        AddRange(0x41, 0x5A);
    else if (kind == 1) {
        AddRange(0x2E80, 0x2EFF);
        AddRange(0x3000, 0x30FF);
        AddRange(0x31C0, 0x4DBF);
        AddRange(0x4E00, 0x9FFF);
        AddRange(0xF900, 0xFAFF);
        AddRange(0xFE30, 0xFE4F);
    } else if (kind == 2)
        AddRange(0x0000, 0xFFFF);
}

int32_t GCharRangeSet::AddRange(int32_t low, int32_t high)
{
    if (frozen)
        return 0;
    if (low > high)
        std::swap(low, high);
    int32_t n = starts_.GetCount();
    // Ranges that overlap or touch [low, high] are merged into it.
    int32_t first = 0;
    while (first < n && int64_t(ends_[first]) + 1 < low)
        ++first;
    int32_t last = first;
    while (last < n && starts_[last] <= int64_t(high) + 1)
        ++last;
    if (last - first == 1 && starts_[first] <= low && ends_[first] >= high)
        return 0;  // already covered
    int32_t newLow = low, newHigh = high;
    if (last > first) {
        newLow = std::min(low, starts_[first]);
        newHigh = std::max(high, ends_[last - 1]);
    }
    for (int32_t k = last - 1; k >= first; --k) {
        starts_.RemoveAt(k);
        ends_.RemoveAt(k);
    }
    starts_.Insert(first, newLow);
    ends_.Insert(first, newHigh);
    return last > first ? 2 : 1;
}

bool GCharRangeSet::Contains(int32_t c) const
{
    for (int32_t i = 0; i < starts_.GetCount(); ++i)
        if (starts_[i] <= c && c <= ends_[i])
            return true;
    return false;
}

bool GString::EncodeGuessing(const GString& text, GBuffer& out, const GDynamicArray<GEncoding*>* candidates)
{
    out.SetLength(0);
    GDynamicArray<GEncoding*> list;
    if (candidates)
        list = *candidates;
    else
        GDefaultCandidates(list);
    for (GEncoding* e : list) {
        if (!e)
            continue;
        GBuffer bytes;
        if (text.ConvertTo(bytes, e) == kGConvertOK) {
            out = bytes;
            return true;
        }
    }
    return false;
}
