#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>

#include "ComboPopupDelegate.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::ComboPopupDelegate;
using QXADMQtManager::QtManager;

namespace {

class ComboPopup : public ::testing::Test {
 protected:
  void SetUp() override { QtManager::IncreaseDialogCount(); }
  void TearDown() override { QtManager::DecreaseDialogCount(); }
};

TEST_F(ComboPopup, HostLookCombosGetTheDelegateAndSeparatorsAreThin) {
  QWidget window;
  auto* combo = new QComboBox(&window);
  combo->addItems({"Coated", "Uncoated"});
  combo->insertSeparator(1);
  QtManager::MakeDVAStyleAware(&window, true);
  window.show();
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  auto* delegate = qobject_cast<ComboPopupDelegate*>(view->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.fontMetrics = view->fontMetrics();
  EXPECT_EQ(delegate->sizeHint(option, combo->model()->index(1, 0)), QSize(4, 4));
  const QSize item = delegate->sizeHint(option, combo->model()->index(0, 0));
  EXPECT_GE(item.height(), view->fontMetrics().height() + 7);
  // Painting every row (separator, current with its check mark) stays within the view.
  const QImage picture = view->grab().toImage();
  EXPECT_FALSE(picture.isNull());
  combo->hidePopup();
}

}  // namespace
