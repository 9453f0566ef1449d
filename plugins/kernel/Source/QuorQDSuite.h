// "QD Quor QD Suite" version 1: the cloud client's nine procedures, published by the kernel
// plug-in, which gives the client its kernel start, the process-wide colour library and the
// emptying of the ink-book lists.
#pragma once

#include "qxhost/ai_types.h"

// true when the suite was added to the host.
bool QuorQDSuite_Publish(SPPluginRef plugin);
