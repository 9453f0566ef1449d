/*
 * Checks the button items by building them on a recording dialog, driving them by calls, clicks or
 * events, and comparing their state and the dialog's list of notifications. Items are created
 * inside the callback given to MakeDialog, which fills local pointers for the test body to use;
 * the fixture deletes the dialog afterwards. The font table test needs no dialog, and the last
 * test shows its dialog and sends mouse events to reach Track.
 */
#include "qxadm/qxadm_buttons.h"

#include <QTest>

#include <vector>

#include "QXADMQtManager/QtManager.h"
#include "kit_fixture.h"
#include "qxadm/qxadm_drawer.h"
#include "qxadm/qxadm_style.h"

using namespace qQXADM;

namespace {

class ButtonsTest : public dk_test::KitTest {};

TEST_F(ButtonsTest, EachKindIsBuiltPlacedAndNotifies) {
  QXADM_Toggle* toggle = nullptr;
  QXADM_Radio* radio = nullptr;
  QXADM_TextPushButton* push = nullptr;
  QXADM_PicturePushButton* picture = nullptr;
  // The dialog stores this callback, which captures the locals by reference, so it may run only
  // while the test body is active.
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    toggle = new QXADM_Toggle(self, "Overprint", false);
    radio = new QXADM_Radio(self, "Lab");
    push = new QXADM_TextPushButton(self, "OK");
    picture = new QXADM_PicturePushButton(self, 0, 0);
  });
  EXPECT_TRUE(toggle->IsKind(kKindCheckBox));
  EXPECT_TRUE(radio->IsKind(kKindRadioButton));
  EXPECT_TRUE(push->IsKind(kKindTextPushButton));
  EXPECT_TRUE(picture->IsKind(kKindPicturePushButton));
  EXPECT_EQ(push->font().pixelSize(), 12);  // font id 1 on a modal dialog
  EXPECT_EQ(push->size(), push->sizeHint());
  // The argument is the item that moves: the toggle lands below the push button, with the gap
  // taken from metric 21 of the modal style.
  push->PlaceItemBelow(toggle, kAlignLeftKeepWidth, kStyleGap);
  EXPECT_EQ(toggle->GetTop(), push->GetBottom() + ModalDialogStyle().metric[21]);
  toggle->click();
  radio->click();
  push->click();
  picture->click();
  // ASSERT stops the test here on a wrong count, since the indexing below would otherwise read
  // past the end. The entries must follow the order of the clicks.
  ASSERT_EQ(d->notified.size(), 4u);
  EXPECT_EQ(d->notified[0], toggle);
  EXPECT_EQ(d->notified[1], radio);
  EXPECT_EQ(d->notified[2], push);
  EXPECT_EQ(d->notified[3], picture);
  EXPECT_TRUE(toggle->IsChecked());
  EXPECT_TRUE(radio->IsChecked());
  char buf[16];
  push->GetText(buf, sizeof buf, true);
  EXPECT_STREQ(buf, "OK");
}

TEST_F(ButtonsTest, ProgrammaticChangesSendNothing) {
  QXADM_Toggle* toggle = nullptr;
  QXADM_Radio* radio = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    toggle = new QXADM_Toggle(self, "A", false);
    radio = new QXADM_Radio(self, "B");
  });
  // The same change made by click() does notify, as the test above shows; here the state must
  // change while the list stays empty.
  toggle->SetChecked(true);
  radio->SetChecked(true);
  EXPECT_TRUE(toggle->IsChecked());
  EXPECT_TRUE(radio->IsChecked());
  EXPECT_TRUE(d->notified.empty());
  EXPECT_GE(toggle->GetTextIndent(), 0);
  EXPECT_GE(radio->GetTextIndent(), 0);
}

