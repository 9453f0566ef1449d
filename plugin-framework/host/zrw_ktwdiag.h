// "KTWDIAG Suite" version 1, the diagnostics suite of another host plug-in (not part of this
// system), used when present: its first function takes the source or module name, a level word
// and a text.
#pragma once

#include "qxhost/ai_types.h"

constexpr const char* kKTWDiagSuite = "KTWDIAG Suite";
constexpr ASInt32 kKTWDiagSuiteVersion = 1;
struct KTWDiagSuite {
  void (*Log)(const char* source, const char* level, const char* text);
};
