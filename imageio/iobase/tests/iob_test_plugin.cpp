// A loadable module for the dynamic-loader tests: its initialiser registers one creator through
// the loader of the program that loads it (reached by a C entry the test program exports).
#include <dlfcn.h>

namespace {
int Answer() { return 42; }
}  // namespace

extern "C" __attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_IOB_TESTPLUGIN__() {
  auto registerCreator = reinterpret_cast<void (*)(const char*, const char*, void*)>(
      dlsym(RTLD_DEFAULT, "iob_test_register_creator"));
  if (!registerCreator) return false;
  registerCreator("TEST/Provider", "Answer", reinterpret_cast<void*>(&Answer));
  return true;
}
