// The item-specific parts of the dialog slots.
#include "qxadm_internal.h"

namespace qQXADM::internal {

QXADM_Item* DoubleClickTarget(QXADM_Item*) { return nullptr; }

bool TakeTextEditModified(QXADM_Item*, bool* isTextEdit) {
  *isTextEdit = false;
  return false;
}

bool TakeNumericEditModified(QXADM_Item*) { return false; }

}  // namespace qQXADM::internal
