/*
 * Keeps a message as a string id or a literal text plus typed arguments, and produces words only
 * once a language is known. An argument is a kind number with an untyped heap pointer that the
 * message owns, so code that reads a value first switches on the kind. Resolve looks up the
 * format, turns the arguments into strings in order and fills the placeholders, recursing into
 * nested messages. ToText and FromText convert to and from a language-independent form in which
 * texts carry their length, so a nested form can be embedded without escaping.
 */
#include "foundation/GLocalizedString.h"

#include "foundation/GLanguage.h"
#include "foundation/GLibrary.h"
#include "foundation/GPathName.h"

#include <cmath>
#include <cstring>

namespace {
// The letters of the argument kinds in the text form, indexed by kind.
const char kLetters[7] = {0, 's', 'i', 'S', 'p', 'l', 'm'};

// Gives 0 for an unknown letter, for which ParseForm adds no argument.
int32_t KindOfLetter(uint16_t u)
{
    for (int32_t k = 1; k <= 6; ++k)
        if (kLetters[k] == u)
            return k;
    return 0;
}

// The cast has to name the type that the Add methods and CopyValue allocated, because deleting
// through void* would run no destructor. A new kind needs a case here and in CopyValue, Resolve,
// operator==, Hash, ToText and ParseForm.
void DeleteValue(int32_t kind, void* v)
{
    switch (kind) {
    case GLocalizedString::kStringID:
    case GLocalizedString::kInt: delete static_cast<int32_t*>(v); break;
    case GLocalizedString::kString: delete static_cast<GString*>(v); break;
    case GLocalizedString::kPath: delete static_cast<GPathName*>(v); break;
    case GLocalizedString::kMessage: delete static_cast<GLocalizedString*>(v); break;
    case GLocalizedString::kMeasurement: delete static_cast<double*>(v); break;
    default: break;
    }
}

void* CopyValue(int32_t kind, const void* v)
{
    switch (kind) {
    case GLocalizedString::kStringID:
    case GLocalizedString::kInt: return new int32_t(*static_cast<const int32_t*>(v));
    case GLocalizedString::kString: return new GString(*static_cast<const GString*>(v));
    case GLocalizedString::kPath: return new GPathName(*static_cast<const GPathName*>(v));
    case GLocalizedString::kMessage: return new GLocalizedString(*static_cast<const GLocalizedString*>(v));
    case GLocalizedString::kMeasurement: return new double(*static_cast<const double*>(v));
    default: return nullptr;
    }
}

GString Ascii(const char* s) { return GString(s); }

// Separates tokens with one space and puts none in front of the first.
void AppendToken(GString& out, const GString& token)
{
    if (!out.IsEmpty())
        out.Append(Ascii(" "));
    out.Append(token);
}
}  // namespace

void GLocalizedString::ClearArgs()
{
    // The array sees only untyped pointers, so the values are deleted by kind before it is
    // emptied.
    for (int32_t i = args_.GetCount() - 1; i >= 0; --i)
        DeleteValue(args_[i].kind, args_[i].value);
    args_.DestroyAll();
}

void GLocalizedString::CopyFrom(const GLocalizedString& o)
{
    // Copy the arguments first: o may be nested inside this message.
    GDynamicArray<Arg> copies;
    for (const Arg& a : o.args_)
        copies.Append(Arg{a.kind, CopyValue(a.kind, a.value)});
    // Id and text are saved too, since ClearArgs may delete the message that o refers to.
    int32_t id = o.id_;
    GString text(o.text_);
    ClearArgs();
    id_ = id;
    text_ = text;
    // Only the pointers move across; from here on args_ owns the copied values.
    for (const Arg& a : copies)
        args_.Append(a);
}

void GLocalizedString::AddStringID(int32_t id) { args_.Append(Arg{kStringID, new int32_t(id)}); }
void GLocalizedString::AddInt(int32_t v) { args_.Append(Arg{kInt, new int32_t(v)}); }
void GLocalizedString::AddString(const GString& s) { args_.Append(Arg{kString, new GString(s)}); }
void GLocalizedString::AddPath(const GPathName& p) { args_.Append(Arg{kPath, new GPathName(p)}); }
void GLocalizedString::AddMessage(const GLocalizedString& m) { args_.Append(Arg{kMessage, new GLocalizedString(m)}); }
void GLocalizedString::AddMeasurement(double points) { args_.Append(Arg{kMeasurement, new double(points)}); }

