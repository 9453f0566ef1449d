// The numeric edit: a number with a unit, limits, precision and steps, in a spin box field.
#pragma once

#include <QAbstractSpinBox>

#include "qxadm/qxadm_dimension.h"
#include "qxadm/qxadm_item.h"
#include "qxadm/qxadm_internal_api.h"

namespace qQXADM {

// Puts a number with a unit into a Qt spin box field. The value, limits and precision live in the
// dimension controller, to which the getters and setters mostly forward, while the item itself
// keeps the display unit, step and behaviour flags. Text made from the value comes back through
// the controller text setters, and user changes are reported to the dialog through a slot called
// by name.
class QXADM_NumericEdit : public QXADM_QMetaObjectProxy<QXADM_Item, QAbstractSpinBox>,
                          public internal::ImmediateTextTarget {
  Q_OBJECT

 public:
  QXADM_NumericEdit(QXADM_ItemParent* parent, double minimum, double maximum, double resolution, bool immediate,
                    int precision);

  // Converts to the unit asked for, whatever unit the field itself is set to in units_.
  double GetValue(ADMUnits units) const { return controller_.ValueIn(units); }
  void SetValueInUnits(double value, ADMUnits units) { controller_.SetDimension({value, units}); }
  double GetFloatValue() const { return controller_.InPoints(); }
  // Unit code 1 is fixed here, so the number is not read in units_; a value in another unit goes
  // through SetValueInUnits.
  void SetFloatValue(double value) { controller_.SetDimension({value, 1}); }
  int GetIntValue() const;
  void SetIntValue(int value) { SetFloatValue(value); }
  double GetMinFloatValue() const { return controller_.Minimum(); }
  double GetMaxFloatValue() const { return controller_.Maximum(); }
  void SetMinFloatValue(double v) { controller_.SetMinimum(v); }
  void SetMaxFloatValue(double v) { controller_.SetMaximum(v); }
  int GetMinIntValue() const;
  int GetMaxIntValue() const;
  void SetMinIntValue(int v) { controller_.SetMinimum(v); }
  void SetMaxIntValue(int v) { controller_.SetMaximum(v); }
  double GetIncrement() const { return increment_; }
  void SetIncrement(double v) { increment_ = v; }
  int GetIntIncrement() const;
  // Overwrites the same field as SetIncrement, so an earlier step of 0.5 is lost.
  void SetIntIncrement(int v) { increment_ = v; }
  int GetPrecision() const;
  void SetPrecision(int p) { controller_.SetPrecision(p); }
  ADMUnits GetUnits() const { return units_; }
  void SetUnits(ADMUnits units);
  void ShowUnits(bool show);
  void RefreshUnits(bool show);
  void AllowBlank(bool allow);
  // The unit for a caller that has none: the active document's ruler units, else the host's
  // preference "rulerType" (inches, millimetres, points, picas, centimetres, pixels), else 0.
  static ADMUnits DefaultUnits();
  bool ParseText(const char* utf8, double& out);
  void FormatValue(double points, char* buffer, int size);
  bool IsTextValid();
  bool IsModified();
  void SetModified(bool on);
  void SelectAll() { selectAll(); }
  void SetJustify(int justify);
  void SetReadOnly(bool on);
  void ShowSpinButtons(bool show);
  void NotifyOnStep(bool on) { notifyOnStep_ = on; }
  void FitToRange();
  void SetFieldWidth(int n);
  int GetFieldWidth() const { return fieldWidth_; }
  // Shares its path with SetControllerText; the two differ only in the flag they pass on.
  void SetControllerTextImmediately(const QString& text) { ApplyControllerText(text, true); }
  void SetControllerText(const QString& text) { ApplyControllerText(text, false); }
  void SetTextImmediate(const QString& text) override;
  // Refers to a member, so the reference must not outlive the item.
  DimensionController& Controller() { return controller_; }

  QSize sizeHint() const override;
  void stepBy(int steps) override;
  // QAbstractSpinBox by itself enables neither direction, so the arrows depend on this override to
  // reach stepBy.
  StepEnabled stepEnabled() const override;

 protected slots:
  void ParseAndCallOnNumericTextEditChanged(bool forceFullParse);
  // Lets signals without an argument connect; the full parse is then not forced.
  void ParseAndCallOnNumericTextEditChanged() { ParseAndCallOnNumericTextEditChanged(false); }

 protected:
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void ApplyControllerText(const QString& text, bool immediate);
  // The slot is named by a string, so the compiler does not catch a mismatch if the dialog's slot
  // is renamed.
  void NotifyDialog() { CallDialogSlot("OnNumericTextEditChanged"); }

  ADMUnits units_ = 0;
  bool unitsShown_ = true;
  bool blankAllowed_ = false;
  bool immediate_ = false;
  bool notifyOnStep_ = true;
  double increment_ = 1.0;
  int32_t fieldWidth_ = -1;
  QString savedText_;
  DimensionController controller_;
};

}  // namespace qQXADM
