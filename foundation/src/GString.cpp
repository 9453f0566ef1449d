/*
 * Implements a string as a byte buffer tagged with a reference-counted encoding. Comparing and
 * hashing work on temporary UTF-16 copies where the encodings call for it, while many editing and
 * searching methods first turn the string itself into Unicode. From then on positions count 16-bit
 * units, and the byte offsets handed to GBuffer are twice as large. These conversions need both
 * the string's encoding and the shared Unicode encoding; without either, the Unicode form is
 * empty.
 */
#include "foundation/GString.h"

#include "foundation/GException.h"

#include <cstdarg>
#include <cwctype>
#include <vector>

namespace {
GUnicodeEncoding* U() { return GUnicodeEncoding::GetInstance(); }

// The string taken in Unicode: a new buffer of UTF-16 units.
GBuffer InUnicode(const GString& s)
{
    GBuffer out;
    GEncoding* e = s.GetEncoding();
    if (!e || !U())
        return out;
    if (e == U()) {
        // Text that is already Unicode is copied as it stands, without another Normalize.
        out.Set(s.GetData(), s.GetLength());
        return out;
    }
    U()->ConvertFrom(s, e, out);
    U()->Normalize(out);
    return out;
}

// A string's Unicode form as used by the editing operations.
GBuffer EditForm(const GString& s)
{
    GBuffer out;
    GEncoding* e = s.GetEncoding();
    if (!e || !U())
        return out;
    if (e == U()) {
        out.Set(s.GetData(), s.GetLength());
        return out;
    }
    // Unlike InUnicode, this asks the source encoding to convert and finishes with FoldText
    // instead of Normalize.
    e->ConvertToUnicode(s, U(), out);
    U()->FoldText(out);
    return out;
}

// Takes in backspace, tab, line feed, vertical tab, carriage return and space. Form feed and the
// no-break space are not in the set and survive trimming.
inline bool IsTrimSpace(uint16_t u) { return u == 8 || u == 9 || u == 10 || u == 11 || u == 13 || u == 32; }
}  // namespace

const GString& GEmptyString()
{
    static const GString empty;
    return empty;
}

// encoding_ must start as null, here and in the constructors below, because SetEncoding releases
// whatever it finds there. A null text gives an empty ASCII string.
GString::GString(const char* text) : encoding_(nullptr)
{
    SetEncoding(GASCIIEncoding::GetInstance());
    if (text)
        GBuffer::operator=(text);
}

GString::GString(const char* text, GEncoding* e) : encoding_(nullptr) { Assign(text, e); }

GString::GString(const GBuffer& bytes, GEncoding* e) : GBuffer(bytes), encoding_(nullptr)
{
    SetEncoding(e);
    if (e)
        e->Normalize(*this);
}

GString::GString(const void* bytes, int32_t n, GEncoding* e) : GBuffer(bytes, n), encoding_(nullptr)
{
    SetEncoding(e);
    if (e)
        e->Normalize(*this);
}

GString::GString(const GString& o) : GBuffer(o), encoding_(nullptr) { SetEncoding(o.encoding_); }

// Takes over the source's reference without counting it again; the source is set to null so that
// its destructor doesn't release the same reference.
GString::GString(GString&& o) noexcept : GBuffer(std::move(o)), encoding_(o.encoding_) { o.encoding_ = nullptr; }

GString::GString(int32_t v) : encoding_(nullptr) { SetInt(v); }
GString::GString(uint32_t v) : encoding_(nullptr) { SetUInt(v); }
GString::GString(int64_t v) : encoding_(nullptr) { SetInt64(v); }
GString::GString(double v, const GBuffer& format) : encoding_(nullptr) { SetReal(v, format); }
GString::GString(double v, int32_t digits) : encoding_(nullptr) { SetReal(v, digits); }

GString::~GString() { GRefCount::Release(encoding_); }

