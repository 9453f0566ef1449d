// The "Color Details" dialog of the selected ink list rows: the name and library of the inks,
// and their type to choose; the common ruling, angle and dot shape are passed back unchanged
// (or as the keep-values when the rows differ).
#pragma once

#include <string>

#include "ZRInkSuite.h"
#include "qxadm/qxadm_dialog.h"

namespace qQXADM {
class QXADM_TextPushButton;
class QXADM_DropDownList;
}  // namespace qQXADM

class ZR_InkPropDialog : public qQXADM::QXADM_ModalDialog {
 public:
  ZR_InkPropDialog(const ZR_InkSuite* suite, const InkUsageEntry* rows, int count, bool run = true);
  bool Cancelled() const { return cancelled_; }
  ASInt32 Type() const { return type_; }
  float Ruling() const { return ruling_; }
  float Angle() const { return angle_; }
  const std::string& DotShape() const { return dotShape_; }
  const std::string& NameText() const { return name_; }
  const std::string& LibraryText() const { return library_; }
  qQXADM::QXADM_TextPushButton* OkButton() const { return ok_; }
  qQXADM::QXADM_TextPushButton* CancelButton() const { return cancel_; }
  qQXADM::QXADM_DropDownList* Types() const { return types_; }

  void CreateItems() override;
  void OnItemNotify(qQXADM::QXADM_Item* item) override;

 private:
  void StoreValues();
  const ZR_InkSuite* suite_;
  std::string name_, library_, dotShape_;
  ASInt32 type_ = -1;
  float ruling_ = -1, angle_ = -999;
  bool screeningsOnly_ = true, allMetallic_ = true;
  bool cancelled_ = true;
  qQXADM::QXADM_TextPushButton* ok_ = nullptr;
  qQXADM::QXADM_TextPushButton* cancel_ = nullptr;
  qQXADM::QXADM_DropDownList* types_ = nullptr;
};
