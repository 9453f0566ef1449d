// Text edits: one line (plain and password) and multi-line.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

#include "qxadm/qxadm_item.h"

namespace qQXADM {

// A dialog item and a QLineEdit in one object, so callers use the wrappers here while Qt drives
// the same widget through the event overrides. It declares no signals or slots of its own and so
// does without Q_OBJECT.
class QXADM_TextEdit : public QXADM_QMetaObjectProxy<QXADM_Item, QLineEdit> {
 public:
  QXADM_TextEdit(QXADM_ItemParent* parent, const char* text, bool translate, bool readOnly);
  void Notify(int kind) override;
  void GetCurrentText(char* buffer, int size) { GetText(buffer, size, true); }
  void GetTextString(std::string& out);
  void SelectAll() { selectAll(); }
  // Takes a start and a length: (2, 3) selects the characters at 2, 3 and 4. The multi-line edit
  // takes a start and an end instead, so the same pair means something else there.
  void SetSelection(int start, int length) { setSelection(start, length); }
  // Qt cuts a text that is already longer than the new limit.
  void SetMaxLength(int length) { setMaxLength(length); }
  void SetPlaceholderText(const char* text, bool translate);
  void ClearPlaceholderText() { setPlaceholderText(QString()); }
  void SetNotifyIntermediate(bool on) { notifyIntermediate_ = on; }
  // Reads and clears the line edit's modified flag.
  bool TakeModified();

 protected:
  // On a panel, Return and Enter commit the text and give the keyboard back to the host.
  void keyPressEvent(QKeyEvent* e) override;
  // On a panel, the panel comes to the front.
  void focusInEvent(QFocusEvent* e) override;

 private:
  bool notifyIntermediate_ = false;
};

class QXADM_PasswordEdit : public QXADM_TextEdit {
 public:
  explicit QXADM_PasswordEdit(QXADM_ItemParent* parent);
};

// Q_OBJECT is needed for the signal and the slot declared below; connections to them by name would
// fail at run time without it.
class QXADM_MultiLineTextEdit : public QXADM_QMetaObjectProxy<QXADM_Item, QPlainTextEdit> {
  Q_OBJECT

 public:
  QXADM_MultiLineTextEdit(QXADM_ItemParent* parent, const char* text, bool translate, bool readOnly);
  void SetText(const char* text, bool translate, bool resizeToHint) override;
  void SetTextW(const unsigned short* text, int ignored, bool resizeToHint) override;
  void GetCurrentText(char* buffer, int size) { GetText(buffer, size, true); }
  void GetTextString(std::string& out);
  void GetSelection(int& start, int& end);
  void SetSelection(int start, int end);
  void KeepSelection(bool on) { keepSelection_ = on; }
  void SetPlaceholderText(const char* text, bool translate);
  void ClearPlaceholderText() { setPlaceholderText(QString()); }
  bool IsTextChanged() const { return textChanged_; }

 signals:
  void textChangedFinal();

 protected slots:
  // Only ever raises the flag, so IsTextChanged() tells that some change came, not how many.
  void setTextChangedFlag() { textChanged_ = true; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  bool textChanged_ = false;
  bool keepSelection_ = false;
};

}  // namespace qQXADM
