// The transaction logger and the status marks.
#include "model/logger.h"

#include <string>
#include <vector>

#include "containers/kheap.h"
#include "kernel_test_util.h"
#include "proofwin_test_util.h"
#include "document/kmessage.h"
#include "model/quor_docobj.h"

namespace {

std::vector<std::string> gEvents;

struct Change {
  LOG_TRANSACTION t;
  char name;
};

void FreeChange(LOG_TRANSACTION** t) {
  gEvents.push_back(std::string("free ") + reinterpret_cast<Change*>(*t)->name);
  KRN_free(*t);
  *t = nullptr;
}
ProofWindowBound* gProof = nullptr;  // while bound: the module's calls join the events
void InvertChange(LOG_TRANSACTION* t) {
  if (gProof)
    if (const std::string calls = gProof->Calls(); !calls.empty()) gEvents.push_back(calls);
  gEvents.push_back(std::string("invert ") + reinterpret_cast<Change*>(t)->name + (LOGGER_active(0) ? " logging" : ""));
}

LOG_CLASS* ChangeClass() {
  static LOG_CLASS* cls = nullptr;
  if (!cls) {
    cls = LOGGER_new_class();
    cls->free = &FreeChange;
    cls->invert = &InvertChange;
  }
  return cls;
}

void Add(char name) {
  Change* c = static_cast<Change*>(KRN_calloc(sizeof(Change)));
  c->t.cls = ChangeClass();
  c->name = name;
  LOGGER_add(&c->t);
}

int gSelection = 0;
void* SaveSelection() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(gSelection)); }
void RestoreSelection(void* s) { gSelection = static_cast<int>(reinterpret_cast<std::intptr_t>(s)); }

class Logger : public KernelTest {
 protected:
  void SetUp() override {
    LOGGER_reset_for_tests();
    reset_message_handlers();
    gEvents.clear();
    const LOGMARK_PROVIDER selection{&SaveSelection, &RestoreSelection, nullptr};
    LOGMARK_register(&selection);
  }
  void TearDown() override { LOGGER_reset_for_tests(); }
};

TEST_F(Logger, AddingWhileOffRaisesAndChangesNothing) {
  EXPECT_EQ(LOGGER_active(0), 0);
  Change c{};
  c.t.cls = ChangeClass();
  EXPECT_EQ(RaisedCode([&] { LOGGER_add(&c.t); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(LOGGER_count(), 0);
  EXPECT_EQ(LOGGER_undo_if_pending(), 0);
}

TEST_F(Logger, UndoInvertsBackToTheMarkAndRestoresItsStatus) {
  EXPECT_EQ(LOGGER_set_enabled(1), 0);
  gSelection = 1;
  LOGMARK_store(1);  // M1 holds selection 1
  gSelection = 2;
  Add('A');
  Add('B');
  EXPECT_EQ(LOGGER_is_modified(), 1);
  LOGGER_undo();
  // The undo first recorded a mark for the newest state, then inverted B and A with logging
  // off, and restored M1.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"invert B", "invert A"}));
  EXPECT_EQ(gSelection, 1);
  EXPECT_EQ(LOGMARK_is_mark(LOGGER_current()), 1);
  EXPECT_EQ(LOGGER_active(0), 1);          // restored after the undo
  EXPECT_EQ(LOGGER_undo_if_pending(), 0);  // current is a mark
  Add('C');                                // frees the undone transactions first
  EXPECT_EQ(gEvents, (std::vector<std::string>{"invert B", "invert A", "free B", "free A"}));
  EXPECT_EQ(LOGGER_undo_if_pending(), 1);
  LOGGER_clear();
  EXPECT_EQ(LOGGER_count(), 0);
  EXPECT_EQ(LOGGER_mark_count(), 0);
}

TEST_F(Logger, TrimsTheOldestStepButKeepsFiveMarks) {
  LOGGER_set_enabled(1);
  for (int step = 0; step < 6; ++step) {
    LOGMARK_store(1);
    for (int i = 0; i < 166; ++i) Add('x');
  }
  // The 1001st transaction came with the sixth mark: the oldest step went, mark included.
  EXPECT_EQ(LOGGER_mark_count(), 5);
  EXPECT_EQ(LOGGER_count(), 5 * 167);
}

TEST_F(Logger, WithFiveMarksNothingIsTrimmed) {
  LOGGER_set_enabled(1);
  for (int step = 0; step < 5; ++step) {
    LOGMARK_store(1);
    for (int i = 0; i < 300; ++i) Add('x');
  }
  EXPECT_EQ(LOGGER_count(), 5 * 301);
}

}  // namespace

TEST_F(Logger, TheModifiedFlagIsMirroredInTheCurrentDocument) {
  KERNEL_setup_classes();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  EXPECT_EQ(DOC_is_modified(doc), 0);
  LOGGER_set_enabled(1);
  Add('a');
  EXPECT_EQ(LOGGER_is_modified(), 1);
  EXPECT_EQ(DOC_is_modified(doc), 1);
  LOGGER_clear_modified();
  EXPECT_EQ(DOC_is_modified(doc), 0);
  EXPECT_EQ(LOGGER_active(1), 1);  // a caller marks the change
  EXPECT_EQ(DOC_is_modified(doc), 1);
  // The recording query marks the change only when asked to.
  LOGGER_clear_modified();
  EXPECT_EQ(LOGGER_recording(), 1);
  EXPECT_EQ(DOC_is_modified(doc), 0);
  EXPECT_EQ(LOGGER_recording(1), 1);
  EXPECT_EQ(DOC_is_modified(doc), 1);
  EXPECT_EQ(LOGGER_is_modified(), 1);
  LOGGER_set_enabled(0);
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);
}

// An undo is one document-wide change for the proof window around the inversions, with the
// selection rebuilt (operation 8 with 1) at its end; an undo with nothing to undo calls nothing,
// nor does any undo without the module.
TEST_F(Logger, AnUndoIsAChangeForTheProofWindow) {
  EXPECT_EQ(LOGGER_set_enabled(1), 0);
  {
    ProofWindowBound proof;
    ASSERT_TRUE(proof.bound);
    gProof = &proof;
    LOGMARK_store(1);
    Add('A');
    LOGGER_undo();
    gProof = nullptr;
    EXPECT_EQ(gEvents, (std::vector<std::string>{"update_begin\n", "invert A"}));
    EXPECT_EQ(proof.Calls(), "op8(1)\nupdate_end\n");
    LOGGER_undo();  // current is the mark: nothing to invert, still a change
    EXPECT_EQ(proof.Calls(), "update_begin\nop8(1)\nupdate_end\n");
    LOGGER_clear();
    LOGGER_undo();  // no transaction at all
    EXPECT_EQ(proof.Calls(), "");
    // Unbound: the undo still inverts, the module hears nothing.
    KRN_set_proof_mode(0);
    PROOFWIN_reset_for_tests(ProgramFolder().c_str());
    LOGMARK_store(1);
    Add('B');
    LOGGER_undo();
    EXPECT_EQ(proof.Calls(), "");
  }
  EXPECT_EQ(gEvents.back(), "invert B");
}
