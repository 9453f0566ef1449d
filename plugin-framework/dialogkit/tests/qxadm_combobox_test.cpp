/*
 * Exercises drop-down lists and editable combo boxes as items of a dialog: how entries are built,
 * found and sorted, when a selection notifies the dialog, and how the pop-up and the tool tips
 * behave. The controls are built inside the callback given to MakeDialog and then read back both
 * through the kit's calls and through the Qt widget underneath. User input is simulated by
 * emitting Qt signals or sending events, and the recording dialog's notified list shows what came
 * of it.
 */
#include "qxadm/qxadm_combobox.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <string>
#include <QToolTip>

#include <algorithm>

#include "QXADMQtManager/QtManager.h"
#include "kit_fixture.h"

using namespace qQXADM;

namespace {

class ComboTest : public dk_test::KitTest {
 protected:
  // Entries are created with the list as their argument and not kept here; tests reach them again
  // with GetEntry or FindEntry. Their indexes follow the order of the texts, from 0.
  QXADM_DropDownList* MakeList(std::initializer_list<const char*> texts) {
    QXADM_DropDownList* l = nullptr;
    MakeDialog([&](dk_test::RecordingDialog* self) {
      l = new QXADM_DropDownList(self);
      for (const char* t : texts) new QXADM_ComboEntry(l, t, false);
    });
    return l;
  }
};

TEST_F(ComboTest, EntriesAreBuiltFoundAndReadBack) {
  auto* l = MakeList({"Black", "Cyan", "Yellow"});
  EXPECT_TRUE(l->IsKind(kKindDropDownList));
  EXPECT_EQ(l->NumberOfEntries(), 3);
  EXPECT_EQ(l->maxVisibleItems(), 32);
  EXPECT_NE(l->FindEntry("Cyan"), nullptr);
  EXPECT_EQ(l->FindEntry("cyan"), nullptr);  // exact and case-sensitive
  EXPECT_EQ(l->FindEntry("Cy"), nullptr);
  // An index past the end answers null, so callers can probe without checking the count first.
  EXPECT_EQ(l->GetEntry(9), nullptr);
  QXADM_ComboEntry* c = l->FindEntry("Cyan");
  EXPECT_EQ(c->GetIndex(), 1);
  char buf[8];
  c->GetText(buf, sizeof buf, true);
  EXPECT_STREQ(buf, "Cyan");
  EXPECT_EQ(c->GetTextLength(false), 4);
  // Deleting an entry object also takes its row out of the list. Cyan, still held by pointer,
  // moves from index 1 to 0, so an index must not be remembered across a removal.
  delete l->GetEntry(0);
  EXPECT_EQ(c->GetIndex(), 0);
  // Two entries are left after the deletion; the separator counts as one too, which brings the
  // number back to 3.
  new QXADM_ComboEntrySeparator(l);
  EXPECT_EQ(l->NumberOfEntries(), 3);
  l->RemoveAllEntries();
  EXPECT_EQ(l->NumberOfEntries(), 0);
}

TEST_F(ComboTest, SortedInsertionComparesBytes) {
  auto* l = MakeList({"Black", "Cyan", "Yellow"});
  // Index -1 asks for the sorted place: Magenta falls between Cyan and Yellow, at 2.
  auto* m = new QXADM_ComboEntry(-1, l, "Magenta", false);
  EXPECT_EQ(m->GetIndex(), 2);
  // Lower-case letters have higher byte values than upper-case ones, so "yellow" goes behind
  // "Yellow", which now stands at 3.
  auto* y = new QXADM_ComboEntry(-1, l, "yellow", false);
  EXPECT_EQ(y->GetIndex(), 4);
}

TEST_F(ComboTest, SelectionIsQuietAndUserChoiceNotifies) {
  auto* l = MakeList({"a", "b", "c"});
  auto* d = dialog_;
  l->GetEntry(2)->Select(true);
  EXPECT_TRUE(l->GetEntry(2)->IsSelected());
  EXPECT_EQ(l->GetActiveEntry(), l->GetEntry(2));
  l->SelectByText("b", false);
  EXPECT_EQ(l->GetCurrentIndex(), 1);
  // A text without a matching entry clears the selection instead of leaving "b" chosen.
  l->SelectByText("zz", false);
  EXPECT_EQ(l->GetCurrentIndex(), -1);
  // Nothing is selected by now, so this also covers deselecting an entry that is not the active
  // one.
  l->GetEntry(0)->Deselect();
  EXPECT_TRUE(d->notified.empty());
  // Qt sends activated for a choice made by the user, unlike the selections above made by program;
  // emitting it by hand stands for a click in the pop-up.
  emit l->activated(1);
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], l);
}

