#include "foundation/GLanguage.h"

#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GLibrary.h"
#include "foundation/GPathName.h"
#include "foundation/GPlatform.h"
#include "foundation/GTextUtil.h"
#include "GPrefText.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
        const GStringFileInfo* info = GStringFileInfoCache::GetInfo(*it.get());
        // Every matching file adds its language, repeats included: the language list
        // (GGetLanguages) drops those it already holds.
        if (info && !info->language.IsEmpty())
            out.Append(info->language);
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
                if (text[i] == '\\' && i + 1 < n && text[i + 1] != '\r' && text[i + 1] != '\n') {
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
            while (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n' && text[i] != '"' &&
                   text[i] != ',')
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

}  // namespace

// The words of a string file, line by line: words and quoted pieces (kept with
// their quotes), a comma kept on the word before it ("Next,", "12,").
struct GStringFileWordReader::Lines {
    std::vector<Line> lines;
};

GStringFileWordReader::GStringFileWordReader(const GString& text) : lines_(new Lines)
{
    GString t(text);
    lines_->lines = SplitLines(ToU16(t.ToUnicode()));
}

GStringFileWordReader::GStringFileWordReader(const std::u16string& units) : lines_(new Lines)
{
    lines_->lines = SplitLines(units);
}

GStringFileWordReader::~GStringFileWordReader() = default;

bool GStringFileWordReader::NextUnits(std::u16string& word)
{
    if (!pending_.empty()) {
        word.swap(pending_);
        pending_.clear();
        return true;
    }
    const std::vector<Line>& lines = lines_->lines;
    while (line_ < lines.size() && token_ >= lines[line_].tokens.size()) {
        ++line_;
        token_ = 0;
    }
    if (line_ >= lines.size())
        return false;
    lineStart_ = token_ == 0;
    word = lines[line_].tokens[token_++];
    return true;
}

bool GStringFileWordReader::NextWord(GString& word)
{
    std::u16string w;
    if (!NextUnits(w))
        return false;
    word = UnitsString(w);
    return true;
}

bool GStringFileWordReader::NextWordOnLine(std::u16string& word)
{
    if (!pending_.empty())
        return NextUnits(word);
    const std::vector<Line>& lines = lines_->lines;
    if (line_ >= lines.size() || token_ >= lines[line_].tokens.size())
        return false;
    lineStart_ = token_ == 0;
    word = lines[line_].tokens[token_++];
    return true;
}

bool GStringFileWordReader::NextLineStartsWithQuote() const
{
    const std::vector<Line>& lines = lines_->lines;
    size_t next = line_ + 1;
    return pending_.empty() && next < lines.size() && !lines[next].tokens.empty() &&
           lines[next].tokens[0].size() >= 2 && lines[next].tokens[0][0] == u'"';
}

void GStringFileWordReader::SkipRestOfLine()
{
    pending_.clear();
    if (line_ < lines_->lines.size()) {
        ++line_;
        token_ = 0;
    }
}

void GStringFileWordReader::PutBack(const GString& text)
{
    GString t(text);
    pending_ = ToU16(t.ToUnicode());
}

namespace {
bool StartsWithUnits(const std::u16string& w, const char16_t* prefix) { return w.rfind(prefix, 0) == 0; }

bool IsQuoted(const std::u16string& w) { return w.size() >= 2 && w[0] == u'"'; }

// The language word of a table header: the usual English names stand for their
// codes, "\"Neutral\"" for the neutral table; any other word is the code itself.
std::u16string MapLanguageWord(const std::u16string& word)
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

// Reads up to the first later word holding "*/"; what follows it in that word
// is given back to the reader. Quoted pieces are never searched.
void SkipBlockComment(GStringFileWordReader& reader)
{
    std::u16string w;
    while (reader.NextUnits(w)) {
        if (IsQuoted(w))
            continue;
        size_t end = w.find(u"*/");
        if (end == std::u16string::npos)
            continue;
        if (end + 2 < w.size())
            reader.PutBack(UnitsString(w.substr(end + 2)));
        return;
    }
}

// The identifier word of an entry: a decimal number, with its comma; "Next"
// counts on from the previous one. False for a word that names no identifier.
bool ParseIdentifier(const std::u16string& idt, int32_t previous, int32_t& id)
{
    if (idt == u"Next,") {
        if (previous == INT32_MAX)
            return false;  // no identifier follows the largest one
        id = previous + 1;
        return true;
    }
    // As atoi: an optional sign and the leading decimal digits; a word without them is 0.
    // A value beyond 32 bits has no identifier: the entry is skipped.
    size_t k = 0;
    bool neg = false;
    if (k < idt.size() && (idt[k] == u'-' || idt[k] == u'+'))
        neg = idt[k++] == u'-';
    int64_t v = 0;
    for (; k < idt.size() && idt[k] >= u'0' && idt[k] <= u'9'; ++k) {
        v = v * 10 + (idt[k] - u'0');
        if (v > INT32_MAX)
            return false;
    }
    id = int32_t(neg ? -v : v);
    return true;
}
}  // namespace

