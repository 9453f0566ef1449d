// The fixture of the tests that write native documents and read them back: the kernel open on a
// copy of the test colour data in a folder of its own (named after the stem and the process),
// the print output and the messages captured, the writer's and reader's options reset. In an
// unnamed namespace like the kernel tests' other shared helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grswrite.h"
#include "grs_test_util.h"
#include "kernel_test_util.h"

namespace {

template <class Base = KernelTest>
class GrsFileTestOn : public Base, public KernelTestFolder {
 protected:
  explicit GrsFileTestOn(const char* stem) : stem_(stem) {}
  void SetUp() override {
    folder = std::filesystem::path(QX_TEST_TMP_DIR) / (std::string(stem_) + "-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    CaptureOutputAndMessages();
    GRS_reset_write_options();
    GRS_reset_read_options();
    GRS_register_readers();
  }
  void TearDown() override {
    QX_PopMessageHandler(&CollectMessage);
    EXPECT_EQ(grs_context_depth(), 0);
    GRS_reset_read_options();
    CloseKernelAndRemove(folder);
  }

 private:
  const char* stem_;
};

}  // namespace
