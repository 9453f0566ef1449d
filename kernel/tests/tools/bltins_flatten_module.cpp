// A stand-in for the outside built-ins module in the conversion of spot opacity masks: it
// records every option with its type and value and answers the conversion the test installs.
#include <cstdint>
#include <cstdio>
#include <string>

#include "geometry/kglue.h"
#include "tools/bltins_flatten_probe.h"

namespace {

// All callbacks below write to this one record, and BltinsFlattenProbe hands out its address.
// Nothing here resets it, so counts and options add up until the caller clears them.
BLTINS_FLATTEN_PROBE gProbe;
// Only the address is used, as the handle of every context; the number of contexts shows in the
// probe's counts alone.
int gContext = 0;

void* NewContext() {
  ++gProbe.contexts;
  return &gContext;
}
void ReleaseContext(void** context) {
  // Counts only the module's own handle. The pointer is then nulled, so a second release through
  // it is not counted.
  if (context && *context == &gContext) ++gProbe.released;
  if (context) *context = nullptr;
}
int AddObject(void*, OBJ*) { return 1; }
int Process(void*) { return 1; }
int Next(void*) { return 1; }
int SetOption(void* context, const char* name, int type, const void* value) {
  if (context != &gContext) return 0;
  std::string text = std::string(name) + " " + std::to_string(type) + " ";
  char number[64];
  // The type decides how value is read: 0 as a 32-bit integer, 1 as a double, anything else as a C
  // string. A double 0.5 set under the name "X" is recorded as "X 1 0.5".
  if (type == 0) {
    text += std::to_string(*static_cast<const std::int32_t*>(value));
  } else if (type == 1) {
    std::snprintf(number, sizeof number, "%g", *static_cast<const double*>(value));
    text += number;
  } else {
    text += static_cast<const char*>(value);
  }
  gProbe.options.push_back(text);
  return 1;
}
OBJ* Resolve(void* context, OBJ* object) {
  ++gProbe.resolved;
  // The call is counted before this check, so resolved also rises when the answer is null.
  return context == &gContext && gProbe.resolve ? gProbe.resolve(object) : nullptr;
}

const BLTINS_SUITE kSuite = {&NewContext, &ReleaseContext, &AddObject, nullptr, &Process,
                             &Next,       &SetOption,      nullptr,    nullptr, &Resolve};

}  // namespace

extern "C" __attribute__((visibility("default"))) const BLTINS_SUITE* AcquireSuite() { return &kSuite; }
extern "C" __attribute__((visibility("default"))) BLTINS_FLATTEN_PROBE* BltinsFlattenProbe() { return &gProbe; }
