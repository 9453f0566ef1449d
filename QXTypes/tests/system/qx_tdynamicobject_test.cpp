// Loadable modules (dynamic objects).
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdynamicobject.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tvolumeinfo.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {

// Loads a small module from disk, calls an entry in it, and checks how loading, lookup and path
// resolution fail. The first test needs the built module and skips itself when that file cannot be
// read, while the second only resolves names and needs no test module. The module's path comes
// from a build definition or, without one, from a place relative to the temporary folder.
std::string TestModule() {
#ifdef QX_TEST_MODULE_PATH
  return QX_TEST_MODULE_PATH;
#else
  return std::string(QX_TEST_TMP_DIR) + "/../../../testmodules/qx_test_module.so";
#endif
}

TEST(SystemModules, LoadInitialiseAndLookUp) {
  if (access(TestModule().c_str(), R_OK) != 0) GTEST_SKIP() << "test module not built";
  QX_TDynamicObject module(QX_TString(TestModule().c_str()), QX_TString("QXTESTMOD"));
  EXPECT_TRUE(module.IsLoaded());
  // A missing entry raises instead of answering null, so the result is called without a check.
  auto answer = reinterpret_cast<int (*)()>(module.GetSymbol(QX_TString("qx_test_module_answer")));
  EXPECT_EQ(answer(), 42);
  EXPECT_THROW(module.GetSymbol(QX_TString("no_such_entry")), QX_EDynamicObjectSymbolNotFound);

  try {
    // The second argument chooses the initialiser to run, so one file serves a module that loads,
    // one that answers false and one whose name is unknown.
    QX_TDynamicObject failing(QX_TString(TestModule().c_str()), QX_TString("QXFAILMOD"));
    ADD_FAILURE() << "initialiser answered false";
  } catch (const QX_ECouldNotLoadDynamicObject& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("Initialization Failed"));
  }
  EXPECT_THROW(QX_TDynamicObject(QX_TString(TestModule().c_str()), QX_TString("NOSUCHMOD")),
               QX_ECouldNotLoadDynamicObject);
  QX_TDynamicObject empty;
  EXPECT_THROW(empty.GetSymbol(QX_TString("x")), QX_EDynamicObjectIsNotLoaded);
  EXPECT_THROW(QX_TDynamicObject(QX_TString("/no/such/module.so"), QX_TString()), QX_ECouldNotLoadDynamicObject);
}

TEST(SystemModules, BareNamesComeFromTheProgramsFolder) {
  // A bare name is never looked up through the search path: it is resolved beside this program.
  QX_TString resolved = QX_TDynamicObject::ResolvePath(QX_TString("libm.so.6"));
  std::string self(256, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  // readlink adds no terminating null, so its count must trim the buffer before the folder is cut
  // off.
  ASSERT_GT(n, 0);
  self.resize(static_cast<std::size_t>(n));
  std::string folder = self.substr(0, self.rfind('/'));
  EXPECT_EQ(std::string(resolved.ToUTF8()), folder + "/libm.so.6");
  EXPECT_EQ(std::string(QX_TDynamicObject::ResolvePath(QX_TString("plugin")).ToUTF8()), folder + "/plugin.so");
  // Backslashes become slashes, and ".so" is added only where the name lacks it: "plugin" gains
  // it, "libm.so.6" does not.
  EXPECT_EQ(QX_TDynamicObject::ResolvePath(QX_TString("/opt\\mods\\m")), QX_TString("/opt/mods/m.so"));
  EXPECT_THROW(QX_TDynamicObject(QX_TString("libm.so.6"), QX_TString()), QX_ECouldNotLoadDynamicObject);
}

}  // namespace
