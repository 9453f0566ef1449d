// The kernel controller: handler tables, counters and their stack, the repeat check, the
// message system by level, options, progress on the work time, and the assertion handler.
#include "model/control_quor.h"

#include <gtest/gtest.h>
#include <reuse/qx_messages.h>
#include <reuse/reuse_hooks.h>
#include <reuse/reuse_msg.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "kernel_test_util.h"
#include "compositing/worktime.h"

namespace {

struct Sent {
  int32_t severity;
  std::string text;
};
// Shared by Catch and the test bodies. It outlives a single test, so SetUp empties it; checks such
// as gSent[0] and the size comparisons depend on that.
std::vector<Sent> gSent;

// The finished text is copied into the record because the argument list is valid only during the
// call. Text beyond 1023 characters is cut off by vsnprintf.
void Catch(int32_t severity, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, args);
  gSent.push_back({severity, text});
}

class KernelController : public KernelTest {
 protected:
  // The handler goes in before the controller is fetched, and the counters are reset last, so
  // whatever was counted earlier does not enter a test's numbers. If the assertion fails, the test
  // body is skipped but TearDown still runs and pops the handler.
  void SetUp() override {
    gSent.clear();
    QX_PushMessageHandler(Catch);
    ASSERT_NE(KRN_get_controller(), nullptr);
    KRN_reset_messages();
  }
  void TearDown() override { QX_PopMessageHandler(Catch); }
};

// A handler's result is the severity the report continues with: 2 turns it into a warning, 0 drops
// it before it is counted or sent.
int32_t AsWarning(const char*, const char*, va_list) { return 2; }
int32_t Drop(const char*, const char*, va_list) { return 0; }

TEST_F(KernelController, RepeatsAreCountedButSentOnceBelowCancel) {
  KRN_warning("same %d", 1);
  KRN_warning("same %d", 1);
  EXPECT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].severity, 2);
  // The argument is a lowest severity: the count takes in that level and everything above it. The
  // repeated warning counts here although it was not sent again.
  EXPECT_EQ(KRN_count_messages(2), 2);
  VURO_Object* c = KRN_get_controller();
  VURO_CtlErrorHand(c, nullptr, nullptr, 0, 4, "C", "cancel");
  VURO_CtlErrorHand(c, nullptr, nullptr, 0, 4, "C", "cancel");
  // One warning plus both cancels: at severity 4 an identical text is sent each time.
  EXPECT_EQ(gSent.size(), 3u);
  KRN_error("an error");
  // Two cancels and one error reach severity 3; with the two warnings, the count from 0 is 5.
  EXPECT_EQ(KRN_count_messages(3), 3);
  EXPECT_EQ(KRN_count_messages(6), 0);
  EXPECT_EQ(KRN_count_messages(0), 5);
  EXPECT_EQ(VURO_CtlName(c), std::string("ZADADU Control"));
}

TEST_F(KernelController, HandlerTablesRegradeOrSilenceReports) {
  // Entries are matched by message code, and the pair of nulls ends the table. KRN_error reports
  // under the code QUORIOERROR, so the first entry catches it.
  const KRN_ErrorHandler table[] = {{"QUORIOERROR", AsWarning}, {"DROPME", Drop}, {nullptr, nullptr}};
  KRN_push_error_handlers(table);
  KRN_error("file %s", "a");
  EXPECT_EQ(KRN_count_messages(3), 0);
  EXPECT_EQ(KRN_count_messages(2), 1);
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].severity, 2);
  EXPECT_EQ(gSent[0].text, "file a");
  VURO_CtlErrorHand(KRN_get_controller(), nullptr, nullptr, 0, 3, "DROPME", "x");
  // Still only the regraded error: the dropped report left no trace in the counters.
  EXPECT_EQ(KRN_count_messages(1), 1);

  // The silent table covers the one below it, so the count stays at 1 until the pops bring normal
  // handling back.
  KRN_push_error_handlers(KRN_silent_error_handlers());
  KRN_error("silenced");
  EXPECT_EQ(KRN_count_messages(1), 1);
  KRN_pop_error_handlers();
  KRN_pop_error_handlers();
  KRN_pop_error_handlers();  // underflow: nothing
  KRN_error("counted");
  // The error counts at its own severity 3 again, which shows that AsWarning is no longer in
  // force.
  EXPECT_EQ(KRN_count_messages(3), 1);
}

