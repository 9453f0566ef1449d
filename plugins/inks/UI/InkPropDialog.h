// The "Color Details" dialog of the selected ink list rows: the name and library of the inks,
// and their type to choose; the common ruling, angle and dot shape are passed back unchanged
// (or as the keep-values when the rows differ).
#pragma once

#include <string>
#include <vector>

#include "ZRInkSuite.h"
#include "qxadm/qxadm_dialog.h"

namespace qQXADM {
class QXADM_TextPushButton;
class QXADM_DropDownList;
class QXADM_Label;
class QXADM_Frame;
}  // namespace qQXADM

// Applies what the dialog gave back to its rows: a screening row through
// SetExceptionalInkProperties, an ink row through SetInkPropertiesEx with technical inks kept
// last; then the screenings that became equal are merged in the art.
void ZR_ApplyInkProperties(const ZR_InkSuite* suite, const std::vector<InkUsageEntry>& rows, ASInt32 type, float ruling,
                           float angle, const char* dotShape);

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
  void OnLayout() override;
  void OnItemNotify(qQXADM::QXADM_Item* item) override;
  qQXADM::QXADM_Label* NameLabel() const { return nameLabel_; }
  qQXADM::QXADM_Label* TypeCaption() const { return typeCaption_; }

  static constexpr int kWidth = 510, kHeight = 215;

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
  qQXADM::QXADM_Label* nameCaption_ = nullptr;
  qQXADM::QXADM_Label* nameLabel_ = nullptr;
  qQXADM::QXADM_Label* libraryCaption_ = nullptr;
  qQXADM::QXADM_Label* libraryLabel_ = nullptr;
  qQXADM::QXADM_Label* typeCaption_ = nullptr;
  qQXADM::QXADM_Frame* frame_ = nullptr;
};
