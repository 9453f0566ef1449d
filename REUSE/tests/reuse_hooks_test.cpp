// The C base library's replaceable text sinks, debug-print hooks and fatal-error hooks.
#include "reuse/reuse_hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string gSeen;
int Collect(const char* text, int newline) {
  gSeen += text ? text : "";
  if (newline) gSeen += '|';
  return 1;
}

TEST(OutputHooks, ReplacedSinksReceiveTheTextAndResetRestoresTheDefaults) {
  QX_TextSinkProc before = QX_TextSink[1];
  for (auto& sink : QX_TextSink) sink = &Collect;
  EXPECT_EQ(QX_TextSink[0]("a", 1), 1);
  EXPECT_EQ(QX_TextSink[2]("b", 0), 1);
  EXPECT_EQ(gSeen, "a|b");
  QX_ResetOutputHooks();
  EXPECT_EQ(QX_TextSink[1], before);
  EXPECT_NE(QX_TextSink[0], QX_TextSink[1]);  // standard output and standard error
  testing::internal::CaptureStderr();
  QX_DebugPrintHook[1]("value %d\n", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "value 7\n");
}

void Reporter(int32_t code) { std::fprintf(stderr, "reported %d\n", code); }

TEST(FatalErrorHooks, ReportThenEndTheProcess) {
  EXPECT_EXIT(fatal_error_type2(17), testing::ExitedWithCode(1),
              "^An error of type 2\\.17 occured\\.\nPlease contact VornBrennick\\.\n$");
  EXPECT_EXIT(fatal_error_type1(3), testing::ExitedWithCode(1),
              "^An error of type 1\\.3 occured\\.\nPlease contact VornBrennick\\.\n$");
  EXPECT_EXIT(
      {
        QX_SetFatalErrorHook3(&Reporter);
        fatal_error_type3(5);
      },
      testing::ExitedWithCode(1), "reported 5");
  // The other names install the same reporters.
  EXPECT_EXIT(
      {
        set_fatal_error_hook3(&Reporter);
        fatal_error_type3(6);
      },
      testing::ExitedWithCode(1), "reported 6");
  EXPECT_EXIT(
      {
        set_fatal_error_hook4(&Reporter);
        fatal_error_type4(8);
      },
      testing::ExitedWithCode(1), "reported 8");
}

TEST(FatalErrorHooks, HandlerSettersOfTypesOneAndTwo) {
  EXPECT_EXIT(
      {
        fatal_error_set_handler1(&Reporter);
        fatal_error_type1(9);
      },
      testing::ExitedWithCode(1), "reported 9");
  EXPECT_EXIT(
      {
        fatal_error_set_handler2(&Reporter);
        fatal_error_type2(11);
      },
      testing::ExitedWithCode(1), "reported 11");
  // A null handler puts the default report back; the other names install the same slot.
  EXPECT_EXIT(
      {
        set_fatal_error_type1_handler(&Reporter);
        fatal_error_set_handler1(nullptr);
        fatal_error_type1(3);
      },
      testing::ExitedWithCode(1), "An error of type 1.3 occured.");
  EXPECT_EXIT(
      {
        QX_SetFatalErrorHook2(&Reporter);
        fatal_error_type2(4);
      },
      testing::ExitedWithCode(1), "reported 4");
  EXPECT_EXIT(
      {
        set_fatal_error_type2_handler(&Reporter);
        fatal_error_type2(5);
      },
      testing::ExitedWithCode(1), "reported 5");
}

}  // namespace