void GString::SetEncoding(GEncoding* e)
{
    // The new reference is taken before the old one is released: if both are the same object and
    // this string holds its last reference, the other order would destroy it.
    if (e)
        e->AddRef();
    GRefCount::Release(encoding_);
    encoding_ = e;
}

void GString::Clear()
{
    length_ = 0;
    SetEncoding(nullptr);
}

void GString::Assign(const char* text, GEncoding* e)
{
    SetEncoding(e);
    // The encoding decides where the text ends, so without one the length is 0 and the string
    // becomes empty.
    int32_t n = e ? e->TextLength(text) : 0;
    GBuffer::Set(text, n);
    if (e)
        e->Normalize(*this);
}

void GString::Assign(const GBuffer& bytes, GEncoding* e)
{
    GBuffer::operator=(bytes);
    SetEncoding(e);
    if (e)
        e->Normalize(*this);
}

void GString::Assign(const void* bytes, int32_t n, GEncoding* e)
{
    GBuffer::Set(bytes, n);
    SetEncoding(e);
    if (e)
        e->Normalize(*this);
}

void GString::AssignStrict(const GBuffer& bytes, GEncoding* e)
{
    if (e && U()) {
        GBuffer units;
        // A trial conversion whose output is thrown away. It throws before Assign runs, so a
        // failure leaves the string as it was; without an encoding or the Unicode encoding there
        // is no trial.
        if (e->ConvertToUnicode(bytes, U(), units) & kGConvertFailed)
            throw GSimpleException(kGErrInvalidData);
    }
    Assign(bytes, e);
}

GString& GString::operator=(const GString& o)
{
    if (this != &o) {
        GBuffer::operator=(o);
        SetEncoding(o.encoding_);
    }
    return *this;
}

GString& GString::operator=(GString&& o) noexcept
{
    if (this != &o) {
        GBuffer::operator=(std::move(o));
        GRefCount::Release(encoding_);
        encoding_ = o.encoding_;
        o.encoding_ = nullptr;
    }
    return *this;
}

GString& GString::operator=(const char* text)
{
    SetEncoding(GASCIIEncoding::GetInstance());
    GBuffer::operator=(text);
    return *this;
}

void GString::SetInt(int32_t v)
{
    SetEncoding(GASCIIEncoding::GetInstance());
    GBuffer::SetInt(v);
}
void GString::SetUInt(uint32_t v)
{
    SetEncoding(GASCIIEncoding::GetInstance());
    GBuffer::SetUInt(v);
}
void GString::SetInt(int32_t v, int32_t d)
{
    SetEncoding(GASCIIEncoding::GetInstance());
    GBuffer::SetInt(v, d);
}
void GString::SetInt64(int64_t v)
{
    SetEncoding(GASCIIEncoding::GetInstance());
    GBuffer::SetInt64(v);
}
void GString::SetReal(double v, int32_t d)
{
    SetEncoding(GASCIIEncoding::GetInstance());
    GBuffer::SetReal(v, d);
}
void GString::SetReal(double v, const GBuffer& f)
{
    SetEncoding(GASCIIEncoding::GetInstance());
    GBuffer::SetReal(v, f);
}
void GString::SetRealGeneral(double v)
{
    SetEncoding(GASCIIEncoding::GetInstance());
    GBuffer::SetRealGeneral(v);
}

int32_t GString::ConvertTo(GBuffer& out, GEncoding* target) const
{
    // A missing encoding on either side gives empty output and still reports success, so the
    // result code alone doesn't show that text was converted.
    if (!encoding_ || !target) {
        out.SetLength(0);
        return kGConvertOK;
    }
    if (target == encoding_) {
        out = static_cast<const GBuffer&>(*this);
        return kGConvertOK;
    }
    int32_t r = target->ConvertFrom(*this, encoding_, out);
    target->Normalize(out);
    // Reports the conversion only; Normalize has no part in the result.
    return r;
}

GBuffer GString::ConvertTo(GEncoding* target) const
{
    GBuffer out;
    ConvertTo(out, target);
    return out;
}

