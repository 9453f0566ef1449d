// The table of host suites, generated from suites.tbl: names, versions, slot counts, the
// functions at named positions, and a filler that sets every slot of a block to its
// "not implemented" answer. The runtime builds its blocks from it; tests compare it.
#pragma once

#include "qxhost/ai_types.h"

struct QXSuiteSlotName {
  int slot;
  const char* name;
};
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

// Guards and call tracing. QXGuardSuiteCalls replaces every named slot of each block (found
// through blockOf) by a trampoline that calls the function that was there, lets nothing thrown
// cross the call (a result code says '!MEM' or 'Parm', other results are zero), and reports the
// call to QXSuiteCallSink when it is set: suite, function, the arguments (texts and numbers
// shown, others as "_"), whether the result is a result code, and the result (flags and counts
// as numbers, pointers as 1 or 0, reals times 1000). Install it once, after the blocks are filled.
extern void (*QXSuiteCallSink)(const char* suite, const char* fn, const char* args, bool isResultCode,
                               long long result);
void QXGuardSuiteCalls(void* (*blockOf)(const char* name, ASInt32 version));
