// The table of host suites, generated from suites.tbl: names, versions, slot counts, the
// functions at named positions, and a filler that sets every slot of a block to its
// "not implemented" answer. The runtime builds its blocks from it; tests compare it.
#pragma once

#include "qxhost/ai_types.h"

struct QXSuiteSlotName { int slot; const char* name; };
struct QXSuiteInfo {
  const char* name;
  ASInt32 version;
  int slotCount;
  const QXSuiteSlotName* named;
  int namedCount;
  void (*fillNotImplemented)(void* block);
  ASInt32 sameAsVersion;  // non-zero: a further version whose block is a copy of that version's
};
extern const QXSuiteInfo kQXHostSuites[];
extern const int kQXHostSuiteCount;
