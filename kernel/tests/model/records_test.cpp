// Kernel pointer arrays, kernel record lists, paint handles and paints.
#include <string>
#include <vector>

#include "containers/kheap.h"
#include "kernel_test_util.h"
#include "model/klist.h"
#include "document/kmessage.h"
#include "model/logger.h"
#include "model/paint.h"
#include "model/ptra.h"
#include "reuse/reuse_msg.h"
#include "grs_test_util.h"

namespace {

// Exercises pointer arrays, record lists and paint handles through their own calls, checking
// counts, capacities and live totals as it goes. Arrays hold the addresses of gA, gB and gC, and
// lists hold Rec values on the stack, so no callback given there frees an element. The Paints
// fixture builds one paint class, shared by its tests, and fills its slots with the small
// functions above it, which the handle calls then reach through the class. The live totals balance
// only if a test deletes what it makes.
int RejectFirst(void* e);
int gA, gB, gC;
int RejectFirst(void* e) { return e != &gA; }

TEST(PointerArray, GrowthGetSetRemoveAndIteration) {
  KERNEL_setup_classes();
  // Arrays that earlier tests of the same process keep alive (the class is made on first use).
  const auto before = KRN_classes.ptra ? KRN_classes.ptra->live : 0;
  PTRA* a = PTRA_new(0);
  EXPECT_EQ(a->step, 1);
  PTRA_push(a, &gA);
  EXPECT_EQ(a->capacity, 2);
  PTRA_push(a, &gB);
  PTRA_push(a, &gC);
  EXPECT_EQ(a->capacity, 4);
  EXPECT_EQ(PTRA_get(a, -1), nullptr);
  EXPECT_EQ(PTRA_get(a, 3), nullptr);
  PTRA_remove(a, &gB);
  EXPECT_EQ(a->count, 2);
  EXPECT_EQ(PTRA_get(a, 1), &gC);
  LIST_remove_object(a, &gC);
  EXPECT_EQ(a->count, 1);
  PTRA_push(a, &gC);
  PTRA* b = PTRA_new(4);
  // Setting past the end extends the array: index 5 gives a count of 6, the capacity becomes 8
  // (two steps of 4), and slots 0 to 4 read as null.
  PTRA_set(b, 5, &gA);
  EXPECT_EQ(b->count, 6);
  EXPECT_EQ(b->capacity, 8);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PTRA_get(b, i), nullptr);
  PTRA_set(b, -1, &gA);  // ignored
  PTRA_clear(b);
  PTRA_push(b, &gA);
  PTRA_push(b, nullptr);
  PTRA_push(b, &gB);
  std::vector<void*> seen;
  PTRA_ITER it;
  // The null pushed between the two addresses is stored but skipped by the walk, so three pushes
  // yield two elements.
  PTRA_iter_init(&it, b);
  void* e;
  while (PTRA_iter_next(&it, &e)) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<void*>{&gA, &gB}));
  // A filter result of 0 skips the element; RejectFirst returns 0 for &gA alone, which leaves &gB.
  PTRA_iter_init_filtered(&it, b, &RejectFirst);
  seen.clear();
  while (PTRA_iter_next(&it, &e)) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<void*>{&gB}));
  PTRA_iter_init(&it, nullptr);
  EXPECT_EQ(PTRA_iter_next(&it, &e), 0);
  PTRA* copy = PTRA_copy(b);
  EXPECT_EQ(PTRA_equal(copy, b), 1);
  PTRA* empty = PTRA_new(3);
  PTRA* emptyCopy = PTRA_copy(empty);
  EXPECT_EQ(emptyCopy->step, 1);
  EXPECT_EQ(KRN_classes.ptra->live, before + 5);
  for (PTRA** p : {&a, &b, &copy, &empty, &emptyCopy}) PTRA_delete(p);
  EXPECT_EQ(KRN_classes.ptra->live, before);
  PTRA_delete(nullptr);
}

// The links come first so that a Rec and its KLIST_LINKED share one address: the list calls are
// handed the record itself, and the walk casts what it gets back to Rec.
struct Rec {
  KLIST_LINKED l;
  int v;
};

