// The command-line host's side of the Qt widget manager: hostsim hands the manager its host
// services when it starts, as the host application does before any plug-in shows a dialog, so
// that the keys typed into plug-in panels reach the host's main window and a click into a
// floating panel window brings that window to the foreground.
#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>

#include "QXADMQtManager/HostInterface.h"
#include "QXADMQtManager/QtManager.h"
#include "qxhost/host.h"

namespace {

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

// The services this host offers; every other member stays null (the host has no theme
// interface, no platform windows and no plug-in icons of its own modules).
QXADM_HostInterface MakeInterface() {
  QXADM_HostInterface host{};
  host.PostKeyToMainWindow = &PostKeyToMainWindow;
  host.ActivateHostWindow = &ActivateHostWindow;
  return host;
}

const QXADM_HostInterface gHost = MakeInterface();

const bool gInstalled = [] {
  QXADMQtManager::QtManager::SetHostInterface(&gHost);
  return true;
}();

}  // namespace
