// Prioritised handler lists: the calling order of priorities, the conflicts of the two ends,
// twice-registered functions, and handlers that add and remove entries while their list runs.
#include "tools/handler_list.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel_test_util.h"
#include "reuse/reuse_msg.h"

namespace {

std::string gOrder;
HANDLER_LIST* gList = nullptr;

template <char C>
void Note(void*) {
  gOrder += C;
}

std::string gPrinted;
int Collect(const char* format, ...) {
  gPrinted += format;
  return 1;
}

class HandlerList : public KernelTest {
 protected:
  void SetUp() override {
    gOrder.clear();
    gPrinted.clear();
    gList = HANDLER_LIST_new();
    saved_ = KRN_error_print;
    KRN_error_print = &Collect;
  }
  void TearDown() override {
    HANDLER_LIST_free(&gList);
    KRN_error_print = saved_;
  }
  KRN_print_fn saved_ = nullptr;
};

TEST_F(HandlerList, PrioritiesGiveTheCallingOrderAndTheEndsReportConflicts) {
  EXPECT_EQ(HANDLER_LIST_add(gList, &Note<'A'>, 5), 1);
  EXPECT_EQ(HANDLER_LIST_add(gList, &Note<'B'>, 7), 1);
  EXPECT_EQ(HANDLER_LIST_add(gList, &Note<'C'>, 5), 1);
  EXPECT_EQ(HANDLER_LIST_add(gList, &Note<'D'>, 10), 1);
  EXPECT_EQ(HANDLER_LIST_add(gList, &Note<'E'>, 0), 1);
  HANDLER_LIST_call(gList);
  EXPECT_EQ(gOrder, "DBACE");
  EXPECT_EQ(gPrinted, "");
  // A second priority 10 goes before the first, a second priority 0 after the last; both say so.
  EXPECT_EQ(HANDLER_LIST_add(gList, &Note<'F'>, 10), 1);
  EXPECT_EQ(gPrinted, "handler priority conflict\n");
  EXPECT_EQ(HANDLER_LIST_add(gList, &Note<'G'>, 0), 1);
  EXPECT_EQ(gPrinted, "handler priority conflict\nhandler priority conflict\n");
  // The same function twice: one entry, result 0.
  EXPECT_EQ(HANDLER_LIST_add(gList, &Note<'A'>, 9), 0);
  EXPECT_NE(gPrinted.find("adding the same handler twice!\n"), std::string::npos);
  gOrder.clear();
  HANDLER_LIST_call_int(gList, 3);
  EXPECT_EQ(gOrder, "FDBACEG");
  EXPECT_EQ(HANDLER_LIST_count(gList), 7);
  // Removing marks the first live entry: a function removed can register again.
  EXPECT_TRUE(HANDLER_LIST_remove(gList, &Note<'B'>));
  EXPECT_FALSE(HANDLER_LIST_remove(gList, &Note<'B'>));
  EXPECT_EQ(HANDLER_LIST_add(gList, &Note<'B'>, 1), 1);
  gOrder.clear();
  HANDLER_LIST_call_ptr(gList, nullptr);
  EXPECT_EQ(gOrder, "FDACBEG");
  HANDLER_LIST_call(nullptr);  // a null list does nothing
}

void RemovesItself(void*) {
  gOrder += 'r';
  HANDLER_LIST_remove(gList, &RemovesItself);
}
void AddsBehind(void*) {
  gOrder += 'a';
  HANDLER_LIST_add(gList, &Note<'z'>, 0);
  HANDLER_LIST_add(gList, &Note<'y'>, 10);  // before the current position: not called now
}
int gDepth = 0;
void Reenters(void*) {
  gOrder += 'n';
  if (++gDepth == 1) HANDLER_LIST_call(gList);
}

TEST_F(HandlerList, HandlersChangeTheirListWhileItRuns) {
  HANDLER_LIST_add(gList, &Reenters, 9);
  HANDLER_LIST_add(gList, &RemovesItself, 8);
  HANDLER_LIST_add(gList, &AddsBehind, 7);
  gDepth = 0;
  HANDLER_LIST_call(gList);
  // The inner call removed "r": the outer call skips it. "z" was added behind the position of
  // both walks and is called by both, "y" before them by neither.
  EXPECT_EQ(gOrder, "nnrazaz");
  // The removed entry is kept marked until the outermost call ends, then freed.
  EXPECT_EQ(HANDLER_LIST_count(gList), 4);
  EXPECT_EQ(SGL_count(gList->entries), 4);
  EXPECT_EQ(gList->busy, 0);
  EXPECT_EQ(gList->flags & 1, 0);
  gOrder.clear();
  gDepth = 1;
  HANDLER_LIST_call(gList);
  EXPECT_EQ(gOrder, "ynaz");
}

}  // namespace
