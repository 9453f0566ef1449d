// The version lists as the optional registry sees them: this program lies beside the stand-in
// registry "IOB_VER", so every registering source linked into it offers its list while the
// program loads.
#include <gtest/gtest.h>

#include <iobase/iob_module.h>
#include <iobase/iob_version.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

TEST(VersionRegistry, TheVersionCheckModuleOffersTwoLists) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_IOB_VER__());
  const std::string path = std::string(IOB_VersionRegistration::OwnFolder()) + "IOB_VER.so";
  void* registry = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(registry, nullptr) << path;
  auto count = reinterpret_cast<unsigned (*)()>(dlsym(registry, "IOB_TestRegisteredCount"));
  auto at = reinterpret_cast<IOB_VersionList* (*)(unsigned)>(dlsym(registry, "IOB_TestRegistered"));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(at, nullptr);
  int lists = 0, empty = 0, own = 0;
  for (unsigned i = 0; i < count(); ++i) {
    const IOB_VersionList* list = at(i);
    if (std::strcmp(list->module, "IOB_VER") != 0) continue;
    ++lists;
    EXPECT_EQ(list->reserved, nullptr);
    if (!list->first) {
      ++empty;
      continue;
    }
    // The own record (declared last) comes first, then the image I/O base's version.
    const IOB_VersionRecord* r = list->first;
    EXPECT_STREQ(r->module, "IOB__VER");
    EXPECT_EQ(r->major, 1);
    EXPECT_EQ(r->minor, 2);
    ASSERT_NE(r->next, nullptr);
    EXPECT_STREQ(r->next->module, "IOBASE");
    EXPECT_EQ(r->next->minor, 7034);
    EXPECT_EQ(r->next->next, nullptr);
    ++own;
  }
  EXPECT_EQ(lists, 2);
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(own, 1);
  dlclose(registry);
}