void GString::MakeUnicode()
{
    if (encoding_ != U()) {
        // EditForm reads the old encoding, so this has to happen before SetEncoding. A string with
        // no encoding loses its bytes here and becomes an empty Unicode string.
        GBuffer u = EditForm(*this);
        GBuffer::operator=(std::move(u));
    }
    SetEncoding(U());
}

GBuffer GString::ToUnicode() const { return InUnicode(*this); }

bool GString::IsLossless(const GBuffer& bytes, GEncoding* e)
{
    if (!e)
        return true;
    // Only these encodings are put to the test of a real conversion; another name, or no encoding,
    // is reported as lossless straight away.
    static const char* const kChecked[] = {"ASCIIEncoding",   "MacRomanEncoding", "PDFDocEncoding",
                                           "UnicodeEncoding", "WinAnsiEncoding",  "UTF-8Encoding"};
    bool checked = false;
    for (const char* n : kChecked) {
        GBuffer b;
        b.SetBorrowed(n);
        checked = checked || e->GetName() == b;
    }
    if (!checked)
        return true;
    if (!U())
        return false;
    GBuffer out;
    return U()->ConvertFrom(bytes, e, out) == kGConvertOK;
}

const GBuffer& GString::GetEncodingName() const
{
    static const GBuffer kNull("NULL");
    return encoding_ ? encoding_->GetName() : kNull;
}

std::string GString::ToUTF8() const
{
    if (!encoding_)
        return std::string();
    GBuffer out;
    // Without a UTF-8 encoding the raw bytes are returned unconverted.
    if (GUTF8Encoding* u8 = GUTF8Encoding::GetInstance())
        ConvertTo(out, u8);
    else
        out.Set(GetData(), GetLength());
    return std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetLength()));
}

GString GString::FromUTF8(const std::string& s)
{
    GString r;
    r.Assign(s.data(), int32_t(s.size()), GUTF8Encoding::GetInstance());
    return r;
}

bool GString::Compare(const GString& a, const GString& b)
{
    // Equal encodings are compared by bytes, which also covers two strings with no encoding. In a
    // mixed pair, a string with no encoding counts as empty text.
    if (a.encoding_ == b.encoding_)
        return static_cast<const GBuffer&>(a) == static_cast<const GBuffer&>(b);
    return InUnicode(a) == InUnicode(b);
}

bool GString::operator<(const GString& o) const
{
    if (encoding_ == U() && o.encoding_ == U())
        return GBuffer::Compare(*this, o) < 0;
    return GBuffer::Compare(InUnicode(*this), InUnicode(o)) < 0;
}

bool GString::operator>(const GString& o) const
{
    if (encoding_ == U() && o.encoding_ == U())
        return GBuffer::Compare(*this, o) > 0;
    return GBuffer::Compare(InUnicode(*this), InUnicode(o)) > 0;
}

bool GString::LessNoCase(const GString& a, const GString& b)
{
    // Copies are lowered, because ToLower rewrites its string and may change its encoding.
    GString x(a), y(b);
    x.ToLower();
    y.ToLower();
    return x < y;
}

uint32_t GString::Hash() const
{
    if (encoding_ == U())
        return GBuffer::Hash();
    // Hashing the Unicode form gives equal text in two encodings the same hash, as a table that
    // compares with Compare needs.
    return InUnicode(*this).Hash();
}

int32_t GString::ToInt() const { return ConvertTo(GASCIIEncoding::GetInstance()).ToInt(); }
int64_t GString::ToInt64() const { return ConvertTo(GASCIIEncoding::GetInstance()).ToInt64(); }
// Goes through 64 bits so that values above INT32_MAX survive: "4294967295" gives 4294967295.
uint32_t GString::ToUInt() const { return uint32_t(ConvertTo(GASCIIEncoding::GetInstance()).ToInt64()); }
double GString::ToReal() const { return ConvertTo(GASCIIEncoding::GetInstance()).ToReal(); }