// The font substitutions of a job: the finished texts of FONTREPL and BADFONTREPL2, each once,
// kept across counter resets until their own clear; other codes and dropped reports not.
TEST_F(KernelController, FontSubstitutionsAreKeptFinishedAndOnce) {
  // The list survives KRN_reset_messages, so the reset in SetUp is not enough to start with an
  // empty one.
  KRN_clear_font_substitutions();
  VURO_Object* c = KRN_get_controller();
  VURO_CtlErrorHand(c, "P", "m", 1, 1, "FONTREPL", "Font <%s> missing, replaced by <%s>", "NoSuchFont", "Nimbus");
  VURO_CtlErrorHand(c, "P", "m", 2, 1, "FNTACCOPEN", "Non-embedded font <%s> has been found externally", "DejaVu");
  VURO_CtlErrorHand(c, "P", "m", 3, 1, "FONTREPL", "Font <%s> missing, replaced by <%s>", "NoSuchFont", "Nimbus");
  KRN_reset_messages();
  VURO_CtlErrorHand(c, "P", "m", 4, 2, "BADFONTREPL2",
                    "Substitution font <%s> has not all required number of characters to be used for missing font <%s>",
                    "Ryumin", "Gothic");
  const KRN_ErrorHandler table[] = {{"FONTREPL", Drop}, {nullptr, nullptr}};
  KRN_push_error_handlers(table);
  VURO_CtlErrorHand(c, "P", "m", 5, 1, "FONTREPL", "Font <%s> missing, replaced by <%s>", "Dropped", "Nimbus");
  KRN_pop_error_handlers();
  // Five reports leave two texts: the second NoSuchFont is a duplicate, FNTACCOPEN is not a
  // substitution code, and the handler dropped the last FONTREPL.
  ASSERT_EQ(KRN_font_substitution_count(), 2);
  EXPECT_STREQ(KRN_font_substitution(0), "Font <NoSuchFont> missing, replaced by <Nimbus>");
  EXPECT_STREQ(KRN_font_substitution(1),
               "Substitution font <Ryumin> has not all required number of characters to be used for missing font "
               "<Gothic>");
  EXPECT_EQ(KRN_font_substitution(2), nullptr);
  EXPECT_EQ(KRN_font_substitution(-1), nullptr);
  KRN_clear_font_substitutions();
  EXPECT_EQ(KRN_font_substitution_count(), 0);
}

TEST_F(KernelController, HandlerStackOverflowIsCountedAndMatchedByItsPops) {
  // Null tables fill every slot without changing how reports are treated, so only the two silent
  // pushes that follow have an effect.
  for (int i = 0; i < kKRN_StackSize; ++i) KRN_push_error_handlers(nullptr);
  KRN_push_error_handlers(KRN_silent_error_handlers());  // beyond the stack
  KRN_push_error_handlers(KRN_silent_error_handlers());
  // The depth also counts pushes that found no free slot; this is how the pops can be paired with
  // them.
  EXPECT_EQ(KRN_error_handler_depth(), kKRN_StackSize + 2);
  // Undoes only the second overflowed push. The first one is still open, so the silent table stays
  // in force for the next error.
  KRN_pop_error_handlers();
  KRN_error("still silent");
  EXPECT_EQ(KRN_count_messages(1), 0);
  KRN_pop_error_handlers();  // restores the table before the first overflowed push
  KRN_error("counted");
  EXPECT_EQ(KRN_count_messages(1), 1);
  for (int i = 0; i < kKRN_StackSize; ++i) KRN_pop_error_handlers();
  EXPECT_EQ(KRN_error_handler_depth(), 0);
}

