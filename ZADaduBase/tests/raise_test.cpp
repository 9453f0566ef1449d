// The kernel's raise in both exception modes and the exception-mode stack.
#include <gtest/gtest.h>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"

namespace {

TEST(KernelRaise, ModeOneThrowsTheCodeAsAKernelErrorValue) {
  LWQ_TExceptionModeScope mode(1);
  // The raise must pick up the errno that was current when it was called; it is read back as
  // osError below.
  errno = 2;
  try {
    LWQ_Raise("/some/dir/superclass.cpp", 102, 4297);
    // Reached only if the raise returns, which it must not do.
    FAIL();
  } catch (LWQ_EKernelError e) {
    EXPECT_EQ(e, kLWQ_ErrorAssertion);
  }
  // The directory part of the path is dropped from the record.
  EXPECT_STREQ(LWQ_LastRaise()->file, "superclass.cpp");
  EXPECT_EQ(LWQ_LastRaise()->line, 102);
  EXPECT_EQ(LWQ_LastRaise()->code, 4297);
  EXPECT_EQ(LWQ_LastRaise()->osError, 2);
}

TEST(KernelRaise, ModeZeroRaisesTheSystemFormWithTheMarker) {
  LWQ_TExceptionModeScope mode(0);
  try {
    LWQ_Raise("darray.cpp", 7, 4197);
    FAIL();
  } catch (const LWQ_TSystemException& e) {
    EXPECT_EQ(e.marker, LWQ_TSystemException::kMarker);
    EXPECT_EQ(e.code, 4197);
  }
  try {
    // The handler above has ended, so no C++ exception is active and a bare throw would terminate.
    // The code must come from the recorded raise.
    LWQ_Reraise();
    FAIL();
  } catch (const LWQ_TSystemException& e) {
    EXPECT_EQ(e.code, 4197);
  }
}

TEST(ExceptionModeStack, PopsStayBalancedPastTheStackSize) {
  // The counts below hold only from an empty stack in mode 1, so earlier tests must have balanced
  // their pushes.
  ASSERT_EQ(LWQ_ExceptionModeDepth(), 0);
  ASSERT_EQ(LWQ_GetExceptionMode(), 1);
  // The overflow and underflow messages go to standard output, hence the capture around the whole
  // sequence.
  testing::internal::CaptureStdout();
  const int pushes = kLWQ_ExceptionStackSize + 10;
  // Alternate the modes so that every level has a mode different from the one below.
  for (int i = 0; i < pushes; ++i) LWQ_PushExceptionMode(i % 2);
  // Pushes beyond the stack size still set the current mode and are still counted.
  EXPECT_EQ(LWQ_GetExceptionMode(), (pushes - 1) % 2);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), pushes);
  // These ten pops use up the pushes that did not fit, leaving the stored levels untouched.
  for (int i = 0; i < 10; ++i) LWQ_PopExceptionMode();
  // Back at the last push that the stack held: its mode is current again.
  EXPECT_EQ(LWQ_GetExceptionMode(), (kLWQ_ExceptionStackSize - 1) % 2);
  for (int i = kLWQ_ExceptionStackSize - 1; i > 0; --i) {
    LWQ_PopExceptionMode();
    // After level i is popped, the mode pushed at level i - 1 is current again.
    ASSERT_EQ(LWQ_GetExceptionMode(), (i - 1) % 2) << i;
  }
  LWQ_PopExceptionMode();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(LWQ_GetExceptionMode(), 1);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), 0);
  EXPECT_NE(out.find("**** QUOR EXCEPTION STACK OVERFLOW\n"), std::string::npos);
  // As many pops as pushes, so no underflow may be reported despite the overflow.
  EXPECT_EQ(out.find("UNDERFLOW"), std::string::npos);
}

TEST(ExceptionModeStack, AnExtraPopReportsUnderflowAndKeepsTheMode) {
  testing::internal::CaptureStdout();
  LWQ_PopExceptionMode();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "**** QUOR EXCEPTION STACK UNDERFLOW\n");
  // With nothing to pop, the mode stays at the default.
  EXPECT_EQ(LWQ_GetExceptionMode(), 1);
}

}  // namespace
