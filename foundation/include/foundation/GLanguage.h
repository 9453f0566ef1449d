// Localised string store: one table per language keyed by string identifier,
// the current language, built-in string tables, string files (".lng"), the
// string dump, interned strings.
#pragma once

#include "foundation/GHashTable.h"
#include "foundation/GString.h"

#include <memory>
#include <string>
#include <vector>

class GPathName;
class GLanguageTable;
using GStringTable = GLanguageTable;

class GLanguageTable {
public:
    struct Entry {
        GString text;
        void* extra = nullptr;
    };
    GLanguageTable() : table_(GNextTableSize(7)) {}
    void SetString(int32_t id, const GString& text, void* extra);
    void Set(int32_t id, const GString& text) { SetString(id, text, nullptr); }
    void AddString(int32_t id, const GString& text, void* extra);
    const GString* FindString(int32_t id) const;
    const Entry* FindEntry(int32_t id) const { return table_.Lookup(uint32_t(id)); }
    void CopyAll(GHashTable<uint32_t, GString>& map);
    int32_t GetCount() const { return table_.GetCount(); }
    GHashTable<uint32_t, Entry>& GetTable() { return table_; }
    int32_t busy = 0;

private:
    GHashTable<uint32_t, Entry> table_;
};

void GInitLanguageTables();
void GFreeLanguageTables();

// The string tables under the names of the library's start and stop, and a
// table's store of one text.
struct GStringTables {
    static void Start() { GInitLanguageTables(); }
    static void Stop() { GFreeLanguageTables(); }
};
const GString& GGetString(int32_t id);
bool GFindString(int32_t id, GString& out);
void GGetStringList(int32_t firstId, GStringArray& out);
bool GLookupString(const GString& language, int32_t id, GString& out);
const GString& GLookupStringRef(const GString& language, int32_t id);
GLanguageTable* GGetLanguageTable(const GString& language);
GLanguageTable* GFindLanguageTable(const GString& language);
void GGetCurrentLanguage(GString& out);
// The library's current language code ("enUS", ...).
inline GString GGetLanguageCode()
{
    GString code;
    GGetCurrentLanguage(code);
    return code;
}
// The table of a language, made (and the language recorded) when absent.
inline GLanguageTable* GGetStringTable(const GString& language) { return GGetLanguageTable(language); }
bool GSetCurrentLanguage(const GString& language);
bool GIsOtherLanguage(const GString& language);
const GStringArray& GGetLanguages();
int32_t GGetLanguageCount();
void GRemoveLanguage(const GString& language);
// The languages that have a table, in the map (for the dump).
void GGetLanguageTableNames(GStringArray& out);

class GLanguageScope {
public:
    explicit GLanguageScope(const GString& language);
    ~GLanguageScope();
    GLanguageScope(const GLanguageScope&) = delete;
    GLanguageScope& operator=(const GLanguageScope&) = delete;

private:
    GString saved_;
};

// Built-in string table entry: identifier (-1: previous + 1) and constant text.
struct GStringTableEntry {
    int32_t id;
    const char* text;
};

void GRegisterStringTable(const GBuffer& language, const char* encodingName, const GStringTableEntry* entries,
                          int32_t count, bool hex);
GEncoding* GGetEncodingByName(const GBuffer& name);
void GSetStringFileSearch(const GPathName& folder, const GString& prefix, int32_t lowest, int32_t highest,
                          int32_t digits);
bool GGetStringFileSearch(GPathName& folder, GString& prefix, int32_t& lowest, int32_t& highest, int32_t& digits);
void GClearStringFileSearch();
void GSetStringFileFolder(const GPathName& folder, const GString& prefix, int32_t lowest, int32_t highest,
                          int32_t digits);
int32_t GLoadStringFiles(const GPathName& folder, const GString& prefix, int32_t lowest, int32_t highest,
                         int32_t digits, const GString& languageFilter);
int32_t GLoadStringFilesForLanguage(const GString& language);
void GListStringFileLanguages(GStringArray& out);
GString GLanguageTag(const GString& language);
void GSetStringDumpPrefix(const GString& prefix);
void GDumpStringTables(const GString& runName);
void GWriteStringFiles(const GPathName& folder);
void GUnescapeString(GString& s);
GString GGetLineEnd();