GStringFileReaderBase::GStringFileReaderBase(const GPathName& path) : path_(new GPathName(path)) {}

GStringFileReaderBase::~GStringFileReaderBase() { delete path_; }

void GStringFileReaderBase::DefineSymbol(const GString& symbol)
{
    if (!IsSymbolDefined(symbol))
        symbols_.push_back(symbol);
}

bool GStringFileReaderBase::IsSymbolDefined(const GString& symbol) const
{
    for (const GString& s : symbols_)
        if (s == symbol)
            return true;
    return false;
}

void GStringFileReaderBase::DefinePlatformSymbols()
{
    switch (GPlatform::GetPlatformID()) {
    case 0:
        DefineSymbol(Ascii("VB_OS_MACOSX"));
        break;
    case 1:
        DefineSymbol(Ascii("VB_OS_LINUX"));
        break;
    default:
        DefineSymbol(Ascii("WIN"));
        break;
    }
}

void GStringFileReaderBase::MapLanguageName()
{
    GString t(language_);
    language_ = UnitsString(MapLanguageWord(ToU16(t.ToUnicode())));
}

bool GStringFileReaderBase::HandleOtherWord(const GString& word, GStringFileWordReader& reader)
{
    GString t(word);
    std::u16string w = ToU16(t.ToUnicode());
    if (StartsWithUnits(w, u"//")) {
        reader.SkipRestOfLine();
        return true;
    }
    if (StartsWithUnits(w, u"/*")) {
        SkipBlockComment(reader);
        return true;
    }
    if (StartsWithUnits(w, u"#"))
        return HandleDirective(word, reader) || HandleUnknownDirective(word, reader);
    return false;
}

bool GStringFileReaderBase::HandleUnknownDirective(const GString&, GStringFileWordReader&) { return false; }

bool GStringFileReaderBase::HandleDirective(const GString& word, GStringFileWordReader& reader)
{
    const bool ifdef = word == Ascii("#ifdef"), ifndef = word == Ascii("#ifndef");
    if (word == Ascii("#endif")) {
        reader.SkipRestOfLine();
        return true;
    }
    if (!ifdef && !ifndef)
        return false;
    std::u16string symbol;
    const bool defined = reader.NextWordOnLine(symbol) && IsSymbolDefined(UnitsString(symbol));
    reader.SkipRestOfLine();
    if (defined == ifdef)
        return true;
    // The condition fails: whole lines are skipped up to the matching "#endif"
    // (or the end of the text), nested conditions counted by their first words.
    int depth = 1;
    std::u16string first;
    while (depth > 0 && reader.NextUnits(first)) {
        if (first == u"#ifdef" || first == u"#ifndef")
            ++depth;
        else if (first == u"#endif")
            --depth;
        reader.SkipRestOfLine();
    }
    return true;
}

void GStringFileReaderBase::OnBeginRead() {}
void GStringFileReaderBase::OnEndRead() {}
void GStringFileReaderBase::OnBeginTable() {}

void GStringFileReaderBase::Read()
{
    GExceptionContextScope scope(*path_);
    OnBeginRead();
    DefinePlatformSymbols();
    FileText ft = ReadFileText(*path_);
    GBuffer units = ft.units;
    if (!ft.wide)
        for (int32_t i = 0; i < ft.bytes.GetLength(); ++i)
            units.AppendUnit(ft.bytes.GetData()[i]);  // bytes kept one per unit; decoded per table below
    GStringFileWordReader reader(ToU16(units));
    std::u16string w;
    while (reader.NextUnits(w)) {
        if (w != u"StringTable") {
            // Outside a table words are skipped; comments are still comments, so
            // a header written inside one never starts a table.
            if (StartsWithUnits(w, u"//"))
                reader.SkipRestOfLine();
            else if (StartsWithUnits(w, u"/*"))
                SkipBlockComment(reader);
            continue;
        }
        std::u16string lang, encName;
        if (!reader.NextUnits(lang) || !reader.NextUnits(encName))
            break;
        language_ = UnitsString(lang);
        MapLanguageName();
        encoding_ = GGetEncodingByName(UnitsString(encName).ConvertTo(GASCIIEncoding::GetInstance()));
        reader.SkipRestOfLine();
        OnBeginTable();
        int32_t previous = 0;  // "Next," as the first entry of a table gives 1
        while (reader.NextUnits(w)) {
            if (w != u"String") {
                if (!HandleOtherWord(UnitsString(w), reader))
                    break;  // the word that ends the table is consumed
                continue;
            }
            std::u16string idt;
            if (!reader.NextUnits(idt))
                break;
            // A quoted piece right after the identifier (blanks between, no line end) starts
            // the text and the rest of that line is ignored (a trailing comment may quote
            // too); a quoted piece at the start of each following line continues it. Any
            // other word there leaves the text empty and is read again as the next word.
            std::u16string text, piece;
            bool any = false;
            if (reader.NextWordOnLine(piece)) {
                if (IsQuoted(piece)) {
                    text += piece.substr(1, piece.size() - 2);
                    any = true;
                } else {
                    reader.PutBack(UnitsString(piece));
                }
            }
            while (any && reader.NextWordOnLine(piece)) {
            }
            while (any && reader.NextLineStartsWithQuote()) {
                reader.SkipRestOfLine();
                reader.NextWordOnLine(piece);
                text += piece.substr(1, piece.size() - 2);
                while (reader.NextWordOnLine(piece)) {
                }
            }
            int32_t id;
            if (!ParseIdentifier(idt, previous, id))
                continue;  // an unreadable identifier skips the entry
            AddString(id, DecodeText(text, ft.wide));
            previous = id;
        }
    }
    encoding_ = GASCIIEncoding::GetInstance();
    OnEndRead();
}

