#include "foundation/GLanguage.h"

#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GLibrary.h"
#include "foundation/GPathName.h"
#include "foundation/GTextUtil.h"
#include "GPrefText.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

namespace {
GString Ascii(const char* s) { return GString(s); }

struct LanguageState {
    GHashTable<GString, GLanguageTable*> map{7};
    GStringArray known;
    GString current;
    GString neutralName;
    GLanguageTable* currentTable = nullptr;
    GLanguageTable* neutral = nullptr;
    GLanguageTable* english = nullptr;
    GStringArray tried;
    GStringArray available;
    bool availableComputed = false;
};
LanguageState* gLang = nullptr;

LanguageState& L()
{
    if (!gLang)
        gLang = new LanguageState();
    return *gLang;
}

GLanguageTable* MapLookup(const GString& language)
{
    GLanguageTable** t = L().map.Lookup(language);
    return t ? *t : nullptr;
}

struct SearchSettings {
    GPathName folder;
    GString prefix;
    int32_t lowest = 0, highest = 0, digits = 0;
};
SearchSettings* gSearch = nullptr;
GString* gDumpPrefix = nullptr;
}  // namespace

// --- language tables -----------------------------------------------------------------

void GLanguageTable::SetString(int32_t id, const GString& text, void* extra)
{
    table_.Insert(uint32_t(id), Entry{text, extra});
}

void GLanguageTable::AddString(int32_t id, const GString& text, void* extra)
{
    int32_t pos;
    if (table_.Find(uint32_t(id), pos) < 0)
        table_.Insert(uint32_t(id), Entry{text, extra});
}

const GString* GLanguageTable::FindString(int32_t id) const
{
    const Entry* e = table_.Lookup(uint32_t(id));
    return e ? &e->text : nullptr;
}

void GLanguageTable::CopyAll(GHashTable<uint32_t, GString>& map)
{
    ++busy;
    map.Clear();
    for (int32_t i = 0; i < table_.GetSize(); ++i)
        if (table_.IsOccupied(i))
            map.Insert(table_.KeyAt(i), table_.ValueAt(i).text);
    --busy;
}

void GInitLanguageTables()
{
    LanguageState& s = L();
    s.current = Ascii("enUS");
    if (s.known.IndexOf(s.current) < 0)
        s.known.Append(s.current);
    if (!MapLookup(s.current))
        s.map.Insert(s.current, new GLanguageTable());
    s.currentTable = s.english = MapLookup(s.current);
    s.neutralName = Ascii("Neutral");
    if (!MapLookup(s.neutralName))
        s.map.Insert(s.neutralName, new GLanguageTable());
    s.neutral = MapLookup(s.neutralName);
}

void GFreeLanguageTables()
{
    if (!gLang)
        return;
    for (int32_t i = 0; i < gLang->map.GetSize(); ++i)
        if (gLang->map.IsOccupied(i))
            delete gLang->map.ValueAt(i);
    delete gLang;
    gLang = nullptr;
}

static const GString* FindInChain(int32_t id)
{
    if (!gLang)
        return nullptr;
    for (GLanguageTable* t : {gLang->neutral, gLang->currentTable, gLang->english})
        if (t)
            if (const GString* s = t->FindString(id))
                return s;
    return nullptr;
}

const GString& GGetString(int32_t id)
{
    const GString* s = FindInChain(id);
    return s ? *s : GEmptyString();
}

bool GFindString(int32_t id, GString& out)
{
    const GString* s = FindInChain(id);
    if (!s) {
        out.Clear();
        return false;
    }
    out = *s;
    return true;
}

void GGetStringList(int32_t firstId, GStringArray& out)
{
    out.DestroyAll();
    GString s;
    for (int32_t id = firstId; GFindString(id, s); ++id)
        out.Append(s);
}

bool GLookupString(const GString& language, int32_t id, GString& out)
{
    GLanguageTable* t = GFindLanguageTable(language);
    const GString* s = t ? t->FindString(id) : nullptr;
    if (!s) {
        out.Clear();
        return false;
    }
    out = *s;
    return true;
}

const GString& GLookupStringRef(const GString& language, int32_t id)
{
    GLanguageTable* t = GFindLanguageTable(language);
    const GString* s = t ? t->FindString(id) : nullptr;
    return s ? *s : GEmptyString();
}

