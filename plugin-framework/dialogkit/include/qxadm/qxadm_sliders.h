// Slider, scroll bar and progress bar.
#pragma once

#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>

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
