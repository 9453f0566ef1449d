// The colour database of a test program whose readers make EPS or DCS parameters: those start
// one more use of the running database, else open the one the configuration store names as the
// resource "qx_data_cms", and end their use when they go. This environment copies the test
// colour database once for the whole program and names the copy in the process-wide store; it
// starts nothing itself, so a fixture that opens a database of its own (a kernel on a tree of its
// own) still opens that one, and the parameters made meanwhile join it. Include this header in
// the program's sources (the environment is registered once however many include it).
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_turl.h>
#include <iobase/iob_cfswrap.h>

#include "tcms_base.h"

namespace qxtest {

class ColourDatabaseEnvironment : public ::testing::Environment {
 public:
  // The store's names: the resource set of "qx_data_cms" of the default product, and its root.
  static constexpr const char* kResourcePath = "Resources/QX_PROG_VELMORALIVE_V010/Resources/qx_data_cms";
  static constexpr const char* kRootPath = "Resources/qx_data_cms_test/RootDirectory";

  void SetUp() override {
    folder_ = std::filesystem::path(QX_TEST_TMP_DIR) / ("colour-database-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    const std::string root = (folder_ / "qx_data_cms_tarvel_v010").string();
    std::filesystem::create_directories(folder_);
    std::filesystem::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root,
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(root + "/w/idb");
    Root() = root;
    NameInStore();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // The root of the program's copy.
  static std::string& Root() {
    static std::string root;
    return root;
  }
  // Enters the copy into the process-wide configuration store as the root of "qx_data_cms"
  // (before every test, so also after one that made the store afresh).
  static void NameInStore() {
    IOB_ICfs* store = Root().empty() ? nullptr : IOB_CfsWrap();
    if (!store) return;
    store->SetAt(QX_TString(kResourcePath), QX_TAny(QX_TString("qx_data_cms_test")));
    const QX_TURL url = QX_TURL::FromLocalName(QX_TString(Root().c_str()));
    store->SetAt(QX_TString(kRootPath), QX_TAny(static_cast<const QX_IPackable&>(url)));
  }

 private:
  std::filesystem::path folder_;
};

inline ::testing::Environment* const kColourDatabaseEnvironment =
    ::testing::AddGlobalTestEnvironment(new ColourDatabaseEnvironment);

// Names the copy in the store again before every test.
class ColourDatabaseListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ColourDatabaseEnvironment::NameInStore(); }
};
inline const bool kColourDatabaseListener = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ColourDatabaseListener);
  return true;
}();

// One use of the program's copy for a scope, for tests that call the colour database directly
// (the copy's root is set; a database already running only counts one more use).
struct ColourDatabaseUse {
  ColourDatabaseUse() : started(TCMS_InitCMSRootDirSpec(ColourDatabaseEnvironment::Root().c_str()) == 0) {}
  ~ColourDatabaseUse() {
    if (started) TCMS_Exit();
  }
  ColourDatabaseUse(const ColourDatabaseUse&) = delete;
  ColourDatabaseUse& operator=(const ColourDatabaseUse&) = delete;
  bool started;
};

}  // namespace qxtest
