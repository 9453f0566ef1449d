// The host suites the exporter uses, registered with the plug-in's suite manager, which keeps
// them acquired for the duration of each host call.
#pragma once

#include <cstddef>

// The suites' names, in registration order (the exporter's own list, then those the art-level
// export adds); a name given twice is registered once.
extern const char* const kODLPAI_HostSuites[];
extern const size_t kODLPAI_HostSuiteCount;

// Marks every suite of the list required; 0, or the first result of the suite manager that is
// not 0 (1: the framework's table has no such suite).
int ODLPAI_RegisterHostSuites();
