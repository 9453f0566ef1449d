/*
 * Exercises QXADM_Item through small probe widgets placed in a recording dialog: rectangle
 * arithmetic, stored and shown text, placement, focus, and the slots that carry signals to the
 * dialog. Items are created in the MakeDialog callback; the tests then call their methods and read
 * the result back from the item, the dialog or the Qt widget. Probe's log separates setters that
 * notify from quiet ones, and the dialog's notified list records clicks. Rectangles are left, top,
 * right, bottom.
 */
#include "qxadm/qxadm_item.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "kit_fixture.h"
#include "qx_locale.h"

using namespace qQXADM;

namespace {

// An item that remembers its notifications before the base passes them on.
template <class W>
class Probe : public QXADM_QMetaObjectProxy<QXADM_Item, W> {
 public:
  Probe(QXADM_ItemParent* p, int kind) : QXADM_QMetaObjectProxy<QXADM_Item, W>(p, kind) {}
  void Notify(int kind) override {
    kinds.push_back(kind);
    QXADM_Item::Notify(kind);
  }
  std::vector<int> kinds;
};
using ButtonProbe = Probe<QPushButton>;
using LabelProbe = Probe<QLabel>;

class ItemTest : public dk_test::KitTest {};

TEST(AlignRectTest, FlagTable) {
  struct Case {
    int flags;
    QXADM_Rect in;
    QXADM_Rect want;
  };
  const QXADM_Rect f{0, 0, 10, 20};
  // The input is 5 by 5 in a 10 by 20 frame. Edge flags move one side (0x004 sets left to 0 and
  // widens the rectangle), keep-size flags shift the whole (0x002 gives 5 to 10). Centring uses
  // integer division: 0x010 gives (10 - 5) / 2 = 2 and 0x200 gives (20 - 5) / 2 = 7. When 0x004
  // and 0x001 are both set, the size-keeping one wins. 0x400 moves nothing.
  const Case cases[] = {
      {0, {3, 4, 8, 9}, {3, 4, 8, 9}},
      {0x004, {3, 4, 8, 9}, {0, 4, 8, 9}},
      {0x008, {3, 4, 8, 9}, {3, 4, 10, 9}},
      {0x001, {3, 4, 8, 9}, {0, 4, 5, 9}},
      {0x002, {3, 4, 8, 9}, {5, 4, 10, 9}},
      {0x010, {3, 4, 8, 9}, {2, 4, 7, 9}},
      {0x004 | 0x001, {3, 4, 8, 9}, {0, 4, 5, 9}},
      {0x080, {3, 4, 8, 9}, {3, 0, 8, 9}},
      {0x100, {3, 4, 8, 9}, {3, 4, 8, 20}},
      {0x020, {3, 4, 8, 9}, {3, 0, 8, 5}},
      {0x040, {3, 4, 8, 9}, {3, 15, 8, 20}},
      {0x200, {3, 4, 8, 9}, {3, 7, 8, 12}},
      {0x400, {3, 4, 8, 9}, {3, 4, 8, 9}},
  };
  for (const Case& c : cases) {
    QXADM_Rect r = c.in;
    AlignRect(r, f, c.flags);
    EXPECT_EQ(r, c.want) << "flags " << c.flags;
  }
}

TEST(RectConversionTest, OnePastTheLastPixel) {
  const QXADM_Rect r = ToKitRect(QRect(2, 3, 10, 20));
  // QRect is built from a width and height: 2 + 10 = 12 and 3 + 20 = 23. Its own right() would say
  // 11, so the edges cannot simply be copied.
  EXPECT_EQ(r, (QXADM_Rect{2, 3, 12, 23}));
  EXPECT_EQ(ToQtRect(r), QRect(2, 3, 10, 20));
}

TEST_F(ItemTest, MarginsDropNegativeValuesAndShapeTheContentRect) {
  auto* d = MakeDialog();
  d->SetMargins(QXADM_Rect{-3, 5, 0, -1});
  QXADM_Rect m;
  d->GetMargins(m);
  EXPECT_EQ(m, (QXADM_Rect{0, 5, 0, 0}));
  d->SetMargins(10);
  d->SetContentRect({0, 0, 200, 100});
  QXADM_Rect local;
  d->GetLocalRect(local);
  EXPECT_EQ(local, (QXADM_Rect{0, 0, 220, 120}));
  EXPECT_EQ(d->GetContentWidth(), 200);
  d->SetContentHeight(50);
  EXPECT_EQ(d->GetContentHeight(), 50);
}

TEST_F(ItemTest, TextIsStoredUntranslatedAndShownTranslated) {
  QX_LocaleSetText("Cancel", "Abbrechen");
  ButtonProbe* b = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* d) { b = new ButtonProbe(d, kKindTextPushButton); });
  // The stored text stays the key "Cancel" (6 characters) while the widget shows "Abbrechen" (9).
  // The last argument of GetText and GetTextLength chooses between them.
  b->SetText("Cancel", true, false);
  char buf[32];
  b->GetText(buf, sizeof buf, false);
  EXPECT_STREQ(buf, "Cancel");
  b->GetText(buf, sizeof buf, true);
  EXPECT_STREQ(buf, "Abbrechen");
  EXPECT_EQ(b->text(), QString("Abbrechen"));
  EXPECT_EQ(b->GetTextLength(false), 6);
  EXPECT_EQ(b->GetTextLength(true), 9);
  // Maps the key back to itself, since the translation is set outside the dialog and could
  // otherwise carry over into later tests.
  QX_LocaleSetText("Cancel", "Cancel");
}

