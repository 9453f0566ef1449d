// A stand-in for the outside version registry "IOB_VER", built as a module for the tests: it
// keeps the last list handed to it.
#include <iobase/iob_version.h>

namespace {
IOB_VersionList* g_last = nullptr;
}

extern "C" __attribute__((visibility("default"))) void IOB_VersionRegister(IOB_VersionList* list) { g_last = list; }
extern "C" __attribute__((visibility("default"))) IOB_VersionList* IOB_TestLastRegistered() { return g_last; }
