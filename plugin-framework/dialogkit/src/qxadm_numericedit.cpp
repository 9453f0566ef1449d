/*
 * Implements a numeric field with units on top of Qt's abstract spin box. The controller parses,
 * limits and formats the value, and reaches the line edit through the callbacks given to it in the
 * constructor. Its value is compared in points, while the text is shown in the current units. An
 * immediate field tells the dialog about each edit; other fields do so when editing finishes, and
 * after a step if that is switched on. The key and focus handlers decide when a text is fully
 * parsed, and when a blank field may stay blank or gets its saved text back.
 */
#include "qxadm/qxadm_numericedit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>

#include <cmath>

#include "QXADMQtManager/QtManager.h"
#include "qxadm/qxadm_hostwindows.h"
#include "qxadm_internal.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"
#include "zrw_utilities.h"

namespace qQXADM {

namespace {
// Halves go upwards for negative values too: 2.5 gives 3 and -2.5 gives -2.
int RoundHalfUp(double x) { return static_cast<int>(std::floor(x + 0.5)); }
}  // namespace

QXADM_NumericEdit::QXADM_NumericEdit(QXADM_ItemParent* parent, double minimum, double maximum, double resolution,
                                     bool immediate, int precision)
    : QXADM_QMetaObjectProxy(parent, kKindTextEdit),
      immediate_(immediate),
      controller_([this] { return text(); }, [this](const QString& t) { SetControllerTextImmediately(t); },
                  [this](const QString& t) { SetControllerText(t); }, DimensionValue{0, 1}) {
  setButtonSymbols(QAbstractSpinBox::NoButtons);
  SetUnits(0);
  controller_.SetMinimum(minimum);
  controller_.SetMaximum(maximum);
  // An explicit precision wins over the resolution and also sizes the field, which needs the
  // limits set just above.
  if (precision >= 0) {
    controller_.SetPrecision(precision);
    FitToRange();
  } else if (resolution > 0 && resolution < 1) {
    // Turns a resolution into decimals: 0.01 has the logarithm -2 and gives 2, 0.25 has about -0.6
    // and gives 1. The small addend keeps a logarithm that comes out slightly below -2 from being
    // floored to -3.
    controller_.SetPrecision(-static_cast<int>(std::floor(std::log10(resolution) + 0.0001)));
  }
  SetFontKind(0);
  controller_.SetDefaultValueFunction([this](ADMUnits u) { return GetValue(u); });
  controller_.FormatImmediate();
  // Qt emits textEdited for the user's typing but not for setText, so texts written by the program
  // do not come back through this connection.
  if (immediate_) {
    connect(this, SIGNAL(editingFinished()), &controller_, SLOT(FormatImmediate()));
    connect(lineEdit(), SIGNAL(textEdited(const QString&)), this, SLOT(ParseAndCallOnNumericTextEditChanged()));
  } else {
    connect(this, SIGNAL(editingFinished()), this, SLOT(ParseAndCallOnNumericTextEditChanged()));
  }
  setFocusPolicy(Qt::StrongFocus);
}

// The open document's ruler decides first; the preference is read only if that query or its
// conversion fails.
ADMUnits QXADM_NumericEdit::DefaultUnits() {
  if (!sAIDocumentSuite) ZRW_AISuiteManager::Instance().Require(kAIDocumentSuite, -1);
  ASInt16 ruler = 0;
  ASInt32 units = 0;
  if (sAIDocumentSuite && sAIDocumentSuite->GetDocumentRulerUnits &&
      sAIDocumentSuite->GetDocumentRulerUnits(&ruler) == kNoErr && ZRW_ConvertRulerUnits(ruler, &units) == kNoErr)
    return units;
  // No document: the host's preference, read through the shared store without a section (which
  // forwards to the host). Its third function reads an integer.
  if (!sQDPreferencesSuite) ZRW_AISuiteManager::Instance().Require("QD Preferences Suite", -1);
  // Starting value for when the preference cannot be read; it selects the second entry of the
  // table below.
  ASInt32 type = 1;
  if (sQDPreferencesSuite) {
    using GetInteger = ASErr (*)(const char*, const char*, ASInt32*);
    // The suite is read as a plain array of function pointers, so this depends on the integer
    // reader staying at index 2.
    const auto* table = reinterpret_cast<void* const*>(sQDPreferencesSuite);
    if (auto get = reinterpret_cast<GetInteger>(table[2])) get(nullptr, "rulerType", &type);
  }
  static constexpr ADMUnits kByRulerType[] = {2, 3, 1, 5, 4, 10};
  // Ruler type 5 gives 10, for example; a type outside 0 to 5 gives 0.
  return type >= 0 && type <= 5 ? kByRulerType[type] : 0;
}

int QXADM_NumericEdit::GetIntValue() const { return RoundHalfUp(GetFloatValue()); }
int QXADM_NumericEdit::GetMinIntValue() const { return RoundHalfUp(GetMinFloatValue()); }
int QXADM_NumericEdit::GetMaxIntValue() const { return RoundHalfUp(GetMaxFloatValue()); }
// An increment below 0.5 is reported as 0, although stepBy uses the exact value.
int QXADM_NumericEdit::GetIntIncrement() const { return RoundHalfUp(increment_); }

int QXADM_NumericEdit::GetPrecision() const {
  const int p = controller_.EffectivePrecision();
  return p >= 1 ? p : 0;
}

// The units are remembered even while hidden, so that ShowUnits can bring them back. The
// controller may write a text when its units change, hence a blank field is emptied again
// afterwards.
void QXADM_NumericEdit::SetUnits(ADMUnits units) {
  units_ = units;
  if (!unitsShown_) return;
  const bool wasEmpty = blankAllowed_ && text().isEmpty();
  controller_.SetUnits(units);
  if (wasEmpty && !text().isEmpty()) lineEdit()->setText(QString());
}

void QXADM_NumericEdit::ShowUnits(bool show) {
  unitsShown_ = show;
  controller_.SetUnits(show ? units_ : 0);
}

// Switches the shown units without touching unitsShown_, and so has no effect while units are
// hidden.
void QXADM_NumericEdit::RefreshUnits(bool show) {
  if (unitsShown_) controller_.SetUnits(show ? units_ : 0);
}

void QXADM_NumericEdit::AllowBlank(bool allow) {
  blankAllowed_ = allow;
  // Setting the same units again lets the controller put a text into a field that had been left
  // blank.
  if (!allow) controller_.SetUnits(controller_.Units());
}

// Numbers without a unit are read in units_, even while units are hidden. The output is written
// for invalid text too, so check the result before using it.
bool QXADM_NumericEdit::ParseText(const char* utf8, double& out) {
  const DimensionValue d = ParseDimension(QString::fromUtf8(utf8 ? utf8 : ""), units_, 0);
  out = d.value;
  return d.IsValid();
}

void QXADM_NumericEdit::FormatValue(double points, char* buffer, int size) {
  const DimensionValue d = DimensionValue{points, 1}.ConvertedTo(controller_.Units());
  internal::CopyUtf8(FormatDimension(d, -1).toUtf8(), buffer, size);
}

bool QXADM_NumericEdit::IsTextValid() { return ParseDimension(text(), controller_.Units(), 0).IsValid(); }

bool QXADM_NumericEdit::IsModified() { return lineEdit()->isModified(); }

void QXADM_NumericEdit::SetModified(bool on) { lineEdit()->setModified(on); }

void QXADM_NumericEdit::SetJustify(int justify) {
  if (justify == 0)
    setAlignment(Qt::AlignLeft);
  else if (justify == 1)
    setAlignment(Qt::AlignHCenter);
  else if (justify == 2)
    setAlignment(Qt::AlignRight);
}

void QXADM_NumericEdit::SetReadOnly(bool on) {
  if (isReadOnly() == on) return;
  setReadOnly(on);
  // A read-only field can still be clicked, but the Tab key passes over it.
  setFocusPolicy(on ? Qt::ClickFocus : Qt::StrongFocus);
  // Style rules that depend on the read-only state are evaluated when the widget is polished, so
  // an already polished widget must be polished again.
  if (testAttribute(Qt::WA_WState_Polished)) {
    style()->unpolish(this);
    style()->polish(this);
  }
}

void QXADM_NumericEdit::ShowSpinButtons(bool show) {
  const ButtonSymbols wanted = show ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons;
  if (buttonSymbols() == wanted) return;
  ensurePolished();
  style()->unpolish(this);
  setButtonSymbols(wanted);
  // Setting the special text makes Qt drop its cached size hint, even though the text is empty.
  // Without this, sizeHint() would start from the size for the old buttons.
  setSpecialValueText(QString());
  style()->polish(this);
  resize(sizeHint());
}

// Counts the characters of the widest limit. For -1440 to 144 with 2 decimals, the first limit
// gives 3 plus 1 for the sign, and the second 2; the larger, 4, plus 2 decimals plus 1 makes 7.
// The last 1 is needed because the logarithm yields one less than the number of digits.
void QXADM_NumericEdit::FitToRange() {
  int d = 0;
  for (double limit : {controller_.Minimum(), controller_.Maximum()}) {
    if (std::fabs(limit) >= 10) {
      int n = static_cast<int>(std::log10(std::fabs(limit)));
      if (limit < 0) ++n;
      d = std::max(d, n);
    }
  }
  const int p = controller_.EffectivePrecision();
  if (p >= 1) d += p;
  d += 1;
  SetFieldWidth(d);
}

void QXADM_NumericEdit::SetFieldWidth(int n) {
  fieldWidth_ = std::max(1, n);
  setSpecialValueText(QString());
  resize(sizeHint());
}

void QXADM_NumericEdit::SetTextImmediate(const QString& t) {
  SetControllerTextImmediately(t);
  // A text set by the program does not count as the user's change.
  SetModified(false);
}

QSize QXADM_NumericEdit::sizeHint() const {
  QSize hint = QAbstractSpinBox::sizeHint();
  const int frame = style()->pixelMetric(QStyle::PM_SpinBoxFrameWidth, nullptr, this);
  hint = hint.expandedTo(
      QSize(lineEdit()->sizeHint().width() + 2 * frame, lineEdit()->minimumSizeHint().height() + 2 * frame));
  // Measures a sample of zeros, decimal point and unit suffix, then corrects the width by its
  // difference from the edit field. A hint of 100 with an edit field of 80 and a sample of 60
  // becomes 100 + 60 - 80 + 5 = 85.
  if (fieldWidth_ > 0) {
    QString sample(fieldWidth_, '0');
    if (controller_.EffectivePrecision() > 0) sample += '.';
    bool space = false;
    const QString suffix = UnitSuffix(controller_.Units(), &space);
    sample += suffix;
    if (space) sample += ' ';
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), hint);
    const QRect field = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, this);
    hint.rwidth() += fontMetrics().horizontalAdvance(sample) - field.width() + 5;
  }
  return hint;
}

