// The kernel plug-in file exports, beside its entry, the module initialisers of the raster art
// and of the image-file producer, which a loader of the kernel's modules calls by name; each
// answers true, again on a second call. It exports the job-ticket table and the two placed-PDF
// tables too: five names beside the entry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(QX_KERNEL_MODULE)

namespace {

TEST(KernelModuleExports, TheModuleInitialisersAreExportedAndStart) {
  void* module = ::dlopen(QX_KERNEL_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(module, "PluginMain"), nullptr);
  for (const char* name :
       {"__QX_INITIALIZATION_FUNCTION_odlairast__", "__QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__"}) {
    auto* initialise = reinterpret_cast<bool (*)()>(::dlsym(module, name));
    ASSERT_NE(initialise, nullptr) << name;
    EXPECT_TRUE(initialise()) << name;
    EXPECT_TRUE(initialise()) << name << ", the second call";
  }
  // The job-ticket table: one block of 14 entries, the same on every call.
  auto* acquire = reinterpret_cast<void* const* (*)()>(::dlsym(module, "_XMP_AcquireSuite"));
  ASSERT_NE(acquire, nullptr);
  void* const* table = acquire();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(acquire(), table);
  for (int i = 0; i < 14; ++i) EXPECT_NE(table[i], nullptr) << i;
  // The placed-PDF tables (their slots: placed_pdf_tables_test.cpp).
  for (const char* name : {"_PDFEXT_AcquireSuite", "_PDFIN_AcquireSuite"}) {
    auto* tables = reinterpret_cast<void* (*)()>(::dlsym(module, name));
    ASSERT_NE(tables, nullptr) << name;
    EXPECT_NE(tables(), nullptr) << name;
  }
  // The libraries inside stay the module's own.
  EXPECT_EQ(::dlsym(module, "__QX_INITIALIZATION_FUNCTION_qxtypes__"), nullptr);
  ::dlclose(module);
}

// With FONTDB_DEBUG set to one digit, loading the plug-in prints the font database's start
// message once, naming the kernel plug-in.
TEST(KernelModuleLoad, TheFontDatabaseDebugLevelIsAnnouncedOnceNamingThePlugIn) {
  ::setenv("FONTDB_DEBUG", "3", 1);
  testing::internal::CaptureStdout();
  // Kept mapped after the close: what its static objects hold stays reachable for the leak check.
  void* module = ::dlopen(QX_KERNEL_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  ::unsetenv("FONTDB_DEBUG");
  ASSERT_NE(module, nullptr) << ::dlerror();
  const std::string line = "Starting radozor.dll FONTDB_DEBUG = 3\n";
  const size_t at = out.find(line);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "printed once";
  EXPECT_EQ(out.find("serifox"), std::string::npos);
  ::dlclose(module);
}

}  // namespace

#endif
