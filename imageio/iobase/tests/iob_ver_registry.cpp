// A stand-in for the outside version registry "IOB_VER", built as a module for the tests: it
// keeps every list handed to it, in the order of registration.
#include <iobase/iob_version.h>

#include <vector>

namespace {
std::vector<IOB_VersionList*>& Lists() {
  static std::vector<IOB_VersionList*> lists;
  return lists;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void IOB_VersionRegister(IOB_VersionList* list) {
  Lists().push_back(list);
}
extern "C" __attribute__((visibility("default"))) IOB_VersionList* IOB_TestLastRegistered() {
  return Lists().empty() ? nullptr : Lists().back();
}
extern "C" __attribute__((visibility("default"))) unsigned IOB_TestRegisteredCount() {
  return static_cast<unsigned>(Lists().size());
}
extern "C" __attribute__((visibility("default"))) IOB_VersionList* IOB_TestRegistered(unsigned i) {
  return i < Lists().size() ? Lists()[i] : nullptr;
}
