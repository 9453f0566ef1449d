// The native raster module's version list, as the registry beside the program receives it while
// the program loads: the requirements of its acquisition unit (minor -1), its own record, then
// the headers it was built against from the last included to the first.
#include <lpct/lpct.h>

#include <iobase/iob_version.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Keeps the module's start source in the program.
[[gnu::used]] bool (*const kStart)() = &__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__;

using Record = std::tuple<std::string, int, int>;

std::vector<Record> LpctList() {
  std::vector<Record> out;
  void* registry =
      dlopen((std::string(IOB_VersionRegistration::OwnFolder()) + "IOB_VER.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!registry) return out;
  auto count = reinterpret_cast<unsigned (*)()>(dlsym(registry, "IOB_TestRegisteredCount"));
  auto at = reinterpret_cast<IOB_VersionList* (*)(unsigned)>(dlsym(registry, "IOB_TestRegistered"));
  for (unsigned i = 0; count && at && i < count() && out.empty(); ++i) {
    if (std::string(at(i)->module) != "LPCT_IMODULE") continue;
    for (const IOB_VersionRecord* r = at(i)->first; r; r = r->next) out.emplace_back(r->module, r->major, r->minor);
  }
  dlclose(registry);
  return out;
}

}  // namespace

TEST(LpctVersionList, NamesTheLibrariesItWasBuiltAgainstAndItsOwnVersion) {
  ASSERT_NE(reinterpret_cast<volatile void*>(kStart), nullptr);
  const std::vector<Record> expected = {{"IOBASE", 2, -1},   {"ACQUIRE", 2, -1},  {"LPCT_IMODULE", 1, 8003},
                                        {"ACQUIRE", 2, 405}, {"IOBASE", 2, 7034}, {"FTD", 2, 307}};
  EXPECT_EQ(LpctList(), expected);
}
