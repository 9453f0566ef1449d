/*
 * Wraps Qt's sliders, scroll bar and progress bar as dialog items and adds a slider that paints
 * its own tinted track. The two sliders hold whole positions, value divided by step, so a
 * fractional range fits Qt's integer range. User changes reach the dialog through named slots,
 * while SetValue blocks signals so that a change made by the program is not reported back. In the
 * tinted slider, mouse input and painting share the same inset of 5 pixels at each end and must
 * change together.
 */
#include "qxadm/qxadm_sliders.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include "qxadm/qxadm_drawer.h"
#include "qxadm_internal.h"

#include <cmath>
#include <exception>
#include <limits>

#include "QXADMQtManager/QtManager.h"

namespace qQXADM {

namespace {

// truncate() into Qt's int range; a value past it (a huge range or a tiny step) stops at the
// range's end instead of overflowing.
int ToInt(double v) {
  // NaN is not below 0, so it ends at the maximum, as positive infinity does.
  if (!std::isfinite(v)) return v < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
  // The limits are tested while the value is still a double, because casting a double outside the
  // int range is undefined in C++.
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

void KeepFocusOffPanels(QWidget* w) {
  if (QXADMQtManager::QtManager::IsOnNonModalDialog(w)) w->setFocusPolicy(Qt::NoFocus);
}

}  // namespace

QXADM_Slider::QXADM_Slider(QXADM_ItemParent* parent, double minimum, double maximum, double step, bool notifyChanges)
    : QXADM_QMetaObjectProxy(parent, kKindSlider) {
  setOrientation(Qt::Horizontal);
  // A step of 0 or below has no positions between the ends: it counts as 1.
  if (!(step > 0) || !std::isfinite(step)) step = 1;
  // Positions per unit of value: a step of 0.5 gives 2, so a range of 0 to 10 becomes positions 0
  // to 20.
  scale_ = 1 / step;
  SetFontKind(0);
  setRange(ToInt(scale_ * minimum), ToInt(scale_ * maximum));
  // The 0.01 makes up for rounding in the division, so a quotient of 99.9999 still counts as 100
  // steps.
  const double positions = std::trunc((maximum - minimum) / step + 0.01) + 1;
  // The width changes by one pixel per position only for 40 to 256 positions; other counts use
  // 101, which leaves the width alone. A range of 0 to 200 with step 1 has 201 positions and
  // widens the item by 100.
  const int n = (positions < 40 || positions > 256 || !std::isfinite(positions)) ? 101 : static_cast<int>(positions);
  SetWidth(GetWidth() + n - 101);
  // Connected after setRange, so a value that the new range pushes up or down does not call the
  // dialog during construction. The leading 2 and 1 are the codes Qt's SIGNAL and SLOT macros put
  // before a signature.
  ConnectToDialogSlot("2sliderMoved(int)", "1OnSliderMoved()", false);
  if (notifyChanges) ConnectToDialogSlot("2valueChanged(int)", "1OnSliderChanged()", false);
  KeepFocusOffPanels(this);
}

void QXADM_Slider::SetValue(double v) {
  const QSignalBlocker quiet(this);
  setValue(ToInt(v * scale_));
}

// Expects a slider position, not a value in the caller's units. With range 0 to 100, left 10 and
// width 200, position 25 gives 10 + 50 = 60. The span is computed as a double because the
// difference of two ints can overflow.
int QXADM_Slider::PositionOfValue(double raw) {
  const double span = static_cast<double>(maximum()) - minimum();
  if (span <= 0) return GetLeft();
  return GetLeft() + ToInt((raw - minimum()) / span * GetWidth() + 0.5);
}

QXADM_ScrollBar::QXADM_ScrollBar(QXADM_ItemParent* parent, double minimum, double maximum, bool vertical,
                                 bool notifyChanges)
    : QXADM_QMetaObjectProxy(parent, kKindScrollBar) {
  setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  // There is no step here: the limits are cut to whole numbers and used as they are.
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

// ------------------------------------------------------------------ tint slider

QXADM_TintSlider::QXADM_TintSlider(QXADM_ItemParent* parent, const QXADM_RGBColor& tint, double minimum, double maximum,
                                   double step, bool notifyChanges)
    : QXADM_QMetaObjectProxy(parent, kKindSlider), tint_(tint) {
  if (!(step > 0) || !std::isfinite(step)) step = 1;
  scale_ = 1 / step;
  SetFontKind(0);
  setRange(ToInt(scale_ * minimum), ToInt(scale_ * maximum));
  SetSize(80, 13);
  thumb_ = CreateResourceIcon(16089, nullptr);
  ConnectToDialogSlot("2sliderMoved(int)", "1OnSliderMoved()", false);
  if (notifyChanges) ConnectToDialogSlot("2valueChanged(int)", "1OnSliderChanged()", false);
  KeepFocusOffPanels(this);
}

QXADM_TintSlider::~QXADM_TintSlider() { DestroyIcon(thumb_); }

void QXADM_TintSlider::SetValue(double v) {
  const QSignalBlocker quiet(this);
  setValue(ToInt(v * scale_));
}

void QXADM_TintSlider::SetTint(const QXADM_RGBColor& tint) {
  tint_ = tint;
  update();
}

// A slider whose ends coincide has one value; positions past the narrow track's ends stop there.
int QXADM_TintSlider::ValueAt(int x) const {
  const int span = width() - 10;
  // Also guards the division below when the item is 10 pixels wide or less.
  if (span <= 0 || maximum() == minimum()) return minimum();
  // With a width of 80 the span is 70, so for a range of 0 to 100 x = 5 gives 0, x = 40 gives 50
  // and x = 75 gives 100. An x outside the track gives a value outside the range, which setValue
  // limits.
  const double v = minimum() + std::floor((x - 5) * static_cast<double>(maximum() - minimum()) / span + 0.5);
  return ToInt(v);
}

void QXADM_TintSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && hasTracking()) {
    // Must come before setValue: Qt emits sliderMoved only while the slider is down, and
    // OnSliderMoved hangs on that signal.
    setSliderDown(true);
    setValue(ValueAt(e->x()));
    e->accept();
  }
  QWidget::mousePressEvent(e);
}

void QXADM_TintSlider::mouseMoveEvent(QMouseEvent* e) {
  if (isSliderDown()) {
    setValue(ValueAt(e->x()));
    e->accept();
  }
  QWidget::mouseMoveEvent(e);
}

void QXADM_TintSlider::mouseReleaseEvent(QMouseEvent* e) {
  setSliderDown(false);
  // A finished drag or click is always reported; nothing may leave a Qt event handler.
  if (GetDialog()) {
    try {
      CallDialogSlot("OnSliderChanged");
    } catch (const std::exception&) {
    }
  }
  QWidget::mouseReleaseEvent(e);
}

void QXADM_TintSlider::paintEvent(QPaintEvent*) {
  IADMDrawer drawer = CreateDrawer(this, nullptr);
  {
    internal::ScopedAppContext context;
    // Draw destroys the copy it gets; the drawer made here is destroyed below, after the context
    // has ended.
    Draw(CopyDrawer(drawer));
  }
  DestroyDrawer(drawer);
}

void QXADM_TintSlider::Draw(IADMDrawer d) {
  if (!IsVisible()) return;
  QXADM_Rect bar;
  GetContentsRect(bar);
  bar.left += 5;
  bar.right -= 5;
  // Leaves at least 8 pixels under the bar for the thumb: contents from 0 to 13 give min(6, 5) =
  // 5.
  bar.bottom = std::min((bar.bottom - bar.top) / 2, bar.bottom - 8);
  if (QPainter* p = d.GetPainter()) {
    QLinearGradient g(0, 0, 1, 0);
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    g.setColorAt(0, QColor(255, 255, 255, 255));
    // The tint has 16 bits per channel and QColor takes 8, so 0xFFFF becomes 255.
    g.setColorAt(1, QColor(tint_.red >> 8, tint_.green >> 8, tint_.blue >> 8, 255));
    p->fillRect(ToQtRect(bar), g);
  }
  d.SetColourId(112);
  d.DrawRect(bar);
  const int range = maximum() - minimum();
  const int pos =
      range == 0
          ? 0
          : static_cast<int>(std::floor(static_cast<double>(value() - minimum()) * (bar.Width() - 1) / range + 0.5));
  // Backing up 5 pixels cancels the inset of the bar, so at the minimum the icon starts at the
  // left edge of the contents.
  d.DrawIcon(thumb_, {bar.left + pos - 5, bar.bottom}, -1);
  DestroyDrawer(d);
}

}  // namespace qQXADM
