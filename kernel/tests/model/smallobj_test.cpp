// Point, vignette-modifier, dynamic, guide and cached-group objects.
#include "model/smallobj.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "model/cntobj.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "containers/sgenlist.h"
#include "kernel_test_util.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/cmbobj.h"
#include "tools/selection.h"

namespace {

// Runs the class setup before each test, since the tests create objects and call through OBJ_class
// at once.
class SmallObjects : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
};

// Frees the pick record alone, not the object it names, and nulls the list's slot. Its signature
// is the one SGL_clear and SGL_delete take as their item callback.
void FreePick(void** p) {
  KRN_free(*p);
  *p = nullptr;
}

}  // namespace

// The last argument of DYNOBJ_set_content decides how new content meets the matrix collected so
// far: 0 applies it to the content, 1 resets it, 2 leaves both as they are.
TEST_F(SmallObjects, DynamicContentIsReplacedByMode) {
  OBJ* first = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(first, FILLPAINT_new());
  OBJ* d = DYNOBJ_new(first);
  LWQ_TMatrix shift;
  LWQ_MatrixTranslate(&shift, 5, 0);
  OBJ_transform(d, &shift);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, d);
  EXPECT_EQ(box.xmin, 5);
  EXPECT_NE(OBJ_get_attributes(d), nullptr);                   // the content's
  // The new rectangle starts at x 0 and the collected matrix has tx 5, so its box must begin at 5
  // although the rectangle itself was never transformed.
  DYNOBJ_set_content(d, CNTOBJ_new_rectangle(0, 0, 1, 1), 0);  // moved by the matrix
  BOX_get_tight_bbox(&box, d);
  EXPECT_EQ(box.xmin, 5);
  EXPECT_NE(OBJ_get_attributes(d), nullptr);                   // the attributes came along
  DYNOBJ_set_content(d, CNTOBJ_new_rectangle(0, 0, 1, 1), 1);  // the matrix reset
  BOX_get_tight_bbox(&box, d);
  EXPECT_EQ(box.xmin, 0);
  EXPECT_EQ(reinterpret_cast<DYNOBJ*>(d)->matrix.tx, 0);
  // Brings tx back to 5 after the reset, so that mode 2 can show the matrix surviving while the
  // content stays at its own x of 2.
  OBJ_transform(d, &shift);
  DYNOBJ_set_content(d, CNTOBJ_new_rectangle(2, 0, 1, 1), 2);  // neither
  BOX_get_tight_bbox(&box, d);
  EXPECT_EQ(box.xmin, 2);
  EXPECT_EQ(reinterpret_cast<DYNOBJ*>(d)->matrix.tx, 5);
  EXPECT_TRUE(reinterpret_cast<DYNOBJ*>(d)->content->flags & kOBJ_OwnedByDynamic);
  OBJ* copy = OBJ_copy(d);
  EXPECT_EQ(reinterpret_cast<DYNOBJ*>(copy)->matrix.tx, 5);
  OBJ_delete(&copy);
  OBJ_delete(&d);
}

// Setting the selection of a dynamic object clears the selection inside its content.
TEST_F(SmallObjects, TheSelectionOfADynamicObjectClearsItsContents) {
  OBJ* group = COMBI_new();
  OBJ* inner = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_insert_last(group, inner);
  OBJ* d = DYNOBJ_new(group);
  // Both states are tried because deselecting the dynamic object must clear its content just as
  // selecting it does.
  for (const int state : {1, 0}) {
    SCOPED_TRACE(state);
    SEL_set_state(group, 1);
    SEL_set_state(inner, 1);
    SEL_set_state(d, state);
    EXPECT_EQ(OBJ_selection_state(group), 0);
    EXPECT_EQ(OBJ_selection_state(inner), 0);
    EXPECT_EQ(OBJ_selection_state(d), state);
  }
  SEL_set_state(d, 0);
  OBJ_delete(&d);
}

