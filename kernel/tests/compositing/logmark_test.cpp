// Status marks of the undo log: merging, providers, the undo's refusal and the messages.
#include "compositing/logmark.h"

#include <string>
#include <vector>

#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "grs_test_util.h"
#include "kernel_test_util.h"
#include "model/logger.h"

namespace {

struct Change {
  LOG_TRANSACTION t;
};
void FreeChange(LOG_TRANSACTION** t) {
  KRN_free(*t);
  *t = nullptr;
}
LOG_TRANSACTION* gSetDuringUndo = reinterpret_cast<LOG_TRANSACTION*>(1);
int gCountDuringUndo = -1;
void InvertChange(LOG_TRANSACTION*) {
  gCountDuringUndo = LOGGER_count();
  gSetDuringUndo = LOGMARK_set(3);
}
LOG_CLASS* ChangeClass() {
  static LOG_CLASS cls{&FreeChange, &InvertChange, nullptr, nullptr, {}};
  return &cls;
}
void AddChange() {
  auto* c = static_cast<Change*>(KRN_calloc(sizeof(Change)));
  c->t.cls = ChangeClass();
  LOGGER_add(&c->t);
}

std::vector<int> gSent;
void On143(void*) { gSent.push_back(143); }
void On196(void*) { gSent.push_back(196); }

// Two providers: the first answers its counter (0: nothing), the second always 7.
int gFirst = 0, gRestored = 0, gReleased = 0;
void* StoreFirst() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(gFirst)); }
void* StoreSeven() { return reinterpret_cast<void*>(std::intptr_t{7}); }
void Restore(void* s) { gRestored = gRestored * 100 + static_cast<int>(reinterpret_cast<std::intptr_t>(s)); }
void Release(void*) { ++gReleased; }

SGL* StatusesOf(LOG_TRANSACTION* mark) {
  // The status list follows the entry header, the kind and the level.
  struct View {
    LOG_TRANSACTION t;
    LOG_CLASS* kind;
    int level;
    SGL* statuses;
  };
  return reinterpret_cast<View*>(mark)->statuses;
}

class LogMark : public KernelTest {
 protected:
  void SetUp() override {
    LOGGER_reset_for_tests();
    reset_message_handlers();
    gSent.clear();
    gFirst = gRestored = gReleased = 0;
    add_message_handler(143, &On143);
    add_message_handler(196, &On196);
    LOGGER_set_enabled(1);
  }
  void TearDown() override { LOGGER_reset_for_tests(); }
};

TEST_F(LogMark, ConsecutiveMarksMergeIntoTheHighestLevel) {
  struct Case {
    int first, second, level;
  } cases[] = {{1, 3, 3}, {3, 1, 3}, {2, 2, 2}};
  for (const Case& c : cases) {
    LOGGER_reset_for_tests();
    LOGGER_set_enabled(1);
    LOG_TRANSACTION* a = LOGMARK_set(c.first);
    LOG_TRANSACTION* b = LOGMARK_set(c.second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(LOGGER_count(), 1);
    EXPECT_EQ(LOGMARK_level(b), c.level);
  }
  // A change between them: two marks.
  LOGMARK_set(1);
  AddChange();
  EXPECT_EQ(LOGMARK_level(LOGMARK_set_default()), 2);
  EXPECT_EQ(LOGGER_mark_count(), 2);
  // The old name answers the same mark, merged into as well.
  AddChange();
  LOG_TRANSACTION* stored = LOGMARK_store(1);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(LOGMARK_store(3), stored);
  EXPECT_EQ(LOGMARK_level(stored), 3);
  EXPECT_EQ(LOGGER_mark_count(), 3);
}

TEST_F(LogMark, MessagesAndRecordingOff) {
  ASSERT_NE(LOGMARK_set(1), nullptr);
  EXPECT_EQ(gSent, (std::vector<int>{143, 196}));
  gSent.clear();
  LOGGER_set_enabled(0);
  EXPECT_EQ(LOGMARK_set(1), nullptr);
  EXPECT_EQ(gSent, (std::vector<int>{143}));  // 143 still, nothing set, no 196
  EXPECT_EQ(LOGGER_count(), 1);
}

TEST_F(LogMark, SettingDuringUndoReturnsNoneAndAddsNothing) {
  CaptureOutputAndMessages();
  LOGMARK_set(1);
  AddChange();
  LOGGER_undo();  // marks the newest state (2 entries + 1), then inverts the change
  EXPECT_EQ(gSetDuringUndo, nullptr);
  EXPECT_EQ(gCountDuringUndo, 3);
  EXPECT_EQ(LOGGER_count(), 3);
  EXPECT_NE(gOut.find("debug break\n"), std::string::npos);
  msg_set_callback(nullptr);
  QX_PopMessageHandler(&CollectMessage);
}

TEST_F(LogMark, ProvidersStoreReplaceRestoreAndRelease) {
  // Without providers the list stays empty and restoring does nothing.
  LOG_TRANSACTION* bare = LOGMARK_set(1);
  EXPECT_EQ(StatusesOf(bare), nullptr);
  LOGMARK_restore(bare);
  EXPECT_EQ(gRestored, 0);
  AddChange();

  const LOGMARK_PROVIDER first{&StoreFirst, &Restore, &Release};
  const LOGMARK_PROVIDER seven{&StoreSeven, &Restore, nullptr};
  LOGMARK_register(&first);
  LOGMARK_register(&seven);
  LOG_TRANSACTION* m = LOGMARK_set(1);  // the first provider answers 0: no entry of it
  ASSERT_NE(StatusesOf(m), nullptr);
  EXPECT_EQ(SGL_count(StatusesOf(m)), 1);
  gFirst = 4;
  LOGMARK_set_trace(1);
  CaptureOutputAndMessages();
  EXPECT_EQ(LOGMARK_set(2), m);  // merged: with no insertion point yet the first provider is appended
  EXPECT_EQ(SGL_count(StatusesOf(m)), 2);
  gFirst = 5;
  LOGMARK_set(1);  // replaced in place, the old status released
  EXPECT_EQ(gReleased, 1);
  EXPECT_EQ(gOut, "store status\nreplace status\nreplace status\nreplace status\n");
  LOGMARK_restore(m);
  EXPECT_EQ(gRestored, 705);  // list order: seven, then the first provider
  EXPECT_NE(gOut.find("restore status\n"), std::string::npos);
  LOGMARK_set_trace(0);
  msg_set_callback(nullptr);
  QX_PopMessageHandler(&CollectMessage);
  // Freeing the log releases the remaining status of the first provider.
  LOGGER_reset_for_tests();
  EXPECT_EQ(gReleased, 2);
}

TEST_F(LogMark, RestoringSomethingElseRaises) {
  Change c{};
  c.t.cls = ChangeClass();
  EXPECT_EQ(RaisedCode([&] { LOGMARK_restore(&c.t); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(LOGMARK_is_mark(&c.t), 0);
  EXPECT_EQ(LOGMARK_is_mark(nullptr), 0);
}

TEST_F(LogMark, PrintAndSizeOfTheMarkKind) {
  CaptureOutputAndMessages();
  LOG_TRANSACTION* m = LOGMARK_set(4);
  m->cls->print(m);
  EXPECT_EQ(gOut, "------4----\n");
  EXPECT_GT(m->cls->size(m), 0);
  msg_set_callback(nullptr);
  QX_PopMessageHandler(&CollectMessage);
}

}  // namespace
