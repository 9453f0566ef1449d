/*
 * Checks the items that hold or surround others: frames, groups, radio groups and custom items.
 * They are built inside MakeDialog's callback and then compared by geometry, Qt attributes and
 * parentage. A group or radio group ties its buttons together, but the dialog stays the one that
 * is notified of their clicks.
 */
#include "qxadm/qxadm_containers.h"

#include <QWindow>

#include "kit_fixture.h"
#include "qxadm/qxadm_buttons.h"

using namespace qQXADM;

namespace {

class ContainersTest : public dk_test::KitTest {};

TEST_F(ContainersTest, FrameShapeFollowsItsBounds) {
  QXADM_Frame* f = nullptr;
  QXADM_Frame* plain = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) {
    f = new QXADM_Frame(self, true);
    plain = new QXADM_Frame(self, false);
  });
  EXPECT_TRUE(f->IsKind(kKindFrame));
  EXPECT_EQ(f->height(), 2);
  EXPECT_TRUE(f->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The rectangle type carries four margins here, not positions.
  QXADM_Rect m;
  f->GetMargins(m);
  EXPECT_EQ(m, (QXADM_Rect{11, 5, 11, 11}));
  struct Case {
    QXADM_Rect r;
    QFrame::Shape shape;
  };
  // The same frame is used for the three cases, so the shape has to be worked out anew with each
  // change of bounds: height 2 gives a horizontal line, width 2 a vertical one, 100 by 50 a box.
  for (const Case& c :
       {Case{{0, 0, 100, 2}, QFrame::HLine}, Case{{0, 0, 2, 100}, QFrame::VLine}, Case{{0, 0, 100, 50}, QFrame::Box}}) {
    f->SetBoundsRect(c.r);
    EXPECT_EQ(f->frameShape(), c.shape);
  }
  plain->SetBoundsRect({0, 0, 100, 50});
  EXPECT_EQ(plain->frameShape(), QFrame::NoFrame);
  f->SetBackgroundColour(0xFF00, 0, 0);
  EXPECT_TRUE(f->autoFillBackground());
}

TEST_F(ContainersTest, ItemsInsideAGroupBelongToTheDialog) {
  QXADM_Group* g = nullptr;
  QXADM_TextPushButton* b = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    g = new QXADM_Group(self, "Options", false);
    b = new QXADM_TextPushButton(g, "Go");
  });
  EXPECT_EQ(g->title(), QString("Options"));
  EXPECT_EQ(b->parentWidget(), g);
  EXPECT_EQ(b->GetDialog(), d);
  // Qt withholds mouse events from the children of a transparent widget as well, so the button
  // could not be clicked if this were set.
  EXPECT_FALSE(g->testAttribute(Qt::WA_TransparentForMouseEvents));
  g->SetBoundsRect({0, 0, 200, 100});
  QXADM_Rect inner;
  GetInnerRect(g, inner);
  // For a group of 200 by 100 the right edge is 200 - 11 = 189 and the bottom 100 - 11 = 89; the
  // top inset is larger than the others.
  EXPECT_EQ(inner, (QXADM_Rect{11, 21, 189, 89}));
  AlignItemInside(g, b, kAlignLeftKeepWidth | kAlignTopKeepHeight);
  EXPECT_EQ(b->GetLeft(), 11);
  b->click();
  ASSERT_EQ(d->notified.size(), 1u);
}

TEST_F(ContainersTest, RadioGroupButtonsExcludeEachOther) {
  QXADM_RadioGroup* group = nullptr;
  QXADM_Radio* a = nullptr;
  QXADM_Radio* b = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    group = new QXADM_RadioGroup(self);
    a = new QXADM_Radio(group, "RGB");
    b = new QXADM_Radio(group, "CMYK");
  });
  EXPECT_EQ(a->GetParentItem(), static_cast<QXADM_ItemParent*>(d));
  EXPECT_EQ(group->buttons().size(), 2);
  a->click();
  b->click();
  EXPECT_FALSE(a->IsChecked());
  EXPECT_TRUE(b->IsChecked());
  group->UncheckAll();
  EXPECT_FALSE(b->IsChecked());
  // The two clicks account for both notifications; UncheckAll adds none.
  EXPECT_EQ(d->notified.size(), 2u);
}

TEST_F(ContainersTest, CustomItemTakesNoFocusAndSetsCursors) {
  QXADM_CustomItem* c = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { c = new QXADM_CustomItem(self); });
  EXPECT_TRUE(c->IsKind(kKindCustom));
  EXPECT_EQ(c->focusPolicy(), Qt::NoFocus);
  c->SetCursor(-5);
  EXPECT_EQ(c->cursor().shape(), Qt::PointingHandCursor);
  c->SetCursor(42);
  EXPECT_EQ(c->cursor().shape(), Qt::UpArrowCursor);
  // A file that cannot be loaded leaves the cursor as it was, here the up arrow from the call
  // before.
  c->SetCursorFromFile("/no/such/cursor.png", 0, 0);
  EXPECT_EQ(c->cursor().shape(), Qt::UpArrowCursor);
  c->SetOptions(0x20000);
  // More bits read back than were set: 0x20000 combined with 0x40006 gives 0x60006.
  EXPECT_EQ(c->GetOptions(), 0x60006);
}

}  // namespace

namespace {

class NativeFrameTest : public dk_test::KitTest {};

TEST_F(NativeFrameTest, AnEmptyNativeFrameTakesInputAtTheWindowLevel) {
  qQXADM::QXADM_Frame* f = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) { f = new qQXADM::QXADM_Frame(self, true); });
  // A child widget normally has no window handle of its own. Asking for a native window before
  // showing gives it one, which the checks below need.
  f->setAttribute(Qt::WA_NativeWindow);
  f->SetBoundsRect({0, 0, 50, 50});
  d->show();
  f->show();
  ASSERT_NE(f->windowHandle(), nullptr);
  EXPECT_FALSE(f->windowHandle()->flags() & Qt::WindowTransparentForInput);
  EXPECT_TRUE(f->testAttribute(Qt::WA_TransparentForMouseEvents)) << "still empty";
}

}  // namespace
