// The CMYK page rendered offscreen: values as given, the gamut warning, and the picture against
// its reference (HUEMILL_WRITE_REFERENCE=1 writes the reference instead).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstdlib>

#include "CMYKColorWidget.h"
#include "QXADMQtManager/QtManager.h"

namespace {

// Drives one CMYK widget through its states, then compares its rendering with a stored PNG by the
// average channel difference on the 0 to 255 scale. The helper walks the size of a and reads b at
// the same positions, so b must be at least as large, and a must not be empty because the sum is
// divided by its area.
double MeanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

TEST(CMYKColorWidget, ShowsTheValuesAndTheGamutWarning) {
  // The final 0 keeps a platform already set in the environment.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    // The inner scope destroys the widget before the dialog count drops.
    HuemillQt::CMYKColorWidget w;
    w.resize(240, 200);
    EXPECT_EQ(w.ValueText(0), QStringLiteral("0.0%"));
    EXPECT_TRUE(w.WarningShown());  // until the first values
    w.SetValues(0, 0, 0, 0, true);
    EXPECT_FALSE(w.WarningShown());
    // Values outside 0 to 1 are expected unclamped: 1.2 reads 120.0% and -0.1 reads -10.0%.
    w.SetValues(0.25, 1.2, -0.1, 0.005, false);
    EXPECT_EQ(w.ValueText(0), QStringLiteral("25.0%"));
    EXPECT_EQ(w.ValueText(1), QStringLiteral("120.0%"));
    EXPECT_EQ(w.ValueText(2), QStringLiteral("-10.0%"));
    EXPECT_EQ(w.ValueText(3), QStringLiteral("0.5%"));
    EXPECT_TRUE(w.WarningShown());

    w.show();
    QApplication::processEvents();
    const QImage picture = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    const QString reference = QString::fromUtf8(::qx_test::Join(HUEMILL_REFERENCE_DIR, "/cmyk_widget.png"));
    // A freshly written reference is still read back and compared below, so this mode also checks
    // that the file loads.
    if (std::getenv("HUEMILL_WRITE_REFERENCE")) {
      QDir().mkpath(HUEMILL_REFERENCE_DIR);
      ASSERT_TRUE(picture.save(reference, "PNG", 9));
    }
    QImage expected(reference);
    ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), picture.size());
    // Text rendering differs a little between font versions; the layout must not.
    EXPECT_LT(MeanDifference(picture, expected), 3.0);
  }
  QXADMQtManager::QtManager::DecreaseDialogCount();
}

}  // namespace
