// Interfaces between the kit's item classes (not used by plug-ins).
#pragma once

#include <QString>

namespace qQXADM {
class QXADM_ItemParent;
namespace internal {

// A container whose items belong to the dialog it was created on (the radio group).
class RadioGroupParent {
 public:
  virtual ~RadioGroupParent() = default;
  virtual QXADM_ItemParent* OwnerDialogParent() = 0;
};

// An item whose widget takes text through its own setter (the numeric edit).
class ImmediateTextTarget {
 public:
  virtual ~ImmediateTextTarget() = default;
  virtual void SetTextImmediate(const QString& text) = 0;
};

}  // namespace internal
}  // namespace qQXADM