TEST_F(ItemTest, GetTextCutsWholeCharactersAndAlwaysTerminates) {
  LabelProbe* l = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* d) { l = new LabelProbe(d, kKindStaticText); });
  l->SetText("a\xC3\xA9z", false, false);  // "aéz"
  char buf[3];
  // Two bytes and the terminator fit. The second byte would be the first half of é, so the cut
  // moves back to "a".
  l->GetText(buf, sizeof buf, true);
  EXPECT_STREQ(buf, "a");  // the split é is dropped
  unsigned short w[3];
  l->SetText("abcdef", false, false);
  l->GetTextW(w, 3, true);
  EXPECT_EQ(w[0], 'a');
  EXPECT_EQ(w[1], 'b');
  EXPECT_EQ(w[2], 0);
  // With true the wide form reads what is shown; with false it gives an empty string here,
  // although SetText has stored a narrow text.
  l->GetTextW(w, 3, false);
  EXPECT_EQ(w[0], 0);
  const unsigned short wide[] = {'x', 'y', 0};
  // SetTextW changes what is shown, not the text stored by SetText, so the two readings below
  // differ.
  l->SetTextW(wide, 0, false);
  EXPECT_EQ(l->text(), QString("xy"));
  l->GetText(buf, sizeof buf, false);
  EXPECT_STREQ(buf, "ab");  // the stored text is "abcdef", cut to the buffer
}

TEST_F(ItemTest, UnknownWidgetClassRejectsTextAndKeepsStoredText) {
  Probe<QProgressBar>* p = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* d) { p = new Probe<QProgressBar>(d, kKindProgressBar); });
  // EXPECT_THROW checks just the type, so the inner handler compares the message and rethrows.
  EXPECT_THROW(
      {
        try {
          p->SetText("x", false, false);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Call to SetTextInt() failed!");
          throw;
        }
      },
      std::runtime_error);
  char buf[8];
  p->GetText(buf, sizeof buf, false);
  EXPECT_STREQ(buf, "");
}

TEST_F(ItemTest, DisplayTextKeepsPlainTextLiteral) {
  EXPECT_TRUE(QXADM_Item::MakeDisplayText(nullptr, false, false).isEmpty());
  EXPECT_EQ(QXADM_Item::MakeDisplayText("<b>x</b>", false, true), QString("<b>x</b>"));
  EXPECT_NE(QXADM_Item::MakeDisplayText("<b>x</b>", false, false), QString("<b>x</b>"));
}

TEST_F(ItemTest, BoundsNotifyAndQuietGeometryDoesNot) {
  ButtonProbe* b = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* d) { b = new ButtonProbe(d, kKindTextPushButton); });
  b->SetBoundsRect({10, 20, 60, 40});
  // The second call sets the same rectangle and still notifies: kind 1 is logged per call, without
  // a check for change.
  b->SetBoundsRect({10, 20, 60, 40});
  EXPECT_EQ(b->kinds, (std::vector<int>{1, 1}));
  QXADM_Rect r;
  b->GetBoundsRect(r);
  EXPECT_EQ(r, (QXADM_Rect{10, 20, 60, 40}));
  EXPECT_EQ(b->GetWidth(), 50);
  EXPECT_EQ(b->GetHeight(), 20);
  b->SetGeometryQuiet({0, 0, 5, 5});
  EXPECT_EQ(b->kinds.size(), 2u);
  EXPECT_EQ(b->GetRight(), 5);
}

