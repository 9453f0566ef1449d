// "QD Quor QD Suite" version 1: the cloud client's nine procedures, published by the kernel
// plug-in, which gives the client its kernel start, the process-wide colour library and the
// emptying of the ink-book lists.
#pragma once

#include "qxhost/ai_types.h"

class QuorPlugin;

namespace VelmoraLIVESuite {
// Called once by the kernel plug-in's constructor: allocates the procedure block (debug name
// "VelmoraLIVESuite") and adds the suite for the plug-in. True when the suite was added to the
// host; without a block the suite stays unpublished.
bool Register(QuorPlugin* plugin);
}  // namespace VelmoraLIVESuite
