// Test helpers: a host double that records what the manager asks of the host.
#pragma once

#include <QColor>

#include <string>
#include <vector>

#include "QXADMQtManager/HostInterface.h"

namespace qtm_test {

struct HostDouble {
  HostDouble();
  // Colours the theme answers (kinds 0..4), or a failing kind.
  QColor theme[5];
  bool failKind[5] = {};
  int themeVersion = 2;
  double brightness = 1.0;
  bool hasBrightness = false;
  bool scrollTogether = false;
  bool hasScrollPreference = false;
  int addPluginCalls = 0;
  int addNotifierCalls = 0;
  int acquireCalls = 0;
  int releaseCalls = 0;
  int blockedCalls = 0;
  bool hostBlocked = false;
  std::vector<std::string> notifierTypes;
  std::vector<unsigned char> properties;
  struct Key {
    int message;
    int key;
  };
  std::vector<Key> postedKeys;
  void* notifier = reinterpret_cast<void*>(0x4e4f5449);
  void* plugin = reinterpret_cast<void*>(0x504c5547);
  QXADM_BasicSuite basic{};
  QXADM_HostInterface iface{};

  // Sets the theme from one grey background (with matching other kinds).
  void SetThemeGrey(int level);
  // Sends the brightness notification as the host would.
  int32_t Notify(void* notifierHandle = nullptr);
};

// Removes the host interface again when a test ends.
struct HostScope {
  explicit HostScope(HostDouble& host);
  ~HostScope();
};

// Makes sure no shared application survives a test.
void CloseAllDialogs();

}  // namespace qtm_test