TEST_F(ComboTest, EnableAndPictures) {
  auto* l = MakeList({"a", "b"});
  l->GetEntry(1)->Enable(false);
  EXPECT_FALSE(l->GetEntry(1)->IsEnabled());
  // Picture -1 gives the row an icon and reads back as -1, while 0 takes the icon away. A negative
  // id must therefore not be treated as "no picture".
  l->GetEntry(1)->SetPicture(-1);
  EXPECT_FALSE(l->itemIcon(1).isNull());
  EXPECT_EQ(l->GetEntry(1)->GetPicture(), -1);
  l->GetEntry(1)->SetPicture(0);
  EXPECT_TRUE(l->itemIcon(1).isNull());
  // sendEvent passes on the answer of the receiver's event handling, so true means that the list
  // took the theme event.
  QEvent flip(static_cast<QEvent::Type>(QXADMQtManager::ThemeFlipEventType));
  EXPECT_TRUE(QCoreApplication::sendEvent(l, &flip));
}

TEST_F(ComboTest, WheelDoesNotChangeTheChoiceAndHintPaints) {
  auto* l = MakeList({"a", "b"});
  l->SetCurrentIndex(0);
  // One wheel notch downwards, which in a plain combo box can move the choice from entry 0 to
  // entry 1.
  QWheelEvent wheel(QPointF(5, 5), l->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(l, &wheel);
  EXPECT_EQ(l->GetCurrentIndex(), 0);
  // With no current entry, the box has no entry text of its own to show while the hint is set.
  l->SetCurrentIndex(-1);
  l->SetHintText("Choose", false, true);
  EXPECT_EQ(l->HintText(), QString("Choose"));
  l->resize(120, 24);
  // Grabbing renders the widget, which runs the paint code while the hint is in place.
  l->grab();
  l->ClearHintText();
  EXPECT_TRUE(l->HintText().isEmpty());
  int size[2];
  // Asking for the preferred size must not apply it: the list keeps the 120 by 24 set above.
  l->GetPreferredSize(size);
  EXPECT_GT(size[0], 0);
  EXPECT_EQ(l->size(), QSize(120, 24));
}

TEST_F(ComboTest, TextComboBoxEditsAndChoices) {
  QXADM_TextComboBox* t = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    t = new QXADM_TextComboBox(self);
    new QXADM_ComboEntry(t, "Apple", false);
    new QXADM_ComboEntry(t, "Pear", false);
  });
  EXPECT_TRUE(t->isEditable());
  t->SetTextAndSelect("Pear", false);
  EXPECT_EQ(t->GetCurrentIndex(), 1);
  char buf[16];
  t->GetText(buf, sizeof buf, false);
  EXPECT_STREQ(buf, "Pear");
  EXPECT_TRUE(d->notified.empty());
  // A choice from the pop-up: the edit text change, then the activation, then the hook.
  t->setCurrentIndex(0);
  emit t->activated(0);
  // The text change and the activation each add one to notified; the hook is counted in
  // asyncNotified.
  EXPECT_EQ(d->notified.size(), 2u);
  EXPECT_EQ(d->asyncNotified.size(), 1u);
  std::string s;
  t->GetTextUtf8(s);
  EXPECT_EQ(s, "Apple");
}