TEST_F(ButtonsTest, ThreeStateToggleStatesAndClicks) {
  QXADM_3StateToggle* t = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { t = new QXADM_3StateToggle(self, "Mixed", false); });
  struct Case {
    int set;
    int get;
    bool checked;
  };
  // State 1 is the partial one and counts as not checked; 2 alone is checked. Values outside 0 to
  // 2 fall back to 0, as 5 and -1 show.
  for (const Case& c :
       {Case{0, 0, false}, Case{1, 1, false}, Case{2, 2, true}, Case{5, 0, false}, Case{-1, 0, false}}) {
    t->SetState(c.set);
    EXPECT_EQ(t->GetState(), c.get) << c.set;
    EXPECT_EQ(t->IsChecked(), c.checked) << c.set;
  }
  // Without the user-partial flag a click skips the partial state.
  t->SetState(1);
  // The clicks run 1, 2, 0, 2, so partial can be left by a click but not entered.
  t->click();
  EXPECT_EQ(t->GetState(), 2);
  t->click();
  EXPECT_EQ(t->GetState(), 0);
  t->click();
  EXPECT_EQ(t->GetState(), 2);
  // Back to 0 first, because the clicks above ended at 2. With the flag on, the cycle is 0, 1, 2,
  // 0.
  t->SetState(0);
  t->SetUserCanSelectPartial(true);
  EXPECT_TRUE(t->GetUserCanSelectPartial());
  t->click();
  EXPECT_EQ(t->GetState(), 1);
  t->click();
  EXPECT_EQ(t->GetState(), 2);
  t->click();
  EXPECT_EQ(t->GetState(), 0);
}

TEST_F(ButtonsTest, TextPushButtonPictures) {
  QXADM_TextPushButton* b = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { b = new QXADM_TextPushButton(self, "Go"); });
  // Id -1 yields a 16 by 16 icon without a resource of that number, and GetPicture returns the id
  // as it was set. Id 0 removes the icon again.
  b->SetPicture(-1);
  EXPECT_FALSE(b->icon().isNull());
  EXPECT_EQ(b->iconSize(), QSize(16, 16));
  EXPECT_EQ(b->GetPicture(), -1);
  b->SetPicture(0);
  EXPECT_TRUE(b->icon().isNull());
  b->SetPicture(12345);  // no such resource: an empty icon
  EXPECT_TRUE(b->icon().isNull());
  b->SetAutoDefault(false);
  EXPECT_FALSE(b->autoDefault());
}

TEST_F(ButtonsTest, PictureButtonKeepsItsSizeAcrossPicturesAndThemeFlips) {
  QXADM_PicturePushButton* b = nullptr;
  MakeDialog([&](dk_test::RecordingDialog* self) { b = new QXADM_PicturePushButton(self, 777, 778); });
  // The size is set by hand after construction, so a picture change or theme flip that resized the
  // button to its content would show up as something other than 30 by 24.
  b->resize(30, 24);
  b->SetPicture(-1);
  EXPECT_EQ(b->size(), QSize(30, 24));
  // The selected picture reads 0 although the constructor was given two ids; it becomes 779
  // through its own setter.
  EXPECT_EQ(b->GetSelectedPicture(), 0);
  b->SetSelectedPicture(779);
  EXPECT_EQ(b->GetSelectedPicture(), 779);
  QEvent flip(static_cast<QEvent::Type>(QXADMQtManager::ThemeFlipEventType));
  // sendEvent delivers at once, so the size can be checked on the next line, and its result is
  // what the button's event handler returned.
  EXPECT_TRUE(QCoreApplication::sendEvent(b, &flip));
  EXPECT_EQ(b->size(), QSize(30, 24));
  // Passing false turns label-only mode on, so the argument is the opposite of what the getter
  // reports.
  b->SetLabelOnly(false);
  EXPECT_TRUE(b->IsLabelOnly());
  // grab() renders into a pixmap without showing the dialog. Nothing is compared, so this step
  // only proves that painting runs through.
  b->grab();  // paints through the label-only path
}

TEST_F(ButtonsTest, PictureButtonOptions) {
  QXADM_PicturePushButton* b = nullptr;
  QXADM_PictureToggle* t = nullptr;
  QXADM_PictureRadio* r1 = nullptr;
  QXADM_PictureRadio* r2 = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    b = new QXADM_PicturePushButton(self, 0, 0);
    t = new QXADM_PictureToggle(self, 0, 0);
    r1 = new QXADM_PictureRadio(self, 0, 0);
    r2 = new QXADM_PictureRadio(self, 0, 0);
  });
  b->SetAutoRepeat(true);
  // Held down, the button waits 1000 ms before the first repeat and then repeats at intervals of
  // 250 ms.
  EXPECT_EQ(b->autoRepeatDelay(), 1000);
  EXPECT_EQ(b->autoRepeatInterval(), 250);
  // Qt ignores setChecked on a button that is not checkable, so SetCheckedState has to make it
  // checkable as well.
  b->SetCheckedState(true);
  EXPECT_TRUE(b->isCheckable());
  EXPECT_TRUE(b->isChecked());
  b->SetCheckedState(false);
  EXPECT_FALSE(b->isChecked());
  b->SetButtonStyleHint(1);
  EXPECT_EQ(b->property("_qxadm_buttonstylehint").toInt(), 1);
  EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
  t->click();
  EXPECT_TRUE(t->IsChecked());
  t->SetChecked(false);
  EXPECT_FALSE(t->IsChecked());
  r1->click();
  r2->click();
  // Radios on the same dialog exclude each other: clicking r2 unchecks r1.
  EXPECT_FALSE(r1->IsChecked());
  EXPECT_TRUE(r2->IsChecked());
  // Three clicks, three notifications: t, r1 and r2. The state setters and the unchecking of r1 by
  // r2 add none.
  EXPECT_EQ(d->notified.size(), 3u);
}

