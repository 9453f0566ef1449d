// The command-line host hands the Qt widget manager its host services when it starts, as the
// host application does before any plug-in shows a dialog: the theme colours and preferences,
// the plug-in and notifier registration of the manager's theme listener, the keys typed into
// plug-in panels for the host's main window and the activation of floating panel windows.
#include "host_services.h"
#include "hostsim_commands.h"

namespace {

const bool gInstalled = qxhost::RegisterHostsimStartup(&QXADMHostServices::Install);

}  // namespace