TEST_F(ItemTest, BoundsHelpersKeepWhatTheySay) {
  ButtonProbe* b = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* d) { b = new ButtonProbe(d, kKindTextPushButton); });
  // The rectangle becomes {10, 20, 40, 30} after SetWidth and SetHeight, {15, 25, 45, 35} after
  // the relative move and {0, 0, 30, 10} after the absolute one. Moves keep the size; SetRight and
  // SetBottom keep left and top, and so change it.
  b->SetGeometryQuiet({10, 20, 60, 40});
  b->SetWidth(30);
  EXPECT_EQ(b->GetRight(), 40);
  b->SetHeight(10);
  EXPECT_EQ(b->GetBottom(), 30);
  b->MoveTo(5, 5, true);
  EXPECT_EQ(b->GetLeft(), 15);
  EXPECT_EQ(b->GetTop(), 25);
  b->MoveTo(0, 0, false);
  EXPECT_EQ(b->GetRight(), 30);
  b->MoveHorizontallyTo(7);
  b->MoveVerticallyTo(8);
  b->SetRight(50);
  b->SetBottom(40);
  QXADM_Rect r;
  b->GetBoundsRect(r);
  EXPECT_EQ(r, (QXADM_Rect{7, 8, 50, 40}));
  const size_t before = b->kinds.size();
  // Growing by nothing sends no notification, unlike setting equal bounds.
  b->GrowBy(0, 0);
  EXPECT_EQ(b->kinds.size(), before);
  b->GrowBy(2, 3);
  EXPECT_EQ(b->GetRight(), 52);
  EXPECT_EQ(b->GetBottom(), 43);
}

TEST_F(ItemTest, PlacementAlignsUnlessFlagsAre1024AndUsesStyleGaps) {
  ButtonProbe* a = nullptr;
  ButtonProbe* b = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* d) {
    a = new ButtonProbe(d, kKindTextPushButton);
    b = new ButtonProbe(d, kKindTextPushButton);
  });
  a->SetGeometryQuiet({10, 10, 60, 30});
  b->SetGeometryQuiet({30, 0, 50, 5});
  // Flag 1024 leaves the other axis alone: b keeps left 30 and gets top 30 + 6 = 36. Flag 1025
  // adds bit 1, so b also takes a's left edge, 10.
  a->PlaceItemBelow(b, 1024, 6);
  EXPECT_EQ(b->GetLeft(), 30);
  EXPECT_EQ(b->GetTop(), 36);
  a->PlaceItemBelow(b, 1025, 6);
  EXPECT_EQ(b->GetLeft(), 10);
  // kStyleGap takes the distance from the dialog style: for two push buttons, metric 12 below and
  // metric 13 to the right.
  a->PlaceItemBelow(b, 1024, kStyleGap);
  EXPECT_EQ(b->GetTop(), 30 + ModalDialogStyle().metric[12]);
  a->PlaceItemRight(b, 1024, kStyleGap);
  EXPECT_EQ(b->GetLeft(), 60 + ModalDialogStyle().metric[13]);
  // The negative gap is taken as given: bottom = 10 - (-3) = 13, so b overlaps a by 3.
  a->PlaceItemAbove(b, 1024, -3);
  EXPECT_EQ(b->GetBottom(), 13);
  a->PlaceItemLeft(b, 0x020, 2);
  EXPECT_EQ(b->GetRight(), 8);
  EXPECT_EQ(b->GetTop(), 10);
}

TEST_F(ItemTest, AlignItemsUsesTheUnionOfAllBounds) {
  ButtonProbe* a = nullptr;
  ButtonProbe* b = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* d) {
    a = new ButtonProbe(d, kKindTextPushButton);
    b = new ButtonProbe(d, kKindTextPushButton);
  });
  a->SetGeometryQuiet({10, 10, 20, 20});
  b->SetGeometryQuiet({40, 30, 45, 35});
  // The union is {10, 10, 45, 35}, so a moves to 35..45 while b already ends at 45.
  QXADM_Item::AlignItems(kAlignRightKeepWidth, a, b);
  EXPECT_EQ(a->GetRight(), 45);
  EXPECT_EQ(b->GetRight(), 45);
  EXPECT_EQ(a->GetWidth(), 10);
}

TEST_F(ItemTest, AlignWidgetAlignsTheOtherItemToThisOne) {
  ButtonProbe* a = nullptr;
  ButtonProbe* b = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* d) {
    a = new ButtonProbe(d, kKindTextPushButton);
    b = new ButtonProbe(d, kKindTextPushButton);
  });
  a->SetGeometryQuiet({10, 10, 30, 20});
  b->SetGeometryQuiet({40, 30, 45, 35});
  a->AlignWidget(b, kAlignRightKeepWidth | kAlignTopKeepHeight);
  // Unlike in AlignItems, a alone is the frame: b ends as {25, 10, 30, 15}.
  EXPECT_EQ(b->GetRight(), 30);
  EXPECT_EQ(b->GetWidth(), 5);
  QXADM_Rect r;
  b->GetBoundsRect(r);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(a->GetRight(), 30) << "this item stays";
}

