// The host suites the exporter uses, registered with the plug-in's suite manager, which keeps
// them acquired for the duration of each host call.
#pragma once

#include <cstddef>
#include <cstdint>

// The suites' names, in registration order (the exporter's own list, then those the art-level
// export adds); a name given twice is registered once.
extern const char* const kODLPAI_HostSuites[];
extern const size_t kODLPAI_HostSuiteCount;

// Marks every suite of the list required; 0, or the first result of the suite manager that is
// not 0 (1: the framework's table has no such suite).
int ODLPAI_RegisterHostSuites();

// The host suites the art-level export uses only when the host offers them ("AI PDF Filter
// Suite", "AI Dynamic Symbol Suite", "AI Mesh AGM Suite"): none is required; every exporter
// acquires those present as it is made and holds them while it lives.
struct ODLPAI_OptionalHostSuite {
  const char* name;
  int32_t version;
};
extern const ODLPAI_OptionalHostSuite kODLPAI_OptionalHostSuites[];
constexpr size_t kODLPAI_OptionalHostSuiteCount = 3;

// The block of the optional suite of that name while an exporter holds it, else null.
const void* ODLPAI_HeldOptionalHostSuite(const char* name);