GLanguageTable* GGetLanguageTable(const GString& language)
{
    LanguageState& s = L();
    GLanguageTable* t = MapLookup(language);
    if (!t) {
        t = new GLanguageTable();
        s.map.Insert(language, t);
    }
    if (s.known.IndexOf(language) < 0 && !(language == s.neutralName))
        s.known.Append(language);
    return t;
}

GLanguageTable* GFindLanguageTable(const GString& language)
{
    if (!gLang)
        return nullptr;
    if (GLanguageTable* t = MapLookup(language))
        return t;
    if (gLang->tried.IndexOf(language) >= 0)
        return nullptr;
    gLang->tried.Append(language);
    GLoadStringFilesForLanguage(language);
    return gLang ? MapLookup(language) : nullptr;
}

void GGetCurrentLanguage(GString& out)
{
    if (gLang)
        out = gLang->current;
    else
        out = Ascii("enUS");
}

bool GSetCurrentLanguage(const GString& language)
{
    LanguageState& s = L();
    bool found = GFindLanguageTable(language) != nullptr;
    s.current = found ? language : Ascii("enUS");
    s.currentTable = MapLookup(s.current);
    return found;
}

bool GIsOtherLanguage(const GString& language) { return !gLang || !(language == gLang->current); }

GLanguageScope::GLanguageScope(const GString& language)
{
    GGetCurrentLanguage(saved_);
    GSetCurrentLanguage(language);
}

GLanguageScope::~GLanguageScope() { GSetCurrentLanguage(saved_); }

const GStringArray& GGetLanguages()
{
    LanguageState& s = L();
    if (!s.availableComputed) {
        s.available = s.known;
        GStringArray found;
        GListStringFileLanguages(found);
        for (const GString& l : found)
            if (s.available.IndexOf(l) < 0)
                s.available.Append(l);
        s.availableComputed = true;
    }
    return s.available;
}

int32_t GGetLanguageCount() { return GGetLanguages().GetCount(); }

void GRemoveLanguage(const GString& language)
{
    LanguageState& s = L();
    if (language == Ascii("enUS"))
        return;
    if (language == s.current) {
        s.current = Ascii("enUS");
        s.currentTable = s.english;
    }
    s.known.RemoveValue(language);
    GLanguageTable** t = s.map.Lookup(language);
    if (t) {
        // The table is no longer reachable through the map; free it here so it is not lost.
        GLanguageTable* table = *t;
        s.map.Remove(language);
        if (table != s.neutral && table != s.english)
            delete table;
    }
}

void GGetLanguageTableNames(GStringArray& out)
{
    out.DestroyAll();
    if (!gLang)
        return;
    for (int32_t i = 0; i < gLang->map.GetSize(); ++i)
        if (gLang->map.IsOccupied(i))
            out.Append(gLang->map.KeyAt(i));
}

// --- string tables ------------------------------------------------------------------

GEncoding* GGetEncodingByName(const GBuffer& name)
{
    if (name == GBuffer("WinAnsiEncoding"))
        return GWinAnsiEncoding::GetInstance();
    if (name == GBuffer("MacRomanEncoding"))
        return GMacRomanEncoding::GetInstance();
    if (name == GBuffer("UnicodeEncoding"))
        return GUnicodeEncoding::GetInstance();
    if (name == GBuffer("ShiftJISEncoding"))
        return GGetJapanesePlatformEncoding();
    return nullptr;
}

void GRegisterStringTable(const GBuffer& language, const char* encodingName, const GStringTableEntry* entries,
                          int32_t count, bool hex)
{
    GBuffer encName;
    encName.SetBorrowed(encodingName);
    GEncoding* e = GGetEncodingByName(encName);
    GString lang(language, e ? e : static_cast<GEncoding*>(GASCIIEncoding::GetInstance()));
    GLanguageTable* table = GGetLanguageTable(lang);
    int32_t previous = -1;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = entries[i].id == -1 ? previous + 1 : entries[i].id;
        GBuffer text;
        if (hex) {
            GDecodeHexText(entries[i].text, int32_t(std::strlen(entries[i].text)), text);
        } else {
            GBuffer raw;
            raw.SetBorrowed(entries[i].text);
            text.ConvertLineEnds(raw);
        }
        GString s;
        s.Assign(text, e);
        table->AddString(id, s, e);
        previous = id;
    }
}

