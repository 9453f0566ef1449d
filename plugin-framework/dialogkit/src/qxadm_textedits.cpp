/*
 * These one-line and multi-line edits report to their dialog through shared slots for finished,
 * intermediate and selection changes. QLineEdit already signals the end of an edit; the multi-line
 * class derives that moment itself from textChanged_, which is cleared on focus in, set while the
 * text changes and read on focus out. On a non-modal dialog both kinds bring themselves to the
 * front when focused.
 */
#include "qxadm/qxadm_textedits.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSignalBlocker>
#include <QTextCursor>

#include "qxadm/qxadm_dialog.h"
#include "qxadm/qxadm_hostwindows.h"

namespace qQXADM {

// ------------------------------------------------------------------ one-line edits

QXADM_TextEdit::QXADM_TextEdit(QXADM_ItemParent* parent, const char* text, bool translate, bool readOnly)
    : QXADM_QMetaObjectProxy(parent, readOnly ? kKindReadOnlyTextEdit : kKindTextEdit) {
  // Click focus leaves a read-only edit out of the Tab chain, while its text can still be clicked
  // into, selected and copied.
  if (readOnly) {
    setReadOnly(true);
    setFocusPolicy(Qt::ClickFocus);
  }
  SetFontKind(0);
  SetText(text, translate, true);
  resize(minimumSizeHint());
  // The leading 2 and 1 are the codes that SIGNAL() and SLOT() put before a signature. Connecting
  // after SetText keeps the initial text from reaching the dialog through these connections.
  ConnectToDialogSlot("2editingFinished()", "1OnTextEditChanged()", false);
  ConnectToDialogSlot("2selectionChanged()", "1OnTextEditSelectionChanged()", false);
  ConnectToDialogSlot("2textEdited(const QString &)", "1OnIntermediateTextEditChanged()", false);
}

// QLineEdit sets isModified() on a user edit and clears it on setText(), so the short cut to
// OnItemNotify applies to typed text. Without a dialog such a notification is dropped, not handed
// to the base.
void QXADM_TextEdit::Notify(int kind) {
  if (notifyIntermediate_ && kind == kNotifyIntermediate && isModified()) {
    if (QXADM_Dialog* d = GetDialog()) d->OnItemNotify(this);
    return;
  }
  QXADM_Item::Notify(kind);
}

void QXADM_TextEdit::GetTextString(std::string& out) {
  QString s;
  GetTextInt(s);
  out = s.toStdString();
}

void QXADM_TextEdit::SetPlaceholderText(const char* text, bool translate) {
  setPlaceholderText(MakeDisplayText(text, translate, false));
}

// Reading also clears: a second call returns false until the user edits again. Notify reads the
// same flag, so clearing it affects the intermediate notifications too.
bool QXADM_TextEdit::TakeModified() {
  const bool modified = isModified();
  setModified(false);
  return modified;
}

// QLineEdit goes first so that it can emit editingFinished before the focus leaves. Accepting the
// event keeps Return from travelling on to the parent.
void QXADM_TextEdit::keyPressEvent(QKeyEvent* e) {
  QLineEdit::keyPressEvent(e);
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && IsOnNonModalDialog(this)) {
    // The value is committed; typing goes back to the document.
    e->accept();
    clearFocus();
    FocusHostMainWindow();
  }
}

void QXADM_TextEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  if (IsOnNonModalDialog(this)) BringToFront(this, false);
}

QXADM_PasswordEdit::QXADM_PasswordEdit(QXADM_ItemParent* parent) : QXADM_TextEdit(parent, "", true, false) {
  setEchoMode(QLineEdit::Password);
}

// ------------------------------------------------------------------ multi-line edit

QXADM_MultiLineTextEdit::QXADM_MultiLineTextEdit(QXADM_ItemParent* parent, const char* text, bool translate,
                                                 bool readOnly)
    : QXADM_QMetaObjectProxy(parent, readOnly ? kKindReadOnlyMultiLineTextEdit : kKindMultiLineTextEdit) {
  if (readOnly) {
    setReadOnly(true);
    setFocusPolicy(Qt::ClickFocus);
  }
  SetFontKind(0);
  SetText(text, translate, true);
  document()->setDocumentMargin(2);
  // Connected ahead of the dialog's slot, as Qt calls slots in connection order: the flag is
  // already set when the dialog hears of the change.
  connect(this, SIGNAL(textChanged()), this, SLOT(setTextChangedFlag()));
  ConnectToDialogSlot("2textChanged()", "1OnIntermediateTextEditChanged()", false);
  ConnectToDialogSlot("2textChangedFinal()", "1OnTextEditChanged()", false);
  // A caret move without a selection raises just cursorPositionChanged, so both signals are
  // needed; one user action can raise both.
  ConnectToDialogSlot("2selectionChanged()", "1OnTextEditSelectionChanged()", true);
  ConnectToDialogSlot("2cursorPositionChanged()", "1OnTextEditSelectionChanged()", true);
}

