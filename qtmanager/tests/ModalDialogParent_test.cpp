/*
 * Checks what the library does around a modal dialog whose parent comes from GetModalDialogParent.
 * While such a dialog is shown, other windows are blocked: they lose presses and keys, show the
 * arrow cursor, and input into them activates or flashes the dialog. Hiding the dialog ends all of
 * this. Events are sent straight to the widgets and handled before the call returns, so the order
 * of the calls in a test is the order of events the library sees. The last tests cover the choice
 * of parent and the calls made to the host about window ownership and activation.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>

#include "Internal.h"
#include "QXADMQtManager/QWinWidget.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QtManager;
namespace detail = QXADMQtManager::detail;

namespace {

// Counts the input a host window receives.
class HostWindow : public QWidget {
 public:
  int presses = 0;
  int releases = 0;
  int keys = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
  void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class ModalParent : public ::testing::Test {
 protected:
  // Some tests replace functions in host_.iface after this has run and expect them to be called,
  // so the library has to look them up when it uses them.
  void SetUp() override {
    scope_ = std::make_unique<qtm_test::HostScope>(host_);
    QtManager::IncreaseDialogCount();
  }
  // Undoes SetUp in reverse order, so the count goes down while the host is still installed.
  void TearDown() override {
    QtManager::DecreaseDialogCount();
    scope_.reset();
  }
  static void Press(QWidget* w, QEvent::Type type) {
    QMouseEvent e(type, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  qtm_test::HostDouble host_;
  std::unique_ptr<qtm_test::HostScope> scope_;
};

TEST_F(ModalParent, DialogOverTheHostBlocksOtherWindowsWhileShown) {
  HostWindow hostPanel;
  hostPanel.resize(50, 50);
  hostPanel.show();

  QWidget* parent = QtManager::GetModalDialogParent(nullptr, true);
  ASSERT_NE(parent, nullptr);
  EXPECT_TRUE(QtManager::IsDVAStyleAware(parent));
  EXPECT_FALSE(parent->isVisible());
  EXPECT_EQ(parent->size(), QSize(2, 2));
  // Becomes null when the widget is destroyed, so the end of the test can ask about it without
  // touching a dead object.
  QPointer<QWidget> guardParent(parent);

  auto* dialog = new QDialog(parent);
  dialog->setModal(true);
  dialog->show();
  EXPECT_TRUE(detail::WindowsBlocked());
  EXPECT_TRUE(detail::IsBlockedWindow(&hostPanel));
  EXPECT_FALSE(detail::IsBlockedWindow(dialog));
  EXPECT_TRUE(host_.hostBlocked);

  Press(&hostPanel, QEvent::MouseButtonPress);
  Press(&hostPanel, QEvent::MouseButtonRelease);  // a release still reaches the host
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QCoreApplication::sendEvent(&hostPanel, &key);
  EXPECT_EQ(hostPanel.presses, 0);
  EXPECT_EQ(hostPanel.releases, 1);
  EXPECT_EQ(hostPanel.keys, 0);

  // Hiding is enough to lift the block; the dialog still exists at this point.
  dialog->hide();
  EXPECT_FALSE(detail::WindowsBlocked());
  EXPECT_FALSE(host_.hostBlocked);
  Press(&hostPanel, QEvent::MouseButtonPress);
  EXPECT_EQ(hostPanel.presses, 1);

  // The substitute parent goes away once its dialog is gone.
  delete dialog;
  // Deferred deletions wait for an event loop and the test runs none, so they are delivered by
  // hand here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guardParent.isNull());
}

TEST_F(ModalParent, BlockedInputFlashesOnlyAnActiveDialog) {
  HostWindow hostPanel;
  hostPanel.resize(50, 50);
  hostPanel.show();
  HostWindow otherPanel;
  otherPanel.show();
  auto* dialog = new QDialog(QtManager::GetModalDialogParent(nullptr, true));
  dialog->setModal(true);
  dialog->show();
  ASSERT_TRUE(detail::IsBlockedWindow(&hostPanel));

  // The dialog is not the active window: a press into a blocked window activates it.
  QApplication::setActiveWindow(&otherPanel);
  Press(&hostPanel, QEvent::MouseButtonPress);
  // LastModalRaise tells what the last blocked input did: 0 when the dialog was activated, 1 when
  // it was flashed.
  EXPECT_EQ(detail::LastModalRaise(), 0);
  // The dialog is active: the press flashes it instead.
  QApplication::setActiveWindow(dialog);
  ASSERT_TRUE(dialog->isActiveWindow());
  Press(&hostPanel, QEvent::MouseButtonPress);
  EXPECT_EQ(detail::LastModalRaise(), 1);

  // Activation passing from one blocked window to another flashes; from the dialog it does not.
  QEvent activate(QEvent::WindowActivate);
  // Makes the dialog the window that activation comes from. The step from it to hostPanel gives 0,
  // replacing the 1 left by the press; the next step, from hostPanel to otherPanel, is between two
  // blocked windows and gives 1.
  QCoreApplication::sendEvent(dialog, &activate);
  QCoreApplication::sendEvent(&hostPanel, &activate);
  EXPECT_EQ(detail::LastModalRaise(), 0);
  QCoreApplication::sendEvent(&otherPanel, &activate);
  EXPECT_EQ(detail::LastModalRaise(), 1);

  dialog->hide();
  delete dialog;
}

TEST_F(ModalParent, BlockedWindowsShowTheArrowCursor) {
  HostWindow hostPanel;
  // A cursor other than the arrow, on a window with a child, so that the override is needed to get
  // the arrow.
  hostPanel.setCursor(Qt::IBeamCursor);
  auto* field = new QWidget(&hostPanel);
  hostPanel.show();
  auto* dialog = new QDialog(QtManager::GetModalDialogParent(nullptr, true));
  dialog->setModal(true);
  dialog->show();
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);

  QEvent enter(QEvent::Enter);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&hostPanel, &enter);
  QCoreApplication::sendEvent(field, &enter);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
  // Qt keeps override cursors on a stack. Two enter events came before this single leave, so the
  // cursor must have been pushed just once or one would remain.
  QCoreApplication::sendEvent(&hostPanel, &leave);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Into the dialog: its own cursors.
  QCoreApplication::sendEvent(&hostPanel, &enter);
  // No leave event comes first: entering the dialog has to remove the override by itself.
  QCoreApplication::sendEvent(dialog, &enter);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // Closing the dialog gives every window its own cursor back.
  QCoreApplication::sendEvent(&hostPanel, &enter);
  // The pointer is still over a blocked window here, so hiding must remove the override without
  // waiting for another mouse event.
  dialog->hide();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  delete dialog;
}

TEST_F(ModalParent, SecondDialogOfTheSameLookUsesTheFirstAsParent) {
  QWidget* parent = QtManager::GetModalDialogParent(nullptr, true);
  QDialog first(parent);
  // Without this mark the dialog would have to rely on its parent's; with it the next request for
  // the same look returns the dialog itself.
  QtManager::MakeDVAStyleAware(&first, true);  // as the dialog kit marks its dialogs
  first.setModal(true);
  first.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &first);
  EXPECT_EQ(QtManager::GetModalDialogParent(nullptr, true), &first);

  // A dialog of the other look gets a hidden marked child of the first dialog.
  QWidget* native = QtManager::GetModalDialogParent(nullptr, false);
  ASSERT_NE(native, &first);
  EXPECT_EQ(native->parentWidget(), &first);
  // The child carries its own mark for the other look, so the walk ends there and does not find
  // the mark of the first dialog.
  EXPECT_FALSE(QtManager::IsDVAStyleAware(native));
  EXPECT_EQ(native->geometry(), first.rect());
  first.hide();
}

TEST_F(ModalParent, ExplicitParentOfTheSameLookIsUsed) {
  QWidget window;
  QtManager::MakeDVAStyleAware(&window, true);
  EXPECT_EQ(QtManager::GetModalDialogParent(&window, true), &window);
}

TEST_F(ModalParent, HostWindowOwnsDialogsOpenedOverTheHost) {
  static uintptr_t owner = 0;
  owner = 0;
  // The two handles are plain numbers handed back by the double. The owner that reaches
  // SetWindowOwner must be the value returned here.
  host_.iface.GetPlatformAppWindow = [](void*) -> uintptr_t { return 0x51; };
  host_.iface.SetWindowOwner = [](void*, uintptr_t, uintptr_t hostWindow) { owner = hostWindow; };
  QWidget* parent = QtManager::GetModalDialogParent(nullptr, true);
  auto* dialog = new QDialog(parent);
  dialog->show();
  // Sent by hand, so the check does not depend on the platform activating the dialog.
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(dialog, &activate);
  EXPECT_EQ(owner, 0x51u);
  dialog->hide();
  delete dialog;
}

TEST_F(ModalParent, ClickIntoAnInactiveHostPanelActivatesIt) {
  static uintptr_t activated = 0;
  activated = 0;
  host_.iface.ActivateHostWindow = [](void*, uintptr_t window) { activated = window; };
  QWinWidget panel(0x33);
  auto* button = new QWidget(&panel);
  panel.show();
  QWidget other;
  other.show();
  // Another window has to be active first, since the click is meant to arrive while the panel is
  // inactive.
  QApplication::setActiveWindow(&other);
  // The press goes to the child, yet the handle reported is that of the panel around it, so the
  // enclosing panel is looked up from the clicked widget.
  Press(button, QEvent::MouseButtonPress);
  EXPECT_EQ(activated, 0x33u);
}

}  // namespace