void GString::Append(const GString& o)
{
    // An empty target takes over the other string's encoding along with its bytes, so building up
    // from an empty string doesn't force Unicode.
    if (!encoding_ || length_ == 0) {
        *this = GString(o);
        return;
    }
    if (!o.encoding_ || o.length_ == 0)
        return;
    if (encoding_ == o.encoding_) {
        GBuffer::Append(o.GetData(), o.GetLength());
        return;
    }
    // Different encodings meet in Unicode, and the result stays Unicode even if both were plain
    // ASCII text.
    GBuffer other = EditForm(o);
    MakeUnicode();
    GBuffer::Append(other);
}

GString operator+(const GString& a, const GString& b)
{
    GString r(a);
    r.Append(b);
    return r;
}

void GString::Insert(int32_t pos, const GString& o)
{
    // Taken before this string changes, so a string can be inserted into itself.
    GBuffer other = InUnicode(o);
    MakeUnicode();
    // A position equal to the unit count appends. Positions outside the text insert nothing,
    // though the string has become Unicode by then.
    if (pos < 0 || pos > GetUnitCount())
        return;
    GBuffer::Replace(2 * pos, 0, other);
}

void GString::InsertUnit(int32_t pos, uint16_t unit)
{
    MakeUnicode();
    if (pos < 0 || pos > GetUnitCount())
        return;
    GBuffer::Replace(2 * pos, 0, &unit, 2);
}

void GString::Remove(int32_t pos, int32_t count)
{
    MakeUnicode();
    if (pos < 0 || pos >= GetUnitCount() || count <= 0)
        return;
    // Written as a subtraction so that a huge count can't overflow: with 5 units, pos 3 and count
    // INT32_MAX, two units go.
    if (count > GetUnitCount() - pos)
        count = GetUnitCount() - pos;
    GBuffer::Remove(2 * pos, 2 * count);
}

bool GString::ReplaceAll(int32_t start, GString& pattern, GString& replacement)
{
    if (pattern.IsEmpty())
        return false;
    MakeUnicode();
    // The caller's pattern and replacement are themselves turned into Unicode, which is why they
    // are not const.
    pattern.MakeUnicode();
    replacement.MakeUnicode();
    // Separate copies, so the edits below don't disturb them if either argument is this string.
    GBuffer pat(pattern.GetData(), pattern.GetLength()), rep(replacement.GetData(), replacement.GetLength());
    bool any = false;
    for (;;) {
        int32_t n = GBuffer::Find(pat, start, true);
        if (n < 0 || pat.GetLength() < 2)
            return any;
        GBuffer::Replace(2 * n, pat.GetLength(), rep);
        any = true;
        // The search goes on behind the inserted text, so a replacement that contains the pattern
        // can't loop: "a" to "aa" turns "aba" into "aabaa".
        start = n + rep.GetUnitCount();
    }
}

bool GString::ReplaceUnit(int32_t start, uint16_t from, uint16_t to)
{
    MakeUnicode();
    bool any = false;
    for (int32_t i = std::max(start, 0); i < GetUnitCount(); ++i)
        if (GetUnit(i) == from) {
            SetUnit(i, to);
            any = true;
        }
    return any;
}

void GString::ReplacePairs(const GString* pairs, int32_t pairCount)
{
    GBuffer t = InUnicode(*this);
    // Pairs apply one after another over the whole text, so a later pair sees what an earlier one
    // wrote: with a to b, then b to c, "ab" becomes "bb" and then "cc".
    for (int32_t k = 0; k < pairCount; ++k) {
        GBuffer pat = InUnicode(pairs[2 * k]), rep = InUnicode(pairs[2 * k + 1]);
        // An empty pattern, including one whose string has no encoding, is passed over.
        if (pat.GetLength() < 2)
            continue;
        int32_t start = 0;
        for (;;) {
            int32_t n = t.Find(pat, start, true);
            if (n < 0)
                break;
            t.Replace(2 * n, pat.GetLength(), rep);
            start = n + rep.GetUnitCount();
        }
    }
    Assign(t, U());
}

