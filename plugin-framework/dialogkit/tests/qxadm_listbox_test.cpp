/*
 * Drives the list box and its entries through a real dialog, checking building, lookup, selection,
 * sorting, row heights, painting, mouse tracking and scrolling. A fixture builds a dialog holding
 * one list, and the recording dialog it hands out keeps two logs, one for notifications sent
 * during an action and one for those that arrive later from the event loop. Tests therefore run
 * the event loop before they claim that nothing was sent, since a late notification would
 * otherwise go unseen. Selections made in code must leave both logs empty, while selections made
 * with the mouse fill them. A derived fixture adds an entry that paints itself and records its
 * mouse events.
 */
#include "qxadm/qxadm_listbox.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

#include "kit_fixture.h"
#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_drawer.h"

using namespace qQXADM;

namespace {

class ListBoxTest : public dk_test::KitTest {
 protected:
  // Builds the list inside the dialog's set-up callback, because the list needs the dialog as its
  // parent. The callback must have run by the time MakeDialog returns, as the list pointer is used
  // right after it. Texts become entries in the order given, so by default index 0 is cyan, 1 is
  // magenta and 2 is yellow.
  QXADM_ListBox* Make(bool multi, std::initializer_list<const char*> texts = {"cyan", "magenta", "yellow"}) {
    QXADM_ListBox* l = nullptr;
    MakeDialog([&](dk_test::RecordingDialog* self) {
      l = new QXADM_ListBox(self, multi);
      for (const char* t : texts) new QXADM_ListEntry(l, t, false);
    });
    l->SetBoundsRect({0, 0, 200, 150});
    return l;
  }
  dk_test::RecordingDialog* Dialog() { return dialog_; }
};

TEST_F(ListBoxTest, EntriesAreBuiltFoundAndReadBack) {
  auto* l = Make(false);
  EXPECT_TRUE(l->IsKind(4));
  EXPECT_EQ(l->NumberOfEntries(), 3);
  EXPECT_FALSE(l->IsMultiSelect());
  // The lookup ignores case and accepts the beginning of a text, so "Cy" finds "cyan" at index 0.
  // A text that matches nothing, a null text and an index out of range on either side give null.
  QXADM_ListEntry* e = l->FindEntry("Cy");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetIndex(), 0);
  EXPECT_EQ(l->FindEntry("black"), nullptr);
  EXPECT_EQ(l->FindEntry(nullptr), nullptr);
  EXPECT_EQ(l->GetEntry(7), nullptr);
  EXPECT_EQ(l->GetEntry(-1), nullptr);
  char buf[8];
  // The size counts the terminator: 4 leaves room for three characters of "magenta", which gives
  // "mag".
  l->GetEntry(1)->GetText(buf, 4, false);
  EXPECT_STREQ(buf, "mag");
  unsigned short w[4];
  // With room for a single unit, only the terminator fits, so the result is an empty string.
  l->GetEntry(1)->GetTextW(w, 1, true);
  EXPECT_EQ(w[0], 0);
  // A separator counts as an entry. It lands at index 3, behind the three texts, which is the
  // index deleted next; deleting a null entry changes nothing.
  new QXADM_ListSeparator(l);
  EXPECT_EQ(l->NumberOfEntries(), 4);
  l->DeleteEntryAt(3);
  l->DeleteEntry(nullptr);
  EXPECT_EQ(l->NumberOfEntries(), 3);
}

TEST_F(ListBoxTest, CountsAndItemHeightByTheirOtherNames) {
  auto* l = Make(true);
  EXPECT_EQ(l->CountEntries(), 3);
  EXPECT_EQ(l->CountSelected(), 0);
  l->GetEntry(0)->Select(true);
  l->GetEntry(2)->Select(true);
  EXPECT_EQ(l->CountSelected(), 2);
  EXPECT_EQ(l->CountSelected(), l->NumberOfSelectedEntries());
  // SetSelected selects and deselects as Select does, and the dialog hears nothing of it.
  l->GetEntry(1)->SetSelected(true);
  EXPECT_TRUE(l->GetEntry(1)->IsSelected());
  EXPECT_EQ(l->CountSelected(), 3);
  l->GetEntry(0)->SetSelected(false);
  EXPECT_FALSE(l->GetEntry(0)->IsSelected());
  EXPECT_EQ(l->CountSelected(), 2);
  // Notifications can also be queued, so the event loop runs once before the log is expected to be
  // empty.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Dialog()->notified.empty());
  // A fixed height also switches Qt to uniform item sizes; a height of 0 gives both up again.
  l->SetItemHeight(17);
  EXPECT_EQ(l->GetEntryHeight(), 17);
  EXPECT_TRUE(l->uniformItemSizes());
  l->SetItemHeight(0);
  EXPECT_FALSE(l->uniformItemSizes());
  l->RemoveAllEntries();
  EXPECT_EQ(l->CountEntries(), 0);
}

