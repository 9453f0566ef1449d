// Paint objects: change marks spread one step, preparation runs once, names, and the current
// paint with its messages.
#include "tools/paiobj.h"

#include <vector>

#include "model/inkdb.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/paint.h"
#include "tools/solid.h"

namespace {

std::vector<int> gHeard;
template <int N>
void Heard(void*) {
  gHeard.push_back(N);
}
std::vector<void*> g199;
void On199(void* p) { g199.push_back(p); }

int gActivations = 0;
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
  container->paint->flags &= ~PAI_CHANGED;
  PAI_changed(stop);
  EXPECT_EQ(g199, (std::vector<void*>{stop, container->paint}));
  EXPECT_TRUE(container->paint->flags & PAI_CHANGED);
  PAI_delete(&stop);
  PAI_handle_delete(&container);
}

TEST_F(PaintObjects, PreparationRunsOnceAndNamesAreCopies) {
  gSolidActivate = KRN_classes.solid->activate;
  KRN_classes.solid->activate = &CountingActivate;
  PAINT* p = SOLID_new();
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
