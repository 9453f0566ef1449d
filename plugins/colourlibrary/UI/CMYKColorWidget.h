// The "CMYK COLOR" page of the Replace Color dialog: the CMYK values of the selected document
// ink, with a warning when the ink lies outside the CMYK gamut. A display only.
#pragma once

#include <QWidget>

class QLabel;

namespace HuemillQt {

// A text of the plug-in's tables ("HuemillQt" and the rest), through the package stack.
QString Translate(const char* key, const char* table = "HuemillQt");

class CMYKColorWidget : public QWidget {
 public:
  explicit CMYKColorWidget(QWidget* parent = nullptr);
  // 1 is 100 %; values are shown as given (no clamping).
  void SetValues(double cyan, double magenta, double yellow, double black, bool inGamut);
  QString ValueText(int channel) const;
  bool WarningShown() const;

 private:
  QLabel* values_[4] = {};
  QLabel* warningIcon_ = nullptr;
  QLabel* warningText_ = nullptr;
};

}  // namespace HuemillQt
