#include "foundation/GPreferences.h"

#include "foundation/GFilterStreams.h"
#include "foundation/GRandom.h"
#include "foundation/GSignal.h"

#include <cstdlib>
#include <vector>

namespace {
struct Entry {
    int32_t id;
    GPrefModule* module;
    bool owned;
};
std::vector<Entry>& Modules()
{
    static auto* m = new std::vector<Entry>();
    return *m;
}
std::vector<GPrefPathTranslator*>& Translators()
{
    static auto* t = new std::vector<GPrefPathTranslator*>();
    return *t;
}
GEncoding* gPrefEncoding = nullptr;

const GBuffer& SharingSection()
{
    static const GBuffer s("PrefSharing");
    return s;
}

void DeleteModules()
{
    for (Entry& e : Modules())
        if (e.owned)
            delete e.module;
    Modules().clear();
    GRefCount::Release(gPrefEncoding);
}
}  // namespace

void GPreferences::ModuleStart()
{
    GSetSharedInstance(gPrefEncoding, static_cast<GEncoding*>(GUnicodeEncoding::GetInstance()));
}

void GPreferences::ModuleStop()
{
    try {
        for (Entry& e : Modules())
            e.module->Save();
    } catch (const GException&) {
        DeleteModules();
        throw;
    }
    DeleteModules();
    auto& t = Translators();
    while (!t.empty()) {
        delete t.back();
        t.pop_back();
    }
}

void GPreferences::InstallModule(int32_t id, GPrefModule* module, bool owned)
{
    auto& m = Modules();
    for (Entry& e : m) {
        if (e.id == id) {
            if (e.owned && e.module != module)
                delete e.module;
            e.module = module;
            e.owned = owned;
            return;
        }
    }
    auto at = m.begin();
    while (at != m.end() && at->id > id)
        ++at;
    m.insert(at, Entry{id, module, owned});
}

GPrefModule* GPreferences::GetModule(int32_t id)
{
    for (Entry& e : Modules())
        if (e.id == id)
            return e.module;
    return nullptr;
}

void GPreferences::RemoveModule(int32_t id)
{
    auto& m = Modules();
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (it->id == id) {
            if (it->owned)
                delete it->module;
            m.erase(it);
            return;
        }
    }
}

void GPreferences::Initialize(const GString& product, int32_t flags)
{
    auto file = [&](int32_t folderId, const char* ext) {
        GPathName p(folderId);
        GString name(product);
        name.Append(GString(ext));
        p.AppendString(name);
        return p;
    };
    if (flags & kGPrefInitUser)
        InstallModule(kGPrefUser, new GPrefFileModule(file(GPathName::kUserPrefs, ".uprefs"), gPrefEncoding), true);
    if (flags & kGPrefInitShared) {
        GPathName p(GPathName::kUserPrefs);
        p.AppendString(GString("Lentiva.uprefs"));
        InstallModule(kGPrefShared, new GPrefSharedFileModule(p, GUnicodeEncoding::GetInstance()), true);
    }
    if (flags & kGPrefInitAllUsers)
        InstallModule(kGPrefAllUsers, new GPrefFileModule(file(GPathName::kCommonPrefs, ".sprefs"), gPrefEncoding),
                      true);
    if (flags & kGPrefInitDefaults)
        InstallModule(kGPrefDefaults, new GPrefMemoryModule(), true);
}

void GPreferences::SetEncoding(GEncoding* encoding)
{
    GSetSharedInstance(gPrefEncoding, encoding);
    auto& m = Modules();
    for (auto it = m.rbegin(); it != m.rend(); ++it)
        it->module->SetEncoding(encoding);
}

GEncoding* GPreferences::GetEncoding() { return gPrefEncoding; }

void GPreferences::SaveAll()
{
    for (Entry& e : Modules())
        e.module->Save();
}

void GPreferences::LoadAll()
{
    for (Entry& e : Modules())
        e.module->Load();
    ShareAll();
}

void GPreferences::BeginTransaction()
{
    for (Entry& e : Modules())
        e.module->BeginTransaction();
}

void GPreferences::EndTransaction(bool keep)
{
    for (Entry& e : Modules())
        e.module->EndTransaction(keep);
}