void GSetStringFileSearch(const GPathName& folder, const GString& prefix, int32_t lowest, int32_t highest,
                          int32_t digits)
{
    if (!gSearch)
        gSearch = new SearchSettings();
    gSearch->folder = folder;
    gSearch->prefix = prefix;
    gSearch->lowest = lowest;
    gSearch->highest = highest;
    gSearch->digits = digits;
}

bool GGetStringFileSearch(GPathName& folder, GString& prefix, int32_t& lowest, int32_t& highest, int32_t& digits)
{
    if (!gSearch)
        return false;
    folder = gSearch->folder;
    prefix = gSearch->prefix;
    lowest = gSearch->lowest;
    highest = gSearch->highest;
    digits = gSearch->digits;
    return true;
}

void GClearStringFileSearch()
{
    delete gSearch;
    gSearch = nullptr;
    delete gDumpPrefix;
    gDumpPrefix = nullptr;
}

void GSetStringFileFolder(const GPathName& folder, const GString& prefix, int32_t lowest, int32_t highest,
                          int32_t digits)
{
    bool hasWc = false;
    if (folder.FolderExists()) {
        for (GFileSystemIterator it(folder, 1, 0); !it.AtEnd(); ++it) {
            GString ext, name;
            it.get()->GetExtension(ext);
            it.get()->GetName(name);
            ext.ToLower();
            name.ToLower();
            if (ext == Ascii("lng") && name.Find(Ascii("wc"), 0) == 0) {
                hasWc = true;
                break;
            }
        }
    }
    if (hasWc) {
        GLoadStringFiles(folder, prefix, lowest, highest, digits, GString(""));
        GLoadStringFiles(folder, Ascii("WC"), lowest, highest, digits, GString(""));
    } else {
        GSetStringFileSearch(folder, prefix, lowest, highest, digits);
    }
}

int32_t GLoadStringFiles(const GPathName& folder, const GString& prefix, int32_t lowest, int32_t highest,
                         int32_t digits, const GString& languageFilter)
{
    if (folder.IsEmpty() || !folder.FolderExists())
        return 0;
    int32_t n = 0;
    for (GFileSystemIterator it(folder, 1, 0); !it.AtEnd(); ++it) {
        if (!it.get()->IsStringFile(prefix, lowest, highest, digits, languageFilter))
            continue;
        try {
            GStringFileReader reader(*it.get());
            reader.Load();
            ++n;
        } catch (const GException&) {
            // A damaged string file is skipped; the built-in texts stay.
        }
    }
    return n;
}

int32_t GLoadStringFilesForLanguage(const GString& language)
{
    if (!gSearch)
        return 0;
    return GLoadStringFiles(gSearch->folder, gSearch->prefix, gSearch->lowest, gSearch->highest, gSearch->digits,
                            language);
}

void GListStringFileLanguages(GStringArray& out)
{
    out.DestroyAll();
    if (!gSearch || !gSearch->folder.FolderExists())
        return;
    for (GFileSystemIterator it(gSearch->folder, 1, 0); !it.AtEnd(); ++it) {
        if (!it.get()->IsStringFile(gSearch->prefix, gSearch->lowest, gSearch->highest, gSearch->digits, GString("")))
            continue;
        try {
            GStringFileReader reader(*it.get());
            GString lang = reader.ReadLanguage();
            if (!lang.IsEmpty() && out.IndexOf(lang) < 0)
                out.Append(lang);
        } catch (const GException&) {
        }
    }
}

GString GLanguageTag(const GString& language)
{
    if (language == Ascii("zhCN"))
        return Ascii("zh-Hans");
    if (language == Ascii("zhTW"))
        return Ascii("zh-Hant");
    GString t(language);
    if (t.ToUnicode().GetUnitCount() >= 2)
        t.InsertUnit(2, '-');
    return t;
}

void GSetStringDumpPrefix(const GString& prefix)
{
    if (!gDumpPrefix)
        gDumpPrefix = new GString();
    *gDumpPrefix = prefix;
}

GString GGetLineEnd() { return Ascii("\r\n"); }

void GUnescapeString(GString& s)
{
    s.MakeUnicode();
    GBuffer out;
    out.UnescapeUnicode(s);
    s.Assign(out, GUnicodeEncoding::GetInstance());
}

