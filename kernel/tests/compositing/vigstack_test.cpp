// The vignette-modifier override stack: kinds 1, 2 and 0, the group walk of marks and pops,
// nested groups, a mark no longer in the list, and the frames (a restore undoes and frees the
// list it leaves; 4297 beyond 16 frames or below 0).
#include "compositing/vigstack.h"

#include <gtest/gtest.h>

#include "containers/kheap.h"
#include "kernel_test_util.h"
#include "model/attr.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"

namespace {

class OverrideStack : public KernelTest {
 public:
  void SetUp() override {
    KERNEL_setup_classes();
    VIGSTACK_reset();
    vignette = VIGPAI_new_empty();
  }
  void TearDown() override {
    VIGSTACK_reset();
    for (OBJ*& o : objects) {
      // The fill handles do not own the test's vignette paint.
      if (ATTR* fill = OBJ_find_attribute(o, ATTR_is_fillpaint))
        if (PAINTREF* ref = ATTR_get_paint_ref(fill); ref && ref->paint) ref->paint->paint = nullptr;
      OBJ_delete(&o);
    }
    PAI_delete(&vignette);
  }
  // A modifier with a fill of the vignette (kind 1), with data of its own (kind 2), or neither.
  OBJ* Modifier(int kind) {
    OBJ* o = VIGOBJ_new();
    if (kind == 1) OBJ_append_attribute(o, FILLPAINT_new_with(PAI_handle_new(vignette)));
    if (kind == 2) {
      auto* data = static_cast<double*>(KRN_calloc(2 * sizeof(double)));
      reinterpret_cast<VIGOBJ*>(o)->parameters = data;
    }
    objects.push_back(o);
    return o;
  }
  PAINT* vignette = nullptr;
  std::vector<OBJ*> objects;
};

TEST_F(OverrideStack, AGroupWalkOverridesTheSiblingsAfterTheModifier) {
  OBJ* before = Modifier(0);  // any earlier value
  VIGSTACK_set_vignette_modifier(vignette, before);
  OBJ* m = Modifier(1);
  VIGSTACK_ENTRY* mark = VIGSTACK_top();
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), before);  // the first sibling: no override
  EXPECT_EQ(VIGSTACK_push(m), mark);
  EXPECT_EQ(VIGSTACK_top()->kind, 1);
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), m);  // the second sibling: overridden
  VIGSTACK_pop_to(mark);
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), before);
  EXPECT_EQ(VIGSTACK_top(), nullptr);
}

TEST_F(OverrideStack, NestedGroupsRestoreInTurn) {
  OBJ* outer = Modifier(1);
  OBJ* inner = Modifier(1);
  VIGSTACK_ENTRY* outerMark = VIGSTACK_top();
  VIGSTACK_push(outer);
  VIGSTACK_ENTRY* innerMark = VIGSTACK_top();
  VIGSTACK_push(inner);
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), inner);
  VIGSTACK_pop_to(innerMark);
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), outer);
  VIGSTACK_pop_to(outerMark);
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), nullptr);
}

TEST_F(OverrideStack, KindsTwoAndZero) {
  OBJ* own = Modifier(2);
  OBJ* plain = Modifier(0);
  VIGSTACK_push(own);
  EXPECT_EQ(VIGSTACK_top()->kind, 2);
  EXPECT_EQ(VIGSTACK_current_modifier(), own);
  VIGSTACK_ENTRY* mark = VIGSTACK_top();
  VIGSTACK_push(plain);
  EXPECT_EQ(VIGSTACK_top()->kind, 0);
  EXPECT_EQ(VIGSTACK_current_modifier(), own);
  VIGSTACK_pop_to(mark);
  EXPECT_EQ(VIGSTACK_current_modifier(), own);
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), nullptr);
  VIGSTACK_clear();
  EXPECT_EQ(VIGSTACK_current_modifier(), nullptr);
}

TEST_F(OverrideStack, AMarkNoLongerInTheListPopsEverything) {
  OBJ* a = Modifier(1);
  OBJ* b = Modifier(2);
  VIGSTACK_push(a);
  VIGSTACK_ENTRY* stale = VIGSTACK_top();
  VIGSTACK_pop_to(nullptr);
  VIGSTACK_push(a);
  VIGSTACK_push(b);
  VIGSTACK_pop_to(stale);  // freed and gone from the list (the address may even be reused)
  if (VIGSTACK_top() != stale) {
    EXPECT_EQ(VIGSTACK_top(), nullptr);
    EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), nullptr);
    EXPECT_EQ(VIGSTACK_current_modifier(), nullptr);
  }
}

TEST_F(OverrideStack, FramesStartFreshListsAndARestoreUndoesTheListItLeaves) {
  OBJ* a = Modifier(1);
  OBJ* b = Modifier(2);
  VIGSTACK_push(a);
  VIGSTACK_ENTRY* outerTop = VIGSTACK_top();
  VIGSTACK_save_frame();
  EXPECT_EQ(VIGSTACK_top(), nullptr);
  VIGSTACK_push(b);
  EXPECT_EQ(VIGSTACK_current_modifier(), b);
  VIGSTACK_restore_frame();  // b's override is undone and its entry freed (no leak)
  EXPECT_EQ(VIGSTACK_current_modifier(), nullptr);
  EXPECT_EQ(VIGSTACK_top(), outerTop);
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), a);
  int saved = 0;
  for (; saved < 20; ++saved)
    if (RaisedCode([] { VIGSTACK_save_frame(); }) != 0) break;
  EXPECT_EQ(saved, kVIGSTACK_FrameCount);
  EXPECT_EQ(VIGSTACK_frame_depth(), kVIGSTACK_FrameCount);
  for (int i = 0; i < saved; ++i) VIGSTACK_restore_frame();
  EXPECT_EQ(RaisedCode([] { VIGSTACK_restore_frame(); }), 4297);
  EXPECT_EQ(VIGSTACK_top(), outerTop);
  VIGSTACK_clear();
  EXPECT_EQ(VIGSTACK_vignette_modifier(vignette), nullptr);
}

}  // namespace
