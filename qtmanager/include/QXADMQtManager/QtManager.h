// Exports of the Qt widget manager: the one Qt application of the feature plug-ins, modal
// parents, the host look (markers, colour scheme, palettes), built-in icons and the swatch
// clipboard format.
#pragma once

#include <QColor>
#include <QEvent>
#include <QIcon>
#include <QPalette>
#include <QPixmap>

#include <vector>

#include "QXADMQtManager/HostInterface.h"

class QMimeData;
class QObject;
class QStyle;
class QWidget;

#define QXADM_EXPORT __attribute__((visibility("default")))

namespace QXADMQtManager {

enum EControlColor : int32_t { ColorBorder = 0 };
enum EControlPalette : int32_t { PaletteDefault = 0, PaletteTextEdit = 1, PaletteItemView = 2, PalettePopup = 3 };
enum EDebugOption : int32_t { DebugDrawBorders = 0, DebugNoAntialiasing = 1, DebugNativeWindows = 2 };

// Custom event sent to every widget when the host theme flips between light and dark; the
// plug-ins' widgets rebuild their icons when they receive it.
constexpr int ThemeFlipEventType = 1456;

class QXADM_EXPORT ThemeChangeEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(ThemeFlipEventType);
  ThemeChangeEvent() : QEvent(kType) {}
  ~ThemeChangeEvent() override;
};

class QXADM_EXPORT QtManager {
 public:
  // The host's services (see HostInterface.h); the pointer must stay valid while it is set.
  // Null forgets the host.
  static void SetHostInterface(const QXADM_HostInterface* host);

  // Dialog count: the first dialog creates the shared QApplication, the last destroys it.
  static void IncreaseDialogCount();
  static void DecreaseDialogCount();
  static void DecreaseDialogCountLater(QObject* object);
  static int DialogCount();

  // Parent of a new modal dialog with the host look (hostLook) or the native look.
  static QWidget* GetModalDialogParent(QWidget* parent, bool hostLook);

  // Look markers.
  static bool IsDVAStyleAware(QWidget* widget);
  static bool IsDVAStyleAware(QWidget* widget, bool* decided);
  static void MakeDVAStyleAware(QWidget* widget, bool hostLook);
  static bool IsOnNonModalDialog(QWidget* widget);
  static bool IsOnNonModalDialog(QWidget* widget, bool* decided);
  static QStyle* CreateNativeStyleInstance(QObject* owner);
  static QStyle* CreateDVAStyleInstance(QObject* owner);
  static void EnableDebugOption(EDebugOption option);
  static void DisableDebugOption(EDebugOption option);

  // Host-look colour scheme.
  static void SetupUIColorScheme(double brightness);
  static void UpdateUIColorScheme();
  static bool IsInDarkMode(QWidget* widget);
  static QColor GetControlColor(QWidget* widget, EControlColor kind, bool enabled);
  static QPalette GetPalette(QWidget* widget, EControlPalette kind);
  static QPalette GetPalette(QWidget* widget, const char* className);
};

class QXADM_EXPORT QtAIMimeSupports {
 public:
  // Whether dragged or copied data holds the host's swatches.
  static bool IsSwatchMime(const QMimeData* data);
};

class QXADM_EXPORT SharedResources {
 public:
  // Resource flags, in and out of GetBuiltinResource.
  enum : uint32_t {
    ResourceFlagDark = 1,               // the dark variant
    ResourceFlagDouble = 2,             // the double-resolution variant
    ResourceFlagEmbedded = 0x10000000,  // answered from the library's own set
  };
  using DynamicIconCallback = void (*)(void* owner);

  // PNG data of a built-in resource: its size, 0 when none; data is allocated with malloc and
  // freed by the caller with free.
  static uint32_t GetBuiltinResource(uint32_t id, uint32_t* flags, void** data);
  static QIcon GetBuiltinIcon(uint32_t id, QWidget* widget);
  static bool AddBuiltinIcon(QIcon& icon, uint32_t id, QWidget* widget, QIcon::Mode mode, QIcon::State state);
  static QPixmap GetBuiltinPixmap(uint32_t id, QWidget* widget);
  // Owners of icons that depend on the brightness are called back when the theme flips.
  static void RegisterDynamicIcon(void* owner, DynamicIconCallback callback);
  static void UnregisterDynamicIcon(void* owner);
  // Icons of a host panel that follow the theme: PNG data (the library takes the buffers,
  // allocated with malloc) or built-in resource ids, handed to the host on each theme flip.
  static void SetAndRegisterPanelPNGIcon(void* panel, const std::vector<void*>& normalPngs,
                                         const std::vector<uint32_t>& normalSizes, const std::vector<void*>& darkPngs,
                                         const std::vector<uint32_t>& darkSizes);
  static void RegisterPanelIcon(void* panel, uint32_t normalId, uint32_t darkId);
  static void UnregisterPanelIcon(void* panel);
};

}  // namespace QXADMQtManager
