/*
 * Checks the life of a modal dialog: preparing and laying out, running and ending, and the window
 * state that goes with it. Run blocks in an event loop until EndDialog is called, so tests that
 * run a dialog first queue a timer whose callback ends it or sends the key that does. Tests of a
 * dialog at rest take one from MakeDialog, already prepared. Dialogs built by hand are stored in
 * the fixture's dialog_, and their hooks are set before Prepare or Run.
 */
#include "qxadm/qxadm_dialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "QXADMQtManager/QtManager.h"
#include "kit_fixture.h"
#include "zrw_suites.h"

using namespace qQXADM;

namespace {

using ButtonItem = QXADM_QMetaObjectProxy<QXADM_Item, QPushButton>;

// A cancel button that ends the dialog with 1 and skips the destroy procedure.
class CancelItem : public ButtonItem {
 public:
  using ButtonItem::ButtonItem;
  // The cast is unchecked, so this item must live in a QXADM_ModalDialog. Notifications of other
  // kinds are ignored.
  void Notify(int kind) override {
    if (kind == kNotifyUserAction) static_cast<QXADM_ModalDialog*>(GetDialog())->EndDialog(1, true);
  }
};

class DialogTest : public dk_test::KitTest {};

TEST_F(DialogTest, PrepareCreatesInitialisesAndLaysOutOnce) {
  auto* d = MakeDialog();
  EXPECT_TRUE(d->IsReady());
  EXPECT_EQ(d->inits, 1);
  EXPECT_EQ(d->layouts, 1);
  QXADM_Rect m;
  d->GetMargins(m);
  EXPECT_EQ(m, (QXADM_Rect{12, 12, 12, 12}));
  EXPECT_EQ(d->size(), QSize(100, 100));
  d->Relayout();  // same size: nothing to do
  EXPECT_EQ(d->layouts, 1);
}

TEST_F(DialogTest, LayoutThatResizesGetsOneMorePass) {
  // Built by hand because the layout hook must be in place before Prepare makes the first layout
  // pass.
  auto* d = new dk_test::RecordingDialog();
  dialog_ = d;
  d->layout = [](dk_test::RecordingDialog* self) {
    if (self->layouts == 1) self->SetSize(200, 150);
  };
  d->Prepare();
  // The extra pass is deferred: the count is still 1 when Prepare returns and reaches 2 after the
  // flush.
  EXPECT_EQ(d->layouts, 1);
  dk_test::Flush();
  EXPECT_EQ(d->layouts, 2);
  EXPECT_EQ(d->size(), QSize(200, 150));
}

TEST_F(DialogTest, EmptyTitleShowsOneBlankAndTitleReadsBack) {
  auto* d = MakeDialog();
  d->SetText("", false);
  EXPECT_EQ(d->windowTitle(), QString(" "));
  d->SetText("Colour \xE2\x80\x94 settings", false);
  char buf[64];
  d->GetText(buf, sizeof buf);
  EXPECT_STREQ(buf, "Colour \xE2\x80\x94 settings");
  // Nine bytes leave eight for text. "Colour " takes seven and the dash three, so just the first
  // byte of the dash would fit; the cut falls back to a whole character.
  d->GetText(buf, 9);
  EXPECT_STREQ(buf, "Colour ");  // the split dash is dropped
}

TEST_F(DialogTest, RunReturnsTheEndResultAndRunsTheDestroyProcedure) {
  auto* d = new dk_test::RecordingDialog();
  dialog_ = d;
  // Queued before Run and fired once its event loop is turning; without it Run would not return.
  QTimer::singleShot(0, [d] { d->EndDialog(7, false); });
  EXPECT_EQ(d->Run("", false), 7);
  // The false passed to EndDialog lets the destroy procedure run, and it receives the end result.
  EXPECT_EQ(d->destroyed, std::vector<int>{7});
}

TEST_F(DialogTest, EscapeWithCancelItemEndsThroughTheItem) {
  auto* d = new dk_test::RecordingDialog();
  dialog_ = d;
  d->create = [](dk_test::RecordingDialog* self) { self->SetCancelButton(new CancelItem(self, kKindTextPushButton)); };
  QTimer::singleShot(0, [d] { QTest::keyClick(d, Qt::Key_Escape); });
  // The 1 comes from CancelItem, which tells this path from a plain Escape, where Run answers 0.
  // The item also passes true to EndDialog, so destroyed stays empty.
  EXPECT_EQ(d->Run("Title", false), 1);
  EXPECT_TRUE(d->destroyed.empty());
}

TEST_F(DialogTest, EscapeWithoutCancelItemReturnsZero) {
  auto* d = new dk_test::RecordingDialog();
  dialog_ = d;
  QTimer::singleShot(0, [d] { QTest::keyClick(d, Qt::Key_Escape); });
  EXPECT_EQ(d->Run("Title", false), 0);
}

TEST_F(DialogTest, TimerFiresOnceOnFalseAndKeepsGoingOnTrue) {
  auto* d = new dk_test::RecordingDialog();
  dialog_ = d;
  d->timerRepeat = 3;  // true, true, then false
  d->StartTimer(1);
  EXPECT_TRUE(d->IsTimerRunning());
  QTimer::singleShot(0, [d] {
    // A second timer polls until the dialog's own timer has stopped and then ends the dialog. It
    // is a child of the dialog and is deleted with it.
    auto* check = new QTimer(d);
    QObject::connect(check, &QTimer::timeout, d, [d] {
      if (!d->IsTimerRunning()) d->EndDialog(0, true);
    });
    check->start(1);
  });
  d->Run("", false);
  EXPECT_EQ(d->timerCalls, 3);
  EXPECT_FALSE(d->IsTimerRunning());
}

TEST_F(DialogTest, ModalDialogBlocksInputToOtherWindows) {
  auto* d = new dk_test::RecordingDialog();
  dialog_ = d;
  auto* other = new QPushButton("other");
  other->show();
  int otherClicks = 0;
  QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
  bool blocked = false;
  QTimer::singleShot(0, [&] {
    blocked = QApplication::activeModalWidget() == d;
    // Sent while the dialog is modal, so the click must be swallowed.
    QTest::mouseClick(other, Qt::LeftButton);
    d->EndDialog(2, true);
  });
  EXPECT_EQ(d->Run("", false), 2);
  EXPECT_TRUE(blocked);
  EXPECT_EQ(otherClicks, 0);
  // The same click gets through after Run, which shows that modality held it back before and not a
  // badly aimed click.
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_EQ(otherClicks, 1);
  // The button has no parent, so nobody else deletes it.
  delete other;
}

TEST_F(DialogTest, DefaultButtonIsMarkedForTheHostLook) {
  ButtonItem* b = nullptr;
  auto* d = MakeDialog([&](dk_test::RecordingDialog* self) { b = new ButtonItem(self, kKindTextPushButton); });
  d->SetDefaultButton(b);
  EXPECT_TRUE(b->isDefault());
  // A dynamic property set beside Qt's own default flag, which a style can read from the widget.
  EXPECT_TRUE(b->property("_qxadm_isdefault").toBool());
}

TEST_F(DialogTest, OptionsToggleMouseTracking) {
  auto* d = MakeDialog();
  d->SetOptions(0x20000);
  EXPECT_EQ(d->GetOptions(), 0x60006);
  // The bits 0x40006 stay set in both cases: 0x20000 reads back as 0x60006 and 0 as 0x40006.
  d->SetOptions(0);
  EXPECT_EQ(d->GetOptions(), 0x40006);
}

TEST_F(DialogTest, FixedAndResizableDialogs) {
  auto* d = MakeDialog();
  // Equal minimum and maximum sizes are what fixes the size; the window flag is set in addition
  // and must go again once the dialog is resizable.
  EXPECT_EQ(d->minimumSize(), d->maximumSize());
  EXPECT_TRUE(d->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
  d->SetResizable(true);
  EXPECT_TRUE(d->isSizeGripEnabled());
  EXPECT_FALSE(d->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
}

TEST_F(DialogTest, CenterOnParentMeetsTheCentres) {
  auto* d = MakeDialog();
  QWidget* parent = d->parentWidget();
  ASSERT_NE(parent, nullptr);
  parent->setGeometry(100, 100, 400, 300);
  d->CenterOnParent();
  // Frame geometry includes the window decorations, so the outer frames are centred, not the
  // client areas.
  const QRect f = d->frameGeometry();
  const QRect p = parent->frameGeometry();
  EXPECT_EQ((f.left() + f.right()) / 2, (p.left() + p.right()) / 2);
  EXPECT_EQ((f.top() + f.bottom()) / 2, (p.top() + p.bottom()) / 2);
}

TEST_F(DialogTest, SlotsWithoutItemNotifyNothing) {
  auto* d = MakeDialog();
  // The slot is invoked by name, without a signal, so it has no sender from which to find an item.
  // The result is true if a slot of that name exists.
  EXPECT_TRUE(QMetaObject::invokeMethod(d, "OnButtonClicked", Qt::DirectConnection));
  EXPECT_TRUE(d->notified.empty());
}

}  // namespace

namespace {

TEST_F(DialogTest, DeletingTheLastDialogDropsTheCountAndTheApplication) {
  auto* d = MakeDialog();
  EXPECT_EQ(QXADMQtManager::QtManager::DialogCount(), 1);
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  // The application object lasts no longer than the last dialog, so code after this must not rely
  // on QCoreApplication.
  Drop(d);
  EXPECT_EQ(QXADMQtManager::QtManager::DialogCount(), 0);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace

namespace {

// The suite holds a plain function pointer, which cannot carry state, so the answer is kept in a
// global.
AIBoolean gMayInteract = true;
AIBoolean MayInteract() { return gMayInteract; }

// Without the host's user-interaction suite the kit may show dialogs; with it, the suite decides,
// and a modal dialog that may not be shown answers -1 without being prepared.
TEST_F(DialogTest, TheHostDecidesWhetherDialogsMayBeShown) {
  // The suite pointer is shared by the whole program; it is put back at the end because the local
  // suite goes out of scope.
  ASUserInteractionSuite* saved = sASUserInteractionSuite;
  sASUserInteractionSuite = nullptr;
  EXPECT_TRUE(CanInteractWithUser());
  ASUserInteractionSuite suite{};
  suite.InteractWithUser = &MayInteract;
  sASUserInteractionSuite = &suite;
  gMayInteract = true;
  EXPECT_TRUE(CanInteractWithUser());
  gMayInteract = false;
  EXPECT_FALSE(CanInteractWithUser());
  auto* d = new dk_test::RecordingDialog();
  dialog_ = d;
  // No timer is queued to end this dialog, since a refused Run returns at once.
  EXPECT_EQ(d->Run("", false), -1);
  EXPECT_EQ(d->inits, 0) << "not prepared";
  EXPECT_TRUE(d->destroyed.empty());
  sASUserInteractionSuite = saved;
}

}  // namespace
