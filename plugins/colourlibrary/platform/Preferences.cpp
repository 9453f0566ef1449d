#include "Preferences.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileSpecURL.h"
#include "SpecialFolders.h"
#include "platform/os/os.h"

namespace Kelbar {
namespace {

bool SameKeyName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::map<std::string, std::unique_ptr<Preferences>>& Registry() {
  static auto* r = new std::map<std::string, std::unique_ptr<Preferences>>;
  return *r;
}

// Registry names are narrow; a separator in a name would reach another key. Key names hold at
// most 255 characters; a value is found by names of up to 1023, its kind value's included.
constexpr std::size_t kMaxKeyName = 255, kMaxValueName = 1023 - 8;  // 8: "____Type"
bool NameOk(const std::string& n, std::size_t max = kMaxValueName) {
  return !n.empty() && n.find('\\') == std::string::npos && n.size() <= max;
}

std::string Dword(std::uint32_t v) {
  std::string d(4, '\0');
  for (int i = 0; i < 4; ++i) d[std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return d;
}
// A 32-bit value of at most 4 bytes, little-endian; a larger one is no 32-bit value.
bool ReadDword(const std::string& d, std::uint32_t& v) {
  if (d.empty() || d.size() > 4) return false;
  v = 0;
  for (std::size_t i = d.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(d[i]);
  return true;
}

// A number as "%f" writes it (six decimals); the buffer holds any double.
std::string RealText(double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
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
FileSpec PreferencesGroup::GetFileSpec(std::int32_t key) { return GetFileSpec(Key(key)); }
FileSpecURL PreferencesGroup::GetURL(std::int32_t key) { return GetURL(Key(key)); }

// ---- the registry store

PreferencesWinRegistry::~PreferencesWinRegistry() {
  if (root_ && root_->Release()) delete root_;
}

PreferencesGroup* PreferencesWinRegistry::GetRootGroup() {
  if (!root_) {
    // Without a key of its own the store uses the application's narrow name (the executable's
    // name unless one was set); a backslash in it would name a deeper key, so it becomes "_".
    std::string app = subKey_;
    if (app.empty()) {
      app = GetApplicationNameA();
      for (char& c : app)
        if (c == '\\') c = '_';
      if (app.empty()) app = "Kelbar";
    }
    const std::string key =
        std::string(machine_ ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") + "\\software\\VornBrennick\\" + app;
    // The keys down to the application key are made (opened when present); a registry that
    // cannot be written gives no root group.
    if (qxos::RegistryValueNames(key).empty() && qxos::RegistrySubKeys(key).empty() &&
        !WriteValue(key, "____Group", qxos::kRegString, ""))
      return nullptr;
    root_ = new WinRegistryPreferenceGroup(key);
    root_->AddRef();
  }
  root_->AddRef();
  return root_;
}

bool ReadValue(const std::string& key, const std::string& name, int type, std::string& data) {
  // The registry's own look-up ignores case; a value is found here only by its exact name.
  for (const std::string& n : qxos::RegistryValueNames(key)) {
    if (n != name) continue;
    qxos::RegistryValue v;
    if (!qxos::RegistryGet(key, n, v) || v.type != type) return false;
    data = v.data;
    return true;
  }
  return false;
}

bool WriteValue(const std::string& key, const std::string& name, int type, const std::string& data) {
  return qxos::RegistrySet(key, name, qxos::RegistryValue{static_cast<qxos::RegistryType>(type), data});
}

bool DeleteKeyTree(const std::string& key) { return qxos::RegistryDelete(key, ""); }

int WinRegistryPreferenceGroup::GetType(const std::string& name) {
  if (!NameOk(name)) return 0;
  // A sub-key is found as the registry finds keys, without regard to the case of its letters.
  for (const auto& sub : qxos::RegistrySubKeys(key_))
    if (SameKeyName(sub, name)) return 1;
  std::string d;
  std::uint32_t kind = 0;
  if (!ReadValue(key_, name + "____Type", qxos::kRegDword, d) || !ReadDword(d, kind)) return 0;
  return int(kind);
}

PreferencesGroup* WinRegistryPreferenceGroup::GetGroup(const std::string& name) {
  if (GetType(name) != 1) return nullptr;
  // A group opened (not created) is for reading: its setters fail.
  auto* g = new WinRegistryPreferenceGroup(key_ + "\\" + name, true);
  g->AddRef();
  return g;
}

PreferencesGroup* WinRegistryPreferenceGroup::CreateGroup(const std::string& name) {
  if (!NameOk(name, kMaxKeyName)) return nullptr;
  const std::string sub = key_ + "\\" + name;
  // A key exists once it holds a value; the group's own marker value makes it.
  if (GetType(name) != 1 && !WriteValue(sub, "____Group", qxos::kRegString, "")) return nullptr;
  auto* g = new WinRegistryPreferenceGroup(sub);
  g->AddRef();
  return g;
}

// The sub-key with everything below it; a value of that name stays.
void WinRegistryPreferenceGroup::RemoveKey(const std::string& name) {
  if (NameOk(name, kMaxKeyName)) DeleteKeyTree(key_ + "\\" + name);
}

// The kind first: a value whose kind cannot be recorded is not written.
bool WinRegistryPreferenceGroup::Put(const std::string& name, int kind, const std::string& data) {
  if (!NameOk(name) || readOnly_) return false;
  const int type = kind == 4 || kind == 6 ? qxos::kRegDword : kind == 7 ? qxos::kRegBinary : qxos::kRegString;
  return WriteValue(key_, name + "____Type", qxos::kRegDword, Dword(std::uint32_t(kind))) &&
         WriteValue(key_, name, type, data);
}

// The value of that exact name and registry type, when the recorded kind is the wanted one (or
// none is recorded and orElseNone allows values written by other programs).
bool WinRegistryPreferenceGroup::Get(const std::string& name, int kind, int type, bool orElseNone, std::string& data) {
  const int recorded = GetType(name);
  if (recorded != kind && !(orElseNone && recorded == 0)) return false;
  return ReadValue(key_, name, type, data);
}

// Texts of the registry file are UTF-8: a narrow (system code page) text is converted on the
// way in and out, as the registry's narrow functions convert, so that its wide reading sees the
// same characters. Bytes that are not UTF-8 (written by another program) are taken as they are.
bool WinRegistryPreferenceGroup::SetString(const std::string& k, const std::string& v) {
  return Put(k, 2, Utf16ToUtf8(AnsiToUtf16(v.substr(0, v.find('\0')))));
}
std::string WinRegistryPreferenceGroup::GetString(const std::string& k) {
  std::string d;
  if (!Get(k, 2, qxos::kRegString, false, d)) return std::string();
  d = d.substr(0, d.find('\0'));
  const ustring wide = Utf8ToUtf16(d);
  return wide.empty() ? d : Utf16ToAnsi(wide);
}
bool WinRegistryPreferenceGroup::SetWString(const std::string& k, const ustring& v) {
  return Put(k, 3, Utf16ToUtf8(v));
}
ustring WinRegistryPreferenceGroup::GetWString(const std::string& k) {
  std::string d;
  return Get(k, 3, qxos::kRegString, true, d) ? Utf8ToUtf16(d.substr(0, d.find('\0'))) : ustring();
}
bool WinRegistryPreferenceGroup::SetProtectedString(const std::string& k, const ustring& v) {
  return Put(k, 8, ObscureText(Utf16ToUtf8(v)));
}
ustring WinRegistryPreferenceGroup::GetProtectedString(const std::string& k) {
  std::string d;
  return Get(k, 8, qxos::kRegString, false, d) && !d.empty() ? Utf8ToUtf16(RevealText(d)) : ustring();
}
bool WinRegistryPreferenceGroup::SetInteger(const std::string& k, std::int32_t v) {
  return Put(k, 4, Dword(std::uint32_t(v)));
}
std::int32_t WinRegistryPreferenceGroup::GetInteger(const std::string& k) {
  std::string d;
  std::uint32_t v = 0;
  return Get(k, 4, qxos::kRegDword, true, d) && ReadDword(d, v) ? std::int32_t(v) : 0;
}
bool WinRegistryPreferenceGroup::SetReal(const std::string& k, double v) { return Put(k, 5, RealText(v)); }
double WinRegistryPreferenceGroup::GetReal(const std::string& k) {
  std::string d;
  double v = 0;
  if (!Get(k, 5, qxos::kRegString, false, d) || d.size() > 128) return 0.0;
  return std::sscanf(d.c_str(), "%lf", &v) == 1 ? v : 0.0;
}
bool WinRegistryPreferenceGroup::SetBoolean(const std::string& k, bool v) { return Put(k, 6, Dword(v ? 1 : 0)); }
bool WinRegistryPreferenceGroup::GetBoolean(const std::string& k) {
  std::string d;
  std::uint32_t v = 0;
  if (Get(k, 6, qxos::kRegDword, true, d)) return ReadDword(d, v) && v != 0;
  // A text "True" (exactly) written by another program.
  return Get(k, 6, qxos::kRegString, true, d) && d.size() <= 128 && d.substr(0, d.find('\0')) == "True";
}
bool WinRegistryPreferenceGroup::SetData(const std::string& k, const std::vector<unsigned char>& v) {
  return Put(k, 7, std::string(v.begin(), v.end()));
}
std::vector<unsigned char> WinRegistryPreferenceGroup::GetData(const std::string& k) {
  std::string d;
  if (!Get(k, 7, qxos::kRegBinary, true, d)) return {};
  return std::vector<unsigned char>(d.begin(), d.end());
}

}  // namespace Kelbar