TEST_F(SmallObjects, ModifiersPickTheirPointsAndTheirOneSegment) {
  OBJ* m = VIGOBJ_new();
  // Each point goes in at the front, so (0, 0) ends up as the first child and the segment runs
  // from there to (10, 0).
  OBJ_insert_first(m, QDO_new(LWQ_FPoint{10, 0}));
  OBJ_insert_first(m, QDO_new(LWQ_FPoint{0, 0}));
  SGL* picks = SGL_new();
  // The position also lies on the segment, but the end point wins: there is one pick and it names
  // the child, not the modifier.
  EXPECT_EQ(OBJ_class(m)->hit_test(m, LWQ_FPoint{0.0001f, 0}, 0.01, picks), 1);
  EXPECT_EQ(static_cast<PICK*>(picks->first)->object, m->first_child);
  SGL_clear(picks, &FreePick);
  // Only 0.001 off the segment and far from both points, so the modifier itself is picked; t is
  // the fraction along the segment, 4 / 10 = 0.4.
  EXPECT_EQ(OBJ_class(m)->hit_test(m, LWQ_FPoint{4, 0.001f}, 0.01, picks), 1);
  EXPECT_EQ(static_cast<PICK*>(picks->first)->object, m);
  EXPECT_NEAR(reinterpret_cast<VIGOBJ_PICK*>(picks->first)->t, 0.4, 1e-6);
  SGL_clear(picks, &FreePick);
  OBJ_insert_last(m, QDO_new(LWQ_FPoint{0, 10}));
  EXPECT_EQ(OBJ_class(m)->hit_test(m, LWQ_FPoint{4, 0.001f}, 0.01, picks), 0);  // three points: no segment
  EXPECT_EQ(OBJ_class(m)->modifies(m, m->first_child), 1);
  // Calling the class's free directly on a modifier that still has its points raises an assertion.
  // The local x keeps m itself unchanged for OBJ_delete below.
  EXPECT_EQ(RaisedCode([&] {
              OBJ* x = m;
              OBJ_class(m)->free(&x);
            }),
            kLWQ_ErrorAssertion);
  SGL_delete(&picks, &FreePick);
  OBJ_delete(&m);
}

TEST_F(SmallObjects, GuidesAndCachedGroups) {
  LWQ_FBox box;
  OBJ* grid = GUIDE_new(4, LWQ_FPoint{1, 1}, 5, 5);
  BOX_get_tight_bbox(&box, grid);
  // This grid's box is unbounded, while the rectangle guide with a width of -5 below gets an empty
  // one.
  EXPECT_EQ(box.xmin, -FLT_MAX);
  EXPECT_EQ(box.ymax, FLT_MAX);
  OBJ* rect = GUIDE_new(5, LWQ_FPoint{1, 1}, -5, 5);
  BOX_get_tight_bbox(&box, rect);
  EXPECT_EQ(LWQ_BoxIsEmpty(&box), 1);
  OBJ* circle = GUIDE_new(3, LWQ_FPoint{1, 1}, 2, 0);
  LWQ_TMatrix scale;
  LWQ_MatrixScale(&scale, 3, 3);
  // Scaling by 3 moves the centre from (1, 1) to (3, 3) but leaves the radius at 2, hence x from 1
  // to 5 and not from -3 to 9.
  OBJ_transform(circle, &scale);
  BOX_get_tight_bbox(&box, circle);
  EXPECT_EQ(box.xmin, 1);
  EXPECT_EQ(box.xmax, 5);
  // Even a position at the centre with a tolerance of 10 gives no hit.
  EXPECT_EQ(OBJ_class(circle)->hit_test(circle, LWQ_FPoint{3, 3}, 10, nullptr), 0);
  OBJ* cached = COMBICT_new();
  int dummy[2];
  // Two set buffer slots are enough to make the size grow; the integers behind them only lend
  // their addresses.
  reinterpret_cast<COMBICT*>(cached)->buffers[0] = &dummy[0];
  reinterpret_cast<COMBICT*>(cached)->buffers[2] = &dummy[1];
  EXPECT_EQ(OBJ_class(cached)->size(cached), 168 + 160);
  // The slots point at stack variables, so they must be null again before the group is deleted.
  reinterpret_cast<COMBICT*>(cached)->buffers[0] = reinterpret_cast<COMBICT*>(cached)->buffers[2] = nullptr;
  for (OBJ* o : {grid, rect, circle, cached}) OBJ_delete(&o);
}