TEST_F(KernelController, CounterStackMergesDropsAndOverflows) {
  KRN_warning("outer");
  // With 1 the counters start again from zero, so the inner error counts as 1. The merging pop
  // then adds the saved warning: 1 + 1 = 2.
  KRN_push_message_counts(1);
  KRN_error("inner");
  EXPECT_EQ(KRN_count_messages(1), 1);
  KRN_pop_message_counts(1);
  EXPECT_EQ(KRN_count_messages(1), 2);
  KRN_push_message_counts(1);
  KRN_error("dropped");
  // Popping with 0 throws away what was counted since the push and returns to the saved 2.
  KRN_pop_message_counts(0);
  EXPECT_EQ(KRN_count_messages(1), 2);
  // Without a reset the push keeps counting on; a merging pop adds only what came after it.
  KRN_push_message_counts(0);
  KRN_error("kept counting");
  // The push with 0 carried the 2 along, so the error makes 3. The merging pop must leave 3;
  // adding the saved 2 to the running total would give 5.
  EXPECT_EQ(KRN_count_messages(1), 3);
  KRN_pop_message_counts(1);
  EXPECT_EQ(KRN_count_messages(1), 3);
  KRN_push_message_counts(0);
  KRN_error("dropped again");
  KRN_pop_message_counts(0);
  EXPECT_EQ(KRN_count_messages(1), 3);
  KRN_reset_messages();
  KRN_warning("outer");
  KRN_error("inner");
  EXPECT_EQ(KRN_count_messages(1), 2);

  for (int i = 0; i < kKRN_StackSize; ++i) KRN_push_message_counts(0);
  KRN_push_message_counts(1);  // the 257th: changes nothing
  // A push with 1 would normally zero the counters. Beyond the stack it does not, because there is
  // nowhere to save the old values.
  EXPECT_EQ(KRN_count_messages(1), 2);
  KRN_error("after overflow");
  KRN_pop_message_counts(0);  // matches the overflowed push: nothing restored
  EXPECT_EQ(KRN_count_messages(1), 3);
  // These pops match the stored pushes and discard, so the error counted after the overflow goes
  // and the count returns to 2.
  for (int i = 0; i < kKRN_StackSize; ++i) KRN_pop_message_counts(0);
  EXPECT_EQ(KRN_message_count_depth(), 0);
  EXPECT_EQ(KRN_count_messages(1), 2);
}

TEST_F(KernelController, OwnOptionFirstThenControlOptions) {
  VURO_Object* c = KRN_get_controller();
  std::string printed;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int32_t big = 300, level = 2;
  VURO_CtlOption(c, "DEB", &big, kVURO_Integer);
  // Both streams are fetched, which also ends the capture, and joined, so the check holds
  // whichever one the complaint was printed to.
  printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Option <DEB> (type 1) value out of bounds."), std::string::npos);
  const int32_t ok = 7;
  VURO_CtlOption(c, "debug", &ok, kVURO_Integer);
  EXPECT_EQ(reinterpret_cast<KRN_Control*>(c)->debug, 7);
  VURO_CtlOption(c, "STOPLEVEL", &level, kVURO_Integer);
  EXPECT_EQ(reinterpret_cast<VURO_Control*>(c)->stopLevel, 2);
}

TEST_F(KernelController, ProgressAdvancesTheWorkTimeAndCancelBecomesAbort) {
  VURO_Object* c = KRN_get_controller();
  WT_reset_for_tests();
  WT_init(1);
  EXPECT_EQ(VURO_CtlProgressInit(c, nullptr), 1);
  EXPECT_EQ(VURO_CtlProgressInit(c, nullptr), 2);
  VURO_CtlProgressUpdate(c, 1, 40);
  EXPECT_NEAR(WT_progress(), 0.4, 1e-9);
  VURO_CtlProgressUpdate(c, 1, 100);
  EXPECT_NEAR(WT_progress(), 1.0, 1e-9);
  VURO_CtlProgressEnd(c, 1);
  WT_end_time();

  // A progress hook that cancels: the update reports "ABORT" at level 4, which stops.
  static WT_HOOKS hooks{};
  // A report hook that answers 0 asks for cancellation. The unary plus turns the lambda into a
  // plain function pointer.
  hooks.report = +[](double) { return 0; };
  hooks.start = +[](int) {};
  WT_reset_for_tests();
  WT_set_hooks(&hooks);
  WT_init(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // past the display's delay
  int stops = 0;
  // The address of stops is both the listener's context and the key for removing it. It is a local
  // variable, so the listener has to be removed before the test returns.
  VURO_AddCListener(
      c, &stops, +[](void* n, VURO_Object*, int32_t m, void*) -> int32_t {
        // The listener can be called with other messages too; only the stop message is counted.
        if (m == kVURO_MsgStop) ++*static_cast<int*>(n);
        return 0;
      });
  VURO_CtlProgressInit(c, nullptr);
  VURO_CtlProgressUpdate(c, 1, 50);
  VURO_CtlProgressEnd(c, 1);
  VURO_RemoveCListener(c, &stops);
  WT_reset_for_tests();
  EXPECT_EQ(KRN_count_messages(4), 1);
  EXPECT_EQ(stops, 1);
}

TEST_F(KernelController, AssertionHandlerReportsAndRaises4301) {
  KRN_install_assertion_handler();
  EXPECT_EQ(RaisedCode([] { fatal_error_type1(17); }), 4301);
  EXPECT_EQ(KRN_count_messages(3), 1);
  ASSERT_FALSE(gSent.empty());
  // The number passed to fatal_error_type1 ends up in the text, while the raised code is 4301
  // whatever that number is.
  EXPECT_EQ(gSent.back().text, "Assertion Error : 17");
  // The hooks belong to the process, not to the fixture; left set, they would still be in place
  // for later tests.
  QX_SetFatalErrorHook1(nullptr);
  QX_SetFatalErrorHook2(nullptr);
}

}  // namespace