bool GPreferences::IsModified()
{
    for (Entry& e : Modules())
        if (e.module->IsModified())
            return true;
    return false;
}

void GPreferences::Restore(const std::vector<std::pair<int32_t, GPrefModule*>>& modules)
{
    for (const auto& [id, module] : modules)
        if (GPrefModule* m = GetModule(id))
            m->MergeFrom(*module);
}

const GString& GPreferences::GetLayered(const GBuffer& section, const GBuffer& key)
{
    for (Entry& e : Modules())
        if (e.id != kGPrefShared && e.module->Has(section, key))
            return e.module->Get(section, key);
    return GEmptyString();
}

GPrefModule& GPreferences::Require(int32_t id)
{
    GPrefModule* m = GetModule(id);
    if (!m)
        throw GSimpleException(kGErrNotFound);  // the caller installs the modules it addresses
    return *m;
}

const GString& GPreferences::Get(const GBuffer& section, const GBuffer& key)
{
    if (IsShared(section))
        return Require(kGPrefShared).Get(section, key);
    return GetLayered(section, key);
}

bool GPreferences::HasAny(const GBuffer& section, const GBuffer& key)
{
    for (Entry& e : Modules())
        if (e.module->Has(section, key))
            return true;
    return false;
}

bool GPreferences::Has(int32_t id, const GBuffer& section, const GBuffer& key) { return Require(id).Has(section, key); }

const GString& GPreferences::GetFrom(int32_t id, const GBuffer& section, const GBuffer& key)
{
    return Require(id).Get(section, key);
}

int32_t GPreferences::GetInt(const GBuffer& section, const GBuffer& key)
{
    GBuffer a = Get(section, key).ConvertTo(GASCIIEncoding::GetInstance());
    return int32_t(std::atol(a.GetCString()));
}

bool GPreferences::GetBool(const GBuffer& section, const GBuffer& key) { return Get(section, key) == GString("true"); }

GPathName GPreferences::GetPath(const GBuffer& section, const GBuffer& key)
{
    GString text(Get(section, key));
    TranslateFromStore(1, text);
    GPathName p;
    p.SetPath(text);
    return p;
}

GDateTime GPreferences::GetDate(const GBuffer& section, const GBuffer& key)
{
    GDateTime d(true);
    GetDate(section, key, d);
    return d;
}

bool GPreferences::GetDate(const GBuffer& section, const GBuffer& key, GDateTime& date)
{
    GBuffer text = Get(section, key).ConvertTo(GGetPlatformEncoding());
    GDateTime parsed(date);
    if (parsed.ParsePDFDate(text) == 0)
        return false;
    date = parsed;
    return true;
}

void GPreferences::SetDate(int32_t id, const GBuffer& section, const GBuffer& key, const GDateTime& value)
{
    GBuffer text;
    value.ToPDFDate(text);
    Set(id, section, key, GString(text, GGetPlatformEncoding()));
}

GString GPreferences::GetScrambled(const GBuffer& section, const GBuffer& key)
{
    try {
        GBuffer hex = Get(section, key).ConvertTo(GASCIIEncoding::GetInstance());
        GBuffer scrambled;
        GHexText::Decode(hex, scrambled);
        GMemoryInStream in(scrambled);
        GDecryptInStream plain(in);
        GBuffer utf8;
        plain.ReadAll(utf8);
        GString out;
        out.AssignStrict(utf8, GUTF8Encoding::GetInstance());
        return out;
    } catch (const GException&) {
        return GString();
    }
}

int32_t GPreferences::GetScrambledInt(const GBuffer& section, const GBuffer& key)
{
    return GetScrambled(section, key).ToInt();
}

void GPreferences::SetScrambled(int32_t id, const GBuffer& section, const GBuffer& key, const GString& value)
{
    GBuffer scrambled;
    {
        GMemoryOutStream sink(scrambled);
        GEncryptOutStream enc(sink);
        enc.Write(value.ConvertTo(GUTF8Encoding::GetInstance()));
    }
    GBuffer hex;
    GHexText::Encode(scrambled, hex);
    Set(id, section, key, GString(hex, GASCIIEncoding::GetInstance()));
}

void GPreferences::SetScrambledInt(int32_t id, const GBuffer& section, const GBuffer& key, int32_t value)
{
    SetScrambled(id, section, key, GString(value));
}