TEST(PointerArray, FailedAllocationsRaise4197AndKeepTheArray) {
  KERNEL_setup_classes();
  EXPECT_EQ(RaisedWithHeapBudget(0, [] { PTRA_new(4); }), kLWQ_ErrorAllocation);
  PTRA* a = PTRA_new(1);
  PTRA_push(a, &gA);
  EXPECT_EQ(RaisedWithHeapBudget(0, [&] { PTRA_push(a, &gB); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(a->count, 1);  // the failed growth left the array as it was
  EXPECT_EQ(PTRA_get(a, 0), &gA);
  EXPECT_EQ(RaisedWithHeapBudget(0, [] { KLIST_new(); }), kLWQ_ErrorAllocation);
  PTRA_delete(&a);
}

TEST(RecordList, RingsWalksAndIndices) {
  KERNEL_setup_classes();
  OBJ_CLASS* cls = CLS_new_record_class();
  Rec r[3];
  for (int i = 0; i < 3; ++i) {
    // Rec{} overwrites the whole record, so it has to precede KREC_init and the setting of v.
    r[i] = Rec{};
    KREC_init(&r[i], cls);
    r[i].v = i;
  }
  KLIST* list = KLIST_new();
  KLIST_append(list, &r[1]);
  KLIST_insert_before(list, &r[1], &r[0]);
  KLIST_insert_after(list, &r[1], &r[2]);
  EXPECT_EQ(KLIST_index_of(list, &r[2]), 2);
  // In a ring the last record links back to the first, so the walk below must stop after one round
  // instead of waiting for a null link.
  KLIST_make_circular(list);
  std::vector<int> seen;
  KLIST_ITER it;
  KLIST_iter_first(&it, list);
  void* out;
  while (KLIST_iter_next(&it, &out)) seen.push_back(static_cast<Rec*>(out)->v);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  // Removing the head moves first to r[1] and closes the ring again, with r[1].prev pointing at
  // r[2].
  KLIST_remove(list, &r[0]);
  EXPECT_EQ(list->first, &r[1]);
  EXPECT_EQ(r[1].l.prev, &r[2].l);
  KLIST_iter_filtered(&it, list, [](void*) { return 0; });
  EXPECT_EQ(KLIST_iter_next(&it, &out), 0);
  Rec stranger{};
  EXPECT_EQ(KLIST_index_of(list, &stranger), -1);
  // The records live on the stack, so the list is emptied with no free function. The later
  // KLIST_delete then finds nothing to hand to its callback, and freed stays 0.
  KLIST_clear(list, nullptr);
  EXPECT_EQ(list->count, 0);
  static int freed;
  freed = 0;
  KLIST_delete(&list, [](void**) { ++freed; });
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(list, nullptr);
}

// The SOLID and VIGNET classes fill their slots in their own module; these tests give a
// plain paint class the slots the generic operations call, over the common paint header.
PAINT* CopyPaint(PAINT* p) {
  // Only class_data[0] is carried over, the one value Transparent and Equal read. PAI_init sees
  // just the class, so owner and flags do not come from the source paint.
  PAINT* copy = static_cast<PAINT*>(KRN_alloc(sizeof(PAINT)));
  PAI_init(copy, PAI_class(p));
  copy->class_data[0] = p->class_data[0];
  return copy;
}
void FreePaint(PAINT** p) {
  KRN_free(*p);
  *p = nullptr;
}
int Transparent(PAINT* p) { return p->class_data[0] != 0; }
int Equal(PAINT* a, PAINT* b) { return a->class_data[0] == b->class_data[0]; }

std::vector<void*> gMarks;
void OnMark(void* h) { gMarks.push_back(h); }

class Paints : public KernelTest {
 protected:
  static OBJ_PCLASS* cls;
  void SetUp() override {
    KERNEL_setup_classes();
    // The class is static and outlives each test, so its slots are filled once, before the first
    // NewPaint.
    if (!cls) {
      cls = CLS_new_paint_class();
      cls->copy = &CopyPaint;
      cls->free = &FreePaint;
      cls->is_transparent = &Transparent;
      cls->equal = &Equal;
    }
    reset_message_handlers();
  }
  void TearDown() override {
    // Undoes the print callback and the enabled logging that the tests below leave behind, even
    // when a check fails.
    KRN_reset_print_hooks();
    LOGGER_reset_for_tests();
  }
  static PAINT* NewPaint(std::uint64_t data) {
    PAINT* p = static_cast<PAINT*>(KRN_alloc(sizeof(PAINT)));
    PAI_init(p, cls);
    p->class_data[0] = data;
    return p;
  }
};
OBJ_PCLASS* Paints::cls = nullptr;

TEST_F(Paints, HandlesOwnTheirPaint) {
  // Handles other tests of the program keep (their documents' paints) are not this test's.
  const int live = KRN_classes.paint_handle ? KRN_classes.paint_handle->live : 0;
  PAINT_HANDLE* h = PAI_handle_new(NewPaint(0));
  EXPECT_EQ(h->paint->owner, h);
  EXPECT_EQ(h->paint->flags, PAI_CHANGED);
  EXPECT_EQ(h->paint->separation_mask, 255);
  EXPECT_EQ(PAI_handle_solid(h), nullptr);  // not of the SOLID class
  EXPECT_EQ(PAI_handle_vignette(nullptr), nullptr);
  EXPECT_EQ(PAI_handle_in_separation(h, -1), 1);
  EXPECT_EQ(PAI_handle_is_transparent(h), 0);
  PAINT_HANDLE* copy = PAI_handle_copy(h);
  EXPECT_EQ(PAI_handle_equal(h, copy), 1);
  add_message_handler(140, &OnMark);
  // A second mark sends no further message, while a single unmark does, so the collected size goes
  // 1, 1, 2: marks do not nest.
  PAI_handle_mark(h);
  PAI_handle_mark(h);
  EXPECT_EQ(gMarks.size(), 1u);
  PAI_handle_unmark(h);
  EXPECT_EQ(gMarks.size(), 2u);
  PAI_handle_set_paint(copy, NewPaint(1));  // logging off: the old paint is deleted
  EXPECT_EQ(PAI_handle_is_transparent(copy), 1);
  EXPECT_EQ(PAI_handle_equal(h, copy), 0);
  LOGGER_set_enabled(1);
  PAINT* old = h->paint;
  PAINT* fresh = NewPaint(1);
  PAINT* swapped = fresh;
  // The pointer carries the new paint in and the old one out, and the caller then owns the old
  // paint and has to delete it.
  PAI_handle_replace_paint(h, &swapped);
  EXPECT_EQ(swapped, old);
  EXPECT_EQ(h->paint, fresh);
  PAI_delete(&swapped);
  KLIST* list = KLIST_new();
  KLIST_append(list, copy);
  KLIST* copies = PAI_handle_list_copy(list);
  EXPECT_EQ(copies->count, 1);
  EXPECT_NE(copies->first, copy);
  PAI_handle_list_changed(copies);
  PAI_handle_list_delete(&copies);
  EXPECT_EQ(copies, nullptr);
  // Takes copy out of the list without freeing it, because the handle is still needed and is
  // deleted on its own below.
  KLIST_clear(list, nullptr);
  KLIST_free(&list);
  // KREC_delete clears the pointer it is given, which is r; h keeps the old address and must not
  // be used from here on.
  void* r = h;
  KREC_delete(&r);
  EXPECT_EQ(r, nullptr);
  PAI_handle_delete(&copy);
  EXPECT_EQ(KRN_classes.paint_handle->live, live);
  EXPECT_EQ(cls->hdr.live, 0);
}

TEST_F(Paints, PrintShowsTheMarksAndTheSerial) {
  PAINT* p = NewPaint(0);
  // Plain assignment drops all other flags, so the bracketed marks in the expected text come from
  // these two alone.
  p->flags = PAI_USED | PAI_PREPARED;
  p->ink_set = 1;
  msg_set_callback(&Collect);
  PAI_print(p, 1);
  char expected[64];
  std::snprintf(expected, sizeof expected, "  [ DU  ] ID=%4d ", p->hdr.serial);
  EXPECT_EQ(gOut, expected);
  PAINT* q = NewPaint(0);
  PAI_copy_state(q, p);
  EXPECT_EQ(q->flags & PAI_USED, PAI_USED);
  EXPECT_EQ(q->ink_set, 1);
  PAI_delete(&p);
  PAI_delete(&q);
}

}  // namespace
