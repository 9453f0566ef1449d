// The kernel plug-in's message record and its output sinks.
#include <gtest/gtest.h>

#include <cstdarg>

#include "reuse/qx_messages.h"
#include "QuorPlugin.h"
#include "reuse/reuse_hooks.h"

namespace {

// Drives the message record and the debug sinks through process-wide state, so the fixture clears
// handlers and record before each test. The record tests push QuorPlugin_KernelMessageHandler
// first, raise messages through the QX_Message calls and read the result back with the QuorPlugin
// getters. The printing tests instead set DEBUG_PRINT, reset the process state and compare what
// reaches the captured streams.
class KernelMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    QX_ResetMessageHandlers();
    QuorPlugin_ResetKernelMessages();
  }
  void TearDown() override { QX_ResetMessageHandlers(); }
};

TEST_F(KernelMessages, TheRecordCountsWarningsAndErrorsAndKeepsTheFormat) {
  ASSERT_TRUE(QX_PushMessageHandler(&QuorPlugin_KernelMessageHandler));
  // Filled with "x" so that the empty string expected below must have been written by the getter.
  char last[1024] = "x";
  QuorPlugin_GetLastKernelMessage(last);
  EXPECT_STREQ(last, "");
  QX_MessageInfo("only info");
  QX_MessageWarning("disk %s is full", "d1");
  QX_MessageError("error %d", 12);
  int32_t errors = -1, warnings = -1;
  QuorPlugin_GetKernelMessageCounts(&errors, &warnings);
  // Three messages went in, but the information counts in neither total, which leaves 1 and 1.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(warnings, 1);
  // Both outputs are optional; the call only has to return.
  QuorPlugin_GetKernelMessageCounts(nullptr, nullptr);
  QuorPlugin_GetLastKernelMessage(last);
  // The record holds the format unexpanded, so the argument 12 does not appear.
  EXPECT_STREQ(last, "error %d");
  QuorPlugin_ResetKernelMessages();
  QuorPlugin_GetLastKernelMessage(last);
  EXPECT_STREQ(last, "");
}

// Beside the format, the record keeps the same message finished, as the user reads it: the
// last warning or error with its arguments, nothing of an information, "" after a reset.
TEST_F(KernelMessages, TheRecordKeepsTheLastMessageFinishedBesideItsFormat) {
  ASSERT_TRUE(QX_PushMessageHandler(&QuorPlugin_KernelMessageHandler));
  char text[1024] = "x", format[1024] = "x";
  QuorPlugin_GetLastKernelMessageText(text);
  EXPECT_STREQ(text, "");
  QX_MessageWarning("Invalid ToUnicode data for font %s", "NimbusSans-Regular");
  // Sent after the warning to show that an information does not displace the text or the format
  // already held.
  QX_MessageInfo("Font <%s> missing, replaced by <%s>", "A", "B");
  QuorPlugin_GetLastKernelMessageText(text);
  QuorPlugin_GetLastKernelMessage(format);
  EXPECT_STREQ(text, "Invalid ToUnicode data for font NimbusSans-Regular");
  EXPECT_STREQ(format, "Invalid ToUnicode data for font %s");
  QX_MessageError("%d%% of %s", 50, "the page");
  QuorPlugin_GetLastKernelMessageText(text);
  EXPECT_STREQ(text, "50% of the page");
  QuorPlugin_ResetKernelMessages();
  QuorPlugin_GetLastKernelMessageText(text);
  EXPECT_STREQ(text, "");
  QuorPlugin_GetLastKernelMessageText(nullptr);
}

TEST_F(KernelMessages, TheBaseLibrarysSinksAndHooksPrintOnlyWhenPrintingIsOn) {
  for (const bool on : {false, true}) {
    ::setenv("DEBUG_PRINT", on ? "1" : "0", 1);
    // The reset follows the change of DEBUG_PRINT in each pass, so the state is set up anew under
    // the new value.
    QuorPlugin_ResetProcessStateForTests();
    QuorPlugin_InstallKernelMessageSinks();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The sink answers 1 even in the pass where nothing is printed.
    EXPECT_EQ(QX_TextSink[0]("text", 1), 1);
    QX_TextSink[2]("more", 0);
    QX_DebugPrintHook[1]("n=%d", 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // With printing on, "text" passed with 1 ends in a line feed and "more" passed with 0 does
    // not, so "n=3" follows it directly.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), on ? "text\nmoren=3" : "") << on;
  }
  ::unsetenv("DEBUG_PRINT");
  // Runs after the variable is removed, so later tests in this process do not inherit the setting.
  QuorPlugin_ResetProcessStateForTests();
  QX_ResetOutputHooks();
}

// DEBUG_PRINT unset, empty or beginning with '0' keeps the debug output silent; any other value
// turns it on. A diagnostic line without the diagnostics suite is dropped either way.
TEST_F(KernelMessages, DebugPrintSwitchesTheDebugOutputAndNotTheDiagnosticLines) {
  struct Case {
    const char* value;  // null: unset
    bool on;
  };
  // "07" stays silent although its number is not zero: the first character decides.
  for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"07", false}, Case{"1", true},
                        Case{"yes", true}}) {
    if (c.value)
      ::setenv("DEBUG_PRINT", c.value, 1);
    else
      ::unsetenv("DEBUG_PRINT");
    QuorPlugin_ResetProcessStateForTests();
    testing::internal::CaptureStderr();
    QuorPlugin_DiagLog("Using local qx_data_cms and qx_data_fonts folders", "INFO", true);
    QuorPlugin_DebugPrintf("n=%d", 4);
    // The diagnostic line is sent first, so a bare "n=4" also proves that none of its text reached
    // stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.on ? "n=4" : "") << (c.value ? c.value : "unset");
  }
  ::unsetenv("DEBUG_PRINT");
  QuorPlugin_ResetProcessStateForTests();
}

}  // namespace
