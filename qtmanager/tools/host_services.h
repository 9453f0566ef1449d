// The host stand-in's side of the Qt widget manager: the services a host hands the manager
// (QXADM_HostInterface), served by the stand-in's own suites as any module acquires them. A
// program that runs the plug-ins in the host stand-in (hostsim, and tests that load plug-ins
// into it) installs them before the first plug-in dialog opens.
#pragma once

#include "QXADMQtManager/HostInterface.h"

namespace QXADMHostServices {

// Acquires the host suites the services need and hands the manager the interface. A suite the
// host does not have leaves its services out: without "AI User Interface Theme Suite" the
// manager takes its scheme from the "uiBrightness" preference and does not register its theme
// listener. Installing again acquires the suites anew (a host configured since).
void Install();

// The interface as the last Install made it.
const QXADM_HostInterface& Interface();

}  // namespace QXADMHostServices
