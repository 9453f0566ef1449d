// Labels: one-line static text, multi-line boxed text and pictures.
#pragma once

#include <QIcon>
#include <QLabel>

#include <string>

#include "qxadm/qxadm_dimension.h"
#include "qxadm/qxadm_images.h"
#include "qxadm/qxadm_item.h"

namespace qQXADM {

class QXADM_Label : public QXADM_QMetaObjectProxy<QXADM_Item, QLabel> {
 public:
  QXADM_Label(QXADM_ItemParent* parent, const char* text, bool translate);
  void FitWidth(int width, bool wrap);
  // 0 left, 1 centred, 2 right; other values leave no horizontal alignment.
  void SetJustify(int justify);
  void CenterVertically();
  void CentreVertically() { CenterVertically(); }
  void CenterAndWrap();
  void SetMargin(int margin) { setMargin(margin); }
  void SetBuddy(QXADM_Item* item);
  void SetTextRGBColour(const QXADM_RGBColor& colour);
  void SetBackgroundRGBColour(const QXADM_RGBColor& colour);
  // A kit colour id: a palette role becomes the foreground role, any other colour its brush.
  void SetTextColourId(int colourId);
  // A number with a unit shown as the label's text (through the label's dimension controller).
  void SetUnits(ADMUnits units) { number_.SetUnits(units); }
  void SetFloatValue(double points) { number_.SetDimension({points, 1}); }
  double GetFloatValue() const { return number_.InPoints(); }

 protected:
  QXADM_Label(QXADM_ItemParent* parent, int kind);
  void mousePressEvent(QMouseEvent* e) override;

 private:
  DimensionController number_;
};

}  // namespace qQXADM

// The Qt class name is the unqualified "QXADM_HyperlinkLabel": declared outside the namespace
// and brought into it below.
// A label whose text, or the part marked url<...>, is a link that opens a web address or tells
// the dialog ("OnHyperlinkClicked").
class QXADM_HyperlinkLabel : public qQXADM::QXADM_Label {
  Q_OBJECT

 public:
  QXADM_HyperlinkLabel(qQXADM::QXADM_ItemParent* parent, const char* text, const char* url, bool translate,
                       int colourId, bool solidUnderline);
  void SetText(const char* text, bool translate, bool resizeToHint) override;
  const std::string& GetUrl() const { return url_; }
  static void OpenUrl(const char* text);

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private slots:
  void OnLinkActivated(const QString& link);

 private:
  std::string text_;
  std::string url_;
  int colourId_ = 254;
  bool solidUnderline_ = false;
};

namespace qQXADM {
using ::QXADM_HyperlinkLabel;

class QXADM_MultiLineLabel : public QXADM_QMetaObjectProxy<QXADM_Item, QLabel> {
 public:
  QXADM_MultiLineLabel(QXADM_ItemParent* parent, const char* text);
};

class QXADM_PictureLabel : public QXADM_QMetaObjectProxy<QXADM_Item, QWidget> {
 public:
  QXADM_PictureLabel(QXADM_ItemParent* parent, int pictureId);
  void SetPicture(int id);
  int GetPicture() const { return pictureId_; }
  // The icon object's picture at its size; the label then follows the theme through the object.
  void SetIcon(const QXADM_Icon* icon);
  // A kit cursor id (CursorShapeForId).
  void SetCursor(int cursorId);
  // Lowers the picture below its siblings and lets the mouse through, as a backdrop.
  void SendToBack();
  virtual void DrawPicture();

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  // Builds a tracker for the event and asks Track inside the host's application context.
  bool TrackInContext(int action, int modifiers, const QPoint& p);
  QIcon icon_;
  int32_t pictureId_ = 0;
};

}  // namespace qQXADM