// --- string files ------------------------------------------------------------------------

namespace {
// The text of a string file as UTF-16 units, or as bytes in the encoding its
// header names. Files written as Unicode start with a byte-order mark or show the
// zero bytes of UTF-16; everything else is read as bytes.
struct FileText {
    GBuffer units;  // UTF-16, machine order
    bool wide = false;
    GBuffer bytes;
};

FileText ReadFileText(const GPathName& path)
{
    FileText t;
    GFileInStream in(path);
    GBuffer all;
    in.ReadAll(all);
    const unsigned char* d = all.GetData();
    int32_t n = all.GetLength();
    if (n >= 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF))) {
        bool big = d[0] == 0xFE;
        t.units.Set(d + 2, (n - 2) & ~1);
        if (big == (std::endian::native == std::endian::little))
            t.units.SwapUnits();
        t.wide = true;
    } else if (n >= 2 && all.FindByte(0, 0) >= 0) {
        t.units.Set(d, n & ~1);
        t.units.FixUnicodeByteOrder();
        t.wide = true;
    } else {
        t.bytes = all;
    }
    return t;
}

// One line split into tokens: words and quoted pieces (kept with their quotes).
struct Line {
    std::vector<std::u16string> tokens;
};

std::vector<Line> SplitLines(const std::u16string& text)
{
    std::vector<Line> lines;
    Line cur;
    size_t i = 0, n = text.size();
    auto flush = [&]() {
        lines.push_back(cur);
        cur.tokens.clear();
    };
    while (i < n) {
        char16_t c = text[i];
        if (c == '\r' || c == '\n') {
            flush();
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            ++i;
        } else if (c == ' ' || c == '\t' || c == ',') {
            if (c == ',' && !cur.tokens.empty() && cur.tokens.back().size() > 0 && cur.tokens.back()[0] != '"')
                cur.tokens.back() += c;  // "Next," and "12," keep their comma
            ++i;
        } else if (c == '"') {
            std::u16string q(1, c);
            ++i;
            while (i < n && text[i] != '"' && text[i] != '\r' && text[i] != '\n') {
                if ((text[i] == '\\' || text[i] == 0x80 || text[i] == 0xA5) && i + 1 < n && text[i + 1] != '\r' &&
                    text[i + 1] != '\n') {
                    q += text[i++];
                }
                q += text[i++];
            }
            if (i < n && text[i] == '"')
                ++i;
            q += u'"';
            cur.tokens.push_back(q);
        } else {
            std::u16string w;
            while (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n' &&
                   text[i] != '"' && text[i] != ',')
                w += text[i++];
            if (i < n && text[i] == ',') {
                w += u',';
                ++i;
            }
            cur.tokens.push_back(w);
        }
    }
    if (!cur.tokens.empty())
        flush();
    return lines;
}

std::u16string ToU16(const GBuffer& units)
{
    std::u16string s(size_t(units.GetUnitCount()), u'\0');
    for (int32_t i = 0; i < units.GetUnitCount(); ++i)
        s[size_t(i)] = units.GetUnit(i);
    return s;
}

GBuffer FromU16(const std::u16string& s)
{
    GBuffer b;
    for (char16_t c : s)
        b.AppendUnit(uint16_t(c));
    return b;
}

GString UnitsString(const std::u16string& s)
{
    GString r;
    r.Assign(FromU16(s), GUnicodeEncoding::GetInstance());
    return r;
}

// Walks the file; calls onTable(language, encodingName) and onString(id, text).
// Comments are taken out of the token lines first: "//" ends its line, "/*"
// runs to the first later word holding "*/" (what follows "*/" in that word is
// read again). Quoted pieces are never searched.
void StripComments(std::vector<Line>& lines)
{
    bool inBlock = false;
    for (Line& line : lines) {
        std::vector<std::u16string> kept;
        for (size_t k = 0; k < line.tokens.size(); ++k) {
            std::u16string t = line.tokens[k];
            const bool quoted = !t.empty() && t[0] == u'"';
            if (inBlock) {
                size_t end = quoted ? std::u16string::npos : t.find(u"*/");
                if (end == std::u16string::npos)
                    continue;
                inBlock = false;
                t = t.substr(end + 2);
                if (t.empty())
                    continue;
            }
            if (!quoted && t.rfind(u"//", 0) == 0)
                break;
            if (!quoted && t.rfind(u"/*", 0) == 0) {
                inBlock = true;
                continue;
            }
            kept.push_back(t);
        }
        line.tokens.swap(kept);
    }
}

