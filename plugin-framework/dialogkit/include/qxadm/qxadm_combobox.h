// The drop-down list and the text combo box, with their entries.
#pragma once

#include <QComboBox>

#include <string>

#include "qxadm/qxadm_listbox.h"

namespace qQXADM {

class QXADM_DropDownList;

class QXADM_ComboEntry : public QXADM_ListEntryBase {
 public:
  QXADM_ComboEntry(QXADM_DropDownList* dropDown, const char* text, bool translate);
  QXADM_ComboEntry(QXADM_DropDownList* dropDown, const unsigned short* textUtf16);
  // A negative index inserts at the entry's sorted place (byte order of the UTF-8 texts).
  QXADM_ComboEntry(int index, QXADM_DropDownList* dropDown, const char* text, bool translate);
  ~QXADM_ComboEntry() override;
  QXADM_ComboEntry(const QXADM_ComboEntry&) = delete;
  QXADM_ComboEntry& operator=(const QXADM_ComboEntry&) = delete;

  virtual void Notify(int kind);
  void SetText(const char* text, bool translate);
  void SetTextW(const unsigned short* textUtf16);
  void GetText(char* buffer, int size, bool fromWidget);
  int GetTextLength(bool fromWidget);
  void SetToolTip(const char* text, bool translate, bool richText);
  void SetPicture(int pictureId);
  int GetPicture();
  void HideCurrentMark();
  void Select(bool select);
  void Deselect() { Select(false); }
  bool IsSelected();
  void Enable(bool on);
  bool IsEnabled();
  int GetIndex() const;
  QXADM_Dialog* GetDialog();

 protected:
  struct SeparatorTag {};
  QXADM_ComboEntry(QXADM_DropDownList* dropDown, SeparatorTag);

 private:
  char* text_ = nullptr;
  QXADM_DropDownList* dropDown_ = nullptr;
};

class QXADM_ComboEntrySeparator : public QXADM_ComboEntry {
 public:
  explicit QXADM_ComboEntrySeparator(QXADM_DropDownList* dropDown) : QXADM_ComboEntry(dropDown, SeparatorTag{}) {}
};

class QXADM_DropDownList : public QXADM_QMetaObjectProxy<QXADM_ListBase, QComboBox> {
  Q_OBJECT

 public:
  explicit QXADM_DropDownList(QXADM_ItemParent* parent);
  ~QXADM_DropDownList() override;

  int NumberOfEntries() override { return count(); }
  QXADM_ComboEntry* GetEntry(int index) override;
  QXADM_ComboEntry* FindEntry(const char* text) override;
  QXADM_ComboEntry* GetActiveEntry() override;
  void RemoveAllEntries() override;
  void GetPreferredSize(int out[2]) override;
  virtual void InitStyleOption(QStyleOptionComboBox* option) const;

  void SelectByText(const char* text, bool translate);
  int GetCurrentIndex() const { return currentIndex(); }
  void SetCurrentIndex(int index);
  void SizeToContents();
  void SetHintText(const char* text, bool translate, bool grey);
  void ClearHintText();
  const QString& HintText() const { return hint_; }
  // The combo index of an entry, -1 when it is not in the box.
  int IndexOf(const QXADM_ComboEntry* entry) const;

 protected:
  bool event(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showPopup() override;
  void hidePopup() override;

 private slots:
  // While a tool tip shows, it follows the highlighted entry of the pop-up.
  void itemHighlighted(int index);

 private:
  QString hint_;
  bool greyHint_ = false;
};

class QXADM_TextComboBox : public QXADM_DropDownList {
  Q_OBJECT

 public:
  explicit QXADM_TextComboBox(QXADM_ItemParent* parent);
  void GetText(char* buffer, int size, bool fromWidget) override;
  virtual void SetTextAndSelect(const char* text, bool translate);
  void GetTextUtf8(std::string& out);
  void SetInsertOnCommit(bool on) { setInsertPolicy(on ? QComboBox::InsertAlphabetically : QComboBox::NoInsert); }
  void SetCompletionCaseSensitive(bool on);

 signals:
  void EditingFinished();

 protected:
  void focusOutEvent(QFocusEvent* e) override;
};

}  // namespace qQXADM
