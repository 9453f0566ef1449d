// Class records, kernel records and the class set-up.
#include "model/superclass.h"

#include <string>

#include "model/cmbobj.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "model/object.h"
#include "model/ptra.h"
#include "reuse/reuse_msg.h"
#include "grs_test_util.h"

namespace {

// Walks two parallel tables, order and kinds, so position i must hold the class with id first + i
// and kind kinds[i]. A new class has to be entered in both at its place of creation, and the three
// counts of 34 raised with it.
TEST(ClassSetUp, CreatesTheThirtyFourClassesInTheirOrder) {
  // Read before the set-up call; if the classes were already there, before includes them and the
  // count checks are skipped.
  const bool fresh = !KERNEL_classes_ready();
  const std::uint32_t before = CLS_count();
  KERNEL_setup_classes();
  KERNEL_setup_classes();  // once per process
  if (fresh) {
    ASSERT_EQ(CLS_count(), before + 34);
    EXPECT_EQ(before, 0u);  // ctest runs each test in a process of its own
  }
  // Ids are compared relative to ink's, so ink at index 0 must get the lowest id and blend at
  // index 29 gets first + 29.
  const std::uint32_t first = KRN_classes.ink->id;
  const KERNEL_CLASSES& c = KRN_classes;
  const OBJ_CLASS* order[] = {c.ink,
                              &c.solid->hdr,
                              &c.vignette->hdr,
                              &c.fillpaint->hdr,
                              &c.strokepaint->hdr,
                              &c.fillmask->hdr,
                              &c.strokemask->hdr,
                              &c.runaround->hdr,
                              &c.tag->hdr,
                              &c.cntobj->hdr,
                              &c.contour->hdr,
                              &c.combi->hdr,
                              &c.layer->hdr,
                              &c.page->hdr,
                              &c.document->hdr,
                              &c.refobj->hdr,
                              &c.xlib->hdr,
                              &c.libdef->hdr,
                              &c.patdef->hdr,
                              &c.box->hdr,
                              &c.ctdef->hdr,
                              &c.ctobj->hdr,
                              &c.qdo->hdr,
                              &c.vigobj->hdr,
                              &c.combict->hdr,
                              &c.bmpobj->hdr,
                              &c.dynobj->hdr,
                              &c.guide->hdr,
                              &c.textobj->hdr,
                              &c.blend->hdr,
                              c.vig,
                              c.alfvig,
                              c.flist,
                              c.seprecord};
  // Kind 1 is ink and the last four, 4 is solid and vignette, 3 is fillpaint to tag, and 2 is the
  // 21 classes from cntobj to blend.
  const int kinds[] = {1, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
                       2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1};
  for (int i = 0; i < 34; ++i) {
    EXPECT_EQ(order[i]->id, first + i) << i;  // 1 to 34 in a fresh process
    EXPECT_EQ(order[i]->kind, kinds[i]) << i;
  }
  // Flags of a few graphic-object classes.
  EXPECT_EQ(c.combi->caches_boxes, 1u);
  EXPECT_EQ(c.contour->is_leaf, 1u);
  EXPECT_EQ(c.layer->caches_boxes, 0u);
  EXPECT_EQ(c.xlib->is_leaf, 1u);
  EXPECT_EQ(c.blend->is_leaf, 0u);
  EXPECT_EQ(c.vignette->is_composite, 1);
}

// Fills the class table up to its limit with record classes, 25 of them when only the 34 kernel
// classes exist, then asks for one more. The test removes none of them, so the table stays full
// for the rest of the process.
TEST(ClassSetUp, TheSixtiethClassRaises4297) {
  KERNEL_setup_classes();
  while (CLS_count() < kCLS_MaxClasses) ASSERT_NE(CLS_new_record_class(), nullptr);
  EXPECT_EQ(CLS_count(), 59u);
  EXPECT_EQ(RaisedCode([] { CLS_new_object_class(); }), kLWQ_ErrorAssertion);
  EXPECT_STREQ(LWQ_LastRaise()->file, "superclass");
  EXPECT_EQ(LWQ_LastRaise()->line, 102);
  // The refused request must leave the count as it was.
  EXPECT_EQ(CLS_count(), 59u);
}

TEST(ClassTests, KindAndClassTestsReadOnlyTheClass) {
  KERNEL_setup_classes();
  OBJ* group = COMBI_new();
  OBJ* layer = LAYER_new();
  PTRA* array = PTRA_new(0);
  EXPECT_EQ(OBJ_is_combi(group), 1);
  EXPECT_EQ(OBJ_is_layer(group), 0);
  EXPECT_EQ(OBJ_is_layer(layer), 1);
  EXPECT_EQ(OBJ_is_graphic(group), 1);
  // A pointer array is a kernel record but neither graphic object, attribute nor paint, so it
  // serves as the negative case.
  EXPECT_EQ(OBJ_is_graphic(array), 0);
  EXPECT_EQ(OBJ_is_attribute(array), 0);
  EXPECT_EQ(OBJ_is_paint(array), 0);
  EXPECT_EQ(PTRA_is(array), 1);
  EXPECT_EQ(OBJ_is_reserved_class(group), 0);
  EXPECT_EQ(OBJ_is_reserved_class2(array), 0);
  EXPECT_EQ(INK_is_ink(array), 0);
  // KREC_delete clears the pointer it is handed, here the copy r; array, layer and group keep
  // their old addresses and must not be used after their deletion.
  void* r = array;
  KREC_delete(&r);
  EXPECT_EQ(r, nullptr);
  KREC_delete(&r);  // null ignored
  r = layer;
  KREC_delete(&r);
  r = group;
  KREC_delete(&r);
  EXPECT_EQ(r, nullptr);
}

std::vector<void*> gReleased;
// Keeps just the address and never reads the record.
void OnRelease(void* record) { gReleased.push_back(record); }

TEST(KernelRecords, LiveListsSerialsAndRelease) {
  KERNEL_setup_classes();
  OBJ_CLASS* cls = KRN_classes.seprecord;  // separation records of other tests may be live
  gReleased.clear();
  gOut.clear();
  // Head and count are noted first, so the checks hold whatever records are already live.
  KREC* const newest_before = cls->newest;
  const int live_before = cls->live;
  KREC a{}, b{}, c{};
  KREC_init(&a, cls);
  KREC_init(&b, cls);
  KREC_init(&c, cls);
  EXPECT_EQ(cls->newest, &c);
  EXPECT_EQ(cls->live, live_before + 3);
  EXPECT_EQ(c.older, &b);
  EXPECT_EQ(b.older, &a);
  EXPECT_EQ(b.serial, a.serial + 1);
  add_message_handler(198, &OnRelease);
  const int was = set_messages_enabled(0);  // 198 goes out whatever the switch
  // b is the middle of the list, so its release has to join c and a in both directions.
  KREC_release(&b);
  set_messages_enabled(was);
  EXPECT_EQ(gReleased, (std::vector<void*>{&b}));
  EXPECT_EQ(c.older, &a);
  EXPECT_EQ(a.newer, &c);
  EXPECT_EQ(b.serial, 0);
  EXPECT_EQ(cls->live, live_before + 2);
  KREC_release(&c);
  EXPECT_EQ(cls->newest, &a);
  remove_message_handler(198, &OnRelease);
  // A record of a class KREC_delete does not know is reported and left alone.
  msg_set_callback(&Collect);
  void* unknown = &a;
  // The pointer is cleared although the record stays linked, which is why a still needs its own
  // release below.
  KREC_delete(&unknown);
  KRN_reset_print_hooks();
  EXPECT_EQ(unknown, nullptr);
  EXPECT_EQ(gOut, "debug break\n");
  // a lives on this stack frame: off the class's live list before the frame goes.
  KREC_release(&a);
  EXPECT_EQ(cls->newest, newest_before);
  EXPECT_EQ(cls->live, live_before);
}

}  // namespace
