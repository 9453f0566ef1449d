/*
 * Paints with the host-look style off screen and checks pixels and rectangles. Style options are
 * filled in by hand, and Paint starts from an image in the background colour, so a pixel that
 * differs from the background was drawn by the style. The fixture sets the scheme from a fixed
 * brightness, and expected colours are read from Scheme() instead of being written out. Many
 * coordinates rest on QRect counting its right and bottom edges as inside: a width of 201 ends at
 * column 200.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QHeaderView>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QScrollBar>
#include <QStyleOption>

#include <utility>

#include "HostColorScheme.h"
#include "QDVAStyle.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QDVAStyle;
using QXADMQtManager::QtManager;
using QXADMQtManager::Scheme;

namespace {

class HostLookPainting : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the scheme and the shared style are set up with the library in use.
    QtManager::IncreaseDialogCount();
    QtManager::SetupUIColorScheme(0.5);
    style_ = QDVAStyle::SharedStyleInstance();
  }
  void TearDown() override { QtManager::DecreaseDialogCount(); }
  // Paints into a fresh image filled with the background.
  template <typename Painting>
  QImage Paint(QSize size, Painting&& paint) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Scheme().Background);
    QPainter painter(&image);
    paint(painter);
    // The painter must let go of the image before it is returned; its destructor would run only
    // after the return value has been formed.
    painter.end();
    return image;
  }
  // Borrowed from the library; the fixture does not delete it.
  QStyle* style_ = nullptr;
};

TEST_F(HostLookPainting, ProgressBarFillsItsShare) {
  // Columns to probe: one that must be filled and one that must still show the background.
  struct Case {
    Qt::LayoutDirection direction;
    int firstFilled;
    int firstEmpty;
  };
  // Half of the 200 pixels between the first and last column is 100. From left to right the fill
  // starts at 0 and column 100 is empty; mirrored, column 101 is filled and column 0 is empty.
  for (const Case& c : {Case{Qt::LeftToRight, 0, 100}, Case{Qt::RightToLeft, 101, 0}}) {
    QStyleOptionProgressBar option;
    option.rect = QRect(0, 0, 201, 10);
    option.state = QStyle::State_Enabled;
    option.minimum = 0;
    option.maximum = 100;
    option.progress = 50;
    option.direction = c.direction;
    const QImage image =
        Paint(QSize(201, 10), [&](QPainter& p) { style_->drawControl(QStyle::CE_ProgressBarContents, &option, &p); });
    EXPECT_NE(image.pixelColor(c.firstFilled, 5), Scheme().Background) << c.direction;
    EXPECT_EQ(image.pixelColor(c.firstEmpty, 5), Scheme().Background) << c.direction;
  }
}

// Remembers where the host look asks for its button texts.
class TextRecorder : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  // Draws nothing, so the icon's pixels stand alone in the image. QDVAStyle has to draw text
  // through its proxy for the call to arrive here.
  void drawItemText(QPainter*, const QRect& rect, int, const QPalette&, bool, const QString&,
                    QPalette::ColorRole) const override {
    textRect = rect;
  }
  // Mutable because the overridden function is const.
  mutable QRect textRect;
};

TEST_F(HostLookPainting, ButtonTextSitsBesideItsIconInEitherDirection) {
  QPixmap red(16, 16);
  red.fill(Qt::red);
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    // QProxyStyle takes ownership of the style it is given, so the new QDVAStyle is deleted with
    // the recorder.
    TextRecorder recorder(new QDVAStyle(false));
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 200, 30);
    option.state = QStyle::State_Enabled;
    option.text = QStringLiteral("Apply");
    option.icon = QIcon(red);
    option.iconSize = QSize(16, 16);
    option.direction = direction;
    const QImage image =
        Paint(QSize(200, 30), [&](QPainter& p) { recorder.drawControl(QStyle::CE_PushButtonLabel, &option, &p); });
    int iconLeft = -1;
    // Looks along the middle row for the first red column. The value stays at -1 if no icon was
    // painted, and the assertion after the loop then ends the test.
    for (int x = 0; x < 200 && iconLeft < 0; ++x) {
      if (image.pixelColor(x, 15) == QColor(Qt::red)) iconLeft = x;
    }
    ASSERT_GE(iconLeft, 0) << direction;
    if (direction == Qt::LeftToRight) {
      // The icon is 16 wide and four columns stay free. With the icon at 80 it covers 80 to 95 and
      // the text starts at 100; in the mirrored case the text ends at column 75 and 76 to 79 are
      // free.
      EXPECT_EQ(recorder.textRect, QRect(QPoint(iconLeft + 16 + 4, 0), QPoint(199, 29)));
    } else {
      // Mirrored: the text ends five pixels before the icon.
      EXPECT_EQ(recorder.textRect, QRect(QPoint(0, 0), QPoint(iconLeft - 5, 29)));
    }
  }
}

TEST_F(HostLookPainting, MenuItemTextIsPaintedWhole) {
  QStyleOptionMenuItem item;
  item.rect = QRect(0, 0, 160, 22);
  item.state = QStyle::State_Enabled;
  item.menuItemType = QStyleOptionMenuItem::Normal;
  item.maxIconWidth = 16;
  item.text = QStringLiteral("Copy");
  const QImage plain = Paint(QSize(160, 22), [&](QPainter& p) { style_->drawControl(QStyle::CE_MenuItem, &item, &p); });
  // A tab divides the label from the shortcut in a menu text. The pictures must differ because the
  // part after the tab is painted too.
  item.text = QStringLiteral("Copy\tCtrl+C");
  const QImage withShortcut =
      Paint(QSize(160, 22), [&](QPainter& p) { style_->drawControl(QStyle::CE_MenuItem, &item, &p); });
  EXPECT_NE(plain, withShortcut);
}

TEST_F(HostLookPainting, FlatButtonsHaveNoBevel) {
  QStyleOptionButton option;
  option.rect = QRect(0, 0, 40, 20);
  option.state = QStyle::State_Enabled;
  option.features = QStyleOptionButton::Flat;
  const QImage flat =
      Paint(QSize(40, 20), [&](QPainter& p) { style_->drawControl(QStyle::CE_PushButtonBevel, &option, &p); });
  // The pixel in the middle, away from the border, tells whether the button's face was filled.
  EXPECT_EQ(flat.pixelColor(20, 10), Scheme().Background);
  option.features = QStyleOptionButton::None;
  const QImage raised =
      Paint(QSize(40, 20), [&](QPainter& p) { style_->drawControl(QStyle::CE_PushButtonBevel, &option, &p); });
  EXPECT_NE(raised.pixelColor(20, 10), Scheme().Background);
}

TEST_F(HostLookPainting, FocusedButtonsShowTheFocusRing) {
  QStyleOptionButton option;
  option.rect = QRect(0, 0, 40, 20);
  option.state = QStyle::State_Enabled | QStyle::State_HasFocus;
  const QImage image =
      Paint(QSize(40, 20), [&](QPainter& p) { style_->drawControl(QStyle::CE_PushButtonBevel, &option, &p); });
  // The middle of the top edge lies on the ring. The tolerance leaves room for the ring colour
  // being blended with what is under it.
  const QColor ring = image.pixelColor(20, 0);
  EXPECT_NEAR(ring.red(), Scheme().Focus.red(), 40);
  EXPECT_NEAR(ring.blue(), Scheme().Focus.blue(), 40);
}

TEST_F(HostLookPainting, CheckMarkUsesTheTextColour) {
  QStyleOptionButton option;
  option.rect = QRect(0, 0, 14, 14);
  option.state = QStyle::State_Enabled | QStyle::State_On;
  const QImage image =
      Paint(QSize(14, 14), [&](QPainter& p) { style_->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p); });
  // The middle of the mark's stroke (7.2, 10.2 is its lowest corner).
  bool found = false;
  // Smoothed edges mix colours, so the search covers a 5 by 5 area and asks for one pixel in the
  // pure text colour.
  for (int y = 6; y <= 10 && !found; ++y) {
    for (int x = 5; x <= 9 && !found; ++x) {
      found = image.pixelColor(x, y) == Scheme().Text;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(HostLookPainting, ScrollBarSliderGetsItsMinimumLength) {
  QScrollBar bar(Qt::Horizontal);
  bar.setStyle(style_);
  bar.setRange(0, 100);
  bar.setPageStep(10);
  bar.resize(101, 13);  // 100 pixels from left to right edge
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.orientation = Qt::Horizontal;
  option.minimum = 0;
  option.maximum = 100;
  option.pageStep = 10;
  option.rect = QRect(0, 0, 101, 13);
  const QRect slider = style_->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, nullptr);
  // The two buttons take 15 pixels each and leave 70 of the 100.
  EXPECT_EQ(slider.width(), 13);  // (70 * 10) / 110 = 6, raised to the minimum
  // The position is 0, so the slider begins right after the first button.
  EXPECT_EQ(slider.left(), 15);
  // The far button starts at 101 - 15 = 86 and reaches the last column.
  EXPECT_EQ(style_->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, nullptr),
            QRect(86, 0, 15, 13));
  EXPECT_EQ(style_->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, nullptr),
            QRect(0, 0, 15, 13));
  option.maximum = 0;  // no range: no slider
  EXPECT_TRUE(style_->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, nullptr).isNull());
}

TEST_F(HostLookPainting, SpinBoxButtonsSitAtTheLeft) {
  QStyleOptionSpinBox option;
  option.rect = QRect(0, 0, 60, 21);
  option.frame = true;
  option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
  const QRect up = style_->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, nullptr);
  const QRect down = style_->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, nullptr);
  const QRect field = style_->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, nullptr);
  // The buttons stay inside a one pixel frame and are 18 wide, from column 1 to 18, so the field
  // starts at 19. Of the inner rows 1 to 19 the middle one, 10, belongs to both buttons.
  EXPECT_EQ(up, QRect(QPoint(1, 1), QPoint(18, 10)));
  EXPECT_EQ(down, QRect(QPoint(1, 10), QPoint(18, 19)));
  EXPECT_EQ(field.left(), 19);
  option.buttonSymbols = QAbstractSpinBox::NoButtons;
  EXPECT_TRUE(style_->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, nullptr).isNull());
  // With no buttons the field takes the whole box less two pixels on each side: 60 - 4 = 56 and 21
  // - 4 = 17.
  EXPECT_EQ(style_->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, nullptr),
            QRect(2, 2, 56, 17));
}

TEST_F(HostLookPainting, MenuItemAndFrameGeometry) {
  QStyleOptionMenuItem separator;
  separator.menuItemType = QStyleOptionMenuItem::Separator;
  // A separator ignores the size of its contents.
  EXPECT_EQ(style_->sizeFromContents(QStyle::CT_MenuItem, &separator, QSize(50, 10)), QSize(4, 4));
  QStyleOptionMenuItem sub;
  sub.menuItemType = QStyleOptionMenuItem::SubMenu;
  sub.maxIconWidth = 16;
  sub.fontMetrics = QFontMetrics(QApplication::font());
  // The contents' 50 pixels grow by the icon column of 16 and by fixed amounts of 36 and 12, which
  // makes 114.
  EXPECT_EQ(style_->sizeFromContents(QStyle::CT_MenuItem, &sub, QSize(50, 10)).width(), 50 + 16 + 36 + 12);
  QStyleOptionFrame frame;
  frame.rect = QRect(0, 0, 20, 20);
  // The inset depends on the frame's shape. For StyledPanel it is 2, so the 20 by 20 frame leaves
  // a 16 by 16 area starting at (2, 2).
  for (const auto& [shape, inset] :
       {std::pair{QFrame::NoFrame, 0}, std::pair{QFrame::Panel, 1}, std::pair{QFrame::StyledPanel, 2}}) {
    frame.frameShape = shape;
    EXPECT_EQ(style_->subElementRect(QStyle::SE_ShapedFrameContents, &frame),
              QRect(0, 0, 20, 20).adjusted(inset, inset, -inset, -inset));
  }
}

TEST_F(HostLookPainting, HeadersToolButtonsAndMenusPaintInTheScheme) {
  QWidget window;
  QtManager::MakeDVAStyleAware(&window, true);
  auto* tree = new QTreeWidget(&window);
  tree->setHeaderLabels({"Ink", "Book"});
  tree->setSortingEnabled(true);
  new QTreeWidgetItem(tree, QStringList{"Cyan", "Process"});
  tree->setGeometry(0, 0, 200, 100);
  auto* tool = new QToolButton(&window);
  tool->setText("Tool");
  tool->setGeometry(0, 110, 60, 24);
  window.resize(220, 140);
  window.show();
  const QImage picture = window.grab().toImage();
  // This point is right of the tree, which ends at column 199, and of the tool button, which ends
  // at 59, so it shows the window's own background.
  EXPECT_EQ(picture.pixelColor(210, 130), Scheme().Background);
  // The header is a widget inside the tree and was given no style by the test; it must get the
  // shared instance through the marked window.
  EXPECT_EQ(tree->header()->style(), style_);
  QMenu menu;
  // The menu has no parent whose mark could be found, so the property that holds the answer is set
  // directly, before polishing reads it.
  menu.setProperty("_qxadm_dvagui_style", true);
  menu.addAction("First");
  menu.addSeparator();
  menu.addAction("Second")->setCheckable(true);
  menu.ensurePolished();
  EXPECT_FALSE(menu.grab().toImage().isNull());
}

TEST_F(HostLookPainting, SizeGripSitsOnePixelInsideTheCorner) {
  // The grip's pixmap (10 x 10 at most) has its top-left at (right - width, bottom - height).
  QStyleOption option;
  option.rect = QRect(0, 0, 20, 20);
  option.state = QStyle::State_Enabled;
  const QPixmap grip = Scheme().SizeGripIcon.pixmap(QSize(10, 10));
  ASSERT_FALSE(grip.isNull());
  QImage alone(20, 20, QImage::Format_ARGB32);
  alone.fill(Scheme().Background);
  {
    // The inner block ends this painter before the image is compared.
    QPainter p(&alone);
    // For a 20 pixel square right and bottom are 19. A grip 10 wide then covers columns 9 to 18
    // and leaves column 19 free.
    p.drawPixmap(19 - grip.width(), 19 - grip.height(), grip);
  }
  const QImage image =
      Paint(QSize(20, 20), [&](QPainter& p) { style_->drawControl(QStyle::CE_SizeGrip, &option, &p); });
  EXPECT_EQ(image, alone);
  // The last column and row stay free.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(image.pixelColor(19, i), Scheme().Background) << i;
    EXPECT_EQ(image.pixelColor(i, 19), Scheme().Background) << i;
  }
}

TEST_F(HostLookPainting, BusyBarKeepsTheSchemeIconsOnceTheTextureIsMade) {
  QStyleOptionProgressBar option;
  option.rect = QRect(0, 0, 100, 10);
  option.state = QStyle::State_Enabled;
  option.minimum = 0;
  // A minimum and maximum that are both 0 mean that the amount of work is unknown, and the bar is
  // painted as busy.
  option.maximum = 0;
  // The first painting makes the texture and may replace icons while doing so, so the keys to
  // compare are read after it.
  Paint(QSize(100, 10), [&](QPainter& p) { style_->drawControl(QStyle::CE_ProgressBarContents, &option, &p); });
  ASSERT_EQ(Scheme().BusyBrush.style(), Qt::TexturePattern);
  // The cache key of a QIcon changes when the icon is replaced or altered, so equal keys later
  // mean that the icon was left alone.
  const qint64 check = Scheme().CheckMarkIcon.cacheKey();
  const qint64 grip = Scheme().SizeGripIcon.cacheKey();
  const QImage first =
      Paint(QSize(100, 10), [&](QPainter& p) { style_->drawControl(QStyle::CE_ProgressBarContents, &option, &p); });
  // Painting again while busy uses the texture as it is: the icons are not fetched anew.
  EXPECT_EQ(Scheme().CheckMarkIcon.cacheKey(), check);
  EXPECT_EQ(Scheme().SizeGripIcon.cacheKey(), grip);
  EXPECT_NE(first.pixelColor(50, 5), Scheme().Background);
}

}  // namespace
