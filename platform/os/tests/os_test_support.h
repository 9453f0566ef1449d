// The scratch-folder fixture shared by the test files of the operating-system layer.
#pragma once

#include <gtest/gtest.h>

#include <platform/os/os.h>

#include <cstdlib>
#include <string>

// A scratch folder per test (a new folder below the test program's folder), removed afterwards.
// One class for every file, so that the tests of the suite OsTest share their fixture.
class OsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxos::MakeDirectories(QX_TEST_TMP_DIR);
    std::string templ = std::string(QX_TEST_TMP_DIR) + "/osXXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { qxos::RemoveTree(dir_); }
  std::string dir_;
};
