// Localised string store: one table per language keyed by string identifier,
// the current language, built-in string tables, string files (".lng"), the
// string dump, interned strings.
#pragma once

#include "foundation/GHashTable.h"
#include "foundation/GString.h"

class GPathName;

class GLanguageTable {
public:
    struct Entry {
        GString text;
        void* extra = nullptr;
    };
    GLanguageTable() : table_(GNextTableSize(7)) {}
    void SetString(int32_t id, const GString& text, void* extra);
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
const GString& GGetString(int32_t id);
bool GFindString(int32_t id, GString& out);
void GGetStringList(int32_t firstId, GStringArray& out);
bool GLookupString(const GString& language, int32_t id, GString& out);
const GString& GLookupStringRef(const GString& language, int32_t id);
GLanguageTable* GGetLanguageTable(const GString& language);
GLanguageTable* GFindLanguageTable(const GString& language);
void GGetCurrentLanguage(GString& out);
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

// Reads one string file into the language tables.
class GStringFileReader {
public:
    explicit GStringFileReader(const GPathName& path);
    virtual ~GStringFileReader();
    GStringFileReader(const GStringFileReader&) = delete;
    GStringFileReader& operator=(const GStringFileReader&) = delete;
    // Returns the number of strings stored.
    int32_t Load();
    // The language code of the file's first table (empty when none).
    GString ReadLanguage();
    // Called for the word that ends a table (any word that is not "String", a
    // comment or a directive); returns whether the rest of the file is read.
    virtual bool HandleKeyword(const GString& keyword);

private:
    GPathName* path_;
};

// Interned byte strings.
struct GInternEntry {
    GBuffer bytes;
    uint32_t hash;
};
void GInternString(GInternEntry*& slot, const GBuffer& text);
GHashTable<GBuffer, GInternEntry*>& GGetInternTable();