// Joins two messages without resolving either, so the language stays open. Both become arguments
// of the format "%1%2", and repeated calls nest: a, b and c end up as ((a b) c).
void GLocalizedString::Append(const GLocalizedString& other)
{
    if (IsEmpty()) {
        *this = other;
        return;
    }
    if (other.IsEmpty())
        return;
    // Copied before ClearArgs, because other may be this message or one of its arguments.
    GLocalizedString previous(*this), next(other);
    ClearArgs();
    id_ = 0;
    text_ = Ascii("%1%2");
    AddMessage(previous);
    AddMessage(next);
}

// Returns false with out empty when the format or the format of a nested message is not found for
// the language. A plain string id argument has no such check and cannot fail the call.
bool GLocalizedString::Resolve(const GString& language, GString& out) const
{
    if (id_ == 0)
        out = text_;
    else if (!GLookupString(language, id_, out)) {
        out.Clear();
        return false;
    }
    // Without arguments the text bypasses Format, so placeholder marks in it stay as they are.
    if (args_.GetCount() == 0)
        return true;
    GStringArray texts;
    for (const Arg& a : args_) {
        GString t;
        switch (a.kind) {
        case kStringID: t = GLookupStringRef(language, *static_cast<int32_t*>(a.value)); break;
        case kInt: t.SetInt(*static_cast<int32_t*>(a.value)); break;
        case kString: t = *static_cast<GString*>(a.value); break;
        case kPath: t = static_cast<GPathName*>(a.value)->GetPath(); break;
        case kMessage:
            if (!static_cast<GLocalizedString*>(a.value)->Resolve(language, t)) {
                out.Clear();
                return false;
            }
            break;
        // Written in the user's current unit, so the result depends on that setting as well as on
        // the language.
        case kMeasurement: t.SetMeasurement(*static_cast<double*>(a.value), 4); break;
        default: continue;
        }
        texts.Append(t);
    }
    // The addresses are taken only once texts is complete, since growing the array could move its
    // strings.
    GDynamicArray<const GString*> ptrs;
    for (const GString& t : texts)
        ptrs.Append(&t);
    out.Format(ptrs.begin(), ptrs.GetCount());
    return true;
}

GString GLocalizedString::GetText() const
{
    GString lang, out;
    GGetCurrentLanguage(lang);
    // If the second attempt fails as well, the result is empty, because Resolve clears it.
    if (!Resolve(lang, out))
        Resolve(Ascii("enUS"), out);
    return out;
}

// Compares structure, not resolved words: an id and a literal text that read the same are
// different, and the order of the arguments counts.
bool GLocalizedString::operator==(const GLocalizedString& o) const
{
    if (id_ != o.id_ || !(text_ == o.text_) || args_.GetCount() != o.args_.GetCount())
        return false;
    for (int32_t i = 0; i < args_.GetCount(); ++i) {
        const Arg &a = args_[i], &b = o.args_[i];
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case kStringID:
        case kInt:
            if (*static_cast<int32_t*>(a.value) != *static_cast<int32_t*>(b.value))
                return false;
            break;
        case kString:
            if (*static_cast<GString*>(a.value) != *static_cast<GString*>(b.value))
                return false;
            break;
        case kPath:
            if (*static_cast<GPathName*>(a.value) != *static_cast<GPathName*>(b.value))
                return false;
            break;
        case kMessage:
            if (*static_cast<GLocalizedString*>(a.value) != *static_cast<GLocalizedString*>(b.value))
                return false;
            break;
        // A NaN equals nothing, so a message holding one differs even from its own copy.
        case kMeasurement: {
            double x = *static_cast<double*>(a.value), y = *static_cast<double*>(b.value);
            if (std::isnan(x) || std::isnan(y) || x != y)
                return false;
            break;
        }
        default: break;
        }
    }
    return true;
}