// The platform symbol that conditional lines test.
bool SymbolDefined(const std::u16string& symbol) { return symbol == u"WIN"; }

template <class OnTable, class OnString, class OnKeyword>
void ParseStringFile(const FileText& ft, OnTable onTable, OnString onString, OnKeyword onKeyword)
{
    GBuffer units = ft.units;
    if (!ft.wide)
        for (int32_t i = 0; i < ft.bytes.GetLength(); ++i)
            units.AppendUnit(ft.bytes.GetData()[i]);  // bytes kept one per unit; decoded per table below
    std::vector<Line> lines = SplitLines(ToU16(units));
    StripComments(lines);
    bool inTable = false;
    int32_t previous = 0;  // "Next," as the first entry of a table gives 1
    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        if (line.tokens.empty())
            continue;
        const std::u16string& kw = line.tokens[0];
        // Conditional lines: a failing condition skips whole lines up to its "#endif".
        if (kw == u"#ifdef" || kw == u"#ifndef") {
            bool defined = line.tokens.size() >= 2 && SymbolDefined(line.tokens[1]);
            if (defined == (kw == u"#ifdef"))
                continue;
            int depth = 1;
            while (depth > 0 && ++li < lines.size()) {
                const auto& t = lines[li].tokens;
                if (t.empty())
                    continue;
                if (t[0] == u"#ifdef" || t[0] == u"#ifndef")
                    ++depth;
                else if (t[0] == u"#endif")
                    --depth;
            }
            continue;
        }
        if (kw == u"#endif")
            continue;
        if (!inTable) {
            if (kw == u"StringTable" && line.tokens.size() >= 3) {
                inTable = true;
                previous = 0;
                onTable(line.tokens[1], line.tokens[2]);
            }
            continue;  // tokens outside a table are skipped
        }
        if (kw == u"String" && line.tokens.size() >= 2) {
            std::u16string idt = line.tokens[1];
            if (!idt.empty() && idt.back() == u',')
                idt.pop_back();
            int32_t id;
            if (idt == u"Next") {
                if (previous == INT32_MAX)
                    continue;  // no identifier follows the largest one
                id = previous + 1;
            } else {
                int64_t v = 0;
                bool ok = !idt.empty();
                bool neg = ok && idt[0] == '-';
                for (size_t k = neg ? 1 : 0; k < idt.size() && ok; ++k) {
                    ok = idt[k] >= '0' && idt[k] <= '9' && v < 100000000000LL;
                    v = v * 10 + (idt[k] - '0');
                }
                if (!ok || v > INT32_MAX)
                    continue;  // an unreadable identifier skips the line
                id = int32_t(neg ? -v : v);
            }
            std::u16string text;
            bool any = false;
            for (size_t k = 2; k < line.tokens.size(); ++k) {
                if (line.tokens[k].size() >= 2 && line.tokens[k][0] == u'"') {
                    text += line.tokens[k].substr(1, line.tokens[k].size() - 2);
                    any = true;
                }
            }
            // A text continues with a quoted piece at the start of each following line.
            while (any && li + 1 < lines.size() && !lines[li + 1].tokens.empty() &&
                   lines[li + 1].tokens[0].size() >= 2 && lines[li + 1].tokens[0][0] == u'"') {
                const std::u16string& piece = lines[++li].tokens[0];
                text += piece.substr(1, piece.size() - 2);
            }
            onString(id, text);
            previous = id;
            continue;
        }
        // Any other word ends the table; the reader may also stop the file here.
        inTable = false;
        if (!onKeyword(kw))
            return;
    }
}
}  // namespace

GStringFileReader::GStringFileReader(const GPathName& path) : path_(new GPathName(path)) {}
GStringFileReader::~GStringFileReader() { delete path_; }

bool GStringFileReader::HandleKeyword(const GString&) { return true; }

namespace {
// The language word of a table header: the usual English names stand for their
// codes, "\"Neutral\"" for the neutral table; any other word is the code itself.
std::u16string MapLanguageName(const std::u16string& word)
{
    if (word == u"English")
        return u"enUS";
    if (word == u"French")
        return u"frFR";
    if (word == u"German")
        return u"deDE";
    if (word == u"Spanish")
        return u"esES";
    if (word == u"\"Neutral\"")
        return u"Neutral";
    return word;
}
}  // namespace

