// The ink manager plug-in object: publishes "QD Ink Suite", creates the "Color Manager" item,
// and at application start the notifiers and timers that keep the document ink list in step
// with the host (document switches, swatch and custom-colour changes, other ink managers).
#pragma once

#include "ZRInkSuiteImp.h"
#include "QDPreferencesSuite.h"
#include "zrw_aiplugin.h"

class ZR_InksPlugin : public ZRW_AIPlugin {
 public:
  explicit ZR_InksPlugin(SPMessageData* message);
  ~ZR_InksPlugin() override;
  ASErr Startup(AINotifierMessage* message) override;
  ASErr Shutdown(AINotifierMessage* message) override;

  // Rescans the document ink list at the host's next timer pass.
  void ScheduleInkListUpdate();
  void RefreshInkCounter();
  // The panel "VelmoraLIVE Color Manager" when the module carries it.
  void MakePanel();
  void TogglePanel();
  bool PanelShown();
  void PanelInksWillUpdate();
  void PanelInksUpdated();
  void PanelEnableUpdate(bool on);
  void PanelStatus(const char* text);
  bool PanelHasList();
  void PanelRefreshList();
  bool HasPanel() const { return panel_ != nullptr; }
  class JobSetupTracker* Tracker() const {
    return tracker_;
  }
  bool BroadcastGuard() const { return broadcastGuard_; }
  void SetBroadcastGuard(bool v) { broadcastGuard_ = v; }

 private:
  ASErr CreateMenus();
  ZRW_AITimer* updateTimer_ = nullptr;
  class JobSetupTracker* tracker_ = nullptr;
  const struct KTWListSuite* listSuite_ = nullptr;
  const ZR_InkSuite* inkSuite_ = nullptr;
  bool broadcastGuard_ = false;
  void* panel_ = nullptr;
  bool panelRegistered_ = false;  // on the framework's list of non-modal dialogs
};

// The title of the ink manager's message boxes; loads the "inksgroup" strings when the
// plug-in's localisation folder is known.
void SetMessageTitle(ZRW_AIPlugin* plugin, const char* title);
// Shows the translated text in a message box with the stored title and one button "OK" (the
// module's dialog kit; the host's message alert without it).
void ShowInkMessage(const char* text);

ZR_InksPlugin* CreateInksPlugin(SPMessageData* message);
ZR_InksPlugin* GetInksPlugin();
// The name the plug-in gives the host ("Ink Manager"): the framework's plug-in name function.
inline const char* GetPluginName() { return ZRW_GetPluginDisplayName(); }
// "QD Ink Suite" as the host hands it to any client, acquired on the first call and held until
// ReleaseInkSuite (at shut-down); null when the host refuses.
const ZR_InkSuite* AcquireInkSuite();
void ReleaseInkSuite();
