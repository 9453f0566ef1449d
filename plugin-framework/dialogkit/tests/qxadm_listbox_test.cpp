#include "qxadm/qxadm_listbox.h"

#include <QTest>

#include <string>

#include "kit_fixture.h"
#include "qxadm/qxadm_buttons.h"

using namespace qQXADM;

namespace {

class ListBoxTest : public dk_test::KitTest {
 protected:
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
  QXADM_ListEntry* e = l->FindEntry("Cy");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetIndex(), 0);
  EXPECT_EQ(l->FindEntry("black"), nullptr);
  EXPECT_EQ(l->FindEntry(nullptr), nullptr);
  EXPECT_EQ(l->GetEntry(7), nullptr);
  EXPECT_EQ(l->GetEntry(-1), nullptr);
  char buf[8];
  l->GetEntry(1)->GetText(buf, 4, false);
  EXPECT_STREQ(buf, "mag");
  unsigned short w[4];
  l->GetEntry(1)->GetTextW(w, 1, true);
  EXPECT_EQ(w[0], 0);
  new QXADM_ListSeparator(l);
  EXPECT_EQ(l->NumberOfEntries(), 4);
  l->DeleteEntryAt(3);
  l->DeleteEntry(nullptr);
  EXPECT_EQ(l->NumberOfEntries(), 3);
}

TEST_F(ListBoxTest, ProgrammaticSelectionSendsNothing) {
  auto* l = Make(false);
  l->GetEntry(1)->Select(true);
  EXPECT_EQ(l->GetActiveEntry(), l->GetEntry(1));
  l->SelectByText("YEL", false);
  EXPECT_EQ(l->GetActiveEntry(), l->GetEntry(2));
  l->DeselectAll();
  EXPECT_EQ(l->GetActiveEntry(), nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Dialog()->notified.empty());
  EXPECT_TRUE(Dialog()->asyncNotified.empty());
}

TEST_F(ListBoxTest, UserClickNotifiesNowAndLater) {
  auto* l = Make(false);
  Dialog()->show();
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->GetEntry(1)).center());
  ASSERT_EQ(Dialog()->notified.size(), 1u);
  EXPECT_EQ(Dialog()->notified[0], l);
  EXPECT_TRUE(Dialog()->asyncNotified.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(Dialog()->asyncNotified.size(), 1u);
  EXPECT_EQ(l->GetActiveEntry(), l->GetEntry(1));
  Dialog()->hide();
}

TEST_F(ListBoxTest, WindowGathersCommandsIntoOneChange) {
  auto* l = Make(true);
  auto* model = l->DelayedModel();
  Dialog()->show();
  QTest::mousePress(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->GetEntry(0)).center());
  EXPECT_TRUE(model->IsWindowOpen());
  const size_t afterPress = Dialog()->notified.size();
  model->select(l->IndexFromEntry(l->GetEntry(2)), QItemSelectionModel::Select);
  EXPECT_EQ(model->PendingCount(), 1);
  EXPECT_EQ(l->NumberOfSelectedEntries(), 2);  // commits
  EXPECT_FALSE(model->IsWindowOpen());
  EXPECT_EQ(Dialog()->notified.size(), afterPress + 1);
  const auto selected = l->GetSelectedEntries();
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0], l->GetEntry(0));
  EXPECT_EQ(selected[1], l->GetEntry(2));
  EXPECT_EQ(l->GetSelectedEntry(1), l->GetEntry(2));
  EXPECT_EQ(l->GetSelectedEntry(2), nullptr);
  // Removing all entries while a window is open drops what it gathered.
  model->beginPendingCommands();
  model->select(l->IndexFromEntry(l->GetEntry(1)), QItemSelectionModel::Select);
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
  emit l->itemDoubleClicked(l->GetEntry(0));
  ASSERT_EQ(d->notified.size(), 1u);
  EXPECT_EQ(d->notified[0], ok);
  ok->Enable(false);
  emit l->itemDoubleClicked(l->GetEntry(0));
  EXPECT_EQ(d->notified.size(), 1u);
}

TEST_F(ListBoxTest, SortingTurnsOnForGood) {
  auto* l = Make(false, {"b", "d"});
  new QXADM_ListEntry(-1, l, "c", false);
  new QXADM_ListEntry(l, "a", false);
  EXPECT_TRUE(l->isSortingEnabled());
  char buf[4];
  l->GetEntry(0)->GetText(buf, sizeof buf, true);
  EXPECT_STREQ(buf, "a");
  l->GetEntry(2)->GetText(buf, sizeof buf, true);
  EXPECT_STREQ(buf, "c");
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
  e->MakeCheckable();
  e->Check(true);
  EXPECT_TRUE(e->IsChecked());
  e->EnableDrop(true);
  EXPECT_TRUE(e->IsDropEnabled());
}

TEST_F(ListBoxTest, HeightsForRows) {
  auto* l = Make(false);
  l->setContentsMargins(0, 0, 0, 0);
  l->setFrameShape(QFrame::NoFrame);
  l->SetEntryHeight(20);
  EXPECT_EQ(l->GetEntryHeight(), 20);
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
  EXPECT_EQ(l->SnapHeightToRows(100, 75), 60);
  EXPECT_EQ(l->GetHeight(), 60);
}

TEST_F(ListBoxTest, AHundredThousandEntriesFillSelectAndEmpty) {
  auto* l = Make(true, {});
  constexpr int kCount = 100000;
  for (int i = 0; i < kCount; ++i) new QXADM_ListEntry(l, ("ink " + std::to_string(i)).c_str(), false);
  EXPECT_EQ(l->NumberOfEntries(), kCount);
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