void QXADM_NumericEdit::ApplyControllerText(const QString& t, bool immediate) {
  if (text() != t) {
    {
      const QSignalBlocker quiet(lineEdit());
      // setText clears the modified flag, so the flag is saved and put back; a mere reformatting
      // must not hide that the user has typed.
      const bool modified = lineEdit()->isModified();
      lineEdit()->setText(t);
      lineEdit()->setModified(modified);
    }
    if (immediate_) {
      // Brings the controller's value into line with the new text before the dialog is told and
      // may read it.
      if (immediate) controller_.ParseImmediate();
      NotifyDialog();
    }
  }
  if (hasFocus())
    selectAll();
  else
    lineEdit()->cursorBackward(false, lineEdit()->maxLength());
}

void QXADM_NumericEdit::ParseAndCallOnNumericTextEditChanged(bool forceFullParse) {
  if (forceFullParse || !immediate_)
    controller_.Parse();
  else
    controller_.ParseImmediate();
  NotifyDialog();
}

void QXADM_NumericEdit::stepBy(int steps) {
  // The step starts from what is typed now, not from the value parsed last.
  controller_.ParseImmediate();
  const double before = controller_.InPoints();
  SetModified(true);
  controller_.StepBy(steps * increment_);
  const double after = controller_.InPoints();
  // Immediate fields are left out because ApplyControllerText already notifies for them.
  if (!immediate_ && notifyOnStep_ && (after != before || std::isnan(after) || std::isnan(before))) NotifyDialog();
}

