// The fixture of the tests whose kernel is open on a copy of the test colour data, with the
// messages collected. In an unnamed namespace like the kernel tests' other shared helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "document/iotools.h"
#include "grs_test_util.h"
#include "kernel_test_util.h"
#include "tcms_base.h"

namespace {

// A fixture whose kernel is open on a copy of the test colour data in a folder of its own
// (named after the stem and the process), with the messages collected in gMessages; on the
// kernel tests' reset state unless another base is given.
template <class Base = KernelTest>
class OpenKernelTestOn : public Base, public KernelTestFolder {
 protected:
  explicit OpenKernelTestOn(const char* stem) : stem_(stem) {}
  void SetUp() override {
    folder = std::filesystem::path(QX_TEST_TMP_DIR) / (std::string(stem_) + "-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    TCMS_Exit();  // the set-up's own session: the kernel opens its own
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    msg_set_callback(&Quiet);
    QX_PushMessageHandler(&CollectMessage<2048>);
    gMessages.clear();
  }
  void TearDown() override {
    EXPECT_EQ(IO_load_depth(), 0);
    QX_PopMessageHandler(&CollectMessage<2048>);
    CloseKernelAndRemove(folder);
  }

 private:
  const char* stem_;
};
using OpenKernelTest = OpenKernelTestOn<>;

}  // namespace
