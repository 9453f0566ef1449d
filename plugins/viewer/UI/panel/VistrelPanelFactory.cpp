// The module's user interface: the dialog kit takes the plug-in reference and the plug-in
// object gets its panel from here (replacing the weak answers of peerlin).
#include "VistrelDialog.h"
#include "VistrelPlugin.h"
#include "qxadm/qxadm_dialog.h"

void VistrelInitDialogKit(SPPluginRef plugin) { qQXADM::QXADM_Dialog::SetPluginRef(plugin); }

// The panel, made by the plug-in object at start-up; kept only when the host made its window.
VistrelPanel* CreateVistrelDialog(VistrelPlugin* plugin) {
  auto* d = new VistrelDialog(plugin);
  if (!d->GetPanel()) {
    delete d;
    return nullptr;
  }
  return d;
}
