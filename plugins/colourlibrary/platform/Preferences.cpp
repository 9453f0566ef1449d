#include "Preferences.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileSpecURL.h"
#include "platform/os/os.h"

namespace Kelbar {
namespace {

std::map<std::string, std::unique_ptr<Preferences>>& Registry() {
  static auto* r = new std::map<std::string, std::unique_ptr<Preferences>>;
  return *r;
}

// Registry value names are narrow; a separator in a name would reach another key.
bool NameOk(const std::string& n) { return !n.empty() && n.find('\\') == std::string::npos && n.size() < 256; }

std::string Dword(std::uint32_t v) {
  std::string d(4, '\0');
  for (int i = 0; i < 4; ++i) d[std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return d;
}
bool ReadDword(const std::string& d, std::uint32_t& v) {
  if (d.size() != 4) return false;
  v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[std::size_t(i)]);
  return true;
}

}  // namespace

void Preferences::Register(const std::string& name, Preferences* store) {
  Registry().erase(name);
  if (store) Registry()[name].reset(store);
}

void Preferences::RegisterOwned(const std::string& name, std::unique_ptr<Preferences> store) {
  Registry().erase(name);
  Registry()[name] = std::move(store);
}

void Preferences::Unregister(const std::string& name) { Registry().erase(name); }

Preferences* Preferences::Find(const std::string& name) {
  auto it = Registry().find(name);
  if (it == Registry().end() || !it->second) return nullptr;
  it->second->Synchronize();
  return it->second.get();
}

GroupRef Preferences::GetRootGroupOf(const std::string& name) {
  Preferences* p = Find(name);
  return p ? GroupRef::Adopt(p->GetRootGroup()) : GroupRef();
}

bool Preferences::SynchronizeStore(const std::string& name) {
  auto it = Registry().find(name);
  return it != Registry().end() && it->second && it->second->Synchronize();
}

bool Preferences::FlushStore(const std::string& name) {
  auto it = Registry().find(name);
  return it != Registry().end() && it->second && it->second->Flush();
}

void Preferences::FlushAll() {
  for (auto& e : Registry())
    if (e.second) e.second->Flush();
}

void Preferences::ReleaseAll() {
  FlushAll();
  Registry().clear();
}

void Preferences::UseRegistryStore() { RegisterOwned("UserPreferences", std::make_unique<PreferencesWinRegistry>()); }
void InstallRegistryPreferences() { Preferences::UseRegistryStore(); }

bool PreferencesGroup::SetFileSpec(const std::string& key, const FileSpec& spec) {
  FileSpecURL url;
  FileSpec copy = spec;
  if (!url.FromFileSpec(copy)) return false;
  return SetString(key, url.GetURLString(false));
}

FileSpec PreferencesGroup::GetFileSpec(const std::string& key) {
  const std::string text = GetString(key);
  FileSpec out;
  if (text.empty()) return out;
  FileSpecURL url(text);
  if (!url.ToFileSpec(out, false)) out.Clear();
  return out;
}

bool PreferencesGroup::SetURL(const std::string& key, const FileSpecURL& url) {
  return SetString(key, url.GetURLString(false));
}

FileSpecURL PreferencesGroup::GetURL(const std::string& key) { return FileSpecURL(GetString(key)); }

// ---- the registry store

PreferencesGroup* PreferencesWinRegistry::GetRootGroup() {
  const std::string key = std::string(machine_ ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") +
                          "\\software\\VornBrennick\\" + (subKey_.empty() ? std::string("Kelbar") : subKey_);
  auto* g = new WinRegistryPreferenceGroup(key);
  g->AddRef();
  return g;
}

int WinRegistryPreferenceGroup::GetType(const std::string& name) {
  if (!NameOk(name)) return 0;
  for (const auto& sub : qxos::RegistrySubKeys(key_))
    if (sub == name) return 1;
  qxos::RegistryValue v;
  std::uint32_t kind = 0;
  if (!qxos::RegistryGet(key_, name + "____Type", v) || !ReadDword(v.data, kind)) return 0;
  return int(kind);
}

PreferencesGroup* WinRegistryPreferenceGroup::GetGroup(const std::string& name) {
  if (GetType(name) != 1) return nullptr;
  auto* g = new WinRegistryPreferenceGroup(key_ + "\\" + name);
  g->AddRef();
  return g;
}

PreferencesGroup* WinRegistryPreferenceGroup::CreateGroup(const std::string& name) {
  if (!NameOk(name)) return nullptr;
  const std::string sub = key_ + "\\" + name;
  // A key exists once it holds a value; the group's own marker value makes it.
  qxos::RegistryValue mark{qxos::kRegString, ""};
  if (GetType(name) != 1 && !qxos::RegistrySet(sub, "____Group", mark)) return nullptr;
  auto* g = new WinRegistryPreferenceGroup(sub);
  g->AddRef();
  return g;
}

void WinRegistryPreferenceGroup::RemoveKey(const std::string& name) {
  if (NameOk(name)) qxos::RegistryDelete(key_ + "\\" + name, "");
}

bool WinRegistryPreferenceGroup::Put(const std::string& name, int type, const std::string& data) {
  if (!NameOk(name)) return false;
  qxos::RegistryValue v{type == 4 || type == 6 ? qxos::kRegDword
                        : type == 7            ? qxos::kRegBinary
                                               : qxos::kRegString,
                        data};
  return qxos::RegistrySet(key_, name, v) &&
         qxos::RegistrySet(key_, name + "____Type", qxos::RegistryValue{qxos::kRegDword, Dword(std::uint32_t(type))});
}

bool WinRegistryPreferenceGroup::Get(const std::string& name, int type, std::string& data) {
  if (GetType(name) != type) return false;
  qxos::RegistryValue v;
  if (!qxos::RegistryGet(key_, name, v)) return false;
  data = v.data;
  return true;
}

bool WinRegistryPreferenceGroup::SetString(const std::string& k, const std::string& v) { return Put(k, 2, v); }
std::string WinRegistryPreferenceGroup::GetString(const std::string& k) {
  std::string d;
  return Get(k, 2, d) ? d : std::string();
}
bool WinRegistryPreferenceGroup::SetWString(const std::string& k, const ustring& v) {
  return Put(k, 3, Utf16ToUtf8(v));
}
ustring WinRegistryPreferenceGroup::GetWString(const std::string& k) {
  std::string d;
  return Get(k, 3, d) ? Utf8ToUtf16(d) : ustring();
}
bool WinRegistryPreferenceGroup::SetProtectedString(const std::string& k, const ustring& v) {
  return Put(k, 8, ObscureText(Utf16ToUtf8(v)));
}
ustring WinRegistryPreferenceGroup::GetProtectedString(const std::string& k) {
  std::string d;
  return Get(k, 8, d) ? Utf8ToUtf16(RevealText(d)) : ustring();
}
bool WinRegistryPreferenceGroup::SetInteger(const std::string& k, std::int32_t v) {
  return Put(k, 4, Dword(std::uint32_t(v)));
}
std::int32_t WinRegistryPreferenceGroup::GetInteger(const std::string& k) {
  std::string d;
  std::uint32_t v = 0;
  return Get(k, 4, d) && ReadDword(d, v) ? std::int32_t(v) : 0;
}
bool WinRegistryPreferenceGroup::SetReal(const std::string& k, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", v);
  return Put(k, 5, buf);
}
double WinRegistryPreferenceGroup::GetReal(const std::string& k) {
  std::string d;
  return Get(k, 5, d) ? std::strtod(d.c_str(), nullptr) : 0.0;
}
bool WinRegistryPreferenceGroup::SetBoolean(const std::string& k, bool v) { return Put(k, 6, Dword(v ? 1 : 0)); }
bool WinRegistryPreferenceGroup::GetBoolean(const std::string& k) {
  std::string d;
  std::uint32_t v = 0;
  return Get(k, 6, d) && ReadDword(d, v) && v != 0;
}
bool WinRegistryPreferenceGroup::SetData(const std::string& k, const std::vector<unsigned char>& v) {
  return Put(k, 7, std::string(v.begin(), v.end()));
}
std::vector<unsigned char> WinRegistryPreferenceGroup::GetData(const std::string& k) {
  std::string d;
  if (!Get(k, 7, d)) return {};
  return std::vector<unsigned char>(d.begin(), d.end());
}

}  // namespace Kelbar
