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

TEST_F(ConvertTo, WithoutUserInteractionNothingIsShown) {
  qxhost::Host::instance().configure(qxhost::HostSettings{});
  PressWhenShown([](ConvertToDialog* d) { return static_cast<QPushButton*>(d->CancelButton()); });
  ConvertToDialog d({"Gold"}, {"Gold", "Silver"});
  EXPECT_TRUE(d.Cancelled());
}

}  // namespace
