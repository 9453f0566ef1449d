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

class QFont;
class QIcon;
class QWidget;

namespace qQXADM {

// Changes font by the kit font id (sizes in pixels; ids 9 to 12 are fixed-pitch; 0 and unknown
// ids give the application font).
void ApplyFontId(int fontId, QFont& font);

// The icon of a picture resource of the plug-in for the widget's light or dark theme; empty
// when the resource does not exist.
QIcon GetResourceIcon(int id, QWidget* widget);
// Adds the resource's pixmaps to icon for the mode and state; false when there are none.
bool AddResourcePixmaps(QIcon& icon, int id, QWidget* widget, int mode, int state);

}  // namespace qQXADM