TEST_F(ListBoxTest, ProgrammaticSelectionSendsNothing) {
  auto* l = Make(false);
  l->GetEntry(1)->Select(true);
  EXPECT_EQ(l->GetActiveEntry(), l->GetEntry(1));
  // The text differs in case and is only the start of "yellow", yet it selects that entry. In this
  // single-selection list it replaces magenta as the active one.
  l->SelectByText("YEL", false);
  EXPECT_EQ(l->GetActiveEntry(), l->GetEntry(2));
  l->DeselectAll();
  EXPECT_EQ(l->GetActiveEntry(), nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Dialog()->notified.empty());
  EXPECT_TRUE(Dialog()->asyncNotified.empty());
}

// A selection the program makes is shown: the rows it changes are painted again, although the
// dialog hears nothing of it.
TEST_F(ListBoxTest, ProgrammaticSelectionIsRepainted) {
  auto* l = Make(true);
  dialog_->show();
  // Paint events are only delivered once the window is exposed. The event loop then runs once more
  // so that the first full paint is over before counting starts.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_));
  QCoreApplication::processEvents();
  struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets each event go on to the viewport, so counting does not stop the
    // painting.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  // An item view paints its rows on its viewport, so the filter goes there and not on the list
  // itself.
  l->viewport()->installEventFilter(&counter);
  // The unary plus turns each lambda into a plain function pointer, giving the three one common
  // type to loop over. The order matters: each step changes the selection the one before it left,
  // so each has rows to repaint.
  for (auto change :
       {+[](QXADM_ListBox* b) { b->GetEntry(1)->Select(true); },
        +[](QXADM_ListBox* b) { b->SelectByText("YEL", false); }, +[](QXADM_ListBox* b) { b->DeselectAll(); }}) {
    counter.paints = 0;
    change(l);
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
  }
  l->viewport()->removeEventFilter(&counter);
  EXPECT_TRUE(Dialog()->notified.empty());
  EXPECT_TRUE(Dialog()->asyncNotified.empty());
}

TEST_F(ListBoxTest, UserClickNotifiesNowAndLater) {
  auto* l = Make(false);
  Dialog()->show();
  // The click position comes from the entry's row in viewport coordinates, so it holds for any
  // font or row height.
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->GetEntry(1)).center());
  ASSERT_EQ(Dialog()->notified.size(), 1u);
  EXPECT_EQ(Dialog()->notified[0], l);
  EXPECT_TRUE(Dialog()->asyncNotified.empty());
  // The second notification is queued during the click and arrives only when the event loop runs.
  QCoreApplication::processEvents();
  EXPECT_EQ(Dialog()->asyncNotified.size(), 1u);
  EXPECT_EQ(l->GetActiveEntry(), l->GetEntry(1));
  Dialog()->hide();
}

TEST_F(ListBoxTest, WindowGathersCommandsIntoOneChange) {
  auto* l = Make(true);
  auto* model = l->DelayedModel();
  Dialog()->show();
  // A press without a release leaves the selection model's window open, so what follows is
  // gathered instead of applied.
  QTest::mousePress(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->GetEntry(0)).center());
  EXPECT_TRUE(model->IsWindowOpen());
  // The press may have notified on its own account, so later counts are measured from here.
  const size_t afterPress = Dialog()->notified.size();
  model->select(l->IndexFromEntry(l->GetEntry(2)), QItemSelectionModel::Select);
  EXPECT_EQ(model->PendingCount(), 1);
  // Asking for the selection commits the pending command first. The answer is therefore up to
  // date, row 0 from the press plus row 2 from the command, and the dialog hears of the change
  // once.
  EXPECT_EQ(l->NumberOfSelectedEntries(), 2);  // commits
  EXPECT_FALSE(model->IsWindowOpen());
  EXPECT_EQ(Dialog()->notified.size(), afterPress + 1);
  const auto selected = l->GetSelectedEntries();
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0], l->GetEntry(0));
  EXPECT_EQ(selected[1], l->GetEntry(2));
  EXPECT_EQ(l->GetSelectedEntry(1), l->GetEntry(2));
  // Positions count within the selection, not the list: with two entries selected, 0 and 1 are
  // valid and 2 gives null.
  EXPECT_EQ(l->GetSelectedEntry(2), nullptr);
  // Removing all entries while a window is open drops what it gathered.
  model->beginPendingCommands();
  model->select(l->IndexFromEntry(l->GetEntry(1)), QItemSelectionModel::Select);
  // Taken while a command is still pending, to show that emptying the list does not commit it and
  // notify the dialog on the way.
  const size_t before = Dialog()->notified.size();
  l->RemoveAllEntries();
  EXPECT_EQ(model->PendingCount(), 0);
  EXPECT_FALSE(model->IsWindowOpen());
  EXPECT_EQ(l->NumberOfEntries(), 0);
  EXPECT_EQ(Dialog()->notified.size(), before);
  Dialog()->hide();
}