QAbstractSpinBox::StepEnabled QXADM_NumericEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  const double v = controller_.InPoints();
  StepEnabled e = StepNone;
  // If the value is not a number both comparisons fail, and neither direction is enabled.
  if (v > controller_.Minimum()) e |= StepDownEnabled;
  if (v < controller_.Maximum()) e |= StepUpEnabled;
  return e;
}

void QXADM_NumericEdit::keyPressEvent(QKeyEvent* e) {
  if (isReadOnly()) {
    e->accept();
    return;
  }
  const bool panel = QXADMQtManager::QtManager::IsOnNonModalDialog(this);
  const int key = e->key();
  // Escape commits only on a panel; elsewhere it takes the normal path through the base class.
  const bool commit = key == Qt::Key_Return || key == Qt::Key_Enter || (panel && key == Qt::Key_Escape);
  if (!commit) {
    QAbstractSpinBox::keyPressEvent(e);
    return;
  }
  // The base class emits editingFinished for Return. Blocked here, it cannot trigger a second
  // parse and notice beside the explicit ones below.
  const QSignalBlocker quiet(this);
  // Taken before anything can rewrite the text, to be compared later with the value the controller
  // settled on.
  const DimensionValue typed = ParseDimension(text(), controller_.Units(), 0);
  const bool modified = IsModified();
  QAbstractSpinBox::keyPressEvent(e);
  if (panel) {
    // The value is committed; typing goes back to the document.
    e->accept();
    clearFocus();
    FocusHostMainWindow();
  }
  SetModified(modified);
  controller_.Parse();
  NotifyDialog();
  if (!panel) {
    // The tolerance is half a unit of the last decimal: with 2 decimals it is 0.005, so a
    // difference of 0.004 still lets the key through, while 150 limited to 100 does not.
    const int p = GetPrecision();
    // A valid value that needed no correction lets the dialog see the key as well (its default
    // button); an invalid or clamped one only corrects the field.
    if (typed.IsValid() && std::fabs(typed.value - controller_.Dimension().value) < 0.5 * std::pow(10.0, -p))
      e->ignore();
    else
      e->accept();
  }
}

