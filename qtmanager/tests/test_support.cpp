#include "test_support.h"

#include <cstdlib>
#include <cstring>

#include "QXADMQtManager/QtManager.h"

// The leak checker reads the suppressions of Qt's own leaks from lsan-qt.supp beside the tests.
extern "C" const char* __lsan_default_options() { return "suppressions=lsan-qt.supp"; }

namespace {
// Every test runs Qt without a display.
struct OffscreenPlatform {
  OffscreenPlatform() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
} g_offscreen;
}  // namespace

namespace qtm_test {

namespace {

HostDouble& Self(void* context) { return *static_cast<HostDouble*>(context); }

int32_t IsEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 1 : 0; }

int32_t GetThemeColor(void* context, int32_t, int32_t kind, void* record) {
  HostDouble& h = Self(context);
  if (kind < 0 || kind > 4 || h.failKind[kind]) {
    return 1;
  }
  const QColor& c = h.theme[kind];
  if (h.themeVersion <= 1) {
    auto* r = static_cast<QXADM_ThemeColorV1*>(record);
    *r = {static_cast<float>(c.alphaF()), static_cast<float>(c.redF()), static_cast<float>(c.greenF()),
          static_cast<float>(c.blueF())};
  } else {
    auto* r = static_cast<QXADM_ThemeColorV2*>(record);
    *r = {c.alphaF(), c.redF(), c.greenF(), c.blueF()};
  }
  return 0;
}

int32_t GetBooleanPreference(void* context, const char*, int32_t* value) {
  HostDouble& h = Self(context);
  if (!h.hasScrollPreference) {
    return 1;
  }
  *value = h.scrollTogether ? 1 : 0;
  return 0;
}

int32_t GetRealPreference(void* context, const char*, double* value) {
  HostDouble& h = Self(context);
  if (!h.hasBrightness) {
    return 1;
  }
  *value = h.brightness;
  return 0;
}

int32_t AddPlugin(void* context, const char*, const void* properties, int32_t size, void** plugin) {
  HostDouble& h = Self(context);
  ++h.addPluginCalls;
  const auto* bytes = static_cast<const unsigned char*>(properties);
  h.properties.assign(bytes, bytes + size);
  *plugin = h.plugin;
  return 0;
}

int32_t AddNotifier(void* context, void*, const char*, const char* type, void** notifier) {
  HostDouble& h = Self(context);
  ++h.addNotifierCalls;
  h.notifierTypes.emplace_back(type);
  *notifier = h.notifier;
  return 0;
}

int32_t AcquireAccess(void* context, void*, void** access) {
  HostDouble& h = Self(context);
  ++h.acquireCalls;
  *access = &h;
  return 0;
}

int32_t ReleaseAccess(void* context, void*) {
  ++Self(context).releaseCalls;
  return 0;
}

void PostKey(void* context, int32_t message, int32_t key, const char16_t*, int32_t) {
  Self(context).postedKeys.push_back({message, key});
}

void SetBlocked(void* context, int32_t blocked) {
  HostDouble& h = Self(context);
  ++h.blockedCalls;
  h.hostBlocked = blocked != 0;
}

}  // namespace

HostDouble::HostDouble() {
  basic.IsEqual = &qtm_test::IsEqual;
  iface.context = this;
  iface.basic = &basic;
  iface.themeVersion = 2;
  iface.GetThemeColor = &GetThemeColor;
  iface.GetBooleanPreference = &GetBooleanPreference;
  iface.GetRealPreference = &GetRealPreference;
  iface.AddPlugin = &AddPlugin;
  iface.AddNotifier = &AddNotifier;
  iface.AcquireAccess = &AcquireAccess;
  iface.ReleaseAccess = &ReleaseAccess;
  iface.PostKeyToMainWindow = &PostKey;
  iface.SetHostWindowsBlocked = &SetBlocked;
  SetThemeGrey(0xd5);
}

void HostDouble::SetThemeGrey(int level) {
  const bool dark = level < 128;
  theme[0] = QColor(level, level, level);
  theme[1] = dark ? QColor(0xe2, 0xe2, 0xe2) : QColor(0, 0, 0);
  theme[2] = dark ? QColor(0xe6, 0x8d, 0x2d) : QColor(0x00, 0x46, 0xd1);
  theme[3] = QColor(0, 0, 0);
  theme[4] = dark ? QColor(0x9a, 0x9a, 0x9a) : QColor(0xff, 0xff, 0xff);
}

int32_t HostDouble::Notify(void* notifierHandle) {
  QXADM_ListenerMessage message{};
  message.check = 0x5350436B;
  message.basic = &basic;
  message.notifier = notifierHandle != nullptr ? notifierHandle : notifier;
  return ListenerPluginEntry("AI Notifier", "AI Notify", &message);
}

HostScope::HostScope(HostDouble& host) {
  host.iface.themeVersion = host.themeVersion;
  QXADMQtManager::QtManager::SetHostInterface(&host.iface);
}

HostScope::~HostScope() {
  CloseAllDialogs();
  QXADMQtManager::QtManager::SetHostInterface(nullptr);
}

void CloseAllDialogs() {
  while (QXADMQtManager::QtManager::DialogCount() > 0) {
    QXADMQtManager::QtManager::DecreaseDialogCount();
  }
}

}  // namespace qtm_test
