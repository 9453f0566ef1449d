// The kernel started and shut down by the plug-in many times in one process: each start finds
// the state its predecessor's shut-down left (the message handler on the stack once, no exit
// handler left over, no colour-management session open).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "QuorPlugin.h"
#include "QuorSuite.h"
#include "qxhost/host.h"
#include "kernel_plugin_test_folder.h"
#include "document/grsapi.h"
#include "tools/krnexit.h"
#include "reuse/qx_messages.h"
#include "tcms_base.h"

namespace {

int gExitRuns = 0;
void CountExit(std::intptr_t) { ++gExitRuns; }

class KernelReopen : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.Make("reopen");
    QuorPlugin_ResetProcessStateForTests();
    gExitRuns = 0;
  }
  void TearDown() override {
    QuorPlugin_ResetProcessStateForTests();
    folder.Remove();
  }
  KernelPluginTestFolder folder;
};

TEST_F(KernelReopen, FiftyStartsEachReachTheHandlerAndEndWithNothingLeft) {
  ASSERT_FALSE(TCMS_IsInitialized());
  const int handlers = QX_MessageHandlerCount();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(QuorPlugin_StartKernel(), 1) << i;
    // The plug-in's handler is pushed once for the process.
    EXPECT_EQ(QX_MessageHandlerCount(), handlers + 1) << i;
    // An exit step registered while the kernel is open runs at this close only.
    KRN_add_exit_handler(&CountExit, 0, 5);
    QuorPlugin_ResetKernelMessages();
    grs_warning(1, "reopened");
    int32_t errors = -1, warnings = -1;
    QuorPlugin_GetKernelMessageCounts(&errors, &warnings);
    EXPECT_EQ(warnings, 1) << i;
    EXPECT_EQ(errors, 0) << i;
    char last[1024] = {};
    QuorPlugin_GetLastKernelMessage(last);
    EXPECT_STREQ(last, "GRS_WARNING : %s") << i;
    // The plug-in's shut-down closes the kernel; the next round is the next process.
    QuorPlugin_ShutdownKernel();
    EXPECT_EQ(gExitRuns, i + 1) << i;
    EXPECT_EQ(KRN_exit_handler_count(), 0) << i;
    EXPECT_FALSE(TCMS_IsInitialized()) << i;
    EXPECT_TRUE(QuorPlugin_IsKernelStarted()) << i;
    QuorPlugin_ResetProcessStateForTests();
    EXPECT_EQ(QX_MessageHandlerCount(), handlers) << i;
  }
  QuorPlugin_ResetProcessStateForTests();
  EXPECT_EQ(QX_MessageHandlerCount(), handlers);  // the reset takes the handler back
}

// The colour database is looked up through the file layer's search: a common documents folder
// named through a logical device ("NAME:" for the folder in the variable NAME) is found, and
// the folder the search resolved is the one given; a file of the data folder's name is none.
TEST_F(KernelReopen, TheDataFolderIsFoundThroughTheFileLayersSearch) {
  folder.Set("QXTESTDOCS", folder.folder + "/common");
  folder.Set("QX_COMMON_DOCUMENTS", "QXTESTDOCS:");
  char found[1536] = {};
  ASSERT_EQ(QuorPlugin_LocateCmsResources(found, sizeof found), 1);
  EXPECT_EQ(std::filesystem::path(found).lexically_normal(), std::filesystem::path(folder.root).lexically_normal());
  const std::string other = folder.folder + "/other";
  std::filesystem::create_directories(other + "/VelmoraLIVE");
  {
    std::FILE* f = std::fopen((other + "/VelmoraLIVE/qx_data_cms_tarvel_v010").c_str(), "w");
    if (f) std::fclose(f);
  }
  folder.Set("QX_COMMON_DOCUMENTS", other);
  EXPECT_EQ(QuorPlugin_LocateCmsResources(found, sizeof found), 0);
  EXPECT_STREQ(found, "");
}

// The close keeps the start flags: the kernel starts once per process. After it the kernel is
// closed, and a later start says so instead of answering that the kernel is ready.
TEST_F(KernelReopen, TheCloseKeepsTheStartFlagsAndStartsNothingAgain) {
  ASSERT_EQ(QuorPlugin_StartKernel(), 1);
  ASSERT_TRUE(QuorPlugin_IsKernelStarted());
  ASSERT_TRUE(QuorPlugin_HasCmsResources());
  ASSERT_TRUE(QuorSuite_KernelOpen());
  QuorPlugin_ShutdownKernel();
  EXPECT_TRUE(QuorPlugin_IsKernelStarted());
  EXPECT_TRUE(QuorPlugin_HasCmsResources());
  EXPECT_FALSE(QuorSuite_KernelOpen());
  EXPECT_FALSE(TCMS_IsInitialized());
  EXPECT_EQ(QuorPlugin_StartKernel(), 0);
  EXPECT_EQ(QuorPlugin_PrepareCmsResources(), 0);
  EXPECT_FALSE(QuorSuite_KernelOpen());
  EXPECT_FALSE(TCMS_IsInitialized());
  // A second close gives nothing back twice.
  QuorPlugin_ShutdownKernel();
  EXPECT_FALSE(TCMS_IsInitialized());
  EXPECT_TRUE(QuorPlugin_IsKernelStarted());
}

// The close gives back every use of the colour database taken since the start, also the uses
// another suite took on its own.
TEST_F(KernelReopen, TheCloseGivesBackEveryUseOfTheColourDatabase) {
  ASSERT_EQ(QuorPlugin_StartKernel(), 1);
  ASSERT_TRUE(TCMS_IsInitialized());
  ASSERT_EQ(TCMS_Init(), 0);
  ASSERT_EQ(TCMS_Init(), 0);
  QuorPlugin_ShutdownKernel();
  EXPECT_FALSE(TCMS_IsInitialized());
}

}  // namespace
