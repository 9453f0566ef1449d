// A stand-in for the outside built-ins module: its suite answers values the kernel's calls pass
// back, so the tests see every slot reached.
#include <cstring>

#include "geometry/kglue.h"

namespace {

int gContext = 0;
int gOptions = 0;

void* NewContext() { return &gContext; }
void ReleaseContext(void** context) { *context = nullptr; }
int AddObject(void* context, OBJ*) { return context == &gContext ? 12 : -1; }
int Process(void*) { return 14; }
int Next(void*) { return 15; }
int SetOption(void*, const char* name, int type, const void* value) {
  ++gOptions;
  if (std::strcmp(name, "accuracy") == 0 && type == 1) return *static_cast<const double*>(value) == 0.01 ? 16 : 0;
  return 100 + gOptions;
}
OBJ* Resolve(void*, OBJ* object) { return object; }

const BLTINS_SUITE kSuite = {&NewContext, &ReleaseContext, &AddObject, nullptr, &Process,
                             &Next,       &SetOption,      nullptr,    nullptr, &Resolve};

}  // namespace

extern "C" __attribute__((visibility("default"))) const BLTINS_SUITE* AcquireSuite() { return &kSuite; }
