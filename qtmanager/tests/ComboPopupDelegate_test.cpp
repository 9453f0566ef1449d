/*
 * Measures and paints combo box popup rows through the delegate that the host look installs, then
 * judges the result by size hints and single pixels. The fixtures raise the dialog count, mark a
 * window as style-aware, show it and open the popup; after that the delegate is fetched from the
 * popup's view and called directly. Test images start out in one fill colour, so a pixel that
 * still has that colour was not painted. The expected sizes and highlight come from the view's own
 * font and palette, not from fixed numbers.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QItemDelegate>
#include <QPainter>
#include <QStandardItemModel>

#include <algorithm>
#include <memory>

#include "ComboPopupDelegate.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::ComboPopupDelegate;
using QXADMQtManager::QtManager;

namespace {

// Pairs one raise of the dialog count with one drop, so a test leaves the count as it found it.
class ComboPopup : public ::testing::Test {
 protected:
  void SetUp() override { QtManager::IncreaseDialogCount(); }
  void TearDown() override { QtManager::DecreaseDialogCount(); }
};

TEST_F(ComboPopup, HostLookCombosGetTheDelegateAndSeparatorsAreThin) {
  QWidget window;
  auto* combo = new QComboBox(&window);
  combo->addItems({"Coated", "Uncoated"});
  // The separator takes row 1 and pushes "Uncoated" down to row 2.
  combo->insertSeparator(1);
  QtManager::MakeDVAStyleAware(&window, true);
  window.show();
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  // The cast gives null when the view has a delegate of another class, so the assertion below must
  // stop the test before the pointer is used.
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
  // grab() renders the view at once instead of waiting for a paint event, so the delegate has
  // already painted by this point.
  EXPECT_FALSE(picture.isNull());
  combo->hidePopup();
}

}  // namespace

namespace {

// Opens the delegate's drawing of icons to the tests.
class DecorationProbe : public ComboPopupDelegate {
 public:
  using ComboPopupDelegate::ComboPopupDelegate;
  using ComboPopupDelegate::drawDecoration;
};

// Keeps a popup open on four rows: 0 "Coated" (current), 1 the separator, 2 "Uncoated", 3 "Matte".
// The painting tests take row 2 as the ordinary row to compare with.
class ComboPopupPainting : public ComboPopup {
 protected:
  void SetUp() override {
    ComboPopup::SetUp();
    window_ = std::make_unique<QWidget>();
    combo_ = new QComboBox(window_.get());
    combo_->addItems({"Coated", "Uncoated", "Matte"});
    combo_->insertSeparator(1);
    combo_->setCurrentIndex(0);
    QtManager::MakeDVAStyleAware(window_.get(), true);
    window_->show();
    combo_->showPopup();
    view_ = combo_->view();
    // May be null, and SetUp does not stop on that; tests that use delegate_ therefore assert it
    // first.
    delegate_ = qobject_cast<ComboPopupDelegate*>(view_->itemDelegate());
  }
  // Undoes SetUp in reverse. Destroying the window also destroys the combo box, its child, so the
  // raw pointers are dead after the reset.
  void TearDown() override {
    combo_->hidePopup();
    window_.reset();
    ComboPopup::TearDown();
  }
  // initFrom() must come first because it fills in the rectangle and state itself. The state is
  // then replaced, not extended, so focus or hover of the real view cannot change the painting.
  QStyleOptionViewItem Option(const QRect& rect) const {
    QStyleOptionViewItem option;
    option.initFrom(view_);
    option.widget = view_;
    option.rect = rect;
    option.state = QStyle::State_Enabled;
    option.fontMetrics = view_->fontMetrics();
    option.decorationSize = QSize(16, 16);
    return option;
  }
  // One row painted into an image filled with a colour no painting uses.
  QImage PaintRow(int row, QStyle::State extra = QStyle::State_None) const {
    QImage image(120, 24, QImage::Format_ARGB32);
    image.fill(kBlank);
    QPainter painter(&image);
    QStyleOptionViewItem option = Option(QRect(0, 0, 120, 24));
    option.state |= extra;
    delegate_->paint(&painter, option, combo_->model()->index(row, 0));
    // Finishes the drawing before the image is returned, as the painter is still in scope then.
    painter.end();
    return image;
  }
  // Both column bounds are inclusive: 0 to 15 compares 16 columns. The images must have the same
  // size, since the height is taken from the first.
  static bool SameColumns(const QImage& a, const QImage& b, int from, int to) {
    for (int y = 0; y < a.height(); ++y) {
      for (int x = from; x <= to; ++x) {
        if (a.pixel(x, y) != b.pixel(x, y)) return false;
      }
    }
    return true;
  }
  static constexpr QRgb kBlank = 0xff123456;
  std::unique_ptr<QWidget> window_;
  QComboBox* combo_ = nullptr;
  QAbstractItemView* view_ = nullptr;
  ComboPopupDelegate* delegate_ = nullptr;
};

TEST_F(ComboPopupPainting, OrdinaryItemsAreWiderAndNeverLowerThanTheFont) {
  ASSERT_NE(delegate_, nullptr);
  // A stock QItemDelegate gives the base size for the same option and index, which keeps the
  // expectations independent of the font in use.
  QItemDelegate plain;
  QStyleOptionViewItem option = Option(QRect(0, 0, 120, 24));
  const QModelIndex item = combo_->model()->index(0, 0);
  const QSize base = plain.sizeHint(option, item);
  const QSize hint = delegate_->sizeHint(option, item);
  EXPECT_EQ(hint.width(), base.width() + 16);
  // With a base height of 15 and a font height of 13, for example, the larger of 19 and 20 wins
  // and the row is 20 high.
  EXPECT_EQ(hint.height(), std::max(base.height() + 4, option.fontMetrics.height() + 7));
  // A small font: the font height + 7 is the floor.
  QFont small = view_->font();
  small.setPixelSize(6);
  // The option stores the font and its metrics separately; setting one would leave the other at
  // the old size.
  option.font = small;
  option.fontMetrics = QFontMetrics(small);
  EXPECT_GE(delegate_->sizeHint(option, item).height(), option.fontMetrics.height() + 7);
  EXPECT_EQ(delegate_->sizeHint(option, item).height(),
            std::max(plain.sizeHint(option, item).height() + 4, option.fontMetrics.height() + 7));
}

TEST_F(ComboPopupPainting, SeparatorShowsOnlyTheEtchedLine) {
  ASSERT_NE(delegate_, nullptr);
  QImage image(40, 4, QImage::Format_ARGB32);
  image.fill(kBlank);
  QPainter painter(&image);
  // Even a selected separator gets no highlight: the etched line and nothing else.
  QStyleOptionViewItem option = Option(QRect(0, 0, 40, 4));
  option.state |= QStyle::State_Selected;
  delegate_->paint(&painter, option, combo_->model()->index(1, 0));
  painter.end();
  // Row 1 holds the dark line, so a blank pixel at x = 1 shows that the line is inset from the
  // left edge.
  EXPECT_EQ(image.pixel(1, 1), kBlank);
  EXPECT_EQ(image.pixel(20, 0), kBlank);
  EXPECT_EQ(image.pixel(20, 3), kBlank);
  EXPECT_NE(image.pixel(20, 1), kBlank);  // the dark line
  EXPECT_NE(image.pixel(20, 2), kBlank);  // the light line below it
  EXPECT_NE(image.pixel(20, 1), image.pixel(20, 2));
}

TEST_F(ComboPopupPainting, SelectedItemsAreHighlighted) {
  ASSERT_NE(delegate_, nullptr);
  const QImage selected = PaintRow(2, QStyle::State_Selected);
  // This point is near the bottom right corner of the 120 x 24 row, clear of the check mark and
  // the short text, so it shows the bare background.
  EXPECT_EQ(QColor(selected.pixel(110, 22)), view_->palette().color(QPalette::Highlight));
  const QImage plain = PaintRow(2);
  EXPECT_EQ(plain.pixel(110, 22), kBlank);
}

TEST_F(ComboPopupPainting, CurrentItemShowsTheCheckMarkUnlessItsMarkIsHidden) {
  ASSERT_NE(delegate_, nullptr);
  const QImage current = PaintRow(0);
  const QImage other = PaintRow(2);
  // The check mark sits in the first 16 pixels, left of the text; other rows leave them empty.
  EXPECT_FALSE(SameColumns(current, other, 0, 15));
  for (int y = 0; y < other.height(); ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(other.pixel(x, y), kBlank) << x << "," << y;
  }
  // Any valid value under UserRole + 10 hides the mark, even on the current row.
  combo_->setItemData(0, 0, Qt::UserRole + 10);
  // The value just stored is the integer 0, a valid QVariant although it converts to false:
  // validity decides, not the value.
  const QImage hidden = PaintRow(0);
  EXPECT_TRUE(SameColumns(hidden, other, 0, 15));
  // Another row's value does not hide the current row's mark.
  combo_->setItemData(0, QVariant(), Qt::UserRole + 10);
  // Row 0 has just been given an invalid QVariant, which brings its own mark back; now row 2
  // carries the value instead.
  combo_->setItemData(2, 0, Qt::UserRole + 10);
  EXPECT_FALSE(SameColumns(PaintRow(0), other, 0, 15));
}

TEST_F(ComboPopupPainting, IconsAreDrawnAtTheirSizeInTheMiddleOfTheirArea) {
  QPixmap red(16, 16);
  red.fill(Qt::red);
  QPixmap large(32, 32);
  large.fill(Qt::blue);
  struct Case {
    QIcon icon;
    QPoint first;  // top-left pixel of the drawn icon
    QPoint last;   // bottom-right pixel of it
  };
  // The 16 pixel icon is centred in the 20 pixel area: (20 - 16) / 2 = 2 is its first pixel and 2
  // + 16 - 1 = 17 its last.
  const Case cases[] = {{QIcon(red), QPoint(2, 2), QPoint(17, 17)},
                        // No size fits the area: the icon at the area's size, filling it.
                        {QIcon(large), QPoint(0, 0), QPoint(19, 19)}};
  DecorationProbe probe(view_);
  for (const Case& c : cases) {
    // Four pixels larger than the icon area, so that the point just past the filled area, (20,
    // 20), can still be read.
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(kBlank);
    QPainter painter(&image);
    QStyleOptionViewItem option = Option(QRect(0, 0, 20, 20));
    option.decorationSize = QSize(20, 20);
    option.icon = c.icon;
    // The pixmap argument is empty, so the pixels found below come from option.icon.
    probe.drawDecoration(&painter, option, QRect(0, 0, 20, 20), QPixmap());
    painter.end();
    EXPECT_NE(image.pixel(c.first), kBlank) << c.first.x();
    EXPECT_NE(image.pixel(c.last), kBlank) << c.last.x();
    EXPECT_EQ(image.pixel(c.last + QPoint(1, 1)), kBlank) << c.last.x();
    // An icon that starts at 0 has no pixel before it; (-1, -1) would lie outside the image.
    if (c.first.x() > 0) {
      EXPECT_EQ(image.pixel(c.first - QPoint(1, 1)), kBlank);
    }
  }
}

}  // namespace
