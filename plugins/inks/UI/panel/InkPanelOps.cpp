// The panel operations of a module built with the Qt part: the plug-in object calls these.
#include "InkPanelHook.h"
#include "InksDialog.h"
#include "qxadm/qxadm_standarddialogs.h"

namespace {

InksDialog* Of(void* p) { return static_cast<InksDialog*>(p); }

const ZR_InkPanelOps kOps{
    [](const ZR_InkSuite* suite) -> void* {
      auto* d = new InksDialog(suite);
      if (!d->GetPanel()) {  // the host made no panel (a headless host refuses them)
        delete d;
        return nullptr;
      }
      d->CompletePanel();
      return d;
    },
    [](void* p, bool show) { Of(p)->ShowPanel(show); },
    [](void* p) { return Of(p)->IsPanelShown(); },
    [](void* p) { Of(p)->OnInksWillUpdate(); },
    [](void* p) { Of(p)->OnInksUpdated(); },
    [](void* p) { Of(p)->UpdateInkCounter(); },
    [](void* p) { delete Of(p); },
    [](const char* title, const char* text) {
      QXADM_MessageDialog box(title, false, text, false, "OK", nullptr, true);
    },
    [](void* p, bool on) { Of(p)->EnableUpdate(on); },
    [](void* p, const char* text) { Of(p)->SetStatusText(text); },
    [](void* p) -> ZRW_NonModalDialog* { return Of(p); },
    [](SPPluginRef plugin) { qQXADM::QXADM_Dialog::SetPluginRef(plugin); },
    [](void* p) { return Of(p)->Palette() != nullptr; },
    [](void* p) {
      if (InkListPalette* list = Of(p)->Palette()) list->Refresh();
    },
};

}  // namespace

const ZR_InkPanelOps* ZR_GetInkPanelOps() { return &kOps; }
