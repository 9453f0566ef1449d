// The library's own plug-in in the host: it subscribes to the host's brightness notifier and
// rebuilds the colour scheme when the user changes the host's interface brightness.
#include <cstddef>
#include <cstring>
#include <vector>

#include "Internal.h"
#include "QXADMQtManager/QtManager.h"

namespace QXADMQtManager {

namespace {

constexpr int32_t FourCC(const char (&c)[5]) {
  return (static_cast<int32_t>(static_cast<unsigned char>(c[0])) << 24) |
         (static_cast<int32_t>(static_cast<unsigned char>(c[1])) << 16) |
         (static_cast<int32_t>(static_cast<unsigned char>(c[2])) << 8) |
         static_cast<int32_t>(static_cast<unsigned char>(c[3]));
}

constexpr int32_t kCheckWord = FourCC("SPCk");
constexpr int32_t kParmError = FourCC("Parm");
constexpr const char* kListenerName = "Vorn UI Theme Listener";
constexpr const char* kBrightnessNotifier = "AI UI Brightness Changed Notifier";

struct Registration {
  const QXADM_HostInterface* host = nullptr;
  void* plugin = nullptr;
  void* notifier = nullptr;
  void* access = nullptr;
  bool scrollButtonsTogether = false;
  bool preferenceRead = false;
};

Registration g_reg;

void PutInt32(std::vector<unsigned char>& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<unsigned char>(u >> (8 * i)));
  }
}

// The binary property list the host reads when the library adds itself as a plug-in.
std::vector<unsigned char> PropertyList() {
  std::vector<unsigned char> list;
  PutInt32(list, 0);  // version
  PutInt32(list, 3);  // property count
  const int32_t vendor = FourCC("ADBE");
  PutInt32(list, vendor);
  PutInt32(list, FourCC("kind"));
  PutInt32(list, 0);
  PutInt32(list, 4);
  PutInt32(list, FourCC("SPEA"));
  PutInt32(list, vendor);
  PutInt32(list, FourCC("ivrs"));
  PutInt32(list, 0);
  PutInt32(list, 4);
  PutInt32(list, 2);
  PutInt32(list, vendor);
  PutInt32(list, FourCC("wx86"));
  PutInt32(list, 0);
  const char entry[] = "ListenerPluginEntry";
  PutInt32(list, static_cast<int32_t>(sizeof entry));
  list.insert(list.end(), entry, entry + sizeof entry);
  while (list.size() % 4 != 0) {
    list.push_back(0);
  }
  return list;
}

}  // namespace

namespace detail {

bool RegisterWithHost() {
  const QXADM_HostInterface* host = Host();
  if (host == nullptr) {
    return false;
  }
  if (g_reg.host != host) {
    g_reg = Registration{};
    g_reg.host = host;
  }
  if (g_reg.access != nullptr) {
    return true;
  }
  if (!g_reg.preferenceRead && host->GetBooleanPreference != nullptr) {
    g_reg.preferenceRead = true;
    int32_t value = 0;
    if (host->GetBooleanPreference(host->context, "uiScrollButtonPosition", &value) == 0) {
      g_reg.scrollButtonsTogether = value != 0;
    }
  }
  // Without a theme interface, notifiers or plug-in services there is nothing to listen to.
  if (host->GetThemeColor == nullptr || host->AddPlugin == nullptr || host->AddNotifier == nullptr ||
      host->AcquireAccess == nullptr) {
    return false;
  }
  if (g_reg.plugin == nullptr) {
    const std::vector<unsigned char> properties = PropertyList();
    void* plugin = nullptr;
    if (host->AddPlugin(host->context, kListenerName, properties.data(), static_cast<int32_t>(properties.size()),
                        &plugin) != 0 ||
        plugin == nullptr) {
      return false;
    }
    g_reg.plugin = plugin;
  }
  if (g_reg.notifier == nullptr) {
    void* notifier = nullptr;
    if (host->AddNotifier(host->context, g_reg.plugin, kListenerName, kBrightnessNotifier, &notifier) != 0 ||
        notifier == nullptr) {
      return false;
    }
    g_reg.notifier = notifier;
  }
  void* access = nullptr;
  if (host->AcquireAccess(host->context, g_reg.plugin, &access) != 0) {
    access = nullptr;
  }
  g_reg.access = access;
  return access != nullptr;
}

void ReleaseHostAccess() {
  if (g_reg.access == nullptr) {
    return;
  }
  if (g_reg.host != nullptr && g_reg.host->ReleaseAccess != nullptr) {
    g_reg.host->ReleaseAccess(g_reg.host->context, g_reg.access);
  }
  g_reg.access = nullptr;
}

void ResetHostRegistration() {
  ReleaseHostAccess();
  g_reg = Registration{};
}

bool ScrollButtonsTogether() { return g_reg.scrollButtonsTogether; }

}  // namespace detail

}  // namespace QXADMQtManager

extern "C" int32_t ListenerPluginEntry(const char* caller, const char* selector, void* message) {
  using namespace QXADMQtManager;
  if (message == nullptr) {
    return kParmError;
  }
  // Read only as far as needed: the check word first, the notifier only for notifications.
  const auto* bytes = static_cast<const unsigned char*>(message);
  int32_t check = 0;
  std::memcpy(&check, bytes + offsetof(QXADM_ListenerMessage, check), sizeof check);
  if (check != kCheckWord) {
    return kParmError;
  }
  const QXADM_BasicSuite* basic = nullptr;
  std::memcpy(&basic, bytes + offsetof(QXADM_ListenerMessage, basic), sizeof basic);
  if (caller == nullptr || selector == nullptr || basic == nullptr || basic->IsEqual == nullptr) {
    return 0;
  }
  if (basic->IsEqual(caller, "AI Notifier") != 0 && basic->IsEqual(selector, "AI Notify") != 0) {
    void* notifier = nullptr;
    std::memcpy(&notifier, bytes + offsetof(QXADM_ListenerMessage, notifier), sizeof notifier);
    if (g_reg.notifier != nullptr && notifier == g_reg.notifier) {
      QtManager::UpdateUIColorScheme();
    }
  }
  return 0;
}
