// The combo box and the search field of the dialogs, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdlib>

#include "ExtraQtWidgets.h"
#include "QXADMQtManager/QtManager.h"

namespace {

struct Qt {
  Qt() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QXADMQtManager::QtManager::IncreaseDialogCount();
  }
  ~Qt() { QXADMQtManager::QtManager::DecreaseDialogCount(); }
};

TEST(ExtraQtWidgets, TheSearchFieldSwapsItsIconsAndReportsChanges) {
  Qt qt;
  {
    ExtraQt::SearchField field;
    field.resize(200, 24);
    field.show();
    QApplication::processEvents();
    auto* icon = field.findChild<QLabel*>(QStringLiteral("mSearchIcon"));
    auto* clear = field.findChild<QPushButton*>(QStringLiteral("mClearButton"));
    auto* edit = field.findChild<QLineEdit*>();
    ASSERT_TRUE(icon && clear && edit);
    int changes = 0;
    QObject::connect(&field, &ExtraQt::SearchField::SearchFieldChanged, [&] { ++changes; });
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(clear->isVisible());
    // The pictures are the library's resources, drawn in grey on transparent.
    auto* dropDown = field.findChild<QToolButton*>(QStringLiteral("mDropDownButton"));
    ASSERT_NE(dropDown, nullptr);
    for (const char* name :
         {":/ExtraQt/DropDownIndicator.png", ":/ExtraQt/DoSearch.png", ":/ExtraQt/CancelSearch.png"}) {
      const QImage image(QString::fromLatin1(name));
      ASSERT_FALSE(image.isNull()) << name;
      EXPECT_TRUE(image.hasAlphaChannel()) << name;
      EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name;
    }
    {
      // The label shows the magnifier (compared by its alpha: a pixmap keeps colours premultiplied).
      const QImage shown = icon->pixmap(::Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
      const QImage own = QImage(QStringLiteral(":/ExtraQt/DoSearch.png")).convertToFormat(QImage::Format_ARGB32);
      ASSERT_EQ(shown.size(), own.size());
      for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
          EXPECT_EQ(qAlpha(shown.pixel(x, y)), qAlpha(own.pixel(x, y))) << x << "," << y;
    }
    EXPECT_FALSE(clear->icon().isNull());
    EXPECT_FALSE(dropDown->icon().isNull());
    QTest::keyClick(edit, ::Qt::Key_A);
    EXPECT_EQ(field.GetText(), QStringLiteral("a"));
    EXPECT_FALSE(icon->isVisible());
    EXPECT_TRUE(clear->isVisible());
    QTest::mouseClick(clear, ::Qt::LeftButton);
    EXPECT_TRUE(field.GetText().isEmpty());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(icon->isVisible());

    const int full = edit->width();
    field.SetMenuVisible(true);
    EXPECT_GT(edit->x(), 0);
    field.SetMenuVisible(false);
    EXPECT_EQ(edit->x(), 0);
    EXPECT_EQ(edit->width(), full);
    field.SetPlaceholderText(QString(20, QChar('p')));
    EXPECT_GE(field.GetImpl()->sizeHint().width(), 200);
  }
}

TEST(ExtraQtWidgets, TheComboBoxTakesTheWheelOnlyWithTheFocus) {
  Qt qt;
  {
    ExtraQt::ComboBox combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    combo.setCurrentIndex(1);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), ::Qt::NoButton, ::Qt::NoModifier,
                      ::Qt::NoScrollPhase, false);
    QApplication::sendEvent(&combo, &wheel);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_FALSE(wheel.isAccepted());
    int hidden = 0;
    combo.SetPopupHiddenCallback([&] { ++hidden; });
    combo.hidePopup();
    EXPECT_EQ(hidden, 1);
    combo.AdjustWidthToText(QStringLiteral("Alpha Coated"), true);
    EXPECT_EQ(combo.minimumWidth(), combo.maximumWidth());
    EXPECT_GT(combo.width(), combo.fontMetrics().horizontalAdvance(QStringLiteral("Alpha Coated")));
  }
}

}  // namespace