TEST_F(SmallObjects, BitmapObjectsPlaceTheirPixelsByTheMatrix) {
  OBJ* empty = BMPOBJ_new_empty();
  EXPECT_TRUE(empty->flags & OBJ_ACTIVE);
  LWQ_FBox box;
  BOX_get_bbox(&box, empty);
  EXPECT_TRUE(LWQ_BoxIsEmpty(&box));  // no bitmap, no box
  EXPECT_EQ(OBJ_class(empty)->size(empty), 200);
  OBJ_delete(&empty);

  // Rows 0-3, columns 0-7: the pixel rectangle {0, 8, 0, 4}, scaled by 2 and moved by (10, 20).
  LWQ_TBitmap* bits = LWQ_BitmapNewBytes(0, 3, 0, 7);
  ASSERT_NE(bits, nullptr);
  LWQ_BitmapFill(bits, 200);
  LWQ_TMatrix m{10, 20, 2, 0, 0, 2};
  OBJ* b = BMPOBJ_new(&m, bits);
  // The right edge is 10 + 2 * 8 = 26 and the top edge 20 + 2 * 4 = 28: the last row and column
  // count with their full width.
  BOX_get_bbox(&box, b);
  EXPECT_EQ(box.xmin, 10);
  EXPECT_EQ(box.xmax, 26);
  EXPECT_EQ(box.ymin, 20);
  EXPECT_EQ(box.ymax, 28);
  LWQ_FPoint c[4];
  // The corners go around the rectangle, so index 1 is (xmax, ymin) and index 3 is (xmin, ymax).
  BMPOBJ_corners(b, c);
  EXPECT_EQ(c[1], (LWQ_FPoint{26, 20}));
  EXPECT_EQ(c[3], (LWQ_FPoint{10, 28}));
  EXPECT_EQ(OBJ_class(b)->size(b), 200 + LWQ_BitmapMemorySize(bits));
  LWQ_TMatrix shift;
  LWQ_MatrixTranslate(&shift, 1, 1);
  OBJ_transform(b, &shift);
  BOX_get_bbox(&box, b);
  EXPECT_EQ(box.xmin, 11);

  // Attributes: fill and runaround only.
  ATTR* fill = FILLPAINT_new();
  ATTR* stroke = STROKEPAINT_new();
  EXPECT_EQ(OBJ_accepts_attribute(b, fill), 1);
  EXPECT_EQ(OBJ_accepts_attribute(b, stroke), 0);
  // Neither attribute was appended to an object, so the test has to delete them itself.
  ATTR_delete_chain(&fill);
  ATTR_delete_chain(&stroke);

  // A copy owns a copy of the bitmap.
  OBJ* copy = OBJ_copy(b);
  ASSERT_NE(reinterpret_cast<BMPOBJ*>(copy)->bitmap, nullptr);
  EXPECT_NE(reinterpret_cast<BMPOBJ*>(copy)->bitmap, bits);
  // 4 rows of 8 columns, all filled, give 32 pixels.
  EXPECT_EQ(LWQ_BitmapCount(reinterpret_cast<BMPOBJ*>(copy)->bitmap), 32);
  BOX_get_bbox(&box, copy);
  EXPECT_EQ(box.xmin, 11);

  // An edge pick and its position.
  SGL* picks = SGL_new();
  // After the shift the box is {11, 27, 21, 29}, so (19, 21) lies exactly on the ymin edge and the
  // pick returns that same position.
  EXPECT_EQ(OBJ_hit(b, LWQ_FPoint{19, 21}, 0.5, picks), 1);
  ASSERT_EQ(SGL_count(picks), 1);
  PICK* p = static_cast<PICK*>(picks->first);
  const LWQ_FPoint at = OBJ_pick_position(p);
  EXPECT_NEAR(at.x, 19, 1e-4);
  EXPECT_NEAR(at.y, 21, 1e-4);
  // The duplicate is separate from the list's pick and is freed on its own.
  PICK* dup = OBJ_pick_copy(p);
  EXPECT_EQ(OBJ_pick_size(dup), static_cast<int>(sizeof(BMPOBJ_PICK)));
  OBJ_pick_free(&dup);
  SGL_delete(&picks, &FreePick);

  // Deactivating packs the bitmap into one bit per pixel.
  BMPOBJ_init_class();
  // The class setup and the attached mark both precede the deactivation; afterwards the bitmap
  // kind has changed but the pixel count has not.
  OBJ_set_attached_tree(copy, 1);
  OBJ_deactivate(copy);
  EXPECT_EQ(reinterpret_cast<BMPOBJ*>(copy)->bitmap->kind, kLWQ_BitmapBits);
  EXPECT_EQ(LWQ_BitmapCount(reinterpret_cast<BMPOBJ*>(copy)->bitmap), 32);

  char text[64];
  OBJ_class(b)->describe(b, 0, text);
  EXPECT_STREQ(text, "BMP object");
  OBJ_delete(&copy);
  OBJ_delete(&b);
}