namespace {

// The catalogue entry "<key>.Severity" decides a keyed message's severity; a key the catalogue
// does not know is information. The controller's free-text Message and its sections are
// Control's own: silent, they send nothing, and sections still count their depth.
TEST_F(KernelController, MessagesTakeTheirSeverityFromTheCatalogue) {
  struct Case {
    const char* key;
    const char* severity;  // the catalogue entry, or null for none
    // Expected result of QX_MessageKeySeverity, not a number of messages: the loop checks that
    // VURO_CtlMessage sends none. An entry of "7" or one that is not a number gives 4, a missing
    // entry 1.
    int32_t sent;
  };
  static const Case kCases[] = {
      {"WARNING-INKMAP DOES NOT MATCH INKTABLE", "2", 2},
      {"INFO-DONE", "1", 1},
      {"ERROR-BROKEN", "3", 3},
      {"FATAL-ODD", "7", 4},
      {"NOT A NUMBER", "x", 4},
      {"UNKNOWN KEY 100%", nullptr, 1},
  };
  VURO_Object* c = KRN_get_controller();
  for (const Case& k : kCases) {
    const std::string entry = std::string(k.key) + ".Severity";
    QX_SetMessageCatalogueEntry(entry.c_str(), k.severity);
    gSent.clear();
    VURO_CtlMessage(c, k.key);
    EXPECT_TRUE(gSent.empty()) << k.key;
    EXPECT_EQ(QX_MessageKeySeverity(k.key), k.sent) << k.key;
    // A null severity removes the entry, so that no case affects the next; the INFO-DONE lookup
    // further down relies on this.
    QX_SetMessageCatalogueEntry(entry.c_str(), nullptr);
  }
  EXPECT_EQ(VURO_CtlSectionBegin(c, "outer"), 1);
  EXPECT_EQ(VURO_CtlSectionBegin(c, nullptr), 2);
  VURO_CtlSectionEnd(c, 2);
  VURO_CtlSectionEnd(c, 1);
  // Depth is 1 again once both sections have ended. A section without a title counts like a titled
  // one.
  EXPECT_EQ(VURO_CtlSectionBegin(c, nullptr), 1);
  VURO_CtlSectionEnd(c, 1);
  EXPECT_TRUE(gSent.empty());
  EXPECT_EQ(QX_MessageCatalogueEntry("INFO-DONE.Severity"), nullptr);
  // By key with arguments, and the argument-list forms by their severity.
  QX_SetMessageCatalogueEntry("WARN %s.Severity", "2");
  gSent.clear();
  // The key is also the format: the severity is looked up under the unformatted "WARN %s", and
  // only the text sent has the argument filled in.
  QX_Message("WARN %s", "here");
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].severity, 2);
  EXPECT_EQ(gSent[0].text, "WARN here");
  QX_SetMessageCatalogueEntry("WARN %s.Severity", nullptr);
}

}  // namespace
