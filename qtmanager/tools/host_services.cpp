// The host stand-in's services for the Qt widget manager, over the stand-in's suites: the theme
// colours ("AI User Interface Theme Suite"), the preferences, the manager's own plug-in with
// its brightness notifier ("SP Plug-ins Suite", "AI Notifier Suite", "SP Access Suite"), and
// the host's main window and floating panel windows of the stand-in's driver side.
#include "host_services.h"

#include <dlfcn.h>

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "QXADMQtManager/QtManager.h"
#include "qxhost/host.h"

namespace QXADMHostServices {

namespace {

// The host's basic suite is handed to the manager as its own three-function table (the
// listener compares caller and selector with the third function): the layouts agree.
static_assert(offsetof(SPBasicSuite, AcquireSuite) == offsetof(QXADM_BasicSuite, AcquireSuite));
static_assert(offsetof(SPBasicSuite, ReleaseSuite) == offsetof(QXADM_BasicSuite, ReleaseSuite));
static_assert(offsetof(SPBasicSuite, IsEqual) == offsetof(QXADM_BasicSuite, IsEqual));
static_assert(sizeof(SPBoolean) == sizeof(int32_t) && sizeof(SPErr) == sizeof(int32_t));
static_assert(sizeof(AIReal) == sizeof(double));

// The suites the services use, with the versions obtained; null when the host has none.
struct Suites {
  const SPBasicSuite* basic = nullptr;
  const AIUserInterfaceThemeSuite* theme = nullptr;
  int32_t themeVersion = 0;
  const AIPreferenceSuite* preferences = nullptr;
  const SPPluginsSuite* plugins = nullptr;
  const SPAccessSuite* access = nullptr;
  const AINotifierSuite* notifiers = nullptr;
};

Suites g_suites;
QXADM_HostInterface g_interface{};

// A suite in the first version, else the second (0: none); the version obtained, or 0.
template <class S>
int32_t Acquire(const char* name, int32_t first, int32_t second, const S** out) {
  *out = nullptr;
  for (const int32_t version : {first, second}) {
    const void* block = nullptr;
    if (version > 0 && g_suites.basic->AcquireSuite(name, version, &block) == kNoErr && block != nullptr) {
      *out = static_cast<const S*>(block);
      return version;
    }
  }
  return 0;
}

int32_t GetThemeColor(void*, int32_t theme, int32_t kind, void* record) {
  if (g_suites.theme == nullptr || record == nullptr) return kBadParameterErr;
  AIReal argb[4] = {};
  const AIErr e = g_suites.theme->GetUIThemeColor(theme, kind, argb);
  if (e != kNoErr) return e;
  if (g_suites.themeVersion <= 1) {
    *static_cast<QXADM_ThemeColorV1*>(record) = {static_cast<float>(argb[0]), static_cast<float>(argb[1]),
                                                 static_cast<float>(argb[2]), static_cast<float>(argb[3])};
  } else {
    *static_cast<QXADM_ThemeColorV2*>(record) = {argb[0], argb[1], argb[2], argb[3]};
  }
  return kNoErr;
}

int32_t GetBooleanPreference(void*, const char* name, int32_t* value) {
  if (g_suites.preferences == nullptr || value == nullptr) return kBadParameterErr;
  AIBoolean v = 0;
  const AIErr e = g_suites.preferences->GetBooleanPreference(nullptr, name, &v);
  if (e == kNoErr) *value = v != 0 ? 1 : 0;
  return e;
}

int32_t GetRealPreference(void*, const char* name, double* value) {
  if (g_suites.preferences == nullptr || value == nullptr) return kBadParameterErr;
  AIReal v = 0;
  const AIErr e = g_suites.preferences->GetRealPreference(nullptr, name, &v);
  if (e == kNoErr) *value = v;
  return e;
}

// The manager adds itself as a plug-in: the file of the module that holds its entry, the
// property list naming the entry, then its name and the started mark.
int32_t AddPlugin(void*, const char* name, const void* properties, int32_t, void** plugin) {
  if (g_suites.plugins == nullptr || plugin == nullptr) return kBadParameterErr;
  *plugin = nullptr;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ListenerPluginEntry), &info) == 0 || info.dli_fname == nullptr) {
    return kSPPluginNotFound;
  }
  SPPlatformFileSpecification spec{};
  const std::size_t length = std::strlen(info.dli_fname);
  if (length == 0 || length >= sizeof spec.path) return kSPPluginNotFound;
  std::memcpy(spec.path, info.dli_fname, length);
  SPPluginRef ref = nullptr;
  const SPErr e =
      g_suites.plugins->AddPlugin(nullptr, &spec, reinterpret_cast<SPPropertyListRef>(const_cast<void*>(properties)),
                                  "Sweet Pea 2 Adapter", nullptr, &ref);
  if (e != kNoErr || ref == nullptr) return e != kNoErr ? e : kSPPluginNotFound;
  if (name != nullptr) g_suites.plugins->SetPluginName(ref, name);
  g_suites.plugins->SetPluginStarted(ref, 1);
  *plugin = ref;
  return kNoErr;
}

