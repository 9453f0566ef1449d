/*
 * Runs the modal dialogs through which dot-gain curves are listed, created, copied, edited and
 * removed. The list dialog works on the store from TheDotGainSettingsStore: it opens the copy or
 * edit dialog, goes on only when that ends with 1, and then does the saving itself. The edit
 * dialog writes into the caller's record, and only after Validate has accepted the five points;
 * the copy dialog yields just a name. Failed loads, saves and removals end in a message box.
 * FillList rebuilds the list, so UpdateButtons has to follow it to match the buttons to the
 * selection.
 */
#include "DotGainDialogs.h"

#include <algorithm>
#include <cstring>

#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_labels.h"
#include "qxadm/qxadm_listbox.h"
#include "qxadm/qxadm_numericedit.h"
#include "qxadm/qxadm_standarddialogs.h"
#include "qxadm/qxadm_textedits.h"
#include "zrw_ailanguage.h"

using namespace qQXADM;

namespace {

constexpr int kButtonWidth = 90, kButtonHeight = 22, kGap = 10;
// Row i edits dot_gain[i], so this order is the order of the curve points.
const char* const kRowLabels[5] = {"Minimum dot", "25 % prints as", "50 % prints as", "75 % prints as", "Maximum dot"};

int PreferredWidth(QXADM_Item* item) {
  int size[2] = {0, 0};
  item->GetPreferredSize(size);
  return size[0];
}

}  // namespace

void ShowDotGainMessage(const char* title, const char* text, const char* button) {
  QXADM_MessageDialog box(title, true, text, false, button, nullptr, true);
}

// ------------------------------------------------------------------ edit dialog

DotGainSettingsDialog::DotGainSettingsDialog(PressSettings* record, bool nameEditable)
    : QXADM_ModalDialog(false), record_(record), nameEditable_(nameEditable) {}

int DotGainSettingsDialog::RunUnder(const char* title) { return Run(title, true); }

void DotGainSettingsDialog::CreateItems() {
  save_ = new QXADM_TextPushButton(this, "Save");
  cancel_ = new QXADM_TextPushButton(this, "Cancel");
  SetDefaultButton(save_);
  SetCancelButton(cancel_);
  nameCaption_ = new QXADM_Label(this, "Name:", true);
  // Only one of nameEdit_ and nameLabel_ is made; the other stays null, and InitItems, LayoutItems
  // and StoreItems test for that.
  if (nameEditable_) {
    nameEdit_ = new QXADM_TextEdit(this, "", false, false);
    nameEdit_->SetMaxLength(kPRESS_NameField - 1);  // the record keeps at most 255 bytes
  } else {
    nameLabel_ = new QXADM_Label(this, "", false);
  }
  separator_ = new QXADM_Frame(this, true);
  for (int i = 0; i < 5; ++i) {
    labels_[i] = new QXADM_Label(this, kRowLabels[i], true);
    fields_[i] = new QXADM_NumericEdit(this, 0, 100, 0.1, false, 6);
    fields_[i]->SetIncrement(0.1);
    percents_[i] = new QXADM_Label(this, "%", false);
  }
}

void DotGainSettingsDialog::InitItems() {
  if (!record_) return;
  if (nameEdit_) nameEdit_->SetText(record_->name, false, false);
  if (nameLabel_) nameLabel_->SetText(record_->name, false, false);
  for (int i = 0; i < 5; ++i) fields_[i]->SetFloatValue(record_->dot_gain[i]);
}

void DotGainSettingsDialog::LayoutItems() {
  // The widest row label sets the left edge of the fields, so no row label runs into its field.
  int labelWidth = 0;
  for (QXADM_Label* l : labels_) labelWidth = std::max(labelWidth, PreferredWidth(l));
  const int left = 12, fieldLeft = left + labelWidth + kGap, fieldWidth = 110, rowHeight = 22;
  // Leaves room for the percent signs, which end at fieldLeft + 134, 6 short of this edge.
  const int right = fieldLeft + fieldWidth + kGap + 20;
  int y = 12;
  nameCaption_->SetBoundsRect({left, y + 3, left + labelWidth, y + 19});
  QXADM_Item* name = nameEdit_ ? static_cast<QXADM_Item*>(nameEdit_) : nameLabel_;
  name->SetBoundsRect({fieldLeft, y, right, y + rowHeight});
  y += rowHeight + 12;
  separator_->SetBoundsRect({left, y, right, y + 2});
  y += 14;
  for (int i = 0; i < 5; ++i) {
    labels_[i]->SetBoundsRect({left, y + 3, left + labelWidth, y + 19});
    fields_[i]->SetBoundsRect({fieldLeft, y, fieldLeft + fieldWidth, y + rowHeight});
    percents_[i]->SetBoundsRect({fieldLeft + fieldWidth + 4, y + 3, fieldLeft + fieldWidth + 24, y + 19});
    y += rowHeight + 12;
  }
  y += 4;
  // The buttons are placed from the right edge inwards: Cancel ends at right, Save 100 to the left
  // of it.
  cancel_->SetBoundsRect({right - kButtonWidth, y, right, y + kButtonHeight});
  save_->SetBoundsRect({right - 2 * kButtonWidth - kGap, y, right - kButtonWidth - kGap, y + kButtonHeight});
  // The height follows from the rows: y has reached 234 here, so the dialog is 268 high.
  SetSize(right + 12, y + kButtonHeight + 12);
}

