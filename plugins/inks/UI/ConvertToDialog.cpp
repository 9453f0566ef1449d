/*
 * Lets the user pick one target name for a set of names to convert. The constructor takes both
 * lists and can run the dialog at once; CreateItems builds the rows from them. OK copies the
 * selected entry into target_ through Accept, and GetTargetName hands it out afterwards. Cancel
 * leaves target_ and cancelled_ as they were.
 */
#include "ConvertToDialog.h"

#include <algorithm>
#include <cstring>

#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_combobox.h"
#include "qxadm/qxadm_labels.h"

using namespace qQXADM;

ConvertToDialog::ConvertToDialog(std::vector<std::string> names, std::vector<std::string> candidates, bool run)
    : QXADM_ModalDialog(false), names_(std::move(names)), candidates_(std::move(candidates)) {
  // Joined before Run, because CreateItems shows this text: "Red" and "Blue" become "Red, Blue".
  for (size_t i = 0; i < names_.size(); ++i) namesText_ += (i ? ", " : "") + names_[i];
  if (run) Run("Convert to", true);
}

void ConvertToDialog::CreateItems() {
  SetSize(275, 190);
  ok_ = new QXADM_TextPushButton(this, "OK");
  cancel_ = new QXADM_TextPushButton(this, "Cancel");
  convert_ = new QXADM_Label(this, "Convert:", true);
  AlignItemInContent(convert_, kAlignNone | kAlignTopKeepHeight | kAlignLeftKeepWidth);
  to_ = new QXADM_Label(this, "To:", true);
  // The names to convert, as wide as the content and 60 high, below "Convert:".
  namesLabel_ = new QXADM_MultiLineLabel(this, namesText_.c_str());
  namesLabel_->SetSize(GetContentWidth(), 60);
  convert_->AlignItem(namesLabel_, kAlignNone | kAlignLeftKeepWidth);
  convert_->PlaceItemBelow(namesLabel_, kAlignNone, kStyleGap);
  // The targets below the names, "To:" beside them; the list ends where the names end.
  targets_ = new QXADM_DropDownList(this);
  namesLabel_->PlaceItemBelow(targets_, kAlignNone, kStyleGap);
  targets_->AlignItem(to_, kAlignVCenter);
  convert_->AlignItem(to_, kAlignNone | kAlignLeftKeepWidth);
  // Only the left and right edges are replaced, so the top and height from the placement above
  // stay; "To:" must already be in its place, as its right edge is read here.
  QXADM_Rect list{};
  targets_->GetBoundsRect(list);
  list.left = to_->GetRight() + 5;
  list.right = namesLabel_->GetRight();
  targets_->SetBoundsRect(list);
  // A name being converted is not offered as its own target. The last entry added is preselected:
  // candidates A, B, C with B to convert give A and C, with C selected. If nothing remains, the
  // list stays empty.
  QXADM_ComboEntry* last = nullptr;
  for (const std::string& c : candidates_)
    if (std::find(names_.begin(), names_.end(), c) == names_.end())
      last = new QXADM_ComboEntry(targets_, c.c_str(), false);
  if (last) last->Select(true);
  // OK and Cancel below the list, Cancel at the right of the content, OK to its left; the
  // dialog ends below them.
  targets_->PlaceItemBelow(ok_, kAlignNone, kStyleGap);
  targets_->PlaceItemBelow(cancel_, kAlignNone, kStyleGap);
  AlignItemInContent(cancel_, kAlignNone | kAlignRightKeepWidth);
  cancel_->PlaceItemLeft(ok_, kAlignNone, kStyleGap);
  cancel_->FitDialogToItem(kAlignNone | kAlignBottomEdge);
  SetDefaultButton(ok_);
  SetCancelButton(cancel_);
}

void ConvertToDialog::Accept() {
  cancelled_ = false;
  // Cleared first, so that OK without a selected entry gives an empty target.
  target_.clear();
  for (int i = 0; targets_ && i < targets_->NumberOfEntries(); ++i)
    if (QXADM_ComboEntry* e = targets_->GetEntry(i); e && e->IsSelected()) {
      char text[256] = {};
      e->GetText(text, sizeof text, true);
      target_ = text;
      break;
    }
}

void ConvertToDialog::OnItemNotify(QXADM_Item* item) {
  if (item == ok_) {
    Accept();
    EndDialog(0, false);
  } else if (item == cancel_) {
    EndDialog(1, false);
  }
}

void ConvertToDialog::GetTargetName(char* buffer, size_t length) const {
  if (!buffer || length == 0) return;
  // One byte is kept for the terminating null: "Green" with length 4 gives "Gre".
  size_t n = std::min(target_.size(), length - 1);
  std::memcpy(buffer, target_.data(), n);
  buffer[n] = 0;
}
