// A stand-in for the outside built-ins module in the flattening before a colour conversion: it
// records every call with its options and flattens each page with the test's own flattening.
#include <cstdint>
#include <cstdio>
#include <string>

#include "flatten_probe.h"
#include "geometry/kglue.h"

namespace {

// Hands out a table of functions whose calls append to one record, which the test reads through
// FlattenProbe. A page given to AddObject stays current until Next, and Process runs the test's
// callback on it. Record and page are shared by all contexts and outlive them.
FLATTEN_PROBE gProbe;
int gContext = 0;
OBJ* gPage = nullptr;

void* NewContext() {
  ++gProbe.contexts;
  return &gContext;
}
void ReleaseContext(void** context) {
  // Compared before the handle is nulled below; a foreign handle is nulled too but leaves no
  // "free".
  if (context && *context == &gContext) gProbe.calls.emplace_back("free");
  if (context) *context = nullptr;
}
int AddObject(void* context, OBJ* object) {
  if (context != &gContext) return 0;
  gPage = object;
  gProbe.calls.emplace_back("page");
  return 1;
}
int Process(void* context) {
  if (context != &gContext) return 0;
  gProbe.calls.emplace_back("run");
  // Without a callback or a page the run still counts as done and returns 1.
  if (gProbe.flatten && gPage) gProbe.flatten(gPage);
  return 1;
}
int Next(void* context) {
  if (context != &gContext) return 0;
  gPage = nullptr;
  gProbe.calls.emplace_back("reset");
  return 1;
}
int SetOption(void* context, const char* name, int type, const void* value) {
  if (context != &gContext) return 0;
  std::string text = std::string("option ") + name + " " + std::to_string(type) + " ";
  char number[64];
  if (type == 0) {
    text += std::to_string(*static_cast<const std::int32_t*>(value));
  } else if (type == 1) {
    // %g keeps six significant digits: 0.1234567 is recorded as 0.123457.
    std::snprintf(number, sizeof number, "%g", *static_cast<const double*>(value));
    text += number;
  } else {
    text += static_cast<const char*>(value);
  }
  gProbe.calls.push_back(text);
  return 1;
}
OBJ* Resolve(void*, OBJ*) { return nullptr; }

const BLTINS_SUITE kSuite = {&NewContext, &ReleaseContext, &AddObject, nullptr, &Process,
                             &Next,       &SetOption,      nullptr,    nullptr, &Resolve};

}  // namespace

// C linkage keeps the name unmangled, so a lookup by plain name finds it.
extern "C" __attribute__((visibility("default"))) const BLTINS_SUITE* AcquireSuite() { return &kSuite; }
extern "C" __attribute__((visibility("default"))) FLATTEN_PROBE* FlattenProbe() { return &gProbe; }