TEST_F(ListBoxTest, DoubleClickPressesTheEnabledDoubleClickItem) {
  QXADM_ListBox* l = nullptr;
  QXADM_TextPushButton* ok = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) {
    l = new QXADM_ListBox(self, true);
    new QXADM_ListEntry(l, "a", false);
    ok = new QXADM_TextPushButton(self, "OK");
  });
  l->resize(100, 100);
  l->SetDoubleClickItem(ok);
  // The signal is emitted directly, so no mouse position or timing is involved. The dialog hears
  // from the button, not from the list.
  emit l->itemDoubleClicked(l->GetEntry(0));
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], ok);
  // A disabled button is not pressed, so the count stays at 1.
  ok->Enable(false);
  emit l->itemDoubleClicked(l->GetEntry(0));
  EXPECT_EQ(d->notified.size(), 1u);
}

TEST_F(ListBoxTest, SortingTurnsOnForGood) {
  auto* l = Make(false, {"b", "d"});
  // The index -1 asks for a sorted insertion and turns sorting on for the whole list. The "a"
  // added afterwards without an index is therefore sorted too: b, d, then c, then a end up as a,
  // b, c, d, with "c" at index 2.
  new QXADM_ListEntry(-1, l, "c", false);
  new QXADM_ListEntry(l, "a", false);
  EXPECT_TRUE(l->isSortingEnabled());
  char buf[4];
  l->GetEntry(0)->GetText(buf, sizeof buf, true);
  EXPECT_STREQ(buf, "a");
  l->GetEntry(2)->GetText(buf, sizeof buf, true);
  EXPECT_STREQ(buf, "c");
  // An explicit index is still accepted while the list sorts; only the count is checked, not the
  // place.
  new QXADM_ListEntry(1, l, "z", false);
  EXPECT_EQ(l->NumberOfEntries(), 5);
}

TEST_F(ListBoxTest, EntryFlags) {
  auto* l = Make(false);
  QXADM_ListEntry* e = l->GetEntry(0);
  e->EnableDrag(false);
  EXPECT_FALSE(e->IsDragEnabled());
  e->EnableDrag(true);
  EXPECT_TRUE(e->IsDragEnabled());
  e->Enable(false);
  EXPECT_FALSE(e->IsEnabled());
  // The entry has been disabled by now, which does not keep code from making it checkable and
  // checking it.
  e->MakeCheckable();
  e->Check(true);
  EXPECT_TRUE(e->IsChecked());
  e->EnableDrop(true);
  EXPECT_TRUE(e->IsDropEnabled());
}

TEST_F(ListBoxTest, HeightsForRows) {
  auto* l = Make(false);
  // Without margins and frame, the height for a number of rows is made of the rows alone and can
  // be checked exactly.
  l->setContentsMargins(0, 0, 0, 0);
  l->setFrameShape(QFrame::NoFrame);
  l->SetEntryHeight(20);
  EXPECT_EQ(l->GetEntryHeight(), 20);
  // Three rows of 20 give 60. Bottom overlap takes one pixel off the total, giving 59. Separators
  // add one pixel per row, giving 3 * 21 - 1 = 62. No rows give 0, not -1.
  EXPECT_EQ(l->GetHeightForRows(3), 60);
  l->SetBottomOverlap(true);
  EXPECT_EQ(l->GetHeightForRows(3), 59);
  l->SetRowSeparators(true);
  EXPECT_EQ(l->GetHeightForRows(3), 62);
  EXPECT_EQ(l->GetHeightForRows(0), 0);
  l->SetEntryHeight(0);
  // With separators the delegate's row is one pixel higher; the entry height stays Qt's.
  const int withSeparators = l->GetEntryHeight();
  l->SetRowSeparators(false);
  EXPECT_EQ(l->GetEntryHeight(), withSeparators);
  EXPECT_GT(withSeparators, 0);
  l->SetRowSeparators(false);
  l->SetEntryHeight(20);
  // A height of 75 holds three whole rows of 20, so it is cut to 60. Bottom overlap is still on
  // here but takes nothing off this result.
  EXPECT_EQ(l->SnapHeightToRows(100, 75), 60);
  EXPECT_EQ(l->GetHeight(), 60);
}

