// The item-specific parts of the dialog slots.
#include "qxadm_internal.h"
#include "qxadm/qxadm_textedits.h"

namespace qQXADM::internal {

QXADM_Item* DoubleClickTarget(QXADM_Item*) { return nullptr; }

bool TakeTextEditModified(QXADM_Item* item, bool* isTextEdit) {
  auto* edit = dynamic_cast<QXADM_TextEdit*>(item);
  *isTextEdit = edit != nullptr;
  return edit && edit->TakeModified();
}

bool TakeNumericEditModified(QXADM_Item*) { return false; }

}  // namespace qQXADM::internal
