// The preference registry: the process-wide list of preference modules, each
// under a numeric identifier, layered for reading (larger identifiers first) and
// addressed one by one for writing. Sections marked "true" in the section
// "PrefSharing" are read from and written to the shared module (-2).
// Used from one thread at a time.
#pragma once

#include "foundation/GPrefModule.h"

#include <utility>
#include <vector>

enum : int32_t {
    kGPrefShared = -2,    // "Lentiva.uprefs", per user, shared by the products
    kGPrefUser = -3,      // "<product>.uprefs", per user
    kGPrefAllUsers = -4,  // "<product>.sprefs", all users
    kGPrefDefaults = -5,  // defaults in memory
};
// Flags of GPreferences::Initialize.
enum : int32_t { kGPrefInitDefaults = 1, kGPrefInitAllUsers = 2, kGPrefInitUser = 4, kGPrefInitShared = 8 };

class GPrefPathTranslator {
public:
    virtual void ToStored(GString& text) = 0;
    virtual void FromStored(GString& text) = 0;
    virtual bool IsActive(int32_t kind) = 0;
    virtual ~GPrefPathTranslator() = default;
};

class GPreferences {
public:
    static void ModuleStart();
    // Saves every module, then empties the registry (also when a save fails,
    // whose exception is passed on).
    static void ModuleStop();

    static void InstallModule(int32_t id, GPrefModule* module, bool owned);
    static GPrefModule* GetModule(int32_t id);
    static void RemoveModule(int32_t id);
    static void Initialize(const GString& product, int32_t flags);
    static void SetEncoding(GEncoding* encoding);
    static GEncoding* GetEncoding();

    static void SaveAll();
    static void LoadAll();
    static void BeginTransaction();
    static void EndTransaction(bool keep);
    static bool IsModified();
    static void Restore(const std::vector<std::pair<int32_t, GPrefModule*>>& modules);

    static const GString& GetLayered(const GBuffer& section, const GBuffer& key);
    static const GString& Get(const GBuffer& section, const GBuffer& key);
    static bool HasAny(const GBuffer& section, const GBuffer& key);
    static bool Has(int32_t id, const GBuffer& section, const GBuffer& key);
    static const GString& GetFrom(int32_t id, const GBuffer& section, const GBuffer& key);
    static int32_t GetInt(const GBuffer& section, const GBuffer& key);
    static bool GetBool(const GBuffer& section, const GBuffer& key);
    static GPathName GetPath(const GBuffer& section, const GBuffer& key);
    // The value as a PDF date: the current time (UTC) when it does not parse.
    static GDateTime GetDate(const GBuffer& section, const GBuffer& key);
    // Changes date only when the value parses; returns whether it did.
    static bool GetDate(const GBuffer& section, const GBuffer& key, GDateTime& date);
    // Values kept scrambled (UTF-8, the library's scrambling, hexadecimal digits).
    // Scrambling only keeps a value from being read at a glance; it is no
    // protection of a secret. Any failure reads as the empty text.
    static GString GetScrambled(const GBuffer& section, const GBuffer& key);
    static int32_t GetScrambledInt(const GBuffer& section, const GBuffer& key);
    // The same reads filling a caller's variable.
    static void GetInt(const GBuffer& section, const GBuffer& key, int32_t& out) { out = GetInt(section, key); }
    static void GetBool(const GBuffer& section, const GBuffer& key, bool& out) { out = GetBool(section, key); }
    static void GetPath(const GBuffer& section, const GBuffer& key, GPathName& out) { out = GetPath(section, key); }
    static void GetScrambled(const GBuffer& section, const GBuffer& key, GString& out)
    {
        out = GetScrambled(section, key);
    }
    static void GetScrambledInt(const GBuffer& section, const GBuffer& key, int32_t& out)
    {
        out = GetScrambledInt(section, key);
    }

    static void Set(int32_t id, const GBuffer& section, const GBuffer& key, const GString& value);
    static void SetPermanent(int32_t id, const GBuffer& section, const GBuffer& key, const GString& value);
    static void SetText(int32_t id, const GBuffer& section, const GBuffer& key, const char* value);
    static void SetInt(int32_t id, const GBuffer& section, const GBuffer& key, int32_t value);
    static void SetBool(int32_t id, const GBuffer& section, const GBuffer& key, bool value);
    static void SetPath(int32_t id, const GBuffer& section, const GBuffer& key, const GPathName& value);
    static void SetDate(int32_t id, const GBuffer& section, const GBuffer& key, const GDateTime& value);
    static void SetScrambled(int32_t id, const GBuffer& section, const GBuffer& key, const GString& value);
    static void SetScrambledInt(int32_t id, const GBuffer& section, const GBuffer& key, int32_t value);
    static void SetDefault(int32_t id, const GBuffer& section, const GBuffer& key, const GString& value);
    static void Remove(int32_t id, const GBuffer& section, const GBuffer& key);
    static int32_t RemoveSection(int32_t id, const GBuffer& section);
    static void GetSectionNames(int32_t id, GBufferArray& out);

    static bool IsShared(const GBuffer& section);
    static void SetSharing(int32_t id, const GBuffer& section, bool shared);
    static void Share(const GBuffer& section);
    static void ShareAll();

    static void AddPathTranslator(GPrefPathTranslator* translator);
    static bool AnyTranslatorActive(int32_t kind);
    static void TranslateToStore(int32_t kind, GString& text);
    static void TranslateFromStore(int32_t kind, GString& text);

    // Signal 105 (preferences changed).
    static void NotifyChanged();

private:
    // The module addressed by a write: -3 goes to -2 for a shared section.
    static GPrefModule& Target(int32_t id, const GBuffer& section);
    static GPrefModule& Require(int32_t id);
};

// Signal 100 (trim memory) and signal 101 (idle tick), sent by the host's idle loop.
void GSendTrimMessage();
void GSendIdleMessage();
