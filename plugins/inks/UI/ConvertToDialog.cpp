#include "ConvertToDialog.h"

#include <algorithm>
#include <cstring>

#include "qxadm/qxadm_buttons.h"
#include "qxadm/qxadm_combobox.h"
#include "qxadm/qxadm_labels.h"

using namespace qQXADM;

ConvertToDialog::ConvertToDialog(std::vector<std::string> names, std::vector<std::string> candidates, bool run)
    : QXADM_ModalDialog(false), names_(std::move(names)), candidates_(std::move(candidates)) {
  for (size_t i = 0; i < names_.size(); ++i) namesText_ += (i ? ", " : "") + names_[i];
  if (run) Run("Convert to", true);
}

void ConvertToDialog::CreateItems() {
  SetSize(275, 190);
  auto* convert = new QXADM_Label(this, "Convert:", true);
  convert->SetBoundsRect({10, 10, 120, 26});
  auto* names = new QXADM_MultiLineLabel(this, namesText_.c_str());
  names->SetBoundsRect({10, 30, 265, 90});
  auto* to = new QXADM_Label(this, "To:", true);
  to->SetBoundsRect({10, 102, 40, 118});
  targets_ = new QXADM_DropDownList(this);
  targets_->SetBoundsRect({45, 100, 265, 120});
  QXADM_ComboEntry* last = nullptr;
  for (const std::string& c : candidates_)
    if (std::find(names_.begin(), names_.end(), c) == names_.end()) last = new QXADM_ComboEntry(targets_, c.c_str(), false);
  if (last) last->Select(true);
  ok_ = new QXADM_TextPushButton(this, "OK");
  cancel_ = new QXADM_TextPushButton(this, "Cancel");
  ok_->SetBoundsRect({105, 150, 180, 172});
  cancel_->SetBoundsRect({190, 150, 265, 172});
  SetDefaultButton(ok_);
  SetCancelButton(cancel_);
}

void ConvertToDialog::Accept() {
  cancelled_ = false;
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
  size_t n = std::min(target_.size(), length - 1);
  std::memcpy(buffer, target_.data(), n);
  buffer[n] = 0;
}
