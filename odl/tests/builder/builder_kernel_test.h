// The fixture base of the builder's tests that build into the kernel's document: a kernel
// opened on the test colour data in a folder of the build folder's own for each test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/kernel_test_util.h"

class BuilderKernelTest : public KernelTest, public KernelTestFolder {
 protected:
  explicit BuilderKernelTest(const char* name) : name_(name) {}
  void SetUp() override {
    folder = std::filesystem::path(QX_TEST_TMP_DIR) / (name_ + "-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
  }
  void TearDown() override { CloseKernelAndRemove(folder); }

 private:
  std::string name_;
};