TEST_F(ListBoxTest, AHundredThousandEntriesFillSelectAndEmpty) {
  auto* l = Make(true, {});
  constexpr int kCount = 100000;
  for (int i = 0; i < kCount; ++i) new QXADM_ListEntry(l, ("ink " + std::to_string(i)).c_str(), false);
  EXPECT_EQ(l->NumberOfEntries(), kCount);
  // The last row is the far end for index lookup and scrolling, and no other entry starts with
  // "ink 99999", so the search below has to reach it as well.
  l->GetEntry(kCount - 1)->Select(true);
  l->GetEntry(kCount - 1)->ScrollIntoView();
  EXPECT_EQ(l->GetActiveEntry(), l->GetEntry(kCount - 1));
  EXPECT_EQ(l->NumberOfSelectedEntries(), 1);
  ASSERT_NE(l->FindEntry("ink 99999"), nullptr);
  l->RemoveAllEntries();
  EXPECT_EQ(l->NumberOfEntries(), 0);
  EXPECT_EQ(l->GetActiveEntry(), nullptr);
}

}  // namespace

namespace {

// An entry that paints itself and records what it is told.
class OwnRow : public QXADM_ListEntry {
 public:
  // Draw notes the rectangle it was given and Track notes each action with its point, so a test
  // can compare what the entry was told with where the row really is.
  OwnRow(QXADM_ListBox* list, const char* text) : QXADM_ListEntry(list, text, false) {}
  void Draw(IADMDrawer d) override {
    bounds = d.GetBounds();
    // Colour components have 16 bits, so 0x1100, 0x8800 and 0x2200 show up as 0x11, 0x88 and 0x22
    // in the 8-bit pixel checked later.
    d.SetRGBColour({0x1100, 0x8800, 0x2200});
    d.FillRect(bounds);
    // The entry itself finishes with the drawer it was passed, after its last drawing call.
    DestroyDrawer(d);
  }
  bool Track(IADMTracker& t) override {
    seen.push_back({t.action, t.x, t.y});
    // Whether the entry keeps the event from the list is decided by this mark; the return value is
    // the same in both cases.
    if (take) t.SetHandled();
    return true;
  }
  struct Seen {
    int action, x, y;
    bool operator==(const Seen& o) const { return action == o.action && x == o.x && y == o.y; }
  };
  QXADM_Rect bounds{};
  std::vector<Seen> seen;
  bool take = false;
};

class EntryDrawingTest : public ListBoxTest {
 protected:
  OwnRow* own_ = nullptr;
  // Adds a plain entry at index 0 and the self-painting one at index 1, and sets own_, which is
  // valid only after this call. Rows are 20 pixels high.
  QXADM_ListBox* MakeOwn() {
    QXADM_ListBox* l = nullptr;
    MakeDialog([&](dk_test::RecordingDialog* self) {
      l = new QXADM_ListBox(self, false);
      new QXADM_ListEntry(l, "plain", false);
      own_ = new OwnRow(l, "own");
    });
    l->SetBoundsRect({0, 0, 200, 150});
    l->SetEntryHeight(20);
    return l;
  }
};

// A row is painted by its entry, in a rectangle of the row's size at the origin; the plain
// entry keeps Qt's look.
TEST_F(EntryDrawingTest, EntriesPaintTheirRows) {
  QXADM_ListBox* l = MakeOwn();
  l->SetRowSeparators(true);
  Dialog()->show();
  // Grabbing the viewport makes the rows paint, which is what fills in the entry's recorded
  // bounds, so it has to come before they are checked.
  const QImage shown = l->viewport()->grab().toImage();
  const QRect row = l->visualRect(l->IndexFromEntry(own_));
  EXPECT_EQ(own_->bounds, (QXADM_Rect{0, 0, row.width(), row.height() - 1})) << "the separator takes the last row";
  EXPECT_EQ(QColor(shown.pixel(row.left() + 5, row.top() + 5)), QColor(0x11, 0x88, 0x22));
  const QRect plain = l->visualRect(l->model()->index(0, 0));
  // The sample is taken at x 150, well to the right of the short text, so it hits the row's
  // background and not a letter.
  EXPECT_NE(QColor(shown.pixel(plain.left() + 150, plain.top() + 5)), QColor(0x11, 0x88, 0x22));
  Dialog()->hide();
}

// Presses, releases and double clicks reach the entry with the point inside its row; an entry
// that takes the press keeps it from selecting the row. A tool-tip request asks the entry first.
TEST_F(EntryDrawingTest, EntriesTrackTheMouseAndToolTips) {
  QXADM_ListBox* l = MakeOwn();
  Dialog()->show();
  const QRect row = l->visualRect(l->IndexFromEntry(own_));
  // The row is the second one, so with rows of 20 pixels the viewport's y is 24, while the entry
  // must be told 4.
  const QPoint at = row.topLeft() + QPoint(7, 4);
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(own_->seen, (std::vector<OwnRow::Seen>{{kTrackMouseDown, 7, 4}, {kTrackMouseUp, 7, 4}}));
  EXPECT_TRUE(own_->IsSelected());
  // Clears what the first click selected; otherwise the row would still count as selected after
  // the press that the entry takes.
  l->DeselectAll();
  own_->take = true;
  QTest::mousePress(l->viewport(), Qt::LeftButton, {}, at);
  EXPECT_FALSE(own_->IsSelected()) << "the entry took the press";
  QTest::mouseRelease(l->viewport(), Qt::LeftButton, {}, at);
  // Drops the press and release just recorded, so that only the tool-tip request is left to
  // compare.
  own_->seen.clear();
  QHelpEvent tip(QEvent::ToolTip, at, l->viewport()->mapToGlobal(at));
  EXPECT_TRUE(QApplication::sendEvent(l->viewport(), &tip));
  EXPECT_EQ(own_->seen, (std::vector<OwnRow::Seen>{{kTrackToolTip, 7, 4}}));
  Dialog()->hide();
}

TEST_F(ListBoxTest, ToolTipsBackgroundsAndLocalSizes) {
  auto* l = Make(false);
  Dialog()->show();
  QXADM_ListEntry* e = l->GetEntry(1);
  const QXADM_Rect inside{0, 0, 20, 8};
  l->ShowEntryToolTip({3, 2}, "Magenta ink", false, e, &inside);
  EXPECT_EQ(QToolTip::text(), QString("Magenta ink"));
  QXADM_ListBox::HideToolTip();
  dk_test::Flush();
  EXPECT_FALSE(QToolTip::isVisible());
  l->SetBackgroundColor(2);
  EXPECT_EQ(l->backgroundRole(), QPalette::Highlight);
  // The base role is restored first, because the next check reads the palette's Base colour.
  l->setBackgroundRole(QPalette::Base);
  // A packed colour has red in its top byte, followed by green and blue: 0x336699FF gives 0x33,
  // 0x66 and 0x99.
  l->SetBackgroundColor(static_cast<int>(0x336699FFu));
  EXPECT_EQ(l->palette().color(QPalette::Inactive, QPalette::Base), QColor(0x33, 0x66, 0x99));
  // The rectangle's position is dropped and its size kept: 130 - 10 by 90 - 10 reads back as 120
  // by 80 at the origin.
  l->SetLocalSize({10, 10, 130, 90});
  QXADM_Rect r;
  l->GetLocalRect(r);
  EXPECT_EQ(r, (QXADM_Rect{0, 0, 120, 80}));
  Dialog()->hide();
}

// With bottom overlap the scroll range stops one pixel short of Qt's, so the last row's
// bottom line lies under the frame; a list without it keeps Qt's range.
TEST_F(ListBoxTest, BottomOverlapShortensTheScrollRange) {
  // Eighteen rows are more than the 150 pixels of the list can show, so there is a scroll range to
  // measure.
  auto texts = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r"};
  auto* l = Make(false, texts);
  Dialog()->show();
  dk_test::Flush();
  const int plain = l->verticalScrollBar()->maximum();
  ASSERT_GT(plain, 0);
  l->SetBottomOverlap(true);
  new QXADM_ListEntry(l, "s", false);
  new QXADM_ListEntry(l, "t", false);
  // Overlap is switched off again before measuring, so the two ranges differ by exactly the two
  // rows added.
  l->SetBottomOverlap(false);
  dk_test::Flush();
  const int longer = l->verticalScrollBar()->maximum();
  l->SetBottomOverlap(true);
  new QXADM_ListEntry(l, "u", false);
  dk_test::Flush();
  const int overlapped = l->verticalScrollBar()->maximum();
  EXPECT_GT(longer, plain);
  // Half of that difference is one row. With rows of 16 pixels, for example, the range grows by 32
  // for two rows, then by 16 - 1 = 15 for the third.
  EXPECT_EQ(overlapped, longer + (longer - plain) / 2 - 1) << "one row more, one pixel less";
  Dialog()->hide();
}

}  // namespace