// Adds up the parts, so equal messages hash alike. Swapping two arguments gives the same sum, and
// operator== has to tell such messages apart.
uint32_t GLocalizedString::Hash() const
{
    uint32_t h = text_.Hash() + uint32_t(id_);
    for (const Arg& a : args_) {
        switch (a.kind) {
        case kString: h += static_cast<GString*>(a.value)->Hash(); break;
        case kPath: h += static_cast<GPathName*>(a.value)->Hash(); break;
        case kMessage: h += static_cast<GLocalizedString*>(a.value)->Hash(); break;
        case kMeasurement: {
            double v = *static_cast<double*>(a.value);
            // Zero adds nothing, because 0.0 and -0.0 compare equal but have different bits and
            // would otherwise hash differently.
            if (v != 0) {
                double m = v * 2654435769.497231;
                uint64_t bits;
                std::memcpy(&bits, &m, 8);
                h += uint32_t(bits) ^ uint32_t(bits >> 32);
            }
            break;
        }
        case kStringID:
        case kInt: h += uint32_t(*static_cast<int32_t*>(a.value)); break;
        default: break;
        }
    }
    return h;
}

// The message's own id wins; otherwise the arguments are searched in order, depth first. A message
// built by Append has id 0 and so reports the first id found in its parts. 0 means there is none.
int32_t GLocalizedString::GetFirstID() const
{
    if (id_ != 0)
        return id_;
    for (const Arg& a : args_) {
        if (a.kind == kStringID)
            return *static_cast<int32_t*>(a.value);
        if (a.kind == kMessage)
            if (int32_t id = static_cast<GLocalizedString*>(a.value)->GetFirstID())
                return id;
    }
    return 0;
}

// Writes the head, the argument count, then the arguments. Id 12 with the integer 5 and the string
// "ab" becomes "s 12 2 i 5 S 2 ab".
void GLocalizedString::ToText(GString& out) const
{
    out.Clear();
    auto counted = [&out](const char* letter, const GString& s) {
        AppendToken(out, Ascii(letter));
        GString u(s);
        // Converted before counting, because ReadCounted takes the length as a number of UTF-16
        // units.
        u.MakeUnicode();
        AppendToken(out, GString(int32_t(u.GetUnitCount())));
        out.Append(Ascii(" "));
        out.Append(u);
    };
    if (id_ != 0) {
        AppendToken(out, Ascii("s"));
        AppendToken(out, GString(id_));
    } else
        counted("S", text_);
    AppendToken(out, GString(int32_t(args_.GetCount())));
    for (const Arg& a : args_) {
        switch (a.kind) {
        case kStringID:
        case kInt:
            AppendToken(out, Ascii(a.kind == kStringID ? "s" : "i"));
            AppendToken(out, GString(*static_cast<int32_t*>(a.value)));
            break;
        case kString: counted("S", *static_cast<GString*>(a.value)); break;
        case kPath: counted("p", static_cast<GPathName*>(a.value)->GetPath()); break;
        case kMessage: {
            // The nested form is written out on its own first, as its length has to precede it.
            GString nested;
            static_cast<GLocalizedString*>(a.value)->ToText(nested);
            counted("l", nested);
            break;
        }
        case kMeasurement: {
            AppendToken(out, Ascii("m"));
            GString n;
            n.SetReal(*static_cast<double*>(a.value), 9);
            AppendToken(out, n);
            break;
        }
        default: break;
        }
    }
}

