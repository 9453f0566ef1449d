// The kernel's message registry.
#include "document/kmessage.h"

#include <string>
#include <utility>
#include <vector>

#include "document/iotools.h"
#include "kernel_test_util.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "reuse/reuse_msg.h"

namespace {

std::vector<std::string> gCalls;
template <int N>
void H(void* arg) {
  gCalls.push_back("h" + std::to_string(N) + ":" + std::to_string(reinterpret_cast<std::intptr_t>(arg)));
}

class Messages : public KernelTest {
 protected:
  void SetUp() override {
    reset_message_handlers();
    gCalls.clear();
  }
  void TearDown() override {
    reset_message_handlers();
    KRN_reset_print_hooks();
  }
};

TEST_F(Messages, PrioritiesOrderTheHandlers) {
  add_message_handler_priority(300, &H<1>, 5);
  add_message_handler_priority(300, &H<2>, 5);
  add_message_handler_priority(300, &H<3>, 10);
  add_message_handler_priority(300, &H<4>, 0);
  add_message_handler_priority(300, &H<5>, 7);
  send_int_message(300, 9);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"h3:9", "h5:9", "h1:9", "h2:9", "h4:9"}));
}

// The two-argument send hands its pair to the handlers, by priority as the others, and stays
// silent while messages are off.
std::vector<std::pair<void*, void*>> gPairs;
void TakePair(void* arg) {
  const auto* args = static_cast<const MSG_ARGS*>(arg);
  gPairs.emplace_back(args->first, args->second);
}

TEST_F(Messages, TwoArgumentMessagesReachTheirHandlers) {
  gPairs.clear();
  int a = 0, b = 0;
  add_message_handler_at(206, &TakePair, 9);
  add_message_handler_at(206, &H<1>, 2);
  send_message_args(206, &a, &b);
  ASSERT_EQ(gPairs.size(), 1u);
  EXPECT_EQ(gPairs[0].first, &a);
  EXPECT_EQ(gPairs[0].second, &b);
  ASSERT_EQ(gCalls.size(), 1u);  // the lower priority after
  const int previous = set_messages_enabled(0);
  send_message_args(206, &a, &b);
  set_messages_enabled(previous);
  EXPECT_EQ(gPairs.size(), 1u);
  send_message_args(1024, &a, &b);
  send_message_args(-1, &a, &b);
  EXPECT_EQ(gPairs.size(), 1u);
}

std::string gPrinted;
int Collect(const char* text) {
  gPrinted += text;
  return 1;
}

TEST_F(Messages, AddingTwiceWarnsAndKeepsOne) {
  msg_set_callback(&Collect);
  const int standing121 = message_handler_count(121);  // the kernel's own stay over a reset
  add_message_handler(120, &H<1>);
  add_message_handler(120, &H<1>);
  add_message_handler(121, &H<1>);
  EXPECT_EQ(message_handler_count(120), 1);
  EXPECT_EQ(message_handler_count(121), standing121 + 1);
  EXPECT_NE(gPrinted.find("adding the same message handler twice : 120!\n"), std::string::npos);
  add_message_handler(-1, &H<1>);
  send_message(1024);
  EXPECT_TRUE(gCalls.empty());
}

void SelfRemoving(void*) {
  gCalls.push_back("self");
  remove_message_handler(400, &SelfRemoving);
}

TEST_F(Messages, AHandlerRemovedInsideItsCallIsNotCalledAgain) {
  add_message_handler(400, &SelfRemoving);
  add_message_handler(400, &H<2>);
  send_message(400);
  send_message(400);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"self", "h2:0", "h2:0"}));
  EXPECT_EQ(message_handler_count(400), 1);
}

void SendsOnReset(void*) {
  gCalls.push_back("131");
  send_message(150);
}

TEST_F(Messages, TheResetMessageSilencesItsHandlers) {
  add_message_handler(131, &SendsOnReset);
  add_message_handler(150, &H<7>);
  send_message(131);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"131"}));
  EXPECT_EQ(messages_enabled(), 1);
  EXPECT_EQ(set_messages_enabled(0), 1);
  send_message(131);
  send_object_message(150, nullptr);
  EXPECT_EQ(gCalls.size(), 1u);
  send_pointer_message_always(150, nullptr);
  send_message_always(150, nullptr, nullptr);
  EXPECT_EQ(gCalls.size(), 3u);
  send_message_ptr(150, nullptr);  // its other name, also switched off
  EXPECT_EQ(gCalls.size(), 4u);
  send_message_value(150, 1);  // an integer message is not
  EXPECT_EQ(gCalls.size(), 4u);
  set_messages_enabled(1);
}

}  // namespace

// The kernel's standing handlers (registered once by a module's set-up) are added once, and a
// reset keeps them: later users of the kernel in the process find them as in a fresh one.
TEST_F(Messages, StandingHandlersAreAddedOnceAndSurviveAReset) {
  add_standing_message_handler(900, &H<7>);
  add_standing_message_handler(900, &H<7>);  // no second entry, no warning
  add_message_handler(900, &H<8>);
  EXPECT_EQ(message_handler_count(900), 2);
  reset_message_handlers();
  EXPECT_EQ(message_handler_count(900), 1);
  send_int_message(900, 3);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"h7:3"}));
  remove_message_handler(900, &H<7>);  // a removal lasts until the next reset
  EXPECT_EQ(message_handler_count(900), 0);
  reset_message_handlers();
  EXPECT_EQ(message_handler_count(900), 1);
}

// A change of the document's kind, by either name of the setter, or of the document type the
// load path gives, sends message 246; setting what it already is sends nothing.
TEST_F(Messages, AChangedDocumentKindOrTypeSends246) {
  KERNEL_setup_classes();
  add_message_handler(246, &H<1>);
  OBJ* doc = DOC_new(1);
  ASSERT_NE(doc, nullptr);
  DOC_set_kind(doc, 3);
  EXPECT_EQ(DOC_get_file_type(doc), 3);
  DOC_set_kind(doc, 3);
  DOC_set_file_type(doc, 4);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"h1:0", "h1:0"}));
  IO_set_document_type(nullptr);
  gCalls.clear();
  IO_set_document_type("/data/a.grs");
  IO_set_document_type("/data/b.GRS");  // the same type, without regard to case
  IO_set_document_type("/data/c.pdf");
  IO_set_document_type(nullptr);
  IO_set_document_type(nullptr);
  EXPECT_EQ(gCalls.size(), 3u);
  DOC_delete(&doc);
}