int32_t AddNotifier(void*, void* plugin, const char* name, const char* type, void** notifier) {
  if (g_suites.notifiers == nullptr || notifier == nullptr) return kBadParameterErr;
  AINotifierHandle handle = nullptr;
  const AIErr e = g_suites.notifiers->AddNotifier(static_cast<SPPluginRef>(plugin), name, type, &handle);
  *notifier = e == kNoErr ? handle : nullptr;
  return e;
}

int32_t AcquireAccess(void*, void* plugin, void** access) {
  if (g_suites.access == nullptr || access == nullptr) return kBadParameterErr;
  SPAccessRef ref = nullptr;
  const SPErr e = g_suites.access->AcquirePlugin(static_cast<SPPluginRef>(plugin), &ref);
  *access = e == kNoErr ? ref : nullptr;
  return e;
}

int32_t ReleaseAccess(void*, void* access) {
  if (g_suites.access == nullptr) return kBadParameterErr;
  return g_suites.access->ReleasePlugin(static_cast<SPAccessRef>(access));
}

// A character message's text as a line shows it: control characters (Ctrl with a letter
// types one) as \xNN.
std::string Printable(const char16_t* text, int32_t length) {
  std::string out;
  if (text == nullptr || length <= 0) return out;
  for (const QChar c : QString::fromUtf16(text, length)) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(c.unicode()));
      out += hex;
    } else {
      out += QString(c).toStdString();
    }
  }
  return out;
}

// The manager's message words: key down 1, key up 2, character 3.
void PostKeyToMainWindow(void*, int32_t message, int32_t key, const char16_t* text, int32_t length) {
  std::string line;
  switch (message) {
    case 1:
      line = "key-down " + std::to_string(key);
      break;
    case 2:
      line = "key-up " + std::to_string(key);
      break;
    case 3:
      line = "char " + std::to_string(key) + " \"" + Printable(text, length) + "\"";
      break;
    default:
      line = "message " + std::to_string(message) + " " + std::to_string(key);
  }
  qxhost::Host::instance().postToMainWindow(line);
}

void ActivateHostWindow(void*, uintptr_t window) { qxhost::Host::instance().bringToForeground(window); }

}  // namespace

void Install() {
  g_suites = Suites{};
  g_suites.basic = qxhost::Host::instance().basicSuite();
  QXADM_HostInterface& host = g_interface;
  host = QXADM_HostInterface{};
  // The stand-in's panels have no platform window, so no click activates one and no dialog
  // needs an owner; its modules carry no icons of their own.
  host.PostKeyToMainWindow = &PostKeyToMainWindow;
  host.ActivateHostWindow = &ActivateHostWindow;
  if (g_suites.basic != nullptr) {
    host.basic = reinterpret_cast<const QXADM_BasicSuite*>(g_suites.basic);
    g_suites.themeVersion = Acquire(kAIUserInterfaceThemeSuite, 1, 2, &g_suites.theme);
    Acquire(kAIPreferenceSuite, 5, 6, &g_suites.preferences);
    Acquire(kSPPluginsSuite, 4, 6, &g_suites.plugins);
    Acquire(kSPAccessSuite, 3, 0, &g_suites.access);
    Acquire(kAINotifierSuite, 3, 4, &g_suites.notifiers);
  }
  if (g_suites.theme != nullptr) {
    host.themeVersion = g_suites.themeVersion;
    host.GetThemeColor = &GetThemeColor;
  }
  if (g_suites.preferences != nullptr) {
    host.GetBooleanPreference = &GetBooleanPreference;
    host.GetRealPreference = &GetRealPreference;
  }
  if (g_suites.plugins != nullptr) host.AddPlugin = &AddPlugin;
  if (g_suites.notifiers != nullptr) host.AddNotifier = &AddNotifier;
  if (g_suites.access != nullptr) {
    host.AcquireAccess = &AcquireAccess;
    host.ReleaseAccess = &ReleaseAccess;
  }
  QXADMQtManager::QtManager::SetHostInterface(&host);
}

const QXADM_HostInterface& Interface() { return g_interface; }

}  // namespace QXADMHostServices