void QXADM_MultiLineTextEdit::SetText(const char* text, bool translate, bool resizeToHint) {
  // Program-written text sends nothing and does not count as a change by the user.
  const QSignalBlocker quiet(this);
  // The blocker leaves textChanged_ as it was, so a user edit made before this call is still
  // reported on focus out.
  QXADM_Item::SetText(text, translate, resizeToHint);
}

void QXADM_MultiLineTextEdit::SetTextW(const unsigned short* text, int ignored, bool resizeToHint) {
  const QSignalBlocker quiet(this);
  QXADM_Item::SetTextW(text, ignored, resizeToHint);
}

void QXADM_MultiLineTextEdit::GetTextString(std::string& out) { out = toPlainText().toStdString(); }

void QXADM_MultiLineTextEdit::GetSelection(int& start, int& end) {
  const QTextCursor c = textCursor();
  start = c.selectionStart();
  end = c.selectionEnd();
}

// The anchor goes to end and the caret to start: SetSelection(2, 5) leaves the caret at 2, and
// GetSelection still returns 2 and 5. Both positions must lie inside the text, because QTextCursor
// ignores one that is out of range.
void QXADM_MultiLineTextEdit::SetSelection(int start, int end) {
  QTextCursor c = textCursor();
  c.setPosition(end, QTextCursor::MoveAnchor);
  c.setPosition(start, QTextCursor::KeepAnchor);
  setTextCursor(c);
}

void QXADM_MultiLineTextEdit::SetPlaceholderText(const char* text, bool translate) {
  setPlaceholderText(MakeDisplayText(text, translate, false));
}

void QXADM_MultiLineTextEdit::keyPressEvent(QKeyEvent* e) {
  // Ctrl+= is accepted as well, for keyboards where plus needs Shift.
  const bool zoomIn =
      e->matches(QKeySequence::ZoomIn) || (e->key() == Qt::Key_Equal && (e->modifiers() & Qt::ControlModifier));
  const bool zoomOut = e->matches(QKeySequence::ZoomOut);
  if (!zoomIn && !zoomOut) {
    QPlainTextEdit::keyPressEvent(e);
    return;
  }
  QFont f = font();
  // A font sized in points reports pixelSize() as -1, so the step is applied in the unit in use.
  // Zooming out stops at 1: 12 pixels become 11, and 1.5 points become 1.
  if (f.pixelSize() != -1) {
    f.setPixelSize(zoomIn ? f.pixelSize() + 1 : std::max(1, f.pixelSize() - 1));
  } else if (f.pointSizeF() > 0) {
    const qreal p = f.pointSizeF();
    f.setPointSizeF(zoomIn ? p + 1 : (p >= 2 ? p - 1 : 1));
  }
  setFont(f);
  e->accept();
}

void QXADM_MultiLineTextEdit::focusInEvent(QFocusEvent* e) {
  // A popup such as the context menu interrupts the edit without ending it. Clearing textChanged_
  // on the way back would lose the report of text typed before the menu opened.
  if (e->reason() == Qt::PopupFocusReason) {
    QPlainTextEdit::focusInEvent(e);
    return;
  }
  textChanged_ = false;
  QPlainTextEdit::focusInEvent(e);
  if (IsOnNonModalDialog(this)) BringToFront(this, false);
  if (!keepSelection_ && (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason)) selectAll();
}

void QXADM_MultiLineTextEdit::focusOutEvent(QFocusEvent* e) {
  if (e->reason() == Qt::PopupFocusReason) {
    QPlainTextEdit::focusOutEvent(e);
    return;
  }
  if (textChanged_) emit textChangedFinal();
  QPlainTextEdit::focusOutEvent(e);
  // Switching windows keeps caret and selection; any other loss of focus that gets here drops the
  // selection and returns to the start of the text.
  if (!keepSelection_ && e->reason() != Qt::ActiveWindowFocusReason) {
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::Start);
    setTextCursor(c);
  }
}

void QXADM_MultiLineTextEdit::paintEvent(QPaintEvent* e) {
  // A disabled edit shows no selection.
  if (!isEnabled() && palette().brush(QPalette::Disabled, QPalette::Highlight).isOpaque()) {
    // Once the brush is NoBrush it is no longer opaque, so later paints skip this block. Without
    // that test, setPalette would request a repaint from within each paint.
    QPalette p = palette();
    p.setBrush(QPalette::Disabled, QPalette::Highlight, Qt::NoBrush);
    setPalette(p);
  }
  QPlainTextEdit::paintEvent(e);
}

}  // namespace qQXADM
