// The module's user interface: the dialog kit takes the plug-in reference (replacing the weak
// answer of peerlin).
#include "VistrelPlugin.h"
#include "qxadm/qxadm_dialog.h"

void VistrelInitDialogKit(SPPluginRef plugin) { qQXADM::QXADM_Dialog::SetPluginRef(plugin); }
