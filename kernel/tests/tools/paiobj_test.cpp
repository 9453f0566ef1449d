// Paint objects: change marks spread one step, preparation runs once, names, and the current
// paint with its messages.
#include "tools/paiobj.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "compositing/worktime.h"
#include "model/inkdb.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/paint.h"
#include "tools/solid.h"

namespace {

// Handlers receive only a pointer, so what they hear goes into file-wide lists. Those lists
// outlive a test, so each test clears them just before the calls it measures.
std::vector<int> gHeard;
// The message number is a template argument because the handler's own parameter doesn't carry it.
// Each instantiation must be added under its own number.
template <int N>
void Heard(void*) {
  gHeard.push_back(N);
}
std::vector<void*> g199;
void On199(void* p) { g199.push_back(p); }

int gActivations = 0;
// Must hold the class's own function before CountingActivate is installed, since the wrapper calls
// through it.
void (*gSolidActivate)(PAINT*) = nullptr;
void CountingActivate(PAINT* p) {
  ++gActivations;
  gSolidActivate(p);
}

class PaintObjects : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    INKDB_init();
  }
  void TearDown() override {
    // Handlers are registered outside the fixture, so they are dropped here to keep one test's
    // handlers from recording during the next.
    reset_message_handlers();
    INKDB_exit();
  }
};

}  // namespace

TEST_F(PaintObjects, AChangeMarksTheContainerOfASolid) {
  PAINT_HANDLE* container = SOLID_new_handle(nullptr, 0);
  PAINT* stop = SOLID_new();
  stop->mother = container;
  add_message_handler(199, &On199);
  g199.clear();
  // Cleared so that the mark checked below can only come from the change to the stop.
  container->paint->flags &= ~PAI_CHANGED;
  PAI_changed(stop);
  // Order matters here: the stop is announced first, then the paint of its container.
  EXPECT_EQ(g199, (std::vector<void*>{stop, container->paint}));
  EXPECT_TRUE(container->paint->flags & PAI_CHANGED);
  PAI_delete(&stop);
  PAI_handle_delete(&container);
}

TEST_F(PaintObjects, PreparationRunsOnceAndNamesAreCopies) {
  // The class record is shared by all solids, so the original function is saved here and put back
  // before the test ends.
  gSolidActivate = KRN_classes.solid->activate;
  KRN_classes.solid->activate = &CountingActivate;
  PAINT* p = SOLID_new();
  // Reset after creation, so that only the two prepare calls count.
  gActivations = 0;
  PAI_prepare(p);
  PAI_prepare(p);
  EXPECT_EQ(gActivations, 1);
  KRN_classes.solid->activate = gSolidActivate;
  PAI_set_name(p, nullptr);
  EXPECT_EQ(p->name, nullptr);
  PAI_set_name(p, "Warm");
  EXPECT_STREQ(p->name, "Warm");
  PAI_set_name(p, "Cool grey");
  EXPECT_STREQ(p->name, "Cool grey");
  PAI_delete(&p);
}

TEST_F(PaintObjects, SelectingAPaintAnnouncesItOnce) {
  add_message_handler(125, &Heard<125>);
  add_message_handler(126, &Heard<126>);
  add_message_handler(127, &Heard<127>);
  PAINT_HANDLE* loose = SOLID_new_handle(nullptr, 0);
  loose->paint->flags &= ~PAI_PREPARED;
  gHeard.clear();
  PAI_select(loose);
  EXPECT_TRUE(gHeard.empty());  // not prepared: nothing
  EXPECT_EQ(PAI_current(), nullptr);
  PAINT_HANDLE* h = SOLID_new_handle(INKDB_process_ink("C"), 0.5);
  PAI_handle_activate(h);
  PAI_select(h);
  PAI_select(h);
  // Activating and then selecting the same handle twice gives four messages, not six: 125 comes
  // twice, 126 and 127 once.
  EXPECT_EQ(gHeard, (std::vector<int>{125, 126, 127, 125}));
  EXPECT_EQ(PAI_current(), h);
  EXPECT_EQ(PAI_current_component(), h);
  EXPECT_EQ(PAI_history_count(), 1);
  EXPECT_TRUE(h->paint->flags & PAI_USED);
  PAI_clear_history();
  EXPECT_FALSE(h->paint->flags & 0x4);
  PAI_reset_selection();
  EXPECT_EQ(PAI_current(), nullptr);  // no paint table
  PAI_handle_delete(&h);
  PAI_handle_delete(&loose);
}

namespace {
std::string gReport;
int Print(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // A longer line is cut to 511 characters in the report, while n is still its full length.
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gReport += line;
  return n;
}
}  // namespace

// The two selection lists report (history + second list + 2) x 24 bytes to the memory report.
TEST_F(PaintObjects, SelectionListsInTheMemoryReport) {
  PAI_reset_selection();
  const long base = WT_registered_memory();
  // Empty lists already report (0 + 0 + 2) x 24 = 48 bytes.
  EXPECT_GE(base, 48);
  PAI_set_keep_selection(1);
  PAINT_HANDLE* a = SOLID_new_handle(INKDB_process_ink("C"), 0.5);
  PAINT_HANDLE* b = SOLID_new_handle(INKDB_process_ink("M"), 0.5);
  PAI_handle_activate(a);
  PAI_handle_activate(b);
  PAI_select(a);
  PAI_select(b);
  EXPECT_EQ(PAI_history_count(), 2);
  // Two history entries add 2 x 24 = 48 bytes; the second list adds nothing.
  EXPECT_EQ(WT_registered_memory(), base + 48);
  PAI_reset_selection();  // registering again adds no second report
  EXPECT_EQ(WT_registered_memory(), base);
  gReport.clear();
  WT_memory_report(&Print);
  char line[64];
  // Uses the whole registered total as the size of this one entry, so the test relies on no other
  // module having memory registered.
  std::snprintf(line, sizeof line, "PAI selection lists = %8ld bytes\n", base);
  EXPECT_NE(gReport.find(line), std::string::npos) << gReport;
  PAI_set_keep_selection(0);
  PAI_handle_delete(&a);
  PAI_handle_delete(&b);
}