TEST(FontIdTest, Table) {
  struct Case {
    int id;
    int pixels;
    bool bold;
    bool italic;
  };
  for (const Case& c : {Case{1, 12, false, false}, Case{2, 10, false, false}, Case{4, 10, false, true},
                        Case{7, 12, true, true}, Case{10, 12, false, true}, Case{13, 11, false, false}}) {
    // A new font for each row keeps bold or italic from one id out of the next.
    QFont f;
    ApplyFontId(c.id, f);
    EXPECT_EQ(f.pixelSize(), c.pixels) << c.id;
    EXPECT_EQ(f.bold(), c.bold) << c.id;
    EXPECT_EQ(f.italic(), c.italic) << c.id;
  }
  QFont mono;
  ApplyFontId(9, mono);
  // The hint is compared instead of the family, which depends on the installed fonts.
  EXPECT_EQ(mono.styleHint(), QFont::Monospace);
}

}  // namespace

namespace {

using namespace qQXADM;

// A picture button whose Track records each call and answers as told.
class TrackedPictureButton : public QXADM_PicturePushButton {
 public:
  // Despite its name, take = true lets the press go on to the button, and false keeps it from the
  // button.
  TrackedPictureButton(QXADM_ItemParent* p, bool take) : QXADM_PicturePushButton(p, 0, 0), take_(take) {}
  bool Track(IADMTracker& t) override {
    // Stored by value, so the record can be read after the call has returned.
    calls.push_back(t);
    return take_;
  }
  std::vector<IADMTracker> calls;

 private:
  bool take_;
};

class PictureButtonTrackTest : public dk_test::KitTest {};

// A press is offered to Track as a button-down record with the modifiers and the widget
// position; a Track that answers false takes the press over, so the button never clicks.
TEST_F(PictureButtonTrackTest, APressGoesThroughTrackWhichCanSuppressTheClick) {
  TrackedPictureButton* passing = nullptr;
  TrackedPictureButton* taking = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    passing = new TrackedPictureButton(self, true);
    taking = new TrackedPictureButton(self, false);
  });
  passing->SetBoundsRect({0, 0, 24, 24});
  taking->SetBoundsRect({30, 0, 54, 24});
  d->show();
  // The point is in the button's own coordinates, so it is expected back unchanged as x 5 and y 7.
  QTest::mouseClick(passing, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier, QPoint(5, 7));
  // mouseClick sends a press and a release, yet one record is expected: the release is not offered
  // to Track.
  ASSERT_EQ(passing->calls.size(), 1u);
  EXPECT_EQ(passing->calls[0].action, kTrackMouseDown);
  EXPECT_EQ(passing->calls[0].modifiers, kTrackModShift | kTrackModAlt);
  EXPECT_EQ(passing->calls[0].key, 0);
  EXPECT_EQ(passing->calls[0].x, 5);
  EXPECT_EQ(passing->calls[0].y, 7);
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], passing);
  // Track still sees this press, but the notification count stays at 1 and the button is not left
  // down, so the release that follows has no click to complete.
  QTest::mouseClick(taking, Qt::LeftButton, Qt::ControlModifier, QPoint(3, 3));
  ASSERT_EQ(taking->calls.size(), 1u);
  EXPECT_EQ(taking->calls[0].modifiers, kTrackModControl);
  EXPECT_EQ(d->notified.size(), 1u) << "the press was taken over";
  EXPECT_FALSE(taking->isDown());
}

}  // namespace