bool DotGainSettingsDialog::Validate() {
  double points[5];
  for (int i = 0; i < 5; ++i) points[i] = fields_[i]->GetFloatValue();
  // DotGainCheck answers the violations as one text; an empty text means that the curve is
  // accepted.
  const std::string lines = DotGainCheck(points);
  if (lines.empty()) return true;
  ReportInvalid(lines);
  return false;
}

void DotGainSettingsDialog::ReportInvalid(const std::string& lines) {
  ShowDotGainMessage("Invalid Dot Gain Settings", lines.c_str(), "Close");
}

// Notify calls this only after Validate has passed, so a rejected or cancelled edit leaves the
// record as it was.
void DotGainSettingsDialog::StoreItems() {
  if (!record_) return;
  if (nameEdit_) {
    std::string name;
    nameEdit_->GetTextString(name);
    // Cuts a name that is too long for the field and still ends it with a zero byte.
    std::snprintf(record_->name, sizeof record_->name, "%s", name.c_str());
  }
  for (int i = 0; i < 5; ++i) record_->dot_gain[i] = fields_[i]->GetFloatValue();
}

// A Save press with invalid values reaches no EndDialog, so the dialog stays open with the entries
// for correction.
void DotGainSettingsDialog::Notify(QXADM_Item* item) {
  if (item == cancel_) {
    EndDialog(0, false);
  } else if (item == save_ && Validate()) {
    StoreItems();
    EndDialog(1, false);
  }
}

// ------------------------------------------------------------------ copy dialog

DotGainCopyDialog::DotGainCopyDialog(const char* proposedName) : QXADM_ModalDialog(false) {
  // The name is copied, so the caller may pass the c_str() of a temporary; null gives an empty
  // proposal.
  std::snprintf(name_, sizeof name_, "%s", proposedName ? proposedName : "");
}

int DotGainCopyDialog::RunDialog() { return Run("Copy Dot Gain Settings", true); }

void DotGainCopyDialog::CreateItems() {
  label_ = new QXADM_Label(this, "Dot Gain Settings Name:", true);
  edit_ = new QXADM_TextEdit(this, name_, false, false);
  edit_->SetMaxLength(kPRESS_NameField - 1);
  create_ = new QXADM_TextPushButton(this, "Create");
  cancel_ = new QXADM_TextPushButton(this, "Cancel");
  SetDefaultButton(create_);
  SetCancelButton(cancel_);
}

void DotGainCopyDialog::LayoutItems() {
  const int labelWidth = PreferredWidth(label_), left = 12, top = 12;
  const int editLeft = left + labelWidth + kGap, editRight = editLeft + 200;
  label_->SetBoundsRect({left, top + 3, left + labelWidth, top + 19});
  edit_->SetBoundsRect({editLeft, top, editRight, top + 22});
  const int y = top + 22 + 16;
  cancel_->SetBoundsRect({editRight - kButtonWidth, y, editRight, y + kButtonHeight});
  create_->SetBoundsRect({editRight - 2 * kButtonWidth - kGap, y, editRight - kButtonWidth - kGap, y + kButtonHeight});
  SetSize(editRight + 12, y + kButtonHeight + 12);
}

