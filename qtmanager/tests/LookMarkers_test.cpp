/*
 * Checks how a widget finds out which look it belongs to. MakeDVAStyleAware marks a window, and
 * IsDVAStyleAware walks up from a widget to the nearest mark or boundary and keeps a settled
 * answer as a property on the widget it was asked about. The optional second argument tells
 * whether the walk reached a decision. Further tests cover the similar query for non-modal
 * windows, the drawing of debug outlines, and widgets embedded in a host window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>

#include "QXADMQtManager/QWinWidget.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QtManager;

namespace {

class LookMarkers : public ::testing::Test {
 protected:
  void SetUp() override { QtManager::IncreaseDialogCount(); }
  void TearDown() override { QtManager::DecreaseDialogCount(); }
};

TEST_F(LookMarkers, ChildOutsideAWindowIsUndecidedUntilPlaced) {
  QWidget loose;  // a plain top-level widget: a window, but not a boundary of the walk
  auto* child = new QWidget(&loose);
  bool decided = true;
  EXPECT_FALSE(QtManager::IsDVAStyleAware(child, &decided));
  EXPECT_FALSE(decided);
  // An undecided answer is not stored. If it were, the mark set on the parent in the next step
  // could be missed by the second query.
  EXPECT_FALSE(child->property("_qxadm_dvagui_style").isValid());
  QtManager::MakeDVAStyleAware(&loose, true);
  EXPECT_TRUE(QtManager::IsDVAStyleAware(child, &decided));
  EXPECT_TRUE(decided);
  EXPECT_TRUE(child->property("_qxadm_dvagui_style").toBool());
}

TEST_F(LookMarkers, DialogsOwnMarkerWinsOverItsParents) {
  QWidget panel;
  QtManager::MakeDVAStyleAware(&panel, true);
  QDialog dialog(&panel);
  // The dialog's own false must end the walk before it reaches the panel, which is marked true.
  QtManager::MakeDVAStyleAware(&dialog, false);
  auto* field = new QWidget(&dialog);
  EXPECT_FALSE(QtManager::IsDVAStyleAware(field));
  // An unmarked dialog is a boundary: its widgets use the native look.
  QDialog unmarked(&panel);
  auto* other = new QWidget(&unmarked);
  bool decided = false;
  EXPECT_FALSE(QtManager::IsDVAStyleAware(other, &decided));
  EXPECT_TRUE(decided);
}

TEST_F(LookMarkers, NullWidgets) {
  bool decided = true;
  EXPECT_FALSE(QtManager::IsDVAStyleAware(nullptr, &decided));
  EXPECT_TRUE(decided);  // left unchanged
  // Unlike the look query above, this one does write to its second argument for a null widget.
  EXPECT_FALSE(QtManager::IsOnNonModalDialog(nullptr, &decided));
  EXPECT_FALSE(decided);
  QtManager::MakeDVAStyleAware(nullptr, true);  // does nothing
}

TEST_F(LookMarkers, PopupsCountAsNonModal) {
  // The menu is never shown; being inside a QMenu is enough for the answer.
  QMenu menu;
  auto* item = new QWidget(&menu);
  EXPECT_TRUE(QtManager::IsOnNonModalDialog(item));
  EXPECT_TRUE(item->property("_qxadm_onnonmodaldlg").toBool());
  QDialog dialog;
  auto* field = new QWidget(&dialog);
  EXPECT_FALSE(QtManager::IsOnNonModalDialog(field));
}

TEST_F(LookMarkers, RemarkingFalseRemovesAHostLookStyle) {
  QWidget window;
  auto* child = new QWidget(&window);
  QtManager::MakeDVAStyleAware(&window, true);
  // This query stores true on the child. The last check of the test therefore also shows that
  // marking the window anew replaces answers already stored below it.
  EXPECT_TRUE(QtManager::IsDVAStyleAware(child));
  // QWidget::setStyle sets WA_SetStyle, so the attribute tells whether the window still has a
  // style of its own.
  window.setStyle(QtManager::CreateDVAStyleInstance(&window));
  EXPECT_TRUE(window.testAttribute(Qt::WA_SetStyle));
  QtManager::MakeDVAStyleAware(&window, false);
  EXPECT_FALSE(window.testAttribute(Qt::WA_SetStyle));
  EXPECT_FALSE(QtManager::IsDVAStyleAware(child));
}

TEST_F(LookMarkers, DebugOptionsInstallOneHelperAndRemoveIt) {
  QWidget window;
  window.resize(40, 40);
  auto* child = new QWidget(&window);
  child->setGeometry(5, 5, 10, 10);
  window.show();
  QtManager::EnableDebugOption(QXADMQtManager::DebugDrawBorders);
  // Enabled twice but disabled once: a second helper would still draw the outline in the plain
  // picture, and the two pictures would then be equal.
  QtManager::EnableDebugOption(QXADMQtManager::DebugDrawBorders);
  const QImage outlined = window.grab().toImage();
  QtManager::DisableDebugOption(QXADMQtManager::DebugDrawBorders);
  const QImage plain = window.grab().toImage();
  EXPECT_NE(outlined, plain);  // the child's outline shows only while enabled
  QtManager::EnableDebugOption(QXADMQtManager::DebugNoAntialiasing);
  QtManager::DisableDebugOption(QXADMQtManager::DebugNoAntialiasing);
  QtManager::EnableDebugOption(static_cast<QXADMQtManager::EDebugOption>(7));  // ignored
}

}  // namespace

namespace {

TEST_F(LookMarkers, HostPanelWidgetIsAWindowBoundary) {
  qtm_test::HostDouble host;
  // A lambda without captures is needed for the function pointer, and it can reach a static. The
  // assignment that follows resets the value when the test runs again in the same process, since
  // the initialiser runs just once.
  static uintptr_t embeddedInto = 0;
  embeddedInto = 0;
  host.iface.EmbedWindow = [](void*, uintptr_t hostWindow, uintptr_t) { embeddedInto = hostWindow; };
  // Declared before the widgets, so they are destroyed while the host is still in place.
  qtm_test::HostScope scope(host);
  QWidget panel;
  QtManager::MakeDVAStyleAware(&panel, true);
  QWinWidget* holder = new QWinWidget(0x77, nullptr);
  holder->setParent(&panel, Qt::Widget);  // even inside a marked widget it decides on its own
  auto* field = new QWidget(holder);
  bool decided = false;
  // The walk stops at the unmarked holder and is decided there; the mark on the panel above it has
  // no effect.
  EXPECT_FALSE(QtManager::IsDVAStyleAware(field, &decided));
  EXPECT_TRUE(decided);

  QWinWidget top(0x42);
  QtManager::MakeDVAStyleAware(&top, true);
  auto* inner = new QWidget(&top);
  EXPECT_TRUE(QtManager::IsDVAStyleAware(inner));
  top.show();
  EXPECT_EQ(embeddedInto, 0x42u);
}

}  // namespace
