// The item-specific parts of the dialog slots.
#include "qxadm_internal.h"
#include "qxadm/qxadm_listbox.h"
#include "qxadm/qxadm_numericedit.h"
#include "qxadm/qxadm_textedits.h"

namespace qQXADM::internal {

// An item that is not a list box, or a null item, gives null, so the caller needs no check of its
// own beforehand.
QXADM_Item* DoubleClickTarget(QXADM_Item* item) {
  auto* list = dynamic_cast<QXADM_ListBox*>(item);
  return list ? list->GetDoubleClickItem() : nullptr;
}

bool TakeTextEditModified(QXADM_Item* item, bool* isTextEdit) {
  auto* edit = dynamic_cast<QXADM_TextEdit*>(item);
  *isTextEdit = edit != nullptr;
  return edit && edit->TakeModified();
}

bool TakeNumericEditModified(QXADM_Item* item) {
  auto* edit = dynamic_cast<QXADM_NumericEdit*>(item);
  if (!edit) return false;
  // Read before the flag is cleared, since the next line loses it; each edit is thus reported
  // once, and a second call returns false until the field changes again.
  const bool modified = edit->IsModified();
  edit->SetModified(false);
  return modified;
}

}  // namespace qQXADM::internal
