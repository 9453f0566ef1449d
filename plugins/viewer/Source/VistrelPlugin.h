// The separation viewer's plug-in object: the host suites it holds, the "Viewer" and "Generate"
// items of the "VelmoraLIVE" menu group, the start of the kernel with the viewer's rendering
// preferences once the host has started, the notifier that follows the host's colour settings
// and the location of the press settings folder.
#pragma once

#include <cstddef>

#include "PressSettings.h"
#include "zrw_aiplugin.h"

class VistrelPlugin;

// The viewer panel as the plug-in object sees it; the panel itself is built with the user
// interface of the module (CreateVistrelDialog answers null in a module without it).
class VistrelPanel {
 public:
  virtual ~VistrelPanel() = default;
  virtual bool IsShown() = 0;
  virtual void Show(bool show) = 0;
  // A click on the Generate/Update button, as if the user had pressed it.
  virtual void ClickGenerate() = 0;
  // The dialog the framework closes at shut-down.
  virtual ZRW_NonModalDialog* NonModal() = 0;
};
VistrelPanel* CreateVistrelDialog(VistrelPlugin* plugin);

class CGenerateMenu : public ZRW_AIMenu {
 public:
  CGenerateMenu(VistrelPlugin* plugin, const char* group);
  ASErr Go(AIMenuMessage* message) override;
};

class CShowViewerMenu : public ZRW_AIMenu {
 public:
  CShowViewerMenu(VistrelPlugin* plugin, const char* group);
  ASErr Go(AIMenuMessage* message) override;
  ASErr Update(AIMenuMessage* message) override;
};

class CColorSettingsChangedNotifier : public ZRW_AINotifier {
 public:
  explicit CColorSettingsChangedNotifier(VistrelPlugin* plugin);
  ASErr Notify(AINotifierMessage* message) override;
};

class VistrelPlugin : public ZRW_AIPlugin {
 public:
  explicit VistrelPlugin(SPMessageData* message);
  ~VistrelPlugin() override;
  ASErr Startup(AINotifierMessage* message) override;
  ASErr Shutdown(AINotifierMessage* message) override;

  ASErr AddMenus();
  void RemoveMenus();
  static void DeferredStart(void* plugin);
  ASErr RunDeferredStart();
  void InitPressSettingsFolder();

  VistrelPanel* Panel() const { return panel_; }
  // The panel going (deleted by the framework with the other non-modal dialogs).
  void ForgetPanel() { panel_ = nullptr; }
  CGenerateMenu* GenerateMenu() const { return generateMenu_; }
  CShowViewerMenu* ViewerMenu() const { return viewerMenu_; }

 private:
  VistrelPanel* panel_ = nullptr;
  CGenerateMenu* generateMenu_ = nullptr;
  AIMenuGroup viewerGroup_ = nullptr;
  AIMenuItemHandle viewerGroupItem_ = nullptr;
  CShowViewerMenu* viewerMenu_ = nullptr;
  CColorSettingsChangedNotifier* colorNotifier_ = nullptr;
  bool menusRegistered_ = false;
};

VistrelPlugin* CreateVistrelPlugin(SPMessageData* message);
const char* GetPluginDisplayName();
// The plug-in object of the process (null outside the host).
VistrelPlugin* GetVistrelPlugin();

// The press settings store of the viewer, whose folder is found at start-up.
PressSettingsStore& ThePressSettingsStore();
// Fills buffer (size bytes) with the press settings folder, or with "" when none is found.
void LocatePressSettingsFolder(char* buffer, size_t size);
// Testing aid: clears the flag that keeps the folder's message to one line per run.
void ResetPressSettingsFolderMessage();
