// A stand-in for the outside configuration-server module "IOB_CFS", built for the tests. It
// accepts being loaded only when IOB_TEST_CFS_ACCEPT is set, and answers no store.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_IOB_CFS__() {
  return std::getenv("IOB_TEST_CFS_ACCEPT") != nullptr;
}
extern "C" __attribute__((visibility("default"))) void* IOB_Cfs() { return nullptr; }