void DotGainCopyDialog::Notify(QXADM_Item* item) {
  if (item == cancel_) {
    EndDialog(2, false);
    return;
  }
  if (item != create_) return;
  edit_->GetCurrentText(name_, sizeof name_);
  // An empty name keeps the dialog open and puts the focus back into the field.
  if (!name_[0]) {
    QXADM_MessageDialog box("Empty Dot Gain Settings name", true,
                            "Please enter some name for the new Dot Gain Settings.", true, "OK", nullptr, true);
    edit_->SetFocus(true);
    return;
  }
  // Result 1 makes OnDestroy read the field into name_ once more; the 2 of Cancel does not.
  EndDialog(1, false);
}

void DotGainCopyDialog::StoreItems() { edit_->GetCurrentText(name_, sizeof name_); }

void DotGainCopyDialog::OnDestroy(int result) {
  // The values are stored only when the dialog ends with "Create".
  if (result == 1) StoreItems();
}

// ------------------------------------------------------------------ list dialog

DotGainDialog::DotGainDialog(bool run) : QXADM_ModalDialog(false) {
  // Run is called inside the constructor: the default member values are already set by then, and
  // virtual calls reach the overrides of this class, though not those of a class derived from it.
  // Without run, result_ stays 0.
  if (run) result_ = Run("Dot Gain Settings", true);
}

void DotGainDialog::CreateItems() {
  list_ = new QXADM_ListBox(this, false);
  new_ = new QXADM_TextPushButton(this, "New ...");
  copy_ = new QXADM_TextPushButton(this, "Copy ...");
  edit_ = new QXADM_TextPushButton(this, "Edit ...");
  remove_ = new QXADM_TextPushButton(this, "Remove");
  close_ = new QXADM_TextPushButton(this, "Close");
  SetCancelButton(close_);
  list_->SetDoubleClickItem(edit_);  // a double click acts as "Edit ..." while it is enabled
}

// Nothing is selected at first, so Copy, Edit and Remove start disabled.
void DotGainDialog::InitItems() {
  DotGainSettingsFolder();
  FillList(nullptr);
  UpdateButtons();
}

void DotGainDialog::LayoutItems() {
  const int left = 12, top = 12, listSize = 240;
  list_->SetBoundsRect({left, top, left + listSize, top + listSize});
  // All five buttons get the width of the widest one, and at least 90.
  int width = kButtonWidth;
  for (QXADM_Item* b :
       {static_cast<QXADM_Item*>(new_), static_cast<QXADM_Item*>(copy_), static_cast<QXADM_Item*>(edit_),
        static_cast<QXADM_Item*>(remove_), static_cast<QXADM_Item*>(close_)})
    width = std::max(width, PreferredWidth(b));
  const int x = left + listSize + kGap;
  int y = top;
  for (QXADM_TextPushButton* b : {new_, copy_, edit_, remove_}) {
    b->SetBoundsRect({x, y, x + width, y + kButtonHeight});
    y += kButtonHeight + 8;
  }
  // Close is aligned with the bottom edge of the list, from 230 to 252, well apart from the other
  // four, which end at 124.
  close_->SetBoundsRect({x, top + listSize - kButtonHeight, x + width, top + listSize});
  SetSize(x + width + 12, top + listSize + 12);
}

// Empties the list and reads it again from the store. The entry to select is matched by name
// alone; null, or a name that is not listed, leaves nothing selected.
void DotGainDialog::FillList(const PressSettings* select) {
  while (list_->NumberOfEntries() > 0) list_->DeleteEntryAt(0);
  const PressSettingsStore& store = TheDotGainSettingsStore();
  const int count = store.Count();
  char name[512];
  for (int i = 0; i < count; ++i) {
    try {
      store.NameAt(i, name, sizeof name);
    } catch (...) {
      break;  // the folder changed while it was listed
    }
    auto* entry = new QXADM_ListEntry(list_, name, false);
    if (select && std::strcmp(select->name, name) == 0) entry->Select(true);
  }
}

// CopySelected and EditSelected count on this when they take the selected name.
void DotGainDialog::UpdateButtons() {
  const bool selected = list_->GetSelectedEntry(0) != nullptr;
  copy_->Enable(selected);
  edit_->Enable(selected);
  remove_->Enable(selected);
}

// Answers an empty string when nothing is selected.
std::string DotGainDialog::SelectedName() {
  QXADM_ListEntry* entry = list_->GetSelectedEntry(0);
  if (!entry) return {};
  char name[512] = "";
  entry->GetText(name, sizeof name, false);
  return name;
}

void DotGainDialog::Notify(QXADM_Item* item) {
  if (item == close_) {
    EndDialog(1, false);
  } else if (item == list_) {
    UpdateButtons();
  } else if (item == remove_) {
    RemoveSelected();
  } else if (item == copy_) {
    CopySelected();
  } else if (item == new_) {
    NewSettings();
  } else if (item == edit_) {
    EditSelected();
  }
}

