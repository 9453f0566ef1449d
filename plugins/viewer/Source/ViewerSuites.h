// The suites of other plug-ins the viewer calls, as process-wide pointers: acquired once through
// "SP Basic Suite" and kept for the life of the process (null when absent).
#pragma once

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "qxhost/ai_types.h"

// "KTWDIAG Suite" version 1 of another host plug-in (a diagnostics log), used when present: the
// viewer writes its lines through the second procedure (source name, level word, text).
constexpr const char* kViewerDiagSuite = "KTWDIAG Suite";
constexpr ASInt32 kViewerDiagSuiteVersion = 1;
struct ViewerDiagSuite {
  void (*slot0)(const char* source, const char* level, const char* text);
  void (*Log)(const char* source, const char* level, const char* text);
};

extern const ViewerDiagSuite* gViewerDiagSuite;
extern const QuorSuite* gQuorSuite;
extern const QuorODLSuite* gQuorODLSuite;
extern const ZR_InkSuite* gViewerInkSuite;

// A suite through the host's basic suite (outside a host call as well), or null.
const void* ViewerAcquireSuite(const char* name, ASInt32 version);
// Forgets the four suites acquired at start-up (the plug-in object going).
void ViewerForgetSuites();

// A line of the viewer's diagnostics ("INFO", "WARNING"); nothing without the suite.
void ViewerLog(const char* level, const char* text);
