// The Convert-to dialog run offscreen, its buttons pressed by the test as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ConvertToDialog.h"
#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_combobox.h"
#include "qxadm/qxadm_labels.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"

extern "C" const char* __lsan_default_options() { return "suppressions=lsan-qt.supp"; }

namespace {

struct Offscreen {
  Offscreen() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
} gOffscreen;

class ConvertTo : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::Host& host = qxhost::Host::instance();
    qxhost::HostSettings s;
    s.interactionLevel = 1;
    host.configure(s);
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    m.Require(kASUserInteractionSuite);
    m.AcquireAll();
    QXADMQtManager::QtManager::IncreaseDialogCount();
  }
  void TearDown() override {
    while (QXADMQtManager::QtManager::DialogCount() > 0) QXADMQtManager::QtManager::DecreaseDialogCount();
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // Presses a button of the dialog once it runs.
  template <class Pick>
  static void PressWhenShown(Pick pick) {
    QTimer::singleShot(0, [pick] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<ConvertToDialog*>(w); d && d->isVisible())
          QTest::mouseClick(pick(d), Qt::LeftButton);
    });
    // A dialog still open after that is a failure, not a test that never ends.
    QTimer::singleShot(3000, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<ConvertToDialog*>(w); d && d->isVisible()) {
          ADD_FAILURE() << "the dialog stayed open";
          d->EndDialog(1, false);
        }
    });
  }
};

TEST_F(ConvertTo, OffersTheOtherInksAndConfirmsTheSelectedOne) {
  PressWhenShown([](ConvertToDialog* d) { return static_cast<QPushButton*>(d->OkButton()); });
  ConvertToDialog d({"Process Cyan", "Orange"}, {"Process Cyan", "Process Black", "Orange", "Gold"});
  EXPECT_FALSE(d.Cancelled());
  EXPECT_EQ(d.TargetName(), "Gold");  // the last other ink is preselected
  EXPECT_EQ(d.NamesText(), "Process Cyan, Orange");
  ASSERT_EQ(d.Targets()->NumberOfEntries(), 2);
  char cut[3];
  d.GetTargetName(cut, sizeof cut);
  EXPECT_STREQ(cut, "Go");
}

TEST_F(ConvertTo, CancelAndTheOnlyInkGiveNoTarget) {
  PressWhenShown([](ConvertToDialog* d) { return static_cast<QPushButton*>(d->CancelButton()); });
  ConvertToDialog cancelled({"Gold"}, {"Gold", "Silver"});
  EXPECT_TRUE(cancelled.Cancelled());
  PressWhenShown([](ConvertToDialog* d) { return static_cast<QPushButton*>(d->OkButton()); });
  ConvertToDialog only({"Gold"}, {"Gold"});
  EXPECT_FALSE(only.Cancelled());
  EXPECT_EQ(only.TargetName(), "");
  EXPECT_EQ(only.Targets()->NumberOfEntries(), 0);
}

// The items are laid out by the kit from "Convert:" at the content's top left: the names as
// wide as the content and 60 high below it, the list below them from 5 right of "To:" to the
// names' right edge with "To:" centred on it, Cancel at the content's right below the list with
// OK to its left, and the dialog ending below the buttons.
TEST_F(ConvertTo, TheItemsArePlacedFromTheContentArea) {
  ConvertToDialog d({"Gold"}, {"Gold", "Silver"}, false);
  d.Prepare();  // the style's margins, then the items, as running the dialog does
  qQXADM::QXADM_Rect content{}, convert{}, names{}, to{}, list{}, ok{}, cancel{};
  d.GetContentRect(content);
  d.ConvertLabel()->GetBoundsRect(convert);
  d.NamesLabel()->GetBoundsRect(names);
  d.ToLabel()->GetBoundsRect(to);
  d.Targets()->GetBoundsRect(list);
  d.OkButton()->GetBoundsRect(ok);
  d.CancelButton()->GetBoundsRect(cancel);
  EXPECT_EQ(convert.left, content.left);
  EXPECT_EQ(convert.top, content.top);
  EXPECT_EQ(names.left, convert.left);
  EXPECT_EQ(names.right - names.left, content.right - content.left);
  EXPECT_EQ(names.bottom - names.top, 60);
  EXPECT_GT(names.top, convert.bottom - 1);
  EXPECT_GT(list.top, names.bottom - 1);
  EXPECT_EQ(list.left, to.right + 5);
  EXPECT_EQ(list.right, names.right);
  EXPECT_EQ(to.left, convert.left);
  EXPECT_EQ(to.top, (list.top + list.bottom - (to.bottom - to.top)) / 2);
  EXPECT_EQ(cancel.right, content.right);
  EXPECT_GT(cancel.top, list.bottom - 1);
  EXPECT_EQ(ok.top, cancel.top);
  EXPECT_LT(ok.right, cancel.left + 1);
  d.GetContentRect(content);
  EXPECT_EQ(content.bottom, cancel.bottom);
}

TEST_F(ConvertTo, WithoutUserInteractionNothingIsShown) {
  qxhost::Host::instance().configure(qxhost::HostSettings{});
  PressWhenShown([](ConvertToDialog* d) { return static_cast<QPushButton*>(d->CancelButton()); });
  ConvertToDialog d({"Gold"}, {"Gold", "Silver"});
  EXPECT_TRUE(d.Cancelled());
}

}  // namespace
