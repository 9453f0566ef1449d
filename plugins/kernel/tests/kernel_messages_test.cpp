// The kernel's message stack and the kernel plug-in's message record.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "QXKernelMessages.h"
#include "QuorPlugin.h"
#include "reuse/reuse_hooks.h"

namespace {

std::vector<std::string> gSeen;

void Recorder(int32_t severity, const char* format, va_list) {
  gSeen.push_back(std::to_string(severity) + " " + format + " " + std::to_string(QX_MessageSeverity(format)));
}

void Reissuer(int32_t, const char* format, va_list) {
  gSeen.push_back(std::string("outer ") + format);
  QX_MessageWarning("inner %d", 7);
}

class KernelMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_ResetMessageHandlers();
    QuorPlugin_ResetKernelMessages();
    gSeen.clear();
  }
  void TearDown() override { QX_ResetMessageHandlers(); }
};

TEST_F(KernelMessages, EachSeverityReachesTheNewestHandlerWithItsSeverity) {
  ASSERT_TRUE(QX_PushMessageHandler(&Recorder));
  QX_MessageInfo("i");
  QX_MessageWarning("w");
  QX_MessageError("e");
  QX_MessageFatal("f");
  EXPECT_EQ(gSeen, (std::vector<std::string>{"1 i 1", "2 w 2", "3 e 3", "4 f 4"}));
  EXPECT_EQ(QX_MessageSeverity("i"), 0);  // no message is being handled
}

TEST_F(KernelMessages, AMessageIssuedInsideAHandlerReachesTheNextOlderOne) {
  ASSERT_TRUE(QX_PushMessageHandler(&Recorder));
  ASSERT_TRUE(QX_PushMessageHandler(&Reissuer));
  QX_MessageError("first");
  EXPECT_EQ(gSeen, (std::vector<std::string>{"outer first", "2 inner %d 2"}));
}

TEST_F(KernelMessages, TheStackRefusesANullHandlerAndAFullStack) {
  EXPECT_FALSE(QX_PushMessageHandler(nullptr));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(QX_PushMessageHandler(&Recorder));
  EXPECT_FALSE(QX_PushMessageHandler(&Recorder));
}

TEST_F(KernelMessages, WithoutHandlerTheMessageGoesToStandardOutput) {
  testing::internal::CaptureStdout();
  QX_MessageError("%d", 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: 5\n");
}

TEST_F(KernelMessages, TheRecordCountsWarningsAndErrorsAndKeepsTheFormat) {
  ASSERT_TRUE(QX_PushMessageHandler(&QuorPlugin_KernelMessageHandler));
  char last[1024] = "x";
  QuorPlugin_GetLastKernelMessage(last);
  EXPECT_STREQ(last, "");
  QX_MessageInfo("only info");
  QX_MessageWarning("disk %s is full", "d1");
  QX_MessageError("error %d", 12);
  int32_t errors = -1, warnings = -1;
  QuorPlugin_GetKernelMessageCounts(&errors, &warnings);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(warnings, 1);
  QuorPlugin_GetKernelMessageCounts(nullptr, nullptr);
  QuorPlugin_GetLastKernelMessage(last);
  EXPECT_STREQ(last, "error %d");
  QuorPlugin_ResetKernelMessages();
  QuorPlugin_GetLastKernelMessage(last);
  EXPECT_STREQ(last, "");
}

TEST_F(KernelMessages, TheBaseLibrarysSinksAndHooksPrintOnlyWhenPrintingIsOn) {
  for (const bool on : {false, true}) {
    ::setenv("DEBUG_PRINT", on ? "1" : "0", 1);
    QuorPlugin_ResetProcessStateForTests();
    QuorPlugin_InstallKernelMessageSinks();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(QX_TextSink[0]("text", 1), 1);
    QX_TextSink[2]("more", 0);
    QX_DebugPrintHook[1]("n=%d", 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), on ? "text\nmoren=3" : "") << on;
  }
  ::unsetenv("DEBUG_PRINT");
  QuorPlugin_ResetProcessStateForTests();
  QX_ResetOutputHooks();
}

}  // namespace