namespace {
void MapCase(GString& s, bool upper)
{
    // Such a string keeps its encoding; the others come out as Unicode.
    if (!s.GetEncoding() || s.GetLength() == 0)
        return;
    GBuffer t = EditForm(s);
    for (int32_t i = 0; i < t.GetUnitCount(); ++i) {
        wint_t c = t.GetUnit(i);
        // Each unit is mapped on its own by the C library under its current locale, so the number
        // of units doesn't change.
        t.SetUnit(i, uint16_t(upper ? std::towupper(c) : std::towlower(c)));
    }
    s.Assign(t, U());
}
}  // namespace

void GString::ToUpper() { MapCase(*this, true); }
void GString::ToLower() { MapCase(*this, false); }

void GString::TrimLeft()
{
    GBuffer t = InUnicode(*this);
    int32_t n = t.GetUnitCount(), i = 0;
    while (i < n && IsTrimSpace(t.GetUnit(i)))
        ++i;
    if (i == n) {
        // Text made only of spaces is cleared, and Clear drops the encoding too; TrimRight does
        // the same.
        Clear();
        return;
    }
    // With two leading spaces i is 2 and the copy starts at byte 4; -1 means up to the end.
    Assign(t.Mid(2 * i, -1), U());
}

void GString::TrimRight()
{
    GBuffer t = InUnicode(*this);
    int32_t n = t.GetUnitCount();
    while (n > 0 && IsTrimSpace(t.GetUnit(n - 1)))
        --n;
    if (n == 0) {
        Clear();
        return;
    }
    Assign(t.Mid(0, 2 * n), U());
}

void GString::Format(const GString& a1)
{
    const GString* a[] = {&a1};
    Format(a, 1);
}
void GString::Format(const GString& a1, const GString& a2)
{
    const GString* a[] = {&a1, &a2};
    Format(a, 2);
}
void GString::Format(const GString& a1, const GString& a2, const GString& a3)
{
    const GString* a[] = {&a1, &a2, &a3};
    Format(a, 3);
}

void GString::Format(const GString* a1, ...)
{
    std::vector<const GString*> args;
    va_list ap;
    va_start(ap, a1);
    // The argument list has to end with a null pointer, since nothing else tells the loop where to
    // stop.
    for (const GString* a = a1; a; a = va_arg(ap, const GString*))
        args.push_back(a);
    va_end(ap);
    Format(args.data(), int32_t(args.size()));
}

void GString::Format(const GString* const* args, int32_t n)
{
    GBuffer t = InUnicode(*this);
    GDynamicArray<GBuffer> texts;
    // The arguments are copied before the text changes, so this string may be one of them. The
    // list ends early at a null entry.
    for (int32_t k = 0; k < n && args[k]; ++k)
        texts.Append(InUnicode(*args[k]));
    int32_t count = texts.GetCount();
    int32_t next = 0;
    for (int32_t i = 0; i + 1 < t.GetUnitCount();) {
        if (t.GetUnit(i) != '%') {
            ++i;
            continue;
        }
        uint16_t c = t.GetUnit(i + 1);
        int32_t arg = -1;
        // "%1" to "%9" pick an argument by position, while "%s" takes the next one by its own
        // counter, which the numbered forms don't move: with arguments x and y, "%2 %s" gives "y
        // x".
        if (c >= '1' && c <= '9')
            arg = c - '1';
        else if (c == 's' && next < count)
            arg = next++;
        if (arg >= 0 && arg < count) {
            // A placeholder is two units long, hence 4 bytes.
            t.Replace(2 * i, 4, texts[arg]);
            // Steps over the inserted text, so a percent sign inside an argument is not expanded.
            i += texts[arg].GetUnitCount();
        } else {
            // A placeholder with no argument stays in the text. A doubled percent sign is no
            // escape: in "%%s" the second one still starts a placeholder.
            ++i;
        }
    }
    GBuffer::operator=(std::move(t));
    SetEncoding(U());
    if (U())
        U()->Normalize(*this);
}

