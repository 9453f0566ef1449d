// Layout in the shared store: for a key K (shortened to K' of at most 31 bytes) in the group of
// path P, the entries K'/Type (integer: 1 group, 2 text, 3 wide text as UTF-8, 4 integer, 5 real,
// 6 flag, 7 data, 8 protected text) and K'/Data of section P; data has its byte count in K/Size.
// A sub-group of K is the path P/K'/Data.
//
// Texts: the preferences suite keeps texts of fewer than kQDPreferencesTextCapacity bytes. A
// longer text is refused here before anything is written, so the value stored before stays
// whole and readable (a write that the suite refused would leave a new type over the old data).
// Reads copy into a 1024-byte buffer, which holds every text the suite keeps.
#include "AIPreferences.h"

#include <algorithm>
#include <cstring>

#include "QDPreferencesSuite.h"
#include "zrw_suites.h"

namespace {

std::string K(const std::string& key) { return Kelbar::Core::ShortenKey(key); }

}  // namespace

Kelbar::PreferencesGroup* AIPreferences::GetRootGroup() {
  auto* g = new AIPreferenceGroup(section_ + "/Preferences");
  g->AddRef();
  return g;
}

int AIPreferenceGroup::GetType(const std::string& key) {
  ASInt32 t = 0;
  if (!sQDPreferencesSuite || sQDPreferencesSuite->GetInteger(path_.c_str(), (K(key) + "/Type").c_str(), &t)) return 0;
  return t;
}

bool AIPreferenceGroup::EnsureType(const std::string& key, int type) {
  if (!sQDPreferencesSuite) return false;
  const int t = GetType(key);
  if (t != 0 && t == type) return true;
  return sQDPreferencesSuite->PutInteger(path_.c_str(), (K(key) + "/Type").c_str(), type) == kNoErr;
}

Kelbar::PreferencesGroup* AIPreferenceGroup::GetGroup(const std::string& key) {
  if (GetType(key) != 1) return nullptr;
  auto* g = new AIPreferenceGroup(path_ + "/" + K(key) + "/Data");
  g->AddRef();
  return g;
}

Kelbar::PreferencesGroup* AIPreferenceGroup::CreateGroup(const std::string& key) {
  if (!EnsureType(key, 1)) return nullptr;
  auto* g = new AIPreferenceGroup(path_ + "/" + K(key) + "/Data");
  g->AddRef();
  return g;
}

bool AIPreferenceGroup::PutText(const std::string& key, int type, const std::string& text) {
  if (text.size() >= std::size_t(kQDPreferencesTextCapacity) || text.find('\0') != std::string::npos) return false;
  if (!EnsureType(key, type)) return false;
  return sQDPreferencesSuite->PutString(path_.c_str(), (K(key) + "/Data").c_str(), text.c_str()) == kNoErr;
}

bool AIPreferenceGroup::GetText(const std::string& key, int type, std::string& text) {
  text.clear();
  if (GetType(key) != type) return false;
  constexpr std::size_t kReadCapacity = 1024;
  static_assert(kReadCapacity >= std::size_t(kQDPreferencesTextCapacity), "a kept text must fit the read buffer");
  char buffer[kReadCapacity] = {};
  if (sQDPreferencesSuite->GetString(path_.c_str(), (K(key) + "/Data").c_str(), buffer)) return false;
  buffer[sizeof buffer - 1] = 0;
  text = buffer;
  return true;
}

bool AIPreferenceGroup::SetString(const std::string& key, const std::string& value) { return PutText(key, 2, value); }
std::string AIPreferenceGroup::GetString(const std::string& key) {
  std::string t;
  GetText(key, 2, t);
  return t;
}
bool AIPreferenceGroup::SetWString(const std::string& key, const Kelbar::ustring& value) {
  return PutText(key, 3, Kelbar::Utf16ToUtf8(value));
}
Kelbar::ustring AIPreferenceGroup::GetWString(const std::string& key) {
  std::string t;
  return GetText(key, 3, t) ? Kelbar::Utf8ToUtf16(t) : Kelbar::ustring();
}
bool AIPreferenceGroup::SetProtectedString(const std::string& key, const Kelbar::ustring& value) {
  const std::string utf8 = Kelbar::Utf16ToUtf8(value);
  if (utf8.size() > 255) return false;  // the scrambled form holds 255 bytes: nothing is cut silently
  return PutText(key, 8, Kelbar::Core::ScrambleToHex(utf8));
}
Kelbar::ustring AIPreferenceGroup::GetProtectedString(const std::string& key) {
  std::string t;
  return GetText(key, 8, t) ? Kelbar::Utf8ToUtf16(Kelbar::Core::UnscrambleFromHex(t)) : Kelbar::ustring();
}
bool AIPreferenceGroup::SetInteger(const std::string& key, std::int32_t value) {
  return EnsureType(key, 4) &&
         sQDPreferencesSuite->PutInteger(path_.c_str(), (K(key) + "/Data").c_str(), value) == kNoErr;
}
std::int32_t AIPreferenceGroup::GetInteger(const std::string& key) {
  ASInt32 v = 0;
  if (GetType(key) != 4 || sQDPreferencesSuite->GetInteger(path_.c_str(), (K(key) + "/Data").c_str(), &v)) return 0;
  return v;
}
bool AIPreferenceGroup::SetReal(const std::string& key, double value) {
  return EnsureType(key, 5) && sQDPreferencesSuite->PutReal(path_.c_str(), (K(key) + "/Data").c_str(), value) == kNoErr;
}
double AIPreferenceGroup::GetReal(const std::string& key) {
  double v = 0;
  if (GetType(key) != 5 || sQDPreferencesSuite->GetReal(path_.c_str(), (K(key) + "/Data").c_str(), &v)) return 0;
  return v;
}
bool AIPreferenceGroup::SetBoolean(const std::string& key, bool value) {
  return EnsureType(key, 6) &&
         sQDPreferencesSuite->PutBoolean(path_.c_str(), (K(key) + "/Data").c_str(), value ? 1 : 0) == kNoErr;
}
bool AIPreferenceGroup::GetBoolean(const std::string& key) {
  ASInt32 v = 0;
  if (GetType(key) != 6 || sQDPreferencesSuite->GetBoolean(path_.c_str(), (K(key) + "/Data").c_str(), &v)) return false;
  return v != 0;
}
std::vector<unsigned char> AIPreferenceGroup::GetData(const std::string& key) {
  if (GetType(key) != 7) return {};
  ASInt32 size = 0;
  sQDPreferencesSuite->GetInteger(path_.c_str(), (key + "/Size").c_str(), &size);
  if (size <= 0 || size > 4096) return {};
  std::vector<unsigned char> buffer(4096, 0);
  if (sQDPreferencesSuite->GetBlock(path_.c_str(), (K(key) + "/Data").c_str(), buffer.data(), size)) return {};
  const auto end = std::find(buffer.begin(), buffer.begin() + size, 0);
  return std::vector<unsigned char>(buffer.begin(), end);
}