namespace {
// A reader over the UTF-16 units of a text form.
struct FormReader {
    // Only a reference, so the buffer must outlive the reader. Both users keep it in a local
    // variable declared just before.
    const GBuffer& t;
    // Counts units, not bytes.
    int32_t p = 0;
    int32_t n() const { return t.GetUnitCount(); }
    bool AtEnd() const { return p >= n(); }
    // Takes one space at most, since a counted text may begin with spaces of its own.
    void SkipOneSpace()
    {
        if (p < n() && t.GetUnit(p) == ' ')
            ++p;
    }
    // Gives 0 when no digit follows. Ten digits cannot overflow the 64-bit value; "123456789012"
    // reads as 1234567890 and the last two digits are skipped. Callers narrow the result to 32
    // bits.
    int64_t ReadInt()
    {
        int64_t v = 0;
        bool neg = false;
        if (p < n() && (t.GetUnit(p) == '-' || t.GetUnit(p) == '+'))
            neg = t.GetUnit(p++) == '-';
        int digits = 0;
        while (p < n() && t.GetUnit(p) >= '0' && t.GetUnit(p) <= '9' && digits < 10) {
            v = v * 10 + (t.GetUnit(p++) - '0');
            ++digits;
        }
        while (p < n() && t.GetUnit(p) >= '0' && t.GetUnit(p) <= '9')
            ++p;  // more digits than fit are dropped
        SkipOneSpace();
        return neg ? -v : v;
    }
    GString ReadCounted()
    {
        int64_t len = ReadInt();
        if (len < 0)
            len = 0;
        if (len > n() - p)
            len = n() - p;  // bounded by what is present
        GString s;
        // Mid is given bytes, two per unit: a text of 2 units at position 3 is Mid(6, 4).
        s.Assign(t.Mid(2 * p, 2 * int32_t(len)), GUnicodeEncoding::GetInstance());
        p += int32_t(len);
        // Steps over the separator before the next token. An empty text is written as "S 0 " and
        // the next token adds its own space, so both are consumed.
        SkipOneSpace();
        return s;
    }
    // Collects the characters of one number and leaves the conversion to GBuffer. A second point
    // ends it: "1.5.2" is read as "1.5".
    double ReadNumber()
    {
        std::string s;
        while (p < n() && t.GetUnit(p) == ' ')
            ++p;
        // Reads as 0 past the end, so the sign and exponent tests need no bounds check of their
        // own.
        auto at = [&](int32_t k) { return k < n() ? t.GetUnit(k) : uint16_t(0); };
        if (at(p) == '+' || at(p) == '-')
            s += char(t.GetUnit(p++));
        bool point = false;
        while (p < n() && ((at(p) >= '0' && at(p) <= '9') || (at(p) == '.' && !point))) {
            point = point || at(p) == '.';
            s += char(t.GetUnit(p++));
        }
        if (at(p) == 'e' || at(p) == 'E') {
            s += 'e';
            ++p;
            if (at(p) == '+' || at(p) == '-')
                s += char(t.GetUnit(p++));
            while (p < n() && at(p) >= '0' && at(p) <= '9')
                s += char(t.GetUnit(p++));
        }
        SkipOneSpace();
        GBuffer b(s.c_str());
        return b.ToReal();
    }
};

// Reads one message and keeps what could be read when the input ends early. An unknown head letter
// gives an empty message, as does nesting beyond 64 levels, which bounds the recursion.
GLocalizedString ParseForm(FormReader& r, int depth)
{
    GLocalizedString m;
    if (r.AtEnd() || depth > 64)
        return m;
    uint16_t head = r.t.GetUnit(r.p++);
    r.SkipOneSpace();
    if (head == 's')
        m = GLocalizedString(int32_t(r.ReadInt()));
    else if (head == 'S')
        m = GLocalizedString(r.ReadCounted());
    else
        return GLocalizedString();
    int64_t count = r.ReadInt();
    // The count is only an upper limit: the loop also stops at the end of the input, and a
    // negative count adds nothing.
    for (int64_t i = 0; i < count && !r.AtEnd(); ++i) {
        // The shortest argument, such as "i 5", takes three units; a shorter tail is dropped.
        if (r.n() - r.p < 3) {
            r.p = r.n();
            break;
        }
        uint16_t letter = r.t.GetUnit(r.p++);
        r.SkipOneSpace();
        switch (KindOfLetter(letter)) {
        case GLocalizedString::kStringID: m.AddStringID(int32_t(r.ReadInt())); break;
        case GLocalizedString::kInt: m.AddInt(int32_t(r.ReadInt())); break;
        case GLocalizedString::kString: m.AddString(r.ReadCounted()); break;
        case GLocalizedString::kPath: m.AddPath(GPathName(r.ReadCounted())); break;
        case GLocalizedString::kMessage: {
            GString nested = r.ReadCounted();
            GBuffer u = nested.ToUnicode();
            // The nested form gets a reader over its own buffer, so damage inside it cannot move
            // the outer position.
            FormReader nr{u};
            m.AddMessage(ParseForm(nr, depth + 1));
            break;
        }
        case GLocalizedString::kMeasurement: m.AddMeasurement(r.ReadNumber()); break;
        // Only the letter is consumed, so each pass still advances and the loop ends.
        default: break;
        }
    }
    return m;
}
}  // namespace

// Does not report malformed text: the result is then empty or partial. Anything after the last
// argument is ignored.
GLocalizedString GLocalizedString::FromText(const GString& text)
{
    GBuffer u = text.ToUnicode();
    FormReader r{u};
    return ParseForm(r, 0);
}
