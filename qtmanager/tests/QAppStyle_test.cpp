/*
 * Checks the style in force for the whole application while the dialog count is raised. It covers
 * the shortening of item texts, a few metrics, hints and icon effects, and the late polishing of
 * widgets that had no window at first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>

#include "QAppStyle.h"
#include "QDVAStyle.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QAppStyle;
using QXADMQtManager::QtManager;

namespace {

class ApplicationStyle : public ::testing::Test {
 protected:
  void SetUp() override { QtManager::IncreaseDialogCount(); }
  void TearDown() override { QtManager::DecreaseDialogCount(); }
};

TEST_F(ApplicationStyle, LongSingleLinesAreElidedExceptButtonText) {
  const QFontMetrics fm(QApplication::font());
  const QString text = "A rather long label for a narrow field";
  // As wide as the first words in the same font, so the full text cannot fit on the line.
  const QRect narrow(0, 0, fm.horizontalAdvance("A rather"), fm.height());
  const QString elided = QAppStyle::ItemText(fm, narrow, Qt::AlignLeft, text, QPalette::WindowText);
  EXPECT_NE(elided, text);
  // U+2026 is the ellipsis character. The checks below list what is left whole in the same or a
  // wider rectangle: button text, text that may wrap, text that fits, and an empty string.
  EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
  EXPECT_EQ(QAppStyle::ItemText(fm, narrow, Qt::AlignLeft, text, QPalette::ButtonText), text);
  EXPECT_EQ(QAppStyle::ItemText(fm, narrow, Qt::TextWordWrap, text, QPalette::WindowText), text);
  const QRect wide(0, 0, fm.horizontalAdvance(text) + 10, fm.height());
  EXPECT_EQ(QAppStyle::ItemText(fm, wide, Qt::AlignLeft, text, QPalette::WindowText), text);
  EXPECT_EQ(QAppStyle::ItemText(fm, narrow, Qt::AlignLeft, "", QPalette::WindowText), "");
}

TEST_F(ApplicationStyle, NativeBehaviourChanges) {
  QStyle* style = QApplication::style();
  // With no shift, the label of a button stays in place while it is pressed.
  EXPECT_EQ(style->pixelMetric(QStyle::PM_ButtonShiftHorizontal), 0);
  EXPECT_EQ(style->pixelMetric(QStyle::PM_ButtonShiftVertical), 0);
  // A left click on the groove takes the slider straight to that position instead of moving it by
  // a page.
  EXPECT_EQ(style->styleHint(QStyle::SH_Slider_AbsoluteSetButtons), int(Qt::LeftButton));
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(qRgba(0, 255, 0, 200));
  const QPixmap selected = QPixmap::fromImage(image);
  EXPECT_EQ(style->generatedIconPixmap(QIcon::Selected, selected, nullptr).toImage(), selected.toImage());
  const QRgb grey = style->generatedIconPixmap(QIcon::Disabled, selected, nullptr)
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32)
                        .pixel(1, 1);
  // A quarter of the source's alpha of 200. The grey below comes from pure green: 16 * 255 = 4080,
  // divided by 32 gives 127.
  EXPECT_EQ(qAlpha(grey), 50);
  EXPECT_NEAR(qRed(grey), (16 * 255) >> 5, 2);  // premultiplied storage rounds
}

TEST_F(ApplicationStyle, WidgetsPolishedBeforeBeingPlacedAreRepolished) {
  auto* button = new QPushButton("Later");
  button->ensurePolished();  // undecided: not inside any window yet
  EXPECT_NE(button->style(), QXADMQtManager::QDVAStyle::ExistingSharedInstance());
  QWidget window;
  QtManager::MakeDVAStyleAware(&window, true);
  button->setParent(&window);
  // Setting the parent does not change the style at once. Without handling pending events here the
  // button would still have the style from its first polishing.
  QCoreApplication::processEvents();  // the queued repolish runs
  EXPECT_EQ(button->style(), QXADMQtManager::QDVAStyle::ExistingSharedInstance());
}

}  // namespace