namespace {
// The escapes of a quoted string-file text, as the text reader reads them: only a
// backslash escapes (the bytes 0x80 and 0xA5 are characters of the table's
// encoding here, such as the WinAnsi euro sign or a Shift-JIS second byte).
GBuffer UnescapeQuoted(const std::u16string& in)
{
    GBuffer out;
    size_t n = in.size(), i = 0;
    for (; i + 1 < n; ++i) {
        char16_t c = in[i];
        if (c != u'\\') {
            out.AppendUnit(c);
            continue;
        }
        char16_t d = in[++i];
        if (d == u'"' || d == u'\'' || d == u'\\') {
            out.AppendUnit(d);
        } else if (d == u'n') {
            if (GLineEndCR())
                out.AppendUnit(u'\r');
            if (GLineEndLF())
                out.AppendUnit(u'\n');
        } else if (d == u't') {
            out.AppendUnit(u'\t');
        } else {
            out.AppendUnit(c);
            out.AppendUnit(d);
        }
    }
    if (i < n)
        out.AppendUnit(in[i]);
    return out;
}
}  // namespace

GString GStringFileReaderBase::DecodeText(const std::u16string& escaped, bool wide) const
{
    GBuffer plain = UnescapeQuoted(escaped);
    GString text;
    if (wide || !encoding_) {
        text.Assign(plain, GUnicodeEncoding::GetInstance());
        if (wide && encoding_ && encoding_ != GUnicodeEncoding::GetInstance()) {
            GBuffer bytes;
            text.ConvertTo(bytes, encoding_);
            text.Assign(bytes, encoding_);
        }
    } else {
        GBuffer bytes;
        for (int32_t i = 0; i < plain.GetUnitCount(); ++i)
            bytes.AppendByte(uint8_t(plain.GetUnit(i)));
        text.Assign(bytes, encoding_);
    }
    return text;
}

GStringFileReader::GStringFileReader(const GPathName& path) : GStringFileReaderBase(path) {}

void GStringFileReader::OnBeginTable() { table_ = GGetLanguageTable(GetLanguage()); }

void GStringFileReader::AddString(int32_t id, const GString& text)
{
    if (!table_)
        return;
    table_->SetString(id, text, GetEncoding());
    ++stored_;
}

int32_t GStringFileReader::Load()
{
    stored_ = 0;
    table_ = nullptr;
    Read();
    return stored_;
}

namespace {
// Reads only as far as the first table's header.
class FirstLanguageReader : public GStringFileReaderBase {
public:
    using GStringFileReaderBase::GStringFileReaderBase;
    GString first;
    bool seen = false;

protected:
    void OnBeginTable() override
    {
        if (!seen)
            first = GetLanguage();
        seen = true;
    }
    void AddString(int32_t, const GString&) override {}
};
}  // namespace

GString GStringFileReader::ReadLanguage()
{
    FirstLanguageReader reader(GetPath());
    reader.Read();
    return reader.first;
}

namespace {
std::mutex gInfoLock;
std::map<std::string, std::unique_ptr<GStringFileInfo>>& InfoCache()
{
    static std::map<std::string, std::unique_ptr<GStringFileInfo>> cache;
    return cache;
}
}  // namespace

const GStringFileInfo* GStringFileInfoCache::GetInfo(const GPathName& path)
{
    const std::string key = path.GetFileSystemPath();
    std::lock_guard<std::mutex> hold(gInfoLock);
    auto& cache = InfoCache();
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    auto info = std::make_unique<GStringFileInfo>();
    try {
        GStringFileReader reader(path);
        info->language = reader.ReadLanguage();
    } catch (const GException&) {
        return nullptr;  // nothing cached: a later request tries the file again
    }
    return cache.emplace(key, std::move(info)).first->second.get();
}

void GStringFileInfoCache::Clear()
{
    std::lock_guard<std::mutex> hold(gInfoLock);
    InfoCache().clear();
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
        // Raised while the table is read, and lowered however the writing ends.
        struct Busy {
            GLanguageTable* t;
            explicit Busy(GLanguageTable* table) : t(table) { ++t->busy; }
            ~Busy() { --t->busy; }
        } busy(table);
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

bool GString::GetLocalizedString(int32_t id, GString& out) const { return GLookupString(*this, id, out); }