void DotGainDialog::RemoveSelected() {
  const std::string name = SelectedName();
  if (name.empty()) return;
  QXADM_CriticalMessageDialog box(
      "Remove Dot Gain Settings", true,
      "This will permanently remove the Dot Gain Settings. This might also affect other workstations.", true, "Remove",
      "Cancel", false);
  // 0 stands for the Remove button; any other result leaves the store alone.
  if (box.GetResult() != 0) return;
  try {
    TheDotGainSettingsStore().Remove(name.c_str());
  } catch (...) {
    // The default entry is kept; the user is told why nothing happened.
    ShowDotGainMessage("Remove Dot Gain Settings", QX_TranslateText("The default Dot Gain Settings cannot be removed."),
                       "Close");
  }
  // Also done after a failed removal, so that the list shows what the store holds now.
  FillList(nullptr);
  UpdateButtons();
}

void DotGainDialog::CopySelected() {
  const std::string source = SelectedName();
  const PressSettingsStore& store = TheDotGainSettingsStore();
  DotGainCopyDialog copy(store.NewName().c_str());
  // Both Cancel (2) and a host without user interaction (-1) end here, before anything is loaded
  // or saved.
  if (copy.RunDialog() != 1) return;
  std::unique_ptr<PressSettings> record = store.Load(source.c_str());
  if (record) {
    try {
      store.Save(*record, copy.Name(), false);
      FillList(record.get());
      UpdateButtons();
      return;
    } catch (...) {
    }
  }
  // Reached when the source could not be loaded or Save threw. The copy is then given up, unlike
  // in NewSettings, which asks again.
  ShowDotGainMessage(
      "Name already exists",
      QX_TranslateText("The new Dot Gain Settings could not be created. Probably the name already exists."), "Close");
  // The record may be null here, which FillList takes as no selection.
  FillList(record.get());
  UpdateButtons();
}

void DotGainDialog::NewSettings() {
  const PressSettingsStore& store = TheDotGainSettingsStore();
  PressSettings record;
  PressSettings::Init(&record, store.NewName().c_str());
  // Starts with a straight curve: 25 prints as 25, 50 as 50 and 75 as 75, between the limits 0 and
  // 100.
  record.SetDotGain(0, 25, 50, 75, 100);
  // The record lives outside the loop, so after a refused save the dialog opens again with the
  // name and points the user entered. A result other than 1 or a successful save ends the loop.
  for (;;) {
    DotGainSettingsDialog dialog(&record, true);
    if (dialog.RunUnder("New Dot Gain Settings") != 1) return;
    try {
      // An empty name would make a hidden ".press" file no listing shows: refused like a taken one.
      if (!record.name[0]) throw PressSettingsError("empty name");
      // With false a name already taken is refused, and the exception leads to the message and
      // another round.
      store.Save(record, record.name, false);
      FillList(&record);
      UpdateButtons();
      return;
    } catch (...) {
      ShowDotGainMessage(
          "Name already exists",
          QX_TranslateText("The new Dot Gain Settings could not be created. Probably the name already exists."),
          "Close");
    }
  }
}

void DotGainDialog::EditSelected() {
  const std::string name = SelectedName();
  const PressSettingsStore& store = TheDotGainSettingsStore();
  std::unique_ptr<PressSettings> record = store.Load(name.c_str());
  // Load answers null when the entry cannot be read; the user is told its name and no dialog
  // opens.
  if (!record) {
    char text[512];
    QX_FormatMessage(text, sizeof text, QX_TranslateText("The Dot Gain Settings '%s' could not be retrieved."),
                     name.c_str());
    ShowDotGainMessage("Could Not Load", text, "Close");
    return;
  }
  // The dialog keeps a plain pointer to the record, so the record is declared first and outlives
  // it. The name is shown as a label and cannot change here, so the list needs no refill
  // afterwards.
  DotGainSettingsDialog dialog(record.get(), false);
  if (dialog.RunUnder("Edit Dot Gain Settings") != 1) return;
  try {
    // Here true is passed, since the record goes back under the name it already has; new and
    // copied entries pass false.
    store.Save(*record, record->name, true);
  } catch (...) {
    ShowDotGainMessage("Could Not Save", QX_TranslateText("The modifications could not be saved."), "Close");
  }
}
