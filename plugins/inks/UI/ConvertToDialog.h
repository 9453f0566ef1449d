// The Convert-to dialog: shows the inks to convert and offers the other inks as the target in
// a drop-down list. Constructing it runs it modally; OK confirms the selected target.
#pragma once

#include <string>
#include <vector>

#include "qxadm/qxadm_dialog.h"

namespace qQXADM {
class QXADM_TextPushButton;
class QXADM_DropDownList;
class QXADM_Label;
class QXADM_MultiLineLabel;
}  // namespace qQXADM

class ConvertToDialog : public qQXADM::QXADM_ModalDialog {
 public:
  // names: the inks to convert; candidates: the rows of the ink list, in order.
  ConvertToDialog(std::vector<std::string> names, std::vector<std::string> candidates, bool run = true);
  bool Cancelled() const { return cancelled_; }
  void GetTargetName(char* buffer, size_t length) const;
  const std::string& TargetName() const { return target_; }
  // The dialog's items, for the driver of a test.
  qQXADM::QXADM_TextPushButton* OkButton() const { return ok_; }
  qQXADM::QXADM_TextPushButton* CancelButton() const { return cancel_; }
  qQXADM::QXADM_DropDownList* Targets() const { return targets_; }
  qQXADM::QXADM_Label* ConvertLabel() const { return convert_; }
  qQXADM::QXADM_Label* ToLabel() const { return to_; }
  qQXADM::QXADM_MultiLineLabel* NamesLabel() const { return namesLabel_; }
  std::string NamesText() const { return namesText_; }

  void CreateItems() override;
  void OnItemNotify(qQXADM::QXADM_Item* item) override;

 private:
  void Accept();
  std::vector<std::string> names_, candidates_;
  std::string namesText_;
  bool cancelled_ = true;
  std::string target_;
  qQXADM::QXADM_TextPushButton* ok_ = nullptr;
  qQXADM::QXADM_TextPushButton* cancel_ = nullptr;
  qQXADM::QXADM_DropDownList* targets_ = nullptr;
  qQXADM::QXADM_Label* convert_ = nullptr;
  qQXADM::QXADM_Label* to_ = nullptr;
  qQXADM::QXADM_MultiLineLabel* namesLabel_ = nullptr;
};
