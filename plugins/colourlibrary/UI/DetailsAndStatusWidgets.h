// The details box of a document ink (its colour patch and name, and the ink book it comes
// from) and the connection status at the foot of the colour library's dialogs (the notice on
// colour accuracy, the connection's state and its detail as a tool tip).
#pragma once

#include <QWidget>
#include <string>

#include "DocumentInks.h"
#include "HuemillInterface.h"

class QLabel;

namespace HuemillQt {

// A colour patch with a name beside it; without a colour only the patch's outline.
class ColorPatchAndNameWidget : public QWidget {
 public:
  // margin: the space around the patch and the name.
  explicit ColorPatchAndNameWidget(QWidget* parent = nullptr, int margin = 5);
  // The patch's colour (red, green, blue from 0 to 1); shown while the widget has a colour.
  void SetColor(double red, double green, double blue);
  void SetHasColor(bool on);
  // Both at once: null shows no colour.
  void SetColour(const double rgb[3]);
  void SetName(const QString& name);
  QString Name() const { return name_; }
  bool HasColour() const { return hasColour_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int margin_;
  QString name_;
  double rgb_[3] = {0, 0, 0};
  bool hasColour_ = true;
};

class DocumentInkDetailsWidget : public QWidget {
 public:
  using QWidget::QWidget;
  // Shows a document ink of the ink list: its colour, its name and the ink book it comes from.
  virtual void SetInk(InkRef ink) = 0;
  virtual void Clear() = 0;
};

class DocumentInkDetailsWidgetVelmoraLive : public DocumentInkDetailsWidget {
 public:
  DocumentInkDetailsWidgetVelmoraLive(QWidget* parent, HuemillInterface* services);
  void SetInk(InkRef ink) override;
  void Clear() override;
  ColorPatchAndNameWidget* Patch() const { return patch_; }
  QLabel* BookLabel() const { return bookLabel_; }
  QLabel* BookName() const { return bookName_; }
  QLabel* Logo() const { return logo_; }

 private:
  HuemillInterface* services_;
  ColorPatchAndNameWidget* patch_ = nullptr;
  QLabel* bookLabel_ = nullptr;
  QLabel* bookName_ = nullptr;
  QLabel* logo_ = nullptr;
  int logoHeight_ = 0;
};

class VelmoraLIVEStatusWidget : public QWidget {
 public:
  explicit VelmoraLIVEStatusWidget(HuemillInterface* services, QWidget* parent = nullptr);
  QLabel* Notice() const { return notice_; }
  QLabel* Status() const { return status_; }
  QLabel* Lamp() const { return lamp_; }

 private:
  QLabel* notice_ = nullptr;
  QLabel* lamp_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace HuemillQt
