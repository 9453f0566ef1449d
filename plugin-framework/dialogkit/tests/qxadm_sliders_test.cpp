/*
 * Tests the slider, scroll bar, progress bar and tint slider on dialogs that record notifications.
 * The plain slider counts whole steps internally and converts to and from real values, so the
 * tests compare both scales. They also separate quiet changes made by the program from changes
 * that are reported, and feed in extreme ranges and clicks beyond the track.
 */
#include "qxadm/qxadm_sliders.h"

#include <QTest>

#include "kit_fixture.h"

using namespace qQXADM;

namespace {

class SlidersTest : public dk_test::KitTest {};

TEST_F(SlidersTest, SliderValuesWidthAndNotifications) {
  QXADM_Slider* s = nullptr;
  QXADM_Slider* wide = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    s = new QXADM_Slider(self, 0, 100, 0.5, true);
    wide = new QXADM_Slider(self, 0, 100, 1, false);
  });
  EXPECT_TRUE(s->IsKind(kKindSlider));
  EXPECT_NE(s->focusPolicy(), Qt::NoFocus) << "on a modal dialog a slider takes the focus";
  EXPECT_EQ(s->minimum(), 0);
  // The range is divided by the step: 100 / 0.5 gives 200 positions, and the value 12.5 is
  // position 25.
  EXPECT_EQ(s->maximum(), 200);
  EXPECT_DOUBLE_EQ(s->GetMaximum(), 100);
  s->SetValue(12.5);
  EXPECT_EQ(s->value(), 25);
  EXPECT_DOUBLE_EQ(s->GetValue(), 12.5);
  EXPECT_TRUE(d->notified.empty());  // the program's change is quiet
  // This is Qt's own setter, which differs from SetValue only in its first letter; it takes a
  // position, so 30 means the value 15.
  s->setValue(30);                   // as the user would
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], s);
  EXPECT_EQ(wide->GetWidth(), wide->sizeHint().width());  // 101 positions: the default width
  wide->SetBoundsRect({10, 0, 110, 20});
  // The result is in the dialog's coordinates: the slider runs from 10 to 110, so the middle value
  // lies at 60.
  EXPECT_EQ(wide->PositionOfValue(50), 60);
  s->ShowTicks();
  EXPECT_EQ(s->tickPosition(), QSlider::TicksAbove);
}

TEST_F(SlidersTest, BadRangesAndStepsAreKeptInRange) {
  struct Case {
    double min, max, step;
  };
  // Covers a zero step, a negative step, more positions than a 32-bit int can hold, and a range
  // where 2e300 / 1e-9 overflows even a double.
  for (const Case& c : {Case{0, 1, 0}, Case{0, 1, -1}, Case{0, 1e12, 1}, Case{-1e300, 1e300, 1e-9}}) {
    QXADM_Slider* s = nullptr;
    MakeDialog([&](dk_test::RecordingDialog* self) { s = new QXADM_Slider(self, c.min, c.max, c.step, false); });
    EXPECT_LE(s->minimum(), s->maximum());
    s->SetValue(c.max * 2);
    EXPECT_EQ(s->value(), s->maximum());
    Drop(dialog_);
  }
}

TEST_F(SlidersTest, ScrollBarAndProgressBar) {
  QXADM_ScrollBar* b = nullptr;
  QXADM_ProgressBar* p = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    b = new QXADM_ScrollBar(self, 0, 50, true, true);
    p = new QXADM_ProgressBar(self, 0, 10, false);
  });
  EXPECT_TRUE(b->IsKind(kKindScrollBar));
  EXPECT_EQ(b->orientation(), Qt::Vertical);
  b->SetValue(20);
  EXPECT_EQ(b->GetPosition(), 20);
  EXPECT_EQ(d->notified.size(), 1u);  // the scroll bar's value setter is not quiet
  b->SetMaximum(30);
  EXPECT_EQ(b->GetMaximum(), 30);
  EXPECT_TRUE(p->IsKind(kKindProgressBar));
  p->SetValue(4);
  EXPECT_EQ(p->value(), 4);
  EXPECT_FALSE(p->isTextVisible());
}

TEST_F(SlidersTest, TintSliderMapsClicksAndReportsEveryRelease) {
  QXADM_TintSlider* t = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    t = new QXADM_TintSlider(self, {65535, 0, 0}, 0, 100, 1, false);
  });
  EXPECT_EQ(t->GetWidth(), 80);
  EXPECT_EQ(t->GetHeight(), 13);
  d->show();
  struct Case {
    int x;
    int value;
  };
  // The track keeps 5 pixels free at both ends of the 80 pixel width, which leaves 70 for the
  // range: x = 40 gives (40 - 5) / 70 * 100 = 50. Clicks beyond the track take the nearest end.
  for (const Case& c : {Case{5, 0}, Case{75, 100}, Case{40, 50}, Case{0, 0}, Case{200, 100}}) {
    QTest::mousePress(t, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 5));
    EXPECT_EQ(t->value(), c.value) << c.x;
    QTest::mouseRelease(t, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 5));
  }
  // Each release reports a change, even when the value stayed.
  int changes = 0;
  for (QXADM_Item* i : d->notified) changes += i == t ? 1 : 0;
  // A lower bound, because a press that moves the value may report as well as the release.
  EXPECT_GE(changes, 5);
  t->SetValue(25);
  EXPECT_DOUBLE_EQ(t->GetValue(), 25);
  t->SetTint({0, 0, 65535});
  EXPECT_EQ(t->GetTint(), (QXADM_RGBColor{0, 0, 65535}));
  const QImage shot = t->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  // A slider whose ends coincide keeps its one value.
  auto* flat = new QXADM_TintSlider(d, {0, 0, 0}, 5, 5, 1, false);
  // The dialog is already visible, and Qt does not show a child added later by itself.
  flat->show();
  // With equal ends the range is zero, so neither the click nor the painting below may divide by
  // it.
  QTest::mousePress(flat, Qt::LeftButton, Qt::NoModifier, QPoint(40, 5));
  EXPECT_EQ(flat->value(), 5);
  EXPECT_FALSE(flat->grab().isNull());
}

}  // namespace