// Counts occurrences, not distinct arguments: "%1 %1" gives 2.
int32_t GString::CountPlaceholders() const
{
    GBuffer t = InUnicode(*this);
    int32_t n = 0;
    for (int32_t i = 0; i + 1 < t.GetUnitCount(); ++i)
        if (t.GetUnit(i) == '%') {
            uint16_t c = t.GetUnit(i + 1);
            if ((c >= '1' && c <= '9') || c == 's')
                ++n;
        }
    return n;
}

// Searching converts this string to Unicode in place, as do the searches that follow, so none of
// them is const.
int32_t GString::FindUnit(uint16_t u, int32_t start)
{
    MakeUnicode();
    return GBuffer::FindUnit(u, start);
}
int32_t GString::FindAnyUnit(const uint16_t* units, int32_t n, int32_t start)
{
    MakeUnicode();
    return GBuffer::FindAnyUnit(units, n, start);
}
int32_t GString::FindOtherUnit(uint16_t u, int32_t start)
{
    MakeUnicode();
    return GBuffer::FindOtherUnit(&u, 1, start);
}
int32_t GString::FindOtherUnit(const uint16_t* units, int32_t n, int32_t start)
{
    MakeUnicode();
    return GBuffer::FindOtherUnit(units, n, start);
}
int32_t GString::FindLastUnit(uint16_t u, int32_t limit)
{
    MakeUnicode();
    return GBuffer::FindLastUnit(u, limit);
}
int32_t GString::Find(const GString& pattern, int32_t start)
{
    // The pattern is only copied, so unlike in ReplaceAll the caller's string keeps its encoding.
    GBuffer p = InUnicode(pattern);
    MakeUnicode();
    return GBuffer::Find(p, start, true);
}

GString GString::Mid(int32_t pos, int32_t count)
{
    GString r;
    Mid(r, pos, count);
    return r;
}

void GString::Mid(GString& target, int32_t pos, int32_t count)
{
    MakeUnicode();
    // A negative count asks for the rest of the text; it is passed on as -1 rather than doubled.
    GBuffer part = GBuffer::Mid(2 * pos, count < 0 ? -1 : 2 * count);
    target.Assign(part, encoding_);
}

void GString::Split(const GString& separator, GStringArray& out, bool keepEmpty) const
{
    out.DestroyAll();
    // An empty string gives no pieces, or one empty piece when empty ones are kept.
    if (IsEmpty() && !keepEmpty)
        return;
    GBuffer t = InUnicode(*this), p = InUnicode(separator);
    auto add = [&](int32_t from, int32_t to) {
        GString piece;
        piece.Assign(t.Mid(2 * from, 2 * (to - from)), U());
        if (keepEmpty || !piece.IsEmpty())
            out.Append(piece);
    };
    int32_t b = 0;
    if (p.GetUnitCount() > 0) {
        for (;;) {
            int32_t c = t.Find(p, b, true);
            if (c < 0)
                break;
            add(b, c);
            // Continues behind the separator: "a,,b" gives "a", an empty piece and "b", and the
            // empty one is dropped unless keepEmpty is set.
            b = c + p.GetUnitCount();
        }
    }
    // The text behind the last separator; with an empty separator this is the whole string.
    add(b, t.GetUnitCount());
}

void GStringArray::Join(const GString& separator, GString& out) const
{
    out.Clear();
    if (GetCount() == 0)
        return;
    // Appending to the cleared string copies the first element with its encoding, so the result
    // stays in that encoding as long as the later parts share it.
    out.Append((*this)[0]);
    for (int32_t i = 1; i < GetCount(); ++i) {
        out.Append(separator);
        out.Append((*this)[i]);
    }
}

void GMakeUnicodeBuffer(GBuffer& out, const GBuffer& bytes, GEncoding* e)
{
    GString s(bytes, e);
    out = s.ToUnicode();
}
