#include "qxadm/qxadm_sliders.h"

#include <QSignalBlocker>

#include <cmath>
#include <limits>

#include "QXADMQtManager/QtManager.h"

namespace qQXADM {

namespace {

// truncate() into Qt's int range; a value past it (a huge range or a tiny step) stops at the
// range's end instead of overflowing.
int ToInt(double v) {
  if (!std::isfinite(v)) return v < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

void KeepFocusOffPanels(QWidget* w) {
  if (QXADMQtManager::QtManager::IsOnNonModalDialog(w)) w->setFocusPolicy(Qt::NoFocus);
}

}  // namespace

QXADM_Slider::QXADM_Slider(QXADM_ItemParent* parent, double minimum, double maximum, double step,
                           bool notifyChanges)
    : QXADM_QMetaObjectProxy(parent, kKindSlider) {
  setOrientation(Qt::Horizontal);
  // A step of 0 or below has no positions between the ends: it counts as 1.
  if (!(step > 0) || !std::isfinite(step)) step = 1;
  scale_ = 1 / step;
  SetFontKind(0);
  setRange(ToInt(scale_ * minimum), ToInt(scale_ * maximum));
  const double positions = std::trunc((maximum - minimum) / step + 0.01) + 1;
  const int n = (positions < 40 || positions > 256 || !std::isfinite(positions)) ? 101 : static_cast<int>(positions);
  SetWidth(GetWidth() + n - 101);
  ConnectToDialogSlot("2sliderMoved(int)", "1OnSliderMoved()", false);
  if (notifyChanges) ConnectToDialogSlot("2valueChanged(int)", "1OnSliderChanged()", false);
  KeepFocusOffPanels(this);
}

void QXADM_Slider::SetValue(double v) {
  const QSignalBlocker quiet(this);
  setValue(ToInt(v * scale_));
}

int QXADM_Slider::PositionOfValue(double raw) {
  const double span = static_cast<double>(maximum()) - minimum();
  if (span <= 0) return GetLeft();
  return GetLeft() + ToInt((raw - minimum()) / span * GetWidth() + 0.5);
}

QXADM_ScrollBar::QXADM_ScrollBar(QXADM_ItemParent* parent, double minimum, double maximum, bool vertical,
                                 bool notifyChanges)
    : QXADM_QMetaObjectProxy(parent, kKindScrollBar) {
  setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  setRange(ToInt(minimum), ToInt(maximum));
  ConnectToDialogSlot("2sliderMoved(int)", "1OnSliderMoved()", false);
  if (notifyChanges) ConnectToDialogSlot("2valueChanged(int)", "1OnScrollBarChanged()", false);
  KeepFocusOffPanels(this);
}

QXADM_ProgressBar::QXADM_ProgressBar(QXADM_ItemParent* parent, int minimum, int maximum, bool textVisible)
    : QXADM_QMetaObjectProxy(parent, kKindProgressBar) {
  setMinimum(minimum);
  setMaximum(maximum);
  setTextVisible(textVisible);
}

}  // namespace qQXADM