TEST_F(ComboTest, InsertOnCommitAddsTheTypedValueAlphabetically) {
  QXADM_TextComboBox* t = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    t = new QXADM_TextComboBox(self);
    new QXADM_ComboEntry(t, "Apple", false);
    new QXADM_ComboEntry(t, "Pear", false);
  });
  t->SetInsertOnCommit(true);
  t->lineEdit()->setText("Banana");
  // QLineEdit::setText resets the modified flag, so it is set by hand to make the text look typed.
  t->lineEdit()->setModified(true);
  // Drops whatever setting the text has caused, so that the loop below sees just the commit.
  d->notified.clear();
  // Leaving the field is what commits the text. The event goes to the combo box itself, not to its
  // line edit.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(t, &out);
  EXPECT_EQ(t->findText("Banana"), 1);
  EXPECT_EQ(t->count(), 3);
  for (QXADM_Item* item : d->notified) EXPECT_EQ(item, t);
  // Entries behind the committed text are removed as well; the committed text stays.
  t->RemoveAllEntries();
  // Qt still counts the committed row, but there is no entry object behind it, hence the null
  // below.
  EXPECT_EQ(t->count(), 1);
  EXPECT_EQ(t->GetEntry(0), nullptr);
}

}  // namespace

namespace {

// The pop-up of a narrow drop-down list grows to its widest row and stays on the screen: one
// opened at the screen's right edge ends there.
TEST_F(ComboTest, ThePopupIsWidenedToItsWidestRowAndKeptOnScreen) {
  auto* l = MakeList({"C", "A much longer entry than the box can show", "M"});
  QWidget* window = l->window();
  const QRect area = window->screen()->availableGeometry();
  // The list's left edge ends up 80 pixels from the right edge of the screen, too little room for
  // the long row unless the pop-up moves left.
  window->setGeometry(area.right() - 120, area.top() + 40, 120, 80);
  l->setGeometry(40, 10, 70, 22);
  window->show();
  int widest = 0;
  for (int i = 0; i < l->count(); ++i)
    widest = std::max(widest, l->view()->sizeHintForIndex(l->model()->index(i, 0)).width());
  // Guards the test itself: if the rows fitted into the box's 70 pixels, no widening would be
  // needed.
  ASSERT_GT(widest, 70);
  // showPopup is virtual in QComboBox, so the call through the base class still runs whatever the
  // list overrides.
  static_cast<QComboBox*>(l)->showPopup();  // as Qt opens it
  QWidget* container = l->view()->parentWidget();
  ASSERT_NE(container, nullptr);
  EXPECT_GE(l->view()->width(), widest - 1);
  EXPECT_LE(container->geometry().right(), area.right());
  EXPECT_LT(container->geometry().left(), window->geometry().left() + 40) << "moved left to stay on screen";
  static_cast<QComboBox*>(l)->hidePopup();
}

// While a tool tip is showing, highlighting an entry shows that entry's tool tip instead.
TEST_F(ComboTest, TheToolTipFollowsTheHighlightedEntry) {
  auto* l = MakeList({"Cyan", "Magenta"});
  // The drop-down list's own meta-object carries the slot the highlight reaches.
  EXPECT_EQ(std::string(l->metaObject()->className()), "qQXADM::QXADM_DropDownList");
  // indexOfSlot answers -1 for a slot it does not know.
  EXPECT_GE(l->metaObject()->indexOfSlot("itemHighlighted(int)"), 0);
  l->GetEntry(0)->SetToolTip("first ink", false, false);
  l->GetEntry(1)->SetToolTip("second ink", false, false);
  l->window()->show();
  emit l->highlighted(1);
  EXPECT_FALSE(QToolTip::isVisible()) << "no tool tip was showing";
  // An unrelated tip sets the starting state; the next highlight has to replace its text.
  QToolTip::showText(QPoint(10, 10), "other", l);
  ASSERT_TRUE(QToolTip::isVisible());
  emit l->highlighted(1);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), l->itemData(1, Qt::ToolTipRole).toString());
  EXPECT_TRUE(QToolTip::text().contains("second ink"));
  emit l->highlighted(-1);  // hidden (Qt takes the tip away after a short delay)
  // Waits at most 40 times 50 ms, two seconds. qWait keeps processing events, without which Qt's
  // hide timer could not fire.
  for (int i = 0; i < 40 && QToolTip::isVisible(); ++i) QTest::qWait(50);
  EXPECT_FALSE(QToolTip::isVisible());
}

}  // namespace
