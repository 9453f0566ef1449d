// The GRO context stack: switching to the kernel context and back, mismatched pops, pushes
// beyond the stack, and the silent open.
#include "model/grostack.h"

#include <gtest/gtest.h>
#include <reuse/reuse_msg.h>

#include <string>

#include "model/control_quor.h"
#include "libgro/grofio.h"
#include "tools/krnexit.h"
#include "kernel_test_util.h"

namespace {

std::string gPrinted;
int Print(const char* format, ...) {
  gPrinted += format;
  return 0;
}

class GroStack : public KernelTest {
 protected:
  void SetUp() override {
    gPrinted.clear();
    KRN_print = Print;
  }
  void TearDown() override {
    KRN_reset_print_hooks();
    if (callers_ > 0) gro_free_context(callers_);
  }
  // A context of the caller's own, given back at the test's end.
  int Callers() { return callers_ = gro_new_context(); }

 private:
  int callers_ = 0;
};

TEST_F(GroStack, PushesAndPopsReturnToTheCallersContext) {
  const int callers = Callers();
  ASSERT_GT(callers, 0);
  grostack_push();
  const int kernel = gro_set_context(-1);
  EXPECT_NE(kernel, callers);
  grostack_push();  // finds the kernel context current and saves it
  EXPECT_EQ(gro_set_context(-1), kernel);
  grostack_pop();
  EXPECT_EQ(gro_set_context(-1), kernel);
  grostack_pop();
  EXPECT_EQ(gro_set_context(-1), callers);
  grostack_push();
  EXPECT_EQ(gro_set_context(-1), kernel);  // the same kernel context again
  grostack_pop();
  EXPECT_EQ(gPrinted, "");
  grostack_pop();
  EXPECT_EQ(gPrinted, "GRO STACK MISMATCH\n");
  EXPECT_EQ(grostack_depth(), 0);
}

TEST_F(GroStack, PushesBeyondTheStackAreMatchedByTheirPops) {
  const int callers = Callers();
  for (int i = 0; i < kGROSTACK_Size; ++i) grostack_push();
  grostack_push_aux();  // beyond: counted
  const int aux = gro_set_context(-1);
  grostack_push();
  EXPECT_EQ(gPrinted, "GRO STACK OVERFLOW\nGRO STACK OVERFLOW\n");
  EXPECT_EQ(grostack_depth(), kGROSTACK_Size + 2);
  grostack_pop();
  grostack_pop();  // the first overflowed push: back to the context before it
  EXPECT_NE(gro_set_context(-1), aux);
  for (int i = 0; i < kGROSTACK_Size; ++i) grostack_pop();
  EXPECT_EQ(gro_set_context(-1), callers);
  EXPECT_EQ(grostack_depth(), 0);
}

TEST_F(GroStack, SilentOpenReportsNothing) {
  Callers();
  KRN_reset_messages();
  EXPECT_EQ(grostack_open_silent("/nonexistent/file.gro"), 0);
  EXPECT_EQ(KRN_count_messages(1), 0);
  EXPECT_EQ(grostack_depth(), 0);
}

// The kernel's contexts go with the kernel's close: none stays taken, the caller's context
// stays current, and the next push makes the kernel's context afresh.
TEST_F(GroStack, TheKernelsContextsAreFreedAtTheKernelsExit) {
  KRN_exit();  // whatever the tests before left
  const int callers = Callers();
  grostack_push();
  const int kernel = gro_set_context(-1);
  grostack_pop();
  grostack_push_aux();
  const int aux = gro_set_context(-1);
  grostack_pop();
  ASSERT_NE(kernel, callers);
  ASSERT_NE(aux, callers);
  EXPECT_TRUE(gro_context_in_use(kernel));
  EXPECT_TRUE(gro_context_in_use(aux));
  EXPECT_EQ(KRN_exit_handler_count(), 1);  // one release step for both
  KRN_exit();
  EXPECT_FALSE(gro_context_in_use(kernel));
  EXPECT_FALSE(gro_context_in_use(aux));
  EXPECT_EQ(gro_set_context(-1), callers);
  // A push left open at the close keeps the context for the next close.
  grostack_push();
  const int again = gro_set_context(-1);
  EXPECT_NE(again, callers);
  KRN_exit();
  EXPECT_TRUE(gro_context_in_use(again));
  grostack_pop();
  EXPECT_EQ(gro_set_context(-1), callers);
  KRN_exit();
  EXPECT_FALSE(gro_context_in_use(again));
  EXPECT_EQ(KRN_exit_handler_count(), 0);
}

}  // namespace