TEST_F(SmallObjects, DynamicObjectsPickThroughTheirContent) {
  // Rows 0-19, columns 0-9: the content covers {0, 10, 0, 20}.
  OBJ* d = DYNOBJ_new(BMPOBJ_new(nullptr, LWQ_BitmapNew(0, 19, 0, 9)));
  SGL* picks = SGL_new();
  EXPECT_EQ(OBJ_hit(d, LWQ_FPoint{5, 0.1f}, 0.5, picks), 1);
  ASSERT_GE(SGL_count(picks), 1);
  PICK* p = static_cast<PICK*>(picks->first);
  // The hit lies on the content's edge, yet the pick names the dynamic object and has that class's
  // own record size.
  EXPECT_EQ(p->object, d);
  EXPECT_EQ(OBJ_pick_size(p), static_cast<int>(sizeof(DYNOBJ_PICK)));
  // The position follows the content when the dynamic object moves.
  LWQ_TMatrix shift;
  LWQ_MatrixTranslate(&shift, 100, 0);
  OBJ_transform(d, &shift);
  // The pick was taken before the move. Its position is worked out on request, so x 5 becomes 105.
  const LWQ_FPoint at = OBJ_pick_position(p);
  EXPECT_NEAR(at.x, 105, 0.05);
  SGL_delete(&picks, &FreePick);
  OBJ* empty = DYNOBJ_new(nullptr);
  EXPECT_EQ(OBJ_hit(empty, LWQ_FPoint{0, 0}, 1, nullptr), 0);
  OBJ_delete(&empty);
  OBJ_delete(&d);
}

TEST_F(SmallObjects, ClassExtensionsRunOnceInTheirOrder) {
  // Static so that the lambdas can reach it without a capture.
  static std::vector<int> ran;
  KRN_register_class_extension(2, [](int size) { ran.push_back(2000 + size); });
  KRN_register_class_extension(1, [](int size) { ran.push_back(1000 + size); });
  // Registered as 2 then 1, the extensions run in ascending order and each receives the 7. The
  // second install returns 0 and runs nothing.
  EXPECT_EQ(KRN_install_class_extensions(7), 1);
  EXPECT_EQ(KRN_install_class_extensions(7), 0);
  EXPECT_EQ(ran, (std::vector<int>{1007, 2007}));
}

namespace {
// Filled by the handler of message 119; a test clears it just before the step it wants to observe.
std::vector<OBJ*> g119;
void On119(void* o) { g119.push_back(static_cast<OBJ*>(o)); }
bool Announced(OBJ* o) { return std::find(g119.begin(), g119.end(), o) != g119.end(); }
}  // namespace

// The content of a dynamic object hangs in no tree, yet its deactivation is announced (message
// 119); once it is no longer the content (a kept object outlives its replacement), it is an
// object like any other: placed in a document and deactivated while detached, it announces
// nothing.
TEST_F(SmallObjects, OnlyAContentAnnouncesItsDeactivationWhileDetached) {
  static_assert(kOBJ_OwnedByDynamic == OBJ_NOTIFY_DEACTIVATED, "one flag, two names");
  add_message_handler(119, &On119);
  OBJ* layer = LAYER_new();
  OBJ_set_attached_tree(layer, 1);
  OBJ_set_active(layer, 1);
  OBJ* content = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ* dyn = DYNOBJ_new(content);
  OBJ_insert_last(layer, dyn);
  OBJ_set_active(dyn, 1);
  // Activation reached the content through the dynamic object, but the attached flag did not.
  ASSERT_TRUE(content->flags & OBJ_ACTIVE);
  ASSERT_FALSE(content->flags & OBJ_ATTACHED);
  g119.clear();
  OBJ_set_active(dyn, 0);
  EXPECT_TRUE(Announced(content));
  OBJ_set_active(dyn, 1);

  // Keeps the old content alive through its replacement, as the test goes on using it.
  content->flags |= OBJ_KEPT;
  DYNOBJ_set_content(dyn, CNTOBJ_new_rectangle(0, 0, 1, 1), 2);
  EXPECT_FALSE(content->flags & kOBJ_OwnedByDynamic);
  EXPECT_TRUE(reinterpret_cast<DYNOBJ*>(dyn)->content->flags & kOBJ_OwnedByDynamic);
  content->flags &= ~OBJ_KEPT;
  OBJ_insert_last(layer, content);
  OBJ_set_active(content, 1);
  // Unlinking and clearing the attached flag while the object is still active gives the same state
  // the content had earlier, now without the ownership flag.
  OBJ_unlink(content);
  OBJ_set_attached_tree(content, 0);
  ASSERT_TRUE(content->flags & OBJ_ACTIVE);
  g119.clear();
  OBJ_set_active(content, 0);
  EXPECT_FALSE(Announced(content));
  remove_message_handler(119, &On119);
  // The object was unlinked, so deleting the layer would not reach it.
  OBJ_delete(&content);
  OBJ_delete(&layer);
}