// The words of a string file as the string-file readers see them: words and
// quoted pieces (kept with their quotes), line by line, with a comma kept on the
// word before it ("Next,"). Hooks of GStringFileReaderBase read on with it.
class GStringFileWordReader {
public:
    explicit GStringFileWordReader(const GString& text);
    explicit GStringFileWordReader(const std::u16string& units);
    ~GStringFileWordReader();
    GStringFileWordReader(const GStringFileWordReader&) = delete;
    GStringFileWordReader& operator=(const GStringFileWordReader&) = delete;

    // The next word anywhere in the text; false at its end.
    bool NextWord(GString& word);
    bool NextUnits(std::u16string& word);
    // The next word of the current line only; false at the line's end.
    bool NextWordOnLine(std::u16string& word);
    // Whether the last word read was the first of its line.
    bool WasLineStart() const { return lineStart_; }
    // Whether the line after the current one begins with a quoted piece.
    bool NextLineStartsWithQuote() const;
    // Drops what is left of the current line.
    void SkipRestOfLine();
    // The next word read is text (what followed a comment's end in its word).
    void PutBack(const GString& text);

private:
    struct Lines;
    std::unique_ptr<Lines> lines_;
    size_t line_ = 0, token_ = 0;
    bool lineStart_ = false;
    std::u16string pending_;
};

// Reads one string file: "StringTable <language> <encoding>" headers, then
// "String <id> \"text\"..." entries, "//" and "/* */" comments, and "#ifdef",
// "#ifndef" and "#endif" lines against the defined symbols. Subclasses decide
// what a table and a string become through the hooks.
class GStringFileReaderBase {
public:
    explicit GStringFileReaderBase(const GPathName& path);
    virtual ~GStringFileReaderBase();
    GStringFileReaderBase(const GStringFileReaderBase&) = delete;
    GStringFileReaderBase& operator=(const GStringFileReaderBase&) = delete;

    // Reads the whole file; errors of opening and reading raise the stream's
    // GException with the file as context.
    void Read();
    const GPathName& GetPath() const { return *path_; }
    // The code of the table being read (after Read: of the last table read).
    const GString& GetLanguage() const { return language_; }
    // The encoding the current table's texts are read and stored in.
    GEncoding* GetEncoding() const { return encoding_; }
    void DefineSymbol(const GString& symbol);
    bool IsSymbolDefined(const GString& symbol) const;

protected:
    // Defines the platform's symbol: "VB_OS_MACOSX", "VB_OS_LINUX" or "WIN".
    virtual void DefinePlatformSymbols();
    // English language names of a header become their codes.
    virtual void MapLanguageName();
    // Comments and directives inside a table; false ends the table.
    virtual bool HandleOtherWord(const GString& word, GStringFileWordReader& reader);
    virtual bool HandleUnknownDirective(const GString& word, GStringFileWordReader& reader);
    // "#ifdef", "#ifndef" and "#endif"; false for any other word.
    virtual bool HandleDirective(const GString& word, GStringFileWordReader& reader);
    virtual void OnBeginRead();
    virtual void OnEndRead();
    virtual void OnBeginTable();
    virtual void AddString(int32_t id, const GString& text) = 0;

private:
    GString DecodeText(const std::u16string& escaped, bool wide) const;
    GPathName* path_;
    std::vector<GString> symbols_;
    GString language_;
    GEncoding* encoding_ = nullptr;
};

// Reads one string file into the language tables.
class GStringFileReader : public GStringFileReaderBase {
public:
    explicit GStringFileReader(const GPathName& path);
    // Reads the file; returns the number of strings stored.
    int32_t Load();
    // The language code of the file's first table (empty when none).
    GString ReadLanguage();

protected:
    // The table of the current language, made when missing.
    void OnBeginTable() override;
    // Stores the text under id in that table, replacing an earlier text.
    void AddString(int32_t id, const GString& text) override;

private:
    GLanguageTable* table_ = nullptr;
    int32_t stored_ = 0;
};

// The description of a string file: the language code of its first table.
struct GStringFileInfo {
    GString language;
};
// Process-wide cache of string-file descriptions, one per path, made on the first request and
// kept until Clear (the library's end).
class GStringFileInfoCache {
public:
    // The cached description of the file; null when none can be made (the file cannot be read).
    static const GStringFileInfo* GetInfo(const GPathName& path);
    static void Clear();
};

// Interned byte strings.
struct GInternEntry {
    GBuffer bytes;
    uint32_t hash;
};
void GInternString(GInternEntry*& slot, const GBuffer& text);
GHashTable<GBuffer, GInternEntry*>& GGetInternTable();