int32_t GStringFileReader::Load()
{
    GExceptionContextScope scope(*path_);
    FileText ft = ReadFileText(*path_);
    GLanguageTable* table = nullptr;
    GEncoding* enc = nullptr;
    int32_t stored = 0;
    ParseStringFile(
        ft,
        [&](const std::u16string& lang, const std::u16string& encName) {
            GString e = UnitsString(encName);
            enc = GGetEncodingByName(e.ConvertTo(GASCIIEncoding::GetInstance()));
            table = GGetLanguageTable(UnitsString(MapLanguageName(lang)));
        },
        [&](int32_t id, const std::u16string& escaped) {
            if (!table)
                return;
            GBuffer units = FromU16(escaped), plain;
            plain.UnescapeUnicode(units);
            GString text;
            if (ft.wide || !enc) {
                text.Assign(plain, GUnicodeEncoding::GetInstance());
                if (ft.wide && enc && enc != GUnicodeEncoding::GetInstance()) {
                    GBuffer bytes;
                    text.ConvertTo(bytes, enc);
                    text.Assign(bytes, enc);
                }
            } else {
                GBuffer bytes;
                for (int32_t i = 0; i < plain.GetUnitCount(); ++i)
                    bytes.AppendByte(uint8_t(plain.GetUnit(i)));
                text.Assign(bytes, enc);
            }
            table->SetString(id, text, enc);
            ++stored;
        },
        [&](const std::u16string& kw) { return HandleKeyword(UnitsString(kw)); });
    return stored;
}

GString GStringFileReader::ReadLanguage()
{
    FileText ft = ReadFileText(*path_);
    GString lang;
    bool done = false;
    ParseStringFile(
        ft,
        [&](const std::u16string& l, const std::u16string&) {
            if (!done)
                lang = UnitsString(MapLanguageName(l));
            done = true;
        },
        [](int32_t, const std::u16string&) {}, [](const std::u16string&) { return true; });
    return lang;
}

bool GPathName::IsStringFile(const GString& prefix, int32_t lowest, int32_t highest, int32_t digits,
                             const GString& filter) const
{
    GString ext;
    GetExtension(ext);
    ext.ToUpper();
    if (!(ext == Ascii("LNG")))
        return false;
    GString base;
    GetBaseName(base);
    base.ToUpper();
    GString f(filter);
    f.ToUpper();
    GBuffer b, p, fl;
    GASCIIEncoding* a = GASCIIEncoding::GetInstance();
    if (base.ConvertTo(b, a) != kGConvertOK)
        return false;
    prefix.ConvertTo(p, a);
    f.ConvertTo(fl, a);
    if (digits < 0 || b.GetLength() < p.GetLength() + fl.GetLength() + digits)
        return false;
    if (p.GetLength() > 0 && b.Find(p, 0, false) != 0)
        return false;
    if (fl.GetLength() > 0 && b.Find(fl, 0, false) < 0)
        return false;
    int64_t number = 0;
    for (int32_t i = 0; i < digits; ++i) {
        unsigned char c = b.GetData()[p.GetLength() + i];
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
    }
    return lowest <= number && number <= highest;
}

// --- dump ------------------------------------------------------------------------------------

