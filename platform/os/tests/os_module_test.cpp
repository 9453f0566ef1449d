// Loadable modules (os_module.cpp).
#include <gtest/gtest.h>

#include <platform/os/os.h>

#include "os_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Modules are loaded by path, asked for symbols and unloaded, first with a library already in the
// process and then with a module built for the tests. A missing symbol gives null, and a failed
// load gives null with an error text.
TEST(OsModule, LoadByPath) {
  std::string error;
  std::string libm = qxos::ModulePathOf(reinterpret_cast<const void*>(&strlen));
  ASSERT_FALSE(libm.empty());
  void* h = qxos::LoadModule(libm, error);
  ASSERT_NE(h, nullptr) << error;
  EXPECT_NE(qxos::ModuleSymbol(h, "strlen"), nullptr);
  EXPECT_EQ(qxos::ModuleSymbol(h, "no_such_symbol_qx"), nullptr);
  EXPECT_TRUE(qxos::UnloadModule(h));
  EXPECT_EQ(qxos::LoadModule("/no/such/module.so", error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

TEST(OsModule, TestModuleEntries) {
  std::string error;
  void* h = qxos::LoadModule(QX_TEST_MODULE_PATH, error);
  ASSERT_NE(h, nullptr) << error;
  auto answer = reinterpret_cast<int (*)()>(qxos::ModuleSymbol(h, "qx_test_module_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // The address is looked up while the module is still loaded; after unloading, answer would
  // dangle.
  EXPECT_EQ(qxos::ModulePathOf(reinterpret_cast<const void*>(answer)), QX_TEST_MODULE_PATH);
  EXPECT_TRUE(qxos::UnloadModule(h));
}

}  // namespace