GPrefModule& GPreferences::Target(int32_t id, const GBuffer& section)
{
    if (id == kGPrefUser && IsShared(section))
        id = kGPrefShared;
    return Require(id);
}

void GPreferences::Set(int32_t id, const GBuffer& section, const GBuffer& key, const GString& value)
{
    Target(id, section).Set(section, key, value);
}

void GPreferences::SetPermanent(int32_t id, const GBuffer& section, const GBuffer& key, const GString& value)
{
    Target(id, section).SetPermanent(section, key, value);
}

void GPreferences::SetText(int32_t id, const GBuffer& section, const GBuffer& key, const char* value)
{
    Set(id, section, key, GString(value));
}

void GPreferences::SetInt(int32_t id, const GBuffer& section, const GBuffer& key, int32_t value)
{
    Set(id, section, key, GString(value));
}

void GPreferences::SetBool(int32_t id, const GBuffer& section, const GBuffer& key, bool value)
{
    Set(id, section, key, GString(value ? "true" : "false"));
}

void GPreferences::SetPath(int32_t id, const GBuffer& section, const GBuffer& key, const GPathName& value)
{
    GString text(value.GetPath());
    TranslateToStore(1, text);
    Set(id, section, key, text);
}

void GPreferences::SetDefault(int32_t id, const GBuffer& section, const GBuffer& key, const GString& value)
{
    GPrefModule& m = Target(id, section);
    if (!m.Has(section, key))
        m.Set(section, key, value);
}

void GPreferences::Remove(int32_t id, const GBuffer& section, const GBuffer& key) { Require(id).Remove(section, key); }
int32_t GPreferences::RemoveSection(int32_t id, const GBuffer& section) { return Require(id).RemoveSection(section); }
void GPreferences::GetSectionNames(int32_t id, GBufferArray& out) { Require(id).GetSectionNames(out); }

bool GPreferences::IsShared(const GBuffer& section)
{
    if (section == SharingSection())
        return false;
    return GetLayered(SharingSection(), section) == GString("true");
}

void GPreferences::SetSharing(int32_t id, const GBuffer& section, bool shared)
{
    Require(id).Set(SharingSection(), section, GString(shared ? "true" : "false"));
    Share(section);
}

void GPreferences::Share(const GBuffer& section)
{
    if (!IsShared(section))
        return;
    GPrefModule& shared = Require(kGPrefShared);
    for (Entry& e : Modules()) {
        if (e.id == kGPrefShared)
            continue;
        GBufferArray keys;
        e.module->GetKeys(section, keys);
        for (int32_t i = 0; i < keys.GetCount(); ++i)
            if (!shared.Has(section, keys[i]))
                shared.Set(section, keys[i], e.module->Get(section, keys[i]));
    }
}

void GPreferences::ShareAll()
{
    GBufferArray names;
    for (Entry& e : Modules())
        if (e.id != kGPrefShared)
            e.module->GetKeys(SharingSection(), names);
    for (int32_t i = 0; i < names.GetCount(); ++i)
        Share(names[i]);
}

void GPreferences::AddPathTranslator(GPrefPathTranslator* translator)
{
    if (translator)
        Translators().push_back(translator);
}

bool GPreferences::AnyTranslatorActive(int32_t kind)
{
    for (GPrefPathTranslator* t : Translators())
        if (t->IsActive(kind))
            return true;
    return false;
}

void GPreferences::TranslateToStore(int32_t kind, GString& text)
{
    for (GPrefPathTranslator* t : Translators())
        if (t->IsActive(kind))
            t->ToStored(text);
}

void GPreferences::TranslateFromStore(int32_t kind, GString& text)
{
    for (GPrefPathTranslator* t : Translators())
        if (t->IsActive(kind))
            t->FromStored(text);
}

void GPreferences::NotifyChanged() { GSignal<GEmptyMessage>::Get(kGSignalUnitChanged)->Emit(GEmptyMessage()); }

void GSendTrimMessage() { GSignal<GEmptyMessage>::Get(kGSignalIdle)->Emit(GEmptyMessage()); }
void GSendIdleMessage() { GSignal<GEmptyMessage>::Get(kGSignalIdleTime)->Emit(GEmptyMessage()); }