void GWriteStringFiles(const GPathName& folder)
{
    GStringArray languages;
    GGetLanguageTableNames(languages);
    GString dumpPrefix = gDumpPrefix ? *gDumpPrefix : GString("");
    for (const GString& language : languages) {
        GLanguageTable* table = MapLookup(language);
        if (!table)
            continue;
        ++table->busy;
        struct Rec {
            GEncoding* enc;
            int32_t id;
            const GString* text;
        };
        std::vector<Rec> recs;
        auto& t = table->GetTable();
        for (int32_t i = 0; i < t.GetSize(); ++i)
            if (t.IsOccupied(i))
                recs.push_back({static_cast<GEncoding*>(t.ValueAt(i).extra), int32_t(t.KeyAt(i)), &t.ValueAt(i).text});
        std::sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) {
            return a.enc != b.enc ? std::less<GEncoding*>()(a.enc, b.enc) : a.id < b.id;
        });
        int32_t group = 0;
        for (size_t k = 0; k < recs.size();) {
            size_t end = k;
            while (end < recs.size() && recs[end].enc == recs[k].enc)
                ++end;
            GEncoding* enc = recs[k].enc;
            bool asUnicode = !enc || enc == GUnicodeEncoding::GetInstance() || enc == GGetJapanesePlatformEncoding();
            GEncoding* fileEnc = asUnicode ? static_cast<GEncoding*>(GUnicodeEncoding::GetInstance()) : enc;
            GString text(GString(""));
            text.Append(Ascii("StringTable "));
            text.Append(language);
            text.Append(Ascii(" "));
            text.Append(enc ? GString(enc->GetName(), GASCIIEncoding::GetInstance()) : Ascii("Unknown"));
            text.Append(GGetLineEnd());
            for (size_t r = k; r < end; ++r) {
                text.Append(Ascii("\tString\t"));
                text.Append(GString(recs[r].id));
                text.Append(Ascii(",\t"));
                GString q(*recs[r].text);
                if (!q.GetEncoding())
                    q.SetEncoding(GUnicodeEncoding::GetInstance());
                q.Quote();
                text.Append(q);
                text.Append(GGetLineEnd());
            }
            text.Append(Ascii("EndStringTable"));
            text.Append(GGetLineEnd());
            GBuffer bytes;
            if (asUnicode) {
                bytes.AppendUnit(0xFEFF);
                bytes.Append(text.ToUnicode());
            } else {
                text.ConvertTo(bytes, fileEnc);
            }
            GString name = dumpPrefix;
            name.Append(Ascii("__StringFile_"));
            name.Append(language);
            name.Append(Ascii("_"));
            name.Append(GString(group));
            name.Append(Ascii(".lng"));
            GPathName file(folder);
            file.AppendString(name);
            GWriteFileAtomically(file, bytes);
            ++group;
            k = end;
        }
        --table->busy;
    }
}

void GDumpStringTables(const GString& runName)
{
    try {
        GPathName prefs(GPathName(GPathName::kProgramFile).GetParent());
        prefs.AppendString(Ascii("LentivaStringFiles.prefs"));
        if (!prefs.FileExists())
            return;
        // The preferences file, in the Unicode encoding: "OutputFolder" of section "General".
        GBuffer bytes;
        {
            GFileInStream in(prefs);
            in.ReadAll(bytes);
        }
        GPrefText text;
        GReadPrefText(bytes, GUnicodeEncoding::GetInstance(), text);
        const GString* value = text.Get("General").Find("OutputFolder");
        GPathName out;
        if (!value || value->IsEmpty()) {
            out = prefs.GetParent();
            text.Get("General").Set("OutputFolder", out.GetPath());
            try {
                GWriteFileAtomically(prefs, GWritePrefText(text, GUnicodeEncoding::GetInstance()));
            } catch (const GException&) {
                // The value is remembered next time; failing to save does not stop the dump.
            }
        } else {
            out = GPathName(*value);
        }
        GDateRecord now = GDateTime::Now(true);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "UTC_%02d%02d%04d_%02d%02d_%d", now.day, now.month, now.year, now.hour,
                      now.minute, GGetProcessId());
        GString folderName = Ascii("strings from run ");
        folderName.Append(runName);
        folderName.Append(Ascii(" "));
        folderName.Append(Ascii(stamp));
        out.AppendString(Ascii("StringFiles"));
        out.AppendString(folderName);
        out.CreateFolder();
        GWriteStringFiles(out);
    } catch (const GException&) {
        // The dump never reports failure.
    }
}

// --- interned strings ------------------------------------------------------------------

GHashTable<GBuffer, GInternEntry*>& GGetInternTable()
{
    static auto* t = new GHashTable<GBuffer, GInternEntry*>(7);
    return *t;
}

void GInternString(GInternEntry*& slot, const GBuffer& text)
{
    if (slot && slot->bytes == text)
        return;
    auto& t = GGetInternTable();
    if (GInternEntry** e = t.Lookup(text)) {
        slot = *e;
        return;
    }
    auto* e = new GInternEntry{GBuffer(text.GetData(), text.GetLength()), text.Hash()};
    t.Insert(e->bytes, e);
    slot = e;
}
