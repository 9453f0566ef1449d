// Dialog style metrics: the spacing and size numbers of modal dialogs (large set) and host
// panels (small set), and the gap rules between neighbouring items.
#pragma once

#include <cstdint>

namespace qQXADM {

class QXADM_Item;

struct QXADM_DialogStyle {
  // metric[n] for n = 1 to 28; metric[0] is unused.
  int32_t metric[29] = {};
  uint8_t large = 0;
};

const QXADM_DialogStyle& ModalDialogStyle();
const QXADM_DialogStyle& NonModalDialogStyle();
int HorizontalGap(const QXADM_DialogStyle& style, const QXADM_Item* first, const QXADM_Item* second);
int VerticalGap(const QXADM_DialogStyle& style, const QXADM_Item* first, const QXADM_Item* second);
// Left, top, right, bottom.
void DialogMargins(const QXADM_DialogStyle& style, int32_t out[4]);
void FrameMargins(const QXADM_DialogStyle& style, int32_t out[4]);

}  // namespace qQXADM
