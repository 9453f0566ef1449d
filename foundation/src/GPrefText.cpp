/*
 * Reads and writes the preferences text as plain lists of sections and entries that keep their
 * order. GReadPrefText turns the bytes into UTF-16 units, then walks them with Reader and hands
 * each section body to ReadBlock; GWritePrefText does the reverse and escapes the texts. Damage
 * inside a section does not fail the read: the sections completed before it are kept and the call
 * still returns true.
 */
#include "GPrefText.h"

#include <bit>

namespace {
using U16 = std::u16string;

// A cursor over the decoded text; p is the next unit to read and does not pass the end of t.
struct Reader {
    U16 t;
    size_t p = 0;
    bool AtEnd() const { return p >= t.size(); }
    static bool White(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool Blank(char16_t c) { return c == ' ' || c == '\t'; }
    void SkipWhite()
    {
        while (p < t.size() && White(t[p]))
            ++p;
    }
    void SkipBlanks()
    {
        while (p < t.size() && Blank(t[p]))
            ++p;
    }
    U16 Word()
    {
        SkipWhite();
        size_t b = p;
        while (p < t.size() && !White(t[p]))
            ++p;
        return t.substr(b, p - b);
    }
    // Treats CR, LF and CR LF as one line end, so the cursor stops at the start of the next line
    // and an empty line there remains visible to ReadBlock.
    void SkipLine()
    {
        while (p < t.size() && t[p] != '\r' && t[p] != '\n')
            ++p;
        if (p < t.size() && t[p] == '\r')
            ++p;
        if (p < t.size() && t[p] == '\n')
            ++p;
    }
    // At a double quote: the unescaped text up to the closing quote; false when unterminated.
    bool Quoted(U16& out)
    {
        out.clear();
        ++p;
        while (p < t.size()) {
            char16_t c = t[p++];
            if (c == '"')
                return true;
            if (c == '\\' && p < t.size()) {
                char16_t d = t[p];
                if (d == '"' || d == '\'' || d == '\\') {
                    out += d;
                    ++p;
                    continue;
                }
                if (d == 'n') {
                    // A line break is restored as CR LF whatever it was when written, so a value
                    // with a lone LF comes back one unit longer.
                    out += u"\r\n";
                    ++p;
                    continue;
                }
                if (d == 't') {
                    out += u'\t';
                    ++p;
                    continue;
                }
            }
            // Ordinary units land here, and so does a backslash before an unknown letter: \q stays
            // as both characters.
            out += c;
        }
        return false;
    }
};

GString UnitsToString(const U16& s)
{
    GBuffer b;
    for (char16_t c : s)
        b.AppendUnit(uint16_t(c));
    return GString(b, GUnicodeEncoding::GetInstance());
}

GBuffer AsciiOf(const U16& s) { return UnitsToString(s).ConvertTo(GASCIIEncoding::GetInstance()); }

// Expects the cursor before #BEGINDICT and succeeds only at a word starting with '#'. Between
// entries only spaces and tabs are skipped, so an empty line makes the block fail. Entries read
// before a failure remain in section, and the caller discards them.
bool ReadBlock(Reader& r, GPrefSection& section)
{
    if (r.Word() != u"#BEGINDICT")
        return false;
    r.SkipWhite();
    for (;;) {
        r.SkipBlanks();
        if (r.AtEnd())
            return false;
        U16 key, value;
        if (r.t[r.p] == '"') {
            if (!r.Quoted(key))
                return false;
        } else {
            if (r.t[r.p] == '\r' || r.t[r.p] == '\n')
                return false;  // an empty line inside a block
            U16 w = r.Word();
            if (!w.empty() && w[0] == '#') {
                r.SkipLine();
                return true;
            }
            return false;
        }
        r.SkipBlanks();
        if (r.AtEnd() || r.t[r.p] != '"' || !r.Quoted(value))
            return false;
        r.SkipLine();
        GBuffer k = AsciiOf(key);
        bool replaced = false;
        // A repeated key takes the later value but keeps the place of its first appearance.
        for (auto& e : section.entries)
            if (e.first == k) {
                e.second = UnitsToString(value);
                replaced = true;
            }
        if (!replaced)
            section.entries.emplace_back(k, UnitsToString(value));
    }
}

void Escape(const U16& in, U16& out)
{
    for (size_t i = 0; i < in.size(); ++i) {
        char16_t c = in[i];
        if (c == '\t')
            out += u"\\t";
        else if (c == '\n') {
            out += u"\\n";
            if (i + 1 < in.size() && in[i + 1] == '\r')
                ++i;
        } else if (c == '\r') {
            out += u"\\n";
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else if (c == '"')
            out += u"\\\"";
        else if (c == '\\')
            out += u"\\\\";
        else
            out += c;
    }
}

U16 ToU16(const GString& s)
{
    GBuffer u = s.ToUnicode();
    U16 r;
    for (int32_t i = 0; i < u.GetUnitCount(); ++i)
        r += char16_t(u.GetUnit(i));
    return r;
}
}  // namespace

const GString* GPrefSection::Find(const char* key) const
{
    for (const auto& e : entries)
        if (e.first == GBuffer(key))
            return &e.second;
    return nullptr;
}

// Replaces the value in place when the key exists, so the order of entries changes only by
// appending.
void GPrefSection::Set(const char* key, const GString& value)
{
    for (auto& e : entries)
        if (e.first == GBuffer(key)) {
            e.second = value;
            return;
        }
    entries.emplace_back(GBuffer(key), value);
}

GPrefSection* GPrefText::Find(const char* name)
{
    for (auto& s : sections)
        if (s.name == GBuffer(name))
            return &s;
    return nullptr;
}

// Adds an empty section at the end when the name is new. The reference points into sections, so
// use it before that list changes again.
GPrefSection& GPrefText::Get(const char* name)
{
    if (GPrefSection* s = Find(name))
        return *s;
    sections.push_back(GPrefSection{GBuffer(name), {}});
    return sections.back();
}

bool GReadPrefText(const GBuffer& bytes, GEncoding* encoding, GPrefText& out)
{
    out.sections.clear();
    GUnicodeEncoding* U = GUnicodeEncoding::GetInstance();
    const unsigned char* d = bytes.GetData();
    int32_t n = bytes.GetLength();
    bool ff = n >= 2 && d[0] == 0xFF && d[1] == 0xFE, fe = n >= 2 && d[0] == 0xFE && d[1] == 0xFF;
    Reader r;
    // A byte order mark is looked at only for Unicode or when no encoding is given. Null without a
    // mark falls back to the platform encoding.
    if (encoding == U || (!encoding && (ff || fe))) {
        // The mark is left out and an odd last byte is dropped: 11 bytes with a mark leave 9, of
        // which 8 are used.
        GBuffer units(d + ((ff || fe) ? 2 : 0), ((ff || fe) ? n - 2 : n) & ~1);
        // Text marked FE FF is big-endian, and text marked FF FE or not marked at all is taken as
        // little-endian; units are swapped when that differs from the host. On a little-endian
        // host the bytes 00 23 after FE FF are first seen as 0x2300 and become 0x0023, the '#'.
        bool swap = fe == (std::endian::native == std::endian::little);
        if (!fe)
            swap = std::endian::native != std::endian::little;
        if (swap)
            units.SwapUnits();
        for (int32_t i = 0; i < units.GetUnitCount(); ++i)
            r.t += char16_t(units.GetUnit(i));
    } else {
        GString s(bytes, encoding ? encoding : static_cast<GEncoding*>(GGetPlatformEncoding()));
        r.t = ToU16(s);
    }
    if (r.Word() != u"#BEGINPREFS")
        return false;
    for (;;) {
        r.SkipWhite();
        if (r.AtEnd())
            return true;
        if (r.t[r.p] != '"') {
            U16 w = r.Word();
            return w.empty() || w == u"#ENDPREFS";
        }
        U16 name;
        if (!r.Quoted(name))
            return true;
        GBuffer key = AsciiOf(name);
        // When a section name occurs twice the earlier section is removed, so the later one counts
        // and stands in the later position.
        for (size_t i = 0; i < out.sections.size(); ++i)
            if (out.sections[i].name == key) {
                out.sections.erase(out.sections.begin() + long(i));
                break;
            }
        out.sections.push_back(GPrefSection{key, {}});
        if (!ReadBlock(r, out.sections.back())) {
            out.sections.pop_back();
            return true;
        }
    }
}

GBuffer GWritePrefText(const GPrefText& prefs, GEncoding* encoding)
{
    U16 t = u"#BEGINPREFS\r\n";
    for (const GPrefSection& s : prefs.sections) {
        if (s.entries.empty())
            continue;
        t += u"\r\n\"";
        Escape(ToU16(GString(s.name, GASCIIEncoding::GetInstance())), t);
        t += u"\"\r\n#BEGINDICT\r\n";
        for (const auto& e : s.entries) {
            t += u'"';
            Escape(ToU16(GString(e.first, GASCIIEncoding::GetInstance())), t);
            t += u"\" \"";
            Escape(ToU16(e.second), t);
            t += u"\"\r\n";
        }
        t += u"#ENDDICT\r\n";
    }
    t += u"\r\n#ENDPREFS\r\n";
    GString text = UnitsToString(t);
    GBuffer out;
    if (!encoding || encoding == GUnicodeEncoding::GetInstance()) {
        // The mark goes through the same AppendUnit as the text in UnitsToString, so both share
        // one byte order, which the reader can recognize. Other encodings get no mark.
        out.AppendUnit(0xFEFF);
        out.Append(text);
    } else {
        text.ConvertTo(out, encoding);
    }
    return out;
}
