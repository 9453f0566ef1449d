// The language list: for every string file known, its path, its language code
// and the language's own name in Roman and in Japanese script, kept in a list
// file (UTF-16 dictionary blocks) so that the names need not be parsed again.
#pragma once

#include "foundation/GPathName.h"

#include <vector>

struct GLanguageInfo {
    GPathName path;
    GString languageID;
    GString romanName;
    GString japaneseName;
};

class GLanguageList {
public:
    GLanguageList();
    ~GLanguageList() = default;
    // Replacing the process-wide list saves and deletes the previous one.
    static void SetInstance(GLanguageList* list);
    static GLanguageList* GetInstance();

    void SetPathAndLoad(const GPathName& path);
    void Load();
    // Rewrites the list file (through a temporary beside it); nothing without one.
    void Save();
    GLanguageInfo& FindOrAdd(const GPathName& stringFile);
    void GetDisplayName(const GString& languageID, GString& out) const;
    void FindIDByDisplayName(const GString& name, GString& out) const;
    const GString& GetRomanName(const GString& languageID) const;
    const GString& GetJapaneseName(const GString& languageID) const;
    void SetScript(int32_t script) { script_ = script; }
    int32_t GetCount() const { return int32_t(entries_.size()); }
    const GLanguageInfo& GetEntry(int32_t i) const { return entries_[size_t(i)]; }

    // Registers "English" under 921032 and 921033 for "enUS".
    static void RegisterBuiltInStrings();

private:
    const GLanguageInfo* Find(const GString& id) const;
    GPathName file_;
    std::vector<GLanguageInfo> entries_;
    int32_t script_ = 0;
};