TEST_F(ItemTest, FitDialogToItemMovesTheContentEdge) {
  ButtonProbe* a = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* dd) { a = new ButtonProbe(dd, kKindTextPushButton); });
  a->SetGeometryQuiet({12, 12, 150, 80});
  a->FitDialogToItem(kAlignRightEdge | kAlignBottomEdge);
  EXPECT_EQ(d->width(), 150 + 12);
  EXPECT_EQ(d->height(), 80 + 12);
}

TEST_F(ItemTest, ShowEnableAndFocus) {
  ButtonProbe* a = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* dd) { a = new ButtonProbe(dd, kKindTextPushButton); });
  EXPECT_TRUE(a->IsVisible());
  a->Show(false);
  EXPECT_FALSE(a->IsVisible());
  a->Show(true);
  a->Enable(false);
  EXPECT_FALSE(a->IsEnabled());
  a->Enable(true);
  // Without an active window the focus request is remembered as the dialog's focus widget.
  a->SetFocus(true);
  EXPECT_EQ(d->focusWidget(), a);
  a->SetFocus(false);
  EXPECT_EQ(d->focusWidget(), nullptr);
  EXPECT_FALSE(a->HasFocus());
  a->setFocusPolicy(Qt::NoFocus);
  a->SetFocus(true);
  EXPECT_EQ(d->focusWidget(), nullptr);
  EXPECT_GT(a->MeasureTextWidth("Hello"), 0);
  EXPECT_EQ(a->MeasureTextWidth(nullptr), -1);
}

TEST_F(ItemTest, SignalsReachTheDialogAndProgrammaticCallsToo) {
  ButtonProbe* a = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* dd) {
    a = new ButtonProbe(dd, kKindTextPushButton);
    a->ConnectToDialogSlot(SIGNAL(clicked()), SLOT(OnButtonClicked()), false);
  });
  a->click();
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], a);
  a->CallDialogSlot("OnButtonClicked");
  EXPECT_EQ(d->notified.size(), 2u);
  // The current item has to be null again after the call, even when the slot lookup throws;
  // otherwise later code would see a stale sender.
  EXPECT_EQ(d->GetCurrentItem(), nullptr);
  EXPECT_THROW(a->CallDialogSlot("NoSuchSlot"), std::runtime_error);
  EXPECT_EQ(d->GetCurrentItem(), nullptr);
  EXPECT_THROW(a->ConnectToDialogSlot(SIGNAL(clicked()), SLOT(NoSuchSlot()), false), std::runtime_error);
  a->DisconnectFromDialogSlot(SLOT(OnButtonClicked()));
  a->click();
  EXPECT_EQ(d->notified.size(), 2u);
}

TEST_F(ItemTest, QueuedConnectionNotifiesFromTheEventLoop) {
  ButtonProbe* a = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* dd) {
    a = new ButtonProbe(dd, kKindTextPushButton);
    a->ConnectToDialogSlot(SIGNAL(clicked()), SLOT(OnButtonClicked()), true);
  });
  a->click();
  // With the last argument true the click is queued, so nothing arrives until processEvents runs.
  EXPECT_TRUE(d->notified.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(d->notified.size(), 1u);
}

TEST_F(ItemTest, InputStateFollowsTheLastEvent) {
  using Tracking = QXADM_QMetaObjectProxy<QXADM_Item, InputStateManaged>;
  Tracking* t = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* dd) { t = new Tracking(dd, kKindCustom); });
  d->show();
  t->resize(50, 50);
  EXPECT_EQ(t->focusPolicy(), Qt::ClickFocus);
  QTest::mousePress(t, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
  EXPECT_EQ(t->Buttons(), InputStateManaged::kButtonLeft);
  EXPECT_EQ(t->Modifiers(), InputStateManaged::kModShift);
  // The release carries Ctrl instead of Shift: modifiers are replaced by those of the latest
  // event, not accumulated.
  QTest::mouseRelease(t, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  EXPECT_EQ(t->Buttons(), 0u);
  EXPECT_EQ(t->Modifiers(), InputStateManaged::kModControl);
  QTest::keyPress(t, Qt::Key_Space, Qt::AltModifier);
  EXPECT_EQ(t->Keys(), InputStateManaged::kKeySpace);
  EXPECT_EQ(t->Modifiers(), InputStateManaged::kModAlt);
  QTest::keyRelease(t, Qt::Key_Space);
  EXPECT_EQ(t->Keys(), 0u);
  d->hide();
}

TEST_F(ItemTest, DeletingTheDialogDeletesItsItems) {
  // QPointer turns null when its object is destroyed, which shows the deletion without touching
  // freed memory.
  QPointer<QPushButton> watch;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* dd) { watch = new ButtonProbe(dd, kKindTextPushButton); });
  ASSERT_TRUE(watch);
  Drop(d);
  EXPECT_FALSE(watch);
}

}  // namespace
