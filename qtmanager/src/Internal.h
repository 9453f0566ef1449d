// Library-internal state and helpers shared by the units of the Qt widget manager.
#pragma once

#include <QRgb>
#include <QString>

#include <cstddef>

#include "QXADMQtManager/HostInterface.h"

class QLocale;
class QObject;
class QStyle;
class QWidget;

// Internal functions stay visible outside the library so that its tests can reach them.
#define QXADM_INTERNAL __attribute__((visibility("default")))

namespace QXADMQtManager::detail {

// The host's services, null when no host was set.
const QXADM_HostInterface* Host();

// Registers the library with the host as the theme listener plug-in and holds its access
// reference; answers whether it is registered. Repeated calls only re-acquire the access.
bool RegisterWithHost();
// Hands the access reference back (the plug-in and the notifier stay registered).
void ReleaseHostAccess();
// Forgets every registration (used when the host interface changes).
void ResetHostRegistration();
// The host preference "uiScrollButtonPosition", read at registration.
bool ScrollButtonsTogether();

// Built-in icon resources and the owners of icons that depend on the brightness.
// Forgets the host's version code, so the next resource look-up asks the new host.
void ForgetHostVersion();
void RegisterIconResources();
void UnregisterIconResources();
void RefreshDynamicIcons(bool dark);

// Swatch clipboard format, one converter per application object.
void CreateSwatchMimeRegistration();
void DeleteSwatchMimeRegistration();

// Debugging aids.
void InstallBordersHelper(QWidget* widget);
bool DebugNoAntialiasing();

// Grey level of a colour as the host computes it.
inline int Luminance(QRgb rgb) { return (11 * qRed(rgb) + 16 * qGreen(rgb) + 5 * qBlue(rgb)) >> 5; }

// A window boundary for the walks up the parent chain.
bool IsWindowBoundary(const QWidget* widget);

// Sets XDG_RUNTIME_DIR to a private folder of this user's (<TMPDIR or /tmp>/quor-runtime-<uid>,
// mode 0700) when it is unset, so that Qt does not warn of its own fallback; false when the
// folder cannot be made or is not this user's own (Qt then falls back as usual).
QXADM_INTERNAL bool EnsureRuntimeFolder();
// The folder of the Qt platform plug-in below the host's plug-ins folder, into a buffer of the
// given size; false when the host does not say or the path does not fit.
QXADM_INTERNAL bool FindPlatformPluginPath(char* buffer, size_t size);
// The built-in Qt translation for a locale (empty when there is none).
QXADM_INTERNAL QString TranslationFile(const QLocale& locale);
// Whether the shared application has a translator installed.
QXADM_INTERNAL bool TranslatorInstalled();

// Modal input blocking (the stand-in of the thread message hooks).
void BlockOtherWindows(QWidget* dialog);
void UnblockWindows();
QXADM_INTERNAL bool WindowsBlocked();
QXADM_INTERNAL bool IsBlockedWindow(const QWidget* window);
// How the last blocked input brought the modal dialog forward: 1 flashed, 0 activated, -1 none.
QXADM_INTERNAL int LastModalRaise();

}  // namespace QXADMQtManager::detail
