// The dialogs of the dot-gain settings: the list of entries with New, Copy, Edit and Remove, the
// copy dialog that asks for a name, and the edit dialog of one curve with its limits.
#pragma once

#include <string>

#include "DotGainSettings.h"
#include "qxadm/qxadm_dialog.h"

namespace qQXADM {
class QXADM_Label;
class QXADM_ListBox;
class QXADM_NumericEdit;
class QXADM_TextEdit;
class QXADM_TextPushButton;
}  // namespace qQXADM

// The edit dialog of one curve. Run answers 1 when "Save" ended it (the record then holds the
// edited name and points), 0 for "Cancel", -1 when the host allows no user interaction.
class DotGainSettingsDialog : public qQXADM::QXADM_ModalDialog {
 public:
  DotGainSettingsDialog(PressSettings* record, bool nameEditable);
  int RunUnder(const char* title);
  void CreateItems() override;
  // The framework's procedures: showing the values, the layout and an item's notification.
  void OnInit() override { InitItems(); }
  void OnLayout() override { LayoutItems(); }
  void OnItemNotify(qQXADM::QXADM_Item* item) override { Notify(item); }
  void InitItems();
  void LayoutItems();
  void Notify(qQXADM::QXADM_Item* item);
  // True when the five fields respect every limit; shows the violations otherwise.
  bool Validate();
  qQXADM::QXADM_TextPushButton* SaveButton() const { return save_; }
  qQXADM::QXADM_TextPushButton* CancelButton() const { return cancel_; }
  qQXADM::QXADM_NumericEdit* Field(int i) const { return fields_[i]; }
  qQXADM::QXADM_TextEdit* NameField() const { return nameEdit_; }

 private:
  void StoreItems();
  void ReportInvalid(const std::string& lines);
  PressSettings* record_;
  bool nameEditable_;
  qQXADM::QXADM_TextPushButton* save_ = nullptr;
  qQXADM::QXADM_TextPushButton* cancel_ = nullptr;
  qQXADM::QXADM_Label* nameCaption_ = nullptr;
  qQXADM::QXADM_TextEdit* nameEdit_ = nullptr;
  qQXADM::QXADM_Label* nameLabel_ = nullptr;
  qQXADM::QXADM_Item* separator_ = nullptr;
  qQXADM::QXADM_Label* labels_[5] = {};
  qQXADM::QXADM_NumericEdit* fields_[5] = {};
  qQXADM::QXADM_Label* percents_[5] = {};
};

// The copy dialog: a name, proposed by the caller. Result 1 with the name in Name(), 2 for
// "Cancel", -1 without user interaction.
class DotGainCopyDialog : public qQXADM::QXADM_ModalDialog {
 public:
  explicit DotGainCopyDialog(const char* proposedName);
  int RunDialog();
  const char* Name() const { return name_; }
  void CreateItems() override;
  // The framework's procedures: the layout, an item's notification and, when "Create" ended
  // the dialog, storing the values (the name read from the text field once more).
  void OnLayout() override { LayoutItems(); }
  void OnItemNotify(qQXADM::QXADM_Item* item) override { Notify(item); }
  void OnDestroy(int result) override;
  void LayoutItems();
  void Notify(qQXADM::QXADM_Item* item);
  void StoreItems();
  qQXADM::QXADM_TextEdit* NameField() const { return edit_; }
  qQXADM::QXADM_TextPushButton* CreateButton() const { return create_; }
  qQXADM::QXADM_TextPushButton* CancelButton() const { return cancel_; }

 private:
  char name_[512] = "";
  qQXADM::QXADM_Label* label_ = nullptr;
  qQXADM::QXADM_TextEdit* edit_ = nullptr;
  qQXADM::QXADM_TextPushButton* create_ = nullptr;
  qQXADM::QXADM_TextPushButton* cancel_ = nullptr;
};

// The list dialog of the dot-gain settings store; constructed with run, it runs at once under
// its title and returns when it closes.
class DotGainDialog : public qQXADM::QXADM_ModalDialog {
 public:
  explicit DotGainDialog(bool run = true);
  int Result() const { return result_; }
  void CreateItems() override;
  // The framework's procedures: showing the values, the layout and an item's notification.
  void OnInit() override { InitItems(); }
  void OnLayout() override { LayoutItems(); }
  void OnItemNotify(qQXADM::QXADM_Item* item) override { Notify(item); }
  void InitItems();
  void LayoutItems();
  void Notify(qQXADM::QXADM_Item* item);

  void FillList(const PressSettings* select);
  void UpdateButtons();
  void RemoveSelected();
  void CopySelected();
  void NewSettings();
  void EditSelected();

  qQXADM::QXADM_ListBox* List() const { return list_; }
  qQXADM::QXADM_TextPushButton* NewButton() const { return new_; }
  qQXADM::QXADM_TextPushButton* CopyButton() const { return copy_; }
  qQXADM::QXADM_TextPushButton* EditButton() const { return edit_; }
  qQXADM::QXADM_TextPushButton* RemoveButton() const { return remove_; }
  qQXADM::QXADM_TextPushButton* CloseButton() const { return close_; }

 private:
  std::string SelectedName();
  int result_ = 0;
  qQXADM::QXADM_ListBox* list_ = nullptr;
  qQXADM::QXADM_TextPushButton* new_ = nullptr;
  qQXADM::QXADM_TextPushButton* copy_ = nullptr;
  qQXADM::QXADM_TextPushButton* edit_ = nullptr;
  qQXADM::QXADM_TextPushButton* remove_ = nullptr;
  qQXADM::QXADM_TextPushButton* close_ = nullptr;
};

// A framework message box with one button.
void ShowDotGainMessage(const char* title, const char* text, const char* button);
