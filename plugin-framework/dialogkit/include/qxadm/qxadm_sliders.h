// Slider, scroll bar and progress bar.
#pragma once

#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>

#include "qxadm/qxadm_images.h"
#include "qxadm/qxadm_item.h"

namespace qQXADM {

// Real values are held in Qt's integer value as truncate(value / step).
class QXADM_Slider : public QXADM_QMetaObjectProxy<QXADM_Item, QSlider> {
 public:
  QXADM_Slider(QXADM_ItemParent* parent, double minimum, double maximum, double step, bool notifyChanges);
  double GetValue() const { return value() / scale_; }
  void SetValue(double v);
  double GetMinimum() const { return minimum() / scale_; }
  double GetMaximum() const { return maximum() / scale_; }
  // Horizontal position in the parent of a value in the slider's integer units.
  int PositionOfValue(double raw);
  void SetTickInterval(int interval) { setTickInterval(interval); }
  void ShowTicks() { setTickPosition(QSlider::TicksAbove); }

 private:
  double scale_ = 1;
};

// A self-drawn slider whose bar runs from white to an ink colour, with a thumb picture below it.
class QXADM_TintSlider : public QXADM_QMetaObjectProxy<QXADM_Item, QAbstractSlider> {
 public:
  QXADM_TintSlider(QXADM_ItemParent* parent, const QXADM_RGBColor& tint, double minimum, double maximum, double step,
                   bool notifyChanges);
  ~QXADM_TintSlider() override;
  double GetValue() const { return value() / scale_; }
  void SetValue(double v);
  double GetMinimum() const { return minimum() / scale_; }
  double GetMaximum() const { return maximum() / scale_; }
  QXADM_RGBColor GetTint() const { return tint_; }
  void SetTint(const QXADM_RGBColor& tint);
  void Draw(IADMDrawer drawer) override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  int ValueAt(int x) const;
  QXADM_RGBColor tint_;
  QXADM_Icon* thumb_ = nullptr;
  double scale_ = 1;
};

class QXADM_ScrollBar : public QXADM_QMetaObjectProxy<QXADM_Item, QScrollBar> {
 public:
  QXADM_ScrollBar(QXADM_ItemParent* parent, double minimum, double maximum, bool vertical, bool notifyChanges);
  int GetPosition() const { return sliderPosition(); }
  void SetValue(int v) { setValue(v); }
  void SetMinimum(int v) { setMinimum(v); }
  void SetMaximum(int v) { setMaximum(v); }
  int GetMaximum() const { return maximum(); }
  void SetSingleStep(int v) { setSingleStep(v); }
  void SetPageStep(int v) { setPageStep(v); }
};

class QXADM_ProgressBar : public QXADM_QMetaObjectProxy<QXADM_Item, QProgressBar> {
 public:
  QXADM_ProgressBar(QXADM_ItemParent* parent, int minimum, int maximum, bool textVisible);
  void SetValue(int v) { setValue(v); }
};

}  // namespace qQXADM