void QXADM_NumericEdit::wheelEvent(QWheelEvent* e) {
  if (isReadOnly()) {
    e->accept();
    return;
  }
  // The wheel changes the value only in a focused field under the pointer; otherwise the event is
  // ignored, so a scrolling parent can use it.
  if (hasFocus() && rect().contains(e->position().toPoint()))
    QAbstractSpinBox::wheelEvent(e);
  else
    e->ignore();
}

void QXADM_NumericEdit::focusInEvent(QFocusEvent* e) {
  // A popup closing is not a new visit to the field, so the saved text and the modified flag stay
  // as they were.
  if (e->reason() == Qt::PopupFocusReason) {
    QAbstractSpinBox::focusInEvent(e);
    return;
  }
  if (blankAllowed_) savedText_ = text();
  QAbstractSpinBox::focusInEvent(e);
  if (blankAllowed_ && text().isEmpty()) {
    SetModified(false);
    return;
  }
  // Parsing on entry can itself change the value, and only such a change marks the field as
  // modified.
  const double before = controller_.InPoints();
  controller_.Parse();
  SetModified(controller_.InPoints() != before);
}

void QXADM_NumericEdit::focusOutEvent(QFocusEvent* e) {
  if (e->reason() == Qt::PopupFocusReason) {
    QAbstractSpinBox::focusOutEvent(e);
    return;
  }
  bool clear = false;
  // An invalid text in a field that may be blank is replaced by the text saved on entry, before
  // the base class runs and editingFinished leads to a parse.
  if (blankAllowed_ && !IsTextValid()) {
    if (!savedText_.isEmpty()) {
      const QSignalBlocker quiet(lineEdit());
      lineEdit()->setText(savedText_);
    } else {
      clear = true;
    }
  }
  QAbstractSpinBox::focusOutEvent(e);
  lineEdit()->cursorBackward(false, lineEdit()->maxLength());
  // Clearing waits until after the base class handler, whose signals can make the controller write
  // a text again.
  if (clear) {
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(QString());
  }
}

}  // namespace qQXADM
