// What the Qt widget manager needs from the host application. The host (or a test) fills one
// QXADM_HostInterface and hands it to QtManager::SetHostInterface before the first dialog; every
// member may be null, and a null member means the host does not offer that service.
#pragma once

#include <cstdint>

extern "C" {

// The host's theme colour record: four floats (alpha, red, green, blue) for theme interface
// version 1, four doubles in the same order for version 2 and later.
struct QXADM_ThemeColorV1 {
  float alpha, red, green, blue;
};
struct QXADM_ThemeColorV2 {
  double alpha, red, green, blue;
};

// The three functions of the host's basic interface that the theme listener uses; the third
// compares two texts and answers non-zero when they are equal.
struct QXADM_BasicSuite {
  int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  int32_t (*ReleaseSuite)(const char* name, int32_t version);
  int32_t (*IsEqual)(const char* a, const char* b);
};

// The message record of a host call to ListenerPluginEntry (only the fields read).
struct QXADM_ListenerMessage {
  int32_t check;  // 'SPCk'
  void* plugin;   // the called plug-in's reference
  void* globals;
  const QXADM_BasicSuite* basic;
  void* notifier;  // for notifications: the notifier that fired
};

struct QXADM_HostInterface {
  void* context;  // handed back to every callback

  // The host's basic interface (its IsEqual compares caller and selector texts).
  const QXADM_BasicSuite* basic;

  // User-interface theme: the version of the theme interface (1 or 2, it decides the record
  // layout) and the colour of a kind (0 background, 1 text, 2 focus, 3 field text, 4 field
  // background) of a theme; 0 means success. Null: the host has no theme interface.
  int32_t themeVersion;
  int32_t (*GetThemeColor)(void* context, int32_t theme, int32_t kind, void* record);

  // Preferences (no prefix): 0 means success.
  int32_t (*GetBooleanPreference)(void* context, const char* name, int32_t* value);
  int32_t (*GetRealPreference)(void* context, const char* name, double* value);

  // The host's main application window (the owner of modal dialogs), 0 when none.
  uintptr_t (*GetPlatformAppWindow)(void* context);

  // The host's plug-ins folder as UTF-16 text: writes at most size units and the length;
  // 0 means success.
  int32_t (*GetPluginsFolder)(void* context, char16_t* text, int32_t size, int32_t* length);

  // Adds the library as a plug-in: the binary property list, its size and the entry name;
  // writes the new plug-in reference; 0 means success.
  int32_t (*AddPlugin)(void* context, const char* name, const void* properties, int32_t size, void** plugin);
  // Subscribes a plug-in to a notifier type; writes the notifier handle; 0 means success.
  int32_t (*AddNotifier)(void* context, void* plugin, const char* name, const char* type, void** notifier);
  // Access to the plug-in while the shared style exists; 0 means success.
  int32_t (*AcquireAccess)(void* context, void* plugin, void** access);
  int32_t (*ReleaseAccess)(void* context, void* access);

  // The host's version as major * 10 + minor (19.0 is 190). Null: unknown (treated as 999).
  int32_t (*GetHostVersionCode)(void* context);
  // A PNG resource of a loaded host module: the module's file name ("dvaui.dll", "Layers.aip",
  // the application's), the resource name and type ("PNG"). Writes a malloc'd copy and its
  // size, which the library frees; 0 means success.
  int32_t (*LoadModuleResource)(void* context, const char* module, const char* name, const char* type, void** data,
                                uint32_t* size);

  // Icons of a host panel in the light and dark themes, as PNG data or as resource ids. The
  // panel interface version (1 or 2; 0 when the host has none) decides whether whole lists
  // (2) or only their first elements (1) are handed over.
  int32_t panelVersion;
  void (*SetPanelPNGIcons)(void* context, void* panel, const void* const* normal, const uint32_t* normalSizes,
                           int32_t normalCount, const void* const* dark, const uint32_t* darkSizes, int32_t darkCount);
  void (*SetPanelIconIds)(void* context, void* panel, const uint32_t* normal, int32_t normalCount, const uint32_t* dark,
                          int32_t darkCount);

  // Places a plug-in's Qt window (native id) into a host panel window when it is first shown.
  void (*EmbedWindow)(void* context, uintptr_t hostWindow, uintptr_t qtWindow);

  // Brings a host window (a floating panel holding plug-in content) to the foreground.
  void (*ActivateHostWindow)(void* context, uintptr_t hostWindow);
  // Makes a host window the owner of a plug-in dialog's window (native id), so the dialog stays
  // above the host; called when such a dialog is activated.
  void (*SetWindowOwner)(void* context, uintptr_t qtWindow, uintptr_t hostWindow);

  // Key messages typed in plug-in panels that the host should also see (key down 1, key up 2,
  // character 3; Qt key code and text). Null: nothing is forwarded.
  void (*PostKeyToMainWindow)(void* context, int32_t message, int32_t key, const char16_t* text, int32_t length);
  // Blocks (1) or unblocks (0) input to the host's own windows while a modal plug-in dialog
  // that opened straight over the host is shown.
  void (*SetHostWindowsBlocked)(void* context, int32_t blocked);
};

// The entry the host calls for the library's own plug-in (theme notifications).
__attribute__((visibility("default"))) int32_t ListenerPluginEntry(const char* caller, const char* selector,
                                                                   void* message);
}
